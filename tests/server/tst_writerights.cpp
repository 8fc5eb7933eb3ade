/*
 * Runs a real server on a scratch shop and checks which writes, schema changes and function calls
 * it lets each operator make. One server is started before the first test and shared by the whole
 * run, so init() rebuilds the operators, their rights rows and the shop's sample data before each
 * test or data row. A test then logs in over a ServerConnection, sends its statement by one or
 * more kinds of request, and checks both the answer and the database itself, read through the test
 * server's own access and not through that connection. Refusals are recognised by a part of their
 * Chinese text, so a change of wording on the server has to be followed here.
 */
#include "support/TestServer.h"

#include "common/Currency.h"
#include "common/Password.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The server as the gate for every write, through a real QMServer: a write needs one of the
// functions whose windows make it, read when it runs, whatever request carries it; report
// definitions, panel rows and the version mark are for system operators; nobody makes an operator
// with rights they lack; no schema change reaches the password hashes; a statement nested
// without end is refused and the server serves on; only the functions the system uses run; a
// system operator's statements are recorded.
class TestWriteRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // Being a private slot, this is also run by Qt Test as a test of its own. That costs nothing,
    // since it only rebuilds the sample data, but a helper added here should be declared under
    // private instead if it must not run alone.
    void resetShop();

    // Qt Test pairs a function with the one of the same name ending in _data: the _data function
    // runs first and builds a table, then the test runs once per row, with init() before each row.
    // Renaming one of the two without the other breaks the pair.
    void deepStatementIsRefusedAndTheServerServesOn_data();
    void deepStatementIsRefusedAndTheServerServesOn();
    void writesNeedAFunctionThatMakesThem_data();
    void writesNeedAFunctionThatMakesThem();
    void changeLogsAreHeldToTheSameMap();
    void rightsCountWhenTheWriteRuns();
    void versionMarkStaysWithTheSystemOperator();
    void newOperatorGetsNothingItsMakerLacks();
    void schemaChangesNeverReachTheHashes_data();
    void schemaChangesNeverReachTheHashes();
    void functionsOutsideTheListAreRefused_data();
    void functionsOutsideTheListAreRefused();
    void systemStatementsStillRun();
    void systemOperatorsStatementsAreRecorded();

private:
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    bool shopExec(const QString &sql, const QVariantList &params = {});
    // The operators are deleted and inserted again before each test, so their ids are looked up
    // when needed and not kept. An unknown user gives a null value and so 0.
    qint64 idOf(const QString &user) { return scalar(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {user}).toLongLong(); }
    // The helpers that report through an error pointer return bool because QVERIFY and QCOMPARE
    // leave the function with a plain return and fit only in void functions. The caller does the
    // checking.
    bool logIn(ServerConnection &connection, const QString &user, QString *error);
    bool write(ServerConnection &connection, const QString &how, const QString &sql, QString *error);
    QString state();

    // Lives for the whole run, database included. Rows that a test adds to tables which init() and
    // resetShop() do not clear stay for the tests after it.
    TestServer m_server;
    // Made once from Password and stored for all the operators init() inserts, so one password
    // logs in any of them except 00.
    QString m_hash;
};

namespace {

const QString Password = QStringLiteral("op-pass-1");
const QString Provider = QStringLiteral("DPSQL");

// Operators and the functions they hold (every other function refused by a row of its own).
struct Operator
{
    const char *user;
    // Function codes as numbers. init() turns each into text to match MTag, which the statements
    // here compare with strings such as '3005'.
    QList<int> holds;
};
const QList<Operator> &operators()
{
    // The gaps matter as much as the entries. 10 has no function that touches balances, 11 has
    // 3005 alone, and 12 has a long list without 3005, which newOperatorGetsNothingItsMakerLacks()
    // relies on. Adding 3005 to 12 would make that test's refusals fail.
    static const QList<Operator> list{
        {"10", {3006, 3008}},                                            // reminders and shifts only
        {"11", {3005}},                                                  // top-ups only
        {"12", {1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 3002, 3003, 3004, 3006, 3007, 3008}},
    };
    return list;
}

} // namespace

QVariant TestWriteRights::scalar(const QString &sql, const QVariantList &params)
{
    return m_server.shopScalar(sql, params);
}

bool TestWriteRights::shopExec(const QString &sql, const QVariantList &params)
{
    return m_server.shopExec(sql, params);
}

bool TestWriteRights::logIn(ServerConnection &connection, const QString &user, QString *error)
{
    // 00 is the system operator that init() never deletes, and the test server's own helper
    // connects it. The others take the two steps a counter takes, connecting to the port and then
    // logging in, and the second is skipped if the first fails.
    if (user == QLatin1String("00"))
        return m_server.connect(connection, true, error);
    return connection.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), error)
        && connection.login(user, Password, error);
}

