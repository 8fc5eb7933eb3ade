#pragma once

#include "DataPacket.h"
#include "WriteRights.h"

#include <QHash>

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// One connection to a shop database or a local file, speaking the Jet dialect (JetSql.h).
//
// Statements are translated, prepared (cached per connection) and bound; values come back in the
// variant forms of DataPacket.h, typed by the declared Jet types of the schema. Field descriptions
// are read from the schema: key = primary key, readOnly = auto number, required = NOT NULL without
// default, where = key, update = a plain table column (expressions and joined columns of a
// statement that is not over one table are readOnly and not update).
//
// Declared types (resources/schema/shop-tables.sql): TEXT(n) string of size n (VARCHAR(n), CHAR(n)
// too), LONGTEXT / MEMO / TEXT memo, SMALLINT smallint, INTEGER integer (INTEGER PRIMARY KEY
// AUTOINCREMENT autoinc), CURRENCY currency, BIT boolean, DATETIME datetime, DOUBLE float,
// LONGBINARY blob. A column without a known type, and an expression, takes its type from its
// values (whole numbers integer, other numbers float, date texts datetime, other text string).
// Binding: Currency as REAL, QDateTime as local "YYYY-MM-DD HH:MM:SS", QDate as that day at
// 00:00:00, bool as 1/0, QByteArray as a blob. Stored times come back as QDateTime holding the
// local wall time with its UTC offset.
class SqliteDb
{
    struct Statement;

public:
    enum class OpenMode {
        ReadWrite,         // the file must exist: a missing file is never created
        ReadWriteCreate,   // local files and qminit
        ReadOnly,
    };

    // Whose statements a connection runs. The program's own run as written. A client's (the
    // server running what a counter sent) are held to the statement rule, through SQLite's
    // authorizer: query() and queryRows() run only statements that read, exec() only INSERT,
    // UPDATE and DELETE; no ATTACH, DETACH, PRAGMA, VACUUM, transaction control or writes to
    // SQLite's own tables; CREATE, ALTER and DROP for a system operator only; no UPDATE of a
    // row's key (rowid, oid, _rowid_ or the table's primary key). The password hashes
    // (B_User.U_PWD, P_VIP.VIPPWD) read as null wherever a client's statement names them.
    //
    // The operator tables (B_User, B_UserRight, B_UserRPRight) are written only by a system
    // operator or by an operator holding the right to manage operators (function ManageOperators,
    // read from the database when the write runs, so a right taken away counts at once). No client
    // writes a password hash or the must-change mark (the server's password operations do); an
    // operator who is not a system operator cannot set isSys, touch a system operator's row or
    // rights, or grant (also by deleting a refusing rights row) a function or report they are
    // refused themselves. An operator made by a client's write gets a refusing rights row for every
    // function and report at once (as the operators window completes them): it holds nothing it was
    // not granted.
    //
    // Every other write is held to the rights map (WriteRights.h): an operator who is not a system
    // operator writes a table, or a column, only holding one of the functions whose windows write
    // it, read from the database when the write runs. Whatever the caller, SQLite's functions are
    // limited to an allow-list, and no client creates or drops a trigger, makes anything temporary,
    // or alters or drops a table that keeps password hashes.
    enum class Role { Program, Operator, SystemOperator };
    // Everything the statement rule knows about whose statements run: whoever runs a statement on
    // behalf of a connection (its session, a shared writer) carries this one value along.
    struct Caller
    {
        Role role = Role::Program;
        qint64 operatorAutId = 0;   // B_User.Aut_ID of the logged-in operator

        static Caller forOperator(qint64 autId, bool isSys)
        {
            return {isSys ? Role::SystemOperator : Role::Operator, autId};
        }
        bool operator==(const Caller &) const = default;
        static const Caller Program;
        static const Caller Operator;          // an operator not named: holds no right to operators
        static const Caller SystemOperator;
    };
    static constexpr int ManageOperators = 1004;

    // Statements longer than this are refused before they are translated.
    static constexpr qsizetype MaxStatementLength = 1 << 20;
    // Prepared statements are kept per connection up to this much of their memory.
    static constexpr qint64 StatementCacheBytes = 16 << 20;

    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    // WAL journal, a busy timeout, foreign keys as the schema declares, the Jet functions registered.
    bool open(const QString &path, OpenMode mode, QString *error = nullptr);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    sqlite3 *handle() const { return m_db; }

