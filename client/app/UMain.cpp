#include "UMain.h"
#include "ui_UMain.h"

#include "client/core/Captions.h"
#include "client/core/UAbout.h"
#include "client/core/UBG.h"
#include "client/core/UCDate.h"
#include "client/core/ClientValues.h"
#include "client/core/NavLinks.h"
#include "client/core/ProgramFolder.h"
#include "client/core/Prompts.h"
#include "client/core/Rights.h"
#include "client/core/ShellOpen.h"
#include "client/core/UBaseLogin.h"
#include "client/core/UDM.h"
#include "client/core/ULanguageEdit.h"
#include "client/core/UPlaceholder.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QRegularExpression>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QTabBar>
#include <QStyleFactory>
#include <QTimer>
#include <QToolBox>
#include <QUrl>

#include <malloc.h>

TFrmMain *FrmMain = nullptr;

namespace {

const int ReportTagRole = Qt::UserRole;
const int ImageIndexRole = Qt::UserRole + 1;

// A maximised child window keeps its own title bar: the area would otherwise write the child's
// title into the frame's and leave it there when the child goes.
class ChildFrameStyle : public QProxyStyle
{
public:
    ChildFrameStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Workspace_FillSpaceOnMaximize)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TFrmMain::TFrmMain(TDM *dm, TVodAdoPublic *pub, QWidget *parent)
    : QMainWindow(parent)
    , Functions(client::FunctionTable::standard())
    , ui(std::make_unique<Ui::TFrmMain>())
    , m_dm(dm)
    , m_pub(pub)
    , m_clock(new QTimer(this))
    , m_ticker(new QTimer(this))
    , m_catalogue(new TRemoteDataSet(dm, QStringLiteral("DPSQL"), this))
{
    ui->setupUi(this);
    if (!FrmMain)
        FrmMain = this;
    m_catalogue->CommandText = QStringLiteral("select * from S_Rep");

    Login = [this] { return TFrmBaseLogin::Login(*m_dm, *m_pub, this); };
    AfterLogin = [this] { defaultAfterLogin(); };
    // After a reconnect to a server that no longer knows the login: whoever logs in now is shown.
    m_dm->relogin = [this] {
        if (!Login || !Login())
            return false;
        ShowOperator();
        RefreshTicker();
        return true;
    };

    connect(m_dm, &TDM::afterConnect, this, [this] { ui->bsSkinStatusPanel4->setText(QStringLiteral("正常联网状态")); });
    connect(m_dm, &TDM::connectionGone, this, [this] { ui->bsSkinStatusPanel4->setText(QStringLiteral("系统断网")); });
    // Said as soon as the loss is noticed, also while the settings dialog offers to reconnect.
    connect(m_dm->SocketCon, &ServerConnection::connectionLost, this,
            [this] { ui->bsSkinStatusPanel4->setText(QStringLiteral("系统断网")); });
    connect(m_dm, &TDM::terminateRequested, this, [this] {
        if (!m_closing)
            close();
    });

    // Every menu item and tool button with a function code runs it.
    for (QAction *action : findChildren<QAction *>()) {
        if (const int code = client::tagOf(action))
            connect(action, &QAction::triggered, this, [this, code] { RunFunction(code); });
    }
    connect(ui->actNetInfo, &QAction::triggered, m_dm, &TDM::EditConnection);
    connect(ui->actExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->tbClose, &QAction::triggered, this, &QWidget::close);
    connect(ui->actCalc, &QAction::triggered, this, &TFrmMain::openCalculator);
    connect(ui->actCalendar, &QAction::triggered, this, &TFrmMain::openCalendar);
    connect(ui->actAbout, &QAction::triggered, this, &TFrmMain::openAbout);
    connect(ui->actWebSite, &QAction::triggered, this, &TFrmMain::openWebSite);
    connect(ui->actHelp, &QAction::triggered, this, &TFrmMain::ShowHelpPage);
    client::setHelpPage(this, [this] { ShowHelpPage(); });
    connect(ui->btnInfoPanel, &QToolButton::clicked, this, &TFrmMain::ToggleInfoPanel);
    connect(ui->WebBrowser1, &QTextBrowser::anchorClicked, this, &TFrmMain::FollowNavLink);
    connect(ui->bsSkinPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        m_pub->WriteUserSetting(QStringLiteral("ClientNavIndex"), QString::number(index));
        // A report bar whose reading failed is read again when it is looked at.
        if (m_reportNavFailed && ui->bsSkinPageControl1->widget(index) == ui->bsSkinTabSheet2)
            BuildReportNav();
    });
    ui->bsSkinStatusPanel4->installEventFilter(this);
    // The child windows: each fills the work area, the one in front names itself in the frame's
    // title, closing it brings the one used before it to the front, and the background page shows
    // only when none is open. The frame's title is kept here, not by the area.
    m_childStyle = new ChildFrameStyle;
    m_childStyle->setParent(this);
    m_work = new QStackedWidget(this);
    m_work->setObjectName(QStringLiteral("pnlWork"));
    ui->Splitter1->replaceWidget(ui->Splitter1->indexOf(ui->MDIArea), m_work);
    m_work->addWidget(ui->MDIArea);
    ui->MDIArea->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    connect(ui->MDIArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
        if (sub && !sub->isMaximized() && !sub->isMinimized())
            sub->showMaximized();
        updateTitle();
    });

    connect(ui->edtCommand, &QLineEdit::returnPressed, this, [this] {
        if (ui->edtCommand->text().trimmed().compare(QLatin1String("INIT"), Qt::CaseInsensitive) == 0)
            m_pub->CaptureMode = true;
    });
    connect(m_clock, &QTimer::timeout, this, [this] {
        ui->bsSkinStatusPanel3->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 hh:mm:ss")));
    });
    connect(m_ticker, &QTimer::timeout, this, &TFrmMain::scrollTicker);
    m_ticker->start(100);

    ui->Splitter1->setStretchFactor(1, 1);
    ui->Splitter1->setSizes({400, 624});
    loadNavPage();
}

