/*
 * Tests the SQLite layer on real files: copies of a template shop database, or new files in the
 * same temporary folder. Most tests open a database, run statements with bound values and compare
 * the DataPacket that comes back, both its rows and its field descriptions. Field descriptions are
 * turned into text first, so that a mismatch is readable in the test output. Each test opens its
 * own SqliteDb, and some open a second one on the same file or on a copy, to see what another
 * connection finds there.
 */
#include "common/Currency.h"
#include "common/SqliteDb.h"
#include "support/ShopTemplate.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

class TestSqliteDb : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Gives the path of a template copy inside m_dir. valuesRoundTrip asks for the same name on
    // every data row and expects a single P_VIP row each time, so a call must not hand back a file
    // holding earlier inserts.
    QString freshShop(const QString &name)
    {
        return copyShopTemplate(m_dir.path(), name);
    }

    // Builds an expected field description. The where flag has no parameter of its own: it follows
    // key, so a key column is expected to be used to find the row and other columns are not.
    static FieldDef field(const QString &name, FieldType type, int size, bool key, bool update, bool readOnly,
                          bool required = false)
    {
        FieldDef f;
        f.name = name;
        f.type = type;
        f.size = size;
        f.key = key;
        f.where = key;
        f.update = update;
        f.readOnly = readOnly;
        f.required = required;
        return f;
    }

    // Writes name, type name, size and then only the flags that are set; a 50-character column
    // that may just be updated ends in "50 update". A FieldDef member not written here takes no
    // part in the comparisons.
    static QString describe(const FieldDef &f)
    {
        return QStringLiteral("%1 %2 %3%4%5%6%7%8")
            .arg(f.name, fieldTypeName(f.type))
            .arg(f.size)
            .arg(f.key ? " key" : "", f.where ? " where" : "", f.update ? " update" : "", f.readOnly ? " readOnly" : "",
                 f.required ? " required" : "");
    }

    // Keeps the order of the fields, so the comparisons check column order as well.
    static QStringList describe(const QList<FieldDef> &fields)
    {
        QStringList out;
        for (const FieldDef &f : fields)
            out << describe(f);
        return out;
    }

