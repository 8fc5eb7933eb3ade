#pragma once

#include <QDateTime>
#include <QString>

namespace client {

// An error that no window handled: shown with its own text and kept in errorlog.ini of the
// program folder, section "PSetALog", under the time `when` (a second error in the same second
// replaces the first). A text holding "000000" is fatal: message 0004 follows and the program ends.
void ShowUnhandledError(const QString &message, const QDateTime &when);
void ShowUnhandledError(const QString &message);

} // namespace client
