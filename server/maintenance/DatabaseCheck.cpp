/*
 * Decides whether a database file can be used, by opening it and comparing its version mark with
 * ExpectedVersion. CheckDatabaseVersion does this for the live database at start-up, and its
 * Result turns the status into an operator text and an exit code. checkBackupFile does it for a
 * restore, with SQLite's structure check in between. Both read the mark through readVersion but
 * judge a missing one differently.
 */
#include "DatabaseCheck.h"

#include "common/SqliteDb.h"

#include <QDir>

#include <sqlite3.h>

#include <climits>

namespace dbcheck {

QString databasePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Data/DEZire.db"));
}

bool readVersion(SqliteDb &db, int *version, QString *error)
{
    DataPacket packet;
    if (!db.query(QStringLiteral("select top 1 * from S_Sys order by Aut_ID"), {}, &packet, error))
        return false;
    const int column = packet.indexOf(QStringLiteral("IIT"));
    if (column < 0) {
        if (error)
            *error = QStringLiteral("S_Sys has no column IIT");
        return false;
    }
    if (packet.rows.isEmpty()) {
        if (error)
            *error = QStringLiteral("S_Sys has no row");
        return false;
    }
    const QVariant value = packet.rows.first().value(column);
    bool ok = false;
    // A null leaves `ok` false and so ends as an error, not as version 0. The number is read in 64
    // bits and its range checked before narrowing: 4294967301 would otherwise shrink to 5 and pass
    // for the expected version.
    const qint64 number = value.isNull() ? 0 : value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < INT_MIN || number > INT_MAX) {
        if (error)
            *error = QStringLiteral("S_Sys.IIT is not a whole number: \"%1\"").arg(value.toString());
        return false;
    }
    *version = int(number);
    return true;
}

QString Result::message() const
{
    switch (status) {
    case Status::Ok:
        return {};
    case Status::CannotOpen:
        return QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！");
    case Status::WrongVersion:
        return QStringLiteral("服务器与帐套版本不对应，不可以运行！");
    case Status::NeedsRepair:
        return QStringLiteral("需要修复帐套，才可以正常运行！");
    }
    return {};
}

int Result::exitCode() const
{
    switch (status) {
    case Status::CannotOpen:
        return ExitCannotOpen;
    case Status::WrongVersion:
        return ExitWrongVersion;
    default:
        return 0;
    }
}

Result CheckDatabaseVersion(const QString &programFolder, SqliteDb &con)
{
    Result result;
    con.close();
    if (!con.open(databasePath(programFolder), SqliteDb::OpenMode::ReadWrite, &result.detail)) {
        result.status = Status::CannotOpen;
        return result;
    }
    // An unreadable mark is a matter for repair and lets the server run on; a readable mark with
    // another number ends the start-up. In the first case result.version stays 0.
    if (!readVersion(con, &result.version, &result.detail))
        result.status = Status::NeedsRepair;
    else if (result.version != ExpectedVersion)
        result.status = Status::WrongVersion;
    return result;
}

FileStatus checkBackupFile(const QString &path, QString *detail)
{
    SqliteDb db;
    if (!db.open(path, SqliteDb::OpenMode::ReadOnly, detail))
        return FileStatus::Unreadable;
    QStringList problems;
    sqlite3_stmt *statement = nullptr;
    // Every page of every table and index read, its structure, records and constraints checked; not
    // each index compared with its table, which takes nine times as long on a big file and finds
    // nothing a page copy of a sound database could have (a backup is one).
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK) {
        if (detail)
            *detail = QString::fromUtf8(sqlite3_errmsg(db.handle()));
        return FileStatus::Damaged;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        problems << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    if (rc != SQLITE_DONE)
        problems << QString::fromUtf8(sqlite3_errmsg(db.handle()));
    sqlite3_finalize(statement);
    // A sound file gives exactly one row, "ok"; a damaged one gives its problems instead. A step
    // that ends in an error adds its message to the list, so even "ok" followed by a read error
    // counts as damaged.
    if (problems != QStringList{QStringLiteral("ok")}) {
        if (detail)
            *detail = problems.join(QLatin1Char('\n'));
        return FileStatus::Damaged;
    }
    int version = 0;
    // Here a missing mark rejects the file just as a wrong one does, whereas CheckDatabaseVersion
    // reports NeedsRepair for it.
    if (!readVersion(db, &version, detail))
        return FileStatus::WrongVersion;
    if (version != ExpectedVersion) {
        if (detail)
            *detail = QStringLiteral("version %1, expected %2").arg(version).arg(ExpectedVersion);
        return FileStatus::WrongVersion;
    }
    return FileStatus::Ok;
}

} // namespace dbcheck
