#pragma once

#include "client/grid/DataGrid.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

namespace member {

// A run of birthdays written as month * 100 + day, within one year (never across its end).
struct DayRange
{
    int from = 0;
    int to = 0;
    friend bool operator==(const DayRange &, const DayRange &) = default;
};

// The solar birthdays of the days from `today` to `today + days`: one range, or two when the
// days cross the year end. In a year without 29 February, 28 February brings the 29th with it.
QList<DayRange> solarBirthdayRanges(const QDate &today, int days);
// The same by the lunar calendar: a day of a leap month counts as the month it follows, and the
// 29th of a 29-day month brings the 30th with it. Empty with the reason when a day lies beyond
// the lunar table.
QList<DayRange> lunarBirthdayRanges(const QDate &today, int days, QString *error = nullptr);

struct ReminderQuery
{
    QString sql;
    QVariantList params;
    // The same rows from the last, each range's index read backwards (a grid's Ctrl+End).
    QString reversedSql;
    QVariantList reversedParams;
};

// The members whose solar (else lunar) birthday falls in the ranges, by birthday from `today`
// (month * 100 + day) on. The month-day expressions are those of the shop database's birthday
// indexes, so each range is an index search in that order.
ReminderQuery birthdayQuery(bool solar, const QList<DayRange> &ranges, int today = 0);
// A day as month * 100 + day in the solar or the lunar calendar (0 beyond the lunar table).
int monthDayOf(bool solar, const QDate &day);
// The cards of limited validity that end at most ExpiryDays after today, ended ones too, by their end.
ReminderQuery expiringQuery(const QDate &today);
constexpr int ExpiryDays = 30;

extern const QString SolarMonthDaySql;   // over VIPBirthDate
extern const QString LunarMonthDaySql;   // over VIPNMonth, VIPNDay

// The window caption with today in both calendars.
QString reminderCaption(const QString &caption, const QDate &today);

// The columns of the two lists: the card's own, the usual ones first.
QList<DataGrid::Column> birthdayColumns();
QList<DataGrid::Column> expiringColumns();

} // namespace member
