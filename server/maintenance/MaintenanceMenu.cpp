/*
 * Each function runs one maintenance action to its end: it builds a scope and a modal window on
 * the stack, hands over the prompter and blocks in exec(). Locals die in reverse order, so the
 * window is gone before MaintenanceScope clears the maintenance flag and reopens the port. Backup,
 * restore and bill numbers take no scope here.
 */
#include "MaintenanceMenu.h"

#include "BackupRestore.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "TFrmAccount.h"
#include "TFrmBNoManger.h"
#include "TFrmClearDB.h"
#include "TFrmFDRight.h"
#include "TFrmFixAccount.h"

namespace maintenancemenu {

void backup(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter)
{
    // The fallback is built even when a prompter is given; it only holds the parent pointer and
    // outlives the call that borrows it.
    DialogPrompter dialogs(parent);
    dbbackup::backupDatabase(host, prompter ? *prompter : dialogs);
}

void restore(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter)
{
    DialogPrompter dialogs(parent);
    dbbackup::restoreDatabase(host, prompter ? *prompter : dialogs);
}

void clearData(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter)
{
    MaintenanceScope scope(host);
    TFrmClearDB window(host, parent);
    window.setPrompter(prompter);
    window.exec();
}

void repair(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter)
{
    MaintenanceScope scope(host);
    TFrmFixAccount window(host, parent);
    window.setPrompter(prompter);
    window.exec();
}

void branchRights(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter)
{
    MaintenanceScope scope(host, MaintenanceScope::Port::KeepOpen);
    TFrmFDRight window(host, parent);
    window.setPrompter(prompter);
    window.exec();
}

namespace {

AccountServerSettings accountServer(MaintenanceHost &host, const QString &registryPath)
{
    // A read error is logged and goes no further: the settings that came back are still handed to
    // the caller.
    QString error;
    AccountServerSettings settings = AccountServerSettings::read(registryPath, &error);
    if (!error.isEmpty())
        host.logError(QStringLiteral("Account-set server settings: %1").arg(error));
    return settings;
}

} // namespace

bool accountSets(MaintenanceHost &host, QWidget *parent, const QString &registryPath, MaintenancePrompter *prompter)
{
    MaintenanceScope scope(host);
    TFrmAccount window(host, accountServer(host, registryPath), parent);
    window.setPrompter(prompter);
    window.exec();
    // The flag is copied out before the window is destroyed, and the scope then reopens the port
    // before the caller sees it.
    return window.ProgramEnds;
}

void billNumbers(MaintenanceHost &host, QWidget *parent, const QString &registryPath, MaintenancePrompter *prompter)
{
    AccountServer server(accountServer(host, registryPath));
    TFrmBNoManger window(server, parent);
    window.setPrompter(prompter);
    // When load() fails the window is never shown.
    if (window.load())
        window.exec();
}

} // namespace maintenancemenu
