// The headquarters link across the maintenance of the branch's account set, against the stand-in
// headquarters: after a restore or a rebuild every new row still goes up (counted at both ends),
// and no transfer runs while the set is being maintained, nor maintenance while a transfer runs.
#include "support/AccountSetFixture.h"
#include "support/HqChain.h"

#include "server/hqlink/LinkStep.h"
#include "server/hqlink/LinkTransfers.h"
#include "server/maintenance/AccountServer.h"
#include "server/maintenance/AccountSetActions.h"
#include "server/maintenance/AccountSetRebuild.h"

#include <QtTest>

namespace {

const QStringList Uploads = {QStringLiteral("UploadRequisitions"), QStringLiteral("UploadBillFlow"), QStringLiteral("UploadRetailData"),
                             QStringLiteral("SyncStoredValue")};

// Each kind of uploaded row: the local table, and the count of this branch's rows at headquarters.
struct Kind
{
    const char *name;
    const char *local;
    const char *headquarters;   // %1: the branch's name, bound
};
const Kind Kinds[] = {
    {"requisition", "select count(*) from L_SaleOutDetail D join L_SaleOut M on M.O_ID = D.O_ID where M.BillType = 0 and M.isUp = 1",
     "select count(*) from L_SaleOutDetail D join L_SaleOut M on M.O_ID = D.O_ID where M.BillType = 0 and M.L_ID = ?"},
    {"bill-flow", "select count(*) from D_SaleOutDetail where isUp = 1", "select count(*) from L_BillFlow where L_ID = ?"},
    {"sale", "select count(*) from P_PosDetail D join P_PosMaster M on M.P_ID = D.P_ID where M.isUp = 1",
     "select count(*) from L_PBillFlow where L_ID = ?"},
    {"gift", "select count(*) from P_VIPGoodsList where isUp = 1", "select count(*) from P_VIPGoodsList where F_ID = ?"},
    {"points", "select count(*) from P_VIPAddRecord where isUp = 1", "select count(*) from P_VIPAddRecord where F_ID = ?"},
    {"stored value", "select count(*) from P_VIPMoney where isUp = 1", "select count(*) from P_VIPMoney where F_Name = ?"},
};
constexpr int PerBatch = 2;   // rows of each kind a batch adds

} // namespace

class TestLinkMaintenance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void rowsWrittenBeforeTheUpgradeGoUp();
    void newRowsGoUpAfterARestoreOrRebuild_data();
    void newRowsGoUpAfterARestoreOrRebuild();
    void withdrawingAReissuedBillKeepsTheEarlierOne();
    void requisitionNumbersAfterARestore();
    void downloadsSinceTheBackupComeAgainAfterARestore();
    void noTransferDuringMaintenanceNorMaintenanceDuringATransfer();
    void restoreKilledInItsSwap_data();
    void restoreKilledInItsSwap();

private:
    bool addBatch(const QString &tag);
    bool upload(QStringList *log = nullptr);
    bool reconnect();
    // kind name -> (rows marked here, rows of this branch at headquarters)
    QMap<QString, std::pair<int, int>> counts();
    QString unsent();

    HqChain m_chain;
    std::unique_ptr<LinkBranch> m_branch;
    std::unique_ptr<AccountServer> m_server;
    std::unique_ptr<AccountFolder> m_folder;
};

void TestLinkMaintenance::initTestCase()
{
    QString error;
    QVERIFY2(m_chain.start(&error), qPrintable(error));
    m_branch = m_chain.addBranch(QStringLiteral("001"), QStringLiteral("东门店"), QStringLiteral("Branch-Pw-1"), nullptr, &error);
    QVERIFY2(m_branch, qPrintable(error));
    QVERIFY2(m_chain.enrol(*m_branch, &error), qPrintable(error));
    m_server = std::make_unique<AccountServer>(m_chain.cluster().settings());
    m_folder = std::make_unique<AccountFolder>();
    QVERIFY(m_folder->isValid());
}

void TestLinkMaintenance::cleanupTestCase()
{
    m_branch.reset();
    m_server.reset();
    m_chain.stop();
}

