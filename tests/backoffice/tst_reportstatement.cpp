/*
 * Checks how a report definition, a period, the panel's inputs and a branch become one SQL text
 * with its bound parameters. The assembly rows go through the setters of ReportStatement into
 * build(), and text and parameters are compared exactly, blanks and parentheses included. Other
 * tests cover leaving out or turning round the ordering, input that build() must refuse, and the
 * numbered period entries. The last test runs built statements on a seeded database, so the
 * conditions are also judged by the rows they select.
 */
#include "client/backoffice/ReportStatement.h"

#include "support/CounterSession.h"

#include "client/core/ClientValues.h"
#include "client/core/UDM.h"

#include <QTest>

using backoffice::ReportStatement;
using Inputs = QList<FilterInput>;
using Ids = QList<qint64>;
Q_DECLARE_METATYPE(FilterInput)
Q_DECLARE_METATYPE(client::ReportRequest)

namespace {

FilterInput input(const char *field, int kind, const QString &text = {}, bool checked = false)
{
    FilterInput in;
    in.fieldName = QString::fromLatin1(field);
    in.dataType = kind;
    in.text = text;
    in.checked = checked;
    return in;
}

client::ReportRequest definition(const QString &sql0, const QString &sDate = {}, const QString &sWhere = {},
                                 const QString &sOrder = {}, const QString &fdField = {})
{
    client::ReportRequest def;
    def.sql0 = sql0;
    def.sDate = sDate;
    def.sWhere = sWhere;
    def.sOrder = sOrder;
    def.fdField = fdField;
    return def;
}

// overServer() seeds its rows around this same day, and the panel dates are typed out as text, so
// moving it means changing those literals too.
const QDate Day(2026, 12, 17);
const QString Base = QStringLiteral("select * from T");
// The expected period is half open: from the first day's midnight up to, but not including, the
// day after the last. A closed upper bound on the last day's date would lose everything after its
// midnight.
const QString Period = QStringLiteral("((P_Date) >= ? and (P_Date) < ?)");

} // namespace

