/*
 * Drives a running server over the wire to check which logins it lets through and which sessions
 * it ends. Peer speaks the framed protocol on a bare socket bound to a chosen loopback address,
 * since throttling depends on where a guess comes from; loginFrom makes one such exchange and
 * GuessFlood keeps many going from a thread. startWithOperator writes an operator into the shop
 * database before the server starts, so that wrong passwords can be counted against a real number.
 * The revocation test uses ServerConnection instead, as it needs tokens and sessions that last.
 */
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"
#include "server/datamodule/ServerLogin.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Lower case on purpose: the spellings tried in the guessing test differ from this number only in
// case.
const QString Operator = QStringLiteral("abc");
const QString OperatorPassword = QStringLiteral("pw-abc-1");

// The steady clock never goes backwards, so times taken in the flood's thread and in the test can
// be compared even when the system time is changed.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Goes first on a connection and takes id 1 in these tests, which is why the first login after it
// has id 2.
QCborMap helloRequest(qint64 id)
{
    return QCborMap{{QStringLiteral("op"), QStringLiteral("hello")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer")},
                    {QStringLiteral("version"), 1}};
}

QCborMap loginRequest(qint64 id, const QString &user, const QString &password)
{
    return QCborMap{{QStringLiteral("op"), QStringLiteral("login")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("user"), user},
                    {QStringLiteral("password"), password}};
}

// A client on a bare socket from a loopback address of its own, for clients from many addresses.
class Peer
{
public:
    ~Peer()
    {
        // Also covers an open that failed after the socket was made, because m_fd is set before
        // bind and connect are tried.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Connects with `from` as the source address and returns false at the first step that fails.
    // Call it once for a Peer: m_fd holds a single descriptor, and the destructor closes just that
    // one.
    bool open(const QString &from, quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroing leaves the port at 0, so the kernel picks a free one at bind. Several peers can
        // therefore share one source address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.toLatin1().constData(), &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        // The order matters: bind has to fix the source address before connect, which would
        // otherwise let the system choose one, and neither is tried without a socket.
        return m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
            && ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
    }
    // A partial write counts as a failure, since half a frame would leave the stream useless for
    // the next message.
    bool send(const QCborMap &message)
    {
        const QByteArray bytes = wire::frame(message);
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; without it
        // SIGPIPE would end the whole test program.
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // The next answer already read, or read now; false when none comes in `waitMs`.
    bool answer(QCborMap *message, int waitMs = 20000)
    {
        // Frames already buffered are taken first, because one read may bring several answers and
        // polling for more bytes would then wait in vain. An incomplete frame goes round again,
        // and `waitMs` applies to each poll, so an answer in pieces can take longer in all.
        for (;;) {
            if (m_reader.next(message) == wire::FrameReader::Status::Message)
                return true;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0 || !readSome())
                return false;
        }
    }
    // Does one read of at most 4096 bytes, which may hold part of a frame or several. It blocks
    // when nothing has arrived, so both callers poll first; false means the other side closed or
    // the read failed.
    bool readSome()
    {
        char buffer[4096];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        m_reader.append(buffer, got);
        return true;
    }
    // Takes a frame from the buffer without touching the socket; false once no whole frame is left
    // there.
    bool next(QCborMap *message) { return m_reader.next(message) == wire::FrameReader::Status::Message; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    wire::FrameReader m_reader;
};

// One login from `from`: the login's answer.
QCborMap loginFrom(const TestServer &server, const QString &from, const QString &user, const QString &password)
{
    // The peer closes its socket on return, so each call is a new connection. When opening,
    // sending or reading fails the result is an empty map, whose "ok" reads as false.
    Peer peer;
    QCborMap answer;
    if (!peer.open(from, server.port()) || !peer.send(helloRequest(1)) || !peer.answer(&answer)
        || !peer.send(loginRequest(2, user, password)) || !peer.answer(&answer))
        return {};
    return answer;
}

// Only the beginning is compared, so the server may add details after the constant text.
bool throttled(const QCborMap &answer)
{
    return answer.value(QStringLiteral("error")).toString().startsWith(QLatin1String(wire::LoginThrottled));
}

// Password guesses for numbers no operator has, from `addresses` addresses with two connections
// each, without pause: every answer is followed by the next guess. The times of the answers
// that took a password check are kept.
class GuessFlood
{
public:
    GuessFlood(const TestServer &server, int addresses)
    {
        for (int a = 0; a < addresses; ++a)
            for (int c = 0; c < 2; ++c) {
                auto peer = std::make_unique<Peer>();
                if (peer->open(QStringLiteral("127.0.1.%1").arg(a + 1), server.port()) && peer->send(helloRequest(1)))
                    m_peers.push_back(std::move(peer));
            }
        // Started last, because run() reads m_peers without a lock and the list must be complete
        // by then.
        m_thread = std::thread([this] { run(); });
    }
    ~GuessFlood() { stop(); }
    // The thread is joined before the peers go, as run() holds their descriptors and references to
    // them. A second call, such as the destructor's after an explicit stop, finds nothing to join.
    // Afterwards peers() is 0, while the recorded times remain.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_peers.clear();
    }
    // Counts the times strictly between the two bounds: of 10, 20 and 30, the bounds 10 and 30
    // leave one. Without arguments it counts all recorded so far. The lock is needed as the flood
    // may be adding times meanwhile.
    int checked(qint64 after = 0, qint64 before = std::numeric_limits<qint64>::max())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int count = 0;
        for (const qint64 at : m_checked)
            count += at > after && at < before ? 1 : 0;
        return count;
    }
    int peers() const { return int(m_peers.size()); }

private:
    // Keeps one request outstanding on each connection: an answer is read, its time noted if it
    // was a refusal, and the next guess sent at once. One thread serves all peers through poll.
    void run()
    {
        // Entry i belongs to m_peers[i], so neither list may lose or reorder an element while the
        // loop runs.
        std::vector<pollfd> fds;
        for (const auto &peer : m_peers)
            fds.push_back({peer->fd(), POLLIN, 0});
        qint64 guess = 0;
        while (!m_stop) {
            // The 50 ms limit bounds how long stop() waits when no answers arrive, since m_stop is
            // looked at only between polls.
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                Peer &peer = *m_peers[i];
                if (!peer.readSome()) {
                    // poll ignores negative descriptors, so a closed connection drops out without
                    // shifting the indexes shared with m_peers.
                    fds[i].fd = -1;
                    continue;
                }
                QCborMap answer;
                // One read may complete several frames, and poll would not report those already in
                // the buffer, so all of them are taken now.
                while (peer.next(&answer)) {
                    // An exact match: the hello's answer and throttled logins also bring on
                    // another guess but are not counted, as they stand for no password check.
                    if (answer.value(QStringLiteral("error")).toString() == QLatin1String(wire::LoginRefused)) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_checked.push_back(steadyMs());
                    }
                    ++guess;
                    // The counter is shared by all peers, so each guess names a new number: the
                    // first is "g1" with id 2, the next "g2" with id 3. Failures thus gather on
                    // the addresses and not on one operator.
                    peer.send(loginRequest(guess + 1, QStringLiteral("g%1").arg(guess), QStringLiteral("guess")));
                }
            }
        }
    }

    // Held by pointer because a Peer owns its descriptor and must not be copied: a copy's
    // destructor would close the same socket.
    std::vector<std::unique_ptr<Peer>> m_peers;
    std::thread m_thread;
    // Set by the test's thread and read by run(), hence atomic.
    std::atomic_bool m_stop{false};
    // Guards m_checked alone; m_peers needs no lock, as it changes only before the thread starts
    // and after it is joined.
    std::mutex m_mutex;
    std::vector<qint64> m_checked;
};

