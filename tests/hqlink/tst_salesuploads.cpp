// The stock, bill-flow and retail uploads against the stand-in headquarters: what each sends and
// marks, that a second run sends nothing, that a withdrawn bill leaves headquarters, and that a
// run killed at any step and run again stores nothing twice at headquarters.
#include "support/HqChain.h"

#include "server/hqlink/LinkStep.h"
#include "server/hqlink/LinkTransfers.h"
#include "server/hqlink/SysInit.h"

#include <QtTest>

namespace {

const QStringList Uploads = {QStringLiteral("UploadBranchStock"), QStringLiteral("UploadBillFlow"), QStringLiteral("UploadRetailData")};

} // namespace

class TestSalesUploads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void uploadsSendWhatIsNewAndMarkIt();
    void withdrawnBillLeavesHeadquarters();
    void saleLineAddedDuringTheUploadGoesNext();
    void uploadsKilledAtEveryStep();
    void noTransferStartsInsideAnother();

private:
    bool reset(QString *error);
    QStringList state();
    bool run(const QString &transfer, QStringList *log = nullptr);

    HqChain m_chain;
    std::unique_ptr<LinkBranch> m_branch;
};

void TestSalesUploads::initTestCase()
{
    QString error;
    m_branch = m_chain.startWithBranch(&error);
    QVERIFY2(m_branch, qPrintable(error));
}

void TestSalesUploads::cleanupTestCase()
{
    m_branch.reset();
    m_chain.stop();
}

void TestSalesUploads::init()
{
    QString error;
    QVERIFY2(reset(&error), qPrintable(error));
}

// The branch's stock, two approved bills and one not, a counter sale not sent and one sent, a
// points movement of its own and one that came from another branch.
bool TestSalesUploads::reset(QString *error)
{
    const QString hq = QStringLiteral(
        "truncate L_StoreGoodsSum, L_BillFlow, L_PBillFlow, P_VIPAddRecord, P_VIPGoodsList restart identity; "
        "insert into L_StoreGoodsSum (L_ID, StoreID, G_ID, CColor, S_Sum, S1, Price) values "
        "('东门店', 'K1', 'G001', '黑', 1, 1, 10), ('西门店', 'K1', 'G001', '黑', 7, 7, 10)");
    const QString local = QStringLiteral(
        "truncate S_StoreGoodsSum, D_SaleOut, D_SaleOutDetail, P_PosMaster, P_PosDetail, P_VIPAddRecord, P_VIPGoodsList restart identity; "
        "insert into S_StoreGoodsSum (StoreID, G_ID, CColor, S_Sum, S1, Price, isUp) values "
        "('K1', 'G001', '黑', 5, 5, 10, 0), ('K1', 'G002', null, 2, 2, 0.0001, 0), ('K1', 'G003', null, 9, 9, 1, 1); "
        "insert into D_SaleOut (O_ID, O_Date, BillType, is_ShenHe, is_Check2, Total, D_Num, Remark) values "
        "('XS01', '2026-03-01 08:00', 1, 1, 0, 30, 1, '批发'), ('XS02', '2026-03-01 09:00', 2, 1, 0, -5, 1, null), "
        "('XS03', '2026-03-01 10:00', 1, 0, 0, 7, 1, '未审'); "
        "insert into D_SaleOutDetail (O_ID, G_ID, D_Num, Price, O_Amount, Total) values "
        "('XS01', 'G001', 1, 10, 2, 20), ('XS01', 'G002', 1, 10, 1, 10), ('XS02', 'G001', 1, 5, -1, -5), ('XS03', 'G001', 1, 7, 1, 7); "
        "insert into P_PosMaster (P_ID, P_Date, Total, Discount, isUp) values "
        "('P01', '2026-03-02 08:00', 20.5, 1, null), ('P02', '2026-03-02 09:00', 3, 1, 1); "
        "insert into P_PosDetail (P_ID, G_ID, Price, P_Price, P_Amount, Total, bTJ) values "
        "('P01', 'G001', 10, 10, 1, 10, 0), ('P01', 'G002', 10.5, 10.5, 1, 10.5, 1), ('P02', 'G003', 3, 3, 1, 3, 0); "
        "insert into P_VIPAddRecord (P_VIP, F_ID, UDate, AddRecord, isUp) values "
        "('V1', '东门店', '2026-03-02 08:00', 5, 0), ('V2', '西门店', '2026-03-02 08:00', 9, 1)");
    return m_chain.resetSides(*m_branch, hq, local, error);
}

