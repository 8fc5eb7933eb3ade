// Figures of a years-old shop (not a test). bench/shop.sh runs it; see bench/README.md.
//
//   bench_shopbench protocol PORT PASSWORD
//       over the protocol: the member list's first page and the whole list the old way, every
//       counter lookup, the shift window's figures
//   bench_shopbench client HOME PASSWORD            (QT_QPA_PLATFORM=offscreen; QM_REGISTRY names the server)
//       the counter in this process: the member list window's first screen, "全部", a refresh and
//       the process's memory with the list open, then after scrolling through 20,000 members
//   bench_shopbench windows HOME PASSWORD BUSY_CARD list|reminders|report|history   (offscreen)
//       the waits of a shop of a million members in one of the counter's own windows, each from
//       the operator's step to the screen painted, and the process's memory with the window open
//       and after it closed: the member list (sorted by balance, a balance footer, Ctrl+End), the
//       reminders (30 days, solar and lunar), report 501 over a year (first rows, sums, grouped by
//       消费项目) or the busy card's history
//   bench_shopbench restore HOME
//       a backup of HOME's database restored with the console's procedure, its phases timed, and
//       SQLite's two checks of the file side by side
#include "client/core/LoginStep.h"
#include "client/core/TypeTree.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/counter/ShiftSummary.h"
#include "client/backoffice/URep.h"
#include "client/member/UBaseVIP.h"
#include "client/member/UBaseVIPAlter.h"
#include "client/member/UBaseVIPHistory.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"
#include "server/maintenance/BackupRestore.h"
#include "server/maintenance/DatabaseCheck.h"
#include "server/maintenance/MaintenanceHost.h"
#include "server/maintenance/MaintenancePrompter.h"
#include "server/maintenance/OnlineCopy.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTreeWidget>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

// Flushed line by line, so the steps already done can be read while a slow one is still running.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Sorts a copy and takes the value at p times the count, rounded down and held to the last index.
// With 21 values, 0.5 gives index 10, 0.95 gives 19, and 1.0 would give 21 and is held to 20, the
// greatest. No values give 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qMin(values.size() - 1, qsizetype(p * values.size()))];
}

QString figures(const QList<double> &ms)
{
    return QStringLiteral("median %1 ms, p95 %2 ms, max %3 ms")
        .arg(percentile(ms, 0.5), 0, 'f', 3)
        .arg(percentile(ms, 0.95), 0, 'f', 3)
        .arg(percentile(ms, 1.0), 0, 'f', 3);
}

// The present resident size and not the peak, so it can fall again after a window is closed. The
// label is six characters long, which mid(6) cuts off. It gives -1 when the figure cannot be read.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Takes the first field of the first row. An empty result gives 0, so callers that divide by the
// value or draw from it raise it to at least 1.
qint64 scalar(ServerConnection &conn, const QString &sql)
{
    DataPacket p;
    conn.open(QStringLiteral("DPSQL"), sql, {}, &p);
    return p.rows.value(0).value(0).toLongLong();
}

