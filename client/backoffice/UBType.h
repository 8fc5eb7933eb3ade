#pragma once

#include "client/core/UBaseList.h"

class QTabBar;

// The base-type window (function 2001): the entries of one category per tab, in the list-window
// pattern without grouping tree and filter panel. The tabs follow the section of category names in
// "language.cs"; Ctrl+F2 edits those names (system operators only) and rebuilds the tabs.
class TFrmBType : public TFrmBaseList
{
    Q_OBJECT
public:
    explicit TFrmBType(QWidget *parent = nullptr);

    QTabBar *tabs() const { return m_tabs; }
    // The category of the selected tab; empty when there is no tab.
    QString category() const;

    QString PrintTitle() const override;
    QString LayoutName() const override;
    QString SpreadsheetExtra() const override { return category(); }

    // Rebuilds the tabs from the section and lists the first tab's category.
    void BuildTabs();
    // Ctrl+F2.
    void EditCategories();

    static ListWindowSetup listSetup();

protected:
    void OpenList() override;

private:
    void showCategory();

    QTabBar *m_tabs;
};
