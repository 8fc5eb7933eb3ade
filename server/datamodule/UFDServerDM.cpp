/*
 * Answers a client's requests on one SQLite database: reads leave as finished frames, writes as
 * CBOR maps with an `ok` flag. A module holding a ShopWriter hands each exec, apply and batch to
 * it and waits; the writer's own module, which holds none, runs them in runInGroup. There each
 * write gets a savepoint inside the open transaction, is checked against the books and is then
 * kept or undone. A Request scope puts the operator's rules on the connection for as long as the
 * outermost operation lasts. Large batches may be staged first in a temporary file, which the next
 * batch that names them uses up.
 */
#include "UFDServerDM.h"

#include "BooksGuard.h"

#include "ChangeResolver.h"
#include "PacketWriter.h"
#include "ResultCursors.h"
#include "ServerBudget.h"
#include "ShopWriter.h"
#include "common/Currency.h"
#include "common/ErrorLog.h"
#include "common/SqliteMemory.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QtEndian>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The twelve providers; DSPXF serves bill masters with their room rows nested.
const QStringList &providerList()
{
    static const QStringList names{
        QStringLiteral("DPSQL"),  QStringLiteral("DPSQL1"), QStringLiteral("DPSQL2"), QStringLiteral("DPSQL3"),
        QStringLiteral("DPSQL4"), QStringLiteral("DPSQL5"), QStringLiteral("TPSQL"),  QStringLiteral("TPSQL1"),
        QStringLiteral("PBBL"),   QStringLiteral("PBBL1"),  QStringLiteral("PBBL2"),  QStringLiteral("DSPXF"),
    };
    return names;
}

// openFrame and applyDelta treat this provider apart from the others: a request without SQL falls
// back to MasterSql, and openFrame gives every master row the result of DetailSql as one more
// value, in a field named DetailField.
const QLatin1String MasterProvider("DSPXF");
const QLatin1String MasterSql("Select * from D_XFMaster");
const QLatin1String DetailSql("select * from D_XFMasterRoom where BNo = ?");
const QLatin1String DetailField("QueryXFMasterRoom");
const QLatin1String ConsoleRecordFile("SqlConsole.log");
// Failed changes after which an apply gives up, rolled back whole.
constexpr int MostFailedChanges = 100;

// The common shape of a refusal. `ok` decides everywhere whether a write is kept: runInGroup rolls
// back whatever answers with `ok` false, so a path that must not store anything has to return
// through here.
QCborMap failure(const QString &error)
{
    QCborMap response;
    response.insert(QLatin1String("ok"), false);
    response.insert(QLatin1String("error"), error);
    return response;
}

QCborMap success()
{
    QCborMap response;
    response.insert(QLatin1String("ok"), true);
    return response;
}

// Missing or null `params` mean a statement without parameters and are accepted; anything else
// that is not an array is refused. A value that cannot be decoded is reported through `reason`, so
// an empty reason is the sign of success.
bool readParams(const QCborMap &request, QVariantList *params, QString *error)
{
    const QCborValue value = request.value(QLatin1String("params"));
    if (value.isUndefined() || value.isNull()) {
        params->clear();
        return true;
    }
    if (!value.isArray()) {
        *error = QStringLiteral("params must be an array");
        return false;
    }
    QString reason;
    *params = wire::decodeParams(value.toArray(), &reason);
    if (!reason.isEmpty()) {
        *error = QStringLiteral("Invalid parameter: %1").arg(reason);
        return false;
    }
    return true;
}

} // namespace

// The savepoint steps of the program's own, inside a client's request: past the statement rule,
// and without execNative's dropping of every cached statement and table description. Each is
// prepared once on its first use (the writer runs them for every write it keeps).
class TFDServer::Savepoints
{
public:
    explicit Savepoints(SqliteDb &db) : m_db(db) {}
    ~Savepoints()
    {
        // The statements must be finalized before the connection closes, which is why the
        // destructor of TFDServer resets m_savepoints ahead of m_db.close(). Slots never used are
        // still null, and sqlite3_finalize accepts null.
        for (sqlite3_stmt *statement : m_statements)
            sqlite3_finalize(statement);
    }
    Savepoints(const Savepoints &) = delete;
    Savepoints &operator=(const Savepoints &) = delete;

    bool step(Savepoint which, QString *error = nullptr)
    {
        // Indexed by the Savepoint value, so the order of these texts must follow the order of
        // that enum. The assertion below compares only the number of texts with the number of
        // statement slots; two swapped entries would still compile.
        static const char *const texts[] = {"SAVEPOINT fdserver_request", "ROLLBACK TO fdserver_request",
                                            "RELEASE fdserver_request",   "SAVEPOINT fdserver_change",
                                            "ROLLBACK TO fdserver_change", "RELEASE fdserver_change"};
        static_assert(std::size(texts) == std::size(decltype(m_statements){}));
        // The caller is switched to Program for this one statement and put back afterwards on
        // success and failure alike. Leaving it switched would let the rest of the client's
        // request run outside the statement rule.
        const SqliteDb::Caller caller = m_db.caller();
        m_db.setCaller(SqliteDb::Caller::Program);
        sqlite3 *handle = m_db.handle();
        sqlite3_stmt *&statement = m_statements[size_t(which)];
        int rc = statement ? SQLITE_OK
                           : sqlite3_prepare_v3(handle, texts[size_t(which)], -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
            // Reset at once, also after a failure, so that the cached statement is not left active
            // on the connection and can be stepped again for the next write.
            sqlite3_reset(statement);
        }
        if (rc != SQLITE_OK && error)
            *error = QString::fromUtf8(sqlite3_errmsg(handle));
        m_db.setCaller(caller);
        return rc == SQLITE_OK;
    }

private:
    SqliteDb &m_db;
    std::array<sqlite3_stmt *, 6> m_statements{};
};

