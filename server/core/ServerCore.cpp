/*
 * Owns the listening ports and the list of live connections, and ties both to the stored settings.
 * LoadPortSettings closes the old ports, takes over the switches and limits, configures the shared
 * budget and TLS, and only then adds and opens a dispatcher per port, because addPort hands each
 * one these values. Signals from the dispatchers keep m_rows current and are passed on to whoever
 * shows the connections. Saving rebuilds the list from the dispatchers, so it has to happen while
 * they still exist.
 */
#include "ServerCore.h"

#include "common/ErrorLog.h"
#include "common/Registry.h"
#include "common/TlsIdentity.h"
#include "SessionTransport.h"
#include "server/datamodule/ServerBudget.h"
#include "server/datamodule/ServerClasses.h"
#include "server/datamodule/ServerLogin.h"

#include <QDir>

ServerCore::ServerCore(const QString &programFolder, const QString &registryPath, QObject *parent)
    : QObject(parent)
    , m_programFolder(QDir::cleanPath(programFolder))
    , m_registryPath(registryPath)
{
    serverclasses::registerServerClasses();
    serverlogin::throttle::keepTrustIn(QDir(m_programFolder).filePath(QStringLiteral("LoginAddresses.txt")));
}

ServerCore::~ServerCore()
{
    // The dispatchers are children of this object. Left to QObject's destructor, they would go
    // only after the members their callbacks use were destroyed.
    removeAllPorts();
}

