// The books after a rough day: eight counters doing every money operation at random on shared
// cards (top-ups with and without points, bills paid from the card, in cash or at pick-up, count
// cards, pick-ups, re-washes, deletions, redemptions, points adjustments, batch top-ups,
// handovers) plus now and then a hand-made write that would unbalance a card, while the server is
// killed (SIGKILL) several times. Afterwards every card's figures equal what its rows give, every
// handed-over shift's cash equals its rows, every bill's lines agree with each other, and nothing
// a counter was told is stored is missing.
#include "support/TestServer.h"

#include "common/Books.h"
#include "common/ServerConnection.h"
#include "common/SqliteDb.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QThread>

#include <atomic>
#include <map>
#include <mutex>

// The single slot drives the whole scenario: it seeds cards into the database, then in each round
// starts the server, runs the Counter threads against it and kills it once enough operations have
// been answered. The counters share one Ledger, where they note what the server acknowledged, what
// stayed unanswered and what went wrong. After the last round the server is started and stopped
// once more, and the database file is read directly. The checks then recompute card figures and
// shift cash from the rows and compare the rows with the Ledger.
class TestBooksCheck : public QObject
{
    Q_OBJECT

private slots:
    void killedCountersLeaveBalancedBooks();
};

namespace {

constexpr int Counters = 8;
constexpr int Rounds = 4;
constexpr int Members = 20;
const QString Provider = QStringLiteral("DPSQL");

// Spreads the types by remainder, so with 20 members the cards 1, 6, 7, 12, 13, 18 and 19 hold
// stored value. batchTopUp() needs at least three such cards, otherwise its loop never ends.
QString cardType(int member)
{
    static const QString types[] = {books::StoredValueCard, books::StoredValueCard, books::CountCard, books::PointsCard,
                                    books::DiscountCard, books::AnnualCard};
    return types[member % 6];
}

// Pads to three digits, so member 7 becomes M007. seed() and the row inserts both use it, which
// keeps P_VIP the same text in each table.
QString number(int member)
{
    return QStringLiteral("M%1").arg(member, 3, 10, QLatin1Char('0'));
}

// Binds the amount as a Currency, not as a floating-point number, so sums can later be compared
// for exact equality.
QVariant money(Currency c)
{
    return QVariant::fromValue(c);
}

// The upper bound is exclusive: cents(rng, 1, 300) gives raw values from 100 to 29900 in steps of
// 100.
Currency cents(QRandomGenerator &rng, int from, int to)
{
    return Currency::fromRaw(qint64(rng.bounded(from, to)) * 100);
}

// What the counters were told is stored, and what may or may not be.
struct Ledger
{
    // Guards the containers and cheatsRefused while counters run. The two atomics stay outside it,
    // so the test thread can poll them without waiting for a counter.
    std::mutex lock;
    // The points row written along with a top-up has its own PYID and is not entered here; only
    // the top-up's tag is.
    QSet<QString> movements;                 // PYID of stored-value, points and redemption rows
    std::map<QString, int> billLines;        // YID: lines saved
    std::map<QString, int> linesDeleted;     // YID: deletions acknowledged
    // Widens the final check: such a line may be gone or still there, and both are correct.
    std::map<QString, int> deletesUnknown;   // YID: deletions without an answer
    // pickUp() enters any bill whose pick-up was stored, also one paid at once. The final check
    // therefore filters by isPay again.
    QSet<QString> paidAtPickUp;              // YID of bills paid at pick-up, picked up
    QSet<qint64> handedOver;
    // Entries are never taken out, so a drawn bill may already be picked up or have lost its
    // lines. The list also lives on across server restarts.
    QStringList bills;                       // bills to pick up, re-wash or delete from
    QStringList problems;
    int cheatsRefused = 0;
    std::atomic<int> answers{0};
    std::atomic<int> connected{0};
};

// Lives on its own thread together with its connection and random generator; only the server
// reference and the ledger are shared. Operations return false to end the counter and true to go
// on, where true also covers a refused save or having nothing to do.
class Counter
{
public:
    Counter(int index, quint32 seed, const TestServer &server, Ledger &ledger)
        : m_index(index), m_rng(seed), m_server(server), m_ledger(ledger)
    {
    }

