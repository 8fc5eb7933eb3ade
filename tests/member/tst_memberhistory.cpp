/*
 * Seeds rows for a few cards on a started server, opens the history window on one card and
 * compares what its pages list. Each test makes its own window and sets the card key and a fixed
 * today before showing it, because showing already loads a range that depends on both. Page 0
 * lists bills, page 1 top-ups and page 2 points movements. The server and its rows are shared by
 * the tests, so each test either reads the rows seeded at the start or adds a card of its own.
 */
#include "CounterFixture.h"

#include "client/grid/DataGrid.h"
#include "client/member/UBaseVIPHistory.h"

#include "client/core/ClientValues.h"

#include <QRegularExpression>

using namespace member;

// A card's history over a real server: the range is whole days, and only the card's own rows show.
class TestMemberHistory : public QObject
{
    Q_OBJECT

    CounterFixture counter;
    // Both keys stay -1 until the card is added at the start of the run; the tests hand them to
    // the window as they are.
    qint64 key = -1;
    qint64 other = -1;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        key = counter.addMember(QStringLiteral("H100"));
        other = counter.addMember(QStringLiteral("H200"));
        // Puts one row at the same moment into each of three tables, so the first three pages must
        // show the same count and one expected number covers them all.
        auto movement = [this](qint64 member, const char *at) {
            counter.run(QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Date, P_Money) values (?, 'H', ?, 10)"),
                        {member, QString::fromLatin1(at)});
            counter.run(QStringLiteral("insert into D_YW (VIPAut_ID, YID, YDate) values (?, 'Y', ?)"),
                        {member, QString::fromLatin1(at)});
            counter.run(QStringLiteral("insert into P_VIPRecord (PAut_ID, P_Date, P_Record) values (?, ?, 1)"),
                        {member, QString::fromLatin1(at)});
        };
        // The four moments sit on both edges of the leap day. A range ending at 2028-02-29
        // 00:00:00 would lose the 23:59:59 row, and one that took in the next midnight would count
        // 3 instead of 2.
        movement(key, "2028-02-28 23:59:59");
        movement(key, "2028-02-29 00:00:00");
        movement(key, "2028-02-29 23:59:59");
        movement(key, "2028-03-01 00:00:00");
        // Noon on the leap day lies inside the tested ranges, so a query that forgot the card
        // would list one row too many.
        movement(other, "2028-02-29 12:00:00");
    }
    void cleanupTestCase() { counter.stop(); }

    void rangesAreWholeDays_data()
    {
        QTest::addColumn<int>("period");      // -1: the day typed
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("rows");
        QTest::newRow("the leap day typed") << -1 << QDate(2028, 2, 29) << 2;
        QTest::newRow("today on the leap day") << 0 << QDate(2028, 2, 29) << 2;
        // February holds the row of the 28th and both rows of the 29th; the one at midnight on 1
        // March falls outside, which leaves 3.
        QTest::newRow("this month") << 2 << QDate(2028, 2, 10) << 3;
        // Counting back from the 31st is the awkward case: February has no such day, yet the range
        // must still cover the whole month up to the 29th.
        QTest::newRow("last month from March") << 5 << QDate(2028, 3, 31) << 3;
        QTest::newRow("this week") << 1 << QDate(2028, 3, 1) << 4;   // Sunday the 27th to Saturday
        // On the first day of 2029 last year is all of 2028, so all four rows of the card count.
        QTest::newRow("last year") << 6 << QDate(2029, 1, 1) << 4;
    }
    void rangesAreWholeDays()
    {
        QFETCH(int, period);
        QFETCH(QDate, today);
        QFETCH(int, rows);
        ScriptedPrompts prompts;
        TFrmBaseVIPHistory w;
        w.MemberKey = key;
        // Replaces the window's idea of the current day, so the periods give the same range
        // whenever the test runs.
        w.today = [today] { return today; };
        w.show();
        if (period < 0) {
            // Setting a range by hand needs LoadHistory to read it, while SetPeriod below reads at
            // once: its row counts are checked with no further call.
            w.SetRange(today, today);
            QVERIFY(w.LoadHistory());
        } else {
            w.SetPeriod(period);
        }
        for (int page = 0; page < 3; ++page)
            QCOMPARE(w.rowCount(page), rows);
        // Nothing is seeded for the fourth page, so it must stay empty in every range.
        QCOMPARE(w.rowCount(3), 0);
        QVERIFY(prompts.texts().isEmpty());
    }

    // Shown, the window starts on this year; the other card's rows never show.
    void startsOnThisYearWithTheCardsOwnRows()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPHistory w;
        w.MemberKey = other;
        w.today = [] { return QDate(2028, 6, 1); };
        w.show();
        QCOMPARE(w.range().first, QDate(2028, 1, 1));
        QCOMPARE(w.range().last, QDate(2028, 12, 31));
        // The same year also holds the first card's four rows in each table; the single row here
        // shows that the window filters by MemberKey.
        QCOMPARE(w.rowCount(0), 1);
        QCOMPARE(w.rowCount(1), 1);
    }

    // The points page lists every movement of the card's points, as the points report does: an
    // adjustment, the points of a bill, a redemption (taken off) and a referral credit; the lines'
    // states read as words, what a top-up credited as the top-up window titles it.
    void everyPointsMovementAndLineStatesInWords()
    {
        const qint64 card = counter.addMember(QStringLiteral("H400"));
        counter.run(QStringLiteral("insert into P_VIPRecord (PAut_ID, P_VIP, PYID, P_Date, P_Record, PRemark) "
                                   "values (?, 'H400', 'R1', '2028-05-02 09:00:00', 20, '手工加分')"), {card});
        // Bill Y1 has two lines, with 35 and 0 points, and Y2 has one with 5. The points page must
        // show one movement for each bill, while the bills page shows all three lines.
        counter.run(QStringLiteral("insert into D_YW (VIPAut_ID, P_VIP, YID, YDate, BID, JRecord, IOType) values "
                                   "(?, 'H400', 'Y1', '2028-05-02 10:00:00', 1, 35, 2), (?, 'H400', 'Y1', '2028-05-02 10:00:00', 1, 0, 1), "
                                   "(?, 'H400', 'Y2', '2028-05-03 10:00:00', 1, 5, 0)"), {card, card, card});
        // The redemption is stored as a positive 30; the page has to turn it into -30, since
        // redeemed points leave the card.
        counter.run(QStringLiteral("insert into P_VIPDHRecord (PAut_ID, P_VIP, PYID, P_Date, P_Record, PRemark, PType) "
                                   "values (?, 'H400', 'D1', '2028-05-04 11:00:00', 30, '积分换储值', '兑换储值')"), {card});
        // A referral row holds card numbers instead of the key. The card in RVIP gets the points,
        // and the one in VIP shows up in the remark, as in "推荐积分 H500 10".
        counter.run(QStringLiteral("insert into P_VIPResumeVIP (VIP, RVIP, RType, AddRecord, CalTime) "
                                   "values ('H500', 'H400', '介绍', 10, '2028-05-05 12:00:00')"));
        // Another card's movements stay out.
        counter.run(QStringLiteral("insert into P_VIPResumeVIP (VIP, RVIP, RType, AddRecord, CalTime) "
                                   "values ('H400', 'H500', '介绍', 10, '2028-05-05 12:00:00')"));
        ScriptedPrompts prompts;
        TFrmBaseVIPHistory w;
        w.MemberKey = card;
        w.today = [] { return QDate(2028, 6, 1); };
        w.show();
        QVERIFY(prompts.texts().isEmpty());
        DataGrid *points = w.grid(2);
        // One adjustment, two bills, one redemption and one referral make 5. The zero line of Y1
        // adds no movement, nor does the referral credited to H500.
        QCOMPARE(w.rowCount(2), 5);
        // Newest first: what each movement says and what it did to the points.
        QStringList moved;
        for (int row = 0; row < points->model()->rowCount(); ++row) {
            // Finds the column by its field name, so the order of columns doesn't matter, and
            // reads the edit role to get the value behind the cell instead of its display text.
            auto cell = [&](const char *field) {
                return points->model()->index(row, points->modelColumn(QLatin1String(field))).data(Qt::EditRole);
            };
            // Joining remark and points lets one comparison check wording, sign and order
            // together.
            moved << cell("PRemark").toString() + u' ' + client::asMoney(cell("P_Record")).toString(0);
        }
        QCOMPARE(moved, (QStringList{QStringLiteral("推荐积分 H500 10"), QStringLiteral("积分换储值 -30"),
                                     QStringLiteral("消费积分 5"), QStringLiteral("消费积分 35"),
                                     QStringLiteral("手工加分 20")}));

        DataGrid *bills = w.grid(0);
        // These cells are read with the default display role, so the words are compared and not
        // the stored 0, 1 and 2. The Y2 line comes first because its bill is a day newer.
        QStringList states;
        for (int row = 0; row < bills->model()->rowCount(); ++row)
            states << bills->model()->index(row, bills->modelColumn(QStringLiteral("IOType"))).data().toString();
        QCOMPARE(states, (QStringList{QStringLiteral("处理中"), QStringLiteral("可取"), QStringLiteral("已取")}));
        QCOMPARE(w.grid(1)->column(QStringLiteral("SJMoney"))->title, QStringLiteral("实到金额"));
    }

    // A busy card's three years: the first screen is read, the rest waits at the server and
    // comes as the grid scrolls, newest first; every column is titled in Chinese.
    void aBusyCardIsReadAPageAtATime()
    {
        const qint64 busy = counter.addMember(QStringLiteral("H300"));
        QString error;
        // The recursive query makes 250 bills, B0001 to B0250, each one hour later than the one
        // before. The last falls on 11 January, so all of them lie inside the year shown at
        // opening.
        QVERIFY2(counter.shop.execNative(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 250)"
                                                        " insert into D_YW (VIPAut_ID, YID, YDate) select %1, printf('B%04d', i),"
                                                        " datetime('2028-01-01 08:00:00', '+' || i || ' hours') from n")
                                             .arg(busy),
                                         &error),
                 qPrintable(error));
        ScriptedPrompts prompts;
        TFrmBaseVIPHistory w;
        w.MemberKey = busy;
        w.today = [] { return QDate(2028, 6, 1); };
        w.show();
        // Only the first 100 of the 250 rows have been fetched at this point; the count is of rows
        // read so far, not of rows stored.
        QCOMPARE(w.rowCount(0), 100);
        DataGrid *bills = w.grid(0);
        const int yid = bills->modelColumn(QStringLiteral("YID"));
        QCOMPARE(bills->model()->index(0, yid).data().toString(), QStringLiteral("B0250"));
        // The key press needs the focus and a current cell to start from. Ctrl+End then moves to
        // the last row, which makes the grid fetch the remaining 150.
        bills->setFocus();
        bills->setCurrentIndex(bills->model()->index(0, yid));
        QTest::keyClick(bills, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(w.rowCount(0), 250);
        QCOMPARE(bills->currentIndex().row(), 249);
        QCOMPARE(bills->model()->index(249, yid).data().toString(), QStringLiteral("B0001"));

        // Matches any Han character, so a visible column whose title fell back to a bare field
        // name fails, even on a page without rows.
        const QRegularExpression chinese(QStringLiteral("\\p{Han}"));
        for (int page = 0; page < 4; ++page)
            for (const DataGrid::Column &c : w.grid(page)->columns())
                if (c.visible)
                    QVERIFY2(c.title.contains(chinese), qPrintable(QStringLiteral("page %1: %2 titled %3").arg(page).arg(c.field, c.title)));
        QVERIFY(prompts.texts().isEmpty());
    }
};

QTEST_MAIN(TestMemberHistory)
#include "tst_memberhistory.moc"