// One write by each way a client has: alone, as a batch's second step (after one it may make), as
// a staged step stored by a batch.
bool TestWriteRights::write(ServerConnection &connection, const QString &how, const QString &sql, QString *error)
{
    if (how == QLatin1String("exec"))
        return connection.exec(Provider, sql, {}, nullptr, error);
    if (how == QLatin1String("batch")) {
        ServerConnection::Batch batch;
        // Matches no row and sets a column to itself, so it changes nothing. It is there to put an
        // allowed statement first: a check that looked only at a batch's first step would let the
        // second one through.
        batch.exec(Provider, QStringLiteral("update D_PosBC set isJB = isJB where 1 = 0"));
        batch.exec(Provider, sql);
        return connection.batch(batch, nullptr, error);
    }
    // Staged as an import's parts are, then stored by the batch naming them.
    ServerConnection::Batch part;
    part.exec(Provider, sql);
    // A refusal may come here, when the part is staged, or below, when the batch stores it. Both
    // return false with the reason in error, so callers need not know at which point the server
    // decided.
    if (!connection.stage(part, true, nullptr, error))
        return false;
    ServerConnection::Batch store;
    store.useStaged(1);
    return connection.batch(store, nullptr, error);
}

// Everything a refused write could have changed.
QString TestWriteRights::state()
{
    // Joins contents and counts into one text to compare before and after a write. In SQL a NULL
    // operand makes the whole || chain NULL, and two NULL texts would compare equal whatever had
    // changed, hence the ifnull around columns that may be empty. group_concat over an empty table
    // is NULL too, so resetShop() keeps a row in P_VIP, D_PosBC and D_YWNo. A write that emptied
    // one of them would still show, as NULL against the earlier text.
    return scalar(QStringLiteral(
                      "select (select group_concat(Aut_ID || ':' || VIPMoney || ':' || VIPNoRecord || ':' || ifnull(VIPName, ''), ',') from P_VIP)"
                      " || '|' || (select count(*) from P_VIPMoney) || '|' || (select count(*) from P_VIPRule)"
                      " || '|' || (select count(*) from S_Rep) || '|' || (select count(*) from S_RepFilter)"
                      " || '|' || (select count(*) from S_FrmFilter) || '|' || (select group_concat(IIT) from S_Sys)"
                      " || '|' || (select group_concat(isJB || ':' || ifnull(MoneyTotal, 0)) from D_PosBC)"
                      " || '|' || (select count(*) from S_Dit) || '|' || (select group_concat(YID) from D_YWNo)"))
        .toString();
}

void TestWriteRights::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    // Needs no server, but must be there before the first init(), which stores it with the
    // operators. If any check in this function fails, Qt Test runs none of the tests.
    m_hash = password::make(Password);
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

void TestWriteRights::cleanupTestCase()
{
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Every test starts from the same shop: the operators above with a full set of rights rows, one
// card with a balance of 10, one open shift.
void TestWriteRights::resetShop()
{
    QVERIFY(shopExec(QStringLiteral("delete from P_VIP")));
    QVERIFY(shopExec(QStringLiteral("delete from P_VIPMoney")));
    QVERIFY(shopExec(QStringLiteral("delete from P_VIPRule")));
    QVERIFY(shopExec(QStringLiteral("delete from D_PosBC")));
    // Only the definitions these tests insert, with tags 777 and 778, are removed. The reports the
    // shop starts with must stay, because systemStatementsStillRun() runs them all.
    QVERIFY(shopExec(QStringLiteral("delete from S_Rep where iTag like '77%'")));
    QVERIFY(shopExec(QStringLiteral("delete from D_YWNo")));
    // B1 gives the statements that delete or change a kept bill number a real row to hit. Without
    // it a wrongly allowed delete would leave state() unchanged.
    QVERIFY(shopExec(QStringLiteral("insert into D_YWNo (YID) values ('B1')")));
    QVERIFY(shopExec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPMoney, VIPNoRecord) values ('M1', 'card', 10, 0)")));
    QVERIFY(shopExec(QStringLiteral("insert into D_PosBC (isJB, MoneyTotal) values (0, 30)")));
}

void TestWriteRights::init()
{
    // Order matters below: the operator row must exist before idOf() can find it for the rights
    // rows, and the rights rows must exist before the update can switch some of them on.
    QVERIFY(shopExec(QStringLiteral("delete from B_User where U_ID <> '00'")));
    QVERIFY(shopExec(QStringLiteral("delete from B_UserRight")));
    QVERIFY(shopExec(QStringLiteral("delete from B_UserRPRight")));
    resetShop();
    for (const Operator &op : operators()) {
        QVERIFY(shopExec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, ?, ?, 0)"),
                         {QLatin1String(op.user), QLatin1String(op.user), m_hash}));
        // Copies one row per entry of S_Model with isUse 0, so the operator starts with everything
        // refused. A missing row counts as allowed, so leaving rows out would grant functions
        // instead of withholding them.
        QVERIFY(shopExec(QStringLiteral("insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isUse, isSys) "
                                        "select ?, M_ID, MType, MName, MTag, 0, 0 from S_Model"),
                         {idOf(QLatin1String(op.user))}));
        for (const int code : op.holds)
            QVERIFY(shopExec(QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ? and MTag = ?"),
                             {idOf(QLatin1String(op.user)), QString::number(code)}));
    }
    // Guards the setup itself. With an empty S_Model the insert above would succeed and add no
    // rows, and with no refusing rows the operators would hold every function.
    QVERIFY(scalar(QStringLiteral("select count(*) from S_Model")).toInt() > 10);
}

