/*
 * Builds save plans for member cards, sends them to a running test server and reads the tables
 * back to see that a plan is stored whole or not at all. A top-up goes from the rows a station has
 * read, through a request and a plan, to send(), whose code tells the outcome: 1029 for stored,
 * 1030 for refused, 2060 for a shift that is closed. The tests share one database, one connection
 * and one open shift. Rows stay from test to test, so the tests keep to card numbers of their own.
 */
#include "support/TestServer.h"

#include "client/member/MemberCardRules.h"
#include "client/member/MemberSearch.h"
#include "client/member/MemberTopUp.h"
#include "client/member/MemberValues.h"

#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QTest>

using namespace member;
using client::SavePlan;
using client::SaveStep;
using client::insertStep;

// The member rules' statements and saves against a real QMServer over a temporary shop database.
class TestMemberSave : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void topUpStoresThreeRowsAndTheNewBalance();
    void failingPointsInsertStoresNothing();
    void concurrentTopUpsFailInsteadOfOverwriting();
    void cardSaveStoresCardAndFirstMovementTogether();
    void saveGuardedByTheShiftStoresNothingOnceItIsHandedOver();
    void lookupsCompareAsTheDatabaseDoes();
    void cardCodesAreUnique();
    void searchOverTheServer();

private:
    qint64 addMember(const QString &number, const QString &type, const QString &balance, const QString &points = "0");
    bool topUpRequest(ServerConnection &conn, qint64 key, const QString &amount, int chRecordType, int recordMoney,
                      TopUpRequest *request);
    qint64 count(const QString &sql, const QVariantList &params);
    Currency currencyOf(const QString &sql, const QVariantList &params);

    TestServer m_server;
    ServerConnection m_conn;
    // Raised once for each request that topUpRequest() builds, so movement numbers do not repeat
    // within a run.
    int m_movementNo = 0;
    qint64 m_shift = -1;   // the open shift the saves are booked to
};

// The order matters: prepare() provides the database file, the trigger is written straight into
// it, and only then is the server started on it. The shift goes in last, through the server,
// because the saves need its key.
void TestMemberSave::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    // A points row that the database refuses, for the member numbered REFUSED only.
    SqliteDb db;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    // RAISE(ABORT) undoes the insert and passes on its text, which
    // failingPointsInsertStoresNothing() looks for in the error. The WHEN clause leaves the points
    // rows of other members alone.
    QVERIFY2(db.execNative(QStringLiteral("CREATE TRIGGER refuse_points BEFORE INSERT ON P_VIPRecord "
                                          "WHEN NEW.P_VIP = 'REFUSED' BEGIN SELECT RAISE(ABORT, 'points refused'); END;"),
                           &error),
             qPrintable(error));
    db.close();
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_conn, true, &error), qPrintable(error));
    // isJB 0 marks the shift as open; the guard test sets it to 1 to hand a shift over.
    QVERIFY2(m_conn.exec(QStringLiteral("DPSQL"),
                         QStringLiteral("insert into D_PosBC (POSBC, NetMac, isJB) values ('S1', 'SAVE-STATION', 0)"), {},
                         nullptr, &error),
             qPrintable(error));
    DataPacket shift;
    QVERIFY(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select Aut_ID from D_PosBC where NetMac = 'SAVE-STATION'"),
                        {}, &shift, &error));
    // With value(0) instead of first(), an empty result gives 0 rather than an access out of
    // range.
    m_shift = shift.rows.value(0).value(0).toLongLong();
}

