#pragma once

#include <QString>
#include <QStringList>

class SqliteDb;

// Brings a shop database made before an index was added to the schema up to date, at every
// server start. A new database has every index from the schema file; an older one gets each
// missing index here. A unique index is made only when the rows allow it: otherwise the rows that
// prevent it are reported and the server runs on without it (the report comes again at each start
// until the rows are mended).
namespace schemaupgrade {

struct Index
{
    const char *name;
    const char *table;
    const char *columns;             // as in CREATE INDEX ... (columns)
    const char *where = nullptr;     // a partial index's condition
    bool unique = false;
};

// The indexes the server makes sure of, in the order they are made: one line each.
const QList<Index> &indexes();

// A column added to a table after databases were made. It is added (with the rows' values for
// it, from `fill`) in one transaction, before the indexes, which may name it.
struct Column
{
    const char *table;
    const char *name;
    const char *declaration;         // type and constraints, as in the schema file
    const char *fill = nullptr;      // run once when the column is added: "UPDATE table SET ..."
};

// The columns the server makes sure of, in the order they are added: one line each.
const QList<Column> &columns();

// A table added after databases were made. Its statements (the table and its indexes, as in the
// schema file) and `fill` (its first rows, from the rows of `source`) run in one transaction,
// before the columns and indexes. Without `source` it is left to the repair.
struct Table
{
    const char *name;
    QStringList create;
    const char *source;
    const char *fill;
};

// The tables the server makes sure of, in the order they are made.
const QList<Table> &tables();

// Rows a shop starts with (the template has them) that a shop made before them lacks: `insert`
// runs when the table holds no row whose `column` equals `value`.
struct Rows
{
    const char *table;
    const char *column;
    const char *value;
    const char *insert;
};

// The starting rows the server makes sure of, one line each.
const QList<Rows> &rows();

// A starting row's text the template has since mended. A shop made before the mend still holds
// the text it was shipped: `column` of the row whose `keyColumn` is `key` takes `mended` when it
// is still exactly `shipped`. A text the shop edited itself stays as it is.
struct Mend
{
    const char *table;
    const char *keyColumn;
    const char *key;
    const char *column;
    const char *shipped;
    const char *mended;
};

// The mended starting rows the server makes sure of, one line each.
const QList<Mend> &mends();

// A check made by the database on every write of a table (a trigger), added after databases were
// made. `sql` is its CREATE TRIGGER statement, as in the schema file.
struct Trigger
{
    QString name;
    QString table;
    QString sql;
};

// The checks the server makes sure of, after the indexes.
const QList<Trigger> &triggers();

// An index a newer schema no longer has: every read it served is served by `coveredBy`, which
// starts with the same columns, and each one more costs every insert into its table a page write.
// It is dropped once `coveredBy` is there.
struct RetiredIndex
{
    const char *name;
    const char *table;
    const char *coveredBy;
};

// The indexes the server drops, one line each.
const QList<RetiredIndex> &retiredIndexes();

struct Outcome
{
    QStringList added;       // names of the indexes and checks made now
    // Values the books' tables held of a kind the server no longer takes (one text per column and
    // kind, with the first rows): found once, when a database first starts with these checks. The
    // values stay as they are; writes are judged on what they set.
    QStringList wrongValues;
    QStringList problems;    // one text per index or column that could not be made: what holds it up
    QStringList addedTables;    // names of the tables made now
    QStringList addedColumns;   // "table.column" of the columns added now
    QStringList addedRows;      // "table value" of the starting rows added now
    QStringList mendedRows;     // "table key" of the starting rows whose shipped text was mended now
    QStringList dropped;        // names of the retired indexes dropped now
};

// Adds what is missing to the database open on `db`; columns and indexes of a missing table are
// left to the repair.
Outcome run(SqliteDb &db, const QList<Index> &wanted = indexes(), const QList<Column> &wantedColumns = columns(),
            const QList<Rows> &wantedRows = rows(), const QList<Trigger> &wantedTriggers = triggers(),
            const QList<Mend> &wantedMends = mends(), const QList<RetiredIndex> &retired = retiredIndexes(),
            const QList<Table> &wantedTables = tables());

// The values of the books' tables that are not of their kind: one text per column and kind that
// has any, naming at most `limit` rows by rowid. Empty when every value is of its kind.
QStringList wrongValues(SqliteDb &db, int limit = 5);

// The rows that keep a unique index from being made: one text per clash, at most `limit` of them
// and then a count of the rest. Empty when nothing clashes.
QStringList clashes(SqliteDb &db, const Index &index, int limit = 20);

} // namespace schemaupgrade
