/*
 * Takes the entries for a new account set, has accountsets check them and then create the set on
 * the caller's server. Created becomes true only after success, just before the window closes, and
 * the caller reads it then.
 */
#include "TFrmAccountCreate.h"
#include "ui_TFrmAccountCreate.h"

#include "AccountSetActions.h"
#include "MaintenancePrompter.h"

#include <QGuiApplication>

TFrmAccountCreate::TFrmAccountCreate(AccountServer &server, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmAccountCreate>())
    , m_server(server)
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
{
    ui->setupUi(this);
    connect(ui->btnOK, &QPushButton::clicked, this, &TFrmAccountCreate::createClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmAccountCreate::~TFrmAccountCreate() = default;

void TFrmAccountCreate::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

void TFrmAccountCreate::createClick()
{
    // The password and its confirmation are not trimmed, so spaces in them count.
    const accountsets::NewAccountSet values{ui->edtName->text().trimmed(), ui->edtCompany->text().trimmed(),
                                            ui->edtAdmin->text().trimmed(), ui->edtPassword->text(), ui->edtConfirm->text()};
    // An empty text means the values are accepted. After a refusal or a failed creation the window
    // stays open with its entries, ready for another try.
    if (const QString refused = accountsets::refusal(values); !refused.isEmpty()) {
        m_prompter->warn(refused);
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString message;
    const bool made = accountsets::create(m_server, values, &message);
    QGuiApplication::restoreOverrideCursor();
    if (!made) {
        m_prompter->warn(message);
        return;
    }
    Created = true;
    accept();
}
