#pragma once

#include "UBase.h"

#include <memory>

namespace Ui { class TFrmCDate; }

// "万年历": the calendar page "calendar.mht" of the program folder, as a child window.
class TFrmCDate : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmCDate(const QString &programFolder, QWidget *parent = nullptr);
    ~TFrmCDate() override;

    QString pageText() const;

private:
    std::unique_ptr<Ui::TFrmCDate> ui;
};
