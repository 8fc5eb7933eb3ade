/*
 * Hands out bill numbers and free codes and answers small checks for editing windows. A bill
 * number starts as a counter value in the local database, committed there before the server is
 * asked whether the finished number is in use; a number in use leads to the next counter value.
 * Free codes and duplicate checks work from server reads alone and leave the counters untouched.
 * Counts come back under the alias ICount, and one helper reads them from the first row.
 */
#include "RecordRoutines.h"

#include "common/JetSql.h"
#include "common/SqliteDb.h"

#include <QSet>
#include <QFile>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Names cannot be bound as parameters, so they have to pass here before a statement is built from
// them. The first bad name ends the check and is the one reported.
bool checkNames(std::initializer_list<QString> names, QString *error)
{
    for (const QString &name : names) {
        if (!jet::isIdentifier(name)) {
            setError(error, QStringLiteral("not a table or field name: %1").arg(name));
            return false;
        }
    }
    return true;
}

// Reads one column of the first row. A missing column or an empty result gives an invalid
// QVariant, which converts to 0, false or empty text, so callers need no test of their own.
QVariant field(const DataPacket &packet, const char *name)
{
    const int column = packet.indexOf(QLatin1String(name));
    return column >= 0 && !packet.rows.isEmpty() ? packet.rows.first().value(column) : QVariant();
}

