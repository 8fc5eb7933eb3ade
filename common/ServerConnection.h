#pragma once

#include "DataPacket.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantList>

class QTcpSocket;
class QTimer;
namespace wire { struct RowsAnswer; }

// The client half of the protocol: one TCP connection to a QMServer (or a headquarters server).
// Calls are synchronous, as the counter works one step at a time. A call waits for its answer as
// long as the server takes: a slow answer is still an answer, and a write given up on while the
// server goes on with it would invite the operator to enter it twice. A dead connection is told
// apart by the connection itself: the peer closing it, TCP keepalive and a send that is never
// acknowledged (the kernel gives up on an unreachable host), and, while idle, a ping that gets no
// answer. A peer that closes or speaks garbage ends the call with an error and marks the connection
// lost (connectionLost is emitted once). Only connecting and the hello have a time limit: a peer
// that does not answer them is no server.
class ServerConnection : public QObject
{
    Q_OBJECT
public:
    struct ApplyResult
    {
        int errors = 0;
        QList<int> failed;        // indexes into the delta
        QStringList messages;     // one per failed change
    };

    // One step of a batch: an apply of a delta or an exec of a statement.
    class Batch
    {
    public:
        void apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                   const QList<Change> &delta);
        void exec(const QString &provider, const QString &sql, const QVariantList &params = {});
        // An exec that fails the whole batch unless it affects exactly `rows` rows: a condition
        // held elsewhere (the shift is still open, the line is not yet paid) checked as it is stored.
        void expect(const QString &provider, const QString &sql, const QVariantList &params, qint64 rows);
        const QCborArray &steps() const { return m_steps; }
        bool isEmpty() const { return m_steps.isEmpty(); }
        // The batch runs the `count` steps staged on this connection (stage()) before its own; it
        // fails unless exactly that many are staged.
        void useStaged(qint64 count) { m_staged = count; }
        qint64 staged() const { return m_staged; }

