/*
 * Carries a session's bytes over a socket, as they are or through OpenSSL, and reduces the many
 * outcomes to a byte count, WouldBlock or Gone. TlsServerContext::load prepares one context, and a
 * TlsTransport draws its SSL object from it; the handshake then advances inside the ordinary reads
 * and writes. OpenSSL's error queue belongs to the thread, not to a connection, so it is cleared
 * before reads, writes and the shutdown, and outcome() sees the errors of its own call. Neither
 * transport closes the descriptor: that stays with the caller.
 */
#include "SessionTransport.h"

#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>

namespace {

// Empties the thread's error queue, oldest entry first; a second call in a row gives an empty
// text.
QString sslErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        texts << QString::fromLatin1(buffer);
    }
    return texts.join(QStringLiteral("; "));
}

class PlainTransport final : public SessionTransport
{
public:
    explicit PlainTransport(int fd) : m_fd(fd) {}

    qint64 receive(char *into, qint64 size) override
    {
        for (;;) {
            const ssize_t got = ::recv(m_fd, into, size_t(size), 0);
            if (got > 0)
                return got;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return WouldBlock;
            // A result of 0 ends here too: on a stream socket it means the peer has closed its
            // side. A size of 0 would look the same, so callers must ask for at least one byte.
            return Gone;
        }
    }

    qint64 send(const char *from, qint64 size) override
    {
        for (;;) {
            // With MSG_NOSIGNAL a write to a peer that has gone fails with EPIPE, and so becomes
            // Gone, instead of raising SIGPIPE.
            const ssize_t sent = ::send(m_fd, from, size_t(size), MSG_NOSIGNAL);
            if (sent >= 0)
                return sent;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return WouldBlock;
            return Gone;
        }
    }

private:
    int m_fd;
};

class TlsTransport final : public SessionTransport
{
public:
    // SSL_new takes its own reference to the context, so the connection may outlive the caller's
    // pointer to it. If it fails, m_ssl stays null, receive and send answer Gone, and failure()
    // holds the reason.
    TlsTransport(int fd, const TlsServerContext &context)
        : m_ssl(SSL_new(context.context()))
    {
        if (m_ssl) {
            SSL_set_fd(m_ssl, fd);
            SSL_set_accept_state(m_ssl);
            // Like send: part of a large answer now, the rest when the socket takes it, from a
            // buffer that may have moved meanwhile.
            SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        } else {
            m_failure = sslErrors();
        }
    }
    ~TlsTransport() override { SSL_free(m_ssl); }

    qint64 receive(char *into, qint64 size) override
    {
        m_readWantsWrite = false;
        if (!m_ssl)
            return Gone;
        ERR_clear_error();
        // SSL_read takes an int. The cap of 1 << 30 bytes keeps a larger size from overflowing it:
        // a request for 3 GiB reads at most 1 GiB.
        const int got = SSL_read(m_ssl, into, int(qMin<qint64>(size, 1 << 30)));
        if (got > 0)
            return got;
        return outcome(got, &m_readWantsWrite);
    }

    qint64 send(const char *from, qint64 size) override
    {
        if (!m_ssl)
            return Gone;
        // OpenSSL leaves a write of 0 bytes undefined; the answer here is what a plain send gives.
        if (size == 0)
            return 0;
        ERR_clear_error();
        const int sent = SSL_write(m_ssl, from, int(qMin<qint64>(size, 1 << 30)));
        if (sent > 0)
            return sent;
        // No flag is kept for a send: its WouldBlock already means waiting until the socket takes
        // bytes.
        bool unused = false;
        return outcome(sent, &unused);
    }

    // A TLS record holds up to 16384 bytes. If the caller reads 4096 of them, 12288 stay inside
    // the SSL object and must be read without waiting for the socket.
    bool pending() const override { return m_ssl && SSL_pending(m_ssl) > 0; }
    bool receiveWantsWrite() const override { return m_readWantsWrite; }
    bool encrypted() const override { return m_ssl && SSL_is_init_finished(m_ssl); }
    QString failure() const override { return m_failure; }

