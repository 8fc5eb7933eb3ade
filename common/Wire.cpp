/*
 * Turns messages, typed values, rows, data packets and change lists into CBOR and back, and cuts a
 * byte stream into frames of a 4-byte big-endian length and a body. Received bytes collect in
 * FrameReader. A body it yields is walked by CborChecker and then read either as a tree by
 * parseMessage() or item by item by decodeRowsAnswer(), which also runs the checker first. Row
 * values take their CBOR form from the field type, parameters from the type they carry themselves.
 * Encoders put null for a bad value and note the first problem, so callers must look at the error
 * text; decoders stop at the first problem and return false.
 */
#include "Wire.h"

#include "Currency.h"
#include "LocalTime.h"

#include <QCborStreamReader>
#include <QDateTime>
#include <QtEndian>

#include <limits>

namespace wire {

namespace {

using i128 = __int128;

// Deeper than any real message (a nested detail dataset costs about three levels).
constexpr int MaxDepth = 256;

// Checks that `data` is exactly one well-formed CBOR map, walking it without building anything,
// so that hostile bytes (declared lengths beyond the frame, endless nesting) are refused before
// QCborValue allocates for them. Text is checked for UTF-8 later by QCborValue.
class CborChecker
{
public:
    // Keeps a bare pointer into `data`, so the byte array must outlive the checker and stay
    // unchanged while it runs.
    explicit CborChecker(const QByteArray &data)
        : m_p(reinterpret_cast<const uchar *>(data.constData())), m_size(data.size())
    {
    }

    // Walks with a stack of its own instead of recursion, one level for each open array, map or
    // tag. The bytes A1 61 61 01 (a map of "a" to 1) go like this: A1 uses up the one item of
    // level 0 and opens level 1 with two items, 61 61 and 01 use those up, both levels close, and
    // the position 4 equals the size.
    bool check(QString *error)
    {
        // The top three bits of an item's first byte are its major type, and 5 is a map. A map
        // inside a tag is refused here as well, since its first byte is that of the tag.
        if (m_size == 0 || (m_p[0] >> 5) != 5)
            return fail(error, QStringLiteral("The frame does not hold a CBOR map"));
        // `remaining` counts down the items of a container with a declared length. `count` counts
        // up those of an indefinite one, where its parity tells whether a map key still lacks its
        // value.
        struct Level { quint64 remaining; bool indefinite; quint64 count; bool isMap; };
        Level stack[MaxDepth + 1];
        int depth = 0;
        // Level 0 is no container of the data: it stands for the single item, the map itself, that
        // the frame may hold.
        stack[0] = {1, false, 0, false};
        while (depth >= 0) {
            Level &top = stack[depth];
            // Finished levels close before the test for the end of the data; the other way round,
            // a complete message would be reported as cut off.
            if (!top.indefinite && top.remaining == 0) {
                --depth;
                continue;
            }
            if (m_pos >= m_size)
                return fail(error, malformed(QStringLiteral("the data ends inside an item")));
            // A break may close only an indefinite container, and a map only after whole pairs.
            // Level 0 and tags are definite levels, so a break there is refused too.
            if (m_p[m_pos] == 0xFF) {
                if (!top.indefinite || (top.isMap && top.count % 2 != 0))
                    return fail(error, malformed(QStringLiteral("unexpected break")));
                ++m_pos;
                --depth;
                continue;
            }
            // The item is charged to its container before it is read. If it opens a level of its
            // own, its contents are counted there and not in the parent.
            if (top.indefinite)
                ++top.count;
            else
                --top.remaining;

            const qsizetype at = m_pos;
            quint8 major = 0, info = 0;
            quint64 arg = 0;
            if (!readHead(&major, &info, &arg))
                return fail(error, malformed(m_why, at));
            bool open = false;
            Level next{0, false, 0, false};
            switch (major) {
            // Unsigned integers above 2^63 - 1 pass the checker; StreamDecoder::integer() tests
            // for them itself.
            case 0:
                break;
            // A negative integer stands for -1 - arg, so the largest arg let through, 2^63 - 1,
            // gives -2^63, the smallest qint64.
            case 1:
                // QCborValue cannot hold these and would silently decode a wrong number.
                if (arg > quint64(std::numeric_limits<qint64>::max()))
                    return fail(error, malformed(QStringLiteral("negative integer out of range"), at));
                break;
            case 2:
            case 3:
                // An info of 31 marks a string sent in chunks, for which `arg` holds no length.
                if (info == 31) {
                    if (!skipChunks(major))
                        return fail(error, malformed(m_why, at));
                } else if (!skip(arg)) {
                    return fail(error, malformed(QStringLiteral("string longer than the frame"), at));
                }
                break;
            case 4:
            case 5: {
                const bool isMap = major == 5;
                if (info == 31) {
                    next = {0, true, 0, isMap};
                } else {
                    // Every item takes at least one byte.
                    const quint64 left = quint64(m_size - m_pos);
                    // A map entry is a key and a value, hence at least two bytes. With 10 bytes
                    // left, an array may declare 10 items and a map 5 pairs.
                    if (arg > (isMap ? left / 2 : left))
                        return fail(error, malformed(QStringLiteral("more items declared than the frame holds"), at));
                    // Keys and values are counted one by one, so a map of 5 pairs is 10 items.
                    // Doubling cannot overflow, as arg is at most half the bytes left.
                    next = {isMap ? arg * 2 : arg, false, 0, isMap};
                }
                open = true;
                break;
            }
            // A tag is a level with exactly one item, the tagged value. Chains of tags therefore
            // count towards the depth limit like nested arrays.
            case 6:
                next = {1, false, 0, false};
                open = true;
                break;
            // Nothing is left to skip: the bytes of a float or a simple value are the argument
            // that readHead() has already consumed.
            case 7:
                break;
            }
            if (open) {
                // The stack has MaxDepth + 1 entries, so MaxDepth is the last valid index; this
                // test must come before the write below.
                if (depth + 1 > MaxDepth)
                    return fail(error, QStringLiteral("CBOR nested deeper than %1 levels").arg(MaxDepth));
                stack[++depth] = next;
            }
        }
        // The frame length and the length of the map have to agree; leftover bytes mean that one
        // of them is wrong.
        if (m_pos != m_size)
            return fail(error, QStringLiteral("%1 bytes follow the CBOR map in the frame").arg(m_size - m_pos));
        return true;
    }

private:
    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }
    // `at` is the start of the offending item, for callers whose position has already moved past
    // its head; without it the current position is reported.
    QString malformed(const QString &why, qsizetype at = -1) const
    {
        return QStringLiteral("Malformed CBOR at byte %1: %2").arg(at < 0 ? m_pos : at).arg(why);
    }