TFrmMain::~TFrmMain()
{
    // The child windows go after this body and after `ui`: nothing of theirs may call back here.
    ui->MDIArea->disconnect(this);
    for (QMdiSubWindow *sub : ui->MDIArea->subWindowList()) {
        sub->disconnect(this);
        if (sub->widget())
            sub->widget()->disconnect(this);
    }
    if (m_reminders)
        delete m_reminders.data();
    if (m_dm->relogin)
        m_dm->relogin = nullptr;
    if (FrmMain == this)
        FrmMain = nullptr;
}

bool TFrmMain::RunStartup()
{
    if (m_pub->ReadUserSetting(QStringLiteral("ClientSkin")) == QLatin1String("true"))
        ui->chkSkin->setChecked(true);
    QDir().mkpath(m_pub->filePath(QStringLiteral("VIPimage")));
    QDir().mkpath(m_pub->filePath(QStringLiteral("YWimage")));

    ApplyCaptions();
    if (!m_dm->ConnectServer()) {
        ShutdownSequence();
        return false;
    }
    m_title = m_dm->oemText(QStringLiteral("Title")) + QStringLiteral("   ") + client::appTitle()
        + QStringLiteral("        Version: ") + m_dm->oemText(QStringLiteral("Version"));
    m_branded = true;
    updateTitle();
    if (!m_dm->CheckDbVersion()) {
        m_pub->ShowMsg(QStringLiteral("0000"), false);
        ShutdownSequence();
        return false;
    }
    // Nobody logged in, or the connection was given up meanwhile: the program ends.
    if (!Login || !Login() || m_dm->Terminated()) {
        ShutdownSequence();
        return false;
    }
    ShowOperator();
    if (AfterLogin)
        AfterLogin();
    return !m_dm->Terminated();
}

