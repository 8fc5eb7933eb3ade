/*
 * Turns a print template, a page setup with bands and their objects, into JSON and back. Name
 * tables tie the enum values to the words in the file and serve both directions. fromJson walks
 * the tree with a Reader, from page to band to object to font, and stops at the first error; the
 * target changes only when all of it was read. toJson must write the same keys, and since a
 * missing key keeps the default, what it leaves out has to equal the default. load and save add
 * the file handling.
 */
#include "PrintTemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

const QString FormatTag = QStringLiteral("qm-print-template");
// Raise this when a file could no longer be read by programs that know the present number:
// fromJson refuses higher versions and accepts lower ones.
constexpr int FormatVersion = 1;

// Sizes are upright, in millimetres. A height of 0 marks a roll, whose length is open; widthMm and
// heightMm do not turn such paper.
struct PaperName { PrintPaper paper; const char *name; double width; double height; };
const PaperName Papers[] = {
    {PrintPaper::A4, "A4", 210, 297},
    {PrintPaper::A5, "A5", 148, 210},
    {PrintPaper::Roll58, "Roll58", 58, 0},
    {PrintPaper::Roll80, "Roll80", 80, 0},
};

// These words are part of the file format, so changing one makes stored templates unreadable.
// Every kind needs its row, or it is written with an empty type that cannot be read back.
struct BandName { PrintBandKind kind; const char *name; };
const BandName Bands[] = {
    {PrintBandKind::ReportTitle, "reportTitle"},
    {PrintBandKind::PageHeader, "pageHeader"},
    {PrintBandKind::ColumnHeader, "columnHeader"},
    {PrintBandKind::Data, "data"},
    {PrintBandKind::Summary, "summary"},
    {PrintBandKind::PageFooter, "pageFooter"},
};

struct KindName { PrintObjectKind kind; const char *name; };
const KindName Kinds[] = {
    {PrintObjectKind::Text, "text"},
    {PrintObjectKind::Line, "line"},
    {PrintObjectKind::Rect, "rect"},
    {PrintObjectKind::Image, "image"},
};

// The letters come in the fixed order l, t, r, b: all four sides give "ltrb", left and bottom
// "lb", no frame an empty text.
QString frameText(int frame)
{
    QString s;
    if (frame & FrameLeft) s += u'l';
    if (frame & FrameTop) s += u't';
    if (frame & FrameRight) s += u'r';
    if (frame & FrameBottom) s += u'b';
    return s;
}

// Takes the letters in any order and case, and a repeated one changes nothing: "BL" gives left and
// bottom. An empty text is no frame; at an unknown letter *frame stays as it was.
bool frameFromText(const QString &text, int *frame)
{
    int f = 0;
    for (QChar c : text) {
        switch (c.toLower().unicode()) {
        case 'l': f |= FrameLeft; break;
        case 't': f |= FrameTop; break;
        case 'r': f |= FrameRight; break;
        case 'b': f |= FrameBottom; break;
        default: return false;
        }
    }
    *frame = f;
    return true;
}

// Whatever is neither centred nor right is written as left, so the result is one of the three
// words the reader knows.
QString hAlignText(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter) return QStringLiteral("center");
    if (a & Qt::AlignRight) return QStringLiteral("right");
    return QStringLiteral("left");
}

QString vAlignText(Qt::Alignment a)
{
    if (a & Qt::AlignVCenter) return QStringLiteral("center");
    if (a & Qt::AlignBottom) return QStringLiteral("bottom");
    return QStringLiteral("top");
}

// A finite, non-negative length within reason (a few metres).
bool validLength(double v) { return std::isfinite(v) && v >= 0 && v <= 10000; }
// Unlike a length this may be negative: an object may start left of or above the origin, and a
// line may run that way.
bool validCoordinate(double v) { return std::isfinite(v) && v >= -10000 && v <= 10000; }

// Reads parts of the JSON tree into the structures. A missing key is no error: the helper returns
// true and leaves *out alone, so the caller puts the default there first. A wrong type or range
// sets error and returns false; callers join the calls with ||, so the first failure ends the work
// and its message is the one kept.
class Reader
{
public:
    QString error;

