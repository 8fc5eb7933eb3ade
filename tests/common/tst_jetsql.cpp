/*
 * Checks the translation of Access (Jet) SQL into SQLite's dialect in three ways: text against
 * text, random statements whose strings must survive, and statements run on a small shop.
 * initTestCase() copies the shop template, opens it as m_db and adds a few rows, on which the
 * expected results of the later tests rest. m_db is given Jet SQL and translates it itself;
 * jet::translate() is called directly where the text matters. statements() rolls every row back,
 * so rows do not depend on each other.
 */
#include "common/Currency.h"
#include "common/JetSql.h"
#include "common/SqliteDb.h"
#include "support/ShopTemplate.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// The Jet dialect: one table of translations and one table of statements run on a small shop.
// Add a row for every case found.
class TestJetSql : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the database is gone before its folder is
    // removed.
    SqliteDb m_db;

    // Turns a cell into the text used in the expected column. The type of the value decides the
    // form, so a yes/no column that came back as a plain number would show as 1 and not as true.
    static QString text(const QVariant &v)
    {
        // Null gets a word of its own, because an empty text prints as nothing and the two must
        // not look alike.
        if (!v.isValid() || v.isNull())
            return QStringLiteral("NULL");
        // The type id of Currency is given out at run time and cannot be a case label, so it is
        // tested before the switch.
        if (v.metaType().id() == qMetaTypeId<Currency>())
            return v.value<Currency>().toPlainString();
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case QMetaType::Double:
            // Fifteen significant digits hide binary noise: 0.1 + 0.2 prints as 0.3.
            return QString::number(v.toDouble(), 'g', 15);
        default:
            return v.toString();
        }
    }

    // Cells are joined by a bar and rows by a semicolon and a blank, so two rows of one cell read
    // "Y001; Y002". No rows give an empty text.
    static QString rowsText(const DataPacket &p)
    {
        QStringList rows;
        for (const Row &row : p.rows) {
            QStringList cells;
            for (const QVariant &v : row)
                cells << text(v);
            rows << cells.join(u'|');
        }
        return rows.join(QStringLiteral("; "));
    }

    // Inserts one row with its values bound, so dates, booleans and Currency pass through m_db's
    // own conversion. The table and column names go into the text as they are. QVERIFY2 returns
    // only from this helper: after a failure the caller goes on, but the test is still marked as
    // failed.
    void add(const char *table, const QStringList &columns, const QVariantList &values)
    {
        QStringList marks;
        // One mark for each column; values must hold as many items in the same order.
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        QString error;
        const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                                .arg(QLatin1String(table), columns.join(u','), marks.join(u','));
        QVERIFY2(m_db.exec(sql, values, nullptr, &error), qPrintable(error));
    }

