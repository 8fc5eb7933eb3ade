#pragma once

#include "BillLineStates.h"
#include "CashHeld.h"

#include "client/core/UBase.h"

#include "common/Currency.h"

#include <memory>

class DataGrid;
class TRemoteDataSet;
namespace member {
class FieldBinder;
}
namespace Ui {
class FrmBaseSaleLQ;
}

// Pick-up: the lines of one bill not yet handed over; the operator ticks the garments the customer
// takes, the tender pad takes what is paid at pick-up, and the ticked lines are handed over in one
// save that credits the money to this station's open shift. A line another station handed over
// meanwhile fails the whole save, which then says so.
//
// Inputs, set before showing: BillYID; MemberKey, the card's Aut_ID (-1: the bill's own member).
class TFrmBaseSaleLQ : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseSaleLQ(QWidget *parent = nullptr);
    ~TFrmBaseSaleLQ() override;

    qint64 MemberKey = -1;
    QString BillYID;
    bool Accepted = false;

    TRemoteDataSet *TCD = nullptr;     // the lines still to hand over; isCal is the tick, never sent
    TRemoteDataSet *CDVIP = nullptr;   // the member
    DataGrid *grid() const;

    bool isTicked(int row) const;
    void setTicked(int row, bool ticked);
    void TickAll(bool ticked);         // RBAll

    void ViewLine();                   // sptCancel: the line editor, nothing can change
    void ShowMember();                 // bsSkinSpeedButton14
    void Confirm();                    // sptOK
    // Reads the bill's lines still to hand over, none ticked.
    bool LoadLines();
    // What the customer pays now: the ticked lines paid at pick-up and not paid yet.
    Currency amountDue() const;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool loadMember();
    QList<counter::PickUpLine> tickedLines() const;
    void showAmountDue();

    std::unique_ptr<Ui::FrmBaseSaleLQ> ui;
    member::FieldBinder *m_memberView;
    member::FieldBinder *m_lineView;
    bool m_layoutLoaded = false;
    counter::CashHeld m_cashHeld;   // the pad's cash of a refused pick-up, kept for the retry
};