void TFrmMain::defaultAfterLogin()
{
    const QString page = m_pub->ReadUserSetting(QStringLiteral("ClientNavIndex"));
    bool ok = false;
    const int index = page.toInt(&ok);
    ui->bsSkinPageControl1->setCurrentIndex(ok && index >= 0 && index < ui->bsSkinPageControl1->count() ? index : 0);

    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = m_pub->LoadAccountInfo(&error);
    QApplication::restoreOverrideCursor();
    if (!loaded) {
        // Without its branch, rules and shift the station would work on guesses (every branch in
        // sight, another operator's shift): it says why and ends.
        client::ShowUnhandledError(QStringLiteral("读取本机的分店、积分规则和班次失败，程序将退出。") + error);
        ShutdownSequence();
        return;
    }
    ShowBranch();
    RefreshTicker();
    BuildReportNav();
    m_dm->CDS_Dit->Close();
    if (!m_dm->CDS_Dit->Open(&error))
        client::ShowUnhandledError(error);
    m_clock->start(1000);

    if (m_pub->ReadUserSetting(QStringLiteral("VIPAlter")) == QLatin1String("true")) {
        if (const auto *entry = Functions.find(3006))
            openReminders(*entry);
    }
}

// ---- functions

bool TFrmMain::HasRight(int code, bool report)
{
    bool allowed = false;
    QString error;
    if (!client::readRight(*m_dm, m_pub->UserAut_ID, code,
                           report ? client::RightKind::Report : client::RightKind::Function, &allowed, &error))
        client::ShowUnhandledError(error);
    return allowed;
}

void TFrmMain::RunFunction(int code)
{
    const client::FunctionTable::Entry *entry = Functions.find(code);
    if (!entry)
        return;
    if (!HasRight(code)) {
        m_pub->ShowMsg(QStringLiteral("0011"), false);
        return;
    }
    openFunction(*entry);
}

void TFrmMain::openFunction(const client::FunctionTable::Entry &entry)
{
    using client::OpenAs;
    switch (entry.how) {
    case OpenAs::Login:
        changeOperator();
        break;
    case OpenAs::Child:
        if (QWidget *open = findFunctionWindow(entry.name)) {
            if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
                bringToFront(sub);
            break;
        }
        // A function whose window is not built says so in a dialog, whatever window it stands for.
        if (!entry.create) {
            runModal(makeWindow(entry));
            break;
        }
        if (QWidget *window = makeWindow(entry)) {
            client::setTag(window, entry.code);
            showChild(window, entry.name);
        }
        break;
    case OpenAs::Modal:
        if (QWidget *window = makeWindow(entry)) {
            client::setTag(window, entry.code);
            runModal(window);
        }
        if (entry.code == 1003) {
            // The options may have changed the station's company and branch. A failed read keeps
            // the branch as it was; the shift is then none until it is read again.
            QString error;
            if (!m_pub->LoadAccountInfo(&error))
                client::ShowUnhandledError(QStringLiteral("重新读取本机的分店、积分规则和班次失败。") + error);
            ShowBranch();
            RefreshTicker();
        }
        break;
    case OpenAs::OnTop:
        openReminders(entry);
        break;
    case OpenAs::MemberThen:
        openMemberFunction(entry);
        break;
    }
}

QWidget *TFrmMain::makeWindow(const client::FunctionTable::Entry &entry)
{
    if (entry.create)
        return entry.create(this);
    auto *placeholder = new TFrmPlaceholder(entry.code, entry.name, this);
    // Named as its menu item or tool button names it, without the key and the dots.
    static const QRegularExpression decoration(QStringLiteral(R"(\(&.\)|&|\.\.\.|…|【|】)"));
    for (const QAction *action : findChildren<QAction *>())
        if (client::tagOf(action) == entry.code && !action->text().isEmpty()) {
            placeholder->setFunctionName(QString(action->text()).remove(decoration).trimmed());
            break;
        }
    return placeholder;
}

void TFrmMain::changeOperator()
{
    // A cancelled login keeps the operator as it was.
    const int before = m_pub->UserAut_ID;
    if (Login && Login()) {
        ShowOperator();
        if (m_pub->UserAut_ID != before)
            closeWindowsWithoutRight();
    }
    RefreshTicker();
}

void TFrmMain::closeWindowsWithoutRight()
{
    // A window stays open only for an operator who could have opened it: what it saves from now on
    // is the new operator's work, under the new operator's rights.
    for (QMdiSubWindow *sub : ui->MDIArea->subWindowList()) {
        const int code = sub->widget() ? client::tagOf(sub->widget()) : 0;
        if (code <= 0 || !HasRight(code))
            sub->close();
    }
}