    void run()
    {
        QString why;
        if (!m_server.connect(m_conn, true, &why)) {
            problem(QStringLiteral("counter %1 cannot log in: %2").arg(m_index).arg(why));
            return;
        }
        // Counted before the shift is opened, because the test waits for logins here, not for
        // finished work.
        ++m_ledger.connected;
        if (!openShift())
            return;
        for (int i = 0;; ++i) {
            // The tag becomes the PYID or YID of the rows written, so it has to differ across
            // rounds too. The counter index and i repeat after a restart; the random part tells
            // those runs apart.
            m_tag = QStringLiteral("c%1-%2-%3").arg(m_index).arg(m_rng.generate() % 100000000).arg(i);
            // Each operation with its share of a hundred.
            using Operation = bool (Counter::*)();
            // The shares must add up to 100, or some picks would run no operation. A pick of 50
            // passes topUp (50 - 20 = 30) and bill (30 - 25 = 5) and lands in pickUp, since 5 is
            // below 12.
            static const std::pair<int, Operation> operations[] = {
                {20, &Counter::topUp},  {25, &Counter::bill},       {12, &Counter::pickUp},
                {7, &Counter::deleteLine}, {6, &Counter::redeem},   {6, &Counter::adjustPoints},
                {5, &Counter::batchTopUp}, {7, &Counter::readyOrRewash}, {4, &Counter::handover},
                {8, &Counter::cheat}};
            int pick = int(m_rng.bounded(100));
            bool going = true;
            for (const auto &[share, operation] : operations) {
                if (pick < share) {
                    going = (this->*operation)();
                    break;
                }
                pick -= share;
            }
            if (!going)
                return;
            // Operations that found nothing to do count as well. The test uses this number to
            // decide when to kill the server.
            ++m_ledger.answers;
        }
    }

private:
    void problem(const QString &text)
    {
        std::lock_guard<std::mutex> guard(m_ledger.lock);
        m_ledger.problems << text;
    }

    // Covers both a request whose outcome is unknown and a connection that is down. After a failed
    // call this separates a dead server from a real refusal.
    bool gone() const { return m_conn.answerLost() || !m_conn.isConnected(); }

    // Sends a save; false once the server has gone. *stored: it was.
    bool send(const ServerConnection::Batch &batch, bool *stored)
    {
        QString why;
        *stored = m_conn.batch(batch, nullptr, &why);
        // An acknowledged save returns true even if the connection drops right afterwards, so the
        // caller still records it. If nothing was acknowledged and the server has gone, the result
        // is false and the rows may or may not exist.
        if (*stored || gone())
            return !gone() || *stored;
        // A refusal: only the data changed meanwhile, never the books.
        if (why.contains(QStringLiteral("账目")) || why.contains(QStringLiteral("已交班")))
            problem(QStringLiteral("%1 refused: %2").arg(m_tag, why));
        // Other refusals are normal with shared cards, for example when another counter picked up
        // the line about to be deleted. The caller sees *stored false and carries on.
        return true;
    }

    // Sends a movement and remembers its tag once the server has kept it.
    bool sendKept(const ServerConnection::Batch &batch)
    {
        // A save without an answer is left out of the ledger on purpose: its row may exist, and
        // the final check demands only the tags remembered here.
        bool stored = false;
        if (!send(batch, &stored))
            return false;
        if (stored)
            remember(m_tag);
        return true;
    }

    bool read(const QString &sql, const QVariantList &params, DataPacket *rows)
    {
        QString why;
        if (m_conn.open(Provider, sql, params, rows, &why))
            return true;
        // A query that fails on a live connection is a finding, while one cut off by the kill is
        // expected. Both return false and end the counter.
        if (!gone())
            problem(QStringLiteral("%1: %2").arg(sql, why));
        return false;
    }

    // Continues the shift this station left open before the last kill, or opens a new one. The
    // station name depends only on the counter index, so the same counter finds its shift again in
    // the next round.
    bool openShift()
    {
        DataPacket rows;
        const QString station = QStringLiteral("check-%1").arg(m_index);
        if (!read(QStringLiteral("select Aut_ID from D_PosBC where NetMac = ? and isJB = 0"), {station}, &rows))
            return false;
        if (rows.rows.isEmpty()) {
            ServerConnection::Batch batch;
            batch.exec(Provider, QStringLiteral("insert into D_PosBC (POSBC, NetMac, BCMoney, isJB, Operator) values (?, ?, ?, 0, ?)"),
                       {QStringLiteral("班"), station, money(cents(m_rng, 0, 500)), QStringLiteral("00")});
            // The new row's Aut_ID is not known from the insert, so the shift is read back with
            // the same query. Without a stored insert there is no shift to book to and the counter
            // stops.
            bool stored = false;
            if (!send(batch, &stored) || !stored
                || !read(QStringLiteral("select Aut_ID from D_PosBC where NetMac = ? and isJB = 0"), {station}, &rows))
                return false;
        }
        if (rows.rows.isEmpty())
            return false;
        m_shift = rows.rows.first().first().toLongLong();
        return true;
    }

