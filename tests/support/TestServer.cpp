/*
 * Runs the built server as a child process over a temporary folder and steers it by signals,
 * environment variables and files in that folder. prepare() fills the folder once and start()
 * reuses it, so a server that was stopped or crashed can start again over the same database. The
 * port comes back as a line on the server's stdout and is what connect() dials; stderr goes to a
 * file that the error texts quote. shopScalar() and shopExec() open the database file from the
 * test process, so they need prepare() but no running server.
 */
#include "TestServer.h"

#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <signal.h>

namespace {

constexpr int StartTimeoutMs = 20000;
constexpr int StopTimeoutMs = 20000;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

TestServer::TestServer()
    : m_adminPassword(QStringLiteral("Test-00-pass"))
{
}

TestServer::~TestServer()
{
    // Ends the server while its folder still exists, since m_dir is removed only after this body
    // has run. SIGTERM does not end a frozen process, so a server left frozen costs the full
    // timeout and then falls to SIGKILL.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(StopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

QString TestServer::appDir()
{
    return QString::fromUtf8(QM_APP_DIR);
}

QString TestServer::serverPath()
{
    return QDir(appDir()).filePath(QStringLiteral("QMServer"));
}

QString TestServer::programFolder() const { return m_dir.path(); }
QString TestServer::databasePath() const { return QDir(m_dir.path()).filePath(QStringLiteral("Data/DEZire.db")); }
QString TestServer::registryPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("registry.ini")); }
QString TestServer::secretKeyPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("secret.key")); }

QProcessEnvironment TestServer::environment() const
{
    // Starts from the system environment so that the child keeps variables such as PATH; insert()
    // replaces a value that the shell had already set.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM_REGISTRY"), registryPath());
    env.insert(QStringLiteral("QM_SECRET_KEY"), secretKeyPath());
    env.insert(QStringLiteral("QM_HOME"), programFolder());
    return env;
}

void TestServer::useEnvironmentHere() const
{
    // Changes the whole test process and stays set after this object is gone, until another
    // TestServer's call replaces the values.
    qputenv("QM_REGISTRY", registryPath().toLocal8Bit());
    qputenv("QM_SECRET_KEY", secretKeyPath().toLocal8Bit());
    qputenv("QM_HOME", programFolder().toLocal8Bit());
}

bool TestServer::prepare(QString *error)
{
    // Set only once every step below has succeeded, so a failed call is tried again from the
    // beginning, while a start() after stop() keeps the database as the test left it.
    if (m_prepared)
        return true;
    if (!m_dir.isValid()) {
        setError(error, QStringLiteral("No temporary folder: %1").arg(m_dir.errorString()));
        return false;
    }
    const QString passwordFile = QDir(m_dir.path()).filePath(QStringLiteral("admin-password"));
    QFile file(passwordFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_adminPassword.toUtf8() + '\n') < 0) {
        setError(error, QStringLiteral("Cannot write %1").arg(passwordFile));
        return false;
    }
    // Flushes the password out of the buffer before qminit, a separate process, reads the file.
    file.close();

    QProcess init;
    init.setProcessEnvironment(environment());
    init.start(QDir(appDir()).filePath(QStringLiteral("qminit")),
               {QStringLiteral("--home"), programFolder(), QStringLiteral("--admin-password-file"), passwordFile});
    // Also true when qminit could not be started at all: waitForFinished() then returns false and
    // errorString() holds the reason.
    if (!init.waitForFinished(StartTimeoutMs) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0) {
        setError(error, QStringLiteral("qminit failed: %1 %2").arg(init.errorString(), QString::fromLocal8Bit(init.readAllStandardError())));
        return false;
    }
    QFile::remove(passwordFile);

    // Port 0: the system picks a free port, and --print-port tells it.
    Registry registry(registryPath());
    if (!registry.writeInteger(QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings"), QStringLiteral("Port"), 0)) {
        setError(error, registry.errorString());
        return false;
    }
    m_prepared = true;
    return true;
}

