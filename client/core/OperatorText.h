#pragma once

#include <QString>

namespace client {

// A reason the server or the database gave, as the operator reads it: the server's own refusals
// and limits and the database's usual complaints said in Chinese, names and numbers kept. A text
// it does not know is returned as it came, so nothing is lost.
QString operatorText(const QString &reason);

} // namespace client
