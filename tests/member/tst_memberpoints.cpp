#include "CounterFixture.h"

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

Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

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
    emit combo->activated(index);
}

} // namespace

// Points changed by hand and redeemed, over a real server: what a save stores, the limits of a
// redemption, and a card changed elsewhere meanwhile.
class TestMemberPoints : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    Currency memberMoney(const char *column, qint64 key)
    {
        return counter.money(QStringLiteral("select %1 from P_VIP where Aut_ID=?").arg(QLatin1String(column)), {key});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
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
        QTest::newRow("all available") << "80" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgNone);
        QTest::newRow("more than available") << "81" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        QTest::newRow("none available") << "1" << "0" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        QTest::newRow("fewer than none") << "1" << "-20" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        QTest::newRow("negative points") << "-5" << "80" << gift << true << "1" << "0" << StoredValueCard << int(MsgRedeemTooMany);
        QTest::newRow("gift without article") << "10" << "80" << gift << false << "1" << "0" << StoredValueCard << int(MsgNoArticle);
        QTest::newRow("gift without quantity") << "10" << "80" << gift << true << "0" << "0" << StoredValueCard << int(MsgQuantityZero);
        QTest::newRow("gift on a count card") << "10" << "80" << gift << true << "1" << "0" << CountCard << int(MsgNone);
        QTest::newRow("value of 0") << "10" << "80" << money << false << "0" << "0" << StoredValueCard << int(MsgStoredValueZero);
        QTest::newRow("value on a count card") << "10" << "80" << money << false << "0" << "5" << CountCard << int(MsgNotStoredValue);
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

    // Taking more than available is an adjustment the operator may make: the points go below 0.
    void adjustmentMovesBothPointsAndMayGoBelowZero()
    {
        const qint64 key = counter.addMember(QStringLiteral("R100"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 50}, {QStringLiteral("VIPNoRecord"), 10}});
        ScriptedPrompts prompts;
        TFrmBaseVIPRecord w;
        w.MemberKey = key;
        w.show();
        QVERIFY(w.Save() == false);   // nothing typed
        QCOMPARE(prompts.texts(), QStringList{"2042"});
        prompts.clear();
        type(&w, "edtP_Record", QStringLiteral("-30"));
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(memberMoney("VIPRecord", key), cur("20"));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("-20"));
        QCOMPARE(counter.money(QStringLiteral("select TotalRecord from P_VIPRecord where PAut_ID=?"), {key}), cur("20"));
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIPRecord where PAut_ID=?"), {key}), cur("50"));
        QCOMPARE(counter.value(QStringLiteral("select PRemark from P_VIPRecord where PAut_ID=?"), {key}).toString(),
                 QStringLiteral("手工加分"));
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
        counter.run(QStringLiteral("update P_VIP set VIPRecord = 60, VIPNoRecord = 60 where Aut_ID = ?"), {key});
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1030"});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where PAut_ID=?"), {key}), 0);
        QCOMPARE(memberMoney("VIPRecord", key), cur("60"));
        QVERIFY(w.Save());
        QCOMPARE(memberMoney("VIPRecord", key), cur("65"));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("65"));
        QCOMPARE(counter.money(QStringLiteral("select TotalRecord from P_VIPRecord where PAut_ID=?"), {key}), cur("65"));
    }

    void redemptionForStoredValue()
    {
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
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(memberMoney("VIPMoney", key), cur("120"));
        QCOMPARE(memberMoney("VIPUseRecord", key), cur("170"));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("30"));
        QCOMPARE(memberMoney("VIPRecord", key), cur("200"));
        const QString row = QStringLiteral("select %1 from P_VIPDHRecord where PAut_ID=?");
        QCOMPARE(counter.money(row.arg(QLatin1String("TotalRecord")), {key}), cur("80"));
        QCOMPARE(counter.money(row.arg(QLatin1String("Amount")), {key}), cur("0"));
        QCOMPARE(counter.money(row.arg(QLatin1String("SJMoney")), {key}), cur("20"));
        QVERIFY(counter.value(row.arg(QLatin1String("G_Name")), {key}).isNull());
        QCOMPARE(counter.value(row.arg(QLatin1String("PRemark")), {key}).toString(), QStringLiteral("积分换储值"));
    }

    void redemptionForAGift()
    {
        const qint64 key = counter.addMember(QStringLiteral("R400"), CountCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 30}, {QStringLiteral("VIPNoRecord"), 30}});
        ScriptedPrompts prompts;
        TFrmBaseVIPDHRecord w;
        w.MemberKey = key;
        w.show();
        QCOMPARE(child<QComboBox>(&w, "cbPRemark")->currentText(), GiftRedemption);
        type(&w, "edtP_Record", QStringLiteral("30"));
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2044"});
        QVERIFY(w.chooseArticle(QStringLiteral("g01")));
        type(&w, "edtAmount", QStringLiteral("1"));
        QVERIFY(w.Save());
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("0"));
        QCOMPARE(memberMoney("VIPMoney", key), cur("0"));
        const QString row = QStringLiteral("select %1 from P_VIPDHRecord where PAut_ID=?");
        QCOMPARE(counter.value(row.arg(QLatin1String("G_Name")), {key}).toString(), QStringLiteral("雨伞"));
        QCOMPARE(counter.value(row.arg(QLatin1String("G_ID")), {key}).toString(), QStringLiteral("G01"));
        QCOMPARE(counter.money(row.arg(QLatin1String("Amount")), {key}), cur("1"));
        QCOMPARE(counter.money(row.arg(QLatin1String("SJMoney")), {key}), cur("0"));
    }

    // Two stations redeeming the same points: the second finds them gone and stores nothing.
    void secondRedemptionOfTheSamePointsFails()
    {
        const qint64 key = counter.addMember(QStringLiteral("R500"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPRecord"), 40}, {QStringLiteral("VIPNoRecord"), 40}});
        ScriptedPrompts prompts;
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
        QCOMPARE(prompts.texts(), (QStringList{"1029", "1030"}));
        QCOMPARE(memberMoney("VIPNoRecord", key), cur("0"));
        QCOMPARE(memberMoney("VIPMoney", key), cur("10"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPDHRecord where PAut_ID=?"), {key}), 1);
        // Read again, the second window now allows nothing more.
        QCOMPARE(child<MoneyEdit>(&second, "edtP_Record")->maximum(), cur("0"));
    }
};

QTEST_MAIN(TestMemberPoints)
#include "tst_memberpoints.moc"