void TestWriteRights::deepStatementIsRefusedAndTheServerServesOn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("sql");
    // Wraps inner in depth copies of open and close: nest("(", "1", ")", 2) gives ((1)). The texts
    // are valid in shape, so that depth is what the server has to object to.
    const auto nest = [](const QString &open, const QString &inner, const QString &close, int depth) {
        return open.repeated(depth) + inner + close.repeated(depth);
    };
    const int deep = 20000;
    const QList<std::pair<const char *, QString>> texts{
        {"parentheses", QStringLiteral("select ") + nest(QStringLiteral("("), QStringLiteral("1"), QStringLiteral(")"), 100000)},
        {"abs", QStringLiteral("select ") + nest(QStringLiteral("abs("), QStringLiteral("1"), QStringLiteral(")"), deep)},
        {"IIf", QStringLiteral("select ") + nest(QStringLiteral("IIf(1,"), QStringLiteral("1"), QStringLiteral(",0)"), deep)},
        {"Mid", QStringLiteral("select ") + nest(QStringLiteral("Mid("), QStringLiteral("'x'"), QStringLiteral(",1)"), deep)},
        {"sum of money", QStringLiteral("select sum(") + nest(QStringLiteral("("), QStringLiteral("VIPMoney"), QStringLiteral(")"), deep)
                             + QStringLiteral(") from P_VIP")},
        {"sub-selects", QStringLiteral("select ") + nest(QStringLiteral("(select "), QStringLiteral("1"), QStringLiteral(")"), deep)},
        {"signs", QStringLiteral("select ") + QStringLiteral("- ").repeated(100000) + QStringLiteral("1")},
        {"NOT", QStringLiteral("select ") + QStringLiteral("not ").repeated(deep) + QStringLiteral("1")},
        {"CASE", QStringLiteral("select ") + nest(QStringLiteral("case when 1 then "), QStringLiteral("1"), QStringLiteral(" end"), deep)},
    };
    // Nine texts give nine open rows and nine exec rows, plus two paged ones, so 20 rows in all.
    // For exec the text becomes a sub-select inside an update whose where clause matches nothing,
    // so even a statement that ran would leave the cards alone.
    for (const auto &[name, sql] : texts) {
        QTest::addRow("open: %s", name) << "open" << sql;
        // name is a plain character pointer, and == on two of those compares addresses. Wrapping
        // it in a QByteArray compares the text.
        if (QByteArray(name) == "parentheses" || QByteArray(name) == "sub-selects")
            QTest::addRow("paged open: %s", name) << "paged open" << sql;
        QTest::addRow("exec: %s", name) << "exec" << QStringLiteral("update P_VIP set VIPName = (%1) where 1 = 0").arg(sql);
    }
}

void TestWriteRights::deepStatementIsRefusedAndTheServerServesOn()
{
    QFETCH(QString, how);
    QFETCH(QString, sql);
    ServerConnection first;
    QString error;
    QVERIFY2(m_server.connect(first, true, &error), qPrintable(error));
    DataPacket packet;
    bool done = false;
    if (how == QLatin1String("exec")) {
        done = first.exec(Provider, sql, {}, nullptr, &error);
    } else {
        ServerConnection::OpenOptions options;
        // A page size of 10 turns the request into a paged one and 0 leaves it a plain open, so
        // one branch serves both kinds of row.
        options.pageSize = how == QLatin1String("paged open") ? 10 : 0;
        ServerConnection::Page page;
        done = first.open(Provider, sql, {}, options, &packet, &page, &error);
    }
    QVERIFY(!done);
    // Failing is not enough, since a dropped connection would also return false. The text must be
    // the server's own refusal for nesting too deep. The message is cut to 200 characters in case
    // it carries the statement, which can run to hundreds of thousands.
    QVERIFY2(error.contains(QStringLiteral("嵌套太深")), qPrintable(error.left(200)));
    // The server is alive for this counter and a second one logs in.
    QVERIFY2(first.ping(&error), qPrintable(error));
    ServerConnection second;
    QVERIFY2(m_server.connect(second, true, &error), qPrintable(error));
    QVERIFY2(second.open(Provider, QStringLiteral("select count(*) from P_VIP"), {}, &packet, &error), qPrintable(error));
    QVERIFY(m_server.isRunning());

    // A statement nested as the system's own are (a few levels) still runs.
    const QString shallow = QStringLiteral("select ") + QStringLiteral("(").repeated(30) + QStringLiteral("abs(-1)")
                          + QStringLiteral(")").repeated(30) + QStringLiteral(" as One");
    QVERIFY2(second.open(Provider, shallow, {}, &packet, &error), qPrintable(error));
    // The value is checked as well as the success: 30 parentheses around abs(-1) must still come
    // out as 1, so the depth limit neither rejects nor alters modest nesting.
    QCOMPARE(packet.rows.first().first().toInt(), 1);
}

