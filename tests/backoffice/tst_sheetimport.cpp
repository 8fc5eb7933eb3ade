/*
 * Imports sheets into a shop database through a running server and looks at the stored rows with
 * SQL. A test writes a small sheet, takes an importer bound to the shared session and a template
 * that maps sheet columns to fields, runs it, and compares the outcome, the reasons and the row
 * counts. Session and shop are shared by all tests, so those that count rows first call
 * resetShop() to return to the seeded ones. initTestCase must start the session and write the
 * templates before any import runs. The templates are shared too, and one test replaces the one
 * for P_VIP.
 */
#include "SheetFixtures.h"

#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/ImportTemplate.h"
#include "client/backoffice/SheetExport.h"
#include "client/backoffice/SheetImport.h"
#include "client/backoffice/SheetWriter.h"
#include "client/core/UDM.h"
#include "client/grid/DataGrid.h"
#include "common/ClientDataSet.h"
#include "common/Currency.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QTemporaryDir>
#include <QtTest>

using Outcome = sheets::SheetImport::Result::Outcome;
// Lets Outcome be used as the type of a test data column, in addColumn and QFETCH.
Q_DECLARE_METATYPE(Outcome)

namespace {

// A table with a column of every type the shop database declares.
const QString EveryType = QStringLiteral(
    "CREATE TABLE T_Every (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Code TEXT(20) COLLATE NOCASE, Phone TEXT(30),"
    " Remark MEMO, Small SMALLINT, Count INTEGER, Ratio DOUBLE, Amount CURRENCY, Flag BIT NOT NULL DEFAULT 0,"
    " Born DATETIME, Stamp DATETIME);");

// The table comes before the rows, and EveryType is defined above so that it is already built when
// this list copies it. The seeded member and entry are what later rows clash with: number M001,
// identity number ID123, card code CODE1, and code L1 with the name 金卡. The tests count on exactly
// one row in each of the two tables.
const QStringList Seed = {
    EveryType,
    QStringLiteral("INSERT INTO P_VIP (P_VIP, VIPName, VIPCardNo, P_Code) VALUES ('M001', '老会员', 'ID123', 'CODE1');"),
    QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName) VALUES ('会员等级', 'L1', '金卡');"),
};

// A template file mapping each field to a sheet column (0: the fixed value after '=').
bool writeTemplate(const QString &appDir, const QString &path, const QStringList &mapping, QString *error)
{
    // The order matters: the working copy has to exist before a template can be copied out of it,
    // and the || stops at the first step that fails, with its reason in error.
    if (!sheets::templates::ensureWorkingCopy(appDir, error) || !sheets::templates::copyTemplate(sheets::templates::workingCopy(appDir), path, error))
        return false;
    sheets::TemplateDocument doc;
    if (!doc.open(path, error))
        return false;
    ClientDataSet *map = doc.mappings();
    // The copy may bring mappings of its own. They are removed one at a time from the front until
    // none is left, so the template holds nothing but what the test lists.
    while (!map->isEmpty()) {
        map->first();
        map->deleteRow();
    }
    int column = 0;
    // The column is counted up before the empty check, so an empty name leaves that sheet column
    // unmapped and the next name still gets its right place. An entry with '=' uses up a position
    // as well, which is why such entries stand last in the lists here.
    for (const QString &m : mapping) {
        ++column;
        if (m.isEmpty())
            continue;
        // "VIPName" in second place gives one part and sheet column 2. "VIPType=储值卡" gives two
        // parts, column 0 and the fixed value 储值卡. "BType=" also gives two parts, the second one
        // empty, so the field has neither a column nor a fixed value.
        const QStringList parts = m.split(u'=');
        map->append();
        map->setValue(QStringLiteral("Field"), parts[0]);
        map->setValue(QStringLiteral("XCol"), parts.size() > 1 ? 0 : column);
        if (parts.size() > 1)
            map->setValue(QStringLiteral("FTableName"), parts[1]);
        // Each appended row has to be posted before the next one is begun or the document is
        // saved.
        map->post();
    }
    return doc.save(error);
}

} // namespace

// The import of worksheets into the shop through a real QMServer: every row checked as the
// editors check it, all rows stored in one batch or none.
class TestSheetImport : public QObject
{
    Q_OBJECT

    CounterSession session;
    QTemporaryDir dir;

    QString appDir() const { return session.folder->path(); }

