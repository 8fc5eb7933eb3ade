#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;

// A grid written to a file as it shows: its visible columns with their titles, all its rows.
namespace gridexport {

enum class Format { Excel, Word, Html, Text, Csv };

QString extension(Format format);   // "xlsx", "rtf", "htm", "txt", "csv"
// The chosen name with "." and the extension added unless it already ends with them, in any case.
QString withExtension(const QString &name, Format format);
// `columns` are the model's columns to write, in order.
bool write(const QAbstractItemModel &model, const QList<int> &columns, const QString &path, Format format,
           QString *error = nullptr);

} // namespace gridexport
