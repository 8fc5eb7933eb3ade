/*
 * Runs one report definition and shows its result as a grid, a tree of groups, a chart or a
 * printout. The definition yields a statement, which the period boxes, filter panel and branch
 * filter complete; m_data runs it and reads rows in pages. RunReportQuery() keeps two forms of
 * that statement, the unordered one for the server's grouping and the ordered one for the rows of
 * a single group. The columns come from a stored layout, read at the first show and again after
 * editing. After an opening, afterOpen() brings the group choices, the tree and a visible chart
 * into line with m_data.
 */
#include "URep.h"

#include <algorithm>
#include <QFontMetrics>

#include "ui_URep.h"

#include "ReportLayout.h"

#include "client/core/FilterPanel.h"
#include "client/core/GridPrinter.h"
#include "client/core/Periods.h"
#include "client/core/Prompts.h"
#include "client/core/UBaseGridCol.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"
#include "client/grid/DataGrid.h"
#include "common/Currency.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDebug>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>
#include <QValueAxis>

namespace {

// Shows the wait cursor for as long as the object lives, so an early return cannot leave it
// behind. Qt stacks override cursors, which lets the scopes nest: showGroups() holds one while
// fetchAllRows() sets and removes its own.
struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// The date boxes are written and read back with this one format; readPeriod() would reject the
// dates set by the window itself if the two differed.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");

// Pies with more slices than this put the rest into one.
constexpr int PieSlices = 12;

// A tree row that stands for the rest of a group's rows, read when it is activated.
constexpr int MoreRole = Qt::UserRole + 1;

// The panel's condition as the information box shows it: the values in place of their marks.
QString readable(const SqlCondition &condition)
{
    // Walks the text once and takes the values in the order of their marks: "a = ? and b > ?" with
    // V0001 and 5 reads "a = 'V0001' and b > 5". Only string values get quotes. A mark with no
    // value left stays a question mark. The result is for reading in Memo1; the query itself runs
    // with separate parameters.
    QString out;
    int next = 0;
    for (const QChar c : condition.text) {
        if (c == u'?' && next < condition.params.size()) {
            const QVariant v = condition.params.at(next++);
            out += v.typeId() == QMetaType::QString ? u'\'' + v.toString() + u'\'' : v.toString();
        } else {
            out += c;
        }
    }
    return out;
}

QString sumText(const QVariant &sum)
{
    // The exact type is asked for as well, since a variant of another type may be convertible to
    // Currency and would then lose its digits after the second.
    if (sum.canConvert<Currency>() && sum.metaType() == QMetaType::fromType<Currency>())
        return sum.value<Currency>().toString(2);
    // Fifteen significant digits hide the binary rounding of a double: 0.1 + 0.2 shows as 0.3, not
    // as 0.30000000000000004.
    if (sum.typeId() == QMetaType::Double)
        return QString::number(sum.toDouble(), 'g', 15);
    return sum.toString();
}

} // namespace

