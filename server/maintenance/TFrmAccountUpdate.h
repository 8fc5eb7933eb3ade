#pragma once

#include <QDialog>

#include <memory>

class AccountServer;
class MaintenancePrompter;

namespace Ui {
class TFrmAccountUpdate;
}

// "修复帐套": the rebuild of one account set (AccountSetRebuild) with its gauges and log.
class TFrmAccountUpdate : public QDialog
{
    Q_OBJECT
public:
    TFrmAccountUpdate(AccountServer &server, const QString &database, const QString &accountName,
                      const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmAccountUpdate() override;

    void setPrompter(MaintenancePrompter *prompter);
    // "修复"
    void rebuildClick();
    QString logText() const;

    // Set after a rebuild: the program is to end.
    bool Rebuilt = false;

private:
    std::unique_ptr<Ui::TFrmAccountUpdate> ui;
    AccountServer &m_server;
    QString m_database;
    QString m_programFolder;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
};
