/*
 * Tests batch card creation at two levels: BatchCardRules is called directly with lookups in
 * memory, and the TFrmBaseVIPCreate window runs against the server and database started by
 * CounterFixture. A window test fills the boxes, generates rows that wait in the window's data
 * set, mostly goes on to save them, and then compares the message codes gathered by
 * ScriptedPrompts and the rows in P_VIP and P_VIPMoney. The database lives for the whole run, so
 * tests that generate cards in a window use number prefixes of their own, while the session is
 * reset before each test.
 */
#include "CounterFixture.h"

#include "client/member/BatchCards.h"
#include "client/member/UBaseVIP.h"
#include "client/member/UBaseVIPCreate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

using namespace member;

namespace {

// Reads the window's data set and not the database, so cards that are generated but not yet saved
// show up here, in row order.
QStringList generatedNumbers(const TFrmBaseVIPCreate &w)
{
    QStringList out;
    const DataPacket rows = w.dataSet()->data();
    const int col = rows.indexOf(QStringLiteral("P_VIP"));
    for (const auto &row : rows.rows)
        out << row.at(col).toString();
    return out;
}

// setText emits textChanged but not textEdited, and it fills a disabled box as well. A misspelt
// box name shows up as the "no child" warning.
void enter(QWidget *w, const char *box, const QString &text)
{
    child<QLineEdit>(w, box)->setText(text);
}

} // namespace

