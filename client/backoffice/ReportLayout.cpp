/*
 * Turns stored layout rows and report results into what a report view shows: grid columns, chart
 * points, pie slices and groups with sums. Grouping exists in two forms. groupRows() works on rows
 * already loaded and refers to them by row number, so its result holds only while the dataset is
 * unchanged. groupsStatement() and groupRowsStatement() instead wrap the report's own statement,
 * the first for the list of groups and the second for the rows of one group.
 */
#include "ReportLayout.h"

#include "client/grid/LedgerMoney.h"
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QHash>

#include <algorithm>

namespace backoffice {

namespace {

// A missing value counts as 0. Money is asked for first, and only what is not an amount goes
// through the plain conversion, which gives 0 for text that is no number.
double numberOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (const auto money = LedgerMoney::amountOf(value))
        return money->toDouble();
    return value.toDouble();
}

} // namespace

ReportColumns reportColumns(const QList<GridLayoutRow> &rows)
{
    ReportColumns out;
    for (const GridLayoutRow &row : rows) {
        // Hidden rows are left out of everything, including the sums and the titles offered for
        // charts.
        if (!row.show)
            continue;
        DataGrid::Column c;
        c.field = row.fileName;
        c.title = row.userTitle.isEmpty() ? row.fileTitle : row.userTitle;
        // A width of 0 or less keeps the grid's default.
        if (row.width > 0)
            c.width = row.width;
        c.readOnly = true;
        // Count wins over sum in the footer, yet a row with both marks still enters sumFields
        // below.
        c.footer = row.count ? DataGrid::Footer::Count : (row.sum ? DataGrid::Footer::Sum : DataGrid::Footer::None);
        out.columns << c;
        if (row.sum)
            out.sumFields << row.fileName;
        // The stored title is listed, not the user's own, because fieldOfTitle() looks a choice up
        // by the stored title.
        if (row.dataType == GridLayoutRow::NumericType)
            out.valueTitles << row.fileTitle;
        else
            out.labelTitles << row.fileTitle;
    }
    return out;
}

// Searches hidden rows too and compares exactly; if two rows share a title the first one wins.
// Empty when there is none.
QString fieldOfTitle(const QList<GridLayoutRow> &rows, const QString &title)
{
    for (const GridLayoutRow &row : rows)
        if (row.fileTitle == title)
            return row.fileName;
    return {};
}

QList<GridLayoutStore::SeedColumn> seedColumns(const QList<FieldDef> &fields)
{
    QList<GridLayoutStore::SeedColumn> seed;
    for (const FieldDef &f : fields) {
        GridLayoutStore::SeedColumn s;
        s.field = f.name;
        s.title = f.name;
        s.numeric = isNumberType(f.type);
        s.money = f.type == FieldType::Currency;
        s.readOnly = true;
        seed << s;
    }
    return seed;
}

// Rows whose label shows the same text are added into one point, and points stand in the order of
// first appearance: A 10, B 5, A 7 gives A 17, B 5. An unknown field gives no points.
QList<ChartPoint> chartPoints(const ClientDataSet &rows, const QString &labelField, const QString &valueField)
{
    QList<ChartPoint> points;
    const int label = rows.fieldIndex(labelField);
    const int value = rows.fieldIndex(valueField);
    if (label < 0 || value < 0)
        return points;
    const FieldDef &labelDef = rows.fields().at(label);
    // Holds positions rather than pointers, because the list of points may move its items as it
    // grows.
    QHash<QString, qsizetype> at;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString text = DataSetModel::displayText(rows.valueAt(r, label), labelDef);
        const double amount = numberOf(rows.valueAt(r, value));
        const auto found = at.constFind(text);
        if (found != at.constEnd()) {
            points[*found].value += amount;
            continue;
        }
        at.insert(text, points.size());
        points.append({text, amount});
    }
    return points;
}

QList<ChartPoint> pieSlices(const QList<ChartPoint> &points, int slices, const QString &other)
{
    QList<ChartPoint> positive;
    // A pie cannot show zero or negative shares, so these are dropped and do not enter the rest
    // either.
    for (const ChartPoint &p : points)
        if (p.value > 0)
            positive << p;
    if (positive.size() <= slices)
        return positive;
    std::stable_sort(positive.begin(), positive.end(),
                     [](const ChartPoint &a, const ChartPoint &b) { return a.value > b.value; });
    // One slice is kept for the rest. With 50, 20, 10 and 5 and three slices, 50 and 20 stay and
    // the rest is 15. If the points fit, they were returned above in their original order.
    QList<ChartPoint> out = positive.mid(0, qMax(0, slices - 1));
    ChartPoint rest{other, 0};
    for (qsizetype i = out.size(); i < positive.size(); ++i)
        rest.value += positive.at(i).value;
    out << rest;
    return out;
}

