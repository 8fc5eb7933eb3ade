/*
 * Runs the pick-up of one bill's lines. Each showing reads the lines into TCD with a cleared tick
 * column and then the member into CDVIP; the lines come first because the member's key may be
 * taken from them. Ticks are ordinary edits of TCD rows, and the set's signals keep the amount due
 * on screen in step. Confirm turns the ticked rows into a request, has it planned, and lets
 * payAndStore drive payment and saving through hooks. Cash from a refused save stays in m_cashHeld
 * between attempts until the window closes.
 */
#include "UBaseSaleLQ.h"

#include "ui_UBaseSaleLQ.h"

#include "BillLineStates.h"
#include "BillUi.h"
#include "CashHeld.h"
#include "UBaseSaleEditGoods.h"
#include "UGathReturn.h"
#include "WorkbenchRules.h"

#include "client/core/ClientValues.h"
#include "client/core/Prompts.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"
#include "client/member/FieldBinder.h"
#include "client/member/UBaseVIPEdit.h"

#include <QDebug>
#include <QShowEvent>

namespace {

// The key for both loading and saving the grid's columns; layouts saved under the old key would no
// longer be found if it changed.
const QString LayoutName = QStringLiteral("FrmBaseSaleLQ");
// The tick's column in TCD. Where the set has no such column its index is negative, isTicked
// answers false and setTicked does nothing.
const QString Tick = QStringLiteral("isCal");

// Takes the session's data module and falls back to the global DM when there is no session object.
// The result can still be null, which Confirm tests before it uses the connection.
TDM *dataModule()
{
    return golPub ? golPub->dataModule() : DM;
}

} // namespace

TFrmBaseSaleLQ::TFrmBaseSaleLQ(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseSaleLQ>())
{
    ui->setupUi(this);
    TCD = new TRemoteDataSet(dataModule(), QStringLiteral("DPSQL1"), this);
    TCD->setObjectName(QStringLiteral("TCD"));
    CDVIP = new TRemoteDataSet(dataModule(), QStringLiteral("DPSQL5"), this);
    CDVIP->setObjectName(QStringLiteral("CDVIP"));

    ui->bsSkinCheckRadioBox1->setProperty("dataField", QStringLiteral("isPay"));
    m_memberView = new member::FieldBinder(CDVIP, ui->gbMember, this);
    m_memberView->setReadOnly(true);
    m_lineView = new member::FieldBinder(TCD, ui->gbBill, this);
    m_lineView->setReadOnly(true);

    DataGrid *g = ui->DBGridEh1;
    auto column = [](const char *field, const char *title, int width, bool money = false) {
        DataGrid::Column c;
        c.field = QLatin1String(field);
        c.title = QString::fromUtf8(title);
        c.width = width;
        c.money = money;
        // The grid as a whole is made editable below, so this flag is what keeps every column but
        // the tick from being typed into.
        c.readOnly = c.field != Tick;
        return c;
    };
    QList<DataGrid::Column> columns = {column("isCal", "取走", 44),       column("G_Name", "衣物", 140),
                                       column("CH", "牌号", 80),          column("CColor", "颜色", 70),
                                       column("MarkName", "品牌", 90),    column("Amount", "数量", 60),
                                       column("YPrice", "单价", 80, true), column("DisCount", "折扣", 60),
                                       column("Total", "金额", 90, true),  column("isPay", "取衣时付款", 80),
                                       column("IOType", "状态", 50),      column("PArea", "瑕疵", 140),
                                       column("MRemark", "备注", 140)};
    // These positions count from isCal at 0, so 8 is Total and 10 is IOType. Inserting or moving a
    // column in the list above means changing them as well.
    columns[8].footer = DataGrid::Footer::Sum;
    columns[10].valueTexts = counter::lineStateTexts();
    g->setColumns(columns);
    g->setFooterRowCount(1);
    g->setDataSet(TCD);
    g->dataModel()->setEditable(true);

    // Moving to another row refreshes the detail panel, a changed row such as a new tick refreshes
    // the amount due, and a reset of the whole set does both.
    connect(TCD, &ClientDataSet::currentChanged, m_lineView, &member::FieldBinder::load);
    connect(TCD, &ClientDataSet::dataReset, m_lineView, &member::FieldBinder::load);
    connect(TCD, &ClientDataSet::rowChanged, this, &TFrmBaseSaleLQ::showAmountDue);
    connect(TCD, &ClientDataSet::dataReset, this, &TFrmBaseSaleLQ::showAmountDue);
    connect(ui->RBAll, &QCheckBox::toggled, this, &TFrmBaseSaleLQ::TickAll);
    connect(ui->sptCancel, &QPushButton::clicked, this, &TFrmBaseSaleLQ::ViewLine);
    connect(ui->bsSkinSpeedButton14, &QPushButton::clicked, this, &TFrmBaseSaleLQ::ShowMember);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseSaleLQ::Confirm);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseSaleLQ::Confirm);
}

TFrmBaseSaleLQ::~TFrmBaseSaleLQ() = default;

