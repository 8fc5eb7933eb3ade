#pragma once

#include <QString>
#include <QStringList>

namespace client {

// The title the counter program carries everywhere, in the shop's own words.
QString appTitle();

// The program folder: `--home DIR` on the command line, else QM_HOME, else the executable's folder.
// Without a trailing separator.
QString programFolder(const QStringList &arguments);

// A path under the program folder; names are joined with '/'.
QString pathIn(const QString &folder, const QString &relative);

} // namespace client
