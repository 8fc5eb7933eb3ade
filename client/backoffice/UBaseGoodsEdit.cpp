/*
 * Edits one B_Goods row through boxes bound to its fields, with the table's check rules fetched by
 * table name. After a save, rowSaved keeps the code, type, unit, class and brand as text members,
 * and prepareNext writes them to the next row with a newly found code. The base editor calls these
 * hooks in that order, with the append and setDefaults between them.
 */
#include "UBaseGoodsEdit.h"
#include "ui_UBaseGoodsEdit.h"

#include "client/core/BaseTypeCategory.h"
#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"

#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

// Gives an empty string for a list without entries, so itemText is not asked for a missing index.
QString firstEntry(const QComboBox *combo)
{
    return combo->count() > 0 ? combo->itemText(0) : QString();
}

} // namespace

TFrmBaseGoodsEdit::TFrmBaseGoodsEdit(QWidget *parent)
    : TFrmBaseEdit(baseEditSetup(QStringLiteral("B_Goods")), parent)
    , ui(std::make_unique<Ui::TFrmBaseGoodsEdit>())
{
    ui->setupUi(this);
    // Classes are category 1 of the base types, units category 3.
    if (golPub) {
        client::setHint(ui->cbTypeName, client::categoryName(*golPub, 1));
        client::setHint(ui->cbG_Unit, client::categoryName(*golPub, 3));
    }
    // Accepts an optional minus sign and up to nine digits: -250 and 999999999 can be typed, a
    // tenth digit cannot. Nine digits stay within a 32-bit integer. Empty text passes too, so the
    // number may be left out. The three boxes share one validator, which the window owns.
    const auto *whole = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,9}")), this);
    for (QLineEdit *e : {ui->edtXNum, ui->edtMaxStoreNum, ui->edtMinStoreNum})
        e->setValidator(whole);

    bind(ui->cbGType, QStringLiteral("GType"));
    bind(ui->edtG_ID, QStringLiteral("G_ID"));
    bind(ui->edtG_Name, QStringLiteral("G_Name"));
    bind(ui->cbTypeName, QStringLiteral("TypeName"));
    bind(ui->cbG_Unit, QStringLiteral("G_Unit"));
    bind(ui->edtG_BarCode, QStringLiteral("G_BarCode"));
    bind(ui->edtG_PY, QStringLiteral("G_PY"));
    bind(ui->edtS_Price, QStringLiteral("S_Price"));
    bind(ui->edtTCMoney, QStringLiteral("TCMoney"));
    bind(ui->edtFLMoney, QStringLiteral("FLMoney"));
    bind(ui->chkisCH, QStringLiteral("isCH"));
    bind(ui->memRemark, QStringLiteral("Remark"));
    bind(ui->edtPArea, QStringLiteral("PArea"));
    bind(ui->edtContraint, QStringLiteral("Contraint"));
    bind(ui->edtUseTime, QStringLiteral("UseTime"));
    bind(ui->edtXNum, QStringLiteral("XNum"));
    bind(ui->edtMaxStoreNum, QStringLiteral("MaxStoreNum"));
    bind(ui->edtMinStoreNum, QStringLiteral("MinStoreNum"));

    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseEdit::Save);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseGoodsEdit::~TFrmBaseGoodsEdit() = default;

QComboBox *TFrmBaseGoodsEdit::typeBox() const
{
    return ui->cbGType;
}

QComboBox *TFrmBaseGoodsEdit::classBox() const
{
    return ui->cbTypeName;
}

QComboBox *TFrmBaseGoodsEdit::unitBox() const
{
    return ui->cbG_Unit;
}

void TFrmBaseGoodsEdit::setDefaults()
{
    // Each list's first entry, when it has one.
    const std::pair<QComboBox *, const char *> lists[] = {
        {ui->cbGType, "GType"}, {ui->cbG_Unit, "G_Unit"}, {ui->cbTypeName, "TypeName"}};
    for (const auto &[combo, field] : lists)
        if (combo->count() > 0)
            dataSet()->setValue(QLatin1String(field), firstEntry(combo));
}

// MarkName has no bound box in this editor, so the saved row is the only place to take the brand
// from.
void TFrmBaseGoodsEdit::rowSaved()
{
    m_code = client::asText(dataSet()->value(QStringLiteral("G_ID")));
    m_type = client::asText(dataSet()->value(QStringLiteral("GType")));
    m_unit = client::asText(dataSet()->value(QStringLiteral("G_Unit")));
    m_class = client::asText(dataSet()->value(QStringLiteral("TypeName")));
    m_brand = client::asText(dataSet()->value(QStringLiteral("MarkName")));
}

void TFrmBaseGoodsEdit::prepareNext()
{
    // Without a saved code there is nothing to count on from; next stays empty and the new row's
    // code becomes null.
    QString next;
    if (golPub && !m_code.isEmpty())
        golPub->NextFreeCode(m_code, QStringLiteral("B_Goods"), QStringLiteral("G_ID"), &next);
    // An empty text is written as null, not as an empty string. That also removes a default which
    // setDefaults gave the field, so the new row repeats the saved one even where it was blank.
    auto carry = [this](const char *field, const QString &value) {
        dataSet()->setValue(QLatin1String(field), value.isEmpty() ? QVariant() : QVariant(value));
    };
    carry("G_ID", next);
    carry("GType", m_type);
    carry("G_Unit", m_unit);
    carry("TypeName", m_class);
    carry("MarkName", m_brand);
    // The carried values are settled in the dataset first, because the boxes are filled from it
    // again below.
    dataSet()->post();
    // Entries added to the lists meanwhile show up; then the boxes show the new row again.
    ApplyLanguage();
    // Entry starts over on the first page, whichever page the last item was left on.
    ui->bsSkinPageControl1->setCurrentIndex(0);
}

QWidget *TFrmBaseGoodsEdit::firstBox() const
{
    return ui->cbGType;
}
