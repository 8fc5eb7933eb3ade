/*
 * Tops up one stored-value card and prints the receipt. The base class handles the member, the
 * entry fields and the sending, while this class supplies the table, the checks, the plan and the
 * receipt data. Save() runs its checks first, then collects a request, has planTopUp() turn it
 * into one batch and sends that. Only after a successful send does it copy the new balance and
 * points into the local data sets, lock the inputs and print. Those local rows serve the display
 * and the receipt, since the batch has already stored the real ones.
 */
#include "UBaseVIPMoney.h"

#include "ui_UBaseVIPMoney.h"

#include "FieldBinder.h"
#include "MemberTopUp.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/SessionPrint.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/printing/PrintTemplateStore.h"
#include "client/printing/UPrintDesign.h"

using namespace member;

namespace {

// An empty box gives an empty string, which Save() takes to mean that the points row gets no
// branch.
QString firstEntry(const QComboBox *combo)
{
    return combo->count() > 0 ? combo->itemText(0) : QString();
}

} // namespace

TFrmBaseVIPMoney::TFrmBaseVIPMoney(QWidget *parent)
    : TFrmBaseVIPMovement(FunctionCode, parent)
    , ui(std::make_unique<Ui::FrmBaseVIPMoney>())
{
    ui->setupUi(this);
    // Created in this order after the member (TCD): the receipt's templates address them as
    // RMDSTCD, RMDSCDRecord and RMDSCDMoney, the movement being the main one.
    m_points = new TRemoteDataSet(DM, QStringLiteral("DPSQL4"), this);
    m_points->setObjectName(QStringLiteral("CDRecord"));
    auto *movement = new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this);
    movement->setObjectName(QStringLiteral("CDMoney"));
    setUpMovement(ui.get(),
                  {.table = QStringLiteral("P_VIPMoney"), .series = QStringLiteral("Stock"), .data = movement,
                   .entryBox = ui->gbMoney, .firstInput = ui->edtP_Money,
                   .inputs = {ui->edtP_Money, ui->edtSJMoney, ui->cbPRemark, ui->cbEFD, ui->edtPMemo, ui->btnOk},
                   .valuesBefore = {{QStringLiteral("VIPMoney"), QStringLiteral("VIPMoney")}},
                   .renewCardOnRead = true, .needsMember = false, .print = ui->btnPrint});

    // The amount paid is also the amount credited until the credited amount is changed after it.
    connect(m_entry, &FieldBinder::edited, this, [this](const QString &field) {
        // Typing 100 as the amount sets the credited amount to 100, and changing that to 120
        // afterwards keeps 120. Changing the amount again to 200 puts the credited amount back to
        // 200, so a bonus is entered last.
        if (field.compare(QLatin1String("P_Money"), Qt::CaseInsensitive) == 0)
            m_entry->setValue(QStringLiteral("SJMoney"), m_movement->value(QStringLiteral("P_Money")));
    });
    connect(ui->btnPrint, &QPushButton::clicked, this, &TFrmBaseVIPMoney::Print);
    connect(ctrlP, &QAction::triggered, this, &TFrmBaseVIPMoney::Print);
    connect(ctrlF1, &QAction::triggered, this, [this] {
        m_memberView->load();
        m_entry->load();
    });
}

TFrmBaseVIPMoney::~TFrmBaseVIPMoney() = default;

// Drops the points row kept for the receipt. Save() opens the set again without rows when
// chRecordType is not 0.
void TFrmBaseVIPMoney::closeMovement()
{
    m_points->Close();
}

// Puts the session's shift on the movement, or -1 without a session, the same value that Save()
// gives the request.
void TFrmBaseVIPMoney::fillMovement()
{
    m_movement->setValue(QStringLiteral("BCAut_ID"), golPub ? qint64(golPub->BCAut_ID) : qint64(-1));
}

