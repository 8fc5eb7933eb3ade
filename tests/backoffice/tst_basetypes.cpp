/*
 * Drives the base-type list window and its editor against one shop database, and checks both what
 * they show and what ends up in table B_BaseType. A single session, started once with the seeded
 * rows, serves all the slots, so database and caption file are shared state: a slot that changes
 * rows or captions puts them back at its end. ScriptedPrompts records the messages a save shows
 * and answers the dialogs a window opens. Messages are compared by code through text(), lists
 * through column(), and the table itself through stored().
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/UBType.h"
#include "client/backoffice/UBTypeEdit.h"
#include "client/core/ClientValues.h"
#include "client/core/FunctionTable.h"
#include "client/core/UDM.h"
#include "client/core/ULanguageEdit.h"
#include "client/app/UMain.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QHeaderView>
#include <QtTest>

namespace {

// A category has no key of its own: its name is both the caption of the tab and the BType value of
// its rows. These two constants must therefore match the names written out in the SQL below.
const QString Colours = QStringLiteral("衣物颜色");
const QString Brands = QStringLiteral("衣物品牌");

// The keys are given explicitly because the tests address rows by Aut_ID, and cleanup counts on
// nothing seeded here being above 104. Row 103 repeats the code and the entry of row 101 in
// another category, which is allowed.
const QStringList Seed = {
    QStringLiteral("INSERT INTO B_BaseType (Aut_ID, BType, TID, TName, TRemark) VALUES"
                   " (101, '衣物颜色', 'C1', '红', ''), (102, '衣物颜色', 'C2', '蓝', ''), (103, '衣物品牌', 'C1', '红', ''),"
                   " (104, '衣物颜色', 'C3', '白', '');"),
    // A name the database refuses, to see a failed save.
    QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT ON B_BaseType WHEN new.TName = 'boom'"
                   " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
};

// Looks the wording up by its code, so that a test names the code it expects and keeps working
// when the caption file words the message differently.
QString text(const CounterSession &s, const char *code)
{
    return s.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code));
}

// The list is in tab order, so an indexOf on it gives the number that setCurrentIndex takes.
QStringList tabTexts(const QTabBar *tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// Gives the field as the grid shows it, not as the data set holds it: each visible row is mapped
// to its source row first, so a sort by title changes the result.
QStringList column(const TFrmBaseList &w, const char *field)
{
    QStringList out;
    const int col = w.dataSet()->fieldIndex(QLatin1String(field));
    for (int r = 0; r < w.grid()->model()->rowCount(); ++r)
        out << client::asText(w.dataSet()->valueAt(w.grid()->sourceRow(r), col));
    return out;
}

// The cast is unchecked, so the box handed in must be a line edit. setText replaces the whole
// content and emits textChanged but not textEdited, unlike real typing.
void type(QWidget *box, const QString &value)
{
    static_cast<QLineEdit *>(box)->setText(value);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, all on this one object, so the
// session member lives from the first slot to the last.
class TestBaseTypes : public QObject
{
    Q_OBJECT

    CounterSession session;

    // Gives one "code:entry" string a row, such as "C1:红". IFNULL is needed because joining a NULL
    // code with || would make the whole string NULL. Ordering by key keeps an edited row in its
    // place and puts new ones last.
    QStringList stored(const QString &category)
    {
        return session.shopColumn(QStringLiteral("SELECT IFNULL(TID, '') || ':' || TName FROM B_BaseType WHERE BType = ? ORDER BY Aut_ID"),
                                  {category});
    }

private slots:
    // A failed check in this slot makes Qt Test skip the other tests, so a session that did not
    // start is reported once, with its own error text.
    void initTestCase()
    {
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }

    void tabsFollowTheCategorySectionInFileOrder()
    {
        ScriptedPrompts prompts;
        TFrmBType w;
        w.show();
        // The order is that of the caption section's lines and not of the numbers in its keys:
        // 衣物颜色 stands eighth here although its key ends in 9.
        const QStringList expected = {"会员等级", "项目类别", "衣物品牌", "计量单位", "分店资料", "员工类型",
                                      "所属部门", "衣物颜色", "衣物瑕疵", "衣物附件"};
        QCOMPARE(tabTexts(w.tabs()), expected);
        // The first tab's rows are listed as soon as the window shows. This entry is not among the
        // seeded ones; it belongs to the database the session starts with.
        QCOMPARE(column(w, "TName"), QStringList{"普通会员"});
        // A change of tab lists that category and drops the title order.
        w.grid()->sortByField(QStringLiteral("TID"), Qt::DescendingOrder);
        w.tabs()->setCurrentIndex(expected.indexOf(Colours));
        // This is key order. Had the descending sort by TID survived the change of tab, the list
        // would read 白, 蓝, 红 (C3, C2, C1).
        QCOMPARE(column(w, "TName"), QStringList({"红", "蓝", "白"}));
        QCOMPARE(w.grid()->sortField(), QString());
        // Title and spreadsheet text both have to name the category, since every tab shares the
        // one window title.
        QCOMPARE(w.PrintTitle(), w.windowTitle() + QStringLiteral("-->") + Colours);
        QCOMPARE(w.SpreadsheetExtra(), Colours);
        QVERIFY(prompts.messages.isEmpty());
    }

    // With the section gone the window falls back to two captions of its own and writes them into
    // the file, so that they can be renamed like any others.
    void aCaptionFileWithoutTheSectionShowsTwoTabsAndKeepsThem()
    {
        const QString file = session.folder->file(QStringLiteral("language.cs"));
        // Kept as raw bytes, so the file can be put back exactly, including anything that an edit
        // through IniFile might lay out differently.
        const QByteArray shipped = [&] {
            QFile f(file);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QVERIFY(IniFile::edit(file, [](IniFile &f) { f.removeSection(QStringLiteral("FrmBTypebsSkinTabControl1")); }));
        {
            ScriptedPrompts prompts;
            TFrmBType w;
            w.show();
            QCOMPARE(tabTexts(w.tabs()), QStringList({"品类", "品牌"}));
            const IniFile after(file);
            // Each key is the control's name followed by the tab's number: bsSkinTabControl1 with
            // 0 and with 1. The file is read afresh here to see what was stored and not only what
            // is shown.
            QCOMPARE(after.keys(QStringLiteral("FrmBTypebsSkinTabControl1")),
                     QStringList({"bsSkinTabControl10", "bsSkinTabControl11"}));
            QCOMPARE(after.value(QStringLiteral("FrmBTypebsSkinTabControl1"), QStringLiteral("bsSkinTabControl11")),
                     QStringLiteral("品牌"));
        }
        // The inner block has ended, so the window is destroyed before the shipped bytes go back.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(shipped);
    }

    void anyOperatorRenamesCategories()
    {
        TFrmBType w;
        w.show();
        ScriptedPrompts prompts;
        // The names are this station's captions: no right is needed to edit them.
        session.pub->isSys = false;
        // A failing check returns from the slot at once; the guard gives the session its right
        // back even then, so later tests do not run as a restricted operator.
        auto restore = qScopeGuard([this] { session.pub->isSys = true; });
        QString section;
        // Stands in for the operator at the caption editor: it notes which section the dialog was
        // opened on, changes one caption directly in the file, and reports the dialog as accepted.
        prompts.onDialog(QStringLiteral("FrmLanguageEdit"), [&](QDialog *d) {
            section = static_cast<TFrmLanguageEdit *>(d)->section();
            IniFile::edit(session.folder->file(QStringLiteral("language.cs")), [](IniFile &f) {
                f.setValue(QStringLiteral("FrmBTypebsSkinTabControl1"), QStringLiteral("bsSkinTabControl19"),
                           QStringLiteral("颜色"));
            });
            return int(QDialog::Accepted);
        });
        w.EditCategories();
        QVERIFY(prompts.messages.isEmpty());
        // The editor has to be opened on this window's own section; any other would leave the tabs
        // below unchanged.
        QCOMPARE(section, QStringLiteral("FrmBTypebsSkinTabControl1"));
        QVERIFY(tabTexts(w.tabs()).contains(QStringLiteral("颜色")));
        QVERIFY(!tabTexts(w.tabs()).contains(Colours));
        // Only the caption changed: the stored rows keep their old category.
        w.tabs()->setCurrentIndex(tabTexts(w.tabs()).indexOf(QStringLiteral("颜色")));
        // The tab now asks for rows whose BType is 颜色, and none are stored under that name.
        QVERIFY(column(w, "TName").isEmpty());
        // Later slots find the tab by its old caption, so it is written back to the file.
        QVERIFY(IniFile::edit(session.folder->file(QStringLiteral("language.cs")), [](IniFile &f) {
            f.setValue(QStringLiteral("FrmBTypebsSkinTabControl1"), QStringLiteral("bsSkinTabControl19"), QStringLiteral("衣物颜色"));
        }));
    }

    // The checks of code and entry: new or stored row, clashing with the same or another row, in
    // the same or another category.
    void codesAndEntriesAreUniqueWithinTheirCategory_data()
    {
        // Each row gives what is typed, the message expected and the colours stored afterwards.
        // Code 1029 stands for a save that went through; with an empty message Save succeeds
        // without writing or saying anything.
        QTest::addColumn<qint64>("key");          // -1: a new row
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");     // the code shown; empty: nothing shown
        QTest::addColumn<QStringList>("colours"); // 衣物颜色 afterwards

        const QStringList before = {"C1:红", "C2:蓝", "C3:白"};
        QTest::newRow("new, code of another row") << qint64(-1) << Colours << "C2" << "黑" << "3001" << before;
        QTest::newRow("new, entry of another row") << qint64(-1) << Colours << "C9" << "蓝" << "3002" << before;
        // c2 clashes with the stored C2, so codes are compared without regard to case.
        QTest::newRow("new, code in another case") << qint64(-1) << Colours << "c2" << "黑" << "3001" << before;
        // Both values exist among the colours but not among the brands, so the save goes through.
        // The colours stay as before because the new row lies in the other category.
        QTest::newRow("new, code and entry of the other category") << qint64(-1) << Brands << "C2" << "蓝" << "1029"
                                                                   << before;
        QTest::newRow("new, entry of another category") << qint64(-1) << Colours << "C9" << "绿" << "1029"
                                                        << before + QStringList{"C9:绿"};
        QTest::newRow("new, no entry") << qint64(-1) << Colours << "C9" << "" << "2005" << before;
        QTest::newRow("new, entry of spaces") << qint64(-1) << Colours << "C9" << "  " << "2005" << before;
        // Code and entry equal the row's own stored values. A check that did not leave out the row
        // being edited would report a clash with itself.
        QTest::newRow("stored, unchanged") << qint64(101) << Colours << "C1" << "红" << "" << before;
        QTest::newRow("stored, renamed onto another's code") << qint64(101) << Colours << "C2" << "红" << "3001" << before;
        QTest::newRow("stored, renamed onto another's entry") << qint64(101) << Colours << "C1" << "白" << "3002" << before;
        QTest::newRow("stored, new entry, own code") << qint64(101) << Colours << "C1" << "粉" << "1029"
                                                     << QStringList{"C1:粉", "C2:蓝", "C3:白"};
        QTest::newRow("stored, other category's entry") << qint64(103) << Brands << "C1" << "蓝" << "1029" << before;
        // A missing code is refused with its own message, 2133, and one of spaces counts as
        // missing. Row 104 below shows that a stored row cannot give its code up either.
        QTest::newRow("new, no code") << qint64(-1) << Colours << "" << "黑" << "2133" << before;
        QTest::newRow("new, code of spaces") << qint64(-1) << Colours << "  " << "黑" << "2133" << before;
        QTest::newRow("stored, code given up") << qint64(104) << Colours << "" << "白" << "2133" << before;
    }

    // Runs once for each data row. It starts from the seeded rows each time, so it ends by writing
    // them back.
    void codesAndEntriesAreUniqueWithinTheirCategory()
    {
        QFETCH(qint64, key);
        QFETCH(QString, category);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QStringList, colours);

        ScriptedPrompts prompts;
        {
            TFrmBTypeEdit editor;
            // Key and category are set before show(), as the list window's editor needs them to
            // know which row to load or which category a new one joins.
            editor.RecordKey = key;
            editor.CategoryName = category;
            editor.show();
            type(editor.codeBox(), code);
            type(editor.nameBox(), name);
            const bool saved = editor.Save();
            QCOMPARE(prompts.texts(), message.isEmpty() ? QStringList() : QStringList{text(session, message.toLatin1())});
            // Save returns true both for a stored row and for one with nothing to store; only a
            // refusal gives false.
            QCOMPARE(saved, message.isEmpty() || message == QLatin1String("1029"));
            if (!saved) {
                // The row stays as typed.
                QCOMPARE(static_cast<QLineEdit *>(editor.nameBox())->text(), name);
            }
        }
        QCOMPARE(stored(Colours), colours);
        // Back to the seeded rows.
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_BaseType WHERE Aut_ID > 104 OR BType IN ('衣物颜色', '衣物品牌')")));
        // The same keys have to come back, not just the same texts: the data rows address 101, 103
        // and 104 by number. Keep this in step with Seed.
        QVERIFY(session.shopExec(QStringLiteral(
            "INSERT INTO B_BaseType (Aut_ID, BType, TID, TName, TRemark) VALUES (101, '衣物颜色', 'C1', '红', ''),"
            " (102, '衣物颜色', 'C2', '蓝', ''), (103, '衣物品牌', 'C1', '红', ''), (104, '衣物颜色', 'C3', '白', '')")));
    }

    void savingOffersTheNextRowOfTheSameCategory()
    {
        ScriptedPrompts prompts;
        TFrmBTypeEdit editor;
        editor.RecordKey = 102;
        editor.CategoryName = Colours;
        editor.show();
        // QApplication::focusWidget() gives a widget only while one of the program's windows is
        // active, so the focus check further down depends on this wait.
        QApplication::setActiveWindow(&editor);
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        QCOMPARE(editor.findChild<QTabWidget *>()->tabText(0), Colours);
        QCOMPARE(static_cast<QLineEdit *>(editor.nameBox())->text(), QStringLiteral("蓝"));
        type(editor.remarkBox(), QStringLiteral("深蓝"));
        // Ctrl+Enter saves.
        QTest::keyClick(editor.remarkBox(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(prompts.texts(), QStringList{text(session, "1029")});
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT TRemark FROM B_BaseType WHERE Aut_ID = 102")), QStringList{"深蓝"});
        // A new, empty entry of the same category, the focus in the code box.
        for (QWidget *box : {editor.codeBox(), editor.nameBox(), editor.remarkBox()})
            QVERIFY(static_cast<QLineEdit *>(box)->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), editor.codeBox());
        // The row offered is already a pending insert in the data set and carries its category,
        // which is why the test can fill two boxes and save without setting RecordKey or
        // CategoryName again.
        QCOMPARE(editor.dataSet()->state(), ClientDataSet::State::Insert);
        QCOMPARE(client::asText(editor.dataSet()->value(QStringLiteral("BType"))), Colours);
        type(editor.codeBox(), QStringLiteral("C7"));
        type(editor.nameBox(), QStringLiteral("紫"));
        QVERIFY(editor.Save());
        QCOMPARE(stored(Colours), QStringList({"C1:红", "C2:蓝", "C3:白", "C7:紫"}));
        // The next unsaved row is dropped when the editor closes.
        type(editor.codeBox(), QStringLiteral("C8"));
        type(editor.nameBox(), QStringLiteral("橙"));
        editor.reject();
        // Three seeded rows and C7: the pending C8 row never reached the table.
        QCOMPARE(stored(Colours).size(), 4);
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_BaseType WHERE TID = 'C7'")));
        QVERIFY(session.shopExec(QStringLiteral("UPDATE B_BaseType SET TRemark = '' WHERE Aut_ID = 102")));
    }

    void aRefusedSaveKeepsTheRowToCorrectAndSaveAgain()
    {
        ScriptedPrompts prompts;
        TFrmBTypeEdit editor;
        // RecordKey is left at its default here, which has to mean a new row: the save below adds
        // one.
        editor.CategoryName = Colours;
        editor.show();
        type(editor.codeBox(), QStringLiteral("C5"));
        type(editor.nameBox(), QStringLiteral("boom"));
        // Neither value clashes, so the editor's own checks pass and the refusal comes from the
        // trigger, reported as 1030 and not as a duplicate.
        QVERIFY(!editor.Save());
        QCOMPARE(prompts.texts(), QStringList{text(session, "1030")});
        QCOMPARE(static_cast<QLineEdit *>(editor.codeBox())->text(), QStringLiteral("C5"));
        // The recorder adds up messages; cleared here, it holds only those of the second save.
        prompts.clear();
        type(editor.nameBox(), QStringLiteral("灰"));
        QVERIFY(editor.Save());
        QCOMPARE(prompts.texts(), QStringList{text(session, "1029")});
        // Exactly one C5 row: the second attempt saves the corrected row and leaves nothing of the
        // refused one.
        QCOMPARE(stored(Colours), QStringList({"C1:红", "C2:蓝", "C3:白", "C5:灰"}));
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_BaseType WHERE TID = 'C5'")));
    }

    void twoStationsSavingOneCodeAtOnceCannotBothStoreIt()
    {
        // Both checked before either saved: the database takes the first and refuses the second.
        auto station = [this] {
            // No row has key -1, so the query opens an empty set that still has the table's fields
            // to append to. Writing through it goes around the editor, leaving only the database
            // to refuse a clash.
            auto ds = std::make_unique<TRemoteDataSet>(session.dm.get(), QStringLiteral("DPSQL1"));
            ds->CommandText = QStringLiteral("select * from B_BaseType where Aut_ID = -1");
            return ds;
        };
        // The second row repeats the code C6 and the fourth the entry 灰, each within the same
        // category. Both of the others are new, which gives the errors 0, 1, 0, 1.
        const QList<std::pair<QString, QString>> rows = {{"C6", "青"}, {"C6", "橙"}, {"C8", "灰"}, {"C9", "灰"}};
        QList<int> errors;
        for (const auto &[code, name] : rows) {
            // A fresh data set for each row, so a refused row is not still pending when the next
            // one is applied.
            auto ds = station();
            QVERIFY(ds->Open());
            QVERIFY(ds->append());
            ds->setValue(QStringLiteral("BType"), Colours);
            ds->setValue(QStringLiteral("TID"), code);
            ds->setValue(QStringLiteral("TName"), name);
            QVERIFY(ds->post());
            errors << ds->ApplyUpdates();
        }
        QCOMPARE(errors, (QList<int>{0, 1, 0, 1}));
        // Entries without a code are no clash.
        for (const char *name : {"甲", "乙"})
            QVERIFY(session.shopExec(QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName) VALUES (?, '', ?)"),
                                     {Colours, QString::fromUtf8(name)}));
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_BaseType WHERE Aut_ID > 104")));
    }

    void theListOpensItsEditorOnTheSelectedCategory()
    {
        TFrmBType w;
        w.show();
        w.tabs()->setCurrentIndex(tabTexts(w.tabs()).indexOf(Colours));
        ScriptedPrompts prompts;
        QList<std::pair<qint64, QString>> opened;
        // Serves both openings and tells them apart by the key: -1 comes from New, anything else
        // from opening a stored row. It is registered twice, once for each dialog expected.
        auto handler = [&](QDialog *d) {
            auto *editor = static_cast<TFrmBTypeEdit *>(d);
            opened.append({editor->RecordKey, editor->CategoryName});
            if (editor->RecordKey == -1) {
                type(editor->codeBox(), QStringLiteral("C4"));
                type(editor->nameBox(), QStringLiteral("黄"));
            } else {
                type(editor->nameBox(), QStringLiteral("深蓝"));
            }
            editor->Save();
            // Rejected although the row was saved: the editor stays open after a save and is then
            // closed without another, so the list has to refresh whatever the dialog returns.
            return int(QDialog::Rejected);
        };
        prompts.onDialog(QStringLiteral("FrmBTypeEdit"), handler);
        prompts.onDialog(QStringLiteral("FrmBTypeEdit"), handler);
        QVERIFY(w.dataSet()->locate({QStringLiteral("Aut_ID")}, {102}));
        w.OpenCurrent();
        // The edited entry shows as stored at once, and the list stays on it.
        QCOMPARE(column(w, "TName"), QStringList({"红", "深蓝", "白"}));
        QCOMPARE(w.currentKey().toLongLong(), 102);
        w.NewRecord();
        // New passes on the category of the selected tab, so its row lands in the list it was
        // started from.
        QCOMPARE(opened, (QList<std::pair<qint64, QString>>{{102, Colours}, {-1, Colours}}));
        // After New the list is read again.
        QCOMPARE(column(w, "TName"), QStringList({"红", "深蓝", "白", "黄"}));
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_BaseType WHERE TID = 'C4'")));
        QVERIFY(session.shopExec(QStringLiteral("UPDATE B_BaseType SET TName = '蓝' WHERE Aut_ID = 102")));
    }

    void everyCategoryKeepsItsOwnColumns()
    {
        // An empty string stands for a column the grid does not have, so a missing column fails
        // the comparison with a title.
        auto titleOf = [](TFrmBType &w, const char *field) {
            const DataGrid::Column *c = w.grid()->column(QLatin1String(field));
            return c ? c->title : QString();
        };
        {
            TFrmBType w;
            w.show();
            w.tabs()->setCurrentIndex(tabTexts(w.tabs()).indexOf(Colours));
            // The layout name is what dit_Grid stores as TableName. It has to differ between
            // categories, or a title or width set for one would show in the other.
            const QString colours = w.LayoutName();
            w.tabs()->setCurrentIndex(tabTexts(w.tabs()).indexOf(Brands));
            const QString brands = w.LayoutName();
            QVERIFY(colours != brands);
            QCOMPARE(titleOf(w, "TName"), QStringLiteral("名称"));
            // The colours' entry column renamed, as the column editor stores it.
            QVERIFY(session.dm->DBDitCon.exec(
                QStringLiteral("update dit_Grid set UserTitle = ? where TableName = ? and FileName = 'TName'"),
                {QStringLiteral("颜色"), colours}));
            // The window was on the brands when the title was stored, so a changed title here
            // shows that the layout is read again on each change of tab.
            w.tabs()->setCurrentIndex(tabTexts(w.tabs()).indexOf(Colours));
            QCOMPARE(titleOf(w, "TName"), QStringLiteral("颜色"));
            w.tabs()->setCurrentIndex(tabTexts(w.tabs()).indexOf(Brands));
            QCOMPARE(titleOf(w, "TName"), QStringLiteral("名称"));
            // Widths are kept per category too.
            w.grid()->horizontalHeader()->resizeSection(w.grid()->modelColumn(QStringLiteral("TRemark")), 333);
            w.close();
        }
        // A second window sees only what the first one stored, so this shows that the width
        // outlives the window that set it.
        TFrmBType again;
        again.show();
        again.tabs()->setCurrentIndex(tabTexts(again.tabs()).indexOf(Brands));
        QCOMPARE(again.grid()->column(QStringLiteral("TRemark"))->width, 333);
        again.tabs()->setCurrentIndex(tabTexts(again.tabs()).indexOf(Colours));
        // The brands' width must not reach the colours, while the colours' own title is still
        // there.
        QVERIFY(again.grid()->column(QStringLiteral("TRemark"))->width != 333);
        QCOMPARE(titleOf(again, "TName"), QStringLiteral("颜色"));
    }

    void theMainWindowKeepsOneBaseTypeWindow()
    {
        ScriptedPrompts prompts;
        TFrmMain main(session.dm.get(), session.pub.get());
        // RunFunction looks its numbers up in this table, so it is set before the first call.
        main.Functions = client::FunctionTable::standard();
        main.show();
        main.RunFunction(2001);
        auto *w = qobject_cast<TFrmBType *>(main.findFunctionWindow(QStringLiteral("FrmBType")));
        QVERIFY(w);
        w->tabs()->setCurrentIndex(tabTexts(w->tabs()).indexOf(Colours));
        w->grid()->sortByField(QStringLiteral("TName"), Qt::AscendingOrder);
        // Asked again: the open window comes to the front with its category and order.
        main.RunFunction(2001);
        const QList<QMdiSubWindow *> subs = main.mdiArea()->subWindowList();
        QCOMPARE(subs.size(), 1);
        QCOMPARE(subs.first()->widget(), w);
        QCOMPARE(w->Tag(), 2001);
        QCOMPARE(w->category(), Colours);
        QCOMPARE(w->grid()->sortField(), QStringLiteral("TName"));
        // Ascending by character code: 白 (767D), 红 (7EA2), 蓝 (84DD). It differs from the key order
        // 红, 蓝, 白, so a reload that dropped the sort would show.
        QCOMPARE(column(*w, "TName"), QStringList({"白", "红", "蓝"}));
        // Maximizing and closing may take effect only once events have been handled, so these
        // checks are retried until they hold or time out.
        QTRY_VERIFY(subs.first()->isMaximized());
        w->CloseWindow();
        QTRY_VERIFY(main.mdiArea()->subWindowList().isEmpty());
        // After a close the same function has to open a window again, not look for the one that is
        // gone.
        main.RunFunction(2001);
        QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
        QVERIFY(prompts.messages.isEmpty());
    }
};

// Makes a main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestBaseTypes)
#include "tst_basetypes.moc"
