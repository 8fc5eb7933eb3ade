/*
 * Checks a bill from the inside out: the amounts of one line, the lines built and stamped in
 * memory, the batch planned from them, and last the whole save with its callbacks recorded;
 * garment photo files are tested on their own. initTestCase runs first and reads the empty shapes
 * of three tables, and the helpers member, item and addLine fill cards, goods and lines on those
 * shapes. Qt Test calls a slot once for each row that the slot of the same name ending in _data
 * adds. The saves get a connection that was never opened, so one that passes the rules still ends
 * in a failure code.
 */
#include "support/ShopTemplate.h"

#include "client/counter/BillLine.h"
#include "client/counter/BillSave.h"
#include "client/counter/GarmentPhotos.h"
#include "client/member/MemberValues.h"
#include "common/ClientDataSet.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace counter;

namespace {

// Text that does not parse gives a default Currency and a warning in the test log. A comparison
// that fails for no clear reason may therefore come from a mistyped amount in a table row, so look
// for the warning first.
Currency cur(const QString &text)
{
    const std::optional<Currency> c = Currency::parse(text);
    if (!c)
        qWarning("not an amount: %s", qPrintable(text));
    return c.value_or(Currency());
}

// Latin-1 is enough here, since amounts are written with digits, a sign and a point.
Currency cur(const char *text)
{
    return cur(QString::fromLatin1(text));
}

// Wraps the amount as a Currency, not as a double or a string, so no binary fraction gets between
// the literal and the column it is put in.
QVariant money(const char *text)
{
    return QVariant::fromValue(cur(text));
}

// Reads a field back through the same conversion that fills the rows, so comparisons do not depend
// on which type the variant holds in a data set.
Currency currencyOf(const QVariant &v)
{
    return coerceValue(v, FieldType::Currency).value<Currency>();
}

} // namespace

