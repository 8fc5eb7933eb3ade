/*
 * Brings an existing shop database up to the tables, columns, indexes, starter rows, report texts
 * and triggers listed here. run() walks the lists it is given and looks at the database before
 * each change, so a later run repeats only what is still absent. A step that fails adds a line to
 * the outcome's problems and the run goes on with the next one. At the end the stored values are
 * checked once, and a bit in the database header remembers that.
 */
#include "SchemaUpgrade.h"

#include "common/SqliteDb.h"
#include "server/datamodule/BooksGuard.h"
#include "server/datamodule/ShopWriter.h"

namespace schemaupgrade {

// A unique entry can fail on rows already stored; run() then names the rows in the way. The
// conditions keep null and empty codes out of the index, so many rows may go without one.
// D_PosBC_OpenShift allows one row with isJB = 0 per NetMac and does not limit the others. The
// birthday index sorts by month * 100 + day: '1990-03-15' gives 3 * 100 + 15 = 315. SQLite uses
// such an index only for a query that writes the same expression.
const QList<Index> &indexes()
{
    // The schema file (resources/schema/shop-tables.sql) makes these for a new database; a line
    // here makes one for a database made before it. Name, table, columns, condition, unique.
    static const QList<Index> list{
        {"D_PosBC_OpenShift", "D_PosBC", "NetMac", "isJB = 0", true},
        {"P_VIP_P_VIP", "P_VIP", "P_VIP", nullptr, true},
        {"B_BaseType_Code", "B_BaseType", "BType, TID", "TID IS NOT NULL AND TID <> ''", true},
        {"B_BaseType_Entry", "B_BaseType", "BType, TName", "TName IS NOT NULL AND TName <> ''", true},
        {"P_VIP_P_Code_Unique", "P_VIP", "P_Code", "P_Code IS NOT NULL AND P_Code <> ''", true},
        {"P_VIP_BirthMonthDay", "P_VIP", "CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER)"},
        {"P_VIP_NBirthMonthDay", "P_VIP", "VIPNMonth*100+VIPNDay"},
        {"P_VIP_isXQ_EndDate", "P_VIP", "isXQ, EndDate"},
        {"P_VIP_VIPCardNo", "P_VIP", "VIPCardNo"},
        {"P_VIP_VIPImage", "P_VIP", "VIPImage"},
        {"P_VIPMoney_BCAut_ID", "P_VIPMoney", "BCAut_ID"},
        {"D_YW_DitAut_ID", "D_YW", "DitAut_ID"},
        {"D_YW_KID", "D_YW", "KID"},
        {"P_VIP_Type_Class", "P_VIP", "VIPType, VIPClass, P_VIP"},
        {"P_VIP_VIPRecord", "P_VIP", "VIPRecord"},
        {"P_VIP_ResumeVIP", "P_VIP", "ResumeVIP"},
        // Two operators with one number could log in as neither.
        {"B_User_U_ID_Unique", "B_User", "U_ID", nullptr, true},
        {"S_Rep_iTag", "S_Rep", "iTag", "iTag IS NOT NULL AND iTag <> ''", true},
        {"P_VIPMoney_P_Date", "P_VIPMoney", "P_Date"},
        {"P_VIPRecord_P_Date", "P_VIPRecord", "P_Date"},
        // A card's history, newest first, a page at a time.
        {"D_YW_VIPAut_ID_YDate", "D_YW", "VIPAut_ID, YDate"},
        {"P_VIPMoney_PAut_ID_P_Date", "P_VIPMoney", "PAut_ID, P_Date"},
        {"P_VIPRecord_PAut_ID_P_Date", "P_VIPRecord", "PAut_ID, P_Date"},
        // The member list's title sorts, each ending on the rowid.
        {"P_VIP_VIPName", "P_VIP", "VIPName"},
        {"P_VIP_VIPType", "P_VIP", "VIPType"},
        {"P_VIP_VIPClass", "P_VIP", "VIPClass"},
        {"P_VIP_VIPStatus", "P_VIP", "VIPStatus"},
        {"P_VIP_EFD", "P_VIP", "EFD"},
        {"P_VIP_JoinDate", "P_VIP", "JoinDate"},
        {"P_VIP_EndDate", "P_VIP", "EndDate"},
        {"P_VIP_VIPBirthDate", "P_VIP", "VIPBirthDate"},
        {"P_VIP_VIPMoney", "P_VIP", "VIPMoney"},
        // Items, trading partners and staff are picked by code and by name: one of each per row,
        // also when two stations save at once.
        {"B_Goods_G_ID_Unique", "B_Goods", "G_ID", "G_ID IS NOT NULL AND G_ID <> ''", true},
        {"B_Goods_G_Name_Unique", "B_Goods", "G_Name", "G_Name IS NOT NULL AND G_Name <> ''", true},
        {"B_VC_VCID_Unique", "B_VC", "VCID", "VCID IS NOT NULL AND VCID <> ''", true},
        {"B_VC_VCName_Unique", "B_VC", "VCName", "VCName IS NOT NULL AND VCName <> ''", true},
        {"B_Emp_EID_Unique", "B_Emp", "EID", "EID IS NOT NULL AND EID <> ''", true},
        {"B_Emp_EName_Unique", "B_Emp", "EName", "EName IS NOT NULL AND EName <> ''", true},
    };
    return list;
}

// The third value names the index that must exist before the first is dropped.
// P_VIPMoney_PAut_ID_P_Date starts with PAut_ID, so it also serves a lookup by PAut_ID alone.
const QList<RetiredIndex> &retiredIndexes()
{
    static const QList<RetiredIndex> list{
        // Every top-up and refund wrote it; a card's movements are found by (card, date).
        {"P_VIPMoney_PAut_ID", "P_VIPMoney", "P_VIPMoney_PAut_ID_P_Date"},
    };
    return list;
}

// The order of the P_VIP entries matters: the VIPNDay fill picks its rows by VIPNMonth, which must
// be there and filled by then. '2000-08-15' becomes 8 and 15. With month 0 or day 31 the first
// fill skips the row, the second does too, and both columns stay null, which a CHECK lets pass.
// MustChangePWD needs its default because SQLite refuses to add a NOT NULL column without one.
const QList<Column> &columns()
{
    // Table, column, declaration, the rows' values.
    static const QList<Column> list{
        {"P_VIP", "VIPNMonth", "INTEGER CHECK (VIPNMonth BETWEEN 1 AND 12)",
         "UPDATE P_VIP SET VIPNMonth = CAST(substr(VIPNBirthDate,6,2) AS INTEGER) WHERE CAST(substr(VIPNBirthDate,6,2) AS INTEGER) BETWEEN 1 AND 12 AND CAST(substr(VIPNBirthDate,9,2) AS INTEGER) BETWEEN 1 AND 30"},
        {"P_VIP", "VIPNDay", "INTEGER CHECK (VIPNDay BETWEEN 1 AND 30)",
         "UPDATE P_VIP SET VIPNDay = CAST(substr(VIPNBirthDate,9,2) AS INTEGER) WHERE VIPNMonth IS NOT NULL"},
        // Set with a password a system operator typed for someone else: changed at the next login.
        {"B_User", "MustChangePWD", "BIT NOT NULL DEFAULT 0"},
    };
    return list;
}

// The fill needs DISTINCT because the lines of one bill repeat its number and D_YWNo_YID allows
// each once: lines A1, A1, A2 give two rows. The column is NOCASE and the index follows it, so
// 'a1' and 'A1' count as the same number.
const QList<Table> &tables()
{
    // Numbers of bills stored before the table was made are taken from their lines, once.
    static const QList<Table> list{
        {"D_YWNo",
         {QStringLiteral("CREATE TABLE D_YWNo (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " YID TEXT(50) COLLATE NOCASE CHECK (length(YID) <= 50))"),
          QStringLiteral("CREATE UNIQUE INDEX D_YWNo_YID ON D_YWNo (YID)")},
         "D_YW", "INSERT INTO D_YWNo (YID) SELECT DISTINCT YID FROM D_YW WHERE YID IS NOT NULL AND YID <> ''"},
    };
    return list;
}

// One row with this RID is enough for the entry to count as present, so a shop that kept a single
// filter gets none added. A shop that deleted them all gets the four back at the next run.
const QList<Rows> &rows()
{
    // The member list's filter panel: without rows its 条件查找 page is empty and the list of a
    // big shop cannot be narrowed at all. The same rows as the template's.
    static const QList<Rows> list{
        {"S_FrmFilter", "RID", "FrmBaseVIP",
         "INSERT INTO S_FrmFilter (RID, iOrder, FieldName, FieldTitle, DataType, iWidth) VALUES"
         " ('FrmBaseVIP', 1, 'P_VIP', '会员卡号', 1, 120),"
         " ('FrmBaseVIP', 2, 'VIPName', '会员姓名', 1, 120),"
         " ('FrmBaseVIP', 3, 'VIPMobile', '手机号码', 1, 120),"
         " ('FrmBaseVIP', 4, 'P_Code', '磁卡号', 1, 120)"},
    };
    return list;
}

// The fifth value must repeat the old text exactly, or the row is taken for a shop's own edit and
// left alone. Each branch of the new statement supplies the same seven columns in the same order,
// with null where it has nothing to give. Redeemed points come in negated, and bills that earned
// no points are left out.
const QList<Mend> &mends()
{
    // 积分明细 shipped reading the adjustments alone; the template's statement adds the points of
    // bills, redemptions and referral credits. Same columns, so the station's layout still fits.
    static const QList<Mend> list{
        {"S_Rep", "iTag", "505", "SQL0",
         "select P_VIP, P_Date, P_Record, TotalRecord, PRemark, Operator, EFD from P_VIPRecord",
         "select * from (select P_VIP, P_Date, P_Record, TotalRecord, PRemark, Operator, EFD from P_VIPRecord"
         " union all select P_VIP, YDate, JRecord, null, '消费积分 ' & YID, Operator, EFD from D_YW where BID = 1 and JRecord <> 0"
         " union all select P_VIP, P_Date, -P_Record, null, PRemark, Operator, EFD from P_VIPDHRecord"
         " union all select RVIP, CalTime, AddRecord, null, '推荐积分 ' & VIP, null, null from P_VIPResumeVIP) as R"},
    };
    return list;
}

// Both triggers share one body, since a SQLite trigger answers to a single kind of event. CASE
// stops at the first condition that holds, so a rule with several gaps reports only the first. A
// complete rule matches no branch and the write goes on. A RecordTotal or Discount of 0 passes;
// only null is refused.
const QList<Trigger> &triggers()
{
    // A rule the settlement would apply with an empty type or level is refused by the database,
    // whatever sends it: the window, an import, the console. Its texts are the rule editor's.
    static const QString check = QStringLiteral(
        " ON P_VIPUpgrade BEGIN SELECT CASE"
        " WHEN NEW.RecordTotal IS NULL THEN RAISE(ABORT, '请输入升级所需积分！')"
        " WHEN NEW.VIPType IS NULL OR trim(NEW.VIPType) = '' THEN RAISE(ABORT, '请选择升级后的卡类型！')"
        " WHEN NEW.VIPClass IS NULL OR trim(NEW.VIPClass) = '' THEN RAISE(ABORT, '请选择升级后的会员等级！')"
        " WHEN NEW.Discount IS NULL THEN RAISE(ABORT, '请输入升级后的折扣！')"
        " END; END");
    static const QList<Trigger> list{
        {QStringLiteral("P_VIPUpgrade_Complete_Insert"), QStringLiteral("P_VIPUpgrade"),
         QStringLiteral("CREATE TRIGGER P_VIPUpgrade_Complete_Insert BEFORE INSERT") + check},
        {QStringLiteral("P_VIPUpgrade_Complete_Update"), QStringLiteral("P_VIPUpgrade"),
         QStringLiteral("CREATE TRIGGER P_VIPUpgrade_Complete_Update BEFORE UPDATE") + check},
    };
    return list;
}

namespace {

bool rowsExist(SqliteDb &db, const Rows &rows)
{
    // Identifiers cannot be bound as parameters, so the table and column go into the text, while
    // the value is bound. A failed query gives false, the same as no row.
    DataPacket found;
    return db.query(QStringLiteral("select 1 from %1 where %2 = ? limit 1").arg(QLatin1String(rows.table), QLatin1String(rows.column)),
                    {QString::fromUtf8(rows.value)}, &found)
        && !found.rows.isEmpty();
}

// Whether the row still holds the shipped text, to the letter: a shop's own edit, even of case or
// spacing, is theirs.
bool stillShipped(SqliteDb &db, const Mend &mend)
{
    // The texts are compared as QStrings, so a collation on the column has no say in the result.
    // When two rows share the key, neither counts as shipped.
    DataPacket found;
    return db.query(QStringLiteral("select %1 from %2 where %3 = ?")
                        .arg(QLatin1String(mend.column), QLatin1String(mend.table), QLatin1String(mend.keyColumn)),
                    {QString::fromUtf8(mend.key)}, &found)
        && found.rows.size() == 1 && found.rows[0].value(0).toString() == QString::fromUtf8(mend.shipped);
}

bool triggerExists(SqliteDb &db, const QString &name)
{
    // SQLite ignores case in object names, so a trigger stored in other capitals would still make
    // CREATE TRIGGER fail; the nocase comparison finds it first.
    DataPacket found;
    return db.query(QStringLiteral("select name from sqlite_master where type = 'trigger' and name = ? collate nocase"),
                    {name}, &found)
        && !found.rows.isEmpty();
}

bool columnExists(SqliteDb &db, const Column &column)
{
    DataPacket found;
    return db.query(QStringLiteral("select name from pragma_table_info(?) where name = ? collate nocase"),
                    {QLatin1String(column.table), QLatin1String(column.name)}, &found)
        && !found.rows.isEmpty();
}

// The column and its values are committed together. A column left behind without its fill would be
// found by columnExists() at the next run, and its old rows would never get their values.
bool addColumn(SqliteDb &db, const Column &column, QString *error)
{
    if (!db.begin(error))
        return false;
    // The chain stops at the first failure, so `error` keeps the text of the step that failed. An
    // entry without a fill, such as MustChangePWD, goes straight to the commit.
    const bool done = db.execNative(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                        .arg(QLatin1String(column.table), QLatin1String(column.name),
                                             QLatin1String(column.declaration)),
                                    error)
        && (!column.fill || db.execNative(QLatin1String(column.fill), error)) && db.commit(error);
    if (!done)
        db.rollback();
    return done;
}

// One transaction covers the table, its index and its first rows: run() skips a table that exists,
// so one left half made would never be completed.
bool addTable(SqliteDb &db, const Table &table, QString *error)
{
    if (!db.begin(error))
        return false;
    // The statements run in list order; the table must come before the index on it.
    for (const QString &sql : table.create)
        if (!db.execNative(sql, error)) {
            db.rollback();
            return false;
        }
    if (!db.execNative(QString::fromUtf8(table.fill), error)) {
        db.rollback();
        return false;
    }
    return db.commit(error);
}

bool indexExists(SqliteDb &db, const QString &name)
{
    DataPacket found;
    return db.query(QStringLiteral("select name from sqlite_master where type = 'index' and name = ? collate nocase"), {name},
                    &found)
        && !found.rows.isEmpty();
}

QString createStatement(const Index &index)
{
    // For D_PosBC_OpenShift the result is CREATE UNIQUE INDEX D_PosBC_OpenShift ON D_PosBC
    // (NetMac) WHERE isJB = 0.
    QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                      .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), QLatin1String(index.name),
                           QLatin1String(index.table), QLatin1String(index.columns));
    if (index.where)
        sql += QStringLiteral(" WHERE ") + QLatin1String(index.where);
    return sql;
}

