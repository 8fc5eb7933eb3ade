#include "MemberHistory.h"

namespace member {

QList<HistoryQuery> historyQueries(qint64 memberKey, const client::DayRange &range)
{
    const QVariantList params{memberKey, range.from(), range.until()};
    return {{QStringLiteral("消费记录"), QStringLiteral("Bills"),
             QStringLiteral("select * from D_YW where VIPAut_ID = ? and YDate >= ? and YDate < ? order by YDate desc, Aut_ID desc"), params},
            {QStringLiteral("充值记录"), QStringLiteral("Money"),
             QStringLiteral("select * from P_VIPMoney where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc"),
             params},
            {QStringLiteral("积分记录"), QStringLiteral("Record"),
             QStringLiteral("select * from P_VIPRecord where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc"),
             params},
            {QStringLiteral("兑换记录"), QStringLiteral("DHRecord"),
             QStringLiteral("select * from P_VIPDHRecord where PAut_ID = ? and P_Date >= ? and P_Date < ? order by P_Date desc, Aut_ID desc"),
             params}};
}

} // namespace member
