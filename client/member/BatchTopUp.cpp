/*
 * Puts one amount on many stored-value cards: it supplies the reads that fill the list, checks the
 * selection and the save, and joins what planTopUp() gives for each card into one plan. Both
 * checks return a message number, or MsgNone when the caller may go on. The selection has to be
 * checked before its query is built, and the save before it is planned, as neither builder repeats
 * those checks.
 */
#include "BatchTopUp.h"

#include "MemberValues.h"

namespace member {

const QString BatchTopUp::EmptyListSql = QStringLiteral(
    "select Aut_ID, P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPRecord, VIPNoRecord, VIPTotal, VIPMoney, VIPSex, isXQ, EndDate, EFD, Discount from P_VIP where 1<>1");
const QString BatchTopUp::OneCardSql = QStringLiteral(
    "select Aut_ID, P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPRecord, VIPNoRecord, VIPTotal, VIPMoney, VIPSex, isXQ, EndDate, EFD, Discount from P_VIP where Aut_ID = ? and VIPType = ?");
const QString BatchTopUp::CardsAgainSql = QStringLiteral(
    "select Aut_ID, P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPRecord, VIPNoRecord, VIPTotal, VIPMoney, VIPSex, isXQ, EndDate, EFD, Discount from P_VIP where Aut_ID in (%1)");

int BatchTopUp::checkSelection(const QString &from, const QString &to, const QString &level)
{
    if (from.isEmpty() && to.isEmpty() && level.isEmpty())
        return MsgBatchNoSelection;
    // One end alone is refused even when a level is given.
    if (from.isEmpty() != to.isEmpty())
        return MsgBatchRangeHalf;
    return MsgNone;
}

// The parameters must follow the order of the marks: type, level, from, to. A range with one end
// missing adds no condition, so without checkSelection() before it the query would list the whole
// level.
QString BatchTopUp::selectionSql(const QString &from, const QString &to, const QString &level, QVariantList *params)
{
    QString sql = QStringLiteral("select Aut_ID, P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPRecord, VIPNoRecord, VIPTotal, VIPMoney, VIPSex, isXQ, EndDate, EFD, Discount from P_VIP where VIPType = ?");
    *params = {StoredValueCard};
    if (!level.isEmpty()) {
        sql += QStringLiteral(" and VIPClass = ?");
        *params << level;
    }
    if (!from.isEmpty() && !to.isEmpty()) {
        sql += QStringLiteral(" and P_VIP >= ? and P_VIP <= ?");
        *params << from << to;
    }
    // With MaxCards at 5000 up to 5001 rows come back, and checkSave() refuses the 5001.
    return sql + QStringLiteral(" order by P_VIP limit %1").arg(MaxCards + 1);
}

int BatchTopUp::checkSave(int cards, Currency amount, qint64 shiftOperator, qint64 userAutId)
{
    if (cards == 0)
        return MsgBatchEmpty;
    if (cards > MaxCards)
        return MsgBatchTooMany;
    if (amount.isZero())
        return MsgBatchAmountZero;
    // -1 stands for no open shift and is tested first, so that it is not reported as somebody
    // else's.
    if (shiftOperator == -1)
        return MsgNoShift;
    if (shiftOperator != userAutId)
        return MsgShiftOfOther;
    return MsgNone;
}

// *failedCard follows the loop, so on any early return it names the card at fault, while *out is
// not touched.
bool BatchTopUp::plan(const Request &request, Plan *out, QString *error, int *failedCard)
{
    Plan result;
    result.plan.steps << client::shiftStillOpen(request.shift);
    result.cardOfStep << -1;
    for (int i = 0; i < request.cards.size(); ++i) {
        if (failedCard)
            *failedCard = i;
        TopUpRequest one;
        one.memberFields = request.listFields;
        one.memberRow = request.cards[i];
        one.movementFields = request.movementFields;
        one.pointsFields = request.pointsFields;
        one.date = request.date;
        one.amount = request.amount;
        one.credited = request.credited;
        one.remark = request.remark;
        one.branch = request.branch;
        one.memo = request.memo;
        one.pointsBranch = request.pointsBranch;
        one.operatorName = request.operatorName;
        one.shift = request.shift;
        one.chRecordType = request.chRecordType;
        one.recordMoney = request.recordMoney;
        if (!request.nextNumber(QStringLiteral("Stock"), &one.movementNo, error))
            return false;
        // A points number is drawn only when top-ups are recorded for points; otherwise the series
        // does not advance.
        if (one.chRecordType != 0 && !request.nextNumber(QStringLiteral("Record"), &one.pointsNo, error))
            return false;
        TopUpPlan single;
        if (!planTopUp(one, &single, error))
            return false;
        // Its own shift guard is the batch's first step already.
        for (int s = 1; s < single.plan.steps.size(); ++s) {
            // Steps and cardOfStep grow together, so a failed step leads back to its card. Two
            // cards with three writes each give -1, 0, 0, 0, 1, 1, 1.
            result.plan.steps << single.plan.steps[s];
            result.cardOfStep << i;
        }
    }
    if (failedCard)
        *failedCard = -1;
    *out = result;
    return true;
}

} // namespace member