void TFrmMain::showChild(QWidget *window, const QString &name)
{
    QMdiSubWindow *sub = ui->MDIArea->addSubWindow(window);
    sub->setStyle(m_childStyle);
    sub->setObjectName(name);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A window of the base closes as a dialog does: its frame goes with it.
    if (auto *dialog = qobject_cast<QDialog *>(window))
        connect(dialog, &QDialog::finished, sub, &QWidget::close);
    connect(window, &QWidget::windowTitleChanged, this, &TFrmMain::updateTitle);
    connect(sub, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &TFrmMain::childClosed); });
    m_work->setCurrentWidget(ui->MDIArea);
    window->show();
    sub->showMaximized();
    ui->MDIArea->setActiveSubWindow(sub);
    updateTitle();
}

void TFrmMain::bringToFront(QMdiSubWindow *sub)
{
    m_work->setCurrentWidget(ui->MDIArea);
    if (sub->isMinimized() || !sub->isMaximized())
        sub->showMaximized();
    ui->MDIArea->setActiveSubWindow(sub);
    sub->raise();
    // The window in front has the keys, where they were in it: its own keys (F2 and the like)
    // answer only there.
    if (QWidget *window = sub->widget()) {
        QWidget *at = window->focusWidget();
        (at ? at : window)->setFocus(Qt::ActiveWindowFocusReason);
    }
    updateTitle();
}

void TFrmMain::childClosed()
{
    // A closed list may have held hundreds of thousands of rows: the allocator keeps freed memory
    // for later unless told to give it back.
    malloc_trim(0);
    // The window used last before the closed one comes to the front; none left: the background.
    const QList<QMdiSubWindow *> open = ui->MDIArea->subWindowList(QMdiArea::ActivationHistoryOrder);
    if (open.isEmpty()) {
        if (m_background)
            m_work->setCurrentWidget(m_background);
        updateTitle();
        return;
    }
    QMdiSubWindow *active = ui->MDIArea->activeSubWindow();
    bringToFront(active && open.contains(active) ? active : open.last());
}

QWidget *TFrmMain::frontChild() const
{
    if (m_work->currentWidget() != ui->MDIArea)
        return nullptr;
    QMdiSubWindow *sub = ui->MDIArea->currentSubWindow();
    if (!sub) {
        const QList<QMdiSubWindow *> open = ui->MDIArea->subWindowList(QMdiArea::StackingOrder);
        sub = open.isEmpty() ? nullptr : open.last();
    }
    return sub ? sub->widget() : nullptr;
}

void TFrmMain::updateTitle()
{
    const QWidget *child = frontChild();
    const QString childTitle = child ? child->windowTitle() : QString();
    setWindowTitle(childTitle.isEmpty() ? m_title : m_title + QStringLiteral(" - ") + childTitle);
}

QString TFrmMain::frameTitle() const
{
    return m_title;
}

void TFrmMain::runModal(QWidget *window)
{
    auto *dialog = qobject_cast<QDialog *>(window);
    if (!dialog) {
        qWarning().noquote() << "not a dialog, cannot run modally:" << window->objectName();
        delete window;
        return;
    }
    Prompts::run(dialog);
    delete dialog;
}

void TFrmMain::openMemberFunction(const client::FunctionTable::Entry &entry)
{
    qint64 member = 0;
    bool found = false;
    if (Functions.memberSearch) {
        found = Functions.memberSearch(this, entry.code, &member);
    } else {
        runModal(new TFrmPlaceholder(entry.code, QStringLiteral("FrmBaseVIPSearch"), this));
    }
    if (!found)
        return;
    QWidget *window = entry.forMember ? entry.forMember(this, member)
                                      : new TFrmPlaceholder(entry.code, entry.name, this);
    if (!window)
        return;
    client::setTag(window, entry.code);
    window->setProperty("MemberKey", member);
    runModal(window);
}

void TFrmMain::openReminders(const client::FunctionTable::Entry &entry)
{
    if (!m_reminders) {
        QWidget *window = makeWindow(entry);
        if (!window)
            return;
        client::setTag(window, 0);
        window->setParent(this, Qt::Window | Qt::WindowStaysOnTopHint);
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (auto *dialog = qobject_cast<QDialog *>(window))
            connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
        m_reminders = window;
    }
    m_reminders->show();
    m_reminders->raise();
    m_reminders->activateWindow();
}