    // Compares before it converts or adds: n comes from the data and may be anything up to 2^64 -
    // 1, which would wrap if added to the position first. The position stays put on failure.
    bool skip(quint64 n)
    {
        if (n > quint64(m_size - m_pos))
            return false;
        m_pos += qsizetype(n);
        return true;
    }

    // Splits an item's first byte into major type and additional information and reads the
    // argument. Needs at least one byte at the position, which the callers check, and leaves the
    // reason in m_why on failure. Example: 19 01 F4 is major 0 with info 25, so two bytes follow
    // and the argument is 500.
    bool readHead(quint8 *major, quint8 *info, quint64 *arg)
    {
        const uchar first = m_p[m_pos++];
        *major = first >> 5;
        *info = first & 0x1F;
        if (*info < 24) {
            *arg = *info;
        } else if (*info <= 27) {
            // Info 24, 25, 26 and 27 mean 1, 2, 4 and 8 argument bytes, highest byte first.
            const int n = 1 << (*info - 24);
            if (m_size - m_pos < n) {
                m_why = QStringLiteral("the data ends inside an item head");
                return false;
            }
            quint64 v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 8) | m_p[m_pos + i];
            m_pos += n;
            *arg = v;
            // Simple values below 32 have no valid two-byte form, so F8 10 is refused although its
            // length is right.
            if (*major == 7 && *info == 24 && v < 32) {
                m_why = QStringLiteral("simple value in the wrong form");
                return false;
            }
        } else if (*info == 31 && (*major == 2 || *major == 3 || *major == 4 || *major == 5)) {
            *arg = 0;
        } else {
            // Reached for 28 to 30, and for 31 on integers and tags, which cannot be indefinite.
            // The break byte 0xFF does not get this far, because both callers look for it first.
            m_why = QStringLiteral("reserved additional information %1").arg(*info);
            return false;
        }
        return true;
    }

    // An indefinite string: definite chunks of the same kind up to a break.
    bool skipChunks(quint8 major)
    {
        // Starts just behind the head of the string and, on success, ends just behind the break
        // that closes it.
        for (;;) {
            if (m_pos >= m_size) {
                m_why = QStringLiteral("the data ends inside a string");
                return false;
            }
            if (m_p[m_pos] == 0xFF) {
                ++m_pos;
                return true;
            }
            quint8 chunkMajor = 0, info = 0;
            quint64 len = 0;
            if (!readHead(&chunkMajor, &info, &len))
                return false;
            // Chunks of bytes inside a text, or the reverse, are refused, and so is an indefinite
            // string inside another; there is thus no nesting to keep track of here.
            if (chunkMajor != major || info == 31) {
                m_why = QStringLiteral("bad chunk in an indefinite string");
                return false;
            }
            if (!skip(len)) {
                m_why = QStringLiteral("string longer than the frame");
                return false;
            }
        }
    }

    const uchar *m_p;
    qsizetype m_size;
    // Stays between 0 and m_size, which is what lets the bytes left be computed as an unsigned
    // number.
    qsizetype m_pos = 0;
    // The reason for a failure in readHead() or skipChunks(), without a position; check() adds
    // that.
    QString m_why;
};

