/*
 * Ages or damages a shop database, runs the repair on it and checks what arrives in the live file,
 * what stays in the work copy and what the log says; further tests drive the maintenance windows
 * and menu items. Each test builds its own program folder, changes its database where needed, and
 * then creates a FakeMaintenanceHost, whose event list records the order in which connections,
 * port and maintenance flag are handled. Results are read back as text through rowsOf, or through
 * fileHash where not one byte may change. Windows get a ScriptedPrompter, so their messages can be
 * compared as lists.
 */
#include "support/MaintenanceFixture.h"

#include "common/Currency.h"
#include "server/maintenance/DatabaseCheck.h"
#include "server/maintenance/DatabaseRepair.h"
#include "server/maintenance/MaintenanceMenu.h"
#include "server/maintenance/TFrmFDRight.h"
#include "server/maintenance/TFrmFixAccount.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using Outcome = DatabaseRepair::Outcome;

namespace {

// Empty when the file cannot be read. It sees the main database file alone, so content still in
// the write-ahead log is missed unless it is checkpointed first.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The live database as one text: every row of the tables the tests look at, in key order.
QString rowsOf(const ProgramFolderFixture &folder, const QString &sql)
{
    SqliteDb db;
    DataPacket packet;
    // The marker is unlike normal row text, and toInt() makes 0 of it, so comparisons with
    // expected rows and checks for a positive count both fail on an unreadable database.
    if (!db.open(folder.databasePath(), SqliteDb::OpenMode::ReadOnly) || !db.query(sql, {}, &packet))
        return QStringLiteral("<unreadable>");
    QStringList lines;
    for (const Row &row : std::as_const(packet.rows)) {
        QStringList values;
        // Values are written in fixed forms so that expected texts can be spelled out: a null as
        // the word NULL, apart from an empty text, an amount with four decimals (1234.5 becomes
        // 1234.5000), a date to the second. Cells are joined by | and rows by line breaks, so a
        // result without rows gives an empty text.
        for (const QVariant &value : row)
            if (value.isNull())
                values << QStringLiteral("NULL");
            else if (value.metaType() == QMetaType::fromType<Currency>())
                values << value.value<Currency>().toString(4);
            else if (value.metaType() == QMetaType::fromType<QDateTime>())
                values << value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                values << value.toString();
        lines << values.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Runs the statements one by one and stops at the first failure. No transaction is opened here,
// and the order counts: a table must be dropped before its older layout is created.
bool execAll(const ProgramFolderFixture &folder, const QStringList &statements)
{
    SqliteDb db;
    QString error;
    if (!db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite, &error))
        return false;
    for (const QString &sql : statements)
        if (!db.execNative(sql, &error)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(error));
            return false;
        }
    return true;
}

int logCount(const QStringList &log, const QString &start)
{
    int n = 0;
    for (const QString &line : log)
        n += line.startsWith(start) ? 1 : 0;
    return n;
}

} // namespace

class TestRepair : public QObject
{
    Q_OBJECT
private slots:
    void repairCarriesTheListedTablesIntoTheTemplateLayout();
    void tableListedButMissingKeepsTheTemplateRows();
    void emptyOldTableEmptiesTheTemplateTable();
    void tableWithAnExtraColumnLeavesTheLiveFileUnchanged();
    void autoNumbersOfDeletedRowsAreNotHandedOutAgain();
    void billNumbersOfAnOlderShopStayUsed();
    void rowsThatBreakAUniqueCodeAreNamed();
    void missingTemplateStopsBeforeAnything();

    void repairWindowCannotBePressedTwice();
    void repairWindowStaysOpenWithTheLog();

    void branchRightsTickOneRow();
    void branchRightsFailedSaveKeepsTheTicks();

    void menuItemsOpenTheirWindowUnderTheProtocol_data();
    void menuItemsOpenTheirWindowUnderTheProtocol();
};

