#pragma once

#include <QList>
#include <QString>

// The station identity: the text by which a counter workstation's open shift is found, the same
// at every call and every start on one computer, not empty, at most 50 characters.
//
// The registry stand-in's value "NetMac" under "SOFTWARE\Ravel\Station", when not blank, is the
// identity (a replaced network card whose station must keep its shifts, two stations cloned from
// one image); it is trimmed and cut to 50 characters. Otherwise it is the hardware address of the
// first network interface that has one, as "AA:BB:CC:DD:EE:FF", and failing that the machine id.
QString getNetMac();

namespace netmac {

inline constexpr auto registryKey = "SOFTWARE\\Ravel\\Station";
inline constexpr auto registryValue = "NetMac";
inline constexpr int maxLength = 50;

struct Interface
{
    QString name;
    int index = 0;
    QString hardwareAddress;
    bool loopback = false;
    bool physical = false;        // backed by a device (a card), not made up by software
    bool randomAddress = false;   // the kernel chose the address at random: it changes at every boot
};

// The network interfaces as the system reports them now.
QList<Interface> interfaces();
// "First" is by interface index, but a card comes before virtual interfaces and a lasting address
// before a random one, so that the choice survives reboots. Loopback and all-zero addresses never
// count. Empty when nothing qualifies.
QString pickHardwareAddress(const QList<Interface> &interfaces);

} // namespace netmac
