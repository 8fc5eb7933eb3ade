/*
 * Answers a rights question with one read, setting the answer to denied first so that a failed
 * read cannot leave an old value.
 */
#include "Rights.h"

#include "ClientValues.h"
#include "UDM.h"

namespace client {

bool readRight(TDM &dm, int userAutId, int code, RightKind kind, bool *allowed, QString *error)
{
    *allowed = false;
    // Only the first row decides, so the order by keeps the answer stable when an operator has
    // several rows for one code.
    const QString sql = kind == RightKind::Function
        ? QStringLiteral("select isUse from B_UserRight where UserAut_ID=? and MTag=? order by Aut_ID")
        : QStringLiteral("select isUse from B_UserRPRight where UserAut_ID=? and iTag=? order by Aut_ID");
    DataPacket rows;
    if (!dm.Query(sql, {userAutId, QString::number(code)}, &rows, error))
        return false;
    *allowed = rows.rows.isEmpty() || asBool(rows.rows.first().value(0));
    return true;
}

} // namespace client
