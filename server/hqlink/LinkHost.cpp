/*
 * Answers the link's questions from the registry. Settings are read through netsettings at every
 * call and not kept, except the address of the lookup service, which is read once. Errors go both
 * to a list in memory and to errorlog.ini in the program folder.
 */
#include "LinkHost.h"

#include "NetSettings.h"

#include "common/ErrorLog.h"

#include <QDir>

RegistryLinkHost::RegistryLinkHost(const QString &programFolder, const QString &registryPath)
    : m_folder(programFolder)
    , m_registry(registryPath)
{
}

RegistryLinkHost::~RegistryLinkHost() = default;

bool RegistryLinkHost::linkOff() const
{
    return !netsettings::linkOn(m_registry);
}

QString RegistryLinkHost::readNetSetting(const QString &name) const
{
    return netsettings::read(m_registry, name);
}

bool RegistryLinkHost::writeNetSetting(const QString &name, const QString &value)
{
    return netsettings::write(m_registry, name, value);
}

QString RegistryLinkHost::lookupPartnerAddress(const QString &company, const QString &account, const QString &password)
{
    // Built at the first lookup and kept for later ones, so a service address changed afterwards
    // is not seen by this object. StrictMode gives an invalid QUrl for a malformed address instead
    // of mending it.
    if (!m_lookup) {
        const QUrl url(netsettings::read(m_registry, QString::fromLatin1(HttpAddressLookup::registryValue)).trimmed(),
                       QUrl::StrictMode);
        m_lookup = std::make_unique<HttpAddressLookup>(url);
    }
    return m_lookup->lookupAndWait({company, account, password});
}

AddressAccount RegistryLinkHost::ownAccount() const
{
    return {netsettings::read(m_registry, QStringLiteral("ServerFBCompany")), netsettings::read(m_registry, QStringLiteral("ServerFBServer")),
            netsettings::read(m_registry, QStringLiteral("ServerFBPWD"))};
}

void RegistryLinkHost::logError(const QString &message)
{
    errors << message;
    appendErrorLog(QDir(m_folder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("FDServer"), message);
}
