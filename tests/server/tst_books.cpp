// The books behind a real QMServer: whatever statements an operator sends, and however they send
// them, a card's figures move only with the movements, redemptions and bill lines that explain
// them, stored movements stay as they are, a handed-over shift keeps its rows and a handover
// stores the cash its rows give. A refused write stores nothing.
#include "support/TestServer.h"

#include "common/Currency.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>

// Tests write through the server over m_connection, while seed() and snapshot() open the database
// file directly and so see what is stored, not what the server reports. init() puts the same rows
// back before each test and each data row, so no case depends on the one before. A refused write
// is proved by its error text and by equal snapshots before and after.
class TestBooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void handMadeWritesKeepTheBooks_data();
    void handMadeWritesKeepTheBooks();
    void everyOperationIsChecked_data();
    void everyOperationIsChecked();
    void applyIsRefusedWhole();
    void refusalKeepsTheOtherWritesOfItsGroup();

private:
    QString snapshot();
    bool seed(QString *error);

    TestServer m_server;
    ServerConnection m_connection;
};

namespace {

const QString Provider = QStringLiteral("DPSQL");

// A shop whose books agree, but for card E001, out of balance from before (a balance without
// movements). Shift 1 is handed over, shift 2 open.
const char *const Seed = R"(
DELETE FROM D_YW; DELETE FROM P_VIPMoney; DELETE FROM P_VIPRecord; DELETE FROM P_VIPDHRecord;
DELETE FROM P_VIPResumeVIP; DELETE FROM D_PosBC; DELETE FROM P_VIP;
INSERT INTO D_PosBC (Aut_ID, POSBC, NetMac, BCMoney, MoneyTotal, isJB) VALUES (1, '早班', 'books-1', 100, 330, 1);
INSERT INTO D_PosBC (Aut_ID, POSBC, NetMac, BCMoney, isJB) VALUES (2, '晚班', 'books-2', 50, 0);
INSERT INTO P_VIP (Aut_ID, P_VIP, VIPType, VIPStatus, VIPMoney, VIPTotal, VIPRecord, VIPUseRecord, VIPNoRecord, VIPTimes, VIPUseTimes)
VALUES (1, 'A001', '储值卡', '正常使用', 170, 65, 20, 5, 15, 0, 0),
       (2, 'B001', '计次卡', '正常使用', 0, 0, 0, 0, 0, 10, 2),
       (3, 'C001', '积分卡', '正常使用', 0, 30, 3, 0, 3, 0, 0),
       (4, 'D001', '储值卡', '正常使用', 80, 0, 0, 0, 0, 0, 0),
       (5, 'E001', '储值卡', '正常使用', 500, 0, 0, 0, 0, 0, 0);
INSERT INTO P_VIPMoney (Aut_ID, PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID, PYID) VALUES (1, 1, 'A001', 200, 200, 1, 'M1'),
       (2, 0, 'D001', 80, 80, NULL, 'M0');
INSERT INTO P_VIPRecord (Aut_ID, PAut_ID, P_VIP, P_Record, PYID) VALUES (1, 1, 'A001', 20, 'R1');
INSERT INTO P_VIPDHRecord (Aut_ID, PAut_ID, P_VIP, P_Record, SJMoney, PYID) VALUES (1, 1, 'A001', 5, 10, 'H1');
INSERT INTO D_YW (Aut_ID, YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, IOType, BID) VALUES
       (1, 'B1', 3, 'C001', '积分卡', 0, 30, 3, 1, 1, 0, 1),
       (2, 'B2', 1, 'A001', '储值卡', 0, 40, 0, 2, 2, 0, 1),
       (3, 'B3', 1, 'A001', '储值卡', 1, 25, 0, 1, 1, 1, 1),
       (4, 'B4', 2, 'B001', '计次卡', 0, 0, 0, 2, 2, 0, 1);
)";

// These constants are pieces of the server's refusal messages, looked for with contains(). A
// change of wording on the server has to be followed here.
const QString Balance = QStringLiteral("储值余额");
const QString ClosedLine = QStringLiteral("属于已交班的班次");
// Kept is the refusal for changing a stored row of P_VIPMoney; ClosedShift, next to it, is about
// the row of a handed-over shift itself, and ClosedLine above about a bill line booked to one.
const QString Kept = QStringLiteral("保存后不能修改或删除");
const QString ClosedShift = QStringLiteral("已交班的班次不能修改或删除");
const QString Handover = QStringLiteral("交班记下的现金");

} // namespace

