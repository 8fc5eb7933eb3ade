/*
 * Shows a ClientDataSet as a table: rows pass from the dataset through DataSetModel and
 * GridSortModel to the view. The list m_columns holds the order, widths, titles and formats;
 * applyColumns pushes it to the header, delegates and models, while captureOrder and columnResized
 * bring the user's header drags back into it. The current row is kept in step with the dataset's
 * in both directions. Footer texts are computed on demand and cached until invalidateFooter marks
 * them stale. For a paged list, further rows are read on cursor keys and scrolling, and totals
 * come from the source.
 */
#include "DataGrid.h"

#include "GridLayoutStore.h"
#include "GridSortModel.h"
#include "LedgerMoney.h"
#include "LedgerMoneyDelegate.h"

#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTimer>

// Drawn in the corner button by eventFilter, above the record numbers.
const QString DataGrid::TitleIndicator = QStringLiteral("序");
const QString DataGrid::FooterIndicator = QStringLiteral("栏注");

namespace {

// The indicator texts sit 2 pixels right of a cell's left edge and 2 below its top.
void drawIndicatorText(QPainter *painter, const QRect &rect, const QString &text, const QColor &color)
{
    painter->save();
    painter->setPen(color);
    painter->drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

// Draws a blank section in the widget's own style, so the footer and the corner look like the real
// header. Text is left to the caller, who draws it afterwards.
void drawHeaderCell(QPainter *painter, const QRect &rect, QWidget *widget)
{
    QStyleOptionHeader opt;
    opt.initFrom(widget);
    opt.rect = rect;
    opt.state |= QStyle::State_Raised;
    opt.position = QStyleOptionHeader::Middle;
    widget->style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, widget);
}

// Override cursors form a stack, so a set needs exactly one restore. Tying both to a scope keeps
// them paired on early returns as well.
struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// The indicator column: record numbers and the current row's state mark.
class GridIndicator : public QHeaderView
{
public:
    explicit GridIndicator(DataGrid *grid)
        : QHeaderView(Qt::Vertical, grid)
        , m_grid(grid)
    {
        // A header made by hand is not clickable by default; without this a click on a record
        // number would not select its row.
        setSectionsClickable(true);
        setHighlightSections(false);
    }

protected:
    // Paints the section without the base class, because the number comes from the grid's
    // indicatorText and not from the model's header data.
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        opt.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
        drawIndicatorText(painter, rect, m_grid->indicatorText(logicalIndex), palette().color(QPalette::ButtonText));

        if (m_grid->currentIndex().isValid() && m_grid->currentIndex().row() == logicalIndex)
            paintStateMark(painter, rect);
    }

    // Leaves room for the number, the state mark and a gap. A text 30 pixels wide needs 38 with
    // its margin; if the base asks for 25, the section becomes 38 + 10 + 4 = 52 wide.
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
        // The number shown, which need not be the row's own (a list read from its end).
        const int number = fontMetrics().horizontalAdvance(m_grid->indicatorText(logicalIndex)) + 8;
        s.setWidth(qMax(s.width(), number) + MarkWidth + 4);
        return s;
    }

private:
    static constexpr int MarkWidth = 10;

    void paintStateMark(QPainter *painter, const QRect &rect) const
    {
        const QRect mark(rect.right() - MarkWidth, rect.top(), MarkWidth, rect.height());
        painter->save();
        painter->setPen(palette().color(QPalette::ButtonText));
        const ClientDataSet *ds = m_grid->dataSet();
        const auto state = ds ? ds->state() : ClientDataSet::State::Browse;
        if (state == ClientDataSet::State::Insert) {
            painter->drawText(mark, Qt::AlignCenter, QStringLiteral("*"));
        } else if (state == ClientDataSet::State::Edit) {
            painter->drawText(mark, Qt::AlignCenter, QStringLiteral("I"));
        } else {
            const int cy = mark.center().y();
            // With the strip starting at 40 and its middle at 10, the corners are (42, 6), (42,
            // 14) and the tip (46, 10).
            const QPoint tri[3] = {QPoint(mark.left() + 2, cy - 4), QPoint(mark.left() + 2, cy + 4),
                                   QPoint(mark.left() + 6, cy)};
            painter->setBrush(palette().color(QPalette::ButtonText));
            painter->drawPolygon(tri, 3);
        }
        painter->restore();
    }

    DataGrid *m_grid;
};

