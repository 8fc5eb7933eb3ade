// The table-driven downloads: kind 0 inserts and updates, kind 1 only adds what is missing; both
// against the stand-in headquarters, with a run killed at every step and run again.
#include "support/HqChain.h"
#include "support/HqDialect.h"

#include "server/hqlink/SysInit.h"
#include "server/hqlink/TransferEngine.h"
#include "server/maintenance/AccountServer.h"

#include <QtTest>

// Runs the downloads of TransferEngine from a seeded headquarters into one branch and compares the
// branch's tables, the log lines and the state of a trigger with what is expected. Headquarters is
// filled once and shared by the whole class, so a test that changes a row there has to put it
// back. The branch's tables and its settings file are rebuilt before each test. A download test
// opens a BranchLink, connects it, hands its link to an engine and then reads the result through
// localState() and downloadLines(). Two further data-driven tests compare only SQL text and touch
// neither side's tables.
class TestTransferEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots by itself in the order declared, with init() before each
    // test and each data row. A slot ending in _data is no test of its own but supplies the rows
    // for the slot of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void remoteStatement_data();
    void remoteStatement();
    void standInRewritesTheSqlServerForms_data();
    void standInRewritesTheSqlServerForms();
    void kind0InsertsAndUpdatesThenMovesOnlyWhatChanged();
    void kind1AddsOnlyMissingRowsAndNoMoney();
    void codeBarsAndCombinationsHaveTheirOwnPaths();
    void noRunWhileTheSettingsWindowIsOpen();
    void openTransactionThatHasNotWrittenHoldsTheStampBack();
    void killedAtEveryStepLosesAndDuplicatesNothing();

private:
    // Declared outside the slots section so that Qt Test does not run the helpers as tests.
    QStringList localState() const;
    QStringList downloadLines(const QStringList &log) const;

    HqChain m_chain;
    // Declared after m_chain, so it is destroyed first even without cleanupTestCase(): the branch
    // never outlives the chain that made it.
    std::unique_ptr<LinkBranch> m_branch;
};

// The order matters: the chain starts, the branch is added and then enrolled, and only then are
// rows written. The seed covers the cases the tests need: dates well in the past, one type (T2)
// with no change time, a quote inside a name, a price of 0.0001, and keys D01 and G003 that the
// branch holds in lower case.
void TestTransferEngine::initTestCase()
{
    QString error;
    QVERIFY2(m_chain.start(&error), qPrintable(error));
    m_branch = m_chain.addBranch(QStringLiteral("001"), QStringLiteral("东门店"), QStringLiteral("Branch-Pw-1"), nullptr, &error);
    QVERIFY2(m_branch, qPrintable(error));
    QVERIFY2(m_chain.enrol(*m_branch, &error), qPrintable(error));
    const QStringList hq = {
        "insert into B_GoodsType (TypeID, TypeName, SLen, S1, S2, S3, updateDate) values "
        "('T1', '上衣', 3, 'S', 'M', 'L', '2024-01-01'), ('T2', '裤子', 2, '28', '30', null, null)",
        "insert into B_Goods (G_ID, G_Name, G_Price, TypeID, isStop, BAmount, updateDate) values "
        "('G001', '羊毛大衣', 128.5, 'T1', 0, 1, '2024-01-01'), ('G002', 'O''Brien 衬衫', 0.0001, 'T1', 1, 2, '2024-01-01'), "
        "('G003', '西裤', 99.9999, 'T2', 0, 0, '2024-01-01')",
        "insert into B_Department (DepID, DepName) values ('D01', '总部名'), ('D02', '洗衣部')",
        "insert into B_Bank (B_ID, B_Name) values ('B1', '工商银行')",
        "insert into B_Store (StoreID, StoreName) values ('S1', '一号仓')",
        "insert into B_Emp (E_ID, E_Name, DepID) values ('E1', '张三', 'D02')",
        "insert into B_GoodsCodeBar (G_ID, C_ID, CodeBar) values ('G001', '黑', '6901'), ('G002', null, '6902')",
        "insert into B_GoodsCombine (G_ID, C_G_ID, Amount) values ('G001', 'G002', 2), ('G001', 'G003', 1)",
    };
    for (const QString &sql : hq)
        QVERIFY(m_chain.hqExec(sql));
    // A local trigger the base-data download switches off while it writes.
    QVERIFY(m_branch->exec(QStringLiteral(
        "create table goods_audit (g_id text); "
        "create function goods_audit() returns trigger language plpgsql as $$ begin insert into goods_audit values (new.g_id); return new; end $$; "
        "create trigger goods_audit after insert or update on B_Goods for each row execute function goods_audit()")));
}

