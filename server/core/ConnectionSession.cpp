#include "ConnectionSession.h"

#include "SessionTransport.h"

#include "common/ErrorLog.h"
#include "common/Password.h"
#include "common/SqliteMemory.h"
#include "server/datamodule/ServerBudget.h"
#include "server/datamodule/ServerClasses.h"
#include "server/datamodule/ServerLogin.h"
#include "server/datamodule/UFDServerDM.h"

#include <QCborArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 ReadChunk = 256 << 10;
// Answers waiting for a slow reader: above the high mark no further request is taken.
constexpr qint64 WriteHighMark = 16 << 20;
constexpr qint64 WriteLowMark = 1 << 20;
constexpr int CloseGraceMs = 5000;
constexpr int LoggedTextLength = 40;   // of texts a client chose, in log lines
constexpr int CursorCheckMs = 60 * 1000;
constexpr int MaxPasswordLength = 64;   // typed passwords; the hash is what is stored
constexpr qint64 EntitlementRereadMs = 1000;   // the operator's row, when nothing through this server changed it
constexpr qsizetype KeptOutCapacity = 1 << 20;   // an answer buffer kept for the next answer
// A request frame above this is read only once its memory is counted: the frame, its CBOR values
// and the values decoded from them (texts twice over) take about FrameCost times its length.
constexpr quint32 LargeFrame = 64 << 10;
constexpr qint64 FrameCost = 3;
constexpr int FrameRetryMs = 50;
constexpr qint64 FrameWaitMs = 30 * 1000;

QCborMap failure(const QString &error)
{
    QCborMap response;
    response.insert(QLatin1String("ok"), false);
    response.insert(QLatin1String("error"), error);
    return response;
}

// An operator's password check held back after too many failures (login, changePassword).
QCborMap loginThrottled(qint64 waitMs)
{
    return failure(QStringLiteral("%1 for this operator; try again in %2 s")
                       .arg(QLatin1String(wire::LoginThrottled))
                       .arg((waitMs + 999) / 1000));
}

QCborMap success()
{
    QCborMap response;
    response.insert(QLatin1String("ok"), true);
    return response;
}

QString peerText(int fd)
{
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return QString();
    const QHostAddress address(reinterpret_cast<const sockaddr *>(&storage));
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

ConnectionSession::ConnectionSession(TSocketDispatcherThread *thread)
    : m_thread(thread)
{
    connect(&m_idleTimer, &QTimer::timeout, this, &ConnectionSession::checkIdle);
    m_closeTimer.setSingleShot(true);
    connect(&m_closeTimer, &QTimer::timeout, this, &ConnectionSession::finish);
    m_loginTimer.setSingleShot(true);
    connect(&m_loginTimer, &QTimer::timeout, this, &ConnectionSession::loginDeadline);
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        if (!m_active || m_frameWaitSince == 0)
            return;
        if (admitFrame())
            pump(true);
    });
    // Cursors left unread end even while the client says nothing.
    connect(&m_cursorTimer, &QTimer::timeout, this, [this] {
        if (m_module)
            m_module->expireCursors();
    });
}

ConnectionSession::~ConnectionSession()
{
    m_thread->setActiveModule(nullptr);
    m_module.reset();
    releaseSeat();
    closeSocket();
}

bool ConnectionSession::chooseTransport()
{
    char first = 0;
    ssize_t got;
    do
        got = ::recv(m_fd, &first, 1, MSG_PEEK);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    if (got <= 0) {
        finish();
        return false;
    }
    // A TLS handshake record starts with 22; a plain frame so starting would be far above the limit.
    if (first == 0x16) {
        if (!m_params.tls) {
            closeAfterWrites(QStringLiteral("TLS connection from %1 on port %2 refused: the server has no TLS certificate")
                                 .arg(m_peer).arg(m_params.port),
                             QStringLiteral("tls"));
            return false;
        }
        m_transport = SessionTransport::tls(m_fd, *m_params.tls);
        return true;
    }
    m_transport = SessionTransport::plain(m_fd);
    m_plainRefused = m_params.requireTls;
    return true;
}

// Told in the protocol, so the client can say what is wrong; then the connection ends.
void ConnectionSession::refusePlain(const QCborMap &request)
{
    QCborMap response = failure(QString::fromLatin1(wire::TlsRequired));
    send(response, request.value(QLatin1String("id")));
    closeAfterWrites(QStringLiteral("Plain connection from %1 on port %2 refused: the port takes TLS only").arg(m_peer).arg(m_params.port),
                     QStringLiteral("tls"));
}

