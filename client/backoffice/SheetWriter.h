#pragma once

#include "common/DataPacket.h"

#include <QList>
#include <QString>

#include <memory>

namespace sheets {

struct SheetColumn
{
    QString title;
    FieldType type = FieldType::String;
};

// Writes one worksheet, a row at a time, in bounded memory: an .xlsx (texts stay texts, however
// many digits they have; money is a number shown with two decimals; dates are dates) or a .csv
// in UTF-8 with a byte-order mark. The file appears under its name only when finish() succeeds,
// so a failed export never leaves half a file, nor spoils one that was there.
class SheetWriter
{
public:
    enum class Format { Xlsx, Csv };

    virtual ~SheetWriter() = default;

    // The format follows the name's extension (.csv, else .xlsx).
    static std::unique_ptr<SheetWriter> create(const QString &path, const QList<SheetColumn> &columns,
                                               QString *error);
    static Format formatOf(const QString &path);

    // Values in column order, in the variant forms of DataPacket.h; null writes an empty cell.
    virtual bool writeRow(const Row &values) = 0;
    virtual bool finish() = 0;
    QString errorString() const { return m_error; }

    // The last row an .xlsx worksheet has.
    static constexpr int MaxXlsxRows = 1048576;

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

// The name an export writes to: the chosen name when it ends in .xlsx or .csv (in any case),
// otherwise the chosen name with the extension of `format` added ("清单" gives "清单.xlsx").
QString exportFileName(const QString &chosen, SheetWriter::Format format);

// Texts for values where a sheet has no type of its own (.csv): exact money with at least two
// decimals, dates without a time of 00:00:00, yes/no as 是/否.
QString plainText(const QVariant &value, FieldType type);

} // namespace sheets
