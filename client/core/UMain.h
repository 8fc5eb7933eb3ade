#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QTimer;
class TDM;
class TVodAdoPublic;
namespace Ui { class TFrmMain; }

// The counter's frame. Its start-up connects, titles the window from the branding table, checks
// the database version, logs the operator in and then loads the session.
//
// The operator login and what follows it are steps that their own windows replace: `Login` (true
// when someone is logged in) and `AfterLogin`.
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

    // Closes the connection without the lost-connection handling, ends the program, closes the window.
    void ShutdownSequence();
    void ApplyCaptions();
    void ShowBranch();
    void ShowOperator();
    void RefreshTicker();
    QString connectionStatus() const;
    QString operatorStatus() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void defaultAfterLogin();
    void editCaptions();

    std::unique_ptr<Ui::TFrmMain> ui;
    TDM *m_dm;
    TVodAdoPublic *m_pub;
    QTimer *m_clock;
    bool m_closing = false;
};

extern TFrmMain *FrmMain;
