#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Stands a test device in for a port of the counter's settings ("COM1" .. "LPT2") through the
// environment variable the counter reads, for the object's lifetime.
class PortOverride
{
public:
    PortOverride(const char *port, const QString &path) : m_name(QByteArray("QM_") + port)
    {
        qputenv(m_name.constData(), QFile::encodeName(path));
    }
    ~PortOverride() { qunsetenv(m_name.constData()); }
    PortOverride(const PortOverride &) = delete;
    PortOverride &operator=(const PortOverride &) = delete;

private:
    QByteArray m_name;
};
