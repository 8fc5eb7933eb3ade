/*
 * Works out the text that identifies this computer. getNetMac() reads the registry value at every
 * call and lets it win. Otherwise it returns a text computed once: the address
 * pickHardwareAddress() chooses from interfaces(), else the machine id, else the host name. Either
 * way the result is cut to maxLength.
 */
#include "common/NetMac.h"

#include "common/Registry.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSysInfo>

#include <algorithm>
#include <tuple>

namespace netmac {

namespace {

QString sysfsValue(const QString &interfaceName, const QString &what)
{
    QFile file(QStringLiteral("/sys/class/net/%1/%2").arg(interfaceName, what));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel ends the value with a newline, which would defeat the comparison with "1" in
    // interfaces().
    return QString::fromLatin1(file.readAll()).trimmed();
}

// Also true for an empty text, as all_of holds over no characters.
bool isZero(const QString &address)
{
    return std::all_of(address.begin(), address.end(), [](QChar c) { return c == u'0' || c == u':'; });
}

// Worked out once per run, so that one run never sees two identities even if a card goes away.
QString stationAddress()
{
    QString address = pickHardwareAddress(interfaces());
    if (address.isEmpty())
        address = QString::fromLatin1(QSysInfo::machineUniqueId());
    if (address.isEmpty())
        address = QSysInfo::machineHostName();
    return address.left(maxLength);
}

} // namespace

QList<Interface> interfaces()
{
    QList<Interface> result;
    for (const QNetworkInterface &each : QNetworkInterface::allInterfaces()) {
        Interface item;
        item.name = each.name();
        item.index = each.index();
        item.hardwareAddress = each.hardwareAddress().toUpper();
        item.loopback = each.flags().testFlag(QNetworkInterface::IsLoopBack);
        item.physical = QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(each.name()));
        item.randomAddress = sysfsValue(each.name(), QStringLiteral("addr_assign_type")) == u"1";
        result << item;
    }
    return result;
}

QString pickHardwareAddress(const QList<Interface> &interfaces)
{
    const Interface *best = nullptr;
    // Tuples compare left to right and false sorts before true, hence the negated `physical`: a
    // card with index 5 (false, false, 5) beats a bridge with index 2 (true, false, 2).
    auto rank = [](const Interface &i) { return std::make_tuple(!i.physical, i.randomAddress, i.index); };
    for (const Interface &each : interfaces) {
        if (each.loopback || each.hardwareAddress.isEmpty() || isZero(each.hardwareAddress))
            continue;
        // `best` points into the caller's list, so that list must stay unchanged during the loop.
        if (!best || rank(each) < rank(*best))
            best = &each;
    }
    return best ? best->hardwareAddress : QString();
}

} // namespace netmac

QString getNetMac()
{
    const QString set = Registry().readString(QString::fromLatin1(netmac::registryKey),
                                              QString::fromLatin1(netmac::registryValue)).trimmed();
    if (!set.isEmpty())
        return set.left(netmac::maxLength);
    // Initialised by the first call that finds no registry value; a value set later still wins,
    // being read before this.
    static const QString address = netmac::stationAddress();
    return address;
}
