#pragma once

#include "MemberQuery.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace member {

// Member photos: one file per card in the folder "VIPimage" of the program folder, named by the
// member number and ".bmp". Every name that comes from data is checked, so that nothing is ever
// read, written or deleted outside that folder, and a card never writes over or deletes a file
// that another card refers to.
class MemberPhoto
{
public:
    static QString folderName() { return QStringLiteral("VIPimage"); }

    // A single file name: not empty, no separator, no "..", no control character.
    static bool isSafeFileName(const QString &name);
    // The member number and ".bmp"; empty when that is no safe name or too long for VIPImage.
    static QString fileNameFor(const QString &memberNumber);
    // The file in `folder`; empty when the name is not safe.
    static QString pathIn(const QString &folder, const QString &fileName);

    // Whether another card than `ownKey` refers to the file: by its member number being the file's
    // name, or by its VIPImage. -1 with *error when a lookup failed, else 0 or 1.
    static int referencedByOther(const QString &fileName, const QString &memberNumber, std::optional<qint64> ownKey,
                                 const CardHolders &holders, QString *error);

    // Before a photo is taken for a card: the number must be given (2030) and its photo file must
    // be no other card's (2031). MsgNone when the photo may be written; -1 with *error when the number
    // can name no photo file or a lookup failed.
    static int checkMayWrite(const QString &memberNumber, std::optional<qint64> ownKey, const CardHolders &holders,
                             QString *error);

    // After a card was stored without a photo: the file that may go. That is the name the card was
    // read with, or else its number's file, and only when no other card refers to it. Empty: keep all.
    static QString fileToDelete(const QString &imageAsRead, const QString &memberNumber, std::optional<qint64> ownKey,
                                const CardHolders &holders, QString *error);

    // Writes, copies and removes inside `folder` only. A write goes to a temporary file that then
    // takes the name, so a link standing at the name is replaced, never followed.
    static bool writeFile(const QString &folder, const QString &fileName, const QByteArray &content, QString *error);
    static bool copyFile(const QString &folder, const QString &fileName, const QString &sourcePath, QString *error);
    static bool removeFile(const QString &folder, const QString &fileName, QString *error);
};

} // namespace member
