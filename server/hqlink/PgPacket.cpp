/*
 * Turns PostgreSQL results into DataPacket rows, and values into bindable ones. query passes each
 * parameter through bindValue, runs the statement, derives the fields from the column oids with
 * fieldType and converts each cell with readValue by that field type. The two conversions must
 * stay in step: a new type in fieldType needs its case in readValue, or its cells come out as
 * text. No state is kept between calls.
 */
#include "PgPacket.h"

#include "common/Currency.h"
#include "server/maintenance/AccountServer.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace pgpacket {

namespace {

enum Oid { Bool = 16, Bytea = 17, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25, Float4 = 700, Float8 = 701,
           BpChar = 1042, VarChar = 1043, Date = 1082, Timestamp = 1114, TimestampTz = 1184, Numeric = 1700 };

QVariant readValue(const QVariant &raw, FieldType type)
{
    if (raw.isNull())
        return {};
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return qint64(raw.toLongLong());
    // Text that Currency::parse does not take becomes a null value, not zero, and the row is still
    // returned.
    case FieldType::Currency: {
        const auto amount = Currency::parse(raw.toString());
        return amount ? QVariant::fromValue(*amount) : QVariant();
    }
    case FieldType::Float:
        return raw.toDouble();
    case FieldType::Boolean:
        return raw.toBool();
    case FieldType::DateTime:
        return raw.toDateTime();
    case FieldType::Blob:
        return raw.toByteArray();
    default:
        return raw.toString();
    }
}

} // namespace

FieldType fieldType(int oid)
{
    switch (oid) {
    case Bool: return FieldType::Boolean;
    case Bytea: return FieldType::Blob;
    case Int2: return FieldType::SmallInt;
    case Int4:
    case Int8: return FieldType::Integer;
    case Float4:
    case Float8: return FieldType::Float;
    case Numeric: return FieldType::Currency;
    case Date:
    case Timestamp:
    case TimestampTz: return FieldType::DateTime;
    case Text: return FieldType::Memo;
    // BpChar and VarChar end here along with the oids not listed, so an unknown type is read as
    // text, not refused.
    default: return FieldType::String;
    }
}

bool query(PgConnection &db, const QString &sql, const QVariantList &params, DataPacket *result, QString *error)
{
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    // Money stays exact: numeric comes as text, never through a double.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    bool done = q.prepare(sql);
    // Binding goes on after a failed prepare; done stays false, so exec is skipped and the error
    // below is the one prepare left.
    for (const QVariant &value : params)
        q.addBindValue(bindValue(value));
    done = done && q.exec();
    if (!done) {
        if (error) {
            const QSqlError e = q.lastError();
            *error = e.databaseText().trimmed().isEmpty() ? e.text().trimmed() : e.databaseText().trimmed();
        }
        return false;
    }
    // Filled aside and handed over after the last row, so a failed statement leaves the caller's
    // packet as it was.
    DataPacket packet;
    const QSqlRecord record = q.record();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        FieldDef def;
        def.name = f.name();
        def.type = fieldType(f.typeID());
        // A length is kept for String fields alone, and one the driver does not know (zero or
        // negative) becomes 0: varchar(20) gives 20, text gives 0.
        def.size = def.type == FieldType::String && f.length() > 0 ? f.length() : 0;
        def.update = false;
        def.readOnly = true;
        packet.fields << def;
    }
    while (q.next()) {
        Row row;
        row.reserve(packet.fields.size());
        for (int i = 0; i < packet.fields.size(); ++i)
            row << readValue(q.value(i), packet.fields.at(i).type);
        packet.rows << row;
    }
    *result = packet;
    return true;
}

QVariant bindValue(const QVariant &value)
{
    // The null carries the QString type, since an invalid QVariant would give the driver no type
    // at all.
    if (!value.isValid() || value.isNull())
        return QVariant(QMetaType::fromType<QString>());
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>().toPlainString();
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? 1 : 0;
    if (value.metaType() == QMetaType::fromType<DataPacket>())
        return QVariant(QMetaType::fromType<QString>());
    // Local wall time as text: the driver would send a time zone, and the server's might differ.
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (value.metaType() == QMetaType::fromType<QDate>())
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    return value;
}

QVariantList bindValues(const QVariantList &values)
{
    QVariantList bound;
    bound.reserve(values.size());
    for (const QVariant &value : values)
        bound << bindValue(value);
    return bound;
}

} // namespace pgpacket
