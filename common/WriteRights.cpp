#include "WriteRights.h"

#include <QHash>

#include <cstring>

namespace writerights {


const QList<Entry> &entries()
{
    // A column line comes before its table's line and widens it for that column. Movements and
    // redemptions are only ever added by the windows; changing or deleting one is left to system
    // operators (a correction is a new movement).
    static const QList<Entry> list{
        {"B_AccountInf", "", "IUD", {Options}},
        {"B_BaseType", "", "IUD", {BaseTypes}},
        {"B_Goods", "", "IUD", {Items}},
        {"B_VC", "", "IUD", {Partners}},
        {"B_Emp", "", "IUD", {Staff}},
        {"B_User", "", "IUD", {Operators}},
        {"B_UserRight", "", "IUD", {Operators}},
        {"B_UserRPRight", "", "IUD", {Operators}},
        {"S_Model", "", "IUD", {Operators}},
        {"P_VIP", "", "ID", {Members}},
        // A card's figures move with the movements and lines of the functions that write them; its
        // type, level, discount and status are the registration's and the settlement's; every
        // other column (its number, uses bought, validity) the registration's alone.
        {"P_VIP", "VIPMoney", "U", {Workbench, Redemption, TopUp, BatchTopUp}},
        {"P_VIP", "VIPRecord", "U", {Settlement, Workbench, PointsAdjust, TopUp, BatchTopUp}},
        {"P_VIP", "VIPNoRecord", "U", {Settlement, Workbench, Redemption, PointsAdjust, TopUp, BatchTopUp}},
        {"P_VIP", "VIPUseRecord", "U", {Redemption}},
        {"P_VIP", "VIPTotal", "U", {Workbench}},
        {"P_VIP", "VIPUseTimes", "U", {Workbench}},
        {"P_VIP", "VIPStatus", "U", {Members, Settlement}},
        {"P_VIP", "VIPType", "U", {Members, Settlement}},
        {"P_VIP", "VIPClass", "U", {Members, Settlement}},
        {"P_VIP", "Discount", "U", {Members, Settlement}},
        {"P_VIP", "ResumeVIP", "U", {Members, Settlement}},   // the settlement's claim on a referral
        {"P_VIP", "", "U", {Members}},
        {"P_VIPMoney", "", "I", {Members, TopUp, BatchTopUp}},
        {"P_VIPMoney", "", "U", {Settlement}},
        {"P_VIPRecord", "", "I", {Redemption, PointsAdjust, TopUp, BatchTopUp}},
        {"P_VIPDHRecord", "", "I", {Redemption}},
        {"P_VIPResumeVIP", "", "I", {Settlement}},
        {"P_VIPUpgrade", "", "IUD", {UpgradeRules}},
        {"P_VIPRule", "", "IUD", {UpgradeRules}},
        {"D_YW", "", "IUD", {Workbench}},
        // The numbers bills were saved under: added by the bill save, never changed or taken back
        // by a window, so a number is not handed out again once its bill's lines are deleted.
        {"D_YWNo", "", "I", {Workbench}},
        {"D_YWNo", "", "UD", {}},
        // Every save that takes money into a shift first checks that the shift is still open, by
        // an update of isJB that changes nothing; handing a shift over is the shift function's
        // (the books' check holds it to that).
        {"D_PosBC", "isJB", "U", {Shift, Workbench, TopUp, BatchTopUp, Members}},
        {"D_PosBC", "", "IUD", {Shift}},
        // Report definitions, query-panel rows, value lists, the version mark and the tables no
        // window writes: system operators only.
        {"S_Rep", "", "IUD", {}},
        {"S_RepFilter", "", "IUD", {}},
        {"S_FrmFilter", "", "IUD", {}},
        {"S_Dit", "", "IUD", {}},
        {"S_Sys", "", "IUD", {}},
        {"S_UpgradeTable", "", "IUD", {}},
        {"D_XFMaster", "", "IUD", {}},
        {"D_XFMasterRoom", "", "IUD", {}},
    };
    return list;
}

namespace {

char letter(Action action)
{
    switch (action) {
    case Action::Insert: return 'I';
    case Action::Update: return 'U';
    case Action::Delete: return 'D';
    }
    return '?';
}

} // namespace

Rule ruleFor(const QString &table, const QString &column, Action action)
{
    const char wanted = letter(action);
    for (const Entry &e : entries()) {
        if (table.compare(QLatin1String(e.table), Qt::CaseInsensitive) != 0 || !std::strchr(e.actions, wanted))
            continue;
        if (*e.column && (column.isEmpty() || column.compare(QLatin1String(e.column), Qt::CaseInsensitive) != 0))
            continue;
        Rule rule;
        rule.codes = e.codes;
        rule.systemOnly = e.codes.isEmpty();
        return rule;
    }
    Rule unknown;
    unknown.systemOnly = true;
    return unknown;
}

QString functionName(int code)
{
    static const QHash<int, QString> names{
        {Options, QStringLiteral("系统参数")},      {Operators, QStringLiteral("操作员管理")},
        {BaseTypes, QStringLiteral("资料分类")},    {Items, QStringLiteral("消费项目")},
        {Partners, QStringLiteral("往来单位")},     {Staff, QStringLiteral("员工资料")},
        {Members, QStringLiteral("会员登记")},      {UpgradeRules, QStringLiteral("升级设置")},
        {Settlement, QStringLiteral("会员结算")},   {Workbench, QStringLiteral("会员消费")},
        {Redemption, QStringLiteral("积分兑换")},   {PointsAdjust, QStringLiteral("加减积分")},
        {TopUp, QStringLiteral("会员充值")},        {BatchTopUp, QStringLiteral("批量充值")},
        {Shift, QStringLiteral("当班/交班")},
    };
    return names.value(code, QString::number(code));
}

} // namespace writerights
