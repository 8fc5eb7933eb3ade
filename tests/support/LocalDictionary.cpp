/*
 * Builds a database at the given path by running the SQL script found under the compiled-in
 * QM_SOURCE_DIR. The script is read first, so an unreadable one fails before the path is touched.
 */
#include "LocalDictionary.h"

#include "common/SqliteDb.h"

#include <QFile>

bool makeLocalDictionary(const QString &path, QString *error)
{
    QFile shipped(QStringLiteral(QM_SOURCE_DIR "/resources/local/dit.sql"));
    if (!shipped.open(QIODevice::ReadOnly)) {
        if (error)
            *error = shipped.fileName() + QStringLiteral(": ") + shipped.errorString();
        return false;
    }
    const QString script = QString::fromUtf8(shipped.readAll());
    SqliteDb db;
    if (!db.open(path, SqliteDb::OpenMode::ReadWriteCreate, error))
        return false;
    return db.execNative(script, error);
}
