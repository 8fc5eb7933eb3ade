/*
 * Tests the report designer: who may open it, how its SQL console sorts and runs statements, the
 * checks on a report definition, and the preview. A definition travels from the boxes to the
 * preview and to a row of S_Rep, and the main test rebuilds the statement from that stored row to
 * show that both are the same. The slots share one session and database. Those that change the
 * public state put it back through a scope guard, and the stored movements are only read, because
 * other slots count them.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/ReportDesign.h"
#include "client/backoffice/ReportStatement.h"
#include "client/backoffice/URepDesign.h"
#include "client/core/FunctionTable.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"

#include <QScopeGuard>
#include <QtTest>

using namespace backoffice::reportdesign;

namespace {

// Two reports, so that one can try to take the other's tag, and three movements placed around the
// end of March: M2 falls in the last second of the month and M3 in the first second of April.
const QStringList Seed = {
    QStringLiteral("INSERT INTO S_Rep (iTag, RID, RName, FrmName, iClass, SQL0, sDate, sWhere, sOrder, FDField) VALUES"
                   " ('101', 'R101', '充值明细', 'Rep101', 'A 会员',"
                   " 'select P_VIP, P_Money, P_Date, EFD from P_VIPMoney', 'P_Date', 'P_Money > 0 or P_Money < 0',"
                   " 'order by P_Date', 'EFD'),"
                   " ('102', 'R102', '充值合计', 'Rep102', 'A 会员', 'select sum(P_Money) as Money from P_VIPMoney', '', '', '', '');"),
    QStringLiteral("INSERT INTO P_VIPMoney (P_VIP, P_Money, P_Date, EFD) VALUES ('M1', 10.1, '2026-03-01 09:00:00', '总店'),"
                   " ('M2', 20.2, '2026-03-31 23:59:59', '东店'), ('M3', 30.3, '2026-04-01 00:00:00', '总店');"),
};

} // namespace

// The report designer and its console over a real server: who may open it, what the console
// runs and how, the catalogue's tags, and the preview against what is saved.
class TestReportDesign : public QObject
{
    Q_OBJECT

    CounterSession session;

    // Text of a message code, to compare with the prompts collected.
    QString message(const char *code) const
    {
        return session.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }

    void onlyASystemOperatorOpensTheDesigner()
    {
        const client::FunctionTable table = client::FunctionTable::standard();
        QVERIFY(table.reportDesigner);
        {
            // The inner block ends the refused attempt completely: its prompts are gone and isSys
            // is true again before the second attempt begins.
            ScriptedPrompts prompts;
            session.pub->isSys = false;
            auto restore = qScopeGuard([this] { session.pub->isSys = true; });
            // A refusal gives no window at all, only the message.
            QCOMPARE(table.reportDesigner(nullptr), nullptr);
            QCOMPARE(prompts.texts(), QStringList{message("0011")});
        }
        ScriptedPrompts prompts;
        // Created without a parent, so nothing else would delete the window; the pointer takes
        // that over.
        std::unique_ptr<QWidget> window(table.reportDesigner(nullptr));
        QVERIFY(qobject_cast<TFrmRepDesign *>(window.get()));
        QVERIFY(prompts.messages.isEmpty());
    }

    void consoleSplitsQueriesFromExecutions_data()
    {
        QTest::addColumn<QString>("sql");
        // True where the statement gives rows to show, false where it is executed for its effect.
        QTest::addColumn<bool>("query");
        QTest::newRow("select") << "select * from S_Rep" << true;
        // Leading comments and blanks must be skipped before the first word is judged.
        QTest::newRow("select after a comment") << "-- list\n  SELECT 1" << true;
        QTest::newRow("parenthesised") << "(select 1) union (select 2)" << true;
        QTest::newRow("with select") << "with t as (select 1 as a) select a from t" << true;
        // A WITH clause does not settle the matter. The statement that follows it does: the same
        // clause before a select is a query, before a delete it is not.
        QTest::newRow("with delete") << "with t as (select 1 as a) delete from S_Rep where iTag in (select a from t)" << false;
        QTest::newRow("values") << "values (1), (2)" << true;
        QTest::newRow("update") << "update S_Rep set iClass = 'x' where 1 = 0" << false;
        // Contains a select but starts with insert, so it is an execution.
        QTest::newRow("insert select") << "insert into S_Rep (iTag) select '9'" << false;
        QTest::newRow("delete") << "delete from S_Rep where 1 = 0" << false;
        QTest::newRow("create") << "create table T_X (a integer)" << false;
        // A keyword inside a string literal must not count.
        QTest::newRow("word select in a string") << "update S_Rep set RName = 'select' where 1 = 0" << false;
    }

    void consoleSplitsQueriesFromExecutions()
    {
        QFETCH(QString, sql);
        QFETCH(bool, query);
        // Compared as a yes or no, because the table only asks whether the statement is a query.
        QCOMPARE(consoleRun(sql) == ConsoleRun::Query, query);
    }

    void consoleShowsRowsOrTheRowsAffected()
    {
        TFrmRepDesign w;
        w.show();
        QVERIFY(w.tables().contains(QStringLiteral("S_Rep"), Qt::CaseInsensitive));

        QVERIFY(w.runConsoleSql(QStringLiteral("select P_VIP from P_VIPMoney order by P_VIP")));
        QCOMPARE(w.result()->rowCount(), 3);
        // -1 marks a query, so it cannot be confused with an execution that touched 0 rows.
        QCOMPARE(w.lastRowsAffected(), -1);

        // Stored movements stay as they are: the write goes to staff.
        QVERIFY(w.runConsoleSql(QStringLiteral("insert into B_Emp (EID, EName) values ('E1', '甲'), ('E2', '乙')")));
        // Two value lists in one insert, hence two rows affected, which the table confirms below.
        QCOMPARE(w.lastRowsAffected(), 2);
        QCOMPARE(session.shopColumn(QStringLiteral("select count(*) from B_Emp where EID in ('E1', 'E2')")), QStringList{"2"});
        QCOMPARE(w.resultPage()->objectName(), QStringLiteral("TabResult"));

        // An error: one line in the log, the log shown; the next good statement shows results again.
        QVERIFY(!w.runConsoleSql(QStringLiteral("select Nothing1 from Nowhere1")));
        QCOMPARE(w.resultPage()->objectName(), QStringLiteral("TabErrors"));
        const QStringList lines = w.errorLog().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 1);
        // The line starts with the time as hh:mm:ss, followed by a message that must name the
        // table that was not found.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d .*Nowhere1")).match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY(w.runConsoleSql(QStringLiteral("select * from S_Rep")));
        QCOMPARE(w.resultPage()->objectName(), QStringLiteral("TabResult"));

        // The table browser: a table's rows.
        w.chooseTable(QStringLiteral("P_VIPMoney"));
        // Choosing a table replaces the result of the last statement: three movements instead of
        // the two reports.
        QCOMPARE(w.result()->rowCount(), 3);
    }

    void tagsNameOneReport()
    {
        TFrmRepDesign w;
        w.show();
        ScriptedPrompts prompts;
        QVERIFY(w.catalogue()->locate({QStringLiteral("iTag")}, {QStringLiteral("102")}));
        // Starts from the boxes as loaded for report 102, so the tag is the only thing that
        // differs from the stored row.
        DefinitionBoxes b = w.boxes();
        // The blanks around the number must not get it past the check: trimmed, it is the tag of
        // the other report.
        b.tag = QStringLiteral(" 101 ");
        w.setBoxes(b);
        QVERIFY(!w.saveDefinition());
        QCOMPARE(prompts.texts(), QStringList{"报表号已被其他报表使用！"});
        QCOMPARE(session.shopColumn(QStringLiteral("select iTag from S_Rep where RID = 'R102'")), QStringList{"102"});

        // The database holds to it too, whatever a window missed.
        QString error;
        // Goes to the data module directly, past the check of the window, so the refusal comes
        // from the database.
        QVERIFY(!session.dm->Exec(QStringLiteral("update S_Rep set iTag = '101' where RID = 'R102'"), {}, nullptr, &error));
        QVERIFY2(error.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive), qPrintable(error));
    }

    void saveChecksTheBoxesInOrder_data()
    {
        // Index of the first box to be blanked; those before it stay filled.
        QTest::addColumn<int>("emptied");
        QTest::addColumn<QString>("message");
        QTest::newRow("tag") << 0 << "报表号不能为空！";
        QTest::newRow("id") << 1 << "编号不能为空！";
        QTest::newRow("name") << 2 << "报表名称不能为空！";
        QTest::newRow("layout key") << 3 << "窗体名称不能为空！";
        QTest::newRow("base query") << 4 << "查询语句不能为空！";
    }

    void saveChecksTheBoxesInOrder()
    {
        QFETCH(int, emptied);
        QFETCH(QString, message);
        // Filled by position: tag, id, name, layout key and base query come first, and the
        // optional boxes stay empty.
        DefinitionBoxes b{QStringLiteral("1"), QStringLiteral("R"), QStringLiteral("n"), QStringLiteral("F"),
                          QStringLiteral("select 1"), {}, {}, {}, {}, {}};
        // In the order in which missingBox is expected to check them.
        QString *boxes[] = {&b.tag, &b.rid, &b.name, &b.frmName, &b.sql0};
        // Blanks this box and the ones after it, so that several are missing and the first must be
        // named. With emptied = 2 the tag and id are filled while name, layout key and base query
        // are blank, and the message must be the one for the name. Two spaces count as empty.
        for (int i = emptied; i < 5; ++i)
            *boxes[i] = QStringLiteral("  ");
        QCOMPARE(missingBox(b), message);
    }

    void theSavedDefinitionIsWhatThePreviewRan()
    {
        TFrmRepDesign w;
        w.show();
        ScriptedPrompts prompts;
        // Set on purpose: a preview that did apply the branch would drop M1, which belongs to 总店.
        session.pub->BranchFilter = QStringLiteral("东店");
        auto restore = qScopeGuard([this] { session.pub->BranchFilter.clear(); });

        // A new row in the catalogue, so the save below adds report 103 and leaves the two seeded
        // ones alone.
        QVERIFY(w.catalogue()->append());
        // The condition contains an or, so it has to be bracketed when the period is joined to it.
        // Otherwise M3, with 30.3 above 15, would come in although it lies in April.
        const DefinitionBoxes b{QStringLiteral("103"), QStringLiteral("R103"), QStringLiteral("三月充值"), QStringLiteral("Rep103"),
                                QStringLiteral("select P_VIP, P_Money from P_VIPMoney"), QStringLiteral("P_Money > 15 or EFD = '总店'"),
                                QStringLiteral("order by P_VIP"), QStringLiteral("P_Date"), QStringLiteral("A 会员"),
                                QStringLiteral("EFD")};
        w.setBoxes(b);
        w.setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31));
        QVERIFY(w.preview(false));
        // The period's last second is in, the next day is not; no branch term in a preview.
        QCOMPARE(w.result()->rowCount(), 2);
        QVERIFY(!w.lastPreview().params.contains(QStringLiteral("东店")));
        QVERIFY(w.saveDefinition());
        QCOMPARE(prompts.texts(), QStringList{message("1029")});

        DataPacket saved;
        // Reads the row back from the table, so the comparison rests on what was stored and not on
        // what the boxes hold.
        QVERIFY(session.shopQuery(QStringLiteral("select * from S_Rep where iTag = '103'"), {}, &saved));
        QCOMPARE(saved.rows.size(), 1);
        // Gives ReportRequest a field's text by its column name.
        auto text = [&](const char *f) { return saved.rows[0].value(saved.indexOf(QLatin1String(f))).toString(); };
        const client::ReportRequest request = client::ReportRequest::of(103, text);
        // The branch field was saved too, so its absence from the preview is not due to an empty
        // box.
        QCOMPARE(request.fdField, QStringLiteral("EFD"));
        backoffice::ReportStatement report(request);
        // The same period as in the preview. With other dates the parameters could not agree.
        report.setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31));
        SqlCondition statement;
        QVERIFY(report.build(&statement));
        // Text and parameters are compared separately, since equal text could still run with
        // different values.
        QCOMPARE(w.lastPreview().text, statement.text);
        QCOMPARE(w.lastPreview().params, statement.params);
    }

    void aPreviewWithoutLayoutKeyClosesTheResult()
    {
        TFrmRepDesign w;
        w.show();
        // Opens a result first, so that there is something for the failed preview to close.
        QVERIFY(w.runConsoleSql(QStringLiteral("select * from S_Rep")));
        QVERIFY(w.result()->Active());
        QVERIFY(w.catalogue()->locate({QStringLiteral("iTag")}, {QStringLiteral("102")}));
        DefinitionBoxes b = w.boxes();
        // Everything else stays as loaded for report 102, which leaves the missing layout key as
        // the reason for the refusal.
        b.frmName.clear();
        w.setBoxes(b);
        QVERIFY(!w.preview(false));
        // Rows of the earlier statement must not stay on view, where they could be taken for the
        // preview.
        QVERIFY(!w.result()->Active());
    }
};

QTEST_MAIN(TestReportDesign)
#include "tst_reportdesign.moc"
