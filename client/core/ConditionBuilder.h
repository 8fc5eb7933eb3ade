#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// A WHERE condition with its values: the text has one ? per value, in order.
struct SqlCondition
{
    QString text;
    QVariantList params;

    bool isEmpty() const { return text.isEmpty(); }
    // `baseQuery` followed by " where " and the condition, or the base query alone.
    QString appendTo(const QString &baseQuery) const;
};

// One input of a filter panel as the operator left it.
struct FilterInput
{
    enum Kind {
        Text = 1,       // contains the text
        Number = 2,     // equals the number
        Date = 3,       // on that day
        Lookup = 4,     // adds nothing
        List = 5,       // equals the text
        Check = 6,      // equals true or false, always
    };

    QString fieldName;   // the column the panel row restricts
    int dataType = 0;    // a Kind; any other value adds nothing
    QString text;        // the text of boxes 1, 2, 3 and 5
    bool checked = false;
};

// The conditions of list windows, from their filter panels and grouping trees. Column names come
// from definition rows, so each is checked against the listed table's real columns and quoted;
// every value is bound.
class ConditionBuilder
{
public:
    // The mask a date box shows when nothing was typed.
    static const QString EmptyDateMask;   // "    -  -  "

    explicit ConditionBuilder(const QStringList &tableColumns);

    // The terms of the inputs in their order, joined by "and"; empty when none contributes. false
    // with the reason when an input names a column the table does not have, or holds a number or
    // a date that is not one.
    bool build(const QList<FilterInput> &inputs, SqlCondition *condition, QString *error = nullptr) const;
    // The grouping tree's condition: the column equals the value.
    bool equals(const QString &column, const QVariant &value, SqlCondition *condition, QString *error = nullptr) const;
    // A search box's condition: any of the columns contains the text, joined by "or".
    bool containsAny(const QStringList &columns, const QString &text, SqlCondition *condition,
                     QString *error = nullptr) const;

    // The table's spelling of `name` quoted, or empty when the table has no such column.
    QString column(const QString &name) const;

    // A date box that holds nothing but its mask.
    static bool isEmptyDate(const QString &text);
    // Numbers as a number box takes them: whole numbers exactly, others as floating point.
    static bool parseNumber(const QString &text, QVariant *value);
    // A LIKE pattern that finds `text` anywhere, with % _ and the escape character taken literally.
    static QString containsPattern(const QString &text);
    static const QChar LikeEscape;   // '\'

    // The listed table: a contains-term then picks its rows by key from the column's own values
    // ("rowid in (select rowid from T where C like ?)"), which SQLite reads from the column's index
    // when it has one, a fraction of the table's width, instead of reading every row of a big
    // table. A name of the program's own; anything but an identifier is ignored.
    void setTable(const QString &table);

private:
    QString containsTerm(const QString &quotedColumn) const;

    QStringList m_columns;
    QString m_table;
};
