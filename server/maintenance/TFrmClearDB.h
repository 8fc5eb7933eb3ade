#pragma once

#include "common/SqliteDb.h"

#include <QDialog>

#include <functional>
#include <memory>

class MaintenanceHost;
class MaintenancePrompter;
class QCheckBox;

namespace Ui {
class TFrmClearDB;
}

// "清空数据操作": empties the ticked groups of tables once a system administrator confirms.
// Works on a connection of its own to the database file.
class TFrmClearDB : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmClearDB(MaintenanceHost &host, QWidget *parent = nullptr);
    ~TFrmClearDB() override;

    void setPrompter(MaintenancePrompter *prompter);
    // Asks for the administrator over the window's connection; by default TFrmAdmin, modally.
    void setAdminConfirmation(std::function<bool(SqliteDb &)> confirm) { m_confirmAdmin = std::move(confirm); }
    // The tick box of each group, in the order of dataclearing::groups().
    QList<QCheckBox *> groupBoxes() const;

    void clearData();

private:
    std::unique_ptr<Ui::TFrmClearDB> ui;
    MaintenanceHost &m_host;
    SqliteDb m_con;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
    std::function<bool(SqliteDb &)> m_confirmAdmin;
};
