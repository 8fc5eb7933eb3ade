/*
 * Drives the report window against a seeded server, from typing a period to the rows, footers,
 * groups, chart and printed pages that come of it. The session is started once with the seed rows
 * and a saved column layout; a typical test then builds its own window, sets the days, calls
 * Find() or Ok() and reads the result back from the window's data set and widgets. The tests share
 * one database, so they keep to separate months, tables or layout names, or put back what they
 * changed. Where a dialog is expected, a ScriptedPrompts object is created before the call that
 * opens it.
 */
#include "client/backoffice/ReportLayout.h"
#include "client/backoffice/URep.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include "support/CounterSession.h"
#include "support/PdfText.h"
#include "support/ScriptedPrompts.h"

#include "client/core/ClientValues.h"
#include "client/core/GridPrinter.h"
#include "client/core/Periods.h"
#include "client/core/UBaseGridCol.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/Currency.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPieSeries>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using backoffice::ChartPoint;

namespace {

const QString Layout = QStringLiteral("FrmRepMoney");

// Four top-ups around 17 December (the first and the last just outside it) and, in November, 301
// more than a first page holds: 150 of 0.1, 150 of 0.2 and one of 15.001.
const QStringList Seed = {
    QStringLiteral("INSERT INTO P_VIPMoney (Aut_ID, P_VIP, P_Date, P_Money, EFD, PRemark) VALUES"
                   " (1, 'v1', '2026-12-16 23:59:59', 0.1, 'A', 'x'),"
                   " (2, 'v2', '2026-12-17 00:00:00', 0.2, 'A', 'x'),"
                   " (3, 'v3', '2026-12-17 23:59:59', 15.001, 'B', 'x'),"
                   " (4, 'v4', '2026-12-18 00:00:00', 4, 'A', 'x');"),
    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                   " INSERT INTO P_VIPMoney (P_VIP, P_Date, P_Money, EFD)"
                   " SELECT 'm' || i, '2026-11-05 10:00:00', CASE i % 2 WHEN 0 THEN 0.1 ELSE 0.2 END, 'C' FROM n;"),
    QStringLiteral("INSERT INTO P_VIPMoney (P_VIP, P_Date, P_Money, EFD) VALUES ('m301', '2026-11-30 23:59:59', 15.001, 'C');"),
    QStringLiteral("INSERT INTO S_RepFilter (RID, iOrder, FieldName, FieldTitle, DataType, iWidth) VALUES"
                   " ('RMoney', 2, 'P_Money', '金额', 2, 100),"
                   " ('RMoney', 1, 'P_VIP', '卡号', 1, 100),"
                   " ('ROther', 1, 'EFD', '分店', 1, 100);"),
};

// frmName picks the saved column layout and rid the filter boxes, so a test passing another
// frmName gets the same rows and panel without a layout.
client::ReportRequest moneyReport(const QString &frmName = Layout)
{
    client::ReportRequest r;
    r.tag = 101;
    r.name = QStringLiteral("储值明细");
    r.frmName = frmName;
    r.rid = QStringLiteral("RMoney");
    r.sql0 = QStringLiteral("select Aut_ID, P_VIP, P_Date, P_Money, EFD, PRemark from P_VIPMoney");
    r.sDate = QStringLiteral("P_Date");
    // A fixed condition with "or" must not widen the period.
    r.sWhere = QStringLiteral("EFD <> 'Z' or EFD is null");
    // The tests compare keys by position, which this ordering makes possible.
    r.sOrder = QStringLiteral("order by Aut_ID");
    r.fdField = QStringLiteral("EFD");
    return r;
}

// Boxes are told apart by their filterField property. The result is null for a field without a
// box, which one test relies on to show that a filter is absent.
QLineEdit *panelBox(TFrmRep &w, const char *field)
{
    for (QLineEdit *e : w.panel()->findChildren<QLineEdit *>())
        if (e->property("filterField").toString() == QLatin1String(field))
            return e;
    return nullptr;
}

void setPeriod(TFrmRep &w, const QString &first, const QString &last)
{
    w.findChild<QLineEdit *>(QStringLiteral("BeginDate"))->setText(first);
    w.findChild<QLineEdit *>(QStringLiteral("EndDate"))->setText(last);
}

