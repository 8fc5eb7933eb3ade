/*
 * Tests changing a card's points by hand and redeeming them for a gift or for stored value. The
 * rules of a redemption are first checked on a plain entry, without a window. The other tests add
 * a card with given points, open the window on it, type as an operator would, sometimes change the
 * stored card behind the window's back, and then save. They compare the messages raised with the
 * card's row and the record written beside it. In P_VIP, VIPRecord holds the points earned,
 * VIPNoRecord those available and VIPUseRecord those redeemed.
 */
#include "CounterFixture.h"

#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/member/MemberPoints.h"
#include "client/member/UBaseVIPDHRecord.h"
#include "client/member/UBaseVIPRecord.h"
#include "common/Currency.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace member;

namespace {

// For amounts written in the tests, which must parse; there is no fallback value.
Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Sends real key presses instead of setting the text, so the box's own limits and change signals
// act as they do for an operator. Selecting first makes the new text replace the old.
void type(QWidget *window, const char *box, const QString &text)
{
    auto *edit = child<QLineEdit>(window, box);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void choose(QWidget *window, const char *box, const QString &text)
{
    auto *combo = child<QComboBox>(window, box);
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // Setting the index from code doesn't raise activated, which Qt sends only for a choice made
    // by the user, so it is sent by hand for the window to react as it would to one.
    emit combo->activated(index);
}

} // namespace

// Points changed by hand and redeemed, over a real server: what a save stores, the limits of a
// redemption, and a card changed elsewhere meanwhile.
class TestMemberPoints : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // A column name can't be bound as a parameter, so it is put into the text of the query, while
    // the key is bound.
    Currency memberMoney(const char *column, qint64 key)
    {
        return counter.money(QStringLiteral("select %1 from P_VIP where Aut_ID=?").arg(QLatin1String(column)), {key});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        // The one article in the shop; the gift tests choose it by its number G01.
        counter.run(QStringLiteral("insert into B_Goods (GType, G_ID, G_Name, G_Unit) values ('礼品', 'G01', '雨伞', '把')"));
    }
    void cleanupTestCase() { counter.stop(); }
    void init() { counter.resetSession(); }

