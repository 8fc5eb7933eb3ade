#pragma once

#include <QString>

// A station's local dictionary file (Report/dit.mdb) with the grid layouts and bill-number series
// tables, for tests. The shipped SQL (resources/local/dit.sql) is used when the source tree has it,
// so that tests run against the real defaults; otherwise the same two tables from here.
bool makeLocalDictionary(const QString &path, QString *error = nullptr);
