#include "DataClearing.h"

#include "common/SqliteDb.h"
#include "server/datamodule/ServerLogin.h"
#include "server/datamodule/ShopWriter.h"

namespace dataclearing {

const QList<Group> &groups()
{
    // System operators (isSys) and their rights rows are never cleared, so the administrator who
    // confirms survives every clearing; the branch list keeps the head shop.
    static const QList<Group> all = {
        {QStringLiteral("bsSkinCheckRadioBox1"), QStringLiteral("清空消费安排"), {QStringLiteral("Delete From D_YW")}},
        {QStringLiteral("bsSkinCheckRadioBox2"), QStringLiteral("清空会员充值"), {QStringLiteral("Delete From P_VIPMoney")}},
        {QStringLiteral("bsSkinCheckRadioBox3"),
         QStringLiteral("清积分加减兑换"),
         {QStringLiteral("Delete From P_VIPRecord"), QStringLiteral("Delete From P_VIPDHRecord"),
          QStringLiteral("Delete From P_VIPResumeVIP")}},
        {QStringLiteral("bsSkinCheckRadioBox5"), QStringLiteral("清空会员登记"), {QStringLiteral("Delete From P_VIP")}},
        {QStringLiteral("bsSkinCheckRadioBox9"), QStringLiteral("清空衣物价格"), {QStringLiteral("Delete From B_Goods")}},
        {QStringLiteral("bsSkinCheckRadioBox10"),
         QStringLiteral("清空资料分类"),
         {QStringLiteral("Delete From B_BaseType"),
          QStringLiteral("Insert Into B_BaseType(BType,TID,TName) values('分店资料','00','总店')")}},
        {QStringLiteral("bsSkinCheckRadioBox11"),
         QStringLiteral("清空操作员"),
         {QStringLiteral("Delete From B_User where isSys=false"),
          QStringLiteral("Delete From B_UserRight where isSys=false"),
          QStringLiteral("Delete From B_UserRPRight where isSys=false")}},
        {QStringLiteral("bsSkinCheckRadioBox12"), QStringLiteral("清空员工资料"), {QStringLiteral("Delete From B_Emp")}},
    };
    return all;
}

bool clear(SqliteDb &db, const QList<int> &ticked, QString *error)
{
    // The counters' saves wait meanwhile instead of meeting this transaction's lock.
    const ShopWriter::Pause pause(db.path());
    if (!db.begin(error))
        return false;
    const QList<Group> &all = groups();
    for (int i = 0; i < all.size(); ++i) {
        if (!ticked.contains(i))
            continue;
        for (const QString &statement : all[i].statements) {
            QString why;
            if (!db.exec(statement, {}, nullptr, &why)) {
                db.rollback();
                if (error)
                    *error = QStringLiteral("%1: %2").arg(statement, why);
                return false;
            }
        }
    }
    if (!db.commit(error))
        return false;
    // Whoever was logged in logs in again, on what is left.
    serverlogin::forgetTokens();
    return true;
}

} // namespace dataclearing
