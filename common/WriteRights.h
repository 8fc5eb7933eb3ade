#pragma once

#include <QList>
#include <QString>

// Who may write what: the one map the server's statement rule holds every client write against.
// A write to a table (or, where a table serves several functions, to one of its columns) needs one
// of the function codes whose windows write it; an operator holding none of them is refused. The
// rights are the counter's own (B_UserRight, first row by Aut_ID per code, no row: granted), read
// when the write runs. Tables no window writes, and tables the map does not know, are written by
// system operators only.
namespace writerights {

enum class Action { Insert, Update, Delete };

struct Rule
{
    bool systemOnly = false;   // no function grants it: system operators only
    QList<int> codes;          // any one of these grants it
};

// The rule for writing `column` (empty for a row inserted or deleted) of `table` by `action`.
Rule ruleFor(const QString &table, const QString &column, Action action);

// The function's name as the main window's menu shows it ("会员充值"), or the code as text.
QString functionName(int code);

// The whole map as rows for the documentation and tests: table, column ("" = every column),
// actions ("IUD" letters), codes (empty = system operators only).
struct Entry
{
    const char *table;
    const char *column;
    const char *actions;
    QList<int> codes;
};
const QList<Entry> &entries();

} // namespace writerights
