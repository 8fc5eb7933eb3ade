// What an operator waits for on a shop of three years, QMServer and PostgreSQL side by side on the
// same data and indexes (not a test). bench/bigshop.sh runs it; see bench/README.md.
//
//   bench_bigshop PORT PASSWORD PGPORT [BUSY_CARD]
//
// Every case runs five times alone (median and slowest), then on four connections at once (each
// connection's time). QMServer is asked as the counter asks it (the first page of 100 rows, with
// the count and sums when the case needs them); PostgreSQL gets the same statements over libpq,
// the first page as "limit 100" and the count and sums as one more statement.
#include "common/ServerConnection.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct Case
{
    QString title;
    // QMServer: the statement, its parameters, the page size (0: every row) and the totals.
    QString qm;
    QVariantList params;
    int page = 100;
    bool count = false;
    QStringList sums;
    // PostgreSQL: the statements run one after another ($1... for the parameters).
    QStringList pg;
};

struct QmClient
{
    quint16 port;
    QString password;
    bool run(const Case &c, double *ms, QString *error) const
    {
        ServerConnection conn;
        if (!conn.connectToServer(QStringLiteral("127.0.0.1"), port, error) || !conn.login(QStringLiteral("00"), password, error))
            return false;
        return runOn(conn, c, ms, error);
    }
    static bool runOn(ServerConnection &conn, const Case &c, double *ms, QString *error)
    {
        QElapsedTimer t;
        t.start();
        DataPacket rows;
        if (c.page > 0 || c.count || !c.sums.isEmpty()) {
            ServerConnection::OpenOptions options;
            options.pageSize = c.page;
            options.count = c.count;
            options.sums = c.sums;
            ServerConnection::Page info;
            if (!conn.open(QStringLiteral("DPSQL"), c.qm, c.params, options, &rows, &info, error))
                return false;
            *ms = t.nsecsElapsed() / 1e6;
            if (info.cursor)
                conn.closeCursor(info.cursor);
            return true;
        }
        if (!conn.open(QStringLiteral("DPSQL"), c.qm, c.params, &rows, error))
            return false;
        *ms = t.nsecsElapsed() / 1e6;
        return true;
    }
};

struct PgClient
{
    QByteArray conninfo;
    bool run(const Case &c, double *ms, QString *error) const
    {
        PGconn *conn = PQconnectdb(conninfo.constData());
        if (PQstatus(conn) != CONNECTION_OK) {
            *error = QString::fromUtf8(PQerrorMessage(conn));
            PQfinish(conn);
            return false;
        }
        const bool ok = runOn(conn, c, ms, error);
        PQfinish(conn);
        return ok;
    }
    static bool runOn(PGconn *conn, const Case &c, double *ms, QString *error)
    {
        QList<QByteArray> values;
        for (const QVariant &v : c.params)
            values << v.toString().toUtf8();
        QElapsedTimer t;
        t.start();
        for (const QString &sql : c.pg) {
            const int n = int(sql.count(QLatin1Char('$')) > 0 ? values.size() : 0);
            QList<const char *> p;
            for (int i = 0; i < n; ++i)
                p << values[i].constData();
            PGresult *r = PQexecParams(conn, sql.toUtf8().constData(), n, nullptr, n ? p.constData() : nullptr, nullptr,
                                       nullptr, 0);
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok)
                *error = QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
            if (!ok)
                return false;
        }
        *ms = t.nsecsElapsed() / 1e6;
        return true;
    }
};

QString alone(const std::function<bool(double *, QString *)> &once)
{
    QList<double> ms;
    QString error;
    for (int i = 0; i < 5; ++i) {
        double m = 0;
        if (!once(&m, &error))
            return QStringLiteral("failed: ") + error;
        ms << m;
    }
    std::sort(ms.begin(), ms.end());
    return QStringLiteral("%1 ms (slowest %2)").arg(ms[2], 0, 'f', 1).arg(ms.last(), 0, 'f', 1);
}

