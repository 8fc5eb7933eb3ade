/*
 * Checks the rules for member numbers, card codes and the first save of a card without a server or
 * a window. The rules ask for other cards through the lookup that FakeCards hands out, so a test
 * can fix which cards exist, make the lookup fail or count the calls. The checks answer with a
 * message number, where 0 accepts and -1 says that the lookup failed. The last test looks at the
 * steps planCardSave puts together for a new card and its first movement, and at the message that
 * belongs to each step.
 */
#include "FakeCards.h"

#include "client/member/MemberCardRules.h"
#include "client/member/MemberValues.h"

#include <QTest>

using namespace member;
using client::SavePlan;
using client::SaveStep;
using client::insertStep;

namespace {

// The cards are chosen to collide: the document number of card 2 is "A0009", which is no card's
// member number, and card 3 has its own member number as document number.
FakeCards shop()
{
    FakeCards f;
    f.cards = {
        {1, QStringLiteral("A0001"), QStringLiteral("C-1"), QStringLiteral("110101"), QStringLiteral("13800000001"), {}},
        {2, QStringLiteral("A0002"), {}, QStringLiteral("A0009"), {}, {}},
        {3, QStringLiteral("A0003"), {}, QStringLiteral("A0003"), {}, {}},
    };
    return f;
}

// Data rows carry a plain number, so a negative key stands for a card that is not stored yet.
std::optional<qint64> keyOf(qint64 key)
{
    return key < 0 ? std::nullopt : std::optional<qint64>(key);
}

FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    return f;
}

// Written out by hand so that a movement can be planned without asking a server for the columns of
// its table.
QList<FieldDef> movementFields()
{
    return {field("Aut_ID", FieldType::AutoInc), field("PAut_ID", FieldType::Integer), field("P_VIP", FieldType::String, 50),
            field("P_Date", FieldType::DateTime), field("VIPMoney", FieldType::Currency), field("P_Money", FieldType::Currency),
            field("TotalMoney", FieldType::Currency), field("PRemark", FieldType::String, 100), field("EFD", FieldType::String, 50),
            field("Operator", FieldType::String, 10), field("PYID", FieldType::String, 20), field("PMemo", FieldType::String, 100),
            field("SJMoney", FieldType::Currency), field("BCAut_ID", FieldType::Integer)};
}

// Finds the field by name and reads the new row at the same position, so fields and row must run
// in parallel. The step needs at least one change. The marker text keeps a field that is absent
// from passing as one that is null.
QVariant valueOf(const SaveStep &step, const char *name)
{
    for (int i = 0; i < step.fields.size(); ++i)
        if (step.fields[i].name == QLatin1String(name))
            return step.delta.first().newRow.value(i);
    return QStringLiteral("<no field>");
}

} // namespace

