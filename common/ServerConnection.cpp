#include "ServerConnection.h"

#include "Wire.h"

#include <QDeadlineTimer>
#include <QSysInfo>
#include <QTcpSocket>

// Frames arrive in pieces; the reader keeps what came so far between calls.
class ServerConnection::Reader
{
public:
    wire::FrameReader frames;
};

namespace {

QString responseError(const QCborMap &response)
{
    const QString error = response.value(QLatin1String("error")).toString();
    return error.isEmpty() ? QStringLiteral("The server refused the request") : error;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A value the protocol cannot carry is refused here rather than sent as null.
bool putParams(QCborMap *message, const QVariantList &params, QString *error)
{
    if (params.isEmpty())
        return true;
    QString reason;
    const QCborArray encoded = wire::encodeParams(params, &reason);
    if (!reason.isEmpty()) {
        setError(error, QStringLiteral("Cannot send a parameter: %1").arg(reason));
        return false;
    }
    message->insert(QLatin1String("params"), encoded);
    return true;
}

} // namespace

void ServerConnection::Batch::apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                                    const QList<Change> &delta)
{
    QCborMap step;
    step.insert(QLatin1String("op"), QLatin1String("apply"));
    step.insert(QLatin1String("provider"), provider);
    step.insert(QLatin1String("sql"), sql);
    step.insert(QLatin1String("fields"), wire::encodeFields(fields));
    step.insert(QLatin1String("delta"), wire::encodeDelta(delta, fields));
    m_steps.append(step);
}

void ServerConnection::Batch::exec(const QString &provider, const QString &sql, const QVariantList &params)
{
    QCborMap step;
    step.insert(QLatin1String("op"), QLatin1String("exec"));
    step.insert(QLatin1String("provider"), provider);
    step.insert(QLatin1String("sql"), sql);
    if (!params.isEmpty())
        step.insert(QLatin1String("params"), wire::encodeParams(params));
    m_steps.append(step);
}

void ServerConnection::Batch::expect(const QString &provider, const QString &sql, const QVariantList &params,
                                     qint64 rows)
{
    exec(provider, sql, params);
    QCborMap step = m_steps.last().toMap();
    step.insert(QLatin1String("expect"), rows);
    m_steps.last() = step;
}

ServerConnection::ServerConnection(QObject *parent)
    : QObject(parent)
{
}

ServerConnection::~ServerConnection()
{
    disconnectFromServer();
}

void ServerConnection::setTimeouts(int connectMs, int requestMs)
{
    m_connectTimeout = connectMs;
    m_requestTimeout = requestMs;
}

