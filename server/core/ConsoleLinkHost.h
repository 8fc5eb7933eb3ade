/*
 * Adapts the console to the LinkHost interface, so that the link can work with the console without
 * knowing its type. The forward declaration is enough here because only a reference is held.
 */
#pragma once

#include "server/hqlink/LinkHost.h"

class TFrmVozOvazer;

// The console as the link's host: its flags, its registry routines and its address lookup.
class ConsoleLinkHost : public LinkHost
{
public:
    explicit ConsoleLinkHost(TFrmVozOvazer &console) : m_console(console) {}

    QString programFolder() const override;
    QString registryPath() const override;
    bool linkOff() const override;
    bool busy() const override;
    void setBusy(bool busy) override;
    bool settingsOpen() const override;
    void setSettingsOpen(bool open) override;
    QString readNetSetting(const QString &name) const override;
    bool writeNetSetting(const QString &name, const QString &value) override;
    QString lookupPartnerAddress(const QString &company, const QString &account, const QString &password) override;
    AddressAccount ownAccount() const override;
    void logError(const QString &message) override;

private:
    // Not owned: the console must outlive this object, as each override calls through it.
    TFrmVozOvazer &m_console;
};
