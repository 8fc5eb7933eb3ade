#pragma once

#include "common/ClientDataSet.h"
#include "common/DataPacket.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

class DataGrid;
class TDM;
class TVodAdoPublic;

// A client dataset filled from one provider of the server by one statement; its changes go back
// through the same provider.
class TRemoteDataSet : public ClientDataSet
{
    Q_OBJECT
public:
    explicit TRemoteDataSet(TDM *dm, const QString &provider = QStringLiteral("DPSQL"), QObject *parent = nullptr);

    QString ProviderName;
    QString CommandText;
    QVariantList Params;     // bound to the ? of CommandText, in order
    // > 0: opened a page at a time, this many rows first and FetchSize more at each fetch; the
    // server keeps the rest in one snapshot until they are fetched or the dataset is closed.
    int PageSize = 0;
    int FetchSize = 1000;
    // Totals of the whole result the server adds to an open (see ClientDataSet::sourceCount/Sum).
    bool WantCount = false;
    QStringList WantSums;
    // The totals of a paged open follow its first page: asked of the server in a second request once
    // a grid has painted the first page (totalsPending), so that a count or sum over a million rows
    // never holds the first screen. Until they come the footers stay empty (totalsChanged() tells
    // when they are there).
    bool TotalsAfterRows = false;
    // The statement the totals read asks, when not CommandText: the same rows without their order,
    // which a count or a sum need not follow (an order by the rowid would read every row's page).
    QString TotalsCommandText;
    // Asks the totals now when a paged open left them for later (a test or a print that needs them).
    bool ReadTotals(QString *error = nullptr);
    bool totalsPending() const override { return m_totalsPending; }
    void readPendingTotals() override;

    // The same rows with every term of their order turned round (and ReversedParams, when the
    // values go in another order there; empty: Params), for a grid's Ctrl+End. Empty: not known.
    QString ReversedCommandText;
    QVariantList ReversedParams;

    bool Active() const { return m_active; }
    bool Open(QString *error = nullptr);
    // Opens the result at its end by ReversedCommandText, whose first page is the result's last,
    // read backwards. The rows before follow on fetchEarlier(); the count comes with the totals (a
    // grid numbers the rows by it).
    bool OpenAtEnd(QString *error = nullptr);
    bool OpenedAtEnd() const { return m_atEnd; }
    // A grid over this dataset goes to its end and back by reopening it there (Ctrl+End, Ctrl+Home),
    // when the reversed statement is known; a failure goes to `failed`.
    void readFromEitherEnd(DataGrid *grid, std::function<void(const QString &)> failed);
    void Close();
    // Sends the pending changes as one batch: all are stored (0) or none is, and then every change
    // stays pending and the result is the number the server refused (at least 1), or -1 when the
    // request itself failed.
    int ApplyUpdates(QString *error = nullptr);
    // The last ApplyUpdates was sent and the connection went before its answer: maybe stored.
    bool OutcomeUnknown() const { return m_outcomeUnknown; }

    TDM *dm() const { return m_dm; }

private:
    bool open(const QString &sql, const QVariantList &params, bool atEnd, QString *error);
    void closeCursor();

    TDM *m_dm;
    bool m_active = false;
    bool m_outcomeUnknown = false;
    qint64 m_cursor = 0;
    quint64 m_cursorConnection = 0;   // a cursor lives on the connection that opened it, and ends with it
    bool m_totalsPending = false;
    bool m_atEnd = false;
};

// The counter's data module: the connection to the server, the two local files, the cached value
// lists, the connection settings and what happens when the connection cannot be made or drops.
class TDM : public QObject
{
    Q_OBJECT
public:
    static const QString ServerClass;      // the ProgID the server offers
    static const QString ServerClassId;
    static const QString NetKey;           // registry key of the connection settings
    // The server certificate's SHA-256 fingerprint, pinned at the first TLS connection.
    static constexpr char PinnedCertificate[] = "QMFBCert";

    explicit TDM(TVodAdoPublic *pub, QObject *parent = nullptr);
    ~TDM() override;

    ServerConnection *SocketCon = nullptr;
    SqliteDb DBDitCon;                     // Report/dit.mdb
    SqliteDb OEMCon;                       // tmp/Temp.db
    DataPacket QueryOEM;                   // the DBOEM row, read once when connecting
    TRemoteDataSet *CDS_Dit = nullptr;     // S_Dit, the value lists
    TRemoteDataSet *CDB_BaseType = nullptr;

