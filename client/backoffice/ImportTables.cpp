/*
 * Answers from one fixed list of five tables which an import may write, matching names without
 * regard to case, and hands column titles on to the shared field titles.
 */
#include "ImportTables.h"

#include "common/FieldTitles.h"

namespace sheets::importables {

const QList<Table> &tables()
{
    // Built at the first call and kept for the program's life, so callers may hold the reference;
    // the titles are looked up just once.
    static const QList<Table> list = [] {
        QList<Table> out;
        for (const char *name : {"P_VIP", "B_Goods", "B_BaseType", "B_VC", "B_Emp"})
            out.append({QLatin1String(name), fieldtitles::tableTitle(QLatin1String(name))});
        return out;
    }();
    return list;
}

bool isImportable(const QString &table)
{
    for (const Table &t : tables())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString tableTitle(const QString &table)
{
    for (const Table &t : tables())
        if (t.name.compare(table, Qt::CaseInsensitive) == 0)
            return t.title;
    return table;
}

QString fieldTitle(const QString &table, const QString &field)
{
    return fieldtitles::fieldTitle(table, field);
}

} // namespace sheets::importables
