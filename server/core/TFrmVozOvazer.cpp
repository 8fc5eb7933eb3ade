/*
 * Shows and steers a ServerCore from a window with a tray icon: ports, live connections, the
 * address-service account, maintenance and leaving the program. The core holds the ports and
 * connections; the slots change it first and then bring the lists and the status panel into line,
 * while its signals add and remove connection rows. create() prepares the database and starts the
 * clock and refresh timers; InitializeConsole() opens the ports and sets up the tray. Address
 * refreshes and the tray watch pause while the selected port is closed or maintenance runs.
 * Leaving goes through CloseQuery(), and m_ending keeps that sequence from running again.
 */
#include "TFrmVozOvazer.h"
#include "ui_TFrmVozOvazer.h"

#include "ConsoleLinkHost.h"
#include "TFrmAbout.h"
#include "VKRApp.h"

#include "common/AddressLookup.h"
#include "common/Registry.h"
#include "common/Secrets.h"
#include "server/hqlink/NetSettings.h"
#include "server/hqlink/TransferConsole.h"
#include "server/maintenance/AccountServer.h"
#include "server/maintenance/BackupRestore.h"
#include "server/maintenance/MaintenanceMenu.h"
#include "server/maintenance/MaintenancePrompter.h"
#include "server/maintenance/SchemaUpgrade.h"

#include "common/ShippedFiles.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QMenu>
#include <QProcess>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {

const QString PausedText = QStringLiteral("服务器暂停状态");
const QString NotShown = QStringLiteral("(不显示)");
const QString Unknown = QStringLiteral("(未知)");
constexpr int TrayTipLength = 64;
constexpr int MaxTypedPort = 32767;

// One argument of a desktop entry's Exec line: quoted when it holds anything the launcher
// would read specially, then escaped once more as the entry's string value.
QString execArgument(const QString &argument)
{
    // The percent sign is missing here because it needs no quotes, only doubling. "/opt/my
    // app/50%" has a space, so it is quoted and becomes "/opt/my app/50%%" with its quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString text = argument;
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return reserved.contains(c); })) {
        QString quoted;
        for (QChar c : std::as_const(text)) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        text = u'"' + quoted + u'"';
    }
    // Must follow the quoting, so that the backslashes added there are doubled as well: a$b
    // becomes "a\$b" and then "a\\$b". The launcher undoes the two layers in the opposite order.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'%', QStringLiteral("%%"));
    return text;
}

} // namespace

