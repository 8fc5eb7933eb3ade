/*
 * Runs a search for card numbers on a thread of its own, so that the window stays responsive.
 * start() creates the thread, run() opens a connection, lets BatchCardRules do the search and
 * stores the outcome, and finished() tells the owner that the results can be read. The result
 * members carry no lock, so they must not be read before that signal.
 */
#include "BatchCardSearch.h"

#include "common/ServerConnection.h"

#include <QThread>

namespace member {

BatchCardSearch::BatchCardSearch(const BatchCardEntries &entries, const Server &server, QObject *parent)
    : QObject(parent)
    , m_entries(entries)
    , m_server(server)
{
}

BatchCardSearch::~BatchCardSearch()
{
    // The thread uses this object's members, so it must have ended before they go. The flag is
    // seen at the next progress report, and until then wait() blocks.
    if (m_thread) {
        m_stop = true;
        m_thread->wait();
        delete m_thread;
    }
}

bool BatchCardSearch::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void BatchCardSearch::start()
{
    // The thread pointer stays set after the search, so each object searches once.
    if (m_thread)
        return;
    m_thread = QThread::create([this] { run(); });
    // Results are read on this object's thread once the search thread is done with them.
    connect(m_thread, &QThread::finished, this, &BatchCardSearch::finished, Qt::QueuedConnection);
    m_thread->start();
}

void BatchCardSearch::run()
{
    // The window's connection belongs to the window's thread: this thread speaks over its own.
    ServerConnection connection;
    QString error;
    connection.setTls(m_server.tls, m_server.pinnedCertificate);
    // Without a connection the numbers stay untouched, and the owner gets LookupFailed with the
    // reason.
    if (!connection.connectToServer(m_server.host, m_server.port, &error, m_server.token)) {
        m_error = error;
        m_outcome = BatchCardRules::Outcome::LookupFailed;
        return;
    }
    const auto query = [&connection](const QString &sql, const QVariantList &params, DataPacket *result,
                                     QString *why) { return connection.open(QStringLiteral("DPSQL"), sql, params, result, why); };
    QStringList found;
    m_outcome = BatchCardRules::numbers(m_entries, BatchCardRules::heldOver(query), &found, &error,
                                        [this](int count, qint64 examined) {
                                            // Emitted on the search thread; a receiver living in
                                            // another thread gets it queued under the default
                                            // connection type.
                                            emit progress(count, examined);
                                            return !m_stop.load();
                                        });
    connection.disconnectFromServer();
    m_numbers = found;
    m_error = error;
}

} // namespace member
