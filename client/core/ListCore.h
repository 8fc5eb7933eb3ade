#pragma once

#include "ConditionBuilder.h"
#include "TypeTree.h"
#include "client/grid/DataGrid.h"
#include "common/DataPacket.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

class DataGrid;
class TDM;
class TRemoteDataSet;

// One way of grouping a list: where the tree's entries come from and the column they restrict.
struct TreeMode
{
    enum Source {
        ValueList,   // a value list of S_Dit, by its name
        Category,    // the entries of a base-type category, by its number
    };
    Source source = ValueList;
    QString list;        // the S_Dit list name (ValueList)
    int category = 0;    // the category number (Category)
    QString column;      // the listed table's column an entry restricts

    static TreeMode valueList(const QString &list, const QString &column) { return {ValueList, list, 0, column}; }
    static TreeMode ofCategory(int category, const QString &column) { return {Category, {}, category, column}; }
};

// The list behind a list window or a picker: every row of one table read through one provider,
// narrowed by one condition at a time (a grouping-tree entry, a filter panel or a search), shown
// in a grid with title sorting. Every reload starts from the base query and drops the title
// order. Column names from definitions are checked against the table's columns as the list read
// them; every value is bound.
//
// The list is read a page at a time: the first page when it opens, the next ones as the grid
// scrolls to its end, all from one snapshot the server keeps, in an order that ends on the table's
// key so that a list read again comes in the same order. Ctrl+End reopens it at its end in the
// reverse of that order, so the last page is read at once however long the list. The grid's footers (sums, counts)
// come from the server for the whole result, and a title click on a list not all here has the
// server order it.
class ListCore : public QObject
{
    Q_OBJECT
public:
    ListCore(TDM *dm, const QString &table, const QString &provider, QObject *parent = nullptr);
    ~ListCore() override;

    TDM *dm() const { return m_dm; }
    TRemoteDataSet *dataSet() const { return m_dataSet; }
    QString table() const { return m_table; }
    // "select * from " and the table.
    QString baseQuery() const { return m_baseQuery; }

    void setGrid(DataGrid *grid);
    DataGrid *grid() const { return m_grid; }

    // Reopens the list with the base query and the condition (none when empty). false with the
    // server's reason; the list is then empty.
    bool ReloadList(const SqlCondition &condition = {}, QString *error = nullptr);
    // Reopens with the condition in force.
    bool Refresh(QString *error = nullptr);
    // Reopens in the server's order of a column (with the condition in force).
    bool SortBy(const QString &field, Qt::SortOrder order, QString *error = nullptr);
    // Reopens at the list's end (its last page read backwards, the rows before as the grid scrolls
    // up), or at its start again; the condition and the order stay.
    bool JumpTo(bool end, QString *error = nullptr);
    // Rows read at opening and at each further fetch.
    static constexpr int FirstPage = 100;
    static constexpr int NextPages = 1000;
    SqlCondition condition() const { return m_condition; }
    // A condition every reload keeps besides the chosen one (a window's fixed part of its list),
    // joined to it by "and"; it takes effect at the next reload.
    void setScope(const SqlCondition &scope) { m_scope = scope; }
    SqlCondition scope() const { return m_scope; }
    // The order of a list no title click has ordered (the table's key when not set), e.g. the
    // newest bills first; the key follows it in the same direction.
    void setDefaultOrder(const QString &column, Qt::SortOrder order);
    // The table's columns as the last successful read gave them.
    QStringList columns() const { return m_columns; }
    bool isEmpty() const;

    // The condition builder over this table's columns.
    ConditionBuilder builder() const
    {
        ConditionBuilder b(m_columns);
        b.setTable(m_table);
        return b;
    }

    // Grouping tree.
    void setTree(QTreeWidget *tree);
    QTreeWidget *tree() const { return m_tree; }
    bool fillTree(const TreeMode &mode, QString *error = nullptr);
    // A chosen entry: the "all" entry lists every row, another one the rows whose column holds its
    // text. No entry: nothing happens (true).
    bool treeEntryChosen(QTreeWidgetItem *item, QString *error = nullptr);

    // Filter panel inputs, joined by "and"; the panel's condition replaces any other.
    bool find(const QList<FilterInput> &inputs, QString *error = nullptr);
    // Any of the columns contains the text; empty text lists every row.
    bool search(const QStringList &columns, const QString &text, QString *error = nullptr);

signals:
    void reloaded();
    // A reopen or a lost cursor could not be mended: the list shows what it has.
    void failed(const QString &error);

private:
    bool open(QString *error, bool atEnd = false);
    void askTotals();
    void footersChanged();
    void resumeAfterLostCursor();
    QString orderClause(bool reversed = false) const;

    TDM *m_dm;
    TRemoteDataSet *m_dataSet;
    QString m_table;
    QString m_baseQuery;
    SqlCondition m_condition;
    SqlCondition m_scope;
    QString m_order;              // "order by ..." of a title sort done by the server, or empty
    QString m_orderColumn;        // the column of that order, as the statement names it
    QString m_orderField;
    Qt::SortOrder m_orderDirection = Qt::AscendingOrder;
    QString m_defaultOrder;
    Qt::SortOrder m_defaultDirection = Qt::AscendingOrder;
    QStringList m_columns;
    QList<FieldDef> m_fields;     // as the last open gave them
    bool m_resuming = false;
    QPointer<DataGrid> m_grid;
    QPointer<QTreeWidget> m_tree;
};
