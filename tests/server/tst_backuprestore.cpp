/*
 * Exercises daily copies, operator backups and restores of the SQLite database on real files. A
 * test that copies or restores builds its own program folder, puts rows into P_VIP, runs the
 * operation, and then counts rows to tell which state of the database a file holds. Backups and
 * restores also need a host and a prompter: the host hands out the console's connection and closes
 * or reopens ports, while the prompter supplies the file name and the answer and records what was
 * said. FakeMaintenanceHost records the order of the host calls, and PortsHost serves real client
 * connections from a second thread.
 */
#include "support/MaintenanceFixture.h"

#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "server/core/TSocketDispatcher.h"
#include "server/datamodule/ServerClasses.h"
#include "server/maintenance/BackupRestore.h"
#include "server/maintenance/DatabaseCheck.h"
#include "server/maintenance/OnlineCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

using dbbackup::Outcome;

namespace {

// Returns -1 when the file cannot be opened or queried, so a missing or broken copy is never
// mistaken for one with an empty table, which gives 0.
int memberCount(const QString &path)
{
    SqliteDb db;
    DataPacket packet;
    if (!db.open(path, SqliteDb::OpenMode::ReadOnly) || !db.query(QStringLiteral("Select count(*) From P_VIP"), {}, &packet))
        return -1;
    return packet.rows.value(0).value(0).toInt();
}

// The card goes into both columns, so a test can recognise its row by either one.
bool addMember(const ProgramFolderFixture &folder, const QString &card)
{
    return folder.exec(QStringLiteral("Insert Into P_VIP(P_VIP,VIPName) values(?,?)"), {card, card});
}

// A restore cuts nobody off until it replaces the file.
const QStringList RestoreAround = {QStringLiteral("maintenance on"), QStringLiteral("maintenance off")};

const QStringList ProtocolAround = {QStringLiteral("closePort"), QStringLiteral("maintenance on"),
                                    QStringLiteral("maintenance off"), QStringLiteral("openPort")};
// A backup keeps every port open: it only pauses the console's timers.
const QStringList BackupAround = {QStringLiteral("maintenance on"), QStringLiteral("maintenance off")};

// The console's side with real listening ports, on a thread of their own so that the test thread
// can make blocking client calls. The first port is the selected one.
class PortsHost : public MaintenanceHost
{
public:
    // The thread must be running before the first call(), which blocks until that thread's event
    // loop has run the function; with no loop running it would wait forever. The ports are created
    // inside call() so that they belong to that thread and its loop serves their sockets. The
    // console's connection is opened outside it, on the test thread that uses it.
    PortsHost(const QString &folder, int portCount)
        : m_folder(folder)
    {
        serverclasses::registerServerClasses();
        // It has no parent because Qt refuses to move an object with a parent to another thread.
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        call([&] {
            for (int i = 0; i < portCount; ++i) {
                PortSettings settings;
                // Port 0 lets the system pick a free port, so tests do not collide with each other
                // or with a running server; port() reports the number that was picked.
                settings.Port = 0;
                auto *port = new TSocketDispatcher(settings);
                port->setProgramFolder(folder);
                port->Open();
                m_ports << port;
            }
        });
        m_con.open(dbcheck::databasePath(folder), SqliteDb::OpenMode::ReadWrite);
    }
    // The order matters: the ports are deleted in the thread they live in while its loop still
    // runs, then the context is handed over for deletion and the loop is told to end. wait() must
    // come last, because destroying a QThread that is still running aborts the program.
    ~PortsHost() override
    {
        call([&] { qDeleteAll(m_ports); });
        m_context->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }

    // Gives 0 for a closed port, so a test can use the result as a yes or no. Ask again after a
    // restore instead of keeping the number, since a port opened with 0 is promised no particular
    // one.
    quint16 port(int index)
    {
        quint16 number = 0;
        call([&] { number = m_ports[index]->isOpen() ? m_ports[index]->boundPort() : 0; });
        return number;
    }

