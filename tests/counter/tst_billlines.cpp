#include "member/CounterFixture.h"

#include "client/core/SavePlan.h"
#include "client/core/UDM.h"
#include "client/counter/BillLineStates.h"
#include "client/counter/BillListQuery.h"
#include "client/counter/ShiftSummary.h"
#include "common/ServerConnection.h"

#include <QtTest>

using namespace counter;

namespace {

Currency money(const char *text)
{
    return *Currency::parse(QLatin1String(text));
}

} // namespace

Q_DECLARE_METATYPE(counter::LineAction)

// The states of a bill line and the guarded statements that move it, against a real server: what
// each action may start from and what it writes; the pick-up as one batch that takes money only
// once and only into an open shift.
class TestBillLines : public QObject
{
    Q_OBJECT

    CounterFixture f;
    qint64 openShiftKey = 0;
    qint64 closedShiftKey = 0;

    qint64 addLine(const QString &bill, int ioType, bool payAtPickup, const char *total, qint64 shift,
                   const QVariant &paidIn = {})
    {
        f.run(QStringLiteral("insert into D_YW (YID, BID, IOType, isPay, Total, BCAut_ID, DitAut_ID, CH, MRemark, "
                             "VIPType, P_VIP, YDate) values (?, 1, ?, ?, ?, ?, ?, 'T1', '原备注', '积分卡', 'M1', "
                             "'2026-12-01 09:00:00')"),
              {bill, ioType, payAtPickup, QVariant::fromValue(money(total)), shift, paidIn});
        return f.value(QStringLiteral("select max(Aut_ID) from D_YW")).toLongLong();
    }

    QVariant column(qint64 line, const char *name)
    {
        return f.value(QStringLiteral("select %1 from D_YW where Aut_ID=?").arg(QLatin1String(name)), {line});
    }

    int send(const client::SavePlan &plan, ServerConnection *connection = nullptr)
    {
        QString error;
        return plan.send(connection ? *connection : *f.dm->SocketCon, &error);
    }

    PickUpLine pickUpLine(qint64 key)
    {
        PickUpLine l;
        l.key = key;
        l.payAtPickup = f.value(QStringLiteral("select isPay from D_YW where Aut_ID=?"), {key}).toBool();
        l.paid = !f.value(QStringLiteral("select DitAut_ID from D_YW where Aut_ID=?"), {key}).isNull();
        l.total = f.money(QStringLiteral("select Total from D_YW where Aut_ID=?"), {key});
        return l;
    }

    PickUpRequest pickUp(const QList<qint64> &keys, qint64 shift)
    {
        PickUpRequest r;
        for (qint64 k : keys)
            r.lines << pickUpLine(k);
        r.when = QDateTime(QDate(2026, 12, 17), QTime(15, 30, 0));
        r.operatorName = QStringLiteral("张三");
        r.shift = shift;
        return r;
    }

    ShiftFigures figures(qint64 shift)
    {
        ShiftFigures out;
        auto query = [this](const QString &sql, const QVariantList &params, DataPacket *result, QString *error) {
            return f.dm->Query(sql, params, result, error);
        };
        QString error;
        if (!ShiftSummary::readFigures(query, shift, &out, &error))
            qWarning().noquote() << error;
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
    }

