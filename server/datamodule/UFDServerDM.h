#pragma once

#include "common/SqliteDb.h"

#include <QByteArray>
#include <QCborMap>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <functional>
#include <memory>
#include <vector>

class BooksGuard;
class ResultCursors;
class ShopWriter;

// The server object a counter works through: one per logged-in client connection, on that
// connection's thread, with its own connection to the shop database. It offers the generic
// providers; the client sends whole statements and change logs and the module adds no business
// rule. What a client's statements may do is the statement rule of SqliteDb (Caller); an operator
// marked isSys may also change the schema and has the longer time limit.
//
// The operations take a request map of the protocol and give the response map without its "id".
struct ModuleLimits
{
    int statementMs = 30000;          // what one request of an operator may run for
    int systemStatementMs = 300000;   // of a system operator (the SQL console)
    // What one write of an operator may hold the shop's one writer for, every other counter's
    // save waiting meanwhile (a system operator's keeps its statement limit).
    int writeMs = 5000;
};

// Whom a request runs for: everything the statement rule and the limits of one request depend
// on. The shop's writer runs a connection's writes under its connection's caller, so whatever is
// added here holds for them too.
struct ModuleCaller
{
    bool isSys = false;
    qint64 operatorAutId = 0;
    ModuleLimits limits;
    std::function<bool()> cancelled;   // the client has gone
};

class TFDServer
{
public:
    using Limits = ModuleLimits;

    // Writes (apply, exec, batch) go to the shop's one writer (ShopWriter), which commits those
    // of every connection together; reads run here, on the connection's own database connection.
    explicit TFDServer(const QString &programFolder, bool isSys = false, const Limits &limits = Limits());
    ~TFDServer();
    TFDServer(const TFDServer &) = delete;
    TFDServer &operator=(const TFDServer &) = delete;

    static QStringList providerNames();
    // Why a request was refused whose work threw (call inside a catch): a figure past the money
    // type, the server's memory, or the exception's own words. No exception leaves a request.
    static QString thrownRefusal();

    QCborMap providers() const;
    // The whole answer frame, written straight from the rows (result sets are the bulk of the traffic).
    // `refusal` gets the reason when the answer is a refusal.
    QByteArray openFrame(const QCborMap &request, const QCborValue &id, QString *refusal = nullptr);
    // The next page of a cursor an open left ("fetch"), and the end of one ("closeCursor").
    QByteArray fetchFrame(const QCborMap &request, const QCborValue &id, QString *refusal = nullptr);
    QByteArray closeCursorFrame(const QCborMap &request, const QCborValue &id, QString *refusal = nullptr);
    // Ends the cursors left unread too long; the number still open.
    int expireCursors();
    QCborMap apply(const QCborMap &request);
    QCborMap exec(const QCborMap &request);
    QCborMap batch(const QCborMap &request);
    // Steps kept for the next batch that names their count (`staged`): a save too large for one
    // frame is sent in parts and still stored whole or not at all. They are kept in a temporary
    // file, not in memory, and dropped by that batch, by a reset or when the connection ends.
    // Their bytes count against the server's limit for all connections (serverbudget) as long as
    // they are kept.
    QCborMap stage(const QCborMap &request);
    static constexpr qint64 StagedLimit = qint64(256) << 20;
    struct StagedSteps
    {
        StagedSteps() = default;
        StagedSteps(const StagedSteps &) = delete;
        StagedSteps &operator=(const StagedSteps &) = delete;
        ~StagedSteps();
        // Counts `more` bytes against the server's limit; false: they would pass it.
        bool reserve(qint64 more);

        QTemporaryFile file;
        qint64 count = 0;
        qint64 bytes = 0;
        qint64 reserved = 0;
    };

    // The logged-in operator (B_User.Aut_ID) whose statements this module runs: the statement rule
    // reads the operator's rights to the operator tables through it.
    void setOperator(qint64 autId) { m_caller.operatorAutId = autId; }

    // The stored password of member card `autId` (P_VIP.Aut_ID): false with `error` empty when
    // there is no such card.
    bool memberPassword(qint64 autId, QString *stored, QString *error);

    // Operator `autId`'s number, stored password and isSys: false with `error` empty when there is
    // no such operator. Read as the program: no client ever gets the hash.
    bool operatorPassword(qint64 autId, QString *userId, QString *stored, bool *isSys, QString *error);
    // Stores `hash` and the must-change mark, only while the stored password is still `expected`.
    bool writeOperatorPassword(qint64 autId, const QString &expected, const QString &hash, bool mustChange,
                               QString *error);

