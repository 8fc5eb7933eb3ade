/*
 * Talks to a server over TCP or TLS in framed CBOR messages, one request and one answer at a time.
 * Each operation builds a map with an "op" and hands it to request() or requestRows(); both rely
 * on exchange(), which numbers the message, sends it and blocks until the answer is there. Between
 * calls a timer sends pings and readWhileIdle() takes the answers, with m_inCall deciding who
 * reads the socket. connectToServer() must succeed before other requests. Transport and protocol
 * failures end in markLost(), after which requests fail until the next connect.
 */
#include "ServerConnection.h"

#include "TlsIdentity.h"
#include "Wire.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Frames arrive in pieces; the reader keeps what came so far between calls.
class ServerConnection::Reader
{
public:
    // Belongs to one connection: connectToServer() makes a new Reader, so half a frame from an old
    // connection cannot run into the first answer of the next.
    wire::FrameReader frames;
};

namespace {

// An "error" that is absent, empty or not text gives the general sentence, so a refusal never
// comes back without a reason.
QString responseError(const QCborMap &response)
{
    const QString error = response.value(QLatin1String("error")).toString();
    return error.isEmpty() ? QStringLiteral("The server refused the request") : error;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A value the protocol cannot carry is refused here rather than sent as null.
bool putParams(QCborMap *message, const QVariantList &params, QString *error)
{
    // Without parameters the key is left out altogether.
    if (params.isEmpty())
        return true;
    QString reason;
    const QCborArray encoded = wire::encodeParams(params, &reason);
    // encodeParams() reports through reason, and an empty reason means everything was encoded. On
    // failure the message is left untouched and the caller returns before anything is sent.
    if (!reason.isEmpty()) {
        setError(error, QStringLiteral("Cannot send a parameter: %1").arg(reason));
        return false;
    }
    message->insert(QLatin1String("params"), encoded);
    return true;
}

} // namespace

void ServerConnection::Batch::apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                                    const QList<Change> &delta)
{
    // Steps only collect in m_steps; nothing goes out until batch() or stage() sends them
    // together. A step has the form of the single request of the same name, without an id.
    QCborMap step;
    step.insert(QLatin1String("op"), QLatin1String("apply"));
    step.insert(QLatin1String("provider"), provider);
    step.insert(QLatin1String("sql"), sql);
    step.insert(QLatin1String("fields"), wire::encodeFields(fields));
    step.insert(QLatin1String("delta"), wire::encodeDelta(delta, fields));
    m_steps.append(step);
}

void ServerConnection::Batch::exec(const QString &provider, const QString &sql, const QVariantList &params)
{
    QCborMap step;
    step.insert(QLatin1String("op"), QLatin1String("exec"));
    step.insert(QLatin1String("provider"), provider);
    step.insert(QLatin1String("sql"), sql);
    if (!params.isEmpty())
        step.insert(QLatin1String("params"), wire::encodeParams(params));
    m_steps.append(step);
}

void ServerConnection::Batch::expect(const QString &provider, const QString &sql, const QVariantList &params,
                                     qint64 rows)
{
    exec(provider, sql, params);
    // toMap() gives a copy, so the step that exec() has just appended must be put back once the
    // row count is added.
    QCborMap step = m_steps.last().toMap();
    step.insert(QLatin1String("expect"), rows);
    m_steps.last() = step;
}

namespace {

// The kernel's own watch over a connection: probes after 15 s of silence, every 5 s, three
// unanswered ones end it; data sent and not acknowledged for 30 s end it too. A live server's
// host answers these whatever its program is busy with.
constexpr int KeepIdleSeconds = 15;
// A host that has vanished is given up after about 30 s of silence: 15 s idle, then three probes 5
// s apart.
constexpr int KeepIntervalSeconds = 5;
constexpr int KeepProbes = 3;
// In milliseconds, as TCP_USER_TIMEOUT wants it, while the keep-alive options take seconds.
constexpr unsigned UnacknowledgedMs = 30000;

// How long one wait for readiness lasts before the socket's state is looked at again; no limit
// on the call as a whole.
constexpr int WaitSliceMs = 1000;

} // namespace

ServerConnection::ServerConnection(QObject *parent)
    : QObject(parent)
    , m_idleTimer(new QTimer(this))
{
    connect(m_idleTimer, &QTimer::timeout, this, &ServerConnection::idleTick);
}

