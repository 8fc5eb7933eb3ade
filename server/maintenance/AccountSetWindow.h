#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class AccountServer;
class MaintenancePrompter;

// What the windows that work on one account set (backup, restore, rebuild) hold alike: the account
// server, the set, the program folder, and the prompter their questions and answers go through (a
// dialog one unless another is given, as tests do).
class AccountSetWindow : public QDialog
{
    Q_OBJECT
public:
    ~AccountSetWindow() override;

    void setPrompter(MaintenancePrompter *prompter);

protected:
    AccountSetWindow(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent);

    AccountServer &m_server;
    QString m_database;
    QString m_programFolder;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;   // before m_prompter, which starts at it
    MaintenancePrompter *m_prompter;
};