// Returns false in every case, so that a decoder can set the message and give up in one return
// statement. Unlike note(), it replaces a text already there.
bool setError(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Encoders carry on after a bad value; the first problem is the one reported.
void note(QString *error, const QString &why)
{
    // A text already in the string on entry counts as an earlier problem and is kept, so callers
    // should start with an empty string.
    if (error && error->isEmpty())
        *error = why;
}

// Covers both an empty variant and one that has a type but holds that type's null.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

QCborValue encodeCurrency(Currency c)
{
    // Tag 4 is [exponent, mantissa] to the base ten, and the raw value counts ten-thousandths:
    // 12.34 has the raw value 123400 and goes as [-4, 123400]. Trailing zeros stay, which keeps
    // the exponent at the -4 that StreamDecoder::currency() reads fastest.
    return QCborValue(QCborKnownTags::Decimal, QCborArray{-4, c.raw()});
}

// An integer or a bignum of up to 15 bytes (anything larger cannot give a currency value).
bool readMantissa(const QCborValue &v, i128 *out)
{
    if (v.isInteger()) {
        *out = v.toInteger();
        return true;
    }
    if (!v.isTag() || (v.tag() != QCborKnownTags::PositiveBignum && v.tag() != QCborKnownTags::NegativeBignum))
        return false;
    const QCborValue bytes = v.taggedValue();
    if (!bytes.isByteArray())
        return false;
    QByteArray b = bytes.toByteArray();
    // Leading zero bytes add nothing to the number and do not count towards the limit.
    qsizetype lead = 0;
    while (lead < b.size() && b[lead] == 0)
        ++lead;
    // 15 bytes are 120 bits, which leaves i128 room for the sign and for the first multiplication
    // by ten in decodeCurrency().
    if (b.size() - lead > 15)
        return false;
    i128 n = 0;
    // A negative bignum stands for -1 - n, as with plain negative integers: the single byte 0x63,
    // which is 99, means -100.
    for (qsizetype i = lead; i < b.size(); ++i)
        n = (n << 8) | uchar(b[i]);
    *out = v.tag() == QCborKnownTags::PositiveBignum ? n : -1 - n;
    return true;
}

// m * 10^exponent as ten-thousandths, rounded half to even.
bool decodeCurrency(const QCborValue &v, Currency *out)
{
    if (!v.isTag() || v.tag() != QCborKnownTags::Decimal)
        return false;
    const QCborValue inner = v.taggedValue();
    if (!inner.isArray())
        return false;
    const QCborArray pair = inner.toArray();
    i128 m = 0;
    if (pair.size() != 2 || !pair.at(0).isInteger() || !readMantissa(pair.at(1), &m))
        return false;
    constexpr i128 Max = std::numeric_limits<qint64>::max();
    constexpr i128 Min = std::numeric_limits<qint64>::min();
    const qint64 exponent = pair.at(0).toInteger();
    i128 raw = 0;
    if (m == 0 || exponent < -100) {
        raw = 0;   // |m| < 2^120 is far below half a ten-thousandth at such scales
    } else if (exponent > 100) {
        // With m not zero, such a scale is far beyond the currency range. Refusing it here also
        // keeps the narrowing of the exponent to int below within bounds.
        return false;
    } else if (const int shift = int(exponent) + 4; shift >= 0) {
        // The raw value is m * 10^(exponent + 4): [0, 5] has the shift 4 and becomes 50000, which
        // is 5.0000.
        raw = m;
        for (int i = 0; i < shift; ++i) {
            // The range is tested after each step and not just at the end. The product is then
            // always at most ten times a number below 2^120, which fits i128.
            raw *= 10;
            if (raw > Max || raw < Min)
                return false;
        }
    } else if (-shift > 36) {
        // Dividing by 10^37 or more leaves less than half a unit, since |m| is at most 2^120,
        // about 1.3 * 10^36. It also keeps the divisor below from overflowing.
        raw = 0;
    } else {
        i128 div = 1;
        for (int i = 0; i < -shift; ++i)
            div *= 10;
        // Division truncates towards zero, so rounding steps away from zero by the sign of m; q
        // may be 0 and have no sign. Example: [-6, 12350] has the divisor 100, q 123 and r 50, an
        // exact half with q odd, giving 124, while 12250 stays at the even 122.
        i128 q = m / div;
        const i128 r = m % div;
        const i128 twice = 2 * (r < 0 ? -r : r);
        if (twice > div || (twice == div && q % 2 != 0))
            q += m < 0 ? -1 : 1;
        raw = q;
    }
    // Still needed after the loops: a shift of 0 takes a bignum over untested, and a quotient may
    // also be too large.
    if (raw > Max || raw < Min)
        return false;
    *out = Currency::fromRaw(qint64(raw));
    return true;
}

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// RFC 3339 with the value's own offset; an offset in odd seconds (old local mean times) goes as UTC.
QString rfc3339(const QDateTime &dt)
{
    // RFC 3339 offsets have whole minutes. An offset of 3208 seconds (53 minutes 28 seconds)
    // cannot be written, so that value is converted to UTC and gets +00:00.
    int offset = dt.offsetFromUtc();
    const QDateTime at = offset % 60 == 0 ? dt.toOffsetFromUtc(offset) : dt.toUTC();
    if (offset % 60 != 0)
        offset = 0;
    const QDate d = at.date();
    const QTime t = at.time();
    // The format has exactly four digits for the year. The test runs on the converted date, since
    // the change to UTC can move a value across a year's end. The empty string tells
    // encodeDateTime() that it failed.
    if (d.year() < 1 || d.year() > 9999)
        return {};
    QString s = QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') + twoDigits(d.month())
        + QLatin1Char('-') + twoDigits(d.day()) + QLatin1Char('T') + twoDigits(t.hour()) + QLatin1Char(':')
        + twoDigits(t.minute()) + QLatin1Char(':') + twoDigits(t.second());
    // The fraction is left out when zero and otherwise has three digits: 50 ms is written as .050,
    // not .50.
    if (t.msec() != 0)
        s += QLatin1Char('.') + QString::number(t.msec()).rightJustified(3, QLatin1Char('0'));
    // The sign is taken from the offset and the digits from its absolute value: -12600 seconds are
    // 210 minutes, written as -03:30.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    s += QLatin1Char(offset < 0 ? '-' : '+') + twoDigits(minutes / 60) + QLatin1Char(':') + twoDigits(minutes % 60);
    return s;
}

// Touches *ok only on failure, so the caller must set it to true beforehand and may not pass null.
QCborValue encodeDateTime(const QDateTime &dt, bool *ok)
{
    const QString text = dt.isValid() ? rfc3339(dt) : QString();
    if (text.isEmpty()) {
        *ok = false;
        return QCborValue(nullptr);
    }
    return QCborValue(QCborKnownTags::DateTimeString, text);
}

// A date and time from the sender in local time, as the wall time with its offset.
QDateTime asLocal(const QDateTime &dt)
{
    if (!dt.isValid())
        return {};
    // Local values hand over their wall time alone; others bring their own offset along, without
    // which the same date and time would mean another moment.
    if (dt.timeSpec() == Qt::LocalTime)
        return localzone::wallTime(dt.date(), dt.time());
    return localzone::fromOffset(dt.date(), dt.time(), dt.offsetFromUtc());
}

// "YYYY-MM-DDTHH:MM:SS", optional fraction, then "Z", "+HH:MM", "-HH:MM" or nothing (local time):
// what our servers write, read without Qt's general parser. Anything else takes that parser.
QDateTime parseDateTimeText(QStringView s)
{
    // Gives -1 for a position past the end as well as for a character that is no digit, so
    // number() needs no length test of its own.
    auto digit = [&s](qsizetype i) { return i < s.size() && s[i] >= u'0' && s[i] <= u'9' ? s[i].unicode() - u'0' : -1; };
    auto number = [&](qsizetype at, int width, int *value) {
        int v = 0;
        for (int i = 0; i < width; ++i) {
            const int d = digit(at + i);
            if (d < 0)
                return false;
            v = v * 10 + d;
        }
        *value = v;
        return true;
    };
    int y, mo, d, h, mi, se;
    // The length is tested first, because the fixed positions up to 18 are read without further
    // checks.
    if (s.size() >= 19 && s[4] == u'-' && s[7] == u'-' && (s[10] == u'T' || s[10] == u' ') && s[13] == u':'
        && s[16] == u':' && number(0, 4, &y) && number(5, 2, &mo) && number(8, 2, &d) && number(11, 2, &h)
        && number(14, 2, &mi) && number(17, 2, &se)) {
        qsizetype at = 19;
        int ms = 0;
        // Digits after the third are dropped, not rounded, and missing ones are filled up: .5
        // becomes 500 ms and .1239 becomes 123 ms.
        if (at < s.size() && s[at] == u'.') {
            ++at;
            int places = 0;
            for (; digit(at) >= 0; ++at, ++places)
                if (places < 3)
                    ms = ms * 10 + digit(at);
            if (places == 0)
                return QDateTime::fromString(s.toString(), Qt::ISODateWithMs);
            for (; places < 3; ++places)
                ms *= 10;
        }
        const QDate date(y, mo, d);
        const QTime time(h, mi, se, ms);
        // Text of the right shape that names no real date or time, such as 30 February or hour 24,
        // is invalid at once and is not passed on to Qt's parser.
        if (!date.isValid() || !time.isValid())
            return {};
        if (at == s.size())
            return localzone::wallTime(date, time);
        if (s[at] == u'Z' && at + 1 == s.size())
            return localzone::fromOffset(date, time, 0);
        int oh, om;
        // The test that exactly six characters are left comes before s[at + 3] is read. "-03:30"
        // gives -(3 * 3600 + 30 * 60) = -12600 seconds. An offset without the colon falls through
        // to Qt's parser.
        if ((s[at] == u'+' || s[at] == u'-') && at + 6 == s.size() && s[at + 3] == u':' && number(at + 1, 2, &oh)
            && number(at + 4, 2, &om) && oh < 24 && om < 60)
            return localzone::fromOffset(date, time, (s[at] == u'-' ? -1 : 1) * (oh * 3600 + om * 60));
    }
    return asLocal(QDateTime::fromString(s.toString(), Qt::ISODateWithMs));
}

// Tag 0 text (with offset, or without as local time) and tag 1 epoch seconds, as local time.
bool decodeDateTime(const QCborValue &v, QDateTime *out)
{
    QDateTime dt;
    // Qt counts its own date-time values as tags too, so tag 0 has to be looked for first to reach
    // our parser as text; epoch seconds take the second branch.
    if (v.isTag() && v.tag() == QCborKnownTags::DateTimeString && v.taggedValue().isString())
        dt = parseDateTimeText(v.taggedValue().toString());
    else if (v.isDateTime())
        dt = asLocal(v.toDateTime());
    else
        return false;
    if (!dt.isValid())
        return false;
    *out = dt;
    return true;
}

// Wording for error messages: it names the kind of a value and, for tags, the number, but does not
// quote the content.
QString describe(const QCborValue &v)
{
    switch (v.type()) {
    case QCborValue::Integer: return QStringLiteral("an integer");
    case QCborValue::ByteArray: return QStringLiteral("a byte string");
    case QCborValue::String: return QStringLiteral("text");
    case QCborValue::Array: return QStringLiteral("an array");
    case QCborValue::Map: return QStringLiteral("a map");
    case QCborValue::False:
    case QCborValue::True: return QStringLiteral("a boolean");
    case QCborValue::Null: return QStringLiteral("null");
    case QCborValue::Undefined: return QStringLiteral("undefined");
    case QCborValue::Double: return QStringLiteral("a float");
    case QCborValue::DateTime: return QStringLiteral("a date-time");
    default:
        if (v.isTag())
            return QStringLiteral("tag %1").arg(quint64(v.tag()));
        return QStringLiteral("another CBOR value");
    }
}

} // namespace

