/*
 * Checks the wire format by round trips, fixed encodings and malformed input. Values, fields, rows
 * and parameters are turned into CBOR, mostly sent through frame() and a FrameReader as
 * length-prefixed bytes, then decoded and compared. Single cells are also read a second way, as
 * the only cell of a rows answer, so the tree decoder and the direct row reader are held to the
 * same results. The expected dates rest on a local zone of UTC+8, which the suite sets before its
 * other tests run. The last tests leave values aside and feed the reader hostile, split or damaged
 * frames.
 */
#include "common/Currency.h"
#include "common/Wire.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include <cmath>
#include <ctime>

using namespace wire;

namespace {

// The parse result is dereferenced unchecked, so the text must be one that Currency::parse
// accepts.
Currency money(const char *text) { return *Currency::parse(QString::fromLatin1(text)); }

// Puts a 4-byte big-endian length before any body, whether or not it is CBOR. The bad-frame tests
// need this because frame() takes only a map; here the length is right and the fault lies in the
// body.
QByteArray withLength(const QByteArray &body)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), out.data());
    return out + body;
}

// One message through bytes and a reader, as it travels.
QCborMap travel(const QCborMap &message)
{
    // A refused frame gives a warning and an empty map rather than a test failure at this point.
    // The caller then fails on its own checks, and the warning tells why.
    FrameReader reader;
    reader.append(frame(message));
    QCborMap out;
    if (reader.next(&out) != FrameReader::Status::Message)
        qWarning() << "frame refused:" << reader.errorString();
    return out;
}

// Declared ahead because sameCell and samePacket call each other: a cell may hold a packet, whose
// cells may hold packets again.
bool samePacket(const DataPacket &a, const DataPacket &b);

// Read dates are local times: this machine's wall time with its offset, whatever zone the sender wrote.
bool isLocal(const QDateTime &dt)
{
    // Comparing two QDateTime values with == only compares the instants, so 02:00 UTC equals 10:00
    // at +08:00. Offset, date and time are therefore compared one by one to prove that the value
    // is expressed in local time.
    const QDateTime local = dt.toLocalTime();
    return dt.offsetFromUtc() == local.offsetFromUtc() && dt.time() == local.time() && dt.date() == local.date();
}

// The order of the arguments matters: a is the value sent, b the one read back. Only b has to be a
// local time.
bool sameCell(const QVariant &a, const QVariant &b)
{
    // The types must match exactly, so an int 5 and a qint64 5 count as different.
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == qMetaTypeId<DataPacket>())
        return samePacket(a.value<DataPacket>(), b.value<DataPacket>());
    // NaN is unequal to itself, so an ordinary comparison would fail a NaN that travelled well.
    if (a.metaType().id() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    // The sender's offset is not kept on reading. The instant must be the same, but a may be in
    // UTC or at -05:00 while b must be local.
    if (a.metaType().id() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime() && isLocal(b.toDateTime());
    return sameValue(a, b);
}

// Row counts and the width of each row are compared before the cells are indexed, so the loops
// never reach beyond the shorter side.
bool samePacket(const DataPacket &a, const DataPacket &b)
{
    if (a.fields != b.fields || a.rows.size() != b.rows.size())
        return false;
    for (qsizetype r = 0; r < a.rows.size(); ++r) {
        if (a.rows[r].size() != b.rows[r].size())
            return false;
        for (qsizetype c = 0; c < a.rows[r].size(); ++c)
            if (!sameCell(a.rows[r][c], b.rows[r][c]))
                return false;
    }
    return true;
}

// Marks that are not passed here keep the defaults of FieldDef; tests that need others set them on
// the result.
FieldDef field(const char *name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = QString::fromUtf8(name);
    f.type = type;
    f.size = size;
    return f;
}

// The second row has a null Amount, so a packet built from this covers both a filled and a null
// currency cell.
DataPacket detailPacket()
{
    DataPacket detail;
    detail.fields = {field("LineNo", FieldType::Integer), field("Amount", FieldType::Currency)};
    detail.rows = {{qint64(1), QVariant::fromValue(money("9.90"))}, {qint64(2), QVariant()}};
    return detail;
}

QByteArray hex(const char *h) { return QByteArray::fromHex(h); }

// One cell read as the rows of an answer are read (straight from the frame, no tree).
QVariant readAsRow(const QCborValue &cell, FieldType type, bool *ok)
{
    // The answer describes one field and holds one row with one cell. The description travels
    // inside the answer, so no fields are passed to decodeRowsAnswer.
    FieldDef f = field("v", type);
    const QCborMap answer{{QStringLiteral("id"), 1}, {QStringLiteral("ok"), true},
                          {QStringLiteral("fields"), QCborArray{encodeField(f)}},
                          {QStringLiteral("rows"), QCborArray{QCborArray{cell}}}};
    // A null cell and a refused answer both end in an invalid QVariant. Callers must look at ok to
    // tell them apart.
    RowsAnswer read;
    QString error;
    *ok = decodeRowsAnswer(answer.toCborValue().toCbor(), {}, {}, &read, &error);
    return *ok && read.rows.size() == 1 ? read.rows.first().value(0) : QVariant();
}

} // namespace

