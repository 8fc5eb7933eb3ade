// What an operator waits for on a shop of three years, QMServer and PostgreSQL side by side on the
// same data and indexes (not a test). bench/bigshop.sh runs it; see bench/README.md.
//
//   bench_bigshop PORT PASSWORD PGPORT [BUSY_CARD]
//
// Every case runs five times alone, QMServer and PostgreSQL in turn (median and slowest), then on
// four connections at once, each logged in before a common start (each connection's time).
// QMServer is asked as the counter asks it (the first page of 100 rows with a cursor for the rest;
// the count and sums, or the groups, as the window asks them in a request of their own);
// PostgreSQL gets the same statements over libpq, the first page as "limit 100".
#include "client/backoffice/ReportLayout.h"
#include "client/member/MemberReminders.h"
#include "common/ServerConnection.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

#include <libpq-fe.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <functional>

namespace {

// The flush after each line lets a long run be followed through a pipe or in a log file, where
// stdout would otherwise hold the lines back.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// One row of the printed table: the same question put to both systems. The lists in main fill it
// by position, so a new field in the middle would shift what follows it. Those lists leave out
// `every`, the last one, and the cases that need it set it by name.
struct Case
{
    QString title;
    // QMServer: the statement, its parameters, the page size (0: every row) and the totals.
    QString qm;
    // Both systems get these values, QMServer for its question marks and PostgreSQL as $1, $2 and
    // so on, so the two statements of a case must take them in the same order.
    QVariantList params;
    // Zero brings the whole result only while count and sums are unset too. Cases that want
    // nothing but totals ask for a page of one row.
    int page = 100;
    bool count = false;
    QStringList sums;
    // PostgreSQL: the statements run one after another ($1... for the parameters).
    QStringList pg;
    // Every row read, a page of 1,000 at a time after the first, as the windows read them before.
    bool every = false;
};

struct QmClient
{
    quint16 port;
    QString password;
    bool connect(ServerConnection &conn, QString *error) const
    {
        return conn.connectToServer(QStringLiteral("127.0.0.1"), port, error) && conn.login(QStringLiteral("00"), password, error);
    }
    // The clock covers the request and the reading of its answer, not the login, which the caller
    // has done. *ms is written only on success.
    static bool runOn(ServerConnection &conn, const Case &c, double *ms, QString *error)
    {
        QElapsedTimer t;
        t.start();
        DataPacket rows;
        // A case with page 0 and no totals, such as the last eight bills, skips this branch and
        // takes the plain open below, which knows no cursor.
        if (c.page > 0 || c.count || !c.sums.isEmpty()) {
            ServerConnection::OpenOptions options;
            options.pageSize = c.page;
            options.count = c.count;
            options.sums = c.sums;
            ServerConnection::Page info;
            if (!conn.open(QStringLiteral("DPSQL"), c.qm, c.params, options, &rows, &info, error))
                return false;
            // The cursor goes to fetch by address, and the loop ends once it has become 0 or a
            // fetch fails. After a first page of 100, a result of 2,350 rows takes three more
            // requests: 1,000, 1,000 and 250.
            while (c.every && info.cursor)
                if (!conn.fetch(&info.cursor, rows.fields, 1000, &rows.rows, error))
                    return false;
            *ms = t.nsecsElapsed() / 1e6;
            // Closed after the clock was read, so that the figure leaves it out. Without it each
            // run that stops at its first page would leave a cursor open on a connection that goes
            // on to serve the other cases.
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
    // The caller owns the connection returned and must end it with PQfinish. libpq hands out an
    // object even when connecting fails, so that one is finished here, after its message has been
    // copied out of it.
    PGconn *connect(QString *error) const
    {
        PGconn *conn = PQconnectdb(conninfo.constData());
        if (PQstatus(conn) == CONNECTION_OK)
            return conn;
        *error = QString::fromUtf8(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    static bool runOn(PGconn *conn, const Case &c, double *ms, QString *error)
    {
        // These byte arrays own the text that the pointers in `p` lead to, so the list must stay
        // as it is until the last statement has run. It is filled before the clock starts.
        QList<QByteArray> values;
        for (const QVariant &v : c.params)
            values << v.toString().toUtf8();
        QElapsedTimer t;
        t.start();
        for (const QString &sql : c.pg) {
            // PostgreSQL refuses a statement that is given more values than it has parameters, so
            // one without a $ gets none. Any other gets the whole list and must therefore use
            // every one of them.
            const int n = int(sql.count(QLatin1Char('$')) > 0 ? values.size() : 0);
            QList<const char *> p;
            for (int i = 0; i < n; ++i)
                p << values[i].constData();
            // No types are given, so the server infers them from the statement, and values and
            // results travel as text. The call returns when the whole result has arrived, so the
            // time includes its transfer.
            PGresult *r = PQexecParams(conn, sql.toUtf8().constData(), n, nullptr, n ? p.constData() : nullptr, nullptr,
                                       nullptr, 0);
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!ok)
                *error = QString::fromUtf8(PQresultErrorMessage(r));
            // The result owns its error message, which is why the message is copied before this.
            PQclear(r);
            if (!ok)
                return false;
        }
        *ms = t.nsecsElapsed() / 1e6;
        return true;
    }
};

// Five runs of each, the two systems in turn, so that both meet the machine as it is.
QStringList alone(const std::function<bool(double *, QString *)> &qm, const std::function<bool(double *, QString *)> &pg)
{
    QList<double> ms[2];
    QString error[2];
    bool ok[2] = {true, true};
    // No run is thrown away as a warm-up, so a slow first run on cold caches shows up as the
    // slowest figure.
    for (int i = 0; i < 5; ++i)
        for (int s = 0; s < 2; ++s) {
            double m = 0;
            // A system that has failed once is not asked again for this case. Zeros still fill its
            // list, but the loop below prints the error and never reads them.
            if (ok[s] && !(s == 0 ? qm : pg)(&m, &error[s]))
                ok[s] = false;
            ms[s] << m;
        }
    QStringList out;
    for (int s = 0; s < 2; ++s) {
        if (!ok[s]) {
            out << QStringLiteral("failed: ") + error[s];
            continue;
        }
        std::sort(ms[s].begin(), ms[s].end());
        // With five sorted values index 2 is the median: 12.1, 9.8, 10.4, 30.2 and 10.0 give "10.4
        // ms (slowest 30.2)".
        out << QStringLiteral("%1 ms (slowest %2)").arg(ms[s][2], 0, 'f', 1).arg(ms[s].last(), 0, 'f', 1);
    }
    return out;
}

// Four connections, each logged in before any clock starts: then all four at once.
template<typename Connect, typename Run, typename Close>
QString together(const Connect &connect, const Run &run, const Close &close)
{
    double ms[4] = {};
    bool ok[4] = {};
    QString errors[4];
    std::barrier start(4);
    // Qt's threads: a connection's timers need one.
    QThread *threads[4];
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by value because the loop moves on while the thread runs. The rest is
        // captured by reference, and each thread writes only its own slots of the arrays.
        threads[i] = QThread::create([&, i] {
            auto conn = connect(&errors[i]);
            // Reached even when connect failed: the barrier opens only for four arrivals, so a
            // thread that returned early would leave the other three waiting for good. The failure
            // is looked at afterwards.
            start.arrive_and_wait();
            ok[i] = conn && run(conn, &ms[i], &errors[i]);
            // Called for a failed connection as well, so `close` must accept a null one.
            close(conn);
        });
        threads[i]->start();
    }
    // The threads use the arrays and the barrier on this stack frame, so all of them must have
    // ended before anything is read or the function returns.
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QStringList out;
    for (int i = 0; i < 4; ++i) {
        // One failed connection replaces the whole cell, since times measured with fewer than four
        // at work would not compare with the others.
        if (!ok[i])
            return QStringLiteral("failed: ") + errors[i];
        out << QString::number(ms[i], 'f', 0);
    }
    // Compared as numbers, because as text "1000" would come before "95".
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.toDouble() < b.toDouble(); });
    return out.join(QStringLiteral(", ")) + QStringLiteral(" ms");
}

} // namespace