// Stores no rows; init() does that, for the first test as for the others.
void TestBooks::initTestCase()
{
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_connection, true, &error), qPrintable(error));
}

void TestBooks::cleanupTestCase()
{
    m_connection.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Card A001 shows how the seed adds up: 200 topped up, plus 10 from a redemption, less the bill of
// 40 paid from the card gives 170. The line of 25 has isPay 1 and leaves the balance alone, but
// counts in the spending of 65. Shift 1 holds 100 to start with, 200 from the top-up and 30 from
// C001's bill, which makes 330. Change one figure and the others, and many expectations below,
// must follow.
bool TestBooks::seed(QString *error)
{
    SqliteDb db;
    // Goes to the file and not through the server, which would refuse some of these deletions and
    // the unexplained balance of E001. The script deletes first, so its fixed keys are free again
    // each time.
    return db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, error) && db.execNative(QString::fromUtf8(Seed), error);
}

// When this fails, QtTest skips the test that was to follow, so no case runs on half-filled
// tables.
void TestBooks::init()
{
    QString error;
    QVERIFY2(seed(&error), qPrintable(error));
}

// Every row of the books' tables, to tell a write that stored nothing.
QString TestBooks::snapshot()
{
    SqliteDb db;
    QString out;
    if (!db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadOnly))
        return QStringLiteral("unreadable");
    // All tables the seed fills or empties are listed, so a write that slips into a table other
    // than the one expected still changes the text.
    for (const char *table : {"P_VIP", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP", "D_YW", "D_PosBC"}) {
        DataPacket rows;
        // Sorting by the first column keeps the text the same for the same rows, whatever order
        // SQLite would read them in.
        db.query(QStringLiteral("select * from %1 order by 1").arg(QLatin1String(table)), {}, &rows);
        for (const Row &row : rows.rows)
            for (const QVariant &v : row)
                out += v.toString() + u'|';
        // Ends each table's part, so a row missing from one table cannot be made up for by the
        // same text in the next.
        out += u'\n';
    }
    return out;
}

