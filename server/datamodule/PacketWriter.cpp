#include "PacketWriter.h"

#include "common/Currency.h"
#include "common/SqliteDb.h"
#include "common/Wire.h"

#include <QDateTime>
#include <QUtf8StringView>
#include <QtEndian>

#include <sqlite3.h>

#include <array>
#include <cmath>

#include <cstring>
#include <limits>

qint64 currencyRawFromDouble(double value)
{
    // Currency::fromDouble takes the value to six places as text, then rounds half to even to
    // four. When value * 10^6 lies clearly between two integers, the six-place text is the nearest
    // integer and the rest is integer arithmetic; near a tie or a large value the text way decides.
    const double p = value * 1e6;
    if (std::fabs(p) < 0x1p51) {
        const double r = std::nearbyint(p);
        const double margin = p == 0 ? 0 : std::ldexp(1.0, std::ilogb(p) - 50);
        if (std::fabs(p - r) <= 0.5 - margin) {
            const qint64 six = qint64(r);
            qint64 four = six / 100;
            const qint64 rest = six % 100;
            const qint64 half = rest < 0 ? -rest : rest;
            if (half > 50 || (half == 50 && (four & 1)))
                four += six < 0 ? -1 : 1;
            return four;
        }
    }
    return Currency::fromDouble(value).raw();
}

void PacketWriter::put(const char *data, qsizetype n)
{
    if (n > StageSize - m_staged) {
        flush();
        if (n > StageSize) {
            m_out->append(data, n);
            return;
        }
    }
    std::memcpy(m_stage + m_staged, data, size_t(n));
    m_staged += int(n);
}

void PacketWriter::head(int major, quint64 value)
{
    const char m = char(major << 5);
    if (value < 24) {
        put(char(m | char(value)));
    } else if (value <= 0xff) {
        char b[2] = {char(m | 24), char(value)};
        put(b, 2);
    } else if (value <= 0xffff) {
        char b[3] = {char(m | 25)};
        qToBigEndian(quint16(value), b + 1);
        put(b, 3);
    } else if (value <= 0xffffffffu) {
        char b[5] = {char(m | 26)};
        qToBigEndian(quint32(value), b + 1);
        put(b, 5);
    } else {
        char b[9] = {char(m | 27)};
        qToBigEndian(value, b + 1);
        put(b, 9);
    }
}

// UTF-8 straight into the output (a lone surrogate becomes '?', as Qt's encoder writes it).
void PacketWriter::putText(QStringView text)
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
    uchar *out;
    if (bytes <= StageSize) {
        if (bytes > StageSize - m_staged)
            flush();
        out = reinterpret_cast<uchar *>(m_stage + m_staged);
        m_staged += int(bytes);
    } else {
        flush();
        const qsizetype start = m_out->size();
        m_out->resize(start + bytes);
        out = reinterpret_cast<uchar *>(m_out->data() + start);
    }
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
    put(text, qsizetype(n));
    flush();
}

void PacketWriter::putInteger(qint64 value)
{
    if (value >= 0)
        head(0, quint64(value));
    else
        head(1, quint64(-1 - value));
}

void PacketWriter::value(const QVariant &v, FieldType type)
{
    if (!v.isValid() || v.isNull()) {
        put(char(0xf6));
        return;
    }
    const int id = v.metaType().id();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        if (id == QMetaType::QString) {
            putText(v.toString());
            return;
        }
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        if (id == QMetaType::LongLong || id == QMetaType::Int) {
            putInteger(v.toLongLong());
            return;
        }
        break;
    case FieldType::Float:
        if (id == QMetaType::Double) {
            char b[9] = {char(0xfb)};
            qToBigEndian(v.toDouble(), b + 1);
            put(b, 9);
            return;
        }
        break;
    case FieldType::Currency:
        if (id == qMetaTypeId<Currency>()) {
            // Tag 4, a decimal fraction [-4, mantissa].
            put(char(0xc4));
            head(4, 2);
            putInteger(-4);
            putInteger(v.value<Currency>().raw());
            return;
        }
        break;
    case FieldType::Boolean:
        if (id == QMetaType::Bool) {
            put(char(v.toBool() ? 0xf5 : 0xf4));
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
            put(bytes.constData(), bytes.size());
            return;
        }
        break;
    default:
        break;
    }
    // Dates, nested packets and values that need converting: as the codec writes them.
    const QByteArray cbor = wire::encodeValue(v, type).toCbor();
    put(cbor.constData(), cbor.size());
}

