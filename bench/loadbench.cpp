// Load program for QMServer (not a test).
//
//   bench_loadbench fill DB_PATH [MEMBERS]
//       adds MEMBERS (default 100000) rows to P_VIP of a shop database, every column filled.
//   bench_loadbench load PORT USER PASSWORD CONNECTIONS SECONDS
//       CONNECTIONS clients on loopback, each reading members by key for SECONDS
//       ("select * from P_VIP where Aut_ID=?" with a random key), then each opening all members once
//       (left out when a last argument "keyed" is given).
//   bench_loadbench topup PORT USER PASSWORD CONNECTIONS SECONDS
//       CONNECTIONS clients each saving top-ups for SECONDS: one batch of a stored-value movement
//       (P_VIPMoney) and the balance update of a random member (P_VIP), guarded by expect 1, as the
//       counter saves one. Latency is from the request's first byte to the answer's last.
//   bench_loadbench bill PORT USER PASSWORD CONNECTIONS SECONDS SHIFT
//       the same with bill saves: the shift SHIFT still open, the bill number unused, two lines of a
//       stored-value card paid from it, the card's balance and spending, in one batch.
//   bench_loadbench floor DB_PATH GROUP COUNT
//       no server: COUNT top-ups written straight into the database with SQLite's own calls, GROUP
//       of them a transaction, each in a savepoint, statements prepared once, the WAL never synced
//       nor copied back. What one writer of SQLite needs of the processor for a top-up on this
//       machine, and so the most any design with one writer can reach here. With a last argument
//       "guarded" the books' guard of the server's writer watches the connection and checks each
//       top-up before its savepoint is released, as the server does: what the guard adds.
//
// The clients are lean on purpose (blocking sockets, each request's bytes made once, the answer
// checked for its id and "ok" and its rows counted) so that the figures are the server's.

