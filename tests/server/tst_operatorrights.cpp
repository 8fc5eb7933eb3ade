/*
 * Runs Qt Test cases against one started server and judges each by two things: the answer a
 * logged-in ServerConnection gets, and what the shop database then holds. The server is shared by
 * the whole run, so init rebuilds operators, rights and reports before each test function and each
 * data row. The _data slots supply requests with the expected outcome, and the slots of the same
 * name send them. Refusals are matched by a part of their text, then the tables are compared with
 * a snapshot taken before the request. One case calls operatorrights::mayChangeRight directly and
 * sends nothing to the server.
 */
#include "support/TestServer.h"

#include "client/backoffice/OperatorRights.h"
#include "common/Password.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QTest>

// The operator tables behind a real QMServer: only operators with the right to manage operators
// write them, whatever request they send; nobody plants a password or grants what they lack; the
// passwords change through the server, which checks the old one; an operator given a password by
// a system operator changes it at the first login.
class TestOperatorRights : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these three by their names: initTestCase runs once before the tests,
    // cleanupTestCase once after them, and init before each test function and again before each of
    // its data rows.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void operatorWithoutTheRightCannotWriteOperatorTables_data();
    void operatorWithoutTheRightCannotWriteOperatorTables();
    void rightTakenAwayCountsAtOnce();
    void whoMayGrantWhatToWhom_data();
    void whoMayGrantWhatToWhom();
    void windowOffersOnlyWhatTheServerTakes_data();
    void windowOffersOnlyWhatTheServerTakes();
    void wrongOldPasswordChangesNothing();
    void deletedOperatorsNumberReusedGetsNoOldRights();
    void passwordSetByASystemOperatorIsChangedAtFirstLogin();
    void operatorNumbersAreUnique();

private:
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    bool exec(const QString &sql, const QVariantList &params = {});
    // The Aut_ID behind an operator number. It is looked up each time it is needed, because init
    // deletes and inserts the operators anew and the same number may then stand for another
    // Aut_ID.
    qint64 idOf(const QString &user) { return scalar(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {user}).toLongLong(); }
    bool rightOf(const QString &user, const QString &tag);
    void logIn(ServerConnection &connection, const QString &user, const QString &password);

    // One server and one database for all tests. Whatever a test writes outside the tables init
    // clears is still there for the next one.
    TestServer m_server;
    QHash<QString, QString> m_hashes;   // made once: each takes a good part of a second
};

namespace {

// The passwords of operators 01, 02 and 03, in this order. ClerkPassword must contain lower-case
// letters: wrongOldPasswordChangesNothing sends it in upper case as the wrong password.
const QString ClerkPassword = QStringLiteral("clerk-pass");
const QString ManagerPassword = QStringLiteral("manager-pass");
const QString OtherPassword = QStringLiteral("other-pass");
const QString Provider = QStringLiteral("DPSQL");

} // namespace

// Takes no ServerConnection, so what a test reads back does not depend on the rights of the
// operator it is testing.
QVariant TestOperatorRights::scalar(const QString &sql, const QVariantList &params)
{
    return m_server.shopScalar(sql, params);
}

// For preparing data, not for the requests under test: init stores password hashes through it,
// which the server refuses even from the administrator when they come as a statement on a
// connection.
bool TestOperatorRights::exec(const QString &sql, const QVariantList &params)
{
    return m_server.shopExec(sql, params);
}

// As the counter's rights check reads it: the first row by Aut_ID, none allows.
bool TestOperatorRights::rightOf(const QString &user, const QString &tag)
{
    const QVariant use = scalar(QStringLiteral("select isUse from B_UserRight where UserAut_ID = ? and MTag = ? order by Aut_ID"),
                                {idOf(user), tag});
    return use.isNull() || use.toBool();
}

// A failing QVERIFY2 leaves only this function. The test is then marked as failed, but the
// caller's next lines still run, with a connection that is not logged in.
void TestOperatorRights::logIn(ServerConnection &connection, const QString &user, const QString &password)
{
    QString error;
    QVERIFY2(connection.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error), qPrintable(error));
    QVERIFY2(connection.login(user, password, &error), qPrintable(error));
}

