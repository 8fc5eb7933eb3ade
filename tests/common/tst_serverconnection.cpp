/*
 * Runs the client connection against two kinds of peer: FakePeer, a thread that speaks just enough
 * of the protocol to misbehave on cue, and TestServer, a real server process that is stopped,
 * continued or killed. The tests look at three results together: the error of the call,
 * isConnected(), and how often connectionLost was emitted. Faults during a call show in the call
 * itself, while faults in idle time show only when the event loop runs, so those tests wait with
 * QTRY macros. Tests that need a slow or dying server start a Thaw thread first, because the call
 * then blocks the test's own thread.
 */
#include "support/TestServer.h"

#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <signal.h>

namespace {

// A peer on loopback, on its own thread, that answers the hello properly and then misbehaves as told.
class FakePeer : public QThread
{
public:
    // What the peer does with the first request it does not answer as a hello. If the peer is told
    // not to answer the hello, that request is the hello itself.
    enum class After { Silent, Garbage, Close, WrongId, HalfFrame, ServeOnePing };

    // Finds a free port by listening on port 0 and releasing it, then has run() listen there
    // again. The port is thus known before the thread starts, and the server object is created in
    // the thread that uses it. The constructor returns only once run() has called listen, so a
    // test can connect at once.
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
        // Set before wait(), because the loops in run() end only on this flag or on a lost
        // connection; they look at it about every 50 ms. Waiting here also keeps the members alive
        // until the thread has finished with them.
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
        // The socket belongs to the server object, which deletes it when run() returns. Leaving
        // run() therefore closes the connection.
        QTcpSocket *socket = server.nextPendingConnection();
        wire::FrameReader reader;
        // Gives the next whole message, or false once the peer is stopped or the client has gone.
        // It asks the reader before the socket, since one read may have brought more than one
        // frame. A wait that merely times out appends nothing and goes round again.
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
            // Echoes the id of the request, by which the client matches an answer. The dbVersion
            // of 5 is what the misbehaving-peer test expects to read back.
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), request.value(QStringLiteral("id"))},
                                               {QStringLiteral("ok"), true},
                                               {QStringLiteral("server"), QStringLiteral("fake")},
                                               {QStringLiteral("version"), 1},
                                               {QStringLiteral("dbVersion"), 5}}));
            socket->flush();
            // Reuses the same map, so from here on the id is that of the request after the hello.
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
            // A well-formed frame that answers nothing the client asked: a request with id 2 would
            // get an answer for 102.
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), id.toInteger() + 100}, {QStringLiteral("ok"), true}}));
            break;
        case After::HalfFrame:
            // The map alone takes more than six bytes, so the client has started on a frame that
            // can never be completed.
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}}).left(6));
            socket->flush();
            // Sends the bytes out before the close, so that the client meets a partial frame and
            // not just a plain close.
            socket->waitForBytesWritten(1000);
            socket->close();
            return;
        case After::ServeOnePing:
            socket->write(wire::frame(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}}));
            socket->flush();
            socket->waitForBytesWritten(1000);
            // Gives the client time to take the answer and return from ping(), so that the close
            // falls into idle time and not into the call.
            QThread::msleep(100);
            socket->close();   // then goes away while the client is idle
            return;
        }
        socket->flush();
        // Holds the connection open until the client leaves or the test ends. Without this loop,
        // run() would return and close the socket, and a silent peer would look like a closing
        // one.
        while (!m_stop && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForReadyRead(50);
    }

private:
    After m_after;
    bool m_answerHello;
    quint16 m_port = 0;
    QSemaphore m_ready;
    // Written by the test's thread and read by the peer's, hence atomic.
    std::atomic_bool m_stop{false};
};

// Lets a frozen server go on after a while, from a thread of its own: the test's thread is
// waiting in the call meanwhile.
class Thaw
{
public:
    // The delay counts from construction, so the object must be made before the blocking call.
    // Despite its name it sends whatever signal it is given; one test passes SIGKILL.
    Thaw(qint64 pid, int ms, int signal = SIGCONT)
        : m_thread([pid, ms, signal] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::kill(pid_t(pid), signal);
        })
    {
    }
    // A std::thread that is still joinable when destroyed ends the program. Joining also means
    // that the signal has been sent once the enclosing block is left.
    ~Thaw() { m_thread.join(); }

