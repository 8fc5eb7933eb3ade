#include "member/CounterFixture.h"

#include "client/counter/BillLine.h"
#include "client/counter/BillSave.h"
#include "client/counter/CashHeld.h"
#include "client/member/MemberValues.h"
#include "common/ClientDataSet.h"
#include "common/ServerConnection.h"

#include <QtTest>

using namespace counter;

namespace {

Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

QVariant money(const char *text)
{
    return QVariant::fromValue(cur(text));
}

// One counter station: its own connection and its own copies of the card and the bill's lines.
struct Station
{
    ServerConnection *connection = nullptr;
    ClientDataSet member;
    ClientDataSet lines;
    QStringList said;
    QString newNumber;
    // The tender pad: asked for bills paid in cash when set; `paying` runs while it is open.
    bool tenderPad = false;
    std::function<void()> paying;
    bool keepCash = true;
    bool padPays = true;
    CashHeld held;

    bool open(ClientDataSet &set, const QString &provider, const QString &sql, const QVariantList &params)
    {
        DataPacket p;
        QString error;
        if (!connection->open(provider, sql, params, &p, &error)) {
            qWarning().noquote() << sql << error;
            return false;
        }
        set.setData(p);
        return true;
    }

    bool readMember(qint64 key)
    {
        return open(member, QStringLiteral("DPSQL5"), QStringLiteral("select * from P_VIP where Aut_ID = ?"), {key});
    }

    bool start(qint64 key)
    {
        return readMember(key)
            && open(lines, QStringLiteral("DPSQL1"), QStringLiteral("select * from D_YW where YID = ?"), {QString()});
    }

    // A line of the item, price × amount at the discount, as the line editor gives it.
    bool add(const char *goodsId, const char *price, const char *amount, const char *discount, const BillHeader &h)
    {
        ClientDataSet goods;
        if (!open(goods, QStringLiteral("DPSQL"), QStringLiteral("select * from B_Goods where G_ID = ?"),
                  {QString::fromLatin1(goodsId)}) || goods.isEmpty())
            return false;
        NewLine l;
        l.goodsFields = goods.fields();
        l.goodsRow = goods.data().rows.first();
        l.kid = lines.rowCount() + 1;
        l.operatorName = QStringLiteral("系统管理员");
        l.entered = {{QStringLiteral("YPrice"), money(price)},
                     {QStringLiteral("Amount"), money(amount)},
                     {QStringLiteral("DisCount"), money(discount)},
                     {QStringLiteral("Total"), QVariant::fromValue(lineTotal(cur(price), cur(amount), cur(discount)))},
                     {QStringLiteral("CColor"), QStringLiteral("藏青")}};
        QString error;
        if (!appendLine(lines, l, member, h, &error)) {
            qWarning().noquote() << error;
            return false;
        }
        return true;
    }

    int save(const BillHeader &h, qint64 key)
    {
        BillSaveHooks hooks;
        hooks.message = [this](int code) { said << QString::number(code); };
        hooks.hasPassword = [](const MemberAccount &, bool *set, QString *) {
            *set = false;
            return true;
        };
        hooks.newBillNo = [this](QString *number, QString *) {
            *number = newNumber;
            said << QStringLiteral("new number");
            return !newNumber.isEmpty();
        };
        hooks.reloadMember = [this, key] {
            QString error;
            if (readMember(key) && !refreshLineMember(lines, member, &error))
                qWarning().noquote() << error;
        };
        hooks.unexpected = [this](const QString &e) { said << QStringLiteral("unexpected ") + e; };
        hooks.askPayment = [this](Currency due) {
            said << QStringLiteral("pad ") + due.toString(2);
            if (paying)
                paying();
            return padPays;
        };
        hooks.keepCash = [this](Currency cash) {
            said << QStringLiteral("keep %1?").arg(cash.toString(2));
            return keepCash;
        };
        hooks.giveChange = [this](Currency cash, Currency due, Currency change) {
            said << QStringLiteral("change %1 %2 %3").arg(cash.toString(2), due.toString(2), change.toString(2));
        };
        BillSaveInput input;
        input.lines = &lines;
        input.member = &member;
        input.header = h;
        input.rule = PointsRule{false, 1, 0};
        input.tenderPad = tenderPad;
        input.cashHeld = &held;
        return saveBill(input, hooks, *connection);
    }
};

} // namespace

