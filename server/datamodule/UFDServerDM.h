#pragma once

#include "common/SqliteDb.h"

#include <QByteArray>
#include <QCborMap>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class ResultCursors;

// The server object a counter works through: one per client connection, on that connection's
// thread, with its own connection to the shop database. It offers the generic providers; the
// client sends whole statements and change logs and the module adds no business rule.
//
// The operations take a request map of the protocol and give the response map without its "id".
class TFDServer
{
public:
    explicit TFDServer(const QString &programFolder);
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

    // IIT of the first S_Sys row by Aut_ID; 0 when there is none or it cannot be read.
    int dbVersion();

    // The B_User rows whose U_ID is `user`: exactly one gives its row (as a protocol map, without
    // the password), its Aut_ID and its stored password. false with `error` empty when there is
    // not exactly one; with `error` set when the database failed.
    bool findOperator(const QString &user, QCborMap *row, qint64 *autId, QString *storedPassword, QString *error);
    bool operatorById(qint64 autId, QCborMap *row);

    // Makes a running statement give up; safe from any thread.
    void interrupt();

    QString databasePath() const { return m_path; }
    bool isDatabaseOpen() const { return m_db.isOpen(); }

private:
    bool providerExists(const QCborMap &request, QCborMap *failure) const;
    QCborMap applyDelta(const QCborMap &request);
    QCborMap execStatement(const QCborMap &request);
    bool operatorQuery(const QString &sql, const QVariant &value, QCborMap *row, qint64 *autId,
                       QString *storedPassword, QString *error);
    void logUpdateError(const QString &message);
    QByteArray encodedFields(const QString &sql, const QList<FieldDef> &fields);

    QString m_programFolder;
    QString m_path;
    SqliteDb m_db;
    QString m_openError;
    mutable QMutex m_interruptLock;
    // Field descriptions as sent, per statement: the same statement describes the same columns.
    struct EncodedFields { QList<FieldDef> fields; QByteArray cbor; };
    QHash<QString, EncodedFields> m_fieldCache;
    std::unique_ptr<ResultCursors> m_cursors;
};
