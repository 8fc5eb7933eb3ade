#pragma once

#include <QString>

class SqliteDb;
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
class BooksGuard
{
public:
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
    static void touched(struct sqlite3_context *context, int argc, struct sqlite3_value **argv);
    static void refuse(struct sqlite3_context *context, int argc, struct sqlite3_value **argv);

    SqliteDb &m_db;
    bool m_installed = false;
    bool m_touched = false;
    QString m_refusal;   // a rule a statement of this write broke
    struct Noted
    {
        int effects = 0, members = 0, shifts = 0;
    } m_noted;           // rows of the notes read by the last check
    Statements *m_st = nullptr;
};
