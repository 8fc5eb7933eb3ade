#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class ClientDataSet;
class QWidget;

namespace member {

// Ties the entry widgets of a window to the fields of a dataset's current row: each widget whose
// dynamic property "dataField" names a field shows that field, and what the operator changes in it
// goes into the row (the dataset enters its edit state on the first change). Line edits, combo
// boxes, date edits, check boxes and plain text edits are known. Text boxes are limited to the
// declared length of their field.
//
// Dates: a date edit at its minimum date shows and stores no date; a line edit shows the date, or
// what its "dateFormat" property asks for. A MoneyEdit shows and gives its amount; money in a plain
// line edit shows as plain decimal text unless the widget has a "decimals" property. A combo box
// with the property "storesItemData" stores the data of its entries (an entry without data stores
// none) instead of their texts.
class FieldBinder : public QObject
{
    Q_OBJECT
public:
    FieldBinder(ClientDataSet *dataSet, QWidget *root, QObject *parent = nullptr);

    // Shows the current row (nothing on an empty dataset). No change reaches the row meanwhile.
    void load();
    // Takes the field lengths from the dataset's field descriptions (after it was opened).
    void applyFieldSizes();
    QWidget *widget(const QString &field) const;
    QList<QWidget *> widgets() const;
    // Puts a value into the row as the operator would (edit state) and shows it.
    bool setValue(const QString &field, const QVariant &value);
    // Read-only: nothing typed reaches the row.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }

    static QString fieldOf(const QObject *widget);
    static QString displayText(const QVariant &value, int decimals);

signals:
    void edited(const QString &field);

private:
    void onUserChange(QWidget *widget);
    QVariant widgetValue(QWidget *widget) const;
    void show(QWidget *widget, const QVariant &value);

    ClientDataSet *m_dataSet;
    QList<QWidget *> m_widgets;
    bool m_loading = false;
    bool m_readOnly = false;
};

} // namespace member