namespace {

// The offset of a local wall time. Asking the C library takes its global time zone lock, so
// answers are kept: per day when the offset is the same from its first to its last second (any
// day but one with a change to or from summer time), else per half hour of that day (zones change
// on the hour or half hour). A half hour that Qt shifts (a wall time skipped by a change to summer
// time) is marked irregular and left to Qt. The machine's zone is taken as fixed for the life of
// the process (QMServer pins TZ at start).
struct OffsetSlot
{
    qint64 key = std::numeric_limits<qint64>::min();
    int offset = 0;
    bool regular = true;
};

bool wallClockOffset(qint64 slot, int y, int mo, int d, int h, int mi, int se, int *offset)
{
    thread_local std::array<OffsetSlot, 4096> days;
    const qint64 day = slot / 48;
    OffsetSlot &whole = days[size_t(day) & 4095];
    if (whole.key != day) {
        const QDate date(y, mo, d);
        const QDateTime first(date, QTime(0, 0));
        const QDateTime last(date, QTime(23, 59, 59));
        whole.key = day;
        whole.offset = first.offsetFromUtc();
        whole.regular = last.offsetFromUtc() == whole.offset && first.date() == date && first.time() == QTime(0, 0)
            && last.date() == date && last.time() == QTime(23, 59, 59) && whole.offset % 60 == 0;
    }
    if (whole.regular) {
        *offset = whole.offset;
        return true;
    }
    thread_local OffsetSlot cached;
    if (slot != cached.key) {
        const QDate date(y, mo, d);
        const QTime time(h, mi, se);
        const QDateTime dt(date, time);
        cached.key = slot;
        cached.offset = dt.offsetFromUtc();
        cached.regular = dt.date() == date && dt.time() == time && cached.offset % 60 == 0;
    }
    *offset = cached.offset;
    return cached.regular;
}

int localOffset(const QDateTime &dt)
{
    if (dt.timeSpec() != Qt::LocalTime)
        return dt.offsetFromUtc();
    int offset = 0;
    const QDate d = dt.date();
    const QTime t = dt.time();
    const qint64 slot = ((qint64(d.year()) * 16 + d.month()) * 32 + d.day()) * 48 + t.hour() * 2 + t.minute() / 30;
    if (d.year() >= 1 && wallClockOffset(slot, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), &offset))
        return offset;
    return dt.offsetFromUtc();
}

} // namespace

namespace {

// "YYYY-MM-DDTHH:MM:SS.mmm" and "Z" or the offset, as Qt's encoder gives the codec's text.
int rfc3339(char *text, int y, int mo, int d, int h, int mi, int se, int ms, int offset)
{
    int n = 0;
    auto digits = [&](int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[n + i] = char('0' + value % 10);
            value /= 10;
        }
        n += width;
    };
    auto put = [&](char c) { text[n++] = c; };
    digits(y, 4), put('-'), digits(mo, 2), put('-'), digits(d, 2), put('T');
    digits(h, 2), put(':'), digits(mi, 2), put(':'), digits(se, 2);
    put('.'), digits(ms, 3);
    if (offset == 0) {
        put('Z');
    } else {
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        put(offset < 0 ? '-' : '+'), digits(minutes / 60, 2), put(':'), digits(minutes % 60, 2);
    }
    return n;
}

} // namespace

// Tag 0 and the RFC 3339 text with the value's own offset (milliseconds always, "Z" for offset 0).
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
    char text[40];
    const int n = rfc3339(text, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec(), offset);
    put(char(0xc0));
    head(3, quint64(n));
    put(text, n);
    return true;
}

