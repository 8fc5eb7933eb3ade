/*
 * Starts the server binary as a separate process and judges it from outside, by exit code,
 * captured output and the files it leaves in temporary folders. Runs that should end by themselves
 * go through runServer, which waits and collects the result; runs that must stay up while a client
 * connects go through a TestServer. Where settings matter, a test calls prepare, writes them to
 * the registry file and launches afterwards, then reads back what the process did. Two tests
 * combine both ways, handing runServer the folder and environment of a TestServer.
 */
#include "support/TestServer.h"

#include "common/Registry.h"
#include "common/ServerConnection.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Holds one subkey per port, named by the port number, next to a subkey called Settings.
const QString PortKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server");

struct Run
{
    // Stays -1 after a timeout or a crash, so it cannot be mistaken for the 0, 1 or 2 the tests
    // expect.
    int exitCode = -1;
    QString out;
    QString err;
};

// Blocks until the process ends, for at most 20 seconds, so it suits just those starts that are
// expected to finish. The given environment replaces the inherited one entirely; callers must pass
// a complete set.
Run runServer(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(TestServer::serverPath(), arguments);
    Run run;
    // Also false when the program could not be started, so "did not end" can mean a wrong server
    // path as well as a hang.
    if (!process.waitForFinished(20000)) {
        process.kill();
        // Waits for the killed child to be gone before the QProcess is destroyed.
        process.waitForFinished();
        run.err = QStringLiteral("did not end");
        return run;
    }
    // QProcess gives a meaningful exit code for a normal exit alone; a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// QMServer as a program: the service switches, the single instance, the stop signal.
class TestServerProcess : public QObject
{
    Q_OBJECT

private slots:
    void installAndUninstallWorkWithoutADatabase_data();
    void installAndUninstallWorkWithoutADatabase();
    void secondInstanceEndsAndTheFirstServesOn();
    void stopSignalSavesThePortSettingsAndEndsCleanly();
    void filesTheServerWritesAreTheOwnersAlone();
    void serverWithNoOpenablePortEndsWithItsReason();
};

// The rows mix the prefixes "-", "/" and "\" with different letter cases, and no row uses the same
// prefix for both switches.
void TestServerProcess::installAndUninstallWorkWithoutADatabase_data()
{
    QTest::addColumn<QString>("install");
    QTest::addColumn<QString>("uninstall");
    QTest::newRow("-install, \\UNINSTALL") << "-install" << "\\UNINSTALL";
    QTest::newRow("/Install, -uninstall") << "/Install" << "-uninstall";
}

void TestServerProcess::installAndUninstallWorkWithoutADatabase()
{
    QFETCH(QString, install);
    QFETCH(QString, uninstall);
    QTemporaryDir home;   // no Data/DEZire.db in it
    QTemporaryDir units;
    // Starts from the system environment so the child still finds what it needs to run; the three
    // overrides keep registry, key and unit inside the temporary folders.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QM_REGISTRY"), home.filePath(QStringLiteral("registry.ini")));
    env.insert(QStringLiteral("QM_SECRET_KEY"), home.filePath(QStringLiteral("secret.key")));
    env.insert(QStringLiteral("QM_UNIT_DIR"), units.path());
    const QString unit = units.filePath(QStringLiteral("SocketServer.service"));
    // The enabling link may sit under either target: one is enough after installing, and neither
    // may remain after uninstalling.
    const QString link = QDir(units.path()).filePath(QStringLiteral("default.target.wants/SocketServer.service"));
    const QString rootLink = QDir(units.path()).filePath(QStringLiteral("multi-user.target.wants/SocketServer.service"));

    Run run = runServer({install, QStringLiteral("--home"), home.path()}, env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFileInfo::exists(unit));
    QVERIFY(QFileInfo(link).isSymLink() || QFileInfo(rootLink).isSymLink());
    QFile file(unit);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Both paths must be absolute and quoted, so a folder with a space stays one argument. The
    // two-argument arg() fills both places in one pass, so a percent sign in a path is not taken
    // for a placeholder.
    QVERIFY2(text.contains(QStringLiteral("ExecStart=\"%1\" --service --home \"%2\"").arg(QFileInfo(TestServer::serverPath()).absoluteFilePath(), home.path())),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("QM_REGISTRY=%1").arg(home.filePath(QStringLiteral("registry.ini")))), qPrintable(text));
    // Installing is not starting: nothing was listening and no lock was taken.
    QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("SCKTSRVR.lock"))));

    run = runServer({uninstall, QStringLiteral("--home"), home.path()}, env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(unit));
    // Asks for the link itself, since exists() follows it and would call a dangling link to the
    // removed unit absent.
    QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo(rootLink).isSymLink());

    // The unit is already gone, so a repeated uninstall has to fail with a reason instead of
    // reporting success.
    run = runServer({uninstall}, env);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("not installed")), qPrintable(run.err));
}

