/*
 * Builds the code-to-text map once, on the first call, and shares it by reference.
 */
#include "LineStates.h"

namespace client {

const QMap<int, QString> &lineStateTexts()
{
    static const QMap<int, QString> texts = {
        {0, QStringLiteral("处理中")}, {1, QStringLiteral("可取")}, {2, QStringLiteral("已取")}};
    return texts;
}

} // namespace client
