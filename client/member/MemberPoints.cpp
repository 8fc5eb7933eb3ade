/*
 * Checks and plans changes to a member's points, either an adjustment or a redemption for an
 * article or stored value. A plan takes the old figures from the member row as read, gets the
 * effect from the books functions and yields two steps, the movement and then the member update.
 * The update carries the old figures as search conditions, which ties the new ones to the state
 * they were computed from. planPointsAdjustment repeats its check on the row, while planRedemption
 * does not call checkRedemption. *out is set only once both steps are built.
 */
#include "MemberPoints.h"

#include "common/Books.h"

#include "client/core/ClientValues.h"

#include "MemberValues.h"

#include <stdexcept>

namespace member {

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A column that was not read, or that lies beyond the end of a short row, gives an invalid
// QVariant instead of an error.
QVariant memberValue(const MemberMovement &m, const QString &name)
{
    const int i = fieldIndex(m.memberFields, name);
    return i >= 0 && i < m.memberRow.size() ? m.memberRow[i] : QVariant();
}

QVariant cur(const Currency &c)
{
    return QVariant::fromValue(c);
}

// The columns every movement of a member carries; lists without entries leave theirs empty.
QVariantMap movementValues(const MemberMovement &m)
{
    QVariantMap values{
        {QStringLiteral("PYID"), m.movementNo},
        {QStringLiteral("P_Date"), m.date},
        {QStringLiteral("PAut_ID"), memberValue(m, QStringLiteral("Aut_ID"))},
        {QStringLiteral("P_VIP"), memberValue(m, QStringLiteral("P_VIP"))},
        {QStringLiteral("Operator"), m.operatorName},
    };
    if (!m.remark.isEmpty())
        values.insert(QStringLiteral("PRemark"), m.remark);
    if (!m.branch.isEmpty())
        values.insert(QStringLiteral("EFD"), m.branch);
    if (!m.memo.isEmpty())
        values.insert(QStringLiteral("PMemo"), m.memo);
    return values;
}

// Both plans ask this first: without a key there is no row to update and no PAut_ID for the
// movement.
bool memberStored(const MemberMovement &m, QString *error)
{
    const QVariant key = memberValue(m, QStringLiteral("Aut_ID"));
    if (!key.isValid() || key.isNull())
        return fail(error, QStringLiteral("The member is not stored"));
    return true;
}

} // namespace

// Negative available points count as none: at -5 the limit is 0, so any positive redemption is too
// many.
Currency redemptionLimit(Currency available)
{
    return available > Currency() ? available : Currency();
}

int checkPointsAdjustment(Currency change)
{
    return change.isZero() ? MsgPointsZero : MsgNone;
}

int checkPointsAdjustment(Currency change, Currency earned, Currency available)
{
    if (const int zero = checkPointsAdjustment(change); zero != MsgNone)
        return zero;
    // Only a deduction is measured, and against both figures. With 100 earned and 30 available,
    // -50 is refused because 30 - 50 is below zero, although 50 earned would remain. An increase
    // passes even while a figure is negative.
    if (change < Currency() && (earned + change < Currency() || available + change < Currency()))
        return MsgPointsBelowZero;
    return MsgNone;
}

// The first rule that fails gives the message. The points are tested for both kinds; a gift then
// returns from its own branch, so the stored-value tests below apply to every other kind.
int checkRedemption(const RedemptionEntry &e)
{
    if (e.points.isZero())
        return MsgRedeemZero;
    if (e.points < Currency() || e.points > redemptionLimit(e.available))
        return MsgRedeemTooMany;
    if (e.kind == GiftRedemption) {
        if (!e.articleChosen)
            return MsgNoArticle;
        if (e.quantity.isZero())
            return MsgQuantityZero;
        return MsgNone;
    }
    if (e.storedValue.isZero())
        return MsgStoredValueZero;
    // Stored value goes only onto a card that holds it.
    if (e.cardType != StoredValueCard)
        return MsgNotStoredValue;
    return MsgNone;
}

