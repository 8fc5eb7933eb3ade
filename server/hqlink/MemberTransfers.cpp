// The member, points and stored-value transfers.
#include "FixedTransfers.h"

#include "HeadquartersLink.h"
#include "LinkStep.h"

#include "common/Currency.h"

#include <QHash>

using namespace hqlink;

namespace {

// Local rows by a key column, compared as text in any case: the first row of each key.
QHash<QString, QVariant> rowKeys(const DataPacket &rows, const QString &key, const QString &id)
{
    // Walks from the last row to the first, since insert() replaces the value of a key it already
    // holds: the earliest row is written last and stays. Rows "A1" with id 5 and "a1" with id 9
    // both fall under "a1"; 9 goes in, then 5 takes its place.
    QHash<QString, QVariant> byKey;
    for (int r = int(rows.rows.size()) - 1; r >= 0; --r)
        byKey.insert(RowRef(rows, r).text(key).toLower(), RowRef(rows, r)[id]);
    return byKey;
}

// Builds one update from the map: each column becomes "name = ?" and its value is bound. The where
// text goes in as it stands, with its own question marks; its values are bound after the set
// values because the marks are filled from left to right. An empty map sends no statement.
void updateRow(LocalDb &db, const QString &table, const QVariantMap &values, const QString &where, const QVariantList &whereValues)
{
    QStringList sets;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << checkedName(it.key()) + QStringLiteral(" = ?");
        params << it.value();
    }
    if (!sets.isEmpty())
        db.exec(QStringLiteral("update %1 set %2 where %3").arg(checkedName(table), sets.join(u','), where), params + whereValues);
}

// Rows taken from headquarters go in once: a second copy of one headquarters row is left out.
void insertOnce(LocalDb &db, const QString &table, const QVariantMap &values, const QString &conflict)
{
    QStringList names;
    QVariantList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << checkedName(it.key());
        params << it.value();
    }
    // `conflict` is a column list such as "(HQSrc, HQAut_ID)"; PostgreSQL accepts it only if a
    // unique index fits those columns. A row that meets an existing one is dropped without an
    // error, and the old row is not updated.
    db.exec(QStringLiteral("insert into %1 (%2) values %3 on conflict %4 do nothing")
                .arg(checkedName(table), names.join(u','), placeholders(names.size()), conflict),
            params);
}

} // namespace

// Gives the headquarters snapshot stored under this name, or an empty string before the first one;
// newRows() then sets no lower bound and takes every row visible now.
QString FixedTransfers::watermark(LocalDb &db, const QString &name)
{
    return db.scalar(QStringLiteral("select Snap from LinkWatermark where Name = ?"), {name}).toString();
}

// Belongs in the same transaction that stores the fetched rows, so that rows and mark are
// committed together. A mark saved without its rows would make the next run pass over them.
void FixedTransfers::setWatermark(LocalDb &db, const QString &name, const QString &snapshot)
{
    db.exec(QStringLiteral("insert into LinkWatermark (Name, Snap) values (?, ?) on conflict (Name) do update set Snap = excluded.Snap"),
            {name, snapshot});
}

// Taken before the rows are fetched; the same text then serves as the upper bound in newRows() and
// as the new mark. A row committed at headquarters after this moment is outside the bound and
// falls to the next run.
QString FixedTransfers::snapshot()
{
    const DataPacket rows = m_link.hq().open(QStringLiteral("DSPQuery"), QStringLiteral("select Snapshot=pg_current_snapshot()::text"));
    const QString text = rows.rows.value(0).value(0).toString();
    if (text.isEmpty())
        fail(QStringLiteral("总部服务器没有给出快照"));
    return text;
}

// The select must already have a where clause, as the conditions are added with "and". Suppose
// transaction 100 starts before 101 but commits after it, and a run falls between the two commits:
// that run takes the rows of 101, and the next one still finds those of 100, which a mark on the
// highest number would pass over. The highest Aut_ID comes first; DownloadMemberHistory() relies
// on that.
DataPacket FixedTransfers::newRows(const QString &select, const QVariantList &params, const QString &previousSnapshot,
                                   const QString &now)
{
    // Rows the last snapshot did not see and this one does, whatever order they were committed in.
    QString sql = select + QStringLiteral(" and pg_visible_in_snapshot(ChangeXid, ?::pg_snapshot)");
    QVariantList bound = params;
    bound << now;
    if (!previousSnapshot.isEmpty()) {
        sql += QStringLiteral(" and not pg_visible_in_snapshot(ChangeXid, ?::pg_snapshot)");
        bound << previousSnapshot;
    }
    return m_link.hq().open(QStringLiteral("DSPStore"), sql + QStringLiteral(" order by Aut_ID desc"), bound);
}

