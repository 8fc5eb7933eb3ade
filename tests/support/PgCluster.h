#pragma once

#include "server/maintenance/AccountServer.h"

#include <QString>
#include <QTemporaryDir>

// A private PostgreSQL cluster for one test program: initdb into a temporary folder, a server
// on a Unix socket in that folder (no TCP port to collide on), a superuser "qm" with a password.
// Run as root (CI), the cluster belongs to the postgres user, as PostgreSQL insists.
class PgCluster
{
public:
    PgCluster() = default;
    ~PgCluster() { stop(); }
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    bool start(QString *error);
    void stop();
    // Stops the server (its sessions end) and starts it again on the same data.
    bool restart(QString *error);
    bool isRunning() const { return m_running; }

    // How the programs reach it: the socket folder as host, the password in clear.
    AccountServerSettings settings() const;
    static QString password() { return QStringLiteral("Pg-Test-Secret"); }
    // The newest installed server version's programs (initdb, pg_ctl, postgres).
    static QString binFolder();

private:
    bool run(const QString &program, const QStringList &arguments, QString *error);
    QString dataFolder() const;

    QTemporaryDir m_dir;
    bool m_running = false;
};
