// QMServer: serves the shop database to the counters over TCP.
//
//   QMServer [--home DIR] [--service] [--print-port]
//   QMServer -install | /uninstall [--unit-dir DIR] [--home DIR]
//
// --print-port writes "listening <port>" for every open port once start-up is done, so that a
// caller who configured port 0 learns the port the system chose.

#include "ServerCore.h"
#include "ServiceShell.h"
#include "common/ErrorLog.h"
#include "common/Registry.h"
#include "common/SqliteDb.h"
#include "server/maintenance/BackupRestore.h"
#include "server/maintenance/DatabaseCheck.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdio>

namespace {

QString optionValue(const QStringList &arguments, const QString &name)
{
    const int at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

QString programFolder(const QStringList &arguments)
{
    QString folder = optionValue(arguments, QStringLiteral("--home"));
    if (folder.isEmpty())
        folder = qEnvironmentVariable("QM_HOME");
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return QDir(folder).absolutePath();
}

// One server per program folder: two would serve one database with two port lists. The lock
// lives beside the database, or in the runtime folder when the program folder is read-only.
QString lockFilePath(const QString &folder)
{
    if (QFileInfo(folder).isWritable())
        return QDir(folder).filePath(QStringLiteral("SCKTSRVR.lock"));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray tag = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(runtime.isEmpty() ? QDir::tempPath() : runtime).filePath(QStringLiteral("SCKTSRVR-%1.lock").arg(QString::fromLatin1(tag)));
}

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

} // namespace

int main(int argc, char *argv[])
{
    // Without TZ the C library looks at /etc/localtime again on every local time conversion, and
    // every date value read or sent is one. A change of the machine's zone then needs a restart.
    if (qEnvironmentVariableIsEmpty("TZ") && QFileInfo::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
    // Qt's own event loop wakes a connection thread for less than GLib's does.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QMServer"));
    const QStringList arguments = app.arguments().mid(1);
    const QString folder = programFolder(arguments);

    // Installing and removing the service come first: they must work whatever state the database is in.
    const service::Install installing = service::IsInstalling(arguments);
    if (installing != service::Install::None) {
        service::UnitSettings unit;
        unit.unitDir = optionValue(arguments, QStringLiteral("--unit-dir"));
        unit.executable = QCoreApplication::applicationFilePath();
        unit.programFolder = folder;
        QString message;
        const bool ok = installing == service::Install::Install ? service::installService(unit, &message)
                                                                : service::uninstallService(unit, &message);
        say(ok ? stdout : stderr, message);
        return ok ? 0 : 1;
    }

    const bool fromService = service::ShouldRunAsService(arguments);
    QLockFile lock(lockFilePath(folder));
    lock.setStaleLockTime(0);   // held for the server's life; only a dead owner frees it
    if (!lock.tryLock(0)) {
        say(stderr, QStringLiteral("The Socket Server is already running"));
        return 1;
    }

    // The console's own connection, open for the server's life. A database that is missing or
    // of another version ends the start before any port opens; the exit code says which.
    SqliteDb con;
    const dbcheck::Result check = dbcheck::CheckDatabaseVersion(folder, con);
    if (check.status != dbcheck::Status::Ok) {
        say(stderr, check.message());
        appendErrorLog(QDir(folder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("FDServer"),
                       check.detail.isEmpty() ? check.message() : check.message() + QLatin1Char(' ') + check.detail);
        if (check.endsStartup())
            return check.exitCode();
    }

    ServerCore core(folder, Registry::defaultPath());
    // A stop from the system manager (or Ctrl+C) ends the server as closing the console does.
    service::watchTermination(&core, [&core, &folder](int) {
        core.closeConsole();
        QString error;
        if (!dbbackup::makeDailyCopy(folder, QDate::currentDate(), &error))
            core.logError(QStringLiteral("Daily copy failed: %1").arg(error));
        QCoreApplication::quit();
    });

    QStringList errors;
    core.InitializeConsole(fromService, &errors);
    for (const QString &error : errors)
        say(stderr, error);
    if (core.openPortCount() == 0) {
        say(stderr, QStringLiteral("No port could be opened; the server ends"));
        return 2;
    }
    if (arguments.contains(QLatin1String("--print-port"))) {
        for (const TSocketDispatcher *dispatcher : core.ports())
            if (dispatcher->isOpen())
                say(stdout, QStringLiteral("listening %1").arg(dispatcher->boundPort()));
    }
    return app.exec();
}
