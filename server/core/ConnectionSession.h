#pragma once

#include "TSocketDispatcherThread.h"
#include "common/SqliteMemory.h"
#include "common/Wire.h"

#include <QCborMap>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QSocketNotifier;
class SessionTransport;
class TFDServer;

// Serves one connection on its thread: frames in, one answer per request, in order. Before a
// hello nothing is served; before a login only hello, login and ping, in small frames, within a
// deadline, and without a database connection of its own. A broken frame, a vanished client or a
// stop request ends the connection; the session is then ready for the next one.
class ConnectionSession : public QObject
{
    Q_OBJECT
public:
    explicit ConnectionSession(TSocketDispatcherThread *thread);
    ~ConnectionSession() override;

    void serve(qintptr socketDescriptor, const ConnectionParams &params);
    void checkIdle();
    // Ends connection `id` at once when it is the one served (the console's "disconnect").
    void drop(quint64 id);

signals:
    void started(quint64 id, const QString &peerAddress, int port, const QDateTime &lastActivity);
    void loggedIn(quint64 id);
    void ended(quint64 id);

private:
    qint64 now() const;
    void pump(bool mayRead = false);
    void readReady();
    void writeReady();
    void flushOut();
    void setReading(bool on);
    void closeSocket();
    // The first bytes tell a TLS client from a plain one. false: nothing to tell yet, or the
    // connection is ending.
    bool chooseTransport();
    void refusePlain(const QCborMap &request);
    // One request, answered whatever its work throws: the exception ends the request, never the
    // server (serveRequest does the work).
    void handle(const QCborMap &request);
    void serveRequest(const QCborMap &request);
    QCborMap hello(const QCborMap &request);
    void login(const QCborMap &request, const QCborValue &id);
    void memberPassword(const QCborMap &request, const QCborValue &id);
    void changePassword(const QCborMap &request, const QCborValue &id);
    void setPassword(const QCborMap &request, const QCborValue &id);
    // Both password requests write through here: the new password's bounds, the operator's row
    // read, the request's own check against it, then the hash made here and written over exactly
    // the row read. false once it has answered a refusal (or the connection is closing).
    struct PasswordWrite
    {
        qint64 operatorAutId = 0;
        QString newPassword;
        bool mustChange = false;   // the operator changes it at the next login
        QString badLength;         // the answer to an empty or too long new password
        QString missing;           // the answer when the operator's row is gone
        // May refuse (after answering); none: the row read is enough.
        std::function<bool(const QString &userId, const QString &stored)> check;
    };
    bool writePassword(const PasswordWrite &write, const QCborValue &id, QString *hash);
    void startModule(qint64 operatorAutId, bool isSys, bool mustChange, const QString &storedPassword);
    // The login's place among the operator's and the address's logged-in connections
    // (serverbudget::takeLogin); a login again as the same operator keeps it.
    bool takeSeat(qint64 operatorAutId, QString *why);
    void releaseSeat();
    // false: the operator's right to this connection has gone (deleted, password or system mark
    // changed); the connection is then ending.
    bool stillEntitled(const QCborValue &id);
    void startCursorTimer();
    void loginDeadline();
    bool peerGone() const;
    void openRequest(const QString &op, const QCborMap &request, const QCborValue &id);
    void moduleRequest(const QString &op, const QCborMap &request, const QCborValue &id);
    void logFailure(const QString &op, const QCborMap &request, const QString &error) const;
    void send(QCborMap response, const QCborValue &id);
    void sendFrame(const QByteArray &frame);
    void closeAfterWrites(const QString &reason, const QString &cause);
    // Queued and held to a few entries a minute per cause: clients can drive these.
    void logError(const QString &message, const QString &cause) const;
    void finish();
    void resume();
    void writesDone();
    // Whether the frame at the head of the input may be read now (its memory counted); false: it
    // waits, and the connection reads nothing meanwhile.
    bool admitFrame();

    TSocketDispatcherThread *m_thread;
    ConnectionParams m_params;
    QString m_peer;   // the client's address, for log lines
    // The bare socket: one recv per readiness and one send per answer, without a second buffer;
    // through TLS when the client opened with it.
    int m_fd = -1;
    std::unique_ptr<SessionTransport> m_transport;   // none until the client's first bytes
    bool m_plainRefused = false;   // a plain client on a TLS-only port: its hello gets the reason
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_out;          // answer bytes the kernel has not taken yet
    qsizetype m_outPos = 0;
    // On the server's memory budget (sqlitememory): the request being served, the answers the
    // client has not taken, the large request frame being read.
    sqlitememory::Held m_requestHeld;
    sqlitememory::Held m_outHeld;
    sqlitememory::Held m_frameHeld;
    QTimer m_frameTimer;       // a large request waiting for memory asks again
    qint64 m_frameWaitSince = 0;
    std::unique_ptr<char[]> m_in;   // reused for every recv
    wire::FrameReader m_reader;
    std::unique_ptr<TFDServer> m_module;
    QTimer m_idleTimer;
    QTimer m_closeTimer;   // a peer that never reads cannot hold a closing connection
    QTimer m_loginTimer;   // hello, then login, must come in time
    QTimer m_cursorTimer;
    qint64 m_lastActivity = 0;
    bool m_active = false;
    bool m_closing = false;
    bool m_inPump = false;
    bool m_sawRequest = false;
    bool m_saidHello = false;
    bool m_loggedIn = false;
    // The logged-in operator: its statements run as this operator (TFDServer::caller()).
    qint64 m_operatorAutId = 0;
    bool m_operatorIsSys = false;
    bool m_mustChange = false;   // only changePassword is served until the password is changed
    QString m_operatorPassword;  // the stored hash the login was checked against
    // When the operator's row was last read: read again when a write through this server may have
    // changed it, and after a second besides (a change by hand on the server's machine).
    bool m_entitledRead = false;
    quint64 m_entitledGeneration = 0;
    qint64 m_entitledAt = 0;
    qint64 m_startedAt = 0;
    bool m_seatHeld = false;
    qint64 m_seatOperator = 0;
    int m_pauses = 0;     // > 0: requests wait (a slowed failed login, a full write buffer)
    bool m_writeBlocked = false;
};
