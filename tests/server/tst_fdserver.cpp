/*
 * Tests the data server from a client's side: statements, row changes, batches and logins travel
 * over loopback to a running server and its SQLite database. One server and one logged-in
 * connection are shared by the cases, which run in the order of their declaration; cases that need
 * another login state or a second station open their own connection. Most row tests read a packet
 * for its fields, build changes from it, send them with apply or a batch, and then count what the
 * table holds. The cases that fill T_Sample empty it before they end, because later ones count its
 * rows from zero.
 */
#include "support/TestServer.h"

#include "common/Currency.h"
#include "common/IniFile.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <thread>

// The data module and its providers, through a real QMServer on loopback.
class TestFDServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void providerNamesAreTheTwelve();
    void emptySelectDescribesEveryColumnWithItsMarks();
    void helloReportsTheDatabaseVersion();
    void unknownProviderIsRefused_data();
    void unknownProviderIsRefused();
    void statementErrorComesBackAndTheConnectionServesOn();
    void paramsAreBoundNotSpliced();
    void boundTimesAreStoredAsTheirText_data();
    void boundTimesAreStoredAsTheirText();
    void applyStoresTheFirstRowWhenTheSecondBreaksAUniqueIndex();
    void applyNeverWritesTheAutoNumber();
    void modifyOrDeleteThatFindsNoRowIsAnError();
    void modifyMatchingTwoRowsChangesNeither();
    void nullOldValueMatchesOnlyNull();
    void currencyWhereMatchesTheValueAsRead();
    void secondStationChangingTheSameRowGetsAnError();
    void batchIsStoredWholeOrNotAtAll_data();
    void batchIsStoredWholeOrNotAtAll();
    void stagedBatchIsStoredWholeOrNotAtAll_data();
    void stagedBatchIsStoredWholeOrNotAtAll();
    void billMastersCarryTheirRoomRows();
    void concurrentWritersAllSucceed();

    void requestsBeforeLoginAreRefused();
    void loginFailureSaysNotWhichPartWasWrong_data();
    void loginFailureSaysNotWhichPartWasWrong();
    void duplicateOperatorNumberCannotLogIn();
    void operatorRowComesWithoutItsPassword();
    void tokenResumesTheLoginOnANewConnection();
    void missingDatabaseIsNeverCreated();

private:
    DataPacket open(const QString &sql, const QVariantList &params = {});
    qint64 count(const QString &sql, const QVariantList &params = {});
    QStringList updateErrors() const;

    // Declared before the connection and therefore destroyed after it, so the client never
    // outlives its server.
    TestServer m_server;
    ServerConnection m_conn;
};

namespace {

const char TestTable[] = "T_Sample";

// Returns a pointer into the given list, so a change through it alters the packet that is sent. It
// is null when no name matches, and stays good only while the list is not resized.
FieldDef *fieldNamed(QList<FieldDef> &fields, const QString &name)
{
    for (FieldDef &f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// The old row finds the record and the new row gives the values to store. Both need the same
// columns in the same order as the fields sent with them.
Change modify(const Row &old, const Row &now)
{
    Change c;
    c.kind = ChangeKind::Modify;
    c.oldRow = old;
    c.newRow = now;
    return c;
}

// Leaves the old row empty, as there is no record to find.
Change insert(const Row &now)
{
    Change c;
    c.kind = ChangeKind::Insert;
    c.newRow = now;
    return c;
}

Change remove(const Row &old)
{
    Change c;
    c.kind = ChangeKind::Delete;
    c.oldRow = old;
    return c;
}

} // namespace

// The order counts: prepare provides the database, the sample table is added and the file closed,
// and then the server starts on it. The last step logs in the shared connection.
void TestFDServer::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    // A table of our own, so that the cases do not hang on the shop tables' columns.
    SqliteDb db;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    // Rows below are addressed by this column order: Aut_ID 0, Code 1, Name 2, Amount 3, Grp 4,
    // Photo 5. NOCASE on Code makes the unique index treat U1 and u1 as the same code.
    QVERIFY2(db.execNative(QStringLiteral(
                               "CREATE TABLE T_Sample (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Code VARCHAR(10) COLLATE NOCASE NOT NULL,"
                               " Name VARCHAR(20) COLLATE NOCASE, Amount CURRENCY, Grp INTEGER, Photo LONGBINARY);"
                               "CREATE UNIQUE INDEX T_Sample_Code ON T_Sample (Code);"),
                           &error),
             qPrintable(error));
    db.close();
    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_conn, true, &error), qPrintable(error));
}

