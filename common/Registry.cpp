/*
 * Keeps a tree of keys and values in one INI file, each key being a section named by its path.
 * Reads load the file afresh through readFile(), writes go through IniFile::edit(), and keys pass
 * through normalKey() before they are compared or stored. RegistryEdit works on an IniFile already
 * in memory, so several changes can share one write. Registry wraps it for single calls and keeps
 * the text of the last failure in m_error, which even its const reads reset.
 */
#include "Registry.h"

#include "IniFile.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const QChar Sep = QLatin1Char('\\');

// "\SOFTWARE\Ravel\Net\" and "SOFTWARE\Ravel\Net" name the same key.
QString normalKey(const QString &key)
{
    QStringList parts = key.split(Sep, Qt::SkipEmptyParts);
    for (QString &p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    return parts.join(Sep);
}

// True when `section` is `key` itself or lies below it.
bool isAtOrBelow(const QString &section, const QString &key)
{
    const QString s = normalKey(section);
    // The caller passes key already normalized; only section is normalized here. An empty key is
    // the root, and every section lies below it.
    if (key.isEmpty())
        return true;
    if (s.compare(key, Qt::CaseInsensitive) == 0)
        return true;
    // The separator test keeps "SOFTWARE\RavelX" from counting as a subkey of "SOFTWARE\Ravel";
    // the size test before it keeps at() inside the string.
    return s.size() > key.size() && s.at(key.size()) == Sep && s.startsWith(key, Qt::CaseInsensitive);
}

// The sections that make up `key` and its subkeys.
QStringList sectionsOf(const IniFile &ini, const QString &key)
{
    QStringList found;
    for (const QString &s : ini.sections())
        if (isAtOrBelow(s, key))
            found << s;
    // Names come back as the file spells them, not normalized, because deleteKey() hands them on
    // to removeSection().
    return found;
}

IniFile readFile(const QString &path, QString *error)
{
    IniFile ini;
    ini.setPath(path);
    // Cleared first, so the error of an earlier call does not outlive a read that succeeds.
    error->clear();
    ini.load(error);
    return ini;
}

} // namespace

bool RegistryEdit::keyExists(const QString &key) const
{
    // A key also exists when only something below it has a section: with just "A\B\C" in the file,
    // "A" and "A\B" exist too.
    return !sectionsOf(m_ini, normalKey(key)).isEmpty();
}

QStringList RegistryEdit::subKeys(const QString &key) const
{
    const QString k = normalKey(key);
    QStringList names;
    for (const QString &section : m_ini.sections()) {
        const QString s = normalKey(section);
        if (!isAtOrBelow(s, k) || s.size() == k.size())
            continue;
        // For key "SOFTWARE" and section "SOFTWARE\Ravel\Net" the rest is "Ravel\Net" and the
        // child "Ravel". Many sections can yield the same child, which is listed once, in its
        // first spelling.
        const QString rest = k.isEmpty() ? s : s.mid(k.size() + 1);
        const QString child = rest.section(Sep, 0, 0);
        if (!names.contains(child, Qt::CaseInsensitive))
            names.append(child);
    }
    return names;
}

void RegistryEdit::createKey(const QString &key)
{
    const QString k = normalKey(key);
    // A key that exists only through its subkeys gets no section of its own here.
    if (sectionsOf(m_ini, k).isEmpty())
        m_ini.addSection(k);
}

bool RegistryEdit::deleteKey(const QString &key)
{
    const QString k = normalKey(key);
    // The root matches every section, so going on would empty the whole file.
    if (k.isEmpty())
        return false;
    const QStringList sections = sectionsOf(m_ini, k);
    for (const QString &s : sections)
        m_ini.removeSection(s);
    return !sections.isEmpty();
}

void RegistryEdit::writeString(const QString &key, const QString &name, const QString &value)
{
    m_ini.setValue(normalKey(key), name, value);
}

void RegistryEdit::writeInteger(const QString &key, const QString &name, int value)
{
    writeString(key, name, QString::number(value));
}

