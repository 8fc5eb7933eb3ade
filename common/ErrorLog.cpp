#include "ErrorLog.h"

#include "IniFile.h"

#include <QDebug>

namespace errorlog {

namespace {

QString cut(const QString &message)
{
    if (message.size() <= MaxMessageLength)
        return message;
    return message.left(MaxMessageLength) + QStringLiteral(" ... (%1 characters)").arg(message.size());
}

// One entry into an open log: a key of its own within its second, the oldest dropped past the bound.
void addEntry(IniFile &ini, const QString &section, const QString &message, const QDateTime &when)
{
    const QString second = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString key = second;
    for (int n = 2; ini.contains(section, key); ++n)
        key = second + QStringLiteral(" #%1").arg(n);
    ini.setValue(section, key, cut(message));
    QStringList keys = ini.keys(section);
    for (qsizetype i = 0; i < keys.size() - MaxEntries; ++i)
        ini.removeKey(section, keys[i]);
}

} // namespace
} // namespace errorlog

bool appendErrorLog(const QString &path, const QString &section, const QString &message, const QDateTime &when)
{
    // IniFile::edit serialises writers of one file and setValue folds line breaks.
    QString error;
    if (IniFile::edit(path, [&](IniFile &ini) { errorlog::addEntry(ini, section, message, when); }, &error))
        return true;
    // The log itself cannot take it: the console is the last place left.
    qWarning().noquote() << error << "- lost log entry:" << message.left(errorlog::MaxMessageLength);
    return false;
}
