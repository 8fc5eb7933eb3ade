#pragma once

#include "HeadquartersLink.h"
#include "LinkHost.h"
#include "LinkTransfers.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class MaintenancePrompter;
class QDialog;
class QLabel;
class QLayout;
class QTabWidget;
class TFrmProcess;

namespace Ui {
class LinkPage;
}

// The link's page "【 连锁服务器 】" of the console: the headquarters account, the transfer log
// and gauge, the transfer buttons, and the schedule with its two timers. It is the link's view.
class TransferConsole : public QObject, public LinkView
{
    Q_OBJECT
public:
    // One schedule group: its columns in sysinf, its transfers, and the console's copy of it.
    struct Group
    {
        const char *onColumn;
        const char *startColumn;   // run at start ("运行即下载"); null for the upload groups
        const char *numColumn;
        bool hours;
        QStringList transfers;
        bool on = false;
        bool runAtStart = false;
        int num = 0;
        int count = 0;
        int limit() const { return hours ? num * 60 : num; }
    };

    // The page is built inside `page` (a tab of `tabs`); LblPort goes into `statusBar`.
    TransferConsole(LinkHost &host, QTabWidget *tabs, QWidget *page, QLabel *statusPanel4, QLayout *statusBar);
    ~TransferConsole() override;

    HeadquartersLink &link() { return *m_link; }
    LinkTransfers &transfers() { return *m_transfers; }
    Ui::LinkPage *page() const { return ui.get(); }
    QLabel *LblPort() const { return m_lblPort; }
    QList<Group> &groups() { return m_groups; }

    // The link is on: the account from the registry, the schedule loaded, and the start-up pass
    // armed when the branch is enrolled.
    void start();
    void LoadTransferSettings();
    // The headquarters port from the registry (211 when none or not a number), and its label.
    void usePortSetting();
    void CheckHeadquartersAccount();

    QTimer Timer11;   // 30 s: the start-up downloads, then keeps Timer22 going
    QTimer Timer22;   // 60 s: the schedule
    void Timer11Timer();
    void Timer22Timer();

    // The buttons of the page.
    void loginClick();
    void runButton(const QString &caption);   // the six transfer buttons, by caption
    void pictureClick();
    void branchStockClick();
    void timesClick();
    void settingsClick();
    void definitionsClick();   // the console's "下载设置"

    // Tests answer the message boxes and run the modal windows.
    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }
    void setWindowRunner(std::function<int(QDialog *)> run) { m_run = std::move(run); }

    // LinkView
    void log(const QString &line) override;
    void clearLog() override;
    int logLineCount() const override;
    void setGauge(int value, int maximum) override;
    void stepGauge() override;
    void processEvents() override;
    void message(const QString &text) override;
    void setGroupCaption(const QString &caption) override;
    void setAccountStatus(const QString &text) override;
    QString accountStatus() const override;
    bool enrol(HeadquartersLink &link, const QString &guid) override;
    bool trustCertificate(const QString &question) override;
    void showWait(bool shown) override;
    bool timer22On() const override { return Timer22.isActive(); }
    void setTimer22(bool on) override;
    void setTimer11(bool on) override;

private:
    int runWindow(QDialog *dialog);
    MaintenancePrompter &prompter();
    void runTransfers(const QStringList &names);
    void takeAccountFields();

    LinkHost &m_host;
    std::unique_ptr<Ui::LinkPage> ui;
    std::unique_ptr<HeadquartersLink> m_link;
    std::unique_ptr<LinkTransfers> m_transfers;
    QTabWidget *m_tabs;
    QWidget *m_page;
    QLabel *m_status4;
    QLabel *m_lblPort;
    QList<Group> m_groups;
    QPointer<TFrmProcess> m_wait;
    MaintenancePrompter *m_prompter = nullptr;
    std::unique_ptr<MaintenancePrompter> m_dialogs;
    std::function<int(QDialog *)> m_run;
};
