// Money figures beyond the money type's range (about ±922 trillion in ten-thousandths), however a
// client brings them in: a sum of a result, a literal, a parameter, a figure stored by hand and
// read back, a write that the books' check has to add up. Each is refused alone, with a reason; the
// server goes on serving that connection and every other one, and nothing of a refused write stays.
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QCborArray>
#include <QTest>

namespace {

const QString Clerk = QStringLiteral("31");
const QString ClerkPassword = QStringLiteral("clerk-31-pass");
const QString Provider = QStringLiteral("DPSQL");

// Near the top of the money type: two of them do not fit in it.
const QString Huge = QStringLiteral("910000000000000");

} // namespace

// All cases share one server and the clerk's one connection, so a refusal that broke either would
// show in expectServing. The write cases must leave the cards as they were, because later cases
// read the same ones.
class TestMoneyRange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsPastTheMoneyTypeAreRefused_data();
    void readsPastTheMoneyTypeAreRefused();
    void writesPastTheMoneyTypeAreRolledBack_data();
    void writesPastTheMoneyTypeAreRolledBack();

private:
    // The clerk's connection still answers, another counter still saves, the server still runs.
    void expectServing();

    TestServer m_server;
    ServerConnection m_clerk;
};

// The cards go straight into the database while no server runs, which is the only way here to
// plant a figure that the server itself would have to refuse.
void TestMoneyRange::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    SqliteDb shop;
    QVERIFY2(shop.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    // A workbench clerk: no rights rows, so every counter function and no system operator's.
    QVERIFY2(shop.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, '前台', ?, 0)"),
                       {Clerk, password::make(ClerkPassword)}, nullptr, &error),
             qPrintable(error));
    // The last two values are the balance and the running total. M001 and M002 hold ordinary
    // amounts, M003 a total outside the money type, and M004 a balance just inside it.
    const QString card = QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, VIPMoney, VIPTotal)"
                                        " values (?, ?, '储值卡', '正常使用', ?, ?)");
    QVERIFY2(shop.exec(card, {QStringLiteral("M001"), QStringLiteral("一号"), 100, 0}, nullptr, &error), qPrintable(error));
    QVERIFY2(shop.exec(card, {QStringLiteral("M002"), QStringLiteral("二号"), 50, 0}, nullptr, &error), qPrintable(error));
    // Written past the server (an old tool, a hand-made repair): a figure no money type holds.
    QVERIFY2(shop.exec(card, {QStringLiteral("M003"), QStringLiteral("三号"), 0, 1e300}, nullptr, &error), qPrintable(error));
    // 9e14 is still below the limit of about 9.22e14, so this card is valid by itself; only the
    // movements tried on it later go too far.
    QVERIFY2(shop.exec(card, {QStringLiteral("M004"), QStringLiteral("四号"), 900000000000000.0, 0}, nullptr, &error),
             qPrintable(error));
    shop.close();
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_clerk.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error), qPrintable(error));
    QVERIFY2(m_clerk.login(Clerk, ClerkPassword, &error), qPrintable(error));
}

