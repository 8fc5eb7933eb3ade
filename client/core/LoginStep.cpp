/*
 * Copies the operator held by the connection after login into the session object, overwriting what
 * was there. An id or name that is missing or not text becomes an empty string.
 */
#include "LoginStep.h"

#include "ClientValues.h"
#include "UDM.h"
#include "UVodAdoPublic.h"

#include <QCborMap>

namespace client {

void takeOperator(TDM &dm, TVodAdoPublic &pub)
{
    const QCborMap op = dm.SocketCon->loggedInOperator();
    pub.U_ID = op.value(QStringLiteral("U_ID")).toString();
    pub.UserAut_ID = wholeNumber(op.value(QStringLiteral("Aut_ID")).toVariant());
    pub.U_Name = op.value(QStringLiteral("U_Name")).toString();
    pub.U_Right = wholeNumber(op.value(QStringLiteral("U_Right")).toVariant());
    pub.isSys = asBool(op.value(QStringLiteral("isSys")).toVariant());
}

} // namespace client
