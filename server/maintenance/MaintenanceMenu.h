#pragma once

class MaintenanceHost;
class QWidget;

// The console's maintenance menu items, each under the maintenance protocol (MaintenanceHost.h).
namespace maintenancemenu {

void backup(MaintenanceHost &host, QWidget *parent);         // "数据备份"
void restore(MaintenanceHost &host, QWidget *parent);        // "数据恢复"
void clearData(MaintenanceHost &host, QWidget *parent);      // "数据操作"
void repair(MaintenanceHost &host, QWidget *parent);         // "修复数据库"
void branchRights(MaintenanceHost &host, QWidget *parent);   // "分店权限": the port stays open

} // namespace maintenancemenu
