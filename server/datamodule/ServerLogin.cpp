/*
 * Verifies operators' passwords, slows down repeated failures, issues tokens for resuming a login
 * and reads operator rows. A password check asks the throttle, queues for one of a few slots, asks
 * the throttle again, then verifies and reports the outcome back to it. Tokens, throttle counts
 * and database connections each live in a process-wide store with its own mutex. Only the address
 * and operator pairs of successful logins reach a file; counts and tokens end with the process.
 */
#include "ServerLogin.h"

#include "common/Password.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QMutex>
#include <QRandomGenerator>
#include <QWaitCondition>
#include <QThread>

#include <list>
#include <memory>

namespace serverlogin {

namespace {

// Unknown operators are checked against a hash of a random password, so that the answer takes as
// long as for a known operator with a wrong password.
const QString &decoyHash()
{
    // Made once, on first use, from 24 random bytes written as 48 hex digits; later calls share
    // it.
    static const QString hash = [] {
        quint32 random[6];
        QRandomGenerator::system()->fillRange(random);
        return password::make(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()));
    }();
    return hash;
}

qint64 steadyNow()
{
    // A monotonic clock, so changing the system time neither ends a wait early nor prolongs a
    // token. Its values mean nothing to another run, hence the calendar day in the trust file.
    return QDeadlineTimer::current().deadline();
}

constexpr int MaxTokens = 10000;

struct TokenEntry
{
    TokenOwner owner;
    qint64 issued = 0;   // steady ms
};

// entries and order hold the same tokens: code that changes one must change the other under the
// same lock.
struct TokenStore
{
    QMutex mutex;
    QHash<QString, TokenEntry> entries;
    QList<QString> order;   // oldest first, so the store cannot grow without bound
};

TokenStore &tokens()
{
    static TokenStore store;
    return store;
}

struct Failures
{
    int count = 0;
    qint64 until = 0;    // steady ms before which no check runs
    // Steady ms of the newest failure; only the pruning in failed() reads it.
    qint64 last = 0;
};

struct ThrottleStore
{
    QMutex mutex;
    // Holds three kinds of key side by side, built by oneKey(), allKey() and whoKey().
    QHash<QString, Failures> counts;
    // Address and operator pairs that have logged in, with the day (since the epoch) they last did.
    QHash<QString, qint64> trusted;
    QString trustFile;   // where the operators' pairs are kept across restarts; empty: nowhere
};

ThrottleStore &throttles()
{
    static ThrottleStore store;
    return store;
}

constexpr int MaxThrottleEntries = 20000;
constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;
constexpr int MaxKeptPairs = 5000;
constexpr qint64 KeepTrustDays = 183;

qint64 today()
{
    return QDateTime::currentSecsSinceEpoch() / 86400;
}

// One line per pair: the day, a tab, the pair (address, newline written as a tab, operator).
QByteArray trustText(const QHash<QString, qint64> &trusted)
{
    QByteArray text;
    // Only numbered operators are kept; cards and unknown names are left out. Operator 7 at
    // address A on day 20000 becomes "20000", "A" and "=operator:7" with tabs between, which
    // keepTrustIn() joins back into the same key.
    for (auto it = trusted.constBegin(); it != trusted.constEnd(); ++it)
        if (it.key().contains(QStringLiteral("\n=operator:")))
            text += QByteArray::number(it.value()) + '\t' + QString(it.key()).replace(u'\n', u'\t').toUtf8() + '\n';
    return text;
}

QMutex trustFileLock;

void writeTrust(const QString &path, const QByteArray &text)
{
    QMutexLocker locker(&trustFileLock);
    // QSaveFile replaces the old file only at commit, so a failed write leaves the previous list
    // intact. The login itself does not fail, it only logs a warning.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qWarning("Cannot keep the operators' login addresses in %s: %s", qPrintable(path), qPrintable(file.errorString()));
}

qint64 waitAfter(int failures, int free)
{
    if (failures < free)
        return 0;
    // With 5 free, the 4th failure costs nothing, the 5th waits 1000 ms, the 6th 2000 ms, and from
    // the 11th on 64000 ms is cut to 60000. Limiting the doublings also keeps the shift in range
    // however high the count goes.
    const int doublings = qMin(failures - free, 6);
    return qMin<qint64>(qint64(throttle::FirstWaitMs) << doublings, throttle::LongestWaitMs);
}

struct SharedDatabases
{
    // Held through the whole query, not just the lookup, because the callers share each
    // connection.
    QMutex mutex;
    QHash<QString, std::shared_ptr<SqliteDb>> open;
};

SharedDatabases &shared()
{
    static SharedDatabases databases;
    return databases;
}

// Under shared().mutex.
SqliteDb *sharedDatabase(const QString &path, QString *error)
{
    auto &slot = shared().open[path];
    if (!slot)
        slot = std::make_shared<SqliteDb>();
    // A slot closed by releaseDatabases() is opened again here at its next use.
    if (!slot->isOpen() && !slot->open(path, SqliteDb::OpenMode::ReadWrite, error)) {
        // Callers take false with an empty error to mean that no single row matched, so a failed
        // open must leave some text.
        if (error && error->isEmpty())
            *error = QStringLiteral("Cannot open the database %1").arg(path);
        return nullptr;
    }
    return slot.get();
}

bool readOperator(const QString &path, const QString &sql, const QVariant &value, Operator *found, QString *error)
{
    error->clear();
    QMutexLocker locker(&shared().mutex);
    SqliteDb *db = sharedDatabase(path, error);
    if (!db)
        return false;
    DataPacket packet;
    if (!db->query(sql, {value}, &packet, error))
        return false;
    // No row and several rows end alike: false, with the error still empty.
    if (packet.rows.size() != 1)
        return false;
    const Row &row = packet.rows.first();
    Operator op;
    QCryptographicHash fingerprint(QCryptographicHash::Sha256);
    for (int i = 0; i < packet.fields.size(); ++i) {
        const FieldDef &field = packet.fields[i];
        const QVariant &v = row[i];
        fingerprint.addData(field.name.toUtf8());
        // Marks null apart from an empty string, which have the same text; without it a change
        // from one to the other would leave the fingerprint as it was.
        fingerprint.addData(QByteArrayView(v.isNull() ? "\x01" : "\x02"));
        fingerprint.addData(v.toString().toUtf8());
        fingerprint.addData(QByteArrayView("\x00", 1));
        // The password is already in the fingerprint at this point, so changing it changes the
        // fingerprint, yet it never enters the row meant for the client.
        if (field.name.compare(QLatin1String("U_PWD"), Qt::CaseInsensitive) == 0) {
            op.storedPassword = v.toString();
            continue;
        }
        op.row.insert(field.name, wire::encodeValue(v, field.type));
        if (field.name.compare(QLatin1String("Aut_ID"), Qt::CaseInsensitive) == 0)
            op.autId = v.toLongLong();
        else if (field.name.compare(QLatin1String("isSys"), Qt::CaseInsensitive) == 0)
            op.isSys = v.toBool();
    }
    op.fingerprint = fingerprint.result();
    *found = op;
    return true;
}

} // namespace

