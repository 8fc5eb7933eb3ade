/*
 * Reads a card's discount from typed text and refuses what lies outside 0 to 1, both ends allowed.
 */
#include "Discount.h"

namespace member {

std::optional<Currency> Discount::fromText(const QString &text, const std::optional<Currency> &current)
{
    const QString typed = text.trimmed();
    // A current discount out of range is not kept either: 1.5 with a blank box becomes 1.
    if (typed.isEmpty())
        return current && inRange(*current) ? *current : Currency::fromInt(1);
    const std::optional<Currency> value = Currency::parse(typed);
    if (!value || !inRange(*value))
        return std::nullopt;
    return value;
}

bool Discount::inRange(const Currency &value)
{
    return !(value < Currency()) && !(Currency::fromInt(1) < value);
}

QString Discount::refusal()
{
    return QStringLiteral("折扣应在 0 到 1 之间（1 为原价，0.8 为八折），请重新输入。");
}

} // namespace member
