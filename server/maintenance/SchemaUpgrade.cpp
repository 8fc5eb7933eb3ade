#include "SchemaUpgrade.h"

#include "common/SqliteDb.h"

namespace schemaupgrade {

const QList<Index> &indexes()
{
    // The schema file (resources/schema/shop-tables.sql) makes these for a new database; a line
    // here makes one for a database made before it. Name, table, columns, condition, unique.
    static const QList<Index> list{
        {"D_PosBC_OpenShift", "D_PosBC", "NetMac", "isJB = 0", true},
        {"P_VIP_P_VIP", "P_VIP", "P_VIP", nullptr, true},
        {"B_BaseType_Code", "B_BaseType", "BType, TID", "TID IS NOT NULL AND TID <> ''", true},
        {"B_BaseType_Entry", "B_BaseType", "BType, TName", "TName IS NOT NULL AND TName <> ''", true},
    };
    return list;
}

namespace {

bool indexExists(SqliteDb &db, const QString &name)
{
    DataPacket found;
    return db.query(QStringLiteral("select name from sqlite_master where type = 'index' and name = ? collate nocase"), {name},
                    &found)
        && !found.rows.isEmpty();
}

QString createStatement(const Index &index)
{
    QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                      .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), QLatin1String(index.name),
                           QLatin1String(index.table), QLatin1String(index.columns));
    if (index.where)
        sql += QStringLiteral(" WHERE ") + QLatin1String(index.where);
    return sql;
}

QString describe(const Index &index)
{
    return QStringLiteral("%1 (%2 表 %3%4)")
        .arg(QLatin1String(index.name), QLatin1String(index.table), QLatin1String(index.columns),
             index.unique ? QStringLiteral(" 不能重复") : QString());
}

} // namespace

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
    if (!db.query(sql, {}, &rows, &error))
        return {QStringLiteral("查找重复记录失败：%1").arg(error)};
    const int columnCount = int(rows.fields.size()) - 2;
    for (qsizetype r = 0; r < rows.rows.size() && r < limit; ++r) {
        const Row &row = rows.rows[r];
        QStringList values;
        for (int c = 0; c < columnCount; ++c)
            values << QStringLiteral("%1='%2'").arg(rows.fields[c].name, row[c].toString());
        out << QStringLiteral("%1 的记录 Aut_ID %2").arg(values.join(QStringLiteral(", ")), row[columnCount + 1].toString());
    }
    if (rows.rows.size() > limit)
        out << QStringLiteral("另有 %1 组重复记录").arg(rows.rows.size() - limit);
    return out;
}

Outcome run(SqliteDb &db, const QList<Index> &wanted)
{
    Outcome outcome;
    for (const Index &index : wanted) {
        const QString name = QLatin1String(index.name);
        if (!db.tableExists(QLatin1String(index.table)) || indexExists(db, name))
            continue;
        QString error;
        if (db.execNative(createStatement(index), &error)) {
            outcome.added << name;
            continue;
        }
        QStringList why = clashes(db, index);
        if (why.isEmpty())
            why << error;
        outcome.problems << QStringLiteral("数据库缺少索引 %1，以下记录妨碍建立，请更正后重新启动服务器：%2")
                                .arg(describe(index), why.join(QStringLiteral("；")));
    }
    return outcome;
}

} // namespace schemaupgrade
