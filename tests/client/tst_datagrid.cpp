
/*
 * Drives a data grid over small in-memory packets and reads back what an operator would see:
 * painted pixels, cell text, header sections, footer values, item flags and keyboard focus. Rows
 * enter through setData on a ClientDataSet, the grid presents them in its own sort order, and
 * expectations come from the grid's model, its helper calls or a grabbed image. Each test builds
 * its own data set and grid, so no state passes from one to the next. Tests that click, grab
 * pixels or compare geometry show the window and wait for its exposure first, because positions
 * and painting are not settled before that.
 */
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"
#include "client/grid/GridSortModel.h"
#include "client/grid/LedgerMoneyDelegate.h"
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QImage>
#include <QScrollBar>
#include <QTest>

namespace {

// Dereferences the parse result unchecked, so the text must be a valid amount such as "1234.5" or
// "-8"; plain Latin-1 is enough for that.
Currency money(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// The size matters for text fields; Integer and Currency fields leave it at 0.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Goods: Code, Name, Qty, Price (currency), Note.
DataPacket goods(int rows = 0)
{
    // Called without a count it gives the five fields and no rows, so a test can fill p.rows
    // itself. Values are matched to fields by position, so such rows must keep the order Code,
    // Name, Qty, Price, Note.
    DataPacket p;
    p.fields = {field("Code", FieldType::String, 20), field("Name", FieldType::String, 50),
                field("Qty", FieldType::Integer), field("Price", FieldType::Currency), field("Note", FieldType::String, 50)};
    // Row i can be recognised in any sort order: i = 4 gives Code "G0004" (padded to four digits),
    // Name "item 4", Qty 4 and Price 4. Note stays null, which leaves that column free of text for
    // pixel checks.
    for (int i = 0; i < rows; ++i)
        p.rows.append({QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("item %1").arg(i),
                       qint64(i), QVariant::fromValue(Currency::fromInt(i)), QVariant()});
    return p;
}

// The list follows the order of grid.columns(), which designColumnsKeepOrderAndWidthsAcrossReloads
// expects to change when a header section is dragged.
QStringList columnFields(const DataGrid &grid)
{
    QStringList out;
    for (const DataGrid::Column &c : grid.columns())
        out << c.field;
    return out;
}

// Reads display text through the grid's own model from row 0 down, so the result is in the order
// shown on screen, after sorting, and not in the order of the data set.
QStringList gridColumn(const DataGrid &grid, const QString &field)
{
    QStringList out;
    const int logical = grid.modelColumn(field);
    for (int r = 0; r < grid.model()->rowCount(); ++r)
        out << grid.model()->index(r, logical).data().toString();
    return out;
}

// Sends a real mouse click to the middle of a title, away from the section edges where a header
// starts a resize instead of a sort. The section must be visible, so the grid has to be shown and
// wide enough first.
void clickTitle(DataGrid &grid, const QString &field)
{
    QHeaderView *h = grid.horizontalHeader();
    const int logical = grid.modelColumn(field);
    const QPoint at(h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2, h->height() / 2);
    // The point was worked out in viewport coordinates, so the click goes to the header's viewport
    // and not to the header itself.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// Private slots are run by Qt Test as test functions; a slot whose name ends in _data fills the
// table for the slot of the same name and is not a test itself.
class TestDataGrid : public QObject
{
    Q_OBJECT

private slots:
    // Three data rows in a taller window leave blank space below them, so the checks can reach
    // past the data: screen rows 3 and 4 are filler rows.
    void stripesFillerRowsAndLedgerLinesArePainted()
    {
        ClientDataSet ds;
        DataPacket p = goods();
        p.rows = {{QStringLiteral("A"), QString(), qint64(1), QVariant::fromValue(money("1234.5")), QVariant()},
                  {QStringLiteral("B"), QString(), qint64(2), QVariant::fromValue(money("-8")), QVariant()},
                  {QStringLiteral("C"), QString(), qint64(3), QVariant::fromValue(money("0")), QVariant()}};
        ds.setData(p);

        // Declared after ds and therefore destroyed before it, so the data set the grid points to
        // outlives the grid.
        DataGrid grid;
        grid.setDataSet(&ds);
        DataGrid::Column note{QStringLiteral("Note"), QStringLiteral("备注"), 120};
        DataGrid::Column price{QStringLiteral("Price"), QStringLiteral("金额"), 160};
        price.ledger = true;
        grid.setColumns({note, price});
        const QColor single(250, 240, 200), dbl(200, 230, 250);
        grid.setRowSingleColor(single);
        grid.setRowDoubleColor(dbl);
        // The stripes depend on this footer row: gridWithoutFooterKeepsPlainRows sets the same two
        // colours without it and expects the plain background.
        grid.setFooterRowCount(1);
        grid.setFillCells(true);
        // Selection and focus are switched off so that no highlight or focus frame covers the
        // sampled pixels.
        grid.setSelectionMode(QAbstractItemView::NoSelection);
        grid.setFocusPolicy(Qt::NoFocus);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        // The sums below use widget coordinates as image coordinates, which takes one image pixel
        // per widget pixel.
        const QImage image = grid.viewport()->grab().toImage();
        const int rowHeight = grid.verticalHeader()->defaultSectionSize();
        const int x = 60;   // inside the empty note column
        // Samples the vertical middle of a screen row, clear of the grid lines. With 24 px rows,
        // screen row 3 is read at y = 3 * 24 + 12 = 84. It goes by height and not by model index,
        // so it works where no data row exists.
        auto at = [&](int screenRow) { return image.pixelColor(x, screenRow * rowHeight + rowHeight / 2); };
        QCOMPARE(at(0), single);
        QCOMPARE(at(1), dbl);
        QCOMPARE(at(2), single);
        QCOMPARE(at(3), dbl);      // the first filler row continues the alternation
        QCOMPARE(at(4), single);

        // The ledger column: the red decimal line and the teal thousands line, also on filler rows.
        const int digit = LedgerMoneyDelegate::digitWidth(grid.font());
        // The cell ends where the grid line begins.
        const int right = grid.columnViewportPosition(grid.modelColumn(QStringLiteral("Price")))
                        + grid.columnWidth(grid.modelColumn(QStringLiteral("Price"))) - 1;
        // Counts digit widths back from the right edge: two decimals lie to the right of the red
        // line. If right is 279 and a digit is 8 px wide, the line is at 279 - 16 = 263.
        const int decimalLine = right - 2 * digit;
        // Two decimals and three whole digits make five digits, so with the same numbers the
        // thousands line is at 279 - 40 = 239.
        const int thousandsLine = right - 5 * digit;
        // Rows 0 to 2 hold a positive, a negative and a zero amount, and row 4 is a filler row, so
        // the lines are shown not to depend on the value or on there being one.
        for (int row : {0, 1, 2, 4}) {
            // Two pixels below the top of the row, where the digits of an amount are unlikely to
            // cover the line.
            const int y = row * rowHeight + 2;
            QCOMPARE(image.pixelColor(decimalLine, y), QColor(Qt::red));
            QCOMPARE(image.pixelColor(thousandsLine, y), QColor(0, 128, 128));
        }
    }

    // The counterpart of the stripe test: the colours and setFillCells are the same, but no footer
    // row is asked for.
    void gridWithoutFooterKeepsPlainRows()
    {
        ClientDataSet ds;
        ds.setData(goods(3));
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.setColumns({{QStringLiteral("Note"), {}, 120}});
        grid.setRowSingleColor(QColor(250, 240, 200));
        grid.setRowDoubleColor(QColor(200, 230, 250));
        grid.setFillCells(true);
        grid.setSelectionMode(QAbstractItemView::NoSelection);
        grid.setFocusPolicy(Qt::NoFocus);
        grid.resize(300, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const QImage image = grid.viewport()->grab().toImage();
        const int rowHeight = grid.verticalHeader()->defaultSectionSize();
        const QColor base = grid.palette().color(QPalette::Base);
        // Rows 0 to 2 are data and rows 3 and 4 lie below the last one; both kinds must show the
        // palette's base colour.
        for (int row = 0; row < 5; ++row)
            QCOMPARE(image.pixelColor(60, row * rowHeight + rowHeight / 2), base);
        QVERIFY(!grid.footerWidget()->isVisible());
        // Row 1 is the one that takes the second stripe colour when a footer is present; here the
        // grid must report an invalid colour for it, which means no stripe.
        QVERIFY(!grid.stripeColor(1).isValid());
    }

    // The indicator number is the grid row plus one, whichever record the sort has put there.
    void rowNumbersFollowTheScreenRows()
    {
        ClientDataSet ds;
        ds.setData(goods(200));
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        grid.setCurrentIndex(grid.model()->index(100, 0));
        // With 200 rows there is enough below row 100 for it to reach the very top; near the end
        // of the data the scroll range would stop it short and rowAt(0) would give an earlier row.
        grid.scrollTo(grid.model()->index(100, 0), QAbstractItemView::PositionAtTop);
        const int top = grid.rowAt(0);
        QCOMPARE(top, 100);
        QCOMPARE(grid.indicatorText(top), QStringLiteral("101"));
        QCOMPARE(grid.indicatorText(top + 1), QStringLiteral("102"));

        // Sorted the other way, the numbers still count the rows as shown.
        grid.sortByField(QStringLiteral("Qty"), Qt::DescendingOrder);
        // Qty runs from 0 to 199, so the descending sort brings 199 to the top. This proves the
        // order has changed before the next line expects the number 1 there.
        QCOMPARE(grid.model()->index(0, grid.modelColumn(QStringLiteral("Qty"))).data().toString(), QStringLiteral("199"));
        QCOMPARE(grid.indicatorText(0), QStringLiteral("1"));

        // No rows, no numbers.
        ds.clear();
        QCOMPARE(grid.indicatorText(0), QString());
    }

    // The footer takes up space at the bottom of the grid, so scrolling to the last row must bring
    // that row fully above it and not merely inside the viewport.
    void lastRowScrollsOutFromUnderTheFooter()
    {
        ClientDataSet ds;
        ds.setData(goods(60));
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.setFooterRowCount(1);
        grid.resize(400, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const QModelIndex last = grid.model()->index(59, 0);
        grid.setCurrentIndex(last);
        grid.scrollTo(last);
        // Turns the footer's top into viewport coordinates, because visualRect gives its answer in
        // those.
        const int footerTop = grid.footerWidget()->geometry().top() - grid.viewport()->geometry().top();
        QVERIFY2(grid.visualRect(last).bottom() < footerTop,
                 qPrintable(QStringLiteral("%1 vs %2").arg(grid.visualRect(last).bottom()).arg(footerTop)));
    }

    void titleClicksSortAscendingThenFlip()
    {
        ClientDataSet ds;
        DataPacket p = goods();
        // The rows arrive as b, A, c, an order that matches none of the sorts below, so a reload
        // back to it can be told from a leftover sort. Row c has no quantity or price, to place
        // empty values in a sort.
        p.rows = {{QStringLiteral("b"), QStringLiteral("x"), qint64(10), QVariant::fromValue(money("10")), QVariant()},
                  {QStringLiteral("A"), QStringLiteral("y"), qint64(9), QVariant::fromValue(money("9.5")), QVariant()},
                  {QStringLiteral("c"), QStringLiteral("z"), QVariant(), QVariant(), QVariant()}};
        ds.setData(p);
        DataGrid grid;
        grid.setDataSet(&ds);
        // The Price title is clicked later, so the window is made wide enough for the titles to be
        // on screen.
        grid.resize(500, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        clickTitle(grid, QStringLiteral("Code"));
        QCOMPARE(gridColumn(grid, QStringLiteral("Code")), (QStringList{"A", "b", "c"}));   // case does not count
        QCOMPARE(grid.sortField(), QStringLiteral("Code"));
        QCOMPARE(grid.sortOrder(), Qt::AscendingOrder);
        clickTitle(grid, QStringLiteral("Code"));
        QCOMPARE(gridColumn(grid, QStringLiteral("Code")), (QStringList{"c", "b", "A"}));
        QCOMPARE(grid.sortOrder(), Qt::DescendingOrder);

        // Amounts by value (9.5 before 10), empty first; a new title starts ascending again.
        clickTitle(grid, QStringLiteral("Price"));
        // Row c has no price and leads, then A with 9.5, then b with 10; compared as text, "10"
        // would come before "9.5". The previous sort was descending, so this also shows that the
        // direction is not carried over to another title.
        QCOMPARE(gridColumn(grid, QStringLiteral("Code")), (QStringList{"c", "A", "b"}));
        QCOMPARE(grid.sortOrder(), Qt::AscendingOrder);

        // A reload returns to the order the rows came in and clears the mark.
        ds.setData(p);
        QCOMPARE(gridColumn(grid, QStringLiteral("Code")), (QStringList{"b", "A", "c"}));
        QCOMPARE(grid.sortField(), QString());
        // In a header, -1 means that no section carries the sort arrow.
        QCOMPARE(grid.horizontalHeader()->sortIndicatorSection(), -1);
    }

    // With five rows sorted descending by Qty, grid row g shows data set row 4 - g, so the two
    // numberings differ except in the middle and a mix-up between them is noticed.
    void cursorFollowsTheDataSetThroughTheSortOrder()
    {
        ClientDataSet ds;
        ds.setData(goods(5));
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.sortByField(QStringLiteral("Qty"), Qt::DescendingOrder);
        grid.setCurrentIndex(grid.model()->index(0, 0));
        // From grid to data set: grid row 0 shows Qty 4, which is data set row 4 with Code G0004.
        QCOMPARE(ds.currentRow(), 4);
        QCOMPARE(ds.value(QStringLiteral("Code")).toString(), QStringLiteral("G0004"));

        // From data set to grid: row 1 has three larger quantities above it, so it is shown at
        // grid row 3. sourceRow and gridRow must then undo each other.
        ds.setCurrentRow(1);
        QCOMPARE(grid.currentIndex().row(), 3);
        QCOMPARE(grid.sourceRow(3), 1);
        QCOMPARE(grid.gridRow(1), 3);
    }

    void footerSumsAndCounts()
    {
        ClientDataSet ds;
        DataPacket p = goods();
        // Row C has neither quantity nor price: it still counts as a row but adds nothing to the
        // sums, which gives 3 rows, 2 + 3 = 5 and 0.1 + 0.2 = 0.30.
        p.rows = {{QStringLiteral("A"), QString(), qint64(2), QVariant::fromValue(money("0.1")), QVariant()},
                  {QStringLiteral("B"), QString(), qint64(3), QVariant::fromValue(money("0.2")), QVariant()},
                  {QStringLiteral("C"), QString(), QVariant(), QVariant(), QVariant()}};
        ds.setData(p);
        DataGrid grid;
        grid.setDataSet(&ds);
        DataGrid::Column code{QStringLiteral("Code"), {}, 80};
        code.footer = DataGrid::Footer::Count;
        DataGrid::Column qty{QStringLiteral("Qty"), {}, 80};
        qty.footer = DataGrid::Footer::Sum;
        DataGrid::Column price{QStringLiteral("Price"), {}, 80};
        price.footer = DataGrid::Footer::Sum;
        price.money = true;
        // This column is left without a footer kind, and its footer text must be empty.
        DataGrid::Column name{QStringLiteral("Name"), {}, 80};
        grid.setColumns({code, qty, price, name});
        grid.setFooterRowCount(1);

        QCOMPARE(grid.footerText(QStringLiteral("Code")), QStringLiteral("3"));
        QCOMPARE(grid.footerText(QStringLiteral("Qty")), QStringLiteral("5"));
        QCOMPARE(grid.footerText(QStringLiteral("Price")), QStringLiteral("￥0.30"));   // exact, not 0.30000000000000004
        QCOMPARE(grid.footerText(QStringLiteral("Name")), QString());

        // The footer follows edits and new rows.
        QVERIFY(ds.setCurrentRow(0));
        QVERIFY(ds.edit());
        QVERIFY(ds.setValue(QStringLiteral("Price"), QVariant::fromValue(money("-5"))));
        QVERIFY(ds.post());
        // The appended row gets a quantity but no price, so the count rises to 4 and the quantity
        // to 2 + 3 + 10 = 15, while the price sum stays at what the edit made it, -5 + 0.2 =
        // -4.80.
        QVERIFY(ds.append());
        QVERIFY(ds.setValue(QStringLiteral("Qty"), qint64(10)));
        QVERIFY(ds.post());
        QCOMPARE(grid.footerText(QStringLiteral("Code")), QStringLiteral("4"));
        QCOMPARE(grid.footerText(QStringLiteral("Qty")), QStringLiteral("15"));
        // The minus sign stands before the currency sign.
        QCOMPARE(grid.footerText(QStringLiteral("Price")), QStringLiteral("-￥4.80"));
    }

    // A total wider than its column shows whole: never a digit cut at its left edge.
    void footerValuesShowWhole_data()
    {
        // sum is the full footer text expected for rows times amount. count is compared only where
        // neighbourCounts is true.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("neighbourCounts");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("count");
        QTest::newRow("fits") << "12.5" << 3 << 120 << false << "￥37.50" << "3";
        // 337251 * 32.86 = 11082067.86, far too long for a 40 px column at the normal font.
        QTest::newRow("a year of lines, narrow") << "32.86" << 337251 << 40 << false << "￥11082067.86" << "337251";
        QTest::newRow("wide, spreads left") << "11081629.65" << 1 << 60 << false << "￥11081629.65" << "1";
        QTest::newRow("wide, neighbour shows a count") << "11081629.65" << 1 << 60 << true << "￥11081629.65" << "1";
        // The test builds at most two records, so a case whose neighbour counts must have rows of
        // 1 or 2, as here; with more, the count shown would be 2 and not rows.
        QTest::newRow("narrow, neighbour counts, negative") << "-987654321.01" << 2 << 45 << true << "-￥1975308642.02" << "2";
    }

    void footerValuesShowWhole()
    {
        QFETCH(QString, amount);
        QFETCH(int, rows);
        QFETCH(int, width);
        QFETCH(bool, neighbourCounts);
        QFETCH(QString, sum);
        QFETCH(QString, count);
        ClientDataSet ds;
        DataPacket p = goods();
        // Multiplied below as a Currency and not as a floating-point number, so the expected sums
        // can be compared to the last cent.
        const Currency each = *Currency::parse(amount);
        // Many rows are one row standing for them: the sum is what the server would give.
        for (int i = 0; i < qMin(rows, 2); ++i)
            p.rows.append({QStringLiteral("C%1").arg(i), QString(), qint64(1),
                           QVariant::fromValue(rows > 2 && i == 0 ? each * (rows - 1) : each), QVariant()});
        ds.setData(p);
        DataGrid grid;
        grid.resize(700, 300);
        grid.setDataSet(&ds);
        DataGrid::Column code{QStringLiteral("Code"), {}, 90};
        code.footer = DataGrid::Footer::Count;
        DataGrid::Column name{QStringLiteral("Name"), {}, 70};
        if (neighbourCounts)
            name.footer = DataGrid::Footer::Count;
        DataGrid::Column price{QStringLiteral("Price"), {}, width};
        price.footer = DataGrid::Footer::Sum;
        price.money = true;
        grid.setColumns({code, name, price});
        grid.setFooterRowCount(1);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        // The section positions start at the header's viewport, to the right of the row indicator,
        // while the footer's rectangles start at the left edge of the indicator. cellOf therefore
        // adds the indicator's width: after Code (90) and Name (70), the Price cell begins at
        // indicator + 160.
        const QHeaderView *h = grid.horizontalHeader();
        const int indicator = grid.verticalHeader()->width();
        auto cellOf = [&](const QString &field) {
            const int logical = grid.modelColumn(field);
            return QRect(indicator + h->sectionViewportPosition(logical), 0, h->sectionSize(logical),
                         grid.footerWidget()->height());
        };
        const DataGrid::FooterPlacement place = grid.footerPlacement(QStringLiteral("Price"));
        QCOMPARE(place.text, sum);
        // Measured with the font the placement chose, which may differ from the grid's own, so
        // both ways of making room are accepted: a wider rectangle or another font.
        QVERIFY2(QFontMetrics(place.font).horizontalAdvance(place.text) <= place.rect.width(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px").arg(QFontMetrics(place.font).horizontalAdvance(place.text)).arg(place.rect.width())));
        // The text may spread to the left but not past the right edge of its own column, and not
        // over the row indicator.
        QVERIFY(place.rect.right() <= cellOf(QStringLiteral("Price")).right());
        QVERIFY(place.rect.left() >= indicator);
        // A value beside it keeps its own cell.
        const QRect nameCell = cellOf(QStringLiteral("Name"));
        if (neighbourCounts) {
            QCOMPARE(grid.footerText(QStringLiteral("Name")), count);
            // Here the rectangle is held between the end of Name and the end of Price, so a total
            // too wide for its column can fit only through a narrower font.
            QVERIFY(place.rect.left() > nameCell.right());
        }
        // Text that fits keeps the grid's font.
        if (QFontMetrics(grid.footerWidget()->font()).horizontalAdvance(sum) <= width - 5)
            QCOMPARE(place.font, grid.footerWidget()->font());
    }

    void moneyFormatAndReadOnlyColumns()
    {
        ClientDataSet ds;
        ds.setData(goods(2));
        DataGrid grid;
        grid.setDataSet(&ds);
        // Without this the Code check at the end would fail, and the Name check would not show
        // that it is the column's readOnly flag that blocks editing.
        grid.dataModel()->setEditable(true);
        DataGrid::Column price{QStringLiteral("Price"), {}, 80};
        price.money = true;
        DataGrid::Column name{QStringLiteral("Name"), {}, 80};
        name.readOnly = true;
        grid.setColumns({price, name, {QStringLiteral("Code"), {}, 80}});

        const QModelIndex priceCell = grid.model()->index(1, grid.modelColumn(QStringLiteral("Price")));
        QCOMPARE(priceCell.data().toString(), QStringLiteral("￥1.00"));
        // The half cent does not raise the last digit: -1234.005 gives 1234.00 and not 1234.01. No
        // thousands separator is put in.
        QCOMPARE(GridSortModel::moneyText(QVariant::fromValue(money("-1234.005"))), QStringLiteral("-￥1234.00"));
        QVERIFY(!(grid.model()->index(0, grid.modelColumn(QStringLiteral("Name"))).flags() & Qt::ItemIsEditable));
        QVERIFY(grid.model()->index(0, grid.modelColumn(QStringLiteral("Code"))).flags() & Qt::ItemIsEditable);
    }

    // The packet's field order is Code, Name, Qty, Price, Note, so the grid has to reorder and
    // hide sections to match its three columns. modelColumn gives the logical index, which stays
    // with the field, and visualIndex the place on screen.
    void designColumnsKeepOrderAndWidthsAcrossReloads()
    {
        ClientDataSet ds;
        ds.setData(goods(2));
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.setColumns({{QStringLiteral("Name"), QStringLiteral("名称"), 150},
                         {QStringLiteral("Code"), QStringLiteral("编码"), 70},
                         {QStringLiteral("Price"), QStringLiteral("单价"), 90}});
        grid.resize(500, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        QHeaderView *h = grid.horizontalHeader();
        QVERIFY(h->isSectionHidden(grid.modelColumn(QStringLiteral("Qty"))));    // not a grid column
        QCOMPARE(h->visualIndex(grid.modelColumn(QStringLiteral("Name"))), 0);
        QCOMPARE(grid.model()->headerData(grid.modelColumn(QStringLiteral("Code")), Qt::Horizontal).toString(),
                 QStringLiteral("编码"));

        // The operator drags Price to the front and widens Code.
        h->moveSection(h->visualIndex(grid.modelColumn(QStringLiteral("Price"))), 0);
        // resizeSection takes a logical index, whereas moveSection above takes visual positions;
        // that is why only the move goes through visualIndex.
        h->resizeSection(grid.modelColumn(QStringLiteral("Code")), 111);
        // Both the drag and the new width are read back from the grid's own column list, so it
        // must follow changes made directly on the header.
        QCOMPARE(columnFields(grid), (QStringList{"Price", "Name", "Code"}));
        QCOMPARE(grid.column(QStringLiteral("Code"))->width, 111);

        // A reload with another row count must not reset the header: Price stays first, Code stays
        // third at 111 px, and Qty stays hidden.
        ds.setData(goods(3));
        QCOMPARE(h->visualIndex(grid.modelColumn(QStringLiteral("Price"))), 0);
        QCOMPARE(h->visualIndex(grid.modelColumn(QStringLiteral("Code"))), 2);
        QCOMPARE(h->sectionSize(grid.modelColumn(QStringLiteral("Code"))), 111);
        QVERIFY(h->isSectionHidden(grid.modelColumn(QStringLiteral("Qty"))));
    }

    // A layout applied while a parent holds its updates (a page being switched) leaves the grid
    // painting again once the parent does.
    void aLayoutAppliedUnderAHeldParentLeavesTheGridPainting()
    {
        ClientDataSet ds;
        ds.setData(goods(2));
        QWidget page;
        auto *grid = new DataGrid(&page);
        grid->setDataSet(&ds);
        page.show();
        // Switching updates off on a parent switches them off for its children too, so the grid
        // now reports them as disabled without having been told so itself.
        page.setUpdatesEnabled(false);
        GridLayoutRow row;
        // fileName carries the name of the field the row applies to, as the width check on the
        // Name column shows.
        row.fileName = QStringLiteral("Name");
        row.width = 140;
        // If the layout code ended by setting updates back to the false it found, the grid would
        // hold an explicit disable of its own, and enabling the page would no longer reach it.
        grid->applyLayout({row});
        page.setUpdatesEnabled(true);
        QVERIFY(grid->updatesEnabled());
        QCOMPARE(grid->column(QStringLiteral("Name"))->width, 140);

        // The grid's own hold stays its own.
        grid->setUpdatesEnabled(false);
        grid->applyLayout({row});
        QVERIFY(!grid->updatesEnabled());
    }

    // Tab walks the cells of the current row the operator can change (columns that are tab stops),
    // then leaves the grid for the window's next control; Shift+Tab the same way back. A grid that
    // changes nothing is left at once, and Ctrl+Tab or Ctrl+PgDn turn the page the grid is on.
    void tabWalksTheRowThenLeavesTheGrid_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::newRow("editable") << true;
        QTest::newRow("read-only") << false;
    }
    // The columns cover the three cases: Code and Qty can be changed and are tab stops, Name is
    // not a tab stop, and Note is read-only. An editable walk is thus Code, Qty, out; a read-only
    // grid is left with one key.
    void tabWalksTheRowThenLeavesTheGrid()
    {
        QFETCH(bool, editable);
        ClientDataSet ds;
        ds.setData(goods(3));
        QTabWidget pages;
        auto *page = new QWidget;
        // Qt's default tab order follows the order in which the widgets are created, so before,
        // grid and after must be made in this sequence.
        auto *before = new QLineEdit(page);
        auto *grid = new DataGrid(page);
        auto *after = new QLineEdit(page);
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(before);
        layout->addWidget(grid);
        layout->addWidget(after);
        pages.addTab(page, QStringLiteral("一"));
        // A second page gives Ctrl+Tab somewhere to go.
        pages.addTab(new QLineEdit, QStringLiteral("二"));
        grid->setDataSet(&ds);
        grid->dataModel()->setEditable(editable);
        DataGrid::Column name{QStringLiteral("Name"), {}, 80};
        name.tabStop = false;
        DataGrid::Column note{QStringLiteral("Note"), {}, 80};
        note.readOnly = true;
        grid->setColumns({{QStringLiteral("Code"), {}, 80}, name, {QStringLiteral("Qty"), {}, 80}, note});
        pages.resize(500, 300);
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));

        const int code = grid->modelColumn(QStringLiteral("Code"));
        const int qty = grid->modelColumn(QStringLiteral("Qty"));
        grid->setFocus();
        // Starts on the middle row, so a wrong step to the row above or below would show.
        grid->setCurrentIndex(grid->model()->index(1, code));
        if (editable) {
            QTest::keyClick(grid, Qt::Key_Tab);
            QCOMPARE(grid->currentIndex(), grid->model()->index(1, qty));
            QVERIFY(grid->hasFocus());
        }
        // From Qty in the editable case: Note is read-only, so no stop is left in the row and the
        // focus moves on.
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(after->hasFocus());
        QCOMPARE(grid->currentIndex().row(), 1);   // leaving moved no row

        // The current cell was kept while the focus was away, so the way back starts from Qty in
        // the editable case.
        grid->setFocus();
        if (editable) {
            // Shift+Tab reaches a widget as Key_Backtab, so that key is sent.
            QTest::keyClick(grid, Qt::Key_Backtab);
            QCOMPARE(grid->currentIndex(), grid->model()->index(1, code));
        }
        QTest::keyClick(grid, Qt::Key_Backtab);
        QVERIFY(before->hasFocus());

        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages.currentIndex(), 1);
        // Ctrl+PgDn goes on to the window (its base form turns the pages); the grid stays put.
        pages.setCurrentIndex(0);
        // Changing pages took the focus off the grid, so it is given back before the key is sent.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(grid->currentIndex().row(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the generated moc code
// has to be included after it.
QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
