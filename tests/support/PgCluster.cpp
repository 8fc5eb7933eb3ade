/*
 * Drives PostgreSQL's own initdb and pg_ctl as child processes to make, start, restart and stop a
 * throwaway cluster. start() prepares the temporary folder, writes the password file, runs initdb
 * and then pg_ctl, and m_running records whether that last step succeeded. run() carries each of
 * these commands and switches to the postgres user when the test runs as root. The destructor's
 * stop() comes before m_dir goes away, so the server is asked to end while its data folder still
 * exists.
 */
#include "PgCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVersionNumber>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool asRoot()
{
    return ::geteuid() == 0;
}

// Changes the owner of this one path, not of what lies in it. That is enough for the still empty
// data folder, because initdb then creates the contents as postgres.
bool handToPostgres(const QString &path, QString *error)
{
    const passwd *pg = ::getpwnam("postgres");
    if (!pg || ::chown(QFile::encodeName(path).constData(), pg->pw_uid, pg->pw_gid) != 0) {
        if (error)
            *error = QStringLiteral("Cannot give %1 to the postgres user").arg(path);
        return false;
    }
    return true;
}

} // namespace

QString PgCluster::binFolder()
{
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QVersionNumber best;
    QString found;
    for (const QString &version : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = versions.filePath(version + QStringLiteral("/bin"));
        // Versions are compared as numbers: as text "9.6" would beat "16". A folder whose name is
        // no number gives a null version, which is never greater than `best`, so it is passed
        // over.
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() && QVersionNumber::fromString(version) > best) {
            best = QVersionNumber::fromString(version);
            found = bin;
        }
    }
    return found;
}

QString PgCluster::dataFolder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("data"));
}

bool PgCluster::run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = QDir(binFolder()).filePath(program);
    // "--" ends runuser's own options, so that -D and the like reach the PostgreSQL program.
    if (asRoot())
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path} + arguments);
    else
        process.start(path, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1: %2 %3").arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PgCluster::start(QString *error)
{
    if (m_running)
        return true;
    if (binFolder().isEmpty()) {
        *error = QStringLiteral("PostgreSQL is not installed (Debian package postgresql)");
        return false;
    }
    if (!m_dir.isValid() || !QDir().mkpath(dataFolder())) {
        *error = QStringLiteral("No temporary folder");
        return false;
    }
    // The postgres user must reach the folder and own the data in it.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    const QString passwordFile = QDir(m_dir.path()).filePath(QStringLiteral("pw"));
    QFile pw(passwordFile);
    if (!pw.open(QIODevice::WriteOnly) || pw.write(password().toUtf8() + '\n') < 0)
        return false;
    pw.close();
    // When the test runs as root the file stays root's, and initdb, running as postgres, can read
    // it only through the permission for others.
    pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
    if (asRoot() && !handToPostgres(dataFolder(), error))
        return false;
    // scram-sha-256 makes the server ask for the password on the Unix socket too, so tests log in
    // with real credentials. The C locale keeps sorting independent of the machine's locales.
    const bool made = run(QStringLiteral("initdb"),
                          {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), QStringLiteral("qm"),
                           QStringLiteral("--pwfile=") + passwordFile, QStringLiteral("-A"), QStringLiteral("scram-sha-256"),
                           QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                          error);
    QFile::remove(passwordFile);
    if (!made)
        return false;
    // -w holds pg_ctl until the server is ready, so a caller may connect as soon as start()
    // returns true. fsync is off for speed, since the data need not survive a crash.
    m_running = run(QStringLiteral("pg_ctl"),
                    {QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"), QDir(dataFolder()).filePath(QStringLiteral("log")),
                     QStringLiteral("-w"), QStringLiteral("-o"),
                     QStringLiteral("-k %1 -c listen_addresses='' -c fsync=off -c full_page_writes=off").arg(dataFolder()),
                     QStringLiteral("start")},
                    error);
    return m_running;
}

bool PgCluster::restart(QString *error)
{
    if (!m_running)
        return start(error);
    // Every session ends, as when the machine's PostgreSQL is restarted under its programs.
    return run(QStringLiteral("pg_ctl"),
               {QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"), QDir(dataFolder()).filePath(QStringLiteral("log")),
                QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-o"),
                QStringLiteral("-k %1 -c listen_addresses='' -c fsync=off -c full_page_writes=off").arg(dataFolder()),
                QStringLiteral("restart")},
               error);
}

// The immediate mode skips the orderly shutdown, which does not matter for data about to be
// deleted.
void PgCluster::stop()
{
    if (!m_running)
        return;
    run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataFolder(), QStringLiteral("-m"), QStringLiteral("immediate"),
                                   QStringLiteral("-w"), QStringLiteral("stop")},
        nullptr);
    m_running = false;
}

AccountServerSettings PgCluster::settings() const
{
    AccountServerSettings s;
    // A PostgreSQL client takes a host that begins with a slash as a socket folder. The port still
    // counts, as it is part of the socket file's name.
    s.host = dataFolder();
    s.port = 5432;
    s.user = QStringLiteral("qm");
    s.password = password();
    return s;
}
