/*
 * Runs a list window around ListCore, which owns the data set and does the querying; this class
 * connects it to the grid, toolbar, popup menu, grouping tree and filter panel. The
 * ListWindowSetup decides which of these parts appear and how a row is edited. The constructor
 * only wires things up; the first show opens the list, then loads the grid layout, fills the tree
 * and builds the filter panel. After an edit the list is read again, and m_readAtWrites lets a
 * later activation notice newer writes. Closing stores the layout under the name it was loaded
 * with.
 */
#include "UBaseList.h"
#include "ui_UBaseList.h"

#include "FilterPanel.h"
#include "GridPrinter.h"
#include "Prompts.h"
#include "SavePlan.h"
#include "UBaseGridCol.h"
#include "UDM.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include "client/grid/GridLayoutStore.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRadioButton>
#include <QShowEvent>
#include <QTreeWidget>

// Both start empty. The constructor looks at Spreadsheet once to enable the export button, so it
// must be assigned before a list window is created.
TFrmBaseList::SpreadsheetWindow TFrmBaseList::Spreadsheet;
TFrmBaseList::SpreadsheetWindow TFrmBaseList::SpreadsheetOut;

// No data is read here: OpenList() and LayoutName() are virtual, and calls from this constructor
// would reach the base versions instead of a derived window's.
TFrmBaseList::TFrmBaseList(const ListWindowSetup &setup, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmBaseList>())
    , m_setup(setup)
    , m_list(new ListCore(DM, setup.table, setup.provider, this))
    , m_popup(new QMenu(this))
{
    ui->setupUi(this);
    setObjectName(setup.name);
    setAttribute(Qt::WA_DeleteOnClose);
    // The second pane takes the extra width when the window grows; the sizes below give the
    // starting proportion of 220 to 740.
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({220, 740});

    DataGrid *g = ui->DBGridEh1;
    if (!setup.columns.isEmpty())
        g->setColumns(setup.columns);
    g->setFooterRowCount(1);
    g->setFillCells(true);
    g->setRowDoubleColor(QColor(0xEE, 0xF4, 0xFB));
    m_list->setGrid(g);
    m_list->setTree(ui->TV);
    connect(m_list, &ListCore::failed, this, &TFrmBaseList::showError);

    // The search pane: the tree's page with as many mode buttons as the window has modes.
    const QList<QRadioButton *> modes = {ui->bsSkinCheckRadioBox1, ui->bsSkinCheckRadioBox2, ui->bsSkinCheckRadioBox3,
                                         ui->bsSkinCheckRadioBox4};
    for (int i = 0; i < modes.size(); ++i) {
        // A single mode leaves nothing to choose, so its button stays hidden. With three modes
        // buttons 1 to 3 show and the fourth is hidden.
        modes[i]->setVisible(i < setup.treeModes.size() && setup.treeModes.size() > 1);
        // Changing the mode toggles two buttons, one off and one on; reacting only to the one
        // switched on fills the tree once. The index is 0-based, the mode 1-based.
        connect(modes[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                SetTreeMode(i + 1);
        });
    }
    // removeTab takes the page out of the tabs without deleting it, so the widgets on it remain
    // valid for the accessors and connections below.
    if (setup.treeModes.isEmpty())
        ui->bsSkinPageControl1->removeTab(ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet1));
    if (!setup.filterPanel)
        ui->bsSkinPageControl1->removeTab(ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet2));
    // With both pages removed the whole search pane goes away.
    ui->bsSkinExPanel1->setVisible(ui->bsSkinPageControl1->count() > 0);

    connect(ui->TV, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeEntryChosen(item); });
    connect(ui->sptOK, &QToolButton::clicked, this, &TFrmBaseList::OpenCurrent);
    connect(ui->sptNew, &QToolButton::clicked, this, &TFrmBaseList::NewRecord);
    connect(ui->sptDelete, &QToolButton::clicked, this, &TFrmBaseList::DeleteCurrent);
    connect(ui->sbtRefresh, &QToolButton::clicked, this, &TFrmBaseList::RefreshList);
    connect(ui->sptEdit, &QToolButton::clicked, this, &TFrmBaseList::PrintList);
    connect(ui->sptExcel, &QToolButton::clicked, this, &TFrmBaseList::ExportList);
    connect(ui->sbtField, &QToolButton::clicked, this, &TFrmBaseList::EditColumns);
    connect(ui->sbtFind, &QPushButton::clicked, this, &TFrmBaseList::FindByPanel);
    connect(ui->sptClose, &QToolButton::clicked, this, &TFrmBaseList::CloseWindow);
    connect(CtrlN, &QAction::triggered, this, &TFrmBaseList::NewRecord);
    connect(g, &QAbstractItemView::doubleClicked, this, [this] { OpenCurrent(); });
    g->installEventFilter(this);
    ui->TV->installEventFilter(this);
    ui->bsSkinPanel3->installEventFilter(this);

    // The object name lets code find a menu entry without relying on its caption.
    auto addItem = [this](const char *name, const QString &text, void (TFrmBaseList::*slot)()) {
        QAction *action = m_popup->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
    };
    m_popup->setObjectName(QStringLiteral("pmGrid"));
    addItem("pmPrint", QStringLiteral("打印"), &TFrmBaseList::PrintList);
    addItem("pmOpen", QStringLiteral("保存"), &TFrmBaseList::OpenCurrent);
    addItem("pmNew", QStringLiteral("新增"), &TFrmBaseList::NewRecord);
    addItem("pmDelete", QStringLiteral("删除"), &TFrmBaseList::DeleteCurrent);
    addItem("pmRefresh", QStringLiteral("刷新"), &TFrmBaseList::RefreshList);
    addItem("pmColumns", QStringLiteral("编辑显示列"), &TFrmBaseList::EditColumns);
    // The position arrives in viewport coordinates, so it is the viewport that maps it to the
    // screen.
    connect(g, &QWidget::customContextMenuRequested, this,
            [this, g](const QPoint &pos) { m_popup->popup(g->viewport()->mapToGlobal(pos)); });

    ui->sptExcel->setEnabled(bool(Spreadsheet));
}