void TestWriteRights::writesNeedAFunctionThatMakesThem_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");   // a part of the reason; empty: stored

    // Raises the balance with no matching row in P_VIPMoney. An operator with the right function
    // therefore gets past the rights check and may still be stopped by the bookkeeping check,
    // which the test accepts as passing the rights.
    const QString money = QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 1000, VIPNoRecord = 5000 where P_VIP = 'M1'");
    const QString movement = QStringLiteral("insert into P_VIPMoney (P_VIP, P_Money, SJMoney) values ('M1', 1000, 1000)");
    const QString rule = QStringLiteral("insert into P_VIPRule (Aut_ID, RecordMoney) values (1, 10)");
    const QString report = QStringLiteral("insert into S_Rep (iTag, RID, RName, SQL0) values ('777', 'R777', 'x', 'select 1')");
    const QString panel = QStringLiteral("insert into S_FrmFilter (RID, iOrder, FieldName) values ('FrmBaseVIP', 9, 'VIPName')");
    const QString reportPanel = QStringLiteral("insert into S_RepFilter (RID, iOrder, FieldName) values ('R501', 9, 'YID')");
    const QString valueList = QStringLiteral("insert into S_Dit (FieldName, FieldTitle) values ('VIPtype', '黑卡')");
    // Sets isJB to itself, so nothing changes, yet it is still an update of D_PosBC. Together with
    // shiftFigures it shows that rights are held per column: 11 may run this one and is refused
    // the other with a reason naming D_PosBC.MoneyTotal.
    const QString shiftGuard = QStringLiteral("update D_PosBC set isJB = isJB where isJB = 0");
    const QString shiftFigures = QStringLiteral("update D_PosBC set MoneyTotal = 0");
    const QString dropMovements = QStringLiteral("delete from P_VIPMoney");
    const QString keepBillNo = QStringLiteral("insert into D_YWNo (YID) values ('B2')");
    const QString forgetBillNo = QStringLiteral("delete from D_YWNo where YID = 'B1'");
    const QString changeBillNo = QStringLiteral("update D_YWNo set YID = 'B3' where YID = 'B1'");

    QTest::newRow("no money function: a balance by hand") << "10" << money << "P_VIP";
    QTest::newRow("no money function: a movement") << "10" << movement << "P_VIPMoney";
    QTest::newRow("no rules function: an upgrade rule") << "10" << rule << "P_VIPRule";
    QTest::newRow("shift function: the open-shift check") << "10" << shiftGuard << "";
    QTest::newRow("shift function: the shift's figures") << "10" << shiftFigures << "";
    QTest::newRow("top-up function: a balance") << "11" << money << "";
    QTest::newRow("top-up function: a movement") << "11" << movement << "";
    QTest::newRow("top-up function: the open-shift check") << "11" << shiftGuard << "";
    QTest::newRow("top-up function: the shift's figures") << "11" << shiftFigures << "D_PosBC.MoneyTotal";
    QTest::newRow("top-up function: movements deleted") << "11" << dropMovements << "只有系统管理员";
    QTest::newRow("top-up function: an upgrade rule") << "11" << rule << "P_VIPRule";
    QTest::newRow("every other function: a balance") << "12" << money << "";
    QTest::newRow("registration and batch top-ups: a movement") << "12" << movement << "";
    // A bill's number stays used: the bill function keeps it, nobody but a system operator takes it back.
    QTest::newRow("bill function: a bill number kept") << "12" << keepBillNo << "";
    QTest::newRow("bill function: a kept number deleted") << "12" << forgetBillNo << "只有系统管理员";
    QTest::newRow("bill function: a kept number changed") << "12" << changeBillNo << "只有系统管理员";
    QTest::newRow("top-up function: a bill number kept") << "11" << keepBillNo << "D_YWNo";
    // Neither a single function nor nearly all of them together opens these four tables. The last
    // row of the table is the counterpart, where 00 stores the same report definition.
    for (const char *user : {"11", "12"}) {
        QTest::addRow("%s: a report definition", user) << user << report << "只有系统管理员";
        QTest::addRow("%s: a report's panel row", user) << user << reportPanel << "只有系统管理员";
        QTest::addRow("%s: a list's panel row", user) << user << panel << "只有系统管理员";
        QTest::addRow("%s: a value list", user) << user << valueList << "只有系统管理员";
    }
    QTest::newRow("system operator: a balance") << "00" << money << "";
    QTest::newRow("system operator: a report definition") << "00" << report << "";
}

void TestWriteRights::writesNeedAFunctionThatMakesThem()
{
    QFETCH(QString, user);
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    ServerConnection connection;
    QString error;
    QVERIFY2(logIn(connection, user, &error), qPrintable(error));
    // The same statement goes by each kind of request on one connection, so a refusal by one way
    // must not affect the next. The state is read again each time round, because an allowed write
    // ends in resetShop(), which can give the card a new Aut_ID.
    for (const char *how : {"exec", "batch", "stage"}) {
        const QString before = state();
        const bool stored = write(connection, QLatin1String(how), sql, &error);
        if (refusal.isEmpty()) {
            // Past the rights: a balance without its movement is then the books' to refuse.
            QVERIFY2(stored || error.contains(QStringLiteral("账目不符")), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(how), error)));
            resetShop();   // the next way starts from the same shop
            continue;
        }
        QVERIFY2(!stored, how);
        QVERIFY2(error.contains(refusal), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(how), error)));
        // Requires at least one Chinese character, so that the operator gets a readable reason and
        // not a bare English message from the database library.
        QVERIFY2(error.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))), qPrintable(error));
        // Being told no is not proof that nothing was stored. The text read before the attempt
        // must match in full, whichever step or request was refused.
        QCOMPARE(state(), before);
    }
    QVERIFY2(connection.ping(&error), qPrintable(error));
}

