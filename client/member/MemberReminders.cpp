#include "MemberReminders.h"

#include "client/core/DateCn.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace member {

const QString SolarMonthDaySql =
    QStringLiteral("CAST(substr(VIPBirthDate,6,2) AS INTEGER)*100+CAST(substr(VIPBirthDate,9,2) AS INTEGER)");
const QString LunarMonthDaySql = QStringLiteral("VIPNMonth*100+VIPNDay");

namespace {

// Month-days in the order of the days: a new run wherever the value falls back (the year end, or
// the first day of a leap month), then runs that meet are joined.
class RangeBuilder
{
public:
    void add(int monthDay)
    {
        if (m_runs.isEmpty() || monthDay < m_runs.last().to)
            m_runs.append({monthDay, monthDay});
        else
            m_runs.last().to = monthDay;
    }

    QList<DayRange> ranges() const
    {
        QList<DayRange> runs = m_runs;
        std::sort(runs.begin(), runs.end(), [](const DayRange &a, const DayRange &b) { return a.from < b.from; });
        QList<DayRange> joined;
        for (const DayRange &r : runs) {
            if (!joined.isEmpty() && r.from <= joined.last().to + 1)
                joined.last().to = std::max(joined.last().to, r.to);
            else
                joined.append(r);
        }
        return joined;
    }

private:
    QList<DayRange> m_runs;
};

DataGrid::Column column(const char *field, const char *title, int width, bool visible = true, bool money = false)
{
    DataGrid::Column c = DataGrid::Column::of(field, QString::fromUtf8(title), width);
    c.visible = visible;
    c.money = money;
    // A birthday or a card's end is a day: its time of day would only read as "00:00:00".
    for (const char *day : {"VIPBirthDate", "JoinDate", "EndDate"})
        c.dateOnly = c.dateOnly || qstrcmp(field, day) == 0;
    if (c.dateOnly)
        c.width = std::min(c.width, 95);
    return c;
}

} // namespace

QList<DayRange> solarBirthdayRanges(const QDate &today, int days)
{
    RangeBuilder builder;
    for (int i = 0; i <= days; ++i) {
        const QDate d = today.addDays(i);
        builder.add(d.month() * 100 + d.day());
        // Born on 29 February: remembered on the 28th when the year has no 29th.
        if (d.month() == 2 && d.day() == 28 && !QDate::isLeapYear(d.year()))
            builder.add(229);
    }
    return builder.ranges();
}

QList<DayRange> lunarBirthdayRanges(const QDate &today, int days, QString *error)
{
    RangeBuilder builder;
    for (int i = 0; i <= days; ++i) {
        const QDate d = today.addDays(i);
        const qint32 p = DateCn::PackedLunarDate(d);
        if (p == 0) {
            if (error)
                *error = QStringLiteral("农历只能换算到%1，%2的农历生日无法提醒")
                             .arg(DateCn::LastPackedDay().toString(QStringLiteral("yyyy-MM-dd")),
                                  d.toString(QStringLiteral("yyyy-MM-dd")));
            return {};
        }
        const int monthDay = DateCn::PackedMonth(p) * 100 + DateCn::PackedDay(p);
        builder.add(monthDay);
        // Born on a 30th: remembered on the 29th when this month has no 30th.
        const qint32 next = DateCn::PackedLunarDate(d.addDays(1));
        if (DateCn::PackedDay(p) == 29 && next != 0 && DateCn::PackedDay(next) == 1)
            builder.add(monthDay + 1);
    }
    return builder.ranges();
}

int monthDayOf(bool solar, const QDate &day)
{
    if (solar)
        return day.month() * 100 + day.day();
    const qint32 p = DateCn::PackedLunarDate(day);
    return p == 0 ? 0 : DateCn::PackedMonth(p) * 100 + DateCn::PackedDay(p);
}

