#pragma once

#include "MemberMovement.h"

#include "client/core/SavePlan.h"

#include "common/Currency.h"
#include "common/DataPacket.h"

#include <QDateTime>
#include <QString>

namespace member {

// The amounts of one top-up. Points follow the amount paid (P_Money); the balance takes the
// amount credited (SJMoney), which the operator may set apart from it.
struct TopUpInput
{
    Currency balance;           // VIPMoney as read
    Currency pointsEarned;      // VIPRecord as read
    Currency pointsAvailable;   // VIPNoRecord as read
    Currency amount;            // P_Money
    Currency credited;          // SJMoney
    int chRecordType = 0;       // 0: points by consumption, otherwise by top-up
    int recordMoney = 0;        // money per point; 0 counts one point per unit
};

struct TopUpAmounts
{
    Currency totalMoney;        // balance after, written into the movement
    bool earnsPoints = false;
    Currency points;            // P_Record, four places, half to even
    Currency newPointsEarned;
    Currency newPointsAvailable;
};

// Throws std::overflow_error for amounts beyond the currency's range.
TopUpAmounts computeTopUp(const TopUpInput &input);

// The checks before anything is written, in their order: the card holds stored value, the amount
// is not zero, this station has a shift open by this operator. The first that fails gives its
// message; MsgNone when all pass.
int checkTopUp(const QString &cardType, Currency amount, qint64 shiftOperator, qint64 userAutId);

// The amount paid and the amount credited go the same way: money in credits the card, a
// correction that debits it pays money out. MsgCreditedSign when they differ in sign (a credited
// amount of 0 has none), MsgNone otherwise.
int checkCredited(Currency amount, Currency credited);

// What one top-up writes: the member row as read and the movement as entered (movementFields of
// "select * from P_VIPMoney where 1<>1", its PYID of the series "Stock"), with its amounts.
struct TopUpRequest : MemberMovement
{
    // Field descriptions of "select * from P_VIPRecord where 1<>1".
    QList<FieldDef> pointsFields;

    Currency amount;            // P_Money
    Currency credited;          // SJMoney
    // The points movement, written only when top-ups earn points.
    QString pointsNo;           // PYID, series "Record"
    QString pointsBranch;       // EFD: the first branch of the list, empty when it has none

    // Session values beside the operator's name (U_Name).
    qint64 shift = -1;          // BCAut_ID
    int chRecordType = 0;
    int recordMoney = 0;
};

struct TopUpPlan
{
    client::SavePlan plan;
    TopUpAmounts amounts;
    Currency balanceBefore;
    Currency newBalance;
};

// The guard that the shift is still open, the movement row, the points row when top-ups earn
// points, and the member row with the new balance (and points, when earned). The member row is
// found by its key and by the values it was read with that this save computes from, so a top-up
// stored meanwhile by another station makes this save fail instead of being lost, and the same plan
// sent twice cannot credit twice; and by its type and status as read, so a card made another type
// or stopped meanwhile is not credited. Amounts of opposite signs, and points taken back below 0,
// are not planned.
bool planTopUp(const TopUpRequest &request, TopUpPlan *plan, QString *error);

// A negative top-up corrects the balance but never takes it below 0: MsgBalanceBelowZero when the
// balance as read plus the amount credited would be, MsgNone otherwise.
int checkNewBalance(Currency balance, Currency credited);

// A top-up that takes points back (a negative one, when top-ups earn points) never takes the
// points earned or available below 0, as a points subtraction never does: MsgPointsBelowZero,
// MsgNone otherwise. Throws std::overflow_error as computeTopUp.
int checkTopUpPoints(const TopUpInput &input);

} // namespace member
