#pragma once

#include <QString>
#include <QStringList>

// Where a printing window keeps its templates: one folder per window under the program
// folder's "rep", named by "88" followed by the window's tag, one file per template.
class PrintTemplateStore
{
public:
    static QString extension() { return QStringLiteral(".frf"); }

    // "88" followed by the decimal digits of the tag, read back as a number: 3005 -> 883005.
    static qint64 templateNumber(int tag);
    // A window opened with tag 0 prints from the folder of its own function code, so that
    // unrelated windows opened that way do not share one folder (880).
    static qint64 templateNumberFor(int windowTag, int ownCode);

    // programFolder/rep/<number>/
    static QString templateFolder(const QString &programFolder, qint64 number);
    // Creates the template folder when missing, one level only: "rep" comes with the program.
    static bool ensureFolder(const QString &folder);
    // Template names, the file names whose extension matches as a suffix without regard to case,
    // with the extension taken off; sorted.
    static QStringList list(const QString &folder);
    // A name typed for a new template must make a file inside the folder: not empty, no path
    // separators, not "." or "..", no control characters, no blanks around it.
    static bool isValidName(const QString &name, QString *why = nullptr);
    static QString filePath(const QString &folder, const QString &name);
};
