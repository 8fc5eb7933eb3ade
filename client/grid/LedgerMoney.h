#pragma once

#include "common/Currency.h"

#include <QChar>
#include <QList>
#include <QVariant>

#include <optional>

// An amount laid out as in an account book: one character per digit cell, cells counted from the
// right edge of the column (index 0 is the rightmost, the hundredths). The decimal point and the
// minus sign take no cell; the sign shows as the colour. An amount whose digits do not fit shows
// the overflow mark in every cell instead of a number that would read smaller than it is.
struct LedgerMoney
{
    enum class Line {
        Plain,       // light green
        Decimal,     // red: between the units and the tenths
        Thousands,   // teal: every third line left of the hundreds
    };

    static constexpr QChar OverflowMark = u'#';
    static constexpr int CellPadding = 3;   // added to the width of the digit "0"

    QList<QChar> cells;    // cells.size() cells; a null QChar is an empty cell
    QList<Line> lines;     // the line at the left edge of each cell
    bool negative = false;
    bool overflow = false;

    // How many cells of `digitWidth` (the width of "0" plus CellPadding) fit in `width` pixels.
    static int cellCountFor(int width, int digitWidth);
    // Null and zero amounts give empty cells with their lines.
    static LedgerMoney layout(const std::optional<Currency> &amount, int cellCount, QChar symbol = u'\uFFE5');
    // The amount of a cell value: currency, whole or floating numbers, or numeric text.
    static std::optional<Currency> amountOf(const QVariant &value);
    static Line lineAt(int cell);
};
