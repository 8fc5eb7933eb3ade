/*
 * Brings the local picture folder up to date with headquarters' list. run opens the index, walks
 * the list, and for a name whose indexed version differs from the listed one fetches the picture,
 * commits the file and then records the version. The file comes before the index entry, so a run
 * that ends between the two fetches that picture again next time. The refused names and the
 * written count describe the latest run.
 */
#include "PictureDownload.h"

#include "HeadquartersLink.h"
#include "LinkFiles.h"

#include <QDir>
#include <QSaveFile>

using namespace hqlink;

bool PictureDownload::openIndex(QString *error)
{
    if (m_index.isOpen())
        return true;
    const QString path = QDir(m_link.host().programFolder()).filePath(QStringLiteral("imglist.sys"));
    // File and table are created when absent, so a missing index costs a full download rather than
    // an error.
    return m_index.open(path, SqliteDb::OpenMode::ReadWriteCreate, error)
           && m_index.execNative(QStringLiteral("CREATE TABLE IF NOT EXISTS imglist (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                "fileName TEXT(100), iTime INTEGER NOT NULL DEFAULT 0)"),
                                 error);
}

bool PictureDownload::run(const std::function<void(int, int)> &progress)
{
    m_refused.clear();
    m_written = 0;
    return m_link.runTransfer(QStringLiteral("PictureDownload"), [&] {
        QString why;
        // The steps after a fail call rely on it not returning; nothing later in the lambda tests
        // for an earlier failure.
        if (!openIndex(&why))
            fail(why);
        const DataPacket list = m_link.hq().open(QStringLiteral("DSPimgList"), QString());
        const QString folder = QDir(m_link.host().programFolder()).filePath(QStringLiteral("img"));
        if (!QDir().mkpath(folder))
            fail(QStringLiteral("Cannot make %1").arg(folder));
        for (int r = 0; r < list.rows.size(); ++r) {
            const RowRef listed(list, r);
            const QString name = listed.text(QStringLiteral("fileName"));
            const qint64 version = listed[QStringLiteral("fTime")].toLongLong();
            DataPacket held;
            if (!m_index.query(QStringLiteral("select Aut_ID, iTime from imglist where fileName = ?"), {name}, &held, &why))
                fail(why);
            const bool known = !held.rows.isEmpty();
            // Versions are compared for equality, not order: held 7 and listed 5 counts as changed
            // and is fetched.
            if (known && held.rows.first().value(1).toLongLong() == version) {
                if (progress)
                    progress(r + 1, int(list.rows.size()));
                continue;
            }
            // A refused picture gets no index entry, so it is refused and logged again on each run
            // that lists it.
            if (!linkfiles::isSafeFileName(name)) {
                m_refused << name;
                m_link.host().logError(QStringLiteral("Picture from headquarters refused: \"%1\" is not a plain file name").arg(name.left(100)));
                if (progress)
                    progress(r + 1, int(list.rows.size()));
                continue;
            }
            const DataPacket picture = m_link.hq().open(QStringLiteral("DSPimg"), QStringLiteral("Select * from imgList where Aut_ID = ?"),
                                                        {listed[QStringLiteral("Aut_ID")]});
            if (picture.rows.size() == 1) {
                const RowRef fetched(picture, 0);
                const QString fetchedName = fetched.text(QStringLiteral("fileName"));
                // The file is written under the fetched row's name, which comes from a second
                // query and need not equal the listed one, so it is tested too.
                if (!linkfiles::isSafeFileName(fetchedName)) {
                    m_refused << fetchedName;
                    m_link.host().logError(QStringLiteral("Picture from headquarters refused: \"%1\" is not a plain file name").arg(fetchedName.left(100)));
                    continue;
                }
                // QSaveFile writes to a temporary file and replaces the target at commit, so a
                // failed write leaves the earlier picture in place.
                QSaveFile file(QDir(folder).filePath(fetchedName));
                if (!file.open(QIODevice::WriteOnly) || file.write(fetched[QStringLiteral("imgFile")].toByteArray()) < 0 || !file.commit())
                    fail(QStringLiteral("%1: %2").arg(fetchedName, file.errorString()));
                ++m_written;
                const qint64 fetchedVersion = fetched[QStringLiteral("fTime")].toLongLong();
                // The version recorded is the fetched row's, which belongs to the bytes just
                // written; headquarters may have changed the picture since the list was read.
                const bool stored = known ? m_index.exec(QStringLiteral("update imglist set fileName = ?, iTime = ? where Aut_ID = ?"),
                                                         {fetchedName, fetchedVersion, held.rows.first().value(0)}, nullptr, &why)
                                          : m_index.exec(QStringLiteral("insert into imglist (fileName, iTime) values (?, ?)"),
                                                         {fetchedName, fetchedVersion}, nullptr, &why);
                if (!stored)
                    fail(why);
            } else if (known) {
                // A picture held here that headquarters no longer returns ends the run; one not
                // held yet is passed over without an entry.
                fail(QStringLiteral("总部服务器没有图片 %1").arg(name));
            }
            if (progress)
                progress(r + 1, int(list.rows.size()));
            m_link.view().processEvents();
        }
    });
}
