/*
 * Enters a change to a member card's points and stores it through the shared movement steps of the
 * base class. The constructor hands the base its form, table and inputs. Save checks the change
 * against the card's points as read, builds a plan, sends it and puts the planned totals back into
 * the window.
 */
#include "UBaseVIPRecord.h"

#include "ui_UBaseVIPRecord.h"

#include "FieldBinder.h"
#include "MemberPoints.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/ClientValues.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"

using namespace member;

TFrmBaseVIPRecord::TFrmBaseVIPRecord(QWidget *parent)
    : TFrmBaseVIPMovement(FunctionCode, parent)
    , ui(std::make_unique<Ui::FrmBaseVIPRecord>())
{
    ui->setupUi(this);
    auto *movement = new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this);
    movement->setObjectName(QStringLiteral("CDRecord"));
    ui->btnPrint->hide();
    setUpMovement(ui.get(), {.table = QStringLiteral("P_VIPRecord"), .series = QStringLiteral("Record"), .data = movement,
                             .entryBox = ui->gbRecord, .firstInput = ui->edtP_Record,
                             .inputs = {ui->edtP_Record, ui->cbPRemark, ui->cbEFD, ui->edtPMemo, ui->btnOk},
                             .valuesBefore = {{QStringLiteral("VIPRecord"), QStringLiteral("VIPRecord")}}});
}

TFrmBaseVIPRecord::~TFrmBaseVIPRecord() = default;

bool TFrmBaseVIPRecord::Save()
{
    if (!maySave())
        return false;
    const Currency change = client::asMoney(m_movement->value(QStringLiteral("P_Record")));
    // Checked before describeMovement, so a change refused here uses up no number from the series.
    if (const int check = checkPointsAdjustment(change, client::asMoney(memberValue(QStringLiteral("VIPRecord"))),
                                                client::asMoney(memberValue(QStringLiteral("VIPNoRecord"))));
        check != MsgNone) {
        showMessage(check);
        return false;
    }
    MemberMovement m;
    if (!describeMovement(&m))
        return false;
    PointsAdjustment plan;
    QString error;
    if (!planPointsAdjustment(m, change, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (!send(plan.plan, "points change"))
        return false;
    // Set before keepStored, which posts the row. The new totals come from the plan, so the card
    // is not read again.
    m_movement->setValue(QStringLiteral("TotalRecord"), QVariant::fromValue(plan.totalRecord));
    keepStored({{QStringLiteral("VIPRecord"), QVariant::fromValue(plan.newPointsEarned)},
                {QStringLiteral("VIPNoRecord"), QVariant::fromValue(plan.newPointsAvailable)}});
    m_entry->load();
    showMessage(MsgSaved);
    // The stored entry stays on screen, locked until another member starts a new movement.
    LockInputs(true);
    return true;
}
