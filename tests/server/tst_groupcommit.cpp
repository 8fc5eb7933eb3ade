#include "support/TestServer.h"

#include "common/Currency.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "server/datamodule/ShopWriter.h"
#include "server/datamodule/UFDServerDM.h"

#include <QCborArray>
#include <QDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <dlfcn.h>

// Saves of many counters at once, committed together by the shop's one writer.
class TestGroupCommit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void eightCountersSavingAtOnceEachGetTheirOwnAnswers();
    void killedUnderLoadKeepsEveryAcknowledgedSave();
    void writeStoppedByItsTimeLimitLeavesTheOthersOfItsGroupStored();
    void writeOfAClientThatLeftWhileWaitingIsNotRun();
    void writesArrivingWhileASyncRunsWaitForItAndAStoppedOneFailsAlone();

private:
    TestServer m_server;
};

namespace {

std::atomic<int> syncDelayMs{0};
std::atomic<int> slowSyncs{0};

} // namespace

// Syncs made slow on demand (this program's own definition comes before the C library's): a sync
// that takes its time shows what waits for it.
extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    if (const int ms = syncDelayMs.load()) {
        ++slowSyncs;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    return real(fd);
}

namespace {

constexpr int Members = 100;
constexpr int Counters = 8;

// Members "M001".."M100" with Aut_ID 1..100 and no money on their cards.
bool addMembers(const QString &databasePath, QString *error)
{
    SqliteDb db;
    if (!db.open(databasePath, SqliteDb::OpenMode::ReadWrite, error) || !db.begin(error))
        return false;
    for (int i = 1; i <= Members; ++i)
        if (!db.exec(QStringLiteral("insert into P_VIP (Aut_ID, P_VIP, VIPName) values (?, ?, ?)"),
                     {i, QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("会员%1").arg(i)}, nullptr, error))
            return false;
    return db.commit(error);
}

// A top-up as the counter stores it: the movement and the card's balance together. `poisoned`
// adds a movement whose remark breaks the table's length check after both, so that the batch
// fails only once everything else of it has run. The last step touches `touched` members, so
// that its answer tells which request it belongs to.
ServerConnection::Batch topUp(int member, const QString &tag, const Currency &amount, bool poisoned, qint64 touched)
{
    ServerConnection::Batch batch;
    batch.exec(QStringLiteral("DPSQL2"),
               QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, PRemark) values (?, ?, ?, ?, ?)"),
               {member, QStringLiteral("M%1").arg(member, 3, 10, QLatin1Char('0')), QVariant::fromValue(amount),
                QVariant::fromValue(amount), tag});
    batch.expect(QStringLiteral("DPSQL2"), QStringLiteral("update P_VIP set VIPMoney = VIPMoney + ? where Aut_ID = ?"),
                 {QVariant::fromValue(amount), member}, 1);
    if (poisoned)
        batch.exec(QStringLiteral("DPSQL2"), QStringLiteral("insert into P_VIPMoney (PAut_ID, PRemark) values (?, ?)"),
                   {member, QString(101, QLatin1Char('x'))});
    batch.exec(QStringLiteral("DPSQL2"), QStringLiteral("update P_VIP set VIPTimes = VIPTimes where Aut_ID <= ?"), {touched});
    return batch;
}

Currency amountOf(int counter, int i)
{
    return Currency::fromRaw(qint64(counter + 1) * 10000 + qint64(i) * 125);
}

// The Aut_ID of an operator: a module's writes run as the operator logged in on its connection.
qint64 operatorOf(const QString &databasePath, const QString &user)
{
    SqliteDb db;
    DataPacket found;
    if (!db.open(databasePath, SqliteDb::OpenMode::ReadOnly)
        || !db.query(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {user}, &found) || found.rows.isEmpty())
        return 0;
    return found.rows.first().first().toLongLong();
}

// A movement of card M001 that moves nothing, whose remark tells which counter stored it.
QCborMap taggedInsert(const QString &tag)
{
    return QCborMap{{QStringLiteral("provider"), QStringLiteral("DPSQL")},
                    {QStringLiteral("sql"), QStringLiteral("insert into P_VIPMoney (PAut_ID, PRemark) values (1, ?)")},
                    {QStringLiteral("params"), QCborArray{tag}}};
}