    bool fail(const QString &where, const QString &what)
    {
        error = where.isEmpty() ? what : where + QStringLiteral(": ") + what;
        return false;
    }

    bool number(const QJsonObject &o, const char *key, double *out, const QString &where, bool coordinate = false)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isDouble())
            return fail(where, QStringLiteral("\"%1\" 不是数字").arg(QLatin1String(key)));
        const double d = v.toDouble();
        if (coordinate ? !validCoordinate(d) : !validLength(d))
            return fail(where, QStringLiteral("\"%1\" 超出范围").arg(QLatin1String(key)));
        *out = d;
        return true;
    }

    bool boolean(const QJsonObject &o, const char *key, bool *out, const QString &where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return fail(where, QStringLiteral("\"%1\" 不是真假值").arg(QLatin1String(key)));
        *out = v.toBool();
        return true;
    }

    bool text(const QJsonObject &o, const char *key, QString *out, const QString &where)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return fail(where, QStringLiteral("\"%1\" 不是文字").arg(QLatin1String(key)));
        *out = v.toString();
        return true;
    }

    bool page(const QJsonObject &o, PrintPageSetup *page)
    {
        const QString where = QStringLiteral("page");
        QString paper = printPaperName(page->paper);
        if (!text(o, "size", &paper, where))
            return false;
        if (!printPaperFromName(paper, &page->paper))
            return fail(where, QStringLiteral("未知的纸张 \"%1\"").arg(paper));
        QString orientation = QStringLiteral("portrait");
        if (!text(o, "orientation", &orientation, where))
            return false;
        if (orientation != QLatin1String("portrait") && orientation != QLatin1String("landscape"))
            return fail(where, QStringLiteral("未知的方向 \"%1\"").arg(orientation));
        page->landscape = orientation == QLatin1String("landscape");
        // Missing margins give an empty object here, so each side keeps the value it had.
        const QJsonObject m = o.value(QLatin1String("margins")).toObject();
        double l = page->margins.left(), t = page->margins.top(), r = page->margins.right(), b = page->margins.bottom();
        if (!number(m, "left", &l, where) || !number(m, "top", &t, where)
            || !number(m, "right", &r, where) || !number(m, "bottom", &b, where))
            return false;
        page->margins = QMarginsF(l, t, r, b);
        // Tested after paper and orientation are set, because widthMm depends on both. On upright
        // A4, 105 left and 105 right make 210 and are refused, as no width would remain.
        if (l + r >= page->widthMm())
            return fail(where, QStringLiteral("左右边距超过纸宽"));
        // A roll has no height to compare with, so its top and bottom margins are not tested.
        if (!page->isRoll() && t + b >= page->heightMm())
            return fail(where, QStringLiteral("上下边距超过纸高"));
        return true;
    }

    bool font(const QJsonObject &o, PrintFont *f, const QString &where)
    {
        if (!text(o, "family", &f->family, where) || !number(o, "size", &f->size, where)
            || !boolean(o, "bold", &f->bold, where) || !boolean(o, "italic", &f->italic, where)
            || !boolean(o, "underline", &f->underline, where))
            return false;
        // number() lets sizes from 0 to 10000 through; a font needs this narrower range, which is
        // tested on the preset size too.
        if (f->size < 1 || f->size > 200)
            return fail(where, QStringLiteral("字号超出范围"));
        return true;
    }

    bool object(const QJsonObject &o, PrintObject *obj, const QString &bandWhere)
    {
        // The type comes first, since it decides the range of width and height and which further
        // keys are read. Without the key, kind stays empty and is refused as unknown.
        QString kind;
        if (!text(o, "type", &kind, bandWhere))
            return false;
        bool known = false;
        for (const auto &k : Kinds) {
            if (kind == QLatin1String(k.name)) {
                obj->kind = k.kind;
                known = true;
            }
        }
        if (!known)
            return fail(bandWhere, QStringLiteral("未知的对象类型 \"%1\"").arg(kind));
        if (!text(o, "name", &obj->name, bandWhere))
            return false;
        // From here messages can name the object within its band, such as "MasterData1/Text1";
        // before, only the band was known.
        const QString where = bandWhere + u'/' + obj->name;
        double x = 0, y = 0, w = 0, h = 0;
        const bool line = obj->kind == PrintObjectKind::Line;
        // A line's width and height are the offsets to its end and may be negative.
        if (!number(o, "x", &x, where, true) || !number(o, "y", &y, where, true)
            || !number(o, "width", &w, where, line) || !number(o, "height", &h, where, line)
            || !number(o, "lineWidth", &obj->lineWidth, where))
            return false;
        obj->rect = QRectF(x, y, w, h);
        if (obj->lineWidth > 20)
            return fail(where, QStringLiteral("线宽超出范围"));
        switch (obj->kind) {
        case PrintObjectKind::Text: {
            if (!text(o, "text", &obj->text, where) || !boolean(o, "wordWrap", &obj->wordWrap, where)
                || !boolean(o, "stretch", &obj->stretch, where))
                return false;
            if (!font(o.value(QLatin1String("font")).toObject(), &obj->font, where))
                return false;
            // In this block h is the alignment word and hides the height of the same name, which
            // is already stored in obj->rect.
            QString h = QStringLiteral("left"), v = QStringLiteral("top"), frame;
            if (!text(o, "align", &h, where) || !text(o, "valign", &v, where) || !text(o, "frame", &frame, where))
                return false;
            Qt::Alignment a;
            if (h == QLatin1String("left")) a |= Qt::AlignLeft;
            else if (h == QLatin1String("center")) a |= Qt::AlignHCenter;
            else if (h == QLatin1String("right")) a |= Qt::AlignRight;
            else return fail(where, QStringLiteral("未知的对齐 \"%1\"").arg(h));
            if (v == QLatin1String("top")) a |= Qt::AlignTop;
            else if (v == QLatin1String("center")) a |= Qt::AlignVCenter;
            else if (v == QLatin1String("bottom")) a |= Qt::AlignBottom;
            else return fail(where, QStringLiteral("未知的对齐 \"%1\"").arg(v));
            obj->align = a;
            if (!frameFromText(frame, &obj->frame))
                return fail(where, QStringLiteral("边框应由 l t r b 组成"));
            break;
        }
        case PrintObjectKind::Image:
            if (!text(o, "file", &obj->file, where))
                return false;
            if (!obj->file.isEmpty() && !isSafeTemplateImagePath(obj->file))
                return fail(where, QStringLiteral("图片必须是程序目录内的文件: \"%1\"").arg(obj->file));
            break;
        case PrintObjectKind::Line:
        case PrintObjectKind::Rect:
            break;
        }
        return true;
    }

    bool band(const QJsonObject &o, PrintBand *band)
    {
        QString kind;
        if (!text(o, "type", &kind, QStringLiteral("bands")))
            return false;
        if (!printBandKindFromName(kind, &band->kind))
            return fail(QStringLiteral("bands"), QStringLiteral("未知的区域类型 \"%1\"").arg(kind));
        if (!text(o, "name", &band->name, QStringLiteral("bands")))
            return false;
        const QString where = band->name.isEmpty() ? kind : band->name;
        if (!number(o, "height", &band->height, where) || !text(o, "dataSet", &band->dataSet, where))
            return false;
        for (const QJsonValue &v : o.value(QLatin1String("objects")).toArray()) {
            if (!v.isObject())
                return fail(where, QStringLiteral("对象不是 JSON 对象"));
            PrintObject obj;
            if (!object(v.toObject(), &obj, where))
                return false;
            band->objects.append(obj);
        }
        return true;
    }
};