// planRedemption passes these as `foundBy`, so the card's type and status as read become
// conditions of its update although they are not changed.
const QStringList &cardStateColumns()
{
    static const QStringList columns = {QStringLiteral("VIPType"), QStringLiteral("VIPStatus")};
    return columns;
}

bool memberUpdateStep(const QList<FieldDef> &memberFields, const Row &memberRow, const QVariantMap &newValues,
                      client::SaveStep *step, QString *error, const QStringList &foundBy)
{
    client::SaveStep s;
    s.provider = QStringLiteral("DPSQL3");
    s.sql = QStringLiteral("Select * from P_VIP where Aut_ID=?");
    s.failureMessage = MsgSaveFailed;
    Change change;
    change.kind = ChangeKind::Modify;
    // Aut_ID must stay first: the test after the loop takes the first old value as the key.
    QStringList names{QStringLiteral("Aut_ID")};
    names << newValues.keys() << foundBy;
    for (const QString &name : names) {
        const int i = fieldIndex(memberFields, name);
        // A missing column ends the plan, as leaving it out would drop a condition from the
        // update.
        if (i < 0 || i >= memberRow.size())
            return fail(error, QStringLiteral("The member row has no %1").arg(name));
        FieldDef f = memberFields[i];
        // Changed fields are conditions too, by their old value. With VIPNoRecord read as 30 and
        // set to 20, the old row holds 30 and the new row 20, so the update is meant for a card
        // still at 30. Fields that are only conditions carry the same value in both rows.
        f.where = true;
        f.update = name != QLatin1String("Aut_ID") && newValues.contains(name);
        f.readOnly = false;
        s.fields << f;
        change.oldRow << memberRow[i];
        change.newRow << (f.update ? newValues.value(name) : memberRow[i]);
    }
    if (change.oldRow.value(0).isNull())
        return fail(error, QStringLiteral("The member is not stored"));
    s.delta = {change};
    *step = s;
    return true;
}

bool planPointsAdjustment(const MemberMovement &m, Currency change, PointsAdjustment *out, QString *error)
{
    if (!memberStored(m, error))
        return false;
    const Currency earned = client::asMoney(memberValue(m, QStringLiteral("VIPRecord")));
    const Currency available = client::asMoney(memberValue(m, QStringLiteral("VIPNoRecord")));
    PointsAdjustment result;
    // The sums stand inside the try as well, so an exception from the arithmetic or from the books
    // functions becomes a text in *error.
    try {
        // Found by these points as read: checked against them, they hold when it is stored.
        if (checkPointsAdjustment(change, earned, available) != MsgNone)
            return fail(error, QStringLiteral("积分增减数量为0，或扣减后积分小于0"));
        const books::MemberFigures moved = books::pointsEffect(change);
        result.totalRecord = earned + moved.pointsEarned;
        result.newPointsEarned = result.totalRecord;
        result.newPointsAvailable = available + moved.pointsAvailable;
    } catch (const std::exception &e) {
        return fail(error, QString::fromUtf8(e.what()));
    }
    QVariantMap values = movementValues(m);
    // The movement records the earned points before the change as VIPRecord, the change as
    // P_Record and the total after it as TotalRecord.
    values.insert(QStringLiteral("VIPRecord"), cur(earned));
    values.insert(QStringLiteral("P_Record"), cur(change));
    values.insert(QStringLiteral("TotalRecord"), cur(result.totalRecord));
    client::SaveStep movement;
    if (!client::insertStep(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPRecord where 1<>1"),
                            m.movementFields, values, &movement, error))
        return false;
    movement.failureMessage = MsgSaveFailed;
    client::SaveStep memberStep;
    if (!memberUpdateStep(m.memberFields, m.memberRow,
                          {{QStringLiteral("VIPRecord"), cur(result.newPointsEarned)},
                           {QStringLiteral("VIPNoRecord"), cur(result.newPointsAvailable)}},
                          &memberStep, error))
        return false;
    result.plan.steps << movement << memberStep;
    *out = result;
    return true;
}

