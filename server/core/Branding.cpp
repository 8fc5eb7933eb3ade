/*
 * Loads the single branding record from a read-only SQLite file into a struct cleared beforehand,
 * so an early return never leaves values from a previous call.
 */
#include "Branding.h"

#include "common/SqliteDb.h"

#include "common/ShippedFiles.h"

#include <QDir>

namespace branding {

QString brandingPath(const QString &programFolder)
{
    // Shipped with the program: read from the installation unless the folder has its own.
    return shipped::readPath(programFolder, QStringLiteral("tmp/Temp.db"));
}

bool readBranding(const QString &programFolder, Branding *branding, QString *error)
{
    *branding = Branding();
    SqliteDb db;
    DataPacket packet;
    QString why;
    // The query runs only if the open succeeded, so one error path serves both steps.
    if (!db.open(brandingPath(programFolder), SqliteDb::OpenMode::ReadOnly, &why)
        || !db.query(QStringLiteral("select * from DBOEM"), {}, &packet, &why)) {
        if (error)
            *error = QStringLiteral("tmp/Temp.db: %1").arg(why);
        return false;
    }
    // An empty table counts as success, with all fields left empty.
    if (packet.rows.isEmpty())
        return true;
    // A column absent from the table gives an invalid QVariant, which converts to an empty text or
    // byte array instead of failing the read.
    const auto value = [&packet](const char *name) {
        const int at = packet.indexOf(QLatin1String(name));
        return at < 0 ? QVariant() : packet.rows.first().value(at);
    };
    branding->Title = value("Title").toString();
    branding->Version = value("Version").toString();
    branding->Http = value("Http").toString();
    branding->About = value("About").toString();
    branding->AboutImg = value("AboutImg").toByteArray();
    branding->TImg = value("TImg").toByteArray();
    return true;
}

} // namespace branding