// Builds the widgets, data sets and connections, but leaves the dates, the filter panel and the
// columns to the first showEvent(). m_definition keeps the captions and the layout name, while
// m_statement is the working copy that takes the period, panel and branch.
TFrmRep::TFrmRep(const client::ReportRequest &definition, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmRep>())
    , m_definition(definition)
    , m_statement(definition)
{
    ui->setupUi(this);
    // eventFilter() tests this flag before it touches the widgets in ui, which exist from here on.
    m_ready = true;
    m_data = new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this);
    setObjectName(QStringLiteral("FrmRep"));
    setWindowTitle(definition.name);
    setTag(definition.tag);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // The first screen comes with the first page; the rest as the grid scrolls.
    m_data->PageSize = 100;
    m_data->FetchSize = 1000;
    // A year's sums read every row of the year: they follow the first screen.
    m_data->TotalsAfterRows = true;
    // The resumption reopens the very data set that is sending this signal, so it is queued and
    // runs only after the failed fetch has returned.
    connect(m_data, &ClientDataSet::fetchFailed, this, [this] {
        QMetaObject::invokeMethod(this, &TFrmRep::resumeAfterLostCursor, Qt::QueuedConnection);
    });
    m_data->readFromEitherEnd(ui->DBGridEh1, [this](const QString &error) { showError(error); });

    DataGrid *g = ui->DBGridEh1;
    g->setDataSet(m_data);
    g->setFooterRowCount(1);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setWordWrap(true);
    // A title click orders the whole result: the rest is read first, then the grid sorts.
    g->setSourceSort([this](const QString &, Qt::SortOrder) {
        fetchAllRows();
        return false;
    });
    // Mouse events of a header view arrive at its viewport, so the filter is installed there, and
    // eventFilter() compares with that same widget.
    g->horizontalHeader()->viewport()->installEventFilter(this);
    ui->GroupBar->installEventFilter(this);
    ui->TVGroup->hide();
    // A group's rows are read and made into tree rows when it is opened, and dropped when a big
    // one is closed: a year of bill lines as one tree row each took the counter past a gigabyte.
    m_groups = new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this);
    connect(ui->TVGroup, &QTreeWidget::itemExpanded, this, &TFrmRep::fillGroup);
    // A small group that is fully read keeps its rows when closed. One with more than GroupPage
    // children, or with a read still open, loses both; with no children left, fillGroup() reads it
    // afresh at the next opening. Deleting the result of take() is harmless when the group has no
    // open read, as it is then null.
    connect(ui->TVGroup, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *group) {
        if (group->childCount() <= GroupPage && !m_groupReads.contains(group))
            return;
        qDeleteAll(group->takeChildren());
        delete m_groupReads.take(group);
    });
    // Activation of an ordinary row does nothing; only the row marked with MoreRole leads to a
    // further read.
    connect(ui->TVGroup, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item->data(0, MoreRole).toBool())
            readMoreOfGroup(item);
    });
    ui->lblChartRows->setProperty("noCaption", true);
    // When the window changes its width, the first pane takes the difference and the second keeps
    // its size.
    ui->bsSkinSplitter1->setStretchFactor(0, 1);
    ui->bsSkinSplitter1->setStretchFactor(1, 0);
    ui->bsSkinSplitter1->setSizes({740, 260});

    m_gridMenu = new QMenu(this);
    m_gridMenu->setObjectName(QStringLiteral("pmGrid"));
    QAction *columns = m_gridMenu->addAction(QStringLiteral("编辑显示列"));
    columns->setObjectName(QStringLiteral("pmColumns"));
    connect(columns, &QAction::triggered, this, &TFrmRep::EditColumns);
    connect(g, &QWidget::customContextMenuRequested, this,
            [this, g](const QPoint &pos) { m_gridMenu->popup(g->viewport()->mapToGlobal(pos)); });

    // The position in the list is passed on as the client::Period value, so the names must stay in
    // the order of that enumeration. Today is tag 0 here and the last year is tag 6.
    auto *periods = new QMenu(ui->sbtPeriod);
    periods->setObjectName(QStringLiteral("pmPeriod"));
    const char *periodNames[] = {"今天", "本周", "本月", "本年", "上一周", "上一月", "上一年"};
    for (int tag = 0; tag < 7; ++tag) {
        QAction *item = periods->addAction(QString::fromUtf8(periodNames[tag]));
        item->setObjectName(QStringLiteral("pmPeriod%1").arg(tag));
        connect(item, &QAction::triggered, this, [this, tag] { SetReportPeriod(tag); });
    }
    ui->sbtPeriod->setMenu(periods);

    connect(ui->sptOpen, &QToolButton::clicked, this, &TFrmRep::Find);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmRep::Ok);
    connect(ui->sbtRefresh, &QToolButton::clicked, this, &TFrmRep::RefreshReport);
    connect(ui->sptEdit, &QToolButton::clicked, this, &TFrmRep::PrintReport);
    connect(ui->sptClose, &QToolButton::clicked, this, &QDialog::close);
    connect(ui->sbtHelp, &QToolButton::clicked, Help, &QAction::trigger);
    connect(ui->btnInfo, &QPushButton::clicked, this, &TFrmRep::ToggleInfo);
    connect(ctrlP, &QAction::triggered, this, &TFrmRep::PrintReport);
    connect(ctrlF1, &QAction::triggered, this, [this] { setWindowTitle(m_definition.name); });
    // The activated signal comes from the operator's choice only, not from setCurrentIndex(), so
    // GroupBy() and fillGroupChoices() can set the box without starting another grouping. The
    // chart's two boxes use textActivated for the same effect.
    connect(ui->cbGroup, &QComboBox::activated, this,
            [this](int index) { GroupBy(ui->cbGroup->itemData(index).toString()); });

    m_chart = new QChart;
    m_chart->legend()->hide();
    // The view takes ownership of the chart, and the tab page owns the view.
    m_chartView = new QChartView(m_chart, ui->tsChart);
    m_chartView->setObjectName(QStringLiteral("DBChart1"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    ui->chartArea->addWidget(m_chartView);
    connect(ui->btnBar, &QPushButton::clicked, this, [this] { ShowSeries(Series::Bar); });
    connect(ui->btnHBar, &QPushButton::clicked, this, [this] { ShowSeries(Series::HorizontalBar); });
    connect(ui->btnPie, &QPushButton::clicked, this, [this] { ShowSeries(Series::Pie); });
    connect(ui->cbX, &QComboBox::textActivated, this, &TFrmRep::ChooseLabel);
    connect(ui->cbY, &QComboBox::textActivated, this, &TFrmRep::ChooseValue);
    // The chart shows the rows read by then.
    connect(ui->bsSkinPageControl1, &QTabWidget::currentChanged, this, [this] {
        if (ui->bsSkinPageControl1->currentWidget() == ui->tsChart)
            RebuildChart();
    });
}

TFrmRep::~TFrmRep() = default;

DataGrid *TFrmRep::grid() const
{
    return ui->DBGridEh1;
}

QTreeWidget *TFrmRep::groupTree() const
{
    return ui->TVGroup;
}

QGroupBox *TFrmRep::panel() const
{
    return ui->GBFilter;
}

// The caption is set at each show, the rest only once: default dates of the current month, the
// filter panel and the stored columns. No query runs here; the operator starts it.
void TFrmRep::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Every report shares the caption section; its caption is its own name.
    setWindowTitle(m_definition.name);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and must not reset the dates or the panel the operator has filled in.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    const PaintHold hold(this);
    ui->bsSkinPageControl1->setCurrentWidget(ui->tsResult);
    const client::DayRange month = client::periodRange(client::Period::ThisMonth, QDate::currentDate());
    ui->BeginDate->setText(month.first.toString(DateFormat));
    ui->EndDate->setText(month.last.toString(DateFormat));
    // A report whose statement takes no period hides the date boxes, and readPeriod() then ignores
    // them.
    ui->GBDate->setVisible(m_statement.hasPeriod());
    QString error;
    if (!BuildQueryPanel(&error))
        showError(error);
    LoadReportColumns();
    // The report fills the screen (also where no window manager maximises it).
    if (const QScreen *s = screen())
        setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
}

// A window can receive more than one close event, so m_closed limits the saving of the layout to
// the first. A window that was never shown has loaded no columns and saves none.
void TFrmRep::closeEvent(QCloseEvent *event)
{
    if (!m_closed && m_shown)
        SaveReportColumns();
    m_closed = true;
    TFrmBase::closeEvent(event);
}

bool TFrmRep::BuildQueryPanel(QString *error)
{
    // Without a data module there is nothing to build the panel from; this counts as success, so
    // showEvent() reports no error.
    if (!DM)
        return true;
    return client::BuildFilterPanel(ui->GBFilter, m_definition.rid, DM, client::RepFilterTable, error);
}

// Works on a statement of its own, so that asking for the condition leaves m_statement and the
// query it describes untouched. RunReportQuery() hands the panel's inputs to m_statement
// separately.
bool TFrmRep::BuildPanelCondition(SqlCondition *condition, QString *error) const
{
    backoffice::ReportStatement panelOnly(m_definition);
    panelOnly.setPanel(client::FilterInputs(ui->GBFilter));
    return panelOnly.panelCondition(condition, error);
}

