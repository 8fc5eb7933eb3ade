/*
 * Takes the readable HTML out of a saved page, whether it is a MIME archive or a plain file.
 * parsePart splits headers from body, first for the whole input and then for each piece between
 * boundary lines, so both levels go through the same code. The first piece that isHtml accepts is
 * turned into text by decodeText, which undoes the transfer encoding before it applies the
 * charset. Input that is neither multipart nor marked as text/html is returned whole.
 */
#include "WebArchive.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>

namespace client {

namespace {

struct Part
{
    QHash<QByteArray, QByteArray> headers;   // lower-case names
    QByteArray body;
};

// Headers up to the first empty line (folded lines joined), then the body.
Part parsePart(const QByteArray &data)
{
    Part part;
    qsizetype end = data.indexOf("\r\n\r\n");
    qsizetype skip = 4;
    const qsizetype lf = data.indexOf("\n\n");
    // The earlier of the two kinds of empty line ends the headers: a bare "\n\n" wins when it
    // comes before "\r\n\r\n" or when that is missing.
    if (end < 0 || (lf >= 0 && lf < end)) {
        end = lf;
        skip = 2;
    }
    // Without an empty line nothing counts as a header, so the part stays empty and isHtml refuses
    // it.
    if (end < 0)
        return part;
    QByteArray name;
    for (QByteArray line : data.left(end).split('\n')) {
        line = line.trimmed().isEmpty() ? QByteArray() : line;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // A folded line continues the header named last, so a boundary on a line of its own still
        // ends up in the value of content-type.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !name.isEmpty()) {
            part.headers[name] += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        name = line.left(colon).trimmed().toLower();
        part.headers[name] = line.mid(colon + 1).trimmed();
    }
    part.body = data.mid(end + skip);
    return part;
}

// A parameter of a header value: boundary="x"; charset=gb2312.
QByteArray parameter(const QByteArray &value, const QByteArray &name)
{
    for (const QByteArray &piece : value.split(';')) {
        const QByteArray p = piece.trimmed();
        // Only the name is compared in lower case, so `name` must be given that way; the value
        // keeps its case, which matters for a boundary.
        if (p.toLower().startsWith(name + '=')) {
            QByteArray v = p.mid(name.size() + 1).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// "a=3Db" gives "a=b", and "=" at the end of a line joins it to the next. An "=" that starts
// neither stays as it is, so damaged input loses nothing.
QByteArray quotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < in.size() && in.at(i + 1) == '\n') {          // soft line break
            i += 1;
        } else if (i + 2 < in.size() && in.at(i + 1) == '\r' && in.at(i + 2) == '\n') {
            i += 2;
        } else if (i + 2 < in.size()) {
            bool ok = false;
            const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(byte);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString decodeText(const Part &part)
{
    const QByteArray encoding = part.headers.value("content-transfer-encoding").trimmed().toLower();
    QByteArray bytes = part.body;
    if (encoding == "quoted-printable")
        bytes = quotedPrintable(bytes);
    else if (encoding == "base64")
        bytes = QByteArray::fromBase64(bytes);
    const QByteArray charset = parameter(part.headers.value("content-type"), "charset");
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // An unknown charset leaves the decoder invalid, and the bytes are then read as UTF-8, as
        // when no charset is named.
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

bool isHtml(const Part &part)
{
    return part.headers.value("content-type").trimmed().toLower().startsWith("text/html");
}

} // namespace

QString webArchiveHtml(const QByteArray &data)
{
    const Part top = parsePart(data);
    const QByteArray type = top.headers.value("content-type").toLower();
    if (type.startsWith("multipart/")) {
        const QByteArray boundary = parameter(top.headers.value("content-type"), "boundary");
        if (!boundary.isEmpty()) {
            const QList<QByteArray> pieces = top.body.split('\n');
            QByteArray current;
            bool inPart = false;
            // A null string means "not HTML, go on", which is why the caller tests isNull and not
            // isEmpty.
            auto finish = [&]() -> QString {
                const Part part = parsePart(current);
                return isHtml(part) ? decodeText(part) : QString();
            };
            for (QByteArray line : pieces) {
                const QByteArray bare = line.endsWith('\r') ? line.left(line.size() - 1) : line;
                if (bare == "--" + boundary || bare == "--" + boundary + "--") {
                    if (inPart) {
                        // The line break before a boundary belongs to the boundary, not to the
                        // part's content.
                        if (current.endsWith("\r\n"))
                            current.chop(2);
                        else if (current.endsWith('\n'))
                            current.chop(1);
                        const QString html = finish();
                        if (!html.isNull())
                            return html;
                    }
                    // The closing "--boundary--" sets this to false, so text after it is skipped
                    // like the text before the first boundary.
                    inPart = bare == "--" + boundary;
                    current.clear();
                    continue;
                }
                if (inPart)
                    current += line + '\n';
            }
        }
        return {};
    }
    if (isHtml(top))
        return decodeText(top);
    return QString::fromUtf8(data);
}

} // namespace client
