#pragma once

#include "common/DataPacket.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringView>

struct sqlite3_stmt;

// Writes CBOR straight into bytes, for the answers that carry result sets: building a QCborMap
// tree of every value first costs more than the query. The bytes are those that wire::encodeRows
// and QCborValue::toCbor give for the same rows.
class PacketWriter
{
public:
    explicit PacketWriter(QByteArray *out) : m_out(out) {}
    PacketWriter(const PacketWriter &) = delete;
    PacketWriter &operator=(const PacketWriter &) = delete;

    // Each call has written all its bytes to `out` when it returns.
    void mapHeader(quint64 entries) { head(5, entries), flush(); }
    void arrayHeader(quint64 items) { head(4, items), flush(); }
    void text(QStringView text) { putText(text), flush(); }
    void latin1(const char *text);
    void integer(qint64 value) { putInteger(value), flush(); }
    void boolean(bool value) { put(char(value ? 0xf5 : 0xf4)), flush(); }
    void null() { put(char(0xf6)), flush(); }
    void raw(const QByteArray &cbor) { flush(), m_out->append(cbor); }

    // One row of values in field order, each as wire::encodeValue writes it.
    void row(const Row &row, const QList<FieldDef> &fields);
    void rows(const QList<Row> &rows, const QList<FieldDef> &fields);
    // The current row of a statement, read straight from its columns: the bytes are those of
    // row() over SqliteDb::columnValue() of each column. false: a money column holds a figure no
    // money holds (SqliteDb::moneyFits); the row is then not whole and the answer refused.
    bool statementRow(sqlite3_stmt *statement, const QList<FieldDef> &fields);
    qsizetype size() const { return m_out->size() + m_staged; }

private:
    // Small pieces gather here and go to `out` in one append: QByteArray::append per CBOR head
    // cost more than the encoding itself.
    static constexpr int StageSize = 2048;

    void put(char c)
    {
        if (m_staged == StageSize)
            flush();
        m_stage[m_staged++] = c;
    }
    void put(const char *data, qsizetype n);
    void flush()
    {
        if (m_staged > 0) {
            m_out->append(m_stage, m_staged);
            m_staged = 0;
        }
    }
    void head(int major, quint64 value);
    void putText(QStringView text);
    void putInteger(qint64 value);
    void putRow(const Row &row, const QList<FieldDef> &fields);
    void value(const QVariant &value, FieldType type);
    bool dateTime(const QDateTime &value);
    bool storedDateTime(const unsigned char *text, int length);
    void utf8(const char *text, qsizetype length);

    QByteArray *m_out;
    int m_staged = 0;
    char m_stage[StageSize];
};

// Currency::fromDouble(value).raw(), without its text round trip where the double is clearly
// away from a rounding tie (the common case); `value` must be finite and below 9.2e14.
qint64 currencyRawFromDouble(double value);

// The whole frame (length and CBOR map) of a successful open: {"id", "ok", "fields", "rows"}.
// `fieldsCbor` is the encoded field descriptions (QCborValue(wire::encodeFields(...)).toCbor()).
// Empty when the answer would exceed the frame limit.
// `extra` holds further CBOR key/value pairs of the map, `extraEntries` of them.
QByteArray openAnswerFrame(qint64 id, bool hasId, const QByteArray &fieldsCbor, const DataPacket &packet,
                           const QByteArray &extra = {}, int extraEntries = 0);
