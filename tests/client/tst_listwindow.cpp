/*
 * Drives a list window against a seeded shop database and checks which rows it shows after finds,
 * tree clicks, sorting, refreshing, editing and deleting. Most tests build a window from
 * goodsSetup, act on its widgets or methods, and compare the keys returned by shown with the AG_ID
 * values in Seed. ScriptedPrompts answers and records messages and dialogs, so nothing waits for a
 * person. The remaining tests cover printing, the stored grid layout and the SQL of lookup lists.
 * One CounterSession serves the whole class, so a test that changes rows or session flags has to
 * put them back.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/core/ClientValues.h"
#include "client/core/FilterPanel.h"
#include "client/core/GridPrinter.h"
#include "client/core/TypeTree.h"
#include "client/core/UBaseList.h"
#include "client/core/UDM.h"
#include "client/core/UFrmFind.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"
#include "common/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The seeded S_FrmFilter rows spell this name out as their RID, and that is how a window finds its
// panel rows. Change both together, or the windows under test get an empty panel.
const QString Window = QStringLiteral("FrmTestList");

// Goods of every kind the list narrows by; one type is spelled like the tree's "all" entry.
const QStringList Seed = {
    QStringLiteral("INSERT INTO B_Goods (AG_ID, GType, G_ID, G_Name, G_PY, G_BarCode, TypeName, S_Price, isCH) VALUES"
                   " (1, '干洗', 'G001', '西装', 'xz', '690001', '外套', 30, 0),"
                   " (2, '水洗', 'G002', '衬衫', 'cs', '690002', '上衣', 10, 1),"
                   " (3, '水洗', 'G012', 'O''Brien 衬衫', 'ob', '690012', '上衣', 12, 0),"
                   " (4, '熨烫', 'G003', '熨烫 50%', 'yt', '691200', '服务', 5, 0),"
                   " (5, '全部', 'G004', '全部清洗', 'qbqx', '690004', '服务', 99, 1);"),
    QStringLiteral("INSERT INTO S_Dit (FieldName, FieldTitle) VALUES ('Gtype', '全部');"),
    QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName) VALUES ('项目类别', '1', '上衣'), ('项目类别', '2', '外套');"),
    // Entered out of order: the panel follows iOrder.
    QStringLiteral("INSERT INTO S_FrmFilter (RID, iOrder, FieldName, FieldTitle, DataType, iWidth, FTabName, FKeyField,"
                   " FListField, FWhere) VALUES"
                   " ('FrmTestList', 3, 'isCH', '不打折', 6, 120, NULL, NULL, NULL, NULL),"
                   " ('FrmTestList', 1, 'GType', '类型', 5, 100, 'S_Dit', 'FieldName', 'FieldTitle', 'FieldName=''Gtype'''),"
                   " ('FrmTestList', 2, 'G_Name', '名称', 1, 140, NULL, NULL, NULL, NULL),"
                   " ('FrmTestList', 5, 'UseTime', '日期', 3, 120, NULL, NULL, NULL, NULL),"
                   " ('FrmTestList', 4, 'S_Price', '价格', 2, 120, NULL, NULL, NULL, NULL),"
                   " ('FrmTestList', 6, 'Remark', '未知', 9, 120, NULL, NULL, NULL, NULL),"
                   " ('FrmOther', 1, 'G_ID', '编号', 1, 120, NULL, NULL, NULL, NULL);"),
    QStringLiteral("CREATE TRIGGER keep_g001 BEFORE DELETE ON B_Goods WHEN old.G_ID = 'G001'"
                   " BEGIN SELECT RAISE(ABORT, 'G001 is still in use'); END;"),
};

// Builds the setup shared by the tests. When opened is given, the row editor merely records the
// key it was called with; the pointer is captured as it is, so the list must outlive the window.
ListWindowSetup goodsSetup(QList<QVariant> *opened = nullptr)
{
    ListWindowSetup setup;
    setup.name = Window;
    setup.table = QStringLiteral("B_Goods");
    setup.provider = QStringLiteral("PBBL");
    setup.keyField = QStringLiteral("AG_ID");
    // AG_ID is the key but not a grid column, which is why shown reads it from the data set. These
    // four columns are also the counts of 4 in the printing and layout tests.
    for (const char *f : {"GType", "G_ID", "G_Name", "S_Price"}) {
        DataGrid::Column c;
        c.field = QLatin1String(f);
        setup.columns << c;
    }
    // The last member of each mode is the goods column that a tree click narrows: GType for the
    // value list, TypeName for the category.
    setup.treeModes = {{TreeMode::ValueList, QStringLiteral("Gtype"), 0, QStringLiteral("GType")},
                      {TreeMode::Category, {}, 1, QStringLiteral("TypeName")}};
    if (opened)
        setup.editRow = [opened](TFrmBaseList &, const QVariant &key) { opened->append(key); };
    return setup;
}

// The keys of the rows the grid shows, in its order.
QList<qint64> shown(const TFrmBaseList &w)
{
    QList<qint64> keys;
    const DataGrid *g = w.grid();
    const int key = w.dataSet()->fieldIndex(QStringLiteral("AG_ID"));
    // Sorting reorders the grid and not the data set, so each grid row is mapped through sourceRow
    // before its key is read.
    for (int r = 0; r < g->model()->rowCount(); ++r)
        keys << w.dataSet()->valueAt(g->sourceRow(r), key).toLongLong();
    return keys;
}

// Finds a top-level entry by its text and by whether it is the "all" node. The text alone is not
// enough, because Seed also has a goods type spelled 全部. Returns null when nothing matches.
QTreeWidgetItem *entry(QTreeWidget *tree, const QString &text, bool all)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->text(0) == text && client::isAllEntry(item) == all)
            return item;
    }
    return nullptr;
}

void click(QTreeWidget *tree, QTreeWidgetItem *item)
{
    QVERIFY(item);
    // visualItemRect is relative to the viewport, so an entry outside the visible part has to be
    // scrolled in first, or the click would miss it.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

template <typename T>
QList<T *> inputsOf(QGroupBox *box)
{
    // children() yields direct children only, in the order they were added. An editable combo box
    // owns its line edit itself, so that inner edit is not in the list, and index 0 of the
    // QLineEdit inputs is the name box.
    QList<T *> out;
    for (QObject *o : box->children())
        if (auto *w = qobject_cast<T *>(o))
            out << w;
    return out;
}

} // namespace

class TestListWindow : public QObject
{
    Q_OBJECT

    CounterSession session;

private slots:
    // Runs after each test. One test switches isSys off on the shared session, and leaving it off
    // would change what later windows allow.
    void cleanup()
    {
        QVERIFY(session.pub->isSys);
    }

    void initTestCase()
    {
        // The session starts once for all tests, so the rows in Seed are the state that every test
        // expects to find.
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }

    void panelFollowsItsDefinitionRowsInOrder()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        TFrmBaseList w(goodsSetup());
        w.show();
        QGroupBox *box = w.filterBox();
        QStringList labels;
        for (QLabel *l : inputsOf<QLabel>(box))
            labels << l->text();
        // The labels follow iOrder 1 to 6, although Seed inserts the rows as 3, 1, 2, 5, 4, 6. The
        // FrmOther row must not appear.
        QCOMPARE(labels, QStringList({"类型", "名称", "不打折", "价格", "日期", "未知"}));
        const QList<FilterInput> inputs = client::FilterInputs(box);
        QStringList fields;
        for (const FilterInput &in : inputs)
            fields << in.fieldName;
        // The row of an unknown kind has its label and no input.
        QCOMPARE(fields, QStringList({"GType", "G_Name", "isCH", "S_Price", "UseTime"}));
        const QList<QComboBox *> lists = inputsOf<QComboBox>(box);
        QCOMPARE(lists.size(), 1);
        // The combo box takes typed text as well, which the find test relies on when it calls
        // setEditText.
        QVERIFY(lists.first()->isEditable());
        QCOMPARE(lists.first()->count(), 7);   // the value list Gtype of the template, and 全部
        QCOMPARE(lists.first()->currentText(), QString());
        // 140 is the iWidth of the G_Name row.
        QCOMPARE(inputsOf<QLineEdit>(box).at(0)->width(), 140);
        QCOMPARE(shown(w), (QList<qint64>{1, 2, 3, 4, 5}));
    }

    void findUsesThePanelAndTheCheckBoxAlwaysCounts()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        TFrmBaseList w(goodsSetup());
        w.show();
        QGroupBox *box = w.filterBox();
        QCheckBox *check = inputsOf<QCheckBox>(box).first();
        const QList<QLineEdit *> edits = inputsOf<QLineEdit>(box);   // name, price, date
        // Nothing typed: the unticked box still asks for rows that are not ticked.
        w.FindByPanel();
        // Rows 1, 3 and 4 have isCH 0; rows 2 and 5 have 1. The box has no "either" state, so each
        // find in this window is narrowed by it, and the expected keys below must be read together
        // with it.
        QCOMPARE(shown(w), (QList<qint64>{1, 3, 4}));
        check->setChecked(true);
        w.FindByPanel();
        QCOMPARE(shown(w), (QList<qint64>{2, 5}));
        check->setChecked(false);
        // The apostrophe would end an SQL text literal if it were put in unescaped.
        edits[0]->setText(QStringLiteral("O'Brien"));
        w.FindByPanel();
        QCOMPARE(shown(w), QList<qint64>{3});
        // Row 4 is named 熨烫 50%, so the name box matches a part of the name and not just the
        // whole.
        edits[0]->setText(QStringLiteral("50%"));
        w.FindByPanel();
        QCOMPARE(shown(w), QList<qint64>{4});
        edits[0]->clear();
        edits[1]->setText(QStringLiteral("30"));
        w.FindByPanel();
        QCOMPARE(shown(w), QList<qint64>{1});
        edits[1]->clear();
        QVERIFY(edits[2]->text().trimmed().remove(u'-').isEmpty());   // the empty date adds nothing
        inputsOf<QComboBox>(box).first()->setEditText(QStringLiteral("水洗"));
        w.FindByPanel();
        // Rows 2 and 3 are both 水洗, but row 2 has isCH 1 and the box is unticked, which leaves row
        // 3.
        QCOMPARE(shown(w), QList<qint64>{3});
    }

    // A slip in a number or date box is told in Chinese and left for the operator to mend: the
    // list stays as it is and nothing is written to the error log.
    void typoInANumberOrDateBoxIsTold_data()
    {
        QTest::addColumn<int>("box");   // 1: price, 2: date
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("a sign alone") << 1 << "-" << "价格";
        QTest::newRow("a point alone") << 1 << "." << "价格";
        QTest::newRow("no such month") << 2 << "2024-13-01" << "日期";
        QTest::newRow("half a date") << 2 << "2024-5" << "日期";
    }
    void typoInANumberOrDateBoxIsTold()
    {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        ScriptedPrompts prompts;
        TFrmBaseList w(goodsSetup());
        w.show();
        const QList<QLineEdit *> edits = inputsOf<QLineEdit>(w.filterBox());   // name, price, date
        // A first find narrows the list to rows 1, 3 and 4. Were all five rows showing, a bad
        // entry that silently dropped the condition could not be told from one that left the list
        // alone.
        w.FindByPanel();
        const QList<qint64> before = shown(w);
        const QString log = session.folder->file(QStringLiteral("errorlog.ini"));
        // The log is compared by its number of keys, so entries left by earlier tests do not
        // matter.
        const qsizetype logged = IniFile(log).keys(QStringLiteral("PSetALog")).size();
        // The data column indexes the edits directly: 1 is the price and 2 the date.
        edits[box]->setText(typed);
        w.FindByPanel();
        QCOMPARE(prompts.messages.size(), 1);
        const QString text = prompts.messages.first().text;
        // The message has to name the box by its label in Chinese quotation marks, so that the
        // operator knows which entry to mend.
        QVERIFY2(text.contains(u'“' + label + u'”'), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("请")), qPrintable(text));
        QCOMPARE(shown(w), before);
        QCOMPARE(IniFile(log).keys(QStringLiteral("PSetALog")).size(), logged);
    }

    void windowWithoutPanelRowsFindsEveryRow()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        // Panel rows are looked up by window name, and Seed has none for FrmNoPanel.
        ListWindowSetup setup = goodsSetup();
        setup.name = QStringLiteral("FrmNoPanel");
        TFrmBaseList w(setup);
        w.show();
        QVERIFY(client::FilterInputs(w.filterBox()).isEmpty());
        w.TreeEntryChosen(entry(w.tree(), QStringLiteral("干洗"), false));
        QCOMPARE(shown(w), QList<qint64>{1});
        // With no inputs there is no condition at all, not even a check box's, so the find also
        // clears the tree choice and brings back all five rows.
        w.FindByPanel();
        QCOMPARE(shown(w), (QList<qint64>{1, 2, 3, 4, 5}));
    }

    void treeAndPanelReplaceEachOthersCondition()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        TFrmBaseList w(goodsSetup());
        w.show();
        QTreeWidget *tree = w.tree();
        // Eight is the "all" node plus the seven values that the panel's combo box lists from the
        // same value list.
        QCOMPARE(tree->topLevelItemCount(), 8);   // all, then the value list
        click(tree, entry(tree, QStringLiteral("水洗"), false));
        // Row 2 has isCH 1 and shows although the panel's box is unticked: a tree click does not
        // add the panel's condition.
        QCOMPARE(shown(w), (QList<qint64>{2, 3}));
        // A find drops the tree's condition...
        inputsOf<QCheckBox>(w.filterBox()).first()->setChecked(true);
        w.FindByPanel();
        // Row 5 is not 水洗, so its presence shows that the tree's condition is gone.
        QCOMPARE(shown(w), (QList<qint64>{2, 5}));
        // ...and a tree click the panel's.
        click(tree, entry(tree, QStringLiteral("干洗"), false));
        // The box is still ticked here, yet row 1 with isCH 0 is listed.
        QCOMPARE(shown(w), QList<qint64>{1});
        // An entry spelled like the "all" entry is an entry like any other; the "all" node lists every row.
        click(tree, entry(tree, QStringLiteral("全部"), false));
        QCOMPARE(shown(w), QList<qint64>{5});
        click(tree, entry(tree, QStringLiteral("全部"), true));
        QCOMPARE(shown(w), (QList<qint64>{1, 2, 3, 4, 5}));
        // The second mode lists the category's entries, also those no row uses.
        w.modeButton(2)->setChecked(true);
        QCOMPARE(client::typeTreeColumn(tree), QStringLiteral("TypeName"));
        // The "all" node, 上衣 and 外套. Rows 4 and 5 have the type 服务, which is not in B_BaseType and
        // so gets no entry: the tree lists the category table and not the values found in the
        // goods.
        QCOMPARE(tree->topLevelItemCount(), 3);
        click(tree, entry(tree, QStringLiteral("上衣"), false));
        QCOMPARE(shown(w), (QList<qint64>{2, 3}));
    }

    void sortThenRefreshReturnsToTheServersOrder()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        TFrmBaseList w(goodsSetup());
        w.show();
        DataGrid *g = w.grid();
        // The header is asked for the section's position by model column, so the click still lands
        // on the price if the columns are arranged differently.
        const int price = g->modelColumn(QStringLiteral("S_Price"));
        QTest::mouseClick(g->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(g->horizontalHeader()->sectionViewportPosition(price) + 5, 5));
        // The prices are 5, 10, 12, 30 and 99 in this order. Compared as text, 5 would come after
        // 30, so this also shows that the sort is numeric.
        QCOMPARE(shown(w), (QList<qint64>{4, 2, 3, 1, 5}));
        QTest::mouseClick(g->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(g->horizontalHeader()->sectionViewportPosition(price) + 5, 5));
        // A second click on the same header turns the order round.
        QCOMPARE(shown(w), (QList<qint64>{5, 1, 3, 2, 4}));
        QCOMPARE(g->sortField(), QStringLiteral("S_Price"));
        w.RefreshList();
        QCOMPARE(g->sortField(), QString());
        // -1 means that no section carries the sort arrow; left in place, it would claim an order
        // the rows no longer have.
        QCOMPARE(g->horizontalHeader()->sortIndicatorSection(), -1);
        QCOMPARE(shown(w), (QList<qint64>{1, 2, 3, 4, 5}));
    }

    void refreshKeepsTheConditionInForce()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        TFrmBaseList w(goodsSetup());
        w.show();
        w.TreeEntryChosen(entry(w.tree(), QStringLiteral("水洗"), false));
        // The row is changed behind the window's back. The window must keep its old copy until
        // RefreshList reads the server again.
        QVERIFY(session.shopExec(QStringLiteral("UPDATE B_Goods SET G_Name = '白衬衫' WHERE AG_ID = 2")));
        QCOMPARE(client::asText(w.dataSet()->valueAt(0, w.dataSet()->fieldIndex(QStringLiteral("G_Name")))),
                 QStringLiteral("衬衫"));
        w.RefreshList();
        // Still the tree's two rows and not all five: a refresh repeats the last condition.
        QCOMPARE(shown(w), (QList<qint64>{2, 3}));
        QCOMPARE(client::asText(w.dataSet()->valueAt(0, w.dataSet()->fieldIndex(QStringLiteral("G_Name")))),
                 QStringLiteral("白衬衫"));
        // Puts the name back, since the later tests use the same database.
        QVERIFY(session.shopExec(QStringLiteral("UPDATE B_Goods SET G_Name = '衬衫' WHERE AG_ID = 2")));
    }

    void aDeleteTheServerRefusesComesBackAndLaterDeletesWork()
    {
        // Row 9 is there to be deleted. The keep_g001 trigger guards row 1 alone, so the two rows
        // give one refused and one accepted delete.
        QVERIFY(session.shopExec(QStringLiteral("INSERT INTO B_Goods (AG_ID, GType, G_ID, G_Name) VALUES (9, '干洗', 'G009', '旧货')")));
        TFrmBaseList w(goodsSetup());
        w.show();
        ScriptedPrompts prompts;
        // Answered No: nothing happens.
        w.dataSet()->locate({QStringLiteral("AG_ID")}, {1});
        // No answer has been scripted, and the question then counts as No. The message is still
        // recorded, which proves that the operator was asked.
        w.DeleteCurrent();
        QCOMPARE(prompts.texts(), QStringList{session.pub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("1034"))});
        // The five seeded rows and row 9.
        QCOMPARE(shown(w).size(), 6);

        prompts.clear();
        prompts.answer(true);
        w.DeleteCurrent();
        // After a Yes the trigger aborts the delete, and the text of code 1031 is shown once.
        QCOMPARE(prompts.count(session.pub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("1031"))), 1);
        QVERIFY(shown(w).contains(1));
        // The refused delete must not stay pending in the data set, or the next delete would send
        // it again and fail with it.
        QVERIFY(!w.dataSet()->hasChanges());
        w.RefreshList();
        // Read again from the server, row 1 is still there, so its return above was not just a
        // local undo.
        QVERIFY(shown(w).contains(1));

        prompts.clear();
        prompts.answer(true);
        QVERIFY(w.dataSet()->locate({QStringLiteral("AG_ID")}, {9}));
        w.DeleteCurrent();
        QCOMPARE(prompts.messages.size(), 1);   // the question, no failure
        QVERIFY(!shown(w).contains(9));
        // The shop is asked directly, because a row missing from the grid does not prove that it
        // is gone from the table. This delete also brings the table back to its seeded rows.
        QVERIFY(session.shopColumn(QStringLiteral("SELECT G_ID FROM B_Goods WHERE AG_ID = 9")).isEmpty());
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT G_ID FROM B_Goods WHERE AG_ID = 1")), QStringList{"G001"});
    }

    void openAndNewGoThroughTheRowEditor()
    {
        ScriptedPrompts prompts;   // any message would be a failure
        QList<QVariant> opened;
        ListWindowSetup setup = goodsSetup(&opened);
        // Replaces the recording callback from goodsSetup with one that also writes to the shop,
        // as a real editor would. It returns nothing, so the window has to read the changes back
        // by itself.
        setup.editRow = [&](TFrmBaseList &, const QVariant &key) {
            opened << key;
            if (key.toLongLong() == -1)
                session.shopExec(QStringLiteral("INSERT INTO B_Goods (AG_ID, G_ID, G_Name) VALUES (20, 'G020', '新品')"));
            else
                session.shopExec(QStringLiteral("UPDATE B_Goods SET G_Name = '改过' WHERE AG_ID = ?"), {key});
        };
        TFrmBaseList w(setup);
        w.show();
        QApplication::setActiveWindow(&w);
        // Focus and keyboard shortcuts need an active window, so the key presses below must wait
        // for it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.dataSet()->locate({QStringLiteral("AG_ID")}, {3}));
        // Enter in the grid opens the current row; the list shows what was stored and stays on it.
        w.grid()->setFocus();
        QTest::keyClick(w.grid(), Qt::Key_Return);
        QCOMPARE(opened, QList<QVariant>{qint64(3)});
        // Rereading the rows could move the current row to the top; it has to stay on key 3.
        QCOMPARE(w.currentKey().toLongLong(), 3);
        QCOMPARE(client::asText(w.dataSet()->value(QStringLiteral("G_Name"))), QStringLiteral("改过"));
        // New: key -1, then the list is read again.
        QTest::keyClick(w.grid(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.last().toLongLong(), -1);
        // Row 20 was written by the callback straight into the shop, so it can appear only if the
        // list was read again after the editor returned.
        QVERIFY(shown(w).contains(20));
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_Goods WHERE AG_ID = 20")));
        // Restores the name with its apostrophe, which the find test looks for.
        QVERIFY(session.shopExec(QStringLiteral("UPDATE B_Goods SET G_Name = 'O''Brien 衬衫' WHERE AG_ID = 3")));
    }

    void editingThePanelNeedsASystemOperator()
    {
        TFrmBaseList w(goodsSetup());
        w.show();
        // The number of inputs before the edit, compared later in this window and in a new one.
        const int inputs = int(client::FilterInputs(w.filterBox()).size());
        ScriptedPrompts prompts;
        session.pub->isSys = false;
        w.EditPanel();
        // Set back before any check: a failing QCOMPARE leaves the function at once, and the flag
        // belongs to the shared session.
        session.pub->isSys = true;
        QCOMPARE(prompts.texts(), QStringList{session.pub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("0011"))});
        // A refusal means the message alone, with no editor opened behind it.
        QVERIFY(prompts.dialogs.isEmpty());

        prompts.clear();
        QStringList rids;
        // The handler runs in place of a person at the dialog, and its return value is the
        // dialog's result. The cast is unchecked and rests on this name belonging to a
        // TFrmFrmFind.
        prompts.onDialog(QStringLiteral("FrmFrmFind"), [&](QDialog *d) {
            auto *editor = static_cast<TFrmFrmFind *>(d);
            TRemoteDataSet *rows = editor->dataSet();
            for (int r = 0; r < rows->rowCount(); ++r)
                rids << client::asText(rows->valueAt(r, rows->fieldIndex(QStringLiteral("FieldTitle"))));
            // The new row becomes the current one, so the setValue calls fill it. RID and iWidth
            // are left out on purpose: the editor has to supply them.
            editor->appendRow();
            rows->setValue(QStringLiteral("iOrder"), 7);
            rows->setValue(QStringLiteral("FieldName"), QStringLiteral("G_PY"));
            rows->setValue(QStringLiteral("FieldTitle"), QStringLiteral("拼音"));
            rows->setValue(QStringLiteral("DataType"), 1);
            editor->save();
            return int(QDialog::Accepted);
        });
        // A double-click on the find strip opens the editor.
        QWidget *strip = w.findChild<QWidget *>(QStringLiteral("bsSkinPanel3"));
        QTest::mouseDClick(strip, Qt::LeftButton);
        QCOMPARE(prompts.dialogs, QStringList{QStringLiteral("FrmFrmFind")});
        // Only this window's six definition rows were in the editor; the one for FrmOther was not.
        QCOMPARE(rids, QStringList({"类型", "名称", "不打折", "价格", "日期", "未知"}));
        QCOMPARE(prompts.texts(), QStringList{session.pub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("1029"))});
        // The editor filled in the window's own name and a width of 120. Without the RID the row
        // would belong to no window.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT RID || '/' || iWidth FROM S_FrmFilter WHERE FieldName = 'G_PY'")),
                 QStringList{QStringLiteral("FrmTestList/120")});
        // The open window keeps its panel; the next one shows the new row.
        QCOMPARE(client::FilterInputs(w.filterBox()).size(), inputs);
        TFrmBaseList again(goodsSetup());
        again.show();
        QCOMPARE(client::FilterInputs(again.filterBox()).size(), inputs + 1);
        // The extra row would break the test of the panel's labels and fields if it stayed.
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM S_FrmFilter WHERE FieldName = 'G_PY'")));
    }

    void printPreviewShowsTheGridUnderTheCaption()
    {
        TFrmBaseList w(goodsSetup());
        w.show();
        ScriptedPrompts prompts;
        QString title;
        bool frozen = false;
        prompts.onDialog(GridPrinter::PreviewName, [&](QDialog *d) {
            title = d->windowTitle();
            // Looked at while the preview is open: the grid must not repaint during that time.
            frozen = !w.grid()->updatesEnabled();
            return int(QDialog::Rejected);
        });
        w.PrintList();
        QCOMPARE(prompts.dialogs, QStringList{GridPrinter::PreviewName});
        QCOMPARE(title, w.windowTitle());
        QVERIFY(frozen);
        // The preview was rejected, and painting still has to come back on, or the list would stay
        // frozen after a cancelled print.
        QVERIFY(w.grid()->updatesEnabled());
        QVERIFY(prompts.messages.isEmpty());

        const GridPrinter::Table table = GridPrinter::fromGrid(w.grid(), w.PrintTitle());
        QCOMPARE(table.headers.size(), 4);
        QCOMPARE(table.rows.size(), 5);
        // Column 3 is S_Price. The stored 30 is printed as 30.00, so the table takes the display
        // text and not the raw value.
        QCOMPARE(table.rows.at(0).at(3), QStringLiteral("30.00"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.pdf"));
        QString error;
        QVERIFY2(GridPrinter::writePdf(table, path, &error), qPrintable(error));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // PDF files begin with this signature, so an empty or foreign file would not pass.
        QVERIFY(pdf.readAll().startsWith("%PDF"));
    }

    void closingKeepsTheGridLayout()
    {
        ScriptedPrompts prompts;
        ListWindowSetup setup = goodsSetup();
        // A name of its own keeps the moved column out of the layout that the other tests' windows
        // use.
        setup.name = QStringLiteral("FrmLayoutList");
        {
            // Allocated with new because the window frees itself on closing; a window on the stack
            // would be destroyed twice.
            auto *w = new TFrmBaseList(setup);
            w->show();
            w->grid()->moveColumn(QStringLiteral("G_Name"), 0);
            w->grid()->setColumnWidth(QStringLiteral("G_Name"), 222);
            QPointer<TFrmBaseList> gone(w);
            w->CloseWindow();
            // The deletion may wait for the event loop, so the check is retried until the guarded
            // pointer turns null.
            QTRY_VERIFY(gone.isNull());   // it frees itself
        }
        GridLayoutStore store(&session.dm->DBDitCon);
        QList<GridLayoutRow> rows;
        QVERIFY(store.read(setup.name, &rows));
        QCOMPARE(rows.size(), 4);
        // The stored rows come back in column order, so the moved column is first, with its new
        // width.
        QCOMPARE(rows.first().fileName, QStringLiteral("G_Name"));
        QCOMPARE(rows.first().width, 222);
        TFrmBaseList again(setup);
        again.show();
        // A second window of the same name must pick the layout up when it is shown.
        QCOMPARE(again.grid()->columnPosition(QStringLiteral("G_Name")), 0);
        QVERIFY(prompts.messages.isEmpty());
    }

    void lookupListsNameTablesAndColumnsAsIdentifiers_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain names") << "S_Dit" << "FieldName" << "FieldTitle" << true;
        QTest::newRow("Chinese names") << "表一" << "编号" << "名称" << true;
        // Names cannot be bound as parameters and become part of the SQL text, so anything but a
        // plain name has to be refused.
        QTest::newRow("statement in the table") << "S_Dit; delete from B_Goods" << "FieldName" << "FieldTitle" << false;
        QTest::newRow("expression as a column") << "S_Dit" << "1 or 1" << "FieldTitle" << false;
        // A quotation mark inside the name would end the quoted identifier early.
        QTest::newRow("quoted column") << "S_Dit" << "FieldName" << "\"x\"" << false;
        QTest::newRow("empty table") << "" << "FieldName" << "FieldTitle" << false;
    }

    void lookupListsNameTablesAndColumnsAsIdentifiers()
    {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QFETCH(bool, ok);
        FilterFieldDef def;
        def.dataType = FilterInput::List;
        def.lookupTable = table;
        def.keyField = key;
        def.listField = shown;
        QString sql, error;
        QCOMPARE(client::LookupSql(def, &sql, &error), ok);
        // The error text must be set exactly when the call fails, since it is all the caller has
        // to show.
        QCOMPARE(error.isEmpty(), ok);
        if (ok)
            QVERIFY(sql.startsWith(QStringLiteral("select distinct \"")));
    }

    void longListsRunOverSeveralPagesWithEveryRowOnce()
    {
        GridPrinter::Table table;
        table.title = QStringLiteral("长表");
        table.headers = {QStringLiteral("编号"), QStringLiteral("名称")};
        table.widths = {80, 2000};   // wider than the paper: shrunk to fit
        table.rightAligned = {false, false};
        // Row 7 holds 400 characters in one cell, so rows of very different height meet in one
        // table.
        for (int r = 0; r < 300; ++r)
            table.rows << QStringList{QString::number(r), r == 7 ? QString(400, u'长') : QStringLiteral("行")};
        QTemporaryDir dir;
        QPdfWriter pdf(dir.filePath(QStringLiteral("long.pdf")));
        const int pages = GridPrinter::paint(&pdf, table);
        QVERIFY(pages > 3);

        const auto split = GridPrinter::paginate({10, 10, 10, 50, 10, 200, 10}, 60, 20);
        // Each pair is a first row and a count. Of the 60 units 20 are reserved, leaving 40: three
        // rows of 10 fit, and adding the 50 would not. The rows of 50 and 200 exceed 40 on their
        // own and still get a page each, so no row is lost or repeated: 3+1+1+1+1 is 7.
        QCOMPARE(split, (QList<std::pair<int, int>>{{0, 3}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
        // An empty table still gives one page with no rows, so printing it yields a sheet with its
        // headings and not nothing.
        QCOMPARE(GridPrinter::paginate({}, 60, 20), (QList<std::pair<int, int>>{{0, 0}}));
    }
};

QTEST_MAIN(TestListWindow)
#include "tst_listwindow.moc"