ServerConnection::~ServerConnection()
{
    // Drops the socket's signals before closing, so destroying the object emits no connectionLost,
    // and frees the reader.
    disconnectFromServer();
}

void ServerConnection::setTls(bool on, const QByteArray &pinned)
{
    m_tls = on;
    // Brought to one spelling here, because connectToServer() compares it character by character
    // with upper-case hex. Both settings take effect at the next connect; a connection already
    // open keeps what it started with.
    m_pin = tlsidentity::normalized(QString::fromLatin1(pinned));
}

void ServerConnection::setConnectTimeout(int ms)
{
    m_connectTimeout = ms;
}

void ServerConnection::setIdlePing(int intervalMs, int patienceMs)
{
    // At least 1 ms, since a timer at zero would fire on every turn of the event loop.
    m_pingInterval = qMax(1, intervalMs);
    m_pingPatience = qMax(1, patienceMs);
    // Only a running timer is restarted. During a call or without a connection it is stopped, and
    // the next start takes the new interval.
    if (m_idleTimer->isActive())
        m_idleTimer->start(m_pingInterval);
}

void ServerConnection::setKeepAlive()
{
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // The descriptor exists only once the socket is connected, so this must run after the connect.
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return;
    const int idle = KeepIdleSeconds, interval = KeepIntervalSeconds, probes = KeepProbes;
    const unsigned unacknowledged = UnacknowledgedMs;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
}

bool ServerConnection::connectToServer(const QString &host, quint16 port, QString *error, const QString &token,
                                       const QString &className)
{
    // Closes an earlier connection first. The flags below are not reset by that call, because they
    // tell the caller how the last connection ended.
    disconnectFromServer();
    m_lost = false;
    m_certificateChanged = false;
    m_peerFingerprint.clear();
    // Counts attempts, so a connect that fails uses up a number too.
    ++m_connectionNumber;
    QSslSocket *tls = nullptr;
    if (m_tls) {
        tls = new QSslSocket(this);
        // The server's certificate is its own, self-signed: it is trusted by its fingerprint
        // (pinned by the caller), never by a certificate authority or a name.
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
    }
    m_reader = new Reader;
    // Connecting and the TLS handshake share this one budget: with 5000 ms and a connect that took
    // 2000, the handshake has 3000 left. The hello afterwards gets the full time again.
    const QDeadlineTimer connectDeadline(m_connectTimeout);
    if (tls)
        tls->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
    // For a TLS socket too this waits only for the TCP connection; the handshake has its own wait
    // below.
    if (!m_socket->waitForConnected(m_connectTimeout)) {
        const QString reason = m_socket->error() == QAbstractSocket::SocketTimeoutError
                                   ? QStringLiteral("No answer from %1:%2 within %3 ms").arg(host).arg(port).arg(m_connectTimeout)
                                   : m_socket->errorString();
        setError(error, QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(reason));
        disconnectFromServer();
        return false;
    }
    if (tls) {
        // Nothing of ours goes out before the certificate is checked against the pin.
        if (!tls->waitForEncrypted(int(qMax<qint64>(1, connectDeadline.remainingTime())))) {
            setError(error, QStringLiteral("TLS handshake with %1:%2 failed: %3").arg(host).arg(port).arg(tls->errorString()));
            disconnectFromServer();
            return false;
        }
        // Kept even when no pin is set, so the fingerprint is known after the connect. SHA-256
        // gives 64 hex digits.
        m_peerFingerprint = tls->peerCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper();
        // With an empty pin there is nothing to compare and any certificate passes this point.
        if (!m_pin.isEmpty() && m_peerFingerprint != m_pin) {
            m_certificateChanged = true;
            setError(error, QStringLiteral("%1: %2:%3 shows the certificate %4, not the pinned %5; nothing was sent")
                                .arg(QLatin1String(CertificateChanged), host)
                                .arg(port)
                                .arg(tlsidentity::grouped(m_peerFingerprint), tlsidentity::grouped(m_pin)));
            const QByteArray seen = m_peerFingerprint;
            disconnectFromServer();
            m_peerFingerprint = seen;
            return false;
        }
    }
    // Small requests go out at once and do not wait for earlier data to be acknowledged.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    setKeepAlive();
    // A drop noticed while idle (server stopped, idle timeout) is reported at once; during a call
    // the call reports it, after taking what arrived before the close.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_inCall)
            markLost(QStringLiteral("The server closed the connection"));
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // An error that leaves the socket connected, such as a wait that ran out of time, does not
        // end the connection.
        if (!m_inCall && m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            markLost(QStringLiteral("Error on the connection: %1").arg(m_socket->errorString()));
    });
    // These handlers are attached only now, so a failed connect or handshake is reported through
    // error alone and emits no connectionLost.
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnection::readWhileIdle);

    QCborMap hello;
    hello.insert(QLatin1String("op"), QLatin1String("hello"));
    hello.insert(QLatin1String("class"), className);
    hello.insert(QLatin1String("host"), QSysInfo::machineHostName());
    hello.insert(QLatin1String("version"), wire::ProtocolVersion);
    // A resume token only to a server known by its certificate.
    if (!token.isEmpty() && !(m_tls && m_pin.isEmpty()))
        hello.insert(QLatin1String("token"), token);
    QCborMap response;
    QString reason;
    m_deadlineMs = m_connectTimeout;   // a peer that does not answer the hello is no server
    const bool greeted = request(hello, &response, &reason);
    // Negative means no limit. It is restored before the result is looked at, so later calls may
    // take as long as the server needs.
    m_deadlineMs = -1;
    if (!greeted) {
        setError(error, reason);
        disconnectFromServer();
        return false;
    }
    m_serverName = response.value(QLatin1String("server")).toString();
    m_dbVersion = int(response.value(QLatin1String("dbVersion")).toInteger());
    m_operator = response.value(QLatin1String("operator")).toMap();
    m_mustChangePassword = response.value(QLatin1String("mustChangePassword")).toBool();
    // The token offered is kept only when the answer names an operator; otherwise it is dropped,
    // and login() has to bring a new one.
    m_token = m_operator.isEmpty() ? QString() : token;
    m_idleTimer->start(m_pingInterval);
    return true;
}

