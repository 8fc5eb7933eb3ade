/*
 * Names, stores and removes the photo files of member cards, and finds out through lookups whether
 * another card refers to a file. The file functions get their target from pathIn, whose empty
 * answer for a refused name stops a write or removal before it changes the disk. They do not ask
 * who owns the file: checkMayWrite answers that before a write and fileToDelete before a removal.
 */
#include "MemberPhoto.h"

#include "MemberValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace member {

namespace {

// Declared length of P_VIP.VIPImage.
constexpr int ImageNameMaxLength = 50;

// The constant false lets a caller set the text and fail in one return statement; a null `error`
// is allowed.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool MemberPhoto::isSafeFileName(const QString &name)
{
    // Two dots are refused anywhere, not only as a path part: the number "12." would give
    // "12..bmp" and so gets no photo file.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name) {
        // The category test adds the control characters from 0x80 to 0x9f, which the two
        // comparisons before it do not cover.
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f
            || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString MemberPhoto::fileNameFor(const QString &memberNumber)
{
    // The limit includes the extension: a number of 46 characters makes a name of 50 and fits, one
    // of 47 does not.
    const QString name = memberNumber + QStringLiteral(".bmp");
    if (memberNumber.isEmpty() || name.size() > ImageNameMaxLength || !isSafeFileName(name))
        return {};
    return name;
}

QString MemberPhoto::pathIn(const QString &folder, const QString &fileName)
{
    if (folder.isEmpty() || !isSafeFileName(fileName))
        return {};
    return QDir(folder).filePath(fileName);
}

int MemberPhoto::referencedByOther(const QString &fileName, const QString &memberNumber, std::optional<qint64> ownKey,
                                   const CardHolders &holders, QString *error)
{
    QList<qint64> ids;
    if (!holders(QStringLiteral("VIPImage"), fileName, &ids, error))
        return -1;
    QList<qint64> byNumber;
    if (!memberNumber.isEmpty()) {
        if (!holders(QStringLiteral("P_VIP"), memberNumber, &byNumber, error))
            return -1;
    }
    // A card found by both lookups does no harm, since one key other than the own is enough.
    // Without an own key each holder counts as another card.
    for (qint64 id : ids + byNumber)
        if (!ownKey || id != *ownKey)
            return 1;
    return 0;
}

int MemberPhoto::checkMayWrite(const QString &memberNumber, std::optional<qint64> ownKey, const CardHolders &holders,
                               QString *error)
{
    if (memberNumber.isEmpty())
        return MsgNumberEmpty;
    const QString name = fileNameFor(memberNumber);
    // A number that cannot form a name has no message code of its own, so it is reported like a
    // failed lookup, by -1 and a text.
    if (name.isEmpty()) {
        fail(error, QStringLiteral("The member number %1 cannot name a photo file").arg(memberNumber));
        return -1;
    }
    const int other = referencedByOther(name, memberNumber, ownKey, holders, error);
    if (other < 0)
        return -1;
    return other ? MsgNumberUsed : MsgNone;
}

QString MemberPhoto::fileToDelete(const QString &imageAsRead, const QString &memberNumber,
                                  std::optional<qint64> ownKey, const CardHolders &holders, QString *error)
{
    // The stored name goes first, as it need not be the one that the present number would give.
    const QString name = imageAsRead.isEmpty() ? fileNameFor(memberNumber) : imageAsRead;
    if (!isSafeFileName(name))
        return {};
    // The number the file is named after, when it is named after one.
    QString namedNumber;
    // The extension is matched in any case, so "123.BMP" is also checked against the card numbered
    // 123. For other names only the VIPImage lookup applies.
    if (name.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        namedNumber = name.chopped(4);
    const int other = referencedByOther(name, namedNumber, ownKey, holders, error);
    // A failed lookup (-1) gives an empty name just as a reference (1) does, so in doubt the file
    // stays.
    return other == 0 ? name : QString();
}

bool MemberPhoto::writeFile(const QString &folder, const QString &fileName, const QByteArray &content, QString *error)
{
    const QString target = pathIn(folder, fileName);
    if (target.isEmpty())
        return fail(error, QStringLiteral("Not a photo file name: %1").arg(fileName));
    if (!QDir().mkpath(folder))
        return fail(error, QStringLiteral("Cannot make the folder %1").arg(folder));
    // The temporary file is made in the target folder because a rename cannot cross file systems.
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".photo-XXXXXX")));
    if (!temp.open())
        return fail(error, temp.errorString());
    // The flush hands Qt's buffer to the system before the rename, so a write error shows up while
    // the old photo is still in place.
    if (temp.write(content) != content.size() || !temp.flush())
        return fail(error, temp.errorString());
    // rename(2) replaces whatever stands at the name, a link included, in one step.
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(error, QStringLiteral("Cannot store %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    // The content now stands under the target name, so nothing is left to remove. On the earlier
    // returns the automatic removal clears the temporary file away.
    temp.setAutoRemove(false);
    // QTemporaryFile creates its file for the owner alone, and the rename keeps that; this lets
    // group and others read the photo.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

bool MemberPhoto::copyFile(const QString &folder, const QString &fileName, const QString &sourcePath, QString *error)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(sourcePath, source.errorString()));
    // The source is read whole before the target is replaced, so even copying a photo onto itself
    // works.
    return writeFile(folder, fileName, source.readAll(), error);
}

bool MemberPhoto::removeFile(const QString &folder, const QString &fileName, QString *error)
{
    const QString target = pathIn(folder, fileName);
    if (target.isEmpty())
        return fail(error, QStringLiteral("Not a photo file name: %1").arg(fileName));
    const QFileInfo info(target);
    // exists() follows links and is false for one whose target is gone; the second test still lets
    // such a link be removed. A file already missing counts as success.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(target);
    if (!file.remove())
        return fail(error, QStringLiteral("Cannot delete %1: %2").arg(target, file.errorString()));
    return true;
}

} // namespace member