// The server over a shop that has operator "abc" (no system operator) besides "00".
bool startWithOperator(TestServer &server, qint64 *autId, QString *error)
{
    if (!server.prepare(error))
        return false;
    // Written directly while no server runs, so the operator is there when the server starts. The
    // Aut_ID is read back because the insert leaves it to the database, and the revocation cases
    // address the operator by it.
    SqliteDb shop;
    DataPacket rows;
    if (!shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, error)
        || !shop.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, ?, ?, 0)"),
                      {Operator, QStringLiteral("Abc"), password::make(OperatorPassword)}, nullptr, error)
        || !shop.query(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {Operator}, &rows, error))
        return false;
    *autId = rows.rows.value(0).value(0).toLongLong();
    // The file is released before the server opens it.
    shop.close();
    return server.start(error);
}

} // namespace

// Who may keep a login: password guesses, wherever they come from, hold back neither a real
// counter's login nor go unthrottled; a connection lasts only as long as its operator's right.
class TestLoginSessions : public QObject
{
    Q_OBJECT

private slots:
    void guessesCountPerOperatorWhateverTheCase();
    void theOperatorsOwnCounterIsKnownAfterARestart();
    void aRealLoginDoesNotWaitBehindGuesses();
    void revokedOperatorsLoseTheirConnections_data();
    void revokedOperatorsLoseTheirConnections();
};

