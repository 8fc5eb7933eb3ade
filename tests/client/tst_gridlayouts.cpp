/*
 * Exercises how a data grid's column layout is kept as rows of the dit_Grid table, and how the
 * layout editor changes those rows. Fixture supplies a temporary database and a GridLayoutStore.
 * Grids seed, apply and save layouts through that store, the editor works on the same rows, and
 * the tests read the table directly to see what was really written. A layout is tied to its window
 * by the name stored in TableName, so a test must use one name throughout. The database has to be
 * open before a grid or editor touches the store.
 */
#include "client/core/Captions.h"
#include "client/core/UBaseGridCol.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutEditor.h"
#include "client/grid/GridLayoutStore.h"
#include "client/grid/LedgerMoneyDelegate.h"

#include "support/ClientFolder.h"
#include "support/LocalDictionary.h"
#include "support/ScriptedPrompts.h"

#include "common/ClientDataSet.h"
#include "common/Currency.h"
#include "common/SqliteDb.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one column definition of a packet. The size matters for strings and stays 0 for the other
// types used here.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Two fixed rows whose prices, 5 and 7, give the footer results expected below: a sum of 12.00 and
// a count of 2.
DataPacket goods()
{
    DataPacket p;
    p.fields = {field("Code", FieldType::String, 20), field("Name", FieldType::String, 50),
                field("Qty", FieldType::Integer), field("Price", FieldType::Currency)};
    p.rows = {{QStringLiteral("G1"), QStringLiteral("衬衫"), qint64(2), QVariant::fromValue(Currency::fromInt(5))},
              {QStringLiteral("G2"), QStringLiteral("西装"), qint64(3), QVariant::fromValue(Currency::fromInt(7))}};
    return p;
}

// The field name is plain Latin-1, but the title must be decoded as UTF-8 because the tests pass
// Chinese literals.
DataGrid::Column col(const char *fieldName, const char *title, int width)
{
    DataGrid::Column c;
    c.field = QLatin1String(fieldName);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}

// A window's grid as designed: Code, Name, Qty, Price (money with a sum).
void design(DataGrid &grid)
{
    // Price gets its money format and sum footer here in the design, so a test can tell whether
    // both survive being stored as a row and applied again.
    DataGrid::Column price = col("Price", "单价", 90);
    price.money = true;
    price.footer = DataGrid::Footer::Sum;
    grid.setColumns({col("Code", "编码", 70), col("Name", "名称", 150), col("Qty", "数量", 60), price});
}

// Lists the fields in the order of the grid's own column list. Hidden columns are included, so
// hiding a column does not shorten the result.
QStringList order(const DataGrid &grid)
{
    QStringList out;
    for (const DataGrid::Column &c : grid.columns())
        out << c.field;
    return out;
}

// Member order matters: members are destroyed in reverse, so the store goes before the database it
// points to, and the database before the folder that holds its file. Declare a Fixture ahead of
// any editor that takes its store, so that the store outlives the editor.
struct Fixture
{
    QTemporaryDir dir;
    SqliteDb db;
    std::unique_ptr<GridLayoutStore> store;

    // Must succeed before any other member is used, because store stays null until the end of it.
    // Each test therefore starts with QVERIFY(f.open()).
    bool open()
    {
        // The Report folder has to exist first, since SQLite creates a missing file but not a
        // missing folder.
        QDir(dir.path()).mkpath(QStringLiteral("Report"));
        const QString path = dir.filePath(QStringLiteral("Report/dit.mdb"));
        QString error;
        // The short circuit keeps the order: the database is opened only once the dictionary has
        // been made, and either failure leaves its reason in error.
        if (!makeLocalDictionary(path, &error) || !db.open(path, SqliteDb::OpenMode::ReadWrite, &error)) {
            qWarning() << error;
            return false;
        }
        store = std::make_unique<GridLayoutStore>(&db);
        return true;
    }

    DataPacket rows(const QString &layout)
    {
        DataPacket p;
        store->readPacket(layout, &p);
        return p;
    }

    // Reads one column of one row straight from the table, past the store and the editor, so it
    // shows what is stored and not what an editor still holds. The result is a null QVariant both
    // when the row is absent and when the column is NULL; tests use the first to prove a deletion
    // and the second to prove that nothing was written.
    QVariant value(const QString &layout, const QString &fileName, const QString &column)
    {
        DataPacket p;
        // The column name is put into the SQL text because a placeholder can stand for a value but
        // not for an identifier. Pass only literal column names.
        db.query(QStringLiteral("SELECT %1 FROM dit_Grid WHERE TableName = ? AND FileName = ?").arg(column),
                 {layout, fileName}, &p);
        return p.rows.isEmpty() ? QVariant() : p.rows.first().value(0);
    }

