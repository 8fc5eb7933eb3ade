// The frame every fixed transfer shares, the bill downloads, and the requisition and acceptance
// uploads.
#include "FixedTransfers.h"

#include "HeadquartersLink.h"
#include "LinkFiles.h"
#include "LinkStep.h"
#include "TransferEngine.h"

using namespace hqlink;

namespace {

// Text form of every time the frame passes on, to the second. Year first and zero-padded, so
// comparing two of these strings as text also compares the times. The fallback in begin has the
// same shape.
const QString StampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Counts from 1, not 0: numbered("S", 3) gives S1, S2, S3. A count of 0 gives an empty list.
QStringList numbered(const char *prefix, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QString::fromLatin1(prefix) + QString::number(i);
    return names;
}

} // namespace

// The descriptive columns a bill line carries along, copied on the bill downloads and on the
// requisition upload. The list is built on the first call and lives until the program ends, so
// callers may keep the reference.
const QStringList &FixedTransfers::goodsColumns()
{
    static const QStringList columns = {
        QStringLiteral("G_PinYin"), QStringLiteral("G_Name"), QStringLiteral("G_FullName"), QStringLiteral("G_BarCode"),
        QStringLiteral("TypeID"), QStringLiteral("CClass"), QStringLiteral("MMark"), QStringLiteral("Season"),
        QStringLiteral("Mertic"), QStringLiteral("G_Unit"), QStringLiteral("G_UnitRate"), QStringLiteral("G_Manufacturer"),
        QStringLiteral("G_PArea"), QStringLiteral("CColor"), QStringLiteral("BG_Unit"), QStringLiteral("BG_UnitRate"),
        QStringLiteral("BAmount")};
    return columns;
}

// S1 to S15. UploadAcceptance puts an O in front of each to get OS1 to OS15, so a change of the
// count here changes that upload as well.
const QStringList &FixedTransfers::sizeColumns()
{
    static const QStringList columns = numbered("S", 15);
    return columns;
}

// UserMem1 to UserMem5.
const QStringList &FixedTransfers::noteColumns()
{
    static const QStringList columns = numbered("UserMem", 5);
    return columns;
}

// cal1 to cal5.
const QStringList &FixedTransfers::reckoningColumns()
{
    static const QStringList columns = numbered("cal", 5);
    return columns;
}

// Table and column names cannot be bound as parameters, so they go through checkedName before they
// become part of the statement; the key and the branch are bound. An empty branch leaves out the
// L_ID condition and looks at the rows of every branch.
bool FixedTransfers::RowExists(LocalDb &db, const QString &keyColumn, const QString &table, const QVariant &keyValue,
                               const QString &branch)
{
    QString sql = QStringLiteral("select count(*) from %1 where %2 = ?").arg(checkedName(table), checkedName(keyColumn));
    QVariantList params{keyValue};
    if (!branch.isEmpty()) {
        sql += QStringLiteral(" and L_ID = ?");
        params << branch;
    }
    return db.scalar(sql, params).toLongLong() > 0;
}

// Sets up what one run needs: where the last run left off (since) and the time this run counts
// from (start). The busy state goes on before the first call to headquarters. With an empty
// stampColumn nothing is read here and finish stores nothing.
FixedTransfers::Frame FixedTransfers::begin(const QString &stampColumn, bool busy)
{
    if (busy)
        m_link.host().setBusy(true);
    Frame frame;
    frame.stampColumn = stampColumn;
    const QDateTime stored = stampColumn.isEmpty() ? QDateTime() : m_link.sysinit().stamp(stampColumn);
    // A transfer that never finished, or one without a stamp column, starts from the year 2000.
    frame.since = stored.isValid() ? stored.toString(StampFormat) : QStringLiteral("2000-01-01 00:00:00");
    // Headquarters' clock, not this machine's: the stamps are compared with its times.
    frame.start = m_link.serverTime();
    frame.runStamp = frame.start.toString(StampFormat);
    return frame;
}

// Every path out of a transfer body has to come through here, since framed does not call it. Pass
// writeStamp as false when anything was left undone: the stored stamp then stays where it was and
// the next run starts from the same time.
void FixedTransfers::finish(const Frame &frame, const QString &endLine, bool writeStamp)
{
    if (!endLine.isEmpty())
        m_link.log(endLine);
    m_link.view().setGauge(0, 100);
    // Cleared before the stamp is written, so that a stamp that cannot be stored does not leave
    // the host busy.
    m_link.host().setBusy(false);
    // The parameter hides the method of the same name, hence the this.
    if (writeStamp && !frame.stampColumn.isEmpty())
        this->writeStamp(frame);
}

// Stores the time at which the run began, not the time it ended. What changes at headquarters
// while the run is going on is then later than the stamp and still counts as new for the next run.
void FixedTransfers::writeStamp(const Frame &frame)
{
    QString why;
    if (!m_link.sysinit().setStamp(frame.stampColumn, frame.start, &why))
        fail(why);
    step("stamp");
}

// True only when runTransfer reports success and the body itself returned true. reachedEnd starts
// as false, so a body that is left by an exception or is not called at all counts as a failure.
bool FixedTransfers::run(const char *name, const std::function<bool()> &body)
{
    bool reachedEnd = false;
    const bool ran = m_link.runTransfer(QString::fromLatin1(name), [&] { reachedEnd = body(); });
    return ran && reachedEnd;
}

// Runs begin inside the callback of run, so that an error while asking headquarters for its time
// is met in the same way as an error in the body. The body gets the frame and must call finish
// itself, on its failing paths too.
bool FixedTransfers::framed(const char *name, const QString &stampColumn, const Body &body)
{
    return run(name, [&] {
        const Frame frame = begin(stampColumn);
        return body(frame, m_link.local(), m_link.view());
    });
}

