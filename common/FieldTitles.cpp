/*
 * Looks up Chinese captions for table and column names, and guesses from a set of column names
 * which table they belong to. One static ordered list holds the captions, and a nested hash is
 * built from it at first use for direct lookups. Functions that need a first match or a tie-break
 * walk the list, because the hash has no order, so the sequence of tables is part of the
 * behaviour. Names match without regard to case, and an unknown name gives an empty string.
 */
#include "FieldTitles.h"

#include <QHash>
#include <QList>

#include <utility>

namespace fieldtitles {

namespace {

// The names keep their mixed case here and are folded by key() only for comparison, so tableOf can
// return a table name as it is written in the list.
struct Titles
{
    QString table;
    QString title;
    QList<std::pair<QString, QString>> fields;
};

QString key(const QString &text)
{
    return text.toLower();
}

// The columns as the editing windows caption them; the bill lines, movements and shifts as the
// counter's windows and reports do.
const QList<Titles> &titles()
{
    // The order of the tables matters: anyFieldTitle takes the first table that knows a column,
    // and tableOf prefers the earlier one on a tie. Moving B_Goods below D_YW would turn the
    // general title of MarkName from 规格 into 品牌. Keep one block per table, as tableTitle reads
    // just the first while byTable merges the columns of all.
    static const QList<Titles> list = {
        {QStringLiteral("P_VIP"), QStringLiteral("会员资料"),
         {{QStringLiteral("P_VIP"), QStringLiteral("会员卡号")},     {QStringLiteral("P_Code"), QStringLiteral("卡片编码")},
          {QStringLiteral("VIPName"), QStringLiteral("姓名")},       {QStringLiteral("VIPType"), QStringLiteral("卡类型")},
          {QStringLiteral("VIPClass"), QStringLiteral("会员等级")},  {QStringLiteral("VIPStatus"), QStringLiteral("状态")},
          {QStringLiteral("VIPUpgrad"), QStringLiteral("升级方式")}, {QStringLiteral("VIPSex"), QStringLiteral("性别")},
          {QStringLiteral("VIPTel"), QStringLiteral("电话")},        {QStringLiteral("VIPMobile"), QStringLiteral("手机")},
          {QStringLiteral("VIPAdress"), QStringLiteral("地址")},     {QStringLiteral("VIPCardType"), QStringLiteral("证件类型")},
          {QStringLiteral("VIPCardNo"), QStringLiteral("证件号码")}, {QStringLiteral("VIPBirthDate"), QStringLiteral("生日")},
          {QStringLiteral("VIPNBirthDate"), QStringLiteral("农历生日")}, {QStringLiteral("VIPWork"), QStringLiteral("工作单位")},
          {QStringLiteral("VIPMajor"), QStringLiteral("职业")},      {QStringLiteral("VIPRemark"), QStringLiteral("备注")},
          {QStringLiteral("Discount"), QStringLiteral("折扣")},      {QStringLiteral("JoinDate"), QStringLiteral("入会日期")},
          {QStringLiteral("isXQ"), QStringLiteral("限期使用")},      {QStringLiteral("EndDate"), QStringLiteral("有效期至")},
          {QStringLiteral("ResumeVIP"), QStringLiteral("介绍人卡号")}, {QStringLiteral("EFD"), QStringLiteral("所属分店")},
          {QStringLiteral("VIPMoney"), QStringLiteral("储值余额")},  {QStringLiteral("VIPRecord"), QStringLiteral("累计积分")},
          {QStringLiteral("VIPTotal"), QStringLiteral("累计消费")},  {QStringLiteral("VIPUseRecord"), QStringLiteral("已用积分")},
          {QStringLiteral("VIPNoRecord"), QStringLiteral("可用积分")}, {QStringLiteral("VIPTimes"), QStringLiteral("购买次数")},
          {QStringLiteral("VIPUseTimes"), QStringLiteral("已用次数")}, {QStringLiteral("VIPPWD"), QStringLiteral("会员密码")},
          {QStringLiteral("VIPYH"), QStringLiteral("优惠")},         {QStringLiteral("VIPImage"), QStringLiteral("照片文件")},
          {QStringLiteral("VIPNMonth"), QStringLiteral("农历生日月")}, {QStringLiteral("VIPNDay"), QStringLiteral("农历生日日")}}},
        {QStringLiteral("B_Goods"), QStringLiteral("服务项目"),
         {{QStringLiteral("GType"), QStringLiteral("项目类型")},    {QStringLiteral("G_ID"), QStringLiteral("项目编号")},
          {QStringLiteral("G_Name"), QStringLiteral("项目名称")},   {QStringLiteral("TypeName"), QStringLiteral("项目类别")},
          {QStringLiteral("G_Unit"), QStringLiteral("计量单位")},   {QStringLiteral("G_BarCode"), QStringLiteral("条码")},
          {QStringLiteral("G_PY"), QStringLiteral("拼音码")},       {QStringLiteral("S_Price"), QStringLiteral("单价")},
          {QStringLiteral("I_Price"), QStringLiteral("进价")},      {QStringLiteral("P_Price"), QStringLiteral("批发价")},
          {QStringLiteral("B_Price"), QStringLiteral("会员价")},    {QStringLiteral("TCMoney"), QStringLiteral("提成")},
          {QStringLiteral("FLMoney"), QStringLiteral("返积分")},    {QStringLiteral("isCH"), QStringLiteral("不参与会员折扣")},
          {QStringLiteral("Remark"), QStringLiteral("备注")},       {QStringLiteral("PArea"), QStringLiteral("产地")},
          {QStringLiteral("MarkName"), QStringLiteral("规格")},     {QStringLiteral("UseTime"), QStringLiteral("周期")},
          {QStringLiteral("XNum"), QStringLiteral("数量")},         {QStringLiteral("MaxStoreNum"), QStringLiteral("库存上限")},
          {QStringLiteral("MinStoreNum"), QStringLiteral("库存下限")}, {QStringLiteral("Contraint"), QStringLiteral("附件")}}},
        {QStringLiteral("B_BaseType"), QStringLiteral("基础资料"),
         {{QStringLiteral("BType"), QStringLiteral("类别")}, {QStringLiteral("TID"), QStringLiteral("编号")},
          {QStringLiteral("TName"), QStringLiteral("名称")}, {QStringLiteral("TRemark"), QStringLiteral("备注")},
          {QStringLiteral("isFD"), QStringLiteral("分店")}}},
        {QStringLiteral("B_VC"), QStringLiteral("往来单位"),
         {{QStringLiteral("VCID"), QStringLiteral("编号")},         {QStringLiteral("VCName"), QStringLiteral("名称")},
          {QStringLiteral("VCType"), QStringLiteral("单位类型")},   {QStringLiteral("TypeName"), QStringLiteral("单位类别")},
          {QStringLiteral("Man"), QStringLiteral("联系人")},        {QStringLiteral("Mobile"), QStringLiteral("手机")},
          {QStringLiteral("Tel"), QStringLiteral("电话")},          {QStringLiteral("Fax"), QStringLiteral("传真")},
          {QStringLiteral("Address"), QStringLiteral("地址")},      {QStringLiteral("E_Mail"), QStringLiteral("电子邮件")},
          {QStringLiteral("QQ_MSN"), QStringLiteral("QQ/MSN")},     {QStringLiteral("Account1"), QStringLiteral("银行账号1")},
          {QStringLiteral("Account2"), QStringLiteral("银行账号2")}, {QStringLiteral("CreidMoney"), QStringLiteral("信用额度")}}},
        {QStringLiteral("B_Emp"), QStringLiteral("员工资料"),
         {{QStringLiteral("EID"), QStringLiteral("编号")},          {QStringLiteral("EName"), QStringLiteral("姓名")},
          {QStringLiteral("EFD"), QStringLiteral("所属分店")},      {QStringLiteral("EType"), QStringLiteral("员工类型")},
          {QStringLiteral("EDep"), QStringLiteral("所属部门")},     {QStringLiteral("Sex"), QStringLiteral("性别")},
          {QStringLiteral("Marry"), QStringLiteral("婚姻状况")},    {QStringLiteral("BirthDate"), QStringLiteral("出生日期")},
          {QStringLiteral("Tel"), QStringLiteral("电话")},          {QStringLiteral("HomeTel"), QStringLiteral("家庭电话")},
          {QStringLiteral("Addr"), QStringLiteral("地址")},         {QStringLiteral("Wage"), QStringLiteral("工资")},
          {QStringLiteral("Remark"), QStringLiteral("备注")}}},
        // A bill line keeps the member's and the item's columns too; those read as in their own
        // tables, these as the bill window shows them.
        {QStringLiteral("D_YW"), QStringLiteral("洗衣单"),
         {{QStringLiteral("YID"), QStringLiteral("单号")},          {QStringLiteral("YDate"), QStringLiteral("开单日期")},
          {QStringLiteral("G_Name"), QStringLiteral("衣物")},       {QStringLiteral("CH"), QStringLiteral("牌号")},
          {QStringLiteral("CColor"), QStringLiteral("颜色")},       {QStringLiteral("MarkName"), QStringLiteral("品牌")},
          {QStringLiteral("PArea"), QStringLiteral("瑕疵")},        {QStringLiteral("Contraint"), QStringLiteral("附件")},
          {QStringLiteral("Amount"), QStringLiteral("数量")},       {QStringLiteral("YPrice"), QStringLiteral("单价")},
          {QStringLiteral("DisCount"), QStringLiteral("折扣")},     {QStringLiteral("Total"), QStringLiteral("金额")},
          {QStringLiteral("SFTotal"), QStringLiteral("实收")},      {QStringLiteral("JRecord"), QStringLiteral("积分")},
          {QStringLiteral("isPay"), QStringLiteral("取衣时付款")},  {QStringLiteral("IOType"), QStringLiteral("状态")},
          {QStringLiteral("EndDate"), QStringLiteral("取衣日期")},  {QStringLiteral("MRemark"), QStringLiteral("备注")},
          {QStringLiteral("DEFD"), QStringLiteral("电话")},         {QStringLiteral("EID"), QStringLiteral("员工编号")},
          {QStringLiteral("EName"), QStringLiteral("员工")},        {QStringLiteral("EDep"), QStringLiteral("取衣人")},
          {QStringLiteral("Operator"), QStringLiteral("操作员")},   {QStringLiteral("EFD"), QStringLiteral("分店")},
          {QStringLiteral("BCAut_ID"), QStringLiteral("班次号")}}},
        {QStringLiteral("P_VIPMoney"), QStringLiteral("充值记录"),
         {{QStringLiteral("PYID"), QStringLiteral("充值单号")},     {QStringLiteral("P_VIP"), QStringLiteral("会员卡号")},
          {QStringLiteral("P_Date"), QStringLiteral("充值时间")},   {QStringLiteral("VIPMoney"), QStringLiteral("充值前余额")},
          {QStringLiteral("P_Money"), QStringLiteral("充值金额")},  {QStringLiteral("SJMoney"), QStringLiteral("实到金额")},
          {QStringLiteral("TotalMoney"), QStringLiteral("充值后余额")}, {QStringLiteral("PRemark"), QStringLiteral("充值方式")},
          {QStringLiteral("PMemo"), QStringLiteral("备注")},        {QStringLiteral("EFD"), QStringLiteral("充值分店")},
          {QStringLiteral("Operator"), QStringLiteral("操作员")},   {QStringLiteral("PAut_ID"), QStringLiteral("会员序号")},
          {QStringLiteral("BCAut_ID"), QStringLiteral("班次号")}}},
        {QStringLiteral("P_VIPRecord"), QStringLiteral("积分记录"),
         {{QStringLiteral("PYID"), QStringLiteral("单号")},         {QStringLiteral("P_VIP"), QStringLiteral("会员卡号")},
          {QStringLiteral("P_Date"), QStringLiteral("日期")},       {QStringLiteral("P_Record"), QStringLiteral("积分")},
          {QStringLiteral("VIPRecord"), QStringLiteral("会员积分")}, {QStringLiteral("TotalRecord"), QStringLiteral("积分余额")},
          {QStringLiteral("PRemark"), QStringLiteral("说明")},      {QStringLiteral("PMemo"), QStringLiteral("备注")},
          {QStringLiteral("EFD"), QStringLiteral("分店")},          {QStringLiteral("Operator"), QStringLiteral("操作员")},
          {QStringLiteral("PAut_ID"), QStringLiteral("会员序号")}}},
        {QStringLiteral("D_PosBC"), QStringLiteral("班次"),
         {{QStringLiteral("Aut_ID"), QStringLiteral("班次号")},     {QStringLiteral("POSBC"), QStringLiteral("班次名称")},
          {QStringLiteral("Operator"), QStringLiteral("操作员")},   {QStringLiteral("BeginDate"), QStringLiteral("开班时间")},
          {QStringLiteral("EndDate"), QStringLiteral("交班时间")},  {QStringLiteral("BCMoney"), QStringLiteral("开班金额")},
          {QStringLiteral("MoneyTotal"), QStringLiteral("实际现金")}, {QStringLiteral("NetMac"), QStringLiteral("网卡地址")},
          {QStringLiteral("isJB"), QStringLiteral("已交班")}}},
    };
    return list;
}

// Every table has its row number; it tells nothing of which table a row is from.
const QString RowNumber = QStringLiteral("aut_id");

// Leads from the lower-case table name and the lower-case column name to the caption. It is filled
// on the first call and only read afterwards, so callers on several threads need no lock; C++
// initialises a static local once even when threads race for it.
const QHash<QString, QHash<QString, QString>> &byTable()
{
    static const QHash<QString, QHash<QString, QString>> out = [] {
        QHash<QString, QHash<QString, QString>> map;
        // operator[] creates the inner hash at a table's first column. insert replaces, so a
        // column listed twice in one table would keep its later caption.
        for (const Titles &t : titles())
            for (const auto &[name, title] : t.fields)
                map[key(t.table)].insert(key(name), title);
        return map;
    }();
    return out;
}

} // namespace

// Walks the list because the hash holds column captions only; "p_vip" gives 会员资料.
QString tableTitle(const QString &table)
{
    for (const Titles &t : titles())
        if (t.table.compare(table, Qt::CaseInsensitive) == 0)
            return t.title;
    return {};
}

// value() gives an empty hash for an unknown table and an empty string for an unknown column, so
// neither needs a check and neither is added to the index. Only the given table is searched: D_YW
// has no entry for VIPName, so that pair gives an empty string, while anyFieldTitle finds 姓名 under
// P_VIP.
QString fieldTitle(const QString &table, const QString &field)
{
    return byTable().value(key(table)).value(key(field));
}

// The list order decides, whatever table the row came from: TypeName gives 项目类别 from B_Goods,
// although B_VC calls it 单位类别. Where the table is known, fieldTitle is the more exact call.
QString anyFieldTitle(const QString &field)
{
    // Tested first because D_PosBC lists Aut_ID as 班次号; without this, the row number of any table
    // would be captioned as a shift number. fieldTitle has no such rule and still gives 班次号 for
    // D_PosBC.
    if (key(field) == RowNumber)
        return QStringLiteral("序号");
    for (const Titles &t : titles()) {
        const QString title = fieldTitle(t.table, field);
        if (!title.isEmpty())
            return title;
    }
    return {};
}

// Scores each table by how many of the given columns it names and keeps the best. For P_VIP,
// P_Date and P_Money the scores are 1 for P_VIP, 3 for P_VIPMoney and 2 for P_VIPRecord, so
// P_VIPMoney is returned. Columns that no table names are ignored, and a single known column is
// enough for an answer.
QString tableOf(const QStringList &fields)
{
    QString best;
    // Starting at 0, with the strict comparison below, means a table must name at least one column
    // to be chosen; an empty list gives an empty string.
    int most = 0;
    for (const Titles &t : titles()) {
        // value() returns by value; the const reference keeps that temporary alive for the loop
        // body, and QHash shares its data, so the captions are not duplicated.
        const QHash<QString, QString> &named = byTable().value(key(t.table));
        int count = 0;
        // Only D_PosBC lists Aut_ID, so counting it would pull rows of other tables toward the
        // shifts. A name that occurs twice in `fields` counts twice.
        for (const QString &f : fields)
            if (key(f) != RowNumber && named.contains(key(f)))
                ++count;
        // EFD and Operator are both named by D_YW, P_VIPMoney and P_VIPRecord; the later two only
        // equal the score of 2, so D_YW stays.
        if (count > most) {
            most = count;
            best = t.table;
        }
    }
    return best;
}

} // namespace fieldtitles