private:
    std::thread m_thread;
};

} // namespace

// The client half against peers that fail in every way, and against a real server that is slow
// or stopped: a failing peer ends the call with an error, the connection is marked lost and
// connectionLost is emitted once; a live server is waited for however long it takes.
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
    void unansweredIdlePingMarksTheConnectionLost();
    void hungServerIsFoundWhileIdle();
    void slowServerIsWaitedForAndItsWriteStoredOnce();
    void idlePingsNeitherEndNorConfuseACall();
    void writeWhoseAnswerNeverCameIsReportedUnknown();
};

void TestServerConnection::nobodyListeningFailsAtOnce()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    // Taken from a listener that is then closed, so the port is real but very likely has nobody
    // behind it, and the connect is refused, not left to time out.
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
    QTest::newRow("garbage") << int(FakePeer::After::Garbage) << "Invalid data packet";
    QTest::newRow("closes") << int(FakePeer::After::Close) << "closed";
    QTest::newRow("answer to another request") << int(FakePeer::After::WrongId) << "Invalid data packet";
    // Must read the same as a plain close: the bytes received so far are no answer and no invalid
    // packet either.
    QTest::newRow("half a frame, then closes") << int(FakePeer::After::HalfFrame) << "closed";
}

void TestServerConnection::misbehavingPeerEndsTheCallAndTheConnection()
{
    QFETCH(int, after);
    QFETCH(QString, errorPart);
    FakePeer peer{FakePeer::After(after)};
    ServerConnection conn;
    conn.setConnectTimeout(2000);
    // Attached before connecting, so that no emission can be missed.
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error), qPrintable(error));
    QCOMPARE(conn.dbVersion(), 5);
    // The hello was answered properly, so this is the request the peer misbehaves on. The loss is
    // found inside the call and still has to be announced by the signal exactly once.
    QVERIFY(!conn.ping(&error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
    QVERIFY(!conn.isConnected());
    QCOMPARE(lost.count(), 1);
}

void TestServerConnection::peerThatNeverAnswersHelloFailsTheConnect()
{
    FakePeer peer(FakePeer::After::Silent, false);
    ServerConnection conn;
    // Bounds the wait for the hello as well: the TCP connect succeeds here, and only the answer is
    // missing.
    conn.setConnectTimeout(2000);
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
    // Runs the event loop while it waits, which is where an idle connection notices that its peer
    // has closed.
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
    conn.setConnectTimeout(2000);
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error), qPrintable(error));
    QVERIFY(!conn.ping(&error));
    DataPacket packet;
    QVERIFY(!conn.open(QStringLiteral("DPSQL"), QStringLiteral("select 1"), {}, &packet, &error));
    QVERIFY(!conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from x"), {}, nullptr, &error));
    // Refused here, without another wait on the dead socket.
    QCOMPARE(error, QStringLiteral("Not connected to the server"));
}

void TestServerConnection::unansweredIdlePingMarksTheConnectionLost()
{
    FakePeer peer(FakePeer::After::Silent);
    ServerConnection conn;
    // An idle ping after 100 ms, given 500 ms to be answered. The peer reads that ping as its
    // request and stays silent.
    conn.setIdlePing(100, 500);
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), peer.port(), &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    // The first argument of the signal is the reason. It has to mention the ping, which tells this
    // loss from a closed socket.
    QVERIFY2(lost.first().first().toString().contains(QLatin1String("ping")), qPrintable(lost.first().first().toString()));
    QVERIFY(!conn.isConnected());
}

// A server whose program hangs while its host still answers TCP: found by the ping it leaves
// unanswered, not by the length of any call.
void TestServerConnection::hungServerIsFoundWhileIdle()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection conn;
    conn.setIdlePing(200, 1500);
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));
    QVERIFY2(server.freeze(&error), qPrintable(error));
    // A failing check returns from the test early, so the guard continues the server on every way
    // out. Being declared last, it runs before the connection and the server are torn down.
    auto thaw = qScopeGuard([&] { server.thaw(); });
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 10000);
    QVERIFY2(lost.first().first().toString().contains(QLatin1String("ping")), qPrintable(lost.first().first().toString()));
}

