/*
 * Runs the password change dialog, either opened on its own or as a step of the login with the old
 * password already filled in. The OK button, Enter in the confirmation box and Ctrl+Enter all lead
 * to tryChange, which checks the typing, asks the data module to make the change and accepts the
 * dialog on success. A failure shows a message and keeps the window open for another try.
 */
#include "UBaseEditPWD.h"
#include "ui_UBaseEditPWD.h"

#include <QAction>

#include "Prompts.h"
#include "UDM.h"

#include "common/Wire.h"

#include <QShowEvent>

TFrmBaseEditPWD::TFrmBaseEditPWD(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmBaseEditPWD>())
{
    ui->setupUi(this);
    ui->lblAtLogin->hide();
    setKeyPreview(true);   // Enter moves on from box to box
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseEditPWD::tryChange);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    // The base class's key filter lets Enter through after queuing its focus move, so the box
    // still emits returnPressed.
    connect(ui->edtConfirm, &QLineEdit::returnPressed, this, &TFrmBaseEditPWD::tryChange);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseEditPWD::tryChange);
}

TFrmBaseEditPWD::~TFrmBaseEditPWD() = default;

bool TFrmBaseEditPWD::ChangeAtLogin(TDM &dm, const QString &loginPassword, QWidget *parent)
{
    TFrmBaseEditPWD window(parent);
    // Set before the window runs, because showEvent picks the focus by m_atLogin and tryChange
    // prefers this dm to the global DM.
    window.dm = &dm;
    window.m_atLogin = true;
    window.ui->edtOld->setText(loginPassword);
    window.ui->edtOld->setEnabled(false);
    window.ui->lblAtLogin->show();
    return Prompts::run(&window) == QDialog::Accepted;
}

void TFrmBaseEditPWD::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous())
        return;
    adjustSize();   // without the login note
    (m_atLogin ? ui->edtNew : ui->edtOld)->setFocus();
}

// Returns the first problem found, or an empty text when there is none. Emptiness is tested before
// equality, so two blank new-password boxes are refused and do not pass as a match.
QString TFrmBaseEditPWD::typingProblem(const QString &oldPassword, const QString &newPassword, const QString &confirmation)
{
    if (oldPassword.isEmpty())
        return QStringLiteral("旧密码不能为空！");
    if (newPassword.isEmpty())
        return QStringLiteral("新密码不能为空！");
    if (confirmation != newPassword)
        return QStringLiteral("新密码前后不一致！");
    return {};
}

QString TFrmBaseEditPWD::serverProblem(const QString &error)
{
    if (error == QLatin1String(wire::OldPasswordWrong))
        return QStringLiteral("旧密码不正确！");
    if (error.startsWith(QLatin1String(wire::LoginThrottled))) {
        // For a text ending in "try again in 30 seconds", the first section is "30 seconds" and
        // the second cuts it to "30".
        const QString seconds = error.section(QStringLiteral("try again in "), 1).section(QLatin1Char(' '), 0, 0);
        return QStringLiteral("口令错误次数过多，请等候 %1 秒后再试。").arg(seconds);
    }
    if (error.contains(QLatin1String("no longer exists")))
        return QStringLiteral("无法定位员工资料，是否编号重复！");
    return QStringLiteral("密码保存失败！");
}

bool TFrmBaseEditPWD::tryChange()
{
    const QString oldPassword = ui->edtOld->text();
    const QString newPassword = ui->edtNew->text();
    const QString problem = typingProblem(oldPassword, newPassword, ui->edtConfirm->text());
    if (!problem.isEmpty()) {
        Prompts::information(problem, this);
        return false;
    }
    TDM *con = dm ? dm : DM;
    QString error;
    if (!con || !con->ChangePassword(oldPassword, newPassword, &error)) {
        Prompts::information(serverProblem(error), this);
        // The old password is cleared for retyping only where the box is enabled; at the login it
        // is fixed and has to stay for the next try.
        if (error == QLatin1String(wire::OldPasswordWrong) && ui->edtOld->isEnabled()) {
            ui->edtOld->clear();
            ui->edtOld->setFocus();
        }
        return false;
    }
    // Emptied before the message opens, so the passwords are not left in the boxes while it waits.
    ui->edtOld->clear();
    ui->edtNew->clear();
    ui->edtConfirm->clear();
    // At the login the new password holds at once; otherwise, as the operator knows it, from the next login.
    Prompts::information(m_atLogin ? QStringLiteral("密码修改成功！") : QStringLiteral("密码修改成功，下次登录生效！"), this);
    accept();
    return true;
}