private slots:
    // Qt Test calls this once before the other tests, and if it fails it runs none of them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The tests write, so they work on a copy and leave the template as it is.
        const QString path = copyShopTemplate(m_dir.path());
        QVERIFY(!path.isEmpty());
        QString error;
        QVERIFY2(m_db.open(path, SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));

        const QStringList vip{"P_VIP", "P_Code", "VIPName", "VIPType", "VIPMobile", "VIPTel", "VIPBirthDate", "isXQ",
                              "EndDate", "VIPMoney", "ResumeVIP"};
        // ResumeVIP is an empty text here and Null for A003 below; the rows "empty text" and "IS
        // NULL" rely on that difference.
        add("P_VIP", vip, {"0001", "CARD-AB", QString::fromUtf8("张三"), QString::fromUtf8("储值卡"), "13800000001", "555",
                           QDate(1990, 3, 15), true, QDate(2024, 2, 10), QVariant::fromValue(Currency::fromInt(100)), ""});
        // The card code is in lower case on purpose: a query for CARD-CD has to find it.
        add("P_VIP", vip, {"0002", "card-cd", QString::fromUtf8("李四"), QString::fromUtf8("计次卡"), "13800000002", "556",
                           QDate(1985, 12, 1), false, QVariant(), QVariant::fromValue(Currency::fromInt(0)), "0001"});
        // The customer with the gaps: no telephone, birth date or balance. The Null cases of &, Nz
        // and Year read this row.
        add("P_VIP", vip, {"A003", "", "Tom", QString::fromUtf8("储值卡"), "13900000003", QVariant(), QVariant(), true,
                           QDate(2025, 6, 30), QVariant(), QVariant()});
        const QStringList line{"YID", "VIPAut_ID", "P_VIP", "YDate", "Total", "KID", "MRemark"};
        // Two in the afternoon on the last day of January, which a range ending at #2024-01-31#
        // misses. The remark looks like a date mark and a TOP clause but is only text.
        add("D_YW", line, {"Y001", 1, "0001", QDateTime(QDate(2024, 1, 31), QTime(14, 0)),
                           QVariant::fromValue(*Currency::parse("30.5")), 1, "#1 top 5"});
        add("D_YW", line, {"Y002", 1, "0001", QDateTime(QDate(2024, 1, 15), QTime(9, 0)),
                           QVariant::fromValue(Currency::fromInt(20)), 2, "it's"});
        // Given as a date without a time, it counts as midnight. With it the three totals are 30.5
        // + 20 + 12.25 = 62.75.
        add("D_YW", line, {"Y003", 2, "0002", QDate(2024, 2, 1), QVariant::fromValue(*Currency::parse("12.25")), 3,
                           QVariant()});
        // An operator who is not a system one, beside the system operator 00 of the template, so
        // that deleting by isSys has one row to take and one to keep.
        add("B_User", {"U_ID", "U_Name", "isSys"}, {"01", QString::fromUtf8("收银员"), false});
    }

    void translation_data()
    {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QString>("sqlite");
        auto row = [](const char *name, const char *jet, const char *sqlite) {
            QTest::newRow(name) << QString::fromUtf8(jet) << QString::fromUtf8(sqlite);
        };
        row("date literal", "select * from t where d >= #2024-1-5#", "select * from t where d >= '2024-01-05 00:00:00'");
        row("date and time literal", "select * from t where d < #2024-01-05 7:08#",
            "select * from t where d < '2024-01-05 07:08:00'");
        row("US date literal", "select #1/31/2024 2:00:00 PM#", "select '2024-01-31 14:00:00'");
        // Jet counts days from 1899-12-30, so a time without a date falls on that day.
        row("time alone is day zero", "select #14:30#", "select '1899-12-30 14:30:00'");
        row("not a date is left for SQLite", "select #abc#", "select #abc#");
        // 30 February has the shape of a date but is none. It stays as written, so SQLite reports
        // an error instead of the query running with some other day.
        row("impossible date is left", "select #2024-02-30#", "select #2024-02-30#");
        row("date in a string untouched", "select * from t where a = '#2024-01-01#'",
            "select * from t where a = '#2024-01-01#'");
        row("doubled quote in a string", "select 'it''s #1# top 2' from t", "select 'it''s #1# top 2' from t");
        // TOP stands at the front and LIMIT has to stand at the end of the same select, after its
        // ORDER BY, so the number is carried along until that select ends.
        row("top", "select top 5 a from t order by a", "select a from t order by a LIMIT 5");
        row("distinct top", "select distinct top 5 a from t", "select distinct a from t LIMIT 5");
        row("top before a semicolon", "select top 1 a from t;", "select a from t LIMIT 1 ;");
        // Here the select ends at its closing parenthesis; a LIMIT behind it would cut the outer
        // rows instead.
        row("top in a sub-select", "select a from t where b in (select top 1 c from u order by c)",
            "select a from t where b in (select c from u order by c LIMIT 1 )");
        row("top inside and outside", "select top 3 a from t where b in (select top 1 c from u) order by a",
            "select a from t where b in (select c from u LIMIT 1 ) order by a LIMIT 3");
        // Each level keeps its own number. The innermost select ends first, so 1, 2, 3 on the way
        // in come out as 3, 2, 1.
        row("tops nested three deep", "select top 1 a from (select top 2 b from (select top 3 c from u) v) w",
            "select a from (select b from (select c from u LIMIT 3 ) v LIMIT 2 ) w LIMIT 1");
        // The number belongs to the first member only, so UNION ends it just as a parenthesis
        // would.
        row("top of a union member ends at the union", "select top 1 a from t union select b from u",
            "select a from t LIMIT 1 union select b from u");
        row("top after an unclosed parenthesis", "select (select top 1 a from t", "select (select a from t LIMIT 1");
        // Placed after the comment, the LIMIT would be part of it and have no effect.
        row("top before a trailing comment", "select top 2 a from t -- the first two", "select a from t LIMIT 2 -- the first two");
        // Two insertions meet at the end of the statement: the parenthesis that closes jet_concat
        // has to come before LIMIT.
        row("top with a concatenation at the end", "select top 1 a from t order by a & b",
            "select a from t order by jet_concat(a , b) LIMIT 1");
        // LIMIT takes a number of rows, not a share. Left alone, the statement fails in SQLite, as
        // errors() checks, rather than returning 5 rows.
        row("top percent is not rewritten", "select top 5 percent a from t", "select top 5 percent a from t");
        // Without a number behind it, top is an ordinary name.
        row("top as a column", "select top from t", "select top from t");
        row("quoted identifiers untouched", "select [top], \"top 5\", [Left], `True` from [True]",
            "select [top], \"top 5\", [Left], `True` from [True]");
        row("booleans", "update t set a = True, b = false where c = TRUE", "update t set a = 1, b = 0 where c = 1");
        // After a dot the word is a column name, whatever it spells.
        row("qualified column named true", "select t.true from t", "select t.true from t");
        // A name is replaced only where an opening parenthesis follows, and the $ of LEFT$ goes
        // with it.
        row("functions renamed", "select Left(a, 2), LEFT$(a,1), format(d, 'yyyy'), IsNull(x) from t",
            "select jet_left(a, 2), jet_left(a,1), jet_format(d, 'yyyy'), jet_isnull(x) from t");
        // An empty argument list marks Jet's Date(); with an argument it is SQLite's own date()
        // and stays.
        row("SQLite's date() untouched", "select date('now'), Date(), Now()", "select date('now'), jet_date(), jet_now()");
        row("left join untouched", "select a from t left join u on t.x = u.x", "select a from t left join u on t.x = u.x");
        // A parenthesis follows here too, but after INTO the word names a table and the
        // parenthesis opens its column list.
        row("table named like a function", "insert into Left (a) values (1)", "insert into Left (a) values (1)");
        row("comments untouched", "select 1 -- top 1 #2024-01-01# a & b\n", "select 1 -- top 1 #2024-01-01# a & b");
        // A chain becomes one call with all its operands, not calls inside calls.
        row("concatenation chain", "select a & b & c from t", "select jet_concat(a , b , c) from t");
        // The operands of & reach over + and *, so "a + 1" and "b * 2" go in whole.
        row("concatenation binds looser than arithmetic", "select a + 1 & b * 2 from t",
            "select jet_concat(a + 1 , b * 2) from t");
        row("concatenation of calls, groups, signs", "select f(x) & (y) & -z from t",
            "select jet_concat(f(x) , (y) , -z) from t");
        // A comparison binds looser than &, so it ends the last operand: 'y' stays outside the
        // call.
        row("concatenation before a comparison", "select * from t where a & 'x' = 'y'",
            "select * from t where jet_concat(a , 'x') = 'y'");
        row("concatenation of qualified names", "select t.a & [u].b as c from t",
            "select jet_concat(t.a , [u].b) as c from t");
        // LIKE ends the operand on its right side in the same way, so the pattern is joined first
        // and then compared.
        row("concatenation with parameters", "where a like '%' & ? & '%'", "where a like jet_concat('%' , ? , '%')");
        row("concatenation inside an argument", "select Left(a & b, 2) from t", "select jet_left(jet_concat(a , b), 2) from t");
        // The last operand is missing, so the whole chain stays as written and no half-built call
        // is produced.
        row("concatenation chain that never ends", "select a & b & from t", "select a & b & from t");
        row("delete star", "DELETE * FROM t", "DELETE FROM t");
        row("plain statement unchanged", "select * from P_VIP where 1<>1", "select * from P_VIP where 1<>1");
    }

    void translation()
    {
        QFETCH(QString, jet);
        QFETCH(QString, sqlite);
        // Blanks are evened out on both sides because the spacing around a rewritten part does not
        // matter. Strings are compared exactly in stringsSurviveAnyStatement().
        QCOMPARE(jet::translate(jet).simplified(), sqlite.simplified());
    }

    // Whatever surrounds them, quoted strings come out as they went in, in order.
    void stringsSurviveAnyStatement()
    {
        // The fixed seed gives the same 3000 statements on each run, so a failure can be repeated.
        QRandomGenerator random(20240131);
        // The pieces are words and marks the translator looks for, among them a lone # and single
        // parentheses, so many of the statements are broken. The strings must survive those as
        // well.
        const QStringList fragments{"select", "top", "3", "distinct", "from", "t", "where", "(", ")", "&", "+", "*",
                                    "#2024-01-05#", "#", "true", "Format", "Left", "in", ",", ";", "a.b", "?", "1<>1",
                                    "and", "like", "union", "DELETE", "mod", "#1/2/2024 3:04 PM#", "=", " ", "x1"};
        // Each string but the empty one holds something that is rewritten or has a meaning outside
        // quotes, such as a date, TOP, & or the start of a comment.
        const QStringList literals{"'#2024-01-01#'", "'top 5'", "'a & b'", "'it''s'", "'Left(x)'", "'true'", "''",
                                   "'select top 1 * from t'", "'# -- /*'"};
        for (int round = 0; round < 3000; ++round) {
            QString sql;
            QStringList inserted;
            const int pieces = 1 + int(random.bounded(12));
            for (int i = 0; i < pieces; ++i) {
                if (random.bounded(3) == 0) {
                    inserted << literals[random.bounded(int(literals.size()))];
                    sql += inserted.last();
                } else {
                    sql += fragments[random.bounded(int(fragments.size()))];
                }
                // Half of the pieces get no blank after them, so words run together and two
                // strings may touch. 'top 5' next to 'true' then reads as one string with a
                // doubled quote, and its text must still come out unchanged.
                sql += random.bounded(2) ? QStringLiteral(" ") : QString();
            }
            const QString out = jet::translate(sql);
            qsizetype from = 0;
            for (const QString &literal : std::as_const(inserted)) {
                // The search starts behind the previous hit, which checks the order and keeps one
                // place in the output from counting for two strings.
                const qsizetype at = out.indexOf(literal, from);
                QVERIFY2(at >= 0, qPrintable(sql + QStringLiteral("  ->  ") + out));
                from = at + literal.size();
            }
        }
    }

    void mainTable_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("table");
        QTest::newRow("plain") << "select * from P_VIP where 1<>1" << "P_VIP";
        QTest::newRow("alias") << "select V.* from P_VIP V where V.Aut_ID=1" << "P_VIP";
        // Jet puts joins in parentheses, so the first name inside them counts.
        QTest::newRow("Jet join") << "select a from (D_YW D inner join P_VIP V on V.Aut_ID=D.VIPAut_ID)" << "D_YW";
        // The FROM of a sub-select in the column list comes first in the text but must not be
        // taken for the outer one.
        QTest::newRow("sub-select in the list") << "select (select max(x) from u) as m from t" << "t";
        QTest::newRow("bracketed") << "select * from [B User]" << "B User";
        // The outer FROM names no table of its own, so the answer is empty and not the table
        // inside.
        QTest::newRow("sub-select in FROM") << "select * from (select * from t)" << "";
        QTest::newRow("no FROM") << "select 1" << "";
        QTest::newRow("FROM in a string") << "select 'from x' from y" << "y";
    }

    void mainTable()
    {
        QFETCH(QString, sql);
        QFETCH(QString, table);
        QCOMPARE(jet::mainTable(sql), table);
    }

    void identifiers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("table") << "P_VIP" << true;
        QTest::newRow("leading underscore") << "_x1" << true;
        // Letters are not limited to ASCII, unlike the digits that Currency takes.
        QTest::newRow("Chinese") << QString::fromUtf8("会员") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("leading digit") << "1a" << false;
        QTest::newRow("blank") << "a b" << false;
        // A name cannot be bound as a parameter and has to be put into the text, so whatever could
        // end the name is refused.
        QTest::newRow("statement") << "a;drop table t" << false;
        QTest::newRow("quote") << "a\"b" << false;
        QTest::newRow("dot") << "t.a" << false;
    }

    void identifiers()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(jet::isIdentifier(name), valid);
    }

    void quotedIdentifierIsOneName()
    {
        // A quote inside the name is doubled, as SQL asks for.
        QCOMPARE(jet::quoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
        DataPacket p;
        QString error;
        // Had the inner quote ended the name, the rest would be read as a FROM clause and a
        // comment. The column coming back under the full text shows that it stayed one name,
        // through the translation as well.
        QVERIFY2(m_db.query(QStringLiteral("select 1 as ") + jet::quoteIdentifier(QStringLiteral("x\" from P_VIP --")),
                            {}, &p, &error),
                 qPrintable(error));
        QCOMPARE(p.fields.value(0).name, QStringLiteral("x\" from P_VIP --"));
    }

    // Each row runs in a transaction that is rolled back: `jet` alone is a query; with `check`,
    // `jet` is executed and `check` gives the result.
    void statements_data()
    {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        // The expected result is passed before the two optional arguments but stored after them,
        // so the order here differs from that of the columns.
        auto row = [](const char *name, const char *jet, const char *expected, const QVariantList &params = {},
                      const char *check = "") {
            QTest::newRow(name) << QString::fromUtf8(jet) << params << QString::fromUtf8(check) << QString::fromUtf8(expected);
        };
        // dates
        row("BETWEEN misses the afternoon of the last day",
            "select YID from D_YW where YDate between #2024-01-01# and #2024-01-31# order by YID", "Y002");
        // The literal #2024-01-31# means midnight, so Y001 at 14:00 lies behind it. A limit below
        // the next day takes in the whole 31st and still leaves out Y003, which is at midnight of
        // 1 February.
        row("a range to the next day finds it",
            "select YID from D_YW where YDate >= #2024-01-01# and YDate < #2024-02-01# order by YID", "Y001; Y002");
        // YDate is compared as text, so a bound date has to take the same form as a translated
        // literal.
        row("bound dates work as literals", "select YID from D_YW where YDate >= ? and YDate < ? order by YID",
            "Y001; Y002", {QDate(2024, 1, 1), QDate(2024, 2, 1)});
        row("literal with a time", "select YID from D_YW where YDate = #2024-01-31 14:00:00#", "Y001");
        row("US literal with PM", "select YID from D_YW where YDate = #1/31/2024 2:00:00 PM#", "Y001");
        row("month of a literal", "select month(#2024-03-05#) as m", "3");
        // Only the month and the day are compared, not the year: 15 March lies between the 10th
        // and the 20th. A003 has no birth date and drops out, as Null matches no condition.
        row("birthday reminder",
            "select P_VIP from P_VIP where (VIPBirthDate is not NUll) and  month(VIPBirthDate) between "
            "month(#2024-03-10#) and month(#2024-03-20#) and Day(VIPBirthDate) Between Day(#2024-03-10#) and "
            "Day(#2024-03-20#)",
            "0001");
        // 0001 ended on 2024-02-10. A003 has isXQ set too but runs until 2025, and 0002 does not
        // have it set.
        row("expiring cards", "Select P_VIP from P_VIP where isXQ=true and EndDate<=#2024-03-11# order by P_VIP", "0001");
        // TOP
        row("version check", "select top 1 * from S_Sys order by Aut_ID", "1|5");
        row("TOP outside", "select top 2 YID from D_YW order by YID desc", "Y003; Y002");
        // The sub-select sorts Y002 and Y001 downwards and keeps Y002. Without its limit both rows
        // would come back.
        row("TOP in a sub-select",
            "select YID, P_VIP from D_YW where YID in (select distinct top 1 YID from D_YW where P_VIP='0001' order "
            "by YID desc) order by YID",
            "Y002|0001");
        // The inner select keeps Y001 and Y002, and the outer one takes the last of them. With the
        // two numbers swapped the answer would be Y001.
        row("TOP inside and outside",
            "select top 1 YID from D_YW where YID in (select top 2 YID from D_YW order by YID) order by YID desc",
            "Y002");
        row("string holding # and top", "select count(*) from D_YW where MRemark = '#1 top 5'", "1");
        row("identifier named top", "select [KID] as [top] from D_YW where YID='Y001'", "1");
        row("apostrophe in a string", "select YID from D_YW where MRemark = 'it''s'", "Y002");
        // booleans
        row("false literal", "select count(*) from P_VIP where isXQ=false", "1");
        // Two customers have isXQ set already, so the update makes it three. This also shows that
        // True is stored as the value a later comparison with true finds.
        row("true literal written", "update P_VIP set isXQ=True where P_VIP='0002'", "3", {},
            "select count(*) from P_VIP where isXQ=true");
        row("yes/no reads as a boolean", "select isSys from B_User order by U_ID", "true; false");
        row("clearing keeps system operators", "Delete From B_User where isSys=false", "00", {},
            "select U_ID from B_User");
        // text comparison
        row("= ignores case", "select VIPName from P_VIP where P_VIP='a003'", "Tom");
        row("= ignores case on card codes", "select P_VIP from P_VIP where P_Code = 'CARD-CD'", "0002");
        row("LIKE ignores case", "select P_VIP from P_VIP where VIPName like 't%'", "A003");
        // The operands of & include a bound value, and the lower-case y00 has to match the stored
        // Y001 to Y003.
        row("LIKE with a bound part", "select distinct YID from D_YW where YID like '%' & ? & '%' order by YID",
            "Y001; Y002; Y003", {"y00"});
        // The wildcards are % and _ here, so the star is a plain character and Tom is not found.
        row("star is no wildcard", "select count(*) from P_VIP where VIPName like 'T*'", "0");
        row("empty text", "select P_VIP from P_VIP where ResumeVIP = ''", "0001");
        row("IS NULL", "select P_VIP from P_VIP where ResumeVIP is null", "A003");
        // catalogue
        row("MSysObjects lists the user tables", "Select count(*) from MSysObjects where Type=1 and flags=0", "27");
        row("MSysObjects finds a name in any case",
            "select Name from MSysObjects where Type=1 and Flags=0 and Name=?", "P_VIP", {"p_vip"});
        // inserts from selects
        row("rights completed from two tables",
            "Insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isSys, isUse) select U.Aut_ID, M.M_ID, "
            "M.MType, M.MName, M.MTag, U.isSys, U.isSys from B_User U, S_Model M where M.M_ID not in (select R.M_ID "
            "from B_UserRight R where R.UserAut_ID=U.Aut_ID) order by U.Aut_ID, M.M_ID",
            "36|18", {}, "select count(*), sum(isUse) from B_UserRight");
        row("DELETE *", "Delete * From D_YW where YID='Y003'", "2", {}, "select count(*) from D_YW");
        // aggregates, IN
        row("MAX as a name", "Select Max(KID) as ICount from D_YW", "3");
        row("COUNT and SUM", "select count(*) as n, sum(Total) as t from D_YW", "3|62.75");
        row("MAX of dates is a date", "select max(YDate) as d from D_YW", "2024-02-01 00:00:00");
        // The three lines belong to customers 1 and 2, which leaves A003 alone.
        row("NOT IN a sub-select", "select P_VIP from P_VIP where Aut_ID not in (select VIPAut_ID from D_YW)", "A003");
        row("DISTINCT", "select distinct P_VIP from D_YW order by P_VIP", "0001; 0002");
        // concatenation
        row("& joins text", "select VIPName & '-' & P_VIP as x from P_VIP where P_VIP='0001'", "张三-0001");
        // SQLite's own || gives Null as soon as one side is Null, which is why & goes through
        // jet_concat.
        row("& takes Null as empty", "select VIPTel & 'x' as x from P_VIP where P_VIP='A003'", "x");
        // Only when no operand has a value is the result Null and not an empty text.
        row("& of Nulls is Null", "select VIPTel & VIPTel as x from P_VIP where P_VIP='A003'", "NULL");
        row("& after arithmetic", "select 'a' & 1+2 as x", "a3");
        row("& in a condition", "select P_VIP from P_VIP where P_VIP & 'x' = '0001x'", "0001");
        // functions
        row("Format of a date", "select Format(#2024-03-05 14:07:09#, 'yyyy-mm-dd hh:nn:ss')", "2024-03-05 14:07:09");
        row("Format with Chinese literals", "select Format(YDate, 'yyyy年mm月dd日') from D_YW where YID='Y001'",
            "2024年01月31日");
        // mm means the month in other places; right after the hours it is the minutes, 07 and not
        // 03.
        row("Format: m after h is minutes", "select Format(#2024-03-05 14:07:09#, 'hh:mm')", "14:07");
        // SQLite takes double quotes for a name first and for a string only if no such column
        // exists. The pattern has to arrive as text all the same.
        row("Format in double quotes", "select Format(YDate, \"yyyy-mm\") from D_YW where YID='Y001'", "2024-01");
        // Days, months and years of stored times (the grouping of day reports), and a text shaped
        // like one that is no day, which goes the general way and comes back unchanged.
        row("Format of a stored day", "select Format(YDate, 'YYYY-MM-DD') & '|' & Format(YDate, 'yyyy') from D_YW where YID='Y001'",
            "2024-01-31|2024");
        row("Format of no day", "select Format('2024-02-30 10:00:00', 'yyyy-mm-dd')", "2024-02-30 10:00:00");
        // -2.345 is a tie and goes to the even digit, -2.34. -0.001 rounds to zero and loses its
        // minus sign. # leaves out a zero before the point where 0 writes it, and the part after a
        // semicolon is the pattern for negative numbers, so -5 becomes (5).
        row("Format of numbers",
            "select Format(1234.5, '#,##0.00'), Format(0.5, '#.00'), Format(-2.345, '0.00'), Format(0.256, '0.0%'), "
            "Format(-0.001, '0.00'), Format(5, '0;(0)'), Format(-5, '0;(0)')",
            "1,234.50|.50|-2.34|25.6%|0.00|5|(5)");
        row("Format by name", "select Format(Total, 'Currency'), Format(YDate, 'Short Date') from D_YW where YID='Y001'",
            "￥30.50|2024-01-31");
        row("Format of Null", "select Format(Null, '0.00')", "NULL");
        // Positions count from 1, and Mid without a length runs to the end of the text.
        row("Left, Right, Mid", "select Left('abcdef', 2), Right('abcdef', 2), Mid('abcdef', 2, 3), Mid('abcdef', 4)",
            "ab|ef|bcd|def");
        // Characters are counted, not bytes: the text has 4 but takes 8 bytes in UTF-8. A number
        // is measured by its text, so 12.5 gives 4.
        row("Len counts characters", "select Len('中文ab'), Len(12.5), Len(Null)", "4|4|NULL");
        // Val skips blanks, even between digits, and stops at the first character that fits no
        // number: ' 1 2abc' gives 12, and a text without a number gives 0. &H marks hexadecimal,
        // so &H1F is 31.
        row("Val", "select Val(' 1 2abc'), Val('3.5e1'), Val('abc'), Val('&H1F'), Val('-0.5')", "12|35|0|31|-0.5");
        row("CStr, UCase, LCase, Trim", "select CStr(12.5), UCase('abc'), LCase('ABC'), Trim('  a b  ')",
            "12.5|ABC|abc|a b");
        // The result counts from the start of the text even when the search begins later: from
        // position 4 the c is still found at 6. The last argument 0 asks for an exact comparison,
        // which passes over the small c at 3.
        row("InStr", "select InStr('abcABC', 'C'), InStr(4, 'abcABC', 'c'), InStr(1, 'abcABC', 'C', 0), InStr('abc', 'z')",
            "3|6|6|0");
        // Nz without a second argument turns Null into an empty text, hence nothing after the last
        // bar. IsNull gives 1 or 0.
        row("IIf, IsNull, Nz", "select IIf(1>2, 'y', 'n'), IsNull(Null), IsNull(0), Nz(Null, 5), Nz(VIPTel) from P_VIP "
                               "where P_VIP='A003'",
            "n|1|0|5|");
        // A day that the target month lacks is cut to its last day: 31 January plus a month is 29
        // February 2024, and 29 February less a year is 28 February 2023. Adding 10 hours to 20:00
        // moves on to the next day.
        row("DateAdd",
            "select DateAdd('d', 1, #2024-01-31#), DateAdd('m', 1, #2024-01-31#), DateAdd('yyyy', -1, #2024-02-29#), "
            "DateAdd('h', 10, #2024-01-31 20:00:00#)",
            "2024-02-01 00:00:00|2024-02-29 00:00:00|2023-02-28 00:00:00|2024-02-01 06:00:00");
        // What counts is the boundaries crossed, not the time gone by: two hours over midnight are
        // 1 day, one minute over the full hour is 1 hour. Weeks start on Sunday, so Saturday the
        // 6th to Sunday the 7th is 1 week. A second date before the first gives a negative number.
        row("DateDiff counts boundaries",
            "select DateDiff('d', #2024-01-31 23:00:00#, #2024-02-01 01:00:00#), DateDiff('yyyy', #2023-12-31#, "
            "#2024-01-01#), DateDiff('m', #2024-01-31#, #2024-03-01#), DateDiff('h', #2024-01-01 10:59:00#, "
            "#2024-01-01 11:00:00#), DateDiff('ww', #2024-01-06#, #2024-01-07#), DateDiff('d', #2024-01-02#, #2024-01-01#)",
            "1|1|2|1|1|-1");
        row("parts of a stored time",
            "select Year(YDate), Month(YDate), Day(YDate), Hour(YDate), Minute(YDate), Second(YDate) from D_YW where "
            "YID='Y001'",
            "2024|1|31|14|0|0");
        row("date parts of Null", "select Month(Null), Year(VIPBirthDate) from P_VIP where P_VIP='A003'", "NULL|NULL");
        // Date() is the local day with a midnight time, the form in which stored days are kept.
        // With both in that fixed-width form, comparing them as text also puts them in the order
        // of time.
        row("Date and Now", "select Date() = date('now', 'localtime') || ' 00:00:00', Now() >= Date()", "1|1");
    }

    void statements()
    {
        QFETCH(QString, jet);
        QFETCH(QVariantList, params);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        QString error;
        QVERIFY2(m_db.begin(&error), qPrintable(error));
        DataPacket result;
        bool ok;
        // Without a check the statement is itself the query. Otherwise it is run first, and the
        // check reads its effect inside the same transaction.
        if (check.isEmpty()) {
            ok = m_db.query(jet, params, &result, &error);
        } else {
            ok = m_db.exec(jet, params, nullptr, &error) && m_db.query(check, {}, &result, &error);
        }
        // Comes before the checks because a failed QVERIFY2 returns at once; the transaction would
        // stay open and the next row could not begin its own.
        m_db.rollback();
        QVERIFY2(ok, qPrintable(error + QStringLiteral(" in ") + jet::translate(jet)));
        QCOMPARE(rowsText(result), expected);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("jet");
        QTest::addColumn<QString>("message");
        // Positions start at 1, so 0 is an error as in Jet and not a quiet empty result.
        QTest::newRow("Mid from 0") << "select Mid('abc', 0)" << "Invalid procedure call";
        QTest::newRow("Left of a negative count") << "select Left('abc', -1)" << "Invalid procedure call";
        QTest::newRow("unknown interval") << "select DateAdd('x', 1, #2024-01-01#)" << "Invalid procedure call";
        // The translation leaves the text alone, so the complaint comes from SQLite, which knows
        // no token that starts with #.
        QTest::newRow("not a date literal") << "select #abc#" << "unrecognized token";
        QTest::newRow("TOP PERCENT") << "select top 5 percent * from P_VIP" << "syntax error";
    }

    void errors()
    {
        QFETCH(QString, jet);
        QFETCH(QString, message);
        DataPacket result;
        QString error;
        QVERIFY(!m_db.query(jet, {}, &result, &error));
        // Only part of the message is compared, so text around it is allowed.
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestJetSql)
#include "tst_jetsql.moc"
