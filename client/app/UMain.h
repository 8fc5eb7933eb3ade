#pragma once

#include "client/core/FunctionTable.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QMdiArea;
class QMdiSubWindow;
class QStackedWidget;
class QStyle;
class QTimer;
class QToolBox;
class QUrl;
class TDM;
class TRemoteDataSet;
class TVodAdoPublic;
namespace Ui { class TFrmMain; }

// The counter's frame. Its start-up connects, titles the window from the branding table, checks
// the database version, logs the operator in and then loads the session. It opens every function
// by its code after the rights check (Functions), offers the navigation page and the report bar,
// and asks before the program ends.
//
// The operator login and what follows it are replaceable steps: `Login` (true when someone is
// logged in) and `AfterLogin`.
class TFrmMain : public QMainWindow
{
    Q_OBJECT
public:
    TFrmMain(TDM *dm, TVodAdoPublic *pub, QWidget *parent = nullptr);
    ~TFrmMain() override;

    // The start-up, run once the window is shown. false: the program ends (the reason was shown).
    bool RunStartup();
    std::function<bool()> Login;
    std::function<void()> AfterLogin;

    // The windows of the function codes; tests put stubs in.
    client::FunctionTable Functions;

    // The rights check, then the function's window. A code the table does not know does nothing.
    void RunFunction(int code);
    // The operator's right to a function code (or a report tag); a denied right is not told here.
    bool HasRight(int code, bool report = false);
    // The rights check in report mode, then the report of the catalogue row with this tag.
    void OpenReport(int tag);
    // The report bar from S_Rep; the catalogue cache is reread.
    void BuildReportNav();
    // The report designer (system operators only), then the catalogue cache is reread.
    void OpenReportDesigner();
    // A link of the navigation page: "@" + code runs the function, a page of the navigation
    // folder is shown, an http(s) address opens in the browser; anything else is refused.
    void FollowNavLink(const QUrl &link);
    void ToggleInfoPanel();
    // F1 and "帮助": the navigation page, which is the program's help.
    void ShowHelpPage();
    // The background page behind the child windows (the program entry shows it after the start-up).
    void ShowBackground();

    // Closes the connection without the lost-connection handling, ends the program, closes the window.
    void ShutdownSequence();
    void ApplyCaptions();
    void ShowBranch();
    void ShowOperator();
    void RefreshTicker();
    QString connectionStatus() const;
    QString operatorStatus() const;

    QMdiArea *mdiArea() const;
    // The child window in front of the work area, or null when the background page shows.
    QWidget *frontChild() const;
    // The frame's own title, before the name of the child window in front.
    QString frameTitle() const;
    QToolBox *reportBar() const;
    // An open child window (inside the main window) or stay-on-top window by its name, or null.
    QWidget *findFunctionWindow(const QString &name) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void defaultAfterLogin();
    void editCaptions();
    void changeOperator();
    void closeWindowsWithoutRight();
    void openFunction(const client::FunctionTable::Entry &entry);
    QWidget *makeWindow(const client::FunctionTable::Entry &entry);
    void showChild(QWidget *window, const QString &name);
    void bringToFront(QMdiSubWindow *sub);
    void childClosed();
    void updateTitle();
    void runModal(QWidget *window);
    void openMemberFunction(const client::FunctionTable::Entry &entry);
    void openReminders(const client::FunctionTable::Entry &entry);
    void loadNavPage();
    void reopenCatalogue();
    void scrollTicker();
    void openWebSite();
    void openCalculator();
    void openCalendar();
    void openAbout();
    bool settleOnClose();
    void keepMaximized();

    std::unique_ptr<Ui::TFrmMain> ui;
    TDM *m_dm;
    TVodAdoPublic *m_pub;
    QTimer *m_clock;
    QTimer *m_ticker;
    TRemoteDataSet *m_catalogue;     // S_Rep, for the report clicks
    int m_imageCounter = 0;
    bool m_reportNavFailed = false;   // read again when the report page is shown
    bool m_closing = false;
    QPointer<QWidget> m_reminders;
    QStyle *m_childStyle = nullptr;
    QStackedWidget *m_work = nullptr;   // the child windows' area, or the background page when none is open
    QPointer<QWidget> m_background;
    QString m_title;
    bool m_branded = false;
};

extern TFrmMain *FrmMain;
