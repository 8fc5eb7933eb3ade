/*
 * Holds a table in memory, lets one row at a time be edited in a buffer, and logs the changes so
 * they can be sent, merged or undone. Rows sit in m_records in data order; m_view lists the record
 * indexes shown after filter and sort, and m_current is a position in m_view, so a source index
 * and a visible row are different numbers. An edit goes from append(), insert() or edit() through
 * setValue() to post() or cancel(). A posted change stays logged until mergeChangeLog() settles it
 * or a revert undoes it. DataSetModel turns the dataset's paired signals into Qt model
 * notifications.
 */
#include "ClientDataSet.h"

#include "Currency.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace {

// An unset QVariant and a typed null both count as null, so a cell padded in by a resize is
// treated like a null that was read.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Values of one field compare equal also when they share storage: nested datasets have no
// value comparison, and an untouched one must not count as a change.
bool sameFieldValue(const QVariant &a, const QVariant &b)
{
    return sameValue(a, b) || (a.isValid() && b.isValid() && a.metaType() == b.metaType() && a.constData() == b.constData());
}

// A value already held as Currency is read in place; anything else goes through the same coercion
// that setValue() uses.
Currency currencyOf(const QVariant &v)
{
    if (v.metaType().id() == qMetaTypeId<Currency>())
        return *static_cast<const Currency *>(v.constData());
    return coerceValue(v, FieldType::Currency).value<Currency>();
}

// Needs only operator<, so it serves every type compared below; two values of which neither is
// less count as equal.
template <typename T>
int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Order of two values of one field: null first, text without regard to case.
int compareValues(const QVariant &a, const QVariant &b, FieldType type)
{
    const bool aNull = isNull(a), bNull = isNull(b);
    // Two nulls are equal, which lets locate() find a null field by a null value. A single null
    // sorts first, or last when compareRows() turns the sign round for a descending field.
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    switch (type) {
    case FieldType::String:
    case FieldType::Memo:
        // Two real strings are compared in place, sparing the copies toString() would make for
        // each comparison of a sort.
        if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
            return QString::compare(*static_cast<const QString *>(a.constData()),
                                    *static_cast<const QString *>(b.constData()), Qt::CaseInsensitive);
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return threeWay(a.toLongLong(), b.toLongLong());
    case FieldType::Float:
        return threeWay(a.toDouble(), b.toDouble());
    case FieldType::Currency:
        return threeWay(currencyOf(a), currencyOf(b));
    case FieldType::Boolean:
        return threeWay(a.toBool(), b.toBool());
    case FieldType::DateTime:
        return threeWay(a.toDateTime(), b.toDateTime());
    case FieldType::Blob:
        return threeWay(a.toByteArray(), b.toByteArray());
    // Nested datasets have no order, so they leave the rows as they stand. Because 0 also reads as
    // equal, locate() has to rule this type out itself.
    case FieldType::DataSet:
        return 0;
    }
    return 0;
}

QString fieldNotFound(const QString &name)
{
    return QStringLiteral("Field '%1' not found").arg(name);
}

} // namespace

// ClientDataSet

ClientDataSet::ClientDataSet(QObject *parent)
    : QObject(parent)
{
}

// Replaces the whole content. An edit in progress and the logged changes are dropped, not posted,
// and the source totals are forgotten until setSourceTotals() is called again. Filter and sort
// fields survive, since rebuildView() applies them to the new rows.
void ClientDataSet::setData(const DataPacket &packet, Fetcher fetcher, Fetcher earlier)
{
    // Remembered here because m_state is reset below, while stateChanged may only go out once the
    // new rows are in place.
    const bool wasEditing = m_state != State::Browse;
    emit aboutToReset();
    m_fetcher = std::move(fetcher);
    m_earlier = std::move(earlier);
    m_hasSourceCount = false;
    m_sourceCount = 0;
    m_sourceSums.clear();
    m_fields = packet.fields;
    m_records.clear();
    m_records.reserve(packet.rows.size());
    const qsizetype width = m_fields.size();
    for (const Row &row : packet.rows) {
        Record r;
        r.current = row;
        if (r.current.size() != width)
            r.current.resize(width);   // a short row reads null, never out of range
        m_records.append(std::move(r));
    }
    m_state = State::Browse;
    m_buffer.clear();
    m_editRecord = -1;
    m_seq = 0;
    m_error.clear();
    m_view.clear();
    rebuildView();
    m_current = m_view.isEmpty() ? -1 : 0;
    m_eof = m_view.isEmpty();
    emit dataReset();
    if (wasEditing)
        emit stateChanged(m_state);
    emit currentChanged(m_current);
}

void ClientDataSet::clear()
{
    setData(DataPacket{});
}

// Returns rows in data order whatever the filter or sort. Values still in the edit buffer are not
// included, and a new row not yet posted is left out.
DataPacket ClientDataSet::data() const
{
    DataPacket packet;
    packet.fields = m_fields;
    packet.rows.reserve(m_records.size());
    for (const Record &r : m_records)
        if (!r.deleted && r.posted)
            packet.rows.append(r.current);
    return packet;
}

int ClientDataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

FieldDef *ClientDataSet::field(const QString &name)
{
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : &m_fields[i];
}

