/*
 * Compares rows that PacketWriter turns straight into CBOR bytes with reference bytes. In the
 * first test the reference is what wire::encodeRows gives for the same values. In the streaming
 * test it is PacketWriter's own row() over a packet read by query(), so that test leans on the
 * first. A whole answer frame is also read back through FrameReader and decodePacket. The zone in
 * TZ belongs to the whole process, so the test that changes it sets Asia/Shanghai again when it
 * ends.
 */
#include "common/Currency.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"
#include "server/datamodule/PacketWriter.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <ctime>
#include <limits>

namespace {

FieldDef field(const char *name, FieldType type)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    return f;
}

} // namespace

// The direct writer of result sets must give exactly the bytes the codec gives.
class TestPacketWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local times with an offset, as at a shop in China; UTC alone would hide the offset form.
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
    }
    void rowsAreTheCodecsBytes_data();
    void rowsAreTheCodecsBytes();
    void openAnswerReadsBackAsSent();
    void rowsStreamedFromTheStatementAreTheSameBytes_data();
    void rowsStreamedFromTheStatementAreTheSameBytes();
    void computedColumnsAreNotStreamed();
    void currencyFromDoubleAsTheCurrencyTypeDoesIt();
};

// Each data row pairs one declared type with a list of values. Several lists also hold a value of
// another type, such as a number in a text column, because both writers must convert or drop it
// alike.
void TestPacketWriter::rowsAreTheCodecsBytes_data()
{
    QTest::addColumn<FieldDef>("field");
    QTest::addColumn<QVariantList>("values");
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 small = std::numeric_limits<qint64>::min();
    // CBOR keeps 0 to 23 in the first byte and then needs 1, 2, 4 or 8 more, so the values sit on
    // both sides of each step. A negative n is stored as -1 - n: -24 becomes 23 and still fits one
    // byte, -25 becomes 24 and does not. The last 7 is an int, not a qint64.
    QTest::newRow("integers at every width") << field("I", FieldType::Integer)
        << QVariantList{qint64(0), qint64(23), qint64(24), qint64(255), qint64(256), qint64(65535), qint64(65536),
                        qint64(4294967295LL), qint64(4294967296LL), big, qint64(-1), qint64(-24), qint64(-25), qint64(-257), small,
                        QVariant(), 7};
    // Lengths count UTF-8 bytes, not characters: 70000 characters of three bytes make 210000,
    // which needs a four-byte length. The last entries hold half surrogate pairs at the start, at
    // the end and alone, which have no valid UTF-8 form.
    QTest::newRow("text") << field("S", FieldType::String)
        << QVariantList{QString(), QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("会员卡 №5"),
                        QString(300, QLatin1Char('x')), QString(70000, QChar(0x4e00)), QVariant(), qint64(12),
                        QStringLiteral("é ß ÿ"), QString::fromUcs4(U"𠀀 😀"), QString(QChar(0xd800)) + QStringLiteral("x"),
                        QStringLiteral("a") + QChar(0xdc00), QString(QChar(0xd83d))};
    QTest::newRow("floats") << field("F", FieldType::Float)
        << QVariantList{0.0, -0.5, 1e300, 3.0, std::numeric_limits<double>::quiet_NaN(), QVariant(), qint64(2)};
    QTest::newRow("currency") << field("C", FieldType::Currency)
        << QVariantList{QVariant::fromValue(Currency::fromRaw(0)), QVariant::fromValue(Currency::fromRaw(-12345)),
                        QVariant::fromValue(Currency::fromRaw(std::numeric_limits<qint64>::max())), 1.25, QVariant()};
    QTest::newRow("booleans") << field("B", FieldType::Boolean) << QVariantList{true, false, QVariant(), qint64(1)};
    // Covers a time with milliseconds, a null, and a date that arrives as text instead of a
    // QDateTime.
    QTest::newRow("dates") << field("D", FieldType::DateTime)
        << QVariantList{QDateTime(QDate(2026, 12, 17), QTime(10, 0, 5)), QDateTime(QDate(1999, 1, 1), QTime(0, 0, 0, 250)),
                        QVariant(), QStringLiteral("2026-01-02 03:04:05")};
    // The explicit size 2 keeps the zero byte; without it the literal would end there and give an
    // empty array.
    QTest::newRow("blobs") << field("P", FieldType::Blob) << QVariantList{QByteArray(), QByteArray("\x00\xff", 2), QByteArray(1000, 'z'), QVariant()};
    DataPacket nested;
    nested.fields = {field("N", FieldType::Integer)};
    nested.rows = {{qint64(1)}, {QVariant()}};
    QTest::newRow("nested rows") << field("X", FieldType::DataSet) << QVariantList{QVariant::fromValue(nested), QVariant()};
}

