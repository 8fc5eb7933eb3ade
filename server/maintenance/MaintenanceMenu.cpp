#include "MaintenanceMenu.h"

#include "BackupRestore.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "TFrmClearDB.h"
#include "TFrmFDRight.h"
#include "TFrmFixAccount.h"

namespace maintenancemenu {

void backup(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter)
{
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

} // namespace maintenancemenu
