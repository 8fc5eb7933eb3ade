/*
 * Drives the whole main window against a TestServer and checks which window, message or stored
 * setting an action leads to. A Counter bundles client folder, data module and main window, logs
 * in through the Login callback and, unless told otherwise, swaps the function windows for
 * StubWindows that leave their traces in a Record. A test typically starts its Counter, puts up a
 * ScriptedPrompts, acts, and then compares record, prompts and child windows. Nearly all tests
 * share one server and its database, so those that change S_Rep put it back at the end.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/Captions.h"
#include "client/core/FunctionTable.h"
#include "client/core/LoginStep.h"
#include "client/core/NavLinks.h"
#include "client/core/UDM.h"
#include "client/app/UMain.h"
#include "client/core/UBase.h"
#include "client/core/UPlaceholder.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"
#include "common/Password.h"
#include "common/SqliteDb.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolBox>
#include <QtTest>

#include <memory>

using client::FunctionTable;
using client::OpenAs;

namespace {

// The operator for the refusals: initTestCase creates the account and its rights rows, and stores
// the password through password::make.
const QString OrdinaryUser = QStringLiteral("05");
const QString OrdinaryPassword = QStringLiteral("Op-05");

// Stands in for any function window. Being a QDialog it can be run modally as well as sit in the
// MDI area, and the tests close it with reject(). The name serves as object name and, after 窗口, as
// title, which the title checks rely on.
class StubWindow : public QDialog
{
public:
    StubWindow(const QString &name, QWidget *parent) : QDialog(parent)
    {
        setObjectName(name);
        setWindowTitle(QStringLiteral("窗口") + name);
    }
};

// What the stub windows saw.
struct Record
{
    QStringList made;            // names, "name:key" for member windows
    QList<int> searches;         // tags the member search ran for
    // The answer the member search stub gives; false plays an operator who cancels the search.
    bool memberFound = true;
    // Copies of the requests in the order they came, so a test can check the fields without a real
    // report.
    QList<client::ReportRequest> reports;
    // Counts how often the designer window was made.
    int designers = 0;
};

// Every function code on a stub window named as the window it stands for.
FunctionTable stubTable(Record *record)
{
    // Starts from the real codes, so names and ways of opening stay those of the program and only
    // the windows are replaced. The lambdas below keep the raw record pointer, so the Record must
    // be alive whenever a window is opened.
    FunctionTable t = FunctionTable::codes();
    for (int code : t.allCodes()) {
        const QString name = t.find(code)->name;
        // The name is captured by value because the factory runs long after this loop has ended.
        t.provide(code, [name, record](QWidget *parent) -> QWidget * {
            record->made << name;
            return new StubWindow(name, parent);
        });
        // Every code gets both factories; the way of opening in its entry decides which one runs.
        // This one adds the key to the note, as in "FrmBaseVIPMoney:42", which proves that the key
        // found by the search reached the window.
        t.provideForMember(code, [name, record](QWidget *parent, qint64 key) -> QWidget * {
            record->made << name + QLatin1Char(':') + QString::number(key);
            return new StubWindow(name, parent);
        });
    }
    // Finds member 42 whatever is asked. The key is written even when the answer is false, so a
    // caller that ignored the answer would leave a ":42" entry in the record.
    t.memberSearch = [record](QWidget *, int tag, qint64 *key) {
        record->searches << tag;
        *key = 42;
        return record->memberFound;
    };
    // The stub calls itself FrmRepStub while aReportClickOpensItsWindow expects a dialog named
    // FrmRep, so the name under which the report is run does not come from the stub.
    t.reportWindow = [record](QWidget *parent, const client::ReportRequest &request) -> QWidget * {
        record->reports << request;
        return new StubWindow(QStringLiteral("FrmRepStub"), parent);
    };
    t.reportDesigner = [record](QWidget *parent) -> QWidget * {
        ++record->designers;
        return new StubWindow(QStringLiteral("FrmRepDesign"), parent);
    };
    return t;
}

// A counter logged in on the server, its start-up done.
struct Counter
{
    // The order of these members matters: pub needs the folder's path, dm needs pub, and main
    // needs both. Destruction runs the other way, so the main window goes before the data module
    // and the folder outlives them.
    ClientFolder folder{ClientFolder::CodesAsTexts};
    TVodAdoPublic pub{folder.path()};
    TDM dm{&pub};
    TFrmMain main{&dm, &pub};
    Record record;

    // With stubs false the window keeps the function table it was built with, so its real windows
    // open.
    Counter(const TestServer &server, const QString &user, const QString &password, bool stubs = true)
    {
        dm.SocketCon->setConnectTimeout(3000);
        // The client folder must name the server's port before start(), because the login made
        // there connects to it.
        folder.setServer(server.port());
        // Replaces the login window by a direct login. takeOperator runs only after the server
        // accepted the password, so a failed login leaves the operator in pub as it was.
        main.Login = [this, user, password] {
            if (!dm.Login(user, password))
                return false;
            client::takeOperator(dm, pub);
            return true;
        };
        if (stubs)
            main.Functions = stubTable(&record);
    }
    bool start()
    {
        // Lives only as long as the start-up, so what is asked or shown there stays out of the
        // lists a test compares afterwards.
        ScriptedPrompts quiet;
        return main.RunStartup();
    }
    // subWindowList() without an argument gives creation order, so first() is the oldest child,
    // not the one in front.
    QList<QMdiSubWindow *> children() const { return main.mdiArea()->subWindowList(); }
};

} // namespace

// The main window against a real server on loopback: function codes under the rights check, the
// navigation page's links, the report bar, closing.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestServer> server;

    // Writes straight into the server's database file, past client and server. It serves to
    // prepare rows before the server starts and to change them while it runs; false means that the
    // file could not be opened or the statement failed.
    bool exec(const QString &sql, const QVariantList &params = {})
    {
        SqliteDb db;
        return db.open(server->databasePath(), SqliteDb::OpenMode::ReadWrite) && db.exec(sql, params);
    }

private slots:
    // Qt Test runs this before the other slots. prepare() comes first so there is a database to
    // write to, and start() comes last so the server begins with the rows already in place.
    void initTestCase()
    {
        server = std::make_unique<TestServer>();
        QString error;
        QVERIFY2(server->prepare(&error), qPrintable(error));
        // Operator 05 (Aut_ID 2) may not use the workbench, the system options (nor so switch the
        // station's branch) nor report 102; 2001 is granted by a row.
        QVERIFY(exec(QStringLiteral("insert into B_User (Aut_ID, U_ID, U_Name, U_PWD, U_Right, isSys) values (2, ?, '收银员', ?, 0, 0)"),
                     {OrdinaryUser, password::make(OrdinaryPassword)}));
        // isUse 0 refuses a function and 1 grants it. A code without a row, such as 2002, is open
        // to this operator, as aMissingRightGivesItsMessage checks.
        QVERIFY(exec(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (2, '3002', 0), (2, '2001', 1), (2, '1003', 0)")));
        // Reports have a rights table of their own with the same meaning: 102 is refused, while
        // 101 has no row and opens.
        QVERIFY(exec(QStringLiteral("insert into B_UserRPRight (UserAut_ID, iTag, isUse) values (2, '102', 0)")));
        // The catalogue of these tests, in place of the shipped reports.
        QVERIFY(exec(QStringLiteral("delete from S_Rep")));
        const QString rep = QStringLiteral(
            "insert into S_Rep (iTag, RName, iClass, FrmName, RID, SQL0, sDate, sWhere, sOrder, FDField) values "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The values follow the column order of the insert above. 101 fills all the query fields,
        // 102 is the refused one, 104 stands there twice, and 105 names a function window in
        // FrmName instead of being a report of its own.
        const QList<QVariantList> reports = {
            {"101", "日报", "A 销售", "", "R101", "select * from D_YW", "YDate", "1=1", "YDate", "FD"},
            {"102", "月报", "A 销售", "", "R102", "", "", "", "", ""},
            {"103", "会员", "B 会员", "", "R103", "", "", "", "", ""},
            {"104", "重复甲", "C 其他", "", "", "", "", "", "", ""},
            {"104", "重复乙", "C 其他", "", "", "", "", "", "", ""},
            {"105", "前台", "C 其他", "FrmBaseSale", "", "", "", "", "", ""},
        };
        // Tags are unique now; a database from before may still hold a duplicated one (the
        // server then names the rows and serves on).
        QVERIFY(exec(QStringLiteral("DROP INDEX S_Rep_iTag")));
        // The unique index has to be gone by now, or the second row with tag 104 would be refused.
        for (const QVariantList &row : reports)
            QVERIFY(exec(rep, row));
        QVERIFY2(server->start(&error), qPrintable(error));
    }
    // Ends the server while the test run is still going, not only when the test object is
    // destroyed.
    void cleanupTestCase() { server.reset(); }

    void eachCodeOpensItsWindowWithItsTag_data()
    {
        QTest::addColumn<int>("code");
        // The rows come from the function table itself, so a code added there is tested without a
        // change here.
        for (int code : FunctionTable::codes().allCodes()) {
            // 1001 changes the operator: it calls Login instead of opening a window of its own,
            // and windowsTheNewOperatorMayNotOpenCloseAtTheChange runs it.
            if (code != 1001)
                QTest::newRow(qPrintable(QString::number(code))) << code;
        }
    }
    // Runs one code and checks it by the way of opening in its entry: what was made, where it
    // ended up and which tag it carries.
    void eachCodeOpensItsWindowWithItsTag()
    {
        QFETCH(int, code);
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        // find() gives a pointer that is dereferenced unchecked, which holds because the data rows
        // list only codes of the table.
        const FunctionTable::Entry entry = *c.main.Functions.find(code);
        ScriptedPrompts prompts;
        // No function has the tag -1, so the comparison fails if the dialog handler was not
        // called.
        int modalTag = -1;
        QVariant memberKey;
        // Tag and member key are read while the dialog is up, since it need not exist any more
        // once RunFunction returns.
        prompts.onDialog(entry.name, [&](QDialog *dialog) {
            modalTag = client::tagOf(dialog);
            memberKey = dialog->property("MemberKey");
            return int(QDialog::Accepted);
        });

        c.main.RunFunction(code);

        QVERIFY(prompts.messages.isEmpty());
        switch (entry.how) {
        // A child is made once, becomes the only window in the MDI area and carries the code as
        // its tag; no dialog may run.
        case OpenAs::Child: {
            QCOMPARE(c.record.made, QStringList{entry.name});
            QCOMPARE(c.children().size(), 1);
            QWidget *window = c.children().first()->widget();
            QCOMPARE(window->objectName(), entry.name);
            QCOMPARE(client::tagOf(window), code);
            QVERIFY(prompts.dialogs.isEmpty());
            break;
        }
        // A modal window is run as a dialog and leaves nothing in the MDI area.
        case OpenAs::Modal:
            QCOMPARE(c.record.made, QStringList{entry.name});
            QCOMPARE(prompts.dialogs, QStringList{entry.name});
            QCOMPARE(modalTag, code);
            QVERIFY(c.children().isEmpty());
            break;
        // The search is called with the code as its tag. Its key 42 must then show up twice: in
        // the note of the member factory and in the dialog's MemberKey property.
        case OpenAs::MemberThen:
            QCOMPARE(c.record.searches, QList<int>{code});
            QCOMPARE(c.record.made, QStringList{entry.name + QStringLiteral(":42")});
            QCOMPARE(prompts.dialogs, QStringList{entry.name});
            QCOMPARE(modalTag, code);
            QCOMPARE(memberKey.toLongLong(), 42);
            break;
        case OpenAs::OnTop: {
            QWidget *window = c.main.findFunctionWindow(entry.name);
            QVERIFY(window);
            QVERIFY(window->isVisible());
            QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            // A window kept on top carries tag 0, unlike the other kinds, so it has to be found by
            // name.
            QCOMPARE(client::tagOf(window), 0);
            QVERIFY(c.children().isEmpty());
            break;
        }
        // Nothing to compare: the only code left out of the data rows is the one that logs in.
        case OpenAs::Login:
            break;
        }
    }

    void menusAndToolbarReachTheirFunctions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        // Action name and the note expected in the record. The ending ":42" marks functions that
        // go through the member search first. Some windows stand here twice because a menu item
        // and a toolbar button both lead to them.
        const QList<QPair<const char *, const char *>> items = {
            {"actEditPWD", "FrmBaseEditPWD"}, {"actSysOption", "FrmSysOption"}, {"actRight", "FrmRight"},
            {"actUpgrade", "FrmBaseVIPUpgrade"}, {"actBType", "FrmBType"}, {"actGoods", "FrmBaseGoods"},
            {"actVIP", "FrmBaseVIP"}, {"actEmp", "FrmBaseEmp"}, {"actSale", "FrmBaseSale"},
            {"actVIPDH", "FrmBaseVIPDHRecord:42"}, {"actVIPRecord", "FrmBaseVIPRecord:42"},
            {"actVIPMoney", "FrmBaseVIPMoney:42"}, {"actVIPMoneyPL", "FrmBaseVIPMoneyPL"},
            {"actVIPAlter", "FrmBaseVIPAlter"}, {"actVIPCalc", "FrmBaseVIPCalc"}, {"tbSale", "FrmBaseSale"},
            {"tbGoods", "FrmBaseGoods"}, {"tbVIP", "FrmBaseVIP"}, {"tbVIPMoney", "FrmBaseVIPMoney:42"},
            {"tbVIPAlter", "FrmBaseVIPAlter"}, {"tbPosBC", "FrmBasePosBC"}};
        for (const auto &item : items)
            QTest::newRow(item.first) << QString::fromLatin1(item.first) << QString::fromLatin1(item.second);
    }
    void menusAndToolbarReachTheirFunctions()
    {
        QFETCH(QString, action);
        QFETCH(QString, window);
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        auto *item = c.main.findChild<QAction *>(action);
        QVERIFY(item);
        QVERIFY(!item->associatedObjects().isEmpty());   // it is on a menu or the toolbar
        item->trigger();
        // The whole list is compared, so an action wired twice or to a second function fails as
        // well.
        QCOMPARE(c.record.made, QStringList{window});
        QVERIFY(prompts.messages.isEmpty());
    }

    void theWorkbenchIsGuardedEverywhere_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("menu") << "actSale";
        QTest::newRow("toolbar") << "tbSale";
    }
    // Operator 05 is refused 3002 by its row, and both ways to the workbench have to pass the same
    // check.
    void theWorkbenchIsGuardedEverywhere()
    {
        QFETCH(QString, action);
        Counter c(*server, OrdinaryUser, OrdinaryPassword);
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        c.main.findChild<QAction *>(action)->trigger();
        // texts() holds the message numbers; comparing the whole list means the refusal is shown
        // exactly once.
        QCOMPARE(prompts.texts(), QStringList{"0011"});
        QVERIFY(c.record.made.isEmpty());
    }

    void theNavigationPageIsTheOneLastShown()
    {
        Counter c(*server, OrdinaryUser, OrdinaryPassword);
        // Stored before start(), because the start-up reads it to choose the page.
        QVERIFY(c.pub.WriteUserSetting(QStringLiteral("ClientNavIndex"), QStringLiteral("1")));
        QVERIFY(c.start());
        auto *pages = c.main.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        QCOMPARE(pages->currentIndex(), 1);
        pages->setCurrentIndex(0);
        // Changing the page stores its index at once, without waiting for the window to close.
        QCOMPARE(c.pub.ReadUserSetting(QStringLiteral("ClientNavIndex")), QStringLiteral("0"));
    }

    // Help is the navigation page: F1 in the main window, or in a window inside it, brings the page
    // up (the panel shown again when it was hidden); a dialog of its own says where help is.
    void f1IsTheNavigationPage()
    {
        // Without stubs, so that F1 is pressed in a real window of the program.
        Counter c(*server, server->adminUser(), server->adminPassword(), false);
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        c.main.show();
        auto *pages = c.main.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        auto *panel = c.main.findChild<QWidget *>(QStringLiteral("bsSkinPanel1"));
        auto *page = c.main.findChild<QWidget *>(QStringLiteral("bsSkinTabSheet1"));
        // Another page in front and the panel hidden: F1 has to undo both.
        pages->setCurrentIndex(1);
        c.main.ToggleInfoPanel();
        QVERIFY(!panel->isVisible());
        QTest::keyClick(&c.main, Qt::Key_F1);
        QVERIFY(panel->isVisible());
        QCOMPARE(pages->currentWidget(), page);

        pages->setCurrentIndex(1);
        c.main.RunFunction(2002);
        QWidget *child = c.main.frontChild();
        QVERIFY(child);
        // A key press starts at the widget with the focus and travels up to its parents, so it is
        // sent there. A child in which nothing has the focus gets it directly.
        QTest::keyClick(child->focusWidget() ? child->focusWidget() : child, Qt::Key_F1);
        QCOMPARE(pages->currentWidget(), page);

        // Although its parent is the main window, this dialog is a window of its own, so F1
        // answers with message 2201 instead of changing the page behind it.
        TFrmBase dialog(&c.main);
        auto *field = new QLineEdit(&dialog);
        dialog.show();
        dialog.activateWindow();
        // A widget gets the focus only in an active window, so activation is awaited before
        // setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F1);
        QCOMPARE(prompts.texts(), QStringList{"2201"});
    }

    void aCodeOutsideTheTableDoesNothing()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        // Neither number is in the table. Both are passed over silently: no window, no dialog and
        // not even the message for a missing right.
        c.main.RunFunction(3001);
        c.main.RunFunction(0);
        QVERIFY(c.record.made.isEmpty());
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(prompts.dialogs.isEmpty());
    }

    // One rule for the child windows: each fills the area, the one in front names itself in the
    // frame's title, closing one brings the one used before it to the front, and the background
    // page shows only when none is open. Calendar and placeholders keep to it.
    void closingAChildWindowShowsTheNextAndTheTitleFollows()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        // The background page must exist from the start, as the last step expects it to be visible
        // again.
        c.main.ShowBackground();
        c.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&c.main));
        ScriptedPrompts prompts;
        // Taken while no child is open, so it is the bare title; the later checks expect it
        // followed by " - " and the caption of the front window.
        const QString frame = c.main.frameTitle();
        QVERIFY(!frame.isEmpty());
        // An empty text stands for no child window in front.
        auto front = [&c] { return c.main.frontChild() ? c.main.frontChild()->objectName() : QString(); };
        // Closes a window and waits until it is destroyed. The static_cast requires a QDialog,
        // which holds for the stubs and has to hold for the calendar. A QVERIFY that fails in here
        // leaves only the lambda, and the test goes on after it.
        auto closeWindow = [&c](const QString &name) {
            QPointer<QWidget> w = c.main.findFunctionWindow(name);
            QVERIFY(w);
            static_cast<QDialog *>(w.data())->reject();
            QTRY_VERIFY(w.isNull());
            // Gives events still queued after the destruction a turn before the front window and
            // the title are compared.
            QTest::qWait(10);
        };
        QCOMPARE(front(), QString());
        QCOMPARE(c.main.windowTitle(), frame);

        c.main.RunFunction(2005);                       // member registration
        QCOMPARE(front(), QStringLiteral("FrmBaseVIP"));
        QCOMPARE(c.main.windowTitle(), frame + QStringLiteral(" - 窗口FrmBaseVIP"));
        QVERIFY(c.main.mdiArea()->activeSubWindow()->isMaximized());

        // The calendar over it, closed again: the registration comes back, named in the title.
        c.main.findChild<QAction *>(QStringLiteral("actCalendar"))->trigger();
        QCOMPARE(front(), QStringLiteral("FrmCDate"));
        // The calendar is not in the function table and so is no stub; its title is its own, 万年历.
        QCOMPARE(c.main.windowTitle(), frame + QStringLiteral(" - 万年历"));
        closeWindow(QStringLiteral("FrmCDate"));
        QCOMPARE(front(), QStringLiteral("FrmBaseVIP"));
        QCOMPARE(c.main.windowTitle(), frame + QStringLiteral(" - 窗口FrmBaseVIP"));
        QVERIFY(c.main.mdiArea()->activeSubWindow()->isVisible());

        // Two lists: closing the one in front shows the other; the one used before, not the first made.
        c.main.RunFunction(2001);
        // The windows were made in the order FrmBaseVIP, FrmBType, FrmBaseSale, but after the next
        // call they were last used in the order FrmBaseVIP, FrmBaseSale, FrmBType. Closing
        // FrmBType must therefore show FrmBaseSale, and closing that one FrmBaseVIP.
        c.main.RunFunction(3002);
        c.main.RunFunction(2001);                       // brought to the front again
        QCOMPARE(front(), QStringLiteral("FrmBType"));
        closeWindow(QStringLiteral("FrmBType"));
        QCOMPARE(front(), QStringLiteral("FrmBaseSale"));
        QCOMPARE(c.main.windowTitle(), frame + QStringLiteral(" - 窗口FrmBaseSale"));
        closeWindow(QStringLiteral("FrmBaseSale"));
        QCOMPARE(front(), QStringLiteral("FrmBaseVIP"));

        // A placeholder is a dialog: the window behind it stays in front.
        c.main.Functions = FunctionTable::codes();
        // The bare table has no window for 2004, so the placeholder runs as a dialog and the
        // number of children stays at 1.
        c.main.RunFunction(2004);
        QCOMPARE(prompts.dialogs, QStringList{"FrmPlaceholder"});
        QCOMPARE(front(), QStringLiteral("FrmBaseVIP"));
        QCOMPARE(c.children().size(), 1);

        // The last one closed: the background page, and the frame's own title.
        closeWindow(QStringLiteral("FrmBaseVIP"));
        QCOMPARE(front(), QString());
        QCOMPARE(c.main.windowTitle(), frame);
        // The background page can be found by name, yet frontChild() does not count it as a child.
        QVERIFY(c.main.findFunctionWindow(QStringLiteral("FrmBG"))->isVisible());
    }

    void aCounterWhoseServerWentAwaySaysSo()
    {
        // A server of its own, since stopping the shared one would break the tests that follow. It
        // adds no rows, so start() is enough without prepare().
        TestServer own;
        QString error;
        QVERIFY2(own.start(&error), qPrintable(error));
        Counter c(own, own.adminUser(), own.adminPassword());
        QVERIFY(c.start());
        QCOMPARE(c.main.connectionStatus(), QStringLiteral("正常联网状态"));
        ScriptedPrompts prompts;
        QString statusWhileAsked;
        // Notes the status at the moment the dialog appears: it must already say 系统断网 by then, not
        // only after the dialog is answered.
        prompts.onDialog(QStringLiteral("FrmBaseServerNameProt"), [&](QDialog *) {
            statusWhileAsked = c.main.connectionStatus();
            return int(QDialog::Rejected);
        });
        QVERIFY(own.stop(&error));
        // Idle, the counter hears of it at once.
        QTRY_COMPARE(c.main.connectionStatus(), QStringLiteral("系统断网"));
        // Polled, because the loss is noticed in the event loop and not inside stop().
        QTRY_COMPARE(prompts.dialogs, QStringList{"FrmBaseServerNameProt"});
        QCOMPARE(statusWhileAsked, QStringLiteral("系统断网"));
    }

    void childWindowsAreSingleInstance()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        c.main.RunFunction(3002);
        c.main.RunFunction(2001);
        c.main.RunFunction(3002);
        // Three calls but two windows: the third call for 3002 finds the workbench still open.
        QCOMPARE(c.record.made, QStringList({"FrmBaseSale", "FrmBType"}));
        QCOMPARE(c.children().size(), 2);
        // The second choice brought the open workbench to the front.
        QCOMPARE(c.main.mdiArea()->activeSubWindow()->widget()->objectName(), QStringLiteral("FrmBaseSale"));

        // Closed, it opens anew.
        QPointer<QWidget> sale = c.main.findFunctionWindow(QStringLiteral("FrmBaseSale"));
        // reject() closes the stub as its own close button would; the window counts as gone only
        // when the pointer is null.
        static_cast<QDialog *>(sale.data())->reject();
        QTRY_VERIFY(sale.isNull());
        QCOMPARE(c.children().size(), 1);
        c.main.RunFunction(3002);
        QCOMPARE(c.record.made.count(QStringLiteral("FrmBaseSale")), 2);

        // The same rule for 3006, whose window is FrmBaseVIPAlter.
        c.main.RunFunction(3006);
        c.main.RunFunction(3006);
        QCOMPARE(c.record.made.count(QStringLiteral("FrmBaseVIPAlter")), 1);
    }

    // After 更换操作员 a window stays open only for an operator who may open it: the workbench,
    // which operator 05 may not use, closes; the base types, which 05 may, stay. A cancelled login
    // closes nothing.
    void windowsTheNewOperatorMayNotOpenCloseAtTheChange()
    {
        // The administrator may open both windows, so both are there before the operator changes.
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        c.main.RunFunction(3002);
        c.main.RunFunction(2001);
        QCOMPARE(c.children().size(), 2);
        QPointer<QWidget> sale = c.main.findFunctionWindow(QStringLiteral("FrmBaseSale"));
        // Plays the cancelled login: 1001 asks Login, gets false and must leave operator and
        // windows alone.
        c.main.Login = [] { return false; };
        c.main.RunFunction(1001);
        QCOMPARE(c.children().size(), 2);
        // The same path as in Counter, but with operator 05, so pub already names the new operator
        // when the open windows are checked against the rights.
        c.main.Login = [&c] {
            if (!c.dm.Login(OrdinaryUser, OrdinaryPassword))
                return false;
            client::takeOperator(c.dm, c.pub);
            return true;
        };
        c.main.RunFunction(1001);
        QCOMPARE(c.pub.U_ID, OrdinaryUser);
        QTRY_VERIFY(sale.isNull());
        QCOMPARE(c.children().size(), 1);
        QCOMPARE(c.children().first()->widget()->objectName(), QStringLiteral("FrmBType"));
        // The windows close silently; the message for a missing right belongs to an attempt to
        // open one.
        QVERIFY(prompts.messages.isEmpty());
    }

    void aMissingRightGivesItsMessage_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("allowed");
        // The first three rows are the three possible states of a right: a row that refuses, a row
        // that grants, and no row, which grants too.
        QTest::newRow("denied by its row") << 3002 << false;
        QTest::newRow("granted by its row") << 2001 << true;
        QTest::newRow("no row") << 2002 << true;
        QTest::newRow("modal, no row") << 3008 << true;
        QTest::newRow("system options, denied by its row") << 1003 << false;
    }
    void aMissingRightGivesItsMessage()
    {
        QFETCH(int, code);
        QFETCH(bool, allowed);
        Counter c(*server, OrdinaryUser, OrdinaryPassword);
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        c.main.RunFunction(code);
        // An allowed code shows no message and makes one window; a refused one shows 0011 and
        // makes none.
        QCOMPARE(prompts.texts(), allowed ? QStringList{} : QStringList{"0011"});
        QCOMPARE(c.record.made.size(), allowed ? 1 : 0);
        // HasRight() has to give the same answer that RunFunction() acted on.
        QCOMPARE(c.main.HasRight(code), allowed);
    }

    void cancelledMemberSearchOpensNothing()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        // Can be set after start(), because the search stub reads it only when it is called.
        c.record.memberFound = false;
        ScriptedPrompts prompts;
        c.main.RunFunction(3005);
        // The search ran once and was told its function; after its refusal the key 42 it also
        // wrote must not be used.
        QCOMPARE(c.record.searches, QList<int>{3005});
        QVERIFY(c.record.made.isEmpty());
        QVERIFY(prompts.dialogs.isEmpty());
    }

    void functionsWithoutAWindowOpenThePlaceholder()
    {
        Counter c(*server, server->adminUser(), server->adminPassword(), false);
        QVERIFY(c.start());
        // Codes as they are before any window is built.
        const FunctionTable built = c.main.Functions;
        // The window's own table was kept in built, to be put back for the member search at the
        // end.
        c.main.Functions = FunctionTable::codes();
        ScriptedPrompts prompts;
        QList<int> tags;
        QStringList names, notes;
        // Collects tag, window name and notice of each placeholder while it is open. A dialog of
        // another class would leave an empty name and fail the comparison below.
        const auto placeholder = [&](QDialog *dialog) {
            auto *p = qobject_cast<TFrmPlaceholder *>(dialog);
            tags << client::tagOf(dialog);
            names << (p ? p->windowName() : QString());
            notes << dialog->findChild<QLabel *>(QStringLiteral("lblNotReady"))->text();
            return int(QDialog::Rejected);
        };
        // Registered three times, once for each of the openings that follow.
        for (int i = 0; i < 3; ++i)
            prompts.onDialog(QStringLiteral("FrmPlaceholder"), placeholder);
        // A child window and a modal window not built yet both say so in a dialog; nothing stays
        // open in the main window.
        c.main.RunFunction(2003);
        c.main.RunFunction(2003);
        c.main.RunFunction(1002);
        QVERIFY(c.children().isEmpty());
        // The second run of 2003 counts again: a placeholder is not kept as a single instance, and
        // each carries the tag of the function asked for.
        QCOMPARE(tags, (QList<int>{2003, 2003, 1002}));
        QCOMPARE(names, (QStringList{"FrmBaseVC", "FrmBaseVC", "FrmBaseEditPWD"}));
        // It says so, in the shop's words.
        const QString note = IniFile(c.folder.file(QStringLiteral("language.cs")))
                                 .value(QStringLiteral("FrmPlaceholder"), QStringLiteral("lblNotReady"));
        // The expected text is read from the folder's language file, so new wording there does not
        // break the test.
        QCOMPARE(notes, (QStringList{note, note, note}));
        QCOMPARE(prompts.dialogs, (QStringList{"FrmPlaceholder", "FrmPlaceholder", "FrmPlaceholder"}));
        // A member function whose search finds nobody opens no window after it.
        c.main.Functions = built;
        // Empties the lists, so the comparison below sees only the search dialog.
        prompts.clear();
        prompts.onDialog(QStringLiteral("FrmBaseVIPSearch"), [](QDialog *) { return int(QDialog::Rejected); });
        c.main.RunFunction(3004);
        QCOMPARE(prompts.dialogs, QStringList({"FrmBaseVIPSearch"}));
    }

    void systemOptionsReloadTheStationsBranch()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        auto *branch = c.main.findChild<QLabel *>(QStringLiteral("PFD"));
        QCOMPARE(branch->text(), QStringLiteral("总店"));
        ScriptedPrompts prompts;
        // Plays the options window: the station's settings change in the local database while it
        // is open, and the main window has to read them again after it closes.
        prompts.onDialog(QStringLiteral("FrmSysOption"), [&c](QDialog *) {
            c.dm.DBDitCon.exec(QStringLiteral("update B_AccountInf set F_ID=?, CompanyName=?"),
                               {QStringLiteral("无此店"), QStringLiteral("新名")});
            return int(QDialog::Accepted);
        });
        c.main.RunFunction(1003);
        // No branch 无此店 exists on the server, so the reload leaves the number empty instead of
        // keeping the unknown one or the former branch.
        QCOMPARE(c.pub.F_ID, QString());
        QCOMPARE(branch->text(), QStringLiteral("未指定分店"));
        QVERIFY(c.main.findChild<QLabel *>(QStringLiteral("lblMsg"))->text().contains(QStringLiteral("新名")));
    }

    void remindersOpenAtStartWhenAsked()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        // Written before start(), since the start-up itself opens the reminders when this is
        // "true"; no RunFunction call follows.
        QVERIFY(c.pub.WriteUserSetting(QStringLiteral("VIPAlter"), QStringLiteral("true")));
        QVERIFY(c.start());
        QCOMPARE(c.record.made, QStringList{"FrmBaseVIPAlter"});
        QVERIFY(c.main.findFunctionWindow(QStringLiteral("FrmBaseVIPAlter"))->isVisible());
    }

    // ---- navigation page

    void linksTable_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        // A link names a function only when it consists of @ and digits. The next row is the same
        // link after it was resolved against the page's folder, and it has to give the same
        // answer.
        QTest::newRow("@2003") << "@2003" << int(client::NavTarget::Function) << 2003;
        QTest::newRow("file link ending in @1001") << "<nav>/@1001" << int(client::NavTarget::Function) << 1001;
        QTest::newRow("@abc") << "@abc" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("@ alone") << "@" << int(client::NavTarget::Nothing) << 0;
        // A sign, a space or a decimal point after the @ makes the link lead nowhere, although a
        // lenient number parser might accept some of them.
        QTest::newRow("@-5") << "@-5" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("@+5") << "@+5" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("@ 12") << "@ 12" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("@12.5") << "@12.5" << int(client::NavTarget::Nothing) << 0;
        // 99999999999 is greater than 2147483647, the largest 32-bit int, so it must be refused
        // and not wrapped into some other code.
        QTest::newRow("@ too long") << "@99999999999" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("mailto:x@y") << "mailto:x@y" << int(client::NavTarget::Nothing) << 0;
        // Digits after an @ are not enough: the scheme is mailto, so 2003 is not run.
        QTest::newRow("mailto:x@2003") << "mailto:x@2003" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("user@host") << "http://user@host/" << int(client::NavTarget::Nothing) << 0;
        // A page counts only if it is there: the test creates other.htm, but not gone.htm.
        QTest::newRow("page beside") << "other.htm" << int(client::NavTarget::Page) << 0;
        QTest::newRow("anchor") << "#top" << int(client::NavTarget::Page) << 0;
        QTest::newRow("page missing") << "gone.htm" << int(client::NavTarget::Nothing) << 0;
        // This file does exist, one level above the navigation folder, so it is refused for its
        // place and not because it is missing.
        QTest::newRow("outside the folder") << "../secret.htm" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("absolute file outside") << "<root>/secret.htm" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("http") << "http://example.com/" << int(client::NavTarget::Web) << 0;
        QTest::newRow("https") << "https://example.com/a?b=c" << int(client::NavTarget::Web) << 0;
        QTest::newRow("ftp") << "ftp://example.com/" << int(client::NavTarget::Nothing) << 0;
        QTest::newRow("javascript") << "javascript:alert(1)" << int(client::NavTarget::Nothing) << 0;
    }
    void linksTable()
    {
        QFETCH(QString, link);
        QFETCH(int, kind);
        QFETCH(int, code);
        QTemporaryDir root;
        const QString nav = root.filePath(QStringLiteral("nav"));
        QVERIFY(QDir().mkpath(nav));
        // The files stay empty; only their presence and place matter.
        for (const QString &name : {QStringLiteral("nav/inf.htm"), QStringLiteral("nav/other.htm"),
                                    QStringLiteral("secret.htm")}) {
            QFile f(root.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The temporary path is known only now, so the data rows carry <nav> and <root> in its
        // stead.
        link.replace(QLatin1String("<nav>"), QUrl::fromLocalFile(nav).toString());
        link.replace(QLatin1String("<root>"), QUrl::fromLocalFile(root.path()).toString());
        const QUrl page = QUrl::fromLocalFile(root.filePath(QStringLiteral("nav/inf.htm")));
        const client::NavTarget target = client::classifyNavLink(QUrl(link), page, nav);
        QCOMPARE(int(target.kind), kind);
        // The code is 0 whenever the link is not a function.
        QCOMPARE(target.code, code);

        // A page outside the navigation folder names no functions and leads nowhere.
        const QUrl foreign = QUrl::fromLocalFile(root.filePath(QStringLiteral("secret.htm")));
        // The same link asked from secret.htm: even @2003 and the http addresses come to nothing,
        // because the page itself lies outside the folder.
        QCOMPARE(int(client::classifyNavLink(QUrl(link), foreign, nav).kind), int(client::NavTarget::Nothing));
    }

    void theShippedPageLinksEveryFunction()
    {
        ClientFolder folder;
        QFile page(folder.file(QStringLiteral("nav/inf.htm")));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        QSet<int> linked;
        // Matches only the plain form href="@2003"; a link written in another way would count as
        // missing.
        const QRegularExpression href(QStringLiteral("href=\"@(\\d+)\""));
        for (auto it = href.globalMatch(html); it.hasNext();)
            linked.insert(it.next().captured(1).toInt());
        const QList<int> codes = FunctionTable::codes().allCodes();
        // Sets are compared, so the page may link a function twice, but it may neither leave one
        // out nor name a code the table does not have.
        QCOMPARE(linked, QSet<int>(codes.begin(), codes.end()));
    }

    void aLinkOfTheShownPageRunsItsFunction()
    {
        Counter c(*server, OrdinaryUser, OrdinaryPassword);
        QVERIFY(c.start());
        auto *browser = c.main.findChild<QTextBrowser *>(QStringLiteral("WebBrowser1"));
        QCOMPARE(browser->source(), QUrl::fromLocalFile(c.folder.file(QStringLiteral("nav/inf.htm"))));
        ScriptedPrompts prompts;
        // The signal is raised directly in place of a mouse click, so the test does not depend on
        // where the link stands on the page. Operator 05 has no row for 2003 and may open it.
        emit browser->anchorClicked(QUrl(QStringLiteral("@2003")));
        QCOMPARE(c.record.made, QStringList{"FrmBaseVC"});
        // The rights hold for links too.
        emit browser->anchorClicked(QUrl(QStringLiteral("@3002")));
        QCOMPARE(prompts.texts(), QStringList{"0011"});
        // Has to come before the link is followed. It also works as a check: Qt Test fails the
        // test if the expected warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused the link.*mailto")));
        emit browser->anchorClicked(QUrl(QStringLiteral("mailto:x@2004")));
        // Still the one entry from the first link: neither the refused function nor the mail
        // address added a window.
        QCOMPARE(c.record.made, QStringList{"FrmBaseVC"});
    }

    // ---- report bar

    void reportBarFollowsTheCatalogue()
    {
        // A row whose tag is no number is left out with a log line; the rest of the bar stands.
        QVERIFY(exec(QStringLiteral("insert into S_Rep (iTag, RName, iClass) values ('x1', '坏的', 'B 会员')")));
        // Takes the bad row out again even when a check fails and leaves the test early, so later
        // tests read the usual catalogue.
        auto cleanup = qScopeGuard([this] { exec(QStringLiteral("delete from S_Rep where iTag='x1'")); });
        Counter c(*server, server->adminUser(), server->adminPassword());
        // Announced before start(), as the bar is filled during the start-up.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("skipped the report.*坏的.*x1")));
        QVERIFY(c.start());
        QToolBox *bar = c.main.reportBar();
        QStringList sections;
        QList<int> images;
        QStringList items;
        for (int i = 0; i < bar->count(); ++i) {
            sections << bar->itemText(i);
            auto *list = qobject_cast<QListWidget *>(bar->widget(i));
            QVERIFY(list);
            images << list->property("imageIndex").toInt();
            for (int j = 0; j < list->count(); ++j) {
                // An entry keeps its report tag under UserRole and its picture number under
                // UserRole + 1; the text becomes "日报=101".
                items << list->item(j)->text() + QLatin1Char('=') + list->item(j)->data(Qt::UserRole).toString();
                // Sections and entries share one running number: section A has 0 and its reports 1
                // and 2, section B has 3 and its report 4, section C has 5 and its reports 6, 7
                // and 8.
                images << list->item(j)->data(Qt::UserRole + 1).toInt();
            }
        }
        QCOMPARE(sections, QStringList({"A 销售", "B 会员", "C 其他"}));
        QCOMPARE(items, QStringList({"日报=101", "月报=102", "会员=103", "重复甲=104", "重复乙=104", "前台=105"}));
        // Two classes of two and one reports: 0; 1, 2; 3; 4 (the bad row costs no index).
        QCOMPARE(images, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // A failed reading of the report bar or of its catalogue is not for the program's life: the
    // bar is read again when its page is shown, the catalogue on the next report click.
    void aFailedReportReadIsReadAgainLater()
    {
        // Renaming the table makes the server's reading fail without stopping the server or losing
        // a row.
        const QString away = QStringLiteral("alter table S_Rep rename to S_Rep_away");
        const QString back = QStringLiteral("alter table S_Rep_away rename to S_Rep");
        // Brings the table back if a check ends the test early. If it is back already, the
        // statement fails and its result is ignored.
        auto restore = qScopeGuard([&] { exec(back); });
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(exec(away));
        QVERIFY(c.start());
        // The failed reading costs only the bar: the start-up itself still succeeds.
        QCOMPARE(c.main.reportBar()->count(), 0);
        QVERIFY(exec(back));
        auto *pages = c.main.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        // Selecting the page that is already current signals no change, so another page is shown
        // first.
        pages->setCurrentIndex(0);
        pages->setCurrentIndex(1);
        QCOMPARE(c.main.reportBar()->count(), 3);

        // The catalogue fails to be read after the designer closes; the next click reads it.
        c.main.Functions.reportDesigner = [&](QWidget *parent) -> QWidget * {
            // The table goes away while the designer is being made, so the reading after it closes
            // is the one that fails.
            exec(away);
            return new StubWindow(QStringLiteral("FrmRepDesign"), parent);
        };
        {
            // In a block of its own, so the message about the failed reading is not counted among
            // the prompts checked after the next click.
            ScriptedPrompts prompts;
            c.main.OpenReportDesigner();
            QCOMPARE(prompts.messages.size(), 1);
        }
        QVERIFY(exec(back));
        ScriptedPrompts prompts;
        c.main.OpenReport(101);
        // The request arrives with tag 101 and without a message, so this click read the catalogue
        // again.
        QCOMPARE(c.record.reports.size(), 1);
        QCOMPARE(c.record.reports.first().tag, 101);
        QVERIFY(prompts.messages.isEmpty());
    }

    void aReportClickOpensItsWindow()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        QString caption;
        int tag = 0;
        QString name;
        // Runs while the report window is open. Caption and tag must have been set by the main
        // window, because the stub knows neither.
        prompts.onDialog(QStringLiteral("FrmRep"), [&](QDialog *d) {
            caption = d->windowTitle();
            tag = client::tagOf(d);
            name = d->objectName();
            return int(QDialog::Accepted);
        });
        auto *list = qobject_cast<QListWidget *>(c.main.reportBar()->widget(0));
        // The first entry of the first section, 日报 with tag 101.
        emit list->itemClicked(list->item(0));
        QCOMPARE(c.record.reports.size(), 1);
        const client::ReportRequest r = c.record.reports.first();
        QCOMPARE(r.tag, 101);
        // From here on each field is compared with its column in the row inserted by initTestCase:
        // RID, SQL0, sDate, sWhere, sOrder and FDField.
        QCOMPARE(r.rid, QStringLiteral("R101"));
        QCOMPARE(r.sql0, QStringLiteral("select * from D_YW"));
        QCOMPARE(r.sDate, QStringLiteral("YDate"));
        QCOMPARE(r.sWhere, QStringLiteral("1=1"));
        QCOMPARE(r.sOrder, QStringLiteral("YDate"));
        QCOMPARE(r.fdField, QStringLiteral("FD"));
        QCOMPARE(prompts.dialogs, QStringList{"FrmRep"});
        // The caption is the report's name from the catalogue, in place of the title the stub gave
        // itself.
        QCOMPARE(caption, QStringLiteral("日报"));
        QCOMPARE(tag, 101);
    }

    void reportTagsThatDoNotNameOneReportOpenNothing_data()
    {
        QTest::addColumn<int>("tag");
        // Two rows hold tag 104, and nothing tells which one is meant; 999 has no row at all.
        QTest::newRow("duplicated") << 104;
        QTest::newRow("missing") << 999;
    }
    void reportTagsThatDoNotNameOneReportOpenNothing()
    {
        QFETCH(int, tag);
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        // Both cases pass without a message, unlike a report that is refused for lack of a right.
        c.main.OpenReport(tag);
        QVERIFY(c.record.reports.isEmpty());
        QVERIFY(prompts.dialogs.isEmpty());
        QVERIFY(prompts.messages.isEmpty());
    }

    void aReportWhoseWindowIsOpenBringsItToTheFront()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        // The workbench is opened first and then covered by the base types, so that its coming to
        // the front can be seen.
        c.main.RunFunction(3002);
        c.main.RunFunction(2001);
        c.main.OpenReport(105);
        // Row 105 has FrmBaseSale in FrmName, so the open window answers and no report request is
        // made.
        QVERIFY(c.record.reports.isEmpty());
        QCOMPARE(c.main.mdiArea()->activeSubWindow()->widget()->objectName(), QStringLiteral("FrmBaseSale"));
    }

    void aDeniedReportGivesItsMessage()
    {
        Counter c(*server, OrdinaryUser, OrdinaryPassword);
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        c.main.OpenReport(102);
        QCOMPARE(prompts.texts(), QStringList{"0011"});
        QVERIFY(c.record.reports.isEmpty());
        // Reports are refused one by one: 101 has no rights row and still opens for the same
        // operator.
        c.main.OpenReport(101);
        QCOMPARE(c.record.reports.size(), 1);
    }

    void theReportDesignerIsForSystemOperators_data()
    {
        QTest::addColumn<bool>("system");
        QTest::newRow("system operator") << true;
        QTest::newRow("ordinary operator") << false;
    }
    void theReportDesignerIsForSystemOperators()
    {
        QFETCH(bool, system);
        Counter c(*server, system ? server->adminUser() : OrdinaryUser,
                  system ? server->adminPassword() : OrdinaryPassword);
        QVERIFY(c.start());
        ScriptedPrompts prompts;
        // What the designer stores is in the catalogue once it closes.
        prompts.onDialog(QStringLiteral("FrmRepDesign"), [this](QDialog *) {
            exec(QStringLiteral("insert into S_Rep (iTag, RName, iClass) values ('106', '新报表', 'D')"));
            return int(QDialog::Accepted);
        });
        auto *panel = c.main.findChild<QLabel *>(QStringLiteral("bsSkinStatusPanel4"));
        // A double click on this status label is the way into the designer; the right is checked
        // there.
        QTest::mouseDClick(panel, Qt::LeftButton);
        QCOMPARE(c.record.designers, system ? 1 : 0);
        QCOMPARE(prompts.texts(), system ? QStringList{} : QStringList{"0011"});
        if (system) {
            // 106 was not in the catalogue at start-up, so opening it proves the catalogue was
            // read again when the designer closed.
            c.main.OpenReport(106);
            QCOMPARE(c.record.reports.size(), 1);
            // The shared database must not keep this row, as the report bar test compares the
            // complete list.
            QVERIFY(exec(QStringLiteral("delete from S_Rep where iTag='106'")));
        }
    }

    // ---- closing

    void leavingRunsTheSettlementWhenConfigured_data()
    {
        QTest::addColumn<QString>("bCloseCalc");   // "-": absent
        QTest::addColumn<bool>("settles");
        QTest::newRow("absent") << "-" << false;
        QTest::newRow("true") << "true" << true;
        // The option is compared with its case: only "true" in small letters turns the settlement
        // on.
        QTest::newRow("True") << "True" << false;
    }
    void leavingRunsTheSettlementWhenConfigured()
    {
        QFETCH(QString, bCloseCalc);
        QFETCH(bool, settles);
        Counter c(*server, server->adminUser(), server->adminPassword());
        const QString options = c.folder.file(QStringLiteral("VIPOPT.ini"));
        {
            // Changes reach the file only through save(), and this is done before start(), so the
            // program finds the option as the row wants it.
            IniFile ini(options);
            // Removed explicitly, so the row does not depend on what the folder's file contains.
            if (bCloseCalc == QLatin1String("-"))
                ini.removeKey(QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"));
            else
                ini.setValue(QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"), bCloseCalc);
            QVERIFY(ini.save());
        }
        QVERIFY(c.start());
        c.main.show();
        ScriptedPrompts prompts;
        int tag = 0;
        bool autoRun = false;
        // Notes how the settlement was started. In the rows that do not settle it is never called,
        // and tag and autoRun keep their first values.
        prompts.onDialog(QStringLiteral("FrmBaseVIPCalc"), [&](QDialog *d) {
            tag = client::tagOf(d);
            autoRun = d->property("AutoRun").toBool();
            return int(QDialog::Accepted);
        });
        // Says yes to question 0007, which asks whether to leave; it has to be ready before
        // close().
        prompts.answer(true);
        c.main.close();
        QCOMPARE(prompts.texts(), QStringList{"0007"});
        // With the option on, the settlement runs as part of closing, after the question;
        // otherwise no dialog appears.
        QCOMPARE(prompts.dialogs, settles ? QStringList{"FrmBaseVIPCalc"} : QStringList{});
        QVERIFY(!c.main.isVisible());
        if (settles) {
            // The settlement opens with its usual function code as tag, and AutoRun tells it that
            // closing the program started it and not the operator.
            QCOMPARE(tag, 2007);
            QVERIFY(autoRun);
        }
        // Reading the option adds nothing to the file.
        if (bCloseCalc == QLatin1String("-"))
            QVERIFY(!IniFile(options).contains(QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc")));
    }

    void stayingRunsNoSettlement()
    {
        Counter c(*server, server->adminUser(), server->adminPassword());
        {
            IniFile ini(c.folder.file(QStringLiteral("VIPOPT.ini")));
            // The settlement is turned on here, so its absence below can only come from the answer
            // to stay.
            ini.setValue(QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"), QStringLiteral("true"));
            QVERIFY(ini.save());
        }
        QVERIFY(c.start());
        c.main.show();
        ScriptedPrompts prompts;
        prompts.answer(false);
        c.main.close();
        QVERIFY(c.main.isVisible());
        QVERIFY(prompts.dialogs.isEmpty());
        // Staying must leave the counter able to work: the window is still there and the
        // connection was not cut.
        QVERIFY(c.dm.isConnected());
        // An ending decided elsewhere asks nothing and settles nothing.
        prompts.clear();
        // The data module ends the session itself. The window closes without question 0007, and
        // the settlement is skipped although the option is on.
        c.dm.Shutdown();
        QVERIFY(!c.main.isVisible());
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(prompts.dialogs.isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
