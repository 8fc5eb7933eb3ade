/*
 * Runs one server over a database with a table of 2500 known rows and reads that table in pages.
 * An open with a page size returns the first rows and a cursor number; fetch appends further rows
 * and sets the number to 0 when the result is finished. Most tests go through a ServerConnection,
 * while the last two drive ResultCursors directly with a clock they move themselves. Server, main
 * connection and table are shared, so a test that changes rows puts them back and cursors left
 * open on the main connection are closed.
 */
#include "support/TestServer.h"

#include "common/Currency.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"
#include "server/datamodule/ResultCursors.h"
#include "server/datamodule/ServerBudget.h"

#include <QCborArray>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

// Results read a page at a time over a real QMServer: cursors, their snapshot, their end, totals.
class TestPaging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pagesGiveTheWholeResultOnceInOrder_data();
    void pagesGiveTheWholeResultOnceInOrder();
    void openWithoutPageSizeIsAnsweredWhole();
    void totalsCoverTheWholeResultExactly();
    void totalsOfAnEmptyResult();
    void sumOfAColumnThatIsNoNumberIsRefused();
    void computedColumnsAreAnsweredWhole();
    void pagesSeeOneSnapshotWhileAnotherCounterWrites();
    void ownWritesGoOnWhileACursorIsOpen();
    void cursorBelongsToItsConnectionAndEndsWithIt();
    void closedCursorLetsGoOfItsSnapshot();
    void theCursorReadLongestAgoGivesWayToANewOne();
    void malformedPagingRequestsAreRefused_data();
    void malformedPagingRequestsAreRefused();
    void pageStopsEarlyOnLargeRows();
    void idleCursorExpires();
    void readCursorEndsAfterItsLife();

private:
    QCborMap send(ServerConnection &conn, QCborMap request);
    // A connection of our own to the database behind the server's back.
    bool shopExec(const QString &sql, const QVariantList &params = {});
    // Whether a checkpoint can empty the journal: false while some reader holds an older snapshot.
    bool journalCanBeEmptied();

    // Declared before the connection, so it is destroyed after it.
    TestServer m_server;
    // The connection most tests use. Tests that need a second counter, or that must disconnect,
    // make their own.
    ServerConnection m_conn;
};

namespace {

// Many expected counts rest on this number, and so do the page sizes in the data rows, which are
// written as plain figures.
constexpr int Rows = 2500;

// Amounts whose float sum drifts: the exact sum is known from the integers.
Currency amountOf(int i)
{
    // The raw amount runs from 1 to 996997 and repeats after 997 rows: row 1 gives 1002, row 997
    // gives 1.
    return Currency::fromRaw(qint64(i % 997) * 1001 + 1);
}

// The field list of a cursor's answer, as the server's connections encode it.
QByteArray fieldsAsCbor(const QString &, const QList<FieldDef> &fields)
{
    // Handed to ResultCursors as a callback in the tests that run without the server's
    // connections. The first argument is not needed here.
    return QCborValue(wire::encodeFields(fields)).toCbor();
}

// Every row of T_Page, pageSize rows a page.
ResultCursors::Request pagesOfTPage(int pageSize)
{
    ResultCursors::Request request;
    request.sql = QStringLiteral("select * from T_Page");
    request.pageSize = pageSize;
    return request;
}

// Relies on Aut_ID being the first column, as it is with select * on T_Page.
QList<qint64> keysOf(const QList<Row> &rows)
{
    QList<qint64> keys;
    for (const Row &r : rows)
        keys << r.value(0).toLongLong();
    return keys;
}

} // namespace

// The table is filled and the file closed before the server starts, so the server finds the
// finished data and no other open connection from here.
void TestPaging::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    SqliteDb db;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    // T_Mark holds a single row that journalCanBeEmptied changes, so that check can write without
    // touching the rows under test.
    QVERIFY2(db.execNative(QStringLiteral("CREATE TABLE T_Page (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(20),"
                                          " Amount CURRENCY, Qty INTEGER, Ratio DOUBLE, Memo TEXT);"
                                          "CREATE TABLE T_Mark (Writes INTEGER); INSERT INTO T_Mark VALUES (0);"),
                           &error),
             qPrintable(error));
    // One transaction for all the inserts; otherwise each of the 2500 would be a commit of its
    // own.
    QVERIFY(db.begin());
    // Key and i agree because the table starts empty. Names are padded to five digits, n00001 to
    // n02500, so sorting by name is sorting by number. Qty runs from -6 to 6, which makes 13
    // different values, and Memo stays null.
    for (int i = 1; i <= Rows; ++i)
        QVERIFY2(db.exec(QStringLiteral("insert into T_Page (Name, Amount, Qty, Ratio) values (?, ?, ?, ?)"),
                         {QStringLiteral("n%1").arg(i, 5, 10, QLatin1Char('0')), QVariant::fromValue(amountOf(i)),
                          qint64(i % 13 - 6), 0.1 * (i % 3)},
                         nullptr, &error),
                 qPrintable(error));
    QVERIFY(db.commit());
    db.close();
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_conn, true, &error), qPrintable(error));
}

