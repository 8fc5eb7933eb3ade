#pragma once

#include "BillSave.h"

#include "common/Currency.h"

#include <QString>

#include <optional>

class QWidget;

// What the bill windows share for showing things.
namespace counter {

// The coded message through the session.
void showBillMessage(int code);
// Message 2083 with the column's title and its length.
void showTooLong(const TooLong &tooLong);
// The title of a bill line column as the operator knows it; the name when it has none.
QString lineColumnTitle(const QString &field);
// The member password prompt; nullopt when it was cancelled.
std::optional<QString> askMemberPassword(QWidget *parent);
// The server's check of a typed member password: the counter never sees the stored one.
bool checkMemberPassword(qint64 memberKey, const QString &typed, bool *valid, QString *error);
// Whether the card asks for a password before a bill is stored, as the server tells it.
bool memberHasPassword(const MemberAccount &account, bool *set, QString *error);
// The tender pad for the amount due; true when it was paid.
bool askPayment(QWidget *parent, const Currency &amount);
// After a save refused with the pad's cash taken (2192): whether the operator keeps the cash for
// the retry; No means it is given back now.
bool askKeepCash(QWidget *parent, const Currency &cash);
// After a save stored with more cash kept than was due (2193): the change to give back.
void tellChange(QWidget *parent, const Currency &cash, const Currency &due, const Currency &change);
// A window closed with cash kept and never recorded (2194): it goes back to the customer.
void tellCashToGiveBack(QWidget *parent, const Currency &cash);

// An amount as the windows show it: at least two decimals, every stored digit.
QString moneyText(Currency amount);

} // namespace counter
