#pragma once

#include "common/Currency.h"

#include <QString>

// The amounts of a consumption bill's lines (D_YW), as the line editor, the bill editor and the
// workbench compute them. Every amount is a Currency: four places, half to even, rounded once.
namespace counter {

// Price × amount × discount factor, rounded once. Throws std::overflow_error out of range.
Currency lineTotal(Currency price, Currency amount, Currency discount);

// The discount factor a new line takes: 1 for an item excluded from discount (its isCH),
// otherwise the member's factor.
Currency lineDiscount(bool excludedFromDiscount, Currency memberDiscount);

// How a bill's lines earn points (the points rules of the session and the bill's own box).
struct PointsRule
{
    bool byAmount = false;        // the bill's "金额积分" box
    int recordMoney = 0;          // money per point; 0 counts as 1
    int chRecordType = 0;         // not 0: stored-value cards earn by top-up, not by consumption
};

// The points of one line (JRecord): by amount, discount × amount × price ÷ money per point;
// otherwise amount × the item's fixed points per unit. A stored-value card earns none when its
// points come from top-ups.
Currency linePoints(const PointsRule &rule, const QString &cardType, Currency price, Currency amount,
                    Currency discount, Currency pointsPerUnit);

// The running sums of a bill: ΣTotal, ΣJRecord, ΣAmount.
struct BillTotals
{
    Currency total;
    Currency points;
    Currency amount;

    void add(Currency lineTotal, Currency linePoints, Currency lineAmount)
    {
        total += lineTotal;
        points += linePoints;
        amount += lineAmount;
    }
};

} // namespace counter
