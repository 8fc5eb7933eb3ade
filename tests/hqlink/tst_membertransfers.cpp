// Member history and the points and stored-value rules coming down from the stand-in
// headquarters: each row once, however often the download runs or wherever it was killed, and the
// branch's triggers switched back on whatever happens to the run. The branch's member changes
// going up to the members headquarters has.
#include "support/HqChain.h"

#include "server/hqlink/LinkTransfers.h"
#include "server/hqlink/SysInit.h"

#include <QtTest>

namespace {

const QString History = QStringLiteral("DownloadMemberHistory");
// The rules come down in two transfers. The tests run both before they look at the tables, because
// rulesState covers the result of the pair.
const QStringList Rules = {QStringLiteral("DownloadPointsRules"), QStringLiteral("DownloadStoredValueRules")};
const QString MemberChanges = QStringLiteral("UploadMemberChanges");

} // namespace

class TestMemberTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this before each test function, so no test depends on the rows another one
    // left behind.
    void init();

    void historyComesDownOnceFromTheOtherBranches();
    void failedHistoryStoresNothingAndLeavesTheTriggersOn();
    void historyKilledAtEveryStep();
    void rulesReplaceTheBranchsAndComeOnce();
    void rulesKilledAtEveryStep();
    void memberChangesGoUpToTheMembersHeadquartersHas();
    void memberChangesKilledAtEveryStep();

private:
    bool reset(QString *error);
    QStringList historyState();
    QStringList rulesState();
    QStringList membersState();
    bool run(const QString &transfer, QStringList *log = nullptr);

    // The chain is declared first and so destroyed last, after the branch that was made from it.
    HqChain m_chain;
    std::unique_ptr<LinkBranch> m_branch;
};

void TestMemberTransfers::initTestCase()
{
    QString error;
    m_branch = m_chain.startWithBranch(&error);
    QVERIFY2(m_branch, qPrintable(error));
    // The branch's own trigger on the sale lines: it refuses every insert, so a download that
    // left it on would fail, and it must be on again after every run.
    QVERIFY(m_branch->exec(QStringLiteral(
        "create function refuse_line() returns trigger language plpgsql as $$ begin raise exception 'trigger on'; end $$; "
        "create trigger refuse_line before insert on L_PBillFlow for each row execute function refuse_line()")));
}

void TestMemberTransfers::cleanupTestCase()
{
    m_branch.reset();
    m_chain.stop();
}

void TestMemberTransfers::init()
{
    QString error;
    QVERIFY2(reset(&error), qPrintable(error));
}