void TestFDServer::cleanupTestCase()
{
    m_conn.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// A failure is only printed and leaves the packet empty, so it shows up in the caller's next
// check. Callers that take the first row rely on the statement having found one.
DataPacket TestFDServer::open(const QString &sql, const QVariantList &params)
{
    DataPacket packet;
    QString error;
    if (!m_conn.open(QStringLiteral("DPSQL"), sql, params, &packet, &error))
        qWarning("open failed: %s", qPrintable(error));
    return packet;
}

// Reads the first column of the first row as a number, so it also serves for a single value such
// as Grp. No row gives -1, which no count(*) can be; a null gives 0.
qint64 TestFDServer::count(const QString &sql, const QVariantList &params)
{
    const DataPacket packet = open(sql, params);
    return packet.rows.isEmpty() ? -1 : packet.rows.first().value(0).toLongLong();
}

// Opens the log anew on each call, so polling with it sees lines the server has added meanwhile.
QStringList TestFDServer::updateErrors() const
{
    IniFile log(QDir(m_server.programFolder()).filePath(QStringLiteral("UpdateErrorlog.ini")));
    QStringList values;
    for (const QString &key : log.keys(QStringLiteral("FDServer")))
        values << log.value(QStringLiteral("FDServer"), key);
    return values;
}

// Compares the lists as a whole, so the order of the names counts as well.
void TestFDServer::providerNamesAreTheTwelve()
{
    QStringList names;
    QString error;
    QVERIFY2(m_conn.providers(&names, &error), qPrintable(error));
    QCOMPARE(names, (QStringList{"DPSQL", "DPSQL1", "DPSQL2", "DPSQL3", "DPSQL4", "DPSQL5", "TPSQL", "TPSQL1", "PBBL",
                                 "PBBL1", "PBBL2", "DSPXF"}));
}

// The condition 1<>1 yields no row, yet the client needs the full column list to build inserts
// from. The expected list is read straight from the database file, past the server.
void TestFDServer::emptySelectDescribesEveryColumnWithItsMarks()
{
    DataPacket packet;
    QString error;
    QVERIFY2(m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from P_VIP where 1<>1"), {}, &packet, &error),
             qPrintable(error));
    QVERIFY(packet.rows.isEmpty());

    // Exactly what the schema says, column by column.
    SqliteDb db;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
    QList<FieldDef> schema;
    QVERIFY2(db.tableFields(QStringLiteral("P_VIP"), &schema, &error), qPrintable(error));
    QVERIFY(schema.size() > 3);
    QCOMPARE(packet.fields, schema);

    const FieldDef *key = fieldNamed(packet.fields, QStringLiteral("Aut_ID"));
    QVERIFY(key);
    QCOMPARE(key->type, FieldType::AutoInc);
    // The auto number finds a row but is never written: it is a key and a where column, read-only
    // and without the update mark.
    QVERIFY(key->key && key->where && key->readOnly && !key->update);
}

void TestFDServer::helloReportsTheDatabaseVersion()
{
    QCOMPARE(m_conn.dbVersion(), 5);
    QVERIFY(!m_conn.serverName().isEmpty());
}

void TestFDServer::unknownProviderIsRefused_data()
{
    QTest::addColumn<QString>("op");
    QTest::newRow("open") << "open";
    QTest::newRow("exec") << "exec";
    QTest::newRow("apply") << "apply";
}

void TestFDServer::unknownProviderIsRefused()
{
    QFETCH(QString, op);
    // One map carries the entries for open, exec and apply together, so the same request serves
    // the three data rows. It is sent raw, and the error has to name the provider that was asked
    // for.
    QCborMap request{{QStringLiteral("op"), op},
                     {QStringLiteral("provider"), QStringLiteral("PQuery")},
                     {QStringLiteral("sql"), QStringLiteral("select * from B_User")},
                     {QStringLiteral("fields"), QCborArray()},
                     {QStringLiteral("delta"), QCborArray()}};
    QCborMap response;
    QString error;
    QVERIFY(!m_conn.request(request, &response, &error));
    QVERIFY2(error.contains(QLatin1String("PQuery")), qPrintable(error));
    QVERIFY(m_conn.isConnected());
}

void TestFDServer::statementErrorComesBackAndTheConnectionServesOn()
{
    DataPacket packet;
    QString error;
    QVERIFY(!m_conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from NoSuchTable"), {}, &packet, &error));
    QVERIFY2(error.contains(QLatin1String("NoSuchTable"), Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("update nonsense set"), {}, nullptr, &error));
    QVERIFY(!error.isEmpty());
    // The server keeps a line of it, with who sent it (written a moment later, off the request's way).
    const auto logged = [this] {
        const IniFile log(QDir(m_server.programFolder()).filePath(QStringLiteral("errorlog.ini")));
        for (const QString &key : log.keys(QStringLiteral("FDServer")))
            if (log.value(QStringLiteral("FDServer"), key).startsWith(QLatin1String("exec DPSQL from 127.0.0.1 failed: ")))
                return true;
        return false;
    };
    QTRY_VERIFY(logged());
    QVERIFY2(m_conn.ping(&error), qPrintable(error));
    // One operator row means the connection still returns data after two failed statements, not
    // just that it is open.
    QCOMPARE(count(QStringLiteral("select count(*) from B_User")), 1);
}

void TestFDServer::paramsAreBoundNotSpliced()
{
    // Put into the statement as text, the quote would end the literal and the DELETE would run.
    // Bound as a parameter it is data and comes back character for character. Its 27 characters
    // fit although Name is VARCHAR(20), since SQLite does not enforce the length.
    const QString hostile = QStringLiteral("x'); DELETE FROM B_User; --");
    qint64 rows = 0;
    QString error;
    QVERIFY2(m_conn.exec(QStringLiteral("DPSQL1"), QStringLiteral("insert into T_Sample (Code, Name) values (?, ?)"),
                         {QStringLiteral("bound"), hostile}, &rows, &error),
             qPrintable(error));
    QCOMPARE(rows, 1);
    const DataPacket packet = open(QStringLiteral("select Name from T_Sample where Code = ?"), {QStringLiteral("bound")});
    QCOMPARE(packet.rows.size(), 1);
    QCOMPARE(packet.rows.first().first().toString(), hostile);
    QCOMPARE(count(QStringLiteral("select count(*) from B_User")), 1);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// The rows cover the places where the text could lose its fixed width: 4:05:06 must become
// 04:05:06, year 999 must become 0999, and midnight must keep its 00:00:00. With a fixed width,
// comparing the texts also orders the times.
void TestFDServer::boundTimesAreStoredAsTheirText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("stored");
    QTest::newRow("an ordinary save") << QDateTime(QDate(2026, 12, 17), QTime(23, 55, 9)) << "2026-12-17 23:55:09";
    QTest::newRow("every field padded") << QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)) << "2001-02-03 04:05:06";
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0)) << "2027-01-01 00:00:00";
    QTest::newRow("a year of three digits") << QDateTime(QDate(999, 12, 31), QTime(12, 0)) << "0999-12-31 12:00:00";
    QTest::newRow("a date only") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << "1899-12-30 00:00:00";
}

