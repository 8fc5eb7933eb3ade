#pragma once

#include "SheetWriter.h"

#include <QString>

#include <functional>

class DataGrid;

namespace sheets {

// Writes a grid to a spreadsheet file: its shown columns in their order under their titles, and
// every row of its dataset in the grid's order, each value in its column's type. `progress`
// (rows written, rows in all) is called now and then; returning false abandons the export and
// leaves no file.
bool exportGrid(const DataGrid *grid, const QString &path, QString *error,
                const std::function<bool(int done, int total)> &progress = {});

} // namespace sheets
