/*
 * Decides which rights an operator may hand out and supplies the statements that maintain the
 * rights rows. readGranter() loads what the granter is refused, and mayChangeRight() then answers
 * from that snapshot without asking the database again. The functions that return save steps run
 * nothing themselves; their lists depend on the order of the steps. Functions and reports are kept
 * in two parallel tables, so a change to one statement usually needs its counterpart changed too.
 */
#include "OperatorRights.h"

#include "client/core/ClientValues.h"
#include "client/core/UDM.h"

namespace operatorrights {

namespace {

const QString Provider = QStringLiteral("DPSQL");

// Collects the tags whose deciding row says no, in lower case. The query must give the tag first
// and isUse second, sorted by Aut_ID. With the rows (A1, yes) and (a1, no) the second is passed
// over and a1 is not refused.
bool readRefused(TDM &dm, const QString &sql, qint64 autId, QSet<QString> *refused, QString *error)
{
    DataPacket rows;
    if (!dm.Query(sql, {autId}, &rows, error))
        return false;
    QSet<QString> seen;
    for (const Row &row : rows.rows) {
        const QString tag = row.value(0).toString().toLower();
        if (seen.contains(tag))
            continue;   // the first row by Aut_ID decides
        seen.insert(tag);
        if (!client::asBool(row.value(1)))
            refused->insert(tag);
    }
    return true;
}

} // namespace

bool readGranter(TDM &dm, qint64 autId, bool isSys, Granter *granter, QString *error)
{
    *granter = Granter();
    granter->autId = autId;
    granter->isSys = isSys;
    // The reports are read only if the functions could be read. After false the sets may be empty,
    // and an empty set refuses nothing, so the granter must not be used then.
    return readRefused(dm, QStringLiteral("select MTag, isUse from B_UserRight where UserAut_ID=? order by Aut_ID"), autId,
                       &granter->refusedFunctions, error)
        && readRefused(dm, QStringLiteral("select iTag, isUse from B_UserRPRight where UserAut_ID=? order by Aut_ID"), autId,
                       &granter->refusedReports, error);
}

bool mayEditOperator(const Granter &granter, bool targetIsSys)
{
    Q_UNUSED(granter);
    return !targetIsSys;
}

bool mayChangeRight(const Granter &granter, qint64 targetAutId, bool targetIsSys, Kind kind, const QString &tag, bool grant)
{
    // The order of the tests carries the rules: the target's isSys comes before the granter's, so
    // even a system operator cannot change another one's rights. The own-rights test comes before
    // the one for taking away, so nobody but a system operator takes rights from himself.
    if (targetIsSys)
        return false;
    if (granter.isSys)
        return true;
    if (targetAutId == granter.autId)
        return false;
    if (!grant)
        return true;
    const QSet<QString> &refused = kind == Kind::Function ? granter.refusedFunctions : granter.refusedReports;
    // The sets hold lower-case tags, so the tag must be lowered here as well.
    return !refused.contains(tag.toLower());
}

// Pairs each operator with each function or report and inserts the pairs that have no row yet, so
// a second run adds nothing. With 3 operators, 4 functions and 5 of the 12 pairs present, 7 rows
// are added.
QList<client::SaveStep> completeRights(bool granterIsSys)
{
    const QString whose = granterIsSys ? QString() : QStringLiteral(" and u.isSys = 0");
    return {
        client::SaveStep::exec(Provider,
                               QStringLiteral("insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isUse, isSys) "
                                              "select u.Aut_ID, m.M_ID, m.MType, m.MName, m.MTag, u.isSys, u.isSys "
                                              "from B_User u, S_Model m where not exists (select 1 from B_UserRight r "
                                              "where r.UserAut_ID = u.Aut_ID and r.MTag = m.MTag)%1 order by u.Aut_ID, m.M_ID")
                                   .arg(whose)),
        client::SaveStep::exec(Provider,
                               QStringLiteral("insert into B_UserRPRight (UserAut_ID, iTag, RID, RName, isUse, isSys) "
                                              "select u.Aut_ID, p.iTag, p.RID, p.RName, u.isSys, u.isSys "
                                              "from B_User u, S_Rep p where not exists (select 1 from B_UserRPRight r "
                                              "where r.UserAut_ID = u.Aut_ID and r.iTag = p.iTag)%1 order by u.Aut_ID, p.RID")
                                   .arg(whose)),
    };
}

QList<client::SaveStep> rebuildRights()
{
    // The deletes must come first: completeRights() skips pairs that exist, so rows left standing
    // would keep their old isUse. It gets true because the deletes also took the system operators'
    // rows.
    QList<client::SaveStep> steps{
        client::SaveStep::exec(Provider, QStringLiteral("delete from %1").arg(QStringLiteral("B_UserRight"))),
        client::SaveStep::exec(Provider, QStringLiteral("delete from %1").arg(QStringLiteral("B_UserRPRight"))),
    };
    steps += completeRights(true);
    return steps;
}

QList<client::SaveStep> deleteOperator(qint64 autId)
{
    // The isSys test is part of the statement, so a system operator's id matches no row, just as
    // an unknown id does.
    return {
        client::SaveStep::guard(Provider, QStringLiteral("delete from B_User where Aut_ID = ? and isSys = 0"), {autId}, 1, 1031),
        client::SaveStep::exec(Provider, QStringLiteral("delete from B_UserRight where UserAut_ID = ?"), {autId}),
        client::SaveStep::exec(Provider, QStringLiteral("delete from B_UserRPRight where UserAut_ID = ?"), {autId}),
    };
}

QString functionRightsSql()
{
    // Rows with the same M_ID follow by Aut_ID, the order in which readRefused() lets the first
    // row of a tag decide.
    return QStringLiteral("select Aut_ID, UserAut_ID, M_ID, MName, MTag, isUse from B_UserRight where UserAut_ID = ? "
                          "order by M_ID, Aut_ID");
}

QString reportRightsSql()
{
    return QStringLiteral("select Aut_ID, UserAut_ID, RID, RName, iTag, isUse from B_UserRPRight where UserAut_ID = ? "
                          "order by RID, Aut_ID");
}

} // namespace operatorrights
