/*
 * Resolves a relative name against two folders, the caller's own and the installation, with the
 * caller's copy taking precedence. Reading leaves the disk untouched, while the two write
 * functions may first copy shipped files across. The install folder is process-wide state, looked
 * up afresh on each call.
 */
#include "ShippedFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace shipped {

QString pathIn(const QString &folder, const QString &relative)
{
    QString rel = relative;
    // Backslashes become separators on every platform: "a\b.txt" under "/data" gives
    // "/data/a/b.txt".
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder + QLatin1Char('/') + rel;
}

namespace {

QString &installOverride()
{
    static QString folder;
    return folder;
}

bool sameFolder(const QString &a, const QString &b)
{
    // Canonical paths see through links and "..", but are empty for a missing folder, so two
    // missing folders compare equal.
    return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString installFolder()
{
    return installOverride().isEmpty() ? QCoreApplication::applicationDirPath() : installOverride();
}

void setInstallFolder(const QString &folder)
{
    installOverride() = folder;
}

QString readPath(const QString &folder, const QString &relative)
{
    const QString own = pathIn(folder, relative);
    if (QFileInfo::exists(own))
        return own;
    const QString shipped = pathIn(installFolder(), relative);
    return QFileInfo::exists(shipped) ? shipped : own;
}

QString writePath(const QString &folder, const QString &relative)
{
    const QString own = pathIn(folder, relative);
    if (QFileInfo::exists(own) || sameFolder(folder, installFolder()))
        return own;
    const QString shipped = pathIn(installFolder(), relative);
    if (QFileInfo(shipped).isFile()) {
        // QFile::copy does not create missing parent folders.
        QDir().mkpath(QFileInfo(own).absolutePath());
        if (!QFile::copy(shipped, own))
            qWarning().noquote() << "cannot copy the shipped" << shipped << "to" << own;
        else
            QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::WriteOwner);
    }
    return own;
}

QString writableFolder(const QString &folder, const QString &relative)
{
    const QString own = pathIn(folder, relative);
    const QString shipped = pathIn(installFolder(), relative);
    if (sameFolder(folder, installFolder()) || !QFileInfo(shipped).isDir())
        return own;
    QDir().mkpath(own);
    // Subfolders are not copied.
    for (const QFileInfo &file : QDir(shipped).entryInfoList(QDir::Files)) {
        const QString target = QDir(own).filePath(file.fileName());
        // An existing target is kept, preserving local edits.
        if (!QFileInfo::exists(target) && QFile::copy(file.filePath(), target))
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return own;
}

} // namespace shipped
