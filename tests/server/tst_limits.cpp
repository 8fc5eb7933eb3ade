#include "support/TestServer.h"

#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {

const QString SettingsKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings");

QCborMap request(const QString &op, qint64 id)
{
    return QCborMap{{QStringLiteral("op"), op}, {QStringLiteral("id"), id}};
}

QCborMap hello(qint64 id)
{
    QCborMap m = request(QStringLiteral("hello"), id);
    m.insert(QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer"));
    m.insert(QStringLiteral("version"), 1);
    return m;
}

QCborMap login(const TestServer &server, qint64 id)
{
    QCborMap m = request(QStringLiteral("login"), id);
    m.insert(QStringLiteral("user"), server.adminUser());
    m.insert(QStringLiteral("password"), server.adminPassword());
    return m;
}

// Runs for ever without writing a row, inside a batch that has written one: it holds the write
// lock until it is stopped.
QCborMap endlessBatch(qint64 id)
{
    QCborMap m = request(QStringLiteral("batch"), id);
    const auto step = [](const QString &sql) {
        return QCborMap{{QStringLiteral("op"), QStringLiteral("exec")}, {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                        {QStringLiteral("sql"), sql}};
    };
    m.insert(QStringLiteral("steps"),
             QCborArray{step(QStringLiteral("insert into S_Sys (IIT) values (903)")),
                        step(QStringLiteral("update S_Sys set IIT = IIT where IIT = (with recursive c(x) as (select 1 union all"
                                            " select x + 1 from c) select max(x) from c)"))});
    return m;
}

// A client that speaks raw bytes, from a loopback address of its own choosing.
class RawClient
{
public:
    bool connectTo(quint16 port, const QString &from)
    {
        if (!m_socket.bind(QHostAddress(from)))
            return false;
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
        m_socket.waitForBytesWritten(1000);
    }
    QCborMap answer(int waitMs = 10000)
    {
        for (;;) {
            QCborMap m;
            const auto status = m_reader.next(&m);
            if (status == wire::FrameReader::Status::Message)
                return m;
            if (status == wire::FrameReader::Status::Error)
                return {};
            if (m_socket.bytesAvailable() > 0) {
                m_reader.append(m_socket.readAll());
                continue;
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState || !m_socket.waitForReadyRead(waitMs))
                return {};
        }
    }
    // Whether the server has closed the connection, waiting up to `ms` for it.
    bool closedByServer(int ms = 10000)
    {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            m_socket.waitForReadyRead(50);
            m_socket.readAll();
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                return true;
        }
        return false;
    }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    wire::FrameReader m_reader;
};

bool startWith(TestServer &server, const QList<QPair<QString, int>> &settings, QString *error)
{
    if (!server.prepare(error))
        return false;
    Registry registry(server.registryPath());
    for (const auto &[name, value] : settings)
        registry.writeInteger(SettingsKey, name, value);
    return server.start(error);
}

bool anotherCounterCanSave(const TestServer &server, QString *error)
{
    ServerConnection other;
    if (!server.connect(other, true, error))
        return false;
    ServerConnection::Batch save;
    save.exec(QStringLiteral("DPSQL1"), QStringLiteral("insert into S_Sys (IIT) values (904)"));
    save.exec(QStringLiteral("DPSQL1"), QStringLiteral("delete from S_Sys where IIT = 904"));
    return other.batch(save, nullptr, error);
}

qint64 count(const TestServer &server, const QString &sql)
{
    SqliteDb db;
    DataPacket packet;
    if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly) || !db.query(sql, {}, &packet) || packet.rows.isEmpty())
        return -1;
    return packet.rows.first().first().toLongLong();
}

} // namespace

// Limits that keep one client from stopping the others: statements stopped by their time limit or
// when their client leaves, and the limits on connections that have not logged in.
class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    void endlessStatementIsStoppedByItsTimeLimit();
    void endlessStatementIsStoppedWhenItsClientLeaves();
    void silentConnectionsAreClosedAfterTheirDeadlines();
    void aCounterLogsInWhileIdleSocketsAndABigFrameWait();
    void tokenEndsWhenTheOperatorsRowChanges();
};

