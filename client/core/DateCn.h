#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

// Calendar dates to Chinese lunar dates, by two tables of the published lunar calendar:
// month and day with their names for the calendar years 1901 to 2050, and the full lunar date
// (year, month, day, leap flag) from 27 January 1990 to 10 February 2051.
namespace DateCn {

// The tables (DateCnTables.cpp, made by tools/lunar/make-tables).
extern const quint8 MonthInfoTable[150][4];   // calendar years 1901 to 2050
extern const quint32 PackedYearTable[61];     // lunar years 1990 to 2050

constexpr int FirstYear = 1901;               // of the month-and-day table
constexpr int LastYear = 2050;
constexpr int FirstPackedYear = 1990;
constexpr int PackedDays = 22295;             // days of the lunar years 1990 to 2050
// The first day of the packed table: the lunar new year of 1990.
QDate PackedBaseDay();
// Its last day, 10 February 2051.
QDate LastPackedDay();

// Day of the date within its year, 1 for 1 January.
int DayOfYear(const QDate &date);
// Lunar month * 100 + lunar day; negative for a day of a leap month; 0 outside 1901 to 2050.
int LunarMonthDay(const QDate &date);
// "闰" + month name for a leap month, else month name + "月"; empty outside 1901 to 2050.
QString LunarMonthName(const QDate &date);
// "初一" to "三十"; empty outside 1901 to 2050.
QString LunarDayName(const QDate &date);
QString LunarMonthDayText(const QDate &date);
// The names alone: "一月" to "蜡月", "初一" to "三十"; empty for other numbers.
QString MonthText(int month);
QString DayText(int day);

// Bits 0-4 the day, 5-8 the month, 9-20 the lunar year, bit 21 a day of a leap month; 0 outside
// the packed table.
qint32 PackedLunarDate(const QDate &date);
bool IsLeapPacked(qint32 packed);
inline int PackedYear(qint32 packed) { return (packed >> 9) & 0xFFF; }
inline int PackedMonth(qint32 packed) { return (packed >> 5) & 0xF; }
inline int PackedDay(qint32 packed) { return packed & 0x1F; }

// Kind 1: the decimal digits (0 gives an empty text); kinds 2 and 3: two digits.
QString LunarNumberText(int number, int kind);
// "YYYY-MM-DD" of the lunar date, a leap month written as the month it follows; "输入越界"
// outside the packed table.
QString LunarDateText(const QDate &date);
extern const QString OutOfRangeText;

} // namespace DateCn
