/*
 * Ties the widgets of the headquarters page to the link and its transfers, which run from buttons
 * or on a schedule. start loads the account and the schedule; Timer11 then makes the start-up pass
 * and sets Timer22 going, which counts minutes for each group and runs those that are due. The
 * link calls back through the LinkView methods for the log, gauge, messages and windows. Buttons
 * and timers share the host's busy flag, and the account fields on the page are copied into the
 * link before connecting.
 */
#include "TransferConsole.h"
#include "ui_LinkPage.h"

#include "TFrmFDStore.h"
#include "TFrmProcess.h"
#include "TFrmRegFD.h"
#include "TFrmSet.h"
#include "TFrmSetTime.h"
#include "TFrmimg.h"
#include "TFrmupdownset.h"

#include "server/maintenance/MaintenancePrompter.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>

using namespace hqlink;

namespace {

const QString BusyText = QStringLiteral("系统正在数据运转中.....");
// Checked by Timer22Timer, which clears the whole log once it holds more lines than this.
constexpr int LogLimit = 1000;

} // namespace

TransferConsole::TransferConsole(LinkHost &host, QTabWidget *tabs, QWidget *page, QLabel *statusPanel4, QLayout *statusBar)
    : m_host(host)
    , ui(std::make_unique<Ui::LinkPage>())
    , m_tabs(tabs)
    , m_page(page)
    , m_status4(statusPanel4)
    , m_dialogs(std::make_unique<DialogPrompter>(page))
{
    auto *content = new QWidget(page);
    ui->setupUi(content);
    if (!page->layout()) {
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    page->layout()->addWidget(content);
    m_lblPort = new QLabel(QStringLiteral("--"), page);
    m_lblPort->setObjectName(QStringLiteral("LblPort"));
    if (statusBar)
        statusBar->addWidget(m_lblPort);

    // The link gets this object as its view, so the widgets are set up first. The transfers hold
    // on to the link and are declared after it, so they are destroyed before it.
    m_link = std::make_unique<HeadquartersLink>(host, *this);
    m_transfers = std::make_unique<LinkTransfers>(*m_link);
    // The order matters: Timer11Timer takes base, VIP and stock as entries 0, 1 and 2. The fourth
    // value tells whether the number column counts hours (true) or minutes.
    m_groups = {
        {"isBase", "BaseisOpen", "BaseNum", true, {QStringLiteral("DownloadBaseData"), QStringLiteral("DownloadSecondKind")}},
        {"isVIP", "VIPisOpen", "VIPNum", true, {QStringLiteral("DownloadMemberHistory")}},
        {"isStock", "StockisOpen", "StockNum", true, LinkTransfers::group(QStringLiteral("下载配送数据"))},
        {"isPS", nullptr, "PSNum", true, LinkTransfers::group(QStringLiteral("上传配送数据"))},
        {"isSale", nullptr, "SaleNum", false, LinkTransfers::group(QStringLiteral("上传销售数据"))},
        {"isStore", nullptr, "StroeNum", false, LinkTransfers::group(QStringLiteral("上传库存数据"))},
    };

    Timer11.setObjectName(QStringLiteral("Timer11"));
    Timer11.setInterval(30000);
    Timer22.setObjectName(QStringLiteral("Timer22"));
    Timer22.setInterval(60000);
    connect(&Timer11, &QTimer::timeout, this, &TransferConsole::Timer11Timer);
    connect(&Timer22, &QTimer::timeout, this, &TransferConsole::Timer22Timer);

    connect(ui->sbtServer, &QPushButton::clicked, this, &TransferConsole::loginClick);
    connect(ui->btnTransferSettings, &QPushButton::clicked, this, &TransferConsole::settingsClick);
    // The caption is the key by which runButton finds the transfers, so changing a button's text
    // changes what it runs.
    for (QPushButton *button : {ui->bsSkinButton4, ui->bsSkinButton5, ui->bsSkinButton6, ui->bsSkinButton7, ui->bsSkinButton8, ui->bsSkinButton9})
        connect(button, &QPushButton::clicked, this, [this, button] { runButton(button->text()); });
    connect(ui->bsSkinButton10, &QPushButton::clicked, this, &TransferConsole::pictureClick);
    connect(ui->bsSkinButton11, &QPushButton::clicked, this, &TransferConsole::branchStockClick);
    connect(ui->bsSkinButton13, &QPushButton::clicked, this, &TransferConsole::timesClick);
    connect(ui->bsSkinMemo1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu;
        menu.addAction(QStringLiteral("清除事件日志"), this, &TransferConsole::clearLog);
        menu.exec(ui->bsSkinMemo1->mapToGlobal(at));
    });
    // Coming back to this page always shows its first inner tab.
    if (m_tabs)
        connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
            if (m_tabs->widget(index) == m_page)
                ui->bsSkinPageControl2->setCurrentIndex(0);
        });
}

