/*
 * Runs the window of a single bill in two modes: an empty BillYID starts a new bill, a filled one
 * shows a stored bill that cannot be changed. Until the save, the bill exists only as rows in
 * m_lines, which adding, editing and deleting change locally while the header stays in the
 * widgets. The caller sets BillYID and MemberKey before the first show, because showEvent() does
 * the loading: lines first, then the member, then the staff. Save() numbers the lines and hands
 * them with the header and a set of callbacks to saveBill(); on success it reads the bill back and
 * locks the window. Closing goes through done(), which settles what an unsaved bill leaves behind:
 * held cash and garment photos.
 */
#include "UBaseSaleEdit.h"

#include "ui_UBaseSaleEdit.h"

#include "BillUi.h"
#include "UBaseSaleEditGoods.h"
#include "WorkbenchRules.h"

#include "client/camera/UBaseVIPImage.h"
#include "client/core/BaseTypeCategory.h"
#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/Pickers.h"
#include "client/core/Prompts.h"
#include "client/core/SessionPrint.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/member/FieldBinder.h"
#include "client/member/MemberPhoto.h"
#include "client/member/MemberUi.h"
#include "client/member/UBaseVIPEdit.h"
#include "client/member/UBaseVIPMoney.h"
#include "client/printing/PrintTemplateStore.h"
#include "client/printing/UPrintDesign.h"

#include <QKeyEvent>
#include <QShowEvent>

using namespace counter;

namespace {

// The column layout is loaded, edited and saved under this one key; a new value would leave the
// layouts users have already stored unread.
const QString WindowName = QStringLiteral("FrmBaseSaleEdit");
// Stored per user as the text "true" or "false". Only an exact "true" ticks the box, so a user
// without the setting starts with it off.
const QString PointsPreference = QStringLiteral("VIPSaleRecord");

// Columns are read-only because a line is changed through the garment editor, never in the grid
// itself.
DataGrid::Column column(const char *field, const QString &title, int width, bool money = false,
                        DataGrid::Footer footer = DataGrid::Footer::None)
{
    DataGrid::Column c = DataGrid::Column::of(field, title, width);
    c.money = money;
    c.footer = footer;
    c.readOnly = true;
    return c;
}

// Drops the milliseconds so that two times can be compared with ==: 10:15:30.250 becomes
// 10:15:30.000. The bill date check in header() depends on this.
QDateTime toSeconds(const QDateTime &t)
{
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
}

// Shows `text` in a fixed list, adding it when the list lacks it (a stored bill's branch).
void showInCombo(QComboBox *combo, const QString &text)
{
    int i = combo->findText(text);
    if (i < 0 && !text.isEmpty()) {
        combo->addItem(text);
        i = combo->count() - 1;
    }
    // An empty text that is not in the list leaves i at -1, which clears the selection instead of
    // adding a blank entry.
    combo->setCurrentIndex(i);
}

} // namespace

