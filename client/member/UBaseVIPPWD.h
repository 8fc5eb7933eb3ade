#pragma once

#include "client/core/UBase.h"

#include <memory>

namespace Ui {
class FrmBaseVIPPWD;
}

// The member-password prompt "输入密码". The caller reads `Accepted` and `Password` (plain text)
// after it closed, and forgets the text as soon as it used it.
class TFrmBaseVIPPWD : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPPWD(QWidget *parent = nullptr);
    ~TFrmBaseVIPPWD() override;

    bool Accepted = false;
    QString Password;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void confirm();

    std::unique_ptr<Ui::FrmBaseVIPPWD> ui;
};