void TestOperatorRights::initTestCase()
{
    QString error;
    QVERIFY2(m_server.prepare(&error), qPrintable(error));
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // init looks the hashes up by the password itself, so a password given to an operator there
    // must be in this list. One that is missing would give an empty U_PWD instead of an error.
    for (const QString &pass : {ClerkPassword, ManagerPassword, OtherPassword})
        m_hashes.insert(pass, password::make(pass));
}

// Stopping is checked like a test: a server that does not end properly fails the run even when
// each case before it passed.
void TestOperatorRights::cleanupTestCase()
{
    QString error;
    QVERIFY2(m_server.stop(&error), qPrintable(error));
}

// Every test starts from the same operators: 01 a clerk refused operator management, 02 a manager
// holding it but refused top-ups (3005) and report R1, 03 a clerk, each with a full set of rows.
void TestOperatorRights::init()
{
    // Operator 00 stays, as it is the administrator the tests connect as. Deleting the others also
    // removes operators a test added, such as 05, and passwords it changed.
    QVERIFY(exec(QStringLiteral("delete from B_User where U_ID <> '00'")));
    QVERIFY(exec(QStringLiteral("delete from B_UserRight")));
    QVERIFY(exec(QStringLiteral("delete from B_UserRPRight")));
    QVERIFY(exec(QStringLiteral("delete from S_Rep")));
    // Exactly two reports, and stored before the rights are completed below: the report rows are
    // made from this table, and deletedOperatorsNumberReusedGetsNoOldRights expects two of them
    // for a new operator.
    QVERIFY(exec(QStringLiteral("insert into S_Rep (iTag, RID, RName) values ('9001', 'R1', '日报'), ('9002', 'R2', '月报')")));
    for (const auto &[user, pass] : {std::pair{QStringLiteral("01"), ClerkPassword}, std::pair{QStringLiteral("02"), ManagerPassword},
                                     std::pair{QStringLiteral("03"), OtherPassword}})
        QVERIFY(exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, ?, ?, 0)"),
                     {user, QStringLiteral("op") + user, m_hashes.value(pass)}));
    SqliteDb db;
    QVERIFY(db.open(m_server.databasePath(), SqliteDb::OpenMode::ReadWrite));
    // Must come after the operators are inserted, since it gives rows to the operators that exist.
    // The rows matter even where nothing is granted: an operator without a row for a function is
    // allowed it.
    for (const client::SaveStep &step : operatorrights::completeRights(true))
        QVERIFY(db.exec(step.sql, step.params));
    // The updates only switch rights on, so each refusal the tests rely on is a row left as
    // completeRights made it: 3005 and 9001 for the manager, 1004 for clerk 01, and all of clerk
    // 03's.
    QVERIFY(db.exec(QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ? and MTag <> '3005'"), {idOf(QStringLiteral("02"))}));
    QVERIFY(db.exec(QStringLiteral("update B_UserRPRight set isUse = 1 where UserAut_ID = ? and iTag <> '9001'"), {idOf(QStringLiteral("02"))}));
    // Clerk 01 holds just this one function. whoMayGrantWhatToWhom takes it away again, which
    // shows as a change only because it is granted here.
    QVERIFY(db.exec(QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ? and MTag = '3002'"), {idOf(QStringLiteral("01"))}));
    // A card and a shift for the clerk's own writes.
    QVERIFY(db.exec(QStringLiteral("insert or ignore into P_VIP (Aut_ID, P_VIP, VIPType) values (77, 'W77', '积分卡')")));
    // Neither this table nor P_VIP is cleared above, so from the second run of init on the row
    // with Aut_ID 77 is already there and the insert is ignored instead of failing.
    QVERIFY(db.exec(QStringLiteral("insert or ignore into D_PosBC (Aut_ID, NetMac, isJB) values (77, 'W77', 0)")));
}

void TestOperatorRights::operatorWithoutTheRightCannotWriteOperatorTables_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("sql");
    // Three ways to send a write times four statements make twelve rows, so a check missing in one
    // kind of request shows up under that kind's name.
    for (const char *how : {"exec", "batch", "apply"}) {
        QTest::addRow("%s: raise the own rights", how) << how << "update B_UserRight set isUse = 1 where MTag = '1004'";
        QTest::addRow("%s: rename an operator", how) << how << "update B_User set U_Name = 'x' where U_ID = '03'";
        QTest::addRow("%s: a new operator", how) << how << "insert into B_User (U_ID, U_Name) values ('99', 'x')";
        QTest::addRow("%s: drop the report rights", how) << how << "delete from B_UserRPRight";
    }
}

void TestOperatorRights::operatorWithoutTheRightCannotWriteOperatorTables()
{
    QFETCH(QString, how);
    QFETCH(QString, sql);
    ServerConnection clerk;
    logIn(clerk, QStringLiteral("01"), ClerkPassword);
    // Snapshots for the comparison at the end. For the rights both the number of rows and the sum
    // of isUse are taken: the sum notices a right switched on, the count a row that was added or
    // deleted.
    const QVariant before = scalar(QStringLiteral("select group_concat(U_ID || U_Name || isSys, ',') from B_User"));
    const QVariant rights = scalar(QStringLiteral("select count(*) || '/' || sum(isUse) from B_UserRight"));
    const QVariant reports = scalar(QStringLiteral("select count(*) from B_UserRPRight"));

    QString error;
    bool stored = false;
    if (how == QLatin1String("exec")) {
        stored = clerk.exec(Provider, sql, {}, nullptr, &error);
    } else if (how == QLatin1String("batch")) {
        ServerConnection::Batch batch;
        // The first statement is one the clerk may store; the refused one follows it. That no row
        // 'batch-77' is found afterwards shows that the batch is stored as a whole or not at all.
        batch.exec(Provider, QStringLiteral("insert into D_YW (YID, VIPAut_ID, P_VIP, VIPType, BCAut_ID, Total, Amount) "
                                            "values ('batch-77', 77, 'W77', '积分卡', 77, 0, 1)"));
        batch.exec(Provider, sql);
        stored = clerk.batch(batch, nullptr, &error);
    } else {
        // A change log made by hand: a row of the table read, then "changed".
        DataPacket packet;
        // The statement itself is not sent here, it only picks the table to change. The space
        // after the name matters: "update B_User set" and "insert into B_User (" contain "B_User
        // ", while "B_UserRight" and "B_UserRPRight" do not and lead to the rights row of 1004.
        const bool users = sql.contains(QLatin1String("B_User "));
        const QString read = users ? QStringLiteral("select * from B_User where U_ID = '03'")
                                   : QStringLiteral("select * from B_UserRight where UserAut_ID = %1 and MTag = '1004'").arg(idOf(QStringLiteral("01")));
        QVERIFY2(clerk.open(Provider, read, {}, &packet, &error), qPrintable(error));
        QCOMPARE(packet.rows.size(), 1);
        Change change;
        change.kind = ChangeKind::Modify;
        // Old and new row start as the same row just read, and one column is then altered. The
        // change thus matches what is stored, and a refusal cannot come from an outdated old row.
        change.oldRow = packet.rows.first();
        change.newRow = packet.rows.first();
        const int column = packet.indexOf(users ? QStringLiteral("U_Name") : QStringLiteral("isUse"));
        change.newRow[column] = users ? QVariant(QStringLiteral("x")) : QVariant(true);
        ServerConnection::ApplyResult result;
        // A change log can also be refused change by change, so it counts as stored only if the
        // call succeeds and no change is in error. The reason may then be in the messages, from
        // which the first is taken for the check below.
        stored = clerk.apply(Provider, read, packet.fields, {change}, &result, &error) && result.errors == 0;
        if (!result.messages.isEmpty())
            error = result.messages.first();
    }
    QVERIFY(!stored);
    QVERIFY2(error.contains(QStringLiteral("没有操作员管理的权限")), qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("select group_concat(U_ID || U_Name || isSys, ',') from B_User")), before);
    QCOMPARE(scalar(QStringLiteral("select count(*) || '/' || sum(isUse) from B_UserRight")), rights);
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRPRight")), reports);
    QCOMPARE(scalar(QStringLiteral("select count(*) from D_YW where YID = 'batch-77'")).toInt(), 0);
    // The rest of the clerk's work goes on.
    QVERIFY2(clerk.exec(Provider, QStringLiteral("update D_YW set YID = YID where 1 = 0"), {}, nullptr, &error), qPrintable(error));
}

void TestOperatorRights::rightTakenAwayCountsAtOnce()
{
    ServerConnection manager;
    logIn(manager, QStringLiteral("02"), ManagerPassword);
    QString error;
    const QString rename = QStringLiteral("update B_User set U_Name = ? where U_ID = '03'");
    QVERIFY2(manager.exec(Provider, rename, {QStringLiteral("甲")}, nullptr, &error), qPrintable(error));
    // Another station takes the right away while the manager stays logged in.
    ServerConnection admin;
    QVERIFY2(m_server.connect(admin, true, &error), qPrintable(error));
    QVERIFY2(admin.exec(Provider, QStringLiteral("update B_UserRight set isUse = 0 where UserAut_ID = ? and MTag = '1004'"),
                        {idOf(QStringLiteral("02"))}, nullptr, &error),
             qPrintable(error));
    // The same statement on the same connection was stored a moment ago, and only the name
    // differs. It is refused only if the server does not go by the rights it found at login. The
    // name must still be the first one, 甲.
    QVERIFY(!manager.exec(Provider, rename, {QStringLiteral("乙")}, nullptr, &error));
    QCOMPARE(scalar(QStringLiteral("select U_Name from B_User where U_ID = '03'")).toString(), QStringLiteral("甲"));
}

// The manager (02) may manage operators but is refused function 3005 and report 9001; the
// administrator (00) is a system operator; 01 and 03 are clerks.
void TestOperatorRights::whoMayGrantWhatToWhom_data()
{
    QTest::addColumn<QString>("granter");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");   // empty: stored

    // This row and the next need a starting value that differs from the one written, or the test
    // would see no change: init leaves 3002 off for 03 and on for 01.
    QTest::newRow("manager grants a clerk what the manager holds")
        << "02" << "update B_UserRight set isUse = 1 where UserAut_ID = (select Aut_ID from B_User where U_ID = '03') and MTag = '3002'" << "";
    QTest::newRow("manager takes a right away")
        << "02" << "update B_UserRight set isUse = 0 where UserAut_ID = (select Aut_ID from B_User where U_ID = '01') and MTag = '3002'" << "";
    QTest::newRow("manager grants a clerk what the manager lacks")
        << "02" << "update B_UserRight set isUse = 1 where UserAut_ID = (select Aut_ID from B_User where U_ID = '03') and MTag = '3005'"
        << "没有的权限";
    QTest::newRow("manager grants a report the manager lacks")
        << "02" << "update B_UserRPRight set isUse = 1 where iTag = '9001'" << "没有的权限";
    // No function is named, so the update also covers 3005, which the manager lacks. One such row
    // is enough for the whole statement to be refused.
    QTest::newRow("manager raises the own rights")
        << "02" << "update B_UserRight set isUse = 1 where UserAut_ID = (select Aut_ID from B_User where U_ID = '02')" << "没有的权限";
    // Deleting is granting here: with the row gone nothing refuses 3005 to clerk 03 any more, so
    // it must be treated like setting isUse to 1.
    QTest::newRow("manager deletes a refusing row (no row allows)")
        << "02" << "delete from B_UserRight where UserAut_ID = (select Aut_ID from B_User where U_ID = '03') and MTag = '3005'"
        << "没有的权限";
    QTest::newRow("manager makes a system operator")
        << "02" << "insert into B_User (U_ID, U_Name, isSys) values ('77', 'boss', 1)" << "系统管理员";
    QTest::newRow("manager sets isSys")
        << "02" << "update B_User set isSys = 1 where U_ID = '03'" << "系统管理员";
    // The condition names isSys instead of a number. Among the operators init leaves, only 00
    // matches it, so the refusal has to come from the rows affected, not from a number in the
    // text.
    QTest::newRow("manager renames the administrator")
        << "02" << "update B_User set U_Name = 'x' where isSys = 1" << "系统管理员";
    QTest::newRow("manager deletes the administrator")
        << "02" << "delete from B_User where isSys = 1" << "系统管理员";
    // A properly made hash, so the refusal cannot be due to its form: with it stored, whoever sent
    // the statement would know the password of the new operator.
    QTest::newRow("manager plants a password")
        << "02" << QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD) values ('78', 'x', '%1')").arg(password::make(QStringLiteral("known")))
        << "口令";
    // Being a system operator does not help either: passwords go through setPassword and
    // changePassword, not through a statement.
    QTest::newRow("administrator writes a hash by hand")
        << "00" << "update B_User set U_PWD = 'x' where U_ID = '03'" << "口令";
    // Counterpart of the manager's refused grant of 3005: same function, but here for all
    // operators at once, and stored because the granter is a system operator.
    QTest::newRow("administrator grants what the manager lacks")
        << "00" << "update B_UserRight set isUse = 1 where MTag = '3005'" << "";
    QTest::newRow("administrator makes a system operator")
        << "00" << "update B_User set isSys = 1 where U_ID = '03'" << "";
}

