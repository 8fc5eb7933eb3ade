/*
 * Turns the operator's entries for a run of new cards into free numbers, row values and at last
 * one save plan. The steps are static and share no state: the caller hands the numbers found to
 * the value builder, and those values to the planner. The search reaches the server only through
 * the function it is given, so the caller decides which connection it uses. Nothing is stored
 * here; the planner only assembles the steps of a save.
 */
#include "BatchCards.h"

#include "MemberValues.h"

#include <QSet>

namespace member {

namespace {

// The longest member number P_VIP holds.
constexpr int MaxNumberLength = 20;

} // namespace

// The first check that fails decides the message, so an empty card type answers 2038 before it
// could count as unknown. The start is only tested for being blank here; that it is all digits is
// found out by numbers(), which answers BadStart.
int BatchCardRules::check(const BatchCardEntries &e)
{
    if (e.start.trimmed().isEmpty())
        return 2037;
    if (e.cardType.isEmpty())
        return 2038;
    if (!books::isCardType(e.cardType))
        return MsgUnknownCardType;
    if (e.level.isEmpty())
        return 2039;
    if (e.count <= 0)
        return 2040;
    if (e.count > MaxCount)
        return 2130;
    return 0;
}

QString BatchCardRules::candidate(const QString &prefix, qint64 n, int width)
{
    // For prefix "A" and width 3, 7 gives "A007" and 1000 gives "A1000", as the width pads but
    // does not cut. The prefix is joined on after the formatting, so a "%1" typed in it stays
    // plain text.
    return prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

BatchCardRules::Outcome BatchCardRules::numbers(const BatchCardEntries &e, const HeldFn &held, QStringList *out,
                                                QString *error, const ProgressFn &progress)
{
    out->clear();
    const QString start = e.start.trimmed();
    // At most 18 digits, so that the value fits a qint64 with ample room for counting up.
    bool digits = !start.isEmpty() && start.size() <= 18;
    // Only the ASCII digits pass; a sign or an inner space makes the start a BadStart.
    for (QChar c : start)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        return Outcome::BadStart;
    QStringList skips;
    // An empty skip text is dropped, since every string contains it and no number would be left.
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
    // The width comes from the typed text, not from the value: "0098" runs 0098, 0099, 0100.
    const int width = int(start.size());
    qint64 examined = 0;
    qint64 passedOver = 0;
    bool exhausted = false;
    // Each round gathers a batch, asks which of it is held and keeps the rest in order. Setting
    // exhausted ends the gathering, but a batch begun before is still looked up and its free
    // numbers kept.
    while (out->size() < e.count && !exhausted) {
        // The next numbers without a skip text, asked of the server together.
        QStringList batch;
        while (batch.size() < LookupChunk && !exhausted) {
            const QString number = candidate(e.prefix, n, width);
            // Numbers only grow: once one is too long, so are all after it.
            if (number.size() > MaxNumberLength) {
                exhausted = true;
                break;
            }
            ++n;
            ++examined;
            bool left = false;
            for (const QString &s : skips)
                left = left || number.contains(s, Qt::CaseInsensitive);
            // Skipped and held numbers count against the same limit, passedOver, over the whole
            // search.
            if (left) {
                // A padding full of a skip text ("0" from 0000000001) would take for ever.
                if (++passedOver > MaxPassedOver)
                    exhausted = true;
                continue;
            }
            batch << number;
            // No more is asked than is still needed: for 1200 cards with none held or skipped the
            // batches are 500, 500 and 200. Held numbers are made up for in a further round.
            if (out->size() + batch.size() >= e.count && batch.size() >= e.count - out->size())
                break;
        }
        if (!batch.isEmpty()) {
            QStringList taken;
            if (!held(batch, &taken, error))
                return Outcome::LookupFailed;
            // Both sides are lowered, so a stored "a001" also rules out "A001".
            QSet<QString> known;
            for (const QString &t : taken)
                known.insert(t.toLower());
            for (const QString &number : batch) {
                if (known.contains(number.toLower())) {
                    if (++passedOver > MaxPassedOver)
                        exhausted = true;
                    continue;
                }
                if (out->size() < e.count)
                    out->append(number);
            }
        }
        // Reported once per round, after its numbers were added. A stop asked for in the round
        // that completes the count still ends as Done.
        if (progress && !progress(int(out->size()), examined))
            return out->size() >= e.count ? Outcome::Done : Outcome::Stopped;
    }
    return out->size() >= e.count ? Outcome::Done : Outcome::NoCandidate;
}

BatchCardRules::HeldFn BatchCardRules::heldOver(
    const std::function<bool(const QString &, const QVariantList &, DataPacket *, QString *)> &query)
{
    // The query is captured by value, so the returned function may outlive the argument; whatever
    // the query itself refers to must live as long.
    return [query](const QStringList &numbers, QStringList *held, QString *error) {
        held->clear();
        // An empty list would give "in ()", which is no valid SQL.
        if (numbers.isEmpty())
            return true;
        QStringList marks;
        QVariantList params;
        for (const QString &number : numbers) {
            marks << QStringLiteral("?");
            params << number;
        }
        DataPacket rows;
        // Only the marks go into the text, "in (?,?,?)" for three numbers; the numbers themselves
        // travel as parameters.
        if (!query(QStringLiteral("select P_VIP from P_VIP where P_VIP in (%1)").arg(marks.join(u',')), params, &rows,
                   error))
            return false;
        for (const auto &row : rows.rows)
            *held << row.value(0).toString();
        return true;
    };
}

// A balance entered for any other card type becomes zero here, and so plan() writes no opening
// movement for that card. Without a valid end date the EndDate key is left out altogether.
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
    // All cards in one apply and all movements in another: a batch of thousands stays one
    // request of a sensible size.
    client::SaveStep cardStep;
    for (const QVariantMap &card : cards) {
        client::SaveStep step;
        if (!client::insertStep(QStringLiteral("DPSQL1"), QStringLiteral("select * from P_VIP where 1<>1"), cardFields,
                                card, &step, error))
            return false;
        // The first card's step is taken whole and later ones add only their delta, so all cards
        // go by the settings of that first step.
        if (cardStep.delta.isEmpty())
            cardStep = step;
        else
            cardStep.delta << step.delta;
    }
    cardStep.failureMessage = MsgSaveFailed;

    client::SaveStep movementStep;
    const auto withBalance = [](const QVariantMap &card) {
        return card.value(QStringLiteral("VIPMoney")).value<Currency>() > Currency();
    };
    QStringList movementNos;
    // Drawn only after every card row was found to fit, and not at all when no card has a balance.
    // The count must match exactly, because the loop below takes one number per card with a
    // balance: ten cards, three of them with money, need three.
    if (const int moves = int(std::count_if(cards.cbegin(), cards.cend(), withBalance));
        moves > 0 && (!movement.movementNos(moves, &movementNos, error) || movementNos.size() != moves)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("需要 %1 个充值单号，只取得 %2 个").arg(moves).arg(movementNos.size());
        return false;
    }
    for (const QVariantMap &card : cards) {
        if (!withBalance(card))
            continue;
        const Currency balance = card.value(QStringLiteral("VIPMoney")).value<Currency>();
        const QString no = movementNos.takeFirst();
        // The amount and the credited sum are equal: an opening balance of 50 is written as
        // P_Money 50 and SJMoney 50.
        QVariantMap values{
            {QStringLiteral("PYID"), no},
            {QStringLiteral("P_Date"), movement.date},
            {QStringLiteral("PAut_ID"), 0},
            {QStringLiteral("P_VIP"), card.value(QStringLiteral("P_VIP"))},
            {QStringLiteral("VIPMoney"), QVariant::fromValue(Currency())},
            {QStringLiteral("Operator"), movement.operatorName},
            {QStringLiteral("EFD"), card.value(QStringLiteral("EFD"))},
            {QStringLiteral("PRemark"), InitialBalanceRemark},
            {QStringLiteral("P_Money"), QVariant::fromValue(balance)},
            {QStringLiteral("SJMoney"), QVariant::fromValue(balance)},
            {QStringLiteral("PMemo"), QString()},
        };
        // The money is taken in the open shift and counted in its handover.
        if (movement.shift >= 0)
            values.insert(QStringLiteral("BCAut_ID"), movement.shift);
        client::SaveStep step;
        if (!client::insertStep(QStringLiteral("DPSQL2"), QStringLiteral("select * from P_VIPMoney where 1<>1"), movement.fields,
                                values, &step, error))
            return false;
        if (movementStep.delta.isEmpty())
            movementStep = step;
        else
            movementStep.delta << step.delta;
    }

    // Built apart and copied to the caller at the end, so a failure above leaves *plan untouched.
    // Cards without balances give one step; with a balance among them there are three: guard,
    // cards, movements.
    client::SavePlan result;
    // The opening balances are booked to this station's shift: first of all, it is still open.
    if (!movementStep.delta.isEmpty())
        result.steps << client::shiftStillOpen(movement.shift);
    if (!cardStep.delta.isEmpty())
        result.steps << cardStep;
    if (!movementStep.delta.isEmpty()) {
        // The batch is whole or nothing: a refused movement leaves no card stored either.
        movementStep.failureMessage = MsgSaveFailed;
        result.steps << movementStep;
    }
    *plan = result;
    return true;
}

} // namespace member
