/*
 * Edits a print template on a canvas and in a properties panel, with a live preview beside them.
 * The template m_tpl holds the truth: canvas items point into it by index, and the panel is loaded
 * from it for the current m_band and m_object. Panel edits, added or deleted parts and drags are
 * written to m_tpl first, and then the preview is prepared again. The flags m_loading and
 * m_rebuilding stop panel and scene signals from feeding back, while m_dragging holds the preview
 * until the mouse is released. After a structural change rebuildScene must run before
 * loadProperties, since it may reset the selection.
 */
#include "UPrintDesigner.h"

#include "common/FieldTitles.h"
#include "common/ClientDataSet.h"
#include "ui_UPrintDesigner.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace {

// The template keeps millimetres and the scene works in pixels, so values are multiplied by this
// going in and divided coming back: a 30 by 6 mm text box is 120 by 24 in the scene.
constexpr double PxPerMm = 4.0;        // canvas scale
constexpr double Grid = 0.5;           // objects snap to half millimetres
constexpr double CaptionStrip = 5.0;   // mm above each band for its caption
constexpr double PreviewPxPerMm = 3.0;

// The index of cbBandKind picks from this array, so the two must keep the same order and the clamp
// where it is read must fit the length.
const PrintBandKind BandKinds[] = {PrintBandKind::ReportTitle, PrintBandKind::PageHeader, PrintBandKind::ColumnHeader,
                                   PrintBandKind::Data, PrintBandKind::Summary, PrintBandKind::PageFooter};
// Indexed by cbPaper: loadProperties searches it for the index to show and applyPage reads the
// paper back from it. Both count on four entries.
const PrintPaper Papers[] = {PrintPaper::A4, PrintPaper::A5, PrintPaper::Roll58, PrintPaper::Roll80};

QString bandCaption(PrintBandKind kind)
{
    switch (kind) {
    case PrintBandKind::ReportTitle: return QStringLiteral("报表标题");
    case PrintBandKind::PageHeader: return QStringLiteral("页眉");
    case PrintBandKind::ColumnHeader: return QStringLiteral("列标题");
    case PrintBandKind::Data: return QStringLiteral("数据");
    case PrintBandKind::Summary: return QStringLiteral("汇总");
    case PrintBandKind::PageFooter: return QStringLiteral("页脚");
    }
    return {};
}

// These prefixes name new bands in addBand and are recognised again by bandLabel. Changing one
// makes bands that already carry the old prefix show their full name instead of a number.
QString bandPrefix(PrintBandKind kind)
{
    switch (kind) {
    case PrintBandKind::ReportTitle: return QStringLiteral("ReportTitle");
    case PrintBandKind::PageHeader: return QStringLiteral("PageHeader");
    case PrintBandKind::ColumnHeader: return QStringLiteral("ColumnHeader");
    case PrintBandKind::Data: return QStringLiteral("MasterData");
    case PrintBandKind::Summary: return QStringLiteral("Summary");
    case PrintBandKind::PageFooter: return QStringLiteral("PageFooter");
    }
    return {};
}

// What the designer calls a band or an object: its kind in Chinese and its number ("报表标题1" for
// "ReportTitle1"), or its kind and the name a template gave it ("文字（Caption）"). The name the
// template keeps stays inside, where expressions may use it.
QString numberedLabel(const QString &name, const QString &prefix, const QString &caption)
{
    // The number is what follows the prefix, and it must be digits throughout. "Memo12" gives
    // "文字12", while "Memo2a" and a bare "Memo" fall through to the form with the name in brackets.
    const QString number = name.startsWith(prefix, Qt::CaseInsensitive) ? name.mid(prefix.size()) : QString();
    bool digits = !number.isEmpty();
    for (const QChar c : number)
        digits = digits && c.isDigit();
    if (digits)
        return caption + number;
    return name.isEmpty() ? caption : caption + QStringLiteral("（") + name + QStringLiteral("）");
}

QString bandLabel(const PrintBand &band)
{
    return numberedLabel(band.name, bandPrefix(band.kind), bandCaption(band.kind));
}

// The prefixes are those the add buttons name new objects with.
QString objectLabel(const PrintObject &obj)
{
    switch (obj.kind) {
    case PrintObjectKind::Text: return numberedLabel(obj.name, QStringLiteral("Memo"), QStringLiteral("文字"));
    case PrintObjectKind::Line: return numberedLabel(obj.name, QStringLiteral("Line"), QStringLiteral("线条"));
    case PrintObjectKind::Rect: return numberedLabel(obj.name, QStringLiteral("Shape"), QStringLiteral("方框"));
    case PrintObjectKind::Image: return numberedLabel(obj.name, QStringLiteral("Picture"), QStringLiteral("图片"));
    }
    return obj.name;
}

// Rounds to the nearest grid step: 1.3 mm is 2.6 steps, which rounds to 3 and gives 1.5 mm.
double snap(double mm) { return std::round(mm / Grid) * Grid; }

// What the operator reads for a variable or a built-in; empty for one the caller made up.
QString variableTitle(const QString &name)
{
    // Keys must be lower case because the lookup lowers the name first; a key with a capital would
    // never be found.
    static const QHash<QString, QString> titles = {
        {QStringLiteral("companyname"), QStringLiteral("公司名称")},
        {QStringLiteral("companyaddr"), QStringLiteral("公司地址")},
        {QStringLiteral("companytel"), QStringLiteral("公司电话")},
        {QStringLiteral("companyfax"), QStringLiteral("公司传真")},
        {QStringLiteral("companyname1"), QStringLiteral("本机公司名称")},
        {QStringLiteral("companyaddr1"), QStringLiteral("本机地址")},
        {QStringLiteral("companytel1"), QStringLiteral("本机电话")},
        {QStringLiteral("companyfax1"), QStringLiteral("本机传真")},
        {QStringLiteral("companyfman"), QStringLiteral("法人代表")},
        {QStringLiteral("companypostcode"), QStringLiteral("邮政编码")},
        {QStringLiteral("companycardno"), QStringLiteral("税号")},
        {QStringLiteral("golpub.companybank"), QStringLiteral("开户银行")},
        {QStringLiteral("companybankno"), QStringLiteral("银行账号")},
        {QStringLiteral("companybankaddr"), QStringLiteral("开户行地址")},
        {QStringLiteral("companyremark"), QStringLiteral("公司备注")},
        {QStringLiteral("wellcome"), QStringLiteral("欢迎词")},
        {QStringLiteral("posbc"), QStringLiteral("交班内容")},
        {QStringLiteral("page"), QStringLiteral("页码")},
        {QStringLiteral("pages"), QStringLiteral("总页数")},
        {QStringLiteral("date"), QStringLiteral("打印日期")},
        {QStringLiteral("time"), QStringLiteral("打印时间")},
        {QStringLiteral("now"), QStringLiteral("打印日期时间")},
    };
    return titles.value(name.toLower());
}

