/*
 * Prints a grid, or a table prepared elsewhere, to paper, PDF or a preview. The grid's visible
 * columns and texts are first copied into a table, so the later steps need no access to it.
 * Painting then plans the columns (orientation, type size, widths, sets of pages), measures the
 * rows, splits them into pages and draws them. Preview and PDF share this one path. Texts are
 * measured with the fonts of the target device, so the same table may break differently on another
 * one.
 */
#include "GridPrinter.h"

#include "Prompts.h"

#include "client/grid/DataGrid.h"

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

const QString GridPrinter::NumberTitle = QStringLiteral("序号");
const QString GridPrinter::PreviewName = QStringLiteral("GridPrintPreview");

namespace {

constexpr int CellPadding = 2;   // points
constexpr double BodyPoints = 9;
constexpr double SmallestPoints = 7;

// Planning and painting both take their layout from here, so the room the plan counts on is the
// room the page has.
QPageLayout a4(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation,
                       QMarginsF(GridPrinter::MarginMm, GridPrinter::MarginMm, GridPrinter::MarginMm, GridPrinter::MarginMm),
                       QPageLayout::Millimeter);
}

QFont bodyFont(double points)
{
    QFont f;
    f.setPointSizeF(points);
    return f;
}

bool breaksAnywhere(QChar c)
{
    // CJK text may be broken between any two characters.
    const char16_t u = c.unicode();
    // Covers the CJK radicals, kana and ideographs, the Hangul syllables, the compatibility
    // ideographs and the full-width forms.
    return (u >= 0x2E80 && u < 0xA000) || (u >= 0xAC00 && u < 0xD7B0) || (u >= 0xF900 && u < 0xFB00)
        || (u >= 0xFF00 && u < 0xFFF0);
}

// The widest piece of the text that a line must not be broken in, and whether such a piece holds
// a digit: numbers, dates, card and phone numbers are never split over two lines.
struct Unbreakable
{
    int width = 0;
    int digitWidth = 0;
};

// Collects a run of characters until a space or a CJK character ends it. In "卡号 A12" the run is
// "A12": digitWidth is its advance, and width the larger of that and one CJK character's.
Unbreakable unbreakable(const QFontMetrics &fm, const QString &text)
{
    Unbreakable u;
    QString run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        const int w = fm.horizontalAdvance(run);
        u.width = qMax(u.width, w);
        if (std::any_of(run.cbegin(), run.cend(), [](QChar c) { return c.isDigit(); }))
            u.digitWidth = qMax(u.digitWidth, w);
        run.clear();
    };
    for (QChar c : text) {
        if (c.isSpace()) {
            flush();
        } else if (breaksAnywhere(c)) {
            flush();
            u.width = qMax(u.width, fm.horizontalAdvance(c));
        } else {
            run += c;
        }
    }
    // The last run has nothing after it to end it.
    flush();
    return u;
}

// Measures of one set of pages. The number column comes first in widths, so widths[c + 1] belongs
// to columns[c].
struct Metrics
{
    QList<int> columns;      // table columns printed, in order
    QList<int> widths;       // device units, the number column first
    int padding = 0;
    int pageWidth = 0;
    int pageHeight = 0;
    int titleHeight = 0;
};

// Word wrap, or anywhere for a word wider than its cell (never one with a digit: its cell fits it).
int wrapFlags(const QFontMetrics &fm, int width, const QString &text)
{
    // Measuring and drawing both take their flags from here; with different ones the text would
    // not fit the height reckoned for it.
    return unbreakable(fm, text).width > width ? int(Qt::TextWrapAnywhere) : int(Qt::TextWordWrap);
}

int textHeight(const QFontMetrics &fm, int width, const QString &text)
{
    // Keeps the rectangle valid for a column no wider than its padding. The height of 1 << 20
    // below is just a bound that text does not reach.
    const int w = qMax(1, width);
    const QRect r = fm.boundingRect(QRect(0, 0, w, 1 << 20), wrapFlags(fm, w, text) | Qt::AlignLeft, text);
    // An empty cell still takes one line.
    return qMax(r.height(), fm.height());
}

