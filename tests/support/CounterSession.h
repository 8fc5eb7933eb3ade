#pragma once

#include "ClientFolder.h"
#include "TestServer.h"

#include "common/DataPacket.h"

#include <QString>
#include <QVariantList>

#include <memory>

class TDM;
class TVodAdoPublic;

// A counter client logged in on a real QMServer on loopback: the server over a fresh shop
// database, a client program folder, the session (golPub) and the data module (DM), connected,
// with operator "00" logged in and the value lists read.
class CounterSession
{
public:
    CounterSession();
    ~CounterSession();

    // Prepares the server; `seed` (SQLite's own SQL, several statements each) runs on the shop
    // database before it starts.
    bool start(const QStringList &seed = {}, QString *error = nullptr);

    // Statements on the shop database behind the server's back (read back through the server).
    bool shopExec(const QString &sql, const QVariantList &params = {}, QString *error = nullptr);
    bool shopQuery(const QString &sql, const QVariantList &params, DataPacket *rows, QString *error = nullptr);
    // The values of the first column, as text.
    QStringList shopColumn(const QString &sql, const QVariantList &params = {});

    TestServer server;
    std::unique_ptr<ClientFolder> folder;
    std::unique_ptr<TVodAdoPublic> pub;
    std::unique_ptr<TDM> dm;
};
