#pragma once

#include <QString>

class SqliteDb;

// The shop database's version mark: S_Sys.IIT of the first row by Aut_ID. Server and counters
// both require ExpectedVersion.
namespace dbcheck {

inline constexpr int ExpectedVersion = 5;

// <program folder>/Data/DEZire.db
QString databasePath(const QString &programFolder);

// Reads the mark. false, with the reason, when S_Sys, its first row or a whole-number IIT is missing.
bool readVersion(SqliteDb &db, int *version, QString *error = nullptr);

enum class Status {
    Ok,
    CannotOpen,     // missing, locked or not a database: start-up ends
    WrongVersion,   // start-up ends
    NeedsRepair,    // no usable mark: the server runs on and the operator repairs
};

struct Result
{
    Status status = Status::Ok;
    int version = 0;   // the mark read, when there was one
    QString detail;    // the underlying error, for the log

    bool endsStartup() const { return status == Status::CannotOpen || status == Status::WrongVersion; }
    // The text shown to the operator; empty for Ok.
    QString message() const;
    // The exit code of a service that ends here (0 when it runs on).
    int exitCode() const;
};

inline constexpr int ExitCannotOpen = 3;
inline constexpr int ExitWrongVersion = 4;

// Opens `con` on the program folder's database (a missing file is never created) and checks the
// mark. `con` stays open unless the result is CannotOpen.
Result CheckDatabaseVersion(const QString &programFolder, SqliteDb &con);

// A file offered as a backup to restore: opened read-only, SQLite's quick check passed (every page
// read and its structure checked) and the version mark equal to ExpectedVersion.
enum class FileStatus { Ok, Unreadable, Damaged, WrongVersion };
FileStatus checkBackupFile(const QString &path, QString *detail = nullptr);

} // namespace dbcheck
