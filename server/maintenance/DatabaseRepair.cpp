/*
 * Rebuilds the shop database by carrying its rows into a fresh copy of the shipped template. run
 * guards against re-entry and holds the connections released while repair works. repair snapshots
 * the live file and the template into two work files, lets carryTable move each table the template
 * lists, fills the tables the old database did not have, and overwrites the live file last. A
 * table that fails does not stop the others, but it does prevent the overwrite. Progress and
 * errors go out through signals and the log.
 */
#include "DatabaseRepair.h"

#include "DatabaseCheck.h"
#include "MaintenanceHost.h"
#include "OnlineCopy.h"
#include "SchemaUpgrade.h"

#include "common/JetSql.h"
#include "common/ShippedFiles.h"
#include "common/SqliteDb.h"
#include "server/datamodule/ServerLogin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>

namespace {

void removeDatabaseFile(const QString &path)
{
    // SQLite's side files belong to the database by name: a journal or WAL left from an earlier
    // work file could be applied to the new file put at the same path. Files that do not exist are
    // passed over.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        // The result is not kept: SQLite leaves the statement null when preparing fails, so
        // callers test get() and then ask error(). That text is the connection's latest one and
        // must be read before another call on the connection replaces it.
        sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    // Two copies would finalize the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

// Rows a repair names that it could not carry, per table; the rest are counted.
constexpr int MaxNamedRows = 20;

bool isTextual(FieldType type)
{
    return type == FieldType::String || type == FieldType::Memo || type == FieldType::DateTime
        || type == FieldType::Blob;
}

} // namespace

bool DatabaseRepair::keepHighWaterMark(SqliteDb &oldDb, SqliteDb &newDb, const QString &table,
                                      const QList<FieldDef> &oldFields, QString *error)
{
    const bool counts = std::any_of(oldFields.begin(), oldFields.end(),
                                    [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
    DataPacket sequences;
    // SQLite has the sqlite_sequence table only once an AUTOINCREMENT table has been created;
    // without it, or without an auto number in this table, there is no mark to carry.
    if (!counts || !oldDb.query(QStringLiteral("select name from sqlite_master where name = 'sqlite_sequence'"), {}, &sequences)
        || sequences.rows.isEmpty())
        return true;
    DataPacket old;
    if (!oldDb.query(QStringLiteral("select seq from sqlite_sequence where name = ?"), {table}, &old, error))
        return false;
    if (old.rows.isEmpty())
        return true;
    const qint64 mark = old.rows.first().first().toLongLong();
    qint64 changed = 0;
    // The larger mark wins. If the old file had counted to 120 but its highest remaining row is
    // 95, the carried rows leave the new mark at 95; max(95, 120) makes the next number 121.
    if (!newDb.exec(QStringLiteral("update sqlite_sequence set seq = max(seq, ?) where name = ?"), {mark, table}, &changed, error))
        return false;
    QList<FieldDef> newFields;
    const bool newCounts = newDb.tableFields(table, &newFields)
        && std::any_of(newFields.begin(), newFields.end(), [](const FieldDef &f) { return f.type == FieldType::AutoInc; });
    // No row was updated, as happens when the new table has never taken a row. The mark is then
    // inserted, provided the template's table still has an auto number.
    if (changed == 0 && newCounts)
        return newDb.exec(QStringLiteral("insert into sqlite_sequence (name, seq) values (?, ?)"), {table, mark}, nullptr, error);
    return true;
}

DatabaseRepair::DatabaseRepair(MaintenanceHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

QString DatabaseRepair::templatePath() const
{
    return shipped::readPath(m_host.programFolder(), QStringLiteral("template/QMTemplate"));
}

QString DatabaseRepair::oldWorkPath() const
{
    return QDir(m_host.programFolder()).filePath(QStringLiteral("DataBackup/FixAccount.db"));
}

QString DatabaseRepair::newWorkPath() const
{
    return QDir(m_host.programFolder()).filePath(QStringLiteral("DataBackup/updateAccount.db"));
}

// Empty for TablesFailed, whose reasons are in the log, and for AlreadyRunning.
QString DatabaseRepair::message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Repaired:
        return QStringLiteral("修复完成，请重新启动软件！");
    case Outcome::TemplateMissing:
        return QStringLiteral("帐套模版不存在，请检查！");
    case Outcome::OldUnreadable:
        return QStringLiteral("无法连接旧帐套");
    case Outcome::NewUnreadable:
        return QStringLiteral("无法连接新帐套");
    case Outcome::TablesFailed:
    case Outcome::AlreadyRunning:
        return {};
    case Outcome::SwapFailed:
        return QStringLiteral("修复后的帐套无法替换当前数据库，数据库保持原样！");
    }
    return {};
}

void DatabaseRepair::addLog(const QString &line)
{
    m_log << line;
    emit logged(line);
}

DatabaseRepair::Outcome DatabaseRepair::run()
{
    // Progress slots may let events through; whatever they deliver must not start a second run.
    if (m_running)
        return Outcome::AlreadyRunning;
    m_running = true;
    m_log.clear();
    Outcome outcome;
    {
        // The block ends the release before m_running is cleared, so a second run cannot begin
        // while this one still holds the connections.
        DatabaseRelease release(m_host);
        outcome = repair();
    }
    m_running = false;
    return outcome;
}

DatabaseRepair::Outcome DatabaseRepair::repair()
{
    const QString live = dbcheck::databasePath(m_host.programFolder());
    QDir().mkpath(QFileInfo(oldWorkPath()).absolutePath());

    QString error;
    // Removed first, so that a failed snapshot leaves nothing to open; a work file from an earlier
    // repair would otherwise pass for the present data.
    removeDatabaseFile(oldWorkPath());
    if (!onlinecopy::snapshot(live, oldWorkPath(), &error))
        addLog(error);   // opening the work copy fails below and says so
    if (!QFileInfo::exists(templatePath()))
        return Outcome::TemplateMissing;
    removeDatabaseFile(newWorkPath());
    if (!onlinecopy::snapshot(templatePath(), newWorkPath(), &error))
        addLog(error);

    SqliteDb oldDb;
    if (!oldDb.open(oldWorkPath(), SqliteDb::OpenMode::ReadWrite, &error)) {
        addLog(error);
        return Outcome::OldUnreadable;
    }
    SqliteDb newDb;
    if (!newDb.open(newWorkPath(), SqliteDb::OpenMode::ReadWrite, &error)) {
        addLog(error);
        return Outcome::NewUnreadable;
    }

    DataPacket tables;
    // The list comes from the template, which thus decides which tables are carried and in what
    // order. A table it does not name keeps the template's rows.
    if (!newDb.query(QStringLiteral("Select TableName from S_UpgradeTable order by Aut_ID"), {}, &tables, &error)) {
        addLog(error);
        return Outcome::TablesFailed;
    }
    emit tablesStarted(int(tables.rows.size()));
    bool allWell = true;
    for (int i = 0; i < tables.rows.size(); ++i) {
        const QString table = tables.rows[i].value(0).toString();
        const QString text = QStringLiteral("正在 修复表 ") + table;
        emit tableStarted(i, text);
        addLog(text);
        // The loop goes on after a failure, so one run logs the problems of all the tables.
        if (!carryTable(oldDb, newDb, table))
            allWell = false;
        emit tableFinished(i);
    }
    if (!allWell)
        return Outcome::TablesFailed;
    // A table newer than the old database is filled from the rows carried, as the start-up upgrade
    // fills it: the numbers of the bills carried stay used.
    for (const schemaupgrade::Table &added : schemaupgrade::tables()) {
        // Only tables the old database lacks and the new one has are filled, and only when their
        // source table is there too. This must follow the loop, since the fill reads rows carried
        // by it.
        if (oldDb.tableExists(QLatin1String(added.name)) || !newDb.tableExists(QLatin1String(added.name))
            || !newDb.tableExists(QLatin1String(added.source)))
            continue;
        if (!newDb.execNative(QString::fromUtf8(added.fill), &error)) {
            addLog(error);
            return Outcome::TablesFailed;
        }
    }

    // Both work files are closed before the new one becomes the source of the overwrite. Up to
    // here the live database has only been read, so every earlier return leaves it unchanged.
    oldDb.close();
    newDb.close();
    if (!onlinecopy::overwrite(newWorkPath(), live, &error)) {
        addLog(error);
        return Outcome::SwapFailed;
    }
    serverlogin::forgetTokens();
    return Outcome::Repaired;
}

bool DatabaseRepair::carryTable(SqliteDb &oldDb, SqliteDb &newDb, const QString &table)
{
    // The name goes into the SQL text, where it cannot be bound as a parameter, so anything but an
    // identifier is turned away.
    if (!jet::isIdentifier(table)) {
        addLog(QStringLiteral("Not a table name: \"%1\"").arg(table));
        return false;
    }
    QString error;
    DataPacket found;
    if (!oldDb.query(QStringLiteral("Select Name from MSysObjects where Type=1 and Flags=0 and Name=?"), {table}, &found,
                     &error)) {
        addLog(error);
        return false;
    }
    if (found.rows.isEmpty())
        return true;   // nothing to carry: the template's rows stay

    const QString quoted = jet::quoteIdentifier(table);
    const QString deletion = QStringLiteral("Delete From ") + quoted;
    // The template's own rows go first, or they would stand beside the carried ones. This touches
    // the work copy only.
    if (!newDb.exec(deletion, {}, nullptr, &error)) {
        addLog(deletion);
        addLog(error);
        return false;
    }

    QList<FieldDef> fields;
    if (!oldDb.tableFields(table, &fields, &error)) {
        addLog(error);
        return false;
    }
    QStringList columns;
    QStringList marks;
    // The columns are those of the old table, so a column new in the template is left to its
    // default. A column the template no longer has makes the insertion fail to prepare, and with
    // it the table.
    for (const FieldDef &field : std::as_const(fields)) {
        columns << jet::quoteIdentifier(field.name);
        marks << QStringLiteral("?");
    }
    const QString selection = QStringLiteral("Select %1 From %2").arg(columns.join(QLatin1Char(',')), quoted);
    const QString insertion = QStringLiteral("Insert Into %1 (%2) Values (%3)")
                                  .arg(quoted, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));

    DataPacket count;
    if (!oldDb.query(QStringLiteral("Select count(*) From ") + quoted, {}, &count, &error)) {
        addLog(error);
        return false;
    }
    emit rowsStarted(count.rows.value(0).value(0).toInt());

    Statement reader(oldDb.handle(), selection);
    if (!reader.get()) {
        addLog(selection);
        addLog(reader.error());
        return false;
    }
    Statement writer(newDb.handle(), insertion);
    if (!writer.get()) {
        addLog(insertion);
        addLog(writer.error());
        return false;
    }

    // One transaction per table: row by row in autocommit would take minutes for big tables.
    if (!newDb.begin(&error)) {
        addLog(error);
        return false;
    }
    bool well = true;
    int row = 0;
    int failedRows = 0;
    int rc;
    while ((rc = sqlite3_step(reader.get())) == SQLITE_ROW) {
        // SQLite refuses to bind to a statement that has been stepped and not reset. Every
        // parameter is bound again below, so nothing of the previous row remains.
        sqlite3_reset(writer.get());
        for (int c = 0; c < fields.size(); ++c) {
            sqlite3_value *value = sqlite3_column_value(reader.get(), c);
            const int type = sqlite3_value_type(value);
            // Null, empty text and an empty blob are treated alike: they become 0 in a Boolean
            // column and null elsewhere. The type is read before sqlite3_value_text, which may
            // convert the value.
            const bool empty = type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(value) == 0)
                || (type == SQLITE_BLOB && sqlite3_value_bytes(value) == 0);
            if (fields[c].type == FieldType::Boolean && empty)
                sqlite3_bind_int(writer.get(), c + 1, 0);
            else if (empty)
                sqlite3_bind_null(writer.get(), c + 1);
            else if (isTextual(fields[c].type) && type != SQLITE_BLOB)
                sqlite3_bind_text(writer.get(), c + 1, reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                  sqlite3_value_bytes(value), SQLITE_TRANSIENT);
            else
                sqlite3_bind_value(writer.get(), c + 1, value);
        }
        if (sqlite3_step(writer.get()) != SQLITE_DONE) {
            // Every row that cannot come over (a code held twice where the template wants it
            // unique) is named, so that it can be mended before the next try.
            const QString key = fields.isEmpty() ? QString()
                : QStringLiteral("%1=%2").arg(fields.first().name,
                                              QString::fromUtf8(reinterpret_cast<const char *>(
                                                  sqlite3_column_text(reader.get(), 0))));
            if (failedRows == 0)
                addLog(insertion);
            // With 25 failed rows, 20 are named here and the line after the loop counts the other
            // 5.
            if (failedRows < MaxNamedRows)
                addLog(QStringLiteral("无法转入 %1 的记录 %2：%3").arg(table, key, writer.error()));
            ++failedRows;
            well = false;
        }
        emit rowFinished(++row);
    }
    if (failedRows > MaxNamedRows)
        addLog(QStringLiteral("%1 另有 %2 条记录无法转入").arg(table).arg(failedRows - MaxNamedRows));
    // Reading broke off before the last row. The rows carried so far are still committed to the
    // work copy, but the false result keeps it from replacing the live database.
    if (rc != SQLITE_DONE) {
        addLog(selection);
        addLog(reader.error());
        well = false;
    }
    // Leaves no insertion in progress when the transaction ends. The high-water mark is set before
    // the commit, so it is stored together with the rows.
    sqlite3_reset(writer.get());
    // Auto numbers are never handed out twice: the new file counts on from where the old one had
    // got, even when its last rows were deleted.
    if (!keepHighWaterMark(oldDb, newDb, table, fields, &error)) {
        addLog(error);
        well = false;
    }
    if (!newDb.commit(&error)) {
        addLog(error);
        newDb.rollback();
        well = false;
    }
    return well;
}