// Returns the new card's Aut_ID, or -1 when the insert fails or the number does not lead to
// exactly one row, so callers test for a key above 0. The points go into both VIPRecord and
// VIPNoRecord. Both amounts must be valid numbers, as the parsed results are dereferenced
// unchecked.
qint64 TestMemberSave::addMember(const QString &number, const QString &type, const QString &balance, const QString &points)
{
    // Written into the file as the shop holds it: a card with money and no movements is no
    // client's write (the server would refuse it).
    QString error;
    SqliteDb db;
    const bool ok = db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error)
        && db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPStatus, VIPMoney, VIPRecord, VIPNoRecord) values (?, ?, ?, ?, ?, ?)"),
                   {number, type, StatusInUse, QVariant::fromValue(*Currency::parse(balance)),
                    QVariant::fromValue(*Currency::parse(points)), QVariant::fromValue(*Currency::parse(points))},
                   nullptr, &error);
    DataPacket p;
    // The key is read back through the server, which also shows that the server sees the row
    // written beside it.
    if (!ok || !m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select Aut_ID from P_VIP where P_VIP = ?"), {number}, &p, &error)
        || p.rows.size() != 1) {
        qWarning() << error;
        return -1;
    }
    return p.rows.first().first().toLongLong();
}

// Counts the rows that come back, so the statement has to select rows and not count(*), which
// would give one row whatever the number. A failed query gives -1 and cannot pass for an empty
// table.
qint64 TestMemberSave::count(const QString &sql, const QVariantList &params)
{
    DataPacket p;
    QString error;
    if (!m_conn.open(QStringLiteral("DPSQL"), sql, params, &p, &error)) {
        qWarning() << error;
        return -1;
    }
    return p.rows.size();
}

// Reads the first column of the first row and coerces it to Currency, so that amounts compare
// exactly whatever type the packet delivered. Failure or no row gives the raw value -1, which no
// test here expects, so it shows up as a mismatch.
Currency TestMemberSave::currencyOf(const QString &sql, const QVariantList &params)
{
    DataPacket p;
    QString error;
    if (!m_conn.open(QStringLiteral("DPSQL"), sql, params, &p, &error) || p.rows.isEmpty())
        return Currency::fromRaw(-1);
    return coerceValue(p.rows.first().first(), FieldType::Currency).value<Currency>();
}

