#pragma once

#include <QDate>
#include <QDateTime>

namespace client {

// The periods of the period menus (history, reports, report designer), by the menu item's tag.
enum class Period : int {
    Today = 0,
    ThisWeek = 1,     // Sunday to Saturday
    ThisMonth = 2,
    ThisYear = 3,
    LastWeek = 4,
    LastMonth = 5,
    LastYear = 6,
};

// A range of whole days: the first day and the last day, both included.
struct DayRange
{
    QDate first;
    QDate last;

    // The bounds a query compares with: `>= from() and < until()`, so that the last day's evening
    // (23:59:59 and anything finer) is inside.
    QDateTime from() const { return QDateTime(first, QTime(0, 0)); }
    QDateTime until() const { return QDateTime(last.addDays(1), QTime(0, 0)); }
    bool contains(const QDateTime &moment) const { return moment >= from() && moment < until(); }
};

// The days of `period` seen from `today`. An unknown tag gives today.
DayRange periodRange(Period period, const QDate &today);
inline DayRange periodRange(int tag, const QDate &today) { return periodRange(static_cast<Period>(tag), today); }

} // namespace client
