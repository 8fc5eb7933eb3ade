/*
 * Seeds a prepared shop database with one login and one card, starts the server on it, runs the
 * fuzzer against its port and then checks that the server is still up and stops without an error.
 */
#include "support/ServerFuzzer.h"
#include "support/TestServer.h"

#include "common/Password.h"
#include "common/SqliteDb.h"

#include <QTest>

// A short run of the hostile frames and statements (bench_fuzz runs the same for minutes): the
// server serves a fresh counter after every round, whatever came before it.
class TestFuzz : public QObject
{
    Q_OBJECT

private slots:
    void serverServesOnThroughHostileInput();
};

void TestFuzz::serverServesOnThroughHostileInput()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    {
        // The inner scope destroys db before the server starts on the same database.
        SqliteDb db;
        QVERIFY2(db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        // U_ID and the text given to password::make must match options.user and options.password
        // below.
        QVERIFY(db.exec(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, isSys) values ('01', 'fuzz', ?, 0)"),
                        {password::make(QStringLiteral("fuzz-pass"))}));
        QVERIFY(db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPMoney) values ('F1', 'card', 10)")));
    }
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerFuzzer::Options options;
    options.port = server.port();
    options.user = QStringLiteral("01");
    options.password = QStringLiteral("fuzz-pass");
    // The clock gives each run other input, so the failure message prints the seed to start from
    // again.
    options.seed = quint32(QDateTime::currentMSecsSinceEpoch());
    options.durationMs = 4000;
    const ServerFuzzer::Tally tally = ServerFuzzer::run(options);
    QVERIFY2(tally.failure.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(options.seed).arg(tally.failure)));
    // An empty failure would also fit a run that sent nothing.
    QVERIFY(tally.rounds > 0 && tally.statements > 0 && tally.frames > 0);
    QVERIFY(server.isRunning());
    QVERIFY2(server.stop(&error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFuzz)
#include "tst_fuzz.moc"
