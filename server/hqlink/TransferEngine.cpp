/*
 * Fills local tables from headquarters, one definition of the settings at a time. run reads the
 * stored stamp into m_since, walks the definitions of the asked kind and hands each with its field
 * list to runKind0 or runKind1. Both send the statement built by remoteStatement, find the local
 * table through tableOf, pair rows by a lowercased key and write inside a local transaction.
 * m_since must be set before the first definition, as both build their remote statement from it.
 * The new stamp is stored after the loop, so a run that breaks off starts again from the old
 * bound.
 */
#include "TransferEngine.h"

#include "HeadquartersLink.h"
#include "LinkStep.h"

#include "common/Currency.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

using namespace hqlink;

namespace {

constexpr char CombineKey[] = "B_GoodsCombine";
constexpr char CodeBarTable[] = "B_GoodsCodeBar";

// The table a local statement reads (the first after FROM).
QString tableOf(const QString &sql)
{
    // Static, so the pattern is compiled once. "select G_ID from B_Goods order by G_ID" gives
    // B_Goods; with a subquery after the first FROM the bracket does not match, and the inner FROM
    // supplies the name.
    static const QRegularExpression from(QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = from.match(sql);
    if (!match.hasMatch())
        fail(QStringLiteral("本地语句没有表：%1").arg(sql.left(80)));
    return match.captured(1);
}

// A field's value as its definition copies it; false when the type copies nothing.
bool copied(const QVariant &remote, int dataType, QVariant *value)
{
    // Type 1 is text and keeps a null as null, type 2 becomes 1 or 0, type 3 an amount.
    switch (dataType) {
    case 1:
        *value = remote.isNull() || !remote.isValid() ? QVariant() : QVariant(textOf(remote));
        return true;
    case 2:
        *value = truthOf(remote) ? 1 : 0;
        return true;
    case 3: {
        // A value that cannot be read as an amount is stored as a default Currency, not as null.
        const QVariant amount = coerceValue(remote, FieldType::Currency);
        *value = amount.isValid() ? amount : QVariant::fromValue(Currency());
        return true;
    }
    // The caller leaves such a field out of its statement and still writes the others of the row.
    default:
        return false;
    }
}

// The combine key is a marker and not a column: it stands for the pair G_ID and C_G_ID. The
// separator 0x1f keeps pairs apart that would join to the same text, such as "a" with "bc" and
// "ab" with "c".
QString keyText(const RowRef &row, const QString &keyField)
{
    if (keyField == QLatin1String(CombineKey))
        return row.text(QStringLiteral("G_ID")).toLower() + QChar(0x1f) + row.text(QStringLiteral("C_G_ID")).toLower();
    return row.text(keyField).toLower();
}

// For log lines only; a combined row is shown by its G_ID alone.
QString keyShown(const RowRef &row, const QString &keyField)
{
    return row.text(keyField == QLatin1String(CombineKey) ? QStringLiteral("G_ID") : keyField);
}

// Moves the identity past the numbers written into it, so that the shop's own next row does not collide.
void moveIdentity(LocalDb &db, const QString &table)
{
    // A table without an identity column gives no rows here, and nothing is moved.
    const DataPacket columns = db.rows(QStringLiteral("select attname from pg_attribute where attrelid = lower(?)::regclass "
                                                      "and attidentity <> '' and not attisdropped"),
                                       {table});
    for (const Row &column : columns.rows) {
        // The column name is put into max() as text, where no value can be bound, so it is checked
        // first.
        const QString name = checkedName(column.value(0).toString());
        // The third argument of setval says whether the number is already used. With a highest
        // value of 41 the next row gets 42; an empty table sets 1 as unused, so its first row gets
        // 1. greatest keeps the number from falling below 1.
        db.exec(QStringLiteral("select setval(pg_get_serial_sequence(lower(?), ?), greatest(coalesce(max(%1), 0), 1), max(%1) is not null) from %2")
                    .arg(name, checkedName(table)),
                {table, name});
    }
}

} // namespace

QString TransferEngine::sinceStamp(const QDateTime &stored)
{
    if (!stored.isValid())
        return QStringLiteral("2000-01-01 00:00:00");
    // Fractions of a second are cut off, so 10:15:30.900 becomes 10:15:30. The bound can only move
    // back: rows of that second are fetched again instead of missed.
    return stored.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString TransferEngine::remoteStatement(const SysInit::Definition &definition, const QString &since)
{
    // Without the time condition the whole statement runs at headquarters on every run.
    if (definition.isTime != 1)
        return definition.serverSQL;
    const QString field = checkedName(definition.timeField);
    // Rows without a time cannot be compared with the stamp, so they come with every run.
    const QString condition = field + QStringLiteral(">='") + since + QStringLiteral("' or ") + field + QStringLiteral(" is null");
    if (!definition.serverSQL.contains(QLatin1String("where")))
        return definition.serverSQL + QStringLiteral(" where ") + condition;
    // The brackets are needed because "and" binds tighter than "or": without them a row with a
    // null time would pass whatever the first condition says.
    return definition.serverSQL + QStringLiteral(" and (") + condition + u')';
}

bool TransferEngine::run(int kind)
{
    // Returns false without touching anything while the settings are open; otherwise the result is
    // that of runTransfer.
    LinkHost &host = m_link.host();
    // The settings and picture windows and a run never overlap: neither starts while the other is on.
    if (host.settingsOpen())
        return false;
    // Each kind has its own stamp, so a run of one does not move the lower bound of the other.
    const QString stampColumn = kind == 0 ? QStringLiteral("downDataDate") : QStringLiteral("onedownDataDate");
    return m_link.runTransfer(kind == 0 ? QStringLiteral("DownloadBaseData") : QStringLiteral("DownloadSecondKind"), [&] {
        host.setBusy(true);
        SysInit &settings = m_link.sysinit();
        m_since = sinceStamp(settings.stamp(stampColumn));
        // Taken before the first remote read. If a run lasts from 10:00 to 10:05 and a row changes
        // at 10:03, after its table was read, a stamp taken at the end would skip it.
        const QDateTime runStart = m_link.settledTime();
        QString why;
        // An empty list alone is no failure, only a text in why is; with no definitions the run
        // goes straight on to the stamp.
        const QList<SysInit::Definition> definitions = settings.definitions(kind, &why);
        if (!why.isEmpty())
            fail(why);
        for (const SysInit::Definition &definition : definitions) {
            // Set before any row is fetched, so after a failure it names the definition that
            // failed.
            m_lastTitle = definition.showTitle;
            const QList<SysInit::Field> fields = settings.fields(definition.autId, &why);
            if (!why.isEmpty())
                fail(why);
            if (kind == 0)
                runKind0(definition, fields);
            else
                runKind1(definition, fields);
            step("engine.definition");
            m_link.view().processEvents();
        }
        m_link.log(kind == 0 ? QStringLiteral("下载....基础数据数据.完成！") : QStringLiteral("下载....数据.第二类.完成！"));
        m_link.view().setGauge(0, 100);
        host.setBusy(false);
        if (!settings.setStamp(stampColumn, runStart, &why))
            fail(why);
        step("engine.stamp");
    });
}

void TransferEngine::runKind0(const SysInit::Definition &definition, const QList<SysInit::Field> &fields)
{
    LinkView &view = m_link.view();
    view.showWait(true);
    // Fetched before the local transaction opens, so a slow answer from headquarters holds no
    // local locks.
    DataPacket remote;
    try {
        remote = m_link.hq().open(QStringLiteral("DSPQuery"),
                                  remoteStatement(definition, m_since));
    } catch (...) {
        // The wait display has to go on failure too; the exception then travels on unchanged.
        view.showWait(false);
        throw;
    }
    view.showWait(false);
    // The two extra steps are the two stepGauge calls before the row loop: 50 rows make 52 steps.
    view.setGauge(0, int(remote.rows.size()) + 2);
    step("engine.fetched");

    LocalDb &db = m_link.local();
    LocalDb::Transaction transaction(db);
    // Switched inside the transaction: a failure or a kill rolls the switch back with the rows.
    const QString triggers = definition.triggerTable;
    // "trigger user" leaves PostgreSQL's internal constraint triggers on, so foreign keys are
    // still checked.
    if (!triggers.isEmpty())
        db.exec(QStringLiteral("alter table %1 disable trigger user").arg(checkedName(triggers)));
    step("engine.switched");
    const QString table = tableOf(definition.clientSQL);
    const bool codeBars = definition.identityInsert == QLatin1String(CodeBarTable);
    // Any key but the combine marker is written into the where clause as a column name.
    if (definition.keyField != QLatin1String(CombineKey))
        checkedName(definition.keyField);
    const DataPacket target = db.rows(definition.clientSQL);
    view.stepGauge();
    view.stepGauge();
    m_link.log(QStringLiteral("正在下载....") + definition.showTitle + QStringLiteral(" 资料"));

    // The local rows by key, in any case, the first of each.
    QHash<QString, int> byKey;
    // Runs backwards so that the first row overwrites later ones: with A1 in row 0 and a1 in row
    // 4, row 0 stays.
    for (int r = int(target.rows.size()) - 1; r >= 0; --r)
        byKey.insert(keyText(RowRef(target, r), definition.keyField), r);
    QHash<QString, QVariantList> added;   // rows this run inserted: their key values, for a second remote row of one key

    for (int r = 0; r < remote.rows.size(); ++r) {
        const RowRef row(remote, r);
        view.stepGauge();
        m_link.log(QStringLiteral("在下载....") + definition.showTitle + keyShown(row, definition.keyField) + QStringLiteral(" 数据"));
        const QString key = keyText(row, definition.keyField);
        QVariantList where;
        QString whereSql;
        // The where values are the key as the local row spells it: a remote AB1 that pairs with a
        // local ab1 must update ab1, since the comparison in the statement is exact. An empty list
        // means the row is new.
        if (byKey.contains(key) || added.contains(key)) {
            if (definition.keyField == QLatin1String(CombineKey)) {
                const RowRef local(target, byKey.value(key, -1));
                where = byKey.contains(key) ? QVariantList{local[QStringLiteral("G_ID")], local[QStringLiteral("C_G_ID")]} : added.value(key);
                whereSql = QStringLiteral("G_ID = ? and C_G_ID = ?");
            } else {
                where = byKey.contains(key) ? QVariantList{RowRef(target, byKey.value(key))[definition.keyField]} : added.value(key);
                whereSql = definition.keyField + QStringLiteral(" = ?");
            }
        }
        QStringList names;
        QVariantList values;
        for (const SysInit::Field &field : fields) {
            QVariant value;
            if (!copied(row[field.field], field.dataType, &value))
                continue;
            // An update of a bar code row leaves its key column as it is; an insert still carries
            // it.
            if (codeBars && !where.isEmpty() && field.field == definition.keyField)
                continue;
            names << checkedName(field.field);
            values << value;
        }
        if (names.isEmpty())
            continue;
        if (!where.isEmpty()) {
            QStringList sets;
            for (const QString &name : std::as_const(names))
                sets << name + QStringLiteral(" = ?");
            // The values are bound in the order of the question marks: first those of the set
            // list, then the key.
            db.exec(QStringLiteral("update %1 set %2 where %3").arg(checkedName(table), sets.join(u','), whereSql), values + where);
        } else {
            db.exec(QStringLiteral("insert into %1 (%2) values (%3)")
                        .arg(codeBars ? QString::fromLatin1(CodeBarTable) : checkedName(table), names.join(u','),
                             QStringList(names.size(), QStringLiteral("?")).join(u',')),
                    values);
            // byKey is not refreshed during the loop, so this entry turns a later remote row with
            // the same key into an update.
            added.insert(key, definition.keyField == QLatin1String(CombineKey)
                                  ? QVariantList{row[QStringLiteral("G_ID")], row[QStringLiteral("C_G_ID")]}
                                  : QVariantList{row[definition.keyField]});
        }
        view.processEvents();
    }

    // Has to follow the last insert, because it works from the highest number in the table.
    if (!definition.identityInsert.isEmpty())
        moveIdentity(db, checkedName(codeBars ? QString::fromLatin1(CodeBarTable) : definition.identityInsert));
    step("engine.written");
    // Before the commit, so other sessions see the new rows and the triggers switched on again at
    // the same moment.
    if (!triggers.isEmpty())
        db.exec(QStringLiteral("alter table %1 enable trigger user").arg(checkedName(triggers)));
    transaction.commit();
}

void TransferEngine::runKind1(const SysInit::Definition &definition, const QList<SysInit::Field> &fields)
{
    LinkView &view = m_link.view();
    const DataPacket remote = m_link.hq().open(QStringLiteral("DSPQuery"),
                                               remoteStatement(definition, m_since));
    view.setGauge(0, int(remote.rows.size()) + 2);
    LocalDb &db = m_link.local();
    const QString key = checkedName(definition.keyField);
    const QString table = tableOf(definition.clientSQL);
    // Returns no rows; it has the server check the local statement before the loop builds on it.
    db.rows(definition.clientSQL + QStringLiteral("  where 1<>1"));
    view.stepGauge();
    view.stepGauge();
    m_link.log(QStringLiteral("正在下载....") + definition.showTitle + QStringLiteral(" 资料"));

    // Rows are collected first and written after the loop, so the lookups and the event handling
    // run with no transaction open.
    QList<QVariantMap> batch;
    QSet<QString> taken;
    for (int r = 0; r < remote.rows.size(); ++r) {
        const RowRef row(remote, r);
        // A row is skipped when its key came earlier in this download or is already stored: after
        // A7, a second a7 is dropped. Existing rows are not updated.
        const QString value = row.text(key);
        // Keys match in any case, as they do at headquarters.
        if (taken.contains(value.toLower())
            || !db.rows(definition.clientSQL + QStringLiteral(" where lower(") + key + QStringLiteral("::text) = lower(?)"), {value}).rows.isEmpty())
            continue;
        view.stepGauge();
        m_link.log(QStringLiteral("在下载....") + definition.showTitle + value + QStringLiteral(" 数据"));
        QVariantMap values;
        for (const SysInit::Field &field : fields) {
            QVariant copy;
            // Only text and truth fields are copied here; an amount is left out of the insert.
            if ((field.dataType == 1 || field.dataType == 2) && copied(row[field.field], field.dataType, &copy))
                values.insert(checkedName(field.field), copy);
        }
        if (!values.isEmpty())
            batch << values;
        taken.insert(value.toLower());
        view.processEvents();
    }
    // The new rows in one go: all of them or none.
    LocalDb::Transaction transaction(db);
    for (const QVariantMap &values : std::as_const(batch))
        db.insert(table, values);
    step("engine.written");
    transaction.commit();
}