// What the top-up window holds when its save is pressed: the member row as it read it, the
// field descriptions of its movement datasets, the entries.
bool TestMemberSave::topUpRequest(ServerConnection &conn, qint64 key, const QString &amount, int chRecordType,
                                  int recordMoney, TopUpRequest *request)
{
    QString error;
    DataPacket memberRow, movement, points;
    // The member row is read in full because the plan is made from this snapshot; another station
    // may change the card before the plan is sent. The two queries with 1<>1 return no rows, only
    // the field descriptions needed to build inserts.
    if (!conn.open(QStringLiteral("DPSQL3"), QStringLiteral("Select * from P_VIP where Aut_ID=?"), {key}, &memberRow, &error)
        || !conn.open(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"), {}, &movement, &error)
        || !conn.open(QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIPRecord where 1<>1"), {}, &points, &error)
        || memberRow.rows.size() != 1) {
        qWarning() << error;
        return false;
    }
    TopUpRequest r;
    r.memberFields = memberRow.fields;
    r.memberRow = memberRow.rows.first();
    r.movementFields = movement.fields;
    r.pointsFields = points.fields;
    // Padded to four digits, so the first request gets T0001. The counter is raised here and only
    // read for pointsNo below, which gives the pair T0001 and R0001; swapping the two lines would
    // break the pairing.
    r.movementNo = QStringLiteral("T%1").arg(++m_movementNo, 4, 10, QLatin1Char('0'));
    r.date = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
    r.amount = *Currency::parse(amount);
    // Paid and credited amounts are equal in these tests, so the balance grows by exactly the
    // amount passed in.
    r.credited = r.amount;
    r.remark = QStringLiteral("现金充值");
    r.branch = QStringLiteral("总店");
    r.pointsNo = QStringLiteral("R%1").arg(m_movementNo, 4, 10, QLatin1Char('0'));
    r.operatorName = QStringLiteral("张三");
    r.shift = m_shift;
    r.chRecordType = chRecordType;
    r.recordMoney = recordMoney;
    *request = r;
    return true;
}

// The card starts with a balance of 100 and 4 points. Topping up 100 gives a balance of 200, and
// with recordMoney 8 it earns 100 / 8 = 12.5 points, so both points columns end at 4 + 12.5 =
// 16.5. The fraction shows that points are not rounded to whole numbers.
void TestMemberSave::topUpStoresThreeRowsAndTheNewBalance()
{
    const qint64 key = addMember(QStringLiteral("T001"), StoredValueCard, QStringLiteral("100"), QStringLiteral("4"));
    QVERIFY(key > 0);
    TopUpRequest request;
    QVERIFY(topUpRequest(m_conn, key, QStringLiteral("100"), 1, 8, &request));
    TopUpPlan plan;
    QString error;
    QVERIFY2(planTopUp(request, &plan, &error), qPrintable(error));
    QCOMPARE(plan.plan.send(m_conn, &error), 1029);

    QCOMPARE(count(QStringLiteral("select * from P_VIPMoney where PAut_ID = ?"), {key}), 1);
    QCOMPARE(count(QStringLiteral("select * from P_VIPRecord where PAut_ID = ?"), {key}), 1);
    QCOMPARE(currencyOf(QStringLiteral("select TotalMoney from P_VIPMoney where PAut_ID = ?"), {key}), Currency::fromInt(200));
    QCOMPARE(currencyOf(QStringLiteral("select P_Record from P_VIPRecord where PAut_ID = ?"), {key}), *Currency::parse("12.5"));
    QCOMPARE(currencyOf(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {key}), Currency::fromInt(200));
    QCOMPARE(currencyOf(QStringLiteral("select VIPRecord from P_VIP where Aut_ID = ?"), {key}), *Currency::parse("16.5"));
    QCOMPARE(currencyOf(QStringLiteral("select VIPNoRecord from P_VIP where Aut_ID = ?"), {key}), *Currency::parse("16.5"));
}

// The member number REFUSED sets off the trigger from initTestCase(), so one statement of the plan
// fails while the others are valid. A balance still at 50 and no movement row prove that the whole
// plan was undone.
void TestMemberSave::failingPointsInsertStoresNothing()
{
    const qint64 key = addMember(QStringLiteral("REFUSED"), StoredValueCard, QStringLiteral("50"));
    QVERIFY(key > 0);
    TopUpRequest request;
    // Even with recordMoney 0 the plan holds a points row; without one the trigger would not fire
    // and the save would succeed.
    QVERIFY(topUpRequest(m_conn, key, QStringLiteral("30"), 1, 0, &request));
    TopUpPlan plan;
    QVERIFY(planTopUp(request, &plan, nullptr));
    QString error;
    // Nothing is stored, the movement and the balance neither: 1030, never 1039.
    QCOMPARE(plan.plan.send(m_conn, &error), 1030);
    // The database's own text has to reach the client, which also proves that the save failed for
    // the intended reason.
    QVERIFY2(error.contains(QLatin1String("points refused")), qPrintable(error));

    QCOMPARE(count(QStringLiteral("select * from P_VIPMoney where PAut_ID = ?"), {key}), 0);
    QCOMPARE(count(QStringLiteral("select * from P_VIPRecord where PAut_ID = ?"), {key}), 0);
    QCOMPARE(currencyOf(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {key}), Currency::fromInt(50));
}

void TestMemberSave::concurrentTopUpsFailInsteadOfOverwriting()
{
    const qint64 key = addMember(QStringLiteral("T002"), StoredValueCard, QStringLiteral("100"));
    QVERIFY(key > 0);
    // A second connection plays the other station.
    ServerConnection other;
    QString error;
    QVERIFY2(m_server.connect(other, true, &error), qPrintable(error));

    // Both stations read the card before either saves.
    TopUpRequest first, second;
    QVERIFY(topUpRequest(m_conn, key, QStringLiteral("30"), 1, 10, &first));
    QVERIFY(topUpRequest(other, key, QStringLiteral("45"), 1, 10, &second));
    TopUpPlan firstPlan, secondPlan;
    QVERIFY(planTopUp(first, &firstPlan, nullptr));
    // Both plans are made before either is sent, so the second one still rests on the balance of
    // 100.
    QVERIFY(planTopUp(second, &secondPlan, nullptr));

    QCOMPARE(firstPlan.plan.send(m_conn, &error), 1029);
    QCOMPARE(secondPlan.plan.send(other, &error), 1030);
    // Pressing save again after the failure credits nothing either.
    QCOMPARE(secondPlan.plan.send(other, &error), 1030);
    // 100 + 30 = 130: only the first top-up counts. A blind overwrite by the second plan would
    // have left 145.
    QCOMPARE(currencyOf(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {key}), Currency::fromInt(130));
    QCOMPARE(count(QStringLiteral("select * from P_VIPMoney where PAut_ID = ?"), {key}), 1);

    // Reopened, the second station reads the new balance and its top-up goes through.
    QVERIFY(topUpRequest(other, key, QStringLiteral("45"), 1, 10, &second));
    QVERIFY(planTopUp(second, &secondPlan, nullptr));
    QCOMPARE(secondPlan.plan.send(other, &error), 1029);
    // 130 + 45 = 175. The points follow the two stored top-ups with recordMoney 10: 30 / 10 + 45 /
    // 10 = 3 + 4.5 = 7.5.
    QCOMPARE(currencyOf(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {key}), Currency::fromInt(175));
    QCOMPARE(currencyOf(QStringLiteral("select VIPRecord from P_VIP where Aut_ID = ?"), {key}), *Currency::parse("7.5"));
    QCOMPARE(count(QStringLiteral("select * from P_VIPMoney where PAut_ID = ?"), {key}), 2);
}

// A new card and the movement for its opening balance travel in one plan. The first save must
// store both, the second neither.
void TestMemberSave::cardSaveStoresCardAndFirstMovementTogether()
{
    QString error;
    DataPacket card, movement;
    // The key -1 matches no card; the query is run for its field descriptions, which insertStep()
    // takes together with the same statement text.
    QVERIFY(m_conn.open(QStringLiteral("DPSQL1"), QStringLiteral("Select * from P_VIP where Aut_ID=?"), {-1}, &card, &error));
    QVERIFY(m_conn.open(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"), {}, &movement, &error));

    // Builds the insert for a card with the given number and a balance of 80. If insertStep()
    // fails, the error is only logged and the step comes back as it is, so the failure shows in
    // the checks that follow.
    auto cardStep = [&](const QString &number) {
        SaveStep step;
        const bool made = insertStep(QStringLiteral("DPSQL1"), QStringLiteral("Select * from P_VIP where Aut_ID=?"), card.fields,
                           {{QStringLiteral("P_VIP"), number}, {QStringLiteral("VIPType"), StoredValueCard},
                            {QStringLiteral("VIPMoney"), 80}},
                           &step, &error);
        if (!made)
            qWarning() << error;
        return step;
    };
    InitialBalance initial;
    initial.movementFields = movement.fields;
    initial.movementNo = QStringLiteral("N0001");
    initial.date = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
    initial.number = QStringLiteral("T003");
    // The same 80 as VIPMoney in the card step, so that the movement accounts for the whole
    // opening balance.
    initial.balance = Currency::fromInt(80);
    initial.operatorName = QStringLiteral("张三");
    initial.shift = m_shift;

    SavePlan plan;
    QVERIFY(planCardSave(cardStep(QStringLiteral("T003")), initial, &plan, &error));
    QCOMPARE(plan.send(m_conn, &error), 1029);
    QCOMPARE(count(QStringLiteral("select * from P_VIP where P_VIP = ?"), {QStringLiteral("T003")}), 1);
    // The card has no key yet when its plan is built, so the first movement carries PAut_ID 0 and
    // is found by the member number.
    QCOMPARE(currencyOf(QStringLiteral("select SJMoney from P_VIPMoney where P_VIP = ? and PAut_ID = 0"),
                        {QStringLiteral("T003")}),
             Currency::fromInt(80));

    // A card the database refuses (its number is taken) leaves no movement behind either.
    initial.movementNo = QStringLiteral("N0002");
    // t003 differs from the stored T003 only in letter case and still counts as taken. The
    // movement gets a fresh number, so looking for N0002 cannot hit the row of the first save.
    QVERIFY(planCardSave(cardStep(QStringLiteral("t003")), initial, &plan, &error));
    QCOMPARE(plan.send(m_conn, &error), 1030);
    QCOMPARE(count(QStringLiteral("select * from P_VIPMoney where PYID = ?"), {QStringLiteral("N0002")}), 0);
}

// Uses a shift of its own because it closes it; closing m_shift would spoil the saves of the tests
// that book to it.
void TestMemberSave::saveGuardedByTheShiftStoresNothingOnceItIsHandedOver()
{
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"),
                        QStringLiteral("insert into D_PosBC (POSBC, NetMac, isJB) values ('G1', 'GUARD-STATION', 0)"), {},
                        nullptr, &error));
    DataPacket open;
    QVERIFY(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select Aut_ID from D_PosBC where NetMac = 'GUARD-STATION'"),
                        {}, &open, &error));
    const qint64 shift = open.rows.value(0).value(0).toLongLong();
    const qint64 key = addMember(QStringLiteral("G001"), StoredValueCard, QStringLiteral("0"));
    QVERIFY(key > 0);
    // Each plan checks the shift first, then books a movement of 5 and raises the balance by 5.
    // The check is a step of the plan itself, so a shift closed after the plan was built is still
    // noticed when it is sent.
    auto plan = [&](const QString &no) {
        SavePlan p;
        p.steps << client::shiftStillOpen(shift)
                << SaveStep::exec(QStringLiteral("DPSQL"),
                                  QStringLiteral("insert into P_VIPMoney (PYID, PAut_ID, BCAut_ID, P_Money, SJMoney) values (?, ?, ?, 5, 5)"),
                                  {no, key, shift})
                << SaveStep::exec(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 5 where Aut_ID = ?"), {key});
        return p;
    };
    QCOMPARE(plan(QStringLiteral("G-OPEN")).send(m_conn, &error), 1029);
    // Hands the shift over; MoneyTotal 5 matches the one movement booked to it so far.
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("update D_PosBC set isJB = 1, MoneyTotal = 5 where Aut_ID = ?"), {shift},
                        nullptr, &error));
    // The guard answers with a code of its own, 2060, which sets a closed shift apart from the
    // general refusal 1030.
    QCOMPARE(plan(QStringLiteral("G-CLOSED")).send(m_conn, &error), 2060);
    // The pattern matches G-OPEN and G-CLOSED alike, so one row means that the second plan left
    // nothing.
    QCOMPARE(count(QStringLiteral("select * from P_VIPMoney where PYID like 'G-%'"), {}), 1);
}