// The table that keeps the numbers of `field` of `table` once their rows are deleted, or empty:
// a bill's number stays used when its lines are gone.
QString keptNumbers(const QString &table, const QString &fieldName)
{
    if (table.compare(QLatin1String("D_YW"), Qt::CaseInsensitive) == 0
        && fieldName.compare(QLatin1String("YID"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("D_YWNo");
    return QString();
}

// Accepts only 0 to 9, unlike QChar::isDigit, because incrementDigits compares with '9' and adds
// one to the character code.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

RecordRoutines::RecordRoutines(SqliteDb *local, ServerQuery query)
    : m_local(local)
    , m_query(std::move(query))
{
}

// With prefix "XS", operator "7", both date parts, 5 March 2024, width 4 and counter 42 this gives
// "XS7" + "24" + "0305" + "0042". The width is a minimum: counter 12345 is written in full and
// makes the number longer. A negative width counts as 0.
QString RecordRoutines::formatBillNo(const Series &series, const QString &operatorId, const QDate &day, qint64 counter)
{
    QString number = series.prefix + operatorId;
    if (series.year)
        number += day.toString(QStringLiteral("yy"));
    if (series.date)
        number += day.toString(QStringLiteral("MMdd"));
    number += QStringLiteral("%1").arg(counter, qMax(0, series.width), 10, QLatin1Char('0'));
    return number;
}

// Works from the right: a 9 becomes 0 and carries on, the first other digit goes up by one and
// ends the loop. "0099" turns into "0100" at its second digit. When the loop runs out, as for "99"
// or empty text, the carry is put in front.
QString RecordRoutines::incrementDigits(const QString &digits)
{
    QString out = digits;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (out[i] != u'9') {
            out[i] = QChar(out[i].unicode() + 1);
            return out;
        }
        out[i] = u'0';
    }
    return u'1' + out;
}

// Takes `by` consecutive counter values and returns the first of them with the number format.
// Failures after begin go through fail, which rolls back a newly made series row together with the
// advance.
bool RecordRoutines::bumpSeries(const QString &series, Series *format, qint64 *counter, QString *error, qint64 by)
{
    // Read and advance inside one write transaction: another client of this station waits.
    if (!m_local->begin(error))
        return false;
    auto fail = [&] {
        m_local->rollback();
        return false;
    };
    const QString select = QStringLiteral("SELECT Prex, LastID, is_Year, is_Date, iLen FROM Dit_BillID WHERE TableName = ?");
    DataPacket row;
    if (!m_local->query(select, {series}, &row, error))
        return fail();
    // A series used for the first time starts at LastID 0, so its first counter value is 1. The
    // row is read again because the insert does not name the format columns and the table's own
    // defaults decide them.
    if (row.rows.isEmpty()) {
        if (!m_local->exec(QStringLiteral("INSERT INTO Dit_BillID (TableName, LastID) VALUES (?, 0)"), {series}, nullptr, error)
            || !m_local->query(select, {series}, &row, error))
            return fail();
        if (row.rows.isEmpty()) {
            setError(error, QStringLiteral("the series %1 cannot be made").arg(series));
            return fail();
        }
    }
    format->prefix = field(row, "Prex").toString();
    format->year = field(row, "is_Year").toBool();
    format->date = field(row, "is_Date").toBool();
    format->width = field(row, "iLen").toInt();
    // The first of the `by` values taken; LastID ends at the last of them.
    *counter = field(row, "LastID").toLongLong() + 1;
    // With LastID at 41 and `by` at 3, the counter is 42 and LastID becomes 44, so the caller
    // holds 42, 43 and 44.
    if (!m_local->exec(QStringLiteral("UPDATE Dit_BillID SET LastID = ? WHERE TableName = ?"), {*counter + by - 1, series},
                       nullptr, error))
        return fail();
    if (!m_local->commit(error))
        return fail();
    return true;
}

// Counts the server's rows with this value. The names go into the text as they come, so callers
// run checkNames first; *held is written only when the read succeeds.
bool RecordRoutines::holds(const QString &table, const QString &fieldName, const QVariant &value, bool *held,
                           QString *error)
{
    DataPacket result;
    const QString sql = QStringLiteral("SELECT Count(*) AS ICount FROM %1 WHERE %2 = ?")
                            .arg(jet::quoteIdentifier(table), jet::quoteIdentifier(fieldName));
    if (!m_query(sql, {value}, &result, error))
        return false;
    *held = field(result, "ICount").toLongLong() > 0;
    return true;
}

bool RecordRoutines::NewBillNo(const QString &series, const QString &table, const QString &fieldName, QString *number,
                               QString *error)
{
    if (!checkNames({table, fieldName}, error))
        return false;
    // The counter is committed before the server is asked, so each pass moves on to a later value.
    // The loop ends at a free number or at the first failing step.
    for (;;) {
        Series format;
        qint64 counter = 0;
        if (!bumpSeries(series, &format, &counter, error))
            return false;
        const QString candidate = formatBillNo(format, operatorId(), today(), counter);
        bool held = false;
        if (!holds(table, fieldName, candidate, &held, error))
            return false;   // the counter value stays used
        // Asked only when the table itself does not hold the candidate. Otherwise this second
        // answer would overwrite held, and a number in use could pass as free.
        if (const QString kept = keptNumbers(table, fieldName); !held && !kept.isEmpty()
            && !holds(kept, fieldName, candidate, &held, error))
            return false;
        if (!held) {
            *number = candidate;
            return true;
        }
    }
}

bool RecordRoutines::NewBillNos(const QString &series, const QString &table, const QString &fieldName, int count,
                                QStringList *numbers, QString *error)
{
    numbers->clear();
    if (!checkNames({table, fieldName}, error))
        return false;
    constexpr int Chunk = 500;
    // Taken numbers leave a gap that later passes fill. For 1200 numbers with 3 of the first 500
    // taken, the passes ask for 500, 500 and 203. A count of 0 or less returns true with an empty
    // list.
    while (numbers->size() < count) {
        const int wanted = std::min(Chunk, int(count - numbers->size()));
        Series format;
        qint64 first = 0;
        if (!bumpSeries(series, &format, &first, error, wanted))
            return false;
        QStringList candidates;
        QStringList marks;
        QVariantList params;
        for (qint64 c = first; c < first + wanted; ++c) {
            candidates << formatBillNo(format, operatorId(), today(), c);
            marks << QStringLiteral("?");
            params << candidates.last();
        }
        QSet<QString> taken;
        QStringList tables{table};
        // Both tables are read with the same candidates, and a number found in either one is
        // dropped.
        if (const QString kept = keptNumbers(table, fieldName); !kept.isEmpty())
            tables << kept;
        for (const QString &source : std::as_const(tables)) {
            DataPacket held;
            const QString sql = QStringLiteral("SELECT %2 FROM %1 WHERE %2 IN (%3)")
                                    .arg(jet::quoteIdentifier(source), jet::quoteIdentifier(fieldName), marks.join(u','));
            if (!m_query(sql, params, &held, error))
                return false;   // the counter values stay used
            // Both sides are lowered before they are compared, so a stored number that differs
            // only in case still counts as taken.
            for (const Row &row : held.rows)
                taken.insert(row.value(0).toString().toLower());
        }
        for (const QString &candidate : std::as_const(candidates))
            if (!taken.contains(candidate.toLower()))
                numbers->append(candidate);
    }
    return true;
}

bool RecordRoutines::ValueExists(const ValueCheck &check, bool *exists, QString *error)
{
    const bool scoped = !check.scopeField.isEmpty();
    const bool stored = !check.keyField.isEmpty() && !isNull(check.keyValue) && !check.keyValue.toString().isEmpty();
    if (!checkNames({check.table, check.field}, error) || (scoped && !checkNames({check.scopeField}, error))
        || (stored && !checkNames({check.keyField}, error)))
        return false;

    QString sql = QStringLiteral("SELECT Count(*) AS ICount FROM %1 WHERE %2 = ?")
                      .arg(jet::quoteIdentifier(check.table), jet::quoteIdentifier(check.field));
    // Values bind by position: value, scope, key. A further condition has to append its text and
    // its value at the same place in this order.
    QVariantList params = {check.value};
    if (scoped) {
        sql += QStringLiteral(" AND %1 = ?").arg(jet::quoteIdentifier(check.scopeField));
        params << check.scopeValue;
    }
    // A stored record clashes with any other record holding the value; its own row is no clash.
    if (stored) {
        sql += QStringLiteral(" AND %1 <> ?").arg(jet::quoteIdentifier(check.keyField));
        params << check.keyValue;
    }
    DataPacket result;
    if (!m_query(sql, params, &result, error))
        return false;
    *exists = field(result, "ICount").toLongLong() > 0;
    return true;
}

bool RecordRoutines::NextFreeCode(const QString &code, const QString &table, const QString &fieldName, QString *next,
                                  QString *error)
{
    // An empty code still gets a code: the first free number, so the next row is never left without one.
    if (!checkNames({table, fieldName}, error))
        return false;
    // Splits off the trailing digits: "A0099" gives "A" and "0099", and the first candidate is
    // "A0100". In "12B" nothing is split off, so counting starts at "12B1".
    qsizetype split = code.size();
    while (split > 0 && isAsciiDigit(code[split - 1]))
        --split;
    const QString prefix = code.left(split);
    QString digits = code.mid(split);
    // Counts on from the last candidate, one server read for each. Nothing is reserved here,
    // unlike a bill number's counter value.
    for (;;) {
        digits = incrementDigits(digits);
        const QString candidate = prefix + digits;
        bool held = false;
        if (!holds(table, fieldName, candidate, &held, error))
            return false;
        if (!held) {
            *next = candidate;
            return true;
        }
    }
}

// Max over an empty table yields one row holding null, which toLongLong turns into 0.
bool RecordRoutines::MaxKid(qint64 *maxKid, QString *error)
{
    DataPacket result;
    if (!m_query(QStringLiteral("Select Max(KID) as ICount from D_YW"), {}, &result, error))
        return false;
    *maxKid = field(result, "ICount").toLongLong();
    return true;
}

// The group separator is rejected on a copy of the locale, so "1,000" fails where the comma groups
// digits, while "1e3" passes. The isfinite test turns away texts that parse as infinity or
// not-a-number.
bool RecordRoutines::IsNumeric(const QString &text, const QLocale &locale)
{
    if (text.trimmed().isEmpty())
        return false;
    QLocale l = locale;
    l.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double d = l.toDouble(text, &ok);
    return ok && std::isfinite(d);
}

bool RecordRoutines::CanOpenForWrite(const QString &path)
{
    // Never created, never truncated, and a serial port waiting for its carrier does not block.
    bool ok = false;
    if (!path.isEmpty()) {
        // Without O_CREAT a missing file counts as a failure. O_NOCTTY keeps a terminal device
        // from becoming the controlling terminal of the process.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ok = fd >= 0;
        if (ok)
            ::close(fd);
    }
    // An empty path is reported like a failed open. Without a showMessage hook the result is only
    // returned.
    if (!ok && showMessage)
        showMessage(QStringLiteral("1041"));
    return ok;
}
