// The bill downloads (distribution bills, incoming and outgoing transfers) and the requisition
// and acceptance uploads, against the stand-in headquarters: what each moves, that a second run
// moves nothing, and that a run killed at any step and run again loses and duplicates nothing.
#include "support/HqChain.h"

#include "server/hqlink/FixedTransfers.h"
#include "server/hqlink/LinkStep.h"
#include "server/hqlink/LinkTransfers.h"
#include "server/hqlink/SysInit.h"
#include "server/maintenance/AccountServer.h"

#include <QtTest>

namespace {

// Runs each named transfer through HqChain against a real pair of databases and compares what both
// sides hold afterwards. Before each test, and before each row of a data-driven one, both sides
// are refilled with the same small set of bills, in which nearly every excluded bill differs from
// a taken one in a single respect. Tests then disturb one side with a trigger, a constraint, a
// renumbered bill or a step hook, run the transfer, and read the result from the log, the stamps
// and the state lists. The state lists put branch and headquarters into one comparable value,
// which the kill tests rely on too.
const QStringList Downloads = {QStringLiteral("DownloadDistributionBills"), QStringLiteral("DownloadIncomingTransfers"),
                               QStringLiteral("DownloadOutgoingTransfers")};
// Used only by the kill test. The second upload has nothing to send until the downloads have run
// and acceptLocally() has approved what they brought, so that test prepares more than a plain
// reset.
const QStringList Uploads = {QStringLiteral("UploadRequisitions"), QStringLiteral("UploadAcceptance")};

} // namespace

// Qt Test runs every private slot as a test, apart from the set-up and clean-up names and the
// _data slot that feeds its namesake. Helpers therefore sit in the plain private section, where
// they are not taken for tests.
class TestBillTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void downloadsTakeTheBranchsApprovedBills();
    void secondDownloadMovesNothing();
    void refusedMarksKeepTheStampAndTheBillsComeBackOnce();
    void localFailureStoresNothingAndKeepsTheBillsOnRecord();
    void downloadsKilledAtEveryStep();
    void headquartersBillWithALocalBillsNumberIsNotTaken();
    void requisitionsGoUpOnceWithTheirLines();
    void requisitionNumberHeldAtHeadquarters_data();
    void requisitionNumberHeldAtHeadquarters();
    void requisitionOfAnotherBranchIsRefused();
    void requisitionLineAddedDuringTheUploadGoesNext();
    void acceptanceStopsAtTheFirstBillHeadquartersRefuses();
    void uploadsKilledAtEveryStep();

private:
    bool reset(QString *error);
    QStringList downloadState();
    QStringList uploadState();
    bool run(const QString &transfer, QStringList *log = nullptr);
    void acceptLocally();

    // Declared before m_branch because members are destroyed in reverse order: the branch goes
    // first even when cleanupTestCase() did not get to release it.
    HqChain m_chain;
    std::unique_ptr<LinkBranch> m_branch;
};

// Both sides are started once for the whole class, and init() only refills them. Whatever a test
// changes beyond rows, such as a trigger or a constraint, outlives it unless the test takes it
// back itself.
void TestBillTransfers::initTestCase()
{
    QString error;
    m_branch = m_chain.startWithBranch(&error);
    QVERIFY2(m_branch, qPrintable(error));
}

// The branch is released before the chain it came from is stopped.
void TestBillTransfers::cleanupTestCase()
{
    m_branch.reset();
    m_chain.stop();
}

void TestBillTransfers::init()
{
    QString error;
    QVERIFY2(reset(&error), qPrintable(error));
}

