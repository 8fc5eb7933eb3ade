/*
 * Checks which members the reminder window lists for coming birthdays and expiring cards, from the
 * date rules up to the window itself. Date windows become DayRange lists, birthdayQuery and
 * expiringQuery turn those into SQL, and listed() runs it on the database that CounterFixture
 * starts. initTestCase stores one set of members for the whole run, so a test that adds rows has
 * to remove them; init() resets the session and the reminder settings before each test. The window
 * tests set Today before show(), so results do not depend on the real date.
 */
#include "CounterFixture.h"

#include "client/core/ClientValues.h"
#include "client/core/DateCn.h"
#include "client/core/FunctionTable.h"
#include "client/core/GridPrinter.h"
#include "client/grid/DataGrid.h"
#include "client/member/MemberReminders.h"
#include "client/member/UBaseVIPAlter.h"
#include "client/member/UBaseVIPEdit.h"
#include "common/JetSql.h"

#include <QCheckBox>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace member;

// Lets a list of ranges be a column of a QTest data table, which stores its cells as QVariant.
Q_DECLARE_METATYPE(QList<member::DayRange>)

namespace {

// Each bound is month * 100 + day, so 1217 is 17 December, or the 17th of the twelfth lunar month.
QList<DayRange> ranges(std::initializer_list<std::pair<int, int>> list)
{
    QList<DayRange> out;
    for (const auto &r : list)
        out.append({r.first, r.second});
    return out;
}

// Gives the ranges as text such as "101-102 1217-1231", for the message of a failed check.
QString show(const QList<DayRange> &list)
{
    QStringList parts;
    for (const DayRange &r : list)
        parts << QStringLiteral("%1-%2").arg(r.from).arg(r.to);
    return parts.join(u' ');
}

QStringList numbers(const ClientDataSet *list)
{
    QStringList out;
    const int col = list->fieldIndex(QStringLiteral("P_VIP"));
    for (int r = 0; r < list->rowCount(); ++r)
        out << client::asText(list->valueAt(r, col));
    // Sorting makes the comparison independent of the list's order. Tests that care about the
    // order read the rows themselves.
    out.sort();
    return out;
}

// The lunar date is 11-09, so member N1109 has a birthday today in the lunar calendar and S1217 in
// the solar one.
const QDate Today(2026, 12, 17);   // 冬月初九

} // namespace

