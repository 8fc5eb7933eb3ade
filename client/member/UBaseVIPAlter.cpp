#include "UBaseVIPAlter.h"
#include "ui_UBaseVIPAlter.h"

#include "MemberReminders.h"
#include "MemberUi.h"
#include "UBaseVIPEdit.h"

#include "client/core/GridPrinter.h"
#include "client/core/Prompts.h"
#include "client/core/UBaseList.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/GridLayoutStore.h"

#include <QMenu>
#include <QScreen>
#include <QShowEvent>

using namespace member;

namespace {

const QString DaysSetting = QStringLiteral("VIPAlterDate");
const QString SolarSetting = QStringLiteral("VIPAlterNL");
const QString StartupSetting = QStringLiteral("VIPAlter");

QString yesNo(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

void writeSetting(const QString &name, const QString &value)
{
    if (golPub)
        golPub->WriteUserSetting(name, value);
}

} // namespace

TFrmBaseVIPAlter::TFrmBaseVIPAlter(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmBaseVIPAlter>())
    , m_birth(new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this))
    , m_outDate(new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this))
    , m_popup(new QMenu(this))
{
    ui->setupUi(this);
    m_birth->setObjectName(QStringLiteral("CDBirth"));
    m_outDate->setObjectName(QStringLiteral("CDOutDate"));
    ui->Grid->setColumns(birthdayColumns());
    ui->DBGridEh1->setColumns(expiringColumns());
    for (DataGrid *g : {ui->Grid, ui->DBGridEh1}) {
        g->setFooterRowCount(1);
        g->setFillCells(true);
        g->setRowDoubleColor(QColor(0xEE, 0xF4, 0xFB));
        connect(g, &QAbstractItemView::doubleClicked, this, [this, g] { ShowMember(g); });
        connect(g, &QWidget::customContextMenuRequested, this,
                [this, g](const QPoint &pos) { m_popup->popup(g->viewport()->mapToGlobal(pos)); });
    }
    ui->Grid->setDataSet(m_birth);
    ui->DBGridEh1->setDataSet(m_outDate);
    // Read a page at a time, as every list: a month of birthdays is a twelfth of the members.
    for (DataGrid *g : {ui->Grid, ui->DBGridEh1}) {
        auto *list = static_cast<TRemoteDataSet *>(g->dataSet());
        list->PageSize = 100;
        list->FetchSize = 1000;
        list->readFromEitherEnd(g, [](const QString &error) { client::ShowUnhandledError(error); });
    }

    m_popup->setObjectName(QStringLiteral("pmGrid"));
    QAction *columns = m_popup->addAction(QStringLiteral("编辑显示列"));
    columns->setObjectName(QStringLiteral("pmColumns"));
    connect(columns, &QAction::triggered, this, &TFrmBaseVIPAlter::EditColumns);

    // Written as soon as they change; a new day count waits for the next refresh.
    connect(ui->ReminderDays, &QSpinBox::valueChanged, this,
            [this] { writeSetting(DaysSetting, ui->ReminderDays->text()); });
    connect(ui->chkSolar, &QCheckBox::clicked, this, [this] {
        RunReminders(ui->ReminderDays->value());
        writeSetting(SolarSetting, yesNo(ui->chkSolar->isChecked()));
    });
    connect(ui->chkStartup, &QCheckBox::clicked, this,
            [this] { writeSetting(StartupSetting, yesNo(ui->chkStartup->isChecked())); });
    connect(ui->sbtRefresh, &QToolButton::clicked, this, &TFrmBaseVIPAlter::Refresh);
    connect(ui->sptEdit, &QToolButton::clicked, this, &TFrmBaseVIPAlter::PrintList);
    connect(ui->sptExcel, &QToolButton::clicked, this, &TFrmBaseVIPAlter::ExportList);
    connect(ui->sptClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(ctrlP, &QAction::triggered, this, &TFrmBaseVIPAlter::PrintList);
    ui->sptExcel->setEnabled(bool(TFrmBaseList::SpreadsheetOut));
}

TFrmBaseVIPAlter::~TFrmBaseVIPAlter() = default;

DataGrid *TFrmBaseVIPAlter::birthdayGrid() const
{
    return ui->Grid;
}

DataGrid *TFrmBaseVIPAlter::expiringGrid() const
{
    return ui->DBGridEh1;
}

QString TFrmBaseVIPAlter::layoutName(const DataGrid *grid)
{
    return QStringLiteral("FrmBaseVIPAlter") + grid->objectName();
}

QDate TFrmBaseVIPAlter::today() const
{
    return Today.isValid() ? Today : QDate::currentDate();
}

DataGrid *TFrmBaseVIPAlter::activeGrid() const
{
    return ui->bsSkinPageControl1->currentWidget() == ui->bsSkinTabSheet2 ? ui->DBGridEh1 : ui->Grid;
}

// In the screen's bottom-right corner, out of the counter's way, but large enough to read a list of
// birthdays at once: two thirds of the width and a little over half the height of the free area
// (never below the designed size unless the screen is smaller), frame and all on the screen and
// above its task bar. `frame` is what the window system adds around the window: the sides' width
// together, and the title bar with the bottom edge.
QRect TFrmBaseVIPAlter::placement(const QRect &area, const QSize &designed, const QSize &frame)
{
    const int side = frame.width() / 2;
    const int width = qMin(area.width() - frame.width(), qMax(designed.width(), area.width() * 2 / 3));
    const int height = qMin(area.height() - frame.height(), qMax(designed.height(), area.height() * 11 / 20));
    return QRect(area.right() - side - width + 1, area.bottom() - side - height + 1, width, height);
}

void TFrmBaseVIPAlter::place(const QRect &area)
{
    // Before the window is mapped its frame is not known: a title bar of 30 pixels is assumed.
    QSize frame = frameGeometry().size() - size();
    if (frame.width() < 0 || frame.height() <= 0)
        frame = QSize(0, 30);
    setGeometry(placement(area, QSize(680, 360), frame));
}

void TFrmBaseVIPAlter::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous())
        return;
    // The caption pass has just put the plain caption back.
    m_caption = windowTitle();
    setWindowTitle(reminderCaption(m_caption, today()));
    if (m_shown)
        return;
    m_shown = true;

    if (QScreen *s = screen())
        place(s->availableGeometry());
    ui->bsSkinPageControl1->setCurrentWidget(ui->bsSkinTabSheet1);

    if (golPub) {
        const QSignalBlocker quiet(ui->ReminderDays);
        const QString days = golPub->ReadUserSetting(DaysSetting);
        bool ok = false;
        const int n = days.toInt(&ok);
        if (!days.isEmpty() && ok)
            ui->ReminderDays->setValue(n);
        ui->chkSolar->setChecked(golPub->ReadUserSetting(SolarSetting) == QLatin1String("true"));
        ui->chkStartup->setChecked(golPub->ReadUserSetting(StartupSetting) == QLatin1String("true"));
    }
    RunReminders(ui->ReminderDays->value());

    for (DataGrid *g : {ui->Grid, ui->DBGridEh1})
        loadGridLayout(g, layoutName(g));
}

