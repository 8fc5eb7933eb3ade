#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class IniFile;

// Changes to the registry stand-in made inside Registry::edit(): all reach the file in one write.
class RegistryEdit
{
public:
    explicit RegistryEdit(IniFile &ini) : m_ini(ini) {}

    bool keyExists(const QString &key) const;
    QStringList subKeys(const QString &key) const;
    void createKey(const QString &key);
    // With all its subkeys; false when there was no such key.
    bool deleteKey(const QString &key);
    void writeString(const QString &key, const QString &name, const QString &value);
    void writeInteger(const QString &key, const QString &name, int value);
    void writeBool(const QString &key, const QString &name, bool value);

private:
    IniFile &m_ini;
};

// Stand-in for the local machine registry: one INI file, one section per key named by the key's
// path ("SOFTWARE\Ravel\Net"), the key's subkeys being the sections one element deeper. Every
// write reaches the file at once (through IniFile::edit); every read sees the file as it is now.
class Registry
{
public:
    // QM_REGISTRY when set, otherwise QM/registry.ini in the user's config folder.
    static QString defaultPath();

    explicit Registry(const QString &path = defaultPath());
    QString path() const { return m_path; }

    bool keyExists(const QString &key) const;
    bool createKey(const QString &key);
    // Deletes the key with all its subkeys.
    bool deleteKey(const QString &key);
    // Names (last path element) of the direct subkeys, in file order.
    QStringList subKeys(const QString &key) const;
    QStringList valueNames(const QString &key) const;
    bool valueExists(const QString &key, const QString &name) const;

    QString readString(const QString &key, const QString &name, const QString &defaultValue = {}) const;
    // Missing or not a whole number: the default.
    int readInteger(const QString &key, const QString &name, int defaultValue = 0) const;
    // Registry Booleans are "1"/"0" (also "true"/"false"); missing or other text: the default.
    bool readBool(const QString &key, const QString &name, bool defaultValue = false) const;

    bool writeString(const QString &key, const QString &name, const QString &value);
    // Several values of one key in one write of the file: all of them or none.
    bool writeStrings(const QString &key, const QList<std::pair<QString, QString>> &values);
    bool writeInteger(const QString &key, const QString &name, int value);
    bool writeBool(const QString &key, const QString &name, bool value);
    bool deleteValue(const QString &key, const QString &name);

    // Several changes as one replacement of the file: a crash leaves all of them or none.
    bool edit(const std::function<void(RegistryEdit &)> &change);

    QString errorString() const { return m_error; }

private:
    QString m_path;
    mutable QString m_error;
};