// Builds the list of cases, opens one connection to each system for the runs alone, then prints a
// table row as soon as its case is done. Wrong usage returns 2 and a failed first connection 1; a
// case that fails shows its error in its cell and the run goes on.
int main(int argc, char **argv)
{
    // Qt's sockets and timers want an application object.
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        say(QStringLiteral("usage: bench_bigshop PORT PASSWORD PGPORT [BUSY_CARD]"));
        return 2;
    }
    const quint16 port = quint16(QString::fromLocal8Bit(argv[1]).toUInt());
    const QString password = QString::fromLocal8Bit(argv[2]);
    const QByteArray pgInfo = "host=127.0.0.1 port=" + QByteArray(argv[3]) + " user=postgres dbname=postgres";
    const qint64 busy = argc > 4 ? QString::fromLocal8Bit(argv[4]).toLongLong() : 4;

    const QDate today = QDate::currentDate();
    auto at = [](const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"); };
    // Ranges include their start and exclude `until`, midnight of tomorrow, so today counts as a
    // day: 364 days back make 365 days, and 29 back make 30.
    const QString yearFrom = at(today.addDays(-364));
    const QString monthFrom = at(today.addDays(-29));
    const QString dayFrom = at(today);
    const QString until = at(today.addDays(1));
    // Four years back, so that the range takes in the whole of a three-year history.
    const QString allFrom = at(today.addYears(-4));

    // Numbers the question marks from left to right: "YDate >= ? and YDate < ?" becomes "YDate >=
    // $1 and YDate < $2". It knows nothing of quotes, so a question mark inside a literal would be
    // numbered too.
    auto pgOf = [](const QString &sql) {
        int n = 0;
        QString out;
        for (const QChar ch : sql)
            out += ch == QLatin1Char('?') ? QStringLiteral("$%1").arg(++n) : QString(ch);
        return out;
    };
    // Kept without an order: the totals and the groups are asked over it as it stands, and the
    // cases that show rows append their own "order by".
    const QString r501 = QStringLiteral("select YID, YDate, P_VIP, VIPName, G_Name, GType, Amount, YPrice, Total, SFTotal, EName, "
                                        "Operator, EFD from D_YW where BID = 1 and YDate >= ? and YDate < ?");
    // The mixed-case names can stay, as PostgreSQL folds unquoted names to lower case.
    const QString p501 = pgOf(r501);
    const QStringList sums501{QStringLiteral("Amount"), QStringLiteral("Total"), QStringLiteral("SFTotal")};
    const QString pgSums501 = QStringLiteral("select count(*), sum(amount), sum(total), sum(sftotal) from d_yw where bid = 1 and "
                                             "ydate >= $1 and ydate < $2");

    QList<Case> cases;
    // PostgreSQL has no rowid, so aut_id takes its place in this and the following orders.
    cases << Case{QStringLiteral("member list, first page"), QStringLiteral("select * from P_VIP order by rowid"), {}, 100, false, {},
                  {QStringLiteral("select * from p_vip order by aut_id limit 100")}};
    // The footer's count and sum are a request of their own, once the first page is on the screen.
    cases << Case{QStringLiteral("member list's balance footer: count and sum"), QStringLiteral("select * from P_VIP"), {}, 1, true,
                  {QStringLiteral("VIPMoney")}, {QStringLiteral("select count(*), sum(vipmoney) from p_vip")}};
    cases << Case{QStringLiteral("the same, as before: over the list in its order"), QStringLiteral("select * from P_VIP order by rowid"),
                  {}, 1, true, {QStringLiteral("VIPMoney")}, {QStringLiteral("select count(*), sum(vipmoney) from p_vip")}};
    // The second key settles the order among equal balances, so that the rows on the first page
    // are determined.
    cases << Case{QStringLiteral("member list sorted by 储值余额"), QStringLiteral("select * from P_VIP order by VIPMoney, rowid"), {}, 100,
                  false, {}, {QStringLiteral("select * from p_vip order by vipmoney, aut_id limit 100")}};
    cases << Case{QStringLiteral("member list sorted by 储值余额, descending"),
                  QStringLiteral("select * from P_VIP order by VIPMoney desc, rowid desc"), {}, 100, false, {},
                  {QStringLiteral("select * from p_vip order by vipmoney desc, aut_id desc limit 100")}};
    cases << Case{QStringLiteral("member list sorted by 姓名"), QStringLiteral("select * from P_VIP order by VIPName, rowid"), {}, 100,
                  false, {}, {QStringLiteral("select * from p_vip order by vipname, aut_id limit 100")}};
    // Ctrl+End: the last page, read backwards; its count follows as the footer's does.
    cases << Case{QStringLiteral("member list, Ctrl+End: the last page"), QStringLiteral("select * from P_VIP order by rowid desc"), {},
                  100, false, {}, {QStringLiteral("select * from p_vip order by aut_id desc limit 100")}};
    cases << Case{QStringLiteral("member list, Ctrl+End: the count that numbers it"), QStringLiteral("select * from P_VIP"), {}, 1, true,
                  {}, {QStringLiteral("select count(*) from p_vip")}};
    // The last page of the ascending list is the first page of the list with both keys reversed,
    // so these are the statements of the descending sort.
    cases << Case{QStringLiteral("member list, Ctrl+End sorted by 储值余额"),
                  QStringLiteral("select * from P_VIP order by VIPMoney desc, rowid desc"), {}, 100, false, {},
                  {QStringLiteral("select * from p_vip order by vipmoney desc, aut_id desc limit 100")}};
    // Narrowing as the list window sends it: the rows picked by key from the column's index.
    for (const auto &[field, text] : QList<std::pair<QString, QString>>{{QStringLiteral("VIPName"), QStringLiteral("伟英")},
                                                                        {QStringLiteral("VIPMobile"), QStringLiteral("88001")},
                                                                        {QStringLiteral("P_VIP"), QStringLiteral("12345")}})
        cases << Case{QStringLiteral("member list narrowed by %1 containing %2").arg(field, text),
                      QStringLiteral("select * from P_VIP where rowid in (select rowid from P_VIP where %1 like ? escape '\\') "
                                     "order by rowid").arg(field),
                      {QStringLiteral("%") + text + QStringLiteral("%")}, 100, false, {},
                      {QStringLiteral("select * from p_vip where aut_id in (select aut_id from p_vip where %1 like $1) order by aut_id "
                                      "limit 100").arg(field.toLower())}};

    // The reminders window: 30 days of birthdays by either calendar and the cards that end, each
    // list's first page as the window reads it.
    struct Reminder
    {
        QString title;
        member::ReminderQuery qm;
        // Month and day as one number, month * 100 + day, so 7 March is 307. The parameters of
        // `qm` are compared with it, so they must be in the same form.
        QString pgExpr;
    };
    QString rangeError;
    const QList<Reminder> reminders{
        {QStringLiteral("reminders: 30 days of solar birthdays"),
         member::birthdayQuery(true, member::solarBirthdayRanges(today, 30), member::monthDayOf(true, today)),
         QStringLiteral("(extract(month from vipbirthdate) * 100 + extract(day from vipbirthdate))")},
        {QStringLiteral("reminders: 30 days of lunar birthdays"),
         member::birthdayQuery(false, member::lunarBirthdayRanges(today, 30, &rangeError), member::monthDayOf(false, today)),
         QStringLiteral("(vipnmonth * 100 + vipnday)")},
    };
    for (const Reminder &r : reminders) {
        // The parameters are read in pairs, a range's first and last day: four of them give two
        // arms, between $1 and $2 and between $3 and $4. The brackets let each arm keep its own
        // order, and a limit added after them caps the whole union.
        QStringList arms;
        for (int i = 0; i + 1 < r.qm.params.size(); i += 2)
            arms << QStringLiteral("(select * from p_vip where %1 between $%2 and $%3 order by %1, aut_id)")
                        .arg(r.pgExpr).arg(i + 1).arg(i + 2);
        cases << Case{r.title, r.qm.sql, r.qm.params, 100, false, {}, {arms.join(QStringLiteral(" union all ")) + QStringLiteral(" limit 100")}};
        Case before{r.title + QStringLiteral(", every row (as before)"), r.qm.sql, r.qm.params, 1000, false, {},
                    {arms.join(QStringLiteral(" union all "))}};
        before.every = true;
        cases << before;
    }
    const member::ReminderQuery expiring = member::expiringQuery(today);
    // There is no lower bound on the end date, which is what brings in the cards already ended.
    cases << Case{QStringLiteral("reminders: cards ending within 30 days, ended ones too"), expiring.sql, expiring.params, 100, false, {},
                  {QStringLiteral("select * from p_vip where isxq = 1 and enddate < $1 order by enddate, aut_id limit 100")}};

    cases << Case{QStringLiteral("report 501, a year: first rows"), r501 + QStringLiteral(" order by YDate"), {yearFrom, until}, 100,
                  false, {}, {p501 + QStringLiteral(" order by ydate limit 100")}};
    cases << Case{QStringLiteral("report 501, a year: count and sums"), r501, {yearFrom, until}, 1, true, sums501, {pgSums501}};
    cases << Case{QStringLiteral("report 501, a month: first rows"), r501 + QStringLiteral(" order by YDate"), {monthFrom, until}, 100,
                  false, {}, {p501 + QStringLiteral(" order by ydate limit 100")}};
    cases << Case{QStringLiteral("report 501, a month: count and sums"), r501, {monthFrom, until}, 1, true, sums501, {pgSums501}};
    // Grouped by 消费项目 as the window asks the server: the groups with their sums, then the first
    // rows of a group opened.
    SqlCondition report501;
    report501.text = r501;
    report501.params = {yearFrom, until};
    // Must be built before report501.text gets its order below, as the groups are asked over the
    // unordered statement.
    const SqlCondition groups = backoffice::groupsStatement(report501, QStringLiteral("G_Name"), sums501);
    // A page of 10,000 so that the groups arrive in one answer, as long as there are no more than
    // that.
    cases << Case{QStringLiteral("report 501, a year, grouped by 消费项目: the groups"), groups.text, groups.params, 10000, false, {},
                  {QStringLiteral("select g_name, count(*), sum(amount), sum(total), sum(sftotal) from d_yw where bid = 1 and "
                                  "ydate >= $1 and ydate < $2 group by g_name order by g_name")}};
    report501.text = r501 + QStringLiteral(" order by YDate");
    const SqlCondition oneGroup = backoffice::groupRowsStatement(report501, QStringLiteral("G_Name"), QStringLiteral("衬衫"));
    // PostgreSQL gets oneGroup.params as well, so $3 fits only while groupRowsStatement puts the
    // group's value after the two dates and adds nothing else.
    cases << Case{QStringLiteral("report 501, a year, grouped: a group opened (its first 1,000 rows)"), oneGroup.text, oneGroup.params,
                  1000, false, {}, {p501 + QStringLiteral(" and g_name = $3 order by ydate limit 1000")}};
    Case everyLine{QStringLiteral("report 501, a year, grouped as before: every line read"), r501 + QStringLiteral(" order by YDate"),
                   {yearFrom, until}, 100, false, {}, {p501 + QStringLiteral(" order by ydate")}};
    everyLine.every = true;
    cases << everyLine;
    // Sorted by a sum, so every group has to be worked out before the first row is known; the page
    // saves only the sending.
    cases << Case{QStringLiteral("report 502, a year"),
                  QStringLiteral("select G_Name, GType, count(*) as Lines, sum(Amount) as Amount, sum(Total) as Total, sum(SFTotal) "
                                 "as SFTotal from D_YW where BID = 1 and YDate >= ? and YDate < ? group by G_Name, GType order by "
                                 "sum(Total) desc"),
                  {yearFrom, until}, 100, false, {},
                  {QStringLiteral("select g_name, gtype, count(*), sum(amount), sum(total), sum(sftotal) from d_yw where bid = 1 and "
                                  "ydate >= $1 and ydate < $2 group by g_name, gtype order by sum(total) desc limit 100")}};
    cases << Case{QStringLiteral("busy card's history, three years, first page"),
                  QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ? order by YDate desc, Aut_ID desc"),
                  {busy, allFrom, until}, 100, false, {},
                  {QStringLiteral("select * from d_yw where vipaut_id = $1 and ydate >= $2 and ydate < $3 order by ydate desc, aut_id "
                                  "desc limit 100")}};
    // The inner select picks eight bill numbers and the outer one reads all their lines, so more
    // than eight rows can come back. Page 0 asks for them in one answer.
    cases << Case{QStringLiteral("busy card's last eight bills"),
                  QStringLiteral("select * from D_YW where YID in (select top 8 YID from D_YW where VIPAut_ID = ? group by YID order "
                                 "by max(YDate) desc, max(Aut_ID) desc) order by YDate desc, YID desc, Aut_ID"),
                  {busy}, 0, false, {},
                  {QStringLiteral("select * from d_yw where yid in (select yid from d_yw where vipaut_id = $1 group by yid order by "
                                  "max(ydate) desc, max(aut_id) desc limit 8) order by ydate desc, yid desc, aut_id")}};
    // QMServer returns the sum along with the page in one request. PostgreSQL needs a second
    // statement for it, and its time covers both.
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
    if (!qm.connect(qmConn, &error)) {
        say(QStringLiteral("cannot connect to QMServer: ") + error);
        return 1;
    }
    PGconn *pgConn = pg.connect(&error);
    if (!pgConn) {
        say(QStringLiteral("cannot connect to PostgreSQL: ") + error);
        return 1;
    }
    say(QStringLiteral("| case | QMServer alone | PostgreSQL alone | QMServer, four at once | PostgreSQL, four at once |"));
    say(QStringLiteral("|---|---|---|---|---|"));
    for (const Case &c : cases) {
        // The three measurements of a case follow one another, so the runs alone never compete
        // with the four connections of either system.
        const QStringList a = alone([&](double *ms, QString *e) { return QmClient::runOn(qmConn, c, ms, e); },
                                    [&](double *ms, QString *e) { return PgClient::runOn(pgConn, c, ms, e); });
        const QString c4 = together(
            [&](QString *e) {
                // Held by pointer so that a failed login can be returned as null. The last
                // reference goes when the thread's function ends, so the connection is destroyed
                // in the thread that made it.
                auto conn = std::make_shared<ServerConnection>();
                return qm.connect(*conn, e) ? conn : nullptr;
            },
            [&](const std::shared_ptr<ServerConnection> &conn, double *ms, QString *e) { return QmClient::runOn(*conn, c, ms, e); },
            [](const std::shared_ptr<ServerConnection> &) {});
        const QString d4 = together([&](QString *e) { return pg.connect(e); },
                                    [&](PGconn *conn, double *ms, QString *e) { return PgClient::runOn(conn, c, ms, e); },
                                    [](PGconn *conn) {
                                        if (conn)
                                            PQfinish(conn);
                                    });
        // All five texts go in with one call, so a percent sign in an error message is not taken
        // for a place to fill.
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 |").arg(c.title, a.value(0), a.value(1), c4, d4));
    }
    PQfinish(pgConn);
    return 0;
}
