/*
 * Takes the hardware address of the first interface that is not a loopback and reports one, or a
 * fixed text when none does.
 */
#include "StationId.h"

#include <QNetworkInterface>

namespace client {

QString stationId()
{
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (nic.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString mac = nic.hardwareAddress();
        if (!mac.isEmpty() && mac != QLatin1String("00:00:00:00:00:00"))
            return mac.left(50);
    }
    return QStringLiteral("00:00:00:00:00:00");
}

} // namespace client