// The amounts of bill lines, what a bill does to the card, and the plan of its save, on the
// shipped table descriptions but without a server or a window.
class TestBillRules : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after the temporary folder and so destroyed before it, since members go in reverse
    // order. The database object is gone by the time the folder with its file is removed; keep
    // this order.
    SqliteDb shop;
    // The three shapes hold columns and no rows. They are filled once in initTestCase and only
    // copied afterwards, which keeps the tests independent of each other.
    DataPacket lineShape;
    DataPacket memberShape;
    DataPacket goodsShape;

    // A card of `type` with a balance, read as the bill editor reads it.
    void member(ClientDataSet &set, const QString &type, const char *balance, const QVariantMap &more = {})
    {
        // Works on a copy, so the shared shape stays without rows for the next test.
        DataPacket p = memberShape;
        Row row(p.fields.size());
        // Finds the column by name and converts the value to the column's type. A name that is not
        // in the table matches nothing and is dropped without a message, so a misspelt entry in
        // `more` leaves the default in place.
        auto put = [&](const QString &name, const QVariant &v) {
            for (int i = 0; i < p.fields.size(); ++i)
                if (p.fields[i].name == name)
                    row[i] = coerceValue(v, p.fields[i].type);
        };
        put(QStringLiteral("Aut_ID"), 41);
        put(QStringLiteral("P_VIP"), QStringLiteral("A0041"));
        put(QStringLiteral("VIPName"), QStringLiteral("李娜"));
        put(QStringLiteral("VIPType"), type);
        // Filled on purpose: the test of a new line can only show that the password stays off the
        // line if the card has one.
        put(QStringLiteral("VIPPWD"), QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$secret"));
        put(QStringLiteral("VIPMoney"), money(balance));
        put(QStringLiteral("VIPTotal"), money("500"));
        put(QStringLiteral("VIPRecord"), money("80"));
        put(QStringLiteral("VIPNoRecord"), money("30"));
        put(QStringLiteral("VIPUseTimes"), money("2"));
        put(QStringLiteral("Discount"), money("0.8"));
        // Applied after the defaults, so an entry in `more` replaces one of them. An empty
        // QVariant works too: the plan test uses it to make VIPUseTimes null instead of 2.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            put(it.key(), it.value());
        p.rows = {row};
        set.setData(p);
    }

    // A goods item with its column list and its row side by side; both have the same length and
    // order, so index i means the same column in each. The callers here keep the default of 2
    // points per unit, and the plan test counts on it: three garments give 6 points.
    NewLine item(const char *price, bool excluded = false, const char *pointsPerUnit = "2")
    {
        NewLine l;
        l.goodsFields = goodsShape.fields;
        Row row(l.goodsFields.size());
        auto put = [&](const char *name, const QVariant &v) {
            for (int i = 0; i < l.goodsFields.size(); ++i)
                if (l.goodsFields[i].name == QLatin1String(name))
                    row[i] = coerceValue(v, l.goodsFields[i].type);
        };
        put("AG_ID", 5);
        put("G_ID", QStringLiteral("XF01"));
        put("G_Name", QStringLiteral("羊毛大衣"));
        put("GType", QStringLiteral("干洗"));
        put("S_Price", money(price));
        put("FLMoney", money(pointsPerUnit));
        put("isCH", excluded);
        // The lines table has a PArea column too. This text differs from what the tests enter for
        // the garment, so a line that took the item's value would be noticed.
        put("PArea", QStringLiteral("item's own, not the garment's"));
        l.goodsRow = row;
        l.operatorName = QStringLiteral("张三");
        return l;
    }

    // A complete header, with every text short enough for its column. Tests change their own copy.
    // The bill number and shift 9 come back as parameters in the plan test, so changing them here
    // means changing them there.
    static BillHeader header()
    {
        BillHeader h;
        h.billNo = QStringLiteral("YW002612140001");
        h.billDate = QDateTime(QDate(2026, 12, 14), QTime(9, 30));
        h.pickupDate = QDateTime(QDate(2026, 12, 21), QTime(0, 0));
        h.branch = QStringLiteral("总店");
        h.remark = QStringLiteral("加急");
        h.phone = QStringLiteral("13800000000");
        h.staffId = QStringLiteral("E01");
        h.staffName = QStringLiteral("王五");
        h.shift = 9;
        return h;
    }

    // Appends a line of price × amount at the member's discount, as the bill editor does.
    void addLine(ClientDataSet &lines, const ClientDataSet &card, const char *price, const char *amount,
                 const char *discount, qint64 kid = 1)
    {
        NewLine l = item(price);
        l.kid = kid;
        // Total is worked out with lineTotal itself, so the stored total agrees with price, amount
        // and discount as they stand in the same line. For 33.3333 × 1 × 0.8 that is 26.66664,
        // stored as 26.6666.
        l.entered = {{QStringLiteral("YPrice"), money(price)},
                     {QStringLiteral("Amount"), money(amount)},
                     {QStringLiteral("DisCount"), money(discount)},
                     {QStringLiteral("Total"), QVariant::fromValue(lineTotal(cur(price), cur(amount), cur(discount)))}};
        QString error;
        // On failure this returns from the helper only. The test is marked as failed, but its
        // remaining lines still run.
        QVERIFY2(appendLine(lines, l, card, header(), &error), qPrintable(error));
    }

    void emptyLines(ClientDataSet &lines) { lines.setData(lineShape); }

private slots:
    // Qt Test runs this before the other slots, and if it fails none of them is run. That is why
    // the tests can use the three shapes without checking them.
    void initTestCase()
    {
        const QString path = copyShopTemplate(dir.path());
        QVERIFY(!path.isEmpty());
        QString error;
        QVERIFY2(shop.open(path, SqliteDb::OpenMode::ReadOnly, &error), qPrintable(error));
        // The condition is never true, so the query returns the columns with their types and sizes
        // and no rows. The sizes matter as well: the test of texts that are too long compares with
        // them.
        QVERIFY(shop.query(QStringLiteral("select * from D_YW where 1<>1"), {}, &lineShape, &error));
        QVERIFY(shop.query(QStringLiteral("select * from P_VIP where 1<>1"), {}, &memberShape, &error));
        QVERIFY(shop.query(QStringLiteral("select * from B_Goods where 1<>1"), {}, &goodsShape, &error));
    }

    // Price × amount × discount, rounded once half to even to four places.
    void lineTotalTable_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("total");
        QTest::newRow("full price") << "10" << "1" << "1" << "10";
        QTest::newRow("member discount") << "25" << "2" << "0.85" << "42.5";
        QTest::newRow("negative amount gives a negative total") << "18" << "-1" << "1" << "-18";
        QTest::newRow("zero discount") << "30" << "2" << "0" << "0";
        QTest::newRow("a third of a price, three times") << "33.3333" << "3" << "1" << "99.9999";
        QTest::newRow("a third as discount") << "10" << "1" << "0.3333" << "3.333";
        // 12.5 × 7 × 0.6667 is 58.33625, exactly between 58.3362 and 58.3363; the even last digit
        // wins.
        QTest::newRow("two thirds, half to even down") << "12.5" << "7" << "0.6667" << "58.3362";
        QTest::newRow("two thirds of a third") << "33.3333" << "3" << "0.6667" << "66.6699";
        QTest::newRow("tie to the even digit, down") << "0.0005" << "1" << "0.5" << "0.0002";
        QTest::newRow("tie to the even digit, up") << "0.0015" << "1" << "0.5" << "0.0008";
        // The exact product is 0.00015, a tie that goes to 0.0002. Rounding after the first two
        // factors would turn 0.00005 into 0 and lose the whole amount.
        QTest::newRow("rounded once, not per factor") << "0.0001" << "0.5" << "3" << "0.0002";
        // The product is -0.00025. Half to even treats both signs alike, so this mirrors the
        // positive tie above; rounding half downwards would give -0.0003.
        QTest::newRow("negative tie") << "-0.0005" << "1" << "0.5" << "-0.0002";
    }
    void lineTotalTable()
    {
        QFETCH(QString, price);
        QFETCH(QString, amount);
        QFETCH(QString, discount);
        QFETCH(QString, total);
        QCOMPARE(lineTotal(cur(price), cur(amount), cur(discount)), cur(total));
        // The order of the factors does not change the result.
        QCOMPARE(lineTotal(cur(discount), cur(price), cur(amount)), cur(total));
    }

    // A product beyond the range must throw and not wrap round to a plausible amount. The second
    // case needs only a doubling of the largest value, so the limit is tested without all three
    // factors being extreme.
    void lineTotalOutOfRangeThrows()
    {
        const Currency huge = Currency::fromRaw(std::numeric_limits<qint64>::max());
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, lineTotal(huge, huge, huge));
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, lineTotal(huge, cur("2"), cur("1")));
    }

    // An excluded item gets the factor 1 whatever the card says. This works in both directions: it
    // loses a reduction of 0.8, and it is also spared a factor of 1.2.
    void itemExcludedFromDiscountKeepsFullPrice_data()
    {
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<QString>("memberDiscount");
        QTest::addColumn<QString>("discount");
        QTest::newRow("excluded, whatever the member's factor") << true << "0.8" << "1";
        QTest::newRow("excluded, factor above one") << true << "1.2" << "1";
        QTest::newRow("member's factor") << false << "0.8" << "0.8";
        QTest::newRow("a member at full price") << false << "1" << "1";
    }
    void itemExcludedFromDiscountKeepsFullPrice()
    {
        QFETCH(bool, excluded);
        QFETCH(QString, memberDiscount);
        QFETCH(QString, discount);
        QCOMPARE(lineDiscount(excluded, cur(memberDiscount)), cur(discount));
    }

    // The same line is used throughout and only the rule and the card type change. By amount the
    // base is 15 × 2 × 0.9 = 27, divided by the money per point; otherwise it is the item's points
    // times the amount.
    void linePointsTable_data()
    {
        QTest::addColumn<bool>("byAmount");
        QTest::addColumn<int>("recordMoney");
        QTest::addColumn<int>("chRecordType");
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("points");
        // price 15, amount 2, discount 0.9, 1.5 points per unit
        QTest::newRow("by amount, money per point 0 counts as 1") << true << 0 << 0 << "积分卡" << "27";
        QTest::newRow("by amount, 10 per point") << true << 10 << 0 << "积分卡" << "2.7";
        // 27 / 7 is 3.857142…, brought to four places in one step at the end.
        QTest::newRow("by amount, 7 per point, rounded once") << true << 7 << 0 << "积分卡" << "3.8571";
        // 1.5 × 2 = 3. Price, discount and the 10 per point play no part in this mode.
        QTest::newRow("fixed points per unit") << false << 10 << 0 << "积分卡" << "3";
        QTest::newRow("stored value earning by consumption") << true << 10 << 0 << member::StoredValueCard << "2.7";
        // With the last rule value at 1 a stored value card earns nothing on a bill, by amount or
        // fixed. Without that setting the same line would give 2.7, as in the row before.
        QTest::newRow("stored value earning by top-up, by amount") << true << 10 << 1 << member::StoredValueCard << "0";
        QTest::newRow("stored value earning by top-up, fixed") << false << 10 << 1 << member::StoredValueCard << "0";
        QTest::newRow("top-up rule leaves other cards alone") << false << 10 << 1 << member::CountCard << "3";
    }
    void linePointsTable()
    {
        QFETCH(bool, byAmount);
        QFETCH(int, recordMoney);
        QFETCH(int, chRecordType);
        QFETCH(QString, cardType);
        QFETCH(QString, points);
        // The values are assigned by position, in the order of the table's first three columns.
        const PointsRule rule{byAmount, recordMoney, chRecordType};
        QCOMPARE(linePoints(rule, cardType, cur("15"), cur("2"), cur("0.9"), cur("1.5")), cur(points));
    }

    // Two questions are kept apart here: whether the balance pays, and whether the amount counts
    // as uses. Only a stored value card that pays now is debited; count and annual cards add the
    // amount to the uses taken, 2 + 3 = 5.
    void memberChangeTable_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<bool>("payAtPickup");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("uses");
        QTest::addColumn<bool>("debits");
        // balance 60, uses 2; the bill: total 60, points 6, amount 3
        QTest::newRow("stored value to exactly zero") << member::StoredValueCard << false << "0" << "2" << true;
        QTest::newRow("stored value paid at pick-up") << member::StoredValueCard << true << "60" << "2" << false;
        QTest::newRow("count card takes uses") << member::CountCard << false << "60" << "5" << false;
        // Payment at pick-up is switched on in this row and the uses still go up. The choice holds
        // back the debit of a balance, not the counting of uses.
        QTest::newRow("annual card takes uses") << member::AnnualCard << true << "60" << "5" << false;
        QTest::newRow("discount card") << QStringLiteral("折扣卡") << false << "60" << "2" << false;
    }
    void memberChangeTable()
    {
        QFETCH(QString, cardType);
        QFETCH(bool, payAtPickup);
        QFETCH(QString, balance);
        QFETCH(QString, uses);
        QFETCH(bool, debits);
        MemberAccount a;
        a.cardType = cardType;
        a.balance = cur("60");
        a.total = cur("100.5");
        a.points = cur("10");
        // Starts below zero to show that the points of the bill are simply added: -1 + 6 = 5. A
        // negative start is not first raised to zero, which would give 6.
        a.available = cur("-1");
        a.usesTaken = cur("2");
        BillTotals t;
        t.add(cur("60"), cur("6"), cur("3"));
        const MemberChange c = memberChange(a, t, payAtPickup);
        QCOMPARE(c.balance, cur(balance));
        QCOMPARE(c.usesTaken, cur(uses));
        QCOMPARE(c.debitsBalance, debits);
        // Spending and points grow whatever the card and the payment.
        QCOMPARE(c.total, cur("160.5"));
        QCOMPARE(c.points, cur("16"));
        QCOMPARE(c.available, cur("5"));
    }

    // A new line is put together from four sources: the item, the entries made at the counter, the
    // card and the header. Where item and entries share a column the entry wins, as PArea shows.
    void newLineCarriesItemEntriesMemberAndBill()
    {
        ClientDataSet card, lines;
        member(card, member::StoredValueCard, "100");
        emptyLines(lines);
        NewLine l = item("45");
        l.kid = 1207;
        l.entered = {{QStringLiteral("YPrice"), money("45")},      {QStringLiteral("Amount"), money("2")},
                     {QStringLiteral("DisCount"), money("0.8")},    {QStringLiteral("Total"), money("72")},
                     {QStringLiteral("CColor"), QStringLiteral("黑")}, {QStringLiteral("MarkName"), QStringLiteral("某牌")},
                     {QStringLiteral("PArea"), QStringLiteral("袖口污渍;领口磨损")},
                     {QStringLiteral("Contraint"), QStringLiteral("腰带")}, {QStringLiteral("CH"), QStringLiteral("A-17")},
                     {QStringLiteral("VIPImage"), QStringLiteral("20261214093001")}};
        QString error;
        QVERIFY2(appendLine(lines, l, card, header(), &error), qPrintable(error));
        QCOMPARE(lines.rowCount(), 1);
        // The row is already posted when appendLine returns; it is not left open for editing, so
        // callers can move to another row or append the next one straight away.
        QCOMPARE(lines.state(), ClientDataSet::State::Browse);
        auto v = [&](const char *f) { return lines.value(QLatin1String(f)); };
        QCOMPARE(v("KID").toLongLong(), 1207);
        QCOMPARE(v("YID").toString(), QStringLiteral("YW002612140001"));
        QCOMPARE(v("BID").toInt(), 1);
        QCOMPARE(v("BCAut_ID").toLongLong(), 9);
        QCOMPARE(v("EFD").toString(), QStringLiteral("总店"));
        QCOMPARE(v("AG_ID").toLongLong(), 5);
        QCOMPARE(v("G_Name").toString(), QStringLiteral("羊毛大衣"));
        QCOMPARE(currencyOf(v("S_Price")), cur("45"));
        QCOMPARE(currencyOf(v("Total")), cur("72"));
        // The garment's defects, not the item's column of the same name.
        QCOMPARE(v("PArea").toString(), QStringLiteral("袖口污渍;领口磨损"));
        QCOMPARE(v("VIPImage").toString(), QStringLiteral("20261214093001"));
        QCOMPARE(v("EID").toString(), QStringLiteral("E01"));
        QCOMPARE(v("Operator").toString(), QStringLiteral("张三"));
        QCOMPARE(v("VIPAut_ID").toLongLong(), 41);
        QCOMPARE(v("P_VIP").toString(), QStringLiteral("A0041"));
        // This is the card's own factor, held beside the DisCount entered for the line. The two
        // may differ, for instance when an item is excluded from discount.
        QCOMPARE(currencyOf(v("VIPDiscount")), cur("0.8"));
        // The balance as read from the card, not yet reduced by the 72 of this line.
        QCOMPARE(currencyOf(v("VIPMoney")), cur("100"));
        // Never the card's password; the state is left to the column's default.
        QVERIFY(v("VIPPWD").isNull());
        QVERIFY(v("IOType").isNull());
        // The header does have a remark, but appendLine leaves it out. It reaches the lines only
        // when stampLines runs before the save.
        QVERIFY(v("MRemark").isNull());
    }

    // Lines are appended while the bill is still being edited, so the header may change
    // afterwards. stampLines writes the final header to each line, works out the points of each
    // and returns the sums of the bill.
    void savingStampsTheBillOnEveryLineWithItsPoints()
    {
        ClientDataSet card, lines;
        member(card, member::StoredValueCard, "100");
        emptyLines(lines);
        addLine(lines, card, "15", "2", "0.9", 1);
        addLine(lines, card, "33.3333", "1", "1", 2);
        BillHeader h = header();
        h.billDate = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
        h.remark = QStringLiteral("不要熨烫");
        // Only the id is cleared; the name stays in the header. Both columns must still come out
        // empty, so it is the id that decides whether any staff member is stored.
        h.staffId.clear();
        h.payAtPickup = true;
        BillTotals totals;
        QString error;
        QVERIFY2(stampLines(lines, h, PointsRule{true, 10, 0}, member::StoredValueCard, &totals, &error), qPrintable(error));
        for (int row = 0; row < 2; ++row) {
            lines.setCurrentRow(row);
            QCOMPARE(lines.value(QStringLiteral("YDate")).toDateTime(), h.billDate);
            QCOMPARE(lines.value(QStringLiteral("MRemark")).toString(), QStringLiteral("不要熨烫"));
            QCOMPARE(lines.value(QStringLiteral("isPay")).toBool(), true);
            QCOMPARE(lines.value(QStringLiteral("DEFD")).toString(), QStringLiteral("13800000000"));
            // No staff chosen: both staff columns are cleared.
            QVERIFY(lines.value(QStringLiteral("EID")).isNull());
            QVERIFY(lines.value(QStringLiteral("EName")).isNull());
        }
        lines.setCurrentRow(0);
        // 15 × 2 × 0.9 = 27, at 10 per point.
        QCOMPARE(currencyOf(lines.value(QStringLiteral("JRecord"))), cur("2.7"));
        lines.setCurrentRow(1);
        // 33.3333 / 10 is 3.33333, stored with four places.
        QCOMPARE(currencyOf(lines.value(QStringLiteral("JRecord"))), cur("3.3333"));
        QCOMPARE(totals.total, cur("27") + cur("33.3333"));
        // The sum of the points stored on the lines, 2.7 + 3.3333.
        QCOMPARE(totals.points, cur("6.0333"));
        QCOMPARE(totals.amount, cur("3"));
    }

    // Each limit is tried at its edge: a remark of 50 characters passes and one of 51 is reported.
    // An empty last column means that nothing is to be found.
    void textsLongerThanTheirColumnAreFound_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("tooLong");
        QTest::newRow("remark at its length") << "MRemark" << 50 << "";
        QTest::newRow("remark one over") << "MRemark" << 51 << "MRemark";
        QTest::newRow("defects at 255") << "PArea" << 255 << "";
        QTest::newRow("defects one over") << "PArea" << 256 << "PArea";
        QTest::newRow("tag number") << "CH" << 51 << "CH";
        QTest::newRow("phone") << "DEFD" << 60 << "DEFD";
    }
    void textsLongerThanTheirColumnAreFound()
    {
        QFETCH(QString, field);
        QFETCH(int, length);
        QFETCH(QString, tooLong);
        ClientDataSet card, lines;
        member(card, member::StoredValueCard, "100");
        emptyLines(lines);
        addLine(lines, card, "10", "1", "1", 1);
        addLine(lines, card, "10", "1", "1", 2);
        // Both lines must fit before one text is made longer; otherwise a hit below could come
        // from the texts of the header or the item.
        QVERIFY(!firstTooLong(lines));
        // Chinese characters count as one each, as the database counts them.
        lines.setCurrentRow(1);
        QVERIFY(lines.edit());
        // The data set itself accepts a text longer than its column, so the excess goes unnoticed
        // until firstTooLong is asked. The text is put in the second line, which shows that the
        // search does not stop after the first.
        QVERIFY(lines.setValue(field, QString(length, QChar(u'衣'))));
        QVERIFY(lines.post());
        const std::optional<TooLong> found = firstTooLong(lines);
        QCOMPARE(found ? found->field : QString(), tooLong);
        if (found)
            QCOMPARE(found->size, lineShape.fields[lines.fieldIndex(field)].size);
    }

    // One batch: the shift is open, the number unused and kept as used, the lines, the card found
    // by what was read.
    void planHoldsGuardsLinesAndCardInOneBatch()
    {
        ClientDataSet card, lines;
        // VIPUseTimes is made null to see how an empty column is treated, both when the card is
        // looked up and when its new value is worked out.
        member(card, member::StoredValueCard, "100", {{QStringLiteral("VIPUseTimes"), QVariant()}});
        emptyLines(lines);
        addLine(lines, card, "33.3333", "1", "0.8", 1);
        addLine(lines, card, "33.3333", "1", "0.8", 2);
        addLine(lines, card, "33.3333", "1", "0.8", 3);
        BillTotals totals;
        QString error;
        // Has to come before planBill, which is given no points rule of its own: the points of
        // each line are stamped here.
        QVERIFY(stampLines(lines, header(), PointsRule{false, 1, 0}, member::StoredValueCard, &totals, &error));
        BillPlan plan;
        QVERIFY2(planBill(lines, card, header(), &plan, &error), qPrintable(error));
        QCOMPARE(plan.plan.steps.size(), 5);

        // The batch depends on the order of its steps, so they are checked by position. Each
        // carries the number of rows it must meet and the message for the case that it does not:
        // one row here for the open shift, none for the lookup of the bill number.
        const client::SaveStep &shift = plan.plan.steps[0];
        QVERIFY(shift.isExec);
        QCOMPARE(shift.expectRows, 1);
        QCOMPARE(shift.params, QVariantList{qint64(9)});
        QCOMPARE(shift.failureMessage, int(BillNoShift));
        const client::SaveStep &number = plan.plan.steps[1];
        QCOMPARE(number.expectRows, 0);
        QCOMPARE(number.params, QVariantList{QStringLiteral("YW002612140001")});
        QCOMPARE(number.failureMessage, int(BillNumberTaken));
        // Writes the number that the step before looked for. Both steps report the same code, so
        // the user reads one message whichever of them finds the number taken.
        const client::SaveStep &kept = plan.plan.steps[2];
        QVERIFY(kept.isExec);
        QCOMPARE(kept.expectRows, 1);
        QCOMPARE(kept.params, QVariantList{QStringLiteral("YW002612140001")});
        QCOMPARE(kept.failureMessage, int(BillNumberTaken));

        const client::SaveStep &lineStep = plan.plan.steps[3];
        QCOMPARE(lineStep.delta.size(), 3);
        // Adds up the rounded line totals, as the card is to be charged. Rounding the bill as a
        // whole would give 99.9999 × 0.8 = 79.9999, one ten-thousandth more than the lines add up
        // to.
        Currency sum;
        const int totalAt = lines.fieldIndex(QStringLiteral("Total"));
        for (const Change &c : lineStep.delta) {
            QCOMPARE(c.kind, ChangeKind::Insert);
            sum += currencyOf(c.newRow[totalAt]);
        }
        // 26.6666 three times: the card falls by the sum of its lines to the last digit.
        QCOMPARE(sum, cur("79.9998"));
        QCOMPARE(plan.totals.total, sum);
        // Inserted rows need no column to be found by, so none is marked for the search. Each
        // column is written except the automatic number, which is left to the database.
        for (const FieldDef &f : lineStep.fields)
            QVERIFY2(!f.where && f.update == (f.type != FieldType::AutoInc), qPrintable(f.name));

        const client::SaveStep &cardStep = plan.plan.steps[4];
        QCOMPARE(cardStep.provider, QStringLiteral("DPSQL5"));
        QStringList where, update;
        for (const FieldDef &f : cardStep.fields) {
            if (f.where)
                where << f.name;
            if (f.update)
                update << f.name;
        }
        // The card is found by its key together with the five values read earlier. If one of them
        // has changed since, no row matches and the new values cannot overwrite that change. The
        // row indexes 0 to 5 used below follow this order.
        QCOMPARE(where, (QStringList{"Aut_ID", "VIPMoney", "VIPTotal", "VIPRecord", "VIPNoRecord", "VIPUseTimes"}));
        QCOMPARE(update, (QStringList{"VIPMoney", "VIPTotal", "VIPRecord", "VIPNoRecord", "VIPUseTimes"}));
        const Change &c = cardStep.delta.first();
        QCOMPARE(c.kind, ChangeKind::Modify);
        QCOMPARE(c.oldRow[0].toLongLong(), 41);
        QCOMPARE(currencyOf(c.oldRow[1]), cur("100"));
        // 100 - 79.9998, and in the next column 500 + 79.9998: what leaves the balance is added to
        // the spending.
        QCOMPARE(currencyOf(c.newRow[1]), cur("20.0002"));
        QCOMPARE(currencyOf(c.newRow[2]), cur("579.9998"));
        // 2 points per unit on three garments.
        QCOMPARE(currencyOf(c.newRow[3]), cur("86"));
        QCOMPARE(currencyOf(c.newRow[4]), cur("36"));
        // A column read empty is found empty and stays what it was for this card type.
        QVERIFY(c.oldRow[5].isNull());
        // The null counts as zero in the sum, and a stored value card adds no uses to it.
        QCOMPARE(currencyOf(c.newRow[5]), cur("0"));
    }

    // The order of a save up to the batch: what refuses it, what it asks, and when it stops.
    void saveAsksAndRefusesInItsOrder_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("payAtPickup");
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<QString>("passwordAnswer");   // "none": no password, "cancel", or the text typed
        QTest::addColumn<bool>("tenderPad");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("asked");
        const QString sv = member::StoredValueCard;
        // The price of -5 makes the total negative. Shift and balance are in order in this row, so
        // the sign alone is what refuses it.
        QTest::newRow("negative total") << sv << "100" << "-5" << false << qint64(9) << "none" << false << false
                                        << int(BillNegativeTotal) << QStringList{"2082"};
        // This card has a password, yet only 2060 is recorded: a missing shift is refused before
        // the customer is asked for anything.
        QTest::newRow("no shift") << sv << "100" << "5" << false << qint64(-1) << "right" << false << false
                                  << int(BillNoShift) << QStringList{"2060"};
        QTest::newRow("password cancelled") << sv << "100" << "5" << false << qint64(9) << "cancel" << false << false
                                            << int(BillPasswordCancelled) << QStringList{"password", "2034"};
        QTest::newRow("password wrong") << sv << "100" << "5" << false << qint64(9) << "wrong" << false << false
                                        << int(BillPasswordWrong) << QStringList{"password", "check", "2035"};
        // Short by one ten-thousandth. The balance is judged only after the password has been
        // accepted, and the top-up is offered after the message.
        QTest::newRow("balance short after the password")
            << sv << "4.9999" << "5" << false << qint64(9) << "right" << false << false << int(BillBalanceShort)
            << QStringList{"password", "check", "2036", "topUp"};
        // An empty balance is no obstacle when payment waits until pick-up. The pad is switched on
        // here and still not shown; the save goes as far as the batch and fails there for want of
        // a connection.
        QTest::newRow("balance short, paid at pick-up: sent")
            << sv << "0" << "5" << true << qint64(9) << "none" << true << false << int(BillSaveFailed)
            << QStringList{"1030"};
        // Before the pad takes money the card and the shift are read as the batch will find them:
        // with no server to ask, the pad is never shown (its own paths: tst_billsave).
        QTest::newRow("tender pad: nothing taken before the card is read")
            << QStringLiteral("积分卡") << "0" << "5" << false << qint64(9) << "none" << true << true
            << int(BillSaveFailed) << QStringList{"unexpected"};
        QTest::newRow("no tender pad when the option is off")
            << QStringLiteral("积分卡") << "0" << "5" << false << qint64(9) << "none" << false << false
            << int(BillSaveFailed) << QStringList{"1030"};
        // The option is on, but the outcome is that of the row with it off: 1030 from the batch,
        // and not the error from reading the card ahead of the pad.
        QTest::newRow("count card never pays at the pad")
            << member::CountCard << "0" << "5" << false << qint64(9) << "none" << true << true << int(BillSaveFailed)
            << QStringList{"1030"};
    }
    void saveAsksAndRefusesInItsOrder()
    {
        QFETCH(QString, cardType);
        QFETCH(QString, balance);
        QFETCH(QString, price);
        QFETCH(bool, payAtPickup);
        QFETCH(qint64, shift);
        QFETCH(QString, passwordAnswer);
        QFETCH(bool, tenderPad);
        QFETCH(bool, paid);
        QFETCH(int, result);
        QFETCH(QStringList, asked);

        ClientDataSet card, lines;
        // qPrintable points into a temporary that lives until the end of this statement. That is
        // long enough, as the helper converts the text before it returns.
        member(card, cardType, qPrintable(balance));
        emptyLines(lines);
        addLine(lines, card, qPrintable(price), "1", "1", 1);
        QStringList seen;
        BillSaveHooks hooks;
        hooks.message = [&](int code) { seen << QString::number(code); };
        // Answers from the table and leaves no entry in `seen`, so the lists show what the user
        // would meet, not this lookup.
        hooks.hasPassword = [&](const MemberAccount &, bool *set, QString *) {
            *set = passwordAnswer != QLatin1String("none");
            return true;
        };
        hooks.askPassword = [&]() -> std::optional<QString> {
            seen << QStringLiteral("password");
            if (passwordAnswer == QLatin1String("cancel"))
                return std::nullopt;
            return passwordAnswer;
        };
        // 41 is the key that the helper gave the card. Passing any other key makes the right
        // password fail, so the test also covers which card is checked.
        hooks.checkPassword = [&](qint64 key, const QString &typed, bool *valid, QString *) {
            seen << QStringLiteral("check");
            *valid = key == 41 && typed == QLatin1String("right");
            return true;
        };
        hooks.topUp = [&](qint64 key) { seen << (key == 41 ? QStringLiteral("topUp") : QStringLiteral("topUp ?")); };
        // No row lists an entry starting with "pay", so a save that opens the pad in any of these
        // cases fails the comparison.
        hooks.askPayment = [&](Currency amount) {
            seen << QStringLiteral("pay ") + amount.toPlainString();
            return paid;
        };
        // The reason is the connection's own words.
        hooks.unexpected = [&](const QString &) { seen << QStringLiteral("unexpected"); };

        BillSaveInput input;
        input.lines = &lines;
        input.member = &card;
        input.header = header();
        input.header.shift = shift;
        input.header.payAtPickup = payAtPickup;
        input.tenderPad = tenderPad;
        // Not connected: a save that gets as far as the batch fails there, storing nothing.
        ServerConnection nowhere;
        // The code says how the save ended and `seen` says what happened on the way. Both are
        // needed: 1030 and the connection's own error come with the same result code.
        QCOMPARE(saveBill(input, hooks, nowhere), result);
        QCOMPARE(seen, asked);
        // Refused or failed, the lines still count as unsaved, so the bill stays on the counter
        // and can be saved again.
        QVERIFY(lines.hasChanges());
    }

    // A line below one use would give a count card its uses back, even inside a bill whose total is
    // not negative: refused before anything is sent. Cards whose uses the amount does not move keep
    // such a line.
    void aLineBelowOneUseIsRefusedWhereTheAmountMovesUses_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("amounts");   // one line per amount, each priced 5
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("asked");
        const QString count = member::CountCard, annual = member::AnnualCard;
        // The amounts add up to 1 and the total to 5, so a check of the sums would let this bill
        // pass. Each line has to be looked at by itself.
        QTest::newRow("count card, a negative line in a positive bill")
            << count << "3 -2" << int(BillUsesBelowOne) << QStringList{"2182"};
        QTest::newRow("annual card, a negative line") << annual << "2 -1" << int(BillUsesBelowOne) << QStringList{"2182"};
        // Zero is refused as well: the limit is one use, not merely a positive sign. The total of
        // 0 is not negative, so the check of the total does not catch this line.
        QTest::newRow("count card, a line of zero") << count << "0" << int(BillUsesBelowOne) << QStringList{"2182"};
        QTest::newRow("count card, every line one or more") << count << "1 4" << int(BillSaveFailed) << QStringList{"1030"};
        // The same lines as the first row, but the amount moves no uses on this card; the save
        // goes on to the batch.
        QTest::newRow("points card, a negative line in a positive bill")
            << QStringLiteral("积分卡") << "3 -2" << int(BillSaveFailed) << QStringList{"1030"};
    }
    void aLineBelowOneUseIsRefusedWhereTheAmountMovesUses()
    {
        QFETCH(QString, cardType);
        QFETCH(QString, amounts);
        QFETCH(int, result);
        QFETCH(QStringList, asked);
        ClientDataSet card, lines;
        member(card, cardType, "100");
        emptyLines(lines);
        qint64 kid = 1;
        // Splits a cell such as "3 -2" into one line per amount. The counter gives each line a key
        // of its own.
        for (const QString &amount : amounts.split(QLatin1Char(' ')))
            addLine(lines, card, "5", qPrintable(amount), "1", kid++);
        QStringList seen;
        BillSaveHooks hooks;
        hooks.message = [&](int code) { seen << QString::number(code); };
        // Keeps the text of the error, so a failed comparison shows what went wrong.
        hooks.unexpected = [&](const QString &e) { seen << QStringLiteral("unexpected ") + e; };
        BillSaveInput input;
        input.lines = &lines;
        input.member = &card;
        input.header = header();
        input.header.shift = 9;
        ServerConnection nowhere;
        QCOMPARE(saveBill(input, hooks, nowhere), result);
        QCOMPARE(seen, asked);
    }

    // The name is the time to the second; when it is taken, _2, _3 and so on are added. The third
    // call comes 999 ms later but in the same second, so it continues the count.
    void photoNamesAreUniqueWithinOneSecond()
    {
        QTemporaryDir folder;
        const GarmentPhotos photos(folder.filePath(GarmentPhotos::folderName()));
        const QDateTime now(QDate(2026, 12, 14), QTime(9, 30, 1));
        QString first, second, third;
        QString error;
        QVERIFY2(photos.reserveName(now, &first, &error), qPrintable(error));
        QVERIFY(photos.reserveName(now, &second, &error));
        QVERIFY(photos.reserveName(now.addMSecs(999), &third, &error));
        QCOMPARE(first, QStringLiteral("20261214093001"));
        QCOMPARE(second, QStringLiteral("20261214093001_2"));
        QCOMPARE(third, QStringLiteral("20261214093001_3"));
        // Nothing has been written yet, but the file is there: reserving creates it, which holds
        // the name for its owner.
        QVERIFY(QFile::exists(photos.pathOf(first)));
        // A name that could leave the folder has no file.
        QVERIFY(photos.pathOf(QStringLiteral("../x")).isEmpty());
        QVERIFY(photos.pathOf(QString()).isEmpty());
    }

    // Follows three photos to three ends: one is released because its line was stored, one is
    // dropped by hand, and one is left to the destructor when the bill is abandoned. Only the
    // released file may remain.
    void abandonedPhotosGoStoredOnesStay()
    {
        QTemporaryDir folder;
        const QString dirPath = folder.filePath(GarmentPhotos::folderName());
        QString kept, dropped, closed;
        {
            PendingPhotos pending(dirPath);
            const QDateTime now(QDate(2026, 12, 14), QTime(9, 30, 1));
            QVERIFY(pending.photos().reserveName(now, &kept));
            QVERIFY(pending.photos().reserveName(now, &dropped));
            QVERIFY(pending.photos().reserveName(now, &closed));
            for (const QString &n : {kept, dropped, closed}) {
                QVERIFY(pending.photos().write(n, QByteArray("BM-picture")));
                // Hands the file over to `pending`, which from now on removes it unless it is
                // released.
                pending.made(n);
            }
            // Deletes at once, without waiting for the end of the scope; the next line checks this
            // while `pending` still exists.
            pending.drop(dropped);
            QVERIFY(!QFile::exists(pending.photos().pathOf(dropped)));
            // Ends the responsibility for this file and leaves it on disk. A stored line needs
            // this call, or its picture would go with the closing brace below.
            pending.release(kept);
            // A photo it did not make is never removed by it.
            pending.drop(QStringLiteral("20200101000000"));
        }
        const GarmentPhotos photos(dirPath);
        QVERIFY(QFile::exists(photos.pathOf(kept)));
        QVERIFY(!QFile::exists(photos.pathOf(closed)));
        // The listing of the whole folder also shows that no other file is left behind. The name
        // given out has no extension; .bmp belongs to the path only.
        QCOMPARE(QDir(dirPath).entryList(QDir::Files), QStringList{kept + QStringLiteral(".bmp")});
    }
};

// Runs with an event loop but without a GUI, so no display is needed. The include after it brings
// in the generated meta-object code, which is required because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TestBillRules)
#include "tst_billrules.moc"