// Pairs the local members that have is_Check2 = 1 with the headquarters rows of the same number
// and sends the differences as changes. A number that headquarters lacks adds neither a row nor an
// error. With no flagged member the query and the update are both skipped and the result is true.
bool FixedTransfers::UploadMemberChanges()
{
    return run("UploadMemberChanges", [&] {
        m_link.host().setBusy(true);
        LocalDb &db = m_link.local();
        LinkView &view = m_link.view();
        const QStringList columns = {QStringLiteral("VType"), QStringLiteral("VTID"), QStringLiteral("E_ID"), QStringLiteral("V_Name"),
                                     QStringLiteral("V_Sex"), QStringLiteral("is_VIPPrice"), QStringLiteral("is_VIPDiscount"),
                                     QStringLiteral("DisCountNum"), QStringLiteral("UseState"), QStringLiteral("OldNo"), QStringLiteral("V_Addr"),
                                     QStringLiteral("V_Mobil"), QStringLiteral("V_tel"), QStringLiteral("BirthDay"), QStringLiteral("NLBirthDay"),
                                     QStringLiteral("BeginDate"), QStringLiteral("EndDate"), QStringLiteral("BillNo"), QStringLiteral("CardNo"),
                                     QStringLiteral("Remark"), QStringLiteral("CCIP"), QStringLiteral("COD"), QStringLiteral("ZCFD"),
                                     QStringLiteral("JSVIP")};
        const DataPacket local = db.rows(QStringLiteral("select * from P_VIP where is_Check2 = 1 order by Aut_ID"));
        int errors = 0;
        if (!local.rows.isEmpty()) {
            // Member numbers match in any case, whatever the collation at headquarters.
            QVariantList numbers;
            for (int r = 0; r < local.rows.size(); ++r) {
                const QString number = RowRef(local, r).text(QStringLiteral("VIP")).toUpper();
                // Each number goes in once, so "v7" and "V7" take one placeholder. The upper case
                // matches the upper(VIP) of the query.
                if (!numbers.contains(number))
                    numbers << number;
            }
            const DataPacket hq = m_link.hq().open(QStringLiteral("DSPQuery"),
                                                   QStringLiteral("select Aut_ID, VIP, ") + columns.join(u',')
                                                       + QStringLiteral(" from P_VIP where upper(VIP) in ") + placeholders(numbers.size()),
                                                   numbers);
            view.setGauge(0, int(local.rows.size()) + 2);
            QList<Change> changes;
            QSet<int> changed;
            for (int r = 0; r < local.rows.size(); ++r) {
                const RowRef row(local, r);
                view.stepGauge();
                for (int h = 0; h < hq.rows.size(); ++h) {
                    // A headquarters row is given to one local row only. With local "v7" and "V7"
                    // and a single "V7" at headquarters, the local row with the lower Aut_ID gets
                    // it and the other finds nothing left.
                    if (changed.contains(h) || RowRef(hq, h).text(QStringLiteral("VIP")).compare(row.text(QStringLiteral("VIP")), Qt::CaseInsensitive) != 0)
                        continue;
                    // Only `columns` are copied over, so the Aut_ID and VIP fetched with them stay
                    // as headquarters has them; Aut_ID is the key under which the change is
                    // applied.
                    changes << modifyRow(hq, h, copyOf(row, columns));
                    changed.insert(h);
                    break;
                }
            }
            // Sent again, a member's data is written once more with the same values.
            errors = m_link.hq().apply(QStringLiteral("DSPQuery"), QStringLiteral("select * from P_VIP"), keyedBy(hq.fields, {QStringLiteral("Aut_ID")}),
                                       changes)
                         .errors;
            step("members.sent");
        }
        m_link.log(errors > 0 ? QStringLiteral("更新....数据.会员登记 错误！") : QStringLiteral("更新....数据.会员登记 完成！"));
        view.setGauge(0, 100);
        m_link.host().setBusy(false);
        return errors == 0;
    });
}