    QString programFolder() const override { return m_folder; }
    SqliteDb &consoleDatabase() override { return m_con; }
    bool isMaintenanceOpen() const override { return m_maintenanceOpen; }
    void setMaintenanceOpen(bool open) override { m_maintenanceOpen = open; }
    void closeSelectedPort() override
    {
        call([&] { m_ports[0]->Close(); });
    }
    void openSelectedPort() override
    {
        call([&] { m_ports[0]->Open(); });
    }
    // Notes for each port whether it was open before closing it, then closes the console's
    // connection, so that nothing of this host holds the database file when it is replaced. Each
    // release needs its reacquire before the next one: the flags are appended, and a second set
    // would land behind the first, where the lookup by index does not reach it.
    void releaseDatabase() override
    {
        call([&] {
            for (TSocketDispatcher *port : std::as_const(m_ports)) {
                m_reopen << port->isOpen();
                port->Close();
            }
        });
        m_con.close();
    }
    // Opens again just the ports that were open at the release. With two ports of which the first
    // was already closed, the flags are false and true, and only the second is opened. value(i)
    // gives false when there is no flag, so a call without a release opens no port.
    void reacquireDatabase() override
    {
        call([&] {
            for (int i = 0; i < m_ports.size(); ++i)
                if (m_reopen.value(i))
                    m_ports[i]->Open();
            // Cleared so that the next release starts again at index 0.
            m_reopen.clear();
        });
        m_con.open(dbcheck::databasePath(m_folder), SqliteDb::OpenMode::ReadWrite);
    }
    void logError(const QString &message) override { errors << message; }

    QStringList errors;

private:
    // Runs f in the ports' thread and returns once it has finished, which is why the lambdas may
    // capture locals by reference. It must not be called from that thread itself: a blocking
    // queued call to one's own thread deadlocks.
    void call(const std::function<void()> &f) { QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection); }

    QString m_folder;
    QThread m_thread;
    // Lives in m_thread and serves as the receiver that brings the functions given to call() into
    // that thread.
    QObject *m_context = nullptr;
    // Owned by this host, and touched only through call() because the ports live in m_thread.
    QList<TSocketDispatcher *> m_ports;
    // One flag per port in the order of m_ports, filled by releaseDatabase() and emptied by
    // reacquireDatabase().
    QList<bool> m_reopen;
    SqliteDb m_con;
    bool m_maintenanceOpen = false;
};

// Logs in only once the connection stands. Both calls block the test thread, which works because
// the port answers from the host's own thread.
bool connectCounter(ServerConnection &counter, quint16 port, QString *error)
{
    return counter.connectToServer(QStringLiteral("127.0.0.1"), port, error)
        && counter.login(QStringLiteral("00"), ProgramFolderFixture::adminPassword(), error);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot of the same name. The tests share no members, so each can be run alone.
class TestBackupRestore : public QObject
{
    Q_OBJECT
private slots:
    void backupExtension_data();
    void backupExtension();

    void dailyCopyOfADayHoldsItsLastClose();
    void dailyCopyMakesTheFolderAndNeverTheDatabase();
    void copiesCatchWhatIsStillInTheWal();

    void backupWritesTheChosenFileUnderTheProtocol();
    void backupCancelledCopiesNothing();
    void backupThatCannotBeWrittenSaysSo();

    void restoreReplacesTheDatabaseWithEveryConnectionClosed();
    void restoreRefusesUnusableFiles_data();
    void restoreRefusesUnusableFiles();
    void restoreAnsweredNoChangesNothing();
    void restoreOfAnEarlierVersionsBackupIsUpgradedFirst();
    void backupAndRestoreWithACounterOnASecondPort();
    void countersWorkOnUntilTheFileIsReplaced();
    void dailyCopiesOlderThanTheirDaysGo();
    void dailyCopyDaysComeFromTheRegistry_data();
    void dailyCopyDaysComeFromTheRegistry();
};

// The extension is added when the name lacks it, and a name that has it in any mix of upper and
// lower case comes back unchanged.
void TestBackupRestore::backupExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("/b/monday") << QStringLiteral("/b/monday.VKB");
    QTest::newRow("has it") << QStringLiteral("/b/monday.VKB") << QStringLiteral("/b/monday.VKB");
    QTest::newRow("lower case") << QStringLiteral("/b/monday.vkb") << QStringLiteral("/b/monday.vkb");
    QTest::newRow("mixed case") << QStringLiteral("/b/monday.Vkb") << QStringLiteral("/b/monday.Vkb");
    // An extension in the middle of the name counts too, so nothing is added here.
    QTest::newRow("inside the name") << QStringLiteral("/b/x.VKB.old") << QStringLiteral("/b/x.VKB.old");
    QTest::newRow("other extension") << QStringLiteral("/b/x.db") << QStringLiteral("/b/x.db.VKB");
    // The dot is part of what is looked for: a file called just VKB still gets the extension.
    QTest::newRow("VKB without dot") << QStringLiteral("/b/VKB") << QStringLiteral("/b/VKB.VKB");
}

