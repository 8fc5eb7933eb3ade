#pragma once

#include "client/core/UBase.h"

#include <memory>

class QTimer;
namespace Ui {
class FrmBaseVIPCode;
}

// The card prompt "请刷卡": a card reader types the card's code followed by Enter, as a keyboard
// does. The caller reads `Accepted` and `CardCode` after it closed.
class TFrmBaseVIPCode : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPCode(QWidget *parent = nullptr);
    ~TFrmBaseVIPCode() override;

    bool Accepted = false;
    QString CardCode;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void enter();
    void blink();

    std::unique_ptr<Ui::FrmBaseVIPCode> ui;
    QTimer *m_blink;
};
