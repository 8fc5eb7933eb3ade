/*
 * Turns rows of typed values into an .xlsx or .csv file. SheetWriter::create() picks one of the
 * two writers by the name's extension, and its open() writes the title line at once; the caller
 * then hands over rows with writeRow() and ends with finish(). Both writers fill a temporary file,
 * and only finish() puts it under the chosen name. The first failure is kept in errorString(), and
 * finish() returns false once one is set. Columns and values are matched by position, and the
 * column's FieldType decides how a value is written.
 */
#include "SheetWriter.h"

#include "common/Currency.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace sheets {

namespace {

bool isBlank(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Room for a title in a column: Chinese characters take two places.
double titleWidth(const QString &title)
{
    // Two Chinese characters give 2 * 2.1 + 2 = 6.2, "ID" gives 2 * 1.1 + 2 = 4.2. open() raises a
    // result that is below the least width for the column's type.
    double width = 0;
    for (QChar c : title)
        width += c.unicode() >= 0x2E80 ? 2.1 : 1.1;
    return width + 2;
}

class XlsxWriter : public SheetWriter
{
public:
    // The body runs before the members are destroyed, so the book is closed while m_temp still
    // exists; m_temp then removes its file.
    ~XlsxWriter() override
    {
        if (m_book)
            workbook_close(m_book);   // an abandoned export: its temporary file goes with m_temp
    }

    bool open(const QString &path, const QList<SheetColumn> &columns)
    {
        m_path = path;
        m_columns = columns;
        // Written beside its place and renamed over it at the end.
        m_temp.setFileTemplate(QDir(QFileInfo(path).absolutePath()).filePath(QStringLiteral(".export-XXXXXX.xlsx")));
        if (!m_temp.open())
            return fail(QStringLiteral("无法在“%1”写入文件：%2").arg(QFileInfo(path).absolutePath(), m_temp.errorString()));
        m_temp.close();
        // Kept in a member because options.tmpdir is a bare pointer into these bytes.
        m_tmpDir = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;   // rows go to disk as they are written
        options.tmpdir = m_tmpDir.data();
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(m_temp.fileName()).constData(), &options);
        if (!m_book)
            return fail(QStringLiteral("无法写入文件“%1”。").arg(QFileInfo(path).fileName()));
        m_sheet = workbook_add_worksheet(m_book, "Sheet1");
        m_header = workbook_add_format(m_book);
        format_set_bold(m_header);
        m_text = numberFormat("@");
        m_money = numberFormat("0.00");
        m_integer = numberFormat("0");
        m_date = numberFormat("yyyy-mm-dd");
        m_dateTime = numberFormat("yyyy-mm-dd hh:mm:ss");
        for (int c = 0; c < columns.size(); ++c) {
            const SheetColumn &column = columns[c];
            double width = titleWidth(column.title);
            lxw_format *format = nullptr;
            switch (column.type) {
            case FieldType::String:
            case FieldType::Memo:
                format = m_text;
                width = qMax(width, 12.0);
                break;
            case FieldType::Currency:
                format = m_money;
                width = qMax(width, 12.0);
                break;
            case FieldType::DateTime:
                // 19 places hold "yyyy-mm-dd hh:mm:ss". The column gets no format of its own, as
                // writeRow() chooses between m_date and m_dateTime for each cell.
                width = qMax(width, 19.0);
                break;
            default:
                width = qMax(width, 8.0);
                break;
            }
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), width, format);
            // Texts are cut to 32767 characters, the most a cell can hold; the library refuses
            // longer ones.
            worksheet_write_string(m_sheet, 0, lxw_col_t(c), column.title.left(32767).toUtf8().constData(), m_header);
        }
        return true;
    }

    // Writes one row below the last and leaves out the cells of blank values. Rows can only go
    // downwards, since in constant_memory mode an earlier row can no longer be changed. After a
    // failure every later call returns false, so the first error stands.
    bool writeRow(const Row &values) override
    {
        if (!errorString().isEmpty())
            return false;
        // m_row counts from 0 and row 0 holds the titles, so the last usable index is 1048575 and
        // a sheet takes 1048575 rows of values.
        if (m_row >= MaxXlsxRows - 1)
            return fail(QStringLiteral("超过 .xlsx 工作表的最大行数 %1 行：请缩小范围，或导出为 .csv。").arg(MaxXlsxRows));
        ++m_row;
        for (int c = 0; c < m_columns.size() && c < values.size(); ++c) {
            const QVariant &v = values[c];
            if (isBlank(v))
                continue;
            const lxw_row_t row = lxw_row_t(m_row);
            const lxw_col_t col = lxw_col_t(c);
            lxw_error rc = LXW_NO_ERROR;
            switch (m_columns[c].type) {
            case FieldType::String:
            case FieldType::Memo: {
                // Card and phone numbers stay texts: written as strings, never as numbers.
                const QString text = v.toString();
                if (!text.isEmpty())
                    rc = worksheet_write_string(m_sheet, row, col, text.left(32767).toUtf8().constData(), m_text);
                break;
            }
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::AutoInc:
                rc = worksheet_write_number(m_sheet, row, col, double(v.toLongLong()), m_integer);
                break;
            case FieldType::Float:
                rc = worksheet_write_number(m_sheet, row, col, v.toDouble(), nullptr);
                break;
            case FieldType::Currency:
                rc = worksheet_write_number(m_sheet, row, col, v.value<Currency>().toDouble(), m_money);
                break;
            case FieldType::Boolean:
                rc = worksheet_write_boolean(m_sheet, row, col, v.toBool() ? 1 : 0, nullptr);
                break;
            case FieldType::DateTime: {
                const QDateTime dt = v.toDateTime();
                if (!dt.isValid())
                    break;
                const QDate d = dt.date();
                const QTime t = dt.time();
                if (d.year() < 1900) {
                    // Before the sheet's calendar begins: kept as its text.
                    rc = worksheet_write_string(m_sheet, row, col, plainText(v, FieldType::DateTime).toUtf8().constData(), m_text);
                    break;
                }
                lxw_datetime when = {d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
                // A time of exactly 00:00:00 is taken as no time, so the cell shows the date
                // alone; plainText() follows the same rule.
                rc = worksheet_write_datetime(m_sheet, row, col, &when, t == QTime(0, 0) ? m_date : m_dateTime);
                break;
            }
            default:
                break;   // pictures and nested rows have no cell
            }
            // m_row + 1 is the number a spreadsheet program shows: the first row of values has
            // m_row 1 and is reported as row 2.
            if (rc != LXW_NO_ERROR)
                return fail(QStringLiteral("写入第 %1 行出错：%2").arg(m_row + 1).arg(QString::fromUtf8(lxw_strerror(rc))));
        }
        return true;
    }

    bool finish() override
    {
        if (!m_book)
            return false;
        // Closing the book is what writes the .xlsx into the temporary file, so it has to come
        // before the rename. It is done after a failed row too, to free the book.
        const lxw_error rc = workbook_close(m_book);
        // workbook_close() has freed the book whatever it returned; without this line the
        // destructor would close it again.
        m_book = nullptr;
        if (!errorString().isEmpty())
            return false;
        if (rc != LXW_NO_ERROR)
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(QFileInfo(m_path).fileName(), QString::fromUtf8(lxw_strerror(rc))));
        // A file for others to open: the usual permissions, not the private ones of a temporary file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(QFile::encodeName(m_temp.fileName()).constData(), 0666 & ~mask);
        // rename() replaces a file already there in one step. Both names are in the same
        // directory, so the move never crosses file systems.
        if (std::rename(QFile::encodeName(m_temp.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0)
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(QFileInfo(m_path).fileName(), QString::fromLocal8Bit(strerror(errno))));
        // Only now, once the file has its final name: after a failure above, m_temp still removes
        // it.
        m_temp.setAutoRemove(false);
        return true;
    }

private:
    lxw_format *numberFormat(const char *code)
    {
        lxw_format *f = workbook_add_format(m_book);
        format_set_num_format(f, code);
        return f;
    }

    QString m_path;
    QList<SheetColumn> m_columns;
    QTemporaryFile m_temp;
    QByteArray m_tmpDir;
    // The sheet and the formats belong to the book and go with it in workbook_close(), so nothing
    // here deletes them and none may be used after finish().
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_header = nullptr;
    lxw_format *m_text = nullptr;
    lxw_format *m_money = nullptr;
    lxw_format *m_integer = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    // Index of the last row written, counted from 0; 0 is the title row.
    int m_row = 0;
};

