#pragma once

#include "UBaseVIPMovement.h"

#include <memory>

namespace Ui {
class FrmBaseVIPRecord;
}

// Points added to or taken from a card by hand, with a reason. The movement and the member's new
// points are one batch; the member row is found by the points this window read, so a change stored
// meanwhile elsewhere makes the save fail instead of being overwritten.
class TFrmBaseVIPRecord : public TFrmBaseVIPMovement
{
    Q_OBJECT
public:
    static constexpr int FunctionCode = 3004;

    explicit TFrmBaseVIPRecord(QWidget *parent = nullptr);
    ~TFrmBaseVIPRecord() override;

    bool Save() override;

private:
    std::unique_ptr<Ui::FrmBaseVIPRecord> ui;
};