// Returns an empty array when the message is larger than MaxFrame, so callers must test for that
// before sending.
QByteArray frame(const QCborMap &message)
{
    const QByteArray body = message.toCborValue().toCbor();
    if (body.isEmpty() || quint64(body.size()) > MaxFrame)
        return {};
    QByteArray out(4, Qt::Uninitialized);
    // The length counts the body alone, without these four bytes: a body of 300 bytes starts with
    // 00 00 01 2C.
    qToBigEndian(quint32(body.size()), out.data());
    return out + body;
}

void FrameReader::append(const QByteArray &bytes)
{
    // After a failure nothing tells where the next frame would begin, so further bytes are dropped
    // instead of piling up in the buffer.
    if (!m_failed)
        m_buffer.append(bytes);
}

void FrameReader::append(const char *data, qsizetype size)
{
    if (!m_failed)
        m_buffer.append(data, size);
}

// 0 means either that the four length bytes are not all there yet or that the frame is declared
// empty; reserveHead() has nothing to do in both cases.
quint32 FrameReader::headLength() const
{
    return m_buffer.size() < 4 ? 0 : qFromBigEndian<quint32>(m_buffer.constData());
}

void FrameReader::reserveHead()
{
    const quint32 length = headLength();
    // Makes room for the whole frame at once, so that a large one arriving in pieces does not make
    // the buffer grow again and again. The limit is tested first, so a declared length alone
    // cannot cause a huge allocation.
    if (length > 0 && length <= m_limit && m_buffer.capacity() < 4 + qsizetype(length))
        m_buffer.reserve(4 + qsizetype(length));
}

// Hands out at most one frame a call, so it is to be called until it returns NeedMore, as several
// frames may arrive together. `body` is written only with Status::Message. An error is final:
// later calls return Error as well.
FrameReader::Status FrameReader::nextFrame(QByteArray *body)
{
    if (m_failed)
        return Status::Error;
    auto fail = [this](const QString &why) {
        m_error = why;
        m_failed = true;
        m_buffer.clear();
        m_buffer.squeeze();
        return Status::Error;
    };
    if (m_buffer.size() < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length == 0)
        return fail(QStringLiteral("Empty frame (length 0)"));
    // Refused as soon as the four length bytes are in, without waiting for or storing the body.
    if (length > m_limit)
        return fail(QStringLiteral("Frame of %1 bytes exceeds the limit of %2 bytes").arg(length).arg(m_limit));
    // Added in 64 bits: in 32 bits, a length close to 2^32 plus 4 would wrap to a small number and
    // pass for a complete frame.
    if (quint64(m_buffer.size()) < 4 + quint64(length))
        return Status::NeedMore;
    if (quint64(m_buffer.size()) == 4 + quint64(length)) {
        // The usual case: the frame is all there is, and its bytes move rather than copy.
        m_buffer.remove(0, 4);
        *body = std::move(m_buffer);
        // A moved-from array has no promised content, so the buffer is set to a known empty state
        // for the next append().
        m_buffer = QByteArray();
    } else {
        *body = m_buffer.mid(4, length);
        // What follows belongs to the next frame and stays in the buffer for the next call.
        m_buffer.remove(0, 4 + qsizetype(length));
    }
    return Status::Message;
}