void ConnectionSession::closeSocket()
{
    // Possibly inside a notifier's own signal: disabled now, deleted later.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_transport)
        m_transport->close();
    m_transport.reset();
    m_plainRefused = false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_out = QByteArray();
    m_outPos = 0;
    m_outHeld.clear();
    m_frameHeld.clear();
}

qint64 ConnectionSession::now() const
{
    return m_params.clock ? m_params.clock() : QDateTime::currentMSecsSinceEpoch();
}

void ConnectionSession::logError(const QString &message, const QString &cause) const
{
    qWarning("%s", qPrintable(message.left(errorlog::MaxMessageLength)));
    errorlog::post(QDir(m_params.programFolder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("FDServer"), message, cause);
}

void ConnectionSession::serve(qintptr socketDescriptor, const ConnectionParams &params)
{
    if (!m_thread->takePendingSocket(socketDescriptor))
        return;
    m_params = params;
    m_reader = wire::FrameReader();
    m_reader.setLimit(wire::MaxFrameBeforeLogin);
    m_closing = false;
    m_sawRequest = false;
    m_saidHello = false;
    m_loggedIn = false;
    m_pauses = 0;
    m_writeBlocked = false;

    const int fd = int(socketDescriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        logError(QStringLiteral("Cannot take over an accepted connection on port %1: %2").arg(params.port).arg(qt_error_string(errno)),
                 QStringLiteral("accept"));
        ::close(fd);
        emit ended(params.id);
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_fd = fd;
    if (!m_in)
        m_in.reset(new char[ReadChunk]);
    // The kernel holds what we do not take yet, so a client that floods requests is slowed by TCP itself.
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ConnectionSession::readReady);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ConnectionSession::writeReady);

    m_peer = peerText(fd);
    // A reused thread starts its connection afresh, with the time of this connection.
    m_lastActivity = now();
    m_active = true;
    emit started(params.id, m_peer, params.port, QDateTime::fromMSecsSinceEpoch(m_lastActivity));
    if (params.timeoutMinutes > 0)
        m_idleTimer.start(qMax(1, params.idleCheckMs));
    m_startedAt = QDeadlineTimer::current().deadline();
    loginDeadline();
    startCursorTimer();
    pump(true);
}

// Often enough that no cursor holds its snapshot much beyond the server's cursor life.
void ConnectionSession::startCursorTimer()
{
    m_cursorTimer.start(qBound(100, serverbudget::settings().cursorLifeMs / 4, CursorCheckMs));
}

// Silent connections cannot hold the server's threads and files: hello comes within seconds,
// the login within its limit from the connection's start.
void ConnectionSession::loginDeadline()
{
    if (!m_active || m_loggedIn) {
        m_loginTimer.stop();
        return;
    }
    const int limit = m_saidHello || m_params.helloTimeoutMs <= 0 ? m_params.loginTimeoutMs : m_params.helloTimeoutMs;
    if (limit <= 0) {
        m_loginTimer.stop();
        return;
    }
    const qint64 left = m_startedAt + limit - QDeadlineTimer::current().deadline();
    if (left > 0) {
        m_loginTimer.start(int(left));
        return;
    }
    closeAfterWrites(QStringLiteral("Connection from %1 on port %2 closed: no %3 in time")
                         .arg(m_peer)
                         .arg(m_params.port)
                         .arg(m_saidHello ? QStringLiteral("login") : QStringLiteral("hello")),
                     QStringLiteral("deadline"));
}