// Returns true only when the batch was stored. Every check comes before a points number is asked
// for, and each refusal shows its own message and leaves the typed values in place.
bool TFrmBaseVIPMoney::Save()
{
    if (!maySave())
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
    // The balance grows by the credited amount, not by the amount paid, so that is what is tested.
    // With a balance of 30, a correction of -50 would leave -20 and is refused.
    if (const int below = checkNewBalance(client::asMoney(memberValue(QStringLiteral("VIPMoney"))),
                                          client::asMoney(m_movement->value(QStringLiteral("SJMoney"))));
        below != MsgNone) {
        showMessage(below);
        return false;
    }
    {
        // Points are worked out from the amount paid, so a bonus in the credited amount earns
        // none. The calculation can throw, and the exception has to end here as an error message
        // because Save() is called from a button.
        TopUpInput points;
        points.pointsEarned = client::asMoney(memberValue(QStringLiteral("VIPRecord")));
        points.pointsAvailable = client::asMoney(memberValue(QStringLiteral("VIPNoRecord")));
        points.amount = amount;
        points.chRecordType = golPub ? golPub->CHRecordType : 0;
        points.recordMoney = golPub ? golPub->RecordMoney : 0;
        int below = MsgNone;
        try {
            below = checkTopUpPoints(points);
        } catch (const std::exception &e) {
            client::ShowUnhandledError(QString::fromUtf8(e.what()));
            return false;
        }
        if (below != MsgNone) {
            showMessage(below);
            return false;
        }
    }

    TopUpRequest request;
    if (!describeMovement(&request))
        return false;
    request.amount = amount;
    request.credited = client::asMoney(m_movement->value(QStringLiteral("SJMoney")));
    // The points movement takes the first entry of the branch box, whichever branch is chosen for
    // the money.
    request.pointsBranch = firstEntry(ui->cbEFD);
    request.shift = golPub ? golPub->BCAut_ID : -1;
    request.chRecordType = golPub ? golPub->CHRecordType : 0;
    request.recordMoney = golPub ? golPub->RecordMoney : 0;

    QString error;
    if (request.chRecordType != 0) {
        m_points->Close();
        // The condition matches no row, so this brings only the field list for the plan. It also
        // leaves an open, empty set to which the receipt's points row is appended after the save.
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
    // Planning sends nothing: a failure here leaves the card as it was.
    if (!planTopUp(request, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (!send(plan.plan, "top-up"))
        return false;

    // What was stored, as the receipt and the window show it.
    m_movement->setValue(QStringLiteral("TotalMoney"), QVariant::fromValue(plan.newBalance));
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
        // Merging the change log makes the row plain data. It is already stored by the batch and
        // must not count as a change still to be saved.
        m_points->mergeChangeLog();
    }
    QVariantMap stored{{QStringLiteral("VIPMoney"), QVariant::fromValue(plan.newBalance)}};
    // The points are passed on only when this top-up earned some; otherwise the window keeps the
    // values it has read.
    if (plan.amounts.earnsPoints) {
        stored.insert(QStringLiteral("VIPRecord"), QVariant::fromValue(plan.amounts.newPointsEarned));
        stored.insert(QStringLiteral("VIPNoRecord"), QVariant::fromValue(plan.amounts.newPointsAvailable));
    }
    keepStored(stored);
    m_entry->load();
    LockInputs(true);
    ui->btnPrint->setEnabled(true);
    ui->btnPrint->setFocus();
    showMessage(MsgSaved);
    // The receipt comes last because its templates read the data sets filled above.
    Print();
    return true;
}

// Takes over the missing shift alone and leaves every other result to the base class.
void TFrmBaseVIPMoney::afterFailedSave(int result)
{
    if (result != MsgNoShift) {
        TFrmBaseVIPMovement::afterFailedSave(result);
        return;
    }
    // The shift was handed over elsewhere: the session learns it, so the next try says so at once.
    QString error;
    if (golPub && !golPub->LoadPosShift(&error))
        client::ShowUnhandledError(error);
}

// The entry box is disabled while the print window is open. Enabling it again does not wake inputs
// that were disabled on their own, as Qt keeps that state for each widget.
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
