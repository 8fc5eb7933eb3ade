/*
 * Fills a table with amounts chosen to expose rounding, starts a server over it and compares the
 * type and value of computed columns as a client receives them. The rows are inserted once,
 * straight into the database, and the tests then share one connection and only read, so their
 * order does not matter. Most expressions are rows of one data-driven test; paging with
 * server-side totals and sums over no rows have tests of their own, as they check more than a
 * single value.
 */
#include "support/TestServer.h"

#include "common/Currency.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QTest>

// Computed columns over money, answered by a real QMServer: typed as money and exact, whole or paged.
class TestMoneyColumns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void computedColumnsAreTyped_data();
    void computedColumnsAreTyped();
    void pagedGroupsAreMoneyAndTheirTotalsExact();
    void sumOverNoRowsIsNull();

private:
    // Declared before the connection, so the connection is destroyed first and does not outlive
    // its server.
    TestServer m_server;
    ServerConnection m_conn;
};

namespace {

// Kind 'a': many rows of 15.001; kind 'b': 0.1 and 0.2; kind 'c': amounts whose float sum drifts.
constexpr int ManyRows = 3000;

// Gives i = 0 the raw value 1, which is 0.0001, i = 1 the raw 1002, which is 0.1002, and i = 996
// the largest, 99.6997; then the values repeat. None is zero, and 0.0001 is the smallest amount in
// the whole table.
Currency driftOf(int i)
{
    return Currency::fromRaw(qint64(i % 997) * 1001 + 1);
}

// The parse result is dereferenced unchecked, so pass only literals that are valid amounts.
Currency money(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

} // namespace

void TestMoneyColumns::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    SqliteDb db;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    // The declared types matter: CURRENCY, INTEGER and DOUBLE columns are the sources of the three
    // result types the tests expect.
    QVERIFY2(db.execNative(QStringLiteral("CREATE TABLE T_Cash (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Kind VARCHAR(4),"
                                          " Amount CURRENCY, Back CURRENCY, Qty INTEGER, Ratio DOUBLE);"
                                          "CREATE TABLE T_Kind (Kind VARCHAR(4), Title VARCHAR(20));"
                                          "INSERT INTO T_Kind VALUES ('a', '甲'), ('b', '乙'), ('c', '丙');"),
                           &error),
             qPrintable(error));
    // One transaction for all 6002 rows; otherwise SQLite would commit each insert by itself,
    // which is far slower.
    QVERIFY(db.begin());
    const QString insert = QStringLiteral("insert into T_Cash (Kind, Amount, Back, Qty, Ratio) values (?, ?, ?, ?, ?)");
    for (int i = 0; i < ManyRows; ++i) {
        QVERIFY(db.exec(insert, {QStringLiteral("a"), QVariant::fromValue(money("15.001")), QVariant::fromValue(money("0.001")),
                                 qint64(2), 0.1}));
        // Back stays null in every row of kind 'c', which gives the Nz case a sum over nothing but
        // nulls.
        QVERIFY(db.exec(insert, {QStringLiteral("c"), QVariant::fromValue(driftOf(i)), QVariant(), qint64(1), 0.5}));
    }
    QVERIFY(db.exec(insert, {QStringLiteral("b"), QVariant::fromValue(money("0.1")), QVariant::fromValue(money("0")), qint64(1), 0.1}));
    QVERIFY(db.exec(insert, {QStringLiteral("b"), QVariant::fromValue(money("0.2")), QVariant::fromValue(money("0.3")), qint64(1), 0.2}));
    QVERIFY(db.commit());
    // The rows are committed and the file closed before the server opens it.
    db.close();
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_conn, true, &error), qPrintable(error));
}

