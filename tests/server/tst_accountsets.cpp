// Account sets on a private PostgreSQL cluster: creation, backup, clearing, restore, deletion,
// the main mark, the rebuild and the stock recount, without their windows.
#include "support/AccountSetFixture.h"
#include "support/PgCluster.h"

#include "common/Password.h"
#include "common/Registry.h"
#include "common/Secrets.h"
#include "server/maintenance/AccountServer.h"
#include "server/maintenance/AccountSetActions.h"
#include "server/maintenance/AccountSetRebuild.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace accountfixture;

// One cluster, one server object and one program folder serve the whole class, and most sets made
// here stay until the end, so tests give their sets names of their own. Several tests demand that
// no omtmis_ or omtold_ database is left in the cluster; a leftover from one test can therefore
// show up as a failure in a later one. The helpers makeFilledSet and setNamed report failure
// through an empty set with id 0.
class TestAccountSets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void namesAreCheckedBeforeTheyBecomeIdentifiers_data();
    void namesAreCheckedBeforeTheyBecomeIdentifiers();
    void oddDatabaseNamesStayOneIdentifierAndOneValue();
    void creationRefusesInOrder_data();
    void creationRefusesInOrder();
    void createdSetHasItsDefaultsAndHashedAdministrator();
    void creationFailingAtItsLastStepLeavesNothing();
    void creationNeverTakesOverAForeignDatabase();
    void backupClearRestoreKeepsEveryRow();
    void restoreTakesOnlyAnArchiveAndKeepsTheSetOnFailure();
    void backupPathsAreChecked_data();
    void backupPathsAreChecked();
    void deletionRemovesTheRowAndTheDatabase();
    void interruptedCreationOrDeletionCanBeDoneAgain_data();
    void interruptedCreationOrDeletionCanBeDoneAgain();
    void mainMarkIsOnExactlyOneSet();
    void lockTestSeesOtherSessionsWork();
    void rebuildKeepsEveryRowAndTheOldSetUntilTheSwap();
    void rebuildFailingCopyDropsOnlyTheNewDatabase();
    void stockRecount_data();
    void stockRecount();
    void settingsKeepThePasswordSealed();
    void templateFollowsTheShippedSchema();

private:
    AccountSet makeFilledSet(const QString &name);
    AccountSet setNamed(const QString &name);

    PgCluster m_cluster;
    // Held by pointers because the server needs the cluster's settings, which are there only after
    // the cluster has started.
    std::unique_ptr<AccountServer> m_server;
    std::unique_ptr<AccountFolder> m_folder;
};

// The order matters: the cluster first, then the server object on its settings, then the catalogue
// that lists the sets and the template new sets are made from. A failure here makes QTest skip the
// tests.
void TestAccountSets::initTestCase()
{
    QString error;
    QVERIFY2(m_cluster.start(&error), qPrintable(error));
    m_server = std::make_unique<AccountServer>(m_cluster.settings());
    m_folder = std::make_unique<AccountFolder>();
    QVERIFY(m_folder->isValid());
    QVERIFY2(m_server->ensureCatalogue(&error), qPrintable(error));
    QVERIFY2(m_server->ensureTemplate(&error), qPrintable(error));
}

void TestAccountSets::cleanupTestCase()
{
    // The server object is dropped while the cluster it talks to is still running.
    m_server.reset();
    m_cluster.stop();
}

// Asks the server anew at each call, so it shows what is listed now and not what a test remembers.
// When no set has the name, the result is a default AccountSet, and the tests read its id of 0 as
// "not listed".
AccountSet TestAccountSets::setNamed(const QString &name)
{
    QList<AccountSet> sets;
    m_server->listAccountSets(&sets);
    for (const AccountSet &set : std::as_const(sets))
        if (set.name == name)
            return set;
    return {};
}

// Makes a set through the same create call the tests examine and then fills it with the fixture's
// rows. QVERIFY cannot be used because it returns without a value, so a failure is written to the
// log and an empty set returned; callers that check id > 0 stop there.
AccountSet TestAccountSets::makeFilledSet(const QString &name)
{
    QString error;
    const bool made = accountsets::create(*m_server, {name, QStringLiteral("洁衣坊"), QStringLiteral("老板"), QStringLiteral("pw-1"),
                                                      QStringLiteral("pw-1")},
                                          &error);
    if (!made) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    // The set is read back from the list because the database name and id are given by the server,
    // not by the caller.
    const AccountSet set = setNamed(name);
    auto db = m_server->connect(set.dbName, &error);
    if (!db || !fill(*db, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return set;
}

void TestAccountSets::namesAreCheckedBeforeTheyBecomeIdentifiers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("latin") << "Shop_2024-a" << true;
    QTest::newRow("chinese") << "总店帐套" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "  " << false;
    // A double quote would end a quoted SQL identifier, and the rest would be read as a statement
    // of its own.
    QTest::newRow("quote") << "a\"; drop database x; --" << false;
    QTest::newRow("apostrophe") << "a'b" << false;
    // In a connection string an equals sign separates a key from its value.
    QTest::newRow("equals") << "a=b" << false;
    QTest::newRow("path") << "../etc" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("control") << QStringLiteral("a\nb") << false;
    // The prefix leaves 56 bytes: 18 Chinese characters fit, 19 do not.
    QTest::newRow("longest") << QString(18, QChar(0x4E2D)) << true;
    // The character takes three bytes in UTF-8, so 18 make 54 and 19 make 57. With the seven bytes
    // of the prefix omtcrm_ that is 61 and 64, and PostgreSQL keeps only 63 bytes of a name.
    // Counting characters instead of bytes would let the second one through.
    QTest::newRow("too long") << QString(19, QChar(0x4E2D)) << false;
}

void TestAccountSets::namesAreCheckedBeforeTheyBecomeIdentifiers()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QString why;
    QCOMPARE(AccountServer::isValidName(name, &why), valid);
    // A reason is given exactly when the name is refused.
    QCOMPARE(why.isEmpty(), valid);
}

