#pragma once

#include <QByteArray>
#include <QString>

// The branding record DBOEM of the local file tmp/Temp.db: titles, web address, about texts and
// pictures, shown by the console and its about box.
struct Branding
{
    QString Title;
    QString Version;
    QString Http;
    QString About;
    QByteArray AboutImg;
    QByteArray TImg;
};

namespace branding {

// <program folder>/tmp/Temp.db
QString brandingPath(const QString &programFolder);

// The first DBOEM row. A missing or unreadable file leaves plain defaults (empty texts, no
// pictures) in `branding` and gives false with the reason: the server runs on without it.
bool readBranding(const QString &programFolder, Branding *branding, QString *error = nullptr);

} // namespace branding
