#pragma once

#include "common/SqliteDb.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <memory>
#include <vector>

// Results sent a page at a time, and the totals of a whole result (its row count and column sums).
//
// Each cursor reads on a database connection of its own, in one read transaction: every page of
// it comes from the same snapshot of the database, whatever other counters (or this counter's own
// saves, on the module's connection) write meanwhile. The statement is held between pages, so the
// server keeps no rows: a page is read from the statement when it is asked for. A cursor ends
// with its last row, when the client closes it, when it has not been read from for
// CursorIdleMs, when it was opened longer ago than the server's cursor life (however often it is
// read: its snapshot holds the write-ahead log from starting over), when more than MaxCursors are
// open on the connection (the one read longest ago goes), and with the connection. Cursors opened
// one after another count as one: once the connection has held cursors without a break for the
// cursor life, all of them end. The cursors
// of the whole server share a number of database connections (serverbudget): past it an open
// that needs one is refused.
class ResultCursors
{
public:
    static constexpr int MaxCursors = 8;
    static constexpr int MaxPageRows = 10000;
    static constexpr qint64 PageBytes = 8 << 20;     // a page stops early above this
    static constexpr qint64 CursorIdleMs = 10 * 60 * 1000;

    // What a paged or totalled open asks for, read from the request.
    struct Request
    {
        QString sql;
        QVariantList params;
        int pageSize = 0;        // 0: every row in the first answer
        bool count = false;
        QStringList sums;
    };
    // false with the reason when `pageSize`, `count` or `sums` is malformed; `*wanted` false when
    // the request asks for none of them (the ordinary open).
    static bool readRequest(const QCborMap &request, const QString &sql, const QVariantList &params, Request *out,
                            bool *wanted, QString *error);

    using FieldsEncoder = std::function<QByteArray(const QString &sql, const QList<FieldDef> &fields)>;
    ResultCursors(const QString &databasePath, FieldsEncoder encodeFields, std::function<qint64()> clock = {});
    ~ResultCursors();
    ResultCursors(const ResultCursors &) = delete;
    ResultCursors &operator=(const ResultCursors &) = delete;

    // The answer frame of an open with a page size or totals. An empty frame with `*streamable`
    // false: the statement has columns typed by their values, which only the whole result can
    // type; the caller answers it whole (totalsOf() gives its totals).
    QByteArray open(const Request &request, const QCborValue &id, bool *streamable, QString *refusal);
    // The answer frames of "fetch" and "closeCursor".
    QByteArray fetch(const QCborMap &request, const QCborValue &id, QString *refusal);
    QByteArray close(const QCborMap &request, const QCborValue &id, QString *refusal);

    // Whose statements the cursors run, and under which limits (SqliteDb::Caller, setTimeLimit,
    // setCancelCheck): set for each request of the client.
    void setRules(const SqliteDb::Caller &caller, int timeLimitMs, std::function<bool()> cancelled);

    // Ends cursors not read from for CursorIdleMs, or older than the server's cursor life.
    void expire();
    int openCursors() const { return int(m_cursors.size()); }
    // Makes a running statement of any cursor give up; safe from any thread.
    void interrupt();

    // The "count" and "sums" entries of an answer, as CBOR key/value bytes, computed from rows at
    // hand (a result answered whole). false with the reason for a sum over a column that is no number.
    static bool totalsOf(const Request &request, const DataPacket &packet, QByteArray *entries, int *entryCount,
                         QString *error);

private:
    struct Reader;
    struct Cursor;

    std::unique_ptr<Reader> takeReader(QString *error);
    void giveBack(std::unique_ptr<Reader> reader);
    bool totals(Reader &reader, const Request &request, const QList<FieldDef> &fields, QByteArray *entries,
                int *entryCount, QString *error);
    QByteArray writePage(Reader &reader, const QByteArray &head, int headEntries, int pageSize, qint64 cursorId,
                         bool *more, QString *error);
    void closeCursor(std::list<Cursor>::iterator it);
    void applyRules(Reader &reader) const;
    qint64 now() const;

    QString m_path;
    SqliteDb::Caller m_caller = SqliteDb::Caller::Program;
    int m_timeLimitMs = 0;
    std::function<bool()> m_cancelled;
    FieldsEncoder m_encodeFields;
    std::function<qint64()> m_clock;
    std::list<Cursor> m_cursors;                   // the most recently read first
    // Since when this connection has held a cursor without a break: a chain of cursors, each
    // opened before the last ended, holds a snapshot as long as one cursor alone would.
    qint64 m_heldSince = 0;
    std::vector<std::unique_ptr<Reader>> m_idle;   // connections kept for the next cursor
    qint64 m_nextId = 1;
    QList<sqlite3 *> m_live;                       // every connection open, for interrupt()
    mutable QMutex m_handles;                      // guards the connections against interrupt()
};
