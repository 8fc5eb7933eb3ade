#pragma once

#include <QString>

// Stored passwords (operators, members, administrators): Argon2id hashes. Callers never read a
// password back; they verify what was typed against what is stored.
namespace password {

// A fresh salt every time, so two makes of one password differ. Empty only when the hash could
// not be made (out of memory); callers must not store that.
QString make(const QString &password);
// Exact (case and length count) and constant time. An empty or malformed stored value never verifies.
bool verify(const QString &stored, const QString &typed);

} // namespace password
