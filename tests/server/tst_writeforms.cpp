// Every form of write is held to the same rights and books as the plain ones, through a real
// QMServer. Each hand-made write below is sent by a clerk who holds the one right its table asks
// for (the REPLACE forms also by a system operator) and is refused with a Chinese reason, changing
// nothing, and the server serves on. The counter's own saves, planned by its own code, are kept
// for clerks holding only their function's right, and leave every card equal to its rows.
#include "support/TestServer.h"

#include "client/core/SavePlan.h"
#include "client/counter/BillLine.h"
#include "client/counter/BillLineStates.h"
#include "client/counter/BillSave.h"
#include "client/counter/ShiftSummary.h"
#include "client/member/BatchTopUp.h"
#include "client/member/MemberCardRules.h"
#include "client/member/MemberPoints.h"
#include "client/member/MemberSettlement.h"
#include "client/member/MemberTopUp.h"

#include "common/Books.h"
#include "common/ClientDataSet.h"
#include "common/Password.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <map>

// Tests a real server by sending it batches of SQL as different users and reading its database
// file directly to see what was stored. One server in m_server runs for the whole class:
// initTestCase adds the clerks before starting it, and init reloads Seed before each test and each
// data row. The refusal test compares a snapshot taken before and after one batch. The counter
// test chains saves that build on one another, then has unbalancedCards recompute the cards from
// their rows. The last test compares the refusal texts with the language file.
class TestWriteForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void handMadeFormsAreRefused_data();
    void handMadeFormsAreRefused();
    void counterSavesAreKept();
    void counterRulesSpeakTheCounterTexts();

private:
    bool logIn(ServerConnection &connection, const QString &user, QString *error);
    QString snapshot();
    QString unbalancedCards();

    TestServer m_server;
};

namespace {

const QString Provider = QStringLiteral("DPSQL");
// Shared by the clerks: initTestCase stores its hash in B_User and logIn sends the plain text, so
// both must use this one constant.
const QString Password = QStringLiteral("clerk-pass-1");

// Clerks, each holding one function (every other one refused by a row of its own).
const QList<std::pair<const char *, int>> &clerks()
{
    // The number is compared as text with S_Model.MTag in initTestCase. The user names are written
    // out again in the refusal rows and in the connection list of counterSavesAreKept, so a clerk
    // renamed here must be renamed there too. The system operator "00" is not in the list because
    // logIn reaches that account through TestServer.
    static const QList<std::pair<const char *, int>> list{
        {"30", 3002},   // 会员消费
        {"31", 3005},   // 会员充值
        {"32", 2005},   // 会员登记
        {"33", 3008},   // 当班/交班
        {"34", 3004},   // 加减积分
        {"35", 3003},   // 积分兑换
        {"36", 3007},   // 批量充值
        {"37", 2007},   // 会员结算
    };
    return list;
}

// A shop whose books agree but for E001 (a balance from before, no movements). Shift 1 is handed
// over; shifts 2 (this station's) and 3 (another station's, empty) are open. A001 redeemed 15 of
// its 20 points, D001 30 of its 50.
const char *const Seed = R"(
DELETE FROM D_YW; DELETE FROM P_VIPMoney; DELETE FROM P_VIPRecord; DELETE FROM P_VIPDHRecord;
DELETE FROM P_VIPResumeVIP; DELETE FROM D_PosBC; DELETE FROM P_VIP; DELETE FROM B_Goods;
INSERT INTO B_Goods (G_ID, G_Name, GType, S_Price, FLMoney, isCH) VALUES ('XF01', '西装上衣', '干洗', 30, 1, 0);
INSERT INTO D_PosBC (Aut_ID, POSBC, NetMac, BCMoney, MoneyTotal, isJB) VALUES (1, '早班', 'S1', 100, 155, 1),
       (2, '晚班', 'S2', 0, NULL, 0), (3, '晚班', 'S3', 0, NULL, 0);
INSERT INTO P_VIP (Aut_ID, P_VIP, VIPType, VIPStatus, VIPMoney, VIPTotal, VIPRecord, VIPUseRecord, VIPNoRecord, VIPTimes,
                   VIPUseTimes, Discount) VALUES
       (1, 'A001', '储值卡', '正常使用', 100, 35, 20, 15, 5, 0, 0, 1),
       (2, 'B001', '计次卡', '正常使用', 0, 0, 0, 0, 0, 10, 8, 1),
       (3, 'C001', '储值卡', '正常使用', 5000, 0, 0, 0, 0, 0, 0, 1),
       (4, 'D001', '积分卡', '正常使用', 0, 70, 50, 30, 20, 0, 0, 1),
       (5, 'E001', '储值卡', '正常使用', 900000000000000, 0, 0, 0, 0, 0, 0, 1);
INSERT INTO P_VIPMoney (Aut_ID, PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID, PYID) VALUES
       (1, 1, 'A001', 100, 100, 2, 'M1'), (2, 3, 'C001', 5000, 5000, 2, 'M2');
INSERT INTO P_VIPRecord (Aut_ID, PAut_ID, P_VIP, P_Record, PYID) VALUES (1, 1, 'A001', 20, 'R1');
INSERT INTO P_VIPDHRecord (Aut_ID, PAut_ID, P_VIP, P_Record, SJMoney, PYID) VALUES
       (1, 1, 'A001', 15, 0, 'H1'), (2, 4, 'D001', 30, 0, 'H2');
INSERT INTO D_YW (Aut_ID, YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, DitAut_ID, IOType, BID) VALUES
       (1, 'B1', 4, 'D001', '积分卡', 0, 30, 0, 1, 1, NULL, 0, 1),
       (2, 'B2', 1, 'A001', '储值卡', 1, 25, 0, 1, 1, 1, 2, 1),
       (3, 'B3', 4, 'D001', '积分卡', 0, 40, 50, 1, 2, NULL, 0, 1),
       (4, 'B4', 2, 'B001', '计次卡', 0, 0, 0, 8, 2, NULL, 0, 1),
       (5, 'B5', 1, 'A001', '储值卡', 1, 10, 0, 1, 2, NULL, 1, 1);
)";

