// Spreadsheet export and import of a big member list through a real QMServer (not a test).
//
//   bench_sheets [MEMBERS]
//       a shop with MEMBERS (default 100000) members, every column the counter fills; their list
//       exported to .xlsx and to .csv as the list window exports it (a cursor, a page at a time),
//       then the .xlsx imported into an empty shop through a template of every column, as the
//       spreadsheet window imports it (checked, staged in parts, stored in one batch). Prints rows
//       per second of each, and the peak memory of this process (the client) and of the servers.

#include "support/TestServer.h"

#include "client/backoffice/ImportTemplate.h"
#include "client/backoffice/SheetExport.h"
#include "client/backoffice/SheetImport.h"
#include "client/backoffice/SheetReader.h"
#include "common/Currency.h"
#include "common/LocalTime.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// The clock is a steady one, so a change of the system time during a long run does not disturb the
// figures.
double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// VmHWM (peak resident) of a process, in MiB.
double peakMiB(qint64 pid = 0)
{
    // A pid of 0 asks for this process. A process that has ended has no status file and gives -1,
    // so a server must be asked before it is stopped.
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The order is shared: fill() lists its values in it, makeTemplate() numbers the sheet's columns
// by it, and the export is given it. A column added here needs a value at the same place in
// fill().
const QStringList Columns = {
    QStringLiteral("P_VIP"),     QStringLiteral("P_Code"),       QStringLiteral("VIPName"),   QStringLiteral("VIPType"),
    QStringLiteral("VIPClass"),  QStringLiteral("VIPStatus"),    QStringLiteral("VIPMoney"),  QStringLiteral("VIPRecord"),
    QStringLiteral("VIPTotal"),  QStringLiteral("VIPNoRecord"),  QStringLiteral("VIPSex"),    QStringLiteral("VIPMobile"),
    QStringLiteral("VIPTel"),    QStringLiteral("VIPAdress"),    QStringLiteral("VIPCardType"), QStringLiteral("VIPCardNo"),
    QStringLiteral("VIPBirthDate"), QStringLiteral("VIPWork"),   QStringLiteral("VIPRemark"), QStringLiteral("Discount"),
    QStringLiteral("JoinDate"),  QStringLiteral("isXQ"),         QStringLiteral("EndDate"),   QStringLiteral("EFD"),
};

bool fill(const QString &database, int members, QString *error)
{
    SqliteDb db;
    if (!db.open(database, SqliteDb::OpenMode::ReadWrite, error))
        return false;
    // One mark for each entry of Columns, so the statement follows the list by itself and only the
    // values have to be kept in step.
    QStringList marks(Columns.size(), QStringLiteral("?"));
    const QString sql = QStringLiteral("insert into P_VIP (%1) values (%2)").arg(Columns.join(u','), marks.join(u','));
    const QDate day(2026, 12, 17);
    // One transaction for the whole shop: a row that fails takes back the others, and SQLite does
    // not have to commit each row separately.
    db.begin();
    for (int i = 0; i < members; ++i) {
        // Each value is worked out from i, so every run makes the same list. Member 1234 gets the
        // number V0001234, house 237 (1234 % 997) and no limited validity, as 1234 % 3 is 1. The
        // qint64 casts come before the products because 100000 * 56789 no longer fits 32 bits.
        const QVariantList values = {
            QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("62220212%1").arg(i, 11, 10, QLatin1Char('0')),
            QStringLiteral("会员%1").arg(i), QStringLiteral("储值卡"), QStringLiteral("普通会员"), QStringLiteral("正常使用"),
            QVariant::fromValue(Currency::fromRaw(qint64(i) * 1234)), QVariant::fromValue(Currency::fromRaw(qint64(i) * 10000)),
            QVariant::fromValue(Currency::fromRaw(qint64(i) * 56789)), QVariant::fromValue(Currency::fromRaw(qint64(i % 5000) * 10000)),
            i % 2 ? QStringLiteral("男") : QStringLiteral("女"), QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')),
            QStringLiteral("0755-%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("某市某区某路%1号").arg(i % 997),
            QStringLiteral("身份证"), QStringLiteral("44030019%1").arg(i, 10, 10, QLatin1Char('0')),
            QDateTime(QDate(1950, 1, 1).addDays(i % 20000), QTime(0, 0)), QStringLiteral("某公司"), QStringLiteral("备注 %1").arg(i),
            QVariant::fromValue(*Currency::parse(QStringLiteral("0.95"))), QDateTime(day.addDays(-(i % 1000)), QTime(9, 30)),
            bool(i % 3 == 0), QDateTime(day.addDays(i % 700), QTime(0, 0)), QStringLiteral("总店")};
        if (!db.exec(sql, values, nullptr, error)) {
            db.rollback();
            return false;
        }
    }
    return db.commit(error);
}

bool makeTemplate(const QString &path, QString *error)
{
    // The mappings are added to a copy at `path`, so the application's own INTMP.mdb stays as it
    // is.
    if (!sheets::templates::copyTemplate(QStringLiteral(QM_APP_DIR "/INTMP.mdb"), path, error))
        return false;
    sheets::TemplateDocument doc;
    if (!doc.open(path, error))
        return false;
    for (int c = 0; c < Columns.size(); ++c) {
        ClientDataSet *m = doc.mappings();
        m->append();
        m->setValue(QStringLiteral("Field"), Columns[c]);
        // XCol counts from 1: the first entry of Columns gets 1 and the last of the 24 gets 24.
        m->setValue(QStringLiteral("XCol"), c + 1);
        // Posts the appended record before the next append or the save.
        m->post();
    }
    return doc.save(error);
}

// Prints the step with its error and returns the exit code, so main can report and leave in one
// statement.
int fail(const QString &what, const QString &error)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(error));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    localzone::pinZone();   // as both programs do
    QCoreApplication app(argc, argv);
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    QString error;
    QTemporaryDir work;

    TestServer source;
    // The order matters: prepare() comes first because fill() needs its database, and the rows go
    // straight into that file before the server is started on it.
    if (!source.prepare(&error))
        return fail(QStringLiteral("source shop"), error);
    auto start = Clock::now();
    if (!fill(source.databasePath(), members, &error))
        return fail(QStringLiteral("fill"), error);
    std::printf("shop with %d members made in %.1f s\n", members, seconds(start));
    if (!source.start(&error))
        return fail(QStringLiteral("server"), error);
    ServerConnection conn;
    if (!source.connect(conn, true, &error))
        return fail(QStringLiteral("connect"), error);

    const QString xlsx = work.filePath(QStringLiteral("members.xlsx"));
    const QString csv = work.filePath(QStringLiteral("members.csv"));
    // The client's peak never falls, so the figure printed for the .csv also covers the .xlsx
    // export before it.
    for (const QString &file : {xlsx, csv}) {
        start = Clock::now();
        qint64 written = 0;
        if (!sheets::exportQuery(&conn, QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIP"), {}, Columns, Columns,
                                 file, &error, {}, members, &written))
            return fail(QStringLiteral("export"), error);
        const double s = seconds(start);
        std::printf("export %-4s %lld rows in %.2f s: %.0f rows/s, file %.1f MiB, client peak %.0f MiB\n",
                    qPrintable(QFileInfo(file).suffix()), qlonglong(written), s, written / s,
                    QFileInfo(file).size() / 1048576.0, peakMiB());
    }
    conn.disconnectFromServer();
    // Asked while the server still runs, because its /proc entry goes with the process.
    const double sourcePeak = peakMiB(source.process().processId());
    source.stop();

    // A second server whose shop is not filled, so the imported members do not meet the ones they
    // were exported from.
    TestServer target;
    if (!target.start(&error))
        return fail(QStringLiteral("empty shop"), error);
    ServerConnection into;
    if (!target.connect(into, true, &error))
        return fail(QStringLiteral("connect"), error);
    const QString qpt = work.filePath(QStringLiteral("P_VIP.qpt"));
    if (!makeTemplate(qpt, &error))
        return fail(QStringLiteral("template"), error);
    {
        // The reading alone, to tell it from the checks and the store.
        start = Clock::now();
        const auto reader = sheets::SheetReader::open(xlsx, &error);
        if (!reader)
            return fail(QStringLiteral("read"), error);
        int row = 0, rows = 0;
        // The same cell row is handed to each call, and only the number of rows is kept. The block
        // ends the reader's life before the import is measured.
        sheets::CellRow cells;
        while (reader->next(&row, &cells))
            ++rows;
        const double s = seconds(start);
        std::printf("reading the .xlsx alone: %d rows in %.2f s: %.0f rows/s\n", rows, s, rows / s);
    }
    // This mark already includes the exports and the reading alone. An import that needs less than
    // they did leaves the later figure equal to this one.
    const double before = peakMiB();
    sheets::SheetImport import(&into);
    import.table = QStringLiteral("P_VIP");
    import.templatePath = qpt;
    start = Clock::now();
    double readDone = 0;   // the last progress call comes when every row is read, checked and staged
    import.progress = [&](double, int) {
        // Each call overwrites the last, so after run() the value of the final call is left.
        // `start` is captured by reference and has to be set before run() begins.
        readDone = seconds(start);
        return true;
    };
    const auto result = import.run(xlsx);
    const double s = seconds(start);
    // Any other outcome ends the bench, with the error and the reasons for it printed together.
    if (result.outcome != sheets::SheetImport::Result::Outcome::Stored)
        return fail(QStringLiteral("import"), result.error + result.reasons.join(u'\n'));
    // The storing is the remainder: 30 s in all with the last progress call at 22 s gives 8 s.
    std::printf("import xlsx %d rows in %.2f s: %.0f rows/s (read, checked and staged in %.2f s, stored in %.2f s)\n",
                result.rows, s, result.rows / s, readDone, s - readDone);
    // The target's peak is read here, before stop() ends its process.
    std::printf("client peak %.0f MiB (%.0f MiB before the import); server peak %.0f MiB while exporting, %.0f MiB while importing\n",
                peakMiB(), before, sourcePeak, peakMiB(target.process().processId()));
    into.disconnectFromServer();
    target.stop();
    return 0;
}
