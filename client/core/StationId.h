#pragma once

#include <QString>

namespace client {

// The text that identifies this counter station (its network card), the key by which a shift
// belongs to a station: the same on every call and start, different between computers.
QString stationId();

} // namespace client