// Batch creation of cards: the numbering rules, and the window over a real server.
class TestBatchCards : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // Counts what is really stored, past the window. The argument is a like pattern: "E%" takes in
    // E0011 from initTestCase as well as the cards a test saves.
    qint64 cards(const QString &like)
    {
        return counter.count(QStringLiteral("select * from P_VIP where P_VIP like ?"), {like});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        // Lies inside the range that windowGeneratesAroundStoredCardsAndSavesWithBalances starts
        // at E0010, so that run has to step over a stored card.
        QVERIFY(counter.addMember(QStringLiteral("E0011")) > 0);
        // Makes the database itself refuse the movement of one card, R0002, for
        // aRefusedMovementStoresNoCardOfTheBatch. Other numbers pass, so the trigger can stay in
        // place for the whole run.
        QVERIFY(counter.shop.execNative(QStringLiteral("CREATE TRIGGER refuse_movement BEFORE INSERT ON P_VIPMoney "
                                                       "WHEN NEW.P_VIP = 'R0002' BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                                        &error));
    }
    void cleanupTestCase() { counter.stop(); }
    // Runs before each test and each data row. Some tests hand the shift over or change BCuAut_ID;
    // without the reset the next test that saves an initial amount would be refused.
    void init() { counter.resetSession(); }

    void numbering_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("expected");
        const int done = int(BatchCardRules::Outcome::Done);
        // The width of the start number is kept: 0098 has four digits, so the number after 0099 is
        // 0100.
        QTest::newRow("padded, widening") << "VIP" << "0098" << 3 << false << QStringList() << done
                                          << QStringList{"VIP0098", "VIP0099", "VIP0100"};
        QTest::newRow("no prefix") << "" << "98" << 3 << false << QStringList() << done << QStringList{"98", "99", "100"};
        // A0040 to A0049 are all passed over, which makes A0050 the first number accepted. The
        // skip texts are the defaults of BatchCardEntries.
        QTest::newRow("skip texts") << "A" << "0040" << 2 << true << QStringList() << done << QStringList{"A0050", "A0051"};
        // Held numbers do not use up the count: B2 and B3 are left out and the search goes on to
        // B5 to deliver three.
        QTest::newRow("held numbers left out") << "B" << "1" << 3 << false << QStringList{"B2", "B3"} << done
                                               << QStringList{"B1", "B4", "B5"};
        QTest::newRow("not a whole number") << "C" << "1x" << 3 << false << QStringList()
                                            << int(BatchCardRules::Outcome::BadStart) << QStringList();
        // The skip texts are matched against the whole number, prefix included, so no later number
        // can get rid of the match and the search has to give up.
        QTest::newRow("skip text in the prefix") << "D4" << "1" << 3 << true << QStringList()
                                                 << int(BatchCardRules::Outcome::NoCandidate) << QStringList();
        // With "0" as skip text the first ten-digit number that could pass is 1111111111. The
        // search must end with NoCandidate instead of counting all the way up to it.
        QTest::newRow("skip text in the padding ends the search") << "" << "0000000001" << 2 << true << QStringList()
                                                                  << int(BatchCardRules::Outcome::NoCandidate) << QStringList();
        // After 9999 the next number, 10000, would make the text one character longer than
        // allowed. The two numbers found before that stay in the list although the outcome is not
        // Done.
        QTest::newRow("beyond the number's length") << "XXXXXXXXXXXXXXXX" << "9998" << 5 << false << QStringList()
                                                    << int(BatchCardRules::Outcome::NoCandidate)
                                                    << QStringList{"XXXXXXXXXXXXXXXX9998", "XXXXXXXXXXXXXXXX9999"};
    }
    void numbering()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, start);
        QFETCH(int, count);
        QFETCH(bool, skip);
        QFETCH(QStringList, held);
        QFETCH(int, outcome);
        QFETCH(QStringList, expected);
        BatchCardEntries e;
        e.prefix = prefix;
        e.start = start;
        e.count = count;
        e.skip = skip;
        // The data row's name selects the skip texts: only the "skip text in the padding" row
        // contains "padding" ("padded, widening" does not). Renaming that row changes what it
        // tests.
        if (QByteArray(QTest::currentDataTag()).contains("padding")) {
            e.skip1 = QStringLiteral("0");
            e.skip2.clear();
        }
        QStringList out;
        const auto result = BatchCardRules::numbers(
            e,
            [&](const QStringList &numbers, QStringList *taken, QString *) {
                // Held numbers are reported back in lower case, as b2 for B2, so the rules must
                // compare without case to leave them out.
                for (const QString &n : numbers)
                    if (held.contains(n, Qt::CaseInsensitive))
                        *taken << n.toLower();
                return true;
            },
            &out);
        QCOMPARE(int(result), outcome);
        QCOMPARE(out, expected);
    }

    void checksInOrder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("code");
        const QString t = QStringLiteral("计次卡");
        // Each check row fills in more than the one before, so the code belongs to the first entry
        // that fails: start, type, known type, level, then count. With everything missing only the
        // start number is reported.
        QTest::newRow("all missing") << "" << "" << "" << 0 << 2037;
        QTest::newRow("type") << "1" << "" << "" << 0 << 2038;
        QTest::newRow("a type the system does not know") << "1" << "白金卡" << "" << 0 << 2190;
        QTest::newRow("level") << "1" << t << "" << 0 << 2039;
        QTest::newRow("count") << "1" << t << "l" << 0 << 2040;
        QTest::newRow("passes") << "1" << t << "l" << 1 << 0;
        QTest::newRow("the most in one batch") << "1" << t << "l" << BatchCardRules::MaxCount << 0;
        // MaxCount itself still passes; the first refused count is one above it.
        QTest::newRow("more than one batch makes") << "1" << t << "l" << BatchCardRules::MaxCount + 1 << 2130;
    }
    void checksInOrder()
    {
        QFETCH(QString, start);
        QFETCH(QString, type);
        QFETCH(QString, level);
        QFETCH(int, count);
        QFETCH(int, code);
        BatchCardEntries e;
        e.start = start;
        e.cardType = type;
        e.level = level;
        e.count = count;
        QCOMPARE(BatchCardRules::check(e), code);
    }

    // Uses a count larger than one lookup chunk, so numbers() has to ask several times, and then
    // covers the two ways a search ends early: the progress callback returning false and a lookup
    // that fails.
    void heldNumbersAreAskedInChunksAndTheSearchCanStop()
    {
        BatchCardEntries e;
        e.prefix = QStringLiteral("H");
        e.start = QStringLiteral("1");
        e.count = 1200;
        QList<int> asked;
        const BatchCardRules::HeldFn held = [&](const QStringList &numbers, QStringList *taken, QString *) {
            asked << int(numbers.size());
            // Every tenth number is held already, in another letter case.
            for (const QString &n : numbers)
                if (n.mid(1).toInt() % 10 == 0)
                    *taken << n.toLower();
            return true;
        };
        QStringList out;
        QCOMPARE(BatchCardRules::numbers(e, held, &out), BatchCardRules::Outcome::Done);
        QCOMPARE(out.size(), 1200);
        QVERIFY(!out.contains(QStringLiteral("H10")));
        // Of the numbers 1 to 1333, 133 are multiples of ten and count as held, which leaves
        // exactly 1333 - 133 = 1200.
        QCOMPARE(out.last(), QStringLiteral("H1333"));
        for (int n : asked)
            QVERIFY(n <= BatchCardRules::LookupChunk);

        // Stopped after the first chunk: what was found is kept.
        int reports = 0;
        // The callback returns false on its first call, because ++reports is then 1 and not below
        // 1.
        QCOMPARE(BatchCardRules::numbers(e, held, &out, nullptr, [&](int, qint64) { return ++reports < 1; }),
                 BatchCardRules::Outcome::Stopped);
        QCOMPARE(reports, 1);
        // A chunk of 500 less its 50 held numbers. The list still had 1200 entries from the run
        // before, so this also shows that numbers() starts it afresh.
        QCOMPARE(out.size(), 450);

        // A failed lookup must end the search with its error text passed on; treating it as
        // "nothing held" would hand out numbers that may already exist.
        const BatchCardRules::HeldFn failing = [](const QStringList &, QStringList *, QString *error) {
            *error = QStringLiteral("connection lost");
            return false;
        };
        QString error;
        QCOMPARE(BatchCardRules::numbers(e, failing, &out, &error), BatchCardRules::Outcome::LookupFailed);
        QCOMPARE(error, QStringLiteral("connection lost"));
    }

    // Follows one batch from the window's defaults through generating, declining and agreeing to a
    // second run, deleting a row and saving, down to the stored cards and their movements.
    void windowGeneratesAroundStoredCardsAndSavesWithBalances()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        QCOMPARE(child<QComboBox>(&w, "cbVIPType")->currentText(), StoredValueCard);
        QCOMPARE(child<QComboBox>(&w, "cbVIPClass")->currentText(), QStringLiteral("普通会员"));
        QCOMPARE(child<QSpinBox>(&w, "spCount")->value(), 10);
        enter(&w, "edtPrefix", QStringLiteral("E"));
        enter(&w, "edtStart", QStringLiteral("0010"));
        enter(&w, "edtVIPMoney", QStringLiteral("50"));
        child<QSpinBox>(&w, "spCount")->setValue(3);
        QVERIFY(w.GenerateCards());
        // E0011 is stored already, so the run goes on to E0013 to reach three cards.
        QCOMPARE(generatedNumbers(w), (QStringList{"E0010", "E0012", "E0013"}));
        // Generating again drops the first run, once the operator agrees to give it up.
        QVERIFY(!w.GenerateCards());
        // No answer was scripted, and the prompt then counts as a No: GenerateCards returns false
        // and the rows stay.
        QCOMPARE(prompts.texts(), QStringList{"2129"});
        QCOMPARE(generatedNumbers(w), (QStringList{"E0010", "E0012", "E0013"}));
        prompts.clear();
        prompts.answer(true);
        QVERIFY(w.GenerateCards());
        QCOMPARE(generatedNumbers(w), (QStringList{"E0010", "E0012", "E0013"}));
        // Row 1 is E0012. It is dropped while still pending, so it must not reach the database.
        w.dataSet()->setCurrentRow(1);
        w.DeleteRow();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), (QStringList{"2129", "1029"}));
        // E0010 and E0013 from this batch plus E0011 from initTestCase.
        QCOMPARE(cards(QStringLiteral("E%")), 3);
        QCOMPARE(counter.value(QStringLiteral("select VIPStatus from P_VIP where P_VIP='E0013'")).toString(), StatusInUse);
        QCOMPARE(counter.value(QStringLiteral("select VIPUpgrad from P_VIP where P_VIP='E0013'")).toString(),
                 QStringLiteral("不升级"));
        QCOMPARE(counter.value(QStringLiteral("select EFD from P_VIP where P_VIP='E0013'")).toString(), QStringLiteral("总店"));
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP='E0013'")), Currency::fromInt(50));
        // The opening balance is also booked as a movement for each saved card, with the paid
        // amount equal to the credited one.
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP in ('E0010', 'E0013') and PAut_ID = 0 "
                                              "and PRemark = ? and P_Money = SJMoney"),
                               {InitialBalanceRemark}),
                 2);
        // Two movements, two different PYID values: the cards of a batch do not share one.
        QCOMPARE(counter.count(QStringLiteral("select distinct PYID from P_VIPMoney where P_VIP in ('E0010', 'E0013')")), 2);
        // Booked to this station's open shift.
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP in ('E0010', 'E0013') and BCAut_ID = ?"),
                               {qint64(counter.pub->BCAut_ID)}),
                 2);
        // Nothing pending: saving again closes without a word.
        prompts.clear();
        QVERIFY(w.Save());
        QVERIFY(prompts.messages.isEmpty());
    }

    // Switching away from the stored-value type must clear an amount typed before, otherwise the
    // 30 would be saved with cards that hold no money.
    void anotherCardTypeHasNoBalanceAndNoMovement()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        enter(&w, "edtVIPMoney", QStringLiteral("30"));
        auto *type = child<QComboBox>(&w, "cbVIPType");
        type->setCurrentIndex(type->findText(CountCard));
        QCOMPARE(child<QLineEdit>(&w, "edtVIPMoney")->text(), QStringLiteral("0.00"));
        QVERIFY(!child<QLineEdit>(&w, "edtVIPMoney")->isEnabled());
        enter(&w, "edtPrefix", QStringLiteral("F"));
        enter(&w, "edtStart", QStringLiteral("1"));
        child<QSpinBox>(&w, "spCount")->setValue(2);
        QVERIFY(w.GenerateCards());
        QVERIFY(w.Save());
        QCOMPARE(cards(QStringLiteral("F%")), 2);
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP like 'F%'")), 0);
    }

    // The shift is handed over in the database only, after the rows are generated, while the
    // session still holds its key. Save must therefore look at the stored shift and not rely on
    // the session.
    void initialAmountsNeedTheShiftStillOpen()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        enter(&w, "edtPrefix", QStringLiteral("H"));
        enter(&w, "edtStart", QStringLiteral("01"));
        enter(&w, "edtVIPMoney", QStringLiteral("20"));
        child<QSpinBox>(&w, "spCount")->setValue(2);
        QVERIFY(w.GenerateCards());
        counter.handOverShift();
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2060"});
        QCOMPARE(cards(QStringLiteral("H%")), 0);
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP like 'H%'")), 0);
    }

    // The discount of the generated cards: an empty box is full price (not 0), a factor from 0 to
    // 1 is taken, anything above is refused before a card is generated.
    void discountOfTheBatch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");   // empty: refused
        QTest::newRow("empty") << "" << "1";
        QTest::newRow("0.80") << "0.80" << "0.8";
        QTest::newRow("5") << "5" << "";
    }
    void discountOfTheBatch()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        static int n = 0;
        // A new prefix for each data row, DB1-, DB2- and so on, keeps the like pattern below from
        // counting another row's cards.
        const QString prefix = QStringLiteral("DB%1-").arg(++n);
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        auto *type = child<QComboBox>(&w, "cbVIPType");
        type->setCurrentIndex(type->findText(QStringLiteral("折扣卡")));
        enter(&w, "edtDiscount", typed);
        enter(&w, "edtPrefix", prefix);
        enter(&w, "edtStart", QStringLiteral("1"));
        child<QSpinBox>(&w, "spCount")->setValue(2);
        // An empty expected value means the discount is refused, so generating must fail with one
        // message and leave no rows.
        QCOMPARE(w.GenerateCards(), !saved.isEmpty());
        if (saved.isEmpty()) {
            QCOMPARE(prompts.messages.size(), 1);
            QVERIFY(generatedNumbers(w).isEmpty());
            return;
        }
        QVERIFY(w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIP where P_VIP like ? and Discount = ?"),
                               {prefix + u'%', QVariant::fromValue(*Currency::parse(saved))}),
                 2);
    }

    // Only R0002 is refused by the trigger, yet R0001 and R0003 must not be stored either: cards
    // and movements of a batch are saved together or not at all.
    void aRefusedMovementStoresNoCardOfTheBatch()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        enter(&w, "edtPrefix", QStringLiteral("R"));
        enter(&w, "edtStart", QStringLiteral("0001"));
        enter(&w, "edtVIPMoney", QStringLiteral("10"));
        child<QSpinBox>(&w, "spCount")->setValue(3);
        QVERIFY(w.GenerateCards());
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1030"});
        QCOMPARE(cards(QStringLiteral("R%")), 0);
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP like 'R%'")), 0);
        QCOMPARE(generatedNumbers(w).size(), 3);   // still there to mend
    }

    void initialAmountsNeedThisOperatorsOpenShift_data()
    {
        QTest::addColumn<int>("shiftOperator");   // -1 none, 1 another operator's
        QTest::addColumn<QString>("message");
        QTest::newRow("no shift") << -1 << "2060";
        QTest::newRow("another operator's shift") << 1 << "2061";
    }
    void initialAmountsNeedThisOperatorsOpenShift()
    {
        QFETCH(int, shiftOperator);
        QFETCH(QString, message);
        // The shift itself stays open in the database; only the session's idea of whose shift it
        // is changes, to nobody or to an operator other than the one logged in.
        counter.pub->BCuAut_ID = shiftOperator < 0 ? -1 : counter.pub->UserAut_ID + shiftOperator;
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        // Gives S0X for no shift and S2X for another operator's, so the two data rows count their
        // own cards.
        const QString prefix = QStringLiteral("S%1X").arg(shiftOperator + 1);
        enter(&w, "edtPrefix", prefix);
        enter(&w, "edtStart", QStringLiteral("1"));
        enter(&w, "edtVIPMoney", QStringLiteral("20"));
        child<QSpinBox>(&w, "spCount")->setValue(2);
        QVERIFY(w.GenerateCards());
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{message});
        QCOMPARE(cards(prefix + QStringLiteral("%")), 0);
        // Without money the cards need no shift.
        prompts.clear();
        enter(&w, "edtVIPMoney", QStringLiteral("0"));
        // The refused batch is still pending, so generating again asks 2129 first and needs a Yes.
        prompts.answer(true);
        QVERIFY(w.GenerateCards());
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), (QStringList{"2129", "1029"}));
        QCOMPARE(cards(prefix + QStringLiteral("%")), 2);
    }

    void aSecondPressDuringARunIsIgnored()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        enter(&w, "edtPrefix", QStringLiteral("P"));
        enter(&w, "edtStart", QStringLiteral("1"));
        child<QSpinBox>(&w, "spCount")->setValue(3);
        // Pressed again while the first run looks for numbers.
        bool second = true;
        // The timer can fire only if GenerateCards processes events while it runs, as no event
        // loop turns between here and the check of second. Since second starts as true, the test
        // also fails when the nested call never happens.
        QTimer::singleShot(0, &w, [&] { second = w.GenerateCards(); });
        QVERIFY(w.GenerateCards());
        QVERIFY(!second);
        QCOMPARE(generatedNumbers(w), (QStringList{"P1", "P2", "P3"}));
        QVERIFY(prompts.messages.isEmpty());
    }

    // Escape and reject() must both go through the question, and Refresh() must not drop the
    // pending rows.
    void closingAsksBeforeUnsavedCardsAreGivenUp()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        enter(&w, "edtPrefix", QStringLiteral("Q"));
        enter(&w, "edtStart", QStringLiteral("1"));
        child<QSpinBox>(&w, "spCount")->setValue(2);
        QVERIFY(w.GenerateCards());
        // No: the window and its cards stay.
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(prompts.texts(), QStringList{"2129"});
        QVERIFY(w.isVisible());
        QCOMPARE(generatedNumbers(w).size(), 2);
        w.Refresh();
        QCOMPARE(generatedNumbers(w).size(), 2);
        // Yes: they are given up and nothing is stored.
        prompts.answer(true);
        w.reject();
        QVERIFY(!w.isVisible());
        QCOMPARE(cards(QStringLiteral("Q%")), 0);
    }

    void emptyStartNumberIsRefused()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        QVERIFY(!w.GenerateCards());
        QCOMPARE(prompts.texts(), QStringList{"2037"});
        // The refusal comes before any row is made.
        QVERIFY(w.dataSet()->isEmpty());
    }

    void listRefreshesAfterBatchCreation()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIP list;
        list.show();
        const int before = list.dataSet()->rowCount();
        // Runs in place of the operator when CreateCards opens the dialog: it generates and saves
        // two cards, then returns Accepted as the dialog's result.
        prompts.onDialog(QStringLiteral("FrmBaseVIPCreate"), [](QDialog *d) {
            enter(d, "edtPrefix", QStringLiteral("G"));
            enter(d, "edtStart", QStringLiteral("1"));
            child<QSpinBox>(d, "spCount")->setValue(2);
            auto *w = static_cast<TFrmBaseVIPCreate *>(d);
            w->GenerateCards();
            w->Save();
            return int(QDialog::Accepted);
        });
        list.CreateCards();
        // Compared with the count taken before, since earlier tests have left cards in the same
        // shop.
        QCOMPARE(list.dataSet()->rowCount(), before + 2);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include follows because a
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestBatchCards)
#include "tst_batchcards.moc"