DataGrid *TFrmBaseSaleLQ::grid() const
{
    return ui->DBGridEh1;
}

void TFrmBaseSaleLQ::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Reloading then would wipe the ticks the operator has already set.
    if (event->spontaneous())
        return;
    Accepted = false;
    LoadLines();
    loadMember();
    if (golPub && !m_layoutLoaded)
        m_layoutLoaded = golPub->LoadGridColumns(ui->DBGridEh1, LayoutName);
    // Most pick-ups take the whole bill: Space ticks every line, Ctrl+Enter hands them over.
    ui->RBAll->setFocus();
}

// QDialog sends both accept and reject through here, so the held cash and the column layout are
// dealt with however the window is left.
void TFrmBaseSaleLQ::done(int result)
{
    // Cash the pad took for a pick-up that was refused is recorded nowhere: it goes back now.
    if (!m_cashHeld.isEmpty()) {
        counter::tellCashToGiveBack(this, m_cashHeld.amount());
        m_cashHeld.giveBack();
    }
    // Saved only when this showing loaded a layout, so that after an unsuccessful load the columns
    // of the form are not written over the stored ones. Clearing the flag makes the next showing
    // load again.
    if (m_layoutLoaded && golPub)
        golPub->SaveGridColumns(ui->DBGridEh1, LayoutName);
    m_layoutLoaded = false;
    TFrmBase::done(result);
}

