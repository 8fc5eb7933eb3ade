// The stock, bill-flow and retail uploads.
#include "FixedTransfers.h"

#include "HeadquartersLink.h"
#include "LinkStep.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>

using namespace hqlink;

namespace {

// Builds the select list for one table alias: prefixed("M", {"O_ID", "O_Date"}) gives
// "M.O_ID,M.O_Date". No comma stands at either end, so callers put their own between two lists.
QString prefixed(const QString &alias, const QStringList &columns)
{
    QStringList out;
    for (const QString &column : columns)
        out << alias + u'.' + column;
    return out.join(u',');
}

// Keys are compared as text without regard to case, so "a01" and "A01" count as the same key,
// whatever type the column has on either side.
bool sameText(const QVariant &a, const QVariant &b)
{
    return textOf(a).compare(textOf(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Sends the rows headquarters lacks as inserts in one batch and tells whether it was stored. It
// first asks which key and generation pairs are held there and leaves those out, so repeating an
// upload whose local marks were not set adds nothing twice. The marks are not touched here;
// sendAndMark sets them after a true result. No rows is a success without any request to
// headquarters.
bool FixedTransfers::uploadRows(const Upload &upload, const DataPacket &rows, qint64 *applyMs)
{
    if (applyMs)
        *applyMs = 0;
    if (rows.rows.isEmpty())
        return true;
    QVariantList keys;
    QVariantList generations;
    for (int r = 0; r < rows.rows.size(); ++r) {
        const RowRef row(rows, r);
        keys << upload.key(row);
        generations << (row.has(upload.localGeneration) ? row[upload.localGeneration] : QVariant(QString()));
    }
    const QSet<QString> held = heldAtHeadquarters(upload.provider, upload.table, upload.keyColumn, upload.branchColumn, keys);
    step("upload.checked");
    // The condition is false for every row, so this brings back the field list alone, which
    // makeRow needs to lay out the values of each insert.
    const DataPacket empty = m_link.hq().open(upload.provider, QStringLiteral("select * from %1 where 1<>1").arg(checkedName(upload.table)));
    LinkView &view = m_link.view();
    view.setGauge(0, int(rows.rows.size()) + 2);
    QList<Change> inserts;
    for (int r = 0; r < rows.rows.size(); ++r) {
        const RowRef row(rows, r);
        view.stepGauge();
        if (held.contains(heldKey(keys.at(r), generations.at(r))))
            continue;
        m_link.log(upload.logLine(row));
        QVariantMap values = upload.values(row);
        values.insert(upload.keyColumn, keys.at(r));
        // A row written before its set kept generations has the empty one, which headquarters
        // keeps as its default: an empty text may reach it as no value at all.
        if (const QString generation = textOf(generations.at(r)); !generation.isEmpty())
            values.insert(QStringLiteral("SrcGen"), generation);
        if (!upload.branchColumn.isEmpty())
            values.insert(upload.branchColumn, m_link.BranchName());
        inserts << Change{ChangeKind::Insert, {}, makeRow(empty.fields, values)};
        view.processEvents();
    }
    ServerConnection::Batch batch;
    if (!inserts.isEmpty())
        batch.apply(upload.provider, QStringLiteral("select * from %1").arg(upload.table), empty.fields, inserts);
    QElapsedTimer clock;
    clock.start();
    QString why;
    const bool stored = m_link.hq().batch(batch, &why);
    // When all rows are held the batch is empty but still sent; applyMs then keeps its 0, as no
    // insert was timed.
    if (applyMs && !inserts.isEmpty())
        *applyMs = clock.elapsed();
    if (!stored)
        m_link.host().logError(QStringLiteral("%1: %2").arg(upload.table, why));
    step("upload.sent");
    return stored;
}

// Uploads first and marks second. A break between the two leaves the rows unmarked, and the next
// run finds them held at headquarters and just marks them; marking first would lose rows whose
// upload then failed. On false nothing has been marked.
bool FixedTransfers::sendAndMark(const Upload &upload, const DataPacket &rows, const Mark &mark, qint64 *applyMs)
{
    if (!uploadRows(upload, rows, applyMs))
        return false;
    if (!mark.storedLine.isEmpty())
        m_link.log(mark.storedLine);
    // Without a lines table the mark belongs to the uploaded row itself. With one it belongs to
    // the bill above the lines, and markWhole has to know which lines of each bill went up.
    if (mark.linesTable.isEmpty()) {
        QVariantList keys;
        for (int r = 0; r < rows.rows.size(); ++r)
            keys << RowRef(rows, r)[mark.from];
        markLocal(mark.table, mark.set, mark.keyColumn, keys);
    } else {
        // Lines of one bill need not be adjacent, so at maps the bill's key to its index in bills.
        // Rows (P1, 10), (P2, 11), (P1, 12) give P1 with 10 and 12, then P2 with 11. An index
        // stays good when bills reallocates as it grows.
        QList<std::pair<QVariant, QVariantList>> bills;
        QHash<QString, qsizetype> at;
        for (int r = 0; r < rows.rows.size(); ++r) {
            const RowRef row(rows, r);
            const QString key = row.text(mark.from);
            auto found = at.constFind(key);
            if (found == at.cend()) {
                found = at.insert(key, bills.size());
                bills.append({row[mark.from], {}});
            }
            bills[*found].second << row[mark.lineFrom];
        }
        markWhole(mark, bills);
    }
    step(mark.step);
    return true;
}

// Marks a bill when all the lines it has now are among those sent. A line added after the rows
// were read keeps its bill unmarked, so the bill is read again next run, where uploadRows skips
// the lines already held and adds the new one. One transaction spans all the chunks, so the marks
// appear together at its commit.
void FixedTransfers::markWhole(const Mark &mark, const QList<std::pair<QVariant, QVariantList>> &bills)
{
    if (bills.isEmpty())
        return;
    LocalDb &db = m_link.local();
    LocalDb::Transaction transaction(db);
    for (qsizetype from = 0; from < bills.size(); from += KeysPerStatement) {
        const auto chunk = bills.mid(from, KeysPerStatement);
        QVariantList params;
        QStringList lines;
        for (const auto &[key, sent] : chunk) {
            params << key;
            for (const QVariant &line : sent)
                lines << QString::number(line.toLongLong());
        }
        params << QStringLiteral("{%1}").arg(lines.join(u','));
        db.exec(QStringLiteral("update %1 M set %2 where M.%3 in %4 and not exists "
                               "(select 1 from %5 D where D.%6 = M.%6 and D.Aut_ID <> all(?::integer[]))")
                    .arg(checkedName(mark.table), mark.set, checkedName(mark.keyColumn), placeholders(chunk.size()),
                         checkedName(mark.linesTable), checkedName(mark.joinColumn)),
                params);
    }
    transaction.commit();
}

// Brings headquarters' stock rows of this branch into line with the local rows not yet marked. It
// reads headquarters' rows, applies the local values to a copy in memory, sends the outcome as
// modifies and inserts in one batch, and marks the local rows once that is stored. A failed batch
// is logged and returned as false, with the marks left off so that the same rows go up next time.
bool FixedTransfers::UploadBranchStock()
{
    return framed("UploadBranchStock", QStringLiteral("upFDStoreDate"), [&](const Frame &frame, LocalDb &db, LinkView &view) {
        // PostgreSQL gives a row a new xmin when another transaction rewrites it, so it serves as
        // a version for the marking at the end. It is read as text so that it can be bound and
        // compared as text.
        const DataPacket local = db.rows(QStringLiteral("select *, xmin::text as Row_Version from S_StoreGoodsSum where isUp = 0 order by Aut_ID"));
        bool stored = true;
        if (!local.rows.isEmpty()) {
            const DataPacket hq = m_link.hq().open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_StoreGoodsSum where L_ID = ?"),
                                                   {m_link.BranchName()});
            view.setGauge(0, int(local.rows.size()) + 2);
            QStringList copied = QStringList{QStringLiteral("S_Sum"), QStringLiteral("Price"), QStringLiteral("LastSum"),
                                             QStringLiteral("cal1sum"), QStringLiteral("cal2sum"), QStringLiteral("cal3sum"),
                                             QStringLiteral("cal4sum"), QStringLiteral("cal5sum"), QStringLiteral("DepID"),
                                             QStringLiteral("G_BarCode"), QStringLiteral("G_Name"), QStringLiteral("G_Unit"),
                                             QStringLiteral("G_UnitRate"), QStringLiteral("TypeID"), QStringLiteral("CClass"),
                                             QStringLiteral("Mertic"), QStringLiteral("MMark"), QStringLiteral("Season"),
                                             QStringLiteral("V_ID"), QStringLiteral("S_ID"), QStringLiteral("Tank"),
                                             QStringLiteral("G_PArea"), QStringLiteral("G_Manufacturer")}
                                 + sizeColumns();
            // Headquarters' rows with what this run gives them, and the rows it adds.
            DataPacket target = hq;
            QList<int> edited;
            // Rows below firstNew came from headquarters and go up as modifies; those from it on
            // are added here and go up as inserts. With 3 rows read, indexes 0 to 2 are edits and
            // index 3 is the first new row.
            const int firstNew = int(target.rows.size());
            for (int r = 0; r < local.rows.size(); ++r) {
                const RowRef row(local, r);
                view.stepGauge();
                // A local row without a colour is matched on StoreID and G_ID alone and takes the
                // first such row, whatever colour that one has.
                const bool noColour = !row[QStringLiteral("CColor")].isValid() || row[QStringLiteral("CColor")].isNull();
                int found = -1;
                // The search covers target, not hq, so it also finds rows added earlier in this
                // loop: two local rows with the same key end in one insert, the later values
                // replacing the earlier.
                for (int h = 0; h < target.rows.size() && found < 0; ++h) {
                    const RowRef there(target, h);
                    if (sameText(there[QStringLiteral("StoreID")], row[QStringLiteral("StoreID")]) && sameText(there[QStringLiteral("G_ID")], row[QStringLiteral("G_ID")])
                        && (noColour || sameText(there[QStringLiteral("CColor")], row[QStringLiteral("CColor")])))
                        found = h;
                }
                if (found < 0) {
                    QVariantMap key{{QStringLiteral("L_ID"), m_link.BranchName()}, {QStringLiteral("StoreID"), row[QStringLiteral("StoreID")]},
                                    {QStringLiteral("G_ID"), row[QStringLiteral("G_ID")]}};
                    if (!noColour)
                        key.insert(QStringLiteral("CColor"), row[QStringLiteral("CColor")]);
                    target.rows << makeRow(target.fields, key);
                    found = int(target.rows.size()) - 1;
                }
                m_link.log(QStringLiteral("在上传....") + row.text(QStringLiteral("G_ID")) + QStringLiteral(" 数据"));
                // values is laid out by target.fields, so one index serves both rows. Just the
                // copied columns are taken from it, since the rest of values is unfilled and would
                // wipe what the target row holds. A column headquarters lacks has no index and is
                // passed over.
                const Row values = makeRow(target.fields, copyOf(row, copied));
                for (const QString &column : std::as_const(copied)) {
                    const int i = target.indexOf(column);
                    if (i >= 0)
                        target.rows[found][i] = values.at(i);
                }
                if (found < firstNew && !edited.contains(found))
                    edited << found;
                view.processEvents();
            }
            QList<Change> changes;
            // The old side comes from hq, which the loop above left unchanged; taken from target,
            // old and new would be equal and the edit would be lost.
            for (int h : std::as_const(edited))
                changes << Change{ChangeKind::Modify, hq.rows.at(h), target.rows.at(h)};
            for (int h = firstNew; h < target.rows.size(); ++h)
                changes << Change{ChangeKind::Insert, {}, target.rows.at(h)};
            ServerConnection::Batch batch;
            batch.apply(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_StoreGoodsSum"),
                        keyedBy(hq.fields, {QStringLiteral("Aut_ID")}), changes);
            QString why;
            stored = m_link.hq().batch(batch, &why);
            step("stock.sent");
            if (stored) {
                // A row changed since it was read keeps its mark off and goes up again next time.
                LocalDb::Transaction transaction(db);
                // If row 5 was read at version 900 and has since been rewritten as 905, the
                // condition finds no row and the update does nothing.
                for (int r = 0; r < local.rows.size(); ++r)
                    db.exec(QStringLiteral("update S_StoreGoodsSum set isUp = 1 where Aut_ID = ? and xmin::text = ?"),
                            {RowRef(local, r)[QStringLiteral("Aut_ID")], RowRef(local, r)[QStringLiteral("Row_Version")]});
                transaction.commit();
                step("stock.marked");
            } else {
                m_link.host().logError(QStringLiteral("UploadBranchStock: %1").arg(why));
            }
        }
        finish(frame, QStringLiteral("上传....数据.分店库存.完成！"), stored);
        return stored;
    });
}

// Works in two halves over the same join: lines with is_Check2 = 0 and isUp = 0 are sent and
// marked, then lines with is_Check2 = 1 that are still marked are deleted at headquarters and
// unmarked. The run's start time is then stored at both ends. An upload that is not stored returns
// false before the second half, and a failed deletion ends the run through fail, before the times
// are written.
bool FixedTransfers::UploadBillFlow()
{
    return framed("UploadBillFlow", QStringLiteral("upHistoryDate"), [&](const Frame &frame, LocalDb &db, LinkView &view) {
        const QStringList lineColumns = QStringList{QStringLiteral("BID"), QStringLiteral("G_ID"), QStringLiteral("S_ID"), QStringLiteral("V_ID"),
                                                    QStringLiteral("Price"), QStringLiteral("TaxRate"), QStringLiteral("O_Price"),
                                                    QStringLiteral("O_Amount")}
                                        + goodsColumns() + sizeColumns() + reckoningColumns() + noteColumns();
        const QStringList billColumns = {QStringLiteral("O_ID"), QStringLiteral("O_Date"), QStringLiteral("BillType"), QStringLiteral("StoreID"),
                                         QStringLiteral("E_ID"), QStringLiteral("B_ID"), QStringLiteral("Operator"), QStringLiteral("DepID"),
                                         QStringLiteral("W_ID"), QStringLiteral("SaleGath"), QStringLiteral("GathTotal"),
                                         QStringLiteral("NoGathTotal"), QStringLiteral("ShMen")};
        // Shared by both selects, so that withdrawal looks at the same kinds of bill as the
        // upload. It ends inside the where clause, and each caller goes on with "and".
        const QString join = QStringLiteral(" from D_SaleOut M inner join D_SaleOutDetail D on M.O_ID = D.O_ID where M.BillType in (1, 2) and M.is_ShenHe = 1 ");
        // D_Num, Total, Remark and C_ID exist in both tables, so each side gets its own alias;
        // without them a lookup by name could not tell the bill's value from the line's.
        const DataPacket rows = db.rows(QStringLiteral("select M.D_Num as MD_Num, D.D_Num as DD_Num, M.Total as MTotal, D.Total as DTotal, "
                                                       "M.Remark as MRemark, D.Remark as DRemark, D.Aut_ID as DAut_ID, M.C_ID as MC_ID, "
                                                       "D.C_ID as DC_ID, D.LinkGen, ")
                                        + prefixed(QStringLiteral("M"), billColumns) + u',' + prefixed(QStringLiteral("D"), lineColumns) + join
                                        + QStringLiteral("and M.is_Check2 = 0 and D.isUp = 0 order by D.Aut_ID"));
        if (!rows.rows.isEmpty()) {
            m_link.log(QStringLiteral("上传....数据.往来帐.开始！"));
            Upload upload{QStringLiteral("DSPStore"), QStringLiteral("L_BillFlow"), QStringLiteral("D_ID"), QStringLiteral("L_ID"),
                          [](const RowRef &row) { return row[QStringLiteral("DAut_ID")]; },
                          [&](const RowRef &row) {
                              QVariantMap values = copyOf(row, QStringList{QStringLiteral("StoreID"), QStringLiteral("E_ID"), QStringLiteral("B_ID"),
                                                                           QStringLiteral("Operator"), QStringLiteral("DepID"), QStringLiteral("W_ID"),
                                                                           QStringLiteral("SaleGath"), QStringLiteral("GathTotal"),
                                                                           QStringLiteral("NoGathTotal"), QStringLiteral("ShMen"), QStringLiteral("BID"),
                                                                           QStringLiteral("G_ID"), QStringLiteral("S_ID"), QStringLiteral("V_ID"),
                                                                           QStringLiteral("Price"), QStringLiteral("TaxRate")}
                                                                   + goodsColumns() + sizeColumns() + reckoningColumns() + noteColumns());
                              values.insert(QStringLiteral("BillTypeID"), row[QStringLiteral("BillType")]);
                              values.insert(QStringLiteral("IOType"), -1);
                              values.insert(QStringLiteral("BillNo"), row[QStringLiteral("O_ID")]);
                              values.insert(QStringLiteral("BillDate"), row[QStringLiteral("O_Date")]);
                              // The names cross here: headquarters' DD_Num takes the bill's D_Num,
                              // read as MD_Num, while its D_Num takes the line's, read under the
                              // alias DD_Num.
                              values.insert(QStringLiteral("DD_Num"), row[QStringLiteral("MD_Num")]);
                              values.insert(QStringLiteral("BillTotal"), row[QStringLiteral("MTotal")]);
                              values.insert(QStringLiteral("BillRemark"), row[QStringLiteral("MRemark")]);
                              values.insert(QStringLiteral("CVID"), row[QStringLiteral("MC_ID")]);
                              values.insert(QStringLiteral("D_Num"), row[QStringLiteral("DD_Num")]);
                              values.insert(QStringLiteral("C_ID"), row[QStringLiteral("DC_ID")]);
                              values.insert(QStringLiteral("Total"), row[QStringLiteral("DTotal")]);
                              values.insert(QStringLiteral("OPrice"), row[QStringLiteral("O_Price")]);
                              values.insert(QStringLiteral("OAmount"), row[QStringLiteral("O_Amount")]);
                              return values;
                          },
                          [](const RowRef &row) { return QStringLiteral("在上传....") + row.text(QStringLiteral("O_ID")) + QStringLiteral(" 数据"); }};
            if (!sendAndMark(upload, rows,
                             {QStringLiteral("D_SaleOutDetail"), QStringLiteral("isUp = 1"), QStringLiteral("Aut_ID"), QStringLiteral("DAut_ID"),
                              "billflow.marked"})) {
                // This return bypasses finish, so the gauge and the busy flag are reset here.
                view.setGauge(0, 100);
                m_link.log(QStringLiteral("上传....数据.往来帐.错误！"));
                m_link.host().setBusy(false);
                return false;
            }
        }

        // Bills withdrawn since they were sent leave headquarters line by line, each line by its
        // number and generation: a bill of the same number that another generation of the set
        // sent (before a restore) is another bill, and stays.
        const DataPacket withdrawn = db.rows(QStringLiteral("select D.Aut_ID, D.LinkGen") + join
                                             + QStringLiteral("and M.is_Check2 = 1 and D.isUp = 1 order by D.Aut_ID"));
        if (!withdrawn.rows.isEmpty()) {
            QMap<QString, QVariantList> byGeneration;
            QVariantList lines;
            for (const Row &line : withdrawn.rows) {
                byGeneration[textOf(line.value(1))] << line.value(0);
                lines << line.value(0);
            }
            ServerConnection::Batch batch;
            for (auto it = byGeneration.cbegin(); it != byGeneration.cend(); ++it) {
                for (qsizetype from = 0; from < it->size(); from += KeysPerStatement) {
                    const QVariantList chunk = it->mid(from, KeysPerStatement);
                    // The order has to follow the placeholders: the branch, then the generation if
                    // it is bound, then the line numbers.
                    QVariantList params{m_link.BranchName()};
                    // The empty generation as a literal: an empty text may reach headquarters as no value.
                    QString generation = QStringLiteral("''");
                    if (!it.key().isEmpty()) {
                        generation = QStringLiteral("?");
                        params << it.key();
                    }
                    batch.exec(QStringLiteral("DSPStore"),
                               QStringLiteral("delete from L_BillFlow where L_ID = ? and SrcGen = %1 and D_ID in %2").arg(generation, placeholders(chunk.size())),
                               params + chunk);
                }
            }
            QString why;
            // fail comes before the local marks are changed, so lines headquarters may still hold
            // keep isUp = 1 and are withdrawn again next run.
            if (!m_link.hq().batch(batch, &why))
                fail(QStringLiteral("总部服务器：%1").arg(why));
            step("billflow.withdrawn");
            // With isUp back at 0 a line is not withdrawn twice, and it goes up anew if its bill's
            // is_Check2 returns to 0. If the run breaks off just before this step, the next one
            // repeats the delete, which then finds nothing to remove.
            markLocal(QStringLiteral("D_SaleOutDetail"), QStringLiteral("isUp = 0"), QStringLiteral("Aut_ID"), lines);
        }

        writeStamp(frame);
        const DataPacket branch = m_link.hq().open(QStringLiteral("DSPQuery"), QStringLiteral("select L_ID, L_Name, upDataTime from L_FD where L_Name = ?"),
                                                   {m_link.BranchName()});
        // The time is written when exactly one row bears the branch name; with none or several it
        // is left alone. The local table below follows the same rule. Both get frame.start, not
        // the moment the transfer ended.
        if (branch.rows.size() == 1)
            m_link.hq().apply(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD"), keyedBy(branch.fields, {QStringLiteral("L_ID")}),
                              {modifyRow(branch, 0, {{QStringLiteral("upDataTime"), frame.start}})});
        if (db.scalar(QStringLiteral("select count(*) from L_FD where L_Name = ?"), {m_link.BranchName()}).toLongLong() == 1)
            db.exec(QStringLiteral("update L_FD set upDataTime = ? where L_Name = ?"), {frame.start, m_link.BranchName()});
        finish(frame, QStringLiteral("上传....数据.往来帐.完成！"), false);
        return true;
    });
}

// Sends three sets one after another: the sale lines of bills not yet marked, then the two VIP
// tables. A set that headquarters does not store makes the result false but does not hold back the
// ones after it, and its rows stay unmarked for the next run.
bool FixedTransfers::UploadRetailData()
{
    return framed("UploadRetailData", QStringLiteral("upVIPHistoreyDate"), [&](const Frame &frame, LocalDb &db, LinkView &view) {
        bool allStored = true;

        const QStringList saleColumns = {QStringLiteral("MachineID"), QStringLiteral("ID"), QStringLiteral("ClassID"), QStringLiteral("P_ID"),
                                         QStringLiteral("DepID"), QStringLiteral("P_Date"), QStringLiteral("VIPID"), QStringLiteral("W_ID"),
                                         QStringLiteral("CNo")};
        const QStringList lineColumns = {QStringLiteral("G_ID"), QStringLiteral("G_BarCode"), QStringLiteral("G_PinYin"), QStringLiteral("G_Name"),
                                         QStringLiteral("G_FullName"), QStringLiteral("C_ID"), QStringLiteral("TypeID"), QStringLiteral("CClass"),
                                         QStringLiteral("MMark"), QStringLiteral("Season"), QStringLiteral("Mertic"), QStringLiteral("G_Unit"),
                                         QStringLiteral("G_UnitRate"), QStringLiteral("G_Manufacturer"), QStringLiteral("CColor"),
                                         QStringLiteral("SSize"), QStringLiteral("V_ID"), QStringLiteral("S_ID"), QStringLiteral("G_PArea"),
                                         QStringLiteral("Price"), QStringLiteral("P_Price"), QStringLiteral("YPrice"), QStringLiteral("P_Amount"),
                                         QStringLiteral("TaxRate"), QStringLiteral("RMemo"), QStringLiteral("bTJ")};
        // isUp is read from P_PosMaster, not from the line, so an unmarked bill brings back all
        // its lines, including ones sent before; uploadRows leaves those out. A null isUp counts
        // as not sent.
        const DataPacket sales = db.rows(QStringLiteral("select D.E_ID as DE_ID, D.E_Name as DE_Name, D.Total as DTotal, D.discount as DdisCount, "
                                                        "M.Discount as MdisCount, M.Total as MTotal, D.Aut_ID as DAut_ID, D.LinkGen, ")
                                         + prefixed(QStringLiteral("M"), saleColumns) + u',' + prefixed(QStringLiteral("D"), lineColumns + sizeColumns())
                                         + QStringLiteral(" from P_PosMaster M inner join P_PosDetail D on M.P_ID = D.P_ID "
                                                          "where (M.isUp = 0 or M.isUp is null) order by D.Aut_ID"));
        view.setGauge(0, int(sales.rows.size()) + 2);
        qint64 applyMs = 0;
        if (!sales.rows.isEmpty()) {
            m_link.log(QStringLiteral("上传....数据.零售数据.开始！"));
            const Upload upload{QStringLiteral("DSPStore"), QStringLiteral("L_PBillFlow"), QStringLiteral("iAut_ID"), QStringLiteral("L_ID"),
                                [](const RowRef &row) { return row[QStringLiteral("DAut_ID")]; },
                                [&](const RowRef &row) {
                                    // copyOf has to run first: bTJ is in lineColumns, and the
                                    // insert at the end replaces the raw value with the one
                                    // truthOf gives.
                                    QVariantMap values = copyOf(row, saleColumns + lineColumns + sizeColumns());
                                    values.insert(QStringLiteral("E_ID"), row[QStringLiteral("DE_ID")]);
                                    values.insert(QStringLiteral("E_Name"), row[QStringLiteral("DE_Name")]);
                                    values.insert(QStringLiteral("Total"), row[QStringLiteral("DTotal")]);
                                    values.insert(QStringLiteral("disCount"), row[QStringLiteral("DdisCount")]);
                                    values.insert(QStringLiteral("BilldisCount"), row[QStringLiteral("MdisCount")]);
                                    values.insert(QStringLiteral("BillTotal"), row[QStringLiteral("MTotal")]);
                                    values.insert(QStringLiteral("bTJ"), truthOf(row[QStringLiteral("bTJ")]));
                                    return values;
                                },
                                [](const RowRef &row) { return QStringLiteral("在上传....") + row.text(QStringLiteral("P_ID")) + QStringLiteral(" 数据"); }};
            // The empty braces leave storedLine blank, so no extra line is logged. The last three
            // values name the lines table, the column that joins it to the bill and the packet
            // field with the line number, which sends the marking through markWhole.
            allStored = sendAndMark(upload, sales,
                                    {QStringLiteral("P_PosMaster"), QStringLiteral("isUp = 1"), QStringLiteral("P_ID"), QStringLiteral("P_ID"),
                                     "retail.marked", {}, QStringLiteral("P_PosDetail"), QStringLiteral("P_ID"), QStringLiteral("DAut_ID")},
                                    &applyMs);
        }
        view.setGauge(0, 100);
        // Minutes, from milliseconds: 3000 ms is logged as 0.0500. With nothing inserted applyMs
        // is 0 and the line reads 0.0000.
        m_link.log(QString::number(double(applyMs) / 60000.0, 'f', 4));
        m_link.log(QStringLiteral("上传....数据.零售数据.完成！"));

        // Holds what differs between the two VIP uploads. person names the column whose value
        // appears in the log line of each row; start and end are logged before and after the set
        // and hold UTF-8 text, hence fromUtf8 for them below.
        struct Section
        {
            const char *table;
            const char *person;
            const char *start;
            const char *end;
            QStringList columns;
        };
        const Section sections[] = {
            {"P_VIPGoodsList", "VIP", "上传....数据.赠品处理.开始！", "上传....数据.赠品处理.完成！",
             {QStringLiteral("VIP"), QStringLiteral("VDate"), QStringLiteral("Record"), QStringLiteral("G_ID"), QStringLiteral("G_Name"),
              QStringLiteral("G_Unit"), QStringLiteral("RecordSum"), QStringLiteral("Amount"), QStringLiteral("UDate")}},
            {"P_VIPAddRecord", "P_VIP", "上传....数据.加减积分处理.开始！", "上传....数据.加减积分处理.完成！",
             {QStringLiteral("P_VIP"), QStringLiteral("UDate"), QStringLiteral("AddRecord"), QStringLiteral("RedureRecord"),
              QStringLiteral("Remark"), QStringLiteral("operator"), QStringLiteral("FAut_ID")}},
        };
        for (const Section &section : sections) {
            const QString table = QString::fromLatin1(section.table);
            // Only rows whose F_ID is this branch are read, so those of other branches are neither
            // sent nor marked.
            const DataPacket rows = db.rows(QStringLiteral("select * from %1 where (isUp = 0 or isUp is null) and F_ID = ? order by Aut_ID").arg(table),
                                            {m_link.BranchName()});
            view.setGauge(0, int(rows.rows.size()) + 2);
            if (!rows.rows.isEmpty()) {
                m_link.log(QString::fromUtf8(section.start));
                const QString person = QString::fromLatin1(section.person);
                // The local Aut_ID travels as SrcAut_ID and uploadRows writes the branch into
                // F_ID, so section.columns needs neither. The lambdas refer to section and person,
                // so upload must not outlive this pass of the loop.
                const Upload upload{QStringLiteral("DSPStore"), table, QStringLiteral("SrcAut_ID"), QStringLiteral("F_ID"),
                                    [](const RowRef &row) { return row[QStringLiteral("Aut_ID")]; },
                                    [&](const RowRef &row) { return copyOf(row, section.columns); },
                                    [&](const RowRef &row) { return QStringLiteral("在上传....") + row.text(person) + QStringLiteral(" 数据"); }};
                if (!sendAndMark(upload, rows, {table, QStringLiteral("isUp = 1"), QStringLiteral("Aut_ID"), QStringLiteral("Aut_ID"), "retail.marked"}))
                    allStored = false;
            }
            view.setGauge(0, 100);
            m_link.log(QString::fromUtf8(section.end));
        }
        finish(frame, QString(), true);
        return allStored;
    });
}