    private:
        QCborArray m_steps;
        qint64 m_staged = -1;
    };

    explicit ServerConnection(QObject *parent = nullptr);
    ~ServerConnection() override;

    // How long connecting (with the TLS handshake) and the hello may take.
    void setConnectTimeout(int ms);
    // The next connections go through TLS. `pinned`: the SHA-256 fingerprint the server's
    // certificate must have (a differing one is refused before anything is sent); empty: any, for
    // the caller to pin from peerFingerprint() before it sends a password.
    void setTls(bool on, const QByteArray &pinned = {});
    bool usesTls() const { return m_tls; }
    QByteArray pinnedFingerprint() const { return m_pin; }
    // The server's certificate fingerprint of the last TLS connection made or refused (upper-case hex).
    QByteArray peerFingerprint() const { return m_peerFingerprint; }
    // The last connect was refused because the certificate is not the pinned one.
    bool certificateChanged() const { return m_certificateChanged; }
    // The start of the error of that refusal.
    static constexpr char CertificateChanged[] = "The server's certificate has changed";
    // Liveness while idle: after `intervalMs` without a call a ping goes out; a ping still without
    // an answer after `patienceMs` marks the connection lost. A call in progress is never timed.
    void setIdlePing(int intervalMs, int patienceMs);

    // Connects and says hello with the ProgID "VozOvazer.FDServer" (or `className`), presenting
    // `token` when given so that a lost login resumes.
    bool connectToServer(const QString &host, quint16 port, QString *error = nullptr,
                         const QString &token = {}, const QString &className = QStringLiteral("VozOvazer.FDServer"));
    void disconnectFromServer();
    bool isConnected() const;
    // Counts the connections made: server-side state (a cursor) belongs to one of them.
    quint64 connectionNumber() const { return m_connectionNumber; }

    QString serverName() const { return m_serverName; }
    int dbVersion() const { return m_dbVersion; }
    QString token() const { return m_token; }
    // The operator's B_User row (without password) after a login or a resumed hello; empty otherwise.
    QCborMap loggedInOperator() const { return m_operator; }

    bool login(const QString &user, const QString &password, QString *error = nullptr);
    // The logged-in operator's password was set by a system operator: nothing but changePassword
    // is served until it is changed.
    bool mustChangePassword() const { return m_mustChangePassword; }
    // The logged-in operator's own password; the server checks the old one (wire::OldPasswordWrong)
    // and keeps the login's token valid.
    bool changePassword(const QString &oldPassword, const QString &newPassword, QString *error = nullptr);
    // A system operator sets operator `operatorAutId`'s password, to be changed at its next login.
    bool setPassword(qint64 operatorAutId, const QString &password, QString *error = nullptr);
    bool providers(QStringList *names, QString *error = nullptr);
    bool open(const QString &provider, const QString &sql, const QVariantList &params, DataPacket *result,
              QString *error = nullptr);

    // What an open may ask for besides its rows.
    struct OpenOptions
    {
        int pageSize = 0;        // > 0: the first page only, and a cursor for the rest
        bool count = false;      // the row count of the whole result
        QStringList sums;        // the sums of these number columns over the whole result
    };
    // What came with the rows.
    struct Page
    {
        qint64 cursor = 0;       // 0: no rows follow
        bool hasCount = false;
        qint64 count = 0;
        QVariantList sums;       // in the order asked, in the types of their columns (null: no rows)
    };
    bool open(const QString &provider, const QString &sql, const QVariantList &params, const OpenOptions &options,
              DataPacket *result, Page *page, QString *error = nullptr);
    // The next rows of a cursor (in `fields`), appended to `rows`; `*cursor` becomes 0 after the last.
    bool fetch(qint64 *cursor, const QList<FieldDef> &fields, int pageSize, QList<Row> *rows, QString *error = nullptr);
    // Ends a cursor before its last row (its snapshot and statement go).
    bool closeCursor(qint64 cursor, QString *error = nullptr);
    bool apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
               const QList<Change> &delta, ApplyResult *result, QString *error = nullptr);
    bool exec(const QString &provider, const QString &sql, const QVariantList &params = {},
              qint64 *rowsAffected = nullptr, QString *error = nullptr);
    // All steps in one transaction: stored whole or not at all. false names the failing step's reason.
    bool batch(const Batch &batch, QList<QCborMap> *results = nullptr, QString *error = nullptr);
    // Keeps the steps of `part` on the server for the next batch that uses them (Batch::useStaged):
    // a save too large for one request, sent in parts. `reset` first drops what was staged before;
    // an empty part with `reset` just drops it. *staged: the steps now held.
    bool stage(const Batch &part, bool reset, qint64 *staged = nullptr, QString *error = nullptr);
    bool ping(QString *error = nullptr);
    // A member card's password, checked by the server (the counter never sees its hash): `valid`
    // says whether `typed` is it. Wrong guesses are slowed down as logins are; a card without a
    // password takes only the empty text. false: no answer (no such card, too many tries, no server).
    bool checkMemberPassword(qint64 memberAutId, const QString &typed, bool *valid, QString *error = nullptr);
    // Whether the card has a password at all.
    bool memberPasswordSet(qint64 memberAutId, bool *set, QString *error = nullptr);

    // Sends any request map (an "id" is added) and waits for its response.
    bool request(QCborMap message, QCborMap *response, QString *error = nullptr);

    // The last call was sent but the connection was lost before its answer came: the server may
    // or may not have carried it out. A write that ends so must be checked, never sent again blind.
    bool answerLost() const { return m_answerLost; }
    // How many writes (apply, exec, batch) were sent on this object: a window that read before
    // the number moved may show what is no longer so.
    quint64 writesSent() const { return m_writesSent; }

signals:
    void connectionLost(const QString &reason);

private:
    void markLost(const QString &reason);
    // Sends the request and waits for the body of its answer's frame.
    bool exchange(QCborMap message, QByteArray *body, quint64 *id, QString *error);
    bool answerFits(qint64 answerId, quint64 id, QString *error);
    bool requestRows(QCborMap message, const QList<FieldDef> &fields, const QStringList &sums, wire::RowsAnswer *reply,
                     QString *error);
    void setKeepAlive();
    void idleTick();
    void readWhileIdle();
    // A ping answered while idle is taken off; anything else is no answer to a call of ours.
    bool takePingAnswer(const QCborMap &incoming);

    QTcpSocket *m_socket = nullptr;
    class Reader;
    Reader *m_reader = nullptr;
    QTimer *m_idleTimer = nullptr;
    quint64 m_nextId = 1;
    quint64 m_connectionNumber = 0;
    int m_connectTimeout = 5000;
    int m_deadlineMs = -1;        // a limit on the call in progress: only the hello has one
    int m_pingInterval = 20000;
    int m_pingPatience = 60000;
    quint64 m_pendingPing = 0;    // id of the idle ping still unanswered, 0 when none
    QElapsedTimer m_pingSent;
    bool m_inCall = false;
    bool m_answerLost = false;
    quint64 m_writesSent = 0;
    bool m_lost = false;
    bool m_tls = false;
    bool m_certificateChanged = false;
    QByteArray m_pin;
    QByteArray m_peerFingerprint;
    QString m_serverName;
    int m_dbVersion = 0;
    QString m_token;
    QCborMap m_operator;
    bool m_mustChangePassword = false;
};