void TestBackupRestore::backupExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(dbbackup::withBackupExtension(name), expected);
}

// Calls makeDailyCopy() twice for one day with a new member in between. The copy's count goes from
// 1 to 2, so the later call replaced the earlier file instead of keeping it.
void TestBackupRestore::dailyCopyOfADayHoldsItsLastClose()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    const QDate day(2024, 3, 9);
    const QString copy = dbbackup::dailyCopyPath(folder.path(), day);
    QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("20240309.VKB"));
    QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(folder.file(QStringLiteral("DataBackup"))).absoluteFilePath());

    QVERIFY(addMember(folder, QStringLiteral("first")));
    QString error;
    QVERIFY2(dbbackup::makeDailyCopy(folder.path(), day, &error), qPrintable(error));
    QCOMPARE(memberCount(copy), 1);

    QVERIFY(addMember(folder, QStringLiteral("second")));
    QVERIFY2(dbbackup::makeDailyCopy(folder.path(), day, &error), qPrintable(error));
    QCOMPARE(memberCount(copy), 2);

    // One file for the day, standing on its own: no journal or part file beside it.
    const QStringList files = QDir(folder.file(QStringLiteral("DataBackup"))).entryList(QDir::Files);
    QCOMPARE(files, QStringList{QStringLiteral("20240309.VKB")});
    QVERIFY(ProgramFolderFixture::integrityOk(copy));

    // Another day gets a file of its own and leaves the first in place, which makes two.
    QVERIFY(dbbackup::makeDailyCopy(folder.path(), day.addDays(1), &error));
    QCOMPARE(QDir(folder.file(QStringLiteral("DataBackup"))).entryList(QDir::Files).size(), 2);
}

void TestBackupRestore::dailyCopyMakesTheFolderAndNeverTheDatabase()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    // With the folder gone, the copy can succeed only if makeDailyCopy() creates it.
    QVERIFY(QDir(folder.file(QStringLiteral("DataBackup"))).removeRecursively());
    QString error;
    QVERIFY2(dbbackup::makeDailyCopy(folder.path(), QDate(2024, 1, 2), &error), qPrintable(error));
    QVERIFY(QFile::exists(folder.file(QStringLiteral("DataBackup/20240102.VKB"))));

    QVERIFY(QFile::remove(folder.databasePath()));
    QVERIFY(!dbbackup::makeDailyCopy(folder.path(), QDate(2024, 1, 3), &error));
    QVERIFY(!error.isEmpty());
    // SQLite can create a missing file on opening it. A copy that let this happen would leave an
    // empty database where the live one belongs and report success.
    QVERIFY(!QFile::exists(folder.databasePath()));
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("DataBackup/20240103.VKB"))));
    // A failed copy leaves the day's earlier copy alone.
    QVERIFY(!dbbackup::makeDailyCopy(folder.path(), QDate(2024, 1, 2), &error));
    QVERIFY(ProgramFolderFixture::integrityOk(folder.file(QStringLiteral("DataBackup/20240102.VKB"))));
}

