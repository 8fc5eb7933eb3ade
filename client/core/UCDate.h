#pragma once

#include "UBase.h"

#include <memory>

class LunarCalendar;
namespace Ui { class TFrmCDate; }

// "万年历": a month calendar with the lunar day of every day, opening on this month with today
// chosen; the line above it tells the chosen day in both calendars. A child window.
class TFrmCDate : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmCDate(QWidget *parent = nullptr);
    ~TFrmCDate() override;

    LunarCalendar *calendar() const;
    QString dayLine() const;

private:
    void showDay();

    std::unique_ptr<Ui::TFrmCDate> ui;
};
