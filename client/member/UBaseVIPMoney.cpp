#include "UBaseVIPMoney.h"

#include "ui_UBaseVIPMoney.h"

#include "FieldBinder.h"
#include "MemberTopUp.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/SessionPrint.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/printing/PrintTemplateStore.h"
#include "client/printing/UPrintDesign.h"

#include <QDebug>
#include <QKeyEvent>
#include <QTimer>

using namespace member;

namespace {

QString firstEntry(const QComboBox *combo)
{
    return combo->count() > 0 ? combo->itemText(0) : QString();
}

} // namespace

TFrmBaseVIPMoney::TFrmBaseVIPMoney(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPMoney>())
{
    ui->setupUi(this);
    // Created in this order: the receipt's templates address them as RMDSTCD, RMDSCDRecord and
    // RMDSCDMoney, the movement being the main one.
    m_member = new TRemoteDataSet(DM, QStringLiteral("DPSQL3"), this);
    m_member->setObjectName(QStringLiteral("TCD"));
    m_points = new TRemoteDataSet(DM, QStringLiteral("DPSQL4"), this);
    m_points->setObjectName(QStringLiteral("CDRecord"));
    m_movement = new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this);
    m_movement->setObjectName(QStringLiteral("CDMoney"));
    m_memberView = new FieldBinder(m_member, ui->gbMember, this);
    m_entry = new FieldBinder(m_movement, ui->gbMoney, this);

    if (golPub)
        client::setHint(ui->cbEFD, golPub->ReadIniText(QStringLiteral("language.cs"),
                                                       QStringLiteral("FrmBTypebsSkinTabControl1"),
                                                       QStringLiteral("bsSkinTabControl14")));

    // The amount paid is also the amount credited until the credited amount is changed after it.
    connect(m_entry, &FieldBinder::edited, this, [this](const QString &field) {
        if (field.compare(QLatin1String("P_Money"), Qt::CaseInsensitive) == 0)
            m_entry->setValue(QStringLiteral("SJMoney"), m_movement->value(QStringLiteral("P_Money")));
    });
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseVIPMoney::Save);
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (ui->btnOk->isEnabled())
            Save();
    });
    connect(ui->btnPrint, &QPushButton::clicked, this, &TFrmBaseVIPMoney::Print);
    connect(ctrlP, &QAction::triggered, this, &TFrmBaseVIPMoney::Print);
    connect(ui->btnOther, &QPushButton::clicked, this, &TFrmBaseVIPMoney::OtherMember);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ctrlF1, &QAction::triggered, this, [this] {
        m_memberView->load();
        m_entry->load();
    });
}

TFrmBaseVIPMoney::~TFrmBaseVIPMoney() = default;

void TFrmBaseVIPMoney::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_allowed = hasFunctionRight(FunctionCode);
    if (!m_allowed) {
        // Nothing can be entered; the window says why and goes.
        LockInputs(true);
        ui->btnOther->setEnabled(false);
        ui->btnPrint->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            showMessage(11);
            reject();
        });
        return;
    }
    if (readMember())
        newMovement();
}

QVariant TFrmBaseVIPMoney::memberValue(const QString &field) const
{
    return m_member->isEmpty() ? QVariant() : m_member->value(field);
}

bool TFrmBaseVIPMoney::readMember()
{
    m_member->Close();
    m_member->CommandText = QStringLiteral("Select * from P_VIP where Aut_ID=?");
    m_member->Params = {MemberKey};
    QString error;
    if (!m_member->Open(&error)) {
        client::ShowUnhandledError(error);
        m_memberView->load();
        return false;
    }
    m_memberView->load();
    return true;
}