// One operation of the client: its statements run under the statement rule and the time limit of
// the operator, and a result may not outgrow a frame. The steps of a batch run inside the batch's.
class TFDServer::Request
{
public:
    // Only the outermost scope sets the rules; a nested one just raises the depth. An apply step
    // of a batch therefore opens a second scope at depth 2 without restarting the time limit, and
    // the whole batch shares the limit set in runInGroup. m_caller must hold the right operator
    // before the first scope is made.
    explicit Request(TFDServer *module) : m(module)
    {
        if (m->m_depth++ > 0)
            return;
        const ModuleCaller &who = m->m_caller;
        const auto caller = SqliteDb::Caller::forOperator(who.operatorAutId, who.isSys);
        // Zero stands for no limit. On the writer an ordinary operator gets the smaller of the two
        // limits: 30000 ms per statement and 5000 ms per write give 5000, and 0 with 5000 also
        // gives 5000. A system operator keeps systemStatementMs.
        int limitMs = who.isSys ? who.limits.systemStatementMs : who.limits.statementMs;
        // On the writer (the module without one of its own) every other save waits meanwhile.
        if (!m->m_writer && !who.isSys && who.limits.writeMs > 0)
            limitMs = limitMs > 0 ? qMin(limitMs, who.limits.writeMs) : who.limits.writeMs;
        m->m_db.setCaller(caller);
        m->m_db.setTimeLimit(limitMs);
        m->m_db.setResultBudget(wire::MaxFrame);
        m->m_db.setCancelCheck(who.cancelled);
        // Pages are read on connections of their own, under the same rules.
        m->m_cursors->setRules(caller, limitMs, who.cancelled);
    }
    ~Request()
    {
        // Only the scope that brought the depth from 0 to 1 takes the rules off again. After that
        // the connection runs as the program itself, without a limit, for queries such as
        // operatorPassword that open no scope.
        if (--m->m_depth > 0)
            return;
        m->m_db.setCaller(SqliteDb::Caller::Program);
        m->m_db.setTimeLimit(0);
        m->m_db.setResultBudget(-1);
        m->m_db.setCancelCheck({});
        m->m_cursors->setRules(SqliteDb::Caller::Program, 0, {});
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

private:
    TFDServer *m;
};

// The delegated constructor opens the database; only this one then attaches the writer. Having
// m_writer set is what makes exec, apply and batch hand their work over instead of running it on
// this connection.
TFDServer::TFDServer(const QString &programFolder, bool isSys, const Limits &limits)
    : TFDServer(programFolder, WriterOwned{})
{
    m_caller.isSys = isSys;
    m_caller.limits = limits;
    m_writer = ShopWriter::forDatabase(m_programFolder, m_path);
}

TFDServer::TFDServer(const QString &programFolder, WriterOwned)
    : m_programFolder(programFolder)
    , m_path(QDir(programFolder).filePath(QStringLiteral("Data/DEZire.db")))
{
    // A missing or unreadable database is not an error here: every statement then fails with
    // the reason, which goes back to the client as that call's error.
    if (!m_db.open(m_path, SqliteDb::OpenMode::ReadWrite, &m_openError) && m_openError.isEmpty())
        m_openError = QStringLiteral("Cannot open the database %1").arg(m_path);
    // No value a client can make (randomblob, zeroblob, a long concatenation) outgrows a frame,
    // nor takes more than a small share of the server's memory while it is made.
    if (m_db.isOpen())
        sqlite3_limit(m_db.handle(), SQLITE_LIMIT_LENGTH, serverbudget::MaxValueLength);
    // No memory mapping of the file (mmap_size stays 0): a restore that copies a smaller file over
    // it would end every connection reading through a mapping with SIGBUS, and the whole server.
    m_savepoints = std::make_unique<Savepoints>(m_db);
    // The cursors call back into encodedFields of this module, so paged and unpaged answers share
    // one cache of encoded descriptions. The captured `this` is why the cursors must not outlive
    // the module.
    m_cursors = std::make_unique<ResultCursors>(
        m_path, [this](const QString &sql, const QList<FieldDef> &fields) { return encodedFields(sql, fields); });
}

TFDServer::~TFDServer()
{
    // Holding the lock keeps interrupt(), which may come from another thread, from reaching a
    // connection while it is being closed. Cursors and savepoint statements go before the database
    // they depend on, and the share in the writer is given up last.
    QMutexLocker locker(&m_interruptLock);
    m_cursors.reset();
    m_savepoints.reset();
    m_db.close();
    m_writer.reset();
}

QStringList TFDServer::providerNames()
{
    return providerList();
}

// To be called only from inside a catch block: the bare `throw` raises the current exception again
// to find its type, and without one it ends the process. The specific types stand before
// std::exception, from which they derive and which would otherwise catch them first.
QString TFDServer::thrownRefusal()
{
    try {
        throw;
    } catch (const std::overflow_error &) {
        return Currency::rangeRefusal();
    } catch (const std::domain_error &) {
        return QStringLiteral("金额计算中除以了零");
    } catch (const std::bad_alloc &) {
        return QStringLiteral("服务器内存不足");
    } catch (const std::exception &e) {
        return QStringLiteral("服务器处理请求时出错（%1）").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return QStringLiteral("服务器处理请求时出错");
    }
}

// Stops whatever this module may be busy with: a statement on its own connection, a page being
// read by the cursors, or a write waiting or running at the writer. The last needs `this`, as the
// writer's connection serves other modules too.
void TFDServer::interrupt()
{
    QMutexLocker locker(&m_interruptLock);
    if (m_db.handle())
        sqlite3_interrupt(m_db.handle());
    if (m_cursors)
        m_cursors->interrupt();
    if (m_writer)
        m_writer->interrupt(this);
}

QCborMap TFDServer::providers() const
{
    QCborMap response = success();
    QCborArray names;
    for (const QString &name : providerList())
        names.append(name);
    response.insert(QLatin1String("names"), names);
    return response;
}

// Compares without regard to case and writes `response` only when the provider is unknown, so
// callers can go on using an empty map after a true result.
bool TFDServer::providerExists(const QCborMap &request, QCborMap *response)
{
    const QString provider = request.value(QLatin1String("provider")).toString();
    for (const QString &name : providerList())
        if (name.compare(provider, Qt::CaseInsensitive) == 0)
            return true;
    *response = failure(QStringLiteral("Provider not found: %1").arg(provider));
    return false;
}

// Returns the field descriptions as CBOR, cached by SQL text. The fields are compared as well,
// because the same text can describe other columns once the schema has changed; a mismatch encodes
// again and replaces the entry. At 500 entries the cache is emptied whole, which bounds it without
// tracking use.
QByteArray TFDServer::encodedFields(const QString &sql, const QList<FieldDef> &fields)
{
    const auto it = m_fieldCache.constFind(sql);
    if (it != m_fieldCache.constEnd() && it->fields == fields)
        return it->cbor;
    if (m_fieldCache.size() >= 500)
        m_fieldCache.clear();
    const QByteArray cbor = QCborValue(wire::encodeFields(fields)).toCbor();
    m_fieldCache.insert(sql, {fields, cbor});
    return cbor;
}

// Builds the complete answer frame in one of three ways: through the cursors when a page size or
// totals are asked for, streamed row by row for a plain statement, or from a packet held whole for
// the master provider and for whatever the other two decline. Failures also come back as a frame,
// with their text copied to `refusal` when the caller passes one.
QByteArray TFDServer::openFrame(const QCborMap &request, const QCborValue &id, QString *refusal)
{
    auto failed = [&id, refusal](const QCborMap &response) {
        if (refusal)
            *refusal = response.value(QLatin1String("error")).toString();
        QCborMap answer = response;
        if (id.isInteger())
            answer.insert(QLatin1String("id"), id);
        return wire::frame(answer);
    };
    Request scope(this);
    QCborMap response;
    if (!providerExists(request, &response))
        return failed(response);
    const bool master = request.value(QLatin1String("provider")).toString().compare(MasterProvider, Qt::CaseInsensitive) == 0;
    QString sql = request.value(QLatin1String("sql")).toString();
    if (sql.trimmed().isEmpty()) {
        if (!master)
            return failed(failure(QStringLiteral("No SQL statement")));
        sql = MasterSql;
    }
    QVariantList params;
    QString error;
    if (!readParams(request, &params, &error))
        return failed(failure(error));
    if (!m_db.isOpen())
        return failed(failure(m_openError));
    // A page size or totals: read on a connection of the cursors, in one snapshot.
    ResultCursors::Request paged;
    bool pagedOrTotalled = false;
    if (!ResultCursors::readRequest(request, sql, params, &paged, &pagedOrTotalled, &error))
        return failed(failure(error));
    // The cursors may decline a statement by clearing `streamable`; their frame is then ignored
    // and the request goes on to the whole-packet way, where the totals are worked out from the
    // rows. Master requests skip the cursors because their rows need the nested details.
    if (pagedOrTotalled && !master) {
        bool streamable = true;
        const QByteArray frame = m_cursors->open(paged, id, &streamable, refusal);
        if (streamable)
            return frame;
    }

    if (!master && !pagedOrTotalled) {
        // Rows straight from the statement into the answer; a statement with computed columns
        // (typed by their values) is not streamed and takes the way below.
        QByteArray frame(4, Qt::Uninitialized);
        // The first four bytes are left for the frame length, which is known only at the end.
        // Whatever is appended afterwards may move the buffer, so positions are remembered as
        // offsets such as countAt and not as pointers.
        frame.reserve(16 * 1024);
        PacketWriter out(&frame);
        // A CBOR map states its number of entries up front: ok, fields and rows make 3, and an
        // integer id makes 4. Another key added to this answer must be counted here too, or the
        // client cannot parse the frame.
        out.mapHeader(id.isInteger() ? 4 : 3);
        if (id.isInteger()) {
            out.latin1("id");
            out.integer(id.toInteger());
        }
        out.latin1("ok");
        out.boolean(true);
        QList<FieldDef> fields;
        qsizetype countAt = 0;
        quint32 rows = 0;
        bool tooLarge = false;
        bool noMoney = false;
        bool noRoom = false;
        qsizetype counted = 0;   // of the frame's memory, on the server's budget
        bool streamed = false;
        const bool ok = m_db.queryRows(
            sql, params,
            [&](const QList<FieldDef> &described) {
                fields = described;
                // Runs before the first row, once the columns are known. The encoded descriptions
                // go in as raw bytes because they are already CBOR; encoding them again would wrap
                // them in a byte string.
                out.latin1("fields");
                out.raw(encodedFields(sql, fields));
                out.latin1("rows");
                // The count is known at the end: a four-byte length, filled in then.
                frame.append(char(0x9a));
                countAt = frame.size();
                frame.append(4, '\0');
            },
            [&](sqlite3_stmt *statement) {
                noMoney = !out.statementRow(statement, fields);
                ++rows;
                tooLarge = quint64(frame.size()) > wire::MaxFrame;
                // The server's memory budget is asked only after the frame has grown by more than
                // HoldStep since the last request, not for every row. Each request covers just the
                // growth, and `counted` moves up so that no byte is counted twice.
                if (frame.size() > counted + sqlitememory::HoldStep) {
                    noRoom = !sqlitememory::holdMore(frame.size() - counted);
                    counted = frame.size();
                }
                return !tooLarge && !noMoney && !noRoom;
            },
            &streamed, &error);
        // The three flags are read before `ok`, since each tells exactly why the row callback
        // stopped the query. `rows` is raised even for the row that failed, so a figure out of
        // range in the third row is reported as row 3.
        if (noRoom)
            return failed(failure(QString::fromUtf8(sqlitememory::NoRoom)));
        if (noMoney)
            return failed(failure(QStringLiteral("%1（第 %2 行）").arg(Currency::rangeRefusal()).arg(rows)));
        if (tooLarge)
            return failed(failure(QStringLiteral("The answer is too large to send (more than %1 rows); ask for fewer rows").arg(rows)));
        if (!ok)
            return failed(failure(error));
        // When nothing was streamed, the half-built frame is dropped and the statement runs again
        // below into a packet.
        if (streamed) {
            // Fills in the two places left open: the row count behind the array marker, and the
            // frame length, which leaves out its own four bytes. A buffer of 104 bytes thus
            // announces 100. Both are big-endian.
            qToBigEndian(rows, frame.data() + countAt);
            qToBigEndian(quint32(frame.size() - 4), frame.data());
            return frame;
        }
    }

    DataPacket packet;
    if (!m_db.query(sql, params, &packet, &error))
        return failed(failure(error));

    if (master) {
        // Each bill master carries its room rows, found by the master's BNo.
        const int bno = packet.indexOf(QStringLiteral("BNo"));
        // A comparison with NULL matches no row, so this query yields only the column
        // descriptions. Masters without a BNo get them with no rows, and the nested set has the
        // same columns in every master.
        DataPacket empty;
        if (!m_db.query(DetailSql, {QVariant()}, &empty, &error))
            return failed(failure(error));
        for (Row &row : packet.rows) {
            DataPacket detail;
            if (bno >= 0 && !row[bno].isNull()) {
                if (!m_db.query(DetailSql, {row[bno]}, &detail, &error))
                    return failed(failure(error));
            } else {
                detail.fields = empty.fields;
            }
            row.append(QVariant::fromValue(detail));
        }
        // The description is appended after each row has received its extra value, so the last
        // field belongs to the last value. It is marked read-only and not updatable.
        FieldDef nested;
        nested.name = DetailField;
        nested.type = FieldType::DataSet;
        nested.update = false;
        nested.readOnly = true;
        packet.fields.append(nested);
    }

    // Whole: columns typed by their values need every row (their totals come from these rows).
    QByteArray totals;
    int totalEntries = 0;
    if (!ResultCursors::totalsOf(paged, packet, &totals, &totalEntries, &error))
        return failed(failure(error));
    // The master's description holds the nested field as well, so its cache key gets a prefix.
    // Without it the same SQL sent through another provider would keep replacing the entry.
    const QByteArray fields = encodedFields(master ? QLatin1String("DSPXF:") + sql : sql, packet.fields);
    const QByteArray frame = openAnswerFrame(id.toInteger(), id.isInteger(), fields, packet, totals, totalEntries);
    if (frame.isEmpty())
        return failed(failure(QStringLiteral("The answer is too large to send (%1 rows); ask for fewer rows").arg(packet.rows.size())));
    if (!sqlitememory::holdMore(frame.size()))
        return failed(failure(QString::fromUtf8(sqlitememory::NoRoom)));
    return frame;
}

// The scope is needed although no statement runs on this module's own connection: it is what
// passes the operator's rule, time limit and cancel check on to the cursors that read the page.
QByteArray TFDServer::fetchFrame(const QCborMap &request, const QCborValue &id, QString *refusal)
{
    Request scope(this);
    return m_cursors->fetch(request, id, refusal);
}

QByteArray TFDServer::closeCursorFrame(const QCborMap &request, const QCborValue &id, QString *refusal)
{
    return m_cursors->close(request, id, refusal);
}

int TFDServer::expireCursors()
{
    m_cursors->expire();
    return m_cursors->openCursors();
}

// With a writer the caller blocks until its write is answered. Without one this is the writer's
// own module, and the statement runs directly in the transaction that is already open.
QCborMap TFDServer::exec(const QCborMap &request)
{
    if (m_writer)
        return m_writer->run(this, Write::Exec, request, nullptr);
    return execHere(request, nullptr);
}

QCborMap TFDServer::execHere(const QCborMap &request, const DecodedParams *decoded)
{
    Request scope(this);
    DecodedParams own;
    const DecodedParams &statement = decodedExec(request, decoded, &own);
    if (!statement.providerRefusal.isEmpty())
        return failure(statement.providerRefusal);
    return execStatement(statement);
}

// Returns a reference either to what was decoded beforehand or to `own`, which the caller must
// keep alive as long as the result is used. An entry whose `decoded` is false counts as not given.
const TFDServer::DecodedParams &TFDServer::decodedExec(const QCborMap &request, const DecodedParams *given, DecodedParams *own)
{
    if (given && given->decoded)
        return *given;
    *own = decodeParams(request);
    return *own;
}

// Never fails itself: a bad parameter or an unknown provider is noted in the result and turned
// into a refusal only when the statement is about to run. That lets the decoding happen apart from
// the execution while the client still gets its error for the right step.
TFDServer::DecodedParams TFDServer::decodeParams(const QCborMap &request)
{
    DecodedParams out;
    out.decoded = true;
    out.ok = readParams(request, &out.values, &out.error);
    out.sql = request.value(QLatin1String("sql")).toString();
    out.expect = request.value(QLatin1String("expect"));
    QCborMap refusal;
    if (!providerExists(request, &refusal))
        out.providerRefusal = refusal.value(QLatin1String("error")).toString();
    return out;
}

// The result of a batch lines up with its steps by index. For the steps apply, exec it has two
// entries, of which only the second is decoded; the first keeps its place so that batchSteps can
// look up entry i for step i. An apply, or a batch whose steps are no array, gives an empty list.
TFDServer::WriteParams TFDServer::decodeWriteParams(Write write, const QCborMap &request)
{
    WriteParams out;
    if (write == Write::Exec) {
        out.push_back(decodeParams(request));
    } else if (write == Write::Batch) {
        const QCborValue steps = request.value(QLatin1String("steps"));
        if (!steps.isArray())
            return out;
        const QCborArray array = steps.toArray();
        out.resize(size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i) {
            const QCborMap step = array.at(i).toMap();
            if (step.value(QLatin1String("op")).toString() == QLatin1String("exec"))
                out[size_t(i)] = decodeParams(step);
        }
    }
    return out;
}

// Refusals before the statement reaches SQLite, such as an empty text or bad parameters, are not
// noted for the console record. Once it was handed to the database, a system operator's statement
// is noted whether it succeeded or not.
QCborMap TFDServer::execStatement(const DecodedParams &statement)
{
    const QString &sql = statement.sql;
    if (sql.trimmed().isEmpty())
        return failure(QStringLiteral("No SQL statement"));
    if (!statement.ok)
        return failure(statement.error);
    if (!m_db.isOpen())
        return failure(m_openError);
    qint64 rows = 0;
    QString error;
    const bool ran = m_db.exec(sql, statement.values, &rows, &error);
    if (m_caller.isSys)
        m_console.append({QDateTime::currentMSecsSinceEpoch(), sql, rows, ran ? QString() : error});
    if (!ran)
        return failure(error);
    QCborMap response = success();
    response.insert(QLatin1String("rowsAffected"), rows);
    return response;
}

QCborMap TFDServer::apply(const QCborMap &request)
{
    if (m_writer)
        return m_writer->run(this, Write::Apply, request, nullptr);
    Request scope(this);
    QCborMap response;
    if (!providerExists(request, &response))
        return response;
    return applyDelta(request);
}

// Turns a client's change log into single statements. A change that fails does not end the call:
// the answer stays `ok` and lists the failed indexes and their messages side by side. With three
// changes of which the second fails, `errors` is 1, `failed` holds 1, and the other two remain
// stored unless the call is part of a batch.
QCborMap TFDServer::applyDelta(const QCborMap &request)
{
    QString error;
    QList<FieldDef> fields;
    if (!wire::decodeFields(request.value(QLatin1String("fields")).toArray(), &fields, &error))
        return failure(QStringLiteral("Invalid field descriptions: %1").arg(error));
    QString sql = request.value(QLatin1String("sql")).toString();
    if (sql.trimmed().isEmpty()
        && request.value(QLatin1String("provider")).toString().compare(MasterProvider, Qt::CaseInsensitive) == 0)
        sql = MasterSql;
    QString table;
    if (!resolver::tableFromSql(sql, &table, &error))
        return failure(error);
    if (!m_db.isOpen())
        return failure(m_openError);
    QList<FieldDef> tableColumns;
    if (!m_db.tableFields(table, &tableColumns, &error))
        return failure(error);
    // Only what the change's own statement reads from its table may be written, with the key and
    // type the table gives: field marks that claim more (a column the statement never read) are
    // not believed.
    QStringList selected;
    if (!m_db.plainColumns(sql, table, &selected, &error))
        return failure(error);
    QList<FieldDef> columns;
    for (const FieldDef &column : std::as_const(tableColumns))
        if (selected.contains(column.name.toLower()))
            columns << column;
    // The client's type, size and key mark are replaced by those of the table before the change
    // log is decoded, because decodeDelta reads the values by these fields. Nested data sets are
    // left as they are.
    for (FieldDef &field : fields) {
        for (const FieldDef &column : std::as_const(columns)) {
            if (field.type != FieldType::DataSet && column.name.compare(field.name, Qt::CaseInsensitive) == 0) {
                field.type = column.type;
                field.size = column.size;
                field.key = column.key;
                break;
            }
        }
    }
    QList<Change> delta;
    if (!wire::decodeDelta(request.value(QLatin1String("delta")).toArray(), fields, &delta, &error))
        return failure(QStringLiteral("Invalid change log: %1").arg(error));

    QCborArray failed;
    QCborArray messages;
    for (int i = 0; i < delta.size(); ++i) {
        // A change refused before it runs never meets SQLite's own time check.
        if (m_db.shouldStop())
            return failure(m_db.stopReason());
        resolver::Statement statement;
        QString message;
        bool ok = resolver::buildStatement(table, fields, columns, delta[i], &statement, &message);
        // A change for which no SQL was built has nothing to run and counts as done.
        if (ok && !statement.sql.isEmpty()) {
            qint64 rows = 0;
            // The savepoint lies inside the one of the request, so a single change can be undone
            // while the changes before it stay. A where that matches 3 rows reports rows = 3 and
            // is rolled back; 0 rows means the record is gone or no longer has the values the
            // client saw.
            if (statement.singleRow) {
                // A where that matches more than one row must not change them all.
                ok = m_savepoints->step(Savepoint::ChangeBegin, &message);
                if (ok) {
                    ok = m_db.exec(statement.sql, statement.params, &rows, &message);
                    if (ok && rows != 1) {
                        ok = false;
                        message = rows == 0 ? QStringLiteral("Record not found or changed by another user")
                                            : QStringLiteral("Update affected more than one record");
                    }
                    if (!ok)
                        m_savepoints->step(Savepoint::ChangeRollback);
                    // ROLLBACK TO undoes the changes but leaves the savepoint open, so the release
                    // follows in both cases. Without it savepoints would pile up with every failed
                    // change.
                    m_savepoints->step(Savepoint::ChangeRelease);
                }
            } else {
                ok = m_db.exec(statement.sql, statement.params, &rows, &message);
            }
        }
        if (!ok) {
            // Position i in `failed` belongs to position i in `messages`. Once MostFailedChanges
            // is reached the answer turns from a list of failures into a refusal, which makes
            // runInGroup undo the changes that had succeeded too.
            failed.append(i);
            messages.append(message);
            logUpdateError(message);
            // The writer is every counter's: a change log that keeps failing is not worked through.
            if (failed.size() >= MostFailedChanges)
                return failure(QStringLiteral("这次保存有 %1 处修改失败，服务器没有再处理其余的修改（最后一处：%2），没有保存任何数据")
                                   .arg(failed.size())
                                   .arg(message));
        }
    }
    QCborMap response = success();
    response.insert(QLatin1String("errors"), failed.size());
    response.insert(QLatin1String("failed"), failed);
    response.insert(QLatin1String("messages"), messages);
    return response;
}

// One step of a batch; `reason` is set when the step counts as failed.
QCborMap TFDServer::batchStep(const QCborMap &step, QString *reason, const DecodedParams *decoded)
{
    const QString op = step.value(QLatin1String("op")).toString();
    QCborMap result;
    reason->clear();
    if (op == QLatin1String("apply")) {
        result = apply(step);
        // An apply that answers `ok` with failed changes is good enough on its own but not inside
        // a batch, which is stored whole or not at all. The first message stands for all of them.
        if (result.value(QLatin1String("ok")).toBool() && result.value(QLatin1String("errors")).toInteger() > 0) {
            *reason = result.value(QLatin1String("messages")).toArray().at(0).toString();
            if (reason->isEmpty())
                *reason = QStringLiteral("A change could not be applied");
        }
    } else if (op == QLatin1String("exec")) {
        DecodedParams own;
        const DecodedParams &statement = decodedExec(step, decoded, &own);
        result = m_writer ? exec(step) : execHere(step, &statement);
        // A condition the save relies on: the statement must touch exactly that many rows.
        const QCborValue &expect = statement.expect;
        // Without `expect` any number of rows will do. With expect 1, an update that finds its row
        // already changed affects 0 rows, which sets the reason and so fails the whole batch.
        if (result.value(QLatin1String("ok")).toBool() && !expect.isUndefined()) {
            const qint64 affected = result.value(QLatin1String("rowsAffected")).toInteger();
            if (!expect.isInteger())
                *reason = QStringLiteral("expect must be an integer");
            else if (affected != expect.toInteger())
                *reason = QStringLiteral("Expected %1 rows affected, not %2: the data changed meanwhile")
                              .arg(expect.toInteger())
                              .arg(affected);
        }
    } else {
        result = failure(QStringLiteral("A batch step must be apply or exec, not \"%1\"").arg(op));
    }
    if (!result.value(QLatin1String("ok")).toBool())
        *reason = result.value(QLatin1String("error")).toString();
    return result;
}

QCborMap TFDServer::batch(const QCborMap &request)
{
    // Whatever happens, the steps staged for a batch are used up by it; a batch that names none
    // leaves them for the one that will.
    std::unique_ptr<StagedSteps> staged;
    // Moving the steps out empties m_staged whatever the outcome, so a second batch cannot store
    // them again. The local owner outlives the call to run(), which returns only with the answer,
    // so the plain pointer given to the writer stays valid; leaving this method then frees the
    // file and its budget.
    if (!request.value(QLatin1String("staged")).isUndefined())
        staged = std::move(m_staged);
    if (m_writer)
        return m_writer->run(this, Write::Batch, request, staged.get());
    return failure(QStringLiteral("A batch runs only through the shop's writer"));
}

// The steps in order; the caller holds the transaction (the writer's savepoint for this batch).
QCborMap TFDServer::batchSteps(const QCborMap &request, StagedSteps *staged, const WriteParams *params)
{
    // Staged steps come first and the request's own follow in one common numbering. With 200
    // staged and 3 sent along, i = 199 is the last one read from the file and i = 200 is
    // steps.at(0). `params` covers only the steps sent along, so staged ones are decoded as they
    // run.
    const QCborValue stagedValue = request.value(QLatin1String("staged"));
    const QCborValue stepsValue = request.value(QLatin1String("steps"));
    if (!stepsValue.isArray())
        return failure(QStringLiteral("steps must be an array"));
    const QCborArray steps = stepsValue.toArray();
    qint64 stagedCount = 0;
    if (!stagedValue.isUndefined()) {
        if (!stagedValue.isInteger() || stagedValue.toInteger() < 0)
            return failure(QStringLiteral("staged must be an unsigned integer"));
        stagedCount = stagedValue.toInteger();
        // A batch that expects steps this connection no longer holds (a new connection, a reset)
        // must not store the rest as if it were whole.
        const qint64 held = staged ? staged->count : 0;
        if (held != stagedCount)
            return failure(QStringLiteral("The batch expects %1 staged steps, but %2 are staged").arg(stagedCount).arg(held));
        // From the start: a group that is run again reads them again.
        if (staged && !staged->file.seek(0))
            return failure(QStringLiteral("The staged steps cannot be read: %1").arg(staged->file.errorString()));
    }

    QCborArray results;
    const qint64 total = stagedCount + steps.size();
    for (qint64 i = 0; i < total; ++i) {
        // Short steps may each end before SQLite looks at the time.
        if (m_db.shouldStop())
            return failure(QStringLiteral("Step %1: %2").arg(i + 1).arg(m_db.stopReason()));
        QCborMap step;
        QString reason;
        const DecodedParams *decoded = nullptr;
        if (i < stagedCount) {
            if (!readStaged(staged, &step, &reason))
                return failure(reason);
        } else {
            step = steps.at(i - stagedCount).toMap();
            if (params && size_t(i - stagedCount) < params->size())
                decoded = &(*params)[size_t(i - stagedCount)];
        }
        // The result is added before the reason is looked at, so `results` includes the step that
        // failed. The message counts from 1 and `step` from 0: for i = 4 the client reads "Step 5"
        // and finds 4 in `step`.
        results.append(batchStep(step, &reason, decoded));
        if (!reason.isEmpty()) {
            QCborMap response = failure(QStringLiteral("Step %1: %2").arg(i + 1).arg(reason));
            response.insert(QLatin1String("step"), i);
            response.insert(QLatin1String("results"), results);
            return response;
        }
    }
    QCborMap response = success();
    response.insert(QLatin1String("results"), results);
    return response;
}

// Runs one write for the writer, which must have begun a transaction. Refusals before the
// savepoint leave that transaction untouched. After it the write is either released into the
// transaction or rolled back to the savepoint, so the other writes of the group are not affected.
// The answer says nothing about the commit, which is the writer's business.
QCborMap TFDServer::runInGroup(const ModuleCaller &caller, Write write, const QCborMap &request, StagedSteps *staged,
                              const WriteParams *params, ConsoleStatements *console)
{
    // Must come before the Request scope, which reads the operator and the limits from m_caller.
    // The module serves one operator after another, so a stale value would run the write under
    // someone else's rules.
    m_caller = caller;
    // Hands the noted statements over on every way out, early refusals included. The list is then
    // emptied, so that the next write does not pick up statements of this one.
    const auto handOver = qScopeGuard([this, console] {
        if (console)
            console->swap(m_console);
        m_console.clear();
    });
    Request scope(this);
    if (!m_db.isOpen())
        return failure(m_openError);
    QCborMap response;
    DecodedParams own;
    const DecodedParams *statement = write == Write::Exec
                                       ? &decodedExec(request, params && !params->empty() ? &params->front() : nullptr, &own)
                                       : nullptr;
    if (statement && !statement->providerRefusal.isEmpty())
        return failure(statement->providerRefusal);
    if (write == Write::Apply && !providerExists(request, &response))
        return response;
    QString error;
    if (!m_savepoints->step(Savepoint::RequestBegin, &error))
        return failure(error);
    // A write that throws (a figure past the money type, no memory) is refused and rolled back
    // like any other; the writer goes on with the next.
    const auto thrown = [this] {
        // An exception can leave a statement halfway through its rows. Such statements are reset
        // first, so that the rollback that follows does not meet them still active.
        m_db.resetBusyStatements();
        return failure(thrownRefusal() + QStringLiteral("，本次保存已撤销，没有保存任何数据。"));
    };
    try {
        // The guard's begin() comes before the write and its check() after all of it. A batch is
        // therefore judged once, by its end state, and a step may leave the books uneven if a
        // later one evens them out.
        if (m_books)
            m_books->begin();
        response = write == Write::Apply  ? applyDelta(request)
                 : write == Write::Exec   ? execStatement(*statement)
                                          : batchSteps(request, staged, params);
    } catch (...) {
        response = thrown();
    }
    // With the transaction the savepoint is gone as well, so neither rollback nor release may be
    // tried. Earlier writes in the same transaction are undone too, which the writer can tell only
    // by looking at the transaction itself.
    if (!m_db.inTransaction()) {
        // SQLite rolled back the whole transaction (an interrupted write, a full disk): nothing of
        // this request stays, whatever it had done before.
        if (response.value(QLatin1String("ok")).toBool())
            response = failure(QStringLiteral("The request was stopped and nothing of it was stored"));
        return response;
    }
    // The books must still agree with themselves before the write is kept, whoever sent it.
    if (response.value(QLatin1String("ok")).toBool() && m_books) {
        try {
            const QString refusal = m_books->check();
            if (!refusal.isEmpty())
                response = failure(refusal);
        } catch (...) {
            response = thrown();
        }
    }
    // An apply with some failed changes still has `ok` true and is kept here. The release
    // afterwards is needed in both cases, since a rollback leaves the savepoint on the stack and
    // the next write opens one of the same name.
    if (!response.value(QLatin1String("ok")).toBool())
        m_savepoints->step(Savepoint::RequestRollback);
    m_savepoints->step(Savepoint::RequestRelease);
    return response;
}

// Writes one line per statement with time, operator, rows, outcome and text, separated by tabs.
// `stored` tells whether the request as a whole was kept, so a statement that ran well is still
// recorded as not saved when a later step failed.
void TFDServer::recordConsole(const ConsoleStatements &statements, bool stored)
{
    if (statements.isEmpty())
        return;
    // The operator's number is read once per connection and operator; its Aut_ID, written beside
    // it, names the operator even if the number is changed meanwhile.
    if (m_consoleWho.first != m_caller.operatorAutId || m_consoleWho.second.isEmpty()) {
        // The Aut_ID alone is the fallback when the operator cannot be read. The result is
        // remembered for this operator, and another Aut_ID makes it be looked up again.
        QString who = QString::number(m_caller.operatorAutId);
        DataPacket user;
        if (m_db.query(QStringLiteral("select U_ID from B_User where Aut_ID = ?"), {m_caller.operatorAutId}, &user)
            && !user.rows.isEmpty())
            who = user.rows.first().value(0).toString() + QStringLiteral(" (Aut_ID ") + who + u')';
        m_consoleWho = {m_caller.operatorAutId, who};
    }
    QString lines;
    for (const ConsoleStatement &c : statements) {
        QString text = c.sql;
        // Keeps every statement on one line and within its column. The backslash is replaced
        // first; done last, it would double the backslashes just added for line breaks and tabs,
        // and the record could not be read back unambiguously.
        text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"))
            .replace(u'\t', QStringLiteral("\\t"));
        const QString outcome = !c.error.isEmpty() ? QStringLiteral("未执行：") + QString(c.error).replace(u'\n', u' ')
                              : stored          ? QStringLiteral("已保存")
                                                : QStringLiteral("未保存（请求失败）");
        const std::time_t seconds = std::time_t(c.msecs / 1000);
        std::tm local{};
        char when[32] = "";
        if (localtime_r(&seconds, &local))
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        lines += QStringLiteral("%1\t操作员 %2\t%3 行\t%4\t%5\n")
                     .arg(QLatin1String(when), m_consoleWho.second, QString::number(c.rows), outcome, text);
    }
    appendConsoleRecord(QDir(m_programFolder).filePath(ConsoleRecordFile), lines.toUtf8());
}

// One append of the whole text, so that the lines of two connections never interleave. The file
// stays open for the server's life and is opened again when it was deleted.
void TFDServer::appendConsoleRecord(const QString &path, const QByteArray &bytes)
{
    static QMutex lock;
    static int fd = -1;
    static QString openPath;
    QMutexLocker locker(&lock);
    // A deleted file can still be written through its open descriptor, but with a link count of 0
    // nobody would find the lines. It is therefore opened anew, as it is for another path or when
    // fstat fails.
    struct stat held{};
    if (fd >= 0 && (openPath != path || ::fstat(fd, &held) != 0 || held.st_nlink == 0)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        openPath = path;
    }
    if (fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size())
        return;
    // Reached when the file could not be opened as well as when the write fell short. The
    // statement itself has already run, so the failure is only logged.
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    logUpdateError(QStringLiteral("系统管理员执行的语句未能记录：%1").arg(why));
}

bool TFDServer::keepBooks(QString *error)
{
    if (!m_db.isOpen()) {
        if (error)
            *error = m_openError;
        return false;
    }
    // m_books is set only after the guard has been installed. While it is null, runInGroup runs
    // writes without the check, so a caller has to act on a false result.
    auto guard = std::make_unique<BooksGuard>(m_db);
    if (!guard->install(error))
        return false;
    m_books = std::move(guard);
    return true;
}

// Collects the steps of a large batch over several requests. A refused step, an exceeded limit or
// a failed write drops everything staged so far, so a batch that still names the old count is
// refused instead of storing a part.
QCborMap TFDServer::stage(const QCborMap &request)
{
    if (request.value(QLatin1String("reset")).toBool())
        m_staged.reset();
    const QCborValue stepsValue = request.value(QLatin1String("steps"));
    if (!stepsValue.isArray() && !stepsValue.isUndefined())
        return failure(QStringLiteral("steps must be an array"));
    const QCborArray steps = stepsValue.toArray();
    // All steps are looked at before the first is written, so a request with one wrong step adds
    // none of its others.
    for (const QCborValue &step : steps) {
        const QString op = step.toMap().value(QLatin1String("op")).toString();
        if (!step.isMap() || (op != QLatin1String("apply") && op != QLatin1String("exec"))) {
            m_staged.reset();
            return failure(QStringLiteral("A batch step must be apply or exec, not \"%1\"").arg(op));
        }
    }
    if (!steps.isEmpty() && !m_staged) {
        auto fresh = std::make_unique<StagedSteps>();
        // Unnamed where the system allows it: nothing of it outlives the server, even a crash.
        fresh->file.setFileTemplate(QDir(QDir::tempPath()).filePath(QStringLiteral("qm-staged-XXXXXX")));
        if (!fresh->file.open())
            return failure(QStringLiteral("Cannot keep staged steps: %1").arg(fresh->file.errorString()));
        m_staged = std::move(fresh);
    }
    for (const QCborValue &step : steps) {
        const QByteArray bytes = step.toCbor();
        // Two separate limits apply: StagedLimit for this one connection, and the server's shared
        // budget taken by reserve() below. Both are checked before the bytes reach the file.
        if (m_staged->bytes + bytes.size() > StagedLimit) {
            m_staged.reset();
            return failure(QStringLiteral("Too many staged steps: more than %1 bytes").arg(StagedLimit));
        }
        if (!m_staged->reserve(4 + bytes.size())) {
            m_staged.reset();
            return failure(QStringLiteral("服务器暂存的分批保存已达上限（共 %1 MB），这次保存没有存入，请稍后再试")
                               .arg(serverbudget::settings().stagedBytes >> 20));
        }
        // Each step is stored as a four-byte big-endian length followed by its CBOR, the layout
        // readStaged expects. A step of 300 bytes takes 304, which is also what is reserved and
        // added to `bytes`.
        uchar length[4];
        qToBigEndian(quint32(bytes.size()), length);
        if (m_staged->file.write(reinterpret_cast<const char *>(length), 4) != 4
            || m_staged->file.write(bytes) != bytes.size()) {
            const QString reason = m_staged->file.errorString();
            m_staged.reset();
            return failure(QStringLiteral("Cannot keep staged steps: %1").arg(reason));
        }
        m_staged->bytes += 4 + bytes.size();
        ++m_staged->count;
    }
    QCborMap response = success();
    // The running total over all stage requests since the last reset. It is the number a batch has
    // to name in its own `staged` for its steps to be accepted.
    response.insert(QLatin1String("staged"), m_staged ? m_staged->count : 0);
    return response;
}

// Reads the next step from the file's current position; batchSteps has moved it to the start
// beforehand. The records can only be read in order, since each length tells where the next one
// begins.
bool TFDServer::readStaged(StagedSteps *staged, QCborMap *step, QString *error)
{
    uchar length[4];
    if (staged->file.read(reinterpret_cast<char *>(length), 4) != 4) {
        *error = QStringLiteral("The staged steps cannot be read: %1").arg(staged->file.errorString());
        return false;
    }
    const QByteArray bytes = staged->file.read(qFromBigEndian<quint32>(length));
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(bytes, &parseError);
    // Also catches a file that ended early: the shortened bytes are no complete CBOR value and
    // give a parse error.
    if (parseError.error != QCborError::NoError || !value.isMap()) {
        *error = QStringLiteral("The staged steps cannot be read back");
        return false;
    }
    *step = value.toMap();
    return true;
}

// False has two meanings, told apart by `error`: with a text the query failed, and with an empty
// one there is no such member. That is why `error` is cleared first.
bool TFDServer::memberPassword(qint64 autId, QString *stored, QString *error)
{
    error->clear();
    if (!m_db.isOpen()) {
        *error = m_openError;
        return false;
    }
    DataPacket packet;
    if (!m_db.query(QStringLiteral("select VIPPWD from P_VIP where Aut_ID = ?"), {autId}, &packet, error))
        return false;
    if (packet.rows.size() != 1)
        return false;
    *stored = packet.rows.first().value(0).toString();
    return true;
}

// Reports like memberPassword: false with an empty `error` means no such operator. The outputs are
// written only after exactly one row was found, so after a false result they still hold what the
// caller put in.
bool TFDServer::operatorPassword(qint64 autId, QString *userId, QString *stored, bool *isSys, QString *error)
{
    error->clear();
    if (!m_db.isOpen()) {
        *error = m_openError;
        return false;
    }
    DataPacket packet;
    if (!m_db.query(QStringLiteral("select U_ID, U_PWD, isSys from B_User where Aut_ID = ?"), {autId}, &packet, error))
        return false;
    if (packet.rows.size() != 1)
        return false;
    *userId = packet.rows.first().value(0).toString();
    *stored = packet.rows.first().value(1).toString();
    *isSys = packet.rows.first().value(2).toBool();
    return true;
}

bool TFDServer::writeOperatorPassword(qint64 autId, const QString &expected, const QString &hash, bool mustChange,
                                      QString *error)
{
    if (!m_db.isOpen()) {
        *error = m_openError;
        return false;
    }
    // Only over the hash just checked: a change made meanwhile by another station is not overwritten.
    qint64 rows = 0;
    // Comparing and writing in one statement leaves no gap in which another station's change could
    // slip between. ifnull gives a NULL column a value to compare, because NULL = ? is never true
    // and such a row could not be updated.
    if (!m_db.exec(QStringLiteral("update B_User set U_PWD = ?, MustChangePWD = ? where Aut_ID = ? and ifnull(U_PWD, '') = ?"),
                   {hash, mustChange, autId, expected}, &rows, error))
        return false;
    // No row matches either when the stored hash differs from `expected` or when the operator no
    // longer exists; both get the same message.
    if (rows != 1) {
        *error = QStringLiteral("The operator's password was changed meanwhile; nothing was stored");
        return false;
    }
    return true;
}

void TFDServer::logUpdateError(const QString &message)
{
    errorlog::post(QDir(m_programFolder).filePath(QStringLiteral("UpdateErrorlog.ini")), QStringLiteral("FDServer"), message,
                   QStringLiteral("update"));
}

// Gives back exactly what reserve() was granted, so the shared budget recovers whichever way the
// steps end: used by a batch, reset, refused, or dropped with the connection's module.
TFDServer::StagedSteps::~StagedSteps()
{
    serverbudget::giveStaged(reserved);
}

// Takes the share from the server's budget first and notes it only when granted. After a refusal
// `reserved` is unchanged, and the destructor does not return bytes that were never taken.
bool TFDServer::StagedSteps::reserve(qint64 more)
{
    if (!serverbudget::takeStaged(more))
        return false;
    reserved += more;
    return true;
}
