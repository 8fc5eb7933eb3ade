#include "common/Password.h"

#include "common/Sodium.h"

#include <QByteArray>
#include <QRegularExpression>

#include <sodium.h>

namespace password {

namespace {

// A stored value comes from the database, so a damaged or planted one must not make a login
// allocate gigabytes or run for minutes: only the cost make() writes is taken, with room for a
// second pass.
constexpr qulonglong MostMemoryKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
constexpr qulonglong MostPasses = 2 * crypto_pwhash_OPSLIMIT_INTERACTIVE;

bool costIsBounded(const QByteArray &stored)
{
    static const QRegularExpression params(QStringLiteral(
        R"(^\$argon2id?\$v=\d+\$m=(\d{1,10}),t=(\d{1,10}),p=(\d{1,3})\$)"));
    const auto m = params.match(QString::fromLatin1(stored));
    if (!m.hasMatch())
        return false;
    const qulonglong memKiB = m.captured(1).toULongLong();
    const qulonglong ops = m.captured(2).toULongLong();
    const qulonglong lanes = m.captured(3).toULongLong();
    return memKiB > 0 && memKiB <= MostMemoryKiB && ops > 0 && ops <= MostPasses
        && lanes == 1;   // the only lane count libsodium writes or reads
}

} // namespace

QString make(const QString &password)
{
    if (!ensureSodium())
        return {};
    const QByteArray clear = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, clear.constData(), static_cast<unsigned long long>(clear.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};   // out of memory; an empty value never verifies, so nothing is weakened
    return QString::fromLatin1(out);
}

bool verify(const QString &stored, const QString &typed)
{
    if (stored.isEmpty() || stored.size() >= int(crypto_pwhash_STRBYTES) || !ensureSodium())
        return false;
    const QByteArray hash = stored.toLatin1();
    if (QString::fromLatin1(hash) != stored || !costIsBounded(hash))
        return false;
    const QByteArray clear = typed.toUtf8();
    // The library compares in constant time; hash is NUL-terminated by QByteArray.
    return crypto_pwhash_str_verify(hash.constData(), clear.constData(),
                                    static_cast<unsigned long long>(clear.size())) == 0;
}

} // namespace password