// Headquarters' bills for this branch and others, the branch's requisitions; no stamps, no files.
bool TestBillTransfers::reset(QString *error)
{
    // PS01 and PS02 are the distribution bills to take. PS03 fails on is_ShenHe = 0, PS04 on
    // is_Check2 = 1, and PS05 on its branch. The two transfers are mirror images: DH01 names this
    // branch in IL_ID, DH02 names it in L_ID. Restarting the identities gives the lines the same
    // Aut_ID after each reset, which matters because that number ends up in the branch's BID and
    // so in the compared state.
    const QString hq = QStringLiteral(
        "truncate L_SaleOut, L_SaleOutDetail restart identity; "
        "insert into L_SaleOut (O_ID, L_ID, IL_ID, O_Date, BillType, is_ShenHe, is_Check2, Way, Invoice, D_Num, Operator, O_FinishDate, Remark) values "
        "('PS01', '东门店', null, '2026-03-01 08:00', 1, 1, 0, '欠款', '发票', 2, '王', '2026-03-05 00:00', '第一批'), "
        "('PS02', '东门店', null, '2026-03-02 08:00', 1, 1, 0, '现金', null, 1, '王', null, null), "
        "('PS03', '东门店', null, '2026-03-02 09:00', 1, 0, 0, null, null, 1, '王', null, '未审核'), "
        "('PS04', '东门店', null, '2026-03-02 10:00', 1, 1, 1, null, null, 1, '王', null, '作废'), "
        "('PS05', '西门店', null, '2026-03-02 11:00', 1, 1, 0, null, null, 1, '王', null, '别店'), "
        "('DH01', '西门店', '东门店', '2026-03-03 08:00', 3, 1, 0, '欠款', '发票', 3, '李', null, '调入'), "
        "('DH02', '东门店', '西门店', '2026-03-03 09:00', 3, 1, 0, null, null, 3, '赵', null, '调出'); "
        "insert into L_SaleOutDetail (O_ID, G_ID, CColor, Price, O_Amount, Total, D_Num, S1, S2, isPresent, OrderID, UserMem1, cal1) values "
        "('PS01', 'G001', '黑', 128.5, 2, 257, 2, 1, 1, 1, 'DD1', '注', 1.5), ('PS01', 'G002', null, 0.0001, 1, 0.0001, 2, 1, 0, 0, null, null, null), "
        "('PS02', 'G003', '蓝', 10, 3, 30, 1, 0, 3, 0, null, null, null), ('PS03', 'G001', null, 1, 1, 1, 1, 1, 0, 0, null, null, null), "
        "('PS05', 'G001', null, 1, 1, 1, 1, 1, 0, 0, null, null, null), ('DH01', 'G004', '红', 5, 4, 20, 3, 4, 0, 0, null, null, null), "
        "('DH02', 'G005', null, 6, 1, 6, 3, 1, 0, 0, null, null, null)");
    // Only RQ01 is ready to go up: RQ02 has is_ShenHe = 0 and RQ03 has is_Check2 = 1. RQ01's lines
    // carry counts of 5 and 7, so a count copied from the branch could not pass for the 1 that
    // headquarters is expected to get.
    const QString local = QStringLiteral(
        "truncate L_SaleOut, L_SaleOutDetail restart identity; "
        "insert into L_SaleOut (O_ID, L_ID, O_Date, BillType, is_ShenHe, is_Check2, isUp, Operator, SaleGath, Remark, D_Num) values "
        "('RQ01', '东门店', '2026-03-04 08:00', 0, 1, 0, 0, '钱', 12.5, '请货', 5), ('RQ02', '东门店', '2026-03-04 09:00', 0, 0, 0, 0, '钱', 0, null, 1), "
        "('RQ03', '东门店', '2026-03-04 10:00', 0, 1, 1, 0, '钱', 0, null, 1); "
        "insert into L_SaleOutDetail (O_ID, G_ID, CColor, Price, O_Amount, Total, D_Num, S1, S2, BID) values "
        "('RQ01', 'G001', '黑', 128.5, 4, 514, 5, 2, 2, null), ('RQ01', 'G002', null, 1, 1, 1, 7, 1, 0, null), "
        "('RQ02', 'G001', null, 1, 1, 1, 1, 1, 0, null)");
    if (!m_chain.resetSides(*m_branch, hq, local, error))
        return false;
    // Some tests take the mere presence of these error files as proof that a refusal was recorded,
    // so leftovers of an earlier test must go first.
    const QDir home(m_branch->home());
    QFile::remove(home.filePath(QStringLiteral("TradError.ini")));
    QDir(home.filePath(QStringLiteral("PSErrorData"))).removeRecursively();
    return true;
}

// Each row becomes one text with its fields joined by "|" and null shown as ∅. The leading tag
// (bill, line, hq) lets tests pick a table by pattern. Headquarters' marks are part of the list,
// so two equal states mean the same rows stored and the same bills marked.
QStringList TestBillTransfers::downloadState()
{
    return HqChain::rows(*m_branch->db, QStringLiteral("select 'bill', O_ID, BillType, L_ID, IL_ID, Way, Invoice, D_Num, B_ID, DepID, Operator, "
                                                       "O_FinishDate, Remark from L_SaleOut"))
           + HqChain::rows(*m_branch->db, QStringLiteral("select 'line', O_ID, BID, D_ID, G_ID, CColor, D_Num, Price, S1, S2, isPresent, OrderID, "
                                                         "UserMem1, cal1 from L_SaleOutDetail"))
           + HqChain::rows(m_chain.hq(), QStringLiteral("select 'hq', O_ID, isDown, isDown1, isUp from L_SaleOut"));
}

// The same form for the other direction. The columns from OS1 on are the ones acceptance fills in,
// so the list tells a requisition that was merely sent from a bill whose received counts were
// reported.
QStringList TestBillTransfers::uploadState()
{
    return HqChain::rows(*m_branch->db, QStringLiteral("select 'bill', O_ID, BillType, isUp from L_SaleOut"))
           + HqChain::rows(m_chain.hq(), QStringLiteral("select 'hq', O_ID, L_ID, BillType, Operator, SaleGath, Remark, isUp from L_SaleOut"))
           + HqChain::rows(m_chain.hq(), QStringLiteral("select 'hqline', O_ID, G_ID, CColor, D_Num, Price, O_Amount, Total, S1, S2, OS1, OS2, "
                                                        "OO_Amount, FTotal, O_ReturnNum from L_SaleOutDetail"));
}

