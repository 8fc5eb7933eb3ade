#include "LoginStep.h"

#include "ClientValues.h"
#include "Prompts.h"
#include "UDM.h"
#include "UVodAdoPublic.h"

#include <QCborMap>
#include <QInputDialog>
#include <QLineEdit>

namespace client {

namespace {
bool ask(QWidget *parent, const QString &label, bool secret, QString *text)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(secret ? QStringLiteral("LoginPassword") : QStringLiteral("LoginNumber"));
    dialog.setWindowTitle(QStringLiteral("员工登陆"));
    dialog.setLabelText(label);
    dialog.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("关闭"));
    if (Prompts::run(&dialog) != QDialog::Accepted)
        return false;
    *text = dialog.textValue();
    return true;
}
}

bool stubLogin(TDM &dm, TVodAdoPublic &pub, QWidget *parent)
{
    for (;;) {
        QString number, password;
        if (!ask(parent, QStringLiteral("编号"), false, &number) || !ask(parent, QStringLiteral("口令"), true, &password))
            return false;
        if (number.isEmpty() || password.isEmpty()) {
            pub.ShowMsg(QStringLiteral("2003"), false);
            continue;
        }
        if (dm.Login(number, password)) {
            takeOperator(dm, pub);
            return true;
        }
        if (dm.Terminated() || !dm.isConnected())
            return false;
        pub.ShowMsg(QStringLiteral("2004"), false);
    }
}

void takeOperator(TDM &dm, TVodAdoPublic &pub)
{
    const QCborMap op = dm.SocketCon->loggedInOperator();
    pub.U_ID = op.value(QStringLiteral("U_ID")).toString();
    pub.UserAut_ID = wholeNumber(op.value(QStringLiteral("Aut_ID")).toVariant());
    pub.U_Name = op.value(QStringLiteral("U_Name")).toString();
    pub.U_Right = wholeNumber(op.value(QStringLiteral("U_Right")).toVariant());
    pub.isSys = asBool(op.value(QStringLiteral("isSys")).toVariant());
}

} // namespace client