void TestOperatorRights::whoMayGrantWhatToWhom()
{
    QFETCH(QString, granter);
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    ServerConnection connection;
    QString error;
    // The administrator's login comes from TestServer. Otherwise the manager's password is used
    // whatever the number, so a data row with a granter other than 00 or 02 needs its own password
    // here.
    if (granter == QLatin1String("00"))
        QVERIFY2(m_server.connect(connection, true, &error), qPrintable(error));
    else
        logIn(connection, granter, ManagerPassword);
    // All three tables in one string. In SQLite joining with NULL gives NULL and group_concat
    // leaves NULL out, so without ifnull an operator with no password would be missing from the
    // snapshot. For the same reason each of the three tables must have rows, or the whole string
    // would be NULL.
    const QString state = QStringLiteral("select (select group_concat(Aut_ID || U_ID || U_Name || isSys || ifnull(U_PWD, ''), ',') from B_User) "
                                         "|| (select group_concat(UserAut_ID || MTag || isUse, ',') from B_UserRight) "
                                         "|| (select group_concat(UserAut_ID || iTag || isUse, ',') from B_UserRPRight)");
    const QVariant before = scalar(state);
    const bool stored = connection.exec(Provider, sql, {}, nullptr, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(stored, qPrintable(error));
        // Success must be visible as well: a statement that is accepted but matches no row would
        // otherwise pass as stored.
        QVERIFY(scalar(state) != before);
    } else {
        QVERIFY(!stored);
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(scalar(state), before);
    }
}

