/*
 * Checks which database state lets the server start and which state a backup file is reported in.
 * Each test builds its own temporary program folder, alters the database in it with SQL or by
 * rewriting bytes, and then calls the function under test on the result. The startup check gets a
 * folder and a connection that it may leave open; the backup check gets a file path and a place
 * for the detail text. The alteration has to be finished before that call, because the status is
 * read from what lies on disk.
 */
#include "support/MaintenanceFixture.h"

#include "server/maintenance/DatabaseCheck.h"

#include <QFile>
#include <QTest>

class TestDatabaseCheck : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this function first and then calls the test of the same name without _data once
    // per row, so the two names must stay paired.
    void versionMarkDecidesStartup_data();
    void versionMarkDecidesStartup();
    void missingDatabaseIsNeverCreated();
    void fileThatIsNoDatabaseCannotOpen();
    void backupFileCheck_data();
    void backupFileCheck();
};

// The setup statements run in list order on a fresh template database, and the other three columns
// hold what the check must then report.
void TestDatabaseCheck::versionMarkDecidesStartup_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("exitCode");

    // Cast because the status column is declared as int, and QFETCH has to name the same type as
    // the column.
    const auto ok = int(dbcheck::Status::Ok);
    const auto wrong = int(dbcheck::Status::WrongVersion);
    const auto repair = int(dbcheck::Status::NeedsRepair);
    const QString wrongText = QStringLiteral("服务器与帐套版本不对应，不可以运行！");
    const QString repairText = QStringLiteral("需要修复帐套，才可以正常运行！");

    QTest::newRow("template as shipped") << QStringList{} << ok << QString() << 0;
    QTest::newRow("version 4") << QStringList{QStringLiteral("Update S_Sys set IIT=4")} << wrong << wrongText
                               << dbcheck::ExitWrongVersion;
    QTest::newRow("version 6") << QStringList{QStringLiteral("Update S_Sys set IIT=6")} << wrong << wrongText
                               << dbcheck::ExitWrongVersion;
    // Only the first row by Aut_ID counts, whatever order the rows were written in.
    QTest::newRow("first row by Aut_ID says 4")
        << QStringList{QStringLiteral("Delete From S_Sys"), QStringLiteral("Insert Into S_Sys(Aut_ID,IIT) values(3,5)"),
                       QStringLiteral("Insert Into S_Sys(Aut_ID,IIT) values(1,4)")}
        << wrong << wrongText << dbcheck::ExitWrongVersion;
    // The mirror of the row above: Aut_ID 7 holds 4 and Aut_ID 2 holds 5, so the lowest Aut_ID
    // gives 5 and the start goes on.
    QTest::newRow("first row by Aut_ID says 5")
        << QStringList{QStringLiteral("Delete From S_Sys"), QStringLiteral("Insert Into S_Sys(Aut_ID,IIT) values(7,4)"),
                       QStringLiteral("Insert Into S_Sys(Aut_ID,IIT) values(2,5)")}
        << ok << QString() << 0;
    // This and the next three rows have no readable mark at all. That is not the same as a wrong
    // one: the result asks for repair, yet exit code 0 goes with it and startup is not ended.
    QTest::newRow("S_Sys empty") << QStringList{QStringLiteral("Delete From S_Sys")} << repair << repairText << 0;
    QTest::newRow("IIT empty") << QStringList{QStringLiteral("Update S_Sys set IIT=Null")} << repair << repairText << 0;
    QTest::newRow("S_Sys missing") << QStringList{QStringLiteral("Drop Table S_Sys")} << repair << repairText << 0;
    // The 5 stands in column X here, so a check that took the value by position instead of by the
    // name IIT would wrongly answer Ok.
    QTest::newRow("IIT missing")
        << QStringList{QStringLiteral("Drop Table S_Sys"), QStringLiteral("Create Table S_Sys (Aut_ID INTEGER PRIMARY KEY, X INTEGER)"),
                       QStringLiteral("Insert Into S_Sys(Aut_ID,X) values(1,5)")}
        << repair << repairText << 0;
}

void TestDatabaseCheck::versionMarkDecidesStartup()
{
    QFETCH(QStringList, setup);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, exitCode);

    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    for (const QString &sql : setup)
        QVERIFY2(folder.exec(sql), qPrintable(sql));

    SqliteDb con;
    const dbcheck::Result result = dbcheck::CheckDatabaseVersion(folder.path(), con);
    QCOMPARE(int(result.status), status);
    QCOMPARE(result.message(), message);
    QCOMPARE(result.exitCode(), exitCode);
    // Of the three statuses in the table, WrongVersion alone ends startup; the NeedsRepair rows
    // carry a message but expect false here.
    QCOMPARE(result.endsStartup(), status == int(dbcheck::Status::WrongVersion));
    // The console's connection stays open whenever the file could be opened.
    QVERIFY(con.isOpen());
}