QWidget *TFrmMain::findFunctionWindow(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    for (QMdiSubWindow *sub : ui->MDIArea->subWindowList()) {
        QWidget *widget = sub->widget();
        if (!widget)
            continue;
        if (sub->objectName().compare(name, Qt::CaseInsensitive) == 0
            || widget->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return widget;
    }
    if (m_background && m_background->objectName().compare(name, Qt::CaseInsensitive) == 0)
        return m_background;
    if (m_reminders) {
        const auto *entry = Functions.find(3006);
        if ((entry && entry->name.compare(name, Qt::CaseInsensitive) == 0)
            || m_reminders->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return m_reminders;
    }
    return nullptr;
}

QMdiArea *TFrmMain::mdiArea() const
{
    return ui->MDIArea;
}

QToolBox *TFrmMain::reportBar() const
{
    return ui->bsSkinButtonsBar1;
}

// ---- reports

void TFrmMain::BuildReportNav()
{
    QToolBox *bar = ui->bsSkinButtonsBar1;
    while (bar->count() > 0) {
        QWidget *page = bar->widget(0);
        bar->removeItem(0);
        delete page;
    }
    m_imageCounter = 0;
    m_reportNavFailed = true;

    DataPacket classes;
    QString error;
    if (!m_dm->Query(QStringLiteral("select distinct iClass from S_Rep order by iClass"), {}, &classes, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    for (const Row &classRow : classes.rows) {
        const QVariant reportClass = classRow.value(0);
        DataPacket reports;
        const bool read = reportClass.isNull()
            ? m_dm->Query(QStringLiteral("select * from S_Rep where iClass is null order by Aut_ID"), {}, &reports, &error)
            : m_dm->Query(QStringLiteral("select * from S_Rep where iClass=? order by Aut_ID"), {reportClass}, &reports,
                          &error);
        if (!read) {
            client::ShowUnhandledError(error);
            return;
        }
        auto *list = new QListWidget;
        list->setObjectName(QStringLiteral("ReportSection") + QString::number(bar->count()));
        list->setProperty("imageIndex", m_imageCounter);
        bar->addItem(list, client::asText(reportClass));
        connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            OpenReport(item->data(ReportTagRole).toInt());
        });
        // Enter or Space on the report the arrows chose opens it, as a click does.
        list->installEventFilter(this);
        const int tagCol = reports.indexOf(QStringLiteral("iTag"));
        const int nameCol = reports.indexOf(QStringLiteral("RName"));
        for (const Row &report : reports.rows) {
            bool ok = false;
            const int tag = client::wholeNumber(report.value(tagCol), &ok);
            if (!ok) {
                // One bad catalogue row must not cost the operator the whole bar.
                qWarning().noquote() << "report bar: skipped the report" << client::asText(report.value(nameCol))
                                     << "with the tag" << client::asText(report.value(tagCol))
                                     << "which is no whole number";
                continue;
            }
            ++m_imageCounter;
            auto *item = new QListWidgetItem(client::asText(report.value(nameCol)), list);
            item->setData(ReportTagRole, tag);
            item->setData(ImageIndexRole, m_imageCounter);
        }
        ++m_imageCounter;
    }
    m_reportNavFailed = false;
    // The reports come right after the panel's page tabs in the tab order, not behind the child
    // windows, which keep Tab to themselves.
    QWidget *previous = ui->bsSkinPageControl1->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        QWidget::setTabOrder(previous, bar->widget(i));
        previous = bar->widget(i);
    }
    reopenCatalogue();
}

void TFrmMain::reopenCatalogue()
{
    m_catalogue->Close();
    QString error;
    if (!m_catalogue->Open(&error))
        client::ShowUnhandledError(error);
}

void TFrmMain::OpenReport(int tag)
{
    if (!HasRight(tag, true)) {
        m_pub->ShowMsg(QStringLiteral("0011"), false);
        return;
    }
    // A catalogue whose reading failed is read again now, not left empty until a restart.
    if (!m_catalogue->Active())
        reopenCatalogue();
    const int tagCol = m_catalogue->fieldIndex(QStringLiteral("iTag"));
    if (tagCol < 0)
        return;
    int found = -1;
    int matches = 0;
    for (int row = 0; row < m_catalogue->rowCount(); ++row) {
        bool ok = false;
        if (client::wholeNumber(m_catalogue->valueAt(row, tagCol), &ok) == tag && ok) {
            found = row;
            ++matches;
        }
    }
    // A tag that names no report, or more than one, opens nothing.
    if (matches != 1)
        return;
    auto text = [this, found](const char *field) {
        const int col = m_catalogue->fieldIndex(QLatin1String(field));
        return col < 0 ? QString() : client::asText(m_catalogue->valueAt(found, col));
    };
    const client::ReportRequest request = client::ReportRequest::of(tag, text);

    if (QWidget *open = findFunctionWindow(request.frmName)) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
            bringToFront(sub);
        open->raise();
        open->activateWindow();
        return;
    }
    QWidget *window = nullptr;
    if (Functions.reportWindow) {
        window = Functions.reportWindow(this, request);
        if (window)
            window->setObjectName(QStringLiteral("FrmRep"));
    } else {
        window = new TFrmPlaceholder(tag, QStringLiteral("FrmRep"), this);
    }
    if (!window)
        return;
    client::setTag(window, tag);
    window->setWindowTitle(request.name);
    runModal(window);
}

