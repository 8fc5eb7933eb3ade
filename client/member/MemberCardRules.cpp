/*
 * Decides whether a member card may be stored and builds the batch of steps that stores it. The
 * checks learn which cards hold a value through the `CardHolders` callback and answer with a
 * message code, where MsgNone is a pass and -1 in checkNumber and checkCardCode is a failed
 * lookup. The search for a free number walks the successors of a saved one with the same callback.
 * planCardSave runs none of these checks; it only puts the steps in order, and it sets *plan only
 * when it succeeds.
 */
#include "MemberCardRules.h"

#include "common/Books.h"

#include "MemberValues.h"

namespace member {

// With own key 7 the holders {7} pass and {7, 9} clash; without an own key only an empty list
// passes.
bool MemberCardRules::clashes(const QList<qint64> &holders, std::optional<qint64> ownKey)
{
    for (qint64 id : holders)
        if (!ownKey || id != *ownKey)
            return true;
    return false;
}

int MemberCardRules::checkNumber(const QString &number, std::optional<qint64> ownKey, const CardHolders &holders,
                                 QString *error)
{
    // Refused before the lookups, so they are not asked for an empty text.
    if (number.isEmpty())
        return MsgNumberEmpty;
    QList<qint64> ids;
    if (!holders(QStringLiteral("P_VIP"), number, &ids, error))
        return -1;
    if (clashes(ids, ownKey))
        return MsgNumberUsed;
    if (!holders(QStringLiteral("VIPCardNo"), number, &ids, error))
        return -1;
    // A card whose own document number equals its member number passes, because its key is left
    // out here too.
    if (clashes(ids, ownKey))
        return MsgNumberIsDocument;
    return MsgNone;
}

int MemberCardRules::checkCardCode(const QString &code, const CardHolders &holders, QString *error)
{
    QList<qint64> ids;
    if (!holders(QStringLiteral("P_Code"), code, &ids, error))
        return -1;
    return ids.isEmpty() ? MsgNone : MsgCardCodeUsed;
}

std::optional<QString> MemberCardRules::nextCode(const QString &code)
{
    // Only ASCII 0 to 9 end up in the run, as the increment below works on their code units.
    // QChar::isDigit would also accept the digits of other scripts.
    qsizetype start = code.size();
    while (start > 0 && code[start - 1] >= u'0' && code[start - 1] <= u'9')
        --start;
    if (start == code.size())
        return std::nullopt;
    // Decimal increment on the text: no width limit, the zeros of the pattern kept.
    QString digits = code.mid(start);
    qsizetype i = digits.size() - 1;
    // Carries from the right: "199" becomes "100" with i at 0, where the 1 is raised to give
    // "200". For "99" i runs to -1, and a 1 put before "00" gives "100".
    while (i >= 0 && digits[i] == u'9')
        digits[i--] = u'0';
    if (i >= 0)
        digits[i] = QChar(digits[i].unicode() + 1);
    else
        digits.prepend(u'1');
    return code.left(start) + digits;
}

bool MemberCardRules::nextMemberNumber(const QString &saved, const CardHolders &holders, QString *number,
                                       QString *error)
{
    number->clear();
    // Every used candidate is a distinct stored card, so the walk ends; the limit guards against a
    // lookup that answers nonsense.
    constexpr int MaxTries = 100000;
    // The search starts at the successor; `saved` itself is not looked up.
    std::optional<QString> candidate = nextCode(saved);
    for (int tries = 0; candidate && tries < MaxTries; ++tries) {
        // Successors never get shorter, so after the first candidate that is too long no later one
        // can fit. The caller sees true with an empty number.
        if (candidate->size() > MemberNumberMaxLength)
            return true;
        QList<qint64> ids;
        if (!holders(QStringLiteral("P_VIP"), *candidate, &ids, error))
            return false;
        if (ids.isEmpty()) {
            *number = *candidate;
            return true;
        }
        candidate = nextCode(*candidate);
    }
    // A candidate left over here means that MaxTries numbers in a row were used, which counts as a
    // failure. No candidate means that `saved` ends in no digit, which is a normal answer with an
    // empty number.
    if (candidate && error)
        *error = QStringLiteral("No free member number after %1").arg(saved);
    return !candidate;
}

int MemberCardRules::checkSave(const QString &number, std::optional<qint64> ownKey, const CardHolders &holders,
                               const QString &cardType, Currency initialBalance, qint64 shiftOperator, qint64 userAutId,
                               QString *error)
{
    // A failed lookup leaves here too, as -1 with its text in *error.
    const int numberCheck = checkNumber(number, ownKey, holders, error);
    if (numberCheck != MsgNone)
        return numberCheck;
    // A card of another type would be counted by no rule of the books: its bills in no figure of
    // the handover, its balance spendable nowhere.
    if (!books::isCardType(cardType))
        return MsgUnknownCardType;
    if (initialBalance > Currency()) {
        // An operator of -1 stands for no open shift. It is tested first, because it would
        // otherwise be reported as the shift of another operator.
        if (shiftOperator == -1)
            return MsgNoShift;
        if (shiftOperator != userAutId)
            return MsgShiftOfOther;
    }
    return MsgNone;
}

bool planCardSave(const client::SaveStep &card, const std::optional<InitialBalance> &initial, client::SavePlan *plan, QString *error)
{
    client::SavePlan result;
    const bool withBalance = initial && initial->balance > Currency();
    // The first movement is booked to this station's shift: stored only while it is still open.
    if (withBalance)
        result.steps << client::shiftStillOpen(initial->shift);
    client::SaveStep cardStep = card;
    cardStep.failureMessage = MsgSaveFailed;
    result.steps << cardStep;
    if (withBalance) {
        client::SaveStep movement;
        // An opening balance of 100 is written as VIPMoney 0 with P_Money and SJMoney 100 each. A
        // card without a branch gives EFD an empty QVariant, not an empty text.
        const QVariantMap values{
            {QStringLiteral("PYID"), initial->movementNo},
            {QStringLiteral("P_Date"), initial->date},
            {QStringLiteral("PAut_ID"), 0},
            {QStringLiteral("BCAut_ID"), initial->shift},
            {QStringLiteral("P_VIP"), initial->number},
            {QStringLiteral("VIPMoney"), QVariant::fromValue(Currency())},
            {QStringLiteral("Operator"), initial->operatorName},
            {QStringLiteral("EFD"), initial->branch.isEmpty() ? QVariant() : QVariant(initial->branch)},
            {QStringLiteral("PRemark"), InitialBalanceRemark},
            {QStringLiteral("P_Money"), QVariant::fromValue(initial->balance)},
            {QStringLiteral("SJMoney"), QVariant::fromValue(initial->balance)},
        };
        if (!client::insertStep(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"),
                        initial->movementFields, values, &movement, error))
            return false;
        movement.failureMessage = MsgSaveFailed;
        result.steps << movement;
    }
    *plan = result;
    return true;
}

} // namespace member
