/*
 * Tests how member cards are stopped, upgraded and credited for referrals. The first cases call
 * the rule functions directly with tables of rows. Later ones fill the database through the shared
 * fixture, run TFrmBaseVIPCalc with a fixed day and scripted prompts, and read the stored result
 * back by SQL. The last case leaves the window out and calls Settlement itself, because it needs
 * two reads to happen before the first send. The fixture is started once; before each case its
 * session is reset and the upgrade rules are deleted. Card numbers carry a prefix per case (C-,
 * N-, J-, P-, T0-, T1-), so that cases do not touch each other's cards.
 */
#include "CounterFixture.h"

#include "client/member/MemberSettlement.h"
#include "client/member/UBaseVIPCalc.h"

using namespace member;

namespace {

// The text must be a number that Currency::parse accepts, since its result is dereferenced
// directly. Use it for literals only.
Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Type and level are decoded as UTF-8 because the tests pass Chinese literals. The amounts are
// plain digits and go through cur. Both amounts are always set here; a test that needs a missing
// one resets the field on a copy.
UpgradeRule rule(const char *points, const char *type, const char *level, const char *discount)
{
    return {cur(points), QString::fromUtf8(type), QString::fromUtf8(level), cur(discount)};
}

} // namespace

// The member settlement: its rules as tables, and runs over a real server, including two stations
// settling at once.
class TestSettlement : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // The column name is put into the SQL text because an identifier cannot be bound as a
    // parameter, so pass only literals. The card number is bound.
    QVariant memberValue(const char *column, const QString &number)
    {
        return counter.value(QStringLiteral("select %1 from P_VIP where P_VIP = ?").arg(QLatin1String(column)), {number});
    }
    // Reads the column as Currency, so that a stored 0.8 is compared as an amount with cur("0.8")
    // and not as text or floating point.
    Currency memberMoney(const char *column, const QString &number)
    {
        return counter.money(QStringLiteral("select %1 from P_VIP where P_VIP = ?").arg(QLatin1String(column)), {number});
    }

    // Runs one settlement as if the day were today and returns whether it succeeded. The messages
    // are handed out through said even when the run fails, so a caller can look at them in both
    // cases.
    bool run(const QDate &today, QStringList *said = nullptr)
    {
        // Declared before the window so that it is destroyed after it and still covers prompts
        // raised while the window goes away.
        ScriptedPrompts prompts;
        TFrmBaseVIPCalc w;
        // Replaces the window's clock, so expiry is judged against the date of the test and not
        // the day the test happens to run. The date is captured by value.
        w.today = [today] { return today; };
        w.show();
        const bool ok = w.RunSettlement();
        if (said)
            *said = prompts.texts();
        return ok;
    }

    // The messages of one run.
    QStringList runSaying(const QDate &today, bool autoRun = false)
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCalc w;
        w.today = [today] { return today; };
        // Set before the run, as this is what tells a run started by an operator from the silent
        // one on leaving the program.
        w.AutoRun = autoRun;
        // A failed run gives a list with one marker text. It therefore differs from both an empty
        // list and the expected messages, but a check of the size alone would not notice it.
        if (!w.RunSettlement())
            return {QStringLiteral("failed")};
        return prompts.texts();
    }

