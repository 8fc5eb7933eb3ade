/*
 * Runs the main window from start-up to its end. RunStartup connects, sets the title, checks the
 * database version, logs in and runs the after-login step in that order; a failed step up to the
 * login goes through ShutdownSequence. Signals of the data module set the connection panel and can
 * close the window. m_closing is shared by all the ways of closing, so that the closing work is
 * done once.
 */
#include "UMain.h"
#include "ui_UMain.h"

#include "Captions.h"
#include "LoginStep.h"
#include "ProgramFolder.h"
#include "Prompts.h"
#include "UDM.h"
#include "ULanguageEdit.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QTimer>

TFrmMain *FrmMain = nullptr;

TFrmMain::TFrmMain(TDM *dm, TVodAdoPublic *pub, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TFrmMain>())
    , m_dm(dm)
    , m_pub(pub)
    , m_clock(new QTimer(this))
{
    ui->setupUi(this);
    // The first window takes the global pointer; the destructor clears it only when it is its own.
    if (!FrmMain)
        FrmMain = this;

    // Default steps, which may be replaced before RunStartup. relogin calls whatever Login holds
    // at that moment, so a replaced login also serves a later relogin.
    Login = [this] { return client::stubLogin(*m_dm, *m_pub, this); };
    AfterLogin = [this] { defaultAfterLogin(); };
    m_dm->relogin = [this] { return Login && Login(); };

    connect(m_dm, &TDM::afterConnect, this, [this] { ui->bsSkinStatusPanel4->setText(QStringLiteral("正常联网状态")); });
    connect(m_dm, &TDM::connectionGone, this, [this] { ui->bsSkinStatusPanel4->setText(QStringLiteral("系统断网")); });
    // A request that arrives while the window is already closing must not call close again.
    connect(m_dm, &TDM::terminateRequested, this, [this] {
        if (!m_closing)
            close();
    });
    connect(ui->actNetInfo, &QAction::triggered, m_dm, &TDM::EditConnection);
    connect(ui->actExit, &QAction::triggered, this, &QWidget::close);
    // INIT is accepted in any letter case and with blanks around it.
    connect(ui->edtCommand, &QLineEdit::returnPressed, this, [this] {
        if (ui->edtCommand->text().trimmed().compare(QLatin1String("INIT"), Qt::CaseInsensitive) == 0)
            m_pub->CaptureMode = true;
    });
    connect(m_clock, &QTimer::timeout, this, [this] {
        ui->bsSkinStatusPanel3->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 hh:mm:ss")));
    });
}

TFrmMain::~TFrmMain()
{
    // relogin holds this window's pointer; left in place, a data module that outlives the window
    // would call into a destroyed object.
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
    setWindowTitle(m_dm->oemText(QStringLiteral("Title")) + QStringLiteral("   ") + client::appTitle()
                   + QStringLiteral("        Version: ") + m_dm->oemText(QStringLiteral("Version")));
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
    // The connection can also be given up during AfterLogin, so the state is asked once more for
    // the result.
    return !m_dm->Terminated();
}

void TFrmMain::defaultAfterLogin()
{
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool loaded = m_pub->LoadAccountInfo(&error);
    QApplication::restoreOverrideCursor();
    // A failed load is reported but does not stop the step: branch, ticker and clock follow with
    // whatever values the session holds.
    if (!loaded)
        client::ShowUnhandledError(error);
    ShowBranch();
    RefreshTicker();
    m_dm->CDS_Dit->Close();
    if (!m_dm->CDS_Dit->Open(&error))
        client::ShowUnhandledError(error);
    m_clock->start(1000);
}

void TFrmMain::ShutdownSequence()
{
    m_dm->Shutdown();
    // Shutdown may already have closed the window through terminateRequested; m_closing then
    // prevents a second close.
    if (!m_closing)
        close();
}

void TFrmMain::ApplyCaptions()
{
    client::ApplyLanguage(this, *m_pub, client::CaptionScope::MainWindow);
}

void TFrmMain::editCaptions()
{
    // The window's object name is the section it edits. Captions are applied again however the
    // editor ended, since a save may have come before its close button.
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
    // An empty field still leaves its separator, so gaps in the ticker mean missing company data.
    ui->lblMsg->setText(parts.join(QStringLiteral("  ")));
}

QString TFrmMain::connectionStatus() const
{
    return ui->bsSkinStatusPanel4->text();
}

QString TFrmMain::operatorStatus() const
{
    return ui->bsSkinStatusPanel1->text();
}

void TFrmMain::keyPressEvent(QKeyEvent *event)
{
    // A key press, not a shortcut: a child window's own Ctrl+F1 comes first and is not ambiguous.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::ControlModifier) {
        editCaptions();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // A repeated close is accepted at once, without a second question or a second Shutdown.
    if (m_closing) {
        event->accept();
        return;
    }
    // Asked only while the program runs on; an ending already decided is not questioned.
    if (!m_dm->Terminated() && !m_pub->ShowMsg(QStringLiteral("0007"), true)) {
        event->ignore();
        return;
    }
    // Set before Shutdown: a terminateRequested raised during it then finds the window closing and
    // does not re-enter this handler.
    m_closing = true;
    m_clock->stop();
    m_dm->Shutdown();
    event->accept();
}
