#include "OnlineCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace onlinecopy {

namespace {

// How long a copy waits for a writer of the source (rollback journal) before giving up.
constexpr int BusyTimeoutMs = 10000;

class Handle
{
public:
    ~Handle() { sqlite3_close_v2(m_db); }
    bool open(const QString &path, int flags, QString *error)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, BusyTimeoutMs);
            // Reading the schema refuses a file that is not a database at once.
            if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
                return true;
        }
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), message(rc));
        return false;
    }
    QString message(int rc = SQLITE_OK) const
    {
        return QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
    }
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3 *db() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

// Copies every page of `from` into `to` in one step; the destination changes all or nothing.
bool copyPages(Handle &from, Handle &to, QString *error)
{
    sqlite3_backup *backup = sqlite3_backup_init(to.db(), "main", from.db(), "main");
    if (!backup) {
        if (error)
            *error = to.message();
        return false;
    }
    int rc;
    int waited = 0;
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            sqlite3_sleep(20);
            waited += 20;
        }
    } while ((rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && waited < BusyTimeoutMs);
    const int finished = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finished == SQLITE_OK)
        return true;
    if (error)
        *error = rc == SQLITE_DONE || rc == SQLITE_OK ? to.message(finished)
                                                      : QString::fromUtf8(sqlite3_errstr(rc));
    return false;
}

} // namespace

bool snapshot(const QString &source, const QString &target, QString *error)
{
    Handle from;
    if (!from.open(source, SQLITE_OPEN_READWRITE, error))
        return false;

    const QString part = target + QStringLiteral(".part");
    const auto removePart = [&part] {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
        QFile::remove(part + QStringLiteral("-wal"));
        QFile::remove(part + QStringLiteral("-shm"));
    };
    removePart();
    bool copied = false;
    {
        Handle to;
        if (to.open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error) && copyPages(from, to, error)) {
            // The source's WAL mark came along with its header; a copy is one file on its own.
            copied = to.exec("PRAGMA journal_mode = DELETE");
            if (!copied && error)
                *error = to.message();
        }
    }
    if (copied) {
        // A journal left beside an earlier copy would be replayed into the new one.
        for (const char *suffix : {"-wal", "-shm", "-journal"})
            QFile::remove(target + QLatin1String(suffix));
    }
    if (copied && std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        copied = false;
    }
    if (!copied)
        removePart();
    return copied;
}

bool overwrite(const QString &source, const QString &live, QString *error)
{
    Handle from;
    if (!from.open(source, SQLITE_OPEN_READONLY, error))
        return false;
    QDir().mkpath(QFileInfo(live).absolutePath());
    Handle to;
    if (!to.open(live, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return false;
    // In WAL mode a copy cannot change the page size; with every other connection gone the live
    // file can leave WAL for the copy. When someone still holds it, the copy is tried in WAL.
    to.exec("PRAGMA journal_mode = DELETE");
    if (!copyPages(from, to, error))
        return false;
    // The content is in; should this fail, the next connection's open sets WAL again.
    to.exec("PRAGMA journal_mode = WAL");
    return true;
}

namespace {

bool renameFile(const QString &from, const QString &to, int *err)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *err = errno;
    return false;
}

QString renameError(const QString &from, const QString &to, int err)
{
    return QStringLiteral("%1 -> %2: %3")
        .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

void removeCopy(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

bool swapIn(const QString &staged, const QString &live, const QString &kept, QString *error)
{
    int err = 0;
    if (!kept.isEmpty()) {
        {
            Handle db;
            if (!db.open(live, SQLITE_OPEN_READWRITE, error))
                return false;
            sqlite3_busy_timeout(db.db(), 0);
            // Whatever is left in the WAL goes into the file: the kept copy is one file on its own.
            if (!db.exec("PRAGMA wal_checkpoint(TRUNCATE)") || !db.exec("PRAGMA journal_mode = DELETE")) {
                if (error)
                    *error = QStringLiteral("%1 is still in use: %2").arg(QDir::toNativeSeparators(live), db.message());
                return false;
            }
            sqlite3_stmt *st = nullptr;
            QByteArray mode;
            if (sqlite3_prepare_v2(db.db(), "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                mode = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
            if (mode != "delete") {
                if (error)
                    *error = QStringLiteral("%1 is still in use by another program").arg(QDir::toNativeSeparators(live));
                db.exec("PRAGMA journal_mode = WAL");
                return false;
            }
        }
        if (!renameFile(live, kept, &err)) {
            // Another file system: the slow way, and the live file is then replaced in place.
            if (err != EXDEV || !snapshot(live, kept, error)) {
                if (error && err != EXDEV)
                    *error = renameError(live, kept, err);
                return false;
            }
        }
    }
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(live + QLatin1String(suffix));
    if (!renameFile(staged, live, &err)) {
        if (error)
            *error = renameError(staged, live, err);
        if (!kept.isEmpty() && !QFileInfo::exists(live))
            renameFile(kept, live, &err);
        return false;
    }
    return true;
}

} // namespace onlinecopy
