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

// The copy of the day, replacing an earlier one of the same day: the last close of a day wins.
// The folder is made when missing.
bool makeDailyCopy(const QString &programFolder, const QDate &day = QDate::currentDate(), QString *error = nullptr);

enum class Outcome {
    Done,
    Cancelled,   // no file chosen, or the operator said no
    Refused,     // the chosen file is not a usable backup; nothing changed
    Failed,      // the copy failed; the database is as it was
};

inline const char BackupFilter[] = "备份文件 (*.VKB *.vkb)";

// "数据备份": under the maintenance protocol, asks for a file name and writes the backup there.
Outcome backupDatabase(MaintenanceHost &host, MaintenancePrompter &prompter);

// "数据恢复": under the maintenance protocol, asks for a file, checks it (integrity and version),
// asks before replacing, keeps the database as it was (keptCopyPath) and replaces it with every
// connection closed.
Outcome restoreDatabase(MaintenanceHost &host, MaintenancePrompter &prompter,
                        const QDateTime &now = QDateTime::currentDateTime());

} // namespace dbbackup
