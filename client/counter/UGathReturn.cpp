/*
 * Takes the tendered amount for one payment and reports whether it was confirmed. Typing and
 * keypad keys both end as text in Edit1, whose change signal recomputes the change shown; Confirm
 * reads that text again and closes only when it covers TenderAmount. Showing the pad resets the
 * result and starts the devices, so TenderAmount must be set before. AskPayment wraps the whole
 * course in one call.
 */
#include "UGathReturn.h"

#include "ui_UGathReturn.h"

#include "TenderInput.h"

#include "client/core/MoneyEdit.h"
#include "client/core/Prompts.h"
#include "client/core/UVodAdoPublic.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>

using counter::TenderInput;

TFrmGathReturn::TFrmGathReturn(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmGathReturn>())
{
    ui->setupUi(this);
    // One box: Enter pays, it never moves the focus on.
    setKeyPreview(false);
    // The form marks its keypad buttons with the "keypad" property, and a button's tooltip is the
    // key it sends, so changing that tooltip changes what the button types.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->property("keypad").toBool())
            connect(button, &QPushButton::clicked, this, [this, button] { pressKey(button->toolTip()); });
    }
    connect(ui->Edit1, &QLineEdit::textChanged, this, &TFrmGathReturn::tenderedChanged);
    connect(ui->Edit1, &QLineEdit::returnPressed, this, &TFrmGathReturn::Confirm);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmGathReturn::Confirm);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmGathReturn::Confirm);
}

TFrmGathReturn::~TFrmGathReturn() = default;

QString TFrmGathReturn::dueText() const
{
    return ui->lblDue->text();
}

QString TFrmGathReturn::changeText() const
{
    return ui->lblChange->text();
}

void TFrmGathReturn::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous())
        return;
    Paid = false;
    m_told = false;
    ui->lblDue->setText(TenderInput::amountText(TenderAmount));
    ui->lblChange->setText(QStringLiteral("0.00"));
    ui->Edit1->setFocus();

    // Settings given by the caller win. Those read from the session are kept in `devices`, so a
    // second showing of the same pad uses them again.
    if (!devices)
        devices = golPub ? counter::DeviceSettings::fromSession(*golPub) : counter::DeviceSettings{};
    m_devices = std::make_unique<counter::CounterDevices>(*devices);
    tell(m_devices->InitCustomerDisplay(devices->displayPortName()));
    // The drawer opens with the pad, so the cash can go in as it is counted.
    tell(m_devices->OpenCashDrawer());
    tell(m_devices->ShowOnCustomerDisplay(counter::TotalLabel, ui->lblDue->text()));
}

void TFrmGathReturn::tell(const counter::DeviceResult &result)
{
    if (result.ok)
        return;
    // One warning per payment: a display that cannot be opened fails every later write too.
    if (m_told) {
        qWarning().noquote() << "counter device:" << result.detail;
        return;
    }
    m_told = true;
    counter::reportDevice(result);
}

void TFrmGathReturn::tenderedChanged()
{
    ui->lblChange->setText(TenderInput::read(TenderAmount, ui->Edit1->text()).changeText);
}

void TFrmGathReturn::pressKey(const QString &key)
{
    QLineEdit *box = ui->Edit1;
    // The selection has to be read before setText, which drops it.
    const bool whole = box->hasSelectedText() && box->selectedText() == box->text();
    box->setText(TenderInput::press(box->text(), whole, key));
    box->setCursorPosition(box->text().size());
    // The click may have moved the focus to the button; the box needs it back for Enter and Esc to
    // work there.
    box->setFocus();
}

void TFrmGathReturn::Confirm()
{
    // A text that is no amount is told and stays in the box to be mended.
    if (!ui->Edit1->check(this))
        return;
    const TenderInput::Reading r = TenderInput::read(TenderAmount, ui->Edit1->text());
    ui->lblChange->setText(r.changeText);
    // With 80.00 due, a tendered 50 stops here: the pad stays open and Paid stays false.
    if (!r.enough)
        return;
    if (m_devices)
        tell(m_devices->ShowOnCustomerDisplay(counter::ChangeLabel, r.changeText));
    Paid = true;
    accept();
}

bool TFrmGathReturn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Edit1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Esc takes back what was typed; on an empty box it leaves without paying.
            if (ui->Edit1->text().isEmpty())
                reject();
            else
                ui->Edit1->clear();
            // Passed on, Esc would reach the dialog, which rejects at once even with an amount
            // typed.
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

namespace counter {

// Paid is set only by Confirm, so closing the pad in any other way gives false.
bool AskPayment(QWidget *parent, const Currency &amount)
{
    TFrmGathReturn pad(parent);
    pad.TenderAmount = amount;
    Prompts::run(&pad);
    return pad.Paid;
}

} // namespace counter