// The kill tests call this again and again, so both scripts first empty their tables and restart
// the number columns. Each round then begins with the same rows and the same numbers.
bool TestMemberTransfers::reset(QString *error)
{
    // The history is spread over two sale tables, L_PBillFlow and P_BillFlow. The rows of 东门店 are
    // there to be left out: the history test expects only those of 西门店 and 南门店. The amount 0.0001
    // shows whether four decimals survive the trip.
    const QString hq = QStringLiteral(
        "truncate L_PBillFlow, P_BillFlow, P_VIPGoodsList, P_VIPAddRecord, P_GoodsType, P_Goods, P_RecordDiscount, "
        "P_BuyTotalDiscountRule, P_VIPSet, P_VIPMoneyCL restart identity; "
        "insert into L_PBillFlow (L_ID, P_ID, G_ID, VIPID, Total) values "
        "('西门店', 'S1', 'G001', 'V1', 10), ('西门店', 'S1', 'G002', 'V1', 0.0001), ('东门店', 'S9', 'G001', 'V1', 5); "
        "insert into P_BillFlow (F_ID, P_ID, G_ID, VIPID, Total) values ('南门店', 'S2', 'G003', 'V2', 7), ('东门店', 'S8', 'G003', 'V2', 1); "
        "insert into P_VIPAddRecord (P_VIP, F_ID, AddRecord, RedureRecord) values ('V1', '西门店', 3, 0), ('V1', '东门店', 4, 0); "
        "insert into P_VIPGoodsList (VIP, F_ID, G_ID, Record, Amount) values ('V2', '南门店', 'G009', 100, 1); "
        "insert into P_BuyTotalDiscountRule (Total, RecordType, CXNo) values (100, 2, 1); "
        "insert into P_GoodsType (TypeID, Name, Record, Total) values ('T1', '洗衣', 1.5, 10), ('T2', '干洗', 2, 0); "
        "insert into P_Goods (G_ID, Record, G_Name) values ('G001', 3, '衬衫'); "
        "insert into P_RecordDiscount (Record, disCount) values (500, 0.95); "
        "insert into P_VIPSet (RecordMoney, UseState, isFDSelf, CarType) values (1, '各店通用', 0, '储值卡'); "
        "insert into P_VIPMoneyCL (Aut_ID, CLName, CMoney, SMoney) values (7, '充500送50', 500, 50), (9, '充1000送150', 1000, 150); "
        "delete from P_VIP; "
        "insert into P_VIP (VIP, V_Name, V_Mobil) values ('V1', '张三', '130'), ('V2', '李四', null), ('V9', '王五', null)");
    // L_PBillFlow is only emptied here, never filled, since the refusing trigger would stop an
    // insert; a truncate does not fire it. The type t1 must meet headquarters' T1, T3 exists only
    // here, and the tier 旧档 is there to be replaced.
    const QString local = QStringLiteral(
        "truncate L_PBillFlow, P_VIPGoodsList, P_VIPAddRecord, P_GoodsType, P_Goods, P_RecordDiscount, "
        "P_BuyTotalDiscountRule, P_VIPSet, P_VIPMoneyCL restart identity; "
        "insert into P_GoodsType (TypeID, Name, Record) values ('t1', '旧名', 1), ('T3', '本店', 1); "
        "insert into P_VIPMoneyCL (CLName, CMoney, SMoney) values ('旧档', 1, 1); "
        // Flagged: a member headquarters knows (by number in any case) and one it does not; not
        // flagged: a change that stays here.
        "delete from P_VIP; "
        "insert into P_VIP (VIP, V_Name, V_Mobil, is_VIPPrice, DisCountNum, BirthDay, Remark, is_Check2) values "
        "('v1', '张三丰', '139', 1, 0.9, '1990-05-01', '改过', 1), ('V2', '李四改', '137', 0, 1, null, null, 0), "
        "('V3', '新会员', '135', 0, 1, null, null, 1)");
    return m_chain.resetSides(*m_branch, hq, local, error);
}

// Tables are told apart by the word at the start of a row, so one list can be compared as a whole.
// The trigger's own state is part of it: O is PostgreSQL's mark for a trigger that is enabled in
// the usual way, so a run that left it off changes the list.
QStringList TestMemberTransfers::historyState()
{
    PgConnection &db = *m_branch->db;
    return HqChain::rows(db, QStringLiteral("select 'sale', L_ID, P_ID, G_ID, VIPID, Total, HQSrc from L_PBillFlow"))
           + HqChain::rows(db, QStringLiteral("select 'points', P_VIP, F_ID, AddRecord from P_VIPAddRecord"))
           + HqChain::rows(db, QStringLiteral("select 'gift', VIP, F_ID, G_ID, Record from P_VIPGoodsList"))
           + HqChain::rows(db, QStringLiteral("select 'trigger', tgenabled from pg_trigger where tgname = 'refuse_line'"));
}

QStringList TestMemberTransfers::rulesState()
{
    PgConnection &db = *m_branch->db;
    return HqChain::rows(db, QStringLiteral("select 'rule', Total, RecordType, CXNo from P_BuyTotalDiscountRule"))
           + HqChain::rows(db, QStringLiteral("select 'type', TypeID, Name, Record, Total from P_GoodsType"))
           + HqChain::rows(db, QStringLiteral("select 'goods', G_ID, Record, G_Name from P_Goods"))
           + HqChain::rows(db, QStringLiteral("select 'discount', Record, disCount from P_RecordDiscount"))
           + HqChain::rows(db, QStringLiteral("select 'set', RecordMoney, UseState, isFDSelf, CarType from P_VIPSet"))
           + HqChain::rows(db, QStringLiteral("select 'tier', Aut_ID, CLName, CMoney, SMoney from P_VIPMoneyCL"));
}

