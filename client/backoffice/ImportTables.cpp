#include "ImportTables.h"

#include <QHash>

namespace sheets::importables {

namespace {

struct Titles
{
    QString table;
    QList<std::pair<QString, QString>> fields;
};

QString key(const QString &text)
{
    return text.toLower();
}

// The columns as the editing windows caption them.
const QList<Titles> &titles()
{
    static const QList<Titles> list = {
        {QStringLiteral("P_VIP"),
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
        {QStringLiteral("B_Goods"),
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
        {QStringLiteral("B_BaseType"),
         {{QStringLiteral("BType"), QStringLiteral("类别")}, {QStringLiteral("TID"), QStringLiteral("编号")},
          {QStringLiteral("TName"), QStringLiteral("名称")}, {QStringLiteral("TRemark"), QStringLiteral("备注")},
          {QStringLiteral("isFD"), QStringLiteral("分店")}}},
        {QStringLiteral("B_VC"),
         {{QStringLiteral("VCID"), QStringLiteral("编号")},         {QStringLiteral("VCName"), QStringLiteral("名称")},
          {QStringLiteral("VCType"), QStringLiteral("单位类型")},   {QStringLiteral("TypeName"), QStringLiteral("单位类别")},
          {QStringLiteral("Man"), QStringLiteral("联系人")},        {QStringLiteral("Mobile"), QStringLiteral("手机")},
          {QStringLiteral("Tel"), QStringLiteral("电话")},          {QStringLiteral("Fax"), QStringLiteral("传真")},
          {QStringLiteral("Address"), QStringLiteral("地址")},      {QStringLiteral("E_Mail"), QStringLiteral("电子邮件")},
          {QStringLiteral("QQ_MSN"), QStringLiteral("QQ/MSN")},     {QStringLiteral("Account1"), QStringLiteral("银行账号1")},
          {QStringLiteral("Account2"), QStringLiteral("银行账号2")}, {QStringLiteral("CreidMoney"), QStringLiteral("信用额度")}}},
        {QStringLiteral("B_Emp"),
         {{QStringLiteral("EID"), QStringLiteral("编号")},          {QStringLiteral("EName"), QStringLiteral("姓名")},
          {QStringLiteral("EFD"), QStringLiteral("所属分店")},      {QStringLiteral("EType"), QStringLiteral("员工类型")},
          {QStringLiteral("EDep"), QStringLiteral("所属部门")},     {QStringLiteral("Sex"), QStringLiteral("性别")},
          {QStringLiteral("Marry"), QStringLiteral("婚姻状况")},    {QStringLiteral("BirthDate"), QStringLiteral("出生日期")},
          {QStringLiteral("Tel"), QStringLiteral("电话")},          {QStringLiteral("HomeTel"), QStringLiteral("家庭电话")},
          {QStringLiteral("Addr"), QStringLiteral("地址")},         {QStringLiteral("Wage"), QStringLiteral("工资")},
          {QStringLiteral("Remark"), QStringLiteral("备注")}}},
    };
    return list;
}

} // namespace

const QList<Table> &tables()
{
    static const QList<Table> list = {
        {QStringLiteral("P_VIP"), QStringLiteral("会员资料")},
        {QStringLiteral("B_Goods"), QStringLiteral("服务项目")},
        {QStringLiteral("B_BaseType"), QStringLiteral("基础资料")},
        {QStringLiteral("B_VC"), QStringLiteral("往来单位")},
        {QStringLiteral("B_Emp"), QStringLiteral("员工资料")},
    };
    return list;
}

bool isImportable(const QString &table)
{
    for (const Table &t : tables())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString tableTitle(const QString &table)
{
    for (const Table &t : tables())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return t.title;
    return table;
}

QString fieldTitle(const QString &table, const QString &field)
{
    static const QHash<QString, QHash<QString, QString>> byTable = [] {
        QHash<QString, QHash<QString, QString>> out;
        for (const Titles &t : titles())
            for (const auto &[name, title] : t.fields)
                out[key(t.table)].insert(key(name), title);
        return out;
    }();
    return byTable.value(key(table)).value(key(field));
}

} // namespace sheets::importables
