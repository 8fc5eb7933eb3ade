#pragma once

#include "common/AddressLookup.h"

#include <QString>
#include <QStringList>

#include <memory>

// What the link needs of the console it lives in: its flags, the registry routines and the
// address lookup. The console is one; a test or a runner without a window is another.
class LinkHost
{
public:
    virtual ~LinkHost() = default;

    virtual QString programFolder() const = 0;
    virtual QString registryPath() const = 0;
    virtual bool linkOff() const = 0;
    virtual bool busy() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual bool settingsOpen() const = 0;
    virtual void setSettingsOpen(bool open) = 0;
    virtual QString readNetSetting(const QString &name) const = 0;
    virtual bool writeNetSetting(const QString &name, const QString &value) = 0;
    // The address the service holds for an account; waits a bounded time, empty when none.
    virtual QString lookupPartnerAddress(const QString &company, const QString &account, const QString &password) = 0;
    // The server's own address-service account (the console's 公司, 账号, 密码).
    virtual AddressAccount ownAccount() const = 0;
    // The console's error log.
    virtual void logError(const QString &message) = 0;
};

// What the link shows: the transfer log, the gauge, message boxes, the enrolment window, the
// status panel and the schedule timers. The console's link page is one; tests record it.
class HeadquartersLink;
class LinkView
{
public:
    virtual ~LinkView() = default;

    virtual void log(const QString &line) = 0;
    virtual void clearLog() = 0;
    virtual int logLineCount() const = 0;
    virtual void setGauge(int value, int maximum) = 0;
    virtual void stepGauge() = 0;
    // Lets the console breathe between rows (window messages, timers).
    virtual void processEvents() {}
    virtual void message(const QString &text) = 0;
    virtual void setGroupCaption(const QString &caption) = 0;
    virtual void setAccountStatus(const QString &text) = 0;
    virtual QString accountStatus() const = 0;
    // Shows the enrolment window for `guid`; true when the branch was enrolled.
    virtual bool enrol(HeadquartersLink &link, const QString &guid) = 0;
    // Asks the operator to confirm headquarters' certificate met for the first time (the question
    // shows its fingerprint); true when it is to be trusted.
    virtual bool trustCertificate(const QString &question) = 0;
    virtual void showWait(bool shown) { Q_UNUSED(shown); }
    virtual bool timer22On() const { return false; }
    virtual void setTimer22(bool on) { Q_UNUSED(on); }
    virtual void setTimer11(bool on) { Q_UNUSED(on); }
};

// The host of a link with no console: flags of its own, the registry file and the address
// service it names.
class RegistryLinkHost : public LinkHost
{
public:
    RegistryLinkHost(const QString &programFolder, const QString &registryPath);
    ~RegistryLinkHost() override;

    QString programFolder() const override { return m_folder; }
    QString registryPath() const override { return m_registry; }
    bool linkOff() const override;
    bool busy() const override { return m_busy; }
    void setBusy(bool busy) override { m_busy = busy; }
    bool settingsOpen() const override { return m_settingsOpen; }
    void setSettingsOpen(bool open) override { m_settingsOpen = open; }
    QString readNetSetting(const QString &name) const override;
    bool writeNetSetting(const QString &name, const QString &value) override;
    QString lookupPartnerAddress(const QString &company, const QString &account, const QString &password) override;
    AddressAccount ownAccount() const override;
    void logError(const QString &message) override;

    QStringList errors;

private:
    QString m_folder;
    QString m_registry;
    bool m_busy = false;
    bool m_settingsOpen = false;
    std::unique_ptr<AddressLookup> m_lookup;
};