// Gives the transfer's own verdict. The log passed in holds just the latest run's lines, so
// callers can reuse one list for several runs.
bool TestBillTransfers::run(const QString &transfer, QStringList *log)
{
    return HqChain::runHere(*m_branch, transfer, log);
}

void TestBillTransfers::downloadsTakeTheBranchsApprovedBills()
{
    QStringList log;
    QVERIFY(run(QStringLiteral("DownloadDistributionBills"), &log));
    // A bill is logged once when its head is taken and again for each of its lines. PS01 has two
    // lines, so it shows up once in the first part and twice in the second, while PS02 shows up
    // once in each.
    QCOMPARE(log, (QStringList{QStringLiteral("正在下载....配送单(主表) 资料"), QStringLiteral("在下载....PS01 数据"),
                               QStringLiteral("在下载....PS02 数据"), QStringLiteral("正在下载....配送单(从表) 资料"),
                               QStringLiteral("在下载....PS01 数据"), QStringLiteral("在下载....PS01 数据"),
                               QStringLiteral("在下载....PS02 数据"), QStringLiteral("下载....数据.配送单.完成！")}));
    QVERIFY(run(QStringLiteral("DownloadIncomingTransfers"), &log));
    QCOMPARE(log.last(), QStringLiteral("下载....数据.调货单.完成！"));
    QVERIFY(run(QStringLiteral("DownloadOutgoingTransfers")));
    const QStringList state = downloadState();
    // The line's number at headquarters is what the branch keeps in BID to know where the line
    // came from. It is looked up instead of written out, so the check does not hang on the insert
    // order.
    const int ps01 = m_chain.hqScalar(QStringLiteral("select Aut_ID from L_SaleOutDetail where O_ID = 'PS01' and G_ID = 'G001'")).toInt();
    const QStringList expected = {
        // Distribution: "欠款" stays, anything else is "付讫"; the first bank and department of the branch.
        "bill|PS01|5|东门店|∅|欠款|发票|2.0000|现金|总部|∅|2026-03-05 00:00:00|第一批",
        "bill|PS02|5|东门店|∅|付讫|∅|1.0000|现金|总部|∅|∅|∅",
        // Transfers: coming in under this branch, going out with the receiver.
        "bill|DH01|5|东门店|∅|付讫|收据|1.0000|现金|总部|李|∅|调入",
        "bill|DH02|4|东门店|西门店|付讫|收据|1.0000|现金|总部|赵|∅|调出",
        QStringLiteral("line|PS01|%1|%1|G001|黑|2.0000|128.5000|1.0000|1.0000|1|DD1|注|1.5000").arg(ps01),
    };
    // The whole state is printed on a miss, since a wrong field shows only as an absent line.
    for (const QString &line : expected)
        QVERIFY2(state.contains(line), qPrintable(line + u'\n' + state.join(u'\n')));
    // Four bills taken: PS01, PS02, DH01 and DH02. Together with the exact rows above, the count
    // shows that PS03, PS04 and PS05 stayed away.
    QCOMPARE(state.filter(QRegularExpression(QStringLiteral("^bill\\|"))).size(), 4 + 3);   // the three requisitions stay
    // Two lines of PS01 and one each of PS02, DH01 and DH02.
    QCOMPARE(state.filter(QRegularExpression(QStringLiteral("^line\\|(PS|DH)"))).size(), 5);
    // Differs from a distribution line in two ways: D_ID stays null where a distribution line
    // repeats the BID, and the count is 1 although headquarters has 3.
    QVERIFY(state.contains(QStringLiteral("line|DH01|%1|∅|G004|红|1.0000|5.0000|4.0000|0.0000|0|∅|∅|∅")
                               .arg(m_chain.hqScalar(QStringLiteral("select Aut_ID from L_SaleOutDetail where O_ID = 'DH01'")).toInt())));
    // Outgoing transfer lines keep the default count.
    QVERIFY(state.filter(QRegularExpression(QStringLiteral("^line\\|DH02\\|.*\\|G005\\|∅\\|1.0000\\|"))).size() == 1);
    // The marks: taken bills only, each by its own download.
    QVERIFY(state.contains(QStringLiteral("hq|PS01|1|0|0")));
    QVERIFY(state.contains(QStringLiteral("hq|PS03|0|0|0")));
    QVERIFY(state.contains(QStringLiteral("hq|PS04|0|0|0")));
    QVERIFY(state.contains(QStringLiteral("hq|PS05|0|0|0")));
    QVERIFY(state.contains(QStringLiteral("hq|DH01|1|0|0")));
    // An outgoing transfer is marked in isDown1 and leaves isDown alone. One transfer bill
    // concerns two branches, and with separate marks the sender's download does not hide it from
    // the receiver.
    QVERIFY(state.contains(QStringLiteral("hq|DH02|0|1|0")));
    SysInit settings;
    QVERIFY(settings.open(m_branch->home()));
    // Every one of the three downloads that succeeded has left a valid stamp.
    for (const char *stamp : {"downFDPSDate", "downFDDHDate", "downFDDH1Date"})
        QVERIFY2(settings.stamp(QLatin1String(stamp)).isValid(), stamp);
}

