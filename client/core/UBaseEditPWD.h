#pragma once

#include "UBase.h"

#include <memory>

class TDM;
namespace Ui { class TFrmBaseEditPWD; }

// "修改密码": the logged-in operator's own password. The server checks the old one and stores the
// new one (TDM::ChangePassword); this window only checks what was typed and says the outcome.
class TFrmBaseEditPWD : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseEditPWD(QWidget *parent = nullptr);
    ~TFrmBaseEditPWD() override;

    TDM *dm = nullptr;   // the global DM when left null

    // Right after a login whose password a system operator set: the old password is the one just
    // typed; closing without a change leaves the login unfinished. True when it was changed.
    static bool ChangeAtLogin(TDM &dm, const QString &loginPassword, QWidget *parent = nullptr);

    // "确定"; true when the password was changed (the window then closes).
    bool tryChange();

    // What typing alone gets wrong, in the order it is checked: the text to show, empty when fine.
    static QString typingProblem(const QString &oldPassword, const QString &newPassword, const QString &confirmation);
    // The text for a refusal by the server.
    static QString serverProblem(const QString &error);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmBaseEditPWD> ui;
    bool m_atLogin = false;
};