// Shared by both fetch directions; which picks the member to call. The fetcher is cleared when it
// reports no more rows, and also when it fails, so an empty member means that direction is not
// asked again until setData() supplies a new one.
bool ClientDataSet::pull(Fetcher ClientDataSet::*which, QList<Row> *rows, QString *error)
{
    bool more = false;
    QString why;
    // The fetcher may be replaced (the dataset reopened) by whoever hears of a failure.
    Fetcher fetcher = this->*which;
    if (!fetcher(rows, &more, &why)) {
        // Cleared before fetchFailed goes out: a listener may reopen the dataset and install a new
        // fetcher, which clearing afterwards would wipe.
        this->*which = {};
        m_error = why;
        if (error)
            *error = why;
        emit fetchFailed(why);
        return false;
    }
    if (!more)
        this->*which = {};
    return true;
}

// Adds the next batch behind the existing records, so no source index changes. Only rows passing
// the filter enter the view, at its end even when the view is sorted. True also means there was
// nothing to fetch; false is a failed fetch.
bool ClientDataSet::fetchMore(QString *error)
{
    if (!m_fetcher)
        return true;
    QList<Row> rows;
    if (!pull(&ClientDataSet::m_fetcher, &rows, error))
        return false;
    if (rows.isEmpty())
        return true;

    const qsizetype width = m_fields.size();
    const int firstSource = int(m_records.size());
    for (Row &row : rows) {
        Record r;
        r.current = std::move(row);
        if (r.current.size() != width)
            r.current.resize(width);
        m_records.append(std::move(r));
    }
    QList<int> shown;
    for (int source = firstSource; source < m_records.size(); ++source)
        if (passesFilter(source))
            shown.append(source);
    // A batch can be filtered out completely. The records are kept, but no row signals are sent
    // because the view has not changed.
    if (shown.isEmpty())
        return true;
    const int first = int(m_view.size());
    const int last = first + int(shown.size()) - 1;
    emit rowsAboutToBeAppended(first, last);
    m_view.append(shown);
    // An empty view had no current row, so its first arrival becomes current; the announcement
    // waits for flushCurrent(), after rowsAppended.
    if (m_current < 0) {
        m_current = 0;
        m_currentDirty = true;
    }
    emit rowsAppended(first, last);
    flushCurrent();
    return true;
}

// Adds a batch in front of the existing records. Everything that holds a source index or a visible
// row must move along: m_view, m_editRecord, m_returnRow and m_current. An edit in progress
// therefore stays on its record.
bool ClientDataSet::fetchEarlier(QString *error)
{
    if (!m_earlier)
        return true;
    QList<Row> rows;
    if (!pull(&ClientDataSet::m_earlier, &rows, error))
        return false;
    if (rows.isEmpty())
        return true;

    // They come nearest first: the last of them is the list's first row now.
    const qsizetype width = m_fields.size();
    const int count = int(rows.size());
    QList<Record> added;
    added.reserve(count);
    // Walked backwards to restore list order: with a list starting at 10 and rows arriving as 9,
    // 8, 7, the records become 7, 8, 9, 10.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        Record r;
        r.current = std::move(*it);
        if (r.current.size() != width)
            r.current.resize(width);
        added.append(std::move(r));
    }
    m_records = added + m_records;
    // Done before the filter check and even if no new row is shown, because the old records have
    // moved by count either way: after 3 rows arrive, source 0 is source 3.
    for (int &source : m_view)
        source += count;
    if (m_editRecord >= 0)
        m_editRecord += count;
    QList<int> shown;
    for (int source = 0; source < count; ++source)
        if (passesFilter(source))
            shown.append(source);
    if (shown.isEmpty())
        return true;
    const int last = int(shown.size()) - 1;
    emit rowsAboutToBeAppended(0, last);
    m_view = shown + m_view;
    // A cancelled insert goes back to m_returnRow, so that row has to shift too. The value -1,
    // meaning no row was current, stays as it is.
    if (m_returnRow >= 0)
        m_returnRow += int(shown.size());
    // The same record stays current under a new number: with 2 rows shown in front, row 0 becomes
    // row 2. That is a new position for listeners, hence the dirty flag.
    m_current = m_current < 0 ? 0 : m_current + int(shown.size());
    m_currentDirty = true;
    emit rowsAppended(0, last);
    flushCurrent();
    return true;
}

// Loops on the fetchers themselves, which pull() clears when a direction is exhausted. A batch
// without rows does not end the loop as long as its fetcher reports more.
bool ClientDataSet::fetchAll(QString *error)
{
    while (m_fetcher)
        if (!fetchMore(error))
            return false;
    while (m_earlier)
        if (!fetchEarlier(error))
            return false;
    return true;
}

// Stores totals supplied from outside; they are not worked out from the rows held here and do not
// follow edits. Names are lowered so that sourceSum() finds them in any case.
void ClientDataSet::setSourceTotals(bool hasCount, qint64 count, const QHash<QString, QVariant> &sums)
{
    m_hasSourceCount = hasCount;
    m_sourceCount = count;
    m_sourceSums.clear();
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        m_sourceSums.insert(it.key().toLower(), it.value());
    emit totalsChanged();
}

// When the count is unknown it returns false and leaves *count untouched.
bool ClientDataSet::sourceCount(qint64 *count) const
{
    if (m_hasSourceCount)
        *count = m_sourceCount;
    return m_hasSourceCount;
}

