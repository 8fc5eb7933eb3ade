/*
 * Turns stored definition rows into labels and inputs inside a group box, and turns what the
 * operator leaves in them back into an SQL condition. Rows are read into field definitions, laid
 * out one line each, and every input carries its field name and kind as dynamic properties.
 * Reading the panel means walking the box's children and looking at those properties, so no
 * separate list of widgets has to be kept in step. The panel must be built before there is
 * anything to check or collect; the condition itself comes from ConditionBuilder.
 */
#include "FilterPanel.h"

#include "ClientValues.h"
#include "Prompts.h"
#include "UDM.h"
#include "UFrmFind.h"
#include "UVodAdoPublic.h"

#include "common/JetSql.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDebug>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

// The first two properties go on inputs alone; the third marks labels as well, so that a rebuild
// can tell the panel's own widgets from others in the box.
const char *const FieldNameProperty = "filterField";
const char *const KindProperty = "filterKind";
const char *const PanelProperty = "filterPanelItem";

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A column the packet lacks reads as an empty text. The row must exist, since QList::at() asserts
// its index.
QString text(const DataPacket &packet, int row, const char *field)
{
    const int col = packet.indexOf(QLatin1String(field));
    return col < 0 ? QString() : client::asText(packet.rows.at(row).value(col));
}

// The fallback covers both a missing column and a value that is no whole number; callers cannot
// tell the two apart.
int number(const DataPacket &packet, int row, const char *field, int fallback)
{
    const int col = packet.indexOf(QLatin1String(field));
    if (col < 0)
        return fallback;
    bool ok = false;
    const int n = client::wholeNumber(packet.rows.at(row).value(col), &ok);
    return ok ? n : fallback;
}

// A refused name, a null dm and a failing query all end in a log line and an empty list, so one
// bad definition row does not stop the rest of the panel.
QStringList lookupValues(const FilterFieldDef &field, TDM *dm)
{
    QString sql, error;
    DataPacket rows;
    if (!client::LookupSql(field, &sql, &error) || !dm || !dm->Query(sql, {}, &rows, &error)) {
        qWarning().noquote() << "filter panel" << field.rid << field.fieldName << ": no lookup list:" << error;
        return {};
    }
    QStringList values;
    // Column 1 is the list field of LookupSql's select. The key in column 0 is dropped, so the
    // filter works on the shown text.
    for (const Row &row : std::as_const(rows.rows))
        values << client::asText(row.value(1));
    return values;
}

// The box becomes the parent and owner of each input. Null stands for a row with a label only.
QWidget *makeInput(const FilterFieldDef &field, QGroupBox *box, TDM *dm)
{
    switch (field.dataType) {
    case FilterInput::Text:
        return new QLineEdit(box);
    case FilterInput::Number: {
        auto *edit = new QLineEdit(box);
        // Half-typed texts such as "-" or "." also match this pattern, which is why FindInputTypo
        // parses the text again.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]*[.]?[0-9]*")), edit));
        return edit;
    }
    case FilterInput::Date: {
        auto *edit = new QLineEdit(box);
        // With this mask text() still returns the two hyphens of an untouched box, so emptiness
        // has to be tested with isEmptyDate.
        edit->setInputMask(QStringLiteral("9999-99-99; "));
        return edit;
    }
    case FilterInput::Lookup:
    case FilterInput::List: {
        auto *combo = new QComboBox(box);
        combo->setEditable(field.dataType == FilterInput::List);
        combo->addItems(lookupValues(field, dm));
        // A filled combo box selects its first item by itself, which would look like a choice of
        // the operator's.
        combo->setCurrentIndex(-1);
        return combo;
    }
    case FilterInput::Check:
        return new QCheckBox(box);
    default:
        return nullptr;
    }
}

} // namespace

FilterFieldDef FilterFieldDef::fromRow(const DataPacket &packet, int row)
{
    FilterFieldDef f;
    f.rid = text(packet, row, "RID");
    f.order = number(packet, row, "iOrder", 0);
    f.fieldName = text(packet, row, "FieldName");
    f.fieldTitle = text(packet, row, "FieldTitle");
    f.dataType = number(packet, row, "DataType", 0);
    f.width = number(packet, row, "iWidth", 120);
    f.lookupTable = text(packet, row, "FTabName");
    f.keyField = text(packet, row, "FKeyField");
    f.listField = text(packet, row, "FListField");
    f.where = text(packet, row, "FWhere");
    return f;
}