void TestWriteRights::changeLogsAreHeldToTheSameMap()
{
    // The card as a window reads it, its balance "changed" in the change log.
    const QString read = QStringLiteral("select * from P_VIP where P_VIP = 'M1'");
    // Both operators fail, and the reason tells them apart. 10 is stopped by rights on
    // P_VIP.VIPMoney, while 11 passes them and is stopped because the balance goes from 10 to 1010
    // with no movement behind it.
    for (const auto &[user, allowed] : {std::pair{QStringLiteral("10"), false}, std::pair{QStringLiteral("11"), true}}) {
        ServerConnection connection;
        QString error;
        QVERIFY2(logIn(connection, user, &error), qPrintable(error));
        DataPacket card;
        QVERIFY2(connection.open(Provider, read, {}, &card, &error), qPrintable(error));
        Change change;
        change.kind = ChangeKind::Modify;
        change.oldRow = card.rows.first();
        change.newRow = change.oldRow;
        change.newRow[card.indexOf(QStringLiteral("VIPMoney"))] = QVariant::fromValue(Currency::fromDouble(1010));
        ServerConnection::ApplyResult result;
        const bool sent = connection.apply(Provider, read, card.fields, {change}, &result, &error);
        // A failure can arrive in two forms: the whole request fails and error holds the reason,
        // or the request succeeds and counts one failed row with its message. value(0) gives an
        // empty text if there is no message, so the check below fails cleanly instead of reading
        // past the end.
        const QString why = sent ? result.messages.value(0) : error;
        QVERIFY(!sent || result.errors == 1);
        // Past the rights, a balance without its movement is the books' to refuse.
        QVERIFY2(why.contains(allowed ? QStringLiteral("账目不符") : QStringLiteral("没有修改 P_VIP.VIPMoney 的权限")), qPrintable(why));
        QCOMPARE(scalar(QStringLiteral("select cast(VIPMoney as real) from P_VIP where P_VIP = 'M1'")).toDouble(), 10.0);

        // A report definition inserted through a change log: system operators only.
        DataPacket reports;
        // The condition is never true, so this brings back the columns without rows. They give the
        // new row its size and the positions of iTag and RID, and the other values stay unset.
        QVERIFY2(connection.open(Provider, QStringLiteral("select * from S_Rep where 1<>1"), {}, &reports, &error), qPrintable(error));
        Change insert;
        insert.kind = ChangeKind::Insert;
        insert.newRow = Row(reports.fields.size());
        insert.newRow[reports.indexOf(QStringLiteral("iTag"))] = QStringLiteral("778");
        insert.newRow[reports.indexOf(QStringLiteral("RID"))] = QStringLiteral("R778");
        QVERIFY2(connection.apply(Provider, QStringLiteral("select * from S_Rep"), reports.fields, {insert}, &result, &error),
                 qPrintable(error));
        QCOMPARE(result.errors, 1);
        QCOMPARE(scalar(QStringLiteral("select count(*) from S_Rep where iTag = '778'")).toInt(), 0);
    }
}

void TestWriteRights::rightsCountWhenTheWriteRuns()
{
    ServerConnection cashier;
    ServerConnection admin;
    QString error;
    QVERIFY2(logIn(cashier, QStringLiteral("11"), &error), qPrintable(error));
    QVERIFY2(logIn(admin, QStringLiteral("00"), &error), qPrintable(error));
    // A top-up as the counter stores it: the movement and the balance in one batch.
    const auto topUp = [](ServerConnection &connection, QString *error) {
        ServerConnection::Batch batch;
        batch.exec(Provider, QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney)"
                                            " select Aut_ID, P_VIP, 1, 1 from P_VIP where P_VIP = 'M1'"));
        batch.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 1 where P_VIP = 'M1'"));
        return connection.batch(batch, nullptr, error);
    };
    const QString right = QStringLiteral("update B_UserRight set isUse = ? where UserAut_ID = ? and MTag = '3005'");
    QVERIFY2(topUp(cashier, &error), qPrintable(error));
    // Taken away on another station: the next write is refused, the connection stays.
    QVERIFY2(admin.exec(Provider, right, {false, idOf(QStringLiteral("11"))}, nullptr, &error), qPrintable(error));
    QVERIFY(!topUp(cashier, &error));
    QVERIFY2(error.contains(QStringLiteral("会员充值")), qPrintable(error));
    // Deleting the refusing row grants it (no row: allowed), as the counter's own check reads it.
    QVERIFY2(admin.exec(Provider, QStringLiteral("delete from B_UserRight where UserAut_ID = ? and MTag = '3005'"),
                        {idOf(QStringLiteral("11"))}, nullptr, &error),
             qPrintable(error));
    QVERIFY2(topUp(cashier, &error), qPrintable(error));
    // Starts at 10 and counts two stored top-ups of 1, the first and the one after the row was
    // deleted. The refused one in between must have added nothing, or this would be above 12.
    QCOMPARE(scalar(QStringLiteral("select cast(VIPMoney as real) from P_VIP where P_VIP = 'M1'")).toDouble(), 12.0);
    // Refused again behind the server's back (another program on the file): still counts at once.
    QVERIFY(shopExec(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '3005', 0)"), {idOf(QStringLiteral("11"))}));
    QVERIFY(!topUp(cashier, &error));
}

