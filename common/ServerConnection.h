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

    private:
        QCborArray m_steps;
    };

    explicit ServerConnection(QObject *parent = nullptr);
    ~ServerConnection() override;

    // How long connecting and the hello may take.
    void setConnectTimeout(int ms);
    // Liveness while idle: after `intervalMs` without a call a ping goes out; a ping still without
    // an answer after `patienceMs` marks the connection lost. A call in progress is never timed.
    void setIdlePing(int intervalMs, int patienceMs);

    // Connects and says hello with the ProgID "VozOvazer.FDServer" (or `className`), presenting
    // `token` when given so that a lost login resumes.
    bool connectToServer(const QString &host, quint16 port, QString *error = nullptr,
                         const QString &token = {}, const QString &className = QStringLiteral("VozOvazer.FDServer"));
    void disconnectFromServer();
    bool isConnected() const;

    QString serverName() const { return m_serverName; }
    int dbVersion() const { return m_dbVersion; }
    QString token() const { return m_token; }
    // The operator's B_User row (without password) after a login or a resumed hello; empty otherwise.
    QCborMap loggedInOperator() const { return m_operator; }

    bool login(const QString &user, const QString &password, QString *error = nullptr);
    bool providers(QStringList *names, QString *error = nullptr);
    bool open(const QString &provider, const QString &sql, const QVariantList &params, DataPacket *result,
              QString *error = nullptr);
    bool apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
               const QList<Change> &delta, ApplyResult *result, QString *error = nullptr);
    bool exec(const QString &provider, const QString &sql, const QVariantList &params = {},
              qint64 *rowsAffected = nullptr, QString *error = nullptr);
    // All steps in one transaction: stored whole or not at all. false names the failing step's reason.
    bool batch(const Batch &batch, QList<QCborMap> *results = nullptr, QString *error = nullptr);
    bool ping(QString *error = nullptr);

    // Sends any request map (an "id" is added) and waits for its response.
    bool request(QCborMap message, QCborMap *response, QString *error = nullptr);

    // The last call was sent but the connection was lost before its answer came: the server may
    // or may not have carried it out. A write that ends so must be checked, never sent again blind.
    bool answerLost() const { return m_answerLost; }

signals:
    void connectionLost(const QString &reason);

private:
    void markLost(const QString &reason);
    bool exchange(QCborMap message, QCborMap *response, QString *error, int deadlineMs);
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
    int m_connectTimeout = 5000;
    int m_pingInterval = 20000;
    int m_pingPatience = 60000;
    quint64 m_pendingPing = 0;    // id of the idle ping still unanswered, 0 when none
    QElapsedTimer m_pingSent;
    bool m_inCall = false;
    bool m_answerLost = false;
    bool m_lost = false;
    QString m_serverName;
    int m_dbVersion = 0;
    QString m_token;
    QCborMap m_operator;
};
