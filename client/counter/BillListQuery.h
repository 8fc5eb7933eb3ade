#pragma once

#include "client/core/ConditionBuilder.h"

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

// The workbench's list of every bill: which lines it holds (consumption lines, BID 1, of the
// station's branch when it sees only its own) and the date range of its two date boxes.
namespace counter {

// A date box as the operator left it.
struct DateBox
{
    enum State { Empty, Complete, Partial };
    State state = Empty;
    QDate date;   // when Complete

    // The box's text: the empty mask "    -  -  " (or nothing) is Empty, a real day "YYYY-MM-DD"
    // is Complete, anything else (part of a date, a day that does not exist) is Partial.
    static DateBox read(const QString &text);
};

// The list's scope: bills within both dates (whole days) when both boxes hold one, BID 1, and the
// branch when the station sees only its own. A half-filled box is refused: nullopt.
std::optional<SqlCondition> billListScope(const DateBox &from, const DateBox &to, const QString &branchFilter);

// The message for a date box that is neither empty nor a date.
constexpr int DateIncomplete = 2090;

} // namespace counter
