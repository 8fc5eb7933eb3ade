// Stored value between the branch and headquarters: the branch's movements go up once, the other
// branches' come down once, a movement committed late at headquarters is not skipped, and after a
// run killed at any step and run again every card's balance is the same on both sides.
#include "support/HqChain.h"

#include "server/hqlink/LinkTransfers.h"
#include "server/hqlink/SysInit.h"
#include "server/maintenance/AccountServer.h"

#include <QtTest>

namespace {

const QString Sync = QStringLiteral("SyncStoredValue");

} // namespace

class TestStoredValue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void movementsGoUpAndComeDownOnce();
    void movementCommittedLateIsTakenNextTime();
    void killedAtEveryStepKeepsTheBalances();

private:
    bool reset(QString *error);
    QStringList state();
    bool run(QStringList *log = nullptr);

    HqChain m_chain;
    std::unique_ptr<LinkBranch> m_branch;
};

void TestStoredValue::initTestCase()
{
    QString error;
    m_branch = m_chain.startWithBranch(&error);
    QVERIFY2(m_branch, qPrintable(error));
}

void TestStoredValue::cleanupTestCase()
{
    m_branch.reset();
    m_chain.stop();
}

void TestStoredValue::init()
{
    QString error;
    QVERIFY2(reset(&error), qPrintable(error));
}

// Headquarters holds movements of another branch; the branch has its own, not sent yet.
bool TestStoredValue::reset(QString *error)
{
    const QString hq = QStringLiteral(
        "truncate P_VIPMoney restart identity; "
        "insert into P_VIPMoney (VIP, F_Name, F_ID, SrcAut_ID, CZTT, CMoney, YMoney, MDate, XFID, Operator) values "
        "('V1', '西门店', '西门店', 1, '充值', 500, 500, '2026-03-01 08:00', 'X1', '李'), "
        "('V1', '西门店', '西门店', 2, '消费', -120.5, 379.5, '2026-03-01 09:00', 'X2', '李'), "
        "('V2', '西门店', '西门店', 3, '充值', 0.0001, 0.0001, '2026-03-01 10:00', 'X3', '李')");
    const QString local = QStringLiteral(
        "truncate P_VIPMoney restart identity; truncate P_VIPSet restart identity; "
        "insert into P_VIPMoney (VIP, CZTT, CMoney, YMoney, MDate, XFID, Operator, isUp) values "
        "('V1', '消费', -79.5, 300, '2026-03-02 08:00', 'L1', '钱', 0), "
        "('V2', '充值', 200, 200.0001, '2026-03-02 09:00', 'L2', '钱', 0), "
        "('V3', '充值', 50, 50, '2026-03-02 10:00', 'L3', '钱', 0)");
    return m_chain.resetSides(*m_branch, hq, local, error);
}

// Every movement on both sides, and whether each card's balance agrees between them.
QStringList TestStoredValue::state()
{
    QStringList lines = HqChain::rows(*m_branch->db, QStringLiteral("select 'branch', VIP, CZTT, CMoney, XFID, coalesce(F_Name, '-'), isUp, "
                                                                    "FAut_ID is null from P_VIPMoney"))
                        + HqChain::rows(m_chain.hq(), QStringLiteral("select 'hq', VIP, CZTT, CMoney, XFID, F_Name, F_ID from P_VIPMoney"));
    const QString balances = QStringLiteral("select VIP, sum(CMoney) from P_VIPMoney group by VIP");
    const QStringList branchBalances = HqChain::rows(*m_branch->db, balances);
    const QStringList hqBalances = HqChain::rows(m_chain.hq(), balances);
    lines << (branchBalances == hqBalances ? QStringLiteral("balances agree")
                                           : QStringLiteral("balances differ: %1 / %2").arg(branchBalances.join(u' '), hqBalances.join(u' ')));
    return lines;
}

bool TestStoredValue::run(QStringList *log)
{
    return HqChain::runHere(*m_branch, Sync, log);
}

void TestStoredValue::movementsGoUpAndComeDownOnce()
{
    QStringList log;
    QVERIFY(run(&log));
    const QStringList after = state();
    const QStringList expected = {
        // The branch's own: sent and marked, under the branch's name at headquarters.
        "branch|V1|消费|-79.5000|L1|-|1|true", "branch|V3|充值|50.0000|L3|-|1|true",
        "hq|V1|消费|-79.5000|L1|东门店|东门店", "hq|V3|充值|50.0000|L3|东门店|东门店",
        // The other branch's, each once, with headquarters' row number.
        "branch|V1|充值|500.0000|X1|西门店|1|false", "branch|V2|充值|0.0001|X3|西门店|1|false",
        "balances agree"};
    for (const QString &line : expected)
        QVERIFY2(after.contains(line), qPrintable(line + u'\n' + after.join(u'\n')));
    QCOMPARE(after.size(), 6 + 6 + 1);
    QVERIFY(log.contains(QStringLiteral("正在上传....储值卡消费 完成")));
    // Headquarters knows which branch row each came from, so a resend cannot store it twice.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(distinct SrcAut_ID) from P_VIPMoney where F_Name = '东门店'")).toInt(), 3);

    QVERIFY(run(&log));
    QVERIFY2(log.filter(QStringLiteral("储值卡消费")).isEmpty(), qPrintable(log.join(u'\n')));
    QCOMPARE(state(), after);
}

void TestStoredValue::movementCommittedLateIsTakenNextTime()
{
    // A movement whose transaction started before the run and commits after it: a watermark by
    // row number would pass over it once a later row had been taken.
    AccountServer server(m_chain.cluster().settings());
    QString error;
    auto late = server.connect(HqChain::database(), &error);
    QVERIFY2(late, qPrintable(error));
    QVERIFY2(late->exec(QStringLiteral("begin; insert into P_VIPMoney (VIP, F_Name, F_ID, SrcAut_ID, CZTT, CMoney, XFID) "
                                       "values ('V2', '西门店', '西门店', 4, '消费', -0.0001, 'X4')"),
                        {}, &error),
             qPrintable(error));
    QVERIFY(m_chain.hqExec(QStringLiteral("insert into P_VIPMoney (VIP, F_Name, F_ID, SrcAut_ID, CZTT, CMoney, XFID) "
                                          "values ('V1', '西门店', '西门店', 5, '充值', 10, 'X5')")));
    QVERIFY(run());
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from P_VIPMoney where XFID in ('X4', 'X5')")).toInt(), 1);
    QVERIFY2(late->exec(QStringLiteral("commit"), {}, &error), qPrintable(error));
    QVERIFY(run());
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from P_VIPMoney where XFID in ('X4', 'X5')")).toInt(), 2);
    QCOMPARE(state().last(), QStringLiteral("balances agree"));
}

void TestStoredValue::killedAtEveryStepKeepsTheBalances()
{
    QString error;
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, {Sync}, [this](QString *why) { return reset(why); }, [this] { return state(); }, &error),
             qPrintable(error));
    QCOMPARE(state().last(), QStringLiteral("balances agree"));
}

QTEST_GUILESS_MAIN(TestStoredValue)
#include "tst_storedvalue.moc"
