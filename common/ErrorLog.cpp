#include "ErrorLog.h"

#include "IniFile.h"

#include <QDebug>

bool appendErrorLog(const QString &path, const QString &section, const QString &message, const QDateTime &when)
{
    const QString key = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // IniFile::edit serialises writers of one file and setValue folds line breaks; a second
    // entry in the same second lands on the same key and replaces the first.
    QString error;
    if (IniFile::edit(path, [&](IniFile &ini) { ini.setValue(section, key, message); }, &error))
        return true;
    // The log itself cannot take it: the console is the last place left.
    qWarning().noquote() << error << "- lost log entry:" << message;
    return false;
}
