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
    if (key.isEmpty())
        return true;
    if (s.compare(key, Qt::CaseInsensitive) == 0)
        return true;
    return s.size() > key.size() && s.at(key.size()) == Sep && s.startsWith(key, Qt::CaseInsensitive);
}

IniFile readFile(const QString &path, QString *error)
{
    IniFile ini;
    ini.setPath(path);
    error->clear();
    ini.load(error);
    return ini;
}

} // namespace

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
    const QString k = normalKey(key);
    const IniFile ini = readFile(m_path, &m_error);
    for (const QString &s : ini.sections())
        if (isAtOrBelow(s, k))
            return true;
    return false;
}

bool Registry::createKey(const QString &key)
{
    const QString k = normalKey(key);
    m_error.clear();
    return IniFile::edit(m_path, [&](IniFile &ini) {
        for (const QString &s : ini.sections())
            if (isAtOrBelow(s, k))
                return;
        ini.addSection(k);
    }, &m_error);
}

bool Registry::deleteKey(const QString &key)
{
    const QString k = normalKey(key);
    m_error.clear();
    if (k.isEmpty()) {
        m_error = QStringLiteral("The root key cannot be deleted");
        return false;
    }
    bool found = false;
    const bool saved = IniFile::edit(m_path, [&](IniFile &ini) {
        for (const QString &s : ini.sections())
            if (isAtOrBelow(s, k)) {
                ini.removeSection(s);
                found = true;
            }
    }, &m_error);
    if (saved && !found)
        m_error = QStringLiteral("No key %1").arg(k);
    return saved && found;
}

QStringList Registry::subKeys(const QString &key) const
{
    const QString k = normalKey(key);
    const IniFile ini = readFile(m_path, &m_error);
    QStringList names;
    for (const QString &section : ini.sections()) {
        const QString s = normalKey(section);
        if (!isAtOrBelow(s, k) || s.size() == k.size())
            continue;
        const QString rest = k.isEmpty() ? s : s.mid(k.size() + 1);
        const QString child = rest.section(Sep, 0, 0);
        if (!names.contains(child, Qt::CaseInsensitive))
            names.append(child);
    }
    return names;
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
    if (!ini.contains(normalKey(key), name))
        return defaultValue;
    bool ok = false;
    const int v = ini.value(normalKey(key), name).trimmed().toInt(&ok, 10);
    return ok ? v : defaultValue;
}

bool Registry::readBool(const QString &key, const QString &name, bool defaultValue) const
{
    const QString v = readString(key, name).trimmed();
    if (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (v == QLatin1String("0") || v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

bool Registry::writeString(const QString &key, const QString &name, const QString &value)
{
    const QString k = normalKey(key);
    m_error.clear();
    return IniFile::edit(m_path, [&](IniFile &ini) { ini.setValue(k, name, value); }, &m_error);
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
