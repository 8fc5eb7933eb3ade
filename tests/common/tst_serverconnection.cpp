#include "common/ServerConnection.h"
#include "common/Wire.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// A peer on loopback, on its own thread, that answers the hello properly and then misbehaves as told.
class FakePeer : public QThread
{
public:
    enum class After { Silent, Garbage, Close, WrongId, HalfFrame, ServeOnePing };

    explicit FakePeer(After after, bool answerHello = true)
        : m_after(after)
        , m_answerHello(answerHello)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        start();
        m_ready.acquire();
    }
    ~FakePeer() override
    {
        m_stop = true;
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, m_port);
        m_ready.release();
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket *socket = server.nextPendingConnection();
        wire::FrameReader reader;
        auto nextRequest = [&](QCborMap *m) {
            while (!m_stop) {
                if (reader.next(m) == wire::FrameReader::Status::Message)
                    return true;
                if (!socket->waitForReadyRead(50) && socket->state() != QAbstractSocket::ConnectedState)
                    return false;
                reader.append(socket->readAll());
            }
            return false;
        };
        QCborMap request;
        if (!nextRequest(&request))
            return;
        if (m_answerHello) {
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), request.value(QStringLiteral("id"))},
                                               {QStringLiteral("ok"), true},
                                               {QStringLiteral("server"), QStringLiteral("fake")},
                                               {QStringLiteral("version"), 1},
                                               {QStringLiteral("dbVersion"), 5}}));
            socket->flush();
            if (!nextRequest(&request))
                return;
        }
        const QCborValue id = request.value(QStringLiteral("id"));
        switch (m_after) {
        case After::Silent:
            break;
        case After::Garbage:
            socket->write(QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n"));
            break;
        case After::Close:
            socket->close();
            return;
        case After::WrongId:
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), id.toInteger() + 100}, {QStringLiteral("ok"), true}}));
            break;
        case After::HalfFrame:
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}}).left(6));
            socket->flush();
            socket->waitForBytesWritten(1000);
            socket->close();
            return;
        case After::ServeOnePing:
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}}));
            socket->flush();
            socket->waitForBytesWritten(1000);
            QThread::msleep(100);
            socket->close();   // then goes away while the client is idle
            return;
        }
        socket->flush();
        while (!m_stop && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForReadyRead(50);
    }

private:
    After m_after;
    bool m_answerHello;
    quint16 m_port = 0;
    QSemaphore m_ready;
    std::atomic_bool m_stop{false};
};

} // namespace

// The client half against peers that fail in every way: each call ends with an error within its
// time limit, the connection is marked lost and connectionLost is emitted once.
class TestServerConnection : public QObject
{
    Q_OBJECT

private slots:
    void nobodyListeningFailsAtOnce();
    void misbehavingPeerEndsTheCallAndTheConnection_data();
    void misbehavingPeerEndsTheCallAndTheConnection();
    void peerThatNeverAnswersHelloFailsTheConnect();
    void dropWhileIdleIsReported();
    void callsAfterALossFailWithoutWaiting();
};

void TestServerConnection::nobodyListeningFailsAtOnce()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    ServerConnection conn;
    QString error;
    QVERIFY(!conn.connectToServer(QStringLiteral("127.0.0.1"), port, &error));
    QVERIFY2(error.contains(QString::number(port)), qPrintable(error));
    QVERIFY(!conn.isConnected());
}

void TestServerConnection::misbehavingPeerEndsTheCallAndTheConnection_data()
{
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("silent") << int(FakePeer::After::Silent) << "No answer";
    QTest::newRow("garbage") << int(FakePeer::After::Garbage) << "Invalid data packet";
    QTest::newRow("closes") << int(FakePeer::After::Close) << "closed";
    QTest::newRow("answer to another request") << int(FakePeer::After::WrongId) << "Invalid data packet";
    QTest::newRow("half a frame, then closes") << int(FakePeer::After::HalfFrame) << "closed";
}

void TestServerConnection::misbehavingPeerEndsTheCallAndTheConnection()
{
    QFETCH(int, after);
    QFETCH(QString, errorPart);
    FakePeer peer{FakePeer::After(after)};
    ServerConnection conn;
    conn.setTimeouts(2000, 500);
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error), qPrintable(error));
    QCOMPARE(conn.dbVersion(), 5);
    QVERIFY(!conn.ping(&error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(!conn.isConnected());
    QCOMPARE(lost.count(), 1);
}

void TestServerConnection::peerThatNeverAnswersHelloFailsTheConnect()
{
    FakePeer peer(FakePeer::After::Silent, false);
    ServerConnection conn;
    conn.setTimeouts(2000, 300);
    QString error;
    QVERIFY(!conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error));
    QVERIFY2(error.contains(QLatin1String("No answer")), qPrintable(error));
    QVERIFY(!conn.isConnected());
}

void TestServerConnection::dropWhileIdleIsReported()
{
    FakePeer peer(FakePeer::After::ServeOnePing);
    ServerConnection conn;
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error), qPrintable(error));
    QVERIFY2(conn.ping(&error), qPrintable(error));
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!conn.isConnected());
    // Closing on purpose afterwards reports nothing more.
    conn.disconnectFromServer();
    QCOMPARE(lost.count(), 1);
}

void TestServerConnection::callsAfterALossFailWithoutWaiting()
{
    FakePeer peer(FakePeer::After::Close);
    ServerConnection conn;
    conn.setTimeouts(2000, 5000);
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error), qPrintable(error));
    QVERIFY(!conn.ping(&error));
    DataPacket packet;
    QVERIFY(!conn.open(QStringLiteral("DPSQL"), QStringLiteral("select 1"), {}, &packet, &error));
    QVERIFY(!conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from x"), {}, nullptr, &error));
    // Refused here, without another wait on the dead socket.
    QCOMPARE(error, QStringLiteral("Not connected to the server"));
}

QTEST_GUILESS_MAIN(TestServerConnection)
#include "tst_serverconnection.moc"
