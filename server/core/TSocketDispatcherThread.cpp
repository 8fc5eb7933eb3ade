/*
 * Hands accepted sockets from the main thread to a session that lives on a worker thread's event
 * loop. serve starts the thread when it is not running and queues the socket; run keeps the
 * session for as long as exec runs and passes its signals on. The lock guards the module pointer
 * and the pending socket, so that stopAndWait can interrupt a statement and close a socket the
 * session has not taken.
 */
#include "TSocketDispatcherThread.h"

#include "ConnectionSession.h"
#include "server/datamodule/UFDServerDM.h"

#include <unistd.h>

TSocketDispatcherThread::TSocketDispatcherThread(QObject *parent)
    : QThread(parent)
{
}

TSocketDispatcherThread::~TSocketDispatcherThread()
{
    stopAndWait();
}

void TSocketDispatcherThread::run()
{
    ConnectionSession session(this);
    connect(&session, &ConnectionSession::started, this, &TSocketDispatcherThread::connectionStarted, Qt::DirectConnection);
    connect(&session, &ConnectionSession::loggedIn, this, &TSocketDispatcherThread::connectionLoggedIn, Qt::DirectConnection);
    connect(&session, &ConnectionSession::ended, this, &TSocketDispatcherThread::connectionEnded, Qt::DirectConnection);
    m_session = &session;
    m_ready.release();
    exec();
    m_session = nullptr;
}

void TSocketDispatcherThread::serve(qintptr socketDescriptor, const ConnectionParams &params)
{
    if (!isRunning()) {
        m_stop = false;
        start();
        // Waits until run has set m_session; without this the call below could be queued on a null
        // session.
        m_ready.acquire();
    }
    m_connectionId = params.id;
    {
        QMutexLocker locker(&m_lock);
        m_pendingSocket = socketDescriptor;
    }
    ConnectionSession *session = m_session;
    QMetaObject::invokeMethod(session, [session, socketDescriptor, params] { session->serve(socketDescriptor, params); },
                              Qt::QueuedConnection);
}

bool TSocketDispatcherThread::takePendingSocket(qintptr socketDescriptor)
{
    QMutexLocker locker(&m_lock);
    if (m_pendingSocket != socketDescriptor)
        return false;
    // Whoever sets this to -1 under the lock takes over the descriptor, so stopAndWait then leaves
    // it alone.
    m_pendingSocket = -1;
    return true;
}

void TSocketDispatcherThread::setActiveModule(TFDServer *module)
{
    QMutexLocker locker(&m_lock);
    m_module = module;
}

void TSocketDispatcherThread::dropConnection(quint64 id)
{
    if (id != m_connectionId)
        return;
    {
        QMutexLocker locker(&m_lock);
        if (m_module)
            m_module->interrupt();
    }
    if (ConnectionSession *session = m_session)
        QMetaObject::invokeMethod(session, [session, id] { session->drop(id); }, Qt::QueuedConnection);
}

void TSocketDispatcherThread::stopAndWait()
{
    m_stop = true;
    {
        QMutexLocker locker(&m_lock);
        if (m_module)
            m_module->interrupt();
    }
    if (isRunning()) {
        quit();
        wait();
    }
    QMutexLocker locker(&m_lock);
    if (m_pendingSocket != -1) {
        ::close(int(m_pendingSocket));
        m_pendingSocket = -1;
    }
}
