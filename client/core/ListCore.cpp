#include "ListCore.h"

#include "BaseTypeCategory.h"
#include "UDM.h"

#include "client/grid/DataGrid.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {

struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

ListCore::ListCore(TDM *dm, const QString &table, const QString &provider, QObject *parent)
    : QObject(parent)
    , m_dm(dm)
    , m_dataSet(new TRemoteDataSet(dm, provider, this))
    , m_table(table)
    , m_baseQuery(QStringLiteral("select * from ") + table)
{
    m_dataSet->PageSize = FirstPage;
    m_dataSet->FetchSize = NextPages;
    // A count or a sum over every row of a big list takes far longer than its first page.
    m_dataSet->TotalsAfterRows = true;
    // Mended once the failing fetch has returned: the reopen resets the grid's model.
    connect(m_dataSet, &ClientDataSet::fetchFailed, this, [this] {
        QMetaObject::invokeMethod(this, &ListCore::resumeAfterLostCursor, Qt::QueuedConnection);
    });
}

ListCore::~ListCore() = default;

void ListCore::setGrid(DataGrid *grid)
{
    if (m_grid)
        disconnect(m_grid, nullptr, this, nullptr);
    m_grid = grid;
    if (!grid)
        return;
    grid->setDataSet(m_dataSet);
    grid->setSourceSort([this](const QString &field, Qt::SortOrder order) {
        QString error;
        if (!SortBy(field, order, &error))
            emit failed(error);
        return true;
    });
    grid->setSourceJump([this](bool end) {
        QString error;
        if (JumpTo(end, &error))
            return true;
        emit failed(error);
        return false;
    });
    connect(grid, &DataGrid::footersChanged, this, &ListCore::footersChanged);
}

// The totals the grid's footers show, asked of the server for the whole result: the sums of the
// number columns that have them, the count when a column counts.
void ListCore::askTotals()
{
    m_dataSet->WantCount = false;
    m_dataSet->WantSums.clear();
    if (!m_grid)
        return;
    for (const DataGrid::Column &c : m_grid->columns()) {
        if (!c.visible || c.footer == DataGrid::Footer::None)
            continue;
        if (c.footer == DataGrid::Footer::Count) {
            m_dataSet->WantCount = true;
            continue;
        }
        for (const FieldDef &f : std::as_const(m_fields))
            if (f.name.compare(c.field, Qt::CaseInsensitive) == 0
                && isNumberType(f.type)
                && !m_dataSet->WantSums.contains(f.name, Qt::CaseInsensitive))
                m_dataSet->WantSums << f.name;
    }
}

bool ListCore::open(QString *error, bool atEnd)
{
    WaitCursor wait;
    SqlCondition effective = m_condition;
    if (!m_scope.isEmpty()) {
        effective = m_scope;
        if (!m_condition.isEmpty()) {
            effective.text = QStringLiteral("(%1) and (%2)").arg(m_scope.text, m_condition.text);
            effective.params += m_condition.params;
        }
    }
    const QString statement = effective.appendTo(m_baseQuery);
    m_dataSet->CommandText = statement + orderClause();
    m_dataSet->TotalsCommandText = statement;
    m_dataSet->ReversedCommandText = statement + orderClause(true);
    m_dataSet->Params = effective.params;
    askTotals();
    auto reopen = [&] { return atEnd ? m_dataSet->OpenAtEnd(error) : m_dataSet->Open(error); };
    if (!reopen())
        return false;
    const bool knewFields = !m_fields.isEmpty();
    m_fields = m_dataSet->fields();
    // The first read of a list tells which footer columns are numbers: their totals come with a second.
    if (!knewFields && m_dataSet->isPartial()) {
        const QStringList asked = m_dataSet->WantSums;
        askTotals();
        if (m_dataSet->WantSums != asked && !reopen())
            return false;
    }
    QStringList columns;
    for (const FieldDef &f : std::as_const(m_fields))
        columns << f.name;
    m_columns = columns;
    if (m_grid && !m_orderField.isEmpty())
        m_grid->showSourceOrder(m_orderField, m_orderDirection);
    return true;
}

// Pages, and a list read again after its cursor was lost, must come in one order every time:
// without a unique order SQLite returns rows in whichever index its plan picks, which moves with
// the condition and the indexes. So the order ends on the table's key: every shop table has an
// integer key, which SQLite keeps as the rowid; in the title's direction, so that an index on the
// title's column still serves it.
QString ListCore::orderClause(bool reversed) const
{
    QString column = QStringLiteral("rowid");
    bool descending = false;
    if (!m_order.isEmpty()) {
        column = m_orderColumn;
        descending = m_orderDirection == Qt::DescendingOrder;
    } else if (!m_defaultOrder.isEmpty()) {
        column = m_defaultOrder;
        descending = m_defaultDirection == Qt::DescendingOrder;
    }
    // Read backwards (a list opened at its end) every term turns round.
    const QString direction = descending != reversed ? QStringLiteral(" desc") : QString();
    if (column == QLatin1String("rowid"))
        return QStringLiteral(" order by rowid") + direction;
    return QStringLiteral(" order by %1%2, rowid%2").arg(column, direction);
}