// A time bound to a statement is stored as the text every reader of the shop expects.
void TestFDServer::boundTimesAreStoredAsTheirText()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, stored);
    QString error;
    // Name is a text column, so the read below returns the stored text itself and not a time
    // converted back.
    QVERIFY2(m_conn.exec(QStringLiteral("DPSQL1"), QStringLiteral("insert into T_Sample (Code, Name) values ('T', ?)"), {time},
                         nullptr, &error),
             qPrintable(error));
    const DataPacket packet = open(QStringLiteral("select Name from T_Sample where Code = 'T'"));
    QCOMPARE(packet.rows.size(), 1);
    QCOMPARE(packet.rows.first().first().toString(), stored);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// An apply is not all or nothing: a row that fails is reported and the others stay. The call
// itself succeeds, so a caller has to look at result.errors to learn whether its rows were stored.
void TestFDServer::applyStoresTheFirstRowWhenTheSecondBreaksAUniqueIndex()
{
    // Lines left by earlier cases would spoil the count of exactly one below.
    QFile::remove(QDir(m_server.programFolder()).filePath(QStringLiteral("UpdateErrorlog.ini")));
    const QString sql = QStringLiteral("select * from T_Sample where 1<>1");
    DataPacket packet = open(sql);
    QCOMPARE(packet.fields.size(), 6);
    const Row first{QVariant(), QStringLiteral("U1"), QStringLiteral("first"), QVariant(), QVariant(), QVariant()};
    const Row second{QVariant(), QStringLiteral("u1"), QStringLiteral("second"), QVariant(), QVariant(), QVariant()};

    ServerConnection::ApplyResult result;
    QString error;
    QVERIFY2(m_conn.apply(QStringLiteral("DPSQL"), sql, packet.fields, {insert(first), insert(second)}, &result, &error),
             qPrintable(error));
    QCOMPARE(result.errors, 1);
    // Positions in the list of changes, counted from 0: the second insert is number 1.
    QCOMPARE(result.failed, QList<int>{1});
    QCOMPARE(result.messages.size(), 1);
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample where Code = 'U1'")), 1);
    const DataPacket stored = open(QStringLiteral("select Name from T_Sample where Code = 'U1'"));
    QCOMPARE(stored.rows.first().first().toString(), QStringLiteral("first"));

    // The log line may come after the answer, so the test polls for it. Its text must equal the
    // message the client received.
    QTRY_COMPARE(updateErrors().size(), 1);
    QCOMPARE(updateErrors().first(), result.messages.first());
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

void TestFDServer::applyNeverWritesTheAutoNumber()
{
    const QString sql = QStringLiteral("select * from T_Sample where 1<>1");
    DataPacket packet = open(sql);
    // Even a client that lifts the read-only mark cannot choose the auto number.
    FieldDef *key = fieldNamed(packet.fields, QStringLiteral("Aut_ID"));
    key->readOnly = false;
    key->update = true;
    ServerConnection::ApplyResult result;
    QString error;
    QVERIFY2(m_conn.apply(QStringLiteral("DPSQL"), sql, packet.fields,
                          {insert({qint64(900000), QStringLiteral("A1"), QVariant(), QVariant(), QVariant(), QVariant()})},
                          &result, &error),
             qPrintable(error));
    // The row is stored without an error, but under a number the database chose; the 900000 sent
    // by the client is dropped in silence.
    QCOMPARE(result.errors, 0);
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample where Aut_ID = 900000")), 0);
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample where Code = 'A1'")), 1);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// The row is read, then deleted behind the packet's back, so neither change can find it. Both
// positions are reported, which shows that the failed modify does not keep the delete from being
// tried.
void TestFDServer::modifyOrDeleteThatFindsNoRowIsAnError()
{
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code, Name) values ('N1', 'one')"),
                        {}, nullptr, &error));
    const QString sql = QStringLiteral("select * from T_Sample where Code = 'N1'");
    DataPacket packet = open(sql);
    QCOMPARE(packet.rows.size(), 1);
    const Row row = packet.rows.first();
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));

    Row changed = row;
    changed[2] = QStringLiteral("two");
    ServerConnection::ApplyResult result;
    QVERIFY2(m_conn.apply(QStringLiteral("DPSQL"), sql, packet.fields, {modify(row, changed), remove(row)}, &result, &error),
             qPrintable(error));
    QCOMPARE(result.errors, 2);
    QCOMPARE(result.failed, (QList<int>{0, 1}));
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample")), 0);
}

