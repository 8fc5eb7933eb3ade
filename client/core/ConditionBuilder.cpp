/*
 * Builds WHERE conditions as SQL text with a ? for each value, collecting terms and values side by
 * side so that their order matches. Column names pass through column(), which yields the table's
 * own spelling quoted or nothing; values never enter the text. The caller's condition is assigned
 * only after every input has been accepted, so a failure leaves it as it was. A table given to
 * setTable beforehand changes the form of the contains-terms in both build and containsAny.
 */
#include "ConditionBuilder.h"

#include <QRegularExpression>

#include "common/JetSql.h"

#include <QDate>
#include <QLocale>

#include <cmath>

const QString ConditionBuilder::EmptyDateMask = QStringLiteral("    -  -  ");
const QChar ConditionBuilder::LikeEscape = u'\\';

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool ConditionBuilder::isEmptyDate(const QString &text)
{
    // The position of the dashes does not matter: "", "--" and the full mask are all empty, and a
    // single digit makes the box count as filled.
    for (QChar c : text)
        if (c != u' ' && c != u'-')
            return false;
    return true;
}

QString SqlCondition::appendTo(const QString &baseQuery) const
{
    return text.isEmpty() ? baseQuery : baseQuery + QStringLiteral(" where ") + text;
}

ConditionBuilder::ConditionBuilder(const QStringList &tableColumns)
    : m_columns(tableColumns)
{
}

QString ConditionBuilder::column(const QString &name) const
{
    if (!jet::isIdentifier(name))
        return {};
    // Matches without regard to case but returns the listed spelling, so asking for "NAME" where
    // the table has "Name" quotes "Name".
    for (const QString &c : m_columns)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return jet::quoteIdentifier(c);
    return {};
}

QString ConditionBuilder::containsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'%';
    for (QChar c : text) {
        // The escape character has to be escaped as well, or a typed backslash would swallow the
        // meaning of the character after it. The text 50%_a becomes %50\%\_a%.
        if (c == u'%' || c == u'_' || c == LikeEscape)
            escaped += LikeEscape;
        escaped += c;
    }
    escaped += u'%';
    return escaped;
}

bool ConditionBuilder::parseNumber(const QString &input, QVariant *value)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return false;
    bool ok = false;
    // Whole numbers are tried first because a double holds integers exactly only up to 2^53;
    // longer numbers would lose their last digits.
    const qint64 whole = text.toLongLong(&ok);
    if (ok) {
        *value = whole;
        return true;
    }
    QLocale locale = QLocale::system();
    // Where the system locale groups digits with dots, "1.234" could be taken as 1234. Rejecting
    // separators makes it fail there, and the C locale below then reads it as 1.234.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    double d = locale.toDouble(text, &ok);
    if (!ok)
        d = QLocale::c().toDouble(text, &ok);
    // Text such as "inf" or "nan" can parse as a double, so a successful parse alone is not
    // enough.
    if (!ok || !std::isfinite(d))
        return false;
    *value = d;
    return true;
}

bool ConditionBuilder::build(const QList<FilterInput> &inputs, SqlCondition *condition, QString *error) const
{
    QStringList terms;
    QVariantList params;
    for (const FilterInput &input : inputs) {
        // Skipped before the column lookup, so a row of these kinds may name a column the table
        // lacks without causing an error.
        if (input.dataType < FilterInput::Text || input.dataType > FilterInput::Check
            || input.dataType == FilterInput::Lookup)
            continue;
        // A check box contributes even when unchecked and then asks for false. Blanks are not
        // empty text: a number box holding only a blank contributes and is then refused as not a
        // number.
        const bool contributes = input.dataType == FilterInput::Check
                              || (input.dataType == FilterInput::Date ? !isEmptyDate(input.text) : !input.text.isEmpty());
        if (!contributes)
            continue;
        const QString name = column(input.fieldName);
        if (name.isEmpty()) {
            setError(error, QStringLiteral("the table has no column %1").arg(input.fieldName));
            return false;
        }
        switch (input.dataType) {
        case FilterInput::Text:
            terms << containsTerm(name);
            params << containsPattern(input.text);
            break;
        case FilterInput::Number: {
            QVariant number;
            if (!parseNumber(input.text, &number)) {
                setError(error, QStringLiteral("not a number: %1").arg(input.text));
                return false;
            }
            terms << name + QStringLiteral(" = ?");
            params << number;
            break;
        }
        case FilterInput::Date: {
            // Dates are stored with their time: the day is the range up to the next midnight.
            const QDate day = QDate::fromString(input.text.trimmed(), QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid()) {
                setError(error, QStringLiteral("not a date: %1").arg(input.text));
                return false;
            }
            // One term with two placeholders, hence two values. For 2024-02-29 they are that day
            // and 2024-03-01; the upper bound is excluded, so a row at 23:59 is found and one at
            // the next midnight is not.
            terms << QStringLiteral("(%1 >= ? and %1 < ?)").arg(name);
            params << day << day.addDays(1);
            break;
        }
        case FilterInput::List:
            terms << name + QStringLiteral(" = ?");
            params << input.text;
            break;
        case FilterInput::Check:
            terms << name + QStringLiteral(" = ?");
            params << input.checked;
            break;
        default:
            break;
        }
    }
    // With no contributing input both parts are empty, and appendTo then returns the base query
    // without a "where".
    condition->text = terms.join(QStringLiteral(" and "));
    condition->params = params;
    return true;
}

bool ConditionBuilder::equals(const QString &columnName, const QVariant &value, SqlCondition *condition,
                              QString *error) const
{
    const QString name = column(columnName);
    if (name.isEmpty()) {
        setError(error, QStringLiteral("the table has no column %1").arg(columnName));
        return false;
    }
    condition->text = name + QStringLiteral(" = ?");
    condition->params = {value};
    return true;
}

void ConditionBuilder::setTable(const QString &table)
{
    // containsTerm puts this name into the SQL unquoted, so only a plain identifier is kept. A
    // refused name also clears the table set before, and contains-terms go back to a plain "like".
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    m_table = identifier.match(table).hasMatch() ? table : QString();
}

QString ConditionBuilder::containsTerm(const QString &quotedColumn) const
{
    // SQLite's LIKE has no escape character unless one is declared. It must be the one
    // containsPattern puts into the bound value.
    const QString like = quotedColumn + QStringLiteral(" like ? escape '") + LikeEscape + u'\'';
    if (m_table.isEmpty())
        return like;
    return QStringLiteral("rowid in (select rowid from %1 where %2)").arg(m_table, like);
}

bool ConditionBuilder::containsAny(const QStringList &columns, const QString &text, SqlCondition *condition,
                                   QString *error) const
{
    QStringList terms;
    QVariantList params;
    for (const QString &columnName : columns) {
        const QString name = column(columnName);
        if (name.isEmpty()) {
            setError(error, QStringLiteral("the table has no column %1").arg(columnName));
            return false;
        }
        terms << containsTerm(name);
        params << containsPattern(text);
    }
    // The parentheses keep the alternatives together if the condition is combined with others by
    // "and", which binds tighter than "or". Without columns the text stays empty and restricts
    // nothing.
    condition->text = terms.isEmpty() ? QString() : u'(' + terms.join(QStringLiteral(" or ")) + u')';
    condition->params = params;
    return true;
}