    // Changes nothing, but matches one row only while the shift is open. With the expected count
    // of 1, the batch it leads is refused once the shift is handed over, so nothing is booked to a
    // closed shift.
    void shiftOpen(ServerConnection::Batch &batch) const
    {
        batch.expect(Provider, QStringLiteral("update D_PosBC set isJB = isJB where Aut_ID = ? and isJB = 0"), {m_shift}, 1);
    }

    // Adds to the figures inside the SQL instead of writing totals computed here, so two counters
    // working on one card at the same time both take effect. Negated figures undo an earlier
    // credit.
    static void credit(ServerConnection::Batch &batch, int member, const books::MemberFigures &f)
    {
        batch.exec(Provider,
                   QStringLiteral("update P_VIP set VIPMoney = VIPMoney + ?, VIPRecord = VIPRecord + ?, VIPUseRecord = VIPUseRecord + ?, "
                                  "VIPNoRecord = VIPNoRecord + ?, VIPTotal = VIPTotal + ?, VIPUseTimes = VIPUseTimes + ? where Aut_ID = ?"),
                   {money(f.balance), money(f.pointsEarned), money(f.pointsUsed), money(f.pointsAvailable), money(f.spending),
                    money(f.usesTaken), member});
    }

    // Gives 1 to 20, matching the Aut_ID values that seed() inserts.
    int member() { return int(m_rng.bounded(Members)) + 1; }
    int storedValueMember()
    {
        // Draws again until the type fits; 7 of the 20 cards do, so this takes about three draws
        // on average.
        for (;;)
            if (const int m = member(); cardType(m) == books::StoredValueCard)
                return m;
    }

    void remember(const QString &movement)
    {
        std::lock_guard<std::mutex> guard(m_ledger.lock);
        m_ledger.movements.insert(movement);
    }