ReminderQuery birthdayQuery(bool solar, const QList<DayRange> &ranges, int today)
{
    ReminderQuery q;
    const QString expr = solar ? SolarMonthDaySql : LunarMonthDaySql;
    if (ranges.isEmpty()) {
        q.sql = q.reversedSql = QStringLiteral("select * from P_VIP where 1<>1");
        return q;
    }
    // The days from today on: the range that holds today first, then the one after the year end.
    QList<DayRange> ordered = ranges;
    std::stable_partition(ordered.begin(), ordered.end(), [today](const DayRange &r) { return r.to >= today; });
    // Each range is an index search that gives its members by birthday (and key), so a page of
    // the list is read without sorting every member it holds.
    const QString arm = QStringLiteral("select * from P_VIP where ") + expr + QStringLiteral(" between ? and ?");
    QStringList arms;
    QStringList backwards;
    for (const DayRange &r : std::as_const(ordered)) {
        arms << arm;
        q.params << r.from << r.to;
        backwards.prepend(QStringLiteral("select * from (%1 order by %2 desc, rowid desc)").arg(arm, expr));
        q.reversedParams = QVariantList{r.from, r.to} + q.reversedParams;
    }
    q.sql = arms.join(QStringLiteral(" union all "));
    if (arms.size() == 1) {
        q.sql += QStringLiteral(" order by ") + expr + QStringLiteral(", rowid");
        q.reversedSql = arm + QStringLiteral(" order by ") + expr + QStringLiteral(" desc, rowid desc");
    } else {
        q.reversedSql = backwards.join(QStringLiteral(" union all "));
    }
    return q;
}

ReminderQuery expiringQuery(const QDate &today)
{
    // Before the day after the last one: a card ending any time on that day is in. By their end,
    // as the index gives them.
    const QString cards = QStringLiteral("select * from P_VIP where isXQ=1 and EndDate<?");
    const QVariantList until{QDateTime(today.addDays(ExpiryDays + 1), QTime(0, 0))};
    return {cards + QStringLiteral(" order by EndDate, rowid"), until, cards + QStringLiteral(" order by EndDate desc, rowid desc"),
            until};
}

QString reminderCaption(const QString &caption, const QDate &today)
{
    return caption + QStringLiteral(" 今天新历:") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 农历:")
        + DateCn::LunarMonthDayText(today) + QLatin1Char('(') + DateCn::LunarDateText(today) + QLatin1Char(')');
}

QList<DataGrid::Column> birthdayColumns()
{
    return {column("P_VIP", "会员卡号", 90),       column("VIPName", "会员姓名", 80),
            column("VIPSex", "性别", 40),          column("VIPBirthDate", "生日", 135),
            column("VIPNMonth", "农历生日月", 70),  column("VIPNDay", "农历生日日", 70),
            column("VIPMobile", "手机号码", 100),  column("VIPTel", "其他电话", 90),
            column("VIPType", "卡类型", 70),       column("VIPClass", "会员等级", 70),
            column("VIPStatus", "卡状态", 70),     column("EFD", "所属分店", 80),
            column("JoinDate", "入会日期", 135, false), column("EndDate", "有效期至", 135, false),
            column("VIPMoney", "储值余额", 80, false, true), column("VIPNoRecord", "可用积分", 70, false),
            column("VIPAdress", "地址", 150, false), column("VIPWork", "工作单位", 100, false),
            column("VIPRemark", "备注", 150, false)};
}

QList<DataGrid::Column> expiringColumns()
{
    return {column("P_VIP", "会员卡号", 90),       column("VIPName", "会员姓名", 80),
            column("EndDate", "有效期至", 135),      column("VIPType", "卡类型", 70),
            column("VIPStatus", "卡状态", 70),     column("VIPMoney", "储值余额", 80, true, true),
            column("VIPTimes", "购买次数", 70),     column("VIPUseTimes", "已用次数", 70),
            column("VIPMobile", "手机号码", 100),  column("VIPTel", "其他电话", 90),
            column("VIPClass", "会员等级", 70),    column("EFD", "所属分店", 80),
            column("JoinDate", "入会日期", 135, false), column("VIPSex", "性别", 40, false),
            column("VIPBirthDate", "生日", 135, false), column("VIPNoRecord", "可用积分", 70, false),
            column("VIPAdress", "地址", 150, false), column("VIPRemark", "备注", 150, false)};
}

} // namespace member
