#pragma once

#include <QList>
#include <QString>

// The tables a spreadsheet import may write (those whose lists offer an import), and the names
// the shop reads for them and their columns. The template designer offers only these, and an
// import's reasons name a column in these words rather than by its name in the database.
namespace sheets::importables {

struct Table
{
    QString name;    // "P_VIP"
    QString title;   // "会员资料"
};

const QList<Table> &tables();
bool isImportable(const QString &table);
// The table's name for the shop; the name itself when it is not one of them.
QString tableTitle(const QString &table);
// The column's name for the shop; empty when it has none here.
QString fieldTitle(const QString &table, const QString &field);

} // namespace sheets::importables