// A style is written only when on. This relies on PrintFont starting with all three off, because
// the reader keeps the default for a missing key.
QJsonObject fontJson(const PrintFont &f)
{
    QJsonObject o{{"family", f.family}, {"size", f.size}};
    if (f.bold) o.insert("bold", true);
    if (f.italic) o.insert("italic", true);
    if (f.underline) o.insert("underline", true);
    return o;
}

QJsonObject objectJson(const PrintObject &obj)
{
    QJsonObject o;
    for (const auto &k : Kinds)
        if (k.kind == obj.kind)
            o.insert("type", QLatin1String(k.name));
    o.insert("name", obj.name);
    o.insert("x", obj.rect.x());
    o.insert("y", obj.rect.y());
    o.insert("width", obj.rect.width());
    o.insert("height", obj.rect.height());
    switch (obj.kind) {
    case PrintObjectKind::Text:
        o.insert("text", obj.text);
        o.insert("font", fontJson(obj.font));
        o.insert("align", hAlignText(obj.align));
        o.insert("valign", vAlignText(obj.align));
        o.insert("wordWrap", obj.wordWrap);
        o.insert("stretch", obj.stretch);
        // Without a frame the line width is left out too, so such a text comes back with the
        // default width.
        if (obj.frame) {
            o.insert("frame", frameText(obj.frame));
            o.insert("lineWidth", obj.lineWidth);
        }
        break;
    case PrintObjectKind::Line:
    case PrintObjectKind::Rect:
        o.insert("lineWidth", obj.lineWidth);
        break;
    case PrintObjectKind::Image:
        o.insert("file", obj.file);
        break;
    }
    return o;
}

} // namespace

