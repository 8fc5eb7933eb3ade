/*
 * Converts Gregorian dates to the Chinese lunar calendar along two separate paths. LunarMonthDay
 * works within one year's entry of MonthInfoTable and feeds the Chinese month and day names.
 * PackedLunarDate counts days from a base day through PackedYearTable and feeds the numeric text.
 * Both return 0 for a date they do not cover, which the name functions turn into empty text and
 * LunarDateText into OutOfRangeText.
 */
#include "DateCn.h"

#include <QStringList>

#include <iterator>

namespace DateCn {

namespace {

// Indexed by month - 1; the last two months carry their traditional names instead of numerals.
const QStringList MonthNames = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                                QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("七"), QStringLiteral("八"),
                                QStringLiteral("九"), QStringLiteral("十"), QStringLiteral("冬"), QStringLiteral("蜡")};

QString dayName(int day)
{
    static const QStringList digits = {QString(), QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                       QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                       QStringLiteral("七"), QStringLiteral("八"), QStringLiteral("九")};
    // Day 0, left over from a date out of range, ends here as empty text.
    if (day < 1 || day > 30)
        return {};
    // 10, 20 and 30 need cases of their own because the digit for 0 is empty. Otherwise 5 gives
    // 初五, 15 gives 十五 and 25 gives 廿五.
    if (day <= 10)
        return QStringLiteral("初") + (day == 10 ? QStringLiteral("十") : digits.at(day));
    if (day < 20)
        return QStringLiteral("十") + digits.at(day - 10);
    if (day == 20)
        return QStringLiteral("二十");
    if (day < 30)
        return QStringLiteral("廿") + digits.at(day - 20);
    return QStringLiteral("三十");
}

} // namespace

const QString OutOfRangeText = QStringLiteral("输入越界");

QDate PackedBaseDay()
{
    return QDate(1990, 1, 27);
}

QDate LastPackedDay()
{
    return PackedBaseDay().addDays(PackedDays - 1);
}

int DayOfYear(const QDate &date)
{
    return date.dayOfYear();
}

// Returns month * 100 + day, negated as a whole for a leap month: day 12 of month 4 is 412, of
// leap month 4 it is -412.
int LunarMonthDay(const QDate &date)
{
    const int year = date.year();
    if (!date.isValid() || year < FirstYear || year > LastYear)
        return 0;
    const quint8 *entry = MonthInfoTable[year - FirstYear];
    // The low seven bits are the lunar day on 1 January; the top bit, read below, says whether
    // month 12 or 11 is then in progress.
    const int offset = entry[0] & 0x7F;
    const int mask = entry[1] * 256 + entry[2];
    const int leap = entry[3];

    int months[17];
    int lengths[16];
    months[0] = (entry[0] & 0x80) ? 12 : 11;
    // The highest of the 16 bits belongs to the month in progress on 1 January; a set bit means 30
    // days.
    for (int i = 0; i < 16; ++i)
        lengths[i] = (mask & (1 << (15 - i))) ? 30 : 29;
    for (int i = 0; i < 16; ++i) {
        // A leap month repeats the number of the month before it: with leap 4 the list runs 4, -4,
        // 5. A leap of 0 matches no month. Index i + 1 reaches 16, hence the 17 entries.
        if (months[i] == leap) {
            months[i + 1] = -leap;
        } else {
            const int next = qAbs(months[i]) + 1;
            months[i + 1] = next == 13 ? 1 : next;
        }
    }

    const int d = DayOfYear(date) - 1;
    int month = 0;
    int day = 0;
    // With lunar day 5 on 1 January and a month of 30 days, d from 0 to 25 gives days 5 to 30. The
    // recursive call below asks about 31 December, where d is at least 364, so it takes the other
    // branch and goes no deeper.
    if (d <= lengths[0] - offset) {
        day = offset + d;
        month = months[0];
        // The month in progress on 1 January may be a leap month: the year before says so.
        if (year > FirstYear && LunarMonthDay(QDate(year - 1, 12, 31)) < 0)
            month = -month;
    } else {
        // Days of the year used up by the first month. In the example above it is 25, so d = 26
        // becomes day 1 of the next month.
        int used = lengths[0] - offset;
        int i = 1;
        while (i < 15 && d > used + lengths[i]) {
            used += lengths[i];
            ++i;
        }
        month = months[i];
        day = d - used;
    }
    return month > 0 ? month * 100 + day : month * 100 - day;
}