void TestLinkMaintenance::init()
{
    QVERIFY(reconnect());
    QVERIFY(m_chain.hqExec(QStringLiteral("truncate L_BillFlow, L_PBillFlow, P_VIPGoodsList, P_VIPAddRecord, P_VIPMoney, L_SaleOut, L_SaleOutDetail")));
    QVERIFY(m_branch->exec(QStringLiteral("truncate D_SaleOut, D_SaleOutDetail, P_PosMaster, P_PosDetail, P_VIPGoodsList, P_VIPAddRecord, "
                                          "P_VIPMoney, L_SaleOut, L_SaleOutDetail, LinkWatermark, LinkRetake")));
}

// The test's own connection: a restore or rebuild ends every session of the set.
bool TestLinkMaintenance::reconnect()
{
    QString error;
    m_branch->db = m_server->connect(m_branch->database, &error);
    if (!m_branch->db)
        qWarning("%s", qPrintable(error));
    return bool(m_branch->db);
}

// A requisition and a bill of the branch's own with their lines, a counter sale with its lines,
// gifts, points and stored-value movements: PerBatch rows of each kind, none sent.
bool TestLinkMaintenance::addBatch(const QString &tag)
{
    const QString name = m_branch->name;
    QStringList sql = {
        QStringLiteral("insert into D_SaleOut (O_ID, O_Date, BillType, is_ShenHe, is_Check2, Total, D_Num) values ('XS%1', '2026-03-01', 1, 1, 0, 2, 1)"),
        QStringLiteral("insert into P_PosMaster (P_ID, P_Date, Total, Discount, isUp) values ('P%1', '2026-03-02', 2, 1, 0)"),
        QStringLiteral("insert into L_SaleOut (O_ID, L_ID, O_Date, BillType, is_ShenHe, is_Check2, isUp) values ('RQ%1', '") + name
            + QStringLiteral("', '2026-03-04', 0, 1, 0, 0)"),
    };
    for (int i = 0; i < PerBatch; ++i) {
        sql << QStringLiteral("insert into L_SaleOutDetail (O_ID, G_ID, Price, O_Amount, Total) values ('RQ%1', 'G00%2', 1, 1, 1)").arg(tag).arg(i)
            << QStringLiteral("insert into D_SaleOutDetail (O_ID, G_ID, D_Num, Price, O_Amount, Total) values ('XS%1', 'G00%2', 1, 1, 1, 1)").arg(tag).arg(i)
            << QStringLiteral("insert into P_PosDetail (P_ID, G_ID, Price, P_Price, P_Amount, Total) values ('P%1', 'G00%2', 1, 1, 1, 1)").arg(tag).arg(i)
            << QStringLiteral("insert into P_VIPGoodsList (VIP, F_ID, VDate, Record, G_ID, isUp) values ('V%1', '%3', '2026-03-02', 1, 'G00%2', 0)")
                   .arg(tag).arg(i).arg(name)
            << QStringLiteral("insert into P_VIPAddRecord (P_VIP, F_ID, UDate, AddRecord, isUp) values ('V%1', '%3', '2026-03-02', %2, 0)")
                   .arg(tag).arg(i + 1).arg(name)
            << QStringLiteral("insert into P_VIPMoney (VIP, XFID, CMoney, MDate, isUp) values ('V%1', 'XF%1-%2', 5, '2026-03-02', 0)").arg(tag).arg(i);
    }
    for (QString &statement : sql)
        if (statement.contains(QLatin1String("%1")))
            statement = statement.arg(tag);
    for (const QString &statement : std::as_const(sql))
        if (!m_branch->exec(statement))
            return false;
    return true;
}

bool TestLinkMaintenance::upload(QStringList *log)
{
    BranchLink branch(*m_branch);
    if (!branch.link.ConnectHeadquarters())
        return false;
    LinkTransfers transfers(branch.link);
    bool all = true;
    for (const QString &transfer : Uploads)
        all = transfers.run(transfer) && all;
    if (log)
        *log = branch.view.lines;
    return all;
}

QMap<QString, std::pair<int, int>> TestLinkMaintenance::counts()
{
    QMap<QString, std::pair<int, int>> result;
    for (const Kind &kind : Kinds)
        result.insert(QString::fromLatin1(kind.name),
                      {m_branch->scalar(QString::fromLatin1(kind.local)).toInt(),
                       m_chain.hqScalar(QString::fromLatin1(kind.headquarters), {m_branch->name}).toInt()});
    return result;
}

