/*
 * Paints a money cell as a row of ruled digit cells. The style first draws the background and
 * selection without text, then the edit value goes through LedgerMoney to become characters and
 * lines, which paintCells() draws from the right edge. One digit width serves both the cell count
 * and the drawing, so the cells fit the column.
 */
#include "LedgerMoneyDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

const QColor LedgerMoneyDelegate::PositiveColor = Qt::blue;
const QColor LedgerMoneyDelegate::NegativeColor = Qt::red;

LedgerMoneyDelegate::LedgerMoneyDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

int LedgerMoneyDelegate::digitWidth(const QFont &font)
{
    return QFontMetrics(font).horizontalAdvance(u'0') + LedgerMoney::CellPadding;
}

QColor LedgerMoneyDelegate::lineColor(LedgerMoney::Line line)
{
    switch (line) {
    case LedgerMoney::Line::Decimal:
        return Qt::red;
    case LedgerMoney::Line::Thousands:
        return QColor(0, 128, 128);
    case LedgerMoney::Line::Plain:
        break;
    }
    return QColor(144, 238, 144);
}

void LedgerMoneyDelegate::paintCells(QPainter *painter, const QRect &rect, const QFont &font, const LedgerMoney &money)
{
    const int w = digitWidth(font);
    // Pen and font are changed below; saving them keeps the caller's painter as it was.
    painter->save();
    painter->setFont(font);
    for (int i = 0; i < money.cells.size(); ++i) {
        // QRect::right() is the last pixel inside, hence the 1. With a left edge of 0, a width of
        // 100 and 9-pixel cells, cell 0 spans 91 to 100 and cell 1 starts at 82.
        const int right = rect.right() + 1 - i * w;
        const int left = right - w;
        // value() gives Plain for a cell without an entry in `lines`.
        painter->setPen(lineColor(money.lines.value(i)));
        painter->drawLine(left, rect.top(), left, rect.bottom());
        const QChar c = money.cells.at(i);
        if (!c.isNull()) {
            painter->setPen(money.negative ? NegativeColor : PositiveColor);
            painter->drawText(QRect(left, rect.top(), w, rect.height()), Qt::AlignCenter, QString(c));
        }
    }
    painter->restore();
}

void LedgerMoneyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Background and selection as any cell, without the text.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // initStyleOption() has filled in the display text, which the style would otherwise paint
    // beneath the digits.
    opt.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect rect = option.rect;
    // Reads the edit value, because the display text may already be formatted with a symbol.
    const LedgerMoney money = LedgerMoney::layout(LedgerMoney::amountOf(index.data(Qt::EditRole)),
                                                  LedgerMoney::cellCountFor(rect.width(), digitWidth(option.font)),
                                                  m_symbol);
    paintCells(painter, rect, option.font, money);
}