void TestMoneyRange::cleanupTestCase()
{
    m_clerk.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Runs at the end of each case. A QVERIFY that fails in here returns from this helper only, but
// the running test is still marked as failed.
void TestMoneyRange::expectServing()
{
    QVERIFY2(m_server.isRunning(), qPrintable(m_server.serverErrors()));
    QString error;
    DataPacket rows;
    QVERIFY2(m_clerk.open(Provider, QStringLiteral("select count(*) as n from P_VIP"), {}, &rows, &error), qPrintable(error));
    ServerConnection other;
    QVERIFY2(m_server.connect(other, true, &error), qPrintable(error));
    // The batch inserts a row and deletes it again, so it proves that saving works and can be
    // repeated after each case without leaving anything behind.
    ServerConnection::Batch save;
    save.exec(Provider, QStringLiteral("insert into S_Sys (IIT) values (905)"));
    save.exec(Provider, QStringLiteral("delete from S_Sys where IIT = 905"));
    QVERIFY2(other.batch(save, nullptr, &error), qPrintable(error));
}

// Selects how the statement is sent: Whole and Paged go through open() with different page sizes,
// while Param is built as a raw request with one parameter.
enum class ReadShape { Whole, Paged, Param };

void TestMoneyRange::readsPastTheMoneyTypeAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<ReadShape>("shape");
    QTest::addColumn<QStringList>("sums");
    // Huge fills %1 here and leaves %2 for an optional second column. Each cell fits,
    // 910000000000100 and 910000000000050, but their sum of about 1.82e15 is beyond the limit of
    // about 9.22e14.
    const QString nearTop = QStringLiteral("select VIPMoney + %1 as x%2 from P_VIP where P_VIP in ('M001', 'M002')").arg(Huge);
    // A computed text column makes the answer whole: the sum is added on the server.
    QTest::newRow("sum of a whole answer") << nearTop.arg(QStringLiteral(", 'k' || Aut_ID as y")) << ReadShape::Whole
                                           << QStringList{QStringLiteral("x")};
    QTest::newRow("sum of a paged answer") << nearTop.arg(QString()) << ReadShape::Paged << QStringList{QStringLiteral("x")};
    // No sums are asked for, so the refusal has to come from the cell itself.
    QTest::newRow("a money literal") << QStringLiteral("select VIPMoney + 1e300 as x from P_VIP") << ReadShape::Whole
                                     << QStringList();
    QTest::newRow("a money literal, paged") << QStringLiteral("select VIPMoney + 1e300 as x from P_VIP") << ReadShape::Paged
                                            << QStringList();
    // Reads only the card with the 1e300 total: a plain stored column with nothing computed.
    QTest::newRow("a stored figure read back") << QStringLiteral("select VIPTotal from P_VIP where P_VIP = 'M003'")
                                               << ReadShape::Whole << QStringList();
    // Without a condition the sum runs over all cards, and the 1e300 of M003 among them is enough
    // to spoil it.
    QTest::newRow("a stored figure summed") << QStringLiteral("select VIPTotal, 'k' || Aut_ID as y from P_VIP")
                                            << ReadShape::Whole << QStringList{QStringLiteral("VIPTotal")};
    QTest::newRow("a money parameter") << QStringLiteral("select VIPMoney + ? as x from P_VIP") << ReadShape::Param
                                       << QStringList();
}

// Sends the statement in the wanted shape, expects a refusal with a reason, and then checks that
// the same connection still works.
void TestMoneyRange::readsPastTheMoneyTypeAreRefused()
{
    QFETCH(QString, sql);
    QFETCH(ReadShape, shape);
    QFETCH(QStringList, sums);
    QString error;
    bool ok = false;
    if (shape == ReadShape::Param) {
        // A decimal of 10^30 ten-thousandths: a well-formed parameter no money type holds.
        QCborArray params;
        // A CBOR decimal is an exponent and a mantissa: here 10^30 times 10^-4, which is 10^26.
        // The mantissa has to be a bignum because 10^30 does not fit in a 64-bit integer.
        params.append(QCborValue(QCborKnownTags::Decimal,
                                 QCborArray{-4, QCborValue(QCborKnownTags::PositiveBignum,
                                                           QByteArray::fromHex("0c9f2c9cd04674edea40000000"))}));
        QCborMap answer;
        // Sent through request() because that lets the test fix the exact CBOR form of the
        // parameter.
        ok = m_clerk.request(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                      {QStringLiteral("provider"), Provider},
                                      {QStringLiteral("sql"), sql},
                                      {QStringLiteral("params"), params}},
                             &answer, &error);
    } else {
        ServerConnection::OpenOptions options;
        // One row for each page makes a result of several rows need a cursor; 0 is used for the
        // whole answer.
        options.pageSize = shape == ReadShape::Paged ? 1 : 0;
        options.sums = sums;
        DataPacket rows;
        ServerConnection::Page page;
        ok = m_clerk.open(Provider, sql, {}, options, &rows, &page, &error);
        // Reached only if the server wrongly answers. Closing the cursor keeps that failure from
        // holding resources during the cases that follow.
        if (ok && page.cursor != 0)
            m_clerk.closeCursor(page.cursor);
    }
    // Checked before the reason, as the error text means something only after a refusal.
    QVERIFY2(!ok, "the answer was sent");
    QVERIFY2(!error.isEmpty(), "refused without a reason");
    expectServing();
}

