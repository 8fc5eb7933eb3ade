#pragma once

#include <QString>

class Registry;

// Secrets kept at rest (passwords in the registry stand-in): sealed with a per-machine key file
// and stored with a prefix that marks them as protected. A clear value left by an earlier
// installation is still read as it stands.
//
// Stored form: "enc1:" + base64(24-byte nonce | XSalsa20-Poly1305 secretbox of the UTF-8 text).
// The key file holds 32 random bytes, mode 0600; it is made on the first protect() (its folder
// too) and never on unprotect(), where a missing key can open nothing.
namespace secrets {

// The key file: the path set with setKeyFilePath, else QM_SECRET_KEY when set, otherwise
// secret.key beside the registry stand-in's file (QM_REGISTRY's folder, or QM/ in the user's config).
QString keyFilePath();
void setKeyFilePath(const QString &path);   // tests; an empty path goes back to the default

bool isProtected(const QString &stored);
// Empty text stays empty. Returns an empty string and sets error when the key cannot be had.
QString protect(const QString &clear, QString *error = nullptr);
// A protected value is opened; a clear legacy value comes back unchanged. false on a bad value or key.
bool unprotect(const QString &stored, QString *clear, QString *error = nullptr);

// Passwords kept in the registry stand-in. A value is read back as text, a clear legacy value as
// it stands; absent or unreadable reads as empty (with the reason in error). A write always stores
// the protected form, so a legacy value is protected at its next write; when it cannot be
// protected nothing is written and false comes back. An empty value is written as empty.
QString readRegistryValue(const Registry &registry, const QString &key, const QString &name,
                          QString *error = nullptr);
bool writeRegistryValue(Registry &registry, const QString &key, const QString &name,
                        const QString &clear, QString *error = nullptr);

} // namespace secrets
