#include "AdminConfirmation.h"

#include "common/Password.h"
#include "common/SqliteDb.h"

AdminConfirmation::Outcome AdminConfirmation::check(SqliteDb &db, const QString &number, const QString &password,
                                                    QString *error)
{
    if (number.isEmpty())
        return Outcome::NumberMissing;
    if (password.isEmpty())
        return Outcome::PasswordMissing;
    DataPacket rows;
    const bool read = db.query(QStringLiteral("select U_PWD from B_User where U_ID=? and isSys=true"), {number},
                               &rows, error);
    // Two system operators sharing a number cannot tell who confirms: neither does.
    if (read && rows.rows.size() == 1 && password::verify(rows.rows.first().value(0).toString(), password)) {
        m_failures = 0;
        return Outcome::Confirmed;
    }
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
    const int doublings = qMin(m_failures - 1, 16);
    return int(qMin<qint64>(qint64(m_baseDelayMs) << doublings, MaxDelayMs));
}
