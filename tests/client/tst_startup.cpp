/*
 * Drives the counter from start-up to a lost connection or a closed window, against a real server,
 * a ForeignPeer or a port nobody listens on. A case builds a Counter, stores the connection
 * settings, chooses a login, queues answers in ScriptedPrompts and calls RunStartup. It then
 * checks messages, dialogs, login count and whether the data module is terminated or connected.
 * Cases that only use a server share one; those that stop it or change its data start their own.
 * onShop and shopCount reach the server's database directly, past the client.
 */
#include "support/ClientFolder.h"
#include "support/FakeAddressService.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/LoginStep.h"
#include "client/core/SavePlan.h"
#include "client/core/UDM.h"
#include "client/app/UMain.h"
#include "client/member/UBaseVIPMoney.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"
#include "common/Currency.h"
#include "common/IniFile.h"
#include "common/Password.h"
#include "common/Registry.h"
#include "common/SqliteDb.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <memory>
#include <thread>

#include <signal.h>

namespace {

const QString NetKey = QStringLiteral("SOFTWARE\\Ravel\\Net");
// ScriptedPrompts knows a dialog by its object name. This one names the connection settings, both
// when an answer is queued and when the opened dialogs are compared.
const QString Settings = QStringLiteral("FrmBaseServerNameProt");

// A peer on loopback that is not the server: it stays silent, or answers every connection with
// bytes that are no frame. Runs in a thread of its own, since the client waits blocking.
class ForeignPeer : public QThread
{
public:
    // An empty answer makes the peer accept connections and say nothing.
    explicit ForeignPeer(QByteArray answer) : m_answer(std::move(answer)) {}
    ~ForeignPeer() override
    {
        // quit() ends the event loop in run(), and wait() holds the members until the thread has
        // left it. A QThread destroyed while still running aborts the program.
        quit();
        wait();
    }
    quint16 startListening()
    {
        // The thread picks the port, so the caller blocks until run() has stored it and released
        // the semaphore. That order is what makes m_port valid on return.
        QSemaphore ready;
        m_ready = &ready;
        start();
        ready.acquire();
        return m_port;
    }

protected:
    void run() override
    {
        // The QTcpServer is created inside run() because it must belong to the thread whose event
        // loop serves it; the ForeignPeer object itself belongs to the thread that made it.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        QList<QTcpSocket *> kept;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // Accepted sockets are kept open, so a silent peer really looks silent to the
                // client and not like one that hung up.
                kept.append(s);
                if (!m_answer.isEmpty()) {
                    s->write(m_answer);
                    s->flush();
                }
            }
        });
        m_ready->release();
        exec();
        // The sockets are children of server. Deleting them while server still exists takes them
        // off its child list, so they are not deleted twice.
        qDeleteAll(kept);
    }

private:
    QByteArray m_answer;
    QSemaphore *m_ready = nullptr;
    quint16 m_port = 0;
};