// The tallest cell decides. Cells must come in the order of the widths, the number first.
int rowHeight(const QFontMetrics &fm, const Metrics &m, const QStringList &cells)
{
    int h = 0;
    for (int c = 0; c < cells.size() && c < m.widths.size(); ++c)
        h = qMax(h, textHeight(fm, m.widths[c] - 2 * m.padding, cells[c]));
    return h + 2 * m.padding;
}

// Draws with the painter's current font, which must be the one the height was measured with. A
// list of alignments that is too short, or empty as for the header, means left.
void drawRow(QPainter &p, const Metrics &m, int y, int height, const QStringList &cells, const QList<bool> &right)
{
    const QFontMetrics fm = p.fontMetrics();
    int x = 0;
    for (int c = 0; c < cells.size() && c < m.widths.size(); ++c) {
        const QRect cell(x, y, m.widths[c], height);
        p.drawRect(cell);
        const Qt::Alignment align = (right.value(c) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
        // The same inner width as in rowHeight, so lines wrap where they were measured.
        const QRect inner = cell.adjusted(m.padding, m.padding, -m.padding, -m.padding);
        p.drawText(inner, int(align) | wrapFlags(fm, inner.width(), cells[c]), cells[c]);
        x += m.widths[c];
    }
}

// How the columns go on the paper.
struct ColumnPlan
{
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double points = BodyPoints;
    // Kept apart from the widths, since the number column is repeated in each set of pages and is
    // no table column.
    int numberWidth = 0;
    QList<QList<int>> groups;   // table columns of each set of pages
    QList<int> widths;          // per table column
};

// No natural width is below its minimum, which share relies on when it takes the difference.
struct ColumnNeeds
{
    int numberWidth = 0;
    QList<int> natural;   // as wide as on the screen, at least the minimum
    QList<int> minimum;   // the widest number in it, its title's widest word
};

ColumnNeeds measure(QPaintDevice *device, const GridPrinter::Table &table, double points, int padding)
{
    const QFont body = bodyFont(points);
    QFont bold = body;
    bold.setBold(true);
    const QFontMetrics fm(body, device);
    const QFontMetrics fmBold(bold, device);
    // At 300 dpi a column of 120 pixels becomes 120 * 300 / 96 = 375 units at 9 points, and 333 at
    // 8 points.
    const double toDevice = device->logicalDpiX() / 96.0 * points / BodyPoints;   // grid widths are screen pixels
    ColumnNeeds n;
    // Sized for the count of all rows, which no printed number exceeds, and for two digits at
    // least.
    n.numberWidth = qMax(fm.horizontalAdvance(QString::number(qMax<qsizetype>(table.rows.size(), 10))),
                         fmBold.horizontalAdvance(GridPrinter::NumberTitle))
                    + 2 * padding + 1;
    for (int c = 0; c < table.headers.size(); ++c) {
        // Only pieces with a digit set the minimum. A long word without one does not widen the
        // column, as wrapFlags lets it break anywhere.
        int least = unbreakable(fmBold, table.headers[c]).digitWidth;
        // Two CJK characters are the floor for a column without digits.
        least = qMax(least, fmBold.horizontalAdvance(QStringLiteral("国国")));
        for (const QStringList &row : table.rows)
            least = qMax(least, unbreakable(fm, row.value(c)).digitWidth);
        least += 2 * padding + 1;
        n.minimum << least;
        n.natural << qMax(least, int(qMax(1, table.widths.value(c)) * toDevice));
    }
    return n;
}

int sum(const QList<int> &widths, const QList<int> &columns)
{
    int total = 0;
    for (int c : columns)
        total += widths[c];
    return total;
}

// Shares out `room` among the columns: each gets its minimum, the rest in proportion to what it
// would take beyond that.
void share(const ColumnNeeds &n, const QList<int> &columns, int room, QList<int> *widths)
{
    // Minimums of 100 and 100, natural widths of 200 and 400 and a room of 400 give least = 200
    // and wanted = 600. The columns get 100 + 100 * 200 / 400 = 150 and 100 + 300 * 200 / 400 =
    // 250. Division rounds down, so the sum stays within the room as long as the minimums fit.
    const int least = sum(n.minimum, columns);
    const int wanted = sum(n.natural, columns);
    for (int c : columns) {
        // Equal sums would divide by zero below; natural and minimum are the same then.
        if (wanted <= room || wanted == least)
            (*widths)[c] = n.natural[c];
        else
            (*widths)[c] = n.minimum[c] + int(qint64(n.natural[c] - n.minimum[c]) * (room - least) / (wanted - least));
    }
}

// Tries the layouts from the plainest to the most broken up and returns the first that fits. The
// same table on the same device gives the same plan, so pageLayout can tell beforehand what paint
// will use.
ColumnPlan planColumns(QPagedPaintDevice *device, const GridPrinter::Table &table, int padding)
{
    ColumnPlan plan;
    QList<int> all;
    for (int c = 0; c < table.headers.size(); ++c)
        all << c;
    plan.widths = QList<int>(table.headers.size(), 0);
    // The number column is taken off the printable width first, because every set of pages has it.
    auto roomOf = [device](QPageLayout::Orientation o, int numberWidth) {
        return a4(o).paintRectPixels(device->logicalDpiX()).width() - numberWidth;
    };
    // Portrait when the columns fit as they are on the screen.
    ColumnNeeds n = measure(device, table, BodyPoints, padding);
    if (sum(n.natural, all) <= roomOf(QPageLayout::Portrait, n.numberWidth)) {
        plan.numberWidth = n.numberWidth;
        plan.groups = {all};
        plan.widths = n.natural;
        return plan;
    }
    // Wider: landscape, with a smaller type when the numbers need it.
    plan.orientation = QPageLayout::Landscape;
    // Tries 9, 8 and 7 points. The plan and n are overwritten on each pass, so when none fits they
    // hold the values for 7 points, which the grouping below goes on with.
    for (double points = BodyPoints; points >= SmallestPoints; points -= 1) {
        n = measure(device, table, points, padding);
        const int room = roomOf(plan.orientation, n.numberWidth);
        plan.points = points;
        plan.numberWidth = n.numberWidth;
        // The minimums decide here: text that no longer fits its natural width wraps.
        if (sum(n.minimum, all) <= room) {
            plan.groups = {all};
            share(n, all, room, &plan.widths);
            return plan;
        }
    }
    // Still too many: the columns go on further sets of pages, each as many as fit.
    const int room = roomOf(plan.orientation, plan.numberWidth);
    QList<int> group;
    for (int c : all) {
        // With room for 1000, minimums of 400, 500 and 300 give a set of two columns (900) and a
        // set of one. An empty set takes any column, so one that is too wide by itself still gets
        // a place.
        if (!group.isEmpty() && sum(n.minimum, group) + n.minimum[c] > room) {
            plan.groups << group;
            group.clear();
        }
        group << c;
    }
    if (!group.isEmpty())
        plan.groups << group;
    // Each set shares out the whole room again, so a short last set may reach its natural widths.
    for (const QList<int> &g : std::as_const(plan.groups))
        share(n, g, room, &plan.widths);
    return plan;
}

} // namespace