void TestAccountSets::oddDatabaseNamesStayOneIdentifierAndOneValue()
{
    // Names that no operator can type, but that the quoting must still hold together: in SQL and
    // in the connection string handed to the client programs.
    const QString odd = QStringLiteral("we'ird\" name=x host='nowhere'");
    QString error;
    // Made directly on the server, since creating a set would refuse the name. template0 is
    // PostgreSQL's own bare template.
    QVERIFY2(m_server->createDatabase(odd, QStringLiteral("template0"), &error), qPrintable(error));
    bool exists = false;
    QVERIFY(m_server->databaseExists(odd, &exists));
    QVERIFY(exists);
    const QString file = m_folder->file(QStringLiteral("BackUp/odd.jqd"));
    // The backup takes the name through a connection to the database, the drop below takes it
    // through SQL; both must reach the same database.
    QVERIFY2(accountsets::backup(*m_server, odd, file, &error), qPrintable(error));
    QVERIFY(accountsets::isArchive(file));
    QVERIFY2(m_server->dropDatabase(odd, &error), qPrintable(error));
    QVERIFY(m_server->databaseExists(odd, &exists));
    QVERIFY(!exists);
}

void TestAccountSets::creationRefusesInOrder_data()
{
    QTest::addColumn<QStringList>("values");   // name, company, admin, password, confirmation
    QTest::addColumn<QString>("message");
    // From here each row fills in one more field, so the first one still empty decides the
    // message. A message that appears a row early or late shows a changed order of checks.
    QTest::newRow("name") << QStringList{"", "", "", "", ""} << "请输入帐套名称";
    QTest::newRow("company") << QStringList{"a", "", "", "", ""} << "请输入公司名称";
    QTest::newRow("administrator") << QStringList{"a", "c", "", "", ""} << "请输入管理员名称";
    QTest::newRow("empty password") << QStringList{"a", "c", "m", "", ""} << "请输入管理员密码";
    QTest::newRow("passwords differ") << QStringList{"a", "c", "m", "x", "y"} << "密码不一致，请检查";
    // The other fields are in order here, so that only the characters of the name can be the
    // cause.
    QTest::newRow("bad name") << QStringList{"a;b", "c", "m", "x", "x"} << "帐套名称只能由文字、字母、数字、下划线和减号组成！";
}

void TestAccountSets::creationRefusesInOrder()
{
    QFETCH(QStringList, values);
    QFETCH(QString, message);
    QString shown;
    QVERIFY(!accountsets::create(*m_server, {values[0], values[1], values[2], values[3], values[4]}, &shown));
    QCOMPARE(shown, message);
    // omtcrm_a is the database a set named a would have. A refused creation must not have made it.
    QVERIFY(databases(*m_server, QStringLiteral("omtcrm_a")).isEmpty());
}

void TestAccountSets::createdSetHasItsDefaultsAndHashedAdministrator()
{
    QString error;
    QVERIFY2(accountsets::create(*m_server, {QStringLiteral("新店"), QStringLiteral("洁衣坊"), QStringLiteral("老板"), QStringLiteral("s3cret"),
                                            QStringLiteral("s3cret")},
                                 &error),
             qPrintable(error));
    const AccountSet set = setNamed(QStringLiteral("新店"));
    // The database is named after the set, with the prefix omtcrm_ in front.
    QCOMPARE(set.dbName, QStringLiteral("omtcrm_新店"));
    QCOMPARE(set.company, QStringLiteral("洁衣坊"));
    QVERIFY(!set.isMain);
    auto db = m_server->connect(set.dbName, &error);
    QVERIFY2(db, qPrintable(error));
    QList<QVariantList> admin;
    // The administrator is the user 00. The password column is fetched as stored, to compare it
    // with the typed one.
    QVERIFY(db->select(QStringLiteral("select UserName, Pwd, is_Admin, U_Group from B_User where U_ID = '00'"), {}, &admin));
    QCOMPARE(admin.size(), 1);
    QCOMPARE(admin[0][0].toString(), QStringLiteral("老板"));
    // Two checks are needed: the stored text differs from the password, and it can still be
    // verified against it. Either alone would pass with clear text or with an unusable value.
    QVERIFY(admin[0][1].toString() != QStringLiteral("s3cret"));
    QVERIFY(password::verify(admin[0][1].toString(), QStringLiteral("s3cret")));
    QCOMPARE(admin[0][2].toInt(), 1);
    // The defaults and the administrator's rights on every module of the template.
    QVERIFY(db->scalar(QStringLiteral("select count(*) from Dit_BillID")).toInt() > 0);
    // Equal counts mean that the administrator may browse every module; a module without a rights
    // row would make the first count smaller.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_UserModelRight where User_ID = '00' and R_Brower = 1")).toInt(),
             db->scalar(QStringLiteral("select count(*) from B_Model")).toInt());

    QString message;
    // The same name a second time, with other values that are complete, must be refused.
    QVERIFY(!accountsets::create(*m_server, {QStringLiteral("新店"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"),
                                            QStringLiteral("z")},
                                 &message));
    QVERIFY(message.startsWith(QStringLiteral("创建帐套出错")));
}