// The footer row under the data rows: "栏注" in the indicator cell, sums and counts under their columns.
class GridFooter : public QWidget
{
public:
    explicit GridFooter(DataGrid *grid)
        : QWidget(grid)
        , m_grid(grid)
    {
        setObjectName(QStringLiteral("footer"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The footer begins under the indicator column, while section positions count from the
        // viewport. Everything drawn under a column is therefore shifted right by this width,
        // which is 0 when the indicator is hidden.
        const int indicator = m_grid->verticalHeader()->isVisible() ? m_grid->verticalHeader()->width() : 0;
        const QColor text = palette().color(QPalette::ButtonText);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        if (indicator > 0) {
            const QRect cell(0, 0, indicator, height());
            drawHeaderCell(&painter, cell, this);
            drawIndicatorText(&painter, cell, DataGrid::FooterIndicator, text);
        }
        // A column scrolled partly out to the left has a negative position; the clip keeps it from
        // painting over the indicator cell.
        painter.setClipRect(QRect(indicator, 0, width() - indicator, height()));
        const QHeaderView *header = m_grid->horizontalHeader();
        for (const DataGrid::Column &c : m_grid->columns()) {
            const int logical = m_grid->modelColumn(c.field);
            if (logical < 0 || header->isSectionHidden(logical))
                continue;
            drawHeaderCell(&painter, QRect(indicator + header->sectionViewportPosition(logical), 0, header->sectionSize(logical), height()), this);
        }
        // The values after every cell: a value wider than its cell reaches into cells on its left.
        painter.setPen(text);
        for (const DataGrid::Column &c : m_grid->columns()) {
            // The placement brings the text, its rectangle and a font that may have been shrunk
            // for this value, so the font is set anew before drawing.
            const DataGrid::FooterPlacement place = m_grid->footerPlacement(c.field);
            if (place.text.isEmpty())
                continue;
            painter.setFont(place.font);
            painter.drawText(place.rect, Qt::AlignRight | Qt::AlignVCenter, place.text);
        }
    }

private:
    DataGrid *m_grid;
};

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent)
{
    setVerticalHeader(new GridIndicator(this));
    // Rows cannot be dragged to another height. The footer and the filler rows take the default
    // section size as their height, so equal rows keep them matching the data.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalScrollMode(ScrollPerItem);
    QHeaderView *h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(true);
    // Section -1 means that no title carries the sort arrow.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    // A dragged title changes the header alone; captureOrder copies the new order into m_columns,
    // from which layouts are saved.
    connect(h, &QHeaderView::sectionMoved, this, [this] { captureOrder(); });
    connect(h, &QHeaderView::sectionResized, this, &DataGrid::columnResized);
    connect(h, &QHeaderView::geometriesChanged, this, [this] {
        if (m_footer)
            m_footer->update();
    });

    // One delegate serves all ledger columns. The view does not take ownership of a column
    // delegate, so the grid is its parent.
    m_ledger = new LedgerMoneyDelegate(this);
    m_footer = new GridFooter(this);
    m_footer->hide();

    // QTableView offers no accessor for its corner button, so it is looked up by type, and
    // eventFilter paints it.
    if (auto *corner = findChild<QAbstractButton *>())
        corner->installEventFilter(this);
}

DataGrid::~DataGrid() = default;

// Builds a new pair of models for the dataset, or leaves the grid without models when given null.
// Handlers, row colours and the currency symbol are kept in the grid because the models holding
// them are replaced here.
void DataGrid::setDataSet(ClientDataSet *dataSet)
{
    // Otherwise the former dataset would go on moving this grid's cursor and dropping its totals.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    // The view lets go of the model before it is deleted, and the sort model goes before the data
    // model it reads from.
    setModel(nullptr);
    delete m_sortModel;
    delete m_dataModel;
    m_sortModel = nullptr;
    m_dataModel = nullptr;
    m_dataSet = dataSet;
    if (!dataSet) {
        invalidateFooter();
        return;
    }
    m_dataModel = new DataSetModel(dataSet, this);
    m_sortModel = new GridSortModel(this);
    m_sortModel->setCurrencySymbol(m_symbol);
    m_sortModel->setSourceModel(m_dataModel);
    // Passing the stored handler through the setter again wraps it for the new sort model;
    // setSourceSort below does the same.
    setEditHandler(m_editHandler);
    m_sortModel->setRowColour(m_rowColour);
    setSourceSort(m_sourceSort);
    setModel(m_sortModel);
    // Switching sorting on sorts at once by the section under the arrow, so the arrow is taken
    // away first to keep the dataset's own order.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);

    // Connected after setModel, so the view and its headers have dealt with a reset before
    // modelWasReset arranges the columns.
    connect(m_sortModel, &QAbstractItemModel::modelReset, this, &DataGrid::modelWasReset);
    connect(m_sortModel, &QAbstractItemModel::rowsInserted, this, &DataGrid::invalidateFooter);
    connect(m_sortModel, &QAbstractItemModel::rowsRemoved, this, &DataGrid::invalidateFooter);
    connect(m_sortModel, &QAbstractItemModel::dataChanged, this, &DataGrid::invalidateFooter);
    connect(m_sortModel, &QAbstractItemModel::layoutChanged, this, &DataGrid::invalidateFooter);
    connect(dataSet, &ClientDataSet::currentChanged, this, &DataGrid::followDataSetCursor);
    connect(dataSet, &ClientDataSet::fetchFailed, this, &DataGrid::invalidateFooter);
    connect(dataSet, &ClientDataSet::totalsChanged, this, &DataGrid::invalidateFooter);
    // The rows of a list opened at its end are numbered by the count: the numbers, and the
    // indicator column's width, follow it.
    connect(dataSet, &ClientDataSet::totalsChanged, this, [this] {
        // With no rows the last section would be -1, hence the test for a row count above zero.
        if (m_sortModel && m_sortModel->rowCount() > 0)
            verticalHeader()->headerDataChanged(Qt::Vertical, 0, m_sortModel->rowCount() - 1);
        updateGeometries();
        verticalHeader()->viewport()->update();
    });
    connect(dataSet, &ClientDataSet::stateChanged, verticalHeader()->viewport(), qOverload<>(&QWidget::update));
    // Attaching a filled model sends no reset to the connection just made, so the first
    // arrangement of the columns is asked for directly.
    modelWasReset();
}

// The colour is asked by dataset row, not by the row's place on the screen, so it stays with its
// record when the grid is sorted. It may be set before there is a dataset.
void DataGrid::setRowColour(std::function<QColor(int sourceRow)> colour)
{
    m_rowColour = std::move(colour);
    if (m_sortModel)
        m_sortModel->setRowColour(m_rowColour);
    viewport()->update();
}

// The sort model reports an edit by column number; the wrapper turns that into the field name the
// handler expects. The handler itself stays in the grid and is attached again for a later dataset.
void DataGrid::setEditHandler(std::function<bool(int, const QString &, const QVariant &)> handler)
{
    m_editHandler = std::move(handler);
    if (!m_sortModel)
        return;
    // An empty handler is passed on as empty: a wrapper around it would look like a handler and
    // throw when called.
    if (!m_editHandler) {
        m_sortModel->setEditHandler({});
        return;
    }
    m_sortModel->setEditHandler([this](int sourceRow, int sourceColumn, const QVariant &value) {
        // A column outside the dataset's fields is answered with false without asking the handler.
        if (!m_dataSet || sourceColumn < 0 || sourceColumn >= m_dataSet->fields().size())
            return false;
        return m_editHandler(sourceRow, m_dataSet->fields().at(sourceColumn).name, value);
    });
}

ClientDataSet *DataGrid::dataSet() const
{
    return m_dataSet;
}

// Field names match without regard to case. The first match counts, and -1 means the grid has no
// such column.
int DataGrid::indexOf(const QString &field) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The dataset's field index serves as the model column and so as the header's logical index, which
// dragging does not change. It is -1 without a dataset or for an unknown field.
int DataGrid::modelColumn(const QString &field) const
{
    return m_dataSet && m_dataModel ? m_dataSet->fieldIndex(field) : -1;
}

// Goes back to the columns last given to setColumns. If none were given the list starts empty and
// is refilled with the dataset's fields at the default width.
void DataGrid::resetToDesign()
{
    m_columns = m_designColumns;
    ensureAllFieldColumns();
    applyColumns();
    invalidateFooter();
}

void DataGrid::setColumns(const QList<Column> &columns)
{
    // From here on the dataset's other fields are no longer added as columns, even when the list
    // given is empty.
    m_designed = true;
    m_designColumns = columns;
    m_columns = columns;
    m_designTitles.clear();
    // Titles are kept under lower-case names so that designTitle finds them in whatever case the
    // field is written, and they stay available after a layout has replaced the shown ones.
    for (const Column &c : columns)
        m_designTitles.insert(c.field.toLower(), c.title);
    ensureAllFieldColumns();
    applyColumns();
    invalidateFooter();
    emit footersChanged();
}

QList<DataGrid::Column> DataGrid::columns() const
{
    return m_columns;
}

// The pointer leads into m_columns, so it must not be kept across a call that moves, adds or
// replaces columns. It is null for an unknown field.
const DataGrid::Column *DataGrid::column(const QString &field) const
{
    const int i = indexOf(field);
    return i >= 0 ? &m_columns[i] : nullptr;
}

// Replaces the settings in place, so the column keeps its position; a field the grid does not have
// is ignored.
void DataGrid::setColumn(const Column &column)
{
    const int i = indexOf(column.field);
    if (i < 0)
        return;
    m_columns[i] = column;
    applyColumns();
    invalidateFooter();
    emit footersChanged();
}

QString DataGrid::designTitle(const QString &field) const
{
    return m_designTitles.value(field.toLower());
}

int DataGrid::columnPosition(const QString &field) const
{
    return indexOf(field);
}

// The position counts hidden columns too and is brought into range: among five columns, 9 becomes
// 4 and -2 becomes 0.
void DataGrid::moveColumn(const QString &field, int position)
{
    const int from = indexOf(field);
    if (from < 0)
        return;
    m_columns.move(from, qBound(0, position, int(m_columns.size()) - 1));
    applyColumns();
}

void DataGrid::setColumnWidth(const QString &field, int width)
{
    const int i = indexOf(field);
    if (i < 0 || width <= 0)
        return;
    m_columns[i].width = width;
    applyColumns();
}

// For a grid without designed columns, appends the fields still missing. Columns already there are
// skipped, so a reload keeps their widths and order.
void DataGrid::ensureAllFieldColumns()
{
    if (m_designed || !m_dataSet)
        return;
    for (const FieldDef &f : m_dataSet->fields()) {
        if (indexOf(f.name) >= 0)
            continue;
        Column c;
        c.field = f.name;
        c.width = horizontalHeader()->defaultSectionSize();
        m_columns.append(c);
    }
}

void DataGrid::modelWasReset()
{
    // A reload drops the title order; the columns keep their settings.
    clearSort();
    // A reload can bring new fields, so the list is completed before applyColumns binds it to the
    // model.
    ensureAllFieldColumns();
    applyColumns();
    invalidateFooter();
}

// Carries m_columns over to the header, the delegates and the models. It does nothing until there
// is a model, which is why setters may be called earlier: setDataSet gets here through
// modelWasReset.
void DataGrid::applyColumns()
{
    if (!m_sortModel || !m_dataModel)
        return;
    // Moving and resizing sections sends the same signals as the user's drags. The flag keeps
    // captureOrder and columnResized from writing half-applied settings back into the list being
    // read.
    m_applying = true;
    QHeaderView *h = horizontalHeader();
    const int count = m_dataModel->columnCount();
    // Delegates are cleared from all columns first, since one that is no longer a ledger column
    // would otherwise keep its old delegate.
    for (int logical = 0; logical < count; ++logical)
        setItemDelegateForColumn(logical, nullptr);

    QSet<int> placed, money, readOnly, days;
    QHash<int, QMap<int, QString>> valueTexts;
    int visual = 0;
    for (const Column &c : std::as_const(m_columns)) {
        const int logical = modelColumn(c.field);
        // Columns whose field is missing from the dataset are passed over, and a second column for
        // the same field gives way to the first.
        if (logical < 0 || logical >= count || placed.contains(logical))
            continue;
        placed.insert(logical);
        // Places left of visual are already settled, and a section is moved only from further
        // right, so they stay put. From A B C to C A B, C moves from 2 to 0, and then A and B
        // already stand at 1 and 2.
        const int from = h->visualIndex(logical);
        if (from != visual)
            h->moveSection(from, visual);
        ++visual;
        h->setSectionHidden(logical, !c.visible);
        if (c.visible && c.width > 0)
            h->resizeSection(logical, c.width);
        // A column without a title shows its field name.
        m_dataModel->setHeader(c.field, c.title.isEmpty() ? c.field : c.title);
        if (c.ledger)
            setItemDelegateForColumn(logical, m_ledger);
        if (c.money)
            money.insert(logical);
        if (c.readOnly)
            readOnly.insert(logical);
        if (!c.valueTexts.isEmpty())
            valueTexts.insert(logical, c.valueTexts);
        if (c.dateOnly)
            days.insert(logical);
    }
    // Fields that are not grid columns stay behind the grid's own, hidden.
    for (int logical = 0; logical < count; ++logical)
        if (!placed.contains(logical))
            h->setSectionHidden(logical, true);
    // The sets are handed over whole, so a flag that was switched off disappears from the model as
    // well.
    m_sortModel->setMoneyColumns(money);
    m_sortModel->setReadOnlyColumns(readOnly);
    m_sortModel->setValueTexts(valueTexts);
    m_sortModel->setDateColumns(days);
    m_applying = false;
    if (m_footer)
        m_footer->update();
    viewport()->update();
}

void DataGrid::captureOrder()
{
    if (m_applying || !m_dataModel)
        return;
    const QHeaderView *h = horizontalHeader();
    // Columns bound to a field follow the header; the others keep their places after them.
    std::stable_sort(m_columns.begin(), m_columns.end(), [&](const Column &a, const Column &b) {
        // Hidden sections have a visual index too, so hidden columns keep their place among the
        // shown ones. Unbound columns share INT_MAX, and the stable sort leaves them in their
        // former order.
        const int la = modelColumn(a.field), lb = modelColumn(b.field);
        const int va = la >= 0 ? h->visualIndex(la) : INT_MAX;
        const int vb = lb >= 0 ? h->visualIndex(lb) : INT_MAX;
        return va < vb;
    });
    if (m_footer)
        m_footer->update();
}

void DataGrid::columnResized(int logical, int, int newSize)
{
    if (m_footer)
        m_footer->update();
    // Hiding a section reports a new size of 0. Ignoring that keeps the column's width for when it
    // is shown again.
    if (m_applying || newSize <= 0 || !m_dataSet)
        return;
    for (Column &c : m_columns) {
        if (modelColumn(c.field) == logical) {
            c.width = newSize;
            break;
        }
    }
}

// --- layouts

void DataGrid::applyLayout(const QList<GridLayoutRow> &rows)
{
    // Only the grid's own switch is put back: an ancestor that holds its updates meanwhile (a
    // page being switched) must not leave the grid unpainted for good.
    const bool ownUpdatesOff = testAttribute(Qt::WA_ForceUpdatesDisabled);
    setUpdatesEnabled(false);
    for (const GridLayoutRow &row : rows) {
        const int i = indexOf(row.fileName);
        if (i < 0)
            continue;   // a row for a field this grid does not show
        Column &c = m_columns[i];
        // A hidden column takes nothing else from its row: title, width, formats and position stay
        // as they were.
        if (!row.show) {
            c.visible = false;
            continue;
        }
        c.visible = true;
        // The user's title comes first, then the dictionary's, then the design's; if all are
        // empty, applyColumns falls back to the field name.
        QString title = row.userTitle.isEmpty() ? row.fileTitle : row.userTitle;
        c.title = title.isEmpty() ? designTitle(c.field) : title;
        c.money = row.money;
        c.ledger = row.gridMoney;
        // A column has one footer value, and the count wins over the sum: with footer, count and
        // sum all set it shows the count. Without the footer flag the other two have no effect.
        c.footer = !row.footer ? Footer::None : (row.count ? Footer::Count : (row.sum ? Footer::Sum : Footer::None));
        c.tabStop = row.cursor;
        if (row.width > 0)
            c.width = row.width;
        c.readOnly = row.readOnly;
        // The move comes last because c refers to place i, which may hold another column
        // afterwards. Rows in rising showOrder settle one after another: from A B C, C to 0 gives
        // C A B, then B to 1 gives C B A.
        m_columns.move(i, qBound(0, row.showOrder, int(m_columns.size()) - 1));
    }
    applyColumns();
    invalidateFooter();
    if (!ownUpdatesOff)
        setUpdatesEnabled(true);
    emit footersChanged();
}

// Reads the stored layout and applies it, or stores the present columns when there is none. An
// empty name counts as success without touching the store, and a failed read leaves the columns
// unchanged.
bool DataGrid::loadLayout(GridLayoutStore &store, const QString &name, QString *error)
{
    if (name.isEmpty())
        return true;
    WaitCursor wait;
    QList<GridLayoutRow> rows;
    if (!store.read(name, &rows, error))
        return false;
    if (!rows.isEmpty()) {
        applyLayout(rows);
        return true;
    }
    // First opening: the dictionary learns the design layout, which the grid keeps this time.
    QList<GridLayoutStore::SeedColumn> seed;
    for (const Column &c : std::as_const(m_columns)) {
        GridLayoutStore::SeedColumn s;
        s.field = c.field;
        s.title = c.title.isEmpty() ? c.field : c.title;
        s.width = c.width;
        // A column without a field in the dataset is treated as text, so it is not offered for
        // summing.
        const int logical = modelColumn(c.field);
        // Row numbers are numbers but are not offered for summing.
        const FieldType type = logical >= 0 ? m_dataSet->fields().at(logical).type : FieldType::String;
        s.numeric = isNumberType(type) && type != FieldType::AutoInc;
        s.show = c.visible;
        s.money = c.money;
        s.gridMoney = c.ledger;
        s.sum = c.footer == Footer::Sum;
        s.count = c.footer == Footer::Count;
        s.cursor = c.tabStop;
        s.readOnly = c.readOnly;
        seed.append(s);
    }
    return store.seed(name, seed, error);
}

// Stores just position and width under each field name; titles, formats and visibility are not
// written. The position is the place in m_columns, hidden columns included, which is what the
// user's drags have updated.
bool DataGrid::saveLayout(GridLayoutStore &store, const QString &name, QString *error) const
{
    if (name.isEmpty())
        return true;
    QHash<QString, GridLayoutStore::Placement> placements;
    for (int i = 0; i < m_columns.size(); ++i)
        placements.insert(m_columns[i].field, {i, m_columns[i].width});
    return store.storePlacements(name, placements, error);
}

// --- sorting and rows

void DataGrid::sortByField(const QString &field, Qt::SortOrder order)
{
    const int logical = modelColumn(field);
    // An unknown field leaves the present order alone.
    if (logical >= 0)
        sortByColumn(logical, order);
}

void DataGrid::clearSort()
{
    // Cleared along with the arrow, because sortField would otherwise go on naming the source's
    // order.
    m_sourceOrderField.clear();
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Setting an arrow that is already off sends no signal, so the model is told directly to drop
    // its order.
    if (m_sortModel)
        m_sortModel->sort(-1);
}

// Works like setEditHandler: the sort model's column number becomes a field name, and the handler
// is kept for later datasets.
void DataGrid::setSourceSort(std::function<bool(const QString &, Qt::SortOrder)> handler)
{
    m_sourceSort = std::move(handler);
    if (!m_sortModel)
        return;
    if (!m_sourceSort) {
        m_sortModel->setSortHandler({});
        return;
    }
    m_sortModel->setSortHandler([this](int sourceColumn, Qt::SortOrder order) {
        if (!m_dataSet || sourceColumn < 0 || sourceColumn >= m_dataSet->fields().size())
            return false;
        return m_sourceSort(m_dataSet->fields().at(sourceColumn).name, order);
    });
}

void DataGrid::showSourceOrder(const QString &field, Qt::SortOrder order)
{
    const int logical = modelColumn(field);
    if (logical < 0)
        return;
    // Only the title: the rows are in that order already.
    const QSignalBlocker quiet(horizontalHeader());
    // With the header's signals blocked, the arrow changes without the view starting a sort of its
    // own.
    horizontalHeader()->setSortIndicator(logical, order);
    horizontalHeader()->viewport()->update();
    // The name is kept separately because the sort model has no sort column in this case, and
    // sortField would otherwise report no order.
    m_sourceOrderField = m_dataSet->fields().at(logical).name;
}

// An order made by the source is answered first. Otherwise the arrow counts only if the sort model
// is really sorting, so a leftover arrow does not pass for an order.
QString DataGrid::sortField() const
{
    if (!m_sourceOrderField.isEmpty())
        return m_sourceOrderField;
    const int logical = horizontalHeader()->sortIndicatorSection();
    if (!m_dataSet || logical < 0 || logical >= m_dataSet->fields().size() || !m_sortModel
        || m_sortModel->sortColumn() < 0)
        return {};
    return m_dataSet->fields().at(logical).name;
}

Qt::SortOrder DataGrid::sortOrder() const
{
    return horizontalHeader()->sortIndicatorOrder();
}

// Translates a row as displayed into the dataset's row, which differs once the grid is sorted.
// Rows out of range give -1.
int DataGrid::sourceRow(int gridRow) const
{
    if (!m_sortModel || gridRow < 0 || gridRow >= m_sortModel->rowCount())
        return -1;
    return m_sortModel->mapToSource(m_sortModel->index(gridRow, 0)).row();
}

// The reverse of sourceRow; a dataset row that the sort model does not show also gives -1, from
// the invalid index.
int DataGrid::gridRow(int sourceRow) const
{
    if (!m_dataModel || sourceRow < 0 || sourceRow >= m_dataModel->rowCount())
        return -1;
    return m_sortModel->mapFromSource(m_dataModel->index(sourceRow, 0)).row();
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The state mark has moved to another row, so the indicator is repainted even when the dataset
    // is not to be told.
    verticalHeader()->viewport()->update();
    // While followDataSetCursor is moving the grid, the dataset already stands on the row and must
    // not be set again.
    if (m_followingDataSet || !m_dataSet || !current.isValid())
        return;
    const int row = sourceRow(current.row());
    if (row >= 0 && row != m_dataSet->currentRow())
        m_dataSet->setCurrentRow(row);
}

// Brings the grid to the dataset's current row. Together with currentChanged it forms a circle,
// broken by the flag and by both sides ignoring a row they are already on.
void DataGrid::followDataSetCursor(int sourceRow)
{
    const int row = gridRow(sourceRow);
    if (row < 0 || (currentIndex().isValid() && currentIndex().row() == row))
        return;
    m_followingDataSet = true;
    // The cursor stays in its column if that is visible, so moving through records does not throw
    // the user back to the first cell.
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || horizontalHeader()->isSectionHidden(column))
        column = horizontalHeader()->logicalIndex(0);
    // Tries the columns from left to right until one is visible; the loop also ends when all are
    // hidden.
    for (int v = 0; v < horizontalHeader()->count() && horizontalHeader()->isSectionHidden(column); ++v)
        column = horizontalHeader()->logicalIndex(v);
    // The header answers -1 when it has no sections, hence the lower bound of 0.
    setCurrentIndex(m_sortModel->index(row, qMax(0, column)));
    m_followingDataSet = false;
}

