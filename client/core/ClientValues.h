#pragma once

#include "common/Currency.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

// Reading values of result rows the way the counter's rules read them.
namespace client {

// A yes/no column: bool, or a number other than 0; null is false.
bool asBool(const QVariant &value);
// A whole number: currency and float columns rounded half to even; text parsed exactly; null,
// text that is no number, or a value outside 32 bits gives 0 and *ok false.
int wholeNumber(const QVariant &value, bool *ok = nullptr);
// A money column: null, or a value that is no amount, reads as 0.
Currency asMoney(const QVariant &value);
// Null reads as empty text.
QString asText(const QVariant &value);

// Now as the database keeps times: whole seconds, so what is shown is what is stored.
QDateTime nowToTheSecond();
// Tests move the counter's clock on instead of waiting; an empty function puts the real one back.
void setClock(std::function<QDateTime()> clock);

} // namespace client