// Reads the card by MemberKey or, when that is negative, by the VIPAut_ID of the current line,
// which is the first one after LoadLines. False means either a failed read, which is shown, or no
// such member, which is not.
bool TFrmBaseSaleLQ::loadMember()
{
    CDVIP->Close();
    qint64 key = MemberKey;
    if (key < 0 && !TCD->isEmpty())
        key = TCD->value(QStringLiteral("VIPAut_ID")).toLongLong();
    CDVIP->CommandText = QStringLiteral("select * from P_VIP where Aut_ID = ?");
    CDVIP->Params = {key};
    QString error;
    if (!CDVIP->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    m_memberView->load();
    return !CDVIP->isEmpty();
}

bool TFrmBaseSaleLQ::LoadLines()
{
    TCD->Close();
    TCD->CommandText = QStringLiteral("select * from D_YW where YID = ? and IOType <> 2 order by Aut_ID");
    TCD->Params = {BillYID};
    QString error;
    if (!TCD->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // The tick lives only here: every line starts unticked and nothing of it is ever sent.
    const int tick = TCD->fieldIndex(Tick);
    // Values are set on the current row, so the loop has to move through the set. A missing tick
    // column ends it before the first row.
    for (int row = 0; tick >= 0 && row < TCD->rowCount(); ++row) {
        if (TCD->setCurrentRow(row) && TCD->edit()) {
            TCD->setValue(tick, false);
            TCD->post();
        }
    }
    // Folds the unticking into the base data, so that these writes do not stand as pending
    // changes.
    TCD->mergeChangeLog();
    TCD->first();
    {
        // Without the blocker, unchecking the box would emit toggled and send TickAll over all the
        // rows once more.
        QSignalBlocker quiet(ui->RBAll);
        ui->RBAll->setChecked(false);
    }
    m_lineView->load();
    showAmountDue();
    return true;
}

bool TFrmBaseSaleLQ::isTicked(int row) const
{
    const int tick = TCD->fieldIndex(Tick);
    return tick >= 0 && client::asBool(TCD->valueAt(row, tick));
}

// Leaves `row` as the current row; a caller that wants the old position back restores it itself,
// as TickAll does. A row outside the set is ignored.
void TFrmBaseSaleLQ::setTicked(int row, bool ticked)
{
    const int tick = TCD->fieldIndex(Tick);
    if (tick < 0 || row < 0 || row >= TCD->rowCount())
        return;
    if (TCD->setCurrentRow(row) && TCD->edit()) {
        TCD->setValue(tick, ticked);
        TCD->post();
    }
}

// Each setTicked moves the current row, so the position is put back at the end: with three lines
// and row 1 current, the loop stops on row 2 and the last step returns to 1.
void TFrmBaseSaleLQ::TickAll(bool ticked)
{
    const int current = TCD->currentRow();
    for (int row = 0; row < TCD->rowCount(); ++row)
        setTicked(row, ticked);
    TCD->setCurrentRow(current);
}

// The editor works on a copy of the current row's values and nothing is read back from it, so TCD
// stays as it was. Mode and values have to be set before run shows the window.
void TFrmBaseSaleLQ::ViewLine()
{
    if (!TCD->Active() || TCD->isEmpty())
        return;
    const QVariantMap line = counter::lineForEditor(*TCD);
    TFrmBaseSaleEditGoods editor(this);
    editor.GoodsID = client::asText(line.value(QStringLiteral("G_ID")));
    editor.ViewMode = true;
    editor.fillFromLine(line);
    Prompts::run(&editor);
}

void TFrmBaseSaleLQ::ShowMember()
{
    if (!CDVIP->Active() || CDVIP->isEmpty())
        return;
    TFrmBaseVIPEdit editor(this);
    // The key comes from the member actually read, since this window's own MemberKey may be -1.
    editor.MemberKey = CDVIP->value(QStringLiteral("Aut_ID")).toLongLong();
    editor.ViewOnly = true;
    Prompts::run(&editor);
}

// The one place where grid rows become request lines. amountDue and Confirm both use it, so the
// amount on screen and the saved request rest on the same reading of the ticks.
QList<counter::PickUpLine> TFrmBaseSaleLQ::tickedLines() const
{
    QList<counter::PickUpLine> lines;
    for (int row = 0; TCD->Active() && row < TCD->rowCount(); ++row) {
        if (!isTicked(row))
            continue;
        counter::PickUpLine line;
        line.key = TCD->valueAt(row, TCD->fieldIndex(QStringLiteral("Aut_ID"))).toLongLong();
        line.payAtPickup = client::asBool(TCD->valueAt(row, TCD->fieldIndex(QStringLiteral("isPay"))));
        // A line counts as paid as soon as DitAut_ID holds a value; null means that no payment has
        // been recorded for it.
        const QVariant paidIn = TCD->valueAt(row, TCD->fieldIndex(QStringLiteral("DitAut_ID")));
        line.paid = paidIn.isValid() && !paidIn.isNull();
        line.total = client::asMoney(TCD->valueAt(row, TCD->fieldIndex(QStringLiteral("Total"))));
        lines << line;
    }
    return lines;
}

// With one ticked line of 30.00 to be paid at pick-up and another of 20.00 already paid, the
// result is 30.00. No ticks give zero.
Currency TFrmBaseSaleLQ::amountDue() const
{
    Currency due;
    for (const counter::PickUpLine &line : tickedLines())
        if (line.charged())
            due += line.total;
    return due;
}

void TFrmBaseSaleLQ::showAmountDue()
{
    // What to collect for the ticked lines is always in sight, with or without the tender pad.
    ui->edtDue->setText(QStringLiteral("￥") + amountDue().toString(2));
}

// Every refusal or failure returns with the window still open, so the operator can try again; only
// a stored pick-up sets Accepted and closes it.
void TFrmBaseSaleLQ::Confirm()
{
    if (!golPub || !TCD->Active())
        return;
    counter::PickUpRequest request;
    request.lines = tickedLines();
    request.when = client::nowToTheSecond();
    request.operatorName = golPub->U_Name;
    request.shift = golPub->BCAut_ID;

    const counter::PickUpPlan plan = counter::planPickUp(request);
    if (plan.refusal != 0) {
        golPub->ShowMsg(QString::number(plan.refusal), false);
        return;
    }
    TDM *dm = dataModule();
    if (!dm || !dm->SocketCon)
        return;
    QString error;
    // With nothing to collect, or with the pad switched off in the session, no payment separates
    // the check from the save, so the early check is skipped.
    const bool padAsked = plan.takesMoney && golPub->bGathReturn;
    // What the save's guards would find changed since the lines were read is found before the
    // customer pays, not after.
    if (padAsked) {
        int check = counter::shiftStillOpenNow(*dm->SocketCon, request.shift, &error);
        // The second check runs only when the first found nothing. A negative result means the
        // check itself failed and has an error text; a positive one is a message number and leads
        // to a fresh read of the lines.
        if (check == 0)
            check = counter::pickUpUnchangedNow(*dm->SocketCon, request, &error);
        if (check < 0) {
            client::ShowUnhandledError(error);
            return;
        }
        if (check != 0) {
            counter::showBillMessage(check);
            LoadLines();
            return;
        }
    }
    counter::PaidSaveHooks hooks;
    // The customer pays for the lines not paid yet, before anything is stored.
    hooks.askPayment = [this](Currency due) { return counter::AskPayment(this, due); };
    // This hook captures the plan, the error text and the connection by reference, so the hooks
    // must not be kept beyond this call.
    hooks.store = [&] {
        const int outcome = plan.plan.send(*dm->SocketCon, &error);
        if (outcome != client::SaveStoredMessage) {
            qWarning().noquote() << "pick-up of" << BillYID << "not stored:" << error;
            // A lost answer is no code: it says the pick-up may or may not be stored.
            counter::showBillMessage(outcome);
        }
        return outcome;
    };
    hooks.keepCash = [this](Currency cash) { return counter::askKeepCash(this, cash); };
    hooks.giveChange = [this](Currency cash, Currency due, Currency change) { counter::tellChange(this, cash, due, change); };
    const int outcome = counter::payAndStore(m_cashHeld, plan.due, padAsked, hooks);
    // 0 keeps the ticks as they are, so the operator can simply confirm again; any other code
    // except the stored one reloads the lines.
    if (outcome == 0)
        return;
    if (outcome != client::SaveStoredMessage) {
        // What another station did is shown again; the operator ticks anew.
        LoadLines();
        return;
    }
    golPub->ShowMsg(QString::number(client::SaveStoredMessage), false);
    Accepted = true;
    accept();
}
