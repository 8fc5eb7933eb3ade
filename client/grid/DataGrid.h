#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <functional>

class ClientDataSet;
class DataSetModel;
class GridFooter;
class GridLayoutStore;
class GridSortModel;
class LedgerMoneyDelegate;
struct GridLayoutRow;

// Holds a widget's painting for a scope. On leaving it gives back the widget's own setting, not the
// state it found: a parent switching pages holds its children for a moment, and taking that over
// would leave the widget unpainted for good.
class PaintHold
{
public:
    explicit PaintHold(QWidget *widget)
        : m_widget(widget)
        , m_heldAlready(widget && widget->testAttribute(Qt::WA_ForceUpdatesDisabled))
    {
        if (m_widget)
            m_widget->setUpdatesEnabled(false);
    }
    ~PaintHold()
    {
        if (m_widget && !m_heldAlready)
            m_widget->setUpdatesEnabled(true);
    }
    PaintHold(const PaintHold &) = delete;
    PaintHold &operator=(const PaintHold &) = delete;

private:
    QWidget *m_widget;
    bool m_heldAlready;
};

// The client's data grid: a table over a ClientDataSet with its columns bound to fields by name,
// title sorting, movable and resizable columns, an optional footer row with sums and counts, row
// numbers in the indicator column ("序" over them, "栏注" beside the footer), striped rows and
// filler rows down to the footer, and money columns in the ledger style.
//
// The grid's columns are the design columns a window declares (setColumns), or every field of the
// dataset. They keep their settings, order and widths when the dataset is reloaded. Stripes and
// filler rows belong to grids with a footer row.
class DataGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QColor RowSingleColor READ rowSingleColor WRITE setRowSingleColor)
    Q_PROPERTY(QColor RowDoubleColor READ rowDoubleColor WRITE setRowDoubleColor)
    Q_PROPERTY(bool bFillCell READ fillCells WRITE setFillCells)
    Q_PROPERTY(int FooterRowCount READ footerRowCount WRITE setFooterRowCount)
public:
    enum class Footer { None, Sum, Count };

    struct Column
    {
        QString field;
        QString title;              // empty: the field's name
        int width = 80;
        bool visible = true;
        bool money = false;         // "￥#0.00"
        bool ledger = false;        // ledger-style drawing
        Footer footer = Footer::None;
        bool tabStop = true;
        bool readOnly = false;
        QMap<int, QString> valueTexts{}; // a coded column shown in words: code -> text
        bool dateOnly = false;      // a day, shown without its time of day (birthdays, end dates)

        // A column of `field` under `title`, `width` pixels wide, the rest as above.
        static Column of(const char *field, const QString &title, int width = 80)
        {
            Column c;
            c.field = QLatin1String(field);
            c.title = title;
            c.width = width;
            return c;
        }
    };

    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;

    void setDataSet(ClientDataSet *dataSet);
    ClientDataSet *dataSet() const;
    DataSetModel *dataModel() const { return m_dataModel; }
    GridSortModel *sortModel() const { return m_sortModel; }

    // When set, every edit of a cell goes to the handler, which changes the dataset itself
    // (rules that touch several fields, or refuse a value).
    void setEditHandler(std::function<bool(int sourceRow, const QString &field, const QVariant &value)> handler);
    // The font colour of every cell of a row, by its dataset row (a state shown by colour).
    void setRowColour(std::function<QColor(int sourceRow)> colour);

    // The design columns, in order. Fields of the dataset that are not among them are not shown.
    void setColumns(const QList<Column> &columns);
    // Back to the design columns (or every field of the dataset), before another layout is applied.
    void resetToDesign();
    // The columns in their current order (after moves by the operator).
    QList<Column> columns() const;
    const Column *column(const QString &field) const;
    void setColumn(const Column &column);       // by its field; ignored when not a grid column
    QString designTitle(const QString &field) const;
    int columnPosition(const QString &field) const;   // -1 when not a grid column
    void moveColumn(const QString &field, int position);
    void setColumnWidth(const QString &field, int width);
    int modelColumn(const QString &field) const;      // the dataset's field index, -1 when absent
    using QTableView::setColumnWidth;
    using QTableView::columnWidth;

    // Dictionary layouts (dit_Grid): applies the rows of `name`, or seeds them from the grid's
    // columns when there are none. false with the reason on a local database error; the columns
    // applied so far stay.
    bool loadLayout(GridLayoutStore &store, const QString &name, QString *error = nullptr);
    // Stores the current order and widths into the layout's rows.
    bool saveLayout(GridLayoutStore &store, const QString &name, QString *error = nullptr) const;
    // The apply step alone, rows in ShowOrder order.
    void applyLayout(const QList<GridLayoutRow> &rows);

    // Title sorting (the first click on a title sorts ascending, the next flips).
    void sortByField(const QString &field, Qt::SortOrder order);
    void clearSort();
    // A list whose rows are not all here is ordered by its source: a title click calls the
    // handler, which reopens the list in that order and then shows it with showSourceOrder().
    void setSourceSort(std::function<bool(const QString &field, Qt::SortOrder order)> handler);
    void showSourceOrder(const QString &field, Qt::SortOrder order);
    // A list whose rows are not all here goes to its end (Ctrl+End) by reopening there, read
    // backwards, and back to its start (Ctrl+Home) by reopening as it was: the handler is given
    // true for the end; it returns false when it could not, and the grid then reads what is missing.
    void setSourceJump(std::function<bool(bool toEnd)> handler);
    QString sortField() const;
    Qt::SortOrder sortOrder() const;

    // The dataset row under a grid row, and the grid row of the current record.
    int sourceRow(int gridRow) const;
    int gridRow(int sourceRow) const;

    QColor rowSingleColor() const { return m_rowSingle; }
    void setRowSingleColor(const QColor &c);
    QColor rowDoubleColor() const { return m_rowDouble; }
    void setRowDoubleColor(const QColor &c);
    bool fillCells() const { return m_fillCells; }
    void setFillCells(bool on);
    int footerRowCount() const { return m_footerRows; }
    void setFooterRowCount(int rows);   // 0 or 1
    QChar currencySymbol() const { return m_symbol; }

    // Footer cell of a column: the sum or the count of the grid's rows, or empty.
    QString footerText(const QString &field) const;
    QWidget *footerWidget() const;
    // Where the footer draws a column's value, and in which font: whole, never cut.
    struct FooterPlacement
    {
        QString text;   // empty: nothing drawn
        QRect rect;     // in the footer widget
        QFont font;
    };
    FooterPlacement footerPlacement(const QString &field) const;

    // What the indicator cell of a grid row shows: its record number.
    QString indicatorText(int row) const;
    static const QString TitleIndicator;    // "序"
    static const QString FooterIndicator;   // "栏注"

    // The background of a data row at a position among the visible rows (0 the first on screen),
    // or an invalid colour when the grid keeps the ordinary one.
    QColor stripeColor(int screenRow) const;