TFrmBaseSaleEdit::TFrmBaseSaleEdit(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseSaleEdit>())
    , m_pending(golPub ? golPub->filePath(GarmentPhotos::folderName()) : QString())
{
    ui->setupUi(this);
    // In this order, so the print templates find RMDSCDVIP, RMDSCDEmp, RMDSCDSQL and, last and
    // main, RMDSTCD.
    m_member = new TRemoteDataSet(DM, QStringLiteral("DPSQL5"), this);
    m_member->setObjectName(QStringLiteral("CDVIP"));
    m_staff = new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this);
    m_staff->setObjectName(QStringLiteral("CDEmp"));
    m_sql = new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this);
    m_sql->setObjectName(QStringLiteral("CDSQL"));
    m_lines = new TRemoteDataSet(DM, QStringLiteral("DPSQL1"), this);
    m_lines->setObjectName(QStringLiteral("TCD"));
    m_memberView = new member::FieldBinder(m_member, ui->gbMember, this);
    m_memberView->setReadOnly(true);

    if (golPub)
        client::setHint(ui->cbEFD, client::categoryName(*golPub, 4));

    DataGrid *g = ui->bsSkinDBGrid1;
    g->setColumns({column("G_ID", QStringLiteral("编号"), 70), column("G_Name", QStringLiteral("衣物"), 120),
                   column("CColor", QStringLiteral("颜色"), 60), column("MarkName", QStringLiteral("品牌"), 80),
                   column("PArea", QStringLiteral("瑕疵"), 140), column("Contraint", QStringLiteral("附件"), 80),
                   column("CH", QStringLiteral("牌号"), 70),
                   column("Amount", QStringLiteral("数量"), 50, false, DataGrid::Footer::Sum),
                   column("YPrice", QStringLiteral("单价"), 70),
                   column("DisCount", QStringLiteral("折扣"), 50),
                   column("Total", QStringLiteral("金额"), 80, false, DataGrid::Footer::Sum),
                   column("JRecord", QStringLiteral("积分"), 60), column("VIPImage", QStringLiteral("照片"), 120)});
    g->setFooterRowCount(1);
    // Double-click and Enter belong to EditLine(), so the grid must not open a cell editor of its
    // own.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setDataSet(m_lines);
    g->setObjectName(QStringLiteral("bsSkinDBGrid1"));

    // Stored lines each carry their own copy of the header fields, so the header follows the
    // cursor. On a new bill it must not: showLineHeader() would overwrite what the operator typed
    // and end the pending state of the number.
    connect(m_lines, &ClientDataSet::currentChanged, this, [this] {
        if (m_viewOnly)
            showLineHeader();
    });
    // The sum has to follow rows that are reloaded, added, removed or changed in place, hence four
    // signals with one handler.
    connect(m_lines, &ClientDataSet::dataReset, this, &TFrmBaseSaleEdit::updateSum);
    connect(m_lines, &ClientDataSet::rowsInserted, this, &TFrmBaseSaleEdit::updateSum);
    connect(m_lines, &ClientDataSet::rowsRemoved, this, &TFrmBaseSaleEdit::updateSum);
    connect(m_lines, &ClientDataSet::rowChanged, this, &TFrmBaseSaleEdit::updateSum);

    // Uses clicked, which setChecked() does not emit, so restoring the preference in showEvent()
    // does not write it back.
    connect(ui->bsSkinCheckRadioBox4, &QCheckBox::clicked, this, [](bool on) {
        if (golPub)
            golPub->WriteUserSetting(PointsPreference, on ? QStringLiteral("true") : QStringLiteral("false"));
    });
    connect(ui->sptNew, &QPushButton::clicked, this, &TFrmBaseSaleEdit::NewLine);
    connect(ui->sptDelete, &QPushButton::clicked, this, &TFrmBaseSaleEdit::DeleteLine);
    connect(ui->sptEditLine, &QPushButton::clicked, this, &TFrmBaseSaleEdit::EditLine);
    connect(g, &QAbstractItemView::doubleClicked, this, &TFrmBaseSaleEdit::EditLine);
    g->installEventFilter(this);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseSaleEdit::Save);
    // The action does not pass through the button, so it checks the button's state itself;
    // setViewOnly() disables sptOK and thereby this way of saving too.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (ui->sptOK->isEnabled())
            Save();
    });
    connect(ui->sptEdit, &QPushButton::clicked, this, &TFrmBaseSaleEdit::Print);
    connect(ctrlP, &QAction::triggered, this, &TFrmBaseSaleEdit::Print);
    connect(CtrlN, &QAction::triggered, this, [this] {
        if (ui->sptNew->isEnabled())
            NewLine();
    });
    connect(ui->bsSkinSpeedButton11, &QToolButton::clicked, this, &TFrmBaseSaleEdit::PickStaff);
    connect(ui->bsSkinSpeedButton14, &QPushButton::clicked, this, &TFrmBaseSaleEdit::ShowMember);
    connect(ui->sbtField, &QPushButton::clicked, this, &TFrmBaseSaleEdit::EditColumns);
    // reject() ends in done(), so this button gets the same question about unsaved garments as
    // Esc.
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseSaleEdit::~TFrmBaseSaleEdit() = default;