// Lets go of the branch while the chain is still running, then stops the chain.
void TestTransferEngine::cleanupTestCase()
{
    m_branch.reset();
    m_chain.stop();
}

// Every test starts from the same branch: a few rows of its own and no stamps.
void TestTransferEngine::init()
{
    // The rows with key '00' stay. The lower-case d01 and g003 are planted to meet D01 and G003
    // from headquarters, which tests that keys match in any case. goods_audit is emptied a second
    // time at the end because inserting g003 fires the trigger itself.
    QVERIFY(m_branch->exec(QStringLiteral(
        "delete from B_Goods; delete from B_GoodsType; delete from goods_audit; delete from B_GoodsCodeBar; delete from B_GoodsCombine; "
        "delete from B_Department where DepID <> '00'; delete from B_Bank where B_ID <> '00'; delete from B_Store where StoreID <> '00'; "
        "delete from B_Emp; insert into B_Department (DepID, DepName) values ('d01', '本地名'); "
        "insert into B_Goods (G_ID, G_Name, G_Price) values ('g003', '旧名', 1); delete from goods_audit")));
    // Removing the file drops the stamps and any definitions a test added, so the next download
    // counts as a first run. open() then has to supply the file again with its downupTable, which
    // the update below changes.
    QFile::remove(QDir(m_branch->home()).filePath(QString::fromLatin1(SysInit::FileName)));
    SysInit settings;
    QString error;
    QVERIFY2(settings.open(m_branch->home(), &error), qPrintable(error));
    // Names B_Goods as the table whose trigger is to be switched off, for the definitions keyed by
    // G_ID. Without this the download would fire goods_audit and the audit checks would fail.
    QVERIFY(settings.database().exec(QStringLiteral("update downupTable set TRIGGER_Table = 'B_Goods' where keyField = 'G_ID'")));
}

// Gives the branch's tables as sorted text lines, one per row, led by a tag such as "goods" or
// "dep". The selects are padded with nulls to seven columns because a union needs equal widths.
// Null shows as ∅, which keeps it apart from an empty text, and amounts are cast to text in the
// database so that their four decimals survive: 128.5 reads 128.5000.
QStringList TestTransferEngine::localState() const
{
    QList<QVariantList> rows;
    m_branch->db->select(QStringLiteral(
                             "select 'goods', G_ID, G_Name, G_Price::text, TypeID, isStop, BAmount::text from B_Goods union all "
                             "select 'type', TypeID, TypeName, SLen::text, S1, null, null from B_GoodsType union all "
                             "select 'dep', DepID, DepName, null, null, null, null from B_Department union all "
                             "select 'bank', B_ID, B_Name, null, null, null, null from B_Bank union all "
                             "select 'store', StoreID, StoreName, null, null, null, null from B_Store union all "
                             "select 'emp', E_ID, E_Name, DepID, null, null, null from B_Emp union all "
                             "select 'audit', g_id, null, null, null, null, null from goods_audit"),
                         {}, &rows);
    QStringList lines;
    for (const QVariantList &row : std::as_const(rows)) {
        QStringList texts;
        for (const QVariant &v : row)
            texts << (v.isNull() ? QStringLiteral("∅") : v.toString());
        lines << texts.join(u'|');
    }
    // A union all promises no row order, so the lines are sorted before whole states are compared.
    lines.sort();
    return lines;
}

// Keeps the one-per-row lines. The anchor shuts out the heading lines, which begin with 正在下载 and
// would match without it; the unescaped dots stand for four characters of whatever kind.
QStringList TestTransferEngine::downloadLines(const QStringList &log) const
{
    return log.filter(QRegularExpression(QStringLiteral("^在下载....")));
}