// Brings four rule tables into the local ones. All are fetched before the local transaction opens,
// so a fetch that breaks off leaves the local rules untouched. Local rows are updated or added but
// not deleted: a type or product gone from headquarters stays here.
bool FixedTransfers::DownloadPointsRules()
{
    return framed("DownloadPointsRules", QStringLiteral("downVIPRuleDate"), [&](const Frame &frame, LocalDb &, LinkView &view) {
        HqDb &hq = m_link.hq();
        const DataPacket header = hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select top 1 * from P_BuyTotalDiscountRule"));
        const DataPacket types = hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from P_GoodsType"));
        const DataPacket goods = hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from P_Goods"));
        const DataPacket discounts = hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from P_RecordDiscount"));
        step("rules.fetched");

        // The four tables in one local transaction: the rules change together or not at all.
        LocalDb &db = m_link.local();
        LocalDb::Transaction transaction(db);
        view.setGauge(0, int(header.rows.size()) + 2);
        m_link.log(QStringLiteral("正在下载....积分规则 资料"));
        if (!header.rows.isEmpty()) {
            view.stepGauge();
            m_link.log(QStringLiteral("在更新....积分规则 数据"));
            QVariantMap values = copyOf(RowRef(header, 0), {QStringLiteral("Total"), QStringLiteral("RecordType")});
            values.insert(QStringLiteral("CXNo"), truthOf(RowRef(header, 0)[QStringLiteral("CXNo")]) ? 1 : 0);
            // Only the first headquarters row counts. It overwrites the local row with the lowest
            // Aut_ID, which keeps its own number, or becomes a new row when the table is empty and
            // min() gives null.
            const QVariant first = db.scalar(QStringLiteral("select min(Aut_ID) from P_BuyTotalDiscountRule"));
            if (first.isValid() && !first.isNull())
                updateRow(db, QStringLiteral("P_BuyTotalDiscountRule"), values, QStringLiteral("Aut_ID = ?"), {first});
            else
                db.insert(QStringLiteral("P_BuyTotalDiscountRule"), values);
        }

        // `rows` is a reference, so the fetched packets must outlive the array. `key` is matched
        // between the two sides and must also be among `columns`, or an inserted row would lack
        // it.
        struct Table
        {
            const DataPacket &rows;
            const char *table;
            const char *key;
            QStringList columns;
            const char *title;
        };
        QStringList typeColumns = {QStringLiteral("TypeID"), QStringLiteral("Name"), QStringLiteral("Record")};
        // A headquarters without the column leaves the local totals as they are.
        if (types.indexOf(QStringLiteral("Total")) >= 0)
            typeColumns << QStringLiteral("Total");
        const Table tables[] = {
            {types, "P_GoodsType", "TypeID", typeColumns, "积分规则1"},
            {goods, "P_Goods", "G_ID", {QStringLiteral("G_ID"), QStringLiteral("Record"), QStringLiteral("G_Unit"), QStringLiteral("G_Name")}, "积分规则2"},
            {discounts, "P_RecordDiscount", "Record", {QStringLiteral("Record"), QStringLiteral("disCount")}, "积分规则3"},
        };
        for (const Table &t : tables) {
            const QString table = QString::fromLatin1(t.table);
            const QString key = QString::fromLatin1(t.key);
            const QString title = QString::fromUtf8(t.title);
            const DataPacket local = db.rows(QStringLiteral("select * from %1").arg(table));
            QHash<QString, QVariant> byKey = rowKeys(local, key, QStringLiteral("Aut_ID"));
            view.setGauge(0, int(t.rows.rows.size()) + 2);
            m_link.log(QStringLiteral("正在下载....%1 资料").arg(title));
            for (int r = 0; r < t.rows.rows.size(); ++r) {
                const RowRef row(t.rows, r);
                view.stepGauge();
                m_link.log(QStringLiteral("在下载....%1 数据").arg(title));
                const QVariantMap values = copyOf(row, t.columns);
                // Lower case because rowKeys() stores its keys so; in its original case a key
                // could miss and a second row be inserted.
                const QString k = row.text(key).toLower();
                if (byKey.contains(k)) {
                    updateRow(db, table, values, QStringLiteral("Aut_ID = ?"), {byKey.value(k)});
                } else {
                    db.insert(table, values);
                    // The row just added has the highest number, and remembering it lets a
                    // repeated key in the same download update that row instead of inserting
                    // another.
                    byKey.insert(k, db.scalar(QStringLiteral("select max(Aut_ID) from %1").arg(table)));
                }
                view.processEvents();
            }
        }
        transaction.commit();
        step("rules.stored");
        finish(frame, QStringLiteral("下载....数据.配送单.完成！"), true);
        return true;
    });
}