// Bills stored through a real server: what one save stores, that it stores all of it or nothing,
// and what happens when other stations change the card or close the shift meanwhile.
class TestBillSave : public QObject
{
    Q_OBJECT

    CounterFixture counter;
    qint64 shift = -1;
    int bills = 0;

    BillHeader header()
    {
        BillHeader h;
        h.billNo = QStringLiteral("T%1").arg(++bills, 4, 10, QLatin1Char('0'));
        h.billDate = QDateTime(QDate::currentDate(), QTime(10, 15));
        h.pickupDate = QDateTime(QDate::currentDate().addDays(7), QTime(0, 0));
        h.branch = QStringLiteral("总店");
        h.remark = QStringLiteral("加急");
        h.phone = QStringLiteral("13900000000");
        h.shift = shift;
        return h;
    }

    qint64 linesOf(const QString &billNo)
    {
        return counter.count(QStringLiteral("select * from D_YW where YID = ?"), {billNo});
    }

    Currency balance(qint64 key)
    {
        return counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {key});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        QVERIFY(counter.run(QStringLiteral("insert into B_Goods (G_ID, G_Name, GType, S_Price, FLMoney, isCH) values "
                                           "('XF01', '西装上衣', '干洗', 33.3333, 1, 0), "
                                           "('XF02', '真丝衬衫', '水洗', 18, 0.5, 1)")));
        // One shift open on this station at a time: the fixture's.
        shift = counter.openShift();
    }
    void cleanupTestCase() { counter.stop(); }
    void init()
    {
        // The test's shift open again before the session looks for one.
        counter.run(QStringLiteral("update D_PosBC set isJB = 0 where Aut_ID = ?"), {shift});
        counter.resetSession();
    }

    void storedValueBillDebitsExactlyItsTotalAndStoresItsLines()
    {
        const qint64 key = counter.addMember(QStringLiteral("B100"), member::StoredValueCard, QStringLiteral("100"));
        Station s;
        s.connection = counter.dm->SocketCon;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        for (int i = 0; i < 3; ++i)
            QVERIFY(s.add("XF01", "33.3333", "1", "0.8", h));
        QCOMPARE(s.save(h, key), int(BillSaved));
        QCOMPARE(s.said, QStringList{"1029"});

        QCOMPARE(linesOf(h.billNo), 3);
        // Three lines of 26.6666: the card falls by their sum to the last digit.
        QCOMPARE(counter.money(QStringLiteral("select sum(Total) from D_YW where YID = ?"), {h.billNo}), cur("79.9998"));
        QCOMPARE(balance(key), cur("20.0002"));
        QCOMPARE(counter.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {key}), cur("79.9998"));
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIP where Aut_ID = ?"), {key}), cur("3"));
        QCOMPARE(counter.money(QStringLiteral("select VIPNoRecord from P_VIP where Aut_ID = ?"), {key}), cur("3"));
        // Every line carries the bill, the member and the shift; the state is the column's default.
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ? and VIPAut_ID = ? and BCAut_ID = ? "
                                              "and IOType = 0 and MRemark = '加急' and DEFD = '13900000000' and BID = 1"),
                               {h.billNo, key, shift}),
                 3);
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ? and VIPPWD is not null"), {h.billNo}), 0);
        // The station's copy of the card holds what was stored; the lines are no longer pending.
        QVERIFY(!s.lines.hasChanges());
        QCOMPARE(s.member.value(QStringLiteral("VIPMoney")).value<Currency>(), cur("20.0002"));
        // Saving again stores nothing more.
        QCOMPARE(s.save(h, key), int(BillNothing));
        QCOMPARE(linesOf(h.billNo), 3);
    }

    void exactBalanceEndsAtZeroPaidAtPickupKeepsIt_data()
    {
        QTest::addColumn<bool>("payAtPickup");
        QTest::addColumn<QString>("balance");
        QTest::newRow("exactly the total on the card") << false << "0";
        QTest::newRow("paid at pick-up: not debited") << true << "50";
    }
    void exactBalanceEndsAtZeroPaidAtPickupKeepsIt()
    {
        QFETCH(bool, payAtPickup);
        QFETCH(QString, balance);
        const qint64 key = counter.addMember(QStringLiteral("B2%1").arg(payAtPickup), member::StoredValueCard,
                                             QStringLiteral("50"));
        Station s;
        s.connection = counter.dm->SocketCon;
        QVERIFY(s.start(key));
        BillHeader h = header();
        h.payAtPickup = payAtPickup;
        QVERIFY(s.add("XF02", "18", "2", "1", h));
        QVERIFY(s.add("XF01", "14", "1", "1", h));
        QCOMPARE(s.save(h, key), int(BillSaved));
        QCOMPARE(this->balance(key), *Currency::parse(balance));
        QCOMPARE(counter.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {key}), cur("50"));
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIP where Aut_ID = ?"), {key}), cur("2"));
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ? and isPay = ?"), {h.billNo, payAtPickup}), 2);
    }

    // Whatever refuses part of the save, nothing of it is stored and the card is not debited.
    void oneRefusedPartStoresNothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<int>("message");
        QTest::newRow("a line refused by the database")
            << "create trigger refuse_line before insert on D_YW when new.G_ID = 'XF02' "
               "begin select raise(abort, 'line refused'); end"
            << "drop trigger refuse_line" << int(BillSaveFailed);
        QTest::newRow("the card refused by the database")
            << "create trigger refuse_card before update on P_VIP begin select raise(abort, 'card refused'); end"
            << "drop trigger refuse_card" << int(BillMemberChanged);
        QTest::newRow("the shift handed over at another station")
            << "update D_PosBC set isJB = 1" << "update D_PosBC set isJB = 0" << int(BillNoShift);
    }
    void oneRefusedPartStoresNothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, undo);
        QFETCH(int, message);
        const qint64 key = counter.addMember(QStringLiteral("B3%1").arg(message), member::StoredValueCard,
                                             QStringLiteral("100"));
        Station s;
        s.connection = counter.dm->SocketCon;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF01", "20", "1", "1", h));
        QVERIFY(s.add("XF02", "18", "1", "1", h));
        QVERIFY(counter.run(setup));
        const int result = s.save(h, key);
        QVERIFY(counter.run(undo));
        QCOMPARE(result, message);
        QCOMPARE(s.said, QStringList{QString::number(message)});
        QCOMPARE(linesOf(h.billNo), 0);
        QCOMPARE(balance(key), cur("100"));
        QCOMPARE(counter.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {key}), cur("0"));
        // The lines are still the window's, to be saved again once the cause is gone.
        QVERIFY(s.lines.hasChanges());
        if (message != BillMemberChanged) {
            s.said.clear();
            QCOMPARE(s.save(h, key), int(BillSaved));
            QCOMPARE(linesOf(h.billNo), 2);
            QCOMPARE(balance(key), cur("62"));
        }
    }

    // Two stations read the card at once; each debit is found by the balance it was read with.
    void twoStationsDebitingOneCardNeitherOverdrawNorLoseADebit()
    {
        const qint64 key = counter.addMember(QStringLiteral("B400"), member::StoredValueCard, QStringLiteral("100"));
        ServerConnection other;
        QString error;
        QVERIFY2(counter.server.connect(other, true, &error), qPrintable(error));
        Station a, b;
        a.connection = counter.dm->SocketCon;
        b.connection = &other;
        QVERIFY(a.start(key));
        QVERIFY(b.start(key));
        const BillHeader ha = header();
        const BillHeader hb = header();
        QVERIFY(a.add("XF01", "60", "1", "1", ha));
        QVERIFY(b.add("XF01", "60", "1", "1", hb));

        QCOMPARE(a.save(ha, key), int(BillSaved));
        // The second station's card is stale: its save fails whole and it reads the card again...
        QCOMPARE(b.save(hb, key), int(BillMemberChanged));
        QCOMPARE(linesOf(hb.billNo), 0);
        QCOMPARE(balance(key), cur("40"));
        QCOMPARE(b.member.value(QStringLiteral("VIPMoney")).value<Currency>(), cur("40"));
        b.lines.setCurrentRow(0);
        QCOMPARE(b.lines.value(QStringLiteral("VIPMoney")).value<Currency>(), cur("40"));
        // ...where 40 no longer covers 60.
        b.said.clear();
        QCOMPARE(b.save(hb, key), int(BillBalanceShort));
        QCOMPARE(balance(key), cur("40"));

        // Two debits that both fit: the second goes through once re-read, and both are on the card.
        Station c, d;
        c.connection = counter.dm->SocketCon;
        d.connection = &other;
        QVERIFY(c.start(key));
        QVERIFY(d.start(key));
        const BillHeader hc = header();
        const BillHeader hd = header();
        QVERIFY(c.add("XF01", "15", "1", "1", hc));
        QVERIFY(d.add("XF01", "25", "1", "1", hd));
        QCOMPARE(c.save(hc, key), int(BillSaved));
        QCOMPARE(d.save(hd, key), int(BillMemberChanged));
        QCOMPARE(d.save(hd, key), int(BillSaved));
        QCOMPARE(balance(key), cur("0"));
        QCOMPARE(counter.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {key}), cur("100"));
        QCOMPARE(counter.money(QStringLiteral("select sum(Total) from D_YW where VIPAut_ID = ?"), {key}), cur("100"));
    }

    void aBillNumberTakenMeanwhileIsReplaced()
    {
        const qint64 key = counter.addMember(QStringLiteral("B500"), member::StoredValueCard, QStringLiteral("100"));
        Station s;
        s.connection = counter.dm->SocketCon;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF01", "10", "1", "1", h));
        QVERIFY(s.add("XF01", "10", "2", "1", h));
        // Another station stored a bill under the same number after this one drew it.
        QVERIFY(counter.run(QStringLiteral("insert into D_YW (YID, G_ID, Total) values (?, 'XF09', 5)"), {h.billNo}));
        s.newNumber = h.billNo + QStringLiteral("B");
        QCOMPARE(s.save(h, key), int(BillSaved));
        QCOMPARE(s.said, (QStringList{"new number", "1029"}));
        QCOMPARE(linesOf(h.billNo), 1);
        QCOMPARE(linesOf(s.newNumber), 2);
        QCOMPARE(balance(key), cur("70"));
    }

    // A number stays used once every line of its bill is deleted: the station's series set back
    // (a station reinstalled, or another with the same operator and day) draws past it.
    void aBillNumberDoesNotComeBackOnceItsLinesAreDeleted()
    {
        const qint64 key = counter.addMember(QStringLiteral("B510"), member::StoredValueCard, QStringLiteral("100"));
        ScriptedPrompts prompts;
        QString number;
        QVERIFY(counter.pub->NewBillNo(QStringLiteral("Stock"), QStringLiteral("D_YW"), QStringLiteral("YID"), &number));
        Station s;
        s.connection = counter.dm->SocketCon;
        QVERIFY(s.start(key));
        BillHeader h = header();
        h.billNo = number;
        QVERIFY(s.add("XF01", "10", "1", "1", h));
        QCOMPARE(s.save(h, key), int(BillSaved));
        QVERIFY(counter.run(QStringLiteral("delete from D_YW where YID = ?"), {number}));
        QVERIFY(counter.dm->DBDitCon.exec(QStringLiteral("update Dit_BillID set LastID = LastID - 1 where TableName = 'Stock'")));

        QString again;
        QVERIFY(counter.pub->NewBillNo(QStringLiteral("Stock"), QStringLiteral("D_YW"), QStringLiteral("YID"), &again));
        QVERIFY2(again != number, qPrintable(again));
        QVERIFY(prompts.messages.isEmpty());
    }

    // A station that drew a number before another stored a bill under it, whose lines were then
    // deleted: its save is refused, takes a new number when it can get one, and never stores the
    // number a second time.
    void aSecondStationNeverStoresANumberUsedBefore()
    {
        const qint64 key = counter.addMember(QStringLiteral("B520"), member::StoredValueCard, QStringLiteral("100"));
        ServerConnection other;
        QString error;
        QVERIFY2(counter.server.connect(other, true, &error), qPrintable(error));
        Station first, second;
        first.connection = counter.dm->SocketCon;
        second.connection = &other;
        QVERIFY(first.start(key));
        const BillHeader h = header();
        QVERIFY(first.add("XF01", "10", "1", "1", h));
        QCOMPARE(first.save(h, key), int(BillSaved));
        QVERIFY(counter.run(QStringLiteral("delete from D_YW where YID = ?"), {h.billNo}));

        QVERIFY(second.start(key));
        QVERIFY(second.add("XF01", "20", "1", "1", h));
        // No new number to be had: nothing is stored.
        QCOMPARE(second.save(h, key), int(BillSaveFailed));
        QCOMPARE(linesOf(h.billNo), 0);
        QCOMPARE(balance(key), cur("90"));
        second.said.clear();
        second.newNumber = h.billNo + QStringLiteral("B");
        QCOMPARE(second.save(h, key), int(BillSaved));
        QCOMPARE(second.said, (QStringList{"new number", "1029"}));
        QCOMPARE(linesOf(h.billNo), 0);
        QCOMPARE(linesOf(second.newNumber), 1);
        QCOMPARE(balance(key), cur("70"));
    }

    // A card of a type the system does not know (stored before types were checked): its bill would
    // be counted in no figure of the handover, so it is not saved.
    void aCardOfAnUnknownTypeTakesNoBill()
    {
        const qint64 key = counter.addMember(QStringLiteral("B700"), QStringLiteral("白金卡"));
        Station s;
        s.connection = counter.dm->SocketCon;
        s.tenderPad = true;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF01", "8", "1", "1", h));
        QCOMPARE(s.save(h, key), int(BillUnknownCardType));
        QCOMPARE(s.said, QStringList{"2190"});
        QCOMPARE(linesOf(h.billNo), 0);
    }

    // A bill paid in cash through the tender pad. What another station changed since the card was
    // read is found before the pad takes the customer's money; what changes while the pad is open
    // refuses the save after the cash was taken: the operator hears that it is recorded nowhere and
    // keeps it for the retry, which does not ask for it again, or gives it back, and the retry
    // asks again.
    void cashOfARefusedBillIsNeverTakenTwice_data()
    {
        QTest::addColumn<QString>("before");    // another station's change before the save
        QTest::addColumn<QString>("during");    // ... while the pad is open
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("retry");
        const QString debit = QStringLiteral("update P_VIP set VIPTotal = VIPTotal + 5 where P_VIP = 'B8'");
        const QString handOver = QStringLiteral("update D_PosBC set isJB = 1");
        QTest::newRow("card changed before the pad") << debit << "" << true << QStringList{"2084"}
                                                     << QStringList{"pad 30.00", "1029"};
        QTest::newRow("shift handed over before the pad") << handOver << "" << true << QStringList{"2060"}
                                                          << QStringList{"pad 30.00", "1029"};
        QTest::newRow("card changed during the pad, cash kept")
            << "" << debit << true << QStringList{"pad 30.00", "2084", "keep 30.00?"} << QStringList{"1029"};
        QTest::newRow("card changed during the pad, cash given back")
            << "" << debit << false << QStringList{"pad 30.00", "2084", "keep 30.00?"} << QStringList{"pad 30.00", "1029"};
        QTest::newRow("shift handed over during the pad, cash kept")
            << "" << handOver << true << QStringList{"pad 30.00", "2060", "keep 30.00?"} << QStringList{"1029"};
    }
    void cashOfARefusedBillIsNeverTakenTwice()
    {
        QFETCH(QString, before);
        QFETCH(QString, during);
        QFETCH(bool, keep);
        QFETCH(QStringList, first);
        QFETCH(QStringList, retry);
        counter.run(QStringLiteral("delete from D_YW where P_VIP = 'B8'"));
        counter.run(QStringLiteral("delete from P_VIP where P_VIP = 'B8'"));
        const qint64 key = counter.addMember(QStringLiteral("B8"), QStringLiteral("积分卡"));
        Station s;
        s.connection = counter.dm->SocketCon;
        s.tenderPad = true;
        s.keepCash = keep;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF01", "20", "1", "1", h));
        QVERIFY(s.add("XF02", "10", "1", "1", h));
        if (!before.isEmpty())
            QVERIFY(counter.run(before));
        if (!during.isEmpty())
            s.paying = [&] { counter.run(during); };
        QVERIFY(s.save(h, key) != int(BillSaved));
        QCOMPARE(s.said, first);
        QCOMPARE(linesOf(h.billNo), 0);
        QCOMPARE(s.held.amount(), keep && first.contains(QStringLiteral("pad 30.00")) ? cur("30") : Currency());

        // The cause mended (the shift open again, the card read again), the same bill once more.
        QVERIFY(counter.run(QStringLiteral("update D_PosBC set isJB = 0 where Aut_ID = ?"), {shift}));
        QVERIFY(s.readMember(key));
        QString error;
        QVERIFY2(refreshLineMember(s.lines, s.member, &error), qPrintable(error));
        s.paying = {};
        s.said.clear();
        QCOMPARE(s.save(h, key), int(BillSaved));
        QCOMPARE(s.said, retry);
        QVERIFY(s.held.isEmpty());
        QCOMPARE(linesOf(h.billNo), 2);
    }

    // The pad closed unpaid: nothing is stored or held, and the bill waits in the window.
    void aPadClosedUnpaidStoresNothing()
    {
        const qint64 key = counter.addMember(QStringLiteral("B10"), QStringLiteral("折扣卡"));
        Station s;
        s.connection = counter.dm->SocketCon;
        s.tenderPad = true;
        s.padPays = false;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF01", "5", "1", "1", h));
        QCOMPARE(s.save(h, key), int(BillNothing));
        QCOMPARE(s.said, QStringList{"pad 5.00"});
        QVERIFY(s.held.isEmpty());
        QCOMPARE(linesOf(h.billNo), 0);
        QVERIFY(s.lines.hasChanges());
    }

    // Cash kept from a refused try that is more than the bill as saved at last: the change is given
    // back and nothing stays held.
    void cashKeptBeyondTheRetryIsGivenBack()
    {
        const qint64 key = counter.addMember(QStringLiteral("B9"), QStringLiteral("折扣卡"));
        Station s;
        s.connection = counter.dm->SocketCon;
        s.tenderPad = true;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF01", "20", "1", "1", h));
        QVERIFY(s.add("XF02", "10", "1", "1", h));
        s.paying = [&] { counter.run(QStringLiteral("update P_VIP set VIPTotal = 1 where P_VIP = 'B9'")); };
        QCOMPARE(s.save(h, key), int(BillMemberChanged));
        QCOMPARE(s.held.amount(), cur("30"));
        // The customer takes one garment back out of the bill.
        s.lines.setCurrentRow(1);
        QVERIFY(s.lines.deleteRow());
        s.paying = {};
        s.said.clear();
        QCOMPARE(s.save(h, key), int(BillSaved));
        QCOMPARE(s.said, (QStringList{"1029", "change 30.00 20.00 10.00"}));
        QVERIFY(s.held.isEmpty());
        QCOMPARE(counter.money(QStringLiteral("select sum(Total) from D_YW where YID = ?"), {h.billNo}), cur("20"));

        // Saved at last to be paid at pick-up: none of the cash kept is owed now.
        Station t;
        t.connection = counter.dm->SocketCon;
        t.tenderPad = true;
        QVERIFY(t.start(key));
        BillHeader later = header();
        QVERIFY(t.add("XF02", "12", "1", "1", later));
        t.paying = [&] { counter.run(QStringLiteral("update P_VIP set VIPTotal = 2 where P_VIP = 'B9'")); };
        QCOMPARE(t.save(later, key), int(BillMemberChanged));
        QCOMPARE(t.held.amount(), cur("12"));
        t.paying = {};
        t.said.clear();
        later.payAtPickup = true;
        QCOMPARE(t.save(later, key), int(BillSaved));
        QCOMPARE(t.said, (QStringList{"1029", "change 12.00 0.00 12.00"}));
        QVERIFY(t.held.isEmpty());
    }

    void aCountCardTakesUsesAndKeepsItsBalance()
    {
        const qint64 key = counter.addMember(QStringLiteral("B600"), member::CountCard, QStringLiteral("30"),
                                             member::StatusInUse, {{QStringLiteral("VIPUseTimes"), 4}});
        Station s;
        s.connection = counter.dm->SocketCon;
        QVERIFY(s.start(key));
        const BillHeader h = header();
        QVERIFY(s.add("XF02", "18", "3", "1", h));
        QCOMPARE(s.save(h, key), int(BillSaved));
        QCOMPARE(counter.money(QStringLiteral("select VIPUseTimes from P_VIP where Aut_ID = ?"), {key}), cur("7"));
        QCOMPARE(balance(key), cur("30"));
        QCOMPARE(counter.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {key}), cur("54"));
    }
};

QTEST_MAIN(TestBillSave)
#include "tst_billsave.moc"
