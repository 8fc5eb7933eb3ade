#pragma once

#include "BatchCards.h"

#include <QObject>
#include <QStringList>

#include <atomic>

class QThread;

namespace member {

// Looks for the numbers of a batch on a thread of its own, over a connection of its own (the
// operator's login resumed by its token), so that the window stays live, shows how far it got and
// can stop it.
class BatchCardSearch : public QObject
{
    Q_OBJECT
public:
    struct Server
    {
        QString host;
        quint16 port = 0;
        QString token;
        bool tls = false;
        QByteArray pinnedCertificate;
    };

    BatchCardSearch(const BatchCardEntries &entries, const Server &server, QObject *parent = nullptr);
    // Stops a search still running and waits for its thread.
    ~BatchCardSearch() override;

    void start();
    // Asks the search to stop after the numbers it is looking at; finished() follows.
    void stop() { m_stop = true; }
    bool isRunning() const;

    // Once finished: what was found, and how it ended.
    BatchCardRules::Outcome outcome() const { return m_outcome; }
    QStringList numbers() const { return m_numbers; }
    QString error() const { return m_error; }

signals:
    void progress(int found, qint64 examined);
    void finished();

private:
    void run();

    BatchCardEntries m_entries;
    Server m_server;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    BatchCardRules::Outcome m_outcome = BatchCardRules::Outcome::Stopped;
    QStringList m_numbers;
    QString m_error;
};

} // namespace member
