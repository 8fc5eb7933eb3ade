#pragma once

#include "common/SqliteDb.h"

#include <QList>
#include <QString>

struct sqlite3_stmt;

// Keeps the shop's books on the connection every write passes through (the shop's writer): a
// member card's figures change only together with the movements, redemptions and bill lines that
// explain them, stored movements are never changed or deleted, a handed-over shift's rows stay as
// they were, and a handover stores the cash its rows give.
//
// What a write touches is collected by temporary triggers on that connection into small temporary
// tables (the first-seen figures of each card, what each movement or line does); at the end of the
// write, before it is kept, check() compares each touched card's change with what its rows say and
// each handed-over shift with its rows. Rules that need nothing but the row at hand (a movement
// edited, a closed shift's line deleted, a count card's quantity below 1) refuse the statement at
// once.
//
// A card is judged by the change the write makes: its figures must move exactly as the write's
// rows say. A card already out of balance before (older data) is left as it was by every write
// that balances, and refused like any other when a write would move it further.
//
// Every form of write counts: the connection fires its delete triggers for rows a conflict clause
// replaces (recursive_triggers), and a client's statement that removes a row without saying DELETE
// (INSERT OR REPLACE, REPLACE INTO, UPDATE OR REPLACE) is refused on every table. The values a
// write stores in the books' tables are of their kind (yes/no 0 or 1, money within the money
// type's range, a line's state and card type among those the system knows), judged on what the
// write sets: values stored before stay as they are.
class BooksGuard
{
public:
    // A value of a books table that is not of its column's kind.
    struct WrongKind
    {
        QString table;
        QString column;
        QString what;        // what the value must be, in Chinese
        QString condition;   // true for a row holding such a value; its columns as {row}."name"

        // The condition over the row named `row` ("new" in a trigger, the table in a scan).
        QString conditionFor(const QString &row) const { return QString(condition).replace(QStringLiteral("{row}"), row); }
    };
    // The kinds the books' tables of the database open on `db` hold their values to.
    static QList<WrongKind> wrongKinds(SqliteDb &db);

    explicit BooksGuard(SqliteDb &db);
    ~BooksGuard();
    BooksGuard(const BooksGuard &) = delete;
    BooksGuard &operator=(const BooksGuard &) = delete;

    // Makes the temporary tables and triggers on the connection; false with the reason when the
    // connection cannot carry them (no shop database).
    bool install(QString *error);
    bool installed() const { return m_installed; }

    // Called at the start of every write, in its savepoint.
    void begin();
    // Called inside the write's transaction after its statements: empty when the books agree,
    // otherwise the reason (Chinese) to refuse the whole write, which the caller then rolls back.
    // Clears what it collected either way.
    QString check();

private:
    struct Statements;
    QString checkMembers();
    QString checkShifts();
    void clear();
    QString checkWrite();
    bool holds(int code, bool *held, QString *error);
    static void touched(struct sqlite3_context *context, int argc, struct sqlite3_value **argv);
    static void refuse(struct sqlite3_context *context, int argc, struct sqlite3_value **argv);
    static void deleting(struct sqlite3_context *context, int argc, struct sqlite3_value **argv);

    SqliteDb &m_db;
    SqliteDb::Caller m_caller;   // whose write is checked
    bool m_installed = false;
    bool m_touched = false;
    QString m_refusal;   // a rule a statement of this write broke
    struct Noted
    {
        int effects = 0, members = 0, shifts = 0;
    } m_noted;           // rows of the notes read by the last check
    Statements *m_st = nullptr;
};
