/*
 * Checks an administrator's number and password against stored hashes and works out the wait
 * before the next try. The hashes come through a lookup function, so one check serves different
 * databases. Each check that reaches the lookup resets or raises the failure count, from which
 * delayMs derives the wait; the waiting itself is left to the caller.
 */
#include "AdminConfirmation.h"

#include "common/Password.h"
#include "common/SqliteDb.h"

AdminConfirmation::Outcome AdminConfirmation::check(SqliteDb &db, const QString &number, const QString &password,
                                                    QString *error)
{
    return check(shopLookup(db), number, password, error);
}

AdminConfirmation::Lookup AdminConfirmation::shopLookup(SqliteDb &db)
{
    // Holds the database by reference, so it must outlive the returned function.
    return [&db](const QString &number, QStringList *hashes, QString *error) {
        DataPacket rows;
        if (!db.query(QStringLiteral("select U_PWD from B_User where U_ID=? and isSys=true"), {number}, &rows, error))
            return false;
        for (const auto &row : std::as_const(rows.rows))
            hashes->append(row.value(0).toString());
        return true;
    };
}

AdminConfirmation::Outcome AdminConfirmation::check(const Lookup &lookup, const QString &number,
                                                    const QString &password, QString *error)
{
    // Missing input returns before the count is touched, so it adds no delay.
    if (number.isEmpty())
        return Outcome::NumberMissing;
    if (password.isEmpty())
        return Outcome::PasswordMissing;
    QStringList hashes;
    const bool read = lookup(number, &hashes, error);
    // Two administrators sharing a number cannot tell who confirms: neither does.
    if (read && hashes.size() == 1 && password::verify(hashes.first(), password)) {
        m_failures = 0;
        return Outcome::Confirmed;
    }
    // A failed lookup counts as a failed try too.
    ++m_failures;
    return Outcome::Refused;
}

QString AdminConfirmation::message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Confirmed:
        return {};
    case Outcome::NumberMissing:
        return QStringLiteral("请输入管理员编号！");
    case Outcome::PasswordMissing:
        return QStringLiteral("请输入管理员口令！");
    case Outcome::Refused:
        return QStringLiteral("管理员编号或口令错误！");
    }
    return {};
}

int AdminConfirmation::delayMs() const
{
    if (m_failures == 0 || m_baseDelayMs <= 0)
        return 0;
    // With a base of 500, failures 1, 2 and 5 give 500, 1000 and 8000 ms, and from the sixth on
    // 16000. Limiting the doublings keeps the 64-bit shift from overflowing after many failures.
    const int doublings = qMin(m_failures - 1, 16);
    return int(qMin<qint64>(qint64(m_baseDelayMs) << doublings, MaxDelayMs));
}