void TFrmMain::OpenReportDesigner()
{
    // The designer holds a free SQL console: system operators only.
    if (!m_pub->isSys) {
        m_pub->ShowMsg(QStringLiteral("0011"), false);
        return;
    }
    QWidget *window = Functions.reportDesigner ? Functions.reportDesigner(this)
                                               : new TFrmPlaceholder(0, QStringLiteral("FrmRepDesign"), this);
    if (window)
        runModal(window);
    reopenCatalogue();
}

// ---- navigation page

void TFrmMain::loadNavPage()
{
    const QString page = m_pub->filePath(QStringLiteral("nav/inf.htm"));
    if (QFileInfo(page).isFile())
        ui->WebBrowser1->setSource(QUrl::fromLocalFile(page));
}

void TFrmMain::FollowNavLink(const QUrl &link)
{
    const client::NavTarget target =
        client::classifyNavLink(link, ui->WebBrowser1->source(), m_pub->filePath(QStringLiteral("nav")));
    switch (target.kind) {
    case client::NavTarget::Function:
        RunFunction(target.code);
        break;
    case client::NavTarget::Page:
        ui->WebBrowser1->setSource(target.url);
        break;
    case client::NavTarget::Web:
        QDesktopServices::openUrl(target.url);
        break;
    case client::NavTarget::Nothing:
        qWarning().noquote() << "navigation page: refused the link" << link.toString();
        break;
    }
}

void TFrmMain::ToggleInfoPanel()
{
    ui->bsSkinPanel1->setVisible(!ui->bsSkinPanel1->isVisible());
    ui->Splitter1->setSizes({400, qMax(0, ui->Splitter1->width() - 400)});
}

// ---- menus

void TFrmMain::openWebSite()
{
    client::openWebAddress(m_dm->oemText(QStringLiteral("Http")), this);
}

void TFrmMain::openCalculator()
{
    client::startCalculator(this);
}

void TFrmMain::ShowHelpPage()
{
    // Help is the navigation page: the panel shown, its page in front, the keys on its page tabs,
    // from where Tab goes into the page (its links) and the arrows to 经理分析.
    if (!ui->bsSkinPanel1->isVisible())
        ToggleInfoPanel();
    ui->bsSkinPageControl1->setCurrentWidget(ui->bsSkinTabSheet1);
    activateWindow();
    ui->bsSkinPageControl1->tabBar()->setFocus(Qt::OtherFocusReason);
}

void TFrmMain::openCalendar()
{
    const QString name = QStringLiteral("FrmCDate");
    if (QWidget *open = findFunctionWindow(name)) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
            bringToFront(sub);
        return;
    }
    showChild(new TFrmCDate(this), name);
}

void TFrmMain::openAbout()
{
    client::TFrmAbout about(m_dm->OEMCon, this);
    Prompts::run(&about);
}