void TestPaging::cleanupTestCase()
{
    // The client leaves first, so the server is not stopped under an open connection.
    m_conn.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Sends a hand-made request, for answers and mistakes the typed calls would not show. The result
// of the call is not looked at; callers check the answer map, where a missing "ok" reads as false.
QCborMap TestPaging::send(ServerConnection &conn, QCborMap request)
{
    QCborMap response;
    conn.request(request, &response);
    return response;
}

// Goes straight to the database file and past the server. A failure is logged with its SQL and
// returned, and the statement is not tried if the file did not open.
bool TestPaging::shopExec(const QString &sql, const QVariantList &params)
{
    SqliteDb db;
    QString error;
    const bool ok = db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error)
        && db.exec(sql, params, nullptr, &error);
    if (!ok)
        qWarning().noquote() << sql << error;
    return ok;
}

// Tells from outside whether a cursor still holds its snapshot. It writes to T_Mark on each call,
// so it is not a mere query.
bool TestPaging::journalCanBeEmptied()
{
    SqliteDb db;
    QString error;
    if (!db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error))
        return false;
    // Something new in the journal first, so that an old snapshot is behind it.
    db.exec(QStringLiteral("update T_Mark set Writes = Writes + 1"));
    // With no waiting time, a reader in the way is reported at once instead of being waited for.
    // It is set after the update, which keeps the usual patience.
    sqlite3_busy_timeout(db.handle(), 0);
    // Starts as busy, so a checkpoint that cannot be prepared or run counts as blocked and never
    // as success.
    int busy = 1;
    sqlite3_stmt *st = nullptr;
    // The first column of the checkpoint's answer is 0 when it ran through and 1 when it was
    // blocked.
    if (sqlite3_prepare_v2(db.handle(), "PRAGMA wal_checkpoint(TRUNCATE)", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        busy = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return busy == 0;
}

// Gives the size of the opening page and of the later ones. With 500 and 1000 the result is read
// as 500 + 1000 + 1000; with 2498 and 1 it takes two more fetches of one row.
void TestPaging::pagesGiveTheWholeResultOnceInOrder_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("next");
    QTest::newRow("pages that end exactly") << 500 << 1000;
    QTest::newRow("a short last page") << 700 << 300;
    QTest::newRow("one row at a time at the end") << 2498 << 1;
    QTest::newRow("the first page is everything") << 2500 << 10;
    QTest::newRow("larger than the result") << 10000 << 10;
}

