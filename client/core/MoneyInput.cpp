#include "MoneyInput.h"

#include <algorithm>

Currency MoneyInput::defaultMaximum()
{
    return Currency::fromRaw(Q_INT64_C(999999999) * Currency::Scale + 9900);
}

void MoneyInput::setDecimals(int decimals)
{
    m_decimals = std::clamp(decimals, 0, 4);
}

void MoneyInput::setRange(const Currency &minimum, const Currency &maximum)
{
    m_minimum = std::min(minimum, maximum);
    m_maximum = std::max(minimum, maximum);
}

QString MoneyInput::normalized(const QString &typed)
{
    QString out = typed;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            c = QChar(char16_t(u'0' + (u - 0xFF10)));
        else if (u == 0xFF0E || u == 0x3002)          // ． 。
            c = QLatin1Char('.');
        else if (u == 0xFF0D || u == 0x2212)          // － −
            c = QLatin1Char('-');
        else if (u == 0xFF0B)                         // ＋
            c = QLatin1Char('+');
        else if (u == 0x3000 || u == 0x00A0)          // ideographic and no-break space
            c = QLatin1Char(' ');
    }
    return out;
}

MoneyInput::Reading MoneyInput::read(const QString &typed) const
{
    Reading r;
    const QString text = normalized(typed).trimmed();
    if (text.isEmpty()) {
        r.empty = true;
        if (m_required)
            r.refusal = Refusal::Empty;
        else if (Currency() < m_minimum || Currency() > m_maximum)
            r.refusal = Currency() < m_minimum ? Refusal::BelowMinimum : Refusal::AboveMaximum;
        return r;
    }

    // A field of whole numbers says so, with a whole example, also when the text is no number.
    const auto notANumber = [this] { return m_decimals == 0 ? Refusal::NotAWholeNumber : Refusal::NotANumber; };
    // The grammar, checked by hand so nothing is skipped: [sign] digits [. digits], a digit somewhere.
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-')
        ++i;
    qsizetype digits = 0;
    qsizetype point = -1;
    qsizetype lastNonZeroDecimal = 0;   // decimals up to the last one that is not 0
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            ++digits;
            if (point >= 0 && c != u'0')
                lastNonZeroDecimal = i - point;
        } else if (c == u'.' && point < 0) {
            point = i;
        } else {
            r.refusal = notANumber();
            return r;
        }
    }
    if (digits == 0) {
        r.refusal = notANumber();
        return r;
    }
    // Trailing zeros do not change an amount: "100.00" is whole, "1.23450" has four decimals.
    if (lastNonZeroDecimal > m_decimals) {
        r.refusal = m_decimals == 0 ? Refusal::Fraction : Refusal::TooManyDecimals;
        return r;
    }
    // Within four decimals Currency reads the text exactly; a value past its range is too large.
    const std::optional<Currency> value = Currency::parse(text);
    if (!value) {
        r.refusal = text[0] == u'-' ? Refusal::BelowMinimum : Refusal::AboveMaximum;
        return r;
    }
    if (*value < m_minimum) {
        r.refusal = Refusal::BelowMinimum;
        return r;
    }
    if (*value > m_maximum) {
        r.refusal = Refusal::AboveMaximum;
        return r;
    }
    r.value = *value;
    return r;
}

QString MoneyInput::messageCode(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None: return {};
    case Refusal::Empty: return QStringLiteral("2120");
    case Refusal::NotANumber: return QStringLiteral("2121");
    case Refusal::NotAWholeNumber: return QStringLiteral("2173");
    case Refusal::Fraction: return QStringLiteral("2122");
    case Refusal::TooManyDecimals: return QStringLiteral("2123");
    case Refusal::BelowMinimum: return QStringLiteral("2124");
    case Refusal::AboveMaximum: return QStringLiteral("2125");
    }
    return {};
}

QString MoneyInput::displayText(const Currency &value)
{
    return value.toString(2);
}

QString MoneyInput::editText(const Currency &value)
{
    return value.rounded(2) == value ? value.toString(2) : value.toPlainString();
}
