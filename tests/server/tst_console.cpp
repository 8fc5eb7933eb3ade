/*
 * Drives the real console window through its child widgets, actions and timer slots, and checks
 * the result in the connection list, the registry file, the error log, a fake address service and
 * the database copies. Before a test runs, init() builds a fresh program folder and stores port 0;
 * the test adds the registry values or files it needs and then calls makeConsole(), because the
 * stored ports and accounts are read at start. Counters are plain sockets that have sent a hello,
 * and one scripted prompter shared by the class answers the console's questions and records the
 * texts. Timer slots are called by hand instead of waiting for the clock, while effects that cross
 * a socket are polled with the QTRY_ macros.
 */
#include "support/FakeAddressService.h"
#include "support/MaintenanceFixture.h"
#include "support/ShopTemplate.h"
#include "support/TestServer.h"

#include "common/AddressLookup.h"
#include "common/Registry.h"
#include "common/Secrets.h"
#include "common/Wire.h"
#include "server/core/TFrmVozOvazer.h"
#include "server/maintenance/BackupRestore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Root of the port settings. Its subkey "Settings" holds the single port and console-wide values
// such as ShowHost, while several ports have a subkey each.
const QString PortKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server");
// Holds the address-service URL and two accounts: the ServerFB values are the console's own
// account, the LS values the headquarters account that it must not equal.
const QString NetKey = QStringLiteral("SOFTWARE\\Ravel\\Net");

// Binds port 0 so that the system picks a free port, reads the number and lets the probe close on
// return. The number is not reserved: another program can take it before the console does, and two
// calls in a row may give the same one, so tests that need two ports compare and try again.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// One an operator can type (the system hands out ports above 32767).
quint16 freeTypablePort()
{
    // The start depends on the process id, so test programs running side by side tend to try
    // different ports: id 12345 starts at 20000 + 2345 = 22345 and walks down. The start is at
    // most 29999, below the 32767 that the port edit accepts, and the loop stops before 1024,
    // which leaves the privileged ports alone.
    for (quint16 port = 20000 + quint16(QCoreApplication::applicationPid() % 10000); port > 1024; --port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
    // Stands for "none found": no port between the start and 1025 could be bound.
    return 0;
}

// A counter as far as the console sees it: a connection that has said hello.
std::unique_ptr<QTcpSocket> connectCounter(quint16 port)
{
    // The caller has to keep the returned socket for as long as the counter should stay connected,
    // because destroying a QTcpSocket closes the connection. Null means that no connection came up
    // within five seconds.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    // No reply to the hello is awaited, so the console may not have handled it when this function
    // returns. That is why tests poll rows() before they rely on the counter being listed.
    socket->write(wire::frame(QCborMap{{QStringLiteral("op"), QStringLiteral("hello")},
                                       {QStringLiteral("id"), 1},
                                       {QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer")},
                                       {QStringLiteral("host"), QStringLiteral("test")},
                                       {QStringLiteral("version"), 1}}));
    // Hands the buffered frame to the system at once; after write() alone it could stay in the
    // buffer until the event loop runs.
    socket->flush();
    return socket;
}

// Runs `inspect` on the modal dialog the next action opens, then closes it.
void onNextModal(std::function<void(QDialog *)> inspect)
{
    // Has to be called before the action that opens the dialog: a modal dialog holds its caller in
    // a nested event loop, and this zero timer fires inside that loop. The function object is
    // copied into the lambda and so outlives this call, but what it captures by reference must
    // live until the dialog has closed.
    QTimer::singleShot(0, [inspect] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            onNextModal(inspect);   // not up yet
            return;
        }
        inspect(dialog);
        // Ends the nested event loop, without which the trigger() that opened the dialog would not
        // return. It is reached after a failed check in inspect as well, since QVERIFY and
        // QCOMPARE return just from the function they stand in.
        dialog->reject();
    });
}

} // namespace

// The server console over a temporary program folder: ports and connections, pause, the own
// address-service account and its refresh, start with the desktop, the close sequence and the
// maintenance windows under their protocol.
class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function, and for a test with a
    // data table around each of its rows, so no row sees the registry or the console of the row
    // before.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending.
    // That test then runs once per row and reads its columns with QFETCH.
    void startsWithPlainDefaultsWhenTheBrandingFileIsMissing_data();
    void startsWithPlainDefaultsWhenTheBrandingFileIsMissing();
    void serviceModeShowsNothing();
    void connectionRowsFollowTheCounters();
    void disconnectEndsOnlyTheChosenRowsAfterAsking();
    void hostNamesFollowTheSwitchAndAreSavedOnClose();
    void pauseActsOnTheSelectedPortAndHoldsTheRefresh();
    void portPickedInTheListIsTheOnePauseDeleteAndSaveActOn();
    void newPortFollowsTheShownNumberAndListensOnlyAfterSave();
    void portEditsRefuseWhatIsNotAValidNumber_data();
    void portEditsRefuseWhatIsNotAValidNumber();
    void saveWithActiveConnectionsAsksFirst();
    void addressRefreshKeepsRunningAfterAClosedFirstTick();
    void addressRefreshNeverWaitsForTheService();
    void addressRefreshNeedsTheWholeAccount();
    void partnerAddressComesFromTheService();
    void addressServiceSettingCountsWithoutARestart();
    void loginStoresTheOwnAccount_data();
    void loginStoresTheOwnAccount();
    void clearAccountEmptiesBothAccounts();
    void autostartEntryFollowsTheTick();
    void exitWithConnectedCountersAsksEveryTime();
    void closingTheShownConsoleHidesItAndCopiesTheDatabase();
    void closingWithoutATrayEndsTheProgram();
    void stopSavesThePortsOnceAndQuittingClosesQuietly();
    void maintenanceWindowsRunUnderTheProtocol_data();
    void maintenanceWindowsRunUnderTheProtocol();
    void restoreCutsOffEveryPortAndReopensThem();
    void hungTransferStopsBlockingAfterTenMinutes();
    void hiddenButtonsComeWithADoubleClickOnTheClock();
    void aboutShowsTheBrandingAndAnyKeyClosesIt();

