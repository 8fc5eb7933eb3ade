#pragma once

#include <QtGlobal>

// SQLite's memory in this process, all connections together: past the limit (0: none) an
// allocation fails and only the statement that asked for it ends, with "out of memory". Counted
// from SQLite's first use through SqliteDb.
namespace sqlitememory {

void setLimit(qint64 bytes);
qint64 inUse();

} // namespace sqlitememory
