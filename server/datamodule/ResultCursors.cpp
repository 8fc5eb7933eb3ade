/*
 * Answers queries a page at a time from SQLite statements that stay open between requests, and
 * adds row counts and column sums. An open takes a connection, begins a read transaction, starts
 * the statement, computes totals and writes the first page; if rows remain, the connection moves
 * into a cursor that later fetches read on. Cursors stand in order of last read, which decides the
 * one dropped when there are too many. A failed or final page gives the connection back, for reuse
 * or closing. The list of live handles changes only under m_handles, so an interrupt from another
 * thread finds no closed connection in it.
 */
#include "ResultCursors.h"

#include "PacketWriter.h"
#include "ServerBudget.h"
#include "common/Currency.h"
#include "common/JetSql.h"
#include "common/SqliteMemory.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QDateTime>
#include <QtEndian>

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace {

// The refusal reaches the caller twice: as plain text in `refusal`, which may be null, and inside
// the frame. An id that is no integer is left out, just as in successful answers.
QByteArray refusalFrame(const QString &error, const QCborValue &id, QString *refusal)
{
    if (refusal)
        *refusal = error;
    QCborMap answer;
    if (id.isInteger())
        answer.insert(QLatin1String("id"), id);
    answer.insert(QLatin1String("ok"), false);
    answer.insert(QLatin1String("error"), error);
    return wire::frame(answer);
}

// Null when no column has the name. The pointer leads into `fields`, so it holds only while that
// list is unchanged; of two columns differing only in case the first is taken.
const FieldDef *findField(const QList<FieldDef> &fields, const QString &name)
{
    for (const FieldDef &f : fields)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// An absent or null pageSize leaves `*pageSize` as the caller set it: 0 from readRequest, the
// cursor's own size from fetch. An explicit 0 is refused, since the range starts at 1.
bool readPageSize(const QCborMap &request, int *pageSize, QString *error)
{
    const QCborValue value = request.value(QLatin1String("pageSize"));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isInteger() || value.toInteger() < 1 || value.toInteger() > ResultCursors::MaxPageRows) {
        *error = QStringLiteral("pageSize must be a whole number from 1 to %1").arg(ResultCursors::MaxPageRows);
        return false;
    }
    *pageSize = int(value.toInteger());
    return true;
}

// "count" and "sums" as CBOR key/value pairs of an answer map.
void putTotals(QByteArray *entries, int *entryCount, bool wantCount, qint64 count, bool wantSums, const QCborArray &sums)
{
    if (wantCount) {
        PacketWriter out(entries);
        out.latin1("count");
        out.integer(count);
        // The count has to rise with each pair written: writePage puts it into the map header, and
        // a wrong figure there would make the whole answer unreadable.
        ++*entryCount;
    }
    if (wantSums) {
        PacketWriter out(entries);
        out.latin1("sums");
        out.raw(QCborValue(sums).toCbor());
        ++*entryCount;
    }
}

// The first entries of an answer map: the request's id when it had one, and "ok". Returns how
// many entries it wrote.
int putAnswerHead(QByteArray *head, const QCborValue &id)
{
    PacketWriter out(head);
    int entries = 1;
    if (id.isInteger()) {
        out.latin1("id");
        out.integer(id.toInteger());
        ++entries;
    }
    out.latin1("ok");
    out.boolean(true);
    return entries;
}

// A sum as it travels: in the type of its column.
QCborValue sumValue(const QVariant &value, FieldType type)
{
    // SQL's sum over no rows, or over nulls alone, is null rather than 0, and it travels as null.
    if (!value.isValid() || value.isNull())
        return QCborValue(nullptr);
    switch (type) {
    case FieldType::Currency:
        // Summed in ten-thousandths, exactly.
        return wire::encodeValue(QVariant::fromValue(Currency::fromRaw(value.toLongLong())), FieldType::Currency);
    case FieldType::Float:
        return value.toDouble();
    default:
        // SQLite's sum turns to floating point as soon as one value is not an integer, even in a
        // whole-number column; the result is then rounded, halves away from zero, so 7.5 is sent
        // as 8.
        if (value.metaType().id() == QMetaType::Double)
            return qint64(std::llround(value.toDouble()));
        return value.toLongLong();
    }
}

} // namespace