// Puts a ready SQL fragment into one D_YW insert, so a test can place a value of the wrong kind in
// a column as it stands. The order counts: in "9, 'B9', 3, 'C001', '储值卡', '1x', 20, 0, 1, 2, 1"
// the '1x' lands in isPay, 20 in Total, 0 in JRecord, 1 in Amount, 2 in BCAut_ID and the last 1 in
// BID. IOType and DitAut_ID are not named, so they take the table's defaults.
QString line(const QString &values)
{
    return QStringLiteral("insert into D_YW (Aut_ID, YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, BCAut_ID, BID) "
                          "values (%1)")
        .arg(values);
}

// Wraps the amount as a Currency inside the QVariant, so that it is not turned into a double on
// its way into a parameter or a field.
QVariant money(Currency c)
{
    return QVariant::fromValue(c);
}

// Prints the statement and the server's error before returning false, because the plain QVERIFY
// around most calls shows only the text of the call.
bool read(ServerConnection &connection, const QString &provider, const QString &sql, const QVariantList &params,
          DataPacket *rows)
{
    QString error;
    if (connection.open(provider, sql, params, rows, &error))
        return true;
    qWarning().noquote() << sql << error;
    return false;
}

bool read(ServerConnection &connection, const QString &provider, const QString &sql, const QVariantList &params,
          ClientDataSet *set)
{
    // The set is loaded only after a successful read, so on failure it keeps what it held before.
    DataPacket rows;
    if (!read(connection, provider, sql, params, &rows))
        return false;
    set->setData(rows);
    return true;
}

// Returns the plan's own result code for the caller to compare with SaveStoredMessage. The warning
// is needed because QCOMPARE would print two bare numbers and lose the server's reason.
int send(const client::SavePlan &plan, ServerConnection &connection)
{
    QString error;
    const int code = plan.send(connection, &error);
    if (code != client::SaveStoredMessage)
        qWarning().noquote() << code << error;
    return code;
}

} // namespace

bool TestWriteForms::logIn(ServerConnection &connection, const QString &user, QString *error)
{
    // "00" logs in through TestServer's own helper. Everyone else connects to the local port and
    // must exist in B_User with the shared password, which initTestCase sees to.
    if (user == QLatin1String("00"))
        return m_server.connect(connection, true, error);
    return connection.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), error)
        && connection.login(user, Password, error);
}

// Every row of the books' tables, to tell a write that stored nothing.
QString TestWriteForms::snapshot()
{
    SqliteDb db;
    QString out;
    if (!db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadOnly))
        return QStringLiteral("unreadable");
    // A table left out of this list could change without the refusal test noticing, so a new table
    // that belongs to the books has to be added here.
    for (const char *table : {"P_VIP", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP", "D_YW", "D_PosBC"}) {
        DataPacket rows;
        // Selecting rowid as the first column and sorting on it makes a renumbered row show up,
        // and gives the same text for unchanged tables whatever order SQLite would otherwise read
        // them in.
        db.query(QStringLiteral("select rowid, * from %1 order by 1").arg(QLatin1String(table)), {}, &rows);
        for (const Row &row : rows.rows)
            for (const QVariant &v : row)
                out += v.toString() + u'|';
        out += u'\n';
    }
    return out;
}

