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

// Puts the database at `staged` in the place of `live` by renaming, with every connection to
// `live` closed: first `live` takes in what its WAL still holds, leaves WAL mode (which fails while
// anyone else still has it open) and becomes `kept` (by a rename; a copy only across file systems;
// an empty `kept` drops it). All or nothing: on a failure `live` is as it was.
bool swapIn(const QString &staged, const QString &live, const QString &kept, QString *error = nullptr);

// Removes a database file with its journals; nothing when it does not exist.
void removeCopy(const QString &path);

} // namespace onlinecopy