    // Asked while a statement runs: true stops it (the client has gone).
    void setCancelCheck(std::function<bool()> cancelled)
    {
        m_caller.cancelled = cancelled;
        m_db.setCancelCheck(std::move(cancelled));
    }
    const ModuleCaller &caller() const { return m_caller; }
    // Makes a running statement give up; safe from any thread.
    void interrupt();

    QString databasePath() const { return m_path; }
    bool isDatabaseOpen() const { return m_db.isOpen(); }

private:
    friend class ShopWriter;
    struct WriterOwned {};
    // The writer's own module: its writes run here, inside the writer's transaction.
    TFDServer(const QString &programFolder, WriterOwned);
    enum class Write { Apply, Exec, Batch };
    // Watches the books on the writer's connection (BooksGuard): every write is checked before it
    // is kept. False with the reason when the guard cannot be set up.
    bool keepBooks(QString *error);
    // One write of a connection inside the writer's open transaction, in a savepoint of its own
    // that is rolled back when it fails. When the statement took the whole transaction down with
    // it (interrupted, disk full), the answer is a failure and inTransaction() false.
    // The parameters of an exec, or of each exec step of a batch (by position), decoded on the
    // connection's thread before the write goes to the writer, which then only binds them.
    struct DecodedParams
    {
        bool decoded = false;   // else the step decodes its own
        bool ok = false;
        QVariantList values;
        QString error;
        // The rest of the exec the writer needs, read from the request beside its parameters.
        QString sql;
        QString providerRefusal;   // empty: the provider exists
        QCborValue expect;         // a batch step's row count, undefined when it names none
    };
    using WriteParams = std::vector<DecodedParams>;
    static DecodedParams decodeParams(const QCborMap &request);
    static WriteParams decodeWriteParams(Write write, const QCborMap &request);
    // A system operator's statements (the SQL console's, and any other it sends by exec) go to the
    // record in the program folder: time, operator, rows, whether they were stored, the text.
    struct ConsoleStatement
    {
        qint64 msecs = 0;   // since the epoch: made into local time when written down
        QString sql;
        qint64 rows = 0;
        QString error;
    };
    using ConsoleStatements = QList<ConsoleStatement>;
    // `console` gets the system operator's statements of this write: the connection writes them
    // down once it has the write's answer, so that the writer never waits for that file.
    QCborMap runInGroup(const ModuleCaller &caller, Write write, const QCborMap &request, StagedSteps *staged,
                        const WriteParams *params, ConsoleStatements *console);
    QCborMap batchSteps(const QCborMap &request, StagedSteps *staged, const WriteParams *params);
    class Request;
    enum class Savepoint { RequestBegin, RequestRollback, RequestRelease, ChangeBegin, ChangeRollback, ChangeRelease };
    class Savepoints;
    static bool providerExists(const QCborMap &request, QCborMap *failure);
    QCborMap applyDelta(const QCborMap &request);
    QCborMap execHere(const QCborMap &request, const DecodedParams *decoded);
    QCborMap execStatement(const DecodedParams &statement);
    // The exec's parts as its connection decoded them (`given`), else read here into `own`.
    static const DecodedParams &decodedExec(const QCborMap &request, const DecodedParams *given, DecodedParams *own);
    QCborMap batchStep(const QCborMap &step, QString *reason, const DecodedParams *decoded);
    static bool readStaged(StagedSteps *staged, QCborMap *step, QString *error);
    void logUpdateError(const QString &message);
    void recordConsole(const ConsoleStatements &statements, bool stored);
    void appendConsoleRecord(const QString &path, const QByteArray &bytes);
    ConsoleStatements m_console;   // of the write running, in the writer's module
    std::pair<qint64, QString> m_consoleWho;   // operator Aut_ID and how the record names it
    QByteArray encodedFields(const QString &sql, const QList<FieldDef> &fields);

    QString m_programFolder;
    QString m_path;
    ModuleCaller m_caller;
    int m_depth = 0;   // of nested operations: a batch's steps run inside the batch's limits
    std::shared_ptr<ShopWriter> m_writer;   // none in the writer's own module
    SqliteDb m_db;
    std::unique_ptr<Savepoints> m_savepoints;
    QString m_openError;
    mutable QMutex m_interruptLock;
    // Field descriptions as sent, per statement: the same statement describes the same columns.
    struct EncodedFields { QList<FieldDef> fields; QByteArray cbor; };
    QHash<QString, EncodedFields> m_fieldCache;
    std::unique_ptr<StagedSteps> m_staged;
    std::unique_ptr<ResultCursors> m_cursors;
    std::unique_ptr<BooksGuard> m_books;   // the writer's own module only
};