void TestOperatorRights::windowOffersOnlyWhatTheServerTakes_data()
{
    QTest::addColumn<bool>("granterIsSys");
    QTest::addColumn<bool>("targetIsSys");
    QTest::addColumn<bool>("targetIsSelf");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("grant");
    QTest::addColumn<bool>("allowed");

    // The granter below is refused 3005 only. So 3002 may be granted, 3005 may not, but 3005 may
    // be taken away, as that gives nobody more than before. The own rights and those of a system
    // operator are closed even to taking away, the latter for the administrator too.
    QTest::newRow("manager grants what he holds") << false << false << false << "3002" << true << true;
    QTest::newRow("manager grants what he lacks") << false << false << false << "3005" << true << false;
    QTest::newRow("manager takes away what he lacks") << false << false << false << "3005" << false << true;
    QTest::newRow("manager changes his own rights") << false << false << true << "3002" << false << false;
    QTest::newRow("manager changes a system operator's") << false << true << false << "3002" << false << false;
    QTest::newRow("administrator grants anything") << true << false << false << "3005" << true << true;
    QTest::newRow("administrator changes a system operator's") << true << true << false << "3005" << false << false;
}

void TestOperatorRights::windowOffersOnlyWhatTheServerTakes()
{
    QFETCH(bool, granterIsSys);
    QFETCH(bool, targetIsSys);
    QFETCH(bool, targetIsSelf);
    QFETCH(QString, tag);
    QFETCH(bool, grant);
    QFETCH(bool, allowed);
    operatorrights::Granter granter;
    granter.autId = 7;
    granter.isSys = granterIsSys;
    granter.refusedFunctions = {QStringLiteral("3005")};
    // Whether the target is the granter is told by the Aut_ID alone: 7 is the granter's own, 8
    // somebody else's. For the administrator 3005 stays in the refused list, so that row also
    // shows that a system operator is not held to it.
    QCOMPARE(operatorrights::mayChangeRight(granter, targetIsSelf ? 7 : 8, targetIsSys, operatorrights::Kind::Function, tag, grant),
             allowed);
}

