#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class SqliteDb;

// The groups of tables "数据操作" can empty, in the order they run.
namespace dataclearing {

struct Group
{
    QString objectName;   // the tick box of the window
    QString caption;
    QStringList statements;
};

const QList<Group> &groups();

// Runs the statements of every ticked group (`ticked` holds indexes into groups(), in any order)
// in table order, in one transaction: all of them or, on the first error, none.
bool clear(SqliteDb &db, const QList<int> &ticked, QString *error = nullptr);

} // namespace dataclearing
