/*
 * Gives transfers their database calls and the conversions that carry rows between the branch and
 * headquarters. LocalDb and HqDb turn a failed call into a LinkError through fail, so a transfer
 * can be written as plain steps without checking each one. Two results still need a look by the
 * caller: the error count of HqDb::apply and the false of HqDb::batch. Rows are read through
 * RowRef and copyOf and built for sending by makeRow and modifyRow, which fit the values to the
 * field types.
 */
#include "LinkData.h"

#include "PgPacket.h"

#include "common/Currency.h"
#include "server/maintenance/AccountServer.h"

#include <QDateTime>
#include <QRegularExpression>

namespace hqlink {

void fail(const QString &message)
{
    throw LinkError{message};
}

bool isName(const QString &name)
{
    // One leading letter or '_' and up to 62 more characters make 63, the longest name PostgreSQL
    // keeps whole by default.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return pattern.match(name).hasMatch();
}

QString checkedName(const QString &name)
{
    if (!isName(name))
        fail(QStringLiteral("不是有效的表名或字段名：%1").arg(name.left(40)));
    return name;
}

// Null and empty text both come out as an empty string. Bool has its own branch because QVariant's
// text for it would be "true" or "false".
QString textOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return coerceValue(value, FieldType::String).toString();
}

bool truthOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.metaType() == QMetaType::fromType<Currency>())
        return !value.value<Currency>().isZero();
    // Text is judged here because QVariant::toBool takes any text except an empty one, "0" and
    // "false" as true. With this branch "TRUE" and " 1 " are true, while "0" and "no" are false,
    // since text that is not a whole number reads as 0.
    if (value.metaType() == QMetaType::fromType<QString>()) {
        const QString text = value.toString().trimmed();
        return text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || (text.toLongLong() != 0);
    }
    return value.toBool();
}

QVariant RowRef::operator[](const QString &name) const
{
    // An unknown column and a row out of range both give an invalid value, not an error; has()
    // tells a missing column from a null one. The packet is held by pointer and must outlive the
    // RowRef.
    const int column = m_packet->indexOf(name);
    if (column < 0 || m_row < 0 || m_row >= m_packet->rows.size())
        return {};
    return m_packet->rows.at(m_row).value(column);
}

DataPacket LocalDb::rows(const QString &sql, const QVariantList &params)
{
    DataPacket packet;
    QString why;
    if (!pgpacket::query(m_db, sql, params, &packet, &why))
        fail(QStringLiteral("本地数据库：%1").arg(why));
    return packet;
}

QVariant LocalDb::scalar(const QString &sql, const QVariantList &params)
{
    const DataPacket packet = rows(sql, params);
    // No row gives an invalid value, while a null in the first row comes back as the database
    // delivered it, so callers should test for both.
    return packet.rows.isEmpty() ? QVariant() : packet.rows.first().value(0);
}

int LocalDb::exec(const QString &sql, const QVariantList &params)
{
    QString why;
    int affected = 0;
    if (!m_db.exec(sql, pgpacket::bindValues(params), &why, &affected))
        fail(QStringLiteral("本地数据库：%1").arg(why));
    return affected;
}

void LocalDb::insert(const QString &table, const QVariantMap &values)
{
    QStringList names;
    QVariantList bound;
    // One loop fills names and values, so the nth placeholder belongs to the nth name. An empty
    // map would leave "()" in the statement, which PostgreSQL refuses.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << checkedName(it.key());
        bound << it.value();
    }
    exec(QStringLiteral("insert into %1 (%2) values (%3)")
             .arg(checkedName(table), names.join(u','), QStringList(names.size(), QStringLiteral("?")).join(u',')),
         bound);
}

LocalDb::Transaction::Transaction(LocalDb &db) : m_db(db)
{
    QString why;
    if (!m_db.m_db.begin(&why))
        fail(QStringLiteral("本地数据库：%1").arg(why));
}

LocalDb::Transaction::~Transaction()
{
    if (!m_done)
        m_db.m_db.rollback();
}

