#pragma once

#include <QList>
#include <QString>

class Registry;

// The settings of one listening port as the registry stand-in keeps them under
// "SOFTWARE\Borland\Socket Server": one subkey per port, or the "Settings" subkey alone.
struct PortSettings
{
    int Port = 211;
    int ThreadCacheSize = 10;
    QString InterceptGUID;
    int Timeout = 0;   // idle limit in minutes; 0 = none

    friend bool operator==(const PortSettings &, const PortSettings &) = default;
};

// The whole port list with the two switches of the "Settings" subkey.
struct PortList
{
    QList<PortSettings> ports;
    bool ShowHost = false;
    bool RegisteredOnly = true;
};

namespace portsettings {

inline constexpr char RegistryKey[] = "SOFTWARE\\Borland\\Socket Server";
inline constexpr char SettingsSection[] = "Settings";

// Section -1 reads the four values of "Settings"; any other number N is port N with the other
// three values read from the subkey named N.
PortSettings ReadPortSettings(const Registry &registry, int section);
bool WritePortSettings(Registry &registry, const PortSettings &settings);

// The list the server opens: one port from "Settings" when the key has fewer than two subkeys,
// otherwise one per subkey but "Settings", in registry order. A subkey whose name is not a whole
// number stops the list there: `error` says so and `list` holds the ports before it.
bool LoadPortSettings(Registry &registry, PortList *list, QString *error = nullptr);
// Deletes every subkey, writes one per port in list order, then "ShowHost" and "RegisteredOnly".
bool SavePortSettings(Registry &registry, const PortList &list, QString *error = nullptr);

} // namespace portsettings
