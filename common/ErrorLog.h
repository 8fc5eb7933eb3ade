#pragma once

#include <QDateTime>
#include <QString>

// Error logs are INI files: one section per program part, key = "YYYY-MM-DD HH:MM:SS", value =
// the message. A second entry in the same second replaces the first. Line breaks in the message
// are folded to spaces so one entry stays one line. Safe to call from any thread.
bool appendErrorLog(const QString &path, const QString &section, const QString &message,
                    const QDateTime &when = QDateTime::currentDateTime());
