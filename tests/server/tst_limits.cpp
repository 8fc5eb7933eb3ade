/*
 * Starts a real server process for each test, pushes one of its limits with hostile or greedy
 * clients, and then checks that other clients are still served. Settings have to be written after
 * the server is prepared and before it starts. RawClient sends hand-built frames where a test
 * needs to stay silent, break off or send half a message; ServerConnection plays the ordinary
 * counter. Some results are checked behind the server's back, in the database file, its log or the
 * process's open files. No state passes from one test to the next.
 */
#include "support/RawClient.h"
#include "support/TestServer.h"

#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {

// The registry key startWith writes its settings under, before the server starts.
const QString SettingsKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings");

// The id comes back in the answer, which is how a test tells which of several requests was
// answered.
QCborMap request(const QString &op, qint64 id)
{
    return QCborMap{{QStringLiteral("op"), op}, {QStringLiteral("id"), id}};
}

// Goes out ahead of login on a raw connection; a client that sends it and nothing more is the
// "greeted" case of the deadline test.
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
    // The order matters: the insert takes the write lock, then the update's subquery never yields
    // a maximum because its recursion has no end. The value 903 marks the row, so a test can look
    // for it afterwards and see whether the batch was undone.
    m.insert(QStringLiteral("steps"),
             QCborArray{step(QStringLiteral("insert into S_Sys (IIT) values (903)")),
                        step(QStringLiteral("update S_Sys set IIT = IIT where IIT = (with recursive c(x) as (select 1 union all"
                                            " select x + 1 from c) select max(x) from c)"))});
    return m;
}


// Prepares, writes the settings, then starts, and stops at the first failure. The log test has
// already prepared its server through prepareFiller when it calls this, so a second prepare must
// leave the existing database and its Filler table in place.
bool startWith(TestServer &server, const QList<QPair<QString, int>> &settings, QString *error)
{
    if (!server.prepare(error))
        return false;
    Registry registry(server.registryPath());
    for (const auto &[name, value] : settings)
        registry.writeInteger(SettingsKey, name, value);
    return server.start(error);
}

// Succeeds only if a fresh connection can log in and get the write lock, waiting for it if need
// be. The insert and delete of 904 cancel out, so the helper can be called repeatedly without
// leaving a row.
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

// Reads the database file directly, not through the server. A failure gives -1 rather than 0, so a
// test expecting no rows cannot pass merely because the file could not be read.
qint64 count(const TestServer &server, const QString &sql)
{
    SqliteDb db;
    DataPacket packet;
    if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly) || !db.query(sql, {}, &packet) || packet.rows.isEmpty())
        return -1;
    return packet.rows.first().first().toLongLong();
}

// A table of fifty rows, made before the server starts; read a row at a time, each open of it
// leaves a cursor.
bool prepareFiller(TestServer &server, QString *error)
{
    // The chain stops at the first failure, and prepare comes first because the database is opened
    // at the path it sets up. The recursion ends at x = 50, which gives the fifty rows.
    SqliteDb shop;
    return server.prepare(error) && shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, error)
        && shop.execNative(QStringLiteral("create table Filler (x blob); insert into Filler select x from (with recursive"
                                          " c(x) as (select 1 union all select x + 1 from c where x < 50) select x from c)"),
                           error);
}

// A page of one row out of fifty leaves rows unread, which is what makes the server keep a cursor.
// True means only that the query was answered; callers check for a cursor of 0 themselves. Pass
// fields when the cursor will be read on, since fetch needs them; otherwise null will do.
bool openCursor(ServerConnection &counter, qint64 *cursor, QList<FieldDef> *fields, QString *error)
{
    const QString sql = QStringLiteral("select x from Filler");
    ServerConnection::OpenOptions options;
    options.pageSize = 1;
    DataPacket rows;
    ServerConnection::Page page;
    if (!counter.open(QStringLiteral("DPSQL"), sql, {}, options, &rows, &page, error))
        return false;
    *cursor = page.cursor;
    if (fields)
        *fields = rows.fields;
    return true;
}

