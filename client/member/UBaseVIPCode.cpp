#include "UBaseVIPCode.h"

#include "ui_UBaseVIPCode.h"

#include "MemberValues.h"

#include <QKeyEvent>
#include <QTimer>

TFrmBaseVIPCode::TFrmBaseVIPCode(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPCode>())
    , m_blink(new QTimer(this))
{
    ui->setupUi(this);
    // The reader's Enter ends the code; it must not move the focus away from the box.
    setKeyPreview(false);
    // A code longer than the column could not be stored, nor found again.
    ui->edtCode->setMaxLength(member::CardCodeMaxLength);
    // The blinking label keeps its place, so the box does not jump.
    QSizePolicy keep = ui->lblSwipe->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->lblSwipe->setSizePolicy(keep);
    m_blink->setInterval(500);
    connect(m_blink, &QTimer::timeout, this, &TFrmBaseVIPCode::blink);
    connect(ui->edtCode, &QLineEdit::returnPressed, this, &TFrmBaseVIPCode::enter);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, m_blink, &QTimer::stop);
}

TFrmBaseVIPCode::~TFrmBaseVIPCode() = default;

void TFrmBaseVIPCode::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    Accepted = false;
    ui->edtCode->setFocus();
    m_blink->start();
}

void TFrmBaseVIPCode::blink()
{
    ui->lblSwipe->setVisible(!ui->lblSwipe->isVisible());
    ui->edtCode->setFocus();
}

void TFrmBaseVIPCode::enter()
{
    const QString text = ui->edtCode->text();
    if (text.isEmpty()) {
        ui->edtCode->setFocus();
        return;
    }
    CardCode = text;
    Accepted = true;
    m_blink->stop();
    accept();
}

void TFrmBaseVIPCode::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (!ui->edtCode->text().isEmpty())
            ui->edtCode->clear();
        else
            reject();
        return;
    }
    TFrmBase::keyPressEvent(event);
}
