/*
 * Answers JSON requests over a minimal HTTP, with or without TLS, from accounts held in memory. A
 * connection passes from listen() to onConnection(), its bytes gather in onData() until the
 * request is complete, and answerFor() chooses the reply unless the mode asks for something else.
 * Each connection carries one request and is closed after the answer. Everything runs on Qt's
 * event loop, so nothing is served while the thread blocks without one.
 */
#include "FakeAddressService.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The zero character keeps the two parts apart: without it, company "AB" with account "C" and
// company "A" with account "BC" would share the key "ABC".
QString accountKey(const QString &company, const QString &account)
{
    return company + QChar(0) + account;
}

QByteArray httpAnswer(int status, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
           "Connection: close\r\n\r\n" + body;
}

} // namespace

FakeAddressService::FakeAddressService(QObject *parent) : QObject(parent) {}

FakeAddressService::~FakeAddressService() = default;

QString FakeAddressService::certificatePath()
{
    return QStringLiteral(QM_SOURCE_DIR "/tests/support/fake-service.crt");
}

// Listens on loopback only; with port 0 the system picks a free one, which url() then reports. On
// a certificate or key file that does not open it returns before m_server is set, so url() needs a
// listen() that succeeded.
bool FakeAddressService::listen(bool tls, quint16 port)
{
    m_tls = tls;
    if (tls) {
        auto *server = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile cert(certificatePath());
        QFile key(QStringLiteral(QM_SOURCE_DIR "/tests/support/fake-service.key"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
        config.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        server->setSslConfiguration(config);
        // A handshake the client breaks off is just a refused connection here.
        connect(server, &QSslServer::errorOccurred, server, [](QSslSocket *socket) { socket->abort(); });
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // QSslServer emits this signal only after the handshake, unlike newConnection. The loop
    // empties the queue, as several connections may be waiting.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            onConnection(socket);
    });
    return m_server->listen(QHostAddress::LocalHost, port);
}

QUrl FakeAddressService::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/address")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server->serverPort()));
}

void FakeAddressService::addAccount(const QString &company, const QString &account,
                                    const QString &password, const QString &address)
{
    m_accounts.insert(accountKey(company, account), {password, address});
}

void FakeAddressService::onConnection(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The pointer serves only as a key here and is not dereferenced. Without the removal, a later
    // socket at the same address would inherit the old bytes.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
    if (m_mode == Mode::Refuse) {
        socket->abort();
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
    // Bytes that arrived before readyRead was connected would not be announced again.
    if (socket->bytesAvailable() > 0)
        onData(socket);
}

// Called for each piece that arrives, and returns until the request is whole. With headers of 80
// bytes and a content length of 45 it waits for 80 + 4 + 45 = 129 bytes, the 4 being the blank
// line's "\r\n\r\n". Without a content-length header the body counts as empty.
void FakeAddressService::onData(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    qsizetype length = 0;
    for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            length = trimmed.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + length)
        return;
    const QJsonObject request = QJsonDocument::fromJson(buffer.mid(headerEnd + 4, length)).object();
    buffer.clear();
    m_requests << request;
    // The request is recorded already, so a test can see that it came; the connection stays open
    // until the client gives up.
    if (m_mode == Mode::Silent)
        return;
    const QByteArray answer = m_mode == Mode::Raw ? m_raw : answerFor(request, socket);
    // The socket is the timer's context, so a client that leaves during the delay cancels the
    // answer. disconnectFromHost() still sends what was written before it closes.
    QTimer::singleShot(m_delayMs, socket, [socket, answer] {
        socket->write(answer);
        socket->disconnectFromHost();
    });
}

// Checks run in the order account, password, operation, so a wrong password gives 403 even with an
// unknown op. In Raw mode this is not called, and a refresh then changes nothing.
QByteArray FakeAddressService::answerFor(const QJsonObject &request, QTcpSocket *socket)
{
    const auto found = m_accounts.find(accountKey(request.value(QStringLiteral("company")).toString(),
                                                  request.value(QStringLiteral("account")).toString()));
    if (found == m_accounts.end())
        return httpAnswer(404, "Not Found", R"({"error":"unknown account"})");
    if (found->password != request.value(QStringLiteral("password")).toString())
        return httpAnswer(403, "Forbidden", R"({"error":"wrong password"})");
    const QString op = request.value(QStringLiteral("op")).toString();
    // found points into m_accounts, so the caller's address is stored for later lookups as well as
    // returned in this answer.
    if (op == u"refresh")
        found->address = socket->peerAddress().toString();
    else if (op != u"lookup")
        return httpAnswer(400, "Bad Request", R"({"error":"unknown op"})");
    return httpAnswer(200, "OK", QJsonDocument(QJsonObject{{QStringLiteral("address"), found->address}})
                                     .toJson(QJsonDocument::Compact));
}

#include "moc_FakeAddressService.cpp"