// Puts the dates from the boxes into m_statement. A report without a period succeeds at once,
// whatever the boxes hold. Otherwise both must be real dates: 2024-02-30 is refused, the message
// goes to *error, which must not be null, and the statement keeps its previous period.
bool TFrmRep::readPeriod(QString *error)
{
    if (!m_statement.hasPeriod())
        return true;
    const QDate first = QDate::fromString(ui->BeginDate->text().trimmed(), DateFormat);
    const QDate last = QDate::fromString(ui->EndDate->text().trimmed(), DateFormat);
    if (!first.isValid() || !last.isValid()) {
        *error = QStringLiteral("请输入完整的起止日期（年-月-日）");
        return false;
    }
    m_statement.setPeriod(first, last);
    return true;
}

// Completes m_statement with the period, panel and branch, builds its three forms and opens
// m_data. Returns false with the message already shown, or silently when the definition cannot
// run.
bool TFrmRep::RunReportQuery(bool withPanel)
{
    if (!m_statement.canRun())
        return false;
    QString error;
    if (!readPeriod(&error)) {
        showError(error);
        return false;
    }
    // m_statement lives as long as the window, so a run without the panel has to clear the inputs
    // a previous run left in it.
    if (withPanel)
        m_statement.setPanel(client::FilterInputs(ui->GBFilter));
    else
        m_statement.clearPanel();
    m_statement.setBranch(golPub ? golPub->BranchFilter : QString());
    using Order = backoffice::ReportStatement::Order;
    SqlCondition statement;
    SqlCondition unordered;
    SqlCondition reversed;
    // All three forms are built before the data set is closed; if one cannot be built, the result
    // on screen stays as it was.
    if (!m_statement.build(&statement, &error) || !m_statement.build(&unordered, &error, Order::None)
        || !m_statement.build(&reversed, &error, Order::Reversed)) {
        showError(error);
        return false;
    }
    m_data->Close();
    m_data->clearFilter();
    m_data->CommandText = statement.text;
    m_data->TotalsCommandText = unordered.text;
    // Ctrl+End reads the last rows backwards when the ordering can be turned round.
    m_data->ReversedCommandText = m_statement.reversible() ? reversed.text : QString();
    // This is the only parameter list given to the data set, so the ordered, unordered and
    // reversed forms must carry the same marks in the same order.
    m_data->Params = statement.params;
    // fillGroup() derives the rows of one group from the ordered statement, showGroups() the
    // grouping from the unordered one. Both must belong to the result now being opened, so they
    // are replaced together.
    m_lastStatement = statement;
    m_rowsStatement = unordered;
    // On failure afterOpen() still runs on the closed data set: it empties the group tree and a
    // visible chart, so that neither goes on showing the previous result beside the error message.
    if (!openDataSet(&error)) {
        m_data->Close();
        afterOpen();
        showError(error);
        return false;
    }
    afterOpen();
    return true;
}

// The footer's totals of a result not all here are the server's: the sums of the summed number
// columns and the count, asked with the open.
void TFrmRep::askTotals()
{
    // The wishes are rebuilt from the grid's present columns at each call. A sum is asked only for
    // a visible column with a footer whose field is known and numeric. Before the first opening no
    // field types are known, so only a count can be asked. The name is taken in the data set's own
    // spelling, and two columns on one field ask for it once.
    m_data->WantCount = false;
    m_data->WantSums.clear();
    for (const DataGrid::Column &c : ui->DBGridEh1->columns()) {
        if (!c.visible || c.footer == DataGrid::Footer::None)
            continue;
        if (c.footer == DataGrid::Footer::Count) {
            m_data->WantCount = true;
            continue;
        }
        for (const FieldDef &f : m_data->fields())
            if (f.name.compare(c.field, Qt::CaseInsensitive) == 0 && isNumberType(f.type)
                && !m_data->WantSums.contains(f.name, Qt::CaseInsensitive))
                m_data->WantSums << f.name;
    }
}

// Opens m_data with the totals the footer needs, in one or two openings. The caller shows the
// error and closes the data set on failure.
bool TFrmRep::openDataSet(QString *error)
{
    WaitCursor wait;
    // The columns' types are known once the statement ran: a first run of a long result asks its
    // sums with a second open.
    askTotals();
    if (!m_data->Open(error))
        return false;
    // A result that is already complete needs no totals from the server. For a longer one the
    // wishes are worked out again with the types now known: if the first opening asked for no sums
    // and a numeric column turns out to want one, the lists differ and the statement is opened
    // again. A later run with the same columns finds them equal and opens once.
    if (m_data->canFetchMore()) {
        const QStringList asked = m_data->WantSums;
        const bool counted = m_data->WantCount;
        askTotals();
        if ((m_data->WantSums != asked || m_data->WantCount != counted) && !m_data->Open(error))
            return false;
    }
    return true;
}

// Also called after a failed opening, so what it calls must cope with an inactive data set:
// showGroups() and RebuildChart() then clear their displays and return.
void TFrmRep::afterOpen()
{
    fillGroupChoices();
    if (!m_groupField.isEmpty())
        showGroups();
    if (ui->bsSkinPageControl1->currentWidget() == ui->tsChart)
        RebuildChart();
}

// Runs the report on its period and branch alone; what is entered in the filter panel is left out,
// unlike in Ok().
void TFrmRep::Find()
{
    RunReportQuery(false);
}

// Runs the report with the filter panel. The inputs are checked for typing errors first, with the
// focus put into the box at fault, then the condition is built and shown in Memo1, and only then
// does the query run. Any failure on the way leaves the current result in place.
void TFrmRep::Ok()
{
    if (!m_statement.canRun())
        return;
    QString typo;
    QWidget *box = nullptr;
    if (client::FindInputTypo(ui->GBFilter, &typo, &box)) {
        Prompts::information(typo, this);
        if (box)
            box->setFocus();
        return;
    }
    SqlCondition condition;
    QString error;
    if (!BuildPanelCondition(&condition, &error)) {
        showError(error);
        return;
    }
    ui->Memo1->setPlainText(readable(condition));
    RunReportQuery(true);
}