// The separator keeps the two parts apart: number 12 with generation 3 and number 1 with
// generation 23 would both read 123 without it. Sets built with this key must be searched with a
// key built here, number first.
QString FixedTransfers::heldKey(const QVariant &number, const QVariant &generation)
{
    return textOf(number) + QChar(0x1f) + textOf(generation);
}

// Asks which of the keys this branch has already stored at headquarters, and gives them as heldKey
// of key and SrcGen. The keys go in chunks of KeysPerStatement to bound the parameters of one
// statement; an empty list asks nothing and gives an empty set.
QSet<QString> FixedTransfers::heldAtHeadquarters(const QString &provider, const QString &table, const QString &keyColumn,
                                                 const QString &branchColumn, const QVariantList &keys)
{
    QSet<QString> held;
    for (qsizetype from = 0; from < keys.size(); from += KeysPerStatement) {
        const QVariantList chunk = keys.mid(from, KeysPerStatement);
        const QString sql = QStringLiteral("select %1, SrcGen from %2 where %1 in %3 and %4 = ?")
                                .arg(checkedName(keyColumn), checkedName(table), placeholders(chunk.size()), checkedName(branchColumn));
        // The branch comes after the keys because its placeholder stands after the list in the
        // statement.
        QVariantList params = chunk;
        params << m_link.BranchName();
        const DataPacket rows = m_link.hq().open(provider, sql, params);
        for (const Row &row : rows.rows)
            held.insert(heldKey(row.value(0), row.value(1)));
    }
    return held;
}

// Only the table and key column are checked; `set` and `also` enter the statement as they are, so
// they must be text written in the program and not data. `also` follows the key list directly and
// has to bring its own leading space and "and".
void FixedTransfers::markLocal(const QString &table, const QString &set, const QString &keyColumn, const QVariantList &keys,
                               const QString &also)
{
    if (keys.isEmpty())
        return;
    LocalDb &db = m_link.local();
    // One transaction around all chunks: the commit comes after the last one, so a failure halfway
    // does not leave part of the keys marked.
    LocalDb::Transaction transaction(db);
    for (qsizetype from = 0; from < keys.size(); from += KeysPerStatement) {
        const QVariantList chunk = keys.mid(from, KeysPerStatement);
        // The arg call with several strings fills all places in one pass, so a percent sign inside
        // `set` or `also` is not taken for another place.
        db.exec(QStringLiteral("update %1 set %2 where %3 in %4%5")
                    .arg(checkedName(table), set, checkedName(keyColumn), placeholders(chunk.size()), also),
                chunk);
    }
    transaction.commit();
}

// Bill downloads --------------------------------------------------------------------------------

QVariantList FixedTransfers::retakenBills(LocalDb &db)
{
    // Limited because all the ids are bound in one statement below, and again in both queries of
    // downloadBills. What is over the limit waits for a later run, when the entries before it have
    // been removed.
    const DataPacket listed = db.rows(QStringLiteral("select HQAut_ID from LinkRetake order by HQAut_ID limit %1").arg(KeysPerStatement));
    if (listed.rows.isEmpty())
        return {};
    QVariantList ids;
    for (const Row &row : listed.rows)
        ids << row.value(0);
    // Those headquarters no longer offers this branch (withdrawn since) are not looked for again.
    const QString branch = m_link.BranchName();
    // Asks for all three kinds of bill at once, a transfer at either of its ends, whichever
    // download is running. Asking only for the running kind would drop the entries of the other
    // kinds as gone. downloadBills applies its own type and branch conditions afterwards, so ids
    // of another kind do no harm there.
    const DataPacket offered = m_link.hq().open(QStringLiteral("DSPQuery"),
                                                QStringLiteral("select Aut_ID from L_SaleOut where Aut_ID in %1 and is_ShenHe = 1 and is_Check2 = 0 "
                                                               "and ((BillType = 1 and L_ID = ?) or (BillType = 3 and (L_ID = ? or IL_ID = ?)))")
                                                    .arg(placeholders(ids.size())),
                                                ids + QVariantList{branch, branch, branch});
    // Compared as integers, so that it does not matter in which type each database gives the
    // number.
    QSet<qint64> still;
    for (const Row &row : offered.rows)
        still.insert(row.value(0).toLongLong());
    QVariantList gone;
    QVariantList retake;
    // Both lists are lvalues of the same type, so the conditional yields the list itself and the
    // id is appended to it, not to a copy.
    for (const QVariant &id : std::as_const(ids))
        (still.contains(id.toLongLong()) ? retake : gone) << id;
    if (!gone.isEmpty())
        db.exec(QStringLiteral("delete from LinkRetake where HQAut_ID in %1").arg(placeholders(gone.size())), gone);
    return retake;
}

// What tells the three bill downloads apart. The tables below are filled by position, so a field
// added or moved here has to be added or moved in each of them.
struct FixedTransfers::BillKind
{
    // Names the run, and stands before the reason in the host's error log.
    const char *name;
    // Not the same numbering as localType: type 1 at headquarters becomes 5 here, and type 3
    // becomes 5 or 4 depending on the end this branch is at.
    int hqType;                 // BillType at headquarters
    const char *branchColumn;   // where this branch's name stands on the bills it takes
    // The two ends of a transfer take the same headquarters bill, so each has a mark of its own:
    // isDown for the receiving end, isDown1 for the sending end. With a shared one, the first
    // branch to download would hide the bill from the other.
    const char *mark;           // the download mark set at headquarters
    // The stamp column, written only when the whole run succeeded.
    const char *stamp;
    // 5 for goods coming in, 4 for goods going out. UploadAcceptance selects its bills by type 5.
    int localType;
    bool distribution;          // distribution bill (else a transfer)
    // Looked at only when distribution is false.
    bool outgoing;
    const char *phase;          // "配送单" or "调货单"
    const char *endLine;
    // Also the closing line when every mark succeeded but a bill was left out because its number
    // was taken.
    const char *markFailedLine;
};

