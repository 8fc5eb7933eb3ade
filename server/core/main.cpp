// QMServer: serves the shop database to the counters over TCP.
//
//   QMServer [--home DIR] [--service] [--print-port]
//   QMServer -install | /uninstall [--unit-dir DIR] [--home DIR]
//
// --print-port writes "listening <port>" for every open port once start-up is done, so that a
// caller who configured port 0 learns the port the system chose.

#include "ServiceShell.h"
#include "TFrmVozOvazer.h"
#include "common/ErrorLog.h"
#include "common/LocalTime.h"
#include "common/Registry.h"
#include "server/maintenance/DatabaseCheck.h"

#include "common/QtTexts.h"

#include <QApplication>
#include <QMessageBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdio>

#include <malloc.h>

#include <sys/resource.h>
#include <sys/stat.h>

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

// Every connection holds files (its socket, its thread's wake-up, the database's); the usual soft
// limit of 1,024 would end the server long before its connection limit (ConnectionGate) does.
void raiseFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == files.rlim_max)
        return;
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? rlim_t(65536) : files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

// Large buffers (answers and requests of megabytes) are mapped for themselves and given back to
// the system when they go: in the allocator's arenas they would stay with the process long after
// their connections have ended.
void returnLargeBuffers()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

// Service mode and a machine without a display run the console unseen.
bool needsOffscreen(bool fromService)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    return fromService || (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

} // namespace

int main(int argc, char *argv[])
{
    localzone::pinZone();
    // Qt's own event loop wakes a connection thread for less than GLib's does.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // Installing and removing the service come first: they must work whatever state the database
    // is in, and need no window system.
    const service::Install installing = service::IsInstalling(arguments);
    if (installing != service::Install::None) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("QMServer"));
        service::UnitSettings unit;
        unit.unitDir = optionValue(arguments, QStringLiteral("--unit-dir"));
        unit.executable = QCoreApplication::applicationFilePath();
        unit.programFolder = programFolder(arguments);
        QString message;
        const bool ok = installing == service::Install::Install ? service::installService(unit, &message)
                                                                : service::uninstallService(unit, &message);
        say(ok ? stdout : stderr, message);
        return ok ? 0 : 1;
    }

    // The daily copy, backups and logs hold every member and the password hashes: like the
    // database, they are the owner's alone.
    ::umask(S_IRWXG | S_IRWXO);
    raiseFileLimit();
    returnLargeBuffers();
    const bool fromService = service::ShouldRunAsService(arguments);
    if (needsOffscreen(fromService))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QMServer"));
    installQtChineseTexts(app);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("系统服务器"));
    // The console hides instead of closing; only its "退出系统" ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QString folder = programFolder(arguments);
    const QString platform = QGuiApplication::platformName();
    const bool messageBoxes = !fromService && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    const auto tell = [messageBoxes](const QString &text, bool fatal, const QString &caption = QStringLiteral("系统服务器")) {
        say(stderr, text);
        if (!messageBoxes)
            return;
        if (fatal)
            QMessageBox::critical(nullptr, caption, text);
        else
            QMessageBox::warning(nullptr, caption, text);
    };

    QLockFile lock(lockFilePath(folder));
    lock.setStaleLockTime(0);   // held for the server's life; only a dead owner frees it
    if (!lock.tryLock(0)) {
        tell(QStringLiteral("The Socket Server is already running"), true, QStringLiteral("Borland Socket Server"));
        return 1;
    }

    // The console opens the shop database on its own connection, open for the server's life. A
    // database that is missing or of another version ends the start before any port opens; the
    // exit code says which.
    TFrmVozOvazer console(folder, Registry::defaultPath());
    const dbcheck::Result check = console.create();
    if (check.status != dbcheck::Status::Ok) {
        tell(check.message(), check.endsStartup());
        if (check.endsStartup())
            return check.exitCode();
    }

    // A stop from the system manager (or Ctrl+C) saves the port settings and makes the daily copy.
    service::watchTermination(&console, [&console](int) {
        console.shutdown();
        QCoreApplication::quit();
    });
    QObject::connect(&console, &TFrmVozOvazer::programEnds, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    QStringList errors;
    console.InitializeConsole(fromService, &errors);
    for (const QString &error : errors)
        say(stderr, error);
    if (console.core().openPortCount() == 0) {
        tell(errors.isEmpty() ? QStringLiteral("No port could be opened; the server ends") : errors.join(QLatin1Char('\n')), true);
        return 2;
    }
    if (arguments.contains(QLatin1String("--print-port"))) {
        for (const TSocketDispatcher *dispatcher : console.core().ports())
            if (dispatcher->isOpen())
                say(stdout, QStringLiteral("listening %1").arg(dispatcher->boundPort()));
    }
    // Rows to mend are reported once the counters are served: the box waits for nobody.
    for (const QString &note : console.startupNotes()) {
        say(stderr, note);
        if (messageBoxes) {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("系统服务器"), note, QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
    }
    const int code = app.exec();
    errorlog::flush();
    return code;
}
