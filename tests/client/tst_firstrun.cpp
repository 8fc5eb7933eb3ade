/*
 * Runs the real qminit, QMServer and QMFront programs against one fresh temporary folder and
 * checks which files each step leaves there, then starts the counter's main window inside the test
 * process. The slots form a chain and run in the order they are declared: the first creates the
 * database, the second starts the server on it and stores its port, and the last two connect to
 * that server. The folder, the port, the password and the running server process are members
 * because they carry over from slot to slot.
 */
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/app/UMain.h"
#include "client/core/LoginStep.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"
#include "common/Registry.h"
#include "common/ShippedFiles.h"

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The server test writes the counter's connection settings under this key, once the port is known.
const QString NetKey = QStringLiteral("SOFTWARE\\Ravel\\Net");
// Upper limit in milliseconds for one wait on a process, so a program that hangs fails the test
// instead of blocking it.
constexpr int WaitMs = 20000;

// Every file under the folder, relative to it, sorted.
QStringList filesUnder(const QString &folder)
{
    // Hidden files are listed too, so a stray one would break the exact comparison after qminit.
    // The list is sorted because a directory iterator gives no fixed order.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

// The README's three commands on a fresh folder: qminit --home DIR, QMServer --home DIR,
// QMFront --home DIR. The programs read what they ship from their installation and keep only
// what they write in DIR.
class TestFirstRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // The folder passed as --home. It lies inside m_root, so it is removed together with it.
    QString m_home;
    // A member because the server must keep running for the later slots. It is declared after
    // m_root and so destroyed before it, which ends the process before its folder is deleted.
    QProcess m_server;
    // Stays 0 until the server has printed its port; the later slots check it first, since they
    // cannot connect without a server.
    quint16 m_port = 0;
    // Given to qminit for the administrator and used again for the login in the last test, so both
    // must read it from here.
    QString m_password = QStringLiteral("First-Run-00");

    QString appDir() const { return TestServer::appDir(); }
    // The registry file, the key file and the password file lie beside m_home and not in it, so
    // they never appear in the file lists being checked.
    QString registryPath() const { return m_root.filePath(QStringLiteral("registry.ini")); }

    // For the child programs: it points them to this test's own registry and key file, and the
    // offscreen platform lets the counter run without a display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QM_REGISTRY"), registryPath());
        env.insert(QStringLiteral("QM_SECRET_KEY"), m_root.filePath(QStringLiteral("secret.key")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A QM_HOME inherited from the developer's shell could compete with the --home argument.
        env.remove(QStringLiteral("QM_HOME"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_home = m_root.filePath(QStringLiteral("shop"));
        QVERIFY(QDir().mkpath(m_home));
        // The last test runs the counter's code in this process, which does not use environment(),
        // so the same two paths are set here as well.
        qputenv("QM_REGISTRY", registryPath().toLocal8Bit());
        qputenv("QM_SECRET_KEY", m_root.filePath(QStringLiteral("secret.key")).toLocal8Bit());
        // The only settings made beforehand: a free port for this test's server, and the counter's
        // connection to it (what its first start asks for).
        Registry registry(registryPath());
        // Port 0 lets the system choose a free port, which is why the real number has to be read
        // from the server's output later.
        QVERIFY(registry.writeInteger(QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings"), QStringLiteral("Port"), 0));
    }

    // Asks the server to stop first and kills it only if it has not ended in time. It also runs
    // after a failed test, so no server is left behind.
    void cleanupTestCase()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(WaitMs))
                m_server.kill();
        }
    }

    void qminitMakesTheShopDatabase()
    {
        const QString passwordFile = m_root.filePath(QStringLiteral("password"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_password.toUtf8() + '\n');
        // Closing flushes the password to disk before qminit is started to read it.
        file.close();
        QProcess init;
        init.setProcessEnvironment(environment());
        init.start(QDir(appDir()).filePath(QStringLiteral("qminit")),
                   {QStringLiteral("--home"), m_home, QStringLiteral("--admin-password-file"), passwordFile});
        QVERIFY(init.waitForFinished(WaitMs));
        QVERIFY2(init.exitCode() == 0, init.readAllStandardError().constData());
        // Compares the whole list and not just the presence of the database, so any extra file
        // that qminit leaves in the folder fails the test.
        QCOMPARE(filesUnder(m_home), QStringList{"Data/DEZire.db"});
    }

    void theServerRunsOnTheFolder()
    {
        m_server.setProcessEnvironment(environment());
        m_server.setStandardErrorFile(m_root.filePath(QStringLiteral("server-stderr.txt")));
        m_server.start(QDir(appDir()).filePath(QStringLiteral("QMServer")),
                       {QStringLiteral("--home"), m_home, QStringLiteral("--print-port")});
        QVERIFY(m_server.waitForStarted(WaitMs));
        // One deadline covers the whole loop, which wakes at least every 200 ms and also ends
        // early if the server exits; m_port is then still 0 and the check after the loop fails.
        QDeadlineTimer deadline(WaitMs);
        while (!m_port && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            // Takes complete lines only, so a port number that has arrived in part is not read too
            // soon.
            while (m_server.canReadLine()) {
                const QByteArray line = m_server.readLine().trimmed();
                // "listening " is 10 characters long, so "listening 4711" gives 4711. Text that is
                // not a number gives 0 and the loop goes on waiting.
                if (line.startsWith("listening "))
                    m_port = quint16(line.mid(10).toUInt());
            }
        }
        QVERIFY2(m_port, "the server gave no port");
        // The branding it shows comes from the installation; nothing of it is copied here.
        QVERIFY(!QFileInfo::exists(QDir(m_home).filePath(QStringLiteral("tmp"))));
        QVERIFY(!QFileInfo::exists(QDir(m_home).filePath(QStringLiteral("errorlog.ini"))));

        // These settings can be written only now, because they include the port the server was
        // given at its start.
        Registry registry(registryPath());
        QVERIFY(registry.writeString(NetKey, QStringLiteral("QMNetType"), QStringLiteral("One")));
        QVERIFY(registry.writeString(NetKey, QStringLiteral("QMFBClient"), QStringLiteral("01")));
        QVERIFY(registry.writeString(NetKey, QStringLiteral("QMFBPort"), QString::number(m_port)));
        QVERIFY(registry.writeString(NetKey, QStringLiteral("QMoneFBServer"), QStringLiteral("127.0.0.1")));
    }

    void theCounterProgramStartsAndWaitsForItsOperator()
    {
        QVERIFY(m_port);
        QProcess counter;
        counter.setProcessEnvironment(environment());
        counter.start(QDir(appDir()).filePath(QStringLiteral("QMFront")), {QStringLiteral("--home"), m_home});
        QVERIFY(counter.waitForStarted(WaitMs));
        // It connects and shows the login; it does not end by itself.
        QVERIFY2(!counter.waitForFinished(4000), counter.readAllStandardError().constData());
        // The counter is still waiting for its operator, so it has to be ended from here; the wait
        // after it makes sure it is gone before its files are listed.
        counter.kill();
        counter.waitForFinished(WaitMs);
        // Only what a counter writes: its station dictionary. No captions, texts or branding copied.
        const QStringList files = filesUnder(m_home);
        QVERIFY2(files.contains(QStringLiteral("Report/dit.mdb")), qPrintable(files.join(u' ')));
        for (const char *shippedFile : {"language.cs", "language.ini", "tmp/Temp.db", "nav/inf.htm", "VIPOPT.ini"})
            QVERIFY2(!files.contains(QLatin1String(shippedFile)), shippedFile);
    }

    // Must stay after the previous test: it makes the folder's own VIPOPT.ini, which that test
    // expects not to exist.
    void theCounterSpeaksChineseFromTheInstallation()
    {
        QVERIFY(m_port);
        // The running executable is the test and not an installed program, so it is told where the
        // shipped files lie.
        shipped::setInstallFolder(appDir());
        {
            // The inner scope destroys the window, then dm, then pub, the reverse of how each was
            // handed pointers to the ones before it, and does so before the install folder is
            // reset.
            TVodAdoPublic pub(m_home);
            TDM dm(&pub);
            TFrmMain main(&dm, &pub);
            // Supplies the login in code, so nobody has to type. The operator is taken over only
            // after the password was accepted; false reports a refused login.
            main.Login = [&] {
                if (!dm.Login(QStringLiteral("00"), m_password))
                    return false;
                client::takeOperator(dm, pub);
                return true;
            };
            ScriptedPrompts prompts;
            QVERIFY(main.RunStartup());
            // The startup must run through without putting up a message.
            QVERIFY(prompts.messages.isEmpty());
            // Titled from the shipped branding, captioned from the shipped captions.
            QVERIFY(main.windowTitle().startsWith(QStringLiteral("会员前台管理系统")));
            // The & marks the shortcut letter and is part of the text, so it belongs in the
            // comparison.
            QCOMPARE(main.findChild<QAction *>(QStringLiteral("actExit"))->text(), QStringLiteral("退出系统(&Exit)"));
            QCOMPARE(main.findChild<QLabel *>(QStringLiteral("PFD"))->text(), QStringLiteral("总店"));
            QCOMPARE(pub.ReadLanguageText(QStringLiteral("china"), QStringLiteral("1029")), QStringLiteral("保存成功！"));
            // Writing a setting makes the program folder's own copy of that file, whole.
            QVERIFY(pub.WriteIniText(QStringLiteral("VIPOPT.ini"), QStringLiteral("VIPSet"), QStringLiteral("edtVIP"),
                                     QStringLiteral("8888")));
            const IniFile own(QDir(m_home).filePath(QStringLiteral("VIPOPT.ini")));
            const IniFile shippedOptions(QDir(appDir()).filePath(QStringLiteral("VIPOPT.ini")));
            QCOMPARE(own.value(QStringLiteral("VIPSet"), QStringLiteral("edtVIP")), QStringLiteral("8888"));
            // Equal key lists show that the whole section was carried over; a file holding only
            // the written key would pass the value check above but fail here.
            QCOMPARE(own.keys(QStringLiteral("VIPSet")), shippedOptions.keys(QStringLiteral("VIPSet")));
            main.ShutdownSequence();
        }
        // The install folder is a setting of the whole process, so it is put back once the objects
        // using it are gone.
        shipped::setInstallFolder({});
        const QStringList files = filesUnder(m_home);
        QVERIFY(files.contains(QStringLiteral("VIPOPT.ini")));
        // Reading captions and texts from the installation must not have copied them into the
        // shop's folder; only the file that was written to has its own copy.
        QVERIFY(!files.contains(QStringLiteral("language.cs")));
        QVERIFY(!files.contains(QStringLiteral("tmp/Temp.db")));
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