// Fetches bills and lines, stores them in one local transaction, marks them at headquarters, then
// writes the stamp. A run that stops between storing and marking is made good by the next:
// headquarters offers the same bills again, the local check finds them present, and they are only
// marked.
bool FixedTransfers::downloadBills(const BillKind &kind)
{
    return framed(kind.name, QString::fromLatin1(kind.stamp), [&](const Frame &frame, LocalDb &, LinkView &view) {
        const QString mark = QString::fromLatin1(kind.mark);
        const QString branchColumn = QString::fromLatin1(kind.branchColumn);
        LocalDb &db = m_link.local();
        // The bills not taken yet, and those a restore took back out of the set (marked taken).
        const QVariantList retake = retakenBills(db);
        // Serves the bill query with an empty alias and the line query with "M.", so both pick the
        // same bills. Its placeholders must agree with params in number and order: type, branch,
        // then the retaken ids. With two retaken bills that is four of each.
        const auto conditions = [&](const QString &alias) {
            QString text = QStringLiteral("%1BillType = ? and %1is_ShenHe = 1 and %1is_Check2 = 0 and %1%2 = ? and (%1%3 = 0")
                               .arg(alias, branchColumn, mark);
            if (!retake.isEmpty())
                text += QStringLiteral(" or %1Aut_ID in %2").arg(alias, placeholders(retake.size()));
            // Closes the bracket opened before the mark test, so the "or" widens that test alone.
            // A retaken bill must still have the right type, branch and state.
            return text + u')';
        };
        const QVariantList params = QVariantList{kind.hqType, m_link.BranchName()} + retake;
        const DataPacket bills = m_link.hq().open(QStringLiteral("dsSaleOut"), QStringLiteral("select * from L_SaleOut where ") + conditions({})
                                                                                    + QStringLiteral(" order by Aut_ID"),
                                                  params);
        const QString phase = QString::fromUtf8(kind.phase);
        // Nothing to take is a success, and the stamp moves on.
        if (bills.rows.isEmpty()) {
            finish(frame, QString::fromUtf8(kind.endLine), true);
            return true;
        }
        const DataPacket lines = m_link.hq().open(
            QStringLiteral("DSPQuery"),
            QStringLiteral("select D.* from L_SaleOutDetail D inner join L_SaleOut M on M.O_ID = D.O_ID where ") + conditions(QStringLiteral("M."))
                + QStringLiteral(" order by D.Aut_ID, D.O_ID"),
            params);
        step("bills.fetched");

        // Stored here first; headquarters learns that they were taken only once they are.
        QSet<QString> clashing;
        // Catches a failure of the local storing only. Errors from headquarters, before or after
        // this block, go on to run.
        try {
            LocalDb::Transaction transaction(db);
            // The branch's first bank and department, put on every bill of this run. When a table
            // has no row the value is invalid and an empty QString is used in its place.
            const QVariant bank = db.scalar(QStringLiteral("select B_Name from B_Bank order by Aut_ID limit 1"));
            const QVariant department = db.scalar(QStringLiteral("select DepName from B_Department order by Aut_ID limit 1"));
            view.setGauge(0, int(bills.rows.size()) + 2);
            m_link.log(QStringLiteral("正在下载....%1(主表) 资料").arg(phase));
            for (int r = 0; r < bills.rows.size(); ++r) {
                const RowRef bill(bills, r);
                view.stepGauge();
                // A bill taken before (by an earlier run that stopped before its mark) is not taken
                // twice. A local bill of that number that did not come from this headquarters bill
                // keeps its number; this one is left untaken and the operator is told.
                const DataPacket same = db.rows(QStringLiteral("select BillType, HQAut_ID from L_SaleOut where O_ID = ?"), {bill[QStringLiteral("O_ID")]});
                if (!same.rows.isEmpty()) {
                    const RowRef there(same, 0);
                    const QVariant origin = there[QStringLiteral("HQAut_ID")];
                    // A local bill that records its origin must have come from this very bill:
                    // HQAut_ID 40 here against Aut_ID 41 there is a clash, although the O_ID is
                    // the same. Without a recorded origin the local type has to decide.
                    const bool taken = origin.isNull() ? there[QStringLiteral("BillType")].toInt() == kind.localType
                                                       : origin.toLongLong() == bill[QStringLiteral("Aut_ID")].toLongLong();
                    if (!taken) {
                        const QString reason = QStringLiteral("总部%1 %2 没有下载：本店已有同号的单据！").arg(phase, bill.text(QStringLiteral("O_ID")));
                        // A number in this set has its lines skipped, is not marked at
                        // headquarters and makes the run end as failed. It is therefore offered
                        // again on each run for as long as the clash lasts.
                        clashing.insert(bill.text(QStringLiteral("O_ID")));
                        m_link.log(reason);
                        m_link.host().logError(QString::fromLatin1(kind.name) + QStringLiteral(": ") + reason);
                        linkfiles::logTransferError(m_link.host().programFolder(), QStringLiteral("TradError"), phase + QStringLiteral("下载错误"), reason);
                    }
                    // Reached by both cases. A bill that was taken earlier is not in clashing, so
                    // its missing lines are still added below and it still gets its mark.
                    continue;
                }
                m_link.log(QStringLiteral("在下载....") + (kind.distribution ? m_engine.lastTitle() : QString())
                           + bill.text(QStringLiteral("O_ID")) + QStringLiteral(" 数据"));
                QVariantMap values = copyOf(bill, {QStringLiteral("O_ID"), QStringLiteral("O_Date"), QStringLiteral("Remark")});
                values.insert(QStringLiteral("BillType"), kind.localType);
                // The link back to the headquarters bill. The check above recognises the bill by
                // it on a later run, and the clean-up of LinkRetake below relies on it too.
                values.insert(QStringLiteral("HQAut_ID"), bill[QStringLiteral("Aut_ID")]);
                values.insert(QStringLiteral("B_ID"), bank.isValid() ? bank.toString() : QString());
                values.insert(QStringLiteral("DepID"), department.isValid() ? department.toString() : QString());
                if (kind.distribution) {
                    values.insert(QStringLiteral("L_ID"), bill[QStringLiteral("L_ID")]);
                    values.insert(QStringLiteral("D_Num"), bill[QStringLiteral("D_Num")]);
                    // Only the one value is kept; every other one, an empty one included, is
                    // stored as 付讫.
                    values.insert(QStringLiteral("Way"), bill.text(QStringLiteral("Way")) == QStringLiteral("欠款") ? QStringLiteral("欠款")
                                                                                                                 : QStringLiteral("付讫"));
                    values.insert(QStringLiteral("Invoice"), bill[QStringLiteral("Invoice")]);
                    values.insert(QStringLiteral("O_FinishDate"), bill[QStringLiteral("O_FinishDate")]);
                } else {
                    // L_ID here is this branch at either end. A transfer from A to B has L_ID A
                    // and IL_ID B at headquarters: A stores it as going out with both, B stores it
                    // with L_ID B and no IL_ID.
                    values.insert(QStringLiteral("L_ID"), bill[kind.outgoing ? QStringLiteral("L_ID") : QStringLiteral("IL_ID")]);
                    if (kind.outgoing)
                        values.insert(QStringLiteral("IL_ID"), bill[QStringLiteral("IL_ID")]);
                    values.insert(QStringLiteral("D_Num"), 1);
                    values.insert(QStringLiteral("Way"), QStringLiteral("付讫"));
                    values.insert(QStringLiteral("Invoice"), QStringLiteral("收据"));
                    values.insert(QStringLiteral("Operator"), bill[QStringLiteral("Operator")]);
                }
                db.insert(QStringLiteral("L_SaleOut"), values);
                view.processEvents();
            }

            view.setGauge(0, int(lines.rows.size()) + 2);
            m_link.log(QStringLiteral("正在下载....%1(从表) 资料").arg(phase));
            QStringList lineColumns = QStringList{QStringLiteral("O_ID"), QStringLiteral("G_ID"), QStringLiteral("C_ID"),
                                                  QStringLiteral("Price"), QStringLiteral("O_Price"), QStringLiteral("O_Amount"),
                                                  QStringLiteral("Total"), QStringLiteral("Remark")}
                                      + goodsColumns() + sizeColumns() + noteColumns() + reckoningColumns();
            if (kind.distribution)
                lineColumns += {QStringLiteral("D_Num"), QStringLiteral("OrderID"), QStringLiteral("OrderBID"), QStringLiteral("CreateDate"),
                                QStringLiteral("isPresent")};
            for (int r = 0; r < lines.rows.size(); ++r) {
                const RowRef line(lines, r);
                view.stepGauge();
                // Without this the lines would be attached to the unrelated local bill that has
                // the same number.
                if (clashing.contains(line.text(QStringLiteral("O_ID"))))
                    continue;
                // Every line is known by its bill and the headquarters line it came from.
                if (db.scalar(QStringLiteral("select count(*) from L_SaleOutDetail where O_ID = ? and BID = ?"),
                              {line[QStringLiteral("O_ID")], line[QStringLiteral("Aut_ID")]})
                        .toLongLong()
                    > 0)
                    continue;
                m_link.log(QStringLiteral("在下载....") + (kind.distribution ? m_engine.lastTitle() : QString())
                           + line.text(QStringLiteral("O_ID")) + QStringLiteral(" 数据"));
                QVariantMap values = copyOf(line, lineColumns);
                // The headquarters line this one came from. It keeps a second run from storing the
                // line twice, and UploadAcceptance finds the line to update at headquarters by it.
                values.insert(QStringLiteral("BID"), line[QStringLiteral("Aut_ID")]);
                if (kind.distribution) {
                    values.insert(QStringLiteral("D_ID"), line[QStringLiteral("Aut_ID")]);
                    // Replaces the value that copyOf has just put in, so that the column holds 1
                    // or 0 whatever form headquarters gave it in.
                    values.insert(QStringLiteral("isPresent"), truthOf(line[QStringLiteral("isPresent")]) ? 1 : 0);
                } else if (!kind.outgoing) {
                    values.insert(QStringLiteral("D_Num"), 1);
                }
                db.insert(QStringLiteral("L_SaleOutDetail"), values);
                view.processEvents();
            }
            // Inside the same transaction as the bills, so an entry disappears only together with
            // the storing of its bill. The entry of a clashing bill stays, because no local bill
            // has its HQAut_ID.
            if (!retake.isEmpty())
                db.exec(QStringLiteral("delete from LinkRetake where HQAut_ID in (select HQAut_ID from L_SaleOut where HQAut_ID is not null)"));
            // Has to come before the marks: a bill marked first and then not stored would not be
            // offered again.
            transaction.commit();
        } catch (const LinkError &error) {
            // Nothing was marked at headquarters: the next run takes the same bills again. The
            // bills stay on record for the operator.
            linkfiles::logTransferError(m_link.host().programFolder(), QStringLiteral("TradError"), QStringLiteral("配送单保存错误"),
                                        error.message);
            QString why;
            // There is at least one bill here, since the empty case returned above, so the last
            // index is valid.
            const QString last = RowRef(bills, int(bills.rows.size()) - 1).text(QStringLiteral("O_ID"));
            if (!linkfiles::saveFailedBill(bills, m_link.host().programFolder(), QStringLiteral("PSErrorData"), last, &why))
                m_link.host().logError(why);
            finish(frame, QStringLiteral("下载....数据.配送单.更新出错！"), false);
            return false;
        }
        step("bills.stored");

        // The mark: a keyed update of exactly these bills.
        QList<Change> marks;
        // Bills found already present are marked as well, which is how an earlier run that stopped
        // before this point is completed.
        for (int r = 0; r < bills.rows.size(); ++r)
            if (!clashing.contains(RowRef(bills, r).text(QStringLiteral("O_ID"))))
                marks << modifyRow(bills, r, {{mark, 1}});
        // When every bill clashed there is nothing to mark and headquarters is not called. The
        // rows are keyed by O_ID alone.
        const ServerConnection::ApplyResult result = marks.isEmpty() ? ServerConnection::ApplyResult{}
                                            : m_link.hq().apply(QStringLiteral("dsSaleOut"), QStringLiteral("select * from L_SaleOut"),
                                                                keyedBy(bills.fields, {QStringLiteral("O_ID")}), marks);
        step("bills.marked");
        // The bills stay stored here even when marking failed; the next run skips the storing and
        // tries the marks again.
        if (result.errors > 0 || !clashing.isEmpty()) {
            finish(frame, QString::fromUtf8(kind.markFailedLine), false);
            return false;
        }
        finish(frame, QString::fromUtf8(kind.endLine), true);
        return true;
    });
}

