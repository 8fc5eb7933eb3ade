/*
 * Turns the registry tree under RegistryKey into a PortList and back. Loading picks one of two
 * layouts by the number of subkeys, reads each port through ReadPortSettings, then takes the
 * switches, limits and TLS paths from "Settings" in either layout. Saving is a single registry
 * edit that clears the subkeys and writes them anew. Some values are left out on saving when their
 * absence reads back as the same default.
 */
#include "PortSettings.h"

#include "common/Registry.h"

namespace portsettings {

namespace {

QString key() { return QString::fromLatin1(RegistryKey); }
QString subKey(const QString &name) { return key() + QLatin1Char('\\') + name; }

} // namespace

PortSettings ReadPortSettings(const Registry &registry, int section)
{
    PortSettings settings;
    const QString from = subKey(section == -1 ? QString::fromLatin1(SettingsSection) : QString::number(section));
    // A port's number comes from its subkey's name, not from the "Port" value inside it: section
    // 212 gives port 212 whatever is stored there. Only section -1 reads "Port", with 211 when it
    // is missing.
    settings.Port = section == -1 ? registry.readInteger(from, QStringLiteral("Port"), 211) : section;
    settings.ThreadCacheSize = registry.readInteger(from, QStringLiteral("ThreadCacheSize"), 10);
    settings.InterceptGUID = registry.readString(from, QStringLiteral("InterceptGUID"));
    settings.Timeout = registry.readInteger(from, QStringLiteral("Timeout"), 0);
    settings.RequireTls = registry.readBool(from, QStringLiteral("RequireTls"), false);
    return settings;
}

void WritePortSettings(RegistryEdit &registry, const PortSettings &settings)
{
    const QString to = subKey(QString::number(settings.Port));
    registry.createKey(to);
    registry.writeInteger(to, QStringLiteral("Port"), settings.Port);
    registry.writeInteger(to, QStringLiteral("ThreadCacheSize"), settings.ThreadCacheSize);
    registry.writeString(to, QStringLiteral("InterceptGUID"), settings.InterceptGUID);
    registry.writeInteger(to, QStringLiteral("Timeout"), settings.Timeout);
    // SavePortSettings has deleted the old subkey by now, so a value left out reads back as false.
    if (settings.RequireTls)
        registry.writeBool(to, QStringLiteral("RequireTls"), true);
}

bool WritePortSettings(Registry &registry, const PortSettings &settings)
{
    // `e` is a RegistryEdit, so this picks the overload above and does not call itself.
    return registry.edit([&](RegistryEdit &e) { WritePortSettings(e, settings); });
}

bool LoadPortSettings(Registry &registry, PortList *list, QString *error)
{
    *list = PortList();
    // A first start finds no key and creates it. If that fails, the list stays at its defaults,
    // with no ports at all.
    if (!registry.keyExists(key()) && !registry.createKey(key())) {
        if (error)
            *error = registry.errorString();
        return false;
    }
    const QStringList subKeys = registry.subKeys(key());
    bool ok = true;
    // One saved port makes two subkeys, such as "211" and "Settings", and takes the other branch.
    // A fresh key has none and gives one port from the defaults, 211.
    if (subKeys.size() < 2) {
        list->ports.append(ReadPortSettings(registry, -1));
    } else {
        for (const QString &name : subKeys) {
            if (name.compare(QLatin1String(SettingsSection), Qt::CaseInsensitive) == 0)
                continue;
            bool isNumber = false;
            const int port = name.trimmed().toInt(&isNumber);
            // The break leaves only the loop: the switches, limits and TLS paths below are still
            // read, so the caller can serve the ports found so far although the result is false.
            if (!isNumber) {
                if (error)
                    *error = QStringLiteral("'%1' is not a valid integer value").arg(name);
                ok = false;
                break;
            }
            list->ports.append(ReadPortSettings(registry, port));
        }
    }
    const QString settings = subKey(QString::fromLatin1(SettingsSection));
    list->ShowHost = registry.readBool(settings, QStringLiteral("ShowHost"), false);
    list->RegisteredOnly = registry.readBool(settings, QStringLiteral("RegisteredOnly"), true);
    // A negative value counts as not set: -5 for "HelloTimeout" becomes 0, and helloSeconds() then
    // answers 10.
    const auto positive = [&](const char *name) { return qMax(0, registry.readInteger(settings, QLatin1String(name), 0)); };
    list->limits.HelloTimeout = positive("HelloTimeout");
    list->limits.LoginTimeout = positive("LoginTimeout");
    list->limits.StatementTimeout = positive("StatementTimeout");
    list->limits.SysStatementTimeout = positive("SysStatementTimeout");
    list->limits.CursorLifetime = positive("CursorLifetime");
    list->limits.StagedLimitMB = positive("StagedLimitMB");
    list->limits.MemoryLimitMB = positive("MemoryLimitMB");
    list->limits.WriteTimeout = positive("WriteTimeout");
    list->limits.LoginsPerOperator = positive("LoginsPerOperator");
    list->limits.LoginsPerAddress = positive("LoginsPerAddress");
    list->TlsCertificate = registry.readString(settings, QStringLiteral("TlsCertificate"));
    list->TlsKey = registry.readString(settings, QStringLiteral("TlsKey"));
    return ok;
}

bool SavePortSettings(Registry &registry, const PortList &list, QString *error)
{
    const bool ok = registry.edit([&](RegistryEdit &e) {
        e.createKey(key());
        // Without this, a port taken off the list would keep its subkey and be opened again at the
        // next load.
        for (const QString &name : e.subKeys(key()))
            e.deleteKey(subKey(name));
        for (const PortSettings &port : list.ports)
            WritePortSettings(e, port);
        const QString settings = subKey(QString::fromLatin1(SettingsSection));
        e.createKey(settings);
        e.writeBool(settings, QStringLiteral("ShowHost"), list.ShowHost);
        e.writeBool(settings, QStringLiteral("RegisteredOnly"), list.RegisteredOnly);
        // The "Settings" subkey was deleted above, so a limit set back to 0 leaves no old value
        // behind.
        const auto positive = [&](const char *name, int value) {
            if (value > 0)
                e.writeInteger(settings, QLatin1String(name), value);
        };
        positive("HelloTimeout", list.limits.HelloTimeout);
        positive("LoginTimeout", list.limits.LoginTimeout);
        positive("StatementTimeout", list.limits.StatementTimeout);
        positive("SysStatementTimeout", list.limits.SysStatementTimeout);
        positive("CursorLifetime", list.limits.CursorLifetime);
        positive("StagedLimitMB", list.limits.StagedLimitMB);
        positive("MemoryLimitMB", list.limits.MemoryLimitMB);
        positive("WriteTimeout", list.limits.WriteTimeout);
        positive("LoginsPerOperator", list.limits.LoginsPerOperator);
        positive("LoginsPerAddress", list.limits.LoginsPerAddress);
        // Both are written when either is set, so a half-filled pair is kept as it was entered.
        if (!list.TlsCertificate.isEmpty() || !list.TlsKey.isEmpty()) {
            e.writeString(settings, QStringLiteral("TlsCertificate"), list.TlsCertificate);
            e.writeString(settings, QStringLiteral("TlsKey"), list.TlsKey);
        }
    });
    if (!ok && error)
        *error = registry.errorString();
    return ok;
}

} // namespace portsettings
