#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>

#include <atomic>
#include <optional>

// Operator logins of the whole server: password checks, resumable login tokens, the throttling of
// repeated failures, and the one database connection that serves connections not yet logged in.
namespace serverlogin {

// An Argon2id check takes tens of milliseconds and 64 MiB, so only a few run at once, and only
// PerAddressChecks of them for one client address; the others wait their turn, the addresses
// with the fewest failures first (a real counter's login does not wait behind guesses). While
// waiting, `cancelled` is looked at every few milliseconds: true gives up and returns nullopt. An
// empty stored value (used for unknown operators, so that they cost the same) never verifies.
//
// `who` names what is checked (operatorKey(), unknownOperatorKey(), a member card): failures
// count per address and `who` across connections, and per `who` across addresses (throttle
// below). A check that must wait is not made: the answer is nullopt at once with `waitMs` set.
struct Check
{
    std::optional<bool> verified;   // nullopt: not checked (cancelled, or held back)
    qint64 waitMs = 0;              // > 0: held back for this long
};
Check checkPassword(const QString &stored, const QString &typed, const QString &address, const QString &who,
                    const std::atomic_bool &cancelled);
int maxConcurrentChecks();
inline constexpr int PerAddressChecks = 2;
// What the failures of an operator's password checks count under: its row, whatever case the
// number was typed in; for a number no operator has, the number as the database compares it.
QString operatorKey(qint64 autId);
QString unknownOperatorKey(const QString &typed);

// Failed password checks, counted per client address and per operator (or member card) across
// connections, per address for all of them together, and per operator across all addresses (not
// held against an address the operator has logged in from). Past a few, the next check waits a
// time that doubles with every further failure; a success clears its address's counts.
namespace throttle {

inline constexpr int FreeFailures = 5;             // per address and operator
inline constexpr int FreeFailuresPerAddress = 30;  // per address, all operators together
inline constexpr int FreeFailuresPerOperator = 20; // per operator, all addresses together
inline constexpr int FirstWaitMs = 1000;           // then doubling
inline constexpr int LongestWaitMs = 60000;

// How long a check of `who` from `address` must wait; 0: it may run now.
qint64 waitFor(const QString &address, const QString &who);
// The failures of `address`, all operators together (the order of the check queue).
int failures(const QString &address);
void failed(const QString &address, const QString &who);
void succeeded(const QString &address, const QString &who);
// Tests: forget every count.
void reset();

// The addresses operators have logged in from are kept in `path` (read now, written when a new
// one logs in or a known one again after a day), so that right after a restart the operator's own
// counter is still not held back by guesses from elsewhere. Entries not used for half a year go.
void keepTrustIn(const QString &path);

} // namespace throttle

// A token lets a client that lost its connection log in again without asking the operator. It
// ends after a day, when the operator's B_User row changes in any way (password, rights, deletion),
// and when the database is restored, repaired or cleared (forgetTokens()).
inline constexpr qint64 TokenLifeMs = 24 * 60 * 60 * 1000;
QString issueToken(qint64 userAutId, const QByteArray &rowFingerprint);
struct TokenOwner
{
    qint64 userAutId = 0;
    QByteArray rowFingerprint;
};
std::optional<TokenOwner> tokenUser(const QString &token);
void forgetToken(const QString &token);
void forgetTokens();

// The operator rows as the login sees them, read on one connection per database shared by every
// connection that has not logged in yet (they hold no database connection of their own).
struct Operator
{
    QCborMap row;              // the B_User row without its password, as the protocol sends it
    qint64 autId = 0;
    bool isSys = false;
    QString storedPassword;
    QByteArray fingerprint;    // of the whole row, password included
};

// IIT of the first S_Sys row by Aut_ID; 0 when there is none or it cannot be read.
int dbVersion(const QString &databasePath);
// Exactly one B_User row with that U_ID gives true; false with `error` empty when there is not
// exactly one, with `error` set when the database failed.
bool findOperator(const QString &databasePath, const QString &user, Operator *found, QString *error);
bool operatorById(const QString &databasePath, qint64 autId, Operator *found);
// Before the database file is replaced: the shared connections close (they open again on use).
void releaseDatabases();

} // namespace serverlogin