// Reads the same query once whole and once in pages, and the two must match row for row.
// Descending names make the order differ from that of the keys, so a cursor that ignored the
// sorting would be noticed.
void TestPaging::pagesGiveTheWholeResultOnceInOrder()
{
    QFETCH(int, first);
    QFETCH(int, next);
    const QString sql = QStringLiteral("select * from T_Page where Aut_ID > ? order by Name desc");
    DataPacket whole;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), sql, {qint64(0)}, &whole, &error), qPrintable(error));
    QCOMPARE(whole.rows.size(), Rows);

    ServerConnection::OpenOptions options;
    options.pageSize = first;
    DataPacket paged;
    ServerConnection::Page page;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), sql, {qint64(0)}, options, &paged, &page, &error), qPrintable(error));
    QCOMPARE(paged.fields, whole.fields);
    QCOMPARE(paged.rows.size(), qMin(first, Rows));
    // An opening page that already holds the last row must return no cursor, also when it is
    // exactly full: 2500 of 2500 gives 0.
    QCOMPARE(page.cursor != 0, first < Rows);
    // A copy, because fetch overwrites it; the original number is needed again at the end.
    qint64 cursor = page.cursor;
    int fetches = 0;
    while (cursor != 0) {
        const qsizetype before = paged.rows.size();
        QVERIFY2(m_conn.fetch(&cursor, paged.fields, next, &paged.rows, &error), qPrintable(error));
        // A page may be short only where the result runs out.
        QCOMPARE(paged.rows.size() - before, qMin<qsizetype>(next, Rows - before));
        // Stops the loop if a cursor never reports its end.
        QVERIFY(++fetches <= Rows);
    }
    // Keys come first, since a wrong order shows more clearly there than in the cell comparison
    // that follows.
    QCOMPARE(keysOf(paged.rows), keysOf(whole.rows));
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < whole.fields.size(); ++c)
            QVERIFY2(sameValue(paged.rows[r][c], whole.rows[r][c]), qPrintable(QStringLiteral("row %1 column %2").arg(r).arg(c)));
    // The cursor ended with its last row.
    qint64 gone = page.cursor;
    // Zero means the opening page was everything, so there is no ended cursor to ask for.
    if (gone != 0) {
        QVERIFY(!m_conn.fetch(&gone, paged.fields, 10, nullptr, &error));
        QVERIFY2(error.contains(QLatin1String("No such cursor")), qPrintable(error));
    }
}

// Uses a raw request because the keys of the answer matter here, and the typed open would hide
// them.
void TestPaging::openWithoutPageSizeIsAnsweredWhole()
{
    const QCborMap response = send(m_conn, QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                                    {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                                                    {QStringLiteral("sql"), QStringLiteral("select * from T_Page")}});
    QVERIFY(response.value(QStringLiteral("ok")).toBool());
    QCOMPARE(response.value(QStringLiteral("rows")).toArray().size(), Rows);
    // Today's answer: no more keys than before.
    QStringList keys;
    for (auto it = response.constBegin(); it != response.constEnd(); ++it)
        keys << it.key().toString();
    keys.sort();
    QCOMPARE(keys, (QStringList{QStringLiteral("fields"), QStringLiteral("id"), QStringLiteral("ok"), QStringLiteral("rows")}));
}

void TestPaging::totalsCoverTheWholeResultExactly()
{
    Currency amount;
    qint64 qty = 0;
    double ratio = 0;
    int count = 0;
    // Computes the expected totals independently of the database, over the even keys only: 1250
    // rows.
    for (int i = 1; i <= Rows; ++i) {
        if (i % 2 != 0)
            continue;
        ++count;
        amount += amountOf(i);
        qty += i % 13 - 6;
        ratio += 0.1 * (i % 3);
    }
    // Without a page size the rows come whole, with 10 they come in part; the totals must be the
    // same both times.
    for (int pageSize : {0, 10}) {
        ServerConnection::OpenOptions options;
        options.pageSize = pageSize;
        options.count = true;
        // Asks for one column twice in different case. Names match regardless of case, a repeated
        // column is answered again, and the sums come back in the order asked.
        options.sums = {QStringLiteral("amount"), QStringLiteral("Qty"), QStringLiteral("Ratio"), QStringLiteral("Amount")};
        DataPacket rows;
        ServerConnection::Page page;
        QString error;
        QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page where Aut_ID % 2 = ?"), {qint64(0)},
                             options, &rows, &page, &error),
                 qPrintable(error));
        QVERIFY(page.hasCount);
        QCOMPARE(page.count, count);
        QCOMPARE(page.sums.size(), 4);
        QCOMPARE(page.sums[0].value<Currency>(), amount);
        QCOMPARE(page.sums[3].value<Currency>(), amount);
        QCOMPARE(page.sums[1].toLongLong(), qty);
        // Ratio is a double, whose sum depends on the order of adding, so only this one gets a
        // tolerance.
        QVERIFY(qAbs(page.sums[2].toDouble() - ratio) < 1e-6);
        QCOMPARE(rows.rows.size(), pageSize > 0 ? pageSize : count);
        // An open cursor would keep its snapshot and disturb later tests that look at the journal.
        if (page.cursor)
            QVERIFY(m_conn.closeCursor(page.cursor));
    }
}

