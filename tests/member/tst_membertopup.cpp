/*
 * Checks the arithmetic, the refusals and the written steps of a card top-up, all in memory. The
 * helpers build field lists and a member row, request() joins them into a valid TopUpRequest, and
 * each test changes the part it is about. computeTopUp, checkTopUp and checkCredited are tested by
 * tables; planTopUp is then tested by reading the SaveSteps it produces, in the order guard,
 * movement, points, member. Nothing is executed, so old and new values are read straight from the
 * deltas with valueOf() and currencyIn().
 */
#include "client/member/MemberTopUp.h"
#include "client/member/MemberValues.h"

#include <QTest>

using namespace member;
using client::SavePlan;
using client::SaveStep;
using client::insertStep;

namespace {

Currency money(const char *text)
{
    // The parse result is dereferenced at once, so the text must be a number that Currency
    // accepts.
    return *Currency::parse(QString::fromLatin1(text));
}

FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    // The key flag is derived from the name, so Aut_ID is the key in all three field lists. The
    // where and update flags are not set here; the tests read them from the finished steps.
    f.key = f.name == QLatin1String("Aut_ID");
    return f;
}

QList<FieldDef> movementFields()
{
    return {field("Aut_ID", FieldType::AutoInc), field("PAut_ID", FieldType::Integer), field("P_VIP", FieldType::String, 50),
            field("P_Date", FieldType::DateTime), field("VIPMoney", FieldType::Currency), field("P_Money", FieldType::Currency),
            field("TotalMoney", FieldType::Currency), field("PRemark", FieldType::String, 100), field("EFD", FieldType::String, 50),
            field("Operator", FieldType::String, 10), field("PYID", FieldType::String, 20), field("PMemo", FieldType::String, 100),
            field("SJMoney", FieldType::Currency), field("BCAut_ID", FieldType::Integer)};
}

QList<FieldDef> pointsFields()
{
    return {field("Aut_ID", FieldType::AutoInc), field("PAut_ID", FieldType::Integer), field("PYID", FieldType::String, 20),
            field("P_VIP", FieldType::String, 50), field("P_Date", FieldType::DateTime), field("VIPRecord", FieldType::Currency),
            field("P_Record", FieldType::Currency), field("TotalRecord", FieldType::Currency), field("PRemark", FieldType::String, 100),
            field("EFD", FieldType::String, 50), field("Operator", FieldType::String, 10), field("PMemo", FieldType::String, 100)};
}

// A member row as "Select * from P_VIP" gives it, cut to the columns that matter here.
QList<FieldDef> memberFields()
{
    // The order must match memberRow(), since values are paired with fields by position. Some
    // tests also rely on the positions: 0 is the key, 3 the card type and the last one the
    // balance.
    return {field("Aut_ID", FieldType::AutoInc), field("P_VIP", FieldType::String, 20), field("VIPName", FieldType::String, 20),
            field("VIPType", FieldType::String, 50), field("VIPStatus", FieldType::String, 50),
            field("VIPRecord", FieldType::Currency), field("VIPNoRecord", FieldType::Currency),
            field("VIPMoney", FieldType::Currency)};
}

// Points and balance are QVariant rather than Currency so that a test can pass an empty value, as
// a column holding null would give.
Row memberRow(const QVariant &points, const QVariant &available, const QVariant &balance)
{
    return {qint64(7), QStringLiteral("A0007"), QStringLiteral("王芳"), StoredValueCard, StatusInUse, points, available, balance};
}

QVariant cur(const char *text)
{
    return QVariant::fromValue(money(text));
}

