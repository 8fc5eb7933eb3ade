#pragma once

#include <QList>
#include <QString>

#include <functional>

struct sqlite3;

// The Jet dialect over SQLite. The client and report definitions write Jet SQL; translate() turns
// it into SQLite SQL on tokens (never inside quoted strings or identifiers), and
// registerFunctions() supplies the Jet functions. The header comment of JetSql.cpp says which
// form the client uses for day ranges.
namespace jet {

QString translate(const QString &sql);
void registerFunctions(sqlite3 *db);

// Money in computed columns. Of the result columns of a SELECT (SQLite SQL, translated), these
// are money: the sum, total, minimum or maximum of money; a sum or difference of money and
// numbers; Abs, Round, Nz, IfNull, Coalesce and IIf over money; a scalar sub-select giving one of
// these. Money is a column the schema declares CURRENCY, looked up by `declaredMoney`, which is
// given a probe statement ("SELECT refs FROM ..."; to be prepared, never run) and says which of
// its columns are money (false when it does not prepare). The sums of money are rewritten to
// jet_money_sum / jet_money_total, which add in ten-thousandths: exact over any number of rows; a
// rewritten column without an alias keeps its name as written. Products, quotients, averages,
// CASE and compound selects (UNION ...) are not money.
struct MoneyColumns
{
    QString sql;               // the statement to prepare
    QList<bool> head;          // per result item before a `*`
    QList<bool> tail;          // per item after it
    bool star = false;
    bool tooDeep = false;      // nested beyond MaxNesting: not analysed, to be refused
    bool stopped = false;      // `stop` said so before the analysis was done: to be refused
    bool isMoney(int column, int columns) const;
};
// The analysis takes time linear in the text; `stop` is asked now and then (the statement's time
// limit, its client gone) and true gives up.
MoneyColumns moneyColumns(const QString &sql, const std::function<bool(const QString &, QList<bool> *)> &declaredMoney,
                          const std::function<bool()> &stop = {});

// How deeply a statement nests: parentheses, CASE ... END and runs of signs and NOT, each level
// counted once. A client's statement deeper than MaxNesting is refused before anything walks it.
int nestingDepth(const QString &sql);
constexpr int MaxNesting = 100;

// Whether a statement gives rows (SELECT, VALUES, a WITH that ends in SELECT, a parenthesised
// SELECT): what is opened rather than executed.
bool returnsRows(const QString &sql);

// The table named after the first FROM of a statement outside parentheses (the table a result
// set is written back to), unquoted; empty when there is none or it is a sub-select.
QString mainTable(const QString &sql);

// Whether a statement spells `name` (ASCII case ignored) as a name, quoted or not, or as a text
// in single quotes (which SQLite takes for a column name in some places), outside comments.
bool namesColumn(const QString &sql, const QString &name);

// Identifier checks for names that come from definition rows: letters (any script), digits and
// '_', not starting with a digit. quoteIdentifier() gives the "double-quoted" form.
bool isIdentifier(const QString &name);
QString quoteIdentifier(const QString &name);

} // namespace jet
