#pragma once

#include <QList>
#include <QString>

class Registry;
class RegistryEdit;

// The settings of one listening port as the registry stand-in keeps them under
// "SOFTWARE\Borland\Socket Server": one subkey per port, or the "Settings" subkey alone.
struct PortSettings
{
    int Port = 211;
    int ThreadCacheSize = 10;
    QString InterceptGUID;
    int Timeout = 0;   // idle limit in minutes; 0 = none
    bool RequireTls = false;   // a client that does not open with TLS is refused

    friend bool operator==(const PortSettings &, const PortSettings &) = default;
};

// Limits every connection is served with (seconds, or megabytes where named), from the "Settings"
// subkey; 0 (or no value) is the default. Written back only when set.
struct ConnectionLimits
{
    int HelloTimeout = 0;          // a new connection says hello within this (default 10)
    int LoginTimeout = 0;          // and logs in within this of its start (default 60)
    int StatementTimeout = 0;      // the statements of one request run at most this (default 30)
    int SysStatementTimeout = 0;   // for a system operator (default 300)
    int WriteTimeout = 0;          // one write of an operator holds the shop's writer at most this (default 5)
    // What the connections of the whole server share (serverbudget), also 0 for the default.
    int CursorLifetime = 0;        // seconds a cursor may hold its snapshot (default 120)
    int StagedLimitMB = 0;         // staged steps of all connections (default 1024)
    int MemoryLimitMB = 0;         // SQLite's memory and the answers and requests held (default 2048)
    int LoginsPerOperator = 0;     // connections logged in as one operator (default 64)
    int LoginsPerAddress = 0;      // connections logged in from one client address (default 64)

    static constexpr int DefaultHello = 10, DefaultLogin = 60, DefaultStatement = 30, DefaultSysStatement = 300,
                         DefaultWrite = 5;
    int helloSeconds() const { return HelloTimeout > 0 ? HelloTimeout : DefaultHello; }
    int loginSeconds() const { return LoginTimeout > 0 ? LoginTimeout : DefaultLogin; }
    int statementSeconds() const { return StatementTimeout > 0 ? StatementTimeout : DefaultStatement; }
    int sysStatementSeconds() const { return SysStatementTimeout > 0 ? SysStatementTimeout : DefaultSysStatement; }
    int writeSeconds() const { return WriteTimeout > 0 ? WriteTimeout : DefaultWrite; }
};

// The whole port list with the switches and limits of the "Settings" subkey.
struct PortList
{
    QList<PortSettings> ports;
    bool ShowHost = false;
    bool RegisteredOnly = true;
    ConnectionLimits limits;
    // The server's TLS certificate and key (PEM files); empty: QMServer.crt and QMServer.key in the
    // program folder, made at the first start.
    QString TlsCertificate;
    QString TlsKey;
};

namespace portsettings {

inline constexpr char RegistryKey[] = "SOFTWARE\\Borland\\Socket Server";
inline constexpr char SettingsSection[] = "Settings";

// Section -1 reads the four values of "Settings"; any other number N is port N with the other
// three values read from the subkey named N.
PortSettings ReadPortSettings(const Registry &registry, int section);
bool WritePortSettings(Registry &registry, const PortSettings &settings);
void WritePortSettings(RegistryEdit &registry, const PortSettings &settings);

// The list the server opens: one port from "Settings" when the key has fewer than two subkeys,
// otherwise one per subkey but "Settings", in registry order. A subkey whose name is not a whole
// number stops the list there: `error` says so and `list` holds the ports before it.
bool LoadPortSettings(Registry &registry, PortList *list, QString *error = nullptr);
// Deletes every subkey, writes one per port in list order, then "ShowHost", "RegisteredOnly" and
// the limits that are set: all in one replacement of the file, so that a crash in the middle
// leaves the previous list whole.
bool SavePortSettings(Registry &registry, const PortList &list, QString *error = nullptr);

} // namespace portsettings
