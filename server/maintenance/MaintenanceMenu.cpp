#include "MaintenanceMenu.h"

#include "BackupRestore.h"
#include "MaintenanceHost.h"
#include "MaintenancePrompter.h"
#include "TFrmClearDB.h"
#include "TFrmFDRight.h"
#include "TFrmFixAccount.h"

namespace maintenancemenu {

void backup(MaintenanceHost &host, QWidget *parent)
{
    DialogPrompter prompter(parent);
    dbbackup::backupDatabase(host, prompter);
}

void restore(MaintenanceHost &host, QWidget *parent)
{
    DialogPrompter prompter(parent);
    dbbackup::restoreDatabase(host, prompter);
}

void clearData(MaintenanceHost &host, QWidget *parent)
{
    MaintenanceScope scope(host);
    TFrmClearDB window(host, parent);
    window.exec();
}

void repair(MaintenanceHost &host, QWidget *parent)
{
    MaintenanceScope scope(host);
    TFrmFixAccount window(host, parent);
    window.exec();
}

void branchRights(MaintenanceHost &host, QWidget *parent)
{
    MaintenanceScope scope(host, MaintenanceScope::Port::KeepOpen);
    TFrmFDRight window(host, parent);
    window.exec();
}

} // namespace maintenancemenu
