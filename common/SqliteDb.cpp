/*
 * Runs SQL in the Jet dialect on one SQLite connection and hands back typed rows, holding
 * statements that come from a client to rules the program's own work skips. A text passes through
 * statement(), which translates it, prepares it under the authorizer and caches it per caller
 * role; describe() then types its columns, and query(), startRows() with stepRows(), or exec()
 * binds, steps and resets it. What the authorizer noted in m_prepared is copied into the cached
 * Statement and later decides which rights exec() checks. ProgramScope switches the caller while
 * the connection does its own work. Connections share a memory count and an operators' generation;
 * the allocator hooks must be installed before SQLite is first used.
 */
#include "SqliteDb.h"

#include "Books.h"

#include "Currency.h"
#include "JetSql.h"
#include "LocalTime.h"
#include "SqliteMemory.h"
#include "StoredMoney.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// A statement that meets a lock held by another connection waits up to ten seconds for it before
// it fails as busy.
constexpr int BusyTimeoutMs = 10000;
// Counts the statements of the three caller sets together. Past 200, Cache::trim() goes down to
// three quarters, 150, so that the sort it needs is not repeated for each new statement that
// follows.
constexpr int StatementCacheLimit = 200;
// The progress handler runs every this many virtual machine steps: rarely enough to cost nothing
// on a keyed read, often enough to stop a runaway statement within milliseconds.
constexpr int ProgressSteps = 1000;
// The progress handler can fire many times within a millisecond, so shouldStop() puts the question
// whether the client is still there at most once in this span.
constexpr int CancelCheckMs = 200;

// Milliseconds for measuring spans, not a time of day. The monotonic clock does not jump when the
// system time is set, so a deadline neither expires early nor moves away; the coarse variant is
// cheap to read, and its steps of a few milliseconds are fine enough for limits on statements.
qint64 steadyMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Columns a client never reads: the stored password hashes.
bool isHashColumn(const char *table, const char *column)
{
    // SQLite passes null to the authorizer for arguments an action does not have, so the helpers
    // here test for it before they compare. Names are compared without regard to case, as SQLite
    // itself treats identifiers.
    if (!table || !column)
        return false;
    return (sqlite3_stricmp(table, "B_User") == 0 && sqlite3_stricmp(column, "U_PWD") == 0)
        || (sqlite3_stricmp(table, "P_VIP") == 0 && sqlite3_stricmp(column, "VIPPWD") == 0);
}

// A client's write to one of these tables sets writesOperators in the authorizer, which sends the
// statement through writeOperatorTables() rather than straight to runWrite().
bool isOperatorTable(const char *table)
{
    return table
        && (sqlite3_stricmp(table, "B_User") == 0 || sqlite3_stricmp(table, "B_UserRight") == 0
            || sqlite3_stricmp(table, "B_UserRPRight") == 0);
}

// Columns only the server's password operations write.
bool isPasswordColumn(const char *table, const char *column)
{
    return table && column && sqlite3_stricmp(table, "B_User") == 0
        && (sqlite3_stricmp(column, "U_PWD") == 0 || sqlite3_stricmp(column, "MustChangePWD") == 0);
}

// Tables that keep password hashes: no client alters, renames or drops them (a renamed column or
// a generated one would read the hash under another name).
bool isPasswordTable(const char *table)
{
    return table && (sqlite3_stricmp(table, "B_User") == 0 || sqlite3_stricmp(table, "P_VIP") == 0);
}

// Table-valued functions (eponymous virtual tables) SQLite offers without a CREATE.
bool isTableFunction(const char *table)
{
    if (!table)
        return false;
    if (sqlite3_strnicmp(table, "pragma_", 7) == 0)
        return true;
    for (const char *name : {"json_each", "json_tree", "jsonb_each", "jsonb_tree", "dbstat", "sqlite_dbpage", "sqlite_stmt",
                             "generate_series", "fts3tokenize", "fts4aux", "fts5vocab", "rtree", "zipfile", "carray"})
        if (sqlite3_stricmp(table, name) == 0)
            return true;
    return false;
}

// The functions a client's statement may call: what the system's own statements, reports and the
// dialect use, and harmless relatives of them. Anything else (fts3_tokenizer, which hands out a
// pointer into the library; load_extension; the sqlite_ and json functions) has no use here.
bool isAllowedFunction(const char *name)
{
    // Built on the first call and shared by the threads afterwards; the initialisation of a local
    // static runs once even when threads race for it. The entries are lower case because the
    // lookup below lowers the name it is given.
    static const QSet<QByteArray> allowed = [] {
        QSet<QByteArray> s;
        for (const char *f : {
                 // text
                 "char", "coalesce", "concat", "concat_ws", "format", "glob", "hex", "ifnull", "iif", "instr", "length",
                 "like", "likelihood", "likely", "lower", "ltrim", "nullif", "octet_length", "printf", "quote",
                 "replace", "rtrim", "substr", "substring", "trim", "typeof", "unicode", "unlikely", "upper",
                 "zeroblob",
                 // numbers
                 "abs", "round", "sign", "max", "min", "ceil", "ceiling", "floor", "mod", "pow", "power", "sqrt", "trunc",
                 "exp", "ln", "log", "log10", "log2", "pi",
                 // dates
                 "date", "time", "datetime", "julianday", "unixepoch", "strftime", "timediff",
                 // aggregates and windows
                 "avg", "count", "group_concat", "string_agg", "sum", "total", "row_number", "rank", "dense_rank",
                 "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value", "nth_value",
                 // the Jet dialect (JetSql.cpp)
                 "jet_year", "jet_month", "jet_day", "jet_hour", "jet_minute", "jet_second", "jet_now", "jet_date",
                 "jet_isnull", "jet_nz", "jet_format", "jet_left", "jet_right", "jet_mid", "jet_len", "jet_val",
                 "jet_cstr", "jet_ucase", "jet_lcase", "jet_instr", "jet_dateadd", "jet_datediff", "jet_concat",
                 "jet_money_sum", "jet_money_total"})
            s.insert(QByteArray(f));
        return s;
    }();
    return name && allowed.contains(QByteArray(name).toLower());
}

// A subset of isSchemaAction(): authorize() first admits an action as a schema change by a system
// operator and then asks here whether it touches the temporary schema, which it refuses.
bool isTempSchemaAction(int action)
{
    switch (action) {
    case SQLITE_CREATE_TEMP_INDEX: case SQLITE_CREATE_TEMP_TABLE: case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW: case SQLITE_DROP_TEMP_INDEX: case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER: case SQLITE_DROP_TEMP_VIEW:
        return true;
    default:
        return false;
    }
}

// Actions outside this list, the creation of a virtual table among them, fall through to the
// general refusal at the end of authorize(). REINDEX and ANALYZE are listed so that the role is
// judged first and their own refusal comes after it.
bool isSchemaAction(int action)
{
    switch (action) {
    case SQLITE_CREATE_INDEX: case SQLITE_CREATE_TABLE: case SQLITE_CREATE_TEMP_INDEX: case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER: case SQLITE_CREATE_TEMP_VIEW: case SQLITE_CREATE_TRIGGER: case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX: case SQLITE_DROP_TABLE: case SQLITE_DROP_TEMP_INDEX: case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER: case SQLITE_DROP_TEMP_VIEW: case SQLITE_DROP_TRIGGER: case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE: case SQLITE_REINDEX: case SQLITE_ANALYZE:
        return true;
    default:
        return false;
    }
}

// SQLite's memory of the whole process, counted here rather than by its own statistics (which
// need one global mutex on every allocation): past the limit an allocation fails, and only the
// statement that asked for it ends, with "out of memory".
sqlite3_mem_methods systemMemory{};
// Bytes as the system allocator reports them, plus what take() and count() add for memory outside
// SQLite. Relaxed order is enough for this counter, since no other data is published through it.
std::atomic<qint64> memoryUsed{0};
std::atomic<qint64> memoryLimit{0};   // 0: none
// Raised by settleOperators() of whichever connection changed the operators, and read through
// operatorsGeneration().
std::atomic<quint64> operatorsChanged{0};

// Tells whether the limit leaves room for so many more bytes, without reserving them. A request
// that shrinks a block or leaves its size alone passes even when the count is over the limit
// already, so memory can be given back in that state.
bool memoryFits(qint64 more)
{
    const qint64 limit = memoryLimit.load(std::memory_order_relaxed);
    return limit <= 0 || more <= 0 || memoryUsed.load(std::memory_order_relaxed) + more <= limit;
}

// The size added is the one the allocator reports for the block, which may be larger than the one
// asked for. countedFree() subtracts the same figure, so the count returns to where it was.
void *countedMalloc(int size)
{
    if (!memoryFits(size))
        return nullptr;
    void *p = systemMemory.xMalloc(size);
    if (p)
        memoryUsed.fetch_add(systemMemory.xSize(p), std::memory_order_relaxed);
    return p;
}

// The size has to be read before the block is freed, as the pointer means nothing to the allocator
// afterwards.
void countedFree(void *p)
{
    if (p)
        memoryUsed.fetch_sub(systemMemory.xSize(p), std::memory_order_relaxed);
    systemMemory.xFree(p);
}

// Charges the difference between the old and the new size. Going from 100 to 40 bytes gives -60,
// which memoryFits() lets pass. When the limit or the allocator refuses, null is returned, the old
// block stays valid and the count is left as it was, which is what SQLite expects of a failed
// reallocation.
void *countedRealloc(void *p, int size)
{
    const qint64 before = p ? systemMemory.xSize(p) : 0;
    if (!memoryFits(size - before))
        return nullptr;
    void *moved = systemMemory.xRealloc(p, size);
    if (moved)
        memoryUsed.fetch_add(systemMemory.xSize(moved) - before, std::memory_order_relaxed);
    return moved;
}

int countedSize(void *p) { return systemMemory.xSize(p); }
int countedRoundup(int size) { return systemMemory.xRoundup(size); }
// The argument is ignored because the table of counted functions carries no data pointer of its
// own; the system allocator must be given the one from its own table, here and at shutdown.
int countedInit(void *) { return systemMemory.xInit(systemMemory.pAppData); }
void countedShutdown(void *) { systemMemory.xShutdown(systemMemory.pAppData); }

// Process-wide settings, before SQLite's first use. Memory statistics take one global mutex on
// every allocation and free, which all connection threads would meet on; nothing reads them.
void configureSqlite()
{
    // The static makes later calls cost a check alone, so both setLimit() and open() can call this
    // without agreeing on who comes first.
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        // The current allocator must be fetched before it is replaced: fetched afterwards, the
        // table would hold the counted functions, and each would call itself. Without a usable
        // table the counting hooks are not installed and SQLite keeps its own allocator.
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &systemMemory) == SQLITE_OK && systemMemory.xMalloc) {
            static sqlite3_mem_methods counted{countedMalloc, countedFree,   countedRealloc,  countedSize,
                                               countedRoundup, countedInit, countedShutdown, nullptr};
            sqlite3_config(SQLITE_CONFIG_MALLOC, &counted);
        }
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

// A negative limit becomes 0, which means none. Lowering the limit frees nothing: blocks already
// handed out stay counted, and requests for more are refused until enough has been given back.
void sqlitememory::setLimit(qint64 bytes)
{
    configureSqlite();
    memoryLimit.store(qMax<qint64>(0, bytes), std::memory_order_relaxed);
}

qint64 sqlitememory::limit()
{
    return memoryLimit.load(std::memory_order_relaxed);
}

qint64 sqlitememory::inUse()
{
    return memoryUsed.load(std::memory_order_relaxed);
}

