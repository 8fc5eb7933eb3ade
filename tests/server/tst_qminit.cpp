/*
 * Runs the qminit program on temporary folders and checks its exit code, its messages and the
 * database it leaves under Data. The tests share no state: a folder is made per test, prepared
 * with makeHome and writeFile, and handed to run, which starts the program and collects its
 * output. storedPassword then reads the operator's password value back for password::verify, and
 * digest shows whether a file changed. Where a terminal is needed, run is bypassed and the program
 * is forked onto a pseudo terminal that the test reads and types into.
 */
#include "common/Password.h"
#include "common/SqliteDb.h"
#include "support/ShopTemplate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// qminit run as a program on temporary program folders.
class TestQminit : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays -1 for a run that timed out or did not end normally, so a check for exit code 0
        // fails on both.
        int exitCode = -1;
        QString output;
    };

    static QString program() { return QStringLiteral(QM_APP_DIR "/qminit"); }

    // A program folder holding the built template, as the build lays it out.
    static QString makeHome(QTemporaryDir &dir)
    {
        const QString home = dir.path();
        QDir(home).mkpath(QStringLiteral("template"));
        QFile::copy(shopTemplatePath(), home + QStringLiteral("/template/QMTemplate"));
        return home;
    }

    // Hands the path back so that a call can stand inside an argument list. The file is closed
    // when f goes out of scope, before the program is started.
    static QString writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
        return path;
    }

    static Run run(const QStringList &arguments, const QString &exe = program())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QM_HOME"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The null device is no terminal. The case without a password file depends on this: with a
        // terminal here the program could ask and wait for an answer.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(exe, arguments);
        if (!p.waitForFinished(60000))
            return {};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }

    // A null string means that the file did not open, the query failed or there was not exactly
    // one such row.
    static QString storedPassword(const QString &database)
    {
        SqliteDb db;
        DataPacket p;
        if (!db.open(database, SqliteDb::OpenMode::ReadOnly)
            || !db.query(QStringLiteral("select U_PWD from B_User where U_ID = '00'"), {}, &p) || p.rows.size() != 1)
            return {};
        return p.rows[0][0].toString();
    }

    static QByteArray digest(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private slots:
    // The password is the first line without its line end: "abc\r\n" gives abc, and a file with no
    // line end counts whole. The last row checks UTF-8, where 口令1 is seven bytes but three
    // characters.
    void makesTheDatabaseOfAFreshFolder_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("password");
        QTest::newRow("first line only") << QByteArray("s3cret pass\nsecond line\n") << QStringLiteral("s3cret pass");
        QTest::newRow("Windows line end") << QByteArray("abc\r\n") << QStringLiteral("abc");
        QTest::newRow("no line end") << QByteArray("口令1") << QString::fromUtf8("口令1");
    }

    void makesTheDatabaseOfAFreshFolder()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, password);
        QTemporaryDir dir;
        const QString home = makeHome(dir);
        const QString pw = writeFile(dir.filePath(QStringLiteral("pw")), file);
        const Run r = run({QStringLiteral("--home"), home, QStringLiteral("--admin-password-file"), pw});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));

        const QString database = home + QStringLiteral("/Data/DEZire.db");
        // Hidden files are listed as well, so a leftover log, journal or temporary copy beside the
        // database fails the test.
        QCOMPARE(QDir(home + QStringLiteral("/Data")).entryList(QDir::Files | QDir::Hidden), QStringList({"DEZire.db"}));
        QCOMPARE(QFile::permissions(database) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());
        // Nobody else lists the folder either (the write-ahead log and copies are made in it).
        QCOMPARE(QFileInfo(home + QStringLiteral("/Data")).permissions()
                     & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup | QFile::WriteGroup
                        | QFile::ExeGroup),
                 QFile::Permissions());
        const QString stored = storedPassword(database);
        QVERIFY(password::verify(stored, password));
        // The match must depend on the exact password: one character more has to fail, and so does
        // the second line of the file.
        QVERIFY(!password::verify(stored, password + u'x'));
        QVERIFY(!password::verify(stored, QStringLiteral("second line")));

        // The server opens it as it is: version mark in place.
        SqliteDb db;
        QString error;
        QVERIFY2(db.open(database, SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        DataPacket p;
        QVERIFY(db.query(QStringLiteral("select top 1 IIT from S_Sys order by Aut_ID"), {}, &p, &error));
        QCOMPARE(p.rows.value(0).value(0), QVariant(qint64(5)));
    }

    // makeHome is not called here, so the folder holds just the password file, and success needs a
    // template found by the program's own location.
    void aFolderWithoutTemplateUsesTheOneBesideQminit()
    {
        QTemporaryDir dir;
        const QString pw = writeFile(dir.filePath(QStringLiteral("pw")), "data only");
        const Run r = run({QStringLiteral("--home"), dir.path(), QStringLiteral("--admin-password-file"), pw});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY(password::verify(storedPassword(dir.filePath(QStringLiteral("Data/DEZire.db"))), QStringLiteral("data only")));
    }

    // The second run offers another password. Besides the refusal, the digest must be the same and
    // the first password must still match, which rules out a change made before the refusal.
    void neverTouchesAnExistingDatabase()
    {
        QTemporaryDir dir;
        const QString home = makeHome(dir);
        const QString database = home + QStringLiteral("/Data/DEZire.db");
        Run r = run({QStringLiteral("--home"), home, QStringLiteral("--admin-password-file"),
                     writeFile(dir.filePath(QStringLiteral("pw1")), "first")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        const QByteArray before = digest(database);

        r = run({QStringLiteral("--home"), home, QStringLiteral("--admin-password-file"),
                 writeFile(dir.filePath(QStringLiteral("pw2")), "second")});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.output.contains(QLatin1String("already exists")), qPrintable(r.output));
        QCOMPARE(digest(database), before);
        QVERIFY(password::verify(storedPassword(database), QStringLiteral("first")));

        // A leftover journal counts as a database too: a fresh copy must not meet it.
        QTemporaryDir other;
        const QString home2 = makeHome(other);
        QDir(home2).mkpath(QStringLiteral("Data"));
        // When SQLite opens a database it looks for a log with the same name plus -wal, so this
        // file alone in Data must already stop the run.
        writeFile(home2 + QStringLiteral("/Data/DEZire.db-wal"), "stale");
        r = run({QStringLiteral("--home"), home2, QStringLiteral("--admin-password-file"),
                 writeFile(other.filePath(QStringLiteral("pw")), "x")});
        QVERIFY(r.exitCode != 0);
        QVERIFY(!QFile::exists(home2 + QStringLiteral("/Data/DEZire.db")));
    }

    // setup names the obstacle that the test builds. message is text that the output must contain,
    // so the run has to fail for the expected reason.
    void refusesWhatCannotWork_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty password") << "empty" << "must not be empty";
        QTest::newRow("password file missing") << "nofile" << "cannot read the password file";
        QTest::newRow("no password and no terminal") << "nopassword" << "--admin-password-file";
        QTest::newRow("template missing everywhere") << "notemplate" << "template is missing";
        QTest::newRow("Data cannot be a folder") << "datafile" << "cannot make the folder";
        QTest::newRow("program folder missing") << "nohome" << "does not exist";
    }

    void refusesWhatCannotWork()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString home = makeHome(dir);
        QStringList args;
        const QString pw = writeFile(dir.filePath(QStringLiteral("pw")), setup == u"empty" ? "\n" : "secret\n");
        // For nofile the option names a path that was not written; for nopassword the option is
        // left off altogether.
        if (setup != u"nopassword")
            args << QStringLiteral("--admin-password-file") << (setup == u"nofile" ? dir.filePath(QStringLiteral("none")) : pw);
        QString exe = program();
        if (setup == u"notemplate") {
            // Neither in the folder nor beside this copy of qminit.
            QFile::remove(home + QStringLiteral("/template/QMTemplate"));
            // The program is copied because a template lies beside the built one. QFile::copy
            // takes the permissions along, so the copy can be started.
            QDir(home).mkpath(QStringLiteral("bin"));
            exe = home + QStringLiteral("/bin/qminit");
            QVERIFY(QFile::copy(program(), exe));
        }
        if (setup == u"datafile")
            writeFile(home + QStringLiteral("/Data"), "not a folder");
        // Changed after the preparation above, so that the missing path goes into --home and into
        // the last check.
        if (setup == u"nohome")
            home += QStringLiteral("/missing");
        const Run r = run(QStringList({QStringLiteral("--home"), home}) + args, exe);
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
        QVERIFY(!QFile::exists(home + QStringLiteral("/Data/DEZire.db")));
    }

    // On a terminal the password is asked twice without echo.
    void asksOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("made");
        QTest::newRow("same twice") << QByteArray("tty pass\ntty pass\n") << true;
        QTest::newRow("different") << QByteArray("tty pass\nother\n") << false;
        QTest::newRow("empty") << QByteArray("\n") << false;
    }

    void asksOnATerminal()
    {
        QFETCH(QByteArray, typed);
        QFETCH(bool, made);
        QTemporaryDir dir;
        const QString home = makeHome(dir);
        const QByteArray exe = QFile::encodeName(program());
        const QByteArray homeArg = QFile::encodeName(home);

        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(pid >= 0);
        if (pid == 0) {
            unsetenv("QM_HOME");
            execl(exe.constData(), exe.constData(), "--home", homeArg.constData(), static_cast<char *>(nullptr));
            // Reached when execl fails. _exit runs no destructors or exit handlers, so the child
            // cannot remove the temporary folder that the parent still uses.
            _exit(127);
        }
        // Read what the terminal shows; type each line after its prompt.
        QByteArray shown;
        // Collects output in shown until it holds the wanted text. Gives false after 30 seconds of
        // silence or when read yields nothing more, which is how the end of the program shows once
        // its side of the terminal is closed.
        auto readUntil = [&](const QByteArray &what) {
            while (!shown.contains(what)) {
                pollfd pfd{master, POLLIN, 0};
                if (poll(&pfd, 1, 30000) <= 0)
                    return false;
                char buf[512];
                const ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0)
                    return false;
                shown.append(buf, n);
            }
            return true;
        };
        // Splitting "tty pass\nother\n" gives tty pass, other and an empty last part; a lone line
        // end gives two empty parts. So lines[0] and lines[1] exist for each data row.
        const QList<QByteArray> lines = typed.split('\n');
        QVERIFY2(readUntil("Password for the system operator 00: "), shown.constData());
        QVERIFY(write(master, (lines[0] + '\n').constData(), size_t(lines[0].size() + 1)) > 0);
        if (!lines[0].isEmpty()) {
            QVERIFY2(readUntil("again: "), shown.constData());
            QVERIFY(write(master, (lines[1] + '\n').constData(), size_t(lines[1].size() + 1)) > 0);
        }
        // The text sought is not expected to appear, so this reads until the terminal closes or
        // falls silent. Draining the output before waitpid keeps the child from blocking on a full
        // terminal buffer.
        readUntil("\x04never");   // to the end of output
        int status = 0;
        waitpid(pid, &status, 0);
        ::close(master);

        QCOMPARE(WIFEXITED(status) && WEXITSTATUS(status) == 0, made);
        // Typed text would show up here if the terminal echoed it.
        QVERIFY2(!shown.contains("tty pass"), shown.constData());
        const QString database = home + QStringLiteral("/Data/DEZire.db");
        QCOMPARE(QFile::exists(database), made);
        if (made)
            QVERIFY(password::verify(storedPassword(database), QStringLiteral("tty pass")));
    }
};

QTEST_GUILESS_MAIN(TestQminit)
#include "tst_qminit.moc"
