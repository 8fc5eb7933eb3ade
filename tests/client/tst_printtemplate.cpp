/*
 * Checks how print templates become laid-out pages: bracketed expressions are parsed and
 * evaluated, bands are placed and broken into pages, templates are saved and loaded, and a
 * finished report is written as PDF. The layout tests build a template and a three-line bill under
 * a caller widget, vary one thing, and run the engine with a fixed clock. The engine fills a
 * report whose items are then looked up by object name and compared by text and by position in
 * millimetres. Expressions are tested without the engine, through a scope filled by hand.
 */
#include "client/PrintFixtures.h"
#include "client/printing/PrintTemplate.h"
#include "client/printing/PrintTemplateEngine.h"
#include "client/printing/PrintTemplateExpr.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;

namespace {

// Properties not set here keep the defaults of PrintObject, so a caller sets just what its test
// depends on, such as stretch or frame. The rectangle is in millimetres, and its top is measured
// from the top of the band.
PrintObject text(const QString &name, const QRectF &rect, const QString &content)
{
    PrintObject o;
    o.name = name;
    o.rect = rect;
    o.text = content;
    return o;
}

// The data set stays empty for bands that are not repeated per row; a data band gives the link
// name of the rows it runs over.
PrintBand band(PrintBandKind kind, const QString &name, double height, QList<PrintObject> objects = {},
               const QString &dataSet = {})
{
    PrintBand b;
    b.kind = kind;
    b.name = name;
    b.height = height;
    b.objects = objects;
    b.dataSet = dataSet;
    return b;
}

// A bill: title, column header, one band per line, totals with a five-line note, page footer.
PrintTemplate billTemplate()
{
    // Positions in the tests are sums of the heights below: top margin 10 + title 15 + column
    // header 7 puts the first line at 32. Changing a height here shifts those expected numbers.
    PrintTemplate t;
    PrintObject title = text("Title", QRectF(0, 2, 190, 10), "[CompanyName]");
    title.font.size = 14;
    title.font.bold = true;
    title.align = Qt::AlignHCenter | Qt::AlignVCenter;
    PrintObject qty = text("Qty", QRectF(60, 0, 20, 6), "[Amount]");
    qty.align = Qt::AlignRight | Qt::AlignVCenter;
    PrintObject total = text("LineTotal", QRectF(80, 0, 30, 6), "[RMDSTCD.Total]");
    total.align = Qt::AlignRight | Qt::AlignVCenter;
    total.frame = FrameBottom;
    PrintObject note = text("Note", QRectF(0, 14, 100, 6), "[Remark]");
    // The declared height of 6 mm ends the note at 20 in its band. With the five-line remark it
    // needs more, which is what pushes the "Below" object at 21 down.
    note.stretch = true;
    PrintObject line;
    line.kind = PrintObjectKind::Line;
    line.name = "Rule";
    // A rectangle of zero height makes the line horizontal; its width of 110 reaches the right
    // edge of the LineTotal column, 80 + 30.
    line.rect = QRectF(0, 0, 110, 0);
    // Other tests reach into this list by index: band 0 is the title and band 2 the data band,
    // whose objects 0 to 2 are Name, Qty and LineTotal. Inserting or reordering entries changes
    // what those tests modify.
    t.bands = {
        band(PrintBandKind::ReportTitle, "ReportTitle1", 15, {title}),
        band(PrintBandKind::ColumnHeader, "ColumnHeader1", 7,
             {text("HName", QRectF(0, 0, 60, 6), "品名"), text("HQty", QRectF(60, 0, 20, 6), "数量"),
              text("HTotal", QRectF(80, 0, 30, 6), "金额")}),
        band(PrintBandKind::Data, "MasterData1", 6, {text("Name", QRectF(0, 0, 60, 6), "[G_Name]"), qty, total},
             "RMDSTCD"),
        band(PrintBandKind::Summary, "Summary1", 28,
             {line, text("SumText", QRectF(0, 1, 110, 6), "合计: [Sum(RMDSTCD.Total, MasterData1)]"),
              text("Capital", QRectF(0, 7, 110, 6), "[MoneyToCase(Sum(Total))]"), note,
              text("Below", QRectF(0, 21, 50, 6), "完")}),
        band(PrintBandKind::PageFooter, "PageFooter1", 8,
             {text("PageNo", QRectF(0, 1, 110, 6), "第[Page]页 共[Pages]页")}),
    };
    return t;
}

// Holds the widget, the data set and the print data of one test together. The caller is declared
// before the data, so it is destroyed after it.
struct BillData
{
    QWidget caller;
    PrintData data;
    ClientDataSet *lines = nullptr;

