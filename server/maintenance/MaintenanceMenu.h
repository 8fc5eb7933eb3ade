#pragma once

class MaintenanceHost;
class MaintenancePrompter;
class QWidget;

// The console's maintenance menu items, each under the maintenance protocol (MaintenanceHost.h).
// Questions and messages go to `prompter` when given, else to message boxes over `parent`.
namespace maintenancemenu {

void backup(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);         // "数据备份"
void restore(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);        // "数据恢复"
void clearData(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);      // "数据操作"
void repair(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);         // "修复数据库"
void branchRights(MaintenanceHost &host, QWidget *parent, MaintenancePrompter *prompter = nullptr);   // "分店权限": the port stays open

} // namespace maintenancemenu
