#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <optional>

// Money, amounts and points: a count of ten-thousandths in 64 bits. Every operation that
// loses digits rounds half to even; nothing passes through a double on the way.
// Operations whose result does not fit throw std::overflow_error.
class Currency
{
public:
    static constexpr qint64 Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency fromRaw(qint64 raw) { Currency c; c.m_raw = raw; return c; }
    static Currency fromInt(qint64 units);
    // Exact: "12", "-0.5", "+3.14159" (rounded half to even to four places), "1e3" is refused.
    // Leading and trailing blanks are ignored; anything else, or a value out of range, gives nullopt.
    static std::optional<Currency> parse(const QString &text);
    // For values read from the database (SQLite REAL): rounded half to even to four places.
    static Currency fromDouble(double value);
    // Whether a stored number is one (fromDouble and the server's readers take it).
    static bool holds(double value);
    // Why a figure was refused that is no money of this type.
    static QString rangeRefusal();

    constexpr qint64 raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / Scale; }
    // Plain decimal text with exactly `decimals` places (0..4), rounded half to even: "-1234.50".
    QString toString(int decimals = 2) const;
    // Shortest exact text: "12", "12.5", "-0.0001".
    QString toPlainString() const;

    // Rounded half to even to `places` decimals (0..4).
    Currency rounded(int places) const;
    bool isZero() const { return m_raw == 0; }

    Currency operator-() const;
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    Currency operator*(Currency o) const;   // product rounded half to even
    Currency operator/(Currency o) const;   // quotient rounded half to even; division by zero throws std::domain_error
    Currency operator*(qint64 n) const;
    // a × b × c ÷ divisor, exact until one rounding half to even at the end, so a bill line's
    // total does not depend on the order of its factors. divisor 0 throws std::domain_error.
    static Currency product(Currency a, Currency b, Currency c, qint64 divisor = 1);
    Currency &operator+=(Currency o) { return *this = *this + o; }
    Currency &operator-=(Currency o) { return *this = *this - o; }

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

private:
    qint64 m_raw = 0;
};

Q_DECLARE_METATYPE(Currency)
