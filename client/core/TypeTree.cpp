/*
 * Builds a one-level tree whose entries come either from the cached dictionary or from a query on
 * a table. FillTypeTree resets the tree and adds the marked "all" entry first, then gathers the
 * captions from the chosen source, and adds them only once the whole list is there. The dictionary
 * helpers open the cache on first need and return an empty result when it cannot be opened.
 */
#include "TypeTree.h"

#include "Captions.h"
#include "ClientValues.h"
#include "UDM.h"

#include "common/JetSql.h"

#include <QTreeWidget>

namespace client {

namespace {

constexpr int AllEntryRole = Qt::UserRole + 1;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The cached value lists, read once when nobody has yet.
bool openDictionary(TDM *dm, QString *error)
{
    if (!dm || !dm->CDS_Dit) {
        setError(error, QStringLiteral("no data module"));
        return false;
    }
    return dm->CDS_Dit->Active() || dm->CDS_Dit->Open(error);
}

QStringList valueList(TDM *dm, const QString &keyField, const QString &value, const QString &captionField)
{
    QStringList out;
    TRemoteDataSet *dit = dm->CDS_Dit;
    const int keyCol = dit->fieldIndex(keyField);
    const int captionCol = dit->fieldIndex(captionField);
    if (keyCol < 0 || captionCol < 0)
        return out;
    // Read by index across the whole cache: a filter someone left on it is not ours to keep or drop.
    const DataPacket rows = dit->data();
    // The key is compared without regard to case, so a row spelled "fall" also counts as part of
    // the list "Fall".
    for (const Row &row : rows.rows) {
        if (asText(row.value(keyCol)).compare(value, Qt::CaseInsensitive) == 0)
            out << asText(row.value(captionCol));
    }
    return out;
}

} // namespace

QString allEntryCaption(TDM *dm)
{
    if (!openDictionary(dm, nullptr))
        return {};
    const QStringList all = valueList(dm, QStringLiteral("FieldName"), QStringLiteral("Fall"), QStringLiteral("FieldTitle"));
    // value(0) gives an empty caption when the list has no rows, where first() would need at least
    // one.
    return all.value(0);
}

QStringList valueListEntries(TDM *dm, const QString &list)
{
    if (!openDictionary(dm, nullptr))
        return {};
    return valueList(dm, QStringLiteral("FieldName"), list, QStringLiteral("FieldTitle"));
}

bool FillTypeTree(QTreeWidget *tree, TDM *dm, TypeTreeSource source, const QString &table,
                  const QString &filterColumn, const QString &captionField, const QString &value,
                  const QString &keyField, QString *error)
{
    if (!tree)
        return false;
    setHint(tree, filterColumn);
    tree->clear();
    // Added before anything that can fail, so the early returns below still leave this entry in
    // the tree.
    auto *all = new QTreeWidgetItem(tree, QStringList{allEntryCaption(dm)});
    all->setData(0, AllEntryRole, true);

    QStringList captions;
    if (source == TypeTreeSource::ValueList) {
        if (!openDictionary(dm, error))
            return false;
        captions = valueList(dm, keyField, value, captionField);
    } else {
        // Names cannot be bound as query parameters, so they are checked before they go into the
        // SQL text; the value itself goes through the placeholder.
        if (!jet::isIdentifier(table) || !jet::isIdentifier(keyField) || !jet::isIdentifier(captionField)) {
            setError(error, QStringLiteral("not a table or field name: %1 %2 %3").arg(table, keyField, captionField));
            return false;
        }
        DataPacket rows;
        const QString sql = QStringLiteral("select %1, %2 from %3 where %1 = ? order by Aut_ID")
                                .arg(jet::quoteIdentifier(keyField), jet::quoteIdentifier(captionField),
                                     jet::quoteIdentifier(table));
        if (!dm || !dm->Query(sql, {value}, &rows, error))
            return false;
        // The select lists the key field as column 0 and the caption as column 1.
        for (const Row &row : std::as_const(rows.rows))
            captions << asText(row.value(1));
    }
    for (const QString &caption : std::as_const(captions))
        new QTreeWidgetItem(tree, QStringList{caption});
    tree->setCurrentItem(all);
    return true;
}

bool isAllEntry(const QTreeWidgetItem *item)
{
    return item && item->data(0, AllEntryRole).toBool();
}

QString typeTreeColumn(const QTreeWidget *tree)
{
    return hintOf(tree);
}

} // namespace client
