#pragma once

#include "client/core/UBase.h"

#include <QDate>
#include <QRect>

#include <memory>

class DataGrid;
class QMenu;
class TRemoteDataSet;
namespace Ui { class TFrmBaseVIPAlter; }

// The member reminders (function 3006): a window in the bottom-right corner, kept on top
// by the main window, listing the members whose birthday (solar or lunar) comes within a few
// days and the cards of limited validity that end within 30 days or have ended. Its settings
// are UI preferences, written as soon as a control changes.
class TFrmBaseVIPAlter : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPAlter(QWidget *parent = nullptr);
    ~TFrmBaseVIPAlter() override;

    // The day the lists are reckoned from; invalid: today.
    QDate Today;

    // Reopens both lists for birthdays within `days` days; a failure is shown.
    void RunReminders(int days);
    void Refresh();             // sbtRefresh
    void PrintList();           // sptEdit: the active page's grid
    void ExportList();          // sptExcel
    void EditColumns();         // grid menu "编辑显示列"
    // A double-click on a grid: the member, read-only, when its list holds exactly one row.
    void ShowMember(DataGrid *grid);

    TRemoteDataSet *birthdays() const { return m_birth; }
    TRemoteDataSet *expiring() const { return m_outDate; }
    DataGrid *birthdayGrid() const;
    DataGrid *expiringGrid() const;

    static QString layoutName(const DataGrid *grid);
    // Where the window stands in a screen's free `area` (client area, without the window frame).
    static QRect placement(const QRect &area, const QSize &designed, const QSize &frame);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    QDate today() const;
    DataGrid *activeGrid() const;
    void saveLayouts();
    void place(const QRect &area);

    std::unique_ptr<Ui::TFrmBaseVIPAlter> ui;
    TRemoteDataSet *m_birth;
    TRemoteDataSet *m_outDate;
    QMenu *m_popup;
    QString m_caption;      // as the caption pass leaves it
    bool m_shown = false;
    bool m_saved = false;
};