// Builds the controls, the tray menu and the connections between them. None of the three timers
// starts here and no port opens; create() and InitializeConsole() do that.
TFrmVozOvazer::TFrmVozOvazer(const QString &programFolder, const QString &registryPath, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TFrmVozOvazer>())
    , m_core(programFolder, registryPath)
    , m_registryPath(registryPath)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    // The logo and the tray icon are both drawn from the window icon, so a missing one is filled
    // in before either is made.
    if (windowIcon().isNull())
        setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    // Hidden until create() has read from the registry whether the headquarters link is on.
    ui->bsSkinPageControl1->setTabVisible(ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet4), false);
    ui->ImgLogo->setPixmap(windowIcon().pixmap(48, 48));
    ui->ConnectionList->setColumnWidth(0, 50);
    ui->ConnectionList->setColumnWidth(1, 110);
    ui->ConnectionList->setColumnWidth(2, 140);
    // A double click on the clock panel shows or hides three buttons, see eventFilter.
    ui->bsSkinStatusPanel1->installEventFilter(this);
    showPortSettings();

    // Children of the window, so that they are found by name like its controls.
    for (QTimer *timer : {&Timer2, &Timer3, &UpdateTimer})
        timer->setParent(this);
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(1000);
    Timer3.setObjectName(QStringLiteral("Timer3"));
    Timer3.setInterval(FirstRefreshMs);
    UpdateTimer.setObjectName(QStringLiteral("UpdateTimer"));
    UpdateTimer.setInterval(2000);
    connect(&Timer2, &QTimer::timeout, this, &TFrmVozOvazer::Timer2Timer);
    connect(&Timer3, &QTimer::timeout, this, &TFrmVozOvazer::Timer3Timer);
    connect(&UpdateTimer, &QTimer::timeout, this, &TFrmVozOvazer::UpdateTimerTimer);

    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("TrayMenu"));
    m_actShowConsole = m_trayMenu->addAction(QStringLiteral("显示界面"), this, &TFrmVozOvazer::ShowConsole);
    m_actShowConsole->setObjectName(QStringLiteral("actShowConsole"));
    m_actExit = m_trayMenu->addAction(QStringLiteral("退出系统"), this, &TFrmVozOvazer::ExitClick);
    m_actExit->setObjectName(QStringLiteral("actExit"));

    connect(ui->btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->actClose, &QAction::triggered, this, &QWidget::close);
    connect(ui->chkAutoStart, &QCheckBox::clicked, this, &TFrmVozOvazer::autoStartClick);
    connect(ui->btnPause, &QPushButton::clicked, this, &TFrmVozOvazer::togglePause);
    connect(ui->actPause, &QAction::triggered, this, &TFrmVozOvazer::togglePause);
    connect(ui->btnLogin, &QPushButton::clicked, this, &TFrmVozOvazer::loginClick);
    connect(ui->btnClearAccount, &QPushButton::clicked, this, &TFrmVozOvazer::clearAccountClick);
    connect(ui->PortList, &QListWidget::currentRowChanged, this, &TFrmVozOvazer::SelectPort);
    connect(ui->actAddPort, &QAction::triggered, this, &TFrmVozOvazer::addPortClick);
    connect(ui->actRemovePort, &QAction::triggered, this, &TFrmVozOvazer::removePortClick);
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmVozOvazer::saveClick);
    // triggered comes from a use of the action, not from setChecked, so InitializeConsole() can
    // tick it without running showHostClick. The autostart box is wired to clicked for the same
    // effect.
    connect(ui->actShowHost, &QAction::triggered, this, &TFrmVozOvazer::showHostClick);
    connect(ui->actDisconnect, &QAction::triggered, this, &TFrmVozOvazer::disconnectClick);
    connect(ui->actHelp, &QAction::triggered, this, &TFrmVozOvazer::helpClick);
    connect(ui->actWebsite, &QAction::triggered, this, &TFrmVozOvazer::websiteClick);
    connect(ui->actAbout, &QAction::triggered, this, &TFrmVozOvazer::aboutClick);

    // The maintenance windows; messages go to an injected prompter only when one was set.
    const auto maintenancePrompter = [this] { return m_prompter == m_ownPrompter.get() ? nullptr : m_prompter; };
    // The lambda holds a copy of maintenancePrompter and calls it at the click, so a prompter set
    // later through setPrompter() still counts.
    connect(ui->actBackup, &QAction::triggered, this, [=, this] { maintenancemenu::backup(*this, this, maintenancePrompter()); });
    connect(ui->actRestore, &QAction::triggered, this, [=, this] { maintenancemenu::restore(*this, this, maintenancePrompter()); });
    connect(ui->actClearData, &QAction::triggered, this, [=, this] { maintenancemenu::clearData(*this, this, maintenancePrompter()); });
    connect(ui->actRepair, &QAction::triggered, this, [=, this] { maintenancemenu::repair(*this, this, maintenancePrompter()); });
    connect(ui->actBranchRights, &QAction::triggered, this,
            [=, this] { maintenancemenu::branchRights(*this, this, maintenancePrompter()); });
    // The account sets stay hidden unless the registry turns them on.
    const bool accountSets = AccountServerSettings::menusShown(m_registryPath);
    ui->actAccountSets->setVisible(accountSets);
    ui->actBillNumbers->setVisible(accountSets);
    connect(ui->actAccountSets, &QAction::triggered, this, [=, this] {
        if (maintenancemenu::accountSets(*this, this, m_registryPath, maintenancePrompter()))
            ExitClick();
    });
    connect(ui->actBillNumbers, &QAction::triggered, this,
            [=, this] { maintenancemenu::billNumbers(*this, this, m_registryPath, maintenancePrompter()); });

    // The headquarters link lives on its hidden tab; the address timers ask it to check its account.
    m_linkHost = std::make_unique<ConsoleLinkHost>(*this);
    // Works through *m_linkHost, which therefore has to be made first.
    m_link = std::make_unique<TransferConsole>(*m_linkHost, ui->bsSkinPageControl1, ui->bsSkinTabSheet4, ui->bsSkinStatusPanel4,
                                               ui->statusLayout);
    connect(this, &TFrmVozOvazer::headquartersCheckDue, m_link.get(), &TransferConsole::CheckHeadquartersAccount);
    connect(ui->btnDownloadSettings, &QPushButton::clicked, m_link.get(), &TransferConsole::definitionsClick);

    connect(&m_core, &ServerCore::connectionAdded, this, &TFrmVozOvazer::addConnectionRow);
    connect(&m_core, &ServerCore::connectionRemoved, this, &TFrmVozOvazer::removeConnectionRow);
}

// The timers are members and also children of the window. As members they are destroyed before the
// base class deletes its children, and a destroyed timer leaves the child list, so none is deleted
// twice.
TFrmVozOvazer::~TFrmVozOvazer()
{
    UpdateTimer.stop();
    if (m_tray)
        m_tray->hide();
    // The ports go with the core; their last rows need no window any more.
    disconnect(&m_core, nullptr, this, nullptr);
}