bool ClientDataSet::sourceSum(const QString &fieldName, QVariant *sum) const
{
    const auto it = m_sourceSums.constFind(fieldName.toLower());
    if (it == m_sourceSums.cend())
        return false;
    *sum = *it;
    return true;
}

int ClientDataSet::rowCount() const
{
    return int(m_view.size());
}

// Translates a visible row to a record index. Any row outside the view, including the -1 of an
// empty dataset, gives -1, which callers test for.
int ClientDataSet::sourceIndex(int visibleRow) const
{
    return visibleRow >= 0 && visibleRow < m_view.size() ? m_view[visibleRow] : -1;
}

bool ClientDataSet::setCurrentRow(int row)
{
    if (row < 0 || row >= m_view.size())
        return false;
    // Choosing the row that is already current does not post its edit; it only clears the end
    // mark. Moving to another row posts first, and a refused post keeps the cursor where it is.
    if (row == m_current) {
        m_eof = false;
        return true;
    }
    if (!checkBrowseMode())
        return false;
    m_current = row;
    m_eof = false;
    emit currentChanged(m_current);
    return true;
}

bool ClientDataSet::first()
{
    if (!checkBrowseMode())
        return false;
    if (m_view.isEmpty()) {
        m_eof = true;
        return false;
    }
    return setCurrentRow(0);
}

// Moves one row on, posting a pending edit first. Running past the last row keeps the cursor there
// and sets m_eof, so a loop should test atEnd() or the return value, not the row number.
bool ClientDataSet::next()
{
    if (!checkBrowseMode())
        return false;
    // A walk over the rows goes on into the rows not fetched yet.
    while (m_current + 1 >= m_view.size() && m_fetcher)
        if (!fetchMore())
            break;
    if (m_current + 1 >= m_view.size()) {
        m_eof = true;
        return false;
    }
    return setCurrentRow(m_current + 1);
}

bool ClientDataSet::atEnd() const
{
    return m_eof || m_view.isEmpty();
}

QVariant ClientDataSet::value(const QString &fieldName) const
{
    const int i = fieldIndex(fieldName);
    if (i < 0)
        qWarning() << "ClientDataSet: no field" << fieldName;
    return value(i);
}

QVariant ClientDataSet::value(int fieldIndex) const
{
    return valueAt(m_current, fieldIndex);
}

// The row under edit is read from m_buffer, so a view shows typed values before they are posted.
// Other rows come from their records.
QVariant ClientDataSet::valueAt(int row, int fieldIndex) const
{
    const int source = sourceIndex(row);
    if (source < 0 || fieldIndex < 0 || fieldIndex >= m_fields.size())
        return {};
    if (m_state != State::Browse && source == m_editRecord)
        return m_buffer.value(fieldIndex);
    return m_records[source].current.value(fieldIndex);
}

// Reads the record by source index, past filter, sort and edit buffer. A filter predicate, which
// gets a source index, thus judges posted values and can read rows that are not visible.
QVariant ClientDataSet::sourceValue(int sourceRow, int fieldIndex) const
{
    if (sourceRow < 0 || sourceRow >= m_records.size())
        return {};
    return m_records[sourceRow].current.value(fieldIndex);
}

QVariant ClientDataSet::sourceValue(int sourceRow, const QString &fieldName) const
{
    return sourceValue(sourceRow, fieldIndex(fieldName));
}

// Gives the value as it was before any logged change: the original for a modified row, nothing for
// an inserted one. For an unchanged row the record itself is the old value, even while it is being
// edited.
QVariant ClientDataSet::oldValue(const QString &fieldName) const
{
    const int i = fieldIndex(fieldName);
    const int source = sourceIndex(m_current);
    if (source < 0 || i < 0)
        return {};
    const Record &r = m_records[source];
    switch (r.status) {
    case RowStatus::Inserted:
        return {};
    case RowStatus::Modified:
        return r.original.value(i);
    case RowStatus::Unchanged:
        break;
    }
    return r.current.value(i);
}

bool ClientDataSet::setValue(const QString &fieldName, const QVariant &value)
{
    const int i = fieldIndex(fieldName);
    if (i < 0) {
        m_error = fieldNotFound(fieldName);
        return false;
    }
    return setValue(i, value);
}

// Writes to the buffer only, so the record and the change log stay untouched until post(). A value
// that cannot be converted is refused with m_error set, and the buffer keeps its former value.
bool ClientDataSet::setValue(int fieldIndex, const QVariant &value)
{
    if (fieldIndex < 0 || fieldIndex >= m_fields.size()) {
        m_error = fieldNotFound(QString::number(fieldIndex));
        return false;
    }
    const FieldDef &f = m_fields[fieldIndex];
    if (m_state == State::Browse) {
        m_error = QStringLiteral("Dataset not in edit or insert mode");
        return false;
    }
    if (f.readOnly) {
        m_error = QStringLiteral("Field '%1' cannot be modified").arg(f.name);
        return false;
    }
    bool ok = false;
    const QVariant coerced = coerceValue(value, f.type, &ok);
    if (!ok) {
        m_error = QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                      .arg(value.toString(), fieldTypeName(f.type), f.name);
        return false;
    }
    m_buffer[fieldIndex] = coerced;
    emit rowChanged(m_current);
    return true;
}

