/*
 * Starts one real server and sends it damaged frames, requests in the wrong order or shape,
 * half-sent data and floods of connections and logins. The tests build their bytes with the small
 * helpers below or with wire::frame, send them through a RawClient and check the answer and
 * whether that connection stays or closes. The server and a witness connection are shared by all
 * tests, so each must leave the server usable for the next. Setup stores a marker row, and
 * expectServerHealthy() later counts it over the witness connection, so lost data shows up as well
 * as a dead server.
 */
#include "support/RawClient.h"
#include "support/TestServer.h"

#include "common/IniFile.h"
#include "common/ServerConnection.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QDir>
#include <QTcpSocket>
#include <QThread>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {

// Builds the four-byte big-endian length that goes before a frame body: 1 becomes 00 00 00 01. It
// takes any value and checks nothing, so a test can announce a length it never sends. The array
// may start uninitialized because qToBigEndian() writes all four bytes.
QByteArray lengthPrefix(quint32 length)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(length, out.data());
    return out;
}

// Puts a correct length before any body, even one that is not a CBOR map. The length is right
// here, so a refusal must come from the content; wire::frame() serves the requests that are
// encoded properly.
QByteArray framed(const QByteArray &body)
{
    return lengthPrefix(quint32(body.size())) + body;
}

// The two keys that requests share; callers insert the others. The id comes back in the answer,
// which is how the tests tell which request was answered.
QCborMap request(const QString &op, qint64 id)
{
    return QCborMap{{QStringLiteral("op"), op}, {QStringLiteral("id"), id}};
}

// The greeting that has to be the first request on a connection. Tests that want to get past it
// send this and read its answer, or send it in one write with what follows.
QCborMap hello(qint64 id)
{
    QCborMap m = request(QStringLiteral("hello"), id);
    m.insert(QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer"));
    m.insert(QStringLiteral("host"), QStringLiteral("test"));
    m.insert(QStringLiteral("version"), 1);
    return m;
}


} // namespace

// Broken and hostile clients: each gets its error or loses its connection, the server logs it and
// goes on serving everyone else, and nothing stored is lost.
class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs these slots in declaration order, with initTestCase first and cleanupTestCase
    // last. A slot whose name ends in _data fills the table for the test of the same name, which
    // then runs once for each row.
    void initTestCase();
    void cleanupTestCase();

    void brokenFrameClosesOnlyThatConnection_data();
    void brokenFrameClosesOnlyThatConnection();
    void firstRequestOtherThanHelloIsRefusedAndClosed_data();
    void firstRequestOtherThanHelloIsRefusedAndClosed();
    void malformedRequestsGetTheirErrorAndTheConnectionStays_data();
    void malformedRequestsGetTheirErrorAndTheConnectionStays();
    void pipelinedRequestsAreAnsweredInOrder();
    void answersPileUpForAReaderThatWaits();
    void clientVanishingMidRequestHarmsNoOne();
    void twoHundredConnectionsAtOnce();
    void loginFloodIsRefusedAtOnceNotQueued();

private:
    // A failed check inside this helper marks the test as failed but returns only from the helper;
    // the caller goes on with its next line.
    void expectServerHealthy();

    TestServer m_server;
    ServerConnection m_witness;   // a well-behaved station that must be served throughout
};

void TestBadInput::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_witness, true, &error), qPrintable(error));
    // The marker row. expectServerHealthy() wants exactly one row with 77 and the pipelining test
    // selects it, so no test may delete it or add a second.
    QVERIFY2(m_witness.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into S_Sys (IIT) values (77)"), {}, nullptr, &error),
             qPrintable(error));
}