    // A SELECT (or anything returning rows): fields and all rows. `sql` is Jet SQL with ? placeholders.
    bool query(const QString &sql, const QVariantList &params, DataPacket *result, QString *error = nullptr);
    // INSERT, UPDATE, DELETE, DDL.
    bool exec(const QString &sql, const QVariantList &params = {}, qint64 *rowsAffected = nullptr,
              QString *error = nullptr);
    // Native SQLite text, not translated (schema scripts, PRAGMAs).
    bool execNative(const QString &sql, QString *error = nullptr);

    // Counts the commits, on any connection of this process, of writes that may have changed the
    // operators (B_User, their rights, the schema): what was read about an operator before it
    // changed is read again.
    static quint64 operatorsGeneration();

    bool begin(QString *error = nullptr);      // BEGIN IMMEDIATE
    // BEGIN DEFERRED: the first read fixes the snapshot every later statement sees, until commit().
    bool beginRead(QString *error = nullptr);
    bool commit(QString *error = nullptr);
    bool rollback();
    bool inTransaction() const;
    // Resets every statement of this connection left stepping (a caller that threw halfway), so
    // that the transaction can be rolled back and the statements used again.
    void resetBusyStatements();

    // Rows one at a time, for a caller that turns each into something else at once (the server's
    // answers): `onFields` gets the descriptions, then `onRow` each row on the statement itself
    // (read with columnValue(); returning false stops, and the call fails). Only a statement whose
    // columns are all typed by the schema is streamed; for any other, `*streamed` is false, nothing
    // has run, and query() is the way.
    bool queryRows(const QString &sql, const QVariantList &params, const std::function<void(const QList<FieldDef> &)> &onFields,
                   const std::function<bool(sqlite3_stmt *)> &onRow, bool *streamed, QString *error = nullptr);
    // A column of the current row in the variant form of `type`, as query() reads it.
    static QVariant columnValue(sqlite3_stmt *statement, int column, FieldType type);
    // Whether a number in a money column of the current row is money at all: a figure past the
    // money type reads as null for the program, and refuses a client's read (Currency::rangeRefusal).
    static bool moneyFits(sqlite3_stmt *statement, int column);

    // The rows of one statement read over several calls (a result sent a page at a time). The
    // statement, and with it the read transaction that fixes what it sees, is held from
    // startRows() until finishRows() or the end of its rows.
    struct HeldRows
    {
        sqlite3_stmt *statement = nullptr;   // on the current row while atRow
        QList<FieldDef> fields;
        bool atRow = false;
        Statement *held = nullptr;
    };
    // Binds, takes the first step and describes the columns. A statement with a column typed by
    // its values is not started (`*streamable` false, true returned): query() is the way for it.
    bool startRows(const QString &sql, const QVariantList &params, HeldRows *rows, bool *streamable,
                   QString *error = nullptr);
    // To the next row; at the end (atRow false) the statement is let go as by finishRows().
    bool stepRows(HeldRows *rows, QString *error = nullptr);
    void finishRows(HeldRows *rows);

    // Column descriptions of a table as the schema declares them (in column order).
    bool tableFields(const QString &table, QList<FieldDef> *fields, QString *error = nullptr);
    bool tableExists(const QString &table);
    QStringList tables();

    qint64 lastInsertId() const;

    void setCaller(const Caller &caller) { m_caller = caller; }
    const Caller &caller() const { return m_caller; }

    // Whether `who` holds function `code` as the rights map reads it (the program and system
    // operators hold every function); false with the reason when the rights cannot be read.
    bool holdsFunction(const Caller &who, int code, bool *holds, QString *error = nullptr);
    // While a client's statement runs: whether it says it deletes rows of `table` (a DELETE, or a
    // trigger's). A row that goes otherwise is one a conflict clause (OR REPLACE) removed. Always
    // true for the program's own statements and outside a statement.
    bool runningStatementDeletes(const char *table) const;

    // Limits for what runs next. A statement still running `limitMs` after this call (0: no
    // limit), or one for which `cancelled` turns true (asked a few times a second), is stopped and
    // fails with the reason.
    void setTimeLimit(int limitMs);
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Whether a client's statement is past its time limit or its client has gone (stopReason()
    // says which): whatever phase it is in, its analysis included, it stops. Asked by SQLite
    // while a statement runs, and by callers between statements of one request.
    bool shouldStop();
    QString stopReason() const { return m_stopReason; }
    // Bytes of values query() may read from now on before it gives up (< 0: no bound).
    void setResultBudget(qint64 bytes) { m_resultBudget = bytes; }

