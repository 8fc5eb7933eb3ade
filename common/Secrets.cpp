/*
 * Seals short texts with a secret key kept in a file and opens them again. protect() obtains the
 * key through loadKey(), which may create the file, and unprotect() reverses the steps, passing
 * text without the prefix straight through. readRegistryValue() and writeRegistryValue() connect
 * the two with a Registry. The key is read from disk for each use and wiped afterwards; the only
 * state kept between calls is the path override, guarded by pathMutex.
 */
#include "common/Secrets.h"

#include "common/Registry.h"
#include "common/Sodium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringDecoder>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace secrets {

namespace {

// Changing this would make values already stored read as clear text, since isProtected() looks at
// nothing else.
const QString prefix = QStringLiteral("enc1:");
constexpr qsizetype keySize = crypto_secretbox_KEYBYTES;

QMutex pathMutex;
QString pathOverride;

// Wiped when it goes out of scope, so the key does not linger on the stack.
struct Key
{
    // Left uninitialized: the content counts only after readKey() or randombytes_buf() has filled
    // it.
    unsigned char bytes[keySize];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool readKey(const QString &path, Key &key, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read the secret key file %1: %2").arg(path, file.errorString()));
        return false;
    }
    // One byte more than a key is asked for, so a file that is too long yields 33 bytes and is
    // refused just like a short one.
    const QByteArray bytes = file.read(keySize + 1);
    if (bytes.size() != keySize) {
        setError(error, QStringLiteral("The secret key file %1 is damaged (it must hold %2 bytes)").arg(path).arg(keySize));
        return false;
    }
    std::memcpy(key.bytes, bytes.constData(), keySize);
    return true;
}

// Writes a fresh key to a private temporary file and links it into place: link() never replaces
// an existing file, so when two processes race for the first key, both end up using the winner's.
bool createKey(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        setError(error, QStringLiteral("Cannot create the folder of the secret key file %1").arg(path));
        return false;
    }
    // The temporary file lies in the same folder because link() cannot cross file systems.
    // mkstemp() writes the final name into this array, which link() and unlink() then use.
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temp.data());   // mode 0600
    if (fd < 0) {
        setError(error, QStringLiteral("Cannot create the secret key file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    Key key;
    randombytes_buf(key.bytes, sizeof key.bytes);
    // The bytes are flushed to disk before the file gets its real name, so that name does not
    // appear for a half-written key.
    const bool written = ::write(fd, key.bytes, sizeof key.bytes) == ssize_t(sizeof key.bytes) && ::fsync(fd) == 0;
    // Saved at once, because close() may set errno itself.
    const int writeErrno = errno;
    ::close(fd);
    bool ok = false;
    if (!written) {
        setError(error, QStringLiteral("Cannot write the secret key file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(writeErrno))));
    } else if (::link(temp.constData(), QFile::encodeName(path).constData()) == 0 || errno == EEXIST) {
        // EEXIST counts as success: another process was first. No key is handed back from here;
        // loadKey() reads whichever file now stands at path.
        ok = true;
    } else {
        setError(error, QStringLiteral("Cannot create the secret key file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::unlink(temp.constData());
    // Only the temporary name is gone by now; a linked key lives on under path.
    return ok;
}

bool loadKey(bool createWhenMissing, Key &key, QString *error)
{
    // libsodium must be initialized before the random and secretbox functions are used, and every
    // use of a key passes through here.
    if (!ensureSodium()) {
        setError(error, QStringLiteral("The cryptography library cannot start"));
        return false;
    }
    const QString path = keyFilePath();
    if (!QFileInfo::exists(path)) {
        if (!createWhenMissing) {
            setError(error, QStringLiteral("The secret key file %1 is missing").arg(path));
            return false;
        }
        if (!createKey(path, error))
            return false;
    }
    return readKey(path, key, error);
}

} // namespace

QString keyFilePath()
{
    {
        // The lock has its own block, so the environment and the registry path are looked up
        // without holding it.
        QMutexLocker lock(&pathMutex);
        if (!pathOverride.isEmpty())
            return pathOverride;
    }
    const QString fromEnv = qEnvironmentVariable("QM_SECRET_KEY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QFileInfo(Registry::defaultPath()).absoluteDir().filePath(QStringLiteral("secret.key"));
}

void setKeyFilePath(const QString &path)
{
    QMutexLocker lock(&pathMutex);
    pathOverride = path;
}

bool isProtected(const QString &stored)
{
    return stored.startsWith(prefix);
}

QString protect(const QString &clear, QString *error)
{
    setError(error, {});
    if (clear.isEmpty())
        return {};
    // Reached only for text that is not empty, so protecting an empty value creates no key file.
    Key key;
    if (!loadKey(true, key, error))
        return {};
    QByteArray plain = clear.toUtf8();
    // Nonce, tag and text follow each other: 24 + 16 + 5 = 45 bytes for a text of five bytes,
    // which become 60 base64 characters after the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A nonce must not repeat under one key. A fresh random one each time also makes equal texts
    // seal to different values.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key.bytes);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return prefix + QString::fromLatin1(sealed.toBase64());
}

bool unprotect(const QString &stored, QString *clear, QString *error)
{
    setError(error, {});
    // Emptied up front, so a failure never leaves the caller's old text in place.
    if (clear)
        clear->clear();
    if (!isProtected(stored)) {
        if (clear)
            *clear = stored;
        return true;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &sealed = decoded.decoded;
    // Exactly 40 bytes still pass, as sealed empty text would have that length. Anything shorter
    // would make the size of plain negative further down.
    if (!decoded || sealed.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        setError(error, QStringLiteral("The protected value is damaged"));
        return false;
    }
    Key key;
    if (!loadKey(false, key, error))
        return false;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const qsizetype cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    // cipherSize includes the tag: from 45 sealed bytes 21 remain after the nonce, and 5 after the
    // tag.
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherSize), nonce, key.bytes) != 0) {
        setError(error, QStringLiteral("The protected value cannot be opened with the key in %1 (damaged, or sealed with another key)")
                            .arg(keyFilePath()));
        return false;
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back and wait for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    if (utf8.hasError()) {
        setError(error, QStringLiteral("The protected value is damaged"));
        return false;
    }
    if (clear)
        *clear = text;
    return true;
}

QString readRegistryValue(const Registry &registry, const QString &key, const QString &name, QString *error)
{
    QString clear;
    // The result needs no look: on failure clear stays empty and error holds the reason.
    unprotect(registry.readString(key, name), &clear, error);
    return clear;
}

bool writeRegistryValue(Registry &registry, const QString &key, const QString &name, const QString &clear,
                        QString *error)
{
    const QString stored = protect(clear, error);
    // Sealed text starts with the prefix, so an empty result for a text that is not empty can only
    // mean failure. The old registry value then stays.
    if (stored.isEmpty() && !clear.isEmpty())
        return false;
    if (!registry.writeString(key, name, stored)) {
        setError(error, registry.errorString());
        return false;
    }
    return true;
}

} // namespace secrets
