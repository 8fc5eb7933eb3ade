#pragma once

#include "client/core/UBase.h"

#include <QList>
#include <QString>
#include <QVariant>

class TRemoteDataSet;

// What a base-data editor edits: one row of one table, with a code and a name that are unique
// (within a scope, when there is one).
struct BaseEditSetup
{
    QString table;
    QString keyField = QStringLiteral("Aut_ID");
    QString codeField;        // empty: no code check
    QString codeMessage;      // the coded message for an empty code; empty: the code may be left out
    QString nameField;
    QString nameMessage;      // the coded message for an empty name
    QString scopeField;       // empty: unique in the whole table
};

// The base-data editors: a modal window over one row, loaded by its key or appended new, saved
// after the checks (name given, code unused, name unused), and then offering the next new row at
// once (continuous entry). Boxes are bound to fields; what a box holds goes into the row when
// saving. A new row that was not saved is dropped when the window closes.
class TFrmBaseEdit : public TFrmBase
{
    Q_OBJECT
public:
    TFrmBaseEdit(const BaseEditSetup &setup, QWidget *parent = nullptr);
    ~TFrmBaseEdit() override;

    // The key of the row to edit; -1 opens a new row. Set before the window is shown.
    qint64 RecordKey = -1;

    const BaseEditSetup &editSetup() const { return m_setup; }
    TRemoteDataSet *dataSet() const { return m_row; }

    // Save (sptOK, Ctrl+Enter): true when the row was stored or had nothing to store; a new row
    // follows either way. A failed check or apply leaves the row as typed.
    bool Save();
    bool hasUnsavedChanges() const;
    // The box values as the dataset's row holds them.
    void loadBoxes();

protected:
    // A box shows and edits a field: line edits, combo boxes, check boxes, plain text edits.
    void bind(QWidget *box, const QString &field);
    // Opens the row and shows it; run by the first show after the base form's caption pass.
    virtual void openRow();
    // A new row's defaults (each editor's own), set after it was appended.
    virtual void setDefaults() {}
    // The row just saved (or found unchanged), still current: what the editor carries over from it.
    virtual void rowSaved() {}
    // The next row of continuous entry, appended with its defaults: what the editor carries over.
    virtual void prepareNext() {}
    // The box that gets the focus for the next row.
    virtual QWidget *firstBox() const { return nullptr; }
    // The value that limits the uniqueness checks to a scope.
    virtual QVariant scopeValue() const { return {}; }

    // Appends a new row with its defaults and shows it.
    bool appendRow();

    void showEvent(QShowEvent *event) override;

private:
    struct Binding
    {
        QWidget *box;
        QString field;
    };
    bool storeBoxes(QString *error);
    bool isUsed(const QString &field, const QVariant &value, bool *used);
    QVariant boxValue(const QWidget *box) const;

    BaseEditSetup m_setup;
    TRemoteDataSet *m_row;
    QList<Binding> m_bindings;
    bool m_opened = false;
};
