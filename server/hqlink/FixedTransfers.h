#pragma once

#include "LinkData.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class HeadquartersLink;
class LinkView;
class TransferEngine;

// The fixed transfers between the branch's main account set and headquarters, each run after a
// successful ConnectHeadquarters. Each gives true when it reached its end without a failure it
// reports (its log lines say which).
//
// How each stays whole when it is stopped at any point (a failure, a lost connection, a kill):
// - Downloads store their rows in one local transaction, then mark them at headquarters with a
//   keyed update of exactly those rows, then write their stamp. Stopped before the mark, the next
//   run fetches the same rows again and finds them stored (by bill number, the headquarters line
//   number or the headquarters row number, kept unique), so nothing comes twice and nothing is lost.
// - Uploads send their rows in one headquarters transaction (a batch) carrying a key both sides
//   share (the bill number, or the branch's own row number and the generation of the account set
//   that wrote it beside the branch's name, unique at headquarters); rows headquarters already holds are not sent again. Then the local rows are
//   marked with a keyed update. Stopped between the two, the next run finds the rows at
//   headquarters and only marks them.
// - Watermark downloads (member history, stored value) take the rows that headquarters' last
//   snapshot did not see, not the rows above the highest number taken, so a row committed late at
//   headquarters is never skipped; the snapshot is kept in the account set, in the transaction
//   that stores the rows, so a restored set takes again what came after its backup.
// - Trigger switches are made inside the local transaction, so that a failure or a kill rolls
//   them back with the rows: no switch stays on.
class FixedTransfers
{
public:
    FixedTransfers(HeadquartersLink &link, TransferEngine &engine) : m_link(link), m_engine(engine) {}

    bool DownloadDistributionBills();
    bool DownloadIncomingTransfers();
    bool DownloadOutgoingTransfers();
    bool UploadRequisitions();
    bool UploadAcceptance();
    bool UploadBranchStock();
    bool UploadBillFlow();
    bool UploadRetailData();
    bool UploadMemberChanges();
    bool DownloadPointsRules();
    bool DownloadMemberHistory();
    bool SyncStoredValue();
    bool DownloadStoredValueRules();

    // Whether the local table holds a row with that key (and, when a branch is given, that L_ID).
    static bool RowExists(hqlink::LocalDb &db, const QString &keyColumn, const QString &table, const QVariant &keyValue,
                          const QString &branch);

    // Keys bound in one statement (an in-list) at most.
    static constexpr int KeysPerStatement = 1000;

    // The column groups the mappings name.
    static const QStringList &goodsColumns();
    static const QStringList &sizeColumns();      // S1 .. S15
    static const QStringList &noteColumns();      // UserMem1 .. UserMem5
    static const QStringList &reckoningColumns(); // cal1 .. cal5

private:
    struct Frame
    {
        QString stampColumn;
        QDateTime start;    // headquarters' clock at the start: the stamp written at the end
        QString since;      // SinceStamp
        QString runStamp;   // RunStamp
    };
    struct BillKind;

    // A transfer in its frame: Busy set, the stamp it starts from and headquarters' clock taken,
    // then the body with the frame and the two sides it works on. The body ends with finish().
    using Body = std::function<bool(const Frame &frame, hqlink::LocalDb &db, LinkView &view)>;
    bool framed(const char *name, const QString &stampColumn, const Body &body);
    Frame begin(const QString &stampColumn, bool busy = true);
    void finish(const Frame &frame, const QString &endLine, bool writeStamp);
    // The run's stamp, written only once everything the run took or sent is stored.
    void writeStamp(const Frame &frame);
    bool downloadBills(const BillKind &kind);
    // Headquarters' numbers of the bills a restore took out of the set (LinkRetake) that
    // headquarters still offers this branch; the others are struck off the list.
    QVariantList retakenBills(hqlink::LocalDb &db);
    bool run(const char *name, const std::function<bool()> &body);

