/*
 * Checks how an amount is spread over the ruled cells of a ledger column. A QVariant goes through
 * LedgerMoney::amountOf, and LedgerMoney::layout then fills a given number of cells from the right
 * and reports sign, overflow and the kind of line at each cell. The data rows cover digits and
 * flags, the second test covers the lines, and the last covers how many cells fit a pixel width.
 * The tests share no state, so their order does not matter.
 */
#include "client/grid/LedgerMoney.h"

#include <QTest>

// Cells are written from the right: "054321￥" means 0 in the rightmost cell, then 5, ...; a
// space is an empty cell.
class TestLedgerMoney : public QObject
{
    Q_OBJECT

private slots:
    void layoutPlacesDigitsFromTheRight_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("cells");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<bool>("overflow");

        // The parse result is dereferenced unchecked, so a text passed to c must be a valid
        // amount; unparsable input is tested through a plain string below.
        const auto c = [](const char *text) { return QVariant::fromValue(*Currency::parse(QString::fromLatin1(text))); };
        QTest::newRow("1234.5") << c("1234.5") << 10 << QStringLiteral("054321￥   ") << false << false;
        QTest::newRow("-8 in red") << c("-8") << 6 << QStringLiteral("008￥  ") << true << false;
        QTest::newRow("zero draws only lines") << c("0") << 6 << QStringLiteral("      ") << false << false;
        QTest::newRow("null draws only lines") << QVariant() << 4 << QStringLiteral("    ") << false << false;
        // The sign is judged after rounding: -0.004 becomes 0, so the cells stay blank and
        // negative stays false.
        QTest::newRow("below a cent rounds to zero") << c("-0.004") << 4 << QStringLiteral("    ") << false << false;
        QTest::newRow("cents keep the leading zero") << c("0.05") << 5 << QStringLiteral("500￥ ") << false << false;
        // 1234.565 lies midway between two cents and goes to the even one, 1234.56, hence the 6 on
        // the right; rounding half up would put a 7 there.
        QTest::newRow("half to even") << c("1234.565") << 8 << QStringLiteral("654321￥ ") << false << false;
        // Five digits fill five cells exactly. Dropping the symbol is not an overflow; losing a
        // digit would be.
        QTest::newRow("no room for the symbol") << c("123.45") << 5 << QStringLiteral("54321") << false << false;
        QTest::newRow("too wide shows the mark") << c("1234567.89") << 6 << QStringLiteral("######") << false << true;
        // With its two decimals the amount needs eight digits for five cells. The sign is still
        // reported beside the overflow.
        QTest::newRow("too wide negative") << c("-100000") << 5 << QStringLiteral("#####") << true << true;
        QTest::newRow("no cells at all") << c("1") << 0 << QString() << false << true;
        QTest::newRow("whole number") << QVariant(qint64(42)) << 6 << QStringLiteral("0024￥ ") << false << false;
        QTest::newRow("floating number") << QVariant(2.5) << 5 << QStringLiteral("052￥ ") << false << false;
        QTest::newRow("numeric text") << QVariant(QStringLiteral("7.1")) << 5 << QStringLiteral("017￥ ") << false << false;
        QTest::newRow("text that is no number") << QVariant(QStringLiteral("abc")) << 3 << QStringLiteral("   ") << false << false;
    }

    void layoutPlacesDigitsFromTheRight()
    {
        QFETCH(QVariant, value);
        QFETCH(int, cells);
        QFETCH(QString, expected);
        QFETCH(bool, negative);
        QFETCH(bool, overflow);

        const LedgerMoney m = LedgerMoney::layout(LedgerMoney::amountOf(value), cells);
        QString got;
        // An empty cell holds a null QChar, turned into a space here so that a whole layout
        // compares as one string.
        for (QChar ch : m.cells)
            got += ch.isNull() ? QChar(u' ') : ch;
        QCOMPARE(got, expected);
        QCOMPARE(m.negative, negative);
        QCOMPARE(m.overflow, overflow);
        // There is one line entry per cell even when the cells are blank or overflowed, since the
        // ruling does not depend on the digits.
        QCOMPARE(m.lines.size(), qsizetype(cells));
    }

    void linesMarkTheDecimalPointAndThousands()
    {
        // 1234.5 takes six digit cells and one for the symbol, yet the thousands lines go on at
        // cells 7 and 10: they follow the position, not the amount.
        const LedgerMoney m = LedgerMoney::layout(Currency::parse(QStringLiteral("1234.5")), 12);
        using L = LedgerMoney::Line;
        // cell: 0 hundredths, 1 tenths, 2 units, 3 tens, 4 hundreds, 5 thousands, ... 7 hundred-thousands
        const QList<L> expected = {L::Plain, L::Decimal, L::Plain, L::Plain, L::Thousands, L::Plain,
                                   L::Plain, L::Thousands, L::Plain, L::Plain, L::Thousands, L::Plain};
        QCOMPARE(m.lines, expected);
        // The red line stands left of the 5, the teal one left of the 2.
        QCOMPARE(m.cells.at(1), QChar(u'5'));
        QCOMPARE(m.cells.at(4), QChar(u'2'));
    }

    void cellsThatFitTheColumn()
    {
        QCOMPARE(LedgerMoney::cellCountFor(100, 10), 10);
        // A partial cell is dropped: 109 / 10 gives 10 cells, with 9 pixels left over.
        QCOMPARE(LedgerMoney::cellCountFor(109, 10), 10);
        QCOMPARE(LedgerMoney::cellCountFor(9, 10), 0);
        QCOMPARE(LedgerMoney::cellCountFor(0, 10), 0);
        // A cell width of zero must give no cells instead of dividing by zero.
        QCOMPARE(LedgerMoney::cellCountFor(50, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestLedgerMoney)
#include "tst_ledgermoney.moc"
