#pragma once

#include "common/SqliteDb.h"
#include "server/maintenance/MaintenanceHost.h"
#include "server/maintenance/MaintenancePrompter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A program folder in a temporary directory: Data/DEZire.db and template/QMTemplate from the
// built template, DataBackup/, and operator "00" with adminPassword().
class ProgramFolderFixture
{
public:
    ProgramFolderFixture();
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString databasePath() const;
    QString file(const QString &relative) const;
    static QString adminPassword() { return QStringLiteral("Admin-00"); }
    static QString adminPasswordHash();

    // A statement on the live database through a connection of its own.
    bool exec(const QString &sql, const QVariantList &params = {}) const;
    // The first value of the first row, or an invalid variant.
    QVariant scalar(const QString &sql, const QVariantList &params = {}) const;
    // PRAGMA integrity_check gives "ok".
    static bool integrityOk(const QString &path);

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// The console as the maintenance actions see it. It records what they asked for, holds the
// console's own connection, and keeps connections that stand for the data modules of counters on
// the ports; releasing the database closes them all, as closing every port does.
class FakeMaintenanceHost : public MaintenanceHost
{
public:
    explicit FakeMaintenanceHost(const QString &programFolder);

    QString programFolder() const override { return m_folder; }
    SqliteDb &consoleDatabase() override { return m_con; }
    bool isMaintenanceOpen() const override { return m_maintenanceOpen; }
    void setMaintenanceOpen(bool open) override;
    void closeSelectedPort() override;
    void openSelectedPort() override;
    void releaseDatabase() override;
    void reacquireDatabase() override;
    void logError(const QString &message) override { errors << message; }

    // A counter's data module: a connection of its own to the live database.
    SqliteDb *connectClient();
    int connectedClients() const;

    QStringList events;   // "closePort", "openPort", "maintenance on/off", "release", "reacquire"
    QStringList errors;
    bool selectedPortOpen = true;
    bool released = false;

private:
    QString m_folder;
    SqliteDb m_con;
    bool m_maintenanceOpen = false;
    bool m_conWasOpen = false;
    std::vector<std::unique_ptr<SqliteDb>> m_clients;
};

// Answers the maintenance questions from a script and records every message.
class ScriptedPrompter : public MaintenancePrompter
{
public:
    void inform(const QString &text) override { informed << text; }
    void warn(const QString &text) override { warned << text; }
    bool confirm(const QString &text) override
    {
        asked << text;
        return answer;
    }
    QString saveFileName(const QString &title, const QString &) override
    {
        titles << title;
        return fileName;
    }
    QString openFileName(const QString &title, const QString &) override
    {
        titles << title;
        return fileName;
    }

    QString fileName;
    bool answer = true;
    QStringList informed, warned, asked, titles;
};