// The packet comes from a statement limited to M1, but Code is not among its columns, so the
// server has just Name and Grp to find the row by. M1 and M2 both hold 'same' and 7; the change
// hits two rows and must be undone as an error.
void TestFDServer::modifyMatchingTwoRowsChangesNeither()
{
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"),
                        QStringLiteral("insert into T_Sample (Code, Name, Grp) select 'M1', 'same', 7 union all select 'M2', 'same', 7"),
                        {}, nullptr, &error));
    const QString sql = QStringLiteral("select Name, Grp from T_Sample where Code = 'M1'");
    DataPacket packet = open(sql);
    QCOMPARE(packet.rows.size(), 1);
    // No where marks: every column of the statement finds the row, and both rows match them.
    for (FieldDef &f : packet.fields)
        f.where = false;
    Row changed = packet.rows.first();
    changed[0] = QStringLiteral("changed");
    ServerConnection::ApplyResult result;
    QVERIFY2(m_conn.apply(QStringLiteral("DPSQL"), sql, packet.fields, {modify(packet.rows.first(), changed)}, &result, &error),
             qPrintable(error));
    QCOMPARE(result.errors, 1);
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample where Name = 'same'")), 2);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// In SQL a comparison with = null is never true, so a null old value needs a test of its own to
// find Z1. Z2 has a name and must keep its null Grp.
void TestFDServer::nullOldValueMatchesOnlyNull()
{
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"),
                        QStringLiteral("insert into T_Sample (Code, Name) select 'Z1', null union all select 'Z2', 'set'"),
                        {}, nullptr, &error));
    const QString sql = QStringLiteral("select * from T_Sample where Code = 'Z1'");
    DataPacket packet = open(sql);
    for (FieldDef &f : packet.fields)
        f.where = f.name == QLatin1String("Name");   // null old value
    Row changed = packet.rows.first();
    changed[4] = qint64(3);
    ServerConnection::ApplyResult result;
    QVERIFY2(m_conn.apply(QStringLiteral("DPSQL"), sql, packet.fields, {modify(packet.rows.first(), changed)}, &result, &error),
             qPrintable(error));
    QCOMPARE(result.errors, 0);
    QCOMPARE(count(QStringLiteral("select Grp from T_Sample where Code = 'Z1'")), 3);
    QCOMPARE(open(QStringLiteral("select Grp from T_Sample where Code = 'Z2'")).rows.first().first(), QVariant());
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// In doubles 0.1 + 0.2 gives 0.30000000000000004, while the client reads 0.3 with four places. A
// where that compared the two directly would miss the row and report a change by somebody else, so
// the match has to be made on the value as read.
void TestFDServer::currencyWhereMatchesTheValueAsRead()
{
    QString error;
    // A REAL that is not exactly four places, as arithmetic in SQL leaves it.
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code, Amount) values ('C1', 0.1 + 0.2)"),
                        {}, nullptr, &error));
    const QString sql = QStringLiteral("select * from T_Sample where Code = 'C1'");
    DataPacket packet = open(sql);
    QCOMPARE(packet.rows.first()[3].value<Currency>(), *Currency::parse(QStringLiteral("0.3")));
    for (FieldDef &f : packet.fields)
        f.where = f.name == QLatin1String("Aut_ID") || f.name == QLatin1String("Amount");
    Row changed = packet.rows.first();
    changed[3] = QVariant::fromValue(*Currency::parse(QStringLiteral("12.5")));
    ServerConnection::ApplyResult result;
    QVERIFY2(m_conn.apply(QStringLiteral("DPSQL"), sql, packet.fields, {modify(packet.rows.first(), changed)}, &result, &error),
             qPrintable(error));
    QCOMPARE(result.errors, 0);
    QCOMPARE(open(sql).rows.first()[3].value<Currency>(), *Currency::parse(QStringLiteral("12.5")));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// Guards against a lost update. Both stations read 100; the first stores 150, the second wants to
// store 80. Its where still asks for an Amount of 100, finds no row and gets an error, so the 150
// stays.
void TestFDServer::secondStationChangingTheSameRowGetsAnError()
{
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code, Amount) values ('S1', 100)"), {},
                        nullptr, &error));
    ServerConnection other;
    QVERIFY2(m_server.connect(other, true, &error), qPrintable(error));

    // Both stations read the row and compute the new balance from what they read.
    const QString sql = QStringLiteral("select * from T_Sample where Code = 'S1'");
    DataPacket mine = open(sql);
    DataPacket theirs;
    QVERIFY(other.open(QStringLiteral("DPSQL2"), sql, {}, &theirs, &error));
    // With the auto number alone the second change would still find its row and overwrite the
    // first. The Amount in the where is what detects the change in between.
    for (DataPacket *packet : {&mine, &theirs})
        for (FieldDef &f : packet->fields)
            f.where = f.name == QLatin1String("Aut_ID") || f.name == QLatin1String("Amount");

    Row plus = mine.rows.first();
    plus[3] = QVariant::fromValue(*Currency::parse(QStringLiteral("150")));
    ServerConnection::ApplyResult result;
    QVERIFY(m_conn.apply(QStringLiteral("DPSQL2"), sql, mine.fields, {modify(mine.rows.first(), plus)}, &result, &error));
    QCOMPARE(result.errors, 0);

    Row minus = theirs.rows.first();
    minus[3] = QVariant::fromValue(*Currency::parse(QStringLiteral("80")));
    QVERIFY(other.apply(QStringLiteral("DPSQL2"), sql, theirs.fields, {modify(theirs.rows.first(), minus)}, &result, &error));
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.failed, QList<int>{0});
    QCOMPARE(open(sql).rows.first()[3].value<Currency>(), *Currency::parse(QStringLiteral("150")));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// Each row names what follows a first step that succeeds, and whether the batch as a whole may be