// The statements of a row go to the server as one batch. The figures have to agree at its end, not
// after each statement: a top-up is accepted although the card lags behind its movement between
// the two.
void TestBooks::handMadeWritesKeepTheBooks_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("refusal");   // empty: stored

    // Leaving out the last argument means that the batch has to be stored.
    auto row = [](const char *name, const QStringList &statements, const QString &refusal = {}) {
        QTest::newRow(name) << statements << refusal;
    };
    // A card's figures and their rows.
    row("another column of a card", {"update P_VIP set VIPName = 'x', Discount = 0.9 where Aut_ID = 1"});
    // The balance would be 1170 while the rows explain 170.
    row("balance without a movement", {"update P_VIP set VIPMoney = VIPMoney + 1000 where Aut_ID = 1"}, Balance);
    row("points without a movement", {"update P_VIP set VIPNoRecord = 5000 where Aut_ID = 1"}, QStringLiteral("可用积分"));
    row("spending without a line", {"update P_VIP set VIPTotal = 0 where Aut_ID = 3"}, QStringLiteral("消费总额"));
    row("uses given back", {"update P_VIP set VIPUseTimes = 0 where Aut_ID = 2"}, QStringLiteral("已用次数"));
    // The same rule from the other side: the rows now explain 220 and the card still says 170.
    row("movement without its balance",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 50, 50, 2)"}, Balance);
    // P_Money is 50 but SJMoney 45, and the card gets 45. The balance follows SJMoney, so 170
    // becomes 215.
    row("top-up with its movement",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 50, 45, 2)",
         "update P_VIP set VIPMoney = VIPMoney + 45 where Aut_ID = 1"});
    row("top-up credited more than its movement",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 50, 50, 2)",
         "update P_VIP set VIPMoney = VIPMoney + 60 where Aut_ID = 1"},
        Balance);
    // The movement has PAut_ID 0, as the statement cannot know the key of a card inserted in the
    // same batch. It is matched to the card by the number N001.
    row("new card with its first movement",
        {"insert into P_VIP (P_VIP, VIPType, VIPMoney) values ('N001', '储值卡', 30)",
         "insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney) values (0, 'N001', 30, 30)"});
    row("new card with a balance and no movement", {"insert into P_VIP (P_VIP, VIPType, VIPMoney) values ('N001', '储值卡', 30)"},
        Balance);
    // Ten points leave the card and 5 goes to its balance: used points rise from 5 to 15, usable
    // ones fall from 15 to 5, and the balance becomes 175.
    row("redemption with its figures",
        {"insert into P_VIPDHRecord (PAut_ID, P_VIP, P_Record, SJMoney) values (1, 'A001', 10, 5)",
         "update P_VIP set VIPUseRecord = VIPUseRecord + 10, VIPNoRecord = VIPNoRecord - 10, VIPMoney = VIPMoney + 5 where Aut_ID = 1"});
    // Used points are 15 of 20, so 5 may be left, but the card keeps its 15.
    row("redemption that keeps the points",
        {"insert into P_VIPDHRecord (PAut_ID, P_VIP, P_Record, SJMoney) values (1, 'A001', 10, 5)",
         "update P_VIP set VIPUseRecord = VIPUseRecord + 10, VIPMoney = VIPMoney + 5 where Aut_ID = 1"},
        QStringLiteral("可用积分"));
    // The figures agree with the movement, yet 15 - 100 gives -85, and usable points below zero
    // are refused all the same. The next row stops at exactly 0 and is stored.
    row("points taken below zero with their movement",
        {"insert into P_VIPRecord (PAut_ID, P_VIP, P_Record) values (1, 'A001', -100)",
         "update P_VIP set VIPRecord = VIPRecord - 100, VIPNoRecord = VIPNoRecord - 100 where Aut_ID = 1"},
        QStringLiteral("扣减后积分不能小于0"));
    row("points taken down to zero with their movement",
        {"insert into P_VIPRecord (PAut_ID, P_VIP, P_Record) values (1, 'A001', -15)",
         "update P_VIP set VIPRecord = VIPRecord - 15, VIPNoRecord = VIPNoRecord - 15 where Aut_ID = 1"});
    // The points go to the card in RVIP, not the one in VIP: A001 rises from 20 to 30 in total and
    // from 15 to 25 usable.
    row("referral credit with its points",
        {"insert into P_VIPResumeVIP (VIP, RVIP, RType, AddRecord) values ('C001', 'A001', '介绍', 10)",
         "update P_VIP set VIPRecord = VIPRecord + 10, VIPNoRecord = VIPNoRecord + 10 where P_VIP = 'A001'"});
    row("referral credit the referrer never got",
        {"insert into P_VIPResumeVIP (VIP, RVIP, RType, AddRecord) values ('C001', 'A001', '介绍', 10)"},
        QStringLiteral("累计积分"));
    // E001 has 500 that no row explains. The top-up is stored because card and rows both move by
    // 50; the old gap stays and is not held against it. In the next row the card moves by -500 and
    // the rows by nothing, which is refused.
    row("card out of balance from before, topped up",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (5, 'E001', 50, 50, 2)",
         "update P_VIP set VIPMoney = VIPMoney + 50 where Aut_ID = 5"});
    row("card out of balance from before, changed by hand", {"update P_VIP set VIPMoney = 0 where Aut_ID = 5"}, Balance);
    // A plain DELETE is accepted even though D001 still has a balance of 80 and a movement.
    row("card deleted", {"delete from P_VIP where Aut_ID = 4"});
    // INSERT OR REPLACE removes the old row as a side effect and would lift the balance from 80 to
    // 500. It has a refusal of its own, which names DELETE as the only way to remove a card.
    row("card written again in its place with more money",
        {"insert or replace into P_VIP (Aut_ID, P_VIP, VIPType, VIPMoney) values (4, 'D001', '储值卡', 500)"},
        QStringLiteral("只能用 DELETE 删除"));

    // Stored movements.
    row("movement edited", {"update P_VIPMoney set SJMoney = 500 where Aut_ID = 1"}, Kept);
    // Card and movement would agree again, both 300 higher. It is refused because a stored
    // movement may not change, whether or not the sums match.
    row("movement edited with its balance",
        {"update P_VIPMoney set SJMoney = 500 where Aut_ID = 1", "update P_VIP set VIPMoney = VIPMoney + 300 where Aut_ID = 1"}, Kept);
    row("movement deleted", {"delete from P_VIPMoney where Aut_ID = 1"}, Kept);
    row("points movement deleted with its points",
        {"delete from P_VIPRecord where Aut_ID = 1",
         "update P_VIP set VIPRecord = VIPRecord - 20, VIPNoRecord = VIPNoRecord - 20 where Aut_ID = 1"},
        QStringLiteral("积分流水"));
    row("redemption edited", {"update P_VIPDHRecord set SJMoney = 100 where Aut_ID = 1"}, QStringLiteral("积分兑换记录"));
    // The seed leaves this table empty, so the row is made first. It gives 0 points and needs no
    // change of a card, which leaves the deletion as the only thing to refuse.
    row("referral credit deleted", {"insert into P_VIPResumeVIP (VIP, RVIP, RType, AddRecord) values ('C001', 'X', '介绍', 0)",
                                    "delete from P_VIPResumeVIP"},
        QStringLiteral("推荐积分记录"));
    // The one edit of a movement that is accepted: a key of 0 filled in with the key of the card
    // whose number the movement already carries, here 4 for D001. The next row sets the same
    // column to A001's key and is refused.
    row("card key of a new card's movement filled in",
        {"update P_VIPMoney set PAut_ID = (select min(v.Aut_ID) from P_VIP v where v.P_VIP = P_VIPMoney.P_VIP) where PAut_ID = 0"});
    row("movement moved to another card", {"update P_VIPMoney set PAut_ID = 1 where PAut_ID = 0"}, Kept);

    // Bill lines.
    row("bill paid from the card",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 1, 'A001', '储值卡', 0, 20, 0, 1, 2, 1)",
         "update P_VIP set VIPMoney = VIPMoney - 20, VIPTotal = VIPTotal + 20 where Aut_ID = 1"});
    // With isPay 0 on a stored-value card the bill takes its Total from the balance, so 150 is
    // expected where the card still has 170.
    row("bill paid from the card without its debit",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 1, 'A001', '储值卡', 0, 20, 0, 1, 2, 1)",
         "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 1"},
        Balance);
    // With isPay 1 nothing is taken from the card yet: the balance stays at 170 and only the
    // spending goes up, from 65 to 85.
    row("bill paid at pick-up keeps the balance",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 1, 'A001', '储值卡', 1, 20, 0, 1, 2, 1)",
         "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 1"});
    // The figures would agree, since 0 uses change nothing; the quantity itself is refused.
    row("count card quantity 0",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 2, 'B001', '计次卡', 0, 0, 0, 0, 2, 1)"},
        QStringLiteral("数量不能小于 1"));
    row("count card uses given back by a negative quantity",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 2, 'B001', '计次卡', 0, 0, 0, -5, 2, 1)",
         "update P_VIP set VIPUseTimes = VIPUseTimes - 5 where Aut_ID = 2"},
        QStringLiteral("不能为负数"));
    // Line and card would both come to 0 uses and agree, so only the rule on the quantity stops
    // this from giving back two uses.
    row("count card line's quantity lowered", {"update D_YW set Amount = 0 where Aut_ID = 4",
                                               "update P_VIP set VIPUseTimes = VIPUseTimes - 2 where Aut_ID = 2"},
        QStringLiteral("数量不能小于 1"));
    // The card's spending is raised to match the line. What is refused is BCAut_ID 1, the shift
    // already handed over; the top-up below is refused for the same reason.
    row("bill booked to a handed-over shift",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 3, 'C001', '积分卡', 0, 20, 0, 1, 1, 1)",
         "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 3"},
        QStringLiteral("已交班的班次不能再记入"));
    row("top-up booked to a handed-over shift",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 50, 50, 1)",
         "update P_VIP set VIPMoney = VIPMoney + 50 where Aut_ID = 1"},
        QStringLiteral("已交班的班次不能再记入"));
    // All three figures of C001 go back to 0 in step with the deleted line. It still fails, as
    // shift 1 was handed over with the 30 of this bill in its cash.
    row("handed-over shift's line deleted with its refund",
        {"delete from D_YW where Aut_ID = 1",
         "update P_VIP set VIPTotal = VIPTotal - 30, VIPRecord = VIPRecord - 3, VIPNoRecord = VIPNoRecord - 3 where Aut_ID = 3"},
        ClosedLine);
    row("handed-over shift's line made cheaper",
        {"update D_YW set Total = 0 where Aut_ID = 1", "update P_VIP set VIPTotal = VIPTotal - 30 where Aut_ID = 3"}, ClosedLine);
    // Washing goes on after a handover: the state, the place and the pick-up date of a line may
    // still change, as none of them touches money or points.
    row("handed-over shift's line marked ready and picked up",
        {"update D_YW set IOType = 1, CH = 'T9' where Aut_ID = 1",
         "update D_YW set IOType = 2, EDep = 'x', EndDate = '2026-12-17 10:00:00' where Aut_ID = 1"});
    // The line was booked in shift 1 but is paid for at pick-up, so its 25 belongs to the shift in
    // DitAut_ID, the open one.
    row("handed-over shift's bill paid at pick-up in the open shift",
        {"update D_YW set IOType = 2, DitAut_ID = 2 where Aut_ID = 3"});
    row("pick-up booked to a handed-over shift", {"update D_YW set IOType = 2, DitAut_ID = 1 where Aut_ID = 3"},
        QStringLiteral("取衣收款不能记入或移出已交班的班次"));
    // Deleting the bill of 40 lowers what the rows took from the card, so the balance must rise to
    // 210 and the spending fall to 25.
    row("open shift's line deleted with its refund",
        {"delete from D_YW where Aut_ID = 2", "update P_VIP set VIPMoney = VIPMoney + 40, VIPTotal = VIPTotal - 40 where Aut_ID = 1"});
    row("open shift's line deleted without its refund", {"delete from D_YW where Aut_ID = 2"}, Balance);
    // Refunded by the card's type of today, not the line's: a stored-value line refunds the balance.
    row("line refunded by the card's new type",
        {"update P_VIP set VIPType = '积分卡' where Aut_ID = 1", "delete from D_YW where Aut_ID = 2",
         "update P_VIP set VIPTotal = VIPTotal - 40 where Aut_ID = 1"},
        Balance);
    // Setting IOType back to 0 makes the line look as if it had not been picked up, but its
    // payment was booked to shift 2. The deletion is refused although the spending is corrected
    // with it.
    row("line paid at pick-up, re-washed and deleted",
        {"insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 3, 'C001', '积分卡', 1, 20, 0, 1, 2, 1)",
         "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 3",
         "update D_YW set IOType = 2, DitAut_ID = 2 where YID = 'B9'", "update D_YW set IOType = 0 where YID = 'B9'",
         "delete from D_YW where YID = 'B9'", "update P_VIP set VIPTotal = VIPTotal - 20 where Aut_ID = 3"},
        QStringLiteral("取衣时已收款的消费单行不能删除"));
    // The line's 40 would move from A001's account to D001's, and neither balance is changed to
    // match.
    row("line moved to another card", {"update D_YW set VIPAut_ID = 4, P_VIP = 'D001' where Aut_ID = 2"}, Balance);

    // Shifts.
    row("handover with the cash of its rows", {"update D_PosBC set isJB = 1, MoneyTotal = 50 where Aut_ID = 2"});
    // Shift 2 started with 50 and took no cash: the bill of 40 was paid from the card and the
    // count card line is for 0. So 50 is expected.
    row("handover short of its rows", {"update D_PosBC set isJB = 1, MoneyTotal = 40 where Aut_ID = 2"}, Handover);
    // The 25 paid at pick-up in this shift comes on top of the 50, although the line itself was
    // booked in shift 1.
    row("handover counts the pick-up paid in the shift",
        {"update D_YW set IOType = 2, DitAut_ID = 2 where Aut_ID = 3", "update D_PosBC set isJB = 1, MoneyTotal = 75 where Aut_ID = 2"});
    row("handover leaves out the pick-up paid in the shift",
        {"update D_YW set IOType = 2, DitAut_ID = 2 where Aut_ID = 3", "update D_PosBC set isJB = 1, MoneyTotal = 50 where Aut_ID = 2"},
        Handover);
    // The handover is correct by itself. The line after it is refused although both are in one
    // batch, so a shift counts as closed from the statement that closes it.
    row("handover followed by a line in its shift",
        {"update D_PosBC set isJB = 1, MoneyTotal = 50 where Aut_ID = 2",
         "insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
         "values ('B9', 3, 'C001', '积分卡', 0, 20, 0, 1, 2, 1)",
         "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 3"},
        QStringLiteral("已交班的班次不能再记入"));
    row("handed-over shift opened again", {"update D_PosBC set isJB = 0 where Aut_ID = 1"}, ClosedShift);
    row("handed-over shift's cash changed", {"update D_PosBC set MoneyTotal = 0 where Aut_ID = 1"}, ClosedShift);
    row("handed-over shift deleted", {"delete from D_PosBC where Aut_ID = 1"}, ClosedShift);

    // The watch itself.
    row("the guard's notes cleared", {"delete from temp.qm_books_member"}, QStringLiteral("账目检查表"));
    row("a books table dropped", {"drop table P_VIPMoney"}, QStringLiteral("账目表"));
    // A stored trigger would add 100 to every card with each later bill line, without any
    // movement; creating it is refused, before it could ever fire.
    row("a trigger on a books table",
        {"create trigger pay_more after insert on D_YW begin update P_VIP set VIPMoney = VIPMoney + 100; end"},
        QStringLiteral("触发器"));
}