TFrmBaseList::~TFrmBaseList() = default;

TRemoteDataSet *TFrmBaseList::dataSet() const
{
    return m_list->dataSet();
}

DataGrid *TFrmBaseList::grid() const
{
    return ui->DBGridEh1;
}

QTreeWidget *TFrmBaseList::tree() const
{
    return ui->TV;
}

QGroupBox *TFrmBaseList::filterBox() const
{
    return ui->GBFilter;
}

// Null for a number outside 1 to 4.
QRadioButton *TFrmBaseList::modeButton(int mode) const
{
    switch (mode) {
    case 1:
        return ui->bsSkinCheckRadioBox1;
    case 2:
        return ui->bsSkinCheckRadioBox2;
    case 3:
        return ui->bsSkinCheckRadioBox3;
    case 4:
        return ui->bsSkinCheckRadioBox4;
    default:
        return nullptr;
    }
}

QVBoxLayout *TFrmBaseList::topArea() const
{
    return ui->topArea;
}

void TFrmBaseList::showError(const QString &error) const
{
    client::ShowUnhandledError(error);
}

bool TFrmBaseList::ReloadList(const SqlCondition &condition)
{
    QString error;
    // The count is taken before the read: a write that happens during it leaves the counts
    // different, and the next activation reads again instead of missing it.
    m_readAtWrites = writesNow();
    if (m_list->ReloadList(condition, &error))
        return true;
    showError(error);
    return false;
}

void TFrmBaseList::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // In the main window the parent is the MDI frame, and the activation events handled in
    // eventFilter() arrive there. Installing the same filter again on a later show does not double
    // it.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        sub->installEventFilter(this);
        if (!sub->isMaximized())
            sub->showMaximized();
    }
    // The rest runs once, and not for show events that come from the window system, such as a
    // restore after minimising.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    OpenList();
    if (DM) {
        GridLayoutStore store(&DM->DBDitCon);
        QString error;
        // Remembered because LayoutName() may answer differently by the time the grid's layout is
        // stored.
        m_layoutShown = LayoutName();
        if (!grid()->loadLayout(store, m_layoutShown, &error))
            showError(error);
    }
    if (!m_setup.treeModes.isEmpty()) {
        // With signals blocked the button cannot start SetTreeMode() itself; the explicit call
        // below fills the tree exactly once, even if the button was already checked.
        QSignalBlocker quiet(ui->bsSkinCheckRadioBox1);
        ui->bsSkinCheckRadioBox1->setChecked(true);
        SetTreeMode(1);
        ui->bsSkinPageControl1->setCurrentWidget(ui->bsSkinTabSheet1);
    }
    if (m_setup.filterPanel) {
        QString error;
        if (!client::BuildFilterPanel(ui->GBFilter, m_setup.name, DM, client::FrmFilterTable, &error))
            showError(error);
    }
}

void TFrmBaseList::OpenList()
{
    ReloadList();
}