bool ServerConnection::connectToServer(const QString &host, quint16 port, QString *error, const QString &token,
                                       const QString &className)
{
    disconnectFromServer();
    m_lost = false;
    ++m_connectionNumber;
    m_socket = new QTcpSocket(this);
    m_reader = new Reader;
    m_socket->connectToHost(host, port);
    if (!m_socket->waitForConnected(m_connectTimeout)) {
        const QString reason = m_socket->error() == QAbstractSocket::SocketTimeoutError
                                   ? QStringLiteral("No answer from %1:%2 within %3 ms").arg(host).arg(port).arg(m_connectTimeout)
                                   : m_socket->errorString();
        setError(error, QStringLiteral("Cannot connect to %1:%2: %3").arg(host).arg(port).arg(reason));
        disconnectFromServer();
        return false;
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A drop noticed while idle (server stopped, idle timeout) is reported at once.
    connect(m_socket, &QTcpSocket::disconnected, this,
            [this] { markLost(QStringLiteral("The server closed the connection")); });

    QCborMap hello;
    hello.insert(QLatin1String("op"), QLatin1String("hello"));
    hello.insert(QLatin1String("class"), className);
    hello.insert(QLatin1String("host"), QSysInfo::machineHostName());
    hello.insert(QLatin1String("version"), wire::ProtocolVersion);
    if (!token.isEmpty())
        hello.insert(QLatin1String("token"), token);
    QCborMap response;
    QString reason;
    if (!request(hello, &response, &reason)) {
        setError(error, reason);
        disconnectFromServer();
        return false;
    }
    m_serverName = response.value(QLatin1String("server")).toString();
    m_dbVersion = int(response.value(QLatin1String("dbVersion")).toInteger());
    m_operator = response.value(QLatin1String("operator")).toMap();
    m_token = m_operator.isEmpty() ? QString() : token;
    return true;
}

void ServerConnection::disconnectFromServer()
{
    if (m_socket) {
        // Closing on purpose is not a lost connection.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    delete m_reader;
    m_reader = nullptr;
    m_serverName.clear();
    m_dbVersion = 0;
    m_operator = {};
}

bool ServerConnection::isConnected() const
{
    return m_socket && !m_lost && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ServerConnection::markLost(const QString &reason)
{
    if (m_lost)
        return;
    m_lost = true;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit connectionLost(reason);
}

bool ServerConnection::exchange(QCborMap message, QByteArray *body, quint64 *sentId, QString *error)
{
    if (!m_socket || m_lost || m_socket->state() != QAbstractSocket::ConnectedState) {
        setError(error, QStringLiteral("Not connected to the server"));
        return false;
    }
    const quint64 id = m_nextId++;
    *sentId = id;
    message.insert(QLatin1String("id"), qint64(id));
    const QByteArray bytes = wire::frame(message);
    if (m_socket->write(bytes) != bytes.size()) {
        const QString reason = QStringLiteral("Error writing to socket: %1").arg(m_socket->errorString());
        setError(error, reason);
        markLost(reason);
        return false;
    }

    QDeadlineTimer deadline(m_requestTimeout);
    for (;;) {
        const auto status = m_reader->frames.nextFrame(body);
        if (status == wire::FrameReader::Status::Error) {
            // The client's start-up tells a foreign peer apart by these words.
            const QString reason = QStringLiteral("Invalid data packet: %1").arg(m_reader->frames.errorString());
            setError(error, reason);
            markLost(reason);
            return false;
        }
        if (status == wire::FrameReader::Status::Message)
            return true;
        if (m_socket->bytesAvailable() > 0) {
            m_reader->frames.append(m_socket->readAll());
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            const QString reason = QStringLiteral("Error reading from socket: the server closed the connection");
            setError(error, reason);
            markLost(reason);
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0 || !m_socket->waitForReadyRead(int(left))) {
            if (m_socket->bytesAvailable() > 0)
                continue;
            const QString reason = m_socket->state() == QAbstractSocket::ConnectedState && deadline.hasExpired()
                                       ? QStringLiteral("No answer from the server within %1 ms").arg(m_requestTimeout)
                                       : QStringLiteral("Error reading from socket: %1").arg(m_socket->errorString());
            setError(error, reason);
            // The answer may still come later and would be taken for the next call's.
            markLost(reason);
            return false;
        }
    }
}

// Answers come in order and every earlier call got its own, so another id is a broken peer.
bool ServerConnection::answerFits(qint64 answerId, quint64 id, QString *error)
{
    if (answerId >= 0 && quint64(answerId) == id)
        return true;
    const QString reason = QStringLiteral("Invalid data packet: answer to another request");
    setError(error, reason);
    markLost(reason);
    return false;
}

bool ServerConnection::request(QCborMap message, QCborMap *response, QString *error)
{
    QCborMap dummy;
    if (!response)
        response = &dummy;
    *response = {};
    QByteArray body;
    quint64 id = 0;
    if (!exchange(message, &body, &id, error))
        return false;
    QCborMap incoming;
    QString why;
    if (!wire::FrameReader::parseMessage(body, &incoming, &why)) {
        const QString reason = QStringLiteral("Invalid data packet: %1").arg(why);
        setError(error, reason);
        markLost(reason);
        return false;
    }
    const QCborValue responseId = incoming.value(QLatin1String("id"));
    if (!answerFits(responseId.isInteger() ? responseId.toInteger() : -1, id, error))
        return false;
    *response = incoming;
    if (!incoming.value(QLatin1String("ok")).toBool()) {
        setError(error, responseError(incoming));
        return false;
    }
    return true;
}

bool ServerConnection::requestRows(QCborMap message, const QList<FieldDef> &fields, const QStringList &sums,
                                   wire::RowsAnswer *reply, QString *error)
{
    QByteArray body;
    quint64 id = 0;
    if (!exchange(message, &body, &id, error))
        return false;
    QString why;
    if (!wire::decodeRowsAnswer(body, fields, sums, reply, &why)) {
        const QString reason = QStringLiteral("Invalid data packet: %1").arg(why);
        setError(error, reason);
        markLost(reason);
        return false;
    }
    if (!answerFits(reply->id, id, error))
        return false;
    if (!reply->ok) {
        setError(error, reply->error.isEmpty() ? QStringLiteral("The server refused the request") : reply->error);
        return false;
    }
    return true;
}

bool ServerConnection::login(const QString &user, const QString &password, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("login"));
    message.insert(QLatin1String("user"), user);
    message.insert(QLatin1String("password"), password);
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    m_operator = response.value(QLatin1String("operator")).toMap();
    m_token = response.value(QLatin1String("token")).toString();
    return true;
}

bool ServerConnection::providers(QStringList *names, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("providers"));
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    if (names) {
        names->clear();
        for (const QCborValue &name : response.value(QLatin1String("names")).toArray())
            names->append(name.toString());
    }
    return true;
}

bool ServerConnection::open(const QString &provider, const QString &sql, const QVariantList &params,
                            DataPacket *result, QString *error)
{
    return open(provider, sql, params, OpenOptions{}, result, nullptr, error);
}

bool ServerConnection::open(const QString &provider, const QString &sql, const QVariantList &params,
                            const OpenOptions &options, DataPacket *result, Page *page, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("open"));
    message.insert(QLatin1String("provider"), provider);
    message.insert(QLatin1String("sql"), sql);
    if (options.pageSize > 0)
        message.insert(QLatin1String("pageSize"), options.pageSize);
    if (options.count)
        message.insert(QLatin1String("count"), true);
    if (!options.sums.isEmpty())
        message.insert(QLatin1String("sums"), QCborArray::fromStringList(options.sums));
    if (!putParams(&message, params, error))
        return false;
    wire::RowsAnswer reply;
    if (!requestRows(message, {}, options.sums, &reply, error))
        return false;
    if (!reply.hasFields) {
        const QString reason = QStringLiteral("Invalid data packet: the answer has no field descriptions");
        setError(error, reason);
        markLost(reason);
        return false;
    }
    if (result) {
        result->fields = std::move(reply.fields);
        result->rows = std::move(reply.rows);
    }
    if (page) {
        page->cursor = reply.cursor;
        page->hasCount = reply.hasCount;
        page->count = reply.count;
        page->sums = reply.sums;
    }
    return true;
}

