#include "PacketWriter.h"

#include "common/Currency.h"
#include "common/Wire.h"

#include <QDateTime>
#include <QtEndian>

#include <cstring>
#include <limits>

void PacketWriter::head(int major, quint64 value)
{
    const char m = char(major << 5);
    if (value < 24) {
        m_out->append(char(m | char(value)));
    } else if (value <= 0xff) {
        m_out->append(char(m | 24));
        m_out->append(char(value));
    } else if (value <= 0xffff) {
        char b[3] = {char(m | 25)};
        qToBigEndian(quint16(value), b + 1);
        m_out->append(b, 3);
    } else if (value <= 0xffffffffu) {
        char b[5] = {char(m | 26)};
        qToBigEndian(quint32(value), b + 1);
        m_out->append(b, 5);
    } else {
        char b[9] = {char(m | 27)};
        qToBigEndian(value, b + 1);
        m_out->append(b, 9);
    }
}

// UTF-8 straight into the output (a lone surrogate becomes '?', as Qt's encoder writes it).
void PacketWriter::text(QStringView text)
{
    const char16_t *u = text.utf16();
    const qsizetype n = text.size();
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
            bytes += 4, ++i;
        else if (QChar::isSurrogate(c))
            bytes += 1;
        else
            bytes += 3;
    }
    head(3, quint64(bytes));
    const qsizetype start = m_out->size();
    m_out->resize(start + bytes);
    auto *out = reinterpret_cast<uchar *>(m_out->data() + start);
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = u[i];
        if (c < 0x80) {
            *out++ = uchar(c);
        } else if (c < 0x800) {
            *out++ = uchar(0xc0 | (c >> 6));
            *out++ = uchar(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), u[++i]);
            *out++ = uchar(0xf0 | (c >> 18));
            *out++ = uchar(0x80 | ((c >> 12) & 0x3f));
            *out++ = uchar(0x80 | ((c >> 6) & 0x3f));
            *out++ = uchar(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            *out++ = '?';
        } else {
            *out++ = uchar(0xe0 | (c >> 12));
            *out++ = uchar(0x80 | ((c >> 6) & 0x3f));
            *out++ = uchar(0x80 | (c & 0x3f));
        }
    }
}

void PacketWriter::latin1(const char *text)
{
    const size_t n = std::strlen(text);
    head(3, n);
    m_out->append(text, qsizetype(n));
}

void PacketWriter::integer(qint64 value)
{
    if (value >= 0)
        head(0, quint64(value));
    else
        head(1, quint64(-1 - value));
}

void PacketWriter::value(const QVariant &v, FieldType type)
{
    if (!v.isValid() || v.isNull()) {
        null();
        return;
    }
    const int id = v.metaType().id();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        if (id == QMetaType::QString) {
            text(v.toString());
            return;
        }
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (id == QMetaType::LongLong || id == QMetaType::Int) {
            integer(v.toLongLong());
            return;
        }
        break;
    case FieldType::Float:
        if (id == QMetaType::Double) {
            char b[9] = {char(0xfb)};
            qToBigEndian(v.toDouble(), b + 1);
            m_out->append(b, 9);
            return;
        }
        break;
    case FieldType::Currency:
        if (id == qMetaTypeId<Currency>()) {
            // Tag 4, a decimal fraction [-4, mantissa].
            m_out->append(char(0xc4));
            arrayHeader(2);
            integer(-4);
            integer(v.value<Currency>().raw());
            return;
        }
        break;
    case FieldType::Boolean:
        if (id == QMetaType::Bool) {
            boolean(v.toBool());
            return;
        }
        break;
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime && dateTime(v.toDateTime()))
            return;
        break;
    case FieldType::Blob:
        if (id == QMetaType::QByteArray) {
            const QByteArray bytes = v.toByteArray();
            head(2, quint64(bytes.size()));
            m_out->append(bytes);
            return;
        }
        break;
    default:
        break;
    }
    // Dates, nested packets and values that need converting: as the codec writes them.
    raw(wire::encodeValue(v, type).toCbor());
}

namespace {

// The offset of a local date-time: asking the C library takes its global time zone lock, so the
// answer is kept per half hour of wall clock (zones change offset on the hour or half hour).
int localOffset(const QDateTime &dt)
{
    if (dt.timeSpec() != Qt::LocalTime)
        return dt.offsetFromUtc();
    thread_local qint64 cachedSlot = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    const QTime t = dt.time();
    const qint64 slot = dt.date().toJulianDay() * 48 + t.hour() * 2 + t.minute() / 30;
    if (slot != cachedSlot) {
        cachedOffset = dt.offsetFromUtc();
        cachedSlot = slot;
    }
    return cachedOffset;
}

} // namespace

// Tag 0 and the RFC 3339 text with the value's own offset, in the form Qt's encoder gives the
// codec's text (milliseconds always, "Z" for offset 0).
bool PacketWriter::dateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return false;
    int offset = localOffset(dt);
    QDate d = dt.date();   // the wall clock at its own offset is the value's own date and time
    QTime t = dt.time();
    if (offset % 60 != 0) {
        const QDateTime utc = dt.toUTC();
        d = utc.date();
        t = utc.time();
        offset = 0;
    }
    if (d.year() < 1 || d.year() > 9999)
        return false;
    char text[32];
    int n = 0;
    auto digits = [&](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[n + i] = char('0' + value % 10);
            value /= 10;
        }
        n += width;
    };
    auto put = [&](char c) { text[n++] = c; };
    digits(d.year(), 4), put('-'), digits(d.month(), 2), put('-'), digits(d.day(), 2), put('T');
    digits(t.hour(), 2), put(':'), digits(t.minute(), 2), put(':'), digits(t.second(), 2);
    put('.'), digits(t.msec(), 3);
    if (offset == 0) {
        put('Z');
    } else {
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        put(offset < 0 ? '-' : '+'), digits(minutes / 60, 2), put(':'), digits(minutes % 60, 2);
    }
    m_out->append(char(0xc0));
    head(3, quint64(n));
    m_out->append(text, n);
    return true;
}

void PacketWriter::row(const Row &row, const QList<FieldDef> &fields)
{
    arrayHeader(quint64(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i)
        value(i < row.size() ? row[i] : QVariant(), fields[i].type);
}

void PacketWriter::rows(const QList<Row> &rows, const QList<FieldDef> &fields)
{
    arrayHeader(quint64(rows.size()));
    for (const Row &r : rows)
        row(r, fields);
}

QByteArray openAnswerFrame(qint64 id, bool hasId, const QByteArray &fieldsCbor, const DataPacket &packet)
{
    QByteArray frame(4, Qt::Uninitialized);
    // Room for typical rows up front, so that the answer is not copied as it grows.
    frame.reserve(64 + fieldsCbor.size() + packet.rows.size() * (8 + packet.fields.size() * 12));
    PacketWriter out(&frame);
    out.mapHeader(hasId ? 4 : 3);
    if (hasId) {
        out.latin1("id");
        out.integer(id);
    }
    out.latin1("ok");
    out.boolean(true);
    out.latin1("fields");
    out.raw(fieldsCbor);
    out.latin1("rows");
    out.rows(packet.rows, packet.fields);
    const qsizetype body = frame.size() - 4;
    if (quint64(body) > wire::MaxFrame)
        return {};
    qToBigEndian(quint32(body), frame.data());
    return frame;
}
