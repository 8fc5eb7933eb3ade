/*
 * Runs the counter's workbench window: one page holds a member with the lines of their bills, the
 * other a searchable list of bills. A lookup by number, card or key fills CDVIP, and TCDSale shows
 * either that member's recent lines or a single bill. Marking a line ready or sending it back
 * passes a state check, a dialog and a save plan, after which the lines are read again. The list
 * page has its own data set, TCD, filled by m_list once the date boxes give a scope. Opening a
 * bill there brings it to the first page.
 */
#include "UBaseSale.h"

#include "ui_UBaseSale.h"

#include "BillLineStates.h"
#include "BillUi.h"
#include "BillListQuery.h"
#include "CounterDevices.h"
#include "UBaseSaleEdit.h"
#include "UBaseSaleEditGoods.h"
#include "UBaseSaleLQ.h"
#include "UBaseSaleYIDList.h"
#include "WorkbenchRules.h"

#include "client/camera/UBaseVIPImage.h"
#include "client/core/ClientValues.h"
#include "client/core/FilterPanel.h"
#include "client/core/Periods.h"
#include "client/core/GridPrinter.h"
#include "client/core/ListCore.h"
#include "client/core/Prompts.h"
#include "client/core/SavePlan.h"
#include "client/core/UBaseGridCol.h"
#include "client/core/UBaseList.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"
#include "client/grid/GridLayoutStore.h"
#include "client/member/FieldBinder.h"
#include "client/member/MemberPhoto.h"
#include "client/member/MemberUi.h"
#include "client/member/UBaseVIPCode.h"
#include "client/member/UBaseVIPEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QShowEvent>
#include <QTreeWidget>

#include <functional>

namespace {

const QString WindowName = QStringLiteral("FrmBaseSale");
const QString LineLayoutName = QStringLiteral("FrmBaseSaleGridSale");
// The condition never holds, so the query brings the table's columns without a row. showEvent
// opens TCDSale with it, which gives the grid an active data set before a member is chosen.
const QString NoLines = QStringLiteral("select * from D_YW where 1<>1");

// Card types, branches (base-type category 4), member levels (category 0).
const QList<TreeMode> &treeModes()
{
    // SetTreeMode counts from 1 and takes entry mode - 1, so mode 2 is the branch tree. The radio
    // buttons in the constructor follow the same order; changing one list means changing the
    // other.
    static const QList<TreeMode> modes = {TreeMode::valueList(QStringLiteral("VIPtype"), QStringLiteral("VIPtype")),
                                          TreeMode::ofCategory(4, QStringLiteral("EFD")),
                                          TreeMode::ofCategory(0, QStringLiteral("VIPClass"))};
    return modes;
}

DataGrid::Column column(const char *field, const char *title, int width, bool money = false)
{
    DataGrid::Column c = DataGrid::Column::of(field, QString::fromUtf8(title), width);
    c.money = money;
    return c;
}

QList<DataGrid::Column> lineColumns()
{
    QList<DataGrid::Column> c = {column("YID", "单号", 120),        column("YDate", "开单日期", 135),
                                 column("G_Name", "衣物", 100),     column("CH", "牌号", 60),
                                 column("CColor", "颜色", 60),      column("MarkName", "品牌", 80),
                                 column("Amount", "数量", 50),      column("YPrice", "单价", 70, true),
                                 column("DisCount", "折扣", 50),    column("Total", "金额", 80, true),
                                 column("isPay", "取衣时付款", 70), column("IOType", "状态", 45),
                                 column("EndDate", "取衣日期", 140), column("PArea", "瑕疵", 120),
                                 column("MRemark", "备注", 120),    column("EDep", "取衣人", 70),
                                 column("Remark", "衣物备注", 120)};
    // Footer and state texts are set by position: counted from 0, 9 is Total and 11 is IOType. A
    // column inserted before them moves both numbers.
    c[9].footer = DataGrid::Footer::Sum;
    c[11].valueTexts = counter::lineStateTexts();
    return c;
}

QList<DataGrid::Column> listColumns()
{
    QList<DataGrid::Column> c = {column("YID", "单号", 130),         column("YDate", "开单日期", 140),
                                 column("P_VIP", "会员卡号", 90),    column("VIPName", "会员姓名", 80),
                                 column("VIPType", "卡类型", 70),    column("G_Name", "衣物", 120),
                                 column("CH", "牌号", 70),           column("Amount", "数量", 50),
                                 column("Total", "金额", 80, true),  column("isPay", "取衣时付款", 70),
                                 column("IOType", "状态", 45),       column("EndDate", "取衣日期", 140),
                                 column("EFD", "分店", 80),          column("Operator", "开单人", 70),
                                 column("MRemark", "备注", 120)};
    // Here Total stands at 8 and IOType at 10, so these positions are not those of lineColumns.
    c[8].footer = DataGrid::Footer::Sum;
    c[10].valueTexts = counter::lineStateTexts();
    return c;
}

// Gives a null picture without a session, a name, a path or the file. A file that exists but is no
// readable image also comes back null, which showPicture treats as nothing to show.
QPixmap pictureFile(const QString &folder, const QString &name)
{
    if (!golPub || name.isEmpty())
        return {};
    const QString path = member::MemberPhoto::pathIn(golPub->filePath(folder), name);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return QPixmap(path);
}

void showPicture(QLabel *label, const QPixmap &picture)
{
    if (picture.isNull()) {
        label->clear();
        return;
    }
    // The picture fits the label but never takes more than 600 by 600. A label of 800 x 300 gives
    // a box of 600 x 300, so a square picture of 1200 x 1200 is drawn at 300 x 300.
    label->setPixmap(picture.scaled(label->size().boundedTo(QSize(600, 600)), Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation));
}

} // namespace

