#pragma once

#include "client/core/ConditionBuilder.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class ClientDataSet;

// What a report's grid and chart take from its layout rows in dit_Grid, and the chart's points
// and the grid's groups taken from its rows. Nothing here knows a window.
namespace backoffice {

struct ReportColumns
{
    QList<DataGrid::Column> columns;   // the shown rows, in ShowOrder
    QStringList sumFields;             // isSum: group rows show their sums
    QStringList labelTitles;           // the X chooser: FileTitle of the label columns
    QStringList valueTitles;           // the Y chooser: FileTitle of the value columns (DataType 2)
};

// A report's layout: the shown rows become the grid's columns. A count wins over a sum in the
// footer; the group rows still show the sum.
ReportColumns reportColumns(const QList<GridLayoutRow> &rows);

// The field of the layout row whose FileTitle is `title`; empty when none is.
QString fieldOfTitle(const QList<GridLayoutRow> &rows, const QString &title);

// The first layout of a report: one row per result column in column order, titled by its name;
// number columns may go on the chart's value axis.
QList<GridLayoutStore::SeedColumn> seedColumns(const QList<FieldDef> &fields);

struct ChartPoint
{
    QString label;
    double value = 0;
};

// One point per label over the rows of the dataset as it is (the rows fetched so far), in the order
// the labels first appear, with the values of that label's rows added up: a card on three rows
// is one bar. A row whose value is empty counts as 0; an unknown column gives no points.
QList<ChartPoint> chartPoints(const ClientDataSet &rows, const QString &labelField, const QString &valueField);

// A pie of at most `slices` slices: the largest points, and the rest summed into one slice
// labelled `other`. Points of no value or below it are left out: a pie cannot show them.
QList<ChartPoint> pieSlices(const QList<ChartPoint> &points, int slices, const QString &other);

struct ReportGroup
{
    QVariant value;                    // the grouped column's value
    QList<int> rows;                   // the dataset's rows, in its order
    QHash<QString, QVariant> sums;     // by field as given; Currency for money, else its type's sum
};

// The dataset's rows grouped by one column, the groups in the order of their values (empty first).
QList<ReportGroup> groupRows(const ClientDataSet &rows, const QString &field, const QStringList &sumFields);

// Grouping done by the server over a report's whole result, not over the rows a counter has read:
// one row per value of `field` (the empty one first), the column itself, its row count under
// GroupRowsColumn and the sum of each of `sumFields` under its own name.
inline constexpr char GroupRowsColumn[] = "qm_rows";
SqlCondition groupsStatement(const SqlCondition &report, const QString &field, const QStringList &sumFields);
// The report's rows of one group, in the report's order.
SqlCondition groupRowsStatement(const SqlCondition &report, const QString &field, const QVariant &value);

} // namespace backoffice
