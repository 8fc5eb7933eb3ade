/*
 * Makes the shop database's daily copy, its backup to a chosen file and its restore from one. Both
 * kinds of backup are snapshots of the live database. A restore works on a staged copy beside the
 * live file: the copy is checked, upgraded and offered to the operator, and only then swapped in
 * while a DatabaseRelease is held. Nothing here writes the live file before that swap, so every
 * earlier return leaves it as it was. Daily copies and the databases kept before a restore share
 * one folder, and pruning tells them apart by file name alone.
 */
#include "BackupRestore.h"

#include "DatabaseCheck.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "OnlineCopy.h"
#include "SchemaUpgrade.h"
#include "server/datamodule/ServerLogin.h"

#include "common/Registry.h"
#include "common/SqliteDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    // The first free name wins: with the plain name and "-2" taken, n reaches 3 and the path ends
    // in "-3". No file is created here, so the name is free only as of this check.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1-%2").arg(stem).arg(n) + Extension);
    return path;
}

int dailyCopyDays(const QString &registryPath)
{
    const int days = Registry(registryPath).readInteger(QLatin1String(DailyCopyKey), QStringLiteral("DailyCopyDays"),
                                                        DefaultDailyCopyDays);
    // A negative number counts as a missing setting, so -5 gives 90, while 0 passes through and
    // turns pruning off.
    return days < 0 ? DefaultDailyCopyDays : days;
}

// A true result speaks for the copy alone: pruning runs afterwards and its list is dropped, so
// `error` can name an old file that stayed although the call returned true.
bool makeDailyCopy(const QString &programFolder, const QDate &day, QString *error, int keepDays)
{
    if (!QDir().mkpath(backupFolder(programFolder))) {
        if (error)
            *error = QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(backupFolder(programFolder)));
        return false;
    }
    if (!onlinecopy::snapshot(dbcheck::databasePath(programFolder), dailyCopyPath(programFolder, day), error))
        return false;
    // Only after a good copy: a failing one must not cost the older ones too.
    pruneDailyCopies(programFolder, day, keepDays, error);
    return true;
}

QStringList pruneDailyCopies(const QString &programFolder, const QDate &today, int keepDays, QString *error)
{
    QStringList removed;
    if (keepDays <= 0)
        return removed;
    static const QRegularExpression daily(QStringLiteral("^(\\d{8})\\.VKB$"), QRegularExpression::CaseInsensitiveOption);
    // Today counts as one of the days kept: with keepDays 3 the limit is today minus 2, so today
    // and the two days before it stay and the third day back goes.
    const QDate oldestKept = today.addDays(1 - keepDays);
    const QDir folder(backupFolder(programFolder));
    for (const QString &name : folder.entryList({QStringLiteral("*.VKB"), QStringLiteral("*.vkb")}, QDir::Files)) {
        const auto m = daily.match(name);
        // Eight digits are not enough: 99999999.VKB fits the pattern but gives no valid day, and
        // is passed over like a BeforeRestore file.
        const QDate day = m.hasMatch() ? QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")) : QDate();
        if (!day.isValid() || day >= oldestKept)
            continue;
        // A file that cannot be removed does not stop the loop; `error` ends up naming the last
        // such file.
        if (QFile::remove(folder.filePath(name)))
            removed << name;
        else if (error)
            *error = QStringLiteral("Cannot remove the old daily copy %1").arg(QDir::toNativeSeparators(folder.filePath(name)));
    }
    return removed;
}