QModelIndex DataGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+End goes to the list's last row, not the last one read so far: the list is reopened at
    // its end, or else the rest is read first. Ctrl+Home goes back to its first row the same way.
    const bool control = modifiers & Qt::ControlModifier;
    // The jump is tried last in the condition, so it runs only when rows are still to come, and
    // fetchAll follows only if the jump was refused.
    if (cursorAction == MoveEnd && control && m_dataSet && m_dataSet->canFetchMore() && !jumpInSource(true)) {
        WaitCursor wait;
        m_dataSet->fetchAll();   // a failure is announced by fetchFailed; the grid shows what came
    }
    if (cursorAction == MoveHome && control && m_dataSet && m_dataSet->canFetchEarlier() && !jumpInSource(false)) {
        WaitCursor wait;
        m_dataSet->fetchAll();
    }
    // Up from the first rows of a list opened at its end reads the rows before them.
    if ((cursorAction == MoveUp || cursorAction == MovePageUp) && m_dataSet && m_dataSet->canFetchEarlier()
        && currentIndex().isValid() && currentIndex().row() <= qMax(1, verticalScrollBar()->pageStep()))
        fetchEarlierRows();
    // Tab moves between the row's stops. An invalid index means there is no further stop, and the
    // cursor stays where it is.
    if (cursorAction == MoveNext || cursorAction == MovePrevious)
        return nextStopInRow(cursorAction == MoveNext);
    return QTableView::moveCursor(cursorAction, modifiers);
}

