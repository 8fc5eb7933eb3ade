/*
 * Sends one JSON POST per call to the configured address service and turns the outcome into either
 * a checked host address or an empty one with a reason. refresh() and lookup() differ only in
 * their op string; both go through post(), which makes an HttpAddressReply that checks the URL,
 * sends the request and watches its length and deadline. Outcomes pass through
 * AddressReply::finish(), which keeps the first result and announces it from the event loop. The
 * blocking forms run a local event loop around the same replies and delete them afterwards.
 */
#include "common/AddressLookup.h"

#include "common/Registry.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// An address fits in a few hundred bytes; anything much longer is not an answer of the service.
constexpr qint64 MaxAnswerBytes = 16 * 1024;

// Compares with ASCII digits because QChar::isDigit() would also accept digits of other scripts.
// Empty text gives false, so an empty label never counts as a number.
bool allDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Expects parts that are already all digits. The length test runs before toInt(), which therefore
// sees three digits at most and cannot overflow: "256" is refused by value, "01" by its leading
// zero, while "0" passes.
bool isIpv4(const QStringList &parts)
{
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // A leading zero reads as octal to some resolvers: refuse the ambiguity.
        if (part.size() > 3 || (part.size() > 1 && part.startsWith(u'0')) || part.toInt() > 255)
            return false;
    }
    return true;
}

// 63 characters is the DNS limit for one label. Underscores and non-ASCII letters are refused, so
// an internationalised name has to come in its "xn--" form.
bool isHostLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    return std::all_of(label.begin(), label.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

// Fills *why only when it returns false; `why` must not be null.
bool isAllowedServiceUrl(const QUrl &url, QString *why)
{
    if (url.isEmpty()) {
        *why = QStringLiteral("No address service is configured");
        return false;
    }
    // User info is cut from the URL in these messages, as it may hold a password and the text ends
    // up in errorString().
    if (!url.isValid() || url.host().isEmpty()) {
        *why = QStringLiteral("The address service URL is not valid: %1").arg(url.toString(QUrl::RemoveUserInfo));
        return false;
    }
    // Loopback is judged from the host as written: QHostAddress resolves no names, so over http a
    // name other than localhost is refused even if it points to this machine.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    // The password travels in the body, so clear text may not leave this machine.
    if (scheme == u"http"
        && (QHostAddress(url.host()).isLoopback() || url.host().compare(u"localhost", Qt::CaseInsensitive) == 0))
        return true;
    *why = QStringLiteral("The address service must be reached over https: %1").arg(url.toString(QUrl::RemoveUserInfo));
    return false;
}

class HttpAddressReply : public AddressReply
{
public:
    // A refused URL still yields a normal reply: finish() is queued, so the caller has time to
    // connect. m_reply then stays null and the timer is never started.
    HttpAddressReply(QNetworkAccessManager *network, const QUrl &url, const QString &op,
                     const AddressAccount &account, int timeoutMs)
    {
        QString why;
        if (!isAllowedServiceUrl(url, &why)) {
            finish({}, why);
            return;
        }
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        // A redirect could carry the password elsewhere; the service answers where it is asked.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        const QJsonObject body{{QStringLiteral("op"), op},
                               {QStringLiteral("company"), account.company},
                               {QStringLiteral("account"), account.account},
                               {QStringLiteral("password"), account.password}};
        m_reply = network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        connect(m_reply, &QNetworkReply::finished, this, &HttpAddressReply::onFinished);
        // Nothing is read before the end, so bytesAvailable() is the whole body so far, and an
        // endless answer is cut off soon after 16384 bytes.
        connect(m_reply, &QNetworkReply::readyRead, this, [this] {
            if (m_reply->bytesAvailable() > MaxAnswerBytes)
                stop(QStringLiteral("The address service's answer is too long"));
        });
        // The network manager is the parent of m_reply and may be deleted first; without this the
        // caller would wait for a finished() that never comes. After a normal end it has no
        // effect, since finish() ignores later calls.
        connect(m_reply, &QObject::destroyed, this, [this] {
            finish({}, QStringLiteral("The address lookup was closed before the service answered"));
        });
        m_timer.setSingleShot(true);
        // One deadline for the whole exchange; arriving data does not restart it.
        connect(&m_timer, &QTimer::timeout, this, [this, timeoutMs] {
            stop(QStringLiteral("The address service gave no answer within %1 ms").arg(timeoutMs));
        });
        m_timer.start(timeoutMs);
    }

    // Disconnects before aborting, because abort() emits finished() at once and would run
    // onFinished() on an object being destroyed.
    ~HttpAddressReply() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
    }