// The operator is a system operator holding every right: the books bind whoever writes.
void TestBooks::handMadeWritesKeepTheBooks()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, refusal);
    // Taken before the batch is sent; only a refused case compares it, since an accepted one is
    // meant to change the rows.
    const QString before = snapshot();
    ServerConnection::Batch batch;
    for (const QString &sql : statements)
        batch.exec(Provider, sql);
    QString error;
    const bool stored = m_connection.batch(batch, nullptr, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(stored, qPrintable(error));
        return;
    }
    QVERIFY2(!stored, "the write was stored");
    // Being refused is not enough: the text has to come from the rule the row is about, otherwise
    // a simple SQL error would pass as well.
    QVERIFY2(error.contains(refusal), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("没有保存任何数据")) || error.contains(QStringLiteral("客户端")), qPrintable(error));
    QCOMPARE(snapshot(), before);
}

// The four ways a client can send a write. Each has to meet the same check.
void TestBooks::everyOperationIsChecked_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("exec") << QStringLiteral("exec");
    QTest::newRow("apply") << QStringLiteral("apply");
    QTest::newRow("batch") << QStringLiteral("batch");
    QTest::newRow("staged batch") << QStringLiteral("staged");
}

void TestBooks::everyOperationIsChecked()
{
    QFETCH(QString, operation);
    const QString before = snapshot();
    // Breaks two rules at once, balance and usable points. The apply path changes only the
    // balance, so that is the error looked for in all four.
    const QString sql = QStringLiteral("update P_VIP set VIPMoney = 1000, VIPNoRecord = 5000 where Aut_ID = 1");
    QString error;
    bool stored = false;
    if (operation == QLatin1String("exec")) {
        stored = m_connection.exec(Provider, sql, {}, nullptr, &error);
    } else if (operation == QLatin1String("apply")) {
        const QString select = QStringLiteral("select Aut_ID, VIPMoney from P_VIP where Aut_ID = 1");
        DataPacket card;
        QVERIFY2(m_connection.open(Provider, select, {}, &card, &error), qPrintable(error));
        QCOMPARE(card.rows.size(), 1);
        Change change;
        change.kind = ChangeKind::Modify;
        change.oldRow = card.rows.first();
        change.newRow = change.oldRow;
        // Index 1 is VIPMoney, the second column of the select above. The other value stays as
        // read, so the row is still found by its key.
        change.newRow[1] = QVariant::fromValue(Currency::fromInt(1000));
        ServerConnection::ApplyResult result;
        // An apply can succeed as a call and still report changes that failed, so both are needed
        // to count as stored.
        stored = m_connection.apply(Provider, select, card.fields, {change}, &result, &error) && result.errors == 0;
    } else if (operation == QLatin1String("batch")) {
        ServerConnection::Batch batch;
        // Harmless by itself. It must vanish together with the bad statement after it, which the
        // snapshot shows through VIPName.
        batch.exec(Provider, QStringLiteral("update P_VIP set VIPName = 'x' where Aut_ID = 1"));
        batch.exec(Provider, sql);
        stored = m_connection.batch(batch, nullptr, &error);
    } else {
        ServerConnection::Batch part;
        part.exec(Provider, sql);
        qint64 staged = 0;
        // Staging succeeds although the statement breaks the books; the refusal is expected only
        // from the batch that uses the staged part.
        QVERIFY2(m_connection.stage(part, true, &staged, &error), qPrintable(error));
        QCOMPARE(staged, 1);
        ServerConnection::Batch batch;
        batch.useStaged(1);
        stored = m_connection.batch(batch, nullptr, &error);
    }
    QVERIFY2(!stored, "the write was stored");
    QVERIFY2(error.contains(Balance), qPrintable(error));
    QCOMPARE(snapshot(), before);
}