private:
    // Has an effect only before makeConsole(), since a running console already has its ports.
    void writePorts(const QList<quint16> &ports);
    std::unique_ptr<TFrmVozOvazer> makeConsole(bool initialize = true, bool fromService = false);
    // Finds a widget or action by its object name at any depth below the console. Callers use the
    // result without a check, so on a wrong name or type, or with no console made yet, the warning
    // is what tells which name was asked for.
    template<typename T>
    T *child(const char *name) const
    {
        T *found = m_console ? m_console->findChild<T *>(QLatin1String(name)) : nullptr;
        if (!found)
            qWarning("no %s", name);
        return found;
    }
    QString registryPath() const { return m_folder->file(QStringLiteral("registry.ini")); }
    // Of the numbered panels, 1 shows the clock, 2 the own address and 3 the number of connections
    // or the paused state.
    QString panel(int number) const { return child<QLabel>(qPrintable(QStringLiteral("bsSkinStatusPanel%1").arg(number)))->text(); }
    // The number really listened on. With the stored port 0 it is the system's choice, so a test
    // that wants to connect cannot take it from the settings. The index has to exist in the port
    // list.
    quint16 boundPort(int index = 0) const { return m_console->core().ports().at(index)->boundPort(); }
    bool listening(int index = 0) const { return m_console->core().ports().at(index)->isOpen(); }
    int rows() const { return child<QTreeWidget>("ConnectionList")->topLevelItemCount(); }
    // A log that does not exist yet reads as an empty string, so for the tests it is the same as a
    // log without entries.
    QString errorLog() const
    {
        QFile file(m_folder->file(QStringLiteral("errorlog.ini")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Declared before m_console so that it is destroyed after it, the same order that cleanup()
    // keeps.
    std::unique_ptr<ProgramFolderFixture> m_folder;
    std::unique_ptr<TFrmVozOvazer> m_console;
    // Takes the place of message boxes and file dialogs: answer is the reply to a question,
    // fileName the chosen path, asked and informed collect the texts. The console gets its
    // address, so the object has to stay in place while a console lives; init() resets the
    // contents, not the object.
    ScriptedPrompter m_prompter;
};

void TestConsole::init()
{
    m_folder = std::make_unique<ProgramFolderFixture>();
    QVERIFY(m_folder->isValid());
    // The key path belongs to the process and not to a console, so it must point into the new
    // folder before a test seals a password. cleanup() sets it back to no path.
    secrets::setKeyFilePath(m_folder->file(QStringLiteral("secret.key")));
    m_prompter = ScriptedPrompter();
    // Port 0: the system gives a free port.
    QVERIFY(Registry(registryPath()).writeInteger(PortKey + QStringLiteral("\\Settings"), QStringLiteral("Port"), 0));
}

void TestConsole::cleanup()
{
    // The console has the database inside the folder open, so it has to go before the folder does.
    m_console.reset();
    m_folder.reset();
    secrets::setKeyFilePath(QString());
}

// A failed QVERIFY in here returns from this helper alone: the test is marked as failed but runs
// on with whatever was written up to then.
void TestConsole::writePorts(const QList<quint16> &ports)
{
    Registry registry(registryPath());
    // Takes away the port 0 entry that init() stored, so that the given list is the full set of
    // ports.
    QVERIFY(registry.deleteKey(PortKey));
    // One port alone is read from "Settings".
    if (ports.size() == 1) {
        QVERIFY(registry.writeInteger(PortKey + QStringLiteral("\\Settings"), QStringLiteral("Port"), ports.first()));
        return;
    }
    // For {21001, 21002} this writes Port = 21001 under the subkey "21001" and Port = 21002 under
    // "21002". An empty list leaves no port entry at all.
    for (quint16 port : ports)
        QVERIFY(registry.writeInteger(PortKey + QLatin1Char('\\') + QString::number(port), QStringLiteral("Port"), port));
}

// The prompter and the autostart folder are set before create(), so no step of the start can wait
// for a real message box or touch the user's own autostart folder. With initialize false the
// console is created but InitializeConsole() is not run. The caller owns the result and normally
// stores it in m_console, which child() and the other helpers read.
std::unique_ptr<TFrmVozOvazer> TestConsole::makeConsole(bool initialize, bool fromService)
{
    auto console = std::make_unique<TFrmVozOvazer>(m_folder->path(), registryPath());
    console->setPrompter(&m_prompter);
    console->setAutostartFolder(m_folder->file(QStringLiteral("autostart")));
    const dbcheck::Result check = console->create();
    // A failed database check is reported but does not stop the test here; the console is returned
    // all the same, and the text helps to explain the checks that fail later.
    if (check.status != dbcheck::Status::Ok)
        qWarning("%s", qPrintable(check.message()));
    if (initialize)
        console->InitializeConsole(fromService);
    return console;
}

void TestConsole::startsWithPlainDefaultsWhenTheBrandingFileIsMissing_data()
{
    QTest::addColumn<bool>("withBranding");
    QTest::newRow("branding file missing") << false;
    QTest::newRow("shipped branding file") << true;
}

void TestConsole::startsWithPlainDefaultsWhenTheBrandingFileIsMissing()
{
    QFETCH(bool, withBranding);
    if (withBranding) {
        // QFile::copy() does not create folders, so tmp has to exist first.
        QVERIFY(QDir().mkpath(m_folder->file(QStringLiteral("tmp"))));
        QVERIFY(QFile::copy(QDir(TestServer::appDir()).filePath(QStringLiteral("tmp/Temp.db")),
                            m_folder->file(QStringLiteral("tmp/Temp.db"))));
    }
    // With no backup folder left at this point, finding one after the start proves that the
    // console made it. removeRecursively() also returns true when the folder was not there.
    QVERIFY(QDir(m_folder->file(QStringLiteral("DataBackup"))).removeRecursively());

    m_console = makeConsole();
    // The later creation steps ran all the same: database open, backup folder, ports, flags.
    QVERIFY(m_console->consoleDatabase().isOpen());
    QVERIFY(QFileInfo(m_folder->file(QStringLiteral("DataBackup"))).isDir());
    QVERIFY(listening());
    QVERIFY(m_console->LinkOff());
    QVERIFY(!m_console->MaintenanceOpen());
    QCOMPARE(m_console->ProgramFolder(), QDir::cleanPath(m_folder->path()));
    auto *tabs = child<QTabWidget>("bsSkinPageControl1");
    QVERIFY(!tabs->isTabVisible(tabs->indexOf(child<QWidget>("bsSkinTabSheet4"))));
    // The two checks turn together: without the file the title is empty and the log names the
    // file, with it the title is filled and the log does not mention it.
    QCOMPARE(m_console->branding().Title.isEmpty(), !withBranding);
    QCOMPARE(errorLog().contains(QStringLiteral("tmp/Temp.db")), !withBranding);
    // The offscreen desktop has no tray: the console is shown so that it stays reachable.
    QVERIFY(m_console->isVisible());
    QCOMPARE(m_console->windowTitle(), QStringLiteral("系统服务器"));
}

void TestConsole::serviceModeShowsNothing()
{
    m_console = makeConsole(true, true);
    QVERIFY(m_console->FromService());
    QVERIFY(!m_console->isVisible());
    // The two parts differ in this mode: there is no tray icon object at all, while the tray menu
    // exists with its entries hidden.
    QVERIFY(!m_console->trayIcon());
    for (QAction *action : m_console->trayMenu()->actions())
        QVERIFY2(!action->isVisible(), qPrintable(action->text()));
    // Running without a window must not keep the port closed, since serving the counters is still
    // the job.
    QVERIFY(listening());
}

void TestConsole::connectionRowsFollowTheCounters()
{
    m_console = makeConsole();
    auto first = connectCounter(boundPort());
    auto second = connectCounter(boundPort());
    QVERIFY(first && second);
    // The rows follow from socket events, so their number is polled. The panel is compared right
    // after it without polling, so its text has to change along with the rows and not on the next
    // clock tick.
    QTRY_COMPARE(rows(), 2);
    QCOMPARE(panel(3), QStringLiteral("当前连接数：2"));
    QTreeWidgetItem *row = child<QTreeWidget>("ConnectionList")->topLevelItem(0);
    QCOMPARE(row->text(0), QString::number(boundPort()));
    QCOMPARE(row->text(1), QStringLiteral("127.0.0.1"));
    QCOMPARE(row->text(2), QStringLiteral("(不显示)"));
    // The moment itself is not known to the test, so only the format is checked: fromString()
    // gives an invalid date for text in another form.
    QVERIFY(QDateTime::fromString(row->text(3), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

    first->disconnectFromHost();
    QTRY_COMPARE(rows(), 1);
    QCOMPARE(panel(3), QStringLiteral("当前连接数：1"));
}

void TestConsole::disconnectEndsOnlyTheChosenRowsAfterAsking()
{
    m_console = makeConsole();
    // The first counter is listed before the second one connects, which makes row 0 certain to be
    // the first. Connected together, their order would be open and the checks on first and second
    // below could be the wrong way round.
    auto first = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);
    auto second = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 2);
    auto *list = child<QTreeWidget>("ConnectionList");
    list->topLevelItem(0)->setSelected(true);

    m_prompter.answer = false;
    child<QAction>("actDisconnect")->trigger();
    QCOMPARE(m_prompter.asked, QStringList{QStringLiteral("断开服务，可能会导致连接客户端引起应用出错，继续？")});
    // A wrongly cut connection would show only after the event loop has run, so the test gives it
    // 50 ms before it takes two rows as proof that the refusal changed nothing.
    QTest::qWait(50);
    QCOMPARE(rows(), 2);

    m_prompter.answer = true;
    child<QAction>("actDisconnect")->trigger();
    QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(rows(), 1);
    QCOMPARE(second->state(), QAbstractSocket::ConnectedState);
}

void TestConsole::hostNamesFollowTheSwitchAndAreSavedOnClose()
{
    m_console = makeConsole();
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);
    auto *list = child<QTreeWidget>("ConnectionList");
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("(不显示)"));

    child<QAction>("actShowHost")->trigger();
    QVERIFY(child<QAction>("actShowHost")->isChecked());
    // The reverse lookup's answer, or "(未知)" when it has none.
    QTRY_VERIFY(list->topLevelItem(0)->text(2) != QStringLiteral("(不显示)"));
    QVERIFY(!list->topLevelItem(0)->text(2).isEmpty());
    // A counter that arrives while the switch is on must get a name or "(未知)" from the start, not
    // the placeholder for hidden names.
    auto another = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 2);
    QVERIFY(list->topLevelItem(1)->text(2) != QStringLiteral("(不显示)"));

    // Switching off needs no lookup, so both rows have to show the placeholder at once and are
    // compared without polling.
    child<QAction>("actShowHost")->trigger();
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("(不显示)"));
    QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("(不显示)"));

    child<QAction>("actShowHost")->trigger();
    // Closing is what stores the switch. It has been triggered three times by now, so it is on and
    // "1" is expected.
    m_console->close();
    QCOMPARE(Registry(registryPath()).readString(PortKey + QStringLiteral("\\Settings"), QStringLiteral("ShowHost")),
             QStringLiteral("1"));
}