private:
    // Ends the call early. The abort leads into onFinished(), whose result is dropped but which
    // still releases m_reply.
    void stop(const QString &why)
    {
        finish({}, why);   // first, so the abort's own finished() is ignored
        m_timer.stop();
        if (m_reply)
            m_reply->abort();
    }

    // Copies what it needs from the reply before letting it go, then tests from the most specific
    // failure to the least; the first match decides the error text.
    void onFinished()
    {
        m_timer.stop();
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply is closed and cannot be read. Asking for one byte above the limit tells
        // an answer of exactly 16384 bytes from a longer one.
        const QByteArray answer = m_reply->isOpen() ? m_reply->read(MaxAnswerBytes + 1) : QByteArray();
        const QNetworkReply::NetworkError error = m_reply->error();
        const QString errorText = m_reply->errorString();
        // deleteLater(), not delete: the reply is still emitting the signal that brought us here.
        m_reply->deleteLater();
        m_reply = nullptr;

        // 403 and 404 come before the general error test because Qt reports them as network errors
        // too, and their own wording would be lost.
        if (status == 403)
            return finish({}, QStringLiteral("The address service refused the password"));
        if (status == 404)
            return finish({}, QStringLiteral("The address service does not know the account"));
        if (error != QNetworkReply::NoError)
            return finish({}, QStringLiteral("The address service cannot be reached: %1").arg(errorText));
        // An unfollowed redirect is no network error to Qt, so a 302 ends here.
        if (status != 200)
            return finish({}, QStringLiteral("The address service answered with HTTP status %1").arg(status));
        if (answer.size() > MaxAnswerBytes)
            return finish({}, QStringLiteral("The address service's answer is too long"));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
        // Harmless before the checks below: a document that is not an object gives an empty one,
        // and the missing value is not a string.
        const QJsonValue address = document.object().value(QStringLiteral("address"));
        if (parseError.error != QJsonParseError::NoError || !document.isObject() || !address.isString())
            return finish({}, QStringLiteral("The address service's answer cannot be read"));
        const QString text = address.toString();
        if (text.isEmpty())
            return finish({}, QStringLiteral("The address service has no address for the account"));
        if (!isHostAddress(text))
            return finish({}, QStringLiteral("The address service answered with something that is not an address"));
        finish(text, {});
    }

    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
};

} // namespace

// A colon selects IPv6, all-digit labels select IPv4, anything else must be a host name. "1.2.3"
// is refused as an incomplete IPv4 address, "host.12" for its last label, and "a..b" or a trailing
// dot for the empty label.
bool isHostAddress(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    if (text.contains(u':')) {
        // Keeps out scope suffixes such as "%eth0", which setAddress() accepts.
        const bool ipv6Characters = std::all_of(text.begin(), text.end(), [](QChar c) {
            return c == u':' || c == u'.' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
        QHostAddress address;
        return ipv6Characters && address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    const QStringList labels = text.split(u'.');
    if (std::all_of(labels.begin(), labels.end(), [](const QString &label) { return allDigits(label); }))
        return isIpv4(labels);
    // An all-digit last label would be taken for a (damaged) numeric address.
    return std::all_of(labels.begin(), labels.end(), [](const QString &label) { return isHostLabel(label); })
        && !allDigits(labels.last());
}

// m_finishing closes the reply at once, while m_finished changes only in the queued call, together
// with the signal. If the reply is deleted before that, the queued call is dropped.
void AddressReply::finish(const QString &address, const QString &error)
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_address = address;
    m_error = error;
    QMetaObject::invokeMethod(this, [this] {
        m_finished = true;
        emit finished();
    }, Qt::QueuedConnection);
}

QString AddressLookup::refreshAndWait(const AddressAccount &account, QString *error)
{
    return wait(refresh(account), error);
}

QString AddressLookup::lookupAndWait(const AddressAccount &account, QString *error)
{
    return wait(lookup(account), error);
}

// Takes ownership: the reply is deleted on every return, which also aborts a request still under
// way.
QString AddressLookup::wait(AddressReply *reply, QString *error)
{
    const std::unique_ptr<AddressReply> owned(reply);
    // A finished reply will not signal again, so waiting for it would last until the guard timer,
    // 11000 ms with the default timeout.
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &AddressReply::finished, &loop, &QEventLoop::quit);
        // The reply keeps its own deadline; this one guards against a stand-in that does not.
        QTimer::singleShot(m_timeoutMs + 1000, &loop, &QEventLoop::quit);
        // No clicks or keys meanwhile: the dialog that waits must not be re-entered.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!reply->isFinished()) {
        if (error)
            *error = QStringLiteral("The address service gave no answer within %1 ms").arg(m_timeoutMs);
        return {};
    }
    if (error)
        *error = reply->errorString();
    return reply->address();
}

QUrl HttpAddressLookup::configuredUrl()
{
    return configuredUrl(Registry::defaultPath());
}

// StrictMode rejects a malformed URL instead of repairing it. Empty text gives an empty URL, which
// isAllowedServiceUrl() reports as not configured.
QUrl HttpAddressLookup::configuredUrl(const QString &registryPath)
{
    const QString text = Registry(registryPath).readString(QString::fromLatin1(registryKey), QString::fromLatin1(registryValue));
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

HttpAddressLookup::HttpAddressLookup(const QUrl &serviceUrl, QObject *parent)
    : AddressLookup(parent), m_url(serviceUrl), m_network(new QNetworkAccessManager(this))
{
}

// m_url stays empty here; serviceUrl() calls the function for each request.
HttpAddressLookup::HttpAddressLookup(std::function<QUrl()> serviceUrl, QObject *parent)
    : AddressLookup(parent), m_urlSource(std::move(serviceUrl)), m_network(new QNetworkAccessManager(this))
{
}

AddressReply *HttpAddressLookup::refresh(const AddressAccount &account)
{
    return post(QStringLiteral("refresh"), account);
}

AddressReply *HttpAddressLookup::lookup(const AddressAccount &account)
{
    return post(QStringLiteral("lookup"), account);
}

// URL and timeout are read now, so later changes affect only later calls. The reply has no parent
// and must be deleted by the caller.
AddressReply *HttpAddressLookup::post(const QString &op, const AddressAccount &account)
{
    return new HttpAddressReply(m_network, serviceUrl(), op, account, timeoutMs());
}

// Compiled here, so that linking this file never pulls in the moc code of other headers.
#include "moc_AddressLookup.cpp"