// Orientation matters to sheets only: A5 on its side is 210 wide, while Roll58 stays 58. Paper not
// in the table gives 0.
double PrintPageSetup::widthMm() const
{
    for (const auto &p : Papers)
        if (p.paper == paper)
            return (landscape && p.height > 0) ? p.height : p.width;
    return 0;
}

// 0 stands for the open length of a roll, so callers must not take it for a real height.
double PrintPageSetup::heightMm() const
{
    for (const auto &p : Papers)
        if (p.paper == paper)
            return p.height > 0 ? (landscape ? p.width : p.height) : 0;
    return 0;
}

QString printPaperName(PrintPaper paper)
{
    for (const auto &p : Papers)
        if (p.paper == paper)
            return QLatin1String(p.name);
    return {};
}

// Case does not matter here, so "a4" is found, while band kinds must match exactly. If nothing
// matches, *paper is left alone.
bool printPaperFromName(const QString &name, PrintPaper *paper)
{
    for (const auto &p : Papers) {
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
            *paper = p.paper;
            return true;
        }
    }
    return false;
}

QString printBandKindName(PrintBandKind kind)
{
    for (const auto &b : Bands)
        if (b.kind == kind)
            return QLatin1String(b.name);
    return {};
}

bool printBandKindFromName(const QString &name, PrintBandKind *kind)
{
    for (const auto &b : Bands) {
        if (name == QLatin1String(b.name)) {
            *kind = b.kind;
            return true;
        }
    }
    return false;
}

// Judges the text of the path alone, without looking at the disk. "images/logo.png" passes;
// "/logo.png", "C:logo.png", "images/../logo.png" and "images//logo.png" do not, the last because
// of its empty part.
bool isSafeTemplateImagePath(const QString &file)
{
    if (file.isEmpty() || file.startsWith(u'/') || file.startsWith(u'\\') || file.contains(u':'))
        return false;
    // Both slashes separate parts, so "images\..\logo.png" is split and refused like its forward
    // form.
    const QStringList parts = QString(file).replace(u'\\', u'/').split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
        for (QChar c : part)
            if (c.category() == QChar::Other_Control)
                return false;
    }
    return true;
}

// A small start: a title with one caption, an empty data band and a summary. The names have the
// form uniqueName builds, so the next text added under the prefix "Text" becomes "Text2".
PrintTemplate PrintTemplate::blank()
{
    PrintTemplate t;
    PrintBand title;
    title.kind = PrintBandKind::ReportTitle;
    title.name = QStringLiteral("ReportTitle1");
    title.height = 15;
    PrintObject caption;
    caption.name = QStringLiteral("Text1");
    caption.rect = QRectF(0, 2, 190, 10);
    caption.text = QStringLiteral("[CompanyName]");
    caption.font.size = 14;
    caption.font.bold = true;
    caption.align = Qt::AlignHCenter | Qt::AlignVCenter;
    title.objects.append(caption);
    PrintBand data;
    data.kind = PrintBandKind::Data;
    data.name = QStringLiteral("MasterData1");
    data.height = 6;
    PrintBand summary;
    summary.kind = PrintBandKind::Summary;
    summary.name = QStringLiteral("Summary1");
    summary.height = 10;
    t.bands = {title, data, summary};
    return t;
}

