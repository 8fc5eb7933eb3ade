/*
 * Builds a report's single SQL statement and the list of values bound to it. The setters only
 * store what was chosen; build() reads the definition, period, panel and branch together, so it
 * can be called repeatedly for different orderings of the same choices. Every piece with a "?"
 * adds its values at the same step, which keeps the text and the parameter list in step.
 */
#include "ReportStatement.h"

#include "client/core/Periods.h"

#include <QRegularExpression>
#include <QStringList>

namespace backoffice {

namespace {

void setError(QString *error, const QString &text)
{
    // build() and panelCondition() default their error pointer to null, so the reason is optional.
    if (error)
        *error = text;
}

QString parenthesised(const QString &condition)
{
    return u'(' + condition + u')';
}

} // namespace

ReportStatement::ReportStatement(const client::ReportRequest &definition)
    : m_definition(definition)
{
}

void ReportStatement::setPeriod(const QDate &first, const QDate &last)
{
    m_first = first;
    m_last = last;
}

bool ReportStatement::setPeriodEntry(int tag, const QDate &today)
{
    if (tag < int(client::Period::Today) || tag > int(client::Period::LastYear))
        return false;
    const client::DayRange days = client::periodRange(tag, today);
    setPeriod(days.first, days.last);
    return true;
}

bool ReportStatement::panelCondition(SqlCondition *condition, QString *error) const
{
    // Panel rows name the columns they restrict; only plain column names are taken, quoted.
    QStringList columns;
    for (const FilterInput &input : m_panel)
        columns << input.fieldName;
    return ConditionBuilder(columns).build(m_panel, condition, error);
}

namespace {

// "order by" and then only columns, each with an optional direction.
const QRegularExpression &orderTerms()
{
    // Anchored at both ends: "order by a, t.b desc" matches, while "order by a limit 5", "group by
    // a order by a" and "order by lower(a)" do not. Capture 1 is the list of terms without "order
    // by".
    static const QRegularExpression terms(
        QStringLiteral("^\\s*order\\s+by\\s+((?:[A-Za-z_][A-Za-z0-9_.]*(?:\\s+(?:asc|desc))?\\s*,\\s*)*"
                       "[A-Za-z_][A-Za-z0-9_.]*(?:\\s+(?:asc|desc))?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return terms;
}

// The ordering with every term's direction turned round.
QString reversedOrder(const QString &ordering)
{
    // Needs an ordering that reversible() accepts, since the terms come from the capture. "order
    // by d desc, n" becomes "order by d, n desc".
    const QString terms = orderTerms().match(ordering).captured(1);
    QStringList out;
    for (const QString &term : terms.split(u',')) {
        QStringList words = term.simplified().split(u' ');
        const bool descending = words.size() > 1 && words.last().compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
        out << words.first() + (descending ? QString() : QStringLiteral(" desc"));
    }
    return QStringLiteral("order by ") + out.join(QStringLiteral(", "));
}

} // namespace

bool ReportStatement::reversible() const
{
    return orderTerms().match(m_definition.sOrder).hasMatch();
}

bool ReportStatement::build(SqlCondition *statement, QString *error, Order order) const
{
    // Each failing return leaves *statement untouched; it is assigned only at the end.
    if (!canRun()) {
        setError(error, QStringLiteral("报表没有查询语句"));
        return false;
    }
    QStringList parts;
    QVariantList params;
    const QString fixed = m_definition.sWhere.trimmed();
    if (!fixed.isEmpty())
        parts << parenthesised(fixed);
    if (hasPeriod()) {
        if (!m_first.isValid() || !m_last.isValid()) {
            setError(error, QStringLiteral("请输入起止日期"));
            return false;
        }
        // Stored times carry their hour: the last day ends at the next midnight, not at its own.
        const QString column = parenthesised(m_definition.sDate.trimmed());
        parts << QStringLiteral("(%1 >= ? and %1 < ?)").arg(column);
        // A period of 1 to 31 March binds 1 March and 1 April, so a row stored at 23:59 on the
        // 31st is counted.
        params << m_first << m_last.addDays(1);
    }
    SqlCondition panel;
    if (!panelCondition(&panel, error))
        return false;
    if (!panel.isEmpty()) {
        parts << parenthesised(panel.text);
        params << panel.params;
    }
    const QString condition = parts.join(QStringLiteral(" and "));

    const QString branchColumn = m_definition.fdField.trimmed();
    // The branch term needs both a branch and a column to compare it with.
    const bool branch = !m_branch.isEmpty() && !branchColumn.isEmpty();

    // " where " is appended directly, so the base query must end where a where clause can follow.
    QString text = m_definition.sql0.trimmed();
    if (!condition.isEmpty() && branch)
        text += QStringLiteral(" where (%1) and (%2) = ?").arg(condition, branchColumn);
    else if (!condition.isEmpty())
        text += QStringLiteral(" where ") + condition;
    else if (branch)
        text += QStringLiteral(" where %1 = ?").arg(parenthesised(branchColumn));
    // The branch placeholder stands last in the text, so its value goes in after those of the
    // period and panel.
    if (branch)
        params << m_branch;
    // An ordering that also groups or limits makes the rows: it stays as it is.
    QString ordering = m_definition.sOrder;
    // For an ordering that is not reversible, Reversed gives the defined order without an error;
    // callers have to ask reversible() first.
    if (order != Order::Defined && reversible())
        ordering = order == Order::None ? QString() : reversedOrder(ordering);
    text += u' ' + ordering;

    statement->text = text;
    statement->params = params;
    return true;
}

} // namespace backoffice
