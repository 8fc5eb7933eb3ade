#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSortFilterProxyModel>

#include <functional>

// Between a grid and its DataSetModel: title sorting on the values themselves (text without
// regard to case, amounts exactly, nulls first), row numbers as vertical titles, the money
// format "￥#0.00" and read-only marks of single columns.
class GridSortModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit GridSortModel(QObject *parent = nullptr);

    // Source columns.
    void setMoneyColumns(const QSet<int> &columns);
    void setReadOnlyColumns(const QSet<int> &columns);
    // Coded columns shown in words, by source column: a whole-number value and its text.
    void setValueTexts(const QHash<int, QMap<int, QString>> &texts);
    // Columns of days: a date and time shown as "yyyy-MM-dd".
    void setDateColumns(const QSet<int> &columns);
    void setCurrencySymbol(QChar symbol) { m_symbol = symbol; }
    // When set, every edit of a cell goes to the handler (source row and column, the new value;
    // a check box gives a bool) instead of the source model.
    using EditHandler = std::function<bool(int sourceRow, int sourceColumn, const QVariant &value)>;
    void setEditHandler(EditHandler handler) { m_editHandler = std::move(handler); }
    // The font colour of a whole row by its source row; an invalid colour keeps the ordinary one.
    using RowColour = std::function<QColor(int sourceRow)>;
    void setRowColour(RowColour colour) { m_rowColour = std::move(colour); }
    // When set, a sort of a source whose rows are not all here goes to the handler (the server
    // orders the whole result); true when it took the sort.
    using SortHandler = std::function<bool(int sourceColumn, Qt::SortOrder order)>;
    void setSortHandler(SortHandler handler) { m_sortHandler = std::move(handler); }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // "￥#0.00": the symbol, at least one digit before two decimals, the minus sign first.
    static QString moneyText(const QVariant &value, QChar symbol = u'\uFFE5');
    // -1, 0, 1 for two cell values of one column.
    static int compareValues(const QVariant &a, const QVariant &b);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QSet<int> m_money;
    QSet<int> m_readOnly;
    QSet<int> m_days;
    QHash<int, QMap<int, QString>> m_valueTexts;
    QChar m_symbol = u'\uFFE5';
    EditHandler m_editHandler;
    RowColour m_rowColour;
    SortHandler m_sortHandler;
};
