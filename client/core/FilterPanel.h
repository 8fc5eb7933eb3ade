#pragma once

#include "ConditionBuilder.h"

#include "common/DataPacket.h"

#include <QList>
#include <QString>

class QGroupBox;
class QWidget;
class TDM;

// One row of a panel definition (S_FrmFilter for list windows, S_RepFilter for reports).
struct FilterFieldDef
{
    QString rid;
    int order = 0;
    QString fieldName;     // the listed table's column the input restricts
    QString fieldTitle;    // the label
    int dataType = 0;      // FilterInput::Kind; any other value: a label and no input
    int width = 120;
    QString lookupTable;   // FTabName, FKeyField, FListField, FWhere: the lookup of kinds 4 and 5
    QString keyField;
    QString listField;
    QString where;

    static FilterFieldDef fromRow(const DataPacket &packet, int row);
};

// Filter panels generated from their definition rows: a label and an input per row inside a
// group box, and the condition the inputs add up to.
namespace client {

extern const QString FrmFilterTable;   // "S_FrmFilter"
extern const QString RepFilterTable;   // "S_RepFilter"

// The definition rows of `rid` in `table` (one of the two above), by iOrder.
bool ReadFilterFields(TDM *dm, const QString &table, const QString &rid, QList<FilterFieldDef> *fields,
                      QString *error = nullptr);

// The lookup statement of a kind 4 or 5 row: the distinct key and shown values of its table,
// restricted by its condition text when there is one. Table and column names must be identifiers;
// the condition text is the administrator's and goes as it stands.
bool LookupSql(const FilterFieldDef &field, QString *sql, QString *error = nullptr);

// Creates the labels and inputs of the rows in `box` (removing earlier ones): row i at
// y = 35 + 28·i, labels right-aligned up to x = 65, inputs from x = 70 with their width. Kind 5
// lists are filled from their lookup when built, kind 4 lists too; a lookup that fails leaves
// its list empty and is logged.
void BuildFilterPanel(QGroupBox *box, const QList<FilterFieldDef> &fields, TDM *dm);
// Reads the rows of `rid` and builds the panel; false with the reason when they cannot be read.
bool BuildFilterPanel(QGroupBox *box, const QString &rid, TDM *dm, const QString &table = FrmFilterTable,
                      QString *error = nullptr);

// The inputs of a built panel in their order, as the operator left them.
QList<FilterInput> FilterInputs(const QGroupBox *box);
// The first number or date box holding text that is no number or date: the operator's message (in
// Chinese, naming the box's label) and the box; false when every box can be read.
bool FindInputTypo(const QGroupBox *box, QString *message, QWidget **input = nullptr);
// The panel's condition over the listed table's columns.
bool BuildFilterSql(const QGroupBox *box, const QStringList &tableColumns, SqlCondition *condition,
                    QString *error = nullptr);

// The filter-field editor for `rid`, modal. Panel rows may name any table and column, so only a
// system operator may edit them: anyone else gets message 0011 and no editor.
void EditFilterFields(const QString &rid, QWidget *parent = nullptr);

} // namespace client