// The live database is given old layouts and emptied tables. Afterwards the carried rows must sit
// in the template's layout with their Aut_ID values kept, and tables outside the list must have
// the template's content again.
void TestRepair::repairCarriesTheListedTablesIntoTheTemplateLayout()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    // Taken before S_Dit is emptied below; after the repair the count must be back at this number.
    const QString templateDit = rowsOf(folder, QStringLiteral("Select count(*) From S_Dit"));
    QVERIFY(templateDit.toInt() > 0);
    QVERIFY(execAll(folder, {
        // An older layout of B_Emp: fewer columns, no length checks; the new columns get defaults.
        QStringLiteral("DROP TABLE B_Emp"),
        QStringLiteral("CREATE TABLE B_Emp (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, EID TEXT(50), EName TEXT(50), Wage CURRENCY)"),
        QStringLiteral("INSERT INTO B_Emp (Aut_ID, EID, EName, Wage) VALUES (5, 'E5', 'O''Brien', 1234.5), (9, 'E9', '', NULL)"),
        // A yes/no value left empty by an old layout counts as false.
        QStringLiteral("DROP TABLE B_UserRPRight"),
        QStringLiteral("CREATE TABLE B_UserRPRight (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, UserAut_ID INTEGER, iTag TEXT(20), isUse BIT, isSys BIT)"),
        QStringLiteral("INSERT INTO B_UserRPRight (Aut_ID, UserAut_ID, iTag, isUse, isSys) VALUES (3, 1, '7', NULL, 1)"),
        QStringLiteral("INSERT INTO P_VIP (Aut_ID, P_VIP, VIPName, JoinDate) VALUES (41, 'V41', '李四', '2024-02-29 10:11:12')"),
        // Tables the template does not list come from the template, whatever the old file holds.
        QStringLiteral("DELETE FROM S_Dit"),
        QStringLiteral("DELETE FROM S_Model"),
    }));

    FakeMaintenanceHost host(folder.path());
    SqliteDb *counter = host.connectClient();
    QVERIFY(counter);
    DatabaseRepair repair(host);
    QList<int> tablesStarted;
    // Collects the announced number of tables. The signal must come once, and its number must
    // equal the count of progress lines in the log.
    connect(&repair, &DatabaseRepair::tablesStarted, this, [&](int n) { tablesStarted << n; });
    QCOMPARE(repair.run(), Outcome::Repaired);
    QCOMPARE(DatabaseRepair::message(Outcome::Repaired), QStringLiteral("修复完成，请重新启动软件！"));

    // Every connection was closed for the run and the console's came back.
    QCOMPARE(host.events, (QStringList{QStringLiteral("release"), QStringLiteral("reacquire")}));
    QCOMPARE(host.connectedClients(), 0);
    QVERIFY(host.consoleDatabase().isOpen());
    QCOMPARE(tablesStarted.size(), 1);
    QCOMPARE(logCount(repair.log(), QStringLiteral("正在 修复表 ")), tablesStarted.first());
    QCOMPARE(repair.log().size(), tablesStarted.first());   // nothing but the progress lines

    // E5 keeps its apostrophe and its wage. E9's empty name comes out as NULL, and so does Remark,
    // a column the old table did not have.
    QCOMPARE(rowsOf(folder, QStringLiteral("Select Aut_ID, EID, EName, Wage, Remark From B_Emp order by Aut_ID")),
             QStringLiteral("5|E5|O'Brien|1234.5000|NULL\n9|E9|NULL|NULL|NULL"));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select Aut_ID, iTag, isUse, isSys From B_UserRPRight")),
             QStringLiteral("3|7|false|true"));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select Aut_ID, P_VIP, VIPName, JoinDate From P_VIP")),
             QStringLiteral("41|V41|李四|2024-02-29 10:11:12"));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select count(*) From S_Dit")), templateDit);
    QVERIFY(rowsOf(folder, QStringLiteral("Select count(*) From S_Model")).toInt() > 0);
    // Auto numbers go on after the carried ones.
    QVERIFY(folder.exec(QStringLiteral("Insert Into B_Emp(EID) values('E10')")));
    // The highest carried number is 9, so the new employee gets 10.
    QCOMPARE(rowsOf(folder, QStringLiteral("Select max(Aut_ID) From B_Emp")), QStringLiteral("10"));
    // The administrator can still log in with the carried password.
    QCOMPARE(rowsOf(folder, QStringLiteral("Select U_PWD From B_User where U_ID='00'")),
             ProgramFolderFixture::adminPasswordHash());

    QVERIFY(ProgramFolderFixture::integrityOk(folder.databasePath()));
    SqliteDb con;
    QCOMPARE(dbcheck::CheckDatabaseVersion(folder.path(), con).status, dbcheck::Status::Ok);
    QVERIFY(QFile::exists(folder.file(QStringLiteral("DataBackup/FixAccount.db"))));
    QVERIFY(QFile::exists(folder.file(QStringLiteral("DataBackup/updateAccount.db"))));
}