#include "common/Books.h"
#include "common/Currency.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"
#include "server/datamodule/BooksGuard.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int fill(const QString &path, int members)
{
    SqliteDb db;
    QString error;
    if (!db.open(path, SqliteDb::OpenMode::ReadWrite, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QList<FieldDef> fields;
    if (!db.tableFields(QStringLiteral("P_VIP"), &fields, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QStringList names;
    QStringList marks;
    QList<FieldDef> used;
    for (const FieldDef &f : fields) {
        if (f.readOnly || f.type == FieldType::AutoInc || f.type == FieldType::Blob || f.type == FieldType::DataSet)
            continue;
        names << QLatin1Char('[') + f.name + QLatin1Char(']');
        marks << QStringLiteral("?");
        used << f;
    }
    const QString sql = QStringLiteral("insert into P_VIP (%1) values (%2)").arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    const QDateTime base = QDateTime::currentDateTime();
    db.begin();
    for (int i = 0; i < members; ++i) {
        QVariantList values;
        for (const FieldDef &f : used) {
            switch (f.type) {
            case FieldType::String: {
                // Stored-value cards: the bills debit them, and a line takes its card's type.
                if (f.name == QLatin1String("VIPType")) {
                    values << books::StoredValueCard;
                    break;
                }
                const QString text = QStringLiteral("%1%2").arg(f.name.left(3)).arg(i);
                values << (f.size > 0 ? text.right(f.size) : text);
                break;
            }
            case FieldType::Memo: values << QStringLiteral("备注 %1").arg(i); break;
            case FieldType::SmallInt: values << qint64(i % 100); break;
            case FieldType::Integer:
                // The lunar birthday's month and day keep to their ranges.
                if (f.name == QLatin1String("VIPNMonth"))
                    values << qint64(i % 12 + 1);
                else if (f.name == QLatin1String("VIPNDay"))
                    values << qint64(i % 30 + 1);
                else
                    values << qint64(i);
                break;
            case FieldType::Float: values << double(i) / 7; break;
            case FieldType::Currency: values << QVariant::fromValue(Currency::fromRaw(qint64(i) * 1234)); break;
            case FieldType::Boolean: values << bool(i % 2); break;
            case FieldType::DateTime: values << base.addSecs(-i * 60); break;
            default: values << QVariant(); break;
            }
        }
        if (!db.exec(sql, values, nullptr, &error)) {
            std::fprintf(stderr, "row %d: %s\n", i, qPrintable(error));
            db.rollback();
            return 1;
        }
    }
    if (!db.commit(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("P_VIP: %d members added, %lld columns each\n", members, qlonglong(used.size()));
    return 0;
}

// One blocking client connection.
class Client
{
public:
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // The body of the next frame; reads ahead in large pieces, so a small answer costs one call.
    bool receive(QByteArray *body)
    {
        for (;;) {
            if (m_buffer.size() - m_at >= 4) {
                const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_at);
                if (m_buffer.size() - m_at - 4 >= qsizetype(length)) {
                    *body = m_buffer.mid(m_at + 4, length);
                    m_at += 4 + qsizetype(length);
                    if (m_at == m_buffer.size()) {
                        m_buffer.clear();
                        m_at = 0;
                    }
                    return true;
                }
            }
            if (m_at > 0) {
                m_buffer.remove(0, m_at);
                m_at = 0;
            }
            const qsizetype had = m_buffer.size();
            m_buffer.resize(had + 256 * 1024);
            const ssize_t n = ::read(m_fd, m_buffer.data() + had, 256 * 1024);
            m_buffer.resize(had + (n > 0 ? n : 0));
            if (n <= 0)
                return false;
        }
    }
    QCborMap call(const QCborMap &request)
    {
        QByteArray body;
        if (!send(wire::frame(request)) || !receive(&body))
            return {};
        return QCborValue::fromCbor(body).toMap();
    }

private:
    QByteArray m_buffer;
    qsizetype m_at = 0;
    int m_fd = -1;
};

// The "ok" of an answer and how many rows it holds, without parsing the field descriptions: "ok"
// comes before them, and the rows array is the last one named "rows" (no value of P_VIP is that text).
bool answerOk(const QByteArray &body, qint64 *rows)
{
    *rows = -1;
    QCborStreamReader reader(body);
    if (!reader.isMap() || !reader.enterContainer())
        return false;
    bool ok = false;
    for (int entry = 0; entry < 3 && reader.hasNext(); ++entry) {
        if (!reader.isString())
            return false;
        QString key;
        auto chunk = reader.readString();
        while (chunk.status == QCborStreamReader::Ok) {
            key += chunk.data;
            chunk = reader.readString();
        }
        if (key == QLatin1String("ok")) {
            ok = reader.isTrue();
            break;
        }
        reader.next();
    }
    const qsizetype at = body.lastIndexOf(QByteArrayView("\x64rows", 5));
    if (at >= 0) {
        QCborStreamReader array(body.mid(at + 5, 9));
        if (array.isArray() && array.isLengthKnown())
            *rows = qint64(array.length());
    }
    return ok;
}

struct Totals
{
    std::vector<double> latenciesUs;
    qint64 requests = 0;
    qint64 failures = 0;
};

QCborMap keyedRead(qint64 id, qint64 key)
{
    return QCborMap{{QStringLiteral("op"), QStringLiteral("open")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                    {QStringLiteral("sql"), QStringLiteral("select * from P_VIP where Aut_ID=?")},
                    {QStringLiteral("params"), QCborArray{key}}};
}

bool logIn(Client &client, quint16 port, const QString &user, const QString &password)
{
    if (!client.connectTo(port))
        return false;
    const QCborMap hello = client.call({{QStringLiteral("op"), QStringLiteral("hello")},
                                        {QStringLiteral("id"), 1},
                                        {QStringLiteral("class"), QStringLiteral("VozOvazer.FDServer")},
                                        {QStringLiteral("host"), QStringLiteral("bench")},
                                        {QStringLiteral("version"), 1}});
    const QCborMap login = client.call({{QStringLiteral("op"), QStringLiteral("login")},
                                        {QStringLiteral("id"), 2},
                                        {QStringLiteral("user"), user},
                                        {QStringLiteral("password"), password}});
    return hello.value(QStringLiteral("ok")).toBool() && login.value(QStringLiteral("ok")).toBool();
}

// How many members there are, so that every key finds its row; 0 when that cannot be learnt.
qint64 memberCount(quint16 port, const QString &user, const QString &password)
{
    Client probe;
    if (!logIn(probe, port, user, password)) {
        std::fprintf(stderr, "cannot log in on port %u\n", port);
        return 0;
    }
    const QCborMap answer = probe.call({{QStringLiteral("op"), QStringLiteral("open")},
                                        {QStringLiteral("id"), 3},
                                        {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                                        {QStringLiteral("sql"), QStringLiteral("select max(Aut_ID) from P_VIP")}});
    const QCborValue max = answer.value(QStringLiteral("rows")).toArray().at(0).toArray().at(0);
    const qint64 maxKey = max.isInteger() ? max.toInteger() : max.toString().toLongLong();
    if (maxKey <= 0)
        std::fprintf(stderr, "P_VIP is empty\n");
    return qMax<qint64>(maxKey, 0);
}

// A top-up's two statements, as the counter sends them and as the floor run prepares them.
// The credited amount (SJMoney) is what the balance moves by: the server refuses a top-up whose
// balance moves by anything else.
constexpr const char *TopUpMovement =
    "insert into P_VIPMoney (PAut_ID, P_VIP, P_Date, P_Money, Operator, SJMoney) values (?, ?, ?, ?, ?, ?)";
constexpr const char *TopUpBalance = "update P_VIP set VIPMoney = VIPMoney + ? where Aut_ID = ?";

QCborMap topUp(qint64 id, qint64 member, qint64 tenThousandths)
{
    const QCborValue amount(QCborKnownTags::Decimal, QCborArray{-4, tenThousandths});
    const QCborMap movement{{QStringLiteral("op"), QStringLiteral("exec")},
                            {QStringLiteral("provider"), QStringLiteral("DPSQL2")},
                            {QStringLiteral("sql"), QString::fromLatin1(TopUpMovement)},
                            {QStringLiteral("params"), QCborArray{member, QStringLiteral("P_V%1").arg(member - 1),
                                                                  QCborValue(QDateTime::currentDateTime()), amount,
                                                                  QStringLiteral("bench"), amount}}};
    const QCborMap balance{{QStringLiteral("op"), QStringLiteral("exec")},
                           {QStringLiteral("provider"), QStringLiteral("DPSQL2")},
                           {QStringLiteral("sql"), QString::fromLatin1(TopUpBalance)},
                           {QStringLiteral("params"), QCborArray{amount, member}},
                           {QStringLiteral("expect"), 1}};
    return QCborMap{{QStringLiteral("op"), QStringLiteral("batch")},
                    {QStringLiteral("id"), id},
                    {QStringLiteral("steps"), QCborArray{movement, balance}}};
}

// A bill of two stored-value lines paid from the card, as the counter saves one: the shift still
// open, the bill number unused and kept as used, the lines, the card's balance and spending.
constexpr const char *BillShiftOpen = "update D_PosBC set isJB = isJB where Aut_ID = ? and isJB = 0";
constexpr const char *BillNumberFree = "update D_YW set YID = YID where YID = ?";
constexpr const char *BillNumberKept = "insert into D_YWNo (YID) values (?)";
constexpr const char *BillLine =
    "insert into D_YW (YID, BID, KID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, YPrice, DisCount, BCAut_ID, "
    "G_ID, G_Name, YDate, Operator) values (?, 1, ?, ?, ?, ?, 0, ?, 0, 1, ?, 1, ?, 'G01', ?, ?, 'bench')";
constexpr const char *BillCard = "update P_VIP set VIPMoney = VIPMoney - ?, VIPTotal = VIPTotal + ? where Aut_ID = ?";

QCborMap billSave(qint64 id, qint64 member, qint64 shift, const QString &run, quint64 number, qint64 tenThousandths)
{
    const auto step = [](const char *sql, const QCborArray &params, qint64 expect = -1) {
        QCborMap m{{QStringLiteral("op"), QStringLiteral("exec")},
                   {QStringLiteral("provider"), QStringLiteral("DPSQL1")},
                   {QStringLiteral("sql"), QString::fromLatin1(sql)},
                   {QStringLiteral("params"), params}};
        if (expect >= 0)
            m.insert(QStringLiteral("expect"), expect);
        return m;
    };
    const QCborValue line(QCborKnownTags::Decimal, QCborArray{-4, tenThousandths});
    const QCborValue bill(QCborKnownTags::Decimal, QCborArray{-4, 2 * tenThousandths});
    const QString yid = QStringLiteral("BN%1-%2").arg(run).arg(number);
    const QCborValue now(QDateTime::currentDateTime());
    const QString code = QStringLiteral("P_V%1").arg(member - 1);
    QCborArray steps{step(BillShiftOpen, {shift}, 1), step(BillNumberFree, {yid}, 0), step(BillNumberKept, {yid}, 1)};
    for (int l = 0; l < 2; ++l)
        steps.append(step(BillLine, {yid, qint64(number % 1000000) * 2 + l, member, code, QStringLiteral("储值卡"), line, line, shift,
                                     QStringLiteral("衬衫"), now}));
    steps.append(step(BillCard, {bill, bill, member}, 1));
    return QCborMap{{QStringLiteral("op"), QStringLiteral("batch")}, {QStringLiteral("id"), id}, {QStringLiteral("steps"), steps}};
}

void report(const char *what, int connections, const std::vector<Totals> &totals, double elapsed)
{
    std::vector<double> all;
    qint64 requests = 0;
    qint64 failures = 0;
    for (const Totals &t : totals) {
        all.insert(all.end(), t.latenciesUs.begin(), t.latenciesUs.end());
        requests += t.requests;
        failures += t.failures;
    }
    std::sort(all.begin(), all.end());
    auto percentile = [&](double p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(p * double(all.size())))]; };
    std::printf("connections=%d %s=%lld seconds=%.2f per_s=%.0f p50_us=%.1f p99_us=%.1f failures=%lld\n", connections, what,
                qlonglong(requests), elapsed, double(requests) / elapsed, percentile(0.50), percentile(0.99), qlonglong(failures));
    std::fflush(stdout);
}

// CONNECTIONS clients, each sending the requests `make` gives (one at a time, the answer read before
// the next) for SECONDS; an answer counts as failed unless it is ok (and, with `rowsWanted` >= 0,
// holds that many rows). Prints the figures under `what`; the number of failures.
constexpr qint64 UniqueSaves = -2;   // `rowsWanted` of saves that must not repeat

qint64 drive(quint16 port, const QString &user, const QString &password, int connections, int seconds, const char *what,
             const std::function<QCborMap(QRandomGenerator &, qint64 id)> &make, qint64 rowsWanted)
{
    std::vector<Totals> totals(static_cast<size_t>(connections));
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    constexpr int LoginsAtOnce = 8;
    std::mutex loginLock;
    std::condition_variable loginFree;
    int loggingIn = 0;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            Totals &t = totals[size_t(c)];
            // Made before the clock starts: encoding them takes the processors a while.
            QRandomGenerator random(quint32(c + 1));
            std::vector<QByteArray> requests;
            // Saves that may be stored only once (a bill number) are never sent twice: enough of
            // them for the fastest rate seen here.
            const int pool = rowsWanted == UniqueSaves ? std::clamp(seconds * 3000 / connections, 4096, 65536) : 4096;
            for (int i = 0; i < pool; ++i)
                requests.push_back(wire::frame(make(random, 10 + i)));
            t.latenciesUs.reserve(size_t(seconds) * 40000);
            Client client;
            bool loggedIn = false;
            {
                // The server admits 32 connections from one address that have not logged in yet.
                std::unique_lock<std::mutex> locker(loginLock);
                loginFree.wait(locker, [&] { return loggingIn < LoginsAtOnce; });
                ++loggingIn;
                locker.unlock();
                loggedIn = logIn(client, port, user, password);
                locker.lock();
                --loggingIn;
                loginFree.notify_all();
            }
            {
                // Waiting without spinning: the logins still running need the processors.
                std::unique_lock<std::mutex> locker(loginLock);
                if (++ready == connections)
                    loginFree.notify_all();
                else
                    loginFree.wait(locker, [&] { return ready.load() == connections; });
            }
            if (!loggedIn) {
                t.failures = 1;
                return;
            }
            QByteArray body;
            size_t next = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const QByteArray &request = requests[next++ % requests.size()];
                const auto start = Clock::now();
                if (!client.send(request) || !client.receive(&body)) {
                    ++t.failures;
                    return;
                }
                const auto end = Clock::now();
                qint64 rows = 0;
                if (!answerOk(body, &rows) || (rowsWanted >= 0 && rows != rowsWanted))
                    ++t.failures;
                t.latenciesUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
                ++t.requests;
            }
        });
    }
    while (ready.load() < connections)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &t : threads)
        t.join();
    report(what, connections, totals, std::chrono::duration<double>(Clock::now() - started).count());
    qint64 failures = 0;
    for (const Totals &t : totals)
        failures += t.failures;
    return failures;
}