int maxConcurrentChecks()
{
    // Half the cores, between 1 and 4: 1 or 2 cores give 1, 6 give 3, 16 give 4.
    return qBound(1, QThread::idealThreadCount() / 2, 4);
}

namespace {

// The few password checks that run at once, given out fairly: a waiting check of the address with
// the fewest recent failures goes first (a counter's login has none; a guessing address has many),
// in arrival order among equals, and no address has more than PerAddressChecks running. Guesses
// spread over many addresses thus wait behind each other, not in front of a real login.
class CheckQueue
{
public:
    // Waits for a turn; false when `cancelled` turned true first.
    bool enter(const QString &address, const std::atomic_bool &cancelled)
    {
        // The failure count is read before m_mutex is taken, so the throttle's lock is never
        // nested in this one. It is a snapshot: failures counted later do not move a check already
        // waiting. The queue points at this local variable, so it must be off m_waiting before the
        // function returns.
        Waiter me{address, throttle::failures(address), 0, false};
        QMutexLocker locker(&m_mutex);
        me.order = m_next++;
        m_waiting.push_back(&me);
        admit();
        // Admission wins over cancelling: once a slot is counted for this check, enter() returns
        // true and the caller must give it back with leave().
        while (!me.admitted) {
            if (cancelled.load()) {
                m_waiting.remove(&me);
                return false;
            }
            // Nothing signals a change of `cancelled`, so the wait ends every 20 ms to look at it.
            m_changed.wait(&m_mutex, 20);
        }
        return true;
    }