    explicit BillData(const DataPacket &packet = billLines())
    {
        // The data set has to be under the caller before fromCaller collects the links. Its name
        // "TCD" gets the prefix RMDS there, hence RMDSTCD in the templates.
        lines = addDataSet(&caller, "TCD", packet);
        data = PrintData::fromCaller(&caller);
        data.setVariables(printCompanyVariables(company()));
        // Four line breaks make five lines, enough to outgrow the 6 mm note of the bill template.
        data.setVariable("Remark", QStringLiteral("一\n二\n三\n四\n五"));
    }
};

QStringList texts(const QList<const PrintItem *> &items)
{
    QStringList out;
    for (const PrintItem *i : items)
        out.append(i->text());
    return out;
}

// Runs one template through the engine. The clock is fixed so that printed dates and times don't
// depend on the day of the run. The folder is the root that image files must lie in; templates
// without images can take the default.
bool prepare(const PrintTemplate &t, const PrintData &data, PrintReport *report, QString *error,
             const QString &folder = QDir::tempPath())
{
    PrintTemplateEngine engine(t, data, folder);
    engine.setNow(at("2024-05-06 18:00:00"));
    return engine.prepare(report, error);
}

// Gives an empty string when the program is not on the search path, which the PDF test takes as a
// reason to skip.
QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row.
class TestPrintTemplate : public QObject
{
    Q_OBJECT
private slots:
    // The expected values belong to the second line of the bill, 西装, on which the test puts the
    // cursor: amount 2, price 45.50, total 91.00. Sums run over all three lines whatever the
    // cursor: 20.00 + 91.00 + 12.45 = 123.45.
    void expressions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");   // empty with an error
        QTest::addColumn<QString>("error");    // a part of the message
        QTest::newRow("literal text stays") << "合计" << "合计" << "";
        // The doubled opening bracket stands for one literal bracket. The closing one has no
        // expression to end, so it prints as it is.
        QTest::newRow("escaped bracket") << "[[备注]" << "[备注]" << "";
        QTest::newRow("field of the current row") << "[RMDSTCD.G_Name]" << "西装" << "";
        QTest::newRow("field without dataset") << "[G_Name]/[CColor]" << "西装/黑" << "";
        QTest::newRow("field names ignore case") << "[rmdstcd.g_name]" << "西装" << "";
        QTest::newRow("money prints two places") << "[YPrice]" << "45.50" << "";
        QTest::newRow("date and time") << "[YDate]" << "2024-05-06 10:30:00" << "";
        QTest::newRow("boolean") << "[isPay]" << "否" << "";
        QTest::newRow("company variable") << "[CompanyName]" << "岚渡洗衣总店" << "";
        QTest::newRow("variable ignores case") << "[companytel]" << "0571-88886666" << "";
        // The name is known but its value is empty. The angle brackets around it are plain text
        // that makes the empty result visible.
        QTest::newRow("dotted variable") << "<[golPub.CompanyBank]>" << "<>" << "";
        QTest::newRow("arithmetic exact") << "[Amount * YPrice]" << "91.00" << "";
        QTest::newRow("precedence and parentheses") << "[2 + 3 * 4]/[(2 + 3) * 4]" << "14/20" << "";
        QTest::newRow("unary minus") << "[-Total + 1]" << "-90.00" << "";
        // The quotient 1 / 3 is 0.3333 to four places, and printing then cuts the display to two,
        // giving 0.33.
        QTest::newRow("division keeps four places") << "[10 / 4]|[1 / 3]" << "2.50|0.33" << "";
        QTest::newRow("decimal literals are exact") << "[0.1 + 0.2]|[0.00005 * 1]" << "0.30|0.00" << "";
        QTest::newRow("no comparisons or other operators") << "[1 = 1]" << "" << "无法识别的字符";
        QTest::newRow("plus concatenates text") << "['No.' + 5]" << "No.5" << "";
        QTest::newRow("ampersand concatenates") << "[G_Name & '×' & 2]" << "西装×2" << "";
        QTest::newRow("doubled quote") << "['it''s']" << "it's" << "";
        // A closing bracket inside quotes belongs to the text, so the search for the end of an
        // expression has to follow the quotes.
        QTest::newRow("bracket inside text") << "[']']" << "]" << "";
        QTest::newRow("sum over the band") << "[Sum(Total)]" << "123.45" << "";
        QTest::newRow("sum by band name") << "[Sum(Amount * YPrice, MasterData1)]" << "123.45" << "";
        // The constant is added once per row, 2 × 3 = 6, and a sum of whole numbers prints without
        // the two decimals of money.
        QTest::newRow("sum of whole numbers") << "[Sum(2)]" << "6" << "";
        QTest::newRow("count") << "[Count(MasterData1)] 件" << "3 件" << "";
        QTest::newRow("count without band") << "[Count()]" << "3" << "";
        QTest::newRow("money in capitals") << "[MoneyToCase(Sum(Total))]" << "壹佰贰拾叁圆肆角伍分" << "";
        // With no tenths but five hundredths, 零 has to fill the gap between 圆 and 伍分.
        QTest::newRow("function names ignore case") << "[moneytocase(100.05)]" << "壹佰圆零伍分" << "";
        QTest::newRow("number format grouping") << "[FormatFloat('#,##0.00', 1234567.891)]" << "1,234,567.89" << "";
        QTest::newRow("number format optional decimals") << "[FormatFloat('0.##', 2.5)]|[FormatFloat('0.##', 2)]"
                                                         << "2.5|2" << "";
        // The sign goes to the number and not to the front of the format's literal prefix.
        QTest::newRow("number format prefix and sign") << "[FormatFloat('¥0.00', -3)]" << "¥-3.00" << "";
        // 0.25 lies exactly between 0.2 and 0.3 and goes to the even digit 2; rounding half up
        // would give 0.3.
        QTest::newRow("number format rounds half to even") << "[FormatFloat('0.0', 0.25)]" << "0.2" << "";
        QTest::newRow("date format") << "[FormatDateTime('yyyy年M月d日', EndDate)]" << "2024年5月13日" << "";
        QTest::newRow("print time") << "[Date] [Time]" << "2024-05-06 18:00:00" << "";
        QTest::newRow("page numbers") << "[Page]/[Pages]" << "2/5" << "";
        QTest::newRow("null prints empty") << "<[Nothing]>" << "<>" << "";
        // A null value prints as nothing on its own, as the row above shows, but takes part in
        // arithmetic as 0: 0 + 1 = 1.
        QTest::newRow("null counts as zero") << "[Nothing + 1]" << "1" << "";
        QTest::newRow("unknown name") << "[Nope]" << "" << "未知的名称 Nope";
        QTest::newRow("unknown field") << "[RMDSTCD.Nope]" << "" << "没有字段 Nope";
        QTest::newRow("unknown function") << "[Shell('rm')]" << "" << "未知的函数 Shell";
        QTest::newRow("division by zero") << "[Total / 0]" << "" << "除数为零";
        QTest::newRow("text is not a number") << "[G_Name * 2]" << "" << "不是数字";
        QTest::newRow("unclosed bracket") << "合计 [Sum(Total)" << "" << "没有对应的 ]";
        QTest::newRow("unclosed parenthesis") << "[(1 + 2]" << "" << "缺少 \")\"";
        // The open quote swallows the closing bracket, so the message is about the missing bracket
        // and not about the quote.
        QTest::newRow("unclosed quote") << "['abc]" << "" << "没有对应的 ]";
        QTest::newRow("wrong argument count") << "[MoneyToCase(1, 2)]" << "" << "参数个数";
        // The product is about 8.5e29, far beyond a 64-bit integer. It has to end in an error and
        // not in a wrapped number on a bill.
        QTest::newRow("overflow") << "[922337203685477 * 922337203685477]" << "" << "超出范围";
    }
    void expressions()
    {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(QString, error);
        BillData bill;
        bill.data.setVariable("Nothing", QVariant());
        // Row 1 is neither the first nor the last of the three, so a sum or count that leaves the
        // cursor at either end is caught by the final comparison.
        bill.lines->setCurrentRow(1);
        PrintScope scope;
        scope.data = &bill.data;
        // Both settings point at the bill's lines, which lets [G_Name] do without a data set and
        // [Sum(Total)] without a band.
        scope.defaultDataSet = "RMDSTCD";
        scope.sumDataSet = "RMDSTCD";
        // Translates the band named in Sum or Count into its data set; an unknown band gives an
        // empty name.
        scope.bandDataSet = [](const QString &name) { return name == "MasterData1" ? QStringLiteral("RMDSTCD") : QString(); };
        scope.page = 2;
        scope.pages = 5;
        scope.now = at("2024-05-06 18:00:00");
        PrintText t;
        QString why;
        QString out;
        // Evaluation is skipped when parsing fails, and both write to the same message. The error
        // column can therefore hold syntax errors as well as errors that depend on the data, such
        // as an unknown field.
        const bool ok = t.parse(text, &why) && t.evaluate(scope, &out, &why);
        if (error.isEmpty()) {
            QVERIFY2(ok, qPrintable(why));
            QCOMPARE(out, result);
        } else {
            QVERIFY(!ok);
            QVERIFY2(why.contains(error), qPrintable(why));
        }
        QCOMPARE(bill.lines->currentRow(), 1);
    }