// Runs the statement of the last query again, with its parameters. Dates or panel inputs changed
// since then have no effect until Find() or Ok() builds a new statement. A local filter on the
// rows is dropped.
void TFrmRep::RefreshReport()
{
    if (!m_data->Active())
        return;
    m_data->Close();
    m_data->clearFilter();
    QString error;
    if (!openDataSet(&error)) {
        m_data->Close();
        showError(error);
    }
    afterOpen();
}

void TFrmRep::resumeAfterLostCursor()
{
    // A cursor the server let go (idle too long, a new connection): read again as far as we were.
    if (m_resuming || !m_data->Active() || !DM || !DM->isConnected())
        return;
    // Turns away a further call that arrives while this one is still reading.
    m_resuming = true;
    // Taken before the reopening, which starts over with the first page. With 2350 rows read
    // before, the loop fetches until at least 2350 are there again, or the result ends or a fetch
    // fails.
    const int rows = m_data->rowCount();
    QString error;
    bool ok = openDataSet(&error);
    while (ok && m_data->rowCount() < rows && m_data->canFetchMore())
        ok = m_data->fetchMore(&error);
    m_resuming = false;
    if (!ok)
        showError(error);
}

// Prints the grid or the group tree, whichever is in use. If the rest of the rows cannot be read
// the print is given up, as its row count and list would be incomplete; fetchAllRows() has then
// shown the reason.
void TFrmRep::PrintReport()
{
    if (!m_data->Active())
        return;
    // The print holds the whole result, not the pages read so far; grouped, the groups as shown.
    if (m_groupField.isEmpty() && !fetchAllRows())
        return;
    GridPrinter::preview(printTable(), m_groupField.isEmpty() ? static_cast<QWidget *>(ui->DBGridEh1) : ui->TVGroup, this);
}

// Builds the print from the widgets, not from a new query. The grid gives its rows and a footer
// line; the tree gives a line for each top row and for the children it holds at that moment. A
// group that was never opened therefore prints as its own line only.
GridPrinter::Table TFrmRep::printTable() const
{
    using Kind = GridPrinter::RowKind;
    GridPrinter::Table t;
    QStringList under;
    if (!m_definition.sDate.isEmpty())
        under << QStringLiteral("时段：%1 至 %2").arg(ui->BeginDate->text().trimmed(), ui->EndDate->text().trimmed());
    if (m_groupField.isEmpty()) {
        t = GridPrinter::fromGrid(ui->DBGridEh1, windowTitle());
        t.kinds = QList<Kind>(t.rows.size(), Kind::Data);
        // The footer's totals close the list, as on the screen.
        const QHeaderView *h = ui->DBGridEh1->horizontalHeader();
        QStringList total;
        bool any = false;
        // Goes through the sections as they are arranged on screen, leaving out the hidden ones,
        // so that the totals follow moved columns. The logical index of a section is also the
        // index of its field.
        for (int visual = 0; visual < h->count(); ++visual) {
            const int logical = h->logicalIndex(visual);
            if (h->isSectionHidden(logical))
                continue;
            const QString text = logical < m_data->fields().size()
                ? ui->DBGridEh1->footerText(m_data->fields().at(logical).name)
                : QString();
            // Noted before the caption below is put in, so that it tells whether the footer itself
            // has any text.
            any = any || !text.isEmpty();
            total << text;
        }
        if (!total.isEmpty()) {
            // The caption takes the first cell only if that column has no total of its own. With
            // 42 rows it reads "合计（42 行）". The line is left out altogether when there are neither
            // rows nor footer texts.
            if (total.first().isEmpty())
                total.first() = QStringLiteral("合计（%1 行）").arg(t.rows.size());
            if (any || !t.rows.isEmpty()) {
                t.rows << total;
                t.kinds << Kind::Total;
            }
        }
    } else {
        t.title = windowTitle();
        const QTreeWidget *tree = ui->TVGroup;
        const QTreeWidgetItem *header = tree->headerItem();
        for (int c = 0; c < tree->columnCount(); ++c) {
            t.headers << header->text(c);
            t.widths << tree->columnWidth(c);
            t.rightAligned << false;
        }
        // The tree keeps its alignment per cell, the print per column: a single right-aligned cell
        // turns the whole column to the right. Cells are taken in the tree's logical column order,
        // the same as the headers above.
        auto add = [&](const QTreeWidgetItem *item, Kind kind) {
            QStringList cells;
            for (int c = 0; c < tree->columnCount(); ++c) {
                cells << item->text(c);
                if (item->textAlignment(c) & Qt::AlignRight)
                    t.rightAligned[c] = true;
            }
            t.rows << cells;
            t.kinds << kind;
        };
        const int top = tree->topLevelItemCount();
        for (int i = 0; i < top; ++i) {
            const QTreeWidgetItem *item = tree->topLevelItem(i);
            // The last top row is the grand total under the groups.
            add(item, i == top - 1 ? Kind::Total : Kind::Group);
            // The row that offers further reading is a control, not data, and stays out of the
            // print.
            for (int k = 0; k < item->childCount(); ++k)
                if (!item->child(k)->data(0, MoreRole).toBool())
                    add(item->child(k), Kind::Data);
        }
        under << QStringLiteral("按“%1”分组").arg(ui->cbGroup->currentText());
    }
    t.subtitle = under.join(QStringLiteral("    "));
    return t;
}

// Lets the operator edit the stored layout, then loads it again however the editor was closed. The
// store is declared first, so it outlives the editor that holds a pointer to it.
void TFrmRep::EditColumns()
{
    if (!DM || m_definition.frmName.isEmpty())
        return;
    GridLayoutStore store(&DM->DBDitCon);
    TFrmBaseGridCol editor(&store, m_definition.frmName, this);
    Prompts::run(&editor);
    LoadReportColumns();
}

void TFrmRep::ToggleInfo()
{
    const bool show = !ui->PFilter->isVisible();
    ui->PFilter->setVisible(show);
    ui->Memo1->setVisible(show);
    // The information pane gets 260 pixels and the result the rest, but at least 100: a width of
    // 1000 gives 740 and 260, a width of 300 gives 100 and 260, which the splitter scales to fit.
    if (show)
        ui->bsSkinSplitter1->setSizes({qMax(100, ui->bsSkinSplitter1->width() - 260), 260});
}

