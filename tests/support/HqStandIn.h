#pragma once

#include "server/maintenance/AccountServer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A stand-in for a chain's headquarters server, for the link's tests and demo: our own protocol
// (docs/protocol.md) over a PostgreSQL database that holds the headquarters tables
// (tests/standin/headquarters-tables.sql). A branch says hello, logs in with its number and
// password (L_FD, Argon2id hash), and then reads and writes through the providers the link uses.
// The few SQL Server forms the link sends are rewritten (HqDialect.h). One thread; each
// connection has its own database session.
class HqStandIn : public QObject
{
    Q_OBJECT
public:
    static const QStringList &providerNames();

    HqStandIn(const AccountServerSettings &pg, const QString &database, QObject *parent = nullptr);
    ~HqStandIn() override;

    // Makes the database with the headquarters tables when it does not exist.
    static bool createDatabase(const AccountServerSettings &pg, const QString &database, QString *error);
    // Adds a branch (number, name, password kept as a hash) or sets its name and password again.
    static bool addBranch(PgConnection &db, const QString &number, const QString &name, const QString &password,
                          QString *error);

    // TLS with this certificate and key (PEM); with `required` a plain connection is refused.
    bool setTls(const QString &certificateFile, const QString &keyFile, QString *error);
    bool listen(quint16 port, QString *error);
    quint16 port() const;
    int connectionCount() const { return int(m_sessions.size()); }

    struct TableInfo
    {
        QSet<QString> columns;
        QSet<QString> key;
        QSet<QString> identity;
    };
    // Columns of a table of the headquarters database, cached; nullptr for an unknown table.
    const TableInfo *table(PgConnection &db, const QString &name);

private:
    class Session;
    void accept(QTcpSocket *socket);

    AccountServerSettings m_pg;
    QString m_database;
    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QSslConfiguration m_sslConfig;
    QSet<Session *> m_sessions;
    QHash<QString, TableInfo> m_tables;
};