void RegistryEdit::writeBool(const QString &key, const QString &name, bool value)
{
    writeString(key, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString Registry::defaultPath()
{
    const QString env = qEnvironmentVariable("QM_REGISTRY");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/QM/registry.ini");
}

Registry::Registry(const QString &path)
    : m_path(path)
{
}

bool Registry::keyExists(const QString &key) const
{
    IniFile ini = readFile(m_path, &m_error);
    return RegistryEdit(ini).keyExists(key);
}

bool Registry::createKey(const QString &key)
{
    return edit([&](RegistryEdit &e) { e.createKey(key); });
}

bool Registry::deleteKey(const QString &key)
{
    // Refused before edit(), so the file is not touched and the caller gets a reason, which
    // RegistryEdit::deleteKey() cannot give.
    if (normalKey(key).isEmpty()) {
        m_error = QStringLiteral("The root key cannot be deleted");
        return false;
    }
    bool found = false;
    const bool saved = edit([&](RegistryEdit &e) { found = e.deleteKey(key); });
    // When saving failed, m_error already says why and must not be overwritten.
    if (saved && !found)
        m_error = QStringLiteral("No key %1").arg(normalKey(key));
    return saved && found;
}

QStringList Registry::subKeys(const QString &key) const
{
    IniFile ini = readFile(m_path, &m_error);
    return RegistryEdit(ini).subKeys(key);
}

QStringList Registry::valueNames(const QString &key) const
{
    return readFile(m_path, &m_error).keys(normalKey(key));
}

bool Registry::valueExists(const QString &key, const QString &name) const
{
    return readFile(m_path, &m_error).contains(normalKey(key), name);
}

QString Registry::readString(const QString &key, const QString &name, const QString &defaultValue) const
{
    return readFile(m_path, &m_error).value(normalKey(key), name, defaultValue);
}

int Registry::readInteger(const QString &key, const QString &name, int defaultValue) const
{
    const IniFile ini = readFile(m_path, &m_error);
    // Both questions go to one loaded copy, so another process cannot change the file between
    // them.
    if (!ini.contains(normalKey(key), name))
        return defaultValue;
    bool ok = false;
    // Base 10 only: " 42 " gives 42, while "0x10" and "4.5" give the default.
    const int v = ini.value(normalKey(key), name).trimmed().toInt(&ok, 10);
    return ok ? v : defaultValue;
}

bool Registry::readBool(const QString &key, const QString &name, bool defaultValue) const
{
    // A missing value reads as empty text, matches neither pair below and so ends at the default.
    const QString v = readString(key, name).trimmed();
    if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

bool Registry::writeString(const QString &key, const QString &name, const QString &value)
{
    return edit([&](RegistryEdit &e) { e.writeString(key, name, value); });
}

bool Registry::edit(const std::function<void(RegistryEdit &)> &change)
{
    m_error.clear();
    return IniFile::edit(m_path, [&](IniFile &ini) {
        RegistryEdit e(ini);
        change(e);
    }, &m_error);
}

bool Registry::writeStrings(const QString &key, const QList<std::pair<QString, QString>> &values)
{
    const QString k = normalKey(key);
    m_error.clear();
    return IniFile::edit(m_path, [&](IniFile &ini) {
        for (const auto &[name, value] : values)
            ini.setValue(k, name, value);
    }, &m_error);
}

bool Registry::writeInteger(const QString &key, const QString &name, int value)
{
    return writeString(key, name, QString::number(value));
}

bool Registry::writeBool(const QString &key, const QString &name, bool value)
{
    return writeString(key, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool Registry::deleteValue(const QString &key, const QString &name)
{
    const QString k = normalKey(key);
    m_error.clear();
    bool found = false;
    const bool saved = IniFile::edit(m_path, [&](IniFile &ini) { found = ini.removeKey(k, name); }, &m_error);
    if (saved && !found)
        m_error = QStringLiteral("No value %1 under %2").arg(name, k);
    return saved && found;
}
