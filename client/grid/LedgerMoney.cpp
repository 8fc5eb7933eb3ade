/*
 * Turns a cell value into an amount and spreads its digits over the cells of an account-book
 * column. A caller gets the cell count from the column width and the amount from the value, then
 * passes both to layout(), which returns characters and lines from right to left. Values that give
 * no amount come back as nullopt and leave the cells empty.
 */
#include "LedgerMoney.h"

#include <cmath>

int LedgerMoney::cellCountFor(int width, int digitWidth)
{
    if (width <= 0 || digitWidth <= 0)
        return 0;
    // Rounds down: 100 pixels at 9 per digit give 11 cells and leave 1 pixel over.
    return width / digitWidth;
}

LedgerMoney::Line LedgerMoney::lineAt(int cell)
{
    // Cell 0 hundredths, 1 tenths, 2 units, 3 tens, 4 hundreds, 5 thousands, ...
    if (cell == 1)
        return Line::Decimal;
    // True for cells 4, 7, 10 and so on. The line is at the left edge, so the one of cell 4 parts
    // hundreds from thousands.
    if (cell >= 4 && (cell - 4) % 3 == 0)
        return Line::Thousands;
    return Line::Plain;
}

LedgerMoney LedgerMoney::layout(const std::optional<Currency> &amount, int cellCount, QChar symbol)
{
    LedgerMoney m;
    cellCount = qMax(0, cellCount);
    m.cells.fill(QChar(), cellCount);
    m.lines.reserve(cellCount);
    for (int i = 0; i < cellCount; ++i)
        m.lines.append(lineAt(i));
    if (!amount)
        return m;
    const Currency value = amount->rounded(2);
    // Tested after rounding, so 0.004 leaves the cells empty like a true zero.
    if (value.isZero())
        return m;

    m.negative = value < Currency();
    QString digits = value.toString(2);
    // Without sign and point, 1234.5 is "123450": cell 0 gets the last 0 and cell 5 the 1. Seven
    // cells leave cell 6 for the symbol, six show digits only and five overflow.
    digits.remove(u'-');
    digits.remove(u'.');
    if (digits.size() > cellCount) {
        m.overflow = true;
        for (QChar &c : m.cells)
            c = OverflowMark;
        return m;
    }
    for (qsizetype i = 0; i < digits.size(); ++i)
        m.cells[i] = digits.at(digits.size() - 1 - i);
    // The symbol only where a cell is left for it; the number itself never loses a digit.
    if (digits.size() < cellCount && !symbol.isNull())
        m.cells[digits.size()] = symbol;
    return m;
}

std::optional<Currency> LedgerMoney::amountOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.metaType() == QMetaType::fromType<Currency>())
        return value.value<Currency>();
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // A number the conversion rejects by throwing becomes "no amount", so the exception does
        // not reach the painting code.
        try {
            return Currency::fromInt(value.toLongLong());
        } catch (...) {
            return std::nullopt;
        }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN and infinity have no digits to lay out.
        if (!std::isfinite(d))
            return std::nullopt;
        try {
            return Currency::fromDouble(d);
        } catch (...) {
            return std::nullopt;
        }
    }
    case QMetaType::QString:
        return Currency::parse(value.toString());
    default:
        return std::nullopt;
    }
}