// Adds first and checks after, so two threads cannot both be granted the last free bytes. With a
// limit of 1000 and 900 in use, taking 200 makes 1100, which is over: the 200 are subtracted again
// and the answer is false. Zero or negative amounts succeed and change nothing.
bool sqlitememory::take(qint64 bytes)
{
    if (bytes <= 0)
        return true;
    const qint64 limit = memoryLimit.load(std::memory_order_relaxed);
    const qint64 after = memoryUsed.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (limit <= 0 || after <= limit)
        return true;
    memoryUsed.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
}

// Adds without asking the limit, for memory that exists already and cannot be refused any more.
// The count may stand above the limit afterwards, and then later requests pay for it.
void sqlitememory::count(qint64 bytes)
{
    memoryUsed.fetch_add(bytes, std::memory_order_relaxed);
}

// Has to be called with the same amounts that take() or count() added, since the counter keeps no
// record of who holds what.
void sqlitememory::give(qint64 bytes)
{
    memoryUsed.fetch_sub(bytes, std::memory_order_relaxed);
}

// Either the whole amount is taken and remembered in m_bytes, or nothing changes. A negative
// amount counts as zero and does not give anything back; shrinking goes through setTo().
bool sqlitememory::Held::grow(qint64 more)
{
    if (!take(more))
        return false;
    m_bytes += qMax<qint64>(0, more);
    return true;
}

// Moves the holding to an absolute figure and charges the difference alone. From 500 to 200 gives
// back 300; from 200 to 500 adds 300 through count(), so growing this way is not refused by the
// limit.
void sqlitememory::Held::setTo(qint64 bytes)
{
    bytes = qMax<qint64>(0, bytes);
    if (bytes > m_bytes)
        count(bytes - m_bytes);
    else
        give(m_bytes - bytes);
    m_bytes = bytes;
}

namespace {
// The holding of the request this thread is serving, borrowed and not owned. Being thread-local,
// it needs no lock and reaches takeResultBytes() without being passed through the calls between.
thread_local sqlitememory::Held *requestHeld = nullptr;
}

// The Held must outlive the scope. The destructor sets the pointer to null and does not restore an
// earlier one, so two of these scopes must not be nested on one thread.
sqlitememory::RequestScope::RequestScope(Held *held)
{
    requestHeld = held;
}

sqlitememory::RequestScope::~RequestScope()
{
    requestHeld = nullptr;
}

// On a thread with no request in progress the answer is true and nothing is counted, so the
// program's own queries outside a request run without a holding.
bool sqlitememory::holdMore(qint64 more)
{
    return !requestHeld || requestHeld->grow(more);
}

namespace {

// Jet's catalogue: the user tables. A temporary view, so every file gets it, old ones too.
const char *const MSysObjectsView =
    "CREATE TEMP VIEW IF NOT EXISTS MSysObjects AS "
    "SELECT name COLLATE NOCASE AS Name, 1 AS Type, 0 AS Flags FROM main.sqlite_master "
    "WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'";

// SQLite returns null for names that do not exist, such as the table behind a computed column;
// that becomes a null string here.
QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString tooDeep()
{
    return QStringLiteral("语句嵌套太深（超过 %1 层），服务器不执行").arg(jet::MaxNesting);
}

Currency currencyOf(double v)
{
    return storedMoney(v);
}

// Writes the result only when it returns true. A text with separators in the expected places is
// settled by the fast path alone, and other shapes go through coerceValue().
bool parseStoredDateTime(const unsigned char *s, int n, QDateTime *out)
{
    // Fast path for the stored form "YYYY-MM-DD HH:MM:SS".
    if (n == 19 && s[4] == '-' && s[7] == '-' && s[10] == ' ' && s[13] == ':' && s[16] == ':') {
        // Reads a run of ASCII digits and gives up at the first other character, so a sign or a
        // blank inside a field makes the text no date.
        auto num = [s](int from, int len, int *v) {
            int r = 0;
            for (int i = from; i < from + len; ++i) {
                if (s[i] < '0' || s[i] > '9')
                    return false;
                r = r * 10 + (s[i] - '0');
            }
            *v = r;
            return true;
        };
        int y, mo, d, h, mi, se;
        if (num(0, 4, &y) && num(5, 2, &mo) && num(8, 2, &d) && num(11, 2, &h) && num(14, 2, &mi) && num(17, 2, &se)) {
            const QDate date(y, mo, d);
            const QTime time(h, mi, se);
            // Digits alone do not make a date: 2023-02-30 passes the digit check and is turned
            // down here, without a second try through coerceValue().
            if (date.isValid() && time.isValid()) {
                *out = localzone::wallTime(date, time);
                return true;
            }
        }
        return false;
    }
    const QVariant v = coerceValue(QString::fromUtf8(reinterpret_cast<const char *>(s), n), FieldType::DateTime);
    if (!v.isValid())
        return false;
    *out = v.toDateTime();
    return true;
}

// Values in another time specification are turned into local time first, so that the texts in a
// column share one clock and sort as text in the order of time. Fractions of a second are dropped.
QString storedDateTime(const QDateTime &value)
{
    const QDateTime dt = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    const QDate d = dt.date();
    const QTime t = dt.time();
    // The buffer below has room for a year of four digits. Years outside 0 to 9999 take the format
    // string, whose result may be longer than 19 characters.
    if (d.year() < 0 || d.year() > 9999)
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                 t.second());
    // Every save of a dated row binds one: written by hand, not through a format string.
    char text[19];
    // Fills the field from its right end and pads with zeros: for 7 in a width of 2 it writes '7'
    // at the second place, divides down to 0 and writes '0' before it.
    const auto digits = [&text](int at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    digits(0, d.year(), 4);
    text[4] = '-';
    digits(5, d.month(), 2);
    text[7] = '-';
    digits(8, d.day(), 2);
    text[10] = ' ';
    digits(11, t.hour(), 2);
    text[13] = ':';
    digits(14, t.minute(), 2);
    text[16] = ':';
    digits(17, t.second(), 2);
    // The buffer has no terminating zero, so its length has to be given.
    return QString::fromLatin1(text, sizeof text);
}

// Goes by what is stored in this row, not by the declared type of the column, so one column may
// yield different kinds in different rows. Integers come out as qint64, and a null as an invalid
// variant.
QVariant naturalValue(sqlite3_stmt *st, int col)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(st, col));
    case SQLITE_FLOAT:
        return sqlite3_column_double(st, col);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                                 sqlite3_column_bytes(st, col));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(st, col);
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(st, col));
    }
    default:
        return {};
    }
}

// A stored value in the variant form of its field type; stray forms go through coerceValue.
QVariant readValue(sqlite3_stmt *st, int col, FieldType type)
{
    // The storage class must be asked before a column function reads the value in another form,
    // because such a read can make SQLite convert it in place. A case below that does not match
    // the stored class breaks out and ends at coerceValue().
    const int storage = sqlite3_column_type(st, col);
    if (storage == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        if (storage == SQLITE_TEXT)
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                                     sqlite3_column_bytes(st, col));
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (storage == SQLITE_INTEGER)
            return QVariant::fromValue<qint64>(sqlite3_column_int64(st, col));
        break;
    case FieldType::Float:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_double(st, col);
        break;
    case FieldType::Currency:
        if (storage == SQLITE_INTEGER) {
            const qint64 v = sqlite3_column_int64(st, col);
            // The same bounds as in moneyFits(). An integer outside them is left to coerceValue()
            // at the end, while a real that does not fit becomes null just below.
            if (v > -922337203685477 && v < 922337203685477)
                return QVariant::fromValue(Currency::fromInt(v));
        } else if (storage == SQLITE_FLOAT) {
            const double v = sqlite3_column_double(st, col);
            if (Currency::holds(v))
                return QVariant::fromValue(currencyOf(v));
            return {};   // no currency can hold it
        }
        break;
    case FieldType::Boolean:
        // Any number but zero is true, so both 1 and Jet's -1 read as true.
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return sqlite3_column_double(st, col) != 0;
        break;
    case FieldType::DateTime:
        if (storage == SQLITE_TEXT) {
            QDateTime dt;
            // A text that is no date reads as null here and is not offered to coerceValue() again,
            // which parseStoredDateTime() has already tried where the shape called for it.
            if (parseStoredDateTime(sqlite3_column_text(st, col), sqlite3_column_bytes(st, col), &dt))
                return dt;
            return {};
        }
        break;
    case FieldType::Blob:
        if (storage == SQLITE_BLOB || storage == SQLITE_TEXT) {
            const void *data = sqlite3_column_blob(st, col);
            return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(st, col));
        }
        break;
    case FieldType::DataSet:
        break;
    }
    // Reached by mismatches, such as a number in a text column or a text in a numeric one, and by
    // types that have no direct form above.
    return coerceValue(naturalValue(st, col), type);
}

