// The lunar months the tables are made from: ICU's Chinese calendar gives each month's number
// and leap flag, and its first day unless the new moon, reckoned more closely, falls on another
// day in China. ICU's own new moons can be some minutes off, which matters when one falls close
// to midnight (6 February 2027 at 23:56 in Beijing: ICU starts the month a day late).

#pragma once

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lunar {

struct Civil
{
    int y, m, d;
};

// Days since 1970-01-01 of a Gregorian date, and back.
inline long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline Civil civilFromDays(long z)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    return {int(yoe + era * 400 + (m <= 2)), m, d};
}

[[noreturn]] inline void fail(const char *what, long day = 0)
{
    const Civil c = civilFromDays(day);
    std::fprintf(stderr, "lunar tables: %s (%04d-%02d-%02d)\n", what, c.y, c.m, c.d);
    std::exit(1);
}

// Terrestrial minus universal time in seconds (Espenak and Meeus).
inline double deltaT(double year)
{
    double t;
    if (year < 1920) {
        t = year - 1900;
        return -2.79 + 1.494119 * t - 0.0598939 * t * t + 0.0061966 * t * t * t - 0.000197 * t * t * t * t;
    }
    if (year < 1941) {
        t = year - 1920;
        return 21.20 + 0.84493 * t - 0.076100 * t * t + 0.0020936 * t * t * t;
    }
    if (year < 1961) {
        t = year - 1950;
        return 29.07 + 0.407 * t - t * t / 233 + t * t * t / 2547;
    }
    if (year < 1986) {
        t = year - 1975;
        return 45.45 + 1.067 * t - t * t / 260 - t * t * t / 718;
    }
    if (year < 2005) {
        t = year - 2000;
        return 63.86 + 0.3345 * t - 0.060374 * t * t + 0.0017275 * t * t * t + 0.000651814 * t * t * t * t
            + 0.00002373599 * t * t * t * t * t;
    }
    if (year < 2050) {
        t = year - 2000;
        return 62.92 + 0.32217 * t + 0.005589 * t * t;
    }
    const double u = (year - 1820) / 100;
    return -20 + 32 * u * u - 0.5628 * (2150 - year);
}

// The new moon of lunation k (k = 0 the one of 6 January 2000) as a Julian day in universal
// time, by Meeus' series (Astronomical Algorithms, chapter 49): within seconds.
inline double newMoon(double k)
{
    const double rad = M_PI / 180;
    const double T = k / 1236.85;
    double jde = 2451550.09766 + 29.530588861 * k + 0.00015437 * T * T - 0.000000150 * T * T * T
        + 0.00000000073 * T * T * T * T;
    const double E = 1 - 0.002516 * T - 0.0000074 * T * T;
    const double M = (2.5534 + 29.10535670 * k - 0.0000014 * T * T - 0.00000011 * T * T * T) * rad;
    const double Mp = (201.5643 + 385.81693528 * k + 0.0107582 * T * T + 0.00001238 * T * T * T
                       - 0.000000058 * T * T * T * T) * rad;
    const double F = (160.7108 + 390.67050284 * k - 0.0016118 * T * T - 0.00000227 * T * T * T
                      + 0.000000011 * T * T * T * T) * rad;
    const double O = (124.7746 - 1.56375588 * k + 0.0020672 * T * T + 0.00000215 * T * T * T) * rad;
    jde += -0.40720 * std::sin(Mp) + 0.17241 * E * std::sin(M) + 0.01608 * std::sin(2 * Mp)
        + 0.01039 * std::sin(2 * F) + 0.00739 * E * std::sin(Mp - M) - 0.00514 * E * std::sin(Mp + M)
        + 0.00208 * E * E * std::sin(2 * M) - 0.00111 * std::sin(Mp - 2 * F) - 0.00057 * std::sin(Mp + 2 * F)
        + 0.00056 * E * std::sin(2 * Mp + M) - 0.00042 * std::sin(3 * Mp) + 0.00042 * E * std::sin(M + 2 * F)
        + 0.00038 * E * std::sin(M - 2 * F) - 0.00024 * E * std::sin(2 * Mp - M) - 0.00017 * std::sin(O)
        - 0.00007 * std::sin(Mp + 2 * M) + 0.00004 * std::sin(2 * Mp - 2 * F) + 0.00004 * std::sin(3 * M)
        + 0.00003 * std::sin(Mp + M - 2 * F) + 0.00003 * std::sin(2 * Mp + 2 * F)
        - 0.00003 * std::sin(Mp + M + 2 * F) + 0.00003 * std::sin(Mp - M + 2 * F)
        - 0.00002 * std::sin(Mp - M - 2 * F) - 0.00002 * std::sin(3 * Mp + M) + 0.00002 * std::sin(4 * Mp);
    const double a[14][3] = {{299.77, 0.107408, 0.000325}, {251.88, 0.016321, 0.000165},
                             {251.83, 26.651886, 0.000164}, {349.42, 36.412478, 0.000126},
                             {84.66, 18.206239, 0.000110}, {141.74, 53.303771, 0.000062},
                             {207.14, 2.453732, 0.000060}, {154.84, 7.306860, 0.000056},
                             {34.52, 27.261239, 0.000047}, {207.19, 0.121824, 0.000042},
                             {291.34, 1.844379, 0.000040}, {161.72, 24.198154, 0.000037},
                             {239.56, 25.513099, 0.000035}, {331.55, 3.592518, 0.000023}};
    for (int i = 0; i < 14; ++i) {
        double arg = a[i][0] + a[i][1] * k;
        if (i == 0)
            arg -= 0.009173 * T * T;
        jde += a[i][2] * std::sin(arg * rad);
    }
    const double year = 2000 + k / 12.3685;
    return jde - deltaT(year) / 86400;
}