// Five refusals at one address make a sixth guess there throttled, although its spelling is new.
// Single guesses from other addresses then raise the operator's failures to
// FreeFailuresPerOperator, and the next is throttled even from an address with no failure of its
// own.
void TestLoginSessions::guessesCountPerOperatorWhateverTheCase()
{
    TestServer server;
    qint64 autId = 0;
    QString error;
    QVERIFY2(startWithOperator(server, &autId, &error), qPrintable(error));
    // The operator's own counter has logged in before.
    QVERIFY(loginFrom(server, QStringLiteral("127.0.0.60"), Operator, OperatorPassword).value(QStringLiteral("ok")).toBool());

    // One address: the case variants of the number are one operator.
    const QStringList variants{QStringLiteral("ABC"), QStringLiteral("aBc"), QStringLiteral("abC"), QStringLiteral("Abc"),
                               QStringLiteral("abc")};
    // Each spelling is used once and must still be refused as a wrong password; a throttled answer
    // here would mean that the limit for an address came too early.
    for (const QString &user : variants) {
        const QCborMap answer = loginFrom(server, QStringLiteral("127.0.0.31"), user, QStringLiteral("wrong"));
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QString::fromLatin1(wire::LoginRefused));
    }
    QVERIFY(throttled(loginFrom(server, QStringLiteral("127.0.0.31"), QStringLiteral("ABc"), QStringLiteral("wrong"))));

    // Many addresses: a few guesses each add up for the operator.
    for (int a = 0; a < serverlogin::throttle::FreeFailuresPerOperator - variants.size(); ++a) {
        const QCborMap answer = loginFrom(server, QStringLiteral("127.0.0.%1").arg(100 + a), variants[a % variants.size()],
                                          QStringLiteral("wrong"));
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QString::fromLatin1(wire::LoginRefused));
    }
    QVERIFY(throttled(loginFrom(server, QStringLiteral("127.0.0.200"), QStringLiteral("aBC"), QStringLiteral("wrong"))));
    // Its own counter still logs in.
    const QCborMap own = loginFrom(server, QStringLiteral("127.0.0.60"), Operator, OperatorPassword);
    QVERIFY2(own.value(QStringLiteral("ok")).toBool(), qPrintable(own.value(QStringLiteral("error")).toString()));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestLoginSessions::theOperatorsOwnCounterIsKnownAfterARestart()
{
    TestServer server;
    qint64 autId = 0;
    QString error;
    QVERIFY2(startWithOperator(server, &autId, &error), qPrintable(error));
    QVERIFY(loginFrom(server, QStringLiteral("127.0.0.60"), Operator, OperatorPassword).value(QStringLiteral("ok")).toBool());
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY2(server.start(&error), qPrintable(error));

    // Right after the restart, a guess each from more addresses than the operator's count allows.
    for (int a = 0; a <= serverlogin::throttle::FreeFailuresPerOperator; ++a) {
        // Each address guesses once, so only the operator's count can fill up. Just the lack of
        // success is checked, since the later answers may be refusals or throttling.
        const QCborMap answer = loginFrom(server, QStringLiteral("127.0.2.%1").arg(a + 1), Operator, QStringLiteral("wrong"));
        QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
    }
    // The password is right here, so the refusal can only come from the throttle and the unknown
    // address.
    QVERIFY(throttled(loginFrom(server, QStringLiteral("127.0.0.99"), Operator, OperatorPassword)));
    // The counter it logged in from before the restart still logs in.
    const QCborMap own = loginFrom(server, QStringLiteral("127.0.0.60"), Operator, OperatorPassword);
    QVERIFY2(own.value(QStringLiteral("ok")).toBool(), qPrintable(own.value(QStringLiteral("error")).toString()));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

// Measures the wait by counting guesses checked during it and not by milliseconds, so a slow
// machine does not change the outcome.
void TestLoginSessions::aRealLoginDoesNotWaitBehindGuesses()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    GuessFlood flood(server, 24);
    // Connections that could not be opened are left out silently, so a smaller flood would
    // otherwise make the test too easy.
    QCOMPARE(flood.peers(), 48);
    // Every guessing address has failed by now: the fewest failures go first.
    QTRY_VERIFY_WITH_TIMEOUT(flood.checked() >= flood.peers(), 60000);

    Peer counter;
    QCborMap answer;
    QVERIFY(counter.open(QStringLiteral("127.0.0.2"), server.port()));
    // The hello is finished beforehand, so the interval measured next covers the login alone.
    QVERIFY(counter.send(helloRequest(1)) && counter.answer(&answer));
    const qint64 asked = steadyMs();
    QVERIFY(counter.send(loginRequest(2, server.adminUser(), server.adminPassword())) && counter.answer(&answer));
    const qint64 answered = steadyMs();
    QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("error")).toString()));
    // Only the checks already running, and those that run beside its own, came first.
    const int before = flood.checked(asked, answered);
    // Were maxConcurrentChecks() 4, at most 14 guesses could be counted. The flood can have 48
    // waiting, one for each connection, so a queue served strictly by arrival could go well past
    // that.
    QVERIFY2(before <= 3 * serverlogin::maxConcurrentChecks() + 2,
             qPrintable(QStringLiteral("%1 guesses were checked while the login waited %2 ms").arg(before).arg(answered - asked)));
    // Ends the flood before the server stops, so its thread is no longer sending to a server that
    // shuts down.
    flood.stop();
    QVERIFY2(server.stop(&error), qPrintable(error));
}

