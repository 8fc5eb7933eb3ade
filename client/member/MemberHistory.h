#pragma once

#include "client/core/Periods.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace member {

// One list of a card's history: its page caption, the layout name suffix and its read.
struct HistoryQuery
{
    QString caption;
    QString name;
    QString sql;
    QVariantList params;
};

// The card's bill lines, stored-value movements, points movements and redemptions within the
// days of `range`: each `>= first day 00:00:00 and < the day after the last`, so the last day's
// evening is in. Newest first.
QList<HistoryQuery> historyQueries(qint64 memberKey, const client::DayRange &range);

} // namespace member
