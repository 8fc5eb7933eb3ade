#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace sheets {

// One cell of a worksheet as the file holds it.
struct Cell
{
    enum class Kind { Empty, Text, Number, Boolean, DateTime };
    Kind kind = Kind::Empty;
    QString text;          // Text; for Number the number as the file wrote it ("13800138000", "12.5")
    double number = 0;     // Number; Boolean 0 or 1
    QDateTime dateTime;    // DateTime: a wall-clock date and time
    int zeroPad = 0;       // a Number shown with at least this many digits (format "000000")

    bool isEmpty() const { return kind == Kind::Empty || (kind == Kind::Text && text.isEmpty()); }
    static Cell fromText(const QString &text);
};

using CellRow = QList<Cell>;

// The first worksheet of a spreadsheet file, one row at a time, so that a file of any length is
// read in bounded memory. Rows are numbered from 1 as the sheet numbers them; rows that hold
// nothing may be left out, so a caller that needs every row looks at the numbers.
class SheetReader
{
public:
    virtual ~SheetReader() = default;

    // The next row: false at the end of the sheet, or on an error (errorString() then says why,
    // in words for the operator).
    virtual bool next(int *rowNumber, CellRow *cells) = 0;
    // How much of the file has been read, 0 to 1.
    virtual double progress() const = 0;
    QString errorString() const { return m_error; }

    // .xlsx, .xls or .csv, told by the file's first bytes (a workbook saved under another
    // extension is still read); nullptr with the reason when it cannot be opened.
    static std::unique_ptr<SheetReader> open(const QString &path, QString *error);

    // Limits against hostile files. A zip entry larger than EntryLimit, or larger than
    // RatioFloor and more than MaxRatio times its compressed size, is refused, and so is one that
    // inflates to more than it declared; one cell's text may be CellLimit characters at most; the
    // shared texts of a workbook SharedTextLimit bytes of XML.
    static constexpr qint64 EntryLimit = qint64(2) << 30;
    static constexpr qint64 RatioFloor = qint64(32) << 20;
    static constexpr qint64 MaxRatio = 100;
    static constexpr qint64 SharedTextLimit = qint64(256) << 20;
    static constexpr int CellLimit = 32767;
    static constexpr int ColumnLimit = 16384;

protected:
    bool fail(const QString &error)
    {
        if (m_error.isEmpty())
            m_error = error;
        return false;
    }

private:
    QString m_error;
};

// The header row for the template designer: the texts of row 1 from column A up to the first
// empty cell, numbered from 1.
bool readHeader(const QString &path, QStringList *titles, QString *error);

// A spreadsheet's day number (with the time as its fraction) as a date and time: days from
// 1899-12-30, or from 1904-01-01 in the 1904 system; the 1900 system's days before March 1900
// count as its makers count them (they hold a 29 February 1900). Invalid when out of range.
QDateTime serialToDateTime(double serial, bool date1904 = false);

// A column letter reference ("A", "AB") as a 1-based number; 0 when it is none.
int columnNumber(QStringView letters);

} // namespace sheets