// Only fills in the two date boxes; the result changes when the report is next run. A tag outside
// the enumeration is ignored.
void TFrmRep::SetReportPeriod(int tag)
{
    if (tag < int(client::Period::Today) || tag > int(client::Period::LastYear))
        return;
    const client::DayRange days = client::periodRange(tag, QDate::currentDate());
    ui->BeginDate->setText(days.first.toString(DateFormat));
    ui->EndDate->setText(days.last.toString(DateFormat));
}

// Reads the stored layout and derives from it the grid's columns, the fields to sum, the chart's
// choices and the group choices. If a grouping is active its tree is rebuilt, as its columns
// follow the grid's. With no stored layout the grid is left alone.
void TFrmRep::LoadReportColumns()
{
    if (!DM || m_definition.frmName.isEmpty())
        return;
    WaitCursor wait;
    GridLayoutStore store(&DM->DBDitCon);
    QList<GridLayoutRow> rows;
    QString error;
    if (!store.read(m_definition.frmName, &rows, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    if (!rows.isEmpty()) {
        // Kept for later: chooseColumn() looks titles up in it, and SaveReportColumns() takes an
        // empty one as a sign that no layout was ever loaded.
        m_layout = rows;
        const backoffice::ReportColumns columns = backoffice::reportColumns(rows);
        m_sumFields = columns.sumFields;
        ui->DBGridEh1->setColumns(columns.columns);
        {
            // Refilling the boxes is not a choice by the operator, so their signals are held back
            // until both lists are complete.
            const QSignalBlocker quietX(ui->cbX);
            const QSignalBlocker quietY(ui->cbY);
            ui->cbX->clear();
            ui->cbY->clear();
            ui->cbX->addItems(columns.labelTitles);
            ui->cbY->addItems(columns.valueTitles);
        }
        // The chart starts on the first label and value columns; the operator picks others.
        m_labelField = backoffice::fieldOfTitle(rows, ui->cbX->currentText());
        m_valueField = backoffice::fieldOfTitle(rows, ui->cbY->currentText());
        fillGroupChoices();
        if (!m_groupField.isEmpty())
            showGroups();
        return;
    }
    // A new report learns its layout from its first result; the columns follow at the next loading.
    if (m_data->Active() && !m_data->fields().isEmpty()
        && !store.seed(m_definition.frmName, backoffice::seedColumns(m_data->fields()), &error))
        client::ShowUnhandledError(error);
}

// Stores the grid's present layout when the window closes. Without a loaded layout there is
// nothing to update. A failure is only logged, so it does not hold up the closing.
void TFrmRep::SaveReportColumns()
{
    if (!DM || m_definition.frmName.isEmpty() || m_layout.isEmpty())
        return;
    WaitCursor wait;
    GridLayoutStore store(&DM->DBDitCon);
    QString error;
    if (!ui->DBGridEh1->saveLayout(store, m_definition.frmName, &error))
        qWarning().noquote() << "the report layout" << m_definition.frmName << "was not kept:" << error;
}

// Lists the visible columns under their titles, with the field name as item data; the first entry
// carries an empty name and means no grouping. The former choice is selected again by its field,
// and when it is not in the list, findData() returns -1 and the first entry is shown.
void TFrmRep::fillGroupChoices()
{
    const QSignalBlocker quiet(ui->cbGroup);
    ui->cbGroup->clear();
    ui->cbGroup->addItem(QStringLiteral("（不分组）"), QString());
    for (const DataGrid::Column &c : ui->DBGridEh1->columns())
        if (c.visible)
            ui->cbGroup->addItem(c.title.isEmpty() ? c.field : c.title, c.field);
    const int current = ui->cbGroup->findData(m_groupField);
    ui->cbGroup->setCurrentIndex(qMax(0, current));
}

// The single entry to grouping, for the box and for a title dropped on the bar. An empty field
// goes back to the plain grid and frees what the groups held; any other field hides the grid and
// builds the tree.
void TFrmRep::GroupBy(const QString &field)
{
    m_groupField = field;
    const int index = ui->cbGroup->findData(field);
    {
        const QSignalBlocker quiet(ui->cbGroup);
        ui->cbGroup->setCurrentIndex(qMax(0, index));
    }
    if (field.isEmpty()) {
        ui->TVGroup->hide();
        dropGroupReads();
        ui->TVGroup->clear();
        m_groupRows.clear();
        m_groups->Close();
        ui->DBGridEh1->show();
        return;
    }
    showGroups();
}

// The server groups the whole result and sums each group; the rows of a short result are read
// at once and every group opened, a long one's rows are read group by group as they are opened.
void TFrmRep::showGroups()
{
    QTreeWidget *tree = ui->TVGroup;
    // The open reads are filed under pointers to tree items, so they go before clear() deletes
    // those items. m_groupRows is emptied too, because its indexes refer to the groups and rows of
    // the former result.
    dropGroupReads();
    tree->clear();
    m_groupRows.clear();
    m_groups->Close();
    ui->DBGridEh1->hide();
    tree->show();
    // Only columns that are visible and present in the result get a place in the tree. Headers are
    // set up even without an open result, with at least one column.
    QList<DataGrid::Column> shown;
    for (const DataGrid::Column &c : ui->DBGridEh1->columns())
        if (c.visible && m_data->fieldIndex(c.field) >= 0)
            shown << c;
    QStringList headers;
    for (const DataGrid::Column &c : std::as_const(shown))
        headers << (c.title.isEmpty() ? c.field : c.title);
    tree->setColumnCount(int(qMax<qsizetype>(1, headers.size())));
    tree->setHeaderLabels(headers);
    for (int i = 0; i < shown.size(); ++i)
        tree->setColumnWidth(i, shown.at(i).width);
    // addGroupRows() fills the cells by this list, which keeps the rows of a group under the same
    // headers as the group's own sums, even if the grid's columns change later.
    m_groupColumns = shown;
    if (!m_data->Active())
        return;
    const int groupColumn = m_data->fieldIndex(m_groupField);
    if (groupColumn < 0)
        return;
    const FieldDef &groupDef = m_data->fields().at(groupColumn);
    QString groupTitle = m_groupField;
    for (const DataGrid::Column &c : std::as_const(shown))
        if (c.field.compare(m_groupField, Qt::CaseInsensitive) == 0 && !c.title.isEmpty())
            groupTitle = c.title;
    // The fields to sum come from the stored layout and may be missing from this result or not be
    // numeric; those are passed over, as is the grouping field itself.
    QStringList sums;
    for (const QString &name : std::as_const(m_sumFields)) {
        const int f = m_data->fieldIndex(name);
        if (f >= 0 && f != groupColumn && isNumberType(m_data->fields().at(f).type))
            sums << m_data->fields().at(f).name;
    }

    WaitCursor wait;
    // The rest of this method, and fillGroup(), rely on the group value being column 0 of this
    // result. The row count is found by its name, the sums by their field names.
    const SqlCondition grouping = backoffice::groupsStatement(m_rowsStatement, groupDef.name, sums);
    m_groups->CommandText = grouping.text;
    m_groups->Params = grouping.params;
    m_groups->PageSize = MaxGroups;
    QString error;
    if (!m_groups->Open(&error)) {
        showError(error);
        return;
    }
    // The first page holds MaxGroups at most; the rest stay at the server.
    const bool allGroups = !m_groups->canFetchMore();
    const int countColumn = m_groups->fieldIndex(QLatin1String(backoffice::GroupRowsColumn));
    // Brings a sum to Currency whatever type the server returned it in, so the totals of money
    // columns are added up as Currency and not as doubles.
    auto money = [](const QVariant &v) { return coerceValue(v, FieldType::Currency).value<Currency>(); };
    qint64 lines = 0;
    QHash<QString, Currency> moneyTotals;
    QHash<QString, double> otherTotals;
    QFont bold = tree->font();
    bold.setBold(true);
    QList<QTreeWidgetItem *> groupItems;
    for (int g = 0; g < m_groups->rowCount(); ++g) {
        const QVariant value = m_groups->valueAt(g, 0);
        const qint64 rows = m_groups->valueAt(g, countColumn).toLongLong();
        lines += rows;
        auto *top = new QTreeWidgetItem;
        const QString text = value.isNull() ? QStringLiteral("（空）") : DataSetModel::displayText(value, groupDef);
        // The group bar names the column; the row says the value and its count.
        top->setText(0, QStringLiteral("%1（%2 行）").arg(text).arg(rows));
        top->setToolTip(0, QStringLiteral("%1：%2").arg(groupTitle, text));
        // Starts at 1 because the first tree column holds the group's text and count. Columns that
        // are not summed have no field in the grouping and stay blank. Whether a sum is money is
        // decided by the field of the original result, not by the type of the sum.
        for (int i = 1; i < shown.size(); ++i) {
            const int f = m_groups->fieldIndex(shown.at(i).field);
            if (f < 0 || f == 0 || f == countColumn)
                continue;
            const QVariant sum = m_groups->valueAt(g, f);
            const int dataField = m_data->fieldIndex(shown.at(i).field);
            const bool isMoney = dataField >= 0 && m_data->fields().at(dataField).type == FieldType::Currency;
            if (isMoney) {
                top->setText(i, money(sum).toString(2));
                moneyTotals[shown.at(i).field] += money(sum);
            } else {
                top->setText(i, sumText(sum));
                otherTotals[shown.at(i).field] += sum.toDouble();
            }
            top->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
        }
        for (int i = 0; i < shown.size(); ++i)
            top->setFont(i, bold);
        // The row number in m_groups ties the item to its group; fillGroup() reads it back. The
        // total and note rows have no such number, which is how fillGroup() passes them over.
        top->setData(0, Qt::UserRole, g);
        // The children are made only on opening, so the arrow must be shown although the item has
        // none yet.
        top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        groupItems << top;
    }
    tree->addTopLevelItems(groupItems);

    // The grid's footer, under the groups: their own totals when every group is here.
    auto *total = new QTreeWidgetItem(tree);
    // When the list of groups is cut off, adding up the listed ones would fall short, so the
    // totals of the whole result are asked from m_data instead.
    if (!allGroups)
        m_data->ReadTotals();
    // With all groups listed, their counts add up to the row count: groups of 3 and 5 rows give
    // "合计（8 行）". Otherwise the source is asked, and -1 marks a count it cannot give; the total row
    // then shows its caption alone.
    qint64 counted = lines;
    if (!allGroups && !m_data->sourceCount(&counted))
        counted = -1;
    total->setText(0, counted < 0 ? QStringLiteral("合计") : QStringLiteral("合计（%1 行）").arg(counted));
    // Only columns with a footer in the grid get a total. A count shows the number of rows; a sum
    // comes from the grid's footer for a cut list, otherwise from the totals gathered above, where
    // a field is in either the money or the double table.
    for (int i = 1; i < shown.size(); ++i) {
        const DataGrid::Column &c = shown.at(i);
        if (c.footer == DataGrid::Footer::None)
            continue;
        QString text;
        if (c.footer == DataGrid::Footer::Count)
            text = counted < 0 ? QString() : QString::number(counted);
        else if (!allGroups)
            text = ui->DBGridEh1->footerText(c.field);
        else if (moneyTotals.contains(c.field))
            text = moneyTotals.value(c.field).toString(2);
        else if (otherTotals.contains(c.field))
            text = sumText(otherTotals.value(c.field));
        total->setText(i, text);
        total->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int i = 0; i < shown.size(); ++i)
        total->setFont(i, bold);
    if (!allGroups) {
        // Goes in just above the total, because printTable() takes the last top row for the total.
        auto *note = new QTreeWidgetItem;
        note->setText(0, QStringLiteral("（只列出前 %1 组）").arg(MaxGroups));
        tree->insertTopLevelItem(tree->topLevelItemCount() - 1, note);
        note->setFirstColumnSpanned(true);
    }

    // A short report opens with every group open, its rows read at once; a long one with its
    // groups closed.
    if (allGroups && lines <= ShortResult && fetchAllRows()) {
        QHash<QString, int> groupOf;
        // Matches rows to groups without regard to case, so that a row with "v0001" finds a group
        // the server named "V0001". Null gets a key of its own, which keeps it apart from the
        // empty string.
        auto key = [](const QVariant &v) { return v.isNull() ? QStringLiteral("\x01") : v.toString().toLower(); };
        for (int g = 0; g < m_groups->rowCount(); ++g)
            groupOf.insert(key(m_groups->valueAt(g, 0)), g);
        // Holds, for each group, the numbers of its rows in m_data, in rising order. It has to be
        // complete before the groups are opened: fillGroup() goes to the server for an index it
        // does not find here.
        m_groupRows = QList<QList<int>>(m_groups->rowCount());
        for (int r = 0; r < m_data->rowCount(); ++r) {
            const auto found = groupOf.constFind(key(m_data->valueAt(r, groupColumn)));
            if (found != groupOf.cend())
                m_groupRows[*found] << r;
        }
        tree->expandAll();
    }
    fitGroupColumns();
}

// Every text of the group and total rows shows whole: the columns grow to the widest of them.
void TFrmRep::fitGroupColumns()
{
    QTreeWidget *tree = ui->TVGroup;
    QFont bold = tree->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (int c = 0; c < tree->columnCount(); ++c) {
        int needed = tree->columnWidth(c);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // The first column carries the group rows' texts ("V0001（3 行）") under the tree's indent.
            const int indent = c == 0 ? tree->indentation() : 0;
            needed = std::max(needed, metrics.horizontalAdvance(tree->topLevelItem(i)->text(c)) + indent + 24);
        }
        tree->setColumnWidth(c, needed);
    }
}

// Makes the rows of a group when it is opened, from m_data if showGroups() has sorted them
// already, otherwise by a query for this group alone. Rows inside a group, top rows without a
// group number and groups already filled are left as they are.
void TFrmRep::fillGroup(QTreeWidgetItem *group)
{
    bool ok = false;
    const int index = group->data(0, Qt::UserRole).toInt(&ok);
    if (!ok || index < 0 || group->childCount() > 0 || group->parent())
        return;
    if (index < m_groupRows.size()) {
        addGroupRows(group, *m_data, m_groupRows.at(index));
        return;
    }
    if (index >= m_groups->rowCount())
        return;
    // A long result: this group's rows, a page at a time, from the server.
    WaitCursor wait;
    const SqlCondition rows = backoffice::groupRowsStatement(m_lastStatement, m_groups->fields().at(0).name,
                                                             m_groups->valueAt(index, 0));
    // The group gets a data set of its own because it may stay open for further pages while other
    // groups are opened. If the opening fails, the group stays without children, so opening it
    // again repeats the attempt.
    auto *read = new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this);
    read->CommandText = rows.text;
    read->Params = rows.params;
    read->PageSize = GroupPage;
    read->FetchSize = GroupPage;
    QString error;
    if (!read->Open(&error)) {
        delete read;
        showError(error);
        return;
    }
    QList<int> all;
    for (int r = 0; r < read->rowCount(); ++r)
        all << r;
    addGroupRows(group, *read, all);
    if (!read->canFetchMore()) {
        delete read;
        return;
    }
    // From here the read belongs to m_groupReads, until the last page is in, the group is closed
    // or dropGroupReads() runs. A group that fits the first page never gets here, as its read is
    // deleted above.
    m_groupReads.insert(group, read);
    auto *more = new QTreeWidgetItem(group);
    more->setData(0, MoreRole, true);
    more->setText(0, QStringLiteral("……（双击或回车读取以下 %1 行）").arg(GroupPage));
    more->setFirstColumnSpanned(true);
}

