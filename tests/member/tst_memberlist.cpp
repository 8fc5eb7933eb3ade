/*
 * Drives the member list window against a started server, partly inside the main window, where a
 * function number opens it, and partly on its own. The tests choose tree entries, fill the search
 * boxes or call the new, open and delete actions, then compare the listed cards with the stored
 * ones. Message boxes and dialogs are answered by ScriptedPrompts, which must be set up before the
 * action that raises them. Cards stay on the server from one test to the next, so each test adds
 * numbers of its own, and several rely on L001 and L002 from the start of the run.
 */
#include "CounterFixture.h"

#include "client/core/ClientValues.h"
#include "client/core/FunctionTable.h"
#include "client/app/UMain.h"
#include "client/member/UBaseVIP.h"
#include "client/member/UBaseVIPEdit.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

using namespace member;

namespace {

// Walks the rows the grid shows and maps each to its data set row, so what the grid leaves out is
// left out here too. The result is sorted, which lets tests compare lists of cards without
// depending on the order of the grid.
QStringList column(const TFrmBaseList &w, const char *field)
{
    QStringList out;
    const int col = w.dataSet()->fieldIndex(QLatin1String(field));
    for (int r = 0; r < w.grid()->model()->rowCount(); ++r)
        out << client::asText(w.dataSet()->valueAt(w.grid()->sourceRow(r), col));
    out.sort();
    return out;
}

// Top-level texts only; the tests print them when an expected entry is missing.
QStringList entries(const QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

// Gives null when no top-level entry has that text, so the tests verify an entry before passing it
// to TreeEntryChosen.
QTreeWidgetItem *entry(const QTreeWidget *tree, const QString &text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    return nullptr;
}

} // namespace

// The member list over a real server.
class TestMemberList : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // Counts what is stored, independently of what a list window shows, so a test can tell a stale
    // list from a failed save or delete.
    qint64 cards(const QString &number)
    {
        return counter.count(QStringLiteral("select * from P_VIP where P_VIP=?"), {number});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        QVERIFY(counter.addMember(QStringLiteral("L001")) > 0);
        // L002 is the one count card and the one stopped card here, so narrowing by either must
        // list exactly that card.
        QVERIFY(counter.addMember(QStringLiteral("L002"), CountCard, QStringLiteral("0"), StatusStopped) > 0);
        // The trigger makes the server refuse to delete the card numbered KEEP, which gives the
        // delete test a real failure to report. Other cards are deleted as usual.
        QVERIFY(counter.shop.execNative(QStringLiteral("CREATE TRIGGER refuse_delete BEFORE DELETE ON P_VIP "
                                                       "WHEN OLD.P_VIP = 'KEEP' BEGIN SELECT RAISE(ABORT, 'kept'); END;"),
                                        &error));
    }
    void cleanupTestCase() { counter.stop(); }
    // Runs before every test function and every data row, so no case starts with session state
    // left by the one before.
    void init() { counter.resetSession(); }

    void functionOpensTheListGroupedByCardType()
    {
        ScriptedPrompts prompts;
        TFrmMain main(counter.dm.get(), counter.pub.get());
        main.Functions = client::FunctionTable::standard();
        main.show();
        // The function number opens the list as a child of the main window, where it is then found
        // by name. The cast gives null if no window or one of another type is found, and the check
        // after it stops the test there.
        main.RunFunction(2005);
        auto *w = qobject_cast<TFrmBaseVIP *>(main.findFunctionWindow(QStringLiteral("FrmBaseVIP")));
        QVERIFY(w);
        QCOMPARE(w->Tag(), 2005);
        QCOMPARE(w->windowTitle(), QStringLiteral("会员登记"));
        QVERIFY(column(*w, "P_VIP").contains(QStringLiteral("L001")));
        QVERIFY(column(*w, "P_VIP").contains(QStringLiteral("L002")));
        // Card type is the grouping at opening; its entries are the value list's.
        QVERIFY(w->modeButton(1)->isChecked());
        QVERIFY(w->modeButton(4)->isVisible());
        QVERIFY(entry(w->tree(), StoredValueCard));
        QVERIFY(entry(w->tree(), CountCard));
        // Choosing an entry narrows the list at once; no separate reload is called before the rows
        // are compared.
        w->TreeEntryChosen(entry(w->tree(), CountCard));
        QCOMPARE(column(*w, "P_VIP"), QStringList{"L002"});

        // Status narrows by VIPStatus, level and branch by the base types of their categories.
        w->modeButton(4)->setChecked(true);
        QVERIFY2(entry(w->tree(), StatusStopped), qPrintable(entries(w->tree()).join(',')));
        w->TreeEntryChosen(entry(w->tree(), StatusStopped));
        QCOMPARE(column(*w, "P_VIP"), QStringList{"L002"});
        w->modeButton(2)->setChecked(true);
        QVERIFY2(entry(w->tree(), QStringLiteral("普通会员")), qPrintable(entries(w->tree()).join(',')));
        w->modeButton(3)->setChecked(true);
        QVERIFY2(entry(w->tree(), QStringLiteral("总店")), qPrintable(entries(w->tree()).join(',')));
        w->TreeEntryChosen(entry(w->tree(), QStringLiteral("总店")));
        QVERIFY(column(*w, "P_VIP").contains(QStringLiteral("L001")));
        QVERIFY(prompts.messages.isEmpty());
        w->CloseWindow();
        // The child window may go only once events are processed, so the check is repeated for a
        // while instead of being made once.
        QTRY_VERIFY(main.mdiArea()->subWindowList().isEmpty());
    }