// Without a grid or model the table has a title and nothing else. The row kinds are left empty,
// which paint takes as data rows.
GridPrinter::Table GridPrinter::fromGrid(const DataGrid *grid, const QString &title)
{
    Table t;
    t.title = title;
    const QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return t;
    const QHeaderView *h = grid->horizontalHeader();
    QList<int> logical;
    // Goes by visual position, so columns the operator has moved print as they stand on the
    // screen.
    for (int visual = 0; visual < h->count(); ++visual) {
        const int l = h->logicalIndex(visual);
        if (h->isSectionHidden(l))
            continue;
        logical << l;
        t.headers << model->headerData(l, Qt::Horizontal).toString();
        t.widths << h->sectionSize(l);
        bool right = false;
        // One right-aligned cell is enough for the whole column, and the search stops at it.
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
            // The check state takes precedence over the display text; a partly checked cell prints
            // empty.
            if (check.isValid())
                cells << (check.toInt() == Qt::Checked ? QStringLiteral("√") : QString());
            else
                cells << model->data(index, Qt::DisplayRole).toString();
        }
        t.rows << cells;
    }
    return t;
}

// Portrait is only the starting layout; paint sets the one its plan needs.
void GridPrinter::setUp(QPrinter *printer)
{
    printer->setPageLayout(a4(QPageLayout::Portrait));
}

