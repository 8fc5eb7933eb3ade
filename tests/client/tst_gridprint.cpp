/*
 * Prints generated tables to PDF and checks the result with the poppler tools: pdfinfo for the
 * page sizes, pdftotext for the text. Each table's cells are all different, so a cut, lost or
 * repeated number shows up when the text is searched. Without the tools the tests are skipped.
 */
#include "client/core/GridPrinter.h"

#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns what the tool wrote to standard output. The result is empty when the tool is not found,
// and the wait ends after 30 seconds.
QString run(const char *tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty())
        return {};
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The width and height of every page in points, from pdfinfo.
QList<QSizeF> pageSizes(const QString &pdf, int pages)
{
    QList<QSizeF> sizes;
    // Without a page range pdfinfo reports the first page only; with one it writes a size line for
    // each page.
    const QString info = run("pdfinfo", {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QString::number(pages), pdf});
    // A line such as "Page    2 size: 841.89 x 595.28 pts" yields a width of 841.89 and a height
    // of 595.28.
    static const QRegularExpression size(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+)"));
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

GridPrinter::Table table(int columns, int rows)
{
    GridPrinter::Table t;
    t.title = QStringLiteral("会员资料");
    for (int c = 0; c < columns; ++c) {
        t.headers << QStringLiteral("手机号码%1").arg(c + 1);
        t.widths << 110;
        t.rightAligned << false;
    }
    for (int r = 0; r < rows; ++r) {
        // Each cell is 139, then the row and the column in four digits each: row 2, column 7 gives
        // 13900020007. The padding keeps all cells at 11 digits, so none can be part of another.
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << QStringLiteral("139%1%2").arg(r, 4, 10, QLatin1Char('0')).arg(c, 4, 10, QLatin1Char('0'));
        t.rows << cells;
    }
    return t;
}

} // namespace

// Printing a list: the columns shown, on a page turned when they need it, and never a digit cut.
class TestGridPrint : public QObject
{
    Q_OBJECT

private slots:
    // A skip in initTestCase skips all the tests of the class.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils (pdftotext, pdfinfo) are not installed");
    }

    void pagesTurnAndNumbersStayWhole_data()
    {
        // At 110 per column the four cases ask for widths of 550, 990, 1760 and 4400.
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("parts");      // sets of pages the columns are spread over
        QTest::newRow("a few columns: portrait") << 5 << false << 1;
        QTest::newRow("wider than portrait: landscape") << 9 << true << 1;
        QTest::newRow("many columns: landscape, narrowed to the numbers") << 16 << true << 1;
        QTest::newRow("more than a landscape page holds: further pages") << 40 << true << 3;
    }
    void pagesTurnAndNumbersStayWhole()
    {
        QFETCH(int, columns);
        QFETCH(bool, landscape);
        QFETCH(int, parts);
        const GridPrinter::Table t = table(columns, 30);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.pdf"));
        QString error;
        QVERIFY2(GridPrinter::writePdf(t, path, &error), qPrintable(error));
        // writePdf reports only success, so the same table is painted on a second writer to learn
        // the number of pages.
        QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
        const int pages = GridPrinter::paint(&probe, t);
        QVERIFY(pages >= parts);

        const QList<QSizeF> sizes = pageSizes(path, pages);
        QCOMPARE(sizes.size(), pages);
        // The orientation must be the same on all pages, including further sets of columns.
        for (const QSizeF &s : sizes)
            QCOMPARE(s.width() > s.height(), landscape);

        const QString text = run("pdftotext", {QStringLiteral("-layout"), path, QStringLiteral("-")});
        // Every number printed whole, once, on one line; the number column has its Chinese title.
        for (const QStringList &row : t.rows)
            for (const QString &cell : row)
                QVERIFY2(text.count(cell) == 1, qPrintable(cell));
        // The number column is repeated on each page, so its title appears once per page.
        QCOMPARE(text.count(GridPrinter::NumberTitle), pages);
        QVERIFY(!text.contains(QLatin1String(" No ")));
        // The part note stands on each page when the columns are split, and on none when one part
        // is enough.
        QCOMPARE(text.count(QStringLiteral("部分，共 %1 部分").arg(parts)), parts > 1 ? pages : 0);
    }
};

QTEST_MAIN(TestGridPrint)
#include "tst_gridprint.moc"
