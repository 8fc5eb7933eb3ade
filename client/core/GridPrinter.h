#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class DataGrid;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Printing of a list grid under a page header: the grid's visible columns in their order and all
// its rows in the grid's order, on A4 portrait with four equal margins, grid lines, cells word-
// wrapped and rows as tall as their text, and a leading "No" column. The same pages go to the
// preview, the printer and PDF files.
class GridPrinter
{
public:
    struct Table
    {
        QString title;                  // the page header
        QStringList headers;
        QList<int> widths;              // the grid's widths in screen pixels, scaled to the paper
        QList<bool> rightAligned;
        QList<QStringList> rows;        // display texts
    };

    // The table as the grid shows it now.
    static Table fromGrid(const DataGrid *grid, const QString &title);

    static constexpr double MarginMm = 10.0;
    static const QString NumberTitle;   // "No"

    // A4 portrait, the margins; the default printer unless the device is a PDF writer.
    static void setUp(QPrinter *printer);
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
    static const QString PreviewName;   // object name of the preview dialog
};