class TestReportStatement : public QObject
{
    Q_OBJECT

private:
    // Started by the first overServer() row and kept for the following ones; the text tests run
    // without a server.
    CounterSession m_session;

private slots:
    void assembly_data()
    {
        QTest::addColumn<client::ReportRequest>("def");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<Inputs>("panel");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("params");

        const QVariantList dayRange{Day, Day.addDays(1)};

        QTest::newRow("base alone ends in one blank")
            << definition(Base) << QDate() << QDate() << Inputs{} << QString() << Base + u' ' << QVariantList{};
        QTest::newRow("ordering after one blank")
            << definition(Base, {}, {}, QStringLiteral("order by a")) << QDate() << QDate() << Inputs{} << QString()
            << Base + QStringLiteral(" order by a") << QVariantList{};
        QTest::newRow("period of one day runs to the next midnight")
            << definition(Base, QStringLiteral("P_Date")) << Day << Day << Inputs{} << QString()
            << Base + QStringLiteral(" where ") + Period + u' ' << dayRange;
        // 2026 is no leap year, so the day after 28 February, bound as the upper end, is 1 March.
        QTest::newRow("period of a month")
            << definition(Base, QStringLiteral("P_Date")) << QDate(2026, 2, 1) << QDate(2026, 2, 28) << Inputs{}
            << QString() << Base + QStringLiteral(" where ") + Period + u' '
            << QVariantList{QDate(2026, 2, 1), QDate(2026, 3, 1)};
        // "And" binds tighter than "or" in SQL: without the inner pair, a=1 would let in rows of
        // any date, and just b=2 would be held to the period.
        QTest::newRow("fixed or stays inside its parentheses")
            << definition(Base, QStringLiteral("P_Date"), QStringLiteral("a=1 or b=2")) << Day << Day << Inputs{}
            << QString() << Base + QStringLiteral(" where (a=1 or b=2) and ") + Period + u' ' << dayRange;
        QTest::newRow("fixed alone")
            << definition(Base, {}, QStringLiteral("a=1 or b=2"), QStringLiteral("order by a")) << QDate() << QDate()
            << Inputs{} << QString() << Base + QStringLiteral(" where (a=1 or b=2) order by a") << QVariantList{};
        // Blanks put between parentheses would leave a pair with nothing in it, which is no SQL,
        // so a blank condition counts as missing.
        QTest::newRow("blank fixed condition is none")
            << definition(Base, {}, QStringLiteral("  ")) << QDate() << QDate() << Inputs{} << QString() << Base + u' '
            << QVariantList{};
        // The typed 5% is searched for as text: the percent sign is escaped to \% and the whole is
        // wrapped in two wildcards, giving %5\%%. The source doubles the backslash for C++.
        QTest::newRow("fixed, period, panel in that order")
            << definition(Base, QStringLiteral("P_Date"), QStringLiteral("a=1 or b=2")) << Day << Day
            << Inputs{input("Name", FilterInput::Text, QStringLiteral("5%"))} << QString()
            << Base + QStringLiteral(" where (a=1 or b=2) and ") + Period
                   + QStringLiteral(" and (\"Name\" like ? escape '\\') ")
            << QVariantList{Day, Day.addDays(1), QStringLiteral("%5\\%%")};
        QTest::newRow("panel number, whole")
            << definition(Base) << QDate() << QDate() << Inputs{input("Qty", FilterInput::Number, QStringLiteral(" 5 "))}
            << QString() << Base + QStringLiteral(" where (\"Qty\" = ?) ") << QVariantList{qint64(5)};
        QTest::newRow("panel number, fraction")
            << definition(Base) << QDate() << QDate() << Inputs{input("Qty", FilterInput::Number, QStringLiteral("2.5"))}
            << QString() << Base + QStringLiteral(" where (\"Qty\" = ?) ") << QVariantList{2.5};
        // The date box brings its own pair of parentheses inside the panel's pair. The typed date
        // becomes a half-open range, so times within the day match.
        QTest::newRow("panel date is the whole day")
            << definition(Base) << QDate() << QDate()
            << Inputs{input("BDate", FilterInput::Date, QStringLiteral("2026-12-17"))} << QString()
            << Base + QStringLiteral(" where ((\"BDate\" >= ? and \"BDate\" < ?)) ") << dayRange;
        // A list choice is compared for equality, unlike the "like" of a text box. The unchecked
        // box is still a condition and binds false.
        QTest::newRow("panel list and check, joined inside one pair")
            << definition(Base) << QDate() << QDate()
            << Inputs{input("GType", FilterInput::List, QStringLiteral("衬衫")), input("isStop", FilterInput::Check)}
            << QString() << Base + QStringLiteral(" where (\"GType\" = ? and \"isStop\" = ?) ")
            << QVariantList{QStringLiteral("衬衫"), false};
        // The untouched date box holds its mask rather than an empty string, so the mask has to
        // count as empty. The lookup adds no condition even with text in it.
        QTest::newRow("empty panel inputs add nothing")
            << definition(Base, {}, {}, QStringLiteral("order by a")) << QDate() << QDate()
            << Inputs{input("Name", FilterInput::Text), input("BDate", FilterInput::Date, ConditionBuilder::EmptyDateMask),
                      input("Qty", FilterInput::Number), input("GType", FilterInput::List),
                      input("Who", FilterInput::Lookup, QStringLiteral("x"))}
            << QString() << Base + QStringLiteral(" order by a") << QVariantList{};
        // With a branch, everything gathered so far gets one more outer pair and the branch
        // condition follows it, so no "or" inside can reach past the branch. Its parameter goes
        // last, after the two days and the 3.
        QTest::newRow("branch after the whole condition")
            << definition(Base, QStringLiteral("P_Date"), QStringLiteral("a=1 or b=2"), QStringLiteral("order by a"),
                          QStringLiteral("EFD"))
            << Day << Day << Inputs{input("Qty", FilterInput::Number, QStringLiteral("3"))} << QStringLiteral("东店")
            << Base + QStringLiteral(" where ((a=1 or b=2) and ") + Period
                   + QStringLiteral(" and (\"Qty\" = ?)) and (EFD) = ? order by a")
            << QVariantList{Day, Day.addDays(1), qint64(3), QStringLiteral("东店")};
        // %1 and %2 are also the place markers of QString::arg(); a text pieced together with it
        // could have later parts put in their place.
        QTest::newRow("definition text holding percent marks")
            << definition(Base, QStringLiteral("P_Date"), QStringLiteral("Name like '%1%2'"), {}, QStringLiteral("EFD"))
            << Day << Day << Inputs{} << QStringLiteral("东店")
            << Base + QStringLiteral(" where ((Name like '%1%2') and ") + Period + QStringLiteral(") and (EFD) = ? ")
            << QVariantList{Day, Day.addDays(1), QStringLiteral("东店")};
        QTest::newRow("branch alone")
            << definition(Base, {}, {}, {}, QStringLiteral("EFD")) << QDate() << QDate() << Inputs{}
            << QStringLiteral("东店") << Base + QStringLiteral(" where (EFD) = ? ") << QVariantList{QStringLiteral("东店")};
        // An empty branch drops the condition even though the definition names a branch column;
        // the row below has the reverse, a branch but no column to compare it with.
        QTest::newRow("station seeing every branch")
            << definition(Base, {}, {}, {}, QStringLiteral("EFD")) << QDate() << QDate() << Inputs{} << QString()
            << Base + u' ' << QVariantList{};
        QTest::newRow("report without a branch column")
            << definition(Base) << QDate() << QDate() << Inputs{} << QStringLiteral("东店") << Base + u' '
            << QVariantList{};
    }

