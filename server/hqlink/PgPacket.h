#pragma once

#include "common/DataPacket.h"

#include <QString>
#include <QVariantList>

class PgConnection;

// Rows of a PostgreSQL statement in the protocol's value forms (common/DataPacket.h), so that the
// headquarters link and its peer read and send them as every other part of the system does.
// numeric is read exactly (as text) and becomes Currency; smallint, integer and bigint are integers;
// timestamps are local date-times; bytea is a blob; anything else is text.
namespace pgpacket {

// The field type a PostgreSQL type (by its oid) stands for; `size` the declared length of varchar.
FieldType fieldType(int oid);

// A statement's fields (names as PostgreSQL gives them: unquoted names in lower case) and rows.
// Every field is marked readOnly and not update; the caller marks what it knows.
bool query(PgConnection &db, const QString &sql, const QVariantList &params, DataPacket *result,
           QString *error = nullptr);

// A value as PostgreSQL takes it bound: Currency as exact text, bool as 1/0 (yes/no columns are
// smallint), a date-time as its local wall time, a DataPacket as null.
QVariant bindValue(const QVariant &value);
QVariantList bindValues(const QVariantList &values);

} // namespace pgpacket
