#include "UBTypeEdit.h"
#include "ui_UBTypeEdit.h"

#include "client/core/UDM.h"

#include <QPushButton>

TFrmBTypeEdit::TFrmBTypeEdit(QWidget *parent)
    : TFrmBaseEdit(baseEditSetup(QStringLiteral("B_BaseType")), parent)
    , ui(std::make_unique<Ui::TFrmBTypeEdit>())
{
    ui->setupUi(this);
    bind(ui->bsSkinDBEdit1, QStringLiteral("TID"));
    bind(ui->bsSkinDBEdit2, QStringLiteral("TName"));
    bind(ui->bsSkinDBEdit3, QStringLiteral("TRemark"));
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseEdit::Save);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBTypeEdit::~TFrmBTypeEdit() = default;

QWidget *TFrmBTypeEdit::codeBox() const
{
    return ui->bsSkinDBEdit1;
}

QWidget *TFrmBTypeEdit::nameBox() const
{
    return ui->bsSkinDBEdit2;
}

QWidget *TFrmBTypeEdit::remarkBox() const
{
    return ui->bsSkinDBEdit3;
}

void TFrmBTypeEdit::openRow()
{
    TFrmBaseEdit::openRow();
    ui->bsSkinPageControl1->setTabText(0, CategoryName);
}

void TFrmBTypeEdit::setDefaults()
{
    dataSet()->setValue(QStringLiteral("BType"), CategoryName);
}

QWidget *TFrmBTypeEdit::firstBox() const
{
    return ui->bsSkinDBEdit1;
}
