#pragma once

#include "common/AddressLookup.h"

#include <QObject>
#include <QPointer>

// One refresh of the server's own address: records this machine's address under the account,
// then asks the service for the address it now holds. It runs on the replies of the lookup,
// so the window never waits for the service; it reports once and then deletes itself.
class VKRApp : public QObject
{
    Q_OBJECT
public:
    VKRApp(AddressLookup *lookup, const AddressAccount &account, QObject *parent = nullptr);

    void start();

signals:
    // `address` is empty when the service knows none or could not be reached; `error` says why.
    void done(const QString &address, const QString &error);

private:
    void refreshed(AddressReply *reply);
    void lookedUp(AddressReply *reply);

    QPointer<AddressLookup> m_lookup;
    AddressAccount m_account;
    QString m_refreshError;
};
