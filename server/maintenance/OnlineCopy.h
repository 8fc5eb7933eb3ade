#pragma once

#include <QString>

// Whole-database copies through SQLite's online backup, never a byte copy of a file: a byte copy
// of a database in WAL mode that others write to can be torn or miss what still sits in the WAL.
namespace onlinecopy {

// A consistent picture of the database at `source` written to `target` as one self-contained
// file (rollback journal, no WAL beside it). Safe while other connections write. The copy is made
// beside `target` and renamed over it only when complete, so a failed copy leaves an existing
// `target` as it was. A missing `source` is an error and is never created.
bool snapshot(const QString &source, const QString &target, QString *error = nullptr);

// Replaces the content of the database at `live` with the database at `source`, through SQLite,
// so that the live file's journal and locks stay coherent; all or nothing. `live` is made when it
// does not exist. The live file keeps the WAL journal.
bool overwrite(const QString &source, const QString &live, QString *error = nullptr);

} // namespace onlinecopy