void LocalDb::Transaction::commit()
{
    QString why;
    // Set before the attempt, so a commit that fails and throws is not followed by a rollback from
    // the destructor.
    m_done = true;
    if (!m_db.m_db.commit(&why))
        fail(QStringLiteral("本地数据库：%1").arg(why));
}

DataPacket HqDb::open(const QString &provider, const QString &sql, const QVariantList &params)
{
    DataPacket packet;
    QString why;
    if (!m_hq.open(provider, sql, params, &packet, &why))
        fail(QStringLiteral("总部服务器：%1").arg(why));
    return packet;
}

ServerConnection::ApplyResult HqDb::apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                                          const QList<Change> &delta)
{
    ServerConnection::ApplyResult result;
    // With nothing to change, headquarters is not called at all, so this succeeds even when the
    // connection is down.
    if (delta.isEmpty())
        return result;
    QString why;
    if (!m_hq.apply(provider, sql, fields, delta, &result, &why))
        fail(QStringLiteral("总部服务器：%1").arg(why));
    return result;
}

qint64 HqDb::exec(const QString &provider, const QString &sql, const QVariantList &params)
{
    qint64 affected = 0;
    QString why;
    if (!m_hq.exec(provider, sql, params, &affected, &why))
        fail(QStringLiteral("总部服务器：%1").arg(why));
    return affected;
}

bool HqDb::batch(const ServerConnection::Batch &batch, QString *why)
{
    if (batch.isEmpty())
        return true;
    // `why` must not be null: it is read below when the connection has been lost.
    if (m_hq.batch(batch, nullptr, why))
        return true;
    // A lost connection is no refusal: the run ends, and what headquarters stored is found again.
    if (!m_hq.isConnected())
        fail(QStringLiteral("总部服务器：%1").arg(*why));
    return false;
}

Row makeRow(const QList<FieldDef> &fields, const QVariantMap &values)
{
    // Fields without a named value stay invalid in the new row. If two fields share a name, the
    // first takes the value.
    Row row(fields.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields.at(i).name.compare(it.key(), Qt::CaseInsensitive) != 0)
                continue;
            QVariant value = it.value();
            // A yes/no value bound for a small integer field becomes 1 or 0 before it is coerced.
            if (fields.at(i).type == FieldType::SmallInt && value.metaType() == QMetaType::fromType<bool>())
                value = qint64(value.toBool() ? 1 : 0);
            row[i] = coerceValue(value, fields.at(i).type);
            break;
        }
    }
    return row;
}

QList<FieldDef> keyedBy(QList<FieldDef> fields, const QStringList &keys)
{
    for (FieldDef &f : fields)
        f.where = keys.contains(f.name, Qt::CaseInsensitive);
    return fields;
}

Change modifyRow(const DataPacket &packet, int row, const QVariantMap &values)
{
    Change change;
    change.kind = ChangeKind::Modify;
    change.oldRow = packet.rows.at(row);
    change.newRow = change.oldRow;
    const Row changed = makeRow(packet.fields, values);
    // `changed` has values just for the named columns, so those alone are copied; taking the whole
    // row would blank the rest. `row` must be a valid index into the packet.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int column = packet.indexOf(it.key());
        if (column >= 0)
            change.newRow[column] = changed.at(column);
    }
    return change;
}

QVariantMap copyOf(const RowRef &row, const QStringList &columns)
{
    QVariantMap values;
    // A column the row lacks is left out instead of being added as null, so an update built from
    // the result does not touch it. A null that was read is copied.
    for (const QString &column : columns)
        if (row.has(column))
            values.insert(column, row[column]);
    return values;
}

QString placeholders(qsizetype count)
{
    // A count of 3 gives "(?,?,?)". A count of 0 gives "()", which PostgreSQL does not accept as
    // an in-list, so callers must skip the statement for an empty list.
    return u'(' + QStringList(count, QStringLiteral("?")).join(u',') + u')';
}

} // namespace hqlink
