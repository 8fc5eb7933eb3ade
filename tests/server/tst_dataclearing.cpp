/*
 * Tests the emptying of chosen groups of tables and the administrator confirmation that guards it.
 * The lower tests call dataclearing::clear and AdminConfirmation directly on a filled database and
 * compare row counts or outcomes. The window tests drive the same work through TFrmAdmin and
 * TFrmClearDB, with a scripted prompter collecting the messages and a fake host collecting the
 * errors. In the clearing window the path runs from the ticked boxes through opening the database
 * and asking for confirmation to the clearing itself, and the tests stop it at each of these
 * points.
 */
#include "support/MaintenanceFixture.h"

#include "common/Password.h"
#include "server/maintenance/AdminConfirmation.h"
#include "server/maintenance/DataClearing.h"
#include "server/maintenance/TFrmAdmin.h"
#include "server/maintenance/TFrmClearDB.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// A database made before operator numbers were unique may hold one number twice.
const QString DropUniqueNumbers = QStringLiteral("DROP INDEX B_User_U_ID_Unique");

// Every table a group clears, with a few rows in each, and one non-system operator with rights
// beside the system operator "00".
bool fillShop(const ProgramFolderFixture &folder)
{
    // The operator, right and report-right tables get rows flagged isSys false beside those
    // flagged true, so that clearing operators has something to remove and something to keep. The
    // 分店资料 row with TID 01 does the same for the base types.
    const QStringList statements = {
        QStringLiteral("Insert Into D_YW Default Values"),
        QStringLiteral("Insert Into P_VIPMoney Default Values"),
        QStringLiteral("Insert Into P_VIPRecord Default Values"),
        QStringLiteral("Insert Into P_VIPDHRecord Default Values"),
        QStringLiteral("Insert Into P_VIPResumeVIP Default Values"),
        QStringLiteral("Insert Into P_VIP(P_VIP) values('V1')"),
        QStringLiteral("Insert Into B_Goods Default Values"),
        QStringLiteral("Insert Into B_BaseType(BType,TID,TName) values('分店资料','01','东门店')"),
        QStringLiteral("Insert Into B_User(U_ID,U_Name,isSys) values('01','收银员',false)"),
        QStringLiteral("Insert Into B_UserRight(UserAut_ID,MTag,isSys) values(1,'1001',true)"),
        QStringLiteral("Insert Into B_UserRight(UserAut_ID,MTag,isSys) values(2,'1001',false)"),
        QStringLiteral("Insert Into B_UserRPRight(UserAut_ID,iTag,isSys) values(1,'1',true)"),
        QStringLiteral("Insert Into B_UserRPRight(UserAut_ID,iTag,isSys) values(2,'1',false)"),
        QStringLiteral("Insert Into B_Emp(EID,EName) values('E1','张三')"),
    };
    for (const QString &sql : statements)
        if (!folder.exec(sql))
            return false;
    // Reached when all statements worked. Callers must check the result, since a half-filled
    // database would make later counts meaningless.
    return true;
}

// Row counts of the tables the groups touch, in one line, for comparing whole states.
QString counts(const ProgramFolderFixture &folder)
{
    QStringList parts;
    // The order of this list fixes the order within the text, so Full and the expected texts in
    // the tests must list the tables in the same order.
    for (const char *table : {"D_YW", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP", "P_VIP", "B_Goods",
                              "B_BaseType", "B_User", "B_UserRight", "B_UserRPRight", "B_Emp"})
        parts << QStringLiteral("%1=%2").arg(QLatin1String(table))
                     .arg(folder.scalar(QStringLiteral("Select count(*) From %1").arg(QLatin1String(table))).toInt());
    return parts.join(QLatin1Char(' '));
}

// The state after fillShop. B_BaseType is 3 although fillShop adds one row, because the template
// brings two; B_User is 2 for the system operator and the added one.
const char *const Full = "D_YW=1 P_VIPMoney=1 P_VIPRecord=1 P_VIPDHRecord=1 P_VIPResumeVIP=1 P_VIP=1 B_Goods=1 "
                         "B_BaseType=3 B_User=2 B_UserRight=2 B_UserRPRight=2 B_Emp=1";

} // namespace

