/*
 * Shows one card's history over a range of days, with a tab for each query. The constructor asks
 * historyQueries() which pages there are and builds a data set and a grid for each. m_lists,
 * m_grids and m_names are filled in step, so one page number fits all three and the tabs.
 * MemberKey has to be set before the first show, which puts the current year in the date boxes,
 * reads the lists and applies the stored grid layouts. The period menu sets both dates and reads
 * again, while dates changed by hand wait for a button. Closing saves the layouts.
 */
#include "UBaseVIPHistory.h"

#include "MemberHistory.h"
#include "MemberUi.h"

#include "client/core/GridPrinter.h"
#include "client/core/LineStates.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include <QApplication>
#include <QDateEdit>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace member;

namespace {

// The titles are UTF-8 literals, hence fromUtf8. The money mark is set afterwards because
// Column::of() is called without it here.
DataGrid::Column col(const char *field, const char *title, int width, bool money = false)
{
    DataGrid::Column c = DataGrid::Column::of(field, QString::fromUtf8(title), width);
    c.money = money;
    return c;
}

// The columns each page shows, under the operator's titles; the column editor adds others.
QList<DataGrid::Column> pageColumns(const QString &name)
{
    if (name == QLatin1String("Bills")) {
        QList<DataGrid::Column> c = {
            col("YID", "单号", 130),        col("YDate", "开单日期", 140),   col("G_Name", "衣物", 110),
            col("CH", "牌号", 60),          col("CColor", "颜色", 60),       col("MarkName", "品牌", 80),
            col("Amount", "数量", 50),      col("YPrice", "单价", 70, true), col("DisCount", "折扣", 50),
            col("Total", "金额", 80, true), col("SFTotal", "实收", 80, true), col("IOType", "状态", 45),
            col("EndDate", "取衣日期", 140), col("EFD", "分店", 80),          col("Operator", "开单人", 70),
            col("MRemark", "备注", 120)};
        // Index 11 is IOType, counted from YID as 0. A column put in before it moves that number,
        // and the state texts would then land on the wrong column.
        c[11].valueTexts = client::lineStateTexts();
        return c;
    }
    // What the card was credited is titled as the top-up window titles it.
    if (name == QLatin1String("Money"))
        return {col("PYID", "单号", 130),         col("P_Date", "日期", 140),         col("P_Money", "充值金额", 90, true),
                col("SJMoney", "实到金额", 90, true), col("TotalMoney", "余额", 90, true), col("PRemark", "摘要", 140),
                col("EFD", "分店", 80),           col("Operator", "操作员", 70),      col("PMemo", "备注", 120)};
    if (name == QLatin1String("Record"))
        return {col("PYID", "单号", 130),      col("P_Date", "日期", 140),     col("P_Record", "积分", 80),
                col("TotalRecord", "积分余额", 90), col("PRemark", "摘要", 140), col("EFD", "分店", 80),
                col("Operator", "操作员", 70),  col("PMemo", "备注", 120)};
    // Any name other than the three tested above ends here, so a further page in historyQueries()
    // needs its own branch or it gets the redemption columns.
    return {col("PYID", "单号", 130),       col("P_Date", "日期", 140),           col("PType", "兑换方式", 80),
            col("G_Name", "礼品", 110),      col("Amount", "数量", 50),            col("P_Record", "所用积分", 80),
            col("P_Money", "所用金额", 90, true), col("PRemark", "摘要", 140),     col("EFD", "分店", 80),
            col("Operator", "操作员", 70),   col("PMemo", "备注", 120)};
}

} // namespace

