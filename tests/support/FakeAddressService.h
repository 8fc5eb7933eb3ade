#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A stand-in for the address service on loopback, speaking just enough HTTP/1.1 (one request per
// connection). In Answer mode it keeps accounts like the real service; the other modes misbehave
// on purpose.
class FakeAddressService : public QObject
{
    Q_OBJECT
public:
    enum class Mode {
        Answer,     // as the service: 200 with the address, 403 wrong password, 404 unknown account
        Refuse,     // closes every connection at once
        Silent,     // reads the request and never answers
        Raw,        // answers every request with rawAnswer() as it stands
    };

    explicit FakeAddressService(QObject *parent = nullptr);
    ~FakeAddressService() override;

    // Plain HTTP, or TLS with the self-signed certificate beside this file.
    bool listen(bool tls = false, quint16 port = 0);
    QUrl url() const;
    static QString certificatePath();

    void setMode(Mode mode) { m_mode = mode; }
    void setDelayMs(int ms) { m_delayMs = ms; }          // wait this long before any answer
    void setRawAnswer(const QByteArray &bytes) { m_raw = bytes; }
    void addAccount(const QString &company, const QString &account, const QString &password,
                    const QString &address = {});

    QList<QJsonObject> requests() const { return m_requests; }   // the bodies received, in order

private:
    struct Account { QString password; QString address; };
    void onConnection(QTcpSocket *socket);
    void onData(QTcpSocket *socket);
    QByteArray answerFor(const QJsonObject &request, QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    Mode m_mode = Mode::Answer;
    int m_delayMs = 0;
    QByteArray m_raw;
    QHash<QString, Account> m_accounts;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QJsonObject> m_requests;
};
