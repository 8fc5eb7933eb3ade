/*
 * Decides which actions a bill line's state allows and builds the guarded statements for them,
 * without sending anything itself. The refusal functions judge the line as it was read, to tell
 * the operator early; the statements test state, shift and payment again in their where clauses,
 * because another station may change the row in between. Pick-up and deletion are planned as whole
 * batches. Deletion goes through memberChange and memberChangeStep, as saving a bill does, so a
 * card gets back by the same rule what was taken from it.
 */
#include "BillLineStates.h"

#include "BillSave.h"

#include "client/core/ClientValues.h"
#include "client/core/LineStates.h"
#include "client/member/MemberPoints.h"
#include "client/member/MemberValues.h"

#include "common/Books.h"

namespace counter {
namespace {
const QString Provider = QStringLiteral("DPSQL");
}

const QMap<int, QString> &lineStateTexts()
{
    return client::lineStateTexts();
}

// PickUp may start from received as well as from ready, since only a line already picked up is
// refused; MarkReady and Delete need a received line.
int lineActionRefusal(LineAction action, int ioType)
{
    switch (action) {
    case LineAction::MarkReady:
        return ioType == LineReceived ? 0 : LineNotReceived;
    case LineAction::Rewash:
        return 0;
    case LineAction::PickUp:
        return ioType == LinePickedUp ? LineAlreadyPickedUp : 0;
    case LineAction::Delete:
        // A line past process is no longer the bill's to take back: the operator is told why.
        return ioType == LineReceived ? 0 : ioType == LineReady ? LineReadyNotDeleted : LinePickedUpNotDeleted;
    }
    return LineNothing;
}

int lineStateAfter(LineAction action)
{
    switch (action) {
    case LineAction::MarkReady:
        return LineReady;
    case LineAction::Rewash:
        return LineReceived;
    case LineAction::PickUp:
        return LinePickedUp;
    case LineAction::Delete:
        break;
    }
    return -1;
}

client::SaveStep markReadyStep(qint64 lineKey, const QString &tagNumber)
{
    // The guard expects exactly one changed row. Once another station has marked the line ready,
    // IOType = 0 matches none and the step fails with LineNotReceived.
    return client::SaveStep::guard(Provider,
                                   QStringLiteral("update D_YW set IOType = 1, CH = ? where Aut_ID = ? and IOType = 0"),
                                   {tagNumber.isEmpty() ? QVariant() : QVariant(tagNumber), lineKey}, 1,
                                   LineNotReceived);
}

client::SaveStep rewashStep(qint64 lineKey, const QString &tagNumber, const QString &remark)
{
    // An empty tag or remark is written as null, so it clears the former one instead of leaving
    // it.
    return client::SaveStep::guard(Provider,
                                   QStringLiteral("update D_YW set IOType = 0, CH = ?, Remark = ? where Aut_ID = ?"),
                                   {tagNumber.isEmpty() ? QVariant() : QVariant(tagNumber),
                                    remark.isEmpty() ? QVariant() : QVariant(remark), lineKey},
                                   1, client::SaveFailedMessage);
}

PickUpPlan planPickUp(const PickUpRequest &request)
{
    PickUpPlan out;
    if (request.lines.isEmpty()) {
        out.refusal = LineNoneTicked;
        return out;
    }
    // With lines of 30 and 20, both payable at pick-up and the second paid already, due becomes
    // 30. A charged line with a total of 0 still sets takesMoney and so needs a shift.
    for (const PickUpLine &line : request.lines) {
        if (line.charged()) {
            out.takesMoney = true;
            out.due += line.total;
        }
    }
    // Money taken at pick-up belongs to a shift; without one it would be counted nowhere.
    if (out.takesMoney && request.shift < 0) {
        out.refusal = LineNoShift;
        return out;
    }
    if (out.takesMoney)
        out.plan.steps << client::shiftStillOpen(request.shift);
    const QVariant operatorName = request.operatorName.isEmpty() ? QVariant() : QVariant(request.operatorName);
    // Only a charged line gets DitAut_ID and SFTotal; writing the shift into the others would
    // credit it with money it did not take.
    for (const PickUpLine &line : request.lines) {
        // A line another station handed over (or took the money for) meanwhile fails the whole pick-up.
        if (line.charged())
            out.plan.steps << client::SaveStep::guard(
                Provider,
                QStringLiteral("update D_YW set EndDate = ?, IOType = 2, EDep = ?, DitAut_ID = ?, SFTotal = Total "
                               "where Aut_ID = ? and IOType <> 2 and DitAut_ID is null"),
                {request.when, operatorName, request.shift, line.key}, 1, LineTakenElsewhere);
        else
            out.plan.steps << client::SaveStep::guard(
                Provider,
                QStringLiteral("update D_YW set EndDate = ?, IOType = 2, EDep = ? where Aut_ID = ? and IOType <> 2"),
                {request.when, operatorName, line.key}, 1, LineTakenElsewhere);
    }
    return out;
}

DeletedLine DeletedLine::of(const ClientDataSet &lines)
{
    DeletedLine line;
    line.key = lines.value(QStringLiteral("Aut_ID")).toLongLong();
    line.payAtPickup = client::asBool(lines.value(QStringLiteral("isPay")));
    line.total = client::asMoney(lines.value(QStringLiteral("Total")));
    line.points = client::asMoney(lines.value(QStringLiteral("JRecord")));
    line.amount = client::asMoney(lines.value(QStringLiteral("Amount")));
    line.cardType = client::asText(lines.value(QStringLiteral("VIPType")));
    const QVariant shift = lines.value(QStringLiteral("BCAut_ID"));
    line.shift = shift.isNull() ? -1 : shift.toLongLong();
    line.paidAtPickup = !lines.value(QStringLiteral("DitAut_ID")).isNull();
    return line;
}

int lineDeleteRefusal(const DeletedLine &line, qint64 stationShift)
{
    // Its pick-up money is in a shift's drawer; without the line that shift could not account for it.
    if (line.paidAtPickup)
        return LinePaidAtPickup;
    // Without the test for stationShift < 0, a line read without a shift (-1) would match a
    // station that has none open (also -1) and pass.
    if (books::paidInCashAtCounter(line.cardType, line.payAtPickup) && (stationShift < 0 || line.shift != stationShift))
        return LineCashElsewhere;
    return 0;
}

int lineDeleteCardRefusal(const DeletedLine &line, const ClientDataSet &member)
{
    const std::optional<MemberAccount> account = MemberAccount::of(member);
    // A card that is gone has no points to lose, and a line that earned none takes nothing back.
    if (!account || line.points <= Currency())
        return 0;
    return member::checkPointsAdjustment(-line.points, account->points, account->available) == member::MsgPointsBelowZero
               ? LinePointsSpent
               : 0;
}

// The type stored with the line decides the wording, so the text agrees with what planLineDelete
// gives back even if the card's type has changed since.
QString lineRefundText(const DeletedLine &line)
{
    const QString amount = QStringLiteral("￥") + line.total.toString(2);
    if (books::paidInCashAtCounter(line.cardType, line.payAtPickup))
        return QStringLiteral("删除后请从钱箱退还顾客现金 %1。").arg(amount);
    if (books::debitsBalance(line.cardType, line.payAtPickup))
        return QStringLiteral("删除后 %1 退回会员卡储值余额。").arg(amount);
    if (books::movesUses(line.cardType))
        return QStringLiteral("删除后 %1 次退回会员卡。").arg(line.amount.toPlainString());
    return {};
}

bool planLineDelete(const DeletedLine &line, const ClientDataSet &member, client::SavePlan *plan, QString *error)
{
    client::SavePlan out;
    // A handed-over shift's figures were counted from its lines: they stay as they were.
    out.steps << client::SaveStep::guard(Provider,
                                         QStringLiteral("update D_PosBC set isJB = isJB where Aut_ID = ? and isJB = 0"),
                                         {line.shift}, 1, LineShiftHandedOver);
    out.steps << client::SaveStep::guard(Provider,
                                         QStringLiteral("delete from D_YW where Aut_ID = ? and IOType = 0 and BCAut_ID = ? "
                                                        "and DitAut_ID is null"),
                                         {line.key, line.shift}, 1, LineDeleteFailed);
    // When the card is gone, the batch holds just the shift and line steps.
    if (std::optional<MemberAccount> account = MemberAccount::of(member)) {
        BillTotals undone;
        // Negated sums turn storing into undoing: a line of 50 that earned 5 points goes into
        // memberChange as -50 and -5.
        undone.add(-line.total, -line.points, -line.amount);
        // Given back as it was taken: by the type the card had when the line was stored.
        account->cardType = line.cardType;
        MemberChange c;
        try {
            c = memberChange(*account, undone, line.payAtPickup);
        } catch (const std::exception &e) {
            if (error)
                *error = QString::fromUtf8(e.what());
            return false;
        }
        client::SaveStep memberStep;
        // The caller's plan is assigned only at the very end, so a failure here leaves it as it
        // was.
        if (!memberChangeStep(member, c, LineDeleteFailed, &memberStep, error))
            return false;
        out.steps << memberStep;
    }
    *plan = out;
    return true;
}

} // namespace counter