// Gives pairs of first row and row count. With a page of 100, a header of 20 and three rows of 30,
// two rows fill 80 and the third would make 110, so the pages are (0, 2) and (2, 1).
QList<std::pair<int, int>> GridPrinter::paginate(const QList<int> &rowHeights, int pageHeight, int headerHeight)
{
    QList<std::pair<int, int>> pages;
    int first = 0;
    int used = headerHeight;
    for (int r = 0; r < rowHeights.size(); ++r) {
        // The test r > first gives a row taller than the page a page of its own and keeps pages
        // from being empty.
        if (r > first && used + rowHeights[r] > pageHeight) {
            pages.append({first, r - first});
            first = r;
            used = headerHeight;
        }
        used += rowHeights[r];
    }
    // Runs for a table without rows too: one page with no rows, so the header still prints.
    pages.append({first, int(rowHeights.size()) - first});
    return pages;
}

QPageLayout GridPrinter::pageLayout(QPagedPaintDevice *device, const Table &table)
{
    const int padding = qRound(CellPadding * device->logicalDpiY() / 72.0);
    return a4(planColumns(device, table, padding).orientation);
}

int GridPrinter::paint(QPagedPaintDevice *device, const Table &table)
{
    // Points to device units: at 300 dpi, 2 * 300 / 72 = 8.33 becomes 8.
    const int padding = qRound(CellPadding * device->logicalDpiY() / 72.0);
    const ColumnPlan plan = planColumns(device, table, padding);
    // Set before the painter starts, so that the first page already has the planned orientation.
    device->setPageLayout(a4(plan.orientation));
    QPainter p(device);
    if (!p.isActive())
        return 0;
    const QRect page = device->pageLayout().paintRectPixels(device->logicalDpiX());

    const QFont body = bodyFont(plan.points);
    QFont bold = body;
    bold.setBold(true);
    QFont titleFont = body;
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    const QFontMetrics fm(body, device);
    const QFontMetrics fmBold(bold, device);

    // Each set of columns with its rows, paged; the pages are counted over all sets.
    struct Part
    {
        Metrics m;
        QStringList headers;
        QList<QStringList> rows;
        QList<int> heights;
        int headerHeight = 0;
        QList<bool> right;
        QList<std::pair<int, int>> pages;
    };
    QList<Part> parts;
    // All sets are measured before anything is drawn, because each page shows the total beside its
    // own number.
    int pageCount = 0;
    for (const QList<int> &group : plan.groups) {
        Part part;
        part.m.padding = padding;
        part.m.pageWidth = page.width();
        part.m.pageHeight = page.height();
        // Two lines of title type, and one and a half of body type more when there is a subtitle.
        part.m.titleHeight = QFontMetrics(titleFont, device).height() * 2
            + (table.subtitle.isEmpty() ? 0 : fm.height() + fm.height() / 2);
        part.m.columns = group;
        part.m.widths << plan.numberWidth;
        part.headers << NumberTitle;
        part.right << true;
        for (int c : group) {
            part.m.widths << plan.widths[c];
            part.headers << table.headers[c];
            part.right << table.rightAligned.value(c);
        }
        part.headerHeight = rowHeight(fmBold, part.m, part.headers);
        // Starts again for each set, so a row has the same number in all of them. Rows that are
        // not data get none and do not advance it.
        int number = 0;
        for (int r = 0; r < table.rows.size(); ++r) {
            const bool data = table.kinds.value(r, RowKind::Data) == RowKind::Data;
            QStringList cells{data ? QString::number(++number) : QString()};
            for (int c : group)
                cells << table.rows[r].value(c);
            part.heights << rowHeight(data ? fm : fmBold, part.m, cells);
            part.rows << cells;
        }
        // Row heights depend on the columns of the set, so the same row may fall on different
        // pages in different sets.
        part.pages = paginate(part.heights, part.m.pageHeight - part.m.titleHeight, part.headerHeight);
        pageCount += int(part.pages.size());
        parts << part;
    }

    int pageNo = 0;
    for (int g = 0; g < parts.size(); ++g) {
        const Part &part = parts[g];
        const QString title = parts.size() > 1
            ? table.title + QStringLiteral("（第 %1 部分，共 %2 部分）").arg(g + 1).arg(parts.size())
            : table.title;
        for (const auto &[first, count] : part.pages) {
            // The painter opens on a first page, so only later ones are asked for, across all
            // sets.
            if (pageNo > 0)
                device->newPage();
            ++pageNo;
            p.save();
            p.setFont(titleFont);
            p.drawText(QRect(0, 0, part.m.pageWidth, part.m.titleHeight), Qt::AlignHCenter | Qt::AlignTop, title);
            p.setFont(body);
            p.drawText(QRect(0, 0, part.m.pageWidth, part.m.titleHeight), Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("%1/%2").arg(pageNo).arg(pageCount));
            // The subtitle shares its line with the page number and leaves it the last fifth of
            // the width.
            if (!table.subtitle.isEmpty())
                p.drawText(QRect(0, 0, part.m.pageWidth * 4 / 5, part.m.titleHeight), Qt::AlignLeft | Qt::AlignBottom,
                           table.subtitle);
            int y = part.m.titleHeight;
            p.setFont(bold);
            drawRow(p, part.m, y, part.headerHeight, part.headers, {});
            y += part.headerHeight;
            p.setFont(body);
            for (int r = first; r < first + count; ++r) {
                // Cuts a row to what is left of the page. Only a row that starts a page can need
                // this, as paginate moves others on.
                const int h = qMin(part.heights[r], part.m.pageHeight - y);
                const bool data = table.kinds.value(r, RowKind::Data) == RowKind::Data;
                p.setFont(data ? body : bold);
                drawRow(p, part.m, y, h, part.rows[r], part.right);
                y += h;
            }
            p.restore();
        }
    }
    return pageCount;
}

