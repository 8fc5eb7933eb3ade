// Dataset and grid model over 100,000 rows: load, paint every cell, sort, filter, locate, edit, delta.
#include "common/ClientDataSet.h"
#include "common/Currency.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTextStream>

// Builds 100,000 rows in memory and takes one dataset through the work of a grid, printing the
// time of each step. The steps build on one another: the filter runs over the sorted rows, and the
// edits and appends make the change log that the last step reads and merges. Each lap restarts the
// clock, so a step moved or added changes what the next figure covers.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int Rows = 100000;
    QTextStream out(stdout);
    QElapsedTimer t;
    auto lap = [&](const char *what) { out << what << ": " << t.restart() << " ms\n"; out.flush(); };

    DataPacket p;
    auto field = [](const char *name, FieldType type) { FieldDef f; f.name = QString::fromLatin1(name); f.type = type; return f; };
    p.fields = {field("Aut_ID", FieldType::AutoInc), field("Name", FieldType::String), field("Amount", FieldType::Currency),
                field("Paid", FieldType::Boolean), field("Stamp", FieldType::DateTime)};
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0));
    p.rows.reserve(Rows);
    // 7919 shares no factor with 100,000, so each number from 0 to 99,999 appears in one name, in
    // scattered order (row 13 gets 2947), and the sort has real work to do.
    for (int i = 0; i < Rows; ++i)
        p.rows.append({qint64(i + 1), QStringLiteral("Member %1").arg((i * 7919) % Rows),
                       QVariant::fromValue(Currency::fromRaw(qint64(i) * 1234)), i % 3 == 0, base.addSecs(i * 60)});

    t.start();
    ClientDataSet ds;
    ds.setData(p);
    lap("load");

    DataSetModel model(&ds);
    qsizetype chars = 0;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            chars += model.data(model.index(r, c)).toString().size();
    lap("display every cell");

    ds.sort({"Name"});
    lap("sort by name");
    ds.setFilter([](const ClientDataSet &d, int row) { return d.sourceValue(row, 3).toBool(); });
    lap("filter");
    ds.clearFilter();
    ds.locate({"Name"}, {QStringLiteral("member %1").arg(Rows - 1)});
    lap("clear filter and locate");

    for (int i = 0; i < 1000; ++i) {
        // Steps of 97 spread the edits over distinct rows, up to 96,903, which stays inside the
        // data.
        ds.setCurrentRow(i * 97);
        ds.edit();
        ds.setValue(2, i);
        ds.post();
    }
    for (int i = 0; i < 1000; ++i) {
        ds.append();
        ds.setValue(1, QStringLiteral("New %1").arg(i));
        ds.post();
    }
    lap("1000 edits and 1000 appends");
    // Taken before the merge and kept as a copy, as its size is printed afterwards.
    const auto delta = ds.delta();
    ds.mergeChangeLog({});
    lap("delta and merge");
    out << delta.size() << " changes, " << chars << " characters shown\n";
    return 0;
}
