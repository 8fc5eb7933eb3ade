/*
 * Checks the conversion of calendar dates to lunar dates, which DateCn does from two separate
 * tables: one gives month, day and their names from 1901-01-01 to 2050-12-31, the other gives
 * numeric dates from 1990-01-27 to 2051-02-10. Known dates are compared first, and where both
 * tables hold a day their answers are compared with each other. A walk through every packed day
 * then finds gaps or wrong month lengths between those dates, and a few raw table entries are
 * pinned. The tests share no state and need no order.
 */
#include "client/core/DateCn.h"

#include <QtTest>

// Calendar dates to lunar dates, checked against dates known from the published calendar, not
// against the tables themselves.
class TestLunarDates : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data()
    {
        QTest::addColumn<QDate>("date");
        // Month times 100 plus day, negative in a leap month: -601 is day 1 of the leap sixth
        // month. 0 means that the day lies outside the table.
        QTest::addColumn<int>("monthDay");          // LunarMonthDay
        QTest::addColumn<QString>("monthDayText");  // LunarMonthDayText
        // This text does not mark a leap month: 2025-07-25 gives 2025-06-01 although it lies in
        // the leap sixth month. Days outside the packed table give 输入越界.
        QTest::addColumn<QString>("dateText");      // LunarDateText

        // New year's days.
        QTest::newRow("1901 new year") << QDate(1901, 2, 19) << 101 << "一月初一" << "输入越界";
        // Days before 1990-01-27 have a name but no packed entry, so the two texts differ in kind
        // in this row.
        QTest::newRow("1949 new year") << QDate(1949, 1, 29) << 101 << "一月初一" << "输入越界";
        QTest::newRow("1976 new year") << QDate(1976, 1, 31) << 101 << "一月初一" << "输入越界";
        QTest::newRow("1990 new year, first packed day") << QDate(1990, 1, 27) << 101 << "一月初一" << "1990-01-01";
        QTest::newRow("2000 new year") << QDate(2000, 2, 5) << 101 << "一月初一" << "2000-01-01";
        QTest::newRow("2008 new year") << QDate(2008, 2, 7) << 101 << "一月初一" << "2008-01-01";
        QTest::newRow("2010 new year") << QDate(2010, 2, 14) << 101 << "一月初一" << "2010-01-01";
        QTest::newRow("2017 new year") << QDate(2017, 1, 28) << 101 << "一月初一" << "2017-01-01";
        QTest::newRow("2021 new year") << QDate(2021, 2, 12) << 101 << "一月初一" << "2021-01-01";
        QTest::newRow("2022 new year") << QDate(2022, 2, 1) << 101 << "一月初一" << "2022-01-01";
        QTest::newRow("2025 new year") << QDate(2025, 1, 29) << 101 << "一月初一" << "2025-01-01";
        QTest::newRow("2026 new year") << QDate(2026, 2, 17) << 101 << "一月初一" << "2026-01-01";
        QTest::newRow("2027 new year") << QDate(2027, 2, 6) << 101 << "一月初一" << "2027-01-01";
        QTest::newRow("2033 new year") << QDate(2033, 1, 31) << 101 << "一月初一" << "2033-01-01";
        QTest::newRow("2050 new year") << QDate(2050, 1, 23) << 101 << "一月初一" << "2050-01-01";
        // New moons close to midnight in China.
        QTest::newRow("1954 new year") << QDate(1954, 2, 3) << 101 << "一月初一" << "输入越界";
        QTest::newRow("2030 new year") << QDate(2030, 2, 3) << 101 << "一月初一" << "2030-01-01";
        // The twelfth month of 2026 has 29 days, so the 29th is the eve here, while the eve of
        // 2024 below is a 30th.
        QTest::newRow("eve of 2027") << QDate(2027, 2, 5) << 1229 << "蜡月廿九" << "2026-12-29";
        QTest::newRow("ghost festival 2012") << QDate(2012, 8, 31) << 715 << "七月十五" << "2012-07-15";

        // Feasts and leap months.
        QTest::newRow("mid-autumn 2024") << QDate(2024, 9, 17) << 815 << "八月十五" << "2024-08-15";
        QTest::newRow("dragon boat 2025") << QDate(2025, 5, 31) << 505 << "五月初五" << "2025-05-05";
        QTest::newRow("2025 leap sixth month") << QDate(2025, 7, 25) << -601 << "闰六初一" << "2025-06-01";
        QTest::newRow("2033 leap eleventh month") << QDate(2033, 12, 22) << -1101 << "闰冬初一" << "2033-11-01";
        // The lunar year runs on into January: the leap eleventh month began on 2033-12-22, ten
        // days earlier, so this is its day 11 and the year in the text is still 2033.
        QTest::newRow("1 January in a leap month") << QDate(2034, 1, 1) << -1111 << "闰冬十一" << "2033-11-11";

        // The edge cases the routines were written for.
        QTest::newRow("2024 new year") << QDate(2024, 2, 10) << 101 << "一月初一" << "2024-01-01";
        QTest::newRow("eve of 2024") << QDate(2024, 2, 9) << 1230 << "蜡月三十" << "2023-12-30";
        QTest::newRow("1 January 2024") << QDate(2024, 1, 1) << 1120 << "冬月二十" << "2023-11-20";
        QTest::newRow("2020 leap fourth month") << QDate(2020, 5, 23) << -401 << "闰四初一" << "2020-04-01";
        QTest::newRow("2020 fifth month") << QDate(2020, 6, 21) << 501 << "五月初一" << "2020-05-01";
        QTest::newRow("2023 leap second month") << QDate(2023, 3, 22) << -201 << "闰二初一" << "2023-02-01";
        QTest::newRow("2023 third month") << QDate(2023, 4, 20) << 301 << "三月初一" << "2023-03-01";
        // Lunar 1901 begins only on 19 February, so the first days of the range belong to the
        // eleventh month of the lunar year before.
        QTest::newRow("first day of the names") << QDate(1901, 1, 1) << 1111 << "冬月十一" << "输入越界";
        QTest::newRow("day before the packed table") << QDate(1990, 1, 26) << 1230 << "蜡月三十" << "输入越界";
        QTest::newRow("last day of the names") << QDate(2050, 12, 31) << 1118 << "冬月十八" << "2050-11-18";
        // The names end with the calendar year 2050, the packed table with the lunar year 2050.
        // From here to 2051-02-10 only the numeric text exists.
        QTest::newRow("past the names, packed") << QDate(2051, 1, 1) << 0 << "" << "2050-11-19";
        QTest::newRow("last packed day") << QDate(2051, 2, 10) << 0 << "" << "2050-12-29";
        QTest::newRow("past the packed table") << QDate(2051, 2, 11) << 0 << "" << "输入越界";
        QTest::newRow("before the names") << QDate(1900, 12, 31) << 0 << "" << "输入越界";
    }

    void conversions()
    {
        QFETCH(QDate, date);
        QFETCH(int, monthDay);
        QFETCH(QString, monthDayText);
        QFETCH(QString, dateText);
        QCOMPARE(DateCn::LunarMonthDay(date), monthDay);
        QCOMPARE(DateCn::LunarMonthDayText(date), monthDayText);
        QCOMPARE(DateCn::LunarDateText(date), dateText);
        // Both tables agree wherever both hold the day.
        const qint32 packed = DateCn::PackedLunarDate(date);
        // A 0 from either side means that its table does not hold the day, as for 1949 in the
        // packed table or 2051-01-01 in the names. There is nothing to compare then.
        if (packed != 0 && monthDay != 0) {
            // The sign of monthDay carries only the leap month, so it is dropped here and compared
            // in the next line. For 2025-07-25 the packed side gives 6 * 100 + 1 = 601 against
            // -601.
            QCOMPARE(DateCn::PackedMonth(packed) * 100 + DateCn::PackedDay(packed), qAbs(monthDay));
            QCOMPARE(DateCn::IsLeapPacked(packed), monthDay < 0);
        }
    }

    void eachDayFollowsTheDayBefore()
    {
        // Within the tables every day is the next lunar day, or day 1 of the next month after a
        // 29th or 30th; a leap month comes once, right after the month it follows.
        qint32 before = DateCn::PackedLunarDate(DateCn::PackedBaseDay());
        // Starts at 1 because the month of the first packed day is not counted by the loop, which
        // begins one day later.
        int months = 1;
        for (QDate d = DateCn::PackedBaseDay().addDays(1); d <= DateCn::LastPackedDay(); d = d.addDays(1)) {
            const qint32 p = DateCn::PackedLunarDate(d);
            if (DateCn::PackedDay(p) != 1) {
                QCOMPARE(DateCn::PackedDay(p), DateCn::PackedDay(before) + 1);
                // The mask clears the five low bits, which hold the day. What remains must not
                // change within a month, so a month, year or leap mark that switches on any day
                // but the first is found here.
                QCOMPARE(p & ~0x1F, before & ~0x1F);
            } else {
                ++months;
                // A new month may begin only after a full one: a month cut short at 28 days or
                // running to 31 would fail.
                QVERIFY2(DateCn::PackedDay(before) == 29 || DateCn::PackedDay(before) == 30, qPrintable(d.toString()));
                if (DateCn::IsLeapPacked(p))
                    QCOMPARE(DateCn::PackedMonth(p), DateCn::PackedMonth(before));
            }
            before = p;
        }
        // 61 lunar years hold 23 leap months.
        QCOMPARE(months, 61 * 12 + 23);
    }

    // Reads the tables directly and not through the conversion routines, so a changed entry is
    // reported as such. A row is shown as four bytes in upper-case hex, and the year minus the
    // first year of the table is the index.
    void theTablesKeepTheirPublishedRows()
    {
        auto row = [](int year) {
            const quint8 *e = DateCn::MonthInfoTable[year - DateCn::FirstYear];
            return QByteArray(reinterpret_cast<const char *>(e), 4).toHex(' ').toUpper();
        };
        QCOMPARE(row(1901), QByteArray("0B 52 BA 00"));
        QCOMPARE(row(2020), QByteArray("87 BA 55 04"));
        QCOMPARE(row(2023), QByteArray("8A A6 D5 02"));
        QCOMPARE(row(2024), QByteArray("14 52 DA 00"));
        auto word = [](int year) { return DateCn::PackedYearTable[year - DateCn::FirstPackedYear]; };
        QCOMPARE(word(1990), 0x5F52u);
        QCOMPARE(word(2017), 0xEEAAu);
        QCOMPARE(word(2020), 0x4A9Eu);
        QCOMPARE(word(2024), 0x06D2u);
        QCOMPARE(DateCn::LastPackedDay(), QDate(2051, 2, 10));
    }

    void aLeapMonthOfThirtyDaysInTheLastYear()
    {
        // 2050's leap third month has 30 days, which the four leap bits alone cannot say.
        QCOMPARE(DateCn::LunarDateText(QDate(2050, 4, 21)), QStringLiteral("2050-03-01"));
        QVERIFY(DateCn::IsLeapPacked(DateCn::PackedLunarDate(QDate(2050, 4, 21))));
        // Day 1 is 2050-04-21, so 29 days later is day 30, still negative for the leap month. The
        // day after it must open the fourth month and not a 31st.
        QCOMPARE(DateCn::LunarMonthDay(QDate(2050, 5, 20)), -330);
        QCOMPARE(DateCn::LunarDateText(QDate(2050, 5, 20)), QStringLiteral("2050-03-30"));
        QCOMPARE(DateCn::LunarDateText(QDate(2050, 5, 21)), QStringLiteral("2050-04-01"));
    }

    // Kind 1 gives the number without padding and an empty text for 0. Kind 2 fills up to two
    // digits, 4 becoming 04, and leaves 10 as it is. Kind 3 is tried with a number that already
    // has two.
    void numberTexts_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("year") << 2024 << 1 << "2024";
        QTest::newRow("zero, kind 1") << 0 << 1 << "";
        QTest::newRow("single digit month") << 4 << 2 << "04";
        QTest::newRow("two digit day") << 30 << 3 << "30";
        QTest::newRow("ten") << 10 << 2 << "10";
    }

    void numberTexts()
    {
        QFETCH(int, number);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(DateCn::LunarNumberText(number, kind), text);
    }

    void namesOfMonthsAndDays()
    {
        QCOMPARE(DateCn::MonthText(1), QStringLiteral("一月"));
        QCOMPARE(DateCn::MonthText(11), QStringLiteral("冬月"));
        QCOMPARE(DateCn::MonthText(12), QStringLiteral("蜡月"));
        // A number past the last month or day gives an empty text, here and for day 31 below.
        QCOMPARE(DateCn::MonthText(13), QString());
        // The days lie where the wording changes: from 10 to 11, from 19 over 20 to 21, and from
        // 29 to 30. The two lists are read by the same index and must stay equally long.
        const QStringList days = {"初一", "初十", "十一", "十九", "二十", "廿一", "廿九", "三十"};
        const QList<int> numbers = {1, 10, 11, 19, 20, 21, 29, 30};
        for (int i = 0; i < days.size(); ++i)
            QCOMPARE(DateCn::DayText(numbers.at(i)), days.at(i));
        QCOMPARE(DateCn::DayText(31), QString());
    }
};

// No application object is created, because the tests call plain functions and need neither
// widgets nor an event loop.
QTEST_APPLESS_MAIN(TestLunarDates)
#include "tst_lunardates.moc"
