#include "support/CounterSession.h"

#include "client/core/ListCore.h"
#include "client/core/UDM.h"
#include "client/grid/DataGrid.h"
#include "common/Currency.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QtTest>

// A list of a years-old shop in the grid: read a page at a time as it scrolls, totals from the
// server, title order from the server while rows are missing, mended when its cursor is lost.
class TestPagedList : public QObject
{
    Q_OBJECT

    CounterSession session;

private slots:
    void initTestCase();
    void listOpensWithOnePageAndTheServersTotals();
    void scrollingToTheEndReadsEveryRowAndSumsExactly();
    void titleClickOnAPartialListHasTheServerOrderIt();
    void lostCursorIsMendedWhereTheListHadCome();
    void aListReadAgainComesInTheSameOrder_data();
    void aListReadAgainComesInTheSameOrder();
    void footerAddedLaterAsksTheServerForItsTotal();
    void totalsWaitForTheFirstScreen();
    void ctrlEndReadsTheLastPageBackwards_data();
    void ctrlEndReadsTheLastPageBackwards();

private:
    struct List
    {
        explicit List(TDM *dm, bool footers = true);
        ListCore core;
        DataGrid grid;
    };
};

namespace {

constexpr int Rows = 250000;

qint64 rawAmount(qint64 i)
{
    return (i % 997) * 1001 + 1;
}

Currency expectedSum()
{
    qint64 raw = 0;
    for (qint64 i = 1; i <= Rows; ++i)
        raw += rawAmount(i);
    return Currency::fromRaw(raw);
}

DataGrid::Column column(const char *field, DataGrid::Footer footer = DataGrid::Footer::None)
{
    DataGrid::Column c;
    c.field = QLatin1String(field);
    c.footer = footer;
    return c;
}

// Scrolls as an operator dragging to the end would, until nothing more comes.
void scrollToTheEnd(DataGrid &grid, int guard = 10000)
{
    while (grid.dataSet()->canFetchMore() && guard-- > 0) {
        grid.scrollToBottom();
        QCoreApplication::processEvents();
    }
}

} // namespace

TestPagedList::List::List(TDM *dm, bool footers)
    : core(dm, QStringLiteral("P_VIPMoney"), QStringLiteral("DPSQL2"))
{
    grid.setColumns({column("Aut_ID", footers ? DataGrid::Footer::Count : DataGrid::Footer::None), column("P_VIP"),
                     column("P_Money", footers ? DataGrid::Footer::Sum : DataGrid::Footer::None), column("P_Date")});
    grid.setFooterRowCount(1);
    core.setGrid(&grid);
    grid.resize(600, 300);
    grid.show();
}

void TestPagedList::initTestCase()
{
    // Movements written straight into the file: amounts of four places whose float sum drifts.
    const QString seed = QStringLiteral(
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                             " INSERT INTO P_VIPMoney (PAut_ID, P_VIP, P_Date, P_Money, PRemark, BCAut_ID)"
                             " SELECT i %% 5000, 'V' || (i %% 5000), '2026-01-01 08:00:00', ((i %% 997) * 1001 + 1) / 10000.0,"
                             " '充值', i %% 4384 FROM n;")
                             .arg(Rows)
                             .replace(QLatin1String("%%"), QLatin1String("%"));
    QString error;
    QVERIFY2(session.start({seed}, &error), qPrintable(error));
}

void TestPagedList::listOpensWithOnePageAndTheServersTotals()
{
    List list(session.dm.get());
    QString error;
    QVERIFY2(list.core.ReloadList({}, &error), qPrintable(error));
    TRemoteDataSet *ds = list.core.dataSet();
    QCOMPARE(ds->rowCount(), ListCore::FirstPage);
    QVERIFY(ds->canFetchMore());
    // The first page is shown before the totals: they follow in a second request.
    QVERIFY(list.grid.footerText(QStringLiteral("P_Money")).isEmpty());
    // The footers are the whole list's, not the page's.
    QTRY_COMPARE(list.grid.footerText(QStringLiteral("Aut_ID")), QString::number(Rows));
    QCOMPARE(list.grid.footerText(QStringLiteral("P_Money")), expectedSum().toString(2));
    QCOMPARE(ds->rowCount(), ListCore::FirstPage);
}

