/*
 * Checks how a period tag and a given day turn into a first and last date, and how those dates
 * turn into moments that can be compared. The day is passed in as a value, so the results never
 * depend on the clock. Table rows feed one comparison of dates, and a separate test checks the
 * moments at both ends of a range.
 */
#include "client/core/Periods.h"

#include <QTest>

using client::DayRange;
using client::periodRange;

class TestPeriods : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with ranges() by name and runs that function once for each row. Column
    // names and types here must match the QFETCH lines there.
    void ranges_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");

        // 2026-12-17 is a Thursday; 2026-12-13 a Sunday.
        QTest::newRow("today") << 0 << QDate(2026, 12, 17) << QDate(2026, 12, 17) << QDate(2026, 12, 17);
        // Weeks run from Sunday to Saturday: Thursday the 17th goes back four days to the 13th,
        // and the week ends six days later on the 19th.
        QTest::newRow("week from Thursday") << 1 << QDate(2026, 12, 17) << QDate(2026, 12, 13) << QDate(2026, 12, 19);
        QTest::newRow("week on its Sunday") << 1 << QDate(2026, 12, 13) << QDate(2026, 12, 13) << QDate(2026, 12, 19);
        QTest::newRow("week on Saturday") << 1 << QDate(2026, 12, 19) << QDate(2026, 12, 13) << QDate(2026, 12, 19);
        QTest::newRow("week across the year") << 1 << QDate(2027, 1, 1) << QDate(2026, 12, 27) << QDate(2027, 1, 2);
        QTest::newRow("month of 31") << 2 << QDate(2026, 12, 17) << QDate(2026, 12, 1) << QDate(2026, 12, 31);
        QTest::newRow("February of a leap year") << 2 << QDate(2028, 2, 10) << QDate(2028, 2, 1) << QDate(2028, 2, 29);
        QTest::newRow("February otherwise") << 2 << QDate(2027, 2, 28) << QDate(2027, 2, 1) << QDate(2027, 2, 28);
        QTest::newRow("year") << 3 << QDate(2028, 2, 29) << QDate(2028, 1, 1) << QDate(2028, 12, 31);
        // On a Sunday a new week has already begun, so last week is the 6th to the 12th, not the
        // seven days ending today.
        QTest::newRow("last week on a Sunday") << 4 << QDate(2026, 12, 13) << QDate(2026, 12, 6) << QDate(2026, 12, 12);
        QTest::newRow("last week into last year") << 4 << QDate(2027, 1, 3) << QDate(2026, 12, 27) << QDate(2027, 1, 2);
        QTest::newRow("last month in January") << 5 << QDate(2027, 1, 31) << QDate(2026, 12, 1) << QDate(2026, 12, 31);
        QTest::newRow("last month to a leap day") << 5 << QDate(2028, 3, 31) << QDate(2028, 2, 1) << QDate(2028, 2, 29);
        // November has no 31st, so the end must come from the length of that month and not from
        // today's day number.
        QTest::newRow("last month of 30 from the 31st") << 5 << QDate(2026, 12, 31) << QDate(2026, 11, 1) << QDate(2026, 11, 30);
        QTest::newRow("last year") << 6 << QDate(2029, 1, 1) << QDate(2028, 1, 1) << QDate(2028, 12, 31);
    }
    void ranges()
    {
        QFETCH(int, tag);
        QFETCH(QDate, today);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const DayRange r = periodRange(tag, today);
        QCOMPARE(r.first, first);
        QCOMPARE(r.last, last);
    }

    // The last day is whole: its last second is inside, the next midnight is not.
    void boundsCoverTheLastDay()
    {
        const DayRange r = periodRange(client::Period::LastMonth, QDate(2028, 3, 5));
        QCOMPARE(r.from(), QDateTime(QDate(2028, 2, 1), QTime(0, 0)));
        // The upper bound is exclusive: the last day is 29 February, so it is midnight on 1 March.
        QCOMPARE(r.until(), QDateTime(QDate(2028, 3, 1), QTime(0, 0)));
        QVERIFY(r.contains(QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59, 999))));
        QVERIFY(r.contains(QDateTime(QDate(2028, 2, 1), QTime(0, 0))));
        QVERIFY(!r.contains(QDateTime(QDate(2028, 3, 1), QTime(0, 0))));
        QVERIFY(!r.contains(QDateTime(QDate(2028, 1, 31), QTime(23, 59, 59))));
    }
};

QTEST_GUILESS_MAIN(TestPeriods)
#include "tst_periods.moc"