// The last health check needs the witness, so it comes before the disconnect, and the server stops
// only after that.
void TestBadInput::cleanupTestCase()
{
    expectServerHealthy();
    m_witness.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Asks three things in turn: the old witness connection still answers, the marker row is still
// stored, and a new client can still connect. The last one catches a server that serves its
// existing connections but accepts no more.
void TestBadInput::expectServerHealthy()
{
    QString error;
    QVERIFY2(m_witness.ping(&error), qPrintable(error));
    DataPacket packet;
    QVERIFY2(m_witness.open(QStringLiteral("DPSQL"), QStringLiteral("select count(*) from S_Sys where IIT = 77"), {}, &packet, &error),
             qPrintable(error));
    // count(*) gives one row even when nothing matches, so first() is valid here. A result of 0
    // means the marker was deleted, 2 that it was stored twice.
    QCOMPARE(packet.rows.first().first().toLongLong(), 1);
    ServerConnection fresh;
    QVERIFY2(m_server.connect(fresh, true, &error), qPrintable(error));
}

// Each row gives the bytes to send and whether a good hello goes first, so broken frames are tried
// both as the first thing on a connection and after a greeting.
void TestBadInput::brokenFrameClosesOnlyThatConnection_data()
{
    QTest::addColumn<bool>("helloFirst");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray helloFrame = wire::frame(hello(1));
    QTest::newRow("length 0") << false << lengthPrefix(0);
    // Only 100 bytes follow a length one above the limit. The test then waits for the connection
    // to close, so the server has to refuse on the length alone and not wait for the body.
    QTest::newRow("length over 64 MiB") << false << lengthPrefix(wire::MaxFrame + 1) + QByteArray(100, 'x');
    QTest::newRow("length 4 GiB") << true << lengthPrefix(0xFFFFFFFFu);
    // The explicit size of 10 keeps the zero byte in the middle; without it QByteArray would stop
    // at that byte and the body would be two bytes long.
    QTest::newRow("garbage inside a good length") << false << framed(QByteArray("\xff\xfe\x00garbage", 10));
    QTest::newRow("CBOR array, not a map") << false << framed(QCborValue(QCborArray{1, 2}).toCbor());
    QTest::newRow("CBOR text, not a map") << true << framed(QCborValue(QStringLiteral("hello")).toCbor());
    // The extra byte is added before framing, so the length covers it. The frame is complete and
    // starts with a valid hello, and has to be refused for what is left over after the map.
    QTest::newRow("map with bytes after it") << false << framed(QCborValue(hello(1)).toCbor() + "\x01");
    QTest::newRow("map with integer keys") << true << framed(QCborValue(QCborMap{{1, 2}}).toCbor());
    QTest::newRow("map that claims more entries than it has") << true << framed(QByteArray("\xbb\x00\x00\x00\x10\x00\x00\x00\x00", 9));
    // In CBOR each of these bytes opens an array of one element, so the integer at the end sits
    // under 1000 levels. It tests how the decoder copes with depth, in a body of only 1001 bytes.
    QTest::newRow("nesting a thousand deep") << true << framed(QByteArray(1000, '\x81') + '\x01');
    QTest::newRow("after a good hello") << true << lengthPrefix(0);
    Q_UNUSED(helloFrame);
}

void TestBadInput::brokenFrameClosesOnlyThatConnection()
{
    QFETCH(bool, helloFirst);
    QFETCH(QByteArray, bytes);
    const QString logPath = QDir(m_server.programFolder()).filePath(QStringLiteral("errorlog.ini"));
    // The rows share one server and one log. Removing the file first makes the count of one entry
    // below refer to this row alone.
    QFile::remove(logPath);

    RawClient client;
    QVERIFY(client.connectTo(m_server.port()));
    if (helloFirst) {
        client.send(wire::frame(hello(1)));
        // The hello's answer has to be read here; otherwise the next answer() would return it and
        // the check for no answer would fail.
        QCOMPARE(client.answer().value(QStringLiteral("ok")).toBool(), true);
    }
    client.send(bytes);
    // A broken frame gets no answer at all before the close, unlike a wrong first request, which
    // is answered with ok false and then closed.
    QVERIFY(client.answer().isEmpty());
    QVERIFY(client.closedByServer());
    // The server says why in its log.
    QTRY_VERIFY(IniFile(logPath).keys(QStringLiteral("FDServer")).size() == 1);
    // The polling above used temporary objects, so the file is read once more. It has just seen
    // exactly one key, which makes first() valid.
    const IniFile log(logPath);
    const QString entry = log.value(QStringLiteral("FDServer"), log.keys(QStringLiteral("FDServer")).first());
    QVERIFY2(entry.contains(QLatin1String("Invalid data packet")), qPrintable(entry));
    expectServerHealthy();
}

// Three of these operations are used elsewhere in this file by clients that have said hello, and
// one is unknown. All must be refused alike, since what counts is that hello did not come first.
void TestBadInput::firstRequestOtherThanHelloIsRefusedAndClosed_data()
{
    QTest::addColumn<QString>("op");
    QTest::newRow("ping") << "ping";
    QTest::newRow("login") << "login";
    QTest::newRow("open") << "open";
    QTest::newRow("unknown") << "format";
}

// Every operation carries the same DELETE. Should the server run it before looking for the hello,
// the marker row would go and expectServerHealthy() would count 0 instead of 1.
void TestBadInput::firstRequestOtherThanHelloIsRefusedAndClosed()
{
    QFETCH(QString, op);
    RawClient client;
    QVERIFY(client.connectTo(m_server.port()));
    QCborMap message = request(op, 5);
    message.insert(QStringLiteral("provider"), QStringLiteral("DPSQL"));
    message.insert(QStringLiteral("sql"), QStringLiteral("delete from S_Sys"));
    client.send(wire::frame(message));
    const QCborMap answer = client.answer();
    QCOMPARE(answer.value(QStringLiteral("id")).toInteger(), 5);
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY(client.closedByServer());
    expectServerHealthy();
}

// Each row is a well-framed map with one thing wrong, and a word the error must contain. Larger
// messages are built once, copied and changed in one place, so a row differs from its neighbour
// only in the fault it tests.
void TestBadInput::malformedRequestsGetTheirErrorAndTheConnectionStays_data()
{
    QTest::addColumn<QCborMap>("message");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("unknown op") << request(QStringLiteral("format"), 2) << "Unknown operation";
    QTest::newRow("no op") << QCborMap{{QStringLiteral("id"), 2}} << "Unknown operation";
    QTest::newRow("no id") << QCborMap{{QStringLiteral("op"), QStringLiteral("ping")}} << "id";
    QTest::newRow("negative id") << QCborMap{{QStringLiteral("op"), QStringLiteral("ping")}, {QStringLiteral("id"), -3}} << "id";
    QTest::newRow("text id") << QCborMap{{QStringLiteral("op"), QStringLiteral("ping")}, {QStringLiteral("id"), QStringLiteral("7")}}
                             << "id";
    QCborMap badParams = request(QStringLiteral("open"), 2);
    badParams.insert(QStringLiteral("provider"), QStringLiteral("DPSQL"));
    badParams.insert(QStringLiteral("sql"), QStringLiteral("select * from S_Sys where IIT = ?"));
    badParams.insert(QStringLiteral("params"), QStringLiteral("not an array"));
    QTest::newRow("params not an array") << badParams << "params";
    // The copy keeps the provider and the statement; insert() replaces the value already stored
    // under "params", so the parameter's type is the only thing left to refuse.
    QCborMap nestedParam = badParams;
    nestedParam.insert(QStringLiteral("params"), QCborArray{QCborMap{{QStringLiteral("a"), 1}}});
    QTest::newRow("a map as a parameter") << nestedParam << "parameter";
    QCborMap badDelta = request(QStringLiteral("apply"), 2);
    badDelta.insert(QStringLiteral("provider"), QStringLiteral("DPSQL"));
    badDelta.insert(QStringLiteral("sql"), QStringLiteral("select * from S_Sys"));
    badDelta.insert(QStringLiteral("fields"), QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("IIT")},
                                                                  {QStringLiteral("type"), QStringLiteral("integer")}}});
    badDelta.insert(QStringLiteral("delta"), QCborArray{QCborMap{{QStringLiteral("change"), QStringLiteral("explode")}}});
    QTest::newRow("unknown change kind") << badDelta << "change";
    QCborMap noTable = badDelta;
    noTable.insert(QStringLiteral("sql"), QStringLiteral("select 1"));
    // The delta inherited from badDelta holds an unknown change kind, which would be an error of
    // its own. Emptying it leaves the missing table as the reason.
    noTable.insert(QStringLiteral("delta"), QCborArray());
    QTest::newRow("apply of a statement without FROM") << noTable << "table";
    QCborMap stepsNotArray = request(QStringLiteral("batch"), 2);
    stepsNotArray.insert(QStringLiteral("steps"), 3);
    QTest::newRow("batch steps not an array") << stepsNotArray << "steps";
}

