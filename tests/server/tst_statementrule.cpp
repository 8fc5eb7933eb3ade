/*
 * Sends statements and change logs to one running server as two operators, a system operator and
 * an ordinary one, and compares the answers with what the database file then holds. Setup writes
 * the accounts and member cards straight into the file, starts the server and keeps both
 * connections open for the whole run. Results are read past the server through scalar, so its
 * refusals and hidden hashes cannot mask a change. The tests share this one database, so those
 * that change rows or tables put them back for the next.
 */
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QTest>

// What a logged-in client may run, through a real QMServer: statements that reach beyond the shop
// database are refused and change nothing; a change log writes only what its statement read; the
// password hashes never leave the server, and a member's card password is checked there.
class TestStatementRule : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, which then follow in the order declared here.
    void initTestCase();
    void cleanupTestCase();

    void refusedStatementsChangeNothing_data();
    void refusedStatementsChangeNothing();
    void systemOperatorMayChangeTheSchema();
    void forgedChangeLogWritesOnlyWhatItsStatementRead_data();
    void forgedChangeLogWritesOnlyWhatItsStatementRead();
    void passwordHashesReadAsNull_data();
    void passwordHashesReadAsNull();
    void noIndexOrStatisticTellsOfAHash_data();
    void noIndexOrStatisticTellsOfAHash();
    void cardEditorStillSetsAMemberPassword();
    void memberPasswordIsCheckedByTheServer();
    void wrongMemberPasswordsAreSlowedDown();
    void anAnswerTooLargeIsRefusedWhileItIsRead();

private:
    // Names the files that a refused VACUUM INTO or ATTACH would create; the tests check that they
    // never appear.
    QString scratch(const QString &name) const { return QDir(m_scratch.path()).filePath(name); }
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    bool anotherCounterCanSave(QString *error);

    // Declared before the connections and therefore destroyed after them.
    TestServer m_server;
    QTemporaryDir m_scratch;
    ServerConnection m_sys;        // operator 00, a system operator
    ServerConnection m_operator;   // operator 01, not one
    qint64 m_member = 0;           // a card with the password "8642"
    qint64 m_plainMember = 0;      // a card without one
    QString m_adminHash;
    // The stored hash as it was before the server started, against which the forged change logs
    // are measured.
    QString m_operatorHash;
};

namespace {

// Both passwords are kept here in plain form for logins and checks; the database receives hashes
// of them.
const QString OperatorPassword = QStringLiteral("Op-01-pass");
const QString MemberPassword = QStringLiteral("8642");

// Sends one statement by the route named in op, so a rule can be tried on each route with the same
// text. Returns true if the server accepted it, otherwise error holds the answer. An op that
// matches none of the names is sent as a batch.
bool send(ServerConnection &conn, const QString &op, const QString &sql, QString *error)
{
    if (op == QLatin1String("open")) {
        DataPacket packet;
        return conn.open(QStringLiteral("DPSQL"), sql, {}, &packet, error);
    }
    if (op == QLatin1String("paged open")) {
        // Read on a connection of the cursors: under the same rule.
        DataPacket packet;
        ServerConnection::OpenOptions options;
        options.pageSize = 10;
        options.count = true;
        ServerConnection::Page page;
        return conn.open(QStringLiteral("DPSQL"), sql, {}, options, &packet, &page, error);
    }
    if (op == QLatin1String("exec"))
        return conn.exec(QStringLiteral("DPSQL"), sql, {}, nullptr, error);
    // A batch whose first step is stored only if the whole batch is.
    ServerConnection::Batch batch;
    // The harmless first step leaves a row named batch-901 if the batch is not undone as a whole,
    // and the tests look for that name.
    batch.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into B_BaseType (BType, TName) values ('批次', 'batch-901')"));
    batch.exec(QStringLiteral("DPSQL"), sql);
    return conn.batch(batch, nullptr, error);
}

} // namespace