// The table a caller's dataset holds rows of, told by its columns; empty when they tell none.
QString dataSetTable(const PrintData &data, const QString &name)
{
    const ClientDataSet *ds = data.dataSet(name);
    // A name the caller has no dataset for gives an empty table, which the title functions below
    // pass on as "not known".
    if (!ds)
        return {};
    QStringList fields;
    for (const FieldDef &f : ds->fields())
        fields.append(f.name);
    return fieldtitles::tableOf(fields);
}

// A dataset as the operator reads it ("会员资料"); its link name when its rows are not known, and
// beside the title when another dataset holds rows of the same table.
QString dataSetTitle(const PrintData &data, const QString &name)
{
    const QString table = dataSetTable(data, name);
    const QString title = fieldtitles::tableTitle(table);
    if (title.isEmpty())
        return name;
    const QStringList names = data.dataSetNames();
    // The dataset's own name is left out of the search, otherwise each one would count as sharing
    // its table with itself. Two datasets with rows of one table both get their link name added,
    // so the operator can tell them apart.
    const bool shared = std::any_of(names.cbegin(), names.cend(), [&](const QString &other) {
        return other.compare(name, Qt::CaseInsensitive) != 0 && dataSetTable(data, other) == table;
    });
    return shared ? title + QStringLiteral("（") + name + QStringLiteral("）") : title;
}

// A field choice as the operator reads it: "会员资料 · 姓名" for RMDSCDVIP.VIPName, "公司名称" for
// CompanyName; the expression itself when nothing names it. The template keeps the expression.
QString choiceTitle(const PrintData &data, const QString &expression)
{
    const qsizetype dot = expression.indexOf(u'.');
    // A dot alone does not make a field: the part before it must be a dataset the caller has.
    // Otherwise the whole text is looked up as a variable, which is how a name with a dot of its
    // own, such as "golpub.companybank", gets its title.
    if (dot > 0 && data.dataSet(expression.left(dot))) {
        const QString set = expression.left(dot);
        const QString field = expression.mid(dot + 1);
        const QString table = dataSetTable(data, set);
        QString title = fieldtitles::fieldTitle(table, field);
        // When the table gives no title for the field, the field name is tried without the table
        // before the raw expression is shown.
        if (title.isEmpty())
            title = fieldtitles::anyFieldTitle(field);
        return title.isEmpty() ? expression : dataSetTitle(data, set) + QStringLiteral(" · ") + title;
    }
    const QString title = variableTitle(expression);
    return title.isEmpty() ? expression : title;
}

// The title of one expression of a text object: a field or a variable by its name ("单价",
// "洗衣单 · 单号", "公司名称"), the usual functions around one by what they do ("合计数量", "合计金额
// （大写）"); an expression nothing names stays as it is. Bare fields are the band's dataset's.
QString expressionTitle(const PrintData &data, const QString &bandSet, const QString &expression)
{
    const QString e = expression.trimmed();
    static const QRegularExpression call(QStringLiteral(R"(^(\w+)\s*\((.*)\)$)"));
    // A call is titled from the inside out by recursion. For MoneyToCase(Sum(X)) the inner call
    // gives "合计" and the title of X, and the outer one then adds "（大写）" behind it.
    if (const QRegularExpressionMatch m = call.match(e); m.hasMatch()) {
        const QString function = m.captured(1).toLower();
        // The value is the last argument: formats come first ('yyyy-MM-dd', X).
        QString inner = m.captured(2);
        if (inner.startsWith(u'\'')) {
            const qsizetype close = inner.indexOf(u'\'', 1);
            // The search for the comma starts at the closing quote, so commas within the format
            // are passed over: FormatFloat('#,##0.00', X) leaves " X". A format with no closing
            // quote or nothing after it leaves no value, and the call is shown as written.
            const qsizetype comma = close < 0 ? -1 : inner.indexOf(u',', close);
            inner = comma < 0 ? QString() : inner.mid(comma + 1);
        }
        const QString of = inner.trimmed().isEmpty() ? QString() : expressionTitle(data, bandSet, inner);
        // The recursive call returns its own input when it finds no title, so an unchanged text
        // means nothing was named. The call is then shown whole, as is one to a function not
        // listed here.
        if (!of.isEmpty() && of != inner.trimmed()) {
            if (function == QLatin1String("sum"))
                return QStringLiteral("合计") + of;
            if (function == QLatin1String("moneytocase"))
                return of + QStringLiteral("（大写）");
            if (function == QLatin1String("formatdatetime") || function == QLatin1String("formatfloat"))
                return of;
        }
        return e;
    }
    // The order decides which title wins: a name with a dot goes to choiceTitle, then variables
    // are tried, then fields of the band's dataset, and last the field name without a table.
    if (e.contains(u'.'))
        return choiceTitle(data, e);
    if (const QString title = variableTitle(e); !title.isEmpty())
        return title;
    QString title = fieldtitles::fieldTitle(dataSetTable(data, bandSet), e);
    if (title.isEmpty())
        title = fieldtitles::anyFieldTitle(e);
    return title.isEmpty() ? e : title;
}

// A text object as the canvas shows it: each [expression] by what it reads, so the page reads
// as the printed one does. The template keeps the expressions, which the properties edit.
QString canvasText(const PrintData &data, const QString &bandSet, const QString &text)
{
    // Matches only brackets with no bracket inside them, so of nested brackets just the innermost
    // pair is replaced.
    static const QRegularExpression bracket(QStringLiteral(R"(\[([^\[\]]*)\])"));
    QString out;
    qsizetype last = 0;
    // Text between matches is copied unchanged and the brackets stay around each title: "No.
    // [Page]/[Pages]" becomes "No. [页码]/[总页数]". The tail after the last match is added on return,
    // which also covers a text without expressions.
    for (auto it = bracket.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += u'[' + expressionTitle(data, bandSet, m.captured(1)) + u']';
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

} // namespace

// ---------------------------------------------------------------- canvas items

class TFrmPrintDesigner::BandItem : public QGraphicsRectItem
{
public:
    BandItem(int band, const QRectF &rect) : QGraphicsRectItem(rect), m_band(band)
    {
        setFlag(ItemIsSelectable);
        setPen(QPen(QColor(150, 150, 150), 0));
        setBrush(QColor(250, 250, 250));
    }
    int band() const { return m_band; }

protected:
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        // Qt draws its own dashed outline around a selected rectangle item. Taking the state out
        // of a copy of the option suppresses that, and the fill colour shows the selection
        // instead.
        QStyleOptionGraphicsItem plain(*option);
        plain.state &= ~QStyle::State_Selected;
        if (isSelected())
            setBrush(QColor(232, 240, 255));
        else
            setBrush(QColor(250, 250, 250));
        QGraphicsRectItem::paint(painter, &plain, widget);
    }

private:
    int m_band;
};