private slots:
    // Qt Test runs no case when this function fails, so a server that does not start gives one
    // failure with its reason instead of one in each case.
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { counter.stop(); }
    // Qt Test calls this before each case and before each data row. Rules left in P_VIPUpgrade
    // would change cards in the next run and add to its messages, so a case that wants rules
    // inserts its own.
    void init()
    {
        counter.resetSession();
        counter.run(QStringLiteral("delete from P_VIPUpgrade"));
    }

    // Qt Test pairs this with the function of the same name without _data and runs that once per
    // row. Each incomplete rule is a copy of the complete one with a single field spoilt, so only
    // that field can cause the message.
    void ruleChecksCoverEveryRow_data()
    {
        QTest::addColumn<QList<UpgradeRule>>("rules");
        QTest::addColumn<int>("message");
        QTest::addColumn<int>("row");
        const UpgradeRule complete = rule("100", "储值卡", "金卡", "0.9");
        UpgradeRule noLevel = complete;
        noLevel.level.clear();
        UpgradeRule noThreshold = complete;
        noThreshold.recordTotal.reset();
        UpgradeRule noType = complete;
        // Spaces only, not empty: a blank type must count as missing just as an empty one does.
        noType.type = QStringLiteral("  ");
        UpgradeRule noDiscount = complete;
        noDiscount.discount.reset();
        // Row -1 stands for no failing rule; otherwise the expected row is the zero-based index in
        // the list.
        QTest::newRow("all complete") << QList<UpgradeRule>{complete, complete} << int(MsgNone) << -1;
        // The faulty rule comes before a complete one, so a check that looked only at the last
        // rule would miss it.
        QTest::newRow("first without level, second current") << QList<UpgradeRule>{noLevel, complete} << int(MsgRuleNoLevel) << 0;
        QTest::newRow("threshold before type") << QList<UpgradeRule>{complete, noThreshold} << int(MsgRuleNoThreshold) << 1;
        QTest::newRow("blank type") << QList<UpgradeRule>{noType} << int(MsgRuleNoType) << 0;
        QTest::newRow("no discount") << QList<UpgradeRule>{complete, complete, noDiscount} << int(MsgRuleNoDiscount) << 2;
        // A type that is filled in but not known has its own message, separate from the one for a
        // missing type.
        UpgradeRule unknownType = complete;
        unknownType.type = QStringLiteral("白金卡");
        QTest::newRow("a type the system does not know") << QList<UpgradeRule>{complete, unknownType} << int(MsgUnknownCardType) << 1;
        // An empty list passes: a shop without upgrade rules is no error.
        QTest::newRow("none") << QList<UpgradeRule>{} << int(MsgNone) << -1;
    }
    void ruleChecksCoverEveryRow()
    {
        QFETCH(QList<UpgradeRule>, rules);
        QFETCH(int, message);
        QFETCH(int, row);
        // Neither -1 nor an index, so the comparison below also proves that the check writes the
        // row when it finds nothing wrong.
        int failed = -2;
        QCOMPARE(checkUpgradeRules(rules, &failed), message);
        QCOMPARE(failed, row);
    }

    // The upgrade of one card: the rules in either order; a card without a mode takes the shop's
    // default; a card that holds money or uses keeps its type (it may change level and discount).
    void upgradeDecisions_data()
    {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("defaultMode");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<int>("bought");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("newDiscount");
        QTest::addColumn<QString>("newType");
        // The mode on the card is tried against the opposite default of the shop, so a row shows
        // which of the two decided.
        const QString automatic = QStringLiteral("自动升级"), never = NoUpgrade;
        const QString stored = StoredValueCard, discountCard = QStringLiteral("折扣卡"), count = CountCard;
        const QString points = QStringLiteral("积分卡");
        // 600 points reach both thresholds, 100 and 500. The card must end with the values of the
        // 500 rule, and the next row expects the same with the rules in the other order.
        QTest::newRow("600 points") << "600" << "1" << automatic << never << false << stored << "0" << 0 << 0
                                    << "钻石卡" << "0.8" << discountCard;
        QTest::newRow("600 points, rules reversed") << "600" << "1" << automatic << never << true << stored << "0" << 0 << 0
                                                    << "钻石卡" << "0.8" << discountCard;
        QTest::newRow("300 points") << "300" << "1" << automatic << never << false << points << "0" << 0 << 0 << "金卡"
                                    << "0.9" << stored;
        QTest::newRow("300 points, no mode, the shop upgrades") << "300" << "1" << "" << automatic << true << points << "0"
                                                                << 0 << 0 << "金卡" << "0.9" << stored;
        // The threshold is inclusive: 100 points meet the 100 rule, while 99.99 in the next row do
        // not.
        QTest::newRow("threshold reached exactly") << "100" << "1" << automatic << never << false << points << "0" << 0
                                                   << 0 << "金卡" << "0.9" << stored;
        QTest::newRow("below every threshold") << "99.99" << "1" << automatic << never << false << points << "0" << 0 << 0
                                               << "普通会员" << "1" << points;
        // A rule applies only if its discount is lower than the card's. With 0.9 against 0.9
        // nothing changes, not even the level, although 300 points reach the threshold.
        QTest::newRow("discount equal to the rule's") << "300" << "0.9" << automatic << never << false << points << "0"
                                                      << 0 << 0 << "普通会员" << "0.9" << points;
        // 0.7 is a lower price factor than both 0.9 and 0.8, so neither rule may take it away from
        // the member.
        QTest::newRow("discount already better") << "600" << "0.7" << automatic << never << false << points << "0" << 0
                                                 << 0 << "普通会员" << "0.7" << points;
        // The card's own mode wins over the shop's default, which would upgrade here.
        QTest::newRow("no upgrade card") << "600" << "1" << never << automatic << false << stored << "0" << 0 << 0
                                         << "普通会员" << "1" << stored;
        QTest::newRow("no mode, the shop does not upgrade") << "600" << "1" << "" << never << false << stored << "0" << 0
                                                            << 0 << "普通会员" << "1" << stored;
        QTest::newRow("stored value holding 200 keeps its type") << "600" << "1" << automatic << never << false << stored
                                                                 << "200" << 0 << 0 << "钻石卡" << "0.8" << stored;
        // Any balance other than zero holds the type, so a card that owes 5 is kept as well.
        QTest::newRow("a card below 0 keeps its type") << "600" << "1" << automatic << never << false << stored << "-5"
                                                       << 0 << 0 << "钻石卡" << "0.8" << stored;
        QTest::newRow("a points card holding money keeps its type") << "300" << "1" << automatic << never << false
                                                                    << points << "20" << 0 << 0 << "金卡" << "0.9"
                                                                    << points;
        // 10 bought less 3 taken leaves 7 uses, which a change of type would lose. Level and
        // discount still move to those of the 500 rule.
        QTest::newRow("count card with uses left") << "600" << "1" << automatic << never << false << count << "0" << 10
                                                   << 3 << "钻石卡" << "0.8" << count;
        // With nothing bought the card does not count as used up, whatever number was taken, so 0
        // and 7 keep the type.
        QTest::newRow("count card without bought uses") << "600" << "1" << automatic << never << false << count << "0"
                                                        << 0 << 7 << "钻石卡" << "0.8" << count;
        QTest::newRow("annual card") << "600" << "1" << automatic << never << false << AnnualCard << "0" << 0 << 40
                                     << "钻石卡" << "0.8" << AnnualCard;
        // 10 of 10 are taken and the balance is 0, so nothing is held any more and the type may
        // change.
        QTest::newRow("count card used up") << "600" << "1" << automatic << never << false << count << "0" << 10 << 10
                                            << "钻石卡" << "0.8" << discountCard;
    }
    void upgradeDecisions()
    {
        QFETCH(QString, points);
        QFETCH(QString, discount);
        QFETCH(QString, mode);
        QFETCH(QString, defaultMode);
        QFETCH(bool, reversed);
        QFETCH(QString, type);
        QFETCH(QString, balance);
        QFETCH(int, bought);
        QFETCH(int, taken);
        QFETCH(QString, level);
        QFETCH(QString, newDiscount);
        QFETCH(QString, newType);
        // The same two rules serve all rows: 100 points for 金卡 at 0.9 and 500 points for 钻石卡 at
        // 0.8.
        QList<UpgradeRule> rules{rule("100", "储值卡", "金卡", "0.9"), rule("500", "折扣卡", "钻石卡", "0.8")};
        if (reversed)
            std::reverse(rules.begin(), rules.end());
        // The braces fill the fields in declared order: points, discount, type, level, mode.
        // Balance and uses are set by name below, so a change of the field order in UpgradeMember
        // affects this line first.
        UpgradeMember before{*Currency::parse(points), *Currency::parse(discount), type, QStringLiteral("普通会员"), mode};
        before.balance = *Currency::parse(balance);
        before.usesBought = Currency::fromInt(bought);
        before.usesTaken = Currency::fromInt(taken);
        const UpgradeMember after = upgraded(before, rules, defaultMode);
        QCOMPARE(after.level, level);
        QCOMPARE(after.discount, *Currency::parse(newDiscount));
        QCOMPARE(after.type, newType);
    }

    // A rule stored without a card type or a level, or with a type the system does not know (before
    // these were checked), is passed over: it would leave cards with an empty or unknown type or level.
    void anIncompleteRuleIsNeverApplied()
    {
        // All four rules ask for 100 points and the three bad ones offer lower discounts than the
        // last. With 300 points a bad rule that was not skipped would win with 0.4, 0.5 or 0.6
        // instead of 0.9.
        const QList<UpgradeRule> rules{rule("100", "", "钻石卡", "0.5"), rule("100", "折扣卡", " ", "0.6"),
                                       rule("100", "白金卡", "钻石卡", "0.4"), rule("100", "储值卡", "金卡", "0.9")};
        // Balance and uses keep their defaults here, so nothing holds the card to its type and it
        // moves to the stored value type.
        const UpgradeMember after = upgraded({*Currency::parse(QStringLiteral("300")), Currency::fromInt(1),
                                              QStringLiteral("积分卡"), QStringLiteral("普通会员"), QStringLiteral("自动升级")},
                                             rules, NoUpgrade);
        QCOMPARE(after.type, StoredValueCard);
        QCOMPARE(after.level, QStringLiteral("金卡"));
        QCOMPARE(after.discount, *Currency::parse(QStringLiteral("0.9")));
        // Expiry, used-up cards, the one complete rule, the movement keys.
        const client::SavePlan plan = Settlement::cardSteps(QDate(2026, 12, 17), rules, NoUpgrade);
        // The same filter must hold for the steps sent to the server: two fixed steps, one for the
        // single usable rule, and the final one. The three skipped rules add none. Index 2 below
        // depends on this order.
        QCOMPARE(plan.steps.size(), 4);
        QVERIFY(plan.steps[2].params.contains(QStringLiteral("金卡")));
        QVERIFY(!plan.steps[2].params.contains(QStringLiteral("钻石卡")));
    }

    // Each row gives the points earned, the points already accounted and the step; the credit per
    // step is 10 throughout. The last column is the new accounted total and stays blank where no
    // credit is due.
    void referralSteps_data()
    {
        QTest::addColumn<QString>("earned");
        QTest::addColumn<QString>("accounted");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("credit");
        QTest::addColumn<QString>("after");
        // 250 holds two full steps of 100, so the credit is 2 times 10 and 200 are accounted. The
        // remaining 50 count towards a later step.
        QTest::newRow("250, nothing accounted") << "250" << "0" << "100" << "20" << "200";
        // The surplus must be greater than one step: 300 less 200 is exactly 100 and earns
        // nothing, while 301 in the next row does.
        QTest::newRow("exactly one step above") << "300" << "200" << "100" << "0" << "";
        QTest::newRow("one point more") << "301" << "200" << "100" << "10" << "300";
        // Points are rounded to whole numbers first. 300.5 becomes 300, which is exactly one step
        // above 200 and gives nothing; rounded up to 301 it would give 10.
        QTest::newRow("half rounds to even, down") << "300.5" << "200" << "100" << "0" << "";
        QTest::newRow("half rounds to even, up") << "301.5" << "200" << "100" << "10" << "300";
        // A step of 0 is taken as 1, which also avoids a division by zero: 3 points give 3 steps
        // and a credit of 30.
        QTest::newRow("step 0 counts as 1") << "3" << "0" << "0" << "30" << "3";
        // Points can fall below what was accounted, 150 against 200 here. Nothing is taken back
        // from the referrer.
        QTest::newRow("less than accounted") << "150" << "200" << "100" << "0" << "";
    }
    void referralSteps()
    {
        QFETCH(QString, earned);
        QFETCH(QString, accounted);
        QFETCH(QString, step);
        QFETCH(QString, credit);
        QFETCH(QString, after);
        const ReferralStep s = referralStep(*Currency::parse(earned), *Currency::parse(accounted), *Currency::parse(step),
                                            Currency::fromInt(10));
        QCOMPARE(s.credit, *Currency::parse(credit));
        // The flag must agree with the amount, so a caller may test either one.
        QCOMPARE(s.credits, !s.credit.isZero());
        if (s.credits)
            QCOMPARE(s.accountedAfter, *Currency::parse(after));
    }

    void cardsAreStoppedUpgradedAndRepaired()
    {
        // One run over cards that each differ in one condition. The message counts checked at the
        // end hold only if no other card due for a change is in the table.
        const QDate today(2026, 12, 17);
        // The end date itself is still valid, even with the time 00:00:00. The next card ended one
        // second before today began and is stopped.
        counter.addMember(QStringLiteral("C-today"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("isXQ"), 1}, {QStringLiteral("EndDate"), QStringLiteral("2026-12-17 00:00:00")}});
        counter.addMember(QStringLiteral("C-yesterday"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("isXQ"), 1}, {QStringLiteral("EndDate"), QStringLiteral("2026-12-16 23:59:59")}});
        // The end date is long past, but isXQ 0 means it does not apply.
        counter.addMember(QStringLiteral("C-unlimited"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("isXQ"), 0}, {QStringLiteral("EndDate"), QStringLiteral("2020-01-01 00:00:00")}});
        // Used up means that the uses taken have reached the uses bought: 10 of 10 is stopped, 9
        // of 10 on the next card is not.
        counter.addMember(QStringLiteral("C-used"), CountCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPTimes"), 10}, {QStringLiteral("VIPUseTimes"), 10}});
        counter.addMember(QStringLiteral("C-left"), CountCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPTimes"), 10}, {QStringLiteral("VIPUseTimes"), 9}});
        // Registered without bought uses: never used up, as the workbench reads it.
        counter.addMember(QStringLiteral("C-unbought"), CountCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPTimes"), 0}, {QStringLiteral("VIPUseTimes"), 0}});
        const QString automatic = QStringLiteral("自动升级");
        counter.addMember(QStringLiteral("C-600"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPRecord"), 600}, {QStringLiteral("Discount"), 1}, {QStringLiteral("VIPUpgrad"), automatic}});
        counter.addMember(QStringLiteral("C-300"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPRecord"), 300}, {QStringLiteral("Discount"), 1}, {QStringLiteral("VIPUpgrad"), automatic}});
        counter.addMember(QStringLiteral("C-kept"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPRecord"), 600}, {QStringLiteral("Discount"), 1},
                           {QStringLiteral("VIPUpgrad"), NoUpgrade}});
        // Money on the card: it may change level and discount, never its type.
        counter.addMember(QStringLiteral("C-held"), StoredValueCard, QStringLiteral("200"), StatusInUse,
                          {{QStringLiteral("VIPRecord"), 600}, {QStringLiteral("Discount"), 1}, {QStringLiteral("VIPUpgrad"), automatic}});
        counter.addMember(QStringLiteral("C-uses"), CountCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPRecord"), 600}, {QStringLiteral("Discount"), 1}, {QStringLiteral("VIPUpgrad"), automatic},
                           {QStringLiteral("VIPTimes"), 10}, {QStringLiteral("VIPUseTimes"), 2}});
        // Imported without a mode: the shop's default, the first of the list ("不升级" as shipped).
        counter.addMember(QStringLiteral("C-imported"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPRecord"), 600}, {QStringLiteral("Discount"), 1}});
        // Set to null after the insert, so that the card really reaches the settlement without a
        // mode of its own.
        counter.run(QStringLiteral("update P_VIP set VIPUpgrad = null where P_VIP = 'C-imported'"));
        counter.run(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values (500, '折扣卡', '钻石卡', 0.8)"));
        counter.run(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values (100, '储值卡', '金卡', 0.9)"));
        // The returned key is kept because the movement below is stored with PAut_ID 0, and the
        // run must replace that with the key of the card of this number.
        const qint64 early = counter.addMember(QStringLiteral("C-early"));
        counter.run(QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money) values (0, 'C-early', 5)"));
        // No card has this number, so the run has no key to give and the 0 must remain.
        counter.run(QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money) values (0, 'C-nobody', 5)"));

        QStringList said;
        QVERIFY(run(today, &said));
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("C-today")).toString(), StatusInUse);
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("C-yesterday")).toString(), StatusStopped);
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("C-unlimited")).toString(), StatusInUse);
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("C-used")).toString(), StatusStopped);
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("C-left")).toString(), StatusInUse);
        // Starts as a stored value card with a balance of 0, so the 500 rule may change type,
        // level and discount together.
        QCOMPARE(memberMoney("Discount", QStringLiteral("C-600")), cur("0.8"));
        QCOMPARE(memberValue("VIPClass", QStringLiteral("C-600")).toString(), QStringLiteral("钻石卡"));
        QCOMPARE(memberValue("VIPType", QStringLiteral("C-600")).toString(), QStringLiteral("折扣卡"));
        QCOMPARE(memberMoney("Discount", QStringLiteral("C-300")), cur("0.9"));
        QCOMPARE(memberValue("VIPClass", QStringLiteral("C-300")).toString(), QStringLiteral("金卡"));
        QCOMPARE(memberMoney("Discount", QStringLiteral("C-kept")), cur("1"));
        QCOMPARE(memberValue("VIPType", QStringLiteral("C-kept")).toString(), StoredValueCard);
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("C-unbought")).toString(), StatusInUse);
        // 600 points bring the level and the 0.8, while the 200 on the card stay and hold the
        // type.
        QCOMPARE(memberValue("VIPType", QStringLiteral("C-held")).toString(), StoredValueCard);
        QCOMPARE(memberMoney("VIPMoney", QStringLiteral("C-held")), cur("200"));
        QCOMPARE(memberValue("VIPClass", QStringLiteral("C-held")).toString(), QStringLiteral("钻石卡"));
        QCOMPARE(memberMoney("Discount", QStringLiteral("C-held")), cur("0.8"));
        QCOMPARE(memberValue("VIPType", QStringLiteral("C-uses")).toString(), CountCard);
        QCOMPARE(memberValue("VIPClass", QStringLiteral("C-uses")).toString(), QStringLiteral("钻石卡"));
        // Its 600 points would reach the 500 rule. Only the default mode keeps it unchanged.
        QCOMPARE(memberValue("VIPType", QStringLiteral("C-imported")).toString(), StoredValueCard);
        QCOMPARE(memberMoney("Discount", QStringLiteral("C-imported")), cur("1"));
        // What changed is said before the window closes: the stops and each rule's cards (the
        // 500-point rule changed C-600, C-held and C-uses; the 100-point one C-300 after it).
        QCOMPARE(said.size(), 1);
        // All parts must stand in the one message. C-600, C-held and C-uses are already at 0.8
        // after the 500 rule, so the 100 rule with 0.9 no longer touches them and counts C-300
        // alone.
        for (const char *part : {"停用过期的会员卡 1 张", "停用次数已用完的计次卡 1 张", "500 积分：折扣卡，钻石卡，折扣 0.8）调整会员卡 3 张",
                                 "100 积分：储值卡，金卡，折扣 0.9）调整会员卡 1 张"})
            QVERIFY2(said.first().contains(QString::fromUtf8(part)), qPrintable(said.first()));
        QCOMPARE(counter.value(QStringLiteral("select PAut_ID from P_VIPMoney where P_VIP = 'C-early'")).toLongLong(), early);
        QCOMPARE(counter.value(QStringLiteral("select PAut_ID from P_VIPMoney where P_VIP = 'C-nobody'")).toLongLong(), 0);
    }

    // A run that finds nothing to settle says so to the operator who started it; the run on
    // leaving the program stays silent.
    void aRunWithNothingToSettleSaysSo()
    {
        const QDate today(2026, 12, 17);
        // Settles everything due beforehand, so the next run finds only the expired card added
        // below and its count is 1.
        runSaying(today);   // whatever the cases before left
        counter.addMember(QStringLiteral("N-expired"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("isXQ"), 1}, {QStringLiteral("EndDate"), QStringLiteral("2026-12-01 00:00:00")}});
        const QStringList said = runSaying(today);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("停用过期的会员卡 1 张")), qPrintable(said.first()));
        QCOMPARE(memberValue("VIPStatus", QStringLiteral("N-expired")).toString(), StatusStopped);
        // The card was stopped by the run before, so the same day has nothing left to do. Started
        // by hand the run gives exactly one message; with AutoRun it gives none.
        QCOMPARE(runSaying(today), QStringList{QStringLiteral("2171")});
        QCOMPARE(runSaying(today, true), QStringList());
    }

    // Rule 0: a referred member credits its referrer once, however often the settlement runs; a
    // referrer that is no member gets nothing, but the row is kept.
    void joinCreditOnce()
    {
        // Selects the credit per referred member, worth 5 points each.
        counter.pub->ResumeVIPType = 0;
        counter.pub->ResumeVIPRecord = 5;
        counter.addMember(QStringLiteral("J-ref"));
        counter.addMember(QStringLiteral("J-a"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("ResumeVIP"), QStringLiteral("J-ref")}});
        counter.addMember(QStringLiteral("J-b"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("ResumeVIP"), QStringLiteral("J-ref")}});
        counter.addMember(QStringLiteral("J-c"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("ResumeVIP"), QStringLiteral("J-gone")}});
        QVERIFY(run(QDate(2026, 12, 17)));
        // The second run must find the rows in P_VIPResumeVIP and credit nothing: two referred
        // cards at 5 give 10, where a repeated credit would give 20.
        QVERIFY(run(QDate(2026, 12, 17)));
        QCOMPARE(memberMoney("VIPRecord", QStringLiteral("J-ref")), cur("10"));
        QCOMPARE(memberMoney("VIPNoRecord", QStringLiteral("J-ref")), cur("10"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPResumeVIP where RVIP = 'J-ref' and RType = '介绍'")), 2);
        // J-gone is no member, yet the row is written once and not again by the second run.
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPResumeVIP where VIP = 'J-c' and RVIP = 'J-gone'")), 1);
        QCOMPARE(counter.money(QStringLiteral("select AddRecord from P_VIPResumeVIP where VIP = 'J-a'")), cur("5"));
    }

    // Rule 1 over runs: 250 points credit 20, 300 nothing more, 301 ten more.
    void pointsCreditBySteps()
    {
        counter.pub->ResumeVIPType = 1;
        // One step is 100 points of the referred member, and each full step credits the referrer
        // with 10.
        counter.pub->VIPRecord = 100;
        counter.pub->VIPAddRecord = 10;
        counter.addMember(QStringLiteral("P-ref"));
        counter.addMember(QStringLiteral("P-a"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("ResumeVIP"), QStringLiteral("P-ref")}, {QStringLiteral("VIPRecord"), 250}});
        QVERIFY(run(QDate(2026, 12, 17)));
        QCOMPARE(memberMoney("VIPRecord", QStringLiteral("P-ref")), cur("20"));
        // The accounted total is 200, not the 250 the member has. The next run measures its
        // surplus from here.
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIPResumeVIP where VIP = 'P-a'")), cur("200"));
        QCOMPARE(counter.money(QStringLiteral("select CalRecord from P_VIPResumeVIP where VIP = 'P-a'")), cur("200"));
        QCOMPARE(counter.value(QStringLiteral("select RType from P_VIPResumeVIP where VIP = 'P-a'")).toString(), ReferralPoints);
        // 300 less the accounted 200 is exactly one step, which is not enough, so the referrer
        // stays at 20.
        counter.run(QStringLiteral("update P_VIP set VIPRecord = 300 where P_VIP = 'P-a'"));
        QVERIFY(run(QDate(2026, 12, 17)));
        QCOMPARE(memberMoney("VIPRecord", QStringLiteral("P-ref")), cur("20"));
        // 301 passes the step by one point: one more credit of 10 makes 30, and a second row is
        // written for it.
        counter.run(QStringLiteral("update P_VIP set VIPRecord = 301 where P_VIP = 'P-a'"));
        QVERIFY(run(QDate(2026, 12, 17)));
        QCOMPARE(memberMoney("VIPRecord", QStringLiteral("P-ref")), cur("30"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPResumeVIP where VIP = 'P-a'")), 2);
    }

    // Two stations read the same credits due and send them one after the other: the second finds
    // the claim gone, stores nothing, and the referrer is credited once.
    void twoStationsCreditOnce_data()
    {
        QTest::addColumn<int>("rule");
        QTest::newRow("per referred member") << 0;
        QTest::newRow("per step of points") << 1;
    }
    void twoStationsCreditOnce()
    {
        QFETCH(int, rule);
        const QString ref = QStringLiteral("T%1-ref").arg(rule);
        // Removes the claims of earlier cases. Their referred cards may then be due again, which
        // is why the reads below are only compared with each other and checked for not being
        // empty, never for a fixed size.
        counter.run(QStringLiteral("delete from P_VIPResumeVIP"));
        counter.addMember(ref);
        counter.addMember(QStringLiteral("T%1-a").arg(rule), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("ResumeVIP"), ref}, {QStringLiteral("VIPRecord"), 250}});
        // Holds the kind of rule, 5 points per referred member, a step of 100 points and 10 points
        // per step, so both data rows can use it.
        Settlement::ReferralRule r{rule, cur("5"), cur("100"), cur("10")};
        // Reads the candidates for the rule in question and works out the credits, as one station
        // would. It writes nothing, so two calls in a row see the same state.
        auto read = [&] {
            DataPacket candidates;
            QString error;
            const bool ok = rule == 0 ? counter.dm->SocketCon->open(QStringLiteral("DPSQL"), Settlement::joinCandidatesSql(),
                                                                    {ReferralJoin}, &candidates, &error)
                                      : counter.dm->SocketCon->open(QStringLiteral("DPSQL"), Settlement::pointsCandidatesSql(),
                                                                    {QVariant::fromValue(r.step)}, &candidates, &error);
            if (!ok)
                qWarning().noquote() << error;
            return Settlement::credits(r, candidates);
        };
        // Both reads must come before the first send. If the second came after it, that station
        // would see the claim and have no credit for this card, and the collision would not be
        // tested.
        const QList<Settlement::Credit> first = read();
        const QList<Settlement::Credit> second = read();
        QCOMPARE(first.size(), second.size());
        QVERIFY(!first.isEmpty());
        const QDateTime now(QDate(2026, 12, 17), QTime(18, 0));
        QString error;
        DataPacket fields;
        // The field descriptions of the record table are needed by creditSteps to build its rows.
        QVERIFY(counter.dm->SocketCon->open(QStringLiteral("DPSQL"), Settlement::RecordFieldsSql, {}, &fields, &error));
        client::SavePlan one, two;
        QVERIFY(Settlement::creditSteps(rule, first, now, fields.fields, &one, &error));
        QVERIFY(Settlement::creditSteps(rule, second, now, fields.fields, &two, &error));
        QCOMPARE(one.send(*counter.dm->SocketCon, &error), int(MsgSaved));
        // This plan was built from the same state as the first, whose claims are now stored, so
        // the send must be refused.
        QVERIFY(two.send(*counter.dm->SocketCon, &error) != int(MsgSaved));
        // Credited once: 5 under rule 0, or 20 under rule 1, as 250 points hold two steps of 100
        // at 10 each. A second credit would show as 10 or 40.
        QCOMPARE(memberMoney("VIPRecord", ref), rule == 0 ? cur("5") : cur("20"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPResumeVIP where RVIP = ?"), {ref}), 1);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it; without that include the test would not link.
QTEST_MAIN(TestSettlement)
#include "tst_settlement.moc"