DataGrid *TFrmBaseSaleEdit::grid() const
{
    return ui->bsSkinDBGrid1;
}

// While the number is pending the label holds a placeholder text, which must not be taken for a
// bill number; the result is empty until then.
QString TFrmBaseSaleEdit::billNo() const
{
    return m_numberPending ? QString() : ui->lblYID->text();
}

void TFrmBaseSaleEdit::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Loading again there would throw away the lines entered so far.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_viewOnly = !BillYID.isEmpty();
    QString error;

    // Opened for a new bill as well, since the garment editor takes its list of line fields from
    // this data set.
    if (!openLines(BillYID))
        return;
    // A stored bill belongs to the member its lines name.
    if (m_viewOnly && MemberKey < 0 && !m_lines->isEmpty())
        MemberKey = m_lines->valueAt(0, m_lines->fieldIndex(QStringLiteral("VIPAut_ID"))).toLongLong();
    // Has to come after the lines, because for a stored bill MemberKey may have been taken from
    // the first of them just now.
    const bool haveMember = loadMember();
    if (golPub && !golPub->MaxKid(&m_nextKid))
        m_nextKid = 0;
    fillStaff();
    if (golPub)
        m_layoutLoaded = golPub->LoadGridColumns(grid(), WindowName);

    if (m_viewOnly) {
        setViewOnly(true);
        m_lines->first();
        showLineHeader();
    } else {
        setViewOnly(false);
        // The number is taken by the save: a bill closed unsaved leaves no gap in the series.
        m_numberPending = true;
        ui->lblYID->setText(QStringLiteral("（保存时生成）"));
        const QDateTime now = client::nowToTheSecond();
        ui->bsSkinDateEdit1->setDateTime(now);
        // Read back from the widget rather than taken from now, so header() compares two values
        // that came the same way. Equal values mean the operator left the date alone.
        m_billDateShown = toSeconds(ui->bsSkinDateEdit1->dateTime());
        // Pickup is proposed a week ahead: a bill opened on 3 March shows 10 March.
        ui->bsSkinDateEdit2->setDate(now.date().addDays(7));
        const QString own = golPub ? golPub->F_ID : QString();
        // When the session has a branch that the list lacks, findText() gives -1 and nothing is
        // selected. The first entry is used only if the session has no branch at all.
        if (!own.isEmpty())
            ui->cbEFD->setCurrentIndex(ui->cbEFD->findText(own));
        else
            ui->cbEFD->setCurrentIndex(ui->cbEFD->count() > 0 ? 0 : -1);
        // A bill cannot be entered without a member. Locking the window also makes done() close it
        // without a question.
        if (!haveMember) {
            showBillMessage(BillNoMember);
            setViewOnly(true);
        }
    }
    ui->bsSkinCheckRadioBox4->setChecked(golPub && golPub->ReadUserSetting(PointsPreference) == QLatin1String("true"));
    ui->lblReadOnly->setVisible(m_viewOnly);
    updateSum();
}

// Returning before TFrmBase::done() keeps the window open. The question is asked only for an
// editable, unsaved bill with at least one line.
void TFrmBaseSaleEdit::done(int result)
{
    // Garments entered and not saved are not dropped by a stray Esc.
    if (result != QDialog::Accepted && m_shown && !m_viewOnly && !m_saved && !m_lines->isEmpty() && golPub
        && !golPub->ShowMsg(QStringLiteral("2172"), true))
        return;
    // Cash the pad took for a save that was refused is recorded nowhere: it goes back now.
    if (!m_cashHeld.isEmpty()) {
        // Comes after the question, because a close that is called off leaves the cash held for
        // the next try at saving. The amount is read before giveBack() is called.
        tellCashToGiveBack(this, m_cashHeld.amount());
        m_cashHeld.giveBack();
    }
    // A window that was never shown has not loaded the layout, so it must not save one over the
    // user's own.
    if (golPub && m_shown)
        golPub->SaveGridColumns(grid(), WindowName);
    // Photos of lines that were never stored go with the window.
    if (!m_saved)
        m_pending.dropAll();
    TFrmBase::done(result);
}