signals:
    // The columns' footers may have changed (new design columns, a layout applied).
    void footersChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // Tab walks the cells of the current row that the operator can change, then leaves the grid;
    // in a grid that changes nothing it leaves at once. Ctrl+Tab and Ctrl+PgUp/PgDn are the
    // window's (its pages), not the grid's.
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    friend class GridFooter;
    void modelWasReset();
    void applyColumns();
    void captureOrder();
    void columnResized(int logical, int oldSize, int newSize);
    void invalidateFooter();
    void followDataSetCursor(int sourceRow);
    bool stripesOn() const { return m_footerRows > 0; }
    int footerHeight() const;
    int firstScreenRow() const;
    int cellsRight() const;
    void paintFiller(QPainter &painter, int top, int screenRow);
    int indexOf(const QString &field) const;
    void ensureAllFieldColumns();
    // The rows before the first of a list opened at its end, the rows on screen kept in place.
    void fetchEarlierRows();
    bool jumpInSource(bool toEnd);
    int shownColumn() const;   // the current cell's column, or the first shown
    // The next (or previous) cell of the current row a Tab stops at; invalid at the row's end.
    QModelIndex nextStopInRow(bool next) const;

    DataSetModel *m_dataModel = nullptr;
    GridSortModel *m_sortModel = nullptr;
    QPointer<ClientDataSet> m_dataSet;
    QList<Column> m_columns;               // in display order
    QHash<QString, QString> m_designTitles;   // by lower-case field
    bool m_designed = false;               // columns declared by the window
    QList<Column> m_designColumns;
    bool m_applying = false;
    bool m_followingDataSet = false;
    QColor m_rowSingle;
    QColor m_rowDouble;
    bool m_fillCells = false;
    int m_footerRows = 0;
    QChar m_symbol = u'\uFFE5';
    GridFooter *m_footer = nullptr;
    LedgerMoneyDelegate *m_ledger = nullptr;
    mutable QHash<QString, QString> m_footerCache;
    mutable bool m_footerDirty = true;
    std::function<bool(int, const QString &, const QVariant &)> m_editHandler;
    std::function<QColor(int)> m_rowColour;
    std::function<bool(const QString &, Qt::SortOrder)> m_sourceSort;
    std::function<bool(bool)> m_sourceJump;
    bool m_totalsAsked = false;   // a read of the pending totals is queued
    QString m_sourceOrderField;   // the order the source gave the rows in, shown by the title
};