QString LunarMonthName(const QDate &date)
{
    // Integer division truncates toward zero, so -412 gives -4 and keeps the leap sign.
    const int m = LunarMonthDay(date) / 100;
    if (m == 0)
        return {};
    // Leap month 4 reads 闰四, without the closing 月 that the regular 四月 has.
    return m < 0 ? QStringLiteral("闰") + MonthNames.at(-m - 1) : MonthNames.at(m - 1) + QStringLiteral("月");
}

QString LunarDayName(const QDate &date)
{
    return dayName(qAbs(LunarMonthDay(date)) % 100);
}

QString LunarMonthDayText(const QDate &date)
{
    return LunarMonthName(date) + LunarDayName(date);
}

QString MonthText(int month)
{
    return month >= 1 && month <= 12 ? MonthNames.at(month - 1) + QStringLiteral("月") : QString();
}

QString DayText(int day)
{
    return dayName(day);
}

qint32 PackedLunarDate(const QDate &date)
{
    if (!date.isValid())
        return 0;
    // From here on n is the number of days still to be used up; whole months are subtracted until
    // it falls inside one.
    qint64 n = PackedBaseDay().daysTo(date);
    if (n < 0 || n > PackedDays)
        return 0;
    for (int y = 0; y < int(std::size(PackedYearTable)); ++y) {
        const quint32 w = PackedYearTable[y];
        const int year = FirstPackedYear + y;
        // The low twelve bits hold the month lengths and the next four the leap month, 0 for none.
        // Values above 12 name the month by their low three bits and also give the leap month 30
        // days: 14 means leap month 6.
        const int h = (w >> 12) & 0xF;
        int leap = h;
        int big = 0;
        if (h > 12) {
            leap = h & 7;
            big = 1;
        } else if (w & (1u << 16)) {
            // A leap month of 30 days after a month the four bits cannot name with it.
            big = 1;
        }
        const bool shortBase = h > 12;
        for (int j = 1; j <= 12; ++j) {
            // A set bit makes 30 days. In the case of a value above 12, the regular month before
            // the leap month is one day shorter than its bit says.
            int length = 29 + int((w >> (j - 1)) & 1) - (shortBase && j == leap ? 1 : 0);
            // The day takes five bits and the month four. Day 12 of month 4 in 2000 is 2000 * 512
            // + 4 * 32 + 12 = 1024140.
            if (n < length)
                return year * 512 + j * 32 + int(n) + 1;
            n -= length;
            // The leap month directly follows the regular month of the same number; bit 21, above
            // the year for years below 4096, tells them apart.
            if (j == leap) {
                length = 29 + big;
                if (n < length)
                    return (year * 512 + j * 32 + int(n) + 1) | (1 << 21);
                n -= length;
            }
        }
    }
    // The date lies past the last year of the table.
    return 0;
}

bool IsLeapPacked(qint32 packed)
{
    return packed & (1 << 21);
}

// Kind 1 writes all digits, so 2024 stays "2024" and 0 gives empty text. Other kinds write exactly
// two: 7 becomes "07", and of a longer number only the last two digits remain.
QString LunarNumberText(int number, int kind)
{
    if (kind == 1) {
        QString text;
        for (int n = number; n > 0; n /= 10)
            text.prepend(QChar(u'0' + n % 10));
        return text;
    }
    if (number < 10)
        return QStringLiteral("0") + QChar(u'0' + number % 10);
    return QString(QChar(u'0' + (number / 10) % 10)) + QChar(u'0' + number % 10);
}

QString LunarDateText(const QDate &date)
{
    const qint32 p = PackedLunarDate(date);
    if (p == 0)
        return OutOfRangeText;
    return LunarNumberText(PackedYear(p), 1) + QLatin1Char('-') + LunarNumberText(PackedMonth(p), 2) + QLatin1Char('-')
        + LunarNumberText(PackedDay(p), 3);
}

} // namespace DateCn
