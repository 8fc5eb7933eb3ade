/*
 * Checks that filter inputs turn into SQL conditions by running those conditions on a real SQLite
 * table and comparing the ids of the rows found. initTestCase creates the Goods table once and
 * reads its column names, which each ConditionBuilder receives as the columns it may use. The data
 * rows pair inputs with expected ids, and run() joins a condition to a select and returns the ids
 * in order. Inputs that cannot be used must make the build fail with an error text instead of
 * giving a condition.
 */
#include "client/core/ConditionBuilder.h"

#include "common/SqliteDb.h"

#include <QTemporaryDir>
#include <QTest>

using Ids = QList<qint64>;
// Lets QTest hold a FilterInput in a data column. The macro specializes a Qt template and so has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FilterInput)

namespace {

// Builds one input. The kind decides what is read, as the rows below show: 1 searches within a
// text, 2 compares a number, 3 matches a day, 5 compares a whole text, and 6 uses checked instead
// of text.
FilterInput input(const char *field, int kind, const QString &text = {}, bool checked = false)
{
    FilterInput in;
    in.fieldName = QString::fromLatin1(field);
    in.dataType = kind;
    in.text = text;
    in.checked = checked;
    return in;
}

} // namespace

class TestConditionBuilder : public QObject
{
    Q_OBJECT

private:
    // Declared before the database so that it is destroyed after it: members go in reverse order,
    // and the folder must not be removed while the file in it is still open.
    QTemporaryDir m_dir;
    SqliteDb m_db;
    QStringList m_columns;

