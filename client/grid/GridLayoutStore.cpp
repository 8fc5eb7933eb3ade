/*
 * Reads, seeds and updates the rows of grid layouts in the local dit_Grid table. One ordered query
 * feeds both kinds of reading, as a raw packet or as GridLayoutRow values with fallbacks for null
 * cells. The writers build parameterised statements and run them through one transaction helper,
 * so a statement that fails also undoes those before it. Placements find their rows by field name
 * and are written by D_ID, while an editor's changes become at most one statement each. The
 * store's only state is the database pointer it was given.
 */
#include "GridLayoutStore.h"

#include "common/JetSql.h"
#include "common/SqliteDb.h"

#include <QStringList>

const QString GridLayoutStore::Table = QStringLiteral("dit_Grid");

namespace {

QVariant valueOf(const DataPacket &packet, int row, const char *name)
{
    // A column the packet lacks gives an invalid QVariant, which isNull() counts as null, so a
    // missing column and a null cell end in the same default.
    const int column = packet.indexOf(QLatin1String(name));
    return column >= 0 ? packet.rows.at(row).value(column) : QVariant();
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

int intOf(const QVariant &v, int fallback)
{
    bool ok = false;
    const int i = v.toInt(&ok);
    // A typed null can convert to 0 with ok set, so nullness is tested apart from the conversion.
    // Text such as "abc" fails through ok.
    return isNull(v) || !ok ? fallback : i;
}

bool boolOf(const QVariant &v, bool fallback)
{
    return isNull(v) ? fallback : v.toBool();
}

// Commits what `work` did, or rolls it all back.
template <typename Work>
bool inTransaction(SqliteDb *db, QString *error, Work work)
{
    if (!db->begin(error))
        return false;
    // `work` fills in the error itself. The rollback takes no error pointer, so the message of the
    // statement that failed is kept.
    if (!work()) {
        db->rollback();
        return false;
    }
    // SQLite can leave the transaction open when a commit fails, and the next begin would then
    // fail too, hence the rollback here as well.
    if (!db->commit(error)) {
        db->rollback();
        return false;
    }
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

// Null cells must not hide or lock a column: a row with nothing but its field name comes out
// shown, editable and a tab stop, with type 1, order 0 and width -1.
GridLayoutRow GridLayoutRow::fromRow(const DataPacket &p, int row)
{
    GridLayoutRow r;
    r.id = valueOf(p, row, "D_ID").toLongLong();
    r.fileName = valueOf(p, row, "FileName").toString();
    r.fileTitle = valueOf(p, row, "FileTitle").toString();
    r.userTitle = valueOf(p, row, "UserTitle").toString();
    r.dataType = intOf(valueOf(p, row, "DataType"), OtherType);
    r.showOrder = intOf(valueOf(p, row, "ShowOrder"), 0);
    r.width = intOf(valueOf(p, row, "GridWidth1"), -1);
    r.show = boolOf(valueOf(p, row, "isShow1"), true);
    r.edit = boolOf(valueOf(p, row, "isEdit"), true);
    r.money = boolOf(valueOf(p, row, "isMoney"), false);
    r.gridMoney = boolOf(valueOf(p, row, "isGridMoney"), false);
    r.footer = boolOf(valueOf(p, row, "isFooter"), false);
    r.sum = boolOf(valueOf(p, row, "isSum"), false);
    r.count = boolOf(valueOf(p, row, "isCount"), false);
    r.cursor = boolOf(valueOf(p, row, "isCursor"), true);
    r.readOnly = boolOf(valueOf(p, row, "ReadOnly"), false);
    return r;
}

GridLayoutStore::GridLayoutStore(SqliteDb *db)
    : m_db(db)
{
}

bool GridLayoutStore::readPacket(const QString &layout, DataPacket *rows, QString *error) const
{
    // D_ID settles equal ShowOrder values, so that repeated reads give the same order.
    return m_db->query(QStringLiteral("SELECT * FROM dit_Grid WHERE TableName = ? ORDER BY ShowOrder, D_ID"),
                       {layout}, rows, error);
}

bool GridLayoutStore::read(const QString &layout, QList<GridLayoutRow> *rows, QString *error) const
{
    DataPacket packet;
    if (!readPacket(layout, &packet, error))
        return false;
    // Cleared only once the query has succeeded, so a failed read leaves the caller's list as it
    // was.
    rows->clear();
    for (int i = 0; i < packet.rows.size(); ++i)
        rows->append(GridLayoutRow::fromRow(packet, i));
    return true;
}

// Inserts without looking for rows already stored under this name, so it is meant for a layout
// that was read as empty. The index in `columns` becomes ShowOrder, starting at 0.
bool GridLayoutStore::seed(const QString &layout, const QList<SeedColumn> &columns, QString *error)
{
    return inTransaction(m_db, error, [&] {
        for (int i = 0; i < columns.size(); ++i) {
            const SeedColumn &c = columns.at(i);
            QStringList names = {QStringLiteral("TableName"), QStringLiteral("FileName"), QStringLiteral("ShowOrder"),
                                 QStringLiteral("FileTitle"), QStringLiteral("DataType"), QStringLiteral("isShow1"),
                                 QStringLiteral("isMoney"), QStringLiteral("isGridMoney"), QStringLiteral("isFooter"),
                                 QStringLiteral("isSum"), QStringLiteral("isCount"), QStringLiteral("isCursor"),
                                 QStringLiteral("ReadOnly")};
            // The values stand in the order of the names above and must be changed together with
            // them. isFooter is derived: a column that is only counted stores isFooter true, isSum
            // false and isCount true.
            QVariantList values = {layout, c.field, i, c.title,
                                   c.numeric ? GridLayoutRow::NumericType : GridLayoutRow::OtherType,
                                   c.show, c.money, c.gridMoney, c.sum || c.count, c.sum, c.count, c.cursor, c.readOnly};
            // A width of 0 or below is not named at all, because only an omitted column takes the
            // table's default.
            if (c.width > 0) {
                names << QStringLiteral("GridWidth1");
                values << c.width;
            }
            // The placeholders are counted from the names, 13 without a width and 14 with one, so
            // they cannot drift apart from the column list.
            const QString sql = QStringLiteral("INSERT INTO dit_Grid (%1) VALUES (%2)")
                                    .arg(names.join(QStringLiteral(", ")),
                                         QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
            if (!m_db->exec(sql, values, nullptr, error))
                return false;
        }
        return true;
    });
}

bool GridLayoutStore::storePlacements(const QString &layout, const QHash<QString, Placement> &byField, QString *error)
{
    QList<GridLayoutRow> rows;
    if (!read(layout, &rows, error))
        return false;
    // Hash lookup is exact, so both sides are lowered. Keys that differ only in case, such as
    // "Price" and "PRICE", fall together and one of them wins in no defined order.
    QHash<QString, Placement> lower;
    for (auto it = byField.cbegin(); it != byField.cend(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return inTransaction(m_db, error, [&] {
        for (const GridLayoutRow &row : std::as_const(rows)) {
            const auto it = lower.constFind(row.fileName.toLower());
            if (it == lower.cend())
                continue;
            // Written by D_ID, so only the row that was read is touched. When a layout holds the
            // same field twice, both rows get the same placement.
            if (!m_db->exec(QStringLiteral("UPDATE dit_Grid SET ShowOrder = ?, GridWidth1 = ? WHERE D_ID = ?"),
                            {it->position, it->width, row.id}, nullptr, error))
                return false;
        }
        return true;
    });
}

bool GridLayoutStore::applyChanges(const QList<FieldDef> &fields, const QList<Change> &delta, QString *error)
{
    int keyColumn = -1;
    for (int i = 0; i < fields.size(); ++i) {
        // Column names cannot be bound as parameters and end up in the SQL text, so every one is
        // checked before the transaction starts. The values themselves are bound.
        if (!jet::isIdentifier(fields[i].name)) {
            setError(error, QStringLiteral("not a column name: %1").arg(fields[i].name));
            return false;
        }
        if (fields[i].name.compare(QLatin1String("D_ID"), Qt::CaseInsensitive) == 0)
            keyColumn = i;
    }
    if (keyColumn < 0) {
        setError(error, QStringLiteral("the rows carry no D_ID"));
        return false;
    }
    // D_ID is never written: an insert leaves it to the table, and an update or delete uses it
    // only to find the row.
    auto writable = [&](int i) { return i != keyColumn && !fields[i].readOnly; };

    return inTransaction(m_db, error, [&] {
        for (const Change &change : delta) {
            QString sql;
            QVariantList params;
            switch (change.kind) {
            case ChangeKind::Insert: {
                QStringList names;
                for (int i = 0; i < fields.size(); ++i) {
                    // Nulls are left out of an insert, so the table's defaults apply to those
                    // columns.
                    if (writable(i) && !isNull(change.newRow.value(i))) {
                        names << jet::quoteIdentifier(fields[i].name);
                        params << change.newRow.value(i);
                    }
                }
                // SQLite does not accept an empty column list, so a row without any value needs
                // this form.
                if (names.isEmpty())
                    sql = QStringLiteral("INSERT INTO dit_Grid DEFAULT VALUES");
                else
                    sql = QStringLiteral("INSERT INTO dit_Grid (%1) VALUES (%2)")
                              .arg(names.join(QStringLiteral(", ")),
                                   QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
                break;
            }
            case ChangeKind::Modify: {
                QStringList sets;
                for (int i = 0; i < fields.size(); ++i) {
                    // Only columns that differ are set; the others keep what the table holds now,
                    // even if that is newer than the old row.
                    if (writable(i) && !sameValue(change.oldRow.value(i), change.newRow.value(i))) {
                        sets << jet::quoteIdentifier(fields[i].name) + QStringLiteral(" = ?");
                        params << change.newRow.value(i);
                    }
                }
                // Goes on to the next change, past the exec and the affected check, since an
                // UPDATE without a SET list would be a syntax error.
                if (sets.isEmpty())
                    continue;
                sql = QStringLiteral("UPDATE dit_Grid SET %1 WHERE D_ID = ?").arg(sets.join(QStringLiteral(", ")));
                // Added last because its placeholder follows those of the SET list. The old row
                // names the stored record whatever the new row carries as key.
                params << change.oldRow.value(keyColumn);
                break;
            }
            case ChangeKind::Delete:
                sql = QStringLiteral("DELETE FROM dit_Grid WHERE D_ID = ?");
                params << change.oldRow.value(keyColumn);
                break;
            }
            qint64 affected = 0;
            if (!m_db->exec(sql, params, &affected, error))
                return false;
            // An update or delete by D_ID has to hit exactly one row. A count of 0 means the row
            // is gone, and returning false takes back the whole delta.
            if (change.kind != ChangeKind::Insert && affected != 1) {
                setError(error, QStringLiteral("a layout row changed meanwhile"));
                return false;
            }
        }
        return true;
    });
}