// Looks for the next cell in the current row where Tab should halt, in the order shown on screen,
// without going on to another row. With A, B and C shown and B read-only, Tab from A leads to C,
// and from C to an invalid index.
QModelIndex DataGrid::nextStopInRow(bool next) const
{
    const QModelIndex current = currentIndex();
    if (!m_sortModel || !current.isValid())
        return {};
    const QHeaderView *h = horizontalHeader();
    // A stop must be visible, enabled, editable or tickable, and marked as a tab stop in its
    // column.
    auto isStop = [&](int logical) {
        if (h->isSectionHidden(logical))
            return false;
        const Qt::ItemFlags flags = m_sortModel->index(current.row(), logical).flags();
        if (!(flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) || !(flags & Qt::ItemIsEnabled))
            return false;
        for (const Column &c : std::as_const(m_columns))
            if (modelColumn(c.field) == logical)
                return c.tabStop;
        return false;
    };
    const int step = next ? 1 : -1;
    for (int visual = h->visualIndex(current.column()) + step; visual >= 0 && visual < h->count(); visual += step) {
        const int logical = h->logicalIndex(visual);
        if (isStop(logical))
            return m_sortModel->index(current.row(), logical);
    }
    return {};
}

// Tab goes through the row's stops first; returning true tells Qt that the focus has been dealt
// with here.
bool DataGrid::focusNextPrevChild(bool next)
{
    if (const QModelIndex stop = nextStopInRow(next); stop.isValid()) {
        setCurrentIndex(stop);
        return true;
    }
    // The row is done, or nothing here can be changed: the next control of the window.
    return QWidget::focusNextPrevChild(next);
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    // Space ticks the row's check box: the current cell's, or the row's only one, since a grid
    // that selects whole rows shows no cell as the current one.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && m_sortModel && currentIndex().isValid()) {
        const QModelIndex current = currentIndex();
        auto tickable = [](const QModelIndex &cell) {
            const Qt::ItemFlags flags = cell.flags();
            return (flags & Qt::ItemIsUserCheckable) && (flags & Qt::ItemIsEnabled);
        };
        QModelIndex target = tickable(current) ? current : QModelIndex();
        if (!target.isValid()) {
            int found = 0;
            // The scan does not end at the first check box, because a second visible one makes the
            // choice ambiguous. The counter rises only for tickable cells, and the first of them
            // is kept as the target.
            for (int column = 0; column < m_sortModel->columnCount(); ++column) {
                const QModelIndex cell = m_sortModel->index(current.row(), column);
                if (!horizontalHeader()->isSectionHidden(column) && tickable(cell) && ++found == 1)
                    target = cell;
            }
            if (found != 1)   // more than one: the operator chooses the cell
                target = {};
        }
        if (target.isValid()) {
            // Anything but fully checked counts as off, so a partly checked box becomes checked.
            const bool on = target.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            m_sortModel->setData(target, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            event->accept();
            return;
        }
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // With Ctrl these keys are left to the parent widget, for instance to switch pages;
        // ignoring the event passes it on.
        if (ctrl) {
            event->ignore();
            return;
        }
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool onward = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    // While a stop remains in the row, the base closes the editor and moves on through moveCursor,
    // which picks that same stop.
    if (!onward || nextStopInRow(hint == QAbstractItemDelegate::EditNextItem).isValid()) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    // Tab out of the row's last cell being edited: the cell is kept, the grid is left.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    QWidget::focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

// --- footer

void DataGrid::invalidateFooter()
{
    // Nothing is computed here. A burst of changes therefore costs one new sum, made when a text
    // is next wanted.
    m_footerDirty = true;
    if (m_footer)
        m_footer->update();
}

// Returns the column's total as shown, from the cache when possible. The cache is emptied here
// rather than in invalidateFooter, on the first request after a change.
QString DataGrid::footerText(const QString &field) const
{
    const Column *c = column(field);
    if (!c || c->footer == Footer::None || !m_sortModel)
        return {};
    if (m_footerDirty) {
        m_footerCache.clear();
        m_footerDirty = false;
    }
    const QString key = field.toLower();
    const auto cached = m_footerCache.constFind(key);
    if (cached != m_footerCache.cend())
        return *cached;

    const int rows = m_sortModel->rowCount();
    // While rows of a paged list are still at the server, its totals are the server's.
    const bool partial = m_dataSet->isPartial();
    qint64 sourceCount = 0;
    QVariant sourceSum;
    QString text;
    // For a partly read list the source's count is used; as long as it is not known the text stays
    // empty instead of showing the rows at hand.
    if (c->footer == Footer::Count) {
        if (!partial)
            text = QString::number(rows);
        else if (m_dataSet->sourceCount(&sourceCount))
            text = QString::number(sourceCount);
    } else if (partial && !m_dataSet->sourceSum(field, &sourceSum)) {
        // Not asked of the server: a sum of the rows at hand would look right and be wrong.
    } else {
        const int logical = modelColumn(field);
        const FieldType type = logical >= 0 ? m_dataSet->fields().at(logical).type : FieldType::String;
        Currency money;
        qint64 whole = 0;
        double real = 0;
        // The source's sum takes the place of adding up rows and is converted to the field's type;
        // if it holds no value, the total stays at zero.
        if (partial && sourceSum.isValid()) {
            if (type == FieldType::Currency)
                money = coerceValue(sourceSum, FieldType::Currency).value<Currency>();
            else if (type == FieldType::Float)
                real = sourceSum.toDouble();
            else
                whole = sourceSum.toLongLong();
        }
        // Runs only when the whole list is at hand. The sum goes into the accumulator matching the
        // field's type, so currency amounts are not added as floating-point numbers.
        for (int r = 0; r < rows && logical >= 0 && !partial; ++r) {
            const QVariant v = m_dataSet->valueAt(sourceRow(r), logical);
            // Empty cells add nothing: 3, an empty cell and 5 give 8.
            if (!v.isValid() || v.isNull())
                continue;
            if (type == FieldType::Currency) {
                if (const auto a = LedgerMoney::amountOf(v))
                    money += *a;
            } else if (type == FieldType::Float) {
                real += v.toDouble();
            } else {
                whole += v.toLongLong();
            }
        }
        QVariant sum;
        if (type == FieldType::Currency)
            sum = QVariant::fromValue(money);
        else if (type == FieldType::Float)
            sum = real;
        else
            sum = whole;
        // The money format wins over the field's type. Plain floating-point sums are written with
        // 15 significant digits, which hides binary rounding: 0.1 + 0.2 reads 0.3.
        if (c->money)
            text = GridSortModel::moneyText(sum, m_symbol);
        else if (type == FieldType::Currency)
            text = money.toString(2);
        else if (type == FieldType::Float)
            text = QString::number(real, 'g', 15);
        else
            text = QString::number(whole);
    }
    // An empty text is cached as well, until totalsChanged or another change marks the footer
    // stale.
    m_footerCache.insert(key, text);
    return text;
}

QWidget *DataGrid::footerWidget() const
{
    return m_footer;
}

// A total cut at its left edge reads as another number (337,251 as "37251"), so a value never
// loses a character: it stands right-aligned in its cell; when wider, it spreads left over the
// visible cells beside it that show no value of their own; what is still missing is taken from
// the font, which shrinks just enough.
DataGrid::FooterPlacement DataGrid::footerPlacement(const QString &field) const
{
    FooterPlacement place;
    const int logical = modelColumn(field);
    const QHeaderView *header = horizontalHeader();
    if (!m_footer || logical < 0 || header->isSectionHidden(logical) || header->sectionSize(logical) <= 0)
        return place;
    place.text = footerText(field);
    if (place.text.isEmpty())
        return place;
    const int indicator = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    // With the footer switched off its height is 0, so a row's height stands in and the rectangle
    // stays usable.
    const int height = footerHeight() > 0 ? footerHeight() : verticalHeader()->defaultSectionSize();
    // Leaves 3 pixels free on the right and 2 on the left. With an indicator of 30 and a cell at
    // 100 that is 60 wide, the value may reach from 132 to 187, a room of 55.
    const int right = indicator + header->sectionViewportPosition(logical) + header->sectionSize(logical) - 3;
    int left = indicator + header->sectionViewportPosition(logical) + 2;
    place.font = m_footer->font();
    const int wanted = QFontMetrics(place.font).horizontalAdvance(place.text);
    // Widens to the left just as far as needed. An 80-pixel text in that 55-pixel room takes in an
    // empty neighbour at 50: left becomes 82, the room 105, and the search ends.
    for (int visual = header->visualIndex(logical) - 1; visual >= 0 && right - left < wanted; --visual) {
        const int neighbour = header->logicalIndex(visual);
        if (header->isSectionHidden(neighbour))
            continue;
        bool holdsValue = false;
        for (const Column &c : m_columns)
            if (modelColumn(c.field) == neighbour)
                holdsValue = !footerText(c.field).isEmpty();
        // A neighbour with its own total is a barrier, and cells beyond it are not considered.
        if (holdsValue)
            break;
        left = indicator + header->sectionViewportPosition(neighbour) + 2;
    }
    // A column scrolled out to the left must not draw its value into the indicator cell; the room
    // below is at least 1, so the shrinking works with a positive size.
    left = qMax(left, indicator + 1);
    const int room = qMax(1, right - left);
    if (wanted > room) {
        // Shrink by steps until the metrics agree: glyph widths do not scale exactly with the size.
        qreal size = place.font.pointSizeF() > 0 ? place.font.pointSizeF() : qreal(place.font.pixelSize());
        // A font set in pixels reports no point size, so the size is written back in the unit it
        // was read in.
        const bool points = place.font.pointSizeF() > 0;
        // The first guess is proportional: 9 points for a text of 120 in a room of 90 gives 6.75.
        // After that it drops by 5 per cent a step until the text fits, within 50 steps.
        size = size * room / wanted;
        for (int step = 0; step < 50 && size > 0.5; ++step) {
            if (points)
                place.font.setPointSizeF(size);
            else
                place.font.setPixelSize(qMax(1, int(size)));
            if (QFontMetrics(place.font).horizontalAdvance(place.text) <= room)
                break;
            size *= 0.95;
        }
    }
    place.rect = QRect(left, 0, room, height);
    return place;
}

QString DataGrid::indicatorText(int row) const
{
    // The current record's number plus the distance from the current row: in this grid's
    // order that is the row's own position. The rows of a list opened at its end count back from
    // its last, once the count is known.
    if (!m_sortModel || row < 0 || row >= m_sortModel->rowCount())
        return {};
    if (m_dataSet && m_dataSet->canFetchEarlier()) {
        qint64 count = 0;
        // Until the count is known the number stays blank, as counting from 1 would name the wrong
        // records.
        if (!m_dataSet->sourceCount(&count))
            return {};
        // With 1000 rows at the source and the last 50 read, the first row shown is 1000 - 50 + 0
        // + 1 = 951 and the last one 1000.
        return QString::number(count - m_sortModel->rowCount() + row + 1);
    }
    return QString::number(row + 1);
}

void DataGrid::setFooterRowCount(int rows)
{
    // There is one footer row or none: 3 becomes 1 and a negative number 0.
    m_footerRows = qBound(0, rows, 1);
    updateGeometries();
    viewport()->update();
}

int DataGrid::footerHeight() const
{
    return m_footerRows > 0 ? verticalHeader()->defaultSectionSize() : 0;
}

// Lays the footer over the bottom of the viewport and corrects what the base has worked out for
// the full height. The base must run first, because it sets the header geometry and scroll range
// changed here.
void DataGrid::updateGeometries()
{
    QTableView::updateGeometries();
    if (!m_footer)
        return;
    if (m_footerRows <= 0) {
        m_footer->hide();
        return;
    }
    const int fh = footerHeight();
    const QRect vp = viewport()->geometry();
    const int indicator = verticalHeader()->isVisible() ? verticalHeader()->width() : 0;
    // For a viewport at y 20 that is 600 high and a footer of 24, the footer starts at 596 and
    // ends on the viewport's last line, 619.
    m_footer->setGeometry(vp.x() - indicator, vp.bottom() + 1 - fh, vp.width() + indicator, fh);
    m_footer->show();
    m_footer->raise();

    // The footer covers the bottom of the viewport: the last rows must be able to scroll above it.
    // The indicator column ends at the footer, so that scrolled to the end its last row does too.
    QHeaderView *v = verticalHeader();
    QRect indicatorRect = v->geometry();
    indicatorRect.setHeight(qMax(0, vp.height() - fh));
    v->setGeometry(indicatorRect);
    const int available = vp.height() - fh;
    if (verticalScrollMode() == ScrollPerItem) {
        const int visibleRows = v->count() - v->hiddenSectionCount();
        int fit = 0;
        // Counts from the end how many whole rows fit above the footer. With 100 rows of 20 pixels
        // and 190 available that is 9, so the scroll bar runs to 91 and rows 91 to 99 close the
        // list.
        for (int height = 0, visual = v->count() - 1; visual >= 0; --visual) {
            const int logical = v->logicalIndex(visual);
            if (v->isSectionHidden(logical))
                continue;
            height += v->sectionSize(logical);
            if (height > available)
                break;
            ++fit;
        }
        // At least one row counts as fitting, so the last row can be reached in a very low window.
        fit = qMax(fit, 1);
        verticalScrollBar()->setRange(0, qMax(0, visibleRows - fit));
        verticalScrollBar()->setPageStep(fit);
    } else {
        verticalScrollBar()->setRange(0, qMax(0, v->length() - available));
    }
}

// The base takes the whole viewport as visible and may leave the row under the footer, so
// scrolling goes on until the row's bottom is above it.
void DataGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    QTableView::scrollTo(index, hint);
    if (m_footerRows <= 0 || !index.isValid())
        return;
    QScrollBar *bar = verticalScrollBar();
    const int limit = viewport()->height() - footerHeight();
    // Ends when the row is clear or the bar is at its maximum; the guard bounds the loop for a row
    // that cannot be brought clear.
    for (int guard = 0; guard < 1000 && visualRect(index).bottom() >= limit && bar->value() < bar->maximum(); ++guard)
        bar->setValue(bar->value() + (verticalScrollMode() == ScrollPerItem ? 1 : visualRect(index).bottom() - limit + 1));
}

// --- painting

void DataGrid::setRowSingleColor(const QColor &c)
{
    m_rowSingle = c;
    viewport()->update();
}

void DataGrid::setRowDoubleColor(const QColor &c)
{
    m_rowDouble = c;
    viewport()->update();
}

void DataGrid::setFillCells(bool on)
{
    m_fillCells = on;
    viewport()->update();
}

// Colours go by the position on the screen, counted from 0 at the top: even rows take the single
// colour, odd ones the double. A colour not set falls back to the base colour, and without stripes
// the result is an invalid colour.
QColor DataGrid::stripeColor(int screenRow) const
{
    if (!stripesOn() || screenRow < 0)
        return {};
    const QColor c = (screenRow % 2) ? m_rowDouble : m_rowSingle;
    return c.isValid() ? c : palette().color(QPalette::Base);
}

int DataGrid::firstScreenRow() const
{
    if (!m_sortModel || m_sortModel->rowCount() == 0)
        return -1;
    return rowAt(0);
}

// The right end of the painted area: columns 1000 wide in all, scrolled by 300 in a viewport of
// 800, end at 700.
int DataGrid::cellsRight() const
{
    return qMin(viewport()->width(), horizontalHeader()->length() - horizontalOffset());
}

// Paints the stripes, then the cells, then the filler rows. The stripe loop leaves behind the
// number of rows and their lower edge, from which paintFiller continues the alternation.
void DataGrid::paintEvent(QPaintEvent *event)
{
    const bool stripes = stripesOn() && m_sortModel;
    int screenRows = 0;
    int bottom = 0;
    if (stripes) {
        // Stripes go under the cells; a cell with its own background or a selection covers them.
        QPainter painter(viewport());
        const int right = cellsRight();
        const int first = firstScreenRow();
        for (int row = first; first >= 0 && row < m_sortModel->rowCount(); ++row) {
            if (isRowHidden(row))
                continue;
            const int y = rowViewportPosition(row);
            if (y >= viewport()->height())
                break;
            painter.fillRect(QRect(0, y, right, rowHeight(row)), stripeColor(screenRows));
            bottom = y + rowHeight(row);
            ++screenRows;
        }
    }
    // The stripe painter has ended with its block by now; the base opens its own, and a widget
    // takes one active painter at a time.
    QTableView::paintEvent(event);
    if (stripes && m_fillCells) {
        QPainter painter(viewport());
        paintFiller(painter, bottom, screenRows);
    }
    // Totals over every row of a long list are asked once its first rows are on the screen.
    if (m_dataSet && m_dataSet->totalsPending() && !m_totalsAsked) {
        // Several paints may come before the timer fires; the flag keeps them from queueing the
        // request again.
        m_totalsAsked = true;
        QTimer::singleShot(0, this, [this] {
            m_totalsAsked = false;
            // Asked again because the dataset may have been changed or its totals read in the
            // meantime.
            if (m_dataSet && m_dataSet->totalsPending())
                m_dataSet->readPendingTotals();
        });
    }
}

// Continues the table with empty rows from the last data row down to the footer, with the same
// stripes, ledger cells and grid lines.
void DataGrid::paintFiller(QPainter &painter, int top, int screenRow)
{
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int limit = viewport()->height() - footerHeight();
    const int right = cellsRight();
    // A row height of 0 would keep the loop below from ever reaching its limit.
    if (rowHeight <= 0 || right <= 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor gridColor = QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));

    QList<int> ledgerColumns;
    for (const Column &c : std::as_const(m_columns)) {
        const int logical = modelColumn(c.field);
        if (c.ledger && logical >= 0 && !isColumnHidden(logical))
            ledgerColumns.append(logical);
    }
    int y = top;
    for (; y < limit; y += rowHeight, ++screenRow) {
        painter.fillRect(QRect(0, y, right, rowHeight), stripeColor(screenRow));
        for (int logical : std::as_const(ledgerColumns)) {
            // As the view's own cells: the grid line is not part of the cell.
            const int gridLine = showGrid() ? 1 : 0;
            const QRect cell(columnViewportPosition(logical), y, columnWidth(logical) - gridLine, rowHeight - gridLine);
            // No amount is given, so just the empty digit cells are laid out, as many as the
            // column's width takes.
            const LedgerMoney empty = LedgerMoney::layout(std::nullopt,
                LedgerMoney::cellCountFor(cell.width(), LedgerMoneyDelegate::digitWidth(font())));
            LedgerMoneyDelegate::paintCells(&painter, cell, font(), empty);
        }
        if (showGrid()) {
            painter.setPen(gridColor);
            painter.drawLine(0, y + rowHeight - 1, right - 1, y + rowHeight - 1);
        }
    }
    if (y > top) {
        painter.setPen(palette().color(QPalette::Base));
        painter.drawLine(0, y, right - 1, y);
    }
}

