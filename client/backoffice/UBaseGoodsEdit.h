#pragma once

#include "UBaseEdit.h"

#include <memory>

namespace Ui { class TFrmBaseGoodsEdit; }
class QComboBox;

// The consumption item editor: one B_Goods row by its AG_ID. Code and name are unique in the
// table. After a save the next row is offered with the next free code and the saved row's type,
// class, unit and brand, so a run of items is entered without retyping them.
class TFrmBaseGoodsEdit : public TFrmBaseEdit
{
    Q_OBJECT
public:
    explicit TFrmBaseGoodsEdit(QWidget *parent = nullptr);
    ~TFrmBaseGoodsEdit() override;

    QComboBox *typeBox() const;
    QComboBox *classBox() const;
    QComboBox *unitBox() const;

protected:
    void setDefaults() override;
    void rowSaved() override;
    void prepareNext() override;
    QWidget *firstBox() const override;

private:
    std::unique_ptr<Ui::TFrmBaseGoodsEdit> ui;
    // Carried over from the last saved row.
    QString m_code;
    QString m_type;
    QString m_unit;
    QString m_class;
    QString m_brand;
};