// A layout that adds footers to a list not all here needs the server's totals: read again.
void ListCore::footersChanged()
{
    if (!m_dataSet->Active() || !m_dataSet->isPartial())
        return;
    const bool hadCount = m_dataSet->WantCount;
    const QStringList hadSums = m_dataSet->WantSums;
    askTotals();
    bool missing = m_dataSet->WantCount && !hadCount;
    for (const QString &name : std::as_const(m_dataSet->WantSums))
        missing = missing || !hadSums.contains(name, Qt::CaseInsensitive);
    QString error;
    if (missing && !open(&error, m_dataSet->OpenedAtEnd()))
        emit failed(error);
}

// A cursor the server let go (idle too long, or the connection was made anew): the list is read
// again from its start, in a new snapshot, as far as it had come.
void ListCore::resumeAfterLostCursor()
{
    if (m_resuming || !m_dataSet->Active() || !m_dm || !m_dm->isConnected())
        return;
    m_resuming = true;
    const int rows = m_dataSet->rowCount();
    const int current = m_dataSet->currentRow();
    // Read backwards from the end, the current row is counted from the last.
    const bool atEnd = m_dataSet->OpenedAtEnd();
    const int fromLast = rows - 1 - current;
    QString error;
    bool ok = open(&error, atEnd);
    while (ok && m_dataSet->rowCount() < rows && (atEnd ? m_dataSet->canFetchEarlier() : m_dataSet->canFetchMore()))
        ok = atEnd ? m_dataSet->fetchEarlier(&error) : m_dataSet->fetchMore(&error);
    if (ok && current >= 0)
        m_dataSet->setCurrentRow(atEnd ? qMax(0, m_dataSet->rowCount() - 1 - fromLast) : qMin(current, m_dataSet->rowCount() - 1));
    m_resuming = false;
    if (!ok)
        emit failed(error);
}

void ListCore::setDefaultOrder(const QString &column, Qt::SortOrder order)
{
    // A name of the program's own, never the operator's: it goes into the statement as it stands.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    m_defaultOrder = identifier.match(column).hasMatch() ? column : QString();
    m_defaultDirection = order;
}

bool ListCore::isEmpty() const
{
    return m_dataSet->rowCount() == 0;
}

bool ListCore::ReloadList(const SqlCondition &condition, QString *error)
{
    WaitCursor wait;
    m_dataSet->Close();
    if (m_grid)
        m_grid->clearSort();
    m_condition = condition;
    m_order.clear();
    m_orderField.clear();
    if (!open(error))
        return false;
    emit reloaded();
    return true;
}

bool ListCore::Refresh(QString *error)
{
    return ReloadList(m_condition, error);
}

bool ListCore::SortBy(const QString &field, Qt::SortOrder order, QString *error)
{
    const QString column = builder().column(field);
    if (column.isEmpty()) {
        if (error)
            *error = QStringLiteral("The list has no column %1").arg(field);
        return false;
    }
    m_order = QStringLiteral(" order by ") + column + (order == Qt::DescendingOrder ? QStringLiteral(" desc") : QString());
    m_orderColumn = column;
    m_orderField = field;
    m_orderDirection = order;
    if (!open(error))
        return false;
    emit reloaded();
    return true;
}

bool ListCore::JumpTo(bool end, QString *error)
{
    if (!m_dataSet->Active())
        return false;
    return open(error, end);
}

void ListCore::setTree(QTreeWidget *tree)
{
    m_tree = tree;
}

bool ListCore::fillTree(const TreeMode &mode, QString *error)
{
    if (!m_tree)
        return true;
    if (mode.source == TreeMode::ValueList)
        return client::FillTypeTree(m_tree, m_dm, client::TypeTreeSource::ValueList, QStringLiteral("S_Dit"), mode.column,
                                    QStringLiteral("FieldTitle"), mode.list, QStringLiteral("FieldName"), error);
    const QString category = m_dm && m_dm->pub() ? client::categoryName(*m_dm->pub(), mode.category) : QString();
    return client::FillTypeTree(m_tree, m_dm, client::TypeTreeSource::Table, QStringLiteral("B_BaseType"), mode.column,
                                QStringLiteral("TName"), category, QStringLiteral("BType"), error);
}

bool ListCore::treeEntryChosen(QTreeWidgetItem *item, QString *error)
{
    if (!item)
        return true;
    if (client::isAllEntry(item))
        return ReloadList({}, error);
    SqlCondition condition;
    if (!builder().equals(client::typeTreeColumn(item->treeWidget()), item->text(0), &condition, error))
        return false;
    return ReloadList(condition, error);
}

bool ListCore::find(const QList<FilterInput> &inputs, QString *error)
{
    SqlCondition condition;
    if (!builder().build(inputs, &condition, error))
        return false;
    return ReloadList(condition, error);
}

bool ListCore::search(const QStringList &columns, const QString &text, QString *error)
{
    if (text.isEmpty())
        return ReloadList({}, error);
    SqlCondition condition;
    if (!builder().containsAny(columns, text, &condition, error))
        return false;
    return ReloadList(condition, error);
}