// Returns SQLite's result code. Parameter numbers start at 1, so callers pass their list index
// plus one.
int bindValue(sqlite3_stmt *st, int index, const QVariant &value)
{
    // A typed null and an invalid variant both become a database null; without this test a null
    // string would be stored as an empty text.
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(st, index);
    auto bindText = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The UTF-8 array is local
        // and gone when this returns, long before the statement is stepped. The same holds for the
        // blob further down.
        return sqlite3_bind_text64(st, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    };
    const int id = value.metaType().id();
    // The id of a registered type is known at run time only, so it cannot be a case label below.
    // Money is bound as a real, the form that storedMoney() turns back into an exact amount.
    if (id == qMetaTypeId<Currency>())
        return sqlite3_bind_double(st, index, value.value<Currency>().toDouble());
    switch (id) {
    case QMetaType::Bool:
        return sqlite3_bind_int(st, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return sqlite3_bind_int64(st, index, value.toLongLong());
    case QMetaType::ULongLong:
        // Above 9223372036854775807 the signed 64-bit form would wrap to a negative number; such a
        // value is bound as a real, at the price of its last digits.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return sqlite3_bind_double(st, index, value.toDouble());
        return sqlite3_bind_int64(st, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, index, value.toDouble());
    case QMetaType::QDateTime:
        return bindText(storedDateTime(value.toDateTime()));
    case QMetaType::QDate:
        // A date without a time is stored at midnight, so that it has the same 19-character form
        // as other dated values.
        return bindText(storedDateTime(QDateTime(value.toDate(), QTime(0, 0))));
    case QMetaType::QTime:
        // A time without a date is put on 30 December 1899, the day Jet counts as zero and uses
        // for a bare time.
        return bindText(storedDateTime(QDateTime(QDate(1899, 12, 30), value.toTime())));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(st, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default:
        return bindText(value.toString());
    }
}

// Expression columns: the type their values show.
struct ValueKinds
{
    // allDates starts true and a single text that is no stored date clears it for good. It means
    // something only together with text, since a column with no texts leaves it true.
    bool integer = false, real = false, text = false, blob = false, allDates = true;
    int longest = 0;
};

// The widest kind seen wins: a blob over text, text over reals, reals over integers. Values 1 and
// 2.5 make a Float, and dates mixed with a number make a String. A column with nothing but nulls,
// or with no rows, is a String.
FieldType typeFromValues(const ValueKinds &k)
{
    if (k.blob)
        return FieldType::Blob;
    if (k.text)
        return k.allDates && !k.integer && !k.real ? FieldType::DateTime : FieldType::String;
    if (k.real)
        return FieldType::Float;
    if (k.integer)
        return FieldType::Integer;
    return FieldType::String;
}

} // namespace

// fields and typedByValue run in parallel, and byName gives the index into both. The names in it
// are lower case, so a lookup has to lower the column name first.
struct SqliteDb::TableInfo
{
    QList<FieldDef> fields;               // as the schema declares them, marks as over this table
    QList<bool> typedByValue;             // columns with no known declared type
    QHash<QString, int> byName;           // lower-case name -> index
};

// One prepared statement with what was learnt about it. The cache owns it; the pointers that
// statement() returns and HeldRows keeps are borrowed. The flags and writes come from the
// authorizer, which notes nothing for the program, so they stay empty in the program's set.
struct SqliteDb::Statement
{
    sqlite3_stmt *stmt = nullptr;
    // The text as the caller gave it, before translation. Together with caller it finds the entry
    // again when drop() removes it.
    QString key;
    int caller = 0;
    qint64 bytes = 0;                     // its memory, as the cache counts it
    bool writesRows = false;              // what the authorizer saw when it was prepared
    bool changesSchema = false;
    bool hidesColumns = false;
    bool writesOperators = false;         // B_User or the rights tables
    QList<WriteTarget> writes;            // what a client's statement writes, for the rights map
    quint64 lastUse = 0;
    // Cleared by schemaChanged() to have describe() work the columns out again, while the prepared
    // statement itself is kept.
    bool described = false;
    int prepares = 0;                     // SQLite re-prepares after a schema change
    bool held = false;                    // read across calls (startRows): never dropped meanwhile
    QList<FieldDef> fields;
    QList<bool> typedByValue;
    jet::MoneyColumns money;              // computed columns that are money
};

struct SqliteDb::Cache
{
    // One set per caller: the authorizer's verdict is part of a prepared statement.
    QHash<QString, Statement *> statements[3];
    QHash<QString, TableInfo> tables;     // "database.table", lower case
    qint64 schemaVersion = -1;            // of the table descriptions held
    // Goes up by one for each lookup, hit or new, and is stamped into lastUse. Comparing these
    // numbers gives the order of use without a clock.
    quint64 tick = 0;
    qint64 bytes = 0;

    qsizetype count() const { return statements[0].size() + statements[1].size() + statements[2].size(); }

    // The entry leaves its set and the byte total first, because both need fields of the statement
    // that the delete at the end destroys.
    void drop(Statement *s)
    {
        statements[s->caller].remove(s->key);
        bytes -= s->bytes;
        sqlite3_finalize(s->stmt);
        delete s;
    }

    // The least recently used go until the cache is within its bounds again; `keep` stays.
    void trim(const Statement *keep)
    {
        if (count() <= StatementCacheLimit && bytes <= StatementCacheBytes)
            return;
        // Works on a list of its own, since drop() removes entries from the sets and would disturb
        // a loop running over them.
        QList<Statement *> all;
        for (const auto &set : statements)
            for (Statement *s : set)
                all.append(s);
        std::sort(all.begin(), all.end(), [](Statement *a, Statement *b) { return a->lastUse < b->lastUse; });
        for (Statement *s : std::as_const(all)) {
            // The two bounds end differently: the count has to fall to 150, the bytes just back to
            // their limit. Statements being read and the one just added are passed over, so the
            // cache may stay above its bounds for a while.
            if (count() <= StatementCacheLimit * 3 / 4 && bytes <= StatementCacheBytes)
                break;
            if (s != keep && !s->held)
                drop(s);
        }
    }

    // BEGIN IMMEDIATE, BEGIN DEFERRED, COMMIT, ROLLBACK: every write and cursor runs them, so they
    // are parsed once.
    std::array<sqlite3_stmt *, 4> transaction{};

    // Pays no regard to held, so a HeldRows that still points at one of these must not be used
    // afterwards. The transaction slots are set to null so that runTransactionStep() prepares them
    // afresh; finalizing an empty slot does nothing.
    void clearStatements()
    {
        for (sqlite3_stmt *&st : transaction) {
            sqlite3_finalize(st);
            st = nullptr;
        }
        for (auto &set : statements) {
            for (Statement *s : std::as_const(set)) {
                sqlite3_finalize(s->stmt);
                delete s;
            }
            set.clear();
        }
        bytes = 0;
    }

    // The function must not drop or add statements, as the sets are being walked while it runs.
    template <typename F>
    void forEachStatement(F f)
    {
        for (auto &set : statements)
            for (Statement *s : std::as_const(set))
                f(s);
    }
};

// The program's own work inside a client's request (table descriptions, savepoints, the
// transaction of a batch) runs unchecked; the caller is restored on leaving.
class SqliteDb::ProgramScope
{
public:
    // Remembers the caller it found rather than assuming a client, so scopes may be nested: an
    // inner one restores the program, the outermost the client. The destructor does this on early
    // returns too.
    explicit ProgramScope(SqliteDb *db) : m_db(db), m_saved(db->m_caller) { db->m_caller = Caller::Program; }
    ~ProgramScope() { m_db->m_caller = m_saved; }
    ProgramScope(const ProgramScope &) = delete;
    ProgramScope &operator=(const ProgramScope &) = delete;

private:
    SqliteDb *m_db;
    Caller m_saved;
};

SqliteDb::~SqliteDb()
{
    close();
}

bool SqliteDb::open(const QString &path, OpenMode mode, QString *error)
{
    // An object may be opened again. Closing first releases the statements and the handle of the
    // earlier database, which would be lost when the members are overwritten below.
    close();
    configureSqlite();
    // Without SQLite's own lock on the connection, two threads must not use this object at the
    // same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    }
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, db ? fromUtf8(sqlite3_errmsg(db)) : fromUtf8(sqlite3_errstr(rc)));
        // A failed open can still hand back a handle, which holds the message read above and has
        // to be closed afterwards; closing a null one does nothing.
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    m_path = path;
    m_cache = new Cache;
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    // No statement may corrupt the file on purpose (writable_schema and the like), load code, or
    // pass the authorizer; the progress handler enforces the time limits.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // SQLite keeps this pointer for the callbacks, so the object must stay at its address as long
    // as the database is open. The authorizer is in place before the first statement is prepared.
    sqlite3_set_authorizer(m_db, &SqliteDb::authorize, this);
    sqlite3_progress_handler(m_db, ProgressSteps, &SqliteDb::progress, this);

    QString why;
    // Reading the schema here also refuses a file that is not a database.
    bool ok = runNative("SELECT count(*) FROM sqlite_master", &why);
    // Changing the journal mode may write to the file, so a connection opened for reading takes
    // the mode as it finds it.
    if (ok && mode != OpenMode::ReadOnly)
        ok = runNative("PRAGMA journal_mode = WAL", &why);
    if (ok)
        ok = runNative("PRAGMA foreign_keys = ON", &why);
    if (ok) {
        jet::registerFunctions(m_db);
        ok = runNative(MSysObjectsView, &why);
    }
    if (!ok) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        close();
        return false;
    }
    return true;
}

// The statements go before the handle they were prepared on. May be called more than once, and
// open() uses it to clean up after a setup that failed halfway.
void SqliteDb::close()
{
    if (m_cache) {
        m_cache->clearStatements();
        delete m_cache;
        m_cache = nullptr;
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_path.clear();
}

// An interrupted statement reports SQLite's bare "interrupted"; the reason that shouldStop() left
// is shown in its place. Read it before another call on the connection replaces the error.
QString SqliteDb::lastError() const
{
    if (m_db && sqlite3_errcode(m_db) == SQLITE_INTERRUPT && !m_stopReason.isEmpty())
        return m_stopReason;
    return m_db ? fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the database is not open");
}

// SQLite calls this while it prepares a statement, once per thing the statement would touch, not
// for each row it later handles. SQLITE_DENY makes the preparation fail. What is allowed is noted
// in m_prepared for the checks in statement() and exec(), which know more than a single call here
// shows.
int SqliteDb::authorize(void *self, int action, const char *first, const char *second, const char *database,
                        const char *inner)
{
    auto *db = static_cast<SqliteDb *>(self);
    // Nothing is noted for the program. Its statements therefore carry no list of writes and no
    // operator flag, which is why exec() and runningStatementDeletes() treat that role separately.
    if (db->m_caller.role == Role::Program)
        return SQLITE_OK;
    Prepared &seen = db->m_prepared;
    // Keeps the first reason, which statement() reports in place of SQLite's general message.
    const auto refuse = [&seen](const QString &why) {
        if (seen.refusal.isEmpty())
            seen.refusal = why;
        return SQLITE_DENY;
    };
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        if (isTableFunction(first))
            return refuse(QStringLiteral("表值函数 %1 不允许客户端使用").arg(fromUtf8(first)));
        // The statistics describe the indexes' contents.
        if (first && sqlite3_strnicmp(first, "sqlite_stat", 11) == 0)
            return refuse(QStringLiteral("数据库的统计表 %1 不允许客户端读取").arg(fromUtf8(first)));
        // The flag tells describe() that this statement shows a column as null whose origin has to
        // be looked up in another way.
        if (isHashColumn(first, second)) {
            seen.hidesColumns = true;
            return SQLITE_IGNORE;   // reads as null
        }
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // The books' watch calls the server's own functions from its triggers.
        if (books::isGuardName(inner) && books::isGuardName(second))
            return SQLITE_OK;
        if (second && sqlite3_stricmp(second, "load_extension") == 0)
            return refuse(QStringLiteral("The function load_extension is not allowed from a client"));
        if (!isAllowedFunction(second))
            return refuse(QStringLiteral("函数 %1 不允许客户端使用").arg(fromUtf8(second)));
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // The books' watch: its triggers note what a write touched; nobody else writes its tables.
        if (books::isGuardName(first)) {
            if (books::isGuardName(inner))
                return SQLITE_OK;
            return refuse(QStringLiteral("服务器的账目检查表不能由客户端写入"));
        }
        // SQLite's own tables change only with the schema (a system operator's CREATE or DROP,
        // which may write them before it says what it is): judged once the statement is prepared.
        if (first && sqlite3_strnicmp(first, "sqlite_", 7) == 0) {
            if (seen.ownTable.isEmpty())
                seen.ownTable = fromUtf8(first);
        } else {
            // Set for the bookkeeping of temporary triggers as well; exec() uses it just to tell a
            // write from a read. The rights are judged by the list below, which leaves that
            // bookkeeping out.
            seen.writesRows = true;
            // What the server's own temporary triggers keep for it is not the client's write.
            const bool bookkeeping = inner && database && sqlite3_stricmp(database, "temp") == 0;
            if (!bookkeeping && first) {
                WriteTarget target;
                target.table = fromUtf8(first);
                target.action = action == SQLITE_INSERT ? writerights::Action::Insert
                    : action == SQLITE_UPDATE           ? writerights::Action::Update
                                                        : writerights::Action::Delete;
                // An update is reported once for each column it sets: "update T set a = 1, b = 2"
                // gives two targets, so rights can differ by column. For an insert or a delete the
                // column stays empty.
                if (action == SQLITE_UPDATE)
                    target.column = fromUtf8(second);
                if (!seen.writes.contains(target))
                    seen.writes.append(target);
            }
            // A row's number is its key (rowid, oid and _rowid_ are reported so): a renumbered row
            // would leave the movements and lines that name it behind.
            if (!bookkeeping && action == SQLITE_UPDATE && second && sqlite3_stricmp(second, "ROWID") == 0)
                return refuse(QStringLiteral("行号（rowid）不能由客户端修改（表 %1）").arg(fromUtf8(first)));
        }
        if (isOperatorTable(first)) {
            seen.writesOperators = true;
            // Only an update names its columns here. A password that arrives through an insert
            // cannot be seen at this point and is found by writeOperatorTables(), which compares
            // the stored passwords before and after.
            if (action == SQLITE_UPDATE && isPasswordColumn(first, second))
                return refuse(QStringLiteral("口令只能由服务器的改口令功能写入（%1 不能由客户端修改）").arg(fromUtf8(second)));
            if (action == SQLITE_UPDATE && second && sqlite3_stricmp(second, "isSys") == 0
                && db->m_caller.role != Role::SystemOperator)
                return refuse(QStringLiteral("只有系统管理员可以设定系统管理员标记（isSys）"));
        }
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        return refuse(QStringLiteral("PRAGMA is not allowed from a client"));
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return refuse(QStringLiteral("Transaction control (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) is not allowed from a"
                                     " client: a batch is one transaction"));
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return refuse(QStringLiteral("ATTACH and DETACH are not allowed from a client"));
    default:
        break;
    }
    if (isSchemaAction(action)) {
        if (db->m_caller.role != Role::SystemOperator)
            return refuse(QStringLiteral("Only a system operator may change the schema (CREATE, ALTER, DROP)"));
        // An index is built from the stored values, past the rule that hides them, and its
        // statistics and rebuilds tell what went into it: none names a password hash (checked
        // once the statement is prepared), and no client rebuilds or counts an index.
        // (A new index is filled as a rebuild of it.)
        if (action == SQLITE_ANALYZE || (action == SQLITE_REINDEX && seen.newIndex != fromUtf8(first)))
            return refuse(QStringLiteral("ANALYZE 和 REINDEX 由服务器自己执行，不允许客户端使用"));
        // SQLite reports the filling of a new index as a REINDEX of the same name, which the test
        // above lets through thanks to newIndex. The table is noted as well, because the columns
        // of the index are not given here; statement() looks for them in the text.
        if (action == SQLITE_CREATE_INDEX) {
            seen.newIndex = fromUtf8(first);
            if (isPasswordTable(second) && seen.passwordIndex.isEmpty())
                seen.passwordIndex = fromUtf8(second);
        }
        // A trigger runs inside whoever's write fires it, the server's own password operations
        // too, past the rule; what is temporary lives on the server's shared connections.
        if (action == SQLITE_CREATE_TRIGGER || action == SQLITE_DROP_TRIGGER || action == SQLITE_CREATE_TEMP_TRIGGER
            || action == SQLITE_DROP_TEMP_TRIGGER)
            return refuse(QStringLiteral("客户端不能建立或删除触发器"));
        if (isTempSchemaAction(action))
            return refuse(QStringLiteral("客户端不能建立或删除临时的表、视图或索引"));
        // SQLite passes the table as the second argument for ALTER TABLE, where the first is the
        // database, and as the first argument for DROP TABLE.
        if ((action == SQLITE_ALTER_TABLE && isPasswordTable(second)) || (action == SQLITE_DROP_TABLE && isPasswordTable(first)))
            return refuse(QStringLiteral("保存口令的表 %1 不能由客户端修改结构、改名或删除")
                              .arg(fromUtf8(action == SQLITE_ALTER_TABLE ? second : first)));
        // The books' tables keep their rows and the server's watch over them (dropping a table
        // would drop the triggers that watch it); the watch's own objects are the server's.
        const char *table = action == SQLITE_DROP_TABLE ? first
            : action == SQLITE_ALTER_TABLE || action == SQLITE_CREATE_TRIGGER || action == SQLITE_DROP_TRIGGER
                || action == SQLITE_CREATE_TEMP_TRIGGER || action == SQLITE_DROP_TEMP_TRIGGER
            ? second
            : nullptr;
        if (books::isBooksTable(table))
            return refuse(QStringLiteral("账目表 %1 的结构和触发器不能由客户端修改").arg(fromUtf8(table)));
        if (books::isGuardName(first) || books::isGuardName(second))
            return refuse(QStringLiteral("服务器的账目检查对象不能由客户端修改"));
        // Set after the refusals above have been passed. statement() relies on it to tell the
        // writes to SQLite's own tables that belong to a CREATE or DROP from a direct write to
        // them.
        seen.changesSchema = true;
        return SQLITE_OK;
    }
    return refuse(QStringLiteral("This statement is not allowed from a client"));
}