bool FrameReader::parseMessage(const QByteArray &body, QCborMap *message, QString *error)
{
    QString why;
    // Must come before fromCbor(), which allocates by what the data declares. `message` may be
    // null when only the verdict is wanted; on failure it is left alone.
    if (!CborChecker(body).check(&why))
        return setError(error, why);
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(body, &parseError);
    // Still possible after the checker has passed the data, for instance with text that is not
    // valid UTF-8.
    if (parseError.error != QCborError::NoError)
        return setError(error, QStringLiteral("Malformed CBOR at byte %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    if (!value.isMap())
        return setError(error, QStringLiteral("The frame does not hold a CBOR map"));
    const QCborMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!it.key().isString())
            return setError(error, QStringLiteral("A key of the message map is %1, not text").arg(describe(it.key())));
    if (message)
        *message = map;
    return true;
}

FrameReader::Status FrameReader::next(QCborMap *message)
{
    QByteArray body;
    const Status status = nextFrame(&body);
    if (status != Status::Message)
        return status;
    QString why;
    // A body that cannot be read ends the stream just like a bad length does. The caller gets
    // Error from then on, even if whole frames were waiting in the buffer.
    if (!parseMessage(body, message, &why)) {
        m_error = why;
        m_failed = true;
        m_buffer.clear();
        m_buffer.squeeze();
        return Status::Error;
    }
    return Status::Message;
}

// `type` decides the CBOR form, whatever type the variant has. Null is valid for any field type
// and leaves *ok true; failure also gives null, so only *ok tells the two apart. `ok` may be null.
QCborValue encodeValue(const QVariant &value, FieldType type, bool *ok)
{
    bool good = true;
    if (ok)
        *ok = true;
    if (isNull(value))
        return QCborValue(nullptr);
    const QVariant v = coerceValue(value, type, &good);
    auto fail = [ok] {
        if (ok)
            *ok = false;
        return QCborValue(nullptr);
    };
    // A value that was not null but became so in the conversion counts as a failure, as it would
    // otherwise be lost without notice.
    if (!good || isNull(v))
        return fail();
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return v.toLongLong();
    case FieldType::Float:
        return v.toDouble();
    case FieldType::Currency:
        return encodeCurrency(v.value<Currency>());
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::DateTime: {
        const QCborValue out = encodeDateTime(v.toDateTime(), &good);
        return good ? out : fail();
    }
    case FieldType::Blob:
        return v.toByteArray();
    case FieldType::DataSet: {
        // encodePacket() has no return value for failure, so a fresh string serves as the flag.
        // Its text is not passed on; the caller names the field instead.
        QString error;
        const QCborMap out = encodePacket(v.value<DataPacket>(), &error);
        return error.isEmpty() ? QCborValue(out) : fail();
    }
    }
    return fail();
}

// The counterpart of encodeValue(): CBOR null gives an empty variant with *ok true, and a value of
// the wrong kind gives an empty variant with *ok false.
QVariant decodeValue(const QCborValue &value, FieldType type, bool *ok)
{
    if (ok)
        *ok = true;
    if (value.isNull())
        return {};
    auto fail = [ok] {
        if (ok)
            *ok = false;
        return QVariant();
    };
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        return value.isString() ? QVariant(value.toString()) : fail();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return value.isInteger() ? QVariant(qint64(value.toInteger())) : fail();
    case FieldType::Float:
        // Many encoders write a whole float as an integer.
        if (value.isDouble())
            return value.toDouble();
        return value.isInteger() ? QVariant(double(value.toInteger())) : fail();
    case FieldType::Currency: {
        Currency c;
        return decodeCurrency(value, &c) ? QVariant::fromValue(c) : fail();
    }
    case FieldType::Boolean:
        return value.isBool() ? QVariant(value.toBool()) : fail();
    case FieldType::DateTime: {
        QDateTime dt;
        return decodeDateTime(value, &dt) ? QVariant(dt) : fail();
    }
    case FieldType::Blob:
        return value.isByteArray() ? QVariant(value.toByteArray()) : fail();
    case FieldType::DataSet: {
        DataPacket packet;
        // A nested packet brings its own field list and leads back here through decodePacket().
        // For data that passed CborChecker, the depth limit there also bounds this recursion.
        if (!value.isMap() || !decodePacket(value.toMap(), &packet))
            return fail();
        return QVariant::fromValue(packet);
    }
    }
    return fail();
}

QCborValue encodeParam(const QVariant &value, bool *ok)
{
    if (ok)
        *ok = true;
    if (isNull(value))
        return QCborValue(nullptr);
    auto fail = [ok] {
        if (ok)
            *ok = false;
        return QCborValue(nullptr);
    };
    const int id = value.metaType().id();
    // The id of a type registered by the program is not a compile-time constant, so it cannot be a
    // case label below.
    if (id == qMetaTypeId<Currency>())
        return encodeCurrency(value.value<Currency>());
    switch (id) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return value.toByteArray();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // CBOR could carry these, but the receiving side works with qint64. Without the test, 2^63
        // would turn into a negative number.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return fail();
        return qint64(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        bool good = true;
        // A date alone travels as midnight local time, so the receiver gets a date-time back and
        // not a date.
        const QDateTime dt = id == QMetaType::QDate ? QDateTime(value.toDate(), QTime(0, 0)) : value.toDateTime();
        const QCborValue out = encodeDateTime(dt, &good);
        return good ? out : fail();
    }
    default:
        return fail();
    }
}

// There is no field type to go by, so the CBOR type chooses the variant type: an integer becomes
// qint64, for example, whatever integer type the sender had.
QVariant decodeParam(const QCborValue &value, bool *ok)
{
    if (ok)
        *ok = true;
    switch (value.type()) {
    case QCborValue::Null:
        return {};
    case QCborValue::Integer:
        return qint64(value.toInteger());
    case QCborValue::Double:
        return value.toDouble();
    case QCborValue::False:
    case QCborValue::True:
        return value.toBool();
    case QCborValue::String:
        return value.toString();
    case QCborValue::ByteArray:
        return value.toByteArray();
    default:
        break;
    }
    Currency c;
    // What is left are tagged and odd values. Both decoders look at the tag first and refuse a
    // foreign one, so they can be tried in turn.
    if (decodeCurrency(value, &c))
        return QVariant::fromValue(c);
    QDateTime dt;
    if (decodeDateTime(value, &dt))
        return dt;
    if (ok)
        *ok = false;
    return {};
}

QCborArray encodeParams(const QVariantList &params, QString *error)
{
    QCborArray out;
    for (qsizetype i = 0; i < params.size(); ++i) {
        bool ok = true;
        // Appended even when it failed, as null, because parameters are matched by position and a
        // gap would shift the later ones. The message counts from 1.
        out.append(encodeParam(params[i], &ok));
        if (!ok)
            note(error, QStringLiteral("Parameter %1 of type %2 cannot be sent").arg(i + 1).arg(
                                QString::fromLatin1(params[i].typeName())));
    }
    return out;
}

QVariantList decodeParams(const QCborArray &params, QString *error)
{
    QVariantList out;
    for (qsizetype i = 0; i < params.size(); ++i) {
        bool ok = true;
        // As in encodeParams(), a bad value keeps its place as an empty variant; the caller learns
        // of it from `error` alone.
        out.append(decodeParam(params[i], &ok));
        if (!ok)
            note(error, QStringLiteral("Parameter %1 is %2, which cannot be bound").arg(i + 1).arg(describe(params[i])));
    }
    return out;
}