void ClientDataSet::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// Brings m_current back into the view and sends at most one currentChanged for all the moves of an
// operation. Callers run it last, when records, view and state agree, because listeners may read
// the dataset straight away.
void ClientDataSet::flushCurrent()
{
    if (m_current >= m_view.size())
        m_current = int(m_view.size()) - 1;
    if (m_current < 0 && !m_view.isEmpty())
        m_current = 0;
    if (m_currentDirty) {
        // Cleared before the signal, so that a listener which triggers another flush does not
        // announce the same move again.
        m_currentDirty = false;
        emit currentChanged(m_current);
    }
}

// Gate for operations that leave the current row: a pending edit is posted, and false means it was
// refused and is still open. Browse is tested first because post() itself fails in that state.
bool ClientDataSet::checkBrowseMode()
{
    return m_state == State::Browse || post();
}

bool ClientDataSet::passesFilter(int source) const
{
    return !m_filter || m_filter(*this, source);
}

// Returns -1 for a record that is filtered out or deleted.
int ClientDataSet::viewPosOf(int source) const
{
    // Mostly asked about the current row; spare large views the search.
    if (m_current >= 0 && m_current < m_view.size() && m_view[m_current] == source)
        return m_current;
    return int(m_view.indexOf(source));
}

// Puts a record in at source and shows it at viewPos. Later records move up by one, so their
// entries in m_view must too: inserting source 2 into the view 0, 1, 2, 3 first gives 0, 1, 3, 4
// and then takes in the 2. Adding at the end of m_records needs no renumbering.
void ClientDataSet::insertRecord(int source, int viewPos, const Record &record)
{
    emit rowsAboutToBeInserted(viewPos);
    if (source < m_records.size())
        for (int &v : m_view)
            if (v >= source)
                ++v;
    if (m_editRecord >= source)
        ++m_editRecord;
    m_records.insert(source, record);
    m_view.insert(viewPos, source);
    if (m_current >= viewPos) {
        ++m_current;
        m_currentDirty = true;
    }
    emit rowsInserted(viewPos);
}

// Takes a row out of the view only; its record stays in m_records, as a deleted or filtered row
// needs.
void ClientDataSet::hideViewRow(int viewRow)
{
    emit rowsAboutToBeRemoved(viewRow);
    m_view.remove(viewRow);
    if (m_current >= viewRow)
        m_currentDirty = true;   // moved up, or another row took its place
    // The row that moves up becomes current, or the one before it if the last was removed. With 3
    // rows, removing current row 1 leaves 1; removing current row 2 gives 1; removing the only row
    // gives -1.
    if (m_current > viewRow || (m_current == viewRow && m_current >= m_view.size()))
        --m_current;
    emit rowsRemoved(viewRow);
}

// Drops the record for good. The row is hidden first, while the view still holds its index; then
// the indexes above source close the gap.
void ClientDataSet::removeRecord(int source)
{
    const int viewRow = viewPosOf(source);
    if (viewRow >= 0)
        hideViewRow(viewRow);
    m_records.remove(source);
    for (int &v : m_view)
        if (v > source)
            --v;
    if (m_editRecord > source)
        --m_editRecord;
}

void ClientDataSet::showRecord(int source)
{
    // In data order the row goes back between its neighbours; a sorted view takes it at the end.
    int pos = int(m_view.size());
    // Without a sort the view is in ascending source order, which the binary search relies on:
    // source 2 goes into 0, 1, 4 at position 2.
    if (m_sortIndexes.isEmpty())
        pos = int(std::lower_bound(m_view.cbegin(), m_view.cend(), source) - m_view.cbegin());
    emit rowsAboutToBeInserted(pos);
    m_view.insert(pos, source);
    if (m_current >= pos) {
        ++m_current;
        m_currentDirty = true;
    }
    if (m_current < 0) {
        m_current = pos;
        m_currentDirty = true;
    }
    emit rowsInserted(pos);
}

// Brings the view in line with a record after a post or revert. The row is hidden if it no longer
// passes the filter, shown if it now does, and otherwise just reported as changed. A deleted
// record stays hidden whatever the filter says.
void ClientDataSet::refreshVisibility(int source)
{
    const int viewRow = viewPosOf(source);
    const bool wanted = !m_records[source].deleted && passesFilter(source);
    if (viewRow >= 0 && !wanted)
        hideViewRow(viewRow);
    else if (viewRow < 0 && wanted)
        showRecord(source);
    else if (viewRow >= 0)
        emit rowChanged(viewRow);
}

// Opens a new null row, at the end or before the current row, and enters Insert state. The row is
// shown at once without asking the filter, which is applied when it is posted.
bool ClientDataSet::addRow(bool atEnd)
{
    if (m_fields.isEmpty()) {
        m_error = QStringLiteral("Dataset has no fields");
        return false;
    }
    if (!checkBrowseMode())
        return false;
    int viewPos = int(m_view.size());
    int source = int(m_records.size());
    if (!atEnd && m_current >= 0) {
        viewPos = m_current;
        source = m_view[m_current];
    }
    // Kept for cancel(), which puts the cursor back on this row; insertRecord() and the lines
    // after it overwrite m_current.
    m_returnRow = m_current;
    Record r;
    r.current = Row(m_fields.size());
    r.status = RowStatus::Inserted;
    // An unposted row is in m_records but not in data(), delta() or the change counts, so
    // cancelling it leaves no trace there.
    r.posted = false;
    insertRecord(source, viewPos, r);
    m_current = viewPos;
    m_currentDirty = true;
    m_eof = false;
    m_buffer = r.current;
    m_editRecord = source;
    setState(State::Insert);
    flushCurrent();
    return true;
}

