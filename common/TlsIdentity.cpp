/*
 * Finds or creates a TLS certificate with its key, and turns certificates into fingerprints that
 * can be compared. ensure() settles the two paths and calls makeSelfSigned() when neither default
 * file exists; that builds the pair in memory with OpenSSL and passes the PEM text to writeNew().
 * fingerprint() gives upper-case hex without separators, grouped() adds colons for reading, and
 * normalized() brings typed text back to the bare form. Nothing is kept between calls: the files
 * on disk decide what happens.
 */
#include "TlsIdentity.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace tlsidentity {

namespace {

// The free function is part of the type, so the smart pointers below need no deleter argument and
// release their OpenSSL object on every return path.
template <typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// BIO_get_mem_data() points into the BIO's own buffer; the bytes are copied so that they outlive
// the BIO.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// Written under a temporary name and renamed, so that a crash leaves no half file; created with
// its final mode, so a key is never readable by others for a moment.
bool writeNew(const QString &path, const QByteArray &bytes, int mode, QString *error)
{
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray native = QFile::encodeName(temporary);
    ::unlink(native.constData());
    // O_EXCL fails on an existing name, hence the unlink of a leftover temporary file first. A new
    // file is also what makes `mode` count: open() ignores it for one that exists.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = QStringLiteral("Cannot write %1: %2").arg(temporary, qt_error_string(errno));
        return false;
    }
    qsizetype done = 0;
    // write() may take fewer bytes than asked: of 300 bytes with 200 taken, the next call starts
    // at offset 200 and asks for 100.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = QStringLiteral("Cannot write %1: %2").arg(temporary, qt_error_string(errno));
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += n;
    }
    // The bytes must reach the disk before the final name points at them. If fsync() fails, the
    // rename is not tried and `path` stays as it was.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, qt_error_string(errno));
        ::unlink(native.constData());
        return false;
    }
    return true;
}

} // namespace

bool makeSelfSigned(const QString &certificateFile, const QString &keyFile, const QString &commonName, QString *error)
{
    // The rename in writeNew() would replace an existing file, so either one being there ends the
    // call before a key is made.
    if (QFileInfo::exists(certificateFile) || QFileInfo::exists(keyFile)) {
        *error = QStringLiteral("%1 or %2 exists already").arg(certificateFile, keyFile);
        return false;
    }
    PKey key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert) {
        *error = QStringLiteral("Cannot make a TLS key");
        return false;
    }
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1) {
        *error = QStringLiteral("Cannot make a TLS certificate serial");
        return false;
    }
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> number(BN_bin2bn(random, sizeof random, nullptr));
    // Bit 127 is the top bit of the 16 bytes; with it clear the serial is encoded without an extra
    // leading zero byte.
    BN_clear_bit(number.get(), 127);   // a positive serial
    X509_set_version(cert.get(), 2);
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get()));
    // Valid from a day ago, so that a peer whose clock runs somewhat behind accepts it, until
    // 36500 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_time_adj_ex(X509_getm_notAfter(cert.get()), 36500, 0, nullptr);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // The signature covers the fields set above, so signing comes after all of them.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        *error = QStringLiteral("Cannot sign the TLS certificate");
        return false;
    }
    // The key is written without a passphrase; its file mode is what keeps other users from
    // reading it.
    Bio keyOut(BIO_new(BIO_s_mem()));
    Bio certOut(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
        || !PEM_write_bio_X509(certOut.get(), cert.get())) {
        *error = QStringLiteral("Cannot write the TLS certificate");
        return false;
    }
    // The key first: a certificate without its key would be taken for a whole pair next time.
    return writeNew(keyFile, bioBytes(keyOut.get()), 0600, error) && writeNew(certificateFile, bioBytes(certOut.get()), 0644, error);
}

bool ensure(const QString &folder, QString *certificateFile, QString *keyFile, QString *error)
{
    // Paths given by the caller must both exist already; nothing is generated there.
    if (!certificateFile->isEmpty() && !keyFile->isEmpty()) {
        if (QFileInfo::exists(*certificateFile) && QFileInfo::exists(*keyFile))
            return true;
        *error = QStringLiteral("The TLS certificate %1 or its key %2 does not exist").arg(*certificateFile, *keyFile);
        return false;
    }
    const QDir dir(folder);
    *certificateFile = dir.filePath(QLatin1String(CertificateFileName));
    *keyFile = dir.filePath(QLatin1String(KeyFileName));
    const bool haveCert = QFileInfo::exists(*certificateFile);
    const bool haveKey = QFileInfo::exists(*keyFile);
    if (haveCert && haveKey)
        return true;
    if (haveCert != haveKey) {
        // Never replaced silently: clients have pinned the certificate there is.
        *error = QStringLiteral("%1 is there without %2").arg(haveCert ? *certificateFile : *keyFile, haveCert ? *keyFile : *certificateFile);
        return false;
    }
    return makeSelfSigned(*certificateFile, *keyFile, QStringLiteral("QMServer"), error);
}

// Accepts PEM or DER. The digest is taken over the DER form, so both encodings of one certificate
// give the same 64 characters; unreadable input gives an empty result.
QByteArray fingerprint(const QByteArray &certificate)
{
    QSslCertificate cert(certificate, QSsl::Pem);
    if (cert.isNull())
        cert = QSslCertificate(certificate, QSsl::Der);
    if (cert.isNull())
        return {};
    return cert.digest(QCryptographicHash::Sha256).toHex().toUpper();
}

QByteArray fingerprintOfFile(const QString &certificateFile)
{
    QFile file(certificateFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fingerprint(file.readAll());
}

// "A1B2C3" becomes "A1:B2:C3"; an odd last character is dropped.
QString grouped(const QByteArray &fingerprint)
{
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < fingerprint.size(); i += 2)
        pairs << QString::fromLatin1(fingerprint.mid(i, 2));
    return pairs.join(u':');
}

// "a1:b2 c3" becomes "A1B2C3", the form fingerprint() returns. Characters are not checked to be
// hex digits; one outside Latin-1 becomes a zero byte, which matches no fingerprint.
QByteArray normalized(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        if (c == u':' || c.isSpace())
            continue;
        out.append(c.toUpper().toLatin1());
    }
    return out;
}

} // namespace tlsidentity
