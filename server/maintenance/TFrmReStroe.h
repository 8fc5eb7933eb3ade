#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class AccountServer;
class MaintenancePrompter;

namespace Ui {
class TFrmReStroe;
}

// "数据恢复": an account set from a pg_dump archive of the program folder's BackUp/. The set's
// sessions are ended; the restored database takes the old one's place only when it is complete.
class TFrmReStroe : public QDialog
{
    Q_OBJECT
public:
    using FileChooser = std::function<QString(const QString &title, const QString &folder)>;

    TFrmReStroe(AccountServer &server, const QString &database, const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmReStroe() override;

    void setPrompter(MaintenancePrompter *prompter);
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void browseClick();
    // "恢复数据"
    void restoreClick();

    // Set after a restore: the program is to end.
    bool Restored = false;

private:
    std::unique_ptr<Ui::TFrmReStroe> ui;
    AccountServer &m_server;
    QString m_database;
    QString m_programFolder;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter;
    FileChooser m_chooser;
};
