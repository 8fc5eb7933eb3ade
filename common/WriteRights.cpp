#include "WriteRights.h"

#include <QHash>

#include <cstring>

namespace writerights {

namespace {

// Function codes of the main window's functions.
enum Code {
    Options = 1003,
    Operators = 1004,
    BaseTypes = 2001,
    Items = 2002,
    Partners = 2003,
    Staff = 2004,
    Members = 2005,
    UpgradeRules = 2006,
    Settlement = 2007,
    Workbench = 3002,
    Redemption = 3003,
    PointsAdjust = 3004,
    TopUp = 3005,
    BatchTopUp = 3007,
    Shift = 3008,
};

} // namespace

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
        {"P_VIP", "", "U", {Members, Settlement, Workbench, Redemption, PointsAdjust, TopUp, BatchTopUp}},
        {"P_VIPMoney", "", "I", {Members, TopUp, BatchTopUp}},
        {"P_VIPMoney", "", "U", {Settlement}},
        {"P_VIPRecord", "", "I", {Redemption, PointsAdjust, TopUp, BatchTopUp}},
        {"P_VIPDHRecord", "", "I", {Redemption}},
        {"P_VIPResumeVIP", "", "I", {Settlement}},
        {"P_VIPUpgrade", "", "IUD", {UpgradeRules}},
        {"P_VIPRule", "", "IUD", {UpgradeRules}},
        {"D_YW", "", "IUD", {Workbench}},
        // Every save that takes money into a shift first checks that the shift is still open, by
        // an update of isJB that changes nothing.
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