void TestConsole::pauseActsOnTheSelectedPortAndHoldsTheRefresh()
{
    FakeAddressService service;
    QVERIFY(service.listen());
    service.addAccount(QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("P"));
    Registry(registryPath()).writeString(NetKey, QStringLiteral("AddressServiceUrl"), service.url().toString());
    m_console = makeConsole();
    // Edit3 is the company, Edit1 the account and Edit2 the password. No login is clicked: a
    // refresh takes the account from the edits as they stand.
    child<QLineEdit>("Edit3")->setText(QStringLiteral("C"));
    child<QLineEdit>("Edit1")->setText(QStringLiteral("A"));
    child<QLineEdit>("Edit2")->setText(QStringLiteral("P"));
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);

    auto *pause = child<QAction>("actPause");
    QCOMPARE(pause->text(), QStringLiteral("暂停服务"));
    // The same action pauses and starts again, and its text names what the next trigger will do.
    // Pausing also drops the counters on the port, which is why the rows go to 0.
    pause->trigger();
    QVERIFY(!listening());
    QCOMPARE(pause->text(), QStringLiteral("启动服务"));
    QTRY_COMPARE(rows(), 0);
    m_console->Timer2Timer();
    QCOMPARE(panel(3), QStringLiteral("服务器暂停状态"));
    // This signal is the trace of a Timer3 tick that got through. A count of 0 together with no
    // running refresh shows that the closed port held back both parts of the tick.
    QSignalSpy checks(m_console.get(), &TFrmVozOvazer::headquartersCheckDue);
    m_console->Timer3Timer();
    QVERIFY(!m_console->addressRefreshRunning());
    QCOMPARE(checks.count(), 0);

    pause->trigger();
    QVERIFY(listening());
    QCOMPARE(pause->text(), QStringLiteral("暂停服务"));
    // Panel 3 gets its text back on a clock tick, so the slot is called here instead of waiting
    // for the timer.
    m_console->Timer2Timer();
    QCOMPARE(panel(3), QStringLiteral("当前连接数：0"));
    m_console->Timer3Timer();
    QCOMPARE(checks.count(), 1);
    // One refresh makes two requests to the service, so 2 means that exactly one tick got through.
    QTRY_COMPARE(service.requests().size(), 2);
}

