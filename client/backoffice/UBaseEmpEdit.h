#pragma once

#include "UBaseEdit.h"

#include <memory>

namespace Ui { class TFrmBaseEmpEdit; }

// The staff editor: code and name unique in B_Emp. After a save the next row offers the next
// free code after the one saved, in the same branch, department, type, sex and marital state.
class TFrmBaseEmpEdit : public TFrmBaseEdit
{
    Q_OBJECT
public:
    explicit TFrmBaseEmpEdit(QWidget *parent = nullptr);
    ~TFrmBaseEmpEdit() override;

    QWidget *box(const QString &field) const;

protected:
    void setDefaults() override;
    void rowSaved() override;
    void prepareNext() override;
    QWidget *firstBox() const override;

private:
    std::unique_ptr<Ui::TFrmBaseEmpEdit> ui;
    QMap<QString, QVariant> m_carried;
};
