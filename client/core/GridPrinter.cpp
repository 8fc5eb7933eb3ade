#include "GridPrinter.h"

#include "DataGrid.h"
#include "Prompts.h"

#include <QAction>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

#include <algorithm>

const QString GridPrinter::NumberTitle = QStringLiteral("No");
const QString GridPrinter::PreviewName = QStringLiteral("GridPrintPreview");

namespace {

constexpr int CellPadding = 2;   // points

QPageLayout a4Portrait()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(GridPrinter::MarginMm, GridPrinter::MarginMm, GridPrinter::MarginMm, GridPrinter::MarginMm),
                       QPageLayout::Millimeter);
}

QFont bodyFont()
{
    QFont f;
    f.setPointSizeF(9);
    return f;
}

struct Metrics
{
    QList<int> widths;       // device units, the "No" column first
    int padding = 0;
    int pageWidth = 0;
    int pageHeight = 0;
    int titleHeight = 0;
};

int textHeight(const QFontMetrics &fm, int width, const QString &text)
{
    const QRect r = fm.boundingRect(QRect(0, 0, qMax(1, width), 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text);
    return qMax(r.height(), fm.height());
}

int rowHeight(const QFontMetrics &fm, const Metrics &m, const QStringList &cells)
{
    int h = 0;
    for (int c = 0; c < cells.size() && c < m.widths.size(); ++c)
        h = qMax(h, textHeight(fm, m.widths[c] - 2 * m.padding, cells[c]));
    return h + 2 * m.padding;
}

void drawRow(QPainter &p, const Metrics &m, int y, int height, const QStringList &cells, const QList<bool> &right)
{
    int x = 0;
    for (int c = 0; c < cells.size() && c < m.widths.size(); ++c) {
        const QRect cell(x, y, m.widths[c], height);
        p.drawRect(cell);
        const Qt::Alignment align = (right.value(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        p.drawText(cell.adjusted(m.padding, m.padding, -m.padding, -m.padding), int(align) | Qt::TextWordWrap, cells[c]);
        x += m.widths[c];
    }
}

} // namespace

GridPrinter::Table GridPrinter::fromGrid(const DataGrid *grid, const QString &title)
{
    Table t;
    t.title = title;
    const QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return t;
    const QHeaderView *h = grid->horizontalHeader();
    QList<int> logical;
    for (int visual = 0; visual < h->count(); ++visual) {
        const int l = h->logicalIndex(visual);
        if (h->isSectionHidden(l))
            continue;
        logical << l;
        t.headers << model->headerData(l, Qt::Horizontal).toString();
        t.widths << h->sectionSize(l);
        bool right = false;
        for (int r = 0; r < model->rowCount() && !right; ++r) {
            const QVariant a = model->data(model->index(r, l), Qt::TextAlignmentRole);
            right = a.isValid() && (a.toInt() & Qt::AlignRight);
        }
        t.rightAligned << right;
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int l : std::as_const(logical)) {
            const QModelIndex index = model->index(r, l);
            const QVariant check = model->data(index, Qt::CheckStateRole);
            if (check.isValid())
                cells << (check.toInt() == Qt::Checked ? QStringLiteral("√") : QString());
            else
                cells << model->data(index, Qt::DisplayRole).toString();
        }
        t.rows << cells;
    }
    return t;
}

void GridPrinter::setUp(QPrinter *printer)
{
    printer->setPageLayout(a4Portrait());
}

QList<std::pair<int, int>> GridPrinter::paginate(const QList<int> &rowHeights, int pageHeight, int headerHeight)
{
    QList<std::pair<int, int>> pages;
    int first = 0;
    int used = headerHeight;
    for (int r = 0; r < rowHeights.size(); ++r) {
        if (r > first && used + rowHeights[r] > pageHeight) {
            pages.append({first, r - first});
            first = r;
            used = headerHeight;
        }
        used += rowHeights[r];
    }
    pages.append({first, int(rowHeights.size()) - first});
    return pages;
}

int GridPrinter::paint(QPagedPaintDevice *device, const Table &table)
{
    device->setPageLayout(a4Portrait());
    QPainter p(device);
    if (!p.isActive())
        return 0;
    const QRect page = device->pageLayout().paintRectPixels(device->logicalDpiX());
    const double toDevice = device->logicalDpiX() / 96.0;   // grid widths are screen pixels

    QFont body = bodyFont();
    QFont bold = body;
    bold.setBold(true);
    QFont titleFont = body;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    p.setFont(body);
    const QFontMetrics fm(body, device);
    const QFontMetrics fmBold(bold, device);

    Metrics m;
    m.padding = qRound(CellPadding * device->logicalDpiY() / 72.0);
    m.pageWidth = page.width();
    m.pageHeight = page.height();
    m.titleHeight = QFontMetrics(titleFont, device).height() * 2;
    const int numberWidth = fm.horizontalAdvance(QString::number(qMax<qsizetype>(table.rows.size(), 10)) + QStringLiteral("0"))
                          + 2 * m.padding;
    m.widths << qMax(numberWidth, fmBold.horizontalAdvance(NumberTitle) + 2 * m.padding);
    double total = 0;
    for (int w : table.widths)
        total += qMax(1, w) * toDevice;
    // Wider than the paper: every column shrinks in proportion.
    const double room = m.pageWidth - m.widths.first();
    const double scale = total > room && total > 0 ? room / total : 1.0;
    for (int w : table.widths)
        m.widths << qMax(2 * m.padding + 1, int(qMax(1, w) * toDevice * scale));

    QStringList headers = table.headers;
    headers.prepend(NumberTitle);
    p.setFont(bold);
    const int headerHeight = rowHeight(fmBold, m, headers);
    p.setFont(body);
    QList<QStringList> rows;
    QList<int> heights;
    for (int r = 0; r < table.rows.size(); ++r) {
        QStringList cells = table.rows[r];
        cells.prepend(QString::number(r + 1));
        heights << rowHeight(fm, m, cells);
        rows << cells;
    }
    const auto pages = paginate(heights, m.pageHeight - m.titleHeight, headerHeight);
    QList<bool> right = table.rightAligned;
    right.prepend(true);

    for (int n = 0; n < pages.size(); ++n) {
        if (n > 0)
            device->newPage();
        p.save();
        p.setFont(titleFont);
        p.drawText(QRect(0, 0, m.pageWidth, m.titleHeight), Qt::AlignHCenter | Qt::AlignTop, table.title);
        p.setFont(body);
        p.drawText(QRect(0, 0, m.pageWidth, m.titleHeight), Qt::AlignRight | Qt::AlignBottom,
                   QStringLiteral("%1/%2").arg(n + 1).arg(pages.size()));
        int y = m.titleHeight;
        p.setFont(bold);
        drawRow(p, m, y, headerHeight, headers, {});
        y += headerHeight;
        p.setFont(body);
        const auto [first, count] = pages[n];
        for (int r = first; r < first + count; ++r) {
            const int h = qMin(heights[r], m.pageHeight - y);
            drawRow(p, m, y, h, rows[r], right);
            y += h;
        }
        p.restore();
    }
    return int(pages.size());
}

bool GridPrinter::writePdf(const Table &table, const QString &path, QString *error)
{
    QPdfWriter writer(path);
    writer.setTitle(table.title);
    writer.setResolution(300);
    if (paint(&writer, table) > 0)
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

void GridPrinter::preview(DataGrid *grid, const QString &title, QWidget *parent)
{
    const Table table = fromGrid(grid, title);
    QPrinter printer(QPrinter::HighResolution);
    setUp(&printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(PreviewName);
    dialog.setWindowTitle(title);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&table](QPrinter *target) { paint(target, table); });
    if (auto *bar = dialog.findChild<QToolBar *>()) {
        QAction *save = bar->addAction(QStringLiteral("保存"));
        save->setObjectName(QStringLiteral("actSavePdf"));
        QObject::connect(save, &QAction::triggered, &dialog, [&dialog, &table] {
            const QString path = QFileDialog::getSaveFileName(&dialog, QStringLiteral("保存"), table.title + QStringLiteral(".pdf"),
                                                              QStringLiteral("PDF (*.pdf)"));
            QString error;
            if (!path.isEmpty() && !writePdf(table, path, &error))
                Prompts::information(error, &dialog);
        });
    }
    const bool updates = grid && grid->updatesEnabled();
    if (grid)
        grid->setUpdatesEnabled(false);
    Prompts::run(&dialog);
    if (grid)
        grid->setUpdatesEnabled(updates);
}
