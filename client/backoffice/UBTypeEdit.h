#pragma once

#include "UBaseEdit.h"

#include <memory>

namespace Ui { class TFrmBTypeEdit; }

// The entry editor of the base types: code, entry and remark of one category's row. Code and
// entry are unique within the category.
class TFrmBTypeEdit : public TFrmBaseEdit
{
    Q_OBJECT
public:
    explicit TFrmBTypeEdit(QWidget *parent = nullptr);
    ~TFrmBTypeEdit() override;

    // The category of the tab the editor was opened from. Set before the window is shown.
    QString CategoryName;

    QWidget *codeBox() const;
    QWidget *nameBox() const;
    QWidget *remarkBox() const;

protected:
    void openRow() override;
    void setDefaults() override;
    QWidget *firstBox() const override;
    QVariant scopeValue() const override { return CategoryName; }

private:
    std::unique_ptr<Ui::TFrmBTypeEdit> ui;
};
