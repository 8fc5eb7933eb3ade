/*
 * Exercises port settings, service install switches, the systemd unit text, SQL building and login
 * throttling by calling their functions directly and comparing whole results. The port tests go
 * through a real file: write() lays out an INI file in a temporary directory, a Registry opens it,
 * and loading or saving runs against that. The SQL tests describe columns with field() and compare
 * both the statement text and the bound values. The login test works on counters that outlive a
 * single call, so it resets them at its start and end, and it depends on real time passing.
 */
#include "common/IniFile.h"
#include "common/Registry.h"
#include "server/core/PortSettings.h"
#include "server/core/ServiceShell.h"
#include "server/datamodule/ChangeResolver.h"
#include "server/datamodule/ServerLogin.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

const QString Key = QStringLiteral("SOFTWARE\\Borland\\Socket Server");

// "name=value;name=value" under one subkey of the port key.
using Subkeys = QList<QPair<QString, QString>>;

// Builds the registry file a test starts from and returns its path. The pairs keep their order in
// the file, which matters because the load test expects ports in that order. For example {"3024",
// "ThreadCacheSize=3;Timeout=90"} becomes a section named Key\3024 with two values.
QString write(const QTemporaryDir &dir, const Subkeys &subkeys)
{
    const QString path = dir.filePath(QStringLiteral("registry.ini"));
    // An earlier file at this path would mix its sections with the new ones.
    QFile::remove(path);
    IniFile ini(path);
    for (const auto &[name, values] : subkeys) {
        // An empty name stands for the port key itself, which lets a test have the key present but
        // without subkeys.
        const QString section = name.isEmpty() ? Key : Key + QLatin1Char('\\') + name;
        // The section is added before its values because an empty value string gives the loop
        // below nothing to do, and the subkey must exist even so.
        ini.addSection(section);
        // The value is all that follows the first equals sign, so it may contain further ones, and
        // "ThreadCacheSize=" stores an empty value. A semicolon cannot be part of a value.
        for (const QString &pair : values.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            ini.setValue(section, pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    ini.save();
    return path;
}

QString describe(const PortSettings &p)
{
    // Flattens a port to one string so that a mismatch prints readably; an empty interceptor
    // leaves two slashes together, as in "3024/3//90". RequireTls is not part of it.
    return QStringLiteral("%1/%2/%3/%4").arg(p.Port).arg(p.ThreadCacheSize).arg(p.InterceptGUID).arg(p.Timeout);
}

// Describes one column for the statement tests. The where mark sets key as well, so a test that
// clears where afterwards still has a field with key set.
FieldDef field(const char *name, FieldType type, bool where = false)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.where = where;
    f.key = where;
    // An auto number is marked as neither writable nor updated, and the insert test counts on this
    // to keep Aut_ID out of the column list.
    if (type == FieldType::AutoInc) {
        f.readOnly = true;
        f.update = false;
    }
    return f;
}

} // namespace

// Rules without a running server: the port list in the registry, the service switches, the
// statements a change log becomes, the login delays.
class TestPortSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of declaration, and a slot with the _data suffix
    // supplies the rows for the slot of the same name.
    void loadRules_data();
    void loadRules();
    void saveWritesExactlyThePortListBack();
    void installSwitches_data();
    void installSwitches();
    void unitTextRunsTheServiceWithItsFolderAndSettings();
    void tableAfterFrom_data();
    void tableAfterFrom();
    void changeBecomesOneBoundStatement_data();
    void changeBecomesOneBoundStatement();
    void repeatedLoginFailuresWaitLonger();
};