// A writer that keeps its connection open leaves its rows in the WAL file; a byte copy of the
// database file alone would miss them.
void TestBackupRestore::copiesCatchWhatIsStillInTheWal()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    SqliteDb writer;
    QVERIFY(writer.open(folder.databasePath(), SqliteDb::OpenMode::ReadWrite));
    // Without automatic checkpoints the rows stay in the WAL file for as long as this writer is
    // connected.
    QVERIFY(writer.execNative(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    for (int i = 0; i < 20; ++i)
        QVERIFY(writer.exec(QStringLiteral("Insert Into P_VIP(P_VIP) values(?)"), {QString::number(i)}));
    // Confirms the starting point: with an empty WAL, a plain copy of the database file would pass
    // as well and the test would show nothing.
    QVERIFY(QFileInfo(folder.databasePath() + QStringLiteral("-wal")).size() > 0);

    const QString copy = folder.file(QStringLiteral("DataBackup/wal.VKB"));
    QString error;
    QVERIFY2(onlinecopy::snapshot(folder.databasePath(), copy, &error), qPrintable(error));
    QCOMPARE(memberCount(copy), 20);
    // The copy has to hold all 20 rows in the one file, because an operator may carry that file
    // away by itself.
    QVERIFY(!QFile::exists(copy + QStringLiteral("-wal")));
}

void TestBackupRestore::backupWritesTheChosenFileUnderTheProtocol()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(addMember(folder, QStringLiteral("m1")));
    FakeMaintenanceHost host(folder.path());
    ScriptedPrompter prompter;
    // Given without the extension, while the file checked below is monday.VKB, so the name is
    // completed before anything is written.
    prompter.fileName = folder.file(QStringLiteral("monday"));

    // A file of that name is overwritten.
    QFile old(folder.file(QStringLiteral("monday.VKB")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // These bytes are no database, so memberCount() would give -1 if the old file were left in
    // place.
    old.write("old");
    old.close();

    QCOMPARE(dbbackup::backupDatabase(host, prompter), Outcome::Done);
    QCOMPARE(prompter.titles, QStringList{QStringLiteral("数据备份")});
    QCOMPARE(prompter.informed, QStringList{QStringLiteral("数据备份成功！")});
    QCOMPARE(host.events, BackupAround);
    QVERIFY(host.selectedPortOpen);
    QVERIFY(!host.isMaintenanceOpen());
    QCOMPARE(memberCount(folder.file(QStringLiteral("monday.VKB"))), 1);
    QCOMPARE(dbcheck::checkBackupFile(folder.file(QStringLiteral("monday.VKB"))), dbcheck::FileStatus::Ok);
}

void TestBackupRestore::backupCancelledCopiesNothing()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    FakeMaintenanceHost host(folder.path());
    ScriptedPrompter prompter;
    // The prompter has no file name set, which stands for a closed file dialog. Maintenance is
    // already on when the name is asked for, so it must be switched off again on this way out too.
    QCOMPARE(dbbackup::backupDatabase(host, prompter), Outcome::Cancelled);
    QVERIFY(prompter.informed.isEmpty() && prompter.warned.isEmpty());
    QCOMPARE(host.events, BackupAround);
    host.events.clear();
    QVERIFY(host.selectedPortOpen);
}

void TestBackupRestore::backupThatCannotBeWrittenSaysSo()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    FakeMaintenanceHost host(folder.path());
    ScriptedPrompter prompter;
    // A backup does not create missing folders for the operator's path, unlike the daily copy with
    // DataBackup. The failure is both shown and logged, once each.
    prompter.fileName = folder.file(QStringLiteral("no/such/folder/monday"));
    QCOMPARE(dbbackup::backupDatabase(host, prompter), Outcome::Failed);
    QCOMPARE(prompter.warned.size(), 1);
    QVERIFY(prompter.warned.first().startsWith(QStringLiteral("数据备份失败！")));
    QVERIFY(prompter.informed.isEmpty());
    QCOMPARE(host.errors.size(), 1);
    QCOMPARE(host.events, BackupAround);
}

