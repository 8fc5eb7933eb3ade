// The reports over a shop of three years: for every report of S_Rep, the time to its first screen
// (the first page of the paged open) and to its sums (the server's totals), for a day and for a
// year, and the server's resident memory as the results grow.
//   bench_reportbench PORT PASSWORD SERVER_PID

#include "client/backoffice/ReportStatement.h"
#include "common/ServerConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

// The flush brings out each line at once even when the output goes to a file or a pipe, so a long
// run can be followed.
void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// VmRSS and VmHWM of a process, in MiB.
std::pair<double, double> memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // These stay -1 when the process has no status file or the line is missing, so an unread
    // figure differs from a small one.
    double rss = -1, peak = -1;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            // Both labels are six characters long, so mid(6) leaves the padded number and its
            // unit. "VmRSS:   20480 kB" becomes "20480" and then 20 MiB. Lines with other labels
            // are parsed too, but their value is dropped.
            const double mib = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            if (line.startsWith("VmRSS:"))
                rss = mib;
            else if (line.startsWith("VmHWM:"))
                peak = mib;
        }
    return {rss, peak};
}

// Sorts its own copy, so the caller's list keeps its order. Three runs give the middle one, and an
// even count the upper of the two middle values. An empty list gives 0, as when the first sums run
// fails.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

