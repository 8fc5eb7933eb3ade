#pragma once

#include "UBase.h"

#include <memory>

namespace Ui {
class TFrmBaseGridCol;
}
class DataGrid;
class GridLayoutEditor;
class GridLayoutStore;

// The layout editor "显示列设置": the rows of one grid layout, changed in memory and written as
// one batch by "保存(F4)"; "关闭" (or Escape) drops them. A double-click on the group box switches
// maintenance mode (every row, hidden columns, adding and deleting rows, the "控制" page with the
// import from another layout). Its boxes and its modal run go through Prompts.
class TFrmBaseGridCol : public TFrmBase
{
    Q_OBJECT
public:
    TFrmBaseGridCol(GridLayoutStore *store, const QString &layoutName, QWidget *parent = nullptr);
    ~TFrmBaseGridCol() override;

    // True once the editor saved.
    bool Saved() const { return m_saved; }

    GridLayoutEditor *editor() const { return m_editor; }
    DataGrid *grid() const;
    bool maintenance() const;
    void setMaintenance(bool on);

    void save();
    void importLayout();

    // Shows the editor modally for `layoutName`; true when it saved. An empty name opens nothing.
    static bool EditGridColumns(GridLayoutStore *store, const QString &layoutName, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyMode();
    void inform(const QString &title, const QString &text);

    std::unique_ptr<Ui::TFrmBaseGridCol> ui;
    GridLayoutEditor *m_editor;
    bool m_saved = false;
    bool m_loaded = false;
};