// Text for the operator's message, for example "B_User_U_ID_Unique (B_User 表 U_ID 不能重复)".
QString describe(const Index &index)
{
    return QStringLiteral("%1 (%2 表 %3%4)")
        .arg(QLatin1String(index.name), QLatin1String(index.table), QLatin1String(index.columns),
             index.unique ? QStringLiteral(" 不能重复") : QString());
}

} // namespace

namespace {

// Marks in the database header (user_version) of the checks a database has had once.
constexpr qint64 ValuesChecked = 1;

// The mark is a set of bits. SQLite starts user_version at 0, and a failed read also gives 0, so
// in both cases the checks count as not made.
qint64 checksMade(SqliteDb &db)
{
    DataPacket mark;
    return db.query(QStringLiteral("select user_version from pragma_user_version"), {}, &mark) && !mark.rows.isEmpty()
        ? mark.rows.first().value(0).toLongLong()
        : 0;
}

} // namespace

// Only reads: each kind with offending rows yields one line holding their count and at most
// `limit` rowids. The kinds are first grouped by table, in the order the tables first appear.
QStringList wrongValues(SqliteDb &db, int limit)
{
    QStringList out;
    const QList<BooksGuard::WrongKind> kinds = BooksGuard::wrongKinds(db);
    QStringList tables;
    for (const BooksGuard::WrongKind &k : kinds)
        if (!tables.contains(k.table))
            tables << k.table;
    // One pass over each table counts every kind at once.
    for (const QString &table : std::as_const(tables)) {
        // These point into `kinds`, which is const and lives until the function returns. `own` and
        // `counts` grow together, so result column i belongs to own[i].
        QList<const BooksGuard::WrongKind *> own;
        QStringList counts;
        for (const BooksGuard::WrongKind &k : kinds) {
            if (k.table != table)
                continue;
            own << &k;
            // sum() over an empty table is null, which coalesce turns into 0. A condition that
            // evaluates to null falls to ELSE and is not counted.
            counts << QStringLiteral("coalesce(sum(CASE WHEN %1 THEN 1 ELSE 0 END), 0)").arg(k.conditionFor(table));
        }
        DataPacket found;
        QString error;
        // A table that cannot be read gets a line of its own, and the remaining tables are still
        // checked.
        if (!db.query(QStringLiteral("select %1 from %2").arg(counts.join(QStringLiteral(", ")), table), {}, &found, &error)) {
            out << QStringLiteral("账目表 %1 的数值无法检查：%2").arg(table, error);
            continue;
        }
        for (int i = 0; i < own.size(); ++i) {
            const qint64 count = found.rows.value(0).value(i).toLongLong();
            if (count == 0)
                continue;
            // The rowids take a second query, made only for a kind that was found. The count comes
            // from the first, so with 12 wrong rows and a limit of 5 the line says 12, lists five
            // rowids and ends the list with 等.
            DataPacket first;
            db.query(QStringLiteral("select rowid from %1 where %2 order by rowid limit %3").arg(table, own[i]->conditionFor(table)).arg(limit),
                     {}, &first);
            QStringList rows;
            for (const Row &row : std::as_const(first.rows))
                rows << row.value(0).toString();
            out << QStringLiteral("%1.%2 %3，已有 %4 行不是（rowid %5%6）。这些值保持原样，服务器照常工作；以后的保存不能再写入这样的值。")
                       .arg(table, own[i]->column, own[i]->what)
                       .arg(count)
                       .arg(rows.join(QStringLiteral(", ")), count > rows.size() ? QStringLiteral(" 等") : QString());
        }
    }
    return out;
}

