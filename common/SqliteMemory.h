#pragma once

#include <QtGlobal>

// The server's memory budget: SQLite's memory in this process, all connections together, and
// beside it what the server holds for its clients outside SQLite (the request frame being read, the
// rows and the answer being built and sent). Past the limit (0: none) an allocation of SQLite
// fails and only the statement that asked for it ends, with "out of memory"; a hold that would pass
// it is refused and its request with it. Counted from SQLite's first use through SqliteDb.
namespace sqlitememory {

void setLimit(qint64 bytes);
qint64 limit();   // 0: none
qint64 inUse();

// Bytes of memory held outside SQLite, counted under the same limit.
bool take(qint64 bytes);    // false: they would pass the limit; nothing is counted
void count(qint64 bytes);   // counted whatever the limit (memory that is there already)
void give(qint64 bytes);

// What one holder counts, given back when it goes.
class Held
{
public:
    Held() = default;
    ~Held() { clear(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    bool grow(qint64 more);     // take(): false leaves the count as it was
    void setTo(qint64 bytes);   // counts exactly this many, whatever the limit
    void clear() { setTo(0); }
    qint64 bytes() const { return m_bytes; }

private:
    qint64 m_bytes = 0;
};

// The request being served on this thread: what its work makes outside SQLite (rows read, the
// answer written) is counted on `held` while the scope lasts. Scopes do not nest.
class RequestScope
{
public:
    explicit RequestScope(Held *held);
    ~RequestScope();
    RequestScope(const RequestScope &) = delete;
    RequestScope &operator=(const RequestScope &) = delete;
};
// Counts `more` bytes on this thread's request; false: no room under the limit (the request is to
// be refused). Without a request scope nothing is counted and the answer is true.
bool holdMore(qint64 more);
// Answers being written are counted a step at a time, not a row at a time.
inline constexpr qint64 HoldStep = 256 << 10;
// Why a request was refused whose rows or answer found no room.
const char *const NoRoom = "服务器内存已达上限，这个请求的结果没有发送，请稍后再试或一次少取一些行";

} // namespace sqlitememory