void ServerConnection::disconnectFromServer()
{
    m_idleTimer->stop();
    m_pendingPing = 0;
    if (m_socket) {
        // Closing on purpose is not a lost connection.
        m_socket->disconnect(this);
        m_socket->abort();
        // Not deleted directly, because this may run inside a slot that the same socket has
        // called.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    delete m_reader;
    m_reader = nullptr;
    // What the server told about itself is forgotten. m_token, m_lost and m_peerFingerprint stay
    // as they are.
    m_serverName.clear();
    m_dbVersion = 0;
    m_operator = {};
    m_mustChangePassword = false;
}

bool ServerConnection::isConnected() const
{
    return m_socket && !m_lost && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ServerConnection::markLost(const QString &reason)
{
    // One drop can be noticed in several places, but connectionLost goes out once for each
    // connection; connectToServer() clears the flag.
    if (m_lost)
        return;
    m_lost = true;
    m_idleTimer->stop();
    m_pendingPing = 0;
    if (m_socket) {
        // Detached before abort(), whose own disconnected signal would otherwise come back into
        // the handlers. The socket object and the reader stay until disconnectFromServer(), as
        // functions further up the stack may still touch them.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Emitted last, when the timer has stopped and isConnected() already answers false.
    emit connectionLost(reason);
}

bool ServerConnection::exchange(QCborMap message, QByteArray *body, quint64 *sentId, QString *error)
{
    // Tells a caller whether a failed request may still have taken effect. It stays false when
    // there is no connection, since nothing was sent then.
    m_answerLost = false;
    if (!m_socket || m_lost || m_socket->state() != QAbstractSocket::ConnectedState) {
        setError(error, QStringLiteral("Not connected to the server"));
        return false;
    }
    // From here readWhileIdle(), idleTick() and the socket's handlers keep out, although waiting
    // on the socket can emit its signals.
    m_inCall = true;
    m_idleTimer->stop();
    // Its destructor runs on every way out of this function. The ping timer starts again only when
    // the connection has survived the call.
    struct CallEnd
    {
        ServerConnection *c;
        ~CallEnd()
        {
            c->m_inCall = false;
            if (c->m_socket && !c->m_lost)
                c->m_idleTimer->start(c->m_pingInterval);
        }
    } callEnd{this};

    // Requests and idle pings draw from the same counter, so an id tells which of them an answer
    // belongs to.
    const quint64 id = m_nextId++;
    *sentId = id;
    message.insert(QLatin1String("id"), qint64(id));
    const QByteArray bytes = wire::frame(message);
    // From the first byte written the server may have the request: a failure from here on leaves
    // its outcome unknown.
    auto fail = [&](const QString &reason) {
        setError(error, reason);
        m_answerLost = true;
        markLost(reason);
        return false;
    };
    if (m_socket->write(bytes) != bytes.size())
        return fail(QStringLiteral("Error writing to socket: %1").arg(m_socket->errorString()));

    const QDeadlineTimer deadline = m_deadlineMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                     : QDeadlineTimer(m_deadlineMs);
    // The order matters: complete frames first, then bytes already received, and only then the
    // state of the socket. An answer that arrived just before the server closed is thus still
    // delivered.
    for (;;) {
        const auto status = m_reader->frames.nextFrame(body);
        if (status == wire::FrameReader::Status::Error) {
            // The client's start-up tells a foreign peer apart by these words.
            return fail(QStringLiteral("Invalid data packet: %1").arg(m_reader->frames.errorString()));
        }
        if (status == wire::FrameReader::Status::Message) {
            // Answers come in order: an idle ping sent before this call is answered first.
            if (m_pendingPing) {
                // Example: ping 7 is out when request 8 is sent. The first frame must carry id 7
                // and clears m_pendingPing; the loop goes on, and the next frame is the answer to
                // 8.
                QCborMap pong;
                QString why;
                if (!wire::FrameReader::parseMessage(*body, &pong, &why) || !takePingAnswer(pong))
                    return fail(QStringLiteral("Invalid data packet: answer to another request"));
                continue;
            }
            return true;
        }
        if (m_socket->bytesAvailable() > 0) {
            m_reader->frames.append(m_socket->readAll());
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return fail(QStringLiteral("Error reading from socket: the server closed the connection"));
        if (deadline.hasExpired())
            return fail(QStringLiteral("No answer from the server within %1 ms").arg(m_deadlineMs));
        // Negative when there is no limit, and then each wait is a full slice. With 2500 ms left,
        // the waits are at most 1000, 1000 and 500 ms.
        const qint64 left = deadline.remainingTime();
        if (!m_socket->waitForReadyRead(left < 0 ? WaitSliceMs : int(qMin<qint64>(left, WaitSliceMs)))) {
            // Data can come in together with the close, so it is taken before the error is judged.
            if (m_socket->bytesAvailable() > 0)
                continue;
            // A slice without data is no failure; a socket error or a closed socket is.
            const auto err = m_socket->error();
            // UnknownSocketError is what a socket reports before any error has occurred, so it
            // does not count as one here.
            if (m_socket->state() != QAbstractSocket::ConnectedState
                || (err != QAbstractSocket::SocketTimeoutError && err != QAbstractSocket::UnknownSocketError))
                return fail(QStringLiteral("Error reading from socket: %1").arg(m_socket->errorString()));
        }
    }
}

bool ServerConnection::takePingAnswer(const QCborMap &incoming)
{
    // Zero means that no ping is out.
    if (!m_pendingPing)
        return false;
    const QCborValue id = incoming.value(QLatin1String("id"));
    // A wrong id leaves the ping pending; both callers treat that as a broken connection.
    if (!id.isInteger() || quint64(id.toInteger()) != m_pendingPing)
        return false;
    m_pendingPing = 0;
    return true;
}

void ServerConnection::idleTick()
{
    if (m_inCall || !m_socket || m_lost || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_pendingPing) {
        // Only one ping is out at a time, and its age is looked at only on a tick. With an
        // interval of 5 s and a patience of 12 s, the ticks at 5 and 10 s pass and the one at 15 s
        // gives up.
        if (m_pingSent.elapsed() >= m_pingPatience)
            markLost(QStringLiteral("No answer to a ping within %1 ms").arg(m_pingPatience));
        return;
    }
    // Built by hand and not sent through request(), which would block the event loop until the
    // answer came. readWhileIdle() picks the answer up later.
    QCborMap ping;
    ping.insert(QLatin1String("op"), QLatin1String("ping"));
    const quint64 id = m_nextId++;
    ping.insert(QLatin1String("id"), qint64(id));
    const QByteArray bytes = wire::frame(ping);
    if (m_socket->write(bytes) != bytes.size()) {
        markLost(QStringLiteral("Error writing to socket: %1").arg(m_socket->errorString()));
        return;
    }
    // Set only after the whole frame was accepted for writing; from now on the next frame received
    // must answer this ping.
    m_pendingPing = id;
    m_pingSent.start();
    // Looked at again within its patience, whatever the interval.
    m_idleTimer->start(qMin(m_pingInterval, m_pingPatience));
}

void ServerConnection::readWhileIdle()
{
    // A call reads its own answer; between calls only a ping's answer is expected.
    if (m_inCall || !m_socket || m_lost)
        return;
    // The same reader serves exchange(), so a frame that begins here can be completed during a
    // call.
    m_reader->frames.append(m_socket->readAll());
    // One signal can stand for several frames or for part of one, so frames are taken until the
    // reader needs more.
    for (;;) {
        QByteArray body;
        const auto status = m_reader->frames.nextFrame(&body);
        if (status == wire::FrameReader::Status::NeedMore)
            break;
        QCborMap incoming;
        QString why;
        if (status == wire::FrameReader::Status::Error) {
            markLost(QStringLiteral("Invalid data packet: %1").arg(m_reader->frames.errorString()));
            return;
        }
        // A complete frame between calls must answer the pending ping. Anything else would shift
        // all later answers by one, so the connection is given up.
        if (!wire::FrameReader::parseMessage(body, &incoming, &why) || !takePingAnswer(incoming)) {
            markLost(QStringLiteral("Invalid data packet: an answer to no request"));
            return;
        }
        // Returns to the normal interval, which idleTick() may have shortened to the patience.
        m_idleTimer->start(m_pingInterval);
    }
}

// Answers come in order and every earlier call got its own, so another id is a broken peer.
bool ServerConnection::answerFits(qint64 answerId, quint64 id, QString *error)
{
    // The callers pass -1 or what the decoder found; a negative id is refused before the cast
    // could turn it into a huge number.
    if (answerId >= 0 && quint64(answerId) == id)
        return true;
    const QString reason = QStringLiteral("Invalid data packet: answer to another request");
    setError(error, reason);
    m_answerLost = true;
    markLost(reason);
    return false;
}

bool ServerConnection::request(QCborMap message, QCborMap *response, QString *error)
{
    QCborMap dummy;
    // Callers that need only success or failure pass null; the code below can then write to
    // response without asking.
    if (!response)
        response = &dummy;
    *response = {};
    QByteArray body;
    quint64 id = 0;
    if (!exchange(message, &body, &id, error))
        return false;
    QCborMap incoming;
    QString why;
    if (!wire::FrameReader::parseMessage(body, &incoming, &why)) {
        const QString reason = QStringLiteral("Invalid data packet: %1").arg(why);
        setError(error, reason);
        // The server did answer, but what it did cannot be read, so the outcome counts as unknown
        // just as after a drop.
        m_answerLost = true;
        markLost(reason);
        return false;
    }
    const QCborValue responseId = incoming.value(QLatin1String("id"));
    if (!answerFits(responseId.isInteger() ? responseId.toInteger() : -1, id, error))
        return false;
    *response = incoming;
    // A refusal is an ordinary failure and the connection stays up. The response is already filled
    // in, which batch() uses to read the results of its steps.
    if (!incoming.value(QLatin1String("ok")).toBool()) {
        setError(error, responseError(incoming));
        return false;
    }
    return true;
}

bool ServerConnection::requestRows(QCborMap message, const QList<FieldDef> &fields, const QStringList &sums,
                                   wire::RowsAnswer *reply, QString *error)
{
    QByteArray body;
    quint64 id = 0;
    if (!exchange(message, &body, &id, error))
        return false;
    QString why;
    // The body is decoded straight into rows, without the map that request() builds. The checks
    // then follow in the same order: form, id, and last whether the server agreed.
    if (!wire::decodeRowsAnswer(body, fields, sums, reply, &why)) {
        const QString reason = QStringLiteral("Invalid data packet: %1").arg(why);
        setError(error, reason);
        m_answerLost = true;
        markLost(reason);
        return false;
    }
    if (!answerFits(reply->id, id, error))
        return false;
    if (!reply->ok) {
        setError(error, reply->error.isEmpty() ? QStringLiteral("The server refused the request") : reply->error);
        return false;
    }
    return true;
}

bool ServerConnection::login(const QString &user, const QString &password, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("login"));
    message.insert(QLatin1String("user"), user);
    message.insert(QLatin1String("password"), password);
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    // Taken over only after success; a refused login leaves operator and token as they were.
    m_operator = response.value(QLatin1String("operator")).toMap();
    m_mustChangePassword = response.value(QLatin1String("mustChangePassword")).toBool();
    m_token = response.value(QLatin1String("token")).toString();
    return true;
}

bool ServerConnection::changePassword(const QString &oldPassword, const QString &newPassword, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("changePassword"));
    message.insert(QLatin1String("old"), oldPassword);
    message.insert(QLatin1String("new"), newPassword);
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    m_mustChangePassword = false;
    const QString token = response.value(QLatin1String("token")).toString();
    // An answer without a token leaves the present one in use.
    if (!token.isEmpty())
        m_token = token;
    return true;
}

bool ServerConnection::setPassword(qint64 operatorAutId, const QString &password, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("setPassword"));
    message.insert(QLatin1String("operator"), operatorAutId);
    message.insert(QLatin1String("password"), password);
    QCborMap response;
    // Unlike changePassword(), this leaves the connection's own token and m_mustChangePassword
    // alone.
    return request(message, &response, error);
}

bool ServerConnection::providers(QStringList *names, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("providers"));
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    // The caller's list is replaced only after success and may be null when the names are not
    // wanted.
    if (names) {
        names->clear();
        for (const QCborValue &name : response.value(QLatin1String("names")).toArray())
            names->append(name.toString());
    }
    return true;
}

