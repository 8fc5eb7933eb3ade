#include "ListCore.h"

#include "BaseTypeCategory.h"
#include "DataGrid.h"
#include "UDM.h"

#include <QGuiApplication>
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
}

ListCore::~ListCore() = default;

void ListCore::setGrid(DataGrid *grid)
{
    m_grid = grid;
    if (grid)
        grid->setDataSet(m_dataSet);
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
    SqlCondition effective = condition;
    if (!m_scope.isEmpty()) {
        effective = m_scope;
        if (!condition.isEmpty()) {
            effective.text = QStringLiteral("(%1) and (%2)").arg(m_scope.text, condition.text);
            effective.params += condition.params;
        }
    }
    m_dataSet->CommandText = effective.appendTo(m_baseQuery);
    m_dataSet->Params = effective.params;
    if (!m_dataSet->Open(error))
        return false;
    QStringList columns;
    for (const FieldDef &f : m_dataSet->fields())
        columns << f.name;
    m_columns = columns;
    emit reloaded();
    return true;
}

bool ListCore::Refresh(QString *error)
{
    return ReloadList(m_condition, error);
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
