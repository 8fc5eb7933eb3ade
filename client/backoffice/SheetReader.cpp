/*
 * Turns a spreadsheet file into rows of typed cells, one row per next() call. SheetReader::open
 * picks the reader by the file's first bytes. The CSV reader parses decoded text from a refillable
 * buffer, while the .xls reader asks FreeXL for one cell after another. A reader must be opened
 * before next() is called; an open failure goes to the caller's error string, but a later one is
 * kept in the reader, so a false from next() means the end only while errorString() is empty.
 * readHeader uses the same path to fetch just the titles.
 */
#include "SheetReaders.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "common/LocalTime.h"

#include <freexl.h>

#include <cmath>

namespace sheets {

// Empty text becomes an Empty cell rather than a Text one, so a CSV field with nothing in it and a
// missing workbook cell look alike to callers.
Cell Cell::fromText(const QString &text)
{
    Cell cell;
    cell.kind = text.isEmpty() ? Kind::Empty : Kind::Text;
    cell.text = text;
    return cell;
}

QDateTime serialToDateTime(double serial, bool date1904)
{
    // Non-finite values must be stopped here, because llround has no defined result for them.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return {};
    // Rounding to whole seconds comes before the split into day and time, so a fraction just short
    // of midnight carries into the next day: 1.999999 gives 172800 seconds, which is day 2 at
    // 00:00. 45000.5 gives day 45000 and 43200 seconds, 2023-03-15 12:00.
    const qint64 seconds = qint64(std::llround(serial * 86400.0));
    const qint64 days = seconds / 86400;
    const QTime time = QTime(0, 0).addSecs(int(seconds % 86400));
    if (date1904)
        return localzone::wallTime(QDate(1904, 1, 1).addDays(days), time);
    // Day 0 is a real date in the 1904 system, but in the 1900 system a serial below 1 is a time
    // without a date, so it comes back invalid.
    if (days < 1)
        return {};
    // The base shifts by one day around the fictitious 29 February: 59 gives 1900-02-28, 60 is
    // mapped to that same day, and 61 gives 1900-03-01.
    const QDate date = days < 60 ? QDate(1899, 12, 31).addDays(days)
        : days == 60             ? QDate(1900, 2, 28)   // the day that never was
                                 : QDate(1899, 12, 30).addDays(days);
    return localzone::wallTime(date, time);
}

// Reads the letters as base 26 with digits 1 to 26 and no zero: "AB" is 1 * 26 + 2 = 28. Lower
// case is accepted; a reference with a row number such as "A1" gives 0. Three letters reach 18278
// ("ZZZ"), so a result can exceed ColumnLimit.
int columnNumber(QStringView letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return 0;
    int n = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        n = n * 26 + (u - u'A' + 1);
    }
    return n;
}

