#pragma once

#include "client/core/SavePlan.h"

#include <QSet>
#include <QString>

class TDM;

// The rules of the operators window, without the window: who may grant what to whom, and the
// statements that complete, rebuild and delete rights rows. The server holds every writer to the
// same rules (the statement rule of the operator tables); the window follows them so that an
// operator is never offered what would be refused.
namespace operatorrights {

// The operator working the window.
struct Granter
{
    qint64 autId = 0;
    bool isSys = false;
    // Function codes (MTag) and report tags (iTag) refused to the granter: the first rights row by
    // Aut_ID says no. Without a row a function is allowed, as the counter's rights check reads it.
    QSet<QString> refusedFunctions;
    QSet<QString> refusedReports;
};
bool readGranter(TDM &dm, qint64 autId, bool isSys, Granter *granter, QString *error = nullptr);

enum class Kind { Function, Report };

// A system operator's row and rights are never changed here; an operator's own rights only by a
// system operator; a right the granter is refused is given by nobody but a system operator.
// Taking a right away is always allowed to whoever may change the rights at all.
bool mayEditOperator(const Granter &granter, bool targetIsSys);
bool mayChangeRight(const Granter &granter, qint64 targetAutId, bool targetIsSys, Kind kind, const QString &tag,
                    bool grant);

// One rights row per operator and function (MTag) and per operator and report (iTag), the keys the
// rights check reads; new rows get isUse = the operator's isSys. A granter who is not a system
// operator completes only the rows of operators who are not (a system operator without rows is
// allowed everything anyway).
QList<client::SaveStep> completeRights(bool granterIsSys);
// Every rights row replaced by the completed set: system operators allowed everything, everyone
// else nothing. System operators only.
QList<client::SaveStep> rebuildRights();
// The operator's row and its rights rows; the row goes first so that no one is left holding the
// rights a missing row allows. Fails (1031) unless the row is there and not a system operator's.
QList<client::SaveStep> deleteOperator(qint64 autId);

// The statements of the rights grids, in function number and report id order.
QString functionRightsSql();   // one ? : UserAut_ID
QString reportRightsSql();

} // namespace operatorrights