    // Call exactly once, with the same address, for each enter() that returned true. Addresses
    // with nothing running are dropped from the table.
    void leave(const QString &address)
    {
        QMutexLocker locker(&m_mutex);
        --m_busy;
        const auto it = m_running.find(address);
        if (it != m_running.end() && --it.value() <= 0)
            m_running.erase(it);
        admit();
    }

private:
    struct Waiter
    {
        QString address;
        int failures = 0;
        quint64 order = 0;
        bool admitted = false;
    };

    // Under m_mutex.
    void admit()
    {
        bool any = false;
        while (m_busy < maxConcurrentChecks()) {
            auto best = m_waiting.end();
            for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
                // An address at its limit is passed over even with slots free, and the search goes
                // on to waiters behind it.
                if (m_running.value((*it)->address) >= PerAddressChecks)
                    continue;
                if (best == m_waiting.end() || (*it)->failures < (*best)->failures
                    || ((*it)->failures == (*best)->failures && (*it)->order < (*best)->order))
                    best = it;
            }
            if (best == m_waiting.end())
                break;
            (*best)->admitted = true;
            // The slot is counted here for the waiter, before its thread wakes, so that no other
            // admit() can hand it out again.
            ++m_running[(*best)->address];
            ++m_busy;
            m_waiting.erase(best);
            any = true;
        }
        // Waking a single thread could reach one that was not admitted.
        if (any)
            m_changed.wakeAll();
    }

    QMutex m_mutex;
    QWaitCondition m_changed;
    std::list<Waiter *> m_waiting;
    QHash<QString, int> m_running;
    int m_busy = 0;
    quint64 m_next = 0;
};

CheckQueue &checkQueue()
{
    static CheckQueue queue;
    return queue;
}

} // namespace

QString operatorKey(qint64 autId)
{
    return QStringLiteral("operator:%1").arg(autId);
}

QString unknownOperatorKey(const QString &typed)
{
    // No such operator: its case variants are one name, as the database compares operator numbers
    // (NOCASE: ASCII letters only).
    QString folded = typed;
    for (QChar &c : folded)
        if (c.unicode() < 128)
            c = c.toLower();
    // The question mark keeps a typed name from ever equalling an operatorKey(), which has a colon
    // there, and keeps it out of the trust file.
    return QStringLiteral("operator?") + folded;
}

Check checkPassword(const QString &stored, const QString &typed, const QString &address, const QString &who,
                    const std::atomic_bool &cancelled)
{
    Check check;
    // Held back before queueing, so a throttled check takes up no place; `verified` stays empty.
    if ((check.waitMs = throttle::waitFor(address, who)) > 0)
        return check;
    if (!checkQueue().enter(address, cancelled))
        return check;
    // Failures of the checks ahead in the queue may hold this one back now.
    if ((check.waitMs = throttle::waitFor(address, who)) == 0) {
        const QString &hash = stored.isEmpty() ? decoyHash() : stored;
        // The verification stands first in the condition so that it also runs, against the decoy,
        // when nothing is stored; swapping the two would make unknown operators answer faster.
        const bool verified = password::verify(hash, typed) && !stored.isEmpty();
        check.verified = verified;
        // Recorded before the slot is given back, so the next check admitted for this address sees
        // the failure in its second waitFor().
        verified ? throttle::succeeded(address, who) : throttle::failed(address, who);
    }
    checkQueue().leave(address);
    return check;
}