TopUpRequest request(int chRecordType, int recordMoney, const char *amount, const char *credited)
{
    TopUpRequest r;
    r.memberFields = memberFields();
    // The starting point for the sums below: 40 points earned in all, 15 of them available, and a
    // balance of 100. The three differ so that a mixed-up column shows in the result.
    r.memberRow = memberRow(cur("40"), cur("15"), cur("100"));
    r.movementFields = movementFields();
    r.pointsFields = pointsFields();
    r.movementNo = QStringLiteral("012612140001");
    r.date = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
    r.amount = money(amount);
    r.credited = money(credited);
    r.remark = QStringLiteral("现金充值");
    r.branch = QStringLiteral("总店");
    r.pointsNo = QStringLiteral("R012612140001");
    r.pointsBranch = QStringLiteral("总店");
    r.operatorName = QStringLiteral("张三");
    // The shift key turns up twice in the plan, as the parameter of the guard step and as BCAut_ID
    // of the movement.
    r.shift = 3;
    r.chRecordType = chRecordType;
    r.recordMoney = recordMoney;
    return r;
}

// Finds the column by name in the step's fields and takes the value at the same position in its
// first change. The old row holds what the save expects to find, the new row what it writes.
QVariant valueOf(const SaveStep &step, const char *name, bool newRow = true)
{
    for (int i = 0; i < step.fields.size(); ++i)
        if (step.fields[i].name == QLatin1String(name))
            return newRow ? step.delta.first().newRow.value(i) : step.delta.first().oldRow.value(i);
    // A missing column gives a text and not a null value, so a check with isNull() cannot pass on
    // a misspelt name, and a failed comparison shows which name was asked for.
    return QStringLiteral("<no field %1>").arg(QLatin1String(name));
}

Currency currencyIn(const SaveStep &step, const char *name, bool newRow = true)
{
    return valueOf(step, name, newRow).value<Currency>();
}

} // namespace

class TestMemberTopUp : public QObject
{
    Q_OBJECT
private slots:
    void computeTopUpTable_data()
    {
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("credited");
        QTest::addColumn<int>("chRecordType");
        QTest::addColumn<int>("recordMoney");
        QTest::addColumn<QString>("totalMoney");
        QTest::addColumn<bool>("earnsPoints");
        QTest::addColumn<QString>("points");
        // Money can also be taken off a card: 100 + (-50) = 50. With chRecordType 0 the
        // recordMoney of 10 plays no part.
        QTest::newRow("-50 on 100 lowers the balance") << "100" << "-50" << "-50" << 0 << 10 << "50" << false << "0";
        // A recordMoney of 0 is not used as a divisor; 30 paid gives 30 points.
        QTest::newRow("RecordMoney 0: a point per unit") << "0" << "30" << "30" << 1 << 0 << "30" << true << "30";
        QTest::newRow("100 / 8") << "20" << "100" << "100" << 1 << 8 << "120" << true << "12.5";
        // Points are kept to four decimals and a tie goes to the even digit: 1 / 32 = 0.03125 lies
        // halfway and becomes 0.0312, while 3 / 32 = 0.09375 becomes 0.0938.
        QTest::newRow("1 / 32 half to even down") << "0" << "1" << "1" << 1 << 32 << "1" << true << "0.0312";
        QTest::newRow("3 / 32 half to even up") << "0" << "3" << "3" << 1 << 32 << "3" << true << "0.0938";
        // The tie rule does not depend on the sign: -0.03125 becomes -0.0312, the mirror image of
        // the positive case.
        QTest::newRow("-1 / 32") << "5" << "-1" << "-1" << 1 << 32 << "4" << true << "-0.0312";
        QTest::newRow("100 / 3") << "0" << "100" << "100" << 1 << 3 << "100" << true << "33.3333";
        QTest::newRow("CHRecordType 0 earns nothing") << "10" << "100" << "100" << 0 << 8 << "110" << false << "0";
        // The balance grows by what is credited, 10 + 120 = 130, while the points come from what
        // was paid, 100 / 10 = 10.
        QTest::newRow("credited apart from paid: points follow paid") << "10" << "100" << "120" << 1 << 10 << "130" << true << "10";
    }
    void computeTopUpTable()
    {
        QFETCH(QString, balance);
        QFETCH(QString, amount);
        QFETCH(QString, credited);
        QFETCH(int, chRecordType);
        QFETCH(int, recordMoney);
        QFETCH(QString, totalMoney);
        QFETCH(bool, earnsPoints);
        QFETCH(QString, points);

        TopUpInput in;
        in.balance = *Currency::parse(balance);
        // The two point totals start apart, and the available one below zero, so each must be
        // raised from its own value. For 100 / 8 they end at 19.75 and 11.5.
        in.pointsEarned = money("7.25");
        in.pointsAvailable = money("-1");
        in.amount = *Currency::parse(amount);
        in.credited = *Currency::parse(credited);
        in.chRecordType = chRecordType;
        in.recordMoney = recordMoney;
        const TopUpAmounts out = computeTopUp(in);
        QCOMPARE(out.totalMoney, *Currency::parse(totalMoney));
        QCOMPARE(out.earnsPoints, earnsPoints);
        QCOMPARE(out.points, *Currency::parse(points));
        // Earned and available points rise by the same amount; nothing when no points are earned.
        QCOMPARE(out.newPointsEarned, money("7.25") + out.points);
        QCOMPARE(out.newPointsAvailable, money("-1") + out.points);
    }