void TestPortSettings::loadRules_data()
{
    QTest::addColumn<Subkeys>("registry");
    QTest::addColumn<QStringList>("ports");        // port/cache/interceptor/timeout
    // False means that the load reports failure, though the ports read before the bad subkey stay
    // in the list.
    QTest::addColumn<bool>("whole");
    QTest::addColumn<bool>("showHost");
    QTest::addColumn<bool>("registeredOnly");

    // These are the defaults: port 211, cache size 10, no interceptor, timeout 0, ShowHost off and
    // RegisteredOnly on.
    QTest::newRow("no key at all") << Subkeys{} << QStringList{"211/10//0"} << true << false << true;
    QTest::newRow("key without subkeys") << Subkeys{{"", ""}} << QStringList{"211/10//0"} << true << false << true;
    QTest::newRow("only Settings, port 8000")
        << Subkeys{{"Settings", "Port=8000;ShowHost=1;RegisteredOnly=0"}} << QStringList{"8000/10//0"} << true << true << false;
    // A single subkey is not enough to be read as a port list, so 3024 is ignored and, with no
    // Settings present, the defaults apply.
    QTest::newRow("one port subkey alone still reads Settings")
        << Subkeys{{"3024", "ThreadCacheSize=2"}} << QStringList{"211/10//0"} << true << false << true;
    // With several subkeys the port numbers come from the subkey names, and Port=9999 under
    // Settings has no effect. 3024 stays ahead of 211 because nothing is sorted.
    QTest::newRow("Settings and two ports, in registry order")
        << Subkeys{{"Settings", "Port=9999"}, {"3024", "ThreadCacheSize=3;Timeout=90"}, {"211", "InterceptGUID={X}"}}
        << QStringList{"3024/3//90", "211/10/{X}/0"} << true << false << true;
    // If the name were matched by exact case, SETTINGS would count as a subkey that is no number
    // and the load would fail.
    QTest::newRow("Settings spelled in another case")
        << Subkeys{{"SETTINGS", "ShowHost=1"}, {"211", ""}} << QStringList{"211/10//0"} << true << true << true;
    // Timeout=1.5 gives 0 and not 1: a text that is not a whole number is dropped entirely rather
    // than cut short.
    QTest::newRow("values that are not numbers read as defaults")
        << Subkeys{{"Settings", "Port=abc;ThreadCacheSize=;Timeout=1.5"}} << QStringList{"211/10//0"} << true << false << true;
    // 211 comes before "web" and is kept; 3024 comes after it and is never reached.
    QTest::newRow("a subkey that is no number stops the list there")
        << Subkeys{{"211", ""}, {"web", ""}, {"3024", ""}} << QStringList{"211/10//0"} << false << false << true;
}

void TestPortSettings::loadRules()
{
    QFETCH(Subkeys, registry);
    QFETCH(QStringList, ports);
    QFETCH(bool, whole);
    QFETCH(bool, showHost);
    QFETCH(bool, registeredOnly);
    QTemporaryDir dir;
    Registry reg(write(dir, registry));
    PortList list;
    QString error;
    QCOMPARE(portsettings::LoadPortSettings(reg, &list, &error), whole);
    // The error text must be set exactly when the load fails.
    QCOMPARE(error.isEmpty(), whole);
    QStringList got;
    for (const PortSettings &p : list.ports)
        got << describe(p);
    QCOMPARE(got, ports);
    QCOMPARE(list.ShowHost, showHost);
    QCOMPARE(list.RegisteredOnly, registeredOnly);
    QVERIFY(reg.keyExists(Key));   // made when missing
}