// Hello and login succeed first, so the refusal can only be about the message itself. The ping
// afterwards has an id of its own, 9, which shows that the connection still works and that its
// answer is not a late one to the bad message.
void TestBadInput::malformedRequestsGetTheirErrorAndTheConnectionStays()
{
    QFETCH(QCborMap, message);
    QFETCH(QString, errorPart);
    RawClient client;
    QVERIFY(client.connectTo(m_server.port()));
    client.send(wire::frame(hello(1)));
    QCOMPARE(client.answer().value(QStringLiteral("ok")).toBool(), true);
    QCborMap login = request(QStringLiteral("login"), 2);
    login.insert(QStringLiteral("user"), m_server.adminUser());
    login.insert(QStringLiteral("password"), m_server.adminPassword());
    client.send(wire::frame(login));
    QCOMPARE(client.answer().value(QStringLiteral("ok")).toBool(), true);

    client.send(wire::frame(message));
    const QCborMap answer = client.answer();
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY2(answer.value(QStringLiteral("error")).toString().contains(errorPart, Qt::CaseInsensitive),
             qPrintable(answer.value(QStringLiteral("error")).toString()));
    client.send(wire::frame(request(QStringLiteral("ping"), 9)));
    const QCborMap pong = client.answer();
    QCOMPARE(pong.value(QStringLiteral("id")).toInteger(), 9);
    QCOMPARE(pong.value(QStringLiteral("ok")).toBool(), true);
}