    void close() override
    {
        // SSL_shutdown must not be called during the handshake or after a fatal error. A peer that
        // has already gone gets no goodbye either.
        if (m_ssl && SSL_is_init_finished(m_ssl) && !m_failed && !m_gone) {
            ERR_clear_error();
            SSL_shutdown(m_ssl);   // the close_notify if the socket takes it now; no wait for the peer's
        }
    }

private:
    qint64 outcome(int result, bool *wantsWrite)
    {
        const int code = SSL_get_error(m_ssl, result);
        if (code == SSL_ERROR_WANT_READ)
            return WouldBlock;
        if (code == SSL_ERROR_WANT_WRITE) {
            *wantsWrite = true;
            return WouldBlock;
        }
        // An interrupted call is not an error of the connection; the session tries again later.
        if (code == SSL_ERROR_SYSCALL && errno == EINTR)
            return WouldBlock;
        // A client that goes without a goodbye (or resets) has just gone; anything else is told.
        const bool justGone = code == SSL_ERROR_ZERO_RETURN
            || (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && (errno == 0 || errno == ECONNRESET || errno == EPIPE));
        m_gone = true;
        if (!justGone) {
            m_failed = true;
            // The reason is taken from OpenSSL's queue first, then from errno, then a plain
            // fallback, so failure() is not empty after a real failure.
            const QString detail = sslErrors();
            m_failure = detail.isEmpty() ? (code == SSL_ERROR_SYSCALL && errno ? qt_error_string(errno) : QStringLiteral("connection closed"))
                                         : detail;
        }
        return Gone;
    }

    SSL *m_ssl = nullptr;
    bool m_readWantsWrite = false;
    bool m_failed = false;
    bool m_gone = false;
    QString m_failure;
};

} // namespace

std::shared_ptr<TlsServerContext> TlsServerContext::load(const QString &certificateFile, const QString &keyFile, QString *error)
{
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a write to a client that has gone must
    // fail, not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<TlsServerContext> tls(new TlsServerContext);
    tls->m_ctx = SSL_CTX_new(TLS_server_method());
    const QByteArray cert = certificateFile.toLocal8Bit();
    const QByteArray key = keyFile.toLocal8Bit();
    ERR_clear_error();
    // The steps stop at the first failure, whose errors sslErrors() then reports. Returning
    // nullptr drops the last pointer and so frees the context. The final check confirms that the
    // key belongs to the certificate.
    if (!tls->m_ctx || SSL_CTX_set_min_proto_version(tls->m_ctx, TLS1_2_VERSION) != 1
        || SSL_CTX_use_certificate_chain_file(tls->m_ctx, cert.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(tls->m_ctx, key.constData(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(tls->m_ctx) != 1) {
        *error = QStringLiteral("Cannot use the TLS certificate %1 with its key %2: %3").arg(certificateFile, keyFile, sslErrors());
        return nullptr;
    }
    // One connection, one session: nothing to resume, so no tickets to keep a key for.
    SSL_CTX_set_session_cache_mode(tls->m_ctx, SSL_SESS_CACHE_OFF);
    // No renegotiation: a write then never waits for a read, which a paused session does not do.
    SSL_CTX_set_options(tls->m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_num_tickets(tls->m_ctx, 0);
    return tls;
}

TlsServerContext::~TlsServerContext()
{
    SSL_CTX_free(m_ctx);
}

std::unique_ptr<SessionTransport> SessionTransport::plain(int fd)
{
    return std::make_unique<PlainTransport>(fd);
}

std::unique_ptr<SessionTransport> SessionTransport::tls(int fd, const TlsServerContext &context)
{
    return std::make_unique<TlsTransport>(fd, context);
}