void TestConsole::portPickedInTheListIsTheOnePauseDeleteAndSaveActOn()
{
    const quint16 first = freePort();
    quint16 second = freePort();
    while (second == first)
        second = freePort();
    writePorts({first, second});
    m_console = makeConsole();
    QCOMPARE(m_console->core().ports().size(), 2);
    QVERIFY(listening(0) && listening(1));
    auto *list = child<QListWidget>("PortList");
    // After the start the first port is selected and its number is in the edit.
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(child<QSpinBox>("PortNo")->value(), int(first));

    // Choosing a row moves three things together: SelectedPort(), the values in the edits, and the
    // port that pause, save and remove act on. The checks below go through them one by one, each
    // time looking at the other port too.
    list->setCurrentRow(1);
    QCOMPARE(m_console->SelectedPort(), 1);
    QCOMPARE(child<QSpinBox>("PortNo")->value(), int(second));
    child<QAction>("actPause")->trigger();
    QVERIFY(listening(0));
    QVERIFY(!listening(1));
    child<QAction>("actPause")->trigger();
    QVERIFY(listening(1));

    child<QSpinBox>("Timeout")->setValue(7);
    child<QPushButton>("btnSave")->click();
    QCOMPARE(m_console->core().ports().at(1)->settings().Timeout, 7);
    // Port 0 keeps its timeout of 0 while port 1 has the new 7, so a save writes to the selected
    // port alone.
    QCOMPARE(m_console->core().ports().at(0)->settings().Timeout, 0);

    child<QAction>("actRemovePort")->trigger();
    QCOMPARE(m_console->core().ports().size(), 1);
    QCOMPARE(m_console->core().ports().at(0)->Port(), int(first));
    QCOMPARE(list->count(), 1);
    // With index 1 gone, the selection falls back to the remaining index 0 and the edits follow
    // it.
    QCOMPARE(m_console->SelectedPort(), 0);
    QCOMPARE(child<QSpinBox>("PortNo")->value(), int(first));

    // The last port can go as well; then nothing is selected and the commands do nothing.
    child<QAction>("actRemovePort")->trigger();
    QCOMPARE(m_console->SelectedPort(), -1);
    QVERIFY(!child<QSpinBox>("PortNo")->isEnabled());
    child<QAction>("actPause")->trigger();
    child<QPushButton>("btnSave")->click();
    // With no port left the selection is -1, and both timer slots have to cope with that as the
    // buttons do.
    m_console->Timer2Timer();
    m_console->Timer3Timer();
    m_console->close();
    // The two ports had a subkey each when the console started. Saving on close has to remove
    // those as well, or the deleted ports would be back at the next start.
    QCOMPARE(Registry(registryPath()).subKeys(PortKey), QStringList{QStringLiteral("Settings")});
}

void TestConsole::newPortFollowsTheShownNumberAndListensOnlyAfterSave()
{
    const quint16 first = freePort();
    writePorts({first});
    m_console = makeConsole();
    // The new number is one above the one shown. The port edit can hold stored numbers beyond what
    // may be typed: with a first port of 45000 the new port is 45001, and the edit shows it
    // although the typing limit is 32767.
    child<QAction>("actAddPort")->trigger();
    QCOMPARE(m_console->core().ports().size(), 2);
    QCOMPARE(m_console->SelectedPort(), 1);
    QCOMPARE(m_console->core().ports().at(1)->Port(), first + 1);
    QCOMPARE(child<QListWidget>("PortList")->item(1)->text(), QString::number(first + 1));
    QCOMPARE(child<QSpinBox>("PortNo")->value(), first + 1);
    QCOMPARE(child<QTabWidget>("Pages")->currentWidget(), child<QWidget>("PropertiesPage"));
    // Until it is saved the number is a proposal, and it may well be in use by another program.
    QVERIFY(!listening(1));

    // The number has to lie in the range of the edit, since setValue() moves a larger one to the
    // maximum and the comparison after it would fail.
    const quint16 chosen = freeTypablePort();
    child<QSpinBox>("PortNo")->setValue(chosen);
    QCOMPARE(child<QSpinBox>("PortNo")->value(), int(chosen));
    child<QPushButton>("btnSave")->click();
    QVERIFY(listening(1));
    QCOMPARE(boundPort(1), chosen);
    QCOMPARE(child<QListWidget>("PortList")->item(1)->text(), QString::number(chosen));
    auto counter = connectCounter(chosen);
    QVERIFY(counter);
    QTRY_COMPARE(rows(), 1);
}

void TestConsole::portEditsRefuseWhatIsNotAValidNumber_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    // Typed ports are 1 to 32767; 0 stays because these settings hold port 0.
    QTest::newRow("port, letters") << "PortNo" << "abc" << 0 << 32767;
    // The rows give a range and not an exact result, because a spin box checks while keys arrive:
    // of 40000 it can accept 4000 and refuse the last 0, as 40000 is above 32767.
    QTest::newRow("port, too large") << "PortNo" << "40000" << 0 << 32767;
    QTest::newRow("port, negative") << "PortNo" << "-5" << 0 << 32767;
    QTest::newRow("thread cache, too large") << "ThreadSize" << "5000" << 0 << 1000;
    QTest::newRow("timeout, fraction") << "Timeout" << "1.5" << 0 << 32767;
}

void TestConsole::portEditsRefuseWhatIsNotAValidNumber()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(int, low);
    QFETCH(int, high);
    m_console = makeConsole();
    auto *spin = m_console->findChild<QSpinBox *>(edit);
    QVERIFY(spin);
    spin->setFocus();
    // With the old text selected, the first accepted key replaces it; otherwise the keys would be
    // added to the number already shown.
    spin->selectAll();
    QTest::keyClicks(spin, typed);
    // Makes the spin box turn the text into a value, as it does when editing ends, and correct a
    // text that is not yet a number. The text and the value can then be compared.
    spin->interpretText();
    // Whatever was typed, the edit holds a whole number in its range.
    bool whole = false;
    const int shown = spin->text().toInt(&whole);
    QVERIFY2(whole, qPrintable(spin->text()));
    QVERIFY2(shown >= low && shown <= high, qPrintable(spin->text()));
    QCOMPARE(spin->value(), shown);
}

void TestConsole::saveWithActiveConnectionsAsksFirst()
{
    m_console = makeConsole();
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);
    // 3 differs from the 10 that this port starts with, so the checks below can tell a dropped
    // save from a completed one.
    child<QSpinBox>("ThreadSize")->setValue(3);

    m_prompter.answer = false;
    child<QPushButton>("btnSave")->click();
    QCOMPARE(m_prompter.asked.size(), 1);
    QCOMPARE(m_prompter.asked.first(), QStringLiteral("有客户端正在连接，不能更改设置。断开这些连接吗？"));
    // A refusal drops the whole save: the old value stays and the counter keeps its connection.
    QCOMPARE(m_console->core().ports().at(0)->settings().ThreadCacheSize, 10);
    QTest::qWait(50);
    QCOMPARE(counter->state(), QAbstractSocket::ConnectedState);

    m_prompter.answer = true;
    child<QPushButton>("btnSave")->click();
    // After a yes the new value counts as soon as click() returns, while the counter learns of the
    // cut through its own socket events and so has to be polled. The port must be open again by
    // then.
    QCOMPARE(m_console->core().ports().at(0)->settings().ThreadCacheSize, 3);
    QTRY_COMPARE(counter->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(listening());
    QCOMPARE(rows(), 0);
}