void TestBadInput::pipelinedRequestsAreAnsweredInOrder()
{
    RawClient client;
    QVERIFY(client.connectTo(m_server.port()));
    QCborMap login = request(QStringLiteral("login"), 2);
    login.insert(QStringLiteral("user"), m_server.adminUser());
    login.insert(QStringLiteral("password"), m_server.adminPassword());
    QCborMap open = request(QStringLiteral("open"), 3);
    open.insert(QStringLiteral("provider"), QStringLiteral("DPSQL"));
    open.insert(QStringLiteral("sql"), QStringLiteral("select IIT from S_Sys where IIT = ?"));
    open.insert(QStringLiteral("params"), QCborArray{77});
    // One write, split at an awkward place: the server must wait for the rest.
    const QByteArray all = wire::frame(hello(1)) + wire::frame(login) + wire::frame(open) + wire::frame(request(QStringLiteral("ping"), 4));
    // Seven bytes are the four of the length and the first three of the hello's body, so the
    // server knows how much to expect but cannot decode anything yet.
    client.send(all.left(7));
    // Runs the event loop so that the first piece leaves on its own; without the pause both pieces
    // could arrive together and the split would test nothing.
    QTest::qWait(20);
    client.send(all.mid(7));
    // The ids were given in sending order: hello 1, login 2, open 3, ping 4. Comparing with the
    // loop counter therefore checks the order, and the open must find the marker row.
    for (qint64 id = 1; id <= 4; ++id) {
        const QCborMap answer = client.answer();
        QCOMPARE(answer.value(QStringLiteral("id")).toInteger(), id);
        QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
        if (id == 3)
            QCOMPARE(answer.value(QStringLiteral("rows")).toArray().size(), 1);
    }
}