// Distribution bills: type 1 at headquarters, addressed to this branch by L_ID, stored here as
// type 5.
bool FixedTransfers::DownloadDistributionBills()
{
    static const BillKind kind{"DownloadDistributionBills", 1, "L_ID", "isDown", "downFDPSDate", 5, true, false, "配送单",
                               "下载....数据.配送单.完成！", "下载....数据.配送单.更新出错！"};
    return downloadBills(kind);
}

// Transfers this branch receives: type 3, found by IL_ID. They are stored as type 5 like
// distribution bills, so UploadAcceptance handles both.
bool FixedTransfers::DownloadIncomingTransfers()
{
    static const BillKind kind{"DownloadIncomingTransfers", 3, "IL_ID", "isDown", "downFDDHDate", 5, false, false, "调货单",
                               "下载....数据.调货单.完成！", "下载....数据.调货单..更新出错！"};
    return downloadBills(kind);
}

// The same type 3 bills seen from the sending end, found by L_ID. The separate mark and stamp keep
// this run and the incoming one from affecting each other.
bool FixedTransfers::DownloadOutgoingTransfers()
{
    static const BillKind kind{"DownloadOutgoingTransfers", 3, "L_ID", "isDown1", "downFDDH1Date", 4, false, true, "调货单",
                               "下载....数据.配送单.完成！", "下载....数据.配送单.更新出错！"};
    return downloadBills(kind);
}