bool planRedemption(const MemberMovement &m, Currency points, const Article &article, Currency quantity,
                    Currency storedValue, Redemption *out, QString *error)
{
    if (!memberStored(m, error))
        return false;
    // The remark alone decides the kind: any text other than GiftRedemption is handled as a
    // redemption for stored value.
    const bool gift = m.remark == GiftRedemption;
    const Currency earned = client::asMoney(memberValue(m, QStringLiteral("VIPRecord")));
    const Currency used = client::asMoney(memberValue(m, QStringLiteral("VIPUseRecord")));
    const Currency available = client::asMoney(memberValue(m, QStringLiteral("VIPNoRecord")));
    const Currency balance = client::asMoney(memberValue(m, QStringLiteral("VIPMoney")));
    // For a gift the `storedValue` argument is ignored, so the balance stays out of the
    // calculation and of the update.
    const Currency granted = gift ? Currency() : storedValue;
    // Tested on the row as read, independently of the card type that an entry gave to
    // checkRedemption.
    if (!granted.isZero() && client::asText(memberValue(m, QStringLiteral("VIPType"))) != StoredValueCard)
        return fail(error, QStringLiteral("会员卡 %1 不是储值卡，不能兑换储值").arg(memberValue(m, QStringLiteral("P_VIP")).toString()));
    Redemption result;
    try {
        const books::MemberFigures moved = books::redemptionEffect(points, granted);
        result.newPointsUsed = used + moved.pointsUsed;
        result.newPointsAvailable = available + moved.pointsAvailable;
        result.newBalance = balance + moved.balance;
    } catch (const std::exception &e) {
        return fail(error, QString::fromUtf8(e.what()));
    }
    QVariantMap values = movementValues(m);
    values.insert(QStringLiteral("VIPRecord"), cur(earned));
    values.insert(QStringLiteral("VIPMoney"), cur(balance));
    // Here TotalRecord takes the available points before the redemption, unlike in an adjustment,
    // where it is the earned total afterwards.
    values.insert(QStringLiteral("TotalRecord"), cur(available));
    values.insert(QStringLiteral("P_Money"), cur(Currency()));
    values.insert(QStringLiteral("P_Record"), cur(points));
    values.insert(QStringLiteral("SJMoney"), cur(granted));
    values.insert(QStringLiteral("Amount"), cur(gift ? quantity : Currency()));
    values.insert(QStringLiteral("PType"), gift ? QStringLiteral("兑换礼品") : QStringLiteral("兑换储值"));
    // Without a gift the article columns are left out of the values altogether, and Amount above
    // is zero.
    if (gift) {
        values.insert(QStringLiteral("AG_ID"), article.autId);
        values.insert(QStringLiteral("GType"), article.type);
        values.insert(QStringLiteral("G_ID"), article.id);
        values.insert(QStringLiteral("G_Name"), article.name);
        values.insert(QStringLiteral("G_Unit"), article.unit);
    }
    client::SaveStep movement;
    if (!client::insertStep(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPDHRecord where 1<>1"),
                            m.movementFields, values, &movement, error))
        return false;
    movement.failureMessage = MsgSaveFailed;
    QVariantMap memberValues{{QStringLiteral("VIPUseRecord"), cur(result.newPointsUsed)},
                             {QStringLiteral("VIPNoRecord"), cur(result.newPointsAvailable)}};
    // Each value named here also becomes a search condition. Leaving VIPMoney out when nothing is
    // granted keeps a balance changed in the meantime from blocking a gift redemption.
    if (!granted.isZero())
        memberValues.insert(QStringLiteral("VIPMoney"), cur(result.newBalance));
    client::SaveStep memberStep;
    if (!memberUpdateStep(m.memberFields, m.memberRow, memberValues, &memberStep, error, cardStateColumns()))
        return false;
    result.plan.steps << movement << memberStep;
    *out = result;
    return true;
}

} // namespace member
