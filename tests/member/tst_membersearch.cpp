/*
 * Runs the member search against made-up results, without a database. The decision table turns
 * status words into candidates through rows() and hands them to MemberSearch::decide, which
 * settles whether a member is accepted, which message is shown and whether the input is cleared or
 * the window closed. The other two tests go through MemberSearch::find with a lambda as the query,
 * to look at the SQL and its parameters and to make the read fail.
 */
#include "client/member/MemberSearch.h"
#include "client/member/MemberValues.h"

#include <QTest>

using namespace member;
using Source = MemberSearch::Source;

// QTest keeps the cells of a data table as QVariant, so the enum has to be known to the meta-type
// system.
Q_DECLARE_METATYPE(MemberSearch::Source)

namespace {

// "in use" / "stopped" / "empty" per found row.
QList<MemberSearch::Candidate> rows(const QStringList &statuses)
{
    QList<MemberSearch::Candidate> out;
    // Keys count up from 11, so an accepted single row must come back as member key 11.
    qint64 id = 11;
    for (const QString &s : statuses)
        out.append({id++, s == QLatin1String("in use") ? StatusInUse
                          : s == QLatin1String("stopped") ? StatusStopped
                                                          : QString()});
    return out;
}

} // namespace

class TestMemberSearch : public QObject
{
    Q_OBJECT
private slots:
    void decision_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("message");
        QTest::addColumn<bool>("clearInput");
        QTest::addColumn<bool>("close");
        const QStringList none;
        QTest::newRow("typed, no card: told, cleared, stays open") << none << Source::Typed << false << 2127 << true << false;
        QTest::newRow("swiped, no card: told and closes") << none << Source::Swiped << false << 2127 << true << true;
        QTest::newRow("typed, one in use") << QStringList{"in use"} << Source::Typed << true << 0 << false << true;
        QTest::newRow("swiped, one in use") << QStringList{"in use"} << Source::Swiped << true << 0 << false << true;
        QTest::newRow("typed, one stopped: 2051, stays open") << QStringList{"stopped"} << Source::Typed << false << 2051 << true << false;
        QTest::newRow("swiped, one stopped: 2051 and closes") << QStringList{"stopped"} << Source::Swiped << false << 2051 << true << true;
        QTest::newRow("typed, one without status") << QStringList{"empty"} << Source::Typed << false << 2051 << true << false;
        // More than one row is refused whatever the statuses are: the "in use" and "stopped" pair
        // below gives 2128 too, and the usable card is not picked out.
        QTest::newRow("typed, two in use: told, nothing chosen") << QStringList{"in use", "in use"} << Source::Typed << false << 2128 << true << false;
        QTest::newRow("swiped, two rows: told and closes") << QStringList{"in use", "stopped"} << Source::Swiped << false << 2128 << true << true;
    }
    void decision()
    {
        QFETCH(QStringList, found);
        QFETCH(Source, source);
        QFETCH(bool, accepted);
        QFETCH(int, message);
        QFETCH(bool, clearInput);
        QFETCH(bool, close);
        const auto d = MemberSearch::decide(rows(found), source);
        QCOMPARE(d.accepted, accepted);
        // A refused search carries key -1, which rows() never hands out.
        QCOMPARE(d.memberKey, accepted ? qint64(11) : qint64(-1));
        QCOMPARE(d.message, message);
        QCOMPARE(d.clearInput, clearInput);
        QCOMPARE(d.close, close);
    }

    void typedTextIsBoundForNumberAndMobile()
    {
        // A text that is one card's number and another's mobile finds two rows, hence nothing.
        QString seenSql;
        QVariantList seenParams;
        // The captured text and parameters are overwritten by each call, so the checks after the
        // second find see the swiped query alone.
        const QueryFn query = [&](const QString &sql, const QVariantList &params, DataPacket *result, QString *) {
            seenSql = sql;
            seenParams = params;
            FieldDef key{QStringLiteral("Aut_ID"), FieldType::AutoInc};
            FieldDef status{QStringLiteral("VIPStatus"), FieldType::String, 50};
            result->fields = {key, status};
            result->rows = {{qint64(1), StatusInUse}, {qint64(2), StatusInUse}};
            return true;
        };
        MemberSearch::Decision d;
        QString error;
        // The quotes would change the statement if the text were joined into it; it may reach the
        // query only as a parameter.
        const QString typed = QStringLiteral("138' or '1'='1");
        QVERIFY(MemberSearch::find(query, Source::Typed, typed, &d, &error));
        QVERIFY(!seenSql.contains(typed));
        QCOMPARE(seenSql.count(u'?'), 2);
        QCOMPARE(seenParams, (QVariantList{typed, typed}));
        QVERIFY(!d.accepted);
        QCOMPARE(d.message, 2128);

        // The lambda returns the same two rows, so the swipe is refused as well, but its number is
        // bound once and the window closes.
        QVERIFY(MemberSearch::find(query, Source::Swiped, QStringLiteral("00412"), &d, &error));
        QVERIFY(seenSql.contains(QLatin1String("P_Code")));
        QCOMPARE(seenParams, (QVariantList{QStringLiteral("00412")}));
        QVERIFY(d.close);
    }

    void failedReadIsReported()
    {
        // find has to pass on both the false result and the error text.
        const QueryFn query = [](const QString &, const QVariantList &, DataPacket *, QString *error) {
            *error = QStringLiteral("connection lost");
            return false;
        };
        MemberSearch::Decision d;
        QString error;
        QVERIFY(!MemberSearch::find(query, Source::Typed, QStringLiteral("A1"), &d, &error));
        QCOMPARE(error, QStringLiteral("connection lost"));
        QVERIFY(!d.accepted);
    }
};

QTEST_GUILESS_MAIN(TestMemberSearch)
#include "tst_membersearch.moc"