namespace throttle {

namespace {

// The mark after the newline keeps the kinds apart: "=" precedes a name, while a lone "*" stands
// for all names at the address.
QString oneKey(const QString &address, const QString &who) { return address + QStringLiteral("\n=") + who; }
QString allKey(const QString &address) { return address + QStringLiteral("\n*"); }
QString whoKey(const QString &who) { return QStringLiteral("*\n=") + who; }

} // namespace

qint64 waitFor(const QString &address, const QString &who)
{
    ThrottleStore &store = throttles();
    const qint64 now = steadyNow();
    QMutexLocker locker(&store.mutex);
    qint64 wait = 0;
    const QString one = oneKey(address, who);
    // Guesses from many addresses hold the operator back, but not at an address it has logged in
    // from: that counter still logs in.
    QStringList keys{one, allKey(address)};
    if (!store.trusted.contains(one))
        keys << whoKey(who);
    // The longest remaining wait counts, not the sum: 3000 ms and 8000 ms left give 8000.
    for (const QString &key : std::as_const(keys)) {
        const auto it = store.counts.constFind(key);
        if (it != store.counts.constEnd() && it->until > now)
            wait = qMax(wait, it->until - now);
    }
    return wait;
}

int failures(const QString &address)
{
    ThrottleStore &store = throttles();
    QMutexLocker locker(&store.mutex);
    return store.counts.value(allKey(address)).count;
}

void failed(const QString &address, const QString &who)
{
    ThrottleStore &store = throttles();
    const qint64 now = steadyNow();
    QMutexLocker locker(&store.mutex);
    // Pruning starts only above the size limit. Below it counts do not age, and a waiting time
    // that has passed leaves its count in place, so the next failure goes on doubling.
    if (store.counts.size() > MaxThrottleEntries)
        store.counts.removeIf([now](const auto &it) { return now - it.value().last > ForgetAfterMs; });
    // Each reference is finished with before the next lookup, because inserting into a QHash can
    // move its entries.
    Failures &one = store.counts[oneKey(address, who)];
    one.count += 1;
    one.last = now;
    one.until = now + waitAfter(one.count, FreeFailures);
    Failures &all = store.counts[allKey(address)];
    all.count += 1;
    all.last = now;
    all.until = now + waitAfter(all.count, FreeFailuresPerAddress);
    Failures &anywhere = store.counts[whoKey(who)];
    anywhere.count += 1;
    anywhere.last = now;
    anywhere.until = now + waitAfter(anywhere.count, FreeFailuresPerOperator);
}

void succeeded(const QString &address, const QString &who)
{
    ThrottleStore &store = throttles();
    QMutexLocker locker(&store.mutex);
    const QString one = oneKey(address, who);
    store.counts.remove(one);
    // The operator's count over all addresses stays: this address is trusted from now on and skips
    // it, while guesses from elsewhere remain held back.
    store.counts.remove(allKey(address));
    if (store.trusted.size() >= MaxThrottleEntries)
        store.trusted.clear();
    const qint64 day = today();
    qint64 &last = store.trusted[one];
    // A new pair starts at day 0 and so counts as news; further logins on the same day write no
    // file.
    const bool news = last != day;
    last = day;
    if (!news || store.trustFile.isEmpty() || !who.startsWith(QLatin1String("operator:")))
        return;
    // Written outside the lock: logins do not wait for the disk.
    const QString path = store.trustFile;
    // Built while the lock is still held, since other logins may change the pairs once it is
    // released.
    const QByteArray text = trustText(store.trusted);
    locker.unlock();
    writeTrust(path, text);
}

void reset()
{
    ThrottleStore &store = throttles();
    QMutexLocker locker(&store.mutex);
    store.counts.clear();
    store.trusted.clear();
}

void keepTrustIn(const QString &path)
{
    QFile file(path);
    QHash<QString, qint64> kept;
    if (file.open(QIODevice::ReadOnly)) {
        // On day 20000, pairs last used before day 19817 are dropped.
        const qint64 oldest = today() - KeepTrustDays;
        while (!file.atEnd() && kept.size() < MaxKeptPairs) {
            const QList<QByteArray> parts = file.readLine().trimmed().split('\t');
            bool isDay = false;
            const qint64 day = parts.value(0).toLongLong(&isDay);
            // Lines that do not have exactly three parts and a valid day are skipped, and the rest
            // are still read.
            if (parts.size() == 3 && isDay && day >= oldest)
                kept.insert(QString::fromUtf8(parts[1]) + u'\n' + QString::fromUtf8(parts[2]), day);
        }
    }
    ThrottleStore &store = throttles();
    QMutexLocker locker(&store.mutex);
    // Set even when the file could not be read, so the next new login creates it.
    store.trustFile = path;
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
        if (!store.trusted.contains(it.key()))
            store.trusted.insert(it.key(), it.value());
}

} // namespace throttle