QStringList TestSalesUploads::state()
{
    PgConnection &branch = *m_branch->db;
    PgConnection &hq = m_chain.hq();
    return HqChain::rows(branch, QStringLiteral("select 'stock', G_ID, isUp from S_StoreGoodsSum"))
           + HqChain::rows(branch, QStringLiteral("select 'line', O_ID, G_ID, isUp from D_SaleOutDetail"))
           + HqChain::rows(branch, QStringLiteral("select 'sale', P_ID, coalesce(isUp, 0) from P_PosMaster"))
           + HqChain::rows(branch, QStringLiteral("select 'points', P_VIP, coalesce(isUp, 0) from P_VIPAddRecord"))
           + HqChain::rows(hq, QStringLiteral("select 'hqstock', L_ID, StoreID, G_ID, coalesce(CColor, '-'), S_Sum, S1, Price from L_StoreGoodsSum"))
           + HqChain::rows(hq, QStringLiteral("select 'hqflow', L_ID, BillNo, BillTypeID, G_ID, OAmount, Total, BillTotal from L_BillFlow"))
           + HqChain::rows(hq, QStringLiteral("select 'hqretail', L_ID, P_ID, G_ID, Total, BillTotal from L_PBillFlow"))
           + HqChain::rows(hq, QStringLiteral("select 'hqpoints', F_ID, P_VIP, AddRecord from P_VIPAddRecord"));
}

bool TestSalesUploads::run(const QString &transfer, QStringList *log)
{
    return HqChain::runHere(*m_branch, transfer, log);
}

void TestSalesUploads::uploadsSendWhatIsNewAndMarkIt()
{
    for (const QString &transfer : Uploads)
        QVERIFY2(run(transfer), qPrintable(transfer));
    const QStringList after = state();
    const QStringList expected = {
        // Stock: this branch's row at headquarters takes the branch's figures, a new one is added,
        // another branch's row stays, the row sent before is not sent again.
        "hqstock|东门店|K1|G001|黑|5.0000|5.0000|10.0000", "hqstock|东门店|K1|G002|-|2.0000|2.0000|0.0001",
        "hqstock|西门店|K1|G001|黑|7.0000|7.0000|10.0000", "stock|G001|1", "stock|G002|1", "stock|G003|1",
        // Bill flow: the approved bills' lines, each once; the unapproved bill stays unsent.
        "hqflow|东门店|XS01|1|G001|2.0000|20.0000|30.0000", "hqflow|东门店|XS01|1|G002|1.0000|10.0000|30.0000",
        "hqflow|东门店|XS02|2|G001|-1.0000|-5.0000|-5.0000", "line|XS01|G001|1", "line|XS03|G001|0",
        // Retail: the unsent sale's lines; points of this branch only.
        "hqretail|东门店|P01|G001|10.0000|20.5000", "hqretail|东门店|P01|G002|10.5000|20.5000", "sale|P01|1",
        "hqpoints|东门店|V1|5.0000", "points|V1|1", "points|V2|1"};
    for (const QString &line : expected)
        QVERIFY2(after.contains(line), qPrintable(line + u'\n' + after.join(u'\n')));
    QCOMPARE(after.filter(QStringLiteral("hqstock|")).size(), 3);
    QCOMPARE(after.filter(QStringLiteral("hqflow|")).size(), 3);
    QCOMPARE(after.filter(QStringLiteral("hqretail|")).size(), 2);
    QCOMPARE(after.filter(QStringLiteral("hqpoints|")).size(), 1);

    for (const QString &transfer : Uploads) {
        QStringList log;
        QVERIFY(run(transfer, &log));
        QVERIFY2(log.filter(QStringLiteral("在上传....")).isEmpty(), qPrintable(log.join(u'\n')));
    }
    QCOMPARE(state(), after);
}

