#pragma once

#include <QCalendarWidget>

// A month calendar whose days carry their lunar day under the calendar day: the lunar month's
// name on its first day, the day's name on the others. Dates from 1901 to 2050, where the lunar
// names are known.
class LunarCalendar : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit LunarCalendar(QWidget *parent = nullptr);

    // What a day's cell shows under the calendar day.
    static QString lunarText(const QDate &date);
    // The line about a day: its calendar date, weekday and lunar date.
    static QString dayDescription(const QDate &date);

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;
};
