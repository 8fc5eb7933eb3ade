#pragma once

#include "client/core/ConditionBuilder.h"
#include "client/core/FunctionTable.h"

#include <QDate>
#include <QList>
#include <QString>

namespace backoffice {

// The one statement a report runs: the definition's base query, then its fixed condition, the
// period and the query panel, each in its own parentheses so that a fixed condition "a or b"
// cannot escape the others, then the branch term and the ordering. The definition's texts are
// an administrator's SQL and go as they stand; every value the operator gives is bound.
class ReportStatement
{
public:
    explicit ReportStatement(const client::ReportRequest &definition);

    // false when the definition has no base query: running it does nothing.
    bool canRun() const { return !m_definition.sql0.trimmed().isEmpty(); }
    // Only reports with a date column ask for a period.
    bool hasPeriod() const { return !m_definition.sDate.trimmed().isEmpty(); }

    // Both days count whole: the period runs from the first day's midnight to the midnight
    // after the last.
    void setPeriod(const QDate &first, const QDate &last);
    // The entry of the "时段" menu (0 today ... 6 last year) seen from `today`; false for an
    // unknown tag, which leaves the period as it was.
    bool setPeriodEntry(int tag, const QDate &today = QDate::currentDate());
    QDate firstDay() const { return m_first; }
    QDate lastDay() const { return m_last; }

    // The panel's inputs as the operator left them ("Find" runs without them).
    void setPanel(const QList<FilterInput> &inputs) { m_panel = inputs; }
    void clearPanel() { m_panel.clear(); }
    // The workstation's branch; empty sees every branch. The designer's preview never sets it.
    void setBranch(const QString &branchFilter) { m_branch = branchFilter; }

    // The panel's own condition, for the information box; false with the reason when an input
    // names no plain column or holds a number or date that is not one.
    bool panelCondition(SqlCondition *condition, QString *error = nullptr) const;
    // How the statement orders its rows: by the definition's ordering; without it when it only
    // orders ("order by ..."), the same rows for their count, sums and groups; or with every term of
    // it turned round, the rows from the last (a grid's Ctrl+End), when reversible().
    enum class Order { Defined, None, Reversed };
    // The definition's ordering is a list of columns, each ascending or descending.
    bool reversible() const;
    // The whole statement with its values in order. false with the reason when it cannot be
    // built: no base query, a period that is missing, or a panel input that cannot be read.
    bool build(SqlCondition *statement, QString *error = nullptr, Order order = Order::Defined) const;

private:
    client::ReportRequest m_definition;
    QDate m_first;
    QDate m_last;
    QList<FilterInput> m_panel;
    QString m_branch;
};

} // namespace backoffice
