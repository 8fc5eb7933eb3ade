/*
 * Reads the first worksheet of an .xlsx workbook one row at a time, straight from the zip.
 * openXlsx creates the reader, whose open() must succeed before rows are asked for: it finds the
 * sheet and the date system, loads the shared texts and the styles, and then sets the XML parser
 * on the sheet's entry. Each next() pulls tokens until a row ends, and readCell turns a cell's XML
 * into a typed Cell with the help of those tables. The XML passes through ZipEntryDevice, whose
 * limits on size, compression ratio and token length stop a hostile or broken file early.
 */
#include "SheetReaders.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>

namespace sheets {

namespace {

QString damaged(const QString &path)
{
    // Names the file without its folder; used wherever the archive or its structure does not hold
    // together.
    return QStringLiteral("文件“%1”不完整或已损坏，不是可以读取的 .xlsx 工作簿。").arg(QFileInfo(path).fileName());
}

// One entry of the zip, inflated as it is read, never more than it declared and never past the
// limits: a small file that claims or turns into gigabytes is refused before it costs them.
class ZipEntryDevice : public QIODevice
{
public:
    ZipEntryDevice(zip_t *archive, const QString &path)
        : m_archive(archive)
        , m_path(path)
    {
    }
    // The base destructor can no longer reach this class's close(), so the zip handle is released
    // here.
    ~ZipEntryDevice() override { close(); }

    // false with the reason when the entry is absent (`*absent` then true) or refused.
    bool openEntry(const char *name, qint64 limit, bool *absent, QString *error)
    {
        *absent = false;
        // Entry names are matched without regard to case, as some writers differ from the usual
        // spelling.
        const zip_int64_t index = zip_name_locate(m_archive, name, ZIP_FL_NOCASE);
        if (index < 0) {
            *absent = true;
            *error = damaged(m_path);
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip flags which members of the stat it filled in; without both sizes the checks below
        // would have nothing to judge.
        if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
            || !(st.valid & ZIP_STAT_COMP_SIZE)) {
            *error = damaged(m_path);
            return false;
        }
        const qint64 size = qint64(st.size);
        // At least 1, so that an entry with no packed bytes does not divide by zero.
        const qint64 packed = qMax<qint64>(qint64(st.comp_size), 1);
        // A declared size too large for qint64 turns negative and is refused as well. The ratio
        // counts only above RatioFloor, since small repetitive XML may compress very strongly
        // without harm.
        if (size < 0 || size > limit || (size > SheetReader::RatioFloor && size / packed > SheetReader::MaxRatio)) {
            *error = QStringLiteral("文件“%1”解压后有 %2 MB，远大于它本身（%3 KB），像是恶意构造的压缩包，不予读取。")
                         .arg(QFileInfo(m_path).fileName())
                         .arg(size >> 20)
                         .arg(packed >> 10);
            return false;
        }
        m_file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
        if (!m_file) {
            *error = damaged(m_path);
            return false;
        }
        m_size = size;
        m_read = 0;
        QIODevice::open(QIODevice::ReadOnly);
        return true;
    }

    // Runs again from the destructor after an explicit close; the handle set to null makes the
    // second call do nothing to the zip.
    void close() override
    {
        if (m_file)
            zip_fclose(m_file);
        m_file = nullptr;
        QIODevice::close();
    }