// The cards whose figures differ from what their rows give (E001's from before aside).
QString TestWriteForms::unbalancedCards()
{
    SqliteDb db;
    // The caller compares the result with an empty string, so a database that cannot be opened
    // must give some text, or the test would pass without having looked at a card.
    if (!db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadOnly))
        return QStringLiteral("unreadable");
    auto rows = [&db](const QString &sql) {
        DataPacket packet;
        if (!db.query(sql, {}, &packet))
            qWarning().noquote() << sql;
        return packet;
    };
    // A NULL counts as zero, and so does a column past the end of the row, since value() then
    // gives an invalid QVariant.
    auto at = [](const Row &row, int column) {
        return row.value(column).isNull() ? Currency() : row.value(column).value<Currency>();
    };
    std::map<qint64, books::MemberFigures> derived;
    // Finds the card a movement belongs to. The key in column 0 is used when it is set; when it is
    // 0 or NULL, the card is looked up by the number in column 1. The queries that use it must
    // therefore select the key first and the card number second.
    const auto cardOf = [&db](const Row &row) {
        qint64 key = row.value(0).toLongLong();
        DataPacket card;
        if (key == 0 && db.query(QStringLiteral("select Aut_ID from P_VIP where P_VIP = ?"), {row.value(1)}, &card))
            key = card.rows.value(0).value(0).toLongLong();
        return key;
    };
    for (const Row &r : rows(QStringLiteral("select PAut_ID, P_VIP, SJMoney from P_VIPMoney")).rows)
        derived[cardOf(r)] += books::storedValueEffect(at(r, 2));
    for (const Row &r : rows(QStringLiteral("select PAut_ID, P_VIP, P_Record from P_VIPRecord")).rows)
        derived[cardOf(r)] += books::pointsEffect(at(r, 2));
    for (const Row &r : rows(QStringLiteral("select PAut_ID, P_VIP, P_Record, SJMoney from P_VIPDHRecord")).rows)
        derived[cardOf(r)] += books::redemptionEffect(at(r, 2), at(r, 3));
    // These rows name their card only by number, in RVIP, so the join supplies the key that cardOf
    // expects in column 0. AddRecord is counted as points gained by that card. Seed leaves the
    // table empty.
    for (const Row &r : rows(QStringLiteral("select v.Aut_ID, r.RVIP, r.AddRecord from P_VIPResumeVIP r join P_VIP v on v.P_VIP = r.RVIP")).rows)
        derived[cardOf(r)] += books::pointsEffect(at(r, 2));
    // With the seeded lines, A001's 25 and 10 are both isPay 1: they make its VIPTotal of 35 and
    // leave VIPMoney at the 100 it was topped up with. D001's 30 and 40 make 70, and its JRecord
    // of 50 gives its points. B001's Amount of 8 gives its 8 used times.
    for (const Row &r : rows(QStringLiteral("select VIPAut_ID, VIPType, isPay, Total, JRecord, Amount from D_YW")).rows)
        derived[r.value(0).toLongLong()] += books::lineEffect(r.value(1).toString(), r.value(2).toBool(), at(r, 3), at(r, 4), at(r, 5));
    QStringList out;
    // The six figures must stand in the order of books::figureColumns(), because the loop below
    // pairs them by position, starting at column 2. A figure added to or moved in that list needs
    // the same change here, or a stored value is compared with the wrong sum.
    for (const Row &r : rows(QStringLiteral("select Aut_ID, P_VIP, VIPMoney, VIPRecord, VIPUseRecord, VIPNoRecord, VIPTotal, "
                                            "VIPUseTimes from P_VIP where P_VIP <> 'E001'"))
                            .rows) {
        books::MemberFigures stored;
        int column = 2;
        for (const books::FigureColumn &c : books::figureColumns())
            stored.*c.figure = at(r, column++);
        // For a card without rows, operator[] creates an empty MemberFigures, so such a card
        // counts as balanced only if its stored figures are empty as well.
        if (stored != derived[r.value(0).toLongLong()])
            out << r.value(1).toString();
    }
    return out.join(u',');
}

// Works on the shop database between prepare and start, so the server finds the clerks and their
// rights in place when it comes up.
void TestWriteForms::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    const QString hash = password::make(Password);
    for (const auto &[user, right] : clerks()) {
        QVERIFY(m_server.shopExec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, ?, ?, 0)"),
                                  {QLatin1String(user), QLatin1String(user), hash}));
        const qint64 id = m_server.shopScalar(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {QLatin1String(user)}).toLongLong();
        // Copies every S_Model entry for the clerk and sets isUse to 1 only where MTag equals the
        // clerk's number. The clerk thus has an entry for each function, all switched off but the
        // one, instead of missing entries. The first parameter fills UserAut_ID and the second the
        // MTag comparison, in the order the question marks appear.
        QVERIFY(m_server.shopExec(QStringLiteral("insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isUse, isSys) "
                                                 "select ?, M_ID, MType, MName, MTag, MTag = ?, 0 from S_Model"),
                                  {id, QString::number(right)}));
    }
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestWriteForms::cleanupTestCase()
{
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Qt Test calls this before each test function and, for a test with data, before each row. Seed
// begins by emptying its tables, so a row never sees what another has left, and the fixed keys
// used in the statements hold every time. It writes to the file while the server is running,
// through a connection of its own that closes on return.
void TestWriteForms::init()
{
    SqliteDb db;
    QString error;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error) && db.execNative(QString::fromUtf8(Seed), &error),
             qPrintable(error));
}