namespace {

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A .csv in UTF-8 (with or without the byte-order mark), fields separated by commas, quoted as
// spreadsheet programs quote them. Read a block at a time; a text that is not UTF-8 is refused
// rather than read as garbage.
class CsvReader : public SheetReader
{
public:
    bool open(const QString &path, QString *error)
    {
        m_path = path;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法打开文件“%1”：%2").arg(fileName(path), m_file.errorString());
            return false;
        }
        m_size = m_file.size();
        // Peeking leaves the position at the start, so a file without a byte-order mark loses
        // nothing. The mark itself has to be skipped or it would become part of the first cell.
        // UTF-16 marks are refused before any text is decoded.
        const QByteArray head = m_file.peek(4);
        if (head.startsWith("\xEF\xBB\xBF"))
            m_file.skip(3);
        else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
            *error = notUtf8();
            return false;
        }
        return true;
    }

    bool next(int *rowNumber, CellRow *cells) override
    {
        // An error is final: once one is recorded, no further rows are handed out.
        if (!errorString().isEmpty())
            return false;
        cells->clear();
        QString field;
        bool quoted = false;      // inside a quoted field
        bool wasQuoted = false;   // the field began with a quote
        bool any = false;
        for (;;) {
            if (m_pos >= m_text.size()) {
                // fill() returning true with the buffer still empty is the sign for the end of the
                // file; false means an error has been recorded.
                if (!fill())
                    return false;
                // After a final line end nothing has been read for the new row, so no extra empty
                // row appears. A blank line inside the file does count, as a row with one empty
                // cell, which keeps the numbering in step.
                if (m_pos >= m_text.size()) {
                    // End of file: a last line without its line end still counts.
                    if (!any)
                        return false;
                    cells->append(Cell::fromText(field));
                    *rowNumber = ++m_row;
                    return true;
                }
            }
            const QChar c = m_text[m_pos++];
            any = true;
            if (quoted) {
                if (c == u'"') {
                    // The next character decides whether this quote closes the field or is half of
                    // a doubled one, so the buffer must be refilled if the pair straddles two
                    // blocks. The field "a""b" yields a"b.
                    if (m_pos >= m_text.size() && !fill())
                        return false;
                    if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                        field += u'"';
                        ++m_pos;
                    } else {
                        quoted = false;
                    }
                } else {
                    field += c;
                }
            } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
                // A quote opens a quoted field only as its first character; further in, as in 5"x,
                // it is kept as ordinary text.
                quoted = wasQuoted = true;
            } else if (c == u',') {
                if (!addField(cells, &field))
                    return false;
                wasQuoted = false;
            } else if (c == u'\r' || c == u'\n') {
                if (c == u'\r') {
                    // CR LF is one line end even when a block ends between the two. Without the
                    // refill the LF would be taken for a blank row and shift later row numbers.
                    if (m_pos >= m_text.size() && !fill())
                        return false;
                    if (m_pos < m_text.size() && m_text[m_pos] == u'\n')
                        ++m_pos;
                }
                cells->append(Cell::fromText(field));
                *rowNumber = ++m_row;
                return true;
            } else {
                field += c;
            }
            // Checked after each character, so a quote that is never closed cannot pull the rest
            // of a large file into one field. Line breaks inside quotes do not advance m_row, so
            // the number reported counts records, not text lines.
            if (field.size() > CellLimit)
                return fail(QStringLiteral("文件“%1”第 %2 行有超过 %3 个字符的单元格，不予读取。")
                                .arg(fileName(m_path))
                                .arg(m_row + 1)
                                .arg(CellLimit));
        }
    }

    double progress() const override { return m_size > 0 ? qMin(1.0, double(m_file.pos()) / double(m_size)) : 1.0; }

private:
    QString notUtf8() const
    {
        return QStringLiteral("文件“%1”不是 UTF-8 编码，无法正确读取其中的中文。请在表格程序中把它另存为“CSV UTF-8”格式后再导入。")
            .arg(fileName(m_path));
    }

    bool addField(CellRow *cells, QString *field)
    {
        cells->append(Cell::fromText(*field));
        field->clear();
        if (cells->size() > ColumnLimit)
            return fail(QStringLiteral("文件“%1”第 %2 行超过 %3 列，不予读取。").arg(fileName(m_path)).arg(m_row + 1).arg(ColumnLimit));
        return true;
    }

    // More text at the end of the buffer; false on an error (not at the end of the file). A
    // character cut by the block's end waits for the next block.
    bool fill()
    {
        // Dropping the consumed text keeps the buffer near one block in size. It moves the
        // indexes, so callers must go through m_pos again afterwards.
        if (m_pos > 0) {
            m_text.remove(0, m_pos);
            m_pos = 0;
        }
        const QByteArray read = m_file.read(64 * 1024);
        if (read.isEmpty()) {
            if (m_file.error() != QFileDevice::NoError)
                return fail(QStringLiteral("读取文件“%1”出错：%2").arg(fileName(m_path), m_file.errorString()));
            // Bytes still carried when the file has no more to give are the start of a character
            // that was never completed.
            return m_carry.isEmpty() || fail(notUtf8());
        }
        const QByteArray bytes = m_carry + read;
        qsizetype cut = bytes.size();
        // Walks back over continuation bytes to the last lead byte and compares the length it
        // announces with the bytes present. A block ending in E4 B8, the first two of the three
        // bytes of 中, finds E4 at back = 2 with need = 3, so both bytes wait in m_carry.
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const uchar b = uchar(bytes[bytes.size() - back]);
            if ((b & 0xC0) == 0x80)
                continue;
            const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (need > back)
                cut = bytes.size() - back;
            break;
        }
        m_carry = bytes.mid(cut);
        m_text += m_decoder.decode(QByteArrayView(bytes).first(cut));
        if (m_decoder.hasError())
            return fail(notUtf8());
        return true;
    }

    QString m_path;
    QFile m_file;
    qint64 m_size = 0;
    // Stateless, so the decoder keeps nothing between calls; m_carry does that work, and each
    // decode must receive whole characters.
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
    QByteArray m_carry;
    QString m_text;
    qsizetype m_pos = 0;
    int m_row = 0;
};