    bool isSequential() const override { return true; }
    qint64 declaredSize() const { return m_size; }
    // Counts bytes taken from the zip, which can run ahead of what the parser has consumed, as the
    // parser reads in blocks.
    qint64 inflated() const { return m_read; }
    // To the parser a refusal looks like a stream that breaks off, so callers ask here first for
    // the real reason.
    bool failed() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    // The parser marks where its last token ended: a single token may not run on for more than
    // TokenLimit bytes (a gigantic text or blank run would otherwise be gathered whole).
    void markToken() { m_mark = m_read; }
    static constexpr qint64 TokenLimit = qint64(1) << 20;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_file || failed())
            return -1;
        // With the mark at 3,000,000, reading stops once m_read has passed 4,048,576. The test
        // comes before the read, so the overrun is at most one block.
        if (m_read - m_mark > TokenLimit) {
            m_failure = QStringLiteral("文件“%1”中有超长的内容（一个单元格或一段空白超过 1 MB），不予读取。")
                            .arg(QFileInfo(m_path).fileName());
            return -1;
        }
        // Blocks of at most 64 KB keep the length test above frequent, however much the caller
        // asks for.
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(qMin<qint64>(maxSize, 64 * 1024)));
        if (n < 0) {
            m_failure = damaged(m_path);
            return -1;
        }
        m_read += n;
        // The declared size is only a claim in the archive, so an entry that inflates to more than
        // it is refused here.
        if (m_read > m_size) {
            m_failure = damaged(m_path);
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Borrowed: XlsxReader closes the archive, which must outlive this device.
    zip_t *m_archive;
    QString m_path;
    zip_file_t *m_file = nullptr;
    qint64 m_size = 0;
    qint64 m_read = 0;
    qint64 m_mark = 0;
    QString m_failure;
};

// Built-in number formats that show dates (those of the Chinese, Japanese and Korean editions too).
bool builtinDate(int id)
{
    // Asked only for ids that the styles part does not define itself: 14 counts as a date, 23 does
    // not.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A custom format shows a date when, outside quoted texts, escapes and [colour] parts, it has a
// date or time letter.
bool customDate(const QString &code)
{
    // For example yyyy-mm is a date at its first letter, while [Red]0.00 is not, because the d of
    // Red stands inside brackets.
    bool quoted = false;
    int bracket = 0;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after a backslash, underscore or asterisk is literal, a width or a
            // filler, so it is stepped over and a letter there does not count.
            ++i;
            continue;
        }
        if (c == u'[') {
            ++bracket;
            continue;
        }
        if (c == u']') {
            // Held at 0, because a stray closing bracket would otherwise make the depth negative,
            // which also tests as true and would hide the rest of the code.
            bracket = qMax(0, bracket - 1);
            continue;
        }
        if (bracket)
            continue;
        switch (c.toLower().unicode()) {
        case u'd':
        case u'm':
        case u'y':
        case u'h':
        case u's':
            return true;
        default:
            break;
        }
    }
    return false;
}

// "000000": a number shown with that many digits, as card numbers often are.
int zeroPadOf(const QString &code)
{
    // 0 means no padding: 000000 gives 6, while 0.00 gives 0 because of its point. Codes over 30
    // characters are treated as ordinary formats.
    if (code.isEmpty() || code.size() > 30)
        return 0;
    for (QChar c : code)
        if (c != u'0')
            return 0;
    return int(code.size());
}

// Characters XML cannot hold are written as _xHHHH_.
QString unescaped(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The pattern takes seven characters, so a_x000D_b becomes a, a carriage return and b. If
        // the four characters are not hexadecimal, the underscore is kept and the scan goes on
        // with the next character.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

// The first worksheet of an .xlsx: its XML streamed from the zip; the shared texts and the styles
// are read first, as cells refer to them.
class XlsxReader : public SheetReader
{
public:
    ~XlsxReader() override
    {
        // The open entry belongs to the archive, so it goes first; left to member destruction it
        // would be closed after the archive was gone.
        m_sheet.reset();
        if (m_archive)
            zip_discard(m_archive);
    }

    bool open(const QString &path, QString *error)
    {
        m_path = path;
        int code = 0;
        m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!m_archive) {
            *error = code == ZIP_ER_OPEN || code == ZIP_ER_READ
                ? QStringLiteral("无法打开文件“%1”。").arg(QFileInfo(path).fileName())
                : damaged(path);
            return false;
        }
        QString sheetName;
        if (!readWorkbook(&sheetName, error) || !readSharedTexts(error) || !readStyles(error))
            return false;
        m_sheet = std::make_unique<ZipEntryDevice>(m_archive, path);
        bool absent = false;
        // Unlike the parts read before it, the worksheet is required, so its absence ends the
        // opening with an error.
        if (!m_sheet->openEntry(sheetName.toUtf8().constData(), EntryLimit, &absent, error))
            return false;
        m_xml.setDevice(m_sheet.get());
        return true;
    }

    bool next(int *rowNumber, CellRow *cells) override
    {
        // Once an error is recorded or the sheet data has ended, further calls return false
        // without touching the parser.
        if (!m_sheet || !errorString().isEmpty() || m_done)
            return false;
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            m_sheet->markToken();
            if (m_xml.isStartElement()) {
                const QStringView name = m_xml.name();
                if (name == u"row") {
                    const int r = m_xml.attributes().value(QLatin1String("r")).toInt();
                    // The row number is optional in the file: after row 5, a row without one is 6.
                    // Numbers may also jump, so callers must use *rowNumber rather than count
                    // calls.
                    m_row = r > 0 ? r : m_row + 1;
                    m_column = 0;
                    m_cells.clear();
                } else if (name == u"c") {
                    if (!readCell())
                        return false;
                }
            } else if (m_xml.isEndElement() && m_xml.name() == u"row") {
                *rowNumber = m_row;
                *cells = std::move(m_cells);
                // A moved-from list has no promised content, so it is emptied explicitly.
                m_cells.clear();
                return true;
            } else if (m_xml.isEndElement() && m_xml.name() == u"sheetData") {
                m_done = true;
                return false;
            }
        }
        // atEnd() is also true after a parser error, so the two endings are told apart here.
        if (m_xml.hasError())
            return fail(xmlFailure(m_sheet.get()));
        return false;
    }

    double progress() const override
    {
        if (!m_sheet || m_sheet->declaredSize() <= 0)
            return 0;
        // Measured in inflated bytes: 3 MB of a declared 12 MB gives 0.25.
        return qMin(1.0, double(m_sheet->inflated()) / double(m_sheet->declaredSize()));
    }