void ServerCore::logError(const QString &message) const
{
    // The message is an argument, not the format, so a percent sign in a path or an error text
    // prints as it is.
    qWarning("%s", qPrintable(message));
    appendErrorLog(QDir(m_programFolder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("FDServer"), message);
}

void ServerCore::logClientEvent(const QString &message, const QString &cause) const
{
    errorlog::post(QDir(m_programFolder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("FDServer"), message, cause);
}

bool ServerCore::InitializeConsole(bool fromService, QStringList *errors)
{
    m_fromService = fromService;
    return LoadPortSettings(errors);
}

TSocketDispatcher *ServerCore::addPort(const PortSettings &settings)
{
    auto *dispatcher = new TSocketDispatcher(settings, this);
    dispatcher->setProgramFolder(m_programFolder);
    // Asked through a callback, so a dispatcher sees the switch as it is when it asks, not as it
    // was when the port was added.
    dispatcher->setRegisteredOnly([this] { return m_registeredOnly; });
    dispatcher->setClock(m_clock);
    dispatcher->setIdleCheckInterval(m_idleCheckMs);
    dispatcher->setLimits(m_limits);
    dispatcher->setTls(m_tls);
    connect(dispatcher, &TSocketDispatcher::connectionRefused, this, [this](const QString &address, const QString &why) {
        logClientEvent(QStringLiteral("Connection from %1 refused: %2").arg(address, why), QStringLiteral("refused"));
    });
    connect(dispatcher, &TSocketDispatcher::connectionAdded, this,
            [this](quint64 id, const QString &address, int port, const QDateTime &lastActivity) {
                // The row goes in before the signals, so the count sent already includes the new
                // connection.
                m_rows.append({id, port, address, lastActivity});
                emit connectionAdded(m_rows.last());
                emit connectionCountChanged(int(m_rows.size()));
            });
    connect(dispatcher, &TSocketDispatcher::connectionRemoved, this, [this](quint64 id) {
        // An id without a row is ignored, so no removal or unchanged count is announced.
        if (m_rows.removeIf([id](const ConnectionRow &row) { return row.id == id; }) == 0)
            return;
        emit connectionRemoved(id);
        emit connectionCountChanged(int(m_rows.size()));
    });
    m_ports.append(dispatcher);
    return dispatcher;
}

void ServerCore::removeAllPorts()
{
    // The member list is emptied before the first Close(), so code that runs during closing and
    // calls openPortCount() or SelectedDispatcher() never meets a dispatcher already deleted.
    const auto ports = m_ports;
    m_ports.clear();
    m_selectedPort = -1;
    for (TSocketDispatcher *dispatcher : ports) {
        dispatcher->Close();
        delete dispatcher;
    }
}

bool ServerCore::LoadPortSettings(QStringList *errors)
{
    removeAllPorts();
    Registry registry(m_registryPath);
    PortList list;
    QString error;
    const bool whole = portsettings::LoadPortSettings(registry, &list, &error);
    // A list cut short is still used: the ports read before the bad subkey are opened below.
    if (!whole) {
        logError(error);
        if (errors)
            errors->append(error);
    }
    m_showHost = list.ShowHost;
    m_registeredOnly = list.RegisteredOnly;
    m_limits = list.limits;
    // A limit of 0 leaves the budget's own default in place.
    serverbudget::Settings budget;
    if (m_limits.CursorLifetime > 0)
        budget.cursorLifeMs = m_limits.CursorLifetime * 1000;
    if (m_limits.StagedLimitMB > 0)
        budget.stagedBytes = qint64(m_limits.StagedLimitMB) << 20;
    // Widened before the shift: 2048 MB shifted by 20 is 2147483648, one more than a 32-bit int
    // holds.
    if (m_limits.MemoryLimitMB > 0)
        budget.heapBytes = qint64(m_limits.MemoryLimitMB) << 20;
    if (m_limits.LoginsPerOperator > 0)
        budget.loginsPerOperator = m_limits.LoginsPerOperator;
    if (m_limits.LoginsPerAddress > 0)
        budget.loginsPerAddress = m_limits.LoginsPerAddress;
    serverbudget::configure(budget);
    loadTls(list, errors);
    for (const PortSettings &settings : list.ports) {
        TSocketDispatcher *dispatcher = addPort(settings);
        if (!dispatcher->settings().InterceptGUID.isEmpty())
            logError(QStringLiteral("Port %1: data interceptors are not supported; InterceptGUID %2 is ignored")
                         .arg(settings.Port).arg(settings.InterceptGUID));
        QString reason;
        // A port that fails to open stays in m_ports, closed. It is still saved with the others,
        // and ChangePortSettings can try it again.
        if (!dispatcher->Open(&reason)) {
            const QString message = QStringLiteral("Error opening port %1 with error: %2").arg(settings.Port).arg(reason);
            logError(message);
            if (errors)
                errors->append(message);
        }
    }
    m_selectedPort = m_ports.isEmpty() ? -1 : 0;
    // Tells only whether the registry list was read to its end. Ports that did not open and
    // missing TLS show up in `errors` alone.
    return whole;
}

bool ServerCore::SavePortSettings(QString *error)
{
    Registry registry(m_registryPath);
    PortList list;
    for (const TSocketDispatcher *dispatcher : m_ports)
        list.ports.append(dispatcher->settings());
    list.ShowHost = m_showHost;
    list.RegisteredOnly = m_registeredOnly;
    list.limits = m_limits;
    list.TlsCertificate = m_tlsCertificate;
    list.TlsKey = m_tlsKey;
    QString reason;
    if (!portsettings::SavePortSettings(registry, list, &reason)) {
        logError(QStringLiteral("Cannot save the port settings: %1").arg(reason));
        if (error)
            *error = reason;
        return false;
    }
    return true;
}

// Every port takes TLS from a client that opens with it; without a usable certificate only plain
// connections are served (and a port that requires TLS serves none), which the log says.
void ServerCore::loadTls(const PortList &list, QStringList *errors)
{
    // Kept as configured, even when the certificate already loaded stays in use. The local copies
    // below are what ensure() may fill in, so an empty setting is saved as empty again.
    m_tlsCertificate = list.TlsCertificate;
    m_tlsKey = list.TlsKey;
    if (m_tls)
        return;   // loaded at the start; a changed file needs a restart, as clients pin it
    QString certificate = list.TlsCertificate;
    QString key = list.TlsKey;
    QString error;
    if (tlsidentity::ensure(m_programFolder, &certificate, &key, &error))
        m_tls = TlsServerContext::load(certificate, key, &error);
    // Covers both failures, no certificate files and files that do not load, as either leaves
    // m_tls unset and the reason in `error`.
    if (!m_tls) {
        const QString message = QStringLiteral("TLS is not available: %1").arg(error);
        logError(message);
        if (errors)
            errors->append(message);
        return;
    }
    m_tlsFingerprint = tlsidentity::fingerprintOfFile(certificate);
    qInfo("TLS certificate %s, SHA-256 fingerprint %s", qPrintable(certificate), qPrintable(tlsidentity::grouped(m_tlsFingerprint)));
}

void ServerCore::closeConsole()
{
    // Must come before removeAllPorts(), or the saved list would have no ports.
    SavePortSettings();
    removeAllPorts();
}

TSocketDispatcher *ServerCore::AddPort(const PortSettings &settings)
{
    return addPort(settings);
}

void ServerCore::DeletePort(int index)
{
    if (index < 0 || index >= m_ports.size())
        return;
    TSocketDispatcher *dispatcher = m_ports.takeAt(index);
    dispatcher->Close();
    delete dispatcher;
    // Later ports have moved down one place, so the old index could now mean another port. Nothing
    // is selected until SelectPort is called.
    m_selectedPort = -1;
}

void ServerCore::SelectPort(int index)
{
    if (m_ports.isEmpty()) {
        m_selectedPort = -1;
        return;
    }
    // An index out of range falls back to the first port: with three ports, both -1 and 3 select
    // port 0.
    m_selectedPort = index < 0 || index >= m_ports.size() ? 0 : index;
}

bool ServerCore::ChangePortSettings(int index, const PortSettings &settings, QString *error)
{
    if (index < 0 || index >= m_ports.size())
        return false;
    TSocketDispatcher *dispatcher = m_ports[index];
    // Closed before the settings change and opened again with the new ones. If opening fails, the
    // port stays closed and keeps the new settings; the old ones are not restored.
    dispatcher->Close();
    dispatcher->setSettings(settings);
    QString reason;
    if (dispatcher->Open(&reason))
        return true;
    const QString message = QStringLiteral("Error opening port %1 with error: %2").arg(settings.Port).arg(reason);
    logError(message);
    if (error)
        *error = message;
    return false;
}

bool ServerCore::dropConnection(quint64 id)
{
    // Each port is asked in turn until one reports that it dropped the connection; false means
    // none did.
    for (TSocketDispatcher *dispatcher : std::as_const(m_ports))
        if (dispatcher->dropConnection(id))
            return true;
    return false;
}

TSocketDispatcher *ServerCore::SelectedDispatcher() const
{
    return m_selectedPort >= 0 && m_selectedPort < m_ports.size() ? m_ports[m_selectedPort] : nullptr;
}

int ServerCore::openPortCount() const
{
    int count = 0;
    for (const TSocketDispatcher *dispatcher : m_ports)
        count += dispatcher->isOpen() ? 1 : 0;
    return count;
}

void ServerCore::setClock(ServerClock clock)
{
    // Remembered for ports added later, then passed to those that exist. The idle check interval
    // below works the same way.
    m_clock = clock;
    for (TSocketDispatcher *dispatcher : m_ports)
        dispatcher->setClock(clock);
}

void ServerCore::setIdleCheckInterval(int ms)
{
    m_idleCheckMs = ms;
    for (TSocketDispatcher *dispatcher : m_ports)
        dispatcher->setIdleCheckInterval(ms);
}
