#pragma once

#include "common/SqliteDb.h"

#include <QByteArray>
#include <QCborMap>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ResultCursors;

// The server object a counter works through: one per logged-in client connection, on that
// connection's thread, with its own connection to the shop database. It offers the generic
// providers; the client sends whole statements and change logs and the module adds no business
// rule. What a client's statements may do is the statement rule of SqliteDb (Caller); an operator
// marked isSys may also change the schema and has the longer time limit.
//
// The operations take a request map of the protocol and give the response map without its "id".
struct ModuleLimits
{
    int statementMs = 30000;          // what one request of an operator may run for
    int systemStatementMs = 300000;   // of a system operator (the SQL console)
};

class TFDServer
{
public:
    using Limits = ModuleLimits;

    explicit TFDServer(const QString &programFolder, bool isSys = false, const Limits &limits = Limits());
    ~TFDServer();
    TFDServer(const TFDServer &) = delete;
    TFDServer &operator=(const TFDServer &) = delete;

    static QStringList providerNames();

    QCborMap providers() const;
    // The whole answer frame, written straight from the rows (result sets are the bulk of the traffic).
    // `refusal` gets the reason when the answer is a refusal.
    QByteArray openFrame(const QCborMap &request, const QCborValue &id, QString *refusal = nullptr);
    // The next page of a cursor an open left ("fetch"), and the end of one ("closeCursor").
    QByteArray fetchFrame(const QCborMap &request, const QCborValue &id, QString *refusal = nullptr);
    QByteArray closeCursorFrame(const QCborMap &request, const QCborValue &id, QString *refusal = nullptr);
    // Ends the cursors left unread too long; the number still open.
    int expireCursors();
    QCborMap apply(const QCborMap &request);
    QCborMap exec(const QCborMap &request);
    QCborMap batch(const QCborMap &request);

    // The stored password of member card `autId` (P_VIP.Aut_ID): false with `error` empty when
    // there is no such card.
    bool memberPassword(qint64 autId, QString *stored, QString *error);

    // Asked while a statement runs: true stops it (the client has gone).
    void setCancelCheck(std::function<bool()> cancelled)
    {
        m_cancelled = cancelled;
        m_db.setCancelCheck(std::move(cancelled));
    }
    // Makes a running statement give up; safe from any thread.
    void interrupt();

    QString databasePath() const { return m_path; }
    bool isDatabaseOpen() const { return m_db.isOpen(); }

private:
    class Request;
    bool providerExists(const QCborMap &request, QCborMap *failure) const;
    QCborMap applyDelta(const QCborMap &request);
    QCborMap execStatement(const QCborMap &request);
    void logUpdateError(const QString &message);
    QByteArray encodedFields(const QString &sql, const QList<FieldDef> &fields);

    QString m_programFolder;
    QString m_path;
    bool m_isSys = false;
    Limits m_limits;
    int m_depth = 0;
    std::function<bool()> m_cancelled;   // of nested operations: a batch's steps run inside the batch's limits
    SqliteDb m_db;
    QString m_openError;
    mutable QMutex m_interruptLock;
    // Field descriptions as sent, per statement: the same statement describes the same columns.
    struct EncodedFields { QList<FieldDef> fields; QByteArray cbor; };
    QHash<QString, EncodedFields> m_fieldCache;
    std::unique_ptr<ResultCursors> m_cursors;
};
