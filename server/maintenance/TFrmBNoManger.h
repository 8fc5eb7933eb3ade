#pragma once

#include <QDialog>

#include <memory>

class AccountServer;
class MaintenancePrompter;
class PgConnection;
class QSqlTableModel;

namespace Ui {
class TFrmBNoManger;
}

// "编号管理": the bill-number rules (Dit_BillID) of the main account set. Rows are changed and
// deleted in the grid, not added; "保存" writes every change in one transaction.
class TFrmBNoManger : public QDialog
{
    Q_OBJECT
public:
    TFrmBNoManger(AccountServer &server, QWidget *parent = nullptr);
    ~TFrmBNoManger() override;

    void setPrompter(MaintenancePrompter *prompter);
    // Opens the main account set's rules; false (with the message shown) when there is none.
    bool load();
    // "保存"
    void saveClick();
    QSqlTableModel *model() const { return m_model; }

private:
    void deleteRows();

    std::unique_ptr<Ui::TFrmBNoManger> ui;
    AccountServer &m_server;
    std::unique_ptr<PgConnection> m_set;
    QSqlTableModel *m_model = nullptr;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
};