bool ServerConnection::open(const QString &provider, const QString &sql, const QVariantList &params,
                            DataPacket *result, QString *error)
{
    // No Page is passed, so this form reports no cursor, count or sums.
    return open(provider, sql, params, OpenOptions{}, result, nullptr, error);
}

bool ServerConnection::open(const QString &provider, const QString &sql, const QVariantList &params,
                            const OpenOptions &options, DataPacket *result, Page *page, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("open"));
    message.insert(QLatin1String("provider"), provider);
    message.insert(QLatin1String("sql"), sql);
    // Zero or less sends no page size at all.
    if (options.pageSize > 0)
        message.insert(QLatin1String("pageSize"), options.pageSize);
    if (options.count)
        message.insert(QLatin1String("count"), true);
    if (!options.sums.isEmpty())
        message.insert(QLatin1String("sums"), QCborArray::fromStringList(options.sums));
    if (!putParams(&message, params, error))
        return false;
    wire::RowsAnswer reply;
    // The field list is empty because the answer to an open brings its own descriptions.
    if (!requestRows(message, {}, options.sums, &reply, error))
        return false;
    // Rows without descriptions cannot be interpreted, so this is treated as a broken peer and not
    // as a refusal.
    if (!reply.hasFields) {
        const QString reason = QStringLiteral("Invalid data packet: the answer has no field descriptions");
        setError(error, reason);
        markLost(reason);
        return false;
    }
    if (result) {
        result->fields = std::move(reply.fields);
        result->rows = std::move(reply.rows);
    }
    if (page) {
        page->cursor = reply.cursor;
        page->hasCount = reply.hasCount;
        page->count = reply.count;
        page->sums = reply.sums;
    }
    return true;
}