// Follows the row counts through three restores. The backup holds 1 member and the live database
// then grows to 3; the first restore brings it back to 1 and keeps the 3 in a copy. One more row
// makes 2, the second restore fails and leaves them, and the third keeps those 2 in a copy of its
// own.
void TestBackupRestore::restoreReplacesTheDatabaseWithEveryConnectionClosed()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(addMember(folder, QStringLiteral("kept")));
    FakeMaintenanceHost host(folder.path());
    ScriptedPrompter prompter;
    prompter.fileName = folder.file(QStringLiteral("DataBackup/friday.vkb"));
    QCOMPARE(dbbackup::backupDatabase(host, prompter), Outcome::Done);

    // After the backup the shop goes on: two more members, one of them still in the WAL of a
    // counter that is connected when the restore comes.
    QVERIFY(addMember(folder, QStringLiteral("later1")));
    SqliteDb *counter = host.connectClient();
    QVERIFY(counter);
    // Keeps this counter's row out of the main database file, so a kept copy made from that file
    // alone would count 2 instead of 3.
    QVERIFY(counter->execNative(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
    QVERIFY(counter->exec(QStringLiteral("Insert Into P_VIP(P_VIP) values('later2')")));
    QCOMPARE(memberCount(folder.databasePath()), 3);

    // The backup above has left its own events and messages in the host and the prompter; both
    // start afresh so that the lists below hold the restore's alone.
    host.events.clear();
    prompter = ScriptedPrompter();
    prompter.fileName = folder.file(QStringLiteral("DataBackup/friday.vkb"));
    // A fixed time makes the name of the kept copy predictable: 7:08:09 on 6 May 2024 gives
    // 20240506-070809.
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
    const QString kept = dbbackup::keptCopyPath(folder.path(), now);
    QCOMPARE(dbbackup::restoreDatabase(host, prompter, now), Outcome::Done);

    QCOMPARE(prompter.titles, QStringList{QStringLiteral("数据恢复")});
    QCOMPARE(prompter.asked.size(), 1);
    // The operator is told before answering where the present database will be kept.
    QVERIFY2(prompter.asked.first().contains(QDir::toNativeSeparators(kept)), qPrintable(prompter.asked.first()));
    QCOMPARE(prompter.informed, QStringList{QStringLiteral("数据恢复成功！")});
    QVERIFY(prompter.warned.isEmpty());
    // The counter was cut off; the file was replaced with every connection closed, then the
    // console's connection came back.
    QCOMPARE(host.connectedClients(), 0);
    QCOMPARE(host.events, (QStringList{QStringLiteral("maintenance on"), QStringLiteral("release"),
                                       QStringLiteral("reacquire"), QStringLiteral("maintenance off")}));
    QVERIFY(!QFile::exists(dbbackup::stagedRestorePath(folder.path())));
    QVERIFY(host.consoleDatabase().isOpen());

    QCOMPARE(memberCount(folder.databasePath()), 1);
    QVERIFY(ProgramFolderFixture::integrityOk(folder.databasePath()));
    // This connection stays open after the version check and plays the outside program further
    // down, until con.close().
    SqliteDb con;
    QCOMPARE(dbcheck::CheckDatabaseVersion(folder.path(), con).status, dbcheck::Status::Ok);
    // The live file stays in WAL, as every connection expects it.
    QCOMPARE(folder.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // The database as it was, counter's row included, is kept.
    QCOMPARE(QFileInfo(kept).fileName(), QStringLiteral("BeforeRestore-20240506-070809.VKB"));
    QCOMPARE(memberCount(kept), 3);
    QVERIFY(ProgramFolderFixture::integrityOk(kept));

    // A program outside the server still has the file open: the restore says so and changes nothing.
    QVERIFY(addMember(folder, QStringLiteral("outside")));
    prompter.warned.clear();
    QCOMPARE(dbbackup::restoreDatabase(host, prompter, now), Outcome::Failed);
    QCOMPARE(prompter.warned.size(), 1);
    QVERIFY2(prompter.warned.first().contains(QLatin1String("in use")), qPrintable(prompter.warned.first()));
    // The restored member and the one just added: the failed restore left the live file as it was.
    QCOMPARE(memberCount(folder.databasePath()), 2);
    QVERIFY(!QFile::exists(dbbackup::stagedRestorePath(folder.path())));
    // A failed restore must give the console its connection back too, or the server would be left
    // without its database.
    QVERIFY(host.consoleDatabase().isOpen());
    // With the last outside connection gone, the same restore can go through.
    con.close();

    // A second restore in the same second keeps its own copy beside the first.
    QCOMPARE(dbbackup::restoreDatabase(host, prompter, now), Outcome::Done);
    QCOMPARE(memberCount(kept), 3);
    // Holds the live database as it stood just before this restore, 2 members, while the first
    // kept copy above still has its 3.
    QCOMPARE(memberCount(folder.file(QStringLiteral("DataBackup/BeforeRestore-20240506-070809-2.VKB"))), 2);
}

// The kind decides how the test prepares the file. A damaged file and a missing one give the same
// message; a sound database of another version has its own.
void TestBackupRestore::restoreRefusesUnusableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong version") << QStringLiteral("version") << QStringLiteral("备份文件与服务器版本不对应，不可以恢复！");
    QTest::newRow("not a database") << QStringLiteral("text") << QStringLiteral("所选文件不是完好的备份文件，不可以恢复！");
    QTest::newRow("no such file") << QStringLiteral("missing") << QStringLiteral("所选文件不是完好的备份文件，不可以恢复！");
}

void TestBackupRestore::restoreRefusesUnusableFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);

    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    const QString file = folder.file(QStringLiteral("old.VKB"));
    if (kind == QLatin1String("version")) {
        // The backup is taken while the database carries version 4, and then the live one is set
        // back to 5, so only the backup is out of step.
        QVERIFY(folder.exec(QStringLiteral("Update S_Sys set IIT=4")));
        QVERIFY(onlinecopy::snapshot(folder.databasePath(), file));
        QVERIFY(folder.exec(QStringLiteral("Update S_Sys set IIT=5")));
    } else if (kind == QLatin1String("text")) {
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a database");
    }
    QVERIFY(addMember(folder, QStringLiteral("live")));

    FakeMaintenanceHost host(folder.path());
    // A connected counter shows whether the refusal came before anyone was cut off: it must still
    // be there afterwards.
    SqliteDb *counter = host.connectClient();
    QVERIFY(counter);
    ScriptedPrompter prompter;
    // Given without the extension. In the version case, the expected message appears only if
    // restoreDatabase() completes the name to old.VKB, because a file not found would give the
    // other message.
    prompter.fileName = folder.file(QStringLiteral("old"));
    QCOMPARE(dbbackup::restoreDatabase(host, prompter), Outcome::Refused);
    QVERIFY(prompter.warned.size() == 1 && prompter.warned.first().startsWith(message));
    // The file is checked before the question, so the operator is never asked to confirm a restore
    // that cannot be done.
    QVERIFY(prompter.asked.isEmpty());
    QVERIFY(prompter.informed.isEmpty());
    QCOMPARE(host.events, RestoreAround);   // nobody was cut off
    QCOMPARE(host.connectedClients(), 1);
    QVERIFY(!QFile::exists(dbbackup::stagedRestorePath(folder.path())));
    QCOMPARE(host.errors.size(), 1);
    QCOMPARE(memberCount(folder.databasePath()), 1);
    QCOMPARE(folder.scalar(QStringLiteral("Select IIT From S_Sys")).toInt(), 5);
    // A refused restore makes no copy of the live database either.
    QCOMPARE(QDir(folder.file(QStringLiteral("DataBackup"))).entryList(QDir::Files), QStringList());
}