// A cursor's database connection, counted against the server's cursors while it is open.
struct ResultCursors::Reader
{
    // Takes its place in the budget when constructed, and the attempt may fail. `held` tells
    // takeReader whether to go on, and keeps the destructor from giving back a place that was not
    // taken.
    struct Counted
    {
        bool held = serverbudget::takeReader();
        ~Counted()
        {
            if (held)
                serverbudget::giveReader();
        }
    };
    Counted counted;   // first: given back after the connection has closed
    SqliteDb db;
    SqliteDb::HeldRows rows;
};

// `opened` stays as it was while `lastUse` moves with each fetch, so expire() can end a cursor for
// its age even if it is read all the time. `pageSize` serves the fetches that name no size of
// their own.
struct ResultCursors::Cursor
{
    qint64 id = 0;
    std::unique_ptr<Reader> reader;
    int pageSize = 0;
    qint64 opened = 0;
    qint64 lastUse = 0;
};

bool ResultCursors::readRequest(const QCborMap &request, const QString &sql, const QVariantList &params, Request *out,
                                bool *wanted, QString *error)
{
    // Filled aside, so that a malformed request leaves `*out` and `*wanted` untouched.
    Request r;
    r.sql = sql;
    r.params = params;
    if (!readPageSize(request, &r.pageSize, error))
        return false;
    const QCborValue count = request.value(QLatin1String("count"));
    if (!count.isUndefined() && !count.isNull()) {
        if (!count.isBool()) {
            *error = QStringLiteral("count must be true or false");
            return false;
        }
        r.count = count.toBool();
    }
    const QCborValue sums = request.value(QLatin1String("sums"));
    if (!sums.isUndefined() && !sums.isNull()) {
        if (!sums.isArray()) {
            *error = QStringLiteral("sums must be an array of column names");
            return false;
        }
        for (const QCborValue &name : sums.toArray()) {
            // The names end up in SQL text, so anything but an identifier is turned away here;
            // whether the result has such a column is checked once its fields are known.
            if (!name.isString() || !jet::isIdentifier(name.toString())) {
                *error = QStringLiteral("sums must be an array of column names");
                return false;
            }
            // Order and duplicates are kept: the client matches the sums to its names by position.
            r.sums << name.toString();
        }
    }
    *wanted = r.pageSize > 0 || r.count || !r.sums.isEmpty();
    *out = r;
    return true;
}

// No connection is opened here; the first open() does that. An empty `clock` means the system
// time.
ResultCursors::ResultCursors(const QString &databasePath, FieldsEncoder encodeFields, std::function<qint64()> clock)
    : m_path(databasePath)
    , m_encodeFields(std::move(encodeFields))
    , m_clock(std::move(clock))
{
}

ResultCursors::~ResultCursors()
{
    // Closing a cursor may put its connection among the idle ones, so the cursors go first and the
    // idle list is cleared after them. The lock keeps interrupt() away from handles that are
    // closed but still listed.
    while (!m_cursors.empty())
        closeCursor(m_cursors.begin());
    QMutexLocker lock(&m_handles);
    m_idle.clear();
    m_live.clear();
}

// Only stored here. The rules reach a connection when the next open or fetch runs applyRules() on
// it.
void ResultCursors::setRules(const SqliteDb::Caller &caller, int timeLimitMs, std::function<bool()> cancelled)
{
    m_caller = caller;
    m_timeLimitMs = timeLimitMs;
    m_cancelled = std::move(cancelled);
}

// Connections outlive requests, in a cursor or on the idle list, and still carry the rules of the
// request that used them last. Each open and fetch therefore applies the current ones before
// reading rows.
void ResultCursors::applyRules(Reader &reader) const
{
    reader.db.setCaller(m_caller);
    reader.db.setTimeLimit(m_timeLimitMs);
    reader.db.setCancelCheck(m_cancelled);
}

