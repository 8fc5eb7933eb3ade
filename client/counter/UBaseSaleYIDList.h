#pragma once

#include "client/core/UBase.h"

#include <memory>

class DataGrid;
class TRemoteDataSet;
namespace Ui {
class FrmBaseSaleYIDList;
}

// Chooses one bill among those whose number holds the typed text: each number listed once with its
// date and member. Pattern is the typed text on entry and the chosen number on exit.
class TFrmBaseSaleYIDList : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseSaleYIDList(QWidget *parent = nullptr);
    ~TFrmBaseSaleYIDList() override;

    QString Pattern;
    bool Accepted = false;

    TRemoteDataSet *TCD = nullptr;
    DataGrid *grid() const;

    // Confirm or a double-click: the current row's number.
    void Choose();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::FrmBaseSaleYIDList> ui;
    bool m_layoutLoaded = false;
};
