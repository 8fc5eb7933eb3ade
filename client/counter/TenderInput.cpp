#include "TenderInput.h"

#include <stdexcept>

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
    if (key == Backspace)
        return base.left(base.size() - 1);
    return base + key;
}

std::optional<Currency> TenderInput::tendered(const QString &boxText)
{
    return Currency::parse(boxText);
}

TenderInput::Reading TenderInput::read(Currency due, const QString &boxText)
{
    Reading r;
    r.changeText = QStringLiteral("0.00");
    if (boxText.isEmpty())
        return r;
    const std::optional<Currency> paid = tendered(boxText);
    if (!paid)
        return r;
    r.boxText = boxText;
    const Currency shown = shownDue(due);
    if (shown <= *paid) {
        try {
            r.changeText = amountText(*paid - shown);
        } catch (const std::overflow_error &) {
            // A change beyond any till: the text is no amount.
            r.boxText.clear();
            return r;
        }
        r.enough = true;
    }
    return r;
}

} // namespace counter
