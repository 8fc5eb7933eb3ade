/*
 * Reads, changes and writes INI files while keeping comments, blank lines and the order of
 * entries. load() decodes and parses the text into a preamble and a list of sections, whose
 * entries are either a key with its value or a verbatim line; serialize() turns that back into
 * UTF-8 and save() replaces the file. edit() runs load, change and save under a mutex for the
 * path, so concurrent edits in this process do not undo each other. IniFileCache hands out copies
 * of parsed files and parses again when the file's state on disk differs.
 */
#include "IniFile.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>

#include <memory>

namespace {

// Only spaces and tabs: an ideographic space that starts a Chinese text belongs to it.
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString decodeText(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a character cut off at the end of the data count as an error. hasError()
    // tells something only after the conversion to QString has run.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Files edited by hand on Chinese systems come in GB18030.
    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb(bytes);
    return QString::fromLocal8Bit(bytes);
}

QString foldLineBreaks(QString value)
{
    // The pair goes first, so that CR LF becomes one space and not two.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// The same file reached through different spellings of its path must share one lock.
QString lockKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // canonicalFilePath() is empty for a file that does not exist yet. The folder's canonical path
    // plus the name gives the key the file will have once it is created as a regular file, so the
    // first writer and later ones share a mutex.
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!dir.isEmpty())
        return dir + QLatin1Char('/') + info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

QMutex *pathMutex(const QString &path)
{
    static QMutex guard;
    static QHash<QString, std::shared_ptr<QMutex>> mutexes;
    const QString key = lockKey(path);
    // Mutexes are never removed and the hash holds them by pointer, so the returned address stays
    // valid after the guard is released and when the hash grows.
    QMutexLocker lock(&guard);
    auto &m = mutexes[key];
    if (!m)
        m = std::make_shared<QMutex>();
    return m.get();
}

} // namespace

IniFile::IniFile(const QString &path)
    : m_path(path)
{
    load();
}

bool IniFile::load(QString *error)
{
    // Cleared first, so a failed load leaves an empty object and not the old content. A file that
    // does not exist counts as an empty one, not as an error.
    m_preamble.clear();
    m_sections.clear();
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(m_path, file.errorString());
        return false;
    }
    parse(decodeText(file.readAll()));
    return true;
}

void IniFile::parse(const QString &text)
{
    Section *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The newline that ends the last line leaves one empty piece that is no line.
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const QString trimmed = trimBlanks(line);
        QList<Entry> &target = current ? current->entries : m_preamble;
        if (trimmed.startsWith(QLatin1Char('['))) {
            qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            // A header without its closing bracket runs to the end of the line: "[abc" gives close
            // = 4 and the name "abc".
            if (close < 0)
                close = trimmed.size();
            const QString name = trimBlanks(QStringView(trimmed).sliced(1, close - 1));
            // A section name that comes up again continues the earlier section, so a save writes
            // the two as one.
            current = findSection(name);
            if (!current) {
                m_sections.append(Section{name, {}});
                current = &m_sections.last();
            }
            continue;
        }
        // The first equals sign splits: "a = b=c" is key "a" with value "b=c". Lines ahead of the
        // first header stay verbatim even if they contain one.
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))
            || eq < 0 || !current) {
            target.append(Entry{{}, line, true});
            continue;
        }
        target.append(Entry{trimBlanks(QStringView(trimmed).left(eq)), trimBlanks(QStringView(trimmed).mid(eq + 1)), false});
    }
}

QByteArray IniFile::serialize() const
{
    QString out;
    for (const Entry &e : m_preamble)
        out += e.value + QLatin1Char('\n');
    bool blankBefore = true;   // the file's head stays as it was written
    for (const Section &s : m_sections) {
        // New sections are set apart by one blank line; a file that has one already keeps it.
        if (!blankBefore)
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const Entry &e : s.entries)
            out += e.verbatim ? e.value + QLatin1Char('\n') : e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
        // Parsed back, the added blank line is the last verbatim entry of the section before it
        // and sets this flag, so repeated saves do not pile up blank lines.
        blankBefore = !s.entries.isEmpty() && s.entries.last().verbatim && trimBlanks(s.entries.last().value).isEmpty();
    }
    return out.toUtf8();
}