// Both sides are read. is_Check2 is included on the branch's side, so a run that cleared the flags
// would show.
QStringList TestMemberTransfers::membersState()
{
    return HqChain::rows(m_chain.hq(), QStringLiteral("select 'hq', VIP, V_Name, V_Mobil, is_VIPPrice, DisCountNum, BirthDay, Remark from P_VIP"))
           + HqChain::rows(*m_branch->db, QStringLiteral("select 'branch', VIP, V_Name, is_Check2 from P_VIP"));
}

// The result is the transfer's success. The log is optional, and tests that only look at the
// tables leave it out.
bool TestMemberTransfers::run(const QString &transfer, QStringList *log)
{
    return HqChain::runHere(*m_branch, transfer, log);
}

void TestMemberTransfers::historyComesDownOnceFromTheOtherBranches()
{
    QVERIFY(run(History));
    const QStringList after = historyState();
    // Three sale lines from two tables: the last column is 0 for those out of L_PBillFlow and 1
    // for the one out of P_BillFlow. Points and gifts bring one row each, and the trigger is on
    // again.
    QCOMPARE(after, (QStringList{"sale|南门店|S2|G003|V2|7.0000|1", "sale|西门店|S1|G001|V1|10.0000|0", "sale|西门店|S1|G002|V1|0.0001|0",
                                 "points|V1|西门店|3.0000", "gift|V2|南门店|G009|100.0000", "trigger|O"}));
    // A sale line committed at headquarters after the run comes with the next one, alone.
    QVERIFY(m_chain.hqExec(QStringLiteral("insert into L_PBillFlow (L_ID, P_ID, G_ID, Total) values ('西门店', 'S3', 'G001', 1)")));
    QStringList log;
    QVERIFY(run(History, &log));
    // Only S3 is named as downloading, so the second run asked for the new bill and did not fetch
    // the earlier ones again.
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^在下载"))), QStringList{QStringLiteral("在下载....S3 数据")});
    QCOMPARE(historyState().size(), after.size() + 1);
}

void TestMemberTransfers::failedHistoryStoresNothingAndLeavesTheTriggersOn()
{
    // The constraint refuses one of the three sale lines, so the run breaks on a row while others
    // would be accepted.
    QVERIFY(m_branch->exec(QStringLiteral("alter table L_PBillFlow add constraint no_g002 check (G_ID <> 'G002')")));
    // The result is kept and checked only after the constraint is gone. QVERIFY leaves the
    // function when it fails, and the constraint would then spoil the tests that follow.
    const bool done = run(History);
    QVERIFY(m_branch->exec(QStringLiteral("alter table L_PBillFlow drop constraint no_g002")));
    QVERIFY(!done);
    // Not a single sale, point or gift may remain, not even the rows that were acceptable. Only
    // the trigger's line is left, and it says on.
    QCOMPARE(historyState(), QStringList{QStringLiteral("trigger|O")});
    QVERIFY(run(History));
    // The failed run must not have marked anything as fetched: all three sale lines arrive now.
    QCOMPARE(historyState().filter(QStringLiteral("sale|")).size(), 3);
}

void TestMemberTransfers::historyKilledAtEveryStep()
{
    QString error;
    // The helper is given the way back to the starting rows and the way to read the outcome, and
    // knows nothing of the tables itself.
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, {History}, [this](QString *why) { return reset(why); }, [this] { return historyState(); }, &error),
             qPrintable(error));
}

