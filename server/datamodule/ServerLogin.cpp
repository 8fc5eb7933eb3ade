#include "ServerLogin.h"

#include "common/Password.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QRandomGenerator>
#include <QThread>

namespace serverlogin {

namespace {

// Bounds the memory of a login flood to a few times 64 MiB.
QSemaphore &checkSlots()
{
    static QSemaphore gate(maxConcurrentChecks());
    return gate;
}

// Unknown operators are checked against a hash of a random password, so that the answer takes as
// long as for a known operator with a wrong password.
const QString &decoyHash()
{
    static const QString hash = [] {
        quint32 random[6];
        QRandomGenerator::system()->fillRange(random);
        return password::make(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()));
    }();
    return hash;
}

constexpr int MaxTokens = 10000;

struct TokenStore
{
    QMutex mutex;
    QHash<QString, qint64> users;
    QList<QString> order;   // oldest first, so the store cannot grow without bound
};

TokenStore &tokens()
{
    static TokenStore store;
    return store;
}

} // namespace

int maxConcurrentChecks()
{
    return qBound(1, QThread::idealThreadCount() / 2, 4);
}

std::optional<bool> verifyPassword(const QString &stored, const QString &typed, const std::atomic_bool &cancelled)
{
    const QString &hash = stored.isEmpty() ? decoyHash() : stored;
    QSemaphore &gate = checkSlots();
    while (!gate.tryAcquire(1, 20)) {
        if (cancelled.load())
            return std::nullopt;
    }
    const bool verified = password::verify(hash, typed);
    gate.release();
    return verified && !stored.isEmpty();
}

int failureDelayMs(int consecutiveFailures)
{
    if (consecutiveFailures <= 1)
        return 0;
    const int doublings = qMin(consecutiveFailures - 2, 5);
    return 500 << doublings;   // 0.5 s, 1 s, 2 s, ... up to 16 s
}

QString issueToken(qint64 userAutId)
{
    // The system generator is the operating system's cryptographic source.
    quint32 random[8];
    QRandomGenerator::system()->fillRange(random);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random)
                                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    TokenStore &store = tokens();
    QMutexLocker locker(&store.mutex);
    store.users.insert(token, userAutId);
    store.order.append(token);
    while (store.order.size() > MaxTokens)
        store.users.remove(store.order.takeFirst());
    return token;
}

std::optional<qint64> tokenUser(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    TokenStore &store = tokens();
    QMutexLocker locker(&store.mutex);
    const auto it = store.users.constFind(token);
    if (it == store.users.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace serverlogin
