/*
 * Shows a month calendar and rewrites the line above it, with text from LunarCalendar, at each
 * change of the chosen day.
 */
#include "UCDate.h"
#include "ui_UCDate.h"

#include "LunarCalendar.h"

TFrmCDate::TFrmCDate(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmCDate>())
{
    ui->setupUi(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->Calendar1, &QCalendarWidget::selectionChanged, this, &TFrmCDate::showDay);
    ui->Calendar1->setSelectedDate(QDate::currentDate());
    // Selecting the date already selected emits no selectionChanged, so the first line is filled
    // here.
    showDay();
}

TFrmCDate::~TFrmCDate() = default;

LunarCalendar *TFrmCDate::calendar() const
{
    return ui->Calendar1;
}

QString TFrmCDate::dayLine() const
{
    return ui->lblDay->text();
}

void TFrmCDate::showDay()
{
    ui->lblDay->setText(LunarCalendar::dayDescription(ui->Calendar1->selectedDate()));
}