// Returns early when the database check ends the startup: no timer, companion program or
// headquarters link has started by then, and the caller gets the result to act on. A result that
// is neither Ok nor final goes on without the schema upgrade.
dbcheck::Result TFrmVozOvazer::create()
{
    // Held off unless the registry says otherwise (netsettings::LinkOnValue).
    m_linkOff = !netsettings::linkOn(m_registryPath);
    ui->bsSkinPageControl1->setTabVisible(ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet4), !m_linkOff);

    // Without the branding file the console shows plain defaults and starts all the same.
    QString error;
    if (!branding::readBranding(ProgramFolder(), &m_branding, &error))
        logError(error);
    showBanner();

    ui->Edit1->setText(ReadNetSetting(QStringLiteral("ServerFBServer")));
    ui->Edit2->setText(ReadNetSetting(QStringLiteral("ServerFBPWD")));
    ui->Edit3->setText(ReadNetSetting(QStringLiteral("ServerFBCompany")));
    m_busyTicks = 0;

    const dbcheck::Result check = dbcheck::CheckDatabaseVersion(ProgramFolder(), m_con);
    if (check.status != dbcheck::Status::Ok)
        logError(check.detail.isEmpty() ? check.message() : check.message() + QLatin1Char(' ') + check.detail);
    if (check.endsStartup())
        return check;
    if (check.status == dbcheck::Status::Ok)
        upgradeDatabase();

    Timer2.start();
    Timer3.start(FirstRefreshMs);
    m_closeRequested = false;
    m_maintenanceOpen = false;
    startCompanion();
    if (!QDir().mkpath(dbbackup::backupFolder(ProgramFolder())))
        logError(QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(dbbackup::backupFolder(ProgramFolder()))));
    // Called once by hand, so that the clock panel is not left unfilled until the first tick a
    // second later.
    Timer2Timer();
    if (!m_linkOff)
        m_link->start();
    return check;
}

// Writes the outcome of the upgrade to the log item by item. Problems and wrong values also go
// into m_startupNotes, which is cleared first so that it holds the notes of one run. Three wrong
// values make three log lines but a single note.
void TFrmVozOvazer::upgradeDatabase()
{
    m_startupNotes.clear();
    const schemaupgrade::Outcome outcome = schemaupgrade::run(m_con);
    for (const QString &name : outcome.addedTables)
        logError(QStringLiteral("Database upgrade: table %1 added").arg(name));
    for (const QString &name : outcome.addedColumns)
        logError(QStringLiteral("Database upgrade: column %1 added").arg(name));
    for (const QString &name : outcome.added)
        logError(QStringLiteral("Database upgrade: index %1 added").arg(name));
    for (const QString &name : outcome.dropped)
        logError(QStringLiteral("Database upgrade: index %1 dropped (another index serves its reads)").arg(name));
    for (const QString &name : outcome.addedRows)
        logError(QStringLiteral("Database upgrade: starting rows of %1 added").arg(name));
    for (const QString &name : outcome.mendedRows)
        logError(QStringLiteral("Database upgrade: shipped text of %1 mended").arg(name));
    for (const QString &problem : outcome.problems) {
        logError(problem);
        m_startupNotes << problem;
    }
    // Told once, in one note: the server works on with them.
    for (const QString &found : outcome.wrongValues)
        logError(found);
    if (!outcome.wrongValues.isEmpty())
        m_startupNotes << QStringLiteral("账目表中有以前存入的不合规数值：\n") + outcome.wrongValues.join(u'\n');
}

// The result says whether the port list was read whole. A false one does not stop the setup: the
// ports that did open still need their rows, the tray and the timer.
bool TFrmVozOvazer::InitializeConsole(bool fromService, QStringList *errors)
{
    const bool whole = m_core.InitializeConsole(fromService, errors);
    ui->actShowHost->setChecked(m_core.ShowHost());
    fillPortList();
    if (fromService) {
        m_actShowConsole->setVisible(false);
        m_actExit->setVisible(false);
    }
    showConnectionCount();
    showPauseState();
    setUpTray();
    UpdateTimer.start();
    // Where the desktop has no tray, the window itself is the way in.
    if (!fromService && !(m_tray && m_tray->isVisible()))
        ShowConsole();
    return whole;
}

// m_ending is set first, so that a window closed from here on is let go without questions or a
// second run of the close sequence. The daily copy is made after the ports have closed.
void TFrmVozOvazer::shutdown()
{
    m_ending = true;
    UpdateTimer.stop();
    m_core.closeConsole();
    makeDailyCopy();
}

// Does nothing as a service or when the icon exists already. Where no tray is available yet, the
// icon is made but not shown; m_shellSeen remembers that, and UpdateTimerTimer() shows the icon
// when a tray turns up.
void TFrmVozOvazer::setUpTray()
{
    if (FromService() || m_tray)
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon"));
    m_tray->setToolTip(windowTitle().left(TrayTipLength));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Many trays only report a single click; either click brings the console up.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            ShowConsole();
    });
    m_shellSeen = QSystemTrayIcon::isSystemTrayAvailable();
    if (m_shellSeen)
        m_tray->show();
}

void TFrmVozOvazer::ShowConsole()
{
    showNormal();
    raise();
    activateWindow();
}

void TFrmVozOvazer::startCompanion()
{
    // The companion program is optional: when it is not there nothing happens.
    const QString companion = shipped::readPath(ProgramFolder(), QStringLiteral("Kelvane"));
    const QFileInfo info(companion);
    if (!info.isFile() || !info.isExecutable())
        return;
    // Started detached, with the program folder as its working folder: it runs on when this
    // program ends, and its exit is not watched.
    if (!QProcess::startDetached(companion, {}, ProgramFolder()))
        logError(QStringLiteral("Cannot start %1").arg(QDir::toNativeSeparators(companion)));
}