void TestMemberSave::lookupsCompareAsTheDatabaseDoes()
{
    QVERIFY(addMember(QStringLiteral("L001"), StoredValueCard, QStringLiteral("0")) > 0);
    QString error;
    // One card now occupies two values: L001 as its member number and L009 as its VIPCardNo.
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPCardNo = ? where P_VIP = ?"),
                        {QStringLiteral("L009"), QStringLiteral("L001")}, nullptr, &error));
    const CardHolders holders = cardHoldersOver(queryOver(m_conn));
    // l001 meets the member number L001 despite the letter case and gives 2031. L009 is taken as a
    // card number, 2032, and the unused L002 gives 0.
    QCOMPARE(MemberCardRules::checkNumber(QStringLiteral("l001"), std::nullopt, holders, &error), 2031);
    QCOMPARE(MemberCardRules::checkNumber(QStringLiteral("L009"), std::nullopt, holders, &error), 2032);
    QCOMPARE(MemberCardRules::checkNumber(QStringLiteral("L002"), std::nullopt, holders, &error), 0);
    QString next;
    // Counting on from L000 reaches L001 first, which is taken, so the next free number is L002.
    QVERIFY2(MemberCardRules::nextMemberNumber(QStringLiteral("L000"), holders, &next, &error), qPrintable(error));
    QCOMPARE(next, QStringLiteral("L002"));
}