void TestOperatorRights::wrongOldPasswordChangesNothing()
{
    ServerConnection clerk;
    logIn(clerk, QStringLiteral("01"), ClerkPassword);
    const QVariant hash = scalar(QStringLiteral("select U_PWD from B_User where U_ID = '01'"));
    QString error;
    // "CLERK-PASS" instead of "clerk-pass": a comparison that ignored case would accept it. The
    // stored hash must stay the very same string.
    QVERIFY(!clerk.changePassword(ClerkPassword.toUpper(), QStringLiteral("new-one"), &error));
    QCOMPARE(error, QString::fromLatin1(wire::OldPasswordWrong));
    QCOMPARE(scalar(QStringLiteral("select U_PWD from B_User where U_ID = '01'")), hash);

    QVERIFY2(clerk.changePassword(ClerkPassword, QStringLiteral("new-one"), &error), qPrintable(error));
    // A second change in the same run needs the new password as the old one.
    QVERIFY(!clerk.changePassword(ClerkPassword, QStringLiteral("third"), &error));
    // The password has gone from "clerk-pass" to "new-one" by now, on a connection that logged in
    // with the first. The server must compare with what is stored now, not with what was sent at
    // login.
    QCOMPARE(error, QString::fromLatin1(wire::OldPasswordWrong));
    QVERIFY2(clerk.changePassword(QStringLiteral("new-one"), QStringLiteral("third"), &error), qPrintable(error));

    ServerConnection again;
    QVERIFY2(again.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error), qPrintable(error));
    QVERIFY(!again.login(QStringLiteral("01"), ClerkPassword, &error));
    QVERIFY2(again.login(QStringLiteral("01"), QStringLiteral("third"), &error), qPrintable(error));
    // The token issued before the change no longer resumes the login; the one after it does.
    ServerConnection resumed;
    // The token is read from the clerk's connection after its last change, and no password is sent
    // here, so an operator reported by this connection can only come from the token.
    QVERIFY2(resumed.connectToServer(QStringLiteral("127.0.0.1"), m_server.port(), &error, clerk.token()), qPrintable(error));
    QVERIFY(!resumed.loggedInOperator().isEmpty());
}

