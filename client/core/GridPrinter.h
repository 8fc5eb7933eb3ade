#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DataGrid;
class QPageLayout;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Printing of a list grid under a page header: the grid's visible columns in their order and all
// its rows in the grid's order, on A4 with four equal margins, grid lines, cells word-wrapped and
// rows as tall as their text, and a leading "序号" column. Portrait when the columns fit as wide as
// on the screen, otherwise landscape, narrowing the columns (and, if need be, the type) but never
// below the widest number, date or code in them: digits are never split or cut. Columns that
// still do not fit go on a further set of pages. The same pages go to the preview, the printer
// and PDF files.
class GridPrinter
{
public:
    enum class RowKind {
        Data,    // numbered
        Group,   // a group's row with its subtotals: bold, not numbered
        Total,   // the grand total: bold, not numbered
    };

    struct Table
    {
        QString title;                  // the page header
        QString subtitle;               // under it on every page (the period, the grouping); may be empty
        QStringList headers;
        QList<int> widths;              // the grid's widths in screen pixels, scaled to the paper
        QList<bool> rightAligned;
        QList<QStringList> rows;        // display texts
        QList<RowKind> kinds;           // per row; rows beyond it are data rows
    };

    // The table as the grid shows it now.
    static Table fromGrid(const DataGrid *grid, const QString &title);

    static constexpr double MarginMm = 10.0;
    static const QString NumberTitle;   // "序号"

    // A4 portrait, the margins (paint() turns the page when the columns need it).
    static void setUp(QPrinter *printer);
    // The page the table is printed on: portrait, or landscape when its columns need it.
    static QPageLayout pageLayout(QPagedPaintDevice *device, const Table &table);
    // Paints every page; the number of pages.
    static int paint(QPagedPaintDevice *device, const Table &table);
    static bool writePdf(const Table &table, const QString &path, QString *error = nullptr);

    // Splits rows of the given heights into pages of `pageHeight` under a title row of
    // `headerHeight` each: (first row, row count) per page. A row taller than a page gets a page
    // of its own. No rows: one page.
    static QList<std::pair<int, int>> paginate(const QList<int> &rowHeights, int pageHeight, int headerHeight);

    // The print preview (zoom, page set-up, print, save as PDF, close), modal. The grid's screen
    // updates stop meanwhile.
    static void preview(DataGrid *grid, const QString &title, QWidget *parent);
    // The same for a table made by the caller; `hold` (may be null) stops painting meanwhile.
    static void preview(const Table &table, QWidget *hold, QWidget *parent);
    static const QString PreviewName;   // object name of the preview dialog
};