void TFrmVozOvazer::showBanner()
{
    QPixmap picture;
    if (!m_branding.TImg.isEmpty() && picture.loadFromData(m_branding.TImg))
        ui->ImgBanner->setPixmap(picture);
    else
        ui->ImgBanner->clear();
}

// Registry values of the address-service accounts ------------------------------------------

QString TFrmVozOvazer::ReadNetSetting(const QString &name) const
{
    QString why;
    const QString value = netsettings::read(m_registryPath, name, &why);
    if (!why.isEmpty())
        m_core.logError(QStringLiteral("Cannot read the stored %1: %2").arg(name, why));
    return value;
}

bool TFrmVozOvazer::WriteNetSetting(const QString &name, const QString &value)
{
    QString why;
    const bool ok = netsettings::write(m_registryPath, name, value, &why);
    if (!ok)
        logError(QStringLiteral("Cannot store %1: %2").arg(name, why));
    return ok;
}

// Builds the HTTP look-up at first use unless another one was set. The object is kept in
// m_ownLookup and stays the window's.
AddressLookup *TFrmVozOvazer::addressLookup()
{
    if (!m_lookup) {
        // The URL is read at each refresh and look-up: a changed setting counts without a restart.
        const QString registryPath = m_registryPath;
        // The lambda carries its own copy of the path, so the look-up does not reach back into the
        // window.
        m_ownLookup = std::make_unique<HttpAddressLookup>([registryPath] { return HttpAddressLookup::configuredUrl(registryPath); });
        m_lookup = m_ownLookup.get();
    }
    return m_lookup;
}

// Only the pointer is stored; the caller keeps the object and must keep it alive while it is set.
// With null, the next addressLookup() builds the window's own again.
void TFrmVozOvazer::setAddressLookup(AddressLookup *lookup)
{
    m_lookup = lookup;
}

AddressAccount TFrmVozOvazer::ownAccount() const
{
    // The order is company, account, password, while the fields are numbered differently: Edit3 is
    // the company, Edit1 the account and Edit2 the password.
    return {ui->Edit3->text(), ui->Edit1->text(), ui->Edit2->text()};
}

AddressReply *TFrmVozOvazer::LookupPartnerAddress(const QString &company, const QString &account, const QString &password)
{
    return addressLookup()->lookup({company, account, password});
}

void TFrmVozOvazer::StartAddressRefresh()
{
    const AddressAccount account{ui->Edit3->text(), ui->Edit1->text(), ui->Edit2->text()};
    if (account.company.isEmpty() || account.account.isEmpty() || account.password.isEmpty())
        return;
    // One at a time: a slow service must not pile up refreshes.
    if (m_refresh)
        return;
    auto *job = new VKRApp(addressLookup(), account, this);
    m_refresh = job;
    // Connected before start(), so that an answer given at once would not be missed.
    connect(job, &VKRApp::done, this, &TFrmVozOvazer::addressRefreshed);
    job->start();
}

void TFrmVozOvazer::addressRefreshed(const QString &address, const QString &error)
{
    ui->bsSkinStatusPanel2->setText(QStringLiteral("[本地]") + address);
    // Once per kind of failure, not once a minute.
    if (!error.isEmpty() && error != m_lastRefreshError)
        logError(QStringLiteral("Address refresh: %1").arg(error));
    // Stored after a success too, as an empty text, so the same failure is logged again once the
    // service has recovered in between: failure, failure, success, failure gives two log lines.
    m_lastRefreshError = error;
}

void TFrmVozOvazer::loginClick()
{
    const QString account = ui->Edit1->text();
    const QString password = ui->Edit2->text();
    const QString company = ui->Edit3->text();
    if (account.isEmpty() || password.isEmpty() || company.isEmpty()) {
        m_prompter->inform(QStringLiteral("请输入账户，密码，公司信息！"));
        return;
    }
    // Refused when all three values equal the stored LS account; one difference is enough to pass.
    // Nothing has been written at this point, so a refusal leaves the stored account as it was.
    if (company == ReadNetSetting(QStringLiteral("LSCompany")) && account == ReadNetSetting(QStringLiteral("LSServer"))
        && password == ReadNetSetting(QStringLiteral("LSPWD"))) {
        m_prompter->inform(QStringLiteral("本地账号和连锁账号不能一样！"));
        return;
    }
    WriteNetSetting(QStringLiteral("ServerFBServer"), account);
    WriteNetSetting(QStringLiteral("ServerFBPWD"), password);
    WriteNetSetting(QStringLiteral("ServerFBCompany"), company);
    // Works from the fields, not from the registry, so a value that could not be stored does not
    // hold it up. If a refresh is still running this call does nothing, and a later Timer3 tick
    // picks up the new account.
    StartAddressRefresh();
}

void TFrmVozOvazer::clearAccountClick()
{
    ui->Edit1->clear();
    ui->Edit2->clear();
    ui->Edit3->clear();
    // Empties the LS account as well, though the three fields above show only the ServerFB one.
    // With the fields empty, StartAddressRefresh() returns without asking the service.
    for (const char *name : {"ServerFBServer", "ServerFBPWD", "ServerFBCompany", "LSServer", "LSPWD", "LSCompany"})
        WriteNetSetting(QLatin1String(name), QString());
}

