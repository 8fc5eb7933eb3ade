/*
 * Turns window numbers into folders below the program folder, and template names into files and
 * back. templateFolder builds the path and brings in what the installation has, ensureFolder then
 * makes the last level if it is still missing, and list and filePath take the extension off and
 * put it on. No state is kept here, and list reads the disk at each call.
 */
#include "PrintTemplateStore.h"

#include "common/ShippedFiles.h"

#include <QDir>
#include <QFileInfo>

qint64 PrintTemplateStore::templateNumber(int tag)
{
    // A negative tag has no digits of its own to append; it prints with the shared folder.
    return (QStringLiteral("88") + QString::number(tag < 0 ? 0 : tag)).toLongLong();
}

qint64 PrintTemplateStore::templateNumberFor(int windowTag, int ownCode)
{
    // With tag 0 and own code 3005 the result is 883005; with tag 12 it is 8812 whatever the own
    // code. A negative tag is not 0, so it gives 880.
    return templateNumber(windowTag != 0 ? windowTag : ownCode);
}

QString PrintTemplateStore::templateFolder(const QString &programFolder, qint64 number)
{
    // The templates are edited where they are used: the shipped ones of this number are copied
    // into the program folder first, and "rep" comes with the installation.
    const QString relative = QStringLiteral("rep/") + QString::number(number);
    if (!QFileInfo(shipped::pathIn(programFolder, QStringLiteral("rep"))).isDir()
        && QFileInfo(shipped::pathIn(shipped::installFolder(), QStringLiteral("rep"))).isDir())
        QDir().mkpath(shipped::pathIn(programFolder, QStringLiteral("rep")));
    shipped::writableFolder(programFolder, relative);
    return QDir(programFolder).filePath(relative) + u'/';
}

bool PrintTemplateStore::ensureFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    // The folder comes with a trailing slash, and QFileInfo would read "rep/883005/" as an empty
    // file name inside 883005. cleanPath drops the slash, so dir() is rep and fileName() is
    // 883005.
    QDir parent = QFileInfo(QDir::cleanPath(folder)).dir();
    if (!parent.exists())
        return false;
    return parent.mkdir(QFileInfo(QDir::cleanPath(folder)).fileName());
}

QStringList PrintTemplateStore::list(const QString &folder)
{
    QStringList names;
    const QString ext = extension();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        // The size test keeps a file called just ".frf" from giving an empty name; "Bill.FRF" is
        // listed as "Bill".
        if (name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive))
            names.append(name.left(name.size() - ext.size()));
    }
    return names;
}

bool PrintTemplateStore::isValidName(const QString &name, QString *why)
{
    // Fills why on a refusal; an accepted name leaves it untouched.
    auto refuse = [why](const QString &message) {
        if (why)
            *why = message;
        return false;
    };
    if (name.isEmpty())
        return refuse(QStringLiteral("格式名称不能为空"));
    if (name.trimmed() != name)
        return refuse(QStringLiteral("格式名称前后不能有空格"));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse(QStringLiteral("格式名称不能是 \"%1\"").arg(name));
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':')
            return refuse(QStringLiteral("格式名称不能包含 \"%1\"").arg(c));
        if (c.category() == QChar::Other_Control)
            return refuse(QStringLiteral("格式名称不能包含控制字符"));
    }
    // Two dots are refused anywhere in the name, so "a..b" fails as well.
    if (name.contains(QLatin1String("..")))
        return refuse(QStringLiteral("格式名称不能包含 \"..\""));
    return true;
}

QString PrintTemplateStore::filePath(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + extension());
}