// Fetches what the other branches added at headquarters since the last run: two sources of sale
// lines into L_PBillFlow, then gift and point records into tables of the same name. Each source
// has its own watermark and its own local transaction, so a run that stops at the third keeps the
// first two, and the next run goes on from each mark.
bool FixedTransfers::DownloadMemberHistory()
{
    return framed("DownloadMemberHistory", QStringLiteral("downVIPHisToryDate"), [&](const Frame &frame, LocalDb &db, LinkView &view) {
        SysInit &settings = m_link.sysinit();
        // One snapshot serves all four sources, so their marks end at the same moment although the
        // fetches follow one another.
        const QString now = snapshot();
        const QString branch = m_link.BranchName();
        const QStringList lineColumns = {QStringLiteral("P_ID"), QStringLiteral("P_Date"), QStringLiteral("VIPID"), QStringLiteral("G_ID"),
                                         QStringLiteral("C_ID"), QStringLiteral("E_ID"), QStringLiteral("Price"), QStringLiteral("P_Price"),
                                         QStringLiteral("YPrice"), QStringLiteral("P_Amount"), QStringLiteral("disCount"), QStringLiteral("TaxRate"),
                                         QStringLiteral("Total")};
        QString why;
        auto keep = [&](const char *column, const QVariant &value) {
            if (!settings.setValue(QString::fromLatin1(column), value, &why))
                fail(why);
        };

        // Sale lines of the other branches, and the sale lines headquarters gathers by branch.
        struct Sales
        {
            const char *select;
            const char *branchColumn;
            const char *snapColumn;
            const char *counter;
            // Tells the two headquarters tables apart in HQSrc, since their numbers can coincide:
            // row 12 of the one becomes (0, 12) and row 12 of the other (1, 12), so insertOnce()
            // does not take the second for a copy.
            int source;
            const char *startLine;
        };
        const Sales sales[] = {
            {"select * from L_PBillFlow where L_ID <> ?", "L_ID", "SaleSnap", "VIP", 0, "下载....数据.零售数据1.开始！"},
            {"select * from P_BillFlow where F_ID <> ?", "F_ID", "FlowSnap", "MVIP", 1, "下载....数据.零售数据2.开始！"},
        };
        for (const Sales &s : sales) {
            const QString mark = QString::fromLatin1(s.snapColumn);
            const DataPacket rows = newRows(QString::fromLatin1(s.select), {branch}, watermark(db, mark), now);
            step("history.fetched");
            // Starts from the stored counter so that it cannot fall: with 500 stored and a late
            // row 480 as the only new one, it stays 500. The counter does not choose the rows; the
            // watermark does.
            qint64 highest = settings.value(QString::fromLatin1(s.counter)).toLongLong();
            {
                LocalDb::Transaction transaction(db);
                // Switched off inside the transaction: whatever stops the run, the switch goes back with it.
                db.exec(QStringLiteral("alter table L_PBillFlow disable trigger user"));
                step("history.triggers");
                if (!rows.rows.isEmpty()) {
                    view.setGauge(0, int(rows.rows.size()) + 2);
                    m_link.log(QString::fromUtf8(s.startLine));
                    highest = qMax(highest, RowRef(rows, 0)[QStringLiteral("Aut_ID")].toLongLong());
                    QString previous;
                    for (int r = 0; r < rows.rows.size(); ++r) {
                        const RowRef row(rows, r);
                        view.stepGauge();
                        const QString sale = row.text(QStringLiteral("P_ID"));
                        // A sale already in the local table is left out, but its own first line
                        // must not shut out the rest. For a new sale of three lines the first is
                        // inserted and sets `previous`; at the second the sale exists, yet equals
                        // `previous`, so it goes in, and the third likewise. This counts on the
                        // lines of a sale coming one after another.
                        if (RowExists(db, QStringLiteral("P_ID"), QStringLiteral("L_PBillFlow"), sale, branch) && sale != previous)
                            continue;
                        m_link.log(QStringLiteral("在下载....") + sale + QStringLiteral(" 数据"));
                        QVariantMap values = copyOf(row, lineColumns);
                        // The branch stands in L_ID in one source and in F_ID in the other; both
                        // end in the local L_ID.
                        values.insert(QStringLiteral("L_ID"), row[QString::fromLatin1(s.branchColumn)]);
                        values.insert(QStringLiteral("bTJ"), truthOf(row[QStringLiteral("bTJ")]) ? 1 : 0);
                        values.insert(QStringLiteral("HQAut_ID"), row[QStringLiteral("Aut_ID")]);
                        values.insert(QStringLiteral("HQSrc"), s.source);
                        insertOnce(db, QStringLiteral("L_PBillFlow"), values, QStringLiteral("(HQSrc, HQAut_ID)"));
                        previous = sale;
                        view.processEvents();
                    }
                }
                // Runs for an empty batch too, because the disabling above does. PostgreSQL keeps
                // foreign key checks on under "trigger user", and the table lock these statements
                // take holds off other writers until the commit.
                db.exec(QStringLiteral("alter table L_PBillFlow enable trigger user"));
                setWatermark(db, mark, now);
                transaction.commit();
            }
            step("history.stored");
            keep(s.counter, highest);
            m_link.log(QStringLiteral("下载....数据.零售数据2.完成！"));
            view.setGauge(0, 100);
        }
        writeStamp(frame);

        // `table` serves both the headquarters query and the local insert, so the two sides must
        // share the name. `person` only picks the column shown in the log.
        struct Records
        {
            const char *table;
            const char *person;
            const char *snapColumn;
            const char *startLine;
            QStringList columns;
        };
        const Records records[] = {
            {"P_VIPGoodsList", "VIP", "GiftSnap", "下载....数据.赠品历史.开始！",
             {QStringLiteral("VIP"), QStringLiteral("F_ID"), QStringLiteral("VDate"), QStringLiteral("Record"), QStringLiteral("G_ID"),
              QStringLiteral("G_Name"), QStringLiteral("G_Unit"), QStringLiteral("RecordSum"), QStringLiteral("Amount"), QStringLiteral("UDate")}},
            {"P_VIPAddRecord", "P_VIP", "PointSnap", "下载....数据.积分加减处理.开始！",
             {QStringLiteral("P_VIP"), QStringLiteral("F_ID"), QStringLiteral("UDate"), QStringLiteral("AddRecord"), QStringLiteral("RedureRecord"),
              QStringLiteral("Remark"), QStringLiteral("operator"), QStringLiteral("FAut_ID")}},
        };
        for (const Records &rec : records) {
            const QString table = QString::fromLatin1(rec.table);
            const QString mark = QString::fromLatin1(rec.snapColumn);
            const DataPacket rows = newRows(QStringLiteral("select * from %1 where F_ID <> ?").arg(table), {branch}, watermark(db, mark), now);
            step("history.fetched");
            {
                LocalDb::Transaction transaction(db);
                if (!rows.rows.isEmpty()) {
                    view.setGauge(0, int(rows.rows.size()) + 2);
                    // Here the triggers are switched off only when there are rows, and on again
                    // inside the same branch; the two statements must stay paired.
                    db.exec(QStringLiteral("alter table %1 disable trigger user").arg(table));
                    m_link.log(QString::fromUtf8(rec.startLine));
                    for (int r = 0; r < rows.rows.size(); ++r) {
                        const RowRef row(rows, r);
                        view.stepGauge();
                        m_link.log(QStringLiteral("在下载....") + row.text(QString::fromLatin1(rec.person)) + QStringLiteral(" 数据"));
                        QVariantMap values = copyOf(row, rec.columns);
                        values.insert(QStringLiteral("HQAut_ID"), row[QStringLiteral("Aut_ID")]);
                        // Each of these tables has a single source, so the headquarters number
                        // alone is the key, without HQSrc.
                        insertOnce(db, table, values, QStringLiteral("(HQAut_ID)"));
                        view.processEvents();
                    }
                    db.exec(QStringLiteral("alter table %1 enable trigger user").arg(table));
                }
                setWatermark(db, mark, now);
                transaction.commit();
            }
            step("history.stored");
            m_link.log(QStringLiteral("下载....数据.赠品历史.完成！"));
            view.setGauge(0, 100);
        }
        finish(frame, QString(), false);
        return true;
    });
}