    void redemptionChecks_data()
    {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("article");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("storedValue");
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<int>("message");

        const QString gift = GiftRedemption;
        const QString money = QStringLiteral("积分换储值");
        QTest::newRow("no points") << "0" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemZero);
        // Together with the next row this fixes the limit: 80 of 80 may be redeemed, 81 may not.
        QTest::newRow("all available") << "80" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgNone);
        QTest::newRow("more than available") << "81" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        QTest::newRow("none available") << "1" << "0" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        // Available points can be below 0, and then even a single point is too many.
        QTest::newRow("fewer than none") << "1" << "-20" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        // Negative points get the same answer as too many, not the one for zero. Let through, they
        // would add points to the card.
        QTest::newRow("negative points") << "-5" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        QTest::newRow("gift without article") << "10" << "80" << gift << false << "1" << "0" << StoredValueCard << int(MsgNoArticle);
        QTest::newRow("gift without quantity") << "10" << "80" << gift << true << "0" << "0" << StoredValueCard << int(MsgQuantityZero);
        // The card type matters only for stored value: a gift is allowed on a count card, while
        // the value row on the same type is refused.
        QTest::newRow("gift on a count card") << "10" << "80" << gift << true << "1" << "0" << CountCard << int(MsgNone);
        QTest::newRow("value of 0") << "10" << "80" << money << false << "0" << "0" << StoredValueCard << int(MsgStoredValueZero);
        QTest::newRow("value on a count card") << "10" << "80" << money << false << "0" << "5" << CountCard << int(MsgNotStoredValue);
        // Passes with no article and a quantity of 0, just as the gift rows pass with a stored
        // value of 0. Each kind is judged by its own fields only.
        QTest::newRow("value") << "10" << "80" << money << false << "0" << "5" << StoredValueCard << int(MsgNone);
    }
    void redemptionChecks()
    {
        QFETCH(QString, points);
        QFETCH(QString, available);
        QFETCH(QString, kind);
        QFETCH(bool, article);
        QFETCH(QString, quantity);
        QFETCH(QString, storedValue);
        QFETCH(QString, cardType);
        QFETCH(int, message);
        RedemptionEntry e;
        e.points = *Currency::parse(points);
        e.available = *Currency::parse(available);
        e.kind = kind;
        e.articleChosen = article;
        e.quantity = *Currency::parse(quantity);
        e.storedValue = *Currency::parse(storedValue);
        e.cardType = cardType;
        QCOMPARE(checkRedemption(e), message);
    }

    // An adjustment moves points earned and available together; a subtraction never takes either
    // below 0 (refused, nothing stored), an addition is taken whatever the points were.
    void adjustmentMovesBothPointsNeverBelowZero_data()
    {
        QTest::addColumn<int>("earned");
        QTest::addColumn<int>("available");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("earnedAfter");
        QTest::addColumn<QString>("availableAfter");
        // 50 - 10 leaves 40 earned and 10 - 10 leaves 0 available. Reaching exactly 0 is allowed,
        // so the save is stored and answers 1029.
        QTest::newRow("subtract down to exactly 0") << 50 << 10 << "-10" << "1029" << "40" << "0";
        // Earned points would still be 20, but available ones would fall to -20, so both stay as
        // they were and 2185 is shown.
        QTest::newRow("subtract more than available") << 50 << 10 << "-30" << "2185" << "50" << "10";
        QTest::newRow("subtract 500 from 100") << 100 << 100 << "-500" << "2185" << "100" << "100";
        // The opposite case: 10 - 8 would leave 2 available, but 5 - 8 takes the earned points
        // below 0, and that alone is enough to refuse.
        QTest::newRow("subtract more than earned") << 5 << 10 << "-8" << "2185" << "5" << "10";
        // The result of -2 is still below 0 but is accepted, because only subtractions are held to
        // the limit.
        QTest::newRow("add to points below 0") << 0 << -5 << "3" << "1029" << "3" << "-2";
    }
    void adjustmentMovesBothPointsNeverBelowZero()
    {
        QFETCH(int, earned);
        QFETCH(int, available);
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, earnedAfter);
        QFETCH(QString, availableAfter);
        // Keeps counting across the data rows, so each row gets a card number of its own: R101,
        // R102 and so on.
        static int n = 0;
        const qint64 key = counter.addMember(QStringLiteral("R10%1").arg(++n), StoredValueCard, QStringLiteral("0"),
                                             StatusInUse,
                                             {{QStringLiteral("VIPRecord"), earned}, {QStringLiteral("VIPNoRecord"), available}});
        ScriptedPrompts prompts;
        TFrmBaseVIPRecord w;
        w.MemberKey = key;
        w.show();
        // Saving with nothing typed is refused with 2042 and must leave the window usable, as the
        // same window goes on below.
        QVERIFY(w.Save() == false);   // nothing typed
        QCOMPARE(prompts.texts(), QStringList{"2042"});
        prompts.clear();
        type(&w, "edtP_Record", change);
        // The expected message also decides the rest: 1029 means a stored adjustment with its
        // record, anything else an unchanged card without one.
        const bool stored = message == QLatin1String("1029");
        QCOMPARE(w.Save(), stored);
        QCOMPARE(prompts.texts(), QStringList{message});
        QCOMPARE(memberMoney("VIPRecord", key), cur(qPrintable(earnedAfter)));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur(qPrintable(availableAfter)));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where PAut_ID=?"), {key}), stored ? 1 : 0);
        if (!stored) {
            // After a refusal the button stays enabled, so the operator can correct the number and
            // save again.
            QVERIFY(child<QPushButton>(&w, "btnOk")->isEnabled());
            return;
        }
        // The record keeps the earned points on both sides of the change. For -10 on 50,
        // TotalRecord is 40 and VIPRecord is 50.
        QCOMPARE(counter.money(QStringLiteral("select TotalRecord from P_VIPRecord where PAut_ID=?"), {key}),
                 cur(qPrintable(earnedAfter)));
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIPRecord where PAut_ID=?"), {key}),
                 Currency::fromInt(earned));
        // The remark is the window's default, since nothing was typed there; it is the same for a
        // subtraction.
        QCOMPARE(counter.value(QStringLiteral("select PRemark from P_VIPRecord where PAut_ID=?"), {key}).toString(),
                 QStringLiteral("手工加分"));
        // A stored adjustment locks the window: the button is disabled, and calling Save directly
        // stores no second record either.
        QVERIFY(!child<QPushButton>(&w, "btnOk")->isEnabled());
        QVERIFY(!w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where PAut_ID=?"), {key}), 1);
    }

    // Points changed elsewhere after the window read them: nothing is stored, and saving again
    // adds the change onto the points as they are now.
    void adjustmentOverAChangeElsewhereStoresNothing()
    {
        const qint64 key = counter.addMember(QStringLiteral("R200"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 50}, {QStringLiteral("VIPNoRecord"), 50}});
        ScriptedPrompts prompts;
        TFrmBaseVIPRecord w;
        w.MemberKey = key;
        w.show();
        type(&w, "edtP_Record", QStringLiteral("5"));
        // Changes the card after the window read 50 and before it saves, as another station could.
        counter.run(QStringLiteral("update P_VIP set VIPRecord = 60, VIPNoRecord = 60 where Aut_ID = ?"), {key});
        // The save compares the points with those read earlier, finds 60 instead of 50 and answers
        // 1030. Storing blindly would write 55 and lose the other station's 10.
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1030"});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where PAut_ID=?"), {key}), 0);
        QCOMPARE(memberMoney("VIPRecord", key), cur("60"));
        // The failed save made the window read the card again and kept the typed 5, so this one
        // stores 60 + 5 = 65.
        QVERIFY(w.Save());
        QCOMPARE(memberMoney("VIPRecord", key), cur("65"));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("65"));
        QCOMPARE(counter.money(QStringLiteral("select TotalRecord from P_VIPRecord where PAut_ID=?"), {key}), cur("65"));
    }

    void redemptionForStoredValue()
    {
        // The start values agree with each other: 200 earned are 80 available and 120 already
        // redeemed.
        const qint64 key = counter.addMember(QStringLiteral("R300"), StoredValueCard, QStringLiteral("100"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 200}, {QStringLiteral("VIPNoRecord"), 80},
                                              {QStringLiteral("VIPUseRecord"), 120}});
        ScriptedPrompts prompts;
        TFrmBaseVIPDHRecord w;
        w.MemberKey = key;
        w.show();
        // The entry refuses more than the 80 available.
        QCOMPARE(child<MoneyEdit>(&w, "edtP_Record")->maximum(), cur("80"));
        choose(&w, "cbPRemark", QStringLiteral("积分换储值"));
        type(&w, "edtP_Record", QStringLiteral("50"));
        type(&w, "edtSJMoney", QStringLiteral("20"));
        // No number is taken until the save; the operator takes a while before saving.
        QVERIFY(child<QLineEdit>(&w, "edtPYID")->text().isEmpty());
        // More than two minutes ahead of the present, so the stored time can match only if it is
        // taken at the save and not when the window opened.
        const QDateTime savedAt = client::nowToTheSecond().addSecs(125);
        client::setClock([savedAt] { return savedAt; });
        const bool saved = w.Save();
        // The clock is put back before the result is checked, because a failing check leaves the
        // function and the fixed time would reach the tests after it.
        client::setClock({});
        QVERIFY(saved);
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        // The window shows the redemption as stored: its number and the time of the save.
        const QString row = QStringLiteral("select %1 from P_VIPDHRecord where PAut_ID=?");
        QCOMPARE(child<QLineEdit>(&w, "edtPYID")->text(), counter.value(row.arg(QLatin1String("PYID")), {key}).toString());
        QVERIFY(!child<QLineEdit>(&w, "edtPYID")->text().isEmpty());
        QCOMPARE(child<QLineEdit>(&w, "edtP_Date")->text(), savedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        QCOMPARE(counter.value(row.arg(QLatin1String("P_Date")), {key}).toDateTime(), savedAt);
        QCOMPARE(counter.value(row.arg(QLatin1String("PType")), {key}).toString(), QStringLiteral("兑换储值"));
        // The card gains 20 of stored value: 100 + 20 = 120. The 50 points move from available (80
        // - 50 = 30) to redeemed (120 + 50 = 170), and the earned 200 don't change.
        QCOMPARE(memberMoney("VIPMoney", key), cur("120"));
        QCOMPARE(memberMoney("VIPUseRecord", key), cur("170"));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("30"));
        QCOMPARE(memberMoney("VIPRecord", key), cur("200"));
        // TotalRecord here is the available points before the redemption, unlike in the record of
        // an adjustment, where it is the earned points afterwards.
        QCOMPARE(counter.money(row.arg(QLatin1String("TotalRecord")), {key}), cur("80"));
        QCOMPARE(counter.money(row.arg(QLatin1String("Amount")), {key}), cur("0"));
        QCOMPARE(counter.money(row.arg(QLatin1String("SJMoney")), {key}), cur("20"));
        // A redemption for stored value names no article, so the field is null and the quantity
        // above is 0.
        QVERIFY(counter.value(row.arg(QLatin1String("G_Name")), {key}).isNull());
        QCOMPARE(counter.value(row.arg(QLatin1String("PRemark")), {key}).toString(), QStringLiteral("积分换储值"));
    }

    void redemptionForAGift()
    {
        // A count card on purpose: it can't take stored value, but it may redeem points for a
        // gift.
        const qint64 key = counter.addMember(QStringLiteral("R400"), CountCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 30}, {QStringLiteral("VIPNoRecord"), 30}});
        ScriptedPrompts prompts;
        TFrmBaseVIPDHRecord w;
        w.MemberKey = key;
        w.show();
        QCOMPARE(child<QComboBox>(&w, "cbPRemark")->currentText(), GiftRedemption);
        type(&w, "edtP_Record", QStringLiteral("30"));
        // Points alone aren't enough for a gift. The refusal 2044 comes before anything is stored,
        // and the same window can then be completed.
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2044"});
        // The article is found whatever the case of the typed number, and the record below holds
        // G01 as the shop spells it.
        QVERIFY(w.chooseArticle(QStringLiteral("g01")));
        type(&w, "edtAmount", QStringLiteral("1"));
        QVERIFY(w.Save());
        // All 30 points are used, and the stored value stays 0 because a gift pays nothing onto
        // the card.
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("0"));
        QCOMPARE(memberMoney("VIPMoney", key), cur("0"));
        const QString row = QStringLiteral("select %1 from P_VIPDHRecord where PAut_ID=?");
        QCOMPARE(counter.value(row.arg(QLatin1String("G_Name")), {key}).toString(), QStringLiteral("雨伞"));
        QCOMPARE(counter.value(row.arg(QLatin1String("G_ID")), {key}).toString(), QStringLiteral("G01"));
        QCOMPARE(counter.money(row.arg(QLatin1String("Amount")), {key}), cur("1"));
        QCOMPARE(counter.money(row.arg(QLatin1String("SJMoney")), {key}), cur("0"));
        QCOMPARE(counter.value(row.arg(QLatin1String("PType")), {key}).toString(), QStringLiteral("兑换礼品"));
    }

    // A redemption is found by the card's type and status as read, as a top-up is: stored value
    // planned for a stored-value card is not granted to one another station made a points card
    // meanwhile (it could never spend it), nor anything to a card stopped meanwhile.
    void aRedemptionOnACardChangedElsewhereStoresNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("meanwhile");
        const QString value = QStringLiteral("积分换储值");
        // Neither this change nor a stop touches the points, so a save that compared only the
        // points would still go through.
        QTest::newRow("value, card made a points card") << value << "update P_VIP set VIPType = '积分卡' where Aut_ID = ?";
        QTest::newRow("value, card stopped") << value << "update P_VIP set VIPStatus = '停止使用' where Aut_ID = ?";
        QTest::newRow("gift, card stopped") << QString(GiftRedemption) << "update P_VIP set VIPStatus = '停止使用' where Aut_ID = ?";
    }
    void aRedemptionOnACardChangedElsewhereStoresNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, meanwhile);
        static int n = 0;
        const qint64 key = counter.addMember(QStringLiteral("R6%1").arg(++n), StoredValueCard, QStringLiteral("100"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 50}, {QStringLiteral("VIPNoRecord"), 50}});
        ScriptedPrompts prompts;
        TFrmBaseVIPDHRecord w;
        w.MemberKey = key;
        w.show();
        choose(&w, "cbPRemark", kind);
        type(&w, "edtP_Record", QStringLiteral("40"));
        // Fills in what the chosen kind needs, so that the change made elsewhere is the only
        // reason left for the save to fail.
        if (kind == GiftRedemption) {
            QVERIFY(w.chooseArticle(QStringLiteral("G01")));
            type(&w, "edtAmount", QStringLiteral("1"));
        } else {
            type(&w, "edtSJMoney", QStringLiteral("20"));
        }
        // Comes after the window has read the card and been filled in, and right before the save,
        // where only a check made while storing can notice it.
        QVERIFY(counter.run(meanwhile, {key}));
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1030"});
        // Record and card must change together or not at all: no redemption is written, and the
        // 100 of value and the 50 points are as before.
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPDHRecord where PAut_ID=?"), {key}), 0);
        QCOMPARE(memberMoney("VIPMoney", key), cur("100"));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("50"));
    }

    // Two stations redeeming the same points: the second finds them gone and stores nothing.
    void secondRedemptionOfTheSamePointsFails()
    {
        const qint64 key = counter.addMember(QStringLiteral("R500"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 40}, {QStringLiteral("VIPNoRecord"), 40}});
        ScriptedPrompts prompts;
        // Both windows are opened and filled in before either saves, so each has read 40 available
        // points and accepts 40.
        TFrmBaseVIPDHRecord first, second;
        for (TFrmBaseVIPDHRecord *w : {&first, &second}) {
            w->MemberKey = key;
            w->show();
            choose(w, "cbPRemark", QStringLiteral("积分换储值"));
            type(w, "edtP_Record", QStringLiteral("40"));
            type(w, "edtSJMoney", QStringLiteral("10"));
        }
        QVERIFY(first.Save());
        QVERIFY(!second.Save());
        // Both windows share one set of prompts, so the order shows the first save stored and the
        // second refused.
        QCOMPARE(prompts.texts(), (QStringList{"1029", "1030"}));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("0"));
        // One redemption of 10 is credited, not two; a second one would have made 20 and taken the
        // available points to -40.
        QCOMPARE(memberMoney("VIPMoney", key), cur("10"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPDHRecord where PAut_ID=?"), {key}), 1);
        // Read again, the second window now allows nothing more.
        QCOMPARE(child<MoneyEdit>(&second, "edtP_Record")->maximum(), cur("0"));
    }
};

QTEST_MAIN(TestMemberPoints)
#include "tst_memberpoints.moc"