// Explains why a unique index could not be built: it groups the rows by the index's own columns
// under the index's own condition and lists the groups with more than one row. A plain index
// cannot fail on duplicates, so it gets an empty list.
QStringList clashes(SqliteDb &db, const Index &index, int limit)
{
    QStringList out;
    if (!index.unique)
        return out;
    const QString columns = QLatin1String(index.columns);
    QString sql = QStringLiteral("select %1, count(*), group_concat(rowid, ', ') from %2").arg(columns, QLatin1String(index.table));
    if (index.where)
        sql += QStringLiteral(" where ") + QLatin1String(index.where);
    sql += QStringLiteral(" group by %1 having count(*) > 1 order by min(rowid)").arg(columns);
    DataPacket rows;
    QString error;
    // The failed search is returned as a line, so the caller still has something to show.
    if (!db.query(sql, {}, &rows, &error))
        return {QStringLiteral("查找重复记录失败：%1").arg(error)};
    // The last two fields are the count and the joined rowids. For B_BaseType_Code the fields are
    // BType, TID, count and rowids: 4 - 2 leaves two key columns, and the rowids sit at row[3].
    const int columnCount = int(rows.fields.size()) - 2;
    for (qsizetype r = 0; r < rows.rows.size() && r < limit; ++r) {
        const Row &row = rows.rows[r];
        QStringList values;
        for (int c = 0; c < columnCount; ++c)
            values << QStringLiteral("%1='%2'").arg(rows.fields[c].name, row[c].toString());
        out << QStringLiteral("%1 的记录 Aut_ID %2").arg(values.join(QStringLiteral(", ")), row[columnCount + 1].toString());
    }
    // With 8 groups and a limit of 5, five are spelled out and this line stands for the other 3.
    if (rows.rows.size() > limit)
        out << QStringLiteral("另有 %1 组重复记录").arg(rows.rows.size() - limit);
    return out;
}

