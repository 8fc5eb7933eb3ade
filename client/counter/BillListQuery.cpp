#include "BillListQuery.h"

#include <QDateTime>

namespace counter {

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