void TestLimits::endlessStatementIsStoppedByItsTimeLimit()
{
    TestServer server;
    QString error;
    QVERIFY2(startWith(server, {{QStringLiteral("StatementTimeout"), 2}, {QStringLiteral("SysStatementTimeout"), 2}}, &error),
             qPrintable(error));
    RawClient client;
    QVERIFY(client.connectTo(server.port(), QStringLiteral("127.0.0.1")));
    client.send(wire::frame(hello(1)) + wire::frame(login(server, 2)) + wire::frame(endlessBatch(3)));
    QVERIFY(client.answer().value(QStringLiteral("ok")).toBool());
    QVERIFY(client.answer().value(QStringLiteral("ok")).toBool());
    // Meanwhile another station's save waits for the lock, and gets it once the batch is stopped.
    QVERIFY2(anotherCounterCanSave(server, &error), qPrintable(error));
    const QCborMap stopped = client.answer(30000);
    QCOMPARE(stopped.value(QStringLiteral("id")).toInteger(), 3);
    QCOMPARE(stopped.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY2(stopped.value(QStringLiteral("error")).toString().contains(QLatin1String("longer than its limit of 2 s")),
             qPrintable(stopped.value(QStringLiteral("error")).toString()));
    QCOMPARE(count(server, QStringLiteral("select count(*) from S_Sys where IIT = 903")), 0);
    // The connection serves on.
    client.send(wire::frame(request(QStringLiteral("ping"), 4)));
    QCOMPARE(client.answer().value(QStringLiteral("id")).toInteger(), 4);
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::endlessStatementIsStoppedWhenItsClientLeaves()
{
    TestServer server;   // the limits are minutes long here: only the client's leaving can stop it
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    RawClient client;
    QVERIFY(client.connectTo(server.port(), QStringLiteral("127.0.0.1")));
    client.send(wire::frame(hello(1)) + wire::frame(login(server, 2)) + wire::frame(endlessBatch(3)));
    QVERIFY(client.answer().value(QStringLiteral("ok")).toBool());
    QVERIFY(client.answer().value(QStringLiteral("ok")).toBool());
    QTest::qWait(300);
    client.socket().abort();
    // The lock is let go well within another station's wait for it.
    QVERIFY2(anotherCounterCanSave(server, &error), qPrintable(error));
    QCOMPARE(count(server, QStringLiteral("select count(*) from S_Sys where IIT = 903")), 0);
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::silentConnectionsAreClosedAfterTheirDeadlines()
{
    TestServer server;
    QString error;
    QVERIFY2(startWith(server, {{QStringLiteral("HelloTimeout"), 1}, {QStringLiteral("LoginTimeout"), 2}}, &error),
             qPrintable(error));
    RawClient silent;
    QVERIFY(silent.connectTo(server.port(), QStringLiteral("127.0.0.1")));
    RawClient greeted;
    QVERIFY(greeted.connectTo(server.port(), QStringLiteral("127.0.0.1")));
    greeted.send(wire::frame(hello(1)));
    QVERIFY(greeted.answer().value(QStringLiteral("ok")).toBool());
    RawClient working;
    QVERIFY(working.connectTo(server.port(), QStringLiteral("127.0.0.1")));
    working.send(wire::frame(hello(1)) + wire::frame(login(server, 2)));
    QVERIFY(working.answer().value(QStringLiteral("ok")).toBool());
    QVERIFY(working.answer().value(QStringLiteral("ok")).toBool());

    QVERIFY(silent.closedByServer());
    QVERIFY(greeted.closedByServer());
    // A logged-in counter may be quiet as long as its port's idle limit allows.
    working.send(wire::frame(request(QStringLiteral("ping"), 3)));
    QCOMPARE(working.answer().value(QStringLiteral("id")).toInteger(), 3);
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::aCounterLogsInWhileIdleSocketsAndABigFrameWait()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // Two thousand connections from one address that say nothing: a few are kept (until their
    // deadline), the rest are closed at once.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 2000; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        QVERIFY2(idle.back()->connectTo(server.port(), QStringLiteral("127.0.0.5")), qPrintable(QString::number(i)));
    }
    // A frame of 64 MiB announced before hello, its bytes trickling in.
    RawClient big;
    QVERIFY(big.connectTo(server.port(), QStringLiteral("127.0.0.6")));
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(wire::MaxFrame, header.data());
    big.send(header + QByteArray(1000, '\xa1'));

    // A real counter from its own address logs in meanwhile.
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    QVERIFY2(counter.ping(&error), qPrintable(error));

    QVERIFY(big.closedByServer());
    int closed = 0;
    for (auto &client : idle)
        closed += client->closedByServer(20) ? 1 : 0;
    QVERIFY2(closed >= 2000 - 32, qPrintable(QString::number(closed)));
    QVERIFY2(server.isRunning(), qPrintable(server.serverErrors()));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::tokenEndsWhenTheOperatorsRowChanges()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection first;
    QVERIFY2(server.connect(first, true, &error), qPrintable(error));
    const QString token = first.token();

    // 00's password changes: the token issued before no longer logs in.
    ServerConnection resumed;
    QVERIFY2(resumed.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error, token), qPrintable(error));
    QVERIFY(!resumed.loggedInOperator().isEmpty());
    QVERIFY2(first.changePassword(server.adminPassword(), QStringLiteral("changed-00"), &error), qPrintable(error));
    ServerConnection again;
    QVERIFY2(again.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error, token), qPrintable(error));
    QVERIFY(again.loggedInOperator().isEmpty());
    DataPacket packet;
    QVERIFY(!again.open(QStringLiteral("DPSQL"), QStringLiteral("select * from S_Sys"), {}, &packet, &error));
    QVERIFY2(error.contains(QLatin1String("logged in")), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
