#pragma once

#include "Currency.h"

// Money from a REAL the database holds: exact and fast for the nearest double to a value with
// four decimals, Currency::fromDouble's rounding for anything else.
Currency storedMoney(double value);
