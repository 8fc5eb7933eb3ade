#include "TSocketDispatcher.h"

#include "ConnectionGate.h"

#include <QHostAddress>
#include <QTimer>

#include <atomic>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<quint64> nextConnectionId{1};

QString peerAddress(qintptr descriptor)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return QString();
    const QHostAddress address(reinterpret_cast<const sockaddr *>(&storage));
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// A new thread needs a file for its wake-up, and Qt ends the whole program when it cannot make
// one; so a new thread is made only while a few more files can still be opened.
constexpr int SpareFilesForThread = 16;

bool filesToSpare(int near)
{
    int made[SpareFilesForThread];
    int count = 0;
    while (count < SpareFilesForThread) {
        const int fd = ::fcntl(near, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            break;
        made[count++] = fd;
    }
    for (int i = 0; i < count; ++i)
        ::close(made[i]);
    return count == SpareFilesForThread;
}

constexpr int AcceptRetryMs = 250;

} // namespace

TSocketDispatcher::TSocketDispatcher(const PortSettings &settings, QObject *parent)
    : QTcpServer(parent)
    , m_settings(settings)
{
    // A burst of counters starting together must not find the queue full.
    setListenBacklogSize(1024);
    // Out of files, the port stops taking connections; it takes them again once some have ended.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        QTimer::singleShot(AcceptRetryMs, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

TSocketDispatcher::~TSocketDispatcher()
{
    Close();
}

bool TSocketDispatcher::Open(QString *error)
{
    if (isListening())
        return true;
    if (m_settings.Port < 0 || m_settings.Port > 65535) {
        if (error)
            *error = QStringLiteral("The port number is out of range");
        return false;
    }
    if (!listen(QHostAddress::Any, quint16(m_settings.Port))) {
        if (error)
            *error = errorString();
        return false;
    }
    return true;
}

void TSocketDispatcher::Close()
{
    close();
    // Every connection of the port ends; the main thread waits for each thread, which never
    // waits for the main thread, so this cannot hang on a finishing connection.
    const auto active = m_active;
    m_active.clear();
    for (auto it = active.constBegin(); it != active.constEnd(); ++it) {
        retire(it.value());
        released(it.key());
        if (m_reported.contains(it.key()))
            emit connectionRemoved(it.key());
    }
    m_reported.clear();
    const auto cache = m_cache;
    m_cache.clear();
    for (TSocketDispatcherThread *thread : cache)
        retire(thread);
}

bool TSocketDispatcher::dropConnection(quint64 id)
{
    TSocketDispatcherThread *thread = m_active.value(id);
    if (!thread)
        return false;
    thread->dropConnection(id);
    return true;
}

void TSocketDispatcher::retire(TSocketDispatcherThread *thread)
{
    thread->disconnect(this);
    thread->stopAndWait();
    delete thread;
}

void TSocketDispatcher::released(quint64 id)
{
    const auto it = m_admitted.constFind(id);
    if (it == m_admitted.constEnd())
        return;
    ConnectionGate::instance().closed(it->address, it->loggedIn);
    m_admitted.erase(it);
}

void TSocketDispatcher::connectionLoggedIn(quint64 id)
{
    const auto it = m_admitted.find(id);
    if (it == m_admitted.end() || it->loggedIn)
        return;
    it->loggedIn = true;
    ConnectionGate::instance().loggedIn(it->address);
}

void TSocketDispatcher::incomingConnection(qintptr socketDescriptor)
{
    // Refused before it costs a thread: a flood of connections must not take the server down.
    const QString address = peerAddress(socketDescriptor);
    QString why;
    if (!ConnectionGate::instance().admit(address, &why)) {
        ::close(int(socketDescriptor));
        emit connectionRefused(address, why);
        return;
    }
    if (m_cache.isEmpty() && !filesToSpare(int(socketDescriptor))) {
        ConnectionGate::instance().closed(address, false);
        ::close(int(socketDescriptor));
        emit connectionRefused(address, QStringLiteral("the server has no files to spare for another connection"));
        return;
    }
    TSocketDispatcherThread *thread = m_cache.isEmpty() ? nullptr : m_cache.takeLast();
    if (!thread) {
        thread = new TSocketDispatcherThread;
        connect(thread, &TSocketDispatcherThread::connectionStarted, this, &TSocketDispatcher::connectionStarted,
                Qt::QueuedConnection);
        connect(thread, &TSocketDispatcherThread::connectionLoggedIn, this, &TSocketDispatcher::connectionLoggedIn,
                Qt::QueuedConnection);
        connect(thread, &TSocketDispatcherThread::connectionEnded, this,
                [this, thread](quint64 id) { connectionEnded(thread, id); }, Qt::QueuedConnection);
    }
    ConnectionParams params;
    params.id = nextConnectionId++;
    params.port = serverPort();
    params.timeoutMinutes = qMax(0, m_settings.Timeout);
    params.registeredOnly = m_registeredOnly ? m_registeredOnly() : true;
    params.programFolder = m_programFolder;
    params.clock = m_clock;
    params.idleCheckMs = m_idleCheckMs;
    params.helloTimeoutMs = m_limits.helloSeconds() * 1000;
    params.loginTimeoutMs = m_limits.loginSeconds() * 1000;
    params.statementLimitMs = m_limits.statementSeconds() * 1000;
    params.systemStatementLimitMs = m_limits.sysStatementSeconds() * 1000;
    params.writeLimitMs = m_limits.writeSeconds() * 1000;
    params.tls = m_tls;
    params.requireTls = m_settings.RequireTls;
    m_active.insert(params.id, thread);
    m_admitted.insert(params.id, {address, false});
    thread->serve(socketDescriptor, params);
}

void TSocketDispatcher::connectionStarted(quint64 id, const QString &peerAddress, int port, const QDateTime &lastActivity)
{
    if (!m_active.contains(id))
        return;   // already ended or the port was closed meanwhile
    m_reported.insert(id, true);
    emit connectionAdded(id, peerAddress, port, lastActivity);
}

void TSocketDispatcher::connectionEnded(TSocketDispatcherThread *thread, quint64 id)
{
    // The id, not the thread, says which connection ended: a parked thread may serve a new one by now.
    const auto it = m_active.constFind(id);
    if (it == m_active.constEnd() || it.value() != thread)
        return;
    m_active.erase(it);
    released(id);
    if (m_reported.remove(id))
        emit connectionRemoved(id);
    if (m_cache.size() < m_settings.ThreadCacheSize && isListening())
        m_cache.append(thread);
    else
        retire(thread);
}
