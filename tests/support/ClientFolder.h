#pragma once

#include <QString>
#include <QTemporaryDir>

// A counter program folder in a temporary folder, made from the built one (QM_APP_DIR): the
// shipped texts and settings and the two local files, plus a registry stand-in and a secret key of
// its own (QM_REGISTRY and QM_SECRET_KEY point at them while it lives).
class ClientFolder
{
public:
    enum Texts {
        ShippedTexts,   // language.ini as shipped
        CodesAsTexts,   // an empty language.ini: every coded message shows its code
    };

    explicit ClientFolder(Texts texts = ShippedTexts);
    ~ClientFolder();

    bool isValid() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const;
    QString registryPath() const { return file(QStringLiteral("registry.ini")); }

    // The connection settings of network mode "Two" to a server on loopback.
    void setServer(quint16 port, const QString &host = QStringLiteral("127.0.0.1"), const QString &station = QStringLiteral("01"));

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    QByteArray m_oldRegistry;
    QByteArray m_oldKey;
};
