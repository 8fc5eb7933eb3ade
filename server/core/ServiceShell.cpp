/*
 * Reads the command line for service switches, writes or removes the systemd unit that runs the
 * server, and turns termination signals into calls from the Qt event loop. Installing and removing
 * both derive the unit path and the .wants link from unitFolder and wantedBy, so they meet on the
 * same files when run by the same user in the same environment. The system manager is asked to
 * reload after the files have changed. The signal part stands apart: its handler and its notifier
 * share the socket pair in signalPipe.
 */
#include "ServiceShell.h"

#include "common/Registry.h"
#include "common/Secrets.h"
#include "server/maintenance/DatabaseCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace service {

namespace {

bool runningAsRoot() { return ::geteuid() == 0; }

// Empty when the user database has no entry for the effective user; unitText then writes no User
// line.
QString userName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// One word of a unit line: quoted, with systemd's escapes and its '%' specifiers and '$'
// expansions taken literally.
QString unitQuote(const QString &text)
{
    QString out;
    // A backslash or quote gets a backslash in front, while % and $ are doubled: the folder name
    // a"b 50% comes out as "a\"b 50%%". The tests look at the original character, so an added
    // escape is not escaped again.
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        if (c == QLatin1Char('$'))
            out += QLatin1Char('$');
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// False for root whatever the folder, and for anyone else who names the system folder itself.
// cleanPath lets a trailing slash compare equal.
bool isUserUnitFolder(const QString &folder)
{
    return !runningAsRoot() && QDir::cleanPath(folder) != QLatin1String("/etc/systemd/system");
}

// multi-user.target belongs to the system manager; a user's manager starts default.target instead.
QString wantedBy(const QString &folder)
{
    return isUserUnitFolder(folder) ? QStringLiteral("default.target") : QStringLiteral("multi-user.target");
}

// Only a folder the system manager reads is worth a reload; a folder given for tests is not.
void reloadSystemManager(const UnitSettings &settings)
{
    if (!settings.unitDir.isEmpty() || !qEnvironmentVariableIsEmpty("QM_UNIT_DIR"))
        return;
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty())
        return;
    QProcess process;
    QStringList arguments;
    // Without --user, systemctl would speak to the system manager, which does not read the user's
    // units.
    if (!runningAsRoot())
        arguments << QStringLiteral("--user");
    arguments << QStringLiteral("daemon-reload");
    process.start(systemctl, arguments);
    // At most 10 seconds. The outcome is not reported: the unit files are in place by now, and the
    // caller goes on to report success.
    if (!process.waitForFinished(10000))
        process.kill();
}

// End 1 is written by the signal handler, end 0 is read by the notifier. It is global because a
// signal handler is handed no context of its own.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where few functions may be called: hence a bare write of one byte and no
// Qt. The signal numbers used here, such as SIGTERM's 15, fit in a char.
void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// The first match wins: "-install /uninstall" gives Install. The whole rest of the word must match
// after one lead character, so "--install" is not taken.
Install IsInstalling(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.size() < 2)
            continue;
        const QChar lead = argument.front();
        if (lead != QLatin1Char('-') && lead != QLatin1Char('/') && lead != QLatin1Char('\\'))
            continue;
        const QStringView word = QStringView(argument).mid(1);
        if (word.compare(QLatin1String("install"), Qt::CaseInsensitive) == 0)
            return Install::Install;
        if (word.compare(QLatin1String("uninstall"), Qt::CaseInsensitive) == 0)
            return Install::Uninstall;
    }
    return Install::None;
}

bool ShouldRunAsService(const QStringList &arguments)
{
    if (arguments.contains(QLatin1String("--service")))
        return true;
    // Child processes inherit INVOCATION_ID, so the parent is checked too. Under a user's manager
    // the parent is not process 1; there the --service switch in the unit decides.
    return !qEnvironmentVariableIsEmpty("INVOCATION_ID") && ::getppid() == 1;
}

QString unitFolder(const QString &requested)
{
    if (!requested.isEmpty())
        return requested;
    const QString fromEnvironment = qEnvironmentVariable("QM_UNIT_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (runningAsRoot())
        return QStringLiteral("/etc/systemd/system");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("systemd/user"));
}