// One template object on the canvas, as a child of its band's item. It holds no data of its own,
// only the two indexes, and reads the object afresh each time. Once a band or object is inserted
// or removed the indexes no longer fit, so the scene has to be rebuilt before the items are used
// again.
class TFrmPrintDesigner::ObjectItem : public QGraphicsItem
{
public:
    ObjectItem(TFrmPrintDesigner *designer, int band, int object, QGraphicsItem *parent)
        : QGraphicsItem(parent), m_designer(designer), m_band(band), m_object(object)
    {
        setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
        sync();
    }
    int band() const { return m_band; }
    int object() const { return m_object; }

    const PrintObject &obj() const { return m_designer->m_tpl.bands[m_band].objects[m_object]; }

    void sync()
    {
        prepareGeometryChange();
        // While this is set itemChange neither snaps nor reports. An object the template puts at
        // 1.3 mm therefore stays there when shown, and merely opening a template does not mark it
        // as modified.
        m_syncing = true;
        setPos(obj().rect.topLeft() * PxPerMm);
        m_syncing = false;
        update();
    }

    QRectF boundingRect() const override
    {
        const QRectF r(QPointF(0, 0), obj().rect.size() * PxPerMm);
        // Normalized because a line may run backwards with a negative width or height. The margin
        // of 2 pixels also gives a line of zero height an area that can be clicked, since the
        // default shape of an item is this rectangle.
        return r.normalized().adjusted(-2, -2, 2, 2);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const PrintObject &o = obj();
        const QRectF r(QPointF(0, 0), o.rect.size() * PxPerMm);
        // At least one pixel, so thin strokes stay visible: 0.1 mm would be only 0.4 pixels.
        const double penWidth = std::max(o.lineWidth * PxPerMm, 1.0);
        painter->setRenderHint(QPainter::Antialiasing);
        switch (o.kind) {
        case PrintObjectKind::Text: {
            // The dotted outline is only an editing aid that shows the extent of the box; the
            // template's own frame sides are drawn over it in black.
            painter->setPen(QPen(QColor(180, 180, 180), 0, Qt::DotLine));
            painter->drawRect(r);
            painter->setPen(QPen(Qt::black, penWidth));
            if (o.frame & FrameLeft) painter->drawLine(r.topLeft(), r.bottomLeft());
            if (o.frame & FrameTop) painter->drawLine(r.topLeft(), r.topRight());
            if (o.frame & FrameRight) painter->drawLine(r.topRight(), r.bottomRight());
            if (o.frame & FrameBottom) painter->drawLine(r.bottomLeft(), r.bottomRight());
            QFont f(o.font.family);
            // Points to millimetres to canvas pixels: 10 pt is 3.53 mm, or 14 pixels. A pixel size
            // keeps the text in scale with the boxes whatever the screen's resolution, and it must
            // be above zero for Qt to take it.
            f.setPixelSize(std::max(1, qRound(o.font.size * 25.4 / 72.0 * PxPerMm)));
            f.setBold(o.font.bold);
            f.setItalic(o.font.italic);
            f.setUnderline(o.font.underline);
            painter->setFont(f);
            painter->setPen(QColor(0, 0, 120));
            painter->drawText(r.adjusted(2, 0, -2, 0), int(o.align) | (o.wordWrap ? Qt::TextWordWrap : 0),
                              m_designer->shownText(m_band, o));
            break;
        }
        case PrintObjectKind::Line:
            painter->setPen(QPen(Qt::black, penWidth));
            // Drawn from corner to corner with the signed size, so the direction of a line that
            // runs backwards is kept.
            painter->drawLine(QPointF(0, 0), QPointF(r.width(), r.height()));
            break;
        case PrintObjectKind::Rect:
            painter->setPen(QPen(Qt::black, penWidth));
            painter->drawRect(r);
            break;
        case PrintObjectKind::Image: {
            painter->setPen(QPen(QColor(120, 120, 120), 0, Qt::DashLine));
            painter->drawRect(r);
            painter->drawText(r, Qt::AlignCenter | Qt::TextWordWrap,
                              o.file.isEmpty() ? QStringLiteral("图片") : o.file);
            break;
        }
        }
        if (isSelected()) {
            painter->setPen(QPen(QColor(0, 120, 215), 0, Qt::DashLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r.normalized());
        }
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        // Qt asks here before the item moves and uses the returned position, so a drag goes in
        // half-millimetre steps. The value is in the parent band's coordinates, hence the plain
        // division to get millimetres within the band.
        if (change == ItemPositionChange && !m_syncing) {
            const QPointF p = value.toPointF() / PxPerMm;
            return QPointF(snap(p.x()), snap(p.y())) * PxPerMm;
        }
        // The position is already snapped at this point, so the template receives the rounded one.
        if (change == ItemPositionHasChanged && !m_syncing)
            m_designer->canvasMoved(m_band, m_object, pos() / PxPerMm);
        return QGraphicsItem::itemChange(change, value);
    }

    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        // Set before the base class handles the press, so the moves that follow are known to be
        // part of a drag.
        m_designer->canvasDragging(true);
        QGraphicsItem::mousePressEvent(event);
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override
    {
        // The base class finishes the move first; only then is the drag declared over, so the
        // preview is prepared with the final position.
        QGraphicsItem::mouseReleaseEvent(event);
        m_designer->canvasDragging(false);
    }

private:
    TFrmPrintDesigner *m_designer;
    int m_band;
    int m_object;
    bool m_syncing = false;
};

// ---------------------------------------------------------------- designer

TFrmPrintDesigner::TFrmPrintDesigner(const PrintTemplateSession &session, const PrintTemplate &tpl, const QString &path,
                                     const PrintData *data, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmPrintDesigner>()), m_session(session), m_tpl(tpl), m_path(path),
      m_data(data ? data : &m_emptyData)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + QFileInfo(path).completeBaseName());
    // With no data from the caller the designer works on its own empty set. The session's
    // variables are put in so that they can still be chosen and previewed.
    if (!data)
        m_emptyData.setVariables(session.variables);
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setStretchFactor(2, 2);
    ui->splitter->setSizes({560, 320, 400});

    m_scene = new QGraphicsScene(this);
    ui->gvPage->setScene(m_scene);
    ui->gvPage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &TFrmPrintDesigner::syncSelectionFromScene);

    // The operator sees the title, but the item's data holds the expression, and that is what
    // btnAddField puts into the template.
    for (const QString &choice : fieldChoices())
        ui->cbFields->addItem(choiceTitle(*m_data, choice), choice);
    // The empty entry must stay first: loadProperties selects index 0 for a band that names no
    // dataset. Such a band is shown with the main dataset.
    ui->cbBandDataSet->addItem(QString(), QString());
    for (const QString &name : m_data->dataSetNames())
        ui->cbBandDataSet->addItem(dataSetTitle(*m_data, name), name);
    // Index 3 is the Data band in BandKinds.
    ui->cbBandKind->setCurrentIndex(3);

    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmPrintDesigner::save);
    connect(ui->btnClose, &QPushButton::clicked, this, &TFrmPrintDesigner::reject);
    connect(ui->btnAddField, &QPushButton::clicked, this, [this] {
        const QString expression = ui->cbFields->currentData().toString();
        if (!expression.isEmpty())
            addField(expression);
    });
    connect(ui->btnAddText, &QPushButton::clicked, this, &TFrmPrintDesigner::addText);
    connect(ui->btnAddLine, &QPushButton::clicked, this, &TFrmPrintDesigner::addLine);
    connect(ui->btnAddRect, &QPushButton::clicked, this, &TFrmPrintDesigner::addRect);
    connect(ui->btnAddImage, &QPushButton::clicked, this, &TFrmPrintDesigner::addImage);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TFrmPrintDesigner::deleteSelected);
    // Delete on the page removes what is selected there; in the text box it stays a text key.
    auto *del = new QShortcut(QKeySequence::Delete, ui->gvPage, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(del, &QShortcut::activated, this, &TFrmPrintDesigner::deleteSelected);
    connect(ui->btnAddBand, &QPushButton::clicked, this, [this] {
        // A combo with nothing selected reports index -1; the clamp keeps this and any surplus
        // entry inside the six kinds.
        addBand(BandKinds[std::clamp(ui->cbBandKind->currentIndex(), 0, 5)]);
    });

    // Page
    for (QComboBox *c : {ui->cbPaper, ui->cbOrientation})
        connect(c, &QComboBox::currentIndexChanged, this, &TFrmPrintDesigner::applyPage);
    // The combos and spin boxes are wired to one apply method per group, which reads the whole
    // group again. None of them needs to know which control changed.
    for (QDoubleSpinBox *s : {ui->sbMarginLeft, ui->sbMarginTop, ui->sbMarginRight, ui->sbMarginBottom})
        connect(s, &QDoubleSpinBox::valueChanged, this, &TFrmPrintDesigner::applyPage);
    // Band
    connect(ui->sbBandHeight, &QDoubleSpinBox::valueChanged, this, &TFrmPrintDesigner::applyBand);
    connect(ui->cbBandDataSet, &QComboBox::currentTextChanged, this, &TFrmPrintDesigner::applyBand);
    // Object
    connect(ui->edtText, &QPlainTextEdit::textChanged, this, &TFrmPrintDesigner::applyObject);
    connect(ui->edtImageFile, &QLineEdit::editingFinished, this, &TFrmPrintDesigner::applyObject);
    connect(ui->cbFont, &QFontComboBox::currentFontChanged, this, &TFrmPrintDesigner::applyObject);
    for (QDoubleSpinBox *s : {ui->sbFontSize, ui->sbLineWidth, ui->sbX, ui->sbY, ui->sbWidth, ui->sbHeight})
        connect(s, &QDoubleSpinBox::valueChanged, this, &TFrmPrintDesigner::applyObject);
    for (QCheckBox *c : {ui->chkBold, ui->chkItalic, ui->chkUnderline, ui->chkWordWrap, ui->chkStretch,
                         ui->chkFrameLeft, ui->chkFrameTop, ui->chkFrameRight, ui->chkFrameBottom})
        connect(c, &QCheckBox::toggled, this, &TFrmPrintDesigner::applyObject);
    for (QComboBox *c : {ui->cbAlign, ui->cbVAlign})
        connect(c, &QComboBox::currentIndexChanged, this, &TFrmPrintDesigner::applyObject);

    // The scene comes first because it settles which band or object is selected, and the panel is
    // then filled for that selection. The controls are already connected here, so only m_loading
    // keeps this first fill from counting as an edit.
    rebuildScene();
    loadProperties();
    refreshPreview();
    m_session.captions(this);
}

