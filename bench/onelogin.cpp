// What one login can take of a real QMServer, measured the way a hostile client takes it:
//
//   build/bench/bench_onelogin [part ...]      (parts: nested memory writes wal logins; all by default)
//
// nested   the time of a statement select abs(abs(...abs(1)*1...)*1)*1 nested 26 and 40 deep, and a
//          counter's keyed read while 64 of the 26-deep ones run from one login (8 connections x 8);
// memory   the server's resident memory: at rest; with 12 connections that asked for a row of 48 MB
//          each and read nothing; with 12 requests of 60 MB each (four 15 MB parameters) sent whole;
//          a few seconds after all of them have gone;
// writes   an honest top-up's wait, every 250 ms for 30 s, while four connections of one clerk send
//          writes whose condition runs until the writer's limit stops it (WriteTimeout, 5 s);
// wal      the write-ahead log while one connection opens a cursor every 4 s, each before the last
//          ends, with a cursor life of 10 s (the attack of 50 s and 120 s, scaled), and another
//          counter saves all the time, for 60 s;
// logins   a real operator's logins from its own address right after a restart, while 250 other
//          addresses guess its password.
#include "support/RawClient.h"
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Registry key under which start() writes a part's settings, before the server process is
// launched.
const QString SettingsKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings");
const QString Clerk = QStringLiteral("31");
const QString ClerkPassword = QStringLiteral("clerk-31-pass");
const QString Provider = QStringLiteral("DPSQL");

// An empty sql leaves out the provider too, and empty params leave out the list, so the map holds
// only what the caller gave. Callers choose ids that differ within one connection, as several
// requests may be in flight on it.
QCborMap request(const QString &op, qint64 id, const QString &sql = {}, const QCborArray &params = {})
{
    QCborMap m{{QStringLiteral("op"), op}, {QStringLiteral("id"), id}};
    if (!sql.isEmpty()) {
        m.insert(QStringLiteral("provider"), Provider);
        m.insert(QStringLiteral("sql"), sql);
    }
    if (!params.isEmpty())
        m.insert(QStringLiteral("params"), params);
    return m;
}

// Each level adds one "abs(" in front and one ")*1" behind, so the brackets always balance: depth
// 2 gives abs(abs( 1 )*1)*1.
QString nested(int depth)
{
    return QStringLiteral("select %1 1 %2 as x from S_Sys")
        .arg(QStringLiteral("abs(").repeated(depth), QStringLiteral(")*1").repeated(depth));
}

// A bare client logged in as `user` from `from`.
bool open(RawClient &client, quint16 port, const QString &user, const QString &password,
          const QString &from = QStringLiteral("127.0.0.1"))
{
    // A failed connection skips the login, and an answer without "ok" reads as false, so true
    // means the server accepted the login.
    return client.connectTo(port, from) && client.logIn(user, password).value(QStringLiteral("ok")).toBool();
}

