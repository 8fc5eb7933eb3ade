#include "ShopWriter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// What outlives a writer: pauses are held on a database, not on a writer that may come and go.
struct ShopWriterSlot
{
    QMutex lock;
    QWaitCondition wake;   // work queued, a pause let go, a group ended
    int pauses = 0;
    bool inGroup = false;
    std::weak_ptr<ShopWriter> writer;
};

struct ShopWriter::Work
{
    ModuleCaller caller;
    const TFDServer *owner = nullptr;
    TFDServer::Write write = TFDServer::Write::Exec;
    QCborMap request;
    TFDServer::WriteParams params;   // decoded by the connection, before it queues the write
    TFDServer::StagedSteps *staged = nullptr;
    QCborMap answer;
    TFDServer::ConsoleStatements console;   // a system operator's statements, for its connection to write down
    std::atomic<bool> stopped{false};
    // A condition variable, not a timed semaphore: libstdc++'s timed semaphore wait backs off in
    // sleeps of half the time waited so far, and would wake the connection up to a millisecond late.
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;

    void finish()
    {
        std::lock_guard<std::mutex> locker(doneLock);
        done = true;
        doneWake.notify_one();
    }
    bool waitFinished(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> locker(doneLock);
        return doneWake.wait_for(locker, timeout, [this] { return done; });
    }
};

namespace {

// How often a connection waiting for its write looks whether its client is still there.
constexpr auto WaitCheck = std::chrono::milliseconds(100);
// WAL pages after which it is copied back at the next quiet moment (SQLite's own default for its
// automatic checkpoint), and after which it is copied back even while counters save (128 MiB of
// 4 KiB pages). A copy writes every page once however often it was saved meanwhile, and syncs
// the database file, which holds up the WAL's syncs beside it: at 16 MiB, 32 counters saving
// started one every fraction of a second and their slowest saves waited 13 to 26 ms for it,
// 8 to 9 ms at 128 MiB.
constexpr int CheckpointPages = 1000;
constexpr int CheckpointPagesAtMost = 32768;
constexpr int CatchUpPages = 256;   // what the writer copies back itself, to let the WAL start over
constexpr qint64 QuietMs = 200;
constexpr int WriterCacheKiB = 8 * 1024;
// An operator whose writes took more than this of the writer lately has its next write run in a
// group of its own: a save of the shop's counters takes a few milliseconds.
constexpr double HeavyUsageMs = 500;
constexpr double UsageHalfLifeMs = 10000;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QCborMap failure(const QString &error)
{
    QCborMap response;
    response.insert(QLatin1String("ok"), false);
    response.insert(QLatin1String("error"), error);
    return response;
}

QMutex registryLock;

ShopWriterSlot *slotLocked(const QString &databasePath)
{
    static QHash<QString, ShopWriterSlot *> perDatabase;
    const QString key = QDir::cleanPath(QFileInfo(databasePath).absoluteFilePath());
    ShopWriterSlot *&slot = perDatabase[key];
    if (!slot)
        slot = new ShopWriterSlot;   // one per database file for the life of the process
    return slot;
}

} // namespace

std::shared_ptr<ShopWriter> ShopWriter::forDatabase(const QString &programFolder, const QString &databasePath)
{
    QMutexLocker locker(&registryLock);
    ShopWriterSlot *slot = slotLocked(databasePath);
    if (std::shared_ptr<ShopWriter> writer = slot->writer.lock())
        return writer;
    std::shared_ptr<ShopWriter> writer(new ShopWriter(programFolder, databasePath, slot));
    slot->writer = writer;
    return writer;
}

ShopWriter::ShopWriter(const QString &programFolder, const QString &databasePath, ShopWriterSlot *slot)
    : m_programFolder(programFolder)
    , m_databasePath(databasePath)
    , m_slot(slot)
{
    m_checkpointer = std::thread([this] { checkpoints(); });
    m_syncer = std::thread([this] { syncs(); });
    m_thread = std::thread([this] { loop(); });
}

ShopWriter::~ShopWriter()
{
    {
        QMutexLocker locker(&m_slot->lock);
        m_stop = true;
        m_slot->wake.wakeAll();
    }
    m_thread.join();
    {
        QMutexLocker locker(&m_checkpointLock);
        m_checkpointStop = true;
        m_checkpointWake.wakeAll();
    }
    m_checkpointer.join();
    {
        QMutexLocker locker(&m_syncLock);
        m_syncStop = true;
        m_syncWake.wakeAll();
    }
    m_syncer.join();
    if (m_walFd >= 0)
        ::close(m_walFd);
}