TFrmPrintDesigner::~TFrmPrintDesigner()
{
    // Items call back into the designer while the scene tears down; stop listening first.
    disconnect(m_scene, nullptr, this, nullptr);
    // With this set, canvasMoved returns at once for anything an item still reports while it is
    // being removed.
    m_rebuilding = true;
    m_scene->clear();
}

// Builds the expressions offered for insertion: the fields of each dataset as "set.field", then
// the caller's variables, then the built-in names. They go into the template as they stand, so
// they must be spelled as expressions and not as titles.
QStringList TFrmPrintDesigner::fieldChoices() const
{
    QStringList out;
    for (const QString &name : m_data->dataSetNames()) {
        const ClientDataSet *ds = m_data->dataSet(name);
        if (!ds)
            continue;
        for (const FieldDef &f : ds->fields())
            out.append(name + u'.' + f.name);
    }
    out += m_data->variableNames();
    out += {QStringLiteral("Page"), QStringLiteral("Pages"), QStringLiteral("Date"), QStringLiteral("Time"),
            QStringLiteral("Now")};
    return out;
}

bool TFrmPrintDesigner::save()
{
    QString error;
    if (!m_tpl.save(m_path, &error)) {
        m_session.error(this, error);
        return false;
    }
    // Cleared only after a successful save, so after a failed one closing the window still asks.
    m_modified = false;
    return true;
}

