/*
 * Holds the rules for member and shift figures: how a sale line, a credit, points or a redemption
 * changes a member's figures, what cash a shift should hold, and which table names belong to the
 * books. The effect functions return changes rather than new totals, to be combined with the
 * MemberFigures operators. Those operators walk figureColumns(), so that table decides what gets
 * added.
 */
#include "Books.h"

#include <QVariant>

#include <cstring>
#include <strings.h>

namespace books {

const QStringList &cardTypes()
{
    static const QStringList types{StoredValueCard, CountCard, AnnualCard, PointsCard, DiscountCard};
    return types;
}

MemberFigures &MemberFigures::operator+=(const MemberFigures &o)
{
    for (const FigureColumn &c : figureColumns())
        this->*c.figure += o.*c.figure;
    return *this;
}

// Starts from a copy, so a member without a row in figureColumns() would keep its left-hand value
// instead of being subtracted.
MemberFigures MemberFigures::operator-(const MemberFigures &o) const
{
    MemberFigures out = *this;
    for (const FigureColumn &c : figureColumns())
        out.*c.figure -= o.*c.figure;
    return out;
}

// Ties each database column and its label to a member pointer. A new figure needs a row here and a
// larger array size.
const std::array<FigureColumn, 6> &figureColumns()
{
    static const std::array<FigureColumn, 6> columns = {{
        {"VIPMoney", "储值余额", &MemberFigures::balance},
        {"VIPRecord", "累计积分", &MemberFigures::pointsEarned},
        {"VIPUseRecord", "已用积分", &MemberFigures::pointsUsed},
        {"VIPNoRecord", "可用积分", &MemberFigures::pointsAvailable},
        {"VIPTotal", "消费总额", &MemberFigures::spending},
        {"VIPUseTimes", "已用次数", &MemberFigures::usesTaken},
    }};
    return columns;
}

bool debitsBalance(const QString &cardType, bool payAtPickup)
{
    return cardType == StoredValueCard && !payAtPickup;
}

bool movesUses(const QString &cardType)
{
    return cardType == CountCard || cardType == AnnualCard;
}

// For a stored-value card with total 30, points 3 and amount 2, the balance changes by -30,
// spending by 30, and earned and available points by 3. A count card leaves the balance alone and
// takes 2 uses.
MemberFigures lineEffect(const QString &cardType, bool payAtPickup, Currency total, Currency points, Currency amount)
{
    MemberFigures f;
    if (debitsBalance(cardType, payAtPickup))
        f.balance = -total;
    if (movesUses(cardType))
        f.usesTaken = amount;
    f.spending = total;
    f.pointsEarned = points;
    f.pointsAvailable = points;
    return f;
}

MemberFigures storedValueEffect(Currency credited)
{
    MemberFigures f;
    f.balance = credited;
    return f;
}

MemberFigures pointsEffect(Currency points)
{
    MemberFigures f;
    f.pointsEarned = points;
    f.pointsAvailable = points;
    return f;
}

// Redeeming 100 points for a credit of 5 gives used +100, available -100, balance +5. Earned
// points stay, so available remains earned minus used.
MemberFigures redemptionEffect(Currency points, Currency credited)
{
    MemberFigures f;
    f.pointsUsed = points;
    f.pointsAvailable = -points;
    f.balance = credited;
    return f;
}

Currency expectedCash(const ShiftTakings &t)
{
    return t.openingCash + t.cashSales + t.topUps + t.pickUpPayments;
}

// Each sum is NULL, not 0, when no row matches.
const QString ShiftTakingsSql = QStringLiteral(
    "select"
    " (select sum(Total) from D_YW where BCAut_ID = ? and isPay = 0 and (VIPType = ? or VIPType = ?)) as CashSales,"
    " (select sum(P_Money) from P_VIPMoney where BCAut_ID = ?) as TopUps,"
    " (select sum(Total) from D_YW where DitAut_ID = ?) as PickUpPayments");

// Values are bound by position, so their order must follow the question marks in ShiftTakingsSql:
// the two card types belong to the first subquery.
QList<QVariant> shiftTakingsParams(qint64 shift)
{
    return {shift, PointsCard, DiscountCard, shift, shift};
}

// Matches whole names, ignoring case; null gives false.
bool isBooksTable(const char *name)
{
    if (!name)
        return false;
    for (const char *table : {"P_VIP", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP", "D_YW", "D_PosBC"})
        if (strcasecmp(name, table) == 0)
            return true;
    return false;
}

// Tests only the start of the name, ignoring case, so the bare prefix also counts.
bool isGuardName(const char *name)
{
    return name && strncasecmp(name, GuardPrefix, std::strlen(GuardPrefix)) == 0;
}

} // namespace books