int ShopWriter::walGrown(void *self, sqlite3 *db, const char *name, int pages)
{
    Q_UNUSED(db);
    Q_UNUSED(name);
    auto *writer = static_cast<ShopWriter *>(self);
    QMutexLocker locker(&writer->m_checkpointLock);
    // While counters save, a checkpoint rarely catches up with the last frame, so the WAL does not
    // start over and `pages` keeps counting frames already copied back: counting those would run
    // a checkpoint (and a sync of the database file) after every commit.
    if (pages < writer->m_backfilled)
        writer->m_backfilled = 0;   // the WAL started over
    const int before = writer->m_walPages;
    writer->m_walFrames = pages;
    writer->m_walPages = pages - writer->m_backfilled;
    writer->m_lastCommit = steadyMs();
    writer->m_copyStalled = false;
    // Only when the first mark is passed or the WAL is long: between them the checkpoint thread
    // waits for a quiet moment on its own clock, and waking it at every commit would cost each
    // one two thread switches.
    const bool passed = before < CheckpointPages && writer->m_walPages >= CheckpointPages;
    const bool longWal = writer->m_walFrames >= CheckpointPagesAtMost && writer->m_walPages > CatchUpPages;
    if (passed || longWal)
        writer->m_checkpointWake.wakeAll();
    return SQLITE_OK;
}

// PASSIVE: copies what no reader still needs and never waits for anyone; the writer goes on
// committing meanwhile. Copying back writes every page a second time and syncs the database
// file, which slows the syncs of the commits beside it: it waits for a pause in the saves unless
// the WAL has grown large.
void ShopWriter::checkpoints()
{
    SqliteDb db;
    for (;;) {
        {
            QMutexLocker locker(&m_checkpointLock);
            for (;;) {
                if (m_checkpointStop)
                    return;
                if (m_walPages >= CheckpointPagesAtMost)
                    break;
                // A long WAL is copied back again and again, each time what was added during the
                // last copy, until the rest is small enough for the writer to copy between two
                // groups and let the WAL start over: else under steady saves it grows without end.
                if (m_walFrames >= CheckpointPagesAtMost && m_walPages > CatchUpPages && !m_copyStalled)
                    break;
                if (m_walPages < CheckpointPages) {
                    m_checkpointWake.wait(&m_checkpointLock);
                    continue;
                }
                const qint64 quiet = steadyMs() - m_lastCommit;
                if (quiet >= QuietMs)
                    break;
                m_checkpointWake.wait(&m_checkpointLock, QDeadlineTimer(QuietMs - quiet));
            }
            m_walPages = 0;
        }
        QString error;
        if (!db.isOpen() && !db.open(m_databasePath, SqliteDb::OpenMode::ReadWrite, &error)) {
            qWarning("Shop writer: cannot open the database for checkpoints: %s", qPrintable(error));
            continue;
        }
        copyBack(db);
    }
}

void ShopWriter::copyBack(SqliteDb &db)
{
    int logPages = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        qWarning("Shop writer: checkpoint failed: %s", sqlite3_errstr(rc));
    QMutexLocker locker(&m_checkpointLock);
    // Nothing more could be copied (a reader still needs the rest): no new attempt until a commit.
    m_copyStalled = rc != SQLITE_OK || copied <= m_backfilled;
    if (rc != SQLITE_OK || copied == 0)
        return;
    if (copied <= m_walFrames) {   // else the WAL started over meanwhile
        m_backfilled = copied;
        m_walPages = m_walFrames - copied;
    }
}

QCborMap ShopWriter::run(TFDServer *module, TFDServer::Write write, const QCborMap &request, TFDServer::StagedSteps *staged)
{
    Work work;
    work.owner = module;
    work.write = write;
    work.request = request;
    work.params = TFDServer::decodeWriteParams(write, request);
    work.staged = staged;
    work.caller = module->caller();
    const std::function<bool()> gone = work.caller.cancelled;
    // Stopped from outside (the console drops the connection) or the client has gone.
    work.caller.cancelled = [&work, gone] { return work.stopped.load() || (gone && gone()); };
    {
        QMutexLocker locker(&m_slot->lock);
        m_queue.push_back(&work);
        m_slot->wake.wakeAll();
    }
    while (!work.waitFinished(WaitCheck)) {
        // While the writer is paused a client that leaves must not hold its thread.
        if (work.caller.cancelled() && withdraw(&work))
            return failure(QStringLiteral("The client has gone; its request was not run"));
    }
    // Once the answer is known (a group can still fail at its commit or sync), and off the writer.
    module->recordConsole(work.console, work.answer.value(QLatin1String("ok")).toBool());
    return work.answer;
}