class TestDataClearing : public QObject
{
    Q_OBJECT
private slots:
    void groupsClearTheirTables_data();
    void groupsClearTheirTables();
    void clearingBaseTypesLeavesTheHeadShop();
    void aFailingStatementUndoesEveryGroup();

    void confirmation_data();
    void confirmation();
    void repeatedFailuresAreSlowedDown();

    void adminWindowConfirmsOrHoldsTheNextTry();
    void clearWindowClearsOnlyOnceConfirmed();
    void clearWindowShowsAFailureAndStaysOpen();
    void clearWindowWithoutDatabase();
};

// The numbers in ticked are positions in dataclearing::groups(). Each expected text lists all
// twelve tables, so a group that empties a table outside its own also fails the row.
void TestDataClearing::groupsClearTheirTables_data()
{
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("after");

    // An empty selection is still a successful call: clear() must return true and change nothing.
    QTest::newRow("nothing") << QList<int>{} << QString::fromLatin1(Full);
    QTest::newRow("consumption") << QList<int>{0}
                                 << QStringLiteral("D_YW=0 P_VIPMoney=1 P_VIPRecord=1 P_VIPDHRecord=1 P_VIPResumeVIP=1 P_VIP=1 "
                                                   "B_Goods=1 B_BaseType=3 B_User=2 B_UserRight=2 B_UserRPRight=2 B_Emp=1");
    // One group may cover several tables: number 2 empties P_VIPRecord, P_VIPDHRecord and
    // P_VIPResumeVIP, but leaves the members in P_VIP.
    QTest::newRow("points") << QList<int>{2}
                            << QStringLiteral("D_YW=1 P_VIPMoney=1 P_VIPRecord=0 P_VIPDHRecord=0 P_VIPResumeVIP=0 P_VIP=1 "
                                              "B_Goods=1 B_BaseType=3 B_User=2 B_UserRight=2 B_UserRPRight=2 B_Emp=1");
    QTest::newRow("staff only") << QList<int>{7}
                                << QStringLiteral("D_YW=1 P_VIPMoney=1 P_VIPRecord=1 P_VIPDHRecord=1 P_VIPResumeVIP=1 P_VIP=1 "
                                                  "B_Goods=1 B_BaseType=3 B_User=2 B_UserRight=2 B_UserRPRight=2 B_Emp=0");
    QTest::newRow("operators keep system operators")
        << QList<int>{6}
        << QStringLiteral("D_YW=1 P_VIPMoney=1 P_VIPRecord=1 P_VIPDHRecord=1 P_VIPResumeVIP=1 P_VIP=1 "
                          "B_Goods=1 B_BaseType=3 B_User=1 B_UserRight=1 B_UserRPRight=1 B_Emp=1");
    // Deliberately not in ascending order, so the caller need not sort the group numbers.
    QTest::newRow("members, top-ups and goods") << QList<int>{4, 1, 3}
                                                << QStringLiteral("D_YW=1 P_VIPMoney=0 P_VIPRecord=1 P_VIPDHRecord=1 P_VIPResumeVIP=1 "
                                                                  "P_VIP=0 B_Goods=0 B_BaseType=3 B_User=2 B_UserRight=2 "
                                                                  "B_UserRPRight=2 B_Emp=1");
    // Even with all groups ticked four tables keep one row: the head shop in B_BaseType, and the
    // system operator's rows in B_User, B_UserRight and B_UserRPRight.
    QTest::newRow("everything") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7}
                                << QStringLiteral("D_YW=0 P_VIPMoney=0 P_VIPRecord=0 P_VIPDHRecord=0 P_VIPResumeVIP=0 P_VIP=0 "
                                                  "B_Goods=0 B_BaseType=1 B_User=1 B_UserRight=1 B_UserRPRight=1 B_Emp=0");
}