// The calendar's day is China's: UTC+8 since 1929, Beijing's local time before.
inline double chinaHours(double jd)
{
    return jd < 2425612.5 ? 7.0 + 45.0 / 60 + 40.0 / 3600 : 8.0;   // 2425612.5: 1929-01-01
}

// The sun's apparent longitude in degrees (Meeus chapter 25, to about 0.01 degree).
inline double sunLongitude(double jd)
{
    const double rad = M_PI / 180;
    const double T = (jd - 2451545.0) / 36525;
    const double L0 = 280.46646 + 36000.76983 * T + 0.0003032 * T * T;
    const double M = (357.52911 + 35999.05029 * T - 0.0001537 * T * T) * rad;
    const double C = (1.914602 - 0.004817 * T - 0.000014 * T * T) * std::sin(M)
        + (0.019993 - 0.000101 * T) * std::sin(2 * M) + 0.000289 * std::sin(3 * M);
    const double omega = (125.04 - 1934.136 * T) * rad;
    return std::fmod(L0 + C - 0.00569 - 0.00478 * std::sin(omega) + 3600, 360.0);
}

struct Month
{
    long start;     // day number (since 1970-01-01) of its first day
    int number;     // 1 to 12
    bool leap;
    int length = 0;
};

// Every lunar month that begins from `first` to `last` (day numbers), with its length.
inline std::vector<Month> months(long first, long last, bool verbose)
{
    UErrorCode status = U_ZERO_ERROR;
    // GMT with noon UTC puts each day number on its own calendar day.
    std::unique_ptr<icu::Calendar> cn(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale("zh_CN@calendar=chinese"), status));
    if (U_FAILURE(status))
        fail("no Chinese calendar in ICU");
    std::vector<Month> out;
    for (long day = first; day <= last + 31; ++day) {
        cn->setTime((double(day) * 86400.0 + 43200.0) * 1000.0, status);
        const int month = cn->get(UCAL_MONTH, status) + 1;
        const bool leap = cn->get(UCAL_IS_LEAP_MONTH, status) != 0;
        const int date = cn->get(UCAL_DATE, status);
        if (U_FAILURE(status))
            fail("ICU failed", day);
        if (date == 1)
            out.push_back({day, month, leap});
    }
    // The first day of each month from the closer new moon.
    for (Month &m : out) {
        const double jd = 2440587.5 + double(m.start);   // midnight UTC of the ICU day
        const double k = std::round((jd - 2451550.09766) / 29.530588861);
        const double ut = newMoon(k);
        const double moon = ut + chinaHours(ut) / 24;
        const long day = long(std::floor(moon - 2440587.5));
        if (std::fabs(double(day - m.start)) > 1)
            fail("a new moon more than a day from ICU's month", m.start);
        const double margin = std::fabs(moon - 2440587.5 - std::round(moon - 2440587.5)) * 24 * 60;
        if (margin < 2)
            fail("a new moon within two minutes of midnight: too close to tell the day", day);
        if (day != m.start) {
            // Moving a month's first day must not move a principal solar term between months,
            // which would move the leap month.
            const double from = 2440587.5 + double(std::min(day, m.start)) - 8.0 / 24;
            if (int(sunLongitude(from) / 30) != int(sunLongitude(from + 2) / 30))
                fail("a principal term at a month's corrected first day", day);
            const double hours = (moon - 2440587.5 - double(day)) * 24;
            if (verbose) {
                const Civil was = civilFromDays(m.start);
                const Civil now = civilFromDays(day);
                std::fprintf(stderr, "month %s%d: ICU %04d-%02d-%02d, new moon %04d-%02d-%02d %02d:%02d in China\n",
                             m.leap ? "leap " : "", m.number, was.y, was.m, was.d, now.y, now.m, now.d, int(hours),
                             int(std::fmod(hours, 1.0) * 60));
            }
            m.start = day;
        }
    }
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        out[i].length = int(out[i + 1].start - out[i].start);
        if (out[i].length != 29 && out[i].length != 30)
            fail("a month neither 29 nor 30 days long", out[i].start);
    }
    out.pop_back();
    return out;
}

} // namespace lunar