int topUps(quint16 port, const QString &user, const QString &password, int connections, int seconds)
{
    const qint64 maxKey = memberCount(port, user, password);
    if (maxKey <= 0)
        return 1;
    const auto make = [maxKey](QRandomGenerator &random, qint64 id) {
        return topUp(id, 1 + qint64(random.bounded(quint32(maxKey))), 100000 + qint64(random.bounded(1000000u)));
    };
    return drive(port, user, password, connections, seconds, "topups", make, -1) == 0 ? 0 : 1;
}

int bills(quint16 port, const QString &user, const QString &password, int connections, int seconds, qint64 shift)
{
    const qint64 maxKey = memberCount(port, user, password);
    if (maxKey <= 0)
        return 1;
    // The connections' random numbers repeat from run to run: the run's start tells its bills apart.
    const QString run = QString::number(QDateTime::currentMSecsSinceEpoch());
    const auto make = [maxKey, shift, run](QRandomGenerator &random, qint64 id) {
        return billSave(id, 1 + qint64(random.bounded(quint32(maxKey))), shift, run, random.generate64(),
                        10000 + qint64(random.bounded(500000u)));
    };
    return drive(port, user, password, connections, seconds, "bills", make, UniqueSaves) == 0 ? 0 : 1;
}

int load(quint16 port, const QString &user, const QString &password, int connections, int seconds, const QString &parts)
{
    const qint64 maxKey = memberCount(port, user, password);
    if (maxKey <= 0)
        return 1;
    const auto make = [maxKey](QRandomGenerator &random, qint64 id) {
        return keyedRead(id, 1 + qint64(random.bounded(quint32(maxKey))));
    };
    const qint64 failures = drive(port, user, password, connections, seconds, "keyed_reads", make, 1);
    if (parts == QLatin1String("keyed"))
        return failures == 0 ? 0 : 1;

    // Every connection opens all members at once.
    std::vector<std::thread> threads;
    std::atomic<qint64> rowsRead{0};
    std::atomic<qint64> openFailures{0};
    const auto openStart = Clock::now();
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&] {
            Client client;
            QByteArray body;
            qint64 rows = 0;
            if (!logIn(client, port, user, password)
                || !client.send(wire::frame({{QStringLiteral("op"), QStringLiteral("open")},
                                             {QStringLiteral("id"), 3},
                                             {QStringLiteral("provider"), QStringLiteral("DPSQL")},
                                             {QStringLiteral("sql"), QStringLiteral("select * from P_VIP")}}))
                || !client.receive(&body) || !answerOk(body, &rows)) {
                ++openFailures;
                return;
            }
            rowsRead += rows;
        });
    }
    for (auto &t : threads)
        t.join();
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    std::printf("connections=%d open_all_rows=%lld seconds=%.2f rows_per_s=%.0f failures=%lld\n", connections,
                qlonglong(rowsRead.load()), openSeconds, double(rowsRead.load()) / openSeconds, qlonglong(openFailures.load()));
    return failures == 0 && openFailures == 0 ? 0 : 1;
}

} // namespace