void TestConsole::addressRefreshKeepsRunningAfterAClosedFirstTick()
{
    FakeAddressService service;
    QVERIFY(service.listen());
    service.addAccount(QStringLiteral("公司"), QStringLiteral("shop"), QStringLiteral("pw"));
    Registry registry(registryPath());
    registry.writeString(NetKey, QStringLiteral("AddressServiceUrl"), service.url().toString());
    registry.writeString(NetKey, QStringLiteral("ServerFBCompany"), QStringLiteral("公司"));
    registry.writeString(NetKey, QStringLiteral("ServerFBServer"), QStringLiteral("shop"));
    // Stored in sealed form. The check on Edit2 after the start shows that the console unseals the
    // password before it fills the edit.
    QVERIFY(secrets::writeRegistryValue(registry, NetKey, QStringLiteral("ServerFBPWD"), QStringLiteral("pw")));
    m_console = makeConsole();
    QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("pw"));
    auto *timer = m_console->findChild<QTimer *>(QStringLiteral("Timer3"));
    QVERIFY(timer && timer->isActive());
    // The timer starts with an interval of its own and changes to RefreshMs when a tick has got
    // through. A tick on a closed port must neither change the interval nor stop the timer.
    QCOMPARE(timer->interval(), TFrmVozOvazer::FirstRefreshMs);

    // The first tick finds the port closed: it waits, and so does the timer's pace.
    child<QAction>("actPause")->trigger();
    m_console->Timer3Timer();
    QTest::qWait(50);
    QCOMPARE(service.requests().size(), 0);
    QCOMPARE(timer->interval(), TFrmVozOvazer::FirstRefreshMs);

    child<QAction>("actPause")->trigger();
    m_console->Timer3Timer();
    // The text after the tag is the address that came from the service, so waiting for it also
    // waits for both requests below, first "refresh" and then "lookup".
    QTRY_COMPARE(panel(2), QStringLiteral("[本地]127.0.0.1"));
    QCOMPARE(service.requests().size(), 2);
    QCOMPARE(service.requests().at(0).value(QStringLiteral("op")).toString(), QStringLiteral("refresh"));
    QCOMPARE(service.requests().at(1).value(QStringLiteral("op")).toString(), QStringLiteral("lookup"));
    QCOMPARE(service.requests().at(0).value(QStringLiteral("company")).toString(), QStringLiteral("公司"));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), TFrmVozOvazer::RefreshMs);

    // And on every later tick.
    QTRY_VERIFY(!m_console->addressRefreshRunning());
    // The wait for the running refresh has to come first: a tick during a refresh starts nothing
    // new, and the number of requests would stay at 2 instead of reaching 4.
    m_console->Timer3Timer();
    QTRY_COMPARE(service.requests().size(), 4);
    QVERIFY(timer->isActive());
}

void TestConsole::addressRefreshNeverWaitsForTheService()
{
    FakeAddressService service;
    QVERIFY(service.listen());
    // In this mode the service takes requests but does not answer, so the client's own time limit
    // is what ends the wait.
    service.setMode(FakeAddressService::Mode::Silent);
    Registry(registryPath()).writeString(NetKey, QStringLiteral("AddressServiceUrl"), service.url().toString());
    m_console = makeConsole();
    // Even if the limits of both requests run one after the other, that makes 600 ms, well within
    // the five seconds that QTRY_VERIFY waits by default.
    m_console->addressLookup()->setTimeoutMs(300);
    child<QLineEdit>("Edit3")->setText(QStringLiteral("C"));
    child<QLineEdit>("Edit1")->setText(QStringLiteral("A"));
    child<QLineEdit>("Edit2")->setText(QStringLiteral("P"));
    m_console->Timer3Timer();
    // The tick has returned while the service has not answered.
    QVERIFY(m_console->addressRefreshRunning());
    // Nothing is written to the panel until the refresh has ended.
    QVERIFY(panel(2).isEmpty());
    // A second tick does not pile another refresh on the one still waiting.
    m_console->Timer3Timer();
    QTRY_VERIFY(!m_console->addressRefreshRunning());
    // Without an answer the panel ends with the bare tag and no address after it.
    QCOMPARE(panel(2), QStringLiteral("[本地]"));
    // Both requests belong to the first tick, as a second refresh would have made it four. The
    // number also shows that the lookup is sent although the refresh before it got no answer.
    QCOMPARE(service.requests().size(), 2);
    QVERIFY(errorLog().contains(QStringLiteral("Address refresh")));
}

void TestConsole::addressRefreshNeedsTheWholeAccount()
{
    FakeAddressService service;
    QVERIFY(service.listen());
    Registry(registryPath()).writeString(NetKey, QStringLiteral("AddressServiceUrl"), service.url().toString());
    m_console = makeConsole();
    // Company and password are filled, while Edit1, the account name, stays empty. Two of the
    // three fields are not enough.
    child<QLineEdit>("Edit3")->setText(QStringLiteral("C"));
    child<QLineEdit>("Edit2")->setText(QStringLiteral("P"));
    // A marker: if it is still there at the end, the skipped refresh did not even clear the panel.
    child<QLabel>("bsSkinStatusPanel2")->setText(QStringLiteral("before"));
    m_console->Timer3Timer();
    // Tries the direct way in as well as the timer, so the account has to be checked on both.
    m_console->StartAddressRefresh();
    QVERIFY(!m_console->addressRefreshRunning());
    QTest::qWait(50);
    QCOMPARE(service.requests().size(), 0);
    QCOMPARE(panel(2), QStringLiteral("before"));
}

void TestConsole::partnerAddressComesFromTheService()
{
    FakeAddressService service;
    QVERIFY(service.listen());
    // The fourth argument is the address that a lookup of this account returns.
    service.addAccount(QStringLiteral("HQ"), QStringLiteral("hq"), QStringLiteral("secret"), QStringLiteral("hq.example.com"));
    Registry(registryPath()).writeString(NetKey, QStringLiteral("AddressServiceUrl"), service.url().toString());
    m_console = makeConsole();
    // The reply comes back at once and is filled while the event loop runs, so it is polled. The
    // caller owns it, and the unique_ptr deletes it.
    std::unique_ptr<AddressReply> reply(m_console->LookupPartnerAddress(QStringLiteral("HQ"), QStringLiteral("hq"), QStringLiteral("secret")));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->address(), QStringLiteral("hq.example.com"));
    QCOMPARE(service.requests().first().value(QStringLiteral("op")).toString(), QStringLiteral("lookup"));
}