qint64 ResultCursors::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Prefers an idle connection, which already has its place in the server's count; only a new one
// can be refused by the budget. On each failure the unfinished Reader is destroyed, which also
// returns its place.
std::unique_ptr<ResultCursors::Reader> ResultCursors::takeReader(QString *error)
{
    QMutexLocker lock(&m_handles);
    if (!m_idle.empty()) {
        std::unique_ptr<Reader> reader = std::move(m_idle.back());
        m_idle.pop_back();
        return reader;
    }
    auto reader = std::make_unique<Reader>();
    if (!reader->counted.held) {
        // Every cursor holds files; a hundred connections with eight each would take them all.
        if (error)
            *error = QStringLiteral("服务器同时打开的分页查询已达上限（%1 个），请稍后再试").arg(serverbudget::readerLimit());
        return nullptr;
    }
    if (!reader->db.open(m_path, SqliteDb::OpenMode::ReadWrite, error)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("Cannot open the database %1").arg(m_path);
        return nullptr;
    }
    // It only ever reads, and makes no value longer than a module's connection may.
    if (!reader->db.execNative(QStringLiteral("PRAGMA query_only = 1"), error))
        return nullptr;
    sqlite3_limit(reader->db.handle(), SQLITE_LIMIT_LENGTH, serverbudget::MaxValueLength);
    // Listed only once it is fully set up, so the early returns above need not take it off again.
    m_live.append(reader->db.handle());
    return reader;
}

void ResultCursors::giveBack(std::unique_ptr<Reader> reader)
{
    // The statement ends before the transaction, and the rollback then lets go of the snapshot. An
    // idle connection thus holds no old state of the database, and its next user begins a new
    // read.
    reader->db.finishRows(&reader->rows);
    reader->db.rollback();
    QMutexLocker lock(&m_handles);
    // Two kept: a list reopened takes one while its old cursor still holds the other; none while
    // the server's cursors are short of files.
    if (m_idle.size() < 2 && serverbudget::readers() < serverbudget::readerLimit() / 2) {
        m_idle.push_back(std::move(reader));
        return;
    }
    // Off the list before it closes, both under the lock: sqlite3_interrupt must not be given a
    // closed connection.
    m_live.removeOne(reader->db.handle());
    reader.reset();
}

void ResultCursors::interrupt()
{
    // The lock is held through the whole loop so that no connection can close between being read
    // from the list and being interrupted. A connection with no running statement is not affected.
    QMutexLocker lock(&m_handles);
    for (sqlite3 *handle : std::as_const(m_live))
        sqlite3_interrupt(handle);
}

// Leaves `it` invalid. The reader is moved out under the lock but given back after it is released,
// because giveBack() takes the same mutex and it is not recursive.
void ResultCursors::closeCursor(std::list<Cursor>::iterator it)
{
    std::unique_ptr<Reader> reader;
    {
        QMutexLocker lock(&m_handles);
        reader = std::move(it->reader);
        m_cursors.erase(it);
    }
    // The unbroken chain of cursors ends here; the next open starts a new one.
    if (m_cursors.empty())
        m_heldSince = 0;
    if (reader)
        giveBack(std::move(reader));
}