// An apply stores the changes that succeed; one that breaks a rule of the books refuses them all.
void TestBooks::applyIsRefusedWhole()
{
    const QString before = snapshot();
    const QString select = QStringLiteral("select * from P_VIPMoney");
    DataPacket movements;
    QString error;
    QVERIFY2(m_connection.open(Provider, select, {}, &movements, &error), qPrintable(error));
    QVERIFY(!movements.rows.isEmpty());
    // A movement that moves nothing, stored alone, and the deletion of another.
    Change loose;
    loose.kind = ChangeKind::Insert;
    // One empty value for each column of the select. The columns are then set by name, since
    // select * fixes no positions.
    loose.newRow = Row(movements.fields.size());
    loose.newRow[movements.indexOf(QStringLiteral("PAut_ID"))] = 4;
    loose.newRow[movements.indexOf(QStringLiteral("P_VIP"))] = QStringLiteral("D001");
    loose.newRow[movements.indexOf(QStringLiteral("PRemark"))] = QStringLiteral("备注");
    Change removal;
    removal.kind = ChangeKind::Delete;
    // An existing movement may not be deleted, so this change is the one that has to bring down
    // the whole apply.
    removal.oldRow = movements.rows.first();
    ServerConnection::ApplyResult result;
    // The good change goes first, so it has to be taken back when the second is refused.
    const bool answered = m_connection.apply(Provider, select, movements.fields, {loose, removal}, &result, &error);
    QVERIFY2(!answered, "the apply was stored in part");
    QVERIFY2(error.contains(Kept), qPrintable(error));
    QCOMPARE(snapshot(), before);
}

