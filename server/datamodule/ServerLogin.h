#pragma once

#include <QString>

#include <atomic>
#include <optional>

// Operator logins of the whole server: password checks, resumable login tokens and the
// slowing down of repeated failures.
namespace serverlogin {

// An Argon2id check takes tens of milliseconds and 64 MiB, so only a few run at once; the others
// wait their turn (they are queued, not refused). While waiting, `cancelled` is looked at every
// few milliseconds: true gives up and returns nullopt. An empty stored value (used for unknown
// operators, so that they cost the same) never verifies.
std::optional<bool> verifyPassword(const QString &stored, const QString &typed, const std::atomic_bool &cancelled);
int maxConcurrentChecks();

// How long a connection waits before answering its n-th failed login in a row (n >= 1).
int failureDelayMs(int consecutiveFailures);

// A token names the operator (B_User.Aut_ID) of a successful login until the server stops.
QString issueToken(qint64 userAutId);
std::optional<qint64> tokenUser(const QString &token);

} // namespace serverlogin