void ResultCursors::expire()
{
    const qint64 at = now();
    const qint64 limit = at - CursorIdleMs;
    // Its snapshot keeps the write-ahead log from starting over, however often it is read.
    const qint64 born = at - serverbudget::settings().cursorLifeMs;
    // Decided before the loop, since closing the last cursor sets m_heldSince to 0. With a cursor
    // life of 60000 ms, a chain begun at 100000 is over from 160001 on, and then even a cursor
    // opened a moment ago is closed.
    const bool chainOver = !m_cursors.empty() && m_heldSince != 0 && m_heldSince < born;
    for (auto it = m_cursors.begin(); it != m_cursors.end();) {
        // Fetched first because closeCursor() erases the element `it` points to.
        auto next = std::next(it);
        if (chainOver || it->lastUse < limit || it->opened < born)
            closeCursor(it);
        it = next;
    }
    // The log is copied back now, while this connection holds no snapshot: its next cursor then
    // reads from the database itself and no longer keeps the log from starting over, however
    // soon it comes.
    if (chainOver && !m_idle.empty())
        sqlite3_wal_checkpoint_v2(m_idle.back()->db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// Wraps the request's own statement as a subquery and lets SQLite add up, on the reader's
// connection while the page statement waits there. A name that is no number column fails the whole
// open.
bool ResultCursors::totals(Reader &reader, const Request &request, const QList<FieldDef> &fields, QByteArray *entries,
                           int *entryCount, QString *error)
{
    if (!request.count && request.sums.isEmpty())
        return true;
    // Always selected, asked for or not, so that the sums start at column 1 in every case.
    QStringList columns{QStringLiteral("count(*)")};
    QList<FieldType> types;
    for (const QString &name : request.sums) {
        const FieldDef *f = findField(fields, name);
        if (!f || !isNumberType(f->type)) {
            *error = QStringLiteral("Cannot sum \"%1\": no number column of the result").arg(name);
            return false;
        }
        // Uses the column's name as the result spells it. Money is summed as whole ten-thousandths
        // to avoid floating-point drift: 0.1 and 0.2 become 1000 and 2000, together 3000, which
        // sumValue() turns back into 0.3.
        const QString column = jet::quoteIdentifier(f->name);
        columns << (f->type == FieldType::Currency ? QStringLiteral("sum(cast(round(%1 * 10000) as integer))").arg(column)
                                                   : QStringLiteral("sum(%1)").arg(column));
        types << f->type;
    }
    // In the cursor's transaction: the totals of exactly the rows its pages give.
    DataPacket packet;
    const QString sql = QStringLiteral("select %1 from (%2)").arg(columns.join(QStringLiteral(", ")), request.sql);
    if (!reader.db.query(sql, request.params, &packet, error))
        return false;
    const Row row = packet.rows.value(0);
    QCborArray sums;
    for (int i = 0; i < types.size(); ++i)
        sums.append(sumValue(row.value(i + 1), types[i]));
    putTotals(entries, entryCount, request.count, row.value(0).toLongLong(), !request.sums.isEmpty(), sums);
    return true;
}

bool ResultCursors::totalsOf(const Request &request, const DataPacket &packet, QByteArray *entries, int *entryCount,
                             QString *error)
{
    // Nothing asked for leaves `entries` and `entryCount` as they are.
    if (!request.count && request.sums.isEmpty())
        return true;
    QCborArray sums;
    for (const QString &name : request.sums) {
        const int column = packet.indexOf(name);
        // The String type stands in for a missing column, so that `fields` is not indexed with -1.
        const FieldType type = column >= 0 ? packet.fields[column].type : FieldType::String;
        if (column < 0 || !isNumberType(type)) {
            *error = QStringLiteral("Cannot sum \"%1\": no number column of the result").arg(name);
            return false;
        }
        // Wide enough that adding 64-bit amounts cannot overflow on the way. Two raw amounts of
        // 6e18 make 1.2e19, above the 64-bit limit of about 9.22e18, and are refused below instead
        // of wrapping round.
        __int128 money = 0;
        qint64 whole = 0;
        double real = 0;
        // Tells a column of nulls, whose sum is null, from one whose values add up to 0, as SQL
        // does.
        bool any = false;
        for (const Row &row : packet.rows) {
            const QVariant &v = row[column];
            if (!v.isValid() || v.isNull())
                continue;
            any = true;
            if (type == FieldType::Currency)
                money += v.value<Currency>().raw();
            else if (type == FieldType::Float)
                real += v.toDouble();
            else
                whole += v.toLongLong();
        }
        // Each value fits; their sum need not.
        if (money > std::numeric_limits<qint64>::max() || money < std::numeric_limits<qint64>::min()) {
            *error = QStringLiteral("%1：%2 的合计").arg(Currency::rangeRefusal(), name);
            return false;
        }
        if (!any)
            sums.append(QCborValue(nullptr));
        else if (type == FieldType::Currency)
            sums.append(wire::encodeValue(QVariant::fromValue(Currency::fromRaw(qint64(money))), type));
        else if (type == FieldType::Float)
            sums.append(real);
        else
            sums.append(whole);
    }
    putTotals(entries, entryCount, request.count, packet.rows.size(), !request.sums.isEmpty(), sums);
    return true;
}

// The frame: {id, ok, <head entries>, rows, cursor when more rows wait}. The rows are read from
// the held statement; the page ends at `pageSize` rows or PageBytes, whichever comes first.
QByteArray ResultCursors::writePage(Reader &reader, const QByteArray &head, int headEntries, int pageSize,
                                    qint64 cursorId, bool *more, QString *error)
{
    // Four bytes kept for the frame's length, which is known only at the end.
    QByteArray frame(4, Qt::Uninitialized);
    frame.reserve(64 * 1024);
    const qsizetype mapAt = frame.size();
    frame.append(char(0xa0));   // the entry count, filled in at the end (always below 24)
    frame.append(head);
    PacketWriter out(&frame);
    out.latin1("rows");
    frame.append(char(0x9a));
    // The array head has a fixed four-byte count, so it can be patched after the rows are written:
    // 300 rows become 00 00 01 2c. `out` holds nothing back between calls, so direct appends to
    // `frame` stay in order.
    const qsizetype countAt = frame.size();
    frame.append(4, '\0');
    quint32 rows = 0;
    qsizetype counted = 0;   // of the frame's memory, on the server's budget
    SqliteDb::HeldRows &held = reader.rows;
    while (held.atRow && int(rows) < pageSize) {
        // The row that would pass the limit waits in the statement for the next page.
        if (rows > 0 && frame.size() > PageBytes)
            break;
        if (!out.statementRow(held.statement, held.fields)) {
            *error = Currency::rangeRefusal();
            // Every failure returns an empty frame. The statement may by then have moved past rows
            // that were not sent, so the callers give up the reader rather than try again.
            return {};
        }
        // Memory is reported in steps, not per row: only the growth since the last report is
        // added, and `counted` then catches up with the frame.
        if (frame.size() > counted + sqlitememory::HoldStep) {
            if (!sqlitememory::holdMore(frame.size() - counted)) {
                *error = QString::fromUtf8(sqlitememory::NoRoom);
                return {};
            }
            counted = frame.size();
        }
        ++rows;
        if (quint64(frame.size()) > wire::MaxFrame) {
            *error = QStringLiteral("The answer is too large to send (more than %1 rows); ask for fewer rows").arg(rows);
            return {};
        }
        // Steps on only after the row is written, so `atRow` already tells whether another row
        // waits when the page ends. No empty last page is needed to find that out.
        if (!reader.db.stepRows(&held, error))
            return {};
    }
    qToBigEndian(rows, frame.data() + countAt);
    *more = held.atRow;
    int entries = headEntries + 1;
    if (*more) {
        out.latin1("cursor");
        out.integer(cursorId);
        ++entries;
    }
    // Small CBOR maps carry their count in the head byte: id, ok, fields, rows and cursor are five
    // entries, giving 0xa5. With count and sums there are seven at most.
    frame[mapAt] = char(0xa0 | entries);
    if (quint64(frame.size() - 4) > wire::MaxFrame) {
        *error = QStringLiteral("The answer is too large to send; ask for fewer rows");
        return {};
    }
    // The length does not include its own four bytes.
    qToBigEndian(quint32(frame.size() - 4), frame.data());
    return frame;
}

// The reader belongs to this function until a cursor takes it over; each earlier way out has to
// give it back.
QByteArray ResultCursors::open(const Request &request, const QCborValue &id, bool *streamable, QString *refusal)
{
    *streamable = true;
    QString error;
    std::unique_ptr<Reader> reader = takeReader(&error);
    if (!reader)
        return refusalFrame(error, id, refusal);
    applyRules(*reader);
    bool started = false;
    // The transaction begins before the statement, so the totals and all later pages see the same
    // snapshot.
    if (!reader->db.beginRead(&error)
        || !reader->db.startRows(request.sql, request.params, &reader->rows, &started, &error)) {
        giveBack(std::move(reader));
        return refusalFrame(error, id, refusal);
    }
    // No error, but the column types cannot be told in advance. The empty frame carries no refusal
    // text; the caller goes by `*streamable`.
    if (!started) {
        *streamable = false;
        giveBack(std::move(reader));
        return {};
    }

    QByteArray head;
    int headEntries = putAnswerHead(&head, id);
    {
        PacketWriter out(&head);
        out.latin1("fields");
        out.raw(m_encodeFields(request.sql, reader->rows.fields));
        ++headEntries;
    }
    // The totals come before the rows because they belong to the head, and a refused sum then
    // costs no page.
    if (!totals(*reader, request, reader->rows.fields, &head, &headEntries, &error)) {
        giveBack(std::move(reader));
        return refusalFrame(error, id, refusal);
    }
    bool more = false;
    const QByteArray frame = writePage(*reader, head, headEntries,
                                       request.pageSize > 0 ? request.pageSize : std::numeric_limits<int>::max(),
                                       m_nextId, &more, &error);
    if (frame.isEmpty() || !more) {
        giveBack(std::move(reader));
        return frame.isEmpty() ? refusalFrame(error, id, refusal) : frame;
    }
    // More rows than a page: the statement stays, with its snapshot, for the next fetch.
    if (int(m_cursors.size()) >= MaxCursors)
        closeCursor(std::prev(m_cursors.end()));
    Cursor cursor;
    // Must be the number writePage() has just put into the frame. It is used up only here, so a
    // result that fits one page spends none.
    cursor.id = m_nextId++;
    cursor.reader = std::move(reader);
    cursor.pageSize = request.pageSize;
    cursor.opened = cursor.lastUse = now();
    // Set only when no other cursor is open; otherwise the chain keeps its earlier start and
    // cannot be prolonged by opening new cursors.
    if (m_cursors.empty())
        m_heldSince = cursor.opened;
    QMutexLocker lock(&m_handles);
    m_cursors.push_front(std::move(cursor));
    return frame;
}

QByteArray ResultCursors::fetch(const QCborMap &request, const QCborValue &id, QString *refusal)
{
    const QCborValue key = request.value(QLatin1String("cursor"));
    if (!key.isInteger())
        return refusalFrame(QStringLiteral("fetch needs the cursor of an open"), id, refusal);
    // Before the search, so that a cursor past its time is reported as gone even if no request
    // came since it ran out.
    expire();
    auto it = m_cursors.begin();
    while (it != m_cursors.end() && it->id != key.toInteger())
        ++it;
    if (it == m_cursors.end())
        return refusalFrame(QStringLiteral("No such cursor: %1 (it ended with its last row, was closed, was not "
                                           "read from for %2 minutes, or it or the connection's cursors before it "
                                           "were opened more than %3 s ago)")
                                .arg(key.toInteger())
                                .arg(CursorIdleMs / 60000)
                                .arg(serverbudget::settings().cursorLifeMs / 1000),
                            id, refusal);
    QString error;
    int pageSize = it->pageSize;
    // A malformed size leaves the cursor open, with its place and last use unchanged, and the
    // client may ask again.
    if (!readPageSize(request, &pageSize, &error))
        return refusalFrame(error, id, refusal);
    {
        QMutexLocker lock(&m_handles);
        // Moves the list node to the front without touching the reader, which keeps the least
        // recently read cursor at the back, where open() drops one.
        m_cursors.splice(m_cursors.begin(), m_cursors, it);
    }
    it = m_cursors.begin();
    it->lastUse = now();

    // Later pages carry no field descriptions or totals; those went out with the first.
    QByteArray head;
    const int headEntries = putAnswerHead(&head, id);
    bool more = false;
    applyRules(*it->reader);
    const QByteArray frame = writePage(*it->reader, head, headEntries, pageSize, it->id, &more, &error);
    // A failed page ends the cursor too: going on would silently skip the rows lost with it.
    if (frame.isEmpty() || !more)
        closeCursor(it);
    return frame.isEmpty() ? refusalFrame(error, id, refusal) : frame;
}

QByteArray ResultCursors::close(const QCborMap &request, const QCborValue &id, QString *refusal)
{
    const QCborValue key = request.value(QLatin1String("cursor"));
    if (!key.isInteger())
        return refusalFrame(QStringLiteral("closeCursor needs the cursor of an open"), id, refusal);
    // A cursor that ended already is as closed as it gets.
    for (auto it = m_cursors.begin(); it != m_cursors.end(); ++it)
        if (it->id == key.toInteger()) {
            closeCursor(it);
            // The loop has to stop here, as `it` was erased by closeCursor().
            break;
        }
    QCborMap answer;
    if (id.isInteger())
        answer.insert(QLatin1String("id"), id);
    answer.insert(QLatin1String("ok"), true);
    return wire::frame(answer);
}
