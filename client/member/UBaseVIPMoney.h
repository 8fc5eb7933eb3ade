#pragma once

#include "UBaseVIPMovement.h"

#include <memory>

namespace Ui {
class FrmBaseVIPMoney;
}

// The top-up of a stored-value card. It checks the operator's right for the top-up itself,
// whoever opens it. A save writes the movement, the points movement when top-ups earn points and
// the member's new balance and points in one batch; the member row is found by the balance and
// points this window read, so a top-up stored meanwhile elsewhere makes this save fail rather than
// be overwritten, and a second press after a failure cannot credit twice. The receipt prints from
// the window's template folder.
class TFrmBaseVIPMoney : public TFrmBaseVIPMovement
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3005;

    explicit TFrmBaseVIPMoney(QWidget *parent = nullptr);
    ~TFrmBaseVIPMoney() override;

    bool Save() override;
    // The receipt of the top-up just stored; nothing before it is stored.
    void Print();

    TRemoteDataSet *pointsData() const { return m_points; }

protected:
    void afterFailedSave(int result) override;
    void closeMovement() override;
    void fillMovement() override;

private:
    std::unique_ptr<Ui::FrmBaseVIPMoney> ui;
    TRemoteDataSet *m_points;
};