// An .xls (BIFF) workbook through FreeXL: its first worksheet, every row of it, the last one too.
class XlsReader : public SheetReader
{
public:
    // Also covers an open() that fails after FreeXL has handed out the handle, as with a password
    // or no readable worksheet.
    ~XlsReader() override
    {
        if (m_handle)
            freexl_close(m_handle);
    }

    bool open(const QString &path, QString *error)
    {
        m_path = path;
        const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
        if (rc != FREEXL_OK) {
            *error = rc == FREEXL_FILE_NOT_FOUND ? QStringLiteral("无法打开文件“%1”。").arg(fileName(path))
                                                 : QStringLiteral("文件“%1”已损坏或不是可以读取的 .xls 工作簿。").arg(fileName(path));
            return false;
        }
        unsigned int info = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            *error = QStringLiteral("文件“%1”设有密码，请先在表格程序中去掉密码。").arg(fileName(path));
            return false;
        }
        if (freexl_get_info(m_handle, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK)
            m_date1904 = info == FREEXL_BIFF_DATEMODE_1904;
        unsigned short columns = 0;
        // The sheet must be selected first: the dimensions here and the cell reads in next() refer
        // to the active worksheet.
        if (freexl_select_active_worksheet(m_handle, 0) != FREEXL_OK
            || freexl_worksheet_dimensions(m_handle, &m_rows, &columns) != FREEXL_OK) {
            *error = QStringLiteral("文件“%1”中没有可以读取的工作表。").arg(fileName(path));
            return false;
        }
        m_columns = qMin<int>(columns, ColumnLimit);
        return true;
    }