TFrmBaseSale::TFrmBaseSale(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseSale>())
    , m_list(new ListCore(golPub ? golPub->dataModule() : DM, QStringLiteral("D_YW"), QStringLiteral("DPSQL"), this))
    , m_linePopup(new QMenu(this))
    , m_listPopup(new QMenu(this))
{
    ui->setupUi(this);
    setObjectName(WindowName);
    // The window deletes itself when closed, so it must be created with new and no pointer to it
    // may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    // The member box and the bill box take Enter themselves.
    setKeyPreview(false);

    TDM *dm = dataModule();
    TCD = m_list->dataSet();
    TCD->setObjectName(QStringLiteral("TCD"));
    TCDSale = new TRemoteDataSet(dm, QStringLiteral("DPSQL1"), this);
    TCDSale->setObjectName(QStringLiteral("TCDSale"));
    CDVIP = new TRemoteDataSet(dm, QStringLiteral("DPSQL5"), this);
    CDVIP->setObjectName(QStringLiteral("CDVIP"));
    CDSQL = new TRemoteDataSet(dm, QStringLiteral("DPSQL"), this);
    CDSQL->setObjectName(QStringLiteral("CDSQL"));

    m_memberView = new member::FieldBinder(CDVIP, ui->gbMember, this);
    m_memberView->setReadOnly(true);

    // The field index is looked up on each call, because the set is reopened with different
    // statements and its columns may move.
    auto colourOf = [](TRemoteDataSet *set) {
        return [set](int row) { return counter::lineColour(set->valueAt(row, set->fieldIndex(QStringLiteral("IOType")))); };
    };
    DataGrid *lines = ui->GridSale;
    lines->setColumns(lineColumns());
    lines->setFooterRowCount(1);
    lines->setRowColour(colourOf(TCDSale));
    lines->setDataSet(TCDSale);
    DataGrid *bills = ui->Grid;
    bills->setColumns(listColumns());
    bills->setFooterRowCount(1);
    bills->setRowColour(colourOf(TCD));
    m_list->setGrid(bills);
    m_list->setTree(ui->TV);
    m_list->setDefaultOrder(QStringLiteral("YDate"), Qt::DescendingOrder);
    // The all-bills list is of no use until its page is shown: reading three years of the
    // branch's lines would hold up every opening of the workbench.
    connect(ui->bsSkinPageControl1, &QTabWidget::currentChanged, this, [this] {
        if (!m_listOpened && ui->bsSkinPageControl1->currentWidget() == ui->bsSkinTabSheet2)
            LoadBillList();
    });
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({240, 1000});

    // Keys of the window.
    auto key = [this](const char *name, QKeySequence sequence, std::function<void()> run) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(sequence);
        // The keys work only while the focus is inside this window, so other open windows can use
        // the same keys.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    key("actMemberBox", QKeySequence(Qt::Key_F4), [this] {
        if (ui->bsSkinEdit1->isEnabled())
            ui->bsSkinEdit1->setFocus();
    });
    key("actSwipe", QKeySequence(Qt::Key_F5), [this] { SwipeCard(); });
    key("actQuickMember", QKeySequence(Qt::Key_F6), [this] { QuickMember(); });
    key("actBillBox", QKeySequence(Qt::Key_F7), [this] { ui->edtNo->setFocus(); });
    // A line edit takes Home for its own cursor, so the member box gets this key through
    // eventFilter as well.
    key("actDrawer", QKeySequence(Qt::Key_Home), [this] { OpenDrawer(); });
    // The day's road from the keys; each button says its key.
    key("actNewBill", QKeySequence(Qt::Key_F2), [this] { NewBill(); });
    key("actViewBill", QKeySequence(Qt::Key_F3), [this] { ViewBill(); });
    key("actReady", QKeySequence(Qt::Key_F8), [this] { MarkReady(); });
    key("actPickUp", QKeySequence(Qt::Key_F9), [this] { PickUp(Started::ByButton); });
    connect(ctrlP, &QAction::triggered, this, [this] {
        if (ui->bsSkinPageControl1->currentIndex() == 0)
            PrintLines();
        else
            PrintList();
    });

    ui->bsSkinEdit1->installEventFilter(this);
    ui->edtNo->installEventFilter(this);
    ui->VIPImage->installEventFilter(this);
    ui->Image2->installEventFilter(this);
    lines->installEventFilter(this);
    bills->installEventFilter(this);
    ui->bsSkinPanel3->installEventFilter(this);
    ui->TV->installEventFilter(this);

    connect(ui->bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmBaseSale::SwipeCard);
    connect(ui->bsSkinSpeedButton2, &QPushButton::clicked, this, &TFrmBaseSale::NewMember);
    connect(ui->bsSkinSpeedButton14, &QPushButton::clicked, this, &TFrmBaseSale::ShowMember);
    connect(ui->bsSkinSpeedButton7, &QToolButton::clicked, this, &TFrmBaseSale::NewBill);
    connect(ui->bsSkinSpeedButton6, &QToolButton::clicked, this, &TFrmBaseSale::ViewBill);
    connect(ui->sptCancel, &QToolButton::clicked, this, &TFrmBaseSale::MarkReady);
    connect(ui->bsSkinSpeedButton10, &QToolButton::clicked, this, [this] { PickUp(Started::ByButton); });
    connect(ui->bsSkinSpeedButton8, &QToolButton::clicked, this, &TFrmBaseSale::PrintLines);
    connect(ui->bsSkinSpeedButton3, &QToolButton::clicked, this, &TFrmBaseSale::SearchBill);
    connect(ui->sptClose, &QToolButton::clicked, this, [this] {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    connect(lines, &QAbstractItemView::doubleClicked, this, [this] { PickUp(Started::ByDoubleClick); });
    for (QRadioButton *state : {ui->RBAll, ui->RBReady, ui->RBToPay, ui->RBInProcess}) {
        // toggled also fires for the button that is switched off; acting only on true sets the
        // filter once per change.
        connect(state, &QRadioButton::toggled, this, [this, state](bool on) {
            if (on)
                SetLineFilter(state->property("tag").toInt());
        });
    }
    // The photo follows the current row. A reopened set may signal only a reset, so both signals
    // lead to the same method.
    connect(TCDSale, &ClientDataSet::currentChanged, this, &TFrmBaseSale::showGarmentPhoto);
    connect(TCDSale, &ClientDataSet::dataReset, this, &TFrmBaseSale::showGarmentPhoto);

    m_linePopup->setObjectName(QStringLiteral("pmSale"));
    QAction *rewash = m_linePopup->addAction(QStringLiteral("返回重洗"));
    rewash->setObjectName(QStringLiteral("pmRewash"));
    // Its key works wherever the workbench has the focus, and the menu shows it.
    rewash->setShortcut(QKeySequence(Qt::Key_F10));
    rewash->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(rewash);
    connect(rewash, &QAction::triggered, this, &TFrmBaseSale::Rewash);
    connect(ui->btnRewash, &QToolButton::clicked, this, &TFrmBaseSale::Rewash);
    QAction *lineColumnsItem = m_linePopup->addAction(QStringLiteral("编辑显示列"));
    lineColumnsItem->setObjectName(QStringLiteral("pmSaleColumns"));
    connect(lineColumnsItem, &QAction::triggered, this, &TFrmBaseSale::EditLineColumns);
    connect(lines, &QWidget::customContextMenuRequested, this,
            [this, lines](const QPoint &pos) { m_linePopup->popup(lines->viewport()->mapToGlobal(pos)); });

    // The list page.
    auto *periods = new QMenu(ui->sbtPeriod);
    periods->setObjectName(QStringLiteral("pmPeriod"));
    const char *periodNames[] = {"今天", "本周", "本月", "本年", "上周", "上月", "上年"};
    // The position in the array is the tag given to ChoosePeriod and on to periodRange, so the
    // names must keep the order of client::Period.
    for (int tag = 0; tag < 7; ++tag) {
        QAction *item = periods->addAction(QString::fromUtf8(periodNames[tag]));
        item->setObjectName(QStringLiteral("pmPeriod%1").arg(tag));
        connect(item, &QAction::triggered, this, [this, tag] { ChoosePeriod(tag); });
    }
    ui->sbtPeriod->setMenu(periods);
    connect(ui->sptOK, &QToolButton::clicked, this, &TFrmBaseSale::OpenListBill);
    connect(ui->sptDelete, &QToolButton::clicked, this, &TFrmBaseSale::DeleteListLine);
    connect(ui->sbtRefresh, &QToolButton::clicked, this, &TFrmBaseSale::RefreshList);
    connect(ui->sptEdit, &QToolButton::clicked, this, &TFrmBaseSale::PrintList);
    connect(ui->sptExcel, &QToolButton::clicked, this, &TFrmBaseSale::ExportList);
    connect(ui->sbtField, &QToolButton::clicked, this, &TFrmBaseSale::EditListColumns);
    connect(ui->sbtFind, &QPushButton::clicked, this, &TFrmBaseSale::FindByPanel);
    connect(ui->TV, &QTreeWidget::itemClicked, this, &TFrmBaseSale::TreeEntryChosen);
    connect(bills, &QAbstractItemView::doubleClicked, this, &TFrmBaseSale::OpenListBill);
    const QList<QRadioButton *> modes = {ui->bsSkinCheckRadioBox1, ui->bsSkinCheckRadioBox2, ui->bsSkinCheckRadioBox6};
    for (int i = 0; i < modes.size(); ++i) {
        connect(modes[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                SetTreeMode(i + 1);
        });
    }
    auto listItem = [this](const char *name, const char *text, void (TFrmBaseSale::*slot)()) {
        QAction *item = m_listPopup->addAction(QString::fromUtf8(text));
        item->setObjectName(QLatin1String(name));
        connect(item, &QAction::triggered, this, slot);
    };
    m_listPopup->setObjectName(QStringLiteral("pmGrid"));
    listItem("pmOpen", "保存", &TFrmBaseSale::OpenListBill);
    listItem("pmDelete", "删除", &TFrmBaseSale::DeleteListLine);
    listItem("pmRefresh", "刷新", &TFrmBaseSale::RefreshList);
    listItem("pmPrint", "打印", &TFrmBaseSale::PrintList);
    listItem("pmColumns", "编辑显示列", &TFrmBaseSale::EditListColumns);
    connect(bills, &QWidget::customContextMenuRequested, this,
            [this, bills](const QPoint &pos) { m_listPopup->popup(bills->viewport()->mapToGlobal(pos)); });
    ui->sptExcel->setEnabled(bool(TFrmBaseList::Spreadsheet));
}

TFrmBaseSale::~TFrmBaseSale() = default;

TDM *TFrmBaseSale::dataModule() const
{
    return golPub ? golPub->dataModule() : DM;
}

DataGrid *TFrmBaseSale::lineGrid() const
{
    return ui->GridSale;
}

DataGrid *TFrmBaseSale::listGrid() const
{
    return ui->Grid;
}

QTreeWidget *TFrmBaseSale::tree() const
{
    return ui->TV;
}

void TFrmBaseSale::showError(const QString &error) const
{
    client::ShowUnhandledError(error);
}

void TFrmBaseSale::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Set-up runs on the first show only. A later show, such as after minimising, keeps the lines,
    // the dates and the tree as the operator left them.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    ui->bsSkinPageControl1->setCurrentIndex(0);
    ui->bsSkinPageControl2->setCurrentIndex(0);
    if (golPub) {
        golPub->LoadGridColumns(ui->Grid, WindowName);
        golPub->LoadGridColumns(ui->GridSale, LineLayoutName);
    }
    TCDSale->Close();
    TCDSale->CommandText = NoLines;
    TCDSale->Params.clear();
    QString error;
    if (!TCDSale->Open(&error))
        showError(error);
    {
        // Without the blocker, checking the button would call SetTreeMode through toggled, and the
        // call below would fill the tree a second time. The explicit call also covers a form that
        // has the button checked already, where toggled would not fire.
        QSignalBlocker quiet(ui->bsSkinCheckRadioBox1);
        ui->bsSkinCheckRadioBox1->setChecked(true);
    }
    SetTreeMode(1);
    if (!client::BuildFilterPanel(ui->GBFilter, WindowName, dataModule(), client::FrmFilterTable, &error))
        showError(error);
    // The list waits for its page, over today's bills unless the boxes already say otherwise.
    if (counter::DateBox::read(ui->Begindate->text()).state == counter::DateBox::Empty
        && counter::DateBox::read(ui->EndDate->text()).state == counter::DateBox::Empty) {
        const client::DayRange days = client::periodRange(int(client::Period::Today), QDate::currentDate());
        ui->Begindate->setText(days.first.toString(QStringLiteral("yyyy-MM-dd")));
        ui->EndDate->setText(days.last.toString(QStringLiteral("yyyy-MM-dd")));
    }
    ui->bsSkinEdit1->setFocus();
}

