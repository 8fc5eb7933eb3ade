#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class SqliteDb;

// The administrator confirmation before data is cleared: the number of exactly one system
// operator (B_User.isSys) and that operator's password.
class AdminConfirmation
{
public:
    enum class Outcome { Confirmed, NumberMissing, PasswordMissing, Refused };

    // The stored hashes of the administrators with that number; false when the look-up failed.
    using Lookup = std::function<bool(const QString &number, QStringList *hashes, QString *error)>;

    // `error` gets the database error when the look-up itself failed (the outcome is Refused).
    Outcome check(SqliteDb &db, const QString &number, const QString &password, QString *error = nullptr);
    Outcome check(const Lookup &lookup, const QString &number, const QString &password, QString *error = nullptr);
    // The system operators (B_User.isSys) of the shop database.
    static Lookup shopLookup(SqliteDb &db);
    static QString message(Outcome outcome);

    // Failed tries in a row; a confirmation starts the count again.
    int failures() const { return m_failures; }
    // How long the window waits before it takes the next try: doubling from the base with each
    // failure in a row, capped, so guessing passwords at the counter gets slow.
    int delayMs() const;
    void setBaseDelayMs(int ms) { m_baseDelayMs = ms; }

    static constexpr int DefaultBaseDelayMs = 500;
    static constexpr int MaxDelayMs = 16000;

private:
    int m_failures = 0;
    int m_baseDelayMs = DefaultBaseDelayMs;
};
