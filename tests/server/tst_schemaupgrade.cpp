#include "support/TestServer.h"

#include "common/IniFile.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "server/maintenance/SchemaUpgrade.h"

#include <QDir>
#include <QTest>

// A database made before an index was added gets it when the server starts; rows that keep a
// unique index from being made are named, and the server serves all the same.
class TestSchemaUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void missingIndexesAreAddedAtStart();
    void clashingRowsAreNamedUntilMended();
    void aRetiredIndexGoesOnceItsCoverIsThere();
    void aMissingTableIsLeftToTheRepair();
    void billNumbersStoredBeforeAreKeptOnce();
    void lunarBirthdaysMoveIntoTheirColumns();
    void memberListPanelComesToAnOlderShop();
    void itemsPartnersAndStaffBecomeUniqueByCodeAndName_data();
    void itemsPartnersAndStaffBecomeUniqueByCodeAndName();
    void upgradeRulesAreCheckedByTheDatabase_data();
    void upgradeRulesAreCheckedByTheDatabase();
    void pointsReportTakesTheMendedStatement_data();
    void pointsReportTakesTheMendedStatement();
    void wrongValuesAreToldOnceAndKeptAsTheyAre();

private:
    static bool run(const QString &path, const QStringList &statements);
    static bool hasIndex(const QString &path, const QString &name);
    static QString errorLog(const TestServer &server);
};

bool TestSchemaUpgrade::run(const QString &path, const QStringList &statements)
{
    SqliteDb db;
    QString error;
    if (!db.open(path, SqliteDb::OpenMode::ReadWrite, &error)) {
        qWarning() << error;
        return false;
    }
    for (const QString &sql : statements)
        if (!db.execNative(sql, &error)) {
            qWarning() << sql << error;
            return false;
        }
    return true;
}

bool TestSchemaUpgrade::hasIndex(const QString &path, const QString &name)
{
    SqliteDb db;
    DataPacket found;
    return db.open(path, SqliteDb::OpenMode::ReadOnly)
        && db.query(QStringLiteral("select name from sqlite_master where type = 'index' and name = ?"), {name}, &found)
        && found.rows.size() == 1;
}

QString TestSchemaUpgrade::errorLog(const TestServer &server)
{
    const IniFile log(QDir(server.programFolder()).filePath(QStringLiteral("errorlog.ini")));
    QStringList entries;
    for (const QString &key : log.keys(QStringLiteral("FDServer")))
        entries << log.value(QStringLiteral("FDServer"), key);
    return entries.join(QLatin1Char('\n'));
}

void TestSchemaUpgrade::missingIndexesAreAddedAtStart()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(), {QStringLiteral("DROP INDEX D_PosBC_OpenShift"), QStringLiteral("DROP INDEX P_VIP_P_VIP"),
                                        QStringLiteral("DROP INDEX P_VIP_P_Code_Unique"), QStringLiteral("DROP INDEX S_Rep_iTag"),
                                        // Reports still without a tag are no clash either.
                                        QStringLiteral("INSERT INTO S_Rep (iTag, RName) VALUES ('R1', 'a'), ('', 'b'), ('', 'c'),"
                                                       " (NULL, 'd')"),
                                        QStringLiteral("INSERT INTO D_PosBC (NetMac, isJB) VALUES ('AA', 0), ('AA', 1), ('BB', 0)"),
                                        // Cards without a code, empty or none, are many: no clash.
                                        QStringLiteral("INSERT INTO P_VIP (P_VIP, P_Code) VALUES ('C1', ''), ('C2', ''), ('C3', NULL),"
                                                       " ('C4', NULL), ('C5', 'SWIPE-1')")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("D_PosBC_OpenShift")));
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("P_VIP_P_VIP")));
    QVERIFY2(errorLog(server).contains(QLatin1String("index D_PosBC_OpenShift added")), qPrintable(errorLog(server)));
    // Made as the schema makes it: a second open shift of a station is refused from now on.
    QVERIFY(!run(server.databasePath(), {QStringLiteral("INSERT INTO D_PosBC (NetMac, isJB) VALUES ('aa', 0)")}));
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("P_VIP_P_Code_Unique")));
    QVERIFY(!run(server.databasePath(), {QStringLiteral("INSERT INTO P_VIP (P_VIP, P_Code) VALUES ('C6', 'swipe-1')")}));
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("S_Rep_iTag")));
    QVERIFY(!run(server.databasePath(), {QStringLiteral("INSERT INTO S_Rep (iTag, RName) VALUES ('r1', 'e')")}));
}

