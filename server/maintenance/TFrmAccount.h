#pragma once

#include "AccountServer.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class MaintenanceHost;
class MaintenancePrompter;
class QMenu;

namespace Ui {
class TFrmAccount;
}

// "帐套管理": the account sets of the catalogue, and the actions on them. Every action on an
// existing set is confirmed by an administrator of that set's own B_User; a new set by a
// system administrator of the shop database.
class TFrmAccount : public QDialog
{
    Q_OBJECT
public:
    TFrmAccount(MaintenanceHost &host, const AccountServerSettings &settings, QWidget *parent = nullptr);
    ~TFrmAccount() override;

    void setPrompter(MaintenancePrompter *prompter);
    MaintenancePrompter *prompter() const { return m_prompter; }
    // Confirmations; by default TFrmAdmin, modally.
    void setAdminConfirmation(std::function<bool(const QString &database)> confirm) { m_confirmAdmin = std::move(confirm); }
    void setShopAdminConfirmation(std::function<bool()> confirm) { m_confirmShopAdmin = std::move(confirm); }
    // Runs the windows this one opens (creation, backup, ...); by default exec(). Tests drive them.
    void setWindowRunner(std::function<int(QDialog *)> run) { m_run = std::move(run); }

    AccountServer &server() { return m_server; }
    // Reads the catalogue again; false (with the message shown) when the server cannot be had.
    bool refresh();
    QList<AccountSet> accountSets() const { return m_sets; }
    bool selectAccountSet(const QString &name);
    QMenu *contextMenu() const { return m_menu; }

    void newClick();        // "新增", "新增帐套"
    void setMainClick();    // "设置为主帐套"
    void deleteClick();     // "删除帐套"
    void clearClick();      // "清空帐套"
    void backupClick();     // "备份", "帐套备份"
    void restoreClick();    // "恢复", "帐套恢复"
    void rebuildClick();    // "修复帐套"

    // Set by an action after which the program ends (main set changed, restored, rebuilt).
    bool ProgramEnds = false;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::optional<AccountSet> current() const;
    // The current set once its administrator has confirmed.
    std::optional<AccountSet> confirmedCurrent();
    void endProgram();

    std::unique_ptr<Ui::TFrmAccount> ui;
    MaintenanceHost &m_host;
    AccountServer m_server;
    QList<AccountSet> m_sets;
    QMenu *m_menu;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
    std::function<bool(const QString &)> m_confirmAdmin;
    std::function<bool()> m_confirmShopAdmin;
    std::function<int(QDialog *)> m_run;
    bool m_shown = false;
};
