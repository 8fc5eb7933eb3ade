/*
 * Works the upgrade window as an operator would, with typed keys, list choices and clicks, and
 * then checks the prompts shown, the rows stored and the values the running session holds. One
 * CounterFixture is started before the first test and shared by the rest, so each test empties the
 * table it works on before it opens a window. ScriptedPrompts is made before the window; it
 * supplies queued answers and records the texts that are compared afterwards. The helpers type and
 * choose find their widgets by object name, so renaming a widget breaks the tests at run time and
 * not at compile time.
 */
#include "CounterFixture.h"

#include "client/core/MoneyEdit.h"
#include "client/grid/DataGrid.h"
#include "client/member/UBaseVIPUpgrade.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>

using namespace member;

namespace {

// Real key events are sent because setText would not emit textEdited. Selecting the old content
// first makes the keys replace it; with "100" in the box, typing "500" must not give "100500".
void type(QWidget *window, const char *box, const QString &text)
{
    auto *edit = child<QLineEdit>(window, box);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Qt emits activated only when a user picks an entry, so setCurrentIndex alone would not reach
// slots connected to that signal; it is emitted by hand. A missing entry fails the test before
// index -1 can be set.
void choose(QWidget *window, const char *list, const QString &entry)
{
    auto *combo = child<QComboBox>(window, list);
    const int index = combo->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

} // namespace

// The upgrade rules and the points rules over a real server.
class TestUpgradeRules : public QObject
{
    Q_OBJECT

    CounterFixture counter;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        // The tests pick this class in cbVIPClass and write it into their own rules, so it has to
        // be there before the first window opens.
        counter.run(QStringLiteral("insert into B_BaseType (BType, TName) values ('会员等级', '金卡')"));
    }
    void cleanupTestCase() { counter.stop(); }

    // Every rule is tested: a complete current rule does not carry an incomplete one before it.
    void everyRuleIsTestedBeforeAnyIsStored()
    {
        counter.run(QStringLiteral("delete from P_VIPUpgrade"));
        ScriptedPrompts prompts;
        TFrmBaseVIPUpgrade w;
        w.show();
        // This first rule is left without a class on purpose. The second one is complete and is
        // the current row when Save is called.
        QVERIFY(w.NewRule());
        type(&w, "edtRecordTotal", QStringLiteral("100"));
        choose(&w, "cbVIPType", StoredValueCard);
        QVERIFY(w.NewRule());
        type(&w, "edtRecordTotal", QStringLiteral("500"));
        choose(&w, "cbVIPType", StoredValueCard);
        choose(&w, "cbVIPClass", QStringLiteral("金卡"));
        type(&w, "edtDiscount", QStringLiteral("0.8"));
        // The refusal must move the current row back to 0, the incomplete rule, and the count of 0
        // shows that the complete rule was not stored ahead of the check.
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2049"});
        QCOMPARE(w.rules()->currentRow(), 0);
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPUpgrade")), 0);

        // The first rule completed, both are stored; a new rule starts with discount 1.
        choose(&w, "cbVIPClass", QStringLiteral("金卡"));
        // Without this the 2049 of the refused save would still stand before the 1029 compared
        // next.
        prompts.clear();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPUpgrade where VIPClass = '金卡'")), 2);
        QCOMPARE(counter.money(QStringLiteral("select Discount from P_VIPUpgrade where RecordTotal = 100")), Currency::fromInt(1));

        // The answer is queued before the call because DeleteRule asks while it runs. One of the
        // two stored rules goes and one stays.
        prompts.answer(true);
        QVERIFY(w.DeleteRule());
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPUpgrade")), 1);
    }

    // A deletion the server refuses says the server's reason beside 1031, and the rule stays.
    void aRefusedDeletionSaysWhy()
    {
        counter.run(QStringLiteral("delete from P_VIPUpgrade"));
        counter.run(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values (300, ?, '金卡', 0.9)"),
                    {QString(StoredValueCard)});
        QString error;
        // RAISE(ABORT) makes SQLite undo the delete and return the given text as its error, which
        // is the reason the window has to pass on.
        QVERIFY2(counter.shop.execNative(QStringLiteral("CREATE TRIGGER keep_rule BEFORE DELETE ON P_VIPUpgrade "
                                                        "BEGIN SELECT RAISE(ABORT, '总部规定的规则不能删除'); END;"),
                                         &error),
                 qPrintable(error));
        ScriptedPrompts prompts;
        TFrmBaseVIPUpgrade w;
        w.show();
        prompts.answer(true);
        // The result is kept and checked only after the trigger is dropped. A failed check leaves
        // the test at once, and a trigger left in the shared database would refuse the deletes
        // that other tests start with.
        const bool deleted = w.DeleteRule();
        QVERIFY(counter.shop.execNative(QStringLiteral("DROP TRIGGER keep_rule"), &error));
        QVERIFY(!deleted);
        // Two prompts are expected: the question 1034, answered yes above, and then the refusal.
        QCOMPARE(prompts.texts().size(), 2);
        QCOMPARE(prompts.texts().first(), QStringLiteral("1034"));
        QVERIFY2(prompts.texts().last().startsWith(QStringLiteral("1031")) && prompts.texts().last().contains(QStringLiteral("总部规定的规则不能删除")),
                 qPrintable(prompts.texts().last()));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPUpgrade")), 1);
    }

    // A rule is entered with Tab from its threshold through the lists; the threshold is points,
    // shown without a currency sign.
    void aRuleIsEnteredInReadingOrder()
    {
        counter.run(QStringLiteral("delete from P_VIPUpgrade"));
        counter.run(QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values (1000, ?, '金卡', 0.9)"),
                    {QString(StoredValueCard)});
        ScriptedPrompts prompts;
        TFrmBaseVIPUpgrade w;
        w.show();
        w.activateWindow();
        // Tab moves the focus only in an active window, and focusWidget() may be null before that.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *grid = child<DataGrid>(&w, "DBGridEh1");
        const int total = w.rules()->fieldIndex(QStringLiteral("RecordTotal"));
        // The model's display text is read, not the stored number, so a sign in front of 1000
        // would fail the check.
        const QString shown = grid->model()->index(0, total).data().toString();
        QVERIFY2(shown.startsWith(QStringLiteral("1000")), qPrintable(shown));
        QWidget *at = child<QLineEdit>(&w, "edtRecordTotal");
        at->setFocus();
        QStringList reached;
        for (int i = 0; i < 3; ++i) {
            // The key goes to whichever widget has the focus now, so the three rounds follow the
            // window's own tab order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached, (QStringList{"cbVIPType", "cbVIPClass", "edtDiscount"}));
    }

    // A table without its row gets row 1 at the first save; the session earns by it at once.
    void pointsRulesOnAnEmptyTable()
    {
        counter.run(QStringLiteral("delete from P_VIPRule"));
        ScriptedPrompts prompts;
        TFrmBaseVIPUpgrade w;
        w.show();
        w.showRulesPage(false);
        QVERIFY(!w.Save());   // nothing changed: nothing happens
        QVERIFY(prompts.texts().isEmpty());
        type(&w, "edtRecordMoney", QStringLiteral("8"));
        child<QRadioButton>(&w, "rbTopUp")->click();
        child<QRadioButton>(&w, "rbPerStep")->click();
        type(&w, "edtVIPRecord", QStringLiteral("100"));
        type(&w, "edtVIPAddRecord", QStringLiteral("10"));
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRule")), 1);
        QCOMPARE(counter.value(QStringLiteral("select Aut_ID from P_VIPRule")).toLongLong(), 1);
        QCOMPARE(counter.value(QStringLiteral("select CHRecordType from P_VIPRule")).toInt(), 1);
        QCOMPARE(counter.value(QStringLiteral("select ResumeVIPType from P_VIPRule")).toInt(), 1);
        // The session's values are compared straight after the save, with nothing reloaded in
        // between by the test.
        QCOMPARE(counter.pub->RecordMoney, 8);
        QCOMPARE(counter.pub->CHRecordType, 1);
        QCOMPARE(counter.pub->VIPRecord, 100);
        QCOMPARE(counter.pub->VIPAddRecord, 10);

        // Changed again, the same row is updated.
        type(&w, "edtRecordMoney", QStringLiteral("5"));
        QVERIFY(w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRule")), 1);
        QCOMPARE(counter.pub->RecordMoney, 5);
    }
};

// QTEST_MAIN makes the QApplication that widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUpgradeRules)
#include "tst_upgraderules.moc"