    // Logs the database's message on failure, since the QVERIFY around a call would show no more
    // than false.
    bool exec(const QString &sql, const QVariantList &params = {})
    {
        QString error;
        const bool ok = db.exec(sql, params, nullptr, &error);
        if (!ok)
            qWarning() << error;
        return ok;
    }

    // A layout row with the settings the editor tests need.
    bool addRow(const QString &layout, const QString &fileName, int dataType, int showOrder, bool isEdit = true,
                const QString &fileTitle = {})
    {
        // An empty title falls back to the field name. UserTitle is not among the inserted
        // columns, and the tests that later expect it to be null depend on that.
        return exec(QStringLiteral("INSERT INTO dit_Grid (TableName, FileName, DataType, ShowOrder, isEdit, FileTitle, "
                                   "GridWidth1) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {layout, fileName, dataType, showOrder, isEdit, fileTitle.isEmpty() ? fileName : fileTitle, 77});
    }
};

// Model column index of a field in the editor's grid.
QModelIndex cell(TFrmBaseGridCol &editor, int row, const char *fieldName)
{
    DataGrid *g = editor.grid();
    // The row passed in counts rows of the data set, so gridRow turns it into the grid's own row,
    // and modelColumn finds the column by field. Counting either by hand would break as soon as
    // the editor shows its rows or columns differently.
    return g->model()->index(g->gridRow(row), g->modelColumn(QLatin1String(fieldName)));
}

// Finds a row by its exact field name, since positions change as rows are added, deleted or
// revealed. Gives the first match, or -1 when the field is not listed.
int listedRowOf(GridLayoutEditor *editor, const QString &fileName)
{
    ClientDataSet *rows = editor->rows();
    const int column = rows->fieldIndex(QStringLiteral("FileName"));
    for (int r = 0; r < rows->rowCount(); ++r)
        if (rows->valueAt(r, column).toString() == fileName)
            return r;
    return -1;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Tests that need stored rows build their own Fixture, so no rows carry
// over from one to the next and their order does not matter.
class TestGridLayouts : public QObject
{
    Q_OBJECT

private slots:
    // Two grids with the same design open the same layout name. The first finds no rows and writes
    // its design as rows; the second must follow the rows, even where they differ from its design.
    void firstOpeningSeedsTheDesignAndTheSecondAppliesIt()
    {
        Fixture f;
        QVERIFY(f.open());
        ClientDataSet ds;
        ds.setData(goods());

        DataGrid first;
        first.setDataSet(&ds);
        design(first);
        QString error;
        QVERIFY2(first.loadLayout(*f.store, QStringLiteral("FrmBaseGoods"), &error), qPrintable(error));
        QCOMPARE(order(first), (QStringList{"Code", "Name", "Qty", "Price"}));   // the design this time

        // The seed is one row per design column, read back in ShowOrder order, which is why row i
        // can be compared with the i-th design column below.
        const DataPacket seeded = f.rows(QStringLiteral("FrmBaseGoods"));
        QCOMPARE(seeded.rows.size(), 4);
        const int fileName = seeded.indexOf(QStringLiteral("FileName"));
        const int showOrder = seeded.indexOf(QStringLiteral("ShowOrder"));
        const int dataType = seeded.indexOf(QStringLiteral("DataType"));
        const int title = seeded.indexOf(QStringLiteral("FileTitle"));
        const int width = seeded.indexOf(QStringLiteral("GridWidth1"));
        const QStringList fields = {"Code", "Name", "Qty", "Price"};
        // Code and Name are strings and get 1; Qty is an integer and Price a currency, so both get
        // 2.
        const QList<int> types = {1, 1, 2, 2};   // numbers may be summed
        const QStringList titles = {"编码", "名称", "数量", "单价"};
        const QList<int> widths = {70, 150, 60, 90};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(seeded.rows[i].value(fileName).toString(), fields[i]);
            QCOMPARE(seeded.rows[i].value(showOrder).toInt(), i);
            QCOMPARE(seeded.rows[i].value(dataType).toInt(), types[i]);
            QCOMPARE(seeded.rows[i].value(title).toString(), titles[i]);
            QCOMPARE(seeded.rows[i].value(width).toInt(), widths[i]);
        }
        // The design's money format and sum footer must reach the row as flags, otherwise the
        // second opening would lose them.
        QCOMPARE(f.value(QStringLiteral("FrmBaseGoods"), QStringLiteral("Price"), QStringLiteral("isSum")).toBool(), true);
        QCOMPARE(f.value(QStringLiteral("FrmBaseGoods"), QStringLiteral("Price"), QStringLiteral("isMoney")).toBool(), true);
        QCOMPARE(f.value(QStringLiteral("FrmBaseGoods"), QStringLiteral("Code"), QStringLiteral("isShow1")).toBool(), true);

        // Someone edits the layout; the second opening applies the rows, not the design.
        QVERIFY(f.exec(QStringLiteral("UPDATE dit_Grid SET UserTitle = '品名', ShowOrder = 0 WHERE FileName = 'Name'")));
        // Together with the update above this swaps the first two columns: Name moves from 1 to 0
        // and Code from 0 to 1, while Qty and Price keep 2 and 3.
        QVERIFY(f.exec(QStringLiteral("UPDATE dit_Grid SET ShowOrder = 1 WHERE FileName = 'Code'")));
        QVERIFY(f.exec(QStringLiteral("UPDATE dit_Grid SET isShow1 = 0 WHERE FileName = 'Qty'")));
        QVERIFY(f.exec(QStringLiteral("UPDATE dit_Grid SET GridWidth1 = 123 WHERE FileName = 'Price'")));

        DataGrid second;
        second.setDataSet(&ds);
        design(second);
        QVERIFY2(second.loadLayout(*f.store, QStringLiteral("FrmBaseGoods"), &error), qPrintable(error));
        QCOMPARE(f.rows(QStringLiteral("FrmBaseGoods")).rows.size(), 4);   // nothing seeded twice
        QCOMPARE(order(second).mid(0, 2), (QStringList{"Name", "Code"}));
        QCOMPARE(second.column(QStringLiteral("Name"))->title, QStringLiteral("品名"));
        // A hidden column stays in the grid's column list with visible set to false, and its
        // header section is hidden as well. Both are checked because they are separate states.
        QVERIFY(!second.column(QStringLiteral("Qty"))->visible);
        QVERIFY(second.isColumnHidden(second.modelColumn(QStringLiteral("Qty"))));
        QCOMPARE(second.columnWidth(second.modelColumn(QStringLiteral("Price"))), 123);
        // 5 + 7 gives 12.00, and the currency sign comes from the isMoney flag seeded by the first
        // opening.
        QCOMPARE(second.footerText(QStringLiteral("Price")), QStringLiteral("￥12.00"));
    }

    // The seed marks the columns that may be summed: numbers, but not row numbers.
    void seedMarksSummableColumnsByType_data()
    {
        // The field type travels as an int and is cast back to FieldType when the test builds its
        // field.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("dataType");
        QTest::newRow("smallint") << int(FieldType::SmallInt) << 2;
        QTest::newRow("integer") << int(FieldType::Integer) << 2;
        QTest::newRow("float") << int(FieldType::Float) << 2;
        QTest::newRow("currency") << int(FieldType::Currency) << 2;
        // AutoInc holds whole numbers too, but adding up row numbers has no meaning, so it is
        // marked 1 like text.
        QTest::newRow("autoinc") << int(FieldType::AutoInc) << 1;
        QTest::newRow("string") << int(FieldType::String) << 1;
        QTest::newRow("boolean") << int(FieldType::Boolean) << 1;
        QTest::newRow("datetime") << int(FieldType::DateTime) << 1;
    }

    void seedMarksSummableColumnsByType()
    {
        QFETCH(int, type);
        QFETCH(int, dataType);
        Fixture f;
        QVERIFY(f.open());
        // The packet has a field but no rows, so the mark has to come from the field's declared
        // type and not from its data.
        DataPacket p;
        p.fields = {field("Value", FieldType(type))};
        ClientDataSet ds;
        ds.setData(p);
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.setColumns({col("Value", "值", 80)});
        QString error;
        QVERIFY2(grid.loadLayout(*f.store, QStringLiteral("FrmTypes"), &error), qPrintable(error));
        QCOMPARE(f.value(QStringLiteral("FrmTypes"), QStringLiteral("Value"), QStringLiteral("DataType")).toInt(), dataType);
    }

    // Follows a layout through a whole cycle: seed, apply, change by hand, save, then open in a
    // new grid that knows nothing but the design and the stored rows.
    void movedAndWidenedColumnsComeBackNextTime()
    {
        Fixture f;
        QVERIFY(f.open());
        ClientDataSet ds;
        ds.setData(goods());
        {
            DataGrid grid;
            grid.setDataSet(&ds);
            design(grid);
            grid.show();
            QVERIFY(QTest::qWaitForWindowExposed(&grid));
            QVERIFY(grid.loadLayout(*f.store, QStringLiteral("FrmW")));
            // The first call wrote the rows and this one applies them. Applying an unchanged seed
            // must leave the order as designed.
            QVERIFY(grid.loadLayout(*f.store, QStringLiteral("FrmW")));   // applied once more: still the design
            QCOMPARE(order(grid), (QStringList{"Code", "Name", "Qty", "Price"}));

            // The operator drags Price to the front and widens Name, then closes the window.
            QHeaderView *h = grid.horizontalHeader();
            // moveSection takes visual positions, whereas modelColumn gives a logical index, so it
            // is converted first. Price goes from visual position 3 to 0.
            h->moveSection(h->visualIndex(grid.modelColumn(QStringLiteral("Price"))), 0);
            // resizeSection takes the logical index, so this one needs no conversion, even though
            // the sections have just moved.
            h->resizeSection(grid.modelColumn(QStringLiteral("Name")), 222);
            QString error;
            QVERIFY2(grid.saveLayout(*f.store, QStringLiteral("FrmW"), &error), qPrintable(error));
        }
        // The saved ShowOrder is the position on screen after the drag, not the column's place in
        // the design.
        QCOMPARE(f.value(QStringLiteral("FrmW"), QStringLiteral("Price"), QStringLiteral("ShowOrder")).toInt(), 0);
        QCOMPARE(f.value(QStringLiteral("FrmW"), QStringLiteral("Name"), QStringLiteral("GridWidth1")).toInt(), 222);

        DataGrid again;
        again.setDataSet(&ds);
        design(again);
        QVERIFY(again.loadLayout(*f.store, QStringLiteral("FrmW")));
        // With Price at 0 the others each move one place to the right, so the new grid opens as
        // Price, Code, Name, Qty.
        QCOMPARE(order(again), (QStringList{"Price", "Code", "Name", "Qty"}));
        QCOMPARE(again.horizontalHeader()->visualIndex(again.modelColumn(QStringLiteral("Price"))), 0);
        QCOMPARE(again.columnWidth(again.modelColumn(QStringLiteral("Name"))), 222);
    }

    // Saving may update rows the layout already has, but must not add rows, must not alter a row
    // whose field the grid lacks, and must not reach into another layout.
    void savingTouchesOnlyTheLayoutsOwnRows()
    {
        Fixture f;
        QVERIFY(f.open());
        // A row for a field the grid lacks, and another layout with the same field.
        QVERIFY(f.addRow(QStringLiteral("FrmS"), QStringLiteral("Code"), 1, 0));
        QVERIFY(f.addRow(QStringLiteral("FrmS"), QStringLiteral("Gone"), 1, 1));
        // Same field, different layout: an update keyed on the field name alone would overwrite
        // this 5.
        QVERIFY(f.addRow(QStringLiteral("Other"), QStringLiteral("Code"), 1, 5));
        ClientDataSet ds;
        ds.setData(goods());
        DataGrid grid;
        grid.setDataSet(&ds);
        design(grid);
        // The layout already has rows, so nothing is seeded here, although three of the grid's
        // four columns have no row.
        QVERIFY(grid.loadLayout(*f.store, QStringLiteral("FrmS")));
        // Positions count from 0, so 3 is the last of the four columns.
        grid.moveColumn(QStringLiteral("Code"), 3);
        QVERIFY(grid.saveLayout(*f.store, QStringLiteral("FrmS")));

        QCOMPARE(f.rows(QStringLiteral("FrmS")).rows.size(), 2);   // no rows added for Name, Qty, Price
        QCOMPARE(f.value(QStringLiteral("FrmS"), QStringLiteral("Code"), QStringLiteral("ShowOrder")).toInt(), 3);
        // Gone keeps its 1, because the grid has no such column to take a position from.
        QCOMPARE(f.value(QStringLiteral("FrmS"), QStringLiteral("Gone"), QStringLiteral("ShowOrder")).toInt(), 1);
        QCOMPARE(f.value(QStringLiteral("Other"), QStringLiteral("Code"), QStringLiteral("ShowOrder")).toInt(), 5);
    }

    // The first six columns describe a stored row and the last three what the grid must show after
    // applying it to a column designed with the title 设计.
    void applyingARow_data()
    {
        QTest::addColumn<QString>("userTitle");
        QTest::addColumn<QString>("fileTitle");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<bool>("sum");
        QTest::addColumn<bool>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("footerText");

        // Titles are chosen in order: the operator's own title, then the standard one, then the
        // one from the design.
        QTest::newRow("own title wins") << "价格" << "单价" << true << false << false << false << "价格" << true << "";
        QTest::newRow("empty own title shows the standard one") << "" << "单价" << true << false << false << false << "单价" << true << "";
        QTest::newRow("no title at all keeps the design") << "" << "" << true << false << false << false << "设计" << true << "";
        QTest::newRow("footer sum") << "" << "单价" << true << true << true << false << "单价" << true << "12.00";
        // With both flags set the footer shows the number of rows, 2, and not the sum 12.00.
        QTest::newRow("footer count wins over sum") << "" << "单价" << true << true << true << true << "单价" << true << "2";
        QTest::newRow("sum without footer shows nothing") << "" << "单价" << true << false << true << false << "单价" << true << "";
        // For a hidden row only the visibility is taken. The title stays 设计 although the row has
        // 价格, and the footer stays empty although a sum is asked for.
        QTest::newRow("hidden: nothing else applies") << "价格" << "单价" << false << true << true << false << "设计" << false << "";
    }

    // Applies hand-made rows directly with applyLayout, so no database is involved.
    void applyingARow()
    {
        QFETCH(QString, userTitle);
        QFETCH(QString, fileTitle);
        QFETCH(bool, show);
        QFETCH(bool, footer);
        QFETCH(bool, sum);
        QFETCH(bool, count);
        QFETCH(QString, title);
        QFETCH(bool, visible);
        QFETCH(QString, footerText);

        ClientDataSet ds;
        ds.setData(goods());
        DataGrid grid;
        grid.setDataSet(&ds);
        grid.setColumns({col("Code", "编码", 70), col("Price", "设计", 90)});
        GridLayoutRow row;
        row.fileName = QStringLiteral("price");   // field names match in any case
        row.showOrder = 1;
        row.userTitle = userTitle;
        row.fileTitle = fileTitle;
        row.show = show;
        row.footer = footer;
        row.sum = sum;
        row.count = count;
        // A row for a field the grid does not have must be skipped. It is passed first so that
        // stopping at it, instead of going on, would leave Price untouched and fail the test.
        GridLayoutRow unknown;
        unknown.fileName = QStringLiteral("NoSuchField");
        unknown.show = false;
        grid.applyLayout({unknown, row});

        const DataGrid::Column *c = grid.column(QStringLiteral("Price"));
        QCOMPARE(c->title, title);
        QCOMPARE(c->visible, visible);
        QCOMPARE(grid.footerText(QStringLiteral("Price")), footerText);
        // The unknown row adds no column, and Code stays although no row mentions it.
        QCOMPARE(order(grid), (QStringList{"Code", "Price"}));
    }

    // Applies the same row twice, first with the switches on and then with three of them off,
    // because applying must also undo what an earlier row set.
    void applyingSwitchesLedgerTabStopAndReadOnly()
    {
        ClientDataSet ds;
        ds.setData(goods());
        DataGrid grid;
        grid.setDataSet(&ds);
        // The model has to be editable to begin with, otherwise the missing edit flag below would
        // say nothing about readOnly.
        grid.dataModel()->setEditable(true);
        grid.setColumns({col("Code", "编码", 70), col("Price", "单价", 90)});
        GridLayoutRow row;
        row.fileName = QStringLiteral("Price");
        row.gridMoney = true;
        row.money = true;
        row.cursor = false;
        row.readOnly = true;
        grid.applyLayout({row});

        const int price = grid.modelColumn(QStringLiteral("Price"));
        QVERIFY(qobject_cast<LedgerMoneyDelegate *>(grid.itemDelegateForColumn(price)));
        QVERIFY(!grid.column(QStringLiteral("Price"))->tabStop);
        QVERIFY(!(grid.model()->index(0, price).flags() & Qt::ItemIsEditable));
        // The same value 5 reads ￥5.00 with money on and 5.00 once it is off again.
        QCOMPARE(grid.model()->index(0, price).data().toString(), QStringLiteral("￥5.00"));

        row.gridMoney = false;
        row.money = false;
        row.readOnly = false;
        grid.applyLayout({row});
        // No delegate of its own means the column falls back to the grid's ordinary painting.
        QVERIFY(!grid.itemDelegateForColumn(price));
        QVERIFY(grid.model()->index(0, price).flags() & Qt::ItemIsEditable);
        QCOMPARE(grid.model()->index(0, price).data().toString(), QStringLiteral("5.00"));
    }

    // A layout applied while the window around the grid holds its updates (a child window being
    // maximised as it shows) leaves the grid drawing once the window draws again.
    void layoutAppliedWhileTheWindowHoldsUpdatesDrawsAfterwards()
    {
        ClientDataSet ds;
        ds.setData(goods());
        QWidget window;
        // The window is the parent and owns the grid, so there is no delete.
        auto *grid = new DataGrid(&window);
        grid->setDataSet(&ds);
        grid->setColumns({col("Code", "编码", 70), col("Price", "单价", 90)});
        // Qt passes a parent's disabled updates down to its children, so the grid already reports
        // false before the layout is applied. Code that saves this value and sets it again
        // afterwards would disable the grid explicitly, and enabling the window does not lift an
        // explicit setting on a child.
        window.setUpdatesEnabled(false);
        GridLayoutRow row;
        row.fileName = QStringLiteral("Price");
        grid->applyLayout({row});
        window.setUpdatesEnabled(true);
        QVERIFY(grid->updatesEnabled());
    }

    // Covers the rule for summing inside the editor, and that edits stay in its data set until
    // they are saved.
    void editorTicksSumOnlyOnNumericColumns()
    {
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.addRow(QStringLiteral("FrmE"), QStringLiteral("Name"), 1, 0));
        // DataType 2 marks Price as summable; Name above has 1 and must be refused.
        QVERIFY(f.addRow(QStringLiteral("FrmE"), QStringLiteral("Price"), 2, 1));

        ScriptedPrompts prompts;
        TFrmBaseGridCol editor(f.store.get(), QStringLiteral("FrmE"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        GridLayoutEditor *e = editor.editor();

        const int name = listedRowOf(e, QStringLiteral("Name"));
        const int price = listedRowOf(e, QStringLiteral("Price"));
        QAbstractItemModel *model = editor.grid()->model();
        // A refused tick must return false, show one message, leave the box unticked and leave no
        // pending change in the data set.
        QVERIFY(!model->setData(cell(editor, name, "isSum"), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("不是数字类型，不可以合计操作")});
        QCOMPARE(prompts.messages.first().title, QStringLiteral("提示"));
        QCOMPARE(cell(editor, name, "isSum").data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!e->rows()->hasChanges());

        QVERIFY(model->setData(cell(editor, price, "isSum"), Qt::Checked, Qt::CheckStateRole));
        // Ticking the sum ticks the footer as well, because a sum without a footer shows nothing
        // in the grid.
        QCOMPARE(cell(editor, price, "isFooter").data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Still the one message from the refused tick, so the accepted one asked nothing.
        QCOMPARE(prompts.messages.size(), 1);

        // Held, not written, until saved.
        QVERIFY(!f.value(QStringLiteral("FrmE"), QStringLiteral("Price"), QStringLiteral("isSum")).toBool());
        // F4 both saves and closes the editor.
        QTest::keyClick(&editor, Qt::Key_F4);
        QVERIFY(editor.Saved());
        QVERIFY(!editor.isVisible());
        QVERIFY(f.value(QStringLiteral("FrmE"), QStringLiteral("Price"), QStringLiteral("isSum")).toBool());
        QVERIFY(f.value(QStringLiteral("FrmE"), QStringLiteral("Price"), QStringLiteral("isFooter")).toBool());
    }

    // Two ways of leaving without saving: the close button, and Escape pressed while the grid has
    // the focus.
    void closingDropsHeldChanges_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("关闭") << false;
        QTest::newRow("Escape in the grid") << true;
    }
    void closingDropsHeldChanges()
    {
        QFETCH(bool, escape);
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.addRow(QStringLiteral("FrmC"), QStringLiteral("Name"), 1, 0));
        TFrmBaseGridCol editor(f.store.get(), QStringLiteral("FrmC"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(editor.editor()->setValue(0, QStringLiteral("UserTitle"), QStringLiteral("名字")));
        if (escape) {
            // The key is sent to the grid and not to the editor window, so the test fails if the
            // grid keeps Escape for itself.
            editor.grid()->setFocus();
            QTest::keyClick(editor.grid(), Qt::Key_Escape);
        } else {
            editor.findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        }
        QVERIFY(!editor.isVisible());
        QVERIFY(!editor.Saved());
        // The row was inserted without a UserTitle, so null here proves the typed title was not
        // written.
        QVERIFY(f.value(QStringLiteral("FrmC"), QStringLiteral("Name"), QStringLiteral("UserTitle")).isNull());
    }

    void theModalEditorSaysWhetherItSaved()
    {
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.addRow(QStringLiteral("FrmD"), QStringLiteral("Name"), 1, 0));
        ScriptedPrompts prompts;
        // The handler plays the operator while the modal call is running: it edits, saves and
        // hands back the dialog's result. The static_cast relies on the dialog name to select the
        // right class.
        prompts.onDialog(QStringLiteral("FrmBaseGridCol"), [](QDialog *dialog) {
            auto *editor = static_cast<TFrmBaseGridCol *>(dialog);
            editor->editor()->setValue(0, QStringLiteral("UserTitle"), QStringLiteral("名字"));
            editor->save();
            return int(dialog->result());
        });
        QVERIFY(TFrmBaseGridCol::EditGridColumns(f.store.get(), QStringLiteral("FrmD")));
        QCOMPARE(f.value(QStringLiteral("FrmD"), QStringLiteral("Name"), QStringLiteral("UserTitle")).toString(),
                 QStringLiteral("名字"));
        // Closed without saving (the script has no more answers): false.
        QVERIFY(!TFrmBaseGridCol::EditGridColumns(f.store.get(), QStringLiteral("FrmD")));
        // An empty layout name is refused before a dialog is made, which the count below confirms:
        // three calls, two dialogs.
        QVERIFY(!TFrmBaseGridCol::EditGridColumns(f.store.get(), QString()));   // no name, no editor
        QCOMPARE(prompts.dialogs, (QStringList{"FrmBaseGridCol", "FrmBaseGridCol"}));
    }

    // Goes from the ordinary mode, which offers a limited list, to maintenance mode, which shows
    // all rows of the layout and lets them be added and deleted.
    void maintenanceModeListsEveryRowAndAddsAndDeletes()
    {
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.addRow(QStringLiteral("FrmM"), QStringLiteral("Code"), 1, 0));
        // isEdit is false, so this row is left out of the list until maintenance is on.
        QVERIFY(f.addRow(QStringLiteral("FrmM"), QStringLiteral("Secret"), 1, 1, false));
        QVERIFY(f.addRow(QStringLiteral("FrmM"), QStringLiteral("Old"), 1, 2));

        ScriptedPrompts prompts;
        TFrmBaseGridCol editor(f.store.get(), QStringLiteral("FrmM"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        GridLayoutEditor *e = editor.editor();
        auto *pages = editor.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        auto *control = editor.findChild<QWidget *>(QStringLiteral("bsSkinTabSheet2"));
        QCOMPARE(e->rows()->rowCount(), 2);   // only the rows offered in the editor
        QVERIFY(!pages->isTabVisible(pages->indexOf(control)));
        QVERIFY(editor.grid()->isColumnHidden(editor.grid()->modelColumn(QStringLiteral("FileName"))));
        QVERIFY(!(cell(editor, 0, "FileTitle").flags() & Qt::ItemIsEditable));
        // Adding and deleting are refused by the editor object itself, not merely by hiding the
        // controls for them.
        QVERIFY(!e->appendRow());
        QVERIFY(!e->deleteRow(0));

        // A double click on the group box is the way into maintenance mode.
        QTest::mouseDClick(editor.findChild<QWidget *>(QStringLiteral("bsSkinGroupBox1")), Qt::LeftButton);
        QVERIFY(editor.maintenance());
        // The list is loaded again with Secret in it: 2 rows become 3.
        QCOMPARE(e->rows()->rowCount(), 3);
        QVERIFY(pages->isTabVisible(pages->indexOf(control)));
        QVERIFY(!editor.grid()->isColumnHidden(editor.grid()->modelColumn(QStringLiteral("FileName"))));
        QVERIFY(cell(editor, 0, "FileTitle").flags() & Qt::ItemIsEditable);
        QCOMPARE(editor.findChild<QLineEdit *>(QStringLiteral("edtTableName"))->text(), QStringLiteral("FrmM"));

        QVERIFY(e->appendRow());
        // The new row is the last one, hence rowCount() - 1. Only its field name is set, which
        // leaves the other values to the editor's defaults checked below.
        QVERIFY(e->setValue(e->rows()->rowCount() - 1, QStringLiteral("FileName"), QStringLiteral("New")));
        // The row is looked up again by name, since entering maintenance and appending have
        // changed the list.
        QVERIFY(e->deleteRow(listedRowOf(e, QStringLiteral("Old"))));
        editor.save();
        QVERIFY(editor.Saved());

        const DataPacket rows = f.rows(QStringLiteral("FrmM"));
        // Three rows, plus New, minus Old, gives three again, so the count alone would not prove
        // the change; the checks below look at each row.
        QCOMPARE(rows.rows.size(), 3);
        QVERIFY(f.value(QStringLiteral("FrmM"), QStringLiteral("Old"), QStringLiteral("D_ID")).isNull());
        // Defaults of an added row: not summable, not offered in the ordinary editor, but shown in
        // the grid.
        QCOMPARE(f.value(QStringLiteral("FrmM"), QStringLiteral("New"), QStringLiteral("DataType")).toInt(), 1);
        QCOMPARE(f.value(QStringLiteral("FrmM"), QStringLiteral("New"), QStringLiteral("isEdit")).toBool(), false);
        QCOMPARE(f.value(QStringLiteral("FrmM"), QStringLiteral("New"), QStringLiteral("isShow1")).toBool(), true);
    }

    // Import pairs rows by field name and copies only where the source layout has exactly one row
    // for that field. With none or several, the target row stays as it was.
    void importCopiesFromTheOneMatchingRowOnly()
    {
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.addRow(QStringLiteral("FrmI"), QStringLiteral("Code"), 1, 0));
        QVERIFY(f.addRow(QStringLiteral("FrmI"), QStringLiteral("Price"), 1, 1));
        QVERIFY(f.addRow(QStringLiteral("FrmI"), QStringLiteral("Note"), 1, 2));
        // The source: one row for Code, two rows for Price, none for Note.
        QVERIFY(f.addRow(QStringLiteral("Src"), QStringLiteral("Code"), 2, 9, true, QStringLiteral("编号")));
        // Two source rows for Price leave no single answer, so neither 价一 nor 价二 may be copied.
        QVERIFY(f.addRow(QStringLiteral("Src"), QStringLiteral("Price"), 2, 7, true, QStringLiteral("价一")));
        QVERIFY(f.addRow(QStringLiteral("Src"), QStringLiteral("Price"), 2, 8, true, QStringLiteral("价二")));
        // TableName is needed in the condition because FrmI has a Code row too. The values differ
        // from those addRow gives, so a copied one can be recognised.
        QVERIFY(f.exec(QStringLiteral("UPDATE dit_Grid SET GridWidth1 = 55, isCursor = 0, UserTitle = 'x' "
                                      "WHERE TableName = 'Src' AND FileName = 'Code'")));

        ScriptedPrompts prompts;
        TFrmBaseGridCol editor(f.store.get(), QStringLiteral("FrmI"));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.setMaintenance(true);
        editor.findChild<QLineEdit *>(QStringLiteral("edtImportName"))->setText(QStringLiteral("Src"));
        editor.findChild<QPushButton *>(QStringLiteral("btnImport"))->click();

        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("导入完成！")});
        QVERIFY(editor.isVisible());   // the import does not close the editor
        const QString layout = QStringLiteral("FrmI");
        // Read from the table with no save in between, so the import must write its result itself.
        QCOMPARE(f.value(layout, QStringLiteral("Code"), QStringLiteral("FileTitle")).toString(), QStringLiteral("编号"));
        QCOMPARE(f.value(layout, QStringLiteral("Code"), QStringLiteral("DataType")).toInt(), 2);
        QCOMPARE(f.value(layout, QStringLiteral("Code"), QStringLiteral("ShowOrder")).toInt(), 9);
        QCOMPARE(f.value(layout, QStringLiteral("Code"), QStringLiteral("GridWidth1")).toInt(), 55);
        QCOMPARE(f.value(layout, QStringLiteral("Code"), QStringLiteral("isCursor")).toBool(), false);
        // The source has 'x' here. The operator's own title belongs to the target layout and must
        // survive an import.
        QVERIFY(f.value(layout, QStringLiteral("Code"), QStringLiteral("UserTitle")).isNull());   // not copied
        QCOMPARE(f.value(layout, QStringLiteral("Price"), QStringLiteral("FileTitle")).toString(), QStringLiteral("Price"));
        // Price keeps its own 1, not the 7 or 8 of the two source rows.
        QCOMPARE(f.value(layout, QStringLiteral("Price"), QStringLiteral("ShowOrder")).toInt(), 1);
        QCOMPARE(f.value(layout, QStringLiteral("Note"), QStringLiteral("ShowOrder")).toInt(), 2);
    }

    // Applies the shipped language file to the editor and checks that each named control has a
    // real caption.
    void theEditorsCaptionsAreShipped()
    {
        ClientFolder folder;
        QFile file(folder.file(QStringLiteral("language.cs")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes are kept for a comparison after the captions are applied, when any entry added
        // to the file would show as a difference.
        const QByteArray shipped = file.readAll();
        file.close();
        TVodAdoPublic pub(folder.path());
        Fixture f;
        QVERIFY(f.open());
        TFrmBaseGridCol editor(f.store.get(), QStringLiteral("FrmX"));
        client::ApplyLanguage(&editor, pub);

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), shipped);   // no entry was missing
        QCOMPARE(editor.windowTitle(), QStringLiteral("显示列设置"));
        // Labels, buttons and group boxes keep their caption in different properties. Any other
        // object leaves text empty and so passes.
        for (const QObject *o : editor.findChildren<QObject *>()) {
            QString text;
            if (auto *l = qobject_cast<const QLabel *>(o))
                text = l->text();
            else if (auto *b = qobject_cast<const QAbstractButton *>(o))
                text = b->text();
            else if (auto *g = qobject_cast<const QGroupBox *>(o))
                text = g->title();
            // A caption equal to the control's object name means it was never given a text.
            // Objects without a name are skipped.
            QVERIFY2(o->objectName().isEmpty() || text != o->objectName(), qPrintable(o->objectName()));
        }
    }

    // Changes to two rows are saved together. When one of them cannot be stored, the other must
    // not be stored either.
    void aSaveIsWholeOrNothing()
    {
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.addRow(QStringLiteral("FrmB"), QStringLiteral("A"), 1, 0));
        QVERIFY(f.addRow(QStringLiteral("FrmB"), QStringLiteral("B"), 1, 1));
        // Uses the editor object without its window, so load() has to be called here before any
        // row can be found.
        GridLayoutEditor editor(f.store.get(), QStringLiteral("FrmB"));
        QVERIFY(editor.load());
        QVERIFY(editor.setValue(listedRowOf(&editor, QStringLiteral("A")), QStringLiteral("UserTitle"), QStringLiteral("甲")));
        QVERIFY(editor.setValue(listedRowOf(&editor, QStringLiteral("B")), QStringLiteral("UserTitle"), QStringLiteral("乙")));
        // Row B goes away meanwhile: the change to A must not be stored alone.
        QVERIFY(f.exec(QStringLiteral("DELETE FROM dit_Grid WHERE FileName = 'B'")));
        QString error;
        QVERIFY(!editor.save(&error));
        QVERIFY(!error.isEmpty());
        // The change to A was valid by itself, so null shows that it was taken back along with the
        // failed one.
        QVERIFY(f.value(QStringLiteral("FrmB"), QStringLiteral("A"), QStringLiteral("UserTitle")).isNull());
        // A failed save keeps the edits pending, so they are not lost to the operator.
        QVERIFY(editor.hasChanges());
    }
};

// Starts a QApplication, which the widgets need. The .moc include has to follow because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestGridLayouts)
#include "tst_gridlayouts.moc"