// stored. The number after "expect-" is the row count the guard demands.
void TestFDServer::batchIsStoredWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("secondStep");   // "good", "exec-error", "apply-error", "unknown-op", "expect-N"
    QTest::addColumn<bool>("stored");
    QTest::newRow("all steps succeed") << "good" << true;
    QTest::newRow("guard holds: exactly the expected rows") << "expect-1" << true;
    QTest::newRow("guard fails: no row holds the condition") << "expect-0" << false;
    QTest::newRow("guard fails: another count than expected") << "expect-2" << false;
    QTest::newRow("second exec fails") << "exec-error" << false;
    QTest::newRow("second apply has a failed row") << "apply-error" << false;
    QTest::newRow("second step is no apply or exec") << "unknown-op" << false;
    QTest::newRow("second exec's parameter cannot be bound") << "bad-param" << false;
    QTest::newRow("second exec's params are no array") << "params-not-array" << false;
}

// B0 is stored before the batch and B1 is the batch's first step, so a second step that fails must
// take B1 away again. The apply that repeats code B0 would by itself be reported and passed over,
// but within a batch one failed row fails everything.
void TestFDServer::batchIsStoredWholeOrNotAtAll()
{
    QFETCH(QString, secondStep);
    QFETCH(bool, stored);
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code) values ('B0')"), {}, nullptr, &error));
    const QString sql = QStringLiteral("select * from T_Sample where 1<>1");
    const DataPacket packet = open(sql);

    ServerConnection::Batch batch;
    batch.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code, Name) values (?, ?)"),
               {QStringLiteral("B1"), QStringLiteral("first step")});
    QCborArray steps;
    if (secondStep == QLatin1String("good"))
        batch.apply(QStringLiteral("DPSQL1"), sql, packet.fields,
                    {insert({QVariant(), QStringLiteral("B2"), QVariant(), QVariant(), QVariant(), QVariant()})});
    else if (secondStep == QLatin1String("exec-error"))
        batch.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into NoSuchTable values (1)"));
    else if (secondStep == QLatin1String("apply-error"))
        batch.apply(QStringLiteral("DPSQL1"), sql, packet.fields,
                    {insert({QVariant(), QStringLiteral("B0"), QVariant(), QVariant(), QVariant(), QVariant()})});
    else if (secondStep.startsWith(QLatin1String("expect-"))) {
        // Code B0 matches one row (stored before the batch); the guard expects 0, 1 or 2 of them.
        batch.expect(QStringLiteral("DPSQL"), QStringLiteral("update T_Sample set Grp = Grp where Code = ?"),
                     {QStringLiteral("B0")}, secondStep.mid(7).toInt());
        // Follows the guard, so a guard that holds lets the batch go on to store B2, and one that
        // fails must stop before it.
        batch.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code) values ('B2')"));
    }
    // Sent as a raw request, because some rows need steps that the Batch helper does not build.
    QCborMap request{{QStringLiteral("op"), QStringLiteral("batch")}, {QStringLiteral("steps"), batch.steps()}};
    if (secondStep == QLatin1String("unknown-op")) {
        // Works on a copy of the steps; the insert below then replaces the entry in the request.
        // The open becomes step 2, after a first step that is good.
        QCborArray withOpen = batch.steps();
        withOpen.append(QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                                 {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                                 {QStringLiteral("sql"), QStringLiteral("select 1")}});
        request.insert(QStringLiteral("steps"), withOpen);
    }
    // Parameters the server cannot bind: refused as that step's failure, the first step undone.
    const QHash<QString, QPair<QCborValue, QString>> badParams{
        {QStringLiteral("bad-param"), {QCborArray{QCborMap{{QStringLiteral("x"), 1}}}, QStringLiteral("cannot be bound")}},
        {QStringLiteral("params-not-array"), {QStringLiteral("B2"), QStringLiteral("params must be an array")}},
    };
    if (badParams.contains(secondStep)) {
        QCborArray withBad = batch.steps();
        withBad.append(QCborMap{{QStringLiteral("op"), QStringLiteral("exec")},
                                {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                                {QStringLiteral("sql"), QStringLiteral("insert into T_Sample (Code) values (?)")},
                                {QStringLiteral("params"), badParams[secondStep].first}});
        request.insert(QStringLiteral("steps"), withBad);
    }
    QCborMap response;
    const bool ok = m_conn.request(request, &response, &error);
    QCOMPARE(ok, stored);
    // Steps are counted from 1 in the message, and in each failing row the second one is at fault.
    if (!stored)
        QVERIFY2(error.startsWith(QLatin1String("Step 2")), qPrintable(error));
    if (badParams.contains(secondStep))
        QVERIFY2(error.contains(badParams[secondStep].second), qPrintable(error));
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample where Code = 'B1'")), stored ? 1 : 0);
    // Success leaves B0, B1 and B2. Failure leaves B0 alone, as it was before the batch.
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample")), stored ? 3 : 1);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

void TestFDServer::stagedBatchIsStoredWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("stored");   // rows of T_Sample afterwards
    // Three parts of two rows each, S0 to S5, and the batch's own S-last make 7. The row with a
    // plain batch in between adds S100 and so expects 8.
    QTest::newRow("three parts and the batch's own step") << "good" << 7;
    QTest::newRow("a staged row breaks the unique code") << "staged-fails" << 0;
    QTest::newRow("the batch names fewer steps than staged") << "count-short" << 0;
    QTest::newRow("a reset drops the parts staged before it") << "reset" << 0;
    QTest::newRow("a plain batch meanwhile leaves the parts staged") << "plain-between" << 8;
    QTest::newRow("parts staged on another connection are not this one's") << "other-connection" << 0;
    QTest::newRow("a step that is no apply or exec is refused at once") << "bad-step" << 0;
}

