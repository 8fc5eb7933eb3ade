#pragma once

#include "Branding.h"
#include "ServerCore.h"
#include "common/AddressLookup.h"
#include "common/SqliteDb.h"
#include "server/maintenance/DatabaseCheck.h"
#include "server/maintenance/MaintenanceHost.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class MaintenancePrompter;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTreeWidgetItem;
class ConsoleLinkHost;
class TransferConsole;

namespace Ui {
class TFrmVozOvazer;
}

// "系统服务器": the server's one window and its hub. It holds the listening ports and their
// connection rows (through ServerCore), the server's own address-service account and its periodic
// refresh, the error log, the close sequence, and the entries to the maintenance windows, for
// which it is the MaintenanceHost. In service mode the same object runs and nothing is shown.
class TFrmVozOvazer : public QMainWindow, public MaintenanceHost
{
    Q_OBJECT
public:
    static constexpr auto NetKey = "SOFTWARE\\Ravel\\Net";
    static constexpr int FirstRefreshMs = 20000;   // first refresh try, repeated until one runs
    static constexpr int RefreshMs = 60000;        // then every minute
    static constexpr int BusyLimitTicks = 600;     // a transfer hanging longer stops blocking

    TFrmVozOvazer(const QString &programFolder, const QString &registryPath, QWidget *parent = nullptr);
    ~TFrmVozOvazer() override;

    // The creation steps: branding, the stored account, the shop database's open and version
    // check, the timers, the companion program and the backup folder. When the result ends the
    // start, the caller ends the program.
    dbcheck::Result create();
    // What the start found that the operator should mend (rows that keep an index from being made).
    QStringList startupNotes() const { return m_startupNotes; }
    // Makes and opens the listening ports, selects the first and brings up the tray icon; in
    // service mode nothing is shown. Without a tray the window is shown, so it stays reachable.
    bool InitializeConsole(bool fromService, QStringList *errors = nullptr);
    // The system manager's stop: port settings saved, every port closed, the daily copy made.
    void shutdown();

    // The state other parts read.
    QString ProgramFolder() const { return m_core.ProgramFolder(); }
    bool MaintenanceOpen() const { return m_maintenanceOpen; }
    bool Busy() const { return m_busy; }
    void setBusy(bool busy) { m_busy = busy; }
    bool LinkOff() const { return m_linkOff; }
    bool SettingsOpen() const { return m_settingsOpen; }
    void setSettingsOpen(bool open) { m_settingsOpen = open; }
    bool FromService() const { return m_core.FromService(); }
    bool CloseRequested() const { return m_closeRequested; }
    int ExpectedVersion() const { return dbcheck::ExpectedVersion; }
    const Branding &branding() const { return m_branding; }
    ServerCore &core() { return m_core; }

    QString registryPath() const { return m_registryPath; }
    // The server's own address-service account as the console shows it (公司, 账号, 密码).
    AddressAccount ownAccount() const;
    // The headquarters link's page; it runs only when the registry clears LinkOff.
    TransferConsole *link() const { return m_link.get(); }

    // Values under "SOFTWARE\Ravel\Net"; passwords are sealed at rest (common/Secrets.h).
    QString ReadNetSetting(const QString &name) const;
    bool WriteNetSetting(const QString &name, const QString &value);
    // The address the service holds for another account (the headquarters); the caller owns
    // the reply.
    AddressReply *LookupPartnerAddress(const QString &company, const QString &account, const QString &password);

    int SelectedPort() const { return m_core.SelectedPort(); }
    TSocketDispatcher *SelectedDispatcher() const { return m_core.SelectedDispatcher(); }
    void SelectPort(int index);
    // One refresh of the own address when the account is filled in; never waits for the service.
    void StartAddressRefresh();
    bool addressRefreshRunning() const { return !m_refresh.isNull(); }

    // Timer handlers, public so that tests tick them by hand.
    void Timer2Timer();       // every second: clock, busy count, pause state
    void Timer3Timer();       // address refresh: every 20 s until the first has run, then every minute
    void UpdateTimerTimer();  // every 2 s: follows the tray coming and going

    // "退出系统": asks about active connections, then ends the program.
    void ExitClick();
    // "显示界面" and the tray icon: shows the console and brings it to the front.
    void ShowConsole();

    // Tests and the program's entry.
    void setPrompter(MaintenancePrompter *prompter);
    void setAddressLookup(AddressLookup *lookup);
    AddressLookup *addressLookup();
    void setAutostartFolder(const QString &folder) { m_autostartFolder = folder; }
    QString autostartFile() const;
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *trayMenu() const { return m_trayMenu; }

    // MaintenanceHost
    QString programFolder() const override { return ProgramFolder(); }
    SqliteDb &consoleDatabase() override { return m_con; }
    bool isMaintenanceOpen() const override { return m_maintenanceOpen; }
    void setMaintenanceOpen(bool open) override { m_maintenanceOpen = open; }
    void closeSelectedPort() override;
    void openSelectedPort() override;
    void releaseDatabase() override;
    void reacquireDatabase() override;
    void logError(const QString &message) override { m_core.logError(message); }

signals:
    // The address timers ask the headquarters link to check its partner (it does nothing while
    // LinkOff is set).
    void headquartersCheckDue();
    // A granted "退出系统" (or a close with no tray to come back through): the program ends.
    void programEnds();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool CloseQuery();
    void upgradeDatabase();
    void makeDailyCopy();
    bool selectedPortOpen() const;
    bool timersMayRun() const;

    void fillPortList();
    void showPortSettings();
    void addPortClick();
    void removePortClick();
    void saveClick();
    void togglePause();
    void showPauseState();

    void addConnectionRow(const ServerCore::ConnectionRow &row);
    void removeConnectionRow(quint64 id);
    QTreeWidgetItem *connectionItem(quint64 id) const;
    void showHostOf(QTreeWidgetItem *item);
    void showHostClick(bool on);
    void disconnectClick();
    void showConnectionCount();

    void loginClick();
    void clearAccountClick();
    void addressRefreshed(const QString &address, const QString &error);
    void autoStartClick(bool on);
    void helpClick();
    void websiteClick();
    void aboutClick();
    void showBanner();
    void setUpTray();
    void startCompanion();

    std::unique_ptr<Ui::TFrmVozOvazer> ui;
    ServerCore m_core;
    QString m_registryPath;
    SqliteDb m_con;
    Branding m_branding;

    bool m_linkOff = true;
    bool m_busy = false;
    int m_busyTicks = 0;
    bool m_settingsOpen = false;
    bool m_maintenanceOpen = false;
    bool m_closeRequested = false;
    bool m_ending = false;   // the close sequence has run; the program is ending
    bool m_shellSeen = false;
    bool m_firstRefreshDone = false;
    QStringList m_startupNotes;

    QTimer Timer2;
    QTimer Timer3;
    QTimer UpdateTimer;

    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QAction *m_actShowConsole = nullptr;
    QAction *m_actExit = nullptr;

    std::unique_ptr<ConsoleLinkHost> m_linkHost;
    std::unique_ptr<TransferConsole> m_link;
    std::unique_ptr<MaintenancePrompter> m_ownPrompter;
    MaintenancePrompter *m_prompter = nullptr;
    std::unique_ptr<AddressLookup> m_ownLookup;
    QPointer<AddressLookup> m_lookup;
    QPointer<QObject> m_refresh;
    QString m_lastRefreshError;
    QString m_autostartFolder;

    // Ports closed by releaseDatabase(), reopened by reacquireDatabase().
    QList<QPointer<TSocketDispatcher>> m_released;
    bool m_conReleased = false;
};