// A listed table that the old file lacks has nothing to carry, so the template's own rows stay in
// it. The B_Emp row shows that the run went on and carried a table that does exist.
void TestRepair::tableListedButMissingKeepsTheTemplateRows()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    const QString templateRule = rowsOf(folder, QStringLiteral("Select * From P_VIPRule"));
    QVERIFY(!templateRule.isEmpty());
    QVERIFY(execAll(folder, {QStringLiteral("DROP TABLE P_VIPRule"),
                             QStringLiteral("INSERT INTO B_Emp (EID) VALUES ('E1')")}));
    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::Repaired);
    QCOMPARE(rowsOf(folder, QStringLiteral("Select * From P_VIPRule")), templateRule);
    QCOMPARE(rowsOf(folder, QStringLiteral("Select EID From B_Emp")), QStringLiteral("E1"));
}

// The counterpart of a missing table: one that exists but is empty is carried as empty, and no
// template rows may remain in it. The repair therefore has to tell missing and empty apart.
void TestRepair::emptyOldTableEmptiesTheTemplateTable()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(execAll(folder, {QStringLiteral("DELETE FROM B_BaseType")}));
    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::Repaired);
    QCOMPARE(rowsOf(folder, QStringLiteral("Select count(*) From B_BaseType")), QStringLiteral("0"));
}

// One column more than the template has makes the insert into B_Emp fail. The run reports
// TablesFailed, still works through the rest of the list in the copy, and does not put the copy in
// place of the live file.
void TestRepair::tableWithAnExtraColumnLeavesTheLiveFileUnchanged()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(execAll(folder, {
        QStringLiteral("ALTER TABLE B_Emp ADD COLUMN Nickname TEXT(20)"),
        QStringLiteral("INSERT INTO B_Emp (EID, Nickname) VALUES ('E1', 'x')"),
        QStringLiteral("INSERT INTO P_VIP (P_VIP) VALUES ('V1')"),
        QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"),
    }));
    // The checkpoint above moved the write-ahead log into the main file, so the hash covers the
    // rows just inserted.
    const QByteArray before = fileHash(folder.databasePath());

    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::TablesFailed);
    // This outcome has an empty message; the window test below expects no prompt for it.
    QVERIFY(DatabaseRepair::message(Outcome::TablesFailed).isEmpty());
    QCOMPARE(host.events, (QStringList{QStringLiteral("release"), QStringLiteral("reacquire")}));

    // Every listed table was still tried; the failing insert and its error are in the log.
    DataPacket listed;
    SqliteDb work;
    // The work copy is still there after a failed run, so what was carried can be read from it.
    // Its S_UpgradeTable gives the number of tables that must have a progress line.
    QVERIFY(work.open(folder.file(QStringLiteral("DataBackup/updateAccount.db")), SqliteDb::OpenMode::ReadOnly));
    QVERIFY(work.query(QStringLiteral("Select count(*) From S_UpgradeTable"), {}, &listed));
    QCOMPARE(logCount(repair.log(), QStringLiteral("正在 修复表 ")), listed.rows.first().first().toInt());
    const QString log = repair.log().join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("Insert Into \"B_Emp\"")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("Nickname")), qPrintable(log));
    // P_VIP comes after B_Emp in the list and was carried into the work copy all the same.
    DataPacket members;
    QVERIFY(work.query(QStringLiteral("Select P_VIP From P_VIP"), {}, &members));
    QCOMPARE(members.rows.size(), 1);

    QCOMPARE(fileHash(folder.databasePath()), before);
    QCOMPARE(rowsOf(folder, QStringLiteral("Select EID, Nickname From B_Emp")), QStringLiteral("E1|x"));
}