// Even with no rows the six fields arrive. The count is 0, but the sum is null, as SQL has it for
// a sum over nothing.
void TestPaging::totalsOfAnEmptyResult()
{
    ServerConnection::OpenOptions options;
    options.pageSize = 10;
    options.count = true;
    options.sums = {QStringLiteral("Amount")};
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page where 1<>1"), {}, options, &rows, &page, &error),
             qPrintable(error));
    QVERIFY(rows.rows.isEmpty());
    QCOMPARE(rows.fields.size(), 6);
    QCOMPARE(page.cursor, 0);
    QCOMPARE(page.count, 0);
    QVERIFY(page.sums.value(0).isNull());
}

void TestPaging::sumOfAColumnThatIsNoNumberIsRefused()
{
    // Name exists but holds text, Missing does not exist. Both must be refused with the column
    // named in the error, and the connection must survive.
    for (const QString &column : {QStringLiteral("Name"), QStringLiteral("Missing")}) {
        ServerConnection::OpenOptions options;
        options.pageSize = 10;
        options.sums = {column};
        QString error;
        QVERIFY(!m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page"), {}, options, nullptr, nullptr, &error));
        QVERIFY2(error.contains(column), qPrintable(error));
        QVERIFY(m_conn.isConnected());
    }
}

void TestPaging::computedColumnsAreAnsweredWhole()
{
    // Their types come from all their values: no cursor, every row, totals from those rows.
    ServerConnection::OpenOptions options;
    // Smaller than the 13 groups, so a cursor would be needed if the page size were obeyed.
    options.pageSize = 5;
    options.count = true;
    options.sums = {QStringLiteral("Lines")};
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"),
                         QStringLiteral("select Qty, count(*) as Lines from T_Page group by Qty order by Qty"), {}, options,
                         &rows, &page, &error),
             qPrintable(error));
    QCOMPARE(rows.rows.size(), 13);
    QCOMPARE(page.cursor, 0);
    QCOMPARE(page.count, 13);
    // The group sizes add up to the number of rows in the table.
    QCOMPARE(page.sums.value(0).toLongLong(), Rows);
}

// The writes come after the opening page and before the first fetch, so whatever the later pages
// show comes from the cursor's snapshot and not from reading early.
void TestPaging::pagesSeeOneSnapshotWhileAnotherCounterWrites()
{
    ServerConnection::OpenOptions options;
    options.pageSize = 100;
    options.count = true;
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    const QString sql = QStringLiteral("select * from T_Page order by Aut_ID");
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), sql, {}, options, &rows, &page, &error), qPrintable(error));
    QVERIFY(page.cursor != 0);

    // Another counter: a new row, a changed row and a deleted row, all in the part not yet read.
    ServerConnection other;
    QVERIFY2(m_server.connect(other, true, &error), qPrintable(error));
    QVERIFY2(other.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Page (Name, Amount) values ('late', 1)"), {},
                        nullptr, &error),
             qPrintable(error));
    QVERIFY(other.exec(QStringLiteral("DPSQL"), QStringLiteral("update T_Page set Name = 'changed' where Aut_ID = 2000")));
    QVERIFY(other.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Page where Aut_ID = 2001")));

    qint64 cursor = page.cursor;
    while (cursor != 0)
        QVERIFY2(m_conn.fetch(&cursor, rows.fields, 700, &rows.rows, &error), qPrintable(error));
    // As the database was when the list opened.
    QCOMPARE(rows.rows.size(), Rows);
    QCOMPARE(page.count, Rows);
    // Row 1999 counted from 0 is key 2000, which still has its old name, and the deleted key 2001
    // follows it.
    QCOMPARE(rows.rows[1999][1].toString(), QStringLiteral("n02000"));
    QCOMPARE(rows.rows[2000][0].toLongLong(), 2001);
    QCOMPARE(rows.rows.last()[0].toLongLong(), Rows);

    // A list opened now sees it all.
    DataPacket now;
    QVERIFY(m_conn.open(QStringLiteral("DPSQL"), sql, {}, &now, &error));
    // One row added and one deleted leave 2500 again, so the count proves nothing here; the two
    // names below do.
    QCOMPARE(now.rows.size(), Rows);
    QCOMPARE(now.rows[1999][1].toString(), QStringLiteral("changed"));
    QCOMPARE(now.rows.last()[1].toString(), QStringLiteral("late"));

    // Puts the table back for the tests that follow. Row 2001 is inserted with its own key and the
    // values the first filling gave it.
    QVERIFY(other.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Page where Name = 'late'")));
    QVERIFY(other.exec(QStringLiteral("DPSQL"), QStringLiteral("update T_Page set Name = 'n02000' where Aut_ID = 2000")));
    QVERIFY(shopExec(QStringLiteral("insert into T_Page (Aut_ID, Name, Amount, Qty, Ratio) values (2001, 'n02001', ?, ?, ?)"),
                     {QVariant::fromValue(amountOf(2001)), qint64(2001 % 13 - 6), 0.1 * (2001 % 3)}));
}

void TestPaging::ownWritesGoOnWhileACursorIsOpen()
{
    // The list's snapshot is on a connection of its own: the counter's saves are not held by it.
    ServerConnection::OpenOptions options;
    options.pageSize = 10;
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page"), {}, options, &rows, &page, &error),
             qPrintable(error));
    ServerConnection other;
    QVERIFY2(m_server.connect(other, true, &error), qPrintable(error));
    QVERIFY(other.exec(QStringLiteral("DPSQL"), QStringLiteral("update T_Page set Memo = 'x' where Aut_ID = 5")));
    // The batch runs on the very connection that owns the open cursor, and the update above on
    // another; neither may be held up.
    ServerConnection::Batch batch;
    batch.expect(QStringLiteral("DPSQL"), QStringLiteral("update T_Page set Memo = null where Aut_ID = ?"), {qint64(5)}, 1);
    QVERIFY2(m_conn.batch(batch, nullptr, &error), qPrintable(error));
    QVERIFY2(m_conn.closeCursor(page.cursor, &error), qPrintable(error));
}

