#pragma once

#include "PortSettings.h"
#include "TSocketDispatcher.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The server's hub while it runs without its console window: the program folder, the listening
// ports with their connection rows, the two switches of the port settings, and the error log.
// It keeps the console's names so that the console window can take its place.
class ServerCore : public QObject
{
    Q_OBJECT
public:
    struct ConnectionRow
    {
        quint64 id = 0;
        int port = 0;
        QString address;
        QDateTime lastActivity;
    };

    explicit ServerCore(const QString &programFolder, const QString &registryPath, QObject *parent = nullptr);
    ~ServerCore() override;

    QString ProgramFolder() const { return m_programFolder; }
    bool FromService() const { return m_fromService; }

    // Makes and opens the listening ports. A port that cannot be opened is reported (error log and
    // `errors`) and the others still open. false when the port list could not be read whole.
    bool InitializeConsole(bool fromService, QStringList *errors = nullptr);
    bool LoadPortSettings(QStringList *errors = nullptr);
    bool SavePortSettings(QString *error = nullptr);

    // What closing the console does: the port settings are saved, every port is closed.
    void closeConsole();

    const QList<TSocketDispatcher *> &ports() const { return m_ports; }
    int SelectedPort() const { return m_selectedPort; }
    TSocketDispatcher *SelectedDispatcher() const;
    int openPortCount() const;
    bool RegisteredOnly() const { return m_registeredOnly; }
    void setRegisteredOnly(bool on) { m_registeredOnly = on; }
    bool ShowHost() const { return m_showHost; }
    void setShowHost(bool on) { m_showHost = on; }
    ConnectionLimits limits() const { return m_limits; }
    // The TLS certificate's SHA-256 fingerprint (what clients pin); empty without TLS.
    QByteArray tlsFingerprint() const { return m_tlsFingerprint; }

    // The port list as the console edits it. A new port starts closed; it listens once its
    // settings are saved. Deleting a port ends its connections.
    TSocketDispatcher *AddPort(const PortSettings &settings);
    void DeletePort(int index);
    // -1 is taken as the first port; with no ports nothing is selected.
    void SelectPort(int index);
    // Closes the port (its connections end), takes the settings and opens it again. false, with
    // the reason logged and in `error`, when it cannot listen: the port then stays closed.
    bool ChangePortSettings(int index, const PortSettings &settings, QString *error = nullptr);
    // Ends one connection, whichever port it came in on.
    bool dropConnection(quint64 id);

    const QList<ConnectionRow> &connections() const { return m_rows; }

    // Errors that reach the console are written to errorlog.ini, not shown.
    void logError(const QString &message) const;
    // What clients can drive (refused connections): queued, and held to a few a minute per cause.
    void logClientEvent(const QString &message, const QString &cause) const;

    // Tests: the clock and the idle check interval every port hands to its connections.
    void setClock(ServerClock clock);
    void setIdleCheckInterval(int ms);

signals:
    void connectionCountChanged(int count);
    void connectionAdded(const ServerCore::ConnectionRow &row);
    void connectionRemoved(quint64 id);

private:
    TSocketDispatcher *addPort(const PortSettings &settings);
    void removeAllPorts();
    void loadTls(const PortList &list, QStringList *errors);

    QString m_programFolder;
    QString m_registryPath;
    bool m_fromService = false;
    bool m_registeredOnly = true;
    bool m_showHost = false;
    ConnectionLimits m_limits;
    QString m_tlsCertificate;   // as configured, kept when the settings are saved
    QString m_tlsKey;
    std::shared_ptr<const TlsServerContext> m_tls;
    QByteArray m_tlsFingerprint;
    int m_selectedPort = -1;
    QList<TSocketDispatcher *> m_ports;
    QList<ConnectionRow> m_rows;
    ServerClock m_clock;
    int m_idleCheckMs = 60000;
};
