#pragma once

#include "MemberQuery.h"
#include "client/core/SavePlan.h"

#include "common/Currency.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace member {

// The card editor's rules on member numbers and card codes.
//
// A number is used when a card other than the one edited holds it: a new card clashes with any
// card, a stored card with any card but itself (its own row is no clash, a second row is).
class MemberCardRules
{
public:
    // `ownKey` is the edited card's Aut_ID, nullopt for a card not yet stored.
    static bool clashes(const QList<qint64> &holders, std::optional<qint64> ownKey);

    // The checks of a member number before the card is stored, in order: not empty (2030), not
    // another card's number (2031), not another card's identity-document number (2032).
    // MsgNone when it passes; -1 with *error when a lookup failed.
    static int checkNumber(const QString &number, std::optional<qint64> ownKey, const CardHolders &holders,
                           QString *error);

    // A card code binds only when no card holds it at all, the card itself included (2057).
    static int checkCardCode(const QString &code, const CardHolders &holders, QString *error);

    // The trailing digit run raised by one at the same width, wider when it overflows:
    // "G0099" -> "G0100", "A9" -> "A10". nullopt when the code ends in no digit.
    static std::optional<QString> nextCode(const QString &code);

    // The next number after `saved` that no card holds and that fits P_VIP. Empty when none can be
    // formed (no trailing digit, or too long); false with *error when a lookup failed.
    static bool nextMemberNumber(const QString &saved, const CardHolders &holders, QString *number, QString *error);

    // The checks of a save that stores a card, made before anything is stored: the number (as
    // checkNumber), the card type one of those the system knows (2190), then, when a balance above
    // 0 goes with a new card, a shift open on this station (2060) by this operator (2061).
    static int checkSave(const QString &number, std::optional<qint64> ownKey, const CardHolders &holders,
                         const QString &cardType, Currency initialBalance, qint64 shiftOperator, qint64 userAutId,
                         QString *error);
};

// The initial movement of a new stored-value card, written in the same batch as the card.
struct InitialBalance
{
    QList<FieldDef> movementFields;   // of "select * from P_VIPMoney where 1<>1"
    QString movementNo;               // PYID, series "Stock"
    QDateTime date;
    QString number;                   // P_VIP
    QString branch;                   // EFD of the card
    Currency balance;                 // the card's VIPMoney
    QString operatorName;
    qint64 shift = -1;                // BCAut_ID
};

// The card's own apply (from the editor's dataset) and, when the balance is above 0, the initial
// movement, behind the guard that its shift is still open. The movement's PAut_ID is 0: the card's
// key is not known before it is stored.
bool planCardSave(const client::SaveStep &card, const std::optional<InitialBalance> &initial, client::SavePlan *plan, QString *error);

} // namespace member
