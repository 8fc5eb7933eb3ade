/*
 * Builds the key of a numbered category and looks up its name through TVodAdoPublic; the number is
 * simply appended, so 3 gives "bsSkinTabControl13".
 */
#include "BaseTypeCategory.h"

#include "UVodAdoPublic.h"

namespace client {

const QString CategorySection = QStringLiteral("FrmBTypebsSkinTabControl1");

QString categoryKey(int number)
{
    return QStringLiteral("bsSkinTabControl1") + QString::number(number);
}

QString categoryNameByKey(const TVodAdoPublic &pub, const QString &key)
{
    return pub.ReadIniText(QStringLiteral("language.cs"), CategorySection, key);
}

QString categoryName(const TVodAdoPublic &pub, int number)
{
    return categoryNameByKey(pub, categoryKey(number));
}

} // namespace client