void TestPortSettings::saveWritesExactlyThePortListBack()
{
    QTemporaryDir dir;
    // The start state holds things the save has to remove: the value Stale, the nested key under
    // 211, and port 999, which is not in the list.
    Registry reg(write(dir, {{"Settings", "Port=1;Stale=yes"}, {"211", "Timeout=5"}, {"3024", ""}, {"211\\Deeper", "X=1"}, {"999", ""}}));
    PortList list;
    // The cache size 0 for port 3024 differs from the default of 10, so the reload below also
    // shows that a stored zero is not taken for a missing value.
    list.ports = {{211, 10, {}, 5}, {3024, 0, QStringLiteral("{ABC}"), 0}};
    list.ports[1].RequireTls = true;
    list.ShowHost = true;
    list.RegisteredOnly = false;
    list.TlsCertificate = QStringLiteral("/etc/qm/shop.crt");
    list.TlsKey = QStringLiteral("/etc/qm/shop.key");
    // Watched while it is saved: the file is replaced once, whole, and never written in place, so
    // a crash at any moment leaves either the old ports or the new ones.
    const int watch = ::inotify_init1(IN_NONBLOCK);
    QVERIFY(watch >= 0);
    // The directory is watched, not the file, because a rename puts a new file under the name and
    // a watch on the old one would not report it. The watch must exist before the save; the events
    // then queue up until they are read.
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) >= 0);
    QString error;
    QVERIFY2(portsettings::SavePortSettings(reg, list, &error), qPrintable(error));
    QStringList events;
    // The event records are read in place through a cast, so the buffer needs the alignment of
    // their struct.
    alignas(inotify_event) char buffer[8192];
    // The descriptor is non-blocking, so once the queue is empty read returns -1 and the loop ends
    // instead of hanging.
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char *at = buffer; at < buffer + n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // Events for other names in the directory, such as a temporary file, are skipped. The
            // name is padded with null bytes, and the conversion stops at the first of them.
            if (event->len && QFileInfo(reg.path()).fileName() == QString::fromLocal8Bit(event->name))
                events << QString::number(event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE), 16);
            // Records vary in length: the fixed header is followed by len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    // One move onto the name and nothing else: a write in place would add a close-write event, and
    // removing the file first would add a delete.
    QCOMPARE(events, QStringList{QString::number(IN_MOVED_TO, 16)});

    QCOMPARE(reg.subKeys(Key), (QStringList{"211", "3024", "Settings"}));
    QVERIFY(!reg.keyExists(Key + QStringLiteral("\\211\\Deeper")));
    // RequireTls is absent here because it is off for port 211; it is written for 3024, where it
    // is on.
    QCOMPARE(reg.valueNames(Key + QStringLiteral("\\211")), (QStringList{"Port", "ThreadCacheSize", "InterceptGUID", "Timeout"}));
    QCOMPARE(reg.readString(Key + QStringLiteral("\\3024"), QStringLiteral("InterceptGUID")), QStringLiteral("{ABC}"));
    QCOMPARE(reg.readString(Key + QStringLiteral("\\3024"), QStringLiteral("RequireTls")), QStringLiteral("1"));
    // The old Port and Stale values are gone, so the save replaces the contents of Settings
    // instead of merging into them.
    QCOMPARE(reg.valueNames(Key + QStringLiteral("\\Settings")), (QStringList{"ShowHost", "RegisteredOnly", "TlsCertificate", "TlsKey"}));
    QCOMPARE(reg.readString(Key + QStringLiteral("\\Settings"), QStringLiteral("ShowHost")), QStringLiteral("1"));
    QCOMPARE(reg.readString(Key + QStringLiteral("\\Settings"), QStringLiteral("RegisteredOnly")), QStringLiteral("0"));

    // What was saved loads as the same list.
    PortList again;
    QVERIFY(portsettings::LoadPortSettings(reg, &again));
    QCOMPARE(again.ports, list.ports);
    QCOMPARE(again.ShowHost, true);
    QCOMPARE(again.RegisteredOnly, false);
    QCOMPARE(again.TlsCertificate, list.TlsCertificate);
    QCOMPARE(again.TlsKey, list.TlsKey);
}

