/*
 * Turns keypad presses into the tendered box's text and compares that text with the amount due.
 * press only edits the text; read judges it by the shared rules and rounds the due amount to the
 * two places shown, so a hidden fraction cannot block payment.
 */
#include "TenderInput.h"


namespace counter {

const QString TenderInput::Backspace = QStringLiteral("<");

QString TenderInput::amountText(Currency amount)
{
    QString text = amount.rounded(2).toString(2);
    // The pad's pattern writes no digit before the point for amounts below 1.
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    else if (text.startsWith(QLatin1String("-0.")))
        text.remove(1, 1);
    return text;
}

QString TenderInput::press(const QString &text, bool wholeTextSelected, const QString &key)
{
    if (key == QLatin1String("20") || key == QLatin1String("50") || key == QLatin1String("100"))
        return key;
    const QString base = wholeTextSelected ? QString() : text;
    // An empty base stays empty here, since left(-1) returns the whole string.
    if (key == Backspace)
        return base.left(base.size() - 1);
    return base + key;
}

MoneyInput TenderInput::rules()
{
    MoneyInput rules;
    rules.setDecimals(2);
    rules.setRequired(true);
    return rules;
}

TenderInput::Reading TenderInput::read(Currency due, const QString &boxText)
{
    Reading r;
    r.changeText = QStringLiteral("0.00");
    const MoneyInput::Reading paid = rules().read(boxText);
    r.refusal = paid.refusal;
    if (!paid.ok())
        return r;
    const Currency shown = shownDue(due);
    if (shown <= paid.value) {
        r.enough = true;
        // Due 18.50 against 20 gives 1.50, while exact payment gives .00.
        r.changeText = amountText(paid.value - shown);
    }
    return r;
}

} // namespace counter
