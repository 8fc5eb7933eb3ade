// Compares the counter's lunar routines (client/core/DateCn.cpp over freshly generated tables)
// with the lunar months of source.h for every day the tables cover, and one day either side.

#include "source.h"

#include "client/core/DateCn.h"

#include <QDate>

#include <cstdio>

using namespace lunar;

int main()
{
    const std::vector<Month> months = lunar::months(daysFromCivil(1900, 10, 1), daysFromCivil(2052, 6, 30), false);
    const QDate epoch(1970, 1, 1);
    int wrong = 0;
    auto report = [&wrong](const QDate &date, const char *what, long got, long want) {
        if (++wrong <= 20)
            std::fprintf(stderr, "%s %s: %ld, expected %ld\n", qPrintable(date.toString(Qt::ISODate)), what, got, want);
    };
    size_t i = 0;
    int year = 0;   // the lunar year: the calendar year of its new year's day
    for (QDate date(1900, 12, 31); date <= QDate(2051, 2, 12); date = date.addDays(1)) {
        const long day = epoch.daysTo(date);
        while (months[i].start + months[i].length <= day) {
            ++i;
            if (months[i].number == 1 && !months[i].leap)
                year = civilFromDays(months[i].start).y;
        }
        const Month &m = months[i];
        const int lunarDay = int(day - m.start) + 1;

        const bool named = date.year() >= DateCn::FirstYear && date.year() <= DateCn::LastYear;
        const long monthDay = named ? (m.leap ? -(m.number * 100 + lunarDay) : m.number * 100 + lunarDay) : 0;
        if (DateCn::LunarMonthDay(date) != monthDay)
            report(date, "LunarMonthDay", DateCn::LunarMonthDay(date), monthDay);

        const bool packed = date >= DateCn::PackedBaseDay() && date <= DateCn::LastPackedDay();
        const long want = packed ? (year * 512 + m.number * 32 + lunarDay) | (m.leap ? 1 << 21 : 0) : 0;
        if (DateCn::PackedLunarDate(date) != want)
            report(date, "PackedLunarDate", DateCn::PackedLunarDate(date), want);
    }
    if (wrong) {
        std::fprintf(stderr, "%d days differ\n", wrong);
        return 1;
    }
    std::printf("every day from 1900-12-31 to 2051-02-12 agrees with the months the tables were made from\n");
    return 0;
}