// Birthdays and expiring cards, reckoned by the rules and listed by a real server.
class TestReminders : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // Empty settings put the window back to its first use, so no test sees the days, calendar or
    // start-up choice that another one saved.
    void clearSettings()
    {
        for (const char *name : {"VIPAlterDate", "VIPAlterNL", "VIPAlter"})
            counter.pub->WriteUserSetting(QLatin1String(name), QString());
    }

    QStringList listed(const ReminderQuery &query)
    {
        TRemoteDataSet list(counter.dm.get());
        list.CommandText = query.sql;
        list.Params = query.params;
        QString error;
        if (!list.Open(&error))
            qWarning().noquote() << query.sql << error;
        // The open above prints the statement and the error when it fails, so a wrong list can be
        // traced to its query.
        return numbers(&list);
    }

    qint64 solar(const char *number, const char *birth)
    {
        return counter.addMember(QLatin1String(number), CountCard, QStringLiteral("0"), StatusInUse,
                                 {{QStringLiteral("VIPBirthDate"), QString::fromLatin1(birth) + QStringLiteral(" 00:00:00")}});
    }

    qint64 lunar(const char *number, int month, int day)
    {
        // Month and day are stored as two numbers and not as a date, because lunar days such as
        // 2-30 have no place in a date column.
        return counter.addMember(QLatin1String(number), CountCard, QStringLiteral("0"), StatusInUse,
                                 {{QStringLiteral("VIPNMonth"), month}, {QStringLiteral("VIPNDay"), day}});
    }

    // The end date counts only when isXQ is set; passing false makes a card that has an old end
    // date but no limit.
    qint64 limited(const char *number, const char *end, bool isXQ = true)
    {
        return counter.addMember(QLatin1String(number), CountCard, QStringLiteral("0"), StatusInUse,
                                 {{QStringLiteral("isXQ"), isXQ}, {QStringLiteral("EndDate"), QString::fromLatin1(end)}});
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        // The digits in a number are the birthday, month before day, so an expected list can be
        // read without looking up the members. S1216 falls on the day before Today and must stay
        // out of windows that start today.
        for (auto [number, birth] : {std::pair{"S0102", "1990-01-02"}, {"S1231", "1985-12-31"}, {"S1216", "1980-12-16"},
                                     {"S1217", "2001-12-17"}, {"S0229", "1988-02-29"}, {"S0301", "1990-03-01"},
                                     {"S0430", "1970-04-30"}, {"S0502", "1975-05-02"}})
            QVERIFY(solar(number, birth) > 0);
        QVERIFY(lunar("N1109", 11, 9) > 0);
        QVERIFY(lunar("N1130", 11, 30) > 0);
        // The thirtieth of the twelfth month tests short months: the lunar year that ends in
        // February 2027 has no such day.
        QVERIFY(lunar("N1230", 12, 30) > 0);
        QVERIFY(lunar("N0102", 1, 2) > 0);
        QVERIFY(lunar("N0230", 2, 30) > 0);
        QVERIFY(lunar("N0602", 6, 2) > 0);
        // Seen from 17 December, this card ended 27 days ago. The next two lie on either side of
        // the limit: 16 January is day 30 and still counts at 18:00, while 17 January at midnight
        // is day 31.
        QVERIFY(limited("X_ENDED", "2026-11-20 00:00:00") > 0);
        QVERIFY(limited("X_IN30", "2027-01-16 18:00:00") > 0);
        QVERIFY(limited("X_IN31", "2027-01-17 00:00:00") > 0);
        QVERIFY(limited("X_FREE", "2026-11-20 00:00:00", false) > 0);
    }
    void cleanupTestCase() { counter.stop(); }
    void init()
    {
        // Runs before each test function and, with data tables, before each row.
        counter.resetSession();
        clearSettings();
    }

    void solarRanges_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("days");
        QTest::addColumn<QList<DayRange>>("expected");
        // Both ends are included, so 3 days ahead covers four days, 10 to 13 March.
        QTest::newRow("within a month") << QDate(2026, 3, 10) << 3 << ranges({{310, 313}});
        QTest::newRow("today only") << QDate(2026, 12, 31) << 0 << ranges({{1231, 1231}});
        // 29 April plus 3 days is 2 May. One range is enough, since no date has a number between
        // 430 and 501.
        QTest::newRow("across a month end") << QDate(2026, 4, 29) << 3 << ranges({{429, 502}});
        // 17 December plus 16 days is 2 January. A single range from 1217 to 102 would be empty,
        // so the window is split in two, with the lower numbers first.
        QTest::newRow("across the year end") << Today << 16 << ranges({{101, 102}, {1217, 1231}});
        QTest::newRow("the longest window") << Today << 30 << ranges({{101, 116}, {1217, 1231}});
        // The window ends on 28 February of a year without a 29th, so its end is moved to 229;
        // otherwise members born on 29 February would be passed over that year.
        QTest::newRow("to 28 February of a common year") << QDate(2027, 2, 26) << 2 << ranges({{226, 229}});
        QTest::newRow("28 February alone, common year") << QDate(2027, 2, 28) << 0 << ranges({{228, 229}});
        // 2028 has a 29 February, so the 28th stands for itself alone and those born on the 29th
        // wait a day.
        QTest::newRow("28 February alone, leap year") << QDate(2028, 2, 28) << 0 << ranges({{228, 228}});
        QTest::newRow("over 29 February of a leap year") << QDate(2028, 2, 28) << 2 << ranges({{228, 301}});
    }
    void solarRanges()
    {
        QFETCH(QDate, today);
        QFETCH(int, days);
        QFETCH(QList<DayRange>, expected);
        const QList<DayRange> got = solarBirthdayRanges(today, days);
        // DayRange lists are compared as a whole, and show() puts the actual ranges into the
        // failure message.
        QVERIFY2(got == expected, qPrintable(show(got)));
    }

    void lunarRanges_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("days");
        QTest::addColumn<QList<DayRange>>("expected");
        QTest::newRow("within a month") << Today << 3 << ranges({{1109, 1112}});
        // 冬月 of 2026 has 30 days, 蜡月 29.
        QTest::newRow("across a 30-day month's end") << QDate(2027, 1, 6) << 3 << ranges({{1129, 1202}});
        // 5 February 2027 is 12-29, the last day of its lunar year. A birthday on the 30th has no
        // day of its own then, so the range is stretched to 1230.
        QTest::newRow("the 29th of a 29-day month brings the 30th") << QDate(2027, 2, 5) << 0 << ranges({{1229, 1230}});
        // 4 February is 12-28, and the third day after it is 1-02 of the new lunar year. The split
        // is the same as at the solar year's end, and 12-30 is brought in by the short month.
        QTest::newRow("across the lunar year end") << QDate(2027, 2, 4) << 3 << ranges({{101, 102}, {1228, 1230}});
        // 2025: 六月 then 闰六月, both counted as the sixth month.
        QTest::newRow("into a leap month") << QDate(2025, 7, 23) << 3 << ranges({{601, 602}, {629, 630}});
    }
    void lunarRanges()
    {
        QFETCH(QDate, today);
        QFETCH(int, days);
        QFETCH(QList<DayRange>, expected);
        QString error;
        const QList<DayRange> got = lunarBirthdayRanges(today, days, &error);
        QVERIFY2(got == expected, qPrintable(show(got)));
        // Inside the table's span no error may be set, even where a leap month or a year end is
        // crossed.
        QVERIFY(error.isEmpty());
    }

    void lunarRangesStopAtTheEndOfTheTable()
    {
        QString error;
        // A window that reaches 10 February 2051 still works. One that goes two days further
        // returns no ranges at all instead of a shortened list, and the error names that date.
        QVERIFY(lunarBirthdayRanges(QDate(2051, 2, 9), 1, &error).size() == 1);
        QVERIFY(error.isEmpty());
        QVERIFY(lunarBirthdayRanges(QDate(2051, 2, 9), 3, &error).isEmpty());
        QVERIFY2(error.contains(QLatin1String("2051-02-10")), qPrintable(error));
    }

    void birthdaysListed_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("solar");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("solar, three days") << Today << 3 << true << QStringList{"S1217"};
        // The January birthday comes first only because listed() sorts the numbers.
        QTest::newRow("solar, over the year end") << Today << 16 << true << QStringList{"S0102", "S1217", "S1231"};
        // One day less ends the window on 1 January, so S0102 drops out.
        QTest::newRow("solar, to the day before") << Today << 15 << true << QStringList{"S1217", "S1231"};
        QTest::newRow("solar, over a month end") << QDate(2027, 4, 29) << 3 << true << QStringList{"S0430", "S0502"};
        // The window is 27 and 28 February 2027. The stretched range reaches 229 and finds S0229,
        // but not S0301.
        QTest::newRow("solar, 29 February on the 28th") << QDate(2027, 2, 27) << 1 << true << QStringList{"S0229"};
        QTest::newRow("solar, 29 February and 1 March") << QDate(2027, 2, 27) << 2 << true << QStringList{"S0229", "S0301"};
        // The expected list is empty because 2028 has its own 29 February and no member is born on
        // the 28th.
        QTest::newRow("solar, leap year keeps 29 February") << QDate(2028, 2, 28) << 0 << true << QStringList{};
        QTest::newRow("lunar, today") << Today << 0 << false << QStringList{"N1109"};
        QTest::newRow("lunar, 30th of a 30-day month") << QDate(2027, 1, 6) << 1 << false << QStringList{"N1130"};
        // The last lunar month has 29 days here, so N1230 comes with the 29th, and N0102 two days
        // after that.
        QTest::newRow("lunar, over the year end") << QDate(2027, 2, 4) << 3 << false << QStringList{"N0102", "N1230"};
        // 23 July 2025 is 6-29, and the window ends on the second day of the leap sixth month.
        // That counts as 6-02, so N0602 is listed although the ordinary 6-02 has passed.
        QTest::newRow("lunar, into a leap month") << QDate(2025, 7, 23) << 3 << false << QStringList{"N0602"};
    }
    void birthdaysListed()
    {
        QFETCH(QDate, today);
        QFETCH(int, days);
        QFETCH(bool, solar);
        QFETCH(QStringList, expected);
        // The error pointer is left out here; the dates in this table lie within the lunar table.
        const QList<DayRange> r = solar ? solarBirthdayRanges(today, days) : lunarBirthdayRanges(today, days);
        QCOMPARE(listed(birthdayQuery(solar, r)), expected);
    }

    void theSecondMonthsThirtiethIsAStoredBirthday()
    {
        // A lunar 2-30 is a birthday a date-time could not hold; it comes whenever the second
        // month ends: on its 30th, or on its 29th in a year whose second month is short.
        QCOMPARE(counter.value(QStringLiteral("select VIPNMonth*100+VIPNDay from P_VIP where P_VIP='N0230'")).toInt(), 230);
        // Gives the lunar month of a solar date.
        auto month = [](const QDate &d) { return DateCn::PackedMonth(DateCn::PackedLunarDate(d)); };
        QDate end(2027, 3, 1);
        // Walks forward from 1 March 2027 to the last day in the second lunar month, the one whose
        // next day is in the third. Looking for the change of month works whether the month has 29
        // or 30 days.
        while (!(month(end) == 2 && month(end.addDays(1)) == 3))
            end = end.addDays(1);
        QVERIFY(listed(birthdayQuery(false, lunarBirthdayRanges(end, 0))).contains(QStringLiteral("N0230")));
        // The day before the month's end must not bring the birthday yet, which shows that the
        // range is stretched on the last day only.
        QVERIFY(!listed(birthdayQuery(false, lunarBirthdayRanges(end.addDays(-1), 0))).contains(QStringLiteral("N0230")));
        // Nothing else fits in the columns.
        QVERIFY(!counter.run(QStringLiteral("update P_VIP set VIPNDay=31 where P_VIP='N0230'")));
        QVERIFY(!counter.run(QStringLiteral("update P_VIP set VIPNMonth=13 where P_VIP='N0230'")));
    }

    void expiringListsEndedCardsAndThoseWithin30Days()
    {
        // X_FREE is missing although its date has passed, because isXQ is false, and X_IN31 is one
        // day too late.
        QCOMPARE(listed(expiringQuery(Today)), (QStringList{"X_ENDED", "X_IN30"}));
    }

    void reminderQueriesSearchIndexes_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("index");
        // A window over the year end gives two ranges, and the index has to serve both of them.
        QTest::newRow("solar over the year end")
            << birthdayQuery(true, solarBirthdayRanges(Today, 16)).sql << "P_VIP_BirthMonthDay";
        QTest::newRow("lunar") << birthdayQuery(false, lunarBirthdayRanges(Today, 3)).sql << "P_VIP_NBirthMonthDay";
        QTest::newRow("expiring") << expiringQuery(Today).sql << "P_VIP_isXQ_EndDate";
    }
    void reminderQueriesSearchIndexes()
    {
        // 200,000 members: each opening must search, never read them all.
        QFETCH(QString, sql);
        QFETCH(QString, index);
        DataPacket plan;
        QString error;
        QVariantList params;
        // EXPLAIN QUERY PLAN does not run the statement, so each placeholder just needs some value
        // to be bound.
        for (qsizetype i = 0; i < sql.count(u'?'); ++i)
            params << 1;
        // This goes straight to the shop database, so the text is put through jet::translate here
        // first.
        QVERIFY2(counter.shop.query(QStringLiteral("EXPLAIN QUERY PLAN ") + jet::translate(sql), params, &plan, &error),
                 qPrintable(error));
        QStringList details;
        for (const Row &row : plan.rows)
            details << row.value(plan.indexOf(QStringLiteral("detail"))).toString();
        const QString text = details.join(QStringLiteral(" | "));
        // SQLite writes SCAN for a step that walks through a table or index and SEARCH for one
        // that jumps to the matching rows. One SCAN anywhere in the plan fails the test.
        QVERIFY2(!text.contains(QLatin1String("SCAN")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("USING INDEX ") + index), qPrintable(text));
    }

    // A month of birthdays is a twelfth of the members: the window reads a page at a time, the
    // days from today on first, over the year's end.
    void aLongListIsReadAPageAtATimeFromToday()
    {
        // Adds J001 to J250, all born on 1 January. Together with S1217, S1231 and S0102 the
        // window of 16 days then holds 253 members, more than one page.
        QVERIFY(counter.run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)"
                                           " INSERT INTO P_VIP (P_VIP, VIPName, VIPType, VIPStatus, VIPBirthDate)"
                                           " SELECT printf('J%03d', i), 'j', '计次卡', '正常使用', '1999-01-01 00:00:00' FROM n")));
        // The settings are written before the window is created, so it opens with 16 days and the
        // solar calendar.
        counter.pub->WriteUserSetting(QStringLiteral("VIPAlterDate"), QStringLiteral("16"));
        counter.pub->WriteUserSetting(QStringLiteral("VIPAlterNL"), QStringLiteral("true"));
        ScriptedPrompts prompts;
        TFrmBaseVIPAlter w;
        w.Today = Today;
        w.show();
        const TRemoteDataSet *list = w.birthdays();
        QCOMPARE(list->rowCount(), 100);
        QVERIFY(list->canFetchMore());
        QStringList shown;
        const int col = list->fieldIndex(QStringLiteral("P_VIP"));
        for (int r = 0; r < 4; ++r)
            shown << client::asText(list->valueAt(r, col));
        // The rows are read in list order: December comes before January, although 1217 is the
        // larger number.
        QCOMPARE(shown, (QStringList{"S1217", "S1231", "J001", "J002"}));
        // Ctrl+End reads the last page backwards: the year's first days end the list.
        DataGrid *grid = w.birthdayGrid();
        grid->setFocus();
        // The grid needs the focus first, as the key is handled by the widget itself.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(list->rowCount(), 100);
        QVERIFY(list->canFetchEarlier());
        // The last 100 of 253 rows are positions 153 to 252 counted from 0. J001 stands at
        // position 2, so the page starts with J152 and ends with J250 and S0102.
        QCOMPARE(client::asText(list->valueAt(99, col)), QStringLiteral("S0102"));
        QCOMPARE(client::asText(list->valueAt(98, col)), QStringLiteral("J250"));
        QCOMPARE(client::asText(list->valueAt(0, col)), QStringLiteral("J152"));
        // A print takes every row, not the page shown.
        prompts.onDialog(GridPrinter::PreviewName, [](QDialog *) { return int(QDialog::Rejected); });
        // The preview is closed at once by the handler above. Printing has still read the whole
        // list, so all 253 rows are there and nothing is left to fetch.
        w.PrintList();
        QCOMPARE(list->rowCount(), 253);
        QVERIFY(!list->canFetchMore());
        w.reject();
        // The members are shared by all tests, so the added ones must go again; no other number
        // starts with J.
        QVERIFY(counter.run(QStringLiteral("DELETE FROM P_VIP WHERE P_VIP LIKE 'J%'")));
    }

    void firstUseRemindsThreeDaysAheadByTheLunarBirthday()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPAlter w;
        w.Today = Today;
        w.show();
        // init() has emptied the settings, so these are the window's own defaults: three days,
        // lunar calendar, not shown at start, birthday page first.
        QCOMPARE(child<QSpinBox>(&w, "ReminderDays")->value(), 3);
        QVERIFY(!child<QCheckBox>(&w, "chkSolar")->isChecked());
        QVERIFY(!child<QCheckBox>(&w, "chkStartup")->isChecked());
        QCOMPARE(child<QTabWidget>(&w, "bsSkinPageControl1")->currentIndex(), 0);
        QCOMPARE(w.windowTitle(), QStringLiteral("会员提醒 今天新历:2026-12-17 农历:冬月初九(2026-11-09)"));
        QCOMPARE(numbers(w.birthdays()), QStringList{"N1109"});
        QCOMPARE(numbers(w.expiring()), (QStringList{"X_ENDED", "X_IN30"}));
        // Bottom-right of the free area, large enough to read, wholly on the screen.
        const QRect area = w.screen()->availableGeometry();
        QVERIFY2(area.contains(w.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(w.frameGeometry().x()).arg(w.frameGeometry().y()).arg(w.frameGeometry().width()).arg(w.frameGeometry().height())));
        // Up to 10 pixels are allowed between the window and the edges, which leaves room for the
        // frame.
        QVERIFY(w.geometry().right() >= area.right() - 10 && w.geometry().bottom() >= area.bottom() - 10);
        QVERIFY(w.width() >= 680 && w.height() >= 360);
        QVERIFY(prompts.messages.isEmpty());
        w.reject();
    }

    // A birthday and a card's end are days: the lists show them, print them and export them
    // without a time of day, whatever time is stored with them.
    void daysAreShownWithoutATime()
    {
        counter.pub->WriteUserSetting(QStringLiteral("VIPAlterNL"), QStringLiteral("true"));
        ScriptedPrompts prompts;
        TFrmBaseVIPAlter w;
        w.Today = Today;
        w.show();
        QCOMPARE(numbers(w.birthdays()), QStringList{"S1217"});
        // Reads the text the grid's model displays and not the stored value, so the formatting is
        // part of the check.
        auto shown = [](DataGrid *grid, const char *field, int row) {
            return grid->model()->index(row, grid->modelColumn(QLatin1String(field))).data().toString();
        };
        QCOMPARE(shown(w.birthdayGrid(), "VIPBirthDate", 0), QStringLiteral("2001-12-17"));
        const QStringList ends = {shown(w.expiringGrid(), "EndDate", 0), shown(w.expiringGrid(), "EndDate", 1)};
        // The order of the two cards is left open. X_IN30 is stored with 18:00, so a time left in
        // the text would show here.
        QVERIFY2(ends.contains(QStringLiteral("2027-01-16")) && ends.contains(QStringLiteral("2026-11-20")),
                 qPrintable(ends.join(u',')));
        w.reject();
    }

    // On any screen the window stands in the bottom-right corner of the free area, frame included,
    // at two thirds of its width and 55 % of its height, never below the designed size unless the
    // screen itself is smaller.
    void placedInTheCornerOfTheFreeArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("expected");
        // Two thirds of 1366 is 910 and 55 % of 728 is 400, both rounded down. A frame of 8 has 4
        // pixels on each side, so x = 1366 - 4 - 910 = 452 and y = 728 - 4 - 400 = 324.
        QTest::newRow("1366x768, task bar below") << QRect(0, 0, 1366, 728) << QSize(8, 34) << QRect(452, 324, 910, 400);
        QTest::newRow("1920x1080, no frame yet") << QRect(0, 0, 1920, 1080) << QSize(0, 30) << QRect(640, 486, 1280, 594);
        // The shares would be 533 by 330, both below the design, so 680 by 360 is kept and placed
        // 4 pixels from the right and bottom edges.
        QTest::newRow("small screen keeps the design") << QRect(0, 0, 800, 600) << QSize(8, 34) << QRect(116, 236, 680, 360);
        // The design's 680 does not fit into 640, so the width shrinks to 640 - 8 = 632. The
        // height of 360 still fits under the title bar, which leaves y = 36.
        QTest::newRow("a screen narrower than the design") << QRect(0, 0, 640, 400) << QSize(8, 34) << QRect(4, 36, 632, 360);
        // The area does not start at 0, so its left edge must be added: 1366 + 1024 - 4 - 682 =
        // 1704.
        QTest::newRow("second screen on the right") << QRect(1366, 0, 1024, 768) << QSize(8, 34) << QRect(1704, 342, 682, 422);
    }
    void placedInTheCornerOfTheFreeArea()
    {
        QFETCH(QRect, area);
        QFETCH(QSize, frame);
        QFETCH(QRect, expected);
        const QRect got = TFrmBaseVIPAlter::placement(area, QSize(680, 360), frame);
        QCOMPARE(got, expected);
        // The frame size is a total: half its width is the border on the left, right and bottom,
        // and the rest of its height is the title bar. For 8 by 34 that is 4 and 30.
        const QRect withFrame = got.adjusted(-frame.width() / 2, -(frame.height() - frame.width() / 2), frame.width() / 2,
                                             frame.width() / 2);
        QVERIFY(area.contains(withFrame));
    }

    void settingsAreKeptAsTheControlsChange()
    {
        ScriptedPrompts prompts;
        {
            // The inner block destroys this window before the next one is made, so the second can
            // know the choices only from the saved settings.
            TFrmBaseVIPAlter w;
            w.Today = Today;
            w.show();
            auto *days = child<QSpinBox>(&w, "ReminderDays");
            days->setValue(21);
            QCOMPARE(counter.pub->ReadUserSetting(QStringLiteral("VIPAlterDate")), QStringLiteral("21"));
            // A new count waits for the refresh.
            QCOMPARE(numbers(w.birthdays()), QStringList{"N1109"});
            child<QToolButton>(&w, "sbtRefresh")->click();
            // 21 days from 11-09 reach 11-30, which brings in N1130.
            QCOMPARE(numbers(w.birthdays()), (QStringList{"N1109", "N1130"}));
            // The calendar box reloads at once.
            child<QCheckBox>(&w, "chkSolar")->click();
            QCOMPARE(counter.pub->ReadUserSetting(QStringLiteral("VIPAlterNL")), QStringLiteral("true"));
            // The new count of 21 holds for the solar calendar too: the window runs to 7 January
            // and takes in S0102.
            QCOMPARE(numbers(w.birthdays()), (QStringList{"S0102", "S1217", "S1231"}));
            child<QCheckBox>(&w, "chkStartup")->click();
            QCOMPARE(counter.pub->ReadUserSetting(QStringLiteral("VIPAlter")), QStringLiteral("true"));
            w.reject();
        }
        TFrmBaseVIPAlter again;
        again.Today = Today;
        again.show();
        QCOMPARE(child<QSpinBox>(&again, "ReminderDays")->value(), 21);
        QVERIFY(child<QCheckBox>(&again, "chkSolar")->isChecked());
        QVERIFY(child<QCheckBox>(&again, "chkStartup")->isChecked());
        QCOMPARE(numbers(again.birthdays()), (QStringList{"S0102", "S1217", "S1231"}));
        // Left open past midnight: a refresh reckons from the new day, and the caption says so.
        again.Today = Today.addDays(1);
        child<QToolButton>(&again, "sbtRefresh")->click();
        // Reckoned from 18 December, S1217 is over, while the other two are still ahead.
        QCOMPARE(numbers(again.birthdays()), (QStringList{"S0102", "S1231"}));
        QVERIFY2(again.windowTitle().startsWith(QStringLiteral("会员提醒 今天新历:2026-12-18 农历:冬月初十")),
                 qPrintable(again.windowTitle()));
        QVERIFY(prompts.messages.isEmpty());
        again.reject();
    }

    void aDoubleClickShowsTheMemberOfAOneRowList()
    {
        ScriptedPrompts prompts;
        QList<QPair<qint64, bool>> shown;
        // Takes the place of the user: it notes which member the editor was opened for and whether
        // it is read-only, then closes it. The cast relies on the dialog of this name being a
        // TFrmBaseVIPEdit.
        prompts.onDialog(QStringLiteral("FrmBaseVIPEdit"), [&](QDialog *d) {
            auto *editor = static_cast<TFrmBaseVIPEdit *>(d);
            shown << qMakePair(editor->MemberKey, editor->ViewOnly);
            return int(QDialog::Rejected);
        });
        TFrmBaseVIPAlter w;
        w.Today = Today;
        w.show();
        // The test depends on exactly one birthday being listed, which holds for the default lunar
        // window of three days.
        QCOMPARE(w.birthdays()->rowCount(), 1);
        w.ShowMember(w.birthdayGrid());
        const qint64 key = counter.value(QStringLiteral("select Aut_ID from P_VIP where P_VIP='N1109'")).toLongLong();
        QCOMPARE(shown, (QList<QPair<qint64, bool>>{{key, true}}));
        // Two expiring cards: nothing opens.
        QCOMPARE(w.expiring()->rowCount(), 2);
        w.ShowMember(w.expiringGrid());
        // The count is still 1 from the birthday list, so no second editor was opened.
        QCOMPARE(shown.size(), 1);
        w.reject();
    }

    void printShowsTheActivePageUnderTheCaption()
    {
        ScriptedPrompts prompts;
        QString title;
        // Keeps the preview's title before closing it; the dialog may no longer exist once the
        // click returns.
        prompts.onDialog(GridPrinter::PreviewName, [&](QDialog *d) {
            title = d->windowTitle();
            return int(QDialog::Rejected);
        });
        TFrmBaseVIPAlter w;
        w.Today = Today;
        w.show();
        child<QTabWidget>(&w, "bsSkinPageControl1")->setCurrentIndex(1);
        // The expiring page was made active first, so the button has to print that grid.
        child<QToolButton>(&w, "sptEdit")->click();
        QCOMPARE(prompts.dialogs, QStringList{GridPrinter::PreviewName});
        QCOMPARE(title, w.windowTitle());
        // The controls must be usable again after the preview is closed.
        QVERIFY(child<QSpinBox>(&w, "ReminderDays")->isEnabled());
        w.reject();
    }

    void closingKeepsBothGridLayouts()
    {
        ScriptedPrompts prompts;
        {
            TFrmBaseVIPAlter w;
            w.Today = Today;
            w.show();
            // The moved column is the change to look for. reject() closes the window, and the
            // layout has to be saved by then.
            w.birthdayGrid()->moveColumn(QStringLiteral("VIPMobile"), 0);
            w.reject();
        }
        TFrmBaseVIPAlter again;
        again.Today = Today;
        again.show();
        QCOMPARE(again.birthdayGrid()->columnPosition(QStringLiteral("VIPMobile")), 0);
        // The other grid still starts with P_VIP, so the two layouts are kept apart and the moved
        // column did not spread.
        QCOMPARE(again.expiringGrid()->columnPosition(QStringLiteral("P_VIP")), 0);
        again.reject();
    }

    void functionThreeThousandSixIsTheReminderWindow()
    {
        const client::FunctionTable table = client::FunctionTable::standard();
        const auto *entry = table.find(3006);
        QVERIFY(entry && entry->create);
        // Created without a parent, so nothing else would delete the window; the unique_ptr owns
        // it.
        std::unique_ptr<QWidget> w(entry->create(nullptr));
        QVERIFY(qobject_cast<TFrmBaseVIPAlter *>(w.get()));
        // The object name must equal the name in the function table's entry.
        QCOMPARE(w->objectName(), entry->name);
    }
};

// These tests open real windows and need a full QApplication, unlike tests that run under
// QTEST_GUILESS_MAIN.
QTEST_MAIN(TestReminders)
#include "tst_reminders.moc"