    bool topUp()
    {
        const int m = storedValueMember();
        const Currency paid = cents(m_rng, 1, 300);
        // Roughly one top-up in four may carry a bonus. P_Money holds the cash paid and counts for
        // the shift, while SJMoney holds what the card receives.
        const Currency credited = m_rng.bounded(4) == 0 ? paid + cents(m_rng, 0, 20) : paid;
        const bool points = m_rng.bounded(2) == 0;
        ServerConnection::Batch batch;
        shiftOpen(batch);
        batch.exec(Provider, QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, TotalMoney, BCAut_ID, PYID, PRemark) "
                                            "values (?, ?, ?, ?, 0, ?, ?, '现金')"),
                   {m, number(m), money(paid), money(credited), m_shift, m_tag});
        books::MemberFigures f = books::storedValueEffect(credited);
        if (points) {
            // Points come from the cash paid, not from the credited sum: one point per 8, so
            // paying 2.40 earns 0.30.
            const Currency earned = paid / Currency::fromInt(8);
            batch.exec(Provider, QStringLiteral("insert into P_VIPRecord (PAut_ID, P_VIP, P_Record, PYID, PRemark) values (?, ?, ?, ?, '充值积分')"),
                       {m, number(m), money(earned), m_tag + u'p'});
            // Both effects go into one set of figures, so the card is updated once, in the same
            // batch as the two rows that explain it.
            f += books::pointsEffect(earned);
        }
        credit(batch, m, f);
        return sendKept(batch);
    }

    // Writes one to three lines under one YID, all with the same card, shift and way to pay, which
    // the final check relies on. The summed effect of the lines is credited in the same batch.
    bool bill()
    {
        const int m = member();
        const QString type = cardType(m);
        const bool atPickUp = m_rng.bounded(3) == 0;
        const int lines = 1 + int(m_rng.bounded(3));
        ServerConnection::Batch batch;
        shiftOpen(batch);
        books::MemberFigures f;
        for (int l = 0; l < lines; ++l) {
            const Currency total = cents(m_rng, 0, 80);
            const Currency points = Currency::fromInt(m_rng.bounded(5));
            const Currency amount = Currency::fromInt(1 + m_rng.bounded(3));
            batch.exec(Provider,
                       QStringLiteral("insert into D_YW (YID, BID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, YPrice, DisCount, "
                                      "BCAut_ID, IOType, G_Name) values (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 0, '衬衫')"),
                       {m_tag, m, number(m), type, atPickUp, money(total), money(points), money(amount), money(total), m_shift});
            // lineEffect() gets the payment mode as well as the type, because what a line does to
            // the card depends on both.
            f += books::lineEffect(type, atPickUp, total, points, amount);
        }
        credit(batch, m, f);
        bool stored = false;
        if (!send(batch, &stored))
            return false;
        // Only acknowledged bills are offered to the other operations. Lines of an unanswered bill
        // may still be in the database, where they count for the balance but not for the line
        // check.
        if (stored) {
            std::lock_guard<std::mutex> guard(m_ledger.lock);
            m_ledger.billLines[m_tag] = lines;
            m_ledger.bills << m_tag;
        }
        return true;
    }

    // Returns an empty string while no bill is stored yet; callers treat that as nothing to do.
    QString someBill()
    {
        std::lock_guard<std::mutex> guard(m_ledger.lock);
        return m_ledger.bills.isEmpty() ? QString() : m_ledger.bills.at(int(m_rng.bounded(m_ledger.bills.size())));
    }

    bool pickUp()
    {
        const QString yid = someBill();
        if (yid.isEmpty())
            return true;
        ServerConnection::Batch batch;
        shiftOpen(batch);
        // Has to run before the update below, which sets IOType to 2 and would leave nothing here
        // to match. Because DitAut_ID must still be null, a line that was picked up, re-washed and
        // picked up again stays booked to the shift that first took its money.
        batch.exec(Provider, QStringLiteral("update D_YW set DitAut_ID = ? where YID = ? and isPay <> 0 and IOType <> 2 and DitAut_ID is null"),
                   {m_shift, yid});
        batch.exec(Provider, QStringLiteral("update D_YW set IOType = 2, EDep = '00', EndDate = ? where YID = ? and IOType <> 2"),
                   {QDateTime::currentDateTime(), yid});
        bool stored = false;
        if (!send(batch, &stored))
            return false;
        if (stored) {
            std::lock_guard<std::mutex> guard(m_ledger.lock);
            m_ledger.paidAtPickUp.insert(yid);
        }
        return true;
    }

    // Ready moves only lines with IOType 0. A re-wash sets the whole bill back to 0, even after
    // pick-up, and leaves DitAut_ID alone so the payment remains booked.
    bool readyOrRewash()
    {
        const QString yid = someBill();
        if (yid.isEmpty())
            return true;
        ServerConnection::Batch batch;
        if (m_rng.bounded(2) == 0)
            batch.exec(Provider, QStringLiteral("update D_YW set IOType = 1, CH = 'T' where YID = ? and IOType = 0"), {yid});
        else
            batch.exec(Provider, QStringLiteral("update D_YW set IOType = 0, MRemark = '重洗' where YID = ?"), {yid});
        bool stored = false;
        return send(batch, &stored);
    }

    bool deleteLine()
    {
        const QString yid = someBill();
        if (yid.isEmpty())
            return true;
        DataPacket rows;
        // Limits the choice to lines of this counter's open shift that are not picked up and carry
        // no pick-up payment. A re-washed line has IOType 0 again, so DitAut_ID has to be tested
        // too.
        if (!read(QStringLiteral("select Aut_ID, VIPAut_ID, VIPType, isPay, Total, JRecord, Amount from D_YW "
                                 "where YID = ? and IOType = 0 and BCAut_ID = ? and DitAut_ID is null"),
                  {yid, m_shift}, &rows))
            return false;
        if (rows.rows.isEmpty())
            return true;
        const Row line = rows.rows.at(int(m_rng.bounded(rows.rows.size())));
        // Recomputes the effect from the row as stored, so its negation takes back what bill()
        // credited for this line.
        const books::MemberFigures f = books::lineEffect(line[2].toString(), line[3].toBool(), line[4].value<Currency>(),
                                                         line[5].value<Currency>(), line[6].value<Currency>());
        ServerConnection::Batch batch;
        shiftOpen(batch);
        // The row was read before this batch, and another counter may have picked it up since.
        // Expecting exactly one deleted row then refuses the whole batch, so the card is not
        // adjusted for a line that remains.
        batch.expect(Provider, QStringLiteral("delete from D_YW where Aut_ID = ? and IOType = 0 and DitAut_ID is null"), {line[0]}, 1);
        credit(batch, line[1].toInt(), -f);
        bool stored = false;
        const bool going = send(batch, &stored);
        std::lock_guard<std::mutex> guard(m_ledger.lock);
        // Three outcomes: acknowledged, unknown because the answer was lost, or refused. A refusal
        // leaves the line in place and is not counted.
        if (stored)
            ++m_ledger.linesDeleted[yid];
        else if (!going)
            ++m_ledger.deletesUnknown[yid];
        return going;
    }

    // The points a card has as this counter reads them: a redemption or a subtraction takes no
    // more, as the counter's own checks hold it (a change meanwhile elsewhere may still refuse it).
    bool available(int m, Currency *points)
    {
        // Takes the smaller of points earned and points available, so a subtraction brings neither
        // below zero as of this read.
        DataPacket card;
        if (!read(QStringLiteral("select VIPRecord, VIPNoRecord from P_VIP where Aut_ID = ?"), {m}, &card) || card.rows.isEmpty())
            return false;
        *points = qMin(card.rows.first().value(0).value<Currency>(), card.rows.first().value(1).value<Currency>());
        return true;
    }

    bool redeem()
    {
        const int m = member();
        Currency held;
        if (!available(m, &held))
            return false;
        // Less than one point is skipped and still counts as an answered operation.
        if (held < Currency::fromInt(1))
            return true;
        // The cap can make the number fractional: with 3.30 points held and 15 drawn, 3.30 are
        // redeemed.
        const Currency points = qMin(Currency::fromInt(1 + m_rng.bounded(20)), held);
        // Only stored-value cards are granted money; for the other types the redemption takes
        // points and credits nothing.
        const Currency granted = cardType(m) == books::StoredValueCard ? cents(m_rng, 0, 10) : Currency();
        ServerConnection::Batch batch;
        batch.exec(Provider, QStringLiteral("insert into P_VIPDHRecord (PAut_ID, P_VIP, P_Record, SJMoney, P_Money, PYID) values (?, ?, ?, ?, 0, ?)"),
                   {m, number(m), money(points), money(granted), m_tag});
        credit(batch, m, books::redemptionEffect(points, granted));
        return sendKept(batch);
    }

    bool adjustPoints()
    {
        const int m = member();
        Currency held;
        if (!available(m, &held))
            return false;
        // Ranges from -40 to 59, so additions outweigh subtractions and cards tend to gather
        // points for redeem().
        Currency points = Currency::fromInt(qint64(m_rng.bounded(100)) - 40);
        if (points < Currency()) {
            if (held <= Currency())
                return true;
            // Limits a subtraction to what is held: with -30 drawn and 12.50 held, 12.50 are
            // taken.
            points = qMax(points, -held);
        }
        if (points.isZero())
            return true;
        ServerConnection::Batch batch;
        batch.exec(Provider, QStringLiteral("insert into P_VIPRecord (PAut_ID, P_VIP, P_Record, PYID) values (?, ?, ?, ?)"),
                   {m, number(m), money(points), m_tag});
        credit(batch, m, books::pointsEffect(points));
        return sendKept(batch);
    }

    // Tops up three different stored-value cards in one batch, so either all three are stored or
    // none. The rows carry no BCAut_ID, which keeps them out of any shift's cash, and so no open
    // shift is required.
    bool batchTopUp()
    {
        const Currency amount = cents(m_rng, 1, 100);
        QSet<int> cards;
        // The set drops repeats, so the loop runs until three distinct cards are in it.
        while (cards.size() < 3)
            cards.insert(storedValueMember());
        ServerConnection::Batch batch;
        int n = 0;
        for (const int m : std::as_const(cards)) {
            // Each row gets its own PYID, from the tag plus b0, b1 or b2. The loop after the save
            // rebuilds the same names for the ledger.
            batch.exec(Provider, QStringLiteral("insert into P_VIPMoney (PAut_ID, P_VIP, P_Money, SJMoney, PYID) values (?, ?, ?, ?, ?)"),
                       {m, number(m), money(amount), money(amount), QStringLiteral("%1b%2").arg(m_tag).arg(n++)});
            batch.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney + ? where Aut_ID = ?"), {money(amount), m});
        }
        bool stored = false;
        if (!send(batch, &stored))
            return false;
        if (stored)
            for (int i = 0; i < n; ++i)
                remember(QStringLiteral("%1b%2").arg(m_tag).arg(i));
        return true;
    }

    // Reads the takings first and closes the shift in a later batch. The sums still hold then,
    // because only this counter books to its shift and it does one operation at a time.
    bool handover()
    {
        DataPacket shift;
        DataPacket takings;
        if (!read(QStringLiteral("select BCMoney from D_PosBC where Aut_ID = ?"), {m_shift}, &shift)
            || !read(books::ShiftTakingsSql, books::shiftTakingsParams(m_shift), &takings) || shift.rows.isEmpty())
            return false;
        const Row &sums = takings.rows.first();
        // The values are passed by position, so the column order of ShiftTakingsSql has to match
        // the field order behind the opening cash.
        const Currency cash = books::expectedCash({shift.rows.first().first().value<Currency>(), sums[0].value<Currency>(),
                                                   sums[1].value<Currency>(), sums[2].value<Currency>()});
        ServerConnection::Batch batch;
        // Closing the old shift and opening the next one share a batch, so a kill in between
        // cannot leave the station with the old shift closed and no successor.
        batch.expect(Provider, QStringLiteral("update D_PosBC set isJB = 1, MoneyTotal = ?, EndDate = ? where Aut_ID = ? and isJB = 0"),
                     {money(cash), QDateTime::currentDateTime(), m_shift}, 1);
        batch.exec(Provider, QStringLiteral("insert into D_PosBC (POSBC, NetMac, BCMoney, isJB, Operator) values (?, ?, ?, 0, '00')"),
                   {QStringLiteral("班"), QStringLiteral("check-%1").arg(m_index), money(cents(m_rng, 0, 500))});
        bool stored = false;
        if (!send(batch, &stored))
            return false;
        if (!stored)
            return true;
        {
            // The block ends the lock before openShift() runs. That call may report a problem,
            // which takes the same non-recursive mutex and would otherwise deadlock.
            std::lock_guard<std::mutex> guard(m_ledger.lock);
            m_ledger.handedOver.insert(m_shift);
        }
        return openShift();
    }

    // A hand-made write that would unbalance the books: refused, always.
    bool cheat()
    {
        const int m = member();
        ServerConnection::Batch batch;
        // The four cases: card money without a row, one row raised by 1 but all cards with it, a
        // bill line without its credit, and a shift closed with a cash total of -1.
        switch (m_rng.bounded(4)) {
        case 0:
            batch.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 100 where Aut_ID = ?"), {m});
            break;
        case 1:
            batch.exec(Provider, QStringLiteral("update P_VIPMoney set SJMoney = SJMoney + 1 where PYID = (select max(PYID) from P_VIPMoney)"));
            batch.exec(Provider, QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 1"));
            break;
        case 2:
            batch.exec(Provider, QStringLiteral("insert into D_YW (YID, BID, VIPAut_ID, P_VIP, VIPType, isPay, Total, JRecord, Amount, "
                                                "BCAut_ID) values (?, 1, ?, ?, ?, 0, 5, 0, 1, ?)"),
                       {m_tag, m, number(m), cardType(m), m_shift});
            break;
        default:
            batch.exec(Provider, QStringLiteral("update D_PosBC set isJB = 1, MoneyTotal = -1 where Aut_ID = ?"), {m_shift});
            break;
        }
        QString why;
        // Bypasses send(), which would report a refusal about the books as a problem, while here
        // it is the expected answer.
        const bool stored = m_conn.batch(batch, nullptr, &why);
        // Without an answer the attempt counts neither way. Had it been stored, the balance checks
        // at the end would show it.
        if (gone())
            return false;
        std::lock_guard<std::mutex> guard(m_ledger.lock);
        if (stored)
            m_ledger.problems << QStringLiteral("a hand-made write was stored");
        else
            ++m_ledger.cheatsRefused;
        return true;
    }

    int m_index;
    QRandomGenerator m_rng;
    const TestServer &m_server;
    Ledger &m_ledger;
    ServerConnection m_conn;
    // Set by openShift() and replaced after each handover; the bookings of this counter refer to
    // it.
    qint64 m_shift = -1;
    QString m_tag;
};