// The temporary files the server process holds open (staged steps).
int stagedFilesHeld(TestServer &server)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(server.process().processId());
    // Matches files directly in the temporary directory, either with the staged prefix or starting
    // with "#", the way Linux shows a file created without a name. The directory is escaped
    // because its path may contain characters special to a pattern.
    const QRegularExpression staged(QStringLiteral("^%1/(qm-staged-|#)").arg(QRegularExpression::escape(QDir::tempPath())));
    int held = 0;
    // QDir::System is needed: links to deleted or unnamed files and to sockets do not resolve to
    // an existing path, and QDir lists such links only with that flag.
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink adds no terminating zero, so the length has to be passed on. It gives -1 when a
        // descriptor was closed after the listing, and that entry is skipped.
        const ssize_t length = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
        if (length > 0 && staged.match(QString::fromLocal8Bit(target, length)).hasMatch())
            ++held;
    }
    return held;
}

// A part of a save too large for one frame: `steps` steps of 100 kB each.
ServerConnection::Batch stagedPart(int steps)
{
    // The steps carry weight but change nothing: the parameter is 100,000 characters long, so its
    // length is never 0 and no row matches. Fifteen steps come to about 1.5 MB, ten to about 1 MB.
    ServerConnection::Batch part;
    for (int i = 0; i < steps; ++i)
        part.exec(QStringLiteral("DPSQL1"), QStringLiteral("update S_Sys set IIT = IIT where length(?) = 0"),
                  {QString(100000, QLatin1Char('x'))});
    return part;
}

// SQLite keeps its write-ahead log beside the database under this suffix. A new QFileInfo for each
// call avoids a remembered size; a missing file counts as 0.
qint64 walSize(const TestServer &server)
{
    return QFileInfo(server.databasePath() + QStringLiteral("-wal")).size();
}

} // namespace

// Limits that keep one client from stopping the others: statements stopped by their time limit or
// when their client leaves, the limits on connections that have not logged in, and what all
// connections share (files, memory, staged steps, the write-ahead log).
class TestLimits : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots one by one in this order, but none relies on an earlier one.
    void endlessStatementIsStoppedByItsTimeLimit();
    void endlessStatementIsStoppedWhenItsClientLeaves();
    void silentConnectionsAreClosedAfterTheirDeadlines();
    void aCounterLogsInWhileIdleSocketsAndABigFrameWait();
    void tokenEndsWhenTheOperatorsRowChanges();
    void cursorsCannotTakeEveryFile();
    // Not a test itself: the _data suffix makes it supply the rows for the slot of the same name.
    void statementsShareABoundedMemory_data();
    void statementsShareABoundedMemory();
    void stagedStepsShareTheServersLimit();
    void aCursorLetsTheLogStartOverAfterItsLife();
};