bool ClientDataSet::append()
{
    return addRow(true);
}

bool ClientDataSet::insert()
{
    return addRow(false);
}

// Copies the current row into the buffer. A call during an edit or insert just returns true and
// keeps what has been typed.
bool ClientDataSet::edit()
{
    if (m_state != State::Browse)
        return true;
    const int source = sourceIndex(m_current);
    if (source < 0) {
        m_error = QStringLiteral("Cannot perform this operation on an empty dataset");
        return false;
    }
    m_buffer = m_records[source].current;
    m_editRecord = source;
    setState(State::Edit);
    return true;
}

bool ClientDataSet::sameRow(const Row &a, const Row &b) const
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameFieldValue(a[i], b[i]))
            return false;
    return true;
}

// Checks the whole buffer, then writes it to the record and returns to Browse. On any refusal the
// record is untouched and the edit stays open, so the caller can correct the value or call
// cancel().
bool ClientDataSet::post()
{
    if (m_state == State::Browse) {
        m_error = QStringLiteral("Dataset not in edit or insert mode");
        return false;
    }
    Record &r = m_records[m_editRecord];
    for (int i = 0; i < m_fields.size(); ++i) {
        const FieldDef &f = m_fields[i];
        // The database numbers a new row itself.
        if (f.required && f.type != FieldType::AutoInc && isNull(m_buffer[i])) {
            m_error = QStringLiteral("Field '%1' must have a value").arg(f.name);
            return false;
        }
        // In an edit only changed fields are converted again, so untouched values keep their
        // storage and sameRow() still sees them as equal.
        if (m_state == State::Insert || !sameFieldValue(m_buffer[i], r.current.value(i))) {
            bool ok = false;
            const QVariant coerced = coerceValue(m_buffer[i], f.type, &ok);
            if (!ok) {
                m_error = QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                              .arg(m_buffer[i].toString(), fieldTypeName(f.type), f.name);
                return false;
            }
            m_buffer[i] = coerced;
        }
    }

    // A new row is logged even if nothing was filled in. An edit that changed nothing skips both
    // branches and logs nothing.
    if (m_state == State::Insert) {
        r.current = m_buffer;
        r.posted = true;
        r.changeSeq = ++m_seq;
    } else if (!sameRow(m_buffer, r.current)) {
        switch (r.status) {
        // A row that is itself new stays one insert with its latest values, at its old place in
        // the order of changes.
        case RowStatus::Inserted:
            r.current = m_buffer;
            break;
        case RowStatus::Unchanged:
            // The first change saves the values as read. Later edits leave them alone, so a field
            // going 10, 12, 15 is reported as 10 to 15.
            r.original = r.current;
            r.current = m_buffer;
            r.status = RowStatus::Modified;
            r.changeSeq = ++m_seq;
            break;
        case RowStatus::Modified:
            r.current = m_buffer;
            // Back to what was read: nothing left to write.
            if (sameRow(r.current, r.original)) {
                r.original.clear();
                r.status = RowStatus::Unchanged;
                r.changeSeq = 0;
            }
            break;
        }
    }
    const int source = m_editRecord;
    m_buffer.clear();
    m_editRecord = -1;
    m_error.clear();
    // The state goes back to Browse before the visibility check, so that listeners read the posted
    // record and not the emptied buffer.
    setState(State::Browse);
    refreshVisibility(source);
    flushCurrent();
    return true;
}

// Drops the buffer. A cancelled insert also removes its record and returns to the row that was
// current before; a cancelled edit only has the row redrawn from its record. In Browse state it
// does nothing.
void ClientDataSet::cancel()
{
    if (m_state == State::Browse)
        return;
    const int source = m_editRecord;
    const bool inserting = m_state == State::Insert;
    m_buffer.clear();
    m_editRecord = -1;
    m_state = State::Browse;   // announced once the rows are consistent again
    if (inserting) {
        removeRecord(source);
        // Limited to the last row of the view; if no row was current before, m_returnRow is -1 and
        // flushCurrent() picks the first row if there is one.
        m_current = std::min(m_returnRow, int(m_view.size()) - 1);
        m_currentDirty = true;
    } else {
        const int viewRow = viewPosOf(source);
        if (viewRow >= 0)
            emit rowChanged(viewRow);
    }
    emit stateChanged(m_state);
    flushCurrent();
}

// Deletes the current row in the log, to be sent later through delta(). During an insert it only
// cancels, and values typed in an edit are dropped first.
bool ClientDataSet::deleteRow()
{
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    cancel();
    const int source = sourceIndex(m_current);
    if (source < 0) {
        m_error = QStringLiteral("Cannot perform this operation on an empty dataset");
        return false;
    }
    Record &r = m_records[source];
    // A row added here and never merged has nothing to be deleted at the source, so it vanishes
    // together with its logged insert.
    if (r.status == RowStatus::Inserted) {
        removeRecord(source);
    } else {
        if (r.status == RowStatus::Unchanged) {
            // The delete is reported with the row as it was read. A modified row has these values
            // saved already, so a price read as 10, changed to 12 and then deleted is reported
            // with 10.
            r.original = r.current;
            r.changeSeq = ++m_seq;
        }
        // A modified row keeps its original values and its place in the order of changes.
        r.deleted = true;
        hideViewRow(m_current);
    }
    m_currentDirty = true;
    flushCurrent();
    return true;
}