// Brings up a server with the given settings and one clerk and one member in its database. The
// order matters: prepare() first, then the registry and the rows, and the launch last, so the
// process finds everything in place. `shop` is extra SQL for a part's own tables. On failure the
// reason goes to stderr and the part gives up.
bool start(TestServer &server, const QList<QPair<QString, int>> &settings, const QString &shop = {})
{
    QString error;
    if (!server.prepare(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    Registry registry(server.registryPath());
    for (const auto &[name, value] : settings)
        registry.writeInteger(SettingsKey, name, value);
    SqliteDb db;
    // The chain stops at the first step that fails, so `error` holds that step's message. Member
    // M001 starts with a balance of 0; the keyed reads and the top-ups both use this row.
    if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error)
        || !db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values (?, '前台', ?, 0)"),
                    {Clerk, password::make(ClerkPassword)}, nullptr, &error)
        || !db.execNative(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPType, VIPStatus, VIPMoney) values"
                                         " ('M001', '一号', '储值卡', '正常使用', 0)"),
                          &error)
        || (!shop.isEmpty() && !db.execNative(shop, &error))) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    // Our own connection is closed before the server process opens the same database file.
    db.close();
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Reads the VmRSS line of the server's /proc status, which exists on Linux only. From "VmRSS:
// 51200 kB", mid(6) drops the label, and the first word of the rest gives 51200. The result is -1
// when the file or the line is missing; callers that keep a peak start it at 0, so std::max
// ignores that.
qint64 residentKiB(const TestServer &server)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(const_cast<TestServer &>(server).process().processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Counts in nanoseconds to keep fractions of a millisecond: 1,250,000 ns gives 1.25.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void nestedPart()
{
    TestServer server;
    if (!start(server, {}))
        return;
    RawClient clerk;
    if (!open(clerk, server.port(), Clerk, ClerkPassword))
        return;
    // Each depth runs alone on an otherwise idle server, and the time covers the whole round trip.
    // The error text is printed beside it, so a quick refusal can't be mistaken for a quick
    // result.
    for (const int depth : {26, 40}) {
        QElapsedTimer timer;
        timer.start();
        clerk.send(wire::frame(request(QStringLiteral("open"), 10 + depth, nested(depth))));
        const QCborMap answer = clerk.answer(600000);
        std::printf("nested_%d_ms=%.2f ok=%d %s\n", depth, msSince(timer), int(answer.value(QStringLiteral("ok")).toBool()),
                    qPrintable(answer.value(QStringLiteral("error")).toString()));
    }
    // 64 of the 26-deep ones from one login, and a counter's keyed read meanwhile.
    std::vector<std::unique_ptr<RawClient>> busy;
    // All eight connections are logged in before the clock starts, so login time stays out of the
    // total.
    for (int c = 0; c < 8; ++c) {
        busy.push_back(std::make_unique<RawClient>());
        if (!open(*busy.back(), server.port(), Clerk, ClerkPassword))
            return;
    }
    QElapsedTimer all;
    all.start();
    // Eight frames are joined and sent in one go without waiting for answers, so 8 x 8 = 64
    // statements are outstanding. Ids 100 to 107 repeat across connections but not within one.
    for (auto &b : busy) {
        QByteArray pipelined;
        for (int i = 0; i < 8; ++i)
            pipelined += wire::frame(request(QStringLiteral("open"), 100 + i, nested(26)));
        b->send(pipelined);
    }
    ServerConnection counter;
    QString error;
    server.connect(counter, true, &error);
    double worst = 0;
    // Twenty reads back to back, each with its own timer; only the slowest is kept, since one
    // stalled read is what a counter would notice.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        DataPacket rows;
        counter.open(Provider, QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'M001'"), {}, &rows, &error);
        worst = std::max(worst, msSince(timer));
    }
    // The answers are collected only after the reads, so the printed total runs from the first
    // send to the last answer and includes the counter's connection and its twenty reads.
    for (auto &b : busy)
        for (int i = 0; i < 8; ++i)
            b->answer(600000);
    std::printf("nested_26_x64_all_answered_ms=%.1f keyed_read_worst_ms=%.2f\n", msSince(all), worst);
    server.stop();
}

void memoryPart()
{
    // One row of three 16,000,000-byte blobs makes the 48 MB answer that the idle clients ask for.
    TestServer server;
    if (!start(server, {}, QStringLiteral("create table Big (a blob, b blob, c blob); insert into Big values"
                                          " (zeroblob(16000000), zeroblob(16000000), zeroblob(16000000))")))
        return;
    QThread::msleep(500);
    std::printf("memory_at_rest_kib=%lld\n", residentKiB(server));
    qint64 peak = 0;
    {
        // The clients live in this block so that they are destroyed, and their connections
        // dropped, before the pause and the next reading.
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int c = 0; c < 12; ++c) {
            idle.push_back(std::make_unique<RawClient>());
            if (!open(*idle.back(), server.port(), Clerk, ClerkPassword))
                return;
            // With a capped read buffer Qt stops taking data from the socket once 64 KiB are
            // waiting, so the client can't absorb the row and relieve the server of it.
            idle.back()->socket().setReadBufferSize(64 * 1024);
            idle.back()->send(wire::frame(request(QStringLiteral("open"), 3, QStringLiteral("select a, b, c from Big"))));
        }
        // Forty samples 100 ms apart watch the server for about four seconds.
        for (int i = 0; i < 40; ++i) {
            QThread::msleep(100);
            peak = std::max(peak, residentKiB(server));
        }
        std::printf("memory_12_unread_48mb_rows_peak_kib=%lld\n", peak);
    }
    QThread::msleep(2000);
    std::printf("memory_after_they_left_kib=%lld\n", residentKiB(server));
    peak = 0;
    {
        // Fifteen million ASCII characters take one byte each in the frame, so four parameters
        // make about 60 MB. The frame is built once and shared by all senders. The lengths add up
        // to 60,000,000, never 0, so the update matches no row, yet the server must take in every
        // parameter.
        const QString part(15000000, QLatin1Char('x'));
        const QByteArray frame = wire::frame(request(QStringLiteral("exec"), 4,
                                                     QStringLiteral("update P_VIP set VIPRemark = VIPRemark where"
                                                                    " length(?) + length(?) + length(?) + length(?) = 0"),
                                                     QCborArray{part, part, part, part}));
        std::atomic<bool> sampling{true};
        // Samples from its own thread because the main thread is blocked joining the senders.
        // `peak` is a plain integer: only this thread touches it until the join below.
        std::thread sampler([&] {
            while (sampling) {
                peak = std::max(peak, residentKiB(server));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::atomic<int> answered{0};
        std::vector<std::thread> senders;
        // Each sender creates its client inside its own thread, as a Qt socket must be used in the
        // thread it belongs to.
        for (int c = 0; c < 12; ++c)
            senders.emplace_back([&] {
                RawClient sender;
                if (!open(sender, server.port(), Clerk, ClerkPassword))
                    return;
                sender.send(frame);
                // Any non-empty answer counts, a refusal included, so `answered` says how many
                // were replied to, not how many succeeded.
                answered += sender.answer(60000).isEmpty() ? 0 : 1;
            });
        for (auto &t : senders)
            t.join();
        // The sampler is stopped after the last sender is done and joined before `peak` is
        // printed, so the figure covers the whole run and is read without a race.
        sampling = false;
        sampler.join();
        std::printf("memory_12_requests_of_60mb_peak_kib=%lld answered=%d\n", peak, answered.load());
    }
    QThread::msleep(3000);
    std::printf("memory_after_all_left_kib=%lld\n", residentKiB(server));
    server.stop();
}

void writesPart()
{
    TestServer server;
    if (!start(server, {}))
        return;
    // The recursive query has no end condition, so max(x) never comes out by itself and the write
    // lasts until the server stops it.
    const QString slow = QStringLiteral("update P_VIP set VIPRemark = VIPRemark where Aut_ID = (with recursive c(x) as"
                                        " (select 1 union all select x + 1 from c) select max(x) from c)");
    std::atomic<bool> going{true};
    std::vector<std::thread> clerks;
    // Each clerk sends its next write as soon as the last is answered, which keeps up to four of
    // them competing for the writer. `going` is looked at only between writes, so the final join
    // may wait for one still running.
    for (int c = 0; c < 4; ++c)
        clerks.emplace_back([&] {
            RawClient clerk;
            if (!open(clerk, server.port(), Clerk, ClerkPassword))
                return;
            for (qint64 id = 10; going; ++id) {
                clerk.send(wire::frame(request(QStringLiteral("exec"), id, slow)));
                clerk.answer(60000);
            }
        });
    // Gives the clerks time to log in and occupy the writer before the first top-up is timed.
    QThread::msleep(500);
    ServerConnection counter;
    QString error;
    server.connect(counter, true, &error);
    std::vector<double> waits;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 30000) {
        QElapsedTimer timer;
        timer.start();
        // The insert must come before the update, as it reads the balance the update changes. With
        // a balance of 5 it records 5, 1 and 6, and then the balance becomes 6; the other way
        // round it would record 6 and 7.
        ServerConnection::Batch topUp;
        topUp.exec(Provider, QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Date, VIPMoney, P_Money, TotalMoney,"
                                            " PRemark, SJMoney) select Aut_ID, P_VIP, '2026-05-01 10:00:00', VIPMoney, 1,"
                                            " VIPMoney + 1, '充值', 1 from P_VIP where P_VIP = 'M001'"));
        topUp.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 1 where P_VIP = 'M001'"));
        if (!counter.batch(topUp, nullptr, &error))
            std::printf("top-up refused: %s\n", qPrintable(error));
        // Refused top-ups add their wait as well, so the count printed at the end is of attempts.
        waits.push_back(msSince(timer));
        QThread::msleep(250);
    }
    going = false;
    for (auto &t : clerks)
        t.join();
    // Sorting puts the median at the middle index and the worst last; with 10 waits, index 5 is
    // the upper of the two middle ones.
    std::sort(waits.begin(), waits.end());
    std::printf("honest_topups=%zu wait_median_ms=%.1f wait_worst_ms=%.1f\n", waits.size(), waits[waits.size() / 2], waits.back());
    server.stop();
}

void walPart()
{
    TestServer server;
    // Fifty small rows are there from the start, so a cursor that fetches one row at a time has
    // plenty left to read.
    if (!start(server, {{QStringLiteral("CursorLifetime"), 10}},
               QStringLiteral("create table Filler (x blob); insert into Filler select zeroblob(100) from (with recursive"
                              " c(x) as (select 1 union all select x + 1 from c where x < 50) select x from c)")))
        return;
    // SQLite keeps the log beside the database under the same name with "-wal" added.
    const QString wal = server.databasePath() + QStringLiteral("-wal");
    std::atomic<bool> going{true};
    std::thread saver([&] {
        ServerConnection counter;
        QString error;
        if (!server.connect(counter, true, &error))
            return;
        // Each statement writes ten rows of 4000 bytes, about 40 KB, and the next follows at once,
        // so the log has steady new content.
        while (going)
            counter.exec(Provider, QStringLiteral("insert into Filler select zeroblob(4000) from (with recursive c(x) as"
                                                  " (select 1 union all select x + 1 from c where x < 10) select x from c)"),
                         {}, nullptr, &error);
    });
    ServerConnection reader;
    QString error;
    server.connect(reader, true, &error);
    ServerConnection::OpenOptions options;
    // A page of one row leaves the rest of the result unread, so the cursor stays open on the
    // server.
    options.pageSize = 1;
    qint64 held = 0;
    qint64 largest = 0;
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < 60000) {
        DataPacket rows;
        ServerConnection::Page page;
        // The new cursor is opened before the old one is closed, so the two overlap and no gap is
        // left between them. If the open fails, the old one stays in `held` and the next round
        // tries again. Zero means no cursor yet.
        if (reader.open(Provider, QStringLiteral("select x from Filler"), {}, options, &rows, &page, &error)) {
            if (held != 0)
                reader.closeCursor(held);
            held = page.cursor;
        }
        // These forty steps both pace the cursors, one every 4 s, and sample the log. A fresh
        // QFileInfo each time avoids a cached size, and a missing file counts as 0.
        for (int i = 0; i < 40; ++i) {
            QThread::msleep(100);
            largest = std::max(largest, QFileInfo(wal).size());
        }
    }
    going = false;
    // Joined before the count, so no insert is still under way when the rows are added up.
    saver.join();
    const qint64 rowsSaved = server.shopScalar(QStringLiteral("select count(*) from Filler")).toLongLong();
    // A SQLite log has a 32-byte header, then frames of a 24-byte header and one page, taken here
    // as 4096 bytes: 4,120,032 bytes make 1000 frames. At 4000 bytes a row, 10,000 rows print as
    // 40 MB.
    std::printf("wal_largest_bytes=%lld wal_frames_at_most=%lld rows_saved=%lld (%.0f MB of rows)\n", largest,
                (largest - 32) / (4096 + 24), rowsSaved, rowsSaved * 4000.0 / 1e6);
    server.stop();
}