void TestPagedList::scrollingToTheEndReadsEveryRowAndSumsExactly()
{
    List list(session.dm.get());
    QString error;
    QVERIFY2(list.core.ReloadList({}, &error), qPrintable(error));
    QTRY_VERIFY(!list.grid.footerText(QStringLiteral("P_Money")).isEmpty());
    const QString serverSum = list.grid.footerText(QStringLiteral("P_Money"));
    scrollToTheEnd(list.grid);
    TRemoteDataSet *ds = list.core.dataSet();
    QVERIFY(!ds->canFetchMore());
    QCOMPARE(list.grid.model()->rowCount(), Rows);
    // Every row once, in the server's order.
    const int key = ds->fieldIndex(QStringLiteral("Aut_ID"));
    const int money = ds->fieldIndex(QStringLiteral("P_Money"));
    Currency sum;
    for (int r = 0; r < Rows; ++r) {
        if (ds->valueAt(r, key).toLongLong() != r + 1)
            QFAIL(qPrintable(QStringLiteral("row %1 holds key %2").arg(r).arg(ds->valueAt(r, key).toLongLong())));
        sum += ds->valueAt(r, money).value<Currency>();
    }
    QCOMPARE(sum, expectedSum());
    // Now summed here, over the same rows: the same figure.
    QCOMPARE(list.grid.footerText(QStringLiteral("P_Money")), serverSum);
    QCOMPARE(list.grid.footerText(QStringLiteral("Aut_ID")), QString::number(Rows));
    // The grid can show the last rows.
    list.grid.scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(list.grid.rowAt(list.grid.viewport()->height() / 2) > Rows - 50);
}

void TestPagedList::titleClickOnAPartialListHasTheServerOrderIt()
{
    List list(session.dm.get());
    QString error;
    // The movements of some shifts: many more than a page.
    SqlCondition shifts;
    shifts.text = QStringLiteral("BCAut_ID < ?");
    shifts.params = {qint64(200)};
    QVERIFY2(list.core.ReloadList(shifts, &error), qPrintable(error));
    Currency shiftsSum;
    for (qint64 i = 1; i <= Rows; ++i)
        if (i % 4384 < 200)
            shiftsSum += Currency::fromRaw(rawAmount(i));
    QHeaderView *header = list.grid.horizontalHeader();
    const int moneyColumn = list.grid.modelColumn(QStringLiteral("P_Money"));
    auto clickTitle = [&] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(moneyColumn) + 5, header->height() / 2));
    };
    TRemoteDataSet *ds = list.core.dataSet();
    const int money = ds->fieldIndex(QStringLiteral("P_Money"));
    clickTitle();
    // The smallest amounts of the whole list, not of the page that was here.
    QVERIFY(ds->canFetchMore());
    QCOMPARE(ds->rowCount(), ListCore::FirstPage);
    QCOMPARE(ds->valueAt(0, money).value<Currency>().raw(), 1);
    for (int r = 1; r < ListCore::FirstPage; ++r)
        QVERIFY(ds->valueAt(r - 1, money).value<Currency>() <= ds->valueAt(r, money).value<Currency>());
    QCOMPARE(list.grid.sortField(), QStringLiteral("P_Money"));
    QCOMPARE(header->sortIndicatorSection(), moneyColumn);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickTitle();
    QCOMPARE(ds->valueAt(0, money).value<Currency>().raw(), rawAmount(996));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // The order keeps the condition, and the totals are the condition's.
    QTRY_COMPARE(list.grid.footerText(QStringLiteral("P_Money")), shiftsSum.toString(2));
    // A reload drops the order.
    QVERIFY(list.core.Refresh(&error));
    QCOMPARE(ds->valueAt(0, ds->fieldIndex(QStringLiteral("Aut_ID"))).toLongLong(), 1);
    QCOMPARE(header->sortIndicatorSection(), -1);
}