// Rows not marked sent, by kind: empty when everything went up.
QString TestLinkMaintenance::unsent()
{
    return m_branch->scalar(QStringLiteral(
                                "select concat_ws(' ', (select nullif(count(*), 0) || ' requisitions' from L_SaleOut where isUp = 0), "
                                "(select nullif(count(*), 0) || ' lines' from D_SaleOutDetail where isUp = 0), "
                                "(select nullif(count(*), 0) || ' sales' from P_PosMaster where coalesce(isUp, 0) = 0), "
                                "(select nullif(count(*), 0) || ' gifts' from P_VIPGoodsList where coalesce(isUp, 0) = 0), "
                                "(select nullif(count(*), 0) || ' points' from P_VIPAddRecord where coalesce(isUp, 0) = 0), "
                                "(select nullif(count(*), 0) || ' movements' from P_VIPMoney where isUp = 0))"))
        .toString();
}

// A set from before the link kept generations: its unsent rows get the empty one at the link's
// first use, and they go up with the rows written afterwards, each once.
void TestLinkMaintenance::rowsWrittenBeforeTheUpgradeGoUp()
{
    QVERIFY(m_branch->exec(QStringLiteral("alter table D_SaleOutDetail drop column LinkGen; alter table P_PosDetail drop column LinkGen; "
                                          "alter table P_VIPGoodsList drop column LinkGen; alter table P_VIPAddRecord drop column LinkGen; "
                                          "alter table P_VIPMoney drop column LinkGen; alter table L_SaleOut drop column LinkGen")));
    QVERIFY(addBatch(QStringLiteral("A")));
    QStringList log;
    QVERIFY2(upload(&log), qPrintable(log.join(u'\n')));
    QVERIFY(addBatch(QStringLiteral("B")));
    QVERIFY2(upload(&log), qPrintable(log.join(u'\n')));
    QCOMPARE(unsent(), QString());
    const auto after = counts();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        QCOMPARE(it->first, 2 * PerBatch);
        QVERIFY2(it->second == 2 * PerBatch, qPrintable(QStringLiteral("%1: %2 at headquarters").arg(it.key()).arg(it->second)));
    }
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from P_VIPMoney where SrcGen = ''")).toInt(), PerBatch);
    QVERIFY(upload());
    QCOMPARE(counts(), after);
}

// Restore: a backup taken before the first batch went up; a second batch goes up; the backup comes
// back and new rows take the numbers the second batch had. Rebuild: both batches go up, the set is
// cleared and rebuilt, and new rows start over. Either way headquarters ends with every batch once,
// and the branch with its rows all marked.
void TestLinkMaintenance::newRowsGoUpAfterARestoreOrRebuild_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restore") << true;
    QTest::newRow("rebuild after a clearing") << false;
}

void TestLinkMaintenance::newRowsGoUpAfterARestoreOrRebuild()
{
    QFETCH(bool, restore);
    QString message;
    const QString backup = m_folder->file(QStringLiteral("BackUp/before.jqd"));
    QVERIFY(addBatch(QStringLiteral("A")));
    if (restore)
        QVERIFY2(accountsets::backup(*m_server, m_branch->database, backup, &message), qPrintable(message));
    QVERIFY(upload());
    QVERIFY(addBatch(QStringLiteral("B")));
    QVERIFY(upload());
    for (const auto &[local, there] : counts())
        QCOMPARE(there, 2 * PerBatch);

    m_branch->db.reset();
    if (restore) {
        QVERIFY2(accountsets::restore(*m_server, m_branch->database, backup, &message), qPrintable(message));
    } else {
        QVERIFY2(accountsets::clear(*m_server, m_branch->database, false, &message), qPrintable(message));
        AccountSetRebuild rebuild(*m_server, m_folder->path());
        QVERIFY2(rebuild.run(m_branch->database, false, &message), qPrintable(message));
    }
    QVERIFY(reconnect());
    // The rebuilt set's numbers go on from where the cleared rows had taken them.
    if (!restore)
        QVERIFY(m_branch->scalar(QStringLiteral("select nextval(pg_get_serial_sequence('p_posdetail', 'aut_id'))")).toInt() > 2 * PerBatch);

    QVERIFY(addBatch(QStringLiteral("C")));
    QStringList log;
    QVERIFY2(upload(&log), qPrintable(log.join(u'\n')));
    QCOMPARE(unsent(), QString());
    const auto after = counts();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Restored: batches A (sent after the backup, only marked now) and C here; rebuilt: C.
        QCOMPARE(it->first, (restore ? 2 : 1) * PerBatch);
        QVERIFY2(it->second == 3 * PerBatch, qPrintable(QStringLiteral("%1: %2 at headquarters").arg(it.key()).arg(it->second)));
    }
    // Sent again, nothing more goes up.
    QVERIFY(upload());
    QCOMPARE(counts(), after);
}