// Checks ownership and cleanup together: the number is useless on another connection, and the
// snapshot goes when the owner disconnects.
void TestPaging::cursorBelongsToItsConnectionAndEndsWithIt()
{
    ServerConnection first;
    QString error;
    QVERIFY2(m_server.connect(first, true, &error), qPrintable(error));
    ServerConnection::OpenOptions options;
    options.pageSize = 10;
    DataPacket rows;
    ServerConnection::Page page;
    QVERIFY2(first.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page"), {}, options, &rows, &page, &error),
             qPrintable(error));
    QVERIFY(page.cursor != 0);
    // Shows that the cursor really holds a snapshot; without this the later release would prove
    // nothing.
    QVERIFY(!journalCanBeEmptied());

    // Another connection cannot read it, whatever its number.
    qint64 borrowed = page.cursor;
    QVERIFY(!m_conn.fetch(&borrowed, rows.fields, 10, nullptr, &error));
    QVERIFY2(error.contains(QLatin1String("No such cursor")), qPrintable(error));

    // The connection ends: so does the cursor, and with it the snapshot.
    first.disconnectFromServer();
    // The server notices the disconnect in its own time, so the check is repeated every 50 ms for
    // up to ten seconds.
    QDeadlineTimer deadline(10000);
    bool released = false;
    while (!(released = journalCanBeEmptied()) && !deadline.hasExpired())
        QThread::msleep(50);
    QVERIFY(released);

    // Connected again: the old number means nothing there.
    QVERIFY2(m_server.connect(first, true, &error), qPrintable(error));
    qint64 again = page.cursor;
    QVERIFY(!first.fetch(&again, rows.fields, 10, nullptr, &error));
    QVERIFY2(error.contains(QLatin1String("No such cursor")), qPrintable(error));
}

void TestPaging::closedCursorLetsGoOfItsSnapshot()
{
    ServerConnection::OpenOptions options;
    options.pageSize = 10;
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page"), {}, options, &rows, &page, &error),
             qPrintable(error));
    QVERIFY(!journalCanBeEmptied());
    QVERIFY2(m_conn.closeCursor(page.cursor, &error), qPrintable(error));
    // No waiting here, unlike after a disconnect: the snapshot must be gone by the time the close
    // is answered.
    QVERIFY(journalCanBeEmptied());
    qint64 cursor = page.cursor;
    QVERIFY(!m_conn.fetch(&cursor, rows.fields, 10, nullptr, &error));
    // Closing again is no error: it is as closed as it gets.
    QVERIFY2(m_conn.closeCursor(page.cursor, &error), qPrintable(error));
}