void TFrmBaseList::closeEvent(QCloseEvent *event)
{
    // A window that was never shown has no layout to keep, and m_closed stops a second close event
    // from storing it again. A failure is only logged, so it does not hold up the closing.
    if (!m_closed && m_shown && DM) {
        GridLayoutStore store(&DM->DBDitCon);
        QString error;
        if (!grid()->saveLayout(store, m_layoutShown, &error))
            qWarning().noquote() << "the grid layout of" << m_layoutShown << "was not kept:" << error;
    }
    m_closed = true;
    TFrmBase::closeEvent(event);
    // A child window of the main window: its frame goes with it (later: it may be closing us).
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && event->isAccepted())
        QMetaObject::invokeMethod(sub, &QWidget::close, Qt::QueuedConnection);
}

void TFrmBaseList::CloseWindow()
{
    // Closing the frame closes this form with it; without a frame the form is closed directly.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

bool TFrmBaseList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->DBGridEh1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out so that both Enter
        // keys work; Ctrl+Enter, for example, still passes through.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            OpenCurrent();
            return true;
        }
    } else if (watched == ui->TV && event->type() == QEvent::KeyPress) {
        // The tree chooses from the keys as from the mouse: the arrows, then Enter or Space.
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool chooses = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        if (chooses && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            TreeEntryChosen(ui->TV->currentItem());
            return true;
        }
    } else if (watched == ui->bsSkinPanel3 && event->type() == QEvent::MouseButtonDblClick) {
        EditPanel();
        return true;
    } else if (event->type() == QEvent::WindowActivate && watched == parentWidget()) {
        // Every activation shows the window maximised, and what is stored now.
        auto *sub = static_cast<QWidget *>(watched);
        if (!sub->isMaximized())
            sub->showMaximized();
        readAgainIfChanged();
    }
    return TFrmBase::eventFilter(watched, event);
}

// An invalid QVariant means there is no current row; callers also check for a null value stored in
// the key field.
QVariant TFrmBaseList::currentKey() const
{
    TRemoteDataSet *ds = m_list->dataSet();
    if (ds->isEmpty() || ds->currentRow() < 0)
        return {};
    return ds->value(m_setup.keyField);
}

void TFrmBaseList::OpenCurrent()
{
    if (m_list->isEmpty() || !m_setup.editRow)
        return;
    // The key is taken before the editor runs, because the refresh afterwards can move the current
    // row. A missing key stops here, so the editor never mistakes it for a new row.
    const QVariant key = currentKey();
    if (!key.isValid() || key.isNull())
        return;
    m_setup.editRow(*this, key);
    // The list shows what the editor stored, and stays on the row the operator opened.
    RefreshList();
    m_list->dataSet()->locate({m_setup.keyField}, {key});
}

void TFrmBaseList::NewRecord()
{
    if (!m_setup.editRow)
        return;
    // The cast makes the QVariant hold a 64-bit integer rather than an int.
    m_setup.editRow(*this, qint64(-1));
    RefreshList();
}

void TFrmBaseList::DeleteCurrent()
{
    TRemoteDataSet *ds = m_list->dataSet();
    // The message comes last in the condition, so it does not appear for a closed or empty list.
    // Without golPub nothing can be confirmed and nothing is deleted.
    if (!ds->Active() || ds->isEmpty() || !golPub || !golPub->ShowMsg(QStringLiteral("1034"), true))
        return;
    if (!ds->deleteRow()) {
        showError(ds->errorString());
        return;
    }
    QString error;
    // deleteRow() changes only the local rows; ApplyUpdates() sends the change, and a result of 0
    // counts as success.
    if (ds->ApplyUpdates(&error) == 0)
        return;
    if (!error.isEmpty())
        qWarning().noquote() << objectName() << "delete refused:" << error;
    // The row is still stored: it comes back, and the refused change does not stay behind to
    // fail every later delete.
    const bool unknown = ds->OutcomeUnknown();
    ds->cancelUpdates();
    // When the outcome is unknown the row may be gone from the server after all, so the operator
    // is not told that the delete was refused.
    if (unknown)
        Prompts::information(client::saveOutcomeUnknownText(), this);
    else
        golPub->ShowMsg(QStringLiteral("1031"), false);
}

void TFrmBaseList::RefreshList()
{
    // Without a command text the list was never given a query, so there is nothing to repeat and
    // no error to show.
    if (m_list->dataSet()->CommandText.isEmpty())
        return;
    QString error;
    m_readAtWrites = writesNow();
    if (!m_list->Refresh(&error))
        showError(error);
}

quint64 TFrmBaseList::writesNow() const
{
    // Without a connection the count is 0.
    return DM && DM->SocketCon ? DM->SocketCon->writesSent() : 0;
}