void TestWriteRights::versionMarkStaysWithTheSystemOperator()
{
    ServerConnection clerk;
    QString error;
    QVERIFY2(logIn(clerk, QStringLiteral("12"), &error), qPrintable(error));
    // Changing, deleting and adding to the mark are tried separately, because each is a different
    // kind of statement. 12 is used since it holds nearly every function and still must not get
    // through.
    for (const QString &sql : {QStringLiteral("update S_Sys set IIT = 4"), QStringLiteral("delete from S_Sys"),
                               QStringLiteral("insert into S_Sys (Aut_ID, IIT) values (0, 4)"),
                               QStringLiteral("update S_UpgradeTable set TableName = 'x'")}) {
        QVERIFY2(!clerk.exec(Provider, sql, {}, nullptr, &error), qPrintable(sql));
        QVERIFY2(error.contains(QStringLiteral("只有系统管理员")), qPrintable(error));
    }
    // Every counter still finds the version it needs.
    ServerConnection next;
    QVERIFY2(next.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error), qPrintable(error));
    // Read after connecting and before any login. The refused statements tried to put 4 there, so
    // 5 shows that none of them took effect.
    QCOMPARE(next.dbVersion(), 5);
}

void TestWriteRights::newOperatorGetsNothingItsMakerLacks()
{
    // 12 manages operators and lacks top-ups (3005).
    ServerConnection manager;
    QString error;
    QVERIFY2(logIn(manager, QStringLiteral("12"), &error), qPrintable(error));
    const QString newUser = QStringLiteral("insert into B_User (U_ID, U_Name, isSys) values (?, 'new', 0)");
    // An update, so it relies on the refusing rows that come with a new operator. Within one batch
    // the first step creates operator 20 and the second tries to switch on 3005 for it.
    const QString grant = QStringLiteral("update B_UserRight set isUse = 1 where MTag = ? "
                                         "and UserAut_ID = (select Aut_ID from B_User where U_ID = ?)");
    const QString addRow = QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) select Aut_ID, ?, 1 from B_User where U_ID = ?");
    const QString holds = QStringLiteral("select isUse from B_UserRight where MTag = '3005' "
                                         "and UserAut_ID = (select Aut_ID from B_User where U_ID = ?) order by Aut_ID");

    // One batch: the operator and a right the manager lacks.
    ServerConnection::Batch batch;
    batch.exec(Provider, newUser, {QStringLiteral("20")});
    batch.exec(Provider, grant, {QStringLiteral("3005"), QStringLiteral("20")});
    QVERIFY(!manager.batch(batch, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("不能授予自己没有的权限")), qPrintable(error));
    // The refusal concerned only the second step, but the whole batch has to go with it. Otherwise
    // operator 20 would be left behind half made.
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_User where U_ID = '20'")).toInt(), 0);
    // A granting row added after it is not the one the rights check reads: the operator still lacks it.
    ServerConnection::Batch added;
    added.exec(Provider, newUser, {QStringLiteral("22")});
    added.exec(Provider, addRow, {QStringLiteral("3005"), QStringLiteral("22")});
    // The result is not tested here because the next line does it: had the batch been refused,
    // operator 22 would not exist and the query would give null. That null check also matters for
    // the line after it, since a null read as a bool is false and would pass for a refused right.
    manager.batch(added, nullptr, &error);
    QVERIFY(scalar(holds, {QStringLiteral("22")}).isNull() == false);
    QCOMPARE(scalar(holds, {QStringLiteral("22")}).toBool(), false);

    // Alone, it starts refused every function and report, granted what the manager holds only.
    QVERIFY2(manager.exec(Provider, newUser, {QStringLiteral("21")}, nullptr, &error), qPrintable(error));
    const qint64 made = idOf(QStringLiteral("21"));
    // The count of refusing rows must equal the count of functions, so no function is left without
    // a row. One missing row would be a right granted. The next check holds reports to the same
    // rule.
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRight where UserAut_ID = ? and isUse = 0"), {made}),
             scalar(QStringLiteral("select count(*) from S_Model")));
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRPRight where UserAut_ID = ? and isUse = 0"), {made}),
             scalar(QStringLiteral("select count(*) from S_Rep")));
    QVERIFY(!manager.exec(Provider, QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ? and MTag = '3005'"), {made},
                          nullptr, &error));
    // Deleting the refusing row is another way of granting, because no row means allowed. The
    // server has to treat it like the update above.
    QVERIFY(!manager.exec(Provider, QStringLiteral("delete from B_UserRight where UserAut_ID = ? and MTag = '3005'"), {made},
                          nullptr, &error));
    // 3002 is among the functions 12 holds, so passing it on is allowed. It shows that the
    // refusals above come from what the maker lacks and not from a ban on changing rights.
    QVERIFY2(manager.exec(Provider, QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ? and MTag = '3002'"), {made},
                          nullptr, &error),
             qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("select group_concat(MTag) from B_UserRight where UserAut_ID = ? and isUse = 1"), {made}).toString(),
             QStringLiteral("3002"));
}