    void linkNamesFollowTheCallersDataSets()
    {
        QWidget caller;
        makeTopUpCaller(&caller);
        // This data set has rows but no object name, so there is nothing to build a link name from
        // and it must not show up in the list below.
        auto *unnamed = new ClientDataSet(&caller);
        unnamed->setData(member());
        const PrintData data = PrintData::fromCaller(&caller);
        QCOMPARE(data.dataSetNames(), (QStringList{"RMDSTCD", "RMDSCDMoney", "RMDSCDRecord"}));
        // The main data set is not simply the first link: here it is the last of the three.
        QCOMPARE(data.mainDataSet(), QStringLiteral("RMDSCDRecord"));
        QCOMPARE(data.dataSet("rmdscdmoney"), caller.findChild<ClientDataSet *>("CDMoney"));
    }

    void billRepeatsTheDataBandAndTotals()
    {
        // The unchanged bill fits one page, so the data band appears three times between a single
        // title and a single summary.
        BillData bill;
        PrintReport report;
        QString error;
        QVERIFY2(prepare(billTemplate(), bill.data, &report, &error), qPrintable(error));
        QCOMPARE(report.pages.size(), 1);
        QCOMPARE(texts(report.itemsOf("Title")), QStringList{"岚渡洗衣总店"});
        const auto names = report.itemsOf("Name");
        QCOMPARE(texts(names), (QStringList{"衬衫", "西装", "羽绒服"}));
        QCOMPARE(texts(report.itemsOf("LineTotal")), (QStringList{"20.00", "91.00", "12.45"}));
        QCOMPARE(texts(report.itemsOf("Qty")), (QStringList{"1.00", "2.00", "1.00"}));
        // Margin 10, title 15, column header 7, then a 6 mm band per line.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(names[i]->rect.top(), 32.0 + 6 * i);
        QCOMPARE(texts(report.itemsOf("SumText")), QStringList{"合计: 123.45"});
        QCOMPARE(texts(report.itemsOf("Capital")), QStringList{"壹佰贰拾叁圆肆角伍分"});
        QCOMPARE(texts(report.itemsOf("PageNo")), QStringList{"第1页 共1页"});
        QCOMPARE(report.itemsOf("LineTotal").first()->frame, int(FrameBottom));
    }

