/*
 * Gives maintenance tests a throwaway program folder with shop databases, and a host that records
 * the calls made to it. The fixture's SQL helpers open Data/DEZire.db afresh for each call, so
 * they share no connection with the host. The host keeps a main connection and a list of client
 * connections to that same file; releaseDatabase drops them all, and reacquireDatabase brings back
 * only the main one.
 */
#include "MaintenanceFixture.h"

#include "ShopTemplate.h"

#include "common/Password.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

ProgramFolderFixture::ProgramFolderFixture()
{
    if (!m_dir.isValid())
        return;
    for (const char *folder : {"Data", "template", "DataBackup"})
        if (!QDir().mkpath(file(QLatin1String(folder))))
            return;
    // The order matters: the update works on the database in Data, so it follows the copy made
    // there. The copy in template keeps the password it came with.
    m_valid = !copyShopTemplate(file(QStringLiteral("Data"))).isEmpty()
        && !copyShopTemplate(file(QStringLiteral("template")), QStringLiteral("QMTemplate")).isEmpty()
        && exec(QStringLiteral("Update B_User set U_PWD=? where U_ID='00'"), {adminPasswordHash()});
}

QString ProgramFolderFixture::adminPasswordHash()
{
    // One hash for every folder of a test run: making one takes a good part of a second.
    static const QString hash = password::make(adminPassword());
    return hash;
}

QString ProgramFolderFixture::databasePath() const
{
    return file(QStringLiteral("Data/DEZire.db"));
}

QString ProgramFolderFixture::file(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

bool ProgramFolderFixture::exec(const QString &sql, const QVariantList &params) const
{
    SqliteDb db;
    QString error;
    if (!db.open(databasePath(), SqliteDb::OpenMode::ReadWrite, &error) || !db.exec(sql, params, nullptr, &error)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(error));
        return false;
    }
    return true;
}

QVariant ProgramFolderFixture::scalar(const QString &sql, const QVariantList &params) const
{
    SqliteDb db;
    DataPacket packet;
    QString error;
    if (!db.open(databasePath(), SqliteDb::OpenMode::ReadWrite, &error) || !db.query(sql, params, &packet, &error)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(error));
        return {};
    }
    // A null result means no rows or a failed query; only the warning printed above tells them
    // apart.
    return packet.rows.isEmpty() ? QVariant() : packet.rows.first().value(0);
}

bool ProgramFolderFixture::integrityOk(const QString &path)
{
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // SQLite answers a sound database with the single row "ok" and a damaged one with rows
        // describing the problems, so the first row must be "ok" and the next step must find no
        // more.
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            ok = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "ok") == 0
                && sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    // Needed after a failed open too, since SQLite usually hands out a handle even then. The
    // statement is finalized earlier because an unfinished one would keep the connection from
    // closing.
    sqlite3_close(db);
    return ok;
}

FakeMaintenanceHost::FakeMaintenanceHost(const QString &programFolder)
    : m_folder(programFolder)
{
    m_con.open(QDir(programFolder).filePath(QStringLiteral("Data/DEZire.db")), SqliteDb::OpenMode::ReadWrite);
}

void FakeMaintenanceHost::setMaintenanceOpen(bool open)
{
    m_maintenanceOpen = open;
    events << (open ? QStringLiteral("maintenance on") : QStringLiteral("maintenance off"));
}

void FakeMaintenanceHost::closeSelectedPort()
{
    events << QStringLiteral("closePort");
    selectedPortOpen = false;
}

void FakeMaintenanceHost::openSelectedPort()
{
    events << QStringLiteral("openPort");
    selectedPortOpen = true;
}

void FakeMaintenanceHost::releaseDatabase()
{
    events << QStringLiteral("release");
    released = true;
    // Destroys the client connections, so pointers handed out by connectClient must not be used
    // after this.
    m_clients.clear();
    // Read before the close, which would make it always false; reacquireDatabase reopens the main
    // connection only if it was open here.
    m_conWasOpen = m_con.isOpen();
    m_con.close();
}

void FakeMaintenanceHost::reacquireDatabase()
{
    events << QStringLiteral("reacquire");
    released = false;
    if (m_conWasOpen)
        m_con.open(QDir(m_folder).filePath(QStringLiteral("Data/DEZire.db")), SqliteDb::OpenMode::ReadWrite);
}

SqliteDb *FakeMaintenanceHost::connectClient()
{
    auto db = std::make_unique<SqliteDb>();
    if (!db->open(QDir(m_folder).filePath(QStringLiteral("Data/DEZire.db")), SqliteDb::OpenMode::ReadWrite))
        return nullptr;
    m_clients.push_back(std::move(db));
    // The list keeps ownership; the caller gets a borrowed pointer that lasts until
    // releaseDatabase or the end of the host.
    return m_clients.back().get();
}

int FakeMaintenanceHost::connectedClients() const
{
    return int(m_clients.size());
}