void TestPortSettings::installSwitches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("expected");   // service::Install
    QTest::newRow("-install") << QStringList{"-install"} << int(service::Install::Install);
    QTest::newRow("/Install") << QStringList{"/Install"} << int(service::Install::Install);
    QTest::newRow("\\UNINSTALL") << QStringList{"\\UNINSTALL"} << int(service::Install::Uninstall);
    // The switch may stand anywhere in the arguments, and unrelated ones before it do not hide it.
    QTest::newRow("among other arguments") << QStringList{"--home", "/x", "-Uninstall"} << int(service::Install::Uninstall);
    // From here on nothing may match: the word needs exactly one leading switch character and must
    // be complete, so "--install" and "-installer" both fail.
    QTest::newRow("install without a switch character") << QStringList{"install"} << int(service::Install::None);
    QTest::newRow("--install") << QStringList{"--install"} << int(service::Install::None);
    QTest::newRow("-installer") << QStringList{"-installer"} << int(service::Install::None);
    QTest::newRow("nothing") << QStringList{} << int(service::Install::None);
}

void TestPortSettings::installSwitches()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, expected);
    QCOMPARE(int(service::IsInstalling(arguments)), expected);
}

void TestPortSettings::unitTextRunsTheServiceWithItsFolderAndSettings()
{
    // Set before unitText is called, because the text is expected to carry the value over from the
    // environment of the running process.
    qputenv("QM_REGISTRY", "/tmp/with space/registry.ini");
    service::UnitSettings unit;
    unit.unitDir = QStringLiteral("/tmp/units");
    // systemd treats a percent sign as the start of a specifier and a dollar sign as a variable in
    // a command line, so both must come out doubled; the space makes the quotes necessary.
    unit.executable = QStringLiteral("/opt/qm 100%/QMServer");
    unit.programFolder = QStringLiteral("/srv/shop$1");
    const QString text = service::unitText(unit);
    QVERIFY2(text.contains(QStringLiteral("ExecStart=\"/opt/qm 100%%/QMServer\" --service --home \"/srv/shop$$1\"\n")), qPrintable(text));
    // The quotes enclose the whole assignment; without them systemd would split it at the space in
    // the path.
    QVERIFY2(text.contains(QStringLiteral("Environment=\"QM_REGISTRY=/tmp/with space/registry.ini\"\n")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Environment=\"QM_SECRET_KEY=")));
    QVERIFY(text.contains(QStringLiteral("\n[Install]\nWantedBy=")));
    // A missing database (3) or one of another version (4) is not mended by starting again.
    QVERIFY2(text.contains(QStringLiteral("\nRestart=on-failure\nRestartPreventExitStatus=3 4\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nLimitNOFILE=65536\n")), qPrintable(text));
    qunsetenv("QM_REGISTRY");
}

void TestPortSettings::tableAfterFrom_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");   // empty: refused
    QTest::newRow("plain") << "select * from P_VIP where 1<>1" << "P_VIP";
    QTest::newRow("case and line breaks") << "SELECT a,\nb\nFROM\n  B_User\nWHERE U_ID = ?" << "B_User";
    QTest::newRow("brackets and alias") << "select u.* from [B_User] u" << "B_User";
    // The first FROM lies inside parentheses and names T2; the one at the outer level decides,
    // which gives T1.
    QTest::newRow("sub-select in the column list") << "select (select max(x) from T2) as m, T1.* from T1" << "T1";
    QTest::newRow("FROM inside a string") << "select 'from X' as a from T3" << "T3";
    // The line break ends the comment, so the second FROM counts.
    QTest::newRow("FROM inside a comment") << "select a -- from X\n from T4" << "T4";
    QTest::newRow("word containing from") << "select fromage from T5" << "T5";
    QTest::newRow("Chinese table name") << "select * from 会员" << "会员";
    QTest::newRow("sub-select as the source") << "select * from (select * from T6)" << "";
    QTest::newRow("no FROM") << "select 1" << "";
    // The name becomes part of the statement text in brackets and cannot be bound like a value, so
    // a quote in it is refused.
    QTest::newRow("name with a quote") << "select * from [a'b]" << "";
}

void TestPortSettings::tableAfterFrom()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QString found;
    QString error;
    // On a refusal three things go together: the result is false, the table name stays empty and
    // an error text is set.
    QCOMPARE(resolver::tableFromSql(sql, &found, &error), !table.isEmpty());
    QCOMPARE(found, table);
    QCOMPARE(error.isEmpty(), !table.isEmpty());
}

