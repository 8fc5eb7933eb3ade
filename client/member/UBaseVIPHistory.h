#pragma once

#include "client/core/Periods.h"
#include "client/core/UBase.h"

#include <QDate>
#include <QList>

#include <functional>

class DataGrid;
class QDateEdit;
class QTabWidget;
class TRemoteDataSet;

// One card's history over a range of days: its bill lines, stored-value movements, points
// movements and redemptions, one page each, with the period menu, column editing and printing.
class TFrmBaseVIPHistory : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPHistory(QWidget *parent = nullptr);
    ~TFrmBaseVIPHistory() override;

    qint64 MemberKey = -1;
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    // The period menu's item `tag` (0-6): its days, then the lists read again.
    void SetPeriod(int tag);
    void SetRange(const QDate &first, const QDate &last);
    bool LoadHistory();
    void EditColumns();
    void PrintList();

    client::DayRange range() const;
    int rowCount(int page) const;
    DataGrid *grid(int page) const { return m_grids.value(page); }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    QString layoutName(int page) const;

    QDateEdit *m_begin;
    QDateEdit *m_end;
    QTabWidget *m_pages;
    QList<DataGrid *> m_grids;
    QList<TRemoteDataSet *> m_lists;
    QStringList m_names;
    bool m_shown = false;
};