// Adds the next rows to a group whose read is still open, and keeps the row that asks for more at
// the end for as long as there are any.
void TFrmRep::readMoreOfGroup(QTreeWidgetItem *more)
{
    QTreeWidgetItem *group = more->parent();
    TRemoteDataSet *read = group ? m_groupReads.value(group) : nullptr;
    if (!read)
        return;
    WaitCursor wait;
    // fetchMore() appends to the rows already held, so only those from this number on are new to
    // the tree.
    const int from = read->rowCount();
    QString error;
    if (!read->fetchMore(&error)) {
        // The server let the group's read go: it is read again when the group is opened again.
        showError(error);
        // Closing the group runs the collapse handler, which deletes its children and its read.
        // Neither "more" nor "read" may be used after this line.
        group->setExpanded(false);
        return;
    }
    // Taken out, not deleted, so that the new rows go in ahead of it and it can be put back last.
    group->takeChild(group->indexOfChild(more));
    QList<int> next;
    for (int r = from; r < read->rowCount(); ++r)
        next << r;
    addGroupRows(group, *read, next);
    if (read->canFetchMore()) {
        group->addChild(more);
        return;
    }
    // The item is no longer in the tree, so nothing else would delete it. The finished read goes
    // with it.
    delete more;
    delete m_groupReads.take(group);
}

