#pragma once

#include <QString>

// A station's local dictionary file (Report/dit.mdb) with the grid layouts and bill-number series
// tables, for tests, made from the shipped SQL (resources/local/dit.sql) so that tests run against
// the real defaults.
bool makeLocalDictionary(const QString &path, QString *error = nullptr);