bool GridPrinter::writePdf(const Table &table, const QString &path, QString *error)
{
    QPdfWriter writer(path);
    writer.setTitle(table.title);
    writer.setResolution(300);
    // An opened output gets at least one page, even for an empty table, so 0 means that painting
    // could not start.
    if (paint(&writer, table) > 0)
        return true;
    if (error)
        *error = QStringLiteral("cannot write %1").arg(path);
    return false;
}

void GridPrinter::preview(DataGrid *grid, const QString &title, QWidget *parent)
{
    preview(fromGrid(grid, title), grid, parent);
}

void GridPrinter::preview(const Table &table, QWidget *holdWidget, QWidget *parent)
{
    const QString title = table.title;
    // Declared before the dialog, which keeps a pointer to it, and so destroyed after it.
    QPrinter printer(QPrinter::HighResolution);
    // The dialog takes over the printer's layout, so it opens with the orientation the plan asks
    // for.
    printer.setPageLayout(pageLayout(&printer, table));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(PreviewName);
    dialog.setWindowTitle(title);
    // Each request paints from the start for the printer as it is then set. Holding the table by
    // reference works because the dialog ends before this function returns.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&table](QPrinter *target) { paint(target, table); });
    if (auto *bar = dialog.findChild<QToolBar *>()) {
        // The toolbar's buttons take no focus: the print button, its last one, gets the key every
        // window prints with.
        if (!bar->actions().isEmpty()) {
            // Has to be found before the save action is added, which then becomes the last.
            QAction *print = bar->actions().last();
            print->setObjectName(QStringLiteral("actPrint"));
            print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
            print->setShortcutContext(Qt::WindowShortcut);
            print->setToolTip(QStringLiteral("打印(Ctrl+P)"));
        }
        QAction *save = bar->addAction(QStringLiteral("保存"));
        save->setObjectName(QStringLiteral("actSavePdf"));
        QObject::connect(save, &QAction::triggered, &dialog, [&dialog, &table] {
            const QString path = QFileDialog::getSaveFileName(&dialog, QStringLiteral("保存"), table.title + QStringLiteral(".pdf"),
                                                              QStringLiteral("PDF (*.pdf)"));
            QString error;
            // An empty path means the operator cancelled.
            if (!path.isEmpty() && !writePdf(table, path, &error))
                Prompts::information(error, &dialog);
        });
    }
    {
        // The inner block ends the hold as soon as the dialog closes.
        const PaintHold hold(holdWidget);
        Prompts::run(&dialog);
    }
}