    bool next(int *rowNumber, CellRow *cells) override
    {
        if (!errorString().isEmpty() || m_next >= m_rows)
            return false;
        // FreeXL counts rows from 0 while callers and messages count from 1, hence r + 1 below.
        const unsigned int r = m_next++;
        cells->clear();
        for (int c = 0; c < m_columns; ++c) {
            FreeXL_CellValue value;
            if (freexl_get_cell_value(m_handle, r, (unsigned short)c, &value) != FREEXL_OK)
                return fail(QStringLiteral("文件“%1”第 %2 行无法读取。").arg(fileName(m_path)).arg(r + 1));
            Cell cell;
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = Cell::Kind::Number;
                cell.number = value.value.int_value;
                cell.text = QString::number(value.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = Cell::Kind::Number;
                cell.number = value.value.double_value;
                // Fifteen significant digits keep a long number such as 13800138000 in plain
                // digits, where the default six would give 1.38001e+10, and hide binary noise such
                // as 0.30000000000000004.
                cell.text = QString::number(value.value.double_value, 'g', 15);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_TIME:
                cell = Cell::fromText(QString::fromUtf8(value.value.text_value));
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: {
                const QString text = QString::fromUtf8(value.value.text_value);
                cell.kind = Cell::Kind::DateTime;
                const QDateTime dt = QDateTime::fromString(text, value.type == FREEXL_CELL_DATE ? QStringLiteral("yyyy-MM-dd")
                                                                                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                // A date FreeXL wrote in some other form is kept as text; replacing the whole cell
                // also resets the DateTime kind set above.
                if (dt.isValid())
                    cell.dateTime = localzone::wallTime(dt.date(), dt.time());
                else
                    cell = Cell::fromText(text);
                break;
            }
            default:
                break;
            }
            if (cell.kind == Cell::Kind::Text && cell.text.size() > CellLimit)
                return fail(QStringLiteral("文件“%1”第 %2 行有超过 %3 个字符的单元格，不予读取。")
                                .arg(fileName(m_path))
                                .arg(r + 1)
                                .arg(CellLimit));
            cells->append(cell);
        }
        // The sheet has one width for all rows, so shorter rows end in empty cells. After
        // trimming, a row may hold fewer cells than the sheet has columns, or none, and is still
        // returned with its number.
        while (!cells->isEmpty() && cells->last().isEmpty())
            cells->removeLast();
        *rowNumber = int(r) + 1;
        return true;
    }

    double progress() const override { return m_rows ? double(m_next) / double(m_rows) : 1.0; }

private:
    QString m_path;
    const void *m_handle = nullptr;
    unsigned int m_rows = 0;
    unsigned int m_next = 0;
    int m_columns = 0;
    bool m_date1904 = false;
};

} // namespace

std::unique_ptr<SheetReader> openCsv(const QString &path, QString *error)
{
    auto reader = std::make_unique<CsvReader>();
    if (!reader->open(path, error))
        return nullptr;
    return reader;
}

std::unique_ptr<SheetReader> openXls(const QString &path, QString *error)
{
    auto reader = std::make_unique<XlsReader>();
    if (!reader->open(path, error))
        return nullptr;
    return reader;
}

std::unique_ptr<SheetReader> SheetReader::open(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件“%1”：%2").arg(fileName(path), file.errorString());
        return nullptr;
    }
    // The contents decide before the extension does; the probe is closed again because each reader
    // opens the file itself.
    const QByteArray head = file.read(8);
    file.close();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (head.startsWith("PK\x03\x04"))
        return openXlsx(path, error);
    if (head.startsWith("\xD0\xCF\x11\xE0"))
        return openXls(path, error);
    // Without a workbook signature, a file with a workbook extension is refused here instead of
    // being parsed as CSV. Any other extension falls through to CSV.
    if (suffix == u"xlsx" || suffix == u"xls") {
        *error = QStringLiteral("文件“%1”不完整或已损坏，不是可以读取的工作簿。").arg(fileName(path));
        return nullptr;
    }
    return openCsv(path, error);
}

bool readHeader(const QString &path, QStringList *titles, QString *error)
{
    titles->clear();
    const std::unique_ptr<SheetReader> reader = SheetReader::open(path, error);
    if (!reader)
        return false;
    int row = 0;
    CellRow cells;
    // A sheet without rows is not an error: the result is true with no titles. Only a recorded
    // error makes it false.
    if (!reader->next(&row, &cells)) {
        *error = reader->errorString();
        return error->isEmpty();
    }
    // Readers may leave out empty rows, so the first row delivered can be a later one; row 1 then
    // has no titles.
    if (row != 1)
        return true;
    // Stopping at the first gap keeps a title's place in the list equal to its column: titles[0]
    // is column A.
    for (const Cell &cell : std::as_const(cells)) {
        if (cell.isEmpty())
            break;
        switch (cell.kind) {
        case Cell::Kind::DateTime:
            titles->append(cell.dateTime.toString(QStringLiteral("yyyy-MM-dd")));
            break;
        case Cell::Kind::Boolean:
            titles->append(cell.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            break;
        default:
            titles->append(cell.text);
            break;
        }
    }
    return true;
}

} // namespace sheets
