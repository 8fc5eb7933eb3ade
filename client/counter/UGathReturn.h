#pragma once

#include "CounterDevices.h"

#include "client/core/UBase.h"

#include "common/Currency.h"

#include <memory>
#include <optional>

namespace Ui {
class FrmGathReturn;
}

// The tender pad: shows the amount due, takes the tendered amount from the keyboard or its keypad,
// shows the change, and drives the pole display and the cash drawer. A device that fails is told
// once and never stops the payment.
class TFrmGathReturn : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmGathReturn(QWidget *parent = nullptr);
    ~TFrmGathReturn() override;

    Currency TenderAmount;   // the amount due; set before showing
    bool Paid = false;       // a confirmed payment

    // The devices the pad drives; from the session's counter options unless set before showing.
    std::optional<counter::DeviceSettings> devices;

    QString dueText() const;
    QString changeText() const;
    // Confirm: pays when the tendered amount covers the amount due.
    void Confirm();
    // A keypad key as its hint names it ("1", "00", ".", "50", "<" ...).
    void pressKey(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tenderedChanged();
    void tell(const counter::DeviceResult &result);

    std::unique_ptr<Ui::FrmGathReturn> ui;
    std::unique_ptr<counter::CounterDevices> m_devices;
    bool m_told = false;
};

namespace counter {
// Shows the tender pad for `amount`; true when the operator confirmed a payment that covers it.
bool AskPayment(QWidget *parent, const Currency &amount);
}