void TestPortSettings::changeBecomesOneBoundStatement_data()
{
    QTest::addColumn<QList<FieldDef>>("fields");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariantList>("oldRow");
    QTest::addColumn<QVariantList>("newRow");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");

    const FieldDef id = field("Aut_ID", FieldType::AutoInc, true);
    const FieldDef name = field("Name", FieldType::String);
    const FieldDef amount = field("Amount", FieldType::Currency);
    const FieldDef photo = field("Photo", FieldType::Blob);
    const FieldDef joined = field("Other", FieldType::String);   // not a column of the table
    FieldDef readOnlyName = name;
    readOnlyName.readOnly = true;
    FieldDef amountWhere = amount;
    amountWhere.where = true;
    // Only where is cleared and key stays set, so the rows using this field show that key alone
    // does not narrow the WHERE clause.
    FieldDef idNoWhere = id;
    idNoWhere.where = false;

    // Values are matched to fields by position: id, name, amount, photo, joined.
    const QVariantList row{qint64(7), QStringLiteral("a"), 1.5, QByteArray("p"), QStringLiteral("o")};
    QVariantList changed = row;
    changed[1] = QStringLiteral("b");
    const QList<FieldDef> all{id, name, amount, photo, joined};

    // Of five fields only Name is left: Aut_ID is an auto number, Amount and Photo are null, and
    // Other is not among the table's columns.
    QTest::newRow("insert writes update fields with a value, never the auto number")
        << all << int(ChangeKind::Insert) << QVariantList{} << QVariantList{qint64(9), QStringLiteral("n"), QVariant(), QVariant(), QStringLiteral("x")}
        << "INSERT INTO [T] ([Name]) VALUES (?)" << QVariantList{QStringLiteral("n")};
    // With no field to write, an empty column list would not be valid SQL, hence DEFAULT VALUES.
    QTest::newRow("insert of nothing")
        << all << int(ChangeKind::Insert) << QVariantList{} << QVariantList{QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}
        << "INSERT INTO [T] DEFAULT VALUES" << QVariantList{};
    // Parameters follow the order of the question marks: first the new value "b" for SET, then the
    // old key 7 for WHERE.
    QTest::newRow("modify writes the changed field, found by the key")
        << all << int(ChangeKind::Modify) << row << changed
        << "UPDATE [T] SET [Name] = ? WHERE [Aut_ID] = ?" << QVariantList{QStringLiteral("b"), qint64(7)};
    // Nothing to write is not an error: the build succeeds with an empty statement.
    QTest::newRow("modify of a read-only field writes nothing")
        << QList<FieldDef>{id, readOnlyName, amount, photo, joined} << int(ChangeKind::Modify) << row << changed << "" << QVariantList{};
    QTest::newRow("where on a currency compares at four places")
        << QList<FieldDef>{id, name, amountWhere, photo, joined} << int(ChangeKind::Modify) << row << changed
        << "UPDATE [T] SET [Name] = ? WHERE [Aut_ID] = ? AND round([Amount], 4) = ?"
        << QVariantList{QStringLiteral("b"), qint64(7), 1.5};
    // Without where marks the old row itself identifies the record. Photo is left out as a blob
    // and Other as a foreign column, which leaves three conditions.
    QTest::newRow("no where marks: every column but blobs")
        << QList<FieldDef>{idNoWhere, name, amount, photo, joined} << int(ChangeKind::Delete) << row << QVariantList{}
        << "DELETE FROM [T] WHERE [Aut_ID] = ? AND [Name] = ? AND round([Amount], 4) = ?"
        << QVariantList{qint64(7), QStringLiteral("a"), 1.5};
    // In SQL a comparison with = NULL is never true, so the condition is IS NULL and takes no
    // parameter; only 7 is bound.
    QTest::newRow("null old value matches only null")
        << QList<FieldDef>{idNoWhere, name} << int(ChangeKind::Delete) << QVariantList{qint64(7), QVariant()} << QVariantList{}
        << "DELETE FROM [T] WHERE [Aut_ID] = ? AND [Name] IS NULL" << QVariantList{qint64(7)};
}