// Timers ------------------------------------------------------------------------------------

bool TFrmVozOvazer::selectedPortOpen() const
{
    const TSocketDispatcher *dispatcher = SelectedDispatcher();
    return dispatcher && dispatcher->isOpen();
}

// The gate for Timer3 and UpdateTimer; the clock of Timer2 runs regardless. It looks at the
// selected port alone, so pausing that one holds the refreshes even while other ports listen.
bool TFrmVozOvazer::timersMayRun() const
{
    return selectedPortOpen() && !m_maintenanceOpen && !m_busy;
}

void TFrmVozOvazer::Timer2Timer()
{
    ui->bsSkinStatusPanel1->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm:ss")));
    if (m_busy) {
        // A busy mark that is not taken back would hold the other timers for good, so it is
        // dropped after a limit. The count is raised before it is compared: with a limit of 5, the
        // mark would fall on the sixth tick, about six seconds on.
        if (++m_busyTicks > BusyLimitTicks) {
            m_busy = false;
            m_busyTicks = 0;
        }
    } else {
        // Each busy spell is counted from zero.
        m_busyTicks = 0;
    }
    // Repeated every tick, so a port opened or closed elsewhere shows within about a second.
    showPauseState();
}

void TFrmVozOvazer::Timer3Timer()
{
    // A tick that finds the port closed or maintenance running just waits for the next one.
    if (!timersMayRun())
        return;
    StartAddressRefresh();
    emit headquartersCheckDue();
    // The slower pace begins after a tick that really ran. If the port is still closed at startup,
    // the timer goes on trying at the short first interval.
    if (!m_firstRefreshDone) {
        m_firstRefreshDone = true;
        Timer3.setInterval(RefreshMs);
    }
}

void TFrmVozOvazer::UpdateTimerTimer()
{
    if (!timersMayRun() || FromService() || !m_tray)
        return;
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // Acts on a change only. Without this test, a desktop with no tray would have its hidden
    // console raised again every two seconds.
    if (available == m_shellSeen)
        return;
    m_shellSeen = available;
    if (available) {
        // A tray that came back knows nothing of the icon: add it again.
        m_tray->hide();
        m_tray->show();
    } else if (!isVisible()) {
        // The tray went away: the hidden console would be out of reach.
        ShowConsole();
    }
}

// Ports -------------------------------------------------------------------------------------

void TFrmVozOvazer::fillPortList()
{
    {
        // Clearing and filling the list can move its current row, which would call SelectPort()
        // and change the core's selection before it is read below. Row numbers equal the indexes
        // in m_core.ports(), and the other port slots rely on that.
        const QSignalBlocker blocker(ui->PortList);
        ui->PortList->clear();
        for (const TSocketDispatcher *dispatcher : m_core.ports())
            ui->PortList->addItem(QString::number(dispatcher->Port()));
        ui->PortList->setCurrentRow(m_core.SelectedPort());
    }
    showPortSettings();
}

void TFrmVozOvazer::SelectPort(int index)
{
    // An index of -1 is passed on even when nothing is selected, because the core takes it as the
    // first port.
    if (index >= 0 && index == m_core.SelectedPort())
        return;
    m_core.SelectPort(index);
    {
        const QSignalBlocker blocker(ui->PortList);
        // The row comes from the core, not from the index asked for: SelectPort(-1) with two ports
        // highlights row 0. The blocker keeps this from calling SelectPort() again.
        ui->PortList->setCurrentRow(m_core.SelectedPort());
    }
    showPortSettings();
    showPauseState();
}

void TFrmVozOvazer::showPortSettings()
{
    const TSocketDispatcher *dispatcher = SelectedDispatcher();
    // With no port selected the fields are greyed out and keep the values they last showed.
    for (QWidget *edit : {static_cast<QWidget *>(ui->PortNo), static_cast<QWidget *>(ui->ThreadSize),
                          static_cast<QWidget *>(ui->Timeout), static_cast<QWidget *>(ui->InterceptGUID)})
        edit->setEnabled(dispatcher != nullptr);
    if (!dispatcher)
        return;
    const PortSettings settings = dispatcher->settings();
    // What an operator types is 1 to 32767; a port outside (0 or above, written into the settings
    // file for tests) is shown as it is and kept when other settings are saved.
    ui->PortNo->setRange(qMin(1, settings.Port), qMax(MaxTypedPort, settings.Port));
    // Must come after the range, since a spin box clamps its value. Port 40000 widens the range to
    // 1 to 40000, and port 0 gives 0 to 32767.
    ui->PortNo->setValue(settings.Port);
    ui->ThreadSize->setValue(settings.ThreadCacheSize);
    ui->InterceptGUID->setText(settings.InterceptGUID);
    ui->Timeout->setValue(settings.Timeout);
}