void TestSchemaUpgrade::aRetiredIndexGoesOnceItsCoverIsThere()
{
    // A shop from before: the card index of the movements alone, and its (card, date) cover not
    // made yet. The start makes the cover first, then drops the old one; a card's movements are
    // still read through an index.
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(), {QStringLiteral("DROP INDEX P_VIPMoney_PAut_ID_P_Date"),
                                        QStringLiteral("CREATE INDEX P_VIPMoney_PAut_ID ON P_VIPMoney (PAut_ID)")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("P_VIPMoney_PAut_ID_P_Date")));
    QVERIFY(!hasIndex(server.databasePath(), QStringLiteral("P_VIPMoney_PAut_ID")));
    QVERIFY2(errorLog(server).contains(QLatin1String("index P_VIPMoney_PAut_ID dropped")), qPrintable(errorLog(server)));
    SqliteDb db;
    DataPacket plan;
    QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly));
    QVERIFY(db.query(QStringLiteral("explain query plan select * from P_VIPMoney where PAut_ID = 4"), {}, &plan, &error));
    QVERIFY(!plan.rows.isEmpty());
    QVERIFY2(plan.rows.last().last().toString().contains(QLatin1String("P_VIPMoney_PAut_ID_P_Date")),
             qPrintable(plan.rows.last().last().toString()));

    // Without its cover (the cover cannot be made) it stays.
    SqliteDb own;
    QVERIFY(own.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite));
    QVERIFY(own.execNative(QStringLiteral("CREATE INDEX P_VIPMoney_PAut_ID ON P_VIPMoney (PAut_ID)"), &error));
    const schemaupgrade::Outcome kept = schemaupgrade::run(own, {}, {}, {}, {}, {},
                                                           {{"P_VIPMoney_PAut_ID", "P_VIPMoney", "P_VIPMoney_NoSuchIndex"}});
    QVERIFY(kept.dropped.isEmpty());
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("P_VIPMoney_PAut_ID")));
}

void TestSchemaUpgrade::clashingRowsAreNamedUntilMended()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(), {QStringLiteral("DROP INDEX D_PosBC_OpenShift"),
                                        QStringLiteral("INSERT INTO D_PosBC (Aut_ID, NetMac, isJB) VALUES (7, 'AA', 0), (8, 'CC', 0),"
                                                       " (9, 'aa', 0), (10, 'AA', 1)")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    // The counters are served while the rows wait for mending.
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    const QString report = server.serverErrors();
    QVERIFY2(report.contains(QLatin1String("D_PosBC_OpenShift")) && report.contains(QLatin1String("Aut_ID 7, 9")),
             qPrintable(report));
    QVERIFY2(!report.contains(QLatin1String("7, 9, 10")), qPrintable(report));   // a handed-over shift is no clash
    QTRY_VERIFY2(errorLog(server).contains(QLatin1String("Aut_ID 7, 9")), qPrintable(errorLog(server)));

    // One of the two shifts handed over: the next start makes the index.
    QVERIFY2(counter.exec(QStringLiteral("DPSQL"), QStringLiteral("update D_PosBC set isJB = 1 where Aut_ID = 9"), {}, nullptr, &error),
             qPrintable(error));
    counter.disconnectFromServer();
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY(!hasIndex(server.databasePath(), QStringLiteral("D_PosBC_OpenShift")));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY(hasIndex(server.databasePath(), QStringLiteral("D_PosBC_OpenShift")));
}

