#pragma once

#include "SheetReader.h"

// The readers of the three kinds of file, for SheetReader::open.
namespace sheets {

std::unique_ptr<SheetReader> openXlsx(const QString &path, QString *error);
std::unique_ptr<SheetReader> openXls(const QString &path, QString *error);
std::unique_ptr<SheetReader> openCsv(const QString &path, QString *error);

} // namespace sheets
