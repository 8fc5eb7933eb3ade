#pragma once

#include "UBase.h"

#include <memory>

namespace Ui { class TFrmFrmFind; }
class DataGrid;
class TRemoteDataSet;

// The filter-field editor: the panel definition rows of one window (S_FrmFilter by RID) in an
// editable grid with a navigator. "保存" applies what changed (1030 on errors, else 1029) and
// the editor stays open; "关闭" drops what was not applied. Opened by client::EditFilterFields,
// which admits system operators only.
class TFrmFrmFind : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmFrmFind(QWidget *parent = nullptr);
    ~TFrmFrmFind() override;

    QString PanelRID;

    TRemoteDataSet *dataSet() const { return m_rows; }
    DataGrid *grid() const;
    // A new row of this panel: RID and a width of 120.
    void appendRow();
    // "保存": true when there was nothing to save or it was saved.
    bool save();
    bool hasUnsavedChanges() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmFrmFind> ui;
    TRemoteDataSet *m_rows;
    bool m_opened = false;
};
