#pragma once

#include "common/Wire.h"

#include <QCborMap>
#include <QString>
#include <QTcpSocket>

// A client that speaks the protocol's frames on a bare socket and reads only when asked: for
// tests and benchmarks that play a broken, hostile or slow client.
class RawClient
{
public:
    // `from`: the client's own loopback address, so that one process stands for several counters.
    bool connectTo(quint16 port, const QString &from = {});
    // Hands the bytes to the system, waiting up to a second for it to take them.
    void send(const QByteArray &bytes);
    void send(const QCborMap &message) { send(wire::frame(message)); }
    // The next answer; an empty map when none comes within `waitMs`, or the connection ended first.
    QCborMap answer(int waitMs = 10000);
    // Says hello (presenting `token` when given) and, unless that resumed a login, logs in: the
    // last answer.
    QCborMap logIn(const QString &user, const QString &password, const QString &token = {});
    // Whether the server closes the connection within `ms`; what it sends meanwhile is dropped.
    bool closedByServer(int ms = 10000);
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    wire::FrameReader m_reader;
};