    void stretchedTextGrowsAndPushesWhatIsBelow()
    {
        BillData bill;
        PrintReport report;
        QString error;
        QVERIFY2(prepare(billTemplate(), bill.data, &report, &error), qPrintable(error));
        const PrintItem *note = report.itemsOf("Note").value(0);
        QVERIFY(note);
        QCOMPARE(note->lines, (QStringList{"一", "二", "三", "四", "五"}));
        // Line breaks in the text are kept, so the height is the number of lines times the line
        // height, without extra padding.
        const double grown = 5 * note->lineHeight;
        QVERIFY(grown > 6);
        QCOMPARE(note->rect.height(), grown);
        // The first line starts at 32 and three bands of 6 mm follow, so the summary begins at 50.
        const double summaryTop = 32.0 + 18;
        QCOMPARE(note->rect.top(), summaryTop + 14);
        // "完" sat at 21, under the note's original bottom (20): it moves down with the growth.
        const PrintItem *below = report.itemsOf("Below").value(0);
        QCOMPARE(below->rect.top(), summaryTop + 21 + (grown - 6));
        // The rule at the top of the band and the total above the note stay where they were.
        QCOMPARE(report.itemsOf("SumText").value(0)->rect.top(), summaryTop + 1);
    }

    // Two stretching texts stand one above the other. A starts at 0 and pushes B at 8, and both
    // push Last at 16, so the growths add up.
    void stretchesPushInTurnAndCellsKeepTheirRow()
    {
        BillData bill;
        bill.data.setVariable("Three", QStringLiteral("1\n2\n3"));
        PrintObject a = text("A", QRectF(0, 0, 40, 6), "[Three]");
        a.stretch = true;
        a.frame = FrameAll;
        PrintObject cell = text("Cell", QRectF(40, 0, 20, 6), "[G_Name]");
        // Cell and Loose both start level with A and are 6 mm high. The frame makes the
        // difference: the framed cell takes the height of A so that the row's borders meet, while
        // Loose keeps its own.
        cell.frame = FrameAll;
        PrintObject loose = text("Loose", QRectF(60, 0, 20, 6), "不随行");
        PrintObject b = text("B", QRectF(0, 8, 40, 6), "[Three]");
        b.stretch = true;
        PrintObject last = text("Last", QRectF(0, 16, 40, 6), "末行");
        PrintTemplate t;
        t.bands = {band(PrintBandKind::ReportTitle, "Title", 24, {a, cell, loose, b, last})};
        PrintReport report;
        QString error;
        QVERIFY2(prepare(t, bill.data, &report, &error), qPrintable(error));
        const PrintItem *ia = report.itemsOf("A").value(0);
        const double grew = ia->rect.height() - 6;
        QVERIFY(grew > 0);
        QCOMPARE(report.itemsOf("Cell").value(0)->rect.height(), ia->rect.height());
        QCOMPARE(report.itemsOf("Loose").value(0)->rect.height(), 6.0);
        const PrintItem *ib = report.itemsOf("B").value(0);
        // The title band is the first thing on the page, so its top is the 10 mm margin. B starts
        // 8 below that, plus what A has grown; its own growth goes downwards and doesn't move its
        // top.
        QCOMPARE(ib->rect.top(), 10 + 8 + grew);
        // Below both: pushed by the first growth and by the second.
        QCOMPARE(report.itemsOf("Last").value(0)->rect.top(), 10 + 16 + grew + (ib->rect.height() - 6));
    }

