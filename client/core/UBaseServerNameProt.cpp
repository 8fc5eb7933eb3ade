/*
 * Edits the connection settings: it loads them through the TDM it was given when the dialog is
 * shown, refills the address fields when the network mode changes, and writes them back in one
 * call on Ok. The radio buttons hold the current mode, and keysOf turns a mode into the setting
 * names of its address, password and company, so loading and storing use the same names.
 * FrmBaseServerNameProt points at the open dialog, which is how TDM knows not to open a second
 * one.
 */
#include "UBaseServerNameProt.h"
#include "ui_UBaseServerNameProt.h"

#include "Prompts.h"
#include "ShellOpen.h"
#include "UDM.h"
#include "UVodAdoPublic.h"

#include <QDesktopServices>
#include <QIntValidator>
#include <QShowEvent>
#include <QUrl>

TFrmBaseServerNameProt *FrmBaseServerNameProt = nullptr;

namespace {
struct ModeKeys
{
    const char *name;
    const char *server;
    const char *password;
    const char *company;
};

// The modes count from 1 and the rows from 0: Three (3) reads keys[2], the QMFB names. The rows
// must stay in the order of the enum.
const ModeKeys &keysOf(TFrmBaseServerNameProt::Mode mode)
{
    static const ModeKeys keys[] = {
        {"One", "QMoneFBServer", "QMoneFBPWD", "QMoneFBCompany"},
        {"Two", "QMtwoFBServer", "QMtwoFBPWD", "QMtwoFBCompany"},
        {"Three", "QMFBServer", "QMFBPWD", "QMFBCompany"},
    };
    return keys[int(mode) - 1];
}
}

TFrmBaseServerNameProt::TFrmBaseServerNameProt(TDM *dm, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmBaseServerNameProt>())
    , m_dm(dm)
{
    ui->setupUi(this);
    FrmBaseServerNameProt = this;
    ui->SPort->setValidator(new QIntValidator(1, 65535, ui->SPort));

    // A change of mode toggles two buttons, the one left and the one chosen; only the one switched
    // on may act.
    connect(ui->RadioButton1, &QRadioButton::toggled, this, [this](bool on) { if (on) chooseMode(One); });
    connect(ui->RadioButton2, &QRadioButton::toggled, this, [this](bool on) { if (on) chooseMode(Two); });
    connect(ui->RadioButton3, &QRadioButton::toggled, this, [this](bool on) { if (on) chooseMode(Three); });
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseServerNameProt::store);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnHelp, &QPushButton::clicked, this, [this] { client::openProgramFile(QStringLiteral("help.doc"), this); });
}

TFrmBaseServerNameProt::~TFrmBaseServerNameProt()
{
    // A dialog made later may have taken over the pointer, and then it must stay.
    if (FrmBaseServerNameProt == this)
        FrmBaseServerNameProt = nullptr;
}

TFrmBaseServerNameProt::Mode TFrmBaseServerNameProt::mode() const
{
    if (ui->RadioButton3->isChecked())
        return Three;
    if (ui->RadioButton2->isChecked())
        return Two;
    // Also the answer when no button is checked.
    return One;
}

void TFrmBaseServerNameProt::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising; loading
    // again would overwrite what the operator has typed.
    if (event->spontaneous())
        return;
    ui->Edit1->setText(m_dm->ReadNetSetting(QStringLiteral("QMFBClient")));
    ui->SPort->setText(m_dm->ReadNetSetting(QStringLiteral("QMFBPort")));
    if (ui->SPort->text().isEmpty())
        ui->SPort->setText(QStringLiteral("211"));
    const QString stored = m_dm->ReadNetSetting(QStringLiteral("QMNetType"));
    if (stored == QLatin1String("Two"))
        ui->RadioButton2->setChecked(true);
    else if (stored == QLatin1String("Three"))
        ui->RadioButton3->setChecked(true);
    // Filled here as well, because a button that was already checked emits no toggled and
    // chooseMode would not run. For One this puts the stored address in the field. An unknown or
    // empty type leaves the fields alone.
    if (stored == QLatin1String("One"))
        fillStored(One);
    else if (stored == QLatin1String("Two"))
        fillStored(Two);
    else if (stored == QLatin1String("Three"))
        fillStored(Three);
}