// Each row lists the statements of one batch and the card whose balance must be unchanged
// afterwards.
void TestMoneyRange::writesPastTheMoneyTypeAreRolledBack_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("card");
    // %1 is the amount, used for the movement and for the new balance, and %2 the card. The select
    // copies the card's current balance into the row, so the balance update has to follow the
    // movements.
    const QString movement = QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Date, VIPMoney, P_Money, TotalMoney, PRemark,"
                                            " SJMoney) select Aut_ID, P_VIP, '2026-05-01 10:00:00', VIPMoney, %1, VIPMoney + %1,"
                                            " '充值', %1 from P_VIP where P_VIP = '%2'");
    QTest::newRow("a balance of 1e300") << QStringList{QStringLiteral("update P_VIP set VIPMoney = 1e300 where P_VIP = 'M001'")}
                                        << QStringLiteral("M001");
    // The line and the card agree with each other, since the balance falls and the total rises by
    // the same 1e300. The size of the figures is thus what is left to refuse.
    QTest::newRow("a bill line of 1e300")
        << QStringList{QStringLiteral("insert into D_YW (VIPAut_ID, P_VIP, VIPType, YID, YDate, Amount, YPrice, DisCount, Total,"
                                      " isPay) select Aut_ID, P_VIP, VIPType, 'B-RANGE', '2026-05-01 10:00:00', 1, 1e300, 1,"
                                      " 1e300, 0 from P_VIP where P_VIP = 'M001'"),
                       QStringLiteral("update P_VIP set VIPMoney = VIPMoney - 1e300, VIPTotal = VIPTotal + 1e300"
                                      " where P_VIP = 'M001'")}
        << QStringLiteral("M001");
    // Each top-up of 9e14 fits in the money type, but together they make 1.8e15. The update
    // changes the balance by that same sum, so the books would otherwise match.
    QTest::newRow("two top-ups of 9e14")
        << QStringList{movement.arg(QStringLiteral("900000000000000"), QStringLiteral("M001")),
                       movement.arg(QStringLiteral("900000000000000"), QStringLiteral("M001")),
                       QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 1800000000000000 where P_VIP = 'M001'")}
        << QStringLiteral("M001");
    // Start and end, +9e14 and -9e14, both fit; the change between them, -1.8e15, does not. This
    // reaches a check that adds up movements even where every single figure is in range.
    QTest::newRow("a card from +9e14 to -9e14")
        << QStringList{movement.arg(QStringLiteral("-900000000000000"), QStringLiteral("M004")),
                       movement.arg(QStringLiteral("-900000000000000"), QStringLiteral("M004")),
                       QStringLiteral("update P_VIP set VIPMoney = -900000000000000 where P_VIP = 'M004'")}
        << QStringLiteral("M004");
}

void TestMoneyRange::writesPastTheMoneyTypeAreRolledBack()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, card);
    const QString balance = QStringLiteral("select VIPMoney from P_VIP where P_VIP = ?");
    // Balance and number of movements are read before the batch, so the comparison does not depend
    // on what earlier cases left.
    const QVariant before = m_server.shopScalar(balance, {card});
    const qint64 movements = m_server.shopScalar(QStringLiteral("select count(*) from P_VIPMoney")).toLongLong();
    ServerConnection::Batch write;
    for (const QString &sql : statements)
        write.exec(Provider, sql);
    QString error;
    // The statements go as one batch, so a refusal must undo all of them, including those that had
    // succeeded before the failing one.
    QVERIFY2(!m_clerk.batch(write, nullptr, &error), "the write was stored");
    QVERIFY2(!error.isEmpty(), "refused without a reason");
    QCOMPARE(m_server.shopScalar(balance, {card}), before);
    QCOMPARE(m_server.shopScalar(QStringLiteral("select count(*) from P_VIPMoney")).toLongLong(), movements);
    // Checked in every case, though only the bill case writes such a line; elsewhere it confirms
    // that no line was left over from that case.
    QCOMPARE(m_server.shopScalar(QStringLiteral("select count(*) from D_YW where YID = 'B-RANGE'")).toLongLong(), 0);
    expectServing();
}

QTEST_GUILESS_MAIN(TestMoneyRange)
#include "tst_moneyrange.moc"