void TestOperatorRights::deletedOperatorsNumberReusedGetsNoOldRights()
{
    ServerConnection manager;
    logIn(manager, QStringLiteral("02"), ManagerPassword);
    QString error;
    const qint64 old = idOf(QStringLiteral("03"));
    // Gives clerk 03 a right that could be inherited. Without it the checks at the end would pass
    // even if the old rows had been taken over, since init leaves 03 with nothing granted.
    QVERIFY2(manager.exec(Provider, QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ? and MTag = '3002'"), {old},
                          nullptr, &error),
             qPrintable(error));
    ServerConnection::Batch remove;
    for (const client::SaveStep &step : operatorrights::deleteOperator(old)) {
        // A step with expectRows of zero or more must affect just that many rows, a negative value
        // sets no such condition. Both kinds go into one batch in the order of the list.
        if (step.expectRows >= 0)
            remove.expect(Provider, step.sql, step.params, step.expectRows);
        else
            remove.exec(Provider, step.sql, step.params);
    }
    QVERIFY2(manager.batch(remove, nullptr, &error), qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRight where UserAut_ID = ?"), {old}).toInt(), 0);

    ServerConnection::Batch create;
    // The operator comes first and the rights follow in the same batch, because completeRights can
    // only add rows for an operator that is already there. The manager may store them although he
    // lacks 3005, as the new rows grant nothing.
    create.exec(Provider, QStringLiteral("insert into B_User (U_ID, U_Name) values ('03', 'newcomer')"));
    for (const client::SaveStep &step : operatorrights::completeRights(false))
        create.exec(Provider, step.sql, step.params);
    QVERIFY2(manager.batch(create, nullptr, &error), qPrintable(error));
    // Rights hang on Aut_ID, not on the number 03. If the new operator got the old Aut_ID, rows
    // left anywhere under it would count for the newcomer.
    QVERIFY(idOf(QStringLiteral("03")) != old);
    // The count is needed beside the check that nothing is granted: an operator with no rows at
    // all would pass that check and yet be allowed everything.
    const int functions = scalar(QStringLiteral("select count(*) from S_Model")).toInt();
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRight where UserAut_ID = ?"), {idOf(QStringLiteral("03"))}).toInt(), functions);
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRPRight where UserAut_ID = ?"), {idOf(QStringLiteral("03"))}).toInt(), 2);
    QVERIFY(!rightOf(QStringLiteral("03"), QStringLiteral("3002")));
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_UserRight where UserAut_ID = ? and isUse <> 0"), {idOf(QStringLiteral("03"))}).toInt(), 0);
}

void TestOperatorRights::passwordSetByASystemOperatorIsChangedAtFirstLogin()
{
    QVERIFY(exec(QStringLiteral("insert into B_User (U_ID, U_Name) values ('05', 'newcomer')")));
    const qint64 newcomer = idOf(QStringLiteral("05"));
    QString error;
    ServerConnection manager;
    logIn(manager, QStringLiteral("02"), ManagerPassword);
    // Managing operators is not enough to set a password: the manager holds that right, as the
    // tests above use it, and is still refused because he is no system operator.
    QVERIFY(!manager.setPassword(newcomer, QStringLiteral("first"), &error));
    QVERIFY2(error.contains(QStringLiteral("系统管理员")), qPrintable(error));

    ServerConnection admin;
    QVERIFY2(m_server.connect(admin, true, &error), qPrintable(error));
    QVERIFY2(admin.setPassword(newcomer, QStringLiteral("first"), &error), qPrintable(error));

    ServerConnection counter;
    logIn(counter, QStringLiteral("05"), QStringLiteral("first"));
    // The login itself succeeds, and the flag tells the client what is due. The server does not
    // rely on the client to obey: the read below is refused until the password is changed.
    QVERIFY(counter.mustChangePassword());
    DataPacket rows;
    QVERIFY(!counter.open(Provider, QStringLiteral("select * from B_Emp"), {}, &rows, &error));
    QCOMPARE(error, QString::fromLatin1(wire::PasswordChangeDue));
    QVERIFY2(counter.changePassword(QStringLiteral("first"), QStringLiteral("mine"), &error), qPrintable(error));
    // The change lifts the block on the running connection, with no new login: the read that was
    // refused before is now answered.
    QVERIFY(!counter.mustChangePassword());
    QVERIFY2(counter.open(Provider, QStringLiteral("select * from B_Emp"), {}, &rows, &error), qPrintable(error));

    // A fresh login shows that the duty to change was also cleared on the server, not just in the
    // connection that made the change.
    ServerConnection later;
    logIn(later, QStringLiteral("05"), QStringLiteral("mine"));
    QVERIFY(!later.mustChangePassword());
}

void TestOperatorRights::operatorNumbersAreUnique()
{
    ServerConnection admin;
    QString error;
    QVERIFY2(m_server.connect(admin, true, &error), qPrintable(error));
    // Sent as the administrator, so missing rights cannot be the cause. The text looked for is the
    // one SQLite uses when a unique constraint fails, so the database itself keeps the number 01
    // from being used twice.
    QVERIFY(!admin.exec(Provider, QStringLiteral("insert into B_User (U_ID, U_Name) values ('01', 'twin')"), {}, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive), qPrintable(error));
    QCOMPARE(scalar(QStringLiteral("select count(*) from B_User where U_ID = '01'")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestOperatorRights)
#include "tst_operatorrights.moc"
