/*
 * Chains two requests to the address lookup, refresh and then lookup, each continued by its
 * reply's finished signal. The result goes out through done, after which the object deletes
 * itself, so it must be made with new and not used after done.
 */
#include "VKRApp.h"

VKRApp::VKRApp(AddressLookup *lookup, const AddressAccount &account, QObject *parent)
    : QObject(parent)
    , m_lookup(lookup)
    , m_account(account)
{
}

void VKRApp::start()
{
    if (!m_lookup) {
        emit done(QString(), QStringLiteral("No address service"));
        deleteLater();
        return;
    }
    AddressReply *reply = m_lookup->refresh(m_account);
    connect(reply, &AddressReply::finished, this, [this, reply] { refreshed(reply); });
}

void VKRApp::refreshed(AddressReply *reply)
{
    m_refreshError = reply->errorString();
    reply->deleteLater();
    if (!m_lookup) {
        emit done(QString(), m_refreshError);
        deleteLater();
        return;
    }
    // The lookup is asked even when the refresh failed: it may still know an earlier address.
    AddressReply *next = m_lookup->lookup(m_account);
    connect(next, &AddressReply::finished, this, [this, next] { lookedUp(next); });
}

void VKRApp::lookedUp(AddressReply *reply)
{
    const QString address = reply->address();
    QString error = reply->errorString();
    // The lookup's own error comes first; otherwise a failed refresh is reported, even beside an
    // address.
    if (error.isEmpty())
        error = m_refreshError;
    reply->deleteLater();
    emit done(address, error);
    deleteLater();
}