// A bill sent, the set restored from before it, and its number issued again for another bill:
// withdrawing the new bill takes only its own lines off headquarters.
void TestLinkMaintenance::withdrawingAReissuedBillKeepsTheEarlierOne()
{
    QString message;
    const QString backup = m_folder->file(QStringLiteral("BackUp/reissued.jqd"));
    QVERIFY2(accountsets::backup(*m_server, m_branch->database, backup, &message), qPrintable(message));
    const auto bill = [this](int lines) {
        QString sql = QStringLiteral("insert into D_SaleOut (O_ID, O_Date, BillType, is_ShenHe, is_Check2, Total, D_Num) "
                                     "values ('XS01', '2026-03-01', 1, 1, 0, 2, 1);");
        for (int i = 0; i < lines; ++i)
            sql += QStringLiteral("insert into D_SaleOutDetail (O_ID, G_ID, D_Num, Price, O_Amount, Total) values ('XS01', 'G%1', 1, 1, 1, 1);").arg(i);
        return m_branch->exec(sql);
    };
    QVERIFY(bill(2));
    QVERIFY(upload());
    m_branch->db.reset();
    QVERIFY2(accountsets::restore(*m_server, m_branch->database, backup, &message), qPrintable(message));
    QVERIFY(reconnect());
    QVERIFY(bill(1));
    QVERIFY(upload());
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_BillFlow where BillNo = 'XS01'")).toInt(), 3);

    QVERIFY(m_branch->exec(QStringLiteral("update D_SaleOut set is_Check2 = 1 where O_ID = 'XS01'")));
    QVERIFY(upload());
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select string_agg(G_ID, ',' order by G_ID) from L_BillFlow where BillNo = 'XS01'")).toString(),
             QStringLiteral("G0,G1"));
    QCOMPARE(m_branch->scalar(QStringLiteral("select isUp from D_SaleOutDetail where O_ID = 'XS01'")).toInt(), 0);
}

// The branch's programs number requisitions from the set's series. A restore does not give out
// again the number a requisition sent since the backup took; and a requisition numbered by hand
// with that number goes up beside the one headquarters holds.
void TestLinkMaintenance::requisitionNumbersAfterARestore()
{
    const auto requisition = [this](const QString &number) {
        return m_branch->exec(QStringLiteral("insert into L_SaleOut (O_ID, L_ID, O_Date, BillType, is_ShenHe, is_Check2, isUp) "
                                             "values (?, ?, '2026-03-04', 0, 1, 0, 0)"),
                              {number, m_branch->name})
               && m_branch->exec(QStringLiteral("insert into L_SaleOutDetail (O_ID, G_ID, Price, O_Amount, Total) values (?, 'G001', 1, 1, 1)"), {number});
    };
    const auto nextNumber = [this] {
        const int last = m_branch->scalar(QStringLiteral("update Dit_BillID set LastID = LastID + 1 where TableName = 'L_SaleOut' returning LastID")).toInt();
        return QStringLiteral("QH%1").arg(last, 4, 10, QChar(u'0'));
    };
    QString message;
    const QString backup = m_folder->file(QStringLiteral("BackUp/numbers.jqd"));
    QVERIFY2(accountsets::backup(*m_server, m_branch->database, backup, &message), qPrintable(message));
    const QString first = nextNumber();
    QVERIFY(requisition(first));
    QVERIFY(upload());
    m_branch->db.reset();
    QVERIFY2(accountsets::restore(*m_server, m_branch->database, backup, &message), qPrintable(message));
    QVERIFY(reconnect());

    const QString second = nextNumber();
    QVERIFY2(second != first, qPrintable(second));
    QVERIFY(requisition(second));
    QVERIFY(requisition(first));
    QStringList log;
    QVERIFY2(upload(&log), qPrintable(log.join(u'\n')));
    QCOMPARE(unsent(), QString());
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select string_agg(M.O_ID || ':' || (select count(*) from L_SaleOutDetail D where D.O_ID = M.O_ID), ',' "
                                             "order by M.O_ID) from L_SaleOut M where BillType = 0 and L_ID = ?"),
                              {m_branch->name})
                 .toString(),
             QStringLiteral("%1:1,%1-001:1,%2:1").arg(first, second));
}

