/*
 * Drives the operator login of a counter against a TestServer on loopback and compares what the
 * operator is told with what ends up in the session. Each test builds its own Counter, registers
 * handlers in ScriptedPrompts and then calls Login, or RunFunction on the main window; the
 * handlers fill in and press the dialogs while that call runs, so they must be registered first.
 * Afterwards the test reads the session fields in pub, the state of the connection in dm and the
 * messages and dialogs that prompts recorded. The server and its database are set up once and
 * shared, so a password changed in one test stays changed for those after it.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/LoginStep.h"
#include "client/core/UBaseLogin.h"
#include "client/core/UDM.h"
#include "client/app/UMain.h"
#include "client/core/UVodAdoPublic.h"
#include "common/Password.h"
#include "common/Registry.h"
#include "common/SqliteDb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// ScriptedPrompts finds the handler of a dialog by this name and lists the dialog under it in
// prompts.dialogs.
const QString LoginDialog = QStringLiteral("FrmBaseLogin");

// A counter connected to the server, nobody logged in yet.
struct Counter
{
    // The order of these members matters: pub needs the path of folder, dm points to pub, and main
    // points to both. Members are built from top to bottom and destroyed from bottom to top, so
    // nothing outlives what it points to.
    ClientFolder folder{ClientFolder::CodesAsTexts};
    TVodAdoPublic pub{folder.path()};
    TDM dm{&pub};
    TFrmMain main{&dm, &pub};

    // The members are already built when the port is written to the folder, so the port counts
    // from connect() on. A test that wants another server passes that server's port here.
    explicit Counter(quint16 port)
    {
        dm.SocketCon->setConnectTimeout(3000);
        folder.setServer(port);
    }
    bool connect() { return dm.ConnectServer(); }
};

// The name must equal the objectName of the widget. findChild gives null for any other name, and
// the callers use the result directly.
QLineEdit *edit(QDialog *dialog, const char *name)
{
    return dialog->findChild<QLineEdit *>(QLatin1String(name));
}

// Types the number and the password, presses "Ok" and keeps what the edits hold afterwards.
struct Attempt
{
    QString number, password;
    QString numberAfter, passwordAfter;
    bool ranOk = false;

    // The handler captures this, so the Attempt has to stay alive and in place until Login
    // returns. The edits are read inside the handler because the dialog no longer exists after
    // that.
    ScriptedPrompts::Handler handler()
    {
        return [this](QDialog *dialog) {
            edit(dialog, "bsSkinEdit1")->setText(number);
            edit(dialog, "bsSkinPasswordEdit1")->setText(password);
            // click() runs the connected slots before it returns, so the answer to the try is
            // known when the edits are read below. ranOk is set after it and shows that the
            // handler got past the button.
            dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            ranOk = true;
            numberAfter = edit(dialog, "bsSkinEdit1")->text();
            passwordAfter = edit(dialog, "bsSkinPasswordEdit1")->text();
            // The dialog's own result is handed back, so the login code decides between success
            // and failure and not the script.
            return dialog->result();
        };
    }
};

} // namespace

// The operator login against a real server on loopback: the server checks, the counter says
// 2003 or 2004 and keeps the dialog open, a success fills the session.
class TestLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestServer> server;

    // The password is stored as password::make returns it, not as typed. Right 3 and isSys 0 are
    // the values loginTable expects back in the session. The number is a bound value, so one with
    // quotes in it arrives unchanged. A QVERIFY that fails here returns from this helper only,
    // though the test is marked as failed.
    void addOperator(SqliteDb &db, const QString &number, const QString &name, const QString &password)
    {
        QVERIFY(db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, U_Right, isSys) values (?, ?, ?, 3, 0)"),
                        {number, name, password::make(password)}));
    }

private slots:
    void initTestCase()
    {
        // prepare() has to come first because the database written to below is its work, and
        // start() comes last so that the server begins with all operators in place.
        server = std::make_unique<TestServer>();
        QString error;
        QVERIFY2(server->prepare(&error), qPrintable(error));
        {
            // The block ends the life of this direct connection to the database before the server
            // is started.
            SqliteDb db;
            QVERIFY(db.open(server->databasePath(), SqliteDb::OpenMode::ReadWrite));
            addOperator(db, QStringLiteral("07"), QStringLiteral("张三"), QStringLiteral("Right-07"));
            // A database from before operator numbers were unique may still hold a number twice.
            QVERIFY(db.execNative(QStringLiteral("DROP INDEX B_User_U_ID_Unique")));
            // Both rows get the same password, so \"Dup-08\" fits either of them. A refusal can
            // then come only from the number being held twice, not from a wrong password.
            addOperator(db, QStringLiteral("08"), QStringLiteral("李四"), QStringLiteral("Dup-08"));
            addOperator(db, QStringLiteral("08"), QStringLiteral("王五"), QStringLiteral("Dup-08"));
            addOperator(db, QStringLiteral("09"), QStringLiteral("新人"), QStringLiteral("Given-09"));
            addOperator(db, QStringLiteral("10"), QStringLiteral("新人二"), QStringLiteral("Given-10"));
            // 09 and 10 are two operators because they end differently: 09 replaces the password,
            // while 10 closes the change and must still have the flag when the change of operator
            // is tested later.
            QVERIFY(db.exec(QStringLiteral("update B_User set MustChangePWD = 1 where U_ID in ('09', '10')")));
            addOperator(db, QStringLiteral("q'\"1"), QStringLiteral("引号"), QStringLiteral("Quote-1"));
        }
        QVERIFY2(server->start(&error), qPrintable(error));
    }
    void cleanupTestCase() { server.reset(); }

    void loginTable_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("loggedInAs");   // empty: nobody; else U_Name
        QTest::addColumn<bool>("editsEmptied");   // the password only
        // An empty field is answered with 2003 and both edits keep their text, hence false in the
        // last column. The refusals with 2004 empty the password.
        QTest::newRow("empty number") << "" << "Right-07" << QStringList{"2003"} << "" << false;
        QTest::newRow("empty password") << "07" << "" << QStringList{"2003"} << "" << false;
        QTest::newRow("unknown number") << "99" << "Right-07" << QStringList{"2004"} << "" << true;
        QTest::newRow("number held twice") << "08" << "Dup-08" << QStringList{"2004"} << "" << true;
        // This row and the next differ from the stored password by one letter's case and by one
        // letter more, so a comparison that ignores case or stops at the stored length would fail
        // here.
        QTest::newRow("password in other case") << "07" << "right-07" << QStringList{"2004"} << "" << true;
        QTest::newRow("password with a letter more") << "07" << "Right-07x" << QStringList{"2004"} << "" << true;
        // False here does not mean that the edits were found unchanged: after a success loginTable
        // looks at neither of them.
        QTest::newRow("right") << "07" << "Right-07" << QStringList{} << "张三" << false;
        QTest::newRow("a number with quotes") << "q'\"1" << "Quote-1" << QStringList{} << "引号" << false;
        // Set between quotes in a query text, this number would give U_ID = '' or '1'='1', which
        // is true for every row. The outcome has to be the same as for the unknown number 99.
        QTest::newRow("a number that is a statement") << "' or '1'='1" << "x" << QStringList{"2004"} << "" << true;
    }
    void loginTable()
    {
        QFETCH(QString, number);
        QFETCH(QString, password);
        QFETCH(QStringList, messages);
        QFETCH(QString, loggedInAs);
        QFETCH(bool, editsEmptied);
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        Attempt attempt{number, password, {}, {}, false};
        prompts.onDialog(LoginDialog, attempt.handler());

        const bool ok = TFrmBaseLogin::Login(c.dm, c.pub, &c.main);

        QVERIFY(attempt.ranOk);
        QCOMPARE(prompts.texts(), messages);
        // The column loggedInAs holds two expectations: empty means that Login returns false, a
        // name means true and is also the U_Name of the session.
        QCOMPARE(ok, !loggedInAs.isEmpty());
        QCOMPARE(c.pub.U_Name, loggedInAs);
        if (ok) {
            QCOMPARE(c.pub.U_ID, number);
            // Row 1 belongs to the system operator, see theSystemOperatorIsMarked, so an operator
            // added by addOperator has a higher Aut_ID.
            QVERIFY(c.pub.UserAut_ID > 1);
            QCOMPARE(c.pub.U_Right, 3);
            QVERIFY(!c.pub.isSys);
        } else {
            // After a refusal the session has to look as it did before the try: no number, no name
            // and 0 as the row of the operator.
            QVERIFY(c.pub.U_ID.isEmpty());
            QCOMPARE(c.pub.UserAut_ID, 0);
            // A failed login never counts as a lost connection.
            QVERIFY(c.dm.isConnected());
            // Exactly one entry means that the refusal did not open the dialog a second time. The
            // messages 2003 and 2004 are recorded in texts(), not here.
            QCOMPARE(prompts.dialogs, QStringList{LoginDialog});
        }
        if (editsEmptied) {
            // Only the password goes: the number stays for the next try.
            QCOMPARE(attempt.numberAfter, number);
            QVERIFY(attempt.passwordAfter.isEmpty());
        } else if (!ok) {
            // This branch is reached by the 2003 rows: what was typed, in either edit, is still
            // there to be completed.
            QCOMPARE(attempt.numberAfter, number);
            QCOMPARE(attempt.passwordAfter, password);
        }
    }

    // Logs in the operator that the server itself provides. Together with loginTable this covers
    // both values of isSys.
    void theSystemOperatorIsMarked()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        Attempt attempt{server->adminUser(), server->adminPassword(), {}, {}, false};
        prompts.onDialog(LoginDialog, attempt.handler());
        QVERIFY(TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        QVERIFY(c.pub.isSys);
        QCOMPARE(c.pub.UserAut_ID, 1);
    }

    void enterMovesToThePasswordAndThenLogsIn()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        // The dialog is gone once Login returns: keep the name, not the widget.
        QString focusAfterNumber;
        prompts.onDialog(LoginDialog, [&](QDialog *dialog) {
            QLineEdit *number = edit(dialog, "bsSkinEdit1");
            QLineEdit *password = edit(dialog, "bsSkinPasswordEdit1");
            QTest::keyClicks(number, QStringLiteral("07"));
            QTest::keyClick(number, Qt::Key_Return);
            // focusWidget() of the dialog names the child that would have the focus if the window
            // were active, so the check also works where the test window is not activated.
            if (QWidget *focused = dialog->focusWidget())
                focusAfterNumber = focused->objectName();
            // The keys go straight to the password edit wherever the focus is, so a focus left on
            // the number would not show here. That is why it is compared on its own below.
            QTest::keyClicks(password, QStringLiteral("Right-07"));
            // Ok is not clicked in this test: Return in the password edit alone has to start the
            // login.
            QTest::keyClick(password, Qt::Key_Return);
            return dialog->result();
        });
        QVERIFY(TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        QCOMPARE(focusAfterNumber, QStringLiteral("bsSkinPasswordEdit1"));
        QCOMPARE(c.pub.U_ID, QStringLiteral("07"));
    }

    void escapeClosesAsCloseDoes()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        bool closed = false;
        prompts.onDialog(LoginDialog, [&closed](QDialog *dialog) {
            QLineEdit *number = edit(dialog, "bsSkinEdit1");
            QTest::keyClicks(number, QStringLiteral("07"));
            QTest::keyClick(number, Qt::Key_Escape);
            // Visibility is read while the dialog still exists. It shows that Escape itself closed
            // the dialog, before the handler returned.
            closed = !dialog->isVisible();
            return dialog->result();
        });
        QVERIFY(!TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        QVERIFY(closed);
        QVERIFY(c.pub.U_ID.isEmpty());
    }

    void attemptsAreNotLimitedAndTheDialogStaysOpen()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        // Both tries use the same open dialog: \"wrong\" brings the one 2004, \"Right-07\" then
        // logs in. The password is typed anew in each round because a refusal empties it.
        prompts.onDialog(LoginDialog, [](QDialog *dialog) {
            for (const QString &typed : {QStringLiteral("wrong"), QStringLiteral("Right-07")}) {
                edit(dialog, "bsSkinEdit1")->setText(QStringLiteral("07"));
                edit(dialog, "bsSkinPasswordEdit1")->setText(typed);
                dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            }
            return dialog->result();
        });
        QVERIFY(TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        QCOMPARE(prompts.texts(), QStringList{"2004"});
        QCOMPARE(c.pub.U_ID, QStringLiteral("07"));
    }

    void aLoginLongAfterConnectingConnectsAgain()
    {
        // The server closes a connection nobody logs in on within its limit; the operator who
        // types later is logged in all the same, without a word about the connection.
        TestServer strict;
        QString error;
        QVERIFY2(strict.prepare(&error), qPrintable(error));
        // The limit is written after prepare() and before start(), so it is there when the server
        // begins. The test has a server of its own because so short a limit would also cut off the
        // counters of the other tests.
        Registry(strict.registryPath()).writeInteger(QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings"),
                                                      QStringLiteral("LoginTimeout"), 1);
        QVERIFY2(strict.start(&error), qPrintable(error));
        Counter c(strict.port());
        QVERIFY(c.connect());
        // Waits, with events running, until the counter has noticed that the server closed the
        // connection, for at most ten seconds. Without this the login could still use the first
        // connection and the test would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!c.dm.isConnected(), 10000);
        ScriptedPrompts prompts;
        Attempt attempt{strict.adminUser(), strict.adminPassword(), {}, {}, false};
        prompts.onDialog(LoginDialog, attempt.handler());
        QVERIFY(TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        // No message and a single dialog: the new connection is made within the one press of Ok.
        QCOMPARE(prompts.texts(), QStringList());
        QCOMPARE(prompts.dialogs, QStringList{LoginDialog});
        QCOMPARE(c.pub.U_ID, strict.adminUser());
        QVERIFY(c.dm.isConnected());
    }

    void manyWrongTriesAskTheOperatorToWait()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        // Number 96 is used by no other test. The tests that run after this one log in under other
        // numbers on the same server and expect no wait.
        prompts.onDialog(LoginDialog, [](QDialog *dialog) {
            for (int i = 0; i < 7; ++i) {
                edit(dialog, "bsSkinEdit1")->setText(QStringLiteral("96"));
                edit(dialog, "bsSkinPasswordEdit1")->setText(QStringLiteral("guess %1").arg(i));
                dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            }
            return dialog->result();
        });
        QVERIFY(!TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        const QStringList texts = prompts.texts();
        // Of the seven tries five are answered with 2004, which leaves two with another text. The
        // last of them is compared by its beginning only, so the rest of the sentence may vary.
        QCOMPARE(texts.count(QStringLiteral("2004")), 5);
        QCOMPARE(texts.size(), 7);
        QVERIFY2(texts.last().startsWith(QStringLiteral("口令错误次数过多")), qPrintable(texts.last()));
        // Being told to wait is a refusal like the others and must not cost the counter its
        // connection.
        QVERIFY(c.dm.isConnected());
    }

    void theCaptionNamesTheMainWindow()
    {
        Counter c(server->port());
        c.main.setWindowTitle(QStringLiteral("本店"));
        ScriptedPrompts prompts;
        QString caption;
        // The counter is not connected in this test, so the dialog has to open without a server
        // connection. The handler rejects it as soon as the caption is read.
        prompts.onDialog(LoginDialog, [&caption](QDialog *dialog) {
            caption = dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        QVERIFY(!TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        QCOMPARE(caption, QStringLiteral("员工登录 本店"));
    }

    // A password a system operator gave is replaced before the main window opens; until then the
    // login is not done.
    void aGivenPasswordIsChangedAtTheFirstLogin()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        Attempt attempt{QStringLiteral("09"), QStringLiteral("Given-09"), {}, {}, false};
        prompts.onDialog(LoginDialog, attempt.handler());
        QString oldShown;
        // Both handlers are in place before Login, since the login and the change of password come
        // up within that one call.
        prompts.onDialog(QStringLiteral("FrmBaseEditPWD"), [&oldShown](QDialog *dialog) {
            // The old password is already filled in from the login just made, so the operator
            // types only the new one, twice.
            oldShown = edit(dialog, "edtOld")->text();
            edit(dialog, "edtNew")->setText(QStringLiteral("Own-09"));
            edit(dialog, "edtConfirm")->setText(QStringLiteral("Own-09"));
            dialog->findChild<QPushButton *>(QStringLiteral("sptOK"))->click();
            return dialog->result();
        });
        QVERIFY(TFrmBaseLogin::Login(c.dm, c.pub, &c.main));
        QCOMPARE(prompts.dialogs, (QStringList{LoginDialog, QStringLiteral("FrmBaseEditPWD")}));
        QCOMPARE(oldShown, QStringLiteral("Given-09"));
        QCOMPARE(c.pub.U_ID, QStringLiteral("09"));
        DataPacket rows;
        // The flag is read from the database over the logged-in connection, so this also shows
        // that the session works after the change.
        QVERIFY(c.dm.Query(QStringLiteral("select MustChangePWD from B_User where U_ID = '09'"), {}, &rows));
        QVERIFY(!rows.rows.first().value(0).toBool());

        Counter again(server->port());
        QVERIFY(again.connect());
        QString error;
        // A fresh counter asks the server directly, without the dialog. The given password must be
        // refused first; the new one is then accepted on the same counter and no further change is
        // asked for.
        QVERIFY(!again.dm.Login(QStringLiteral("09"), QStringLiteral("Given-09"), &error));
        QVERIFY2(again.dm.Login(QStringLiteral("09"), QStringLiteral("Own-09"), &error), qPrintable(error));
        QVERIFY(!again.dm.SocketCon->mustChangePassword());
    }
    void aLoginWithoutTheNewPasswordIsNotDone()
    {
        Counter c(server->port());
        QVERIFY(c.connect());
        ScriptedPrompts prompts;
        Attempt attempt{QStringLiteral("10"), QStringLiteral("Given-10"), {}, {}, false};
        // There is no handler for FrmBaseEditPWD, so that dialog is closed unanswered, as by an
        // operator who declines the change.
        prompts.onDialog(LoginDialog, attempt.handler());
        QVERIFY(!TFrmBaseLogin::Login(c.dm, c.pub, &c.main));   // the change closed, then the login
        QCOMPARE(prompts.dialogs, (QStringList{LoginDialog, QStringLiteral("FrmBaseEditPWD")}));
        QVERIFY(c.pub.U_ID.isEmpty());
        // The connection the server held for operator 10 is given up; the next login connects again.
        QVERIFY(!c.dm.isConnected());
        QString error;
        // dm.Login is called with no connect() before it and has to connect by itself. The query
        // after it shows that the new connection is served.
        QVERIFY2(c.dm.Login(QStringLiteral("07"), QStringLiteral("Right-07"), &error), qPrintable(error));
        DataPacket rows;
        QVERIFY(c.dm.Query(QStringLiteral("select U_ID from B_User where U_ID = '07'"), {}, &rows, &error));
        QCOMPARE(rows.rows.size(), 1);
    }

    void changeOfOperatorCancelledKeepsThePreviousOne_data()
    {
        QTest::addColumn<QStringList>("tries");   // passwords typed for operator 00 before the dialog is closed
        QTest::addColumn<bool>("changed");
        QTest::newRow("closed at once") << QStringList{} << false;
        QTest::newRow("a wrong try, then closed") << QStringList{"wrong"} << false;
        // <admin> and <10> are marks, not passwords: the handler replaces them with the real
        // password, and <10> also changes the number from 00 to 10.
        QTest::newRow("logged in as another") << QStringList{"<admin>"} << true;
        // Operator 10 has a password a system operator gave and closes the change it asks for.
        QTest::newRow("a new operator who did not change the password") << QStringList{"<10>"} << false;
    }
    void changeOfOperatorCancelledKeepsThePreviousOne()
    {
        QFETCH(QStringList, tries);
        QFETCH(bool, changed);
        Counter c(server->port());
        QVERIFY(c.connect());
        // Sets up a counter with operator 07 at work without the dialog: the server accepts the
        // login, takeOperator fills pub from dm, and ShowOperator then shows what pub holds.
        QVERIFY(c.dm.Login(QStringLiteral("07"), QStringLiteral("Right-07")));
        client::takeOperator(c.dm, c.pub);
        c.main.ShowOperator();
        c.pub.CompanyName = QStringLiteral("本公司");

        ScriptedPrompts prompts;
        const QString admin = server->adminPassword();
        prompts.onDialog(LoginDialog, [&](QDialog *dialog) {
            // typed is a copy because the marks are replaced in it. With an empty list the loop
            // does nothing and the dialog is closed at once.
            for (QString typed : tries) {
                QString number = QStringLiteral("00");
                if (typed == QLatin1String("<admin>"))
                    typed = admin;
                if (typed == QLatin1String("<10>")) {
                    number = QStringLiteral("10");
                    typed = QStringLiteral("Given-10");
                }
                edit(dialog, "bsSkinEdit1")->setText(number);
                edit(dialog, "bsSkinPasswordEdit1")->setText(typed);
                dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
            }
            return dialog->result();
        });
        // Function 1001 opens the login dialog over an operator who is already logged in.
        c.main.RunFunction(1001);

        // Only the first entry is compared, since the row with <10> brings up the change of
        // password as well.
        QCOMPARE(prompts.dialogs.first(), LoginDialog);
        QCOMPARE(c.pub.U_ID, changed ? QStringLiteral("00") : QStringLiteral("07"));
        QCOMPARE(c.main.operatorStatus(), QStringLiteral("【") + c.pub.U_Name + QStringLiteral("】"));
        // The ticker is refreshed whatever the result.
        QVERIFY(c.main.findChild<QLabel *>(QStringLiteral("lblMsg"))->text().startsWith(QStringLiteral("本公司")));
        // The server still serves the counter.
        DataPacket rows;
        // Asks for the row by Aut_ID and compares its number, so both fields of the session must
        // belong to the same operator. For <10> the server had already accepted operator 10, and
        // the counter must nevertheless be served as 07 again.
        QVERIFY(c.dm.Query(QStringLiteral("select U_ID from B_User where Aut_ID=?"), {c.pub.UserAut_ID}, &rows));
        QCOMPARE(rows.rows.size(), 1);
        QCOMPARE(rows.rows.first().value(0).toString(), c.pub.U_ID);
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