    // A list brought back to the front after a save made in another window of this counter reads
    // again, on the same row: what it shows (and prints and exports) is what is stored.
    void aListBroughtBackToTheFrontShowsWhatIsStoredNow()
    {
        // Added without a name, so the empty name shown first and the new one shown later can't be
        // confused.
        const qint64 key = counter.addMember(QStringLiteral("L900"));
        ScriptedPrompts prompts;
        TFrmMain main(counter.dm.get(), counter.pub.get());
        main.Functions = client::FunctionTable::standard();
        main.show();
        main.RunFunction(2005);
        auto *w = qobject_cast<TFrmBaseVIP *>(main.findFunctionWindow(QStringLiteral("FrmBaseVIP")));
        QVERIFY(w);
        QVERIFY(w->dataSet()->locate({QStringLiteral("Aut_ID")}, {key}));
        auto shownName = [w] { return client::asText(w->dataSet()->value(QStringLiteral("VIPName"))); };
        QCOMPARE(shownName(), QString());

        // The list has to lose the front first; otherwise the second call for 2005 would bring
        // nothing back and the re-read would not be put to the test.
        main.RunFunction(3002);   // another window in front
        QVERIFY(main.frontChild() != w);
        QString error;
        // Goes through the same data module the main window was given, in place of a save made in
        // another window of this counter.
        QVERIFY2(counter.dm->Exec(QStringLiteral("update P_VIP set VIPName = '新名字' where Aut_ID = ?"), {key}, nullptr, &error),
                 qPrintable(error));
        // Calling the function again must bring the open list to the front, not open a second one:
        // the front child is compared with the same pointer.
        main.RunFunction(2005);
        QTRY_COMPARE(main.frontChild(), static_cast<QWidget *>(w));
        QTRY_COMPARE(shownName(), QStringLiteral("新名字"));
        // Reading again must leave the same card current, or a following open or delete would act
        // on another one.
        QCOMPARE(client::asText(w->dataSet()->value(QStringLiteral("Aut_ID"))), QString::number(key));
        QVERIFY(prompts.messages.isEmpty());
    }

    void newOpensTheEditorAndTheSavedCardIsListed()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIP w;
        w.show();
        QList<qint64> opened;
        // The handler has to be registered before NewRecord, which opens the dialog and goes on
        // only when it is answered. Its return value is taken as the dialog's result.
        prompts.onDialog(QStringLiteral("FrmBaseVIPEdit"), [&](QDialog *d) {
            auto *editor = static_cast<TFrmBaseVIPEdit *>(d);
            opened << editor->MemberKey;
            auto *number = child<QLineEdit>(d, "edtP_VIP");
            // Selecting the whole text first makes the typed number replace anything the box
            // already holds.
            number->setFocus();
            number->selectAll();
            QTest::keyClicks(number, QStringLiteral("L100"));
            editor->Save();
            // The dialog ends as rejected although the card was saved, and the list must still
            // show L100. Refreshing therefore can't depend on an accepted result.
            return int(QDialog::Rejected);
        });
        w.NewRecord();
        // A key of -1 tells the editor that the card is new and not stored yet.
        QCOMPARE(opened, QList<qint64>{-1});
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(cards(QStringLiteral("L100")), 1);
        QVERIFY(column(w, "P_VIP").contains(QStringLiteral("L100")));