// All but DeletedByHand go through the server, which can act on the change at once; that one
// alters the database file directly and needs a wait.
enum class Revocation { Deleted, PasswordSet, PasswordChangedElsewhere, SystemMarkGiven, DeletedByHand };

void TestLoginSessions::revokedOperatorsLoseTheirConnections_data()
{
    QTest::addColumn<Revocation>("revocation");
    QTest::newRow("operator deleted") << Revocation::Deleted;
    QTest::newRow("password set by a system operator") << Revocation::PasswordSet;
    QTest::newRow("password changed on another connection") << Revocation::PasswordChangedElsewhere;
    QTest::newRow("made a system operator") << Revocation::SystemMarkGiven;
    QTest::newRow("deleted by hand on the server's machine") << Revocation::DeletedByHand;
}

// Two connections share one operator: `counter` must lose its session in each case, while `other`
// makes the password change in one of them. `admin` carries out the changes that need a system
// operator and must keep its own session.
void TestLoginSessions::revokedOperatorsLoseTheirConnections()
{
    QFETCH(Revocation, revocation);
    TestServer server;
    qint64 autId = 0;
    QString error;
    QVERIFY2(startWithOperator(server, &autId, &error), qPrintable(error));
    ServerConnection admin;
    QVERIFY2(server.connect(admin, true, &error), qPrintable(error));
    ServerConnection counter;
    ServerConnection other;
    for (ServerConnection *connection : {&counter, &other}) {
        QVERIFY2(connection->connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error), qPrintable(error));
        QVERIFY2(connection->login(Operator, OperatorPassword, &error), qPrintable(error));
    }
    // Taken while the session still stands, to be presented again after the revocation.
    const QString token = counter.token();
    DataPacket rows;
    const QString read = QStringLiteral("select count(*) from S_Sys");
    // Proves that this read works beforehand, so its refusal later can be put down to the
    // revocation.
    QVERIFY2(counter.open(QStringLiteral("DPSQL"), read, {}, &rows, &error), qPrintable(error));

    switch (revocation) {
    case Revocation::Deleted:
        QVERIFY2(admin.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from B_User where Aut_ID = ?"), {autId}, nullptr, &error),
                 qPrintable(error));
        break;
    case Revocation::PasswordSet:
        QVERIFY2(admin.setPassword(autId, QStringLiteral("pw-abc-2"), &error), qPrintable(error));
        break;
    case Revocation::PasswordChangedElsewhere:
        QVERIFY2(other.changePassword(OperatorPassword, QStringLiteral("pw-abc-3"), &error), qPrintable(error));
        break;
    case Revocation::SystemMarkGiven:
        QVERIFY2(admin.exec(QStringLiteral("DPSQL"), QStringLiteral("update B_User set isSys = 1 where Aut_ID = ?"), {autId},
                            nullptr, &error),
                 qPrintable(error));
        break;
    case Revocation::DeletedByHand: {
        // Not through the server: its connections learn it within a second.
        SqliteDb byHand;
        QVERIFY2(byHand.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        QVERIFY2(byHand.execNative(QStringLiteral("delete from B_User where Aut_ID = %1").arg(autId), &error), qPrintable(error));
        // The promised second and a small margin; a shorter wait could send the next request
        // before the server has noticed.
        QTest::qWait(1100);
        break;
    }
    }
    // The next request of the operator's connection is refused, and the connection ends.
    QVERIFY(!counter.open(QStringLiteral("DPSQL"), read, {}, &rows, &error));
    QVERIFY2(error.contains(QLatin1String(wire::SessionEnded)), qPrintable(error));
    // The refusal may arrive slightly before the socket closes, so this retries for up to five
    // seconds and accepts either a closed connection or a failing ping.
    QTRY_VERIFY_WITH_TIMEOUT(!counter.isConnected() || !counter.ping(), 5000);
    // Nor does its token log in again.
    ServerConnection resumed;
    // Connecting with the old token is expected to succeed as such; only the login behind it must
    // be missing, which the empty operator shows.
    QVERIFY2(resumed.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error, token), qPrintable(error));
    QVERIFY(resumed.loggedInOperator().isEmpty());
    // The connection that changed the password itself goes on.
    if (revocation == Revocation::PasswordChangedElsewhere)
        QVERIFY2(other.open(QStringLiteral("DPSQL"), read, {}, &rows, &error), qPrintable(error));
    // The system operator who revoked it is not touched.
    QVERIFY2(admin.open(QStringLiteral("DPSQL"), read, {}, &rows, &error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

// Runs the tests with a core application and no GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLoginSessions)
#include "tst_loginsessions.moc"