void TFrmMain::ShowBackground()
{
    if (m_background)
        return;
    auto *page = new TFrmBG(m_pub->AppDir, m_dm->oemText(QStringLiteral("Http")));
    page->setObjectName(QStringLiteral("FrmBG"));
    m_background = page;
    m_work->addWidget(page);
    if (ui->MDIArea->subWindowList().isEmpty())
        m_work->setCurrentWidget(page);
}

// ---- status bar

void TFrmMain::ShutdownSequence()
{
    m_dm->Shutdown();
    if (!m_closing)
        close();
}

void TFrmMain::ApplyCaptions()
{
    client::ApplyLanguage(this, *m_pub, client::CaptionScope::MainWindow);
    // The caption of language.cs titles the frame until the branding table does.
    if (m_title.isEmpty() || !m_branded)
        m_title = windowTitle();
    updateTitle();
}

void TFrmMain::editCaptions()
{
    TFrmLanguageEdit editor(*m_pub, objectName(), this);
    Prompts::run(&editor);
    ApplyCaptions();
}

void TFrmMain::ShowBranch()
{
    ui->PFD->setText(m_pub->F_ID.isEmpty() ? QStringLiteral("未指定分店") : m_pub->F_ID);
}

void TFrmMain::ShowOperator()
{
    ui->bsSkinStatusPanel1->setText(QStringLiteral("【") + m_pub->U_Name + QStringLiteral("】"));
}

void TFrmMain::RefreshTicker()
{
    const QStringList parts = {m_pub->CompanyName, m_pub->CompanyTel, m_pub->CompanyFax, m_pub->CompanyName1,
                               m_pub->CompanyTel1, m_pub->CompanyFax1, m_pub->CompanyAddr1};
    ui->lblMsg->setText(parts.join(QStringLiteral("  ")));
    ui->lblMsg->adjustSize();
}

void TFrmMain::scrollTicker()
{
    QLabel *label = ui->lblMsg;
    const int panelWidth = ui->pnlMsg->width();
    int left = label->x();
    if (left <= 0 && left < panelWidth - label->width() + 10)
        left = panelWidth;
    label->move(left - 3, qMax(0, (ui->pnlMsg->height() - label->height()) / 2));
}

QString TFrmMain::connectionStatus() const
{
    return ui->bsSkinStatusPanel4->text();
}

QString TFrmMain::operatorStatus() const
{
    return ui->bsSkinStatusPanel1->text();
}

void TFrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        keepMaximized();
}

void TFrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    keepMaximized();
}

void TFrmMain::keepMaximized()
{
    // The frame always fills the screen; minimising stays possible.
    if (isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
                showMaximized();
        });
}

bool TFrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->bsSkinStatusPanel4 && event->type() == QEvent::MouseButtonDblClick) {
        OpenReportDesigner();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *list = qobject_cast<QListWidget *>(watched);
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        if (list && opens && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && ui->bsSkinButtonsBar1->isAncestorOf(list)) {
            if (QListWidgetItem *item = list->currentItem())
                OpenReport(item->data(ReportTagRole).toInt());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmMain::keyPressEvent(QKeyEvent *event)
{
    // A key press, not a shortcut: a child window's own Ctrl+F1 comes first and is not ambiguous.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::ControlModifier) {
        editCaptions();
        return;
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        ShowHelpPage();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// ---- closing

bool TFrmMain::settleOnClose()
{
    // Read as the program ends, so an option changed meanwhile counts.
    if (!m_pub->ReadVipOptions().bCloseCalc)
        return false;
    const client::FunctionTable::Entry *entry = Functions.find(2007);
    if (!entry)
        return false;
    QWidget *window = makeWindow(*entry);
    if (!window)
        return false;
    client::setTag(window, 2007);
    // The settlement runs by itself when it is shown with this mark.
    window->setProperty("AutoRun", true);
    runModal(window);
    return true;
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    // Asked only while the program runs on; an ending already decided is not questioned.
    if (!m_dm->Terminated()) {
        if (!m_pub->ShowMsg(QStringLiteral("0007"), true)) {
            event->ignore();
            return;
        }
        settleOnClose();
    }
    m_closing = true;
    m_clock->stop();
    m_ticker->stop();
    m_dm->Shutdown();
    event->accept();
}
