/*
 * Computes what a stored-value top-up does to a member's balance and points and turns it into an
 * ordered save plan; nothing is written to the database here. computeTopUp holds the arithmetic,
 * and planTopUp and checkTopUpPoints both go through it, so they agree on the figures. planTopUp
 * runs checkCredited and checkTopUpPoints itself, while checkTopUp and checkNewBalance are left to
 * its caller. The checks return a message code, with MsgNone for a pass.
 */
#include "MemberTopUp.h"

#include "common/Books.h"

#include "client/core/ClientValues.h"

#include "MemberPoints.h"
#include "MemberValues.h"

#include <stdexcept>

namespace member {

TopUpAmounts computeTopUp(const TopUpInput &input)
{
    TopUpAmounts out;
    out.totalMoney = input.balance + books::storedValueEffect(input.credited).balance;
    out.earnsPoints = input.chRecordType != 0;
    // With recordMoney 100, an amount of 250 earns 2.5 points; with 0 the amount itself, 250, is
    // the points, which also avoids a division by zero.
    if (out.earnsPoints)
        out.points = input.recordMoney != 0 ? input.amount / Currency::fromInt(input.recordMoney) : input.amount;
    const books::MemberFigures points = books::pointsEffect(out.points);
    out.newPointsEarned = input.pointsEarned + points.pointsEarned;
    out.newPointsAvailable = input.pointsAvailable + points.pointsAvailable;
    return out;
}

int checkTopUp(const QString &cardType, Currency amount, qint64 shiftOperator, qint64 userAutId)
{
    if (cardType != StoredValueCard)
        return MsgNotStoredValue;
    if (amount.isZero())
        return MsgTopUpZero;
    // Tested before the comparison below, since -1 would otherwise be reported as another
    // operator's shift.
    if (shiftOperator == -1)
        return MsgNoShift;
    if (shiftOperator != userAutId)
        return MsgShiftOfOther;
    return MsgNone;
}

int checkCredited(Currency amount, Currency credited)
{
    // Reduces each amount to -1, 0 or 1: 100 paid with 120 credited passes, 100 with 0 or with -20
    // does not, and 0 with 0 passes.
    auto sign = [](Currency c) { return c < Currency() ? -1 : c.isZero() ? 0 : 1; };
    return sign(amount) == sign(credited) ? MsgNone : MsgCreditedSign;
}

// Fills a local result and copies it to *plan only at the end, so a failure at any step leaves the
// caller's plan as it was.
bool planTopUp(const TopUpRequest &request, TopUpPlan *plan, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (checkCredited(request.amount, request.credited) != MsgNone)
        return fail(QStringLiteral("充值金额和实际到账金额的正负不一致"));
    // The order matters: at[0] to at[4] below pick the key, number, balance, points earned and
    // points available by position in this list.
    const QStringList memberNames = {QStringLiteral("Aut_ID"), QStringLiteral("P_VIP"), QStringLiteral("VIPMoney"),
                                     QStringLiteral("VIPRecord"), QStringLiteral("VIPNoRecord")};
    QList<int> at;
    for (const QString &name : memberNames) {
        const int i = fieldIndex(request.memberFields, name);
        if (i < 0 || i >= request.memberRow.size())
            return fail(QStringLiteral("The member row has no %1").arg(name));
        at << i;
    }
    // Without a key the member has no stored row for the update step to find.
    const QVariant key = request.memberRow[at[0]];
    if (!key.isValid() || key.isNull())
        return fail(QStringLiteral("The member is not stored"));
    const QString number = request.memberRow[at[1]].toString();

    TopUpInput input;
    input.balance = client::asMoney(request.memberRow[at[2]]);
    input.pointsEarned = client::asMoney(request.memberRow[at[3]]);
    input.pointsAvailable = client::asMoney(request.memberRow[at[4]]);
    input.amount = request.amount;
    input.credited = request.credited;
    input.chRecordType = request.chRecordType;
    input.recordMoney = request.recordMoney;

    TopUpPlan result;
    try {
        result.amounts = computeTopUp(input);
        // Stays inside the try because it runs computeTopUp again and can throw the same overflow
        // error.
        if (checkTopUpPoints(input) != MsgNone)
            return fail(QStringLiteral("冲减的积分超过了会员现有的积分"));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    result.balanceBefore = input.balance;
    result.newBalance = result.amounts.totalMoney;

    // Booked to this station's shift: stored only while that shift is still open.
    result.plan.steps << client::shiftStillOpen(request.shift);

    // The movement records both sides of the change: VIPMoney is the balance before the top-up,
    // TotalMoney the balance after.
    client::SaveStep movement;
    QVariantMap values{
        {QStringLiteral("PYID"), request.movementNo},
        {QStringLiteral("P_Date"), request.date},
        {QStringLiteral("PAut_ID"), key},
        {QStringLiteral("P_VIP"), number},
        {QStringLiteral("VIPMoney"), QVariant::fromValue(input.balance)},
        {QStringLiteral("P_Money"), QVariant::fromValue(request.amount)},
        {QStringLiteral("SJMoney"), QVariant::fromValue(request.credited)},
        {QStringLiteral("TotalMoney"), QVariant::fromValue(result.amounts.totalMoney)},
        {QStringLiteral("Operator"), request.operatorName},
        {QStringLiteral("BCAut_ID"), request.shift},
    };
    // Lists without entries leave their columns empty rather than writing an empty text.
    if (!request.remark.isEmpty())
        values.insert(QStringLiteral("PRemark"), request.remark);
    if (!request.branch.isEmpty())
        values.insert(QStringLiteral("EFD"), request.branch);
    if (!request.memo.isEmpty())
        values.insert(QStringLiteral("PMemo"), request.memo);
    // The 1<>1 query matches no rows; it only names the table and columns the insert is for.
    // insertStep sets the error itself, so a plain false is enough here.
    if (!client::insertStep(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"),
                    request.movementFields, values, &movement, error))
        return false;
    movement.failureMessage = MsgSaveFailed;
    result.plan.steps << movement;

    // VIPRecord in the points row is the points earned before this top-up, and P_Record the
    // change, negative when points are taken back.
    if (result.amounts.earnsPoints) {
        client::SaveStep points;
        QVariantMap pv{
            {QStringLiteral("PYID"), request.pointsNo},
            {QStringLiteral("P_Date"), request.date},
            {QStringLiteral("PAut_ID"), key},
            {QStringLiteral("P_VIP"), number},
            {QStringLiteral("VIPRecord"), QVariant::fromValue(input.pointsEarned)},
            {QStringLiteral("P_Record"), QVariant::fromValue(result.amounts.points)},
            {QStringLiteral("PRemark"), TopUpPointsRemark},
            {QStringLiteral("Operator"), request.operatorName},
        };
        if (!request.pointsBranch.isEmpty())
            pv.insert(QStringLiteral("EFD"), request.pointsBranch);
        if (!client::insertStep(QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIPRecord where 1<>1"),
                        request.pointsFields, pv, &points, error))
            return false;
        points.failureMessage = MsgSaveFailed;
        result.plan.steps << points;
    }

    // Only the key and the values this save computes from: found by all of them as read. A
    // top-up that earns no points neither reads nor writes them, so a points change made meanwhile
    // elsewhere does not fail it. Found by the card's type and status as read too: a card made
    // another type or stopped meanwhile is not credited.
    const int typeAt = fieldIndex(request.memberFields, QStringLiteral("VIPType"));
    if (typeAt < 0 || typeAt >= request.memberRow.size())
        return fail(QStringLiteral("The member row has no VIPType"));
    // The type rule of checkTopUp again, this time on the row the plan is built from, which is
    // also the row the update is matched against.
    if (client::asText(request.memberRow[typeAt]) != StoredValueCard)
        return fail(QStringLiteral("会员卡 %1 不是储值卡，不能充值").arg(number));
    QVariantMap memberValues{{QStringLiteral("VIPMoney"), QVariant::fromValue(result.newBalance)}};
    if (result.amounts.earnsPoints) {
        memberValues.insert(QStringLiteral("VIPRecord"), QVariant::fromValue(result.amounts.newPointsEarned));
        memberValues.insert(QStringLiteral("VIPNoRecord"), QVariant::fromValue(result.amounts.newPointsAvailable));
    }
    client::SaveStep memberStep;
    if (!memberUpdateStep(request.memberFields, request.memberRow, memberValues, &memberStep, error, cardStateColumns()))
        return false;
    result.plan.steps << memberStep;

    *plan = result;
    return true;
}

// Landing exactly on zero is allowed: 50 with -50 credited passes, 50 with -60 gives -10 and
// MsgBalanceBelowZero.
int checkNewBalance(Currency balance, Currency credited)
{
    return balance + credited < Currency() ? MsgBalanceBelowZero : MsgNone;
}

int checkTopUpPoints(const TopUpInput &input)
{
    const TopUpAmounts amounts = computeTopUp(input);
    // Only points taken back can bring the totals below zero. An amount of -200 with recordMoney
    // 100 gives -2 points, which go on to checkPointsAdjustment; zero or more passes at once.
    if (!amounts.earnsPoints || amounts.points >= Currency())
        return MsgNone;
    return checkPointsAdjustment(amounts.points, input.pointsEarned, input.pointsAvailable);
}

} // namespace member