void TFrmBaseVIPAlter::RunReminders(int days)
{
    const QDate day = today();
    // Past midnight a refresh reckons from the new day; the caption says which.
    if (m_shown)
        setWindowTitle(reminderCaption(m_caption, day));
    const bool solar = ui->chkSolar->isChecked();
    m_birth->Close();
    QString rangeError;
    const QList<DayRange> ranges = solar ? solarBirthdayRanges(day, days) : lunarBirthdayRanges(day, days, &rangeError);
    const ReminderQuery birth = birthdayQuery(solar, ranges, monthDayOf(solar, day));
    m_birth->CommandText = birth.sql;
    m_birth->Params = birth.params;
    m_birth->ReversedCommandText = birth.reversedSql;
    m_birth->ReversedParams = birth.reversedParams;

    m_outDate->Close();
    const ReminderQuery outDate = expiringQuery(day);
    m_outDate->CommandText = outDate.sql;
    m_outDate->Params = outDate.params;
    m_outDate->ReversedCommandText = outDate.reversedSql;
    m_outDate->ReversedParams = outDate.reversedParams;

    QString error;
    if (!m_outDate->Open(&error))
        client::ShowUnhandledError(error);
    if (!rangeError.isEmpty())
        client::ShowUnhandledError(rangeError);
    else if (!m_birth->Open(&error))
        client::ShowUnhandledError(error);
}

void TFrmBaseVIPAlter::Refresh()
{
    RunReminders(ui->ReminderDays->value());
}

void TFrmBaseVIPAlter::PrintList()
{
    if (!m_birth->Active())
        return;
    // The print holds the whole list, not the pages shown so far.
    QString error;
    if (!activeGrid()->dataSet()->fetchAll(&error)) {
        client::ShowUnhandledError(error);
        return;
    }
    // The birthday controls would reopen the list under the preview.
    const QList<QWidget *> controls = {ui->ReminderDays, ui->chkSolar, ui->sbtRefresh};
    for (QWidget *w : controls)
        w->setEnabled(false);
    GridPrinter::preview(activeGrid(), windowTitle(), this);
    for (QWidget *w : controls)
        w->setEnabled(true);
}

void TFrmBaseVIPAlter::ExportList()
{
    if (!TFrmBaseList::SpreadsheetOut)
        return;
    const bool outDate = activeGrid() == ui->DBGridEh1;
    TFrmBaseList::SpreadsheetOut(this, activeGrid(), outDate ? QStringLiteral("VIPOutDate") : QStringLiteral("VIPBirth"), {});
}

void TFrmBaseVIPAlter::EditColumns()
{
    DataGrid *grid = activeGrid();
    editGridColumns(grid, layoutName(grid), this);
}

void TFrmBaseVIPAlter::ShowMember(DataGrid *grid)
{
    ClientDataSet *list = grid->dataSet();
    if (!list || list->rowCount() != 1)
        return;
    TFrmBaseVIPEdit editor(this);
    editor.MemberKey = list->valueAt(0, list->fieldIndex(QStringLiteral("Aut_ID"))).toLongLong();
    editor.ViewOnly = true;
    Prompts::run(&editor);
}

void TFrmBaseVIPAlter::saveLayouts()
{
    if (m_saved || !m_shown || !DM)
        return;
    m_saved = true;
    for (DataGrid *g : {ui->Grid, ui->DBGridEh1})
        saveGridLayout(g, layoutName(g));
}

void TFrmBaseVIPAlter::done(int result)
{
    saveLayouts();
    TFrmBase::done(result);
}
