/*
 * Keeps the process-wide counts of cursor connections, staged bytes and logins, and decides
 * whether one more may be taken. All functions work on a single State: connections and bytes are
 * atomic counters, settings and logins lie under its mutex. Each take that returned true needs one
 * matching give, or its share stays used up.
 */
#include "ServerBudget.h"

#include "common/SqliteMemory.h"

#include <QHash>
#include <QMutex>

#include <sys/resource.h>

#include <atomic>

namespace serverbudget {

namespace {

// The connections' own share is ConnectionGate's; the cursors get a third of what is left after
// the program's own files.
constexpr qint64 FilesKeptFree = 200;
constexpr int MostReaders = 4000;

struct State
{
    QMutex mutex;
    Settings settings;
    int readerLimit = 0;
    std::atomic<int> readers{0};
    std::atomic<qint64> staged{0};
    QHash<qint64, int> loginsOfOperator;    // under mutex
    QHash<QString, int> loginsFromAddress;
};

// The limit as the process has it now (the server raises its soft limit at the start).
int limitFromFiles()
{
    rlimit files{};
    // An unreadable or unlimited file limit gives the upper bound.
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return MostReaders;
    return readersForFileLimit(qint64(files.rlim_cur));
}

State &state()
{
    static State s;
    // Runs once, before any caller can get hold of `s`, so it needs no lock. The limit is thus
    // usable even before configure().
    static const bool once = [] {
        s.readerLimit = limitFromFiles();
        return true;
    }();
    Q_UNUSED(once);
    return s;
}

} // namespace

// With 3200 files, 3000 remain after the reserve and a third, 1000, is divided by FilesPerReader.
// Below 200 files the figure turns negative and is raised to 1.
int readersForFileLimit(qint64 openFiles)
{
    return int(qBound(qint64(1), (openFiles - FilesKeptFree) / 3 / FilesPerReader, qint64(MostReaders)));
}

// A lowered limit takes nothing back; it only refuses new takers until enough has been returned.
void configure(const Settings &settings)
{
    State &s = state();
    QMutexLocker locker(&s.mutex);
    s.settings = settings;
    s.readerLimit = limitFromFiles();
    // Past it an allocation fails and its statement ends with "out of memory", while the others go on.
    sqlitememory::setLimit(settings.heapBytes);
}

Settings settings()
{
    State &s = state();
    QMutexLocker locker(&s.mutex);
    return s.settings;
}

bool takeReader()
{
    State &s = state();
    const int limit = readerLimit();
    int now = s.readers.load();
    do {
        if (now >= limit)
            return false;
    } while (!s.readers.compare_exchange_weak(now, now + 1));
    return true;
}

void giveReader()
{
    state().readers.fetch_sub(1);
}

int readers()
{
    return state().readers.load();
}

int readerLimit()
{
    State &s = state();
    QMutexLocker locker(&s.mutex);
    return s.readerLimit;
}

bool takeStaged(qint64 bytes)
{
    State &s = state();
    // settings() locks the mutex itself, so it must not be held here.
    const qint64 limit = settings().stagedBytes;
    qint64 now = s.staged.load();
    do {
        // Reaching the limit exactly is allowed: with 70 of 100 taken, 30 more pass and 31 do not.
        if (now + bytes > limit)
            return false;
    } while (!s.staged.compare_exchange_weak(now, now + bytes));
    return true;
}

void giveStaged(qint64 bytes)
{
    state().staged.fetch_sub(bytes);
}

bool takeLogin(const QString &address, qint64 operatorAutId, QString *why)
{
    State &s = state();
    QMutexLocker locker(&s.mutex);
    // Looking up a missing key inserts it with 0. A refusal removes such entries again, or failed
    // logins would fill the tables.
    int &byOperator = s.loginsOfOperator[operatorAutId];
    int &byAddress = s.loginsFromAddress[address];
    if (byOperator >= s.settings.loginsPerOperator || byAddress >= s.settings.loginsPerAddress) {
        if (why)
            *why = byOperator >= s.settings.loginsPerOperator
                ? QStringLiteral("这个操作员已登录的连接达到上限（%1 个），请先退出不用的连接").arg(s.settings.loginsPerOperator)
                : QStringLiteral("这台电脑已登录的连接达到上限（%1 个），请先退出不用的连接").arg(s.settings.loginsPerAddress);
        if (byOperator == 0)
            s.loginsOfOperator.remove(operatorAutId);
        if (byAddress == 0)
            s.loginsFromAddress.remove(address);
        return false;
    }
    ++byOperator;
    ++byAddress;
    return true;
}

// Needs the same address and operator as the take. Unknown keys are ignored, and a count that
// reaches 0 leaves the table.
void giveLogin(const QString &address, qint64 operatorAutId)
{
    State &s = state();
    QMutexLocker locker(&s.mutex);
    const auto op = s.loginsOfOperator.find(operatorAutId);
    if (op != s.loginsOfOperator.end() && --op.value() <= 0)
        s.loginsOfOperator.erase(op);
    const auto from = s.loginsFromAddress.find(address);
    if (from != s.loginsFromAddress.end() && --from.value() <= 0)
        s.loginsFromAddress.erase(from);
}

} // namespace serverbudget