bool TestServer::start(QString *error)
{
    if (!prepare(error))
        return false;
    // Forgets the port of an earlier run, so that port() gives 0 if this start fails.
    m_port = 0;
    m_process.setProcessEnvironment(environment());
    const QStringList arguments{QStringLiteral("--home"), programFolder(), QStringLiteral("--print-port")};
    if (m_launcher.isEmpty()) {
        m_process.setProgram(serverPath());
        m_process.setArguments(arguments);
    } else {
        // A launcher of "prlimit" and "--nofile=64" runs prlimit with --nofile=64, then the
        // server's path, then the server's own arguments.
        m_process.setProgram(m_launcher.first());
        m_process.setArguments(m_launcher.mid(1) + QStringList{serverPath()} + arguments);
    }
    // A file, not a pipe: a server that logs much must never block on a full pipe.
    m_process.setStandardErrorFile(QDir(m_dir.path()).filePath(QStringLiteral("server-stderr.txt")), QIODevice::Append);
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        setError(error, QStringLiteral("QMServer did not start: %1").arg(m_process.errorString()));
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    QByteArray output;
    while (!deadline.hasExpired()) {
        // Complete lines are taken before the process state is checked, so a port printed just
        // before the process ended is still seen. Lines with another beginning are skipped.
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("listening ")) {
                // The prefix is 10 characters long, so "listening 40123" gives 40123. Text that is
                // not a number gives 0, which counts as a failed start.
                m_port = quint16(line.mid(10).toUInt());
                return m_port != 0;
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
        // Wakes early on new output or when the process ends, and otherwise waits no longer than
        // the deadline has left, but at least 1 ms.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    setError(error, QStringLiteral("QMServer gave no port (exit code %1): %2").arg(m_process.exitCode()).arg(serverErrors()));
    return false;
}

bool TestServer::stop(QString *error)
{
    if (m_process.state() == QProcess::NotRunning) {
        setError(error, QStringLiteral("QMServer is not running"));
        return false;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished();
        setError(error, QStringLiteral("QMServer did not end on SIGTERM"));
        return false;
    }
    // A process that SIGTERM kills outright counts as a crash exit, so the server has to catch the
    // signal and exit with 0 to pass.
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        setError(error, QStringLiteral("QMServer ended with %1: %2").arg(m_process.exitCode()).arg(serverErrors()));
        return false;
    }
    return true;
}

namespace {

// Whether every thread of `pid` is stopped, from /proc/<pid>/task/*/stat (state T or t).
bool allThreadsStopped(qint64 pid)
{
    // Holds one directory per thread. An empty list means that the process is gone; a thread that
    // ends between the listing and the read also gives false, and freeze() then asks again.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // "pid (name) S ...": the state follows the last ')'.
        const qsizetype close = text.lastIndexOf(')');
        // In "4711 (QMServer) T 1" the last ')' is at index 14 and the state at 16. A text cut off
        // before the state counts as not stopped.
        if (close < 0 || close + 2 >= text.size())
            return false;
        const char state = text.at(close + 2);
        if (state != 'T' && state != 't')
            return false;
    }
    return true;
}

} // namespace

bool TestServer::freeze(QString *error)
{
    const qint64 pid = m_process.processId();
    // processId() is 0 when nothing runs, and kill() with pid 0 would stop the test's own process
    // group. With a launcher the pid is the launcher's, so it must exec the server rather than
    // start it as a child.
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0) {
        setError(error, QStringLiteral("The server cannot be stopped"));
        return false;
    }
    const QDeadlineTimer deadline(StopTimeoutMs);
    // kill() can return before the signal has taken effect in every thread, and one still running
    // could answer a request that the test expects to hang.
    while (!allThreadsStopped(pid)) {
        if (deadline.hasExpired()) {
            setError(error, QStringLiteral("The server did not stop"));
            return false;
        }
        QThread::msleep(2);
    }
    return true;
}

void TestServer::thaw()
{
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), SIGCONT);
}

void TestServer::crash()
{
    // SIGKILL ends a stopped process too, so no thaw() is needed first. The wait lets QProcess
    // notice the end, so that isRunning() turns false and start() can follow.
    m_process.kill();
    m_process.waitForFinished(StopTimeoutMs);
}

bool TestServer::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QString TestServer::serverErrors()
{
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("server-stderr.txt")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool TestServer::connect(ServerConnection &connection, bool login, QString *error) const
{
    if (!connection.connectToServer(QStringLiteral("127.0.0.1"), m_port, error))
        return false;
    return !login || connection.login(adminUser(), m_adminPassword, error);
}

QVariant TestServer::shopScalar(const QString &sql, const QVariantList &params) const
{
    SqliteDb db;
    DataPacket packet;
    // Opened read-only, so a look at the data cannot change it. A failed open, a failed statement
    // and an empty result all give the same invalid value.
    if (!db.open(databasePath(), SqliteDb::OpenMode::ReadOnly) || !db.query(sql, params, &packet) || packet.rows.isEmpty())
        return {};
    return packet.rows.first().first();
}

bool TestServer::shopExec(const QString &sql, const QVariantList &params) const
{
    SqliteDb db;
    QString error;
    if (!db.open(databasePath(), SqliteDb::OpenMode::ReadWrite, &error) || !db.exec(sql, params, nullptr, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}
