/*
 * Supplies the fixed template variables and routes the modal and message steps of the print
 * windows through optional std::function hooks. With a hook unset, captions and coded messages are
 * skipped, an error becomes a warning box and a dialog runs its own exec.
 */
#include "PrintTemplateSession.h"

#include <QDialog>
#include <QMessageBox>

QList<std::pair<QString, QVariant>> printCompanyVariables(const PrintCompany &c)
{
    // Names paired with an empty QString are still in the list, so a lookup can find them with an
    // empty value. The dot in golPub.CompanyBank is part of the name.
    return {
        {QStringLiteral("CompanyName"), c.name},
        {QStringLiteral("CompanyAddr"), c.addr},
        {QStringLiteral("CompanyTel"), c.tel},
        {QStringLiteral("CompanyFax"), c.fax},
        {QStringLiteral("CompanyName1"), c.name1},
        {QStringLiteral("CompanyAddr1"), c.addr1},
        {QStringLiteral("CompanyTel1"), c.tel1},
        {QStringLiteral("CompanyFax1"), c.fax1},
        {QStringLiteral("CompanyFMan"), QString()},
        {QStringLiteral("CompanyPostCode"), QString()},
        {QStringLiteral("CompanyCardNo"), QString()},
        {QStringLiteral("golPub.CompanyBank"), QString()},
        {QStringLiteral("CompanyBankNo"), QString()},
        {QStringLiteral("CompanyBankAddr"), QString()},
        {QStringLiteral("CompanyRemark"), QString()},
        {QStringLiteral("wellcome"), QStringLiteral("欢迎使用岚渡门店管理系统 —— 用心服务, 诚信经营")},
    };
}

void PrintTemplateSession::captions(QWidget *window) const
{
    if (applyCaptions)
        applyCaptions(window);
}

void PrintTemplateSession::message(int code) const
{
    if (showMessage)
        showMessage(code);
}

void PrintTemplateSession::error(QWidget *parent, const QString &text) const
{
    if (showError)
        showError(parent, text);
    else
        QMessageBox::warning(parent, QStringLiteral("打印设置"), text);
}

int PrintTemplateSession::run(QDialog *dialog) const
{
    // Calling an empty std::function throws, hence the test first.
    return exec ? exec(dialog) : dialog->exec();
}
