/*
 * Shows a month calendar that paints its own cells, the day number above and a lunar label below.
 * The constructor keeps the dates within the years DateCn covers; paintCell then asks lunarText
 * for each cell's label and leaves the lower part blank when there is none. dayDescription takes
 * no part in painting and builds a one-line text for a single date.
 */
#include "LunarCalendar.h"

#include "DateCn.h"

#include <QLocale>
#include <QPainter>
#include <QTableView>
#include <QTextCharFormat>

LunarCalendar::LunarCalendar(QWidget *parent)
    : QCalendarWidget(parent)
{
    setMinimumDate(QDate(DateCn::FirstYear, 1, 1));
    setMaximumDate(QDate(DateCn::LastYear, 12, 31));
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setGridVisible(true);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // The cells grow with the window; the day headers say 一 to 日.
    setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // The minimum size goes on the calendar's inner table, which is looked up by type and skipped
    // if not found.
    if (auto *view = findChild<QTableView *>())
        view->setMinimumSize(420, 300);
}

QString LunarCalendar::lunarText(const QDate &date)
{
    const int monthDay = DateCn::LunarMonthDay(date);
    if (monthDay == 0)
        return {};
    // The last two digits are the lunar day, whatever the sign: 801 and -801 both give 1 and show
    // the month's name, 815 shows the day's.
    return qAbs(monthDay) % 100 == 1 ? DateCn::LunarMonthName(date) : DateCn::LunarDayName(date);
}

QString LunarCalendar::dayDescription(const QDate &date)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QString text = date.toString(QStringLiteral("yyyy年M月d日 ")) + chinese.dayName(date.dayOfWeek());
    if (DateCn::LunarMonthDay(date) != 0)
        text += QStringLiteral("    农历") + DateCn::LunarMonthDayText(date);
    // Tested separately, so the month and day can appear without the bracketed full date.
    if (DateCn::PackedLunarDate(date) != 0)
        text += QStringLiteral("（") + DateCn::LunarDateText(date) + QStringLiteral("）");
    return text;
}

void LunarCalendar::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    painter->save();
    const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
    const bool selected = date == selectedDate();
    const QPalette pal = palette();
    painter->fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    if (date == QDate::currentDate()) {
        painter->setPen(QPen(QColor(0xD0, 0x40, 0x20), 2));
        // Inset so that the two-pixel outline stays inside this cell.
        painter->drawRect(rect.adjusted(1, 1, -2, -2));
    }

    const bool weekend = date.dayOfWeek() >= Qt::Saturday;
    QColor dayColor = weekend ? QColor(0xC0, 0x20, 0x20) : pal.color(QPalette::Text);
    QColor lunarColor = QColor(0x60, 0x60, 0x60);
    if (!inMonth) {
        dayColor = pal.color(QPalette::Disabled, QPalette::Text);
        lunarColor = dayColor;
    }
    // Comes last so that selection overrides the weekend and other-month colours.
    if (selected)
        dayColor = lunarColor = pal.color(QPalette::HighlightedText);

    // A cell 50 pixels high gives 30 to the day number and 20 to the lunar text.
    const QRect top(rect.left(), rect.top(), rect.width(), rect.height() * 3 / 5);
    const QRect bottom(rect.left(), top.bottom(), rect.width(), rect.height() - top.height());
    QFont dayFont = font();
    // At 50 pixels high the day number is 20 pixels; the bounds keep it between 11 and 28.
    dayFont.setPixelSize(qBound(11, rect.height() * 2 / 5, 28));
    dayFont.setBold(true);
    painter->setFont(dayFont);
    painter->setPen(dayColor);
    painter->drawText(top, Qt::AlignHCenter | Qt::AlignBottom, QString::number(date.day()));

    const QString lunar = lunarText(date);
    if (!lunar.isEmpty()) {
        QFont lunarFont = font();
        lunarFont.setPixelSize(qBound(10, rect.height() / 4, 16));
        // The first day of a lunar month stands out.
        if (qAbs(DateCn::LunarMonthDay(date)) % 100 == 1 && inMonth && !selected)
            lunarColor = QColor(0x20, 0x60, 0xC0);
        painter->setFont(lunarFont);
        painter->setPen(lunarColor);
        painter->drawText(bottom, Qt::AlignHCenter | Qt::AlignTop, lunar);
    }
    painter->restore();
}
