// The member reminders' queries on a big shop (not a test).
//
//   bench_reminders TEMPLATE [MEMBERS]
//       copies the shop template (build/app/template/QMTemplate) to a temporary folder, adds
//       MEMBERS (default 200000) members with birthdays, lunar birthdays and limited validity
//       spread over the years, and times each reminder query with the schema's indexes and again
//       without them (every member read), as the window runs it for 2026-12-17.

#include "client/member/MemberReminders.h"
#include "common/SqliteDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Adds the rows in one transaction, so an insert that fails rolls back the earlier ones too. Its
// error text stays local, which is why the failing row is printed here and not by main.
bool fill(SqliteDb &db, int members)
{
    // A fixed seed gives the same draws on each run, so runs with equal MEMBERS time the same
    // shop. Adding or moving a draw shifts every value after it.
    QRandomGenerator random(26);
    QString error;
    db.begin();
    const QString sql = QStringLiteral(
        "insert into P_VIP (P_VIP, VIPName, VIPType, VIPClass, VIPStatus, VIPMobile, VIPAdress, VIPRemark, VIPMoney, "
        "VIPBirthDate, VIPNMonth, VIPNDay, JoinDate, isXQ, EndDate) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    const QDate today(2026, 12, 17);
    for (int i = 0; i < members; ++i) {
        // bounded(10) gives 0 to 9, so about 80% of the members get a birthday and about 30% a
        // lunar one. The draws are independent: one member may have both, or neither.
        const bool hasBirthday = random.bounded(10) < 8;
        const bool hasLunar = random.bounded(10) < 3;
        const bool limited = random.bounded(10) < 3;
        // 365 * 70 is 25550, so the births run from 1940-01-01 to the middle of December 2009.
        const QDate birth = QDate(1940, 1, 1).addDays(random.bounded(365 * 70));
        // The order must match the column list of the insert. Inside braces the draws run from
        // left to right, which keeps them repeatable. EndDate falls from 730 days before the fixed
        // date to 729 after it, and is filled even where isXQ is false.
        const QVariantList values = {
            QStringLiteral("M%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("会员%1").arg(i), QStringLiteral("储值卡"),
            QStringLiteral("普通会员"), QStringLiteral("正常使用"), QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("某市某区某路%1号").arg(i % 997), QStringLiteral("备注%1").arg(i), double(random.bounded(100000)) / 100,
            hasBirthday ? QVariant(QDateTime(birth, QTime(0, 0))) : QVariant(),
            hasLunar ? QVariant(random.bounded(12) + 1) : QVariant(), hasLunar ? QVariant(random.bounded(30) + 1) : QVariant(),
            QDateTime(today.addDays(-random.bounded(365 * 3)), QTime(0, 0)), limited,
            QDateTime(today.addDays(random.bounded(365 * 4) - 365 * 2), QTime(0, 0))};
        if (!db.exec(sql, values, nullptr, &error)) {
            std::fprintf(stderr, "row %d: %s\n", i, qPrintable(error));
            db.rollback();
            return false;
        }
    }
    return db.commit(&error);
}

void measure(SqliteDb &db, const char *what, const member::ReminderQuery &q)
{
    DataPacket plan;
    // The plan is asked with the same parameters as the query itself, and outside the timed part.
    db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + q.sql, q.params, &plan);
    QStringList steps;
    for (const Row &row : plan.rows)
        steps << row.value(plan.indexOf(QStringLiteral("detail"))).toString();
    const int runs = 20;
    qsizetype rows = 0;
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        // A new packet for each pass keeps the rows of the pass before out of the count, and the
        // cost of filling it belongs to the time.
        DataPacket result;
        QString error;
        if (!db.query(q.sql, q.params, &result, &error)) {
            std::fprintf(stderr, "%s: %s\n", what, qPrintable(error));
            return;
        }
        rows = result.rows.size();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / runs;
    std::printf("  %-32s %6lld rows %9.2f ms   %s\n", what, qlonglong(rows), ms, qPrintable(steps.join(QStringLiteral(" | "))));
}

void timeAll(SqliteDb &db)
{
    // This must stay the date fill() spreads its rows around, or the ranges would miss the
    // generated data.
    const QDate today(2026, 12, 17);
    measure(db, "solar birthdays, 16 days", member::birthdayQuery(true, member::solarBirthdayRanges(today, 16)));
    measure(db, "lunar birthdays, 3 days", member::birthdayQuery(false, member::lunarBirthdayRanges(today, 3)));
    measure(db, "cards ending within 30 days", member::expiringQuery(today));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s TEMPLATE [MEMBERS]\n", argv[0]);
        return 2;
    }
    // Text that is no number reads as 0, which adds no members.
    const int members = args.size() > 2 ? args[2].toInt() : 200000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DEZire.db"));
    if (!QFile::copy(args[1], path)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(args[1]));
        return 1;
    }
    // The copy takes over the template's permissions, so a read-only template would give a file
    // that cannot be opened for writing.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    SqliteDb db;
    QString error;
    if (!db.open(path, SqliteDb::OpenMode::ReadWrite, &error) || !fill(db, members)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("%d members\nwith the indexes:\n", members);
    timeAll(db);
    db.close();
    if (!db.open(path, SqliteDb::OpenMode::ReadWrite, &error))
        return 1;
    // A failed drop is only printed. The plan beside each figure still shows whether an index was
    // used.
    for (const char *index : {"P_VIP_BirthMonthDay", "P_VIP_NBirthMonthDay", "P_VIP_isXQ_EndDate"})
        if (!db.execNative(QStringLiteral("DROP INDEX %1").arg(QLatin1String(index)), &error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
    std::printf("without them:\n");
    timeAll(db);
    return 0;
}
