/*
 * Lets the operator choose one row of a table, with everything table-specific taken from a
 * PickerSetup. ListCore fills the grid and the tree; this window turns typing, tree clicks and
 * mode buttons into calls on it, and Choose() takes the code of the dataset's current row as the
 * answer. The first show fills the tree, loads the rows and then applies the stored grid layout,
 * in that order, and done() stores the layout again. The goods and staff pickers at the end only
 * supply their setups.
 */
#include "UFindList.h"
#include "ui_UFindList.h"

#include "ClientValues.h"
#include "UBaseGridCol.h"
#include "UDM.h"
#include "UnhandledError.h"
#include "UVodAdoPublic.h"

#include "client/grid/GridLayoutStore.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QShowEvent>

// The setup is copied into m_setup, so the temporary a derived class passes may end with this
// call. The list and the menu are children of the window and are deleted with it.
TFrmFindList::TFrmFindList(const PickerSetup &setup, QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmFindList>())
    , m_setup(setup)
    , m_list(new ListCore(DM, setup.table, QStringLiteral("DPSQL"), this))
    , m_popup(new QMenu(this))
{
    ui->setupUi(this);
    setObjectName(setup.name);
    // Enter chooses here; it does not walk the boxes.
    setKeyPreview(false);
    // Only the second pane takes up extra width when the window grows; the first keeps its size.
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({200, 660});

    DataGrid *g = ui->DBGridEh1;
    if (!setup.columns.isEmpty())
        g->setColumns(setup.columns);
    g->setFooterRowCount(1);
    g->setFillCells(true);
    g->setRowDoubleColor(QColor(0xEE, 0xF4, 0xFB));
    m_list->setGrid(g);
    m_list->setTree(ui->TV);
    connect(m_list, &ListCore::failed, this, [](const QString &error) { client::ShowUnhandledError(error); });

    const QList<QRadioButton *> modes = {ui->bsSkinCheckRadioBox1, ui->bsSkinCheckRadioBox2, ui->bsSkinCheckRadioBox3};
    for (int i = 0; i < modes.size(); ++i) {
        // Buttons without a mode are hidden: a setup with two modes shows the first two of the
        // three.
        modes[i]->setVisible(i < setup.treeModes.size());
        // A switch makes two buttons report, the one going off and the one going on; testing `on`
        // fills the tree once. The index counts from 0 and the modes from 1, so the second button
        // asks for mode 2.
        connect(modes[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                SetTreeMode(i + 1);
        });
    }
    ui->bsSkinGroupBox1->setVisible(!setup.treeModes.isEmpty());

    connect(ui->TV, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeEntryChosen(item); });
    // textChanged also reports changes made by code, which is why TreeEntryChosen blocks the box's
    // signals while emptying it. With the check box ticked, eventFilter starts the search instead.
    connect(ui->bsSkinEdit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!ui->bsSkinCheckRadioBox4->isChecked())
            Search(text);
    });
    // Stored at once as the text "true" or "false", the form showEvent compares with. A setup
    // without a preference name keeps nothing.
    connect(ui->bsSkinCheckRadioBox4, &QCheckBox::toggled, this, [this](bool on) {
        if (golPub && !m_setup.preference.isEmpty())
            golPub->WriteUserSetting(m_setup.preference, on ? QStringLiteral("true") : QStringLiteral("false"));
    });
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmFindList::Choose);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(g, &QAbstractItemView::doubleClicked, this, [this] { Choose(); });
    ui->bsSkinEdit1->installEventFilter(this);
    g->installEventFilter(this);

    // Esc closes from anywhere, before the focused box sees the key.
    auto *escape = new QAction(this);
    escape->setObjectName(QStringLiteral("actEscape"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(escape);
    connect(escape, &QAction::triggered, this, &QDialog::reject);

    m_popup->setObjectName(QStringLiteral("pmGrid"));
    QAction *columns = m_popup->addAction(QStringLiteral("编辑显示列"));
    columns->setObjectName(QStringLiteral("pmColumns"));
    connect(columns, &QAction::triggered, this, &TFrmFindList::EditColumns);
    // A scroll area reports this position relative to its viewport, so the viewport has to map it
    // to the screen.
    connect(g, &QWidget::customContextMenuRequested, this,
            [this, g](const QPoint &pos) { m_popup->popup(g->viewport()->mapToGlobal(pos)); });
}

TFrmFindList::~TFrmFindList() = default;

DataGrid *TFrmFindList::grid() const
{
    return ui->DBGridEh1;
}

QTreeWidget *TFrmFindList::tree() const
{
    return ui->TV;
}

QLineEdit *TFrmFindList::searchBox() const
{
    return ui->bsSkinEdit1;
}

QCheckBox *TFrmFindList::searchOnSpace() const
{
    return ui->bsSkinCheckRadioBox4;
}

// Any number outside 1 to 3 gives nullptr. A button is returned even when its mode is hidden for
// lack of a setup entry.
QRadioButton *TFrmFindList::modeButton(int mode) const
{
    switch (mode) {
    case 1:
        return ui->bsSkinCheckRadioBox1;
    case 2:
        return ui->bsSkinCheckRadioBox2;
    case 3:
        return ui->bsSkinCheckRadioBox3;
    default:
        return nullptr;
    }
}

void TFrmFindList::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Only the first show made by the program loads anything, so a window restored from minimized
    // keeps its rows, search and current answer.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    Accepted = false;
    PickedValue.clear();
    QString error;
    if (!m_setup.treeModes.isEmpty()) {
        // With signals on, checking the button could run SetTreeMode through its handler and the
        // tree would be filled twice. The explicit call is needed because a button already checked
        // reports no change.
        const QSignalBlocker quiet(ui->bsSkinCheckRadioBox1);
        ui->bsSkinCheckRadioBox1->setChecked(true);
        SetTreeMode(1);
    }
    // A failure is shown but does not end the opening; the layout, the preference and the focus
    // are still set.
    if (!m_list->ReloadList({}, &error))
        client::ShowUnhandledError(error);
    // After the list is open: a layout seeded now learns which columns are numbers.
    if (DM) {
        GridLayoutStore store(&DM->DBDitCon);
        if (!grid()->loadLayout(store, m_setup.name, &error))
            client::ShowUnhandledError(error);
    }
    if (golPub && !m_setup.preference.isEmpty()) {
        // Without the block, restoring the tick would write the same setting straight back. Any
        // stored text other than "true" leaves the box unticked, and so the search live.
        const QSignalBlocker quiet(ui->bsSkinCheckRadioBox4);
        ui->bsSkinCheckRadioBox4->setChecked(golPub->ReadUserSetting(m_setup.preference) == QLatin1String("true"));
    }
    ui->bsSkinEdit1->setFocus();
}