void TestTransferEngine::remoteStatement_data()
{
    QTest::addColumn<int>("isTime");
    QTest::addColumn<QString>("serverSql");
    QTest::addColumn<QString>("expected");
    const QString since = QStringLiteral("2024-05-01 08:00:00");
    // Only isTime 1 adds the time condition; 0 and 2 both leave the statement as it was.
    QTest::newRow("no time") << 0 << "select * from B_Goods" << "select * from B_Goods";
    QTest::newRow("other value") << 2 << "select * from B_Goods" << "select * from B_Goods";
    QTest::newRow("no where") << 1 << "select * from B_Goods"
                              << "select * from B_Goods where updateDate>='2024-05-01 08:00:00' or updateDate is null";
    // The brackets matter because "and" binds tighter than "or": without them a row with no
    // updateDate would come through whatever its isStop.
    QTest::newRow("where") << 1 << "select * from B_Goods where isStop=0"
                           << "select * from B_Goods where isStop=0 and (updateDate>='2024-05-01 08:00:00' or updateDate is null)";
    // Only the lower-case word counts.
    QTest::newRow("WHERE") << 1 << "select * from B_Goods WHERE isStop=0"
                           << "select * from B_Goods WHERE isStop=0 where updateDate>='2024-05-01 08:00:00' or updateDate is null";
    Q_UNUSED(since);
}

void TestTransferEngine::remoteStatement()
{
    QFETCH(int, isTime);
    QFETCH(QString, serverSql);
    QFETCH(QString, expected);
    SysInit::Definition definition;
    definition.isTime = isTime;
    definition.serverSQL = serverSql;
    definition.timeField = QStringLiteral("updateDate");
    QCOMPARE(TransferEngine::remoteStatement(definition, QStringLiteral("2024-05-01 08:00:00")), expected);
    // With no earlier run the stamp falls back to the start of 2000, early enough to take in the
    // seeded rows of 2024.
    QCOMPARE(TransferEngine::sinceStamp(QDateTime()), QStringLiteral("2000-01-01 00:00:00"));
}

void TestTransferEngine::standInRewritesTheSqlServerForms_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("postgres");
    QTest::newRow("server time") << "select ServerTime=getDate()" << "select localtimestamp(0) as ServerTime";
    QTest::newRow("isnull") << "Select FAut_ID=isnull(max(FAut_ID),0) from P_VIPMoney"
                            << "Select coalesce(max(FAut_ID),0) as FAut_ID from P_VIPMoney";
    // Taking out "top 1" leaves the two spaces around it, so the expected text has a double space;
    // the limit moves to the end of the statement.
    QTest::newRow("top") << "select top 1 * from P_BuyTotalDiscountRule" << "select  * from P_BuyTotalDiscountRule limit 1";
    // An equals sign after "where" is a comparison, not a column name given in front, and must not
    // be turned into "as".
    QTest::newRow("comparison stays") << "select * from L_FD where GUID = ? and isReg=1" << "select * from L_FD where GUID = ? and isReg=1";
    QTest::newRow("text untouched") << "select 'a=getDate()' as x, n = 1 from t" << "select 'a=getDate()' as x, 1 as n from t";
    QTest::newRow("not equal") << "select * from t where a<>1" << "select * from t where a<>1";
    // The comma and the brackets inside isnull belong to its arguments. Splitting the column list
    // at each comma would cut the expression in two before Y=1 is reached.
    QTest::newRow("nested") << "select X=isnull((select max(a) from t), 0), Y=1 from u"
                            << "select coalesce((select max(a) from t), 0) as X, 1 as Y from u";
}

void TestTransferEngine::standInRewritesTheSqlServerForms()
{
    QFETCH(QString, sql);
    QFETCH(QString, postgres);
    QCOMPARE(hqdialect::toPostgres(sql), postgres);
}

