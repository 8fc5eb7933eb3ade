/*
 * Tests the routines that hand out bill numbers and free codes, check for duplicate values and do
 * a few small checks on text and files. Each database test gets its own temporary folder with two
 * SQLite files: the station's dictionary, which keeps the number counters, and a shop database
 * that plays the server. The routines reach the first directly and the second through a callback,
 * which counts the reads and can be made to fail. Operator and date are fixed in most tests, so
 * the numbers can be compared as whole strings.
 */
#include "client/core/RecordRoutines.h"

#include "support/LocalDictionary.h"

#include "common/SqliteDb.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// A station's dictionary and a stand-in for the shop database the server reads.
struct Fixture
{
    // Declared first and so destroyed last: the folder is removed after both databases in it have
    // been destroyed.
    QTemporaryDir dir;
    SqliteDb local;
    SqliteDb shop;
    int serverReads = 0;
    bool serverDown = false;

    // Has to succeed before anything else is used. The steps stop at the first failure, whose
    // message is logged. The counter table is emptied so that a test starts without any number
    // series and adds the ones it needs.
    bool open()
    {
        QString error;
        const QString dit = dir.filePath(QStringLiteral("dit.mdb"));
        if (!makeLocalDictionary(dit, &error) || !local.open(dit, SqliteDb::OpenMode::ReadWrite, &error)
            || !local.execNative(QStringLiteral("DELETE FROM Dit_BillID"), &error)
            || !shop.open(dir.filePath(QStringLiteral("shop.db")), SqliteDb::OpenMode::ReadWriteCreate, &error)
            || !shop.execNative(QStringLiteral(
                   "CREATE TABLE P_VIPMoney (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, PYID TEXT(30) COLLATE NOCASE);"
                   "CREATE TABLE B_BaseType (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BType TEXT(50) COLLATE NOCASE,"
                   " TID TEXT(20) COLLATE NOCASE, TName TEXT(50) COLLATE NOCASE, TRemark TEXT(50));"
                   "CREATE TABLE B_Goods (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, GCode TEXT(30) COLLATE NOCASE);"
                   "CREATE TABLE D_YW (KID INTEGER PRIMARY KEY, YID TEXT(30));"),
                                &error)) {
            qWarning() << error;
            return false;
        }
        return true;
    }

    // The returned object refers to this fixture's dictionary and its callback to the fixture
    // itself, so the fixture must outlive it and stay where it is.
    RecordRoutines routines()
    {
        RecordRoutines r(&local, [this](const QString &sql, const QVariantList &params, DataPacket *result,
                                         QString *error) {
            // Counted before the check for the failing server, so a refused read counts too.
            ++serverReads;
            if (serverDown) {
                *error = QStringLiteral("connection lost");
                return false;
            }
            return shop.query(sql, params, result, error);
        });
        // Operator 01 and 14 December 2026 give the "01261214" found in the expected numbers.
        r.operatorId = [] { return QStringLiteral("01"); };
        r.today = [] { return QDate(2026, 12, 14); };
        return r;
    }

    // Writes to the shop database without passing through the callback, so preparing data does not
    // change serverReads.
    bool shopExec(const QString &sql, const QVariantList &params = {})
    {
        QString error;
        const bool ok = shop.exec(sql, params, nullptr, &error);
        if (!ok)
            qWarning() << error;
        return ok;
    }

    // A null result means that the series has no row yet, which is different from a counter
    // standing at 0.
    QVariant lastId(const QString &series)
    {
        DataPacket p;
        local.query(QStringLiteral("SELECT LastID FROM Dit_BillID WHERE TableName = ?"), {series}, &p);
        return p.rows.isEmpty() ? QVariant() : p.rows.first().value(0);
    }
};

} // namespace

class TestRecordRoutines : public QObject
{
    Q_OBJECT

private slots:
    void billNumbers_data()
    {
        QTest::addColumn<bool>("seriesRow");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("year");
        QTest::addColumn<bool>("date");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lastId");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedLastId");