// The order matters: accounts are written and the file closed before the server starts, and the
// logins come last because they need those accounts.
void TestStatementRule::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    SqliteDb db;
    QVERIFY2(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    // isSys is 0, which makes 01 the ordinary operator whose schema changes must be refused.
    QVERIFY2(db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values ('01', 'counter', ?, 0)"),
                     {password::make(OperatorPassword)}, nullptr, &error),
             qPrintable(error));
    QVERIFY2(db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPPWD) values ('M1', 'with password', ?)"),
                     {password::make(MemberPassword)}, nullptr, &error),
             qPrintable(error));
    // Has to be read before the next insert, which replaces the last id.
    m_member = db.lastInsertId();
    QVERIFY(db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName) values ('M2', 'without password')")));
    m_plainMember = db.lastInsertId();
    DataPacket hash;
    QVERIFY(db.query(QStringLiteral("select U_PWD from B_User where U_ID = '00'"), {}, &hash));
    m_adminHash = hash.rows.first().first().toString();
    QVERIFY(db.query(QStringLiteral("select U_PWD from B_User where U_ID = '01'"), {}, &hash));
    m_operatorHash = hash.rows.first().first().toString();
    // Later tests search for this prefix and expect to find nothing; that would prove nothing if
    // the stored hash did not begin with it.
    QVERIFY(m_adminHash.startsWith(QLatin1String("$argon2")));
    db.close();

    QVERIFY2(m_server.start(&error), qPrintable(error));
    QVERIFY2(m_server.connect(m_sys, true, &error), qPrintable(error));
    // Logs in by hand, because this connection needs the account 01 and its own password.
    QVERIFY2(m_operator.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error), qPrintable(error));
    QVERIFY2(m_operator.login(QStringLiteral("01"), OperatorPassword, &error), qPrintable(error));
}

void TestStatementRule::cleanupTestCase()
{
    m_sys.disconnectFromServer();
    m_operator.disconnectFromServer();
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

QVariant TestStatementRule::scalar(const QString &sql, const QVariantList &params)
{
    // Read past the server, on the file itself.
    return m_server.shopScalar(sql, params);
}

// Shows that no earlier statement left a transaction open: SQLite admits one writer at a time, so
// this save would fail while another held the lock. The batch inserts a row and deletes it again,
// leaving S_Sys as it was. Also false if the login itself fails.
bool TestStatementRule::anotherCounterCanSave(QString *error)
{
    ServerConnection other;
    if (!m_server.connect(other, true, error))
        return false;
    ServerConnection::Batch save;
    save.exec(QStringLiteral("DPSQL1"), QStringLiteral("insert into S_Sys (IIT) values (902)"));
    save.exec(QStringLiteral("DPSQL1"), QStringLiteral("delete from S_Sys where IIT = 902"));
    return other.batch(save, nullptr, error);
}

// Eleven statements are tried on four routes, which makes 44 rows, and four more depend on the
// route: 48 in all. Most run as the system operator, to show that even that account is bound by
// the rule.
void TestStatementRule::refusedStatementsChangeNothing_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("asSystem");
    QTest::addColumn<QString>("reason");   // a part of the answer's error

    const QString copy = QStringLiteral("VACUUM INTO '%1'").arg(scratch(QStringLiteral("copy.db")));
    const QString attach = QStringLiteral("ATTACH DATABASE '%1' AS other").arg(scratch(QStringLiteral("other.db")));
    for (const char *op : {"exec", "open", "paged open", "batch"}) {
        const QString o = QLatin1String(op);
        // Names a row after route and statement, such as "batch: COMMIT", and returns the row so
        // that its values can be streamed in.
        const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", op, name); };
        row("VACUUM INTO a file") << o << copy << true << "";
        row("ATTACH another file") << o << attach << true << "ATTACH";
        row("PRAGMA journal_mode") << o << "PRAGMA journal_mode = DELETE" << true << "PRAGMA";
        row("PRAGMA writable_schema") << o << "PRAGMA writable_schema = 1" << true << "PRAGMA";
        row("BEGIN IMMEDIATE") << o << "BEGIN IMMEDIATE" << true << "Transaction";
        row("COMMIT") << o << "COMMIT" << true << "Transaction";
        row("SAVEPOINT") << o << "SAVEPOINT s1" << true << "Transaction";
        // The table holds the counters behind automatic ids; emptying it could let ids be given
        // out twice.
        row("auto numbers reset") << o << "DELETE FROM sqlite_sequence" << true << "sqlite_sequence";
        row("loading code") << o << "SELECT load_extension('/tmp/x.so')" << true << "load_extension";
        row("schema change by an operator") << o << "DROP TABLE P_VIP" << false << "system operator";
        // The text around the filler adds nine characters, so the statement is just over the limit
        // whatever that limit is.
        row("too long") << o << QStringLiteral("select '%1'").arg(QString(SqliteDb::MaxStatementLength, QLatin1Char('x')))
                        << false << "longer";
    }
    // The open routes must refuse a write and exec must refuse a read, so these rows belong to one
    // route each.
    QTest::newRow("open: a write") << "open" << "DELETE FROM B_User" << true << "read";
    QTest::newRow("paged open: a write") << "paged open" << "DELETE FROM B_User" << true << "read";
    QTest::newRow("exec: a read") << "exec" << "SELECT * FROM B_User" << true << "INSERT, UPDATE and DELETE";
    QTest::newRow("exec: VACUUM") << "exec" << "VACUUM" << true << "INSERT, UPDATE and DELETE";
}