TFrmBaseVIPHistory::TFrmBaseVIPHistory(QWidget *parent)
    : TFrmBase(parent)
    , m_begin(new QDateEdit(this))
    , m_end(new QDateEdit(this))
    , m_pages(new QTabWidget(this))
{
    setObjectName(QStringLiteral("FrmBaseVIPHistory"));
    setWindowTitle(QStringLiteral("消费历史"));
    m_begin->setObjectName(QStringLiteral("dtBegin"));
    m_end->setObjectName(QStringLiteral("dtEnd"));
    for (QDateEdit *d : {m_begin, m_end}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_pages->setObjectName(QStringLiteral("pcHistory"));
    // Only the names and captions of the queries are used here, so the key -1 and today's range
    // are mere fillers. Nothing is opened until LoadHistory() puts in the real key and days.
    for (const HistoryQuery &q : historyQueries(-1, {QDate::currentDate(), QDate::currentDate()})) {
        auto *list = new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this);
        // A busy card has thousands of lines: the first screen comes at once, the rest as the
        // grid scrolls, from the one snapshot the server keeps.
        list->PageSize = 100;
        list->FetchSize = 1000;
        auto *g = new DataGrid(m_pages);
        g->setObjectName(QStringLiteral("DBGrid") + q.name);
        g->setColumns(pageColumns(q.name));
        g->setDataSet(list);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_pages->addTab(g, q.caption);
        m_lists << list;
        m_grids << g;
        m_names << q.name;
    }

    auto *top = new QHBoxLayout;
    auto *period = new QToolButton(this);
    period->setObjectName(QStringLiteral("btnPeriod"));
    period->setText(QStringLiteral("时段"));
    period->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(period);
    const QStringList items{QStringLiteral("今天"), QStringLiteral("本周"), QStringLiteral("本月"), QStringLiteral("本年"),
                            QStringLiteral("上周"), QStringLiteral("上月"), QStringLiteral("上年")};
    // The tag is the item's place in the menu, from 0 for 今天 to 6 for 上年, and periodRange()
    // receives it as it is. Moving an item therefore changes which days it selects.
    for (int tag = 0; tag < items.size(); ++tag)
        connect(menu->addAction(items[tag]), &QAction::triggered, this, [this, tag] { SetPeriod(tag); });
    period->setMenu(menu);
    top->addWidget(period);
    top->addWidget(new QLabel(QStringLiteral("从"), this));
    top->addWidget(m_begin);
    top->addWidget(new QLabel(QStringLiteral("到"), this));
    top->addWidget(m_end);
    auto button = [this, top](const char *name, const QString &text, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default in Qt, so Enter in a date box would press one
        // of them without this.
        b->setAutoDefault(false);
        top->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button("btnSearch", QStringLiteral("查询"), [this] { LoadHistory(); });
    button("btnRefresh", QStringLiteral("刷新"), [this] { LoadHistory(); });
    button("btnColumns", QStringLiteral("编辑显示列"), [this] { EditColumns(); });
    button("btnPrint", QStringLiteral("打印"), [this] { PrintList(); });
    top->addStretch();
    button("btnClose", QStringLiteral("关闭"), [this] { reject(); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pages, 1);
    resize(1100, 620);
}

TFrmBaseVIPHistory::~TFrmBaseVIPHistory() = default;

// The name is the key for loading, saving and editing a page's columns, so all three must get it
// from here. A later page named Money gives FrmBaseVIPHistoryMoney.
QString TFrmBaseVIPHistory::layoutName(int page) const
{
    // The bill lines keep the window's own layout name; the other lists add their own.
    return page == 0 ? objectName() : objectName() + m_names.value(page);
}

// The first-time work runs once: spontaneous events, such as the window being restored by the
// system, and later shows return early. The range covers the whole calendar year, including the
// days still to come.
void TFrmBaseVIPHistory::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    SetRange(QDate(today().year(), 1, 1), QDate(today().year(), 12, 31));
    LoadHistory();
    for (int page = 0; page < m_grids.size(); ++page)
        loadGridLayout(m_grids[page], layoutName(page));
}

// The layouts are written before the base class ends the dialog. A window that was never shown has
// not loaded its layouts, so it must not write its default columns over the stored ones.
void TFrmBaseVIPHistory::done(int result)
{
    if (m_shown) {
        for (int page = 0; page < m_grids.size(); ++page)
            saveGridLayout(m_grids[page], layoutName(page));
    }
    TFrmBase::done(result);
}

// Sets the boxes only. No query hangs on a date change, so the caller runs LoadHistory()
// afterwards.
void TFrmBaseVIPHistory::SetRange(const QDate &first, const QDate &last)
{
    m_begin->setDate(first);
    m_end->setDate(last);
}

client::DayRange TFrmBaseVIPHistory::range() const
{
    return {m_begin->date(), m_end->date()};
}

void TFrmBaseVIPHistory::SetPeriod(int tag)
{
    const client::DayRange r = client::periodRange(tag, today());
    SetRange(r.first, r.last);
    LoadHistory();
}

// Reads every page again for the current key and days, and returns false after showing the error
// when one cannot be opened. The queries are matched to the data sets by position, so
// historyQueries() must return the same pages in the same order as it did for the constructor.
bool TFrmBaseVIPHistory::LoadHistory()
{
    const QList<HistoryQuery> queries = historyQueries(MemberKey, range());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    QString error;
    // The loop ends at the first failure, so the operator gets one error message and not one for
    // each page.
    for (int page = 0; page < m_lists.size() && ok; ++page) {
        TRemoteDataSet *list = m_lists[page];
        list->Close();
        list->CommandText = queries[page].sql;
        list->Params = queries[page].params;
        ok = list->Open(&error);
    }
    // The wait cursor goes before the error is shown, otherwise it would stay over the message.
    QApplication::restoreOverrideCursor();
    if (!ok)
        client::ShowUnhandledError(error);
    return ok;
}

// value() gives null for a page number out of range, which counts as 0 rows.
int TFrmBaseVIPHistory::rowCount(int page) const
{
    const TRemoteDataSet *list = m_lists.value(page);
    return list ? list->rowCount() : 0;
}

void TFrmBaseVIPHistory::EditColumns()
{
    const int page = m_pages->currentIndex();
    editGridColumns(m_grids[page], layoutName(page), this);
}

void TFrmBaseVIPHistory::PrintList()
{
    // A print takes the whole list, not the pages read so far.
    TRemoteDataSet *list = m_lists[m_pages->currentIndex()];
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A list that is not open has nothing to fetch and is previewed as it stands. If the remaining
    // rows cannot be fetched there is no preview, so a partial list is not printed as a full one.
    const bool ok = !list->Active() || list->fetchAll(&error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        client::ShowUnhandledError(error);
        return;
    }
    GridPrinter::preview(m_grids[m_pages->currentIndex()], windowTitle(), this);
}