// Downloaded after the backup, then lost with the restore: the other branches' stored-value
// movements and the distribution bills headquarters marked taken come again, each once. A bill
// taken and deleted here before the backup stays away.
void TestLinkMaintenance::downloadsSinceTheBackupComeAgainAfterARestore()
{
    const auto addBill = [this](const QString &number) {
        return m_chain.hqExec(QStringLiteral("insert into L_SaleOut (O_ID, L_ID, O_Date, BillType, is_ShenHe, is_Check2) values (?, ?, '2026-03-01', 1, 1, 0)"),
                              {number, m_branch->name})
               && m_chain.hqExec(QStringLiteral("insert into L_SaleOutDetail (O_ID, G_ID, Price, O_Amount, Total) values (?, 'G001', 1, 1, 1)"), {number});
    };
    const auto addMovement = [this](const QString &number) {
        return m_chain.hqExec(QStringLiteral("insert into P_VIPMoney (VIP, F_Name, F_ID, CMoney, MDate, XFID, isUp) "
                                             "values ('V9', '西门店', '西门店', 50, '2026-03-02', ?, 1)"),
                              {number});
    };
    const auto download = [this] {
        BranchLink branch(*m_branch);
        if (!branch.link.ConnectHeadquarters())
            return false;
        LinkTransfers transfers(branch.link);
        return transfers.run(QStringLiteral("DownloadDistributionBills")) && transfers.run(QStringLiteral("SyncStoredValue"));
    };
    const auto here = [this] {
        return m_branch->scalar(QStringLiteral("select concat_ws(' ', (select string_agg(O_ID || ':' || (select count(*) from L_SaleOutDetail D "
                                               "where D.O_ID = M.O_ID), ',' order by O_ID) from L_SaleOut M), "
                                               "(select string_agg(XFID, ',' order by XFID) from P_VIPMoney))"))
            .toString();
    };

    QVERIFY(addBill(QStringLiteral("PS00")));
    QVERIFY(download());
    QVERIFY(m_branch->exec(QStringLiteral("delete from L_SaleOutDetail where O_ID = 'PS00'; delete from L_SaleOut where O_ID = 'PS00'")));
    QString message;
    const QString backup = m_folder->file(QStringLiteral("BackUp/downloads.jqd"));
    QVERIFY2(accountsets::backup(*m_server, m_branch->database, backup, &message), qPrintable(message));
    QVERIFY(addBill(QStringLiteral("PS01")));
    QVERIFY(addMovement(QStringLiteral("XF1")));
    QVERIFY(download());
    QCOMPARE(here(), QStringLiteral("PS01:1 XF1"));
    QVERIFY(addMovement(QStringLiteral("XF2")));

    m_branch->db.reset();
    QVERIFY2(accountsets::restore(*m_server, m_branch->database, backup, &message), qPrintable(message));
    QVERIFY(reconnect());
    QCOMPARE(here(), QString());
    QVERIFY(download());
    QCOMPARE(here(), QStringLiteral("PS01:1 XF1,XF2"));
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from LinkRetake")).toInt(), 0);
    QVERIFY(download());
    QCOMPARE(here(), QStringLiteral("PS01:1 XF1,XF2"));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select string_agg(O_ID || ':' || isDown, ',' order by O_ID) from L_SaleOut")).toString(),
             QStringLiteral("PS00:1,PS01:1"));
}