void TestPacketWriter::rowsAreTheCodecsBytes()
{
    QFETCH(FieldDef, field);
    QFETCH(QVariantList, values);
    // The key column after the tested one shows that the writer goes on correctly behind any
    // value. The fetched variable hides the helper of the same name, hence the leading colons.
    const QList<FieldDef> fields{field, ::field("K", FieldType::AutoInc)};
    QList<Row> rows;
    for (qsizetype i = 0; i < values.size(); ++i)
        rows.append(Row{values[i], qint64(i + 1)});
    QByteArray mine;
    PacketWriter(&mine).rows(rows, fields);
    const QByteArray codec = QCborValue(wire::encodeRows(rows, fields)).toCbor();
    if (mine != codec) {
        // Finds the first differing byte. If one output is merely the start of the other, the
        // search stops at the shorter end and its hex dump is empty.
        qsizetype at = 0;
        while (at < mine.size() && at < codec.size() && mine[at] == codec[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("bytes differ from %1: mine %2, codec %3")
                             .arg(at)
                             .arg(QString::fromLatin1(mine.mid(at, 24).toHex()), QString::fromLatin1(codec.mid(at, 24).toHex()))));
    }
}

// Sends a packet through the frame writer and the ordinary reader, so the header, the field list
// and the rows must fit together as one message.
void TestPacketWriter::openAnswerReadsBackAsSent()
{
    DataPacket packet;
    packet.fields = {field("Aut_ID", FieldType::AutoInc), field("Name", FieldType::String), field("Money", FieldType::Currency)};
    packet.rows = {{qint64(1), QStringLiteral("甲"), QVariant::fromValue(*Currency::parse(QStringLiteral("9.99")))},
                   {qint64(2), QVariant(), QVariant()}};
    // The field list goes in as finished CBOR bytes, while the rows are taken from the packet.
    const QByteArray frame = openAnswerFrame(42, true, QCborValue(wire::encodeFields(packet.fields)).toCbor(), packet);
    wire::FrameReader reader;
    reader.append(frame);
    QCborMap answer;
    QCOMPARE(reader.next(&answer), wire::FrameReader::Status::Message);
    // Nothing may be left over: the length the frame announces has to cover exactly the bytes
    // written.
    QCOMPARE(reader.buffered(), 0);
    QCOMPARE(answer.value(QStringLiteral("id")).toInteger(), 42);
    QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), true);
    DataPacket back;
    QString error;
    QVERIFY2(wire::decodePacket(answer, &back, &error), qPrintable(error));
    QCOMPARE(back.fields, packet.fields);
    QCOMPARE(back.rows.size(), 2);
    QCOMPARE(back.rows[0][1].toString(), QStringLiteral("甲"));
    QCOMPARE(back.rows[0][2].value<Currency>(), *Currency::parse(QStringLiteral("9.99")));
    // A null text must come back as null and not as an empty string.
    QVERIFY(back.rows[1][1].isNull());
}

namespace {

// Every declared type, without the schema's checks, so that stray stored forms can be put in.
const char *const SampleTable =
    "CREATE TABLE T (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, S TEXT(20), M MEMO, N SMALLINT, I INTEGER,"
    " F DOUBLE, C CURRENCY, B BIT, D DATETIME, P LONGBINARY)";

struct Sample
{
    // Value for TZ while the row is tested; it decides the offset of the local times in D.
    const char *zone;
    const char *values;   // SQL of one row: S, M, N, I, F, C, B, D, P
};

} // namespace