QString stagedRestorePath(const QString &programFolder)
{
    return dbcheck::databasePath(programFolder) + QStringLiteral(".restore");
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
    // The counters work on while the file is chosen, copied and checked.
    MaintenanceScope scope(host, MaintenanceScope::Port::KeepOpen);
    const QString chosen = prompter.openFileName(QStringLiteral("数据恢复"), QString::fromUtf8(BackupFilter));
    if (chosen.isEmpty())
        return Outcome::Cancelled;
    const QString source = withBackupExtension(chosen);
    const QString live = dbcheck::databasePath(host.programFolder());
    const QString staged = stagedRestorePath(host.programFolder());
    // Declared before the copy is made, so that every return from here on calls removeCopy on the
    // staged path, whether the restore was refused, cancelled, failed or done.
    struct Staged {
        QString path;
        ~Staged() { onlinecopy::removeCopy(path); }
    } cleanup{staged};

    // What is checked is the very copy that goes in.
    QString detail;
    // Reads `detail` at the time of the call, so it must be filled before. The log gets it each
    // time; the operator sees it only when the text passed in carries it, as for a damaged file
    // but not for a wrong version.
    auto refuse = [&](const QString &text) {
        host.logError(QStringLiteral("Restore from %1 refused: %2").arg(QDir::toNativeSeparators(source), detail));
        prompter.warn(text);
        return Outcome::Refused;
    };
    // The conditions stop at the first that fails. The database's folder has to exist before a
    // copy can be staged in it, even when there is no live database yet.
    const bool copied = QFileInfo::exists(source) && QDir().mkpath(QFileInfo(live).absolutePath())
        && onlinecopy::snapshot(source, staged, &detail);
    if (!copied) {
        if (detail.isEmpty())
            detail = QStringLiteral("%1: no such file").arg(QDir::toNativeSeparators(source));
        return refuse(failure(QStringLiteral("所选文件不是完好的备份文件，不可以恢复！"), detail));
    }
    switch (dbcheck::checkBackupFile(staged, &detail)) {
    case dbcheck::FileStatus::Ok:
        break;
    case dbcheck::FileStatus::Unreadable:
    case dbcheck::FileStatus::Damaged:
        return refuse(failure(QStringLiteral("所选文件不是完好的备份文件，不可以恢复！"), detail));
    case dbcheck::FileStatus::WrongVersion:
        return refuse(QStringLiteral("备份文件与服务器版本不对应，不可以恢复！"));
    }

    // A backup made by an earlier version lacks what the start-up upgrade has since added (tables,
    // columns, indexes, checks): the copy takes them before it goes in, so the counters never meet
    // a database the running server does not expect.
    {
        // The inner block ends this connection's life before the swap renames the file it has
        // open. The upgrade changes the staged copy only; the file the operator chose is just
        // read.
        SqliteDb copy;
        if (!copy.open(staged, SqliteDb::OpenMode::ReadWrite, &detail))
            return refuse(failure(QStringLiteral("所选文件不是完好的备份文件，不可以恢复！"), detail));
        const schemaupgrade::Outcome upgraded = schemaupgrade::run(copy);
        const QStringList made = upgraded.addedTables + upgraded.addedColumns + upgraded.added;
        if (!made.isEmpty())
            host.logError(QStringLiteral("Restore from %1: the backup was upgraded (%2)")
                              .arg(QDir::toNativeSeparators(source), made.join(QStringLiteral(", "))));
        for (const QString &problem : upgraded.problems)
            host.logError(problem);
    }

    // Decides both the wording of the question and whether swapIn gets a path to keep the old
    // database under; without a live file that path is empty. `kept` is worked out before asking,
    // so the name shown is the name used.
    const bool hasLive = QFileInfo::exists(live);
    const QString kept = keptCopyPath(host.programFolder(), now);
    const QString question = hasLive
        ? QStringLiteral("恢复数据将替换当前数据库，当前数据库将另存为 %1。继续吗？").arg(QDir::toNativeSeparators(kept))
        : QStringLiteral("恢复数据将替换当前数据库。继续吗？");
    if (!prompter.confirm(question))
        return Outcome::Cancelled;

    QString error;
    bool restored = false;
    // The replaced database is kept in this folder, so the folder must exist before the
    // connections are closed for the swap.
    if (!QDir().mkpath(backupFolder(host.programFolder()))) {
        error = QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(backupFolder(host.programFolder())));
    } else {
        // Every connection closed only for the swap.
        DatabaseRelease release(host);
        restored = onlinecopy::swapIn(staged, live, hasLive ? kept : QString(), &error);
    }
    // The release ended with its block, so connections are not held closed while a message waits
    // for the operator.
    if (!restored) {
        host.logError(QStringLiteral("Restore from %1 failed: %2").arg(QDir::toNativeSeparators(source), error));
        prompter.warn(failure(QStringLiteral("数据恢复失败！"), error));
        return Outcome::Failed;
    }
    // Logins made on the database that was replaced do not carry over.
    serverlogin::forgetTokens();
    prompter.inform(QStringLiteral("数据恢复成功！"));
    return Outcome::Done;
}

} // namespace dbbackup