// Staging sends a large batch in parts that the server holds for the connection until a final
// batch uses them. That batch names how many steps it expects to find; a different number makes it
// fail, so lost or foreign parts cannot slip through.
void TestFDServer::stagedBatchIsStoredWholeOrNotAtAll()
{
    QFETCH(QString, how);
    QFETCH(int, stored);
    QString error;
    const QString sql = QStringLiteral("select * from T_Sample where 1<>1");
    const DataPacket packet = open(sql);
    // Builds one apply step with the codes from S<from> up to but not including S<to>. However
    // many rows it has, a part counts as one staged step.
    auto part = [&](int from, int to) {
        ServerConnection::Batch b;
        QList<Change> rows;
        for (int i = from; i < to; ++i)
            rows << insert({QVariant(), QStringLiteral("S%1").arg(i), QVariant(), QVariant(), QVariant(), QVariant()});
        b.apply(QStringLiteral("DPSQL1"), sql, packet.fields, rows);
        return b;
    };
    ServerConnection other;
    QVERIFY2(m_server.connect(other, true, &error), qPrintable(error));
    ServerConnection &stager = how == QLatin1String("other-connection") ? other : m_conn;

    qint64 held = 0;
    // The true drops whatever was staged before and starts anew; the calls below add to it with
    // false.
    QVERIFY2(stager.stage(part(0, 2), true, &held, &error), qPrintable(error));
    QVERIFY2(stager.stage(part(2, 4), false, &held, &error), qPrintable(error));
    // Repeats code S0 from the first part. Staging takes it without complaint, since the rows are
    // not tried before the final batch, and the unique index refuses it there.
    ServerConnection::Batch third = how == QLatin1String("staged-fails") ? part(0, 1) : part(4, 6);
    QVERIFY2(stager.stage(third, false, &held, &error), qPrintable(error));
    QCOMPARE(held, 3);
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample")), 0);   // nothing stored while staging
    // An empty part with the reset mark leaves nothing staged, so the final batch, which asks for
    // 3, is refused.
    if (how == QLatin1String("reset"))
        QVERIFY(m_conn.stage({}, true, &held, &error));
    // This batch does not ask for staged steps. It stores its own row at once and must leave the
    // three parts for the batch that does.
    if (how == QLatin1String("plain-between"))
        QVERIFY2(m_conn.batch(part(100, 101), nullptr, &error), qPrintable(error));
    // The refusal comes with the stage request and not later with the batch. The parts staged
    // before are gone too: the final batch asks for 3 and the expected row count is 0.
    if (how == QLatin1String("bad-step")) {
        QCborMap request{{QStringLiteral("op"), QStringLiteral("stage")},
                         {QStringLiteral("steps"), QCborArray{QCborMap{{QStringLiteral("op"), QStringLiteral("open")}}}}};
        QVERIFY(!m_conn.request(request, nullptr, &error));
    }

    ServerConnection::Batch last;
    last.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code) values ('S-last')"));
    // One step fewer than the server holds must be refused, not run with the parts that were
    // counted.
    last.useStaged(how == QLatin1String("count-short") ? 2 : 3);
    const bool ok = m_conn.batch(last, nullptr, &error);
    QCOMPARE(ok, stored > 0);
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample")), stored);
    // Used up either way: the same batch again finds nothing staged.
    QVERIFY(!m_conn.batch(last, nullptr, &error));
    QVERIFY2(error.contains(QLatin1String("0 are staged")), qPrintable(error));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// The provider nests detail rows in their master row: a column of type DataSet holds a whole