// All three run before the state is taken, so the repeat is measured against a branch that has
// everything, and a download that picked up another's bills would show as well.
void TestBillTransfers::secondDownloadMovesNothing()
{
    for (const QString &transfer : Downloads)
        QVERIFY(run(transfer));
    const QStringList first = downloadState();
    for (const QString &transfer : Downloads) {
        QStringList log;
        QVERIFY(run(transfer, &log));
        QCOMPARE(log.size(), 1);   // the completion line only
    }
    QCOMPARE(downloadState(), first);
}

void TestBillTransfers::refusedMarksKeepTheStampAndTheBillsComeBackOnce()
{
    // Headquarters refuses to mark PS02.
    QVERIFY(m_chain.hqExec(QStringLiteral(
        "create function refuse_mark() returns trigger language plpgsql as $$ begin "
        "if new.O_ID = 'PS02' and new.isDown = 1 then raise exception 'refused'; end if; return new; end $$; "
        "create trigger refuse_mark before update on L_SaleOut for each row execute function refuse_mark()")));
    QStringList log;
    // The result is kept and judged only after the trigger is dropped. A failed QVERIFY leaves the
    // function at once, and the truncate in reset() would not remove a trigger, so every later
    // test would meet it.
    const bool done = run(QStringLiteral("DownloadDistributionBills"), &log);
    QVERIFY(m_chain.hqExec(QStringLiteral("drop trigger refuse_mark on L_SaleOut; drop function refuse_mark()")));
    QVERIFY(!done);
    QCOMPARE(log.last(), QStringLiteral("下载....数据.配送单.更新出错！"));
    SysInit settings;
    QVERIFY(settings.open(m_branch->home()));
    // The stamp is written only when the marks went through as well; a missing stamp is how the
    // unfinished run stays visible.
    QVERIFY(!settings.stamp(QStringLiteral("downFDPSDate")).isValid());
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS02'")).toInt(), 0);
    // The branch keeps what it stored although marking failed: two bills and three lines. Storing
    // is settled before headquarters is asked to mark, so a failure between the two can repeat a
    // bill but not lose it.
    const QStringList stored = downloadState().filter(QRegularExpression(QStringLiteral("^(bill|line)\\|PS")));
    QCOMPARE(stored.size(), 2 + 3);
    // The next run finds the bill stored and only marks it.
    QVERIFY(run(QStringLiteral("DownloadDistributionBills"), &log));
    // The pattern is anchored because the heading lines begin with 正在下载 and would otherwise match
    // too. No match means that neither a head nor a line was copied again.
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^在下载"))).size(), 0);
    QCOMPARE(downloadState().filter(QRegularExpression(QStringLiteral("^(bill|line)\\|PS"))), stored);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS02'")).toInt(), 1);
}

void TestBillTransfers::localFailureStoresNothingAndKeepsTheBillsOnRecord()
{
    // G003 occurs only on PS02's single line, so PS01 alone would have been storable. That makes
    // the zero counts below meaningful: one bad line undoes the whole download, not just its own
    // bill.
    QVERIFY(m_branch->exec(QStringLiteral("alter table L_SaleOutDetail add constraint no_g003 check (G_ID <> 'G003')")));
    QStringList log;
    const bool done = run(QStringLiteral("DownloadDistributionBills"), &log);
    // Dropped before the first check for the same reason as a trigger would be: the constraint
    // survives a reset.
    QVERIFY(m_branch->exec(QStringLiteral("alter table L_SaleOutDetail drop constraint no_g003")));
    QVERIFY(!done);
    QCOMPARE(log.last(), QStringLiteral("下载....数据.配送单.更新出错！"));
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOut where BillType = 5")).toInt(), 0);
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID like 'PS%'")).toInt(), 0);
    // Nothing may be marked at headquarters when nothing was stored here, or the bills would not
    // be offered again.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut where isDown = 1")).toInt(), 0);
    QFile errors(QDir(m_branch->home()).filePath(QStringLiteral("TradError.ini")));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(errors.readAll());
    // The section names the kind of failure, and the database's own message, recognised by the
    // constraint's name, has to come through with it.
    QVERIFY2(text.contains(QStringLiteral("[配送单保存错误]")) && text.contains(QStringLiteral("no_g003")), qPrintable(text));
    // QFileInfo gives size 0 for a file that does not exist, so this one check covers both a
    // missing and an empty copy of the bill.
    QVERIFY(QFileInfo(QDir(m_branch->home()).filePath(QStringLiteral("PSErrorData/PS02.xml"))).size() > 0);
    // With the constraint gone, an ordinary run brings all three lines; no repair step is needed
    // in between.
    QVERIFY(run(QStringLiteral("DownloadDistributionBills")));
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID like 'PS%'")).toInt(), 3);
}

