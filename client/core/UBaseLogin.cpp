#include "UBaseLogin.h"

#include <algorithm>
#include "ui_UBaseLogin.h"

#include "LoginStep.h"
#include "UBaseEditPWD.h"
#include "Prompts.h"
#include "UDM.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include "common/Wire.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QStyle>

TFrmBaseLogin::TFrmBaseLogin(TDM &dm, TVodAdoPublic &pub, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmBaseLogin>())
    , m_dm(dm)
    , m_pub(pub)
{
    ui->setupUi(this);
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    // The login moves the focus itself: Enter in the number goes to the password, Enter there is "Ok".
    setKeyPreview(false);
    connect(ui->bsSkinEdit1, &QLineEdit::returnPressed, this, [this] { ui->bsSkinPasswordEdit1->setFocus(); });
    connect(ui->bsSkinPasswordEdit1, &QLineEdit::returnPressed, this, &TFrmBaseLogin::tryLogin);
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseLogin::tryLogin);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseLogin::~TFrmBaseLogin() = default;

bool TFrmBaseLogin::Login(TDM &dm, TVodAdoPublic &pub, QWidget *parent)
{
    TFrmBaseLogin dialog(dm, pub, parent);
    Prompts::run(&dialog);
    return dialog.LoginOK;
}

void TFrmBaseLogin::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous())
        return;
    // The caption names the program the login is for: the window that asked for it.
    if (QWidget *owner = parentWidget())
        setWindowTitle(windowTitle() + QLatin1Char(' ') + owner->window()->windowTitle());
    // The frame shows the whole title (it names the shop and the program), not "员工登录 会员…".
    setMinimumWidth(std::min(1200, std::max(minimumWidth(), fontMetrics().horizontalAdvance(windowTitle()) + 160)));
    ui->bsSkinEdit1->setFocus();
}

void TFrmBaseLogin::keyPressEvent(QKeyEvent *event)
{
    // Escape closes as "Close" does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        reject();
        return;
    }
    TFrmBase::keyPressEvent(event);
}

bool TFrmBaseLogin::tryLogin()
{
    const QString number = ui->bsSkinEdit1->text();
    const QString password = ui->bsSkinPasswordEdit1->text();
    if (number.isEmpty() || password.isEmpty()) {
        m_pub.ShowMsg(QStringLiteral("2003"), false);
        ui->bsSkinEdit1->setFocus();
        return false;
    }
    QString error;
    const QString previous = m_dm.token();
    if (!m_dm.Login(number, password, &error)) {
        if (!m_dm.isConnected()) {
            // The connection went meanwhile: its own handling takes over, nobody is logged in here.
            reject();
            return false;
        }
        if (error == QLatin1String(wire::LoginRefused)) {
            // Unknown number, a number held twice, or a wrong password: one message for all.
            m_pub.ShowMsg(QStringLiteral("2004"), false);
            startOver();
        } else if (error.startsWith(QLatin1String(wire::LoginThrottled))) {
            // After several wrong tries the server takes this operator's logins from this counter
            // again only after a wait.
            const QString seconds = error.section(QStringLiteral("try again in "), 1).section(QLatin1Char(' '), 0, 0);
            Prompts::information(QStringLiteral("口令错误次数过多，请等候 %1 秒后再试。").arg(seconds), this);
            startOver();
        } else {
            client::ShowUnhandledError(error);
        }
        return false;
    }
    // A password a system operator set is replaced by the operator's own before any work: the
    // server serves nothing else meanwhile.
    if (m_dm.SocketCon->mustChangePassword() && !TFrmBaseEditPWD::ChangeAtLogin(m_dm, password, this)) {
        // The operator working before (a change of operator) gets the connection back.
        if (!m_dm.ResumeLogin(previous)) {
            reject();
            return false;
        }
        startOver();
        return false;
    }
    client::takeOperator(m_dm, m_pub);
    LoginOK = true;
    accept();
    return true;
}

void TFrmBaseLogin::startOver()
{
    // The number stays for the next try (mistyped passwords are the usual case); the password goes.
    ui->bsSkinPasswordEdit1->clear();
    ui->bsSkinPasswordEdit1->setFocus();
}