// Every step uses one connection, one request after the other, so the figures show a server
// without competing load. The shop is sized first, because the random keys further down are drawn
// from those counts.
int protocol(quint16 port, const QString &password)
{
    ServerConnection conn;
    QString error;
    if (!conn.connectToServer(QStringLiteral("127.0.0.1"), port, &error) || !conn.login(QStringLiteral("00"), password, &error)) {
        say(QStringLiteral("cannot connect: ") + error);
        return 1;
    }
    const qint64 members = scalar(conn, QStringLiteral("select count(*) from P_VIP"));
    const qint64 lines = scalar(conn, QStringLiteral("select count(*) from D_YW"));
    // Takes three lines for each bill, so a greatest key of 30000 gives 10000 bills. The result is
    // the upper end for the bill numbers drawn below, and the 1 keeps that range from being empty.
    const qint64 bills = qMax<qint64>(1, scalar(conn, QStringLiteral("select max(Aut_ID) from D_YW")) / 3);
    const qint64 shifts = scalar(conn, QStringLiteral("select count(*) from D_PosBC"));
    say(QStringLiteral("== over the protocol: %1 members, %2 bill lines, %3 shifts").arg(members).arg(lines).arg(shifts));

    // The member list as ListCore opens it: the first page, the rest left at the server.
    QList<double> first;
    QElapsedTimer t;
    // An odd number of runs, so the median is a time that was really measured.
    for (int i = 0; i < 21; ++i) {
        ServerConnection::OpenOptions options;
        options.pageSize = 100;
        DataPacket page;
        ServerConnection::Page info;
        t.start();
        if (!conn.open(QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIP order by rowid"), {}, options, &page, &info, &error)) {
            say(QStringLiteral("paged open failed: ") + error);
            return 1;
        }
        // The time is taken before the cursor is closed. Closing it in each pass keeps 21 open
        // cursors from piling up at the server.
        first << t.nsecsElapsed() / 1e6;
        conn.closeCursor(info.cursor);
    }
    say(QStringLiteral("member list, first page of 100: %1").arg(figures(first)));
    {
        ServerConnection::OpenOptions options;
        options.pageSize = 100;
        // The count and the sum are asked for in the same open as the page, so this one time
        // includes the server's pass over all members.
        options.count = true;
        options.sums = {QStringLiteral("VIPMoney")};
        DataPacket page;
        ServerConnection::Page info;
        t.start();
        conn.open(QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIP order by rowid"), {}, options, &page, &info, &error);
        say(QStringLiteral("member list, first page with the count and the balance sum of all: %1 ms")
                .arg(t.nsecsElapsed() / 1e6, 0, 'f', 1));
        conn.closeCursor(info.cursor);
    }
    {
        // Without options the whole result is asked for in one answer. A refusal is a result to
        // report here, with the time it took, and the run goes on. The block releases the packet
        // before the lookups start.
        DataPacket whole;
        t.start();
        const bool ok = conn.open(QStringLiteral("DPSQL4"), QStringLiteral("select * from P_VIP"), {}, &whole, &error);
        say(ok ? QStringLiteral("member list, every row in one answer (as before): %1 ms, %2 rows")
                     .arg(t.nsecsElapsed() / 1e6, 0, 'f', 0)
                     .arg(whole.rows.size())
               : QStringLiteral("member list, every row in one answer (as before): refused after %1 ms: %2")
                     .arg(t.nsecsElapsed() / 1e6, 0, 'f', 0)
                     .arg(error));
    }

    // Every lookup the counter makes while a customer waits, with keys spread over the shop.
    auto *random = QRandomGenerator::global();
    // The upper bound of bounded() is excluded, so the + 1 brings in the last member. With an
    // empty shop the range is still 1 to 1. The global generator is seeded anew for each process,
    // so the keys differ between runs.
    auto member = [&] { return random->bounded(qint64(1), qMax<qint64>(members, 1) + 1); };
    auto bill = [&] { return QStringLiteral("XS%1").arg(random->bounded(qint64(1), bills + 1), 10, 10, QLatin1Char('0')); };
    // `params` is a function and not a list, so each of the 300 calls gets its own keys. Most of
    // these lambdas refer to locals of protocol() and must not outlive it.
    struct Lookup
    {
        const char *what;
        QString sql;
        std::function<QVariantList()> params;
    };
    // The keys are computed, not read from the shop, so they find rows only where the shop's
    // numbers follow the same patterns. Member 2 gives the card code 0000015838 (2 * 7919). Member
    // 2000000 passes the modulus and gives 5838000033. The arithmetic is done in 64 bits.
    const QList<Lookup> lookups{
        {"member by card code", QStringLiteral("select Aut_ID, VIPStatus from P_VIP where P_Code = ?"),
         [&] { return QVariantList{QStringLiteral("%1").arg((member() * 7919) % 9999999967LL, 10, 10, QLatin1Char('0'))}; }},
        {"member by number or mobile", QStringLiteral("select Aut_ID, VIPStatus from P_VIP where P_VIP = ? or VIPMobile = ?"),
         [&] {
             // The operator's entry may be a card number or a mobile, so one text fills both
             // places of the statement. Member 42 gives 13000000042.
             const QString mobile = QStringLiteral("13%1").arg(member(), 9, 10, QLatin1Char('0'));
             return QVariantList{mobile, mobile};
         }},
        {"member's card", QStringLiteral("Select * from P_VIP where Aut_ID=?"), [&] { return QVariantList{member()}; }},
        {"identity number on another card", QStringLiteral("select Aut_ID from P_VIP where VIPCardNo = ?"),
         [&] { return QVariantList{QStringLiteral("330110196001010001")}; }},
        {"photo on another card", QStringLiteral("select Aut_ID from P_VIP where VIPImage = ?"),
         [&] { return QVariantList{QStringLiteral("V%1.bmp").arg(member(), 7, 10, QLatin1Char('0'))}; }},
        {"movement number taken", QStringLiteral("SELECT Count(*) AS ICount FROM \"P_VIPMoney\" WHERE \"PYID\" = ?"),
         [&] { return QVariantList{QStringLiteral("CZ%1").arg(random->bounded(1, 2000000), 10, 10, QLatin1Char('0'))}; }},
        {"bill number taken", QStringLiteral("SELECT Count(*) AS ICount FROM \"D_YW\" WHERE \"YID\" = ?"), [&] { return QVariantList{bill()}; }},
        {"greatest line key", QStringLiteral("Select Max(KID) as ICount from D_YW"), [] { return QVariantList{}; }},
        {"open shift of the station", QStringLiteral("select * from D_PosBC where NetMac=? and isJB=false order by Aut_ID"),
         [] { return QVariantList{QStringLiteral("STATION-1")}; }},
        {"a bill's lines", QStringLiteral("select * from D_YW where YID = ?"), [&] { return QVariantList{bill()}; }},
        {"lines still to pick up", QStringLiteral("select * from D_YW where YID = ? and IOType <> 2"), [&] { return QVariantList{bill()}; }},
        {"a member's last eight bills",
         QStringLiteral("select * from D_YW where YID in (select distinct top 8 YID from D_YW where P_VIP = ? order by YID desc)"
                        " order by YID desc"),
         [&] { return QVariantList{QStringLiteral("V%1").arg(member(), 7, 10, QLatin1Char('0'))}; }},
        {"a member's top-ups", QStringLiteral("select * from P_VIPMoney where PAut_ID = ? order by Aut_ID"),
         [&] { return QVariantList{member()}; }},
        {"right to a function", QStringLiteral("select isUse from B_UserRight where UserAut_ID=? and MTag=? order by Aut_ID"),
         [] { return QVariantList{qint64(1), QStringLiteral("2005")}; }},
    };
    say(QStringLiteral("counter lookups, 300 each with keys spread over the shop:"));
    for (const Lookup &l : lookups) {
        QList<double> ms;
        qsizetype rows = 0;
        for (int i = 0; i < 300; ++i) {
            // Made before the timer starts, so drawing and formatting the keys is not counted.
            const QVariantList params = l.params();
            DataPacket p;
            t.start();
            if (!conn.open(QStringLiteral("DPSQL"), l.sql, params, &p, &error)) {
                say(QStringLiteral("  %1 failed: %2").arg(QLatin1String(l.what), error));
                return 1;
            }
            ms << t.nsecsElapsed() / 1e6;
            // Added up over the 300 calls for the average printed below. It shows whether the keys
            // hit: 150 calls finding one row each give 0.5, and 0.0 means that only misses were
            // timed.
            rows += p.rows.size();
        }
        // The width of -34 pads the name on its right, so the figures line up.
        say(QStringLiteral("  %1: %2 (%3 rows on average)").arg(QLatin1String(l.what), -34).arg(figures(ms)).arg(rows / 300.0, 0, 'f', 1));
    }

    // The shift window's figures: one statement over the shift's bills, pick-ups and top-ups.
    const counter::ShiftSummary::ServerQuery query = [&conn](const QString &sql, const QVariantList &params, DataPacket *result,
                                                             QString *why) {
        // Ties the connection to the function readFigures() asks through. It holds a reference to
        // `conn` and is used only while that is alive.
        return conn.open(QStringLiteral("DPSQL"), sql, params, result, why);
    };
    QList<double> ms;
    for (int i = 0; i < 100; ++i) {
        counter::ShiftFigures f;
        // Shift keys are drawn as 1 to the number of shifts, so the figures come from the shop's
        // whole history and not only from its latest shift.
        const qint64 shift = random->bounded(qint64(1), qMax<qint64>(shifts, 1) + 1);
        t.start();
        if (!counter::ShiftSummary::readFigures(query, shift, &f, &error)) {
            say(QStringLiteral("shift figures failed: ") + error);
            return 1;
        }
        ms << t.nsecsElapsed() / 1e6;
    }
    // The two averages are whole-number divisions: 2500 lines over 1000 shifts print as 2.
    say(QStringLiteral("shift window figures, 100 shifts of about %1 lines and %2 top-ups: %3")
            .arg(lines / qMax<qint64>(shifts, 1))
            .arg(scalar(conn, QStringLiteral("select count(*) from P_VIPMoney")) / qMax<qint64>(shifts, 1))
            .arg(figures(ms)));
    return 0;
}

// Waits until the widget has been painted once.
class PaintWatch : public QObject
{
public:
    // Nothing here clears the flag again. A caller has to set it to false before each step, or the
    // paint of the step before would end the wait at once.
    bool painted = false;
    // Returning false lets the event go on to the widget. The flag is set just before the widget
    // paints, but the waiting loops look at it only after processEvents() has returned, when the
    // painting is done.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Operator 00 logged in at station 1, as the counter's login leaves it.
bool logIn(TVodAdoPublic &pub, TDM &dm, const QString &password)
{
    // Set before the connection is made, so the login runs under a fixed station name and not this
    // machine's.
    pub.netMac = [] { return QStringLiteral("STATION-1"); };
    QString error;
    // The login is tried only when the connection stands.
    if (!dm.ConnectServer() || !dm.Login(QStringLiteral("00"), password, &error)) {
        say(QStringLiteral("cannot log in: ") + error);
        return false;
    }
    client::takeOperator(dm, pub);
    dm.CDS_Dit->Open(&error);
    return true;
}

int counterClient(const QString &home, const QString &password)
{
    // Read before any of the counter's objects exist, so the difference from the logged-in figure
    // is what they and the login take.
    const qint64 before = residentKiB();
    TVodAdoPublic pub(home);
    TDM dm(&pub);
    if (!logIn(pub, dm, password))
        return 1;
    const qint64 loggedIn = residentKiB();
    say(QStringLiteral("== the counter, offscreen: %1 MB at start, %2 MB logged in")
            .arg(before / 1024.0, 0, 'f', 0)
            .arg(loggedIn / 1024.0, 0, 'f', 0));

    // From the function call on: the window is made, opens its list and is painted. The first
    // opening on a workstation also writes the grid's layout into its dictionary.
    QElapsedTimer t;
    TFrmBaseVIP *window = nullptr;
    PaintWatch watch;
    for (const char *which : {"the first time on this workstation", "again, as every day"}) {
        // The first pass deletes a null pointer, which does nothing. The second removes the window
        // of the first, so only one is alive while the memory is read.
        delete window;
        watch.painted = false;
        t.start();
        window = new TFrmBaseVIP;
        window->resize(1366, 700);
        // A scroll area paints in its viewport, so the filter has to sit there and not on the
        // grid. Each pass makes a new window and needs the filter again.
        window->grid()->viewport()->installEventFilter(&watch);
        // The three times are all counted from the same start, and the printed parts are their
        // differences: 40, 90 and 110 ms print as made 40, list read 50 and painted 20.
        const double made = t.nsecsElapsed() / 1e6;
        window->show();
        const double opened = t.nsecsElapsed() / 1e6;
        while (!watch.painted)
            QCoreApplication::processEvents();
        const double firstScreen = t.nsecsElapsed() / 1e6;
        say(QStringLiteral("member list window (2005) %1: made and its first screen painted in %2 ms (made %3, list read "
                           "and panels built %4, painted %5), %6 rows read, %7 MB with the list open")
                .arg(QLatin1String(which))
                .arg(firstScreen, 0, 'f', 1)
                .arg(made, 0, 'f', 1)
                .arg(opened - made, 0, 'f', 1)
                .arg(firstScreen - opened, 0, 'f', 1)
                .arg(window->dataSet()->rowCount())
                .arg(residentKiB() / 1024.0, 0, 'f', 0));
    }

    // "全部": the tree's all entry reads the list again from its start.
    QTreeWidgetItem *all = nullptr;
    // Only the top level is searched, and the loop stops at the first match. A tree without such
    // an entry skips this step.
    for (int i = 0; i < window->tree()->topLevelItemCount() && !all; ++i)
        if (client::isAllEntry(window->tree()->topLevelItem(i)))
            all = window->tree()->topLevelItem(i);
    if (all) {
        watch.painted = false;
        t.start();
        // Called directly, so the time holds the list's work and not the handling of a mouse
        // click.
        window->TreeEntryChosen(all);
        while (!watch.painted)
            QCoreApplication::processEvents();
        say(QStringLiteral("\"全部\": %1 ms").arg(t.nsecsElapsed() / 1e6, 0, 'f', 1));
    }
    watch.painted = false;
    t.start();
    window->RefreshList();
    while (!watch.painted)
        QCoreApplication::processEvents();
    say(QStringLiteral("refresh (as after a new card): %1 ms").arg(t.nsecsElapsed() / 1e6, 0, 'f', 1));

    // An operator dragging down through the list.
    t.start();
    QScrollBar *bar = window->grid()->verticalScrollBar();
    // Pushing the bar to its end asks the grid for more rows, and the event loop lets them come
    // in. The maximum is read again in each pass, because new rows can raise it. A shop with fewer
    // than 20,000 members ends the loop when nothing is left to fetch.
    while (window->dataSet()->rowCount() < 20000 && window->dataSet()->canFetchMore()) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    say(QStringLiteral("scrolled through %1 members: %2 ms, %3 MB")
            .arg(window->dataSet()->rowCount())
            .arg(t.nsecsElapsed() / 1e6, 0, 'f', 0)
            .arg(residentKiB() / 1024.0, 0, 'f', 0));
    window->close();
    // Deleted by hand while `dm` and `pub` are still alive. They go only when the function
    // returns.
    delete window;
    return 0;
}

// Lets the event loop run until `done` holds (or 120 s have gone), and gives the milliseconds
// since `t` started.
template<typename Done>
double until(const QElapsedTimer &t, Done done)
{
    // The limit counts from the start of `t` and not from this call, so two waits on one timer
    // share the same 120 s. A wait that runs out is not reported as a failure: it gives a time of
    // about 120000 ms. A condition that already holds returns without running the loop.
    while (!done() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Also counted from the start of `t`, so of two waits in a row the second figure contains the
    // first.
    return t.nsecsElapsed() / 1e6;
}

QString mb()
{
    return QStringLiteral("%1 MB").arg(residentKiB() / 1024.0, 0, 'f', 0);
}

// A closed window's memory given back: the event loop runs a little after the window went.
QString afterClose()
{
    QElapsedTimer t;
    t.start();
    until(t, [&] { return t.elapsed() > 300; });
    return mb();
}

// One window (`which`: list, reminders, report, history) in a process of its own, so that what
// one window kept does not hide what the next one takes.
int counterWindows(const QString &home, const QString &password, qint64 busy, const QString &which)
{
    TVodAdoPublic pub(home);
    TDM dm(&pub);
    if (!logIn(pub, dm, password))
        return 1;
    QString error;
    // The baseline for the window's figures. A name outside the four matches no block below, and
    // then only this line is printed.
    say(QStringLiteral("%1: %2 logged in").arg(which, mb()));
    QElapsedTimer t;
    PaintWatch watch;

    // The member list: opened, sorted by balance both ways, a balance footer, Ctrl+End and back.
    if (which == QLatin1String("list")) {
        // Started before the window is made, so building it belongs to the first screen.
        t.start();
        auto *list = new TFrmBaseVIP;
        list->resize(1366, 700);
        list->grid()->viewport()->installEventFilter(&watch);
        list->show();
        // Chained calls are evaluated from left to right, so the wait ends before mb() reads the
        // memory. The other lines that print a wait and the memory in one statement rely on this
        // too.
        say(QStringLiteral("member list: first screen %1 ms, %2").arg(until(t, [&] { return watch.painted; }), 0, 'f', 0).arg(mb()));
        DataGrid *grid = list->grid();
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            watch.painted = false;
            t.start();
            // The flag is cleared and the timer started before the call, so a paint that happens
            // inside it is counted as well.
            grid->sortByField(QStringLiteral("VIPMoney"), order);
            say(QStringLiteral("member list sorted by 储值余额%1: %2 ms")
                    .arg(order == Qt::DescendingOrder ? QStringLiteral(", descending") : QString())
                    .arg(until(t, [&] { return watch.painted; }), 0, 'f', 0));
        }
        list->RefreshList();
        // The layout editor's footer on the balance: the first page, then the sum.
        DataGrid::Column balance = *grid->column(QStringLiteral("VIPMoney"));
        // The column is changed in a copy and takes effect only through setColumn(). The copy is
        // kept, so the footer can be taken off in the same way afterwards.
        balance.visible = true;
        balance.footer = DataGrid::Footer::Sum;
        watch.painted = false;
        t.start();
        grid->setColumn(balance);
        const double rows = until(t, [&] { return watch.painted; });
        // The footer's text is empty until the sum has arrived. Both times count from setColumn(),
        // so rows at 20 ms and the sum at 300 ms mean 280 ms between them.
        const double sum = until(t, [&] { return !grid->footerText(QStringLiteral("VIPMoney")).isEmpty(); });
        say(QStringLiteral("member list with a balance footer: rows %1 ms, the sum %2 ms (%3)")
                .arg(rows, 0, 'f', 0)
                .arg(sum, 0, 'f', 0)
                .arg(grid->footerText(QStringLiteral("VIPMoney"))));
        // Taken off before the jumps, so that Ctrl+End and Ctrl+Home are timed without a footer
        // sum.
        balance.footer = DataGrid::Footer::None;
        grid->setColumn(balance);
        grid->setFocus();
        for (const bool end : {true, false}) {
            watch.painted = false;
            t.start();
            // sendEvent() delivers the key at once and does not take it over, so the event can
            // live on the stack. It goes straight to the grid and does not depend on the
            // platform's keyboard input.
            QKeyEvent press(QEvent::KeyPress, end ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier);
            QCoreApplication::sendEvent(grid, &press);
            const double shown = until(t, [&] { return watch.painted; });
            // Read backwards, the rows are numbered once the count has come.
            const double numbered = until(t, [&] { return !grid->indicatorText(grid->currentIndex().row()).isEmpty(); });
            say(QStringLiteral("member list, Ctrl+%1: %2 ms to the %3 row, numbered (%4) at %5 ms, %6 rows here, %7")
                    .arg(end ? QStringLiteral("End") : QStringLiteral("Home"))
                    .arg(shown, 0, 'f', 0)
                    .arg(end ? QStringLiteral("last") : QStringLiteral("first"))
                    .arg(grid->indicatorText(grid->currentIndex().row()))
                    .arg(numbered, 0, 'f', 0)
                    .arg(list->dataSet()->rowCount())
                    .arg(mb()));
        }
        // The window is closed and deleted before the last figure, which then shows what the
        // process keeps after it.
        list->close();
        delete list;
        say(QStringLiteral("member list closed: %1").arg(afterClose()));
    }

    // The reminders: 30 days ahead, solar, then lunar.
    if (which == QLatin1String("reminders")) {
        // Written before the window is made, so that it opens with them. They go into the settings
        // of HOME's user, and nothing here sets them back.
        pub.WriteUserSetting(QStringLiteral("VIPAlterDate"), QStringLiteral("30"));
        pub.WriteUserSetting(QStringLiteral("VIPAlterNL"), QStringLiteral("true"));
        watch.painted = false;
        t.start();
        auto *reminders = new TFrmBaseVIPAlter;
        reminders->birthdayGrid()->viewport()->installEventFilter(&watch);
        reminders->show();
        say(QStringLiteral("reminders, 30 days of solar birthdays: %1 ms, %2 rows here, %3")
                .arg(until(t, [&] { return watch.painted; }), 0, 'f', 0)
                .arg(reminders->birthdays()->rowCount())
                .arg(mb()));
        watch.painted = false;
        t.start();
        // The box is found by its object name, so renaming it in the window means changing it
        // here. click() toggles it as an operator would, and the window's own handler reads the
        // other calendar.
        reminders->findChild<QCheckBox *>(QStringLiteral("chkSolar"))->click();
        say(QStringLiteral("reminders, 30 days of lunar birthdays: %1 ms, %2 rows here, %3")
                .arg(until(t, [&] { return watch.painted; }), 0, 'f', 0)
                .arg(reminders->birthdays()->rowCount())
                .arg(mb()));
        reminders->reject();
        delete reminders;
        say(QStringLiteral("reminders closed: %1").arg(afterClose()));
    }

    // Report 501 over the last year: the first rows, the footer's sums, grouped by 消费项目.
    if (which == QLatin1String("report")) {
        DataPacket row;
        dm.Query(QStringLiteral("select * from S_Rep where iTag = '501'"), {}, &row, &error);
        // The request takes its fields through this function, by name, from the one row read
        // above. The row has to stay alive during the call.
        const client::ReportRequest request = client::ReportRequest::of(501, [&](const char *field) {
            return row.rows.value(0).value(row.indexOf(QLatin1String(field))).toString();
        });
        auto *report = new TFrmRep(request);
        report->resize(1366, 700);
        report->show();
        // Lets the window settle before the dates are entered. The paint filter is added only
        // afterwards, so the opening itself cannot end the wait for Find().
        QCoreApplication::processEvents();
        // 364 days back with today included makes 365 days. The dates are put in as text, as an
        // operator types them, and the fields are found by object name.
        report->findChild<QLineEdit *>(QStringLiteral("BeginDate"))->setText(QDate::currentDate().addDays(-364).toString(Qt::ISODate));
        report->findChild<QLineEdit *>(QStringLiteral("EndDate"))->setText(QDate::currentDate().toString(Qt::ISODate));
        report->grid()->viewport()->installEventFilter(&watch);
        watch.painted = false;
        t.start();
        report->Find();
        const double first = until(t, [&] { return watch.painted; });
        // The footer stays empty until the totals are in. This time also counts from Find(), so it
        // includes the first rows.
        const double sums = until(t, [&] { return !report->grid()->footerText(QStringLiteral("Total")).isEmpty(); });
        say(QStringLiteral("report 501, a year: first rows %1 ms, the sums %2 ms (%3), %4")
                .arg(first, 0, 'f', 0)
                .arg(sums, 0, 'f', 0)
                .arg(report->grid()->footerText(QStringLiteral("Total")))
                .arg(mb()));
        // The groups are shown in a tree with a viewport of its own, so the watch has to be put
        // there before the grouping starts.
        report->groupTree()->viewport()->installEventFilter(&watch);
        watch.painted = false;
        t.start();
        report->GroupBy(QStringLiteral("G_Name"));
        // One top-level entry is not counted as a group, so a tree of 13 entries prints 12 groups.
        say(QStringLiteral("report 501, a year, grouped by 消费项目: %1 ms, %2 groups, %3")
                .arg(until(t, [&] { return watch.painted; }), 0, 'f', 0)
                .arg(report->groupTree()->topLevelItemCount() - 1)
                .arg(mb()));
        // Needs a group beside that uncounted entry, so an empty report does not open it by
        // mistake.
        if (report->groupTree()->topLevelItemCount() > 1) {
            watch.painted = false;
            t.start();
            report->groupTree()->topLevelItem(0)->setExpanded(true);
            say(QStringLiteral("  a group opened: %1 ms, %2 rows shown, %3")
                    .arg(until(t, [&] { return watch.painted; }), 0, 'f', 0)
                    .arg(report->groupTree()->topLevelItem(0)->childCount())
                    .arg(mb()));
        }
        report->close();
        delete report;
        say(QStringLiteral("report closed: %1").arg(afterClose()));
    }

    // The busy card's history over three years.
    if (which == QLatin1String("history")) {
        auto *history = new TFrmBaseVIPHistory;
        // Set before show(), so the window opens on this card.
        history->MemberKey = busy;
        history->resize(1366, 700);
        t.start();
        history->show();
        // The range can be set only once the first grid is there and visible. The null test has to
        // come first, as the grid may not exist yet.
        until(t, [&] { return history->grid(0) && history->grid(0)->isVisible(); });
        history->SetRange(QDate::currentDate().addYears(-3), QDate::currentDate());
        // The figure runs from before show() until SetRange() has returned, so opening the window
        // and reading the three years are one time.
        say(QStringLiteral("busy card's history, three years: %1 ms, %2 lines here, %3")
                .arg(t.nsecsElapsed() / 1e6, 0, 'f', 0)
                .arg(history->rowCount(0))
                .arg(mb()));
        history->reject();
        delete history;
        say(QStringLiteral("history closed: %1").arg(afterClose()));
    }
    return 0;
}

// The console's side for a restore: nothing listens here, the swap is timed.
class BenchHost : public MaintenanceHost
{
public:
    // The host keeps what the procedure asks for in plain members. Opening and closing the port
    // does nothing, so the restore runs without a server.
    explicit BenchHost(const QString &folder) : m_folder(folder) {}
    QString programFolder() const override { return m_folder; }
    SqliteDb &consoleDatabase() override { return m_con; }
    bool isMaintenanceOpen() const override { return m_open; }
    // Only remembered, so that isMaintenanceOpen() answers with what the procedure last set.
    void setMaintenanceOpen(bool open) override { m_open = open; }
    void closeSelectedPort() override {}
    void openSelectedPort() override {}
    // The clock starts when the database is given up and is read when it is taken back. restore()
    // prints this interval as the time the counters are cut off.
    void releaseDatabase() override { out.start(); }
    void reacquireDatabase() override { outMs = out.nsecsElapsed() / 1e6; }
    void logError(const QString &message) override { say(QStringLiteral("logged: ") + message); }

    QElapsedTimer out;
    double outMs = 0;

private:
    QString m_folder;
    SqliteDb m_con;
    bool m_open = false;
};

// Answers in the operator's place, so the procedure runs through without a dialog. Warnings are
// printed, and plain notices are dropped.
class BenchPrompter : public MaintenancePrompter
{
public:
    void inform(const QString &) override {}
    void warn(const QString &text) override { say(QStringLiteral("warned: ") + text); }
    bool confirm(const QString &) override
    {
        // Notes when the procedure asks for consent, which splits its time into the work before
        // the question and the rest. If it asks more than once, the last time stays.
        asked = clock->nsecsElapsed() / 1e6;
        return true;
    }
    QString saveFileName(const QString &, const QString &) override { return file; }
    QString openFileName(const QString &, const QString &) override { return file; }
    QString file;
    // Borrowed, not owned. It has to be set before the restore starts, because confirm() uses it
    // without a test, and the timer has to outlive the prompter's use.
    QElapsedTimer *clock = nullptr;
    double asked = 0;
};

double checkMs(const QString &path, const char *pragma)
{
    sqlite3 *db = nullptr;
    QElapsedTimer t;
    t.start();
    // Opened for reading only, so the check cannot change the backup that is restored afterwards.
    // The time includes opening the file.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, pragma, -1, &st, nullptr);
    // The check does its work while it is stepped. Its rows are passed over, as only the time is
    // wanted here.
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    // The statement has to go first: sqlite3_close() refuses to close a connection that still has
    // one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return t.nsecsElapsed() / 1e6;
}

int restore(const QString &home)
{
    const QString live = dbcheck::databasePath(home);
    const QString backup = QDir(home).filePath(QStringLiteral("DataBackup/bench.VKB"));
    // The backup folder may not exist yet in a new HOME, and the copy needs it.
    QDir().mkpath(QFileInfo(backup).path());
    say(QStringLiteral("== restore of a %1 MB database").arg(QFileInfo(live).size() / 1048576.0, 0, 'f', 0));
    QElapsedTimer t;
    t.start();
    QString error;
    if (!onlinecopy::snapshot(live, backup, &error)) {
        say(QStringLiteral("backup failed: ") + error);
        return 1;
    }
    say(QStringLiteral("backup (online copy): %1 s").arg(t.nsecsElapsed() / 1e9, 0, 'f', 1));
    // The two checks run one after the other, quick_check first, each on a connection of its own.
    // checkMs() gives milliseconds, hence the division by 1000.
    say(QStringLiteral("checks of the backup file: quick_check %1 s, integrity_check %2 s")
            .arg(checkMs(backup, "PRAGMA quick_check") / 1000, 0, 'f', 1)
            .arg(checkMs(backup, "PRAGMA integrity_check") / 1000, 0, 'f', 1));
    BenchHost host(home);
    BenchPrompter prompter;
    prompter.file = backup;
    // The prompter holds the address of this timer, so the restart in the next line counts for it
    // too. Its time is measured from the start of the restore and not from the backup.
    prompter.clock = &t;
    t.start();
    const dbbackup::Outcome outcome = dbbackup::restoreDatabase(host, prompter);
    const double total = t.nsecsElapsed() / 1e6;
    // Nothing is printed for this here: the host and the prompter have already passed on what the
    // procedure logged or warned.
    if (outcome != dbbackup::Outcome::Done)
        return 1;
    // `asked` and `total` are in milliseconds: a question after 12500 ms prints as 12.5 s. The
    // cut-off stays in milliseconds, being the short part.
    say(QStringLiteral("restore: %1 s in all; the copy beside the database and its check %2 s with the counters working; "
                       "counters cut off for %3 ms")
            .arg(total / 1000, 0, 'f', 1)
            .arg(prompter.asked / 1000, 0, 'f', 1)
            .arg(host.outMs, 0, 'f', 0));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // argc counts the program and the command as well, so two further arguments make 4. The
    // commands that open windows need a QApplication and return from inside their block, so the
    // QCoreApplication below is never a second application object.
    if (command == QLatin1String("client") && argc == 4) {
        QApplication app(argc, argv);
        return counterClient(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (command == QLatin1String("windows") && argc == 6) {
        QApplication app(argc, argv);
        return counterWindows(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]).toLongLong(), QString::fromLocal8Bit(argv[5]));
    }
    // The other two commands show no window and run without a display platform.
    QCoreApplication app(argc, argv);
    if (command == QLatin1String("protocol") && argc == 4)
        return protocol(quint16(QString::fromLocal8Bit(argv[2]).toUInt()), QString::fromLocal8Bit(argv[3]));
    if (command == QLatin1String("restore") && argc == 3)
        return restore(QString::fromLocal8Bit(argv[2]));
    // An unknown command and a wrong number of arguments both end here, with 2 to tell them from a
    // failed measurement's 1.
    std::fprintf(stderr, "usage: bench_shopbench protocol PORT PASSWORD | client HOME PASSWORD | windows HOME PASSWORD BUSY_CARD WINDOW"
                         " | restore HOME\n");
    return 2;
}