void TestSchemaUpgrade::aMissingTableIsLeftToTheRepair()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(), {QStringLiteral("DROP TABLE D_PosBC")}));
    SqliteDb db;
    QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite));
    const schemaupgrade::Outcome outcome = schemaupgrade::run(db);
    QVERIFY(outcome.added.isEmpty());
    QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(QLatin1Char('\n'))));
    QVERIFY(!db.tableExists(QStringLiteral("D_PosBC")));
}

void TestSchemaUpgrade::billNumbersStoredBeforeAreKeptOnce()
{
    // A shop from before the used bill numbers were kept: its bills' numbers are taken from the
    // lines, each once whatever its case, lines without a number left out.
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(),
                {QStringLiteral("DROP TABLE D_YWNo"),
                 QStringLiteral("INSERT INTO D_YW (YID, KID) VALUES ('B1', 1), ('B1', 2), ('b1', 3), ('B2', 4), (NULL, 5), ('', 6)")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    SqliteDb db;
    QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite));
    DataPacket rows;
    QVERIFY(db.query(QStringLiteral("select upper(YID) from D_YWNo order by 1"), {}, &rows, &error));
    QCOMPARE(rows.rows, (QList<Row>{Row{QStringLiteral("B1")}, Row{QStringLiteral("B2")}}));
    QVERIFY2(errorLog(server).contains(QLatin1String("table D_YWNo added")), qPrintable(errorLog(server)));
    // Made as the schema makes it: a number is kept once.
    QVERIFY(!db.exec(QStringLiteral("insert into D_YWNo (YID) values ('b2')")));

    // Without the lines' table it is the repair's, as any missing table.
    QVERIFY(db.execNative(QStringLiteral("DROP TABLE D_YWNo; DROP TABLE D_YW")));
    const schemaupgrade::Outcome outcome = schemaupgrade::run(db);
    QVERIFY(outcome.addedTables.isEmpty());
    QVERIFY2(outcome.problems.isEmpty(), qPrintable(outcome.problems.join(QLatin1Char('\n'))));
    QVERIFY(!db.tableExists(QStringLiteral("D_YWNo")));
}

void TestSchemaUpgrade::lunarBirthdaysMoveIntoTheirColumns()
{
    // A database from before the lunar month and day columns: lunar birthdays as date-times,
    // one of them a day no calendar has.
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(),
                {QStringLiteral("DROP INDEX P_VIP_NBirthMonthDay"), QStringLiteral("DROP INDEX P_VIP_BirthMonthDay"),
                 QStringLiteral("DROP INDEX P_VIP_isXQ_EndDate"), QStringLiteral("ALTER TABLE P_VIP DROP COLUMN VIPNDay"),
                 QStringLiteral("ALTER TABLE P_VIP DROP COLUMN VIPNMonth"),
                 QStringLiteral("INSERT INTO P_VIP (P_VIP, VIPNBirthDate) VALUES ('A', '1985-02-30 00:00:00'), "
                                "('B', '1990-11-09 00:00:00'), ('C', NULL), ('D', '1990-13-01 00:00:00')")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    SqliteDb db;
    QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly));
    DataPacket rows;
    QVERIFY(db.query(QStringLiteral("select P_VIP, VIPNMonth, VIPNDay from P_VIP order by P_VIP"), {}, &rows, &error));
    QStringList got;
    for (const Row &row : rows.rows)
        got << QStringLiteral("%1:%2/%3").arg(row[0].toString(), row[1].toString(), row[2].toString());
    QCOMPARE(got, (QStringList{"A:2/30", "B:11/9", "C:/", "D:/"}));
    for (const char *index : {"P_VIP_BirthMonthDay", "P_VIP_NBirthMonthDay", "P_VIP_isXQ_EndDate"})
        QVERIFY2(hasIndex(server.databasePath(), QLatin1String(index)), index);
    QVERIFY2(errorLog(server).contains(QLatin1String("column P_VIP.VIPNMonth added")), qPrintable(errorLog(server)));
}