// The close button, Esc and the window's own close box all lead here in a QDialog, so this one
// check covers every way of leaving.
void TFrmPrintDesigner::reject()
{
    if (m_modified) {
        QMessageBox box(QMessageBox::Question, windowTitle(), QStringLiteral("打印格式已修改, 是否保存?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        const int answer = m_session.run(&box);
        if (answer == QMessageBox::Cancel)
            return;
        // A failed save has already shown its error; the window then stays open so the changes are
        // not lost.
        if (answer == QMessageBox::Save && !save())
            return;
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- selection

QString TFrmPrintDesigner::selectedBand() const
{
    return m_band >= 0 && m_band < m_tpl.bands.size() ? m_tpl.bands[m_band].name : QString();
}

QString TFrmPrintDesigner::selectedObject() const
{
    if (m_band < 0 || m_band >= m_tpl.bands.size() || m_object < 0 || m_object >= m_tpl.bands[m_band].objects.size())
        return {};
    return m_tpl.bands[m_band].objects[m_object].name;
}

// The pointer reaches into the template's list. It holds only until a band or object is added or
// removed, so take it again after that and do not store it.
PrintObject *TFrmPrintDesigner::currentObject()
{
    if (selectedObject().isEmpty())
        return nullptr;
    return &m_tpl.bands[m_band].objects[m_object];
}

// Selects through the scene and not by setting m_band: setSelected triggers
// syncSelectionFromScene, which updates the indexes and loads the panel. With no match it returns
// false and the present selection stays.
bool TFrmPrintDesigner::selectBand(const QString &name)
{
    for (QGraphicsItem *item : m_scene->items()) {
        auto *band = dynamic_cast<BandItem *>(item);
        if (band && m_tpl.bands[band->band()].name.compare(name, Qt::CaseInsensitive) == 0) {
            m_scene->clearSelection();
            band->setSelected(true);
            return true;
        }
    }
    return false;
}

// Looks through the objects of all bands, ignoring case, and takes the first match the scene
// returns. That is why addObject asks for a unique name.
bool TFrmPrintDesigner::selectObject(const QString &name)
{
    for (QGraphicsItem *item : m_scene->items()) {
        auto *obj = dynamic_cast<ObjectItem *>(item);
        if (obj && obj->obj().name.compare(name, Qt::CaseInsensitive) == 0) {
            m_scene->clearSelection();
            obj->setSelected(true);
            return true;
        }
    }
    return false;
}

void TFrmPrintDesigner::syncSelectionFromScene()
{
    // Clearing the scene during a rebuild drops its selection. Acting on that would wipe m_band
    // and m_object before rebuildScene has used them to select the same thing again.
    if (m_rebuilding)
        return;
    const QList<QGraphicsItem *> selected = m_scene->selectedItems();
    m_band = -1;
    m_object = -1;
    // Only the first selected item counts for the panel. An object sets both indexes, since its
    // band is needed to find it; a band leaves m_object at -1, which means the band itself is
    // selected.
    if (!selected.isEmpty()) {
        if (auto *obj = dynamic_cast<ObjectItem *>(selected.first())) {
            m_band = obj->band();
            m_object = obj->object();
        } else if (auto *band = dynamic_cast<BandItem *>(selected.first())) {
            m_band = band->band();
        }
    }
    loadProperties();
}

// ---------------------------------------------------------------- canvas

void TFrmPrintDesigner::rebuildScene()
{
    // Throws all items away and creates them again from the template. Callers set m_band and
    // m_object beforehand to say what should be selected afterwards. The flag stays up until that
    // is done, so the selection signals do not load the panel halfway.
    m_rebuilding = true;
    m_scene->clear();
    const double width = m_tpl.page.widthMm() - m_tpl.page.margins.left() - m_tpl.page.margins.right();
    // Runs down the canvas in millimetres. The first band's caption is at 0 and its box at 5; with
    // a height of 10 the next caption starts at 17, after the gap of 2.
    double y = 0;
    QGraphicsItem *toSelect = nullptr;
    for (int b = 0; b < m_tpl.bands.size(); ++b) {
        const PrintBand &band = m_tpl.bands[b];
        QString caption = bandLabel(band);
        // Only data bands name their dataset in the caption. One without a dataset shows the main
        // dataset, the same choice shownText makes for the texts inside it.
        if (band.kind == PrintBandKind::Data)
            caption += QStringLiteral("  [")
                + dataSetTitle(*m_data, band.dataSet.isEmpty() ? m_data->mainDataSet() : band.dataSet) + u']';
        auto *label = m_scene->addSimpleText(caption);
        label->setPos(0, y * PxPerMm);
        y += CaptionStrip;
        auto *bandItem = new BandItem(b, QRectF(0, 0, width * PxPerMm, band.height * PxPerMm));
        bandItem->setPos(0, y * PxPerMm);
        m_scene->addItem(bandItem);
        // The band is selected only when no object is meant; otherwise the loop below finds the
        // object.
        if (b == m_band && m_object < 0)
            toSelect = bandItem;
        for (int o = 0; o < band.objects.size(); ++o) {
            // As a child of the band item the object is placed relative to the band's corner, just
            // as its rectangle is kept in the template.
            auto *item = new ObjectItem(this, b, o, bandItem);
            if (b == m_band && o == m_object)
                toSelect = item;
        }
        y += band.height + 2;
    }
    // Set explicitly because a scene rectangle left to Qt grows with the items but does not shrink
    // again.
    m_scene->setSceneRect(QRectF(-10, -10, width * PxPerMm + 20, y * PxPerMm + 20));
    if (toSelect)
        toSelect->setSelected(true);
    // Lowered after the selection is made, so loadProperties has not run. Callers that need the
    // panel refreshed call it themselves.
    m_rebuilding = false;
    // Indexes that matched no item are reset here, so after a deletion they do not point past the
    // end of a list.
    if (!toSelect) {
        m_band = -1;
        m_object = -1;
    }
}

QString TFrmPrintDesigner::shownText(int band, const PrintObject &object) const
{
    // Bare field names belong to the band's dataset, or to the main one when the band names none
    // or the index is out of range.
    const QString set = band >= 0 && band < m_tpl.bands.size() && !m_tpl.bands[band].dataSet.isEmpty()
        ? m_tpl.bands[band].dataSet
        : m_data->mainDataSet();
    return canvasText(*m_data, set, object.text);
}

void TFrmPrintDesigner::canvasMoved(int band, int object, const QPointF &mm)
{
    // Moves reported while the scene is being rebuilt or torn down are dropped, as are indexes
    // that no longer exist.
    if (m_rebuilding || band >= m_tpl.bands.size() || object >= m_tpl.bands[band].objects.size())
        return;
    PrintObject &obj = m_tpl.bands[band].objects[object];
    obj.rect.moveTopLeft(mm);
    m_modified = true;
    // The position boxes follow only when the moved object is the one in the panel. m_loading is
    // raised because their signals would otherwise send the whole panel back through applyObject.
    if (band == m_band && object == m_object) {
        m_loading = true;
        ui->sbX->setValue(mm.x());
        ui->sbY->setValue(mm.y());
        m_loading = false;
    }
    // Preparing the report at each step of a drag would be slow work, so canvasDragging does it
    // once at the end. A move from code, as by moveSelectedTo, refreshes at once.
    if (!m_dragging)
        refreshPreview();
}

void TFrmPrintDesigner::canvasDragging(bool dragging)
{
    // True only on the change from dragging to not dragging, so a second release does not prepare
    // the preview again.
    const bool ended = m_dragging && !dragging;
    m_dragging = dragging;
    if (ended)
        refreshPreview();
}

void TFrmPrintDesigner::moveSelectedTo(const QPointF &mm)
{
    for (QGraphicsItem *item : m_scene->selectedItems()) {
        if (auto *obj = dynamic_cast<ObjectItem *>(item)) {
            // Through the item, as a drag would: it snaps and reports back.
            obj->setPos(mm * PxPerMm);
            // Only the first selected object is moved; others in the selection keep their place.
            return;
        }
    }
}

// ---------------------------------------------------------------- properties

void TFrmPrintDesigner::loadProperties()
{
    // Each setter below fires the signal that runs an apply method, which would write a
    // half-loaded panel back into the template. The flag is a plain bool and not a counter, so a
    // nested load would lower it too early.
    m_loading = true;
    const PrintPageSetup &page = m_tpl.page;
    for (int i = 0; i < 4; ++i)
        if (Papers[i] == page.paper)
            ui->cbPaper->setCurrentIndex(i);
    ui->cbOrientation->setCurrentIndex(page.landscape ? 1 : 0);
    // A roll has no orientation; applyPage likewise forces portrait for it.
    ui->cbOrientation->setEnabled(!page.isRoll());
    ui->sbMarginLeft->setValue(page.margins.left());
    ui->sbMarginTop->setValue(page.margins.top());
    ui->sbMarginRight->setValue(page.margins.right());
    ui->sbMarginBottom->setValue(page.margins.bottom());

    const bool hasBand = m_band >= 0 && m_band < m_tpl.bands.size();
    ui->gbBand->setEnabled(hasBand);
    if (hasBand) {
        const PrintBand &band = m_tpl.bands[m_band];
        ui->lblBandName->setText(bandLabel(band));
        ui->sbBandHeight->setValue(band.height);
        ui->cbBandDataSet->setEnabled(band.kind == PrintBandKind::Data);
        // A dataset the caller has shows under its title; one it lacks as the template names it.
        const int known = band.dataSet.isEmpty() ? 0 : ui->cbBandDataSet->findData(band.dataSet, Qt::UserRole, Qt::MatchFixedString);
        if (known >= 0)
            ui->cbBandDataSet->setCurrentIndex(known);
        else
            ui->cbBandDataSet->setCurrentText(band.dataSet);
    } else {
        ui->lblBandName->clear();
    }

    const PrintObject *obj = currentObject();
    ui->gbObject->setEnabled(obj != nullptr);
    if (obj) {
        const bool text = obj->kind == PrintObjectKind::Text;
        ui->lblObjectName->setText(objectLabel(*obj));
        ui->edtText->setEnabled(text);
        // Other kinds show an empty, disabled text box, and applyObject does not read it for them,
        // so clearing it here changes nothing in the template.
        ui->edtText->setPlainText(text ? obj->text : QString());
        ui->edtImageFile->setEnabled(obj->kind == PrintObjectKind::Image);
        ui->edtImageFile->setText(obj->file);
        for (QWidget *w : std::initializer_list<QWidget *>{ui->cbFont, ui->sbFontSize, ui->chkBold, ui->chkItalic,
                                                            ui->chkUnderline, ui->cbAlign, ui->cbVAlign,
                                                            ui->chkWordWrap, ui->chkStretch, ui->chkFrameLeft,
                                                            ui->chkFrameTop, ui->chkFrameRight, ui->chkFrameBottom})
            w->setEnabled(text);
        // Text keeps the line width enabled because its frame sides are drawn with it; only images
        // have no stroke to set.
        ui->sbLineWidth->setEnabled(obj->kind != PrintObjectKind::Image);
        ui->cbFont->setCurrentFont(QFont(obj->font.family));
        ui->sbFontSize->setValue(obj->font.size);
        ui->chkBold->setChecked(obj->font.bold);
        ui->chkItalic->setChecked(obj->font.italic);
        ui->chkUnderline->setChecked(obj->font.underline);
        // Turns the alignment flags into the index 0, 1 or 2 that applyObject uses with its h and
        // v arrays. The order of the combo entries and of those arrays must stay the same.
        ui->cbAlign->setCurrentIndex((obj->align & Qt::AlignHCenter) ? 1 : (obj->align & Qt::AlignRight) ? 2 : 0);
        ui->cbVAlign->setCurrentIndex((obj->align & Qt::AlignVCenter) ? 1 : (obj->align & Qt::AlignBottom) ? 2 : 0);
        ui->chkWordWrap->setChecked(obj->wordWrap);
        ui->chkStretch->setChecked(obj->stretch);
        ui->chkFrameLeft->setChecked(obj->frame & FrameLeft);
        ui->chkFrameTop->setChecked(obj->frame & FrameTop);
        ui->chkFrameRight->setChecked(obj->frame & FrameRight);
        ui->chkFrameBottom->setChecked(obj->frame & FrameBottom);
        ui->sbLineWidth->setValue(obj->lineWidth);
        ui->sbX->setValue(obj->rect.x());
        ui->sbY->setValue(obj->rect.y());
        ui->sbWidth->setValue(obj->rect.width());
        ui->sbHeight->setValue(obj->rect.height());
    } else {
        ui->lblObjectName->clear();
        ui->edtText->clear();
        ui->edtImageFile->clear();
    }
    m_loading = false;
}

void TFrmPrintDesigner::applyObject()
{
    // Set while loadProperties or a drag fills the controls; those values came from the template
    // and must not go back as an edit.
    if (m_loading)
        return;
    PrintObject *obj = currentObject();
    if (!obj)
        return;
    // Text settings are written only for text objects. For other kinds these controls are
    // disabled, and the object keeps what the template gave it.
    if (obj->kind == PrintObjectKind::Text) {
        obj->text = ui->edtText->toPlainText();
        obj->font.family = ui->cbFont->currentFont().family();
        obj->font.size = ui->sbFontSize->value();
        obj->font.bold = ui->chkBold->isChecked();
        obj->font.italic = ui->chkItalic->isChecked();
        obj->font.underline = ui->chkUnderline->isChecked();
        static const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        static const Qt::Alignment v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
        // The clamp turns the index -1 of a combo without a selection into left or top.
        obj->align = h[std::clamp(ui->cbAlign->currentIndex(), 0, 2)] | v[std::clamp(ui->cbVAlign->currentIndex(), 0, 2)];
        obj->wordWrap = ui->chkWordWrap->isChecked();
        obj->stretch = ui->chkStretch->isChecked();
        obj->frame = (ui->chkFrameLeft->isChecked() ? FrameLeft : 0) | (ui->chkFrameTop->isChecked() ? FrameTop : 0)
            | (ui->chkFrameRight->isChecked() ? FrameRight : 0) | (ui->chkFrameBottom->isChecked() ? FrameBottom : 0);
    }
    if (obj->kind == PrintObjectKind::Image) {
        const QString file = ui->edtImageFile->text().trimmed();
        // An empty name is allowed and leaves the image without a file; any other must pass the
        // path check. A refused one is replaced in the box by the file the object already has.
        if (!file.isEmpty() && !isSafeTemplateImagePath(file)) {
            m_session.error(this, QStringLiteral("图片必须是程序目录内的文件: %1").arg(file));
            m_loading = true;
            ui->edtImageFile->setText(obj->file);
            m_loading = false;
        } else {
            obj->file = file;
        }
    }
    obj->lineWidth = ui->sbLineWidth->value();
    const bool line = obj->kind == PrintObjectKind::Line;
    // Only a line may run backwards; boxes keep a size of zero or more.
    obj->rect = QRectF(ui->sbX->value(), ui->sbY->value(), line ? ui->sbWidth->value() : std::max(0.0, ui->sbWidth->value()),
                       line ? ui->sbHeight->value() : std::max(0.0, ui->sbHeight->value()));
    // Puts the canvas items where the new rectangle says. A rebuild is not needed since no index
    // has changed, and the selection stays as it is.
    for (QGraphicsItem *item : m_scene->selectedItems())
        if (auto *o = dynamic_cast<ObjectItem *>(item))
            o->sync();
    // The panel is not loaded again here: this also runs at each key typed in the text box, and
    // setting its text anew would move the cursor.
    changed();
}

void TFrmPrintDesigner::applyBand()
{
    if (m_loading || m_band < 0 || m_band >= m_tpl.bands.size())
        return;
    PrintBand &band = m_tpl.bands[m_band];
    band.height = ui->sbBandHeight->value();
    if (band.kind == PrintBandKind::Data) {
        // A title picked from the list stands for its dataset; anything typed is a name.
        const QString text = ui->cbBandDataSet->currentText().trimmed();
        // Compares with the titles shown in the list. "会员资料" picked there stores the link name
        // kept in the item's data, while a text matching no entry is stored as typed, so a
        // template can name a dataset the caller lacks.
        const int picked = ui->cbBandDataSet->findText(text, Qt::MatchExactly);
        band.dataSet = picked >= 0 ? ui->cbBandDataSet->itemData(picked).toString() : text;
    }
    // A new height shifts all bands below, and a new dataset changes the caption and the titles
    // inside the band, so the canvas is built again as a whole.
    rebuildScene();
    changed();
}

void TFrmPrintDesigner::applyPage()
{
    if (m_loading)
        return;
    // The values are collected in a copy, so that a setup that is refused leaves the template
    // untouched.
    PrintPageSetup page = m_tpl.page;
    page.paper = Papers[std::clamp(ui->cbPaper->currentIndex(), 0, 3)];
    // Tested after the paper is set: switching from landscape A4 to a roll drops the landscape
    // setting.
    page.landscape = !page.isRoll() && ui->cbOrientation->currentIndex() == 1;
    page.margins = QMarginsF(ui->sbMarginLeft->value(), ui->sbMarginTop->value(), ui->sbMarginRight->value(),
                             ui->sbMarginBottom->value());
    // Margins that leave no paper are not taken.
    if (page.margins.left() + page.margins.right() >= page.widthMm()
        || (!page.isRoll() && page.margins.top() + page.margins.bottom() >= page.heightMm())) {
        // Puts the values still in force back into the controls. With paper 210 mm wide, margins
        // of 100 and 110 add up to the full width and are refused here.
        loadProperties();
        return;
    }
    m_tpl.page = page;
    // The printable width sets the width of the bands on the canvas. The panel is loaded again
    // because the paper decides whether the orientation can be chosen.
    rebuildScene();
    loadProperties();
    changed();
}

// Last step of the apply, add and delete methods, called once the template is complete again,
// because the preview is prepared from it at once.
void TFrmPrintDesigner::changed()
{
    m_modified = true;
    refreshPreview();
}

// ---------------------------------------------------------------- adding and removing

int TFrmPrintDesigner::targetBand() const
{
    // The selected band comes first, and a selected object counts as its band. Next is the first
    // data band, then the first band of any kind; -1 means there is none.
    if (m_band >= 0 && m_band < m_tpl.bands.size())
        return m_band;
    for (int b = 0; b < m_tpl.bands.size(); ++b)
        if (m_tpl.bands[b].kind == PrintBandKind::Data)
            return b;
    return m_tpl.bands.isEmpty() ? -1 : 0;
}

// Finds a place without regard to the band's height; addObject makes the band taller if needed.
// With one 30 by 6 object at the corner, a second of that size goes to (30, 0) if the width allows
// 60, but to (0, 6) when the width is 40.
QPointF TFrmPrintDesigner::freeSpot(const PrintBand &band, const QSizeF &size, double width) const
{
    // What an object takes: a line has no height, it still takes its stroke.
    auto taken = [](const PrintObject &o) {
        const QRectF r = o.rect.normalized();
        return QRectF(r.topLeft(), QSizeF(std::max(r.width(), 0.5), std::max(r.height(), 0.5)));
    };
    // The first place, top to bottom and left to right, beside or below the objects already there,
    // where the new one covers none of them: a new object never lands on another.
    QList<double> xs{0}, ys{0};
    // Only the left and top edge and the right and bottom edges of present objects are tried as
    // starting points. They are rounded up to the grid, so a new object starts on a grid step and
    // clear of its neighbour.
    for (const PrintObject &o : band.objects) {
        xs << std::ceil(taken(o).right() / Grid) * Grid;
        ys << std::ceil(taken(o).bottom() / Grid) * Grid;
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (double y : ys) {
        for (double x : xs) {
            const QRectF spot(QPointF(x, y), QSizeF(std::max(size.width(), 0.5), std::max(size.height(), 0.5)));
            // The small allowance accepts an object exactly as wide as the page when the sums are
            // off in the last digits.
            if (spot.right() > width + 0.001)
                continue;
            // Shrunk by a hair so that objects that merely share an edge do not count as covering
            // each other through rounding.
            const QRectF inner = spot.adjusted(0.0001, 0.0001, -0.0001, -0.0001);
            if (std::none_of(band.objects.cbegin(), band.objects.cend(),
                             [&](const PrintObject &o) { return inner.intersects(taken(o)); }))
                return spot.topLeft();
        }
    }
    // Reached when nothing fits, for example with an object wider than the page. The list is
    // sorted, so its last value is the lowest edge and the object goes below everything.
    return QPointF(0, ys.last());
}

QString TFrmPrintDesigner::addObject(PrintObject obj, const QString &prefix)
{
    // Without a selection this may be a band the operator did not pick, so the new object is
    // selected below to show where it went.
    const int b = targetBand();
    if (b < 0) {
        m_session.error(this, QStringLiteral("请先加一个区域"));
        return {};
    }
    PrintBand &band = m_tpl.bands[b];
    const double width = m_tpl.page.widthMm() - m_tpl.page.margins.left() - m_tpl.page.margins.right();
    obj.rect.moveTopLeft(freeSpot(band, obj.rect.size(), width));
    // Below everything when the band had no room: the band grows to hold it.
    if (obj.rect.bottom() > band.height)
        band.height = std::ceil(obj.rect.bottom() / Grid) * Grid;
    // The name is taken before the object joins the list, so that it is not compared with itself.
    obj.name = m_tpl.uniqueName(prefix);
    band.objects.append(obj);
    // The selection is set before the rebuild, which then marks the new object, and the panel is
    // loaded after it. In another order the panel would show the old object.
    m_band = b;
    m_object = int(band.objects.size()) - 1;
    rebuildScene();
    loadProperties();
    changed();
    return obj.name;
}

QString TFrmPrintDesigner::addField(const QString &expression)
{
    PrintObject obj;
    obj.rect = QRectF(0, 0, 30, 6);
    // The brackets mark the expression within the text; canvasText looks for them to show its
    // title instead.
    obj.text = u'[' + expression + u']';
    obj.wordWrap = false;
    return addObject(obj, QStringLiteral("Memo"));
}

QString TFrmPrintDesigner::addText()
{
    PrintObject obj;
    obj.rect = QRectF(0, 0, 30, 6);
    obj.text = QStringLiteral("文字");
    return addObject(obj, QStringLiteral("Memo"));
}

QString TFrmPrintDesigner::addLine()
{
    PrintObject obj;
    obj.kind = PrintObjectKind::Line;
    const double width = m_tpl.page.widthMm() - m_tpl.page.margins.left() - m_tpl.page.margins.right();
    // Runs across the full printable width with no height. freeSpot counts it as 0.5 mm high, so
    // with a 30 by 6 object at the corner the line goes to (0, 6), beneath it.
    obj.rect = QRectF(0, 0, width, 0);
    return addObject(obj, QStringLiteral("Line"));
}

QString TFrmPrintDesigner::addRect()
{
    PrintObject obj;
    obj.kind = PrintObjectKind::Rect;
    obj.rect = QRectF(0, 0, 30, 10);
    return addObject(obj, QStringLiteral("Shape"));
}

QString TFrmPrintDesigner::addImage()
{
    PrintObject obj;
    obj.kind = PrintObjectKind::Image;
    obj.rect = QRectF(0, 0, 20, 20);
    return addObject(obj, QStringLiteral("Picture"));
}

QString TFrmPrintDesigner::addBand(PrintBandKind kind)
{
    PrintBand band;
    band.kind = kind;
    band.name = m_tpl.uniqueName(bandPrefix(kind));
    band.height = kind == PrintBandKind::Data ? 6 : 10;
    // Bands sit in their natural order: after the last band of the same or an earlier kind.
    int at = 0;
    // The last match wins. With bands of kinds 0, 3 and 5, adding kind 4 sets the position to 1
    // and then 2, and the new band goes in before kind 5. When all present kinds are later it
    // stays 0.
    for (int b = 0; b < m_tpl.bands.size(); ++b)
        if (int(m_tpl.bands[b].kind) <= int(kind))
            at = b + 1;
    m_tpl.bands.insert(at, band);
    // Inserting moves the later bands up by one, so any index held from before is out of date. The
    // new band becomes the selection, with no object chosen.
    m_band = at;
    m_object = -1;
    rebuildScene();
    loadProperties();
    changed();
    return band.name;
}

void TFrmPrintDesigner::deleteSelected()
{
    if (m_band < 0 || m_band >= m_tpl.bands.size())
        return;
    if (currentObject()) {
        m_tpl.bands[m_band].objects.removeAt(m_object);
        // The objects behind the removed one move down, so the old index would now mean a
        // different object. With -1 the rebuild selects the band instead.
        m_object = -1;
    } else {
        m_tpl.bands.removeAt(m_band);
        // Removing a band takes its objects along. No band is selected afterwards, so another
        // press of Delete does nothing until something is chosen.
        m_band = -1;
    }
    rebuildScene();
    loadProperties();
    changed();
}

// ---------------------------------------------------------------- live result

void TFrmPrintDesigner::refreshPreview()
{
    // Prepares the whole report from the template as it stands in memory, saved or not, with the
    // caller's data. It runs after nearly every edit, so its cost is felt while typing.
    PrintTemplateEngine engine(m_tpl, *m_data, m_session.programFolder);
    PrintReport report;
    QString error;
    if (!engine.prepare(&report, &error)) {
        m_previewError = error;
        ui->lblPreviewError->setText(error);
        return;   // the last good result stays in view
    }
    // The full report is kept, although only its first pages are drawn below.
    m_preview = report;
    m_previewError.clear();
    ui->lblPreviewError->clear();

    // The first pages one under the other, as they will come out of the printer.
    constexpr int MaxPages = 5;
    const int pages = std::min<int>(MaxPages, int(report.pages.size()));
    double width = 0, height = 0;
    for (int i = 0; i < pages; ++i) {
        width = std::max(width, report.pages[i].size.width());
        // Each page is followed by a gap of 4 mm, the last one too; the drawing loop below must
        // advance by the same amount.
        height += report.pages[i].size.height() + 4;
    }
    // An image without size cannot be painted on, so a report with no pages clears the view and
    // stops here.
    if (pages == 0) {
        m_previewImage = QImage();
        ui->lblPreview->clear();
        return;
    }
    // Rounded up so no part of a pixel is cut off. Two pages of 210 by 297 mm need 630 by 1806
    // pixels: 210 × 3, and twice 301 × 3.
    QImage image(QSize(qCeil(width * PreviewPxPerMm), qCeil(height * PreviewPxPerMm)), QImage::Format_RGB32);
    // A new QImage starts with undefined content. The grey stays visible in the gaps and beside
    // pages narrower than the widest.
    image.fill(QColor(160, 160, 160));
    QPainter painter(&image);
    double y = 0;
    for (int i = 0; i < pages; ++i) {
        const PrintedPage &page = report.pages[i];
        // Saved and restored around each page, so that neither the shift nor anything paintPage
        // sets carries over to the next.
        painter.save();
        painter.translate(0, y * PreviewPxPerMm);
        painter.fillRect(QRectF(QPointF(0, 0), page.size * PreviewPxPerMm), Qt::white);
        PrintTemplateEngine::paintPage(&painter, page, PreviewPxPerMm);
        painter.restore();
        y += page.size.height() + 4;
    }
    // The painter must let go of the image before it is copied and turned into a pixmap.
    painter.end();
    m_previewImage = image;
    ui->lblPreview->setPixmap(QPixmap::fromImage(image));
}
