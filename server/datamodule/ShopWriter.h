#pragma once

#include "UFDServerDM.h"

#include <QCborMap>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

struct ShopWriterSlot;

// The one writer of a shop database. Connection threads hand it their writes (apply, exec, batch)
// and wait; it runs every write waiting at that moment in one BEGIN IMMEDIATE transaction, each in
// a savepoint of its own that is rolled back when it fails, and commits once. Eight counters saving
// at once thus share one sync instead of queueing for eight, and never meet a lock held by another
// connection of the server. A connection waits for its own write, so its next request sees it and
// its requests keep their order.
//
// Nothing is answered before it is durable, but the writer does not wait for the disk: COMMIT
// writes the group's frames to the WAL (synchronous = NORMAL), a sync thread makes the WAL durable
// (fdatasync) and only then answers the group. While that sync runs the writer keeps its next
// group open and runs in it whatever comes meanwhile, then commits it when the sync has ended, so
// that one sync serves all of them. A sync covers every frame written before it began. Until its
// sync returns a group is visible to readers, not acknowledged: a power loss in that millisecond
// loses saves that nobody was told had been stored.
//
// The WAL is copied back into the database by a thread of its own, so that no commit waits for
// that copy and its sync.
//
// The writer is shared fairly between operators: the writes waiting are taken in the order of how
// little writer time their operators have used lately, and the write of an operator who has used
// much is not run in a group with other operators' writes: those are committed first. One operator's slow
// writes thus hold another's save for at most the one that is running (a write's own time limit,
// ModuleLimits::writeMs).
//
// One writer per database file, shared by the modules that use it and ended with the last one.
class ShopWriter
{
public:
    static std::shared_ptr<ShopWriter> forDatabase(const QString &programFolder, const QString &databasePath);
    ~ShopWriter();
    ShopWriter(const ShopWriter &) = delete;
    ShopWriter &operator=(const ShopWriter &) = delete;

    // Runs one write of `module`'s connection under its caller; returns the answer once the group
    // it ran in is durable (or has failed). A write still waiting when its client has gone is not run.
    QCborMap run(TFDServer *module, TFDServer::Write write, const QCborMap &request, TFDServer::StagedSteps *staged);
    // Stops the write of `module` (waiting or running); safe from any thread.
    void interrupt(const TFDServer *module);
    // Writes handed in and not yet taken into a group (tests).
    int waiting() const;

    // While one is held, the writer of that database starts no group (it finishes the one it
    // runs first): maintenance that writes the shop database itself never meets a lock held by a
    // counter's save, and no save waits in a busy handler for it. Holds even when no writer runs.
    class Pause
    {
    public:
        explicit Pause(const QString &databasePath);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        ShopWriterSlot *m_slot;
    };

private:
    struct Work;
    ShopWriter(const QString &programFolder, const QString &databasePath, ShopWriterSlot *slot);
    void loop();
    void checkpoints();
    static int walGrown(void *self, struct sqlite3 *db, const char *name, int pages);
    void finishCheckpoint();
    // A PASSIVE checkpoint on `db`, and what it copied back noted.
    void copyBack(SqliteDb &db);
    // Runs `arrived` in the open transaction (begun when none is), each in a savepoint of its own,
    // and adds them to `group`; what fails before it is in the transaction is answered at once.
    // `gathering`: the group waits for a sync; once that has ended, the rest goes back to the queue.
    void runInto(std::vector<Work *> &group, std::deque<Work *> &arrived, bool gathering);
    // Whether the group's transaction was committed: its writes then wait for the WAL's sync.
    bool commitGroup(std::vector<Work *> &group);
    // Switches commits to writing the WAL without syncing it, once the WAL can be synced here.
    void syncWalHere();
    void syncs();
    void waitSynced();
    bool withdraw(Work *work);
    // Writer time an operator has used lately (ms, halved every UsageHalfLifeMs); writer thread only.
    double usage(qint64 operatorAutId, qint64 now);
    void used(qint64 operatorAutId, qint64 ms, qint64 now);
    bool heavy(const Work *work, qint64 now);
    struct Usage
    {
        double ms = 0;
        qint64 at = 0;
    };

    QString m_programFolder;
    QString m_databasePath;
    ShopWriterSlot *m_slot;
    std::deque<Work *> m_queue;   // guarded by the slot's lock
    bool m_stop = false;
    QMutex m_runningLock;         // guards m_running against interrupt()
    Work *m_running = nullptr;
    std::unique_ptr<TFDServer> m_module;
    QHash<qint64, Usage> m_usage;
    QString m_booksError;         // why the books cannot be guarded: every write is refused
    QMutex m_checkpointLock;
    QWaitCondition m_checkpointWake;
    int m_walPages = 0;        // not yet copied back, after the last commit
    int m_walFrames = 0;       // in the WAL after the last commit, copied back or not
    int m_backfilled = 0;      // frames of the WAL the last checkpoint copied back
    bool m_copyStalled = false;   // the last copy got no further; cleared by the next commit
    qint64 m_lastCommit = 0;   // steady ms
    bool m_checkpointStop = false;
    int m_walFd = -1;             // the WAL, opened here to sync it; -1 while commits sync it themselves
    QMutex m_syncLock;
    QWaitCondition m_syncWake;    // a group to sync, or one synced
    std::vector<Work *> m_unsynced;   // committed, not yet durable
    std::atomic<bool> m_syncRunning{false};   // committed groups not yet synced
    int m_answering = 0;          // synced groups being answered
    bool m_syncStop = false;
    std::thread m_thread;
    std::thread m_checkpointer;
    std::thread m_syncer;
};