// A swipe must find one card: the database holds each code once, whatever its letter case, while
// any number of cards have none.
void TestMemberSave::cardCodesAreUnique()
{
    const qint64 a = addMember(QStringLiteral("U001"), StoredValueCard, QStringLiteral("0"));
    const qint64 b = addMember(QStringLiteral("U002"), StoredValueCard, QStringLiteral("0"));
    const qint64 c = addMember(QStringLiteral("U003"), StoredValueCard, QStringLiteral("0"));
    QVERIFY(a > 0 && b > 0 && c > 0);
    QString error;
    // Takes a QVariant so that a null can be written as well as a string. The result is false when
    // the database refuses the update.
    auto setCode = [&](qint64 key, const QVariant &code) {
        return m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set P_Code = ? where Aut_ID = ?"), {code, key},
                           nullptr, &error);
    };
    QVERIFY2(setCode(a, QStringLiteral("SWIPE-9")), qPrintable(error));
    // Card b is refused the code of card a, first exactly as written and then in lower case.
    QVERIFY(!setCode(b, QStringLiteral("SWIPE-9")));
    QVERIFY(!setCode(b, QStringLiteral("swipe-9")));
    // Cards b and c are both without a code from here on, which the uniqueness rule must allow.
    QVERIFY2(setCode(b, QString()), qPrintable(error));
    QVERIFY2(setCode(c, QString()), qPrintable(error));
    QVERIFY2(setCode(c, QVariant()), qPrintable(error));
    QCOMPARE(count(QStringLiteral("select * from P_VIP where P_Code = ?"), {QStringLiteral("SWIPE-9")}), 1);
}