void TestConsole::addressServiceSettingCountsWithoutARestart()
{
    FakeAddressService before, after;
    QVERIFY(before.listen() && after.listen());
    // Both services know the same account, so the address alone tells which of them answered.
    before.addAccount(QStringLiteral("HQ"), QStringLiteral("hq"), QStringLiteral("secret"), QStringLiteral("old.example.com"));
    after.addAccount(QStringLiteral("HQ"), QStringLiteral("hq"), QStringLiteral("secret"), QStringLiteral("new.example.com"));
    Registry(registryPath()).writeString(NetKey, QStringLiteral("AddressServiceUrl"), before.url().toString());
    m_console = makeConsole();
    // Each call makes a lookup of its own and deletes the reply before it returns. If nothing
    // arrives within the default time of qWaitFor(), the result is an empty string, which matches
    // neither expected address.
    auto ask = [&] {
        std::unique_ptr<AddressReply> reply(m_console->LookupPartnerAddress(QStringLiteral("HQ"), QStringLiteral("hq"), QStringLiteral("secret")));
        return QTest::qWaitFor([&] { return reply->isFinished(); }) ? reply->address() : QString();
    };
    QCOMPARE(ask(), QStringLiteral("old.example.com"));
    // Changed behind the back of the running console through another Registry object. The new
    // address can be found only if the URL is read again for a lookup and not kept from the start.
    Registry(registryPath()).writeString(NetKey, QStringLiteral("AddressServiceUrl"), after.url().toString());
    QCOMPARE(ask(), QStringLiteral("new.example.com"));
    // The first question alone went to the old service, so the second did not try it before the
    // new one.
    QCOMPARE(before.requests().size(), 1);
}

void TestConsole::loginStoresTheOwnAccount_data()
{
    QTest::addColumn<QStringList>("typed");        // company, account, password
    QTest::addColumn<QString>("message");          // empty: stored
    QTest::newRow("company missing") << QStringList{"", "shop", "pw"} << QStringLiteral("请输入账户，密码，公司信息！");
    QTest::newRow("password missing") << QStringList{"C", "shop", ""} << QStringLiteral("请输入账户，密码，公司信息！");
    QTest::newRow("same as the headquarters account") << QStringList{"HQ", "hq", "secret"}
                                                      << QStringLiteral("本地账号和连锁账号不能一样！");
    // Accounts count as the same only if all three parts match, upper and lower case included:
    // "Secret" is not "secret", so this one is stored.
    QTest::newRow("password differs from the headquarters'") << QStringList{"HQ", "hq", "Secret"} << QString();
    QTest::newRow("own account") << QStringList{"C", "shop", "pw"} << QString();
}

void TestConsole::loginStoresTheOwnAccount()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    Registry registry(registryPath());
    // The headquarters account has to be in the registry before the login, because the typed
    // account is compared with it. Its password is sealed, so the comparison has to use the clear
    // text.
    registry.writeString(NetKey, QStringLiteral("LSCompany"), QStringLiteral("HQ"));
    registry.writeString(NetKey, QStringLiteral("LSServer"), QStringLiteral("hq"));
    QVERIFY(secrets::writeRegistryValue(registry, NetKey, QStringLiteral("LSPWD"), QStringLiteral("secret")));
    m_console = makeConsole();
    child<QLineEdit>("Edit3")->setText(typed[0]);
    child<QLineEdit>("Edit1")->setText(typed[1]);
    child<QLineEdit>("Edit2")->setText(typed[2]);
    child<QPushButton>("btnLogin")->click();

    if (!message.isEmpty()) {
        QCOMPARE(m_prompter.informed, QStringList{message});
        // A refused login must leave no part of the account behind. The registry file is new for
        // this row, so a value found here would come from this click.
        QVERIFY(!registry.valueExists(NetKey, QStringLiteral("ServerFBServer")));
        QVERIFY(!registry.valueExists(NetKey, QStringLiteral("ServerFBPWD")));
        QVERIFY(!registry.valueExists(NetKey, QStringLiteral("ServerFBCompany")));
        return;
    }
    QVERIFY(m_prompter.informed.isEmpty());
    QCOMPARE(registry.readString(NetKey, QStringLiteral("ServerFBCompany")), typed[0]);
    QCOMPARE(registry.readString(NetKey, QStringLiteral("ServerFBServer")), typed[1]);
    // The password is sealed at rest and reads back as typed.
    const QString stored = registry.readString(NetKey, QStringLiteral("ServerFBPWD"));
    QVERIFY(secrets::isProtected(stored));
    QVERIFY(!stored.contains(typed[2]));
    // ReadNetSetting() unseals the value, while readString() above gives it as it is stored.
    QCOMPARE(m_console->ReadNetSetting(QStringLiteral("ServerFBPWD")), typed[2]);
    // A login starts a refresh by itself instead of leaving it to the next Timer3 tick.
    QVERIFY(m_console->addressRefreshRunning());
}

void TestConsole::clearAccountEmptiesBothAccounts()
{
    Registry registry(registryPath());
    // The first three names are the own account, the last three that of the headquarters. The
    // button has to clear both, although the edits show just the own one.
    const QStringList names = {"ServerFBServer", "ServerFBPWD", "ServerFBCompany", "LSServer", "LSPWD", "LSCompany"};
    for (const QString &name : names)
        QVERIFY(registry.writeString(NetKey, name, QStringLiteral("x")));
    m_console = makeConsole();
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("x"));
    QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("x"));   // a clear legacy value is read as it is
    child<QPushButton>("btnClearAccount")->click();
    for (const char *edit : {"Edit1", "Edit2", "Edit3"})
        QVERIFY(child<QLineEdit>(edit)->text().isEmpty());
    for (const QString &name : names)
        QVERIFY2(registry.readString(NetKey, name).isEmpty(), qPrintable(name));
}

void TestConsole::autostartEntryFollowsTheTick()
{
    m_console = makeConsole();
    auto *tick = child<QCheckBox>("chkAutoStart");
    QVERIFY(!tick->isChecked());
    const QString entry = m_console->autostartFile();
    // Makes sure that the entry goes into the temporary folder and not to the desktop of the user
    // who runs the tests.
    QVERIFY(entry.startsWith(m_folder->file(QStringLiteral("autostart"))));

    tick->click();
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(text.contains(QStringLiteral("Type=Application\n")));
    // The command line names this very program and passes the program folder after --home, so a
    // start from the desktop works on the same data.
    QVERIFY2(text.contains(QStringLiteral("Exec=") + QCoreApplication::applicationFilePath() + QStringLiteral(" --home ")),
             qPrintable(text));
    QVERIFY(text.contains(m_folder->path()));

    // Clearing the tick has to delete the entry, as a file left in the folder would still be
    // started by the desktop.
    tick->click();
    QVERIFY(!QFileInfo::exists(entry));
    // A new start shows the tick cleared, whatever was chosen before.
    tick->click();
    // The new console is complete before the assignment destroys the old one, so for a moment both
    // work in the same folder. The stored port 0 lets each of them listen on a port of its own.
    m_console = makeConsole();
    QVERIFY(!child<QCheckBox>("chkAutoStart")->isChecked());
}