// A write that runs far longer than a limit of a few hundred milliseconds (100^4 rows).
QCborMap endlessInsert()
{
    return QCborMap{{QStringLiteral("provider"), QStringLiteral("DPSQL")},
                    {QStringLiteral("sql"), QStringLiteral("insert into P_VIPMoney (PAut_ID, PRemark) select 1, 'slow' "
                                                           "from P_VIP a, P_VIP b, P_VIP c, P_VIP d")}};
}

// Every balance is the sum of its movements; the movements of `tag`s, and no others, are there.
void checkBooks(const QString &databasePath, const QStringList &storedTags, const QStringList &absentTags,
                bool othersMayBeThere)
{
    SqliteDb db;
    QString error;
    QVERIFY2(db.open(databasePath, SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    DataPacket check;
    QVERIFY2(db.query(QStringLiteral("PRAGMA integrity_check"), {}, &check, &error), qPrintable(error));
    QCOMPARE(check.rows.value(0).value(0).toString(), QStringLiteral("ok"));

    DataPacket wrong;
    QVERIFY2(db.query(QStringLiteral("select v.Aut_ID, v.VIPMoney, (select total(m.P_Money) from P_VIPMoney m where m.PAut_ID = v.Aut_ID) "
                                     "from P_VIP v where abs(v.VIPMoney - (select total(m.P_Money) from P_VIPMoney m "
                                     "where m.PAut_ID = v.Aut_ID)) > 0.00005"),
                      {}, &wrong, &error),
             qPrintable(error));
    QVERIFY2(wrong.rows.isEmpty(), qPrintable(QStringLiteral("member %1 holds %2, its movements %3")
                                                  .arg(wrong.rows.value(0).value(0).toString(), wrong.rows.value(0).value(1).toString(),
                                                       wrong.rows.value(0).value(2).toString())));

    DataPacket tags;
    QVERIFY2(db.query(QStringLiteral("select PRemark from P_VIPMoney"), {}, &tags, &error), qPrintable(error));
    QSet<QString> there;
    for (const Row &row : std::as_const(tags.rows))
        there.insert(row.value(0).toString());
    for (const QString &tag : storedTags)
        QVERIFY2(there.contains(tag), qPrintable(tag + QLatin1String(" was acknowledged but is not stored")));
    for (const QString &tag : absentTags)
        QVERIFY2(!there.contains(tag), qPrintable(tag + QLatin1String(" failed but is stored")));
    if (!othersMayBeThere)
        QCOMPARE(there.size(), storedTags.size());
}

} // namespace

void TestGroupCommit::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    QVERIFY2(addMembers(m_server.databasePath(), &error), qPrintable(error));
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

// Each counter tops up a card of its own, so that it knows what its next read must show; every
// tenth save fails on its last insert. The answers must be each counter's own, in its order.
void TestGroupCommit::eightCountersSavingAtOnceEachGetTheirOwnAnswers()
{
    constexpr int Saves = 60;
    std::mutex lock;
    QStringList problems;
    QStringList stored;
    QStringList failed;
    std::vector<std::unique_ptr<QThread>> counters;
    for (int c = 0; c < Counters; ++c) {
        counters.emplace_back(QThread::create([&, c] {
            auto problem = [&](const QString &text) {
                std::lock_guard<std::mutex> guard(lock);
                problems << QStringLiteral("counter %1: %2").arg(c).arg(text);
            };
            ServerConnection conn;
            QString error;
            if (!m_server.connect(conn, true, &error))
                return problem(error);
            const int member = c + 1;
            Currency balance;
            for (int i = 0; i < Saves; ++i) {
                const QString tag = QStringLiteral("c%1-%2").arg(c).arg(i);
                const bool poisoned = i % 10 == 9;
                const qint64 touched = 1 + (c * Saves + i) % Members;
                QList<QCborMap> results;
                const bool ok = conn.batch(topUp(member, tag, amountOf(c, i), poisoned, touched), &results, &error);
                if (ok == poisoned)
                    return problem(QStringLiteral("save %1 answered %2 (%3)").arg(i).arg(ok).arg(error));
                if (poisoned) {
                    if (!error.contains(QLatin1String("CHECK constraint")))
                        return problem(QStringLiteral("save %1 failed for another reason: %2").arg(i).arg(error));
                    std::lock_guard<std::mutex> guard(lock);
                    failed << tag;
                    continue;
                }
                if (results.size() != 3 || results[2].value(QLatin1String("rowsAffected")).toInteger() != touched)
                    return problem(QStringLiteral("save %1 got an answer that is not its own").arg(i));
                balance += amountOf(c, i);
                // Read right after the write, on the same connection.
                DataPacket card;
                if (!conn.open(QStringLiteral("DPSQL"), QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {member},
                               &card, &error))
                    return problem(error);
                if (card.rows.value(0).value(0).value<Currency>() != balance)
                    return problem(QStringLiteral("after save %1 the card shows %2, not %3")
                                       .arg(i)
                                       .arg(card.rows.value(0).value(0).value<Currency>().toString(), balance.toString()));
                std::lock_guard<std::mutex> guard(lock);
                stored << tag;
            }
        }));
        counters.back()->start();
    }
    for (auto &t : counters)
        t->wait();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
    QCOMPARE(stored.size(), Counters * Saves * 9 / 10);
    checkBooks(m_server.databasePath(), stored, failed, false);
}

// A pulled plug while eight counters save: what was answered is on disk, the books add up.
void TestGroupCommit::killedUnderLoadKeepsEveryAcknowledgedSave()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY2(addMembers(server.databasePath(), &error), qPrintable(error));
    QVERIFY2(server.start(&error), qPrintable(error));

    std::mutex lock;
    QStringList acknowledged;
    QStringList refused;
    QStringList problems;
    std::atomic<int> answers{0};
    std::atomic<int> connected{0};
    std::vector<std::unique_ptr<QThread>> counters;
    for (int c = 0; c < Counters; ++c) {
        counters.emplace_back(QThread::create([&, c] {
            ServerConnection conn;
            QString why;
            if (!server.connect(conn, true, &why)) {
                std::lock_guard<std::mutex> guard(lock);
                problems << why;
                return;
            }
            ++connected;
            for (int i = 0;; ++i) {
                const QString tag = QStringLiteral("k%1-%2").arg(c).arg(i);
                const bool poisoned = i % 10 == 9;
                // Counters share cards here: balances must add up across them too.
                const int member = 1 + (c * 7 + i) % Members;
                const bool ok = conn.batch(topUp(member, tag, amountOf(c, i), poisoned, 1), nullptr, &why);
                std::lock_guard<std::mutex> guard(lock);
                if (ok) {
                    acknowledged << tag;
                } else if (conn.answerLost() || !conn.isConnected()) {
                    return;   // the server is gone: this one may or may not be stored
                } else {
                    refused << tag;
                }
                ++answers;
            }
        }));
        counters.back()->start();
    }
    // The logins are slow on purpose; the plug is pulled once all eight save.
    QTRY_VERIFY_WITH_TIMEOUT(connected.load() == Counters || !problems.isEmpty(), 60000);
    const int before = answers.load();
    QTRY_VERIFY_WITH_TIMEOUT(answers.load() >= before + 400, 60000);
    server.crash();
    for (auto &t : counters)
        t->wait();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
    QVERIFY(!refused.isEmpty());

    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    checkBooks(server.databasePath(), acknowledged, refused, true);
}

