/*
 * Computes a bill line's total, discount factor and points in Currency, so that several factors
 * are multiplied before the one rounding.
 */
#include "BillLine.h"

#include "client/member/MemberValues.h"

namespace counter {

Currency lineTotal(Currency price, Currency amount, Currency discount)
{
    return Currency::product(price, amount, discount);
}

Currency lineDiscount(bool excludedFromDiscount, Currency memberDiscount)
{
    return excludedFromDiscount ? Currency::fromInt(1) : memberDiscount;
}

Currency linePoints(const PointsRule &rule, const QString &cardType, Currency price, Currency amount,
                    Currency discount, Currency pointsPerUnit)
{
    if (cardType == member::StoredValueCard && rule.chRecordType != 0)
        return {};
    // Price 50, amount 2, discount 0.9 and 10 money per point give 90 ÷ 10 = 9 points.
    if (rule.byAmount)
        return Currency::product(discount, amount, price, rule.recordMoney != 0 ? rule.recordMoney : 1);
    return amount * pointsPerUnit;
}

} // namespace counter