// Sorting by Aut_ID gives row 0 a defined meaning; the member's key and the stored bill number are
// read from that row. An error is shown here, so callers need only the result.
bool TFrmBaseSaleEdit::openLines(const QString &billNo)
{
    m_lines->Close();
    m_lines->CommandText = QStringLiteral("select * from D_YW where YID = ? order by Aut_ID");
    m_lines->Params = {billNo};
    QString error;
    if (!m_lines->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    return true;
}

// Returns whether a member row was found. Also called during and after a save, to pick up what the
// save or a top-up changed.
bool TFrmBaseSaleEdit::loadMember()
{
    m_member->Close();
    m_member->CommandText = QStringLiteral("select * from P_VIP where Aut_ID = ?");
    m_member->Params = {MemberKey};
    QString error;
    if (!m_member->Open(&error))
        client::ShowUnhandledError(error);
    m_memberView->load();
    // A stored bill keeps the phone written on its lines, which showLineHeader() puts in the box,
    // so the member's present number must not replace it.
    if (!m_member->isEmpty() && !m_viewOnly)
        ui->edtTEL->setText(client::asText(m_member->value(QStringLiteral("VIPMobile"))));
    showMemberPhoto();
    return !m_member->isEmpty();
}

void TFrmBaseSaleEdit::showMemberPhoto()
{
    const QString name = m_member->isEmpty() ? QString() : client::asText(m_member->value(QStringLiteral("VIPImage")));
    const QString path = name.isEmpty() || !golPub
        ? QString()
        : member::MemberPhoto::pathIn(golPub->filePath(member::MemberPhoto::folderName()), name);
    m_memberPhoto = showPictureFile(ui->imgVIP, path);
}

void TFrmBaseSaleEdit::fillStaff()
{
    m_staff->Close();
    m_staff->CommandText = QStringLiteral("select * from B_Emp order by Aut_ID");
    QString error;
    if (!m_staff->Open(&error))
        client::ShowUnhandledError(error);
    ui->cbEmp->clear();
    // Index 0 is the "no staff" entry with an empty id. selectStaff() falls back to it, and
    // header() then leaves the staff name empty as well.
    ui->cbEmp->addItem(QString(), QString());
    const int id = m_staff->fieldIndex(QStringLiteral("EID"));
    const int name = m_staff->fieldIndex(QStringLiteral("EName"));
    for (int row = 0; id >= 0 && name >= 0 && row < m_staff->rowCount(); ++row) {
        const QString eid = client::asText(m_staff->valueAt(row, id));
        // An employee without an id could not be told from the blank entry, so such rows are left
        // out.
        if (!eid.isEmpty())
            ui->cbEmp->addItem(client::asText(m_staff->valueAt(row, name)), eid);
    }
}

void TFrmBaseSaleEdit::selectStaff(const QString &id)
{
    const int i = ui->cbEmp->findData(id);
    ui->cbEmp->setCurrentIndex(i < 0 ? 0 : i);
}

// Sets the flag as well as the widgets, because the editing methods test m_viewOnly themselves.
// sptEditLine is not in the list, and EditLine() returns at once in this mode. Printing, the
// member window and the column settings stay usable. The casts give the list a single element
// type.
void TFrmBaseSaleEdit::setViewOnly(bool viewOnly)
{
    m_viewOnly = viewOnly;
    for (QWidget *w : {static_cast<QWidget *>(ui->bsSkinDateEdit1), static_cast<QWidget *>(ui->cbEFD),
                       static_cast<QWidget *>(ui->edtTEL), static_cast<QWidget *>(ui->bsSkinDateEdit2),
                       static_cast<QWidget *>(ui->cbEmp), static_cast<QWidget *>(ui->bsSkinSpeedButton11),
                       static_cast<QWidget *>(ui->bsSkinCheckRadioBox1), static_cast<QWidget *>(ui->bsSkinCheckRadioBox4),
                       static_cast<QWidget *>(ui->edtRemark), static_cast<QWidget *>(ui->sptNew),
                       static_cast<QWidget *>(ui->sptDelete), static_cast<QWidget *>(ui->sptOK)})
        w->setEnabled(!viewOnly);
    ui->lblReadOnly->setVisible(viewOnly);
}

// Fills the header from the current line and marks the number as real, so billNo() returns the
// label from here on.
void TFrmBaseSaleEdit::showLineHeader()
{
    if (m_lines->isEmpty())
        return;
    auto v = [this](const char *f) { return m_lines->value(QLatin1String(f)); };
    showInCombo(ui->cbEFD, client::asText(v("EFD")));
    m_numberPending = false;
    ui->lblYID->setText(client::asText(v("YID")));
    ui->bsSkinDateEdit1->setDateTime(v("YDate").toDateTime());
    ui->bsSkinDateEdit2->setDate(v("EndDate").toDateTime().date());
    ui->bsSkinCheckRadioBox1->setChecked(client::asBool(v("isPay")));
    ui->edtRemark->setText(client::asText(v("MRemark")));
    ui->edtTEL->setText(client::asText(v("DEFD")));
    const QString staff = client::asText(v("EID"));
    if (!staff.isEmpty()) {
        // Someone no longer in the staff table is added with the name kept on the line, so an old
        // bill still shows who took it.
        if (ui->cbEmp->findData(staff) < 0)
            ui->cbEmp->addItem(client::asText(v("EName")), staff);
        selectStaff(staff);
    }
}

// Reads the widgets afresh at each call, once for every line added and once for the save. The bill
// number is empty as long as it is pending.
BillHeader TFrmBaseSaleEdit::header() const
{
    BillHeader h;
    h.billNo = billNo();
    h.billDate = toSeconds(ui->bsSkinDateEdit1->dateTime());
    // An untouched date means "now". A bill opened at 9:00:00 and saved at 9:20:05 gets 9:20:05,
    // whereas a date the operator set to 8:00:00 is kept. m_billDateShown is set only for new
    // bills, hence the mode check.
    if (!m_viewOnly && h.billDate == m_billDateShown)
        h.billDate = client::nowToTheSecond();
    h.pickupDate = QDateTime(ui->bsSkinDateEdit2->date(), QTime(0, 0));
    h.branch = ui->cbEFD->currentText();
    h.payAtPickup = ui->bsSkinCheckRadioBox1->isChecked();
    h.remark = ui->edtRemark->text();
    h.phone = ui->edtTEL->text();
    h.staffId = ui->cbEmp->currentData().toString();
    h.staffName = h.staffId.isEmpty() ? QString() : ui->cbEmp->currentText();
    h.shift = golPub ? golPub->BCAut_ID : -1;
    return h;
}

BillTotals TFrmBaseSaleEdit::totals() const
{
    return sumLines(*m_lines);
}

void TFrmBaseSaleEdit::updateSum()
{
    const BillTotals t = totals();
    // Whole quantities lose their decimals: 3.00 is shown as 3, while 2.50 stays as it is.
    ui->lblSum->setText(QStringLiteral("共 %1 件  合计 ￥%2").arg(moneyText(t.amount).remove(QStringLiteral(".00")),
                                                                 moneyText(t.total)));
}

void TFrmBaseSaleEdit::NewLine()
{
    if (m_viewOnly)
        return;
    const QString goods = client::PickGoods(this);
    if (!goods.isEmpty())
        AddLine(goods);
}

// Lets the operator complete the chosen garment, then has appendLine() build the row from the
// goods record, the entered values, the member and the current header. Returns true only when the
// row was added.
bool TFrmBaseSaleEdit::AddLine(const QString &goodsId)
{
    if (m_viewOnly || m_member->isEmpty())
        return false;
    const std::optional<MemberAccount> account = MemberAccount::of(*m_member);
    TFrmBaseSaleEditGoods editor(this);
    editor.GoodsID = goodsId;
    // Without a readable account the discount falls back to 1; EditLine() uses the same rule and
    // should stay in step.
    editor.VipDiscount = account ? account->discount : Currency::fromInt(1);
    editor.setLineFields(m_lines->fields());
    Prompts::run(&editor);
    if (!editor.Accepted || editor.goodsData()->isEmpty())
        return false;

    // The qualifier is needed: inside this class plain NewLine names the method, not the struct.
    counter::NewLine line;
    line.goodsFields = editor.goodsData()->fields();
    line.goodsRow = editor.goodsData()->data().rows.value(editor.goodsData()->currentRow());
    line.entered = editor.lineValues();
    // The editor's value under this name is not passed on; EditLine() removes it too, so both must
    // change together.
    line.entered.remove(QStringLiteral("Remark"));
    // The number is used up even if the append fails, which leaves a gap but never gives two lines
    // of this bill the same one.
    line.kid = ++m_nextKid;
    line.operatorName = golPub ? golPub->U_Name : QString();
    QString error;
    if (!appendLine(*m_lines, line, *m_member, header(), &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // From here the photo counts as not yet stored, so deleting the line or closing unsaved can
    // drop it.
    m_pending.made(editor.photoName());
    return true;
}

// Opens the same editor as AddLine(), filled from the current line, and writes the values back
// only when it was accepted.
void TFrmBaseSaleEdit::EditLine()
{
    if (m_viewOnly || m_lines->isEmpty() || m_lines->currentRow() < 0)
        return;
    const std::optional<MemberAccount> account = MemberAccount::of(*m_member);
    TFrmBaseSaleEditGoods editor(this);
    editor.GoodsID = client::asText(m_lines->value(QStringLiteral("G_ID")));
    editor.VipDiscount = account ? account->discount : Currency::fromInt(1);
    editor.setLineFields(m_lines->fields());
    editor.fillFromLine(counter::lineForEditor(*m_lines));
    Prompts::run(&editor);
    if (!editor.Accepted)
        return;
    // Must be read before the loop below, which can overwrite VIPImage with the new name.
    const QString photoBefore = client::asText(m_lines->value(QStringLiteral("VIPImage")));
    QVariantMap entered = editor.lineValues();
    entered.remove(QStringLiteral("Remark"));
    if (!m_lines->edit()) {
        client::ShowUnhandledError(m_lines->errorString());
        return;
    }
    for (auto it = entered.cbegin(); it != entered.cend(); ++it)
        m_lines->setValue(it.key(), it.value());
    if (!m_lines->post()) {
        client::ShowUnhandledError(m_lines->errorString());
        return;
    }
    // A photo taken again replaces the one not yet stored.
    if (editor.photoName() != photoBefore) {
        // Done only after the post went through, so a line whose change was refused keeps the
        // photo it still names.
        m_pending.drop(photoBefore);
        m_pending.made(editor.photoName());
    }
}

bool TFrmBaseSaleEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the numeric pad carries the keypad modifier; without masking it the test for no
        // modifiers would fail. Ctrl+Enter still differs and passes through.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
            EditLine();
            // Swallowing the key keeps it from the grid and from the dialog, where Enter could
            // press a default button.
            return true;
        }
        if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
            DeleteLine();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, event);
}