// Many forms carry the card update their rows call for, so that the books would still agree and
// only the rule under test can refuse them: the line of -500, for instance, comes with VIPMoney +
// 500 and VIPTotal - 500. A new row should do the same. The refusal text makes sure that the write
// failed for the intended reason and not for a mistake in the statement.
void TestWriteForms::handMadeFormsAreRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("refusal");   // a part of the reason

    const auto row = [](const char *name, const char *user, const QStringList &statements, const QString &refusal) {
        QTest::newRow(name) << QString::fromLatin1(user) << statements << refusal;
    };
    const QString replaced = QStringLiteral("只能用 DELETE 删除");
    const QString rowNumber = QStringLiteral("行号（rowid）不能由客户端修改");
    const QString key = QStringLiteral("的键 Aut_ID 不能由客户端修改");
    const QString yesNo = QStringLiteral("只能是 0 或 1");
    const QString outOfRange = QStringLiteral("以内的金额");
    const QString sumOutOfRange = QStringLiteral("金额超出范围");
    const QString belowZero = books::PointsBelowZeroText;

    // A conflict clause that removes a row is refused, whoever sends it.
    const QString movementTo0 = QStringLiteral("replace into P_VIPMoney (Aut_ID, PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) "
                                               "values (1, 1, 'A001', 0, 0, 2)");
    const QString closedCashLine = QStringLiteral("insert or replace into D_YW (Aut_ID, YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, "
                                                  "JRecord, Amount, BCAut_ID, BID) values (1, 'B1', 4, 'D001', '积分卡', 0, 0, 0, 1, 2, 1)");
    // An UPDATE can remove rows too: with OR REPLACE, SQLite deletes the row that conflicts on a
    // unique column. Here card 2 takes the number of card 3, whose balance of 5000 would go with
    // it.
    const QString cardOntoAnother = QStringLiteral("update or replace P_VIP set P_VIP = 'C001' where Aut_ID = 2");
    const QString shiftOpenedAgain = QStringLiteral("insert or replace into D_PosBC (Aut_ID, POSBC, NetMac, BCMoney, isJB) "
                                                    "values (1, '早班', 'S1', 100, 0)");
    const QString usesReset = QStringLiteral("insert or replace into P_VIP (Aut_ID, P_VIP, VIPType, VIPStatus, VIPTimes, VIPUseTimes) "
                                             "values (2, 'B001', '计次卡', '正常使用', 10, 0)");
    row("top-up clerk: a movement rewritten to 0", "31", {movementTo0}, replaced);
    row("workbench clerk: a handed-over shift's cash line replaced", "30", {closedCashLine}, replaced);
    // This form has OR REPLACE as well, but it also assigns Aut_ID, and the reason expected is the
    // one about the key.
    row("workbench clerk: a paid line renumbered onto another", "30", {"update or replace D_YW set Aut_ID = 2 where Aut_ID = 5"}, key);
    row("registration clerk: a card of 5000 replaced by renumbering another onto it", "32", {cardOntoAnother}, replaced);
    row("shift clerk: a handed-over shift opened again", "33", {shiftOpenedAgain}, replaced);
    row("registration clerk: a count card's uses reset", "32", {usesReset}, replaced);
    row("system operator: a movement rewritten to 0", "00", {movementTo0}, replaced);
    row("system operator: a handed-over shift's cash line replaced", "00", {closedCashLine}, replaced);
    row("system operator: a card of 5000 replaced", "00", {cardOntoAnother}, replaced);
    row("system operator: a handed-over shift opened again", "00", {shiftOpenedAgain}, replaced);

    // A row's number is its key.
    const QString raised = QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 1000 where Aut_ID = 1");
    // SQLite accepts these three names for a row's number, so a check on the column name Aut_ID
    // alone would not catch them. In this form the balance is raised by 1000 without a movement
    // and the card then leaves number 1, so no card 1 would be left to compare with its rows.
    for (const char *name : {"rowid", "oid", "_rowid_"})
        QTest::addRow("top-up clerk: a balance raised and the card renumbered by %s", name)
            << QStringLiteral("31") << QStringList{raised, QStringLiteral("update P_VIP set %1 = 800007 where Aut_ID = 1").arg(QLatin1String(name))}
            << rowNumber;
    row("system operator: a movement renumbered", "00", {"update P_VIPMoney set Aut_ID = 99 where Aut_ID = 1"}, key);
    row("system operator: a card renumbered by its key", "00",
        {raised, "update P_VIP set Aut_ID = 800007 where Aut_ID = 1"}, key);

    // Values of the wrong kind.
    row("workbench clerk: a shift half handed over", "30", {"update D_PosBC set isJB = 0.5 where Aut_ID = 2"}, yesNo);
    // Read as a number, '1x' begins with 1, which would make this a line that adds 20 to VIPTotal
    // and takes nothing from the balance, just as the card update has it. The value has to be
    // refused for its kind, since the sums would agree.
    row("workbench clerk: a line paid at pick-up as text", "30",
        {line("9, 'B9', 3, 'C001', '储值卡', '1x', 20, 0, 1, 2, 1"), "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 3"}, yesNo);
    // C001 is a stored-value card, so an unpaid line of 100 should come off its balance. Typed as
    // an annual card's line it would only count a use and add to VIPTotal, and the card update
    // matches that reading.
    row("workbench clerk: a stored-value card's line typed as an annual card", "30",
        {line("9, 'B9', 3, 'C001', '包年卡', 0, 100, 0, 1, 2, 1"),
         "update P_VIP set VIPTotal = VIPTotal + 100, VIPUseTimes = VIPUseTimes + 1 where Aut_ID = 3"},
        QStringLiteral("卡类型必须与会员卡的卡类型相同"));
    row("workbench clerk: a line without a card type", "30",
        {line("9, 'B9', 3, 'C001', NULL, 0, 100, 0, 1, 2, 1"), "update P_VIP set VIPTotal = VIPTotal + 100 where Aut_ID = 3"},
        QStringLiteral("VIPType 只能是"));
    row("workbench clerk: a line of a card that is not there", "30", {line("9, 'B9', 99, 'Z001', '积分卡', 0, 20, 0, 1, 2, 1")},
        QStringLiteral("消费单行对应的会员卡不存在"));
    row("workbench clerk: a line in a state the counter does not know", "30", {"update D_YW set IOType = 7 where Aut_ID = 3"},
        QStringLiteral("IOType 只能是"));
    row("top-up clerk: a movement credited with text", "31",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 10, 'abc', 2)"}, outOfRange);

    // Money past the money type's range: refused where it enters, or where the sums leave it.
    row("system operator: a balance of 1e300", "00", {"update P_VIP set VIPMoney = 1e300 where Aut_ID = 1"}, outOfRange);
    row("workbench clerk: a line of 1e300", "30",
        {line("9, 'B9', 4, 'D001', '积分卡', 0, 1e300, 0, 1, 2, 1"), "update P_VIP set VIPTotal = VIPTotal + 1e300 where Aut_ID = 4"},
        outOfRange);
    // The three movements come to 9e14 net, which is what the card update adds. The first two
    // alone make 1.8e15, though, so the reason expected is the one about sums and not the one
    // about a single amount.
    row("top-up clerk: two movements of 9e14", "31",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 9e14, 9e14, 2)",
         "insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 9e14, 9e14, 2)",
         "insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', -9e14, -9e14, 2)",
         "update P_VIP set VIPMoney = VIPMoney + 9e14 where Aut_ID = 1"},
        sumOutOfRange);
    // E001 is seeded with 9e14. Each of the two balances is accepted by itself, but the change
    // between them is -1.8e15.
    row("system operator: a card at +9e14 set to -9e14", "00", {"update P_VIP set VIPMoney = -9e14 where Aut_ID = 5"}, sumOutOfRange);

    // No negative line.
    row("workbench clerk: a line of -500 raising the balance", "30",
        {line("9, 'B9', 1, 'A001', '储值卡', 0, -500, 0, 1, 2, 1"),
         "update P_VIP set VIPMoney = VIPMoney + 500, VIPTotal = VIPTotal - 500 where Aut_ID = 1"},
        QStringLiteral("Total 不能为负数"));

    // Rights by column and purpose.
    row("registration clerk: 1000 credited to a card there for 0 paid", "32",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney) values (1, 'A001', 0, 1000)",
         "update P_VIP set VIPMoney = VIPMoney + 1000 where Aut_ID = 1"},
        books::CreditedSignText);
    // The remark says opening balance, yet A001 already exists. What counts is that the card is
    // created in the same save, as the registration step of counterSavesAreKept does with N001.
    row("registration clerk: an opening movement for a card there", "32",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, PRemark) values (1, 'A001', 1000, 1000, '制卡初始金额')"},
        QStringLiteral("只能为同一次保存中新建的会员卡记入初始金额"));
    row("registration clerk: a balance raised", "32", {"update P_VIP set VIPMoney = VIPMoney + 1000 where Aut_ID = 1"},
        QStringLiteral("P_VIP.VIPMoney"));
    // Neither function includes these card columns, so the reason must name the exact column. Both
    // clerks do change other figures of P_VIP in their normal work, which is why a right on the
    // table as a whole would not be enough.
    for (const char *user : {"30", "31"}) {
        QTest::addRow("%s: uses bought", user) << QString::fromLatin1(user) << QStringList{"update P_VIP set VIPTimes = 9999 where Aut_ID = 2"}
                                              << QStringLiteral("P_VIP.VIPTimes");
        QTest::addRow("%s: no discount", user) << QString::fromLatin1(user) << QStringList{"update P_VIP set Discount = 0 where Aut_ID = 4"}
                                              << QStringLiteral("P_VIP.Discount");
        QTest::addRow("%s: validity", user) << QString::fromLatin1(user)
                                           << QStringList{"update P_VIP set EndDate = '2099-12-31 00:00:00' where Aut_ID = 4"}
                                           << QStringLiteral("P_VIP.EndDate");
        // Goes through the spare number X so that no two cards hold the same number at any moment.
        // At the end card 3 with its 5000 would be called A001, and card 1 with its 100 would be
        // C001.
        QTest::addRow("%s: card numbers swapped", user)
            << QString::fromLatin1(user)
            << QStringList{"update P_VIP set P_VIP = 'X' where Aut_ID = 1", "update P_VIP set P_VIP = 'A001' where Aut_ID = 3",
                           "update P_VIP set P_VIP = 'C001' where Aut_ID = 1"}
            << QStringLiteral("P_VIP.P_VIP");
        QTest::addRow("%s: another station's empty shift handed over", user)
            << QString::fromLatin1(user) << QStringList{"update D_PosBC set isJB = 1 where Aut_ID = 3"}
            << QStringLiteral("没有交班的权限");
    }

    // The counter's own rules.
    row("top-up clerk: 1000 credited for 0 paid", "31",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 0, 1000, 2)",
         "update P_VIP set VIPMoney = VIPMoney + 1000 where Aut_ID = 1"},
        books::CreditedSignText);
    row("points clerk: points taken below zero", "34",
        {"insert into P_VIPRecord (PAut_ID, P_VIP, P_Record) values (1, 'A001', -10)",
         "update P_VIP set VIPRecord = VIPRecord - 10, VIPNoRecord = VIPNoRecord - 10 where Aut_ID = 1"},
        belowZero);
    // A001 has 5 points left, being 20 earned less 15 redeemed. Taking back 50 would leave -45,
    // even though the balance of 100 covers the 50 in money.
    row("top-up clerk: a negative top-up earning points on redeemed points", "31",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', -50, -50, 2)",
         "insert into P_VIPRecord (PAut_ID, P_VIP, P_Record, PRemark) values (1, 'A001', -50, '充值积分')",
         "update P_VIP set VIPMoney = VIPMoney - 50, VIPRecord = VIPRecord - 50, VIPNoRecord = VIPNoRecord - 50 where Aut_ID = 1"},
        belowZero);
    row("workbench clerk: a line deleted whose points were redeemed", "30",
        {"update D_PosBC set isJB = isJB where Aut_ID = 2 and isJB = 0", "delete from D_YW where Aut_ID = 3",
         "update P_VIP set VIPTotal = VIPTotal - 40, VIPRecord = VIPRecord - 50, VIPNoRecord = VIPNoRecord - 50 where Aut_ID = 4"},
        belowZero);
    row("top-up clerk: a top-up booked to a shift that is not there", "31",
        {"insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, BCAut_ID) values (1, 'A001', 10, 10, 999)",
         "update P_VIP set VIPMoney = VIPMoney + 10 where Aut_ID = 1"},
        QStringLiteral("充值记入的班次不存在"));
    row("workbench clerk: a bill booked to a shift that is not there", "30",
        {line("9, 'B9', 4, 'D001', '积分卡', 0, 20, 0, 1, 999, 1"), "update P_VIP set VIPTotal = VIPTotal + 20 where Aut_ID = 4"},
        QStringLiteral("消费单记入的班次不存在"));
    row("workbench clerk: a pick-up paid into a shift that is not there", "30",
        {"update D_YW set IOType = 2, DitAut_ID = 999 where Aut_ID = 5"}, QStringLiteral("取衣收款记入的班次不存在"));
    row("workbench clerk: a handed-over shift's line moved to another bill", "30", {"update D_YW set YID = 'B3' where Aut_ID = 1"},
        QStringLiteral("属于已交班的班次"));
    row("workbench clerk: a handed-over shift's line dated anew", "30",
        {"update D_YW set YDate = '2020-01-01 00:00:00' where Aut_ID = 1"}, QStringLiteral("属于已交班的班次"));
}

