// What one login can take of the server: however it shapes its requests (a statement nested deep,
// slow or failing writes, answers it does not read, requests of many megabytes, its token resumed
// again and again, cursors opened one after another), the other counters are still served, in
// bounds the server states, and the server still stops when it is told to.
#include "support/RawClient.h"
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {

const QString SettingsKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings");
const QString Clerk = QStringLiteral("31");
const QString ClerkPassword = QStringLiteral("clerk-31-pass");
const QString Provider = QStringLiteral("DPSQL");

QCborMap request(const QString &op, qint64 id)
{
    return QCborMap{{QStringLiteral("op"), op}, {QStringLiteral("id"), id}};
}

QCborMap statement(const QString &op, qint64 id, const QString &sql, const QCborArray &params = {})
{
    QCborMap m = request(op, id);
    m.insert(QStringLiteral("provider"), Provider);
    m.insert(QStringLiteral("sql"), sql);
    if (!params.isEmpty())
        m.insert(QStringLiteral("params"), params);
    return m;
}

// select abs(abs(...abs(1)*1...)*1)*1: each level a call whose value is multiplied.
QString nested(int depth)
{
    return QStringLiteral("select %1 1 %2 as x from S_Sys")
        .arg(QStringLiteral("abs(").repeated(depth), QStringLiteral(")*1").repeated(depth));
}

bool ok(const QCborMap &answer)
{
    return answer.value(QStringLiteral("ok")).toBool();
}

QString errorOf(const QCborMap &answer)
{
    return answer.value(QStringLiteral("error")).toString();
}

// The server over a shop with a workbench clerk (operator 31, no rights rows: every counter
// function) beside "00", the registry's limits set, and `shop` run on the database first.
bool startShop(TestServer &server, const QList<QPair<QString, int>> &settings, const QString &shop, QString *error)
{
    if (!server.prepare(error))
        return false;
    Registry registry(server.registryPath());
    for (const auto &[name, value] : settings)
        registry.writeInteger(SettingsKey, name, value);
    SqliteDb db;
    if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, error)
        || !db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, '前台', ?, 0)"),
                    {Clerk, password::make(ClerkPassword)}, nullptr, error)
        || (!shop.isEmpty() && !db.execNative(shop, error)))
        return false;
    db.close();
    return server.start(error);
}

bool saves(ServerConnection &other, QString *error)
{
    ServerConnection::Batch save;
    save.exec(Provider, QStringLiteral("insert into S_Sys (IIT) values (906)"));
    save.exec(Provider, QStringLiteral("delete from S_Sys where IIT = 906"));
    return other.batch(save, nullptr, error);
}

bool counterSaves(const TestServer &server, QString *error)
{
    ServerConnection other;
    return server.connect(other, true, error) && saves(other, error);
}

qint64 walSize(const TestServer &server)
{
    return QFileInfo(server.databasePath() + QStringLiteral("-wal")).size();
}

} // namespace

class TestOneLogin : public QObject
{
    Q_OBJECT

private slots:
    void deepStatementsAreAnsweredAndTheServerStops();
    void slowWritesHoldOthersForOneWriteAtMost();
    void aFailingChangeLogStopsEarly();
    void memoryHeldForClientsIsCountedAndGivenBack();
    void loginsPerOperatorAndAddressAreBounded();
    void aChainOfCursorsLetsTheLogStartOver();
};