// The client closed its end (or the server is stopping): what it asked for is no longer wanted.
bool ConnectionSession::peerGone() const
{
    if (m_thread->stopRequested() || m_fd < 0)
        return true;
    pollfd p{m_fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void ConnectionSession::checkIdle()
{
    if (!m_active || m_params.timeoutMinutes <= 0)
        return;
    const qint64 idleMs = now() - m_lastActivity;
    if (idleMs > qint64(m_params.timeoutMinutes) * 60 * 1000)
        finish();
}

void ConnectionSession::drop(quint64 id)
{
    if (!m_active || m_params.id != id)
        return;
    finish();
}

void ConnectionSession::readReady()
{
    pump(true);
}

// Reading stops while requests wait, or the level-triggered notifier would spin.
void ConnectionSession::setReading(bool on)
{
    if (m_readNotifier && m_readNotifier->isEnabled() != on)
        m_readNotifier->setEnabled(on);
}

// `mayRead`: the socket was reported readable, so one recv is worth making; otherwise only what is
// buffered is served and the notifier says when more has come.
void ConnectionSession::pump(bool mayRead)
{
    if (m_inPump)
        return;
    m_inPump = true;
    while (m_active && !m_closing && m_pauses == 0 && !m_thread->stopRequested()) {
        if (!admitFrame())
            break;
        QCborMap request;
        const auto status = m_reader.next(&request);
        if (status == wire::FrameReader::Status::Message) {
            m_lastActivity = now();
            if (m_plainRefused) {
                refusePlain(request);
                break;
            }
            handle(request);
            m_frameHeld.clear();
            continue;
        }
        if (status == wire::FrameReader::Status::Error) {
            closeAfterWrites(QStringLiteral("Invalid data packet from %1 on port %2: %3")
                                 .arg(m_peer)
                                 .arg(m_params.port)
                                 .arg(m_reader.errorString()),
                             QStringLiteral("frame"));
            break;
        }
        // Decrypted bytes already taken off the socket: the notifier would not say they are there.
        if (m_transport && m_transport->pending())
            mayRead = true;
        if (!mayRead || m_fd < 0)
            break;
        mayRead = false;
        if (!m_transport && !chooseTransport())
            break;
        const qint64 got = m_transport->receive(m_in.get(), ReadChunk);
        if (got > 0) {
            m_reader.append(m_in.get(), qsizetype(got));
            // A full buffer: more is probably waiting. (TLS gives a record at a time; the rest
            // waits in the socket, and the notifier says so after the timers have had their turn.)
            mayRead = got == ReadChunk;
            continue;
        }
        if (got == SessionTransport::WouldBlock) {
            // A handshake message the socket could not take yet: go on when it can.
            if (m_transport->receiveWantsWrite() && m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            break;
        }
        const QString why = m_transport->failure();
        if (!why.isEmpty())
            logError(QStringLiteral("TLS connection from %1 on port %2 ended: %3").arg(m_peer).arg(m_params.port).arg(why),
                     QStringLiteral("tls"));
        finish();   // the client has gone (closed, or an error)
        break;
    }
    if (m_active && !m_closing)
        setReading(m_pauses == 0);
    m_inPump = false;
}

// A large request is read only once the memory it will take (its frame, the values decoded from
// it) is counted under the server's limit: until then it waits unread in the socket, and a client
// whose request finds no room for a while is closed. Frames up to LargeFrame are read at once.
bool ConnectionSession::admitFrame()
{
    const quint32 length = m_reader.headLength();
    if (length <= LargeFrame || length > m_reader.limit() || m_frameHeld.bytes() > 0)
        return true;
    if (m_frameHeld.grow(qint64(length) * FrameCost)) {
        m_reader.reserveHead();
        if (m_frameWaitSince != 0) {
            m_frameWaitSince = 0;
            --m_pauses;
        }
        return true;
    }
    // One that could never fit is not waited for.
    const qint64 limit = sqlitememory::limit();
    const bool never = limit > 0 && qint64(length) * FrameCost > limit;
    const qint64 at = QDeadlineTimer::current().deadline();
    if (never) {
        closeAfterWrites(QStringLiteral("Connection from %1 on port %2 closed: its request of %3 bytes needs more than the "
                                        "server's memory limit")
                             .arg(m_peer)
                             .arg(m_params.port)
                             .arg(length),
                         QStringLiteral("memory"));
        return false;
    }
    if (m_frameWaitSince == 0) {
        m_frameWaitSince = at;
        ++m_pauses;
    } else if (at - m_frameWaitSince > FrameWaitMs) {
        closeAfterWrites(QStringLiteral("Connection from %1 on port %2 closed: its request of %3 bytes found no room in the "
                                        "server's memory for %4 s")
                             .arg(m_peer)
                             .arg(m_params.port)
                             .arg(length)
                             .arg(FrameWaitMs / 1000),
                         QStringLiteral("memory"));
        return false;
    }
    m_frameTimer.start(FrameRetryMs);
    return false;
}

void ConnectionSession::resume()
{
    if (m_pauses > 0)
        --m_pauses;
    pump();
}

void ConnectionSession::writesDone()
{
    if (m_writeBlocked && m_out.size() - m_outPos < WriteLowMark) {
        m_writeBlocked = false;
        resume();
    }
}

// Hands the kernel what it will take now; a client that has gone ends the session at once.
void ConnectionSession::flushOut()
{
    while (m_fd >= 0 && m_transport && m_outPos < m_out.size()) {
        const qint64 sent = m_transport->send(m_out.constData() + m_outPos, m_out.size() - m_outPos);
        if (sent > 0) {
            m_outPos += sent;
            continue;
        }
        if (sent == SessionTransport::WouldBlock || sent == 0)
            break;
        finish();
        return;
    }
    if (m_outPos >= m_out.size()) {
        // A small buffer is kept for the next answer; a large one goes back.
        if (m_out.capacity() > KeptOutCapacity)
            m_out = QByteArray();
        else
            m_out.resize(0);
        m_outPos = 0;
    }
    m_outHeld.setTo(m_out.size());
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(m_outPos < m_out.size());
}

void ConnectionSession::writeReady()
{
    flushOut();
    if (!m_active)
        return;
    if (m_transport && m_transport->receiveWantsWrite()) {
        pump(true);
        if (!m_active)
            return;
    }
    if (m_closing && m_out.isEmpty()) {
        finish();
        return;
    }
    writesDone();
}

void ConnectionSession::closeAfterWrites(const QString &reason, const QString &cause)
{
    if (m_closing || m_fd < 0)
        return;
    m_closing = true;
    logError(reason, cause);
    setReading(false);
    // Answers already written still reach the client, then the session ends.
    if (m_out.isEmpty())
        finish();
    else
        m_closeTimer.start(CloseGraceMs);
}

void ConnectionSession::send(QCborMap response, const QCborValue &id)
{
    if (m_fd < 0 || !m_active)
        return;
    if (id.isInteger())
        response.insert(QLatin1String("id"), id);
    QByteArray bytes = wire::frame(response);
    if (bytes.size() <= 4 || quint64(bytes.size() - 4) > wire::MaxFrame) {
        QCborMap tooLarge = failure(QStringLiteral("The answer is too large to send (%1 bytes); ask for fewer rows").arg(bytes.size()));
        if (id.isInteger())
            tooLarge.insert(QLatin1String("id"), id);
        bytes = wire::frame(tooLarge);
    }
    sendFrame(bytes);
}

void ConnectionSession::sendFrame(const QByteArray &bytes)
{
    if (m_fd < 0 || !m_active)
        return;
    // Activity counts until the answer leaves, and is set before the client can see the answer.
    m_lastActivity = now();
    if (m_out.isEmpty()) {
        // The usual case: the whole answer goes in one send, straight from the frame.
        const qint64 sent = m_transport ? m_transport->send(bytes.constData(), bytes.size()) : SessionTransport::Gone;
        if (sent == bytes.size())
            return;
        if (sent == SessionTransport::Gone) {
            finish();   // the client has gone
            return;
        }
        // The frame itself, not a copy of its rest.
        m_out = bytes;
        m_outPos = qMax<qint64>(sent, 0);
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(true);
    } else {
        m_out.append(bytes);
    }
    // Counted until the client has taken it (the request's own count ends with the request).
    m_outHeld.setTo(m_out.size());
    if (!m_writeBlocked && m_out.size() - m_outPos > WriteHighMark) {
        m_writeBlocked = true;
        ++m_pauses;
    }
}

void ConnectionSession::handle(const QCborMap &request)
{
    // The rows and the answer a request makes are counted on the server's memory budget while it
    // is served; what the client has not taken yet stays counted (m_outHeld).
    const sqlitememory::RequestScope scope(&m_requestHeld);
    const auto given = qScopeGuard([this] { m_requestHeld.clear(); });
    try {
        serveRequest(request);
    } catch (...) {
        const QString reason = TFDServer::thrownRefusal();
        const QString op = request.value(QLatin1String("op")).toString();
        logError(QStringLiteral("%1 from %2 threw and was refused: %3").arg(op.left(LoggedTextLength), m_peer, reason),
                 QStringLiteral("thrown"));
        send(failure(reason + QStringLiteral("，这个请求没有完成。")), request.value(QLatin1String("id")));
    }
}

void ConnectionSession::serveRequest(const QCborMap &request)
{
    const QCborValue id = request.value(QLatin1String("id"));
    const QString op = request.value(QLatin1String("op")).toString();
    const bool first = !m_sawRequest;
    m_sawRequest = true;
    if (first && op != QLatin1String("hello")) {
        send(failure(QStringLiteral("The first request must be hello")), id);
        closeAfterWrites(QStringLiteral("Connection from %1 on port %2 began with \"%3\" instead of hello")
                             .arg(m_peer).arg(m_params.port).arg(op.left(LoggedTextLength)),
                         QStringLiteral("hello"));
        return;
    }
    if (!id.isInteger() || id.toInteger() < 0) {
        send(failure(QStringLiteral("A request needs an unsigned integer id")), QCborValue());
        return;
    }

    if (op == QLatin1String("hello")) {
        send(hello(request), id);
    } else if (op == QLatin1String("ping")) {
        send(success(), id);
    } else if (op == QLatin1String("login")) {
        login(request, id);
    } else if (op == QLatin1String("providers") || op == QLatin1String("open") || op == QLatin1String("apply")
               || op == QLatin1String("exec") || op == QLatin1String("batch") || op == QLatin1String("fetch")
               || op == QLatin1String("closeCursor") || op == QLatin1String("memberPassword")
               || op == QLatin1String("stage") || op == QLatin1String("changePassword")
               || op == QLatin1String("setPassword")) {
        if (!m_saidHello)
            send(failure(QStringLiteral("No server object: say hello with an available class first")), id);
        else if (!m_loggedIn || !m_module)
            send(failure(QStringLiteral("Not logged in")), id);
        else if (!stillEntitled(id))
            return;
        else if (op == QLatin1String("changePassword"))
            changePassword(request, id);
        else if (m_mustChange)
            send(failure(QString::fromLatin1(wire::PasswordChangeDue)), id);
        else if (op == QLatin1String("setPassword"))
            setPassword(request, id);
        else if (op == QLatin1String("memberPassword"))
            memberPassword(request, id);
        else if (op == QLatin1String("providers"))
            send(m_module->providers(), id);
        else if (op == QLatin1String("open") || op == QLatin1String("fetch") || op == QLatin1String("closeCursor"))
            openRequest(op, request, id);
        else
            moduleRequest(op, request, id);
    } else {
        send(failure(QStringLiteral("Unknown operation: %1").arg(op)), id);
    }
}

// Answers written straight into their frame: result sets and their pages.
void ConnectionSession::openRequest(const QString &op, const QCborMap &request, const QCborValue &id)
{
    QString failure;
    const QByteArray frame = op == QLatin1String("open") ? m_module->openFrame(request, id, &failure)
        : op == QLatin1String("fetch")                   ? m_module->fetchFrame(request, id, &failure)
                                                         : m_module->closeCursorFrame(request, id, &failure);
    if (!failure.isEmpty())
        logFailure(op, request, failure);
    sendFrame(frame);
}

void ConnectionSession::moduleRequest(const QString &op, const QCborMap &request, const QCborValue &id)
{
    const QCborMap response = op == QLatin1String("apply") ? m_module->apply(request)
        : op == QLatin1String("exec")                      ? m_module->exec(request)
        : op == QLatin1String("stage")                     ? m_module->stage(request)
                                                           : m_module->batch(request);
    if (!response.value(QLatin1String("ok")).toBool())
        logFailure(op, request, response.value(QLatin1String("error")).toString());
    send(response, id);
}

// A refused statement goes back to its client and into the server's log, with who sent it.
void ConnectionSession::logFailure(const QString &op, const QCborMap &request, const QString &error) const
{
    const QString provider = request.value(QLatin1String("provider")).toString();
    logError(QStringLiteral("%1%2 from %3 failed: %4")
                 .arg(op, provider.isEmpty() ? QString() : QLatin1Char(' ') + provider.left(20), m_peer, error),
             QStringLiteral("statement"));
}

QCborMap ConnectionSession::hello(const QCborMap &request)
{
    const QCborValue version = request.value(QLatin1String("version"));
    if (version.isInteger() && version.toInteger() != wire::ProtocolVersion)
        return failure(QStringLiteral("Unsupported protocol version %1").arg(version.toInteger()));
    const QString className = request.value(QLatin1String("class")).toString();
    const auto serverClass = serverclasses::find(className);
    if (!serverClass || (m_params.registeredOnly && !serverClass->sockets))
        return failure(QStringLiteral("Object not available: %1").arg(className.left(LoggedTextLength)));
    m_saidHello = true;
    loginDeadline();   // from now on the login's deadline counts

    const QString database = QDir(m_params.programFolder).filePath(QStringLiteral("Data/DEZire.db"));
    QCborMap response = success();
    response.insert(QLatin1String("server"), QStringLiteral("QMServer"));
    response.insert(QLatin1String("version"), wire::ProtocolVersion);
    response.insert(QLatin1String("dbVersion"), serverlogin::dbVersion(database));
    const QString token = request.value(QLatin1String("token")).toString();
    if (const auto owner = serverlogin::tokenUser(token)) {
        serverlogin::Operator op;
        // The operator's row as it was at the login: a changed password or right, or a deleted
        // operator, ends the token.
        if (serverlogin::operatorById(database, owner->userAutId, &op) && op.fingerprint == owner->rowFingerprint) {
            const bool mustChange = op.row.value(QLatin1String("MustChangePWD")).toBool();
            QString why;
            if (!takeSeat(op.autId, &why))
                return failure(why);
            startModule(op.autId, op.isSys, mustChange, op.storedPassword);
            response.insert(QLatin1String("operator"), op.row);
            if (mustChange)
                response.insert(QLatin1String("mustChangePassword"), true);
        } else {
            serverlogin::forgetToken(token);
        }
    }
    return response;
}

// Looked at before every request: a revoked operator gets nothing more, whichever connection
// revoked it. One indexed read on the connection's own database connection.
bool ConnectionSession::stillEntitled(const QCborValue &id)
{
    // Read before the row: a change committed while it is read is seen by the next request.
    const quint64 generation = SqliteDb::operatorsGeneration();
    const qint64 at = now();
    if (m_entitledRead && generation == m_entitledGeneration && at - m_entitledAt < EntitlementRereadMs)
        return true;
    QString userId;
    QString stored;
    bool isSys = false;
    QString error;
    const bool found = m_module->operatorPassword(m_operatorAutId, &userId, &stored, &isSys, &error);
    if (!error.isEmpty())
        return true;   // the database failed, not the operator's right: the request will say so
    if (found && stored == m_operatorPassword && isSys == m_operatorIsSys) {
        m_entitledRead = true;
        m_entitledGeneration = generation;
        m_entitledAt = at;
        return true;
    }
    send(failure(QString::fromLatin1(wire::SessionEnded)), id);
    closeAfterWrites(QStringLiteral("Connection from %1 on port %2 ended: operator %3 was deleted or its password or system mark changed")
                         .arg(m_peer)
                         .arg(m_params.port)
                         .arg(m_operatorAutId),
                     QStringLiteral("session"));
    return false;
}

void ConnectionSession::startModule(qint64 operatorAutId, bool isSys, bool mustChange, const QString &storedPassword)
{
    m_operatorAutId = operatorAutId;
    m_operatorIsSys = isSys;
    m_mustChange = mustChange;
    m_operatorPassword = storedPassword;
    m_entitledRead = false;
    TFDServer::Limits limits;
    limits.statementMs = m_params.statementLimitMs;
    limits.systemStatementMs = m_params.systemStatementLimitMs;
    limits.writeMs = m_params.writeLimitMs;
    m_thread->setActiveModule(nullptr);
    m_module = std::make_unique<TFDServer>(m_params.programFolder, isSys, limits);
    m_module->setOperator(operatorAutId);
    m_module->setCancelCheck([this] { return peerGone(); });
    m_thread->setActiveModule(m_module.get());
    m_loggedIn = true;
    m_loginTimer.stop();
    m_reader.setLimit(wire::MaxFrame);
    emit loggedIn(m_params.id);
}

bool ConnectionSession::takeSeat(qint64 operatorAutId, QString *why)
{
    if (m_seatHeld && m_seatOperator == operatorAutId)
        return true;
    if (!serverbudget::takeLogin(m_peer, operatorAutId, why))
        return false;
    releaseSeat();
    m_seatHeld = true;
    m_seatOperator = operatorAutId;
    return true;
}

void ConnectionSession::releaseSeat()
{
    if (m_seatHeld)
        serverbudget::giveLogin(m_peer, m_seatOperator);
    m_seatHeld = false;
    m_seatOperator = 0;
}

void ConnectionSession::login(const QCborMap &request, const QCborValue &id)
{
    if (!m_saidHello) {
        send(failure(QStringLiteral("No server object: say hello with an available class first")), id);
        return;
    }
    const QString user = request.value(QLatin1String("user")).toString();
    const QString typed = request.value(QLatin1String("password")).toString();
    serverlogin::Operator op;
    QString error;
    const QString database = QDir(m_params.programFolder).filePath(QStringLiteral("Data/DEZire.db"));
    const bool found = !user.isEmpty() && serverlogin::findOperator(database, user, &op, &error);
    if (!error.isEmpty()) {
        send(failure(error), id);
        return;
    }
    // Failures count per address and operator across connections; while one must wait, its logins
    // are refused at once, without a password check that would queue behind real counters.
    const QString who = found ? serverlogin::operatorKey(op.autId) : serverlogin::unknownOperatorKey(user);
    const serverlogin::Check check = serverlogin::checkPassword(found ? op.storedPassword : QString(), typed, m_peer, who,
                                                                m_thread->stopRequested());
    if (check.waitMs > 0) {
        send(loginThrottled(check.waitMs), id);
        return;
    }
    if (!check.verified)
        return;   // the connection is being closed
    if (found && *check.verified) {
        const bool mustChange = op.row.value(QLatin1String("MustChangePWD")).toBool();
        QString why;
        if (!takeSeat(op.autId, &why)) {
            logError(QStringLiteral("Login of operator \"%1\" from %2 refused: %3").arg(user.left(LoggedTextLength), m_peer, why),
                     QStringLiteral("login"));
            send(failure(why), id);
            return;
        }
        startModule(op.autId, op.isSys, mustChange, op.storedPassword);
        QCborMap response = success();
        response.insert(QLatin1String("operator"), op.row);
        if (mustChange)
            response.insert(QLatin1String("mustChangePassword"), true);
        response.insert(QLatin1String("token"), serverlogin::issueToken(op.autId, op.fingerprint));
        send(response, id);
        return;
    }
    logError(QStringLiteral("Failed login for operator \"%1\" from %2").arg(user.left(LoggedTextLength), m_peer),
             QStringLiteral("login"));
    send(failure(QString::fromLatin1(wire::LoginRefused)), id);
}

// A member's card password, checked here so that no counter ever holds its hash: "set" says
// whether the card has one, "valid" whether the typed one is it. Wrong guesses are slowed down as
// logins are.
void ConnectionSession::memberPassword(const QCborMap &request, const QCborValue &id)
{
    const QCborValue member = request.value(QLatin1String("member"));
    if (!member.isInteger()) {
        send(failure(QStringLiteral("member must be the card's Aut_ID")), id);
        return;
    }
    QString stored;
    QString error;
    const bool found = m_module->memberPassword(member.toInteger(), &stored, &error);
    if (!error.isEmpty()) {
        send(failure(error), id);
        return;
    }
    if (!found) {
        send(failure(QStringLiteral("No member card %1").arg(member.toInteger())), id);
        return;
    }
    QCborMap response = success();
    response.insert(QLatin1String("set"), !stored.isEmpty());
    const QCborValue typedValue = request.value(QLatin1String("password"));
    if (typedValue.isUndefined()) {
        send(response, id);
        return;
    }
    const QString typed = typedValue.toString();
    if (stored.isEmpty()) {
        // A card without a password takes only the empty one.
        response.insert(QLatin1String("valid"), typed.isEmpty());
        send(response, id);
        return;
    }
    const QString who = QStringLiteral("member:%1").arg(member.toInteger());
    const serverlogin::Check check = serverlogin::checkPassword(stored, typed, m_peer, who, m_thread->stopRequested());
    if (check.waitMs > 0) {
        send(failure(QStringLiteral("Too many wrong passwords for this card; try again in %1 s").arg((check.waitMs + 999) / 1000)),
             id);
        return;
    }
    if (!check.verified)
        return;   // the connection is being closed
    response.insert(QLatin1String("valid"), *check.verified);
    send(response, id);
}

// The logged-in operator's own password: the old one is checked here, as the login checks it and
// slowed down as failed logins are; the new hash is made and stored here. The operator is the
// connection's, never one the client names. Tokens issued before end (the row changed); the one
// answered lets this client resume.
void ConnectionSession::changePassword(const QCborMap &request, const QCborValue &id)
{
    const QString oldPassword = request.value(QLatin1String("old")).toString();
    PasswordWrite write;
    write.operatorAutId = m_operatorAutId;
    write.newPassword = request.value(QLatin1String("new")).toString();
    write.badLength = QStringLiteral("The new password must be 1 to %1 characters").arg(MaxPasswordLength);
    write.missing = QStringLiteral("The logged-in operator no longer exists");
    write.check = [&](const QString &userId, const QString &stored) {
        const serverlogin::Check check = serverlogin::checkPassword(stored, oldPassword, m_peer, serverlogin::operatorKey(m_operatorAutId),
                                                                    m_thread->stopRequested());
        if (check.waitMs > 0) {
            send(loginThrottled(check.waitMs), id);
            return false;
        }
        if (!check.verified)
            return false;   // the connection is being closed
        if (!*check.verified) {
            logError(QStringLiteral("Wrong old password in a password change of operator \"%1\" from %2")
                         .arg(userId.left(LoggedTextLength), m_peer),
                     QStringLiteral("login"));
            send(failure(QString::fromLatin1(wire::OldPasswordWrong)), id);
            return false;
        }
        return true;
    };
    QString hash;
    if (!writePassword(write, id, &hash))
        return;
    m_mustChange = false;
    m_operatorPassword = hash;
    QCborMap response = success();
    serverlogin::Operator op;
    const QString database = QDir(m_params.programFolder).filePath(QStringLiteral("Data/DEZire.db"));
    if (serverlogin::operatorById(database, m_operatorAutId, &op))
        response.insert(QLatin1String("token"), serverlogin::issueToken(op.autId, op.fingerprint));
    send(response, id);
}

// A system operator sets another operator's password (a new operator, a forgotten password): the
// operator must change it at the next login, so the one who typed it does not keep knowing it.
void ConnectionSession::setPassword(const QCborMap &request, const QCborValue &id)
{
    const QCborValue target = request.value(QLatin1String("operator"));
    if (!m_operatorIsSys) {
        send(failure(QStringLiteral("只有系统管理员可以设定其他操作员的口令")), id);
        return;
    }
    if (!target.isInteger()) {
        send(failure(QStringLiteral("operator must be the operator's Aut_ID")), id);
        return;
    }
    if (target.toInteger() == m_operatorAutId) {
        send(failure(QStringLiteral("One's own password is changed with changePassword")), id);
        return;
    }
    PasswordWrite write;
    write.operatorAutId = target.toInteger();
    write.newPassword = request.value(QLatin1String("password")).toString();
    write.mustChange = true;
    write.badLength = QStringLiteral("The password must be 1 to %1 characters").arg(MaxPasswordLength);
    write.missing = QStringLiteral("No operator %1").arg(target.toInteger());
    QString hash;
    if (writePassword(write, id, &hash))
        send(success(), id);
}

bool ConnectionSession::writePassword(const PasswordWrite &write, const QCborValue &id, QString *hash)
{
    if (write.newPassword.isEmpty() || write.newPassword.size() > MaxPasswordLength) {
        send(failure(write.badLength), id);
        return false;
    }
    QString userId;
    QString stored;
    bool isSys = false;
    QString error;
    if (!m_module->operatorPassword(write.operatorAutId, &userId, &stored, &isSys, &error)) {
        send(failure(error.isEmpty() ? write.missing : error), id);
        return false;
    }
    if (write.check && !write.check(userId, stored))
        return false;
    *hash = password::make(write.newPassword);
    if (hash->isEmpty() || !m_module->writeOperatorPassword(write.operatorAutId, stored, *hash, write.mustChange, &error)) {
        send(failure(hash->isEmpty() ? QStringLiteral("The password could not be made") : error), id);
        return false;
    }
    return true;
}

void ConnectionSession::finish()
{
    if (!m_active)
        return;
    m_active = false;
    m_idleTimer.stop();
    m_closeTimer.stop();
    m_loginTimer.stop();
    m_cursorTimer.stop();
    m_frameTimer.stop();
    m_frameWaitSince = 0;
    m_thread->setActiveModule(nullptr);
    m_module.reset();
    releaseSeat();
    closeSocket();
    m_reader = wire::FrameReader();
    m_pauses = 0;
    m_writeBlocked = false;
    m_closing = false;
    m_loggedIn = false;
    m_saidHello = false;
    m_operatorAutId = 0;
    m_operatorIsSys = false;
    m_mustChange = false;
    m_operatorPassword.clear();
    emit ended(m_params.id);
}
