/*
 * Reads and writes the values under one registry key, sending the password names through the
 * sealing functions and the others as plain strings. Each call opens its own Registry on the given
 * path, so nothing is cached between calls.
 */
#include "NetSettings.h"

#include "common/Registry.h"
#include "common/Secrets.h"

namespace netsettings {

bool isSealed(const QString &name)
{
    // Case is ignored, so "lspwd" is sealed just as "LSPWD" is. A new password name has to be
    // listed here before its first write, or it is stored in clear.
    for (const char *sealed : {"ServerFBPWD", "LSPWD", "FDPWD"})
        if (name.compare(QLatin1String(sealed), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString read(const QString &registryPath, const QString &name, QString *error)
{
    const Registry registry(registryPath);
    const QString key = QString::fromLatin1(Key);
    if (!isSealed(name))
        return registry.readString(key, name);
    return secrets::readRegistryValue(registry, key, name, error);
}

bool write(const QString &registryPath, const QString &name, const QString &value, QString *error)
{
    Registry registry(registryPath);
    const QString key = QString::fromLatin1(Key);
    if (isSealed(name))
        return secrets::writeRegistryValue(registry, key, name, value, error);
    if (registry.writeString(key, name, value))
        return true;
    if (error)
        *error = registry.errorString();
    return false;
}

bool linkOn(const QString &registryPath)
{
    return Registry(registryPath).readBool(QString::fromLatin1(Key), QString::fromLatin1(LinkOnValue), false);
}

} // namespace netsettings
