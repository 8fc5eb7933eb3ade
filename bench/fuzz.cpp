// Hostile frames and statements against a real QMServer for minutes (the suite's tst_fuzz runs
// the same for seconds): bench_fuzz [seconds] [seed]. Prints what was sent and the first round
// after which a counter could no longer log in, if any; exit code 1 then.
#include "support/ServerFuzzer.h"
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/SqliteDb.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 seconds = args.size() > 1 ? args[1].toLongLong() : 180;
    const quint32 seed = args.size() > 2 ? args[2].toUInt() : quint32(QDateTime::currentMSecsSinceEpoch());
    TestServer server;
    QString error;
    if (!server.prepare(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    {
        SqliteDb db;
        if (!db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error)
            || !db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values ('01', 'fuzz', ?, 0)"),
                        {password::make(QStringLiteral("fuzz-pass"))}, nullptr, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
    }
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    ServerFuzzer::Options options;
    options.port = server.port();
    options.user = QStringLiteral("01");
    options.password = QStringLiteral("fuzz-pass");
    options.seed = seed;
    options.durationMs = seconds * 1000;
    const ServerFuzzer::Tally tally = ServerFuzzer::run(options);
    std::printf("seed %u, %lld s: %lld rounds, %lld frames, %lld statements (%lld refused)\n", seed, seconds,
                tally.rounds, tally.frames, tally.statements, tally.refused);
    if (!tally.failure.isEmpty()) {
        std::printf("FAILED: %s\n", qPrintable(tally.failure));
        return 1;
    }
    std::printf("the server served a fresh counter after every round\n");
    server.stop();
    return 0;
}
