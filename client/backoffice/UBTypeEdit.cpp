/*
 * Edits one base-type row in three boxes and leaves loading, checking and saving to TFrmBaseEdit.
 * The constructor ties the boxes to their fields; the base class calls back for defaults, scope
 * and first box. CategoryName must be set before the window is shown, since openRow() reads it
 * then.
 */
#include "UBTypeEdit.h"
#include "ui_UBTypeEdit.h"

#include "client/core/UDM.h"

#include <QPushButton>

namespace {

// These values match the B_BaseType entry in baseEditSetup(); change both together.
BaseEditSetup baseTypeSetup()
{
    BaseEditSetup setup;
    setup.table = QStringLiteral("B_BaseType");
    setup.keyField = QStringLiteral("Aut_ID");
    setup.codeField = QStringLiteral("TID");
    setup.nameField = QStringLiteral("TName");
    setup.nameMessage = QStringLiteral("2005");
    // An entry is found and picked by its code as well: one without a code cannot be told apart.
    setup.codeMessage = QStringLiteral("2133");
    setup.scopeField = QStringLiteral("BType");
    return setup;
}

} // namespace

TFrmBTypeEdit::TFrmBTypeEdit(QWidget *parent)
    : TFrmBaseEdit(baseTypeSetup(), parent)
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
    // No box is bound to BType, so the category enters a new row here, including each row appended
    // after a save.
    dataSet()->setValue(QStringLiteral("BType"), CategoryName);
}

QWidget *TFrmBTypeEdit::firstBox() const
{
    return ui->bsSkinDBEdit1;
}