// Turns the given rows into children of the group. The rows come from m_data or from the group's
// own read, so the field positions are looked up by name in whichever it is; a column missing
// there leaves its cell blank.
void TFrmRep::addGroupRows(QTreeWidgetItem *group, const ClientDataSet &rows, const QList<int> &which)
{
    QList<int> fields;
    for (const DataGrid::Column &c : std::as_const(m_groupColumns))
        fields << rows.fieldIndex(c.field);
    QList<QTreeWidgetItem *> items;
    items.reserve(which.size());
    for (int r : which) {
        // m_data can be reopened with fewer rows than when m_groupRows was made. The lists run
        // upwards, so the first number past the end finishes the work.
        if (r >= rows.rowCount())
            break;
        auto *item = new QTreeWidgetItem;
        for (int i = 0; i < fields.size(); ++i) {
            const int f = fields.at(i);
            if (f < 0)
                continue;
            item->setText(i, DataSetModel::displayText(rows.valueAt(r, f), rows.fields().at(f)));
            if (isNumberType(rows.fields().at(f).type))
                item->setTextAlignment(i, Qt::AlignRight | Qt::AlignVCenter);
        }
        items << item;
    }
    // Added in one call, so the tree is told of the new rows once and not for each of them.
    group->addChildren(items);
}