// Writes straight to the database file before the server starts. All checked figures begin at
// zero, because the test later derives them from the rows alone.
bool seed(const QString &path, QString *error)
{
    SqliteDb db;
    if (!db.open(path, SqliteDb::OpenMode::ReadWrite, error))
        return false;
    for (int m = 1; m <= Members; ++m)
        if (!db.exec(QStringLiteral("insert into P_VIP (Aut_ID, P_VIP, VIPName, VIPType, VIPStatus, VIPMoney, VIPRecord, VIPUseRecord, "
                                    "VIPNoRecord, VIPTotal, VIPTimes, VIPUseTimes) values (?, ?, ?, ?, '正常使用', 0, 0, 0, 0, 0, 100000, 0)"),
                     {m, number(m), QStringLiteral("会员%1").arg(m), cardType(m)}, nullptr, error))
            return false;
    return true;
}

// Reads a null as zero, so an unset amount can be added like any other.
Currency at(const DataPacket &rows, int row, int column)
{
    const QVariant v = rows.rows.at(row).value(column);
    return v.isNull() ? Currency() : v.value<Currency>();
}

} // namespace

void TestBooksCheck::killedCountersLeaveBalancedBooks()
{
    TestServer server;
    QString error;
    QVERIFY2(server.prepare(&error), qPrintable(error));
    QVERIFY2(seed(server.databasePath(), &error), qPrintable(error));
    // Each counter and round gets its own seed: counter 3 in round 2 uses base + 19. The base is
    // logged to identify the draws of a failed run; the timing between threads still varies.
    const quint32 base = QRandomGenerator::global()->generate();
    qInfo("seed %u", base);

    Ledger ledger;
    for (int round = 0; round < Rounds; ++round) {
        QVERIFY2(server.start(&error), qPrintable(error));
        // Reset because each round logs in afresh. The answers keep counting, so the wait below
        // compares them with a value taken first.
        ledger.connected = 0;
        std::vector<std::unique_ptr<QThread>> threads;
        for (int c = 0; c < Counters; ++c) {
            // The index c is captured by value, since the loop changes it while the threads are
            // already running.
            threads.emplace_back(QThread::create([&, c] {
                Counter counter(c, base + quint32(round * Counters + c), server, ledger);
                counter.run();
            }));
            threads.back()->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ledger.connected.load() == Counters || !ledger.problems.isEmpty(), 60000);
        const int before = ledger.answers.load();
        // Waits for 300 more answers after all counters are in, so the kill falls into ongoing
        // work. A reported problem ends the wait early.
        QTRY_VERIFY_WITH_TIMEOUT(ledger.answers.load() >= before + 300 || !ledger.problems.isEmpty(), 60000);
        server.crash();
        // The counters are not told to stop: each one ends when its next call finds the server
        // gone. After this the ledger has no other users until the next round.
        for (auto &t : threads)
            t->wait();
        QVERIFY2(ledger.problems.isEmpty(), qPrintable(ledger.problems.join(QLatin1String("\n"))));
    }
    // One more start lets the server open the database after the last kill, and the orderly stop
    // finishes its work before the file is read directly.
    QVERIFY2(server.start(&error), qPrintable(error));
    QVERIFY2(server.stop(&error), qPrintable(error));
    // Guards against a run in which no hand-made write was tried, which would say nothing about
    // refusals.
    QVERIFY(ledger.cheatsRefused > 0);

    SqliteDb db;
    QVERIFY(db.open(server.databasePath(), SqliteDb::OpenMode::ReadOnly));
    auto rows = [&db](const QString &sql) {
        DataPacket packet;
        if (!db.query(sql, {}, &packet))
            qWarning("%s", qPrintable(sql));
        return packet;
    };

    // Every card equals its rows.
    std::map<qint64, books::MemberFigures> derived;
    // Selects PYID too, although the balance does not need it: the check for missing acknowledged
    // rows reuses this packet.
    const DataPacket movements = rows(QStringLiteral("select PAut_ID, SJMoney, PYID from P_VIPMoney"));
    for (int r = 0; r < movements.rows.size(); ++r)
        derived[movements.rows[r][0].toLongLong()] += books::storedValueEffect(at(movements, r, 1));
    const DataPacket points = rows(QStringLiteral("select PAut_ID, P_Record, PYID from P_VIPRecord"));
    for (int r = 0; r < points.rows.size(); ++r)
        derived[points.rows[r][0].toLongLong()] += books::pointsEffect(at(points, r, 1));
    const DataPacket redemptions = rows(QStringLiteral("select PAut_ID, P_Record, SJMoney, PYID from P_VIPDHRecord"));
    for (int r = 0; r < redemptions.rows.size(); ++r)
        derived[redemptions.rows[r][0].toLongLong()] += books::redemptionEffect(at(redemptions, r, 1), at(redemptions, r, 2));
    const DataPacket lines = rows(QStringLiteral("select VIPAut_ID, VIPType, isPay, Total, JRecord, Amount, YID, BCAut_ID, DitAut_ID, IOType from D_YW"));
    for (int r = 0; r < lines.rows.size(); ++r) {
        const Row &l = lines.rows[r];
        derived[l[0].toLongLong()] += books::lineEffect(l[1].toString(), l[2].toBool(), at(lines, r, 3), at(lines, r, 4), at(lines, r, 5));
    }
    const DataPacket cards = rows(QStringLiteral("select Aut_ID, VIPMoney, VIPRecord, VIPUseRecord, VIPNoRecord, VIPTotal, VIPUseTimes from P_VIP"));
    QCOMPARE(cards.rows.size(), Members);
    for (int r = 0; r < cards.rows.size(); ++r) {
        const qint64 key = cards.rows[r][0].toLongLong();
        books::MemberFigures stored;
        // Starts behind Aut_ID and walks the select's columns in step with figureColumns(), so
        // both must keep the same order.
        int column = 1;
        for (const books::FigureColumn &c : books::figureColumns())
            stored.*c.figure = at(cards, r, column++);
        // A card without any rows gets zero figures here and has to match them.
        const books::MemberFigures expected = derived[key];
        for (const books::FigureColumn &c : books::figureColumns())
            QVERIFY2(stored.*c.figure == expected.*c.figure,
                     qPrintable(QStringLiteral("card %1 %2: %3, its rows %4").arg(key).arg(QLatin1String(c.column),
                                                                                       (stored.*c.figure).toString(4),
                                                                                       (expected.*c.figure).toString(4))));
        QCOMPARE(stored.pointsAvailable, stored.pointsEarned - stored.pointsUsed);
    }

    // Every handed-over shift holds the cash of its rows.
    std::map<qint64, books::ShiftTakings> takings;
    for (int r = 0; r < lines.rows.size(); ++r) {
        const Row &l = lines.rows[r];
        const QString type = l[1].toString();
        // Of the lines paid at once, only those on points and discount cards count as cash sales
        // of the shift that took the bill.
        if (!l[2].toBool() && (type == books::PointsCard || type == books::DiscountCard))
            takings[l[7].toLongLong()].cashSales += at(lines, r, 3);
        // Pick-up money belongs to the shift that handed the goods out: a line taken in shift 4
        // and picked up in shift 9 counts for 9.
        if (!l[8].isNull())
            takings[l[8].toLongLong()].pickUpPayments += at(lines, r, 3);
    }
    const DataPacket topUps = rows(QStringLiteral("select BCAut_ID, P_Money from P_VIPMoney where BCAut_ID is not null"));
    // Uses P_Money, the cash paid, not SJMoney, which may include a bonus that never reached the
    // till.
    for (int r = 0; r < topUps.rows.size(); ++r)
        takings[topUps.rows[r][0].toLongLong()].topUps += at(topUps, r, 1);
    const DataPacket shifts = rows(QStringLiteral("select Aut_ID, BCMoney, MoneyTotal, isJB from D_PosBC"));
    QSet<qint64> closed;
    QSet<qint64> known;
    for (int r = 0; r < shifts.rows.size(); ++r) {
        const qint64 id = shifts.rows[r][0].toLongLong();
        known.insert(id);
        // An open shift has no cash total to compare yet, but it stays in known because pick-ups
        // may already be booked to it.
        if (!shifts.rows[r][3].toBool())
            continue;
        closed.insert(id);
        books::ShiftTakings t = takings[id];
        t.openingCash = at(shifts, r, 1);
        QCOMPARE(at(shifts, r, 2), books::expectedCash(t));
    }
    QVERIFY(!closed.isEmpty());

    // Every bill's lines agree: one card, one shift, one way to pay; money taken at pick-up is
    // booked to a shift, and only for lines paid then.
    std::map<QString, Row> firstLine;
    std::map<QString, int> lineCount;
    for (const Row &l : lines.rows) {
        const QString yid = l[6].toString();
        ++lineCount[yid];
        // Keeps the first line seen of each bill; later lines are compared with it on card, shift
        // and way to pay.
        const auto [it, fresh] = firstLine.try_emplace(yid, l);
        if (!fresh) {
            QCOMPARE(l[0], it->second[0]);
            QCOMPARE(l[7], it->second[7]);
            QCOMPARE(l[2], it->second[2]);
        }
        // A line paid at once must not carry a pick-up shift, or its money would count twice. A
        // line paid at pick-up needs an existing shift once its IOType is 2.
        if (!l[2].toBool())
            QVERIFY(l[8].isNull());
        else if (l[9].toInt() == 2)
            QVERIFY2(known.contains(l[8].toLongLong()), qPrintable(yid));
    }

    // Nothing acknowledged is missing.
    QSet<QString> stored;
    // These two queries return PYID in the third column, the redemptions in the fourth, hence the
    // separate loop below.
    for (const DataPacket *packet : {&movements, &points})
        for (const Row &row : packet->rows)
            stored.insert(row[2].toString());
    for (const Row &row : redemptions.rows)
        stored.insert(row[3].toString());
    for (const QString &tag : std::as_const(ledger.movements))
        QVERIFY2(stored.contains(tag), qPrintable(tag));
    for (const auto &[yid, saved] : ledger.billLines) {
        const int present = lineCount[yid];
        const int deleted = ledger.linesDeleted[yid];
        // With 3 lines saved, 1 deletion acknowledged and 1 unanswered, 1 or 2 lines may be
        // present. More would mean an acknowledged deletion was lost, fewer that a saved line was.
        QVERIFY2(present <= saved - deleted && present >= saved - deleted - ledger.deletesUnknown[yid], qPrintable(yid));
    }
    // Holds for re-washed lines as well, since none of the operations clears DitAut_ID again.
    for (const QString &yid : std::as_const(ledger.paidAtPickUp))
        for (const Row &l : lines.rows)
            if (l[6].toString() == yid && l[2].toBool())
                QVERIFY2(!l[8].isNull(), qPrintable(yid));
    for (const qint64 id : std::as_const(ledger.handedOver))
        QVERIFY2(closed.contains(id), qPrintable(QString::number(id)));
}

// Runs the test without a GUI application, so it needs no display.
QTEST_GUILESS_MAIN(TestBooksCheck)
#include "tst_bookscheck.moc"