void TestBackupRestore::restoreAnsweredNoChangesNothing()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    const QString file = folder.file(QStringLiteral("empty.VKB"));
    // Taken before the member is added: the backup has 0 members and the live database 1, so the
    // count at the end tells which of them is in place.
    QVERIFY(onlinecopy::snapshot(folder.databasePath(), file));
    QVERIFY(addMember(folder, QStringLiteral("live")));

    FakeMaintenanceHost host(folder.path());
    ScriptedPrompter prompter;
    prompter.fileName = file;
    prompter.answer = false;
    QCOMPARE(dbbackup::restoreDatabase(host, prompter), Outcome::Cancelled);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.informed.isEmpty() && prompter.warned.isEmpty());
    // With no release among the events, the ports and the console's connection were never closed.
    QCOMPARE(host.events, RestoreAround);
    QCOMPARE(memberCount(folder.databasePath()), 1);
    QVERIFY(!QFile::exists(dbbackup::stagedRestorePath(folder.path())));
}

void TestBackupRestore::restoreOfAnEarlierVersionsBackupIsUpgradedFirst()
{
    // A backup made before the shop kept its bill numbers: no D_YWNo, one bill in its lines.
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.exec(QStringLiteral("insert into D_YW (YID, IOType, isPay, Total) values ('YW0001', 0, 0, 20)")));
    // Dropped from the live database so that the backup made from it lacks the table as well. The
    // table found after the restore must therefore have been built by the restore.
    QVERIFY(folder.exec(QStringLiteral("drop table D_YWNo")));
    FakeMaintenanceHost host(folder.path());
    ScriptedPrompter prompter;
    prompter.fileName = folder.file(QStringLiteral("DataBackup/older.vkb"));
    QCOMPARE(dbbackup::backupDatabase(host, prompter), Outcome::Done);

    prompter = ScriptedPrompter();
    prompter.fileName = folder.file(QStringLiteral("DataBackup/older.vkb"));
    QCOMPARE(dbbackup::restoreDatabase(host, prompter), Outcome::Done);
    QVERIFY(prompter.warned.isEmpty());
    // The counters meet the table the running server expects, holding the backup's bill numbers.
    QCOMPARE(folder.scalar(QStringLiteral("select group_concat(YID) from D_YWNo")).toString(), QStringLiteral("YW0001"));
    // The upgrade is reported through logError() although the restore succeeds, so an entry in
    // host.errors does not by itself mean a failure.
    QVERIFY2(host.errors.join(u'\n').contains(QLatin1String("D_YWNo")), qPrintable(host.errors.join(u'\n')));
    QVERIFY(ProgramFolderFixture::integrityOk(folder.databasePath()));
}