    TVodAdoPublic *pub() const { return m_pub; }
    QString oemText(const QString &field) const;

    // Connection settings. The three password values are kept sealed (common/Secrets.h); a clear
    // value left by an earlier installation is still read.
    QString ReadNetSetting(const QString &name) const;
    bool WriteNetSetting(const QString &name, const QString &value, QString *error = nullptr) const;
    // Several settings as one edit of the file: all are stored, or none (passwords sealed first).
    bool WriteNetSettings(const QList<std::pair<QString, QString>> &values, QString *error = nullptr) const;

    // Opens the branding file, makes sure settings exist, connects and opens the dictionary file.
    // false: the program has been told to end (the reason was shown).
    bool ConnectServer();
    bool CheckDbVersion() const;
    bool isConnected() const;

    // The settings dialog, modal. false when it was not confirmed, or when one is open already.
    bool ShowServerSettings();
    bool settingsDialogOpen() const;
    // The menu's "联机信息...": the dialog, then a reconnect when it was confirmed. Cancelled after
    // the connection went meanwhile, it ends as a lost connection does (0008).
    void EditConnection();

    // Logs the operator in on the server; keeps the token that lets a reconnect resume the login.
    bool Login(const QString &user, const QString &password, QString *error = nullptr);
    QString token() const { return m_token; }
    // Gives the connection back to the login of `token` (empty: to nobody), after a login that was
    // not finished (a new operator who did not change the given password): the server holds the
    // connection for that operator meanwhile.
    bool ResumeLogin(const QString &token);
    // The logged-in operator's own password, checked and stored by the server.
    bool ChangePassword(const QString &oldPassword, const QString &newPassword, QString *error = nullptr);

    // Closes the connection without the lost-connection handling and tells the program to end.
    void Shutdown();
    // Tells the program to end (once).
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Reads through a provider; params are bound to the ? of sql.
    bool Query(const QString &sql, const QVariantList &params, DataPacket *result, QString *error = nullptr,
               const QString &provider = QStringLiteral("DPSQL"));
    bool Query(const QString &sql, const QVariantList &params, const ServerConnection::OpenOptions &options,
               DataPacket *result, ServerConnection::Page *page, QString *error = nullptr,
               const QString &provider = QStringLiteral("DPSQL"));
    bool Exec(const QString &sql, const QVariantList &params, qint64 *rowsAffected = nullptr,
              QString *error = nullptr, const QString &provider = QStringLiteral("DPSQL"));

    // The address service of network mode "Three": (company, account, password) -> host, empty
    // when none. By default the service configured in the registry stand-in (HttpAddressLookup).
    std::function<QString(const QString &company, const QString &account, const QString &password)> addressLookup;
    // Run after a reconnect that could not resume the login; true when someone is logged in again.
    std::function<bool()> relogin;

    // The host and port of the last connection attempt.
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

signals:
    void afterConnect();                    // status "正常联网状态"
    void connectionGone();                  // status "系统断网"
    void terminateRequested();

private:
    enum class Failure { None, NotTheServer, CertificateChanged, Untrusted, Other };
    bool openOem(QString *error);
    Failure tryConnect(QString *error);
    void closeSocket();
    void handleLossLater(quint64 generation, const QString &reason);
    void onConnectionLost(const QString &reason);
    void handleLostConnection(const QString &reason);
    // Not connected and not restored: "系统断网", 0008 and the end.
    void endLostConnection();
    bool reconnect();
    // Trust on first use: the operator sees the fingerprint and says whether to trust it.
    bool trustNewServer(const QByteArray &fingerprint) const;
    static bool isNotTheServer(const QString &error);

    TVodAdoPublic *m_pub;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = 211;
    QString m_token;
    bool m_terminated = false;
    bool m_lostHandlingOn = false;   // bound once connected; detached by the shutdown
    bool m_closing = false;          // our own close must not count as a lost connection
    quint64 m_generation = 0;
    bool m_endTold = false;          // the reason the program ends was shown        // a loss noticed on an earlier connection is not handled
};

extern TDM *DM;
