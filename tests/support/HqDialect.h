#pragma once

#include <QString>

// The few SQL Server forms the headquarters link sends, rewritten for the stand-in
// headquarters' PostgreSQL: getDate() is the local time, isnull() is coalesce(), "select top n"
// becomes a limit, and a select-list item "Name=expression" becomes "expression as Name".
// Works on tokens (strings and quoted names are never touched); everything else passes unchanged.
namespace hqdialect {

QString toPostgres(const QString &sql);
// The table after the first FROM of the statement (lower case), empty when there is none.
QString firstTable(const QString &sql);
// A JOIN or a second table after FROM: the columns are not one table's.
bool overSeveralTables(const QString &sql);

} // namespace hqdialect
