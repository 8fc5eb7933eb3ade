#pragma once

#include "common/DataPacket.h"

#include <QString>
#include <QVariantList>

#include <functional>

class ServerConnection;

namespace member {

// A read on the server: statement with bound values -> rows. The windows pass the data module's
// provider call; tests pass a fixture. false leaves the reason in *error.
using QueryFn = std::function<bool(const QString &sql, const QVariantList &params, DataPacket *result, QString *error)>;

// Reads through `provider` of the server connection.
QueryFn queryOver(ServerConnection &connection, const QString &provider = QStringLiteral("DPSQL"));

// The Aut_IDs of the P_VIP rows whose `column` equals `value` (compared as the database compares
// text). The column is one of P_VIP, P_Code, VIPCardNo, VIPMobile, VIPImage.
using CardHolders = std::function<bool(const QString &column, const QString &value, QList<qint64> *autIds, QString *error)>;

// CardHolders over a server read: "select Aut_ID from P_VIP where <column> = ?".
CardHolders cardHoldersOver(QueryFn query);

} // namespace member