static QStringList panelRows(const QString &path)
{
    SqliteDb db;
    DataPacket rows;
    QStringList out;
    if (!db.open(path, SqliteDb::OpenMode::ReadOnly)
        || !db.query(QStringLiteral("select iOrder, FieldName, FieldTitle, DataType, iWidth from S_FrmFilter"
                                    " where RID = 'FrmBaseVIP' order by iOrder"),
                     {}, &rows))
        return {QStringLiteral("unreadable")};
    for (const Row &row : rows.rows) {
        QStringList values;
        for (const QVariant &v : row)
            values << v.toString();
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

void TestSchemaUpgrade::memberListPanelComesToAnOlderShop()
{
    // A new shop has the panel from its template; a shop made before it gets the same rows.
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    const QStringList fresh = panelRows(server.databasePath());
    QCOMPARE(fresh.size(), 4);
    QVERIFY(run(server.databasePath(), {QStringLiteral("DELETE FROM S_FrmFilter WHERE RID = 'FrmBaseVIP'"),
                                        QStringLiteral("INSERT INTO S_FrmFilter (RID, iOrder, FieldName, FieldTitle, DataType)"
                                                       " VALUES ('FrmBaseGoods', 1, 'G_Name', 'x', 1)")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QCOMPARE(panelRows(server.databasePath()), fresh);
    QVERIFY2(errorLog(server).contains(QLatin1String("starting rows of S_FrmFilter FrmBaseVIP added")), qPrintable(errorLog(server)));

    // A panel the shop set up itself stays as it is.
    QVERIFY(run(server.databasePath(), {QStringLiteral("DELETE FROM S_FrmFilter WHERE RID = 'FrmBaseVIP' AND iOrder > 1")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QCOMPARE(panelRows(server.databasePath()), fresh.mid(0, 1));
}

static QString pointsReportStatement(const QString &path)
{
    SqliteDb db;
    DataPacket rows;
    if (!db.open(path, SqliteDb::OpenMode::ReadOnly)
        || !db.query(QStringLiteral("select SQL0 from S_Rep where iTag = '505'"), {}, &rows) || rows.rows.size() != 1)
        return QStringLiteral("unreadable");
    return rows.rows[0].value(0).toString();
}

// 积分明细 as an older shop got it read the adjustments alone. Such a shop takes the statement a
// new shop starts with; a shop that wrote its own keeps it.
void TestSchemaUpgrade::pointsReportTakesTheMendedStatement_data()
{
    const QString shipped = QStringLiteral("select P_VIP, P_Date, P_Record, TotalRecord, PRemark, Operator, EFD from P_VIPRecord");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("mended");
    QTest::newRow("as shipped") << shipped << true;
    QTest::newRow("edited by the shop") << shipped + QStringLiteral(" where P_Record <> 0") << false;
    QTest::newRow("edited in case only") << QStringLiteral("SELECT") + shipped.mid(6) << false;
    QTest::newRow("emptied by the shop") << QString() << false;
}

void TestSchemaUpgrade::pointsReportTakesTheMendedStatement()
{
    QFETCH(QString, stored);
    QFETCH(bool, mended);
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    const QString fresh = pointsReportStatement(server.databasePath());
    QVERIFY2(fresh.contains(QLatin1String("P_VIPDHRecord")), qPrintable(fresh));

    SqliteDb db;
    QVERIFY2(db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
    QVERIFY2(db.exec(QStringLiteral("update S_Rep set SQL0 = ? where iTag = '505'"), {stored}, nullptr, &error),
             qPrintable(error));
    db.close();
    for (int start = 0; start < 2; ++start) {   // and a later start changes nothing more
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY2(server.stop(&error), qPrintable(error));
        QCOMPARE(pointsReportStatement(server.databasePath()), mended ? fresh : stored);
    }
    QCOMPARE(errorLog(server).count(QLatin1String("shipped text of S_Rep 505 mended")), mended ? 1 : 0);
}

// Values stored before the server held writes to their kinds: named once, at the first start,
// kept as they are; writes that leave them alone are kept, and none may store such a value again.
void TestSchemaUpgrade::wrongValuesAreToldOnceAndKeptAsTheyAre()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(),
                {QStringLiteral("INSERT INTO D_PosBC (Aut_ID, NetMac, BCMoney, isJB) VALUES (7, 'K1', 0, 0.5), (8, 'K2', 0, 0)"),
                 QStringLiteral("INSERT INTO P_VIP (Aut_ID, P_VIP, VIPType, VIPMoney) VALUES (7, 'K001', '储值卡', 'abc'), "
                                "(8, 'K002', '积分卡', 0)"),
                 QStringLiteral("INSERT INTO D_YW (Aut_ID, YID, VIPAut_ID, P_VIP, VIPType, isPay, Total, Amount, BCAut_ID, IOType) "
                                "VALUES (7, 'W1', 8, 'K002', '积分卡', '1x', 0, 1, 8, 0), (8, 'W2', 8, 'K002', '积分卡', 0, 0, 1, 8, 0), "
                                "(9, 'W3', 8, 'K002', '年卡', 0, -5, 1, 8, 0)")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    const QString report = server.serverErrors();
    for (const char *found : {"D_PosBC.isJB 只能是 0 或 1，已有 1 行不是（rowid 7）", "P_VIP.VIPMoney", "D_YW.isPay 只能是 0 或 1，已有 1 行不是（rowid 7）",
                              "D_YW.VIPType", "D_YW.Total 不能为负数，已有 1 行不是（rowid 9）"})
        QVERIFY2(report.contains(QString::fromUtf8(found)), qPrintable(report));
    QVERIFY2(!report.contains(QLatin1String("rowid 8")), qPrintable(report));
    QTRY_VERIFY2(errorLog(server).contains(QStringLiteral("D_YW.isPay")), qPrintable(errorLog(server)));

    // The line is marked ready as it is; its payment cannot be written so again.
    QVERIFY2(counter.exec(QStringLiteral("DPSQL"), QStringLiteral("update D_YW set IOType = 1, CH = 'T1' where Aut_ID = 7"), {}, nullptr,
                          &error),
             qPrintable(error));
    QVERIFY(!counter.exec(QStringLiteral("DPSQL"), QStringLiteral("update D_YW set isPay = '1x' where Aut_ID = 8"), {}, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("只能是 0 或 1")), qPrintable(error));

    // Told once: the next start reads the books no more.
    counter.disconnectFromServer();
    QVERIFY2(server.stop(&error), qPrintable(error));
    const QString told = QStringLiteral("已有 1 行不是");
    const qsizetype before = server.serverErrors().count(told);
    QVERIFY(before > 0);
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QCOMPARE(server.serverErrors().count(told), before);
}

QTEST_GUILESS_MAIN(TestSchemaUpgrade)
#include "tst_schemaupgrade.moc"

// A database made before items, partners and staff were unique: each index is made where the rows
// allow it; where two rows share a code or name the log names them and the index waits; a new
// database refuses a second row under a used code or name, empty codes aside.
void TestSchemaUpgrade::itemsPartnersAndStaffBecomeUniqueByCodeAndName_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("consumption items") << "B_Goods" << "G_ID" << "G_Name" << "AG_ID";
    QTest::newRow("trading partners") << "B_VC" << "VCID" << "VCName" << "Aut_ID";
    QTest::newRow("staff") << "B_Emp" << "EID" << "EName" << "Aut_ID";
}

void TestSchemaUpgrade::itemsPartnersAndStaffBecomeUniqueByCodeAndName()
{
    QFETCH(QString, table);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, key);
    const QString codeIndex = QStringLiteral("%1_%2_Unique").arg(table, code);
    const QString nameIndex = QStringLiteral("%1_%2_Unique").arg(table, name);
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    // A fresh database has both: a used code (in another case) or name is refused, empty codes are many.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)").arg(table, code, name);
    {
        SqliteDb db;
        QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite));
        QVERIFY(db.exec(insert, {QStringLiteral("A1"), QStringLiteral("衬衫")}));
        QVERIFY(!db.exec(insert, {QStringLiteral("a1"), QStringLiteral("西裤")}));
        QVERIFY(!db.exec(insert, {QStringLiteral("A2"), QStringLiteral("衬衫")}));
        QVERIFY(db.exec(insert, {QString(), QStringLiteral("大衣")}));
        QVERIFY(db.exec(insert, {QString(), QStringLiteral("羽绒服")}));
        QVERIFY(db.exec(insert, {QStringLiteral(""), QStringLiteral("夹克")}));
        QVERIFY(db.exec(insert, {QStringLiteral(""), QStringLiteral("风衣")}));
    }
    // Made before: the code index goes in, the name index is held up by two rows named in the log.
    QVERIFY(run(server.databasePath(), {QStringLiteral("DROP INDEX ") + codeIndex, QStringLiteral("DROP INDEX ") + nameIndex,
                                        QStringLiteral("DELETE FROM ") + table,
                                        QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (7, 'B1', '长裤'), (8, 'B2', '短裤'),"
                                                       " (9, 'B3', '长裤')").arg(table, key, code, name)}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY(hasIndex(server.databasePath(), codeIndex));
    QVERIFY(!hasIndex(server.databasePath(), nameIndex));
    const QString log = errorLog(server);
    QVERIFY2(log.contains(nameIndex) && log.contains(QStringLiteral("%1='长裤' 的记录 Aut_ID 7, 9").arg(name)), qPrintable(log));

    // Mended: the next start makes it.
    QVERIFY(run(server.databasePath(), {QStringLiteral("UPDATE %1 SET %2 = '七分裤' WHERE %3 = 9").arg(table, name, key)}));
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    QVERIFY(hasIndex(server.databasePath(), nameIndex));
}

// An upgrade rule without threshold, card type, level or discount is refused by the database
// itself, whoever writes it, with the rule editor's text; a database made before gets the check
// at start.
void TestSchemaUpgrade::upgradeRulesAreCheckedByTheDatabase_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("says");
    QTest::newRow("complete") << "100, '储值卡', '金卡', 0.9" << "";
    QTest::newRow("no threshold") << "NULL, '储值卡', '金卡', 0.9" << "请输入升级所需积分";
    QTest::newRow("no card type") << "100, NULL, '金卡', 0.9" << "请选择升级后的卡类型";
    QTest::newRow("blank card type") << "100, '  ', '金卡', 0.9" << "请选择升级后的卡类型";
    QTest::newRow("no level") << "100, '储值卡', '', 0.9" << "请选择升级后的会员等级";
    QTest::newRow("no discount") << "100, '储值卡', '金卡', NULL" << "请输入升级后的折扣";
}

void TestSchemaUpgrade::upgradeRulesAreCheckedByTheDatabase()
{
    QFETCH(QString, values);
    QFETCH(QString, says);
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY(run(server.databasePath(), {QStringLiteral("DROP TRIGGER P_VIPUpgrade_Complete_Insert"),
                                        QStringLiteral("DROP TRIGGER P_VIPUpgrade_Complete_Update"),
                                        QStringLiteral("INSERT INTO P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) "
                                                       "VALUES (500, '折扣卡', '钻石卡', 0.8)")}));
    QVERIFY2(server.start(&error), qPrintable(error));
    ServerConnection counter;
    QVERIFY2(server.connect(counter, true, &error), qPrintable(error));
    const bool stored = counter.exec(QStringLiteral("DPSQL1"),
                                     QStringLiteral("insert into P_VIPUpgrade (RecordTotal, VIPType, VIPClass, Discount) values (%1)")
                                         .arg(values),
                                     {}, nullptr, &error);
    QCOMPARE(stored, says.isEmpty());
    if (!says.isEmpty())
        QVERIFY2(error.contains(says), qPrintable(error));
    // A stored rule cannot lose its level either.
    QVERIFY(!counter.exec(QStringLiteral("DPSQL1"), QStringLiteral("update P_VIPUpgrade set VIPClass = null"), {}, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("请选择升级后的会员等级")), qPrintable(error));
    counter.disconnectFromServer();
    QVERIFY2(server.stop(&error), qPrintable(error));
}
