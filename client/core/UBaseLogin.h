#pragma once

#include "UBase.h"

#include <memory>

class TDM;
class TVodAdoPublic;
namespace Ui { class TFrmBaseLogin; }

// The operator login: number and password, checked by the server's login. A success fills the
// session's operator fields; a failure says 2003 (something empty) or 2004 (wrong, whichever part)
// and the dialog stays open. `LoginOK` tells the opener.
class TFrmBaseLogin : public TFrmBase
{
    Q_OBJECT
public:
    TFrmBaseLogin(TDM &dm, TVodAdoPublic &pub, QWidget *parent = nullptr);
    ~TFrmBaseLogin() override;

    bool LoginOK = false;

    // The dialog, modal; true when someone logged in. A cancelled login changes nothing.
    static bool Login(TDM &dm, TVodAdoPublic &pub, QWidget *parent = nullptr);

    // "Ok".
    bool tryLogin();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void startOver();

    std::unique_ptr<Ui::TFrmBaseLogin> ui;
    TDM &m_dm;
    TVodAdoPublic &m_pub;
};
