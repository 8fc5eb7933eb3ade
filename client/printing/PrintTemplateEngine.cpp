/*
 * Turns a print template and its datasets into laid-out pages, then paints those pages on a paged
 * device. prepare() parses the expressions and runs layout(), twice when a text uses the page
 * count; layout() measures each band, breaks pages and stores finished items in page millimetres.
 * render() and writePdf() work from that report alone, so text is neither evaluated nor wrapped
 * again while painting. The state of one layout run lives in a Pass, and its scope must hold the
 * current page and row before a band is measured.
 */
#include "PrintTemplateEngine.h"

#include "common/ClientDataSet.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <numeric>
#include <limits>

namespace {

// Layout and painting share one unit, a hundredth of a millimetre, so that text is broken into
// lines once and drawn the same on screen, paper and PDF.
constexpr double UnitsPerMm = 100.0;
// Space between a text's frame and its letters.
constexpr double TextPadding = 0.5;
// A roll is cut a little below the last line, and never shorter than this.
constexpr double MinRollLength = 20.0;

// Margins are passed as zero because layout() already adds the template's margins to item
// positions; setting them here too would indent twice. For a roll, ExactMatch keeps Qt from
// swapping the custom length for a similar standard size, and a length of 0 becomes MinRollLength.
QPageLayout pageLayoutFor(const PrintPageSetup &setup, double rollLength)
{
    if (setup.isRoll()) {
        const QPageSize size(QSizeF(setup.widthMm(), std::max(rollLength, MinRollLength)), QPageSize::Millimeter,
                             printPaperName(setup.paper), QPageSize::ExactMatch);
        return QPageLayout(size, QPageLayout::Portrait, QMarginsF());
    }
    const QPageSize size(setup.paper == PrintPaper::A5 ? QPageSize::A5 : QPageSize::A4);
    return QPageLayout(size, setup.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF());
}

// Splits at line breaks first, then wraps each paragraph to widthUnits, given in hundredths of a
// millimetre. Blank paragraphs stay as empty lines, so "a\n\nb" gives three lines, while an
// entirely empty text gives none. A width of zero or less turns wrapping off.
QStringList breakLines(const QString &text, const QFont &font, double widthUnits, bool wrap)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    const QStringList paragraphs = QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(u'\n');
    for (const QString &para : paragraphs) {
        if (!wrap || para.isEmpty() || widthUnits <= 0) {
            out.append(para);
            continue;
        }
        QTextLayout layout(para, font);
        QTextOption option;
        // Breaks inside a word when the word alone is wider than the line, so long codes and
        // unspaced text still stay within the width.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(widthUnits);
            // Wrapped segments keep the space they were broken at; it is trimmed so that
            // right-aligned and centred lines are positioned by their visible letters.
            QString segment = para.mid(line.textStart(), line.textLength());
            while (!segment.isEmpty() && segment.back().isSpace())
                segment.chop(1);
            out.append(segment);
        }
        layout.endLayout();
    }
    return out;
}

// A measured band before it has a place on a page. Its items match the band's objects index by
// index, which the growth and shift steps in layout() depend on.
struct LaidBand
{
    QList<PrintItem> items;   // relative to the band's top left
    double height = 0;
};

} // namespace

// Matches either the object or the band name, ignoring case, and returns items in page order. The
// pointers lead into this report's own lists, so they hold only while the report lives and its
// pages are not changed.
QList<const PrintItem *> PrintReport::itemsOf(const QString &bandOrObject) const
{
    QList<const PrintItem *> out;
    for (const PrintedPage &page : pages)
        for (const PrintItem &item : page.items)
            if (item.object.compare(bandOrObject, Qt::CaseInsensitive) == 0
                || item.band.compare(bandOrObject, Qt::CaseInsensitive) == 0)
                out.append(&item);
    return out;
}

// Everything one layout run changes, kept apart so that a second run starts fresh.
struct PrintTemplateEngine::Pass
{
    PrintReport report;
    PrintScope scope;
    // Keyed by the address of the template's objects; the template's bands must not be changed or
    // reallocated while a pass uses them.
    QHash<const PrintObject *, PrintText> texts;
    const PrintBand *pageHeader = nullptr;
    const PrintBand *pageFooter = nullptr;
    const PrintBand *repeatHeader = nullptr;   // the column header of the data band being printed
    double y = 0;
    // Height kept free above the bottom margin for the page footer; stays 0 on a roll.
    double footerReserve = 0;
    // Set once a flowing band is on the page. Page headers and repeated column headers do not
    // count.
    bool pageHasFlow = false;
};