void loginsPart()
{
    TestServer server;
    if (!start(server, {}))
        return;
    // Every call uses a new connection that closes on return. The client is local, so the guessing
    // threads can call this side by side.
    const auto loginFrom = [&](const QString &from, const QString &password) {
        RawClient client;
        return open(client, server.port(), Clerk, password, from);
    };
    // The operator logs in once from its own address before the restart, so anything the server
    // remembers of it has to outlast the stop.
    if (!loginFrom(QStringLiteral("127.0.0.60"), ClerkPassword))
        return;
    server.stop();
    QString error;
    // The server's own start() is used, not the helper above, which would prepare the server
    // afresh and insert the clerk again.
    if (!server.start(&error))
        return;
    std::atomic<bool> going{true};
    std::vector<std::thread> guessers;
    // Thread t takes addresses t, t + 10, t + 20 and so on, 25 each, so the ten cover 0 to 249
    // without overlap. `t` is captured by value because the loop goes on changing it.
    for (int t = 0; t < 10; ++t)
        guessers.emplace_back([&, t] {
            while (going)
                for (int a = t; a < 250 && going; a += 10)
                    loginFrom(QStringLiteral("127.0.%1.%2").arg(3 + a / 250).arg(a % 250 + 1), QStringLiteral("guess"));
        });
    // Lets the wrong guesses pile up before the operator's first try.
    QThread::msleep(3000);
    int good = 0;
    // Eighteen separate logins with a pause after each; 18 of 18 means the guessing never locked
    // the operator out.
    for (int i = 0; i < 18; ++i) {
        good += loginFrom(QStringLiteral("127.0.0.60"), ClerkPassword) ? 1 : 0;
        QThread::msleep(300);
    }
    going = false;
    for (auto &t : guessers)
        t.join();
    std::printf("logins_after_restart_under_guessing=%d_of_18\n", good);
    server.stop();
}

} // namespace

int main(int argc, char **argv)
{
    // Qt's sockets and processes need the application object, so it exists before any part runs.
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {QStringLiteral("nested"), QStringLiteral("memory"), QStringLiteral("writes"), QStringLiteral("wal"),
                 QStringLiteral("logins")};
    // Parts run in the order given, each with a server of its own, so none inherits another's load
    // or data. An unknown name prints its heading and runs nothing.
    for (const QString &part : parts) {
        std::printf("== %s\n", qPrintable(part));
        // Flushed so the heading shows before a part that may run for a minute, even when the
        // output goes to a file or pipe.
        std::fflush(stdout);
        if (part == QLatin1String("nested"))
            nestedPart();
        else if (part == QLatin1String("memory"))
            memoryPart();
        else if (part == QLatin1String("writes"))
            writesPart();
        else if (part == QLatin1String("wal"))
            walPart();
        else if (part == QLatin1String("logins"))
            loginsPart();
        std::fflush(stdout);
    }
    return 0;
}