// Runs the base-data download three times: once for everything, once with nothing changed, once
// after a single change at headquarters. The engine is the same throughout, so each run starts
// from the stamp the one before it left.
void TestTransferEngine::kind0InsertsAndUpdatesThenMovesOnlyWhatChanged()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    TransferEngine engine(branch.link);
    QVERIFY2(engine.DownloadBaseData(), qPrintable(branch.view.lines.join(u'\n')));
    QVERIFY(!branch.host.busy());
    const QStringList state = localState();
    QVERIFY2(state.contains(QStringLiteral("goods|G001|羊毛大衣|128.5000|T1|0|1.0000")), qPrintable(state.join(u'\n')));
    QVERIFY(state.contains(QStringLiteral("goods|G002|O'Brien 衬衫|0.0001|T1|1|2.0000")));
    // The local row whose key differs only in case is the one updated, key and all.
    QVERIFY(state.contains(QStringLiteral("goods|G003|西裤|99.9999|T2|0|0.0000")));
    // Three and not four: G003 went into the planted g003 row instead of beside it.
    QCOMPARE(state.filter(QStringLiteral("goods|")).size(), 3);
    QVERIFY2(state.contains(QStringLiteral("type|T1|上衣|3|S|∅|∅")), qPrintable(state.join(u'\n')));
    // The trigger was off while the rows were written, and is on again.
    QVERIFY(state.filter(QStringLiteral("audit|")).isEmpty());
    // In pg_trigger "O" is the normal enabled state; a disabled trigger would show "D".
    QCOMPARE(m_branch->scalar(QStringLiteral("select tgenabled from pg_trigger where tgname = 'goods_audit'")).toString(), QStringLiteral("O"));
    QVERIFY(branch.view.lines.contains(QStringLiteral("正在下载....货品资料 资料")));
    QVERIFY(branch.view.lines.contains(QStringLiteral("在下载....货品资料G001 数据")));
    QCOMPARE(branch.view.lines.last(), QStringLiteral("下载....基础数据数据.完成！"));

    // The second run takes only what changed since the first began, and rows with no change time.
    branch.view.clearLog();
    QVERIFY(engine.DownloadBaseData());
    // The goods and T1 are dated 2024-01-01, before the first run's stamp. T2 has no updateDate,
    // so the "is null" half of the condition brings it each time.
    QCOMPARE(downloadLines(branch.view.lines), QStringList{QStringLiteral("在下载....货品类型T2 数据")});
    QVERIFY(m_chain.hqExec(QStringLiteral("update B_Goods set G_Name = '新大衣', updateDate = localtimestamp(0) where G_ID = 'G001'")));
    branch.view.clearLog();
    QVERIFY(engine.DownloadBaseData());
    QCOMPARE(downloadLines(branch.view.lines),
             (QStringList{QStringLiteral("在下载....货品类型T2 数据"), QStringLiteral("在下载....货品资料G001 数据")}));
    QVERIFY(localState().contains(QStringLiteral("goods|G001|新大衣|128.5000|T1|0|1.0000")));
    // Puts back the name and the old date, since headquarters is not seeded again for the tests
    // that follow.
    QVERIFY(m_chain.hqExec(QStringLiteral("update B_Goods set G_Name = '羊毛大衣', updateDate = '2024-01-01' where G_ID = 'G001'")));
}

void TestTransferEngine::kind1AddsOnlyMissingRowsAndNoMoney()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    SysInit &settings = branch.link.sysinit();
    // A money field in a kind-1 definition is not copied.
    QVERIFY(settings.database().exec(QStringLiteral("insert into downupTable (iorder, updown, serverSQL, ClientSQL, keyField, showTitle) "
                                                    "values (9, 1, 'select * from B_Goods', 'select * from B_Goods', 'G_ID', '货品')")));
    // Read straight after the insert, before another insert replaces it; the field rows below need
    // it to point at their definition.
    const qint64 id = settings.database().lastInsertId();
    QVERIFY(settings.database().exec(QStringLiteral("insert into downupTableField (downupTableAut_ID, Field, DataType) values "
                                                    "(?, 'G_ID', 1), (?, 'G_Name', 1), (?, 'G_Price', 3), (?, 'isStop', 2)"),
                                     {id, id, id, id}));
    TransferEngine engine(branch.link);
    QVERIFY2(engine.DownloadSecondKind(), qPrintable(branch.view.lines.join(u'\n')));
    const QStringList state = localState();
    // The local row stays as it was; the missing ones come.
    QVERIFY2(state.contains(QStringLiteral("dep|d01|本地名|∅|∅|∅|∅")), qPrintable(state.join(u'\n')));
    // D01 counts as present because the branch has d01, so headquarters' name for it must appear
    // nowhere.
    QVERIFY(!state.join(u'\n').contains(QStringLiteral("总部名")));
    QVERIFY(state.contains(QStringLiteral("dep|D02|洗衣部|∅|∅|∅|∅")));
    QVERIFY(state.contains(QStringLiteral("bank|B1|工商银行|∅|∅|∅|∅")));
    QVERIFY(state.contains(QStringLiteral("emp|E1|张三|D02|∅|∅|∅")));
    // G002 is new here, yet its price reads 0.0000 and not 0.0001, because G_Price is declared
    // with type 3, money. TypeID and BAmount are not among the listed fields, so they stay at null
    // and zero, while isStop arrives as 1.
    QVERIFY(state.contains(QStringLiteral("goods|G002|O'Brien 衬衫|0.0000|∅|1|0.0000")));
    QVERIFY(state.contains(QStringLiteral("goods|g003|旧名|1.0000|∅|0|0.0000")));
    QCOMPARE(branch.view.lines.last(), QStringLiteral("下载....数据.第二类.完成！"));

    branch.view.clearLog();
    QVERIFY(engine.DownloadSecondKind());
    // Once the missing rows are there, a second run has nothing to add, and g003 still does not
    // count as missing.
    QVERIFY(downloadLines(branch.view.lines).isEmpty());
    QCOMPARE(localState(), state);
}