void TFrmBaseList::readAgainIfChanged()
{
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    // Activating the main window also sends the event to child windows in the background; only the
    // one in front reads again. Before the first show and after closing there is nothing to bring
    // up to date.
    if (!m_shown || m_closed || !sub || (sub->mdiArea() && sub->mdiArea()->activeSubWindow() != sub))
        return;
    // If the list was read at count 12 and another window's save raises it to 13, this activation
    // reads again and RefreshList() stores 13; the next activation then finds equal counts and
    // reads nothing.
    if (writesNow() == m_readAtWrites || m_list->dataSet()->CommandText.isEmpty())
        return;
    const QVariant key = currentKey();
    RefreshList();
    if (key.isValid() && !key.isNull())
        m_list->dataSet()->locate({m_setup.keyField}, {key});
}

QString TFrmBaseList::PrintTitle() const
{
    return windowTitle();
}

void TFrmBaseList::PrintList()
{
    // A failed fetch cancels the print, so an incomplete list is not printed as if it were whole.
    if (!m_list->dataSet()->Active() || !fetchAllRows())
        return;
    GridPrinter::preview(grid(), PrintTitle(), this);
}

void TFrmBaseList::ExportList()
{
    // The export reads the rows the list has not fetched by itself, page by page.
    // Imported rows show at once, as after the list's own editors.
    if (Spreadsheet && Spreadsheet(this, grid(), m_setup.table, SpreadsheetExtra()))
        RefreshList();
}

// A print takes the whole list, not the pages read so far.
bool TFrmBaseList::fetchAllRows()
{
    // Override cursors are stacked, so this one needs exactly one restore; it comes before the
    // error is shown, so that the message does not appear under a wait cursor.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    const bool ok = m_list->dataSet()->fetchAll(&error);
    QGuiApplication::restoreOverrideCursor();
    if (!ok)
        showError(error);
    return ok;
}

void TFrmBaseList::EditColumns()
{
    if (!DM || LayoutName().isEmpty())
        return;
    GridLayoutStore store(&DM->DBDitCon);
    TFrmBaseGridCol editor(&store, LayoutName(), this);
    Prompts::run(&editor);
    // The editor works on the stored layout, not on this grid, so the grid is loaded again only
    // after a save.
    if (!editor.Saved())
        return;
    QString error;
    if (!grid()->loadLayout(store, LayoutName(), &error))
        showError(error);
}

void TFrmBaseList::SwitchLayout()
{
    // Before the first show nothing is switched, since showEvent() loads the layout itself. A
    // window calls this after its LayoutName() has changed; an unchanged name does nothing.
    if (!m_shown || !DM || LayoutName() == m_layoutShown)
        return;
    GridLayoutStore store(&DM->DBDitCon);
    QString error;
    // The old layout is stored while m_layoutShown still holds its name. The name is empty when
    // OpenList() calls this during the first show, and then there is nothing to keep.
    if (!m_layoutShown.isEmpty() && !grid()->saveLayout(store, m_layoutShown, &error))
        qWarning().noquote() << "the grid layout of" << m_layoutShown << "was not kept:" << error;
    m_layoutShown = LayoutName();
    // A layout of its own starts from the design, not from what the last one made of the grid.
    grid()->resetToDesign();
    if (!grid()->loadLayout(store, m_layoutShown, &error))
        showError(error);
}

void TFrmBaseList::FindByPanel()
{
    // A typo is the operator's to mend, not an error of the program.
    QString typo;
    QWidget *box = nullptr;
    // The inputs are checked before the search, so a mistyped one leaves the list as it is and
    // gets the focus when its box is known.
    if (client::FindInputTypo(ui->GBFilter, &typo, &box)) {
        Prompts::information(typo, this);
        if (box)
            box->setFocus();
        return;
    }
    QString error;
    if (!m_list->find(client::FilterInputs(ui->GBFilter), &error))
        showError(error);
}

void TFrmBaseList::EditPanel()
{
    // The panel shown stays as it is: a changed definition shows when the window opens again.
    client::EditFilterFields(m_setup.name, this);
}

void TFrmBaseList::SetTreeMode(int mode)
{
    // Modes count from 1, so mode 2 uses treeModes.at(1). A window without modes ends here for any
    // number.
    if (mode < 1 || mode > m_setup.treeModes.size())
        return;
    QString error;
    if (!m_list->fillTree(m_setup.treeModes.at(mode - 1), &error))
        showError(error);
}

// Mouse clicks and the keys caught in eventFilter() both arrive here, so they choose an entry in
// the same way.
void TFrmBaseList::TreeEntryChosen(QTreeWidgetItem *item)
{
    QString error;
    if (!m_list->treeEntryChosen(item, &error))
        showError(error);
}