void TFrmBaseSaleEdit::DeleteLine()
{
    if (m_viewOnly || m_lines->isEmpty())
        return;
    // The photo name is read before the row goes; afterwards the current row would be another one
    // or none.
    m_pending.drop(client::asText(m_lines->value(QStringLiteral("VIPImage"))));
    m_lines->deleteRow();
}

// Returns true only when the bill is known to be stored. A refused save leaves the window editable
// for another try, with its number and any held cash; m_saved bars a second save after a success.
bool TFrmBaseSaleEdit::Save()
{
    if (m_viewOnly || m_saved || !DM || !DM->SocketCon)
        return false;
    if (m_numberPending && !m_lines->isEmpty()) {
        // Taken once: a save that is refused keeps it for the next try.
        QString number;
        QString error;
        if (!member::newBillNo(QStringLiteral("Stock"), QStringLiteral("D_YW"), QStringLiteral("YID"), &number, &error)) {
            client::ShowUnhandledError(error);
            return false;
        }
        // The loop moves the cursor through the lines, so the operator's position is remembered
        // and restored after it.
        const int current = m_lines->currentRow();
        for (int row = 0; row < m_lines->rowCount(); ++row) {
            if (!m_lines->setCurrentRow(row) || !m_lines->edit()) {
                client::ShowUnhandledError(m_lines->errorString());
                return false;
            }
            m_lines->setValue(QStringLiteral("YID"), number);
            m_lines->post();
        }
        m_lines->setCurrentRow(current);
        // Cleared only once the loop has finished. If it stops halfway, the number is still
        // pending, and the next try writes a fresh one into all lines, including those already
        // numbered.
        m_numberPending = false;
        ui->lblYID->setText(number);
    }
    BillSaveInput input;
    // The lines and the member go in as pointers to the live data sets, so what the reload
    // callback reads is seen by the running save. The header is a snapshot, taken after the
    // numbering so that it carries the number.
    input.lines = m_lines;
    input.member = m_member;
    input.header = header();
    input.rule.byAmount = ui->bsSkinCheckRadioBox4->isChecked();
    input.rule.recordMoney = golPub ? golPub->RecordMoney : 0;
    input.rule.chRecordType = golPub ? golPub->CHRecordType : 0;
    input.tenderPad = golPub && golPub->bGathReturn;
    // The held cash belongs to the window, not to this call, so it outlives a refused save until a
    // later try or done() deals with it.
    input.cashHeld = &m_cashHeld;

    BillSaveHooks hooks;
    hooks.message = showBillMessage;
    hooks.tooLong = showTooLong;
    hooks.hasPassword = memberHasPassword;
    hooks.askPassword = [this] { return askMemberPassword(this); };
    hooks.checkPassword = checkMemberPassword;
    // The lines hold member data of their own, so a reread member is also carried over into them;
    // when no member is found they stay as they are.
    auto reload = [this] {
        QString error;
        if (loadMember() && !refreshLineMember(*m_lines, *m_member, &error))
            client::ShowUnhandledError(error);
    };
    // The member is reread whether or not money was added, as the dialog's result is not looked
    // at.
    hooks.topUp = [this, reload](qint64 key) {
        TFrmBaseVIPMoney topUp(this);
        topUp.MemberKey = key;
        topUp.setTag(3005);
        Prompts::run(&topUp);
        reload();
    };
    hooks.askPayment = [this](Currency amount) { return counter::askPayment(this, amount); };
    hooks.keepCash = [this](Currency cash) { return askKeepCash(this, cash); };
    hooks.giveChange = [this](Currency cash, Currency due, Currency change) { tellChange(this, cash, due, change); };
    // Lets saveBill() draw another number from the same series. Only the label and the flag change
    // here, and only on success; unlike the loop above, it does not touch the lines.
    hooks.newBillNo = [this](QString *number, QString *error) {
        if (!member::newBillNo(QStringLiteral("Stock"), QStringLiteral("D_YW"), QStringLiteral("YID"), number, error))
            return false;
        m_numberPending = false;
        ui->lblYID->setText(*number);
        return true;
    };
    hooks.reloadMember = reload;
    hooks.unexpected = [](const QString &error) { client::ShowUnhandledError(error); };

    const int result = saveBill(input, hooks, *DM->SocketCon);
    if (result == client::SaveOutcomeUnknown) {
        // It may be stored: the bill is not sent again from here, and its photos stay with it.
        m_pending.releaseAll();
        // Locking blocks both another save and the question in done(). m_saved stays false, so
        // done() will still call dropAll(); that is why the photos had to be released first.
        setViewOnly(true);
        return false;
    }
    if (result == BillNoShift && golPub) {
        // Handed over elsewhere: the session learns it, so the next bill says so at once.
        QString error;
        if (!golPub->LoadPosShift(&error))
            client::ShowUnhandledError(error);
    }
    if (result != BillSaved)
        return false;
    m_saved = true;
    m_pending.releaseAll();
    // The bill as stored, under the number it was stored with.
    const QString stored = client::asText(m_lines->valueAt(0, m_lines->fieldIndex(QStringLiteral("YID"))));
    BillYID = stored;
    openLines(stored);
    // Rereads the member as the save left it. The window is still in edit mode here, so the phone
    // box takes the member's number until showLineHeader() puts back the one on the bill.
    loadMember();
    setViewOnly(true);
    m_lines->first();
    showLineHeader();
    updateSum();
    ui->sptEdit->setFocus();
    return true;
}