    void longTextWrapsWithinItsWidth()
    {
        BillData bill;
        // Sixty characters without a space or line break leave no word boundary to break at, so
        // the wrapping has to work between characters.
        bill.data.setVariable("Remark", QString(60, QChar(u'洗')));
        PrintReport report;
        QString error;
        QVERIFY2(prepare(billTemplate(), bill.data, &report, &error), qPrintable(error));
        const PrintItem *note = report.itemsOf("Note").value(0);
        QVERIFY(note->lines.size() > 1);
        // Joining the lines without a separator must give back the text, which shows that no
        // character was lost or doubled at a break.
        QCOMPARE(note->lines.join(QString()), QString(60, QChar(u'洗')));
        // The font from qtFont is sized at 100 units to the millimetre, so advances are divided by
        // 100 before they are compared with the item's width.
        const QFontMetricsF metrics(PrintTemplateEngine::qtFont(note->font));
        for (const QString &line : note->lines)
            QVERIFY(metrics.horizontalAdvance(line) / 100.0 <= note->rect.width());
    }

    void renderingNeverMovesTheCursor()
    {
        BillData bill;
        bill.lines->setCurrentRow(2);
        // An edit is left open while the report is prepared. Reading the rows must neither post
        // nor cancel it, and afterwards the post still has to go through and count as a change.
        QVERIFY(bill.lines->edit());
        QVERIFY(bill.lines->setValue("G_Name", QStringLiteral("改过的名字")));
        PrintReport report;
        QString error;
        QVERIFY2(prepare(billTemplate(), bill.data, &report, &error), qPrintable(error));
        QCOMPARE(bill.lines->currentRow(), 2);
        QCOMPARE(bill.lines->state(), ClientDataSet::State::Edit);
        QCOMPARE(bill.lines->value("G_Name").toString(), QStringLiteral("改过的名字"));
        QVERIFY(bill.lines->post());
        QVERIFY(bill.lines->hasChanges());
    }

