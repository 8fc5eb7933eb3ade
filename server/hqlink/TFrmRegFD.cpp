/*
 * Sends the entered branch id and password with the given guid to RegisterBranch(); an empty
 * answer closes the dialog as accepted, other text is shown as a warning and leaves it open.
 */
#include "TFrmRegFD.h"
#include "ui_TFrmRegFD.h"

#include "HeadquartersLink.h"

#include "server/maintenance/MaintenancePrompter.h"

#include <QStyle>

TFrmRegFD::TFrmRegFD(HeadquartersLink &link, const QString &guid, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmRegFD>())
    , m_link(link)
    , m_guid(guid)
{
    ui->setupUi(this);
    setWindowTitle(windowTitle() + u' ' + guid);
    ui->Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
    connect(ui->btnRegister, &QPushButton::clicked, this, &TFrmRegFD::RegisterClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmRegFD::~TFrmRegFD() = default;

void TFrmRegFD::showEvent(QShowEvent *event)
{
    // Cleared at each showing, so an earlier success does not carry over.
    m_registered = false;
    QDialog::showEvent(event);
}

void TFrmRegFD::RegisterClick()
{
    // The id is trimmed, but the password goes as typed, spaces included.
    const QString refusal = m_link.RegisterBranch(ui->edtFDID->text().trimmed(), ui->edtFDPWD->text(), m_guid);
    if (!refusal.isEmpty()) {
        DialogPrompter dialogs(this);
        (m_prompter ? *m_prompter : static_cast<MaintenancePrompter &>(dialogs)).warn(refusal);
        return;
    }
    m_registered = true;
    accept();
}