    void checksComeInTheirOrder_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<qint64>("shiftOperator");
        QTest::addColumn<qint64>("user");
        QTest::addColumn<int>("message");
        // This row breaks several rules at once: wrong card type, amount zero and no shift. The
        // card type is checked first, so 2077 is the answer.
        QTest::newRow("not stored value before everything") << CountCard << "0" << qint64(-1) << qint64(5) << 2077;
        QTest::newRow("annual card") << AnnualCard << "10" << qint64(5) << qint64(5) << 2077;
        QTest::newRow("discount card") << QStringLiteral("折扣卡") << "10" << qint64(5) << qint64(5) << 2077;
        QTest::newRow("no type") << QString() << "10" << qint64(5) << qint64(5) << 2077;
        // The amount is looked at before the shift, so 2041 wins although shiftOperator -1 would
        // give 2060.
        QTest::newRow("zero before the shift") << StoredValueCard << "0" << qint64(-1) << qint64(5) << 2041;
        QTest::newRow("no shift") << StoredValueCard << "10" << qint64(-1) << qint64(5) << 2060;
        // A shift is open but belongs to operator 6 while user 5 is working, which has a message
        // of its own.
        QTest::newRow("shift of another operator") << StoredValueCard << "10" << qint64(6) << qint64(5) << 2061;
        QTest::newRow("all pass") << StoredValueCard << "10" << qint64(5) << qint64(5) << 0;
        // Only an amount of zero is refused; a negative one is a withdrawal and passes.
        QTest::newRow("a negative amount passes") << StoredValueCard << "-0.5" << qint64(5) << qint64(5) << 0;
    }
    void checksComeInTheirOrder()
    {
        QFETCH(QString, cardType);
        QFETCH(QString, amount);
        QFETCH(qint64, shiftOperator);
        QFETCH(qint64, user);
        QFETCH(int, message);
        QCOMPARE(checkTopUp(cardType, *Currency::parse(amount), shiftOperator, user), message);
    }

    // Money paid and money credited go the same way; a plan with opposite signs is never made.
    void paidAndCreditedAreOfOneSign_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("credited");
        QTest::addColumn<int>("message");
        QTest::newRow("both positive, a bonus credited") << "100" << "120" << 0;
        QTest::newRow("both negative") << "-50" << "-30" << 0;
        // The column was declared as int, and QTest insists on the exact type of each cell, hence
        // the cast of the message constant.
        QTest::newRow("cash in, card debited") << "100" << "-100" << int(MsgCreditedSign);
        QTest::newRow("cash out, card credited") << "-100" << "100" << int(MsgCreditedSign);
        // Zero counts as a sign of its own: it does not go with a positive amount, and in the next
        // row a credit does not go with a payment of zero.
        QTest::newRow("cash in, nothing credited") << "100" << "0" << int(MsgCreditedSign);
        QTest::newRow("nothing paid, card credited") << "0" << "10" << int(MsgCreditedSign);
    }
    void paidAndCreditedAreOfOneSign()
    {
        QFETCH(QString, amount);
        QFETCH(QString, credited);
        QFETCH(int, message);
        QCOMPARE(checkCredited(*Currency::parse(amount), *Currency::parse(credited)), message);
        TopUpPlan plan;
        QString error;
        // planTopUp makes the same check itself, so it must succeed exactly when checkCredited
        // returns 0, even for a caller that skipped that call.
        QCOMPARE(planTopUp(request(1, 8, qPrintable(amount), qPrintable(credited)), &plan, &error), message == 0);
    }

    void topUpWritesMovementPointsAndMemberInOneBatch()
    {
        TopUpPlan plan;
        QString error;
        QVERIFY2(planTopUp(request(1, 8, "100", "100"), &plan, &error), qPrintable(error));
        // Guard, movement, points and member: the steps are addressed by index from here on, so
        // their order is part of what is tested.
        QCOMPARE(plan.plan.steps.size(), 4);

        // First of all, the shift the movement is booked to is still open.
        const SaveStep &guard = plan.plan.steps[0];
        // The guard is a statement and not a row change. It has to touch exactly one row for shift
        // 3; any other count fails it with message 2060.
        QVERIFY(guard.isExec);
        QCOMPARE(guard.expectRows, 1);
        QCOMPARE(guard.params, QVariantList{qint64(3)});
        QCOMPARE(guard.failureMessage, 2060);

        const SaveStep &movement = plan.plan.steps[1];
        QCOMPARE(movement.provider, QStringLiteral("DPSQL2"));
        QCOMPARE(movement.delta.size(), 1);
        QCOMPARE(movement.delta.first().kind, ChangeKind::Insert);
        QCOMPARE(valueOf(movement, "PYID").toString(), QStringLiteral("012612140001"));
        QCOMPARE(valueOf(movement, "PAut_ID").toLongLong(), 7);
        QCOMPARE(valueOf(movement, "P_VIP").toString(), QStringLiteral("A0007"));
        // VIPMoney is the balance before the top-up, P_Money the credited sum and SJMoney the sum
        // paid. All three are 100 here, so only TotalMoney, 100 + 100 = 200, tells the result
        // apart.
        QCOMPARE(currencyIn(movement, "VIPMoney"), money("100"));
        QCOMPARE(currencyIn(movement, "P_Money"), money("100"));
        QCOMPARE(currencyIn(movement, "SJMoney"), money("100"));
        QCOMPARE(currencyIn(movement, "TotalMoney"), money("200"));
        QCOMPARE(valueOf(movement, "BCAut_ID").toLongLong(), 3);
        QCOMPARE(valueOf(movement, "Operator").toString(), QStringLiteral("张三"));
        // The new row has no key yet, so the auto-increment column stays null in the insert.
        QVERIFY(valueOf(movement, "Aut_ID").isNull());
        QVERIFY(valueOf(movement, "PMemo").isNull());
        // An insert has no earlier row to find, so no field may be marked for the where part. Each
        // field is written except the auto-increment one.
        for (const FieldDef &f : movement.fields)
            QVERIFY2(!f.where && f.update == (f.type != FieldType::AutoInc), qPrintable(f.name));

        const SaveStep &points = plan.plan.steps[2];
        QCOMPARE(points.provider, QStringLiteral("DPSQL4"));
        QCOMPARE(valueOf(points, "PYID").toString(), QStringLiteral("R012612140001"));
        // VIPRecord is the number of points before the top-up; P_Record is what this one adds, 100
        // / 8 = 12.5.
        QCOMPARE(currencyIn(points, "VIPRecord"), money("40"));
        QCOMPARE(currencyIn(points, "P_Record"), money("12.5"));
        QCOMPARE(valueOf(points, "PRemark").toString(), TopUpPointsRemark);
        QCOMPARE(valueOf(points, "EFD").toString(), QStringLiteral("总店"));
        // Unlike TotalMoney in the movement, the total of the points row is left empty.
        QVERIFY(valueOf(points, "TotalRecord").isNull());

        const SaveStep &memberStep = plan.plan.steps[3];
        QCOMPARE(memberStep.provider, QStringLiteral("DPSQL3"));
        QCOMPARE(memberStep.delta.first().kind, ChangeKind::Modify);
        QCOMPARE(currencyIn(memberStep, "VIPMoney"), money("200"));
        // Both totals rise by the same 12.5: earned points from 40 to 52.5, available points from
        // 15 to 27.5.
        QCOMPARE(currencyIn(memberStep, "VIPRecord"), money("52.5"));
        QCOMPARE(currencyIn(memberStep, "VIPNoRecord"), money("27.5"));
        QCOMPARE(plan.newBalance, money("200"));
    }

    // The member row is found by what the save computes from, and only by that: points are named
    // only when the top-up earns some.
    void memberRowIsFoundByWhatTheSaveComputesFrom_data()
    {
        QTest::addColumn<int>("chRecordType");
        QTest::addColumn<QStringList>("where");
        QTest::addColumn<QStringList>("update");
        // The type and status as read too: a card made another type or stopped meanwhile is not credited.
        QTest::newRow("earns points") << 1
                                      << QStringList{"Aut_ID", "VIPMoney", "VIPNoRecord", "VIPRecord", "VIPType", "VIPStatus"}
                                      << QStringList{"VIPMoney", "VIPNoRecord", "VIPRecord"};
        // Without points the two point columns are neither matched nor written, so a change made
        // to them by someone else in the meantime does not stop this save.
        QTest::newRow("earns none") << 0 << QStringList{"Aut_ID", "VIPMoney", "VIPType", "VIPStatus"}
                                    << QStringList{"VIPMoney"};
    }
    void memberRowIsFoundByWhatTheSaveComputesFrom()
    {
        QFETCH(int, chRecordType);
        QFETCH(QStringList, where);
        QFETCH(QStringList, update);
        TopUpPlan plan;
        // No error text is wanted here; planTopUp accepts a null pointer for it.
        QVERIFY(planTopUp(request(chRecordType, 8, "100", "100"), &plan, nullptr));
        const SaveStep &memberStep = plan.plan.steps.last();
        QStringList whereNames, updateNames;
        for (const FieldDef &f : memberStep.fields) {
            if (f.where)
                whereNames << f.name;
            // A read-only field is not counted as written, even if its update flag is set.
            if (f.update && !f.readOnly)
                updateNames << f.name;
        }
        // The lists are compared in order, so the sequence in which the plan places its fields
        // matters as well as the names.
        QCOMPARE(whereNames, where);
        QCOMPARE(updateNames, update);
        // The old row must hold the values as they were read, since they are what the stored row
        // is matched against: balance 100, not the new 200.
        QCOMPARE(valueOf(memberStep, "Aut_ID", false).toLongLong(), 7);
        QCOMPARE(currencyIn(memberStep, "VIPMoney", false), money("100"));
        if (chRecordType != 0) {
            QCOMPARE(currencyIn(memberStep, "VIPRecord", false), money("40"));
            QCOMPARE(currencyIn(memberStep, "VIPNoRecord", false), money("15"));
        }
    }

    void noPointsRowWhenTopUpsEarnNone()
    {
        TopUpPlan plan;
        QVERIFY(planTopUp(request(0, 8, "-50", "-50"), &plan, nullptr));
        // Guard, movement and member remain. Without the points step the member step moves up from
        // index 3 to 2, and the balance falls from 100 to 50.
        QCOMPARE(plan.plan.steps.size(), 3);
        QCOMPARE(plan.plan.steps[1].provider, QStringLiteral("DPSQL2"));
        QCOMPARE(currencyIn(plan.plan.steps[1], "TotalMoney"), money("50"));
        const SaveStep &memberStep = plan.plan.steps[2];
        QCOMPARE(memberStep.provider, QStringLiteral("DPSQL3"));
        QCOMPARE(currencyIn(memberStep, "VIPMoney"), money("50"));
    }

    void emptyBalanceCountsAsZeroAndIsMatchedAsEmpty()
    {
        // With recordMoney 0 each unit paid is a point, so balance and points both go from empty
        // to 30.
        TopUpRequest r = request(1, 0, "30", "30");
        r.memberRow = memberRow(QVariant(), QVariant(), QVariant());
        TopUpPlan plan;
        QVERIFY(planTopUp(r, &plan, nullptr));
        const SaveStep &memberStep = plan.plan.steps.last();
        // The old value stays null although the sum treats it as 0. In SQL a null column does not
        // equal 0, so matching against 0 would not find the row.
        QVERIFY(valueOf(memberStep, "VIPMoney", false).isNull());
        QCOMPARE(currencyIn(memberStep, "VIPMoney"), money("30"));
        QCOMPARE(currencyIn(memberStep, "VIPRecord"), money("30"));
        // The movement records the counted value, so the balance before the top-up is written as 0
        // and not left empty.
        QCOMPARE(currencyIn(plan.plan.steps[1], "VIPMoney"), money("0"));
    }

    // Whatever step fails, nothing is stored: the shift's own message, otherwise 1030; never 1039,
    // whose text says the member was stored.
    void failedStepNamesItsMessage()
    {
        TopUpPlan plan;
        QVERIFY(planTopUp(request(1, 8, "100", "100"), &plan, nullptr));
        QCOMPARE(plan.plan.failureMessage(0), 2060);
        QCOMPARE(plan.plan.failureMessage(1), 1030);
        QCOMPARE(plan.plan.failureMessage(2), 1030);
        QCOMPARE(plan.plan.failureMessage(3), 1030);
        // An index of -1 names no step and gets the general message as well.
        QCOMPARE(plan.plan.failureMessage(-1), 1030);
    }

    void refusesWhatCannotBeWritten()
    {
        TopUpPlan plan;
        QString error;
        TopUpRequest unsaved = request(1, 8, "100", "100");
        // Position 0 is Aut_ID. A member without a key has no stored row that could be updated.
        unsaved.memberRow[0] = QVariant();
        QVERIFY(!planTopUp(unsaved, &plan, &error));
        QVERIFY(!error.isEmpty());

        TopUpRequest noBalance = request(1, 8, "100", "100");
        // Field and value are removed together so that the remaining columns still line up; what
        // is missing is VIPMoney, the last of them.
        noBalance.memberFields.removeLast();
        noBalance.memberRow.removeLast();
        QVERIFY(!planTopUp(noBalance, &plan, &error));

        TopUpRequest countCard = request(1, 8, "100", "100");
        // Position 3 is VIPType. The plan refuses a card that is not a stored value card by
        // itself, whether or not checkTopUp was asked before.
        countCard.memberRow[3] = CountCard;
        QVERIFY(!planTopUp(countCard, &plan, &error));

        TopUpRequest overflow = request(0, 8, "100", "100");
        // The balance is the largest value a Currency can hold, so adding 100 would overflow. The
        // plan has to fail rather than wrap round to a negative balance; chRecordType 0 keeps
        // points out of the case.
        overflow.memberRow.last() = QVariant::fromValue(Currency::fromRaw(std::numeric_limits<qint64>::max()));
        QVERIFY(!planTopUp(overflow, &plan, &error));
    }
};

QTEST_GUILESS_MAIN(TestMemberTopUp)
#include "tst_membertopup.moc"