    // Sorting by Aut_ID makes the lists comparable. A failed query returns -1, an id no row has,
    // so that it cannot pass for the empty list some rows expect.
    Ids run(const SqlCondition &condition)
    {
        DataPacket result;
        QString error;
        const QString sql = condition.appendTo(QStringLiteral("select Aut_ID from Goods")) + QStringLiteral(" order by Aut_ID");
        if (!m_db.query(sql, condition.params, &result, &error)) {
            qWarning() << sql << error;
            return {-1};
        }
        Ids ids;
        for (const Row &row : result.rows)
            ids << row.value(0).toLongLong();
        return ids;
    }

private slots:
    // Runs once before the other tests. The five rows get the ids 1 to 5 in the order they are
    // inserted, and the expected lists rely on that, so new rows belong at the end.
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_db.open(m_dir.filePath(QStringLiteral("goods.db")), SqliteDb::OpenMode::ReadWriteCreate, &error),
                 qPrintable(error));
        QVERIFY2(m_db.execNative(QStringLiteral(
                     "CREATE TABLE Goods (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, GName TEXT(50) COLLATE NOCASE,"
                     " GCode TEXT(20) COLLATE NOCASE, Qty INTEGER, Price CURRENCY, BDate DATETIME,"
                     " GType TEXT(20) COLLATE NOCASE, isStop BIT NOT NULL DEFAULT 0);"
                     "INSERT INTO Goods (GName, GCode, Qty, Price, BDate, GType, isStop) VALUES"
                     " ('O''Brien shirt', 'A1', 5, 12.5, '2026-12-14 09:30:00', '衬衫', 0),"
                     " ('50% off', 'A2', 12, 3, '2026-12-14 00:00:00', '西装', 1),"
                     " ('under_score', 'B_1', 12, 12, '2026-12-15 10:00:00', '衬衫', 0),"
                     " ('丝绸衬衫', 'B21', 0, 0.1, NULL, NULL, 1),"
                     " ('5000 off', 'C1', 7, 7, '2026-12-13 23:59:59', '西装', 0);"),
                                 &error),
                 qPrintable(error));
        QList<FieldDef> fields;
        QVERIFY(m_db.tableFields(QStringLiteral("Goods"), &fields, &error));
        for (const FieldDef &f : fields)
            m_columns << f.name;
    }

    void panelInputsFindTheirRows_data()
    {
        QTest::addColumn<QList<FilterInput>>("inputs");
        QTest::addColumn<Ids>("expected");
        const Ids all = {1, 2, 3, 4, 5};
        const QString mask = ConditionBuilder::EmptyDateMask;

        QTest::newRow("no inputs: every row") << QList<FilterInput>{} << all;
        QTest::newRow("text with a quote") << QList<FilterInput>{input("GName", 1, "'")} << Ids{1};
        QTest::newRow("text %% is no wildcard") << QList<FilterInput>{input("GName", 1, "%")} << Ids{2};
        // The percent sign must be taken literally. As a wildcard, 50% would also find '5000 off'
        // in row 5.
        QTest::newRow("text 50%") << QList<FilterInput>{input("GName", 1, "50%")} << Ids{2};
        QTest::newRow("text _ is no wildcard") << QList<FilterInput>{input("GName", 1, "_")} << Ids{3};
        // As a wildcard the underscore would match any one character, and B_1 would find B21 in
        // row 4 too.
        QTest::newRow("code B_1 is not B21") << QList<FilterInput>{input("GCode", 1, "B_1")} << Ids{3};
        QTest::newRow("text backslash") << QList<FilterInput>{input("GName", 1, "\\")} << Ids{};
        QTest::newRow("Chinese text") << QList<FilterInput>{input("GName", 1, "衬衫")} << Ids{4};
        QTest::newRow("text in any case") << QList<FilterInput>{input("gname", 1, "SHIRT")} << Ids{1};
        QTest::newRow("empty text adds nothing") << QList<FilterInput>{input("GName", 1, "")} << all;
        QTest::newRow("whole number") << QList<FilterInput>{input("Qty", 2, "12")} << Ids{2, 3};
        QTest::newRow("amount") << QList<FilterInput>{input("Price", 2, "12.5")} << Ids{1};
        QTest::newRow("small amount") << QList<FilterInput>{input("Price", 2, "0.1")} << Ids{4};
        // Zero is a value to search for and must not be treated like an empty input, which adds no
        // condition.
        QTest::newRow("number zero") << QList<FilterInput>{input("Qty", 2, "0")} << Ids{4};
        // Matches from midnight to the end of the day: 00:00:00 and 09:30:00 on the 14th are in,
        // while 23:59:59 on the 13th and 10:00 on the 15th are out.
        QTest::newRow("date: the whole day") << QList<FilterInput>{input("BDate", 3, "2026-12-14")} << Ids{1, 2};
        QTest::newRow("empty date mask adds nothing") << QList<FilterInput>{input("BDate", 3, mask)} << all;
        QTest::newRow("list equals") << QList<FilterInput>{input("GType", 5, "衬衫")} << Ids{1, 3};
        // The text has to stay one value. If it became part of the SQL, the '1'='1' in it would
        // hold for every row; as a value it equals no GType.
        QTest::newRow("list with a quote") << QList<FilterInput>{input("GType", 5, "x' or '1'='1")} << Ids{};
        QTest::newRow("empty list adds nothing") << QList<FilterInput>{input("GType", 5, "")} << all;
        QTest::newRow("check box on") << QList<FilterInput>{input("isStop", 6, {}, true)} << Ids{2, 4};
        // An unticked box means isStop is 0 and not that the filter is unused, so this kind always
        // narrows the result.
        QTest::newRow("check box off still restricts") << QList<FilterInput>{input("isStop", 6, {}, false)} << Ids{1, 3, 5};
        QTest::newRow("lookup list adds nothing") << QList<FilterInput>{input("GType", 4, "衬衫")} << all;
        QTest::newRow("unknown kind adds nothing") << QList<FilterInput>{input("GType", 9, "衬衫")} << all;
        // The text alone finds rows 2 and 5; the unticked box then drops row 2, whose isStop is 1.
        QTest::newRow("terms joined with and")
            << QList<FilterInput>{input("GName", 1, "off"), input("isStop", 6, {}, false)} << Ids{5};
        QTest::newRow("three kinds together")
            << QList<FilterInput>{input("GType", 5, "衬衫"), input("Qty", 2, "12"), input("BDate", 3, mask)} << Ids{3};
    }

    void panelInputsFindTheirRows()
    {
        QFETCH(QList<FilterInput>, inputs);
        QFETCH(Ids, expected);
        // The same rows whether a text is looked for in the rows or, by key, in the column alone.
        for (const QString &table : {QString(), QStringLiteral("Goods")}) {
            // A new builder for each pass, one without a table and one with Goods, so the two ways
            // of searching are checked independently against the same expected ids.
            ConditionBuilder builder(m_columns);
            builder.setTable(table);
            SqlCondition condition;
            QString error;
            QVERIFY2(builder.build(inputs, &condition, &error), qPrintable(error));
            // Each question mark in the SQL needs exactly one bound value, or the values would go
            // to the wrong places.
            QCOMPARE(condition.params.size(), condition.text.count(u'?'));
            QCOMPARE(run(condition), expected);
        }
    }

    void definitionsThatCannotBeUsedAreRefused_data()
    {
        QTest::addColumn<FilterInput>("in");
        QTest::newRow("unknown column") << input("NoSuch", 1, "x");
        QTest::newRow("column with SQL in it") << input("GName = GName or 1", 1, "x");
        QTest::newRow("quoted column name") << input("\"GName\"", 1, "x");
        QTest::newRow("not a number") << input("Qty", 2, "12abc");
        QTest::newRow("not a date") << input("BDate", 3, "2026-13-01");
        // A partly filled mask is not the empty mask, so it is refused as a bad date and not
        // skipped.
        QTest::newRow("half a date") << input("BDate", 3, "2026-1 -  ");
    }

    void definitionsThatCannotBeUsedAreRefused()
    {
        QFETCH(FilterInput, in);
        ConditionBuilder builder(m_columns);
        SqlCondition condition;
        QString error;
        // A valid input comes first, so this also shows that one bad input fails the whole build
        // and is not just left out.
        QVERIFY(!builder.build({input("GType", 5, "衬衫"), in}, &condition, &error));
        QVERIFY(!error.isEmpty());
    }

    void treeEntryRestrictsItsColumn()
    {
        ConditionBuilder builder(m_columns);
        SqlCondition condition;
        QVERIFY(builder.equals(QStringLiteral("GType"), QStringLiteral("西装"), &condition));
        QCOMPARE(run(condition), (Ids{2, 5}));
        QVERIFY(builder.equals(QStringLiteral("GType"), QStringLiteral("it's"), &condition));
        QCOMPARE(run(condition), Ids{});
        QString error;
        QVERIFY(!builder.equals(QStringLiteral("Nope"), QStringLiteral("x"), &condition, &error));
        QVERIFY(!error.isEmpty());
    }
};

// No widgets are used, so an application object without a GUI is enough and the tests need no
// display.
QTEST_GUILESS_MAIN(TestConditionBuilder)
#include "tst_conditionbuilder.moc"