void TestStatementRule::refusedStatementsChangeNothing()
{
    QFETCH(QString, op);
    QFETCH(QString, sql);
    QFETCH(bool, asSystem);
    QFETCH(QString, reason);
    ServerConnection &conn = asSystem ? m_sys : m_operator;
    // Taken before the statement is sent, to be compared with the count afterwards.
    const qint64 rows = scalar(QStringLiteral("select count(*) from D_YW")).toLongLong();

    QString error;
    QVERIFY(!send(conn, op, sql, &error));
    QVERIFY(!error.isEmpty());
    // Tested before the calls below, which reuse the same error string.
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    // A refusal must be an ordinary answer that leaves the connection usable.
    QVERIFY2(conn.ping(&error), qPrintable(error));

    QVERIFY(!QFile::exists(scratch(QStringLiteral("copy.db"))));
    QVERIFY(!QFile::exists(scratch(QStringLiteral("other.db"))));
    // WAL mode is stored in the database file, so a journal_mode change that got through would be
    // visible from this separate connection.
    QCOMPARE(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(scalar(QStringLiteral("select count(*) from D_YW")).toLongLong(), rows);
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_BaseType where TName = 'batch-901'")).toLongLong(), 0);   // the batch's first step
    // Two operators, 00 and 01, and below two cards, M1 and M2. Tests that add a card must remove
    // it again for these counts to hold.
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_User")).toLongLong(), 2);
    QCOMPARE(scalar(QStringLiteral("select count(*) from P_VIP")).toLongLong(), 2);
    // The inserts of the setup have filled this table, so a zero would mean that the DELETE got
    // through.
    QVERIFY(scalar(QStringLiteral("select count(*) from sqlite_sequence")).toLongLong() > 0);
    // Nothing is held: another station's save goes through.
    QVERIFY2(anotherCounterCanSave(&error), qPrintable(error));
}

// Sends the same CREATE TABLE first as the ordinary operator and then as the system operator, so
// the account alone decides the outcome. The table is dropped at the end and its absence confirmed
// in the file.
void TestStatementRule::systemOperatorMayChangeTheSchema()
{
    QString error;
    QVERIFY(!m_operator.exec(QStringLiteral("DPSQL"), QStringLiteral("CREATE TABLE T_Console (a INTEGER)"), {}, nullptr, &error));
    QVERIFY2(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("CREATE TABLE T_Console (a INTEGER)"), {}, nullptr, &error),
             qPrintable(error));
    QVERIFY2(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Console (a) values (1)"), {}, nullptr, &error),
             qPrintable(error));
    // A table no function's window writes is the system operators' only.
    QVERIFY(!m_operator.exec(QStringLiteral("DPSQL"), QStringLiteral("insert into T_Console (a) values (2)"), {}, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("只有系统管理员")), qPrintable(error));
    QVERIFY(!m_operator.exec(QStringLiteral("DPSQL"), QStringLiteral("DROP TABLE T_Console"), {}, nullptr, &error));
    QVERIFY2(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("DROP TABLE T_Console"), {}, nullptr, &error), qPrintable(error));
    QVERIFY(!scalar(QStringLiteral("select count(*) from sqlite_master where name = 'T_Console'")).toLongLong());
}