// Far more answer bytes than the kernel's buffers hold, asked for before the client reads any:
// the server keeps the rest, stops taking requests above its mark, and sends all, in order.
void TestBadInput::answersPileUpForAReaderThatWaits()
{
    RawClient client;
    QVERIFY(client.connectTo(m_server.port()));
    QCborMap login = request(QStringLiteral("login"), 2);
    login.insert(QStringLiteral("user"), m_server.adminUser());
    login.insert(QStringLiteral("password"), m_server.adminPassword());
    QByteArray all = wire::frame(hello(1)) + wire::frame(login);
    constexpr int Opens = 400;
    constexpr int TextBytes = 100000;   // 400 answers of 100 kB: well above the 16 MB mark
    for (int i = 0; i < Opens; ++i) {
        QCborMap open = request(QStringLiteral("open"), 3 + i);
        open.insert(QStringLiteral("provider"), QStringLiteral("DPSQL"));
        open.insert(QStringLiteral("sql"), QStringLiteral("select hex(zeroblob(?)) as T"));
        // hex() writes two characters for each byte, so a blob of 50000 bytes gives a text of
        // 100000. The 400 answers come to at least 40 million bytes.
        open.insert(QStringLiteral("params"), QCborArray{TextBytes / 2});
        all += wire::frame(open);
    }
    client.send(all);
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty buffer
    // counts as success too.
    QVERIFY(client.socket().waitForBytesWritten(5000) || client.socket().bytesToWrite() == 0);
    // Not reading (no event loop here) lets the server's answers back up.
    QThread::msleep(500);
    // Ids 1 and 2 are hello and login, and 3 to 402 the 400 opens. Only the opens carry the long
    // text, hence the size check from 3 on.
    for (qint64 id = 1; id < 3 + Opens; ++id) {
        const QCborMap answer = client.answer();
        QCOMPARE(answer.value(QLatin1String("id")).toInteger(), id);
        QVERIFY2(answer.value(QLatin1String("ok")).toBool(), qPrintable(answer.value(QLatin1String("error")).toString()));
        if (id >= 3)
            QVERIFY(answer.toCborValue().toCbor().size() > TextBytes);
    }
    // The server may have stopped taking requests while its answers piled up; a ping sent after
    // the last answer shows that it reads from this connection again.
    QCborMap ping = request(QStringLiteral("ping"), 9999);
    client.send(wire::frame(ping));
    QCOMPARE(client.answer().value(QLatin1String("id")).toInteger(), 9999);
    expectServerHealthy();
}

// Ten rounds vary how the client goes. Odd rounds leave the last frame five bytes short, while
// hello and login stay whole. Rounds 0, 3, 6 and 9 wait 50 ms, giving the server time to start on
// the request; the others break off right after sending.
void TestBadInput::clientVanishingMidRequestHarmsNoOne()
{
    for (int i = 0; i < 10; ++i) {
        RawClient client;
        QVERIFY(client.connectTo(m_server.port()));
        QCborMap login = request(QStringLiteral("login"), 2);
        login.insert(QStringLiteral("user"), m_server.adminUser());
        login.insert(QStringLiteral("password"), m_server.adminPassword());
        QCborMap big = request(QStringLiteral("open"), 3);
        big.insert(QStringLiteral("provider"), QStringLiteral("DPSQL"));
        // A large answer that nobody will read.
        big.insert(QStringLiteral("sql"), QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n where x < 200000)"
                                                         " select x, 'some text to fill the answer' from n"));
        QByteArray bytes = wire::frame(hello(1)) + wire::frame(login) + wire::frame(big);
        if (i % 2)
            bytes.chop(5);   // and this one even stops inside the frame
        client.send(bytes);
        if (i % 3 == 0)
            QTest::qWait(50);
        // abort() drops the socket at once along with unsent data, where a normal disconnect would
        // first write out what is pending.
        client.socket().abort();
    }
    expectServerHealthy();
}