QList<ReportGroup> groupRows(const ClientDataSet &rows, const QString &field, const QStringList &sumFields)
{
    QList<ReportGroup> groups;
    const int column = rows.fieldIndex(field);
    if (column < 0)
        return groups;
    struct Sum
    {
        int index;
        FieldType type;
    };
    QList<Sum> sums;
    // Names that the result lacks, and columns that are not numbers, are left out, so a group may
    // have fewer sums than were asked for.
    for (const QString &name : sumFields) {
        const int i = rows.fieldIndex(name);
        if (i >= 0 && isNumberType(rows.fields().at(i).type))
            sums.append({i, rows.fields().at(i).type});
    }
    const FieldDef &def = rows.fields().at(column);
    QHash<QString, int> byText;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QVariant v = rows.valueAt(r, column);
        // Rows are grouped by the text they show, so values that look alike share a group, which
        // keeps the value of its first row.
        const QString key = v.isNull() ? QString() : DataSetModel::displayText(v, def);
        auto found = byText.constFind(key);
        int g;
        if (found == byText.cend()) {
            g = int(groups.size());
            byText.insert(key, g);
            ReportGroup group;
            group.value = v;
            groups << group;
        } else {
            g = *found;
        }
        groups[g].rows << r;
    }
    for (ReportGroup &group : groups) {
        for (const Sum &s : std::as_const(sums)) {
            const QString &name = rows.fields().at(s.index).name;
            // Each type adds up in its own kind: money in Currency and whole numbers in qint64, so
            // neither picks up the rounding of a double. A group with only missing values gets 0.
            Currency money;
            qint64 whole = 0;
            double real = 0;
            for (int r : std::as_const(group.rows)) {
                const QVariant v = rows.valueAt(r, s.index);
                if (!v.isValid() || v.isNull())
                    continue;
                if (s.type == FieldType::Currency) {
                    if (const auto a = LedgerMoney::amountOf(v))
                        money += *a;
                } else if (s.type == FieldType::Float) {
                    real += v.toDouble();
                } else {
                    whole += v.toLongLong();
                }
            }
            group.sums.insert(name, s.type == FieldType::Currency ? QVariant::fromValue(money)
                                    : s.type == FieldType::Float  ? QVariant(real)
                                                                  : QVariant(whole));
        }
    }
    // Numbers in their order, text as the shop's language sorts it; the rows without a value first.
    const bool numeric = isNumberType(def.type);
    // Two missing values compare as equal, as the sort's strict order requires. Numbers go by
    // value, so 9 stands before 10, which text order would reverse.
    std::stable_sort(groups.begin(), groups.end(), [numeric](const ReportGroup &a, const ReportGroup &b) {
        if (a.value.isNull() || b.value.isNull())
            return a.value.isNull() && !b.value.isNull();
        if (numeric)
            return numberOf(a.value) < numberOf(b.value);
        return QString::localeAwareCompare(a.value.toString(), b.value.toString()) < 0;
    });
    return groups;
}

namespace {

// A result column's name as the statement writes it: quoted, whatever it holds.
QString quoted(const QString &name)
{
    QString inner = name;
    // A quote inside the name is doubled, so a"b becomes "a""b" and the name cannot end early.
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

} // namespace

SqlCondition groupsStatement(const SqlCondition &report, const QString &field, const QStringList &sumFields)
{
    QStringList columns{quoted(field), QStringLiteral("count(*) as ") + quoted(QLatin1String(GroupRowsColumn))};
    // The grouping field is already a column; summing it as well would give two columns of the
    // same name.
    for (const QString &name : sumFields)
        if (name.compare(field, Qt::CaseInsensitive) != 0)
            columns << QStringLiteral("sum(%1) as %1").arg(quoted(name));
    SqlCondition out;
    // All three texts go in through one arg() call, which does not look for markers in what it
    // inserts. With chained calls, a pattern such as '%1%' in the report's own text would be
    // replaced.
    out.text = QStringLiteral("select %1 from (%2) as qm_report group by %3 order by %3")
                   .arg(columns.join(QStringLiteral(", ")), report.text.trimmed(), quoted(field));
    // The report's question marks stand inside the subselect in their old order, so its parameters
    // carry over unchanged.
    out.params = report.params;
    return out;
}

SqlCondition groupRowsStatement(const SqlCondition &report, const QString &field, const QVariant &value)
{
    SqlCondition out;
    out.params = report.params;
    // In SQL "= null" matches no row, so the group without a value needs "is null" and takes no
    // parameter.
    const bool empty = !value.isValid() || value.isNull();
    out.text = QStringLiteral("select * from (%1) as qm_report where %2 %3")
                   .arg(report.text.trimmed(), quoted(field), empty ? QStringLiteral("is null") : QStringLiteral("= ?"));
    if (!empty)
        out.params << value;
    return out;
}

} // namespace backoffice