void TestBackupRestore::backupAndRestoreWithACounterOnASecondPort()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(addMember(folder, QStringLiteral("kept")));
    PortsHost host(folder.path(), 2);
    QVERIFY(host.port(0) && host.port(1));

    // One counter on each port: closing just the selected port for a restore would leave the other
    // one holding the database file.
    ServerConnection counter, onSelected;
    QString error;
    QVERIFY2(connectCounter(counter, host.port(1), &error), qPrintable(error));
    QVERIFY2(connectCounter(onSelected, host.port(0), &error), qPrintable(error));

    // The backup closes no port: the counters on both work on.
    ScriptedPrompter prompter;
    prompter.fileName = folder.file(QStringLiteral("DataBackup/friday"));
    QCOMPARE(dbbackup::backupDatabase(host, prompter), Outcome::Done);
    QVERIFY(host.port(0));
    QVERIFY2(onSelected.ping(&error), qPrintable(error));
    QVERIFY2(counter.exec(QStringLiteral("DPSQL"), QStringLiteral("Insert Into P_VIP(P_VIP) values('after')"), {},
                          nullptr, &error),
             qPrintable(error));
    // The member from the backup and the one saved after it. The restore has to bring this back to
    // 1.
    QCOMPARE(memberCount(folder.databasePath()), 2);

    // The restore cuts it off, replaces the file and opens both ports again.
    prompter = ScriptedPrompter();
    prompter.fileName = folder.file(QStringLiteral("DataBackup/friday.VKB"));
    QCOMPARE(dbbackup::restoreDatabase(host, prompter), Outcome::Done);
    QVERIFY2(prompter.warned.isEmpty(), qPrintable(prompter.warned.join(QLatin1Char('\n'))));
    // The client learns of the cut through its event loop, some time after the restore has
    // returned, so the test has to keep trying instead of looking once.
    QTRY_VERIFY(!counter.isConnected());
    QVERIFY(!counter.ping());
    QVERIFY(ProgramFolderFixture::integrityOk(folder.databasePath()));
    QCOMPARE(memberCount(folder.databasePath()), 1);
    QVERIFY(host.errors.isEmpty());

    // Connecting again, the counter reads the restored database.
    ServerConnection again;
    QVERIFY2(connectCounter(again, host.port(1), &error), qPrintable(error));
    DataPacket members;
    QVERIFY2(again.open(QStringLiteral("DPSQL"), QStringLiteral("Select P_VIP From P_VIP"), {}, &members, &error),
             qPrintable(error));
    QCOMPARE(members.rows.size(), 1);
    // The row saved after the backup is gone and the backup's own row is there, so the port reads
    // the new file and not the one it had open before.
    QCOMPARE(members.rows.first().first().toString(), QStringLiteral("kept"));
}

