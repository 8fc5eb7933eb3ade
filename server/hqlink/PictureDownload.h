#pragma once

#include "common/SqliteDb.h"

#include <QString>

#include <functional>

class HeadquartersLink;

// The pictures headquarters publishes ("DSPimgList", "DSPimg"), written into "img" of the program
// folder, with the versions held kept in the local index imglist.sys (table imglist). A picture
// whose name is not a plain file name is refused and logged: headquarters never writes outside
// the folder.
class PictureDownload
{
public:
    explicit PictureDownload(HeadquartersLink &link) : m_link(link) {}

    bool openIndex(QString *error = nullptr);
    // Fetches the new and changed pictures. `progress` gets (done, total) after each listed one.
    // false when a headquarters or local error ended it (the pictures written before stay).
    bool run(const std::function<void(int done, int total)> &progress = {});
    QStringList refused() const { return m_refused; }
    int written() const { return m_written; }
    SqliteDb &index() { return m_index; }

private:
    HeadquartersLink &m_link;
    SqliteDb m_index;
    QStringList m_refused;
    int m_written = 0;
};
