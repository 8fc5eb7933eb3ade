#include "BillLineStates.h"

namespace counter {
namespace {
const QString Provider = QStringLiteral("DPSQL");
}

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
        return ioType == LineReceived ? 0 : LineNothing;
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
    return client::SaveStep::guard(Provider,
                                   QStringLiteral("update D_YW set IOType = 1, CH = ? where Aut_ID = ? and IOType = 0"),
                                   {tagNumber.isEmpty() ? QVariant() : QVariant(tagNumber), lineKey}, 1,
                                   LineNotReceived);
}

client::SaveStep rewashStep(qint64 lineKey, const QString &tagNumber, const QString &remark)
{
    return client::SaveStep::guard(Provider,
                                   QStringLiteral("update D_YW set IOType = 0, CH = ?, MRemark = ? where Aut_ID = ?"),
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
    for (const PickUpLine &line : request.lines) {
        // A line another station handed over (or took the money for) meanwhile fails the whole pick-up.
        if (line.charged())
            out.plan.steps << client::SaveStep::guard(
                Provider,
                QStringLiteral("update D_YW set EndDate = ?, IOType = 2, EDep = ?, DitAut_ID = ? "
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

} // namespace counter