void TestPaging::theCursorReadLongestAgoGivesWayToANewOne()
{
    ServerConnection::OpenOptions options;
    options.pageSize = 1;
    QList<qint64> cursors;
    QList<FieldDef> fields;
    QString error;
    // Opens one cursor more than the limit, so exactly one has to give way at the last open.
    for (int i = 0; i <= ResultCursors::MaxCursors; ++i) {
        DataPacket rows;
        ServerConnection::Page page;
        QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page"), {}, options, &rows, &page, &error),
                 qPrintable(error));
        cursors << page.cursor;
        fields = rows.fields;
        if (i == 0) {
            // Read from after the second opened: the second is then the one read longest ago.
            continue;
        }
        // Fetching from the first makes it more recently read than the second. If age since
        // opening decided, the first would go; since the last reading decides, the second does.
        if (i == 1) {
            qint64 c = cursors[0];
            QVERIFY2(m_conn.fetch(&c, fields, 1, nullptr, &error), qPrintable(error));
        }
    }
    qint64 second = cursors[1];
    QVERIFY(!m_conn.fetch(&second, fields, 1, nullptr, &error));
    // The others must still be readable, which shows that only one was dropped. Each is then
    // closed so that none stays behind on the shared connection.
    for (qint64 c : std::as_const(cursors)) {
        if (c == cursors[1])
            continue;
        // Fetch changes the number it is given, and the close below still needs the original.
        qint64 k = c;
        QVERIFY2(m_conn.fetch(&k, fields, 1, nullptr, &error), qPrintable(error));
        QVERIFY(m_conn.closeCursor(c));
    }
}

void TestPaging::malformedPagingRequestsAreRefused_data()
{
    QTest::addColumn<QCborMap>("request");
    // Builds an open request that is valid except for the one key passed in, so a refusal can only
    // come from that key.
    const auto open = [](const char *key, const QCborValue &value) {
        QCborMap m{{QStringLiteral("op"), QStringLiteral("open")},
                   {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                   {QStringLiteral("sql"), QStringLiteral("select * from T_Page")}};
        m.insert(QLatin1String(key), value);
        return m;
    };
    QTest::newRow("page size 0") << open("pageSize", 0);
    QTest::newRow("negative page size") << open("pageSize", -5);
    // One row above the largest page, the first size that is out of range.
    QTest::newRow("page size above the limit") << open("pageSize", ResultCursors::MaxPageRows + 1);
    QTest::newRow("page size as text") << open("pageSize", QStringLiteral("100"));
    QTest::newRow("count as a number") << open("count", 1);
    QTest::newRow("sums as text") << open("sums", QStringLiteral("Amount"));
    // Sums take column names, and a piece of SQL must not be accepted as one.
    QTest::newRow("sum of an expression") << open("sums", QCborArray{QStringLiteral("Amount) from T_Page; --")});
    QTest::newRow("fetch without cursor") << QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}};
    QTest::newRow("fetch of a cursor never opened") << QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")},
                                                                 {QStringLiteral("cursor"), 987654}};
    // The cursor is given as text; a number is required even if the text looks like one.
    QTest::newRow("close without cursor") << QCborMap{{QStringLiteral("op"), QStringLiteral("closeCursor")},
                                                       {QStringLiteral("cursor"), QStringLiteral("1")}};
}

void TestPaging::malformedPagingRequestsAreRefused()
{
    QFETCH(QCborMap, request);
    const QCborMap response = send(m_conn, request);
    QCOMPARE(response.value(QStringLiteral("ok")).toBool(), false);
    // A missing "ok" would read as false too, so the error text shows that the server really
    // answered.
    QVERIFY(!response.value(QStringLiteral("error")).toString().isEmpty());
    QVERIFY(m_conn.isConnected());
    // A refusal must leave the connection usable, and the ping proves it with a full round trip.
    QVERIFY(m_conn.ping());
}

void TestPaging::pageStopsEarlyOnLargeRows()
{
    // Rows of 1 MiB: a page of 100 would be 100 MiB; it stops once it is past 8 MiB.
    const QString big(1 << 20, QLatin1Char('m'));
    // Only the first 20 rows are made large: 1048576 one-byte characters each, about 20 MiB
    // together.
    QVERIFY(shopExec(QStringLiteral("update T_Page set Memo = ? where Aut_ID <= 20"), {big}));
    ServerConnection::OpenOptions options;
    options.pageSize = 100;
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Page order by Aut_ID"), {}, options, &rows,
                         &page, &error),
             qPrintable(error));
    // The page ends by size before its 100 rows and before the last large row, yet not before 8
    // rows have been sent.
    QVERIFY2(rows.rows.size() < 20, qPrintable(QString::number(rows.rows.size())));
    QVERIFY(rows.rows.size() >= 8);
    QVERIFY(page.cursor != 0);
    qint64 cursor = page.cursor;
    // Pages cut short by size must lose nothing: the fetches go on until all 2500 rows are there.
    while (cursor != 0)
        QVERIFY2(m_conn.fetch(&cursor, rows.fields, 100, &rows.rows, &error), qPrintable(error));
    QCOMPARE(rows.rows.size(), Rows);
    // Row 20 and its Memo column, the last large value, which was not in the opening page.
    QCOMPARE(rows.rows[19][5].toString(), big);
    // Clears the large texts so that later tests read small rows again.
    QVERIFY(shopExec(QStringLiteral("update T_Page set Memo = null")));
}

