/*
 * Turns card expiry, upgrade rules and referral rules into SQL steps for a save plan, without
 * running them. cardSteps() builds the table-wide statements, cardChanges() matches their row
 * counts back to them by position, and describe() words the counts for the operator. Referrals
 * take another path: the rows of a candidates' read go through credits(), and creditSteps() turns
 * each credit into a claim, a record and a points update. upgraded() applies the upgrade rules to
 * one member in memory and must stay in step with the SQL of cardSteps().
 */
#include "MemberSettlement.h"

#include "MemberValues.h"

namespace member {

std::optional<Currency> ruleFigure(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QVariant c = coerceValue(value, FieldType::Currency);
    if (!c.isValid())
        return std::nullopt;
    return c.value<Currency>();
}

int checkUpgradeRules(const QList<UpgradeRule> &rules, int *failedRow)
{
    // Stops at the first failing rule and reports only its first fault, since the tests form one
    // else-if chain.
    for (int i = 0; i < rules.size(); ++i) {
        const UpgradeRule &r = rules[i];
        int message = MsgNone;
        if (!r.recordTotal)
            message = MsgRuleNoThreshold;
        else if (r.type.trimmed().isEmpty())
            message = MsgRuleNoType;
        else if (!books::isCardType(r.type))
            message = MsgUnknownCardType;
        else if (r.level.trimmed().isEmpty())
            message = MsgRuleNoLevel;
        else if (!r.discount)
            message = MsgRuleNoDiscount;
        if (message != MsgNone) {
            if (failedRow)
                *failedRow = i;
            return message;
        }
    }
    if (failedRow)
        *failedRow = -1;
    return MsgNone;
}

bool UpgradeMember::holdsValue() const
{
    // A negative balance counts as value too, as with the "<> 0" test in cardSteps().
    return !balance.isZero() || (books::movesUses(type) && !usesUsedUp(usesBought, usesTaken));
}

UpgradeMember upgraded(UpgradeMember member, const QList<UpgradeRule> &rules, const QString &defaultMode)
{
    if ((member.mode.isEmpty() ? defaultMode : member.mode) == NoUpgrade)
        return member;
    for (const UpgradeRule &r : rules) {
        if (!r.complete())
            continue;
        // The discount can only fall. With 6000 points and discount 100, a rule of 1000 points for
        // 90 and then one of 5000 for 80 both apply and leave 80; in the opposite order the second
        // is skipped, because 80 is not above 90.
        if (member.points >= *r.recordTotal && member.discount > *r.discount) {
            if (!member.holdsValue())
                member.type = r.type;
            member.level = r.level;
            member.discount = *r.discount;
        }
    }
    return member;
}

QString defaultUpgradeMode(const QStringList &upgradeModes)
{
    return upgradeModes.isEmpty() || upgradeModes.first().isEmpty() ? NoUpgrade : upgradeModes.first();
}

// Example: earned 250, accounted 0, step 100 and 5 per step give n = 2, steps 200, credit 10 and
// accountedAfter 200; the other 50 wait. At 300 earned the difference is 100, which is not above
// the step, so nothing is due until 301.
ReferralStep referralStep(Currency earned, Currency accounted, Currency step, Currency perStep)
{
    ReferralStep out;
    if (step <= Currency())
        step = Currency::fromInt(1);
    const Currency e = earned.rounded(0);
    const Currency a = accounted.rounded(0);
    if (e - a <= step)
        return out;
    // Both raw figures have the same scale, so the integer quotient is the number of full steps.
    // It is at least 1 here, as the difference is above a positive step.
    const qint64 n = (e - a).raw() / step.raw();
    out.credits = n > 0;
    out.steps = step * n;
    out.credit = perStep * n;
    out.accountedAfter = a + out.steps;
    return out;
}

// cardChanges() reads the row counts by position, so adding, dropping or moving a step here needs
// the same change there. The first two steps both demand StatusInUse: a card that is expired and
// used up is stopped by the first and counted once.
client::SavePlan Settlement::cardSteps(const QDate &today, const QList<UpgradeRule> &rules, const QString &defaultMode)
{
    client::SavePlan plan;
    const QString provider = QStringLiteral("DPSQL");
    plan.steps << client::SaveStep::exec(
        provider,
        QStringLiteral("update P_VIP set VIPStatus = ? where isXQ = 1 and EndDate < ? and VIPStatus = ?"),
        {StatusStopped, QDateTime(today, QTime(0, 0)), StatusInUse});
    // usesUsedUp(): a card without bought uses is never used up.
    plan.steps << client::SaveStep::exec(
        provider,
        QStringLiteral("update P_VIP set VIPStatus = ? where VIPType = ? and VIPStatus = ? and VIPTimes > 0 "
                       "and coalesce(VIPUseTimes, 0) >= VIPTimes"),
        {StatusStopped, CountCard, StatusInUse});
    // Each rule is its own statement, so a later one sees the type and discount an earlier one
    // stored, as in upgraded(). A card already given a rule's discount no longer passes "Discount
    // > ?", which keeps a second run from changing it again.
    for (const UpgradeRule &r : rules) {
        if (!r.complete())
            continue;
        // The case is UpgradeMember::holdsValue(): such a card keeps its type, whatever the rule gives.
        plan.steps << client::SaveStep::exec(
            provider,
            QStringLiteral("update P_VIP set VIPType = case when (coalesce(VIPMoney, 0) <> 0 or ((VIPType = ? or VIPType = ?) "
                           "and not (coalesce(VIPTimes, 0) > 0 and coalesce(VIPUseTimes, 0) >= VIPTimes))) "
                           "then VIPType else ? end, VIPClass = ?, Discount = ? "
                           "where VIPRecord >= ? and Discount > ? and coalesce(nullif(VIPUpgrad, ''), ?) <> ?"),
            {CountCard, AnnualCard, r.type, r.level, QVariant::fromValue(*r.discount), QVariant::fromValue(*r.recordTotal),
             QVariant::fromValue(*r.discount), defaultMode.isEmpty() ? NoUpgrade : defaultMode, NoUpgrade});
    }
    // Without the exists test a movement whose number has no card would get a null key. When
    // several cards share the number, the smallest Aut_ID is taken.
    plan.steps << client::SaveStep::exec(
        provider,
        QStringLiteral("update P_VIPMoney set PAut_ID = (select min(v.Aut_ID) from P_VIP v where v.P_VIP = P_VIPMoney.P_VIP) "
                       "where PAut_ID = 0 and exists (select 1 from P_VIP v where v.P_VIP = P_VIPMoney.P_VIP)"));
    return plan;
}

// Example: of three rules the second is incomplete, so five counts are expected: expired, used up,
// rule 1, rule 3, movement keys. Incomplete rules must be skipped here just as in cardSteps(), or
// later counts shift. Counts missing at the end read as 0.
Settlement::CardChanges Settlement::cardChanges(const QList<UpgradeRule> &rules, const QList<qint64> &stepRows)
{
    CardChanges out;
    int step = 0;
    auto next = [&] { return step < stepRows.size() ? stepRows[step++] : 0; };
    out.expired = next();
    out.usedUp = next();
    for (const UpgradeRule &r : rules)
        if (r.complete())
            out.upgrades.append({r, next()});
    out.movementKeys = next();
    return out;
}

QStringList Settlement::describe(const CardChanges &c, int referralCredits)
{
    // Filled-in movement keys are not mentioned, so a run that changed only those gives no lines.
    QStringList lines;
    if (c.expired > 0)
        lines << QStringLiteral("停用过期的会员卡 %1 张").arg(c.expired);
    if (c.usedUp > 0)
        lines << QStringLiteral("停用次数已用完的计次卡 %1 张").arg(c.usedUp);
    for (const auto &[rule, cards] : c.upgrades)
        if (cards > 0)
            lines << QStringLiteral("按升级规则（%1 积分：%2，%3，折扣 %4）调整会员卡 %5 张")
                         .arg(rule.recordTotal->toPlainString(), rule.type, rule.level, rule.discount->toPlainString())
                         .arg(cards);
    if (referralCredits > 0)
        lines << QStringLiteral("结算介绍会员积分 %1 位").arg(referralCredits);
    return lines;
}

QString Settlement::joinCandidatesSql()
{
    // "ResumeVIP > ''" leaves out null as well as empty referrers. credits() reads the columns by
    // position, so their order matters.
    return QStringLiteral("select m.Aut_ID, m.P_VIP, m.ResumeVIP from P_VIP m "
                          "where m.ResumeVIP > '' and not exists "
                          "(select 1 from P_VIPResumeVIP r where r.VIP = m.P_VIP and r.RType = ?) order by m.Aut_ID");
}

QString Settlement::pointsCandidatesSql()
{
    // The bound step only narrows the read; referralStep() makes the exact test. The highest
    // VIPRecord is the latest state, because accountedAfter grows with each credit.
    return QStringLiteral("select m.Aut_ID, m.P_VIP, m.ResumeVIP, m.VIPRecord, "
                          "(select max(r.VIPRecord) from P_VIPResumeVIP r where r.VIP = m.P_VIP) as Accounted from P_VIP m "
                          "where m.ResumeVIP > '' and m.VIPRecord > ? order by m.Aut_ID");
}

QList<Settlement::Credit> Settlement::credits(const ReferralRule &rule, const DataPacket &candidates)
{
    auto currency = [](const QVariant &v) {
        const QVariant c = coerceValue(v, FieldType::Currency);
        return c.isValid() ? c.value<Currency>() : Currency();
    };
    // Settled here as well as in referralStep(), so that perRecord stores the step really used.
    const Currency step = rule.step <= Currency() ? Currency::fromInt(1) : rule.step;
    QList<Credit> out;
    for (const Row &row : candidates.rows) {
        Credit c;
        c.member = row.value(0).toLongLong();
        c.number = row.value(1).toString();
        c.referrer = row.value(2).toString();
        if (rule.type == 0) {
            c.perRecord = rule.perMember;
            c.credit = rule.perMember;
            out << c;
            continue;
        }
        c.accounted = currency(row.value(4));
        const ReferralStep due = referralStep(currency(row.value(3)), c.accounted, step, rule.perStep);
        if (!due.credits)
            continue;
        c.perRecord = step;
        c.credit = due.credit;
        c.accountedAfter = due.accountedAfter;
        c.steps = due.steps;
        out << c;
    }
    return out;
}

const QString Settlement::RecordFieldsSql = QStringLiteral("select * from P_VIPResumeVIP where 1<>1");

// The steps are gathered in a local plan and handed over at the end, so a failure leaves *plan
// untouched. For each credit the claim must precede the insert, since the new row would itself
// make the claim fail.
bool Settlement::creditSteps(int rule, const QList<Credit> &credits, const QDateTime &calTime,
                             const QList<FieldDef> &recordFields, client::SavePlan *plan, QString *error)
{
    client::SavePlan out;
    const QString provider = QStringLiteral("DPSQL");
    const QString when = calTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Credit &c : credits) {
        // The claim: the member's referral rows are still as this run read them.
        QVariantMap record{{QStringLiteral("VIP"), c.number},
                           {QStringLiteral("RVIP"), c.referrer},
                           {QStringLiteral("PerRecord"), QVariant::fromValue(c.perRecord)},
                           {QStringLiteral("AddRecord"), QVariant::fromValue(c.credit)},
                           {QStringLiteral("CalTime"), when}};
        if (rule == 0) {
            out.steps << client::SaveStep::guard(
                provider,
                QStringLiteral("update P_VIP set ResumeVIP = ResumeVIP where Aut_ID = ? and not exists "
                               "(select 1 from P_VIPResumeVIP r where r.VIP = ? and r.RType = ?)"),
                {c.member, c.number, ReferralJoin}, 1);
            record.insert(QStringLiteral("RType"), ReferralJoin);
        } else {
            // The update changes nothing; it only has to hit one row. If two stations both read 0
            // and the first stores 200, the second compares 200 with 0 and hits none.
            out.steps << client::SaveStep::guard(
                provider,
                QStringLiteral("update P_VIP set ResumeVIP = ResumeVIP where Aut_ID = ? and "
                               "coalesce((select max(r.VIPRecord) from P_VIPResumeVIP r where r.VIP = ?), 0) = ?"),
                {c.member, c.number, QVariant::fromValue(c.accounted)}, 1);
            record.insert(QStringLiteral("RType"), ReferralPoints);
            record.insert(QStringLiteral("VIPRecord"), QVariant::fromValue(c.accountedAfter));
            record.insert(QStringLiteral("CalRecord"), QVariant::fromValue(c.steps));
        }
        client::SaveStep row;
        if (!client::insertStep(provider, RecordFieldsSql, recordFields, record, &row, error))
            return false;
        out.steps << row;
        // Added to the stored points rather than to a figure read earlier, so several credits for
        // one referrer add up.
        out.steps << client::SaveStep::exec(
            provider,
            QStringLiteral("update P_VIP set VIPRecord = coalesce(VIPRecord, 0) + ?, VIPNoRecord = coalesce(VIPNoRecord, 0) + ? "
                           "where P_VIP = ?"),
            {QVariant::fromValue(c.credit), QVariant::fromValue(c.credit), c.referrer});
    }
    *plan = out;
    return true;
}

} // namespace member