// Reads the rows loaded so far, not the whole result; the tests that call this keep their results
// within the first page.
QList<qint64> keys(TFrmRep &w)
{
    QList<qint64> out;
    const int key = w.dataSet()->fieldIndex(QStringLiteral("Aut_ID"));
    for (int r = 0; r < w.dataSet()->rowCount(); ++r)
        out << w.dataSet()->valueAt(r, key).toLongLong();
    return out;
}

// The preview that opens next prints its pages to `path`; *title gets its caption.
void printsTo(ScriptedPrompts &prompts, const QString &path, QString *title = nullptr)
{
    // The handler runs from within PrintReport(), so it must be registered beforehand, and the
    // string behind title must outlive that call.
    prompts.onDialog(GridPrinter::PreviewName, [path, title](QDialog *d) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(d);
        if (title)
            *title = d->windowTitle();
        QPrinter *printer = preview->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        // Raising the signal by hand makes the window paint its pages on the printer, which by now
        // writes to the PDF file; the format and file name therefore come first.
        emit preview->paintRequested(printer);
        // Rejected ends the preview; the pages have been painted by then.
        return int(QDialog::Rejected);
    });
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() first, and the one
// session lives through all of them.
class TestReportWindow : public QObject
{
    Q_OBJECT

    CounterSession session;

    // Reports a failed query by its return value, so that it is not taken for a layout with no
    // rows.
    bool layoutRows(const QString &name, int *count)
    {
        DataPacket rows;
        QString error;
        if (!session.dm->DBDitCon.query(QStringLiteral("SELECT count(*) FROM dit_Grid WHERE TableName = ?"), {name},
                                        &rows, &error))
            return false;
        *count = rows.rows.value(0).value(0).toInt();
        return true;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The layout rows go in through session.dm, so the session has to be up first. An empty
        // UserTitle falls back to FileTitle; a filled one replaces it, as 充值金额 does for 金额 in the
        // grid.
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
        // The report's layout: a column hidden, the amount summed, the key summed and counted.
        QVERIFY2(session.dm->DBDitCon.exec(
                     QStringLiteral(
                         "INSERT INTO dit_Grid (TableName, FileName, DataType, FileTitle, UserTitle, ShowOrder, GridWidth1,"
                         " isShow1, isSum, isCount) VALUES"
                         " ('FrmRepMoney', 'P_VIP', 1, '卡号', '', 0, 90, 1, 0, 0),"
                         " ('FrmRepMoney', 'P_Date', 1, '日期', '', 1, 140, 1, 0, 0),"
                         " ('FrmRepMoney', 'P_Money', 2, '金额', '充值金额', 2, 90, 1, 1, 0),"
                         " ('FrmRepMoney', 'EFD', 1, '分店', '', 3, 60, 1, 0, 0),"
                         " ('FrmRepMoney', 'Aut_ID', 2, '序号', '', 4, 60, 1, 1, 1),"
                         " ('FrmRepMoney', 'PRemark', 1, '备注', '', 5, 60, 0, 0, 0)"),
                     {}, nullptr, &error),
                 qPrintable(error));
    }