bool TFrmBaseVIPMoney::newMovement()
{
    m_saved = false;
    m_points->Close();
    m_movement->Close();
    m_movement->CommandText = QStringLiteral("select * from P_VIPMoney where 1<>1");
    QString error;
    QString number;
    if (!m_movement->Open(&error)
        || !newBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), &number, &error)) {
        client::ShowUnhandledError(error);
        LockInputs(true);
        m_entry->load();
        return false;
    }
    m_entry->applyFieldSizes();
    m_movement->append();
    LockInputs(false);
    ui->btnPrint->setEnabled(false);
    m_movement->setValue(QStringLiteral("PYID"), number);
    m_movement->setValue(QStringLiteral("P_Date"), client::nowToTheSecond());
    m_movement->setValue(QStringLiteral("PAut_ID"), memberValue(QStringLiteral("Aut_ID")));
    m_movement->setValue(QStringLiteral("P_VIP"), memberValue(QStringLiteral("P_VIP")));
    m_movement->setValue(QStringLiteral("VIPMoney"), memberValue(QStringLiteral("VIPMoney")));
    m_movement->setValue(QStringLiteral("Operator"), golPub ? golPub->U_Name : QString());
    m_movement->setValue(QStringLiteral("BCAut_ID"), golPub ? qint64(golPub->BCAut_ID) : qint64(-1));
    if (ui->cbEFD->count() > 0)
        m_movement->setValue(QStringLiteral("EFD"), firstEntry(ui->cbEFD));
    if (ui->cbPRemark->count() > 0)
        m_movement->setValue(QStringLiteral("PRemark"), firstEntry(ui->cbPRemark));
    m_entry->load();
    ui->edtP_Money->setFocus();
    return true;
}

void TFrmBaseVIPMoney::LockInputs(bool lock)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->edtP_Money), static_cast<QWidget *>(ui->edtSJMoney),
                       static_cast<QWidget *>(ui->cbPRemark), static_cast<QWidget *>(ui->cbEFD),
                       static_cast<QWidget *>(ui->edtPMemo), static_cast<QWidget *>(ui->btnOk)})
        w->setEnabled(!lock);
}