private slots:
    void initTestCase()
    {
        // The tests place their files in this folder. If this fails, Qt Test runs none of them.
        QVERIFY(m_dir.isValid());
    }

    void readWriteNeverCreatesAFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("missing/DEZire.db"));
        const QString beside = m_dir.filePath(QStringLiteral("absent.db"));
        SqliteDb db;
        QString error;
        // Here the folder exists and only the file is missing, while the second path lacks its
        // folder too. Plain SQLite creates a missing file by default, so a mistyped path would
        // give an empty shop instead of an error.
        QVERIFY(!db.open(beside, SqliteDb::OpenMode::ReadWrite, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(beside));
        QVERIFY(!db.open(path, SqliteDb::OpenMode::ReadWrite, &error));
        QVERIFY(!db.isOpen());
        DataPacket p;
        // A query on an object whose open failed must return an error, not reach for a database
        // handle that is not there.
        QVERIFY(!db.query(QStringLiteral("select 1"), {}, &p, &error));
        QVERIFY(!error.isEmpty());
        // The same object is used again after failed opens, so a failure must leave it fit for a
        // later open.
        QVERIFY(db.open(beside, SqliteDb::OpenMode::ReadWriteCreate, &error));
        QVERIFY(QFile::exists(beside));
    }

    void aFileThatIsNoDatabaseIsRefused()
    {
        const QString path = m_dir.filePath(QStringLiteral("text.db"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        // Flushes the text to disk before SQLite reads the file.
        f.close();
        SqliteDb db;
        QString error;
        // SQLite opens files lazily and sees that a file is no database only on first reading it.
        // For open itself to fail, something has to be read during the open.
        QVERIFY(!db.open(path, SqliteDb::OpenMode::ReadWrite, &error));
        QVERIFY2(error.contains(QLatin1String("not a database")), qPrintable(error));
        QVERIFY(!db.isOpen());
    }

    void openUsesWalAndReadOnlyRefusesWrites()
    {
        const QString path = freshShop(QStringLiteral("wal.db"));
        QString error;
        {
            SqliteDb db;
            QVERIFY2(db.open(path, SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
            DataPacket p;
            QVERIFY(db.query(QStringLiteral("PRAGMA journal_mode"), {}, &p, &error));
            // The mode is asked of the database itself. It is kept in the file, so later
            // connections find it in WAL mode too.
            QCOMPARE(p.rows.value(0).value(0).toString(), QStringLiteral("wal"));
        }
        SqliteDb ro;
        QVERIFY2(ro.open(path, SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
        DataPacket p;
        // Reading must work on a read-only connection, otherwise the refused delete below would
        // prove nothing about writes.
        QVERIFY2(ro.query(QStringLiteral("select count(*) from MSysObjects"), {}, &p, &error), qPrintable(error));
        QVERIFY(!ro.exec(QStringLiteral("delete from S_Sys"), {}, nullptr, &error));
        QVERIFY2(error.contains(QLatin1String("readonly")), qPrintable(error));
    }

    // Every value form goes in bound and comes back in the variant form of its field type.
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("bound");
        QTest::addColumn<QVariant>("read");
        // Local time, with seconds that are not zero, so a lost time part or a shift between zones
        // shows.
        const QDateTime twoPm(QDate(2024, 1, 31), QTime(14, 0, 5));
        QTest::newRow("text") << "VIPName" << QVariant(QString::fromUtf8("张三")) << QVariant(QString::fromUtf8("张三"));
        // The column decides the form that comes back: a number bound into a text column is read
        // as the text "12".
        QTest::newRow("number into text") << "VIPName" << QVariant(12) << QVariant(QStringLiteral("12"));
        QTest::newRow("currency") << "VIPMoney" << QVariant::fromValue(*Currency::parse("12.3456"))
                                  << QVariant::fromValue(*Currency::parse("12.3456"));
        // Amounts have four decimals. 0.09375 is exactly 3/32, so it lies truly halfway between
        // 0.0937 and 0.0938 and goes to the even last digit, 8. In the next row 0.03125, exactly
        // 1/32, goes down to 0.0312 by the same rule; rounding halves up would give 0.0313.
        QTest::newRow("double into currency is rounded on the way out")
            << "VIPMoney" << QVariant(0.09375) << QVariant::fromValue(*Currency::parse("0.0938"));
        QTest::newRow("half to even") << "VIPMoney" << QVariant(0.03125) << QVariant::fromValue(*Currency::parse("0.0312"));
        QTest::newRow("integer into currency") << "VIPMoney" << QVariant(7) << QVariant::fromValue(Currency::fromInt(7));
        QTest::newRow("date and time") << "JoinDate" << QVariant(twoPm) << QVariant(twoPm);
        // A date without a time comes back as a date and time at 00:00, as the column has one form
        // for both.
        QTest::newRow("date is midnight") << "JoinDate" << QVariant(QDate(2024, 2, 29))
                                          << QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0)));
        // The same instant bound in UTC must read back as local time, equal to the row bound as
        // local.
        QTest::newRow("UTC time stored as local")
            << "JoinDate" << QVariant(twoPm.toUTC()) << QVariant(twoPm);
        QTest::newRow("boolean true") << "isXQ" << QVariant(true) << QVariant(true);
        // -1 is bound as an integer, yet it must come back as a real boolean and not as a number.
        QTest::newRow("boolean from an integer") << "isXQ" << QVariant(-1) << QVariant(true);
        // Null is an invalid QVariant in both directions, not an empty string.
        QTest::newRow("null") << "VIPName" << QVariant() << QVariant();
    }

    void valuesRoundTrip()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, bound);
        QFETCH(QVariant, read);
        SqliteDb db;
        QString error;
        QVERIFY2(db.open(freshShop(QStringLiteral("values.db")), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        // A column name cannot be bound, so it is put into the text; the value always goes through
        // the parameter.
        QVERIFY2(db.exec(QStringLiteral("insert into P_VIP (P_VIP, %1) values ('1', ?)").arg(column), {bound}, nullptr, &error),
                 qPrintable(error));
        DataPacket p;
        QVERIFY2(db.query(QStringLiteral("select %1 from P_VIP").arg(column), {}, &p, &error), qPrintable(error));
        QCOMPARE(p.rows.size(), 1);
        const QVariant got = p.rows[0][0];
        // Compared first, because a null has no type or value to look at.
        QCOMPARE(got.isValid(), read.isValid());
        if (read.isValid()) {
            // The type is checked apart from the value, so an amount that comes back as a double
            // fails even if the number is right.
            QCOMPARE(got.metaType(), read.metaType());
            QVERIFY2(sameValue(got, read), qPrintable(QStringLiteral("%1 != %2").arg(got.toString(), read.toString())));
        }
    }

    // Amounts stored as REAL read back exactly as Currency rounds a double, on every path.
    void amountsReadAsCurrencyRoundsThem()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("amounts.db")), SqliteDb::OpenMode::ReadWrite, &error));
        // The list mixes fractions that binary cannot hold exactly, exact halves such as 0.03125,
        // negative amounts, a value that rounds to nothing (1e-9) and one so large that few digits
        // are left for decimals (4e14).
        const QList<double> values{0.1, 0.3, -0.7, 1234567.8901, 99999999.9999, 123456789.12345, 0.00015, -0.00005,
                                   2.00025, 1e-9, 0.03125, -12.34565, 4e14, 33.3333333333};
        // One transaction around all the inserts, which saves a commit for each.
        QVERIFY(db.begin(&error));
        for (double v : values)
            QVERIFY(db.exec(QStringLiteral("insert into D_YW (Total) values (?)"), {v}, nullptr, &error));
        QVERIFY(db.commit(&error));
        DataPacket p;
        // Ordered by the counter, so row i belongs to values[i], as the loop below assumes.
        QVERIFY(db.query(QStringLiteral("select Total from D_YW order by Aut_ID"), {}, &p, &error));
        QCOMPARE(p.rows.size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i)
            QVERIFY2(p.rows[i][0].value<Currency>() == Currency::fromDouble(values[i]),
                     qPrintable(QStringLiteral("%1 read as %2").arg(values[i], 0, 'g', 17)
                                    .arg(p.rows[i][0].value<Currency>().toPlainString())));
    }

    void blobsRoundTrip()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("blob.db")), SqliteDb::OpenMode::ReadWrite, &error));
        // The length is given because the data begins with a zero byte, where a C string would
        // end. The literal is split before BM because B is a hex digit and would be read as part
        // of the escape.
        const QByteArray picture("\x00\x01\xff" "BM", 5);
        QVERIFY2(db.exec(QStringLiteral("insert into B_Goods (G_ID, img1) values ('g', ?)"), {picture}, nullptr, &error),
                 qPrintable(error));
        DataPacket p;
        QVERIFY(db.query(QStringLiteral("select img1, img2 from B_Goods"), {}, &p, &error));
        QCOMPARE(p.rows[0][0].toByteArray(), picture);
        // img2 was not set by the insert, so it must read as null and not as an empty picture.
        QVERIFY(!p.rows[0][1].isValid());
    }

    void fieldsOfTablesJoinsAndExpressions()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("fields.db")), SqliteDb::OpenMode::ReadWrite, &error));
        DataPacket p;

        // A join: the FROM table's columns are written back, the other table's only shown.
        QVERIFY2(db.query(QStringLiteral("select D.Aut_ID, D.YID, V.VIPName, V.Aut_ID as VAut from (D_YW D inner join "
                                         "P_VIP V on V.Aut_ID = D.VIPAut_ID) where 1<>1"),
                          {}, &p, &error),
                 qPrintable(error));
        // Aut_ID identifies the row and is set by the database, so it is key and read-only, while
        // YID can be updated. VAut is also a counter, but it comes from the joined table: it keeps
        // its type and loses the key flag, so a write cannot mistake it for the key of D_YW.
        QCOMPARE(describe(p.fields),
                 describe({field("Aut_ID", FieldType::AutoInc, 0, true, false, true),
                           field("YID", FieldType::String, 50, false, true, false),
                           field("VIPName", FieldType::String, 20, false, false, true),
                           field("VAut", FieldType::AutoInc, 0, false, false, true)}));

        // The points rule's key is a plain integer the client writes.
        QVERIFY(db.query(QStringLiteral("select Aut_ID, RecordMoney from P_VIPRule where 1<>1"), {}, &p, &error));
        // Although it has the same name as the counters elsewhere, this Aut_ID is Integer and not
        // AutoInc. It is therefore updatable and required as well as key.
        QCOMPARE(describe(p.fields), describe({field("Aut_ID", FieldType::Integer, 0, true, true, false, true),
                                               field("RecordMoney", FieldType::Currency, 0, false, true, false)}));

        // Expressions: read-only, typed by their values; with no rows, text.
        QVERIFY2(db.query(QStringLiteral("select count(*) as n, 1.5 as f, 'abc' as s, Now() as t, Max(KID) as k, "
                                         "x'00' as b from D_YW"),
                          {}, &p, &error),
                 qPrintable(error));
        // Aggregates give one row even over an empty table, so the types come from that row. The
        // text 'abc' yields size 3, while Max(KID) over no rows is null, tells nothing and falls
        // back to text of size 0.
        QCOMPARE(describe(p.fields),
                 describe({field("n", FieldType::Integer, 0, false, false, true),
                           field("f", FieldType::Float, 0, false, false, true),
                           field("s", FieldType::String, 3, false, false, true),
                           field("t", FieldType::DateTime, 0, false, false, true),
                           field("k", FieldType::String, 0, false, false, true),
                           field("b", FieldType::Blob, 0, false, false, true)}));
        QCOMPARE(p.rows[0][0], QVariant(qint64(0)));
        QCOMPARE(p.rows[0][3].metaType().id(), int(QMetaType::QDateTime));

        // tableFields gives what an empty select over the table gives.
        const QStringList tables = db.tables();
        // The number of tables in the template; a table added there or taken away has to be
        // followed here.
        QCOMPARE(tables.size(), 27);
        for (const QString &table : tables) {
            QList<FieldDef> fields;
            QVERIFY2(db.tableFields(table, &fields, &error), qPrintable(error));
            // No row can match, so the description has to come from the declarations alone, just
            // as in tableFields.
            QVERIFY(db.query(QStringLiteral("select * from %1 where 1<>1").arg(table), {}, &p, &error));
            QCOMPARE(describe(p.fields), describe(fields));
        }
        QList<FieldDef> none;
        QVERIFY(!db.tableFields(QStringLiteral("NoSuchTable"), &none, &error));
        QVERIFY(error.contains(QLatin1String("NoSuchTable")));
        // Table names are matched without regard to case.
        QVERIFY(db.tableExists(QStringLiteral("p_vip")));
        // This name can be queried, as the read-only test does, but it does not count as a table
        // of the shop.
        QVERIFY(!db.tableExists(QStringLiteral("MSysObjects")));
    }

    void untypedColumnsAreTypedByTheirValues()
    {
        SqliteDb db;
        QString error;
        // A new file and not a template copy, since the test needs columns declared without a
        // type.
        QVERIFY(db.open(m_dir.filePath(QStringLiteral("local.db")), SqliteDb::OpenMode::ReadWriteCreate, &error));
        // Two statements in one text: execNative runs them both, whereas exec refuses a second
        // one.
        QVERIFY2(db.execNative(QStringLiteral("create table L (a, b, c TEXT(10), d MEMO); "
                                              "insert into L values (1, '2024-01-02 03:04:05', 'x', 'y')"),
                               &error),
                 qPrintable(error));
        DataPacket p;
        QVERIFY(db.query(QStringLiteral("select * from L"), {}, &p, &error));
        // Column a has no declared type, so the stored 1 makes it Integer. It is still a plain
        // table column and stays updatable, unlike the expressions in the test before.
        QCOMPARE(p.fields[0].type, FieldType::Integer);
        QVERIFY(p.fields[0].update);
        // The value is stored as text; its date and time form is what makes the column DateTime.
        QCOMPARE(p.fields[1].type, FieldType::DateTime);
        QCOMPARE(p.fields[2].type, FieldType::String);
        QCOMPARE(p.fields[2].size, 10);
        QCOMPARE(p.fields[3].type, FieldType::Memo);
    }

    void statementsAreCheckedBeforeTheyRun()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("checks.db")), SqliteDb::OpenMode::ReadWrite, &error));
        DataPacket p;
        QVERIFY(!db.query(QStringLiteral("select * from P_VIP where Aut_ID=?"), {}, &p, &error));
        QVERIFY2(error.contains(QLatin1String("1 parameters, 0 given")), qPrintable(error));
        // Too many values are refused just as too few are: two are given for one placeholder.
        QVERIFY(!db.exec(QStringLiteral("delete from S_Sys where Aut_ID=?"), {1, 2}, nullptr, &error));

        // A second statement after ';' is refused, not run and not dropped silently.
        QVERIFY(!db.exec(QStringLiteral("delete from P_VIPRule; delete from S_Sys"), {}, nullptr, &error));
        QVERIFY2(error.contains(QLatin1String("one statement")), qPrintable(error));
        QVERIFY(db.query(QStringLiteral("select count(*) from S_Sys"), {}, &p, &error));
        // The row is still there, so the delete behind the semicolon did not run.
        QCOMPARE(p.rows[0][0].toInt(), 1);
        // A semicolon followed only by blanks is no second statement and must pass.
        QVERIFY(db.exec(QStringLiteral("update S_Sys set IIT = 5;  "), {}, nullptr, &error));
        // Text with nothing to run is an error, not a success that did nothing.
        QVERIFY(!db.exec(QStringLiteral("   "), {}, nullptr, &error));

        // The statement's own message comes back.
        QVERIFY(!db.query(QStringLiteral("select NoColumn from P_VIP"), {}, &p, &error));
        QVERIFY2(error.contains(QLatin1String("NoColumn")), qPrintable(error));
    }

    void cachedStatementsFollowBindingsAndSchemaChanges()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("cache.db")), SqliteDb::OpenMode::ReadWrite, &error));
        // Run three times with the same text, so the statement can be reused. Each run must start
        // with its own values and report its own count.
        const QString insert = QStringLiteral("insert into B_Emp (EID, EName) values (?, ?)");
        qint64 affected = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(db.exec(insert, {QString::number(i), QStringLiteral("e%1").arg(i)}, &affected, &error), qPrintable(error));
            QCOMPARE(affected, qint64(1));
            // The table starts empty, so the counter gives 1, 2 and 3 for i = 0, 1 and 2.
            QCOMPARE(db.lastInsertId(), qint64(i + 1));
        }
        DataPacket p;
        const QString select = QStringLiteral("select * from B_Emp where EID = ?");
        QVERIFY(db.query(select, {"1"}, &p, &error));
        QCOMPARE(p.rows.size(), 1);
        QVERIFY(db.query(select, {"2"}, &p, &error));
        // Found by name through indexOf, so the check does not depend on where the column stands
        // in the table.
        QCOMPARE(p.rows.value(0).value(p.indexOf(QStringLiteral("EName"))).toString(), QStringLiteral("e2"));

        // Another connection changes the schema: the cached statement describes the new column.
        {
            // Lives only in this block, so the second connection is closed again before the first
            // one goes on.
            SqliteDb other;
            QVERIFY(other.open(db.path(), SqliteDb::OpenMode::ReadWrite, &error));
            QVERIFY2(other.execNative(QStringLiteral("alter table B_Emp add column Extra TEXT(5)"), &error), qPrintable(error));
        }
        // The same text as before, so a remembered field list would be one column short.
        QVERIFY2(db.query(select, {"2"}, &p, &error), qPrintable(error));
        QCOMPARE(p.fields.last().name, QStringLiteral("Extra"));
        QCOMPARE(p.fields.last().size, 5);
        // Values and descriptions must have the same width; a row read with the old column count
        // would be shorter than the fields.
        QCOMPARE(p.rows[0].size(), p.fields.size());

        QVERIFY(db.exec(QStringLiteral("update B_Emp set Extra = 'x'"), {}, &affected, &error));
        // Counts the rows changed by this statement, all three employees, and not a total since
        // the connection was opened.
        QCOMPARE(affected, qint64(3));
    }

    void transactionsKeepOrDropEverything()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("tx.db")), SqliteDb::OpenMode::ReadWrite, &error));
        QVERIFY(!db.inTransaction());
        QVERIFY(db.begin(&error));
        QVERIFY(db.inTransaction());
        QVERIFY(db.exec(QStringLiteral("delete from S_Dit"), {}, nullptr, &error));
        QVERIFY(db.rollback());
        QVERIFY(!db.inTransaction());
        DataPacket p;
        QVERIFY(db.query(QStringLiteral("select count(*) from S_Dit"), {}, &p, &error));
        // The rows deleted before the rollback are back. That there are any at all comes from the
        // template, which fills S_Dit.
        QVERIFY(p.rows[0][0].toInt() > 0);
        QVERIFY(db.begin(&error));
        QVERIFY(db.exec(QStringLiteral("delete from S_Dit"), {}, nullptr, &error));
        QVERIFY(db.commit(&error));
        QVERIFY(db.query(QStringLiteral("select count(*) from S_Dit"), {}, &p, &error));
        // The same delete, now committed, stays. Together with the check after the rollback this
        // shows that the ending decides and not the delete.
        QCOMPARE(p.rows[0][0].toInt(), 0);
        QVERIFY(db.rollback());   // nothing open: nothing to do
    }

    void backupCopiesWhatIsCommitted()
    {
        SqliteDb db;
        QString error;
        QVERIFY(db.open(freshShop(QStringLiteral("live.db")), SqliteDb::OpenMode::ReadWrite, &error));
        QVERIFY(db.exec(QStringLiteral("insert into B_Emp (EID) values ('e1')"), {}, nullptr, &error));
        const QString copy = m_dir.filePath(QStringLiteral("copy.VKB"));
        // The database is in WAL mode, so the row just committed may still be in the log beside
        // the main file. Copying the main file alone could miss it.
        QVERIFY2(db.backupTo(copy, &error), qPrintable(error));
        SqliteDb other;
        // Opened by itself and read-only, so the copy has to be complete without anything from the
        // live database.
        QVERIFY(other.open(copy, SqliteDb::OpenMode::ReadOnly, &error));
        DataPacket p;
        QVERIFY(other.query(QStringLiteral("select EID from B_Emp"), {}, &p, &error));
        QCOMPARE(p.rows.value(0).value(0).toString(), QStringLiteral("e1"));
        // The folder does not exist; the backup must fail with a reason and not create folders on
        // its own.
        QVERIFY(!db.backupTo(m_dir.filePath(QStringLiteral("no/such/folder/x.VKB")), &error));
        QVERIFY(!error.isEmpty());
    }

    void declaredTypes_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("text n") << "TEXT(50)" << true << int(FieldType::String) << 50;
        // Lower case and a blank before the bracket: neither may keep the length of 12 from being
        // read.
        QTest::newRow("varchar n") << "varchar (12)" << true << int(FieldType::String) << 12;
        QTest::newRow("memo") << "LONGTEXT" << true << int(FieldType::Memo) << 0;
        // With a length TEXT is a String field, without one it is Memo, so the bracket decides and
        // not the word alone.
        QTest::newRow("text alone") << "TEXT" << true << int(FieldType::Memo) << 0;
        QTest::newRow("smallint") << "SMALLINT" << true << int(FieldType::SmallInt) << 0;
        QTest::newRow("integer") << "INTEGER" << true << int(FieldType::Integer) << 0;
        QTest::newRow("counter") << "COUNTER" << true << int(FieldType::AutoInc) << 0;
        QTest::newRow("currency") << "CURRENCY" << true << int(FieldType::Currency) << 0;
        QTest::newRow("bit") << "BIT" << true << int(FieldType::Boolean) << 0;
        QTest::newRow("datetime") << "DATETIME" << true << int(FieldType::DateTime) << 0;
        QTest::newRow("double") << "DOUBLE" << true << int(FieldType::Float) << 0;
        QTest::newRow("longbinary") << "LONGBINARY" << true << int(FieldType::Blob) << 0;
        // Without a known declaration the result is false, which leaves room for typing a column
        // by its values as in untypedColumnsAreTypedByTheirValues. Type and size in these two rows
        // are only fillers and are not compared.
        QTest::newRow("nothing") << "" << false << 0 << 0;
        QTest::newRow("unknown") << "GEOMETRY" << false << 0 << 0;
    }

    void declaredTypes()
    {
        QFETCH(QString, declared);
        QFETCH(bool, known);
        QFETCH(int, type);
        QFETCH(int, size);
        FieldType t = FieldType::String;
        // Starts at a value no row expects, so a size of 0 has to be written by the call and
        // cannot be a leftover.
        int s = -1;
        QCOMPARE(SqliteDb::declaredFieldType(declared, &t, &s), known);
        if (known) {
            QCOMPARE(int(t), type);
            QCOMPARE(s, size);
        }
    }
};

// Makes a main function with a core application and no GUI. The moc file is included after it
// because a class with Q_OBJECT declared in a .cpp file needs its generated code in the same
// translation unit.
QTEST_GUILESS_MAIN(TestSqliteDb)
#include "tst_sqlitedb.moc"
