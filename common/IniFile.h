#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

// Every INI file of the system: settings, language.ini, language.cs, VIPOPT.ini, error logs and
// the registry stand-in.
//
// Sections and keys keep their file order and are matched without regard to case; values are
// written as they are (no escaping, no quoting). A file is read as UTF-8, or as GB18030 when it is
// not valid UTF-8, and always written as UTF-8. save() writes a temporary file and renames it over
// the old one, so a crash never leaves half a file.
//
// Lines are "key=value", split at the first '=', key and value trimmed of blanks. Comment lines
// (';' or '#'), blank lines and lines that are neither are kept as they stand on rewrite. Sections
// spelled twice are merged into the first; of a key spelled twice the first counts. A line break
// in a value would end the entry, so setValue() turns line breaks into spaces.
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QString &path);     // loads at once; a missing file is empty

    bool load(QString *error = nullptr);       // a missing file loads as empty and is not an error
    bool save(QString *error = nullptr) const;
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }

    QStringList sections() const;              // in file order, as spelled in the file
    QStringList keys(const QString &section) const;
    bool hasSection(const QString &section) const;
    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    void setValue(const QString &section, const QString &key, const QString &value);  // appends new ones at the end
    void addSection(const QString &section);
    bool removeKey(const QString &section, const QString &key);
    bool removeSection(const QString &section);

    // Load, change and save one file under a lock per path, so writers in this process never
    // lose each other's changes. Returns false (with the reason) when the load or the save failed.
    static bool edit(const QString &path, const std::function<void(IniFile &)> &change, QString *error = nullptr);

private:
    // A line kept verbatim (comment, blank, unparsed) has `verbatim` set and its text in `value`.
    struct Entry { QString key; QString value; bool verbatim = false; };
    struct Section { QString name; QList<Entry> entries; };
    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    void parse(const QString &text);
    QByteArray serialize() const;

    QString m_path;
    QList<Entry> m_preamble;   // lines before the first section, kept verbatim
    QList<Section> m_sections;
};

// Files read again and again (the caption file, once for every caption of every window opened):
// kept parsed, and parsed again only when the file on disk was replaced or changed (its inode,
// size or time of change differ; a save renames a new file over the old one). Safe across threads.
class IniFileCache
{
public:
    IniFile file(const QString &path);
    int loads() const;     // files parsed so far

private:
    struct Entry
    {
        IniFile file;
        bool exists = false;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 changedNs = -1;
    };
    mutable QMutex m_lock;
    QHash<QString, Entry> m_files;
    int m_loads = 0;
};