TransferConsole::~TransferConsole()
{
    Timer11.stop();
    Timer22.stop();
    // The wait window belongs to the page's top-level window, not to this object. The QPointer is
    // null if that window has already destroyed it.
    if (m_wait)
        delete m_wait;
}

MaintenancePrompter &TransferConsole::prompter()
{
    return m_prompter ? *m_prompter : *m_dialogs;
}

int TransferConsole::runWindow(QDialog *dialog)
{
    return m_run ? m_run(dialog) : dialog->exec();
}

// Hands the account as it stands on screen to the link, so edits count for the next connection
// even if they were never stored. Only the port is trimmed.
void TransferConsole::takeAccountFields()
{
    m_link->company = ui->edtServerCompany->text();
    m_link->account = ui->edtServerAccount->text();
    m_link->password = ui->edtServerPWD->text();
    m_link->portText = ui->edtServerPort->text().trimmed();
}

void TransferConsole::start()
{
    // The stored account has to reach the fields before anything calls takeAccountFields, which
    // would otherwise overwrite it with empty text.
    m_link->loadStoredAccount();
    ui->edtServerCompany->setText(m_link->company);
    ui->edtServerAccount->setText(m_link->account);
    ui->edtServerPWD->setText(m_link->password);
    ui->edtServerPort->setText(m_link->portText);
    LoadTransferSettings();
    // An enrolled branch runs its schedule after a restart too.
    if (!m_host.readNetSetting(QStringLiteral("FDGUID")).isEmpty())
        Timer11.start();
}

// Refreshes the groups' copies of the schedule; on a LinkError it is logged and they keep the
// values they had. The counters are not reset: a group at 90 minutes whose interval drops from 2
// hours to 1 is due on the next pass, as 91 is past 60.
void TransferConsole::LoadTransferSettings()
{
    try {
        SysInit &settings = m_link->sysinit();
        const DataPacket row = settings.settings();
        const RowRef values(row, 0);
        for (Group &group : m_groups) {
            group.on = truthOf(values[QLatin1String(group.onColumn)]);
            // Groups without a start column are not looked up and do not run at start.
            group.runAtStart = group.startColumn && truthOf(values[QLatin1String(group.startColumn)]);
            group.num = values[QLatin1String(group.numColumn)].toInt();
        }
    } catch (const LinkError &error) {
        m_host.logError(error.message);
    }
    usePortSetting();
}

void TransferConsole::usePortSetting()
{
    const QString port = m_host.readNetSetting(QStringLiteral("LSPort"));
    bool number = false;
    // An empty setting gives 211 without a log line, "8080" gives 8080, and "21x" is logged and
    // gives 211.
    const int value = (port.isEmpty() ? QStringLiteral("211") : port).toInt(&number);
    if (!number)
        m_host.logError(QStringLiteral("The headquarters port \"%1\" is not a number; 211 is used").arg(port.left(20)));
    m_link->setHQPort(number ? value : 211);
    m_lblPort->setText(QStringLiteral("连接端口：%1").arg(m_link->HQPort()));
}

void TransferConsole::CheckHeadquartersAccount()
{
    takeAccountFields();
    m_link->CheckHeadquartersAccount();
}

void TransferConsole::loginClick()
{
    // The button stays disabled during the login, so a second click cannot start another one.
    ui->sbtServer->setEnabled(false);
    takeAccountFields();
    // The port just stored is the one the transfers use from now on, not after a restart.
    if (m_link->HeadquartersLogin())
        usePortSetting();
    ui->sbtServer->setEnabled(true);
}