void TestAccountSets::creationFailingAtItsLastStepLeavesNothing()
{
    // The administrator's name is longer than its column: the database and the defaults are
    // made, then the administrator's insert fails.
    QString message;
    // 60 characters go through the checks on empty fields and fail only in the database, after
    // most of the work is done.
    QVERIFY(!accountsets::create(*m_server, {QStringLiteral("Half"), QStringLiteral("c"), QString(60, u'x'), QStringLiteral("p"),
                                            QStringLiteral("p")},
                                 &message));
    QVERIFY2(message.startsWith(QStringLiteral("创建帐套出错")), qPrintable(message));
    // Part of PostgreSQL's own error text, which shows that the server's reason is passed on
    // behind the program's heading.
    QVERIFY(message.contains(QStringLiteral("too long")));
    // Both places are checked: a row without its database and a database without its row would
    // each be a leftover.
    QCOMPARE(setNamed(QStringLiteral("Half")).id, 0);
    QVERIFY(databases(*m_server, QStringLiteral("omtcrm_Half")).isEmpty());
}

void TestAccountSets::creationNeverTakesOverAForeignDatabase()
{
    QString error;
    // Exactly the name that a set called Foreign would get, but with no row on the list of sets.
    QVERIFY(m_server->createDatabase(QStringLiteral("omtcrm_Foreign"), QStringLiteral("template0"), &error));
    auto foreign = m_server->connect(QStringLiteral("omtcrm_Foreign"));
    QVERIFY(foreign && foreign->exec(QStringLiteral("create table keepme (x int); insert into keepme values (1)")));
    // The session is closed before the attempt. PostgreSQL does not drop a database that is in
    // use, so an open session could protect the table and hide a creation that tries to replace
    // it.
    foreign.reset();
    QString message;
    QVERIFY(!accountsets::create(*m_server, {QStringLiteral("Foreign"), QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("p"),
                                            QStringLiteral("p")},
                                 &message));
    QVERIFY(message.startsWith(QStringLiteral("创建帐套出错")));
    QCOMPARE(setNamed(QStringLiteral("Foreign")).id, 0);
    foreign = m_server->connect(QStringLiteral("omtcrm_Foreign"));
    QVERIFY(foreign);
    // The row is looked for and not just the database, since one dropped and made again under the
    // same name would also exist.
    QCOMPARE(foreign->scalar(QStringLiteral("select count(*) from keepme")).toInt(), 1);
}

void TestAccountSets::backupClearRestoreKeepsEveryRow()
{
    const AccountSet set = makeFilledSet(QStringLiteral("RoundTrip"));
    QVERIFY(set.id > 0);
    QString error;
    auto db = m_server->connect(set.dbName, &error);
    QVERIFY(db);
    // Taken before the backup and compared again after the restore. The two checks that follow
    // make sure there is something to lose, as two empty snapshots would match as well.
    const auto before = snapshot(*db);
    QVERIFY(before.value(QStringLiteral("l_saleout")).size() == 2);
    QVERIFY(businessRows(*db) > 0);
    // The test gives up its session here, and connects anew after the clearing and after the
    // restore.
    db.reset();

    const QString file = accountsets::withBackupExtension(m_folder->file(QStringLiteral("BackUp/roundtrip")));
    QVERIFY2(accountsets::backup(*m_server, set.dbName, file, &error), qPrintable(error));
    QVERIFY(accountsets::isArchive(file));
    // A finished backup has its final name, with no .part file beside it.
    QVERIFY(!QFile::exists(file + QStringLiteral(".part")));

    // Clearing with the base data: business and base rows go, the operators stay.
    QVERIFY2(accountsets::clear(*m_server, set.dbName, true, &error), qPrintable(error));
    db = m_server->connect(set.dbName, &error);
    QCOMPARE(businessRows(*db), 0);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_Goods")).toInt(), 0);
    // Two operators were in the filled set and both are still there after the base data went.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_User")).toInt(), 2);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_Bank")).toInt(), 1);   // the defaults came back
    // Shows that the clearing changed the snapshot, so the match after the restore can come only
    // from the archive.
    QVERIFY(snapshot(*db) != before);
    db.reset();

    QVERIFY2(accountsets::restore(*m_server, set.dbName, file, &error), qPrintable(error));
    db = m_server->connect(set.dbName, &error);
    QVERIFY(db);
    QCOMPARE(snapshot(*db), before);
    // Auto numbers go on after the restored rows.
    QVERIFY2(db->exec(QStringLiteral("insert into L_SaleOut (O_ID) values ('PS0003')"), {}, &error), qPrintable(error));
    // The rebuild test sees its work databases under omtmis_. None may be left once the restore is
    // done.
    QVERIFY(databases(*m_server, QStringLiteral("omtmis_")).isEmpty());
    QVERIFY(databases(*m_server, QStringLiteral("omtold_")).isEmpty());

    // Clearing without the base data keeps the goods.
    QVERIFY(accountsets::clear(*m_server, set.dbName, false, &error));
    QCOMPARE(businessRows(*db), 0);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_Goods")).toInt(), 2);
}

