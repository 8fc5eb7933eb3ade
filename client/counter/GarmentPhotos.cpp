/*
 * Names, writes and deletes photo files in one folder, and tracks those whose bill line is not
 * stored yet. GarmentPhotos keeps only the folder and passes most file work to MemberPhoto.
 * PendingPhotos holds a set of names: made() adds one, a release forgets it and leaves the file, a
 * drop deletes the file. The destructor drops what is left, so a name must be released once its
 * line is stored.
 */
#include "GarmentPhotos.h"

#include "client/member/MemberPhoto.h"

#include <QDebug>
#include <QDir>
#include <QFile>

using member::MemberPhoto;

namespace counter {

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

GarmentPhotos::GarmentPhotos(const QString &folder)
    : m_folder(folder)
{
}

QString GarmentPhotos::pathOf(const QString &photoName) const
{
    if (photoName.isEmpty())
        return {};
    return MemberPhoto::pathIn(m_folder, photoName + extension());
}

bool GarmentPhotos::reserveName(const QDateTime &now, QString *photoName, QString *error) const
{
    if (!QDir().mkpath(m_folder))
        return fail(error, QStringLiteral("Cannot make the folder %1").arg(m_folder));
    const QString stamp = now.toString(QStringLiteral("yyyyMMddHHmmss"));
    // Tries the bare stamp, then _2 up to _999.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stamp : QStringLiteral("%1_%2").arg(stamp).arg(n);
        QFile file(pathOf(name));
        // Exclusive creation: a name another window holds is passed over.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            *photoName = name;
            return true;
        }
        // An existing file means the name is taken and the next one is tried; without one the
        // creation itself failed, so the loop stops.
        if (!file.exists())
            return fail(error, QStringLiteral("Cannot create %1: %2").arg(file.fileName(), file.errorString()));
    }
    return fail(error, QStringLiteral("No free photo name for %1").arg(stamp));
}

bool GarmentPhotos::write(const QString &photoName, const QByteArray &bitmap, QString *error) const
{
    return MemberPhoto::writeFile(m_folder, photoName + extension(), bitmap, error);
}

bool GarmentPhotos::copyFrom(const QString &photoName, const QString &sourcePath, QString *error) const
{
    return MemberPhoto::copyFile(m_folder, photoName + extension(), sourcePath, error);
}

bool GarmentPhotos::remove(const QString &photoName, QString *error) const
{
    return MemberPhoto::removeFile(m_folder, photoName + extension(), error);
}

PendingPhotos::PendingPhotos(const QString &folder)
    : m_photos(folder)
{
}

PendingPhotos::~PendingPhotos()
{
    dropAll();
}

void PendingPhotos::made(const QString &photoName)
{
    if (!photoName.isEmpty())
        m_names.insert(photoName);
}

void PendingPhotos::drop(const QString &photoName)
{
    // The name leaves the set before the file is deleted, so a failed delete is logged and not
    // tried again.
    if (!m_names.remove(photoName))
        return;
    QString error;
    if (!m_photos.remove(photoName, &error))
        qWarning().noquote() << "garment photo left behind:" << error;
}

void PendingPhotos::release(const QString &photoName)
{
    m_names.remove(photoName);
}

void PendingPhotos::releaseAll()
{
    m_names.clear();
}

void PendingPhotos::dropAll()
{
    // drop() changes m_names, so the loop runs over a copy.
    const QSet<QString> names = m_names;
    for (const QString &name : names)
        drop(name);
}

} // namespace counter
