#pragma once

#include "UBaseEdit.h"

#include <memory>

namespace Ui { class TFrmBaseVCEdit; }

// The trading-partner editor: code and name unique in B_VC; codes are typed, so the next row
// starts without one.
class TFrmBaseVCEdit : public TFrmBaseEdit
{
    Q_OBJECT
public:
    explicit TFrmBaseVCEdit(QWidget *parent = nullptr);
    ~TFrmBaseVCEdit() override;

    QWidget *box(const QString &field) const;

protected:
    void setDefaults() override;
    QWidget *firstBox() const override;

private:
    std::unique_ptr<Ui::TFrmBaseVCEdit> ui;
};
