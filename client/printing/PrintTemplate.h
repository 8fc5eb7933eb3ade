#pragma once

#include <QByteArray>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// A print template: page set-up and bands of objects, all lengths in millimetres.
// Stored as one JSON file per template; see toJson() for the layout of the file.
//
// Text objects hold literal text with expressions in square brackets ("合计: [Sum(RMDSTCD.Total)]");
// "[[" stands for a literal "[". What the expressions may name is PrintTemplateExpr's business.

enum class PrintPaper { A4, A5, Roll58, Roll80 };

struct PrintPageSetup
{
    PrintPaper paper = PrintPaper::A4;
    bool landscape = false;
    QMarginsF margins{10, 10, 10, 10};

    bool isRoll() const { return paper == PrintPaper::Roll58 || paper == PrintPaper::Roll80; }
    // Roll paper has no height of its own: the page is as long as what is printed on it.
    double widthMm() const;
    double heightMm() const;   // 0 for roll paper
};

struct PrintFont
{
    QString family = QStringLiteral("Noto Sans CJK SC");
    double size = 10;   // points
    bool bold = false;
    bool italic = false;
    bool underline = false;

    friend bool operator==(const PrintFont &, const PrintFont &) = default;
};

enum class PrintObjectKind { Text, Line, Rect, Image };

// Frame sides of a text object.
enum PrintFrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

struct PrintObject
{
    PrintObjectKind kind = PrintObjectKind::Text;
    QString name;
    QRectF rect;                 // within its band; a line runs from topLeft to bottomRight
    // text
    QString text;
    PrintFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    bool wordWrap = true;
    bool stretch = false;        // grows downwards to fit its text, and its band with it
    int frame = 0;               // PrintFrameSide bits
    // text frame, line and rectangle
    double lineWidth = 0.2;
    // image: a file inside the program folder, relative to it
    QString file;

    friend bool operator==(const PrintObject &, const PrintObject &) = default;
};

enum class PrintBandKind { ReportTitle, PageHeader, ColumnHeader, Data, Summary, PageFooter };

struct PrintBand
{
    PrintBandKind kind = PrintBandKind::Data;
    QString name;
    double height = 10;
    QString dataSet;             // data band: the link name of its dataset; empty means the main one
    QList<PrintObject> objects;

    friend bool operator==(const PrintBand &, const PrintBand &) = default;
};

class PrintTemplate
{
public:
    PrintPageSetup page;
    QList<PrintBand> bands;

    // What a new blank template starts with: an A4 page with a title, a data band and a summary.
    static PrintTemplate blank();

    QByteArray toJson() const;
    // Refuses what it cannot trust: unknown kinds, negative sizes, image files that would leave
    // the program folder. `error` says what and where.
    static bool fromJson(const QByteArray &json, PrintTemplate *out, QString *error);

    bool load(const QString &path, QString *error);
    bool save(const QString &path, QString *error) const;   // atomic

    PrintBand *band(const QString &name);
    const PrintBand *band(const QString &name) const;
    // A name of the form prefix + number not yet used by any band or object.
    QString uniqueName(const QString &prefix) const;

    friend bool operator==(const PrintTemplate &a, const PrintTemplate &b)
    {
        return a.page.paper == b.page.paper && a.page.landscape == b.page.landscape
            && a.page.margins == b.page.margins && a.bands == b.bands;
    }
};

// Names used in the files and in the designer.
QString printPaperName(PrintPaper paper);
bool printPaperFromName(const QString &name, PrintPaper *paper);
QString printBandKindName(PrintBandKind kind);
bool printBandKindFromName(const QString &name, PrintBandKind *kind);

// True when `file` names a file inside the program folder by a plain relative path: no drive or
// root, no "..", no empty or control-character parts. The renderer checks the real path again.
bool isSafeTemplateImagePath(const QString &file);