QCborMap encodeField(const FieldDef &field)
{
    return QCborMap{
        {QStringLiteral("name"), field.name},
        {QStringLiteral("type"), fieldTypeName(field.type)},
        {QStringLiteral("size"), field.size},
        {QStringLiteral("key"), field.key},
        {QStringLiteral("where"), field.where},
        {QStringLiteral("update"), field.update},
        {QStringLiteral("readOnly"), field.readOnly},
        {QStringLiteral("required"), field.required},
    };
}

bool decodeField(const QCborMap &map, FieldDef *field, QString *error)
{
    // Built in a local copy, so *field stays as it was when a later key turns out to be wrong.
    FieldDef f;
    const QCborValue name = map.value(QStringLiteral("name"));
    if (!name.isString())
        return setError(error, QStringLiteral("A field description has no name"));
    f.name = name.toString();
    const QCborValue type = map.value(QStringLiteral("type"));
    if (!type.isString() || !fieldTypeFromName(type.toString(), &f.type))
        return setError(error, QStringLiteral("Field \"%1\" has an unknown type").arg(f.name));
    const QCborValue size = map.value(QStringLiteral("size"));
    // A size left out keeps its default. One that is there must lie between 0 and the largest int,
    // tested before it is narrowed.
    if (!size.isUndefined()) {
        if (!size.isInteger() || size.toInteger() < 0 || size.toInteger() > std::numeric_limits<int>::max())
            return setError(error, QStringLiteral("Field \"%1\" has a bad size").arg(f.name));
        f.size = int(size.toInteger());
    }
    // Marks left out keep their defaults; present ones must be Booleans.
    const std::pair<const char *, bool *> marks[] = {{"key", &f.key}, {"where", &f.where}, {"update", &f.update},
                                                     {"readOnly", &f.readOnly}, {"required", &f.required}};
    // The table points into the local `f`, so one loop checks and sets all the marks.
    for (const auto &[key, target] : marks) {
        const QCborValue v = map.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        if (!v.isBool())
            return setError(error, QStringLiteral("Field \"%1\": mark %2 is not a Boolean").arg(f.name, QLatin1String(key)));
        *target = v.toBool();
    }
    *field = f;
    return true;
}

QCborArray encodeFields(const QList<FieldDef> &fields)
{
    QCborArray out;
    for (const FieldDef &f : fields)
        out.append(encodeField(f));
    return out;
}

bool decodeFields(const QCborArray &array, QList<FieldDef> *fields, QString *error)
{
    QList<FieldDef> out;
    out.reserve(array.size());
    for (const QCborValue &v : array) {
        if (!v.isMap())
            return setError(error, QStringLiteral("A field description is %1, not a map").arg(describe(v)));
        FieldDef f;
        if (!decodeField(v.toMap(), &f, error))
            return false;
        out.append(f);
    }
    *fields = out;
    return true;
}

// Writes exactly one value per field: missing ones go as null and surplus ones are dropped, both
// noted as a problem. decodeRow() would refuse any other width.
QCborArray encodeRow(const Row &row, const QList<FieldDef> &fields, QString *error)
{
    if (row.size() != fields.size())
        note(error, QStringLiteral("A row has %1 values for %2 fields").arg(row.size()).arg(fields.size()));
    QCborArray out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        bool ok = true;
        out.append(i < row.size() ? encodeValue(row[i], fields[i].type, &ok) : QCborValue(nullptr));
        if (!ok)
            note(error, QStringLiteral("Field \"%1\": the value is no %2").arg(fields[i].name, fieldTypeName(fields[i].type)));
    }
    return out;
}

bool decodeRow(const QCborArray &array, const QList<FieldDef> &fields, Row *row, QString *error)
{
    // Values carry no names and belong to their fields by position alone, so a row of another
    // width cannot be assigned and is refused whole.
    if (array.size() != fields.size())
        return setError(error, QStringLiteral("A row has %1 values for %2 fields").arg(array.size()).arg(fields.size()));
    Row out;
    out.reserve(fields.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        bool ok = true;
        out.append(decodeValue(array.at(i), fields[i].type, &ok));
        if (!ok)
            return setError(error, QStringLiteral("Field \"%1\" (%2) holds %3")
                                       .arg(fields[i].name, fieldTypeName(fields[i].type), describe(array.at(i))));
    }
    *row = out;
    return true;
}

QCborArray encodeRows(const QList<Row> &rows, const QList<FieldDef> &fields, QString *error)
{
    QCborArray out;
    for (const Row &r : rows)
        out.append(encodeRow(r, fields, error));
    return out;
}

bool decodeRows(const QCborArray &array, const QList<FieldDef> &fields, QList<Row> *rows, QString *error)
{
    QList<Row> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QCborValue v = array.at(i);
        if (!v.isArray())
            return setError(error, QStringLiteral("Row %1 is %2, not an array").arg(i).arg(describe(v)));
        Row r;
        // Takes the inner reason separately so that the row number can go in front, as in "Row 3:
        // A row has 2 values for 4 fields".
        QString why;
        if (!decodeRow(v.toArray(), fields, &r, &why))
            return setError(error, QStringLiteral("Row %1: %2").arg(i).arg(why));
        out.append(r);
    }
    *rows = out;
    return true;
}

// Problems can come only from the rows, so `error` is about a value or a row width, never about
// the field list.
QCborMap encodePacket(const DataPacket &packet, QString *error)
{
    return QCborMap{{QStringLiteral("fields"), encodeFields(packet.fields)},
                    {QStringLiteral("rows"), encodeRows(packet.rows, packet.fields, error)}};
}

bool decodePacket(const QCborMap &map, DataPacket *packet, QString *error)
{
    const QCborValue fields = map.value(QStringLiteral("fields"));
    const QCborValue rows = map.value(QStringLiteral("rows"));
    if (!fields.isArray() || !rows.isArray())
        return setError(error, QStringLiteral("A data packet needs the arrays \"fields\" and \"rows\""));
    DataPacket out;
    // The fields come first because their types decide how the values in the rows are read. The
    // packet is replaced only when both parts are good.
    if (!decodeFields(fields.toArray(), &out.fields, error) || !decodeRows(rows.toArray(), out.fields, &out.rows, error))
        return false;
    *packet = out;
    return true;
}

namespace {

// Reading an answer item by item (QCborStreamReader): each value straight into the variant form of
// its field. The frame passed CborChecker first, so the structure is sound; a value of an
// unexpected form is read as a small tree and left to decodeValue(), which says what is wrong.
class StreamDecoder
{
public:
    explicit StreamDecoder(const QByteArray &body) : m_r(body) {}

