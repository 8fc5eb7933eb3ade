/*
 * Reads loosely typed QVariant cells as bool, int, Currency or text and gives the time in whole
 * seconds. Null and invalid cells end as false, zero or empty text. Currency is a custom metatype
 * without a QMetaType constant, so it is recognised by comparing userType() with its registered
 * id. The clock function is the only state and is shared by setClock and nowToTheSecond.
 */
#include "ClientValues.h"

#include "common/Currency.h"
#include "common/DataPacket.h"

#include <limits>

namespace client {

Currency asMoney(const QVariant &value)
{
    const QVariant c = coerceValue(value, FieldType::Currency);
    return c.isValid() && !c.isNull() ? c.value<Currency>() : Currency();
}

bool asBool(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString t = value.toString().trimmed();
        // toLongLong gives 0 for text it cannot parse, so " TRUE ", "1" and "-3" are true while
        // "0", "yes" and "0.5" are false.
        return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || (t.toLongLong() != 0);
    }
    if (value.canConvert<Currency>() && value.userType() == qMetaTypeId<Currency>())
        return !value.value<Currency>().isZero();
    return value.toDouble() != 0.0;
}

int wholeNumber(const QVariant &value, bool *ok)
{
    if (ok)
        *ok = false;
    if (!value.isValid() || value.isNull())
        return 0;
    // Stays empty when the type is not convertible or the conversion throws; both then end as 0
    // with *ok false.
    std::optional<Currency> amount;
    try {
        if (value.userType() == qMetaTypeId<Currency>()) {
            amount = value.value<Currency>();
        } else {
            switch (value.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float:
                amount = Currency::fromDouble(value.toDouble());
                break;
            case QMetaType::QString:
                amount = Currency::parse(value.toString());
                break;
            case QMetaType::Bool:
                amount = Currency::fromInt(value.toBool() ? 1 : 0);
                break;
            default: {
                bool isNumber = false;
                const qlonglong n = value.toLongLong(&isNumber);
                if (isNumber)
                    amount = Currency::fromInt(n);
            }
            }
        }
    } catch (const std::exception &) {
        amount.reset();
    }
    if (!amount)
        return 0;
    // Rounding comes before the integer division because the division truncates: 2.7 gives 3 here
    // and would give 2 without it.
    const qint64 whole = amount->rounded(0).raw() / Currency::Scale;
    // Compared while still 64 bits wide; the cast to int below would wrap silently.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return 0;
    if (ok)
        *ok = true;
    return int(whole);
}

QString asText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.userType() == qMetaTypeId<Currency>())
        return value.value<Currency>().toPlainString();
    return value.toString();
}

namespace {
std::function<QDateTime()> &clock()
{
    // Created on first use, so it exists however early a caller sets or reads the clock.
    static std::function<QDateTime()> c;
    return c;
}
} // namespace

void setClock(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

QDateTime nowToTheSecond()
{
    // The first pair of parentheses fetches the stored function, the second calls it; an empty
    // function tests as false.
    const QDateTime t = clock() ? clock()() : QDateTime::currentDateTime();
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

} // namespace client
