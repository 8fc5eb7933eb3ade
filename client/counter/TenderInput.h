#pragma once

#include "client/core/MoneyInput.h"

#include "common/Currency.h"

#include <QString>


namespace counter {

// The tender pad's rules without its window: what the keypad does to the tendered box, and what
// the box's text means against the amount due.
class TenderInput
{
public:
    // An amount as the pad shows it: two places, no digit before the point below 1 (".50", "-.50").
    static QString amountText(Currency amount);

    // The box's text after a keypad key. Digits, "00" and "." append (to an empty box when its
    // whole text was selected), "20", "50" and "100" replace, "<" is the backspace.
    static QString press(const QString &text, bool wholeTextSelected, const QString &key);
    static const QString Backspace;

    // How the tendered box reads what is typed: cash, two decimals, something must be typed.
    static MoneyInput rules();

    // The tendered box read against the due amount. A text that is no amount leaves the change at
    // 0.00 and pays nothing; the box keeps it, marked, for the operator to mend.
    struct Reading
    {
        MoneyInput::Refusal refusal = MoneyInput::Refusal::None;
        QString changeText;     // the change label
        bool enough = false;    // the tendered amount covers the due amount: confirm pays
    };
    static Reading read(Currency due, const QString &boxText);

    // The due amount as the pad works with it: the shown two places.
    static Currency shownDue(Currency amount) { return amount.rounded(2); }
};

} // namespace counter