    // The same reader, with the same position: callers walk the containers on it and let the
    // methods here consume the items in between.
    QCborStreamReader &reader() { return m_r; }

    bool text(QString *out)
    {
        if (!m_r.isString())
            return false;
        out->clear();
        auto chunk = m_r.readString();
        // A string may come in several chunks, and reading on to the end-of-string status is also
        // what moves the reader past it. Text that is not valid UTF-8 ends with an error status
        // instead.
        while (chunk.status == QCborStreamReader::Ok) {
            *out += chunk.data;
            chunk = m_r.readString();
        }
        return chunk.status == QCborStreamReader::EndOfString;
    }

    bool integer(qint64 *out)
    {
        // On false the item has not been consumed, so value() can still read it as a tree.
        if (!m_r.isInteger() || (m_r.isUnsignedInteger() && m_r.toUnsignedInteger() > quint64(std::numeric_limits<qint64>::max())))
            return false;
        *out = m_r.toInteger();   // negative ones below -2^63 never pass the checker
        m_r.next();
        return true;
    }

    // Any item as a tree (small ones: field descriptions, sums, odd values).
    QCborValue item() { return QCborValue::fromCbor(m_r); }

    // Consumes one whole item on success, which keeps the caller's row aligned. The cases handle
    // the expected form directly; a break means that the reader still stands on the item, so that
    // decodeValue() can take it. `ok` may not be null.
    QVariant value(FieldType type, bool *ok)
    {
        *ok = true;
        if (m_r.isNull()) {
            m_r.next();
            return {};
        }
        switch (type) {
        case FieldType::String:
        case FieldType::Memo:
            if (m_r.isString()) {
                QString t;
                // A text that fails midway is partly consumed and can no longer be read as a tree,
                // so this fails at once.
                if (text(&t))
                    return t;
                *ok = false;
                return {};
            }
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (qint64 v = 0; integer(&v))
                return v;
            break;
        case FieldType::Float:
            if (m_r.isDouble()) {
                const double v = m_r.toDouble();
                m_r.next();
                return v;
            }
            break;
        case FieldType::Boolean:
            if (m_r.isBool()) {
                const bool v = m_r.toBool();
                m_r.next();
                return v;
            }
            break;
        case FieldType::Currency:
            if (m_r.isTag() && m_r.toTag() == QCborKnownTags::Decimal)
                return currency(ok);
            break;
        case FieldType::DateTime:
            if (m_r.isTag() && m_r.toTag() == QCborKnownTags::DateTimeString) {
                // Steps from the tag to the text inside, which goes through the same parser as in
                // decodeDateTime(). Tag 1 is left to decodeValue().
                m_r.next();
                QString t;
                if (!text(&t)) {
                    *ok = false;
                    return {};
                }
                const QDateTime dt = parseDateTimeText(t);
                *ok = dt.isValid();
                return *ok ? QVariant(dt) : QVariant();
            }
            break;
        default:
            break;
        }
        return decodeValue(item(), type, ok);
    }

private:
    // Tag 4 [exponent, mantissa]; the common [-4, integer] without a tree.
    QVariant currency(bool *ok)
    {
        // Once the tag is passed there is no way back to the whole item. Other forms are therefore
        // put together again from the exponent already read and the mantissa still to come.
        m_r.next();
        if (m_r.isArray() && m_r.isLengthKnown() && m_r.length() == 2) {
            m_r.enterContainer();
            qint64 exponent = 0, mantissa = 0;
            if (m_r.isInteger() && integer(&exponent)) {
                if (exponent == -4 && m_r.isInteger() && integer(&mantissa)) {
                    m_r.leaveContainer();
                    return QVariant::fromValue(Currency::fromRaw(mantissa));
                }
                // Here the exponent is not -4, or the mantissa is no plain qint64 and still
                // unread. [-2, 1234] comes this way: decodeCurrency() shifts it by 2 to the raw
                // value 123400. The mantissa has to be read before leaveContainer(), which needs
                // the end of the array.
                const QCborValue rest = item();
                m_r.leaveContainer();
                return decodeValue(QCborValue(QCborKnownTags::Decimal, QCborArray{exponent, rest}), FieldType::Currency, ok);
            }
        }
        *ok = false;
        return {};
    }

    QCborStreamReader m_r;
};

// Appends to `rows`, and on failure leaves there the rows read so far and the reader somewhere
// inside the array, so the caller has to give up.
bool decodeRowsWith(StreamDecoder &in, const QList<FieldDef> &fields, QList<Row> *rows, QString *error)
{
    QCborStreamReader &r = in.reader();
    if (!r.isArray())
        return setError(error, QStringLiteral("\"rows\" is not an array"));
    if (r.isLengthKnown())
        rows->reserve(rows->size() + qsizetype(r.length()));
    r.enterContainer();
    const qsizetype width = fields.size();
    for (qsizetype n = 0; r.hasNext(); ++n) {
        if (!r.isArray())
            return setError(error, QStringLiteral("Row %1 is not an array").arg(n));
        r.enterContainer();
        Row row;
        row.reserve(width);
        qsizetype i = 0;
        for (; r.hasNext(); ++i) {
            // Tested before fields[i] is used, as an array may hold more values than there are
            // fields.
            if (i >= width)
                return setError(error, QStringLiteral("Row %1 has more values than the %2 fields").arg(n).arg(width));
            bool ok = true;
            row.append(in.value(fields[i].type, &ok));
            if (!ok)
                return setError(error, QStringLiteral("Row %1: field \"%2\" (%3) holds a value of another kind")
                                           .arg(n)
                                           .arg(fields[i].name, fieldTypeName(fields[i].type)));
        }
        if (i != width)
            return setError(error, QStringLiteral("A row has %1 values for %2 fields").arg(i).arg(width));
        r.leaveContainer();
        rows->append(std::move(row));
    }
    r.leaveContainer();
    // The loops do not look at the state of the reader, so an error it met on the way is asked for
    // here.
    return r.lastError() == QCborError::NoError || setError(error, r.lastError().toString());
}

} // namespace