void TestPortSettings::changeBecomesOneBoundStatement()
{
    QFETCH(QList<FieldDef>, fields);
    QFETCH(int, kind);
    QFETCH(QVariantList, oldRow);
    QFETCH(QVariantList, newRow);
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    // The table's real columns, without Other, which is how buildStatement can tell that the
    // joined field does not belong to the table.
    const QList<FieldDef> columns{field("Aut_ID", FieldType::AutoInc, true), field("Name", FieldType::String),
                                  field("Amount", FieldType::Currency), field("Photo", FieldType::Blob)};
    Change change;
    change.kind = ChangeKind(kind);
    change.oldRow = oldRow;
    change.newRow = newRow;
    resolver::Statement statement;
    QString error;
    QVERIFY2(resolver::buildStatement(QStringLiteral("T"), fields, columns, change, &statement, &error), qPrintable(error));
    QCOMPARE(statement.sql, sql);
    QCOMPARE(statement.params, params);
    // Updates and deletes are marked as meant for a single row; an insert and an empty statement
    // are not.
    QCOMPARE(statement.singleRow, !sql.isEmpty() && change.kind != ChangeKind::Insert);
}

void TestPortSettings::repeatedLoginFailuresWaitLonger()
{
    namespace t = serverlogin::throttle;
    // The counters are shared by the whole process, so leftovers would shift the counts below.
    t::reset();
    const QString counter = QStringLiteral("192.0.2.7");
    // A few slips cost nothing, whichever connection they come on.
    for (int i = 0; i < t::FreeFailures; ++i) {
        // The wait is asked for before each failure is recorded, so even the last free attempt
        // must still find no wait.
        QCOMPARE(t::waitFor(counter, QStringLiteral("00")), 0);
        t::failed(counter, QStringLiteral("00"));
    }
    qint64 wait = t::waitFor(counter, QStringLiteral("00"));
    // The result is the time remaining, so it may already be slightly below the full first wait.
    QVERIFY(wait > 0 && wait <= t::FirstWaitMs);
    // Another operator at that counter, and the same operator elsewhere, are not held up.
    QCOMPARE(t::waitFor(counter, QStringLiteral("01")), 0);
    QCOMPARE(t::waitFor(QStringLiteral("192.0.2.8"), QStringLiteral("00")), 0);

    // Once the wait is over one more try is checked; failing again doubles the wait.
    QTest::qWait(t::FirstWaitMs + 100);
    QCOMPARE(t::waitFor(counter, QStringLiteral("00")), 0);
    t::failed(counter, QStringLiteral("00"));
    wait = t::waitFor(counter, QStringLiteral("00"));
    // Being longer than the first wait shows that the earlier failures still counted after the
    // pause; a fresh count would give no wait at all.
    QVERIFY(wait > t::FirstWaitMs && wait <= 2 * t::FirstWaitMs);

    // A success clears the count.
    t::succeeded(counter, QStringLiteral("00"));
    QCOMPARE(t::waitFor(counter, QStringLiteral("00")), 0);

    // Many operators tried from one address meet the address's own limit.
    const QString guesser = QStringLiteral("198.51.100.1");
    // Each operator number is used once, so no single operator builds up failures and a wait can
    // come only from the address's total. Refused attempts are not recorded as failures, and
    // checked therefore stops at the limit.
    int checked = 0;
    for (int i = 0; i < 100; ++i) {
        if (t::waitFor(guesser, QString::number(i)) > 0)
            continue;
        ++checked;
        t::failed(guesser, QString::number(i));
    }
    QCOMPARE(checked, t::FreeFailuresPerAddress);
    t::reset();
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
