#pragma once

#include "PortSettings.h"
#include "TSocketDispatcherThread.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <functional>

// One listening port. Each accepted connection gets a thread of its own, taken from the port's
// thread cache or made new; a finished connection's thread is parked in the cache while there is
// room. Closing the port ends every connection of it and empties the cache.
class TSocketDispatcher : public QTcpServer
{
    Q_OBJECT
public:
    explicit TSocketDispatcher(const PortSettings &settings, QObject *parent = nullptr);
    ~TSocketDispatcher() override;

    PortSettings settings() const { return m_settings; }
    // Takes effect for connections accepted afterwards; the port itself changes on the next Open.
    void setSettings(const PortSettings &settings) { m_settings = settings; }
    int Port() const { return m_settings.Port; }

    // Listens on every address. The reason of a failure is in `error`.
    bool Open(QString *error = nullptr);
    void Close();
    bool isOpen() const { return isListening(); }
    quint16 boundPort() const { return serverPort(); }
    int activeConnections() const { return int(m_active.size()); }
    int cachedThreads() const { return int(m_cache.size()); }
    // Ends one connection of this port; its row goes when its thread reports the end.
    bool dropConnection(quint64 id);

    // What each accepted connection is given besides the port settings.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    void setRegisteredOnly(std::function<bool()> source) { m_registeredOnly = std::move(source); }
    void setClock(ServerClock clock) { m_clock = std::move(clock); }
    void setIdleCheckInterval(int ms) { m_idleCheckMs = ms; }
    void setLimits(const ConnectionLimits &limits) { m_limits = limits; }
    void setTls(std::shared_ptr<const TlsServerContext> tls) { m_tls = std::move(tls); }

signals:
    void connectionAdded(quint64 id, const QString &peerAddress, int port, const QDateTime &lastActivity);
    void connectionRemoved(quint64 id);
    // A connection closed as soon as it came (ConnectionGate).
    void connectionRefused(const QString &peerAddress, const QString &why);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void connectionStarted(quint64 id, const QString &peerAddress, int port, const QDateTime &lastActivity);
    void connectionEnded(TSocketDispatcherThread *thread, quint64 id);
    void connectionLoggedIn(quint64 id);
    void released(quint64 id);
    void retire(TSocketDispatcherThread *thread);

    PortSettings m_settings;
    QString m_programFolder;
    std::function<bool()> m_registeredOnly;
    ServerClock m_clock;
    int m_idleCheckMs = 60000;
    QHash<quint64, TSocketDispatcherThread *> m_active;
    QHash<quint64, bool> m_reported;   // connections whose row was added
    struct Admitted { QString address; bool loggedIn = false; };
    QHash<quint64, Admitted> m_admitted;   // counted by the ConnectionGate
    ConnectionLimits m_limits;
    std::shared_ptr<const TlsServerContext> m_tls;
    QList<TSocketDispatcherThread *> m_cache;
};
