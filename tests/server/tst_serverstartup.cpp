/*
 * Damages or empties the shop database before a start and checks whether the server refuses, runs
 * on with a message, or serves and leaves a daily copy at its stop. Every test first lets a
 * TestServer set up its folder. Starts expected to fail go through runServer, which waits for the
 * exit code, while the others keep the TestServer running and connect to it. Direct changes to the
 * database file are made between prepare and the start.
 */
#include "support/TestServer.h"

#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "server/maintenance/BackupRestore.h"
#include "server/maintenance/DatabaseCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString err;
};

// Takes folder and environment from a prepared TestServer, so the process finds the database the
// test has just altered. The extra arguments follow --home. A timeout or a crash leaves the exit
// code at -1.
Run runServer(const TestServer &server, const QStringList &extra = {})
{
    QProcess process;
    process.setProcessEnvironment(server.environment());
    process.start(TestServer::serverPath(), QStringList{QStringLiteral("--home"), server.programFolder()} + extra);
    Run run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not end");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Works on the file without a server; false if either the opening or the statement fails.
bool execOn(const QString &path, const QString &sql)
{
    SqliteDb db;
    return db.open(path, SqliteDb::OpenMode::ReadWrite) && db.exec(sql);
}

} // namespace

// QMServer's start-up check of the shop database and the daily copy of its stop.
class TestServerStartup : public QObject
{
    Q_OBJECT
private slots:
    void databaseThatCannotServeEndsTheStart_data();
    void databaseThatCannotServeEndsTheStart();
    void unusableVersionMarkRunsOnAndSaysSo();
    void stopMakesTheDailyCopy();
};

// The exit codes come from the constants of dbcheck, whereas the messages are spelled out, so a
// changed text fails here.
void TestServerStartup::databaseThatCannotServeEndsTheStart_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong version") << QStringLiteral("version") << dbcheck::ExitWrongVersion
                                   << QStringLiteral("服务器与帐套版本不对应，不可以运行！");
    QTest::newRow("no database") << QStringLiteral("missing") << dbcheck::ExitCannotOpen
                                 << QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！");
}

void TestServerStartup::databaseThatCannotServeEndsTheStart()
{
    QFETCH(QString, damage);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    // "version" alters the mark inside an otherwise intact file; the other row removes the file
    // that prepare made.
    if (damage == QLatin1String("version"))
        QVERIFY(execOn(server.databasePath(), QStringLiteral("Update S_Sys set IIT=4")));
    else
        QVERIFY(QFile::remove(server.databasePath()));

    const Run run = runServer(server, {QStringLiteral("--service")});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Nothing was served and nothing made: no database, no daily copy.
    QCOMPARE(QFile::exists(server.databasePath()), damage != QLatin1String("missing"));
    QVERIFY(!QFile::exists(dbbackup::dailyCopyPath(server.programFolder(), QDate::currentDate())));
}

// An empty S_Sys is treated more mildly than a wrong version: the start succeeds and a client can
// log in, but the message must have been reported by then.
void TestServerStartup::unusableVersionMarkRunsOnAndSaysSo()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(execOn(server.databasePath(), QStringLiteral("Delete From S_Sys")));
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    QVERIFY(server.serverErrors().contains(QStringLiteral("需要修复帐套，才可以正常运行！")));
    QVERIFY(server.stop(&error));
}

void TestServerStartup::stopMakesTheDailyCopy()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    // Written through the server shortly before the stop, so finding this row in the copy proves
    // that the copy includes the latest data.
    QVERIFY2(counter.exec(QStringLiteral("DPSQL"), QStringLiteral("Insert Into P_VIP(P_VIP) values('V1')"), {}, nullptr, &error),
             qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));

    const QString copy = dbbackup::dailyCopyPath(server.programFolder(), QDate::currentDate());
    QVERIFY(QFile::exists(copy));
    // The copy must pass the backup check as a file of its own before its contents are looked at.
    QCOMPARE(dbcheck::checkBackupFile(copy), dbcheck::FileStatus::Ok);
    SqliteDb db;
    DataPacket packet;
    QVERIFY(db.open(copy, SqliteDb::OpenMode::ReadOnly));
    QVERIFY(db.query(QStringLiteral("Select P_VIP From P_VIP"), {}, &packet));
    // Exactly one row, so the prepared database must hold no members of its own.
    QCOMPARE(packet.rows.size(), 1);
}

QTEST_GUILESS_MAIN(TestServerStartup)
#include "tst_serverstartup.moc"