void TestWriteRights::schemaChangesNeverReachTheHashes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a trigger copying a new hash")
        << "create trigger t_copy after update on B_User begin insert into S_Dit (FieldName, FieldTitle) values ('h', new.U_PWD); end"
        << "触发器";
    QTest::newRow("a trigger on another table reading hashes")
        << "create trigger t_read after insert on D_YW begin insert into S_Dit (FieldName, FieldTitle) select 'h', U_PWD from B_User; end"
        << "触发器";
    QTest::newRow("a temporary trigger on the server's connection")
        << "create temp trigger t_tmp after update on main.B_User begin select 1; end" << "触发器";
    // SQLite looks up an unqualified name among temporary tables first, so on that connection
    // B_User would mean this empty table and not the real one.
    QTest::newRow("a temporary table shadowing the operators") << "create temp table B_User (U_ID)" << "临时";
    QTest::newRow("the hash column renamed") << "alter table B_User rename column U_PWD to X" << "B_User";
    QTest::newRow("a generated column over the hash") << "alter table B_User add column G as (U_PWD)" << "B_User";
    QTest::newRow("the members' table renamed") << "alter table P_VIP rename to P_VIP2" << "P_VIP";
    QTest::newRow("the card password renamed") << "alter table P_VIP rename column VIPPWD to P" << "P_VIP";
    QTest::newRow("the operators dropped") << "drop table B_User" << "B_User";
}

void TestWriteRights::schemaChangesNeverReachTheHashes()
{
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    // Even a system operator, through any request.
    ServerConnection admin;
    QString error;
    QVERIFY2(logIn(admin, QStringLiteral("00"), &error), qPrintable(error));
    // A fingerprint of the schema to compare after each attempt. Entries without SQL text, such as
    // automatic indexes, give NULL and are left out by group_concat. Temporary objects are not
    // listed in sqlite_master either, so for those rows of the table the refusal is the real
    // check.
    const QString schema = scalar(QStringLiteral("select group_concat(type || name || sql) from sqlite_master")).toString();
    for (const char *how : {"exec", "batch", "stage"}) {
        QVERIFY2(!write(admin, QLatin1String(how), sql, &error), how);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(scalar(QStringLiteral("select group_concat(type || name || sql) from sqlite_master")).toString(), schema);
    }
    // The server's own password operation runs with nothing of it in the way.
    QVERIFY2(admin.setPassword(idOf(QStringLiteral("10")), Password, &error), qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("select count(*) from S_Dit where FieldName = 'h'")).toInt(), 0);
    // setPassword stores a new hash, so the shared one is put back and the operator is not asked
    // for a new password at login.
    QVERIFY(shopExec(QStringLiteral("update B_User set U_PWD = ?, MustChangePWD = 0 where U_ID = '10'"), {m_hash}));
}

void TestWriteRights::functionsOutsideTheListAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("the tokenizer's pointer") << "select hex(fts3_tokenizer('simple'))" << "函数 fts3_tokenizer";
    QTest::newRow("random bytes") << "select randomblob(16)" << "函数 randomblob";
    QTest::newRow("the library's version") << "select sqlite_version()" << "函数 sqlite_version";
    QTest::newRow("json") << "select json_extract('{\"a\":1}', '$.a')" << "函数 json_extract";
    // Functions standing in the from clause get a refusal of their own, with a longer wording than
    // those called in an expression. The last row puts one second in a comma join, so looking only
    // at the first source would miss it.
    QTest::newRow("a table-valued json function") << "select * from json_each('[1,2]')" << "表值函数 json_each";
    QTest::newRow("a pragma function") << "select * from pragma_index_list('P_VIP')" << "表值函数 pragma_index_list";
    QTest::newRow("a pragma function in a join")
        << "select t.name from P_VIP v, pragma_table_info('B_User') t" << "表值函数 pragma_table_info";
}

void TestWriteRights::functionsOutsideTheListAreRefused()
{
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    // The list holds for the system operator as well as for a cashier. Nothing here depends on
    // rights, which is why the same refusal is expected for both.
    for (const char *user : {"00", "11"}) {
        ServerConnection connection;
        QString error;
        QVERIFY2(logIn(connection, QLatin1String(user), &error), qPrintable(error));
        for (const int pageSize : {0, 5}) {
            DataPacket packet;
            ServerConnection::OpenOptions options;
            options.pageSize = pageSize;
            ServerConnection::Page page;
            QVERIFY(!connection.open(Provider, sql, {}, options, &packet, &page, &error));
            QVERIFY2(error.contains(refusal), qPrintable(error));
            QVERIFY2(!error.contains(QLatin1String("sqlite_master")), qPrintable(error));
        }
    }
}

