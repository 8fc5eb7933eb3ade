#pragma once

#include <QHash>
#include <QString>

// Who may connect, over all ports: a client address may have only a few connections that have not
// logged in yet, and the server as a whole only as many connections as its open-file limit
// carries. A connection beyond either is closed as soon as it is accepted, before it costs a
// thread; one that has logged in no longer counts against its address. Main thread only.
class ConnectionGate
{
public:
    static constexpr int PendingPerAddress = 32;
    static constexpr int MostConnections = 5000;

    static ConnectionGate &instance();

    // From the process's limit of open files: each connection takes a socket, its thread's wake-up
    // file and, once logged in, the database's files; two thirds of the limit go to connections,
    // the rest to the cursors of all of them.
    static int connectionsForFileLimit(qint64 openFiles);
    void setLimits(int connections, int pendingPerAddress);
    int connectionLimit() const { return m_connections; }

    // false: refuse the connection; `why` says which limit.
    bool admit(const QString &address, QString *why = nullptr);
    void loggedIn(const QString &address);
    void closed(const QString &address, bool loggedIn);

    int open() const { return m_open; }
    int pending(const QString &address) const { return m_pending.value(address); }

private:
    ConnectionGate();

    int m_connections = MostConnections;
    int m_pendingPerAddress = PendingPerAddress;
    int m_open = 0;
    QHash<QString, int> m_pending;
};