bool decodeRowsAnswer(const QByteArray &body, const QList<FieldDef> &fields, const QStringList &sumFields,
                      RowsAnswer *answer, QString *error)
{
    *answer = RowsAnswer{};
    // The caller's fields are the fallback for answers that bring none, and an answer's own
    // "fields" replace them.
    answer->fields = fields;
    QString why;
    // The streaming below relies on sound structure, for instance when it reserves by a declared
    // length.
    if (!CborChecker(body).check(&why))
        return setError(error, why);
    StreamDecoder in(body);
    QCborStreamReader &r = in.reader();
    if (!r.isMap())
        return setError(error, QStringLiteral("The frame does not hold a CBOR map"));
    r.enterContainer();
    QCborArray earlyRows;   // rows that came before the fields
    bool haveEarlyRows = false;
    QCborArray sums;
    while (r.hasNext()) {
        QString key;
        if (!in.text(&key))
            return setError(error, QStringLiteral("A key of the message map is not text"));
        if (key == QLatin1String("id")) {
            if (!in.integer(&answer->id))
                return setError(error, QStringLiteral("The answer's id is no integer"));
        } else if (key == QLatin1String("ok")) {
            const QCborValue v = in.item();
            // Anything but the Boolean true counts as not ok, including a value of another type.
            answer->ok = v.isBool() && v.toBool();
        } else if (key == QLatin1String("error")) {
            answer->error = in.item().toString();
        } else if (key == QLatin1String("fields")) {
            const QCborValue v = in.item();
            // decodeFields() has already set its own message, which must not be replaced here.
            if (!v.isArray() || !decodeFields(v.toArray(), &answer->fields, error))
                return v.isArray() ? false : setError(error, QStringLiteral("\"fields\" is not an array"));
            answer->hasFields = true;
        } else if (key == QLatin1String("rows")) {
            // Keys may come in any order, and rows are read by the fields known at this point. If
            // there are none yet, the rows are kept as a tree until the whole map has been read.
            if (answer->hasFields || !fields.isEmpty()) {
                if (!decodeRowsWith(in, answer->fields, &answer->rows, error))
                    return false;
            } else {
                const QCborValue v = in.item();
                if (!v.isArray())
                    return setError(error, QStringLiteral("\"rows\" is not an array"));
                earlyRows = v.toArray();
                haveEarlyRows = true;
            }
        } else if (key == QLatin1String("cursor")) {
            // Zero and negative numbers are refused, so a cursor above 0 in the answer is one that
            // the sender gave.
            if (!in.integer(&answer->cursor) || answer->cursor <= 0)
                return setError(error, QStringLiteral("The cursor is no positive integer"));
        } else if (key == QLatin1String("count")) {
            if (!in.integer(&answer->count))
                return setError(error, QStringLiteral("The count is no integer"));
            answer->hasCount = true;
        } else if (key == QLatin1String("sums")) {
            sums = in.item().toArray();
        } else {
            // An unknown key is allowed, but its value must be read all the same, or the reader
            // would take it for the next key.
            in.item();
        }
        if (r.lastError() != QCborError::NoError)
            return setError(error, r.lastError().toString());
    }
    r.leaveContainer();
    // Has to wait until after the loop, since "fields" may have been the last key.
    if (haveEarlyRows && !decodeRows(earlyRows, answer->fields, &answer->rows, error))
        return false;
    // Sums come without names, in the order of sumFields. Each is read by the type of the field of
    // that name, ignoring case, or as a float if there is no such field.
    for (qsizetype i = 0; i < sumFields.size(); ++i) {
        FieldType type = FieldType::Float;
        for (const FieldDef &f : std::as_const(answer->fields))
            if (f.name.compare(sumFields[i], Qt::CaseInsensitive) == 0)
                type = f.type;
        bool ok = true;
        // One entry is added per requested sum, whatever arrives: beyond the end of the array at()
        // gives undefined, which decodes to an empty variant. The result can thus be indexed like
        // sumFields.
        answer->sums.append(decodeValue(sums.at(i), type == FieldType::AutoInc ? FieldType::Integer : type, &ok));
    }
    return true;
}

// An insert carries just the new row, a delete just the old one and a modify both, which is what
// decodeDelta() asks for. Bad values are noted in `error` and go as null.
QCborArray encodeDelta(const QList<Change> &changes, const QList<FieldDef> &fields, QString *error)
{
    QCborArray out;
    for (const Change &c : changes) {
        QCborMap m;
        switch (c.kind) {
        case ChangeKind::Insert:
            m.insert(QStringLiteral("change"), QStringLiteral("insert"));
            m.insert(QStringLiteral("new"), encodeRow(c.newRow, fields, error));
            break;
        case ChangeKind::Modify:
            m.insert(QStringLiteral("change"), QStringLiteral("modify"));
            m.insert(QStringLiteral("old"), encodeRow(c.oldRow, fields, error));
            m.insert(QStringLiteral("new"), encodeRow(c.newRow, fields, error));
            break;
        case ChangeKind::Delete:
            m.insert(QStringLiteral("change"), QStringLiteral("delete"));
            m.insert(QStringLiteral("old"), encodeRow(c.oldRow, fields, error));
            break;
        }
        out.append(m);
    }
    return out;
}

bool decodeDelta(const QCborArray &array, const QList<FieldDef> &fields, QList<Change> *changes, QString *error)
{
    QList<Change> out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Puts the index of the change, counted from 0, in front of the reason and returns false.
        auto failAt = [&](const QString &why) { return setError(error, QStringLiteral("Change %1: %2").arg(i).arg(why)); };
        if (!array.at(i).isMap())
            return failAt(QStringLiteral("%1, not a map").arg(describe(array.at(i))));
        const QCborMap m = array.at(i).toMap();
        // A missing or non-text "change" gives an empty string here and ends as an unknown kind.
        const QString kind = m.value(QStringLiteral("change")).toString();
        Change c;
        if (kind == QLatin1String("insert"))
            c.kind = ChangeKind::Insert;
        else if (kind == QLatin1String("modify"))
            c.kind = ChangeKind::Modify;
        else if (kind == QLatin1String("delete"))
            c.kind = ChangeKind::Delete;
        else
            return failAt(QStringLiteral("unknown kind \"%1\"").arg(kind));
        auto readRow = [&](const char *key, Row *row) {
            const QCborValue v = m.value(QLatin1String(key));
            if (!v.isArray())
                return failAt(QStringLiteral("\"%1\" is %2, not a row").arg(QLatin1String(key), describe(v)));
            QString why;
            if (!decodeRow(v.toArray(), fields, row, &why))
                return failAt(QStringLiteral("\"%1\": %2").arg(QLatin1String(key), why));
            return true;
        };
        // The rows a kind needs must be present and fit the fields. A row it does not need is
        // ignored if sent, and stays empty in the result.
        if (c.kind != ChangeKind::Insert && !readRow("old", &c.oldRow))
            return false;
        if (c.kind != ChangeKind::Delete && !readRow("new", &c.newRow))
            return false;
        out.append(c);
    }
    *changes = out;
    return true;
}

} // namespace wire
