/*
 * Drives the batch top-up window and its planning code against a server that the shared fixture
 * starts once for the whole run. A window test puts cards into P_VIP, lets SelectMembers fill the
 * list, types the amounts and calls Save, then compares the message numbers collected by
 * ScriptedPrompts and the rows read back by SQL. The tests tell their cards apart by number prefix
 * or by level, so rows from one do not enter the counts of another. The last test builds the
 * largest possible plan directly, without a window, and measures its encoded size.
 */
#include "CounterFixture.h"
#include "support/SpreadsheetSpy.h"

#include "client/grid/DataGrid.h"
#include "client/member/BatchTopUp.h"
#include "client/member/UBaseVIPMoneyPL.h"
#include "common/Wire.h"

#include <QCborValue>
#include <QComboBox>
#include <QLineEdit>

using namespace member;

namespace {

// The result of parse is dereferenced without a test, so the text has to be an amount that parse
// accepts.
Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Selecting everything first makes the typed keys replace the box's content. An empty text sends
// no key, so the box then keeps what it had.
void type(QWidget *window, const char *box, const QString &text)
{
    auto *edit = child<QLineEdit>(window, box);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

// The batch top-up over a real server: which cards a selection lists, one save for the whole list
// stored whole or not at all in the open shift, points as a single top-up earns them.
class TestBatchTopUp : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // Counts the movements of every card whose number starts with the prefix. The prefix goes into
    // a LIKE pattern, so a % or _ in it would match more cards than meant.
    qint64 movements(const QString &prefix)
    {
        return counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP like ?"), {prefix + QLatin1Char('%')});
    }

private slots:
    // Qt Test runs none of the tests when this fails, so a server that does not start shows up
    // once, with its own error text.
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { counter.stop(); }
    // Runs before every test and every data row. The settings that one test changes and the shift
    // that another hands over must not reach the next one, which needs an open shift to save.
    void init() { counter.resetSession(); }

    // A selection needs a level or a complete range. MsgNone means it may go ahead.
    void selectionChecks_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("message");
        QTest::newRow("nothing") << "" << "" << "" << int(MsgBatchNoSelection);
        // A level does not make up for half a range: with "10" and no end the answer is
        // MsgBatchRangeHalf, although the level alone would do.
        QTest::newRow("from only") << "10" << "" << "金卡" << int(MsgBatchRangeHalf);
        QTest::newRow("to only") << "" << "20" << "" << int(MsgBatchRangeHalf);
        QTest::newRow("level only") << "" << "" << "金卡" << int(MsgNone);
        QTest::newRow("range only") << "10" << "20" << "" << int(MsgNone);
    }
    void selectionChecks()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, level);
        QFETCH(int, message);
        QCOMPARE(BatchTopUp::checkSelection(from, to, level), message);
    }

    // Numbers compare as text; stopped cards are listed; selecting twice lists a card once;
    // cards of another type or level stay out.
    void selectionListsStoredValueCardsOfTheRange()
    {
        // As text, "10" to "20" takes in "100" and "2" but leaves out "1", "3" and "21".
        for (const char *n : {"1", "2", "3", "10", "100", "15", "21"})
            counter.addMember(QString::fromLatin1(n));
        counter.addMember(QStringLiteral("11"), StoredValueCard, QStringLiteral("0"), StatusStopped);
        counter.addMember(QStringLiteral("12"), CountCard);
        // This card differs in level, not in type. With no level chosen it is listed, and it is
        // the one match once its level is picked below.
        counter.addMember(QStringLiteral("13"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPClass"), QStringLiteral("金卡")}});
        ScriptedPrompts prompts;
        TFrmBaseVIPMoneyPL w;
        w.show();
        type(&w, "edtFrom", QStringLiteral("10"));
        type(&w, "edtTo", QStringLiteral("20"));
        QVERIFY(w.SelectMembers());
        QVERIFY(w.SelectMembers());
        auto *grid = w.findChild<DataGrid *>(QStringLiteral("DBGridEh1"));
        QStringList listed;
        // The numbers are read from the grid's data set, so the order the operator sees is checked
        // as well: text order, with "100" before "11" and "2" last.
        for (int r = 0; r < w.cardCount(); ++r)
            listed << grid->dataSet()->valueAt(r, grid->dataSet()->fieldIndex(QStringLiteral("P_VIP"))).toString();
        QCOMPARE(listed, (QStringList{"10", "100", "11", "13", "15", "2"}));
        // The entry is added first because setCurrentText on a list that cannot be edited picks
        // only an entry it already has.
        child<QComboBox>(&w, "cbVIPClass")->addItem(QStringLiteral("金卡"));
        child<QComboBox>(&w, "cbVIPClass")->setCurrentText(QStringLiteral("金卡"));
        QVERIFY(w.SelectMembers());
        // A further selection adds to the list and does not replace it: card 13 is the match for
        // this level and is listed already, so the count stays at 6.
        QCOMPARE(w.cardCount(), 6);
        w.Refresh();
        QCOMPARE(w.cardCount(), 0);
        QVERIFY(prompts.texts().isEmpty());
    }

    // A thousand cards: one batch, each with its movement in the open shift, its points and its
    // balance; a card changed meanwhile stores nothing for any card and is named.
    void thousandCardsAllOrNothing()
    {
        // Inserted directly as K0000 to K0999, each with balance 10 and 1 in both points columns.
        // The level is used by this test alone, so choosing it without a range lists these
        // thousand cards.
        for (int i = 0; i < 1000; ++i)
            counter.run(QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPStatus, VIPMoney, VIPRecord, VIPNoRecord, VIPClass) "
                                       "values (?, ?, ?, 10, 1, 1, '批量')"),
                        {QStringLiteral("K%1").arg(i, 4, 10, QLatin1Char('0')), StoredValueCard, StatusInUse});
        // With these settings a top-up of 100 earns 100 / 8 = 12.5 points; the fraction would
        // expose any rounding.
        counter.pub->CHRecordType = 1;
        counter.pub->RecordMoney = 8;
        ScriptedPrompts prompts;
        TFrmBaseVIPMoneyPL w;
        w.show();
        child<QComboBox>(&w, "cbVIPClass")->addItem(QStringLiteral("批量"));
        child<QComboBox>(&w, "cbVIPClass")->setCurrentText(QStringLiteral("批量"));
        QVERIFY(w.SelectMembers());
        QCOMPARE(w.cardCount(), 1000);
        type(&w, "edtP_Money", QStringLiteral("100"));

        // Changed elsewhere after it was listed: nothing is stored, and the card is named.
        counter.run(QStringLiteral("update P_VIP set VIPMoney = 15 where P_VIP = 'K0777'"));
        // The list still holds 10 for K0777 while the table now holds 15. That single difference
        // has to stop the whole batch, not just this card.
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1030"});
        QVERIFY2(w.resultText().contains(QStringLiteral("K0777")), qPrintable(w.resultText()));
        QCOMPARE(movements(QStringLiteral("K")), 0);
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where P_VIP like 'K%'")), 0);
        // 999 cards at 10 and one at 15 make 10005, so the update made outside the window is the
        // only change.
        QCOMPARE(counter.money(QStringLiteral("select sum(VIPMoney) from P_VIP where P_VIP like 'K%'")), cur("10005"));

        // Saved again over the balances read again: every card, once.
        prompts.clear();
        // No new selection is made in between: the refused save itself has refreshed the listed
        // balances, so the same window can store now.
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(movements(QStringLiteral("K")), 1000);
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP like 'K%' and BCAut_ID = ?"),
                               {counter.pub->BCAut_ID}), 1000);
        // A thousand distinct numbers for a thousand rows: no two movements of a batch share their
        // PYID.
        QCOMPARE(counter.count(QStringLiteral("select distinct PYID from P_VIPMoney where P_VIP like 'K%'")), 1000);
        // 10005 from before plus 1000 times 100.
        QCOMPARE(counter.money(QStringLiteral("select sum(VIPMoney) from P_VIP where P_VIP like 'K%'")), cur("110005"));
        // 15 + 100, so the credit went onto the balance read again and not onto the 10 first
        // listed.
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'K0777'")), cur("115"));
        QCOMPARE(counter.money(QStringLiteral("select TotalMoney from P_VIPMoney where P_VIP = 'K0777'")), cur("115"));
        // 100 / 8 points, as one top-up earns them.
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIP where P_VIP = 'K0001'")), cur("13.5"));
        // The 1 the card started with plus 12.5; both points columns rise by the same amount.
        QCOMPARE(counter.money(QStringLiteral("select VIPNoRecord from P_VIP where P_VIP = 'K0001'")), cur("13.5"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where P_VIP like 'K%' and P_Record = 12.5")), 1000);
        // A second save of the same window is refused.
        QVERIFY(w.isSaved());
        // Without this refusal a repeated save would credit all cards a second time.
        QVERIFY(!w.Save());
        QCOMPARE(movements(QStringLiteral("K")), 1000);
    }

    // No open shift: nothing is stored.
    void handedOverShiftStoresNothing()
    {
        counter.addMember(QStringLiteral("S1"));
        counter.addMember(QStringLiteral("S2"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoneyPL w;
        w.show();
        type(&w, "edtFrom", QStringLiteral("S1"));
        type(&w, "edtTo", QStringLiteral("S2"));
        QVERIFY(w.SelectMembers());
        QCOMPARE(w.cardCount(), 2);
        // No amount has been typed yet, which is refused with 2055 before the shift matters.
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2055"});
        type(&w, "edtP_Money", QStringLiteral("-5"));
        QVERIFY(!w.Save());   // the balances are 0: a negative amount would take them below
        QCOMPARE(prompts.texts().last(), QStringLiteral("2126"));
        type(&w, "edtP_Money", QStringLiteral("50"));
        // The hand-over comes after the cards are listed and the amount is typed, so the save
        // itself has to notice that the shift is gone.
        counter.handOverShift();
        QVERIFY(!w.Save());
        // Messages add up over the three saves of this window, hence the look at the last one.
        QCOMPARE(prompts.texts().last(), QStringLiteral("2060"));
        QCOMPARE(movements(QStringLiteral("S")), 0);
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'S1'")), cur("0"));
    }

    // A card listed as stored value and made another type or stopped before the save is not
    // credited: nothing is stored and the card is named; saved again, a card no longer stored value
    // leaves the list, a stopped one is topped up as listed again. Paid and credited amounts of
    // opposite signs are refused before anything is sent.
    void aCardChangedInTypeOrStatusMeanwhileIsNotCredited_data()
    {
        // Two entries in messages stand for a refused save followed by one that succeeds; a single
        // entry means the test stops after the refusal.
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<QString>("credited");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("cardsAfter");
        QTest::addColumn<QString>("changedBalance");
        QTest::newRow("made a count card") << "update P_VIP set VIPType = '计次卡' where P_VIP = 'T2'" << ""
                                          << QStringList{"1030", "1029"} << 1 << "10";
        // The stopped card stays listed and is credited on the second save: 10 + 50 = 60. The
        // count card above leaves the list and keeps its 10.
        QTest::newRow("stopped") << "update P_VIP set VIPStatus = '停止使用' where P_VIP = 'T2'" << ""
                                 << QStringList{"1030", "1029"} << 2 << "60";
        QTest::newRow("credited the other way") << "" << "-50" << QStringList{"2183"} << 2 << "10";
    }
    void aCardChangedInTypeOrStatusMeanwhileIsNotCredited()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, credited);
        QFETCH(QStringList, messages);
        QFETCH(int, cardsAfter);
        QFETCH(QString, changedBalance);
        // All data rows use T1 and T2, so the cards and movements of the previous row have to go
        // first; otherwise the check for no movements would count old ones.
        counter.run(QStringLiteral("delete from P_VIP where P_VIP like 'T%'"));
        counter.run(QStringLiteral("delete from P_VIPMoney where P_VIP like 'T%'"));
        counter.addMember(QStringLiteral("T1"), StoredValueCard, QStringLiteral("10"));
        counter.addMember(QStringLiteral("T2"), StoredValueCard, QStringLiteral("10"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoneyPL w;
        w.show();
        type(&w, "edtFrom", QStringLiteral("T1"));
        type(&w, "edtTo", QStringLiteral("T2"));
        QVERIFY(w.SelectMembers());
        type(&w, "edtP_Money", QStringLiteral("50"));
        if (!credited.isEmpty())
            type(&w, "edtSJMoney", credited);
        // Run after the selection, so that the list and the table disagree when Save is called.
        if (!meanwhile.isEmpty())
            counter.run(meanwhile);
        QVERIFY(!w.Save());
        QCOMPARE(movements(QStringLiteral("T")), 0);
        // T1 was not touched by anyone, yet it gets nothing either while T2 holds up the batch.
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'T1'")), cur("10"));
        if (messages.size() > 1) {
            QVERIFY2(w.resultText().contains(QStringLiteral("T2")), qPrintable(w.resultText()));
            QVERIFY(w.Save());
        }
        QCOMPARE(prompts.texts(), messages);
        QCOMPARE(w.cardCount(), cardsAfter);
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'T2'")), cur(qPrintable(changedBalance)));
    }

    // The list is exported, never imported into P_VIP: its spreadsheet button opens the export-only window.
    void theSpreadsheetButtonOnlyExports()
    {
        // The spy has to exist before the button's action runs; it notes what would be opened, and
        // the single entry names both the mode and the table.
        SpreadsheetSpy spy;
        TFrmBaseVIPMoneyPL w;
        w.show();
        w.ExportList();
        QCOMPARE(spy.opened, QStringList{"export P_VIP"});
    }

    // The largest list one save takes stays well inside a request frame.
    void largestBatchFitsAFrame()
    {
        QList<FieldDef> fields;
        DataPacket list;
        QString error;
        QVERIFY(counter.shop.query(BatchTopUp::EmptyListSql, {}, &list, &error));
        // Only the column names come from the query. Type and size are set here by name: the key,
        // five money columns, and text for the rest.
        for (const FieldDef &listed : std::as_const(list.fields)) {
            const QString name = listed.name;
            FieldDef f;
            f.name = name;
            f.type = name == QLatin1String("Aut_ID") ? FieldType::AutoInc
                   : QStringList{"VIPRecord", "VIPNoRecord", "VIPTotal", "VIPMoney", "Discount"}.contains(name) ? FieldType::Currency
                                                                                                              : FieldType::String;
            f.size = 50;
            fields << f;
        }
        DataPacket movement, points;
        // The condition is never true, so the query returns the columns of the table without any
        // row.
        QVERIFY(counter.shop.query(QStringLiteral("select * from P_VIPMoney where 1<>1"), {}, &movement, &error));
        QVERIFY(counter.shop.query(QStringLiteral("select * from P_VIPRecord where 1<>1"), {}, &points, &error));
        BatchTopUp::Request r;
        r.listFields = fields;
        for (int i = 0; i < BatchTopUp::MaxCards; ++i) {
            Row row(fields.size());
            // Key and number are placed by position, which relies on EmptyListSql naming these two
            // columns first.
            row[0] = qint64(i + 1);
            row[1] = QStringLiteral("会员卡号%1").arg(i, 12, 10, QLatin1Char('0'));
            // Chinese characters take three bytes each in UTF-8, so 20 of them make 60 bytes per
            // text column, more than ordinary entries need.
            for (int c = 2; c < fields.size(); ++c)
                row[c] = fields[c].type == FieldType::Currency ? QVariant::fromValue(cur("123456.78")) : QVariant(QString(20, QChar(0x4E2D)));
            // The filler text has overwritten the type as well; the rows must be stored value
            // cards for this batch.
            for (int c = 0; c < fields.size(); ++c)
                if (fields[c].name == QLatin1String("VIPType"))
                    row[c] = StoredValueCard;
            r.cards << row;
        }
        r.movementFields = movement.fields;
        r.pointsFields = points.fields;
        r.date = QDateTime(QDate(2026, 12, 17), QTime(23, 59, 59));
        r.amount = r.credited = cur("100");
        r.remark = r.branch = r.pointsBranch = QString(50, QChar(0x4E2D));
        r.memo = QString(100, QChar(0x4E2D));
        r.operatorName = QString(50, QChar(0x4E2D));
        r.shift = 1;
        r.chRecordType = 1;
        r.recordMoney = 3;
        // Hands out the same 50 digits on every call. Repeats do no harm because the plan is only
        // measured and never sent.
        r.nextNumber = [](const QString &, QString *number, QString *) {
            *number = QString(50, QLatin1Char('9'));
            return true;
        };
        BatchTopUp::Plan plan;
        QVERIFY2(BatchTopUp::plan(r, &plan, &error), qPrintable(error));
        // One step for the batch as a whole and three for each card, in line with the balance, the
        // movement and the points row that a save leaves behind.
        QCOMPARE(plan.plan.steps.size(), 1 + 3 * BatchTopUp::MaxCards);
        const qint64 bytes = QCborValue(plan.plan.toBatch().steps()).toCbor().size();
        // Only the steps are measured, so half a frame is the limit, which leaves ample room for
        // whatever else travels in the request.
        QVERIFY2(bytes < wire::MaxFrame / 2, qPrintable(QString::number(bytes)));
    }
};

// Creates a QApplication, which the windows need.
QTEST_MAIN(TestBatchTopUp)
#include "tst_batchtopup.moc"