// Sends the row's statements as one batch, so that a harmless first statement must be undone
// together with the refused one. The snapshot is taken after the login, which keeps anything the
// login itself may write out of the comparison.
void TestWriteForms::handMadeFormsAreRefused()
{
    QFETCH(QString, user);
    QFETCH(QStringList, statements);
    QFETCH(QString, refusal);
    ServerConnection connection;
    QString error;
    QVERIFY2(logIn(connection, user, &error), qPrintable(error));
    const QString before = snapshot();
    ServerConnection::Batch batch;
    for (const QString &sql : std::as_const(statements))
        batch.exec(Provider, sql);
    QVERIFY2(!connection.batch(batch, nullptr, &error), "the write was stored");
    QVERIFY2(error.contains(refusal), qPrintable(error));
    // Some of the expected parts, such as P_VIP.VIPMoney, are plain Latin text, so the check above
    // does not prove that the reason is Chinese. This one asks for at least one Chinese character.
    QVERIFY2(error.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(error));
    QCOMPARE(snapshot(), before);
    // The same connection, and the server, serve on.
    QVERIFY2(connection.ping(&error), qPrintable(error));
    DataPacket rows;
    QVERIFY2(connection.open(Provider, QStringLiteral("select count(*) from P_VIP"), {}, &rows, &error), qPrintable(error));
}