    // Lower-case names of the columns of `table` that `sql` selects as they stand (under their own
    // name, not in an expression): the columns a change log of its rows may write.
    bool plainColumns(const QString &sql, const QString &table, QStringList *columns, QString *error = nullptr);

    // The memory the kept prepared statements take (tests, benchmarks).
    qint64 statementCacheBytes() const;

    // A consistent copy of the whole database into a new file (safe while others write, unlike a
    // byte copy of a WAL database).
    bool backupTo(const QString &path, QString *error = nullptr);

    // The field type a declared column type stands for; false when the name is not a known one.
    static bool declaredFieldType(const QString &declared, FieldType *type, int *size);

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
    Caller m_caller = Caller::Program;
    // What the authorizer saw while the last statement was prepared.
    struct WriteTarget
    {
        QString table;
        QString column;   // of an UPDATE; empty for INSERT and DELETE
        writerights::Action action = writerights::Action::Insert;
        bool operator==(const WriteTarget &) const = default;
    };
    struct Prepared
    {
        QList<WriteTarget> writes;
        bool writesRows = false;
        bool changesSchema = false;
        bool hidesColumns = false;
        bool writesOperators = false;
        QString ownTable;   // of SQLite's own tables, the first one written
        QString passwordIndex;   // the table keeping password hashes a CREATE INDEX is on
        QString newIndex;        // the index a CREATE INDEX makes
        QString refusal;
    } m_prepared;
    qint64 m_deadline = 0;          // steady ms; 0 = none
    int m_limitMs = 0;
    qint64 m_nextCancelCheck = 0;
    std::function<bool()> m_cancelled;
    QString m_stopReason;
    qint64 m_resultBudget = -1;
    class ProgramScope;
    struct Cache;
    struct TableInfo;
    Cache *m_cache = nullptr;

    Statement *statement(const QString &sql, QString *error);
    bool describe(Statement *s, QString *error);
    const TableInfo *tableInfo(const QString &database, const QString &table, QString *error);
    bool runNative(const char *sql, QString *error);
    // BEGIN IMMEDIATE, BEGIN DEFERRED, COMMIT or ROLLBACK (0 to 3), prepared once.
    bool runTransactionStep(int which, QString *error);
    static int authorize(void *self, int action, const char *first, const char *second, const char *database,
                         const char *inner);
    static int progress(void *self);
    bool runWrite(Statement *s, const QVariantList &params, qint64 *rowsAffected, QString *error);
    bool writeOperatorTables(Statement *s, const QVariantList &params, qint64 *rowsAffected, QString *error);
    bool checkWriteRights(const Statement *s, QString *error);
    bool completeNewOperatorRights(qint64 autId, QString *error);
    struct HeldRights
    {
        bool exists = false;
        QHash<QString, bool> first;   // MTag -> isUse of its first row by Aut_ID
        bool holds(int code) const { return first.value(QString::number(code), true); }
    };
    const HeldRights *heldRights(qint64 self, QString *error);
    QHash<qint64, HeldRights> m_rights;   // per operator, while the version and generation hold
    unsigned m_rightsVersion = 0;         // SQLite's data version when they were read
    quint64 m_rightsGeneration = 0;       // bumped by writes on this connection that may change them
    quint64 m_rightsReadAt = 0;
    bool m_operatorsTouched = false;      // by a write not yet committed
    void settleOperators();
    struct OperatorState;
    bool readOperatorState(OperatorState *state, QString *error);
    bool takeResultBytes(sqlite3_stmt *statement, int columns, QString *error);
    sqlite3_stmt *prepareForProgram(const QString &sql, QString *error);
    void schemaChanged();
    void checkSchemaVersion();
    QString lastError() const;
    const Statement *m_running = nullptr;   // the client's statement being stepped
};

inline const SqliteDb::Caller SqliteDb::Caller::Program{SqliteDb::Role::Program, 0};
inline const SqliteDb::Caller SqliteDb::Caller::Operator{SqliteDb::Role::Operator, 0};
inline const SqliteDb::Caller SqliteDb::Caller::SystemOperator{SqliteDb::Role::SystemOperator, 0};