    // The keys of `keyColumn` that headquarters already holds among `keys`, of this branch's rows
    // (branchColumn): the number beside the generation (heldKey).
    QSet<QString> heldAtHeadquarters(const QString &provider, const QString &table, const QString &keyColumn,
                                     const QString &branchColumn, const QVariantList &keys);
    static QString heldKey(const QVariant &number, const QVariant &generation);
    // Marks local rows by their key, in one statement per thousand keys, in one transaction.
    void markLocal(const QString &table, const QString &set, const QString &keyColumn, const QVariantList &keys,
                   const QString &also = {});
    // Rows uploaded with a key both sides share (the branch's row number and the generation of the
    // account set that wrote the row): the rows headquarters already holds are left out,
    // the rest go in one headquarters transaction. true when headquarters stored them (or there
    // was nothing to send); *applyMs is how long headquarters took.
    struct Upload
    {
        QString provider;
        QString table;          // at headquarters
        QString keyColumn;      // the shared key there
        QString branchColumn;   // the branch's name there, beside the key
        std::function<QVariant(const hqlink::RowRef &)> key;
        std::function<QVariantMap(const hqlink::RowRef &)> values;
        std::function<QString(const hqlink::RowRef &)> logLine;
        QString localGeneration = QStringLiteral("LinkGen");   // the row's generation here (SrcGen there)
    };
    bool uploadRows(const Upload &upload, const DataPacket &rows, qint64 *applyMs = nullptr);
    // How the sent rows are marked here: `set` on the rows of `table` whose `keyColumn` holds a
    // sent row's `from`, in one transaction; `step` names the point after the mark.
    struct Mark
    {
        QString table;
        QString set;
        QString keyColumn;
        QString from;
        const char *step;
        QString storedLine = {};   // logged between the send and the mark
        // Rows that are lines of a bill marked as a whole (a sale, a requisition): the bill is
        // marked only when every line it has now was among those sent, so that a line added while
        // the run went on leaves it for the next run. The lines' table, the column joining them
        // to the bill, and the sent row's column holding the line's Aut_ID.
        QString linesTable = {};
        QString joinColumn = {};
        QString lineFrom = {};
    };
    // The rows sent (uploadRows) and, once headquarters stored them, marked here; false when
    // headquarters did not store them (nothing is marked then).
    bool sendAndMark(const Upload &upload, const DataPacket &rows, const Mark &mark, qint64 *applyMs = nullptr);
    // Marks each bill (its key, the Aut_IDs of its lines that were sent) as Mark says, in one
    // transaction, when its lines now are all among those.
    void markWhole(const Mark &mark, const QList<std::pair<QVariant, QVariantList>> &bills);

    // A requisition on its way up: its row among those read, its own number, the generation of
    // the set that wrote it, and the number it has or gets at headquarters.
    struct Requisition
    {
        int row = 0;
        QString local;
        QString generation;
        QString number;         // empty: it cannot go up
        bool held = false;      // headquarters holds it already
        bool legacy = false;    // held from before headquarters kept where requisitions came from
        bool givenUp = false;   // no free number fits
    };
    static constexpr int MaxBillNumber = 30;   // O_ID at headquarters
    // Finds the requisitions headquarters holds, and a free number for the others; the reason for
    // those left without one.
    QString findRequisitions(const DataPacket &bills, QList<Requisition> *requisitions);

    // Where a watermark download stands: headquarters' snapshot of the rows it took last, kept in
    // the account set and written in the transaction that stores the rows, so that a restore takes
    // both back together (empty: nothing taken yet).
    static QString watermark(hqlink::LocalDb &db, const QString &name);
    static void setWatermark(hqlink::LocalDb &db, const QString &name, const QString &snapshot);
    // Headquarters' snapshot now, and what the watermark downloads select with it.
    QString snapshot();
    DataPacket newRows(const QString &select, const QVariantList &params, const QString &previousSnapshot,
                       const QString &snapshot);

    HeadquartersLink &m_link;
    TransferEngine &m_engine;
};
