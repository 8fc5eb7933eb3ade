#pragma once

#include "DataPacket.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>

// The rows of one result set, owned by the client, with a cursor and a change log.
//
// Editing follows the usual dataset states: append()/insert()/edit() put the dataset in an edit
// state on the current row, setValue() changes the edit buffer, post() stores it (and records the
// change), cancel() drops it. Every stored change keeps the row's original values, so the delta
// for the server names what was read. A row inserted and then deleted leaves no change; a row
// modified and then deleted is a delete of the original; a row modified back to all its original
// values is unchanged again.
//
// Moving the cursor (setCurrentRow, first, next, locate), append()/insert(), filtering and sorting
// post a pending edit first, as a dataset does; when that post fails they do nothing and return false.
class ClientDataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { Browse, Edit, Insert };
    enum class RowStatus { Unchanged, Inserted, Modified };

    explicit ClientDataSet(QObject *parent = nullptr);

    // Where the rows not yet here come from, for a result read a page at a time: gives the next
    // rows and whether more follow, or false with the reason.
    using Fetcher = std::function<bool(QList<Row> *rows, bool *more, QString *error)>;

    // Replaces everything: fields, rows; the change log is cleared and the cursor is on the first row.
    // The filter and the sort order stay set and apply to the new rows. With a fetcher, further
    // rows follow on fetchMore(); with `earlier`, the rows before the first follow on fetchEarlier()
    // (a list opened at its end), nearest first.
    void setData(const DataPacket &packet, Fetcher fetcher = {}, Fetcher earlier = {});
    void clear();
    DataPacket data() const;                   // current rows, as they are now (all rows, in data order)
    const QList<FieldDef> &fields() const { return m_fields; }
    QList<FieldDef> &fieldsForUpdate() { return m_fields; }   // callers set where/update marks
    int fieldIndex(const QString &name) const;                 // case-insensitive, -1 when absent
    FieldDef *field(const QString &name);

    // Rows of a result read a page at a time. fetchMore() appends the next page at the end of the
    // data (and of the view, after the filter, whatever the sort order); a failure ends the
    // fetching, keeps the rows here and is announced by fetchFailed(). next() fetches on by
    // itself, so a walk with first()/next() sees every row; locate() looks at fetched rows only.
    bool canFetchMore() const { return bool(m_fetcher); }
    bool fetchMore(QString *error = nullptr);
    // The rows before the first of a list opened at its end: the next ones are put before the first
    // row (of the data and of the view, whatever the sort order), the cursor staying on its row.
    bool canFetchEarlier() const { return bool(m_earlier); }
    bool fetchEarlier(QString *error = nullptr);
    // Rows of the result are still at the source, before or after those here.
    bool isPartial() const { return m_fetcher || m_earlier; }
    // Every row of the result, both ways.
    bool fetchAll(QString *error = nullptr);

    // The row count and column sums of the whole result, as its source computed them: they stand
    // for the rows while not all of them are here. Dropped by setData().
    void setSourceTotals(bool hasCount, qint64 count, const QHash<QString, QVariant> &sums);
    bool sourceCount(qint64 *count) const;
    bool sourceSum(const QString &fieldName, QVariant *sum) const;
    // Totals the source has still to give, to be asked once the rows are on screen (a grid asks
    // them after it painted its first rows).
    virtual bool totalsPending() const { return false; }
    virtual void readPendingTotals() {}

    // Visible rows (after the filter), in their current order.
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }
    int currentRow() const { return m_current; }   // -1 on an empty dataset
    bool setCurrentRow(int row);
    bool first();
    bool next();                                  // false at the end
    bool atEnd() const;                           // true once next() ran past the last row, or when empty

    // Values of the current row (the edit buffer while editing).
    QVariant value(const QString &fieldName) const;
    QVariant value(int fieldIndex) const;
    QVariant valueAt(int row, int fieldIndex) const;
    // The value as it was read from the server (null for an inserted row).
    QVariant oldValue(const QString &fieldName) const;
    bool setValue(const QString &fieldName, const QVariant &value);   // only while editing; coerced to the field type
    bool setValue(int fieldIndex, const QVariant &value);

    State state() const { return m_state; }
    bool append();            // new row at the end, becomes current, state Insert
    bool insert();            // new row before the current one
    bool edit();              // false on an empty dataset
    bool post();              // false when not editing or a required field is null; errorString() says which
    void cancel();
    bool deleteRow();         // deletes the current row; a pending edit is dropped, a pending insert just cancelled
    QString errorString() const { return m_error; }

    RowStatus rowStatus(int row) const;
    bool hasChanges() const;
    int changeCount() const;
    // The protocol's delta, one change per changed row in the order the changes were made.
    QList<Change> delta() const;
    // After a successful apply: every change becomes part of the data.
    void mergeChangeLog();
    // After an apply: the changes whose indexes in delta() failed stay pending, the others are merged.
    void mergeChangeLog(const QList<int> &failedDeltaIndexes);
    // Undo the change of the current row (an inserted one goes away, a modified one regains its
    // original values); a pending edit is dropped.
    bool revertRecord();
    // Undo one change by its index in delta(): a deleted row comes back at its place in the data
    // (at the end of the view while the view is sorted). A pending edit is dropped.
    bool revertChange(int deltaIndex);
    // Undo every pending change.
    void cancelUpdates();

    // Rows hidden by the predicate stay in the data and in the change log. The predicate reads the
    // row through sourceValue(); a posted row that no longer passes leaves the view.
    bool setFilter(std::function<bool(const ClientDataSet &, int sourceRow)> predicate);
    bool clearFilter();
    QVariant sourceValue(int sourceRow, int fieldIndex) const;
    QVariant sourceValue(int sourceRow, const QString &fieldName) const;
    // First visible row whose fields equal the values (text compared case-insensitively); moves the cursor.
    bool locate(const QStringList &fieldNames, const QVariantList &values);
    // Stable sort of the visible order by fields; descending per field. No fields: data order.
    // Rows added later stay where they were added until the next sort or filter.
    bool sort(const QStringList &fieldNames, const QList<bool> &descending = {});

