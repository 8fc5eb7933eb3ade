#pragma once

#include "server/datamodule/ServerLogin.h"

#include <QString>

class SqliteDb;

// What the maintenance actions need from the console that opens them. The console implements
// it; tests use a fake.
class MaintenanceHost
{
public:
    virtual ~MaintenanceHost() = default;

    // The program folder, without a trailing separator.
    virtual QString programFolder() const = 0;
    // The console's own connection to Data/DEZire.db (it may be closed).
    virtual SqliteDb &consoleDatabase() = 0;

    // While set, the console's timers do nothing.
    virtual bool isMaintenanceOpen() const = 0;
    virtual void setMaintenanceOpen(bool open) = 0;

    // The selected port only: its clients are cut off for the duration of a maintenance window.
    virtual void closeSelectedPort() = 0;
    virtual void openSelectedPort() = 0;

    // Before the database file is replaced: close every listening port (each connection ends and
    // lets go of the file) and the console's own connection. reacquireDatabase() reopens exactly
    // what releaseDatabase() closed.
    virtual void releaseDatabase() = 0;
    virtual void reacquireDatabase() = 0;

    // The console's error log (errorlog.ini, section "FDServer").
    virtual void logError(const QString &message) = 0;
};

// The maintenance protocol for the life of a window or an action: the selected port is closed
// and MaintenanceOpen set; both are undone on leaving, whatever path leaves.
class MaintenanceScope
{
public:
    enum class Port { Close, KeepOpen };

    explicit MaintenanceScope(MaintenanceHost &host, Port port = Port::Close)
        : m_host(host), m_closesPort(port == Port::Close)
    {
        if (m_closesPort)
            m_host.closeSelectedPort();
        m_host.setMaintenanceOpen(true);
    }
    ~MaintenanceScope()
    {
        m_host.setMaintenanceOpen(false);
        if (m_closesPort)
            m_host.openSelectedPort();
    }
    MaintenanceScope(const MaintenanceScope &) = delete;
    MaintenanceScope &operator=(const MaintenanceScope &) = delete;

private:
    MaintenanceHost &m_host;
    bool m_closesPort;
};

// Every connection to the database closed for the life of the object (the file is about to be
// replaced); all reopened on leaving. The logins' own connection is not the host's: it reopens
// at the next login.
class DatabaseRelease
{
public:
    explicit DatabaseRelease(MaintenanceHost &host) : m_host(host)
    {
        m_host.releaseDatabase();
        serverlogin::releaseDatabases();
    }
    ~DatabaseRelease() { m_host.reacquireDatabase(); }
    DatabaseRelease(const DatabaseRelease &) = delete;
    DatabaseRelease &operator=(const DatabaseRelease &) = delete;

private:
    MaintenanceHost &m_host;
};
