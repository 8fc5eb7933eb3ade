/*
 * Forwards each call of the link to the console and hands back what the console returns. Nothing
 * is kept here, so an answer is the console's state at the moment of the call, and a flag set
 * through this object is the console's own flag.
 */
#include "ConsoleLinkHost.h"

#include "TFrmVozOvazer.h"

QString ConsoleLinkHost::programFolder() const
{
    return m_console.ProgramFolder();
}

QString ConsoleLinkHost::registryPath() const
{
    return m_console.registryPath();
}

bool ConsoleLinkHost::linkOff() const
{
    return m_console.LinkOff();
}

bool ConsoleLinkHost::busy() const
{
    return m_console.Busy();
}

void ConsoleLinkHost::setBusy(bool busy)
{
    m_console.setBusy(busy);
}

bool ConsoleLinkHost::settingsOpen() const
{
    return m_console.SettingsOpen();
}

void ConsoleLinkHost::setSettingsOpen(bool open)
{
    m_console.setSettingsOpen(open);
}

QString ConsoleLinkHost::readNetSetting(const QString &name) const
{
    return m_console.ReadNetSetting(name);
}

bool ConsoleLinkHost::writeNetSetting(const QString &name, const QString &value)
{
    return m_console.WriteNetSetting(name, value);
}

QString ConsoleLinkHost::lookupPartnerAddress(const QString &company, const QString &account, const QString &password)
{
    // The three strings fill one braced value by position: company, account, password. They share
    // a type, so a swapped order would still compile.
    return m_console.addressLookup()->lookupAndWait({company, account, password});
}

AddressAccount ConsoleLinkHost::ownAccount() const
{
    return m_console.ownAccount();
}

void ConsoleLinkHost::logError(const QString &message)
{
    m_console.logError(message);
}
