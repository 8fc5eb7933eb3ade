#pragma once

#include <QDateTime>
#include <QString>

// Error logs are INI files: one section per program part, key = "YYYY-MM-DD HH:MM:SS", value =
// the message. An entry made in a second that already has one gets the key "YYYY-MM-DD HH:MM:SS #2"
// (#3, ...), so none replaces another. Line breaks in the message are folded to spaces so one entry
// stays one line, and a message is cut at MaxMessageLength. A section keeps its newest MaxEntries
// entries; older ones are dropped. Safe to call from any thread.
namespace errorlog {

inline constexpr int MaxEntries = 2000;
inline constexpr int MaxMessageLength = 1000;

} // namespace errorlog

// Writes at once and says whether the entry reached the file.
bool appendErrorLog(const QString &path, const QString &section, const QString &message,
                    const QDateTime &when = QDateTime::currentDateTime());

namespace errorlog {

inline constexpr int MaxPerCausePerMinute = 20;

// For logs that clients can drive (bad frames, failed logins, refused statements): the entry is
// queued and written by a thread of its own within a moment, several at a time, so that no
// request waits for the file. Of one `cause` (empty: the message itself) at most
// MaxPerCausePerMinute entries a minute reach the file; the rest are counted, and one entry says
// how many were left out.
void post(const QString &path, const QString &section, const QString &message, const QString &cause = {});
// Returns once every entry posted before the call is written (or could not be).
void flush();

} // namespace errorlog
