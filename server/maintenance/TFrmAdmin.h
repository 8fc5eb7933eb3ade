#pragma once

#include "AdminConfirmation.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class MaintenancePrompter;
class SqliteDb;
class QTimer;

namespace Ui {
class TFrmAdmin;
}

// "系统级管理员确认": a system operator's number and password before data is cleared. Shown
// modally; Confirmed says whether it was given.
class TFrmAdmin : public QDialog
{
    Q_OBJECT
public:
    // `db` is the clearing window's open connection.
    explicit TFrmAdmin(SqliteDb &db, QWidget *parent = nullptr);
    // The administrators that `lookup` finds (an account set's own).
    explicit TFrmAdmin(AdminConfirmation::Lookup lookup, QWidget *parent = nullptr);
    ~TFrmAdmin() override;

    bool Confirmed = false;

    void setPrompter(MaintenancePrompter *prompter);
    AdminConfirmation &confirmation() { return m_confirmation; }
    // Where a failed look-up is reported (the console's error log).
    void setErrorLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    // True while a failed try holds the next one back.
    bool isWaiting() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void confirm();

    std::unique_ptr<Ui::TFrmAdmin> ui;
    AdminConfirmation::Lookup m_lookup;
    AdminConfirmation m_confirmation;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
    std::function<void(const QString &)> m_log;
    QTimer *m_wait;
};
