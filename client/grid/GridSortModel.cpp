/*
 * Stands between a grid and its source model and changes how cells are shown, sorted and edited,
 * while the source keeps the plain values. The text of a cell comes from settings keyed by source
 * column, tried as coded texts, then days, then money, before the source's own text. Sorting
 * compares the edit values by type, or passes to a handler while the source holds only part of its
 * rows. Edits likewise go to a handler when one is set, after the read-only marks have been
 * checked.
 */
#include "GridSortModel.h"

#include "LedgerMoney.h"

#include "common/ClientDataSet.h"

#include <QDateTime>

namespace {

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool isNumber(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        // Currency is a custom type whose id is only given at run time, so it cannot be a case
        // label.
        return v.metaType() == QMetaType::fromType<Currency>();
    }
}

template <typename T>
int cmp(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

GridSortModel::GridSortModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    // lessThan() reads this role, so sorting sees values and not formatted text, in which "￥10.00"
    // would come before "￥9.00".
    setSortRole(Qt::EditRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // A row edited in a sorted grid stays where it is until the next sort.
    setDynamicSortFilter(false);
}

void GridSortModel::sort(int column, Qt::SortOrder order)
{
    // Sorting the rows at hand of a list read a page at a time would show a wrong order.
    const auto *rows = qobject_cast<const DataSetModel *>(sourceModel());
    // A DataSetModel is asked about its data set; any other source counts as partial while it can
    // still fetch rows.
    const bool partial = rows ? rows->dataSet() && rows->dataSet()->isPartial() : sourceModel() && sourceModel()->canFetchMore({});
    // Column -1 asks for the source's own order and stays with the proxy. A handler that returns
    // false leaves the sort to the proxy too, over the rows at hand.
    if (column >= 0 && m_sortHandler && partial && m_sortHandler(column, order))
        return;
    QSortFilterProxyModel::sort(column, order);
}

void GridSortModel::setMoneyColumns(const QSet<int> &columns)
{
    if (columns == m_money)
        return;
    m_money = columns;
    // An empty grid has no index (0, 0) to report. Only the shown text depends on this setting, so
    // no other role is announced.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

void GridSortModel::setReadOnlyColumns(const QSet<int> &columns)
{
    m_readOnly = columns;
}

void GridSortModel::setValueTexts(const QHash<int, QMap<int, QString>> &texts)
{
    if (texts == m_valueTexts)
        return;
    m_valueTexts = texts;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

void GridSortModel::setDateColumns(const QSet<int> &columns)
{
    if (columns == m_days)
        return;
    m_days = columns;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

QString GridSortModel::moneyText(const QVariant &value, QChar symbol)
{
    const auto amount = LedgerMoney::amountOf(value);
    if (!amount)
        return {};
    const Currency rounded = amount->rounded(2);
    QString text = rounded.toString(2);
    // The sign is moved ahead of the symbol: -1234.5 becomes "-1234.50" and then "-￥1234.50".
    if (text.startsWith(u'-'))
        return u'-' + QString(symbol) + text.mid(1);
    return QString(symbol) + text;
}

QVariant GridSortModel::data(const QModelIndex &index, int role) const
{
    if (index.isValid()) {
        const int sourceColumn = mapToSource(index).column();
        if (role == Qt::DisplayRole && m_valueTexts.contains(sourceColumn)) {
            const QVariant value = QSortFilterProxyModel::data(index, Qt::EditRole);
            bool whole = false;
            const int code = value.toInt(&whole);
            const QMap<int, QString> &texts = m_valueTexts[sourceColumn];
            // A null can convert to 0 and would show the text of code 0, so it is ruled out first.
            // A code without a text falls through to the formats below.
            if (!isNullValue(value) && whole && texts.contains(code))
                return texts.value(code);
        }
        if (role == Qt::DisplayRole && m_days.contains(sourceColumn)) {
            const QVariant value = QSortFilterProxyModel::data(index, Qt::EditRole);
            // Drops the time of day. A value that gives no valid date and time falls through and
            // is shown as usual.
            if (!isNullValue(value) && value.canConvert<QDateTime>() && value.toDateTime().isValid())
                return value.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        }
        if (role == Qt::DisplayRole && m_money.contains(sourceColumn)) {
            const QVariant value = QSortFilterProxyModel::data(index, Qt::EditRole);
            // moneyText() would give an empty text for a bool, since amountOf() knows no amount
            // for it, so bools keep the source's display.
            if (!isNullValue(value) && value.metaType().id() != QMetaType::Bool)
                return moneyText(value, m_symbol);
        }
        if (role == Qt::ForegroundRole && m_rowColour) {
            const QColor colour = m_rowColour(mapToSource(index).row());
            if (colour.isValid())
                return colour;
        }
        // An alignment set by the source wins. Otherwise numbers go to the right, except bools,
        // which isNumber() also accepts.
        if (role == Qt::TextAlignmentRole) {
            const QVariant own = QSortFilterProxyModel::data(index, role);
            if (own.isValid())
                return own;
            const QVariant value = QSortFilterProxyModel::data(index, Qt::EditRole);
            if (isNumber(value) && value.metaType().id() != QMetaType::Bool)
                return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

QVariant GridSortModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Numbers the place in the grid and not the source row, so the titles run 1, 2, 3 under any
    // sort.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);   // the first click on a title sorts ascending
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

Qt::ItemFlags GridSortModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    // Both flags go, as a check box could otherwise still be toggled. setData() relies on this
    // result to refuse edits.
    if (index.isValid() && m_readOnly.contains(mapToSource(index).column()))
        f &= ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    return f;
}

bool GridSortModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_editHandler || !index.isValid())
        return QSortFilterProxyModel::setData(index, value, role);
    // The handler bypasses the source model, so the flags are checked here. Nothing is emitted
    // either: the view changes only when the source model reports the new value.
    if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
        return false;
    const QModelIndex source = mapToSource(index);
    // Only Qt::Checked becomes true; a partially checked state counts as false.
    if (role == Qt::CheckStateRole)
        return m_editHandler(source.row(), source.column(), value.toInt() == Qt::Checked);
    if (role != Qt::EditRole)
        return false;
    return m_editHandler(source.row(), source.column(), value);
}

int GridSortModel::compareValues(const QVariant &a, const QVariant &b)
{
    const bool an = isNullValue(a), bn = isNullValue(b);
    // Two nulls are equal and a null is below any value, which puts nulls first in ascending
    // order.
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    const QMetaType currency = QMetaType::fromType<Currency>();
    // One Currency is enough: beside the text "12.5" both sides are compared as exact amounts. If
    // either gives no amount, the tests below decide.
    if (a.metaType() == currency || b.metaType() == currency) {
        const auto ca = LedgerMoney::amountOf(a), cb = LedgerMoney::amountOf(b);
        if (ca && cb)
            return cmp(*ca, *cb);
    }
    if (isNumber(a) && isNumber(b)) {
        const bool wholeA = a.metaType().id() != QMetaType::Double && a.metaType().id() != QMetaType::Float;
        const bool wholeB = b.metaType().id() != QMetaType::Double && b.metaType().id() != QMetaType::Float;
        // Whole numbers stay whole, because doubles merge neighbours above 2^53: 9007199254740992
        // and 9007199254740993 would count as equal. An int 2 beside a double 2.5 is compared as
        // doubles.
        if (wholeA && wholeB)
            return cmp(a.toLongLong(), b.toLongLong());
        return cmp(a.toDouble(), b.toDouble());
    }
    if (a.metaType().id() == QMetaType::QDateTime && b.metaType().id() == QMetaType::QDateTime)
        return cmp(a.toDateTime(), b.toDateTime());
    if (a.metaType().id() == QMetaType::QDate && b.metaType().id() == QMetaType::QDate)
        return cmp(a.toDate(), b.toDate());
    // Pairs of unlike types, such as a date beside a date and time, end here as text.
    const int c = QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Both indexes belong to the source model, so they are read there. Equal values must give false in
// both directions, or the sort would lose its consistent order.
bool GridSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // The proxy sorts stably: equal values keep the order the rows came in.
    return compareValues(sourceModel()->data(left, sortRole()), sourceModel()->data(right, sortRole())) < 0;
}