signals:
    // Rows are visible rows. Every structural change is announced before it is made, so that a
    // model can follow (aboutToReset/dataReset, rowsAboutToBeInserted/rowsInserted, ...).
    void aboutToReset();
    void dataReset();
    void rowChanged(int row);
    void rowsAboutToBeInserted(int row);
    void rowsInserted(int row);
    void rowsAboutToBeRemoved(int row);
    void rowsRemoved(int row);
    void currentChanged(int row);
    void stateChanged(State state);
    // Fetched rows: at the end of the view, or at its start (first 0) for rows fetched before it.
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended(int first, int last);
    void fetchFailed(const QString &error);
    // The totals of the whole result (sourceCount, sourceSum) were set.
    void totalsChanged();

private:
    struct Record
    {
        Row original;       // as read; kept once the row is changed (empty for inserted and unchanged rows)
        Row current;
        RowStatus status = RowStatus::Unchanged;
        quint64 changeSeq = 0;   // order of the first change, for the delta
        bool deleted = false;    // read from the server and deleted: stays in place, hidden, until merged
        bool posted = true;      // false for a new row not yet posted
    };

    int sourceIndex(int visibleRow) const;
    // The next rows of a fetcher; it is dropped after its last rows or a failure (announced).
    bool pull(Fetcher ClientDataSet::*which, QList<Row> *rows, QString *error);
    void rebuildView();
    bool checkBrowseMode();
    void setState(State state);
    void flushCurrent();
    bool passesFilter(int source) const;
    int viewPosOf(int source) const;
    void insertRecord(int source, int viewPos, const Record &record);
    void removeRecord(int source);
    void hideViewRow(int viewRow);
    void showRecord(int source);
    void refreshVisibility(int source);
    void revertSource(int source);
    QList<int> loggedSources() const;
    bool addRow(bool atEnd);
    bool sameRow(const Row &a, const Row &b) const;
    int compareRows(int sourceA, int sourceB) const;

    QList<FieldDef> m_fields;
    QList<Record> m_records;          // all rows, in data order, deleted ones included
    QList<int> m_view;                // visible rows -> index into m_records
    std::function<bool(const ClientDataSet &, int)> m_filter;
    QStringList m_sortFields;
    QList<bool> m_sortDescending;
    QList<int> m_sortIndexes;         // resolved from m_sortFields by rebuildView()
    int m_current = -1;
    int m_returnRow = -1;             // the current row before append()/insert(), for cancel()
    bool m_eof = true;
    bool m_currentDirty = false;
    State m_state = State::Browse;
    Row m_buffer;
    int m_editRecord = -1;
    quint64 m_seq = 0;
    QString m_error;
    Fetcher m_fetcher;                // set while more rows wait at the source
    Fetcher m_earlier;                // set while rows before the first wait at the source
    bool m_hasSourceCount = false;
    qint64 m_sourceCount = 0;
    QHash<QString, QVariant> m_sourceSums;   // by lower-case field name
};

// A table model over a dataset for grids: one column per field, headers are the field names
// unless set. Editing goes through the dataset. Sorting and filtering belong to proxies or to the dataset.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(ClientDataSet *dataSet, QObject *parent = nullptr);

    ClientDataSet *dataSet() const { return m_dataSet; }
    void setHeader(const QString &fieldName, const QString &caption);
    void setEditable(bool editable) { m_editable = editable; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // The dataset's next page, as the view scrolls to its end.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Display text of a value of the field: currency with two places, datetime "yyyy-MM-dd HH:mm:ss",
    // boolean as a check state in the view.
    static QString displayText(const QVariant &value, const FieldDef &field);

private:
    ClientDataSet *m_dataSet;         // null once the dataset is destroyed
    QHash<QString, QString> m_headers;
    bool m_editable = false;
};
