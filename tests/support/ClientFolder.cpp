/*
 * Builds a throwaway program folder and points the process environment at the registry and key
 * files inside it, until the destructor puts the old values back. The environment belongs to the
 * whole process, so objects whose lives overlap must be destroyed in reverse order of creation.
 */
#include "ClientFolder.h"

#include "common/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ClientFolder::ClientFolder(Texts texts)
{
    // Saved before the early return, because the destructor writes both back even when no folder
    // could be made.
    m_oldRegistry = qgetenv("QM_REGISTRY");
    m_oldKey = qgetenv("QM_SECRET_KEY");
    if (!m_dir.isValid())
        return;
    qputenv("QM_REGISTRY", file(QStringLiteral("registry.ini")).toUtf8());
    qputenv("QM_SECRET_KEY", file(QStringLiteral("secret.key")).toUtf8());

    const QString app = QStringLiteral(QM_APP_DIR);
    m_ok = true;
    for (const char *name : {"language.cs", "VIPOPT.ini", "tmp/Temp.db", "Report/dit.mdb", "language.ini", "nav/inf.htm"}) {
        const QString rel = QLatin1String(name);
        QDir().mkpath(QFileInfo(file(rel)).path());
        if (rel == QLatin1String("language.ini") && texts == CodesAsTexts) {
            QFile empty(file(rel));
            m_ok = m_ok && empty.open(QIODevice::WriteOnly);
            continue;
        }
        m_ok = m_ok && QFile::copy(app + QLatin1Char('/') + rel, file(rel));
        // QFile::copy carries the source's permissions over; a read-only original would otherwise
        // give a copy that cannot be written.
        QFile::setPermissions(file(rel), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

ClientFolder::~ClientFolder()
{
    // A null array means the variable was not set, so it is removed again instead of being left
    // behind empty.
    auto restore = [](const char *name, const QByteArray &old) {
        if (old.isNull())
            qunsetenv(name);
        else
            qputenv(name, old);
    };
    restore("QM_REGISTRY", m_oldRegistry);
    restore("QM_SECRET_KEY", m_oldKey);
}

QString ClientFolder::file(const QString &relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

void ClientFolder::setServer(quint16 port, const QString &host, const QString &station)
{
    Registry reg(registryPath());
    const QString key = QStringLiteral("SOFTWARE\\Ravel\\Net");
    reg.writeString(key, QStringLiteral("QMNetType"), QStringLiteral("Two"));
    reg.writeString(key, QStringLiteral("QMtwoFBServer"), host);
    reg.writeString(key, QStringLiteral("QMFBPort"), QString::number(port));
    reg.writeString(key, QStringLiteral("QMFBClient"), station);
}