// The lambdas give the chain its way back to the starting rows and its way to read the outcome.
// All three downloads go in as one sequence, so a kill in one is followed through the others.
void TestBillTransfers::downloadsKilledAtEveryStep()
{
    QString error;
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, Downloads, [this](QString *why) { return reset(why); }, [this] { return downloadState(); },
                                     &error),
             qPrintable(error));
}

void TestBillTransfers::requisitionsGoUpOnceWithTheirLines()
{
    QStringList log;
    QVERIFY(run(QStringLiteral("UploadRequisitions"), &log));
    QCOMPARE(log.last(), QStringLiteral("上传....数据.请货单.完成！"));
    const QStringList state = uploadState();
    // The final 0 is headquarters' isUp. Sending a requisition sets that mark on the branch's bill
    // only; at headquarters it belongs to acceptance.
    QVERIFY2(state.contains(QStringLiteral("hq|RQ01|东门店|0|钱|12.5000|请货|0")), qPrintable(state.join(u'\n')));
    QVERIFY(state.filter(QStringLiteral("hq|RQ02")).isEmpty());
    QVERIFY(state.filter(QStringLiteral("hq|RQ03")).isEmpty());
    // Every line goes with a count of 1, whatever the branch's.
    QVERIFY(state.contains(QStringLiteral("hqline|RQ01|G001|黑|1.0000|128.5000|4.0000|514.0000|2.0000|2.0000|0.0000|0.0000|0.0000|0.0000|0.0000")));
    // The second line, G002, has a count of 7 at the branch and is sent along with G001.
    QCOMPARE(state.filter(QStringLiteral("hqline|RQ01")).size(), 2);
    QVERIFY(state.contains(QStringLiteral("bill|RQ01|0|1")));
    QVERIFY(state.contains(QStringLiteral("bill|RQ02|0|0")));
    QVERIFY(run(QStringLiteral("UploadRequisitions"), &log));
    QCOMPARE(log, QStringList{QStringLiteral("上传....数据.请货单.完成！")});
    QCOMPARE(uploadState(), state);
}

// A local requisition numbered as a headquarters distribution bill: the distribution is neither
// taken for the local bill nor marked taken, its lines stay off the local bill, and once the local
// number is gone it comes down whole.
void TestBillTransfers::headquartersBillWithALocalBillsNumberIsNotTaken()
{
    // Head and lines are tied by O_ID alone, so both tables are renumbered together. The local
    // PS01 is now a requisition with one line, against headquarters' distribution bill with two.
    QVERIFY(m_branch->exec(QStringLiteral("update L_SaleOut set O_ID = 'PS01' where O_ID = 'RQ02'; "
                                          "update L_SaleOutDetail set O_ID = 'PS01' where O_ID = 'RQ02'")));
    QStringList log;
    // The run reports failure because a bill was left behind, yet PS02 is still taken and marked:
    // a clash holds back only the bill concerned.
    QVERIFY(!run(QStringLiteral("DownloadDistributionBills"), &log));
    QVERIFY2(!log.filter(QStringLiteral("PS01 没有下载")).isEmpty(), qPrintable(log.join(u'\n')));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS01'")).toInt(), 0);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS02'")).toInt(), 1);
    QCOMPARE(m_branch->scalar(QStringLiteral("select BillType from L_SaleOut where O_ID = 'PS01'")).toInt(), 0);
    // Still the requisition's own single line. A count of 3 would mean that the distribution's two
    // lines had been attached to it.
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = 'PS01'")).toInt(), 1);
    QVERIFY(QFile(QDir(m_branch->home()).filePath(QStringLiteral("TradError.ini"))).exists());

    // Only the local PS01 exists at this point, so the reverse renaming cannot catch a
    // distribution bill.
    QVERIFY(m_branch->exec(QStringLiteral("update L_SaleOut set O_ID = 'RQ02' where O_ID = 'PS01'; "
                                          "update L_SaleOutDetail set O_ID = 'RQ02' where O_ID = 'PS01'")));
    QVERIFY(run(QStringLiteral("DownloadDistributionBills")));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isDown from L_SaleOut where O_ID = 'PS01'")).toInt(), 1);
    QCOMPARE(m_branch->scalar(QStringLiteral("select BillType from L_SaleOut where O_ID = 'PS01'")).toInt(), 5);
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = 'PS01'")).toInt(), 2);
    // Taken once: a second run finds it by where it came from.
    QVERIFY(run(QStringLiteral("DownloadDistributionBills")));
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = 'PS01'")).toInt(), 2);
}

