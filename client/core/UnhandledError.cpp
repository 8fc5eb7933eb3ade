/*
 * Shows an error's text in a box, logs it, and ends the program when the text holds "000000"; the
 * overload without a time adds the current one.
 */
#include "UnhandledError.h"

#include "ProgramFolder.h"
#include "Prompts.h"
#include "UDM.h"
#include "UVodAdoPublic.h"

#include "common/ErrorLog.h"

#include <QCoreApplication>
#include <QDebug>

namespace client {

void ShowUnhandledError(const QString &message)
{
    ShowUnhandledError(message, QDateTime::currentDateTime());
}

void ShowUnhandledError(const QString &message, const QDateTime &when)
{
    qWarning().noquote() << "unhandled error:" << message;
    // The box says it in Chinese; the log keeps what was said, for whoever looks into it.
    Prompts::information(message);
    // Without golPub the log goes to the folder of the executable, so an error can be kept even
    // when golPub is null.
    const QString folder = golPub ? golPub->AppDir : QCoreApplication::applicationDirPath();
    if (!appendErrorLog(pathIn(folder, QStringLiteral("errorlog.ini")), QStringLiteral("PSetALog"), message, when))
        qWarning().noquote() << "cannot write errorlog.ini in" << folder;
    if (message.contains(QLatin1String("000000"))) {
        if (golPub)
            golPub->ShowMsg(QStringLiteral("0004"), false);
        if (DM)
            DM->Shutdown();
    }
}

} // namespace client