    // Picks the template by the table's name in the app folder. A test that needs another template
    // sets templatePath on the result before run(). The defaultValue serves a field that the
    // template lists with neither a column nor a fixed value, such as BType for B_BaseType.
    sheets::SheetImport importer(const QString &table, const QString &defaultValue = {})
    {
        sheets::SheetImport import(session.dm->SocketCon);
        import.table = table;
        import.templatePath = sheets::templates::fileFor(appDir(), table);
        import.defaultValue = defaultValue;
        return import;
    }

    // Puts a title row before the body, so the first line of body is sheet row 2, and the row
    // numbers in the expected messages count from there. The titles are mere letters because the
    // templates map by column number, not by title.
    QString csv(const QString &name, const QByteArray &body)
    {
        const QString file = dir.filePath(name);
        // The literal is split after the mark because A is a hex digit: written in one piece,
        // \xBFA would be read as a single escape.
        fixtures::writeFile(file, "\xEF\xBB\xBF" "A,B,C,D,E,F\r\n" + body);
        return file;
    }

    // Gives -1 when the query brings back nothing, which cannot be mistaken for an expected count,
    // not even 0.
    qint64 count(const QString &sql)
    {
        const QStringList v = session.shopColumn(sql);
        return v.isEmpty() ? -1 : v.first().toLongLong();
    }