bool ServerConnection::fetch(qint64 *cursor, const QList<FieldDef> &fields, int pageSize, QList<Row> *rows,
                             QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("fetch"));
    message.insert(QLatin1String("cursor"), *cursor);
    if (pageSize > 0)
        message.insert(QLatin1String("pageSize"), pageSize);
    wire::RowsAnswer reply;
    // A fetch is decoded with the fields the caller passes, so they must be those of the open that
    // gave the cursor.
    if (!requestRows(message, fields, {}, &reply, error))
        return false;
    if (rows) {
        // Rows are added behind those already there: a list of 100 and a page of 50 give 150. An
        // empty list takes the page over without copying rows.
        if (rows->isEmpty())
            *rows = std::move(reply.rows);
        else
            rows->append(std::move(reply.rows));
    }
    *cursor = reply.cursor;
    // The cursor now holds what the server returned with this page. After a failure it keeps its
    // old value.
    return true;
}

bool ServerConnection::closeCursor(qint64 cursor, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("closeCursor"));
    message.insert(QLatin1String("cursor"), cursor);
    return request(message, nullptr, error);
}

bool ServerConnection::apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                             const QList<Change> &delta, ApplyResult *result, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("apply"));
    message.insert(QLatin1String("provider"), provider);
    message.insert(QLatin1String("sql"), sql);
    message.insert(QLatin1String("fields"), wire::encodeFields(fields));
    QString reason;
    message.insert(QLatin1String("delta"), wire::encodeDelta(delta, fields, &reason));
    // A change that cannot be encoded stops here, before anything is sent or counted.
    if (!reason.isEmpty()) {
        setError(error, QStringLiteral("Cannot send the changes: %1").arg(reason));
        return false;
    }
    QCborMap response;
    // Counted before sending, so a write whose answer is lost is included.
    ++m_writesSent;
    if (!request(message, &response, error))
        return false;
    ApplyResult r;
    r.errors = int(response.value(QLatin1String("errors")).toInteger());
    for (const QCborValue &index : response.value(QLatin1String("failed")).toArray())
        r.failed.append(int(index.toInteger()));
    for (const QCborValue &text : response.value(QLatin1String("messages")).toArray())
        r.messages.append(text.toString());
    if (result)
        *result = r;
    // True means the server answered the request; single changes may still have failed, which
    // errors, failed and messages tell.
    return true;
}

