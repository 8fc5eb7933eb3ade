#pragma once

#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;
class TDM;

// The grouping tree beside a list: one "all" entry, then one entry per value, all on one level.
// The tree's hint holds the column of the list that a chosen entry restricts.
namespace client {

enum class TypeTreeSource {
    ValueList = 0,   // the cached S_Dit rows whose key field equals the value
    Table = 1,       // rows of a table (in every use B_BaseType) whose key field equals the value
};

// Fills `tree`. The "all" entry is captioned with the value list "Fall" and is known by its
// node (isAllEntry), never by its text, since an entry may well be spelled the same. Table and
// field names are checked as identifiers; the value is bound. false with the reason on a server
// error or a name that is no identifier; the tree then holds the "all" entry alone.
bool FillTypeTree(QTreeWidget *tree, TDM *dm, TypeTreeSource source, const QString &table,
                  const QString &filterColumn, const QString &captionField, const QString &value,
                  const QString &keyField, QString *error = nullptr);

bool isAllEntry(const QTreeWidgetItem *item);
// The column the tree's entries restrict.
QString typeTreeColumn(const QTreeWidget *tree);
// The caption of the "all" entry: FieldTitle of the value list "Fall".
QString allEntryCaption(TDM *dm);
// The entries of a cached value list (S_Dit rows of that FieldName), in their order.
QStringList valueListEntries(TDM *dm, const QString &list);

} // namespace client