void TestServerProcess::secondInstanceEndsAndTheFirstServesOn()
{
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection conn;
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));

    // Same folder and environment as the running server, so both meet at the same lock.
    const Run second = runServer({QStringLiteral("--home"), server.programFolder(), QStringLiteral("--print-port")},
                                 server.environment());
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.contains(QLatin1String("The Socket Server is already running")), qPrintable(second.err));
    QVERIFY(!second.out.contains(QLatin1String("listening")));

    // This connection was made before the second start, so an answer shows that the first server
    // kept its clients.
    QVERIFY2(conn.ping(&error), qPrintable(error));
    conn.disconnectFromServer();
    QVERIFY2(server.stop(&error), qPrintable(error));

    // Once the first has ended, the lock is free again.
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestServerProcess::stopSignalSavesThePortSettingsAndEndsCleanly()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    Registry registry(server.registryPath());
    // Written under Settings before the start; the stop is expected to carry the Timeout over to
    // the port's own subkey.
    registry.writeString(PortKey + QStringLiteral("\\Settings"), QStringLiteral("Timeout"), QStringLiteral("30"));
    registry.writeString(PortKey + QStringLiteral("\\Settings"), QStringLiteral("ShowHost"), QStringLiteral("1"));
    QVERIFY2(server.start(&error), qPrintable(error));

    // A connected station does not hold the stop up.
    ServerConnection conn;
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    // The client learns of the closed socket through its event loop, so the check has to keep that
    // running while it waits.
    QTRY_VERIFY(!conn.isConnected());

    QCOMPARE(registry.subKeys(PortKey), (QStringList{"0", "Settings"}));
    // The test wrote 30 under Settings alone, so finding it under "0" shows the server saved it
    // per port. ThreadCacheSize and RegisteredOnly below were not written by this test at all.
    QCOMPARE(registry.readString(PortKey + QStringLiteral("\\0"), QStringLiteral("Timeout")), QStringLiteral("30"));
    QCOMPARE(registry.readString(PortKey + QStringLiteral("\\0"), QStringLiteral("ThreadCacheSize")), QStringLiteral("10"));
    QCOMPARE(registry.readString(PortKey + QStringLiteral("\\Settings"), QStringLiteral("ShowHost")), QStringLiteral("1"));
    QCOMPARE(registry.readString(PortKey + QStringLiteral("\\Settings"), QStringLiteral("RegisteredOnly")), QStringLiteral("1"));

    // What was saved starts the server again the same way.
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
}

void TestServerProcess::filesTheServerWritesAreTheOwnersAlone()
{
    // Set before the start because a child process inherits it. With 022 a plain new file gets
    // 0666 less 022, that is 0644 and readable by others, so the test fails unless the server
    // narrows the rights itself.
    const mode_t before = ::umask(022);   // what a desktop session usually has
    TestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    // A refused statement goes into the error log; the stop makes the daily copy.
    ServerConnection conn;
    QVERIFY2(server.connect(conn, true, &error), qPrintable(error));
    QVERIFY(!conn.exec(QStringLiteral("DPSQL"), QStringLiteral("vacuum"), {}, nullptr, &error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    ::umask(before);

    QStringList written{QDir(server.programFolder()).filePath(QStringLiteral("errorlog.ini"))};
    QDirIterator copies(QDir(server.programFolder()).filePath(QStringLiteral("DataBackup")), QDir::Files);
    while (copies.hasNext())
        written << copies.next();
    // The error log is listed without looking, so two entries mean at least one copy was found;
    // the loop then checks that the log exists.
    QVERIFY2(written.size() >= 2, qPrintable(written.join(QLatin1Char(' '))));
    for (const QString &path : std::as_const(written)) {
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther;
        // Mode 0600 passes, while 0640 fails on ReadGroup.
        QVERIFY2(!(QFile::permissions(path) & others), qPrintable(path));
    }
}

void TestServerProcess::serverWithNoOpenablePortEndsWithItsReason()
{
    // Port 0 lets the system choose a free port. The socket must stay open until the server has
    // ended, or the port would be free again.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    Registry registry(server.registryPath());
    // Writing a value creates the subkey, and its name is what makes the server try the occupied
    // port.
    QVERIFY(registry.writeInteger(PortKey + QLatin1Char('\\') + QString::number(taken.serverPort()), QStringLiteral("Timeout"), 0));

    const Run run = runServer({QStringLiteral("--home"), server.programFolder(), QStringLiteral("--print-port")},
                              server.environment());
    // Differs from the 1 of a second instance, so a caller can tell the two failures apart.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("Error opening port %1 with error: ").arg(taken.serverPort())), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_serverprocess.moc"