void TestMemberTransfers::rulesReplaceTheBranchsAndComeOnce()
{
    for (const QString &transfer : Rules)
        QVERIFY(run(transfer));
    const QStringList after = rulesState();
    // The branch's t1 with its old name has become T1 with headquarters' name and record, not a
    // second row beside it. The tier 旧档 is gone, and the downloaded tiers keep the numbers 7 and 9
    // and are not counted from 1.
    QCOMPARE(after, (QStringList{"rule|100.0000|2|1",
                                 // Known by type number in any case; the branch's own type stays.
                                 "type|T1|洗衣|1.5000|10.0000", "type|T2|干洗|2.0000|0.0000", "type|T3|本店|1.0000|0.0000",
                                 "goods|G001|3.0000|衬衫", "discount|500.0000|0.9500", "set|1.0000|各店通用|0|储值卡",
                                 // The tiers are headquarters', with its numbers.
                                 "tier|7|充500送50|500.0000|50.0000", "tier|9|充1000送150|1000.0000|150.0000"}));
    for (const QString &transfer : Rules)
        QVERIFY(run(transfer));
    // A repeated run must neither double a row nor renumber a tier.
    QCOMPARE(rulesState(), after);
    // A tier the branch adds afterwards takes a number of its own.
    QVERIFY(m_branch->exec(QStringLiteral("insert into P_VIPMoneyCL (CLName) values ('本店档')")));
    // The highest downloaded number is 9, so the next free one is 10. If the table's counter were
    // not moved on after the download, a new tier could get a number that is already taken.
    QCOMPARE(m_branch->scalar(QStringLiteral("select Aut_ID from P_VIPMoneyCL where CLName = '本店档'")).toInt(), 10);
}

void TestMemberTransfers::rulesKilledAtEveryStep()
{
    QString error;
    // Both transfers are passed together, so the state is compared after the pair and not halfway.
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, Rules, [this](QString *why) { return reset(why); }, [this] { return rulesState(); }, &error),
             qPrintable(error));
}

void TestMemberTransfers::memberChangesGoUpToTheMembersHeadquartersHas()
{
    // The expected branch rows are the same throughout, as the upload may not change the branch.
    // They stand in byte order, which puts V2 and V3 before v1.
    const QStringList branchRows = {"branch|V2|李四改|0", "branch|V3|新会员|1", "branch|v1|张三丰|1"};
    QStringList log;
    QVERIFY(run(MemberChanges, &log));
    QVERIFY2(log.contains(QStringLiteral("更新....数据.会员登记 完成！")), qPrintable(log.join(u'|')));
    const QStringList after = membersState();
    // v1 is matched to V1, whose number keeps its capital. V2 was changed at the branch but not
    // flagged, so headquarters keeps 李四. V3 is flagged but unknown at headquarters and is not
    // added, and V9 is unknown to the branch and stays as it was.
    QCOMPARE(after, QStringList({"hq|V1|张三丰|139|1|0.9000|1990-05-01 00:00:00|改过", "hq|V2|李四|∅|0|1.0000|∅|∅",
                                 "hq|V9|王五|∅|0|1.0000|∅|∅"})
                        + branchRows);
    // The flags stay, so the next run sends the same rows again: nothing changes at headquarters.
    QVERIFY(run(MemberChanges, &log));
    QCOMPARE(membersState(), after);

    // Headquarters refusing the changes: told, and sent again next time.
    QVERIFY(m_chain.hqExec(QStringLiteral("update P_VIP set V_Name = '张三' where VIP = 'V1'")));
    QVERIFY(m_chain.hqExec(QStringLiteral("alter table P_VIP add constraint no_sanfeng check (V_Name <> '张三丰')")));
    QVERIFY(!run(MemberChanges, &log));
    QVERIFY(m_chain.hqExec(QStringLiteral("alter table P_VIP drop constraint no_sanfeng")));
    QVERIFY2(log.contains(QStringLiteral("更新....数据.会员登记 错误！")), qPrintable(log.join(u'|')));
    // The refused change left the old name in place, so the retry below has something to do.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select V_Name from P_VIP where VIP = 'V1'")).toString(), QStringLiteral("张三"));
    QVERIFY(run(MemberChanges));
    // After the retry both sides match the first successful run, so the failure left no trace.
    QCOMPARE(membersState(), after);
}

void TestMemberTransfers::memberChangesKilledAtEveryStep()
{
    QString error;
    // The compared state includes headquarters' rows, so a change that was only half sent would
    // show.
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, {MemberChanges}, [this](QString *why) { return reset(why); },
                                     [this] { return membersState(); }, &error),
             qPrintable(error));
}

// No widget is used here, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestMemberTransfers)
#include "tst_membertransfers.moc"