// The .csv side. QSaveFile keeps the rows in a temporary file until commit(), so a writer dropped
// without finish() leaves a file already at the chosen name as it was.
class CsvWriter : public SheetWriter
{
public:
    bool open(const QString &path, const QList<SheetColumn> &columns)
    {
        m_columns = columns;
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(QFileInfo(path).fileName(), m_file.errorString()));
        // The byte-order mark tells a spreadsheet program that the texts are UTF-8.
        m_file.write("\xEF\xBB\xBF");
        QStringList titles;
        for (const SheetColumn &c : columns)
            titles << c.title;
        return writeLine(titles);
    }

    bool writeRow(const Row &values) override
    {
        QStringList fields;
        // A missing value becomes an empty field, so a line has as many fields as there are
        // titles.
        for (int c = 0; c < m_columns.size(); ++c)
            fields << (c < values.size() ? plainText(values[c], m_columns[c].type) : QString());
        return writeLine(fields);
    }

    bool finish() override
    {
        if (!errorString().isEmpty()) {
            m_file.cancelWriting();
            return false;
        }
        if (!m_file.commit())
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(QFileInfo(m_file.fileName()).fileName(), m_file.errorString()));
        return true;
    }

private:
    // Quotes a field whose commas, quotes, line breaks or outer spaces could be misread, and
    // doubles the quotes inside it: a,"b" becomes "a,""b""".
    bool writeLine(const QStringList &fields)
    {
        QString line;
        for (int i = 0; i < fields.size(); ++i) {
            if (i)
                line += u',';
            const QString &f = fields[i];
            const bool quote = f.contains(u',') || f.contains(u'"') || f.contains(u'\n') || f.contains(u'\r')
                || (!f.isEmpty() && (f.front().isSpace() || f.back().isSpace()));
            if (quote) {
                line += u'"';
                line += QString(f).replace(u'"', QStringLiteral("\"\""));
                line += u'"';
            } else {
                line += f;
            }
        }
        line += QStringLiteral("\r\n");
        const QByteArray bytes = line.toUtf8();
        if (m_file.write(bytes) != bytes.size())
            return fail(QStringLiteral("无法写入文件“%1”：%2").arg(QFileInfo(m_file.fileName()).fileName(), m_file.errorString()));
        return true;
    }

    QList<SheetColumn> m_columns;
    QSaveFile m_file;
};

} // namespace