QString issueToken(qint64 userAutId, const QByteArray &rowFingerprint)
{
    // The system generator is the operating system's cryptographic source.
    quint32 random[8];
    QRandomGenerator::system()->fillRange(random);
    // 32 random bytes become 43 characters, without padding or characters that need escaping in a
    // URL.
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random)
                                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    TokenStore &store = tokens();
    QMutexLocker locker(&store.mutex);
    store.entries.insert(token, {{userAutId, rowFingerprint}, steadyNow()});
    store.order.append(token);
    // The 10001st token pushes out the oldest, even one that has not expired.
    while (store.order.size() > MaxTokens)
        store.entries.remove(store.order.takeFirst());
    return token;
}

std::optional<TokenOwner> tokenUser(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    TokenStore &store = tokens();
    QMutexLocker locker(&store.mutex);
    const auto it = store.entries.constFind(token);
    if (it == store.entries.constEnd())
        return std::nullopt;
    // Age runs from the issue and use does not extend it. Expired tokens are removed only when
    // presented here or pushed out by newer ones.
    if (steadyNow() - it->issued > TokenLifeMs) {
        store.entries.remove(token);
        store.order.removeOne(token);
        return std::nullopt;
    }
    // The fingerprint is the one given at issue; comparing it with the operator's present row is
    // left to the caller.
    return it->owner;
}

void forgetToken(const QString &token)
{
    TokenStore &store = tokens();
    QMutexLocker locker(&store.mutex);
    // The linear search through order is made only for a token that was really stored.
    if (store.entries.remove(token))
        store.order.removeOne(token);
}

void forgetTokens()
{
    TokenStore &store = tokens();
    QMutexLocker locker(&store.mutex);
    store.entries.clear();
    store.order.clear();
}

int dbVersion(const QString &databasePath)
{
    QMutexLocker locker(&shared().mutex);
    QString error;
    SqliteDb *db = sharedDatabase(databasePath, &error);
    DataPacket packet;
    if (!db || !db->query(QStringLiteral("select top 1 IIT from S_Sys order by Aut_ID"), {}, &packet) || packet.rows.isEmpty())
        return 0;
    bool ok = false;
    const int version = packet.rows.first().value(0).toInt(&ok);
    return ok ? version : 0;
}

bool findOperator(const QString &databasePath, const QString &user, Operator *found, QString *error)
{
    return readOperator(databasePath, QStringLiteral("select * from B_User where U_ID = ?"), user, found, error);
}

bool operatorById(const QString &databasePath, qint64 autId, Operator *found)
{
    // The error text is dropped, so a database failure and a missing operator both look like plain
    // false.
    QString error;
    return readOperator(databasePath, QStringLiteral("select * from B_User where Aut_ID = ?"), autId, found, &error);
}

void releaseDatabases()
{
    QMutexLocker locker(&shared().mutex);
    // Waits for a running query, which holds the same lock. The slots stay in the table, closed,
    // for sharedDatabase() to reopen.
    for (const auto &db : std::as_const(shared().open))
        db->close();
}

} // namespace serverlogin