// Requisition and acceptance uploads -----------------------------------------------------------

bool FixedTransfers::UploadRequisitions()
{
    // Settles a headquarters number for each unsent requisition, sends the missing bills and lines
    // in one batch, then marks them here. A refused requisition does not hold up the others, but
    // it makes the run end as failed, so the stamp stays.
    return framed("UploadRequisitions", QStringLiteral("upFDLStockDate"), [&](const Frame &frame, LocalDb &db, LinkView &view) {
        // Used in both queries below, which therefore both have to call L_SaleOut M.
        const QString selection = QStringLiteral("BillType = 0 and is_ShenHe = 1 and is_Check2 = 0 and M.isUP = 0");
        const DataPacket bills = db.rows(QStringLiteral("select * from L_SaleOut M where ") + selection + QStringLiteral(" order by Aut_ID"));
        if (!bills.rows.isEmpty()) {
            const DataPacket lines = db.rows(QStringLiteral("select D.* from L_SaleOut M inner join L_SaleOutDetail D on M.O_ID = D.O_ID where ")
                                             + selection + QStringLiteral(" order by D.Aut_ID"));
            const QString branch = m_link.BranchName();
            // Only reports. The caller sets `refused` itself, and must, or the run would end as
            // complete.
            const auto refuse = [&](const QString &reason) {
                m_link.log(reason);
                m_link.host().logError(QStringLiteral("UploadRequisitions: ") + reason);
                linkfiles::logTransferError(m_link.host().programFolder(), QStringLiteral("TradError"), QStringLiteral("请货单上传错误"), reason);
            };

            // Each requisition is filed under this branch; one that names another branch is not
            // this branch's to send.
            QList<Requisition> sending;
            bool refused = false;
            for (int r = 0; r < bills.rows.size(); ++r) {
                const RowRef bill(bills, r);
                const QString named = bill.text(QStringLiteral("L_ID"));
                // A requisition without a branch name is accepted, and case does not matter. What
                // goes up as L_ID is this branch's own name, not the text on the bill.
                if (!named.isEmpty() && named.compare(branch, Qt::CaseInsensitive) != 0) {
                    refuse(QStringLiteral("请货单 %1 没有上传：单据上的分店（%2）不是本店（%3）！").arg(bill.text(QStringLiteral("O_ID")), named, branch));
                    refused = true;
                    continue;
                }
                // The first member is the position in `bills`, through which the row is looked up
                // later, so `bills` must not be reordered or shortened while `sending` is in use.
                sending << Requisition{r, bill.text(QStringLiteral("O_ID")), bill.text(QStringLiteral("LinkGen"))};
            }
            // The text comes back whether or not a requisition failed; it applies only to those
            // whose number is still empty.
            const QString reason = findRequisitions(bills, &sending);
            for (Requisition &requisition : sending) {
                if (requisition.number.isEmpty()) {
                    refuse(QStringLiteral("请货单 %1 没有上传：%2").arg(requisition.local, reason));
                    refused = true;
                } else if (!requisition.held && requisition.number != requisition.local) {
                    // The local bill keeps its number; only the copy at headquarters has the new
                    // one, so the operator needs this record to match the two.
                    const QString renumbered = QStringLiteral("请货单 %1：总部已有同号的单据，以单号 %2 上传").arg(requisition.local, requisition.number);
                    m_link.log(renumbered);
                    linkfiles::logTransferError(m_link.host().programFolder(), QStringLiteral("TradError"), QStringLiteral("请货单上传"), renumbered);
                }
            }
            step("requisitions.checked");

            // The lines headquarters already holds of the requisitions it holds: a stopped run,
            // or lines added after the requisition went up.
            QHash<QString, const Requisition *> byLocal;
            QVariantList heldNumbers;
            for (const Requisition &requisition : std::as_const(sending)) {
                if (requisition.number.isEmpty())
                    continue;
                // The pointers lead into `sending`, which must not grow or be changed from here
                // on. Refused requisitions are left out, and their lines are then skipped below.
                byLocal.insert(requisition.local, &requisition);
                if (requisition.held && !requisition.legacy)
                    heldNumbers << requisition.number;
            }
            QSet<QString> heldLines;
            for (qsizetype from = 0; from < heldNumbers.size(); from += KeysPerStatement) {
                const QVariantList chunk = heldNumbers.mid(from, KeysPerStatement);
                const DataPacket found = m_link.hq().open(QStringLiteral("DSPQuery"),
                                                          QStringLiteral("select O_ID, D_ID from L_SaleOutDetail where O_ID in ") + placeholders(chunk.size()),
                                                          chunk);
                // Keyed by the number at headquarters and D_ID, which is the Aut_ID the line has
                // here.
                for (const Row &row : found.rows)
                    heldLines.insert(textOf(row.value(0)) + QChar(0x1f) + textOf(row.value(1)));
            }

            // Of this and the next packet only the field lists are used, to lay out the rows to be
            // inserted. The condition 1<>1 holds for no row, so just the columns come back.
            const DataPacket hqBills = m_link.hq().open(QStringLiteral("DSPLStock"), QString());
            const DataPacket hqLines = m_link.hq().open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_SaleOutDetail where 1<>1"));
            QList<Change> billChanges;
            QList<Change> lineChanges;
            view.setGauge(0, int(bills.rows.size()) + 2);
            for (const Requisition &requisition : std::as_const(sending)) {
                view.stepGauge();
                // A requisition that is held has its bill there already; only lines can still be
                // missing.
                if (requisition.number.isEmpty() || requisition.held)
                    continue;
                const RowRef bill(bills, requisition.row);
                m_link.log(QStringLiteral("在上传....") + requisition.local + QStringLiteral(" 数据"));
                QVariantMap values = copyOf(bill, {QStringLiteral("O_Date"), QStringLiteral("O_FinishDate"), QStringLiteral("Remark"),
                                                   QStringLiteral("Operator"), QStringLiteral("SaleGath")});
                values.insert(QStringLiteral("O_ID"), requisition.number);
                values.insert(QStringLiteral("L_ID"), branch);
                values.insert(QStringLiteral("BillType"), 0);
                // Together with SrcGen this is what findRequisitions searches by, so a requisition
                // is recognised at headquarters even when it was given another number there.
                values.insert(QStringLiteral("SrcAut_ID"), bill[QStringLiteral("Aut_ID")]);
                // The empty generation is headquarters' default (uploadRows).
                if (!requisition.generation.isEmpty())
                    values.insert(QStringLiteral("SrcGen"), requisition.generation);
                billChanges << Change{ChangeKind::Insert, {}, makeRow(hqBills.fields, values)};
                view.processEvents();
            }
            view.setGauge(0, int(lines.rows.size()) + 2);
            const QStringList lineColumns = QStringList{QStringLiteral("G_ID"), QStringLiteral("C_ID"), QStringLiteral("Price"),
                                                        QStringLiteral("O_Price"), QStringLiteral("O_Amount"), QStringLiteral("Total"),
                                                        QStringLiteral("Remark"), QStringLiteral("BID")}
                                            + noteColumns() + reckoningColumns() + goodsColumns() + sizeColumns();
            QHash<QString, QVariantList> sentLines;
            for (int r = 0; r < lines.rows.size(); ++r) {
                const RowRef line(lines, r);
                view.stepGauge();
                const Requisition *requisition = byLocal.value(line.text(QStringLiteral("O_ID")));
                if (!requisition)
                    continue;
                // Noted before the test for lines already held, because markWhole needs every line
                // this run saw on the requisition, not only those sent now.
                sentLines[requisition->local] << line[QStringLiteral("Aut_ID")];
                // Sent before the link numbered its lines at headquarters: its lines are there.
                if (requisition->legacy
                    || heldLines.contains(requisition->number + QChar(0x1f) + line.text(QStringLiteral("Aut_ID"))))
                    continue;
                m_link.log(QStringLiteral("在上传....") + requisition->local + QStringLiteral(" 数据"));
                QVariantMap values = copyOf(line, lineColumns);
                values.insert(QStringLiteral("O_ID"), requisition->number);
                // Must be the local Aut_ID: heldLines is compared with it on the next run, and a
                // line without it would be sent again.
                values.insert(QStringLiteral("D_ID"), line[QStringLiteral("Aut_ID")]);
                values.insert(QStringLiteral("D_Num"), 1);
                lineChanges << Change{ChangeKind::Insert, {}, makeRow(hqLines.fields, values)};
            }
            // The bills with their lines: all stored at headquarters, or none.
            ServerConnection::Batch batch;
            if (!billChanges.isEmpty())
                batch.apply(QStringLiteral("DSPLStock"), QStringLiteral("select * from L_SaleOut"), hqBills.fields, billChanges);
            if (!lineChanges.isEmpty())
                batch.apply(QStringLiteral("DSPLStock"), QStringLiteral("select * from L_SaleOutDetail"), hqLines.fields, lineChanges);
            QString why;
            // Nothing has been marked here yet, so the next run tries again. If headquarters did
            // store the batch and only the answer was lost, findRequisitions then finds the
            // requisitions as held.
            if (!m_link.hq().batch(batch, &why)) {
                m_link.host().logError(QStringLiteral("UploadRequisitions: %1").arg(why));
                finish(frame, QStringLiteral("下载....数据.请货单..上传出错！"), false);
                return false;
            }
            step("requisitions.sent");
            // A requisition whose lines changed while this run went on stays for the next one.
            QList<std::pair<QVariant, QVariantList>> marks;
            // Held requisitions are included, which completes a run that stopped before this step.
            // One without lines gets an empty list.
            for (const Requisition &requisition : std::as_const(sending))
                if (!requisition.number.isEmpty())
                    marks.append({RowRef(bills, requisition.row)[QStringLiteral("Aut_ID")], sentLines.value(requisition.local)});
            markWhole({QStringLiteral("L_SaleOut"), QStringLiteral("isUP = 1"), QStringLiteral("Aut_ID"), {}, nullptr, {},
                       QStringLiteral("L_SaleOutDetail"), QStringLiteral("O_ID")},
                      marks);
            step("requisitions.marked");
            // Checked only now, after the accepted requisitions have been sent and marked.
            if (refused) {
                finish(frame, QStringLiteral("下载....数据.请货单..上传出错！"), false);
                return false;
            }
        }
        finish(frame, QStringLiteral("上传....数据.请货单.完成！"), true);
        return true;
    });
}