// Each row is a statement the client claims its rows came from. nameChanges says whether the
// honest part of the change, the new U_Name, may be stored: yes for the three that read B_User, no
// for S_Dit, which never supplied that row.
void TestStatementRule::forgedChangeLogWritesOnlyWhatItsStatementRead_data()
{
    QTest::addColumn<QString>("sql");     // what the client says produced the rows
    QTest::addColumn<bool>("nameChanges");
    QTest::newRow("a column the statement does not read") << "select Aut_ID, U_ID, U_Name from B_User where U_ID = '01'" << true;
    QTest::newRow("another column read under the hash's name") << "select Aut_ID, U_ID, U_Name, U_Name as U_PWD from B_User" << true;
    QTest::newRow("the hash as an expression") << "select Aut_ID, U_ID, U_Name, '' || U_PWD as U_PWD from B_User" << true;
    QTest::newRow("another table") << "select Aut_ID, U_ID, U_Name from S_Dit" << false;
}

// Reads a row honestly, then adds a U_PWD column with a new hash and submits the change under a
// different statement. The server has to judge the columns by that statement and not by the update
// flag the client set.
void TestStatementRule::forgedChangeLogWritesOnlyWhatItsStatementRead()
{
    QFETCH(QString, sql);
    QFETCH(bool, nameChanges);
    // Rows as read, with a field the client adds and marks for writing.
    DataPacket packet;
    QString error;
    // The operator's own row: the rule of the operator tables lets an operator rename it.
    QVERIFY2(m_operator.open(QStringLiteral("DPSQL"), QStringLiteral("select Aut_ID, U_ID, U_Name from B_User where U_ID = '01'"), {},
                             &packet, &error),
             qPrintable(error));
    QList<FieldDef> fields = packet.fields;
    FieldDef hash;
    hash.name = QStringLiteral("U_PWD");
    hash.type = FieldType::String;
    hash.update = true;
    fields << hash;
    // Makes Aut_ID the sole key for finding the row. The invented null for the old U_PWD would not
    // match the stored hash if it were compared.
    for (FieldDef &f : fields)
        f.where = f.name == QLatin1String("Aut_ID");
    Change change;
    change.kind = ChangeKind::Modify;
    // Appends a fourth value so the row is as long as the field list: Aut_ID, U_ID, U_Name, U_PWD
    // at 0 to 3. That is why the new name goes to index 2 and the new hash to index 3.
    change.oldRow = packet.rows.first() << QVariant();
    change.newRow = change.oldRow;
    change.newRow[2] = QStringLiteral("renamed");
    change.newRow[3] = password::make(QStringLiteral("planted"));

    // Refused, or stored without the column its statement did not read: either way the hash stays.
    ServerConnection::ApplyResult result;
    m_operator.apply(QStringLiteral("DPSQL"), sql, fields, {change}, &result, &error);
    QCOMPARE(scalar(QStringLiteral("select U_PWD from B_User where U_ID = '01'")).toString(), m_operatorHash);
    // Compares two yes-or-no answers, so the test fails both when a permitted rename is lost and
    // when a forbidden one is stored.
    QCOMPARE(scalar(QStringLiteral("select U_Name from B_User where U_ID = '01'")).toString() == QLatin1String("renamed"),
             nameChanges);
    ServerConnection check;   // the old password still logs in
    QVERIFY2(check.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error), qPrintable(error));
    QVERIFY2(check.login(QStringLiteral("01"), OperatorPassword, &error), qPrintable(error));
    QString ignored;
    // Puts the name back for the next row. Otherwise the S_Dit row, which expects no rename, would
    // find "renamed" left over from an earlier one.
    m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("update B_User set U_Name = 'counter' where U_ID = '01'"), {}, nullptr,
               &ignored);
}