void TestDataClearing::groupsClearTheirTables()
{
    QFETCH(QList<int>, ticked);
    QFETCH(QString, after);

    ProgramFolderFixture folder;
    QVERIFY(folder.isValid() && fillShop(folder));
    // Confirms the starting state first, so that a changed template shows up here and not as a
    // puzzling difference after the clearing.
    QCOMPARE(counts(folder), QString::fromLatin1(Full));
    SqliteDb db;
    QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    QString error;
    QVERIFY2(dataclearing::clear(db, ticked, &error), qPrintable(error));
    QCOMPARE(counts(folder), after);
    // Whatever was cleared, the system operator who confirms is still there.
    QCOMPARE(folder.scalar(QStringLiteral("Select U_ID From B_User where isSys=true")).toString(), QStringLiteral("00"));
}

// The counts show that one base type row survives; this test shows which one. fillShop added
// another row of the same BType with TID 01, so keeping rows by BType alone would leave two.
void TestDataClearing::clearingBaseTypesLeavesTheHeadShop()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid() && fillShop(folder));
    SqliteDb db;
    QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    QVERIFY(dataclearing::clear(db, {5}));
    DataPacket rows;
    QVERIFY(db.query(QStringLiteral("Select BType, TID, TName From B_BaseType"), {}, &rows));
    QCOMPARE(rows.rows.size(), 1);
    QCOMPARE(rows.rows.first(), (Row{QStringLiteral("分店资料"), QStringLiteral("00"), QStringLiteral("总店")}));
    QCOMPARE(folder.scalar(QStringLiteral("Select count(*) From B_Emp")).toInt(), 1);
}

// RAISE(ABORT) undoes just the statement that failed and leaves an open transaction open. The
// deletions of the earlier groups come back only if clear() rolls the whole transaction back
// itself.
void TestDataClearing::aFailingStatementUndoesEveryGroup()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid() && fillShop(folder));
    SqliteDb db;
    QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    // The staff table refuses deletion: the last group fails after every other group ran.
    QVERIFY(db.execNative(QStringLiteral(
        "CREATE TRIGGER HoldStaff BEFORE DELETE ON B_Emp BEGIN SELECT RAISE(ABORT, 'staff rows are held'); END")));
    const QString before = counts(folder);
    QString error;
    QVERIFY(!dataclearing::clear(db, {0, 1, 2, 3, 4, 5, 6, 7}, &error));
    QVERIFY2(error.contains(QLatin1String("staff rows are held")), qPrintable(error));
    // The connection must be usable again after the failure, with no transaction left hanging on
    // it.
    QVERIFY(!db.inTransaction());
    QCOMPARE(counts(folder), before);
}