// A value other than zero makes SQLite abandon the running statement with SQLITE_INTERRUPT, the
// code lastError() looks for.
int SqliteDb::progress(void *self)
{
    return static_cast<SqliteDb *>(self)->shouldStop() ? 1 : 0;
}

bool SqliteDb::shouldStop()
{
    // The program's own steps (a rollback, a commit) are never cut short by a client's limit.
    if (m_caller.role == Role::Program || (m_deadline == 0 && !m_cancelled))
        return false;
    // The deadline is compared on each call, the client asked at intervals. Both leave their
    // reason in m_stopReason before they return true. The money analysis in statement() uses this
    // function too, so the limit covers preparation as well as running.
    const qint64 now = steadyMs();
    if (m_deadline != 0 && now > m_deadline) {
        // Shown in seconds with up to four digits: 1500 ms reads as 1.5 and 30000 ms as 30.
        m_stopReason = QStringLiteral("The statement ran longer than its limit of %1 s and was stopped")
                           .arg(QString::number(m_limitMs / 1000.0, 'g', 4));
        return true;
    }
    if (m_cancelled && now >= m_nextCancelCheck) {
        m_nextCancelCheck = now + CancelCheckMs;
        if (m_cancelled()) {
            m_stopReason = QStringLiteral("The client has gone; its statement was stopped");
            return true;
        }
    }
    return false;
}

// The deadline is a fixed moment counted from this call, so the statements run until the next call
// share one allowance. Zero or a negative limit sets no deadline. Resetting the next check to 0
// lets the first progress call ask for the client at once.
void SqliteDb::setTimeLimit(int limitMs)
{
    m_limitMs = qMax(0, limitMs);
    m_deadline = m_limitMs > 0 ? steadyMs() + m_limitMs : 0;
    m_nextCancelCheck = 0;
    m_stopReason.clear();
}

qint64 SqliteDb::statementCacheBytes() const
{
    return m_cache ? m_cache->bytes : 0;
}

// Runs a text as the program, without translation or cache. It may hold several statements
// separated by semicolons, as the undo in writeOperatorTables() does.
bool SqliteDb::runNative(const char *sql, QString *error)
{
    ProgramScope program(this);
    char *message = nullptr;
    const bool ok = sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error)
        *error = message ? QString::fromUtf8(message) : lastError();
    sqlite3_free(message);
    // The text may have been a COMMIT or ROLLBACK that ended the transaction in which operators
    // were changed, so this is a moment to announce it.
    settleOperators();
    return ok;
}

// SQLite raises schema_version in the file with each change of the schema, whoever makes it. A
// number other than the remembered one empties the table descriptions. tableInfo() trusts what is
// cached, so describe() and tableFields() call this before it.
void SqliteDb::checkSchemaVersion()
{
    // Another connection may have changed the schema since the descriptions were read.
    ProgramScope program(this);
    sqlite3_stmt *st = nullptr;
    qint64 version = -1;
    if (sqlite3_prepare_v2(m_db, "PRAGMA schema_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    if (version != m_cache->schemaVersion) {
        m_cache->tables.clear();
        m_cache->schemaVersion = version;
    }
}

// The prepared statements stay, as SQLite prepares them again by itself on their next step; what
// is thrown away is what was read about tables and columns. The version of -1 makes the next check
// read the number anew.
void SqliteDb::schemaChanged()
{
    m_cache->tables.clear();
    m_cache->schemaVersion = -1;
    m_cache->forEachStatement([](Statement *s) { s->described = false; });
}

// Finds or makes the cached statement for a text under the current role. The pointer stays the
// cache's: the caller resets the statement after use and does not finalize it. On failure the
// result is null, and nothing has been added to the cache.
SqliteDb::Statement *SqliteDb::statement(const QString &sql, QString *error)
{
    if (!m_db) {
        if (error)
            *error = lastError();
        return nullptr;
    }
    Cache &cache = *m_cache;
    QHash<QString, Statement *> &set = cache.statements[int(m_caller.role)];
    if (Statement *s = set.value(sql)) {
        s->lastUse = ++cache.tick;
        return s;
    }
    if (sql.size() > MaxStatementLength) {
        if (error)
            *error = QStringLiteral("The statement is longer than %1 characters").arg(MaxStatementLength);
        return nullptr;
    }
    // A client's text is walked by recursive code (the money analysis, SQLite's parser): one
    // nested too deeply is refused before anything walks it.
    if (m_caller.role != Role::Program && jet::nestingDepth(sql) > jet::MaxNesting) {
        if (error)
            *error = tooDeep();
        return nullptr;
    }

    // Computed money columns are typed as money, their sums made exact (JetSql.h).
    jet::MoneyColumns money = jet::moneyColumns(jet::translate(sql), [this](const QString &probe, QList<bool> *isMoney) {
        // The money analysis passes a probe query here and learns for each of its columns whether
        // the declared type is money. The probe is prepared as the program and finalized without
        // being run.
        sqlite3_stmt *st = prepareForProgram(probe, nullptr);
        if (!st)
            return false;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            FieldType type = FieldType::String;
            int size = 0;
            *isMoney << (declaredFieldType(fromUtf8(sqlite3_column_decltype(st, i)), &type, &size) && type == FieldType::Currency);
        }
        sqlite3_finalize(st);
        return true;
    }, [this] { return shouldStop(); });
    if (money.stopped) {
        if (error)
            *error = m_stopReason;
        return nullptr;
    }
    if (money.tooDeep) {
        if (error)
            *error = tooDeep();
        return nullptr;
    }
    const QByteArray text = money.sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    // The authorizer adds to m_prepared during the next call, so what an earlier statement left
    // there has to go first.
    m_prepared = Prepared();
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail)
        != SQLITE_OK) {
        if (error)
            *error = m_prepared.refusal.isEmpty() ? lastError() : m_prepared.refusal;
        return nullptr;
    }
    // A copy, because preparing the rest of the text further down calls the authorizer again,
    // which would add to the member.
    const Prepared seen = m_prepared;
    // The index is judged by the text, since the authorizer was told its name and table but not
    // its columns. The test looks for the password columns' names in the whole statement, its
    // conditions included.
    if (!seen.passwordIndex.isEmpty()
        && (jet::namesColumn(money.sql, QStringLiteral("U_PWD")) || jet::namesColumn(money.sql, QStringLiteral("VIPPWD")))) {
        sqlite3_finalize(stmt);
        if (error)
            *error = QStringLiteral("保存口令的表 %1 上的索引不能涉及口令列").arg(seen.passwordIndex);
        return nullptr;
    }
    // A table's key names its row to every row that links to it: no client writes it anew.
    if (m_caller.role != Role::Program) {
        for (const WriteTarget &target : seen.writes) {
            if (target.action != writerights::Action::Update)
                continue;
            // The targets hold names as SQLite reported them; the table's description tells
            // whether the column belongs to the key. The lookup runs as the program and so leaves
            // no trace in m_prepared.
            const TableInfo *info = tableInfo(QString(), target.table, nullptr);
            const int at = info ? info->byName.value(target.column.toLower(), -1) : -1;
            if (at >= 0 && info->fields[at].key) {
                sqlite3_finalize(stmt);
                if (error)
                    *error = QStringLiteral("表 %1 的键 %2 不能由客户端修改").arg(target.table, info->fields[at].name);
                return nullptr;
            }
        }
    }
    // A CREATE or DROP writes sqlite_master too, but it sets changesSchema as well. A direct write
    // to such a table sets ownTable alone and is refused here.
    if (!seen.ownTable.isEmpty() && !seen.changesSchema) {
        sqlite3_finalize(stmt);
        if (error)
            *error = QStringLiteral("Writing SQLite's own table %1 is not allowed from a client").arg(seen.ownTable);
        return nullptr;
    }
    // A text of nothing but blanks or comments prepares without an error and yields no statement.
    if (!stmt) {
        if (error)
            *error = QStringLiteral("empty statement");
        return nullptr;
    }
    // One statement per call: a second one after ';' is refused rather than silently dropped.
    sqlite3_stmt *next = nullptr;
    // The tail points at the first byte after the first statement. For "select 1; -- note"
    // preparing the rest succeeds and gives no statement, which is accepted; for "select 1; select
    // 2" it gives one, and both are finalized. A rest that cannot be prepared is refused too.
    const int rest = int(text.constData() + text.size() - tail);
    if (rest > 0 && sqlite3_prepare_v2(m_db, tail, rest, &next, nullptr) == SQLITE_OK && !next) {
        // only blanks or comments follow
    } else if (rest > 0) {
        sqlite3_finalize(next);
        sqlite3_finalize(stmt);
        if (error)
            *error = QStringLiteral("only one statement can be run at a time");
        return nullptr;
    }

    auto *s = new Statement;
    s->stmt = stmt;
    s->key = sql;
    s->caller = int(m_caller.role);
    s->writesOperators = seen.writesOperators;
    s->writes = seen.writes;
    s->writesRows = seen.writesRows;
    s->changesSchema = seen.changesSchema;
    s->hidesColumns = seen.hidesColumns;
    s->money = std::move(money);
    // Adds up the memory SQLite reports for the compiled statement, the key with two bytes per
    // character, and the translated text. The same figure is subtracted when the statement is
    // dropped.
    s->bytes = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_MEMUSED, 0) + sql.size() * qsizetype(sizeof(QChar)) + text.size();
    s->lastUse = ++cache.tick;
    set.insert(sql, s);
    cache.bytes += s->bytes;
    // The new entry is counted already, so the trim makes room for it, and it is passed along to
    // be spared.
    cache.trim(s);
    return s;
}