// packet for each bill. X1 has two rooms and X2 none, which must give an empty packet and not a
// missing column.
void TestFDServer::billMastersCarryTheirRoomRows()
{
    QString error;
    QVERIFY2(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into D_XFMaster (BNo) values ('X1')"), {}, nullptr, &error),
             qPrintable(error));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into D_XFMaster (BNo) values ('X2')"), {}, nullptr, &error));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into D_XFMasterRoom (BNo, RMemo) values ('X1', 'a')"), {},
                        nullptr, &error));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into D_XFMasterRoom (BNo, RMemo) values ('X1', 'b')"), {},
                        nullptr, &error));

    DataPacket packet;
    // The order by makes X1 row 0 and X2 row 1, which the checks below rely on.
    QVERIFY2(m_conn.open(QStringLiteral("DSPXF"), QStringLiteral("select * from D_XFMaster order by BNo"), {}, &packet, &error),
             qPrintable(error));
    QCOMPARE(packet.rows.size(), 2);
    const int nested = packet.indexOf(QStringLiteral("QueryXFMasterRoom"));
    QVERIFY(nested >= 0);
    QCOMPARE(packet.fields[nested].type, FieldType::DataSet);
    const DataPacket rooms = packet.rows[0][nested].value<DataPacket>();
    QCOMPARE(rooms.rows.size(), 2);
    QVERIFY(rooms.indexOf(QStringLiteral("RMemo")) >= 0);
    QCOMPARE(packet.rows[1][nested].value<DataPacket>().rows.size(), 0);
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from D_XFMasterRoom"), {}, nullptr, &error));
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from D_XFMaster"), {}, nullptr, &error));
}

// Eight connections write 40 rows each at the same time, and SQLite lets one writer in at once.
// The server must make the others wait instead of passing a busy error on, so 320 rows are
// expected and no failure.
void TestFDServer::concurrentWritersAllSucceed()
{
    constexpr int Writers = 8;
    constexpr int RowsEach = 40;
    std::vector<std::thread> threads;
    QStringList failures[Writers];
    for (int w = 0; w < Writers; ++w) {
        // The number is captured by value, because the loop changes it while the thread runs. Each
        // thread adds to its own list in failures, so no lock is needed.
        threads.emplace_back([this, w, &failures] {
            ServerConnection conn;
            QString error;
            // The threads gather errors instead of using QVERIFY, which would only return from the
            // lambda and report from the wrong thread. The main thread checks them after the join.
            if (!m_server.connect(conn, true, &error)) {
                failures[w] << error;
                return;
            }
            const QString sql = QStringLiteral("select * from T_Sample where 1<>1");
            DataPacket packet;
            for (int i = 0; i < RowsEach; ++i) {
                const QString code = QStringLiteral("W%1-%2").arg(w).arg(i);
                bool ok = false;
                // Odd numbers write with a single statement and even ones with a batch of two, so
                // both ways to write compete. The count after each write adds readers.
                if (i % 2) {
                    ok = conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code) values (?)"), {code},
                                   nullptr, &error);
                } else {
                    ServerConnection::Batch batch;
                    batch.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Sample (Code) values (?)"), {code});
                    batch.exec(QStringLiteral("DPSQL"), QStringLiteral("update T_Sample set Grp = ? where Code = ?"),
                               {qint64(w), code});
                    ok = conn.batch(batch, nullptr, &error);
                }
                if (ok)
                    ok = conn.open(QStringLiteral("DPSQL"), QStringLiteral("select count(*) from T_Sample"), {}, &packet, &error);
                if (!ok)
                    failures[w] << error;
            }
        });
    }
    // The lists may be read once the threads have ended, and leaving without a join would
    // terminate the program.
    for (auto &t : threads)
        t.join();
    for (int w = 0; w < Writers; ++w)
        QVERIFY2(failures[w].isEmpty(), qPrintable(failures[w].join(QLatin1String("; "))));
    QCOMPARE(count(QStringLiteral("select count(*) from T_Sample")), Writers * RowsEach);
    QString error;
    QVERIFY(m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Sample"), {}, nullptr, &error));
}

// Open, exec and the provider list need a login, while ping does not. A refusal keeps the
// connection open so that the client can still log in.
void TestFDServer::requestsBeforeLoginAreRefused()
{
    ServerConnection conn;
    QString error;
    QVERIFY2(m_server.connect(conn, false, &error), qPrintable(error));
    DataPacket packet;
    QVERIFY(!conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from B_User"), {}, &packet, &error));
    QVERIFY2(error.contains(QLatin1String("logged in")), qPrintable(error));
    QVERIFY(!conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from B_User"), {}, nullptr, &error));
    QStringList names;
    QVERIFY(!conn.providers(&names, &error));
    QVERIFY2(conn.ping(&error), qPrintable(error));
    QVERIFY(conn.isConnected());
    // Asked over the logged-in connection: the refused delete has not touched the table.
    QCOMPARE(count(QStringLiteral("select count(*) from B_User")), 1);
}

void TestFDServer::loginFailureSaysNotWhichPartWasWrong_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "00" << "wrong";
    // Differs from the real password only if that has a lower-case letter. Data functions run
    // after initTestCase, so the server can already be asked for it.
    QTest::newRow("password in another case") << "00" << m_server.adminPassword().toUpper();
    QTest::newRow("password with a blank more") << "00" << m_server.adminPassword() + QLatin1Char(' ');
    QTest::newRow("unknown operator") << "77" << m_server.adminPassword();
    QTest::newRow("empty password") << "00" << "";
    QTest::newRow("empty operator") << "" << "";
}

// The same text must come back for an unknown operator as for a wrong password, so that the answer
// does not give away which numbers exist. A failed login hands out no token.
void TestFDServer::loginFailureSaysNotWhichPartWasWrong()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    ServerConnection conn;
    QString error;
    QVERIFY2(m_server.connect(conn, false, &error), qPrintable(error));
    QVERIFY(!conn.login(user, password, &error));
    QCOMPARE(error, QStringLiteral("Wrong operator number or password"));
    QVERIFY(conn.token().isEmpty());
    QVERIFY(conn.isConnected());
    // The same connection may still log in properly.
    QVERIFY2(conn.login(m_server.adminUser(), m_server.adminPassword(), &error), qPrintable(error));
}

