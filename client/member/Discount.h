#pragma once

#include "common/Currency.h"

#include <QString>

#include <optional>

namespace member {

// A card's discount factor: 1 is full price, 0.80 is twenty per cent off.
class Discount
{
public:
    // What a discount box holding `text` stores. Empty keeps `current` (the card's discount as
    // read), or 1 when there is none; nothing is ever stored as empty or 0 by leaving the box
    // blank. nullopt when the text is no number or lies outside 0 to 1.
    static std::optional<Currency> fromText(const QString &text, const std::optional<Currency> &current = {});
    static bool inRange(const Currency &value);
    // The message that refuses a discount outside 0 to 1.
    static QString refusal();
};

} // namespace member