// Maps the type word of a column's declaration to a field type. For an unknown or empty
// declaration it returns false and leaves the type untouched; the caller then goes by the values.
bool SqliteDb::declaredFieldType(const QString &declared, FieldType *type, int *size)
{
    const QString upper = declared.trimmed().toUpper();
    const qsizetype paren = upper.indexOf(u'(');
    const QString base = (paren < 0 ? upper : upper.left(paren)).simplified();
    int length = 0;
    bool hasLength = false;
    if (paren >= 0) {
        const qsizetype close = upper.indexOf(u')', paren);
        // Takes the first number in the brackets: VARCHAR(50) gives 50 and DECIMAL(10,2) gives 10.
        // If the closing bracket is missing, the rest of the text is used. A length that is no
        // number leaves hasLength false.
        length = upper.mid(paren + 1, close < 0 ? -1 : close - paren - 1).section(u',', 0, 0).trimmed().toInt(&hasLength);
    }
    auto is = [&base](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(), [&base](const char *n) { return base == QLatin1String(n); });
    };
    *size = 0;
    if (is({"TEXT", "VARCHAR", "CHAR", "NVARCHAR", "NCHAR", "CHARACTER", "STRING", "VARCHAR2"})) {
        // The length decides for TEXT: TEXT(50) is a String of 50, while a bare TEXT is a Memo.
        // Other character types without a usable length become a String of 255.
        if (hasLength && length > 0) {
            *type = FieldType::String;
            *size = length;
        } else if (base == QLatin1String("TEXT")) {
            *type = FieldType::Memo;
        } else {
            *type = FieldType::String;
            *size = 255;
        }
    } else if (is({"LONGTEXT", "MEMO", "NOTE", "CLOB", "NTEXT", "LONGCHAR"})) {
        *type = FieldType::Memo;
    } else if (is({"SMALLINT", "SHORT", "INTEGER2", "BYTE", "TINYINT"})) {
        *type = FieldType::SmallInt;
    } else if (is({"INTEGER", "INT", "LONG", "BIGINT", "INTEGER4", "MEDIUMINT"})) {
        *type = FieldType::Integer;
    } else if (is({"COUNTER", "AUTOINCREMENT", "IDENTITY"})) {
        *type = FieldType::AutoInc;
    } else if (is({"CURRENCY", "MONEY"})) {
        *type = FieldType::Currency;
    } else if (is({"BIT", "BOOLEAN", "BOOL", "YESNO", "LOGICAL"})) {
        *type = FieldType::Boolean;
    } else if (is({"DATETIME", "DATE", "TIME", "TIMESTAMP"})) {
        *type = FieldType::DateTime;
    } else if (is({"DOUBLE", "FLOAT", "REAL", "NUMERIC", "DECIMAL", "SINGLE", "FLOAT4", "FLOAT8", "NUMBER",
                   "DOUBLE PRECISION"})) {
        *type = FieldType::Float;
    } else if (is({"LONGBINARY", "BLOB", "OLEOBJECT", "IMAGE", "GENERAL", "BINARY", "VARBINARY"})) {
        *type = FieldType::Blob;
    } else {
        return false;
    }
    return true;
}

// Returns the cached description of a table or reads it from SQLite. The pointer leads into a hash
// and lasts until the next table is added or the cache is cleared, so it should not be kept across
// calls. An empty database name means main.
const SqliteDb::TableInfo *SqliteDb::tableInfo(const QString &database, const QString &table, QString *error)
{
    const QString key = (database.isEmpty() ? QStringLiteral("main") : database).toLower() + u'.' + table.toLower();
    auto it = m_cache->tables.constFind(key);
    if (it != m_cache->tables.constEnd())
        return &it.value();

    ProgramScope program(this);
    sqlite3_stmt *st = nullptr;
    const char *sql = "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1, ?2) ORDER BY cid";
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        return nullptr;
    }
    const QByteArray tableUtf8 = table.toUtf8();
    const QByteArray dbUtf8 = (database.isEmpty() ? QStringLiteral("main") : database).toUtf8();
    // Bound without a copy; the two arrays live until the end of the function, after the statement
    // has been finalized.
    sqlite3_bind_text(st, 1, tableUtf8.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, dbUtf8.constData(), -1, SQLITE_STATIC);
    TableInfo info;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        FieldDef f;
        f.name = fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        const QString declared = fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
        const bool notNull = sqlite3_column_int(st, 2) != 0;
        const bool hasDefault = sqlite3_column_type(st, 3) != SQLITE_NULL;
        // The column gives the place within the key, 1 for the first part and 2 for the second, so
        // a test against zero finds the parts of a composite key too.
        const bool primaryKey = sqlite3_column_int(st, 4) != 0;
        int autoinc = 0;
        const QByteArray column = f.name.toUtf8();
        sqlite3_table_column_metadata(m_db, dbUtf8.constData(), tableUtf8.constData(), column.constData(), nullptr,
                                      nullptr, nullptr, nullptr, &autoinc);
        bool known = declaredFieldType(declared, &f.type, &f.size);
        if (!known)
            f.type = FieldType::String;
        if (autoinc || f.type == FieldType::AutoInc) {
            f.type = FieldType::AutoInc;
            known = true;
        }
        f.key = primaryKey;
        f.where = primaryKey;
        f.readOnly = f.type == FieldType::AutoInc;
        f.update = !f.readOnly;
        // A value must be supplied when the column refuses null and neither a default nor the
        // automatic number would fill it.
        f.required = notNull && !hasDefault && !f.readOnly;
        info.byName.insert(f.name.toLower(), int(info.fields.size()));
        info.fields << f;
        info.typedByValue << !known;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        if (error)
            *error = lastError();
        return nullptr;
    }
    if (info.fields.isEmpty()) {
        if (error)
            *error = QStringLiteral("no such table: %1").arg(table);
        return nullptr;
    }
    return &m_cache->tables.insert(key, info).value();
}