void TFrmBaseSaleEdit::Print()
{
    if (m_lines->isEmpty() || !golPub)
        return;
    // The lines stay put while the templates read them.
    grid()->setEnabled(false);
    const PrintTemplateSession session = client::sessionPrint(*golPub);
    // A bill printed again shows the card as that bill left it, not as it stands today: the
    // templates read a copy of the member row under the same name, with the balance of then.
    std::unique_ptr<ClientDataSet> memberThen;
    // Without a value the templates read the live member row. A bill just saved is locked as well,
    // so it prints by the same path as an old one.
    const std::optional<Currency> balance = balanceAfterBill(*m_lines);
    if (m_viewOnly && !m_member->isEmpty() && balance) {
        // Being a child of this window lets the templates find the copy. It is declared outside
        // the block so that it lasts through ShowPrintDesign(), and it is destroyed when the
        // method ends, leaving m_member untouched.
        memberThen = std::make_unique<ClientDataSet>(this);
        memberThen->setObjectName(m_member->objectName());
        memberThen->setData(m_member->data());
        memberThen->setCurrentRow(m_member->currentRow());
        if (memberThen->edit()) {
            memberThen->setValue(QStringLiteral("VIPMoney"), QVariant::fromValue(*balance));
            memberThen->post();
        }
    }
    ShowPrintDesign(session, PrintTemplateStore::templateNumberFor(Tag(), FunctionCode), QVariant(), this);
    grid()->setEnabled(true);
}

void TFrmBaseSaleEdit::PickStaff()
{
    if (m_viewOnly)
        return;
    const QString id = client::PickEmployee(this);
    if (id.isEmpty())
        return;
    if (ui->cbEmp->findData(id) < 0) {
        // Added since the list was read.
        fillStaff();
    }
    // If the id is missing even after the list was read again, this selects the blank entry.
    selectStaff(id);
}

// The member window opens for viewing only, so nothing needs to be reread when it closes.
void TFrmBaseSaleEdit::ShowMember()
{
    if (m_member->isEmpty())
        return;
    TFrmBaseVIPEdit editor(this);
    editor.MemberKey = m_member->value(QStringLiteral("Aut_ID")).toLongLong();
    editor.ViewOnly = true;
    Prompts::run(&editor);
}

void TFrmBaseSaleEdit::EditColumns()
{
    // An accepted change is applied to the grid at once. Otherwise done() would save the grid's
    // old columns over the new layout.
    if (golPub && golPub->EditGridColumns(WindowName, this))
        golPub->LoadGridColumns(grid(), WindowName);
}