        // Open hands the current card's key to the editor.
        const qint64 key = counter.value(QStringLiteral("select Aut_ID from P_VIP where P_VIP='L001'")).toLongLong();
        // OpenCurrent works on the current row of the data set, so the card has to be made current
        // first.
        QVERIFY(w.dataSet()->locate({QStringLiteral("Aut_ID")}, {key}));
        QString shown;
        prompts.onDialog(QStringLiteral("FrmBaseVIPEdit"), [&](QDialog *d) {
            opened << static_cast<TFrmBaseVIPEdit *>(d)->MemberKey;
            shown = child<QLineEdit>(d, "edtP_VIP")->text();
            return int(QDialog::Rejected);
        });
        w.OpenCurrent();
        QCOMPARE(opened, (QList<qint64>{-1, key}));
        QCOMPARE(shown, QStringLiteral("L001"));
        QCOMPARE(prompts.dialogs, (QStringList{"FrmBaseVIPEdit", "FrmBaseVIPEdit"}));
    }

    // A shop as it comes: the 条件查找 page has a card, a name, a mobile and a swipe-code box.
    void aFreshShopNarrowsByNamePhoneAndCard_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("listed");
        // The text may stand anywhere in the field: 小明 finds both 王小明 and 李小明, just as 8800 finds
        // 13788002222.
        QTest::newRow("part of a name") << "VIPName" << "小明" << QStringList{"N001", "N003"};
        QTest::newRow("part of a mobile") << "VIPMobile" << "8800" << QStringList{"N002"};
        QTest::newRow("part of a card number") << "P_VIP" << "N00" << QStringList{"N001", "N002", "N003"};
        QTest::newRow("a swipe code") << "P_Code" << "SW-3" << QStringList{"N003"};
        // A quote would end an SQL string if it were pasted in as it is; the search must treat it
        // as part of the name.
        QTest::newRow("a quote in the text") << "VIPName" << "O'Neil" << QStringList{"N002"};
    }
    void aFreshShopNarrowsByNamePhoneAndCard()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, listed);
        // The three cards are added for the first data row only. Later rows find them on the
        // shared server, and adding them again would repeat the numbers.
        if (counter.count(QStringLiteral("select * from P_VIP where P_VIP like 'N00%'")) == 0) {
            QVERIFY(counter.addMember(QStringLiteral("N001"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                      {{QStringLiteral("VIPName"), QStringLiteral("王小明")},
                                       {QStringLiteral("VIPMobile"), QStringLiteral("13900001111")}}) > 0);
            QVERIFY(counter.addMember(QStringLiteral("N002"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                      {{QStringLiteral("VIPName"), QStringLiteral("O'Neil")},
                                       {QStringLiteral("VIPMobile"), QStringLiteral("13788002222")}}) > 0);
            QVERIFY(counter.addMember(QStringLiteral("N003"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                      {{QStringLiteral("VIPName"), QStringLiteral("李小明")},
                                       {QStringLiteral("P_Code"), QStringLiteral("SW-3")}}) > 0);
        }
        ScriptedPrompts prompts;
        TFrmBaseVIP w;
        w.show();
        QLineEdit *box = nullptr;
        QStringList boxes;
        // The boxes are recognised by their filterField property and not by object name.
        // Collecting all of them also proves that the panel offers exactly the four expected
        // fields.
        for (QLineEdit *edit : w.filterBox()->findChildren<QLineEdit *>()) {
            const QString name = edit->property("filterField").toString();
            boxes << name;
            if (name == field)
                box = edit;
        }
        boxes.sort();
        QCOMPARE(boxes, (QStringList{"P_Code", "P_VIP", "VIPMobile", "VIPName"}));
        QVERIFY(box);
        box->setText(text);
        w.FindByPanel();
        QCOMPARE(column(w, "P_VIP"), listed);
        QVERIFY(prompts.messages.isEmpty());
    }

    void deleteAsksAndRemovesTheCard_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("answered no") << "D1" << false << qint64(1) << QStringList{"1034"};
        QTest::newRow("answered yes") << "D2" << true << qint64(0) << QStringList{"1034"};
        // The question 1034 is answered yes, the trigger refuses, and 1031 reports it. The card
        // must then be both stored and listed.
        QTest::newRow("refused by the server") << "KEEP" << true << qint64(1) << QStringList{"1034", "1031"};
    }
    void deleteAsksAndRemovesTheCard()
    {
        QFETCH(QString, number);
        QFETCH(bool, yes);
        QFETCH(qint64, left);
        QFETCH(QStringList, texts);
        // The card is added before the window is shown, so the first reading of the list already
        // includes it.
        const qint64 key = counter.addMember(number);
        QVERIFY(key > 0);
        ScriptedPrompts prompts;
        TFrmBaseVIP w;
        w.show();
        QVERIFY(w.dataSet()->locate({QStringLiteral("Aut_ID")}, {key}));
        // The answer is set in advance because DeleteCurrent asks its question while it runs.
        prompts.answer(yes);
        w.DeleteCurrent();
        QCOMPARE(prompts.texts(), texts);
        QCOMPARE(cards(number), left);
        // The list has to agree with the server: the number is shown exactly when its row is still
        // stored.
        QCOMPARE(column(w, "P_VIP").contains(number), left == 1);
        // The other cards stay.
        QCOMPARE(cards(QStringLiteral("L001")), 1);
    }

    void deleteOnAnEmptyListAsksNothing()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIP w;
        w.show();
        // The condition matches no card, which leaves the window without a current row. Delete and
        // open must then return without a question or a dialog.
        w.ReloadList(SqlCondition{QStringLiteral("P_VIP = ?"), {QStringLiteral("none")}});
        QVERIFY(w.dataSet()->isEmpty());
        w.DeleteCurrent();
        w.OpenCurrent();
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(prompts.dialogs.isEmpty());
    }
};

QTEST_MAIN(TestMemberList)
#include "tst_memberlist.moc"
