/*
 * Tests the edit windows for partners and staff: which codes and names they refuse, what they
 * store, and what they offer for the next row after a save. Values go in through the boxes of the
 * window, Save is called, and the result is read from the boxes, the prompts and the tables. All
 * slots share one database filled from Seed, and the uniqueness checks compare row counts with it,
 * so a slot that stores rows deletes them at its end.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/UBaseEmpEdit.h"
#include "client/backoffice/UBaseVC.h"
#include "client/backoffice/UBaseVCEdit.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>
#include <QtTest>

namespace {

// The fixed Aut_ID values matter: cleanup deletes partners above 1 and staff above 2, which leaves
// exactly these rows. E009 and E010 are neighbours so that the search for a free code has to step
// over both.
const QStringList Seed = {
    QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName) VALUES ('分店资料', 'B2', '东店'),"
                   " ('员工类型', 'T1', '正式'), ('所属部门', 'D1', '前台'), ('所属部门', 'D2', '洗涤'),"
                   " ('计量单位', 'U1', '件'), ('计量单位', 'U2', '套');"),
    QStringLiteral("INSERT INTO B_VC (Aut_ID, VCID, VCName, VCType) VALUES (1, 'V01', '甲洗涤剂厂', '供应商');"),
    QStringLiteral("INSERT INTO B_Emp (Aut_ID, EID, EName, EFD) VALUES (1, 'E009', '张三', '总店'), (2, 'E010', '李四', '总店');"),
};

// Expected prompts are given as message codes and turned into text here.
QString text(const CounterSession &s, const char *code)
{
    return s.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code));
}

// The cast is not checked, so the box must really be a line edit. For a combo box use choose.
void type(QWidget *box, const QString &value)
{
    static_cast<QLineEdit *>(box)->setText(value);
}

// Combo boxes are tried first, because the cast to a line edit is only valid for what remains.
QString shown(QWidget *box)
{
    if (auto *combo = qobject_cast<QComboBox *>(box))
        return combo->currentText();
    return static_cast<QLineEdit *>(box)->text();
}

// findText gives -1 for an entry that is not in the list, which would leave the combo box without
// a selection. The check catches that, but it ends this helper only and the calling slot runs on.
void choose(QWidget *box, const QString &value)
{
    auto *combo = static_cast<QComboBox *>(box);
    combo->setCurrentIndex(combo->findText(value));
    QVERIFY(combo->currentIndex() >= 0);
}

// Entries in list order, so a comparison also covers the sorting.
QStringList items(QWidget *box)
{
    QStringList out;
    auto *combo = static_cast<QComboBox *>(box);
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

} // namespace

// The session lives as long as the test object, so changes to the tables or to the public state
// reach the slots that follow.
class TestPartnersStaff : public QObject
{
    Q_OBJECT

    CounterSession session;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }

    // Code and name are unique over the whole table, in partners and staff alike.
    void codesAndNamesAreUnique_data()
    {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        // A message code for text(), not the wording itself.
        QTest::addColumn<QString>("message");

        // Typed in lower case while the stored code is V01: codes that differ only in case count
        // as the same.
        QTest::newRow("partner, code used") << false << "v01" << "乙公司" << "3001";
        QTest::newRow("partner, name used") << false << "V02" << "甲洗涤剂厂" << "3002";
        // A single space counts as no name. Partners and staff have different messages for this,
        // 2007 and 2008.
        QTest::newRow("partner, no name") << false << "V02" << " " << "2007";
        QTest::newRow("staff, code used") << true << "E010" << "王五" << "3001";
        QTest::newRow("staff, name used") << true << "E011" << "张三" << "3002";
        QTest::newRow("staff, no name") << true << "E011" << "" << "2008";
    }

    void codesAndNamesAreUnique()
    {
        QFETCH(bool, staff);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);

        ScriptedPrompts prompts;
        // Save is called through the common base, but the boxes are reached through the derived
        // windows, hence the casts in the lambda below.
        std::unique_ptr<TFrmBaseEdit> editor;
        if (staff)
            editor = std::make_unique<TFrmBaseEmpEdit>();
        else
            editor = std::make_unique<TFrmBaseVCEdit>();
        editor->show();
        auto box = [&](const char *f) {
            return staff ? static_cast<TFrmBaseEmpEdit *>(editor.get())->box(QLatin1String(f))
                         : static_cast<TFrmBaseVCEdit *>(editor.get())->box(QLatin1String(f));
        };
        type(box(staff ? "EID" : "VCID"), code);
        type(box(staff ? "EName" : "VCName"), name);
        QVERIFY(!editor->Save());
        // toLatin1 makes a temporary that lives until the end of the full expression, long enough
        // for text() to read it.
        QCOMPARE(prompts.texts(), QStringList{text(session, message.toLatin1())});
        // Both tables must still have the row counts of the seed: one partner and two staff.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT COUNT(*) FROM B_VC")), QStringList{"1"});
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT COUNT(*) FROM B_Emp")), QStringList{"2"});
    }

    void aPartnerIsStoredWithItsCreditAndTheNextRowHasNoCode()
    {
        ScriptedPrompts prompts;
        TFrmBaseVCEdit editor;
        editor.show();
        // New rows start on the first type and the first class; classes are the goods units.
        QCOMPARE(shown(editor.box(QStringLiteral("VCType"))), QStringLiteral("供应商"));
        QCOMPARE(items(editor.box(QStringLiteral("TypeName"))), QStringList({"件", "套"}));
        type(editor.box(QStringLiteral("VCID")), QStringLiteral("V02"));
        type(editor.box(QStringLiteral("VCName")), QStringLiteral("乙布草公司"));
        choose(editor.box(QStringLiteral("VCType")), QStringLiteral("客户"));
        // The class is not chosen here, so the first one, 件, must be stored as the default.
        type(editor.box(QStringLiteral("CreidMoney")), QStringLiteral("1234.56"));
        QVERIFY(editor.Save());
        QCOMPARE(prompts.texts(), QStringList{text(session, "1029")});
        // Joined in SQL so that one comparison covers four columns. A NULL in any of them would
        // make the whole string NULL and fail the test.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT VCID || '|' || VCType || '|' || TypeName || '|' || CreidMoney"
                                                   " FROM B_VC WHERE VCName = '乙布草公司'")),
                 QStringList{"V02|客户|件|1234.56"});
        // Partner codes are typed: the next row's code is empty, its type the first again.
        QCOMPARE(shown(editor.box(QStringLiteral("VCID"))), QString());
        QCOMPARE(shown(editor.box(QStringLiteral("VCType"))), QStringLiteral("供应商"));
        // A credit limit that is no amount is refused before anything is stored.
        prompts.clear();
        type(editor.box(QStringLiteral("VCName")), QStringLiteral("丙"));
        type(editor.box(QStringLiteral("CreidMoney")), QStringLiteral("12x"));
        QVERIFY(!editor.Save());
        // The seeded partner and V02. The refused row is not among them.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT COUNT(*) FROM B_VC")), QStringList{"2"});
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_VC WHERE Aut_ID > 1")));
    }

    void savingStaffOffersTheNextFreeCodeInTheSameBranch()
    {
        ScriptedPrompts prompts;
        TFrmBaseEmpEdit editor;
        editor.show();
        // A free code below the two taken ones, so the next code is found by counting up: E009 and
        // E010 are used, E011 is free.
        type(editor.box(QStringLiteral("EID")), QStringLiteral("E008"));
        type(editor.box(QStringLiteral("EName")), QStringLiteral("赵六"));
        choose(editor.box(QStringLiteral("EFD")), QStringLiteral("东店"));
        choose(editor.box(QStringLiteral("EDep")), QStringLiteral("洗涤"));
        choose(editor.box(QStringLiteral("Sex")), QStringLiteral("女"));
        QVERIFY(editor.Save());
        // E009 and E010 are taken: E011, with the branch, department and sex carried over.
        QCOMPARE(shown(editor.box(QStringLiteral("EID"))), QStringLiteral("E011"));
        // The name belongs to one person and is emptied, unlike the branch, department and sex.
        QCOMPARE(shown(editor.box(QStringLiteral("EName"))), QString());
        QCOMPARE(shown(editor.box(QStringLiteral("EFD"))), QStringLiteral("东店"));
        QCOMPARE(shown(editor.box(QStringLiteral("EDep"))), QStringLiteral("洗涤"));
        QCOMPARE(shown(editor.box(QStringLiteral("Sex"))), QStringLiteral("女"));
        // Only the name is typed. The row is saved under the code the window offered.
        type(editor.box(QStringLiteral("EName")), QStringLiteral("钱七"));
        QVERIFY(editor.Save());
        // A row saved without a code still leads to a code for the next one.
        type(editor.box(QStringLiteral("EID")), QString());
        type(editor.box(QStringLiteral("EName")), QStringLiteral("孙八"));
        QVERIFY(editor.Save());
        // With no code to count up from, the offer starts at 1.
        QCOMPARE(shown(editor.box(QStringLiteral("EID"))), QStringLiteral("1"));
        // IFNULL makes a missing code show as empty text, whether it was stored as NULL or as an
        // empty string. Sorting by Aut_ID gives the rows in the order they were saved.
        QCOMPARE(session.shopColumn(QStringLiteral("SELECT IFNULL(EID, '') || ':' || EName || ':' || EFD || ':' || EDep"
                                                   " FROM B_Emp WHERE Aut_ID > 2 ORDER BY Aut_ID")),
                 QStringList({"E008:赵六:东店:洗涤", "E011:钱七:东店:洗涤", ":孙八:东店:洗涤"}));
        QVERIFY(session.shopExec(QStringLiteral("DELETE FROM B_Emp WHERE Aut_ID > 2")));
    }

    void aStationOfOneBranchOffersOnlyThatBranchToItsStaff()
    {
        // Set before the editor is created, so that the window already finds the filter when it
        // fills its branch list.
        session.pub->BranchFilter = QStringLiteral("东店");
        // Clears the filter even when a check returns early, since the public state is shared by
        // the whole session.
        auto restore = qScopeGuard([this] { session.pub->BranchFilter.clear(); });
        ScriptedPrompts prompts;
        TFrmBaseEmpEdit editor;
        editor.show();
        QCOMPARE(items(editor.box(QStringLiteral("EFD"))), QStringList{"东店"});
        // The list window still groups by every branch.
        TFrmBaseEmp list;
        list.show();
        // The filter is still in force here, so the groups show that it narrows the editor's
        // choice but not the list.
        QVERIFY(list.tree()->topLevelItemCount() >= 3);
    }
};

QTEST_MAIN(TestPartnersStaff)
#include "tst_partnersstaff.moc"