quint16 freePort()
{
    // The system picks a port, and the probe closes on return. What remains is a number on which
    // nothing listens at that moment, so a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// One counter program as the entry makes it, over a program folder whose messages show their codes.
struct Counter
{
    // Each member is handed pointers to, or the path of, the ones above it, so the order of
    // declaration is also the order of dependence. Destruction runs backwards and takes the main
    // window down first.
    ClientFolder folder{ClientFolder::CodesAsTexts};
    TVodAdoPublic pub{folder.path()};
    TDM dm{&pub};
    TFrmMain main{&dm, &pub};
    int logins = 0;

    Counter()
    {
        // A short timeout keeps the cases with unreachable or silent peers brief.
        dm.SocketCon->setConnectTimeout(3000);
        // Unless a case replaces it, the login behaves like one the operator cancelled. It still
        // counts, so logins tells whether start-up got as far as the login: 0 means it ended
        // earlier.
        main.Login = [this] { ++logins; return false; };
    }
    void loginAs(const TestServer &server)
    {
        // The server is captured by reference and its account read at each call, so the same
        // function serves a reconnect too. The server must outlive the Counter's use of it. The
        // operator is taken over only after a successful login.
        main.Login = [this, &server] {
            ++logins;
            if (!dm.Login(server.adminUser(), server.adminPassword()))
                return false;
            client::takeOperator(dm, pub);
            return true;
        };
    }
    void setMode(const QString &mode, const QString &host, quint16 port)
    {
        // The settings go into the registry file of this Counter's folder, so cases don't see each
        // other's. The host is stored under a name that depends on the mode: "Two" uses
        // QMtwoFBServer, "One" uses QMoneFBServer, and for other modes the host argument is not
        // stored.
        Registry reg(folder.registryPath());
        reg.writeString(NetKey, QStringLiteral("QMNetType"), mode);
        reg.writeString(NetKey, QStringLiteral("QMFBPort"), QString::number(port));
        reg.writeString(NetKey, QStringLiteral("QMFBClient"), QStringLiteral("01"));
        if (mode == QLatin1String("Two"))
            reg.writeString(NetKey, QStringLiteral("QMtwoFBServer"), host);
        else if (mode == QLatin1String("One"))
            reg.writeString(NetKey, QStringLiteral("QMoneFBServer"), host);
    }
};

// The settings dialog as an operator confirms it, optionally with another port.
ScriptedPrompts::Handler confirmSettings(quint16 port = 0)
{
    // Port 0 leaves the port field as the dialog filled it. The click runs the dialog's own
    // handling, and the handler passes on the result this leaves instead of claiming acceptance
    // itself.
    return [port](QDialog *dialog) {
        if (port)
            dialog->findChild<QLineEdit *>(QStringLiteral("SPort"))->setText(QString::number(port));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        return dialog->result();
    };
}

// Statements on a server's database behind its back.
bool onShop(const TestServer &server, const QStringList &statements)
{
    // Stops at the first statement that fails; those before it stay in effect, since no
    // transaction is opened here. The reason goes to the test log.
    SqliteDb db;
    QString error;
    if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    for (const QString &sql : statements) {
        if (!db.execNative(sql, &error)) {
            qWarning().noquote() << sql << error;
            return false;
        }
    }
    return true;
}

qint64 shopCount(const TestServer &server, const QString &sql)
{
    // Reads the first column of the first row as a number. A failed open, a failed query and an
    // empty result all give -1, so none of them passes for a count of 0.
    SqliteDb db;
    DataPacket rows;
    if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly) || !db.query(sql, {}, &rows) || rows.rows.isEmpty())
        return -1;
    return rows.rows.first().value(0).toLongLong();
}

bool startServer(TestServer &server)
{
    // Returns the failure instead of using a Qt Test macro, so a dialog answer can call it as well
    // as a test body.
    QString error;
    if (!server.start(&error)) {
        qWarning().noquote() << "server:" << error;
        return false;
    }
    return true;
}

} // namespace

// The start-up of the counter against real and foreign peers on loopback.
class TestStartup : public QObject
{
    Q_OBJECT

    // One server for the cases that leave it running as it is.
    std::unique_ptr<TestServer> shared;

private slots:
    void initTestCase()
    {
        // If this function fails, Qt Test runs none of the cases, which is why they can
        // dereference shared without checking it.
        shared = std::make_unique<TestServer>();
        QVERIFY(startServer(*shared));
    }
    void cleanupTestCase() { shared.reset(); }

    void noModeStoredAndCancelEndsWithoutConnecting()
    {
        Counter c;
        ScriptedPrompts prompts;
        // With no mode stored there is nothing to try, so the settings dialog comes up without a
        // message first. No answer is queued for it, which counts as cancelling.
        QVERIFY(!c.main.RunStartup());
        QCOMPARE(prompts.dialogs, QStringList{Settings});
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(c.dm.Terminated());
        QVERIFY(!c.dm.isConnected());
        QCOMPARE(c.logins, 0);
        // The folders for photos exist from the start.
        QVERIFY(QFile::exists(c.folder.file(QStringLiteral("VIPimage"))));
        QVERIFY(QFile::exists(c.folder.file(QStringLiteral("YWimage"))));
    }