// SQLite can create a file when it opens a path that does not exist. The last assertion would
// catch that, since a new empty file would look like a database that merely needs repair.
void TestDatabaseCheck::missingDatabaseIsNeverCreated()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::remove(folder.databasePath()));

    SqliteDb con;
    const dbcheck::Result result = dbcheck::CheckDatabaseVersion(folder.path(), con);
    QCOMPARE(result.status, dbcheck::Status::CannotOpen);
    QVERIFY(result.endsStartup());
    QCOMPARE(result.exitCode(), dbcheck::ExitCannotOpen);
    QCOMPARE(result.message(), QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！"));
    QVERIFY(!result.detail.isEmpty());
    QVERIFY(!con.isOpen());
    QVERIFY(!QFile::exists(folder.databasePath()));
}

// SQLite looks at a file's header when it first reads from it, not when the handle is made. The
// check therefore has to read something before it can tell this file from a real database, and
// must answer CannotOpen, not NeedsRepair.
void TestDatabaseCheck::fileThatIsNoDatabaseCannotOpen()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QFile file(folder.databasePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    // Closing flushes QFile's buffer, so the check sees all 8192 bytes.
    file.close();

    SqliteDb con;
    QCOMPARE(dbcheck::CheckDatabaseVersion(folder.path(), con).status, dbcheck::Status::CannotOpen);
}

void TestDatabaseCheck::backupFileCheck_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("status");

    QTest::newRow("good") << QString() << int(dbcheck::FileStatus::Ok);
    QTest::newRow("wrong version") << QStringLiteral("version") << int(dbcheck::FileStatus::WrongVersion);
    // Stricter than the startup check, which answers NeedsRepair for an empty S_Sys: a backup
    // without a mark counts as one of the wrong version.
    QTest::newRow("no version mark") << QStringLiteral("nomark") << int(dbcheck::FileStatus::WrongVersion);
    QTest::newRow("missing") << QStringLiteral("missing") << int(dbcheck::FileStatus::Unreadable);
    QTest::newRow("not a database") << QStringLiteral("text") << int(dbcheck::FileStatus::Unreadable);
    QTest::newRow("torn pages") << QStringLiteral("torn") << int(dbcheck::FileStatus::Damaged);
}

// The damage word selects one of two moments. "version" and "nomark" change the database before it
// is copied, so the backup is a sound file with wrong content; "missing", "text" and "torn" harm
// the finished copy.
void TestDatabaseCheck::backupFileCheck()
{
    QFETCH(QString, damage);
    QFETCH(int, status);

    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    // Some rows spread over many pages, so that damage in the middle hits table pages.
    {
        SqliteDb db;
        QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
        QVERIFY(db.begin());
        // The remarks alone come to 300 * 200 = 60000 bytes, nearly 15 pages of 4096 bytes. The
        // size check in the torn case relies on this amount.
        for (int i = 0; i < 300; ++i)
            QVERIFY(db.exec(QStringLiteral("Insert Into B_Emp(EID,EName,Remark) values(?,?,?)"),
                            {QString::number(i), QStringLiteral("员工%1").arg(i), QString(200, QLatin1Char('r'))}));
        QVERIFY(db.commit());
    }
    if (damage == QLatin1String("version"))
        QVERIFY(folder.exec(QStringLiteral("Update S_Sys set IIT=4")));
    if (damage == QLatin1String("nomark"))
        QVERIFY(folder.exec(QStringLiteral("Delete From S_Sys")));

    const QString path = folder.file(QStringLiteral("DataBackup/test.VKB"));
    QString error;
    {
        SqliteDb db;
        QVERIFY(db.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite, &error));
        // VACUUM INTO writes a complete new database file and refuses a target that already has
        // content, so the path must be unused. It also cannot run inside a transaction.
        QVERIFY2(db.execNative(QStringLiteral("VACUUM INTO '%1'").arg(path), &error), qPrintable(error));
    }
    if (damage == QLatin1String("missing"))
        QVERIFY(QFile::remove(path));
    if (damage == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("monday's notes\n");
    }
    if (damage == QLatin1String("torn")) {
        // Torn where the rows lie, wherever the schema's own pages put them.
        QFile file(path);
        // ReadWrite without Truncate keeps the existing bytes, so just the chosen pages change.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 16 * 4096);
        const qint64 at = file.readAll().indexOf(QStringLiteral("员工150").toUtf8());
        QVERIFY(at > 0);
        // Integer division rounds down to the start of the page: an offset of 50000 gives 12 *
        // 4096 = 49152. The seek is needed as well because readAll() left the position at the end
        // of the file.
        file.seek(at / 4096 * 4096);
        file.write(QByteArray(3 * 4096, '\xA5'));
    }

    QString detail;
    QCOMPARE(int(dbcheck::checkBackupFile(path, &detail)), status);
    // A status other than Ok must come with an explanation; for Ok the detail is left unchecked.
    if (status != int(dbcheck::FileStatus::Ok))
        QVERIFY(!detail.isEmpty());
}

// Nothing here uses widgets, so a core application without a display is enough. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDatabaseCheck)
#include "tst_databasecheck.moc"