void TestMoneyColumns::cleanupTestCase()
{
    // The client leaves before the server is stopped, so the shutdown does not have to deal with
    // an open connection.
    m_conn.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Each row holds a statement, the expected column name, its type and its value. Without an alias
// the name is the text of the expression, such as "sum(Amount)".
void TestMoneyColumns::computedColumnsAreTyped_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("name");       // the column's name as the client sees it
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");

    // The expected total is added up in Currency from the same amounts the table holds, so it
    // carries none of the drift that adding them as floats would bring.
    Currency drift;
    for (int i = 0; i < ManyRows; ++i)
        drift += driftOf(i);
    const int currency = int(FieldType::Currency);
    const auto m = [](Currency c) { return QVariant::fromValue(c); };

    // 3000 times 15.001 is exactly 45003.
    QTest::newRow("sum of many 15.001") << "select sum(Amount) from T_Cash where Kind='a'" << "sum(Amount)" << currency
                                        << m(money("45003"));
    QTest::newRow("0.1 + 0.2") << "select Sum(Amount) as S from T_Cash where Kind='b'" << "S" << currency << m(money("0.3"));
    QTest::newRow("drifting amounts") << "select sum(Amount) from T_Cash where Kind='c'" << "sum(Amount)" << currency << m(drift);
    QTest::newRow("total") << "select total(Amount) T from T_Cash where Kind='b'" << "T" << currency << m(money("0.3"));
    // All 3000 amounts of this kind are equal, so distinct leaves a single 15.001.
    QTest::newRow("distinct") << "select sum(distinct Amount) from T_Cash where Kind='a'" << "sum(distinct Amount)" << currency
                              << m(money("15.001"));
    // Taken over all kinds; the smallest amount is the 0.0001 that driftOf(0) gives.
    QTest::newRow("minimum") << "select min(Amount) as Low from T_Cash" << "Low" << currency << m(money("0.0001"));
    QTest::newRow("maximum") << "select max(c.Amount) from T_Cash c where c.Kind='b'" << "max(c.Amount)" << currency
                             << m(money("0.2"));
    // The amounts 0.1 and 0.2 add up to 0.3, as do the Back values 0 and 0.3, so the result must
    // be exactly zero and not a tiny float remainder.
    QTest::newRow("difference of sums") << "select sum(Amount) - sum(Back) as Net from T_Cash where Kind='b'" << "Net"
                                        << currency << m(money("0"));
    // Back > 0 keeps only the second row of the kind, 0.2 - 0.3, so a negative result is covered
    // as well.
    QTest::newRow("difference of columns") << "select Amount - Back as Net from T_Cash where Kind='b' and Back > 0"
                                           << "Net" << currency << m(money("-0.1"));
    QTest::newRow("spread") << "select max(Amount) - min(Amount) from T_Cash where Kind='b'" << "max(Amount) - min(Amount)"
                            << currency << m(money("0.1"));
    // Negating money and adding a plain number leaves it money: -0.3 + 1 is 0.7.
    QTest::newRow("money and a number") << "select -sum(Amount) + 1 as X from T_Cash where Kind='b'" << "X" << currency
                                        << m(money("0.7"));
    // The sum is null here and Nz replaces it with a plain 0, yet the column must still be typed
    // as money.
    QTest::newRow("Nz of a sum") << "select Nz(sum(Back), 0) as B from T_Cash where Kind='c'" << "B" << currency
                                 << m(money("0"));
    QTest::newRow("joined") << "select k.Title, sum(t.Amount) as S from T_Cash t inner join T_Kind k on k.Kind = t.Kind"
                               " where k.Kind = 'a' group by k.Title"
                            << "S" << currency << m(money("45003"));
    QTest::newRow("scalar sub-select") << "select (select sum(Amount) from T_Cash where Kind='b') as Sub" << "Sub" << currency
                                       << m(money("0.3"));

    QTest::newRow("sum of whole numbers") << "select sum(Qty) as Q from T_Cash where Kind='b'" << "Q" << int(FieldType::Integer)
                                          << QVariant(qint64(2));
    QTest::newRow("sum of floats") << "select sum(Ratio) as R from T_Cash where Kind='b'" << "R" << int(FieldType::Float)
                                   << QVariant(0.1 + 0.2);
    // Both quantities are 1, so the value equals the plain sum of 0.3 and only the type tells the
    // two apart: multiplying by another column gives a float.
    QTest::newRow("product is no money") << "select sum(Amount * Qty) as P from T_Cash where Kind='b'" << "P"
                                         << int(FieldType::Float) << QVariant(0.1 + 0.2);
    // Counting money gives a whole number, not an amount.
    QTest::newRow("count") << "select count(Amount) as N from T_Cash where Kind='b'" << "N" << int(FieldType::Integer)
                           << QVariant(qint64(2));
}