QString together(const std::function<bool(double *, QString *)> &once)
{
    double ms[4] = {};
    bool ok[4] = {};
    QString errors[4];
    // Qt's threads: a connection's timers need one.
    QThread *threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = QThread::create([&, i] { ok[i] = once(&ms[i], &errors[i]); });
        threads[i]->start();
    }
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        if (!ok[i])
            return QStringLiteral("failed: ") + errors[i];
        out << QString::number(ms[i], 'f', 0);
    }
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.toDouble() < b.toDouble(); });
    return out.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        say(QStringLiteral("usage: bench_bigshop PORT PASSWORD PGPORT [BUSY_CARD]"));
        return 2;
    }
    const quint16 port = quint16(QString::fromLocal8Bit(argv[1]).toUInt());
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QByteArray pgInfo = "host=127.0.0.1 port=" + QByteArray(argv[3]) + " user=postgres dbname=postgres";
    const qint64 busy = argc > 4 ? QString::fromLocal8Bit(argv[4]).toLongLong() : 4;

    const QDate today = QDate::currentDate();
    const QString yearFrom = today.addDays(-364).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString monthFrom = today.addDays(-29).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString dayFrom = today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString until = today.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    const QString allFrom = today.addYears(-4).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");

    const QString r501 = QStringLiteral("select YID, YDate, P_VIP, VIPName, G_Name, GType, Amount, YPrice, Total, SFTotal, EName, "
                                        "Operator, EFD from D_YW where BID = 1 and YDate >= ? and YDate < ?");
    auto pgOf = [](const QString &sql) {
        int n = 0;
        QString out;
        for (const QChar ch : sql)
            out += ch == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(ch);
        return out;
    };
    const QString p501 = pgOf(r501);

    QList<Case> cases;
    cases << Case{QStringLiteral("member list, first page"), QStringLiteral("select * from P_VIP order by rowid"), {}, 100, false, {},
                  {QStringLiteral("select * from p_vip order by aut_id limit 100")}};
    cases << Case{QStringLiteral("member list, first page with the count and balance sum"),
                  QStringLiteral("select * from P_VIP order by rowid"), {}, 100, true, {QStringLiteral("VIPMoney")},
                  {QStringLiteral("select * from p_vip order by aut_id limit 100"),
                   QStringLiteral("select count(*), sum(vipmoney) from p_vip")}};
    cases << Case{QStringLiteral("member list sorted by 姓名"), QStringLiteral("select * from P_VIP order by VIPName, rowid"), {}, 100,
                  false, {}, {QStringLiteral("select * from p_vip order by vipname, aut_id limit 100")}};
    cases << Case{QStringLiteral("member list sorted by 姓名, descending"),
                  QStringLiteral("select * from P_VIP order by VIPName desc, rowid desc"), {}, 100, false, {},
                  {QStringLiteral("select * from p_vip order by vipname desc, aut_id desc limit 100")}};
    for (const auto &[field, text] : QList<std::pair<QString, QString>>{{QStringLiteral("VIPName"), QStringLiteral("伟英")},
                                                                        {QStringLiteral("VIPMobile"), QStringLiteral("88001")},
                                                                        {QStringLiteral("P_VIP"), QStringLiteral("12345")}})
        cases << Case{QStringLiteral("member list narrowed by %1 containing %2").arg(field, text),
                      QStringLiteral("select * from P_VIP where %1 like ? order by rowid").arg(field),
                      {QStringLiteral("%") + text + QStringLiteral("%")}, 100, false, {},
                      {QStringLiteral("select * from p_vip where %1 like $1 order by aut_id limit 100").arg(field.toLower())}};
    // The same as the list window asks it now: the rows picked by key from the column's index.
    for (const auto &[field, text] : QList<std::pair<QString, QString>>{{QStringLiteral("VIPMobile"), QStringLiteral("88001")},
                                                                        {QStringLiteral("P_VIP"), QStringLiteral("12345")}})
        cases << Case{QStringLiteral("member list narrowed by %1 containing %2, from its index").arg(field, text),
                      QStringLiteral("select * from P_VIP where rowid in (select rowid from P_VIP where %1 like ?) order by rowid").arg(field),
                      {QStringLiteral("%") + text + QStringLiteral("%")}, 100, false, {},
                      {QStringLiteral("select * from p_vip where aut_id in (select aut_id from p_vip where %1 like $1) order by aut_id "
                                      "limit 100").arg(field.toLower())}};
    cases << Case{QStringLiteral("report 501, a year: first rows"), r501 + QStringLiteral(" order by YDate"), {yearFrom, until}, 100,
                  false, {}, {p501 + QStringLiteral(" order by ydate limit 100")}};
    cases << Case{QStringLiteral("report 501, a year: count and sums"), r501, {yearFrom, until}, 1, true,
                  {QStringLiteral("Amount"), QStringLiteral("Total"), QStringLiteral("SFTotal")},
                  {QStringLiteral("select count(*), sum(amount), sum(total), sum(sftotal) from d_yw where bid = 1 and ydate >= $1 "
                                  "and ydate < $2")}};
    cases << Case{QStringLiteral("report 501, a month: first rows with count and sums"), r501 + QStringLiteral(" order by YDate"),
                  {monthFrom, until}, 100, true, {QStringLiteral("Amount"), QStringLiteral("Total"), QStringLiteral("SFTotal")},
                  {p501 + QStringLiteral(" order by ydate limit 100"),
                   QStringLiteral("select count(*), sum(amount), sum(total), sum(sftotal) from d_yw where bid = 1 and ydate >= $1 "
                                  "and ydate < $2")}};
    cases << Case{QStringLiteral("report 502, a year"),
                  QStringLiteral("select G_Name, GType, count(*) as Lines, sum(Amount) as Amount, sum(Total) as Total, sum(SFTotal) "
                                 "as SFTotal from D_YW where BID = 1 and YDate >= ? and YDate < ? group by G_Name, GType order by "
                                 "sum(Total) desc"),
                  {yearFrom, until}, 100, false, {},
                  {QStringLiteral("select g_name, gtype, count(*), sum(amount), sum(total), sum(sftotal) from d_yw where bid = 1 and "
                                  "ydate >= $1 and ydate < $2 group by g_name, gtype order by sum(total) desc limit 100")}};
    cases << Case{QStringLiteral("report 503, a year"),
                  QStringLiteral("select substr(YDate, 1, 10) as YDay, count(distinct YID) as Bills, count(*) as Lines, sum(Total) "
                                 "as Total, sum(SFTotal) as SFTotal from D_YW where BID = 1 and YDate >= ? and YDate < ? group by "
                                 "substr(YDate, 1, 10) order by substr(YDate, 1, 10)"),
                  {yearFrom, until}, 100, false, {},
                  {QStringLiteral("select ydate::date, count(distinct yid), count(*), sum(total), sum(sftotal) from d_yw where bid = 1 "
                                  "and ydate >= $1 and ydate < $2 group by ydate::date order by ydate::date limit 100")}};
    // Thirty days from today, over the year's end as two ranges of month * 100 + day, as the
    // reminders window asks.
    const QDate to = today.addDays(30);
    const int from = today.month() * 100 + today.day();
    const int until30 = to.month() * 100 + to.day();
    const QVariantList birthdayRanges = until30 >= from ? QVariantList{from, until30, 0, -1} : QVariantList{from, 1231, 101, until30};
    cases << Case{QStringLiteral("reminders: 30 days of solar birthdays"),
                  QStringLiteral("select * from P_VIP where CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) "
                                 "AS INTEGER) between ? and ? or CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+"
                                 "CAST(substr(VIPBirthDate,9,2) AS INTEGER) between ? and ?"),
                  birthdayRanges, 0, false, {},
                  {QStringLiteral("select * from p_vip where extract(month from vipbirthdate) * 100 + extract(day from vipbirthdate) "
                                  "between $1 and $2 or extract(month from vipbirthdate) * 100 + extract(day from vipbirthdate) "
                                  "between $3 and $4")}};
    cases << Case{QStringLiteral("busy card's history, three years, first page"),
                  QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ? order by YDate desc, Aut_ID desc"),
                  {busy, allFrom, until}, 100, false, {},
                  {QStringLiteral("select * from d_yw where vipaut_id = $1 and ydate >= $2 and ydate < $3 order by ydate desc, aut_id "
                                  "desc limit 100")}};
    cases << Case{QStringLiteral("busy card's history, three years, every line"),
                  QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ? order by YDate desc, Aut_ID desc"),
                  {busy, allFrom, until}, 0, false, {},
                  {QStringLiteral("select * from d_yw where vipaut_id = $1 and ydate >= $2 and ydate < $3 order by ydate desc, aut_id "
                                  "desc")}};
    cases << Case{QStringLiteral("busy card's last eight bills"),
                  QStringLiteral("select * from D_YW where YID in (select top 8 YID from D_YW where VIPAut_ID = ? group by YID order "
                                 "by max(YDate) desc, max(Aut_ID) desc) order by YDate desc, YID desc, Aut_ID"),
                  {busy}, 0, false, {},
                  {QStringLiteral("select * from d_yw where yid in (select yid from d_yw where vipaut_id = $1 group by yid order by "
                                  "max(ydate) desc, max(aut_id) desc limit 8) order by ydate desc, yid desc, aut_id")}};
    cases << Case{QStringLiteral("busy card's top-ups"),
                  QStringLiteral("select * from P_VIPMoney where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc"),
                  {busy, allFrom, until}, 100, false, {},
                  {QStringLiteral("select * from p_vipmoney where paut_id = $1 and p_date >= $2 and p_date < $3 order by p_date desc, "
                                  "aut_id desc limit 100")}};
    cases << Case{QStringLiteral("workbench's bill list: today, newest first, with its sum"),
                  QStringLiteral("select * from D_YW where (YDate >= ? and YDate < ? and BID = 1) order by YDate desc, rowid desc"),
                  {dayFrom, until}, 100, false, {QStringLiteral("Total")},
                  {QStringLiteral("select * from d_yw where ydate >= $1 and ydate < $2 and bid = 1 order by ydate desc, aut_id desc "
                                  "limit 100"),
                   QStringLiteral("select sum(total) from d_yw where ydate >= $1 and ydate < $2 and bid = 1")}};

    const QmClient qm{port, password};
    const PgClient pg{pgInfo};
    ServerConnection qmConn;
    QString error;
    if (!qmConn.connectToServer(QStringLiteral("127.0.0.1"), port, &error) || !qmConn.login(QStringLiteral("00"), password, &error)) {
        say(QStringLiteral("cannot connect to QMServer: ") + error);
        return 1;
    }
    PGconn *pgConn = PQconnectdb(pgInfo.constData());
    if (PQstatus(pgConn) != CONNECTION_OK) {
        say(QStringLiteral("cannot connect to PostgreSQL: ") + QString::fromUtf8(PQerrorMessage(pgConn)));
        return 1;
    }
    say(QStringLiteral("| case | QMServer alone | PostgreSQL alone | QMServer, four at once | PostgreSQL, four at once |"));
    say(QStringLiteral("|---|---|---|---|---|"));
    for (const Case &c : cases) {
        const QString a = alone([&](double *ms, QString *e) { return QmClient::runOn(qmConn, c, ms, e); });
        const QString b = alone([&](double *ms, QString *e) { return PgClient::runOn(pgConn, c, ms, e); });
        const QString c4 = together([&](double *ms, QString *e) { return qm.run(c, ms, e); });
        const QString d4 = together([&](double *ms, QString *e) { return pg.run(c, ms, e); });
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |").arg(c.title, a, b, c4, d4));
    }
    PQfinish(pgConn);
    return 0;
}