void TFrmBaseSale::closeEvent(QCloseEvent *event)
{
    // Layouts are stored once, and only if the window was ever shown: before that the stored ones
    // were not loaded, and saving would replace them with the defaults.
    if (!m_closed && m_shown && golPub) {
        golPub->SaveGridColumns(ui->Grid, WindowName);
        golPub->SaveGridColumns(ui->GridSale, LineLayoutName);
    }
    m_closed = true;
    TFrmBase::closeEvent(event);
    // The frame is closed from the event loop, not from within this event, which is still being
    // handled inside it. With sub as the receiver, the queued call is dropped if the frame is gone
    // by then.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && event->isAccepted())
        QMetaObject::invokeMethod(sub, &QWidget::close, Qt::QueuedConnection);
}

bool TFrmBaseSale::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, so that bit is masked out; Enter with
        // Ctrl, Shift or Alt does not count.
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
        // The drawer opens from the member box too, where the focus usually is.
        if (watched == ui->bsSkinEdit1 && key->key() == Qt::Key_Home && key->modifiers() == Qt::NoModifier) {
            OpenDrawer();
            return true;
        }
        // Returning true ends the key here. Passed on, Escape could reach the dialog, where it
        // means reject, and close the workbench instead of just emptying the box.
        if (watched == ui->bsSkinEdit1 && (enter || escape)) {
            if (enter)
                EnterMember();
            else
                ui->bsSkinEdit1->clear();
            return true;
        }
        if (watched == ui->edtNo && (enter || escape)) {
            if (enter)
                SearchBill();
            else
                ui->edtNo->clear();
            return true;
        }
        if (watched == ui->Grid && enter) {
            OpenListBill();
            return true;
        }
        if (watched == ui->Grid && key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            DeleteListLine();
            return true;
        }
        // The type tree chooses from the keys as from the mouse: the arrows, then Enter or Space.
        const bool space = key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier;
        if (watched == ui->TV && (enter || space)) {
            TreeEntryChosen(ui->TV->currentItem());
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == ui->VIPImage && !m_memberPhoto.isNull()) {
            viewPicture(m_memberPhoto);
            return true;
        }
        if (watched == ui->Image2 && !m_garmentPhoto.isNull()) {
            viewPicture(m_garmentPhoto);
            return true;
        }
        if (watched == ui->bsSkinPanel3) {
            // The panel shown stays: a changed definition shows when the window opens again.
            client::EditFilterFields(WindowName, this);
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

// ---- the member ----

bool TFrmBaseSale::hasMember() const
{
    // Every failed or refused lookup goes through clearMember, so an open set with a row means
    // that a member was accepted.
    return CDVIP->Active() && !CDVIP->isEmpty();
}

qint64 TFrmBaseSale::memberKey() const
{
    // -1 stands for nobody, and NewMember passes the same value for a card that does not exist
    // yet.
    return hasMember() ? CDVIP->value(QStringLiteral("Aut_ID")).toLongLong() : -1;
}

// Empties data, bound boxes and photo together, so that no part of an earlier member stays beside
// the next one. The line edits are cleared one by one after load(). LookupMember calls this first
// and again on each way out that fails.
void TFrmBaseSale::clearMember()
{
    CDVIP->Close();
    CDVIP->clear();
    m_memberView->load();
    for (QWidget *w : m_memberView->widgets()) {
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->clear();
    }
    m_memberPhoto = {};
    ui->VIPImage->clear();
}

bool TFrmBaseSale::LookupMember(const QString &text, Find how, qint64 key)
{
    clearMember();
    counter::MemberLookup lookup = counter::MemberLookup::ByNumberOrMobile;
    // The default statement compares the text with two columns, so it is bound twice; the key and
    // card searches take one value. Statement and parameters must change together, as each ? needs
    // its value.
    QVariantList params{text, text};
    if (how == Find::ByKey) {
        lookup = counter::MemberLookup::ByKey;
        params = {key};
    } else if (how == Find::ByCard) {
        lookup = counter::MemberLookup::ByCardCode;
        params = {text};
    }
    CDVIP->CommandText = counter::memberLookupSql(lookup);
    CDVIP->Params = params;
    QString error;
    if (!CDVIP->Open(&error)) {
        showError(error);
        clearMember();
        return false;
    }
    // No card or two of them (a number that is also another member's mobile): nobody, silently.
    if (CDVIP->rowCount() != 1) {
        clearMember();
        return false;
    }
    CDVIP->first();
    // 0 lets the card pass; another value is the number of the message shown. A refused card is
    // cleared, so the actions that need a member see none.
    const int refusal = counter::cardRefusal(counter::CardCheck::of(*CDVIP), QDate::currentDate());
    if (refusal != 0) {
        if (golPub)
            golPub->ShowMsg(QString::number(refusal), false);
        clearMember();
        return false;
    }
    m_memberView->load();
    showMemberPhoto();
    return true;
}

void TFrmBaseSale::showMemberPhoto()
{
    m_memberPhoto = pictureFile(member::MemberPhoto::folderName(), client::asText(CDVIP->value(QStringLiteral("VIPImage"))));
    showPicture(ui->VIPImage, m_memberPhoto);
}

void TFrmBaseSale::LoadMemberBills()
{
    TCDSale->Close();
    if (!hasMember()) {
        TCDSale->clear();
        return;
    }
    // The branch decides both the statement and its parameters, so the two calls must get the same
    // text. An empty filter asks for the statement without a branch condition.
    const QString branch = golPub ? golPub->BranchFilter : QString();
    TCDSale->CommandText = counter::recentBillsSql(!branch.isEmpty());
    TCDSale->Params = counter::recentBillsParams(memberKey(), branch);
    QString error;
    if (!TCDSale->Open(&error))
        showError(error);
}

// Replaces the lines only and leaves the member to the caller. true means that the query ran: a
// number without lines gives true and an empty set, which SearchBill checks for.
bool TFrmBaseSale::LoadBill(const QString &billNo)
{
    TCDSale->Close();
    TCDSale->CommandText = counter::billLinesSql();
    TCDSale->Params = {billNo};
    QString error;
    if (!TCDSale->Open(&error)) {
        showError(error);
        return false;
    }
    return true;
}

void TFrmBaseSale::EnterMember()
{
    const QString text = ui->bsSkinEdit1->text().trimmed();
    if (text.isEmpty())
        return;
    // Found or not, the lines shown are the lookup's: an unknown number leaves none of the
    // previous member's on the screen.
    LookupMember(text, Find::ByNumber);
    LoadMemberBills();
    ui->bsSkinEdit1->clear();
}

void TFrmBaseSale::SwipeCard()
{
    TFrmBaseVIPCode prompt(this);
    Prompts::run(&prompt);
    // A cancelled prompt leaves the member and lines on the screen as they were. An unknown card,
    // by contrast, empties both below.
    if (!prompt.Accepted)
        return;
    LookupMember(prompt.CardCode, Find::ByCard);
    LoadMemberBills();
}

void TFrmBaseSale::QuickMember()
{
    if (!golPub || !ui->bsSkinEdit1->isEnabled())
        return;
    // A key that does nothing looks broken: it says what it waits for.
    if (golPub->edtVIP.trimmed().isEmpty()) {
        golPub->ShowMsg(QStringLiteral("2202"), false);
        return;
    }
    LookupMember(golPub->edtVIP, Find::ByNumber);
    LoadMemberBills();
}

void TFrmBaseSale::NewMember()
{
    // A new card is the member registration's business: only for an operator who holds it.
    if (!member::hasFunctionRight(MemberRegistration)) {
        if (golPub)
            golPub->ShowMsg(QStringLiteral("0011"), false);
        return;
    }
    TFrmBaseVIPEdit editor(this);
    // The workbench does not move on to the new card: nothing is read back, and it must be looked
    // up like any other.
    editor.MemberKey = -1;
    Prompts::run(&editor);
}

void TFrmBaseSale::ShowMember()
{
    if (!hasMember())
        return;
    TFrmBaseVIPEdit editor(this);
    editor.MemberKey = memberKey();
    editor.ViewOnly = true;
    Prompts::run(&editor);
}

void TFrmBaseSale::viewPicture(const QPixmap &picture)
{
    TFrmBaseVIPImage viewer(this);
    viewer.setPicture(picture);
    Prompts::run(&viewer);
}

// ---- the lines ----

int TFrmBaseSale::lineState() const
{
    return client::wholeNumber(TCDSale->value(QStringLiteral("IOType")));
}

QString TFrmBaseSale::lineText(const char *field) const
{
    return client::asText(TCDSale->value(QLatin1String(field)));
}

void TFrmBaseSale::showGarmentPhoto()
{
    // Cleared first, so a line without a picture does not keep the photo of the line before. The
    // line's VIPImage gives the file name without its ending: a value of 123 is read as 123.bmp in
    // the YWimage folder.
    m_garmentPhoto = {};
    if (TCDSale->Active() && !TCDSale->isEmpty() && TCDSale->currentRow() >= 0) {
        const QString name = lineText("VIPImage");
        if (!name.isEmpty())
            m_garmentPhoto = pictureFile(QStringLiteral("YWimage"), name + QStringLiteral(".bmp"));
    }
    showPicture(ui->Image2, m_garmentPhoto);
}

// Sends the plan's steps and gives true only for a stored outcome. The message for any other
// outcome is shown here, so callers need not report it. A missing connection counts as a failed
// save.
bool TFrmBaseSale::send(const client::SavePlan &plan)
{
    TDM *dm = dataModule();
    QString error;
    const int outcome = dm && dm->SocketCon ? plan.send(*dm->SocketCon, &error) : client::SaveFailedMessage;
    if (outcome == client::SaveStoredMessage)
        return true;
    qWarning().noquote() << "workbench save not stored:" << error;
    // A lost answer is no code: it says the change may or may not be stored.
    counter::showBillMessage(outcome);
    return false;
}

void TFrmBaseSale::NewBill()
{
    const int refusal = counter::newBillRefusal(hasMember(), golPub ? golPub->BCuAut_ID : -1,
                                                golPub ? golPub->UserAut_ID : 0);
    if (refusal != 0) {
        if (golPub)
            golPub->ShowMsg(QString::number(refusal), false);
        return;
    }
    TFrmBaseSaleEdit bill(this);
    bill.MemberKey = memberKey();
    bill.setTag(TFrmBaseSaleEdit::FunctionCode);
    Prompts::run(&bill);
    // Reread whether or not a bill was stored, because the dialog may have changed the card's
    // values and the lines.
    rereadMember();
    LoadMemberBills();
}

void TFrmBaseSale::rereadMember()
{
    // Runs the last lookup's statement and parameters again, which CDVIP still holds. The card
    // check is not repeated, so the member stays shown even if the card would now be refused; the
    // photo is not reloaded either.
    CDVIP->Close();
    QString error;
    if (!CDVIP->Open(&error) || CDVIP->rowCount() != 1) {
        if (!error.isEmpty())
            showError(error);
        clearMember();
        return;
    }
    CDVIP->first();
    m_memberView->load();
}

void TFrmBaseSale::ViewBill()
{
    if (!TCDSale->Active() || TCDSale->isEmpty())
        return;
    // Tag 0: a bill looked at again prints with the general template.
    TFrmBaseSaleEdit bill(this);
    bill.MemberKey = memberKey();
    bill.BillYID = lineText("YID");
    Prompts::run(&bill);
}

// Shared first half of MarkReady and Rewash: checks the line's state, lets the operator edit a
// copy of the line, and hands back what was entered. Nothing is stored here. *entered is written
// only when true is returned; false covers no line, a refusal and a cancelled editor.
bool TFrmBaseSale::editCurrentLine(counter::LineAction action, QVariantMap *entered)
{
    if (!TCDSale->Active() || TCDSale->isEmpty())
        return false;
    const int refusal = counter::lineActionRefusal(action, lineState());
    if (refusal != 0) {
        // A positive refusal is a message number, a negative one refuses without a word.
        if (refusal > 0 && golPub)
            golPub->ShowMsg(QString::number(refusal), false);
        return false;
    }
    const QVariantMap line = counter::lineForEditor(*TCDSale);
    TFrmBaseSaleEditGoods editor(this);
    editor.GoodsID = client::asText(line.value(QStringLiteral("G_ID")));
    editor.ReadyMode = action == counter::LineAction::MarkReady;
    editor.RewashMode = action == counter::LineAction::Rewash;
    editor.fillFromLine(line);
    Prompts::run(&editor);
    if (!editor.Accepted)
        return false;
    *entered = editor.lineValues();
    return true;
}

void TFrmBaseSale::reopenLines()
{
    // The current statement runs again, be it for a member's bills or for one bill. The key is
    // noted before closing, since a reopened set does not keep its position. A line that has left
    // the result is simply not found.
    const QVariant current = TCDSale->isEmpty() ? QVariant() : TCDSale->value(QStringLiteral("Aut_ID"));
    TCDSale->Close();
    QString error;
    if (!TCDSale->Open(&error)) {
        showError(error);
        return;
    }
    if (current.isValid())
        TCDSale->locate({QStringLiteral("Aut_ID")}, {current});
}

void TFrmBaseSale::MarkReady()
{
    QVariantMap entered;
    if (!editCurrentLine(counter::LineAction::MarkReady, &entered))
        return;
    client::SavePlan plan;
    // The step names the line by its key and is given only the CH entered; the editor's other
    // values are not passed on.
    plan.steps << counter::markReadyStep(TCDSale->value(QStringLiteral("Aut_ID")).toLongLong(),
                                         client::asText(entered.value(QStringLiteral("CH"))));
    // Refused when another station moved the line meanwhile: what it did is shown.
    send(plan);
    reopenLines();
}

void TFrmBaseSale::Rewash()
{
    QVariantMap entered;
    if (!editCurrentLine(counter::LineAction::Rewash, &entered))
        return;
    client::SavePlan plan;
    plan.steps << counter::rewashStep(TCDSale->value(QStringLiteral("Aut_ID")).toLongLong(),
                                      client::asText(entered.value(QStringLiteral("CH"))),
                                      client::asText(entered.value(QStringLiteral("Remark"))));
    // The result is not asked for: send has already reported a failure, and the lines are reread
    // either way to show what the server holds.
    send(plan);
    reopenLines();
}

void TFrmBaseSale::PickUp(Started how)
{
    if (!TCDSale->Active() || TCDSale->isEmpty())
        return;
    const int refusal = counter::lineActionRefusal(counter::LineAction::PickUp, lineState());
    if (refusal != 0) {
        // A double-click on a line handed over already is no request at all.
        if (how == Started::ByButton && refusal > 0 && golPub)
            golPub->ShowMsg(QString::number(refusal), false);
        return;
    }
    TFrmBaseSaleLQ pickUp(this);
    pickUp.MemberKey = memberKey();
    pickUp.BillYID = lineText("YID");
    Prompts::run(&pickUp);
    // After an accepted pick-up the lines come from the member again, so a single bill that was on
    // the screen gives way to the member's recent bills.
    if (pickUp.Accepted)
        LoadMemberBills();
}

void TFrmBaseSale::SearchBill()
{
    const QString typed = ui->edtNo->text().trimmed();
    if (typed.isEmpty())
        return;
    ui->edtNo->clear();
    // The old lines and member go before the search, so an unknown number or a cancelled choice
    // leaves nothing that could be taken for the result.
    TCDSale->Close();
    clearMember();
    CDSQL->Close();
    CDSQL->CommandText = counter::billNumbersLikeSql();
    CDSQL->Params = counter::billNumbersLikeParams(typed);
    QString error;
    if (!CDSQL->Open(&error)) {
        showError(error);
        return;
    }
    QString billNo;
    if (CDSQL->rowCount() == 1) {
        billNo = client::asText(CDSQL->value(QStringLiteral("YID")));
    } else if (CDSQL->rowCount() > 1) {
        TFrmBaseSaleYIDList chooser(this);
        // Pattern goes in as the text typed and comes back as the bill number chosen.
        chooser.Pattern = typed;
        Prompts::run(&chooser);
        if (chooser.Accepted)
            billNo = chooser.Pattern;
    }
    if (billNo.isEmpty() || !LoadBill(billNo))
        return;
    ui->bsSkinPageControl1->setCurrentIndex(0);
    if (!TCDSale->isEmpty()) {
        // The owner's key is taken from the bill's current line. If that card is refused, the
        // bill's lines stay on the screen but memberKey() is -1.
        const qint64 owner = TCDSale->value(QStringLiteral("VIPAut_ID")).toLongLong();
        LookupMember(QString(), Find::ByKey, owner);
    }
}

void TFrmBaseSale::SetLineFilter(int tag)
{
    m_lineFilter = tag;
    // The filter works on the rows already loaded, with no query to the server. An empty function
    // means that no line is held back.
    const auto filter = counter::lineFilter(tag);
    if (filter)
        TCDSale->setFilter(filter);
    else
        TCDSale->clearFilter();
}

void TFrmBaseSale::PrintLines()
{
    if (!TCDSale->Active())
        return;
    GridPrinter::preview(ui->GridSale, windowTitle(), this);
}

void TFrmBaseSale::OpenDrawer()
{
    if (!golPub)
        return;
    // The device settings are taken from the session at each press, so a changed setting takes
    // effect without reopening the window.
    counter::reportDevice(counter::CounterDevices(counter::DeviceSettings::fromSession(*golPub)).OpenCashDrawer());
}

void TFrmBaseSale::EditLineColumns()
{
    // The grid is reloaded only if the editor returns true. LineLayoutName keeps this layout apart
    // from the list grid's, which uses WindowName.
    if (golPub && golPub->EditGridColumns(LineLayoutName, this))
        golPub->LoadGridColumns(ui->GridSale, LineLayoutName);
}

// ---- every bill ----

bool TFrmBaseSale::scopeFromDates()
{
    // The scope is rebuilt from the boxes before each load, tree choice and panel search, so dates
    // typed since the last one count. An incomplete date stops the query and leaves the earlier
    // scope in place.
    const auto scope = counter::billListScope(counter::DateBox::read(ui->Begindate->text()),
                                              counter::DateBox::read(ui->EndDate->text()),
                                              golPub ? golPub->BranchFilter : QString());
    if (!scope) {
        if (golPub)
            golPub->ShowMsg(QString::number(counter::DateIncomplete), false);
        return false;
    }
    m_list->setScope(*scope);
    return true;
}

bool TFrmBaseSale::LoadBillList(const SqlCondition &extra)
{
    if (!scopeFromDates())
        return false;
    // Set once the dates are valid, even if the load then fails, so switching pages does not start
    // the query again. With refused dates it stays false and the next change to the list page
    // tries once more.
    m_listOpened = true;
    QString error;
    if (m_list->ReloadList(extra, &error))
        return true;
    showError(error);
    return false;
}

void TFrmBaseSale::ChoosePeriod(int tag)
{
    if (tag < int(client::Period::Today) || tag > int(client::Period::LastYear))
        return;
    const client::DayRange days = client::periodRange(tag, QDate::currentDate());
    ui->Begindate->setText(days.first.toString(QStringLiteral("yyyy-MM-dd")));
    ui->EndDate->setText(days.last.toString(QStringLiteral("yyyy-MM-dd")));
    LoadBillList();
}

void TFrmBaseSale::SetTreeMode(int mode)
{
    if (mode < 1 || mode > treeModes().size())
        return;
    QString error;
    if (!m_list->fillTree(treeModes().at(mode - 1), &error))
        showError(error);
}

void TFrmBaseSale::TreeEntryChosen(QTreeWidgetItem *item)
{
    if (!item || !scopeFromDates())
        return;
    QString error;
    if (!m_list->treeEntryChosen(item, &error))
        showError(error);
}

void TFrmBaseSale::FindByPanel()
{
    if (!scopeFromDates())
        return;
    QString error;
    if (!m_list->find(client::FilterInputs(ui->GBFilter), &error))
        showError(error);
}

void TFrmBaseSale::OpenListBill()
{
    if (m_list->isEmpty() || TCD->currentRow() < 0)
        return;
    // Both values are read from the list row; LoadBill replaces TCDSale only, not TCD. If it
    // fails, the list page and the member stay as they are.
    const QString billNo = client::asText(TCD->value(QStringLiteral("YID")));
    const qint64 owner = TCD->value(QStringLiteral("VIPAut_ID")).toLongLong();
    if (!LoadBill(billNo))
        return;
    ui->bsSkinPageControl1->setCurrentIndex(0);
    // The lookup runs only after the bill is loaded and its result is not needed: the bill stays
    // open even if its owner's card is refused.
    LookupMember(QString(), Find::ByKey, owner);
}

// Deletes one line in a fixed order: the line's state, the shift and the card are checked, the
// operator confirms, the plan is built, and send stores it. Each early return leaves the server
// untouched, so a new check belongs before send.
void TFrmBaseSale::DeleteListLine()
{
    if (m_list->isEmpty() || TCD->currentRow() < 0 || !golPub)
        return;
    // Any value but 0 enters the branch, so a negative refusal ends the deletion too, only without
    // a message.
    if (const int refusal = counter::lineActionRefusal(counter::LineAction::Delete,
                                                        client::wholeNumber(TCD->value(QStringLiteral("IOType"))))) {
        if (refusal > 0)
            golPub->ShowMsg(QString::number(refusal), false);
        return;
    }
    const counter::DeletedLine line = counter::DeletedLine::of(*TCD);
    if (const int refusal = counter::lineDeleteRefusal(line, golPub->BCAut_ID)) {
        golPub->ShowMsg(QString::number(refusal), false);
        return;
    }
    // The card as it is now: its share is given back from the values stored, not from the list's.
    CDSQL->Close();
    CDSQL->CommandText = counter::memberLookupSql(counter::MemberLookup::ByKey);
    CDSQL->Params = {TCD->value(QStringLiteral("VIPAut_ID"))};
    QString error;
    if (!CDSQL->Open(&error)) {
        showError(error);
        return;
    }
    if (const int refusal = counter::lineDeleteCardRefusal(line, *CDSQL)) {
        golPub->ShowMsg(QString::number(refusal), false);
        return;
    }
    // What goes back to the customer is known before the deletion is confirmed.
    const QString refund = counter::lineRefundText(line);
    const QString question = golPub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("1034"));
    if (!Prompts::question(refund.isEmpty() ? question : question + u'\n' + refund, this))
        return;
    client::SavePlan plan;
    // The plan is worked out from the same line and card row that were checked above. A plan that
    // cannot be built shows its error and sends nothing.
    if (!counter::planLineDelete(line, *CDSQL, &plan, &error)) {
        showError(error);
        return;
    }
    // Only a stored deletion refreshes the list; after a failure it stays as loaded.
    if (send(plan))
        RefreshList();
}

void TFrmBaseSale::RefreshList()
{
    // Without a statement the list has never been loaded, so there is nothing to repeat. The date
    // boxes are not read here: dates typed since the last load count only with a new load or
    // search.
    if (TCD->CommandText.isEmpty())
        return;
    QString error;
    if (!m_list->Refresh(&error))
        showError(error);
}

void TFrmBaseSale::PrintList()
{
    if (!TCD->Active())
        return;
    GridPrinter::preview(ui->Grid, windowTitle(), this);
}

void TFrmBaseSale::ExportList()
{
    // The list of every bill is no table to import into: export only.
    if (TFrmBaseList::SpreadsheetOut)
        TFrmBaseList::SpreadsheetOut(this, ui->Grid, QStringLiteral("D_Sale"), {});
}

void TFrmBaseSale::EditListColumns()
{
    if (golPub && golPub->EditGridColumns(WindowName, this))
        golPub->LoadGridColumns(ui->Grid, WindowName);
}
