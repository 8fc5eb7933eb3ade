/*
 * Works on the rows of one stored layout through an in-memory dataset. Loading fills that dataset
 * and sets its filter; edits, additions and deletions gather in its change log, and saving hands
 * the resulting delta to the store, then loads afresh. Row numbers passed in count only the rows
 * the filter lets through, so they go stale once a post or a mode change alters the list. Loading
 * comes first, since everything else acts on the rows it brings in.
 */
#include "GridLayoutEditor.h"

#include "GridLayoutStore.h"

const QString GridLayoutEditor::NotNumericMessage = QStringLiteral("不是数字类型，不可以合计操作");

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

GridLayoutEditor::GridLayoutEditor(GridLayoutStore *store, const QString &layoutName, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_layout(layoutName)
{
}

bool GridLayoutEditor::load(QString *error)
{
    DataPacket packet;
    if (!m_store->readPacket(m_layout, &packet, error))
        return false;
    m_rows.setData(packet);
    applyFilter();
    return true;
}

void GridLayoutEditor::applyFilter()
{
    if (m_maintenance) {
        m_rows.clearFilter();
        return;
    }
    m_rows.setFilter([](const ClientDataSet &ds, int source) {
        return ds.sourceValue(source, QStringLiteral("isEdit")).toBool();
    });
}

void GridLayoutEditor::setMaintenance(bool on)
{
    // An open edit is posted before the filter changes, because the new filter may drop the row
    // being edited from the list.
    if (m_rows.state() != ClientDataSet::State::Browse)
        m_rows.post();
    m_maintenance = on;
    applyFilter();
}

bool GridLayoutEditor::setValue(int row, const QString &field, const QVariant &value, QString *message)
{
    if (!m_rows.setCurrentRow(row))
        return false;
    const bool isSum = field.compare(QLatin1String("isSum"), Qt::CaseInsensitive) == 0;
    // Needs the current row set above. With DataType 1, turning isSum on stops here with the row
    // untouched; turning it off passes for any type.
    if (isSum && value.toBool() && m_rows.value(QStringLiteral("DataType")).toInt() != 2) {
        setError(message, NotNumericMessage);
        return false;
    }
    // An edit still open here belongs to the caller: the value joins it and it stays open, even on
    // failure. Otherwise this call opens, posts and, if a value is refused, cancels its own.
    const bool editing = m_rows.state() != ClientDataSet::State::Browse;
    if (!editing && !m_rows.edit())
        return false;
    bool ok = m_rows.setValue(field, value);
    // isFooter goes on in the same edit as isSum, so both are posted together. Clearing isSum
    // leaves isFooter as it was.
    if (ok && isSum && value.toBool())
        ok = m_rows.setValue(QStringLiteral("isFooter"), true);
    if (!ok) {
        setError(message, m_rows.errorString());
        if (!editing)
            m_rows.cancel();
        return false;
    }
    return editing || post(message);
}

bool GridLayoutEditor::post(QString *error)
{
    // With no edit open this succeeds, so callers need not check the state first.
    if (m_rows.state() == ClientDataSet::State::Browse)
        return true;
    if (m_rows.post())
        return true;
    setError(error, m_rows.errorString());
    return false;
}

bool GridLayoutEditor::appendRow()
{
    if (!m_maintenance || !m_rows.append())
        return false;
    // The values the editor shows for a new row are the ones the table would give it.
    m_rows.setValue(QStringLiteral("TableName"), m_layout);
    // Since setValue wants DataType 2 for isSum, a new row cannot be summed until its type is
    // changed.
    m_rows.setValue(QStringLiteral("DataType"), 1);
    m_rows.setValue(QStringLiteral("isEdit"), false);
    m_rows.setValue(QStringLiteral("isShow1"), true);
    m_rows.setValue(QStringLiteral("isCursor"), true);
    for (const char *flag : {"isMoney", "isGridMoney", "isFooter", "isSum", "isCount", "ReadOnly"})
        m_rows.setValue(QLatin1String(flag), false);
    return m_rows.post();
}

bool GridLayoutEditor::deleteRow(int row)
{
    if (!m_maintenance || !m_rows.setCurrentRow(row))
        return false;
    return m_rows.deleteRow();
}

bool GridLayoutEditor::hasChanges() const
{
    // An open edit counts as a change even before it reaches the change log.
    return m_rows.state() != ClientDataSet::State::Browse || m_rows.hasChanges();
}

bool GridLayoutEditor::save(QString *error)
{
    if (!post(error))
        return false;
    if (!m_rows.hasChanges())
        return true;
    // On failure the change log is not merged, so the changes stay held for another try.
    if (!m_store->applyChanges(m_rows.fields(), m_rows.delta(), error))
        return false;
    m_rows.mergeChangeLog();
    // New rows have their keys only in the file.
    return load(error);
}

bool GridLayoutEditor::importFrom(const QString &other, QString *error)
{
    if (other.isEmpty())
        return true;
    if (!post(error))
        return false;
    DataPacket source;
    if (!m_store->readPacket(other, &source, error))
        return false;
    const int fileName = source.indexOf(QStringLiteral("FileName"));
    static const char *const copied[] = {"isEdit", "DataType", "FileTitle", "isShow1", "isCursor",
                                         "ReadOnly", "GridWidth1", "ShowOrder"};

    // The rows listed now, from the first; copying isEdit may take a row out of the list.
    const int ownFileName = m_rows.fieldIndex(QStringLiteral("FileName"));
    QStringList fields;
    for (int r = 0; r < m_rows.rowCount(); ++r)
        fields.append(m_rows.valueAt(r, ownFileName).toString());
    for (const QString &field : std::as_const(fields)) {
        int match = -1, matches = 0;
        for (int s = 0; s < source.rows.size(); ++s) {
            if (source.rows[s].value(fileName).toString().compare(field, Qt::CaseInsensitive) == 0) {
                match = s;
                ++matches;
            }
        }
        // A field found twice gives matches 2 and is skipped, as is one with 0; match is used only
        // when it is the sole hit.
        if (matches != 1)
            continue;
        // Find the row again by its field: an earlier copy may have moved it out of the list.
        if (!m_rows.locate({QStringLiteral("FileName")}, {field}) || !m_rows.edit())
            continue;
        for (const char *name : copied) {
            const int column = source.indexOf(QLatin1String(name));
            // A setting the other layout lacks keeps its present value in this row.
            if (column >= 0)
                m_rows.setValue(QLatin1String(name), source.rows[match].value(column));
        }
        if (!post(error))
            return false;
    }
    // This also writes changes held from before the import, even if no field matched.
    return save(error);
}
