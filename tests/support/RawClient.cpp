/*
 * Plays a client with blocking socket calls and no event loop of its own. send() writes bytes as
 * given, and answer() feeds what arrives to m_reader, which cuts it into messages. logIn() builds
 * on both, and needs connectTo() to have succeeded first.
 */
#include "RawClient.h"

#include <QElapsedTimer>
#include <QHostAddress>

bool RawClient::connectTo(quint16 port, const QString &from)
{
    // The bind must come before connecting: it sets the source address the server sees, for
    // example 127.0.0.2.
    if (!from.isEmpty() && !m_socket.bind(QHostAddress(from)))
        return false;
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return m_socket.waitForConnected(5000);
}

void RawClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
    m_socket.waitForBytesWritten(1000);
}

QCborMap RawClient::answer(int waitMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCborMap m;
        // The reader is asked before the socket, because one readAll() may have brought several
        // frames and the later ones wait here for the next call.
        const auto status = m_reader.next(&m);
        if (status == wire::FrameReader::Status::Message)
            return m;
        if (status == wire::FrameReader::Status::Error)
            return {};
        if (m_socket.bytesAvailable() > 0) {
            m_reader.append(m_socket.readAll());
            continue;
        }
        const qint64 left = waitMs - timer.elapsed();
        if (left <= 0 || m_socket.state() != QAbstractSocket::ConnectedState || !m_socket.waitForReadyRead(int(left))) {
            // An answer that came just before the connection ended is still an answer.
            m_reader.append(m_socket.readAll());
            return m_reader.next(&m) == wire::FrameReader::Status::Message ? m : QCborMap();
        }
    }
}

QCborMap RawClient::logIn(const QString &user, const QString &password, const QString &token)
{
    QCborMap hello{{QStringLiteral("op"), QStringLiteral("hello")},
                   {QStringLiteral("id"), 1},
                   {QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer")},
                   {QStringLiteral("version"), 1}};
    if (!token.isEmpty())
        hello.insert(QStringLiteral("token"), token);
    send(hello);
    const QCborMap said = answer(20000);
    // With a token the answer to hello is final, whatever it says. Without one, the login follows
    // only when hello was answered with ok.
    if (!token.isEmpty() || !said.value(QStringLiteral("ok")).toBool())
        return said;
    send(QCborMap{{QStringLiteral("op"), QStringLiteral("login")},
                  {QStringLiteral("id"), 2},
                  {QStringLiteral("user"), user},
                  {QStringLiteral("password"), password}});
    return answer(20000);
}

bool RawClient::closedByServer(int ms)
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        // The short waits let the socket notice the disconnect, and reading empties its buffer
        // between them.
        m_socket.waitForReadyRead(50);
        m_socket.readAll();
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
    }
    return false;
}
