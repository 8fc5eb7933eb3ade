/*
 * Brings up a server and a logged-in client in one process. start() goes strictly forward: shop
 * database, seed, server, client folder, session objects, login, value lists; each step uses what
 * the one before left. The shop functions bypass the client and open the database file anew for
 * each call.
 */
#include "CounterSession.h"

#include "ScriptedPrompts.h"

#include "client/core/LoginStep.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/ClientValues.h"
#include "common/SqliteDb.h"

CounterSession::CounterSession() = default;

// Taken down in reverse order of creation: dm holds a raw pointer to pub, and pub was given the
// folder's path. The server, declared first, goes last.
CounterSession::~CounterSession()
{
    dm.reset();
    pub.reset();
    folder.reset();
}

// On false the parts already made stay in place until the destructor.
bool CounterSession::start(const QStringList &seed, QString *error)
{
    if (!server.prepare(error))
        return false;
    if (!seed.isEmpty()) {
        SqliteDb shop;
        if (!shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, error))
            return false;
        for (const QString &sql : seed) {
            if (!shop.execNative(sql, error))
                return false;
        }
    }
    if (!server.start(error))
        return false;
    folder = std::make_unique<ClientFolder>();
    if (!folder->isValid()) {
        if (error)
            *error = QStringLiteral("no client folder");
        return false;
    }
    folder->setServer(server.port());
    pub = std::make_unique<TVodAdoPublic>(folder->path());
    dm = std::make_unique<TDM>(pub.get());
    {
        // Lives only for the connection attempt; the texts it gathered become the error message.
        ScriptedPrompts quiet;
        if (!dm->ConnectServer()) {
            if (error)
                *error = QStringLiteral("cannot connect: %1").arg(quiet.texts().join(QLatin1Char('|')));
            return false;
        }
    }
    if (!dm->Login(server.adminUser(), server.adminPassword(), error))
        return false;
    client::takeOperator(*dm, *pub);
    return dm->CDS_Dit->Open(error);
}

bool CounterSession::shopExec(const QString &sql, const QVariantList &params, QString *error)
{
    SqliteDb shop;
    return shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, error) && shop.exec(sql, params, nullptr, error);
}

bool CounterSession::shopQuery(const QString &sql, const QVariantList &params, DataPacket *rows, QString *error)
{
    SqliteDb shop;
    return shop.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly, error) && shop.query(sql, params, rows, error);
}

// A failed query gives the single entry "<error>", so a test expecting an empty column does not
// pass by mistake.
QStringList CounterSession::shopColumn(const QString &sql, const QVariantList &params)
{
    DataPacket rows;
    QString error;
    if (!shopQuery(sql, params, &rows, &error)) {
        qWarning().noquote() << sql << error;
        return {QStringLiteral("<error>")};
    }
    QStringList out;
    for (const Row &row : std::as_const(rows.rows))
        out << client::asText(row.value(0));
    return out;
}