void TestPacketWriter::rowsStreamedFromTheStatementAreTheSameBytes_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("values");
    // SQLite keeps a value that does not suit its column, so 'seven' stays text in N and 1.9 stays
    // a real. X'C328' and X'EDA080' are not valid UTF-8. 1e20 is above the 64-bit limit of about
    // 9.22e18. In New York, 02:30 on 2026-03-08 is skipped by the clock change and 01:30 on
    // 2026-11-01 happens twice.
    const Sample samples[] = {
        {"Asia/Shanghai", "'abc', '长文本', 3, 42, 1.5, 12.3456, 1, '2026-12-17 10:00:05', X'00FF'"},
        {"Asia/Shanghai", "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL"},
        {"Asia/Shanghai", "'', '', 0, -9223372036854775808, 0, 0.1 + 0.2, 0, '1900-01-01 00:00:00', X''"},
        {"Asia/Shanghai", "123, 4.5, 'seven', 'eight', 'nine', 'ten', 'yes', 12, 'text as blob'"},
        {"Asia/Shanghai", "CAST(X'C328' AS TEXT), CAST(X'EDA080' AS TEXT), 1.9, 2.5, 7, 5, 0.5, '2026-1-2', 3"},
        {"Asia/Shanghai", "'x', 'y', 1, 1, 1, 1e20, 2, '2026-02-30 10:00:00', NULL"},
        {"Asia/Shanghai", "'x', 'y', 1, 1, 1, 922337203685476, -1, '2026-12-17T10:00:05', NULL"},
        {"Asia/Shanghai", "'x', 'y', 1, 1, 1, -3, 1, '1901-01-01 00:00:00', NULL"},
        {"America/New_York", "'gap', '', 1, 1, 1, 1, 1, '2026-03-08 02:30:00', NULL"},
        {"America/New_York", "'overlap', '', 1, 1, 1, 1, 1, '2026-11-01 01:30:00', NULL"},
        {"America/New_York", "'winter', '', 1, 1, 1, 1, 1, '2026-01-15 08:00:00', NULL"},
    };
    for (const Sample &s : samples)
        QTest::newRow(s.values) << QString::fromLatin1(s.zone) << QString::fromUtf8(s.values);
}

void TestPacketWriter::rowsStreamedFromTheStatementAreTheSameBytes()
{
    QFETCH(QString, zone);
    QFETCH(QString, values);
    // Setting the variable is not enough; tzset makes the C library take up the new zone.
    qputenv("TZ", zone.toLatin1());
    ::tzset();
    QTemporaryDir dir;
    SqliteDb db;
    QString error;
    QVERIFY2(db.open(dir.filePath(QStringLiteral("t.db")), SqliteDb::OpenMode::ReadWriteCreate, &error), qPrintable(error));
    QVERIFY2(db.execNative(QString::fromLatin1(SampleTable), &error), qPrintable(error));
    QVERIFY2(db.execNative(QStringLiteral("INSERT INTO T (S, M, N, I, F, C, B, D, P) VALUES (%1)").arg(values), &error),
             qPrintable(error));

    const QString sql = QStringLiteral("select * from T");
    DataPacket packet;
    QVERIFY2(db.query(sql, {}, &packet, &error), qPrintable(error));
    QCOMPARE(packet.rows.size(), 1);
    // The reference bytes, built from the values that query() has already converted.
    QByteArray fromValues;
    PacketWriter(&fromValues).row(packet.rows.first(), packet.fields);

    QByteArray fromStatement;
    PacketWriter out(&fromStatement);
    QList<FieldDef> fields;
    bool streamed = false;
    int rows = 0;
    bool whole = false;
    // The field callback has to run before the first row, because statementRow reads the list it
    // fills. Returning true asks for the next row, even when the writer refused this one, so the
    // check below can look at the reason.
    QVERIFY2(db.queryRows(sql, {}, [&](const QList<FieldDef> &f) { fields = f; },
                          [&](sqlite3_stmt *st) { whole = out.statementRow(st, fields); ++rows; return true; }, &streamed, &error),
             qPrintable(error));
    QVERIFY(streamed);
    QCOMPARE(rows, 1);
    QCOMPARE(fields, packet.fields);
    // A money figure past the money type is refused from the statement, never sent as null.
    if (!whole) {
        // Column 6 is C, counted from Aut_ID at 0. A refusal is accepted only where query() could
        // not make a money value either.
        QVERIFY2(packet.rows.first().at(6).isNull(), "a row whose money fits was refused");
        qputenv("TZ", "Asia/Shanghai");
        ::tzset();
        return;
    }
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(fromStatement.toHex(), fromValues.toHex());
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
}