// The pause is a local, so it holds from the first step to the return, the value check included.
// Each change stands by itself: what succeeded before a failure stays in the database.
Outcome run(SqliteDb &db, const QList<Index> &wanted, const QList<Column> &wantedColumns, const QList<Rows> &wantedRows,
            const QList<Trigger> &wantedTriggers, const QList<Mend> &wantedMends, const QList<RetiredIndex> &retired,
            const QList<Table> &wantedTables)
{
    // Building an index on a big table takes a while: saves wait for it rather than time out.
    const ShopWriter::Pause pause(db.path());
    Outcome outcome;
    for (const Table &table : wantedTables) {
        const QString name = QLatin1String(table.name);
        // The fill reads the source table, so without it the new table is not made, and that is
        // not reported as a problem.
        if (db.tableExists(name) || !db.tableExists(QLatin1String(table.source)))
            continue;
        QString error;
        if (addTable(db, table, &error))
            outcome.addedTables << name;
        else
            outcome.problems << QStringLiteral("数据库缺少表 %1，添加失败：%2").arg(name, error);
    }
    // Columns come before indexes because P_VIP_NBirthMonthDay is built on VIPNMonth and VIPNDay,
    // which an older database gets only here.
    for (const Column &column : wantedColumns) {
        if (!db.tableExists(QLatin1String(column.table)) || columnExists(db, column))
            continue;
        QString error;
        const QString name = QStringLiteral("%1.%2").arg(QLatin1String(column.table), QLatin1String(column.name));
        if (addColumn(db, column, &error))
            outcome.addedColumns << name;
        else
            outcome.problems << QStringLiteral("数据库缺少字段 %1，添加失败：%2").arg(name, error);
    }
    for (const Index &index : wanted) {
        const QString name = QLatin1String(index.name);
        if (!db.tableExists(QLatin1String(index.table)) || indexExists(db, name))
            continue;
        QString error;
        if (db.execNative(createStatement(index), &error)) {
            outcome.added << name;
            continue;
        }
        // Duplicates are searched for only after a failure, so a good database does not pay for
        // the grouping. When none turn up, the cause was something else and SQLite's own message
        // is shown.
        QStringList why = clashes(db, index);
        if (why.isEmpty())
            why << error;
        outcome.problems << QStringLiteral("数据库缺少索引 %1，以下记录妨碍建立，请更正后重新启动服务器：%2")
                                .arg(describe(index), why.join(QStringLiteral("；")));
    }
    // This has to follow the index step, which may just have built the replacement. If that build
    // failed, the old index stays and lookups keep their support.
    for (const RetiredIndex &index : retired) {
        const QString name = QLatin1String(index.name);
        if (!indexExists(db, name) || !indexExists(db, QLatin1String(index.coveredBy)))
            continue;
        QString error;
        if (db.execNative(QStringLiteral("DROP INDEX %1").arg(name), &error))
            outcome.dropped << name;
        else
            outcome.problems << QStringLiteral("数据库中多余的索引 %1 删除失败：%2").arg(name, error);
    }
    for (const Rows &rows : wantedRows) {
        if (!db.tableExists(QLatin1String(rows.table)) || rowsExist(db, rows))
            continue;
        QString error;
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(rows.table), QString::fromUtf8(rows.value));
        if (db.execNative(QString::fromUtf8(rows.insert), &error))
            outcome.addedRows << name;
        else
            outcome.problems << QStringLiteral("数据库缺少 %1 的初始记录，添加失败：%2").arg(name, error);
    }
    for (const Mend &mend : wantedMends) {
        if (!db.tableExists(QLatin1String(mend.table)) || !stillShipped(db, mend))
            continue;
        QString error;
        const QString name = QStringLiteral("%1 %2").arg(QLatin1String(mend.table), QString::fromUtf8(mend.key));
        // The old text is tested again inside the statement, in case the row was edited after
        // stillShipped() read it. The values bind in the order new text, key, old text.
        if (db.exec(QStringLiteral("update %1 set %2 = ? where %3 = ? and %2 = ?")
                        .arg(QLatin1String(mend.table), QLatin1String(mend.column), QLatin1String(mend.keyColumn)),
                    {QString::fromUtf8(mend.mended), QString::fromUtf8(mend.key), QString::fromUtf8(mend.shipped)},
                    nullptr, &error))
            outcome.mendedRows << name;
        else
            outcome.problems << QStringLiteral("数据库中 %1 的初始记录更新失败：%2").arg(name, error);
    }
    // Rows stored before a check was made stay as they are; the check binds what is written after.
    for (const Trigger &trigger : wantedTriggers) {
        // An existing trigger is recognised by name alone, so a changed body under the same name
        // would not reach a database that already has it.
        if (!db.tableExists(trigger.table) || triggerExists(db, trigger.name))
            continue;
        QString error;
        if (db.execNative(trigger.sql, &error))
            outcome.added << trigger.name;
        else
            outcome.problems << QStringLiteral("数据库缺少检查 %1，添加失败：%2").arg(trigger.name, error);
    }
    // Values stored before the server held every write to its kinds are reported once: finding
    // them reads every row of the books.
    if (const qint64 made = checksMade(db); !(made & ValuesChecked)) {
        // The mark is set whatever the check found, even a table it could not read, so the report
        // appears in one run only.
        outcome.wrongValues = wrongValues(db);
        QString error;
        if (!db.execNative(QStringLiteral("PRAGMA user_version = %1").arg(made | ValuesChecked), &error))
            outcome.problems << QStringLiteral("数据库的检查标记无法写入：%1").arg(error);
    }
    return outcome;
}

} // namespace schemaupgrade