ClientDataSet::RowStatus ClientDataSet::rowStatus(int row) const
{
    const int source = sourceIndex(row);
    return source < 0 ? RowStatus::Unchanged : m_records[source].status;
}

// Gives the logged records in the order they were first changed. A position in this list is the
// delta index that delta(), mergeChangeLog() and revertChange() share, so all three must go
// through here.
QList<int> ClientDataSet::loggedSources() const
{
    QList<int> sources;
    for (int i = 0; i < m_records.size(); ++i) {
        const Record &r = m_records[i];
        if (r.posted && (r.deleted || r.status != RowStatus::Unchanged))
            sources.append(i);
    }
    std::sort(sources.begin(), sources.end(),
              [this](int a, int b) { return m_records[a].changeSeq < m_records[b].changeSeq; });
    return sources;
}

// Counts posted changes only: an open edit, or a new row not yet posted, does not make this true.
bool ClientDataSet::hasChanges() const
{
    return std::any_of(m_records.cbegin(), m_records.cend(), [](const Record &r) {
        return r.posted && (r.deleted || r.status != RowStatus::Unchanged);
    });
}

int ClientDataSet::changeCount() const
{
    return int(std::count_if(m_records.cbegin(), m_records.cend(), [](const Record &r) {
        return r.posted && (r.deleted || r.status != RowStatus::Unchanged);
    }));
}

// Builds the changes without altering the log, so calling it again gives the same list until
// something is posted, deleted, reverted or merged.
QList<Change> ClientDataSet::delta() const
{
    QList<Change> changes;
    for (int source : loggedSources()) {
        const Record &r = m_records[source];
        Change c;
        if (r.deleted) {
            c.kind = ChangeKind::Delete;
            c.oldRow = r.original;
        } else if (r.status == RowStatus::Inserted) {
            c.kind = ChangeKind::Insert;
            c.newRow = r.current;
        } else {
            c.kind = ChangeKind::Modify;
            c.oldRow = r.original;
            c.newRow = r.current;
        }
        changes.append(std::move(c));
    }
    return changes;
}

void ClientDataSet::mergeChangeLog()
{
    mergeChangeLog({});
}

// Accepts the logged changes as written, except those at the given positions in delta(). Call it
// before any further change to the log, or the positions may point at other rows. Failed ones keep
// their changeSeq and so their relative order in the next delta().
void ClientDataSet::mergeChangeLog(const QList<int> &failedDeltaIndexes)
{
    const QList<int> sources = loggedSources();
    QList<bool> drop(m_records.size(), false);
    bool anyDropped = false;
    for (int i = 0; i < sources.size(); ++i) {
        if (failedDeltaIndexes.contains(i))
            continue;   // stays pending with its original values
        Record &r = m_records[sources[i]];
        if (r.deleted) {
            drop[sources[i]] = true;
            anyDropped = true;
            continue;
        }
        r.original.clear();
        r.status = RowStatus::Unchanged;
        r.changeSeq = 0;
    }
    if (!anyDropped)
        return;
    // Deleted rows are hidden, so the view only needs its indexes renumbered.
    QList<int> newIndex(m_records.size(), -1);
    QList<Record> kept;
    kept.reserve(m_records.size());
    for (int i = 0; i < m_records.size(); ++i) {
        if (drop[i])
            continue;
        newIndex[i] = int(kept.size());
        kept.append(std::move(m_records[i]));
    }
    m_records = std::move(kept);
    for (int &v : m_view)
        v = newIndex[v];
    if (m_editRecord >= 0)
        m_editRecord = newIndex[m_editRecord];
}

// Undoes one record's logged change: an inserted row is removed, a modified or deleted one gets
// its original values back. The deleted mark is cleared before refreshVisibility(), which can then
// show the row again.
void ClientDataSet::revertSource(int source)
{
    Record &r = m_records[source];
    if (r.status == RowStatus::Inserted && !r.deleted) {
        removeRecord(source);
        return;
    }
    if (r.status != RowStatus::Unchanged || r.deleted) {
        r.current = r.original;
        r.original.clear();
        r.status = RowStatus::Unchanged;
        r.changeSeq = 0;
        r.deleted = false;
    }
    refreshVisibility(source);
}

bool ClientDataSet::revertRecord()
{
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    cancel();
    const int source = sourceIndex(m_current);
    // False if the current row has no posted change, even when an open edit was just dropped.
    // Deleted rows are not visible and so cannot be current; revertChange() reaches them by delta
    // index.
    if (source < 0 || m_records[source].status == RowStatus::Unchanged)
        return false;
    revertSource(source);
    flushCurrent();
    return true;
}

bool ClientDataSet::revertChange(int deltaIndex)
{
    // Cancelling first cannot shift deltaIndex, since an unposted row is not in the list of
    // changes.
    cancel();
    const QList<int> sources = loggedSources();
    if (deltaIndex < 0 || deltaIndex >= sources.size())
        return false;
    revertSource(sources[deltaIndex]);
    flushCurrent();
    return true;
}

