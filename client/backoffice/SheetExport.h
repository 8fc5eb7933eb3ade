#pragma once

#include "SheetWriter.h"

#include <QString>
#include <QVariantList>

#include <functional>

class DataGrid;
class ServerConnection;

namespace sheets {

// Called now and then with the rows written and the rows in all (-1 when unknown); returning
// false abandons the export, and no file is left.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes a grid to a spreadsheet file: its shown columns in their order under their titles, and
// every row of its dataset in the grid's order, each value in its column's type; a list read a
// page at a time is read to its end. *written: the rows written.
bool exportGrid(const DataGrid *grid, const QString &path, QString *error, const ExportProgress &progress = {},
                qint64 *written = nullptr);

// Every row of a statement, read a page at a time and written as it comes: the columns are the
// statement's fields named in `fields`, under `titles`.
bool exportQuery(ServerConnection *connection, const QString &provider, const QString &sql, const QVariantList &params,
                 const QStringList &fields, const QStringList &titles, const QString &path, QString *error,
                 const ExportProgress &progress = {}, qint64 total = -1, qint64 *written = nullptr);

} // namespace sheets
