#pragma once

#include "common/Books.h"

#include <QString>

// Values of P_VIP and its movements that the counter sets or tests by their text.
namespace member {

inline const QString &StoredValueCard = books::StoredValueCard;
inline const QString &CountCard = books::CountCard;
inline const QString &AnnualCard = books::AnnualCard;

inline const QString StatusInUse = QStringLiteral("正常使用");
inline const QString StatusStopped = QStringLiteral("停止使用");

inline const QString TopUpPointsRemark = QStringLiteral("充值积分");
inline const QString InitialBalanceRemark = QStringLiteral("制卡初始金额");

// A count card is used up when it has bought uses and every one is taken (as whole uses); a card
// without bought uses never is.
inline bool usesUsedUp(Currency bought, Currency taken)
{
    const Currency b = bought.rounded(0), t = taken.rounded(0);
    return b > Currency() && t >= b;
}

// Declared length of P_VIP.P_VIP: a longer number cannot be stored.
constexpr int MemberNumberMaxLength = 20;
// Declared length of P_VIP.P_Code, the code a card reader sends.
constexpr int CardCodeMaxLength = 50;

// Coded messages the member rules decide on.
enum Message : int {
    MsgNone = 0,
    MsgSaved = 1029,
    MsgSaveFailed = 1030,
    MsgNumberEmpty = 2030,
    MsgNumberUsed = 2031,
    MsgNumberIsDocument = 2032,
    MsgTopUpZero = 2041,
    MsgPointsZero = 2042,
    MsgRedeemZero = 2043,
    MsgNoArticle = 2044,
    MsgQuantityZero = 2045,
    MsgStoredValueZero = 2046,
    MsgRuleNoThreshold = 2047,
    MsgRuleNoType = 2048,
    MsgRuleNoLevel = 2049,
    MsgRuleNoDiscount = 2050,
    MsgCardNotInUse = 2051,
    MsgBatchRangeHalf = 2052,
    MsgBatchNoSelection = 2053,
    MsgBatchEmpty = 2054,
    MsgBatchAmountZero = 2055,
    MsgCardCodeUsed = 2057,
    MsgNoShift = 2060,
    MsgShiftOfOther = 2061,
    MsgNotStoredValue = 2077,
    MsgBalanceBelowZero = 2126,
    MsgCardUnknown = 2127,
    MsgSeveralCards = 2128,
    MsgRedeemTooMany = 2160,
    MsgBatchTooMany = 2161,
    MsgCreditedSign = 2183,
    MsgPointsBelowZero = 2185,
    MsgUnknownCardType = 2190,   // a card type none of the five the system knows (books::cardTypes)
};

} // namespace member
