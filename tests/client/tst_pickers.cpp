/*
 * Drives the goods, staff and base type pickers with simulated mouse and key events, and checks
 * which rows they show and what they answer. Some tests build a picker directly and inspect it
 * while it is open. Others call the client::Pick functions, where a handler registered beforehand
 * with ScriptedPrompts works the dialog and returns its result. One seeded session serves all the
 * tests, so a test that adds a row or changes a setting has to leave the data as the others expect
 * it.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/core/ClientValues.h"
#include "client/core/Pickers.h"
#include "client/core/TypeTree.h"
#include "client/core/UDM.h"
#include "client/core/UFindBaseType.h"
#include "client/core/UFindList.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutEditor.h"
#include "client/grid/GridLayoutStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QtTest>

namespace {

// The rows are built around the searches below. The text 12 occurs in the code of G012, the name
// of G003, the G_PY of G004 and the bar code of G005. G003 also has a space after its 12, and the
// doubled quote in G007 stores the name 50%_'x. Among the staff, 12 occurs in the code E12 and in
// the telephone of E01. Changing a value here can change the expected lists in several tests.
const QStringList Seed = {
    QStringLiteral("INSERT INTO B_Goods (AG_ID, GType, G_ID, G_Name, G_PY, G_BarCode, TypeName) VALUES"
                   " (1, '干洗', 'G001', '西装', 'xz', '690001', '外套'),"
                   " (2, '水洗', 'G012', '衬衫', 'cs', '690002', '上衣'),"
                   " (3, '水洗', 'G003', '衣12 件', 'yj', '690003', '上衣'),"
                   " (4, '熨烫', 'G004', '熨烫', 'py12', '690004', '服务'),"
                   " (5, '皮具护理', 'G005', '皮具', 'pj', '6912005', '服务'),"
                   " (6, '织补', 'G006', '织补', 'zb', '690006', '服务'),"
                   " (7, '其他服务', 'G007', '50%_''x', 'qt', '690007', '服务');"),
    QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName) VALUES"
                   " ('分店资料', '01', '东店'), ('所属部门', '1', '前台'), ('所属部门', '2', '洗衣房'),"
                   " ('员工类型', '1', '正式'), ('员工类型', '2', '临时'), ('员工类型', '3', '兼职'),"
                   " ('衣物颜色', '1', '红'), ('衣物颜色', '2', 'Blue'), ('衣物颜色', '3', '白'), ('衣物颜色', '4', '黑');"),
    QStringLiteral("INSERT INTO B_Emp (EID, EName, EFD, EDep, EType, Tel) VALUES"
                   " ('E01', '张三', '总店', '前台', '正式', '13800000012'),"
                   " ('E02', '李四', '东店', '洗衣房', '临时', '13900000000'),"
                   " ('E12', '王五', '东店', '前台', '兼职', '13700000000');"),
};

// Gives the codes in the order the grid shows them. A grid row is not necessarily the same row in
// the data set, so sourceRow() translates each one before the value is read. Comparing the result
// therefore checks both the filter and the order.
QStringList codes(const TFrmFindList &p)
{
    QStringList out;
    const DataGrid *g = p.grid();
    const int col = p.list()->dataSet()->fieldIndex(p.setup().codeField);
    for (int r = 0; r < g->model()->rowCount(); ++r)
        out << client::asText(p.list()->dataSet()->valueAt(g->sourceRow(r), col));
    return out;
}

// Looks at top-level entries only and passes over the one that stands for all, even if its text is
// the same. The answer is null when nothing matches, and callers use the result directly, so the
// text must exist in the tree.
QTreeWidgetItem *entry(QTreeWidget *tree, const QString &text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text && !client::isAllEntry(tree->topLevelItem(i)))
            return tree->topLevelItem(i);
    return nullptr;
}

// Starts at 1 to leave out the first entry, so the result holds only the names to be compared.
QStringList entries(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

// As a mouse does it: press and release, then the second press comes as a double-click.
void doubleClick(QWidget *viewport, const QPoint &at)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// The layout is forced first, because the rectangle of an item is only meaningful once the list
// has placed it. QVERIFY returns from the function it stands in, so a missing text ends this
// helper but not the test that called it.
void clickEntry(QListWidget *list, const QString &text, bool twice = false)
{
    list->doItemsLayout();
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    const QPoint at = list->visualItemRect(found.first()).center();
    if (twice)
        doubleClick(list->viewport(), at);
    else
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Key events and focus checks depend on the window being active, so this waits until it is. It
// must return void because QVERIFY leaves with a bare return.
void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

class TestPickers : public QObject
{
    Q_OBJECT

    CounterSession session;

private slots:
    // Runs once before all tests. If the session cannot start, Qt Test runs none of them, and the
    // error text is printed as the reason.
    void initTestCase()
    {
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }

    // Runs before each test. The setting is stored in the session, so without this reset a test
    // that leaves it at true would stop plain typing from searching in the tests that follow.
    void init()
    {
        session.pub->WriteUserSetting(QStringLiteral("QMFindGoodsPlace"), QStringLiteral("false"));
    }

    void typingSearchesCodeNameSearchTextAndBarCode()
    {
        ScriptedPrompts prompts;
        TFrmFindGoods p;
        showActive(&p);
        QCOMPARE(codes(p).size(), 7);
        QTest::keyClicks(p.searchBox(), QStringLiteral("12"));
        // Each of the four rows matches through a different column: code, name, G_PY and bar code
        // in that order. Dropping one column from the search loses exactly one row.
        QCOMPARE(codes(p), QStringList({"G012", "G003", "G004", "G005"}));
        p.searchBox()->clear();
        QCOMPARE(codes(p).size(), 7);
        // Quotes, % and _ are looked for as they stand.
        p.searchBox()->setText(QStringLiteral("%_'"));
        // Only the name 50%_'x contains these three characters next to each other.
        QCOMPARE(codes(p), QStringList{"G007"});
        QVERIFY(prompts.messages.isEmpty());
    }

    void withTheCheckBoxTickedSpaceSearches()
    {
        ScriptedPrompts prompts;
        {
            TFrmFindGoods p;
            showActive(&p);
            QTest::mouseClick(p.searchOnSpace(), Qt::LeftButton);
            QVERIFY(p.searchOnSpace()->isChecked());
            // The setting is written as soon as the box is clicked, while the picker is still
            // open.
            QCOMPARE(session.pub->ReadUserSetting(QStringLiteral("QMFindGoodsPlace")), QStringLiteral("true"));
            p.searchBox()->setFocus();
            QTest::keyClicks(p.searchBox(), QStringLiteral("12"));
            QCOMPARE(codes(p).size(), 7);   // typing alone does not search
            QTest::keyClick(p.searchBox(), Qt::Key_Space);
            // Four rows show that the first Space searched for 12 without the space being typed. A
            // search for 12 followed by a space would have found G003 alone.
            QCOMPARE(codes(p), QStringList({"G012", "G003", "G004", "G005"}));
            QCOMPARE(p.searchBox()->text(), QStringLiteral("12 "));
            // The typed space stays: the next Space searches the text with it.
            QTest::keyClick(p.searchBox(), Qt::Key_Space);
            // The text already ended in a space when the key was pressed, so that space is now
            // part of the search. Only the name 衣12 件 has one after its 12.
            QCOMPARE(codes(p), QStringList{"G003"});
            QCOMPARE(p.searchBox()->text(), QStringLiteral("12  "));
        }
        // The setting is kept for the next time.
        TFrmFindGoods again;
        // The first picker has been destroyed by now, so the tick can only come from the stored
        // setting.
        again.show();
        QVERIFY(again.searchOnSpace()->isChecked());
        QTest::mouseClick(again.searchOnSpace(), Qt::LeftButton);
        QCOMPARE(session.pub->ReadUserSetting(QStringLiteral("QMFindGoodsPlace")), QStringLiteral("false"));
        QVERIFY(prompts.messages.isEmpty());
    }

    void aTreeEntryEmptiesTheSearchAndReplacesItsCondition()
    {
        ScriptedPrompts prompts;
        TFrmFindGoods p;
        showActive(&p);
        QTest::keyClicks(p.searchBox(), QStringLiteral("12"));
        QTreeWidget *tree = p.tree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(entry(tree, QStringLiteral("水洗"))).center());
        QCOMPARE(p.searchBox()->text(), QString());
        // The typed 12 no longer counts: the two rows are simply those whose GType is 水洗.
        QCOMPARE(codes(p), QStringList({"G012", "G003"}));
        p.modeButton(2)->setChecked(true);
        QCOMPARE(client::typeTreeColumn(tree), QStringLiteral("TypeName"));
        QTest::keyClicks(p.searchBox(), QStringLiteral("G00"));
        // Typing replaces the tree condition in turn. G00 is in every seeded code but G012, and if
        // 水洗 still applied, only G003 would be left.
        QCOMPARE(codes(p), QStringList({"G001", "G003", "G004", "G005", "G006", "G007"}));
        QVERIFY(prompts.messages.isEmpty());
    }

    // An item stored without a code (before codes were required) is never chosen and then silently
    // dropped by its caller: the picker says why and stays open for another choice.
    void aRowWithoutACodeIsNotChosen()
    {
        QVERIFY(session.shopExec(QStringLiteral("INSERT INTO B_Goods (AG_ID, GType, G_Name) VALUES (90, '水洗', '无编号衬衫')")));
        // The guard deletes the row even when a check returns early. Other tests count exactly
        // seven goods and would fail if it stayed.
        auto restore = qScopeGuard([this] { session.shopExec(QStringLiteral("DELETE FROM B_Goods WHERE AG_ID = 90")); });
        ScriptedPrompts prompts;
        bool stayed = false;
        // The handler runs while PickGoods() is waiting for its answer. QVERIFY cannot be used
        // inside it, because the handler has to return a result, so the observation is kept in
        // stayed and checked afterwards.
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [&stayed](QDialog *d) {
            auto *p = static_cast<TFrmFindGoods *>(d);
            showActive(p);
            p->searchBox()->setText(QStringLiteral("无编号"));
            // The first Return moves the focus to the grid and the second tries to choose the row,
            // which is the only one matching.
            QTest::keyClick(p->searchBox(), Qt::Key_Return);
            QTest::keyClick(p->grid(), Qt::Key_Return);
            stayed = p->isVisible() && !p->Accepted;
            p->searchBox()->setText(QStringLiteral("西装"));
            QTest::keyClick(p->searchBox(), Qt::Key_Return);
            QTest::keyClick(p->grid(), Qt::Key_Return);
            return p->result();
        });
        QCOMPARE(client::PickGoods(), QStringLiteral("G001"));
        QVERIFY(stayed);
        // Exactly one message is expected, for the row without a code. The later choice of G001
        // must add none.
        QCOMPARE(prompts.texts(), QStringList{session.pub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("2195"))});
    }

    void choosingAnswersTheCurrentRowsCode()
    {
        ScriptedPrompts prompts;
        // Enter in the search box goes to the grid; Enter there chooses.
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [](QDialog *d) {
            auto *p = static_cast<TFrmFindGoods *>(d);
            showActive(p);
            p->searchBox()->setText(QStringLiteral("衬衫"));
            QTest::keyClick(p->searchBox(), Qt::Key_Return);
            // If Enter did not move the focus, the handler gives up with Rejected instead of
            // sending the next key to a grid that is not ready for it.
            if (QApplication::focusWidget() != p->grid())
                return int(QDialog::Rejected);
            QTest::keyClick(p->grid(), Qt::Key_Return);
            return p->result();
        });
        QCOMPARE(client::PickGoods(), QStringLiteral("G012"));
        // Esc in the search box chooses nothing.
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [](QDialog *d) {
            auto *p = static_cast<TFrmFindGoods *>(d);
            showActive(p);
            p->searchBox()->setFocus();
            QTest::keyClick(p->searchBox(), Qt::Key_Escape);
            // A picker that is still open after Esc reports Accepted, so the two outcomes do not
            // return the same result.
            return p->isVisible() ? int(QDialog::Accepted) : p->result();
        });
        QCOMPARE(client::PickGoods(), QString());
        // OK over an empty list chooses nothing and stays open.
        bool stayed = false;
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [&stayed](QDialog *d) {
            auto *p = static_cast<TFrmFindGoods *>(d);
            p->searchBox()->setText(QStringLiteral("没有这个"));
            p->Choose();
            // This has to be read before reject(), which hides the dialog and would make it look
            // as if Choose() had closed it.
            stayed = p->isVisible() && !p->Accepted;
            p->reject();
            return p->result();
        });
        QCOMPARE(client::PickGoods(), QString());
        QVERIFY(stayed);
        // A double-click on a row chooses it.
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [](QDialog *d) {
            auto *p = static_cast<TFrmFindGoods *>(d);
            showActive(p);
            DataGrid *g = p->grid();
            // Rows count from 0, so row 3 is the fourth of the seeded goods, G004. The cell is
            // scrolled into view first, because a click outside the visible part of the viewport
            // would miss it.
            const QModelIndex cell = g->model()->index(3, g->modelColumn(QStringLiteral("G_Name")));
            g->scrollTo(cell);
            doubleClick(g->viewport(), g->visualRect(cell).center());
            return p->result();
        });
        QCOMPARE(client::PickGoods(), QStringLiteral("G004"));
        QVERIFY(prompts.messages.isEmpty());
    }

    // The first opening seeds the picker's layout from a list that is already open, so the number
    // columns are known as numbers and "合计" can be ticked on a price.
    void firstOpeningSeedsNumberColumnsAsNumbers()
    {
        // Without the stored rows the next opening counts as a first one and has to write the
        // layout again. The picker is shown and closed in its own block, and the result is then
        // read back through a separate store.
        QVERIFY(session.dm->DBDitCon.exec(QStringLiteral("delete from dit_Grid where TableName = 'FrmFindGoods'")));
        {
            ScriptedPrompts prompts;
            TFrmFindGoods p;
            showActive(&p);
            p.reject();
        }
        GridLayoutStore store(&session.dm->DBDitCon);
        QList<GridLayoutRow> rows;
        QVERIFY(store.read(QStringLiteral("FrmFindGoods"), &rows));
        QHash<QString, int> types;
        for (const GridLayoutRow &r : rows)
            types.insert(r.fileName, r.dataType);
        QCOMPARE(types.value(QStringLiteral("S_Price")), GridLayoutRow::NumericType);
        QCOMPARE(types.value(QStringLiteral("XNum")), GridLayoutRow::NumericType);
        QCOMPARE(types.value(QStringLiteral("G_Name")), GridLayoutRow::OtherType);

        ScriptedPrompts prompts;
        GridLayoutEditor editor(&store, QStringLiteral("FrmFindGoods"));
        QVERIFY(editor.load());
        // Stays at -1 if the layout has no S_Price row, which the check below turns into a failure
        // before the value is used as an index.
        int price = -1;
        for (int r = 0; r < editor.rows()->rowCount(); ++r)
            if (client::asText(editor.rows()->valueAt(r, editor.rows()->fieldIndex(QStringLiteral("FileName")))) == "S_Price")
                price = r;
        QVERIFY(price >= 0);
        QString message;
        // The column type matters here: a total can be ticked because S_Price was stored as a
        // number. If the editor refuses, its message becomes the failure text.
        QVERIFY2(editor.setValue(price, QStringLiteral("isSum"), true, &message), qPrintable(message));
    }

    void theStaffPickerGroupsByBranchDepartmentAndType()
    {
        ScriptedPrompts prompts;
        TFrmFindEmp p;
        showActive(&p);
        QTreeWidget *tree = p.tree();
        QCOMPARE(client::typeTreeColumn(tree), QStringLiteral("EFD"));
        // The seed above lists only 东店 under 分店资料, yet 总店 is expected as well, and in first place.
        QCOMPARE(entries(tree), QStringList({"总店", "东店"}));
        p.modeButton(2)->setChecked(true);
        // Departments and staff types follow the TID order of their B_BaseType rows, not the order
        // in which the staff use them.
        QCOMPARE(entries(tree), QStringList({"前台", "洗衣房"}));
        p.modeButton(3)->setChecked(true);
        QCOMPARE(entries(tree), QStringList({"正式", "临时", "兼职"}));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(entry(tree, QStringLiteral("临时"))).center());
        QCOMPARE(codes(p), QStringList{"E02"});
        // Code, name and telephone are searched.
        QTest::keyClicks(p.searchBox(), QStringLiteral("12"));
        // E01 matches by its telephone, which ends in 0012, and E12 by its code. Neither is 临时, so
        // the tree condition has been replaced here too.
        QCOMPARE(codes(p), QStringList({"E01", "E12"}));
        p.searchBox()->setText(QStringLiteral("李"));
        QCOMPARE(codes(p), QStringList{"E02"});
        QVERIFY(prompts.messages.isEmpty());
    }

    void singleChoiceKeepsOneTickAndADoubleClickChooses()
    {
        ScriptedPrompts prompts;
        QString caption;
        prompts.onDialog(QStringLiteral("FrmFindBaseType"), [&](QDialog *d) {
            auto *p = static_cast<TFrmFindBaseType *>(d);
            showActive(p);
            // Copied while the dialog exists, because PickBaseTypes() hands back only the chosen
            // text.
            caption = p->windowTitle();
            clickEntry(p->entries(), QStringLiteral("红"));
            clickEntry(p->entries(), QStringLiteral("白"));
            // Ticking 白 must have cleared 红. The handler stops here otherwise, so the double-click
            // cannot hide a second tick.
            if (p->ticked() != QStringList{QStringLiteral("白")})
                return int(QDialog::Rejected);
            clickEntry(p->entries(), QStringLiteral("黑"), true);
            return p->result();
        });
        // The key stands for the category 衣物颜色, as the caption check on the next line shows. The
        // double-click both ticks 黑 and closes the dialog, so no call to Confirm() is needed.
        QCOMPARE(client::PickBaseTypes(QStringLiteral("bsSkinTabControl19"), true), QStringLiteral("黑"));
        QCOMPARE(caption, QStringLiteral("衣物颜色"));
        QVERIFY(prompts.messages.isEmpty());
    }

    void severalChoicesAreJoinedInListOrder()
    {
        ScriptedPrompts prompts;
        prompts.onDialog(QStringLiteral("FrmFindBaseType"), [](QDialog *d) {
            auto *p = static_cast<TFrmFindBaseType *>(d);
            showActive(p);
            clickEntry(p->entries(), QStringLiteral("白"));
            clickEntry(p->entries(), QStringLiteral("红"));
            clickEntry(p->entries(), QStringLiteral("黑"));
            clickEntry(p->entries(), QStringLiteral("黑"));   // a second click clears it
            // A double-click does not choose when several may be chosen; its click ticks.
            clickEntry(p->entries(), QStringLiteral("Blue"), true);
            // A dialog that has already closed means the double-click chose something. Returning
            // here keeps Confirm() from being called on it.
            if (!p->isVisible())
                return int(QDialog::Accepted);
            p->Confirm();
            return p->result();
        });
        // The clicks came as 白, 红, 黑, 黑, Blue, but the answer follows the list, where 红 is 1, Blue
        // is 2 and 白 is 3. 黑 was ticked and cleared again, so it is absent.
        QCOMPARE(client::PickBaseTypes(QStringLiteral("bsSkinTabControl19"), false), QStringLiteral("红;Blue;白"));
        // OK with nothing ticked, or Close, answers nothing.
        prompts.onDialog(QStringLiteral("FrmFindBaseType"), [](QDialog *d) {
            static_cast<TFrmFindBaseType *>(d)->Confirm();
            return d->result();
        });
        QCOMPARE(client::PickBaseTypes(QStringLiteral("bsSkinTabControl19"), false), QString());
        QCOMPARE(client::PickBaseTypes(QStringLiteral("bsSkinTabControl19"), false), QString());
        // Counts every opening in this test. The two empty answers thus come from dialogs that did
        // open, not from calls that returned early.
        QCOMPARE(prompts.dialogs.size(), 3);
    }

    void findTicksTheEntryOfThatName()
    {
        ScriptedPrompts prompts;
        TFrmFindBaseType p;
        // The picker is built directly here, so the category and the kind of choice are set by
        // hand. This comes before it is shown, because the first click already needs the entries.
        p.CategoryKey = QStringLiteral("bsSkinTabControl19");
        p.SingleChoice = true;
        showActive(&p);
        clickEntry(p.entries(), QStringLiteral("红"));
        p.findBox()->setFocus();
        QTest::keyClicks(p.findBox(), QStringLiteral("BLUE"));
        QTest::keyClick(p.findBox(), Qt::Key_Return);
        // The search ignores case, since BLUE finds Blue. With a single choice the entry found
        // also takes the tick away from 红.
        QCOMPARE(p.ticked(), QStringList{"Blue"});
        // No entry of that name: nothing changes; Esc empties the box.
        p.findBox()->setText(QStringLiteral("绿"));
        p.Find();
        QCOMPARE(p.ticked(), QStringList{"Blue"});
        QTest::keyClick(p.findBox(), Qt::Key_Escape);
        QCOMPARE(p.findBox()->text(), QString());
        // Esc in this box only empties it. In the goods picker the same key in the search box
        // closes the dialog.
        QVERIFY(p.isVisible());
        // Switched while the picker is open: from here Find() adds its entry to those already
        // ticked, so Blue stays beside 白.
        p.SingleChoice = false;
        p.findBox()->setText(QStringLiteral("白"));
        p.Find();
        QCOMPARE(p.ticked(), QStringList({"Blue", "白"}));
    }
};

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
