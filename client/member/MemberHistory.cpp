/*
 * Builds the four reads behind a card's history as SQL text with positional parameters; nothing is
 * run here. Each select filters by the card and by the same half-open span of days.
 */
#include "MemberHistory.h"

namespace member {

QList<HistoryQuery> historyQueries(qint64 memberKey, const client::DayRange &range)
{
    // The order follows the three question marks of a select: card, start, end. The points union
    // has four branches and therefore repeats the list four times, twelve values for twelve marks;
    // adding or dropping a branch must change that sum as well.
    const QVariantList params{memberKey, range.from(), range.until()};
    // The branches of the union match by column position and take their names from the first one,
    // so its "order by P_Date" also sorts bills by YDate and referrals by CalTime. New columns
    // must be added to every branch, as null where there is no value.
    return {{QStringLiteral("消费记录"), QStringLiteral("Bills"),
             QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ? order by YDate desc, Aut_ID desc"), params},
            {QStringLiteral("充值记录"), QStringLiteral("Money"),
             QStringLiteral("select * from P_VIPMoney where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc"),
             params},
            // Every movement of the card's points, as the points report lists them: adjustments and
            // top-up points, points of its bills, redemptions (taken off) and referral credits.
            {QStringLiteral("积分记录"), QStringLiteral("Record"),
             QStringLiteral("select PYID, P_Date, P_Record, TotalRecord, PRemark, EFD, Operator, PMemo from P_VIPRecord"
                            " where PAut_ID = ? and P_Date >= ? and P_Date < ?"
                            " union all select YID, YDate, JRecord, null, '消费积分', EFD, Operator, null from D_YW"
                            " where VIPAut_ID = ? and YDate >= ? and YDate < ? and BID = 1 and JRecord <> 0"
                            " union all select PYID, P_Date, -P_Record, null, PRemark, EFD, Operator, PMemo from P_VIPDHRecord"
                            " where PAut_ID = ? and P_Date >= ? and P_Date < ? and P_Record <> 0"
                            " union all select null, CalTime, AddRecord, null, '推荐积分 ' & VIP, null, null, null from P_VIPResumeVIP"
                            " where RVIP = (select P_VIP from P_VIP where Aut_ID = ?) and CalTime >= ? and CalTime < ?"
                            " order by P_Date desc"),
             params + params + params + params},
            {QStringLiteral("兑换记录"), QStringLiteral("DHRecord"),
             QStringLiteral("select * from P_VIPDHRecord where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc"),
             params}};
}

} // namespace member