void TFrmVozOvazer::addPortClick()
{
    // Counts on from the number in the field, not from the highest port in the list: 5000 proposes
    // 5001. From 32767 the next would be 32768, above the limit, so it is logged and no port is
    // added; from 40000 the limit is 65535 and 40001 passes.
    const int port = ui->PortNo->value() + 1;
    // Beyond 32767 only after a port already set there in the settings file (tests).
    const int limit = ui->PortNo->value() > MaxTypedPort ? 65535 : MaxTypedPort;
    if (port > limit) {
        logError(QStringLiteral("No port can follow port %1").arg(ui->PortNo->value()));
        return;
    }
    PortSettings settings;
    settings.Port = port;
    m_core.AddPort(settings);   // closed until its settings are saved
    {
        const QSignalBlocker blocker(ui->PortList);
        ui->PortList->addItem(QString::number(port));
    }
    // The new port is taken to be the last one in the core's list, as it is in PortList.
    SelectPort(int(m_core.ports().size()) - 1);
    ui->Pages->setCurrentWidget(ui->PropertiesPage);
    ui->PortNo->setFocus();
    ui->PortNo->selectAll();
}

void TFrmVozOvazer::removePortClick()
{
    const int index = m_core.SelectedPort();
    if (index < 0)
        return;
    m_core.DeletePort(index);
    {
        const QSignalBlocker blocker(ui->PortList);
        // takeItem hands the row over to the caller, so it is deleted here. Signals are blocked
        // because taking the current row moves the selection, which would call SelectPort() in the
        // middle of the removal.
        delete ui->PortList->takeItem(index);
    }
    SelectPort(0);
}

void TFrmVozOvazer::saveClick()
{
    const int index = m_core.SelectedPort();
    TSocketDispatcher *dispatcher = SelectedDispatcher();
    if (!dispatcher)
        return;
    // Taking new settings closes the port and ends its connections, so the operator is asked
    // first. After a no, neither the port nor the typed values have changed.
    if (dispatcher->activeConnections() > 0
        && !m_prompter->confirm(QStringLiteral("有客户端正在连接，不能更改设置。断开这些连接吗？")))
        return;
    // Takes over a number that is still being typed before value() is read.
    ui->PortNo->interpretText();
    ui->ThreadSize->interpretText();
    ui->Timeout->interpretText();
    // Starts from the port's present settings, so whatever this page does not show is carried over
    // unchanged.
    PortSettings settings = dispatcher->settings();
    settings.Port = ui->PortNo->value();
    settings.ThreadCacheSize = ui->ThreadSize->value();
    settings.InterceptGUID = ui->InterceptGUID->text();
    settings.Timeout = ui->Timeout->value();
    m_core.ChangePortSettings(index, settings);   // a port that cannot listen is logged and stays closed
    if (QListWidgetItem *item = ui->PortList->item(index))
        item->setText(QString::number(settings.Port));
    showPauseState();
}

void TFrmVozOvazer::togglePause()
{
    TSocketDispatcher *dispatcher = SelectedDispatcher();
    if (!dispatcher)
        return;
    if (dispatcher->isOpen()) {
        dispatcher->Close();
    } else {
        QString why;
        if (!dispatcher->Open(&why))
            logError(QStringLiteral("Error opening port %1 with error: %2").arg(dispatcher->Port()).arg(why));
    }
    // Reads the port's real state, so after a failed open the console still shows it as paused.
    showPauseState();
}

// Brings the menu text and the status panel into line with the selected port. Without a selected
// port the state does not count as paused.
void TFrmVozOvazer::showPauseState()
{
    const bool paused = SelectedDispatcher() && !selectedPortOpen();
    // The menu item always says what it will do to the port selected now.
    ui->actPause->setText(paused ? QStringLiteral("启动服务") : QStringLiteral("暂停服务"));
    // The panel's own text tells whether the pause is on show. Only that text is replaced by the
    // count, so other contents survive the call made each second.
    if (paused)
        ui->bsSkinStatusPanel3->setText(PausedText);
    else if (ui->bsSkinStatusPanel3->text() == PausedText)
        showConnectionCount();
}

void TFrmVozOvazer::closeSelectedPort()
{
    if (TSocketDispatcher *dispatcher = SelectedDispatcher(); dispatcher && dispatcher->isOpen())
        dispatcher->Close();
    showPauseState();
}

// Leaves an open port as it is, so unlike togglePause() it can be called in either state.
void TFrmVozOvazer::openSelectedPort()
{
    TSocketDispatcher *dispatcher = SelectedDispatcher();
    QString why;
    if (dispatcher && !dispatcher->isOpen() && !dispatcher->Open(&why))
        logError(QStringLiteral("Error opening port %1 with error: %2").arg(dispatcher->Port()).arg(why));
    showPauseState();
}

// Frees the database file for work that needs it alone: the ports close first, so that their
// clients are gone when the connection goes. Pair each call with reacquireDatabase(), because a
// second release in a row would find the ports closed and forget which ones to reopen.
void TFrmVozOvazer::releaseDatabase()
{
    m_released.clear();
    for (TSocketDispatcher *dispatcher : m_core.ports()) {
        if (dispatcher->isOpen()) {
            dispatcher->Close();
            // Ports that were already paused are not noted down, and so stay paused afterwards.
            m_released.append(dispatcher);
        }
    }
    // Remembered for the same reason: a connection that was not open is not opened by
    // reacquireDatabase().
    m_conReleased = m_con.isOpen();
    m_con.close();
    showPauseState();
}