    // Leaves just the seeded member and the seeded entry. T_Every is not touched here; the test
    // that uses it empties it itself.
    void resetShop()
    {
        session.shopExec(QStringLiteral("DELETE FROM P_VIP WHERE P_VIP <> 'M001'"));
        // OR is needed, since a row is kept only if both its code and its category are the seeded
        // ones. With AND, the entry L1 that a test stores under 衣物颜色 would stay and spoil the next
        // count.
        session.shopExec(QStringLiteral("DELETE FROM B_BaseType WHERE TID <> 'L1' OR BType <> '会员等级'"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        // Comes before anything that uses appDir() or the connection, as both are taken from the
        // session.
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
        // The shipped template file must be in the app folder before the first writeTemplate,
        // which starts from a working copy there.
        QVERIFY(QFile::copy(QStringLiteral(QM_APP_DIR "/INTMP.mdb"), sheets::templates::shippedFile(appDir())));
        // Sheet columns A to F become number, name, identity number, card code, discount and join
        // date, which is how the CSV rows of the tests are to be read. VIPType has no column and
        // is fixed for all rows.
        QVERIFY2(writeTemplate(appDir(), sheets::templates::fileFor(appDir(), QStringLiteral("P_VIP")),
                               {QStringLiteral("P_VIP"), QStringLiteral("VIPName"), QStringLiteral("VIPCardNo"),
                                QStringLiteral("P_Code"), QStringLiteral("Discount"), QStringLiteral("JoinDate"),
                                QStringLiteral("VIPType=储值卡")},
                               &error),
                 qPrintable(error));
        // The category comes from the caller (the tab): no sheet column, no fixed value.
        QVERIFY2(writeTemplate(appDir(), sheets::templates::fileFor(appDir(), QStringLiteral("B_BaseType")),
                               {QStringLiteral("TID"), QStringLiteral("TName"), QStringLiteral("BType=")}, &error),
                 qPrintable(error));
    }

    // The column stored counts the seeded row too: 1 means that nothing was added, 3 that two rows
    // were. Where a message names a row, it is the sheet's row number, with the titles as row 1.
    void rowsAreCheckedAsTheEditorsCheckThem_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("refused");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("stored");   // rows of the table afterwards

        const QString m = QStringLiteral("P_VIP");
        QTest::newRow("two good members") << m << QString() << QByteArray("N1,张三,,,0.85,2026-01-02\r\nN2,李四,,,0,\r\n")
                                          << Outcome::Stored << 0 << QString() << 3;
        // m001 clashes with the stored M001, so numbers are compared without regard to case. It is
        // the second line of the body and therefore row 3.
        QTest::newRow("number already stored") << m << QString() << QByteArray("N1,a\r\nm001,b\r\n") << Outcome::Refused << 1
                                               << "第 3 行：2031（m001）" << 1;
        // The first use of a number wins and the repeat is refused: n1 in row 4 clashes with N1 in
        // row 2, again without regard to case.
        QTest::newRow("same number twice in the sheet")
            << m << QString() << QByteArray("N1,a\r\nN2,b\r\nn1,c\r\n") << Outcome::Refused << 1 << "第 4 行：2031" << 1;
        QTest::newRow("number is a stored identity number") << m << QString() << QByteArray("ID123,a\r\n") << Outcome::Refused
                                                            << 1 << "2032" << 1;
        // Identity numbers and member numbers must not meet even within one sheet. Row 2 brings
        // the identity number N2, so row 3 cannot have N2 as its member number.
        QTest::newRow("number is an earlier row's identity number")
            << m << QString() << QByteArray("N1,a,N2\r\nN2,b\r\n") << Outcome::Refused << 1 << "第 3 行：2032" << 1;
        QTest::newRow("card code in use") << m << QString() << QByteArray("N1,a,,CODE1\r\n") << Outcome::Refused << 1 << "2057"
                                          << 1;
        QTest::newRow("empty card codes clash with nothing")
            << m << QString() << QByteArray("N1,a,,\r\nN2,b,,\r\n") << Outcome::Stored << 0 << QString() << 3;
        // The quoted blank matters. An empty first cell would end the sheet, as further cases
        // show, while a cell with a blank is still a row and reaches the check for a missing
        // number.
        QTest::newRow("member number missing") << m << QString() << QByteArray("N1,a\r\n\" \",b\r\n") << Outcome::Refused << 1
                                               << "2030" << 1;
        // The name has 21 characters, one more than the column takes. Characters are counted, not
        // UTF-8 bytes, of which there are three to each.
        QTest::newRow("name longer than its column")
            << m << QString() << QByteArray("N1,一二三四五六七八九十一二三四五六七八九十一\r\n") << Outcome::Refused << 1
            << "第 2 行：姓名（B 列）超过 20 个字符" << 1;
        QTest::newRow("amount that is no amount") << m << QString() << QByteArray("N1,a,,,十二块\r\n") << Outcome::Refused << 1
                                                  << "不是金额" << 1;
        QTest::newRow("date that is no date") << m << QString() << QByteArray("N1,a,,,,明天\r\n") << Outcome::Refused << 1
                                              << "不是日期" << 1;
        // All rows are checked even after the first refusal, so the user gets all the reasons at
        // once. Rows 2, 4 and 5 are refused, each for another reason, and the sound row 3 is held
        // back with them. The expected text also fixes the order of the reasons, one on a line.
        QTest::newRow("every bad row counts, the good ones are not stored either")
            << m << QString() << QByteArray("M001,a\r\nN2,b\r\nN3,c,,,x\r\nN4,d,,CODE1\r\n") << Outcome::Refused << 3 << "第 2 行：2031（M001）\n第 4 行：折扣（E 列）“x”不是金额\n第 5 行：2057（CODE1）" << 1;
        // 0.9 in row 2 passes and 1.5 in row 3 does not: a discount is a share of the full price,
        // so 1 is the most it can be.
        QTest::newRow("discount above full price") << m << QString() << QByteArray("N1,a,,,0.9\r\nN2,b,,,1.5\r\n")
                                                   << Outcome::Refused << 1 << "第 3 行：2184（1.5）" << 1;
        QTest::newRow("negative discount") << m << QString() << QByteArray("N1,a,,,-0.1\r\n") << Outcome::Refused << 1
                                           << "2184" << 1;
        // With A2 empty the import ends before its first row. The outcome is Empty and not
        // Refused, and the sound row below is not looked at.
        QTest::newRow("column A of row 2 empty") << m << QString() << QByteArray(",a\r\nN3,b\r\n") << Outcome::Empty << 0
                                                 << QString() << 1;
        // Four rows are stored, which makes 5 with the seeded one. The empty A6 ends the sheet
        // without an error, so N7 in row 7 is not imported.
        QTest::newRow("rows 2 to 5, then an empty A6")
            << m << QString() << QByteArray("N2,a\r\nN3,b\r\nN4,c\r\nN5,d\r\n,e\r\nN7,f\r\n") << Outcome::Stored << 0 << QString()
            << 5;

        const QString b = QStringLiteral("B_BaseType");
        QTest::newRow("code used in the same category")
            << b << QStringLiteral("会员等级") << QByteArray("L1,银卡\r\n") << Outcome::Refused << 1 << "3001" << 1;
        QTest::newRow("name used in the same category")
            << b << QStringLiteral("会员等级") << QByteArray("L2,金卡\r\n") << Outcome::Refused << 1 << "3002" << 1;
        // Codes and names have to be unique only within their category, so a copy of the seeded
        // entry is accepted under another one.
        QTest::newRow("same code and name in another category")
            << b << QStringLiteral("衣物颜色") << QByteArray("L1,金卡\r\n") << Outcome::Stored << 0 << QString() << 2;
        QTest::newRow("entry name empty") << b << QStringLiteral("会员等级") << QByteArray("L2,\r\n") << Outcome::Refused << 1
                                          << "2005" << 1;
        // The blank is quoted for the same reason as with the member number: the row must not be
        // taken for the end of the sheet. The sound row 2 is not stored either.
        QTest::newRow("entry code empty") << b << QStringLiteral("会员等级") << QByteArray("L2,铂金卡\r\n\" \",钻石卡\r\n")
                                          << Outcome::Refused << 1 << "第 3 行：2133" << 1;
    }
    void rowsAreCheckedAsTheEditorsCheckThem()
    {
        QFETCH(QString, table);
        QFETCH(QString, category);
        QFETCH(QByteArray, rows);
        QFETCH(Outcome, outcome);
        QFETCH(int, refused);
        QFETCH(QString, says);
        QFETCH(int, stored);
        resetShop();
        // The category reaches the import as its default value. It is empty for P_VIP, whose
        // template has no field that waits for it.
        sheets::SheetImport import = importer(table, category);
        const auto result = import.run(csv(QStringLiteral("rows.csv"), rows));
        // A plain condition with a message is used so that a wrong outcome prints the error and
        // the reasons, and not just two enum values.
        QVERIFY2(result.outcome == outcome, qPrintable(result.error + result.reasons.join(u'\n')));
        QCOMPARE(result.refused, refused);
        if (!says.isEmpty())
            QVERIFY2(result.reasons.join(u'\n').contains(says), qPrintable(result.reasons.join(u'\n')));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM ") + table), stored);
        // The highest Aut_ID is the row stored last. It must carry the category given by the
        // caller, since the sheet had no column for it.
        if (outcome == Outcome::Stored && table == QLatin1String("B_BaseType"))
            QCOMPARE(session.shopColumn(QStringLiteral("SELECT BType FROM B_BaseType ORDER BY Aut_ID DESC LIMIT 1")),
                     QStringList{category});
        // Each imported row has the fixed type of the template. One is taken off for the seeded
        // member, which was inserted without a type.
        if (outcome == Outcome::Stored && table == QLatin1String("P_VIP"))
            QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP WHERE VIPType = '储值卡'")), stored - 1);
    }

    // An imported card is filled in as the card editor fills a new one where the sheet leaves a
    // column empty; what the sheet gives is kept; the money columns keep their zero.
    void importedCardsGetTheEditorsDefaults()
    {
        resetShop();
        // The template written by initTestCase is in force here, so the rows give a discount and a
        // join date in columns E and F. N2 ends after the name and has to get both from the fills.
        sheets::SheetImport import = importer(QStringLiteral("P_VIP"));
        import.fills = sheets::ImportRules::newRowFills(QStringLiteral("P_VIP"), QDate(2026, 12, 17), QStringLiteral("总店"));
        const auto result = import.run(csv(QStringLiteral("fills.csv"), "N1,张三,,,0.9,2026-01-02\r\nN2,李四\r\n"));
        QVERIFY2(result.outcome == Outcome::Stored, qPrintable(result.error + result.reasons.join(u'\n')));
        // In SQL a single NULL makes the whole joined text NULL, so a column left unfilled would
        // show as a mismatch. N1 keeps its own discount and join date, yet its end date is a year
        // from the date handed to the fills, 2026-12-17, and not from its join date. N2 gets a
        // discount of 1 and joins on that date.
        QCOMPARE(session.shopColumn(QStringLiteral(
                     "SELECT P_VIP || '|' || Discount || '|' || VIPStatus || '|' || JoinDate || '|' || EndDate || '|' || EFD "
                     "|| '|' || VIPMoney || '|' || VIPRecord || '|' || VIPNoRecord FROM P_VIP WHERE P_VIP <> 'M001' ORDER BY P_VIP")),
                 (QStringList{"N1|0.9|正常使用|2026-01-02 00:00:00|2027-12-17 00:00:00|总店|0|0|0",
                              "N2|1|正常使用|2026-12-17 00:00:00|2027-12-17 00:00:00|总店|0|0|0"}));
    }

    // A card's type is one of the five the system knows: a row with any other is refused with its
    // reason; a row without one takes the first type of the shop's list that the system knows (as
    // the card editor gives a new card), and a row without an upgrade mode the shop's default mode,
    // never an automatic upgrade.
    void cardTypesAndUpgradeModesAreTheShopsOwn()
    {
        resetShop();
        QString error;
        const QString file = sheets::templates::fileFor(appDir(), QStringLiteral("P_VIP"));
        // This replaces the shared P_VIP template, so tests that run later through importer() get
        // this mapping: number, name, type, upgrade mode. Tests run in the order they are
        // declared, which keeps the earlier ones on the first mapping. The later ones feed only a
        // number and a name through it, and those stand in the same two columns.
        QVERIFY2(writeTemplate(appDir(), file,
                               {QStringLiteral("P_VIP"), QStringLiteral("VIPName"), QStringLiteral("VIPType"), QStringLiteral("VIPUpgrad")},
                               &error),
                 qPrintable(error));
        // The shop's list opens with 白金卡, which the system does not know, so the default must pass
        // over it to 计次卡. The upgrade mode is simply the first of its list.
        sheets::SheetImport import = importer(QStringLiteral("P_VIP"));
        import.fills = sheets::ImportRules::newRowFills(QStringLiteral("P_VIP"), QDate(2026, 12, 17), QStringLiteral("总店"),
                                                        {{QStringLiteral("白金卡"), QStringLiteral("计次卡"), QStringLiteral("储值卡")},
                                                         {QStringLiteral("不升级"), QStringLiteral("自动升级")}});

        // 储值卡 is accepted. 白金卡 is refused although the shop lists it, and 储值 is refused because a
        // type must match in full. The one sound row is not stored.
        auto result = import.run(csv(QStringLiteral("types.csv"), "T1,a,储值卡\r\nT2,b,白金卡\r\nT3,c,储值\r\n"));
        QVERIFY2(result.outcome == Outcome::Refused, qPrintable(result.error + result.reasons.join(u'\n')));
        QCOMPARE(result.reasons, (QStringList{"第 3 行：2190（白金卡）", "第 4 行：2190（储值）"}));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP")), 1);

        // T1 keeps what the sheet says, even the automatic upgrade. T2 has neither column and gets
        // both defaults. T3 shows that a type the system knows is accepted without being in the
        // shop's list.
        result = import.run(csv(QStringLiteral("types2.csv"), "T1,a,储值卡,自动升级\r\nT2,b\r\nT3,c,折扣卡\r\n"));
        QVERIFY2(result.outcome == Outcome::Stored, qPrintable(result.error + result.reasons.join(u'\n')));
        QCOMPARE(session.shopColumn(QStringLiteral(
                     "SELECT P_VIP || '|' || VIPType || '|' || VIPUpgrad FROM P_VIP WHERE P_VIP <> 'M001' ORDER BY P_VIP")),
                 (QStringList{"T1|储值卡|自动升级", "T2|计次卡|不升级", "T3|折扣卡|不升级"}));
    }

    // FreeXL's .xls, made by another program: every row to the last one; numbers that are texts
    // (phones) keep their digits, texts keep their leading zeros.
    void xlsImportStoresEveryRowToTheLast()
    {
        resetShop();
        QString error;
        // Written under its own name, so the shared template stays as it is. The order follows the
        // columns of members20.xls.
        QVERIFY2(writeTemplate(appDir(), dir.filePath(QStringLiteral("xls.qpt")),
                               {QStringLiteral("P_VIP"), QStringLiteral("VIPName"), QStringLiteral("VIPMobile"),
                                // The sheet's balance column goes into the remark: a card's money
                                // enters with its movement only.
                                QStringLiteral("VIPBirthDate"), QStringLiteral("VIPRemark"), QStringLiteral("isXQ")},
                               &error),
                 qPrintable(error));
        sheets::SheetImport import = importer(QStringLiteral("P_VIP"));
        import.templatePath = dir.filePath(QStringLiteral("xls.qpt"));
        const auto result = import.run(QStringLiteral(QM_SOURCE_DIR "/tests/backoffice/data/members20.xls"));
        QVERIFY2(result.outcome == Outcome::Stored, qPrintable(result.error + result.reasons.join(u'\n')));
        QCOMPARE(result.rows, 20);
        // The last member is checked in full: the numeric phone becomes a text without decimals,
        // the card number keeps its zeros, and the balance 104.75 arrives as a remark.
        QCOMPARE(session.shopColumn(QStringLiteral(
                     "SELECT P_VIP || '|' || VIPName || '|' || VIPMobile || '|' || VIPBirthDate || '|' || VIPRemark || '|' || isXQ"
                     " FROM P_VIP WHERE P_VIP = '00020'")),
                 QStringList{QStringLiteral("00020|表格会员20|13800138019|1980-08-20 00:00:00|104.75|0")});
        // The numbers of the file start with three zeros, which the seeded M001 does not, so this
        // counts imported rows only.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP WHERE P_VIP LIKE '000%'")), 20);
    }

    // Export a table of every column type, import it into an empty shop, compare value by value.
    void everyColumnTypeRoundTrips_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xlsx") << "every.xlsx";
        QTest::newRow("csv") << "every.csv";
    }
    void everyColumnTypeRoundTrips()
    {
        QFETCH(QString, file);
        QString error;
        // The result of parse is used without a check, so the texts passed in must be valid
        // amounts.
        auto amount = [](const char *text) { return QVariant::fromValue(*Currency::parse(QLatin1String(text))); };
        // The first value is null because the database numbers Aut_ID itself. The rest lies at the
        // edges: both ends of SMALLINT, an integer beyond 32 bits, a 19-digit text that a double
        // could not hold exactly, blanks around a text, very small and very large doubles, the
        // smallest step of four decimals. 1900-01-01 and 1900-03-01 lie on either side of the 29
        // February 1900 that spreadsheets wrongly count. The third row is null wherever the column
        // allows it.
        const QList<Row> source = {
            {QVariant(), QStringLiteral("0012"), QStringLiteral("13800138000"), QStringLiteral("逗号,引号\"与\n换行"), qint64(1),
             qint64(1234567890123), 0.1, amount("0.0001"), true, QDateTime(QDate(1980, 2, 29), QTime(0, 0)),
             QDateTime(QDate(2026, 12, 17), QTime(9, 30, 5))},
            {QVariant(), QStringLiteral("ABC"), QStringLiteral("6222021234567890123"), QStringLiteral(" 前后空格 "), qint64(-32768),
             qint64(-5), -2.5e-7, amount("-12345678.9876"), false, QDateTime(QDate(1900, 1, 1), QTime(0, 0)), QVariant()},
            {QVariant(), QStringLiteral("空值"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), amount("0"), false,
             QVariant(), QVariant()},
            {QVariant(), QStringLiteral("z"), QStringLiteral("001"), QStringLiteral("x"), qint64(32767), qint64(0), 1e300,
             amount("922337203685.4775"), true, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)),
             QDateTime(QDate(1900, 3, 1), QTime(12, 0))},
        };
        // The source shop: the rows stored through the server, read back as a list reads them.
        ServerConnection &conn = *session.dm->SocketCon;
        // Both data rows of this test store into the same shop, so what the first one left has to
        // go before the second is stored.
        QVERIFY(conn.exec(QStringLiteral("DPSQL"), QStringLiteral("delete from T_Every"), {}, nullptr, &error));
        DataPacket empty;
        // The condition is never true, so the reply has no rows but still describes the fields,
        // which the batch below needs.
        QVERIFY2(conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Every where 1<>1"), {}, &empty, &error),
                 qPrintable(error));
        QList<Change> inserts;
        for (const Row &r : source)
            inserts.append({ChangeKind::Insert, {}, r});
        ServerConnection::Batch batch;
        batch.apply(QStringLiteral("DPSQL1"), QStringLiteral("select * from T_Every where 1<>1"), empty.fields, inserts);
        QVERIFY2(conn.batch(batch, nullptr, &error), qPrintable(error));
        DataPacket listed;
        // Sorted by Aut_ID, which is the order of insertion. The imported table is read in the
        // same order later, so row r is the same record in both.
        QVERIFY(conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Every order by Aut_ID"), {}, &listed, &error));
        ClientDataSet ds;
        ds.setData(listed);
        // Declared after the data set it points to, so it is destroyed first and its pointer never
        // outlives the data.
        DataGrid grid;
        grid.setDataSet(&ds);
        const QString path = dir.filePath(file);
        QVERIFY2(sheets::exportGrid(&grid, path, &error), qPrintable(error));

        // An empty shop of its own.
        TestServer other;
        QVERIFY2(other.prepare(&error), qPrintable(error));
        {
            // The table is added between prepare() and start(), while the server is not yet
            // running on this file, and the block closes the database again before it starts.
            SqliteDb db;
            QVERIFY(db.open(other.databasePath(), SqliteDb::OpenMode::ReadWrite, &error));
            QVERIFY(db.execNative(EveryType, &error));
        }
        QVERIFY2(other.start(&error), qPrintable(error));
        ServerConnection target;
        QVERIFY2(other.connect(target, true, &error), qPrintable(error));
        // Sheet column n is mapped to field n, which relies on the export keeping the fields'
        // order. Aut_ID is included: it fills column A, and an empty column A would be taken for
        // the end of the sheet.
        QStringList mapping;
        for (const FieldDef &f : listed.fields)
            mapping << f.name;
        const QString qpt = dir.filePath(QStringLiteral("every.qpt"));
        QVERIFY2(writeTemplate(appDir(), qpt, mapping, &error), qPrintable(error));
        sheets::SheetImport import(&target);
        import.table = QStringLiteral("T_Every");
        import.templatePath = qpt;
        const auto result = import.run(path);
        QVERIFY2(result.outcome == Outcome::Stored, qPrintable(result.error + result.reasons.join(u'\n')));

        DataPacket back;
        QVERIFY(target.open(QStringLiteral("DPSQL"), QStringLiteral("select * from T_Every order by Aut_ID"), {}, &back, &error));
        // Compared first, so the loops below can index both packets by the same row.
        QCOMPARE(back.rows.size(), listed.rows.size());
        // Starts at 1 to leave out Aut_ID, a row key and not one of the values under test. A
        // mismatch names its row and field.
        for (int r = 0; r < back.rows.size(); ++r)
            for (int c = 1; c < back.fields.size(); ++c)
                QVERIFY2(sameValue(back.rows[r][c], listed.rows[r][c]),
                         qPrintable(QStringLiteral("row %1 %2: %3 came back as %4")
                                        .arg(r)
                                        .arg(back.fields[c].name, listed.rows[r][c].toString(), back.rows[r][c].toString())));
        // The client lets go before its server is stopped.
        target.disconnectFromServer();
        QVERIFY(other.stop(&error));
    }

    // A sheet that hurts: the reason in words, and nothing stored.
    void hostileSheetsStoreNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("truncated .xlsx") << "truncated" << "不完整或已损坏";
        QTest::newRow(".xlsx damaged after its first thousands of rows") << "damaged" << "已损坏";
        QTest::newRow("zip bomb") << "bomb" << "恶意构造的压缩包";
        QTest::newRow("csv in another encoding") << "gbk" << "不是 UTF-8 编码";
        QTest::newRow("csv with a cell too long for any sheet") << "long" << "超过 32767 个字符";
    }
    void hostileSheetsStoreNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        resetShop();
        QString file;
        if (kind == QLatin1String("truncated") || kind == QLatin1String("damaged")) {
            // Damaged late in the sheet, its good rows come first: parts are staged before it shows.
            file = dir.filePath(kind + QStringLiteral(".xlsx"));
            QString error;
            {
                auto writer = sheets::SheetWriter::create(file, {{QStringLiteral("卡号"), FieldType::String},
                                                                 {QStringLiteral("姓名"), FieldType::String}},
                                                          &error);
                QVERIFY(writer);
                // The rows T0 to T4999 are sound and unique, so nothing but the damaged bytes can
                // make the import fail.
                for (int i = 0; i < 5000; ++i)
                    QVERIFY(writer->writeRow({QStringLiteral("T%1").arg(i), QStringLiteral("会员")}));
                QVERIFY(writer->finish());
            }
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (kind == QLatin1String("truncated")) {
                // With the last third gone the archive's directory is missing, so the fault is
                // found on opening, before any row is read.
                f.resize(f.size() * 2 / 3);
            } else {
                // The bytes are overwritten in place, so the file keeps its length and its
                // directory at the end still fits.
                QVERIFY(f.seek(f.size() * 2 / 3));
                f.write(QByteArray(32, '\x55'));
            }
        } else if (kind == QLatin1String("bomb")) {
            file = dir.filePath(QStringLiteral("bomb.xlsx"));
            QVERIFY(fixtures::writeZip(file, {{"xl/worksheets/sheet1.xml", fixtures::sheetXml(QByteArray(48 << 20, ' '))}}));
        } else if (kind == QLatin1String("gbk")) {
            file = dir.filePath(QStringLiteral("gbk.csv"));
            QVERIFY(fixtures::writeFile(file, "\xBF\xA8\xBA\xC5,\xD0\xD5\xC3\xFB\r\nG1,\xD5\xC5\xC8\xFD\r\n"));
        } else {
            // Row 2 is sound and row 3 breaks the limit, so an import that stored rows as it read
            // them would leave N1 behind.
            file = csv(QStringLiteral("long.csv"), "N1,a\r\nN2," + QByteArray(40000, 'y') + "\r\n");
        }
        sheets::SheetImport import = importer(QStringLiteral("P_VIP"));
        const auto result = import.run(file);
        // Failed stands for a file that cannot be read through, as opposed to Refused, where the
        // file is sound but some of its rows are not.
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY2(result.error.contains(says), qPrintable(result.error));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP")), 1);
        // Nothing stays staged on the server for a later batch.
        qint64 held = -1;
        QString error;
        // The list is empty, so the call adds nothing and is made for the count it gives back.
        // held starts at -1, so the 0 must have come from the server.
        QVERIFY(session.dm->SocketCon->stage({}, false, &held, &error));
        QCOMPARE(held, 0);
    }

    void cancelledImportStoresNothing()
    {
        resetShop();
        QByteArray rows;
        // arg() replaces both places marked %1, giving lines such as C7,会员7.
        for (int i = 0; i < 2500; ++i)
            rows += QStringLiteral("C%1,会员%1\r\n").arg(i).toUtf8();
        sheets::SheetImport import = importer(QStringLiteral("P_VIP"));
        int calls = 0;
        import.progress = [&calls](double, int read) {
            // Returning false asks the import to stop. That happens once 2200 of the 2500 rows are
            // read, so there is work to undo and the end has not been reached.
            ++calls;
            return read < 2200;   // two parts are staged by then
        };
        const auto result = import.run(csv(QStringLiteral("many.csv"), rows));
        QCOMPARE(result.outcome, Outcome::Cancelled);
        // More than one call shows that progress is reported along the way and that the first
        // report did not end the import.
        QVERIFY(calls > 1);
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP")), 1);
        qint64 held = -1;
        QString error;
        QVERIFY(session.dm->SocketCon->stage({}, false, &held, &error));
        QCOMPARE(held, 0);
        // And the same file, not cancelled, stores every row in one go.
        import.progress = {};
        // The same object is run a second time, so a cancelled run must not leave anything in it,
        // or on the server, that gets into the next one.
        QCOMPARE(import.run(csv(QStringLiteral("many.csv"), rows)).outcome, Outcome::Stored);
        // The 2500 rows of the file and the seeded member.
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP")), 2501);
    }

    void templateProblemsAreSaidBeforeAnythingIsRead_data()
    {
        QTest::addColumn<QStringList>("mapping");
        QTest::addColumn<QString>("says");
        // The mapping is written in the short form of writeTemplate: a bare name takes its sheet
        // column, a name with '=' a fixed value. Both forms are tried for the barred fields, since
        // either would set them.
        QTest::newRow("a column the table lacks") << QStringList{QStringLiteral("P_VIP"), QStringLiteral("NoSuchColumn")}
                                                  << "不在表 P_VIP 中";
        QTest::newRow("a password from the sheet") << QStringList{QStringLiteral("P_VIP"), QStringLiteral("VIPPWD")} << "密码";
        QTest::newRow("a password as fixed value") << QStringList{QStringLiteral("P_VIP"), QStringLiteral("VIPPWD=123456")}
                                                   << "密码";
        // A fixed value is checked against its field's type like a cell, but once and as a fault
        // of the template, not as a refusal of every row.
        QTest::newRow("a fixed value that is no amount")
            << QStringList{QStringLiteral("P_VIP"), QStringLiteral("Discount=很多")} << "不是金额";
        // An empty list stands for no template file at all; the test then writes none.
        QTest::newRow("no template at all") << QStringList() << "找不到导入模版";
        // Balances, points, uses and spending change only with the movements that explain them.
        for (const char *column : {"VIPMoney", "VIPRecord", "VIPNoRecord", "VIPUseRecord", "VIPTotal", "VIPUseTimes"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 from the sheet").arg(QLatin1String(column))))
                << QStringList{QStringLiteral("P_VIP"), QString::fromLatin1(column)} << "不能从表格导入";
            QTest::newRow(qPrintable(QStringLiteral("%1 as fixed value").arg(QLatin1String(column))))
                << QStringList{QStringLiteral("P_VIP"), QString::fromLatin1(column) + QStringLiteral("=500")}
                << "不能从表格导入";
        }
    }
    void templateProblemsAreSaidBeforeAnythingIsRead()
    {
        QFETCH(QStringList, mapping);
        QFETCH(QString, says);
        resetShop();
        QString error;
        const QString qpt = dir.filePath(QStringLiteral("bad.qpt"));
        // All cases share this file name. Without the removal, the case with no template would
        // find the one left by the case before it.
        QFile::remove(qpt);
        if (!mapping.isEmpty())
            QVERIFY2(writeTemplate(appDir(), qpt, mapping, &error), qPrintable(error));
        sheets::SheetImport import = importer(QStringLiteral("P_VIP"));
        import.templatePath = qpt;
        // The sheet itself has nothing wrong with it, so the failure has to come from the
        // template.
        const auto result = import.run(csv(QStringLiteral("bad.csv"), "N1,123456\r\n"));
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY2(result.error.contains(says), qPrintable(result.error));
        QCOMPARE(count(QStringLiteral("SELECT count(*) FROM P_VIP")), 1);
    }
};

// Unlike the tests of plain files this one builds a DataGrid for the export, so it needs an
// application with a GUI.
QTEST_MAIN(TestSheetImport)
#include "tst_sheetimport.moc"