void TestBackupRestore::countersWorkOnUntilTheFileIsReplaced()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    QVERIFY(addMember(folder, QStringLiteral("kept")));
    QVERIFY(onlinecopy::snapshot(folder.databasePath(), folder.file(QStringLiteral("DataBackup/monday.VKB"))));
    PortsHost host(folder.path(), 1);
    ServerConnection counter;
    QString error;
    QVERIFY2(connectCounter(counter, host.port(0), &error), qPrintable(error));

    // While the file is copied and checked, and the question waits, the counter saves on: what it
    // saves is in the copy the restore keeps.
    struct AskingPrompter : ScriptedPrompter
    {
        std::function<void()> whileAsking;
        // Runs the callback before passing the question on, so the counter saves at the very
        // moment the operator is being asked. The blocking call from here works because the port
        // runs in the host's thread.
        bool confirm(const QString &text) override
        {
            whileAsking();
            return ScriptedPrompter::confirm(text);
        }
    } prompter;
    prompter.fileName = folder.file(QStringLiteral("DataBackup/monday.VKB"));
    // Stays false if the question is never asked, so the check after the restore also proves that
    // the callback ran.
    bool saved = false;
    prompter.whileAsking = [&] {
        saved = counter.exec(QStringLiteral("DPSQL"), QStringLiteral("Insert Into P_VIP(P_VIP) values('while asked')"), {},
                             nullptr, &error);
    };
    const QDateTime now(QDate(2024, 5, 6), QTime(9, 0));
    QCOMPARE(dbbackup::restoreDatabase(host, prompter, now), Outcome::Done);
    QVERIFY2(saved, qPrintable(error));
    QTRY_VERIFY(!counter.isConnected());
    QCOMPARE(memberCount(folder.databasePath()), 1);
    const QString kept = folder.file(QStringLiteral("DataBackup/BeforeRestore-20240506-090000.VKB"));
    // The member kept plus the one saved during the question. A copy completed before the question
    // would hold just 1, and that sale would be lost with the old file.
    QCOMPARE(memberCount(kept), 2);
    QVERIFY(ProgramFolderFixture::integrityOk(kept));
    // The kept file stands alone: no journal beside it.
    QCOMPARE(QDir(folder.file(QStringLiteral("DataBackup"))).entryList(QDir::Files),
             (QStringList{QStringLiteral("BeforeRestore-20240506-090000.VKB"), QStringLiteral("monday.VKB")}));
    ServerConnection again;
    QVERIFY2(connectCounter(again, host.port(0), &error), qPrintable(error));
    // The reopened port must be able to write to the restored file as well as read it.
    QVERIFY(again.exec(QStringLiteral("DPSQL"), QStringLiteral("Insert Into P_VIP(P_VIP) values('after')")));
    QCOMPARE(folder.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

// Places 41 daily names, from today back to 400 days ago in steps of 10, beside five names that
// pruning must leave alone. Keeping 90 days leaves the nine from 0 to 80 days back; the one
// exactly 90 days back, 2024-02-06, is the first to go.
void TestBackupRestore::dailyCopiesOlderThanTheirDaysGo()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    const QDir backups(folder.file(QStringLiteral("DataBackup")));
    // A day's copy of every tenth day back to last year, the copies kept before restores, an
    // operator's own backups and a name that only looks like a date.
    QStringList others{QStringLiteral("BeforeRestore-20230101-080000.VKB"), QStringLiteral("friday.VKB"),
                       QStringLiteral("20231301.VKB"), QStringLiteral("2024050.VKB"), QStringLiteral("20240101.txt")};
    const QDate today(2024, 5, 6);
    for (int back = 0; back <= 400; back += 10)
        others << today.addDays(-back).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".VKB");
    for (const QString &name : std::as_const(others)) {
        // The files are empty, so it is the name that decides a copy's age here, not its content
        // or the time it was written.
        QFile f(backups.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QString error;
    // The copy for today is written over the empty file of that name, and the older ones go in the
    // same call.
    QVERIFY2(dbbackup::makeDailyCopy(folder.path(), today, &error, 90), qPrintable(error));
    QStringList left = backups.entryList(QDir::Files);
    // The last 90 days are the day and the 89 before it: 2024-02-07 on.
    QStringList expected{QStringLiteral("BeforeRestore-20230101-080000.VKB"), QStringLiteral("friday.VKB"),
                         QStringLiteral("20231301.VKB"), QStringLiteral("2024050.VKB"), QStringLiteral("20240101.txt")};
    for (int back = 0; back < 90; back += 10)
        expected << today.addDays(-back).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".VKB");
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
    // Zero days means keep every copy, not keep none. The call returns the names it removed, so an
    // empty list means nothing went.
    QVERIFY(dbbackup::pruneDailyCopies(folder.path(), today.addDays(1), 0).isEmpty());
    // One day later the limit is 2024-02-08, and the oldest copy left is from 2024-02-16, so
    // nothing is due.
    QVERIFY(dbbackup::pruneDailyCopies(folder.path(), today.addDays(1), 90).isEmpty());
    // Ten days on, the limit moves to 2024-02-17. That passes the copy of 2024-02-16 but not the
    // next one, of 2024-02-26, so one name is returned.
    QCOMPARE(dbbackup::pruneDailyCopies(folder.path(), today.addDays(10), 90),
             QStringList{today.addDays(-80).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".VKB")});
}

// Zero is a valid setting and is passed on as it is. A negative number or text that is no number
// falls back to 90, the same as no setting, so a mistyped value does not shorten how long copies
// are kept.
void TestBackupRestore::dailyCopyDaysComeFromTheRegistry_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("days");
    QTest::newRow("missing") << QString() << 90;
    QTest::newRow("a month") << QStringLiteral("30") << 30;
    QTest::newRow("every copy") << QStringLiteral("0") << 0;
    QTest::newRow("negative") << QStringLiteral("-3") << 90;
    QTest::newRow("not a number") << QStringLiteral("forever") << 90;
}

void TestBackupRestore::dailyCopyDaysComeFromTheRegistry()
{
    QFETCH(QString, value);
    QFETCH(int, days);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.ini"));
    // A null string marks the row in which nothing is written, so the setting is read from a
    // registry file that was never made.
    if (!value.isNull())
        QVERIFY(Registry(path).writeString(QLatin1String(dbbackup::DailyCopyKey), QStringLiteral("DailyCopyDays"), value));
    QCOMPARE(dbbackup::dailyCopyDays(path), days);
}

// Runs without a display but still has the application object that the sockets' event handling
// needs. The moc file is included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestBackupRestore)
#include "tst_backuprestore.moc"
