#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

namespace counter {

// Garment photos: bitmap files in the folder "YWimage" of the program folder, one per bill line,
// named by a time stamp "YYYYMMDDHHMMSS" and ".bmp". The line's VIPImage holds the name without
// ".bmp". Files are written, copied and removed through the member photo routines, so nothing is
// ever touched outside the folder.
class GarmentPhotos
{
public:
    static QString folderName() { return QStringLiteral("YWimage"); }
    static QString extension() { return QStringLiteral(".bmp"); }

    explicit GarmentPhotos(const QString &folder);

    QString folder() const { return m_folder; }
    // The file of a photo name; empty when the name could leave the folder.
    QString pathOf(const QString &photoName) const;

    // A new photo name from `now`: the time stamp, or the time stamp with "_2", "_3", ... when a
    // photo of that name exists already (two photos taken within one second). The name is held by
    // creating its file empty, so two windows cannot both take it.
    bool reserveName(const QDateTime &now, QString *photoName, QString *error = nullptr) const;

    bool write(const QString &photoName, const QByteArray &bitmap, QString *error = nullptr) const;
    bool copyFrom(const QString &photoName, const QString &sourcePath, QString *error = nullptr) const;
    bool remove(const QString &photoName, QString *error = nullptr) const;

private:
    QString m_folder;
};

// The photos made for lines that are not stored yet. A photo whose line is abandoned (the line
// editor cancelled or its photo cleared, the line deleted, the bill closed unsaved) is removed;
// once its line is stored it is released and stays. Whatever is still held when this goes away is
// removed.
class PendingPhotos
{
public:
    explicit PendingPhotos(const QString &folder);
    ~PendingPhotos();
    PendingPhotos(const PendingPhotos &) = delete;
    PendingPhotos &operator=(const PendingPhotos &) = delete;

    const GarmentPhotos &photos() const { return m_photos; }

    void made(const QString &photoName);
    // Removes the photo's file when it was made here and not yet released.
    void drop(const QString &photoName);
    // The photo's line is stored (or handed to another holder): its file stays.
    void release(const QString &photoName);
    void releaseAll();
    void dropAll();

    bool holds(const QString &photoName) const { return m_names.contains(photoName); }
    QSet<QString> names() const { return m_names; }

private:
    GarmentPhotos m_photos;
    QSet<QString> m_names;
};

} // namespace counter