// A working day of the counter, each save planned by the counter's own code and sent by a clerk
// who holds only that save's function.
void TestWriteForms::counterSavesAreKept()
{
    // All eight clerks stay connected through the whole test. The steps share one database and
    // depend on their order: later saves use the balances left by earlier ones, and the handover
    // comes last because it closes the shift they are booked to.
    std::map<QString, std::unique_ptr<ServerConnection>> as;
    QString error;
    for (const char *user : {"30", "31", "32", "33", "34", "35", "36", "37"}) {
        auto connection = std::make_unique<ServerConnection>();
        QVERIFY2(logIn(*connection, QLatin1String(user), &error), qPrintable(error));
        as[QLatin1String(user)] = std::move(connection);
    }
    const qint64 shift = 2;
    const QDateTime now = QDateTime(QDate::currentDate(), QTime(10, 0));
    int numbers = 0;
    // One counter serves every series, so the numbers differ even across letters: the top-up gets
    // T0001 and R0002, the points adjustment R0003 and the redemption H0004.
    const auto number = [&numbers](const QString &series) { return QStringLiteral("%1%2").arg(series).arg(++numbers, 4, 10, QLatin1Char('0')); };
    // Fills in what the member plans have in common: the card's current row, read afresh for each
    // save, and the columns of the movement table. The movement queries passed in use "where
    // 1<>1", which gives no rows but still delivers the field list.
    const auto memberMovement = [&](ServerConnection &c, qint64 card, const QString &movementSql, member::MemberMovement *m) {
        DataPacket memberRow, movement;
        if (!read(c, QStringLiteral("DPSQL3"), QStringLiteral("Select * from P_VIP where Aut_ID=?"), {card}, &memberRow)
            || !read(c, QStringLiteral("DPSQL2"), movementSql, {}, &movement) || memberRow.rows.size() != 1)
            return false;
        m->memberFields = memberRow.fields;
        m->memberRow = memberRow.rows.first();
        m->movementFields = movement.fields;
        m->date = now;
        m->operatorName = QStringLiteral("店员");
        m->branch = QStringLiteral("总店");
        return true;
    };

    // 会员充值: 50 on A001, earning a point per 10.
    {
        member::TopUpRequest r;
        QVERIFY(memberMovement(*as["31"], 1, QStringLiteral("select * from P_VIPMoney where 1<>1"), &r));
        DataPacket points;
        QVERIFY(read(*as["31"], QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIPRecord where 1<>1"), {}, &points));
        r.pointsFields = points.fields;
        r.movementNo = number(QStringLiteral("T"));
        r.pointsNo = number(QStringLiteral("R"));
        // Paid and credited are equal here. At one point per 10 the 50 earns 5 points, which
        // brings A001 from 5 available points to 10 and leaves enough for the redemption further
        // down.
        r.amount = r.credited = Currency::fromInt(50);
        r.remark = QStringLiteral("现金充值");
        r.shift = shift;
        r.chRecordType = 1;
        r.recordMoney = 10;
        member::TopUpPlan plan;
        QVERIFY2(member::planTopUp(r, &plan, &error), qPrintable(error));
        QCOMPARE(send(plan.plan, *as["31"]), client::SaveStoredMessage);
    }
    // 加减积分: D001's 20 available points taken down to none.
    {
        member::MemberMovement m;
        QVERIFY(memberMovement(*as["34"], 4, QStringLiteral("select * from P_VIPRecord where 1<>1"), &m));
        m.movementNo = number(QStringLiteral("R"));
        member::PointsAdjustment plan;
        // Exactly zero is allowed: D001 goes from 20 to 0, while the refusal rows show that
        // anything below is turned away.
        QVERIFY2(member::planPointsAdjustment(m, Currency::fromInt(-20), &plan, &error), qPrintable(error));
        QCOMPARE(send(plan.plan, *as["34"]), client::SaveStoredMessage);
    }
    // 积分兑换: 5 of A001's points for 20 of stored value.
    {
        member::MemberMovement m;
        QVERIFY(memberMovement(*as["35"], 1, QStringLiteral("select * from P_VIPDHRecord where 1<>1"), &m));
        m.movementNo = number(QStringLiteral("H"));
        m.remark = QStringLiteral("积分换储值");
        member::Redemption plan;
        // The 20 credited here comes from points and not from a payment, so it raises A001's
        // balance but is missing from the cash expected at the handover.
        QVERIFY2(member::planRedemption(m, Currency::fromInt(5), {}, Currency(), Currency::fromInt(20), &plan, &error), qPrintable(error));
        QCOMPARE(send(plan.plan, *as["35"]), client::SaveStoredMessage);
    }
    // 会员登记: a new card with its opening balance, in one save.
    {
        DataPacket card, movement;
        // No card has the key -1, so this returns only the columns that insertStep needs.
        QVERIFY(read(*as["32"], QStringLiteral("DPSQL1"), QStringLiteral("Select * from P_VIP where Aut_ID=?"), {-1}, &card));
        QVERIFY(read(*as["32"], QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"), {}, &movement));
        client::SaveStep cardStep;
        QVERIFY2(client::insertStep(QStringLiteral("DPSQL1"), QStringLiteral("Select * from P_VIP where Aut_ID=?"), card.fields,
                                    {{QStringLiteral("P_VIP"), QStringLiteral("N001")}, {QStringLiteral("VIPType"), books::StoredValueCard},
                                     {QStringLiteral("VIPStatus"), QStringLiteral("正常使用")}, {QStringLiteral("Discount"), 1},
                                     {QStringLiteral("VIPMoney"), 80}, {QStringLiteral("isXQ"), false}},
                                    &cardStep, &error),
                 qPrintable(error));
        member::InitialBalance initial;
        initial.movementFields = movement.fields;
        initial.movementNo = number(QStringLiteral("T"));
        initial.date = now;
        initial.number = QStringLiteral("N001");
        initial.balance = Currency::fromInt(80);
        initial.operatorName = QStringLiteral("店员");
        initial.shift = shift;
        client::SavePlan plan;
        // Joins the card and its opening movement in one plan. The 80 in the card's VIPMoney and
        // the 80 in initial.balance must be the same amount, or the new card would not equal its
        // rows.
        QVERIFY2(member::planCardSave(cardStep, initial, &plan, &error), qPrintable(error));
        QCOMPARE(send(plan, *as["32"]), client::SaveStoredMessage);
    }
    // 批量充值: 10 on A001 and C001.
    {
        member::BatchTopUp::Request r;
        DataPacket list, movement, points;
        QVERIFY(read(*as["36"], QStringLiteral("DPSQL"), member::BatchTopUp::EmptyListSql, {}, &list));
        r.listFields = list.fields;
        // The keys of A001 and C001, both stored-value cards. The batch books 10 to each, so 20 in
        // all goes into the shift.
        for (const qint64 card : {1, 3}) {
            DataPacket one;
            QVERIFY(read(*as["36"], QStringLiteral("DPSQL"), member::BatchTopUp::OneCardSql, {card, books::StoredValueCard}, &one));
            r.cards << one.rows.value(0);
        }
        QVERIFY(read(*as["36"], QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"), {}, &movement));
        QVERIFY(read(*as["36"], QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIPRecord where 1<>1"), {}, &points));
        r.movementFields = movement.fields;
        r.pointsFields = points.fields;
        r.date = now;
        r.amount = r.credited = Currency::fromInt(10);
        r.operatorName = QStringLiteral("店员");
        r.shift = shift;
        // The planner asks for numbers by series name. Only the first letter is kept, and the
        // shared counter does the rest.
        r.nextNumber = [&number](const QString &series, QString *out, QString *) {
            *out = number(series.left(1));
            return true;
        };
        member::BatchTopUp::Plan plan;
        QVERIFY2(member::BatchTopUp::plan(r, &plan, &error), qPrintable(error));
        QCOMPARE(send(plan.plan, *as["36"]), client::SaveStoredMessage);
    }
    // 会员消费: a bill paid from A001's balance, picked up, a line re-washed, and the bill's line
    // deleted again; the handed-over shift's line re-washed too.
    ServerConnection &bench = *as["30"];
    const QString billNo = number(QStringLiteral("Y"));
    {
        ClientDataSet memberSet, lines, goods;
        QVERIFY(read(bench, QStringLiteral("DPSQL5"), QStringLiteral("select * from P_VIP where Aut_ID = ?"), {1}, &memberSet));
        QVERIFY(read(bench, QStringLiteral("DPSQL1"), QStringLiteral("select * from D_YW where YID = ?"), {QString()}, &lines));
        QVERIFY(read(bench, Provider, QStringLiteral("select * from B_Goods where G_ID = 'XF01'"), {}, &goods));
        counter::BillHeader h;
        h.billNo = billNo;
        h.billDate = now;
        h.pickupDate = now.addDays(7);
        h.branch = QStringLiteral("总店");
        h.shift = shift;
        counter::NewLine l;
        l.goodsFields = goods.fields();
        l.goodsRow = goods.data().rows.first();
        l.kid = 1;
        l.operatorName = QStringLiteral("店员");
        // The four values agree with one another: a price of 30 times an amount of 1 at a discount
        // of 1 gives a Total of 30.
        l.entered = {{QStringLiteral("YPrice"), money(Currency::fromInt(30))},
                     {QStringLiteral("Amount"), money(Currency::fromInt(1))},
                     {QStringLiteral("DisCount"), money(Currency::fromInt(1))},
                     {QStringLiteral("Total"), money(Currency::fromInt(30))}};
        // The order matters: the line is added first, stampLines then works over the lines in the
        // set, and planBill turns the finished set into the save.
        QVERIFY2(counter::appendLine(lines, l, memberSet, h, &error), qPrintable(error));
        counter::BillTotals totals;
        QVERIFY2(counter::stampLines(lines, h, counter::PointsRule{false, 1, 0}, books::StoredValueCard, &totals, &error),
                 qPrintable(error));
        counter::BillPlan plan;
        QVERIFY2(counter::planBill(lines, memberSet, h, &plan, &error), qPrintable(error));
        QCOMPARE(send(plan.plan, bench), client::SaveStoredMessage);
    }
    {
        counter::PickUpRequest r;
        r.lines = {counter::PickUpLine{5, true, false, Currency::fromInt(10)}};
        r.when = now;
        r.operatorName = QStringLiteral("店员");
        r.shift = shift;
        const counter::PickUpPlan plan = counter::planPickUp(r);
        QCOMPARE(plan.refusal, 0);
        QCOMPARE(send(plan.plan, bench), client::SaveStoredMessage);
        client::SavePlan rewash;
        rewash.steps << counter::rewashStep(5, QStringLiteral("T5"), QStringLiteral("重洗")) << counter::rewashStep(1, QString(), QString());
        QCOMPARE(send(rewash, bench), client::SaveStoredMessage);
    }
    {
        ClientDataSet lines, memberSet;
        QVERIFY(read(bench, QStringLiteral("DPSQL"), QStringLiteral("select * from D_YW where YID = ?"), {billNo}, &lines));
        // The card is read again because the bill has since taken 30 from it: the balance is 150
        // now, and the deletion brings it back to 180.
        QVERIFY(read(bench, QStringLiteral("DPSQL5"), QStringLiteral("select * from P_VIP where Aut_ID = ?"), {1}, &memberSet));
        QCOMPARE(lines.rowCount(), 1);
        client::SavePlan plan;
        QVERIFY2(counter::planLineDelete(counter::DeletedLine::of(lines), memberSet, &plan, &error), qPrintable(error));
        QCOMPARE(send(plan, bench), client::SaveStoredMessage);
    }
    // 会员结算: the opening movement gets its card's key.
    {
        // The opening movement was saved together with its card, before the card's key was known.
        // The count afterwards proves that no movement is left with a key of 0.
        QCOMPARE(send(member::Settlement::cardSteps(QDate::currentDate(), {}), *as["37"]), client::SaveStoredMessage);
        QCOMPARE(m_server.shopScalar(QStringLiteral("select count(*) from P_VIPMoney where PAut_ID = 0")).toInt(), 0);
    }
    // 当班/交班: the shift handed over with the cash the server counts from its rows.
    {
        ServerConnection &desk = *as["33"];
        counter::ShiftFigures figures;
        const counter::ShiftSummary::ServerQuery query = [&desk](const QString &sql, const QVariantList &params, DataPacket *rows,
                                                                 QString *why) { return desk.open(Provider, sql, params, rows, why); };
        QVERIFY2(counter::ShiftSummary::readFigures(query, shift, &figures, &error), qPrintable(error));
        counter::ShiftHeading heading;
        heading.number = shift;
        heading.openingCash = Currency();
        const counter::HandoverSummary summary = counter::ShiftSummary::build(heading, now, figures);
        QCOMPARE(summary.expectedCash, Currency::fromInt(100 + 5000 + 50 + 80 + 20 + 40 + 10));
        ServerConnection::Batch handover;
        // The condition isJB = 0 matches only a shift that is still open, and the final 1 is the
        // number of rows the update is expected to change.
        handover.expect(Provider, QStringLiteral("update D_PosBC set EndDate = ?, MoneyTotal = ?, isJB = 1 where Aut_ID = ? and isJB = 0"),
                        {now, money(summary.expectedCash), shift}, 1);
        QVERIFY2(desk.batch(handover, nullptr, &error), qPrintable(error));
    }
    QCOMPARE(unbalancedCards(), QString());
    // A001: 100, a top-up of 50, 20 for points, 10 of the batch, a bill of 30 and its deletion.
    QCOMPARE(m_server.shopScalar(QStringLiteral("select cast(VIPMoney as real) from P_VIP where Aut_ID = 1")).toDouble(), 180.0);
}

// The server refuses what the counter refuses with the counter's own words (language.ini).
void TestWriteForms::counterRulesSpeakTheCounterTexts()
{
    // QM_APP_DIR must be a string literal, since it is joined with the file name when compiling.
    // The texts are searched together with their numbers, so rewording either constant in Books.h
    // means changing entry 2183 or 2185 in the language file as well.
    QFile file(QStringLiteral(QM_APP_DIR "/language.ini"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString texts = QString::fromUtf8(file.readAll());
    QVERIFY(texts.contains(QStringLiteral("2183=") + books::CreditedSignText));
    QVERIFY(texts.contains(QStringLiteral("2185=") + books::PointsBelowZeroText));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestWriteForms)
#include "tst_writeforms.moc"
