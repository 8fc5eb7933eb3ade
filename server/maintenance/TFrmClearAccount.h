#pragma once

#include <QDialog>

#include <memory>

class AccountServer;
class MaintenancePrompter;

namespace Ui {
class TFrmClearAccount;
}

// "清除帐套": MP_ClearAccount over one account set; "清除基本资料" takes the base data too.
class TFrmClearAccount : public QDialog
{
    Q_OBJECT
public:
    TFrmClearAccount(AccountServer &server, const QString &database, QWidget *parent = nullptr);
    ~TFrmClearAccount() override;

    void setPrompter(MaintenancePrompter *prompter);
    // "清除数据"
    void clearClick();

private:
    std::unique_ptr<Ui::TFrmClearAccount> ui;
    AccountServer &m_server;
    QString m_database;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
};