// A scheduled transfer that comes due while the set is being rebuilt does not run (what it wrote
// into the old set would go with it, while headquarters counted it taken); the next one takes
// the bill into the rebuilt set. And a maintenance action waits while a transfer runs.
void TestLinkMaintenance::noTransferDuringMaintenanceNorMaintenanceDuringATransfer()
{
    QVERIFY(m_chain.hqExec(QStringLiteral("insert into L_SaleOut (O_ID, L_ID, O_Date, BillType, is_ShenHe, is_Check2) values "
                                          "('PS01', '东门店', '2026-03-01', 1, 1, 0)")));
    QVERIFY(m_chain.hqExec(QStringLiteral("insert into L_SaleOutDetail (O_ID, G_ID, Price, O_Amount, Total) values ('PS01', 'G001', 1, 1, 1)")));
    m_branch->db.reset();

    bool duringRebuild = true;
    QStringList lines;
    AccountSetRebuild rebuild(*m_server, m_folder->path());
    rebuild.onStep = [&](AccountSetRebuild::Step step, const QString &) {
        if (step != AccountSetRebuild::Step::TableCopied || lines.size() > 0)
            return;
        BranchLink branch(*m_branch);
        if (branch.link.ConnectHeadquarters())
            duringRebuild = LinkTransfers(branch.link).run(QStringLiteral("DownloadDistributionBills"));
        lines = branch.view.lines;
        lines << QStringLiteral("-");
    };
    QString message;
    QVERIFY2(rebuild.run(m_branch->database, false, &message), qPrintable(message));
    QVERIFY2(!duringRebuild, qPrintable(lines.join(u'\n')));
    QVERIFY2(lines.contains(QStringLiteral("帐套正在维护，这次不传输数据！")), qPrintable(lines.join(u'\n')));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS01'")).toInt(), 0);

    // During a transfer, a clearing of the set is refused.
    bool cleared = true;
    hqlink::setStepHook([&](const char *name) {
        if (qstrcmp(name, "bills.fetched") == 0)
            cleared = accountsets::clear(*m_server, m_branch->database, false, &message);
    });
    {
        BranchLink branch(*m_branch);
        QVERIFY(branch.link.ConnectHeadquarters());
        QVERIFY(LinkTransfers(branch.link).run(QStringLiteral("DownloadDistributionBills")));
    }
    hqlink::setStepHook({});
    QVERIFY(!cleared);
    QVERIFY2(message.startsWith(QStringLiteral("总部数据传输正在进行")), qPrintable(message));

    QVERIFY(reconnect());
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS01'")).toInt(), 1);
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = 'PS01'")).toInt(), 1);
}

// A restore killed in its swap: between the two renames the set's name has no database. The next
// transfer, restore or rebuild carries the swap through first (the restored database takes the
// name) and works; nothing is left under a work name.
void TestLinkMaintenance::restoreKilledInItsSwap_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("then");
    QTest::newRow("between the renames, then a transfer") << "swap.aside" << "transfer";
    QTest::newRow("between the renames, then a restore") << "swap.aside" << "restore";
    QTest::newRow("between the renames, then a rebuild") << "swap.aside" << "rebuild";
    QTest::newRow("before the old one is dropped, then a restore") << "swap.named" << "restore";
}

void TestLinkMaintenance::restoreKilledInItsSwap()
{
    QFETCH(QString, step);
    QFETCH(QString, then);
    QVERIFY(addBatch(QStringLiteral("A")));
    QString message;
    const QString backup = m_folder->file(QStringLiteral("BackUp/swap.jqd"));
    QVERIFY2(accountsets::backup(*m_server, m_branch->database, backup, &message), qPrintable(message));
    QVERIFY(addBatch(QStringLiteral("B")));
    m_branch->db.reset();

    const HqChain::RunResult killed = m_chain.run(*m_branch, {QStringLiteral("restore=") + backup}, 0, step);
    QVERIFY2(killed.exitCode == 86, qPrintable(killed.output));
    bool there = false;
    QVERIFY(m_server->databaseExists(m_branch->database, &there));
    QCOMPARE(there, step != QLatin1String("swap.aside"));

    if (then == QLatin1String("transfer")) {
        QStringList log;
        QVERIFY2(upload(&log), qPrintable(log.join(u'\n')));
    } else if (then == QLatin1String("restore")) {
        QVERIFY2(accountsets::restore(*m_server, m_branch->database, backup, &message), qPrintable(message));
    } else {
        AccountSetRebuild rebuild(*m_server, m_folder->path());
        QVERIFY2(rebuild.run(m_branch->database, false, &message), qPrintable(message));
    }
    QVERIFY(reconnect());
    // The backup's rows: batch A only.
    QCOMPARE(m_branch->scalar(QStringLiteral("select string_agg(P_ID, ',') from P_PosMaster")).toString(), QStringLiteral("PA"));
    QStringList left;
    for (const char *prefix : {AccountServer::WorkPrefix, AccountServer::AsidePrefix})
        left += accountfixture::databases(*m_server, QString::fromLatin1(prefix));
    QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));
    auto catalogue = m_server->connect(QString::fromLatin1(AccountServer::CatalogueDatabase));
    QVERIFY(catalogue);
    QCOMPARE(catalogue->scalar(QStringLiteral("select count(*) from AccountWork")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestLinkMaintenance)
#include "tst_linkmaintenance.moc"
