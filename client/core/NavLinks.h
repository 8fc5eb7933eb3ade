#pragma once

#include <QString>
#include <QUrl>

namespace client {

// What a link of the navigation page leads to.
struct NavTarget
{
    enum Kind {
        Function,   // "@" followed by a whole number: the function code
        Page,       // another page of the navigation folder, shown in place
        Web,        // an http or https address, opened in the desktop's browser
        Nothing,    // refused: any other "@", other schemes, files outside the folder
    };
    Kind kind = Nothing;
    int code = 0;
    QUrl url;        // Page and Web: where to go
};

// A link clicked on `page` (a local file), the navigation folder being `navFolder`. Links count
// only while the page shown is a file of that folder.
NavTarget classifyNavLink(const QUrl &link, const QUrl &page, const QString &navFolder);

// "@" + digits only (no sign, no space), within int; otherwise false.
bool functionCodeOf(const QString &link, int *code);

} // namespace client
