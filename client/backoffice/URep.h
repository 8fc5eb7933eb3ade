#pragma once

#include "ReportStatement.h"

#include "client/core/FunctionTable.h"
#include "client/core/GridPrinter.h"
#include "client/core/UBase.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include <QHash>
#include <QList>
#include <memory>

namespace Ui { class FrmRep; }
class ClientDataSet;
class DataGrid;
class QChart;
class QChartView;
class QGroupBox;
class QMenu;
class QTreeWidget;
class TRemoteDataSet;
class QTreeWidgetItem;

// The report window: one catalogue row (S_Rep) run over a period and the inputs of its query
// panel, shown in a read-only grid with the server's sums in the footer, grouped by a column on
// demand, charted and printed. The report is run only by the operator ("查询" or the panel's
// "确定"). Rows come a page at a time as the grid scrolls; the server groups the whole result
// and a group's rows are read when it is opened; printing reads the rest.
class TFrmRep : public TFrmBase
{
    Q_OBJECT
public:
    enum class Series { Bar, HorizontalBar, Pie };

    explicit TFrmRep(const client::ReportRequest &definition, QWidget *parent = nullptr);
    ~TFrmRep() override;

    const client::ReportRequest &definition() const { return m_definition; }

    // The panel inputs from the report's S_RepFilter rows.
    bool BuildQueryPanel(QString *error = nullptr);
    // The panel's condition as the operator left it; false with the reason for an input that
    // cannot be read.
    bool BuildPanelCondition(SqlCondition *condition, QString *error = nullptr) const;
    // Assembles and runs the statement: the panel's inputs only when `withPanel`. false when it
    // did not run (no base query, or an error, which was shown).
    bool RunReportQuery(bool withPanel);
    void LoadReportColumns();
    void SaveReportColumns();
    // The "时段" entry `tag` sets the two date boxes; the report is not run.
    void SetReportPeriod(int tag);

    void Find();            // "查询": period and fixed condition
    void Ok();              // "确定" under the panel: with the panel's condition
    void RefreshReport();   // the same statement again
    void PrintReport();     // the print preview of what the window shows: the grid, or its groups
    // What is printed: the title, the period (and the grouping) under it, the rows as shown (group
    // rows with their subtotals when grouped) and the grand total.
    GridPrinter::Table printTable() const;
    void EditColumns();     // "编辑显示列"
    void ToggleInfo();      // "隐藏/显示信息栏"

    // Grouping by a column (empty: none): the group rows carry the sums of the summed columns.
    void GroupBy(const QString &field);
    // At most this many groups are shown; a short result (ShortResult rows) opens every group.
    static constexpr int MaxGroups = 10000;
    static constexpr int ShortResult = 5000;
    static constexpr int GroupPage = 1000;
    QString groupField() const { return m_groupField; }

    // The chart: which series shows, and the columns of its labels and values by their titles.
    void ShowSeries(Series series);
    Series activeSeries() const { return m_series; }
    void ChooseLabel(const QString &title);
    void ChooseValue(const QString &title);
    QString labelField() const { return m_labelField; }
    QString valueField() const { return m_valueField; }
    // Draws the chart again from the rows read so far.
    void RebuildChart();

    // The statement last run with its values.
    SqlCondition lastStatement() const { return m_lastStatement; }

    DataGrid *grid() const;
    TRemoteDataSet *dataSet() const { return m_data; }
    QTreeWidget *groupTree() const;
    QGroupBox *panel() const;
    QChart *chart() const { return m_chart; }
    QMenu *gridMenu() const { return m_gridMenu; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool openDataSet(QString *error);
    void askTotals();
    void afterOpen();
    void chooseColumn(const QString &title, QString *field);
    void fillGroupChoices();
    void showGroups();
    void resumeAfterLostCursor();
    bool fetchAllRows();
    void showError(const QString &error);
    bool readPeriod(QString *error);

    std::unique_ptr<Ui::FrmRep> ui;
    client::ReportRequest m_definition;
    backoffice::ReportStatement m_statement;
    TRemoteDataSet *m_data = nullptr;
    QList<GridLayoutRow> m_layout;
    QStringList m_sumFields;
    QString m_groupField;
    // The groups as the server summed them; the rows of each group of a short result (indexes
    // into the report's rows), or of a long one the group's own read while it is open; and the
    // columns shown, for the rows a group gets when it is opened.
    TRemoteDataSet *m_groups = nullptr;
    QList<QList<int>> m_groupRows;
    QHash<QTreeWidgetItem *, TRemoteDataSet *> m_groupReads;
    QList<DataGrid::Column> m_groupColumns;
    void fillGroup(QTreeWidgetItem *group);
    void addGroupRows(QTreeWidgetItem *group, const ClientDataSet &rows, const QList<int> &which);
    void readMoreOfGroup(QTreeWidgetItem *more);
    void dropGroupReads();
    void fitGroupColumns();
    QString m_labelField;
    QString m_valueField;
    Series m_series = Series::Bar;
    SqlCondition m_lastStatement;
    SqlCondition m_rowsStatement;   // the same rows in no order: for their totals and groups
    QChart *m_chart = nullptr;
    QChartView *m_chartView = nullptr;
    QMenu *m_gridMenu = nullptr;
    int m_dragSection = -1;
    bool m_ready = false;   // the form is set up: events before it find no widgets
    bool m_shown = false;
    bool m_closed = false;
    bool m_resuming = false;
};
