#pragma once

#include <QString>

// Where the programs find the files they ship, and where they keep what they write.
namespace shipped {

// The installation: the folder of the executable, which holds the files the program ships
// (captions, messages, branding, navigation page, print templates, the station's dictionary).
QString installFolder();
// Tests run from elsewhere than the installation; empty: the executable's folder again.
void setInstallFolder(const QString &folder);

// A program folder keeps only what the program wrote; what it ships is read from the installation.
// The file to read: the program folder's own when it has one, else the installation's, else
// (neither has it) the program folder's path.
QString readPath(const QString &folder, const QString &relative);
// The file to write, in the program folder. A shipped file not yet there is first copied from the
// installation, so what is written changes a copy of it and keeps the rest.
QString writePath(const QString &folder, const QString &relative);
// A folder of shipped files (print templates) to work in: copied from the installation, files
// the program folder lacks only, before it is used.
QString writableFolder(const QString &folder, const QString &relative);

// A path under a folder; names are joined with '/'.
QString pathIn(const QString &folder, const QString &relative);

} // namespace shipped
