/*
 * Works out which table a client's SELECT reads from and turns one recorded row change into a
 * parameterised INSERT, UPDATE or DELETE on that table. The first step is a small scanner that
 * steps over quotes, comments and brackets rather than parsing SQL. The second matches client
 * fields to table columns, builds a WHERE from the old row where one is needed, then writes the
 * statement for the kind of change. Table and column names go into the SQL text, so they must pass
 * jet::isIdentifier first; row values travel only as bound parameters. Nothing is executed here
 * and no state is kept between calls.
 */
#include "ChangeResolver.h"

#include "common/JetSql.h"

#include <QStringList>

namespace resolver {

namespace {

bool isWordChar(QChar c)
{
    // Everything from 0x80 up counts, as in SQLite's own identifiers, so a Chinese name or a
    // surrogate pair stays in one word.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

// Skips a quoted run starting at `i` (the opening quote); returns the index after it.
qsizetype skipQuoted(const QString &sql, qsizetype i, QChar close)
{
    for (++i; i < sql.size(); ++i) {
        if (sql[i] == close) {
            // In 'it''s' the doubled quote is text and the run goes on; a square bracket has no
            // such escape, so the first ] ends it.
            if (close != QLatin1Char(']') && i + 1 < sql.size() && sql[i + 1] == close) {
                ++i;   // doubled quote inside
                continue;
            }
            return i + 1;
        }
    }
    return i;
}

qsizetype skipSpaceAndComments(const QString &sql, qsizetype i)
{
    while (i < sql.size()) {
        if (sql[i].isSpace()) {
            ++i;
        } else if (sql.mid(i, 2) == QLatin1String("--")) {
            while (i < sql.size() && sql[i] != QLatin1Char('\n'))
                ++i;
        } else if (sql.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

QString bracket(const QString &name)
{
    return QLatin1Char('[') + name + QLatin1Char(']');
}

} // namespace

bool tableFromSql(const QString &sql, QString *table, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Only a FROM at depth 0 counts: in "SELECT (SELECT max(a) FROM b) FROM c" the inner FROM is
    // met at depth 1 and passed over, giving c.
    int depth = 0;
    qsizetype i = 0;
    while (i < sql.size()) {
        i = skipSpaceAndComments(sql, i);
        if (i >= sql.size())
            break;
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            i = skipQuoted(sql, i, c);
        } else if (c == QLatin1Char('[')) {
            i = skipQuoted(sql, i, QLatin1Char(']'));
        } else if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
        } else if (c == QLatin1Char(')')) {
            --depth;
            ++i;
        } else if (isWordChar(c)) {
            // The whole word is taken before comparing, so a column such as from_date is not
            // mistaken for the keyword.
            const qsizetype start = i;
            while (i < sql.size() && isWordChar(sql[i]))
                ++i;
            if (depth == 0 && QStringView(sql).mid(start, i - start).compare(QLatin1String("from"), Qt::CaseInsensitive) == 0) {
                i = skipSpaceAndComments(sql, i);
                QString name;
                if (i < sql.size() && (sql[i] == QLatin1Char('[') || sql[i] == QLatin1Char('"') || sql[i] == QLatin1Char('`'))) {
                    const QChar close = sql[i] == QLatin1Char('[') ? QLatin1Char(']') : sql[i];
                    const qsizetype end = skipQuoted(sql, i, close);
                    // `end` lies one past the closing quote: for [Bill] at 10 it is 16, and 16 -
                    // 10 - 2 leaves the 4 characters of the name.
                    name = sql.mid(i + 1, end - i - 2);
                } else {
                    const qsizetype nameStart = i;
                    while (i < sql.size() && isWordChar(sql[i]))
                        ++i;
                    name = sql.mid(nameStart, i - nameStart);
                }
                // After "FROM (" no word character follows, so the name is empty here. On failure
                // *table keeps its earlier value.
                if (!jet::isIdentifier(name))
                    return fail(QStringLiteral("Cannot tell the table to update from the statement: %1").arg(sql));
                *table = name;
                return true;
            }
        } else {
            ++i;
        }
    }
    return fail(QStringLiteral("Cannot tell the table to update from the statement: %1").arg(sql));
}

bool buildStatement(const QString &table, const QList<FieldDef> &fields, const QList<FieldDef> &columns,
                    const Change &change, Statement *statement, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    *statement = Statement();
    if (!jet::isIdentifier(table))
        return fail(QStringLiteral("Invalid table name: %1").arg(table));
    const bool needsOld = change.kind != ChangeKind::Insert;
    const bool needsNew = change.kind != ChangeKind::Delete;
    // The rows are indexed by field position below, so their sizes must match. An insert's old row
    // and a delete's new row are not looked at.
    if ((needsOld && change.oldRow.size() != fields.size()) || (needsNew && change.newRow.size() != fields.size()))
        return fail(QStringLiteral("The change does not match the field descriptions"));

    // Client field index -> table column (its schema description), for the fields that are columns.
    struct Use { int field; const FieldDef *column; };
    // Holds pointers into `columns`, which must stay unchanged during the call. Names and
    // parameters are later gathered in this one order, which keeps each ? in step with its value.
    QList<Use> uses;
    for (int f = 0; f < fields.size(); ++f) {
        if (fields[f].type == FieldType::DataSet)
            continue;
        for (const FieldDef &column : columns)
            if (column.name.compare(fields[f].name, Qt::CaseInsensitive) == 0) {
                // The statement uses the column's own spelling. A column whose name is not an
                // identifier takes no part, neither written nor used to find the row.
                if (jet::isIdentifier(column.name))
                    uses.append({f, &column});
                break;
            }
    }
    // Client field and table column must both allow the write. This limits writing only: a
    // read-only key can still help find the row.
    auto writable = [&](const Use &u) {
        const FieldDef &field = fields[u.field];
        return field.update && !field.readOnly && !u.column->readOnly && u.column->type != FieldType::AutoInc;
    };

    QStringList where;
    QVariantList whereParams;
    if (needsOld) {
        // Marks count only on fields that matched a column; a mark on a calculated field, say,
        // leaves the all-but-blobs rule in force.
        bool anyMarked = false;
        for (const Use &u : uses)
            anyMarked = anyMarked || fields[u.field].where;
        for (const Use &u : uses) {
            // The table's key always helps find the row that was read, whatever the marks say.
            const bool take = anyMarked ? fields[u.field].where || u.column->key : u.column->type != FieldType::Blob;
            if (!take)
                continue;
            const QVariant &old = change.oldRow[u.field];
            const QString name = bracket(u.column->name);
            // In SQL "= NULL" is never true, so a null needs IS NULL and adds no parameter.
            if (!old.isValid() || old.isNull()) {
                where << name + QLatin1String(" IS NULL");
            } else if (u.column->type == FieldType::Currency) {
                // Stored as REAL: compare at the four places the value was read with.
                where << QLatin1String("round(") + name + QLatin1String(", 4) = ?");
                whereParams << old;
            } else {
                where << name + QLatin1String(" = ?");
                whereParams << old;
            }
        }
        // Without a condition the statement could not single out a row. This comes before the
        // changed values are looked at, so even a modify that changes nothing fails here.
        if (where.isEmpty())
            return fail(QStringLiteral("No field to find the row of table %1 by").arg(table));
    }

    switch (change.kind) {
    case ChangeKind::Insert: {
        QStringList names;
        QStringList marks;
        for (const Use &u : uses) {
            const QVariant &value = change.newRow[u.field];
            // Nulls are left out rather than bound, so the column's default applies.
            if (!writable(u) || !value.isValid() || value.isNull())
                continue;
            names << bracket(u.column->name);
            marks << QStringLiteral("?");
            statement->params << value;
        }
        // SQLite does not accept an empty column list, hence the separate form when no field holds
        // a value.
        statement->sql = names.isEmpty()
                             ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(bracket(table))
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(bracket(table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
        return true;
    }
    case ChangeKind::Modify: {
        QStringList sets;
        for (const Use &u : uses) {
            // Unlike an insert, a value changed to null is written, as it must replace the old
            // one.
            if (!writable(u) || sameValue(change.oldRow[u.field], change.newRow[u.field]))
                continue;
            sets << bracket(u.column->name) + QLatin1String(" = ?");
            statement->params << change.newRow[u.field];
        }
        // Success with empty SQL and singleRow still false: the caller has nothing to run.
        if (sets.isEmpty())
            return true;
        statement->sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                             .arg(bracket(table), sets.join(QLatin1String(", ")), where.join(QLatin1String(" AND ")));
        // The SET marks come first in the text, so the WHERE values must follow them: "SET [a] = ?
        // WHERE [id] = ?" takes the new a, then the old id.
        statement->params << whereParams;
        statement->singleRow = true;
        return true;
    }
    case ChangeKind::Delete:
        statement->sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(bracket(table), where.join(QLatin1String(" AND ")));
        statement->params = whereParams;
        // Rows are not counted here; the flag passes the one-row rule to whoever runs the
        // statement.
        statement->singleRow = true;
        return true;
    }
    // Reached only for a kind outside the three cases, since each of them returns.
    return fail(QStringLiteral("Unknown change"));
}

} // namespace resolver