// An AUTOINCREMENT table takes its next number from SQLite's stored sequence, not just from the
// rows present. P_VIP is left with 7 as its highest row but has used 9, so after the repair the
// next must be 10; going by the rows would give 8. B_User has used 50, so 51 follows.
void TestRepair::autoNumbersOfDeletedRowsAreNotHandedOutAgain()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    // The newest members and operators were deleted: their numbers stay used (their movements and
    // rights may still be about).
    QVERIFY(execAll(folder, {
        QStringLiteral("INSERT INTO P_VIP (Aut_ID, P_VIP) VALUES (7, 'V7'), (8, 'V8'), (9, 'V9')"),
        QStringLiteral("DELETE FROM P_VIP WHERE Aut_ID >= 8"),
        QStringLiteral("INSERT INTO B_User (Aut_ID, U_ID, U_Name) VALUES (50, '50', 'gone')"),
        QStringLiteral("DELETE FROM B_User WHERE Aut_ID = 50"),
    }));

    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::Repaired);
    QVERIFY(folder.exec(QStringLiteral("Insert Into P_VIP(P_VIP) values('new')")));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select Aut_ID From P_VIP where P_VIP = 'new'")), QStringLiteral("10"));
    QVERIFY(folder.exec(QStringLiteral("Insert Into B_User(U_ID, U_Name) values('51', 'new')")));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select Aut_ID From B_User where U_ID = '51'")), QStringLiteral("51"));
    QVERIFY(ProgramFolderFixture::integrityOk(folder.databasePath()));
}

// With D_YWNo gone, the used numbers must be gathered from the YID values in D_YW. Three lines
// with B1, B1 and B2 give two entries, so a bill of several lines counts once.
void TestRepair::billNumbersOfAnOlderShopStayUsed()
{
    // A shop from before the used bill numbers were kept: the repair takes them from its lines.
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(execAll(folder, {QStringLiteral("DROP TABLE D_YWNo"),
                             QStringLiteral("INSERT INTO D_YW (YID, KID) VALUES ('B1', 1), ('B1', 2), ('B2', 3)")}));
    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::Repaired);
    QCOMPARE(rowsOf(folder, QStringLiteral("Select YID From D_YWNo order by YID")), QStringLiteral("B1\nB2"));
}

// Dropping the unique index lets card number V1 be stored under Aut_ID 3 and 5. In the work copy
// the first goes in and the second is refused, so the log must name Aut_ID=5 while 3, 4 and 6 come
// over.
void TestRepair::rowsThatBreakAUniqueCodeAreNamed()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    // A file from before card numbers were unique, holding one twice.
    QVERIFY(execAll(folder, {
        QStringLiteral("DROP INDEX P_VIP_P_VIP"),
        QStringLiteral("INSERT INTO P_VIP (Aut_ID, P_VIP) VALUES (3, 'V1'), (4, 'V2'), (5, 'V1'), (6, 'V3')"),
        QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"),
    }));
    const QByteArray before = fileHash(folder.databasePath());

    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::TablesFailed);
    const QString log = repair.log().join(QLatin1Char('\n'));
    QCOMPARE(logCount(repair.log(), QStringLiteral("无法转入 P_VIP ")), 1);
    QVERIFY2(log.contains(QStringLiteral("无法转入 P_VIP 的记录 Aut_ID=5")), qPrintable(log));
    // The others came over into the work copy; the live file is as it was.
    SqliteDb work;
    DataPacket members;
    QVERIFY(work.open(folder.file(QStringLiteral("DataBackup/updateAccount.db")), SqliteDb::OpenMode::ReadOnly));
    QVERIFY(work.query(QStringLiteral("Select Aut_ID From P_VIP order by Aut_ID"), {}, &members));
    QCOMPARE(members.rows.size(), 3);
    QCOMPARE(fileHash(folder.databasePath()), before);
}

// Without the template the run must end before the work copy is created. The last event still has
// to be reacquire: an early end must give the connections back as well.
void TestRepair::missingTemplateStopsBeforeAnything()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::remove(folder.file(QStringLiteral("template/QMTemplate"))));
    QVERIFY(folder.exec(QStringLiteral("Insert Into B_Emp(EID) values('E1')")));
    FakeMaintenanceHost host(folder.path());
    DatabaseRepair repair(host);
    QCOMPARE(repair.run(), Outcome::TemplateMissing);
    QCOMPARE(DatabaseRepair::message(Outcome::TemplateMissing), QStringLiteral("帐套模版不存在，请检查！"));
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("DataBackup/updateAccount.db"))));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select EID From B_Emp")), QStringLiteral("E1"));
    QCOMPARE(host.events.last(), QStringLiteral("reacquire"));
}