bool ServerConnection::fetch(qint64 *cursor, const QList<FieldDef> &fields, int pageSize, QList<Row> *rows,
                             QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("fetch"));
    message.insert(QLatin1String("cursor"), *cursor);
    if (pageSize > 0)
        message.insert(QLatin1String("pageSize"), pageSize);
    wire::RowsAnswer reply;
    if (!requestRows(message, fields, {}, &reply, error))
        return false;
    if (rows) {
        if (rows->isEmpty())
            *rows = std::move(reply.rows);
        else
            rows->append(std::move(reply.rows));
    }
    *cursor = reply.cursor;
    return true;
}

bool ServerConnection::closeCursor(qint64 cursor, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("closeCursor"));
    message.insert(QLatin1String("cursor"), cursor);
    return request(message, nullptr, error);
}

bool ServerConnection::apply(const QString &provider, const QString &sql, const QList<FieldDef> &fields,
                             const QList<Change> &delta, ApplyResult *result, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("apply"));
    message.insert(QLatin1String("provider"), provider);
    message.insert(QLatin1String("sql"), sql);
    message.insert(QLatin1String("fields"), wire::encodeFields(fields));
    QString reason;
    message.insert(QLatin1String("delta"), wire::encodeDelta(delta, fields, &reason));
    if (!reason.isEmpty()) {
        setError(error, QStringLiteral("Cannot send the changes: %1").arg(reason));
        return false;
    }
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    ApplyResult r;
    r.errors = int(response.value(QLatin1String("errors")).toInteger());
    for (const QCborValue &index : response.value(QLatin1String("failed")).toArray())
        r.failed.append(int(index.toInteger()));
    for (const QCborValue &text : response.value(QLatin1String("messages")).toArray())
        r.messages.append(text.toString());
    if (result)
        *result = r;
    return true;
}

bool ServerConnection::exec(const QString &provider, const QString &sql, const QVariantList &params,
                            qint64 *rowsAffected, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("exec"));
    message.insert(QLatin1String("provider"), provider);
    message.insert(QLatin1String("sql"), sql);
    if (!putParams(&message, params, error))
        return false;
    QCborMap response;
    if (!request(message, &response, error))
        return false;
    if (rowsAffected)
        *rowsAffected = response.value(QLatin1String("rowsAffected")).toInteger();
    return true;
}

bool ServerConnection::batch(const Batch &batch, QList<QCborMap> *results, QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("batch"));
    message.insert(QLatin1String("steps"), batch.steps());
    QCborMap response;
    const bool ok = request(message, &response, error);
    if (results) {
        results->clear();
        for (const QCborValue &step : response.value(QLatin1String("results")).toArray())
            results->append(step.toMap());
    }
    return ok;
}

bool ServerConnection::ping(QString *error)
{
    QCborMap message;
    message.insert(QLatin1String("op"), QLatin1String("ping"));
    return request(message, nullptr, error);
}