    void nothingListeningOffersTheSettingsAsOftenAsConfirmed()
    {
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), freePort());
        ScriptedPrompts prompts;
        // Two confirmations are queued for three dialogs. The first attempt fails with 0003 and
        // the dialog is confirmed, the second and its dialog go the same way, and after the third
        // 0003 the unanswered dialog ends the program. That gives three messages and three
        // dialogs.
        prompts.onDialog(Settings, confirmSettings());
        prompts.onDialog(Settings, confirmSettings());
        QVERIFY(!c.main.RunStartup());
        QCOMPARE(prompts.texts(), QStringList({"0003", "0003", "0003"}));
        QCOMPARE(prompts.dialogs.size(), 3);
        QVERIFY(c.dm.Terminated());
        QCOMPARE(c.logins, 0);
    }

    void foreignPeers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("dialogs");
        // A peer that answers with the wrong bytes ends start-up with 0002 and no chance to change
        // the settings. One that never answers counts as not reached: 0003 and one settings
        // dialog, which is left unanswered.
        QTest::newRow("garbage") << QByteArray("HTTP/1.0 400 Bad Request\r\n\r\n") << QStringList{"0002"} << 0;
        // The length is given explicitly because the bytes contain zeros; built from the bare
        // literal, the array would end at the first one and be empty.
        QTest::newRow("a frame that is no map") << QByteArray("\x00\x00\x00\x01\x01", 5) << QStringList{"0002"} << 0;
        QTest::newRow("silent") << QByteArray() << QStringList{"0003"} << 1;
    }
    void foreignPeers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, messages);
        QFETCH(int, dialogs);
        ForeignPeer peer(answer);
        const quint16 port = peer.startListening();
        Counter c;
        // Overrides the 3000 ms set by Counter. The silent row has to run into this timeout, as
        // that peer neither answers nor hangs up.
        c.dm.SocketCon->setConnectTimeout(2000);
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), port);
        ScriptedPrompts prompts;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!c.main.RunStartup());
        // Leaves ample room above the timeout, but fails if the client waits on the peer without a
        // limit.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(prompts.texts(), messages);
        QCOMPARE(prompts.dialogs.size(), dialogs);
        QVERIFY(c.dm.Terminated());
        QVERIFY(!c.dm.isConnected());
    }

    void reachesTheLoginAndLoadsTheSession()
    {
        TestServer &server = *shared;
        Counter c;
        c.setMode(QStringLiteral("One"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        ScriptedPrompts prompts;
        // The undisturbed path: connect, log in once, load the session. Nothing may be shown or
        // asked, and the checks below take one result from each stage: window title, connection
        // state, operator, branch and the station's dictionary.
        QVERIFY(c.main.RunStartup());
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(prompts.dialogs.isEmpty());
        QCOMPARE(c.logins, 1);
        QVERIFY(!c.dm.Terminated());
        QCOMPARE(c.main.windowTitle(), QStringLiteral("会员前台管理系统   前台客户端        Version: 1.0"));
        QCOMPARE(c.main.connectionStatus(), QStringLiteral("正常联网状态"));
        QCOMPARE(c.pub.U_ID, QStringLiteral("00"));
        QCOMPARE(c.main.operatorStatus(), QStringLiteral("【") + c.pub.U_Name + QStringLiteral("】"));
        // The shipped station record names the template's head office.
        QCOMPARE(c.pub.F_ID, QStringLiteral("总店"));
        QVERIFY(c.dm.CDS_Dit->Active());
        QVERIFY(c.dm.CDS_Dit->rowCount() > 0);
        QVERIFY(c.dm.DBDitCon.isOpen());
    }

    void modeThreeFindsTheServerThroughTheAddressService_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("found");
        QTest::newRow("right account") << "secret-3" << true;
        QTest::newRow("wrong password") << "other" << false;
    }
    void modeThreeFindsTheServerThroughTheAddressService()
    {
        QFETCH(QString, password);
        QFETCH(bool, found);
        TestServer &server = *shared;
        FakeAddressService service;
        QVERIFY(service.listen());
        // The service knows the account's host but no port. The port still comes from the stored
        // settings, which is why setMode passes the server's port and an empty host.
        service.addAccount(QStringLiteral("本店"), QStringLiteral("shop-account"), QStringLiteral("secret-3"),
                           QStringLiteral("127.0.0.1"));
        Counter c;
        c.loginAs(server);
        c.setMode(QStringLiteral("Three"), {}, server.port());
        Registry reg(c.folder.registryPath());
        reg.writeString(NetKey, QStringLiteral("AddressServiceUrl"), service.url().toString());
        reg.writeString(NetKey, QStringLiteral("QMFBServer"), QStringLiteral("shop-account"));
        reg.writeString(NetKey, QStringLiteral("QMFBCompany"), QStringLiteral("本店"));
        // Only the password is stored through the data module, the other settings directly through
        // Registry. The request checked below must carry it exactly as given here.
        QVERIFY(c.dm.WriteNetSetting(QStringLiteral("QMFBPWD"), password));
        ScriptedPrompts prompts;
        prompts.answer(true);   // the server's certificate, met the first time across the Internet
        // A wrong password gets no address: 0003 appears, the settings dialog is left unanswered
        // and start-up fails. The queued yes is not used then, since no certificate is met.
        QCOMPARE(c.main.RunStartup(), found);
        // One request in both rows: a refused account is not tried again by itself.
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(service.requests().first().value(QStringLiteral("account")).toString(), QStringLiteral("shop-account"));
        QCOMPARE(service.requests().first().value(QStringLiteral("company")).toString(), QStringLiteral("本店"));
        QCOMPARE(service.requests().first().value(QStringLiteral("password")).toString(), password);
        if (found) {
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(prompts.messages.first().title, QStringLiteral("确认服务器证书"));
            // The connection is encrypted and its certificate confirmed although the address found
            // is loopback. The mode decides this, not the address: mode "One" reaches the same
            // host without a question.
            QVERIFY(c.dm.SocketCon->usesTls());
            QCOMPARE(c.dm.host(), QStringLiteral("127.0.0.1"));
        } else {
            QCOMPARE(prompts.texts(), QStringList{"0003"});
            QCOMPARE(prompts.dialogs, QStringList{Settings});
        }
    }

    void unknownModeKeepsTheFirstAddress()
    {
        TestServer &server = *shared;
        Counter c;
        c.loginAs(server);
        // setMode stores a host for "One" and "Two" only, so just the mode name and the port get
        // into the settings here. The host checked below is the one the data module has without a
        // stored one.
        c.setMode(QStringLiteral("Four"), QStringLiteral("192.0.2.1"), server.port());
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        QCOMPARE(c.dm.host(), QStringLiteral("127.0.0.1"));
    }

    void wrongDatabaseVersionEndsBeforeTheLogin()
    {
        // The server itself refuses to start on another version, so the mark changes under a
        // running server: the counter must still refuse it.
        TestServer server;
        // A server of its own, because the changed version mark would make every later start-up on
        // the shared one fail.
        QVERIFY(startServer(server));
        {
            SqliteDb db;
            QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite));
            QVERIFY(db.exec(QStringLiteral("update S_Sys set IIT=4")));
        }
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        ScriptedPrompts prompts;
        QVERIFY(!c.main.RunStartup());
        // The version is compared after connecting but before the login: the message is 0000, the
        // login is never called and the socket is closed again.
        QCOMPARE(prompts.texts(), QStringList{"0000"});
        QCOMPARE(c.logins, 0);
        QVERIFY(c.dm.Terminated());
        QVERIFY(!c.dm.isConnected());
    }

    void missingDictionaryGivesOneDialogAndClosesTheSocket()
    {
        TestServer &server = *shared;
        Counter c;
        // Removes the dictionary from this Counter's folder only. The server is reachable, so the
        // 0003 below comes from the missing file and not from the network.
        QVERIFY(QFile::remove(c.folder.file(QStringLiteral("Report/dit.mdb"))));
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        ScriptedPrompts prompts;
        // Starts as true so that the check below also fails if the dialog never opens and the
        // handler never runs. The connection must already be closed when the operator is asked.
        bool connectedWhileAsked = true;
        prompts.onDialog(Settings, [&](QDialog *) {
            connectedWhileAsked = c.dm.isConnected();
            // Whatever the event loop delivers meanwhile must not open a second dialog.
            QTest::qWait(50);
            return int(QDialog::Rejected);
        });
        QVERIFY(!c.main.RunStartup());
        // Lets a disconnect signal still waiting in the queue arrive before the dialogs are
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(prompts.texts(), QStringList{"0003"});
        QCOMPARE(prompts.dialogs, QStringList{Settings});
        QVERIFY(!connectedWhileAsked);
        QVERIFY(!c.dm.isConnected());
        // Opening a SQLite database can create an empty file where none was. The failed start must
        // not leave one behind, or the next start would find a dictionary without tables.
        QVERIFY(!QFile::exists(c.folder.file(QStringLiteral("Report/dit.mdb"))));
    }

    void missingBrandingFileEndsWithItsMessage()
    {
        Counter c;
        QVERIFY(QFile::remove(c.folder.file(QStringLiteral("tmp/Temp.db"))));
        // Nothing listens on this port, yet neither 0003 nor the settings dialog appears. The
        // branding file is therefore needed before any connection is tried.
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), freePort());
        ScriptedPrompts prompts;
        QVERIFY(!c.main.RunStartup());
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.messages.first().text.contains(QStringLiteral("tmp/Temp.db")));
        QVERIFY(prompts.dialogs.isEmpty());
        QVERIFY(c.dm.Terminated());
        const IniFile log(c.folder.file(QStringLiteral("errorlog.ini")));
        QCOMPARE(log.keys(QStringLiteral("PSetALog")).size(), 1);
    }

    void cancelledLoginEndsTheProgramAndClosesTheSocket()
    {
        TestServer &server = *shared;
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        ScriptedPrompts prompts;
        // Uses the refusing login that Counter sets up. One call shows that start-up got that far;
        // after it the program ends without a message, since the operator chose to leave.
        QVERIFY(!c.main.RunStartup());
        QCOMPARE(c.logins, 1);
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(c.dm.Terminated());
        QVERIFY(!c.dm.isConnected());
    }

    void lostConnectionThenCancelEndsWith0008()
    {
        TestServer server;
        QVERIFY(startServer(server));
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        server.stop();
        // The loss is handled from the event loop, which this macro keeps running while it waits.
        // The settings dialog then opens, finds no queued answer and is cancelled, which gives
        // 0008 and ends the program.
        QTRY_VERIFY_WITH_TIMEOUT(c.dm.Terminated(), 10000);
        QCOMPARE(prompts.dialogs, QStringList{Settings});
        QCOMPARE(prompts.texts(), QStringList{"0008"});
        QCOMPARE(c.main.connectionStatus(), QStringLiteral("系统断网"));
    }

    void lostConnectionWithTheServerStillDownEnds()
    {
        TestServer server;
        QVERIFY(startServer(server));
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        // One confirmation for two dialogs: the first is confirmed, the new attempt finds no
        // server and gives 0003, and the second dialog is cancelled, giving 0008. It is queued
        // after RunStartup, so only the loss can use it.
        prompts.onDialog(Settings, confirmSettings());
        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(c.dm.Terminated(), 10000);
        QCOMPARE(prompts.dialogs, QStringList({Settings, Settings}));
        QCOMPARE(prompts.texts(), QStringList({"0003", "0008"}));
        QVERIFY(!c.dm.isConnected());
    }

    void aFatalErrorTextEndsTheProgram_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");   // the database's reason said in Chinese
        QTest::addColumn<bool>("fatal");
        QTest::newRow("ordinary") << "no such column: X" << "没有这个字段：X" << false;
        QTest::newRow("fatal") << "Access violation at address 00000000" << "Access violation at address 00000000" << true;
    }
    void aFatalErrorTextEndsTheProgram()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, fatal);
        Counter c;
        ScriptedPrompts prompts;
        // The function gets only the text, yet its effect shows on this Counter's data module and
        // log file, so the Counter has to exist before the call.
        client::ShowUnhandledError(text);
        // An ordinary error is shown and the program goes on. A fatal one adds 0004 as a second
        // message and terminates.
        QCOMPARE(prompts.texts(), fatal ? QStringList({shown, "0004"}) : QStringList{shown});
        QCOMPARE(c.dm.Terminated(), fatal);
        const IniFile log(c.folder.file(QStringLiteral("errorlog.ini")));
        const QStringList keys = log.keys(QStringLiteral("PSetALog"));
        QCOMPARE(keys.size(), 1);
        // The log keeps the original wording even where the operator sees a translated one.
        QCOMPARE(log.value(QStringLiteral("PSetALog"), keys.first()), text);
    }

    // The session a station starts with, and the same read again after the options window: a
    // failed read at start ends the program with its reason rather than letting the station see
    // every branch and count another operator's shift; a failed read later keeps the branch it had.
    void sessionLoadAtStartAndReload_data()
    {
        QTest::addColumn<bool>("reload");
        QTest::addColumn<bool>("branchReadFails");
        QTest::newRow("first load, read ok") << false << false;
        QTest::newRow("first load, branch read fails") << false << true;
        QTest::newRow("reload, read ok") << true << false;
        QTest::newRow("reload, branch read fails") << true << true;
    }
    void sessionLoadAtStartAndReload()
    {
        QFETCH(bool, reload);
        QFETCH(bool, branchReadFails);
        TestServer server;
        QVERIFY(startServer(server));
        // Adds a second branch, so that the reload rows have somewhere to move the station.
        QVERIFY(onShop(server, {QStringLiteral("insert into B_BaseType (BType, TID, TName) values ('分店资料', '01', '东店')")}));
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        // Stands in for the options window: a bare dialog under the expected object name. Only its
        // closing matters, because that is what makes the main window read the session again.
        c.main.Functions.provide(1003, [](QWidget *parent) -> QWidget * {
            auto *options = new QDialog(parent);
            options->setObjectName(QStringLiteral("FrmSysOption"));
            return options;
        });
        // Renaming the table makes just the branch read fail, while server, connection and login
        // keep working.
        const QStringList breakBranches = {QStringLiteral("alter table B_BaseType rename to B_BaseType_away")};
        // Runs on every way out, including the early return of a failed QVERIFY, and before server
        // is destroyed, as it is declared later. In rows that renamed nothing the statement fails,
        // which only logs a warning.
        auto restore = qScopeGuard([&] {
            onShop(server, {QStringLiteral("alter table B_BaseType_away rename to B_BaseType")});
        });
        ScriptedPrompts prompts;
        // The first-load rows break the table before start-up. The reload rows do so further down,
        // once a good session is loaded.
        if (!reload && branchReadFails)
            QVERIFY(onShop(server, breakBranches));
        const bool started = c.main.RunStartup();
        if (!reload) {
            QCOMPARE(started, !branchReadFails);
            QCOMPARE(c.dm.Terminated(), branchReadFails);
            // No shift is taken for granted: none until one is read.
            QCOMPARE(c.pub.BCAut_ID, -1);
            QCOMPARE(c.pub.BCuAut_ID, -1);
            if (branchReadFails) {
                QCOMPARE(prompts.messages.size(), 1);
                QVERIFY2(prompts.messages.first().text.contains(QStringLiteral("程序将退出")),
                         qPrintable(prompts.messages.first().text));
                QVERIFY(!c.dm.isConnected());
            } else {
                QVERIFY(prompts.messages.isEmpty());
                QCOMPARE(c.pub.F_ID, QStringLiteral("总店"));
            }
            return;
        }
        QVERIFY(started);
        // The station is moved to the other branch, then the options window closes.
        QVERIFY(c.dm.DBDitCon.exec(QStringLiteral("update B_AccountInf set F_ID = '东店'")));
        if (branchReadFails)
            QVERIFY(onShop(server, breakBranches));
        c.main.RunFunction(1003);
        QCOMPARE(prompts.dialogs, QStringList{QStringLiteral("FrmSysOption")});
        QVERIFY(!c.dm.Terminated());
        if (branchReadFails) {
            QCOMPARE(prompts.messages.size(), 1);
            // The branch it had, with what it may see.
            QCOMPARE(c.pub.F_ID, QStringLiteral("总店"));
            QCOMPARE(c.pub.BranchFilter, QStringLiteral("总店"));
        } else {
            QVERIFY(prompts.messages.isEmpty());
            QCOMPARE(c.pub.F_ID, QStringLiteral("东店"));
            QCOMPARE(c.pub.BranchFilter, QStringLiteral("东店"));
        }
        // The label must match the branch in force, whether that is the new one or the one kept
        // after the failed read.
        QCOMPARE(c.main.findChild<QLabel *>(QStringLiteral("PFD"))->text(), c.pub.F_ID);
    }

    // The connection goes: noticed while idle, in the middle of a save, or while "联机信息..." is
    // open; then the settings dialog is confirmed (the server is back, on a new port) or cancelled.
    void connectionDrops_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("confirm");
        // Three moments of loss, each with the dialog confirmed and cancelled, make six rows.
        for (const char *when : {"idle", "mid-save", "settings open"}) {
            QTest::addRow("%s, confirmed", when) << QString::fromLatin1(when) << true;
            QTest::addRow("%s, cancelled", when) << QString::fromLatin1(when) << false;
        }
    }
    void connectionDrops()
    {
        QFETCH(QString, when);
        QFETCH(bool, confirm);
        TestServer server;
        // Creates the database without starting the server, so the second operator and the member
        // are in place before the first connection.
        QVERIFY(server.prepare());
        const QString otherHash = password::make(QStringLiteral("pw-01"));
        QVERIFY(onShop(server, {QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, U_Right, isSys) "
                                               "values ('01', '李四', '%1', 0, 0)").arg(otherHash),
                                QStringLiteral("insert into P_VIP (P_VIP, VIPType, VIPStatus, VIPMoney, VIPRecord, VIPNoRecord) "
                                               "values ('D001', '储值卡', '正常使用', 100, 0, 0)")}));
        QVERIFY(startServer(server));
        Counter c;
        // A fixed station name, set before start-up, so that the shift row inserted below can be
        // written for exactly this station.
        c.pub.netMac = [] { return QStringLiteral("DROP-STATION"); };
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        // Operator 00 at the start; whoever logs in after a reconnect is operator 01.
        c.main.Login = [&] {
            ++c.logins;
            const bool first = c.logins == 1;
            if (!c.dm.Login(first ? server.adminUser() : QStringLiteral("01"),
                            first ? server.adminPassword() : QStringLiteral("pw-01")))
                return false;
            client::takeOperator(c.dm, c.pub);
            return true;
        };
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        // The shift can be added only now, because it carries the operator's key, which is known
        // after the login. LoadPosShift then reads it, as the top-up needs a shift.
        QVERIFY(onShop(server, {QStringLiteral("insert into D_PosBC (POSBC, NetMac, uAut_ID, isJB) values ('早班', 'DROP-STATION', '%1', 0)")
                                    .arg(c.pub.UserAut_ID)}));
        QVERIFY(c.pub.LoadPosShift());

        // The dialog as the operator answers it, the server having come back meanwhile.
        auto answer = [&](QDialog *dialog) {
            if (!confirm)
                return int(QDialog::Rejected);
            if (!server.isRunning() && !startServer(server))
                return int(QDialog::Rejected);
            return confirmSettings(server.port())(dialog);
        };
        if (when == QLatin1String("idle")) {
            // The answer has to be queued before the crash, since the dialog may open as soon as
            // the event loop runs.
            prompts.onDialog(Settings, answer);
            server.crash();
        } else if (when == QLatin1String("mid-save")) {
            prompts.onDialog(Settings, answer);
            TFrmBaseVIPMoney topUp;
            // shopCount simply returns the first value as a number, so it serves to fetch the
            // member's key as well as to count.
            topUp.MemberKey = shopCount(server, QStringLiteral("select Aut_ID from P_VIP where P_VIP = 'D001'"));
            topUp.setTag(3005);
            topUp.show();
            auto *amount = topUp.findChild<QLineEdit *>(QStringLiteral("edtP_Money"));
            amount->setFocus();
            QTest::keyClicks(amount, QStringLiteral("50"));
            // Numbered already, as after a refused save: the save's own request is the first to go.
            topUp.movementData()->setValue(QStringLiteral("PYID"), QStringLiteral("DROP0001"));
            // The save reaches the server's host, and the server dies before it answers.
            QVERIFY(server.freeze());
            // Save() blocks this thread until it gets an answer or loses the connection, so the
            // kill has to come from another one. The pid is read here, leaving the QProcess
            // untouched by that thread. The 300 ms give the request time to leave the client
            // first.
            const qint64 pid = server.process().processId();
            std::thread killer([pid] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::kill(pid_t(pid), SIGKILL);
            });
            QVERIFY(!topUp.Save());
            // A std::thread must be joined before it is destroyed, and waitForFinished lets
            // QProcess register the end of the server.
            killer.join();
            server.process().waitForFinished(10000);
            // Not "nothing stored": nobody knows; and this entry is not sent again.
            QCOMPARE(prompts.texts().value(0), client::saveOutcomeUnknownText());
            // The entry is locked by a disabled button and by Save() itself. If the first request
            // had been stored after all, sending it again would add the 50 twice.
            QVERIFY(!topUp.findChild<QPushButton *>(QStringLiteral("btnOk"))->isEnabled());
            QVERIFY(!topUp.Save());
        } else {
            prompts.onDialog(Settings, [&](QDialog *dialog) {
                // Crashes the server from inside the open dialog, then waits until the data module
                // sees the loss, at most 10 seconds. The further 50 ms would let a wrongly opened
                // second dialog show up before this one is answered.
                server.crash();
                // The loss is noticed while the dialog is open; it waits for the dialog.
                QElapsedTimer waited;
                waited.start();
                while (c.dm.isConnected() && waited.elapsed() < 10000)
                    QTest::qWait(20);
                QTest::qWait(50);
                return answer(dialog);
            });
            c.dm.EditConnection();
        }
        if (confirm) {
            // Being connected is not enough as a condition: just after a crash the data module may
            // not have noticed the loss yet. An opened dialog proves that it has.
            QTRY_VERIFY_WITH_TIMEOUT(!prompts.dialogs.isEmpty() && c.dm.isConnected(), 10000);
            QVERIFY(!c.dm.Terminated());
            QCOMPARE(c.main.connectionStatus(), QStringLiteral("正常联网状态"));
            // The restarted server knew no login: the operator who logged in now is shown.
            QCOMPARE(c.logins, 2);
            QCOMPARE(c.pub.U_ID, QStringLiteral("01"));
            QCOMPARE(c.pub.U_Name, QStringLiteral("李四"));
            QCOMPARE(c.main.operatorStatus(), QStringLiteral("【李四】"));
            DataPacket rows;
            // A real query shows that the new connection carries a valid login, beyond what the
            // status text says.
            QVERIFY(c.dm.Query(QStringLiteral("select * from S_Sys"), {}, &rows));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(c.dm.Terminated(), 10000);
            // Only the last message is compared, because the mid-save rows have already shown the
            // one about the unknown outcome.
            QCOMPARE(prompts.texts().last(), QStringLiteral("0008"));
            QCOMPARE(c.main.connectionStatus(), QStringLiteral("系统断网"));
            QVERIFY(!c.dm.isConnected());
        }
        // One dialog in every row, even when the loss happens while the settings are already open.
        QCOMPARE(prompts.dialogs, QStringList{Settings});
        // Whatever became of the cut-off save, the program never sent it again.
        QCOMPARE(shopCount(server, QStringLiteral("select count(*) from P_VIPMoney")), 0);
    }

    void lostConnectionToARestartedServerLogsInAgain()
    {
        TestServer server;
        QVERIFY(startServer(server));
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        // The operator points the counter at the restarted server (it has a new port).
        prompts.onDialog(Settings, [&server](QDialog *dialog) { return confirmSettings(server.port())(dialog); });
        QVERIFY(server.stop());
        QVERIFY(startServer(server));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.dialogs.size() == 1 && c.dm.isConnected(), 10000);
        QVERIFY(!c.dm.Terminated());
        QVERIFY(prompts.messages.isEmpty());
        // The restarted server knows no token: the operator logs in again.
        QCOMPARE(c.logins, 2);
        QCOMPARE(c.main.connectionStatus(), QStringLiteral("正常联网状态"));
        DataPacket rows;
        QVERIFY(c.dm.Query(QStringLiteral("select * from S_Sys"), {}, &rows));
    }

    void reconnectFromTheMenuResumesTheLogin()
    {
        TestServer &server = *shared;
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        // The server keeps running and the settings are confirmed unchanged, so it still knows the
        // token from the first login. Unlike after a restart, the operator isn't asked again and
        // logins stays at 1.
        prompts.onDialog(Settings, confirmSettings());
        c.dm.EditConnection();
        QCoreApplication::processEvents();
        QVERIFY(c.dm.isConnected());
        QVERIFY(!c.dm.Terminated());
        QVERIFY(prompts.messages.isEmpty());
        QCOMPARE(c.logins, 1);                  // the token was enough
        QVERIFY(!c.dm.SocketCon->loggedInOperator().isEmpty());
        DataPacket rows;
        QVERIFY(c.dm.Query(QStringLiteral("select * from B_User"), {}, &rows));
    }

    void closingAsksBeforeLeaving_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("stay") << false;
        QTest::newRow("leave") << true;
    }
    void closingAsksBeforeLeaving()
    {
        QFETCH(bool, yes);
        TestServer &server = *shared;
        Counter c;
        c.setMode(QStringLiteral("Two"), QStringLiteral("127.0.0.1"), server.port());
        c.loginAs(server);
        ScriptedPrompts prompts;
        QVERIFY(c.main.RunStartup());
        // Without show() the window would be invisible in both rows and the visibility check below
        // would mean nothing.
        c.main.show();
        // Answers the question 0007 asked on closing. A no must leave window and connection as
        // they were; a yes takes both down.
        prompts.answer(yes);
        c.main.close();
        QCOMPARE(prompts.texts(), QStringList{"0007"});
        QCOMPARE(c.main.isVisible(), !yes);
        QCOMPARE(c.dm.isConnected(), !yes);
        // A disconnect still waiting in the queue gets its chance to open the settings dialog
        // before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(prompts.dialogs.size(), 0);    // leaving never counts as a lost connection
    }
};

// QTEST_MAIN creates the application object before any case runs, which the main window and the
// dialogs need.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
