/*
 * Finds a field's position by a linear search in which the first match wins.
 */
#include "MemberMovement.h"

namespace member {

int fieldIndex(const QList<FieldDef> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace member
