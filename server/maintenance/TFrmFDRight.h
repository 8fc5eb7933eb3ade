#pragma once

#include "BranchRights.h"

#include <QDialog>

#include <memory>

class MaintenanceHost;
class MaintenancePrompter;

namespace Ui {
class TFrmFDRight;
}

// "分店权限": per branch of "分店资料", whether it may see every branch. Works on the console's
// own connection.
class TFrmFDRight : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmFDRight(MaintenanceHost &host, QWidget *parent = nullptr);
    ~TFrmFDRight() override;

    void setPrompter(MaintenancePrompter *prompter);
    BranchRights &rights() { return m_rights; }

    // Reads the branches; false (with the error logged) when the database cannot be read.
    bool loadRights();
    bool saveRights();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmFDRight> ui;
    MaintenanceHost &m_host;
    BranchRights m_rights;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
    bool m_loaded = false;
};
