/*
 * Supplies a window with the titles of its size columns, built from the local database, and with
 * the stock rows that match a typed text, asked of headquarters. Both functions only read and
 * share no state.
 */
#include "BranchStock.h"

namespace branchstock {

QStringList sizeTitles(hqlink::LocalDb &db)
{
    QStringList titles(15);
    const int n = qBound(0, db.scalar(QStringLiteral("select max(SLen) from B_GoodsType")).toInt(), 15);
    QStringList sizes;
    // concat_ws skips nulls, so without coalesce a missing size would pull the later ones one
    // place to the left.
    for (int i = 1; i <= 15; ++i)
        sizes << QStringLiteral("coalesce(S%1, '')").arg(i);
    const DataPacket ranges = db.rows(QStringLiteral("select distinct SLen, concat_ws('@', %1) as SS from B_GoodsType where SLen > 0 order by SLen, SS")
                                          .arg(sizes.join(u',')));
    bool first = true;
    // Ranges S, M and 28, 30, 32 give S|28, M|30 and -|32; titles from n on stay empty.
    for (const Row &range : ranges.rows) {
        const QStringList pieces = range.value(1).toString().split(u'@');
        for (int i = 0; i < n; ++i) {
            const QString piece = pieces.value(i).isEmpty() ? QStringLiteral("-") : pieces.value(i);
            titles[i] = first ? piece : titles[i] + u'|' + piece;
        }
        first = false;
    }
    return titles;
}

DataPacket search(hqlink::HqDb &hq, const QString &text)
{
    // The typed text is looked for as it stands: its own % and _ are no wildcards.
    QString literal = text;
    // The backslash goes first, or those put before % and _ would be doubled: 5%_ becomes 5\%\_.
    literal.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    return hq.open(QStringLiteral("DSPStore"),
                   QStringLiteral("select * from L_StoreGoodsSum where isnull(G_ID, '') || isnull(G_Name, '') || isnull(G_BarCode, '') "
                                  "|| isnull(G_UnitRate, '') like ? order by L_ID, StoreID, G_ID"),
                   {u'%' + literal + u'%'});
}

} // namespace branchstock
