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
    settings.Port = section == -1 ? registry.readInteger(from, QStringLiteral("Port"), 211) : section;
    settings.ThreadCacheSize = registry.readInteger(from, QStringLiteral("ThreadCacheSize"), 10);
    settings.InterceptGUID = registry.readString(from, QStringLiteral("InterceptGUID"));
    settings.Timeout = registry.readInteger(from, QStringLiteral("Timeout"), 0);
    return settings;
}

bool WritePortSettings(Registry &registry, const PortSettings &settings)
{
    const QString to = subKey(QString::number(settings.Port));
    return registry.createKey(to)
        && registry.writeInteger(to, QStringLiteral("Port"), settings.Port)
        && registry.writeInteger(to, QStringLiteral("ThreadCacheSize"), settings.ThreadCacheSize)
        && registry.writeString(to, QStringLiteral("InterceptGUID"), settings.InterceptGUID)
        && registry.writeInteger(to, QStringLiteral("Timeout"), settings.Timeout);
}

bool LoadPortSettings(Registry &registry, PortList *list, QString *error)
{
    *list = PortList();
    if (!registry.keyExists(key()) && !registry.createKey(key())) {
        if (error)
            *error = registry.errorString();
        return false;
    }
    const QStringList subKeys = registry.subKeys(key());
    bool ok = true;
    if (subKeys.size() < 2) {
        list->ports.append(ReadPortSettings(registry, -1));
    } else {
        for (const QString &name : subKeys) {
            if (name.compare(QLatin1String(SettingsSection), Qt::CaseInsensitive) == 0)
                continue;
            bool isNumber = false;
            const int port = name.trimmed().toInt(&isNumber);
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
    return ok;
}

bool SavePortSettings(Registry &registry, const PortList &list, QString *error)
{
    bool ok = registry.createKey(key());
    for (const QString &name : registry.subKeys(key()))
        ok = registry.deleteKey(subKey(name)) && ok;
    for (const PortSettings &port : list.ports)
        ok = WritePortSettings(registry, port) && ok;
    const QString settings = subKey(QString::fromLatin1(SettingsSection));
    ok = registry.createKey(settings) && ok;
    ok = registry.writeBool(settings, QStringLiteral("ShowHost"), list.ShowHost) && ok;
    ok = registry.writeBool(settings, QStringLiteral("RegisteredOnly"), list.RegisteredOnly) && ok;
    if (!ok && error)
        *error = registry.errorString();
    return ok;
}

} // namespace portsettings