void TestPaging::idleCursorExpires()
{
    // In the process, with a clock of our own: ten minutes without a fetch end a cursor (with a
    // cursor life longer than that).
    serverbudget::Settings longLife;
    // Three idle periods, so that in this test only the idle limit can end the cursor. Set before
    // the cursor is opened.
    longLife.cursorLifeMs = 3 * ResultCursors::CursorIdleMs;
    serverbudget::configure(longLife);
    qint64 now = 1000000;
    // The clock reads now by reference, so adding to the variable moves time forward without
    // waiting.
    ResultCursors cursors(m_server.databasePath(), fieldsAsCbor, [&now] { return now; });
    bool streamable = false;
    QString refusal;
    QVERIFY(!cursors.open(pagesOfTPage(10), QCborValue(1), &streamable, &refusal).isEmpty());
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(cursors.openCursors(), 1);
    // One millisecond short of the limit, so the cursor must survive.
    now += ResultCursors::CursorIdleMs - 1;
    cursors.expire();
    QCOMPARE(cursors.openCursors(), 1);
    // The fetch starts the idle time anew; without it the next step would not need a full period.
    // The first cursor opened here has number 1.
    QVERIFY(!cursors.fetch(QCborMap{{QStringLiteral("cursor"), 1}}, QCborValue(2), &refusal).isEmpty());
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    // Just past a full period since that fetch. Two periods have passed since the opening, still
    // within the life of three.
    now += ResultCursors::CursorIdleMs + 1;
    cursors.expire();
    QCOMPARE(cursors.openCursors(), 0);
    QVERIFY(journalCanBeEmptied());
    cursors.fetch(QCborMap{{QStringLiteral("cursor"), 1}}, QCborValue(3), &refusal);
    QVERIFY2(refusal.contains(QLatin1String("No such cursor")), qPrintable(refusal));
    // Back to the default settings, which the next test reads.
    serverbudget::configure({});
}

// The counterpart of the idle test: the cursor is read often enough never to be idle, so only its
// life can end it.
void TestPaging::readCursorEndsAfterItsLife()
{
    // However often it is read, a cursor's snapshot goes when its life is over.
    const int lifeMs = serverbudget::settings().cursorLifeMs;
    // If the life were the longer of the two, the idle limit could end the cursor first and the
    // test would show nothing.
    QVERIFY(lifeMs < ResultCursors::CursorIdleMs);
    qint64 now = 1000000;
    ResultCursors cursors(m_server.databasePath(), fieldsAsCbor, [&now] { return now; });
    bool streamable = false;
    QString refusal;
    QVERIFY(!cursors.open(pagesOfTPage(1), QCborValue(1), &streamable, &refusal).isEmpty());
    // Four fetches, each a fifth of the life apart. With a life of 1000 ms the last is at 800, and
    // the step after the loop leads to 1001.
    for (qint64 id = 2; id < 6; ++id) {
        now += lifeMs / 5;
        QVERIFY(!cursors.fetch(QCborMap{{QStringLiteral("cursor"), 1}}, QCborValue(id), &refusal).isEmpty());
        QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    }
    now += lifeMs / 5 + 1;
    // The last fetch was only about a fifth of the life ago, so reading has not extended the
    // cursor.
    cursors.expire();
    QCOMPARE(cursors.openCursors(), 0);
    QVERIFY(journalCanBeEmptied());
    cursors.fetch(QCborMap{{QStringLiteral("cursor"), 1}}, QCborValue(7), &refusal);
    QVERIFY2(refusal.contains(QLatin1String("No such cursor")), qPrintable(refusal));
}

QTEST_GUILESS_MAIN(TestPaging)
#include "tst_paging.moc"