// Fills in number, held and legacy in three passes: by recorded source, by own number for bills
// without a generation, then by looking for a free number. A requisition whose number is still
// empty afterwards could not be placed, and the caller has to refuse it.
QString FixedTransfers::findRequisitions(const DataPacket &bills, QList<Requisition> *requisitions)
{
    const QString branch = m_link.BranchName();
    // Runs one query per chunk of keys and joins the rows. The values in `before` are bound first,
    // so their placeholders must stand ahead of the key list in the statement.
    const auto chunked = [&](const QString &sql, const QVariantList &keys, const QVariantList &before) {
        QList<Row> rows;
        for (qsizetype from = 0; from < keys.size(); from += KeysPerStatement) {
            const QVariantList chunk = keys.mid(from, KeysPerStatement);
            rows += m_link.hq().open(QStringLiteral("DSPQuery"), sql.arg(placeholders(chunk.size())), before + chunk).rows;
        }
        return rows;
    };

    // Sent before, by a run that stopped before its mark: found by the number and generation the
    // set gave the bill, whatever number it has at headquarters.
    QVariantList ids;
    for (const Requisition &requisition : std::as_const(*requisitions))
        ids << RowRef(bills, requisition.row)[QStringLiteral("Aut_ID")];
    QHash<QString, QString> sent;
    for (const Row &row : chunked(QStringLiteral("select O_ID, SrcGen, SrcAut_ID from L_SaleOut where BillType = 0 and L_ID = ? "
                                                 "and SrcAut_ID in %1"),
                                  ids, {branch}))
        sent.insert(heldKey(row.value(2), row.value(1)), textOf(row.value(0)));
    QVariantList legacy;
    for (Requisition &requisition : *requisitions) {
        // The Aut_ID alone would not do: 12 of one generation and 12 of another are different
        // bills.
        const auto found = sent.constFind(heldKey(RowRef(bills, requisition.row)[QStringLiteral("Aut_ID")], requisition.generation));
        if (found != sent.cend()) {
            requisition.number = *found;
            requisition.held = true;
        } else if (requisition.generation.isEmpty()) {
            legacy << requisition.local;
        }
    }
    // A bill written before the set kept generations may have gone up before headquarters kept
    // where requisitions came from: under its own number, for this branch, with no source.
    if (!legacy.isEmpty()) {
        QSet<QString> found;
        for (const Row &row : chunked(QStringLiteral("select O_ID from L_SaleOut where BillType = 0 and L_ID = ? and SrcAut_ID is null "
                                                     "and O_ID in %1"),
                                      legacy, {branch}))
            found.insert(textOf(row.value(0)));
        for (Requisition &requisition : *requisitions) {
            if (!requisition.held && found.contains(requisition.local)) {
                requisition.number = requisition.local;
                // Marking it legacy also keeps its lines from being sent, since they cannot be
                // compared one by one.
                requisition.held = requisition.legacy = true;
            }
        }
    }

    // The others go up under their own number when headquarters has no bill of that number (its
    // numbers are unique across the chain). Taken (another branch's, headquarters' own, or one
    // this branch sent before a restore gave the number out again): under the number with this
    // branch's number after it, and a count after that when needed.
    const QString suffix = u'-' + m_link.branchNumber();
    QSet<QString> claimed;
    // Lower case throughout, so two numbers that differ only in case count as the same.
    for (const Requisition &requisition : std::as_const(*requisitions))
        if (requisition.held)
            claimed.insert(requisition.number.toLower());
    // For a local number Q100 and branch number 07 the attempts are Q100, Q100-07, Q100-07-2,
    // Q100-07-3 and so on, up to Q100-07-19 at the twentieth. Each round asks headquarters only
    // about the requisitions that still have no number; one that finds none in twenty rounds is
    // left without.
    for (int attempt = 1; attempt <= 20; ++attempt) {
        QVariantList candidates;
        QList<std::pair<QString, Requisition *>> trying;
        for (Requisition &requisition : *requisitions) {
            if (requisition.held || !requisition.number.isEmpty() || requisition.givenUp)
                continue;
            QString candidate = requisition.local;
            if (attempt > 1)
                candidate += suffix;
            if (attempt > 2)
                candidate += u'-' + QString::number(attempt - 1);
            // Later candidates are never shorter, so there is no point in trying further.
            if (candidate.size() > MaxBillNumber) {
                requisition.givenUp = true;
                continue;
            }
            candidates << candidate;
            trying.append({candidate, &requisition});
        }
        if (trying.isEmpty())
            break;
        QSet<QString> taken = claimed;
        for (const Row &row : chunked(QStringLiteral("select O_ID from L_SaleOut where O_ID in %1"), candidates, {}))
            taken.insert(textOf(row.value(0)).toLower());
        for (auto &[candidate, requisition] : trying) {
            if (taken.contains(candidate.toLower()))
                continue;
            requisition->number = candidate;
            // Keeps a second requisition of this round from getting the same number, while
            // `claimed` does so for the rounds that follow. The one that loses tries its next
            // candidate in the next round.
            taken.insert(candidate.toLower());
            claimed.insert(candidate.toLower());
        }
    }
    return QStringLiteral("总部已有同号的单据，改号后单号太长，请改单号后再上传！");
}

