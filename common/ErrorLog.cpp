/*
 * Writes time-stamped messages into INI log files, either at once on the caller's thread or
 * through a queue. A posted entry is counted against its cause and queued, and one background
 * thread takes the whole queue and rewrites each log file once for it. Entries over the limit are
 * only counted, and the count becomes an entry of its own later. Both ways end in addEntry inside
 * IniFile::edit, whose lock keeps them from undoing each other in one file. Queue, windows and
 * counters share one mutex, released while files are written.
 */
#include "ErrorLog.h"

#include "IniFile.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <chrono>
#include <thread>

namespace errorlog {

namespace {

// A 1200-character message becomes its first 1000 characters plus " ... (1200 characters)", so the
// stored text runs slightly past MaxMessageLength.
QString cut(const QString &message)
{
    if (message.size() <= MaxMessageLength)
        return message;
    return message.left(MaxMessageLength) + QStringLiteral(" ... (%1 characters)").arg(message.size());
}

// One entry into an open log: a key of its own within its second, the oldest dropped past the bound.
void addEntry(IniFile &ini, const QString &section, const QString &message, const QDateTime &when)
{
    const QString second = when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString key = second;
    for (int n = 2; ini.contains(section, key); ++n)
        key = second + QStringLiteral(" #%1").arg(n);
    ini.setValue(section, key, cut(message));
    QStringList keys = ini.keys(section);
    // setValue puts a new key after the existing ones, so the front of the list is the oldest.
    // With 2001 keys only keys[0] goes; below the bound the signed difference is negative and
    // nothing is removed.
    for (qsizetype i = 0; i < keys.size() - MaxEntries; ++i)
        ini.removeKey(section, keys[i]);
}

struct Entry
{
    QString path;
    QString section;
    QString message;
    QDateTime when;
};

struct Window
{
    qint64 start = 0;   // ms since the epoch
    int written = 0;
    int leftOut = 0;
    QString path;
    QString section;
    QString example;
};

// One thread writes every posted entry; it lives as long as the program.
class Writer
{
public:
    static Writer &instance()
    {
        static Writer writer;
        return writer;
    }

    void post(Entry entry, const QString &cause)
    {
        QMutexLocker locker(&m_mutex);
        start();
        const qint64 now = entry.when.toMSecsSinceEpoch();
        // Counted per log file and cause; without a cause, messages that agree in their first 200
        // characters share one window.
        Window &window = m_windows[entry.path + QLatin1Char('\n') + (cause.isEmpty() ? entry.message.left(200) : cause)];
        // A new window has start 0, so its first entry lands here and opens the minute, which runs
        // from that entry and not from the clock's full minute.
        if (now - window.start >= 60000) {
            leftOutEntry(window, now);
            window.start = now;
            window.written = 0;
        }
        if (window.written >= MaxPerCausePerMinute) {
            // Of 25 entries within one minute, 20 are queued and leftOut reaches 5; the 21st
            // supplies the example text.
            if (window.leftOut++ == 0) {
                window.path = entry.path;
                window.section = entry.section;
                window.example = entry.message.left(200);
            }
            return;
        }
        ++window.written;
        m_queue.append(std::move(entry));
        ++m_posted;
        m_wake.wakeAll();
    }

    void flush()
    {
        QMutexLocker locker(&m_mutex);
        if (!m_thread.joinable())
            return;
        // The target is fixed here, so entries posted during the wait do not prolong it.
        const quint64 target = m_posted;
        m_wake.wakeAll();
        while (m_written < target)
            m_done.wait(&m_mutex);
    }

    ~Writer()
    {
        {
            QMutexLocker locker(&m_mutex);
            m_stopping = true;
            m_wake.wakeAll();
        }
        // Joined without the lock: run() needs it to drain the queue and see m_stopping, so
        // holding it here would deadlock.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void start()
    {
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }

    // Under the lock: the count of a finished minute becomes an entry of its own.
    void leftOutEntry(Window &window, qint64 now)
    {
        if (window.leftOut == 0)
            return;
        m_queue.append({window.path, window.section,
                        QStringLiteral("%1 more entries like this one were left out within a minute: %2")
                            .arg(window.leftOut)
                            .arg(window.example),
                        QDateTime::fromMSecsSinceEpoch(now)});
        // Counted like a posted entry, because run() adds the whole batch to m_written and flush()
        // compares the two counters.
        ++m_posted;
        window.leftOut = 0;
    }

    void run()
    {
        QMutexLocker locker(&m_mutex);
        for (;;) {
            // The one-second timeout lets the count of a finished minute be queued even if nobody
            // posts again.
            if (m_queue.isEmpty() && !m_stopping)
                m_wake.wait(&m_mutex, 1000);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (Window &window : m_windows)
                if (now - window.start >= 60000)
                    leftOutEntry(window, now);
            m_windows.removeIf([now](const auto &it) { return now - it.value().start >= 60000 && it.value().leftOut == 0; });
            if (m_queue.isEmpty()) {
                // Stopping ends the loop only once the queue is empty, so entries already queued
                // are still written.
                if (m_stopping)
                    return;
                continue;
            }
            const QList<Entry> batch = std::exchange(m_queue, {});
            locker.unlock();
            write(batch);
            locker.relock();
            // Failed writes count too, otherwise flush() would wait forever after one.
            m_written += quint64(batch.size());
            m_done.wakeAll();
        }
    }

    static void write(const QList<Entry> &batch)
    {
        // One rewrite of each file for all its entries of the moment.
        QList<QString> paths;
        for (const Entry &entry : batch)
            if (!paths.contains(entry.path))
                paths << entry.path;
        for (const QString &path : std::as_const(paths)) {
            QString error;
            const bool ok = IniFile::edit(path, [&](IniFile &ini) {
                for (const Entry &entry : batch)
                    if (entry.path == path)
                        addEntry(ini, entry.section, entry.message, entry.when);
            }, &error);
            if (!ok)
                qWarning().noquote() << error << "- lost log entries:" << batch.size();
        }
    }

    QMutex m_mutex;
    QWaitCondition m_wake;
    QWaitCondition m_done;
    QList<Entry> m_queue;
    QHash<QString, Window> m_windows;
    quint64 m_posted = 0;
    quint64 m_written = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

void post(const QString &path, const QString &section, const QString &message, const QString &cause)
{
    // The time is taken here, so the key shows when the entry was posted, not when the thread
    // wrote it.
    Writer::instance().post({path, section, message.left(MaxMessageLength * 2), QDateTime::currentDateTime()}, cause);
}

void flush()
{
    Writer::instance().flush();
}

} // namespace errorlog

bool appendErrorLog(const QString &path, const QString &section, const QString &message, const QDateTime &when)
{
    // IniFile::edit serialises writers of one file and setValue folds line breaks.
    QString error;
    if (IniFile::edit(path, [&](IniFile &ini) { errorlog::addEntry(ini, section, message, when); }, &error))
        return true;
    // The log itself cannot take it: the console is the last place left.
    qWarning().noquote() << error << "- lost log entry:" << message.left(errorlog::MaxMessageLength);
    return false;
}