// Runs the search decision without its window. The two cards share a mobile number; S001 is in use
// and has a card code, S002 is stopped.
void TestMemberSave::searchOverTheServer()
{
    QString error;
    const qint64 a = addMember(QStringLiteral("S001"), StoredValueCard, QStringLiteral("0"));
    const qint64 b = addMember(QStringLiteral("S002"), StoredValueCard, QStringLiteral("0"));
    QVERIFY(a > 0 && b > 0);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPMobile = ?, P_Code = ? where Aut_ID = ?"),
                        {QStringLiteral("13900000000"), QStringLiteral("CARD-A"), a}, nullptr, &error));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPMobile = ?, VIPStatus = ? where Aut_ID = ?"),
                        {QStringLiteral("13900000000"), StatusStopped, b}, nullptr, &error));
    const QueryFn query = queryOver(m_conn);
    // Reused for all three searches, so each find() has to overwrite the decision before it. The
    // return value only says that the search could be carried out; whether a member was accepted
    // is in d.
    MemberSearch::Decision d;

    QVERIFY2(MemberSearch::find(query, MemberSearch::Source::Swiped, QStringLiteral("CARD-A"), &d, &error), qPrintable(error));
    QVERIFY(d.accepted);
    QCOMPARE(d.memberKey, a);

    QVERIFY(MemberSearch::find(query, MemberSearch::Source::Typed, QStringLiteral("13900000000"), &d, &error));
    QVERIFY(!d.accepted);
    // The stopped card counts as a match too: the shared number is reported as ambiguous, 2128,
    // instead of settling on the one card in use.
    QCOMPARE(d.message, 2128);

    QVERIFY(MemberSearch::find(query, MemberSearch::Source::Typed, QStringLiteral("s002"), &d, &error));
    QVERIFY(!d.accepted);
    // The lower-case number finds S002, and a single match that is stopped is reported as 2051.
    QCOMPARE(d.message, 2051);
}

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestMemberSave)
#include "tst_membersave.moc"
