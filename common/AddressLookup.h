#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The address service lets a server whose public address changes be found: the server records
// its address under an account (company, account name, password), and clients or branch servers
// ask for the address recorded under the same account.
//
// The service is one URL. It must be https (certificates are checked as usual); plain http is
// accepted only to a loopback host (a local relay, tests). Every call is one POST with a UTF-8
// JSON object as body (Content-Type: application/json):
//
//     {"op": "refresh" | "lookup", "company": "...", "account": "...", "password": "..."}
//
// "refresh" records the address the request comes from; "lookup" asks for the one last recorded.
// Both are answered, when the account and password are right, with HTTP 200 and
//
//     {"address": "203.0.113.7"}        (an IP address or a host name; "" when none is recorded)
//
// Wrong password (403), unknown account (404), any other status, a redirect, a body that is not
// such an object, or an address that is not a plain IP address or host name all give the empty
// answer, as does no answer within the timeout. Callers see only the address; the reason is in
// errorString() for their logs.

struct AddressAccount
{
    QString company;
    QString account;
    QString password;
};

// An IP address (dotted-quad IPv4 or IPv6 without scope or brackets) or a host name (letters,
// digits and hyphens in dot-separated labels, the last not all digits), usable as it stands as
// the host of a socket connection.
bool isHostAddress(const QString &text);

// One call's outcome. finished() comes exactly once, always from the event loop (never inside
// the call that made the reply), so connecting after the call is safe. The caller owns the reply.
class AddressReply : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFinished() const { return m_finished; }
    QString address() const { return m_address; }      // empty: nothing usable came back
    QString errorString() const { return m_error; }

signals:
    void finished();

protected:
    // Ends the reply once; later calls are ignored. Queued, so finished() never fires re-entrantly.
    void finish(const QString &address, const QString &error);

private:
    bool m_finished = false;
    bool m_finishing = false;
    QString m_address;
    QString m_error;
};

// The service behind an interface, so that callers can be tested with a stand-in.
class AddressLookup : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 10000;

    using QObject::QObject;

    // Every reply finishes within timeoutMs() of its call.
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    virtual AddressReply *refresh(const AddressAccount &account) = 0;
    virtual AddressReply *lookup(const AddressAccount &account) = 0;

    // Blocking forms for timers, worker threads and dialogs: they run a local event loop until the
    // reply finishes (at the latest a little after timeoutMs()) and return its address.
    QString refreshAndWait(const AddressAccount &account, QString *error = nullptr);
    QString lookupAndWait(const AddressAccount &account, QString *error = nullptr);

private:
    QString wait(AddressReply *reply, QString *error);

    int m_timeoutMs = DefaultTimeoutMs;
};

// The real service over HTTP(S). Use it in the thread that made it.
class HttpAddressLookup : public AddressLookup
{
    Q_OBJECT
public:
    // The service URL is the registry stand-in's value "AddressServiceUrl" under
    // "SOFTWARE\Ravel\Net". There is no built-in one: unset, every call gives the empty answer.
    static constexpr auto registryKey = "SOFTWARE\\Ravel\\Net";
    static constexpr auto registryValue = "AddressServiceUrl";
    static QUrl configuredUrl();

    // The URL of one registry stand-in file, read anew at each use: a changed setting counts at
    // once, without a restart.
    static QUrl configuredUrl(const QString &registryPath);

    explicit HttpAddressLookup(const QUrl &serviceUrl = configuredUrl(), QObject *parent = nullptr);
    // The URL asked for at each request.
    explicit HttpAddressLookup(std::function<QUrl()> serviceUrl, QObject *parent = nullptr);

    QUrl serviceUrl() const { return m_urlSource ? m_urlSource() : m_url; }

    AddressReply *refresh(const AddressAccount &account) override;
    AddressReply *lookup(const AddressAccount &account) override;

private:
    AddressReply *post(const QString &op, const AddressAccount &account);

    QUrl m_url;
    std::function<QUrl()> m_urlSource;
    QNetworkAccessManager *m_network;
};
