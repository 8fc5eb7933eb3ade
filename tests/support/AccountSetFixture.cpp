/*
 * Gives tests a scratch program folder, a database filled with known rows, and ways to read back
 * what a database or server holds. fill() writes its rows over an open connection to a set whose
 * tables already exist. snapshot() then turns the whole set into plain strings, so two states can
 * be compared with ==, while businessRows() boils a part of it down to one number. The functions
 * share no state: each works on the connection or server it is handed, and AccountFolder touches
 * only its own temporary directory.
 */
#include "AccountSetFixture.h"

#include "TestServer.h"

#include <QDir>
#include <QFile>

// The && chain stops at the first step that fails, and isValid() then stays false. The order
// matters: QFile::copy does not create directories, so tmp has to exist before Temp.db is copied
// into it.
AccountFolder::AccountFolder()
{
    m_valid = m_dir.isValid() && QDir().mkpath(file(QStringLiteral("tmp"))) && QDir().mkpath(file(QStringLiteral("BackUp")))
              && QFile::copy(QDir(TestServer::appDir()).filePath(QStringLiteral("tmp/Temp.db")), file(QStringLiteral("tmp/Temp.db")));
}

// Only joins the path; nothing is created or checked. QDir::filePath returns an absolute argument
// unchanged, so pass relative names to stay inside the folder.
QString AccountFolder::file(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

namespace accountfixture {

// Runs the statements one by one and stops at the first failure. It opens no transaction of its
// own, so rows written before a failure stay unless the caller has one open.
bool fill(PgConnection &set, QString *error)
{
    // The figures fit together, so keep them in step when editing: PS0001 sends 10 pieces as 4 + 6
    // over two sizes, and XS0001 sells 2 at 128.5 for 257. The two updates need rows that are
    // already there, since PostgreSQL reports no error for an update that matches none. Two rows
    // take now(), so separately filled sets differ in their snapshots; compare a set with its own
    // copy or its own earlier state.
    const QStringList statements = {
        QStringLiteral("insert into B_User (U_ID, UserName, Pwd, is_Admin) values ('01', '收银员''甲', '', 0)"),
        QStringLiteral("update B_UserModelRight set R_Brower = 1, R_Query = 1, R_Other = 7 where User_ID = '01' and iNode = '02'"),
        QStringLiteral("insert into B_UserDeparment (User_ID, DepID) values ('01', '00')"),
        QStringLiteral("insert into B_GoodsType (TypeID, TypeName, SLen, S1, S2, S3) values ('T1', '上衣', 3, 'S', 'M', 'L')"),
        QStringLiteral("insert into B_Goods (G_ID, G_Name, G_BarCode, TypeID, G_Unit, G_Price, CColor) values "
                       "('G001', '羊毛大衣', '690001', 'T1', '件', 128.5, '黑'), ('G002', 'O''Brien shirt', NULL, 'T1', '件', 0.0001, NULL)"),
        QStringLiteral("insert into B_GoodsDepPrice (DepID, G_ID, Price) values ('00', 'G001', 99.9999)"),
        QStringLiteral("insert into L_FD (L_ID, L_Name, TType, upDataTime) values ('01', '东门店', '直营店', '2024-02-29 23:59:59')"),
        QStringLiteral("insert into L_SaleOut (O_ID, L_ID, O_Date, BillType, StoreID, is_ShenHe, Remark) values "
                       "('PS0001', '东门店', '2024-03-01 08:00:00', 5, '00', 1, '第一批'), ('PS0002', '东门店', '2024-03-02 08:00:00', 4, '00', 1, NULL)"),
        QStringLiteral("insert into L_SaleOutDetail (O_ID, G_ID, CColor, OO_Amount, OS1, OS2, O_Amount, S1) values "
                       "('PS0001', 'G001', '黑', 10, 4, 6, 10, 0), ('PS0002', 'G001', '黑', 0, 0, 0, 3, 3)"),
        QStringLiteral("insert into D_SaleOut (O_ID, O_Date, BillType, StoreID, is_ShenHe, Total) values ('XS0001', '2024-03-03 10:00:00', 1, '00', 1, 257.0000)"),
        QStringLiteral("insert into D_SaleOutDetail (O_ID, G_ID, CColor, O_Amount, S2, Total) values ('XS0001', 'G001', '黑', 2, 2, 257)"),
        QStringLiteral("insert into S_StoreGoodsSum (StoreID, G_ID, CColor, S_Sum, S1) values ('00', 'G001', '黑', 1, 1)"),
        QStringLiteral("insert into P_PosMaster (P_ID, P_Date, StoreID, Total, isUp) values ('LS0001', '2024-03-04 12:00:00', '00', 128.5, NULL)"),
        QStringLiteral("insert into P_PosDetail (P_ID, G_ID, CColor, P_Amount, S1, Total, bTJ) values ('LS0001', 'G001', '黑', 1, 1, 128.5, 1)"),
        QStringLiteral("insert into P_VIP (VIP, V_Name, is_VIPPrice, BirthDay) values ('V0001', '张三', 1, '1990-05-06 00:00:00')"),
        QStringLiteral("insert into P_VIPGoodsList (VIP, F_ID, VDate, G_ID, Amount) values ('V0001', '东门店', now(), 'G002', 1)"),
        QStringLiteral("insert into P_VIPAddRecord (P_VIP, F_ID, UDate, AddRecord) values ('V0001', '东门店', now(), 12.3456)"),
        QStringLiteral("insert into L_PBillFlow (L_ID, P_ID, G_ID, Total, bTJ) values ('西门店', 'LS9', 'G001', 1.5, 0)"),
        QStringLiteral("insert into P_GoodsType (TypeID, Name, Total, Record) values ('T1', '上衣', 100, 1)"),
        QStringLiteral("insert into P_Goods (G_ID, Record, G_Name) values ('G001', 2, '羊毛大衣')"),
        QStringLiteral("insert into P_RecordDiscount (Record, disCount) values (1000, 0.95)"),
        QStringLiteral("insert into P_VIPMoney (VIP, F_Name, CMoney, YMoney, MDate, XFID, isUp, FAut_ID) values "
                       "('V0001', '东门店', 500, 500, '2024-03-05 09:30:00', 'CZ0001', 1, NULL)"),
        QStringLiteral("insert into P_VIPMoneyCL (CLName, CMoney, SMoney) values ('充500送50', 500, 50)"),
        QStringLiteral("update B_AccountInf set CompanyName = '洁衣坊', L_Name = '东门店'"),
    };
    for (const QString &sql : statements)
        if (!set.exec(sql, {}, error)) {
            // exec() has put the database's message into *error by now; the failing statement goes
            // in front of it, on a line of its own. Callers may pass null.
            if (error)
                *error = sql + u'\n' + *error;
            return false;
        }
    return true;
}

// Each row is cast as a whole to PostgreSQL's composite text, in which a NULL leaves nothing
// between the commas and an empty string shows as "", so the two stay distinct. Sorting on that
// text makes the physical row order irrelevant, and duplicate rows are kept. Dates follow the
// session's DateStyle, so compare snapshots taken under the same settings.
QMap<QString, QStringList> snapshot(PgConnection &set)
{
    QMap<QString, QStringList> tables;
    QList<QVariantList> names;
    // The BASE TABLE condition leaves views out, as their rows would only repeat those of the
    // tables.
    set.select(QStringLiteral("select table_name from information_schema.tables "
                              "where table_schema = 'public' and table_type = 'BASE TABLE' order by 1"),
               {}, &names);
    for (const QVariantList &name : std::as_const(names)) {
        const QString table = name.first().toString();
        // The headquarters link's generation: a restore starts a new one on purpose.
        if (table == QLatin1String("linkgeneration"))
            continue;
        QList<QVariantList> rows;
        // The catalogue gives names as stored, and PostgreSQL folds unquoted names to lower case:
        // the table fill() calls B_User comes back as b_user, and that is its key in the map.
        set.select(QStringLiteral("select t::text from public.%1 t order by 1").arg(AccountServer::quoteIdentifier(table)), {}, &rows);
        QStringList texts;
        for (const QVariantList &row : std::as_const(rows))
            texts << row.first().toString();
        // An empty table is entered too, with an empty list, so a table that was emptied differs
        // from one that was dropped.
        tables.insert(table, texts);
    }
    return tables;
}

// Adds up the counts of eleven tables. fill() inserts 13 rows into them: two each into L_SaleOut
// and L_SaleOutDetail and one into each of the other nine. A row added to fill() for one of these
// tables changes that number.
int businessRows(PgConnection &set)
{
    int count = 0;
    for (const char *table : {"L_SaleOut", "L_SaleOutDetail", "D_SaleOut", "D_SaleOutDetail", "S_StoreGoodsSum",
                              "P_PosMaster", "P_PosDetail", "P_VIPGoodsList", "P_VIPAddRecord", "L_PBillFlow", "P_VIPMoney"})
        count += set.scalar(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt();
    return count;
}

// pg_database is shared by the whole server, so the list can be read from the postgres database.
// starts_with compares literally, so an underscore in the prefix is no wildcard as it would be in
// LIKE. The list is also empty when the connection fails.
QStringList databases(AccountServer &server, const QString &prefix)
{
    QStringList names;
    auto admin = server.connect(QStringLiteral("postgres"));
    QList<QVariantList> rows;
    if (admin)
        admin->select(QStringLiteral("select datname from pg_database where starts_with(datname, ?) order by 1"), {prefix}, &rows);
    for (const QVariantList &row : std::as_const(rows))
        names << row.first().toString();
    return names;
}

} // namespace accountfixture