// A requisition whose number headquarters already holds. Sent before by this very bill (a run
// stopped before its mark), it is found by where it came from, only completed and marked. Any
// other bill of that number (another branch's, headquarters' own, or one this branch sent before
// a restore gave the number out again) stays as it is, and ours goes up under its number with the
// branch's number after it. The other requisitions go up as ever.
void TestBillTransfers::requisitionNumberHeldAtHeadquarters_data()
{
    QTest::addColumn<QString>("atHeadquarters");   // %1: RQ01's Aut_ID here, %2: its generation
    QTest::addColumn<QString>("here");
    QTest::addColumn<QString>("number");           // ours at headquarters afterwards
    QTest::addColumn<int>("linesSent");
    const QString bill = QStringLiteral("insert into L_SaleOut (O_ID, L_ID, BillType, is_ShenHe, Remark, SrcAut_ID, SrcGen) values ");
    // Source number, generation and branch all match, so the bill counts as ours. Headquarters has
    // its head but no lines, and the upload adds the two missing ones under the same number.
    QTest::newRow("sent by this bill, not marked") << bill + "('RQ01', '东门店', 0, 1, '先到', %1, '%2')" << QString() << "RQ01" << 2;
    // The same branch and source number, but a different generation: a number given out anew after
    // a restore does not make it the same bill.
    QTest::newRow("sent by an earlier generation of the set") << bill + "('RQ01', '东门店', 0, 1, '先到', %1, 'earlier')" << QString()
                                                              << "RQ01-001" << 2;
    // Source number and generation both match here and only the branch differs, which shows that
    // those two are not enough to claim a bill.
    QTest::newRow("another branch's requisition") << bill + "('RQ01', '西门店', 0, 1, '先到', %1, '%2')" << QString() << "RQ01-001" << 2;
    // The branch is right but the bill type is not, so a bill of headquarters' own is not mistaken
    // for a sent requisition.
    QTest::newRow("a distribution bill") << bill + "('RQ01', '东门店', 1, 1, '先到', null, '')" << QString() << "RQ01-001" << 2;
    // The first substitute number is taken as well, so a further counter is added: RQ01, then
    // RQ01-001, then RQ01-001-2.
    QTest::newRow("renumbered one taken too") << bill + "('RQ01', '西门店', 0, 1, '先到', 7, ''), ('RQ01-001', '南门店', 0, 1, '先到', 8, '')"
                                              << QString() << "RQ01-001-2" << 2;
    // Written before the set kept generations, sent before headquarters kept where requisitions
    // came from: only marked.
    QTest::newRow("sent before either kept its source") << bill + "('RQ01', '东门店', 0, 1, '先到', null, '')"
                                                        << "update L_SaleOut set LinkGen = '' where O_ID = 'RQ01'" << "RQ01" << 0;
}

void TestBillTransfers::requisitionNumberHeldAtHeadquarters()
{
    QFETCH(QString, atHeadquarters);
    QFETCH(QString, here);
    QFETCH(QString, number);
    QFETCH(int, linesSent);
    // Approves a second requisition, so that each row also shows that a clash on RQ01 does not
    // hold up its neighbour.
    QVERIFY(m_branch->exec(QStringLiteral("update L_SaleOut set is_ShenHe = 1 where O_ID = 'RQ02'")));
    if (!here.isEmpty())
        QVERIFY(m_branch->exec(here));
    const QString id = m_branch->scalar(QStringLiteral("select Aut_ID from L_SaleOut where O_ID = 'RQ01'")).toString();
    const QString generation = m_branch->scalar(QStringLiteral("select LinkGen from L_SaleOut where O_ID = 'RQ01'")).toString();
    // Plain replacement suits rows with and without the markers: where a text has no %1 or %2 it
    // passes through unchanged, while arg() would complain about a missing marker.
    QVERIFY(m_chain.hqExec(atHeadquarters.replace(QStringLiteral("%1"), id).replace(QStringLiteral("%2"), generation)));
    // The remark 先到 occurs only on the rows this test inserts, so it tells them from our own
    // uploads, whatever number those end up with.
    const int held = m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut where Remark = '先到'")).toInt();
    const int before = m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut")).toInt();

    QStringList log;
    QVERIFY2(run(QStringLiteral("UploadRequisitions"), &log), qPrintable(log.join(u'\n')));
    // Both approved requisitions end up marked here in every row, whichever way RQ01 was matched
    // or renumbered.
    QCOMPARE(m_branch->scalar(QStringLiteral("select string_agg(O_ID || ':' || isUp, ',' order by O_ID) from L_SaleOut where BillType = 0 "
                                             "and is_ShenHe = 1 and is_Check2 = 0"))
                 .toString(),
             QStringLiteral("RQ01:1,RQ02:1"));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select L_ID || '/' || BillType from L_SaleOut where O_ID = ?"), {number}).toString(),
             QStringLiteral("东门店/0"));
    // 0 in the last row: that bill was put at headquarters without lines and stays so, because it
    // is only marked and not completed.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = ?"), {number}).toInt(), linesSent);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = 'RQ02'")).toInt(), 1);
    // What headquarters held stays as it was; ours is added once.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut where Remark = '先到'")).toInt(), held);
    // RQ02 is new at headquarters each time; RQ01 adds a bill only when it had to take another
    // number. With seven bills from the reset and one held, the total goes from 8 to 9 in the
    // first case and to 10 in the second.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut")).toInt(), before + (number == QLatin1String("RQ01") ? 1 : 2));
    // A changed number is announced in the log exactly once, and not at all when the number was
    // kept.
    QCOMPARE(log.filter(QStringLiteral("以单号 %1 上传").arg(number)).size(), number == QLatin1String("RQ01") ? 0 : 1);

    // After a renumbered upload too, the branch's mark is enough to keep the bill from going up
    // again.
    QVERIFY(run(QStringLiteral("UploadRequisitions"), &log));
    QCOMPARE(log, QStringList{QStringLiteral("上传....数据.请货单.完成！")});
}