// Works out name, type and marks of each result column and keeps them in the statement. SQLite
// counts how often it had to prepare the statement again; a count other than the remembered one
// means the columns may have changed, and they are read afresh.
bool SqliteDb::describe(Statement *s, QString *error)
{
    const int columns = sqlite3_column_count(s->stmt);
    const int prepares = sqlite3_stmt_status(s->stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (s->described && s->prepares == prepares && s->fields.size() == columns)
        return true;
    checkSchemaVersion();
    // A column the authorizer turned into null has lost where it came from; the same statement
    // prepared for the program (never run) still knows, so the column is described as it is.
    sqlite3_stmt *unchecked = s->hidesColumns ? prepareForProgram(QString::fromUtf8(sqlite3_sql(s->stmt)), nullptr) : nullptr;
    // Finalizes the extra statement on each way out, the early return in the loop included.
    struct Finalize {
        sqlite3_stmt *st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalize{unchecked};
    // The substitute serves just when it has the same number of columns, as the two are matched by
    // position.
    sqlite3_stmt *st = unchecked && sqlite3_column_count(unchecked) == columns ? unchecked : s->stmt;
    const QString main = jet::mainTable(QString::fromUtf8(sqlite3_sql(st)));
    s->fields.clear();
    s->typedByValue.clear();
    for (int i = 0; i < columns; ++i) {
        const char *name = sqlite3_column_name(st, i);
        FieldDef f;
        bool byValue = true;
        const char *table = sqlite3_column_table_name(st, i);
        const char *origin = sqlite3_column_origin_name(st, i);
        if (table && origin) {
            const QString tableName = QString::fromUtf8(table);
            const TableInfo *info = tableInfo(fromUtf8(sqlite3_column_database_name(st, i)), tableName, error);
            if (!info)
                return false;
            // Some origins are not among the declared columns, such as the rowid of a table
            // without an integer key. Those keep the default description and are typed by their
            // values.
            const int index = info->byName.value(QString::fromUtf8(origin).toLower(), -1);
            if (index >= 0) {
                f = info->fields[index];
                byValue = info->typedByValue[index];
                if (tableName.compare(main, Qt::CaseInsensitive) != 0) {
                    // A column of another table of a join, or of a view: shown, never written.
                    f.key = f.where = f.update = f.required = false;
                    f.readOnly = true;
                }
            }
        } else {
            f.readOnly = true;
            f.update = false;
            if (s->money.isMoney(i, columns)) {
                f.type = FieldType::Currency;
                byValue = false;
            }
        }
        // Set last, because the copy of the table's field above brought the stored name along:
        // "select Price as P" must be described as P.
        f.name = QString::fromUtf8(name);
        s->fields << f;
        s->typedByValue << byValue;
    }
    s->described = true;
    s->prepares = prepares;
    return true;
}

// The caller owns the result and has to finalize it; it does not enter the cache. The callers here
// read the columns from it and do not step it.
sqlite3_stmt *SqliteDb::prepareForProgram(const QString &sql, QString *error)
{
    ProgramScope program(this);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *st = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &st, nullptr);
    if (rc != SQLITE_OK || !st) {
        if (error)
            *error = rc != SQLITE_OK ? lastError() : QStringLiteral("empty statement");
        sqlite3_finalize(st);
        return nullptr;
    }
    return st;
}

// Lists, in lower case, the result columns that are a column of the given table in main under its
// own name. For "select Name, Price as P, Qty * 2 from T" that is name alone: the second has
// another name, and the third has no origin.
bool SqliteDb::plainColumns(const QString &sql, const QString &table, QStringList *columns, QString *error)
{
    columns->clear();
    if (!m_db) {
        if (error)
            *error = lastError();
        return false;
    }
    if (sql.size() > MaxStatementLength) {
        if (error)
            *error = QStringLiteral("The statement is longer than %1 characters").arg(MaxStatementLength);
        return false;
    }
    if (jet::nestingDepth(sql) > jet::MaxNesting) {
        if (error)
            *error = tooDeep();
        return false;
    }
    // Prepared only to be looked at, never run.
    sqlite3_stmt *st = prepareForProgram(jet::translate(sql), error);
    if (!st)
        return false;
    const int count = sqlite3_column_count(st);
    for (int i = 0; i < count; ++i) {
        const char *origin = sqlite3_column_origin_name(st, i);
        const char *from = sqlite3_column_table_name(st, i);
        const char *database = sqlite3_column_database_name(st, i);
        const char *name = sqlite3_column_name(st, i);
        if (origin && from && name && database && sqlite3_stricmp(database, "main") == 0
            && sqlite3_stricmp(origin, name) == 0 && table.compare(fromUtf8(from), Qt::CaseInsensitive) == 0)
            columns->append(fromUtf8(origin).toLower());
    }
    sqlite3_finalize(st);
    return true;
}

// The bytes one row of a result takes as values; false once the budget is spent.
bool SqliteDb::takeResultBytes(sqlite3_stmt *statement, int columns, QString *error)
{
    // A negative budget means that none was set, and then nothing is counted here.
    if (m_resultBudget < 0)
        return true;
    qint64 bytes = 0;
    qint64 held = 0;   // as values: texts twice over (UTF-16)
    for (int i = 0; i < columns; ++i) {
        const int type = sqlite3_column_type(statement, i);
        // A text or blob counts its length plus 8, any other value 9. A text of 10 bytes takes 18
        // from the budget and 36 from the memory holding.
        const qint64 length = type == SQLITE_TEXT || type == SQLITE_BLOB ? sqlite3_column_bytes(statement, i) + 8 : 9;
        bytes += length;
        held += type == SQLITE_TEXT ? 2 * length : length;
    }
    m_resultBudget -= bytes;
    if (m_resultBudget < 0) {
        if (error)
            *error = QStringLiteral("The answer is too large to send; ask for fewer rows");
        return false;
    }
    // Held as values until the answer is written, under the server's limit.
    if (!sqlitememory::holdMore(held)) {
        if (error)
            *error = QString::fromUtf8(sqlitememory::NoRoom);
        return false;
    }
    return true;
}

// Reads the whole result into memory, which lets columns without a known type be typed from their
// values. On failure the rows are empty, so a partial result is not mistaken for a full one.
bool SqliteDb::query(const QString &sql, const QVariantList &params, DataPacket *result, QString *error)
{
    result->fields.clear();
    result->rows.clear();
    Statement *s = statement(sql, error);
    if (!s)
        return false;
    sqlite3_stmt *st = s->stmt;
    if (m_caller.role != Role::Program && !sqlite3_stmt_readonly(st)) {
        if (error)
            *error = QStringLiteral("open runs only statements that read; this one writes");
        return false;
    }
    // The statement goes back to the cache on each return. Left unreset it would keep its read
    // open, and SQLite does not clear the bound values on a reset, so that is a second call.
    struct Reset {
        sqlite3_stmt *st;
        ~Reset() { sqlite3_reset(st); sqlite3_clear_bindings(st); }
    } reset{st};

    const int expected = sqlite3_bind_parameter_count(st);
    if (expected != params.size()) {
        if (error)
            *error = QStringLiteral("the statement takes %1 parameters, %2 given").arg(expected).arg(params.size());
        return false;
    }
    for (int i = 0; i < expected; ++i)
        if (bindValue(st, i + 1, params[i]) != SQLITE_OK) {
            if (error)
                *error = lastError();
            return false;
        }

    // Stepped before describe(): when the schema has changed, SQLite prepares the statement again
    // on this first step, and the columns must be those of the new preparation.
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (error)
            *error = lastError();
        return false;
    }
    if (!describe(s, error))
        return false;
    const int columns = int(s->fields.size());
    QList<int> byValue;
    for (int i = 0; i < columns; ++i)
        if (s->typedByValue[i])
            byValue << i;
    QList<ValueKinds> kinds(byValue.size());

    // A client is refused a figure no money holds rather than sent null in its place.
    QList<int> money;
    if (m_caller.role != Role::Program)
        for (int i = 0; i < columns; ++i)
            if (!s->typedByValue[i] && s->fields[i].type == FieldType::Currency)
                money << i;
    while (rc == SQLITE_ROW) {
        // Charged before the row is built, so a row that goes past the budget is not copied out of
        // SQLite.
        if (!takeResultBytes(st, columns, error)) {
            result->rows.clear();
            return false;
        }
        for (const int i : std::as_const(money))
            if (!moneyFits(st, i)) {
                if (error)
                    *error = QStringLiteral("%1：列 %2").arg(Currency::rangeRefusal(), s->fields[i].name);
                result->rows.clear();
                return false;
            }
        Row row;
        row.reserve(columns);
        // Columns typed by value are taken as they are stored for now; their type is known when
        // the last row has been seen.
        for (int i = 0; i < columns; ++i)
            row << (s->typedByValue[i] ? naturalValue(st, i) : readValue(st, i, s->fields[i].type));
        for (qsizetype k = 0; k < byValue.size(); ++k) {
            const QVariant &v = row[byValue[k]];
            ValueKinds &kind = kinds[k];
            switch (sqlite3_column_type(st, byValue[k])) {
            case SQLITE_INTEGER: kind.integer = true; break;
            case SQLITE_FLOAT: kind.real = true; break;
            case SQLITE_BLOB: kind.blob = true; break;
            case SQLITE_TEXT: {
                kind.text = true;
                const QString text = v.toString();
                kind.longest = std::max(kind.longest, int(text.size()));
                QDateTime dt;
                // Only the full 19-character form counts as a date, so a text such as 2024-01-05
                // keeps the column a String.
                if (kind.allDates)
                    kind.allDates = text.size() == 19
                        && parseStoredDateTime(sqlite3_column_text(st, byValue[k]), sqlite3_column_bytes(st, byValue[k]), &dt);
                break;
            }
            default: break;
            }
        }
        result->rows << row;
        rc = sqlite3_step(st);
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = lastError();
        result->rows.clear();
        return false;
    }

    // Copied, because the types found below hold for this result alone; the cached description
    // keeps its mark that the column goes by its values.
    result->fields = s->fields;
    for (qsizetype k = 0; k < byValue.size(); ++k) {
        const int col = byValue[k];
        FieldDef &f = result->fields[col];
        f.type = typeFromValues(kinds[k]);
        f.size = f.type == FieldType::String ? kinds[k].longest : 0;
        for (Row &row : result->rows)
            if (row[col].isValid())
                row[col] = coerceValue(row[col], f.type);
    }
    return true;
}

// Starts a result that is read row by row. There are three outcomes: false with an error; true
// with *streamable false, where nothing is held and the caller should use query(); and true with
// *streamable true, where rows stands on the first row or, for an empty result, has atRow false.
bool SqliteDb::startRows(const QString &sql, const QVariantList &params, HeldRows *rows, bool *streamable, QString *error)
{
    // Ends whatever the same HeldRows was reading before, so it must have been initialised when it
    // is passed in.
    finishRows(rows);
    *streamable = false;
    Statement *s = statement(sql, error);
    if (!s)
        return false;
    // A text has one cached statement per role and so one position in its result. A second reader
    // would bind over the first one's values and move its position.
    if (s->held) {
        if (error)
            *error = QStringLiteral("the statement is being read already");
        return false;
    }
    sqlite3_stmt *st = s->stmt;
    if (m_caller.role != Role::Program && !sqlite3_stmt_readonly(st)) {
        if (error)
            *error = QStringLiteral("open runs only statements that read; this one writes");
        return false;
    }
    // The columns are known from the prepared statement; one typed by its values needs every row first.
    if (!describe(s, error))
        return false;
    if (s->typedByValue.contains(true))
        return true;
    auto fail = [&](const QString &why) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (error)
            *error = why;
        return false;
    };
    const int expected = sqlite3_bind_parameter_count(st);
    if (expected != params.size())
        return fail(QStringLiteral("the statement takes %1 parameters, %2 given").arg(expected).arg(params.size()));
    for (int i = 0; i < expected; ++i)
        if (bindValue(st, i + 1, params[i]) != SQLITE_OK)
            return fail(lastError());
    // The description from before the first step is kept to be compared with the one after it,
    // since the caller's choice to stream rests on the columns staying the same.
    const QList<FieldDef> before = s->fields;
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return fail(lastError());
    // A schema change makes SQLite prepare the statement again on its first step.
    if (!describe(s, error)) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return false;
    }
    if (s->fields != before || s->typedByValue.contains(true)) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return true;
    }
    *streamable = true;
    // From here until finishRows() the cache passes this statement over when it trims.
    s->held = true;
    rows->statement = st;
    rows->held = s;
    rows->fields = s->fields;
    rows->atRow = rc == SQLITE_ROW;
    // An empty result releases its statement at once. finishRows() leaves rows->fields alone, so
    // the caller still learns the columns.
    if (!rows->atRow)
        finishRows(rows);
    return true;
}

// After the last row this returns true with atRow false, and calling it again does the same. On an
// error or at the end it releases the statement itself.
bool SqliteDb::stepRows(HeldRows *rows, QString *error)
{
    if (!rows->statement) {
        rows->atRow = false;
        return true;
    }
    const int rc = sqlite3_step(rows->statement);
    rows->atRow = rc == SQLITE_ROW;
    if (rc == SQLITE_ROW)
        return true;
    // The error has to be read before finishRows(), since resetting the statement is another call
    // on the connection.
    if (rc != SQLITE_DONE && error)
        *error = lastError();
    finishRows(rows);
    return rc == SQLITE_DONE;
}

// May be called more than once: after the first call the pointers are null and nothing happens.
// Each reading that startRows() left open must end here, or the statement stays marked as held and
// the next reader of that text is refused.
void SqliteDb::finishRows(HeldRows *rows)
{
    if (rows->statement) {
        sqlite3_reset(rows->statement);
        sqlite3_clear_bindings(rows->statement);
    }
    if (rows->held)
        rows->held->held = false;
    rows->statement = nullptr;
    rows->held = nullptr;
    rows->atRow = false;
}

// Calls onFields once, before the first row and for an empty result too, then onRow for each row.
// If *streamed comes back false with a true result, neither was called and the caller has to fetch
// the rows another way.
bool SqliteDb::queryRows(const QString &sql, const QVariantList &params,
                         const std::function<void(const QList<FieldDef> &)> &onFields,
                         const std::function<bool(sqlite3_stmt *)> &onRow, bool *streamed, QString *error)
{
    HeldRows rows;
    if (!startRows(sql, params, &rows, streamed, error))
        return false;
    if (!*streamed)
        return true;
    struct Finish {
        SqliteDb *db;
        HeldRows *rows;
        ~Finish() { db->finishRows(rows); }
    } finish{this, &rows};
    onFields(rows.fields);
    while (rows.atRow) {
        if (!onRow(rows.statement)) {
            // onRow may have written its own reason into the same string; the general one is used
            // when it is still empty.
            if (error && error->isEmpty())
                *error = QStringLiteral("reading stopped");
            return false;
        }
        if (!stepRows(&rows, error))
            return false;
    }
    return true;
}

QVariant SqliteDb::columnValue(sqlite3_stmt *statement, int column, FieldType type)
{
    return readValue(statement, column, type);
}

// Lets query() refuse a row whose number no money value holds, where readValue() would turn a real
// out of range into null without a word.
bool SqliteDb::moneyFits(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_column_int64(statement, column);
        return v > -922337203685477 && v < 922337203685477;
    }
    case SQLITE_FLOAT:
        return Currency::holds(sqlite3_column_double(statement, column));
    default:
        return true;   // null, or a text that reads as money or as null
    }
}

