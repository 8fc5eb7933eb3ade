#pragma once

#include <QString>

struct sqlite3;

// The Jet dialect over SQLite. The client and report definitions write Jet SQL; translate() turns
// it into SQLite SQL on tokens (never inside quoted strings or identifiers), and
// registerFunctions() supplies the Jet functions. The header comment of JetSql.cpp says which
// form the client uses for day ranges.
namespace jet {

QString translate(const QString &sql);
void registerFunctions(sqlite3 *db);

// The table named after the first FROM of a statement outside parentheses (the table a result
// set is written back to), unquoted; empty when there is none or it is a sub-select.
QString mainTable(const QString &sql);

// Identifier checks for names that come from definition rows: letters (any script), digits and
// '_', not starting with a digit. quoteIdentifier() gives the "double-quoted" form.
bool isIdentifier(const QString &name);
QString quoteIdentifier(const QString &name);

} // namespace jet
