/*
 * Checks how an amount is written out in Chinese capital numerals, as MoneyToCase returns it. Each
 * row is an amount and its expected text; the amount is parsed into a Currency first, so
 * four-decimal input reaches the conversion unrounded. The rows cover where zeros are written,
 * rounding to fen and the sign.
 */
#include "client/printing/PrintTemplateMoney.h"

#include <QTest>

class TestMoneyToCase : public QObject
{
    Q_OBJECT
private slots:
    void writesChineseCapitals_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("jiao, no fen") << "1234.5" << u8"壹仟贰佰叁拾肆圆伍角整";
        QTest::newRow("whole hundreds") << "100" << u8"壹佰圆整";
        QTest::newRow("fen after whole") << "100.05" << u8"壹佰圆零伍分";
        QTest::newRow("inner zero and jiao") << "1005.2" << u8"壹仟零伍圆贰角整";
        // The lower four digits are 0010: their two leading zeros give a single 零, and the empty
        // jiao gives another before 柒分.
        QTest::newRow("zero across wan") << "20010.07" << u8"贰万零壹拾圆零柒分";
        QTest::newRow("jiao and fen") << "1.23" << u8"壹圆贰角叁分";
        QTest::newRow("ten and five fen") << "10.05" << u8"壹拾圆零伍分";
        QTest::newRow("thousand and one jiao") << "1000.1" << u8"壹仟圆壹角整";
        QTest::newRow("one yi") << "100000000" << u8"壹亿圆整";
        QTest::newRow("yi and wan") << "100050000" << u8"壹亿零伍万圆整";
        QTest::newRow("yi, zeros, units") << "100000001" << u8"壹亿零壹圆整";
        QTest::newRow("full groups under yi") << "210003000" << u8"贰亿壹仟万叁仟圆整";
        // The last group, 0300, opens with a zero, so 零 follows 万; in the row above it is 3000 and
        // needs none.
        QTest::newRow("zero gap under wan") << "210000300" << u8"贰亿壹仟万零叁佰圆整";
        QTest::newRow("empty wan group") << "300000005" << u8"叁亿零伍圆整";
        QTest::newRow("ten wan") << "100000" << u8"壹拾万圆整";
        QTest::newRow("wan and inner zero") << "10305" << u8"壹万零叁佰零伍圆整";
        QTest::newRow("zero") << "0" << u8"零圆整";
        QTest::newRow("half") << "0.5" << u8"伍角整";
        QTest::newRow("fen only") << "0.05" << u8"伍分";
        QTest::newRow("jiao and fen only") << "0.55" << u8"伍角伍分";
        QTest::newRow("negative keeps sign") << "-12.3" << u8"负壹拾贰圆叁角整";
        QTest::newRow("four decimals round down") << "1.2349" << u8"壹圆贰角叁分";
        QTest::newRow("four decimals round up") << "1.2351" << u8"壹圆贰角肆分";
        // A tie goes to the even fen: 12.5 becomes 12, and 13.5 in the next row becomes 14.
        QTest::newRow("half to even stays") << "0.125" << u8"壹角贰分";
        QTest::newRow("half to even goes up") << "0.135" << u8"壹角肆分";
        QTest::newRow("rounds into the whole") << "9.999" << u8"壹拾圆整";
        QTest::newRow("negative rounding to zero has no sign") << "-0.004" << u8"零圆整";
        QTest::newRow("ten to the twelfth") << "1000000000000" << u8"壹万亿圆整";
        QTest::newRow("wan yi and yi") << "1000100000000" << u8"壹万零壹亿圆整";
        // Close to the top of what a signed 64-bit count of ten-thousandths can hold.
        QTest::newRow("largest amounts") << "922337203685477.58" << u8"玖佰贰拾贰万叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒圆伍角捌分";
    }
    void writesChineseCapitals()
    {
        QFETCH(QString, amount);
        QFETCH(QString, text);
        const auto value = Currency::parse(amount);
        QVERIFY(value);
        QCOMPARE(MoneyToCase(*value), text);
    }
};

QTEST_APPLESS_MAIN(TestMoneyToCase)
#include "tst_moneytocase.moc"