// Nothing is shared between the tests: each one that needs cards builds its own shop(), so the
// failing flag and the lookup count start fresh.
class TestMemberCard : public QObject
{
    Q_OBJECT
private slots:
    // 2030 is an empty number, 2031 a number another card has, 2032 a number that is another
    // member's document number.
    void memberNumberDuplicates_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<qint64>("ownKey");
        QTest::addColumn<int>("message");
        QTest::newRow("empty number") << QString() << qint64(-1) << 2030;
        QTest::newRow("new card, free number") << "A0005" << qint64(-1) << 0;
        QTest::newRow("new card, number of a card") << "A0001" << qint64(-1) << 2031;
        // The comparison ignores case, so "a0001" collides with "A0001".
        QTest::newRow("new card, number in other case") << "a0001" << qint64(-1) << 2031;
        QTest::newRow("stored card keeps its number") << "A0001" << qint64(1) << 0;
        QTest::newRow("stored card takes the number of exactly one other card") << "A0002" << qint64(1) << 2031;
        QTest::newRow("new card, another member's document number") << "A0009" << qint64(-1) << 2032;
        QTest::newRow("stored card, another member's document number") << "A0009" << qint64(1) << 2032;
        // Both matches are the card itself, which is left out by its key. For a new card the same
        // number is refused in the next row.
        QTest::newRow("stored card whose own document is its number") << "A0003" << qint64(3) << 0;
        // "A0003" is both the number and the document number of card 3; the answer 2031 shows
        // which test comes first.
        QTest::newRow("number tested before document") << "A0003" << qint64(-1) << 2031;
        QTest::newRow("document number of a stored card, number free") << "110101" << qint64(2) << 2032;
    }
    void memberNumberDuplicates()
    {
        QFETCH(QString, number);
        QFETCH(qint64, ownKey);
        QFETCH(int, message);
        FakeCards f = shop();
        QString error;
        QCOMPARE(MemberCardRules::checkNumber(number, keyOf(ownKey), f.holders(), &error), message);
        // A refusal is a verdict and not a failure, so it leaves the error text alone.
        QVERIFY(error.isEmpty());
    }

    // If a broken connection came back as 0, a number already in use could be taken for free. It
    // has to be told apart from every verdict, and no next number may be offered either.
    void failedLookupIsNoVerdict()
    {
        FakeCards f = shop();
        f.failing = true;
        QString error;
        QCOMPARE(MemberCardRules::checkNumber(QStringLiteral("A0005"), std::nullopt, f.holders(), &error), -1);
        QCOMPARE(error, QStringLiteral("connection lost"));
        QCOMPARE(MemberCardRules::checkCardCode(QStringLiteral("C-9"), f.holders(), &error), -1);
        QString next;
        QVERIFY(!MemberCardRules::nextMemberNumber(QStringLiteral("A0001"), f.holders(), &next, &error));
        QVERIFY(next.isEmpty());
    }

    // The check takes no key of its own card, so a card that is given the code it already has is
    // refused like any other.
    void cardCodeCountsEveryCardTheCardItselfIncluded()
    {
        FakeCards f = shop();
        QCOMPARE(MemberCardRules::checkCardCode(QStringLiteral("C-1"), f.holders(), nullptr), 2057);
        QCOMPARE(MemberCardRules::checkCardCode(QStringLiteral("c-1"), f.holders(), nullptr), 2057);
        QCOMPARE(MemberCardRules::checkCardCode(QStringLiteral("C-2"), f.holders(), nullptr), 0);
    }

    // The digits at the end count up by one and keep their width while they can: "G0099" has the
    // four digits 0099, which become 0100.
    void nextCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("next");   // null: none can be formed
        QTest::newRow("carry keeps the width") << "G0099" << "G0100";
        QTest::newRow("single digit grows") << "A9" << "A10";
        QTest::newRow("leading zeros kept") << "0009" << "0010";
        QTest::newRow("all nines grow") << "99" << "100";
        QTest::newRow("digits only after the last non-digit") << "VIP-2-09" << "VIP-2-10";
        // The digits exceed what 64 bits can hold, so an implementation that converts them to an
        // integer would fail here.
        QTest::newRow("wider than any integer") << "N99999999999999999999999" << "N100000000000000000000000";
        QTest::newRow("no trailing digit") << "ABC" << QString();
        QTest::newRow("digit inside only") << "A9B" << QString();
        QTest::newRow("empty") << "" << QString();
        // QChar::isDigit accepts full-width digits too; the rule counts ASCII digits only.
        QTest::newRow("full-width digit is no digit") << QString::fromUtf8("A１") << QString();
    }
    void nextCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, next);
        const auto got = MemberCardRules::nextCode(code);
        // A null next in the data means no result. isNull is asked, not isEmpty, to tell this
        // apart from an empty text.
        QCOMPARE(got.has_value(), !next.isNull());
        if (got)
            QCOMPARE(*got, next);
    }

    void nextMemberNumberSkipsUsedNumbers()
    {
        FakeCards f = shop();
        QString next, error;
        // A0002 and A0003 are taken, so the search goes on to A0004.
        QVERIFY(MemberCardRules::nextMemberNumber(QStringLiteral("A0001"), f.holders(), &next, &error));
        QCOMPARE(next, QStringLiteral("A0004"));
        QVERIFY(MemberCardRules::nextMemberNumber(QStringLiteral("a0003"), f.holders(), &next, &error));
        // Letters stay as they were typed, although the comparison with stored numbers ignores
        // case.
        QCOMPARE(next, QStringLiteral("a0004"));
    }

    void nextMemberNumberNoneWhenItCannotBeFormed()
    {
        FakeCards f = shop();
        // The old content proves that the result is cleared and not merely left alone when there
        // is no next number.
        QString next = QStringLiteral("stale"), error;
        // True with an empty result means that no number can be formed; false is kept for a failed
        // lookup.
        QVERIFY(MemberCardRules::nextMemberNumber(QStringLiteral("ABC"), f.holders(), &next, &error));
        QVERIFY(next.isEmpty());
        QCOMPARE(f.lookups, 0);
        // The next of twenty nines has 21 characters: P_VIP cannot hold it.
        QVERIFY(MemberCardRules::nextMemberNumber(QString(20, u'9'), f.holders(), &next, &error));
        QVERIFY(next.isEmpty());
        QVERIFY(error.isEmpty());
    }

    // The shift belongs to the operator in shiftOperator, -1 for no shift, and the card is saved
    // by operator 5. The rows also fix the order of the checks: number, then type, then shift.
    void saveChecksShiftOnlyForAnInitialBalance_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<qint64>("shiftOperator");
        QTest::addColumn<int>("message");
        const QString stored = StoredValueCard;
        QTest::newRow("no balance needs no shift") << "A0005" << stored << "0" << qint64(-1) << 0;
        // The same card as above with 100 instead of 0: only the balance brings in the shift,
        // because it leads to a movement that has to be booked to one.
        QTest::newRow("balance without shift") << "A0005" << stored << "100" << qint64(-1) << 2060;
        QTest::newRow("balance, shift of another operator") << "A0005" << stored << "100" << qint64(8) << 2061;
        QTest::newRow("balance, own shift") << "A0005" << stored << "100" << qint64(5) << 0;
        QTest::newRow("number first") << "A0001" << stored << "100" << qint64(-1) << 2031;
        // Its bills would be counted in no figure of the handover.
        QTest::newRow("a type the system does not know") << "A0005" << "白金卡" << "0" << qint64(5) << 2190;
        QTest::newRow("no type") << "A0005" << "" << "0" << qint64(5) << 2190;
        QTest::newRow("the type before the shift") << "A0005" << "白金卡" << "100" << qint64(-1) << 2190;
        QTest::newRow("a discount card") << "A0005" << "折扣卡" << "0" << qint64(-1) << 0;
    }
    void saveChecksShiftOnlyForAnInitialBalance()
    {
        QFETCH(QString, number);
        QFETCH(QString, type);
        QFETCH(QString, balance);
        QFETCH(qint64, shiftOperator);
        QFETCH(int, message);
        FakeCards f = shop();
        QCOMPARE(MemberCardRules::checkSave(number, std::nullopt, f.holders(), type, *Currency::parse(balance),
                                            shiftOperator, 5, nullptr),
                 message);
    }

    void newStoredValueCardAndItsFirstMovementGoTogether()
    {
        SaveStep card;
        card.provider = QStringLiteral("DPSQL1");
        card.sql = QStringLiteral("Select * from P_VIP where Aut_ID=?");
        card.fields = {field("Aut_ID", FieldType::AutoInc), field("P_VIP", FieldType::String, 20)};
        // The key is null because the card gets it when it is inserted.
        card.delta = {Change{ChangeKind::Insert, {}, {QVariant(), QStringLiteral("A0005")}}};

        InitialBalance initial;
        initial.movementFields = movementFields();
        initial.movementNo = QStringLiteral("012612140002");
        initial.date = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
        initial.number = QStringLiteral("A0005");
        initial.branch = QStringLiteral("总店");
        initial.balance = Currency::fromInt(100);
        initial.operatorName = QStringLiteral("张三");
        initial.shift = 3;

        SavePlan plan;
        QString error;
        QVERIFY2(planCardSave(card, initial, &plan, &error), qPrintable(error));
        // In order: the test of the shift, the card, the movement.
        QCOMPARE(plan.steps.size(), 3);
        // The movement is booked to shift 3: the batch holds only while it is open.
        QVERIFY(plan.steps[0].isExec);
        // The statement has to hit exactly one row. With the shift closed it would hit none, and
        // the batch fails before the card is stored.
        QCOMPARE(plan.steps[0].expectRows, 1);
        QCOMPARE(plan.steps[0].params, QVariantList{qint64(3)});
        QCOMPARE(plan.steps[1].provider, QStringLiteral("DPSQL1"));
        // Any step failing stores nothing, the card neither.
        QCOMPARE(plan.failureMessage(0), 2060);
        QCOMPARE(plan.failureMessage(1), 1030);
        QCOMPARE(plan.failureMessage(2), 1030);
        const SaveStep &m = plan.steps[2];
        QCOMPARE(m.provider, QStringLiteral("DPSQL2"));
        // The card has no key yet when the plan is made, so the movement refers to it by number
        // and carries 0 here.
        QCOMPARE(valueOf(m, "PAut_ID").toLongLong(), 0);
        // The movement starts from a balance of zero and counts the 100 as both paid and credited.
        QCOMPARE(valueOf(m, "VIPMoney").value<Currency>(), Currency());
        QCOMPARE(valueOf(m, "P_Money").value<Currency>(), Currency::fromInt(100));
        QCOMPARE(valueOf(m, "SJMoney").value<Currency>(), Currency::fromInt(100));
        QCOMPARE(valueOf(m, "PRemark").toString(), InitialBalanceRemark);
        QCOMPARE(valueOf(m, "BCAut_ID").toLongLong(), 3);
        QVERIFY(valueOf(m, "TotalMoney").isNull());
        QVERIFY(valueOf(m, "PMemo").isNull());

        // Without a balance there is nothing to book, so the shift step goes as well as the
        // movement. The plan still holds three steps from before; a size of 1 shows that it is
        // replaced and not added to.
        initial.balance = Currency();
        QVERIFY(planCardSave(card, initial, &plan, &error));
        QCOMPARE(plan.steps.size(), 1);
        QVERIFY(planCardSave(card, std::nullopt, &plan, &error));
        QCOMPARE(plan.steps.size(), 1);
    }
};

// No window is opened, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestMemberCard)
#include "tst_membercard.moc"
