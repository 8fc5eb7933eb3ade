/*
 * Asks for a password and hands it back through Accepted and Password. Enter and the OK button
 * both end in confirm, which stores the text, empties the box and closes the dialog; Escape and
 * Close leave Accepted false.
 */
#include "UBaseVIPPWD.h"

#include "ui_UBaseVIPPWD.h"

#include <QKeyEvent>
#include <QProxyStyle>

namespace {
// The box shows "*" for every character, whatever the platform style would draw.
class StarStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
}

TFrmBaseVIPPWD::TFrmBaseVIPPWD(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPPWD>())
{
    ui->setupUi(this);
    setKeyPreview(false);
    ui->edtPWD->setEchoMode(QLineEdit::Password);
    // QWidget::setStyle does not take ownership, so the edit is made the style's parent and
    // deletes it.
    auto *stars = new StarStyle;
    stars->setParent(ui->edtPWD);
    ui->edtPWD->setStyle(stars);
    connect(ui->edtPWD, &QLineEdit::returnPressed, this, &TFrmBaseVIPPWD::confirm);
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseVIPPWD::confirm);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPPWD::~TFrmBaseVIPPWD() = default;

void TFrmBaseVIPPWD::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    Accepted = false;
    ui->edtPWD->setFocus();
}

void TFrmBaseVIPPWD::confirm()
{
    const QString text = ui->edtPWD->text();
    // An empty entry keeps the prompt open.
    if (text.isEmpty())
        return;
    Password = text;
    Accepted = true;
    ui->edtPWD->clear();
    accept();
}

void TFrmBaseVIPPWD::keyPressEvent(QKeyEvent *event)
{
    // Escape works in two steps: with 1234 typed, the first press empties the box and the second
    // closes the prompt.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (!ui->edtPWD->text().isEmpty())
            ui->edtPWD->clear();
        else
            reject();
        return;
    }
    TFrmBase::keyPressEvent(event);
}