void TestPagedList::lostCursorIsMendedWhereTheListHadCome()
{
    List list(session.dm.get(), false);
    QString error;
    QVERIFY2(list.core.ReloadList({}, &error), qPrintable(error));
    TRemoteDataSet *ds = list.core.dataSet();
    for (int i = 0; i < 3; ++i)
        QVERIFY(ds->fetchMore());
    const int had = ds->rowCount();
    ds->setCurrentRow(had - 7);

    // The connection is made anew (the login resumes by its token): the server let the cursor go.
    ServerConnection *conn = session.dm->SocketCon;
    QVERIFY2(conn->connectToServer(session.dm->host(), session.dm->port(), &error, session.dm->token()), qPrintable(error));
    QVERIFY(!conn->loggedInOperator().isEmpty());

    QSignalSpy failed(&list.core, &ListCore::failed);
    QSignalSpy reset(ds, &ClientDataSet::dataReset);
    QVERIFY(!ds->fetchMore());
    QTRY_COMPARE(reset.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(ds->rowCount() >= had);
    QVERIFY(ds->canFetchMore());
    QCOMPARE(ds->currentRow(), had - 7);
    QCOMPARE(ds->valueAt(had - 1, ds->fieldIndex(QStringLiteral("Aut_ID"))).toLongLong(), had);
    // And reads on from there.
    QVERIFY(ds->fetchMore());
    QCOMPARE(ds->valueAt(ds->rowCount() - 1, ds->fieldIndex(QStringLiteral("Aut_ID"))).toLongLong(), ds->rowCount());
}

void TestPagedList::aListReadAgainComesInTheSameOrder_data()
{
    QTest::addColumn<bool>("narrowed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("descending");
    // An index on the condition's column would give its own order; the amounts repeat every 997 rows.
    QTest::newRow("no title, a condition an index serves") << true << QString() << false;
    QTest::newRow("a title whose values repeat") << false << QStringLiteral("P_Money") << false;
    QTest::newRow("the same, descending, narrowed") << true << QStringLiteral("P_Money") << true;
}

void TestPagedList::aListReadAgainComesInTheSameOrder()
{
    QFETCH(bool, narrowed);
    QFETCH(QString, title);
    QFETCH(bool, descending);
    List list(session.dm.get(), false);
    QString error;
    SqlCondition shifts;
    if (narrowed) {
        shifts.text = QStringLiteral("BCAut_ID < ?");
        shifts.params = {qint64(300)};
    }
    QVERIFY2(list.core.ReloadList(shifts, &error), qPrintable(error));
    if (!title.isEmpty())
        QVERIFY2(list.core.SortBy(title, descending ? Qt::DescendingOrder : Qt::AscendingOrder, &error), qPrintable(error));
    TRemoteDataSet *ds = list.core.dataSet();
    for (int i = 0; i < 2; ++i)
        QVERIFY(ds->fetchMore());
    const int key = ds->fieldIndex(QStringLiteral("Aut_ID"));
    const int money = ds->fieldIndex(QStringLiteral("P_Money"));
    QList<qint64> keys;
    for (int r = 0; r < ds->rowCount(); ++r)
        keys << ds->valueAt(r, key).toLongLong();
    // Equal titles are kept in the order of their keys, in the title's direction.
    for (int r = 1; r < keys.size(); ++r) {
        const bool tie = title.isEmpty() || ds->valueAt(r - 1, money) == ds->valueAt(r, money);
        if (tie && (descending ? keys[r - 1] <= keys[r] : keys[r - 1] >= keys[r]))
            QFAIL(qPrintable(QStringLiteral("rows %1 and %2 hold keys %3 and %4").arg(r - 1).arg(r).arg(keys[r - 1]).arg(keys[r])));
    }

    // The cursor is lost and the list read again as far as it had come: the same rows in the same places.
    ServerConnection *conn = session.dm->SocketCon;
    QVERIFY2(conn->connectToServer(session.dm->host(), session.dm->port(), &error, session.dm->token()), qPrintable(error));
    QSignalSpy reset(ds, &ClientDataSet::dataReset);
    QVERIFY(!ds->fetchMore());
    QTRY_COMPARE(reset.count(), 1);
    QVERIFY(ds->rowCount() >= keys.size());
    for (int r = 0; r < keys.size(); ++r)
        if (ds->valueAt(r, key).toLongLong() != keys[r])
            QFAIL(qPrintable(QStringLiteral("row %1 held key %2, now %3").arg(r).arg(keys[r]).arg(ds->valueAt(r, key).toLongLong())));
}

void TestPagedList::footerAddedLaterAsksTheServerForItsTotal()
{
    List list(session.dm.get(), false);
    QString error;
    QVERIFY2(list.core.ReloadList({}, &error), qPrintable(error));
    QVERIFY(list.grid.footerText(QStringLiteral("P_Money")).isEmpty());
    // A layout that sums the amounts, applied to the open list.
    DataGrid::Column c = *list.grid.column(QStringLiteral("P_Money"));
    c.footer = DataGrid::Footer::Sum;
    list.grid.setColumn(c);
    QTRY_COMPARE(list.grid.footerText(QStringLiteral("P_Money")), expectedSum().toString(2));
    QVERIFY(list.core.dataSet()->canFetchMore());
}

// The totals of a long list are a read of every row: they are asked once its first page is on
// the screen, never before (a list not shown asks none).
void TestPagedList::totalsWaitForTheFirstScreen()
{
    List list(session.dm.get());
    list.grid.hide();
    QString error;
    QVERIFY2(list.core.ReloadList({}, &error), qPrintable(error));
    TRemoteDataSet *ds = list.core.dataSet();
    QTest::qWait(200);
    QVERIFY(ds->totalsPending());
    QVERIFY(list.grid.footerText(QStringLiteral("P_Money")).isEmpty());
    list.grid.show();
    QTRY_COMPARE(list.grid.footerText(QStringLiteral("P_Money")), expectedSum().toString(2));
    QCOMPARE(list.grid.footerText(QStringLiteral("Aut_ID")), QString::number(Rows));
    QVERIFY(!ds->totalsPending());
}

void TestPagedList::ctrlEndReadsTheLastPageBackwards_data()
{
    QTest::addColumn<bool>("narrowed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("descending");
    QTest::newRow("in the key's order") << false << QString() << false;
    // The amounts repeat every 997 rows: the key orders the equal ones, either way.
    QTest::newRow("by a title, descending") << false << QStringLiteral("P_Money") << true;
    QTest::newRow("narrowed, by a title") << true << QStringLiteral("P_Money") << false;
}

// Ctrl+End on a list of a quarter of a million rows shows its last rows at once: the list is read
// from its end, backwards, a page at a time as the grid scrolls up; the rows are those the list
// read forwards ends with, numbered by the count, and Ctrl+Home goes back to the first.
void TestPagedList::ctrlEndReadsTheLastPageBackwards()
{
    QFETCH(bool, narrowed);
    QFETCH(QString, title);
    QFETCH(bool, descending);
    List list(session.dm.get());
    QString error;
    SqlCondition shifts;
    QString where;
    if (narrowed) {
        shifts.text = QStringLiteral("BCAut_ID < ?");
        shifts.params = {qint64(300)};
        where = QStringLiteral(" where BCAut_ID < 300");
    }
    QVERIFY2(list.core.ReloadList(shifts, &error), qPrintable(error));
    if (!title.isEmpty())
        QVERIFY2(list.core.SortBy(title, descending ? Qt::DescendingOrder : Qt::AscendingOrder, &error), qPrintable(error));
    // The whole list's keys, in its order, as the list would read them forwards.
    const QString direction = descending ? QStringLiteral(" desc") : QString();
    DataPacket all;
    QVERIFY2(session.dm->Query(QStringLiteral("select Aut_ID from P_VIPMoney%1 order by %2rowid%3")
                                   .arg(where, title.isEmpty() ? QString() : title + direction + QStringLiteral(", "), direction),
                               {}, &all, &error),
             qPrintable(error));
    QList<qint64> expected;
    for (const Row &r : all.rows)
        expected << r.value(0).toLongLong();
    QVERIFY(expected.size() > 2000);

    TRemoteDataSet *ds = list.core.dataSet();
    const int key = ds->fieldIndex(QStringLiteral("Aut_ID"));
    auto keysHere = [&] {
        QList<qint64> keys;
        for (int r = 0; r < ds->rowCount(); ++r)
            keys << ds->valueAt(r, key).toLongLong();
        return keys;
    };
    list.grid.setFocus();
    QTest::keyClick(&list.grid, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(ds->rowCount(), ListCore::FirstPage);
    QVERIFY(!ds->canFetchMore());
    QVERIFY(ds->canFetchEarlier());
    QCOMPARE(keysHere(), expected.mid(expected.size() - ListCore::FirstPage));
    QCOMPARE(list.grid.currentIndex().row(), ListCore::FirstPage - 1);
    QCOMPARE(ds->currentRow(), ListCore::FirstPage - 1);
    if (!title.isEmpty())
        QCOMPARE(list.grid.horizontalHeader()->sortIndicatorOrder(), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    // Numbered from the end once the count is there; the footers are the whole list's.
    QTRY_COMPARE(list.grid.indicatorText(ListCore::FirstPage - 1), QString::number(expected.size()));
    QCOMPARE(list.grid.indicatorText(0), QString::number(expected.size() - ListCore::FirstPage + 1));
    QCOMPARE(list.grid.footerText(QStringLiteral("Aut_ID")), QString::number(expected.size()));
    // The indicator column grows to the numbers it shows.
    const QHeaderView *numbers = list.grid.verticalHeader();
    QTRY_VERIFY2(numbers->width() > numbers->fontMetrics().horizontalAdvance(QString::number(expected.size())) + 8,
                 qPrintable(QString::number(numbers->width())));

    // Up to the top: the rows before come, in their place, the grid still on its row.
    list.grid.verticalScrollBar()->setValue(0);
    QTRY_COMPARE(ds->rowCount(), ListCore::FirstPage + ListCore::NextPages);
    QCOMPARE(keysHere(), expected.mid(expected.size() - ds->rowCount()));
    QCOMPARE(ds->currentRow(), ds->rowCount() - 1);
    QVERIFY(list.grid.rowAt(0) > 0);
    QCOMPARE(list.grid.indicatorText(0), QString::number(expected.size() - ds->rowCount() + 1));
    // The arrow keys up from the first row read on.
    list.grid.setCurrentIndex(list.grid.model()->index(0, 1));
    QTest::keyClick(&list.grid, Qt::Key_Up);
    QCOMPARE(ds->rowCount(), ListCore::FirstPage + 2 * ListCore::NextPages);
    QCOMPARE(keysHere(), expected.mid(expected.size() - ds->rowCount()));
    QCOMPARE(list.grid.currentIndex().row(), ListCore::NextPages - 1);

    QTest::keyClick(&list.grid, Qt::Key_Home, Qt::ControlModifier);
    QVERIFY(ds->canFetchMore());
    QVERIFY(!ds->canFetchEarlier());
    QCOMPARE(keysHere(), expected.mid(0, ListCore::FirstPage));
    QCOMPARE(list.grid.currentIndex().row(), 0);
    QCOMPARE(list.grid.indicatorText(0), QStringLiteral("1"));
}

QTEST_MAIN(TestPagedList)
#include "tst_pagedlist.moc"