// Undoes the open edit and all logged changes in one reset instead of row by row. The current
// record is followed by its source index as inserted rows drop out; if it was itself inserted, the
// first row becomes current.
void ClientDataSet::cancelUpdates()
{
    cancel();
    if (!hasChanges())
        return;
    const int currentSource = sourceIndex(m_current);
    emit aboutToReset();
    QList<Record> kept;
    kept.reserve(m_records.size());
    int newCurrentSource = -1;
    for (int i = 0; i < m_records.size(); ++i) {
        Record &r = m_records[i];
        // cancel() has already removed an unposted row, so those skipped here are posted inserts.
        if (r.status == RowStatus::Inserted)
            continue;
        if (r.status == RowStatus::Modified || r.deleted) {
            r.current = r.original;
            r.original.clear();
            r.status = RowStatus::Unchanged;
            r.changeSeq = 0;
            r.deleted = false;
        }
        if (i == currentSource)
            newCurrentSource = int(kept.size());
        kept.append(std::move(r));
    }
    m_records = std::move(kept);
    rebuildView();
    const int row = viewPosOf(newCurrentSource);
    m_current = row >= 0 ? row : (m_view.isEmpty() ? -1 : 0);
    emit dataReset();
    emit currentChanged(m_current);
}

// Compares by the first sort field that differs. A direction missing from m_sortDescending reads
// as false, so a short or empty list means ascending.
int ClientDataSet::compareRows(int a, int b) const
{
    for (int k = 0; k < m_sortIndexes.size(); ++k) {
        const int f = m_sortIndexes[k];
        const int c = compareValues(m_records[a].current[f], m_records[b].current[f], m_fields[f].type);
        if (c != 0)
            return m_sortDescending.value(k) ? -c : c;
    }
    return 0;
}

// Recomputes the view from the records without sending signals or fixing m_current. Callers
// bracket it with aboutToReset and dataReset and set the cursor before dataReset.
void ClientDataSet::rebuildView()
{
    m_sortIndexes.clear();
    // sort() refuses unknown names; new data without a sort field is shown unsorted by it.
    for (const QString &name : std::as_const(m_sortFields)) {
        const int i = fieldIndex(name);
        if (i >= 0)
            m_sortIndexes.append(i);
    }
    m_view.clear();
    m_view.reserve(m_records.size());
    for (int i = 0; i < m_records.size(); ++i)
        if (!m_records[i].deleted && passesFilter(i))
            m_view.append(i);
    // Stable, so rows equal in all sort fields stay in data order.
    if (!m_sortIndexes.isEmpty())
        std::stable_sort(m_view.begin(), m_view.end(), [this](int a, int b) { return compareRows(a, b) < 0; });
}

// An empty predicate shows all rows that are not deleted. The cursor stays with its record, since
// source indexes do not change here, and goes to the first row if that record is now hidden.
bool ClientDataSet::setFilter(std::function<bool(const ClientDataSet &, int)> predicate)
{
    if (!checkBrowseMode())
        return false;
    const int currentSource = sourceIndex(m_current);
    emit aboutToReset();
    m_filter = std::move(predicate);
    rebuildView();
    const int row = viewPosOf(currentSource);
    m_current = row >= 0 ? row : (m_view.isEmpty() ? -1 : 0);
    m_eof = m_view.isEmpty();
    emit dataReset();
    emit currentChanged(m_current);
    return true;
}

bool ClientDataSet::clearFilter()
{
    return setFilter({});
}

// Names are checked before anything is touched, so an unknown one leaves the old order in place.
// An empty list restores data order.
bool ClientDataSet::sort(const QStringList &fieldNames, const QList<bool> &descending)
{
    if (!checkBrowseMode())
        return false;
    for (const QString &name : fieldNames)
        if (fieldIndex(name) < 0) {
            m_error = fieldNotFound(name);
            return false;
        }
    const int currentSource = sourceIndex(m_current);
    emit aboutToReset();
    m_sortFields = fieldNames;
    m_sortDescending = descending;
    rebuildView();
    const int row = viewPosOf(currentSource);
    m_current = row >= 0 ? row : (m_view.isEmpty() ? -1 : 0);
    emit dataReset();
    emit currentChanged(m_current);
    return true;
}

// Moves to the first visible row matching every value, text without regard to case. Rows not
// fetched yet are not searched, and the cursor stays where it is when nothing matches.
bool ClientDataSet::locate(const QStringList &fieldNames, const QVariantList &values)
{
    if (fieldNames.isEmpty() || fieldNames.size() != values.size())
        return false;
    QList<int> indexes;
    QVariantList wanted;
    for (int k = 0; k < fieldNames.size(); ++k) {
        const int i = fieldIndex(fieldNames[k]);
        if (i < 0) {
            m_error = fieldNotFound(fieldNames[k]);
            return false;
        }
        bool ok = false;
        // Converted once to the field's type, so that each row is compared with a value of its own
        // kind.
        const QVariant v = coerceValue(values[k], m_fields[i].type, &ok);
        if (!ok)
            return false;   // no row can hold a value of another type
        indexes.append(i);
        wanted.append(v);
    }
    if (!checkBrowseMode())
        return false;
    for (int row = 0; row < m_view.size(); ++row) {
        const Row &current = m_records[m_view[row]].current;
        bool match = true;
        for (int k = 0; k < indexes.size() && match; ++k) {
            const int i = indexes[k];
            const FieldType type = m_fields[i].type;
            match = type == FieldType::DataSet ? false : compareValues(current[i], wanted[k], type) == 0;
        }
        if (match)
            return setCurrentRow(row);
    }
    return false;
}

