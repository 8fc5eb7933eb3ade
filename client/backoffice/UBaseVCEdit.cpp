/*
 * Edits one B_VC row through boxes bound to its fields, leaving loading, checks and storing to the
 * base editor. It overrides neither rowSaved nor prepareNext, so nothing is carried between rows:
 * the next one holds just the list defaults from setDefaults.
 */
#include "UBaseVCEdit.h"
#include "ui_UBaseVCEdit.h"

#include "client/core/BaseTypeCategory.h"
#include "client/core/Captions.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// Only the name is compulsory, with message 2007 when it is empty. A partner may be stored without
// a code, since codeMessage stays empty; a code that is given must be unused in the whole table.
BaseEditSetup partnerSetup()
{
    BaseEditSetup setup;
    setup.table = QStringLiteral("B_VC");
    setup.codeField = QStringLiteral("VCID");
    setup.nameField = QStringLiteral("VCName");
    setup.nameMessage = QStringLiteral("2007");
    return setup;
}

// Leaves the field untouched when the list has no entries.
void firstEntry(TRemoteDataSet *row, const QString &field, const QComboBox *combo)
{
    if (combo->count() > 0)
        row->setValue(field, combo->itemText(0));
}

} // namespace

TFrmBaseVCEdit::TFrmBaseVCEdit(QWidget *parent)
    : TFrmBaseEdit(partnerSetup(), parent)
    , ui(std::make_unique<Ui::TFrmBaseVCEdit>())
{
    ui->setupUi(this);
    if (golPub)
        client::setHint(ui->cbTypeName, client::categoryName(*golPub, 3));
    // Box and field names differ in places: edtEMail belongs to E_Mail and edtQQ to QQ_MSN.
    bind(ui->edtVCID, QStringLiteral("VCID"));
    bind(ui->edtVCName, QStringLiteral("VCName"));
    bind(ui->cbVCType, QStringLiteral("VCType"));
    bind(ui->cbTypeName, QStringLiteral("TypeName"));
    bind(ui->edtMan, QStringLiteral("Man"));
    bind(ui->edtMobile, QStringLiteral("Mobile"));
    bind(ui->edtTel, QStringLiteral("Tel"));
    bind(ui->edtFax, QStringLiteral("Fax"));
    bind(ui->edtAddress, QStringLiteral("Address"));
    bind(ui->edtEMail, QStringLiteral("E_Mail"));
    bind(ui->edtQQ, QStringLiteral("QQ_MSN"));
    bind(ui->edtAccount1, QStringLiteral("Account1"));
    bind(ui->edtAccount2, QStringLiteral("Account2"));
    bind(ui->edtCreidMoney, QStringLiteral("CreidMoney"));
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseEdit::Save);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVCEdit::~TFrmBaseVCEdit() = default;

// Finds a box by its object name, so a renamed box in the form must be renamed here too. Six of
// the fourteen bound fields are listed.
QWidget *TFrmBaseVCEdit::box(const QString &field) const
{
    static const QMap<QString, QString> names = {{"VCID", "edtVCID"}, {"VCName", "edtVCName"},
                                                 {"VCType", "cbVCType"}, {"TypeName", "cbTypeName"},
                                                 {"CreidMoney", "edtCreidMoney"}, {"Man", "edtMan"}};
    return findChild<QWidget *>(names.value(field));
}

// Written to the dataset's row, from which the boxes are filled.
void TFrmBaseVCEdit::setDefaults()
{
    firstEntry(dataSet(), QStringLiteral("VCType"), ui->cbVCType);
    firstEntry(dataSet(), QStringLiteral("TypeName"), ui->cbTypeName);
}

QWidget *TFrmBaseVCEdit::firstBox() const
{
    return ui->cbVCType;
}