// Setup runs before the check and may alter the stored operator. Outcomes for empty fields are
// kept apart from Refused, while all other failures share Refused and so do not tell which part
// was wrong.
void TestDataClearing::confirmation_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("outcome");

    using O = AdminConfirmation::Outcome;
    const QString right = ProgramFolderFixture::adminPassword();
    QTest::newRow("the right pair") << QStringList{} << QStringLiteral("00") << right << int(O::Confirmed);
    QTest::newRow("empty number") << QStringList{} << QString() << right << int(O::NumberMissing);
    QTest::newRow("empty password") << QStringList{} << QStringLiteral("00") << QString() << int(O::PasswordMissing);
    // The number is looked at before the password, so with both empty the number is the one
    // reported.
    QTest::newRow("both empty") << QStringList{} << QString() << QString() << int(O::NumberMissing);
    QTest::newRow("wrong password") << QStringList{} << QStringLiteral("00") << QStringLiteral("Admin-01") << int(O::Refused);
    QTest::newRow("password in other case") << QStringList{} << QStringLiteral("00") << right.toLower() << int(O::Refused);
    // The password is compared as typed; a trailing space is not trimmed away.
    QTest::newRow("password with more") << QStringList{} << QStringLiteral("00") << right + QLatin1Char(' ') << int(O::Refused);
    QTest::newRow("unknown number") << QStringList{} << QStringLiteral("99") << right << int(O::Refused);
    // The number must be treated as a plain value. Pasted between quotes into the SQL text, it
    // would turn the condition into one that is true for all rows.
    QTest::newRow("number with an apostrophe") << QStringList{} << QStringLiteral("00' or '1'='1") << right << int(O::Refused);
    QTest::newRow("not a system operator")
        << QStringList{QStringLiteral("Update B_User set isSys=false where U_ID='00'")} << QStringLiteral("00") << right
        << int(O::Refused);
    // The copied row has the same number and the same stored password, so either row alone would
    // confirm. Two matching system operators are ambiguous and must be refused. The unique index
    // has to go first, or the insert fails.
    QTest::newRow("two system operators with one number")
        << QStringList{DropUniqueNumbers, QStringLiteral("Insert Into B_User(U_ID,U_Name,U_PWD,isSys) Select U_ID,'另一位',U_PWD,true From B_User where U_ID='00'")}
        << QStringLiteral("00") << right << int(O::Refused);
    // The counterpart to the row above: the second holder of the number has isSys false and drops
    // out of the search, which leaves exactly one system operator.
    QTest::newRow("an operator of that number who is not a system operator")
        << QStringList{DropUniqueNumbers, QStringLiteral("Insert Into B_User(U_ID,U_Name,U_PWD,isSys) Select U_ID,'收银员',U_PWD,false From B_User where U_ID='00'")}
        << QStringLiteral("00") << right << int(O::Confirmed);
    QTest::newRow("empty stored password") << QStringList{QStringLiteral("Update B_User set U_PWD='' where U_ID='00'")}
                                           << QStringLiteral("00") << right << int(O::Refused);
    // The stored value has to be in the form the check expects; readable text in U_PWD does not
    // match, whatever is typed.
    QTest::newRow("password stored in clear")
        << QStringList{QStringLiteral("Update B_User set U_PWD='Admin-00' where U_ID='00'")} << QStringLiteral("00") << right
        << int(O::Refused);
}

void TestDataClearing::confirmation()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(int, outcome);

    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    for (const QString &sql : setup)
        QVERIFY2(folder.exec(sql), qPrintable(sql));
    SqliteDb db;
    QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    AdminConfirmation confirmation;
    QCOMPARE(int(confirmation.check(db, number, password)), outcome);
    // The object is new, so its count starts at 0. One refusal makes it 1, and neither success nor
    // an empty field adds to it.
    QCOMPARE(confirmation.failures(), outcome == int(AdminConfirmation::Outcome::Refused) ? 1 : 0);
}

// The wait starts at 500 ms and doubles with each failure: the sixth gives 500 * 32 = 16000. A
// seventh doubling would give 32000, but the value stays at 16000, which is why the loop makes
// seven tries.
void TestDataClearing::repeatedFailuresAreSlowedDown()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    SqliteDb db;
    QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    AdminConfirmation confirmation;
    QCOMPARE(confirmation.delayMs(), 0);
    QList<int> delays;
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(confirmation.check(db, QStringLiteral("00"), QStringLiteral("guess%1").arg(i)), AdminConfirmation::Outcome::Refused);
        delays << confirmation.delayMs();
    }
    QCOMPARE(delays, (QList<int>{500, 1000, 2000, 4000, 8000, 16000, 16000}));
    // Empty fields are no guesses.
    QCOMPARE(confirmation.check(db, QString(), QStringLiteral("x")), AdminConfirmation::Outcome::NumberMissing);
    QCOMPARE(confirmation.failures(), 7);
    // The test does not wait out the 16000 ms before this call, and the right pair is still
    // confirmed. Holding back the next try is thus up to the caller, as TFrmAdmin does. Success
    // also sets the count and the delay back to 0.
    QCOMPARE(confirmation.check(db, QStringLiteral("00"), ProgramFolderFixture::adminPassword()),
             AdminConfirmation::Outcome::Confirmed);
    QCOMPARE(confirmation.failures(), 0);
    QCOMPARE(confirmation.delayMs(), 0);
}