// A signal raised during the run is used to act on the window while the repair is busy. A click, a
// direct call, close and reject must have no effect until it ends; then one message is shown and
// the dialog closes as accepted.
void TestRepair::repairWindowCannotBePressedTwice()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    FakeMaintenanceHost host(folder.path());
    TFrmFixAccount window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    QCOMPARE(window.windowTitle(), QStringLiteral("修复数据帐套"));
    auto *fix = window.findChild<QPushButton *>(QStringLiteral("btnFix"));
    auto *close = window.findChild<QPushButton *>(QStringLiteral("btnClose"));
    QVERIFY(fix && close);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    int pressedWhileRunning = 0;
    // Acts at one table, so the counter can be compared with 1. A QVERIFY that fails in here
    // leaves just the lambda; the counter then stays 0 and the check after the click fails too.
    connect(&window.repair(), &DatabaseRepair::tableStarted, this, [&](int index) {
        if (index != 1)
            return;
        QVERIFY(window.isRunning());
        QVERIFY(!fix->isEnabled());
        QVERIFY(!close->isEnabled());
        // A click, a second run and a close all come to nothing meanwhile.
        QTest::mouseClick(fix, Qt::LeftButton);
        // The nested call has to return at once: the running repair cannot go on until this slot
        // is done.
        QCOMPARE(window.fixAccount(), Outcome::AlreadyRunning);
        window.close();
        window.reject();
        ++pressedWhileRunning;
    });
    QTest::mouseClick(fix, Qt::LeftButton);
    QCOMPARE(pressedWhileRunning, 1);
    // A second run would have added another release and reacquire pair.
    QCOMPARE(host.events, (QStringList{QStringLiteral("release"), QStringLiteral("reacquire")}));
    QCOMPARE(prompter.informed, QStringList{QStringLiteral("修复完成，请重新启动软件！")});
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

// After a failed table the window stays open without a prompt, and its log must name the table and
// the column at fault. The button has to be usable again for another try.
void TestRepair::repairWindowStaysOpenWithTheLog()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(execAll(folder, {QStringLiteral("ALTER TABLE B_Goods ADD COLUMN Extra INTEGER"),
                             QStringLiteral("INSERT INTO B_Goods (G_ID, Extra) VALUES ('G1', 1)")}));
    FakeMaintenanceHost host(folder.path());
    TFrmFixAccount window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.fixAccount(), Outcome::TablesFailed);
    QVERIFY(window.isVisible());
    QVERIFY(prompter.informed.isEmpty() && prompter.warned.isEmpty());
    const QString log = window.findChild<QPlainTextEdit *>(QStringLiteral("memoLog"))->toPlainText();
    QVERIFY(log.contains(QStringLiteral("正在 修复表 B_Goods")));
    QVERIFY(log.contains(QLatin1String("Extra")));
    QVERIFY(window.findChild<QPushButton *>(QStringLiteral("btnFix"))->isEnabled());
}

// Ticks one branch and checks that saving writes that row alone: the other rows of B_BaseType are
// read before and after and must give the same text.
void TestRepair::branchRightsTickOneRow()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.exec(QStringLiteral("Insert Into B_BaseType(BType,TID,TName,TRemark) values('分店资料','01','东门店','老店')")));
    QVERIFY(folder.exec(QStringLiteral("Insert Into B_BaseType(BType,TID,TName,isFD) values('分店资料','02','西门店',true)")));
    const QString others = rowsOf(folder, QStringLiteral("Select * From B_BaseType where Not (BType='分店资料' And TID='01') order by Aut_ID"));

    FakeMaintenanceHost host(folder.path());
    TFrmFDRight window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    QCOMPARE(window.windowTitle(), QStringLiteral("分店权限"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    BranchRights &rights = window.rights();
    QCOMPARE(rights.rowCount(), 3);   // the head shop, 01 and 02; the member level is no branch
    QCOMPARE(rights.headerData(BranchRights::IsFD, Qt::Horizontal).toString(), QStringLiteral("查看所有店"));
    // The row is looked up by branch id, so the test does not depend on the order of the model. It
    // stays -1 when 01 is absent, and the check after the loop stops the test.
    int row01 = -1;
    for (int r = 0; r < rights.rowCount(); ++r)
        if (rights.branchId(r) == QLatin1String("01"))
            row01 = r;
    QVERIFY(row01 >= 0);
    QVERIFY(!rights.allBranches(row01));
    // Only the tick is editable.
    QVERIFY(!(rights.flags(rights.index(row01, BranchRights::TName)) & Qt::ItemIsEditable));
    QVERIFY(!rights.setData(rights.index(row01, BranchRights::TName), QStringLiteral("x"), Qt::EditRole));

    QVERIFY(rights.setAllBranches(row01, true));
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("btnSave")), Qt::LeftButton);
    QCOMPARE(prompter.informed, QStringList{QStringLiteral("保存分店权限成功!")});
    QVERIFY(!rights.isChanged());
    QCOMPARE(rowsOf(folder, QStringLiteral("Select isFD From B_BaseType where BType='分店资料' And TID='01'")), QStringLiteral("true"));
    QCOMPARE(rowsOf(folder, QStringLiteral("Select * From B_BaseType where Not (BType='分店资料' And TID='01') order by Aut_ID")), others);
}

