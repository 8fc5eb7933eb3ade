#pragma once

#include <QString>

#include <memory>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// The server's TLS identity, shared by the connections of every port: one context, loaded once.
class TlsServerContext
{
public:
    // The certificate and key (PEM). nullptr, with the reason, when they cannot be used.
    static std::shared_ptr<TlsServerContext> load(const QString &certificateFile, const QString &keyFile, QString *error);
    ~TlsServerContext();
    SSL_CTX *context() const { return m_ctx; }

private:
    TlsServerContext() = default;
    SSL_CTX *m_ctx = nullptr;
};

// How a session's bytes cross its non-blocking socket: as they are, or through TLS. Both behave
// as recv and send do, so the session's loop is the same for either.
class SessionTransport
{
public:
    static constexpr qint64 WouldBlock = -1;   // nothing now; the socket says when
    static constexpr qint64 Gone = -2;         // closed by the peer, or failed (see failure())

    virtual ~SessionTransport() = default;
    // > 0: bytes read; WouldBlock; Gone.
    virtual qint64 receive(char *into, qint64 size) = 0;
    // >= 0: bytes taken (all or some); WouldBlock; Gone.
    virtual qint64 send(const char *from, qint64 size) = 0;
    // Bytes taken off the socket and not read out yet: the socket will not say they are there.
    virtual bool pending() const { return false; }
    // A receive could not go on until the socket takes bytes (a TLS handshake message).
    virtual bool receiveWantsWrite() const { return false; }
    // Says goodbye where the protocol has one; never waits.
    virtual void close() {}
    virtual QString failure() const { return {}; }
    virtual bool encrypted() const { return false; }

    static std::unique_ptr<SessionTransport> plain(int fd);
    // The server's side of a TLS connection on `fd`; the handshake runs within the first receives.
    static std::unique_ptr<SessionTransport> tls(int fd, const TlsServerContext &context);
};