// The processor time of this process, in seconds.
double processSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int floorRun(const QString &path, int group, int count, bool guarded)
{
    // Opened as the server opens it (its functions, authorizer and progress handler), so that the
    // guard's triggers find what they call.
    SqliteDb shop;
    QString error;
    if (group < 1 || count < 1 || !shop.open(path, SqliteDb::OpenMode::ReadWrite, &error)) {
        std::fprintf(stderr, "cannot open %s %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    sqlite3 *db = shop.handle();
    std::unique_ptr<BooksGuard> guard;
    if (guarded) {
        guard = std::make_unique<BooksGuard>(shop);
        if (!guard->install(&error)) {
            std::fprintf(stderr, "the guard: %s\n", qPrintable(error));
            return 1;
        }
    }
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -8192; "
                     "PRAGMA wal_autocheckpoint = 0",
                 nullptr, nullptr, nullptr);
    sqlite3_int64 members = 0;
    sqlite3_stmt *probe = nullptr;
    if (sqlite3_prepare_v2(db, "select max(Aut_ID) from P_VIP", -1, &probe, nullptr) == SQLITE_OK && sqlite3_step(probe) == SQLITE_ROW)
        members = sqlite3_column_int64(probe, 0);
    sqlite3_finalize(probe);
    const char *texts[] = {"BEGIN IMMEDIATE", "COMMIT", "SAVEPOINT topup", "RELEASE topup", TopUpMovement, TopUpBalance};
    sqlite3_stmt *st[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (sqlite3_prepare_v2(db, texts[i], -1, &st[i], nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "%s: %s\n", texts[i], sqlite3_errmsg(db));
            return 1;
        }
    }
    if (members <= 0) {
        std::fprintf(stderr, "P_VIP is empty\n");
        return 1;
    }
    auto run = [&](sqlite3_stmt *statement) {
        const int rc = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) {
            std::fprintf(stderr, "%s: %s\n", sqlite3_sql(statement), sqlite3_errmsg(db));
            std::exit(1);
        }
    };
    QRandomGenerator random(1);
    const QByteArray when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    const auto started = Clock::now();
    const double cpuStarted = processSeconds();
    for (int done = 0; done < count;) {
        run(st[0]);
        for (int i = 0; i < group && done < count; ++i, ++done) {
            const qint64 member = 1 + qint64(random.bounded(quint32(members)));
            const QByteArray code = "P_V" + QByteArray::number(member - 1);
            const double amount = double(100000 + random.bounded(1000000u)) / 10000.0;
            run(st[2]);
            if (guard)
                guard->begin();
            sqlite3_bind_int64(st[4], 1, member);
            sqlite3_bind_text(st[4], 2, code.constData(), int(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st[4], 3, when.constData(), int(when.size()), SQLITE_STATIC);
            sqlite3_bind_double(st[4], 4, amount);
            sqlite3_bind_text(st[4], 5, "bench", -1, SQLITE_STATIC);
            sqlite3_bind_double(st[4], 6, amount);
            run(st[4]);
            sqlite3_bind_double(st[5], 1, amount);
            sqlite3_bind_int64(st[5], 2, member);
            run(st[5]);
            if (guard) {
                const QString refusal = guard->check();
                if (!refusal.isEmpty()) {
                    std::fprintf(stderr, "refused: %s\n", qPrintable(refusal));
                    std::exit(1);
                }
            }
            run(st[3]);
        }
        run(st[1]);
    }
    const double cpu = processSeconds() - cpuStarted;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("floor%s group=%d topups=%d seconds=%.2f cpu_us_per_topup=%.1f most_per_s=%.0f\n", guard ? "-guarded" : "",
                group, count, elapsed,
                cpu * 1e6 / count, count / cpu);
    for (sqlite3_stmt *statement : st)
        sqlite3_finalize(statement);
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("fill"))
        return fill(args[2], args.size() > 3 ? args[3].toInt() : 100000);
    if (args.size() >= 8 && args[1] == QLatin1String("bill"))
        return bills(quint16(args[2].toUInt()), args[3], args[4], args[5].toInt(), args[6].toInt(), args[7].toLongLong());
    if (args.size() >= 7 && args[1] == QLatin1String("topup"))
        return topUps(quint16(args[2].toUInt()), args[3], args[4], args[5].toInt(), args[6].toInt());
    if (args.size() >= 5 && args[1] == QLatin1String("floor"))
        return floorRun(args[2], args[3].toInt(), args[4].toInt(), args.value(5) == QLatin1String("guarded"));
    if (args.size() >= 7 && args[1] == QLatin1String("load"))
        return load(quint16(args[2].toUInt()), args[3], args[4], args[5].toInt(), args[6].toInt(), args.value(7));
    std::fprintf(stderr, "usage: %s fill DB [MEMBERS] | load PORT USER PASSWORD CONNECTIONS SECONDS [keyed]"
                         " | topup PORT USER PASSWORD CONNECTIONS SECONDS | bill PORT USER PASSWORD CONNECTIONS SECONDS SHIFT | floor DB GROUP COUNT [guarded]\n",
                 qPrintable(args[0]));
    return 2;
}
