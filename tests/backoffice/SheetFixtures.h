#pragma once

// Spreadsheet files made by hand for the tests: zip containers with the parts we choose, so that
// a workbook shaped as a spreadsheet program writes it (shared texts, styles) or as an attacker
// would (a bomb, a gigantic cell) can be read.

#include "client/backoffice/SheetReader.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <zip.h>

namespace fixtures {

using Part = QPair<QByteArray, QByteArray>;   // name in the zip, content

inline bool writeZip(const QString &path, const QList<Part> &parts)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        return false;
    for (const Part &p : parts) {
        zip_source_t *src = zip_source_buffer(z, p.second.constData(), zip_uint64_t(p.second.size()), 0);
        if (!src || zip_file_add(z, p.first.constData(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// A worksheet part around the given <row> elements.
inline QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        + rows + "</sheetData></worksheet>";
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every row of a sheet file: row number -> cells; the reader's error in *error.
inline QList<QPair<int, sheets::CellRow>> readAll(const QString &path, QString *error)
{
    QList<QPair<int, sheets::CellRow>> rows;
    const auto reader = sheets::SheetReader::open(path, error);
    if (!reader)
        return rows;
    int n = 0;
    sheets::CellRow cells;
    while (reader->next(&n, &cells))
        rows.append({n, cells});
    *error = reader->errorString();
    return rows;
}

} // namespace fixtures
