/*
 * Writes chosen columns of a table model to a file, headings first and then the model's rows in
 * order. write() branches on the format: Excel output goes cell by cell through libxlsxwriter,
 * while the other formats are built as one string in memory and saved in a single step at the end.
 * The list of columns holds model column numbers, and its order is the order in the file.
 */
#include "GridExport.h"

#include <QAbstractItemModel>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace gridexport {

namespace {

// Gives false so that a failing caller can set the text and return in one statement; a null error
// is skipped.
bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A line break in a heading becomes a space, which keeps the heading row on one line in the text
// formats.
QString title(const QAbstractItemModel &model, int column)
{
    return model.headerData(column, Qt::Horizontal).toString().replace(u'\n', u' ');
}

QString cell(const QAbstractItemModel &model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

// RTF knows 7-bit text; everything else as \uN with a '?' for readers that cannot.
QString rtf(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (c == u'\\' || c == u'{' || c == u'}')
            out += u'\\' + QString(c);
        else if (c.unicode() < 128)
            out += c;
        else
            out += QStringLiteral("\\u%1?").arg(qint16(c.unicode()));
    }
    return out;
}

// Only a field with a comma, a quote or a line feed is quoted, its own quotes doubled: 5" pipe
// becomes "5"" pipe".
QString csv(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

bool writeText(const QString &path, const QString &text, QString *error)
{
    // QSaveFile writes to a temporary file that takes the place of path only at commit, so a
    // failed write leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return setError(error, file.errorString());
    return true;
}

bool writeExcel(const QAbstractItemModel &model, const QList<int> &columns, const QString &path, QString *error)
{
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        return setError(error, QStringLiteral("Cannot write %1").arg(path));
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (int c = 0; c < columns.size(); ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), title(model, columns.at(c)).toUtf8().constData(), nullptr);
    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c = 0; c < columns.size(); ++c) {
            const QVariant value = model.data(model.index(r, columns.at(c)));
            bool number = false;
            const double d = value.toString().toDouble(&number);
            // A value the model holds as a string stays text even when it reads as a number, so a
            // code such as 007 keeps its zeros. Row 0 has the headings, hence r + 1.
            if (number && value.metaType().id() != QMetaType::QString)
                worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), d, nullptr);
            else
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), value.toString().toUtf8().constData(), nullptr);
        }
    }
    // The file is put together here, and the call frees the workbook even when it fails, so book
    // must not be used afterwards.
    if (workbook_close(book) != LXW_NO_ERROR)
        return setError(error, QStringLiteral("Cannot write %1").arg(path));
    return true;
}

} // namespace

QString extension(Format format)
{
    switch (format) {
    case Format::Excel: return QStringLiteral("xlsx");
    case Format::Word: return QStringLiteral("rtf");
    case Format::Html: return QStringLiteral("htm");
    case Format::Text: return QStringLiteral("txt");
    case Format::Csv: return QStringLiteral("csv");
    }
    return {};
}

QString withExtension(const QString &name, Format format)
{
    const QString suffix = u'.' + extension(format);
    // For Excel, stock.XLSX is kept as it stands, while stock.v2 becomes stock.v2.xlsx.
    return name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

bool write(const QAbstractItemModel &model, const QList<int> &columns, const QString &path, Format format, QString *error)
{
    if (format == Format::Excel)
        return writeExcel(model, columns, path, error);
    QString out;
    const QString separator = format == Format::Csv ? QStringLiteral(",") : QStringLiteral("\t");
    if (format == Format::Html) {
        // The declared charset has to match the UTF-8 that writeText produces.
        out = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body><table border=\"1\">\n<tr>");
        for (int column : columns)
            out += QStringLiteral("<th>%1</th>").arg(html(title(model, column)));
        out += QStringLiteral("</tr>\n");
        for (int r = 0; r < model.rowCount(); ++r) {
            out += QStringLiteral("<tr>");
            for (int column : columns)
                out += QStringLiteral("<td>%1</td>").arg(html(cell(model, r, column)));
            out += QStringLiteral("</tr>\n");
        }
        out += QStringLiteral("</table></body></html>\n");
    } else if (format == Format::Word) {
        out = QStringLiteral("{\\rtf1\\ansi\\deff0\n");
        auto rowText = [&](const QStringList &cells) {
            QString line = QStringLiteral("\\trowd");
            // \cellx takes a cell's right edge, not its width, so the values grow: 1400, 2800,
            // 4200 twips for three columns. The edges must come before the cells' contents.
            for (int c = 1; c <= cells.size(); ++c)
                line += QStringLiteral("\\cellx%1").arg(c * 1400);
            for (const QString &text : cells)
                line += QStringLiteral("\\intbl %1\\cell").arg(rtf(text));
            return line + QStringLiteral("\\row\n");
        };
        QStringList titles;
        for (int column : columns)
            titles << title(model, column);
        out += rowText(titles);
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList cells;
            for (int column : columns)
                cells << cell(model, r, column);
            out += rowText(cells);
        }
        out += QStringLiteral("}\n");
    } else {
        QStringList titles;
        // Fields are quoted before the join, so that the separating commas stay outside the
        // quotes.
        for (int column : columns)
            titles << (format == Format::Csv ? csv(title(model, column)) : title(model, column));
        out = titles.join(separator) + u'\n';
        for (int r = 0; r < model.rowCount(); ++r) {
            QStringList cells;
            for (int column : columns)
                cells << (format == Format::Csv ? csv(cell(model, r, column)) : cell(model, r, column));
            out += cells.join(separator) + u'\n';
        }
    }
    return writeText(path, out, error);
}

} // namespace gridexport
