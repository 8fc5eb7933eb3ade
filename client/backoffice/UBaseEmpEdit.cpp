/*
 * Edits one B_Emp row: the constructor ties the form's boxes to fields, and the base editor loads,
 * checks and stores them. During continuous entry rowSaved copies the code and the fields named in
 * Carried out of the saved row, and prepareNext writes them into the row appended after it, with
 * the code replaced by the next free one. Since setDefaults has already run on that new row, the
 * carried values replace the defaults.
 */
#include "UBaseEmpEdit.h"
#include "ui_UBaseEmpEdit.h"

#include "client/core/BaseTypeCategory.h"
#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// The name is required and reports message 2008 when empty. codeMessage and scopeField stay empty,
// so a code may be left out, and code and name are compared across the whole table.
BaseEditSetup staffSetup()
{
    BaseEditSetup setup;
    setup.table = QStringLiteral("B_Emp");
    setup.codeField = QStringLiteral("EID");
    setup.nameField = QStringLiteral("EName");
    setup.nameMessage = QStringLiteral("2008");
    return setup;
}

// What the next row takes over from the one saved; the code is counted on.
const QStringList Carried = {QStringLiteral("EFD"), QStringLiteral("EDep"), QStringLiteral("EType"),
                             QStringLiteral("Sex"), QStringLiteral("Marry")};

} // namespace

TFrmBaseEmpEdit::TFrmBaseEmpEdit(QWidget *parent)
    : TFrmBaseEdit(staffSetup(), parent)
    , ui(std::make_unique<Ui::TFrmBaseEmpEdit>())
{
    // The boxes exist only after setupUi, so hints and bindings have to follow it.
    ui->setupUi(this);
    if (golPub) {
        client::setHint(ui->cbEFD, client::categoryName(*golPub, 4));
        client::setHint(ui->cbEType, client::categoryName(*golPub, 5));
        client::setHint(ui->cbEDep, client::categoryName(*golPub, 8));
    }
    bind(ui->edtEID, QStringLiteral("EID"));
    bind(ui->edtEName, QStringLiteral("EName"));
    bind(ui->cbEFD, QStringLiteral("EFD"));
    bind(ui->cbEType, QStringLiteral("EType"));
    bind(ui->cbEDep, QStringLiteral("EDep"));
    bind(ui->cbSex, QStringLiteral("Sex"));
    bind(ui->cbMarry, QStringLiteral("Marry"));
    bind(ui->edtBirthDate, QStringLiteral("BirthDate"));
    bind(ui->edtTel, QStringLiteral("Tel"));
    bind(ui->edtHomeTel, QStringLiteral("HomeTel"));
    bind(ui->edtAddr, QStringLiteral("Addr"));
    bind(ui->edtWage, QStringLiteral("Wage"));
    bind(ui->memRemark, QStringLiteral("Remark"));
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseEdit::Save);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseEmpEdit::~TFrmBaseEmpEdit() = default;

// The lookup goes by object name, so the names here must match those in the form. Eight of the
// thirteen bound fields are listed.
QWidget *TFrmBaseEmpEdit::box(const QString &field) const
{
    static const QMap<QString, QString> names = {
        {"EID", "edtEID"}, {"EName", "edtEName"}, {"EFD", "cbEFD"},       {"EType", "cbEType"},
        {"EDep", "cbEDep"}, {"Sex", "cbSex"},       {"Marry", "cbMarry"}, {"Wage", "edtWage"}};
    return findChild<QWidget *>(names.value(field));
}

// The defaults go into the row, not into the boxes. A list without entries leaves its field as it
// was appended.
void TFrmBaseEmpEdit::setDefaults()
{
    const QList<std::pair<QString, QComboBox *>> lists = {{QStringLiteral("EFD"), ui->cbEFD},
                                                         {QStringLiteral("EType"), ui->cbEType},
                                                         {QStringLiteral("Sex"), ui->cbSex},
                                                         {QStringLiteral("EDep"), ui->cbEDep},
                                                         {QStringLiteral("Marry"), ui->cbMarry}};
    for (const auto &[field, combo] : lists)
        if (combo->count() > 0)
            dataSet()->setValue(field, combo->itemText(0));
}

// Runs while the saved row is still current. The values must be copied now, because afterwards
// dataSet() stands on the newly appended row.
void TFrmBaseEmpEdit::rowSaved()
{
    m_carried.clear();
    m_carried.insert(QStringLiteral("EID"), dataSet()->value(QStringLiteral("EID")));
    for (const QString &field : Carried)
        m_carried.insert(field, dataSet()->value(field));
}

void TFrmBaseEmpEdit::prepareNext()
{
    QString next;
    // A failed search may not leave half a result behind, so next is cleared; an empty next is
    // then stored as null, leaving the code to be typed.
    if (golPub && !golPub->NextFreeCode(client::asText(m_carried.value(QStringLiteral("EID"))), QStringLiteral("B_Emp"),
                                        QStringLiteral("EID"), &next))
        next.clear();
    dataSet()->setValue(QStringLiteral("EID"), next.isEmpty() ? QVariant() : QVariant(next));
    // A carried field that was null in the saved row also overwrites the default.
    for (const QString &field : Carried)
        dataSet()->setValue(field, m_carried.value(field));
}

QWidget *TFrmBaseEmpEdit::firstBox() const
{
    return ui->cbEFD;
}