// Longer than any limit a call could have had: every liveness check of the connection is set far
// shorter than the pause, and the call still gets its answer.
void TestServerConnection::slowServerIsWaitedForAndItsWriteStoredOnce()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection conn;
    // Far below the pause to come: the server stays frozen for 3000 ms, fifteen times the 200 ms
    // allowed to an idle ping. Applied during a call, that limit would end the connection.
    conn.setIdlePing(50, 200);
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));

    ServerConnection::Batch batch;
    batch.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into B_AccountInf (CompanyName) values (?)"),
               {QStringLiteral("慢服务器")});
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(server.freeze(&error), qPrintable(error));
    {
        Thaw thaw(server.process().processId(), 3000);
        QVERIFY2(conn.batch(batch, nullptr, &error), qPrintable(error));
    }
    // Proves that the server really was stopped during the call; had the freeze failed, the answer
    // would have come at once. The bound lies below 3000 ms to leave some room.
    QVERIFY(clock.elapsed() >= 2500);
    QVERIFY(conn.isConnected());
    QVERIFY(!conn.answerLost());
    QCOMPARE(lost.count(), 0);

    DataPacket rows;
    QVERIFY2(conn.open(QStringLiteral("DPSQL"), QStringLiteral("select count(*) from B_AccountInf where CompanyName=?"),
                       {QStringLiteral("慢服务器")}, &rows, &error), qPrintable(error));
    // Exactly one row: the client waited and did not send the insert a second time.
    QCOMPARE(rows.rows.value(0).value(0).toInt(), 1);
}

void TestServerConnection::idlePingsNeitherEndNorConfuseACall()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection conn;
    // A ping goes out whenever the connection is idle at all: calls keep meeting unanswered ones.
    conn.setIdlePing(1, 5000);
    QSignalSpy lost(&conn, &ServerConnection::connectionLost);
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(5);
        DataPacket rows;
        // The loop number goes out as a parameter and must come back. An answer belonging to a
        // ping or to an earlier round would show as a wrong value or an error.
        QVERIFY2(conn.open(QStringLiteral("DPSQL"), QStringLiteral("select ? as N"), {i}, &rows, &error), qPrintable(error));
        QCOMPARE(rows.rows.value(0).value(0).toInt(), i);
    }
    // A stretch with nothing but pings, to show that their answers are taken in without a call to
    // collect them.
    QTest::qWait(300);
    QVERIFY(conn.isConnected());
    QCOMPARE(lost.count(), 0);
}

void TestServerConnection::writeWhoseAnswerNeverCameIsReportedUnknown()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection conn;
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));
    // The request reaches the server's host, and the server dies before it answers.
    QVERIFY2(server.freeze(&error), qPrintable(error));
    {
        // SIGKILL ends even a stopped process, so the server never gets to run the statement. The
        // half second lets the request leave first.
        Thaw kill(server.process().processId(), 500, SIGKILL);
        QVERIFY(!conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into B_AccountInf (CompanyName) values ('x')"),
                           {}, nullptr, &error));
    }
    // The request was sent and its fate is unknown, which the caller must be able to tell from a
    // plain failure, since repeating the write might store it twice.
    QVERIFY(conn.answerLost());
    QVERIFY(!conn.isConnected());
    // A call refused before anything was sent is no unknown outcome.
    QVERIFY(!conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from B_AccountInf"), {}, nullptr, &error));
    // The flag speaks of the latest call only: this one was refused before sending, so it is false
    // again.
    QVERIFY(!conn.answerLost());
    // The database file is opened directly below, so the server process should be gone by then.
    server.process().waitForFinished(5000);
    // Here it was never carried out; the caller could not know that.
    SqliteDb db;
    DataPacket rows;
    QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly));
    QVERIFY(db.query(QStringLiteral("select * from B_AccountInf where CompanyName = 'x'"), {}, &rows));
    QCOMPARE(rows.rows.size(), 0);
}

QTEST_GUILESS_MAIN(TestServerConnection)
#include "tst_serverconnection.moc"
