#pragma once

#include "LedgerMoney.h"

#include <QColor>
#include <QStyledItemDelegate>

// Draws a money column in the ledger style (LedgerMoney) instead of its text. Editing is the
// ordinary editor of the cell.
class LedgerMoneyDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit LedgerMoneyDelegate(QObject *parent = nullptr);

    void setCurrencySymbol(QChar symbol) { m_symbol = symbol; }
    QChar currencySymbol() const { return m_symbol; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The digit cells of `rect` with their lines and the characters of `money` (empty cells for
    // the filler rows). Restores the painter's pen.
    static void paintCells(QPainter *painter, const QRect &rect, const QFont &font, const LedgerMoney &money);
    static int digitWidth(const QFont &font);
    static QColor lineColor(LedgerMoney::Line line);

    static const QColor PositiveColor;
    static const QColor NegativeColor;

private:
    QChar m_symbol = u'\uFFE5';
};