// Walks one window through an empty password, a wrong one, a try during the wait and a confirmed
// try. The steps build on each other: the number typed at the start is still in its field for the
// last click.
void TestDataClearing::adminWindowConfirmsOrHoldsTheNextTry()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    SqliteDb db;
    QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    TFrmAdmin window(db);
    // Shortens the wait after a failure. It must still outlast the checks between the wrong
    // password and the wait for the button, as those expect the window to be waiting.
    window.confirmation().setBaseDelayMs(100);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    QCOMPARE(window.windowTitle(), QStringLiteral("系统级管理员确认"));
    // The widgets are found by object name, so renaming them in the window breaks these lookups;
    // findChild then returns null, which the check below catches before any use.
    auto *number = window.findChild<QLineEdit *>(QStringLiteral("bsSkinEdit1"));
    auto *password = window.findChild<QLineEdit *>(QStringLiteral("bsSkinPasswordEdit1"));
    auto *ok = window.findChild<QPushButton *>(QStringLiteral("btnOK"));
    QVERIFY(number && password && ok);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!window.Confirmed);

    // Enter in the number moves on; Enter in the password confirms.
    number->setFocus();
    QTest::keyClicks(number, QStringLiteral("00"));
    QTest::keyClick(number, Qt::Key_Return);
    QVERIFY(password->hasFocus());
    // The password is still empty. This gives a warning but is no failure, so the next try is not
    // held and can follow directly.
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(prompter.warned, QStringList{QStringLiteral("请输入管理员口令！")});

    QTest::keyClicks(password, QStringLiteral("wrong"));
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(prompter.warned.last(), QStringLiteral("管理员编号或口令错误！"));
    QVERIFY(number->hasFocus());
    QVERIFY(window.isVisible());
    // The next try waits: neither the button nor Enter takes it meanwhile.
    QVERIFY(window.isWaiting());
    QVERIFY(!ok->isEnabled());
    // setText replaces whatever the field holds, so the right password is in place for the Enter
    // that must be ignored and for the later click.
    password->setText(ProgramFolderFixture::adminPassword());
    QTest::keyClick(password, Qt::Key_Return);
    QVERIFY(!window.Confirmed);
    // Still the two earlier warnings, for the empty and for the wrong password: a try during the
    // wait is dropped without a message.
    QCOMPARE(prompter.warned.size(), 2);

    // Runs the event loop while polling, which lets the window's wait expire. The 5000 ms are an
    // upper limit; the test goes on as soon as the button is enabled.
    QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 5000);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(window.Confirmed);
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