        // The parts in order are prefix YW, operator 01, year 26, month and day 1214, and the
        // counter 12 + 1 = 13 padded to four digits.
        QTest::newRow("the example") << true << "YW" << true << true << 4 << 12 << QStringList{} << "YW012612140013" << 13;
        QTest::newRow("width 0: no padding") << true << "YW" << false << false << 0 << 12 << QStringList{} << "YW0113" << 13;
        // The width is a minimum: 123 keeps its three digits where two were asked for, as cutting
        // it would produce numbers already given out.
        QTest::newRow("counter longer than the width")
            << true << "YW" << true << true << 2 << 122 << QStringList{} << "YW01261214123" << 123;
        QTest::newRow("year without the date") << true << "JF" << true << false << 4 << 0 << QStringList{} << "JF01260001" << 1;
        // Counter values 13 and 14 are taken, so 15 is given and stored. The second held number is
        // in lower case and still counts, because the column compares without regard to case.
        QTest::newRow("held numbers are skipped")
            << true << "YW" << true << true << 4 << 12 << QStringList{"YW012612140013", "yw012612140014"}
            << "YW012612140015" << 15;
        // A missing series row is made with the table's defaults: no prefix, year and date, width 4.
        QTest::newRow("missing series row") << false << "" << false << false << 0 << 0 << QStringList{}
                                            << "012612140001" << 1;
    }

    void billNumbers()
    {
        QFETCH(bool, seriesRow);
        QFETCH(QString, prefix);
        QFETCH(bool, year);
        QFETCH(bool, date);
        QFETCH(int, width);
        QFETCH(int, lastId);
        QFETCH(QStringList, held);
        QFETCH(QString, expected);
        QFETCH(int, expectedLastId);

        Fixture f;
        QVERIFY(f.open());
        // Without a series row the prefix, flags, width and counter of the test row are not used
        // at all.
        if (seriesRow)
            QVERIFY(f.local.exec(QStringLiteral("INSERT INTO Dit_BillID (TableName, Prex, LastID, is_Year, is_Date, iLen) "
                                                "VALUES ('Stock', ?, ?, ?, ?, ?)"),
                                 {prefix, lastId, year, date, width}));
        for (const QString &number : held)
            QVERIFY(f.shopExec(QStringLiteral("INSERT INTO P_VIPMoney (PYID) VALUES (?)"), {number}));

        RecordRoutines r = f.routines();
        QString number, error;
        QVERIFY2(r.NewBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), &number, &error),
                 qPrintable(error));
        QCOMPARE(number, expected);
        QCOMPARE(f.lastId(QStringLiteral("Stock")).toInt(), expectedLastId);
        // One read is made per candidate: those found to be taken, plus the free one that ends the
        // search.
        QCOMPARE(f.serverReads, held.size() + 1);
    }

    void manyNumbersAtOnceAreTheOnesGivenOneByOne()
    {
        // A thousand numbers for a batch, around numbers the server holds already.
        Fixture one, many;
        // Two separate sets of databases with the same held numbers let both ways start from the
        // same state without using up each other's counter.
        QVERIFY(one.open() && many.open());
        const QStringList held = {QStringLiteral("012612140003"), QStringLiteral("012612140500"),
                                  QStringLiteral("012612140501")};
        for (Fixture *f : {&one, &many})
            for (const QString &number : held)
                QVERIFY(f->shopExec(QStringLiteral("INSERT INTO P_VIPMoney (PYID) VALUES (?)"), {number}));
        RecordRoutines single = one.routines();
        RecordRoutines bulk = many.routines();
        QStringList expected;
        for (int i = 0; i < 1000; ++i) {
            QString number;
            QVERIFY(single.NewBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), &number));
            expected << number;
        }
        QStringList numbers;
        QString error;
        QVERIFY2(bulk.NewBillNos(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), 1000,
                                 &numbers, &error),
                 qPrintable(error));
        // Three held numbers lie in the range, so a thousand free ones bring both counters to
        // 1003. One by one this takes 1003 reads; the batch may use three at most and must still
        // give the same list.
        QCOMPARE(numbers, expected);
        QCOMPARE(many.lastId(QStringLiteral("Stock")), one.lastId(QStringLiteral("Stock")));
        QVERIFY(many.serverReads <= 3);
    }

    void twoClientsOfOneStationNeverShareANumber()
    {
        Fixture f;
        QVERIFY(f.open());
        // The dictionary file is what the two clients share. Each opens its own connection to it,
        // as two programs on one station would.
        const QString dit = f.dir.filePath(QStringLiteral("dit.mdb"));
        constexpr int PerClient = 150;
        QStringList numbers[2];
        std::atomic<int> failures{0};
        // Failures are counted and logged here and asserted after the threads have ended, since a
        // QVERIFY in the lambda would just leave the lambda. Each thread writes to its own list,
        // so the lists need no lock.
        auto client = [&](int which) {
            SqliteDb db;
            if (!db.open(dit, SqliteDb::OpenMode::ReadWrite)) {
                ++failures;
                return;
            }
            RecordRoutines r(&db, [](const QString &, const QVariantList &, DataPacket *result, QString *) {
                result->fields = {FieldDef{QStringLiteral("ICount"), FieldType::Integer}};
                result->rows = {{qint64(0)}};
                return true;
            });
            r.operatorId = [] { return QStringLiteral("01"); };
            for (int i = 0; i < PerClient; ++i) {
                QString number, error;
                if (!r.NewBillNo(QStringLiteral("Stock"), QStringLiteral("D_YW"), QStringLiteral("YID"), &number, &error)) {
                    qWarning() << error;
                    ++failures;
                    return;
                }
                numbers[which] << number;
            }
        };
        std::thread a(client, 0), b(client, 1);
        a.join();
        b.join();
        QCOMPARE(failures.load(), 0);
        const QStringList all = numbers[0] + numbers[1];
        QCOMPARE(QSet<QString>(all.cbegin(), all.cend()).size(), 2 * PerClient);
        // The counter ends at exactly 2 × 150 = 300: no value was skipped, and none was written
        // back over a later one.
        QCOMPARE(f.lastId(QStringLiteral("Stock")).toInt(), 2 * PerClient);
    }

    void aServerErrorUsesUpTheCounterValue()
    {
        Fixture f;
        QVERIFY(f.open());
        f.serverDown = true;
        RecordRoutines r = f.routines();
        QString number, error;
        QVERIFY(!r.NewBillNo(QStringLiteral("Record"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), &number, &error));
        QCOMPARE(error, QStringLiteral("connection lost"));
        // The counter is raised before the server is asked and is not put back on failure. This
        // leaves a gap in the numbers, but no value can be given out twice.
        QCOMPARE(f.lastId(QStringLiteral("Record")).toInt(), 1);
    }

    // Table and field names can't be bound as SQL parameters, so they have to pass as plain
    // identifiers before a statement is built. The check comes before the counter is touched and
    // before the server is read.
    void namesThatAreNoIdentifiersAreRefused()
    {
        Fixture f;
        QVERIFY(f.open());
        RecordRoutines r = f.routines();
        QString text, error;
        bool exists = false;
        QVERIFY(!r.NewBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney; DROP TABLE D_YW"),
                             QStringLiteral("PYID"), &text, &error));
        QVERIFY(!r.NextFreeCode(QStringLiteral("A1"), QStringLiteral("B_Goods"), QStringLiteral("GCode or 1=1"), &text, &error));
        // The values fill the check in the order table, field, value, key field, key value, scope
        // field, scope value. The scope field is the bad one: even a bracketed name is refused.
        QVERIFY(!r.ValueExists({QStringLiteral("B_BaseType"), QStringLiteral("TName"), QStringLiteral("x"),
                                QStringLiteral("Aut_ID"), 1, QStringLiteral("[BType]"), QStringLiteral("品类")},
                               &exists, &error));
        QCOMPARE(f.serverReads, 0);
        QVERIFY(f.lastId(QStringLiteral("Stock")).isNull());   // nothing used up
    }

    void valueExists_data()
    {
        QTest::addColumn<QVariant>("ownKey");   // null: a new record
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("scope");     // BType, empty: no scope
        QTest::addColumn<bool>("expected");

        // 品类: 1 衬衫, 2 西装, 4 西装;  品牌: 3 衬衫
        const QVariant none;
        QTest::newRow("new, 0 matches") << none << "夹克" << "品类" << false;
        QTest::newRow("new, 1 match") << none << "衬衫" << "品类" << true;
        QTest::newRow("new, 2 matches") << none << "西装" << "品类" << true;
        // An empty key counts as no key, so the record is treated as new and any match is a clash.
        QTest::newRow("new, key given as empty text") << QVariant(QString()) << "衬衫" << "品类" << true;
        QTest::newRow("stored, 0 matches") << QVariant(1) << "夹克" << "品类" << false;
        // The single match is the record being saved, which must not clash with itself.
        QTest::newRow("stored, 1 match: itself") << QVariant(1) << "衬衫" << "品类" << false;
        QTest::newRow("stored, 1 match: another") << QVariant(2) << "衬衫" << "品类" << true;
        // Entries 2 and 4 share the name. Leaving out the record's own key 2 still leaves 4, so
        // the value is taken.
        QTest::newRow("stored, 2 matches: itself and another") << QVariant(2) << "西装" << "品类" << true;
        QTest::newRow("stored, 2 matches: others") << QVariant(1) << "西装" << "品类" << true;
        QTest::newRow("other category does not clash") << none << "西装" << "品牌" << false;
        // Entry 1 is to move to the other category, where entry 3 already has this name; its own
        // key doesn't help there.
        QTest::newRow("same entry in another category") << QVariant(1) << "衬衫" << "品牌" << true;
        QTest::newRow("without scope") << QVariant(3) << "衬衫" << "" << true;
        QTest::newRow("case does not count") << none << "SHIRT" << "品类" << true;
        // The quote has to reach the database as part of the value and must not end the text in
        // the statement.
        QTest::newRow("quote in the value") << none << "O'Neil" << "品类" << false;
    }

    void valueExists()
    {
        QFETCH(QVariant, ownKey);
        QFETCH(QString, value);
        QFETCH(QString, scope);
        QFETCH(bool, expected);

        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.shopExec(QStringLiteral(
            "INSERT INTO B_BaseType (Aut_ID, BType, TID, TName) VALUES (1, '品类', 'T1', '衬衫'), (2, '品类', 'T2', '西装'),"
            " (3, '品牌', 'T1', '衬衫'), (4, '品类', 'T4', '西装'), (5, '品类', 'T5', 'shirt')")));
        RecordRoutines r = f.routines();
        RecordRoutines::ValueCheck check;
        check.table = QStringLiteral("B_BaseType");
        check.field = QStringLiteral("TName");
        check.value = value;
        check.keyField = QStringLiteral("Aut_ID");
        check.keyValue = ownKey;
        if (!scope.isEmpty()) {
            check.scopeField = QStringLiteral("BType");
            check.scopeValue = scope;
        }
        // Starting from the opposite of the expected answer makes the test fail if the routine
        // returns without setting it.
        bool exists = !expected;
        QString error;
        QVERIFY2(r.ValueExists(check, &exists, &error), qPrintable(error));
        QCOMPARE(exists, expected);
    }

    void nextFreeCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");

        // Counting up gives G0100, which the table holds, so the search goes on to G0101. The
        // leading zeros keep the width at four digits.
        QTest::newRow("G0099 with G0100 used") << "G0099" << "G0101";
        QTest::newRow("A9") << "A9" << "A10";
        QTest::newRow("keeps leading zeros") << "0009" << "0010";
        QTest::newRow("grows the width") << "99" << "100";
        QTest::newRow("several used in a row") << "B19" << "B22";
        // These values don't fit a 64-bit integer, so the digits can't be counted up by converting
        // them to one.
        QTest::newRow("20 digits") << "99999999999999999999" << "100000000000000000000";
        QTest::newRow("20 digits with a prefix") << "X12345678901234567890" << "X12345678901234567891";
        // Just the last run of digits is counted up; the 1 before the dash stays as part of the
        // prefix.
        QTest::newRow("digits inside are prefix") << "A1-9" << "A1-10";
        // Without digits at the end, counting starts at 1 behind the unchanged text.
        QTest::newRow("no trailing digits") << "ABC" << "ABC1";
        QTest::newRow("empty starts at the first free number") << "" << "1";
    }

    void nextFreeCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);

        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.shopExec(QStringLiteral("INSERT INTO B_Goods (GCode) VALUES ('G0100'), ('B20'), ('B21'), ('A1')")));
        RecordRoutines r = f.routines();
        QString next, error;
        QVERIFY2(r.NextFreeCode(code, QStringLiteral("B_Goods"), QStringLiteral("GCode"), &next, &error), qPrintable(error));
        QCOMPARE(next, expected);
    }

    void maxKid()
    {
        Fixture f;
        QVERIFY(f.open());
        RecordRoutines r = f.routines();
        // Starting at -1 shows that the empty table really sets the result to 0.
        qint64 max = -1;
        QVERIFY(r.MaxKid(&max));
        QCOMPARE(max, 0);
        QVERIFY(f.shopExec(QStringLiteral("INSERT INTO D_YW (KID) VALUES (3), (17), (5)")));
        QVERIFY(r.MaxKid(&max));
        QCOMPARE(max, 17);
        f.serverDown = true;
        QString error;
        QVERIFY(!r.MaxKid(&max, &error));
    }

    void isNumeric_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("expected");

        QTest::newRow("exponent") << "1e3" << "C" << true;
        QTest::newRow("empty") << "" << "C" << false;
        QTest::newRow("blanks only") << "  " << "C" << false;
        QTest::newRow("decimal") << "12.5" << "C" << true;
        QTest::newRow("negative") << "-0.5" << "C" << true;
        QTest::newRow("surrounding blanks") << " 7 " << "C" << true;
        // Group separators are refused even where the locale uses them, while the decimal sign has
        // to be the one of the locale, as the last two rows show.
        QTest::newRow("group separator") << "1,000" << "C" << false;
        QTest::newRow("letters") << "12a" << "C" << false;
        // Conversions to double commonly accept these words, so they need to be excluded on
        // purpose.
        QTest::newRow("infinity") << "inf" << "C" << false;
        QTest::newRow("not a number") << "nan" << "C" << false;
        QTest::newRow("comma decimal") << "12,5" << "de_DE" << true;
        QTest::newRow("point under a comma locale") << "12.5" << "de_DE" << false;
    }

    void isNumeric()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(bool, expected);
        QCOMPARE(RecordRoutines::IsNumeric(text, QLocale(locale)), expected);
    }

    void canOpenForWrite()
    {
        Fixture f;
        QVERIFY(f.open());
        RecordRoutines r = f.routines();
        QStringList messages;
        r.showMessage = [&](const QString &code) { messages << code; };

        // A terminal device, as a cash drawer port would be.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        // The other end of the pair can't be opened until it has been granted and unlocked. The
        // master stays open until the check is done, because closing it hangs up the device.
        QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
        const QString device = QString::fromLocal8Bit(ptsname(master));
        QVERIFY(r.CanOpenForWrite(device));
        ::close(master);

        // An existing file is neither truncated nor refused.
        const QString file = f.dir.filePath(QStringLiteral("drawer.txt"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("keep");
        }
        // The block above has closed the file, so "keep" is on disk before the check opens it.
        // Reading it back shows that opening for write did not empty it.
        QVERIFY(r.CanOpenForWrite(file));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), QByteArray("keep"));
        QVERIFY(messages.isEmpty());

        const QString missing = f.dir.filePath(QStringLiteral("nothing-here"));
        QVERIFY(!r.CanOpenForWrite(missing));
        // Opening for write often creates the file, so the check must also leave no trace of a
        // name that did not exist.
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!r.CanOpenForWrite(f.dir.path()));
        QVERIFY(!r.CanOpenForWrite(QString()));
        // The missing file, the folder and the empty name are each reported once, with the same
        // code.
        QCOMPARE(messages, (QStringList{"1041", "1041", "1041"}));
        // Root may write regardless of file permissions, so the read-only case proves something
        // just for other users.
        if (geteuid() != 0) {
            QFile::setPermissions(file, QFileDevice::ReadOwner);
            QVERIFY(!r.CanOpenForWrite(file));
        }
    }
};

// No widgets are used here, so a core application is enough and the tests run without a display.
QTEST_GUILESS_MAIN(TestRecordRoutines)
#include "tst_recordroutines.moc"
