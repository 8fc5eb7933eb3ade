#include "BackupRestore.h"

#include "DatabaseCheck.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "OnlineCopy.h"

#include <QDir>
#include <QFileInfo>

namespace dbbackup {

namespace {

const QString Extension = QStringLiteral(".VKB");

QString failure(const QString &what, const QString &detail)
{
    return detail.isEmpty() ? what : what + QLatin1Char('\n') + detail;
}

} // namespace

QString withBackupExtension(const QString &name)
{
    return name.contains(Extension, Qt::CaseInsensitive) ? name : name + Extension;
}

QString backupFolder(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("DataBackup"));
}

QString dailyCopyPath(const QString &programFolder, const QDate &day)
{
    return QDir(backupFolder(programFolder)).filePath(day.toString(QStringLiteral("yyyyMMdd")) + Extension);
}

QString keptCopyPath(const QString &programFolder, const QDateTime &when)
{
    // Two restores within a second must not let the second keep overwrite the first.
    const QDir folder(backupFolder(programFolder));
    const QString stem = QStringLiteral("BeforeRestore-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = folder.filePath(stem + Extension);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1-%2").arg(stem).arg(n) + Extension);
    return path;
}

bool makeDailyCopy(const QString &programFolder, const QDate &day, QString *error)
{
    if (!QDir().mkpath(backupFolder(programFolder))) {
        if (error)
            *error = QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(backupFolder(programFolder)));
        return false;
    }
    return onlinecopy::snapshot(dbcheck::databasePath(programFolder), dailyCopyPath(programFolder, day), error);
}

Outcome backupDatabase(MaintenanceHost &host, MaintenancePrompter &prompter)
{
    // The copy is SQLite's online backup, consistent while the counters write: they stay connected.
    MaintenanceScope scope(host, MaintenanceScope::Port::KeepOpen);
    const QString chosen = prompter.saveFileName(QStringLiteral("数据备份"), QString::fromUtf8(BackupFilter));
    if (chosen.isEmpty())
        return Outcome::Cancelled;
    const QString target = withBackupExtension(chosen);
    QString error;
    if (!onlinecopy::snapshot(dbcheck::databasePath(host.programFolder()), target, &error)) {
        host.logError(QStringLiteral("Backup to %1 failed: %2").arg(QDir::toNativeSeparators(target), error));
        prompter.warn(failure(QStringLiteral("数据备份失败！"), error));
        return Outcome::Failed;
    }
    prompter.inform(QStringLiteral("数据备份成功！"));
    return Outcome::Done;
}

Outcome restoreDatabase(MaintenanceHost &host, MaintenancePrompter &prompter, const QDateTime &now)
{
    MaintenanceScope scope(host);
    const QString chosen = prompter.openFileName(QStringLiteral("数据恢复"), QString::fromUtf8(BackupFilter));
    if (chosen.isEmpty())
        return Outcome::Cancelled;
    const QString source = withBackupExtension(chosen);

    QString detail;
    switch (dbcheck::checkBackupFile(source, &detail)) {
    case dbcheck::FileStatus::Ok:
        break;
    case dbcheck::FileStatus::Unreadable:
    case dbcheck::FileStatus::Damaged:
        host.logError(QStringLiteral("Restore from %1 refused: %2").arg(QDir::toNativeSeparators(source), detail));
        prompter.warn(failure(QStringLiteral("所选文件不是完好的备份文件，不可以恢复！"), detail));
        return Outcome::Refused;
    case dbcheck::FileStatus::WrongVersion:
        host.logError(QStringLiteral("Restore from %1 refused: %2").arg(QDir::toNativeSeparators(source), detail));
        prompter.warn(QStringLiteral("备份文件与服务器版本不对应，不可以恢复！"));
        return Outcome::Refused;
    }

    const QString live = dbcheck::databasePath(host.programFolder());
    const bool hasLive = QFileInfo::exists(live);
    const QString kept = keptCopyPath(host.programFolder(), now);
    const QString question = hasLive
        ? QStringLiteral("恢复数据将替换当前数据库，当前数据库将另存为 %1。继续吗？").arg(QDir::toNativeSeparators(kept))
        : QStringLiteral("恢复数据将替换当前数据库。继续吗？");
    if (!prompter.confirm(question))
        return Outcome::Cancelled;

    QString error;
    bool restored = false;
    {
        DatabaseRelease release(host);
        if (hasLive && !(QDir().mkpath(backupFolder(host.programFolder())) && onlinecopy::snapshot(live, kept, &error)))
            error = QStringLiteral("Cannot keep the database as it was: %1").arg(error);
        else
            restored = onlinecopy::overwrite(source, live, &error);
    }
    if (!restored) {
        host.logError(QStringLiteral("Restore from %1 failed: %2").arg(QDir::toNativeSeparators(source), error));
        prompter.warn(failure(QStringLiteral("数据恢复失败！"), error));
        return Outcome::Failed;
    }
    prompter.inform(QStringLiteral("数据恢复成功！"));
    return Outcome::Done;
}

} // namespace dbbackup