void TestOneLogin::deepStatementsAreAnsweredAndTheServerStops()
{
    TestServer server;
    QString error;
    QVERIFY2(startShop(server, {}, {}, &error), qPrintable(error));
    RawClient clerk;
    QVERIFY(clerk.connectTo(server.port()));
    QVERIFY2(ok(clerk.logIn(Clerk, ClerkPassword)), "no login");
    // Analysed in time linear in its text, no walk repeated at every level: answered at once,
    // with its value, or refused by SQLite's parser, whose stack such a statement passes.
    for (const int depth : {26, 40, 90}) {
        clerk.send(statement(QStringLiteral("open"), depth, nested(depth)));
        const QCborMap answer = clerk.answer();
        QVERIFY2(!answer.isEmpty(), qPrintable(QStringLiteral("no answer to the statement %1 deep").arg(depth)));
        if (depth == 26 || ok(answer))
            QCOMPARE(answer.value(QStringLiteral("rows")).toArray().at(0).toArray().at(0).toInteger(), 1);
        else
            QVERIFY2(errorOf(answer).contains(QLatin1String("parser stack overflow")), qPrintable(errorOf(answer)));
    }
    // Many of them from one login, and a statement that runs until it is stopped: the server ends
    // on SIGTERM all the same.
    std::vector<std::unique_ptr<RawClient>> busy;
    for (int c = 0; c < 4; ++c) {
        busy.push_back(std::make_unique<RawClient>());
        QVERIFY(busy.back()->connectTo(server.port()));
        QVERIFY(ok(busy.back()->logIn(Clerk, ClerkPassword)));
        QByteArray pipelined;
        for (int i = 0; i < 16; ++i)
            pipelined += wire::frame(statement(QStringLiteral("open"), 10 + i, nested(60)));
        busy.back()->send(pipelined);
    }
    clerk.send(statement(QStringLiteral("open"), 99,
                         QStringLiteral("select count(*) from (with recursive c(x) as (select 1 union all select x + 1 from c)"
                                        " select x from c)")));
    QTest::qWait(300);
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestOneLogin::slowWritesHoldOthersForOneWriteAtMost()
{
    TestServer server;
    QString error;
    QVERIFY2(startShop(server, {{QStringLiteral("WriteTimeout"), 2}}, {}, &error), qPrintable(error));
    // Four connections of one clerk, each with a write whose condition runs until it is stopped.
    const QString slow = QStringLiteral("update P_VIP set VIPRemark = VIPRemark where Aut_ID = (with recursive c(x) as"
                                        " (select 1 union all select x + 1 from c) select max(x) from c)");
    std::vector<std::unique_ptr<RawClient>> clerks;
    for (int c = 0; c < 4; ++c) {
        clerks.push_back(std::make_unique<RawClient>());
        QVERIFY(clerks.back()->connectTo(server.port()));
        QVERIFY(ok(clerks.back()->logIn(Clerk, ClerkPassword)));
    }
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    // The first runs alone until it is stopped; the three others come meanwhile and are taken
    // together, and the counter's save comes while the second of them runs.
    clerks[0]->send(statement(QStringLiteral("exec"), 5, slow));
    QTest::qWait(300);
    for (size_t c = 1; c < clerks.size(); ++c)
        clerks[c]->send(statement(QStringLiteral("exec"), 5, slow));
    const QCborMap first = clerks[0]->answer(30000);
    QVERIFY2(!ok(first) && errorOf(first).contains(QLatin1String("limit of 2 s")), qPrintable(errorOf(first)));
    QTest::qWait(300);
    QVERIFY2(saves(counter, &error), qPrintable(error));
    // The counter's save was stored after the one write that was running, before the others.
    int answered = 0;
    for (size_t c = 1; c < clerks.size(); ++c)
        answered += clerks[c]->socket().waitForReadyRead(50) ? 1 : 0;
    QVERIFY2(answered <= 1, qPrintable(QStringLiteral("%1 slow writes were answered first").arg(answered)));
    clerks.erase(clerks.begin());
    for (auto &clerk : clerks) {
        const QCborMap stopped = clerk->answer(30000);
        QVERIFY2(!ok(stopped) && errorOf(stopped).contains(QLatin1String("limit of 2 s")), qPrintable(errorOf(stopped)));
    }
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestOneLogin::aFailingChangeLogStopsEarly()
{
    TestServer server;
    QString error;
    QVERIFY2(startShop(server, {}, {}, &error), qPrintable(error));
    ServerConnection clerk;
    QVERIFY2(clerk.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error), qPrintable(error));
    QVERIFY2(clerk.login(Clerk, ClerkPassword, &error), qPrintable(error));
    DataPacket rows;
    const QString sql = QStringLiteral("select Aut_ID, P_VIP, VIPName from P_VIP");
    QVERIFY2(clerk.open(Provider, sql, {}, &rows, &error), qPrintable(error));
    // One change that would be stored, then thousands that find no card.
    QList<Change> delta;
    delta.append({ChangeKind::Insert, {}, Row{QVariant(), QStringLiteral("M907"), QStringLiteral("新卡")}});
    for (int i = 0; i < 5000; ++i)
        delta.append({ChangeKind::Delete, Row{qint64(1000000 + i), QStringLiteral("X"), QStringLiteral("x")}, {}});
    ServerConnection::ApplyResult result;
    QVERIFY(!clerk.apply(Provider, sql, rows.fields, delta, &result, &error));
    QVERIFY2(error.contains(QStringLiteral("100 处修改失败")), qPrintable(error));
    QCOMPARE(server.shopScalar(QStringLiteral("select count(*) from P_VIP where P_VIP = 'M907'")).toLongLong(), 0);
    QVERIFY2(counterSaves(server, &error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestOneLogin::memoryHeldForClientsIsCountedAndGivenBack()
{
    TestServer server;
    QString error;
    // A row of three values of 16 MB each: an answer of 48 MB, read while SQLite holds the row;
    // the server may hold 136 MB in all.
    QVERIFY2(startShop(server, {{QStringLiteral("MemoryLimitMB"), 136}},
                       QStringLiteral("create table Big (a blob, b blob, c blob);"
                                      " insert into Big values (zeroblob(16000000), zeroblob(16000000), zeroblob(16000000))"),
                       &error),
             qPrintable(error));
    const QString big = QStringLiteral("select a, b, c from Big");

    // A client that asks for the big row and reads nothing of the answer: what the system does
    // not take stays with the server, counted.
    RawClient idle;
    QVERIFY(idle.connectTo(server.port()));
    QVERIFY(ok(idle.logIn(Clerk, ClerkPassword)));
    idle.socket().setReadBufferSize(64 * 1024);
    idle.send(statement(QStringLiteral("open"), 3, big));
    // Its answer is built and on its way: the frame's length says it is the row, not a refusal.
    QTRY_VERIFY_WITH_TIMEOUT(idle.socket().bytesAvailable() >= 4, 20000);
    QVERIFY(qFromBigEndian<quint32>(idle.socket().peek(4).constData()) > 48000000);
    ServerConnection reader;
    QVERIFY2(server.connect(reader, true, &error), qPrintable(error));
    DataPacket rows;
    QVERIFY(!reader.open(Provider, big, {}, &rows, &error));
    QVERIFY2(error.contains(QStringLiteral("内存")) || error.contains(QLatin1String("out of memory")), qPrintable(error));
    QVERIFY2(reader.open(Provider, QStringLiteral("select count(*) from S_Sys"), {}, &rows, &error), qPrintable(error));
    // Given back when the client goes.
    idle.socket().abort();
    QTRY_VERIFY_WITH_TIMEOUT(reader.open(Provider, big, {}, &rows, &error), 10000);
    QCOMPARE(rows.rows.size(), 1);

    // A request of 26 MB is read once its memory is counted: while another one, half sent, holds
    // that memory, it waits unread, and it is served when the other goes.
    const QString part(13000000, QLatin1Char('x'));
    const QByteArray request = wire::frame(statement(QStringLiteral("exec"), 4,
                                                     QStringLiteral("update P_VIP set VIPRemark = VIPRemark"
                                                                    " where length(?) + length(?) = 0"),
                                                     QCborArray{part, part}));
    RawClient halfway;
    QVERIFY(halfway.connectTo(server.port()));
    QVERIFY(ok(halfway.logIn(Clerk, ClerkPassword)));
    halfway.send(request.left(request.size() / 2));
    QTest::qWait(300);
    RawClient whole;
    QVERIFY(whole.connectTo(server.port()));
    QVERIFY(ok(whole.logIn(Clerk, ClerkPassword)));
    whole.send(request);
    QVERIFY2(whole.answer(1500).isEmpty(), "read while the memory was held");
    halfway.socket().abort();
    const QCborMap stored = whole.answer();
    QVERIFY2(ok(stored), qPrintable(errorOf(stored)));
    // One that could never fit (three times 50 MB above the limit) is not waited for: its length
    // alone closes the connection.
    RawClient never;
    QVERIFY(never.connectTo(server.port()));
    QVERIFY(ok(never.logIn(Clerk, ClerkPassword)));
    QByteArray head(4, '\0');
    qToBigEndian<quint32>(50000000, head.data());
    never.send(head);
    QVERIFY2(never.closedByServer(5000), "a request that could never fit was waited for");
    QVERIFY2(counterSaves(server, &error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestOneLogin::loginsPerOperatorAndAddressAreBounded()
{
    TestServer server;
    QString error;
    QVERIFY2(startShop(server, {{QStringLiteral("LoginsPerOperator"), 5}, {QStringLiteral("LoginsPerAddress"), 8}}, {}, &error),
             qPrintable(error));
    RawClient first;
    QVERIFY(first.connectTo(server.port()));
    const QCborMap logged = first.logIn(Clerk, ClerkPassword);
    QVERIFY(ok(logged));
    const QString token = logged.value(QStringLiteral("token")).toString();
    // The clerk's token resumed again and again, from one address.
    std::vector<std::unique_ptr<RawClient>> resumed;
    const auto resume = [&](const QString &from, const QString &user, const QString &password, const QString &with) {
        resumed.push_back(std::make_unique<RawClient>());
        if (!resumed.back()->connectTo(server.port(), from))
            return QCborMap();
        return resumed.back()->logIn(user, password, with);
    };
    for (int i = 1; i < 5; ++i) {
        QVERIFY(resume(QStringLiteral("127.0.0.1"), Clerk, ClerkPassword, token).contains(QStringLiteral("operator")));
    }
    const QCborMap sixth = resume(QStringLiteral("127.0.0.1"), Clerk, ClerkPassword, token);
    QVERIFY2(!ok(sixth) && errorOf(sixth).contains(QStringLiteral("操作员")), qPrintable(errorOf(sixth)));
    // Another operator at the same address fills the address's share.
    for (int i = 0; i < 3; ++i)
        QVERIFY(ok(resume(QStringLiteral("127.0.0.1"), server.adminUser(), server.adminPassword(), {})));
    const QCborMap ninth = resume(QStringLiteral("127.0.0.1"), server.adminUser(), server.adminPassword(), {});
    QVERIFY2(!ok(ninth) && errorOf(ninth).contains(QStringLiteral("电脑")), qPrintable(errorOf(ninth)));
    // Another counter logs in as ever; a connection that ends gives its place back.
    QVERIFY(ok(resume(QStringLiteral("127.0.0.2"), server.adminUser(), server.adminPassword(), {})));
    first.socket().abort();
    bool placed = false;
    for (int tries = 0; tries < 50 && !placed; ++tries) {
        RawClient again;
        placed = again.connectTo(server.port()) && again.logIn(Clerk, ClerkPassword, token).contains(QStringLiteral("operator"));
        if (!placed)
            QTest::qWait(100);
    }
    QVERIFY2(placed, "the place of the connection that ended was not given back");
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestOneLogin::aChainOfCursorsLetsTheLogStartOver()
{
    TestServer server;
    QString error;
    QVERIFY2(startShop(server, {{QStringLiteral("CursorLifetime"), 1}},
                       QStringLiteral("create table Filler (x blob); insert into Filler select x from (with recursive c(x) as"
                                      " (select 1 union all select x + 1 from c where x < 50) select x from c)"),
                       &error),
             qPrintable(error));
    ServerConnection counter;
    ServerConnection saving;   // another counter's saves, 1.2 MB each
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    QVERIFY2(server.connect(saving, true, &error), qPrintable(error));
    const QString fill = QStringLiteral("insert into Filler select zeroblob(4000) from (with recursive c(x) as (select 1 union all"
                                        " select x + 1 from c where x < 300) select x from c)");
    ServerConnection::OpenOptions options;
    options.pageSize = 1;
    // Each cursor is opened before the one before it is closed: there is always one open, and
    // none of them alone is older than its life.
    qint64 held = 0;
    qint64 largest = 0;
    for (int round = 0; round < 24; ++round) {
        DataPacket rows;
        ServerConnection::Page page;
        QVERIFY2(counter.open(Provider, QStringLiteral("select x from Filler"), {}, options, &rows, &page, &error), qPrintable(error));
        if (held != 0)
            counter.closeCursor(held);
        held = page.cursor;
        QVERIFY2(saving.exec(Provider, fill, {}, nullptr, &error), qPrintable(error));
        largest = qMax(largest, walSize(server));
        QTest::qWait(250);
    }
    // A log that never started over would hold all 24 saves (29 MB).
    QVERIFY2(largest < 12 * 1200 * 1000, qPrintable(QStringLiteral("the log grew to %1 bytes").arg(largest)));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestOneLogin)
#include "tst_onelogin.moc"