// Works in two halves: local movements not yet sent go up, then those of the other branches come
// down. A failed upload does not stop the download, but it makes the result false. With isFDSelf
// set nothing is moved and the result is true.
bool FixedTransfers::SyncStoredValue()
{
    return run("SyncStoredValue", [&] {
        LocalDb &db = m_link.local();
        LinkView &view = m_link.view();
        const QString branch = m_link.BranchName();
        const DataPacket settings = db.rows(QStringLiteral("select * from P_VIPSet order by Aut_ID limit 1"));
        if (!settings.rows.isEmpty() && truthOf(RowRef(settings, 0)[QStringLiteral("isFDSelf")]))
            return true;
        // With UseState "各店通用" the branch's type is not asked. Otherwise, or without a settings
        // row, only a branch whose TType is "直营店" goes on; another ends here with true, as having
        // nothing to do. These exits lie before setBusy(true), so they leave the busy flag alone.
        if (settings.rows.isEmpty() || RowRef(settings, 0).text(QStringLiteral("UseState")) != QStringLiteral("各店通用")) {
            const DataPacket type = db.rows(QStringLiteral("select TType from L_FD where L_Name = ?"), {branch});
            if (RowRef(type, 0).text(QStringLiteral("TType")) != QStringLiteral("直营店"))
                return true;
        }
        // Busy as the other transfers hold it: no timer starts a run under this one.
        m_link.host().setBusy(true);
        const QStringList columns = {QStringLiteral("VIP"), QStringLiteral("CCIP"), QStringLiteral("M_ID"), QStringLiteral("CZTT"),
                                     QStringLiteral("CMoney"), QStringLiteral("YMoney"), QStringLiteral("MDate"), QStringLiteral("XFID"),
                                     QStringLiteral("Operator"), QStringLiteral("Remark"), QStringLiteral("XFDate")};
        bool stored = true;
        const DataPacket local = db.rows(QStringLiteral("select * from P_VIPMoney where isUp = 0 order by Aut_ID"));
        if (!local.rows.isEmpty()) {
            const Upload upload{QStringLiteral("DSPQuery"), QStringLiteral("P_VIPMoney"), QStringLiteral("SrcAut_ID"), QStringLiteral("F_Name"),
                                [](const RowRef &row) { return row[QStringLiteral("Aut_ID")]; },
                                [&](const RowRef &row) {
                                    QVariantMap values = copyOf(row, columns);
                                    values.insert(QStringLiteral("F_ID"), branch);
                                    return values;
                                },
                                [](const RowRef &row) { return QStringLiteral("正在上传....储值卡消费") + row.text(QStringLiteral("XFID")); }};
            // The mark isUp = 1 takes a row out of the isUp = 0 select above; a row left unmarked
            // is picked up again by the next run.
            stored = sendAndMark(upload, local,
                                 {QStringLiteral("P_VIPMoney"), QStringLiteral("isUp = 1"), QStringLiteral("Aut_ID"), QStringLiteral("Aut_ID"),
                                  "money.marked", QStringLiteral("正在上传....储值卡消费 完成")});
            if (!stored)
                m_link.log(QStringLiteral("正在上传....储值卡消费 错误"));
        }

        // The movements of the other branches, each taken once.
        const QString mark = QStringLiteral("MoneySnap");
        const QString now = snapshot();
        // The condition on F_Name keeps this branch's own movements from coming back as second
        // rows.
        const DataPacket rows = newRows(QStringLiteral("select * from P_VIPMoney where F_Name <> ?"), {branch}, watermark(db, mark), now);
        step("money.fetched");
        {
            view.setGauge(0, int(rows.rows.size()));
            LocalDb::Transaction transaction(db);
            for (int r = 0; r < rows.rows.size(); ++r) {
                const RowRef row(rows, r);
                QVariantMap values = copyOf(row, columns + QStringList{QStringLiteral("F_Name"), QStringLiteral("F_ID")});
                values.insert(QStringLiteral("FAut_ID"), row[QStringLiteral("Aut_ID")]);
                // A row from headquarters must not stand at 0: the next run would select it as one
                // of the branch's own and send it up.
                values.insert(QStringLiteral("isUp"), 1);
                insertOnce(db, QStringLiteral("P_VIPMoney"), values, QStringLiteral("(FAut_ID)"));
                view.stepGauge();
                view.processEvents();
            }
            setWatermark(db, mark, now);
            transaction.commit();
        }
        step("money.stored");
        view.setGauge(0, 100);
        m_link.host().setBusy(false);
        return stored;
    });
}

