#pragma once

#include <QDateTime>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class ConnectionSession;
class TlsServerContext;
class TFDServer;

// Where connection threads take the time from, in milliseconds since the epoch (UTC, so that no
// time zone is looked up per request); tests put in a clock they move by hand.
using ServerClock = std::function<qint64()>;

// What one accepted connection is served with.
struct ConnectionParams
{
    quint64 id = 0;
    int port = 0;                 // the port the client reached
    int timeoutMinutes = 0;       // idle limit; 0 = none
    bool registeredOnly = true;
    QString programFolder;
    ServerClock clock;            // empty: the system clock
    int idleCheckMs = 60000;      // how often the idle limit is looked at
    // A connection that has not said hello, or not logged in, this long after it came is closed.
    int helloTimeoutMs = 10000;
    int loginTimeoutMs = 60000;
    // How long the statements of one request may run: an operator's, a system operator's.
    int statementLimitMs = 30000;
    int systemStatementLimitMs = 300000;
    int writeLimitMs = 5000;      // one write of an operator on the shop's writer
    // A client that opens with a TLS handshake gets TLS with this identity (none: refused);
    // with `requireTls` one that does not is refused.
    std::shared_ptr<const TlsServerContext> tls;
    bool requireTls = false;
};

// One thread per connection, for the whole life of the connection. The thread runs an event loop
// in which a ConnectionSession reads requests, runs them on the connection's own data module and
// writes the answers. When the connection ends the thread can be parked by its dispatcher and
// serve a later connection.
//
// The thread never waits for the main thread: it reports through queued signals, so the main
// thread may wait for it (closing a port) at any time.
class TSocketDispatcherThread : public QThread
{
    Q_OBJECT
public:
    explicit TSocketDispatcherThread(QObject *parent = nullptr);
    ~TSocketDispatcherThread() override;

    // Main thread: hands an accepted socket to the thread (started on first use).
    void serve(qintptr socketDescriptor, const ConnectionParams &params);
    // Main thread: ends the connection and the thread, and waits for it. A running statement is
    // interrupted and a queued password check gives up.
    void stopAndWait();
    // Main thread: ends connection `id` if this thread still serves it; the thread stays for the
    // next one. A running statement of it is interrupted.
    void dropConnection(quint64 id);

    quint64 connectionId() const { return m_connectionId; }

    // For the session on this thread.
    const std::atomic_bool &stopRequested() const { return m_stop; }
    void setActiveModule(TFDServer *module);
    bool takePendingSocket(qintptr socketDescriptor);

signals:
    // Emitted on this thread; receivers in the main thread get them queued.
    void connectionStarted(quint64 id, const QString &peerAddress, int port, const QDateTime &lastActivity);
    void connectionLoggedIn(quint64 id);
    void connectionEnded(quint64 id);

protected:
    void run() override;

private:
    ConnectionSession *m_session = nullptr;
    QSemaphore m_ready;
    std::atomic_bool m_stop{false};
    quint64 m_connectionId = 0;
    QMutex m_lock;                  // guards the two below
    TFDServer *m_module = nullptr;
    qintptr m_pendingSocket = -1;   // handed over but not yet taken by the session
};
