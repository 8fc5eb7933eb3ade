/*
 * Clears the data of one account set after a yes/no question. The work is a single blocking call
 * to accountsets::clear, and its message is shown when it fails. The dialog stays open either way.
 */
#include "TFrmClearAccount.h"
#include "ui_TFrmClearAccount.h"

#include "AccountSetActions.h"
#include "MaintenancePrompter.h"

#include <QGuiApplication>

TFrmClearAccount::TFrmClearAccount(AccountServer &server, const QString &database, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmClearAccount>())
    , m_server(server)
    , m_database(database)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    connect(ui->btnClear, &QPushButton::clicked, this, &TFrmClearAccount::clearClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmClearAccount::~TFrmClearAccount() = default;

void TFrmClearAccount::setPrompter(MaintenancePrompter *prompter)
{
    // A null pointer brings back the dialog's own prompter; one passed in is not owned and must
    // outlive its use here.
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

void TFrmClearAccount::clearClick()
{
    if (!m_prompter->confirm(QStringLiteral("确信要清空数据吗？此操作是不可逆操作？")))
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString message;
    // The tick is read after the question was answered, and it decides whether base data goes as
    // well.
    const bool cleared = accountsets::clear(m_server, m_database, ui->chkBase->isChecked(), &message);
    QGuiApplication::restoreOverrideCursor();
    if (cleared)
        m_prompter->inform(QStringLiteral("清空数据成功！"));
    else
        m_prompter->warn(message);
}
