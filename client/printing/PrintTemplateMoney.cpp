#include "PrintTemplateMoney.h"

namespace {

const QString Digits = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
const QString Places = QStringLiteral("仟佰拾");   // of the four digits of a group, the first three

// A number below 10^4, all four places, leading zeros allowed: each run of zeros between digits
// becomes one 零, zeros at the end are dropped. `leadingZero` says whether a group above it was
// written, so that 0305 under 壹万 reads 零叁佰零伍.
QString groupText(int n, bool leadingZero)
{
    QString out;
    bool pendingZero = false;
    bool started = false;
    for (int i = 0; i < 4; ++i) {
        static const int div[4] = {1000, 100, 10, 1};
        const int d = (n / div[i]) % 10;
        if (d == 0) {
            if (started || leadingZero)
                pendingZero = true;
            continue;
        }
        if (pendingZero)
            out += Digits[0];
        pendingZero = false;
        started = true;
        out += Digits[d];
        if (i < 3)
            out += Places[i];
    }
    return out;
}

// A whole number in groups of four from the top: units 万 and 亿; above 亿 the part in 亿s
// is itself read the same way (1万亿, 10001亿 -> 壹万零壹亿).
QString integerText(quint64 n, bool leadingZero = false)
{
    if (n == 0)
        return {};
    constexpr quint64 Yi = 100000000ULL;
    if (n >= Yi) {
        const quint64 high = n / Yi;
        const quint64 low = n % Yi;
        QString out = integerText(high, leadingZero) + QStringLiteral("亿");
        if (low != 0)
            out += integerText(low, true);
        return out;
    }
    const int high = int(n / 10000);
    const int low = int(n % 10000);
    QString out;
    if (high != 0)
        out = groupText(high, leadingZero) + QStringLiteral("万");
    if (low != 0)
        out += groupText(low, leadingZero || high != 0);
    return out;
}

} // namespace

QString MoneyToCase(Currency amount)
{
    // Ten-thousandths -> cents, half to even as everywhere else in the system.
    const qint64 cents = amount.rounded(2).raw() / (Currency::Scale / 100);
    const bool negative = cents < 0;
    // The magnitude of the smallest qint64 does not fit in qint64; quint64 holds it.
    const quint64 abs = negative ? quint64(0) - quint64(cents) : quint64(cents);
    const quint64 whole = abs / 100;
    const int jiao = int(abs / 10 % 10);
    const int fen = int(abs % 10);

    QString out;
    if (negative)
        out += QStringLiteral("负");
    if (whole == 0 && jiao == 0 && fen == 0)
        return QStringLiteral("零圆整");
    if (whole != 0)
        out += integerText(whole) + QStringLiteral("圆");
    if (jiao == 0 && fen == 0)
        return out + QStringLiteral("整");
    if (jiao != 0)
        out += Digits[jiao] + QStringLiteral("角");
    else if (whole != 0)
        out += Digits[0];
    if (fen != 0)
        out += Digits[fen] + QStringLiteral("分");
    else
        out += QStringLiteral("整");
    return out;
}