void TransferConsole::runTransfers(const QStringList &names)
{
    for (const QString &name : names)
        m_transfers->run(name);
}

// Runs the transfers belonging to a button's caption, unless others are running or the connection
// fails. The page shows its first inner tab while they run and its second when they are done.
void TransferConsole::runButton(const QString &caption)
{
    if (m_host.busy()) {
        m_link->showMessage(BusyText);
        return;
    }
    takeAccountFields();
    if (!m_link->ConnectHeadquarters())
        return;
    ui->bsSkinPageControl2->setCurrentIndex(0);
    runTransfers(LinkTransfers::group(caption));
    ui->bsSkinPageControl2->setCurrentIndex(1);
}

void TransferConsole::pictureClick()
{
    if (m_host.busy()) {
        m_link->showMessage(QStringLiteral("系统正在数据转中....."));
        return;
    }
    takeAccountFields();
    if (!m_link->ConnectHeadquarters())
        return;
    // The host is told that a window is open for as long as the modal window runs.
    m_host.setSettingsOpen(true);
    TFrmimg window(*m_link, m_page);
    runWindow(&window);
    m_host.setSettingsOpen(false);
}

void TransferConsole::branchStockClick()
{
    takeAccountFields();
    if (!m_link->ConnectHeadquarters())
        return;
    // Opened during a transfer, it leaves that transfer's Busy as it found it.
    const bool wasBusy = m_host.busy();
    // If a transfer was already running, wasBusy is true and the flag stays set after the window
    // closes; otherwise it is cleared.
    m_host.setBusy(true);
    TFrmFDStore window(*m_link, m_page);
    window.setPrompter(m_prompter);
    runWindow(&window);
    m_host.setBusy(wasBusy);
}

void TransferConsole::timesClick()
{
    if (m_host.busy()) {
        m_link->showMessage(BusyText);
        return;
    }
    try {
        // Both timers return while the host is busy, so no scheduled transfer starts while the
        // times are being edited.
        m_host.setBusy(true);
        TFrmSetTime window(m_link->sysinit(), m_page);
        window.setPrompter(m_prompter);
        runWindow(&window);
    } catch (const LinkError &error) {
        prompter().warn(error.message);
    }
    // Reached after a LinkError too. Clearing is right here because the check at the top let only
    // an idle host through.
    m_host.setBusy(false);
}

void TransferConsole::settingsClick()
{
    try {
        m_host.setSettingsOpen(true);
        TFrmSet window(m_link->sysinit(), m_page);
        window.setPrompter(m_prompter);
        // Reloading at once lets the schedule follow the saved values without a restart.
        window.setOnSaved([this] { LoadTransferSettings(); });
        runWindow(&window);
    } catch (const LinkError &error) {
        prompter().warn(error.message);
    }
    m_host.setSettingsOpen(false);
}

void TransferConsole::definitionsClick()
{
    TFrmupdownset window(*m_link, m_page);
    window.setPrompter(m_prompter);
    runWindow(&window);
}

// Starting a QTimer that is already running begins its interval again, so the next pass is then a
// full 60 seconds away.
void TransferConsole::setTimer22(bool on)
{
    if (on)
        Timer22.start();
    else
        Timer22.stop();
}

void TransferConsole::setTimer11(bool on)
{
    if (on)
        Timer11.start();
    else
        Timer11.stop();
}

// Makes the start-up pass once the account is connected, then starts the schedule. While Timer22
// runs, a tick does nothing; if Timer22 has been stopped, a later tick starts it again.
void TransferConsole::Timer11Timer()
{
    if (m_host.linkOff() || m_host.busy())
        return;
    // The text of the status label serves as the connection state, so its wording matters here.
    // Without a status label accountStatus() is empty and the schedule does not begin.
    if (!accountStatus().contains(QStringLiteral("连接成功")) || Timer22.isActive())
        return;
    // Transfers can let events through, so the timer is stopped to keep a tick from entering this
    // method again.
    Timer11.stop();
    takeAccountFields();
    Group &base = m_groups[0];
    Group &vip = m_groups[1];
    Group &stock = m_groups[2];
    // The flag is cleared once the group gets its connection, so the downloads are not repeated. A
    // failed connection leaves it set for a later start-up pass.
    if (base.on && base.runAtStart && m_link->ConnectHeadquarters()) {
        base.runAtStart = false;
        // The start-up run puts two transfers ahead of the two that the scheduled base group has.
        runTransfers({QStringLiteral("UploadMemberChanges"), QStringLiteral("DownloadPointsRules"), QStringLiteral("DownloadBaseData"),
                      QStringLiteral("DownloadSecondKind")});
    }
    if (vip.on && vip.runAtStart && m_link->ConnectHeadquarters()) {
        runTransfers({QStringLiteral("DownloadMemberHistory")});
        vip.runAtStart = false;
    }
    if (stock.on && stock.runAtStart && m_link->ConnectHeadquarters()) {
        runTransfers(stock.transfers);
        stock.runAtStart = false;
    }
    Timer22.start();
    Timer11.start();
}