// DataSetModel

DataSetModel::DataSetModel(ClientDataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent)
    , m_dataSet(dataSet)
{
    connect(dataSet, &ClientDataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(dataSet, &ClientDataSet::dataReset, this, [this] { endResetModel(); });
    connect(dataSet, &ClientDataSet::rowsAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(dataSet, &ClientDataSet::rowsInserted, this, [this](int) { endInsertRows(); });
    connect(dataSet, &ClientDataSet::rowsAboutToBeAppended, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(dataSet, &ClientDataSet::rowsAppended, this, [this](int, int) { endInsertRows(); });
    connect(dataSet, &ClientDataSet::rowsAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(dataSet, &ClientDataSet::rowsRemoved, this, [this](int) { endRemoveRows(); });
    connect(dataSet, &ClientDataSet::rowChanged, this, [this](int row) {
        // Without columns, or with row -1, there is no valid index to report.
        if (row >= 0 && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    // The model can outlive its dataset: it then becomes an empty table, and the methods that read
    // the dataset test m_dataSet first.
    connect(dataSet, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_dataSet = nullptr;
        endResetModel();
    });
}

// Stored by lowered name, not by column, so a caption can be set before the dataset has the field
// and still applies after a reload with another column order.
void DataSetModel::setHeader(const QString &fieldName, const QString &caption)
{
    m_headers.insert(fieldName.toLower(), caption);
    const int column = m_dataSet ? m_dataSet->fieldIndex(fieldName) : -1;
    if (column >= 0)
        emit headerDataChanged(Qt::Horizontal, column, column);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_dataSet ? 0 : m_dataSet->rowCount();
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataSet && m_dataSet->canFetchMore();
}

// Called by Qt views as they near the last row; the new rows reach the view through the append
// signals connected in the constructor.
void DataSetModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && m_dataSet)
        m_dataSet->fetchMore();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_dataSet ? 0 : int(m_dataSet->fields().size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!m_dataSet || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FieldDef &f = m_dataSet->fields()[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        if (f.type == FieldType::Boolean)
            return {};   // shown by the check box
        return displayText(m_dataSet->valueAt(index.row(), index.column()), f);
    case Qt::EditRole:
    case Qt::UserRole:
        return m_dataSet->valueAt(index.row(), index.column());
    case Qt::CheckStateRole:
        if (f.type != FieldType::Boolean)
            return {};
        // A null reads as false, so it shows as an unchecked box.
        return m_dataSet->valueAt(index.row(), index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

// Writes one cell. If its row is not already under edit, the change is a complete edit of its own:
// move there, edit, set, post, and cancel on refusal. Moving there posts an edit open on another
// row first, and stops if that is refused.
bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_editable || !m_dataSet || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const FieldDef &f = m_dataSet->fields()[index.column()];
    if (f.readOnly)
        return false;
    QVariant v = value;
    if (role == Qt::CheckStateRole) {
        if (f.type != FieldType::Boolean)
            return false;
        // Only a full check counts as true; a partly checked state is stored as false.
        v = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    }
    ClientDataSet *ds = m_dataSet;
    // An edit someone else started on this row is theirs to post.
    const bool ownEdit = !(ds->state() != ClientDataSet::State::Browse && ds->currentRow() == index.row());
    if (ownEdit && (!ds->setCurrentRow(index.row()) || !ds->edit()))
        return false;
    if (!ds->setValue(index.column(), v)) {
        if (ownEdit)
            ds->cancel();
        return false;
    }
    if (ownEdit && !ds->post()) {
        const QString error = ds->errorString();
        ds->cancel();
        qWarning() << "DataSetModel: edit refused:" << error;
        return false;
    }
    return true;
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_dataSet && section >= 0
        && section < m_dataSet->fields().size()) {
        const QString &name = m_dataSet->fields()[section].name;
        const auto it = m_headers.constFind(name.toLower());
        // A field without a caption set through setHeader() is headed by its own name.
        return it != m_headers.cend() ? *it : name;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!m_dataSet || !index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const FieldDef &f = m_dataSet->fields()[index.column()];
    // A Boolean field is toggled by its check box and so gets no text editor.
    if (m_editable && !f.readOnly)
        flags |= f.type == FieldType::Boolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

QString DataSetModel::displayText(const QVariant &value, const FieldDef &field)
{
    if (isNull(value))
        return {};
    switch (field.type) {
    case FieldType::String:
    case FieldType::Memo:
        return value.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc:
        return QString::number(value.toLongLong());
    case FieldType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
        return QString::number(value.toDouble(), 'g', 15);
    case FieldType::Currency:
        return currencyOf(value).toString(2);
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case FieldType::Blob:
        return QStringLiteral("(BLOB)");
    case FieldType::DataSet:
        return QStringLiteral("(DATASET)");
    }
    return value.toString();
}

#include "moc_ClientDataSet.cpp"
