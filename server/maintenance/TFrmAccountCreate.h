/*
 * Declares a dialog that keeps the account server by reference, so the server must outlive the
 * window; it owns one prompter and reaches the one in use through a separate plain pointer.
 */
#pragma once

#include <QDialog>

#include <memory>

class AccountServer;
class MaintenancePrompter;

namespace Ui {
class TFrmAccountCreate;
}

// "创建帐套": a new account set from the template, with its administrator "00".
class TFrmAccountCreate : public QDialog
{
    Q_OBJECT
public:
    TFrmAccountCreate(AccountServer &server, QWidget *parent = nullptr);
    ~TFrmAccountCreate() override;

    void setPrompter(MaintenancePrompter *prompter);
    // "确定新增"
    void createClick();

    bool Created = false;

private:
    std::unique_ptr<Ui::TFrmAccountCreate> ui;
    AccountServer &m_server;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
};
