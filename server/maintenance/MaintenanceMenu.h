#pragma once

class MaintenanceHost;
class MaintenancePrompter;
class QString;
class QWidget;

// The console's maintenance menu items, each under the maintenance protocol (MaintenanceHost.h).
// Questions and messages go to `prompter` when given, else to message boxes over `parent`.
namespace maintenancemenu {

void backup(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);         // "数据备份"
void restore(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);        // "数据恢复"
void clearData(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);      // "数据操作"
void repair(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);         // "修复数据库"
void branchRights(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);   // "分店权限": the port stays open
// "帐套管理", over the account-set server named in the registry. True when the program is to end
// (the main set changed, a set was restored or rebuilt).
bool accountSets(MaintenanceHost &host, QWidget *parent, const QString &registryPath, MaintenancePrompter *prompter = nullptr);
// "编号管理": the main account set's bill-number rules.
void billNumbers(MaintenanceHost &host, QWidget *parent, const QString &registryPath, MaintenancePrompter *prompter = nullptr);

} // namespace maintenancemenu