// The trigger aborts each update of B_BaseType, so the save fails in the database itself. The tick
// and the changed mark must outlive that, so the user can try again, with one warning shown and
// one error given to the host.
void TestRepair::branchRightsFailedSaveKeepsTheTicks()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(execAll(folder, {QStringLiteral("CREATE TRIGGER HoldRights BEFORE UPDATE ON B_BaseType BEGIN "
                                            "SELECT RAISE(ABORT, 'held'); END")}));
    FakeMaintenanceHost host(folder.path());
    TFrmFDRight window(host);
    ScriptedPrompter prompter;
    window.setPrompter(&prompter);
    QVERIFY(window.loadRights());
    QVERIFY(window.rights().setAllBranches(0, true));
    QVERIFY(!window.saveRights());
    QCOMPARE(prompter.warned, QStringList{QStringLiteral("保存失败!")});
    QVERIFY(window.rights().allBranches(0));
    QVERIFY(window.rights().isChanged());
    QCOMPARE(host.errors.size(), 1);
}

// item picks the menu function, window is the object name expected of its dialog, and closesPort
// tells whether the port must be closed while the dialog is open.
void TestRepair::menuItemsOpenTheirWindowUnderTheProtocol_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("closesPort");
    QTest::newRow("数据操作") << QStringLiteral("clear") << QStringLiteral("TFrmClearDB") << true;
    QTest::newRow("修复数据库") << QStringLiteral("repair") << QStringLiteral("TFrmFixAccount") << true;
    QTest::newRow("分店权限") << QStringLiteral("rights") << QStringLiteral("TFrmFDRight") << false;
}

// The menu functions block in a modal dialog until it is closed, so a timer looks at the host's
// state during that time and then rejects the dialog. Afterwards the port must be open and the
// maintenance flag down again.
void TestRepair::menuItemsOpenTheirWindowUnderTheProtocol()
{
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(bool, closesPort);

    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    FakeMaintenanceHost host(folder.path());
    // An empty name and a lowered flag are the opposite of what an open dialog must show, so a
    // dialog that did not appear fails the checks below.
    QString seen;
    bool portOpenMeanwhile = true;
    bool flagMeanwhile = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The timer may fire before a dialog is up; the next tick then tries again.
        if (!dialog)
            return;
        seen = dialog->objectName();
        portOpenMeanwhile = host.selectedPortOpen;
        flagMeanwhile = host.isMaintenanceOpen();
        dialog->reject();
    });
    closer.start(10);
    if (item == QLatin1String("clear"))
        maintenancemenu::clearData(host, nullptr);
    else if (item == QLatin1String("repair"))
        maintenancemenu::repair(host, nullptr);
    else
        maintenancemenu::branchRights(host, nullptr);
    closer.stop();

    QCOMPARE(seen, window);
    QVERIFY(flagMeanwhile);
    QCOMPARE(portOpenMeanwhile, !closesPort);
    QVERIFY(!host.isMaintenanceOpen());
    QVERIFY(host.selectedPortOpen);
    // The order matters: the port is closed before the maintenance flag goes up and opened again
    // after it comes down. The rights window leaves the port alone.
    if (closesPort)
        QCOMPARE(host.events, (QStringList{QStringLiteral("closePort"), QStringLiteral("maintenance on"),
                                           QStringLiteral("maintenance off"), QStringLiteral("openPort")}));
    else
        QCOMPARE(host.events, (QStringList{QStringLiteral("maintenance on"), QStringLiteral("maintenance off")}));
}

QTEST_MAIN(TestRepair)
#include "tst_repair.moc"
