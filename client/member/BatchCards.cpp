#include "BatchCards.h"

#include "MemberValues.h"

namespace member {

namespace {

// The longest member number P_VIP holds.
constexpr int MaxNumberLength = 20;

} // namespace

int BatchCardRules::check(const BatchCardEntries &e)
{
    if (e.start.trimmed().isEmpty())
        return 2037;
    if (e.cardType.isEmpty())
        return 2038;
    if (e.level.isEmpty())
        return 2039;
    if (e.count <= 0)
        return 2040;
    return 0;
}

QString BatchCardRules::candidate(const QString &prefix, qint64 n, int width)
{
    return prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

BatchCardRules::Outcome BatchCardRules::numbers(const BatchCardEntries &e, const ExistsFn &exists, QStringList *out,
                                                QString *error, const std::function<void()> &between)
{
    out->clear();
    const QString start = e.start.trimmed();
    bool digits = !start.isEmpty() && start.size() <= 18;
    for (QChar c : start)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        return Outcome::BadStart;
    QStringList skips;
    if (e.skip) {
        for (const QString &s : {e.skip1, e.skip2})
            if (!s.isEmpty())
                skips << s;
    }
    // A skip text in the prefix leaves out every number: nothing to try.
    for (const QString &s : skips)
        if (e.prefix.contains(s, Qt::CaseInsensitive))
            return Outcome::NoCandidate;

    qint64 n = start.toLongLong();
    const int width = int(start.size());
    while (out->size() < e.count) {
        const QString number = candidate(e.prefix, n, width);
        // Numbers only grow: once one is too long, so are all after it.
        if (number.size() > MaxNumberLength)
            return Outcome::NoCandidate;
        ++n;
        bool left = false;
        for (const QString &s : skips)
            left = left || number.contains(s, Qt::CaseInsensitive);
        if (!left) {
            bool held = false;
            if (!exists(number, &held, error))
                return Outcome::LookupFailed;
            if (!held)
                out->append(number);
        }
        if (between)
            between();
    }
    return Outcome::Done;
}

QVariantMap BatchCardRules::cardValues(const BatchCardEntries &e, const QString &number, const QString &branch)
{
    QVariantMap v{
        {QStringLiteral("P_VIP"), number},
        {QStringLiteral("VIPType"), e.cardType},
        {QStringLiteral("VIPClass"), e.level},
        {QStringLiteral("Discount"), QVariant::fromValue(e.discount)},
        {QStringLiteral("VIPMoney"), QVariant::fromValue(e.cardType == StoredValueCard ? e.balance : Currency())},
        {QStringLiteral("VIPTimes"), QVariant::fromValue(e.uses)},
        {QStringLiteral("isXQ"), e.validityLimited},
        {QStringLiteral("VIPStatus"), StatusInUse},
        {QStringLiteral("VIPUpgrad"), QStringLiteral("不升级")},
        {QStringLiteral("EFD"), branch},
    };
    if (e.endDate.isValid())
        v.insert(QStringLiteral("EndDate"), QDateTime(e.endDate, QTime(0, 0)));
    return v;
}

bool BatchCardRules::plan(const QList<FieldDef> &cardFields, const QList<QVariantMap> &cards, const Movement &movement,
                          client::SavePlan *plan, QString *error)
{
    client::SavePlan result;
    for (const QVariantMap &card : cards) {
        if (card.value(QStringLiteral("VIPMoney")).value<Currency>() > Currency()) {
            result.steps << client::shiftStillOpen(movement.shift);
            break;
        }
    }
    for (const QVariantMap &card : cards) {
        client::SaveStep step;
        if (!client::insertStep(QStringLiteral("DPSQL1"), QStringLiteral("select * from P_VIP where 1<>1"), cardFields, card, &step,
                        error))
            return false;
        step.failureMessage = MsgSaveFailed;
        result.steps << step;
    }
    for (const QVariantMap &card : cards) {
        const Currency balance = card.value(QStringLiteral("VIPMoney")).value<Currency>();
        if (!(balance > Currency()))
            continue;
        QString no;
        if (!movement.movementNo(&no, error))
            return false;
        const QVariantMap values{
            {QStringLiteral("PYID"), no},
            {QStringLiteral("P_Date"), movement.date},
            {QStringLiteral("PAut_ID"), 0},
            {QStringLiteral("P_VIP"), card.value(QStringLiteral("P_VIP"))},
            {QStringLiteral("VIPMoney"), QVariant::fromValue(Currency())},
            {QStringLiteral("Operator"), movement.operatorName},
            {QStringLiteral("BCAut_ID"), movement.shift},
            {QStringLiteral("EFD"), card.value(QStringLiteral("EFD"))},
            {QStringLiteral("PRemark"), InitialBalanceRemark},
            {QStringLiteral("P_Money"), QVariant::fromValue(balance)},
            {QStringLiteral("SJMoney"), QVariant::fromValue(balance)},
            {QStringLiteral("PMemo"), QString()},
        };
        client::SaveStep step;
        if (!client::insertStep(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"), movement.fields,
                        values, &step, error))
            return false;
        // The batch is whole or nothing: a refused movement leaves no card stored either.
        step.failureMessage = MsgSaveFailed;
        result.steps << step;
    }
    *plan = result;
    return true;
}

} // namespace member
