#include "BillListQuery.h"

#include <QDateTime>

namespace counter {

std::optional<std::pair<QDate, QDate>> periodDays(int tag, const QDate &today)
{
    // Qt counts Monday as 1 and Sunday as 7; the shop's week starts on Sunday.
    const QDate sunday = today.addDays(-(today.dayOfWeek() % 7));
    const QDate monthStart(today.year(), today.month(), 1);
    switch (tag) {
    case 0:
        return std::pair{today, today};
    case 1:
        return std::pair{sunday, sunday.addDays(6)};
    case 2:
        return std::pair{monthStart, monthStart.addMonths(1).addDays(-1)};
    case 3:
        return std::pair{QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    case 4:
        return std::pair{sunday.addDays(-7), sunday.addDays(-1)};
    case 5:
        return std::pair{monthStart.addMonths(-1), monthStart.addDays(-1)};
    case 6:
        return std::pair{QDate(today.year() - 1, 1, 1), QDate(today.year() - 1, 12, 31)};
    default:
        return std::nullopt;
    }
}

DateBox DateBox::read(const QString &text)
{
    DateBox box;
    // The empty mask "    -  -  " holds nothing but the mask's blanks and separators.
    QString typed = text;
    typed.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    if (typed.isEmpty())
        return box;
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    box.state = date.isValid() ? Complete : Partial;
    box.date = date;
    return box;
}

std::optional<SqlCondition> billListScope(const DateBox &from, const DateBox &to, const QString &branchFilter)
{
    if (from.state == DateBox::Partial || to.state == DateBox::Partial)
        return std::nullopt;
    QStringList terms;
    SqlCondition scope;
    if (from.state == DateBox::Complete && to.state == DateBox::Complete) {
        // Bills carry their time of day: the last day counts up to the next midnight.
        terms << QStringLiteral("YDate >= ?") << QStringLiteral("YDate < ?");
        scope.params << QDateTime(from.date, QTime(0, 0)) << QDateTime(to.date.addDays(1), QTime(0, 0));
    }
    terms << QStringLiteral("BID = 1");
    if (!branchFilter.isEmpty()) {
        terms << QStringLiteral("EFD = ?");
        scope.params << branchFilter;
    }
    scope.text = terms.join(QLatin1String(" and "));
    return scope;
}

} // namespace counter