private:
    // One per xf entry of cellXfs, in file order, because a cell's s attribute is an index into
    // that list.
    struct Style
    {
        bool date = false;
        int zeroPad = 0;
    };

    QString xmlFailure(const ZipEntryDevice *device) const
    {
        if (device->failed())
            return device->failure();
        return QStringLiteral("文件“%1”已损坏或内容有误，无法读取（工作表 XML 第 %2 行）。")
            .arg(QFileInfo(m_path).fileName())
            .arg(m_xml.lineNumber());
    }

    // Opens an entry and runs `onToken` for every token of its XML; false with the reason.
    template<typename F>
    bool scan(const char *name, qint64 limit, bool optional, QString *error, F onToken)
    {
        ZipEntryDevice entry(m_archive, m_path);
        bool absent = false;
        if (!entry.openEntry(name, limit, &absent, error)) {
            // Only absence is forgiven for an optional part; one refused for its size still fails.
            // The error text set by openEntry is cleared, as the caller goes on.
            if (!optional || !absent)
                return false;
            error->clear();
            return true;
        }
        QXmlStreamReader xml(&entry);
        while (!xml.atEnd()) {
            xml.readNext();
            entry.markToken();
            if (!onToken(xml)) {
                // A callback that stops with its own message keeps it; otherwise the general one
                // is used.
                if (error->isEmpty())
                    *error = damaged(m_path);
                return false;
            }
        }
        if (xml.hasError()) {
            *error = entry.failed() ? entry.failure()
                                    : QStringLiteral("文件“%1”已损坏或内容有误，无法读取（%2 第 %3 行）。")
                                          .arg(QFileInfo(m_path).fileName(), QString::fromLatin1(name))
                                          .arg(xml.lineNumber());
            return false;
        }
        return true;
    }

    // The first sheet of the workbook, where its relations put it, and the date system.
    bool readWorkbook(QString *sheetName, QString *error)
    {
        QString relId;
        const bool hasBook = scan("xl/workbook.xml", 16 << 20, true, error, [&](QXmlStreamReader &xml) {
            if (!xml.isStartElement())
                return true;
            if (xml.name() == u"workbookPr") {
                const auto v = xml.attributes().value(QLatin1String("date1904"));
                m_date1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet" && relId.isEmpty()) {
                // The relation id is told from a plain id by its namespace prefix, whatever that
                // prefix is. The first sheet that has one wins.
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == u"id" && !a.prefix().isEmpty())
                        relId = a.value().toString();
            }
            return true;
        });
        if (!hasBook)
            return false;
        *sheetName = QStringLiteral("xl/worksheets/sheet1.xml");
        // Without a relation id, or without a matching relation below, the usual name of the first
        // sheet stands.
        if (relId.isEmpty())
            return true;
        QString target;
        if (!scan("xl/_rels/workbook.xml.rels", 16 << 20, true, error, [&](QXmlStreamReader &xml) {
                if (xml.isStartElement() && xml.name() == u"Relationship"
                    && xml.attributes().value(QLatin1String("Id")) == relId)
                    target = xml.attributes().value(QLatin1String("Target")).toString();
                return true;
            }))
            return false;
        // Targets are relative to xl, so worksheets/sheet2.xml becomes xl/worksheets/sheet2.xml.
        // One with a leading slash counts from the archive's root and only loses the slash, as
        // entry names have none.
        if (!target.isEmpty())
            *sheetName = target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(QStringLiteral("xl/") + target);
        return true;
    }

    // The shared texts, kept as one block with offsets: a workbook of many short texts costs
    // little more than their characters.
    bool readSharedTexts(QString *error)
    {
        // Used as a flag, 1 inside an si element and 0 outside. An item may hold several t runs,
        // which are joined in current.
        int depthInItem = 0;
        bool inPhonetic = false;
        bool inText = false;
        QString current;
        return scan("xl/sharedStrings.xml", SharedTextLimit, true, error, [&](QXmlStreamReader &xml) {
            if (xml.isStartElement()) {
                if (xml.name() == u"si") {
                    depthInItem = 1;
                    current.clear();
                } else if (depthInItem) {
                    if (xml.name() == u"rPh")
                        inPhonetic = true;   // pronunciation guides are not part of the text
                    else if (xml.name() == u"t")
                        inText = !inPhonetic;
                }
            } else if (xml.isCharacters() && inText) {
                current += xml.text();
                // Checked while gathering, since many short runs could build a huge text without
                // any single token being too long.
                if (current.size() > CellLimit) {
                    *error = QStringLiteral("文件“%1”中有超过 %2 个字符的单元格，不予读取。")
                                 .arg(QFileInfo(m_path).fileName())
                                 .arg(CellLimit);
                    return false;
                }
            } else if (xml.isEndElement()) {
                if (xml.name() == u"t")
                    inText = false;
                else if (xml.name() == u"rPh")
                    inPhonetic = false;
                else if (xml.name() == u"si" && depthInItem) {
                    depthInItem = 0;
                    // Each si adds a start, even an empty one, so positions match the indexes in
                    // the cells. Name and Tel give the starts 0 and 4 in NameTel.
                    m_sharedStarts.append(m_shared.size());
                    m_shared += unescaped(current);
                }
            }
            return true;
        });
    }

    QString sharedText(qsizetype index) const
    {
        // An index outside the table gives an empty text rather than an error.
        if (index < 0 || index >= m_sharedStarts.size())
            return {};
        const qsizetype from = m_sharedStarts[index];
        const qsizetype to = index + 1 < m_sharedStarts.size() ? m_sharedStarts[index + 1] : m_shared.size();
        return m_shared.mid(from, to - from);
    }

    bool readStyles(QString *error)
    {
        QHash<int, QString> custom;
        // xf elements also occur in other lists of the styles part; only those within cellXfs are
        // what cells refer to.
        bool inCellXfs = false;
        QList<int> formatIds;
        if (!scan("xl/styles.xml", 64 << 20, true, error, [&](QXmlStreamReader &xml) {
                if (xml.isStartElement()) {
                    if (xml.name() == u"numFmt")
                        custom.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                      xml.attributes().value(QLatin1String("formatCode")).toString());
                    else if (xml.name() == u"cellXfs")
                        inCellXfs = true;
                    else if (inCellXfs && xml.name() == u"xf")
                        formatIds.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
                } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
                    inCellXfs = false;
                }
                return true;
            }))
            return false;
        for (int id : std::as_const(formatIds)) {
            Style style;
            // A format defined in the file takes precedence over the built-in meaning of the same
            // id. Looking up after the scan makes the order of the elements irrelevant.
            const auto it = custom.constFind(id);
            if (it != custom.constEnd()) {
                style.date = customDate(*it);
                style.zeroPad = zeroPadOf(*it);
            } else {
                style.date = builtinDate(id);
            }
            m_styles.append(style);
        }
        return true;
    }

    bool readCell()
    {
        const QXmlStreamAttributes attrs = m_xml.attributes();
        const QStringView ref = attrs.value(QLatin1String("r"));
        int col = 0;
        {
            qsizetype letters = 0;
            // Splits a reference such as BC12 into its column letters; the row is already known
            // from the row element.
            while (letters < ref.size() && ref[letters].isLetter())
                ++letters;
            col = columnNumber(ref.left(letters));
        }
        m_column = col > 0 ? col : m_column + 1;
        const QString type = attrs.value(QLatin1String("t")).toString();
        const int styleIndex = attrs.value(QLatin1String("s")).toInt();
        // A cell without an s attribute reads as index 0, the first style; an index beyond the
        // list gets a plain style.
        const Style style = styleIndex >= 0 && styleIndex < m_styles.size() ? m_styles[styleIndex] : Style();

        QString value;
        bool hasValue = false;
        bool inPhonetic = false;
        // Starts at 1 for the c element itself, so the loop ends exactly at its closing tag.
        int depth = 1;
        while (depth > 0 && !m_xml.atEnd()) {
            m_xml.readNext();
            m_sheet->markToken();
            if (m_xml.isStartElement()) {
                ++depth;
                if (m_xml.name() == u"rPh")
                    inPhonetic = true;
                else if ((m_xml.name() == u"v" || m_xml.name() == u"t") && !inPhonetic) {
                    value += m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    m_sheet->markToken();
                    hasValue = true;
                    // readElementText has already consumed the closing tag, so the level counted
                    // above is taken back here.
                    --depth;
                    if (value.size() > CellLimit)
                        return fail(QStringLiteral("第 %1 行有超过 %2 个字符的单元格，不予读取。").arg(m_row).arg(CellLimit));
                }
            } else if (m_xml.isEndElement()) {
                --depth;
                if (m_xml.name() == u"rPh")
                    inPhonetic = false;
            }
        }
        if (m_xml.hasError())
            return fail(xmlFailure(m_sheet.get()));
        // Tested before the row is resized, so a far-off column reference cannot make the row
        // grow. The cell is dropped and reading goes on.
        if (!hasValue || m_column > ColumnLimit)
            return true;

        Cell cell;
        if (type == u"s") {
            bool ok = false;
            // For this type the value is a position in the shared texts, not the text itself.
            const qsizetype index = value.toLongLong(&ok);
            cell = Cell::fromText(ok ? sharedText(index) : QString());
        } else if (type == u"inlineStr" || type == u"str" || type == u"e") {
            cell = Cell::fromText(unescaped(value));
        } else if (type == u"b") {
            cell.kind = Cell::Kind::Boolean;
            cell.number = value.trimmed() == u"1" ? 1 : 0;
        } else if (type == u"d") {
            cell.kind = Cell::Kind::DateTime;
            cell.dateTime = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            // A date that cannot be parsed is kept as the text found in the file; the serial
            // numbers below fall back likewise.
            if (!cell.dateTime.isValid())
                cell = Cell::fromText(value);
        } else {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok) {
                cell = Cell::fromText(value);
            } else if (style.date) {
                cell.kind = Cell::Kind::DateTime;
                cell.dateTime = serialToDateTime(number, m_date1904);
                if (!cell.dateTime.isValid())
                    cell = Cell::fromText(value);
            } else {
                cell.kind = Cell::Kind::Number;
                cell.number = number;
                // The digits are kept as written because a double cannot hold every long number:
                // 12345678901234567 would come back as 12345678901234568.
                cell.text = value.trimmed();
                cell.zeroPad = style.zeroPad;
            }
        }
        // Columns the file leaves out become default cells: with values in columns 1 and 4, the
        // row has four cells and the middle two are default.
        if (m_cells.size() < m_column)
            m_cells.resize(m_column);
        m_cells[m_column - 1] = cell;
        return true;
    }

    QString m_path;
    zip_t *m_archive = nullptr;
    std::unique_ptr<ZipEntryDevice> m_sheet;
    QXmlStreamReader m_xml;
    QString m_shared;
    QList<qsizetype> m_sharedStarts;
    QList<Style> m_styles;
    bool m_date1904 = false;
    bool m_done = false;
    int m_row = 0;
    int m_column = 0;
    CellRow m_cells;
};

std::unique_ptr<SheetReader> openXlsx(const QString &path, QString *error)
{
    auto reader = std::make_unique<XlsxReader>();
    // On failure the half-opened reader is destroyed on return, which also closes the archive; the
    // reason is in *error.
    if (!reader->open(path, error))
        return nullptr;
    return reader;
}

} // namespace sheets