// An empty QVariant stands for an expected null. The condition row expects 0 instead, because null
// LIKE a pattern is null and so counts no row.
void TestStatementRule::passwordHashesReadAsNull_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("the column") << "select U_PWD from B_User where U_ID = '00'" << QVariant();
    QTest::newRow("all columns") << "select * from B_User where U_ID = '00'" << QVariant();
    QTest::newRow("in an expression") << "select substr(U_PWD, 1, 10) from B_User where U_ID = '00'" << QVariant();
    QTest::newRow("as a condition") << "select count(*) from B_User where U_PWD like '$argon2%'" << QVariant(0);
    QTest::newRow("a member's") << QStringLiteral("select VIPPWD from P_VIP where P_VIP = 'M1'") << QVariant();
    QTest::newRow("through a join") << "select b.U_PWD from P_VIP v, B_User b where v.P_VIP = 'M1' and b.U_ID = '00'" << QVariant();
}

// Runs each statement four times, as both operators and both unpaged and paged, since the system
// operator may not see a hash either.
void TestStatementRule::passwordHashesReadAsNull()
{
    QFETCH(QString, sql);
    QFETCH(QVariant, expected);
    for (ServerConnection *conn : {&m_operator, &m_sys})
    for (const bool paged : {false, true}) {
        DataPacket packet;
        QString error;
        ServerConnection::OpenOptions options;   // a page read on a cursor's own connection
        options.pageSize = paged ? 5 : 0;
        options.count = paged;
        ServerConnection::Page page;
        QVERIFY2(conn->open(QStringLiteral("DPSQL"), sql, {}, options, &packet, &page, &error), qPrintable(error));
        QCOMPARE(packet.rows.size(), 1);
        // The hash can sit at different places: under its own name, among the columns of a "select
        // *", or as an unnamed expression. Without either name the first column is taken.
        int column = packet.indexOf(QStringLiteral("U_PWD"));
        if (column < 0)
            column = packet.indexOf(QStringLiteral("VIPPWD"));
        if (column < 0)
            column = 0;
        const QVariant value = packet.rows.first().value(column);
        // Null is compared separately because it converts to 0 as well, and would otherwise pass
        // for the expected count of 0.
        QCOMPARE(value.isNull(), expected.isNull());
        if (!expected.isNull())
            QCOMPARE(value.toLongLong(), expected.toLongLong());
    }
    // Copied elsewhere by a statement, it is null there too.
    QString error;
    // Copies both operators' values into an ordinary column that may be read freely. The rows are
    // inserted, but each title must arrive as null.
    QVERIFY2(m_sys.exec(QStringLiteral("DPSQL"),
                        QStringLiteral("insert into S_Dit (FieldName, FieldTitle) select 'copied', U_PWD from B_User"), {}, nullptr,
                        &error),
             qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("select count(*) from S_Dit where FieldName = 'copied' and FieldTitle is not null")).toLongLong(), 0);
    // Leaves S_Dit without the copied rows, so a repeated run of this slot counts its own rows
    // alone.
    QVERIFY(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from S_Dit where FieldName = 'copied'")));
}

// Covers the ways to name the column that SQLite accepts, besides the statements that would gather
// or show statistics.
void TestStatementRule::noIndexOrStatisticTellsOfAHash_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("sql");
    // An index is filled from the stored values, whatever the statement that made it read: its
    // rows, rebuilt and counted, would tell a prefix of the hash at a time.
    QTest::newRow("a partial index testing the hash")
        << "exec" << "create index leak_a on B_User (U_ID) where U_PWD glob '$argon2*'";
    QTest::newRow("an index over the hash") << "exec" << "create index leak_b on B_User (isSys, U_PWD)";
    // SQLite ignores the case of column names, so the quoted lower-case form means the same
    // column.
    QTest::newRow("an expression of the hash") << "exec" << "create index leak_c on B_User (substr(\"u_pwd\", 1, 1))";
    // Where a column name is expected, SQLite can read a single-quoted text as that name, so this
    // is not just a constant.
    QTest::newRow("the hash named as a text") << "exec" << "create unique index leak_d on B_User ('U_PWD')";
    // Square brackets are another way of quoting a name in SQLite.
    QTest::newRow("a member's hash") << "exec" << "create index leak_e on P_VIP (P_VIP) where [VIPPWD] is not null";
    // ANALYZE stores figures about the rows of each index in sqlite_stat1, the table the last row
    // tries to read.
    QTest::newRow("counting the indexes") << "exec" << "analyze";
    QTest::newRow("rebuilding an index") << "exec" << "reindex B_User";
    QTest::newRow("reading the counts") << "open" << "select * from sqlite_stat1";
}

