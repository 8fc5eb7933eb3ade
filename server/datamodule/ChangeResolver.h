#pragma once

#include "common/DataPacket.h"

#include <QString>
#include <QVariantList>

// Turns one change of a client's change log into one bound statement on one table.
namespace resolver {

// The table a result set came from: the name after the first FROM outside brackets, strings and
// comments of `sql`. Fails for a sub-select there or for a name that is not a plain identifier.
bool tableFromSql(const QString &sql, QString *table, QString *error = nullptr);

struct Statement
{
    QString sql;               // empty: nothing to write (a modify that changes no written field)
    QVariantList params;
    bool singleRow = false;    // must touch exactly one row (modify, delete)
};

// `fields` are the client's descriptions, in the order of the change's rows; `columns` are the
// table's own (SqliteDb::tableFields), or those of them the caller lets be written. Only fields
// that are among `columns` take part: modify and delete find the row by the old values of the
// fields marked where and of the table's key (all but blobs when none is marked), modify writes the
// update fields whose value changed, insert the update fields that hold a value; auto numbers and
// read-only fields are never written.
bool buildStatement(const QString &table, const QList<FieldDef> &fields, const QList<FieldDef> &columns,
                    const Change &change, Statement *statement, QString *error = nullptr);

} // namespace resolver
