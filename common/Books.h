#pragma once

#include "Currency.h"

#include <QString>
#include <QStringList>

#include <array>

// The shop's books: what each stored-value movement, points movement, redemption, referral credit
// and bill line does to a member card's figures, and what a shift's drawer holds at handover. The
// counter computes its saves with these rules and the server checks every write against the same
// ones, so the two cannot disagree.
namespace books {

inline const QString StoredValueCard = QStringLiteral("储值卡");
inline const QString CountCard = QStringLiteral("计次卡");
inline const QString AnnualCard = QStringLiteral("包年卡");
inline const QString PointsCard = QStringLiteral("积分卡");
inline const QString DiscountCard = QStringLiteral("折扣卡");

// The card types the system knows (the value list "VIPtype" as shipped), in its order.
const QStringList &cardTypes();

// The most money, in whole units either way, that a stored value may hold: the Currency type
// ends a little further out, so every stored value within it reads back exactly.
inline constexpr qint64 MoneyLimit = 922337203685477;

// The counter's own texts (language.ini) for the rules the server keeps with it.
inline const QString CreditedSignText = QStringLiteral("充值金额和实际到账金额必须同为正数或同为负数！");        // 2183
inline const QString PointsBelowZeroText = QStringLiteral("扣减的积分超过了会员现有的积分，扣减后积分不能小于0！");   // 2185

// The figures of a card that only its movements, redemptions and bill lines may change.
struct MemberFigures
{
    Currency balance;           // VIPMoney
    Currency pointsEarned;      // VIPRecord
    Currency pointsUsed;        // VIPUseRecord
    Currency pointsAvailable;   // VIPNoRecord
    Currency spending;          // VIPTotal
    Currency usesTaken;         // VIPUseTimes

    MemberFigures &operator+=(const MemberFigures &o);
    MemberFigures operator+(const MemberFigures &o) const { return MemberFigures(*this) += o; }
    MemberFigures operator-(const MemberFigures &o) const;
    MemberFigures operator-() const { return MemberFigures() - *this; }
    bool operator==(const MemberFigures &) const = default;
};

// A figure's P_VIP column and the name a message gives it.
struct FigureColumn
{
    const char *column;
    const char *title;
    Currency MemberFigures::*figure;
};
const std::array<FigureColumn, 6> &figureColumns();

// A stored-value card's line paid at the counter is paid from the balance (a line paid at pick-up
// is paid in cash then).
bool debitsBalance(const QString &cardType, bool payAtPickup);
// Count and annual cards count their uses by the lines' quantities.
bool movesUses(const QString &cardType);

// One bill line, by its own card type (the one copied into it when it was saved): spending and
// points always, the balance when it debits it, the uses when it moves them.
MemberFigures lineEffect(const QString &cardType, bool payAtPickup, Currency total, Currency points, Currency amount);
// A stored-value movement (P_VIPMoney): the amount credited (SJMoney).
MemberFigures storedValueEffect(Currency credited);
// A points movement (P_VIPRecord) or a referral credit (P_VIPResumeVIP): earned and available.
MemberFigures pointsEffect(Currency points);
// A redemption (P_VIPDHRecord): points used, available, and the stored value granted.
MemberFigures redemptionEffect(Currency points, Currency credited);

// What a shift took in cash, from its rows.
struct ShiftTakings
{
    Currency openingCash;      // BCMoney
    Currency cashSales;        // its lines of points and discount cards paid at the counter
    Currency topUps;           // amounts paid (P_Money) of its stored-value movements
    Currency pickUpPayments;   // every line paid at pick-up in it (DitAut_ID), whichever shift made the bill
};
// The cash a drawer holds at handover (D_PosBC.MoneyTotal): every payment taken in the shift.
Currency expectedCash(const ShiftTakings &takings);

// The shift's takings as one statement of four columns, CashSales, TopUps, PickUpPayments (each
// null over no rows); its parameters by shiftTakingsParams. Plain SQL the server and the counter's
// queries both read.
extern const QString ShiftTakingsSql;
QList<QVariant> shiftTakingsParams(qint64 shift);

// The tables the books are kept in: no client changes their schema (dropping one would lose its
// rows and the server's watch over them).
bool isBooksTable(const char *name);
// The server's own temporary tables and triggers that watch the books are named so; no client
// writes, makes or drops anything of that name.
inline constexpr const char *GuardPrefix = "qm_books_";
bool isGuardName(const char *name);

} // namespace books
