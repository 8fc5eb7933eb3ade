#include "Periods.h"

namespace client {

namespace {

// Weeks run from Sunday: Qt numbers Monday 1 .. Sunday 7.
QDate sundayOf(const QDate &day)
{
    return day.addDays(-(day.dayOfWeek() % 7));
}

DayRange monthOf(const QDate &day)
{
    const QDate first(day.year(), day.month(), 1);
    return {first, first.addMonths(1).addDays(-1)};
}

} // namespace

DayRange periodRange(Period period, const QDate &today)
{
    switch (period) {
    case Period::Today:
        break;
    case Period::ThisWeek: {
        const QDate sunday = sundayOf(today);
        return {sunday, sunday.addDays(6)};
    }
    case Period::ThisMonth:
        return monthOf(today);
    case Period::ThisYear:
        return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    case Period::LastWeek: {
        const QDate sunday = sundayOf(today).addDays(-7);
        return {sunday, sunday.addDays(6)};
    }
    case Period::LastMonth:
        return monthOf(QDate(today.year(), today.month(), 1).addDays(-1));
    case Period::LastYear:
        return {QDate(today.year() - 1, 1, 1), QDate(today.year() - 1, 12, 31)};
    }
    return {today, today};
}

} // namespace client
