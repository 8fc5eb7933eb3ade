/*
 * Writes query results or a grid's rows to a spreadsheet file through a SheetWriter. exportGrid()
 * picks the visible columns, then either hands a partly read remote list to exportQuery(), which
 * reads the whole query again with its own cursor, or walks the rows already in memory. Both paths
 * send their rows through RowSink, which counts them, reports progress and passes on the writer's
 * errors. The error pointer must not be null, because it is written without a check.
 */
#include "SheetExport.h"

#include "client/core/UDM.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridSortModel.h"
#include "common/ClientDataSet.h"
#include "common/ServerConnection.h"

namespace sheets {

namespace {

// The size of the first page and of each later fetch.
constexpr int PageRows = 2000;

// Writes rows one after another and keeps the count and the progress.
class RowSink
{
public:
    // Keeps the progress callback by reference and the writer as a plain pointer, so both must
    // outlive the sink.
    RowSink(SheetWriter *writer, const ExportProgress &progress, qint64 total, QString *error)
        : m_writer(writer), m_progress(progress), m_total(total), m_error(error)
    {
    }
    bool write(const Row &values)
    {
        if (!m_writer->writeRow(values)) {
            *m_error = m_writer->errorString();
            return false;
        }
        ++m_done;
        // Asked after every 500th row: an export of 1200 rows calls it at 500 and at 1000. An
        // empty callback is skipped.
        if (m_progress && m_done % 500 == 0 && !m_progress(m_done, m_total)) {
            *m_error = QStringLiteral("导出已取消。");
            return false;
        }
        return true;
    }
    bool finish(qint64 *written)
    {
        if (!m_writer->finish()) {
            *m_error = m_writer->errorString();
            return false;
        }
        // The count is handed out only once the writer has finished; a failed or cancelled export
        // leaves *written as it was.
        if (written)
            *written = m_done;
        return true;
    }

private:
    SheetWriter *m_writer;
    const ExportProgress &m_progress;
    qint64 m_total;
    QString *m_error;
    qint64 m_done = 0;
};

} // namespace

bool exportQuery(ServerConnection *connection, const QString &provider, const QString &sql, const QVariantList &params,
                 const QStringList &fields, const QStringList &titles, const QString &path, QString *error,
                 const ExportProgress &progress, qint64 total, qint64 *written)
{
    ServerConnection::OpenOptions options;
    options.pageSize = PageRows;
    DataPacket page;
    ServerConnection::Page cursor;
    if (!connection->open(provider, sql, params, options, &page, &cursor, error))
        return false;
    // Gives back the server's cursor when the export stops early. It passes no error pointer, so
    // the reason already in *error is kept.
    auto endCursor = [&] {
        if (cursor.cursor)
            connection->closeCursor(cursor.cursor, nullptr);
    };
    QList<int> indexes;
    QList<SheetColumn> columns;
    for (int c = 0; c < fields.size(); ++c) {
        // A field the result lacks keeps its place as an empty text column, so the other columns
        // stay under their own titles. A missing title falls back to the field name.
        const int index = page.indexOf(fields[c]);
        indexes.append(index);
        columns.append({titles.value(c, fields[c]), index >= 0 ? page.fields[index].type : FieldType::String});
    }
    // Created only after the query has opened, because the column types come from its first page.
    const std::unique_ptr<SheetWriter> writer = SheetWriter::create(path, columns, error);
    if (!writer) {
        endCursor();
        return false;
    }
    RowSink sink(writer.get(), progress, total, error);
    Row values(indexes.size());
    for (;;) {
        for (const Row &row : std::as_const(page.rows)) {
            for (int c = 0; c < indexes.size(); ++c)
                values[c] = indexes[c] >= 0 ? row.value(indexes[c]) : QVariant();
            if (!sink.write(values)) {
                endCursor();
                return false;
            }
        }
        page.rows.clear();
        // A cursor of 0 means that the page just written was the last. The test follows the
        // writing, so a result that fits in the first page is written without any fetch.
        if (!cursor.cursor)
            break;
        if (!connection->fetch(&cursor.cursor, page.fields, PageRows, &page.rows, error))
            return false;
    }
    return sink.finish(written);
}

bool exportGrid(const DataGrid *grid, const QString &path, QString *error, const ExportProgress &progress,
                qint64 *written)
{
    const ClientDataSet *ds = grid->dataSet();
    if (!ds) {
        *error = QStringLiteral("没有可以导出的数据。");
        return false;
    }
    QList<SheetColumn> columns;
    QStringList fields;
    QList<int> fieldIndexes;
    for (const DataGrid::Column &c : grid->columns()) {
        // Hidden columns and those without a field in the dataset are left out.
        const int index = grid->modelColumn(c.field);
        if (!c.visible || index < 0)
            continue;
        columns.append({grid->dataModel()->headerData(index, Qt::Horizontal).toString(), ds->fields()[index].type});
        // The dataset's own field names, since exportQuery() looks them up in the query's result.
        fields.append(ds->fields()[index].name);
        fieldIndexes.append(index);
    }

    const auto *remote = qobject_cast<const TRemoteDataSet *>(ds);
    if (ds->isPartial() && remote && remote->dm() && remote->dm()->SocketCon) {
        // A list read a page at a time: every row of its query, read by a cursor of the export's
        // own, in the order the server gives the list; the list keeps only what it showed.
        qint64 total = -1;
        // The count serves only the progress display; it starts at -1, which ExportProgress takes
        // as unknown.
        ds->sourceCount(&total);
        QStringList titles;
        for (const SheetColumn &c : std::as_const(columns))
            titles.append(c.title);
        return exportQuery(remote->dm()->SocketCon, remote->ProviderName, remote->CommandText, remote->Params, fields, titles,
                           path, error, progress, total, written);
    }

    const std::unique_ptr<SheetWriter> writer = SheetWriter::create(path, columns, error);
    if (!writer)
        return false;
    const int total = grid->sortModel() ? grid->sortModel()->rowCount() : ds->rowCount();
    RowSink sink(writer.get(), progress, total, error);
    Row values(fieldIndexes.size());
    for (int r = 0; r < total; ++r) {
        // r is a position in the grid. sourceRow() turns it into the dataset's row; reading the
        // dataset by r would lose the grid's sorting.
        const int source = grid->sourceRow(r);
        for (int c = 0; c < fieldIndexes.size(); ++c)
            values[c] = ds->valueAt(source, fieldIndexes[c]);
        if (!sink.write(values))
            return false;
    }
    return sink.finish(written);
}

} // namespace sheets