// Counts one minute for each group that is on and runs those that reach their limit. A number of 2
// in hours means 120 passes, 30 in minutes means 30, and 0 makes the group due on every pass.
// Passes skipped because the link is off or the host is busy are not counted, so the interval
// stretches by that time.
void TransferConsole::Timer22Timer()
{
    if (m_host.linkOff() || m_host.busy())
        return;
    if (logLineCount() > LogLimit)
        clearLog();
    for (Group &group : m_groups) {
        if (!group.on)
            continue;
        ++group.count;
        if (group.count < group.limit())
            continue;
        // The count is reset before connecting, so a failed connection waits a full interval
        // before the next try.
        group.count = 0;
        // Stopped during the transfers so that a tick handled in between cannot start a nested
        // pass. Several groups due in the same pass run one after another.
        Timer22.stop();
        takeAccountFields();
        if (m_link->ConnectHeadquarters())
            runTransfers(group.transfers);
        Timer22.start();
    }
}

// LinkView -------------------------------------------------------------------------------------

void TransferConsole::log(const QString &line)
{
    ui->bsSkinMemo1->appendPlainText(line);
}

void TransferConsole::clearLog()
{
    ui->bsSkinMemo1->clear();
}

int TransferConsole::logLineCount() const
{
    // An empty text document still has one block, so blockCount alone would report 1 for an empty
    // log.
    return ui->bsSkinMemo1->document()->isEmpty() ? 0 : ui->bsSkinMemo1->blockCount();
}

void TransferConsole::setGauge(int value, int maximum)
{
    // The maximum is at least 1 and the value is capped by it: a value of 5 with a maximum of 0
    // shows 1 of 1.
    ui->bsSkinGauge1->setMaximum(qMax(maximum, 1));
    ui->bsSkinGauge1->setValue(qMin(value, qMax(maximum, 1)));
}

void TransferConsole::stepGauge()
{
    ui->bsSkinGauge1->setValue(qMin(ui->bsSkinGauge1->value() + 1, ui->bsSkinGauge1->maximum()));
}

// Keeps the page alive during a transfer. Clicks and timer ticks are delivered here too, which is
// why the handlers test the busy flag.
void TransferConsole::processEvents()
{
    QCoreApplication::processEvents();
}

void TransferConsole::message(const QString &text)
{
    prompter().inform(text);
}

void TransferConsole::setGroupCaption(const QString &caption)
{
    ui->bsSkinGroupBox2->setTitle(caption);
}

void TransferConsole::setAccountStatus(const QString &text)
{
    if (m_status4)
        m_status4->setText(text);
}

// Reads back what setAccountStatus wrote; the label is the only place this class keeps the status.
QString TransferConsole::accountStatus() const
{
    return m_status4 ? m_status4->text() : QString();
}

bool TransferConsole::enrol(HeadquartersLink &link, const QString &guid)
{
    TFrmRegFD window(link, guid, m_page);
    window.setPrompter(m_prompter);
    runWindow(&window);
    // The window still exists after its modal run, so the result can be read from it.
    return window.Registered();
}

bool TransferConsole::trustCertificate(const QString &question)
{
    return prompter().confirm(question);
}

void TransferConsole::showWait(bool shown)
{
    if (shown) {
        // The window is created on first use and shown again later if closing has not destroyed
        // it.
        if (!m_wait)
            m_wait = new TFrmProcess(m_page->window());
        m_wait->showNow();
    } else if (m_wait) {
        m_wait->close();
    }
}