void TestConsole::exitWithConnectedCountersAsksEveryTime()
{
    m_console = makeConsole();
    QSignalSpy ends(m_console.get(), &TFrmVozOvazer::programEnds);
    auto first = connectCounter(boundPort());
    auto second = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 2);

    const QString question = QStringLiteral("有客户端正在连接，不能退出。断开这些连接吗？");
    m_prompter.answer = false;
    m_console->ExitClick();
    QCOMPARE(m_prompter.asked, QStringList{question});
    QCOMPARE(ends.count(), 0);
    // A refused exit must not leave the close request set, so the console goes on as before and
    // the next attempt asks again.
    QVERIFY(!m_console->CloseRequested());
    QTest::qWait(50);
    QCOMPARE(rows(), 2);
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);

    m_console->ExitClick();
    QCOMPARE(m_prompter.asked, (QStringList{question, question}));
    QCOMPARE(ends.count(), 0);

    // Not while a maintenance window runs.
    m_prompter.answer = true;
    m_console->setMaintenanceOpen(true);
    m_console->ExitClick();
    // Still 2 questions: with a maintenance window open the exit gives up before it asks, although
    // the prepared answer is now yes.
    QCOMPARE(m_prompter.asked.size(), 2);
    QCOMPARE(ends.count(), 0);
    m_console->setMaintenanceOpen(false);

    m_console->ExitClick();
    QCOMPARE(ends.count(), 1);
    QVERIFY(!listening());
    QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
    // Leaving for good has also saved the ports and made the database copy of the day.
    QVERIFY(Registry(registryPath()).keyExists(PortKey + QStringLiteral("\\0")));
    QVERIFY(QFileInfo::exists(dbbackup::dailyCopyPath(m_folder->path(), QDate::currentDate())));
}

void TestConsole::closingTheShownConsoleHidesItAndCopiesTheDatabase()
{
    m_console = makeConsole();
    QSignalSpy ends(m_console.get(), &TFrmVozOvazer::programEnds);
    // As if the desktop had a tray: the icon is the way back.
    m_console->trayIcon()->show();
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);
    QVERIFY(m_console->isVisible());

    const QString copy = dbbackup::dailyCopyPath(m_folder->path(), QDate::currentDate());
    // A row is added before each close, so the copies can be told apart: the first holds V1, the
    // second V1 and V2.
    QVERIFY(m_folder->exec(QStringLiteral("Insert Into P_VIP(P_VIP,VIPName) values('V1','first')")));
    child<QPushButton>("btnClose")->click();
    QVERIFY(!m_console->isVisible());
    QVERIFY(QFileInfo::exists(copy));
    // Hiding the window cuts nobody off, so nothing is asked even with a counter connected.
    QVERIFY(m_prompter.asked.isEmpty());

    // A second close the same day replaces the copy with the later state.
    m_console->ShowConsole();
    QVERIFY(m_console->isVisible());
    QVERIFY(m_folder->exec(QStringLiteral("Insert Into P_VIP(P_VIP,VIPName) values('V2','second')")));
    child<QAction>("actClose")->trigger();
    QVERIFY(!m_console->isVisible());
    QCOMPARE(ends.count(), 0);
    QVERIFY(listening());
    QCOMPARE(counter->state(), QAbstractSocket::ConnectedState);
    // One file after two closes shows that the second copy took the place of the first; the two
    // rows read from it below show that it is the later state.
    QCOMPARE(QDir(dbbackup::backupFolder(m_folder->path())).entryList({QStringLiteral("*.VKB")}, QDir::Files).size(), 1);
    QVERIFY(ProgramFolderFixture::integrityOk(copy));
    SqliteDb db;
    DataPacket packet;
    // Opened read-only so that the check itself cannot change the copy.
    QVERIFY(db.open(copy, SqliteDb::OpenMode::ReadOnly));
    QVERIFY(db.query(QStringLiteral("Select P_VIP From P_VIP order by P_VIP"), {}, &packet));
    QCOMPARE(packet.rows.size(), 2);
}

void TestConsole::closingWithoutATrayEndsTheProgram()
{
    m_console = makeConsole();
    // The whole test rests on this: with a visible tray icon, closing would just hide the window.
    QVERIFY(!m_console->trayIcon()->isVisible());
    QSignalSpy ends(m_console.get(), &TFrmVozOvazer::programEnds);
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);

    // Leaving cuts the counters off, so it asks like "退出系统".
    m_prompter.answer = false;
    m_console->close();
    QCOMPARE(m_prompter.asked.size(), 1);
    // The refusal turns the close down, so the window stays open and the program goes on.
    QVERIFY(m_console->isVisible());
    QCOMPARE(ends.count(), 0);

    m_prompter.answer = true;
    m_console->close();
    QCOMPARE(ends.count(), 1);
}

void TestConsole::stopSavesThePortsOnceAndQuittingClosesQuietly()
{
    m_console = makeConsole();
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);
    // Unlike an exit by the user, shutdown() cuts the counter off without a question; the empty
    // list of questions further down covers this call too.
    m_console->shutdown();
    QTRY_COMPARE(counter->state(), QAbstractSocket::UnconnectedState);
    // "Settings" was there from init(), and "0" is what the save adds. The same list after the
    // second close shows that it left no further entries.
    const QStringList saved{QStringLiteral("0"), QStringLiteral("Settings")};
    QCOMPARE(Registry(registryPath()).subKeys(PortKey), saved);
    QVERIFY(QFileInfo::exists(dbbackup::dailyCopyPath(m_folder->path(), QDate::currentDate())));

    // Quitting the application closes the window once more: nothing is asked or saved again.
    QVERIFY(m_console->close());
    QVERIFY(m_prompter.asked.isEmpty());
    QCOMPARE(Registry(registryPath()).subKeys(PortKey), saved);
}

void TestConsole::maintenanceWindowsRunUnderTheProtocol_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("portStaysOpen");
    QTest::newRow("数据操作") << "actClearData" << false;
    QTest::newRow("修复数据库") << "actRepair" << false;
    // The branch rights window works beside running counters, while the two above need the port
    // closed and the counters gone.
    QTest::newRow("分店权限") << "actBranchRights" << true;
}

void TestConsole::maintenanceWindowsRunUnderTheProtocol()
{
    QFETCH(QString, action);
    QFETCH(bool, portStaysOpen);
    m_console = makeConsole();
    auto counter = connectCounter(boundPort());
    QTRY_COMPARE(rows(), 1);
    QSignalSpy checks(m_console.get(), &TFrmVozOvazer::headquartersCheckDue);

    // Set inside the dialog and checked afterwards: without it a dialog that never came up would
    // skip the inner checks unnoticed.
    bool inspected = false;
    onNextModal([&](QDialog *) {
        inspected = true;
        QVERIFY(m_console->MaintenanceOpen());
        QCOMPARE(listening(), portStaysOpen);
        // The timers do nothing meanwhile.
        m_console->Timer3Timer();
        QCOMPARE(checks.count(), 0);
    });
    // Returns only after the window has closed, so the checks below see the state that the console
    // has gone back to.
    m_console->findChild<QAction *>(action)->trigger();
    QVERIFY(inspected);
    QVERIFY(!m_console->MaintenanceOpen());
    QVERIFY(listening());
    // An opened port does not bring a cut connection back: the old socket stays unconnected, and
    // the counter would have to connect anew.
    QTRY_COMPARE(counter->state(), portStaysOpen ? QAbstractSocket::ConnectedState : QAbstractSocket::UnconnectedState);
    QVERIFY(m_console->consoleDatabase().isOpen());
}