bool TFrmBaseVIPMoney::Save()
{
    if (!m_allowed || m_saved || !ui->btnOk->isEnabled() || m_movement->isEmpty())
        return false;
    if (!client::checkMoneyInputs(this))
        return false;
    const Currency amount = client::asMoney(m_movement->value(QStringLiteral("P_Money")));
    const int check = checkTopUp(client::asText(memberValue(QStringLiteral("VIPType"))), amount,
                                 golPub ? golPub->BCuAut_ID : -1, golPub ? golPub->UserAut_ID : 0);
    if (check != MsgNone) {
        showMessage(check);
        return false;
    }
    if (const int sign = checkCredited(amount, client::asMoney(m_movement->value(QStringLiteral("SJMoney"))));
        sign != MsgNone) {
        showMessage(sign);
        return false;
    }
    if (const int below = checkNewBalance(client::asMoney(memberValue(QStringLiteral("VIPMoney"))),
                                          client::asMoney(m_movement->value(QStringLiteral("SJMoney"))));
        below != MsgNone) {
        showMessage(below);
        return false;
    }

    TopUpRequest request;
    request.memberFields = m_member->fields();
    request.memberRow = m_member->data().rows.value(0);
    request.movementFields = m_movement->fields();
    request.movementNo = client::asText(m_movement->value(QStringLiteral("PYID")));
    // The movement is dated by its save, not by the opening of the window.
    request.date = client::nowToTheSecond();
    if (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit())
        m_movement->setValue(QStringLiteral("P_Date"), request.date);
    request.amount = amount;
    request.credited = client::asMoney(m_movement->value(QStringLiteral("SJMoney")));
    request.remark = client::asText(m_movement->value(QStringLiteral("PRemark")));
    request.branch = client::asText(m_movement->value(QStringLiteral("EFD")));
    request.memo = client::asText(m_movement->value(QStringLiteral("PMemo")));
    request.pointsBranch = firstEntry(ui->cbEFD);
    request.operatorName = golPub ? golPub->U_Name : QString();
    request.shift = golPub ? golPub->BCAut_ID : -1;
    request.chRecordType = golPub ? golPub->CHRecordType : 0;
    request.recordMoney = golPub ? golPub->RecordMoney : 0;

    QString error;
    if (request.chRecordType != 0) {
        m_points->Close();
        m_points->CommandText = QStringLiteral("select * from P_VIPRecord where 1<>1");
        if (!m_points->Open(&error)
            || !newBillNo(QStringLiteral("Record"), QStringLiteral("P_VIPRecord"), QStringLiteral("PYID"),
                          &request.pointsNo, &error)) {
            client::ShowUnhandledError(error);
            return false;
        }
        request.pointsFields = m_points->fields();
    }
    TopUpPlan plan;
    if (!planTopUp(request, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    const int result = plan.plan.send(*DM->SocketCon, &error);
    if (result != MsgSaved) {
        qWarning().noquote() << "top-up not stored:" << error;
        showMessage(result);
        afterFailedSave(result);
        return false;
    }

    // What was stored, as the receipt and the window show it.
    m_movement->setValue(QStringLiteral("TotalMoney"), QVariant::fromValue(plan.newBalance));
    m_movement->post();
    m_movement->mergeChangeLog();
    if (plan.amounts.earnsPoints && m_points->append()) {
        m_points->setValue(QStringLiteral("PYID"), request.pointsNo);
        m_points->setValue(QStringLiteral("P_Date"), request.date);
        m_points->setValue(QStringLiteral("PAut_ID"), memberValue(QStringLiteral("Aut_ID")));
        m_points->setValue(QStringLiteral("P_VIP"), memberValue(QStringLiteral("P_VIP")));
        m_points->setValue(QStringLiteral("VIPRecord"), memberValue(QStringLiteral("VIPRecord")));
        m_points->setValue(QStringLiteral("P_Record"), QVariant::fromValue(plan.amounts.points));
        m_points->setValue(QStringLiteral("PRemark"), TopUpPointsRemark);
        m_points->setValue(QStringLiteral("Operator"), request.operatorName);
        if (!request.pointsBranch.isEmpty())
            m_points->setValue(QStringLiteral("EFD"), request.pointsBranch);
        m_points->post();
        m_points->mergeChangeLog();
    }
    if (m_member->edit()) {
        m_member->setValue(QStringLiteral("VIPMoney"), QVariant::fromValue(plan.newBalance));
        if (plan.amounts.earnsPoints) {
            m_member->setValue(QStringLiteral("VIPRecord"), QVariant::fromValue(plan.amounts.newPointsEarned));
            m_member->setValue(QStringLiteral("VIPNoRecord"), QVariant::fromValue(plan.amounts.newPointsAvailable));
        }
        m_member->post();
        m_member->mergeChangeLog();
    }
    m_memberView->load();
    m_entry->load();
    m_saved = true;
    LockInputs(true);
    ui->btnPrint->setEnabled(true);
    ui->btnPrint->setFocus();
    showMessage(MsgSaved);
    Print();
    return true;
}

void TFrmBaseVIPMoney::afterFailedSave(int result)
{
    switch (result) {
    case MsgSaveFailed:
        // The card changed elsewhere meanwhile (another top-up, a bill): the amounts typed stay,
        // the balance they go onto is read again, so that saving again can succeed.
        if (readMember() && !m_movement->isEmpty()
            && (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit())) {
            m_movement->setValue(QStringLiteral("PAut_ID"), memberValue(QStringLiteral("Aut_ID")));
            m_movement->setValue(QStringLiteral("P_VIP"), memberValue(QStringLiteral("P_VIP")));
            m_movement->setValue(QStringLiteral("VIPMoney"), memberValue(QStringLiteral("VIPMoney")));
            m_entry->load();
        }
        break;
    case MsgNoShift: {
        // The shift was handed over elsewhere: the session learns it, so the next try says so at once.
        QString error;
        if (golPub && !golPub->LoadPosShift(&error))
            client::ShowUnhandledError(error);
        break;
    }
    case client::SaveOutcomeUnknown:
        // It may be stored: this entry is not sent again. Another member, or the window opened
        // again, reads the card as it is now.
        LockInputs(true);
        break;
    default:
        break;
    }
}

void TFrmBaseVIPMoney::Print()
{
    // A receipt says money was put on the card: only for a top-up that is stored.
    if (!m_allowed || !m_saved || !m_movement->Active())
        return;
    if (!golPub)
        return;
    ui->gbMoney->setEnabled(false);
    const PrintTemplateSession session = client::sessionPrint(*golPub);
    ShowPrintDesign(session, PrintTemplateStore::templateNumberFor(Tag(), FunctionCode), QVariant(), this);
    ui->gbMoney->setEnabled(true);
}

void TFrmBaseVIPMoney::OtherMember()
{
    if (!m_allowed)
        return;
    const qint64 key = searchMember(this);
    if (key < 0)
        return;
    MemberKey = key;
    if (readMember())
        newMovement();
}