void TFrmVozOvazer::reacquireDatabase()
{
    // The list holds guarded pointers: a port deleted in the meantime reads as null and is
    // skipped. One port that cannot open is logged, and the others are still tried.
    for (const QPointer<TSocketDispatcher> &dispatcher : std::as_const(m_released)) {
        QString why;
        if (dispatcher && !dispatcher->isOpen() && !dispatcher->Open(&why))
            logError(QStringLiteral("Error opening port %1 with error: %2").arg(dispatcher->Port()).arg(why));
    }
    m_released.clear();
    QString error;
    if (m_conReleased && !m_con.open(dbcheck::databasePath(ProgramFolder()), SqliteDb::OpenMode::ReadWrite, &error))
        logError(QStringLiteral("Cannot open the shop database again: %1").arg(error));
    m_conReleased = false;
    showPauseState();
}

// Connections -------------------------------------------------------------------------------

void TFrmVozOvazer::addConnectionRow(const ServerCore::ConnectionRow &row)
{
    auto *item = new QTreeWidgetItem({QString::number(row.port), row.address, QString(),
                                      row.lastActivity.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    // The id is what finds the row again later; port and address can repeat between connections.
    // It has to be set before showHostOf(), which reads it back.
    item->setData(0, Qt::UserRole, row.id);
    ui->ConnectionList->addTopLevelItem(item);
    showHostOf(item);
    showConnectionCount();
}

void TFrmVozOvazer::removeConnectionRow(quint64 id)
{
    // For an id without a row this deletes a null pointer, which does nothing. Deleting an item
    // also takes it out of the list.
    delete connectionItem(id);
    showConnectionCount();
}

QTreeWidgetItem *TFrmVozOvazer::connectionItem(quint64 id) const
{
    for (int i = 0; i < ui->ConnectionList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ui->ConnectionList->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toULongLong() == id)
            return item;
    }
    return nullptr;
}

void TFrmVozOvazer::showHostOf(QTreeWidgetItem *item)
{
    if (!m_core.ShowHost()) {
        item->setText(2, NotShown);
        return;
    }
    // The reverse lookup answers later; the window never waits for it.
    item->setText(2, Unknown);
    // The answer carries the id and not the item, because the row may be deleted before the name
    // arrives. With the window as context, an answer that comes after its end is dropped.
    const quint64 id = item->data(0, Qt::UserRole).toULongLong();
    const QString address = item->text(1);
    QHostInfo::lookupHost(address, this, [this, id, address](const QHostInfo &info) {
        QTreeWidgetItem *row = connectionItem(id);
        // The host switch may have been turned off while the look-up ran; the row then keeps its
        // "not shown" text.
        if (!row || !m_core.ShowHost())
            return;
        // When an address has no name, the look-up can hand back the address itself. That is no
        // news, so the row stays at "unknown".
        const QString name = info.hostName();
        if (info.error() == QHostInfo::NoError && !name.isEmpty() && name != address)
            row->setText(2, name);
    });
}

void TFrmVozOvazer::showHostClick(bool on)
{
    m_core.setShowHost(on);
    ui->actShowHost->setChecked(on);
    for (int i = 0; i < ui->ConnectionList->topLevelItemCount(); ++i)
        showHostOf(ui->ConnectionList->topLevelItem(i));
}

void TFrmVozOvazer::disconnectClick()
{
    const QList<QTreeWidgetItem *> selected = ui->ConnectionList->selectedItems();
    if (selected.isEmpty())
        return;
    if (!m_prompter->confirm(QStringLiteral("断开服务，可能会导致连接客户端引起应用出错，继续？")))
        return;
    // The ids are copied out before any connection is dropped: a drop can delete rows, and the
    // item pointers in the selection would then dangle.
    QList<quint64> ids;
    for (const QTreeWidgetItem *item : selected)
        ids.append(item->data(0, Qt::UserRole).toULongLong());
    // Each row goes when its connection has ended.
    for (quint64 id : std::as_const(ids))
        m_core.dropConnection(id);
}

void TFrmVozOvazer::showConnectionCount()
{
    // The pause notice has precedence while the selected port is closed. Once it is open again,
    // showPauseState() comes here to put the count back, which covers the connections of all
    // ports.
    if (ui->bsSkinStatusPanel3->text() == PausedText && SelectedDispatcher() && !selectedPortOpen())
        return;
    ui->bsSkinStatusPanel3->setText(QStringLiteral("当前连接数：%1").arg(m_core.connections().size()));
}

// Start with the desktop, help, about ---------------------------------------------------------

QString TFrmVozOvazer::autostartFile() const
{
    const QString folder = m_autostartFolder.isEmpty()
        ? QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("autostart"))
        : m_autostartFolder;
    // Desktops that follow the freedesktop autostart convention run the entries in this folder at
    // login, so the file's presence is the setting itself.
    return QDir(folder).filePath(QStringLiteral("KOVA.desktop"));
}