bool ServerConnection::exec(const QString &provider, const QString &sql, const QVariantList &params,
                            qint64 *rowsAffected, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("exec"));
    message.insert(QLatin1String("provider"), provider);
    message.insert(QLatin1String("sql"), sql);
    if (!putParams(&message, params, error))
        return false;
    QCborMap response;
    ++m_writesSent;
    if (!request(message, &response, error))
        return false;
    if (rowsAffected)
        *rowsAffected = response.value(QLatin1String("rowsAffected")).toInteger();
    return true;
}

bool ServerConnection::batch(const Batch &batch, QList<QCborMap> *results, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("batch"));
    message.insert(QLatin1String("steps"), batch.steps());
    // A negative number means the batch does not refer to staged steps, and the key is left out.
    if (batch.staged() >= 0)
        message.insert(QLatin1String("staged"), batch.staged());
    QCborMap response;
    ++m_writesSent;
    const bool ok = request(message, &response, error);
    // Filled after a refusal too, so the caller can see how far the steps got. When no answer
    // came, response is empty and so is the list.
    if (results) {
        results->clear();
        for (const QCborValue &step : response.value(QLatin1String("results")).toArray())
            results->append(step.toMap());
    }
    return ok;
}

bool ServerConnection::stage(const Batch &part, bool reset, qint64 *staged, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("stage"));
    message.insert(QLatin1String("steps"), part.steps());
    if (reset)
        message.insert(QLatin1String("reset"), true);
    QCborMap response;
    // Not counted in m_writesSent, unlike batch().
    const bool ok = request(message, &response, error);
    if (ok && staged)
        *staged = response.value(QLatin1String("staged")).toInteger();
    return ok;
}

bool ServerConnection::ping(QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("ping"));
    // Blocks until the answer is there, in contrast to the ping of idleTick().
    return request(message, nullptr, error);
}

bool ServerConnection::checkMemberPassword(qint64 memberAutId, const QString &typed, bool *valid, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("memberPassword"));
    message.insert(QLatin1String("member"), memberAutId);
    message.insert(QLatin1String("password"), typed);
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    // The return value says only that the server answered; whether the password matched is in
    // valid, which is left unset on failure.
    if (valid)
        *valid = response.value(QLatin1String("valid")).toBool();
    return true;
}

bool ServerConnection::memberPasswordSet(qint64 memberAutId, bool *set, QString *error)
{
    QCborMap message;
    // The same op as in checkMemberPassword(), but without a "password" key, and the answer is
    // read from "set" and not from "valid".
    message.insert(QLatin1String("op"), QLatin1String("memberPassword"));
    message.insert(QLatin1String("member"), memberAutId);
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    if (set)
        *set = response.value(QLatin1String("set")).toBool();
    return true;
}