bool IniFile::save(QString *error) const
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_path, why);
        return false;
    };
    if (m_path.isEmpty())
        return fail(QStringLiteral("no file name"));
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that leaves the old file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const QByteArray bytes = serialize();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    for (Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const Section &s : m_sections)
        names.append(s.name);
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    // Names that differ only in case are listed once, in the spelling of the first, which is also
    // the entry value() reads.
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (!e.verbatim && !names.contains(e.key, Qt::CaseInsensitive))
                names.append(e.key);
    return names;
}

bool IniFile::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (!e.verbatim && sameName(e.key, key))
                return true;
    return false;
}

QString IniFile::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (const Section *s = findSection(section))
        for (const Entry &e : s->entries)
            if (!e.verbatim && sameName(e.key, key))
                return e.value;
    return defaultValue;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    // Stored as the reader will see it again: one line, no surrounding blanks.
    const QString v = trimBlanks(foldLineBreaks(value));
    const QString k = trimBlanks(key);
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{trimBlanks(section), {}});
        s = &m_sections.last();
    }
    // With the entries a=1, b=2 and a blank line, lastKey ends at 1 and a new key goes to index 2.
    // In a section without keys it stays -1, which puts the new key first.
    qsizetype lastKey = -1;
    for (qsizetype i = 0; i < s->entries.size(); ++i) {
        Entry &e = s->entries[i];
        if (e.verbatim)
            continue;
        if (sameName(e.key, k)) {
            e.value = v;
            return;
        }
        lastKey = i;
    }
    // After the section's last entry, ahead of the blank lines and comments that close it.
    s->entries.insert(lastKey + 1, Entry{k, v, false});
}

void IniFile::addSection(const QString &section)
{
    if (!findSection(section))
        m_sections.append(Section{trimBlanks(section), {}});
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return false;
    // Takes out duplicates as well; removing only the first would let value() find the next one.
    return s->entries.removeIf([&](const Entry &e) { return !e.verbatim && sameName(e.key, key); }) > 0;
}

bool IniFile::removeSection(const QString &section)
{
    return m_sections.removeIf([&](const Section &s) { return sameName(s.name, section); }) > 0;
}

// The mutex is not recursive, so calling edit() on the same file from within `change` would
// deadlock. It does not hold back other processes.
bool IniFile::edit(const QString &path, const std::function<void(IniFile &)> &change, QString *error)
{
    QMutexLocker lock(pathMutex(path));
    IniFile ini;
    ini.setPath(path);
    // Stopping here keeps a file that exists but could not be read from being replaced by one that
    // holds only the new change.
    if (!ini.load(error))
        return false;
    // Serialized forms are compared, not the bytes on disk, so a difference in spacing or encoding
    // alone causes no rewrite.
    const QByteArray before = ini.serialize();
    change(ini);
    // `change` may replace the whole object, path included; the save must go to the file whose
    // lock is held.
    ini.setPath(path);
    // Nothing changed: leave the file (and its encoding) alone, and make no empty file.
    if (ini.serialize() == before)
        return true;
    return ini.save(error);
}

IniFile IniFileCache::file(const QString &path)
{
    // Taken before the load: if the file is written in between, the stored stamp is the older one
    // and the next call loads again. The other order could keep stale content.
    struct stat st{};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    const qint64 changed = exists ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
    QMutexLocker hold(&m_lock);
    auto it = m_files.find(path);
    // A missing file is cached too and stays valid as long as it is missing. The inode helps to
    // notice a file replaced by another of equal size and time.
    if (it != m_files.end() && it->exists == exists
        && (!exists || (it->inode == quint64(st.st_ino) && it->size == qint64(st.st_size) && it->changedNs == changed)))
        return it->file;
    Entry e;
    e.file.setPath(path);
    e.file.load();
    e.exists = exists;
    if (exists) {
        e.inode = quint64(st.st_ino);
        e.size = qint64(st.st_size);
        e.changedNs = changed;
    }
    ++m_loads;
    m_files.insert(path, e);
    return e.file;
}

int IniFileCache::loads() const
{
    QMutexLocker hold(&m_lock);
    return m_loads;
}
