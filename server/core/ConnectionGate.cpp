#include "ConnectionGate.h"

#include <sys/resource.h>

namespace {

// A socket, its thread's wake-up file, the module's database and its write-ahead log, and room
// for the password check and the log files it writes. Cursors hold files beyond these: they
// share a third of the limit across the server (serverbudget), which this leaves to them.
constexpr int FilesPerConnection = 6;
constexpr int FilesKeptFree = 200;   // the program's own: database, logs, backups, the console

} // namespace

ConnectionGate &ConnectionGate::instance()
{
    static ConnectionGate gate;
    return gate;
}

ConnectionGate::ConnectionGate()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        m_connections = connectionsForFileLimit(qint64(files.rlim_cur));
}

int ConnectionGate::connectionsForFileLimit(qint64 openFiles)
{
    return int(qBound(qint64(1), (openFiles - FilesKeptFree) * 2 / 3 / FilesPerConnection, qint64(MostConnections)));
}

void ConnectionGate::setLimits(int connections, int pendingPerAddress)
{
    m_connections = qMax(1, connections);
    m_pendingPerAddress = qMax(1, pendingPerAddress);
}

bool ConnectionGate::admit(const QString &address, QString *why)
{
    if (m_open >= m_connections) {
        if (why)
            *why = QStringLiteral("the server has %1 connections, its most").arg(m_open);
        return false;
    }
    int &pending = m_pending[address];
    if (pending >= m_pendingPerAddress) {
        if (why)
            *why = QStringLiteral("%1 connections from this address have not logged in yet").arg(pending);
        return false;
    }
    ++pending;
    ++m_open;
    return true;
}

void ConnectionGate::loggedIn(const QString &address)
{
    const auto it = m_pending.find(address);
    if (it != m_pending.end() && --it.value() <= 0)
        m_pending.erase(it);
}

void ConnectionGate::closed(const QString &address, bool loggedIn)
{
    if (!loggedIn)
        this->loggedIn(address);
    m_open = qMax(0, m_open - 1);
}