PrintTemplateEngine::PrintTemplateEngine(const PrintTemplate &tpl, const PrintData &data, const QString &programFolder)
    : m_tpl(tpl), m_data(data), m_programFolder(programFolder)
{
}

QFont PrintTemplateEngine::qtFont(const PrintFont &font)
{
    QFont f(font.family);
    // The size is in pixels of the layout unit, not points, so the device's resolution has no say
    // in it: 10 pt is 10 * 25.4 / 72 * 100, rounded to 353 units or 3.53 mm. The lower bound of 1
    // is there because Qt rejects a pixel size of zero.
    f.setPixelSize(std::max(1, qRound(font.size * 25.4 / 72.0 * UnitsPerMm)));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    // Hinting would fit letter widths to one device's pixel grid, and lines measured here could
    // then come out wider or narrower when painted at another scale.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Checks datasets and parses every text before laying anything out, so those errors show up even
// for bands that would print no rows. The report is assigned only after a successful layout; on
// failure the caller's old content stays.
bool PrintTemplateEngine::prepare(PrintReport *report, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    QHash<const PrintObject *, PrintText> texts;
    bool needsPageCount = false;
    for (const PrintBand &band : m_tpl.bands) {
        if (band.kind == PrintBandKind::Data && !band.dataSet.isEmpty() && !m_data.dataSet(band.dataSet))
            return fail(QStringLiteral("区域 %1 的数据集 %2 不存在").arg(band.name, band.dataSet));
        for (const PrintObject &obj : band.objects) {
            if (obj.kind != PrintObjectKind::Text)
                continue;
            PrintText text;
            QString why;
            if (!text.parse(obj.text, &why))
                return fail(QStringLiteral("%1/%2: %3").arg(band.name, obj.name, why));
            needsPageCount = needsPageCount || text.usesPageCount();
            texts.insert(&obj, text);
        }
    }

    // Taken once for both passes, so a printed time cannot differ between the counting pass and
    // the final one.
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTime();
    auto makePass = [&](int pages) {
        Pass pass;
        pass.texts = texts;
        pass.scope.data = &m_data;
        pass.scope.now = now;
        pass.scope.pages = pages;
        pass.scope.defaultDataSet = m_data.mainDataSet();
        pass.scope.sumDataSet = m_data.mainDataSet();
        for (const PrintBand &band : m_tpl.bands) {
            if (band.kind == PrintBandKind::Data) {
                // Sums default to the dataset of the first data band in template order, and to the
                // main dataset if the template has no data band.
                pass.scope.sumDataSet = band.dataSet.isEmpty() ? m_data.mainDataSet() : band.dataSet;
                break;
            }
        }
        const PrintTemplate &tpl = m_tpl;
        const PrintData &data = m_data;
        // Lets an expression name a data band in place of its dataset. An unknown name or a band
        // of another kind gives an empty string.
        pass.scope.bandDataSet = [&tpl, &data](const QString &name) -> QString {
            const PrintBand *b = tpl.band(name);
            if (!b || b->kind != PrintBandKind::Data)
                return {};
            return b->dataSet.isEmpty() ? data.mainDataSet() : b->dataSet;
        };
        return pass;
    };

    // Pages needs the number of pages before anything is drawn: count them in a first pass.
    Pass first = makePass(0);
    if (!layout(first, error))
        return false;
    if (!needsPageCount) {
        *report = first.report;
        return true;
    }
    // The page count is fixed by the first pass, in which expressions saw 0 pages.
    Pass second = makePass(int(first.report.pages.size()));
    if (!layout(second, error))
        return false;
    *report = second.report;
    return true;
}

// The lambdas below build on each other: measure() sizes a band, place() puts it at the current y,
// startPage() and finishPage() add headers and footers, flow() decides on page breaks and run()
// walks the template's bands. Each reports trouble by returning false with the reason in
// `failure`, which is copied to `error` once at the end.
bool PrintTemplateEngine::layout(Pass &pass, QString *error)
{
    const PrintPageSetup &setup = m_tpl.page;
    const bool roll = setup.isRoll();
    const double pageWidth = setup.widthMm();
    // A roll gets an unreachable limit, so no page break occurs and its real length is worked out
    // in finishPage().
    const double pageHeight = roll ? std::numeric_limits<double>::max() : setup.heightMm();
    const double left = setup.margins.left();
    const double top = setup.margins.top();
    const double bottomLimit = roll ? std::numeric_limits<double>::max() : pageHeight - setup.margins.bottom();
    const QString canonicalRoot = QFileInfo(m_programFolder).canonicalFilePath();

    // Only the first page header and first page footer in the template are used; further ones are
    // ignored.
    for (const PrintBand &band : m_tpl.bands) {
        if (band.kind == PrintBandKind::PageHeader && !pass.pageHeader)
            pass.pageHeader = &band;
        if (band.kind == PrintBandKind::PageFooter && !pass.pageFooter)
            pass.pageFooter = &band;
    }

    QString failure;
    // Evaluates a band against the current scope and sizes it without touching the page, so it can
    // be called just to learn a height, as for the footer reserve, or again after a page break.
    auto measure = [&](const PrintBand &band, LaidBand *out) -> bool {
        out->items.clear();
        for (const PrintObject &obj : band.objects) {
            PrintItem item;
            item.kind = obj.kind;
            item.band = band.name;
            item.object = obj.name;
            item.rect = obj.rect;
            item.font = obj.font;
            item.align = obj.align;
            item.frame = obj.frame;
            item.lineWidth = obj.lineWidth;
            if (obj.kind == PrintObjectKind::Text) {
                QString text;
                QString why;
                if (!pass.texts.value(&obj).evaluate(pass.scope, &text, &why)) {
                    failure = QStringLiteral("%1/%2: %3").arg(band.name, obj.name, why);
                    return false;
                }
                const QFont font = qtFont(obj.font);
                const double width = (obj.rect.width() - 2 * TextPadding) * UnitsPerMm;
                item.lines = breakLines(text, font, width, obj.wordWrap);
                item.lineHeight = QFontMetricsF(font).lineSpacing() / UnitsPerMm;
                // With a line height of 4 mm, three lines need 12 mm: a stretching text 5 mm high
                // becomes 12 mm high, while one without stretch keeps 5 mm and is clipped when
                // painted.
                const double needed = item.lines.size() * item.lineHeight;
                if (obj.stretch && needed > obj.rect.height())
                    item.rect.setHeight(needed);
            } else if (obj.kind == PrintObjectKind::Image && !obj.file.isEmpty()) {
                if (!isSafeTemplateImagePath(obj.file)) {
                    failure = QStringLiteral("%1/%2: 图片必须是程序目录内的文件: %3").arg(band.name, obj.name, obj.file);
                    return false;
                }
                const QFileInfo info(QDir(m_programFolder).filePath(obj.file));
                // A missing file is no error: the item stays in the list with a null image and
                // paintPage() draws nothing for it.
                if (info.exists()) {
                    // A link inside the folder may still point out of it.
                    const QString real = info.canonicalFilePath();
                    // The slash after the root matters: without it a sibling folder such as
                    // "/app2" would pass for one inside "/app". An empty root means the program
                    // folder itself does not resolve, and then the image is refused.
                    if (canonicalRoot.isEmpty() || !real.startsWith(canonicalRoot + u'/')) {
                        failure = QStringLiteral("%1/%2: 图片必须是程序目录内的文件: %3").arg(band.name, obj.name, obj.file);
                        return false;
                    }
                    item.image.load(real);
                }
            }
            // Every object adds exactly one item, even when there is nothing to draw; skipping one
            // would break the index pairing used below.
            out->items.append(item);
        }
        // Framed cells and boxes in the row of a text that grew grow with it, so a row stays a row.
        for (int i = 0; i < out->items.size(); ++i) {
            const PrintObject &obj = band.objects[i];
            const bool boxed = obj.kind == PrintObjectKind::Rect || (obj.kind == PrintObjectKind::Text && obj.frame);
            if (!boxed)
                continue;
            // Rows are recognised by the template's rectangles, not the grown ones: top and bottom
            // must both agree. If a text at 10 to 16 mm grows to a height of 14 mm, a framed cell
            // also at 10 to 16 mm becomes 14 mm high.
            for (int j = 0; j < out->items.size(); ++j) {
                const QRectF &other = band.objects[j].rect;
                if (band.objects[j].stretch && qAbs(other.top() - obj.rect.top()) < 1e-6
                    && qAbs(other.bottom() - obj.rect.bottom()) < 1e-6)
                    out->items[i].rect.setHeight(std::max(out->items[i].rect.height(), out->items[j].rect.height()));
            }
        }
        // What lies below a text that grew moves down with it, taking along what that pushed
        // in turn; the band grows by the largest push at its bottom.
        QList<int> order(out->items.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorting by original top means that whatever can push an object has its own shift settled
        // first. The sort works on indices, leaving the items themselves in template order, which
        // is also the painting order.
        std::stable_sort(order.begin(), order.end(), [&band](int a, int b) {
            return band.objects[a].rect.top() < band.objects[b].rect.top();
        });
        QList<double> shift(out->items.size(), 0.0);
        double extra = 0;
        // Example with A at 0-5, B at 5-10 and C at 10-15 mm: A grows by 4 and B by 3. B shifts by
        // 4, C by 4 + 3 = 7, and a band 15 mm high becomes 22 mm. Objects side by side do not push
        // each other, since only what starts at or below the original bottom moves.
        for (int k = 0; k < order.size(); ++k) {
            const int i = order[k];
            const QRectF &original = band.objects[i].rect;
            for (int m = 0; m < k; ++m) {
                const int j = order[m];
                const double grew = out->items[j].rect.height() - band.objects[j].rect.height();
                if (grew > 0 && original.top() >= band.objects[j].rect.bottom() - 1e-6)
                    shift[i] = std::max(shift[i], shift[j] + grew);
            }
            out->items[i].rect.translate(0, shift[i]);
            extra = std::max(extra, shift[i] + std::max(0.0, out->items[i].rect.height() - original.height()));
        }
        const double height = band.height + extra;
        out->height = height;
        return true;
    };

    // Converts band coordinates to page coordinates and advances y. It does not check whether the
    // band fits; that is up to flow().
    auto place = [&](const LaidBand &laid) {
        PrintedPage &page = pass.report.pages.last();
        for (PrintItem item : laid.items) {
            item.rect.translate(left, pass.y);
            page.items.append(item);
        }
        pass.y += laid.height;
    };

    // The page number goes into the scope before anything is measured, because headers and footers
    // may print it. The footer is measured here only for its height and is placed by finishPage().
    // On the first page no column header is repeated, as repeatHeader is still null.
    auto startPage = [&]() -> bool {
        PrintedPage page;
        page.layout = pageLayoutFor(setup, 0);
        page.size = QSizeF(pageWidth, roll ? 0 : pageHeight);
        pass.report.pages.append(page);
        pass.scope.page = int(pass.report.pages.size());
        pass.y = top;
        pass.pageHasFlow = false;
        pass.footerReserve = 0;
        if (pass.pageFooter && !roll) {
            LaidBand footer;
            if (!measure(*pass.pageFooter, &footer))
                return false;
            pass.footerReserve = footer.height;
        }
        if (pass.pageHeader) {
            LaidBand header;
            if (!measure(*pass.pageHeader, &header))
                return false;
            place(header);
        }
        if (pass.repeatHeader) {
            LaidBand header;
            if (!measure(*pass.repeatHeader, &header))
                return false;
            place(header);
        }
        return true;
    };

    // On sheets the footer sits against the bottom margin however little the page holds; on a roll
    // it follows the last band directly. The roll's length is known only after that: y at 62.5 mm
    // with a bottom margin of 5 mm gives 67.5 mm.
    auto finishPage = [&]() -> bool {
        PrintedPage &page = pass.report.pages.last();
        if (pass.pageFooter) {
            LaidBand footer;
            if (!measure(*pass.pageFooter, &footer))
                return false;
            if (!roll)
                pass.y = bottomLimit - footer.height;
            place(footer);
        }
        if (roll) {
            const double length = std::max(pass.y + setup.margins.bottom(), MinRollLength);
            page.layout = pageLayoutFor(setup, length);
            page.size = QSizeF(pageWidth, length);
        }
        return true;
    };

    auto flow = [&](const PrintBand &band) -> bool {
        LaidBand laid;
        if (!measure(band, &laid))
            return false;
        // A band that does not fit goes to the next page, unless it is the first on its page.
        if (!roll && pass.pageHasFlow && pass.y + laid.height > bottomLimit - pass.footerReserve) {
            // The old page must be finished first, while the scope still carries its number for
            // the footer.
            if (!finishPage() || !startPage())
                return false;
            if (!measure(band, &laid))   // page numbers changed
                return false;
        }
        place(laid);
        pass.pageHasFlow = true;
        return true;
    };

    auto run = [&]() -> bool {
        if (!startPage())
            return false;
        const PrintBand *columnHeader = nullptr;
        for (const PrintBand &band : m_tpl.bands) {
            switch (band.kind) {
            case PrintBandKind::PageHeader:
            case PrintBandKind::PageFooter:
                break;
            case PrintBandKind::ReportTitle:
            case PrintBandKind::Summary:
                pass.scope.defaultDataSet = m_data.mainDataSet();
                if (!flow(band))
                    return false;
                break;
            case PrintBandKind::ColumnHeader:
                pass.scope.defaultDataSet = m_data.mainDataSet();
                if (!flow(band))
                    return false;
                // Printed here once in its own place, and remembered so that it can be repeated at
                // the top of pages the next data band runs on to.
                columnHeader = &band;
                break;
            case PrintBandKind::Data: {
                const QString name = band.dataSet.isEmpty() ? m_data.mainDataSet() : band.dataSet;
                // A data band without a usable dataset prints nothing and is not an error at this
                // point; a dataset that is named but missing was already refused in prepare().
                const ClientDataSet *ds = name.isEmpty() ? nullptr : m_data.dataSet(name);
                if (!ds)
                    break;
                const QString key = name.toLower();
                pass.repeatHeader = columnHeader;
                pass.scope.defaultDataSet = name;
                for (int row = 0; row < ds->rowCount(); ++row) {
                    // The current row is looked up under the lower-case dataset name. It must be
                    // set before flow(), which evaluates the band's expressions, and is removed
                    // after the last row so that later bands see no current row.
                    pass.scope.rows.insert(key, row);
                    if (!flow(band))
                        return false;
                }
                pass.scope.rows.remove(key);
                pass.scope.defaultDataSet = m_data.mainDataSet();
                pass.repeatHeader = nullptr;
                columnHeader = nullptr;
                break;
            }
            }
        }
        return finishPage();
    };

    if (!run()) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

// Maps hundredths of a millimetre to device dots through the painter's scale, so the same code
// serves every resolution. At 600 dpi there are about 23.6 dots per millimetre and the scale is
// about 0.236.
void PrintTemplateEngine::paintPage(QPainter *painter, const PrintedPage &page, double dotsPerMm)
{
    painter->save();
    painter->scale(dotsPerMm / UnitsPerMm, dotsPerMm / UnitsPerMm);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    auto units = [](const QRectF &r) {
        return QRectF(r.x() * UnitsPerMm, r.y() * UnitsPerMm, r.width() * UnitsPerMm, r.height() * UnitsPerMm);
    };
    auto pen = [](double widthMm) {
        // The minimum of 0.05 mm matters for a width of 0, which Qt would draw as a hairline one
        // device pixel wide. Square caps close the corners where separate frame sides meet.
        QPen p(Qt::black, std::max(widthMm, 0.05) * UnitsPerMm);
        p.setCapStyle(Qt::SquareCap);
        return p;
    };
    for (const PrintItem &item : page.items) {
        const QRectF r = units(item.rect);
        switch (item.kind) {
        case PrintObjectKind::Text: {
            // The frame is drawn before the clip is set, since half of its line width lies outside
            // the rectangle and would be cut off.
            if (item.frame) {
                painter->setPen(pen(item.lineWidth));
                if (item.frame & FrameLeft) painter->drawLine(r.topLeft(), r.bottomLeft());
                if (item.frame & FrameTop) painter->drawLine(r.topLeft(), r.topRight());
                if (item.frame & FrameRight) painter->drawLine(r.topRight(), r.bottomRight());
                if (item.frame & FrameBottom) painter->drawLine(r.bottomLeft(), r.bottomRight());
            }
            if (item.lines.isEmpty())
                break;
            painter->save();
            painter->setClipRect(r, Qt::IntersectClip);
            painter->setFont(qtFont(item.font));
            painter->setPen(Qt::black);
            const double lineHeight = item.lineHeight * UnitsPerMm;
            const double total = lineHeight * item.lines.size();
            double y = r.top();
            // Two lines of 400 units in a box of 1000 start 100 units down when centred and 200
            // when bottom-aligned. If the lines are taller than the box the offset turns negative,
            // so centred text loses both ends to the clip and bottom-aligned text its top.
            if (item.align & Qt::AlignVCenter)
                y += (r.height() - total) / 2;
            else if (item.align & Qt::AlignBottom)
                y += r.height() - total;
            const int hAlign = int(item.align & Qt::AlignHorizontal_Mask);
            const double pad = TextPadding * UnitsPerMm;
            for (const QString &line : item.lines) {
                // The lines were already broken during layout, so wrapping again is ruled out
                // here, and the clip rectangle takes over the cutting of overlong lines.
                painter->drawText(QRectF(r.left() + pad, y, r.width() - 2 * pad, lineHeight),
                                  hAlign | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, line);
                y += lineHeight;
            }
            painter->restore();
            break;
        }
        case PrintObjectKind::Line:
            painter->setPen(pen(item.lineWidth));
            painter->drawLine(r.topLeft(), r.bottomRight());
            break;
        case PrintObjectKind::Rect:
            painter->setPen(pen(item.lineWidth));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r);
            break;
        case PrintObjectKind::Image:
            if (!item.image.isNull()) {
                // Scaled to fit without distortion and centred: 400 x 200 pixels in a box of 3000
                // x 3000 units become 3000 x 1500, with 750 units left above and below.
                QSizeF fit = QSizeF(item.image.size());
                fit.scale(r.size(), Qt::KeepAspectRatio);
                const QRectF target(r.left() + (r.width() - fit.width()) / 2,
                                    r.top() + (r.height() - fit.height()) / 2, fit.width(), fit.height());
                painter->drawImage(target, item.image);
            }
            break;
        }
    }
    painter->restore();
}

// Pages are numbered from 1 and both ends are included; a toPage of zero or less means the last
// page. For a report of 5 pages, 4 to 9 prints pages 4 and 5, while starting at 6 is an error.
// Copies come out as complete sets one after another, and at least one is printed.
bool PrintTemplateEngine::render(QPagedPaintDevice *device, const PrintReport &report, QString *error,
                                 int fromPage, int toPage, int copies)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    const int count = int(report.pages.size());
    if (count == 0)
        return fail(QStringLiteral("没有可打印的内容"));
    const int from = std::max(1, fromPage);
    const int to = toPage <= 0 ? count : std::min(toPage, count);
    if (from > to)
        return fail(QStringLiteral("所选页码超出范围"));
    auto useLayout = [device](const QPageLayout &layout) {
        // A printer may refuse margins below its own; then only size and orientation are set.
        if (!device->setPageLayout(layout)) {
            device->setPageSize(layout.pageSize());
            device->setPageOrientation(layout.orientation());
        }
    };
    // A layout applies to the page about to be started, so the first is set before the painter
    // begins and later ones before newPage(). Roll pages in particular carry their own length.
    useLayout(report.pages[from - 1].layout);
    QPainter painter;
    if (!painter.begin(device))
        return fail(QStringLiteral("无法开始打印"));
    bool firstPage = true;
    for (int copy = 0; copy < std::max(1, copies); ++copy) {
        for (int i = from - 1; i < to; ++i) {
            if (!firstPage) {
                useLayout(report.pages[i].layout);
                if (!device->newPage()) {
                    painter.end();
                    return fail(QStringLiteral("无法开始新的一页"));
                }
            }
            firstPage = false;
            paintPage(&painter, report.pages[i], device->logicalDpiX() / 25.4);
        }
    }
    // Ending the painter completes the output, so a failure here still counts as a failed print
    // although every page was drawn.
    if (!painter.end())
        return fail(QStringLiteral("打印未能完成"));
    return true;
}

bool PrintTemplateEngine::writePdf(const PrintReport &report, const QString &path, QString *error)
{
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("QMFront"));
    return render(&writer, report, error);
}