struct Report
{
    client::ReportRequest request;
    QString tag;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_reportbench PORT PASSWORD SERVER_PID\n");
        return 2;
    }
    const quint16 port = quint16(QString::fromLocal8Bit(argv[1]).toUInt());
    const QString password = QString::fromLocal8Bit(argv[2]);
    const qint64 serverPid = QString::fromLocal8Bit(argv[3]).toLongLong();

    ServerConnection conn;
    QString error;
    // The server must run on this machine: the connection goes to the loopback address, and its
    // memory is read from the local /proc.
    if (!conn.connectToServer(QStringLiteral("127.0.0.1"), port, &error) || !conn.login(QStringLiteral("00"), password, &error)) {
        say(QStringLiteral("cannot connect: ") + error);
        return 1;
    }
    DataPacket rows;
    if (!conn.open(QStringLiteral("DPSQL"), QStringLiteral("select * from S_Rep order by Aut_ID"), {}, &rows, &error)) {
        say(error);
        return 1;
    }
    QList<Report> reports;
    for (const Row &row : rows.rows) {
        // Fields are fetched by name, so the column order of "select *" does not matter. The
        // lambda refers to the current row and must not outlive this pass.
        auto text = [&](const char *f) { return row.value(rows.indexOf(QLatin1String(f))).toString(); };
        Report r;
        r.tag = text("iTag");
        r.request.name = text("RName");
        r.request.sql0 = text("SQL0");
        r.request.sDate = text("sDate");
        r.request.sWhere = text("sWhere");
        r.request.sOrder = text("sOrder");
        r.request.fdField = text("FDField");
        reports << r;
    }
    DataPacket last;
    conn.open(QStringLiteral("DPSQL"), QStringLiteral("select max(P_Date) from P_VIPMoney"), {}, &last, &error);
    // The periods end at the last top-up in the data and not at today's date, so an old shop still
    // has rows in its last day and year.
    const QDate lastDay = last.rows.value(0).value(0).toDateTime().date();
    say(QStringLiteral("== %1 reports; the history ends %2").arg(reports.size()).arg(lastDay.toString(Qt::ISODate)));

    const auto [startRss, startPeak] = memoryOf(serverPid);
    say(QStringLiteral("server at the start: %1 MiB resident, peak %2 MiB").arg(startRss, 0, 'f', 0).arg(startPeak, 0, 'f', 0));
    // The count includes both ends. One day runs from lastDay to lastDay, and 365 days start at
    // lastDay minus 364, hence the addDays(1 - days) below.
    const std::pair<const char *, int> periods[] = {{"a day", 1}, {"a year", 365}};
    for (const auto &[caption, days] : periods) {
        // The peak from here on is this period's alone (not the start's, nor the other period's).
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(serverPid));
        // Writing 5 to clear_refs makes the kernel set the process's peak back to its present
        // resident size. Where the file cannot be opened, the peak simply runs on from before.
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        // Closing flushes the buffered byte now. Left to the destructor, the reset would come only
        // after this period's reports had run.
        clear.close();
        say(QStringLiteral("== %1 (%2 to %3)")
                .arg(QLatin1String(caption), lastDay.addDays(1 - days).toString(Qt::ISODate), lastDay.toString(Qt::ISODate)));
        for (const Report &r : reports) {
            backoffice::ReportStatement report(r.request);
            report.setPeriod(lastDay.addDays(1 - days), lastDay);
            SqlCondition statement;
            // The statement is built once and serves both measurements, so they read the same
            // rows. A report that cannot be built is named and skipped, and the rest still run.
            if (!report.build(&statement, &error)) {
                say(QStringLiteral("%1 %2: %3").arg(r.tag, r.request.name, error));
                continue;
            }
            QList<double> firstMs;
            QList<FieldDef> fields;
            bool paged = false;
            qsizetype shown = 0;
            QElapsedTimer t;
            for (int run = 0; run < 3; ++run) {
                ServerConnection::OpenOptions options;
                options.pageSize = 100;
                DataPacket page;
                ServerConnection::Page info;
                t.start();
                if (!conn.open(QStringLiteral("DPSQL"), statement.text, statement.params, options, &page, &info, &error)) {
                    say(QStringLiteral("%1 %2: %3").arg(r.tag, r.request.name, error));
                    break;
                }
                // Taken before the cursor is closed, so the closing is not part of the first
                // screen.
                firstMs << t.nsecsElapsed() / 1e6;
                fields = page.fields;
                // A cursor other than 0 means that the server kept the rest of the rows. It is
                // closed after each run, so an earlier run's cursor does not weigh on the next
                // figure.
                paged = info.cursor != 0;
                shown = page.rows.size();
                if (info.cursor)
                    conn.closeCursor(info.cursor);
            }
            // A failure in a later run keeps the times already taken. The report is given up only
            // when no run succeeded.
            if (firstMs.isEmpty())
                continue;
            ServerConnection::OpenOptions totals;
            // One row a page keeps the transfer small, so the time is mostly the server's count
            // and sums.
            totals.pageSize = 1;
            totals.count = true;
            // The column types come from the page read above, so that measurement has to come
            // first. Keys and automatic numbers are left out, because their sum would say nothing.
            for (const FieldDef &f : fields)
                if (isNumberType(f.type) && f.type != FieldType::AutoInc && !f.key)
                    totals.sums << f.name;
            QList<double> sumMs;
            qint64 count = 0;
            for (int run = 0; run < 3; ++run) {
                DataPacket page;
                ServerConnection::Page info;
                t.start();
                if (!conn.open(QStringLiteral("DPSQL"), statement.text, statement.params, totals, &page, &info, &error)) {
                    say(QStringLiteral("%1 %2 sums: %3").arg(r.tag, r.request.name, error));
                    break;
                }
                sumMs << t.nsecsElapsed() / 1e6;
                count = info.count;
                if (info.cursor)
                    conn.closeCursor(info.cursor);
            }
            // Read after the cursors are closed. The resident size is of this moment, while the
            // peak is the highest of the period so far and may come from an earlier report.
            const auto [rss, peak] = memoryOf(serverPid);
            say(QStringLiteral("%1 %2: %3 rows (%4); first screen median %5 ms; count and %6 sums median %7 ms;"
                               " server %8 MiB, peak %9 MiB")
                    .arg(r.tag, r.request.name)
                    .arg(count)
                    .arg(paged ? QStringLiteral("paged, %1 shown").arg(shown) : QStringLiteral("whole"))
                    .arg(median(firstMs), 0, 'f', 1)
                    .arg(totals.sums.size())
                    .arg(median(sumMs), 0, 'f', 1)
                    .arg(rss, 0, 'f', 0)
                    .arg(peak, 0, 'f', 0));
        }
        say(QStringLiteral("server's peak over %1: %2 MiB").arg(QLatin1String(caption)).arg(memoryOf(serverPid).second, 0, 'f', 0));
    }
    return 0;
}
