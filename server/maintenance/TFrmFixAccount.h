#pragma once

#include "DatabaseRepair.h"

#include <QDialog>
#include <QElapsedTimer>

#include <memory>

class MaintenanceHost;
class MaintenancePrompter;

namespace Ui {
class TFrmFixAccount;
}

// "修复数据帐套": runs the repair from the template with its gauges and log. The window stays
// open with the log when a table fails; it closes after a successful repair.
class TFrmFixAccount : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmFixAccount(MaintenanceHost &host, QWidget *parent = nullptr);
    ~TFrmFixAccount() override;

    void setPrompter(MaintenancePrompter *prompter);
    bool isRunning() const { return m_repair.isRunning(); }
    DatabaseRepair &repair() { return m_repair; }

    DatabaseRepair::Outcome fixAccount();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showProgress(bool force);

    std::unique_ptr<Ui::TFrmFixAccount> ui;
    DatabaseRepair m_repair;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
    QElapsedTimer m_sincePaint;
};
