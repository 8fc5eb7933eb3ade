/*
 * Puts together paths under the program folder and writes to them: messages are appended to an ini
 * file, rows go into a file of their own. For saved rows the name check comes before the folder is
 * made, so a refused name leaves nothing on disk.
 */
#include "LinkFiles.h"

#include "common/ErrorLog.h"
#include "common/Wire.h"

#include <QCborValue>
#include <QDir>
#include <QSaveFile>

namespace linkfiles {

bool isSafeFileName(const QString &name)
{
    // Two dots in a row are refused anywhere, so "a..b" fails as well as ".."; "a.b" passes.
    if (name.isEmpty() || name.size() > 200 || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c == QChar(0))
            return false;
    return true;
}

bool logTransferError(const QString &programFolder, const QString &file, const QString &section, const QString &message)
{
    return appendErrorLog(QDir(programFolder).filePath(file + QStringLiteral(".ini")), section, message);
}

bool saveFailedBill(const DataPacket &rows, const QString &programFolder, const QString &folder, const QString &name,
                    QString *error)
{
    auto setError = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!isSafeFileName(folder) || !isSafeFileName(name))
        return setError(QStringLiteral("Refused file name from headquarters: %1").arg(name.left(60)));
    const QString dir = QDir(programFolder).filePath(folder);
    if (!QDir().mkpath(dir))
        return setError(QStringLiteral("Cannot make %1").arg(dir));
    QString why;
    const QCborMap packet = wire::encodePacket(rows, &why);
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves an earlier file of that name intact.
    QSaveFile file(QDir(dir).filePath(name + QStringLiteral(".xml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QCborValue(packet).toCbor()) < 0 || !file.commit())
        return setError(file.errorString());
    return true;
}

} // namespace linkfiles
