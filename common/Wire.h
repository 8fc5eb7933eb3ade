#pragma once

#include "DataPacket.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

// The client-server wire format: length-prefixed frames holding one CBOR map each, and the CBOR
// forms of field descriptions, rows, values and change logs.
namespace wire {

constexpr quint32 MaxFrame = 64u * 1024u * 1024u;
constexpr int ProtocolVersion = 1;
constexpr quint16 DefaultPort = 211;

// The 4-byte big-endian length followed by the map's CBOR bytes.
QByteArray frame(const QCborMap &message);

// Accumulates bytes from a socket and cuts them into messages. After an error the reader stays
// failed; the connection is to be closed.
class FrameReader
{
public:
    enum class Status { NeedMore, Message, Error };

    void append(const QByteArray &bytes);
    // Takes the next complete message off the buffer.
    Status next(QCborMap *message);
    QString errorString() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    QString m_error;
    bool m_failed = false;
};

QCborValue encodeValue(const QVariant &value, FieldType type);
// Null CBOR gives an invalid variant. A value that does not fit `type` sets ok to false.
QVariant decodeValue(const QCborValue &value, FieldType type, bool *ok = nullptr);

// Parameters carry their type in their encoding: tag 4 currency, tag 0 datetime, etc.
QCborValue encodeParam(const QVariant &value);
QVariant decodeParam(const QCborValue &value);
QCborArray encodeParams(const QVariantList &params);
QVariantList decodeParams(const QCborArray &params);

QCborMap encodeField(const FieldDef &field);
bool decodeField(const QCborMap &map, FieldDef *field, QString *error = nullptr);
QCborArray encodeFields(const QList<FieldDef> &fields);
bool decodeFields(const QCborArray &array, QList<FieldDef> *fields, QString *error = nullptr);

QCborArray encodeRow(const Row &row, const QList<FieldDef> &fields);
bool decodeRow(const QCborArray &array, const QList<FieldDef> &fields, Row *row, QString *error = nullptr);
QCborArray encodeRows(const QList<Row> &rows, const QList<FieldDef> &fields);
bool decodeRows(const QCborArray &array, const QList<FieldDef> &fields, QList<Row> *rows, QString *error = nullptr);

QCborMap encodePacket(const DataPacket &packet);                 // {fields, rows}
bool decodePacket(const QCborMap &map, DataPacket *packet, QString *error = nullptr);

QCborArray encodeDelta(const QList<Change> &changes, const QList<FieldDef> &fields);
bool decodeDelta(const QCborArray &array, const QList<FieldDef> &fields, QList<Change> *changes,
                 QString *error = nullptr);

} // namespace wire