namespace client {

const QString FrmFilterTable = QStringLiteral("S_FrmFilter");
const QString RepFilterTable = QStringLiteral("S_RepFilter");

bool ReadFilterFields(TDM *dm, const QString &table, const QString &rid, QList<FilterFieldDef> *fields,
                      QString *error)
{
    // The table name becomes part of the statement's text, as a placeholder cannot stand for it;
    // hence the check against the two known names. The rid is bound as a parameter.
    if (table != FrmFilterTable && table != RepFilterTable) {
        setError(error, QStringLiteral("not a panel table: %1").arg(table));
        return false;
    }
    DataPacket rows;
    if (!dm || !dm->Query(QStringLiteral("select * from %1 where RID = ? order by iOrder").arg(table), {rid}, &rows, error))
        return false;
    // Cleared only once the query has succeeded, so a failure leaves the caller's list as it was.
    // A rid without rows gives an empty list and true.
    fields->clear();
    for (int i = 0; i < rows.rows.size(); ++i)
        fields->append(FilterFieldDef::fromRow(rows, i));
    return true;
}

bool LookupSql(const FilterFieldDef &field, QString *sql, QString *error)
{
    for (const QString &name : {field.lookupTable, field.keyField, field.listField}) {
        if (!jet::isIdentifier(name)) {
            setError(error, QStringLiteral("not a table or field name: \"%1\"").arg(name));
            return false;
        }
    }
    *sql = QStringLiteral("select distinct %1, %2 from %3")
               .arg(jet::quoteIdentifier(field.keyField), jet::quoteIdentifier(field.listField),
                    jet::quoteIdentifier(field.lookupTable));
    // The text follows "where" unchanged and must be a complete condition; blanks alone count as
    // none.
    if (!field.where.trimmed().isEmpty())
        *sql += QStringLiteral(" where ") + field.where;
    return true;
}

void BuildFilterPanel(QGroupBox *box, const QList<FilterFieldDef> &fields, TDM *dm)
{
    if (!box)
        return;
    // A copy, because deleting a child takes it out of box->children() during the loop.
    const QObjectList earlier = box->children();
    for (QObject *child : earlier) {
        if (child->property(PanelProperty).toBool())
            delete child;
    }
    int right = 0;
    int bottom = 0;
    for (int i = 0; i < fields.size(); ++i) {
        const FilterFieldDef &field = fields.at(i);
        // Row 2 has y = 35 + 56 = 91: its widgets start at 86 and end at 108, and bottom becomes
        // 113.
        const int y = 35 + 28 * i;
        auto *label = new QLabel(field.fieldTitle, box);
        label->setProperty(PanelProperty, true);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setGeometry(0, y - 5, 65, 22);
        // A child added to a box that is already visible stays hidden until it is shown.
        label->show();
        bottom = y + 22;

        QWidget *input = makeInput(field, box, dm);
        // The label keeps its line, so the row still counts for the height but not for the width.
        if (!input)
            continue;
        input->setProperty(PanelProperty, true);
        input->setProperty(FieldNameProperty, field.fieldName);
        input->setProperty(KindProperty, field.dataType);
        const int width = field.width > 0 ? field.width : 120;
        input->setGeometry(70, y - 5, width, 22);
        input->show();
        label->setBuddy(input);
        right = qMax(right, 70 + width);
    }
    // The width can only grow over rebuilds, while the height follows the present rows. One input
    // of width 120 asks for 200 by 67.
    box->setMinimumSize(qMax(box->minimumWidth(), right + 10), bottom + 10);
}

// When the rows cannot be read, the panel already in the box stays.
bool BuildFilterPanel(QGroupBox *box, const QString &rid, TDM *dm, const QString &table, QString *error)
{
    QList<FilterFieldDef> fields;
    if (!ReadFilterFields(dm, table, rid, &fields, error))
        return false;
    BuildFilterPanel(box, fields, dm);
    return true;
}

QList<FilterInput> FilterInputs(const QGroupBox *box)
{
    QList<FilterInput> inputs;
    if (!box)
        return inputs;
    for (const QObject *child : box->children()) {
        const QVariant kind = child->property(KindProperty);
        // The kind is set on inputs alone, so it decides which children count.
        if (!kind.isValid())
            continue;   // labels
        FilterInput in;
        in.fieldName = child->property(FieldNameProperty).toString();
        in.dataType = kind.toInt();
        if (const auto *edit = qobject_cast<const QLineEdit *>(child))
            in.text = edit->text();
        else if (const auto *combo = qobject_cast<const QComboBox *>(child))
            in.text = combo->currentText();
        else if (const auto *check = qobject_cast<const QCheckBox *>(child))
            in.checked = check->isChecked();
        inputs.append(in);
    }
    return inputs;
}

// Stops at the first bad box in order of creation. The message pointer must not be null; the input
// pointer may be.
bool FindInputTypo(const QGroupBox *box, QString *message, QWidget **input)
{
    if (!box)
        return false;
    for (QObject *child : box->children()) {
        auto *edit = qobject_cast<QLineEdit *>(child);
        if (!edit)
            continue;
        const int kind = child->property(KindProperty).toInt();
        const QString typed = edit->text();
        QString what;
        if (kind == FilterInput::Number && !typed.trimmed().isEmpty()) {
            QVariant number;
            if (!ConditionBuilder::parseNumber(typed, &number))
                what = QStringLiteral("不是数字，请重新输入。");
        } else if (kind == FilterInput::Date && !ConditionBuilder::isEmptyDate(typed)) {
            // The mask lets in digits, not only real dates: 2024-02-30 fits it and is caught here,
            // as is a half-typed date.
            if (!QDate::fromString(typed.trimmed(), QStringLiteral("yyyy-MM-dd")).isValid())
                what = QStringLiteral("不是有效的日期，请按“年-月-日”输入，例如 2024-05-01。");
        }
        if (what.isEmpty())
            continue;
        QString title;
        // The link runs from label to input, so the title is found by looking for the label whose
        // buddy is this box.
        for (QObject *other : box->children()) {
            const auto *label = qobject_cast<QLabel *>(other);
            if (label && label->buddy() == edit)
                title = label->text();
        }
        *message = QStringLiteral("“%1”中的“%2”").arg(title, typed.trimmed()) + what;
        if (input)
            *input = edit;
        return true;
    }
    return false;
}

bool BuildFilterSql(const QGroupBox *box, const QStringList &tableColumns, SqlCondition *condition, QString *error)
{
    return ConditionBuilder(tableColumns).build(FilterInputs(box), condition, error);
}

void EditFilterFields(const QString &rid, QWidget *parent)
{
    if (!golPub)
        return;
    // Checked before the editor is created, so a refused operator never sees it.
    if (!golPub->isSys) {
        golPub->ShowMsg(QStringLiteral("0011"), false);
        return;
    }
    TFrmFrmFind editor(parent);
    editor.PanelRID = rid;
    Prompts::run(&editor);
}

} // namespace client