QByteArray PrintTemplate::toJson() const
{
    QJsonObject margins{{"left", page.margins.left()}, {"top", page.margins.top()},
                        {"right", page.margins.right()}, {"bottom", page.margins.bottom()}};
    QJsonObject pageJson{{"size", printPaperName(page.paper)},
                         {"orientation", page.landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")},
                         {"margins", margins}};
    QJsonArray bandsJson;
    for (const PrintBand &b : bands) {
        QJsonObject o{{"type", printBandKindName(b.kind)}, {"name", b.name}, {"height", b.height}};
        if (!b.dataSet.isEmpty())
            o.insert("dataSet", b.dataSet);
        QJsonArray objects;
        for (const PrintObject &obj : b.objects)
            objects.append(objectJson(obj));
        o.insert("objects", objects);
        bandsJson.append(o);
    }
    QJsonObject root{{"format", FormatTag}, {"version", FormatVersion}, {"page", pageJson}, {"bands", bandsJson}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool PrintTemplate::fromJson(const QByteArray &json, PrintTemplate *out, QString *error)
{
    auto failWith = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull())
        return failWith(QStringLiteral("不是打印格式文件 (%1)").arg(parseError.errorString()));
    // A valid document that is not an object, such as an array, gives an empty object and fails
    // the format test below.
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("format")).toString() != FormatTag)
        return failWith(QStringLiteral("不是打印格式文件"));
    if (root.value(QLatin1String("version")).toInt() > FormatVersion)
        return failWith(QStringLiteral("打印格式文件的版本较新, 无法读取"));
    // Everything is read into t first, so a failure halfway leaves *out unchanged; load relies on
    // this when it passes itself.
    PrintTemplate t;
    Reader r;
    if (!r.page(root.value(QLatin1String("page")).toObject(), &t.page))
        return failWith(r.error);
    for (const QJsonValue &v : root.value(QLatin1String("bands")).toArray()) {
        if (!v.isObject())
            return failWith(QStringLiteral("区域不是 JSON 对象"));
        PrintBand b;
        if (!r.band(v.toObject(), &b))
            return failWith(r.error);
        t.bands.append(b);
    }
    *out = t;
    return true;
}

bool PrintTemplate::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法打开 %1: %2").arg(path, f.errorString());
        return false;
    }
    // A template is a few kilobytes; anything huge is not one.
    if (f.size() > 16 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1 过大, 不是打印格式文件").arg(path);
        return false;
    }
    QString why;
    if (!fromJson(f.readAll(), this, &why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

bool PrintTemplate::save(const QString &path, QString *error) const
{
    // QSaveFile writes to a temporary file, and commit puts it in place of the old one, so a
    // failed save leaves the earlier template whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(toJson()) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("无法保存 %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// With equal names the first band wins, and case is ignored. The pointer leads into bands and is
// good only until that list changes.
PrintBand *PrintTemplate::band(const QString &name)
{
    for (PrintBand &b : bands)
        if (b.name.compare(name, Qt::CaseInsensitive) == 0)
            return &b;
    return nullptr;
}

const PrintBand *PrintTemplate::band(const QString &name) const
{
    return const_cast<PrintTemplate *>(this)->band(name);
}

// Bands and objects share one set of names, compared without case. The smallest free number is
// taken: with Text1 and text3 present, "Text" gives Text2. The loop ends because the names in use
// are finite.
QString PrintTemplate::uniqueName(const QString &prefix) const
{
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        bool used = false;
        for (const PrintBand &b : bands) {
            if (b.name.compare(name, Qt::CaseInsensitive) == 0)
                used = true;
            for (const PrintObject &o : b.objects)
                if (o.name.compare(name, Qt::CaseInsensitive) == 0)
                    used = true;
        }
        if (!used)
            return name;
    }
}