SheetWriter::Format SheetWriter::formatOf(const QString &path)
{
    // Only the part after the last dot counts, in any case: "a.xlsx.CSV" is Csv, and a name
    // without an extension is Xlsx.
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? Format::Csv : Format::Xlsx;
}

// `error` must point to a string; it is set only when null is returned. A writer whose open()
// failed is destroyed here, and its temporary file with it.
std::unique_ptr<SheetWriter> SheetWriter::create(const QString &path, const QList<SheetColumn> &columns, QString *error)
{
    if (formatOf(path) == Format::Csv) {
        auto writer = std::make_unique<CsvWriter>();
        if (!writer->open(path, columns)) {
            *error = writer->errorString();
            return nullptr;
        }
        return writer;
    }
    auto writer = std::make_unique<XlsxWriter>();
    if (!writer->open(path, columns)) {
        *error = writer->errorString();
        return nullptr;
    }
    return writer;
}

// An unknown extension is kept, not replaced: "a.txt" with Format::Csv gives "a.txt.csv". A known
// one wins over `format`, so "a.csv" stays as it is even for Format::Xlsx, and formatOf() then
// makes it a .csv.
QString exportFileName(const QString &chosen, SheetWriter::Format format)
{
    const QString suffix = QFileInfo(chosen).suffix();
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + (format == SheetWriter::Format::Csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx"));
}

QString plainText(const QVariant &value, FieldType type)
{
    if (isBlank(value))
        return {};
    switch (type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QString::number(value.toLongLong());
    case FieldType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldType::Currency: {
        // Exact: every decimal the amount has, and at least the two of money.
        QString text = value.value<Currency>().toString(4);
        // The size less the index of the point is the number of decimals plus one: "12.5000" (7 -
        // 2 = 5) is cut down to "12.50" (5 - 2 = 3), while "12.3456" ends in no zero and stays
        // whole.
        while (text.endsWith(u'0') && text.size() - text.indexOf(u'.') > 3)
            text.chop(1);
        return text;
    }
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case FieldType::DateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return {};
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("yyyy-MM-dd"))
                                         : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldType::Blob:
    case FieldType::DataSet:
        return {};
    default:
        return value.toString();
    }
}

} // namespace sheets