// Runs a write. A client's statement must change rows or the schema and pass the rights map; a
// write to the operator tables goes through the stricter writeOperatorTables(). The program's
// statements go straight to runWrite().
bool SqliteDb::exec(const QString &sql, const QVariantList &params, qint64 *rowsAffected, QString *error)
{
    if (rowsAffected)
        *rowsAffected = 0;
    Statement *s = statement(sql, error);
    if (!s)
        return false;
    if (m_caller.role != Role::Program && !s->writesRows && !s->changesSchema) {
        if (error)
            *error = QStringLiteral("exec runs only INSERT, UPDATE and DELETE");
        return false;
    }
    if (m_caller.role != Role::Program && !checkWriteRights(s, error))
        return false;
    // Rights read before this write may be read again after it.
    if (m_caller.role == Role::Program || s->writesOperators) {
        // Raised before the write, and for each statement of the program, because the authorizer
        // does not note what those touch. heldRights() compares this number and reads the rights
        // again.
        ++m_rightsGeneration;
        m_operatorsTouched = true;
    }
    const bool ran = m_caller.role != Role::Program && s->writesOperators ? writeOperatorTables(s, params, rowsAffected, error)
                                                                          : runWrite(s, params, rowsAffected, error);
    // Outside a transaction the write is committed by now and is announced here; inside one the
    // mark stays until the transaction ends.
    settleOperators();
    return ran;
}

// A caller keeps the number and compares it with a later reading; a difference means that the
// operators may have changed and what it holds about them should be read again.
quint64 SqliteDb::operatorsGeneration()
{
    return operatorsChanged.load(std::memory_order_acquire);
}

// Once what may have changed the operators is committed, every connection is told.
void SqliteDb::settleOperators()
{
    // Inside a transaction the mark is kept for later. A rollback is announced as well, which
    // costs the others a needless read and nothing more.
    if (!m_operatorsTouched || inTransaction())
        return;
    m_operatorsTouched = false;
    operatorsChanged.fetch_add(1, std::memory_order_acq_rel);
}

// The operator's rights as the counter's check reads them, read again whenever the database may
// have changed them (another connection's commit, a write on this one).
const SqliteDb::HeldRights *SqliteDb::heldRights(qint64 self, QString *error)
{
    unsigned version = 0;
    sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    // Kept rights are thrown away as a whole when either number has moved, since neither tells
    // which operator was affected. The pointer returned leads into this hash and lasts until its
    // next change.
    if (version != m_rightsVersion || m_rightsGeneration != m_rightsReadAt) {
        m_rights.clear();
        m_rightsVersion = version;
        m_rightsReadAt = m_rightsGeneration;
    }
    const auto it = m_rights.constFind(self);
    if (it != m_rights.constEnd())
        return &it.value();
    ProgramScope program(this);
    HeldRights rights;
    DataPacket rows;
    if (!query(QStringLiteral("select Aut_ID from B_User where Aut_ID = ?"), {self}, &rows, error))
        return nullptr;
    rights.exists = !rows.rows.isEmpty();
    if (rights.exists && tableExists(QStringLiteral("B_UserRight"))) {
        if (!query(QStringLiteral("select MTag, isUse from B_UserRight where UserAut_ID = ? order by Aut_ID"), {self}, &rows, error))
            return nullptr;
        // The rows come in the order of Aut_ID, and the first one for a code counts; later
        // duplicates are passed over. readOperatorState() follows the same rule.
        for (const Row &row : std::as_const(rows.rows)) {
            const QString code = row.value(0).toString().trimmed();
            if (!rights.first.contains(code))
                rights.first.insert(code, row.value(1).toBool());
        }
    }
    return &m_rights.insert(self, rights).value();
}

// Only the plain operator role is looked up; for the others *holds stays true. A false return
// means that the rights could not be read, and then *holds says nothing.
bool SqliteDb::holdsFunction(const Caller &who, int code, bool *holds, QString *error)
{
    *holds = true;
    if (who.role != Role::Operator)
        return true;
    const HeldRights *rights = heldRights(who.operatorAutId, error);
    if (!rights)
        return false;
    *holds = rights->exists && rights->holds(code);
    return true;
}

// Answers for the statement runWrite() is stepping at the moment. It says true when there is
// nothing to go by: for the program, whose writes are not noted, with no statement running, or
// without a table name.
bool SqliteDb::runningStatementDeletes(const char *table) const
{
    if (m_caller.role == Role::Program || !m_running || !table)
        return true;
    return std::any_of(m_running->writes.cbegin(), m_running->writes.cend(), [table](const WriteTarget &t) {
        return t.action == writerights::Action::Delete && t.table.compare(QLatin1String(table), Qt::CaseInsensitive) == 0;
    });
}

// The rights map: an operator who is not a system operator writes only what one of its functions
// writes. The operator tables have their own rules (writeOperatorTables), which include these.
bool SqliteDb::checkWriteRights(const Statement *s, QString *error)
{
    if (m_caller.role != Role::Operator || s->writes.isEmpty())
        return true;
    const auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const HeldRights *rights = heldRights(m_caller.operatorAutId, error);
    if (!rights)
        return false;
    if (!rights->exists)
        return refuse(QStringLiteral("登录的操作员已不存在，不能保存"));
    // Each target has to pass by itself, so an update of two columns needs the right for both.
    for (const WriteTarget &target : s->writes) {
        const QByteArray table = target.table.toUtf8();
        if (s->writesOperators && isOperatorTable(table.constData()))
            continue;
        const writerights::Rule rule = writerights::ruleFor(target.table, target.column, target.action);
        if (rule.systemOnly)
            return refuse(QStringLiteral("只有系统管理员可以修改 %1").arg(target.table));
        // One of the listed functions is enough. A rule with an empty list refuses everybody it
        // applies to, as no code can match.
        if (std::none_of(rule.codes.cbegin(), rule.codes.cend(), [rights](int code) { return rights->holds(code); })) {
            QStringList names;
            for (const int code : rule.codes)
                names << writerights::functionName(code);
            const QString what = target.column.isEmpty() ? target.table : target.table + u'.' + target.column;
            return refuse(QStringLiteral("没有修改 %1 的权限（需要以下功能之一：%2）").arg(what, names.join(u'、')));
        }
    }
    return true;
}

// A new operator starts as the operators window completes it: a rights row for every function and
// report, granted only when it is a system operator.
bool SqliteDb::completeNewOperatorRights(qint64 autId, QString *error)
{
    // The inserts add rows just for the codes the operator does not have yet, so calling this
    // twice does no harm. isUse is copied from the operator's isSys. Tables that the database
    // lacks are passed over.
    ProgramScope program(this);
    if (tableExists(QStringLiteral("B_UserRight")) && tableExists(QStringLiteral("S_Model"))
        && !exec(QStringLiteral("insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isUse, isSys) "
                                "select u.Aut_ID, m.M_ID, m.MType, m.MName, m.MTag, u.isSys, u.isSys from B_User u, S_Model m "
                                "where u.Aut_ID = ? and not exists (select 1 from B_UserRight r where r.UserAut_ID = u.Aut_ID "
                                "and r.MTag = m.MTag) order by m.M_ID"),
                 {autId}, nullptr, error))
        return false;
    if (tableExists(QStringLiteral("B_UserRPRight")) && tableExists(QStringLiteral("S_Rep"))
        && !exec(QStringLiteral("insert into B_UserRPRight (UserAut_ID, iTag, RID, RName, isUse, isSys) "
                                "select u.Aut_ID, p.iTag, p.RID, p.RName, u.isSys, u.isSys from B_User u, S_Rep p "
                                "where u.Aut_ID = ? and not exists (select 1 from B_UserRPRight r where r.UserAut_ID = u.Aut_ID "
                                "and r.iTag = p.iTag) order by p.RID"),
                 {autId}, nullptr, error))
        return false;
    return true;
}

// Binds, runs to the end and resets one statement for exec() and writeOperatorTables(), which have
// checked the rights before. A wrong number of parameters is refused before anything is bound, so
// no parameter is silently left null.
bool SqliteDb::runWrite(Statement *s, const QVariantList &params, qint64 *rowsAffected, QString *error)
{
    sqlite3_stmt *st = s->stmt;
    const int expected = sqlite3_bind_parameter_count(st);
    if (expected != params.size()) {
        if (error)
            *error = QStringLiteral("the statement takes %1 parameters, %2 given").arg(expected).arg(params.size());
        return false;
    }
    bool ok = true;
    for (int i = 0; i < expected && ok; ++i)
        ok = bindValue(st, i + 1, params[i]) == SQLITE_OK;
    int rc = SQLITE_DONE;
    if (ok) {
        // The former value is put back afterwards, because a write can be started while another
        // one is running.
        const Statement *outer = m_running;
        m_running = s;
        // Rows that a RETURNING clause produces are dropped, but the statement has to be stepped
        // until it is done.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        m_running = outer;
        ok = rc == SQLITE_DONE;
    }
    if (!ok && error)
        *error = lastError();
    const bool writes = !sqlite3_stmt_readonly(st);
    // SQLite keeps the count of the last write, so after a statement that only read it would still
    // show an earlier figure.
    if (ok && rowsAffected && writes)
        *rowsAffected = sqlite3_changes64(m_db);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (ok && writes) {
        // DDL changes what the cached descriptions say.
        const QByteArray head = QByteArray(sqlite3_sql(st)).trimmed().left(6).toUpper();
        if (head.startsWith("CREATE") || head.startsWith("DROP") || head.startsWith("ALTER"))
            schemaChanged();
    }
    return ok;
}

// The operator tables as the statement rule compares them before and after a client's write.
struct SqliteDb::OperatorState
{
    QSet<qint64> operators;
    QSet<qint64> systemOperators;
    QSet<QString> systemRows;       // system operators' rows and rights rows, every column
    QSet<QString> passwords;        // "Aut_ID password" of the operators that have one
    // (operator, function code or report tag) -> isUse of the first row by Aut_ID: what the
    // counter's rights check reads. No entry: allowed.
    QHash<std::pair<qint64, QString>, bool> functions;
    QHash<std::pair<qint64, QString>, bool> reports;
};

namespace {

// Turns a row into one text for comparing. Null gets a sign of its own, so that it differs from an
// empty text, and the separator keeps "ab", "c" apart from "a", "bc".
QString rowText(const Row &row)
{
    QStringList parts;
    for (const QVariant &value : row)
        parts << (value.isNull() ? QStringLiteral("\x01") : value.toString());
    return parts.join(QChar(0x1f));
}

} // namespace

// Runs as the program because a client would see the password column as null, and then a planted
// password could not be noticed. The operators are read before the rights, since the rights rows
// are sorted by who is a system operator.
bool SqliteDb::readOperatorState(OperatorState *state, QString *error)
{
    ProgramScope program(this);
    DataPacket users;
    if (!query(QStringLiteral("select * from B_User order by Aut_ID"), {}, &users, error))
        return false;
    const int id = users.indexOf(QStringLiteral("Aut_ID"));
    const int sys = users.indexOf(QStringLiteral("isSys"));
    const int pwd = users.indexOf(QStringLiteral("U_PWD"));
    for (const Row &row : users.rows) {
        const qint64 autId = row.value(id).toLongLong();
        state->operators.insert(autId);
        if (sys >= 0 && row.value(sys).toBool()) {
            state->systemOperators.insert(autId);
            state->systemRows.insert(rowText(row));
        }
        // The operator's number is part of the entry, so a known password that moves to another
        // operator shows up as a new one.
        if (pwd >= 0 && !row.value(pwd).toString().isEmpty())
            state->passwords.insert(QString::number(autId) + QLatin1Char(' ') + row.value(pwd).toString());
    }
    const auto rights = [&](const QString &table, const QString &code, QHash<std::pair<qint64, QString>, bool> *first) {
        if (!tableExists(table))
            return true;
        DataPacket rows;
        if (!query(QStringLiteral("select UserAut_ID, %1, isUse, * from %2 order by Aut_ID").arg(code, table), {}, &rows, error))
            return false;
        for (const Row &row : rows.rows) {
            const qint64 user = row.value(0).toLongLong();
            const auto key = std::make_pair(user, row.value(1).toString().toLower());
            if (!first->contains(key))
                first->insert(key, row.value(2).toBool());
            // The table's name goes in front, so equal rows from the two rights tables remain two
            // entries.
            if (state->systemOperators.contains(user))
                state->systemRows.insert(table + QLatin1Char(' ') + rowText(row));
        }
        return true;
    };
    return rights(QStringLiteral("B_UserRight"), QStringLiteral("MTag"), &state->functions)
        && rights(QStringLiteral("B_UserRPRight"), QStringLiteral("iTag"), &state->reports);
}