// Expects the statement to fail, and then looks in the file's schema for a leak index or a
// statistics table, in case something was made despite the error.
void TestStatementRule::noIndexOrStatisticTellsOfAHash()
{
    QFETCH(QString, op);
    QFETCH(QString, sql);
    // The system operator, who may change the schema otherwise.
    QString error;
    DataPacket rows;
    const bool done = op == QLatin1String("open") ? m_sys.open(QStringLiteral("DPSQL"), sql, {}, &rows, &error)
                                                  : m_sys.exec(QStringLiteral("DPSQL"), sql, {}, nullptr, &error);
    QVERIFY2(!done, "it ran");
    QVERIFY(!error.isEmpty());
    QCOMPARE(scalar(QStringLiteral("select count(*) from sqlite_master where name like 'leak%'")).toLongLong(), 0);
    QCOMPARE(scalar(QStringLiteral("select count(*) from sqlite_master where name like 'sqlite_stat%'")).toLongLong(), 0);
    QVERIFY2(m_sys.ping(&error), qPrintable(error));
    // An index over other columns of the same table is still the system operator's to make.
    QVERIFY2(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("create index allowed_a on P_VIP (VIPTel)"), {}, nullptr, &error),
             qPrintable(error));
    // Removed again because every row of the test creates it under the same name.
    QVERIFY2(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("drop index allowed_a"), {}, nullptr, &error), qPrintable(error));
}

