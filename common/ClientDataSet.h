#pragma once

#include "DataPacket.h"

#include <QAbstractTableModel>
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
// modified and then deleted is a delete of the original.
class ClientDataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { Browse, Edit, Insert };
    enum class RowStatus { Unchanged, Inserted, Modified };

    explicit ClientDataSet(QObject *parent = nullptr);

    // Replaces everything: fields, rows; the change log is cleared and the cursor is on the first row.
    void setData(const DataPacket &packet);
    void clear();
    DataPacket data() const;                   // current rows, as they are now
    const QList<FieldDef> &fields() const { return m_fields; }
    QList<FieldDef> &fieldsForUpdate() { return m_fields; }   // callers set where/update marks
    int fieldIndex(const QString &name) const;                 // case-insensitive, -1 when absent
    FieldDef *field(const QString &name);

    // Visible rows (after the filter), in their current order.
    int rowCount() const;
    bool isEmpty() const { return rowCount() == 0; }
    int currentRow() const { return m_current; }   // -1 on an empty dataset
    bool setCurrentRow(int row);
    bool first();
    bool next();                                  // false at the end
    bool atEnd() const;

    // Values of the current row (the edit buffer while editing).
    QVariant value(const QString &fieldName) const;
    QVariant value(int fieldIndex) const;
    QVariant valueAt(int row, int fieldIndex) const;
    // The value as it was read from the server (null for an inserted row).
    QVariant oldValue(const QString &fieldName) const;
    bool setValue(const QString &fieldName, const QVariant &value);   // only while editing; coerced to the field type
    bool setValue(int fieldIndex, const QVariant &value);

    State state() const { return m_state; }
    void append();            // new row at the end, becomes current, state Insert
    void insert();            // new row before the current one
    bool edit();              // false on an empty dataset
    bool post();              // false when not editing or a required field is null; errorString() says which
    void cancel();
    bool deleteRow();         // deletes the current row (posting nothing pending first)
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
    // Undo the change of the current row (a deleted row comes back, an inserted one goes away).
    bool revertRecord();
    // Undo every pending change.
    void cancelUpdates();

    // Rows hidden by the predicate stay in the data and in the change log.
    void setFilter(std::function<bool(const ClientDataSet &, int sourceRow)> predicate);
    void clearFilter();
    // First visible row whose fields equal the values (text compared case-insensitively); moves the cursor.
    bool locate(const QStringList &fieldNames, const QVariantList &values);
    // Stable sort of the visible order by fields; descending per field.
    void sort(const QStringList &fieldNames, const QList<bool> &descending = {});

signals:
    void dataReset();
    void rowChanged(int row);
    void rowsInserted(int row);
    void rowsRemoved(int row);
    void currentChanged(int row);
    void stateChanged(State state);

private:
    struct Record
    {
        Row original;       // as read (empty for inserted)
        Row current;
        RowStatus status = RowStatus::Unchanged;
        quint64 changeSeq = 0;   // order of the first change, for the delta
    };
    struct Deleted
    {
        Row original;
        quint64 changeSeq = 0;
    };

    int sourceIndex(int visibleRow) const;
    void rebuildView();

    QList<FieldDef> m_fields;
    QList<Record> m_records;          // all rows, in data order
    QList<Deleted> m_deleted;         // rows deleted that were read from the server
    QList<int> m_view;                // visible rows -> index into m_records
    std::function<bool(const ClientDataSet &, int)> m_filter;
    int m_current = -1;
    State m_state = State::Browse;
    Row m_buffer;
    int m_editRecord = -1;
    quint64 m_seq = 0;
    QString m_error;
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
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Display text of a value of the field: currency with two places, datetime "yyyy-MM-dd hh:mm:ss",
    // boolean as a check state in the view.
    static QString displayText(const QVariant &value, const FieldDef &field);

private:
    ClientDataSet *m_dataSet;
    QHash<QString, QString> m_headers;
    bool m_editable = false;
};
