#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

class MaintenanceHost;
class MaintenancePrompter;

// The daily copy, the backup to a file the operator names, and the restore from one.
namespace dbbackup {

// ".VKB" is added unless the name holds it already, in any case ("x.vkb", "x.VKB.old" stay).
QString withBackupExtension(const QString &name);

// <program folder>/DataBackup
QString backupFolder(const QString &programFolder);
// DataBackup/YYYYMMDD.VKB
QString dailyCopyPath(const QString &programFolder, const QDate &day);
// Where a restore keeps the database as it was: DataBackup/BeforeRestore-YYYYMMDD-HHMMSS.VKB,
// with "-2", "-3", ... before the extension when that file exists.
QString keptCopyPath(const QString &programFolder, const QDateTime &when);

// How many days of daily copies are kept: the registry value DailyCopyDays of DailyCopyKey, 90
// when it is missing or no whole number above -1; 0 keeps every copy.
inline const char DailyCopyKey[] = "SOFTWARE\\Ravel\\DataBackup";
inline constexpr int DefaultDailyCopyDays = 90;
int dailyCopyDays(const QString &registryPath);

// The copy of the day, replacing an earlier one of the same day: the last close of a day wins.
// The folder is made when missing. Once it is made, the daily copies older than `keepDays` days
// go (pruneDailyCopies).
bool makeDailyCopy(const QString &programFolder, const QDate &day = QDate::currentDate(), QString *error = nullptr,
                   int keepDays = DefaultDailyCopyDays);
// Removes the daily copies (DataBackup/YYYYMMDD.VKB) of days before the last `keepDays` days up to
// `today`; nothing else in the folder is touched, the copies kept before a restore least of all.
// keepDays 0 removes nothing. The names of the files removed; `error` names one that could not be.
QStringList pruneDailyCopies(const QString &programFolder, const QDate &today, int keepDays, QString *error = nullptr);

enum class Outcome {
    Done,
    Cancelled,   // no file chosen, or the operator said no
    Refused,     // the chosen file is not a usable backup; nothing changed
    Failed,      // the copy failed; the database is as it was
};

inline const char BackupFilter[] = "备份文件 (*.VKB *.vkb)";

// "数据备份": under the maintenance protocol, asks for a file name and writes the backup there.
Outcome backupDatabase(MaintenanceHost &host, MaintenancePrompter &prompter);

// "数据恢复": asks for a file, copies it beside the database and checks the copy (dbcheck's file
// check) while the counters work on; asks before replacing; then, with every connection closed
// for as short a time as two renames take, keeps the database as it was (keptCopyPath) and puts
// the checked copy in its place.
Outcome restoreDatabase(MaintenanceHost &host, MaintenancePrompter &prompter,
                        const QDateTime &now = QDateTime::currentDateTime());
// Where the chosen backup waits, checked, for its turn: beside the database, on its file system.
QString stagedRestorePath(const QString &programFolder);

} // namespace dbbackup
