/*
 * Brings loosely typed values to the type a field declares and decides whether two values count as
 * the same. coerceValue() is the centre: it picks a conversion by target type, then by the type
 * the variant holds, using parseDateTime() for dates and Currency for money. sameValue() goes back
 * through it when either side is money. Type names and field names are resolved by linear search.
 */
#include "DataPacket.h"

#include "Currency.h"

#include <QDateTime>

#include <array>
#include <stdexcept>

namespace {

struct TypeName { FieldType type; const char *name; };
// Both name lookups read this one table, so a type written by name can be read back. A type
// without an entry gets an empty name and cannot be found by name. The array size has to follow
// the number of entries.
constexpr std::array<TypeName, 11> TypeNames{{
    {FieldType::String, "string"},   {FieldType::Memo, "memo"},         {FieldType::SmallInt, "smallint"},
    {FieldType::Integer, "integer"}, {FieldType::AutoInc, "autoinc"},   {FieldType::Float, "float"},
    {FieldType::Currency, "currency"}, {FieldType::Boolean, "boolean"}, {FieldType::DateTime, "datetime"},
    {FieldType::Blob, "blob"},       {FieldType::DataSet, "dataset"},
}};

// A format must match the whole text, so "2024/3/5" fails the first five and is taken by the last,
// at midnight. Returns an invalid QDateTime when nothing matches, which coerceValue() reports as a
// failure.
QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss",
                               "yyyy/M/d H:mm:ss", "yyyy/M/d"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    // Takes ISO text the list does not cover, such as a trailing Z or an offset. The moment is
    // converted to local time, so that it agrees with the formats above, which are read as local.
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (dt.isValid())
        return dt.toLocalTime();
    return {};
}

} // namespace

QString fieldTypeName(FieldType type)
{
    for (const auto &t : TypeNames)
        if (t.type == type)
            return QString::fromLatin1(t.name);
    return {};
}

// A type not listed here counts as no number, so a new numeric type has to be added.
bool isNumberType(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Currency:
        return true;
    default:
        return false;
    }
}

// The name must match exactly, case included. On failure *type keeps its earlier value.
bool fieldTypeFromName(const QString &name, FieldType *type)
{
    for (const auto &t : TypeNames)
        if (name == QLatin1String(t.name)) {
            *type = t.type;
            return true;
        }
    return false;
}

// Where names differ only by case, the first field wins.
int DataPacket::indexOf(const QString &fieldName) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Null input is a success and gives null; a failed conversion also gives a null variant, so only
// *ok tells the two apart. Callers that pass no ok cannot see a refusal.
QVariant coerceValue(const QVariant &value, FieldType type, bool *ok)
{
    if (ok)
        *ok = true;
    if (!value.isValid() || value.isNull())
        return {};
    auto fail = [ok]() -> QVariant { if (ok) *ok = false; return {}; };
    const int id = value.metaType().id();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        // QVariant has no built-in text for the Currency type, so it is turned into text here, in
        // its shortest exact form.
        if (id == qMetaTypeId<Currency>())
            return value.value<Currency>().toPlainString();
        if (id == QMetaType::QDateTime)
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return value.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (id == qMetaTypeId<Currency>()) {
            const Currency c = value.value<Currency>();
            // Only whole amounts become integers: 12.0000 gives 12, while 12.5 has raw 125000,
            // leaves 5000 and is refused rather than cut.
            if (c.raw() % Currency::Scale != 0)
                return fail();
            return QVariant(qint64(c.raw() / Currency::Scale));
        }
        if (id == QMetaType::Double) {
            const double d = value.toDouble();
            // The round trip through qint64 exposes a fraction: 3.5 comes back as 3 and is
            // refused, 3.0 passes.
            if (d != double(qint64(d)))
                return fail();
            return QVariant(qint64(d));
        }
        bool good = false;
        const qint64 v = id == QMetaType::QString ? value.toString().trimmed().toLongLong(&good)
                                                  : value.toLongLong(&good);
        return good ? QVariant(v) : fail();
    }
    case FieldType::Float: {
        if (id == qMetaTypeId<Currency>())
            return value.value<Currency>().toDouble();
        bool good = false;
        const double d = id == QMetaType::QString ? value.toString().trimmed().toDouble(&good) : value.toDouble(&good);
        return good ? QVariant(d) : fail();
    }
    case FieldType::Currency:
        // fromDouble() and fromInt() throw when the amount does not fit; the catch below turns
        // that into an ordinary refusal.
        try {
            if (id == qMetaTypeId<Currency>())
                return value;
            // Has to come before the integer conversion at the end, which would lose the decimals.
            if (id == QMetaType::Double || id == QMetaType::Float)
                return QVariant::fromValue(Currency::fromDouble(value.toDouble()));
            if (id == QMetaType::QString || id == QMetaType::QByteArray) {
                const auto c = Currency::parse(value.toString());
                return c ? QVariant::fromValue(*c) : fail();
            }
            bool good = false;
            const qint64 v = value.toLongLong(&good);
            return good ? QVariant::fromValue(Currency::fromInt(v)) : fail();
        } catch (const std::exception &) {
            return fail();
        }
    case FieldType::Boolean:
        // Only the listed words are accepted, in any case; blank text means false, and something
        // like "maybe" is refused. Other types count as true when non-zero.
        if (id == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            if (s == u"true" || s == u"1" || s == u"-1" || s == u"yes")
                return true;
            if (s == u"false" || s == u"0" || s == u"no" || s.isEmpty())
                return false;
            return fail();
        }
        if (id == qMetaTypeId<Currency>())
            return !value.value<Currency>().isZero();
        return value.toBool();
    case FieldType::DateTime: {
        if (id == QMetaType::QDateTime)
            return value;
        // A date without a time becomes midnight of that day.
        if (id == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        const QDateTime dt = parseDateTime(value.toString());
        return dt.isValid() ? QVariant(dt) : fail();
    }
    case FieldType::Blob:
        if (id == QMetaType::QByteArray)
            return value;
        if (id == QMetaType::QString)
            return value.toString().toUtf8();
        return fail();
    case FieldType::DataSet:
        if (id == qMetaTypeId<DataPacket>())
            return value;
        return fail();
    }
    // Reached only for a type value outside the cases above; each case returns by itself.
    return fail();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    // Two nulls are the same, but null differs from 0 and from empty text.
    if (aNull || bNull)
        return aNull == bNull;
    const int ta = a.metaType().id();
    const int tb = b.metaType().id();
    // One money side is enough to compare both as money: 12.5 equals the text "12.50", both being
    // raw 125000. A side that cannot be read as money makes them different.
    if (ta == qMetaTypeId<Currency>() || tb == qMetaTypeId<Currency>()) {
        bool okA = false, okB = false;
        const QVariant ca = coerceValue(a, FieldType::Currency, &okA);
        const QVariant cb = coerceValue(b, FieldType::Currency, &okB);
        return okA && okB && ca.value<Currency>() == cb.value<Currency>();
    }
    // Nested packets are not compared by content: a non-null one counts as different even from
    // itself.
    if (ta == qMetaTypeId<DataPacket>() || tb == qMetaTypeId<DataPacket>())
        return false;
    // compare() finds types without an ordering unordered, so == is asked as well for those that
    // only know equality.
    return QVariant::compare(a, b) == QPartialOrdering::Equivalent || a == b;
}