    void longBillBreaksPagesAndRepeatsTheColumnHeader()
    {
        // Sixty copies of the first line differ just in the name, column 1, which carries a
        // running number. The expected sum is 60 × 20.00 = 1200.00.
        DataPacket many = billLines();
        const Row first = many.rows.first();
        many.rows.clear();
        for (int i = 0; i < 60; ++i) {
            Row r = first;
            r[1] = QStringLiteral("衣物%1").arg(i + 1);
            many.rows.append(r);
        }
        BillData bill(many);
        PrintTemplate t = billTemplate();
        t.page.paper = PrintPaper::A5;
        PrintReport report;
        QString error;
        QVERIFY2(prepare(t, bill.data, &report, &error), qPrintable(error));
        const int pages = int(report.pages.size());
        // On A5 the footer starts at 210 - 10 - 8 = 192. The first page has room for (192 - 32) /
        // 6 = 26 lines, later ones start at 17 and hold 29, so 60 lines need a third page.
        QVERIFY(pages >= 3);
        QCOMPARE(report.itemsOf("Name").size(), 60);
        int row = 0;
        for (int p = 0; p < pages; ++p) {
            const PrintedPage &page = report.pages[p];
            QCOMPARE(page.size, QSizeF(148, 210));
            QCOMPARE(page.layout.pageSize().id(), QPageSize::A5);
            QStringList headers, footers;
            for (const PrintItem &item : page.items) {
                if (item.object == "HName")
                    headers.append(item.text());
                if (item.object == "PageNo") {
                    footers.append(item.text());
                    // The footer band sits on the bottom margin however full the page is; the last
                    // 1 is the offset of the text in its band.
                    QCOMPARE(item.rect.top(), 210.0 - 10 - 8 + 1);
                }
                if (item.object == "Name") {
                    // The counter runs on across pages, so a line that is lost, repeated or out of
                    // order at a page break fails here.
                    QCOMPARE(item.text(), QStringLiteral("衣物%1").arg(++row));
                    // The small tolerance covers rounding from adding up band heights as doubles.
                    QVERIFY(item.rect.bottom() <= 210.0 - 10 - 8 + 1e-9);
                }
                if (item.object == "Title")
                    QCOMPARE(p, 0);
            }
            QCOMPARE(headers, QStringList{"品名"});
            // The total has to be right on the first page too, although it is not settled until
            // the last line has been placed.
            QCOMPARE(footers, QStringList{QStringLiteral("第%1页 共%2页").arg(p + 1).arg(pages)});
        }
        QCOMPARE(report.itemsOf("SumText").size(), 1);
        QCOMPARE(texts(report.itemsOf("SumText")), QStringList{"合计: 1200.00"});
    }

    void rollPaperIsAsLongAsItsContent()
    {
        BillData bill;
        PrintTemplate t = billTemplate();
        t.page.paper = PrintPaper::Roll58;
        // The order is left, top, right, bottom, so the bottom margin is 4.
        t.page.margins = QMarginsF(2, 3, 2, 4);
        PrintReport report;
        QString error;
        QVERIFY2(prepare(t, bill.data, &report, &error), qPrintable(error));
        QCOMPARE(report.pages.size(), 1);
        const PrintedPage &page = report.pages.first();
        double bottom = 0;
        for (const PrintItem &item : page.items)
            bottom = std::max(bottom, item.rect.top() + std::max(0.0, item.rect.height()));
        QCOMPARE(page.size.width(), 58.0);
        // The footer follows the summary; the paper ends one bottom margin after it.
        const PrintItem *footer = report.itemsOf("PageNo").value(0);
        QVERIFY(footer->rect.top() > report.itemsOf("Below").value(0)->rect.top());
        // Taking off the text's offset of 1 gives the top of the footer band; its height of 8 and
        // the bottom margin of 4 complete the paper length.
        QCOMPARE(page.size.height(), footer->rect.top() - 1 + 8 + 4);
        QVERIFY(bottom <= page.size.height());
        // The page layout has to carry the computed length as well as the page does, or the two
        // would disagree about where the paper ends.
        QCOMPARE(page.layout.fullRect(QPageLayout::Millimeter).size(), page.size);
    }

    void templateFilesRoundTrip()
    {
        // Values unlike those of the plain bill are set before saving, with four different
        // margins, so that a dropped or swapped property shows up after loading.
        PrintTemplate t = billTemplate();
        t.page.paper = PrintPaper::Roll80;
        t.page.margins = QMarginsF(1, 2, 3, 4);
        t.bands[0].objects[0].font.italic = true;
        t.bands[2].objects[2].frame = FrameLeft | FrameBottom;
        PrintObject image;
        image.kind = PrintObjectKind::Image;
        image.name = "Logo";
        image.rect = QRectF(1, 1, 10, 10);
        image.file = "rep/logo.png";
        t.bands[0].objects.append(image);
        QTemporaryDir dir;
        const QString path = dir.filePath("收据.frf");
        QString error;
        QVERIFY2(t.save(path, &error), qPrintable(error));
        PrintTemplate back;
        QVERIFY2(back.load(path, &error), qPrintable(error));
        QVERIFY(back == t);
        // Comparing the JSON as well would reveal a saved property that the equality operator
        // leaves out.
        QCOMPARE(back.toJson(), t.toJson());
    }