// A client's write to the operator tables, held to the rules of the operators window: the writer
// needs the right to manage operators; no one plants a password hash; an operator who is not a
// system operator leaves system operators alone and gives no one a right they lack themselves.
// The statement runs inside a savepoint and is undone when its outcome breaks a rule.
bool SqliteDb::writeOperatorTables(Statement *s, const QVariantList &params, qint64 *rowsAffected, QString *error)
{
    const auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const bool isSys = m_caller.role == Role::SystemOperator;
    OperatorState before;
    if (!readOperatorState(&before, error))
        return false;
    const qint64 self = m_caller.operatorAutId;
    if (!isSys) {
        if (!before.operators.contains(self))
            return refuse(QStringLiteral("没有操作员管理的权限，不能修改操作员和权限（登录的操作员已不存在）"));
        // An operator without a row for this code is allowed, hence the default of true.
        if (!before.functions.value({self, QString::number(ManageOperators)}, true))
            return refuse(QStringLiteral("没有操作员管理的权限，不能修改操作员和权限"));
    }

    // Inside a batch a second BEGIN would fail, so a savepoint marks the place; undoing it takes
    // back this statement and leaves the earlier ones of the batch.
    const bool own = !inTransaction();
    QString why;
    if (!(own ? runNative("BEGIN IMMEDIATE", &why) : runNative("SAVEPOINT operator_rule", &why)))
        return refuse(why);
    const auto undo = [this, own] {
        if (own)
            runNative("ROLLBACK", nullptr);
        else
            runNative("ROLLBACK TO operator_rule; RELEASE operator_rule", nullptr);
    };
    if (!runWrite(s, params, rowsAffected, error)) {
        undo();
        return false;
    }
    OperatorState after;
    if (!readOperatorState(&after, error)) {
        undo();
        return false;
    }
    // An operator without rights rows would count as allowed everything. The rows are therefore
    // added before the outcome is judged, and the state is read again to include them.
    bool made = false;
    for (const qint64 user : std::as_const(after.operators)) {
        if (before.operators.contains(user))
            continue;
        if (!completeNewOperatorRights(user, error)) {
            undo();
            return false;
        }
        made = true;
    }
    if (made && !readOperatorState(&after, error)) {
        undo();
        return false;
    }
    QString broken;
    // Applies to system operators too. Clearing a password passes this test, as it adds no new
    // entry.
    for (const QString &password : std::as_const(after.passwords))
        if (!before.passwords.contains(password))
            broken = QStringLiteral("口令只能由服务器的改口令功能写入，不能由客户端写入");
    // The sets are compared as a whole, so adding, changing and removing a system operator or one
    // of its rights rows are alike a breach.
    if (broken.isEmpty() && !isSys && after.systemRows != before.systemRows)
        broken = QStringLiteral("只有系统管理员可以设定系统管理员，或修改系统管理员的资料和权限");
    if (broken.isEmpty() && !isSys) {
        // Whoever was refused a right the writer lacks is refused it still; an operator made by this
        // statement was refused everything (its rows were completed above).
        const auto grants = [&](const QHash<std::pair<qint64, QString>, bool> &was,
                                const QHash<std::pair<qint64, QString>, bool> &now) {
            // Walks the codes the writer itself was refused before the statement, so a writer
            // cannot first grant itself a right and then pass it on. If writer 7 lacks code 12,
            // and operator 9 was refused it before and is allowed it now, 12 is returned. Deleting
            // the refusing row counts as a grant too, because no entry means allowed.
            for (auto it = was.constBegin(); it != was.constEnd(); ++it) {
                if (it.key().first != self || it.value())
                    continue;
                const QString &code = it.key().second;
                for (const qint64 user : std::as_const(after.operators)) {
                    if (after.systemOperators.contains(user))
                        continue;
                    const bool wasRefused = !before.operators.contains(user) || !was.value({user, code}, true);
                    if (now.value({user, code}, true) && wasRefused)
                        return code;
                }
            }
            return QString();
        };
        const QString function = grants(before.functions, after.functions);
        const QString report = function.isEmpty() ? grants(before.reports, after.reports) : QString();
        if (!function.isEmpty())
            broken = QStringLiteral("不能授予自己没有的权限（功能 %1）").arg(function);
        else if (!report.isEmpty())
            broken = QStringLiteral("不能授予自己没有的权限（报表 %1）").arg(report);
    }
    // runWrite() has filled in its count already; it is set back to zero since nothing of the
    // write remains.
    if (!broken.isEmpty()) {
        undo();
        if (rowsAffected)
            *rowsAffected = 0;
        return refuse(broken);
    }
    // A commit can fail, for example because the database is busy, and would leave the transaction
    // open; it is undone so that the connection can be used again.
    if (!(own ? runNative("COMMIT", &why) : runNative("RELEASE operator_rule", &why))) {
        undo();
        return refuse(why);
    }
    return true;
}

// Runs a text as it is, without translation, cache or rights, so it is meant for the program's own
// SQL. The descriptions are dropped even after a failure, because earlier statements of the text
// may have taken effect.
bool SqliteDb::execNative(const QString &sql, QString *error)
{
    if (!m_db) {
        if (error)
            *error = lastError();
        return false;
    }
    m_operatorsTouched = true;   // runNative tells the other connections once it is committed
    const bool ok = runNative(sql.toUtf8().constData(), error);
    schemaChanged();
    return ok;
}

// The number is the index into the texts and into the cache's slots alike, so the two must keep
// the same order: 0 and 1 begin, 2 commits, 3 rolls back. The slot is filled on its first use.
bool SqliteDb::runTransactionStep(int which, QString *error)
{
    static const char *const texts[] = {"BEGIN IMMEDIATE", "BEGIN DEFERRED", "COMMIT", "ROLLBACK"};
    if (!m_db) {
        if (error)
            *error = lastError();
        return false;
    }
    ProgramScope program(this);
    sqlite3_stmt *&st = m_cache->transaction[size_t(which)];
    int rc = st ? SQLITE_OK : sqlite3_prepare_v3(m_db, texts[which], -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        sqlite3_reset(st);
    }
    // If a commit failed and the transaction is still open, the mark stays set and the operators
    // are not announced yet.
    settleOperators();
    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return true;
    if (error)
        *error = lastError();
    return false;
}

// Takes the write lock right away, so a wait for another writer happens here and not in the middle
// of the batch.
bool SqliteDb::begin(QString *error)
{
    return runTransactionStep(0, error);
}

// A deferred transaction takes no lock until the first statement reads; from then on the reads in
// it see one state of the database.
bool SqliteDb::beginRead(QString *error)
{
    return runTransactionStep(1, error);
}

bool SqliteDb::commit(QString *error)
{
    return runTransactionStep(2, error);
}

// SQLite ends the transaction by itself after some errors, such as a full disk, and a ROLLBACK
// would then fail. So it is asked first, and the result tells whether the connection is free of a
// transaction now.
bool SqliteDb::rollback()
{
    if (!m_db)
        return false;
    if (inTransaction())
        runTransactionStep(3, nullptr);
    return !inTransaction();
}

// Goes through SQLite's own list, which also holds statements outside the cache. Neither the
// bindings nor the held mark are touched, and a reading that was reset this way would start from
// its first row if stepped again, so its HeldRows should be finished.
void SqliteDb::resetBusyStatements()
{
    if (!m_db)
        return;
    for (sqlite3_stmt *st = sqlite3_next_stmt(m_db, nullptr); st; st = sqlite3_next_stmt(m_db, st))
        if (sqlite3_stmt_busy(st))
            sqlite3_reset(st);
}

// SQLite switches autocommit off from BEGIN to COMMIT or ROLLBACK, and a savepoint opened on its
// own does the same.
bool SqliteDb::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool SqliteDb::tableFields(const QString &table, QList<FieldDef> *fields, QString *error)
{
    fields->clear();
    if (!m_db) {
        if (error)
            *error = lastError();
        return false;
    }
    checkSchemaVersion();
    const TableInfo *info = tableInfo(QString(), table, error);
    if (!info)
        return false;
    *fields = info->fields;
    return true;
}

// Reads the list of tables anew on each call, so a table created a moment ago is found. The name
// is compared without regard to case.
bool SqliteDb::tableExists(const QString &table)
{
    return tables().contains(table, Qt::CaseInsensitive);
}

// Leaves out views and SQLite's own tables. A failure gives an empty list, which a caller cannot
// tell from a database without tables.
QStringList SqliteDb::tables()
{
    QStringList names;
    if (!m_db)
        return names;
    ProgramScope program(this);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db,
                           "SELECT name FROM main.sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'",
                           -1, &st, nullptr)
        != SQLITE_OK)
        return names;
    while (sqlite3_step(st) == SQLITE_ROW)
        names << fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return names;
}

qint64 SqliteDb::lastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// Copies the main database into the file at the path, replacing the database that may be there.
// Temporary objects such as the MSysObjects view are not part of it; open() creates that one for
// each connection.
bool SqliteDb::backupTo(const QString &path, QString *error)
{
    if (!m_db) {
        if (error)
            *error = lastError();
        return false;
    }
    sqlite3 *target = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &target,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup *backup = sqlite3_backup_init(target, "main", m_db, "main");
        if (backup) {
            do {
                // The -1 asks for the remaining pages in one step, which ends with SQLITE_DONE.
                // While one of the databases is locked it waits 20 ms and tries again, with no
                // limit on the number of tries.
                rc = sqlite3_backup_step(backup, -1);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                    sqlite3_sleep(20);
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            // Must be called after a failed copy as well, to release the backup. It returns the
            // error of the last step, or SQLITE_OK when the copy was completed.
            rc = sqlite3_backup_finish(backup);
        } else {
            rc = sqlite3_errcode(target);
        }
    }
    // The message belongs to the target's handle, so it is read before that is closed.
    if (rc != SQLITE_OK && error)
        *error = QStringLiteral("%1: %2").arg(path, target ? fromUtf8(sqlite3_errmsg(target)) : fromUtf8(sqlite3_errstr(rc)));
    sqlite3_close(target);
    return rc == SQLITE_OK;
}

// A stored real is seldom exactly a decimal amount. Scaled to the smallest unit, 1229.9999999 lies
// within a thousandth of 1230 and is taken as 1230, while 1230.4 is left to fromDouble(). The
// quick way is kept to amounts below a hundred million, where the scaled product is still precise
// enough for this test.
Currency storedMoney(double v)
{
    if (std::fabs(v) < 1e8) {
        const double scaled = v * double(Currency::Scale);
        const double nearest = std::nearbyint(scaled);
        if (std::fabs(scaled - nearest) < 1e-3)
            return Currency::fromRaw(qint64(nearest));
    }
    return Currency::fromDouble(v);
}
