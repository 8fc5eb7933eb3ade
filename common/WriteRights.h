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

// Function codes of the main window's functions.
enum Code : int {
    Options = 1003,
    Operators = 1004,
    BaseTypes = 2001,
    Items = 2002,
    Partners = 2003,
    Staff = 2004,
    Members = 2005,
    UpgradeRules = 2006,
    Settlement = 2007,
    Workbench = 3002,
    Redemption = 3003,
    PointsAdjust = 3004,
    TopUp = 3005,
    BatchTopUp = 3007,
    Shift = 3008,
};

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