// Closes the reads left open by partly read groups. The tree items used as keys are not touched;
// both callers clear the tree right afterwards.
void TFrmRep::dropGroupReads()
{
    qDeleteAll(m_groupReads);
    m_groupReads.clear();
}

// The kind is remembered, so later rebuilds, after a new query or a change of column, draw the
// same one.
void TFrmRep::ShowSeries(Series series)
{
    m_series = series;
    RebuildChart();
}

void TFrmRep::ChooseLabel(const QString &title)
{
    chooseColumn(title, &m_labelField);
}

void TFrmRep::ChooseValue(const QString &title)
{
    chooseColumn(title, &m_valueField);
}

// A title without a layout row leaves the chart as it is.
void TFrmRep::chooseColumn(const QString &title, QString *field)
{
    const QString found = backoffice::fieldOfTitle(m_layout, title);
    if (found.isEmpty())
        return;
    *field = found;
    RebuildChart();
}

// Draws the chart anew from the rows read so far, without fetching more; a caption says how many
// rows that is when the result goes on. With no open result or no chosen column the chart stays
// empty.
void TFrmRep::RebuildChart()
{
    m_chart->removeAllSeries();
    // Removing the series leaves the axes in the chart, so without this loop each rebuild would
    // add another pair.
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis);
    ui->lblChartRows->clear();
    if (!m_data->Active() || m_labelField.isEmpty() || m_valueField.isEmpty())
        return;
    const QList<backoffice::ChartPoint> points = backoffice::chartPoints(*m_data, m_labelField, m_valueField);
    if (m_data->canFetchMore())
        ui->lblChartRows->setText(QStringLiteral("图表按已读取的 %1 行绘制").arg(m_data->rowCount()));
    if (m_series == Series::Pie) {
        auto *pie = new QPieSeries;
        pie->setObjectName(QStringLiteral("Series3"));
        const QList<backoffice::ChartPoint> slices = backoffice::pieSlices(points, PieSlices, QStringLiteral("其他"));
        for (int i = 0; i < slices.size(); ++i) {
            const auto &p = slices.at(i);
            // Both texts go into one arg() call, so a label that itself contains "%2" is not taken
            // for a place to fill.
            QPieSlice *slice = pie->append(QStringLiteral("%1 %2").arg(p.label, QString::number(p.value, 'f', 2)), p.value);
            // Shades of one yellow, so that neighbours stay apart.
            slice->setColor(QColor::fromHsv(50 + (i * 7) % 20, 120 + (i * 37) % 136, 255 - (i * 23) % 80));
            slice->setBorderColor(Qt::gray);
            slice->setLabelVisible(true);
        }
        m_chart->addSeries(pie);
        // A pie has no axes, so the part below concerns the two bar charts only.
        return;
    }
    const bool vertical = m_series == Series::Bar;
    auto *set = new QBarSet(QString());
    set->setColor(vertical ? Qt::red : Qt::green);
    set->setLabelColor(Qt::black);
    // One bar per label: the points have added up the rows of each.
    QStringList labels;
    for (const auto &p : points) {
        *set << p.value;
        labels << p.label;
    }
    QAbstractBarSeries *bars = vertical ? static_cast<QAbstractBarSeries *>(new QBarSeries)
                                        : static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries);
    bars->setObjectName(vertical ? QStringLiteral("Series1") : QStringLiteral("Series2"));
    bars->append(set);
    bars->setLabelsVisible(vertical);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    m_chart->addSeries(bars);
    auto *categories = new QBarCategoryAxis;
    categories->append(labels);
    // Many labels under vertical bars are read slanted rather than cut short.
    if (vertical && labels.size() > 12)
        categories->setLabelsAngle(-60);
    auto *values = new QValueAxis;
    // Both limits start at zero, so the axis includes the base line: values of 120 and 380 give 0
    // to 380, values of -50 and 120 give -50 to 120. If all values are zero the range would be
    // empty, and 0 to 1 is used.
    double low = 0;
    double high = 0;
    for (const auto &p : points) {
        low = qMin(low, p.value);
        high = qMax(high, p.value);
    }
    values->setRange(low, high > low ? high : low + 1);
    values->applyNiceNumbers();
    // An axis must belong to the chart before a series can be attached to it. For horizontal bars
    // the labels go to the left and the values to the bottom.
    m_chart->addAxis(categories, vertical ? Qt::AlignBottom : Qt::AlignLeft);
    m_chart->addAxis(values, vertical ? Qt::AlignLeft : Qt::AlignBottom);
    bars->attachAxis(categories);
    bars->attachAxis(values);
}

// Remembers the title on which the mouse was pressed and groups by it if the button is released
// over the group bar. Other events, and the press itself, go on to the base class, so the header
// still handles clicks and resizing.
bool TFrmRep::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_ready)
        return TFrmBase::eventFilter(watched, event);
    // A column title dragged onto the group bar groups by that column.
    QWidget *titles = ui->DBGridEh1->horizontalHeader()->viewport();
    if (watched == titles && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_dragSection = ui->DBGridEh1->horizontalHeader()->logicalIndexAt(mouse->position().toPoint());
    } else if (watched == titles && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The widget that was pressed also receives the release, even with the pointer outside it,
        // so the position has to be carried over to the bar by way of the screen.
        const QPoint onBar = ui->GroupBar->mapFromGlobal(mouse->globalPosition().toPoint());
        const int section = m_dragSection;
        // Cleared whatever the outcome, so that a release without a press on a title does not
        // group by an earlier one.
        m_dragSection = -1;
        // A press beyond the last title gives -1. The section number serves as the field index, so
        // it is checked against the fields of the result, which has none before the first query.
        if (section >= 0 && ui->GroupBar->rect().contains(onBar) && section < m_data->fields().size()) {
            GroupBy(m_data->fields().at(section).name);
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

// Reads what is left of the result into m_data, as sorting, printing and the grouping of a short
// result need all rows. On false the error has been shown, so callers just stop.
bool TFrmRep::fetchAllRows()
{
    WaitCursor wait;
    QString error;
    if (m_data->fetchAll(&error))
        return true;
    showError(error);
    return false;
}

void TFrmRep::showError(const QString &error)
{
    Prompts::information(error, this);
}
