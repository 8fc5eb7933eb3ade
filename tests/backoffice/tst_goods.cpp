/*
 * Types into the editor's boxes, saves, and compares the messages shown with the rows then found
 * in B_Goods; the list window is driven through its tree and its New command. The value lists are
 * seeded once for the session, while the items are deleted and inserted anew before each test and
 * each data row, so tests need not remove the items they add. Anything else a test changes, such
 * as S_Dit, it has to restore itself. Boxes are reached by object name or through the editor's
 * accessors.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/UBaseGoods.h"
#include "client/backoffice/UBaseGoodsEdit.h"
#include "client/core/ClientValues.h"
#include "client/core/FunctionTable.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Only the classes and units the combo boxes offer. The items are kept apart in Items because they
// are inserted many times and these once.
const QStringList Seed = {
    QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName) VALUES ('项目类别', 'T1', '西装类'), ('项目类别', 'T2', '皮具类'),"
                   " ('计量单位', 'U1', '件'), ('计量单位', 'U2', '套');"),
};

// The gap in the codes is intended: A003 is free while A002 and A010 are taken, which the
// next-code test relies on. Item 13 has no class, and two items have no brand, so NULLs are
// covered too.
const QString Items = QStringLiteral(
    "INSERT INTO B_Goods (AG_ID, G_ID, G_Name, GType, TypeName, G_Unit, MarkName, S_Price) VALUES"
    " (11, 'A001', '西装上衣', '干洗', '西装类', '套', '雅戈尔', 35), (12, 'A002', '真丝衬衫', '水洗', '西装类', '件', NULL, 18),"
    " (13, 'A010', '羽绒服', '干洗', NULL, '件', NULL, 60)");

// Finds a child by object name and type. A wrong name or a wrong T both give null, with a warning
// that tells which name was looked for; callers use the result directly, so the name has to exist.
template <typename T>
T *box(const QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no %s", name);
    return c;
}

void type(const QWidget *w, const char *name, const QString &text)
{
    box<QLineEdit>(w, name)->setText(text);
}

} // namespace

// The consumption items: the list grouped by type and class, the editor's checks and its
// continuous entry, over a real server.
class TestGoods : public QObject
{
    Q_OBJECT

    CounterSession session;

    QString text(const char *code) const { return session.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code)); }

    // One "code:name" string an item, in key order, so a renamed item keeps its place and a new
    // one comes last. IFNULL keeps an item without a code visible as ":name".
    QStringList stored()
    {
        return session.shopColumn(QStringLiteral("SELECT IFNULL(G_ID, '') || ':' || G_Name FROM B_Goods ORDER BY AG_ID"));
    }

    // The table is emptied first because Items inserts fixed keys, which would collide with the
    // rows of the test before.
    void reseed()
    {
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_Goods")));
        QVERIFY(session.shopExec(Items));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }
    // Qt Test calls init() before each test function and again before each row of its data.
    void init() { reseed(); }

    // A message of 1029 means stored; an empty one means that Save succeeded with nothing to
    // store. Unlike the base types, the items have no category, so a clash counts across the whole
    // table.
    void codesAndNamesAreUniqueInTheTable_data()
    {
        QTest::addColumn<qint64>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("items");
        const QStringList before = {"A001:西装上衣", "A002:真丝衬衫", "A010:羽绒服"};
        QTest::newRow("new, code of another") << qint64(-1) << "A002" << "大衣" << "3001" << before;
        QTest::newRow("new, code in another case") << qint64(-1) << "a002" << "大衣" << "3001" << before;
        QTest::newRow("new, name of another") << qint64(-1) << "A003" << "羽绒服" << "3002" << before;
        // Code and name belong to two different items; only the code's message may appear, so the
        // check stops at the first clash.
        QTest::newRow("new, both: the code is checked first") << qint64(-1) << "A001" << "羽绒服" << "3001" << before;
        QTest::newRow("new, no name") << qint64(-1) << "A003" << "" << "2006" << before;
        // An item is picked for a bill by its code: without one it could never be sold.
        QTest::newRow("new, no code") << qint64(-1) << "" << "大衣" << "2133" << before;
        QTest::newRow("new, code of spaces") << qint64(-1) << "  " << "大衣" << "2133" << before;
        QTest::newRow("stored, code given up") << qint64(12) << "" << "真丝衬衫" << "2133" << before;
        QTest::newRow("new") << qint64(-1) << "A003" << "大衣" << "1029" << before + QStringList{"A003:大衣"};
        // Saving an item under its own code and name must not be taken for a clash with itself.
        QTest::newRow("stored, unchanged") << qint64(12) << "A002" << "真丝衬衫" << "" << before;
        QTest::newRow("stored, renamed onto another's code") << qint64(12) << "A010" << "真丝衬衫" << "3001" << before;
        QTest::newRow("stored, renamed onto another's name") << qint64(12) << "A002" << "西装上衣" << "3002" << before;
        QTest::newRow("stored, new name") << qint64(12) << "A002" << "丝绸衬衫" << "1029"
                                          << QStringList{"A001:西装上衣", "A002:丝绸衬衫", "A010:羽绒服"};
    }
    void codesAndNamesAreUniqueInTheTable()
    {
        QFETCH(qint64, key);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(QStringList, items);
        ScriptedPrompts prompts;
        TFrmBaseGoodsEdit editor;
        editor.RecordKey = key;
        editor.show();
        type(&editor, "edtG_ID", code);
        type(&editor, "edtG_Name", name);
        const bool saved = editor.Save();
        // The whole list is compared, so a second message after the expected one would fail as
        // well.
        QCOMPARE(prompts.texts(), message.isEmpty() ? QStringList() : QStringList{text(message.toLatin1())});
        QCOMPARE(saved, message.isEmpty() || message == QLatin1String("1029"));
        if (!saved)
            QCOMPARE(box<QLineEdit>(&editor, "edtG_Name")->text(), name);
        QCOMPARE(stored(), items);
    }

    // After a save the next row has the next free code and the saved row's type, class, unit and
    // brand; it is stored only by the next save.
    void savingOffersTheNextItemOfTheSameKind_data()
    {
        QTest::addColumn<qint64>("key");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("next");
        // The number after A001 is A002, which item 12 holds, so A003 is offered.
        QTest::newRow("stored and unchanged, brand carried") << qint64(11) << "A001" << "A003";
        // Item 12 is renamed from A002 to A009 by this save; A010 is held by item 13, so the
        // search goes on to A011.
        QTest::newRow("the next code is taken") << qint64(12) << "A009" << "A011";
        // With no digits to count up, a 1 is appended: XF gives XF1.
        QTest::newRow("a code without digits") << qint64(-1) << "XF" << "XF1";
    }
    void savingOffersTheNextItemOfTheSameKind()
    {
        QFETCH(qint64, key);
        QFETCH(QString, code);
        QFETCH(QString, next);
        // A002 and A010 exist: the codes after A001 and A009 skip them.
        ScriptedPrompts prompts;
        TFrmBaseGoodsEdit editor;
        editor.RecordKey = key;
        editor.show();
        QApplication::setActiveWindow(&editor);
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        // A new item is given values other than the defaults, so that carrying them over can be
        // told from starting afresh. Class and unit are entered as free text, and 双 is not among
        // the seeded units.
        if (key < 0) {
            type(&editor, "edtG_Name", QStringLiteral("新项目"));
            editor.typeBox()->setCurrentIndex(editor.typeBox()->findText(QStringLiteral("皮具护理")));
            editor.classBox()->setEditText(QStringLiteral("皮具类"));
            editor.unitBox()->setEditText(QStringLiteral("双"));
        }
        type(&editor, "edtG_ID", code);
        // Read before the save, because Save moves the editor on to the next row and the saved
        // values can no longer be taken from it.
        const QVariant brand = editor.dataSet()->value(QStringLiteral("MarkName"));
        const QString kind = editor.typeBox()->currentText();
        const QString cls = editor.classBox()->currentText();
        const QString unit = editor.unitBox()->currentText();
        const qint64 before = stored().size();
        QVERIFY(editor.Save());
        // An unchanged stored item is not saved again and says nothing.
        QCOMPARE(prompts.texts(), key == 11 ? QStringList() : QStringList{text("1029")});
        // Only the new item adds a row. The prepared next one exists in the editor alone so far.
        QCOMPARE(stored().size(), before + (key < 0 ? 1 : 0));

        QCOMPARE(box<QLineEdit>(&editor, "edtG_ID")->text(), next);
        QVERIFY(box<QLineEdit>(&editor, "edtG_Name")->text().isEmpty());
        QCOMPARE(editor.typeBox()->currentText(), kind);
        QCOMPARE(editor.classBox()->currentText(), cls);
        QCOMPARE(editor.unitBox()->currentText(), unit);
        QCOMPARE(editor.dataSet()->value(QStringLiteral("MarkName")), brand);
        // The focus goes to the type box and not to the code, which is already filled in.
        QCOMPARE(QApplication::focusWidget(), editor.typeBox());
        // Saving the prepared row stores it with what it carried.
        type(&editor, "edtG_Name", QStringLiteral("下一个"));
        prompts.clear();
        QVERIFY(editor.Save());
        QCOMPARE(prompts.texts(), QStringList{text("1029")});
        // Joins the stored fields into one string to compare with the carried values, for instance
        // A003/干洗/西装类/套 and then the brand for the first data row. IFNULL keeps one empty field
        // from making the whole string NULL.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT IFNULL(G_ID, '') || '/' || GType || '/' || IFNULL(TypeName, '') || '/' "
                                                   "|| IFNULL(G_Unit, '') || '/' || IFNULL(MarkName, '') FROM B_Goods "
                                                   "WHERE G_Name = '下一个'")),
                 QStringList{(QStringList{next, kind, cls, unit, client::asText(brand)}).join(u'/')});
        // A prepared row the operator does not save goes with the editor.
        editor.reject();
        // A new item and its successor make two rows, a stored item's successor one. The second
        // save prepared yet another row, which reject() drops.
        QCOMPARE(stored().size(), before + (key < 0 ? 2 : 1));
    }

    void aNewItemStartsWithTheFirstEntries()
    {
        ScriptedPrompts prompts;
        {
            TFrmBaseGoodsEdit editor;
            editor.show();
            QCOMPARE(editor.typeBox()->currentText(), QStringLiteral("干洗"));
            QCOMPARE(editor.classBox()->currentText(), QStringLiteral("西装类"));
            QCOMPARE(editor.unitBox()->currentText(), QStringLiteral("件"));
            // The box alone could show a text the row does not hold, so the data set is checked
            // too.
            QCOMPARE(client::asText(editor.dataSet()->value(QStringLiteral("TypeName"))), QStringLiteral("西装类"));
        }
        // Without any type in the value list the editor still opens, with no type.
        QVERIFY(session.shopExec(QStringLiteral("UPDATE S_Dit SET FieldName = 'Gtype-off' WHERE FieldName = 'Gtype'")));
        // The value list is held by this data set; it is opened again so that the editor sees the
        // changed table.
        QVERIFY(session.dm->CDS_Dit->Open());
        {
            TFrmBaseGoodsEdit editor;
            editor.show();
            QCOMPARE(editor.typeBox()->count(), 0);
            QVERIFY(editor.dataSet()->value(QStringLiteral("GType")).isNull());
            type(&editor, "edtG_ID", QStringLiteral("Z01"));
            type(&editor, "edtG_Name", QStringLiteral("无类型"));
            QVERIFY(editor.Save());
        }
        // The reseeding before each test touches B_Goods only, so the type list is put back here
        // and read again.
        QVERIFY(session.shopExec(QStringLiteral("UPDATE S_Dit SET FieldName = 'Gtype' WHERE FieldName = 'Gtype-off'")));
        QVERIFY(session.dm->CDS_Dit->Open());
        // '(none)' appears only for NULL, so an empty string stored in its place would fail.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT IFNULL(GType, '(none)') FROM B_Goods WHERE G_Name = '无类型'")),
                 QStringList{"(none)"});
    }

    void aPriceThatIsNoAmountIsRefusedBeforeTheChecks()
    {
        ScriptedPrompts prompts;
        TFrmBaseGoodsEdit editor;
        editor.show();
        // A001 is taken, so this row has two things wrong. Only one message may come, and it must
        // not be the clash 3001, which shows that the price is looked at first.
        type(&editor, "edtG_ID", QStringLiteral("A001"));
        type(&editor, "edtG_Name", QStringLiteral("大衣"));
        type(&editor, "edtS_Price", QStringLiteral("35.5.0"));
        QVERIFY(!editor.Save());
        QCOMPARE(prompts.texts().size(), 1);
        QVERIFY(prompts.texts().first() != text("3001"));
        QCOMPARE(stored().size(), 3);
        prompts.clear();
        type(&editor, "edtG_ID", QStringLiteral("A003"));
        // All four decimals have to reach the table; rounding to cents would store 33.33.
        type(&editor, "edtS_Price", QStringLiteral("33.3333"));
        QVERIFY(editor.Save());
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT S_Price FROM B_Goods WHERE G_ID = 'A003'")), QStringList{"33.3333"});
    }

    void theListGroupsByTypeAndClass()
    {
        ScriptedPrompts prompts;
        auto *w = new TFrmBaseGoods;
        w->show();
        QCOMPARE(w->objectName(), QStringLiteral("FrmBaseGoods"));
        QCOMPARE(w->dataSet()->rowCount(), 3);
        // Entry 0 of the tree stands for all items, so the groups start at 1. Choosing 干洗 leaves
        // two of the three, items 11 and 13.
        QCOMPARE(w->tree()->topLevelItem(1)->text(0), QStringLiteral("干洗"));
        w->TreeEntryChosen(w->tree()->topLevelItem(1));
        QCOMPARE(w->dataSet()->rowCount(), 2);
        // The classes of the base types, also one no item has.
        w->modeButton(2)->setChecked(true);
        // Starts at 1 to leave out the entry for all items. 皮具类 is listed though no item has it,
        // and item 13, which has no class, adds no entry.
        QStringList classes;
        for (int i = 1; i < w->tree()->topLevelItemCount(); ++i)
            classes << w->tree()->topLevelItem(i)->text(0);
        QCOMPARE(classes, QStringList({"西装类", "皮具类"}));
        w->TreeEntryChosen(w->tree()->topLevelItem(2));
        // Choosing the class without items has to give an empty list, not the unfiltered one.
        QCOMPARE(w->dataSet()->rowCount(), 0);
        w->TreeEntryChosen(w->tree()->topLevelItem(0));
        QCOMPARE(w->dataSet()->rowCount(), 3);

        // New goes through the editor with no key and reads the list again.
        prompts.onDialog(QStringLiteral("FrmBaseGoodsEdit"), [](QDialog *d) {
            auto *editor = static_cast<TFrmBaseGoodsEdit *>(d);
            if (editor->RecordKey == -1) {
                type(editor, "edtG_ID", QStringLiteral("B001"));
                type(editor, "edtG_Name", QStringLiteral("皮鞋护理"));
                editor->Save();
            }
            // The item is already stored by Save, so the list must show it even though the dialog
            // reports a rejection: three items become four.
            return int(QDialog::Rejected);
        });
        w->NewRecord();
        QCOMPARE(w->dataSet()->rowCount(), 4);
        w->CloseWindow();
        // Function 2002 must have something to create its window with; the test checks the table
        // entry without running it.
        QVERIFY(client::FunctionTable::standard().find(2002)->create);
    }
};

// Supplies main() with a QApplication for the widgets; the .moc include belongs to the Q_OBJECT
// class declared above.
QTEST_MAIN(TestGoods)
#include "tst_goods.moc"
