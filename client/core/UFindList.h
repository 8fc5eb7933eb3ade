#pragma once

#include "ListCore.h"
#include "UBase.h"

#include "client/grid/DataGrid.h"

#include <memory>

namespace Ui { class TFrmFindList; }
class QCheckBox;
class QLineEdit;
class QMenu;
class QRadioButton;

// What a picker over a table lists and answers.
struct PickerSetup
{
    QString name;               // object name and grid layout key
    QString table;
    QString codeField;          // the answer
    QStringList searchColumns;  // the search box looks for its text in any of these
    QList<TreeMode> treeModes;  // the first is shown at opening
    QList<DataGrid::Column> columns;
    QString preference;         // the UI preference that keeps the check box "search on Space"
};

// A modal picker over a table: a live search over a few columns (or, with the check box ticked,
// a search when Space is pressed), a grouping tree, title sorting. OK, Enter or a double-click in
// the grid chooses the current row; Esc, wherever the focus is, and Close choose nothing.
class TFrmFindList : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmFindList(const PickerSetup &setup, QWidget *parent = nullptr);
    ~TFrmFindList() override;

    bool Accepted = false;
    QString PickedValue;

    const PickerSetup &setup() const { return m_setup; }
    ListCore *list() const { return m_list; }
    DataGrid *grid() const;
    QTreeWidget *tree() const;
    QLineEdit *searchBox() const;
    QCheckBox *searchOnSpace() const;
    QRadioButton *modeButton(int mode) const;   // 1-based

    // Chooses the current row when the list holds one.
    void Choose();
    void Search(const QString &text);
    void SetTreeMode(int mode);
    void TreeEntryChosen(QTreeWidgetItem *item);
    void EditColumns();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmFindList> ui;
    PickerSetup m_setup;
    ListCore *m_list;
    QMenu *m_popup;
    bool m_shown = false;
};

// The goods picker: answers G_ID.
class TFrmFindGoods : public TFrmFindList
{
    Q_OBJECT
public:
    explicit TFrmFindGoods(QWidget *parent = nullptr);
    static PickerSetup pickerSetup();
};

// The staff picker: answers EID.
class TFrmFindEmp : public TFrmFindList
{
    Q_OBJECT
public:
    explicit TFrmFindEmp(QWidget *parent = nullptr);
    static PickerSetup pickerSetup();
};
