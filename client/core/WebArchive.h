#pragma once

#include <QByteArray>
#include <QString>

namespace client {

// The HTML of a saved web page. A single-file web archive (.mht, MIME multipart/related) gives its
// first text/html part, decoded (quoted-printable or base64, in its charset); anything else is
// taken as UTF-8 HTML as it stands.
QString webArchiveHtml(const QByteArray &data);

} // namespace client