// A requisition that names another branch is not this branch's to send: it stays unsent and is
// named in the log and TradError; the branch's own requisitions go up under its name.
void TestBillTransfers::requisitionOfAnotherBranchIsRefused()
{
    // Two cases in one update: RQ01 names another branch, while RQ02 names none and is approved
    // along the way.
    QVERIFY(m_branch->exec(QStringLiteral("update L_SaleOut set is_ShenHe = 1, L_ID = case O_ID when 'RQ01' then '西门店' else null end "
                                          "where O_ID in ('RQ01', 'RQ02')")));
    QStringList log;
    // Failure is reported for RQ01's sake although RQ02 went up.
    QVERIFY(!run(QStringLiteral("UploadRequisitions"), &log));
    QVERIFY2(!log.filter(QStringLiteral("请货单 RQ01 没有上传")).isEmpty(), qPrintable(log.join(u'\n')));
    QCOMPARE(m_branch->scalar(QStringLiteral("select isUp from L_SaleOut where O_ID = 'RQ01'")).toInt(), 0);
    // The wildcard also rules out that the bill went up under a substitute number such as
    // RQ01-001.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut where O_ID like 'RQ01%'")).toInt(), 0);
    // A requisition without a branch is sent with this branch's name filled in; the empty field is
    // not treated as foreign.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select L_ID from L_SaleOut where O_ID = 'RQ02'")).toString(), m_branch->name);
    QVERIFY(QFile(QDir(m_branch->home()).filePath(QStringLiteral("TradError.ini"))).exists());
}

// A line added to a requisition after the upload read it leaves the requisition unmarked; the
// next run sends that line alone under the requisition headquarters holds, and marks it.
void TestBillTransfers::requisitionLineAddedDuringTheUploadGoesNext()
{
    bool added = false;
    // Steps in as the upload passes the named step and adds the line there. The flag keeps a
    // second pass from adding it twice, and stays false if the insert itself failed.
    hqlink::setStepHook([&](const char *name) {
        if (qstrcmp(name, "requisitions.checked") == 0 && !added)
            added = m_branch->exec(QStringLiteral("insert into L_SaleOutDetail (O_ID, G_ID, Price, O_Amount, Total) values ('RQ01', 'G009', 1, 1, 1)"));
    });
    const bool first = run(QStringLiteral("UploadRequisitions"));
    // The hook refers to the local variable added, so it has to be removed before any check can
    // leave this function; a later transfer would otherwise call it with that variable gone.
    hqlink::setStepHook({});
    QVERIFY(first);
    // Guards the test itself: if the step were renamed or not reached, no line would have been
    // added and the rest would prove nothing.
    QVERIFY(added);
    // The late line does not make the run fail. The bill just stays unmarked, and headquarters has
    // the two lines that were read.
    QCOMPARE(m_branch->scalar(QStringLiteral("select isUp from L_SaleOut where O_ID = 'RQ01'")).toInt(), 0);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = 'RQ01'")).toInt(), 2);
    QStringList log;
    QVERIFY(run(QStringLiteral("UploadRequisitions"), &log));
    // One entry for RQ01 in the second log: the new line. The head and the two earlier lines are
    // not sent again.
    QCOMPARE(log.filter(QStringLiteral("在上传....RQ01")).size(), 1);
    QCOMPARE(m_branch->scalar(QStringLiteral("select isUp from L_SaleOut where O_ID = 'RQ01'")).toInt(), 1);
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select string_agg(G_ID, ',' order by G_ID) from L_SaleOutDetail where O_ID = 'RQ01'")).toString(),
             QStringLiteral("G001,G002,G009"));
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_SaleOut where O_ID like 'RQ01%'")).toInt(), 1);
}

