#pragma once

#include "PrintTemplate.h"
#include "PrintTemplateExpr.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

// One thing drawn on a prepared page, in millimetres from the paper's top left corner.
struct PrintItem
{
    PrintObjectKind kind = PrintObjectKind::Text;
    QString band;
    QString object;
    QRectF rect;              // a line runs from topLeft to bottomRight
    QStringList lines;        // text, already broken into lines
    double lineHeight = 0;    // mm
    PrintFont font;
    Qt::Alignment align;
    int frame = 0;
    double lineWidth = 0.2;
    QImage image;

    QString text() const { return lines.join(u'\n'); }
};

struct PrintedPage
{
    QPageLayout layout;       // size and orientation, no margins: items carry their own places
    QSizeF size;              // mm, as the page is seen (landscape already turned)
    QList<PrintItem> items;
};

// A template laid out with its data: the pages as they will be drawn, on any paint device.
struct PrintReport
{
    QList<PrintedPage> pages;

    bool isEmpty() const { return pages.isEmpty(); }
    // Items of one band or one object, for checks and for the designer.
    QList<const PrintItem *> itemsOf(const QString &bandOrObject) const;
};

class PrintTemplateEngine
{
public:
    // `programFolder` bounds where images may come from.
    PrintTemplateEngine(const PrintTemplate &tpl, const PrintData &data, const QString &programFolder);

    // The moment printed as Date, Time and Now; the current time unless set.
    void setNow(const QDateTime &now) { m_now = now; }

    // Lays out every band for every row. Reads the datasets by index and never moves their
    // cursors. Fails with the engine's message (a bad expression, an unknown name, an image
    // outside the program folder, a missing dataset).
    bool prepare(PrintReport *report, QString *error);

    // Paints one page with 1 mm = dotsPerMm device units, the origin at the paper's corner.
    static void paintPage(QPainter *painter, const PrintedPage &page, double dotsPerMm);
    // Pages fromPage..toPage (1-based; 0 = to the end), each `copies` times, to a printer, a PDF
    // writer or a preview. The device's page layout is set for every page.
    static bool render(QPagedPaintDevice *device, const PrintReport &report, QString *error,
                       int fromPage = 1, int toPage = 0, int copies = 1);
    static bool writePdf(const PrintReport &report, const QString &path, QString *error);

    // The Qt font a template font is drawn with, sized in hundredths of a millimetre.
    static QFont qtFont(const PrintFont &font);

private:
    struct Pass;

    bool layout(Pass &pass, QString *error);

    const PrintTemplate &m_tpl;
    const PrintData &m_data;
    QString m_programFolder;
    QDateTime m_now;
};