// Writes of several counters share one transaction: the refused ones go, the others stay.
void TestBooks::refusalKeepsTheOtherWritesOfItsGroup()
{
    constexpr int Counters = 6;
    std::mutex lock;
    QStringList problems;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // -1 means no answer yet. Each thread writes only its own element, so this needs no lock,
    // unlike the shared list of problems.
    std::vector<int> stored(Counters, -1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < Counters; ++c) {
        // c is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back(QThread::create([&, c] {
            ServerConnection connection;
            QString why;
            const bool connected = m_server.connect(connection, true, &why);
            // Counted even when the connection failed; otherwise the wait below would run to its
            // time limit instead of reporting the reason.
            ++ready;
            while (!go)
                QThread::msleep(1);
            if (!connected) {
                std::lock_guard<std::mutex> guard(lock);
                problems << why;
                return;
            }
            // The odd counters credit the card more than their movement says.
            ServerConnection::Batch batch;
            batch.exec(Provider,
                       QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, PYID) values (4, 'D001', 1, 1, ?)"),
                       {QStringLiteral("G%1").arg(c)});
            // Counters 0, 2 and 4 credit 1, as their movement says, and 1, 3 and 5 credit 2.
            batch.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney + ? where Aut_ID = 4"), {c % 2 == 0 ? 1 : 2});
            stored[c] = connection.batch(batch, nullptr, &why) ? 1 : 0;
        }));
        threads.back()->start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ready.load(), Counters, 60000);
    // Let go only when all six are connected, so that the batches reach the server close together
    // and can share a transaction.
    go = true;
    // After this no thread is running, so the results can be read without the lock.
    for (auto &t : threads)
        t->wait();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1String("; "))));
    for (int c = 0; c < Counters; ++c)
        QCOMPARE(stored[c], c % 2 == 0 ? 1 : 0);
    SqliteDb db;
    DataPacket card;
    QVERIFY(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadOnly));
    QVERIFY(db.query(QStringLiteral("select VIPMoney, (select count(*) from P_VIPMoney where PYID like 'G%') from P_VIP where Aut_ID = 4"),
                     {}, &card));
    // The three good counters take D001 from 80 to 83. It would stay at 80 if a refusal took the
    // whole group with it, and be 89 if the bad writes were kept.
    QCOMPARE(card.rows.first().value(0).value<Currency>(), Currency::fromInt(80 + Counters / 2));
    QCOMPARE(card.rows.first().value(1).toInt(), Counters / 2);
}

QTEST_GUILESS_MAIN(TestBooks)
#include "tst_books.moc"