// Clicks the clear button three times on one window: with nothing ticked, with the confirmation
// denied, and with it granted. The counts after the second and third click show that data changes
// only after the grant.
void TestDataClearing::clearWindowClearsOnlyOnceConfirmed()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid() && fillShop(folder));
    FakeMaintenanceHost host(folder.path());
    TFrmClearDB window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    QCOMPARE(window.windowTitle(), QStringLiteral("清空数据操作"));
    const QList<QCheckBox *> boxes = window.groupBoxes();
    QCOMPARE(boxes.size(), 8);
    // The position of a box is the group number handed to the clearing, so the boxes must come in
    // the order of dataclearing::groups(). Comparing captions guards that order, and no box may
    // start out ticked.
    for (int i = 0; i < boxes.size(); ++i) {
        QVERIFY(boxes[i]);
        QCOMPARE(boxes[i]->text(), dataclearing::groups()[i].caption);
        QVERIFY(!boxes[i]->isChecked());
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int asked = 0;
    bool answer = false;
    // Captures by reference, so the test can count the calls and switch answer between clicks
    // without installing a new function.
    window.setAdminConfirmation([&](SqliteDb &db) {
        ++asked;
        // The confirmation looks up the operator on the window's own open connection.
        return db.isOpen() && answer;
    });
    auto *clear = window.findChild<QPushButton *>(QStringLiteral("btnClear"));
    QVERIFY(clear);
    // Nothing ticked: nothing is asked, nothing cleared, and no success is reported.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(asked, 0);
    QCOMPARE(prompter.informed, QStringList{QStringLiteral("请先勾选要清空的数据！")});
    QVERIFY(window.isVisible());
    prompter.informed.clear();

    boxes[7]->setChecked(true);   // 清空员工资料
    boxes[6]->setChecked(true);   // 清空操作员

    // answer is still false. A denied confirmation changes no data, shows no message and keeps the
    // window open for another try.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(asked, 1);
    QCOMPARE(counts(folder), QString::fromLatin1(Full));
    QVERIFY(window.isVisible());
    QVERIFY(prompter.informed.isEmpty());

    answer = true;
    QTest::mouseClick(clear, Qt::LeftButton);
    // The confirmation is asked for again on the second real attempt.
    QCOMPARE(asked, 2);
    QCOMPARE(prompter.informed, QStringList{QStringLiteral("数据清空完成！")});
    QVERIFY(!window.isVisible());
    QCOMPARE(counts(folder), QStringLiteral("D_YW=1 P_VIPMoney=1 P_VIPRecord=1 P_VIPDHRecord=1 P_VIPResumeVIP=1 P_VIP=1 "
                                            "B_Goods=1 B_BaseType=3 B_User=1 B_UserRight=1 B_UserRPRight=1 B_Emp=0"));
    QVERIFY(host.errors.isEmpty());
}

// The same held staff table as in the direct test, seen through the window: the SQLite text must
// reach the user in one warning and the host in one error, with no success message and all rows
// still there.
void TestDataClearing::clearWindowShowsAFailureAndStaysOpen()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid() && fillShop(folder));
    {
        SqliteDb db;
        QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
        QVERIFY(db.execNative(QStringLiteral(
            "CREATE TRIGGER HoldStaff BEFORE DELETE ON B_Emp BEGIN SELECT RAISE(ABORT, 'staff rows are held'); END")));
    }
    FakeMaintenanceHost host(folder.path());
    TFrmClearDB window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    window.setAdminConfirmation([](SqliteDb &) { return true; });
    for (QCheckBox *box : window.groupBoxes())
        box->setChecked(true);
    // Shown first so that isVisible() at the end proves the window stayed open after the failure.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.clearData();
    QCOMPARE(prompter.warned.size(), 1);
    QVERIFY(prompter.warned.first().contains(QLatin1String("staff rows are held")));
    QVERIFY(prompter.informed.isEmpty());
    QVERIFY(window.isVisible());
    QCOMPARE(host.errors.size(), 1);
    QCOMPARE(counts(folder), QString::fromLatin1(Full));
}

// Building the window needs no database; the missing file matters once clearData() runs. The user
// then gets the same text as from the startup check.
void TestDataClearing::clearWindowWithoutDatabase()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::remove(folder.databasePath()));
    FakeMaintenanceHost host(folder.path());
    TFrmClearDB window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    bool asked = false;
    // Assigns and returns true in one step, so a call would both be noticed and let the clearing
    // go on.
    window.setAdminConfirmation([&](SqliteDb &) { return asked = true; });
    // Without a tick clearData() would stop at the request to choose something and never reach the
    // database.
    window.groupBoxes().first()->setChecked(true);
    window.clearData();
    QCOMPARE(prompter.warned, QStringList{QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！")});
    // The database has to be open before anyone is asked, since the confirmation looks the
    // operator up in it.
    QVERIFY(!asked);
    QVERIFY(!QFile::exists(folder.databasePath()));
}

// Unlike the database check tests, these create real widgets and need the full application object.
QTEST_MAIN(TestDataClearing)
#include "tst_dataclearing.moc"