// accept() and reject() both end here, so the layout is kept whether or not a row was chosen.
void TFrmFindList::done(int result)
{
    // A window that was never shown has not loaded its layout; saving it would replace the stored
    // one with the defaults.
    if (m_shown && DM) {
        GridLayoutStore store(&DM->DBDitCon);
        QString error;
        if (!grid()->saveLayout(store, m_setup.name, &error))
            qWarning().noquote() << "the grid layout of" << m_setup.name << "was not kept:" << error;
    }
    TFrmBase::done(result);
}

void TFrmFindList::Choose()
{
    // An empty list or no current row leaves the window open without an answer.
    TRemoteDataSet *ds = m_list->dataSet();
    if (ds->isEmpty() || ds->currentRow() < 0)
        return;
    // The caller finds the row again by its code: one stored without a code (before codes were
    // required) would be picked and then nothing done with it.
    const QString code = client::asText(ds->value(m_setup.codeField));
    // Trimming serves the test only: a code of nothing but spaces is refused, while any other is
    // answered exactly as stored, so that the caller's lookup matches.
    if (code.trimmed().isEmpty()) {
        if (golPub)
            golPub->ShowMsg(QStringLiteral("2195"), false);
        return;
    }
    Accepted = true;
    PickedValue = code;
    accept();
}

void TFrmFindList::Search(const QString &text)
{
    QString error;
    if (!m_list->search(m_setup.searchColumns, text, &error))
        client::ShowUnhandledError(error);
}

void TFrmFindList::SetTreeMode(int mode)
{
    // Keeps the index below within the setup's list. With two modes, 1 and 2 read entries 0 and 1,
    // and 3 is ignored.
    if (mode < 1 || mode > m_setup.treeModes.size())
        return;
    QString error;
    if (!m_list->fillTree(m_setup.treeModes.at(mode - 1), &error))
        client::ShowUnhandledError(error);
}

void TFrmFindList::TreeEntryChosen(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // The entry's condition replaces the search's: the box is emptied without searching.
    {
        const QSignalBlocker quiet(ui->bsSkinEdit1);
        ui->bsSkinEdit1->clear();
    }
    QString error;
    if (!m_list->treeEntryChosen(item, &error))
        client::ShowUnhandledError(error);
}

void TFrmFindList::EditColumns()
{
    if (!DM)
        return;
    // The column editor gets the store and the layout's name, not the grid, so its result reaches
    // the grid only by loading the layout again. When it returns false, the grid stays as it is.
    GridLayoutStore store(&DM->DBDitCon);
    if (!TFrmBaseGridCol::EditGridColumns(&store, m_setup.name, this))
        return;
    QString error;
    if (!grid()->loadLayout(store, m_setup.name, &error))
        client::ShowUnhandledError(error);
}