void TestFDServer::duplicateOperatorNumberCannotLogIn()
{
    QString error;
    // The unique index already refuses a second '00' through the server, so the double number
    // below has to be made directly in the file.
    QVERIFY(!m_conn.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into B_User (U_ID, U_Name) values ('00', 'twin')"), {},
                         nullptr, &error));
    QVERIFY2(error.contains(QLatin1String("UNIQUE")), qPrintable(error));
    // A database from before the numbers were unique may still hold one twice: neither logs in.
    SqliteDb db;
    QVERIFY(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error));
    QVERIFY(db.execNative(QStringLiteral("DROP INDEX B_User_U_ID_Unique")));
    // Both rows copy the password of '00', so the login below offers the right one and can fail on
    // the doubled number alone.
    QVERIFY(db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD) select 'D1', 'twin', U_PWD from B_User where U_ID = '00'"
                                   " union all select 'D1', 'twin', U_PWD from B_User where U_ID = '00'")));
    ServerConnection conn;
    QVERIFY(m_server.connect(conn, false, &error));
    QVERIFY(!conn.login(QStringLiteral("D1"), m_server.adminPassword(), &error));
    QCOMPARE(error, QStringLiteral("Wrong operator number or password"));
    // The two rows must go before the unique index is created again, as SQLite refuses to build it
    // over duplicates. Later cases find the database as it was.
    QVERIFY(db.exec(QStringLiteral("delete from B_User where U_ID = 'D1'")));
    QVERIFY(db.execNative(QStringLiteral("CREATE UNIQUE INDEX B_User_U_ID_Unique ON B_User (U_ID)")));
}

// The row kept by the client since its login has the operator's columns except the password, which
// must not leave the server.
void TestFDServer::operatorRowComesWithoutItsPassword()
{
    const QCborMap row = m_conn.loggedInOperator();
    QCOMPARE(row.value(QStringLiteral("U_ID")).toString(), QStringLiteral("00"));
    QVERIFY(row.contains(QStringLiteral("Aut_ID")));
    QVERIFY(row.contains(QStringLiteral("U_Name")));
    QVERIFY(!row.contains(QStringLiteral("U_PWD")));
    QVERIFY(!m_conn.token().isEmpty());
}

void TestFDServer::tokenResumesTheLoginOnANewConnection()
{
    ServerConnection conn;
    QString error;
    // The token takes the place of number and password, so the new connection is logged in as soon
    // as it is open. It keeps the same token and gets no second one.
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error, m_conn.token()), qPrintable(error));
    QCOMPARE(conn.loggedInOperator().value(QStringLiteral("U_ID")).toString(), QStringLiteral("00"));
    QCOMPARE(conn.token(), m_conn.token());
    DataPacket packet;
    QVERIFY2(conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from S_Sys"), {}, &packet, &error), qPrintable(error));

    // A token the server never gave resumes nothing.
    ServerConnection stranger;
    // An unknown token is no error when connecting. The connection opens but stays without a
    // login, and the open below is refused as for anyone not logged in.
    QVERIFY2(stranger.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error, QStringLiteral("forged-token")),
             qPrintable(error));
    QVERIFY(stranger.loggedInOperator().isEmpty());
    QVERIFY(!stranger.open(QStringLiteral("DPSQL"), QStringLiteral("select * from S_Sys"), {}, &packet, &error));
}

// Uses a server of its own, because its database is deleted and the shared one is still needed.
void TestFDServer::missingDatabaseIsNeverCreated()
{
    TestServer server;
    QString error;
    // Start-up refuses a missing database, so the file goes away once the server runs.
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY(QFile::remove(server.databasePath()));

    ServerConnection conn;
    QVERIFY2(server.connect(conn, false, &error), qPrintable(error));
    // Version 0 tells that no database could be read; hello itself still succeeds.
    QCOMPARE(conn.dbVersion(), 0);
    // The first statement (the login's) fails with the reason, and no empty database appears.
    QVERIFY(!conn.login(server.adminUser(), server.adminPassword(), &error));
    // The operator has to see that the database failed, not be told that the password was wrong.
    QVERIFY(error != QLatin1String("Wrong operator number or password"));
    // SQLite creates a missing file when it is opened in the usual way for writing. An empty
    // database would hide the loss, so the server must open only what exists.
    QVERIFY(!QFile::exists(server.databasePath()));
    QVERIFY(conn.isConnected());
    conn.disconnectFromServer();
    QVERIFY2(server.stop(&error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFDServer)
#include "tst_fdserver.moc"
