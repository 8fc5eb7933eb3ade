/*
 * Finds the one member card behind a swiped code or a typed number and tells the caller what to do
 * next. find() runs the statement for the source, candidates() reduces the rows to key and status,
 * and decide() judges them without any further read.
 */
#include "MemberSearch.h"

#include "MemberValues.h"

namespace member {

QString MemberSearch::lookupSql(Source source)
{
    return source == Source::Swiped ? QStringLiteral("select Aut_ID, VIPStatus from P_VIP where P_Code = ?")
                                    : QStringLiteral("select Aut_ID, VIPStatus from P_VIP where P_VIP = ? or VIPMobile = ?");
}

QVariantList MemberSearch::lookupParams(Source source, const QString &text)
{
    if (source == Source::Swiped)
        return {text};
    return {text, text};
}

QList<MemberSearch::Candidate> MemberSearch::candidates(const DataPacket &rows)
{
    const int key = rows.indexOf(QStringLiteral("Aut_ID"));
    const int status = rows.indexOf(QStringLiteral("VIPStatus"));
    QList<Candidate> out;
    for (const Row &row : rows.rows)
        out.append({row.value(key).toLongLong(), status < 0 ? QString() : row.value(status).toString()});
    return out;
}

// A typed text that is one member's P_VIP and another's VIPMobile gives two rows and is refused as
// several cards, even if just one of them is in use. A row that matches on both columns comes back
// once and can be accepted.
MemberSearch::Decision MemberSearch::decide(const QList<Candidate> &rows, Source source)
{
    Decision d;
    if (rows.size() == 1 && rows.first().status == StatusInUse) {
        d.accepted = true;
        d.memberKey = rows.first().autId;
        d.close = true;
        return d;
    }
    // No card, several cards, or one card not in use: the input is cleared and the operator told why.
    d.message = rows.isEmpty() ? MsgCardUnknown : rows.size() == 1 ? MsgCardNotInUse : MsgSeveralCards;
    d.clearInput = true;
    d.close = source == Source::Swiped;
    return d;
}

bool MemberSearch::find(const QueryFn &query, Source source, const QString &text, Decision *decision, QString *error)
{
    DataPacket rows;
    if (!query(lookupSql(source), lookupParams(source, text), &rows, error))
        return false;
    *decision = decide(candidates(rows), source);
    return true;
}

} // namespace member