void TestTransferEngine::codeBarsAndCombinationsHaveTheirOwnPaths()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    SysInit &settings = branch.link.sysinit();
    // Clears the other definitions so that the run covers just the two added below.
    QVERIFY(settings.database().exec(QStringLiteral("delete from downupTable")));
    QVERIFY(settings.database().exec(QStringLiteral(
        "insert into downupTable (iorder, updown, serverSQL, ClientSQL, keyField, showTitle, IDENTITY_INSERT) values "
        "(1, 0, 'select * from B_GoodsCodeBar', 'select * from B_GoodsCodeBar', 'CodeBar', '条码', 'B_GoodsCodeBar'), "
        "(2, 0, 'select * from B_GoodsCombine', 'select * from B_GoodsCombine', 'B_GoodsCombine', '组合', 'B_GoodsCombine')")));
    // Each text is iorder:field:type. The loop finds the definition by its iorder and stores the
    // field under that definition's Aut_ID, so "2:Amount:3" becomes field Amount of type 3 under
    // the combination.
    const QStringList fields = {"1:Aut_ID:1", "1:G_ID:1", "1:C_ID:1", "1:CodeBar:1", "1:SSize:7",
                                "2:Aut_ID:1", "2:G_ID:1", "2:C_G_ID:1", "2:Amount:3"};
    for (const QString &field : fields)
        QVERIFY(settings.database().exec(QStringLiteral("insert into downupTableField (downupTableAut_ID, Field, DataType) "
                                                        "select Aut_ID, ?, ? from downupTable where iorder = ?"),
                                         {field.section(u':', 1, 1), field.section(u':', 2).toInt(), field.section(u':', 0, 0).toInt()}));
    // The same pair as headquarters' G001 and G002, but in another case, with another number and
    // amount 9. It must be taken over and end with amount 2; treated as a different pair it would
    // make three rows.
    QVERIFY(m_branch->exec(QStringLiteral("insert into B_GoodsCombine (Aut_ID, G_ID, C_G_ID, Amount) values (50, 'g001', 'G002', 9)")));
    TransferEngine engine(branch.link);
    QVERIFY2(engine.DownloadBaseData(), qPrintable(branch.view.lines.join(u'\n')));
    // The second run shows that neither table gains duplicates, as the counts below are still two
    // each.
    QVERIFY(engine.DownloadBaseData());
    // Headquarters' numbers are kept, and the shop's next own row comes after them.
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from B_GoodsCodeBar")).toInt(), 2);
    QCOMPARE(m_branch->scalar(QStringLiteral("select string_agg(Aut_ID::text || CodeBar, ',' order by Aut_ID) from B_GoodsCodeBar")).toString(),
             m_chain.hqScalar(QStringLiteral("select string_agg(Aut_ID::text || CodeBar, ',' order by Aut_ID) from B_GoodsCodeBar")).toString());
    QVERIFY(m_branch->exec(QStringLiteral("insert into B_GoodsCodeBar (G_ID, CodeBar) values ('G9', '9999')")));
    // A combination is known by both goods, in any case.
    QCOMPARE(m_branch->scalar(QStringLiteral("select count(*) from B_GoodsCombine")).toInt(), 2);
    QCOMPARE(m_branch->scalar(QStringLiteral("select Amount::text from B_GoodsCombine where lower(G_ID) = 'g001' and C_G_ID = 'G002'")).toString(),
             QStringLiteral("2.0000"));
}

