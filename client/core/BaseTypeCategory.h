#pragma once

#include <QString>

class TVodAdoPublic;

// Base-type categories are addressed by number; their names live in "language.cs", section
// "FrmBTypebsSkinTabControl1", key "bsSkinTabControl1" followed by the number. The name is what
// B_BaseType.BType holds.
namespace client {

extern const QString CategorySection;   // "FrmBTypebsSkinTabControl1"

QString categoryKey(int number);
// The name under `key` (a missing key reads as the key itself and is added to the file).
QString categoryNameByKey(const TVodAdoPublic &pub, const QString &key);
QString categoryName(const TVodAdoPublic &pub, int number);

} // namespace client