    void assembly()
    {
        QFETCH(client::ReportRequest, def);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(Inputs, panel);
        QFETCH(QString, branch);
        QFETCH(QString, text);
        QFETCH(QVariantList, params);

        ReportStatement report(def);
        report.setPeriod(first, last);
        report.setPanel(panel);
        report.setBranch(branch);
        SqlCondition statement;
        QString error;
        QVERIFY2(report.build(&statement, &error), qPrintable(error));
        QCOMPARE(statement.text, text);
        QCOMPARE(statement.params, params);
    }

    // The same rows without their order (for counts, sums and groups) and from the last (for
    // Ctrl+End): only an ordering of plain columns is left out or turned round; one that groups,
    // limits or orders by an expression makes the rows and stays.
    void orderings_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("reversible");
        QTest::addColumn<QString>("none");
        QTest::addColumn<QString>("reversed");
        QTest::newRow("one column") << "order by YDate" << true << "" << "order by YDate desc";
        // Worked through: a DESC turns to plain a, since ascending is the default, while T.b asc
        // and the bare c turn to desc. The result is written anew with small keywords and even
        // spacing.
        QTest::newRow("both directions, any case") << "ORDER BY a DESC, T.b asc,c" << true << ""
                                                   << "order by a, T.b desc, c desc";
        QTest::newRow("grouped") << "group by G order by sum(Total) desc" << false << "group by G order by sum(Total) desc"
                                 << "group by G order by sum(Total) desc";
        QTest::newRow("an expression") << "order by Left(YDate, 10)" << false << "order by Left(YDate, 10)"
                                       << "order by Left(YDate, 10)";
        // Taken without its order, a limit of 10 could keep ten other rows, so the text comes back
        // untouched in all three forms.
        QTest::newRow("limited") << "order by a limit 10" << false << "order by a limit 10" << "order by a limit 10";
        QTest::newRow("none") << "" << false << "" << "";
    }

    void orderings()
    {
        QFETCH(QString, order);
        QFETCH(bool, reversible);
        QFETCH(QString, none);
        QFETCH(QString, reversed);
        using Order = ReportStatement::Order;
        ReportStatement report(definition(Base, {}, QStringLiteral("x = 1"), order));
        QCOMPARE(report.reversible(), reversible);
        SqlCondition statement;
        // The same report and the same statement object serve three builds, so build() must
        // replace the earlier text and leave the definition as it was; it also has to accept a
        // null error pointer.
        QVERIFY(report.build(&statement, nullptr, Order::Defined));
        QCOMPARE(statement.text, Base + QStringLiteral(" where (x = 1) ") + order);
        QVERIFY(report.build(&statement, nullptr, Order::None));
        QCOMPARE(statement.text, Base + QStringLiteral(" where (x = 1) ") + none);
        QVERIFY(report.build(&statement, nullptr, Order::Reversed));
        QCOMPARE(statement.text, Base + QStringLiteral(" where (x = 1) ") + reversed);
    }

    void refused_data()
    {
        QTest::addColumn<client::ReportRequest>("def");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<Inputs>("panel");

        QTest::newRow("no base query") << definition(QStringLiteral("  ")) << QDate() << Inputs{};
        // A missing day is refused rather than dropped, as a report without its period would run
        // over all dates.
        QTest::newRow("period without its days") << definition(Base, QStringLiteral("P_Date")) << QDate() << Inputs{};
        QTest::newRow("number box holding text")
            << definition(Base) << QDate() << Inputs{input("Qty", FilterInput::Number, QStringLiteral("abc"))};
        // A half-typed date is neither the empty mask nor a date, so it stops the build instead of
        // being skipped.
        QTest::newRow("date box holding half a date")
            << definition(Base) << QDate() << Inputs{input("BDate", FilterInput::Date, QStringLiteral("2026-12-  "))};
        // A column name goes into the text itself and cannot be bound like a value, so it must be
        // a plain name.
        QTest::newRow("panel row naming no plain column")
            << definition(Base) << QDate() << Inputs{input("1=1) or (1", FilterInput::Text, QStringLiteral("x"))};
    }

    void refused()
    {
        QFETCH(client::ReportRequest, def);
        QFETCH(QDate, first);
        QFETCH(Inputs, panel);

        ReportStatement report(def);
        report.setPeriod(first, first);
        report.setPanel(panel);
        SqlCondition statement;
        QString error;
        QVERIFY(!report.build(&statement, &error));
        QVERIFY(!error.isEmpty());
    }

    void periodEntries()
    {
        const client::ReportRequest def = definition(Base, QStringLiteral("P_Date"));
        ReportStatement report(def);
        // Last month in January is December of the year before.
        QVERIFY(report.setPeriodEntry(5, QDate(2027, 1, 10)));
        QCOMPARE(report.firstDay(), QDate(2026, 12, 1));
        // lastDay() is the last day within the period, here the 31st; the day after it is formed
        // when the statement is built.
        QCOMPARE(report.lastDay(), QDate(2026, 12, 31));
        // The week of a Sunday starts on that Sunday.
        QVERIFY(report.setPeriodEntry(1, QDate(2026, 12, 13)));
        QCOMPARE(report.firstDay(), QDate(2026, 12, 13));
        QCOMPARE(report.lastDay(), QDate(2026, 12, 19));
        // An unknown entry leaves the period alone.
        QVERIFY(!report.setPeriodEntry(7, QDate(2026, 6, 1)));
        QCOMPARE(report.firstDay(), QDate(2026, 12, 13));
    }

    void overServer_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<Inputs>("panel");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<Ids>("ids");

        // Rows 1 and 4 lie just outside the day, 2 and 3 on its first and last second.
        QTest::newRow("day from its first to its last second") << QString() << Inputs{} << QString() << Ids{2, 3};
        // Without parentheses round the fixed condition, rows 1 and 4 would come too, as they are
        // of branch A and the period would bind to branch B alone.
        QTest::newRow("fixed or does not widen the period")
            << QStringLiteral("EFD = 'A' or EFD = 'B'") << Inputs{} << QString() << Ids{2, 3};
        QTest::newRow("branch") << QStringLiteral("EFD = 'A' or EFD = 'B'") << Inputs{} << QStringLiteral("A") << Ids{2};
        QTest::newRow("panel text and number")
            << QString()
            << Inputs{input("P_VIP", FilterInput::Text, QStringLiteral("v")), input("P_Money", FilterInput::Number, QStringLiteral("3"))}
            << QString() << Ids{3};
        QTest::newRow("panel date narrows nothing more")
            << QString() << Inputs{input("P_Date", FilterInput::Date, QStringLiteral("2026-12-17"))} << QString() << Ids{2, 3};
    }

    void overServer()
    {
        QFETCH(QString, where);
        QFETCH(Inputs, panel);
        QFETCH(QString, branch);
        QFETCH(Ids, ids);

        // Qt Test calls the function once for each data row on the same object, so the rows are
        // inserted the first time only. Row 5 lies inside the day; being of branch C, it is kept
        // out by the fixed conditions.
        if (!m_session.dm) {
            QString error;
            QVERIFY2(m_session.start({QStringLiteral(
                                         "INSERT INTO P_VIPMoney (Aut_ID, P_VIP, P_Date, P_Money, EFD) VALUES"
                                         " (1, 'v1', '2026-12-16 23:59:59', 1, 'A'),"
                                         " (2, 'v2', '2026-12-17 00:00:00', 2, 'A'),"
                                         " (3, 'v3', '2026-12-17 23:59:59', 3, 'B'),"
                                         " (4, 'v4', '2026-12-18 00:00:00', 4, 'A'),"
                                         " (5, 'x5', '2026-12-17 12:00:00', 5, 'C');")},
                                     &error),
                     qPrintable(error));
        }
        // An empty "where" column stands for the default condition, EFD <> 'C'. The ordering by
        // Aut_ID lets the ids be compared by position.
        const client::ReportRequest def =
            definition(QStringLiteral("select Aut_ID, P_Money from P_VIPMoney"), QStringLiteral("P_Date"),
                       where.isEmpty() ? QStringLiteral("EFD <> 'C'") : where, QStringLiteral("order by Aut_ID"),
                       QStringLiteral("EFD"));
        ReportStatement report(def);
        report.setPeriod(Day, Day);
        report.setPanel(panel);
        report.setBranch(branch);
        SqlCondition statement;
        QString error;
        QVERIFY2(report.build(&statement, &error), qPrintable(error));
        DataPacket rows;
        QVERIFY2(m_session.dm->Query(statement.text, statement.params, &rows, &error),
                 qPrintable(statement.text + u' ' + error));
        Ids found;
        for (const Row &row : std::as_const(rows.rows))
            found << row.value(0).toLongLong();
        QCOMPARE(found, ids);
    }
};

QTEST_MAIN(TestReportStatement)
#include "tst_reportstatement.moc"
