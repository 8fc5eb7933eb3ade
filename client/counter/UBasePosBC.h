#pragma once

#include "ShiftSummary.h"

#include "client/core/UBase.h"

#include <memory>

class TDM;
class TRemoteDataSet;
namespace Ui { class FrmBasePosBC; }

// The cash shift of this station: opens one when none is open, otherwise adds the open one up
// for its handover and closes it. Shown modally for function 3008.
class TFrmBasePosBC : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBasePosBC(QWidget *parent = nullptr);
    ~TFrmBasePosBC() override;

    TRemoteDataSet *CDBC = nullptr;   // the station's open shift, or the new one
    TRemoteDataSet *TCD = nullptr;    // the handover's figures
    QString StationMac;

    bool handoverMode() const { return m_handover; }
    QString summaryText() const;
    Currency expectedCash() const { return m_summary.expectedCash; }

    // Reads the station's open shift: open mode with a new row when there is none, otherwise
    // handover mode with a fresh summary. Run whenever the window is shown.
    void LoadShift();
    // Adds up the open shift into the summary and marks the row handed over (not yet saved).
    void BuildHandoverText();
    // Confirm: opens the shift, or hands it over when this operator opened it.
    void Confirm();
    // The summary through its print template ("88" and the window's tag).
    void Print();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TDM *dataModule() const;
    void showMode(bool handover);
    bool saveShift(QString *error);
    void reloadSession();
    // 1030, or that the outcome is unknown when the connection went before the answer.
    void showSaveFailure();

    std::unique_ptr<Ui::FrmBasePosBC> ui;
    bool m_handover = false;
    bool m_handedOver = false;   // this showing stored the handover: a second press stores nothing
    counter::HandoverSummary m_summary;
};

// The window as the main window opens it for a function code: modal, then released.
void RunShiftWindow(QWidget *parent, int tag = 3008);
