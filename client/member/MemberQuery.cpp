/*
 * Wraps server reads in function objects, so lookups do not depend on the connection itself.
 * queryOver() makes the general read, and cardHoldersOver() builds on one to turn a column and a
 * value into member keys.
 */
#include "MemberQuery.h"

#include "common/ServerConnection.h"

#include <QStringList>

namespace member {

QueryFn queryOver(ServerConnection &connection, const QString &provider)
{
    // The connection is captured by reference and must outlive the returned function; the provider
    // name is copied.
    return [&connection, provider](const QString &sql, const QVariantList &params, DataPacket *result, QString *error) {
        return connection.open(provider, sql, params, result, error);
    };
}

CardHolders cardHoldersOver(QueryFn query)
{
    return [query = std::move(query)](const QString &column, const QString &value, QList<qint64> *autIds,
                                      QString *error) {
        // The column comes from this code, never from data; anything else is a caller's mistake.
        static const QStringList allowed = {QStringLiteral("P_VIP"), QStringLiteral("P_Code"),
                                            QStringLiteral("VIPCardNo"), QStringLiteral("VIPMobile"),
                                            QStringLiteral("VIPImage")};
        // A column name cannot be bound like the value and goes into the SQL text, hence the fixed
        // list.
        if (!allowed.contains(column)) {
            if (error)
                *error = QStringLiteral("Not a lookup column of P_VIP: %1").arg(column);
            return false;
        }
        DataPacket packet;
        if (!query(QStringLiteral("select Aut_ID from P_VIP where %1 = ?").arg(column), {value}, &packet, error))
            return false;
        // Cleared only now, so a failed read leaves the caller's list as it was.
        autIds->clear();
        const int key = packet.indexOf(QStringLiteral("Aut_ID"));
        if (key < 0) {
            if (error)
                *error = QStringLiteral("The member lookup returned no Aut_ID");
            return false;
        }
        for (const Row &row : packet.rows)
            autIds->append(row.value(key).toLongLong());
        return true;
    };
}

} // namespace member