void TestBadInput::twoHundredConnectionsAtOnce()
{
    // Two hundred counters, each from an address of its own.
    constexpr int Count = 200;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < Count; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY2(clients.back()->connectTo(m_server.port(), QStringLiteral("127.0.1.%1").arg(i + 1)), qPrintable(QString::number(i)));
    }
    // Requests go out only once all 200 clients are connected, and the vector keeps them open to
    // the end, so the server really holds them all at the same time.
    for (int i = 0; i < Count; ++i) {
        QByteArray bytes = wire::frame(hello(1));
        if (i % 4 == 1)
            bytes += lengthPrefix(0);   // a quarter of them turn bad after hello
        // The bad clients send this ping as well, behind their zero length. It must stay
        // unanswered: after hello, the next read has to find nothing.
        bytes += wire::frame(request(QStringLiteral("ping"), 2));
        clients[i]->send(bytes);
    }
    int served = 0;
    int closed = 0;
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(clients[i]->answer().value(QStringLiteral("id")).toInteger(), 1);
        if (i % 4 == 1) {
            QVERIFY(clients[i]->answer().isEmpty());
            closed += clients[i]->closedByServer() ? 1 : 0;
        } else {
            const QCborMap pong = clients[i]->answer();
            served += pong.value(QStringLiteral("id")).toInteger() == 2 && pong.value(QStringLiteral("ok")).toBool() ? 1 : 0;
        }
    }
    // Indexes 1, 5, 9 up to 197 turn bad, which makes 50 closed and 150 served.
    QCOMPARE(served, Count - Count / 4);
    QCOMPARE(closed, Count / 4);
    expectServerHealthy();
}

void TestBadInput::loginFloodIsRefusedAtOnceNotQueued()
{
    // Far more guesses from one address than the server checks at once: a few are checked, the
    // rest are refused at once once the operator's failures add up; each gets its answer and
    // keeps its connection, and a counter elsewhere logs in meanwhile.
    constexpr int Count = 24;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < Count; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        QVERIFY(clients.back()->connectTo(m_server.port(), QStringLiteral("127.0.0.3")));
        QCborMap login = request(QStringLiteral("login"), 2);
        // Odd clients guess at the administrator, even ones at operator 99, so failures add up for
        // two operators with 12 guesses each. Every password is different and wrong.
        login.insert(QStringLiteral("user"), i % 2 ? m_server.adminUser() : QStringLiteral("99"));
        login.insert(QStringLiteral("password"), QStringLiteral("guess %1").arg(i));
        clients.back()->send(wire::frame(hello(1)) + wire::frame(login));
    }
    // Logs in as the administrator, whom half the flood is guessing at, but from another address.
    // The wrong guesses made elsewhere must not lock this login out.
    RawClient counter;
    QVERIFY(counter.connectTo(m_server.port(), QStringLiteral("127.0.0.4")));
    QCborMap login = request(QStringLiteral("login"), 2);
    login.insert(QStringLiteral("user"), m_server.adminUser());
    login.insert(QStringLiteral("password"), m_server.adminPassword());
    counter.send(wire::frame(hello(1)) + wire::frame(login));
    QCOMPARE(counter.answer().value(QStringLiteral("ok")).toBool(), true);
    const QCborMap loggedIn = counter.answer();
    QVERIFY2(loggedIn.value(QStringLiteral("ok")).toBool(), qPrintable(loggedIn.value(QStringLiteral("error")).toString()));

    int checked = 0;
    int heldBack = 0;
    for (auto &client : clients) {
        QCOMPARE(client->answer().value(QStringLiteral("ok")).toBool(), true);
        const QCborMap refused = client->answer();
        QCOMPARE(refused.value(QStringLiteral("id")).toInteger(), 2);
        QCOMPARE(refused.value(QStringLiteral("ok")).toBool(), false);
        const QString error = refused.value(QStringLiteral("error")).toString();
        if (error == QLatin1String("Wrong operator number or password"))
            ++checked;
        else if (error.startsWith(QLatin1String("Too many failed logins")))
            ++heldBack;
        QCOMPARE(client->socket().state(), QAbstractSocket::ConnectedState);
    }
    // A refusal with any other text is counted in neither number, so the sum would fall short of
    // 24.
    QCOMPARE(checked + heldBack, Count);
    // With 24 clients the limit is 24 - 10 - 4 = 10: at least ten must be held back, so at most 14
    // passwords are checked.
    QVERIFY2(heldBack >= Count - 2 * 5 - 4, qPrintable(QString::number(heldBack)));   // five each, and a few in flight
    expectServerHealthy();
}

// The main() made here has an event loop but no GUI, which is enough for sockets and timers. The
// moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