void TestMoneyColumns::computedColumnsAreTyped()
{
    QFETCH(QString, sql);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QVariant, value);

    DataPacket result;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), sql, {}, &result, &error), qPrintable(error));
    // indexOf gives a negative number for an unknown name, so the check after it must come before
    // the fields are indexed.
    const int column = result.indexOf(name);
    QVERIFY2(column >= 0, qPrintable(name));
    QCOMPARE(int(result.fields[column].type), type);
    QCOMPARE(result.rows.size(), 1);
    const QVariant got = result.rows[0][column];
    // Money must match exactly, which is the point of these cases. Floats get a tolerance of 1e-9,
    // because 0.1 + 0.2 has no exact binary form; the rest are compared as integers.
    if (type == int(FieldType::Currency))
        QCOMPARE(got.value<Currency>(), value.value<Currency>());
    else if (type == int(FieldType::Float))
        QVERIFY(qAbs(got.toDouble() - value.toDouble()) < 1e-9);
    else
        QCOMPARE(got.toLongLong(), value.toLongLong());
}

void TestMoneyColumns::pagedGroupsAreMoneyAndTheirTotalsExact()
{
    // Typed from the statement, the groups stream a page at a time; their totals come from the server.
    ServerConnection::OpenOptions options;
    // Three groups in pages of two leave the last one behind the cursor, so both the first page
    // and a later fetch are exercised.
    options.pageSize = 2;
    options.count = true;
    options.sums = {QStringLiteral("Money")};
    DataPacket rows;
    ServerConnection::Page page;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"),
                         QStringLiteral("select Kind, sum(Amount) as Money, max(Amount) - min(Amount) as Spread from T_Cash"
                                        " group by Kind order by Kind"),
                         {}, options, &rows, &page, &error),
             qPrintable(error));
    QCOMPARE(rows.rows.size(), 2);
    QVERIFY(page.cursor != 0);
    // Count and sums cover the whole result, although only two of its three rows have been
    // delivered.
    QCOMPARE(page.count, 3);
    QCOMPARE(rows.fields[1].type, FieldType::Currency);
    QCOMPARE(rows.fields[2].type, FieldType::Currency);
    // The statement orders by Kind, so row 0 is 'a' and row 1 is 'b'.
    QCOMPARE(rows.rows[0][1].value<Currency>(), money("45003"));
    QCOMPARE(rows.rows[1][1].value<Currency>(), money("0.3"));
    // Begins with the groups 'a' and 'b', 45003 + 0.3; the loop adds group 'c', which the client
    // has not fetched yet.
    Currency all = money("45003.3");
    for (int i = 0; i < ManyRows; ++i)
        all += driftOf(i);
    QCOMPARE(page.sums.value(0).value<Currency>(), all);
    // Asks for more rows than remain. The fetched row is added to the two already there, making
    // three, and the cursor goes to 0 to show that nothing is left.
    QVERIFY2(m_conn.fetch(&page.cursor, rows.fields, 10, &rows.rows, &error), qPrintable(error));
    QCOMPARE(rows.rows.size(), 3);
    QCOMPARE(page.cursor, 0);
}

// In SQLite sum over no rows is null while total is zero. Both must survive the trip to the
// client, and the column must be typed as money even without a value to judge by.
void TestMoneyColumns::sumOverNoRowsIsNull()
{
    DataPacket result;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"),
                         QStringLiteral("select sum(Amount) as S, total(Amount) as T from T_Cash where Kind='none'"), {},
                         &result, &error),
             qPrintable(error));
    QCOMPARE(result.fields[0].type, FieldType::Currency);
    // A null may reach the client as a null value or as an invalid QVariant; either is accepted,
    // but a zero is not.
    QVERIFY(result.rows[0][0].isNull() || !result.rows[0][0].isValid());
    QCOMPARE(result.rows[0][1].value<Currency>(), Currency());
}

QTEST_GUILESS_MAIN(TestMoneyColumns)
#include "tst_moneycolumns.moc"