    void opensWithThisMonthItsPanelAndItsColumnsButRunsNothing()
    {
        TFrmRep w(moneyReport());
        w.show();
        QVERIFY(!w.dataSet()->Active());
        const client::DayRange month = client::periodRange(client::Period::ThisMonth, QDate::currentDate());
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("BeginDate"))->text(), month.first.toString(Qt::ISODate));
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("EndDate"))->text(), month.last.toString(Qt::ISODate));
        QVERIFY(panelBox(w, "P_VIP"));
        QVERIFY(panelBox(w, "P_Money"));
        // The seed has an EFD filter too, but under the RID ROther, so it must not turn up in this
        // panel.
        QVERIFY(!panelBox(w, "EFD"));
        QStringList titles;
        for (const DataGrid::Column &c : w.grid()->columns())
            if (c.visible)
                titles << c.title;
        QCOMPARE(titles, (QStringList{"卡号", "日期", "充值金额", "分店", "序号"}));
        // The label chooser holds the shown text columns P_VIP, P_Date and EFD, leaving out the
        // hidden PRemark; the value chooser holds the number columns P_Money and Aut_ID.
        QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("cbX"))->count(), 3);
        QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("cbY"))->count(), 2);
    }

    void aDayRunsFromItsFirstToItsLastSecond()
    {
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-12-17"), QStringLiteral("2026-12-17"));
        // "查询" leaves the panel out, whatever it holds.
        panelBox(w, "P_VIP")->setText(QStringLiteral("v3"));
        w.Find();
        QCOMPARE(keys(w), (QList<qint64>{2, 3}));
        // Two parameters and no more: the text v3 left in the panel is not bound, and no branch is
        // added although the report names a branch column.
        QCOMPARE(w.lastStatement().params, (QVariantList{QDate(2026, 12, 17), QDate(2026, 12, 18)}));
    }

    void panelValuesAreBoundAndShown()
    {
        ScriptedPrompts prompts;
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31"));
        panelBox(w, "P_VIP")->setText(QStringLiteral("v"));
        // The text v fits all four December rows; the amount then leaves row 3.
        panelBox(w, "P_Money")->setText(QStringLiteral("15.001"));
        w.Ok();
        QCOMPARE(keys(w), (QList<qint64>{3}));
        QVERIFY(w.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText().contains(QStringLiteral("15.001")));

        // A quote in a value is a value.
        panelBox(w, "P_Money")->clear();
        panelBox(w, "P_VIP")->setText(QStringLiteral("v3' or '1'='1"));
        w.Ok();
        // The data set being active shows that the statement ran and matched nothing; a statement
        // broken by the quote would have failed instead.
        QVERIFY(w.dataSet()->Active());
        QCOMPARE(keys(w), QList<qint64>{});

        // A number box holding no number is the operator's to mend: nothing runs.
        panelBox(w, "P_VIP")->clear();
        panelBox(w, "P_Money")->setText(QStringLiteral("abc"));
        w.Ok();
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(keys(w), QList<qint64>{});
        QVERIFY(prompts.messages.first().text.contains(QStringLiteral("金额")));
    }

    void footerTotals_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("here");
        QTest::addColumn<QString>("sumText");
        QTest::addColumn<QString>("countText");

        // 0.1 + 0.2 + 15.001 + 4 is 19.301, shown with two decimals.
        QTest::newRow("all rows here: summed by the counter") << "2026-12-01" << "2026-12-31" << 4 << "19.30" << "4";
        // 150 × 0.1 + 150 × 0.2 + 15.001 is 60.001. The 100 rows read could make 34.801 at best,
        // so the footer cannot come from them.
        QTest::newRow("the first page here: the server's totals") << "2026-11-01" << "2026-11-30" << 100 << "60.00"
                                                                  << "301";
    }

    void footerTotals()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, here);
        QFETCH(QString, sumText);
        QFETCH(QString, countText);

        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, first, last);
        w.Find();
        QCOMPARE(w.dataSet()->rowCount(), here);
        // The total may come in after Find() has returned, so the check keeps the event loop going
        // until the text matches or time runs out.
        QTRY_COMPARE(w.grid()->footerText(QStringLiteral("P_Money")), sumText);
        // Counted and summed: the footer counts.
        QCOMPARE(w.grid()->footerText(QStringLiteral("Aut_ID")), countText);
        if (w.dataSet()->canFetchMore()) {
            // Money summed over many rows of 0.1 and 0.2 stays exact to its fourth place.
            QVariant sum;
            QVERIFY(w.dataSet()->sourceSum(QStringLiteral("P_Money"), &sum));
            // The raw number counts ten-thousandths: 60.001 is 600010. Adding up doubles could
            // leave a small remainder, which this exact comparison does not allow.
            QCOMPARE(sum.value<Currency>(), Currency::fromRaw(600010));
        }
    }

    // A long report is grouped by the server over all its rows, not over the page the counter has
    // read: each group row carries its count and sums whole; a group's rows are read when it is
    // opened, a page at a time, and a big group's go again when it is closed.
    void aLongReportIsGroupedByTheServer()
    {
        // No other test puts October rows into P_VIPMoney, so these do not disturb the totals of
        // the other months.
        QString error;
        // Amounts whose sums are wider than the amount's column.
        QVERIFY2(session.shopExec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)"
                                                 " INSERT INTO P_VIPMoney (P_VIP, P_Date, P_Money, EFD)"
                                                 " SELECT 'g' || i, '2026-10-10 10:00:00', 1234567.891,"
                                                 " CASE WHEN i <= 4500 THEN 'G' ELSE 'H' END FROM n"),
                                  {}, &error),
                 qPrintable(error));
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-10-01"), QStringLiteral("2026-10-31"));
        w.Find();
        w.GroupBy(QStringLiteral("EFD"));
        QCOMPARE(w.dataSet()->rowCount(), 100);
        QTreeWidget *tree = w.groupTree();
        // Two groups and the total row. The data set still holds one page of 100, so the counts
        // and sums below cannot have come from it.
        QCOMPARE(tree->topLevelItemCount(), 3);
        QTreeWidgetItem *g = tree->topLevelItem(0);
        QTreeWidgetItem *h = tree->topLevelItem(1);
        QTreeWidgetItem *total = tree->topLevelItem(2);
        QVERIFY2(g->text(0).startsWith(QStringLiteral("G（4500")), qPrintable(g->text(0)));
        // 4500 × 1234567.891 is 5555555509.50 and 1500 × 1234567.891 is 1851851836.50; the total
        // row adds the two.
        QCOMPARE(g->text(2), QStringLiteral("5555555509.50"));
        QCOMPARE(h->text(2), QStringLiteral("1851851836.50"));
        QCOMPARE(total->text(0), QStringLiteral("合计（6000 行）"));
        QCOMPARE(total->text(2), QStringLiteral("7407407346.00"));
        // Every sum shows whole, not cut to its column's width.
        QFont bold = tree->font();
        bold.setBold(true);
        for (const QTreeWidgetItem *item : {g, h, total})
            for (int c = 0; c < tree->columnCount(); ++c)
                QVERIFY2(QFontMetrics(bold).horizontalAdvance(item->text(c)) < tree->columnWidth(c),
                         qPrintable(QStringLiteral("%1 in a column of %2").arg(item->text(c)).arg(tree->columnWidth(c))));
        QVERIFY(!g->isExpanded());
        QCOMPARE(g->childCount(), 0);
        // Expanding the item is what loads its rows. The next check follows at once, so loading
        // must be done before setExpanded() returns.
        g->setExpanded(true);
        // A page of the group's rows and one row that stands for the rest.
        QCOMPARE(g->childCount(), TFrmRep::GroupPage + 1);
        QCOMPARE(g->child(0)->text(0), QStringLiteral("g1"));
        QTreeWidgetItem *more = g->child(TFrmRep::GroupPage);
        // Stands in for the operator activating the last row, which fetches the group's next page.
        emit tree->itemActivated(more, 0);
        QCOMPARE(g->childCount(), 2 * TFrmRep::GroupPage + 1);
        QCOMPARE(g->child(2 * TFrmRep::GroupPage - 1)->text(0), QStringLiteral("g2000"));
        // The last child is looked up anew each time, since it moves down as rows arrive. Child
        // 1999 being g2000 means pages of 1000: after 2000 come 3000, 4000 and 4500, and the last
        // page leaves no row for a rest.
        for (int i = 0; i < 3; ++i)
            emit tree->itemActivated(g->child(g->childCount() - 1), 0);
        QCOMPARE(g->childCount(), 4500);
        QCOMPARE(g->child(4499)->text(0), QStringLiteral("g4500"));
        QCOMPARE(h->childCount(), 0);
        g->setExpanded(false);
        QCOMPARE(g->childCount(), 0);
        h->setExpanded(true);
        QCOMPARE(h->childCount(), TFrmRep::GroupPage + 1);
        QCOMPARE(h->child(0)->text(0), QStringLiteral("g4501"));
        // The counter read a page of the report for all of it.
        QCOMPARE(w.dataSet()->rowCount(), 100);
        // The rows are found again by their one timestamp and removed, because a later test reads
        // the same table without a period.
        QVERIFY2(session.shopExec(QStringLiteral("DELETE FROM P_VIPMoney WHERE P_Date = '2026-10-10 10:00:00'"), {}, &error),
                 qPrintable(error));
    }

    void groupRowsCarryTheirSums()
    {
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31"));
        w.Find();
        w.GroupBy(QStringLiteral("EFD"));
        QTreeWidget *tree = w.groupTree();
        QVERIFY(!tree->isHidden());
        QVERIFY(w.grid()->isHidden());
        // Two groups and the total under them.
        QCOMPARE(tree->topLevelItemCount(), 3);
        const QTreeWidgetItem *a = tree->topLevelItem(0);
        const QTreeWidgetItem *b = tree->topLevelItem(1);
        const QTreeWidgetItem *total = tree->topLevelItem(2);
        QVERIFY(a->text(0).startsWith(QStringLiteral("A（3")));
        QCOMPARE(total->text(2), QStringLiteral("19.30"));
        // A small group has its rows at once, without being expanded, unlike the groups of the
        // long report.
        QCOMPARE(a->childCount(), 3);
        QCOMPARE(b->childCount(), 1);
        // Columns: 卡号 日期 充值金额 分店 序号; the key is counted in the footer and summed here.
        QCOMPARE(a->text(2), QStringLiteral("4.30"));
        QCOMPARE(b->text(2), QStringLiteral("15.00"));
        // Keys 1, 2 and 4 make 7. The amounts 0.1, 0.2 and 4 make 4.30; the 15.001 of branch B
        // shows as 15.00.
        QCOMPARE(a->text(4), QStringLiteral("7"));
        QCOMPARE(a->child(2)->text(0), QStringLiteral("v4"));

        // A new run keeps the grouping; none brings the grid back.
        setPeriod(w, QStringLiteral("2026-12-17"), QStringLiteral("2026-12-17"));
        w.Find();
        // On the 17th alone, A keeps row 2 and B keeps row 3, so there are still two groups and a
        // total.
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
        w.GroupBy(QString());
        QVERIFY(tree->isHidden());
        QVERIFY(!w.grid()->isHidden());
    }

    // Printed as shown: the period under the title, each group's row with its subtotals over its
    // rows, and the grand total; without grouping the footer's totals close the list.
    void aPrintKeepsThePeriodTheGroupsAndTheTotals()
    {
        using Kind = GridPrinter::RowKind;
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31"));
        w.Find();
        GridPrinter::Table flat = w.printTable();
        QVERIFY2(flat.subtitle.contains(QStringLiteral("时段：2026-12-01 至 2026-12-31")), qPrintable(flat.subtitle));
        // Four data rows and the closing total. The list of kinds runs parallel to the rows.
        QCOMPARE(flat.rows.size(), 5);
        QCOMPARE(flat.kinds.last(), Kind::Total);
        QCOMPARE(flat.rows.last().value(2), QStringLiteral("19.30"));

        w.GroupBy(QStringLiteral("EFD"));
        const GridPrinter::Table grouped = w.printTable();
        QVERIFY2(grouped.subtitle.contains(QStringLiteral("时段：2026-12-01 至 2026-12-31")), qPrintable(grouped.subtitle));
        QVERIFY2(grouped.subtitle.contains(QStringLiteral("按“分店”分组")), qPrintable(grouped.subtitle));
        // Row 0 is group A, followed by its three rows, row 4 is group B with its one, row 6 the
        // total; the indexes used below follow from this order.
        QCOMPARE(grouped.kinds, (QList<Kind>{Kind::Group, Kind::Data, Kind::Data, Kind::Data, Kind::Group, Kind::Data,
                                             Kind::Total}));
        QVERIFY(grouped.rows[0].value(0).startsWith(QStringLiteral("A（3")));
        QCOMPARE(grouped.rows[0].value(2), QStringLiteral("4.30"));
        QCOMPARE(grouped.rows[4].value(2), QStringLiteral("15.00"));
        QCOMPARE(grouped.rows[6].value(2), QStringLiteral("19.30"));

        ScriptedPrompts prompts;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grouped.pdf"));
        printsTo(prompts, path);
        w.PrintReport();
        const QString text = pdfText(path);
        QVERIFY(QFileInfo(path).size() > 0);
        // Text is looked for only if pdfText() could get some out of the file; the size check
        // above holds either way.
        if (!text.isEmpty()) {
            QVERIFY2(text.contains(QStringLiteral("2026-12-01")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("19.30")), qPrintable(text));
        }
    }

    // The shipped points report lists every movement of points: adjustments and top-up points,
    // the points of bills (not the lines without any), redemptions as negative points, and the
    // credits of referrals.
    void theShippedPointsReportListsEveryMovementOfPoints()
    {
        QString error;
        // The two D_YW rows are lines of one bill, Y77, with 3 points and 0; just the first may be
        // listed.
        for (const char *sql :
             {"INSERT INTO P_VIPRecord (P_VIP, P_Date, P_Record, TotalRecord, PRemark, Operator, EFD)"
              " VALUES ('J1', '2026-10-03 09:00:00', 5, 5, '手工调整', '甲', '总店')",
              "INSERT INTO D_YW (YID, BID, P_VIP, YDate, JRecord, Operator, EFD)"
              " VALUES ('Y77', 1, 'J1', '2026-10-04 10:00:00', 3, '甲', '总店'),"
              " ('Y77', 1, 'J1', '2026-10-04 10:00:00', 0, '甲', '总店')",
              "INSERT INTO P_VIPDHRecord (P_VIP, P_Date, P_Record, PRemark, Operator, EFD)"
              " VALUES ('J1', '2026-10-05 11:00:00', 4, '积分换赠品', '乙', '总店')",
              "INSERT INTO P_VIPResumeVIP (VIP, RVIP, RType, PerRecord, AddRecord, CalTime)"
              " VALUES ('J2', 'J1', '介绍', 2, 2, '2026-10-06 12:00:00')"})
            QVERIFY2(session.shopExec(QString::fromUtf8(sql), {}, &error), qPrintable(error));
        DataPacket shipped;
        // The definition is read from S_Rep as the database has it, so the stored statement itself
        // is tested. The numbers passed to row.value() below follow the order of this select list.
        QVERIFY2(session.shopQuery(QStringLiteral("SELECT RName, FrmName, RID, SQL0, sDate, sWhere, sOrder, FDField FROM S_Rep"
                                                  " WHERE iTag = '505'"),
                                   {}, &shipped, &error),
                 qPrintable(error));
        QCOMPARE(shipped.rows.size(), 1);
        const Row &row = shipped.rows.first();
        client::ReportRequest r;
        r.tag = 505;
        r.name = row.value(0).toString();
        r.frmName = row.value(1).toString();
        r.rid = row.value(2).toString();
        r.sql0 = row.value(3).toString();
        r.sDate = row.value(4).toString();
        r.sWhere = row.value(5).toString();
        r.sOrder = row.value(6).toString();
        r.fdField = row.value(7).toString();
        TFrmRep w(r);
        w.show();
        setPeriod(w, QStringLiteral("2026-10-01"), QStringLiteral("2026-10-31"));
        w.Find();
        ClientDataSet *points = w.dataSet();
        QStringList seen;
        for (int i = 0; i < points->rowCount(); ++i)
            seen << QStringLiteral("%1 %2").arg(points->valueAt(i, points->fieldIndex(QStringLiteral("PRemark"))).toString(),
                                                client::asMoney(points->valueAt(i, points->fieldIndex(QStringLiteral("P_Record"))))
                                                    .toString(0));
        // The list runs in date order from 3 to 6 October. The 4 redeemed points are stored as a
        // positive number and come out as -4; the bill number Y77 and the card J2 are joined to
        // the remark.
        QCOMPARE(seen, (QStringList{"手工调整 5", "消费积分 Y77 3", "积分换赠品 -4", "推荐积分 J2 2"}));
    }

    void chartFollowsTheRowsAndTheChoosers()
    {
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-12-01"), QStringLiteral("2026-12-31"));
        w.Find();
        // Nothing has been chosen yet: the first text column and the first number column of the
        // layout are taken.
        QCOMPARE(w.labelField(), QStringLiteral("P_VIP"));
        QCOMPARE(w.valueField(), QStringLiteral("P_Money"));
        w.RebuildChart();
        QCOMPARE(w.chart()->series().size(), 1);
        auto *bars = qobject_cast<QBarSeries *>(w.chart()->series().first());
        QVERIFY(bars);
        QCOMPARE(bars->barSets().first()->count(), 4);
        QCOMPARE(bars->barSets().first()->at(2), 15.001);

        // The Choose calls redraw by themselves, so the series is fetched again after each; the
        // earlier pointer may belong to a series already replaced.
        w.ChooseValue(QStringLiteral("序号"));
        bars = qobject_cast<QBarSeries *>(w.chart()->series().first());
        QCOMPARE(bars->barSets().first()->at(3), 4.0);
        // A title no layout row has leaves the chart as it is.
        w.ChooseValue(QStringLiteral("无此列"));
        QCOMPARE(w.valueField(), QStringLiteral("Aut_ID"));

        // Rows of one label are one bar with their values added up, in the order the labels come.
        w.ChooseValue(QStringLiteral("金额"));
        // 金额 is the column's FileTitle while the grid shows 充值金额, so ChooseValue() has to accept
        // the FileTitle.
        w.ChooseLabel(QStringLiteral("分店"));
        bars = qobject_cast<QBarSeries *>(w.chart()->series().first());
        QCOMPARE(bars->barSets().first()->count(), 2);
        // Branch A adds 0.1, 0.2 and 4 as doubles, hence the tolerance; branch B has one row, and
        // its value is compared directly.
        QVERIFY(qAbs(bars->barSets().first()->at(0) - 4.3) < 1e-9);
        QCOMPARE(bars->barSets().first()->at(1), 15.001);
        auto *categories = qobject_cast<QBarCategoryAxis *>(w.chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(categories);
        QCOMPARE(categories->categories(), (QStringList{"A", "B"}));
        w.ChooseLabel(QStringLiteral("卡号"));

        w.ShowSeries(TFrmRep::Series::Pie);
        QCOMPARE(w.chart()->series().size(), 1);
        auto *pie = qobject_cast<QPieSeries *>(w.chart()->series().first());
        QVERIFY(pie);
        QCOMPARE(pie->count(), 4);
        QVERIFY(qAbs(pie->sum() - 19.301) < 1e-9);
    }

    void pieKeepsItsLargestSlices()
    {
        QList<ChartPoint> points;
        for (int i = 1; i <= 15; ++i)
            points.append({QString::number(i), double(i)});
        points.append({QStringLiteral("nothing"), 0});
        points.append({QStringLiteral("refund"), -3});
        // Zero and negative points cannot be slices and drop out. Of the 15 left, the eleven
        // largest, 15 down to 5, keep their own slice, and 4 + 3 + 2 + 1 = 10 goes to the twelfth.
        const QList<ChartPoint> slices = backoffice::pieSlices(points, 12, QStringLiteral("其他"));
        QCOMPARE(slices.size(), 12);
        QCOMPARE(slices.first().label, QStringLiteral("15"));
        QCOMPARE(slices.last().label, QStringLiteral("其他"));
        QCOMPARE(slices.last().value, 1.0 + 2 + 3 + 4);
        // Below the limit nothing is gathered, so no rest slice is added.
        QCOMPARE(backoffice::pieSlices(points.mid(0, 3), 12, QStringLiteral("其他")).size(), 3);
    }

    void aTitleClickOrdersTheWholeResult()
    {
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-11-01"), QStringLiteral("2026-11-30"));
        w.Find();
        QCOMPARE(w.dataSet()->rowCount(), 100);
        // Sorting has to fetch what is left first: the one amount of 15.001 could lie beyond the
        // page of 100, and the first row shown would then be another.
        w.grid()->sortByField(QStringLiteral("P_Money"), Qt::DescendingOrder);
        QCOMPARE(w.dataSet()->rowCount(), 301);
        const int money = w.dataSet()->fieldIndex(QStringLiteral("P_Money"));
        // sourceRow(0) is the data set's row behind the first row shown; raw 150010 is 15.001.
        QCOMPARE(w.dataSet()->valueAt(w.grid()->sourceRow(0), money).value<Currency>(), Currency::fromRaw(150010));
    }

    void printTakesEveryRowToPdf()
    {
        ScriptedPrompts prompts;
        TFrmRep w(moneyReport());
        w.show();
        setPeriod(w, QStringLiteral("2026-11-01"), QStringLiteral("2026-11-30"));
        w.Find();
        // Makes sure that rows are still unread here, otherwise the count of 301 below would say
        // nothing about printing.
        QVERIFY(w.dataSet()->canFetchMore());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("report.pdf"));
        QString title;
        printsTo(prompts, path, &title);
        w.PrintReport();
        QCOMPARE(prompts.dialogs, QStringList{GridPrinter::PreviewName});
        QCOMPARE(title, QStringLiteral("储值明细"));
        QCOMPARE(w.dataSet()->rowCount(), 301);
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF"));
    }

    void theServersRefusalIsShownAndTheWindowGoesOn()
    {
        ScriptedPrompts prompts;
        client::ReportRequest bad = moneyReport();
        bad.sql0 = QStringLiteral("select NoSuchColumn from P_VIPMoney");
        TFrmRep w(bad);
        w.show();
        w.Find();
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.messages.first().text.contains(QStringLiteral("NoSuchColumn"), Qt::CaseInsensitive));
        QVERIFY(!w.dataSet()->Active());

        // Without a base query nothing runs and nothing is said.
        client::ReportRequest empty = moneyReport();
        empty.sql0.clear();
        TFrmRep none(empty);
        none.show();
        none.Find();
        none.Ok();
        // Still the one message of the first window: a blank base query, for which
        // ReportStatement::build() gives an error text, stays silent here.
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(!none.dataSet()->Active());
    }

    void aReportWithoutPeriodRunsOnItsFixedCondition()
    {
        client::ReportRequest r = moneyReport();
        r.sDate.clear();
        // With no period, both halves of the "or" count over all dates: row 3 is the one of branch
        // B, row 4 the one of card v4.
        r.sWhere = QStringLiteral("EFD = 'B' or P_VIP = 'v4'");
        TFrmRep w(r);
        w.show();
        QVERIFY(w.findChild<QFrame *>(QStringLiteral("GBDate"))->isHidden());
        w.Ok();
        QCOMPARE(keys(w), (QList<qint64>{3, 4}));
    }

    void aNewReportLearnsItsLayoutFromItsFirstResult()
    {
        const QString name = QStringLiteral("FrmRepNew");
        int rows = -1;
        {
            ScriptedPrompts prompts;
            TFrmRep w(moneyReport(name));
            w.show();
            setPeriod(w, QStringLiteral("2026-12-17"), QStringLiteral("2026-12-17"));
            w.Find();
            // Without a layout the grid shows what the statement returns.
            QCOMPARE(w.grid()->model()->columnCount(), 6);
            QVERIFY(layoutRows(name, &rows));
            QCOMPARE(rows, 0);
            // Opening the column editor is what writes the layout, one row for each of the six
            // columns returned; running the report alone has stored none.
            w.EditColumns();
            QCOMPARE(prompts.dialogs.size(), 1);
            QVERIFY(layoutRows(name, &rows));
            QCOMPARE(rows, 6);
            w.close();
        }
        // The next opening shows the learnt columns and offers the number columns as values.
        TFrmRep again(moneyReport(name));
        again.show();
        QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("cbY"))->count(), 2);
        // Four text columns here against three for the saved layout, as the learnt layout hides
        // nothing and PRemark is offered too.
        QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("cbX"))->count(), 4);
    }

    void columnPlacesAreKeptOnClose()
    {
        {
            TFrmRep w(moneyReport());
            w.show();
            w.grid()->moveColumn(QStringLiteral("EFD"), 0);
            w.grid()->setColumnWidth(QStringLiteral("EFD"), 77);
            // Closing is what saves the places and widths, so the store is read after it, straight
            // from the table.
            w.close();
        }
        GridLayoutStore store(&session.dm->DBDitCon);
        QList<GridLayoutRow> rows;
        QVERIFY(store.read(Layout, &rows));
        QCOMPARE(rows.first().fileName, QStringLiteral("EFD"));
        QCOMPARE(rows.first().width, 77);
        // Put back for the other tests.
        TFrmRep back(moneyReport());
        back.show();
        // Position 3 is the ShowOrder that initTestCase() gives EFD.
        back.grid()->moveColumn(QStringLiteral("EFD"), 3);
        back.close();
    }
};

// QTEST_MAIN creates the application object, which the widgets need, before the tests run.
QTEST_MAIN(TestReportWindow)
#include "tst_reportwindow.moc"