bool ShopWriter::withdraw(Work *work)
{
    QMutexLocker locker(&m_slot->lock);
    const auto it = std::find(m_queue.begin(), m_queue.end(), work);
    if (it == m_queue.end())
        return false;   // already in a group: its answer comes
    m_queue.erase(it);
    return true;
}

void ShopWriter::interrupt(const TFDServer *module)
{
    QMutexLocker locker(&m_slot->lock);
    for (Work *work : m_queue)
        if (work->owner == module)
            work->stopped = true;
    QMutexLocker running(&m_runningLock);
    if (m_running && m_running->owner == module)
        m_running->stopped = true;
}

int ShopWriter::waiting() const
{
    QMutexLocker locker(&m_slot->lock);
    return int(m_queue.size());
}

void ShopWriter::loop()
{
    m_module.reset(new TFDServer(m_programFolder, TFDServer::WriterOwned{}));
    if (m_module->m_db.isOpen()) {
        // Until the WAL can be synced here, every commit syncs it before it returns.
        QString error;
        if (!m_module->m_db.execNative(QStringLiteral("PRAGMA synchronous = FULL"), &error))
            qWarning("Shop writer: %s", qPrintable(error));
        // The pages every save touches (members, their movements and indexes) stay in the writer's
        // own cache instead of being read from the file again for every group.
        if (!m_module->m_db.execNative(QStringLiteral("PRAGMA cache_size = -%1").arg(WriterCacheKiB), &error))
            qWarning("Shop writer: %s", qPrintable(error));
        // No write is kept that leaves the books out of balance. Without the guard the writer
        // would store whatever it is sent: it then refuses every write instead.
        if (!m_module->keepBooks(&error)) {
            qWarning("Shop writer: the books cannot be guarded: %s", qPrintable(error));
            m_booksError = error;
        }
        // Replaces SQLite's automatic checkpoint, which would run inside a commit.
        sqlite3_wal_hook(m_module->m_db.handle(), &ShopWriter::walGrown, this);
        syncWalHere();
    }
    std::vector<Work *> group;   // run in the transaction now open, in the order they came
    for (;;) {
        std::deque<Work *> arrived;
        bool gather = false;
        {
            QMutexLocker locker(&m_slot->lock);
            for (;;) {
                const bool paused = m_slot->pauses > 0 && !m_stop;
                if (!paused && !m_queue.empty())
                    break;   // more to run
                if (!group.empty() && (paused || m_stop || !m_syncRunning))
                    break;   // time to commit
                if (group.empty() && m_stop)
                    break;
                m_slot->wake.wait(&m_slot->lock);
            }
            if (group.empty() && m_queue.empty())
                break;   // stopping, and nobody waits
            if (m_slot->pauses == 0 || m_stop)
                arrived.swap(m_queue);
            // The operators who used the writer least go first (in the order they came among equals).
            const qint64 now = steadyMs();
            std::stable_sort(arrived.begin(), arrived.end(), [this, now](const Work *a, const Work *b) {
                return usage(a->caller.operatorAutId, now) < usage(b->caller.operatorAutId, now);
            });
            m_slot->inGroup = true;
            // While the previous group's sync runs, this one would only wait for it: it stays open
            // and takes in what comes meanwhile, so that one sync serves them all.
            gather = m_syncRunning && m_slot->pauses == 0 && !m_stop;
        }
        if (!arrived.empty()) {
            runInto(group, arrived, gather);
            if (gather && !group.empty())
                continue;
        }
        const bool committed = commitGroup(group);
        {
            QMutexLocker locker(&m_slot->lock);
            m_slot->inGroup = false;
            m_slot->wake.wakeAll();
        }
        if (committed && m_walFd >= 0) {
            QMutexLocker locker(&m_syncLock);
            m_unsynced.insert(m_unsynced.end(), group.begin(), group.end());
            m_syncRunning = true;
            m_syncWake.wakeOne();
        } else {
            for (Work *work : group)
                work->finish();   // the work belongs to its connection again
            if (committed && m_walFd < 0)
                syncWalHere();   // the first commit has made the WAL
        }
        group.clear();
        finishCheckpoint();
    }
    waitSynced();
    m_module.reset();
}

