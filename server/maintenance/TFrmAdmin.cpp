/*
 * Asks for a number and password and leaves the answer in Confirmed. Both constructors end in a
 * lookup function, which confirm() passes with the typed text to the AdminConfirmation member. A
 * refused try may start a one-shot timer, and until it fires further tries are ignored.
 */
#include "TFrmAdmin.h"
#include "ui_TFrmAdmin.h"

#include "MaintenancePrompter.h"

#include <QTimer>

TFrmAdmin::TFrmAdmin(SqliteDb &db, QWidget *parent) : TFrmAdmin(AdminConfirmation::shopLookup(db), parent) {}

// m_prompter is taken from m_ownPrompter, so the class must keep declaring m_ownPrompter first:
// members are initialised in declaration order.
TFrmAdmin::TFrmAdmin(AdminConfirmation::Lookup lookup, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmAdmin>())
    , m_lookup(std::move(lookup))
    , m_ownPrompter(std::make_unique<DialogPrompter>(this))
    , m_prompter(m_ownPrompter.get())
    , m_wait(new QTimer(this))
{
    ui->setupUi(this);
    m_wait->setSingleShot(true);
    connect(m_wait, &QTimer::timeout, this, [this] { ui->btnOK->setEnabled(true); });
    connect(ui->bsSkinEdit1, &QLineEdit::returnPressed, ui->bsSkinPasswordEdit1, qOverload<>(&QWidget::setFocus));
    connect(ui->bsSkinPasswordEdit1, &QLineEdit::returnPressed, this, &TFrmAdmin::confirm);
    connect(ui->btnOK, &QPushButton::clicked, this, &TFrmAdmin::confirm);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmAdmin::~TFrmAdmin() = default;

void TFrmAdmin::setPrompter(MaintenancePrompter *prompter)
{
    m_prompter = prompter ? prompter : m_ownPrompter.get();
}

bool TFrmAdmin::isWaiting() const
{
    return m_wait->isActive();
}

void TFrmAdmin::showEvent(QShowEvent *event)
{
    // The same dialog can be shown again, and an earlier confirmation must not count for the new
    // showing.
    Confirmed = false;
    QDialog::showEvent(event);
}

void TFrmAdmin::confirm()
{
    // Return in the password box calls confirm() directly, so disabling btnOK alone would not hold
    // a try back.
    if (isWaiting())
        return;
    QString error;
    const auto outcome = m_confirmation.check(m_lookup, ui->bsSkinEdit1->text(), ui->bsSkinPasswordEdit1->text(), &error);
    if (outcome == AdminConfirmation::Outcome::Confirmed) {
        Confirmed = true;
        accept();
        return;
    }
    if (!error.isEmpty()) {
        if (m_log)
            m_log(error);
        else
            qWarning("%s", qPrintable(error));
    }
    m_prompter->warn(AdminConfirmation::message(outcome));
    // A missing password only moves the focus and returns before the delay below, so it starts no
    // wait.
    if (outcome == AdminConfirmation::Outcome::PasswordMissing) {
        ui->bsSkinPasswordEdit1->setFocus();
        return;
    }
    ui->bsSkinEdit1->setFocus();
    ui->bsSkinEdit1->selectAll();
    // The delay is read after check(), so it belongs to the try just made; 0 means the next one
    // may follow at once.
    if (const int delay = m_confirmation.delayMs(); delay > 0) {
        ui->btnOK->setEnabled(false);
        m_wait->start(delay);
    }
}
