#pragma once

#include <QString>

// Secrets kept at rest (passwords in the registry stand-in): sealed with a per-machine key file
// and stored with a prefix that marks them as protected. A clear value left by an earlier
// installation is still read as it stands.
//
// Stored form: "enc1:" + base64(24-byte nonce | XSalsa20-Poly1305 secretbox of the UTF-8 text).
// The key file holds 32 random bytes, mode 0600; it is made on the first protect() (its folder
// too) and never on unprotect(), where a missing key can open nothing.
namespace secrets {

// The key file: the path set with setKeyFilePath, else QM_SECRET_KEY when set, otherwise
// secret.key in the user's config folder.
QString keyFilePath();
void setKeyFilePath(const QString &path);   // tests; an empty path goes back to the default

bool isProtected(const QString &stored);
// Empty text stays empty. Returns an empty string and sets error when the key cannot be had.
QString protect(const QString &clear, QString *error = nullptr);
// A protected value is opened; a clear legacy value comes back unchanged. false on a bad value or key.
bool unprotect(const QString &stored, QString *clear, QString *error = nullptr);

} // namespace secrets