    void badTemplatesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // The text stops right after "bands":, so the rows that use it append the band array and
        // the final brace. That keeps the rest of the template valid and leaves one fault per row.
        const QByteArray head = R"({"format":"qm-print-template","version":1,"page":{"size":"A4"},"bands":)";
        QTest::newRow("not json") << QByteArray("PK\x03\x04 binary") << "不是打印格式文件";
        QTest::newRow("other json") << QByteArray(R"({"a":1})") << "不是打印格式文件";
        QTest::newRow("newer version") << QByteArray(R"({"format":"qm-print-template","version":9})") << "版本";
        QTest::newRow("unknown paper")
            << QByteArray(R"({"format":"qm-print-template","version":1,"page":{"size":"B9"}})") << "未知的纸张";
        // The margins add up to 30 + 30 = 60 mm on paper 58 mm wide, which leaves no room to
        // print.
        QTest::newRow("margins wider than paper")
            << QByteArray(R"({"format":"qm-print-template","version":1,"page":{"size":"Roll58","margins":{"left":30,"right":30}}})")
            << "边距";
        QTest::newRow("unknown band") << head + R"([{"type":"chart","name":"x"}]})" << "未知的区域类型";
        QTest::newRow("negative height") << head + R"([{"type":"data","name":"x","height":-5}]})" << "超出范围";
        QTest::newRow("unknown object")
            << head + R"([{"type":"data","name":"x","objects":[{"type":"script","name":"s"}]}]})" << "未知的对象类型";
        // A number in quotes is refused and not converted.
        QTest::newRow("height as text")
            << head + R"([{"type":"data","name":"x","height":"10"}]})" << "不是数字";
        QTest::newRow("bad frame")
            << head + R"([{"type":"data","name":"x","objects":[{"type":"text","name":"t","frame":"xyz"}]}]})" << "边框";
        QTest::newRow("image above the folder")
            << head + R"([{"type":"data","name":"x","objects":[{"type":"image","name":"i","file":"../secret.png"}]}]})"
            << "程序目录";
        QTest::newRow("image by absolute path")
            << head + R"([{"type":"data","name":"x","objects":[{"type":"image","name":"i","file":"/etc/logo.png"}]}]})"
            << "程序目录";
        QTest::newRow("image through a drive")
            << head + R"([{"type":"data","name":"x","objects":[{"type":"image","name":"i","file":"C:\\logo.png"}]}]})"
            << "程序目录";
        // The path begins in a permitted subfolder and climbs out later, so checking its start is
        // not enough: rep/../../x.png ends one level above the folder.
        QTest::newRow("image inside then out")
            << head + R"([{"type":"data","name":"x","objects":[{"type":"image","name":"i","file":"rep/../../x.png"}]}]})"
            << "程序目录";
    }
    void badTemplatesAreRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        PrintTemplate t;
        QString why;
        QVERIFY(!PrintTemplate::fromJson(json, &t, &why));
        QVERIFY2(why.contains(error), qPrintable(why));
    }

    void imagesComeOnlyFromInsideTheProgramFolder()
    {
        QTemporaryDir home, outside;
        QVERIFY(QDir(home.path()).mkpath("rep"));
        QImage dot(8, 8, QImage::Format_RGB32);
        dot.fill(Qt::black);
        QVERIFY(dot.save(home.filePath("rep/logo.png")));
        QVERIFY(dot.save(outside.filePath("secret.png")));
        // QFile::link takes the target first and the link second. The link lies inside the program
        // folder while the file it leads to does not.
        QVERIFY(QFile::link(outside.filePath("secret.png"), home.filePath("rep/link.png")));

        BillData bill;
        PrintTemplate t = billTemplate();
        PrintObject image;
        image.kind = PrintObjectKind::Image;
        image.name = "Logo";
        image.rect = QRectF(0, 0, 10, 10);
        image.file = "rep/logo.png";
        t.bands[0].objects.append(image);
        PrintReport report;
        QString error;
        QVERIFY2(prepare(t, bill.data, &report, &error, home.path()), qPrintable(error));
        QCOMPARE(report.itemsOf("Logo").value(0)->image.size(), QSize(8, 8));

        // A link in the folder that points out of it is refused like the path itself.
        t.bands[0].objects.last().file = "rep/link.png";
        QVERIFY(!prepare(t, bill.data, &report, &error, home.path()));
        QVERIFY2(error.contains("程序目录"), qPrintable(error));
        // So is a path edited into the model past the file check.
        t.bands[0].objects.last().file = "../" + QFileInfo(outside.path()).fileName() + "/secret.png";
        QVERIFY(!prepare(t, bill.data, &report, &error, home.path()));
        QVERIFY2(error.contains("程序目录"), qPrintable(error));
    }

    void errorsNameTheObject()
    {
        BillData bill;
        PrintTemplate t = billTemplate();
        // The misspelled field is deliberate. The message has to start with band and object name,
        // so that whoever edits the template can find the place.
        t.bands[2].objects[0].text = "[G_Nmae]";
        PrintReport report;
        QString error;
        QVERIFY(!prepare(t, bill.data, &report, &error));
        QVERIFY2(error.startsWith("MasterData1/Name: ") && error.contains("G_Nmae"), qPrintable(error));
        // A fresh template drops the first fault, so the second error can come just from the
        // unknown data set.
        t = billTemplate();
        t.bands[2].dataSet = "RMDSNone";
        QVERIFY(!prepare(t, bill.data, &report, &error));
        QVERIFY2(error.contains("RMDSNone"), qPrintable(error));
    }

    void pdfOfTheBillShowsItsContent()
    {
        const QString pdftotext = tool("pdftotext"), pdftoppm = tool("pdftoppm");
        // Both programs are needed, one for the text and one for the picture, so the test is
        // skipped if either is absent.
        if (pdftotext.isEmpty() || pdftoppm.isEmpty())
            QSKIP("poppler-utils is not installed");
        BillData bill;
        PrintReport report;
        QString error;
        QVERIFY2(prepare(billTemplate(), bill.data, &report, &error), qPrintable(error));
        QTemporaryDir dir;
        const QString pdf = dir.filePath("bill.pdf");
        QVERIFY2(PrintTemplateEngine::writePdf(report, pdf, &error), qPrintable(error));

        QProcess text;
        text.start(pdftotext, {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(20000));
        // The PDF's text map names some shared CJK glyphs by their radical code points (衣 as ⾐,
        // 角 as ⻆): fold them back before comparing.
        QString content = QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
        // These two radicals have no compatibility mapping, so the normalization above leaves them
        // alone and they are replaced by hand.
        content.replace(QChar(0x2EC6), QChar(u'角')).replace(QChar(0x2EDA), QChar(u'页'));
        for (const char *expected : {"岚渡洗衣总店", "品名", "羽绒服", "91.00", "合计: 123.45", "壹佰贰拾叁圆肆角伍分", "第1页 共1页"})
            QVERIFY2(content.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + " not in:\n" + content));

        // 20 dpi: one pixel is about 1.27 mm.
        QProcess image;
        // With -singlefile the output is named bill.png, without a page number added.
        image.start(pdftoppm, {"-r", "20", "-png", "-singlefile", pdf, dir.filePath("bill")});
        QVERIFY(image.waitForFinished(20000));
        QImage page(dir.filePath("bill.png"));
        QVERIFY(!page.isNull());
        const double pxPerMm = page.width() / 210.0;
        QVERIFY(qAbs(page.height() / pxPerMm - 297) < 2);
        // Counts the dark pixels in a rectangle given in millimetres. Converted edges are cut to
        // whole pixels, the lower and right ones are excluded, and the loops stop at the edge of
        // the picture.
        auto inkIn = [&](double top, double bottom, double left = 0, double right = 210) {
            int dark = 0;
            for (int y = int(top * pxPerMm); y < int(bottom * pxPerMm) && y < page.height(); ++y)
                for (int x = int(left * pxPerMm); x < int(right * pxPerMm) && x < page.width(); ++x)
                    if (qGray(page.pixel(x, y)) < 160)
                        ++dark;
            return dark;
        };
        QVERIFY(inkIn(12, 22) > 0);           // the title
        // The lines run from 32 to 32 + 3 × 6 = 50, and the name column from the left margin of 10
        // to 10 + 60 = 70.
        QVERIFY(inkIn(32, 50, 10, 70) > 0);   // the names of the three lines
        QVERIFY(inkIn(0, 9) == 0);            // the top margin
        QVERIFY(inkIn(130, 270) == 0);        // between the summary and the footer
        // A4 is 297 mm high, so the footer band lies between 297 - 10 - 8 = 279 and 287.
        QVERIFY(inkIn(279, 287) > 0);         // the page footer
    }
};

// The tests create widgets and measure fonts, which needs the application object this macro sets
// up.
QTEST_MAIN(TestPrintTemplate)
#include "tst_printtemplate.moc"
