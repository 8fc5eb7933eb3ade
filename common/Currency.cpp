/*
 * Works on the raw count of ten-thousandths behind every Currency. Arithmetic widens to 128 bits,
 * rounds at most once through divRound() and narrows through checked(), which throws when the
 * result does not fit 64 bits. Text comes in through parse(), which answers nullopt instead of
 * throwing; doubles take the same road as formatted text. Text goes out through toString(), which
 * rounds first and then splits the raw value into units and decimals.
 */
#include "Currency.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using i128 = __int128;

constexpr qint64 Max = std::numeric_limits<qint64>::max();
constexpr qint64 Min = std::numeric_limits<qint64>::min();

qint64 checked(i128 v)
{
    if (v > Max || v < Min)
        throw std::overflow_error("currency value out of range");
    return qint64(v);
}

// n / d rounded half to even; d > 0.
i128 divRound(i128 n, i128 d)
{
    i128 q = n / d;
    i128 r = n % d;
    if (r < 0) { r = -r; }
    const i128 twice = r * 2;
    if (twice > d || (twice == d && (q % 2 != 0)))
        q += (n < 0) ? -1 : 1;
    return q;
}

constexpr qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

} // namespace

Currency Currency::fromInt(qint64 units)
{
    return fromRaw(checked(i128(units) * Scale));
}

std::optional<Currency> Currency::parse(const QString &input)
{
    const QStringView text = QStringView(input).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        ++i;
    }
    i128 integer = 0;
    int intDigits = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
    // nonsense, hence the ASCII test.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        integer = integer * 10 + (text[i].unicode() - '0');
        // Checked at each digit, so a very long number is refused before the 128-bit accumulator
        // can overflow.
        if (integer > i128(Max))
            return std::nullopt;
        ++intDigits;
    }
    // Digits beyond the fourth decimal only decide the rounding: keep the fifth and whether
    // anything non-zero follows it.
    i128 fraction = 0;
    int fracDigits = 0;
    int roundDigit = -1;
    bool sticky = false;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
            const int d = text[i].unicode() - '0';
            if (fracDigits < 4) {
                fraction = fraction * 10 + d;
                ++fracDigits;
            } else if (roundDigit < 0) {
                roundDigit = d;
            } else if (d != 0) {
                sticky = true;
            }
        }
    }
    // Leftover characters refuse the text, so "1e3" and "- 5" fail, and so does a sign or a point
    // alone. "5." and ".5" pass.
    if (i != text.size() || (intDigits == 0 && fracDigits == 0 && roundDigit < 0))
        return std::nullopt;
    while (fracDigits < 4) {
        fraction *= 10;
        ++fracDigits;
    }
    i128 raw = integer * Scale + fraction;
    // Rounds the magnitude, before the sign is applied: "0.00005" is a tie on raw 0 and stays 0,
    // "0.00015" is a tie on raw 1 and becomes 2, while "0.000051" is past the tie and becomes 1.
    if (roundDigit > 5 || (roundDigit == 5 && (sticky || raw % 2 != 0)))
        raw += 1;
    if (negative)
        raw = -raw;
    // Tested after the sign, because the negative range reaches one raw unit further than the
    // positive one.
    if (raw > Max || raw < Min)
        return std::nullopt;
    return fromRaw(qint64(raw));
}

Currency Currency::fromDouble(double value)
{
    if (!std::isfinite(value))
        throw std::overflow_error("currency value is not finite");
    // The double's shortest text is what was stored; parsing it avoids binary noise (0.1 * 10000).
    const auto parsed = parse(QString::number(value, 'f', 6));
    if (!parsed)
        throw std::overflow_error("currency value out of range");
    return *parsed;
}

// The 9.2e14 here is the limit quoted in rangeRefusal(); change both together.
bool Currency::holds(double value)
{
    // A little inside the type's edge: a double that far out has no four exact places left.
    return std::isfinite(value) && std::fabs(value) < 9.2e14;
}

QString Currency::rangeRefusal()
{
    return QStringLiteral("金额超出了货币类型的范围（正负 920,000,000,000,000 以内）");
}

QString Currency::toString(int decimals) const
{
    decimals = qBound(0, decimals, 4);
    // Rounding comes before the sign is read, so -0.004 at two places prints "0.00" without a
    // minus. At the very edge of the range this rounding can throw.
    const qint64 r = rounded(decimals).raw();
    // Widened before negating, since the smallest qint64 has no positive counterpart.
    const i128 abs = r < 0 ? -i128(r) : i128(r);
    const qint64 units = qint64(abs / Scale);
    const qint64 frac = qint64(abs % Scale) / pow10(4 - decimals);
    QString s = (r < 0 ? QStringLiteral("-") : QString()) + QString::number(units);
    if (decimals > 0)
        s += u'.' + QStringLiteral("%1").arg(frac, decimals, 10, QLatin1Char('0'));
    return s;
}

QString Currency::toPlainString() const
{
    QString s = toString(4);
    if (s.contains(u'.')) {
        // toString(4) always supplies a point, which stops the stripping: "120.0000" becomes
        // "120", not "12".
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

Currency Currency::rounded(int places) const
{
    places = qBound(0, places, 4);
    const qint64 unit = pow10(4 - places);
    return fromRaw(checked(divRound(m_raw, unit) * unit));
}

Currency Currency::operator-() const { return fromRaw(checked(-i128(m_raw))); }
Currency Currency::operator+(Currency o) const { return fromRaw(checked(i128(m_raw) + o.m_raw)); }
Currency Currency::operator-(Currency o) const { return fromRaw(checked(i128(m_raw) - o.m_raw)); }
// Two raw factors carry Scale twice, so one is divided out: 1.5 × 0.5 is 15000 × 5000 / 10000 =
// 7500, or 0.75.
Currency Currency::operator*(Currency o) const { return fromRaw(checked(divRound(i128(m_raw) * o.m_raw, Scale))); }
Currency Currency::operator*(qint64 n) const { return fromRaw(checked(i128(m_raw) * n)); }

Currency Currency::product(Currency a, Currency b, Currency c, qint64 divisor)
{
    if (divisor == 0)
        throw std::domain_error("currency division by zero");
    // Each raw value is below 2^63, so a × b fits in 126 bits; the third factor is checked.
    const i128 ab = i128(a.m_raw) * b.m_raw;
    // Builds 2^127 - 1 without an intermediate step that overflows.
    constexpr i128 I128Max = (((i128(1) << 126) - 1) << 1) + 1;
    const i128 magnitude = c.m_raw < 0 ? -i128(c.m_raw) : i128(c.m_raw);
    // Dividing the maximum by |c| tells beforehand whether ab × c fits; a zero c needs no limit
    // and must not be divided by.
    const i128 limit = magnitude == 0 ? I128Max : I128Max / magnitude;
    if (ab > limit || ab < -limit)
        throw std::overflow_error("currency value out of range");
    i128 n = ab * c.m_raw;
    // Three raw factors carry Scale three times; dividing by it twice leaves one.
    i128 d = i128(Scale) * Scale * divisor;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return fromRaw(checked(divRound(n, d)));
}

Currency Currency::operator/(Currency o) const
{
    if (o.m_raw == 0)
        throw std::domain_error("currency division by zero");
    // Scaled up before dividing to keep four places: 1 / 3 is 100000000 / 30000, which rounds to
    // 3333, or 0.3333.
    i128 n = i128(m_raw) * Scale;
    i128 d = o.m_raw;
    // divRound() needs a positive divisor, so the sign moves to the numerator.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return fromRaw(checked(divRound(n, d)));
}