// Takes over the stored-value settings and the tiers. Both are fetched before anything local
// changes; then the settings are merged into one local row, while the tiers are replaced as a
// whole.
bool FixedTransfers::DownloadStoredValueRules()
{
    return run("DownloadStoredValueRules", [&] {
        HqDb &hq = m_link.hq();
        const DataPacket settings = hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from P_VIPSet"));
        m_link.view().processEvents();
        const DataPacket tiers = hq.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from P_VIPMoneyCL"));
        step("valuerules.fetched");
        LocalDb &db = m_link.local();
        // Settings and tiers in one transaction: a failure between the delete and the last
        // insert leaves the tiers as they were.
        LocalDb::Transaction transaction(db);
        if (!settings.rows.isEmpty()) {
            const RowRef row(settings, 0);
            QVariantMap values = copyOf(row, {QStringLiteral("RecordMoney"), QStringLiteral("RecodeSum"), QStringLiteral("UseState"),
                                              QStringLiteral("CarType"), QStringLiteral("DServer"), QStringLiteral("DUser"), QStringLiteral("DPwd")});
            for (const char *flag : {"isFDSelf", "isCZCard", "isFindCard", "isUMIMa", "isNotNet", "isPrint"})
                values.insert(QString::fromLatin1(flag), truthOf(row[QString::fromLatin1(flag)]) ? 1 : 0);
            // As with the points rules, the row with the lowest Aut_ID is updated and an empty
            // table gets a new one. When headquarters sends no settings, this block is skipped and
            // the local row stays.
            const QVariant first = db.scalar(QStringLiteral("select min(Aut_ID) from P_VIPSet"));
            if (first.isValid() && !first.isNull())
                updateRow(db, QStringLiteral("P_VIPSet"), values, QStringLiteral("Aut_ID = ?"), {first});
            else
                db.insert(QStringLiteral("P_VIPSet"), values);
        }
        m_link.log(QStringLiteral("正在下载....储值卡规则 资料"));
        // Here an empty answer counts: with no tiers at headquarters the local table ends up
        // empty. Deleting first also frees the numbers, since the tiers are inserted with their
        // headquarters Aut_ID.
        db.exec(QStringLiteral("delete from P_VIPMoneyCL"));
        for (int r = 0; r < tiers.rows.size(); ++r)
            db.insert(QStringLiteral("P_VIPMoneyCL"), copyOf(RowRef(tiers, r), {QStringLiteral("Aut_ID"), QStringLiteral("CLName"), QStringLiteral("CMoney"),
                                                                                QStringLiteral("SMoney"), QStringLiteral("Remark")}));
        // The numbers were written as headquarters gave them; the next own one comes after them.
        db.exec(QStringLiteral("select setval(pg_get_serial_sequence('p_vipmoneycl', 'aut_id'), greatest(coalesce(max(Aut_ID), 0), 1), "
                               "max(Aut_ID) is not null) from P_VIPMoneyCL"));
        // The sequence is set by now: with 7 as the highest tier number the next own row gets 8;
        // for an empty table setval gets 1 and false, and the next row gets 1. PostgreSQL does not
        // undo setval on a rollback.
        transaction.commit();
        step("valuerules.stored");
        m_link.log(QStringLiteral("正在下载....储值卡优惠策略 资料"));
        return true;
    });
}