void TFrmBaseServerNameProt::fillStored(Mode mode)
{
    const ModeKeys &keys = keysOf(mode);
    ui->sIP->setText(m_dm->ReadNetSetting(QLatin1String(keys.server)));
    ui->SName->setText(m_dm->ReadNetSetting(QLatin1String(keys.password)));
    ui->SCompany->setText(m_dm->ReadNetSetting(QLatin1String(keys.company)));
}

void TFrmBaseServerNameProt::chooseMode(Mode mode)
{
    switch (mode) {
    case One:
        ui->sIP->setText(QStringLiteral("127.0.0.1"));
        ui->sIP->setEnabled(false);
        ui->SName->setEnabled(false);
        ui->SCompany->setEnabled(false);
        ui->SName->clear();
        ui->SCompany->clear();
        break;
    case Two:
        ui->sIP->setEnabled(true);
        ui->SName->setEnabled(false);
        ui->SCompany->setEnabled(false);
        fillStored(Two);
        break;
    case Three:
        ui->sIP->setEnabled(true);
        ui->SName->setEnabled(true);
        ui->SCompany->setEnabled(true);
        fillStored(Three);
        break;
    }
    // When called from code, setChecked emits toggled and enters this method once more; by then
    // the button is checked, so it goes no deeper.
    QRadioButton *button = mode == One ? ui->RadioButton1 : mode == Two ? ui->RadioButton2 : ui->RadioButton3;
    if (!button->isChecked())
        button->setChecked(true);
}

bool TFrmBaseServerNameProt::store()
{
    const QString ask = QStringLiteral("请输入");
    // Returns false so that each check can tell the operator and leave store in one statement.
    auto missing = [this](const QString &text) {
        Prompts::information(text, this);
        return false;
    };
    if (ui->Edit1->text().isEmpty())
        return missing(QStringLiteral("请输入客户端编号"));
    if (ui->SPort->text().isEmpty())
        return missing(ask + ui->lblPort->text());
    // The validator lets a number past the range stand while it is typed; it is refused here.
    if (!ui->SPort->hasAcceptableInput())
        return missing(ui->lblPort->text() + QStringLiteral("必须是 1 到 65535 之间的整数"));
    if (ui->sIP->text().isEmpty())
        return missing(ask + ui->lblIP->text());
    // Only Three needs a password and a company; the other modes store whatever those fields hold,
    // usually nothing.
    const Mode chosen = mode();
    if (chosen == Three) {
        if (ui->SName->text().isEmpty())
            return missing(ask + ui->lblPWD->text());
        if (ui->SCompany->text().isEmpty())
            return missing(ask + ui->lblCompany->text());
    }

    // Only the chosen mode's three names are written, so the values of the other modes survive a
    // switch.
    const ModeKeys &keys = keysOf(chosen);
    QList<QPair<QString, QString>> values = {
        {QStringLiteral("QMFBClient"), ui->Edit1->text()},
        {QStringLiteral("QMFBPort"), ui->SPort->text()},
        {QStringLiteral("QMNetType"), QLatin1String(keys.name)},
        {QLatin1String(keys.server), ui->sIP->text()},
        {QLatin1String(keys.password), ui->SName->text()},
        {QLatin1String(keys.company), ui->SCompany->text()},
    };
    // The pinned certificate belongs to the server it was met at: another one starts afresh.
    const bool sameServer = m_dm->ReadNetSetting(QStringLiteral("QMNetType")) == QLatin1String(keys.name)
        && m_dm->ReadNetSetting(QLatin1String(keys.server)) == ui->sIP->text()
        && m_dm->ReadNetSetting(QLatin1String(keys.company)) == ui->SCompany->text()
        && m_dm->ReadNetSetting(QStringLiteral("QMFBPort")) == ui->SPort->text();
    // An empty pin makes the next TLS connection ask the operator to confirm the fingerprint.
    // Changing the port from 211 to 212 is enough to drop it; changing only the password or the
    // station number is not.
    if (!sameServer)
        values.append({QString::fromLatin1(TDM::PinnedCertificate), QString()});
    // One edit: a failure leaves the settings as they were, never half of the new ones.
    QString why;
    if (!m_dm->WriteNetSettings(values, &why)) {
        Prompts::information(QStringLiteral("联机信息没有保存：%1").arg(why), this);
        return false;
    }
    // Set before accept() ends the modal run, since the opener reads it right afterwards.
    Accepted = true;
    accept();
    return true;
}