void TestPacketWriter::computedColumnsAreNotStreamed()
{
    QTemporaryDir dir;
    SqliteDb db;
    QString error;
    QVERIFY(db.open(dir.filePath(QStringLiteral("t.db")), SqliteDb::OpenMode::ReadWriteCreate, &error));
    QVERIFY(db.execNative(QString::fromLatin1(SampleTable), &error));
    QVERIFY(db.execNative(QStringLiteral("INSERT INTO T (S) VALUES ('a')"), &error));
    // Starts as true so that the check shows the call itself cleared it. A count(*) has no
    // declared type, so no row may reach the callback.
    bool streamed = true;
    int rows = 0;
    QVERIFY2(db.queryRows(QStringLiteral("select count(*) as n, S from T"), {}, [](const QList<FieldDef> &) {},
                          [&](sqlite3_stmt *) { ++rows; return true; }, &streamed, &error),
             qPrintable(error));
    QVERIFY(!streamed);
    QCOMPARE(rows, 0);
    // A refused row stops the reading with an error.
    QVERIFY(!db.queryRows(QStringLiteral("select * from T"), {}, [](const QList<FieldDef> &) {},
                          [](sqlite3_stmt *) { return false; }, &streamed, &error));
    // Still reported as streamed: the query was fit for streaming and only the callback ended it.
    QVERIFY(streamed);
}

void TestPacketWriter::currencyFromDoubleAsTheCurrencyTypeDoesIt()
{
    // Many of these lie at or near half of 0.0001, with both signs. 12.34565, for example, may
    // become 12.3456 or 12.3457 depending on how the rounding is done, and both functions must
    // choose the same.
    QList<double> values{0.0, -0.0, 0.3, 0.1 + 0.2, 12.3456, 12.34565, 12.34575, -12.34565, 0.00005, 0.00015, -0.00005,
                         0.0078125, 0.0000005, 0.0000015, 2.5e-7, 1e-9, 68719.47, 123456789.12345, -987654321.99995,
                         2251799813.6851, 2251799813.6852, 9.1e14, -9.1e14, 1.0 / 3, 2.0 / 3, 0.125, 1e6 + 0.00005};
    // Amounts as stores keep them, and arbitrary doubles.
    QRandomGenerator random(20261217);
    // The fixed seed gives the same 60000 values on each run, so a failure can be repeated.
    for (int i = 0; i < 20000; ++i) {
        // Four-decimal amounts from -100000 to 99999.9999.
        values << double(qint64(random.bounded(2000000000)) - 1000000000) / 10000;
        // Spread over twelve powers of ten, up to 5e10 in size.
        values << (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(12));
        // Six-decimal amounts with a 5 added in the seventh place.
        values << double(qint64(random.bounded(200000000)) - 100000000) / 1e6 + 5e-7;
    }
    // Raw integers are compared, so no tolerance hides a difference. Seventeen digits are enough
    // to identify the failing double exactly.
    for (double v : values)
        QVERIFY2(currencyRawFromDouble(v) == Currency::fromDouble(v).raw(), qPrintable(QString::number(v, 'g', 17)));
}

QTEST_GUILESS_MAIN(TestPacketWriter)
#include "tst_packetwriter.moc"