void TestLimits::endlessStatementIsStoppedByItsTimeLimit()
{
    TestServer server;
    QString error;
    QVERIFY2(startWith(server, {{QStringLiteral("StatementTimeout"), 2}, {QStringLiteral("SysStatementTimeout"), 2}}, &error),
             qPrintable(error));
    RawClient client;
    QVERIFY(client.connectTo(server.port(), QStringLiteral("127.0.0.1")));
    // All three requests go out together, so the two answers read next belong to hello and login,
    // and the batch runs without the client having to act again.
    client.send(wire::frame(hello(1)) + wire::frame(login(server, 2)) + wire::frame(endlessBatch(3)));
    QVERIFY(client.answer().value(QStringLiteral("ok")).toBool());
    QVERIFY(client.answer().value(QStringLiteral("ok")).toBool());
    // Meanwhile another station's save waits for the lock, and gets it once the batch is stopped.
    QVERIFY2(anotherCounterCanSave(server, &error), qPrintable(error));
    // The answer may have arrived while the other station was saving; it waits in the socket until
    // it is read here.
    const QCborMap stopped = client.answer(30000);
    QCOMPARE(stopped.value(QStringLiteral("id")).toInteger(), 3);
    QCOMPARE(stopped.value(QStringLiteral("ok")).toBool(), false);
    QVERIFY2(stopped.value(QStringLiteral("error")).toString().contains(QLatin1String("longer than its limit of 2 s")),
             qPrintable(stopped.value(QStringLiteral("error")).toString()));
    // Stopping the second step must also undo the first, so the row 903 is gone.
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
    // The login answer does not show that the batch has begun. The pause lets it take the lock, so
    // that the client leaves in the middle of the statement and not before it.
    QTest::qWait(300);
    // abort drops the connection at once, without waiting for anything still to be sent.
    client.socket().abort();
    // The lock is let go well within another station's wait for it.
    QVERIFY2(anotherCounterCanSave(server, &error), qPrintable(error));
    // Read only after the other save went through: by then the batch has given up its lock, so
    // what it left behind is final.
    QCOMPARE(count(server, QStringLiteral("select count(*) from S_Sys where IIT = 903")), 0);
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::silentConnectionsAreClosedAfterTheirDeadlines()
{
    TestServer server;
    QString error;
    QVERIFY2(startWith(server, {{QStringLiteral("HelloTimeout"), 1}, {QStringLiteral("LoginTimeout"), 2}}, &error),
             qPrintable(error));
    // Three clients stop at different stages: one says nothing, one sends only hello, one logs in
    // as well. Only the first two have a deadline running.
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

    // Waiting for both closures first means the logged-in client has outlasted both deadlines by
    // the time it pings.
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
    // The vector keeps the clients alive; one local to the loop would close its own socket at the
    // end of each round. Connecting has to succeed even for those the server then drops, so
    // closures are counted later.
    for (int i = 0; i < 2000; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        QVERIFY2(idle.back()->connectTo(server.port(), QStringLiteral("127.0.0.5")), qPrintable(QString::number(i)));
    }
    // A frame of 64 MiB announced before hello, its bytes trickling in.
    RawClient big;
    QVERIFY(big.connectTo(server.port(), QStringLiteral("127.0.0.6")));
    // The length prefix is four bytes, highest first; 64 MiB becomes 04 00 00 00. The array starts
    // uninitialized, so wire::MaxFrame must be a four-byte type to fill it exactly.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(wire::MaxFrame, header.data());
    // Only a thousand bytes follow, so the announced frame never becomes complete.
    big.send(header + QByteArray(1000, '\xa1'));

    // A real counter from its own address logs in meanwhile.
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    QVERIFY2(counter.ping(&error), qPrintable(error));

    QVERIFY(big.closedByServer());
    int closed = 0;
    for (auto &client : idle)
        closed += client->closedByServer(20) ? 1 : 0;
    // At least 1968 of the 2000 must be closed; up to 32 may still be open when they are looked
    // at.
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
    // Shows first that the token does log in; without this, the refusal after the password change
    // would prove nothing.
    QVERIFY2(resumed.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error, token), qPrintable(error));
    QVERIFY(!resumed.loggedInOperator().isEmpty());
    QVERIFY2(first.changePassword(server.adminPassword(), QStringLiteral("changed-00"), &error), qPrintable(error));
    ServerConnection again;
    // Connecting succeeds even with the ended token. The refusal shows in the empty operator, and
    // in the query below being turned down for want of a login.
    QVERIFY2(again.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error, token), qPrintable(error));
    QVERIFY(again.loggedInOperator().isEmpty());
    DataPacket packet;
    QVERIFY(!again.open(QStringLiteral("DPSQL"), QStringLiteral("select * from S_Sys"), {}, &packet, &error));
    QVERIFY2(error.contains(QLatin1String("logged in")), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::cursorsCannotTakeEveryFile()
{
    TestServer server;
    // prlimit sets both the soft and the hard limit to 400 open files, so the server cannot raise
    // its own. It has to be set before the start.
    server.setLauncher({QStringLiteral("prlimit"), QStringLiteral("--nofile=400:400"), QStringLiteral("--")});
    QString error;
    QVERIFY2(prepareFiller(server, &error), qPrintable(error));
    QVERIFY2(server.start(&error), qPrintable(error));
    // Twenty counters with eight lists each, every one holding a cursor: far more database
    // connections than 400 files carry.
    std::vector<std::unique_ptr<ServerConnection>> counters;
    int held = 0;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        counters.push_back(std::make_unique<ServerConnection>());
        // Logging in must work in every round, including those after cursors have begun to be
        // refused.
        QVERIFY2(server.connect(*counters.back(), true, &error), qPrintable(QStringLiteral("%1: %2").arg(i).arg(error)));
        for (int j = 0; j < 8; ++j) {
            qint64 cursor = 0;
            if (openCursor(*counters.back(), &cursor, nullptr, &error)) {
                held += cursor != 0 ? 1 : 0;
                continue;
            }
            ++refused;
            // The refusal must be the server's own message that paged queries have reached their
            // limit. An error from running out of files would not contain it and fails the test.
            QVERIFY2(error.contains(QStringLiteral("分页查询已达上限")), qPrintable(error));
        }
    }
    // Of the 160 opens some must hold a cursor and some be refused; otherwise the limit was never
    // reached or nothing was served.
    QVERIFY2(held > 0 && refused > 0, qPrintable(QStringLiteral("%1 held, %2 refused").arg(held).arg(refused)));
    // A counter that comes now is served at once, cursors included once others have ended.
    ServerConnection late;
    QVERIFY2(server.connect(late, true, &error), qPrintable(error));
    DataPacket rows;
    QVERIFY2(late.open(QStringLiteral("DPSQL"), QStringLiteral("select count(*) from S_Sys"), {}, &rows, &error), qPrintable(error));
    counters.front()->disconnectFromServer();
    qint64 cursor = 0;
    // Retried because the server may notice the departure, and free its cursors, only a little
    // later.
    QTRY_VERIFY_WITH_TIMEOUT(openCursor(late, &cursor, nullptr, &error) && cursor != 0, 5000);
    QVERIFY2(server.isRunning(), qPrintable(server.serverErrors()));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::statementsShareABoundedMemory_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");
    // 20,000,000 bytes is below the 24 MB the test sets for memory, so it is the length of the
    // single value that is refused.
    QTest::newRow("a value longer than a client may make") << QStringLiteral("select length(zeroblob(20000000)) as n")
                                                          << QStringLiteral("too big");
    // hex doubles the length: 3,500,001 bytes become 7,000,002 characters. Each value alone is far
    // shorter than the one refused above, but the five total 35,000,030 characters, beyond 24 MB.
    // The lengths differ so that no two columns are the same expression.
    QTest::newRow("values beyond the server's memory together")
        << QStringLiteral("select hex(zeroblob(3500001)) as a, hex(zeroblob(3500002)) as b, hex(zeroblob(3500003)) as c,"
                          " hex(zeroblob(3500004)) as d, hex(zeroblob(3500005)) as e")
        << QStringLiteral("out of memory");
}

