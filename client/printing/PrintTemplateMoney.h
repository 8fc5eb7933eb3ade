#pragma once

#include "common/Currency.h"

#include <QString>

// An amount as Chinese capital money text, as written on receipts and cheques:
// 1234.5 -> 壹仟贰佰叁拾肆圆伍角整, 100.05 -> 壹佰圆零伍分, -3 -> 负叁圆整.
// The amount is first rounded half to even to two decimals.
QString MoneyToCase(Currency amount);