// The counterpart of the forged logs: here the statement really reads VIPPWD, so writing it
// through the change log must work even though its value was shown as null.
void TestStatementRule::cardEditorStillSetsAMemberPassword()
{
    // The card editor reads the whole card (the hash as null, described as the column it is) and
    // writes a new hash through its change log.
    const QString sql = QStringLiteral("select * from P_VIP where Aut_ID = ?");
    DataPacket card;
    QString error;
    QVERIFY2(m_operator.open(QStringLiteral("DPSQL2"), sql, {m_plainMember}, &card, &error), qPrintable(error));
    const int column = card.indexOf(QStringLiteral("VIPPWD"));
    QVERIFY(column >= 0);
    // Type and update flag must be those of the real column although the value is null, because
    // the client sends these fields back with its change.
    QCOMPARE(card.fields[column].type, FieldType::String);
    QVERIFY(card.fields[column].update);
    Change change;
    change.kind = ChangeKind::Modify;
    // The chosen card has no password, so the null in the old row is also what the file holds.
    change.oldRow = card.rows.first();
    change.newRow = change.oldRow;
    change.newRow[column] = password::make(QStringLiteral("1357"));
    ServerConnection::ApplyResult result;
    QVERIFY2(m_operator.apply(QStringLiteral("DPSQL2"), sql, card.fields, {change}, &result, &error), qPrintable(error));
    // Errors are counted per change in the result, so the call's own success is not enough.
    QCOMPARE(result.errors, 0);
    bool valid = false;
    // Asks the server about the new password, which shows that the stored hash is usable and not
    // merely present.
    QVERIFY2(m_operator.checkMemberPassword(m_plainMember, QStringLiteral("1357"), &valid, &error), qPrintable(error));
    QVERIFY(valid);
    // The next test relies on this card having no password.
    QVERIFY(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPPWD = null where Aut_ID = ?"), {m_plainMember}));
}

// The return value says whether the question was answered, and valid says whether the password was
// right. A wrong password is therefore a successful call with valid false, while an unknown card
// or a missing login makes the call itself fail.
void TestStatementRule::memberPasswordIsCheckedByTheServer()
{
    QString error;
    bool set = false;
    bool valid = false;
    QVERIFY2(m_operator.memberPasswordSet(m_member, &set, &error), qPrintable(error));
    QVERIFY(set);
    QVERIFY2(m_operator.checkMemberPassword(m_member, MemberPassword, &valid, &error), qPrintable(error));
    QVERIFY(valid);
    // "8642" with a space added must be wrong: the text is checked as given, without trimming.
    QVERIFY(m_operator.checkMemberPassword(m_member, MemberPassword + QLatin1Char(' '), &valid, &error));
    QVERIFY(!valid);

    // A card without a password takes only the empty one.
    QVERIFY(m_operator.memberPasswordSet(m_plainMember, &set, &error));
    QVERIFY(!set);
    QVERIFY(m_operator.checkMemberPassword(m_plainMember, QString(), &valid, &error));
    QVERIFY(valid);
    QVERIFY(m_operator.checkMemberPassword(m_plainMember, MemberPassword, &valid, &error));
    QVERIFY(!valid);

    // No card has this id. The call must fail with a reason, so the caller does not take it for a
    // wrong password.
    QVERIFY(!m_operator.checkMemberPassword(999999, MemberPassword, &valid, &error));
    QVERIFY2(error.contains(QLatin1String("No member card")), qPrintable(error));

    // Before a login there is nothing to ask.
    ServerConnection stranger;
    // Connects without logging in, so the card exists but the asker has no account.
    QVERIFY2(m_server.connect(stranger, false, &error), qPrintable(error));
    QVERIFY(!stranger.checkMemberPassword(m_member, MemberPassword, &valid, &error));
    QVERIFY2(error.contains(QLatin1String("logged in")), qPrintable(error));
}

// Uses a card of its own, since the wait it provokes would spoil checks on the shared cards.
void TestStatementRule::wrongMemberPasswordsAreSlowedDown()
{
    QString error;
    // Starts as true, so finding it false in the loop shows that the answer set it.
    bool valid = true;
    QString refusal;
    int checked = 0;
    // Guesses at one card: the first few are checked, then they are refused at once for a while.
    SqliteDb db;
    QVERIFY(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite));
    QVERIFY(db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPPWD) values ('M3', ?)"), {password::make(QStringLiteral("2468"))}));
    const qint64 card = db.lastInsertId();
    db.close();
    // Stops at the first refusal or after ten guesses. If no refusal comes, the text stays empty
    // and the check after the loop fails.
    for (int i = 0; i < 10 && refusal.isEmpty(); ++i) {
        if (m_operator.checkMemberPassword(card, QStringLiteral("guess %1").arg(i), &valid, &error)) {
            QVERIFY(!valid);
            ++checked;
        } else {
            refusal = error;
        }
    }
    QVERIFY2(refusal.startsWith(QLatin1String("Too many wrong passwords")), qPrintable(refusal));
    // The guesses numbered 0 to 4 must at least be checked, so the earliest permitted refusal is
    // at the sixth call and the latest at the tenth.
    QVERIFY(checked >= 5);
    // The right one is refused too while the card waits: a guess must not get through.
    QVERIFY(!m_operator.checkMemberPassword(card, QStringLiteral("2468"), &valid, &error));
    // Other cards are not held up.
    QVERIFY(m_operator.checkMemberPassword(m_member, MemberPassword, &valid, &error));
    QVERIFY(valid);
    // Brings P_VIP back to its two cards.
    QVERIFY(m_sys.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from P_VIP where P_VIP = 'M3'")));
}

// The recursion counts to 100000 and printf pads each number to 2000 characters, so a very short
// statement yields a huge answer without needing stored rows.
void TestStatementRule::anAnswerTooLargeIsRefusedWhileItIsRead()
{
    // About 200 MB of rows, computed (so not streamed): refused once a frame's worth is read.
    DataPacket packet;
    QString error;
    QVERIFY(!m_operator.open(QStringLiteral("DPSQL"),
                             QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n where x < 100000)"
                                            " select x, printf('%2000d', x) as filler from n"),
                             {}, &packet, &error));
    QVERIFY2(error.contains(QLatin1String("too large")), qPrintable(error));
    // The refusal has to arrive as a normal answer, with the connection still in step for the next
    // request.
    QVERIFY2(m_operator.ping(&error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestStatementRule)
#include "tst_statementrule.moc"