void ShopWriter::syncWalHere()
{
    SqliteDb &db = m_module->m_db;
    const char *databaseName = sqlite3_db_filename(db.handle(), "main");
    const char *walName = databaseName && *databaseName ? sqlite3_filename_wal(databaseName) : nullptr;
    if (!walName)
        return;
    const int fd = ::open(walName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;   // no WAL yet (or not in WAL mode): commits go on syncing it themselves
    // The WAL's name in its folder must survive a power loss as well as its frames.
    const QString folder = QFileInfo(QString::fromLocal8Bit(walName)).absolutePath();
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool folderSynced = folderFd >= 0 && ::fsync(folderFd) == 0;
    if (folderFd >= 0)
        ::close(folderFd);
    QString error;
    if (!folderSynced || !db.execNative(QStringLiteral("PRAGMA synchronous = NORMAL"), &error)) {
        ::close(fd);
        return;
    }
    m_walFd = fd;
}

// Takes every group committed and not yet synced, syncs the WAL once for all of them and answers
// them. A failed sync answers a failure that says the save may still have been stored: the frames
// are in the WAL and other connections may already have read them.
void ShopWriter::syncs()
{
    for (;;) {
        std::vector<Work *> batch;
        {
            QMutexLocker locker(&m_syncLock);
            while (m_unsynced.empty() && !m_syncStop)
                m_syncWake.wait(&m_syncLock);
            if (m_unsynced.empty())
                return;
            batch.swap(m_unsynced);
            ++m_answering;
        }
        if (::fdatasync(m_walFd) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            qWarning("Shop writer: the WAL could not be synced: %s", qPrintable(reason));
            for (Work *work : batch)
                if (work->answer.value(QLatin1String("ok")).toBool())
                    work->answer = failure(QStringLiteral("The disk did not confirm the save (%1): it may have been stored; "
                                                          "look before saving it again")
                                               .arg(reason));
        }
        {
            QMutexLocker locker(&m_syncLock);
            if (m_unsynced.empty())
                m_syncRunning = false;
        }
        {
            // First the writer: a group kept open for this sync may now commit, while the
            // connections of this one are woken.
            QMutexLocker locker(&m_slot->lock);
            m_slot->wake.wakeAll();
        }
        for (Work *work : batch)
            work->finish();
        QMutexLocker locker(&m_syncLock);
        --m_answering;
        m_syncWake.wakeAll();
    }
}

void ShopWriter::waitSynced()
{
    QMutexLocker locker(&m_syncLock);
    while (m_syncRunning || m_answering > 0)
        m_syncWake.wait(&m_syncLock);
}

// Under steady saves the checkpoint thread never copies the last frames (the next group has
// added more by then), the WAL never starts over and grows without end. When little is left, the
// writer copies that rest itself between two groups, so that its next transaction starts the WAL
// over.
void ShopWriter::finishCheckpoint()
{
    {
        QMutexLocker locker(&m_checkpointLock);
        if (m_walFrames < CheckpointPagesAtMost || m_walPages > CatchUpPages)
            return;
    }
    if (m_module->m_db.isOpen())
        copyBack(m_module->m_db);
}

void ShopWriter::runInto(std::vector<Work *> &group, std::deque<Work *> &arrived, bool gathering)
{
    SqliteDb &db = m_module->m_db;
    std::vector<Work *> pending;
    for (Work *work : arrived) {
        if (!work->stopped && m_booksError.isEmpty()) {
            pending.push_back(work);
            continue;
        }
        work->answer = failure(m_booksError.isEmpty()
                                   ? QStringLiteral("The request was stopped before it ran")
                                   : QStringLiteral("账目检查无法启用，服务器不保存任何写入：%1").arg(m_booksError));
        work->finish();
    }
    while (!pending.empty()) {
        QString error;
        if (!db.inTransaction() && (!db.isOpen() || !db.begin(&error))) {
            const QString reason = db.isOpen() ? error : m_module->m_openError;
            for (Work *work : pending) {
                work->answer = failure(reason);
                work->finish();
            }
            return;
        }
        std::optional<size_t> lost;
        for (size_t at = 0; at < pending.size(); ++at) {
            Work *work = pending[at];
            const qint64 started = steadyMs();
            const auto another = [work](const Work *w) { return w->caller.operatorAutId != work->caller.operatorAutId; };
            if (heavy(work, started)) {
                // The group is committed without it, and another operator's save that came while
                // its operator's writes ran goes before it: its operator's write may run long, and
                // the other operators' saves are not to wait for it. (One operator's own saves
                // still share their groups.)
                QMutexLocker locker(&m_slot->lock);
                if (std::any_of(group.begin(), group.end(), another) || std::any_of(pending.begin(), pending.begin() + qsizetype(at), another)
                    || std::any_of(m_queue.begin(), m_queue.end(), another)) {
                    m_queue.insert(m_queue.begin(), pending.begin() + qsizetype(at), pending.end());
                    pending.resize(at);
                    if (group.empty() && pending.empty() && db.inTransaction())
                        db.rollback();   // nothing has run in it
                    break;
                }
            }
            {
                QMutexLocker running(&m_runningLock);
                m_running = work;
            }
            work->answer = m_module->runInGroup(work->caller, work->write, work->request, work->staged, &work->params,
                                                &work->console);
            {
                QMutexLocker running(&m_runningLock);
                m_running = nullptr;
            }
            const qint64 ended = steadyMs();
            used(work->caller.operatorAutId, ended - started, ended);
            if (!db.inTransaction()) {
                lost = at;
                break;
            }
            if (gathering && !m_syncRunning && at + 1 < pending.size()) {
                // The sync this group waited for has ended: it commits now, and what has not run
                // yet waits at the head of the queue for the next one.
                QMutexLocker locker(&m_slot->lock);
                m_queue.insert(m_queue.begin(), pending.begin() + qsizetype(at + 1), pending.end());
                pending.resize(at + 1);
                break;
            }
        }
        if (!lost) {
            group.insert(group.end(), pending.begin(), pending.end());
            return;
        }
        // SQLite took the whole transaction down with the write that was stopped (a time limit, a
        // client gone): that one keeps its failure, the others of the group run again.
        Work *failed = pending[*lost];
        pending.erase(pending.begin() + qsizetype(*lost));
        pending.insert(pending.begin(), group.begin(), group.end());
        group.clear();
        failed->finish();
    }
}

double ShopWriter::usage(qint64 operatorAutId, qint64 now)
{
    const auto it = m_usage.find(operatorAutId);
    if (it == m_usage.end())
        return 0;
    if (now > it->at) {
        it->ms *= std::exp2(-double(now - it->at) / UsageHalfLifeMs);
        it->at = now;
    }
    return it->ms;
}

void ShopWriter::used(qint64 operatorAutId, qint64 ms, qint64 now)
{
    if (ms <= 0 && !m_usage.contains(operatorAutId))
        return;
    const double before = usage(operatorAutId, now);
    m_usage[operatorAutId] = {before + double(ms), now};
    // Operators whose use has faded are forgotten, so the table stays small.
    if (m_usage.size() > 1000)
        m_usage.removeIf([](const auto &it) { return it.value().ms < 1; });
}

bool ShopWriter::heavy(const Work *work, qint64 now)
{
    return usage(work->caller.operatorAutId, now) > HeavyUsageMs;
}

bool ShopWriter::commitGroup(std::vector<Work *> &group)
{
    SqliteDb &db = m_module->m_db;
    if (group.empty())
        return false;
    QString error;
    if (db.commit(&error))
        return true;
    db.rollback();
    for (Work *work : group)
        work->answer = failure(QStringLiteral("Nothing was stored: %1").arg(error));
    return false;
}

ShopWriter::Pause::Pause(const QString &databasePath)
{
    {
        QMutexLocker locker(&registryLock);
        m_slot = slotLocked(databasePath);
    }
    QMutexLocker locker(&m_slot->lock);
    ++m_slot->pauses;
    while (m_slot->inGroup)
        m_slot->wake.wait(&m_slot->lock);
}

ShopWriter::Pause::~Pause()
{
    QMutexLocker locker(&m_slot->lock);
    --m_slot->pauses;
    m_slot->wake.wakeAll();
}
