/*
 * Checks Currency as a fixed-point amount with four decimals, held as a qint64 count of
 * ten-thousandths that raw() hands out. Parsing and conversion from double are compared with raw
 * integers, arithmetic and formatting with exact texts, so no tolerance can hide a rounding error.
 * Qt Test runs a slot once for each row of its _data slot, and QFETCH picks the columns by name
 * and type.
 */
#include "common/Currency.h"

#include <QTest>

#include <stdexcept>

class TestCurrency : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("raw");
        // The raw value is the amount times 10000, so 12 gives 120000.
        QTest::newRow("integer") << "12" << true << qint64(120000);
        QTest::newRow("negative fraction") << "-0.5" << true << qint64(-5000);
        QTest::newRow("plus sign and blanks") << " +3.25 " << true << qint64(32500);
        QTest::newRow("leading dot") << ".5" << true << qint64(5000);
        QTest::newRow("trailing dot") << "7." << true << qint64(70000);
        // A tie goes to the even last digit: 0.00005 is 0.5 raw units and becomes 0, while 0.00015
        // is 1.5 and becomes 2. At 0.000051, or 0.51 units, it is no longer a tie and goes up to
        // 1.
        QTest::newRow("half to even down") << "0.00005" << true << qint64(0);
        QTest::newRow("half to even up") << "0.00015" << true << qint64(2);
        QTest::newRow("above half") << "0.000051" << true << qint64(1);
        QTest::newRow("negative half to even") << "-2.00025" << true << qint64(-20002);
        QTest::newRow("many digits exact") << "0.1234999999999" << true << qint64(1235);
        QTest::newRow("largest") << "922337203685477.5807" << true << std::numeric_limits<qint64>::max();
        // One raw unit above the qint64 maximum. It must be refused, not wrapped to a negative
        // amount.
        QTest::newRow("overflow") << "922337203685477.5808" << false << qint64(0);
        QTest::newRow("huge") << "99999999999999999999999" << false << qint64(0);
        QTest::newRow("exponent") << "1e3" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        QTest::newRow("two dots") << "1.2.3" << false << qint64(0);
        QTest::newRow("letters") << "12a" << false << qint64(0);
        // Unicode counts these as digits, and so does QChar::isDigit(); parse() takes ASCII digits
        // only.
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << false << qint64(0);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, raw);
        const auto c = Currency::parse(text);
        QCOMPARE(c.has_value(), valid);
        // The 0 in the refused rows is filler; there is no value to read then.
        if (valid)
            QCOMPARE(c->raw(), raw);
    }

    void arithmeticRoundsHalfToEven_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("result");
        QTest::newRow("100/8") << "100" << "/" << "8" << "12.5";
        QTest::newRow("1/32") << "1" << "/" << "32" << "0.0312";      // 0.03125 -> even
        QTest::newRow("3/32") << "3" << "/" << "32" << "0.0938";      // 0.09375 -> even
        // -312.5 raw units go to the even -312, so the sign does not change the direction of a
        // tie.
        QTest::newRow("-1/32") << "-1" << "/" << "32" << "-0.0312";
        QTest::newRow("100/3") << "100" << "/" << "3" << "33.3333";
        QTest::newRow("product") << "0.0005" << "*" << "0.5" << "0.0002"; // 0.00025 -> even
        QTest::newRow("sum") << "0.1" << "+" << "0.2" << "0.3";
        QTest::newRow("difference") << "-50" << "-" << "100" << "-150";
    }
    void arithmeticRoundsHalfToEven()
    {
        QFETCH(QString, a);
        QFETCH(QString, op);
        QFETCH(QString, b);
        QFETCH(QString, result);
        // The operands are dereferenced unchecked, so a row may only use texts that parse()
        // accepts.
        const Currency x = *Currency::parse(a), y = *Currency::parse(b);
        // An operator other than /, * and + is taken as a subtraction.
        const Currency r = op == "/" ? x / y : op == "*" ? x * y : op == "+" ? x + y : x - y;
        QCOMPARE(r.toPlainString(), result);
    }

    void formatting()
    {
        // toString() pads to two decimals unless told otherwise; toPlainString() writes only the
        // decimals needed.
        QCOMPARE(Currency::parse("1234.5")->toString(), QString("1234.50"));
        QCOMPARE(Currency::parse("-8")->toString(0), QString("-8"));
        QCOMPARE(Currency::parse("0.125")->toString(2), QString("0.12"));
        QCOMPARE(Currency::parse("0.135")->toString(2), QString("0.14"));
        QCOMPARE(Currency::parse("-0.0001")->toPlainString(), QString("-0.0001"));
        QCOMPARE(Currency().toString(), QString("0.00"));
    }

    void overflowAndDivisionByZeroAreRefused()
    {
        const Currency max = Currency::fromRaw(std::numeric_limits<qint64>::max());
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, max + Currency::fromInt(1));
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, max * Currency::fromInt(2));
        QVERIFY_THROWS_EXCEPTION(std::domain_error, Currency::fromInt(1) / Currency());
    }

    void fromDoubleTakesTheStoredDecimal()
    {
        QCOMPARE(Currency::fromDouble(0.1).raw(), qint64(1000));
        QCOMPARE(Currency::fromDouble(1.00005).raw(), qint64(10000));   // half to even
        // -19.99 has no exact binary form, yet it must land on -199900 and not on a neighbouring
        // raw value.
        QCOMPARE(Currency::fromDouble(-19.99).raw(), qint64(-199900));
    }
};

QTEST_APPLESS_MAIN(TestCurrency)
#include "tst_currency.moc"
