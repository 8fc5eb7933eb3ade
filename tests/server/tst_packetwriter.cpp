#include "common/Currency.h"
#include "common/Wire.h"
#include "server/datamodule/PacketWriter.h"

#include <QDateTime>
#include <QTest>
#include <QtEndian>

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
};

void TestPacketWriter::rowsAreTheCodecsBytes_data()
{
    QTest::addColumn<FieldDef>("field");
    QTest::addColumn<QVariantList>("values");
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 small = std::numeric_limits<qint64>::min();
    QTest::newRow("integers at every width") << field("I", FieldType::Integer)
        << QVariantList{qint64(0), qint64(23), qint64(24), qint64(255), qint64(256), qint64(65535), qint64(65536),
                        qint64(4294967295LL), qint64(4294967296LL), big, qint64(-1), qint64(-24), qint64(-25), qint64(-257), small,
                        QVariant(), 7};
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
    QTest::newRow("dates") << field("D", FieldType::DateTime)
        << QVariantList{QDateTime(QDate(2026, 12, 17), QTime(10, 0, 5)), QDateTime(QDate(1999, 1, 1), QTime(0, 0, 0, 250)),
                        QVariant(), QStringLiteral("2026-01-02 03:04:05")};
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
    const QList<FieldDef> fields{field, ::field("K", FieldType::AutoInc)};
    QList<Row> rows;
    for (qsizetype i = 0; i < values.size(); ++i)
        rows.append(Row{values[i], qint64(i + 1)});
    QByteArray mine;
    PacketWriter(&mine).rows(rows, fields);
    const QByteArray codec = QCborValue(wire::encodeRows(rows, fields)).toCbor();
    if (mine != codec) {
        qsizetype at = 0;
        while (at < mine.size() && at < codec.size() && mine[at] == codec[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("bytes differ from %1: mine %2, codec %3")
                             .arg(at)
                             .arg(QString::fromLatin1(mine.mid(at, 24).toHex()), QString::fromLatin1(codec.mid(at, 24).toHex()))));
    }
}

void TestPacketWriter::openAnswerReadsBackAsSent()
{
    DataPacket packet;
    packet.fields = {field("Aut_ID", FieldType::AutoInc), field("Name", FieldType::String), field("Money", FieldType::Currency)};
    packet.rows = {{qint64(1), QStringLiteral("甲"), QVariant::fromValue(*Currency::parse(QStringLiteral("9.99")))},
                   {qint64(2), QVariant(), QVariant()}};
    const QByteArray frame = openAnswerFrame(42, true, QCborValue(wire::encodeFields(packet.fields)).toCbor(), packet);
    wire::FrameReader reader;
    reader.append(frame);
    QCborMap answer;
    QCOMPARE(reader.next(&answer), wire::FrameReader::Status::Message);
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
    QVERIFY(back.rows[1][1].isNull());
}

QTEST_GUILESS_MAIN(TestPacketWriter)
#include "tst_packetwriter.moc"