void TestLimits::statementsShareABoundedMemory()
{
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    TestServer server;
    QString error;
    QVERIFY2(startWith(server, {{QStringLiteral("MemoryLimitMB"), 24}}, &error), qPrintable(error));
    ServerConnection greedy;
    QVERIFY2(server.connect(greedy, true, &error), qPrintable(error));
    DataPacket rows;
    // The open must fail, and with the text of its row, so that one limit cannot pass for the
    // other.
    QVERIFY(!greedy.open(QStringLiteral("DPSQL"), sql, {}, &rows, &error));
    QVERIFY2(error.contains(refusal), qPrintable(error));
    // Refused alone: the same connection and another one are served on.
    QVERIFY2(greedy.open(QStringLiteral("DPSQL"), QStringLiteral("select count(*) from S_Sys"), {}, &rows, &error), qPrintable(error));
    QVERIFY2(anotherCounterCanSave(server, &error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::stagedStepsShareTheServersLimit()
{
    TestServer server;
    QString error;
    QVERIFY2(startWith(server, {{QStringLiteral("StagedLimitMB"), 2}}, &error), qPrintable(error));
    ServerConnection first;
    ServerConnection second;
    QVERIFY2(server.connect(first, true, &error), qPrintable(error));
    QVERIFY2(server.connect(second, true, &error), qPrintable(error));
    qint64 staged = 0;
    // About 1.5 MB, within the 2 MB set above; the fifteen steps share a single file.
    QVERIFY2(first.stage(stagedPart(15), false, &staged, &error), qPrintable(error));
    QCOMPARE(staged, 15);
    QCOMPARE(stagedFilesHeld(server), 1);
    // Within its own connection's limit, beyond what the server holds for all of them.
    QVERIFY(!second.stage(stagedPart(10), false, &staged, &error));
    QVERIFY2(error.contains(QStringLiteral("暂存")), qPrintable(error));
    // The first connection ends: its steps go, file and all, and make room for the second's.
    first.disconnectFromServer();
    // Retried until the first connection's steps are gone. The macro may run the call more than
    // once, yet exactly ten steps and one file are expected afterwards, so a repeat must not add
    // to an earlier try.
    QTRY_VERIFY_WITH_TIMEOUT(second.stage(stagedPart(10), true, &staged, &error), 5000);
    QCOMPARE(staged, 10);
    QCOMPARE(stagedFilesHeld(server), 1);
    second.disconnectFromServer();
    QTRY_COMPARE_WITH_TIMEOUT(stagedFilesHeld(server), 0, 5000);
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLimits::aCursorLetsTheLogStartOverAfterItsLife()
{
    TestServer server;
    QString error;
    QVERIFY2(prepareFiller(server, &error), qPrintable(error));
    // Writes to the database beside the server and stays open to the end; SQLite may remove the
    // log when the last connection closes.
    SqliteDb shop;
    QVERIFY2(shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    QVERIFY2(startWith(server, {{QStringLiteral("CursorLifetime"), 1}}, &error), qPrintable(error));
    // Each call writes 12 × 100 rows of 4000 bytes, about 4.8 MB. Separate inserts matter because
    // the log can start over only between transactions.
    const auto fill = [&] {
        for (int i = 0; i < 12; ++i)
            if (!shop.execNative(QStringLiteral("insert into Filler select randomblob(4000) from (with recursive c(x) as"
                                                " (select 1 union all select x + 1 from c where x < 100) select x from c)"),
                                 &error))
                return false;
        return true;
    };

    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    qint64 cursor = 0;
    QList<FieldDef> fields;
    // Opened before the first fill, so its snapshot is older than those writes and keeps the log
    // from starting over while it lives.
    QVERIFY2(openCursor(counter, &cursor, &fields, &error), qPrintable(error));
    QVERIFY(cursor != 0);
    QVERIFY2(fill(), qPrintable(error));
    // Read often, the cursor still ends when its life is over.
    QElapsedTimer reading;
    reading.start();
    bool ended = false;
    // With 200 ms between reads, at most 25 rows are fetched in five seconds, fewer than the 49
    // left after the first page. The cursor therefore cannot end by running out of rows.
    while (!ended && reading.elapsed() < 5000) {
        QTest::qWait(200);
        QList<Row> rows;
        ended = !counter.fetch(&cursor, fields, 1, &rows, &error);
    }
    QVERIFY2(ended, "the cursor was still read after five seconds");
    // Any failed fetch ends the loop, so the message has to confirm that the cursor itself is
    // gone.
    QVERIFY2(error.contains(QLatin1String("No such cursor")), qPrintable(error));
    // Its snapshot gone, the log is copied back and starts over instead of growing.
    const qint64 before = walSize(server);
    QVERIFY2(fill(), qPrintable(error));
    // Allows a fifth more: from 5 MB the log may reach just under 6 MB, while one that could not
    // start over would grow to nearly 10 MB.
    QVERIFY2(walSize(server) < before + before / 5, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(walSize(server))));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

// Runs without a GUI, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLimits)
#include "tst_limits.moc"