void TestAccountSets::restoreTakesOnlyAnArchiveAndKeepsTheSetOnFailure()
{
    const AccountSet set = makeFilledSet(QStringLiteral("Keep"));
    QVERIFY(set.id > 0);
    auto db = m_server->connect(set.dbName);
    const auto before = snapshot(*db);
    db.reset();

    // It has the right extension but is plain text, so a check of the name alone would let it
    // through.
    const QString text = m_folder->file(QStringLiteral("BackUp/notes.jqd"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a backup");
    f.close();
    QString message;
    QVERIFY(!accountsets::restore(*m_server, set.dbName, text, &message));
    QVERIFY(message.startsWith(QStringLiteral("恢复失败！")));

    // An archive cut short: pg_restore fails part way, and the set is as it was.
    const QString whole = m_folder->file(QStringLiteral("BackUp/whole.jqd"));
    QVERIFY(accountsets::backup(*m_server, set.dbName, whole, &message));
    QFile in(whole);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = m_folder->file(QStringLiteral("BackUp/cut.jqd"));
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // Unlike the text file, this one starts as a real archive does, so the failure comes later and
    // the restore has already begun its work.
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    QVERIFY(!accountsets::restore(*m_server, set.dbName, cut, &message));
    QVERIFY(message.startsWith(QStringLiteral("恢复失败！")));

    db = m_server->connect(set.dbName);
    QVERIFY(db);
    // Compared once after both failures. Neither of them may have changed a row of the set.
    QCOMPARE(snapshot(*db), before);
    QVERIFY(databases(*m_server, QStringLiteral("omtmis_")).isEmpty());
}

void TestAccountSets::backupPathsAreChecked_data()
{
    QTest::addColumn<QString>("chosen");    // relative to the program folder
    QTest::addColumn<QString>("taken");     // relative; empty: refused
    // The extension is added only when the chosen name has none; the next two rows keep the one
    // they came with.
    QTest::newRow("plain") << "BackUp/monday" << "BackUp/monday.jqd";
    QTest::newRow("with extension") << "BackUp/monday.jqd" << "BackUp/monday.jqd";
    QTest::newRow("other extension") << "BackUp/monday.bak" << "BackUp/monday.bak";
    QTest::newRow("sub folder") << "BackUp/2024/monday" << "BackUp/2024/monday.jqd";
    // Removable media: any folder the operator picks.
    QTest::newRow("another folder") << "media/monday" << "media/monday.jqd";
    // The step up is worked out before the path is returned, so BackUp/../media/monday becomes
    // media/monday.jqd.
    QTest::newRow("climbing") << "BackUp/../media/monday" << "media/monday.jqd";
    // BackUp/out is a link to the program folder itself, made in the test below. The returned path
    // is the real one behind the link, without BackUp/out in it.
    QTest::newRow("through a link") << "BackUp/out/media/monday" << "media/monday.jqd";
    // A missing folder is refused and not created.
    QTest::newRow("no such folder") << "nowhere/monday" << "";
    QTest::newRow("no file") << "BackUp/" << "";
    // old.d is a folder made by the test. Its name already has an extension, so none is added and
    // the path really meets the folder.
    QTest::newRow("a folder") << "BackUp/old.d" << "";
    QTest::newRow("control character") << "media/mon\nday" << "";
}

void TestAccountSets::backupPathsAreChecked()
{
    QFETCH(QString, chosen);
    QFETCH(QString, taken);
    // This runs for each row. mkpath accepts folders that are already there, and from the second
    // row on the link exists and its creation simply fails.
    QDir().mkpath(m_folder->file(QStringLiteral("BackUp/2024")));
    QDir().mkpath(m_folder->file(QStringLiteral("media")));
    QDir().mkpath(m_folder->file(QStringLiteral("BackUp/old.d")));
    QFile::link(m_folder->path(), m_folder->file(QStringLiteral("BackUp/out")));
    QString message;
    const QString path = accountsets::checkedBackupPath(m_folder->path(), accountsets::withBackupExtension(m_folder->file(chosen)),
                                                        &message);
    // An empty expectation means a refusal: no path is returned, and the operator is told why.
    if (taken.isEmpty()) {
        QVERIFY(path.isEmpty());
        QVERIFY(!message.isEmpty());
    } else {
        QCOMPARE(path, QFileInfo(m_folder->file(taken)).absoluteFilePath());
    }
}

void TestAccountSets::deletionRemovesTheRowAndTheDatabase()
{
    const AccountSet set = makeFilledSet(QStringLiteral("Gone"));
    QVERIFY(set.id > 0);
    // A session left open on the set does not stop the deletion.
    auto session = m_server->connect(set.dbName);
    QVERIFY(session);
    QString message;
    QVERIFY2(accountsets::remove(*m_server, set, &message), qPrintable(message));
    QCOMPARE(setNamed(QStringLiteral("Gone")).id, 0);
    QVERIFY(databases(*m_server, set.dbName).isEmpty());

    // A set whose database is already gone can still be taken off the list.
    const AccountSet orphan = makeFilledSet(QStringLiteral("Orphan"));
    // Only the database is dropped, and the row stays on the list. Treating the missing database
    // as an error would keep such a set listed for good.
    QVERIFY(m_server->dropDatabase(orphan.dbName));
    QVERIFY(accountsets::remove(*m_server, orphan, &message));
    QCOMPARE(setNamed(QStringLiteral("Orphan")).id, 0);

    AccountSet main = makeFilledSet(QStringLiteral("MainOne"));
    // The mark is set only on this copy and not on the server, so the refusal is tested on the set
    // handed to remove.
    main.isMain = true;
    QVERIFY(!accountsets::remove(*m_server, main, &message));
    QCOMPARE(message, QStringLiteral("主数据库不可以删除！"));
    // The refusal has to come before anything is dropped.
    QVERIFY(!databases(*m_server, main.dbName).isEmpty());
}

// A create or delete stopped outright at any of its steps (as a kill would stop it) leaves either
// a listed set its administrator confirms, which can be deleted, or nothing listed, and the name
// can be used again.
void TestAccountSets::interruptedCreationOrDeletionCanBeDoneAgain_data()
{
    // Names the step at which the work is broken off. The creation rows follow the order of the
    // work: the set gets on the list only after its database is filled, so a listed set is a
    // usable one.
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<bool>("listed");    // the set is on the list after the stop
    QTest::newRow("created, not yet marked") << "create.database" << false;
    QTest::newRow("created, not filled") << "create.made" << false;
    QTest::newRow("filled, not listed") << "create.filled" << false;
    QTest::newRow("listed, mark not cleared") << "create.listed" << true;
    // The two deletion rows stand before and after the set leaves the list.
    QTest::newRow("deleting, still listed") << "remove.marked" << true;
    QTest::newRow("deleting, off the list") << "remove.unlisted" << false;
}

void TestAccountSets::interruptedCreationOrDeletionCanBeDoneAgain()
{
    QFETCH(QString, stopAt);
    QFETCH(bool, listed);
    const QString name = QStringLiteral("Halfway");
    const accountsets::NewAccountSet values{name, QStringLiteral("洁衣坊"), QStringLiteral("老板"), QStringLiteral("pw-9"), QStringLiteral("pw-9")};
    QString message;
    const bool deleting = stopAt.startsWith(QLatin1String("remove."));
    // A deletion needs a whole set to start from. This creation runs before the hook is set, so it
    // is not stopped.
    if (deleting)
        QVERIFY2(accountsets::create(*m_server, values, &message), qPrintable(message));
    // The hook is asked at each named step and returns true at the one to stop at.
    accountsets::stopAt = [&](const char *step) { return stopAt == QLatin1String(step); };
    const bool done = deleting ? accountsets::remove(*m_server, setNamed(name), &message) : accountsets::create(*m_server, values, &message);
    // Removed right after the call and before any check. It refers to a local variable of this
    // test, and the calls further down must run through without being stopped.
    accountsets::stopAt = {};
    QVERIFY(!done);

    const AccountSet set = setNamed(name);
    QCOMPARE(set.id > 0, listed);
    if (listed) {
        // Listed means whole: its administrator confirms it, and it can be deleted.
        QStringList hashes;
        // adminLookup returns a function, called at once here with the user number 00. It yields
        // the stored password hashes, and one is expected.
        QVERIFY(accountsets::adminLookup(*m_server, set.dbName)(QStringLiteral("00"), &hashes, &message));
        QCOMPARE(hashes.size(), 1);
        QVERIFY(password::verify(hashes.first(), QStringLiteral("pw-9")));
        QVERIFY2(accountsets::remove(*m_server, set, &message), qPrintable(message));
    }
    // The name is free again: what was left halfway goes with the next creation.
    QVERIFY2(accountsets::create(*m_server, values, &message), qPrintable(message));
    const AccountSet again = setNamed(name);
    QVERIFY(again.id > 0);
    QStringList hashes;
    QVERIFY(accountsets::adminLookup(*m_server, again.dbName)(QStringLiteral("00"), &hashes, &message));
    QCOMPARE(hashes.size(), 1);
    QVERIFY2(accountsets::remove(*m_server, again, &message), qPrintable(message));
    // The next row uses the name Halfway again, so this one has to end with neither row nor
    // database.
    QVERIFY(databases(*m_server, again.dbName).isEmpty());
}

void TestAccountSets::mainMarkIsOnExactlyOneSet()
{
    const AccountSet a = makeFilledSet(QStringLiteral("MarkA"));
    const AccountSet b = makeFilledSet(QStringLiteral("MarkB"));
    QString message;
    QVERIFY2(accountsets::setMain(*m_server, a.id, &message), qPrintable(message));
    // The mark moves from the first set to the second. A version that only sets the new mark would
    // leave two sets marked, and the count below would be 2.
    QVERIFY(accountsets::setMain(*m_server, b.id, &message));
    QList<AccountSet> sets;
    QVERIFY(m_server->listAccountSets(&sets));
    QCOMPARE(std::count_if(sets.cbegin(), sets.cend(), [](const AccountSet &s) { return s.isMain; }), 1);
    QCOMPARE(m_server->mainAccountSet()->id, b.id);
    auto main = m_server->connectMainAccountSet(&message);
    QVERIFY(main);
    // The connection follows the mark: it must lead to the database of the second set.
    QCOMPARE(main->databaseName(), b.dbName);
    // A set that is gone cannot take the mark, and the old mark stays.
    QVERIFY(!accountsets::setMain(*m_server, 999999, &message));
    QCOMPARE(m_server->mainAccountSet()->id, b.id);
}

void TestAccountSets::lockTestSeesOtherSessionsWork()
{
    const AccountSet set = makeFilledSet(QStringLiteral("Locked"));
    // Starts as true, so that the first check passes only if isInUse really writes false.
    bool inUse = true;
    QString message;
    auto idle = m_server->connect(set.dbName);
    QVERIFY(accountsets::isInUse(*m_server, set.dbName, &inUse, &message));
    QVERIFY(!inUse);   // a connection doing nothing holds no lock

    auto working = m_server->connect(set.dbName);
    // A table lock lasts until its transaction ends. Without begin() it could not be held while
    // the other session looks.
    QVERIFY(working->begin());
    QVERIFY(working->exec(QStringLiteral("lock table L_SaleOut in share mode")));
    QVERIFY(accountsets::isInUse(*m_server, set.dbName, &inUse, &message));
    QVERIFY(inUse);
    AccountSetRebuild rebuild(*m_server, m_folder->path());
    // The rebuild has to stop at the same test, before it makes a work database, as the empty list
    // below shows.
    QVERIFY(!rebuild.run(set.dbName, false, &message));
    QCOMPARE(message, QStringLiteral("数据库帐套正在被其它的程序使用，请关闭其它程序！"));
    QVERIFY(databases(*m_server, QStringLiteral("omtmis_")).isEmpty());
    // The rollback gives up the lock, but the session stays connected; the set is free again, so
    // the test goes by locks and not by connections.
    working->rollback();
    QVERIFY(accountsets::isInUse(*m_server, set.dbName, &inUse, &message));
    QVERIFY(!inUse);
}

void TestAccountSets::rebuildKeepsEveryRowAndTheOldSetUntilTheSwap()
{
    const AccountSet set = makeFilledSet(QStringLiteral("Rebuilt"));
    QVERIFY(set.id > 0);
    QString error;
    auto db = m_server->connect(set.dbName, &error);
    // An older layout: a table the template has is missing, and a rights row names a module the
    // template no longer has.
    QVERIFY(db->exec(QStringLiteral("drop table P_VIPMoneyCL")));
    QVERIFY(db->exec(QStringLiteral("insert into B_UserModelRight (User_ID, iNode, R_Brower) values ('01', '99', 1)")));
    // A changed right on a module the template does have. It is looked for again after the
    // rebuild, to tell merged rights from fresh ones.
    QVERIFY(db->exec(QStringLiteral("update B_UserModelRight set R_Delete = 1 where User_ID = '01' and iNode = '05'")));
    // Taken after the changes above, so it describes the older layout that the rebuild really
    // starts from.
    auto before = snapshot(*db);
    db.reset();
    QStringList listed;
    // The tables to copy come from a list kept in the program folder. The same list gives the
    // expected number of steps below.
    QVERIFY(AccountSetRebuild::tableList(m_folder->path(), &listed, &error));
    QVERIFY(listed.contains(QStringLiteral("B_User")));

    AccountSetRebuild rebuild(*m_server, m_folder->path());
    QStringList log;
    int lastOverall = 0, overallMax = 0;
    rebuild.onLog = [&](const QString &line) { log << line; };
    rebuild.onOverall = [&](int value, int maximum) {
        lastOverall = value;
        overallMax = maximum;
    };
    int checkedWhileBuilding = 0;
    rebuild.onStep = [&](AccountSetRebuild::Step step, const QString &work) {
        // A check that fails in here leaves only this callback. The test is marked as failed, but
        // the rebuild runs on.
        QVERIFY(work.startsWith(QStringLiteral("omtmis_")));
        // After the swap the set's name leads to the new database, so comparing it with the old
        // content no longer makes sense.
        if (step == AccountSetRebuild::Step::SwappedIn || step == AccountSetRebuild::Step::StockRecounted)
            return;
        // The shop's data is where it was, under its name, while the new database is made; in
        // full just before the swap.
        auto old = m_server->connect(set.dbName);
        QVERIFY(old);
        // A full snapshot is taken only at the last step before the swap. The other steps use a
        // quick count: 2 sale bills, 2 operators and 1 money row make 5.
        if (step == AccountSetRebuild::Step::RightsMerged)
            QCOMPARE(snapshot(*old), before);
        else
            QCOMPARE(old->scalar(QStringLiteral("select (select count(*) from L_SaleOut) + (select count(*) from B_User) "
                                                "+ (select count(*) from P_VIPMoney)"))
                         .toInt(),
                     2 + 2 + 1);
        ++checkedWhileBuilding;
    };
    QVERIFY2(rebuild.run(set.dbName, false, &error), qPrintable(error));
    // The checks sit in a callback and would be skipped silently if it were not called. More calls
    // than listed tables shows that it ran throughout the copying.
    QVERIFY(checkedWhileBuilding > listed.size());
    QCOMPARE(lastOverall, overallMax);
    // The overall progress has one step for each table and two more: 10 tables would give 12. It
    // must also end at its maximum.
    QCOMPARE(overallMax, int(listed.size()) + 2);
    // Compared as a whole line, so the log must show every column by name. Named columns let a
    // copy go right even where the two tables have them in a different order.
    QVERIFY(log.contains(QStringLiteral("COPY public.\"l_saleout\" (\"aut_id\", \"o_id\", \"l_id\", \"il_id\", \"o_date\", \"c_id\", "
                                        "\"billtype\", \"invoice\", \"storeid\", \"e_id\", \"updowndates\", \"e_id1\", \"e_id2\", "
                                        "\"b_id\", \"ticket\", \"operator\", \"depid\", \"d_num\", \"w_id\", \"way\", \"o_finishdate\", "
                                        "\"salegath\", \"total\", \"gathtotal\", \"nogathtotal\", \"remark\", \"is_finish\", "
                                        "\"is_check\", \"is_check1\", \"is_check2\", \"is_check3\", \"is_stop\", \"is_shenhe\", "
                                        "\"is_cite\", \"billno\", \"shmen\", \"isprint\", \"updatedate\", \"isdown\", \"isup\", "
                                        "\"isdown1\", \"hqaut_id\", \"linkgen\") FROM STDIN")));

    db = m_server->connect(set.dbName, &error);
    QVERIFY2(db, qPrintable(error));
    const auto after = snapshot(*db);
    // Every listed table came over row for row; the missing one is back, as the template has it.
    for (const QString &table : std::as_const(listed)) {
        // The list writes names in mixed case, while the snapshot uses the lower-case names that
        // PostgreSQL gives to unquoted identifiers.
        const QString key = table.toLower();
        if (key == QLatin1String("p_vipmoneycl"))
            QVERIFY(after.value(key).isEmpty());
        else
            QCOMPARE(after.value(key), before.value(key));
    }
    // Rights: the old values on the template's rows; the row of the module the template lacks is gone.
    QCOMPARE(db->scalar(QStringLiteral("select R_Delete from B_UserModelRight where User_ID = '01' and iNode = '05'")).toInt(), 1);
    // The merge must keep this value as well, not only the right changed above.
    QCOMPARE(db->scalar(QStringLiteral("select R_Other from B_UserModelRight where User_ID = '01' and iNode = '02'")).toInt(), 7);
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_UserModelRight where iNode = '99'")).toInt(), 0);
    // Two operators with one row for each module: 10 modules would give 20 rows. It is counted
    // before a third operator is added below.
    QCOMPARE(db->scalar(QStringLiteral("select count(*) from B_UserModelRight")).toInt(),
             2 * db->scalar(QStringLiteral("select count(*) from B_Model")).toInt());
    // Auto numbers and the operators' trigger work in the rebuilt set.
    QVERIFY2(db->exec(QStringLiteral("insert into L_SaleOut (O_ID) values ('PS0009')"), {}, &error), qPrintable(error));
    QVERIFY2(db->exec(QStringLiteral("insert into B_User (U_ID, UserName) values ('02', 'x')"), {}, &error), qPrintable(error));
    QVERIFY(databases(*m_server, QStringLiteral("omtmis_")).isEmpty());
    QVERIFY(databases(*m_server, QStringLiteral("omtold_")).isEmpty());
    // The new database has taken over the old name, and the list of sets needs no other entry.
    QCOMPARE(setNamed(QStringLiteral("Rebuilt")).dbName, set.dbName);
}

void TestAccountSets::rebuildFailingCopyDropsOnlyTheNewDatabase()
{
    const AccountSet set = makeFilledSet(QStringLiteral("BadCopy"));
    auto db = m_server->connect(set.dbName);
    // A column the template's table lacks: its copy fails.
    QVERIFY(db->exec(QStringLiteral("alter table B_Emp add column Extra integer; insert into B_Emp (E_ID, E_Name, Extra) values ('E1', '李四', 1)")));
    const auto before = snapshot(*db);
    db.reset();
    AccountSetRebuild rebuild(*m_server, m_folder->path());
    QString message;
    QVERIFY(!rebuild.run(set.dbName, true, &message));
    // The message begins with the table that could not be copied, in brackets.
    QVERIFY2(message.startsWith(QStringLiteral("[B_Emp]")), qPrintable(message));
    db = m_server->connect(set.dbName);
    QVERIFY(db);
    // The added column and its row are part of the snapshot, so the old set must be exactly as the
    // failed rebuild found it.
    QCOMPARE(snapshot(*db), before);
    QVERIFY(databases(*m_server, QStringLiteral("omtmis_")).isEmpty());
}

void TestAccountSets::stockRecount_data()
{
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<bool>("succeeds");
    // For the first row, size 1 has 4 in, less 3 transferred and 1 sold at the counter, which is
    // 0; size 2 has 6 in, less 2 sold by bill, which is 4. The sum is 4, in place of the 1 that
    // was stored.
    QTest::addColumn<QStringList>("stock");   // StoreID|G_ID|CColor|S_Sum|S1|S2|G_Name after
    // The fill: 10 accepted in (4 + 6), 3 transferred out (size 1), 2 sold by bill (size 2), one at the counter (size 1).
    QTest::newRow("movements replace the stock") << QString() << true << QStringList{"00|G001|黑|4.0000|0.0000|4.0000|羊毛大衣"};
    // The old quantities stay, but the goods name is filled in all the same. In the failing row
    // below it stays empty, which tells a finished recount from an undone one.
    QTest::newRow("no movements keep it") << "delete from L_SaleOutDetail; delete from D_SaleOutDetail; delete from P_PosDetail" << true
                                           << QStringList{"00|G001|黑|1.0000|1.0000|0.0000|羊毛大衣"};
    // The trigger refuses each update of the stock table with a known text, so the recount breaks
    // off inside the database.
    QTest::newRow("a failure changes nothing")
        << "create function no_stock() returns trigger language plpgsql as $$ begin raise exception 'stock refused'; end $$;"
           "create trigger no_stock before update on S_StoreGoodsSum for each row execute function no_stock()"
        << false << QStringList{"00|G001|黑|1.0000|1.0000|0.0000|"};
}

void TestAccountSets::stockRecount()
{
    QFETCH(QString, prepare);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, stock);
    // Static, so it counts on from row to row and gives the names Stock1, Stock2 and Stock3. The
    // sets are not removed, and a fixed name would be refused the second time.
    static int made = 0;
    const AccountSet set = makeFilledSet(QStringLiteral("Stock%1").arg(++made));
    auto db = m_server->connect(set.dbName);
    QVERIFY(db);
    if (!prepare.isEmpty())
        QVERIFY(db->exec(prepare));
    QString message;
    QCOMPARE(accountsets::recountStock(*db, &message), succeeds);
    // The reason given by the trigger has to reach the caller.
    if (!succeeds)
        QVERIFY(message.contains(QStringLiteral("stock refused")));
    QList<QVariantList> rows;
    // concat_ws leaves out null values together with their separator. Without coalesce a missing
    // name would shorten the line, and the bar at its end in the failing row would be gone. The
    // order is fixed because the lists are compared place by place.
    QVERIFY(db->select(QStringLiteral("select concat_ws('|', StoreID, G_ID, CColor, S_Sum, S1, S2, coalesce(G_Name, '')) "
                                      "from S_StoreGoodsSum order by 1"),
                       {}, &rows));
    QStringList got;
    for (const QVariantList &row : std::as_const(rows))
        got << row.first().toString();
    QCOMPARE(got, stock);
}

void TestAccountSets::settingsKeepThePasswordSealed()
{
    QTemporaryDir dir;
    const QString registryPath = dir.filePath(QStringLiteral("registry.ini"));
    // The key is kept in the temporary folder from here on, so the test does not use the key file
    // of the machine it runs on.
    secrets::setKeyFilePath(dir.filePath(QStringLiteral("secret.key")));
    AccountServerSettings s;
    s.host = QStringLiteral("db.example");
    s.port = 6543;
    s.user = QStringLiteral("shop");
    s.password = QStringLiteral("very-secret");
    QString error;
    QVERIFY2(s.write(registryPath, &error), qPrintable(error));
    QFile file(registryPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The raw bytes of the file are searched, so the password would be found under whatever key it
    // was written.
    QVERIFY(!file.readAll().contains("very-secret"));
    file.close();
    const auto back = AccountServerSettings::read(registryPath, &error);
    QCOMPARE(back.host, s.host);
    QCOMPARE(back.port, s.port);
    QCOMPARE(back.user, s.user);
    // Reading must open the seal again: the caller gets the password as it was typed.
    QCOMPARE(back.password, s.password);

    // Typed into the file by hand in clear: read as it stands and sealed at once.
    Registry(registryPath).writeString(QString::fromLatin1(AccountServerSettings::RegistryKey), QStringLiteral("Password"),
                                       QStringLiteral("typed-by-hand"));
    // This read does two things: it returns the clear text and rewrites the entry in sealed form.
    // The search of the file that follows depends on it.
    QCOMPARE(AccountServerSettings::read(registryPath).password, QStringLiteral("typed-by-hand"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("typed-by-hand"));
    // The second read goes through the sealed form and has to give the same password as the first.
    QCOMPARE(AccountServerSettings::read(registryPath).password, QStringLiteral("typed-by-hand"));
    // Nothing about the menus was written to this file, so this is the answer without a setting.
    QVERIFY(!AccountServerSettings::menusShown(registryPath));
    // Set back before the temporary folder disappears at the end of the test; the path would
    // otherwise lead to a deleted file.
    secrets::setKeyFilePath({});
}

void TestAccountSets::templateFollowsTheShippedSchema()
{
    // A template made by an older program is replaced; the sets made from it are not touched.
    auto templ = m_server->connect(QString::fromLatin1(AccountServer::TemplateDatabase));
    // This table serves as a marker: it can vanish only if the template is really made anew.
    QVERIFY(templ && templ->exec(QStringLiteral("create table from_an_older_program (x int)")));
    // PostgreSQL does not drop or copy a database that has other sessions, so the test's own must
    // be closed first.
    templ.reset();
    auto admin = m_server->connect(QStringLiteral("postgres"));
    // The mark of the template's version is kept as a comment on the database. An unknown mark
    // makes ensureTemplate replace it. The statement is run from the postgres database, away from
    // the template itself.
    QVERIFY(admin->exec(QStringLiteral("comment on database \"JXCTemplate\" is 'qm-template old'")));
    QString error;
    QVERIFY2(m_server->ensureTemplate(&error), qPrintable(error));
    templ = m_server->connect(QString::fromLatin1(AccountServer::TemplateDatabase));
    QVERIFY(templ);
    // Had only the mark been renewed, the marker table would still be there.
    QCOMPARE(templ->scalar(QStringLiteral("select count(*) from information_schema.tables where table_name = 'from_an_older_program'")).toInt(), 0);
    QVERIFY(databases(*m_server, QStringLiteral("omtmis_")).isEmpty());
    QVERIFY(databases(*m_server, QStringLiteral("omtold_")).isEmpty());
}

// Makes a QCoreApplication only, as nothing here opens a window; the tests can run without a
// display.
QTEST_GUILESS_MAIN(TestAccountSets)
#include "tst_accountsets.moc"
