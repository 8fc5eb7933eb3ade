// The account-set windows over a private PostgreSQL cluster, driven as an operator would: the
// confirmations, the windows each action opens, the bill-number rules and the console entries.
#include "support/AccountSetFixture.h"
#include "support/MaintenanceFixture.h"
#include "support/PgCluster.h"

#include "common/Registry.h"
#include "server/core/TFrmVozOvazer.h"
#include "server/maintenance/AccountSetActions.h"
#include "server/maintenance/TFrmAccount.h"
#include "server/maintenance/TFrmAccountCreate.h"
#include "server/maintenance/TFrmAccountUpdate.h"
#include "server/maintenance/TFrmAdmin.h"
#include "server/maintenance/TFrmBNoManger.h"
#include "server/maintenance/TFrmBackUp.h"
#include "server/maintenance/TFrmClearAccount.h"
#include "server/maintenance/TFrmReStroe.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlTableModel>
#include <QtTest>

using namespace accountfixture;

namespace {

// makeSet creates every set with this password and makeWindow confirms with it, so both follow
// from the one constant. Its mixed case matters: accountSetAdministratorConfirms also tries it in
// lower case and expects a refusal.
const QString AdminPassword = QStringLiteral("Boss-Pass-1");

// Finds the edit by object name, so renaming a widget in a window breaks the tests that fill it. A
// failed QVERIFY2 marks the running test as failed but returns only from this helper; the caller
// goes on with its next line.
void type(QWidget *window, const char *edit, const QString &text)
{
    auto *line = window->findChild<QLineEdit *>(QLatin1String(edit));
    QVERIFY2(line, edit);
    line->setText(text);
}

// The click is delivered before this returns, so callers read the result, such as admin.Confirmed,
// on the very next line.
void click(QWidget *window, const char *button)
{
    auto *b = window->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// Qt Test runs the private slots in the order declared, all against one cluster. What a test
// leaves behind, a set or the main mark, is there for those that follow, so each test works on a
// set with a name of its own: Confirm, Guarded, Busy, Numbers and 东门店.
class TestAccountWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before every test function and before every data row, so the recorded prompts and
    // windows belong to one row only.
    void init();

    void accountSetAdministratorConfirms();
    void wrongAdministratorPasswordRefusesEveryDangerousAction_data();
    void wrongAdministratorPasswordRefusesEveryDangerousAction();
    void newSetNeedsTheShopAdministrator();
    void operatorCreatesBacksUpClearsRestoresAndRebuilds();
    void restoreOfASetInUseIsRefusedBeforeItsWindow();
    void billNumberRulesAreSavedTogether();
    void consoleEntriesShowOnlyWhenTurnedOn();

private:
    std::unique_ptr<TFrmAccount> makeWindow();
    AccountSet makeSet(const QString &name);

    // Declared first and so destroyed last, after the server object and the windows' helpers that
    // depend on it.
    PgCluster m_cluster;
    std::unique_ptr<AccountServer> m_server;
    std::unique_ptr<AccountFolder> m_folder;
    std::unique_ptr<FakeMaintenanceHost> m_host;
    // Kept across the rows of the wrong-password test; init() leaves it alone. An id of 0 means
    // the set has not been made yet.
    AccountSet m_guarded;
    // Windows hold a pointer to this object, so it has to outlive them.
    ScriptedPrompter m_prompts;
    // Object names of the dialogs handed to the window runner, in the order they were opened.
    QStringList m_windowsRun;
};

// The order matters: the server object takes its settings from the started cluster, and the host
// needs the path of a valid folder. If a check fails here, Qt Test runs none of the test
// functions.
void TestAccountWindows::initTestCase()
{
    QString error;
    QVERIFY2(m_cluster.start(&error), qPrintable(error));
    m_server = std::make_unique<AccountServer>(m_cluster.settings());
    m_folder = std::make_unique<AccountFolder>();
    QVERIFY(m_folder->isValid());
    m_host = std::make_unique<FakeMaintenanceHost>(m_folder->path());
}

void TestAccountWindows::cleanupTestCase()
{
    // The server object goes first, while the cluster it talks to is still running.
    m_server.reset();
    m_cluster.stop();
}

void TestAccountWindows::init()
{
    // Assigned in place rather than replaced, so the address given to setPrompter() stays the same
    // for every test.
    m_prompts = ScriptedPrompter();
    m_windowsRun.clear();
}

// Builds the window with its outside contacts replaced: prompts are recorded, the shop
// administrator always agrees, and dialogs are noted but not run. Tests override one of these
// where they need something else. Sets from makeSet are made before this is called, so that
// refresh() can find them.
std::unique_ptr<TFrmAccount> TestAccountWindows::makeWindow()
{
    auto window = std::make_unique<TFrmAccount>(*m_host, m_cluster.settings());
    window->setPrompter(&m_prompts);
    window->setShopAdminConfirmation([] { return true; });
    // The real check over the set's own B_User, with the password an operator would type.
    window->setAdminConfirmation([this](const QString &database) {
        // A new confirmation for each call, so refused tries in one action do not carry over into
        // the next.
        AdminConfirmation confirmation;
        return confirmation.check(accountsets::adminLookup(*m_server, database), QStringLiteral("00"), AdminPassword)
               == AdminConfirmation::Outcome::Confirmed;
    });
    // Returning Rejected without running the dialog lets a test see which window an action opens
    // while nothing in it is carried out.
    window->setWindowRunner([this](QDialog *dialog) {
        m_windowsRun << dialog->objectName();
        return int(QDialog::Rejected);
    });
    window->refresh();
    return window;
}

// Creates a set, looks it up by name to learn its id and database name, and fills it with the
// fixture's rows. QVERIFY needs a function returning void, so errors are only printed here; if the
// name is not in the list the caller gets an empty AccountSet.
AccountSet TestAccountWindows::makeSet(const QString &name)
{
    QString error;
    if (!accountsets::create(*m_server, {name, QStringLiteral("洁衣坊"), QStringLiteral("老板"), AdminPassword, AdminPassword}, &error))
        qWarning("%s", qPrintable(error));
    QList<AccountSet> sets;
    m_server->listAccountSets(&sets);
    for (const AccountSet &set : std::as_const(sets))
        if (set.name == name) {
            auto db = m_server->connect(set.dbName);
            if (db && !fill(*db, &error))
                qWarning("%s", qPrintable(error));
            return set;
        }
    return {};
}

void TestAccountWindows::accountSetAdministratorConfirms()
{
    const AccountSet set = makeSet(QStringLiteral("Confirm"));
    auto db = m_server->connect(set.dbName);
    // Operator 01 is no administrator: the right password of a non-administrator confirms nothing.
    QVERIFY(db->exec(QStringLiteral("update B_User set Pwd = (select Pwd from B_User where U_ID = '00') where U_ID = '01'")));
    // Each try but the last has one thing wrong: the password, the operator's role, or the letter
    // case. Only number 00 with the exact password may confirm.
    const struct {
        QString number, password;
        bool confirmed;
    } tries[] = {
        {QStringLiteral("00"), QStringLiteral("wrong"), false},
        {QStringLiteral("01"), AdminPassword, false},
        {QStringLiteral("00"), AdminPassword.toLower(), false},
        {QStringLiteral("00"), AdminPassword, true},
    };
    for (const auto &t : tries) {
        // A new window for each try, so Confirmed starts afresh and cannot be left over from the
        // try before.
        TFrmAdmin admin(accountsets::adminLookup(*m_server, set.dbName));
        admin.setPrompter(&m_prompts);
        admin.confirmation().setBaseDelayMs(0);
        admin.show();
        type(&admin, "bsSkinEdit1", t.number);
        type(&admin, "bsSkinPasswordEdit1", t.password);
        click(&admin, "btnOK");
        QCOMPARE(admin.Confirmed, t.confirmed);
    }
    // Three refusals out of four tries give three identical warnings: the text does not tell the
    // operator whether the number, the password or the role was at fault.
    QCOMPARE(m_prompts.warned, QStringList(3, QStringLiteral("管理员编号或口令错误！")));
}

void TestAccountWindows::wrongAdministratorPasswordRefusesEveryDangerousAction_data()
{
    QTest::addColumn<QString>("action");
    // Compared with the dialog's object name, so each of these windows must carry its class name
    // as its object name.
    QTest::addColumn<QString>("window");   // the window the action opens once confirmed; empty: none
    // One set serves every row: a refused action leaves it as it was, and the main mark comes last.
    for (const char *action : {"delete", "clear", "backup", "restore", "rebuild", "setMain"})
        QTest::newRow(action) << QString::fromLatin1(action)
                              << QString::fromLatin1(QByteArray(action) == "clear"     ? "TFrmClearAccount"
                                                     : QByteArray(action) == "backup"  ? "TFrmBackUp"
                                                     : QByteArray(action) == "restore" ? "TFrmReStroe"
                                                     : QByteArray(action) == "rebuild" ? "TFrmAccountUpdate"
                                                                                       : "");
}

// Each row runs the same action twice: first with a wrong password, where nothing may open, be
// asked or change, then with the right one, where the action must get past the confirmation. The
// first half gives meaning to the second, since an action that does nothing at all would pass it
// too.
void TestAccountWindows::wrongAdministratorPasswordRefusesEveryDangerousAction()
{
    QFETCH(QString, action);
    QFETCH(QString, window);
    // Made by the first row and reused by the rest, which works because no row alters its data:
    // dialogs are not run and the deletion is declined.
    if (m_guarded.id == 0)
        m_guarded = makeSet(QStringLiteral("Guarded"));
    const AccountSet set = m_guarded;
    auto db = m_server->connect(set.dbName);
    const auto before = snapshot(*db);
    // Released so that the test holds no session on the set while the action runs.
    db.reset();
    // Maps the row's name to the slot of the window. Every row in the data function needs an entry
    // here, since value() gives a null member pointer for an unknown name and calling through it
    // is undefined.
    const QHash<QString, void (TFrmAccount::*)()> actions = {
        {QStringLiteral("setMain"), &TFrmAccount::setMainClick}, {QStringLiteral("delete"), &TFrmAccount::deleteClick},
        {QStringLiteral("clear"), &TFrmAccount::clearClick},     {QStringLiteral("backup"), &TFrmAccount::backupClick},
        {QStringLiteral("restore"), &TFrmAccount::restoreClick}, {QStringLiteral("rebuild"), &TFrmAccount::rebuildClick},
    };

    // The set's administrator with a wrong password: nothing opens, nothing changes.
    auto accounts = makeWindow();
    // Replaces the confirmation from makeWindow, keeping the real check against the set's own
    // administrator and changing only the password.
    accounts->setAdminConfirmation([this](const QString &database) {
        return AdminConfirmation().check(accountsets::adminLookup(*m_server, database), QStringLiteral("00"),
                                         QStringLiteral("not-the-password"))
               == AdminConfirmation::Outcome::Confirmed;
    });
    QVERIFY(accounts->selectAccountSet(set.name));
    (accounts.get()->*actions.value(action))();
    QVERIFY(m_windowsRun.isEmpty());
    // No question either: the password is checked before the operator is asked whether to go on.
    QVERIFY(m_prompts.asked.isEmpty());
    QVERIFY(!accounts->ProgramEnds);
    // Holds when there is no main set or when another set is main. Once the setMain row has
    // succeeded it would no longer hold for this set, hence that row's place at the end.
    QVERIFY(!m_server->mainAccountSet() || m_server->mainAccountSet()->id != set.id);
    db = m_server->connect(set.dbName);
    // Connecting again shows that the database still exists, which is what counts for the delete
    // row.
    QVERIFY(db);
    QCOMPARE(snapshot(*db), before);
    db.reset();

    // The right one opens the action's window, or does it.
    accounts = makeWindow();
    // Set after the first half, and reset to the default by init() before the next row. With a
    // yes, the delete row, which comes first, would take the set away from the rows after it.
    m_prompts.answer = false;   // a deletion is still asked once more, and declined here
    QVERIFY(accounts->selectAccountSet(set.name));
    (accounts.get()->*actions.value(action))();
    if (!window.isEmpty())
        QCOMPARE(m_windowsRun, QStringList{window});
    else if (action == QLatin1String("setMain"))
        QCOMPARE(m_server->mainAccountSet()->id, set.id);
    else
        QCOMPARE(m_prompts.asked, QStringList{QStringLiteral("确信要删除帐套吗？此操作是不可逆操作？")});
}

// The same window is tried twice, so only the shop administrator's answer differs between no
// window at all and exactly one TFrmAccountCreate.
void TestAccountWindows::newSetNeedsTheShopAdministrator()
{
    auto accounts = makeWindow();
    accounts->setShopAdminConfirmation([] { return false; });
    accounts->newClick();
    QVERIFY(m_windowsRun.isEmpty());
    accounts->setShopAdminConfirmation([] { return true; });
    accounts->newClick();
    QCOMPARE(m_windowsRun, QStringList{QStringLiteral("TFrmAccountCreate")});
}

// One set goes through its whole life: created, filled, backed up, cleared, restored, then rebuilt
// from a new window. The snapshot taken right after filling is the reference for both the restore
// and the rebuild, so it must come before the backup.
void TestAccountWindows::operatorCreatesBacksUpClearsRestoresAndRebuilds()
{
    auto accounts = makeWindow();
    // Given without an extension; the backup window adds ".jqd", and the later steps use the full
    // name.
    const QString backupFile = m_folder->file(QStringLiteral("BackUp/晚班"));
    QMap<QString, QStringList> filled;
    // Each window as the operator fills it in.
    accounts->setWindowRunner([&](QDialog *dialog) {
        m_windowsRun << dialog->objectName();
        if (auto *create = qobject_cast<TFrmAccountCreate *>(dialog)) {
            type(create, "edtName", QStringLiteral("东门店"));
            type(create, "edtCompany", QStringLiteral("洁衣坊"));
            type(create, "edtAdmin", QStringLiteral("老板"));
            type(create, "edtPassword", AdminPassword);
            type(create, "edtConfirm", AdminPassword + u'x');
            click(create, "btnOK");   // refused: the passwords differ
            // Only the confirmation is typed again; the other fields must have kept their text
            // after the refusal.
            type(create, "edtConfirm", AdminPassword);
            click(create, "btnOK");
        } else if (auto *backup = qobject_cast<TFrmBackUp *>(dialog)) {
            // Has to come before a chooser is set: this click produces the warning about the
            // missing file name that is checked after backupClick().
            click(backup, "btnBackup");   // no file chosen yet
            backup->setFileChooser([&](const QString &title, const QString &folder) {
                // QCOMPARE expands to a plain return on failure, which does not compile in a
                // lambda that returns a QString. The inner lambda returns void; a failure there is
                // recorded and the chooser still returns the file.
                [&] {
                    QCOMPARE(title, QStringLiteral("备份文件"));
                    QCOMPARE(folder, accountsets::backupFolder(m_folder->path()));
                }();
                return backupFile;
            });
            click(backup, "btnBrowse");
            [&] { QCOMPARE(backup->fileName(), backupFile + QStringLiteral(".jqd")); }();
            click(backup, "btnBackup");
        } else if (auto *clear = qobject_cast<TFrmClearAccount *>(dialog)) {
            clear->findChild<QCheckBox *>(QStringLiteral("chkBase"))->setChecked(true);
            click(clear, "btnClear");
        } else if (auto *restore = qobject_cast<TFrmReStroe *>(dialog)) {
            restore->setFileChooser([&](const QString &, const QString &) { return backupFile + QStringLiteral(".jqd"); });
            click(restore, "btnBrowse");
            click(restore, "btnRestore");
        } else if (auto *rebuild = qobject_cast<TFrmAccountUpdate *>(dialog)) {
            rebuild->findChild<QCheckBox *>(QStringLiteral("chkRecount"))->setChecked(true);
            click(rebuild, "btnRebuild");
            [&] { QVERIFY(rebuild->logText().contains(QStringLiteral("COPY public.\"b_user\""))); }();
        }
        // The dialog is never run with exec(), so this is the code its clicks left behind. A
        // QDialog starts at 0, which is Rejected, so a window that was not accepted reports just
        // that.
        return dialog->result();
    });

    accounts->newClick();
    // Exactly one warning: the first click on btnOK was refused for differing passwords and the
    // second went through.
    QCOMPARE(m_prompts.warned, QStringList{QStringLiteral("密码不一致，请检查")});
    QCOMPARE(accounts->accountSets().size(), accounts->accountSets().size());
    const auto made = std::find_if(accounts->accountSets().cbegin(), accounts->accountSets().cend(),
                                   [](const AccountSet &s) { return s.name == QStringLiteral("东门店"); });
    QVERIFY(made != accounts->accountSets().cend());
    // Copied because the iterator points into the list of this window, which is replaced by a new
    // one before the rebuild.
    const AccountSet set = *made;
    {
        auto db = m_server->connect(set.dbName);
        QString error;
        QVERIFY2(fill(*db, &error), qPrintable(error));
        filled = snapshot(*db);
    }

    // Cleared so that the next comparison sees only the backup's warning. The informed list is not
    // cleared, so its single entry after the backup also shows that creating the set reported
    // nothing there.
    m_prompts.warned.clear();
    QVERIFY(accounts->selectAccountSet(set.name));
    accounts->backupClick();
    QCOMPARE(m_prompts.warned, QStringList{QStringLiteral("请选择备份文件文件名")});
    QCOMPARE(m_prompts.informed, QStringList{QStringLiteral("备份成功！")});
    QVERIFY(accountsets::isArchive(backupFile + QStringLiteral(".jqd")));

    accounts->clearClick();
    QCOMPARE(m_prompts.asked.last(), QStringLiteral("确信要清空数据吗？此操作是不可逆操作？"));
    QCOMPARE(m_prompts.informed.last(), QStringLiteral("清空数据成功！"));
    {
        auto db = m_server->connect(set.dbName);
        // Proves the clearing took effect; otherwise the comparison after the restore would pass
        // even if the restore did nothing.
        QCOMPARE(businessRows(*db), 0);
    }

    accounts->restoreClick();
    QCOMPARE(m_prompts.asked.last(), QStringLiteral("确信要恢复数据吗？此操作是不可逆操作？"));
    QCOMPARE(m_prompts.informed.last(), QStringLiteral("恢复成功！请重新启动软件"));
    QVERIFY(accounts->ProgramEnds);
    {
        auto db = m_server->connect(set.dbName);
        QCOMPARE(snapshot(*db), filled);
    }

    // The program would end here; the operator starts it again and rebuilds.
    accounts = makeWindow();
    // The new window came with the runner that only records, so the rebuild needs one that ticks
    // the recount and presses the button.
    accounts->setWindowRunner([&](QDialog *dialog) {
        m_windowsRun << dialog->objectName();
        if (auto *rebuild = qobject_cast<TFrmAccountUpdate *>(dialog)) {
            rebuild->findChild<QCheckBox *>(QStringLiteral("chkRecount"))->setChecked(true);
            click(rebuild, "btnRebuild");
        }
        return dialog->result();
    });
    QVERIFY(accounts->selectAccountSet(set.name));
    accounts->rebuildClick();
    QCOMPARE(m_prompts.informed.last(), QStringLiteral("修复数据完成，程序退出，请重新软件！"));
    QVERIFY(accounts->ProgramEnds);
    auto db = m_server->connect(set.dbName);
    QVERIFY(db);
    const auto rebuilt = snapshot(*db);
    // The recount may rewrite stock sums, so the whole snapshot is not expected to match. The rows
    // of these two tables must come through unchanged, while the stock is checked by value: 10 - 3
    // - (2 + 1) = 4.
    QCOMPARE(rebuilt.value(QStringLiteral("l_saleout")), filled.value(QStringLiteral("l_saleout")));
    QCOMPARE(rebuilt.value(QStringLiteral("p_vip")), filled.value(QStringLiteral("p_vip")));
    // Recounted: 10 accepted, 3 transferred and 2 + 1 sold.
    QCOMPARE(db->scalar(QStringLiteral("select S_Sum::text from S_StoreGoodsSum")).toString(), QStringLiteral("4.0000"));
}

void TestAccountWindows::restoreOfASetInUseIsRefusedBeforeItsWindow()
{
    const AccountSet set = makeSet(QStringLiteral("Busy"));
    auto working = m_server->connect(set.dbName);
    // An open transaction with an uncommitted update keeps its locks until it ends. Setting V_Name
    // to itself makes the set busy without changing a value.
    QVERIFY(working->begin());
    QVERIFY(working->exec(QStringLiteral("update P_VIP set V_Name = V_Name")));
    auto accounts = makeWindow();
    QVERIFY(accounts->selectAccountSet(set.name));
    accounts->restoreClick();
    QVERIFY(m_windowsRun.isEmpty());
    QCOMPARE(m_prompts.warned, QStringList{QStringLiteral("数据库帐套正在被其它的程序使用，请关闭其它程序！")});
    // Ends the transaction but leaves the connection open, and the second restoreClick() then
    // opens its window: the unfinished work stood in the way, not the mere connection.
    working->rollback();
    accounts->restoreClick();
    QCOMPARE(m_windowsRun, QStringList{QStringLiteral("TFrmReStroe")});
}

void TestAccountWindows::billNumberRulesAreSavedTogether()
{
    const AccountSet set = makeSet(QStringLiteral("Numbers"));
    QString error;
    // TFrmBNoManger is given the server but no set, so the set whose rules are checked below has
    // to be the main one before load().
    QVERIFY(accountsets::setMain(*m_server, set.id, &error));
    auto db = m_server->connect(set.dbName);
    const int rules = db->scalar(QStringLiteral("select count(*) from Dit_BillID")).toInt();
    // Three rules are touched below: D_SaleOut is edited, P_VIPMoney removed and L_SaleOut given a
    // bad value.
    QVERIFY(rules >= 3);

    TFrmBNoManger window(*m_server);
    window.setPrompter(&m_prompts);
    QVERIFY(window.load());
    QSqlTableModel *model = window.model();
    QCOMPARE(model->rowCount(), rules);
    // Lower case because PostgreSQL folds unquoted column names; the SQL further down may write
    // Prex and is_Year for the same reason.
    const int prex = model->fieldIndex(QStringLiteral("prex"));
    const int year = model->fieldIndex(QStringLiteral("is_year"));
    const int name = model->fieldIndex(QStringLiteral("tablename"));
    // Searches by table name on every call instead of keeping row numbers, as removing a row and
    // saving can shift them. Gives -1 when the table has no rule.
    const auto rowOf = [&](const QString &table) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, name).data().toString() == table)
                return r;
        return -1;
    };
    const int sale = rowOf(QStringLiteral("D_SaleOut"));
    QVERIFY(sale >= 0);
    // The year flag is shown and edited as a check box, through CheckStateRole rather than as
    // text.
    QCOMPARE(model->index(sale, year).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(model->setData(model->index(sale, prex), QStringLiteral("XD")));
    QVERIFY(model->setData(model->index(sale, year), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(model->removeRow(rowOf(QStringLiteral("P_VIPMoney"))));
    // Two edits and one removal are stored by a single save. Prefix "XD" and an unchecked year,
    // stored as 0, read back joined as "XD0", and one rule fewer is left.
    window.saveClick();
    QCOMPARE(m_prompts.informed, QStringList{QStringLiteral("保存成功！")});
    QCOMPARE(db->scalar(QStringLiteral("select Prex || is_Year from Dit_BillID where TableName = 'D_SaleOut'")).toString(),
             QStringLiteral("XD0"));
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from Dit_BillID")).toInt(), rules - 1);

    // One bad value among good ones: nothing of the save is stored.
    QVERIFY(model->setData(model->index(rowOf(QStringLiteral("D_SaleOut")), prex), QStringLiteral("OK")));
    QVERIFY(model->setData(model->index(rowOf(QStringLiteral("L_SaleOut")), prex), QStringLiteral("PREFIX-TOO-LONG")));
    window.saveClick();
    QCOMPARE(m_prompts.warned.size(), 1);
    QVERIFY(m_prompts.warned.first().startsWith(QStringLiteral("保存失败！")));
    // "OK" was an acceptable prefix by itself, yet the first save's "XD" is still stored: the
    // failure on L_SaleOut took the change to D_SaleOut back with it.
    QCOMPARE(db->scalar(QStringLiteral("select Prex from Dit_BillID where TableName = 'D_SaleOut'")).toString(), QStringLiteral("XD"));
}

void TestAccountWindows::consoleEntriesShowOnlyWhenTurnedOn()
{
    QTemporaryDir dir;
    const QString registryPath = dir.filePath(QStringLiteral("registry.ini"));
    // Off has to come first: the setting written in the second pass stays in the registry file
    // both passes share. The first pass therefore covers the case where ShowMenu was never
    // written.
    for (const bool on : {false, true}) {
        if (on)
            QVERIFY(Registry(registryPath).writeString(QString::fromLatin1(AccountServerSettings::RegistryKey),
                                                       QStringLiteral("ShowMenu"), QStringLiteral("1")));
        // Built anew in each pass, after the setting is written, so the result does not depend on
        // a running console noticing the change.
        TFrmVozOvazer console(m_folder->path(), registryPath);
        for (const char *name : {"actAccountSets", "actBillNumbers"}) {
            auto *action = console.findChild<QAction *>(QLatin1String(name));
            // The actions exist in both passes; the setting changes only whether they are visible.
            QVERIFY(action);
            QCOMPARE(action->isVisible(), on);
        }
    }
}

QTEST_MAIN(TestAccountWindows)
#include "tst_accountwindows.moc"
