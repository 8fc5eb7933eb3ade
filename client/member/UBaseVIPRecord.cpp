#include "UBaseVIPRecord.h"

#include "ui_UBaseVIPRecord.h"

#include "FieldBinder.h"
#include "MemberPoints.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QDebug>
#include <QShowEvent>
#include <QTimer>

using namespace member;

TFrmBaseVIPRecord::TFrmBaseVIPRecord(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPRecord>())
{
    ui->setupUi(this);
    m_member = new TRemoteDataSet(DM, QStringLiteral("DPSQL3"), this);
    m_member->setObjectName(QStringLiteral("TCD"));
    m_movement = new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this);
    m_movement->setObjectName(QStringLiteral("CDRecord"));
    m_memberView = new FieldBinder(m_member, ui->gbMember, this);
    m_entry = new FieldBinder(m_movement, ui->gbRecord, this);
    ui->btnPrint->hide();
    if (golPub)
        client::setHint(ui->cbEFD, golPub->ReadIniText(QStringLiteral("language.cs"),
                                                       QStringLiteral("FrmBTypebsSkinTabControl1"),
                                                       QStringLiteral("bsSkinTabControl14")));
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseVIPRecord::Save);
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (ui->btnOk->isEnabled())
            Save();
    });
    connect(ui->btnOther, &QPushButton::clicked, this, &TFrmBaseVIPRecord::OtherMember);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPRecord::~TFrmBaseVIPRecord() = default;

void TFrmBaseVIPRecord::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_allowed = hasFunctionRight(FunctionCode);
    if (!m_allowed) {
        LockInputs(true);
        ui->btnOther->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            showMessage(11);
            reject();
        });
        return;
    }
    if (readMember())
        newMovement();
}

QVariant TFrmBaseVIPRecord::memberValue(const QString &field) const
{
    return m_member->isEmpty() ? QVariant() : m_member->value(field);
}

bool TFrmBaseVIPRecord::readMember()
{
    m_member->Close();
    m_member->CommandText = QStringLiteral("Select * from P_VIP where Aut_ID=?");
    m_member->Params = {MemberKey};
    QString error;
    const bool ok = m_member->Open(&error);
    if (!ok)
        client::ShowUnhandledError(error);
    m_memberView->load();
    return ok && !m_member->isEmpty();
}

bool TFrmBaseVIPRecord::newMovement()
{
    m_saved = false;
    m_movement->Close();
    m_movement->CommandText = QStringLiteral("select * from P_VIPRecord where 1<>1");
    QString error;
    QString number;
    if (!m_movement->Open(&error)
        || !newBillNo(QStringLiteral("Record"), QStringLiteral("P_VIPRecord"), QStringLiteral("PYID"), &number, &error)) {
        client::ShowUnhandledError(error);
        LockInputs(true);
        m_entry->load();
        return false;
    }
    m_entry->applyFieldSizes();
    m_movement->append();
    LockInputs(false);
    m_movement->setValue(QStringLiteral("PYID"), number);
    m_movement->setValue(QStringLiteral("P_Date"), client::nowToTheSecond());
    m_movement->setValue(QStringLiteral("PAut_ID"), memberValue(QStringLiteral("Aut_ID")));
    m_movement->setValue(QStringLiteral("P_VIP"), memberValue(QStringLiteral("P_VIP")));
    m_movement->setValue(QStringLiteral("VIPRecord"), memberValue(QStringLiteral("VIPRecord")));
    m_movement->setValue(QStringLiteral("Operator"), golPub ? golPub->U_Name : QString());
    if (ui->cbEFD->count() > 0)
        m_movement->setValue(QStringLiteral("EFD"), ui->cbEFD->itemText(0));
    if (ui->cbPRemark->count() > 0)
        m_movement->setValue(QStringLiteral("PRemark"), ui->cbPRemark->itemText(0));
    m_entry->load();
    ui->edtP_Record->setFocus();
    return true;
}

void TFrmBaseVIPRecord::LockInputs(bool lock)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->edtP_Record), static_cast<QWidget *>(ui->cbPRemark),
                       static_cast<QWidget *>(ui->cbEFD), static_cast<QWidget *>(ui->edtPMemo),
                       static_cast<QWidget *>(ui->btnOk)})
        w->setEnabled(!lock);
}

bool TFrmBaseVIPRecord::Save()
{
    if (!m_allowed || m_saved || !ui->btnOk->isEnabled() || m_movement->isEmpty())
        return false;
    if (!client::checkMoneyInputs(this))
        return false;
    const Currency change = client::asMoney(m_movement->value(QStringLiteral("P_Record")));
    if (const int check = checkPointsAdjustment(change, client::asMoney(memberValue(QStringLiteral("VIPRecord"))),
                                                client::asMoney(memberValue(QStringLiteral("VIPNoRecord"))));
        check != MsgNone) {
        showMessage(check);
        return false;
    }
    MemberMovement m;
    m.memberFields = m_member->fields();
    m.memberRow = m_member->data().rows.value(0);
    m.movementFields = m_movement->fields();
    m.movementNo = client::asText(m_movement->value(QStringLiteral("PYID")));
    // The movement is dated by its save, not by the opening of the window.
    m.date = client::nowToTheSecond();
    if (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit())
        m_movement->setValue(QStringLiteral("P_Date"), m.date);
    m.remark = client::asText(m_movement->value(QStringLiteral("PRemark")));
    m.branch = client::asText(m_movement->value(QStringLiteral("EFD")));
    m.memo = client::asText(m_movement->value(QStringLiteral("PMemo")));
    m.operatorName = golPub ? golPub->U_Name : QString();
    PointsAdjustment plan;
    QString error;
    if (!planPointsAdjustment(m, change, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    const int result = plan.plan.send(*DM->SocketCon, &error);
    if (result != MsgSaved) {
        qWarning().noquote() << "points change not stored:" << error;
        showMessage(result);
        if (result == MsgSaveFailed) {
            // Changed elsewhere meanwhile: the change typed stays and goes onto the points as they are now.
            if (readMember() && (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit())) {
                m_movement->setValue(QStringLiteral("VIPRecord"), memberValue(QStringLiteral("VIPRecord")));
                m_entry->load();
            }
        } else if (result == client::SaveOutcomeUnknown) {
            LockInputs(true);
        }
        return false;
    }
    m_movement->setValue(QStringLiteral("TotalRecord"), QVariant::fromValue(plan.totalRecord));
    m_movement->post();
    m_movement->mergeChangeLog();
    if (m_member->edit()) {
        m_member->setValue(QStringLiteral("VIPRecord"), QVariant::fromValue(plan.newPointsEarned));
        m_member->setValue(QStringLiteral("VIPNoRecord"), QVariant::fromValue(plan.newPointsAvailable));
        m_member->post();
        m_member->mergeChangeLog();
    }
    m_memberView->load();
    m_entry->load();
    m_saved = true;
    showMessage(MsgSaved);
    LockInputs(true);
    return true;
}

void TFrmBaseVIPRecord::OtherMember()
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