void TestSalesUploads::withdrawnBillLeavesHeadquarters()
{
    QVERIFY(run(QStringLiteral("UploadBillFlow")));
    QVERIFY(m_branch->exec(QStringLiteral("update D_SaleOut set is_Check2 = 1 where O_ID = 'XS01'")));
    QVERIFY(run(QStringLiteral("UploadBillFlow")));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_BillFlow where BillNo = 'XS01'")).toInt(), 0);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_BillFlow where BillNo = 'XS02'")).toInt(), 1);
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from D_SaleOutDetail where O_ID = 'XS01' and isUp = 1")).toInt(), 0);
    // Approved again, it goes up again.
    QVERIFY(m_branch->exec(QStringLiteral("update D_SaleOut set is_Check2 = 0 where O_ID = 'XS01'")));
    QVERIFY(run(QStringLiteral("UploadBillFlow")));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_BillFlow where BillNo = 'XS01'")).toInt(), 2);
}

// A line added to a sale after the upload read it (the counter still adding to the sale) keeps
// the sale unmarked; the next run sends that line alone and marks the sale.
void TestSalesUploads::saleLineAddedDuringTheUploadGoesNext()
{
    bool added = false;
    hqlink::setStepHook([&](const char *name) {
        if (qstrcmp(name, "upload.checked") == 0 && !added)
            added = m_branch->exec(QStringLiteral("insert into P_PosDetail (P_ID, G_ID, Price, P_Price, P_Amount, Total) "
                                                  "values ('P01', 'G009', 1, 1, 1, 1)"));
    });
    const bool first = run(QStringLiteral("UploadRetailData"));
    hqlink::setStepHook({});
    QVERIFY(first);
    QVERIFY(added);
    QCOMPARE(m_branch->scalar(QStringLiteral("select coalesce(isUp, 0) from P_PosMaster where P_ID = 'P01'")).toInt(), 0);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_PBillFlow where P_ID = 'P01'")).toInt(), 2);

    QStringList log;
    QVERIFY(run(QStringLiteral("UploadRetailData"), &log));
    QCOMPARE(log.filter(QStringLiteral("在上传....P01")).size(), 1);
    QCOMPARE(m_branch->scalar(QStringLiteral("select isUp from P_PosMaster where P_ID = 'P01'")).toInt(), 1);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select string_agg(G_ID, ',' order by G_ID) from L_PBillFlow where P_ID = 'P01'")).toString(),
             QStringLiteral("G001,G002,G009"));
}

void TestSalesUploads::uploadsKilledAtEveryStep()
{
    QString error;
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, Uploads, [this](QString *why) { return reset(why); }, [this] { return state(); }, &error),
             qPrintable(error));
}

// A transfer running long enough for the console to give up its Busy: the schedule's next tick,
// inside it, starts nothing on its connection; the running one ends whole and the other's rows go
// up at its own turn.
void TestSalesUploads::noTransferStartsInsideAnother()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    LinkTransfers transfers(branch.link);
    int ticks = 0;
    bool innerRan = false;
    hqlink::setStepHook([&](const char *name) {
        if (qstrcmp(name, "upload.checked") != 0 || ticks++ > 0)
            return;
        branch.host.setBusy(false);   // what the console does after a long run
        if (!branch.host.busy() && branch.link.ConnectHeadquarters())
            innerRan = transfers.run(QStringLiteral("UploadBillFlow"));
    });
    const bool outer = transfers.run(QStringLiteral("UploadRetailData"));
    hqlink::setStepHook({});
    QVERIFY(outer);
    QVERIFY(ticks > 0);
    QVERIFY(!innerRan);
    QVERIFY(branch.view.lines.contains(QStringLiteral("上一次的数据传输还没有结束，请稍后！")));
    QStringList after = state();
    QCOMPARE(after.filter(QStringLiteral("hqretail|")).size(), 2);
    QCOMPARE(after.filter(QStringLiteral("hqflow|")).size(), 0);
    QVERIFY(after.contains(QStringLiteral("sale|P01|1")));
    QVERIFY(after.contains(QStringLiteral("line|XS01|G001|0")));

    QVERIFY(transfers.run(QStringLiteral("UploadBillFlow")));
    after = state();
    QCOMPARE(after.filter(QStringLiteral("hqflow|")).size(), 3);
    QVERIFY(after.contains(QStringLiteral("line|XS01|G001|1")));
}

QTEST_GUILESS_MAIN(TestSalesUploads)
#include "tst_salesuploads.moc"
