#pragma once

#include "common/Currency.h"

#include <QString>

// What a typed amount means: the rules behind the counter's one money input (MoneyEdit), kept
// apart from the widget so they are tested without a window.
//
// A text is either read as exactly the amount it shows or refused with a reason; nothing in it is
// skipped or guessed. Accepted: blanks around, one sign, digits with at most one decimal point
// ("100", "100.5", ".5", "100."). Full-width digits, point and signs (what a Chinese input method
// types) count as their plain forms, and so does the ideographic full stop "。" as the point.
// Refused: letters, exponents ("1e20"), group separators, a second point or sign, more decimals
// than the field keeps, and amounts outside the field's range.
class MoneyInput
{
public:
    enum class Refusal {
        None,
        Empty,           // nothing typed where an amount is required
        NotANumber,      // anything but digits, one point and one leading sign
        NotAWholeNumber, // the same where whole numbers only are taken (decimals 0): the hint shows one
        Fraction,        // whole numbers only (decimals 0) and the amount has a fraction
        TooManyDecimals, // more decimals than the field keeps
        BelowMinimum,
        AboveMaximum,
    };

    struct Reading
    {
        Refusal refusal = Refusal::None;
        Currency value;      // the amount; 0 for an accepted empty field
        bool empty = false;  // nothing was typed (accepted unless required)
        bool ok() const { return refusal == Refusal::None; }
    };

    // The largest amount a field takes unless it says otherwise: 999999999.99.
    static Currency defaultMaximum();

    MoneyInput() = default;

    // Decimals the amount may have, 0 to 4 (default 4, all that Currency keeps). 0 is the mode for
    // whole numbers: a fraction is refused as such, not rounded.
    void setDecimals(int decimals);
    int decimals() const { return m_decimals; }
    // Inclusive bounds; the default is 0 to defaultMaximum().
    void setRange(const Currency &minimum, const Currency &maximum);
    Currency minimum() const { return m_minimum; }
    Currency maximum() const { return m_maximum; }
    // Required: an empty field is refused. Otherwise empty reads as 0.
    void setRequired(bool required) { m_required = required; }
    bool required() const { return m_required; }

    Reading read(const QString &typed) const;

    // Full-width digits, point, signs and blanks replaced by their plain forms, one for one, so a
    // cursor position in the text stays where it was.
    static QString normalized(const QString &typed);
    // The coded message (language.ini) that tells the operator about a refusal; empty for None.
    static QString messageCode(Refusal refusal);
    // Text for showing an amount: always two decimals, e.g. "1234.50" (four are kept).
    static QString displayText(const Currency &value);
    // Text for editing an amount: two decimals, or every decimal it has when it has more ("12.3456").
    static QString editText(const Currency &value);

private:
    int m_decimals = 4;
    Currency m_minimum;
    Currency m_maximum = defaultMaximum();
    bool m_required = false;
};
