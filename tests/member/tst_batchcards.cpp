#include "CounterFixture.h"

#include "client/member/BatchCards.h"
#include "client/member/Discount.h"
#include "client/member/UBaseVIP.h"
#include "client/member/UBaseVIPCreate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

using namespace member;

namespace {

QStringList generatedNumbers(const TFrmBaseVIPCreate &w)
{
    QStringList out;
    const DataPacket rows = w.dataSet()->data();
    const int col = rows.indexOf(QStringLiteral("P_VIP"));
    for (const auto &row : rows.rows)
        out << row.at(col).toString();
    return out;
}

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

    qint64 cards(const QString &like)
    {
        return counter.count(QStringLiteral("select * from P_VIP where P_VIP like ?"), {like});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        QVERIFY(counter.addMember(QStringLiteral("E0011")) > 0);
        QVERIFY(counter.shop.execNative(QStringLiteral("CREATE TRIGGER refuse_movement BEFORE INSERT ON P_VIPMoney "
                                                       "WHEN NEW.P_VIP = 'R0002' BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                                        &error));
    }
    void cleanupTestCase() { counter.stop(); }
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
        QTest::newRow("padded, widening") << "VIP" << "0098" << 3 << false << QStringList() << done
                                          << QStringList{"VIP0098", "VIP0099", "VIP0100"};
        QTest::newRow("no prefix") << "" << "98" << 3 << false << QStringList() << done << QStringList{"98", "99", "100"};
        QTest::newRow("skip texts") << "A" << "0040" << 2 << true << QStringList() << done << QStringList{"A0050", "A0051"};
        QTest::newRow("held numbers left out") << "B" << "1" << 3 << false << QStringList{"B2", "B3"} << done
                                               << QStringList{"B1", "B4", "B5"};
        QTest::newRow("not a whole number") << "C" << "1x" << 3 << false << QStringList()
                                            << int(BatchCardRules::Outcome::BadStart) << QStringList();
        QTest::newRow("skip text in the prefix") << "D4" << "1" << 3 << true << QStringList()
                                                 << int(BatchCardRules::Outcome::NoCandidate) << QStringList();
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
        QStringList out;
        const auto result = BatchCardRules::numbers(
            e,
            [&](const QString &n, bool *exists, QString *) {
                *exists = held.contains(n);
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
        QTest::newRow("all missing") << "" << "" << "" << 0 << 2037;
        QTest::newRow("type") << "1" << "" << "" << 0 << 2038;
        QTest::newRow("level") << "1" << "t" << "" << 0 << 2039;
        QTest::newRow("count") << "1" << "t" << "l" << 0 << 2040;
        QTest::newRow("passes") << "1" << "t" << "l" << 1 << 0;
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
        QCOMPARE(generatedNumbers(w), (QStringList{"E0010", "E0012", "E0013"}));
        // Generating again drops the first run.
        QVERIFY(w.GenerateCards());
        QCOMPARE(generatedNumbers(w), (QStringList{"E0010", "E0012", "E0013"}));
        w.dataSet()->setCurrentRow(1);
        w.DeleteRow();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(cards(QStringLiteral("E%")), 3);
        QCOMPARE(counter.value(QStringLiteral("select VIPStatus from P_VIP where P_VIP='E0013'")).toString(), StatusInUse);
        QCOMPARE(counter.value(QStringLiteral("select VIPUpgrad from P_VIP where P_VIP='E0013'")).toString(),
                 QStringLiteral("不升级"));
        QCOMPARE(counter.value(QStringLiteral("select EFD from P_VIP where P_VIP='E0013'")).toString(), QStringLiteral("总店"));
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP='E0013'")), Currency::fromInt(50));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP in ('E0010', 'E0013') and PAut_ID = 0 "
                                              "and PRemark = ? and P_Money = SJMoney"),
                               {InitialBalanceRemark}),
                 2);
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

    // The discount of the generated cards: an empty box is full price, a factor from 0 to 1 is
    // taken, anything above is refused before a card is generated.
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
        QCOMPARE(w.GenerateCards(), !saved.isEmpty());
        if (saved.isEmpty()) {
            QCOMPARE(prompts.texts(), QStringList{Discount::refusal()});
            QVERIFY(generatedNumbers(w).isEmpty());
            return;
        }
        QVERIFY(w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIP where P_VIP like ? and Discount = ?"),
                               {prefix + u'%', QVariant::fromValue(*Currency::parse(saved))}),
                 2);
    }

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

    void emptyStartNumberIsRefused()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPCreate w;
        w.show();
        QVERIFY(!w.GenerateCards());
        QCOMPARE(prompts.texts(), QStringList{"2037"});
        QVERIFY(w.dataSet()->isEmpty());
    }

    void listRefreshesAfterBatchCreation()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIP list;
        list.show();
        const int before = list.dataSet()->rowCount();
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
        QCOMPARE(list.dataSet()->rowCount(), before + 2);
    }
};

QTEST_MAIN(TestBatchCards)
#include "tst_batchcards.moc"
