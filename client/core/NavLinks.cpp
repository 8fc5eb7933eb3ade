#include "NavLinks.h"

#include <QDir>
#include <QFileInfo>

namespace client {

namespace {

// The folder itself or a file below it, after resolving "..", links and the like.
bool insideFolder(const QString &path, const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || target.isEmpty())
        return false;
    return target.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool functionCodeOf(const QString &link, int *code)
{
    const qsizetype at = link.indexOf(QLatin1Char('@'));
    if (at < 0)
        return false;
    const QString digits = link.mid(at + 1);
    if (digits.isEmpty() || digits.size() > 9)
        return false;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    *code = digits.toInt();
    return true;
}

NavTarget classifyNavLink(const QUrl &link, const QUrl &page, const QString &navFolder)
{
    NavTarget target;
    if (!page.isLocalFile() || !insideFolder(page.toLocalFile(), navFolder))
        return target;
    const QString scheme = link.scheme().toLower();
    const QString text = link.toString();
    if (text.contains(QLatin1Char('@'))) {
        // Only the page's own links name functions; mailto:x@y and user@host are no codes.
        if ((scheme.isEmpty() || scheme == QLatin1String("file")) && functionCodeOf(text, &target.code))
            target.kind = NavTarget::Function;
        return target;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (!link.host().isEmpty()) {
            target.kind = NavTarget::Web;
            target.url = link;
        }
        return target;
    }
    if (!scheme.isEmpty() && scheme != QLatin1String("file"))
        return target;
    const QUrl resolved = page.resolved(link);
    if (resolved.isLocalFile() && insideFolder(resolved.toLocalFile(), navFolder)
        && QFileInfo(resolved.toLocalFile()).isFile()) {
        target.kind = NavTarget::Page;
        target.url = resolved;
    }
    return target;
}

} // namespace client