// The stored form "YYYY-MM-DD HH:MM:SS" as local time; false for anything else (or a wall time
// the slot cache cannot vouch for), which then goes the long way.
bool PacketWriter::storedDateTime(const unsigned char *s, int length)
{
    if (length != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return false;
    auto num = [s](int from, int len, int *v) {
        int r = 0;
        for (int i = from; i < from + len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            r = r * 10 + (s[i] - '0');
        }
        *v = r;
        return true;
    };
    int y, mo, d, h, mi, se;
    if (!num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d) || !num(11, 2, &h) || !num(14, 2, &mi) || !num(17, 2, &se))
        return false;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59
        || se > 59)
        return false;
    int offset = 0;
    if (!wallClockOffset(((qint64(y) * 16 + mo) * 32 + d) * 48 + h * 2 + mi / 30, y, mo, d, h, mi, se, &offset))
        return false;
    char text[40];
    const int n = rfc3339(text, y, mo, d, h, mi, se, 0, offset);
    put(char(0xc0));
    head(3, quint64(n));
    put(text, n);
    return true;
}

void PacketWriter::utf8(const char *text, qsizetype length)
{
    head(3, quint64(length));
    put(text, length);
}

bool PacketWriter::statementRow(sqlite3_stmt *st, const QList<FieldDef> &fields)
{
    head(4, quint64(fields.size()));
    for (int i = 0; i < int(fields.size()); ++i) {
        const FieldType type = fields[i].type;
        const int storage = sqlite3_column_type(st, i);
        if (storage == SQLITE_NULL) {
            put(char(0xf6));
            continue;
        }
        // The common forms are written from the column itself; any other goes through the value
        // SqliteDb would read, so that both ways give the same bytes.
        switch (type) {
        case FieldType::String:
        case FieldType::Memo:
            if (storage == SQLITE_TEXT) {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                const int n = sqlite3_column_bytes(st, i);
                if (QUtf8StringView(text, n).isValidUtf8()) {
                    utf8(text, n);
                    continue;
                }
            }
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (storage == SQLITE_INTEGER) {
                putInteger(sqlite3_column_int64(st, i));
                continue;
            }
            break;
        case FieldType::Currency:
            if (!SqliteDb::moneyFits(st, i)) {
                flush();
                return false;
            }
            if (storage == SQLITE_FLOAT) {
                put(char(0xc4));
                head(4, 2);
                putInteger(-4);
                putInteger(currencyRawFromDouble(sqlite3_column_double(st, i)));
                continue;
            }
            break;
        case FieldType::Boolean:
            if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
                put(char(sqlite3_column_double(st, i) != 0 ? 0xf5 : 0xf4));
                continue;
            }
            break;
        case FieldType::DateTime:
            if (storage == SQLITE_TEXT && storedDateTime(sqlite3_column_text(st, i), sqlite3_column_bytes(st, i)))
                continue;
            break;
        default:
            break;
        }
        value(SqliteDb::columnValue(st, i, type), type);
    }
    flush();
    return true;
}

void PacketWriter::row(const Row &row, const QList<FieldDef> &fields)
{
    putRow(row, fields);
    flush();
}

void PacketWriter::putRow(const Row &row, const QList<FieldDef> &fields)
{
    head(4, quint64(fields.size()));
    for (qsizetype i = 0; i < fields.size(); ++i)
        value(i < row.size() ? row[i] : QVariant(), fields[i].type);
}

void PacketWriter::rows(const QList<Row> &rows, const QList<FieldDef> &fields)
{
    head(4, quint64(rows.size()));
    for (const Row &r : rows)
        putRow(r, fields);
    flush();
}

QByteArray openAnswerFrame(qint64 id, bool hasId, const QByteArray &fieldsCbor, const DataPacket &packet,
                           const QByteArray &extra, int extraEntries)
{
    QByteArray frame(4, Qt::Uninitialized);
    // Room for typical rows up front, so that the answer is not copied as it grows.
    frame.reserve(64 + fieldsCbor.size() + packet.rows.size() * (8 + packet.fields.size() * 12));
    PacketWriter out(&frame);
    out.mapHeader((hasId ? 4 : 3) + extraEntries);
    if (hasId) {
        out.latin1("id");
        out.integer(id);
    }
    out.latin1("ok");
    out.boolean(true);
    out.latin1("fields");
    out.raw(fieldsCbor);
    out.raw(extra);
    out.latin1("rows");
    out.rows(packet.rows, packet.fields);
    const qsizetype body = frame.size() - 4;
    if (quint64(body) > wire::MaxFrame)
        return {};
    qToBigEndian(quint32(body), frame.data());
    return frame;
}
