#pragma once

#include "GridExport.h"

#include "common/ClientDataSet.h"

#include <QDialog>

#include <memory>

class HeadquartersLink;
class MaintenancePrompter;
class QMenu;

namespace Ui {
class TFrmFDStore;
}

// "查询分店库存": the stock every branch reported to headquarters, found by code, name, bar code
// or article number, shown for all branches or one, and exported.
class TFrmFDStore : public QDialog
{
    Q_OBJECT
public:
    TFrmFDStore(HeadquartersLink &link, QWidget *parent = nullptr);
    ~TFrmFDStore() override;

    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }
    ClientDataSet &rows() { return m_rows; }
    QMenu *exportMenu() const { return m_exportMenu; }

    void FindClick();
    // The tree's entry: "全部" or a branch name.
    void showBranch(const QString &branch);
    void exportAs(gridexport::Format format);

private:
    void fillBranches();
    void captionSizes();
    MaintenancePrompter &prompter();

    std::unique_ptr<Ui::TFrmFDStore> ui;
    HeadquartersLink &m_link;
    ClientDataSet m_rows;
    DataSetModel *m_model;
    QStringList m_sizeTitles;
    QMenu *m_exportMenu;
    MaintenancePrompter *m_prompter = nullptr;
    std::unique_ptr<MaintenancePrompter> m_dialogs;
};