    void init()
    {
        f.run(QStringLiteral("delete from D_YW"));
        f.run(QStringLiteral("delete from D_PosBC"));
        f.run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, isJB) values ('早班', 'OTHER', 1)"));
        closedShiftKey = f.value(QStringLiteral("select max(Aut_ID) from D_PosBC")).toLongLong();
        f.run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, BCMoney, isJB) values ('晚班', 'TEST-STATION', 100, 0)"));
        openShiftKey = f.value(QStringLiteral("select max(Aut_ID) from D_PosBC")).toLongLong();
    }

    void cleanupTestCase() { f.stop(); }

    // Which action the counter offers from which state, and what the guarded statement does when it
    // is sent anyway (another station changed the line after this one read it).
    void actionsFromEachState_data()
    {
        QTest::addColumn<LineAction>("action");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("stored");     // the save's message
        QTest::addColumn<int>("after");      // IOType afterwards

        const LineAction markReady = LineAction::MarkReady, rewash = LineAction::Rewash, pickUp = LineAction::PickUp;
        QTest::newRow("mark ready from received") << markReady << 0 << 0 << 1029 << 1;
        QTest::newRow("mark ready from ready") << markReady << 1 << 2079 << 2079 << 1;
        QTest::newRow("mark ready from picked up") << markReady << 2 << 2079 << 2079 << 2;
        QTest::newRow("re-wash from received") << rewash << 0 << 0 << 1029 << 0;
        QTest::newRow("re-wash from ready") << rewash << 1 << 0 << 1029 << 0;
        QTest::newRow("re-wash from picked up") << rewash << 2 << 0 << 1029 << 0;
        QTest::newRow("pick up from received") << pickUp << 0 << 0 << 1029 << 2;
        QTest::newRow("pick up from ready") << pickUp << 1 << 0 << 1029 << 2;
        QTest::newRow("pick up from picked up") << pickUp << 2 << 2080 << 2091 << 2;
    }

    void actionsFromEachState()
    {
        QFETCH(LineAction, action);
        QFETCH(int, from);
        QFETCH(int, refusal);
        QFETCH(int, stored);
        QFETCH(int, after);
        QCOMPARE(lineActionRefusal(action, from), refusal);
        if (refusal == 0)
            QCOMPARE(lineStateAfter(action), after);

        const qint64 line = addLine(QStringLiteral("B1"), from, false, "10", closedShiftKey);
        client::SavePlan plan;
        if (action == LineAction::MarkReady)
            plan.steps << markReadyStep(line, QStringLiteral("T2"));
        else if (action == LineAction::Rewash)
            plan.steps << rewashStep(line, QStringLiteral("T3"), QStringLiteral("袖口重洗"));
        else
            plan = planPickUp(pickUp({line}, -1)).plan;
        QCOMPARE(send(plan), stored);
        QCOMPARE(column(line, "IOType").toInt(), after);

        // What each action writes, and only when it was stored.
        const bool changed = stored == 1029;
        const QString tag = column(line, "CH").toString();
        if (action == LineAction::MarkReady)
            QCOMPARE(tag, changed ? QStringLiteral("T2") : QStringLiteral("T1"));
        if (action == LineAction::Rewash) {
            QCOMPARE(tag, QStringLiteral("T3"));
            QCOMPARE(column(line, "Remark").toString(), QStringLiteral("袖口重洗"));
        }
        // The bill's remark is the bill's, whatever is done to one of its garments.
        QCOMPARE(column(line, "MRemark").toString(), QStringLiteral("原备注"));
        if (action == LineAction::PickUp && changed) {
            QCOMPARE(column(line, "EndDate").toDateTime(), QDateTime(QDate(2026, 12, 17), QTime(15, 30, 0)));
            QCOMPARE(column(line, "EDep").toString(), QStringLiteral("张三"));
            QVERIFY(column(line, "DitAut_ID").isNull());   // nothing to pay: no shift credited
        } else {
            QVERIFY(column(line, "EDep").isNull());
        }
        // Past process a line is not deleted, and the operator is told why.
        QCOMPARE(lineActionRefusal(LineAction::Delete, from),
                 from == 0 ? 0 : from == 1 ? int(LineReadyNotDeleted) : int(LinePickedUpNotDeleted));
    }

    // A line deleted from the bill list takes its share off the card in the same batch: what a
    // stored-value card paid for it (not what is still to be paid at pick-up), spending, points and
    // a count card's uses, each as the card's type was when the line was stored. A line handed on,
    // a card changed after they were read, a line of a handed-over shift or one whose money was
    // taken at pick-up stores nothing.
    void deletingALineGivesTheCardItsShareBack_data()
    {
        QTest::addColumn<QString>("lineType");   // VIPType stored with the line
        QTest::addColumn<QString>("cardType");   // the card's type now
        QTest::addColumn<bool>("payAtPickup");
        QTest::addColumn<QString>("situation");   // "closed": the line's shift is handed over; "paid": paid at pick-up
        QTest::addColumn<QString>("meanwhile");   // SQL run between reading and sending
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("uses");

        const QString stored = member::StoredValueCard, count = member::CountCard, annual = member::AnnualCard;
        const QString points = QStringLiteral("积分卡");
        QTest::newRow("stored value paid at the counter") << stored << stored << false << "" << "" << 0 << 1029 << "100" << "5";
        QTest::newRow("stored value to pay at pick-up") << stored << stored << true << "" << "" << 0 << 1029 << "70" << "5";
        QTest::newRow("count card") << count << count << false << "" << "" << 0 << 1029 << "70" << "3";
        QTest::newRow("line marked ready meanwhile")
            << stored << stored << false << "" << "update D_YW set IOType = 1" << 0 << 1031 << "70" << "5";
        QTest::newRow("card paid elsewhere meanwhile")
            << stored << stored << false << "" << "update P_VIP set VIPMoney = 60" << 0 << 1031 << "60" << "5";
        QTest::newRow("cash line, card since made stored value") << points << stored << false << "" << "" << 0 << 1029 << "70" << "5";
        QTest::newRow("stored-value line, card since made a points card")
            << stored << points << false << "" << "" << 0 << 1029 << "100" << "5";
        QTest::newRow("count line, card since made stored value") << count << stored << false << "" << "" << 0 << 1029 << "70" << "3";
        QTest::newRow("annual line, card since made a points card") << annual << points << false << "" << "" << 0 << 1029 << "70" << "3";
        QTest::newRow("stored-value line, card since made a count card")
            << stored << count << false << "" << "" << 0 << 1029 << "100" << "5";
        QTest::newRow("line of a handed-over shift") << stored << stored << false << "closed" << "" << 0 << 2180 << "70" << "5";
        QTest::newRow("shift handed over meanwhile")
            << stored << stored << false << "" << "update D_PosBC set isJB = 1" << 0 << 2180 << "70" << "5";
        QTest::newRow("re-washed line paid at pick-up") << stored << stored << true << "paid" << "" << 2181 << 1031 << "70" << "5";
    }

    void deletingALineGivesTheCardItsShareBack()
    {
        QFETCH(QString, lineType);
        QFETCH(QString, cardType);
        QFETCH(bool, payAtPickup);
        QFETCH(QString, situation);
        QFETCH(QString, meanwhile);
        QFETCH(int, refusal);
        QFETCH(int, stored);
        QFETCH(QString, balance);
        QFETCH(QString, uses);
        f.run(QStringLiteral("delete from P_VIP"));
        const qint64 card = f.addMember(QStringLiteral("M1"), cardType, QStringLiteral("70"));
        f.run(QStringLiteral("update P_VIP set VIPTotal = 50, VIPRecord = 8, VIPNoRecord = 6, VIPUseTimes = 5 "
                             "where Aut_ID = ?"),
              {card});
        const qint64 shift = situation == QLatin1String("closed") ? closedShiftKey : openShiftKey;
        const qint64 line = addLine(QStringLiteral("B2"), 0, payAtPickup, "30", shift,
                                    situation == QLatin1String("paid") ? QVariant(openShiftKey) : QVariant());
        f.run(QStringLiteral("update D_YW set VIPType = ?, VIPAut_ID = ?, JRecord = 3, Amount = 2 where Aut_ID = ?"),
              {lineType, card, line});

        TRemoteDataSet read(f.dm.get(), QStringLiteral("DPSQL"));
        read.CommandText = QStringLiteral("select * from D_YW where Aut_ID = ?");
        read.Params = {line};
        QString error;
        QVERIFY2(read.Open(&error), qPrintable(error));
        const DeletedLine deleted = DeletedLine::of(read);
        QCOMPARE(lineDeleteRefusal(deleted, openShiftKey), refusal);
        TRemoteDataSet member(f.dm.get(), QStringLiteral("DPSQL5"));
        member.CommandText = QStringLiteral("select * from P_VIP where Aut_ID = ?");
        member.Params = {card};
        QVERIFY2(member.Open(&error), qPrintable(error));
        client::SavePlan plan;
        QVERIFY2(planLineDelete(deleted, member, &plan, &error), qPrintable(error));
        if (!meanwhile.isEmpty())
            f.run(meanwhile);
        // Sent even where the counter refuses it: the batch itself must store nothing.
        QCOMPARE(send(plan), stored);

        const bool gone = stored == 1029;
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where Aut_ID = ?"), {line}), gone ? 0 : 1);
        auto cardMoney = [&](const char *column) {
            return f.money(QStringLiteral("select %1 from P_VIP where Aut_ID = ?").arg(QLatin1String(column)), {card});
        };
        QCOMPARE(cardMoney("VIPMoney"), money(qPrintable(balance)));
        QCOMPARE(cardMoney("VIPTotal"), money(gone ? "20" : "50"));
        QCOMPARE(cardMoney("VIPRecord"), money(gone ? "5" : "8"));
        QCOMPARE(cardMoney("VIPNoRecord"), money(gone ? "3" : "6"));
        QCOMPARE(cardMoney("VIPUseTimes"), money(qPrintable(uses)));
    }

    // A line whose card is gone is deleted alone.
    void aLineWithoutItsCardIsDeletedAlone()
    {
        f.run(QStringLiteral("delete from P_VIP"));
        const qint64 line = addLine(QStringLiteral("B3"), 0, false, "30", openShiftKey);
        TRemoteDataSet member(f.dm.get(), QStringLiteral("DPSQL5"));
        member.CommandText = QStringLiteral("select * from P_VIP where Aut_ID = -5");
        QString error;
        QVERIFY2(member.Open(&error), qPrintable(error));
        DeletedLine deleted;
        deleted.key = line;
        deleted.shift = openShiftKey;
        client::SavePlan plan;
        QVERIFY2(planLineDelete(deleted, member, &plan, &error), qPrintable(error));
        QCOMPARE(send(plan), 1029);
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where Aut_ID = ?"), {line}), 0);
    }

    // Which lines the customer pays for now, and when the pick-up is refused before anything is sent.
    void pickUpTakesMoneyForUnpaidPayAtPickupLines_data()
    {
        QTest::addColumn<QString>("lines");   // pay/paid/total per line: "p" pays at pick-up, "x" already paid
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("due");
        QTest::addColumn<int>("steps");

        QTest::newRow("nothing ticked") << "" << qint64(5) << 2081 << "0" << 0;
        QTest::newRow("paid at the counter") << "-10 -2.5" << qint64(5) << 0 << "0" << 2;
        QTest::newRow("paid at the counter, no shift") << "-10" << qint64(-1) << 0 << "0" << 1;
        QTest::newRow("pay now") << "p10 p2.5" << qint64(5) << 0 << "12.5" << 3;
        QTest::newRow("pay now, no shift") << "p10" << qint64(-1) << 2060 << "10" << 0;
        QTest::newRow("re-washed, paid before") << "px10 p3" << qint64(5) << 0 << "3" << 3;
        QTest::newRow("every line paid before, no shift") << "px10 px3" << qint64(-1) << 0 << "0" << 2;
    }

    void pickUpTakesMoneyForUnpaidPayAtPickupLines()
    {
        QFETCH(QString, lines);
        QFETCH(qint64, shift);
        QFETCH(int, refusal);
        QFETCH(QString, due);
        QFETCH(int, steps);
        PickUpRequest r;
        r.shift = shift;
        qint64 key = 1;
        for (QString entry : lines.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            PickUpLine l;
            l.key = key++;
            l.payAtPickup = entry.startsWith(QLatin1Char('p'));
            l.paid = entry.contains(QLatin1Char('x'));
            entry.remove(QLatin1Char('p')).remove(QLatin1Char('x')).remove(QLatin1Char('-'));
            l.total = *Currency::parse(entry);
            r.lines << l;
        }
        const PickUpPlan plan = planPickUp(r);
        QCOMPARE(plan.refusal, refusal);
        QCOMPARE(plan.due, *Currency::parse(due));
        QCOMPARE(plan.plan.steps.size(), steps);
        QCOMPARE(plan.takesMoney, plan.due != Currency());
    }

    // Two stations read the same bill and hand over the same line: the first stores its pick-up,
    // the second is refused whole, its other line included, with the message that says so.
    void twoStationsPickUpOneLine()
    {
        const qint64 shared = addLine(QStringLiteral("B7"), 1, true, "30", closedShiftKey);
        const qint64 other = addLine(QStringLiteral("B7"), 1, true, "20", closedShiftKey);
        ServerConnection second;
        QString error;
        QVERIFY2(f.server.connect(second, true, &error), qPrintable(error));

        const PickUpPlan first = planPickUp(pickUp({shared}, openShiftKey));
        const PickUpPlan late = planPickUp(pickUp({shared, other}, openShiftKey));
        QCOMPARE(first.due, money("30"));
        QCOMPARE(late.due, money("50"));

        QCOMPARE(send(first.plan), 1029);
        QCOMPARE(send(late.plan, &second), int(LineTakenElsewhere));
        QCOMPARE(column(shared, "IOType").toInt(), 2);
        QCOMPARE(column(shared, "DitAut_ID").toLongLong(), openShiftKey);
        QCOMPARE(column(other, "IOType").toInt(), 1);
        QVERIFY(column(other, "DitAut_ID").isNull());
        // The shift took the money once.
        QCOMPARE(figures(openShiftKey).otherShiftPickUpMoney, std::optional<Currency>(money("30")));
    }

    // The money of a pick-up lands in the open shift: the handover counts another shift's line
    // among its pick-ups and in its expected cash.
    void cashPickUpLandsInTheOpenShiftAndItsSummary()
    {
        const qint64 earlier = addLine(QStringLiteral("B2"), 1, true, "25.5", closedShiftKey);
        const qint64 atCounter = addLine(QStringLiteral("B2"), 1, false, "9", closedShiftKey);
        const PickUpPlan plan = planPickUp(pickUp({earlier, atCounter}, openShiftKey));
        QCOMPARE(plan.due, money("25.5"));
        QCOMPARE(send(plan.plan), 1029);

        const ShiftFigures shift = figures(openShiftKey);
        QCOMPARE(shift.otherShiftPickUps, qint64(1));
        QCOMPARE(shift.otherShiftPickUpMoney, std::optional<Currency>(money("25.5")));
        ShiftHeading heading;
        heading.openingCash = money("100");
        const HandoverSummary summary = ShiftSummary::build(heading, QDateTime::currentDateTime(), shift);
        QCOMPARE(summary.expectedCash, money("125.5"));
        QVERIFY(summary.lines.contains(QStringLiteral("非本班次单取衣收款金额:  25.50")));
        QCOMPARE(figures(closedShiftKey).otherShiftPickUps, qint64(0));
    }

    // Money to take without an open shift: refused before anything is sent, and a shift handed over
    // after the pick-up window read it fails the batch whole.
    void aPickUpWithoutAnOpenShiftStoresNothing()
    {
        const qint64 line = addLine(QStringLiteral("B3"), 1, true, "18", closedShiftKey);
        const qint64 second = addLine(QStringLiteral("B3"), 1, false, "2", closedShiftKey);
        const PickUpPlan none = planPickUp(pickUp({line, second}, -1));
        QCOMPARE(none.refusal, int(LineNoShift));
        QVERIFY(none.plan.isEmpty());

        const PickUpPlan handedOver = planPickUp(pickUp({line, second}, closedShiftKey));
        QCOMPARE(handedOver.refusal, 0);
        QCOMPARE(send(handedOver.plan), int(LineNoShift));
        for (qint64 k : {line, second}) {
            QCOMPARE(column(k, "IOType").toInt(), 1);
            QVERIFY(column(k, "DitAut_ID").isNull());
            QVERIFY(column(k, "EDep").isNull());
        }
    }

    // A line paid at its first pick-up and returned for re-wash is handed over again for nothing:
    // the shift that took its money keeps it, the second shift counts nothing.
    void aRewashedPaidLineIsNotChargedTwice()
    {
        const qint64 line = addLine(QStringLiteral("B4"), 1, true, "40", closedShiftKey);
        QCOMPARE(send(planPickUp(pickUp({line}, openShiftKey)).plan), 1029);
        client::SavePlan rewash;
        rewash.steps << rewashStep(line, QStringLiteral("T9"), QStringLiteral("领口未洗净"));
        QCOMPARE(send(rewash), 1029);
        QCOMPARE(column(line, "IOType").toInt(), 0);
        QCOMPARE(column(line, "DitAut_ID").toLongLong(), openShiftKey);

        f.run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, isJB) values ('次日', 'TEST-STATION2', 0)"));
        const qint64 nextShift = f.value(QStringLiteral("select max(Aut_ID) from D_PosBC")).toLongLong();
        const PickUpPlan again = planPickUp(pickUp({line}, nextShift));
        QVERIFY(!again.takesMoney);
        QCOMPARE(again.due, Currency());
        QCOMPARE(send(again.plan), 1029);
        QCOMPARE(column(line, "IOType").toInt(), 2);
        QCOMPARE(column(line, "DitAut_ID").toLongLong(), openShiftKey);
        QCOMPARE(figures(nextShift).otherShiftPickUps, qint64(0));
        QCOMPARE(figures(openShiftKey).otherShiftPickUpMoney, std::optional<Currency>(money("40")));
    }

    void dateBoxesAreReadWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("the empty mask") << "    -  -  " << int(DateBox::Empty);
        QTest::newRow("nothing") << "" << int(DateBox::Empty);
        QTest::newRow("a day") << "2026-12-17" << int(DateBox::Complete);
        QTest::newRow("half a date") << "2026-1 -  " << int(DateBox::Partial);
        QTest::newRow("only the year") << "2026-  -  " << int(DateBox::Partial);
        QTest::newRow("no such day") << "2026-02-30" << int(DateBox::Partial);
        QTest::newRow("month 13") << "2026-13-01" << int(DateBox::Partial);
    }

    void dateBoxesAreReadWholeOrNotAtAll()
    {
        QFETCH(QString, text);
        QFETCH(int, state);
        QCOMPARE(int(DateBox::read(text).state), state);
    }

    // The list's scope over a real server: whole days including the last one, consumption bills
    // only, the station's branch; a half-filled box gives no scope at all.
    void billListScopeKeepsWholeDaysAndTheBranch()
    {
        f.run(QStringLiteral("insert into D_YW (YID, BID, EFD, YDate) values "
                             "('D1', 1, '总店', '2026-12-01 00:00:00'), ('D2', 1, '总店', '2026-12-03 21:15:00'), "
                             "('D3', 1, '总店', '2026-12-04 00:00:00'), ('D4', 2, '总店', '2026-12-02 10:00:00'), "
                             "('D5', 1, '东城店', '2026-12-02 10:00:00'), ('D6', 1, '总店', '2026-11-30 23:59:59')"));
        auto bills = [this](const DateBox &from, const DateBox &to, const QString &branch) {
            const auto scope = billListScope(from, to, branch);
            if (!scope)
                return QStringLiteral("refused");
            DataPacket rows;
            QString error;
            if (!f.dm->Query(scope->appendTo(QStringLiteral("select YID from D_YW")) + QStringLiteral(" order by YID"),
                             scope->params, &rows, &error))
                return error;
            QStringList ids;
            for (const Row &r : rows.rows)
                ids << r.value(0).toString();
            return ids.join(QLatin1Char(' '));
        };
        const DateBox first = DateBox::read(QStringLiteral("2026-12-01"));
        const DateBox third = DateBox::read(QStringLiteral("2026-12-03"));
        const DateBox empty = DateBox::read(ConditionBuilder::EmptyDateMask);
        QCOMPARE(bills(first, third, {}), QStringLiteral("D1 D2 D5"));
        QCOMPARE(bills(first, third, QStringLiteral("总店")), QStringLiteral("D1 D2"));
        QCOMPARE(bills(empty, empty, {}), QStringLiteral("D1 D2 D3 D5 D6"));
        QCOMPARE(bills(first, empty, {}), QStringLiteral("D1 D2 D3 D5 D6"));
        QCOMPARE(bills(first, DateBox::read(QStringLiteral("2026-12-0 ")), {}), QStringLiteral("refused"));
    }
};

QTEST_MAIN(TestBillLines)
#include "tst_billlines.moc"