// A write that runs past its limit takes SQLite's whole transaction down with it: the saves of
// other counters in the same group are run again and stored, and that one alone fails.
void TestGroupCommit::writeStoppedByItsTimeLimitLeavesTheOthersOfItsGroupStored()
{
    // A shop of its own, served by no server process: the writer runs in this one.
    TestServer shop;
    QString prepared;
    QVERIFY2(shop.prepare(&prepared) && addMembers(shop.databasePath(), &prepared), qPrintable(prepared));
    const QString database = shop.databasePath();
    const QString folder = shop.programFolder();

    TFDServer::Limits limits;
    limits.statementMs = 300;
    TFDServer quick(folder, false, limits);
    TFDServer slow(folder, false, limits);
    TFDServer later(folder, false, limits);
    for (TFDServer *module : {&quick, &slow, &later})
        module->setOperator(operatorOf(database, QStringLiteral("00")));
    const auto writer = ShopWriter::forDatabase(folder, database);

    QCborMap slowAnswer;
    QCborMap quickAnswer;
    QCborMap laterAnswer;
    std::vector<std::thread> counters;
    {
        // Held so that all three wait and then run in one group, the slow one between the others.
        const ShopWriter::Pause pause(database);
        counters.emplace_back([&] { quickAnswer = quick.exec(taggedInsert(QStringLiteral("quick"))); });
        QTRY_COMPARE(writer->waiting(), 1);
        counters.emplace_back([&] { slowAnswer = slow.exec(endlessInsert()); });
        QTRY_COMPARE(writer->waiting(), 2);
        counters.emplace_back([&] { laterAnswer = later.exec(taggedInsert(QStringLiteral("later"))); });
        QTRY_COMPARE(writer->waiting(), 3);
    }
    for (std::thread &t : counters)
        t.join();
    QVERIFY2(!slowAnswer.value(QLatin1String("ok")).toBool(), qPrintable(slowAnswer.toCborValue().toDiagnosticNotation()));
    QVERIFY2(slowAnswer.value(QLatin1String("error")).toString().contains(QLatin1String("limit")),
             qPrintable(slowAnswer.value(QLatin1String("error")).toString()));
    QVERIFY2(quickAnswer.value(QLatin1String("ok")).toBool(), qPrintable(quickAnswer.toCborValue().toDiagnosticNotation()));
    QVERIFY2(laterAnswer.value(QLatin1String("ok")).toBool(), qPrintable(laterAnswer.toCborValue().toDiagnosticNotation()));

    SqliteDb db;
    QString error;
    QVERIFY2(db.open(database, SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
    DataPacket rows;
    QVERIFY2(db.query(QStringLiteral("select PRemark, count(*) from P_VIPMoney group by PRemark order by PRemark"), {}, &rows, &error),
             qPrintable(error));
    QCOMPARE(rows.rows.size(), 2);
    QCOMPARE(rows.rows[0].value(0).toString(), QStringLiteral("later"));
    QCOMPARE(rows.rows[1].value(0).toString(), QStringLiteral("quick"));
    QCOMPARE(rows.rows[1].value(1).toLongLong(), 1);
}

// While maintenance holds the writer a counter's save waits; when its client leaves meanwhile
// the save is withdrawn, never run later on behalf of nobody.
void TestGroupCommit::writeOfAClientThatLeftWhileWaitingIsNotRun()
{
    // A shop of its own, served by no server process: the writer runs in this one.
    TestServer shop;
    QString prepared;
    QVERIFY2(shop.prepare(&prepared) && addMembers(shop.databasePath(), &prepared), qPrintable(prepared));
    const QString database = shop.databasePath();
    const QString folder = shop.programFolder();

    TFDServer module(folder);
    std::atomic<bool> gone{false};
    module.setCancelCheck([&gone] { return gone.load(); });
    const auto writer = ShopWriter::forDatabase(folder, database);
    QCborMap answer;
    std::thread counter;
    {
        const ShopWriter::Pause pause(database);
        counter = std::thread([&] {
            answer = module.exec(QCborMap{{QStringLiteral("provider"), QStringLiteral("DPSQL")},
                                          {QStringLiteral("sql"), QStringLiteral("insert into P_VIPMoney (PRemark) values ('gone')")}});
        });
        QTRY_COMPARE(writer->waiting(), 1);
        gone = true;
        QTRY_COMPARE(writer->waiting(), 0);
    }
    counter.join();
    QVERIFY(!answer.value(QLatin1String("ok")).toBool());
    SqliteDb db;
    QString error;
    QVERIFY2(db.open(database, SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
    DataPacket rows;
    QVERIFY2(db.query(QStringLiteral("select count(*) from P_VIPMoney where PRemark = 'gone'"), {}, &rows, &error), qPrintable(error));
    QCOMPARE(rows.rows.value(0).value(0).toLongLong(), 0);
}

// While a group's sync runs the writer keeps the next group open and runs in it what arrives. Those
// writes are answered only after their own sync, the first only after its sync, and a write stopped
// by its time limit in the open group fails alone: what ran before it in that group, in an earlier
// round, runs again and is stored once.
void TestGroupCommit::writesArrivingWhileASyncRunsWaitForItAndAStoppedOneFailsAlone()
{
    TestServer shop;
    QString prepared;
    QVERIFY2(shop.prepare(&prepared) && addMembers(shop.databasePath(), &prepared), qPrintable(prepared));
    const QString database = shop.databasePath();
    const QString folder = shop.programFolder();

    TFDServer::Limits limits;
    limits.statementMs = 300;
    TFDServer first(folder, false, limits);
    TFDServer early(folder, false, limits);
    TFDServer slow(folder, false, limits);
    TFDServer late(folder, false, limits);
    for (TFDServer *module : {&first, &early, &slow, &late})
        module->setOperator(operatorOf(database, QStringLiteral("00")));
    const auto writer = ShopWriter::forDatabase(folder, database);
    // The writer's first commit syncs by itself; the sync thread takes over from the next one.
    QVERIFY(first.exec(taggedInsert(QStringLiteral("warm"))).value(QLatin1String("ok")).toBool());

    slowSyncs = 0;
    syncDelayMs = 2500;
    QCborMap firstAnswer, earlyAnswer, slowAnswer, lateAnswer;
    std::atomic<bool> firstAnswered{false};
    std::atomic<bool> earlyAnswered{false};
    std::thread firstCounter([&] {
        firstAnswer = first.exec(taggedInsert(QStringLiteral("first")));
        firstAnswered = true;
    });
    QTRY_VERIFY(slowSyncs.load() > 0);   // "first" is committed and its sync runs
    std::thread earlyCounter([&] {
        earlyAnswer = early.exec(taggedInsert(QStringLiteral("early")));
        earlyAnswered = true;
    });
    QTest::qWait(100);   // "early" runs in the open group
    std::thread slowCounter([&] { slowAnswer = slow.exec(endlessInsert()); });
    slowCounter.join();
    QVERIFY2(!firstAnswered.load(), "answered before its sync ended");
    QVERIFY2(!earlyAnswered.load(), "answered before its sync ended");
    syncDelayMs = 0;
    std::thread lateCounter([&] { lateAnswer = late.exec(taggedInsert(QStringLiteral("late"))); });
    firstCounter.join();
    earlyCounter.join();
    lateCounter.join();

    QVERIFY2(!slowAnswer.value(QLatin1String("ok")).toBool(), qPrintable(slowAnswer.toCborValue().toDiagnosticNotation()));
    QVERIFY2(slowAnswer.value(QLatin1String("error")).toString().contains(QLatin1String("limit")),
             qPrintable(slowAnswer.value(QLatin1String("error")).toString()));
    for (const QCborMap &answer : {firstAnswer, earlyAnswer, lateAnswer})
        QVERIFY2(answer.value(QLatin1String("ok")).toBool(), qPrintable(answer.toCborValue().toDiagnosticNotation()));
    SqliteDb db;
    QString error;
    QVERIFY2(db.open(database, SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
    DataPacket rows;
    QVERIFY2(db.query(QStringLiteral("select PRemark, count(*) from P_VIPMoney group by PRemark order by PRemark"), {}, &rows, &error),
             qPrintable(error));
    QStringList stored;
    for (const Row &row : std::as_const(rows.rows))
        stored << QStringLiteral("%1 %2").arg(row.value(0).toString()).arg(row.value(1).toLongLong());
    QCOMPARE(stored, QStringList({QStringLiteral("early 1"), QStringLiteral("first 1"), QStringLiteral("late 1"), QStringLiteral("warm 1")}));
}

QTEST_GUILESS_MAIN(TestGroupCommit)
#include "tst_groupcommit.moc"
