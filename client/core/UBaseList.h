#pragma once

#include "ConditionBuilder.h"
#include "ListCore.h"
#include "UBase.h"

#include "client/grid/DataGrid.h"

#include <QVariant>

#include <functional>
#include <memory>

namespace Ui { class TFrmBaseList; }
class QGroupBox;
class QMenu;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class TFrmBaseList;

// What a list window is: the rest is the same in every one of them.
struct ListWindowSetup
{
    QString name;                          // object name, grid layout key, RID of its panel rows
    QString table;
    QString provider = QStringLiteral("DPSQL");
    QString keyField = QStringLiteral("Aut_ID");   // the key handed to the row editor
    QList<DataGrid::Column> columns;       // design columns; empty: every field
    QList<TreeMode> treeModes;             // grouping modes, the first used at opening; none: no tree
    bool filterPanel = true;
    // The modal row editor, given the current row's key, or -1 for a new row.
    std::function<void(TFrmBaseList &window, const QVariant &key)> editRow;
};

// The list window: a child window listing every row of one server table in a read-only grid,
// narrowed by a grouping tree or a filter panel (each reload replaces the condition), sorted by a
// click on a title (every reload drops the order), printed under a page header, handed to the
// spreadsheet window, with delete and with open and new through the row editor. One instance per
// window name lives in the main window; it frees itself when closed and keeps its grid layout.
class TFrmBaseList : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseList(const ListWindowSetup &setup, QWidget *parent = nullptr);
    ~TFrmBaseList() override;

    const ListWindowSetup &setup() const { return m_setup; }
    ListCore *list() const { return m_list; }
    TRemoteDataSet *dataSet() const;
    DataGrid *grid() const;
    QTreeWidget *tree() const;
    QGroupBox *filterBox() const;
    QMenu *popup() const { return m_popup; }
    QRadioButton *modeButton(int mode) const;   // 1-based

    // The spreadsheet window: given the grid, the table and what the window adds (the base-type
    // window its category). Without it the button is off. Spreadsheet exports and imports;
    // SpreadsheetOut only exports, for grids of other windows that are no table to import into.
    // True when rows were imported.
    using SpreadsheetWindow = std::function<bool(QWidget *parent, DataGrid *grid, const QString &table,
                                                 const QString &extra)>;
    static SpreadsheetWindow Spreadsheet;
    static SpreadsheetWindow SpreadsheetOut;

    // Reopens the list with the base query and the condition; a failure is shown.
    bool ReloadList(const SqlCondition &condition = {});

    void OpenCurrent();       // sptOK, Enter or a double-click in the grid, popup "保存"
    void NewRecord();         // sptNew, Ctrl+N, popup "新增"
    void DeleteCurrent();     // sptDelete, popup "删除"
    void RefreshList();       // sbtRefresh, popup "刷新"
    void PrintList();         // sptEdit, popup "打印"
    void ExportList();        // sptExcel
    void EditColumns();       // sbtField, popup "编辑显示列"
    void FindByPanel();       // sbtFind
    void EditPanel();         // a double-click on the panel's button strip
    void SetTreeMode(int mode);                   // 1-based
    void TreeEntryChosen(QTreeWidgetItem *item);

    // The key of the current row, null when the list is empty.
    QVariant currentKey() const;
    // The page header of a print: the window's caption.
    virtual QString PrintTitle() const;
    // What the spreadsheet window gets besides the table name.
    virtual QString SpreadsheetExtra() const { return {}; }
    // The grid layout shown: the window's name unless a window keeps one per part of its list.
    virtual QString LayoutName() const { return m_setup.name; }

    // Closes the window, or its child window in the main window.
    void CloseWindow();

protected:
    // Opens the list the first time it is shown: without condition.
    virtual void OpenList();
    // Keeps the layout shown so far and shows the one LayoutName() now names.
    void SwitchLayout();
    // Room above the grid for what a window adds.
    QVBoxLayout *topArea() const;

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showError(const QString &error) const;
    bool fetchAllRows();
    // Brought to the front after a save made since it was read (in another window of this
    // counter): the list is read again, on the same row, so what it shows, prints and exports
    // is what is stored.
    void readAgainIfChanged();
    quint64 writesNow() const;

    std::unique_ptr<Ui::TFrmBaseList> ui;
    ListWindowSetup m_setup;
    ListCore *m_list;
    QMenu *m_popup;
    bool m_shown = false;
    bool m_closed = false;
    quint64 m_readAtWrites = 0;   // the connection's writes when the list was last read
    QString m_layoutShown;   // the layout the grid was given, kept under that name
};