void TestTransferEngine::noRunWhileTheSettingsWindowIsOpen()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    branch.host.setSettingsOpen(true);
    TransferEngine engine(branch.link);
    // The refusal has to come before Busy is set or a row is written; the two checks after it
    // cover both. init() left no G001, so finding one would mean that something was downloaded.
    QVERIFY(!engine.DownloadBaseData());
    QVERIFY(!branch.host.busy());
    QVERIFY(localState().filter(QStringLiteral("goods|G001")).isEmpty());
}

// A headquarters transaction that has only read when the run starts, and writes afterwards: its
// rows carry its start time, before the run's, and the next run still takes them.
void TestTransferEngine::openTransactionThatHasNotWrittenHoldsTheStampBack()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    TransferEngine engine(branch.link);
    AccountServer server(m_chain.cluster().settings());
    auto open = server.connect(HqChain::database());
    QVERIFY(open && open->begin());
    // The transaction has begun and read but has written nothing, so headquarters has no changed
    // row that would give it away.
    QVERIFY(open->scalar(QStringLiteral("select 1")).isValid());
    // Without the wait the transaction and the run could fall in the same second, and the ">=" of
    // the condition would take the row even if the stamp were not held back.
    QTest::qWait(1100);   // the stamps count whole seconds
    QVERIFY(engine.DownloadBaseData());
    QVERIFY(open->exec(QStringLiteral("insert into B_Goods (G_ID, G_Name, G_Price) values ('G777', '迟到的货', 7)")));
    QVERIFY(open->commit());
    QVERIFY(engine.DownloadBaseData());
    // Kept in a variable because a failing QVERIFY2 leaves the method at once; the row is deleted
    // from headquarters first, so it cannot spill into later tests.
    const bool taken = localState().filter(QStringLiteral("goods|G777|迟到的货|7.0000|")).size() == 1;
    QVERIFY(m_chain.hqExec(QStringLiteral("delete from B_Goods where G_ID = 'G777'")));
    QVERIFY2(taken, qPrintable(localState().join(u'\n')));
}

// An undisturbed run gives both the expected state and the number of steps. Then, for each step,
// the branch is reset, a run is killed there, and a second run goes on from whatever was left,
// without a reset in between. Audit rows are part of the compared state, so a rerun that wrote
// goods with the trigger on would show up too.
void TestTransferEngine::killedAtEveryStepLosesAndDuplicatesNothing()
{
    const QStringList transfers = {QStringLiteral("DownloadBaseData"), QStringLiteral("DownloadSecondKind")};
    const HqChain::RunResult clean = m_chain.run(*m_branch, transfers);
    QVERIFY2(clean.exitCode == 0, qPrintable(clean.output));
    const QStringList expected = localState();
    // Guards the loop below: with few or no steps counted it would pass while testing next to
    // nothing.
    QVERIFY(clean.steps > 10);
    for (int kill = 1; kill <= clean.steps; ++kill) {
        // Qt Test calls init() only once for this test, so each round has to call it itself.
        init();
        const HqChain::RunResult killed = m_chain.run(*m_branch, transfers, kill);
        // 86 marks a run that was stopped at the chosen step; 0 would mean that it finished
        // without being killed.
        QVERIFY2(killed.exitCode == 86, qPrintable(killed.output));
        // Whatever the kill stopped, no trigger stays off.
        QCOMPARE(m_branch->scalar(QStringLiteral("select tgenabled from pg_trigger where tgname = 'goods_audit'")).toString(), QStringLiteral("O"));
        const HqChain::RunResult again = m_chain.run(*m_branch, transfers);
        QVERIFY2(again.exitCode == 0, qPrintable(again.output));
        QCOMPARE(localState(), expected);
    }
}

// Starts the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestTransferEngine)
#include "tst_transferengine.moc"
