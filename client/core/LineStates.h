#pragma once

#include <QMap>
#include <QString>

namespace client {

// A bill line's state (D_YW.IOType) as the counter names it wherever a line is listed: 0 in
// process, 1 ready for pick-up, 2 picked up.
const QMap<int, QString> &lineStateTexts();

} // namespace client