QString unitText(const UnitSettings &settings)
{
    const QString folder = unitFolder(settings.unitDir);
    QString text;
    text += QStringLiteral("[Unit]\n");
    text += QStringLiteral("Description=Borland Socket Server\n");
    text += QStringLiteral("After=network.target\n\n");
    text += QStringLiteral("[Service]\n");
    text += QStringLiteral("Type=simple\n");
    // Both values go in through one arg call, which substitutes in a single pass: a "%2" within
    // the first path is not mistaken for the second placeholder.
    text += QStringLiteral("ExecStart=%1 --service --home %2\n")
                .arg(unitQuote(QFileInfo(settings.executable).absoluteFilePath()),
                     unitQuote(QDir(settings.programFolder).absolutePath()));
    // The service must read the same settings and key as the installing user's programs.
    text += QStringLiteral("Environment=%1\n").arg(unitQuote(QStringLiteral("QM_REGISTRY=") + QFileInfo(Registry::defaultPath()).absoluteFilePath()));
    text += QStringLiteral("Environment=%1\n").arg(unitQuote(QStringLiteral("QM_SECRET_KEY=") + QFileInfo(secrets::keyFilePath()).absoluteFilePath()));
    // Without a User line a system unit runs as root. Under sudo the effective user is already
    // root, so SUDO_USER is asked first for the person behind it.
    if (!isUserUnitFolder(folder)) {
        QString user = qEnvironmentVariable("SUDO_USER");
        if (user.isEmpty())
            user = userName();
        if (!user.isEmpty() && user != QLatin1String("root"))
            text += QStringLiteral("User=%1\n").arg(user);
    }
    text += QStringLiteral("Restart=on-failure\n");
    // A missing database or one of another version stays so until someone acts: no restarts.
    text += QStringLiteral("RestartPreventExitStatus=%1 %2\n").arg(dbcheck::ExitCannotOpen).arg(dbcheck::ExitWrongVersion);
    // Every counter's connection holds files.
    text += QStringLiteral("LimitNOFILE=65536\n\n");
    text += QStringLiteral("[Install]\n");
    text += QStringLiteral("WantedBy=%1\n").arg(wantedBy(folder));
    return text;
}

bool installService(const UnitSettings &settings, QString *message)
{
    const QString folder = unitFolder(settings.unitDir);
    const QString unitPath = QDir(folder).filePath(QString::fromLatin1(UnitName));
    const QString wantsFolder = QDir(folder).filePath(wantedBy(folder) + QStringLiteral(".wants"));
    if (!QDir().mkpath(wantsFolder)) {
        *message = QStringLiteral("Cannot create the folder %1").arg(wantsFolder);
        return false;
    }
    // The text goes to a temporary file that replaces the unit at commit, so a failed write leaves
    // an earlier unit whole.
    QSaveFile file(unitPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(unitText(settings).toUtf8()) < 0 || !file.commit()) {
        *message = QStringLiteral("Cannot write %1: %2").arg(unitPath, file.errorString());
        return false;
    }
    const QString link = QDir(wantsFolder).filePath(QString::fromLatin1(UnitName));
    // QFile::link does not replace an existing file, so a reinstall has to clear the old link
    // first. On a first install there is nothing to remove, and the result is ignored.
    QFile::remove(link);
    if (!QFile::link(unitPath, link)) {
        *message = QStringLiteral("Cannot enable the service: no link %1").arg(link);
        return false;
    }
    reloadSystemManager(settings);
    *message = QStringLiteral("Service installed: %1").arg(unitPath);
    return true;
}

bool uninstallService(const UnitSettings &settings, QString *message)
{
    const QString folder = unitFolder(settings.unitDir);
    const QString unitPath = QDir(folder).filePath(QString::fromLatin1(UnitName));
    const QString link = QDir(QDir(folder).filePath(wantedBy(folder) + QStringLiteral(".wants"))).filePath(QString::fromLatin1(UnitName));
    // Asked separately because exists() follows links: a link whose unit file has gone still
    // counts as installed and is cleaned up. The link is removed before the unit, so a failure in
    // between leaves a disabled unit rather than a dangling link.
    const bool linked = QFileInfo(link).isSymLink();
    if (!QFileInfo::exists(unitPath) && !linked) {
        *message = QStringLiteral("The service is not installed in %1").arg(folder);
        return false;
    }
    if (linked && !QFile::remove(link)) {
        *message = QStringLiteral("Cannot disable the service: %1 stays").arg(link);
        return false;
    }
    if (QFileInfo::exists(unitPath) && !QFile::remove(unitPath)) {
        *message = QStringLiteral("Cannot remove %1").arg(unitPath);
        return false;
    }
    reloadSystemManager(settings);
    *message = QStringLiteral("Service removed: %1").arg(unitPath);
    return true;
}

void watchTermination(QObject *context, std::function<void(int)> handler)
{
    // The pair must exist before the handlers are set, or onSignal would write to descriptor -1.
    // If it cannot be made, the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler] {
        char byte = 0;
        // One byte is taken per activation. The notifier fires again while bytes remain, so two
        // signals give two calls of the handler.
        if (::read(signalPipe[0], &byte, 1) == 1)
            handler(int(byte));
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace service