void TestWriteRights::systemStatementsStillRun()
{
    // The functions the system's own statements, reports and the dialect use.
    ServerConnection connection;
    QString error;
    QVERIFY2(logIn(connection, QStringLiteral("11"), &error), qPrintable(error));
    DataPacket packet;
    // Mixes Access-style functions and forms such as IIf, Nz, the #date# literal and & with
    // SQLite's own. It is one statement, so a single function missing from the allowed list fails
    // it.
    QVERIFY2(connection.open(Provider,
                             QStringLiteral("select IIf(count(*) > 0, 'y', 'n'), Format(Now(), 'yyyy'), Mid('abc', 2), Nz(null, 1), "
                                            "sum(VIPMoney), round(max(VIPMoney), 2), substr(min(P_VIP), 1, 1), coalesce(null, 1), "
                                            "ifnull(null, 2), strftime('%Y', 'now'), group_concat(P_VIP), Left(Date(), 4), "
                                            "Year(Now()), Month(#2026-12-17#), upper(lower('a')), length(trim(' a ')), "
                                            "cast(abs(-1) as integer), instr('abc', 'b'), replace('a', 'a', 'b'), 'a' & 'b' "
                                            "from P_VIP where VIPName like '%' and exists (select 1 from S_Dit)"),
                             {}, &packet, &error),
             qPrintable(error));
    // Aggregates without a group by give exactly one row, however many cards match.
    QCOMPARE(packet.rows.size(), 1);
    // Every report the shop starts with.
    SqliteDb db;
    // The definitions are read directly from the database file, and only the statements built from
    // them go through the server. Read-only, because the server has the same file in use.
    QVERIFY(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadOnly));
    DataPacket reports;
    QVERIFY(db.query(QStringLiteral("select RID, SQL0, sWhere, sOrder from S_Rep"), {}, &reports));
    // With no reports the loop below would pass without having run anything.
    QVERIFY(!reports.rows.isEmpty());
    for (const Row &r : std::as_const(reports.rows)) {
        // The columns follow the select above: name, base statement, condition, order. The
        // condition is stored without its keyword, so where is added only when there is one. The
        // order part gets just a space in front, so it must bring its own keyword.
        QString sql = r[1].toString();
        if (!r[2].toString().isEmpty())
            sql += QStringLiteral(" where ") + r[2].toString();
        sql += u' ' + r[3].toString();
        QVERIFY2(connection.open(Provider, sql, {}, &packet, &error), qPrintable(r[0].toString() + QStringLiteral(": ") + error));
    }
}

void TestWriteRights::systemOperatorsStatementsAreRecorded()
{
    const QString record = QDir(m_server.programFolder()).filePath(QStringLiteral("SqlConsole.log"));
    // Starts from no record, since earlier tests also ran statements as 00 and the lines are
    // counted below. The result is ignored because the record may not exist yet.
    QFile::remove(record);
    ServerConnection admin;
    ServerConnection cashier;
    QString error;
    QVERIFY2(logIn(admin, QStringLiteral("00"), &error), qPrintable(error));
    QVERIFY2(logIn(cashier, QStringLiteral("11"), &error), qPrintable(error));
    qint64 rows = 0;
    // The line break inside the statement is deliberate. The record keeps one line per statement,
    // so the break must be written as a backslash and an n, which the check of the first line
    // expects.
    QVERIFY2(admin.exec(Provider, QStringLiteral("update P_VIP set VIPName = 'console'\nwhere P_VIP = 'M1'"), {}, &rows, &error),
             qPrintable(error));
    QCOMPARE(rows, 1);
    QVERIFY(!admin.exec(Provider, QStringLiteral("update P_VIP set NoSuchColumn = 1"), {}, nullptr, &error));
    QVERIFY2(cashier.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney where P_VIP = 'M1'"), {}, nullptr, &error),
             qPrintable(error));
    // A batch that fails: its statement ran but nothing of it was stored.
    ServerConnection::Batch batch;
    batch.exec(Provider, QStringLiteral("update P_VIP set VIPName = 'gone' where P_VIP = 'M1'"));
    // Expects 1 changed row from an update that matches none. The mismatch fails the batch after
    // its first step has already run, which gives the case of a statement that ran and was not
    // kept.
    batch.expect(Provider, QStringLiteral("update P_VIP set VIPName = VIPName where 1 = 0"), {}, 1);
    QVERIFY(!admin.batch(batch, nullptr, &error));

    QFile file(record);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(record));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One line for the stored update, one for the statement with the unknown column and two for
    // the steps of the failed batch. The cashier's update adds none, so a fifth line would mean
    // that ordinary operators are recorded too.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].contains(QStringLiteral("操作员 00")) && lines[0].contains(QStringLiteral("\t1 行\t已保存\t"))
                 && lines[0].endsWith(QStringLiteral("update P_VIP set VIPName = 'console'\\nwhere P_VIP = 'M1'")),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("未执行")) && lines[1].contains(QStringLiteral("NoSuchColumn")), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(QStringLiteral("未保存")) && lines[2].contains(QStringLiteral("'gone'")), qPrintable(lines[2]));
    QVERIFY2(!lines.join(u'\n').contains(QStringLiteral("VIPMoney = VIPMoney")), "an operator's statement is not a console's");
    // The first tab-separated field is the time. Parsing it pins the format down without depending
    // on when the test runs.
    QCOMPARE(QDateTime::fromString(lines[0].section(u'\t', 0, 0), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(), true);

    // The owner deletes the record: the next statement starts a new one.
    file.close();
    QVERIFY(QFile::remove(record));
    QVERIFY2(admin.exec(Provider, QStringLiteral("update P_VIP set VIPName = 'again' where P_VIP = 'M1'"), {}, nullptr, &error),
             qPrintable(error));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(record));
    const QString again = QString::fromUtf8(file.readAll());
    // Exactly one line break means one complete line: the new record holds the last statement and
    // nothing carried over from the deleted one.
    QVERIFY2(again.count(u'\n') == 1 && again.contains(QStringLiteral("'again'")), qPrintable(again));
}

// Supplies main() with a QCoreApplication, so the tests need no display. The include after it
// brings in the meta-object code, needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestWriteRights)
#include "tst_writerights.moc"