void TFrmVozOvazer::autoStartClick(bool on)
{
    const QString path = autostartFile();
    if (!on) {
        // Switching off when there is no entry is not an error.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            logError(QStringLiteral("Cannot remove %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Both paths go through execArgument, so that folders with spaces or percent signs reach the
    // program as single arguments.
    const QString exec = execArgument(QCoreApplication::applicationFilePath()) + QStringLiteral(" --home ")
        + execArgument(ProgramFolder());
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n")
                              .arg(windowTitle(), exec);
    // The folder may not exist yet on a new account, so it is made first. The entry replaces an
    // old one at commit, and a failure at any step leaves the old entry in place.
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
        || file.write(entry.toUtf8()) < 0 || !file.commit())
        logError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

void TFrmVozOvazer::helpClick()
{
    const QString help = shipped::readPath(ProgramFolder(), QStringLiteral("iphlp.chm"));
    if (!QFileInfo::exists(help)) {
        logError(QStringLiteral("Cannot open the help file %1").arg(QDir::toNativeSeparators(help)));
        m_prompter->inform(QStringLiteral("没有找到帮助文件 iphlp.chm，请向软件供应商索取。"));
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help))) {
        logError(QStringLiteral("Cannot open the help file %1").arg(QDir::toNativeSeparators(help)));
        m_prompter->inform(QStringLiteral("无法打开帮助文件 %1，系统中没有能打开它的程序。").arg(QDir::toNativeSeparators(help)));
    }
}

void TFrmVozOvazer::websiteClick()
{
    const QString address = m_branding.Http.trimmed();
    // Lets an address stored without its scheme work: a bare host name gets http in front.
    const QUrl url = QUrl::fromUserInput(address);
    if (address.isEmpty() || !url.isValid() || !QDesktopServices::openUrl(url)) {
        logError(QStringLiteral("Cannot open the web address \"%1\"").arg(address));
        m_prompter->inform(address.isEmpty() ? QStringLiteral("还没有设置官方网站的网址。")
                                             : QStringLiteral("无法打开网址 %1。").arg(address));
    }
}

void TFrmVozOvazer::aboutClick()
{
    TFrmAbout about(m_branding, this);
    about.exec();
}

bool TFrmVozOvazer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->bsSkinStatusPanel1 && event->type() == QEvent::MouseButtonDblClick) {
        // btnPause speaks for all three buttons, which are switched together. The double click is
        // used up here and does not reach the panel.
        const bool show = !ui->btnPause->isVisible();
        for (QWidget *button : {ui->btnDownloadSettings, ui->btnPause, ui->btnDownload})
            button->setVisible(show);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Closing -----------------------------------------------------------------------------------

void TFrmVozOvazer::setPrompter(MaintenancePrompter *prompter)
{
    // Null brings back the window's own dialogs. A prompter passed in stays the caller's and must
    // live as long as it is set.
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

void TFrmVozOvazer::makeDailyCopy()
{
    QString error;
    // A failed copy is logged and does not hold up the closing.
    if (!dbbackup::makeDailyCopy(ProgramFolder(), QDate::currentDate(), &error, dbbackup::dailyCopyDays(m_registryPath)))
        logError(QStringLiteral("Daily copy failed: %1").arg(error));
}

// Decides whether the window may close, and saves the port settings and makes the daily copy when
// it may. m_closeRequested tells leaving the program from merely closing the window to the tray:
// in the second case clients stay connected, so nothing is asked. It is false again on return,
// whatever the answer.
bool TFrmVozOvazer::CloseQuery()
{
    // The question below runs its own event loop, in which a tick could bring the console up. Both
    // ways out start the timer again.
    UpdateTimer.stop();
    if (m_closeRequested && !FromService() && !m_core.connections().isEmpty()) {
        m_closeRequested = false;
        if (!m_prompter->confirm(QStringLiteral("有客户端正在连接，不能退出。断开这些连接吗？"))) {
            UpdateTimer.start();
            return false;
        }
        closeSelectedPort();
    }
    m_closeRequested = false;
    m_core.SavePortSettings();
    makeDailyCopy();
    UpdateTimer.start();
    return true;
}

void TFrmVozOvazer::ExitClick()
{
    // A maintenance window may be replacing the database file: it finishes first.
    if (m_maintenanceOpen) {
        ShowConsole();
        return;
    }
    // Has to be set before CloseQuery(), which asks about connected clients only when it is.
    m_closeRequested = true;
    if (!CloseQuery())
        return;
    // Set before the signal goes out, since whoever handles it may quit the application, and
    // closeEvent() then has to let the window go at once.
    m_ending = true;
    hide();
    emit programEnds();
}

void TFrmVozOvazer::closeEvent(QCloseEvent *event)
{
    // Quitting the application closes every window once more; the close sequence has run by then.
    if (m_ending) {
        event->accept();
        return;
    }
    // With no tray icon to come back through, closing the window is leaving the program.
    const bool ends = !(m_tray && m_tray->isVisible());
    // With a visible tray icon this stays false: the window disappears, the ports keep listening,
    // and the icon brings the console back.
    if (ends)
        m_closeRequested = true;
    // The operator chose to stay, so the window remains open and the program goes on.
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    if (ends) {
        m_ending = true;
        emit programEnds();
    }
}