void TestConsole::restoreCutsOffEveryPortAndReopensThem()
{
    const quint16 first = freePort();
    quint16 second = freePort();
    while (second == first)
        second = freePort();
    writePorts({first, second});
    m_console = makeConsole();
    QVERIFY(listening(0) && listening(1));
    QVERIFY(m_folder->exec(QStringLiteral("Insert Into P_VIP(P_VIP,VIPName) values('V1','kept')")));

    // The name is given without an ending, and the console adds ".VKB" to it.
    const QString backup = m_folder->file(QStringLiteral("saved"));
    m_prompter.fileName = backup;
    child<QAction>("actBackup")->trigger();
    QCOMPARE(m_prompter.informed, QStringList{QStringLiteral("数据备份成功！")});
    QVERIFY(QFileInfo::exists(backup + QStringLiteral(".VKB")));
    // A backup runs beside the open ports; only the restore has to close them.
    QVERIFY(listening(0) && listening(1));

    // Written after the backup, so a true restore has to lose this row and come back to a count of
    // 1.
    QVERIFY(m_folder->exec(QStringLiteral("Insert Into P_VIP(P_VIP,VIPName) values('V2','lost')")));
    auto counter = connectCounter(second);   // on the port that is not selected
    QTRY_COMPARE(rows(), 1);
    m_prompter.answer = true;
    // Drops the message of the backup, so that the comparison below sees just what the restore
    // reports.
    m_prompter.informed.clear();
    child<QAction>("actRestore")->trigger();
    QCOMPARE(m_prompter.informed, QStringList{QStringLiteral("数据恢复成功！")});
    QTRY_COMPARE(counter->state(), QAbstractSocket::UnconnectedState);
    QTRY_COMPARE(rows(), 0);
    QVERIFY(listening(0) && listening(1));
    QVERIFY(!m_console->MaintenanceOpen());
    QVERIFY(m_console->consoleDatabase().isOpen());
    QVERIFY(ProgramFolderFixture::integrityOk(m_folder->databasePath()));
    QCOMPARE(m_folder->scalar(QStringLiteral("Select count(*) From P_VIP")).toInt(), 1);
    // The console's own connection reads the restored file.
    DataPacket packet;
    QVERIFY(m_console->consoleDatabase().query(QStringLiteral("Select VIPName From P_VIP"), {}, &packet));
    QCOMPARE(packet.rows.value(0).value(0).toString(), QStringLiteral("kept"));

    // The counters come back.
    auto again = connectCounter(second);
    QVERIFY(again);
    QTRY_COMPARE(rows(), 1);
}

void TestConsole::hungTransferStopsBlockingAfterTenMinutes()
{
    m_console = makeConsole();
    QSignalSpy checks(m_console.get(), &TFrmVozOvazer::headquartersCheckDue);
    m_console->setBusy(true);
    // The busy mark alone holds the tick back here, as the port is open.
    m_console->Timer3Timer();
    QCOMPARE(checks.count(), 0);
    // BusyLimitTicks clock ticks are still allowed, and the one after them clears the mark.
    // Calling the slot directly passes the ten minutes in a moment.
    for (int tick = 0; tick < TFrmVozOvazer::BusyLimitTicks; ++tick)
        m_console->Timer2Timer();
    QVERIFY(m_console->Busy());
    m_console->Timer2Timer();
    QVERIFY(!m_console->Busy());
    m_console->Timer3Timer();
    QCOMPARE(checks.count(), 1);

    // A break in the busy time starts the count again.
    m_console->setBusy(true);
    for (int tick = 0; tick < 400; ++tick)
        m_console->Timer2Timer();
    m_console->setBusy(false);
    // This tick sees the console idle. The two stretches must count as 400 each: added up to 800
    // they would end the busy state, and the last check would fail.
    m_console->Timer2Timer();
    m_console->setBusy(true);
    for (int tick = 0; tick < 400; ++tick)
        m_console->Timer2Timer();
    QVERIFY(m_console->Busy());
}

void TestConsole::hiddenButtonsComeWithADoubleClickOnTheClock()
{
    m_console = makeConsole();
    auto *clock = child<QLabel>("bsSkinStatusPanel1");
    // Fills the clock panel without waiting for the timer.
    m_console->Timer2Timer();
    QVERIFY(QDateTime::fromString(clock->text(), QStringLiteral("yyyy年MM月dd日 HH:mm:ss")).isValid());
    auto *pause = child<QPushButton>("btnPause");
    QVERIFY(!pause->isVisible());
    // The double click works as a switch: the first shows the three buttons, the second further
    // down hides them again.
    QTest::mouseDClick(clock, Qt::LeftButton);
    QVERIFY(pause->isVisible());
    QVERIFY(child<QPushButton>("btnDownloadSettings")->isVisible());
    QVERIFY(child<QPushButton>("btnDownload")->isVisible());

    // The button does the same as the pause action: one click closes the port, the next opens it.
    pause->click();
    QVERIFY(!listening());
    pause->click();
    QVERIFY(listening());

    QTest::mouseDClick(clock, Qt::LeftButton);
    QVERIFY(!pause->isVisible());
}

void TestConsole::aboutShowsTheBrandingAndAnyKeyClosesIt()
{
    // The branding file has to be in place before the start, or the title would be empty and there
    // would be nothing to compare.
    QVERIFY(QDir().mkpath(m_folder->file(QStringLiteral("tmp"))));
    QVERIFY(QFile::copy(QDir(TestServer::appDir()).filePath(QStringLiteral("tmp/Temp.db")),
                        m_folder->file(QStringLiteral("tmp/Temp.db"))));
    m_console = makeConsole();
    bool shown = false;
    bool titled = false;
    // Unlike onNextModal(), this makes a single attempt and does not close the dialog itself,
    // because closing it by a key is what is being tested. The two flags carry the results out of
    // the nested event loop.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        shown = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("关于--系统服务器"));
        auto *title = dialog->findChild<QLabel *>(QStringLiteral("LblTitle"));
        // The check for an empty title is needed because two empty strings would be equal too.
        titled = title && title->text() == m_console->branding().Title && !title->text().isEmpty();
        // The key goes to the widget that has the focus, as a real one would, or to the dialog if
        // none has it. Only if this closes the dialog does the trigger() below return.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Space);
    });
    child<QAction>("actAbout")->trigger();
    QVERIFY(shown);
    QVERIFY(titled);
}

// Supplies a main() with a QApplication, which the widgets need. The generated file included after
// it is required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