void DataGrid::setSourceJump(std::function<bool(bool)> handler)
{
    m_sourceJump = std::move(handler);
}

// Asks the handler to reopen the list at one end and puts the cursor there. False means no handler
// or a refusal, and moveCursor then reads the remaining rows instead.
bool DataGrid::jumpInSource(bool toEnd)
{
    if (!m_sourceJump)
        return false;
    WaitCursor wait;
    if (!m_sourceJump(toEnd))
        return false;
    // A list that comes back empty still counts as a successful jump; there is just no row to go
    // to.
    if (!m_sortModel || m_sortModel->rowCount() == 0)
        return true;
    const int row = toEnd ? m_sortModel->rowCount() - 1 : 0;
    setCurrentIndex(m_sortModel->index(row, shownColumn()));
    scrollTo(currentIndex());
    return true;
}

// Keeps the cursor's column if it is visible, else takes the leftmost visible one; 0 is the answer
// when none is shown.
int DataGrid::shownColumn() const
{
    const QHeaderView *h = horizontalHeader();
    if (currentIndex().isValid() && !h->isSectionHidden(currentIndex().column()))
        return currentIndex().column();
    for (int v = 0; v < h->count(); ++v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            return h->logicalIndex(v);
    return 0;
}

void DataGrid::fetchEarlierRows()
{
    if (!m_dataSet || !m_dataSet->canFetchEarlier() || !m_sortModel)
        return;
    const int before = m_sortModel->rowCount();
    // The row at the top is remembered so that the picture can stay still. With row 3 on top and
    // 100 rows added before it, the same record is row 103 and is scrolled back to the top.
    const int top = qMax(0, rowAt(0));
    WaitCursor wait;
    m_dataSet->fetchEarlier();   // a failure is announced by fetchFailed
    const int added = m_sortModel->rowCount() - before;
    if (added > 0)
        scrollTo(m_sortModel->index(top + added, shownColumn()), PositionAtTop);
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // Scrolled to the top of a list opened at its end: the rows before come (once the scroll is done).
    if (dy > 0 && m_dataSet && m_dataSet->canFetchEarlier() && verticalScrollBar()->value() == verticalScrollBar()->minimum())
        QMetaObject::invokeMethod(this, [this] {
            // By the time the queued call runs, the user may have scrolled away from the top, and
            // then nothing is read.
            if (verticalScrollBar()->value() == verticalScrollBar()->minimum())
                fetchEarlierRows();
        }, Qt::QueuedConnection);
    // Stripes belong to screen rows, so scrolled rows are painted anew, not moved.
    if (dy != 0 && stripesOn())
        viewport()->update();
    // The footer is a separate widget that does not scroll with the cells, so it is redrawn at the
    // new column positions.
    if (dx != 0 && m_footer)
        m_footer->update();
}

bool DataGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Takes over just the painting of the corner button; other events, and other watched objects,
    // go on to the base.
    if (event->type() == QEvent::Paint && watched->inherits("QAbstractButton") && watched->parent() == this) {
        auto *corner = static_cast<QWidget *>(watched);
        QPainter painter(corner);
        drawHeaderCell(&painter, corner->rect(), corner);
        if (m_sortModel)
            drawIndicatorText(&painter, corner->rect(), TitleIndicator, palette().color(QPalette::ButtonText));
        // Stops the button from painting itself over what was drawn here.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}