bool TFrmFindList::eventFilter(QObject *watched, QEvent *event)
{
    // Keys are caught before the box or the grid handles them. Returning true ends the key there;
    // the rest goes on to the base class.
    if (event->type() == QEvent::KeyPress && (watched == ui->bsSkinEdit1 || watched == ui->DBGridEh1)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == ui->bsSkinEdit1) {
            // With "ab c" typed, the space searches for "ab", and the "c" waits for the next
            // space.
            if (key->key() == Qt::Key_Space && ui->bsSkinCheckRadioBox4->isChecked()) {
                // The text before the space; the space is then typed as usual.
                Search(ui->bsSkinEdit1->text());
                return false;
            }
            // Enter in the box only moves to the grid, where a second Enter chooses. The key is
            // swallowed even when the list is empty, so it cannot set off the dialog's default
            // button.
            if (enter || key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                if (!m_list->isEmpty())
                    ui->DBGridEh1->setFocus();
                return true;
            }
        } else if (enter) {
            Choose();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

// pickerSetup() is static, so it can run before the base object that needs its result exists.
TFrmFindGoods::TFrmFindGoods(QWidget *parent)
    : TFrmFindList(pickerSetup(), parent)
{
}

PickerSetup TFrmFindGoods::pickerSetup()
{
    PickerSetup setup;
    // Layouts are stored under this text; after a change of it, those already kept are no longer
    // found.
    setup.name = QStringLiteral("FrmFindGoods");
    setup.table = QStringLiteral("B_Goods");
    setup.codeField = QStringLiteral("G_ID");
    setup.searchColumns = {QStringLiteral("G_ID"), QStringLiteral("G_Name"), QStringLiteral("G_PY"), QStringLiteral("G_BarCode")};
    // Two modes, so the third button stays hidden. The last value of each is the name of a column
    // that the grid also lists.
    setup.treeModes = {{TreeMode::ValueList, QStringLiteral("Gtype"), 0, QStringLiteral("GType")},
                      {TreeMode::Category, {}, 1, QStringLiteral("TypeName")}};
    setup.columns = {DataGrid::Column::of("GType", QStringLiteral("类型")), DataGrid::Column::of("G_ID", QStringLiteral("编号")),
                     DataGrid::Column::of("G_Name", QStringLiteral("名称"), 140),
                     DataGrid::Column::of("G_Unit", QStringLiteral("单位"), 50),
                     DataGrid::Column::of("G_BarCode", QStringLiteral("条码")),
                     DataGrid::Column::of("G_PY", QStringLiteral("拼音码")),
                     DataGrid::Column::of("TypeName", QStringLiteral("类别")),
                     DataGrid::Column::of("MarkName", QStringLiteral("品牌")),
                     DataGrid::Column::of("I_Price", QStringLiteral("进价")),
                     DataGrid::Column::of("S_Price", QStringLiteral("售价")),
                     DataGrid::Column::of("P_Price", QStringLiteral("批发价")),
                     DataGrid::Column::of("B_Price", QStringLiteral("会员价")), DataGrid::Column::of("XNum", QStringLiteral("数量")),
                     DataGrid::Column::of("PArea", QStringLiteral("产地")),
                     DataGrid::Column::of("MaxStoreNum", QStringLiteral("库存上限")),
                     DataGrid::Column::of("MinStoreNum", QStringLiteral("库存下限")),
                     DataGrid::Column::of("TCMoney", QStringLiteral("提成")),
                     DataGrid::Column::of("Contraint", QStringLiteral("规格")),
                     DataGrid::Column::of("FLMoney", QStringLiteral("返积分")),
                     DataGrid::Column::of("UseTime", QStringLiteral("周期")),
                     DataGrid::Column::of("Remark", QStringLiteral("备注"), 160)};
    // Each picker has its own preference name, so ticking the box here does not change the staff
    // picker.
    setup.preference = QStringLiteral("QMFindGoodsPlace");
    return setup;
}

TFrmFindEmp::TFrmFindEmp(QWidget *parent)
    : TFrmFindList(pickerSetup(), parent)
{
}

PickerSetup TFrmFindEmp::pickerSetup()
{
    PickerSetup setup;
    setup.name = QStringLiteral("FrmFindEmp");
    setup.table = QStringLiteral("B_Emp");
    setup.codeField = QStringLiteral("EID");
    setup.searchColumns = {QStringLiteral("EID"), QStringLiteral("EName"), QStringLiteral("Tel")};
    // Three modes use all three buttons; the tree opens on the first, which goes by EFD.
    setup.treeModes = {{TreeMode::Category, {}, 4, QStringLiteral("EFD")},
                      {TreeMode::Category, {}, 8, QStringLiteral("EDep")},
                      {TreeMode::Category, {}, 5, QStringLiteral("EType")}};
    setup.columns = {DataGrid::Column::of("EType", QStringLiteral("员工类型")), DataGrid::Column::of("EID", QStringLiteral("编号")),
                     DataGrid::Column::of("EName", QStringLiteral("姓名")), DataGrid::Column::of("EFD", QStringLiteral("分店")),
                     DataGrid::Column::of("EDep", QStringLiteral("部门")), DataGrid::Column::of("Tel", QStringLiteral("电话"), 120)};
    setup.preference = QStringLiteral("QMFindEmpPlace");
    return setup;
}