// Needs the downloads to have run, since it touches only bills of type 5, which the reset does not
// create. OS2 is made one less than S2 and the return count is set to 1, so the reported figures
// differ from the shipped ones and can be recognised at headquarters.
void TestBillTransfers::acceptLocally()
{
    // What the branch's own programs do: approve the received bills and count what came.
    QVERIFY(m_branch->exec(QStringLiteral("update L_SaleOut set is_ShenHe = 1 where BillType = 5; "
                                          "update L_SaleOutDetail set OS1 = S1, OS2 = S2 - 1, OO_Amount = O_Amount, FTotal = Total, O_ReturnNum = 1 "
                                          "where O_ID in (select O_ID from L_SaleOut where BillType = 5)")));
}

void TestBillTransfers::acceptanceStopsAtTheFirstBillHeadquartersRefuses()
{
    for (const QString &transfer : Downloads)
        QVERIFY(run(transfer));
    acceptLocally();
    // Headquarters lost the second bill (in the order the branch sends them).
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_SaleOut set O_ID = 'PS02-old' where O_ID = 'PS02'")));
    QStringList log;
    QVERIFY(!run(QStringLiteral("UploadAcceptance"), &log));
    // The completion line follows even after an error, so the log's last line says nothing about
    // success; the return value and the line before it do.
    QCOMPARE(log.mid(log.size() - 2), (QStringList{QStringLiteral("更新....数据.配送验收单.出错！"), QStringLiteral("更新....数据.配送验收单.完成！")}));
    QStringList state = uploadState();
    // PS01 went up before the refused bill and keeps its mark. DH01 comes after PS02 and was not
    // tried, although headquarters could have taken it.
    QVERIFY2(state.contains(QStringLiteral("bill|PS01|5|1")) && state.contains(QStringLiteral("bill|PS02|5|0"))
                 && state.contains(QStringLiteral("bill|DH01|5|0")),
             qPrintable(state.join(u'\n')));
    // Headquarters' operator 王 is still there although the branch's copy has none: acceptance sets
    // the mark and leaves these head fields alone.
    QVERIFY(state.contains(QStringLiteral("hq|PS01|东门店|1|王|0.0000|第一批|1")));
    // Shipped as 1 and 1, accepted as 1 and 0, with amount 2, total 257 and return count 1: the
    // values acceptLocally() set.
    QVERIFY(state.contains(QStringLiteral("hqline|PS01|G001|黑|2.0000|128.5000|2.0000|257.0000|1.0000|1.0000|1.0000|0.0000|2.0000|257.0000|1.0000")));
    SysInit settings;
    QVERIFY(settings.open(m_branch->home()));
    // Held back while a bill is outstanding, even though PS01 went through.
    QVERIFY(!settings.stamp(QStringLiteral("upStockInDetailDate")).isValid());

    QVERIFY(m_chain.hqExec(QStringLiteral("update L_SaleOut set O_ID = 'PS02' where O_ID = 'PS02-old'")));
    // Once headquarters has the bill again, the run picks up at PS02 and goes on to DH01.
    QVERIFY(run(QStringLiteral("UploadAcceptance"), &log));
    state = uploadState();
    QVERIFY(state.contains(QStringLiteral("bill|PS02|5|1")) && state.contains(QStringLiteral("bill|DH01|5|1")));
    // The bill keeps its own branch and type 3 at headquarters, although the branch holds it as
    // type 5 under its own name.
    QVERIFY(state.contains(QStringLiteral("hq|DH01|西门店|3|李|0.0000|调入|1")));
    QVERIFY(settings.stamp(QStringLiteral("upStockInDetailDate")).isValid());
}

void TestBillTransfers::uploadsKilledAtEveryStep()
{
    // Starting from a reset alone, only the requisitions would have work. The downloads and
    // acceptLocally() give the acceptance upload bills to report, so that its steps are reached
    // with real data. A failed download is named in the error, to keep it apart from a fault in
    // the uploads.
    const auto prepare = [this](QString *why) {
        if (!reset(why))
            return false;
        for (const QString &transfer : Downloads)
            if (!run(transfer)) {
                *why = QStringLiteral("download %1 failed").arg(transfer);
                return false;
            }
        acceptLocally();
        return true;
    };
    QString error;
    QVERIFY2(m_chain.killAtEveryStep(*m_branch, Uploads, prepare, [this] { return uploadState(); }, &error), qPrintable(error));
}

// Starts without a GUI, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestBillTransfers)
#include "tst_billtransfers.moc"