// Qt Test calls a slot named X_data first and then runs X once for each row it added, with QFETCH
// picking up that row's columns by name. Slots without a _data partner run once.
class TestWire : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots and their data functions, and skips them if it
    // fails. The expected local times, such as 08:00 for epoch second 0, depend on it.
    void initTestCase()
    {
        // Local time eight hours east of UTC, so that offsets and local times are told apart.
        qputenv("TZ", "CST-8");
        // The C library reads TZ again only when told to. In the POSIX form the sign is reversed:
        // -8 means eight hours ahead of UTC, as the next check confirms.
        tzset();
        QCOMPARE(QDateTime(QDate(2026, 1, 1), QTime(0, 0)).offsetFromUtc(), 8 * 3600);
    }

    // Each row is a field type and a value that must come back unchanged through both decoders.
    // The rows lean towards the edges: numeric limits, null values, non-Latin text and dates at
    // other offsets.
    void everyValueTypeRoundTrips_data()
    {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QVariant>("value");
        const QDateTime local(QDate(2026, 12, 17), QTime(10, 0, 0));
        using FT = FieldType;
        QTest::newRow("string") << FT::String << QVariant(QString("Shirt, white"));
        QTest::newRow("empty string") << FT::String << QVariant(QString(""));
        QTest::newRow("Chinese memo") << FT::Memo << QVariant(QString::fromUtf8("衬衫，白色；领口有污渍\n第二行"));
        QTest::newRow("smallint") << FT::SmallInt << QVariant(qint64(-32768));
        // The two ends of qint64 are the edges of what an integer field can hold here; a detour
        // through double would lose their last digits.
        QTest::newRow("largest integer") << FT::Integer << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("smallest integer") << FT::Integer << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("autoinc") << FT::AutoInc << QVariant(qint64(1));
        QTest::newRow("float") << FT::Float << QVariant(0.1);
        QTest::newRow("huge float") << FT::Float << QVariant(-1.5e300);
        QTest::newRow("float infinity") << FT::Float << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("float NaN") << FT::Float << QVariant(std::nan(""));
        QTest::newRow("currency") << FT::Currency << QVariant::fromValue(money("1234.5678"));
        QTest::newRow("currency negative") << FT::Currency << QVariant::fromValue(money("-0.0001"));
        // fromRaw sets the count of ten-thousandths directly. The largest value is
        // 922337203685477.5807, which leaves no room for any scaling on the way.
        QTest::newRow("currency largest") << FT::Currency << QVariant::fromValue(Currency::fromRaw(std::numeric_limits<qint64>::max()));
        QTest::newRow("currency smallest") << FT::Currency << QVariant::fromValue(Currency::fromRaw(std::numeric_limits<qint64>::min()));
        QTest::newRow("true") << FT::Boolean << QVariant(true);
        QTest::newRow("false") << FT::Boolean << QVariant(false);
        QTest::newRow("local datetime") << FT::DateTime << QVariant(local);
        QTest::newRow("datetime with milliseconds") << FT::DateTime << QVariant(local.addMSecs(7));
        // This row and the next hold the same instant as local, written as 02:00 UTC and as 21:00
        // of the day before at -05:00. Both must be read back as 10:00 local.
        QTest::newRow("datetime in UTC") << FT::DateTime << QVariant(local.toUTC());
        QTest::newRow("datetime at another offset") << FT::DateTime << QVariant(local.toOffsetFromUtc(-5 * 3600));
        // At eight hours ahead, noon is 04:00 UTC, so the date stays within year 1 in either form.
        QTest::newRow("first year") << FT::DateTime << QVariant(QDateTime(QDate(1, 1, 1), QTime(12, 0)));
        QTest::newRow("last year") << FT::DateTime << QVariant(QDateTime(QDate(9999, 12, 31), QTime(15, 59, 59)));
        // Holds each byte value once, including zero and those above 127, so a blob that was
        // treated as text or cut at a zero byte would not match.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        QTest::newRow("blob") << FT::Blob << QVariant(all);
        QTest::newRow("empty blob") << FT::Blob << QVariant(QByteArray(""));
        // One row holds a whole packet in its cell and the other a null, so the comparison goes
        // through sameCell into samePacket a second time.
        DataPacket master;
        master.fields = {field("BillNo", FieldType::String, 20), field("Lines", FieldType::DataSet)};
        master.rows = {{QString("B001"), QVariant::fromValue(detailPacket())}, {QString("B002"), QVariant()}};
        QTest::newRow("nested dataset") << FT::DataSet << QVariant::fromValue(master);
        // An invalid QVariant stands for null. It must encode without error for each type listed
        // here and come back invalid.
        for (FT t : {FT::String, FT::Integer, FT::Float, FT::Currency, FT::Boolean, FT::DateTime, FT::Blob, FT::DataSet})
            QTest::newRow(qPrintable("null " + fieldTypeName(t))) << t << QVariant();
    }
    // The encoded cell takes two ways back: through a frame and decodeValue, and through an answer
    // and the row reader. Both results are compared with the original, not with each other.
    void everyValueTypeRoundTrips()
    {
        QFETCH(FieldType, type);
        QFETCH(QVariant, value);
        // Starts as false so that encodeValue has to report success itself.
        bool ok = false;
        const QCborMap sent{{QStringLiteral("v"), encodeValue(value, type, &ok)}};
        QVERIFY(ok);
        const QCborMap got = travel(sent);
        const QVariant back = decodeValue(got.value(QStringLiteral("v")), type, &ok);
        QVERIFY(ok);
        // A null has no content to compare, so it ends here and does not go on to the row reader.
        if (!value.isValid()) {
            QVERIFY(!back.isValid());
            return;
        }
        QVERIFY2(sameCell(value, back), qPrintable(back.toString()));
        const QVariant row = readAsRow(sent.value(QStringLiteral("v")), type, &ok);
        QVERIFY(ok);
        QVERIFY2(sameCell(value, row), qPrintable(row.toString()));
    }

    // Round trips alone would pass if both sides made the same mistake. These checks pin the bytes
    // and maps themselves, so a change here is a change of the protocol.
    void encodingsAreTheProtocols()
    {
        // Currency: tag 4 [-4, m].
        QCOMPARE(encodeValue(QVariant::fromValue(money("12.5")), FieldType::Currency).toCbor(), hex("c482231a0001e848"));
        // Datetime: tag 0, RFC 3339 with the offset.
        const QDateTime local(QDate(2026, 12, 17), QTime(10, 0, 0));
        // The offset written is the value's own: local time gives 10:00 with +08:00, the same
        // instant in UTC gives 02:00 with +00:00 and not Z. With no milliseconds there is no
        // fraction.
        const QCborValue dt = encodeValue(local, FieldType::DateTime);
        QCOMPARE(dt.toCbor(), QCborValue(QCborKnownTags::DateTimeString, QString("2026-12-17T10:00:00+08:00")).toCbor());
        QCOMPARE(encodeValue(local.toUTC(), FieldType::DateTime).toCbor(),
                 QCborValue(QCborKnownTags::DateTimeString, QString("2026-12-17T02:00:00+00:00")).toCbor());
        // Values are converted to the field's type on the way out.
        QCOMPARE(encodeValue(QString("7"), FieldType::Integer), QCborValue(7));
        // 3 is sent as mantissa 30000, hex 7530, with exponent -4: the mantissa is always the
        // count of ten-thousandths, with no trailing zeros dropped.
        QCOMPARE(encodeValue(3, FieldType::Currency).toCbor(), hex("c48223197530"));
        // Starts as true so that the failing conversions have to clear it. A value that cannot be
        // converted is encoded as null, and only ok tells this from a real null.
        bool ok = true;
        QCOMPARE(encodeValue(QString("seven"), FieldType::Integer, &ok), QCborValue(nullptr));
        QVERIFY(!ok);
        // RFC 3339 writes years with four digits, so the year 10000 has no form and is refused.
        QCOMPARE(encodeValue(QDateTime(QDate(10000, 1, 1), QTime(0, 0)), FieldType::DateTime, &ok), QCborValue(nullptr));
        QVERIFY(!ok);
        // Field descriptions carry every mark.
        FieldDef f = field("Name", FieldType::String, 50);
        f.key = f.where = f.required = true;
        f.readOnly = true;
        f.update = false;
        // QCborMap compares its elements in sequence, so the order of the keys is checked along
        // with their values.
        const QCborMap m = encodeField(f);
        QCOMPARE(m, (QCborMap{{"name", "Name"}, {"type", "string"}, {"size", 50}, {"key", true}, {"where", true},
                              {"update", false}, {"readOnly", true}, {"required", true}}));
    }

    // The raw value is the mantissa times 10 to the power of exponent plus 4. For example [-2,
    // 1250] gives 1250 * 100 = 125000, which is 12.5. Where digits are lost, halves go to the even
    // neighbour; results outside qint64 are refused.
    void currencyReaderRoundsHalfToEven_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("raw");
        // Takes the exponent first, then the mantissa, as tag 4 orders them. Both are QCborValue
        // so that rows can also pass floats and bignums.
        auto dec = [](QCborValue e, QCborValue m) { return QCborValue(QCborKnownTags::Decimal, QCborArray{e, m}); };
        auto big = [](QCborKnownTags tag, const char *h) { return QCborValue(tag, QByteArray::fromHex(h)); };
        QTest::newRow("four places") << dec(-4, 125000) << true << qint64(125000);
        QTest::newRow("two places") << dec(-2, 1250) << true << qint64(125000);
        QTest::newRow("whole") << dec(0, 3) << true << qint64(30000);
        QTest::newRow("positive exponent") << dec(2, 5) << true << qint64(5000000);
        // The exponent -5 is one place too fine, so the mantissa is divided by 10: 5 gives 0.5 and
        // becomes 0, while 15 and 25 give 1.5 and 2.5 and both become 2.
        QTest::newRow("half rounds to even zero") << dec(-5, 5) << true << qint64(0);
        QTest::newRow("half rounds up to even") << dec(-5, 15) << true << qint64(2);
        QTest::newRow("half rounds down to even") << dec(-5, 25) << true << qint64(2);
        QTest::newRow("negative half") << dec(-5, -15) << true << qint64(-2);
        // Two digits are dropped: 123456.78 goes up to 123457. In the next row -123456.49 goes
        // towards zero, to -123456.
        QTest::newRow("above half") << dec(-6, 12345678) << true << qint64(123457);
        QTest::newRow("below half") << dec(-6, -12345649) << true << qint64(-123456);
        QTest::newRow("tiny") << dec(-20, 1) << true << qint64(0);
        // This exponent does not fit in 32 signed bits, so it must not be narrowed before use. The
        // value is far below half a unit and becomes 0.
        QTest::newRow("very small exponent") << dec(-4000000000LL, 99) << true << qint64(0);
        // Zero stays zero under any scaling, so it is accepted with the same exponent that makes a
        // mantissa of 1 overflow further down.
        QTest::newRow("zero with huge exponent") << dec(1000, 0) << true << qint64(0);
        QTest::newRow("largest") << dec(-4, std::numeric_limits<qint64>::max()) << true << std::numeric_limits<qint64>::max();
        // 9 * 10^18 still fits below the qint64 limit of about 9.22 * 10^18. The next row needs
        // 10^19 and does not.
        QTest::newRow("largest by exponent") << dec(14, 9) << true << qint64(9000000000000000000);
        QTest::newRow("overflow by exponent") << dec(15, 1) << false << qint64(0);
        // Exponent -3 needs one multiplication by 10, which the largest qint64 cannot take.
        QTest::newRow("overflow by rounding range") << dec(-3, std::numeric_limits<qint64>::max()) << false << qint64(0);
        QTest::newRow("huge exponent") << dec(1000, 1) << false << qint64(0);
        // The mantissa is wider than 64 bits though the result is small, so it has to be scaled
        // down before it is narrowed.
        QTest::newRow("bignum mantissa scaled down") << dec(-30, big(QCborKnownTags::PositiveBignum, "0c9f2c9cd04674edea40000000"))
                                                     << true << qint64(10000);   // 10^30 * 10^-30
        // A negative bignum stands for -1 - n, so 255 is read as -256. The leading zero byte does
        // no harm.
        QTest::newRow("negative bignum") << dec(-4, big(QCborKnownTags::NegativeBignum, "00ff")) << true << qint64(-256);
        // The mantissa is 2^70 and exponent -4 leaves it unscaled, so it cannot fit in the raw
        // value.
        QTest::newRow("bignum too large") << dec(-4, big(QCborKnownTags::PositiveBignum, "400000000000000000")) << false << qint64(0);
        // The mantissa is 2^120, and scaled by 10^-36 it would be about 1.33, well within range.
        // It is still expected to be refused, so the width of the mantissa counts, not only the
        // result.
        QTest::newRow("bignum of 16 bytes") << dec(-40, big(QCborKnownTags::PositiveBignum, "01000000000000000000000000000000"))
                                            << false << qint64(0);
        QTest::newRow("float mantissa") << dec(-4, 1.5) << false << qint64(0);
        // -4.0 is a whole number but a CBOR float, and the kind decides.
        QTest::newRow("float exponent") << dec(-4.0, 1) << false << qint64(0);
        QTest::newRow("one element") << QCborValue(QCborKnownTags::Decimal, QCborArray{-4}) << false << qint64(0);
        // On the way out a plain 3 is converted for a currency field, but the reader insists on
        // tag 4.
        QTest::newRow("untagged integer") << QCborValue(12) << false << qint64(0);
        QTest::newRow("other tag") << QCborValue(QCborKnownTags::Bigfloat, QCborArray{-4, 1}) << false << qint64(0);
        QTest::newRow("text") << QCborValue("12.5") << false << qint64(0);
    }
    // Both decoders must agree on whether the value is accepted and on the raw amount. Values in
    // tag 4 are also tried as parameters, which have no field type to guide them.
    void currencyReaderRoundsHalfToEven()
    {
        QFETCH(QCborValue, value);
        QFETCH(bool, valid);
        QFETCH(qint64, raw);
        const QCborMap got = travel(QCborMap{{QStringLiteral("v"), value}});
        bool ok = false;
        const QVariant v = decodeValue(got.value(QStringLiteral("v")), FieldType::Currency, &ok);
        QCOMPARE(ok, valid);
        if (valid)
            QCOMPARE(v.value<Currency>().raw(), raw);
        // The original value is passed, not the one that travelled, because readAsRow turns it
        // into bytes itself.
        const QVariant row = readAsRow(value, FieldType::Currency, &ok);
        QCOMPARE(ok, valid);
        if (valid)
            QCOMPARE(row.value<Currency>().raw(), raw);
        // A parameter in tag 4 reads the same way.
        if (value.isTag() && value.tag() == QCborKnownTags::Decimal)
            QCOMPARE(decodeParam(got.value(QStringLiteral("v"))).isValid(), valid);
    }

    // An invalid expected date marks a row that must be refused. Most accepted rows are one
    // instant written in different ways, 02:00 UTC, which is 10:00 local.
    void datetimeReaderTakesOffsetsAndLocalText_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<QDateTime>("expected");   // invalid: refused
        const QDateTime tenLocal(QDate(2026, 12, 17), QTime(10, 0));
        auto text = [](const char *t) { return QCborValue(QCborKnownTags::DateTimeString, QString::fromLatin1(t)); };
        QTest::newRow("with our offset") << text("2026-12-17T10:00:00+08:00") << tenLocal;
        // 21:00 at -05:00 is 02:00 UTC on the next day, and so 10:00 local on the 17th.
        QTest::newRow("with another offset") << text("2026-12-16T21:00:00-05:00") << tenLocal;
        QTest::newRow("UTC") << text("2026-12-17T02:00:00Z") << tenLocal;
        QTest::newRow("without offset is local") << text("2026-12-17T10:00:00") << tenLocal;
        QTest::newRow("fraction") << text("2026-12-17T10:00:00.250+08:00") << tenLocal.addMSecs(250);
        // Tag 1 counts seconds from 1970 in UTC, so 0 is 08:00 local.
        QTest::newRow("epoch seconds") << QCborValue(QCborKnownTags::UnixTime_t, 0)
                                       << QDateTime(QDate(1970, 1, 1), QTime(8, 0));
        QTest::newRow("garbage text") << text("yesterday") << QDateTime();
        // The text is well formed, but without its tag it is only text. The same goes for the bare
        // integer below.
        QTest::newRow("untagged text") << QCborValue("2026-12-17T10:00:00+08:00") << QDateTime();
        QTest::newRow("integer") << QCborValue(20261217) << QDateTime();
    }
    void datetimeReaderTakesOffsetsAndLocalText()
    {
        QFETCH(QCborValue, value);
        QFETCH(QDateTime, expected);
        const QCborMap got = travel(QCborMap{{QStringLiteral("v"), value}});
        bool ok = false;
        const QVariant v = decodeValue(got.value(QStringLiteral("v")), FieldType::DateTime, &ok);
        QCOMPARE(ok, expected.isValid());
        bool rowOk = false;
        const QVariant row = readAsRow(value, FieldType::DateTime, &rowOk);
        QCOMPARE(rowOk, expected.isValid());
        if (!expected.isValid())
            return;
        // Equal instants are not enough here: the date must also be expressed in local time, with
        // the wall clock reading that was expected.
        for (const QDateTime &dt : {v.toDateTime(), row.toDateTime()}) {
            QCOMPARE(dt, expected);
            QVERIFY(isLocal(dt));
            QCOMPARE(dt.time(), expected.time());
        }
    }

    // Reading is stricter than writing: encodeValue turns the text "7" into an integer, while the
    // reader refuses text for an integer field.
    void valuesOfTheWrongKindAreRefused_data()
    {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QCborValue>("value");
        QTest::newRow("number for text") << FieldType::String << QCborValue(5);
        QTest::newRow("text for integer") << FieldType::Integer << QCborValue("5");
        // Refused although it is whole; the opposite case, an integer in a float field, is
        // accepted in floatFieldsTakeWholeNumbers.
        QTest::newRow("float for integer") << FieldType::Integer << QCborValue(5.0);
        // This is a double above 2^63, about 9.22 * 10^18, so it has no qint64 form.
        QTest::newRow("integer beyond 64 bits") << FieldType::Integer << QCborValue(1.8e19);
        QTest::newRow("number for boolean") << FieldType::Boolean << QCborValue(1);
        QTest::newRow("text for blob") << FieldType::Blob << QCborValue("abc");
        QTest::newRow("array for dataset") << FieldType::DataSet << QCborValue(QCborArray{});
        QTest::newRow("map without rows") << FieldType::DataSet << QCborValue(QCborMap{{"fields", QCborArray{}}});
        QTest::newRow("undefined") << FieldType::String << QCborValue();
    }
    void valuesOfTheWrongKindAreRefused()
    {
        QFETCH(FieldType, type);
        QFETCH(QCborValue, value);
        bool ok = true;
        // Since a null is also read as an invalid QVariant, the cleared ok is what proves the
        // refusal.
        QVERIFY(!decodeValue(value, type, &ok).isValid());
        QVERIFY(!ok);
        // An undefined value is tried with decodeValue alone and not as a cell of a row.
        if (!value.isUndefined()) {
            ok = true;
            readAsRow(value, type, &ok);
            QVERIFY(!ok);
        }
    }

    // A map may bring its keys in any order, so rows can arrive before the fields that give their
    // types. The reader has to cope with that in one answer, and must step over keys it does not
    // know.
    void rowsAnswerIsReadWhateverItsOrder()
    {
        const QList<FieldDef> fields{field("Key", FieldType::AutoInc), field("Amount", FieldType::Currency)};
        const QCborArray rows{QCborArray{1, encodeValue(QVariant::fromValue(money("1.5")), FieldType::Currency)},
                              QCborArray{-2, QCborValue(nullptr)}};
        // Rows before fields, unknown keys, totals and a cursor.
        const QCborMap answer{{QStringLiteral("rows"), rows}, {QStringLiteral("later"), QCborMap{{"x", 1}}},
                              {QStringLiteral("ok"), true}, {QStringLiteral("id"), 7},
                              {QStringLiteral("fields"), encodeFields(fields)}, {QStringLiteral("cursor"), 3},
                              {QStringLiteral("count"), 2},
                              {QStringLiteral("sums"), QCborArray{encodeValue(QVariant::fromValue(money("1.5")), FieldType::Currency)}}};
        RowsAnswer read;
        QString error;
        // No fields are given, so they have to come from the answer. The sum is asked for as
        // "amount" while the field is called "Amount", and it must still come back as a Currency.
        QVERIFY2(decodeRowsAnswer(answer.toCborValue().toCbor(), {}, {QStringLiteral("amount")}, &read, &error), qPrintable(error));
        QCOMPARE(read.id, 7);
        QVERIFY(read.ok && read.hasFields && read.hasCount);
        QCOMPARE(read.count, 2);
        QCOMPARE(read.cursor, 3);
        QCOMPARE(read.rows.size(), 2);
        QCOMPARE(read.rows[1][0].toLongLong(), -2);
        QVERIFY(read.rows[1][1].isNull());
        QCOMPARE(read.sums.value(0).value<Currency>(), money("1.5"));

        // A fetch answer: the cursor's fields, given.
        const QCborMap page{{QStringLiteral("id"), 8}, {QStringLiteral("ok"), true}, {QStringLiteral("rows"), rows}};
        // This answer has no fields of its own, so the caller's list gives the types.
        QVERIFY2(decodeRowsAnswer(page.toCborValue().toCbor(), fields, {}, &read, &error), qPrintable(error));
        QCOMPARE(read.rows.size(), 2);
        // read still held cursor 3 from the first answer, so this also proves that decoding resets
        // what the new answer leaves out.
        QCOMPARE(read.cursor, 0);

        // Rows that do not fit their fields, and a frame that is no map, are refused.
        const QCborMap narrow{{QStringLiteral("id"), 9}, {QStringLiteral("ok"), true},
                              {QStringLiteral("rows"), QCborArray{QCborArray{1}}}};
        // The row has one value for two fields. Below it, a whole CBOR item that is no map and a
        // map head with nothing after it are refused too.
        QVERIFY(!decodeRowsAnswer(narrow.toCborValue().toCbor(), fields, {}, &read, &error));
        QVERIFY(!decodeRowsAnswer(QCborValue(QCborArray{1}).toCbor(), fields, {}, &read, &error));
        QVERIFY(!decodeRowsAnswer(hex("a1"), fields, {}, &read, &error));
    }

    // A sender may write 3.0 as the integer 3. The result must be a double all the same, so that
    // the cell has its field's type.
    void floatFieldsTakeWholeNumbers()
    {
        bool ok = false;
        QCOMPARE(decodeValue(QCborValue(3), FieldType::Float, &ok), QVariant(3.0));
        QVERIFY(ok);
    }

    // Parameters have no field beside them, so the type has to be recovered from the CBOR item
    // alone. Some C++ types therefore come back as a wider one.
    void paramsCarryTheirType()
    {
        const QDateTime when(QDate(2026, 12, 17), QTime(10, 0));
        // The length is passed for the byte array because its first byte is zero, which would end
        // a C string.
        const QVariantList params{QVariant(), 5, qint64(-7), QString::fromUtf8("张三"), 2.5, true,
                                  QVariant::fromValue(money("88.8")), when, QDate(2026, 1, 2), QByteArray("\0\1", 2)};
        QString error;
        const QCborArray encoded = encodeParams(params, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QCborMap got = travel(QCborMap{{QStringLiteral("params"), encoded}});
        const QVariantList back = decodeParams(got.value(QStringLiteral("params")).toArray(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(back.size(), params.size());
        QVERIFY(!back[0].isValid());
        // CBOR does not record the width of a C++ integer, so an int comes back as qint64.
        QCOMPARE(back[1], QVariant(qint64(5)));
        QCOMPARE(back[2], QVariant(qint64(-7)));
        QCOMPARE(back[3], QVariant(QString::fromUtf8("张三")));
        QCOMPARE(back[4], QVariant(2.5));
        QCOMPARE(back[5], QVariant(true));
        QCOMPARE(back[6].value<Currency>(), money("88.8"));
        QCOMPARE(back[7].toDateTime(), when);
        // A plain date has no form of its own and comes back as midnight local time.
        QCOMPARE(back[8].toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
        QCOMPARE(back[9], QVariant(QByteArray("\0\1", 2)));
    }

    void paramsWithoutAFormAreReported()
    {
        QString error;
        // 2^63 is one more than the largest qint64, and a string list has no parameter form. The
        // array still has three items, so a failed parameter keeps its place and does not shift
        // the others.
        const QCborArray out = encodeParams({1, QVariant(QStringList{"a"}), QVariant(quint64(1) << 63)}, &error);
        QCOMPARE(out.size(), 3);
        QVERIFY2(error.contains("Parameter 2"), qPrintable(error));
        // A single parameter has no number to report, so encodeParam tells of failure only through
        // ok.
        bool ok = true;
        encodeParam(QVariant(quint64(1) << 63), &ok);
        QVERIFY(!ok);

        error.clear();
        decodeParams(QCborArray{1, QCborArray{1}, QCborMap{}}, &error);
        QVERIFY2(error.contains("Parameter 2"), qPrintable(error));
        QVERIFY(!decodeParam(QCborValue(QCborSimpleType(99)), &ok).isValid());
        QVERIFY(!ok);
    }

    // The second column is a part of the expected message. An empty one means that the description
    // must be accepted.
    void fieldDescriptions_data()
    {
        QTest::addColumn<QCborMap>("map");
        QTest::addColumn<QString>("error");   // empty: accepted
        const QCborMap full{{"name", "Amount"}, {"type", "currency"}, {"size", 0}, {"key", false}, {"where", true},
                            {"update", true}, {"readOnly", false}, {"required", true}, {"futureKey", 1}};
        QTest::newRow("complete, unknown keys ignored") << full << "";
        QTest::newRow("marks left out keep defaults") << QCborMap{{"name", "A"}, {"type", "memo"}} << "";
        // The failing maps start as copies of the complete one and change one key, so the message
        // can only be about that key.
        QCborMap m = full;
        m.remove(QString("name"));
        QTest::newRow("no name") << m << "no name";
        m = full;
        m[QString("type")] = "money";
        QTest::newRow("unknown type") << m << "unknown type";
        m = full;
        m[QString("size")] = -1;
        QTest::newRow("negative size") << m << "bad size";
        // Overwrites the -1 set just above; text is reported with the same message as a negative
        // size.
        m[QString("size")] = "50";
        QTest::newRow("size as text") << m << "bad size";
        m = full;
        // The integer 1 does not pass for true.
        m[QString("key")] = 1;
        QTest::newRow("mark not Boolean") << m << "key is not a Boolean";
    }
    void fieldDescriptions()
    {
        QFETCH(QCborMap, map);
        QFETCH(QString, error);
        FieldDef f;
        QString why;
        QCOMPARE(decodeField(map, &f, &why), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(encodeField(f).value(QString("type")), map.value(QString("type")));
            // Holds for both accepted maps: one sends update as true, the other leaves it out and
            // must get true as the default.
            QCOMPARE(f.update, true);
        } else {
            QVERIFY2(why.contains(error), qPrintable(why));
        }
    }

    void fieldsRoundTrip()
    {
        QList<FieldDef> fields{field("Aut_ID", FieldType::AutoInc), field("VipName", FieldType::String, 50),
                               field("Photo", FieldType::Blob)};
        // The fields carry different marks, and update is the one switched off instead of on. A
        // mark that is lost or put on another field breaks the comparison of the lists.
        fields[0].key = fields[0].readOnly = true;
        fields[1].where = fields[1].required = true;
        fields[2].update = false;
        QList<FieldDef> back;
        QVERIFY(decodeFields(travel(QCborMap{{"fields", encodeFields(fields)}}).value(QString("fields")).toArray(), &back));
        QCOMPARE(back, fields);
    }

    // Which rows a change carries depends on its kind: an insert has only the new one, a delete
    // only the old one, a modify both.
    void deltaRoundTrips()
    {
        const QList<FieldDef> fields{field("Aut_ID", FieldType::AutoInc), field("Name", FieldType::String, 50),
                                     field("Balance", FieldType::Currency), field("CalTime", FieldType::DateTime)};
        const QDateTime t(QDate(2026, 12, 17), QTime(9, 30));
        QList<Change> changes(3);
        changes[0].kind = ChangeKind::Insert;
        changes[0].newRow = {QVariant(), QString::fromUtf8("新会员"), QVariant::fromValue(money("100")), t};
        changes[1].kind = ChangeKind::Modify;
        // The change goes from a null CalTime to a set one and from 10.5 to 0.0001, the smallest
        // step of a currency.
        changes[1].oldRow = {qint64(4), QString("Li"), QVariant::fromValue(money("10.5")), QVariant()};
        changes[1].newRow = {qint64(4), QString("Li"), QVariant::fromValue(money("0.0001")), t};
        changes[2].kind = ChangeKind::Delete;
        changes[2].oldRow = {qint64(9), QString("Wu"), QVariant::fromValue(money("0")), t};
        QString error;
        const QCborArray delta = encodeDelta(changes, fields, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(delta.at(0).toMap().value(QString("change")), QCborValue("insert"));
        // The row that does not apply is left out of the map and not sent as null or as an empty
        // array.
        QVERIFY(!delta.at(0).toMap().contains(QString("old")));
        QVERIFY(!delta.at(2).toMap().contains(QString("new")));
        QList<Change> back;
        QVERIFY2(decodeDelta(travel(QCborMap{{"delta", delta}}).value(QString("delta")).toArray(), fields, &back, &error),
                 qPrintable(error));
        QCOMPARE(back.size(), 3);
        for (qsizetype i = 0; i < 3; ++i) {
            QCOMPARE(back[i].kind, changes[i].kind);
            // Sizes come first so that the cell loops stay in range. This also checks that a row
            // left out, as in an insert, comes back empty.
            QCOMPARE(back[i].oldRow.size(), changes[i].oldRow.size());
            QCOMPARE(back[i].newRow.size(), changes[i].newRow.size());
            // The row read back goes second, as sameCell expects. A cell that was null in the
            // original passes on its presence alone.
            for (qsizetype c = 0; c < back[i].oldRow.size(); ++c)
                QVERIFY(sameCell(changes[i].oldRow[c], back[i].oldRow[c]) || !changes[i].oldRow[c].isValid());
            for (qsizetype c = 0; c < back[i].newRow.size(); ++c)
                QVERIFY(sameCell(changes[i].newRow[c], back[i].newRow[c]) || !changes[i].newRow[c].isValid());
        }
    }

    // The texts are parts of the message. Changes are counted from 0, and the sample row fits the
    // two fields that the test below declares.
    void badDeltasAndRowsAreRefused_data()
    {
        QTest::addColumn<QCborArray>("delta");
        QTest::addColumn<QString>("error");
        const QCborArray row{1, "x"};
        QTest::newRow("unknown kind") << QCborArray{QCborMap{{"change", "upsert"}, {"new", row}}} << "Change 0: unknown kind";
        // The first change is good and the second is not, so the test also shows that changes
        // already read are not handed out.
        QTest::newRow("modify without old") << QCborArray{QCborMap{{"change", "insert"}, {"new", row}},
                                                          QCborMap{{"change", "modify"}, {"new", row}}}
                                            << "Change 1: \"old\" is undefined";
        QTest::newRow("delete without old") << QCborArray{QCborMap{{"change", "delete"}, {"new", row}}} << "\"old\"";
        QTest::newRow("short row") << QCborArray{QCborMap{{"change", "insert"}, {"new", QCborArray{1}}}} << "1 values for 2 fields";
        QTest::newRow("long row") << QCborArray{QCborMap{{"change", "insert"}, {"new", QCborArray{1, "x", 2}}}} << "3 values for 2 fields";
        // The key is the text "1" where the field is an integer. The message names the field, its
        // type and the kind found.
        QTest::newRow("wrong value") << QCborArray{QCborMap{{"change", "insert"}, {"new", QCborArray{"1", "x"}}}}
                                     << "Field \"ID\" (integer) holds text";
        QTest::newRow("change not a map") << QCborArray{row} << "not a map";
    }
    void badDeltasAndRowsAreRefused()
    {
        QFETCH(QCborArray, delta);
        QFETCH(QString, error);
        const QList<FieldDef> fields{field("ID", FieldType::Integer), field("Name", FieldType::String)};
        QList<Change> changes;
        QString why;
        QVERIFY(!decodeDelta(delta, fields, &changes, &why));
        QVERIFY2(why.contains(error), qPrintable(why));
        // A delta is taken whole or not at all: after a failure the list is empty, even if earlier
        // changes were good.
        QVERIFY(changes.isEmpty());
    }

    void encodingReportsRowsThatDoNotFit()
    {
        const QList<FieldDef> fields{field("ID", FieldType::Integer), field("Name", FieldType::String)};
        QString error;
        // The missing value is filled up with null, so the array is as wide as the field list.
        // Only the error text shows that the row was short.
        const QCborArray out = encodeRow({qint64(1)}, fields, &error);
        QCOMPARE(out, (QCborArray{1, nullptr}));
        QVERIFY2(error.contains("1 values for 2 fields"), qPrintable(error));
        error.clear();
        encodeRows({{qint64(1), "a"}, {QString("one"), "b"}}, fields, &error);
        QVERIFY2(error.contains("\"ID\""), qPrintable(error));
    }

    // Each row is one complete frame, or just a header that is refused by its length alone. The
    // text is a part of the reader's error.
    void badFramesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray good = QCborMap{{"op", "ping"}, {"id", 1}}.toCborValue().toCbor();
        QTest::newRow("zero length") << hex("00000000") << "length 0";
        // Hex 04000001 is 67108865, one byte over 64 MiB. Only the header is there, so the length
        // itself must be the reason.
        QTest::newRow("over the limit") << hex("04000001") << "exceeds the limit";
        // Read as a signed number this would be -1 and would slip under an upper limit.
        QTest::newRow("largest length") << hex("ffffffff") << "exceeds the limit";
        QTest::newRow("array") << withLength(hex("820102")) << "not hold a CBOR map";
        QTest::newRow("integer") << withLength(hex("01")) << "not hold a CBOR map";
        QTest::newRow("text") << withLength(hex("6161")) << "not hold a CBOR map";
        // The map itself is fine, but it is wrapped in a tag, and the top item must be a bare map.
        QTest::newRow("tagged map") << withLength(hex("d9d9f7a0")) << "not hold a CBOR map";
        // The length prefix is made for the shortened body. The frame is therefore complete, and
        // the reader must report an error and not wait for more.
        QTest::newRow("truncated map") << withLength(good.left(good.size() - 1)) << "ends inside";
        QTest::newRow("map with a missing value") << withLength(hex("a1616b")) << "ends inside";
        QTest::newRow("trailing garbage") << withLength(good + "x") << "1 bytes follow";
        // Two good maps need two length prefixes; whatever follows the first map in a frame is an
        // error.
        QTest::newRow("two maps in one frame") << withLength(good + good) << "follow the CBOR map";
        QTest::newRow("invalid UTF-8 text") << withLength(hex("a16161" "62ff61")) << "UTF-8";
        QTest::newRow("integer key") << withLength(hex("a10102")) << "not text";
        // The head declares 2^64 - 1 bytes with one byte left. The size has to be held against
        // what remains in the frame before memory is reserved or offsets are added up.
        QTest::newRow("string longer than the frame") << withLength(hex("a161615bffffffffffffffff00")) << "longer than the frame";
        QTest::newRow("text longer than the frame") << withLength(hex("a161617a7fffffff00")) << "longer than the frame";
        // Here it is a count of items and not of bytes. An item takes at least one byte, so a
        // count above the bytes left cannot be true.
        QTest::newRow("huge array") << withLength(hex("a161619bffffffffffffffff00")) << "more items declared";
        QTest::newRow("huge map") << withLength(hex("bbffffffffffffffff")) << "more items declared";
        // Each 0x81 opens an array of one item, so 100000 of them nest that deep. Without a limit
        // a recursive reader would run out of stack.
        QTest::newRow("deep nesting") << withLength(hex("a16161") + QByteArray(100000, char(0x81)) + hex("00")) << "nested deeper";
        // A tag wraps the item after it, so a chain of tags must count towards the depth just as
        // arrays do.
        QTest::newRow("endless tags") << withLength(hex("a16161") + QByteArray(100000, char(0xc6)) + hex("00")) << "nested deeper";
        // The break comes after the second key, where its value should be.
        QTest::newRow("indefinite map with odd items") << withLength(hex("bf616101616bff")) << "unexpected break";
        QTest::newRow("stray break") << withLength(hex("a16161ff")) << "unexpected break";
        QTest::newRow("reserved head") << withLength(hex("a161611c")) << "reserved";
        // The two-byte form is not allowed for simple values below 32.
        QTest::newRow("bad simple value") << withLength(hex("a16161f800")) << "simple value";
        // The item stands for -1 - (2^64 - 1), which is -2^64 and far below the smallest qint64.
        QTest::newRow("negative beyond 64 bits") << withLength(hex("a161613bffffffffffffffff")) << "out of range";
        // A text string sent in chunks may hold only text chunks; the second one here is a byte
        // string.
        QTest::newRow("mixed string chunks") << withLength(hex("a161617f6161416bff")) << "bad chunk";
        QTest::newRow("unterminated indefinite string") << withLength(hex("a161615f4161")) << "ends inside";
    }
    void badFramesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        FrameReader reader;
        reader.append(bytes);
        QCborMap message;
        QCOMPARE(reader.next(&message), FrameReader::Status::Error);
        QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
        // The bytes of a refused frame are dropped at once and not kept for another try.
        QCOMPARE(reader.buffered(), 0);
        // The reader stays failed: the connection is to be closed.
        reader.append(frame(QCborMap{{"op", "ping"}}));
        // Even a good frame gets the same error now, and its bytes are not stored. After a bad
        // length or body there is no sure place where the next frame starts.
        QCOMPARE(reader.next(&message), FrameReader::Status::Error);
        QCOMPARE(reader.buffered(), 0);
    }

    void oversizedLengthIsRefusedBeforeThePayloadArrives()
    {
        FrameReader reader;
        // Half a header says nothing about the length, so the reader has to ask for more.
        reader.append(hex("0400"));
        QCOMPARE(reader.next(nullptr), FrameReader::Status::NeedMore);
        reader.append(hex("0001"));
        // The header is complete and not one byte of payload has come. Waiting for it would let a
        // peer make the reader collect data up to any length it declares.
        QCOMPARE(reader.next(nullptr), FrameReader::Status::Error);
    }

    void frameAtTheLimitIsAccepted()
    {
        // {"b": bytes} whose encoding is exactly MaxFrame bytes: map head 1, key 2, bytes head 5.
        const QCborMap big{{"b", QByteArray(MaxFrame - 8, 'x')}};
        // The payload is 1 + 2 + 5 + (MaxFrame - 8) bytes, which is MaxFrame exactly. The limit
        // covers the map alone; the 4 bytes of length come on top.
        const QByteArray f = frame(big);
        QCOMPARE(qsizetype(f.size()), qsizetype(4 + MaxFrame));
        FrameReader reader;
        reader.append(f);
        QCborMap got;
        QCOMPARE(reader.next(&got), FrameReader::Status::Message);
        QCOMPARE(got.value(QString("b")).toByteArray().size(), qsizetype(MaxFrame - 8));
        // One byte more cannot be framed at all.
        QVERIFY(frame(QCborMap{{"b", QByteArray(MaxFrame - 7, 'x')}}).isEmpty());
    }

    // Where the bytes are cut on the way must not matter: the same messages have to come out in
    // the same order for any split.
    void framesSplitAtEveryByteBoundary()
    {
        DataPacket packet = detailPacket();
        const QList<QCborMap> messages{
            QCborMap{{"op", "ping"}, {"id", 1}},
            QCborMap{{"id", 2}, {"ok", true}, {"operator", QCborMap{{"U_Name", QString::fromUtf8("管理员")}}}},
            QCborMap{{"id", 3}, {"ok", true}, {"packet", encodePacket(packet)}},
        };
        QByteArray stream;
        for (const QCborMap &m : messages)
            stream += frame(m);
        for (qsizetype a = 0; a <= stream.size(); ++a) {
            // The stream is cut at a and at b. With 100 bytes and a = 20, b is 20, 60 and 100,
            // which gives an empty middle piece, three real pieces and an empty last one.
            for (qsizetype b : {a, (a + stream.size()) / 2, qsizetype(stream.size())}) {
                FrameReader reader;
                QList<QCborMap> got;
                QCborMap m;
                for (const QByteArray &piece : {stream.left(a), stream.mid(a, b - a), stream.mid(b)}) {
                    reader.append(piece);
                    FrameReader::Status s;
                    // One piece can complete several frames, so the reader is asked until it has
                    // no more. The answer must then be NeedMore, even when nothing is left in the
                    // buffer.
                    while ((s = reader.next(&m)) == FrameReader::Status::Message)
                        got.append(m);
                    QCOMPARE(s, FrameReader::Status::NeedMore);
                }
                QCOMPARE(got, messages);
                QCOMPARE(reader.buffered(), 0);
            }
        }
        // Byte by byte.
        FrameReader reader;
        QList<QCborMap> got;
        for (char c : stream) {
            reader.append(QByteArray(1, c));
            QCborMap m;
            // A single call is enough here, since one byte can complete at most one frame.
            if (reader.next(&m) == FrameReader::Status::Message)
                got.append(m);
        }
        QCOMPARE(got, messages);
    }

    // The body mixes nested maps, rows, currency, text and a float, so the damage below falls on
    // many kinds of items.
    void damagedFramesNeverCrashTheReader()
    {
        DataPacket packet = detailPacket();
        const QByteArray body = QCborMap{{"id", 3}, {"ok", true}, {"packet", encodePacket(packet)},
                                         {"params", encodeParams({QString::fromUtf8("张"), 1.5})}}
                                    .toCborValue()
                                    .toCbor();
        // Every cut of the map is refused: CBOR items are prefix-free.
        for (qsizetype n = 1; n < body.size(); ++n) {
            FrameReader reader;
            reader.append(withLength(body.left(n)));
            QCOMPARE(reader.next(nullptr), FrameReader::Status::Error);
        }
        // Every byte replaced by heads that declare big things: refused or read, never a crash.
        const char heads[] = {'\x00', '\x1b', '\x3b', '\x5b', '\x7b', '\x9b', '\xbb', '\xdb', '\xfb', '\xff', '\x9f', '\xbf', '\x5f'};
        // Tries each head at each position. Many of these heads take the next eight bytes as a
        // length or count, so the reader meets sizes made of whatever follows.
        for (qsizetype i = 0; i < body.size(); ++i)
            for (char h : heads) {
                // Starts from the intact body again, so only one byte differs at a time.
                QByteArray damaged = body;
                damaged[i] = h;
                FrameReader reader;
                reader.append(withLength(damaged));
                QCborMap m;
                const auto s = reader.next(&m);
                // NeedMore would be wrong because the frame is complete. A message is allowed,
                // since a byte changed inside a number or a string can leave a valid map.
                QVERIFY(s == FrameReader::Status::Message || s == FrameReader::Status::Error);
                if (s == FrameReader::Status::Message) {
                    DataPacket p;
                    // The result is ignored on purpose: the packet may be damaged or gone, and
                    // decoding only has to return. A missing key gives an empty map through toMap.
                    decodePacket(m.value(QString("packet")).toMap(), &p);
                }
            }
    }
};

// Runs the tests with a core application and no GUI. The class with Q_OBJECT is declared in a
// .cpp, so the moc output has to be included at the end, after the class.
QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
