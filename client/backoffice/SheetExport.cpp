#include "SheetExport.h"

#include "client/core/DataGrid.h"
#include "client/core/GridSortModel.h"
#include "common/ClientDataSet.h"

namespace sheets {

bool exportGrid(const DataGrid *grid, const QString &path, QString *error,
                const std::function<bool(int done, int total)> &progress)
{
    const ClientDataSet *ds = grid->dataSet();
    if (!ds) {
        *error = QStringLiteral("没有可以导出的数据。");
        return false;
    }
    QList<SheetColumn> columns;
    QList<int> fieldIndexes;
    for (const DataGrid::Column &c : grid->columns()) {
        const int index = grid->modelColumn(c.field);
        if (!c.visible || index < 0)
            continue;
        columns.append({grid->dataModel()->headerData(index, Qt::Horizontal).toString(), ds->fields()[index].type});
        fieldIndexes.append(index);
    }
    const std::unique_ptr<SheetWriter> writer = SheetWriter::create(path, columns, error);
    if (!writer)
        return false;
    const int total = grid->sortModel() ? grid->sortModel()->rowCount() : ds->rowCount();
    Row values(fieldIndexes.size());
    for (int r = 0; r < total; ++r) {
        const int source = grid->sourceRow(r);
        for (int c = 0; c < fieldIndexes.size(); ++c)
            values[c] = ds->valueAt(source, fieldIndexes[c]);
        if (!writer->writeRow(values)) {
            *error = writer->errorString();
            return false;
        }
        if (progress && r % 500 == 0 && !progress(r, total)) {
            *error = QStringLiteral("导出已取消。");
            return false;
        }
    }
    if (!writer->finish()) {
        *error = writer->errorString();
        return false;
    }
    return true;
}

} // namespace sheets