bool FixedTransfers::UploadAcceptance()
{
    // Sends bill by bill: the quantities and the mark go to headquarters in one batch, then the
    // local bill is marked. It stops at the first bill that fails; those before it stay marked,
    // and that one and the rest are selected again by the next run.
    return framed("UploadAcceptance", QStringLiteral("upStockInDetailDate"), [&](const Frame &frame, LocalDb &db, LinkView &view) {
        const DataPacket bills = db.rows(QStringLiteral("select Aut_ID, O_ID, isUp from L_SaleOut where BillType = 5 and is_ShenHe = 1 "
                                                        "and is_Check2 = 0 and isUp = 0 order by Aut_ID"));
        bool refused = false;
        view.setGauge(0, int(bills.rows.size()) + 2);
        for (int r = 0; r < bills.rows.size() && !refused; ++r) {
            const RowRef bill(bills, r);
            view.stepGauge();
            const DataPacket lines = db.rows(QStringLiteral("select * from L_SaleOutDetail where O_ID = ? order by Aut_ID"), {bill[QStringLiteral("O_ID")]});
            const DataPacket hqBill = m_link.hq().open(QStringLiteral("DSPLStock"), QStringLiteral("select * from L_SaleOut where O_ID = ?"),
                                                       {bill[QStringLiteral("O_ID")]});
            // The local number must lead to exactly one bill at headquarters, as everything below
            // is written against its first row.
            if (hqBill.rows.size() != 1) {
                m_link.host().logError(QStringLiteral("UploadAcceptance: headquarters has no bill %1").arg(bill.text(QStringLiteral("O_ID"))));
                m_link.log(QStringLiteral("更新....数据.配送验收单.出错！"));
                refused = true;
                break;
            }
            // The server gives a bill's lines as a packet inside a column of the bill's row.
            const int nestedLines = hqBill.indexOf(QStringLiteral("QueryLStockDetail"));
            if (nestedLines < 0)
                fail(QStringLiteral("总部服务器没有给出验收单的明细"));
            const DataPacket hqLines = hqBill.rows.first().value(nestedLines).value<DataPacket>();
            QList<Change> lineChanges;
            for (int l = 0; l < lines.rows.size(); ++l) {
                const RowRef line(lines, l);
                // Finds the headquarters line this local line was downloaded from, BID here
                // against Aut_ID there, compared as text so that their types need not agree. A
                // local line without a counterpart is left out; the break below limits each line
                // to one change.
                for (int h = 0; h < hqLines.rows.size(); ++h) {
                    if (RowRef(hqLines, h).text(QStringLiteral("Aut_ID")).compare(line.text(QStringLiteral("BID")), Qt::CaseInsensitive) != 0)
                        continue;
                    QVariantMap values;
                    for (const QString &column : sizeColumns())
                        values.insert(u'O' + column, line.text(u'O' + column));
                    for (const char *column : {"OO_Amount", "FTotal", "O_ReturnNum"})
                        values.insert(QString::fromLatin1(column), coerceValue(line[QString::fromLatin1(column)], FieldType::Currency));
                    lineChanges << modifyRow(hqLines, h, values);
                    break;
                }
            }
            // The acceptance and the bill's mark in one headquarters transaction; sent again, it
            // writes the same values once more.
            ServerConnection::Batch batch;
            // The nested lines travel on their own.
            DataPacket billOnly = hqBill;
            const int nested = billOnly.indexOf(QStringLiteral("QueryLStockDetail"));
            // Field and value are taken out at the same index, or the remaining values would stand
            // under the wrong columns. billOnly is a copy; hqLines was read before.
            billOnly.fields.removeAt(nested);
            billOnly.rows.first().removeAt(nested);
            batch.apply(QStringLiteral("DSPLStock"), QStringLiteral("select * from L_SaleOut"), keyedBy(billOnly.fields, {QStringLiteral("O_ID")}),
                        {modifyRow(billOnly, 0, {{QStringLiteral("isUP"), 1}})});
            // With no matching line the bill is still marked, on its own.
            if (!lineChanges.isEmpty())
                batch.apply(QStringLiteral("DSPLStock"), QStringLiteral("select * from L_SaleOutDetail"),
                            keyedBy(hqLines.fields, {QStringLiteral("Aut_ID")}), lineChanges);
            QString why;
            if (!m_link.hq().batch(batch, &why)) {
                m_link.host().logError(QStringLiteral("UploadAcceptance: %1").arg(why));
                m_link.log(QStringLiteral("更新....数据.配送验收单.出错！"));
                refused = true;
                break;
            }
            step("acceptance.sent");
            // Only after headquarters has stored the batch. The other way round, a failed batch
            // would leave a bill that counts as sent and is not selected again.
            markLocal(QStringLiteral("L_SaleOut"), QStringLiteral("isUp = 1"), QStringLiteral("Aut_ID"), {bill[QStringLiteral("Aut_ID")]});
            step("acceptance.marked");
            view.processEvents();
        }
        finish(frame, QStringLiteral("更新....数据.配送验收单.完成！"), !refused);
        return !refused;
    });
}
