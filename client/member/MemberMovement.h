#pragma once

#include "common/DataPacket.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace member {

// The member row as read ("Select * from P_VIP where Aut_ID=?") and a movement to store with it.
struct MemberMovement
{
    QList<FieldDef> memberFields;
    Row memberRow;
    QList<FieldDef> movementFields;
    QString movementNo;     // PYID
    QDateTime date;
    QString remark;         // PRemark
    QString branch;         // EFD
    QString memo;           // PMemo
    QString operatorName;
};

// The position of the field `name` (in any case) among `fields`; -1 when none has it.
int fieldIndex(const QList<FieldDef> &fields, const QString &name);

} // namespace member
