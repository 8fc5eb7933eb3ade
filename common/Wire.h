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
// What a connection may send before an operator has logged in on it: hello and login are small.
constexpr quint32 MaxFrameBeforeLogin = 8u * 1024u;
constexpr int ProtocolVersion = 1;
constexpr quint16 DefaultPort = 211;
// The error of a refused login: the same whichever part was wrong.
constexpr char LoginRefused[] = "Wrong operator number or password";
// The start of the error of a login refused without a check, after too many failures; it ends
// with "try again in N s".
constexpr char LoginThrottled[] = "Too many failed logins";
// changePassword: the old password given is not the operator's.
constexpr char OldPasswordWrong[] = "Wrong old password";
// Every request but changePassword (and ping, hello, login) of an operator who must first change
// the password set for them.
constexpr char PasswordChangeDue[] = "The operator must change the password first";
// The answer to a request of a connection whose operator was deleted, or whose password or system
// mark changed since the login (on any connection); the connection then ends.
constexpr char SessionEnded[] = "The login has ended: the operator was deleted or its password or system mark changed";
// The answer to the hello of a plain connection on a port that takes TLS only.
constexpr char TlsRequired[] = "This port takes TLS connections only";

// The 4-byte big-endian length followed by the map's CBOR bytes; empty when the map's encoding
// exceeds MaxFrame (the peer would refuse it).
QByteArray frame(const QCborMap &message);

// Accumulates bytes from a socket and cuts them into messages. After an error the reader stays
// failed; the connection is to be closed.
class FrameReader
{
public:
    enum class Status { NeedMore, Message, Error };

    void append(const QByteArray &bytes);
    void append(const char *data, qsizetype size);
    // Takes the next complete message off the buffer. A frame is refused (Error) when its length
    // is 0 or above the limit (MaxFrame unless set lower), or when its bytes are not exactly one
    // well-formed CBOR map with text keys; declared lengths are checked against the frame before
    // anything is allocated.
    Status next(QCborMap *message);
    // The same without reading the map: the body of the next complete frame, its length checked.
    Status nextFrame(QByteArray *body);
    // A frame's body as one well-formed CBOR map with text keys (what next() checks and builds).
    static bool parseMessage(const QByteArray &body, QCborMap *message, QString *error);
    void setLimit(quint32 bytes) { m_limit = bytes; }
    quint32 limit() const { return m_limit; }
    QString errorString() const { return m_error; }
    qsizetype buffered() const { return m_buffer.size(); }
    // The declared body length of the frame at the head of the buffer; 0 while its length has not
    // come yet.
    quint32 headLength() const;
    // Room for the whole frame at the head at once, so it is not copied as it grows (a length past
    // the limit is left to next() to refuse).
    void reserveHead();

private:
    QByteArray m_buffer;
    QString m_error;
    quint32 m_limit = MaxFrame;
    bool m_failed = false;
};

// A value that cannot be converted to `type` is sent as null and sets ok to false.
QCborValue encodeValue(const QVariant &value, FieldType type, bool *ok = nullptr);
// Null CBOR gives an invalid variant. A value that does not fit `type` sets ok to false.
// Currency takes tag 4 with any exponent (a mantissa may be a bignum), rounded half to even to
// four places; datetime takes tag 0 (text without offset: local time) or tag 1, as local time.
QVariant decodeValue(const QCborValue &value, FieldType type, bool *ok = nullptr);

// Parameters carry their type in their encoding: tag 4 currency, tag 0 datetime, etc.
// A variant of a type the protocol has no form for is sent as null and sets ok to false.
QCborValue encodeParam(const QVariant &value, bool *ok = nullptr);
// Arrays, maps and unknown tags give an invalid variant and set ok to false.
QVariant decodeParam(const QCborValue &value, bool *ok = nullptr);
// The `error` of the encoders names the first value that could not be encoded (the rest is sent).
QCborArray encodeParams(const QVariantList &params, QString *error = nullptr);
QVariantList decodeParams(const QCborArray &params, QString *error = nullptr);

QCborMap encodeField(const FieldDef &field);
bool decodeField(const QCborMap &map, FieldDef *field, QString *error = nullptr);
QCborArray encodeFields(const QList<FieldDef> &fields);
bool decodeFields(const QCborArray &array, QList<FieldDef> *fields, QString *error = nullptr);

// A row has exactly one value per field; a shorter row is padded with nulls and reported.
QCborArray encodeRow(const Row &row, const QList<FieldDef> &fields, QString *error = nullptr);
bool decodeRow(const QCborArray &array, const QList<FieldDef> &fields, Row *row, QString *error = nullptr);
QCborArray encodeRows(const QList<Row> &rows, const QList<FieldDef> &fields, QString *error = nullptr);
bool decodeRows(const QCborArray &array, const QList<FieldDef> &fields, QList<Row> *rows, QString *error = nullptr);

QCborMap encodePacket(const DataPacket &packet, QString *error = nullptr);   // {fields, rows}
bool decodePacket(const QCborMap &map, DataPacket *packet, QString *error = nullptr);

// An answer that carries rows ("open", "fetch"), read straight from its frame: no CBOR tree of the
// whole answer is built, each value is decoded in the type of its field as it is read. Rows that
// come before the answer's own fields are decoded once the fields are known.
struct RowsAnswer
{
    qint64 id = -1;
    bool ok = false;
    QString error;
    bool hasFields = false;
    QList<FieldDef> fields;      // the answer's, else the ones given
    QList<Row> rows;
    qint64 cursor = 0;           // 0: no more rows
    bool hasCount = false;
    qint64 count = 0;
    QVariantList sums;           // in the types of their fields
};
// `fields`: the field descriptions of a cursor's rows (a fetch answer has none of its own).
bool decodeRowsAnswer(const QByteArray &body, const QList<FieldDef> &fields, const QStringList &sumFields,
                      RowsAnswer *answer, QString *error = nullptr);

QCborArray encodeDelta(const QList<Change> &changes, const QList<FieldDef> &fields, QString *error = nullptr);
bool decodeDelta(const QCborArray &array, const QList<FieldDef> &fields, QList<Change> *changes,
                 QString *error = nullptr);

} // namespace wire
