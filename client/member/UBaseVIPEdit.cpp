/*
 * Registers, edits or only shows one member card, the P_VIP row whose Aut_ID is MemberKey. m_card
 * holds the row with its unsent changes and m_binder links it to the inputs; a key without a row
 * starts a new card. Storing runs through postEdit, checkBeforeStore and storeRow in that order,
 * whether it begins in Save, SetPassword or BindCardCode. Save then moves on to the next new card,
 * while the other two stay on the card they stored. Photos are written to their folder at once,
 * but the card names them only after the row is stored. Windows that write to the card themselves
 * are followed by a fresh read.
 */
#include "UBaseVIPEdit.h"

#include "ui_UBaseVIPEdit.h"

#include "Discount.h"
#include "FieldBinder.h"
#include "MemberCardRules.h"
#include "MemberPhoto.h"
#include "MemberUi.h"
#include "MemberValues.h"
#include "UBaseVIPCode.h"
#include "UBaseVIPMoney.h"
#include "UBaseVIPPWD.h"

#include "client/camera/UBaseVIPImage.h"
#include "client/camera/UCapture.h"
#include "client/core/Captions.h"
#include "client/core/DateCn.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Prompts.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "common/Password.h"
#include "common/WriteRights.h"

#include <QBuffer>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>

using namespace member;

namespace {

const QString CategorySection = QStringLiteral("FrmBTypebsSkinTabControl1");

// Fields whose lists decide the page of the card type.
const QStringList PageFields = {QStringLiteral("VIPType"), QStringLiteral("VIPStatus"), QStringLiteral("VIPUpgrad"),
                                QStringLiteral("VIPSex"), QStringLiteral("VIPCardType")};

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

QString firstEntry(const QComboBox *combo)
{
    return combo->count() > 0 ? combo->itemText(0) : QString();
}

} // namespace

TFrmBaseVIPEdit::TFrmBaseVIPEdit(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPEdit>())
{
    ui->setupUi(this);
    // The dataset is made first because the binder works on it.
    m_card = new TRemoteDataSet(DM, QStringLiteral("DPSQL1"), this);
    m_card->setObjectName(QStringLiteral("TCD"));
    m_binder = new FieldBinder(m_card, this, this);

    // The level and branch lists are the base-type categories named in language.cs.
    if (golPub) {
        client::setHint(ui->cbVIPClass, golPub->ReadIniText(QStringLiteral("language.cs"), CategorySection,
                                                            QStringLiteral("bsSkinTabControl10")));
        client::setHint(ui->cbEFD, golPub->ReadIniText(QStringLiteral("language.cs"), CategorySection,
                                                       QStringLiteral("bsSkinTabControl14")));
    }
    // A discount is a factor: 1 is the full price.
    ui->edtDiscount->setRange(Currency(), Currency::fromInt(1));
    // Uses bought are whole and never negative.
    ui->edtVIPTimes->setRange(Currency(), Currency::fromInt(99999));
    // Double clicks on the picture arrive in eventFilter, which opens the viewer.
    ui->imgPhoto->installEventFilter(this);
    // The lunar birthday is a lunar month and day, kept as numbers.
    ui->cbVIPNMonth->addItem(QString());
    // Each entry shows the text and carries the number as its data. The blank entry carries none
    // and stands for no month.
    for (int month = 1; month <= 12; ++month)
        ui->cbVIPNMonth->addItem(DateCn::MonthText(month), month);
    ui->cbVIPNDay->addItem(QString());
    // A lunar month has 29 or 30 days, so the list ends at 30.
    for (int day = 1; day <= 30; ++day)
        ui->cbVIPNDay->addItem(DateCn::DayText(day), day);

    // applyPageRule may itself set VIPMoney and VIPTimes. Neither is in PageFields, so those
    // writes do not start the rule again from here; a field added to that list must not be one the
    // rule writes.
    connect(m_binder, &FieldBinder::edited, this, [this](const QString &field) {
        if (PageFields.contains(field, Qt::CaseInsensitive))
            applyPageRule();
    });
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseVIPEdit::Save);
    // Hiding btnOk does not stop this action, so ViewOnly is tested here too.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (!ViewOnly)
            Save();
    });
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnPWD, &QPushButton::clicked, this, &TFrmBaseVIPEdit::SetPassword);
    connect(ui->btnCode, &QPushButton::clicked, this, &TFrmBaseVIPEdit::BindCardCode);
    connect(ui->btnPhotoFile, &QPushButton::clicked, this, &TFrmBaseVIPEdit::PhotoFromFile);
    connect(ui->btnPhotoCamera, &QPushButton::clicked, this, &TFrmBaseVIPEdit::PhotoFromCamera);
    connect(ui->btnPhotoClear, &QPushButton::clicked, this, &TFrmBaseVIPEdit::ClearPhoto);
    connect(ui->btnTopUp, &QPushButton::clicked, this, &TFrmBaseVIPEdit::TopUp);
    connect(ui->btnRecord, &QPushButton::clicked, this, &TFrmBaseVIPEdit::Points);
    connect(ui->btnDHRecord, &QPushButton::clicked, this, &TFrmBaseVIPEdit::Redemption);
    connect(ui->btnHistory, &QPushButton::clicked, this, &TFrmBaseVIPEdit::History);
    // The caption editor refills the lists: show the row in them again.
    connect(ctrlF1, &QAction::triggered, this, [this] { showRow(); });
}

TFrmBaseVIPEdit::~TFrmBaseVIPEdit() = default;

void TFrmBaseVIPEdit::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // The row is read at the first show and not in the constructor, because MemberKey and ViewOnly
    // have to be set by then. Later shows, and those the window system causes such as restoring a
    // minimized window, are passed over, so they do not read the row again over what has been
    // typed.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    ui->btnOk->setVisible(!ViewOnly);
    ui->pnlHead->setEnabled(!ViewOnly);
    for (QPushButton *b : {ui->btnPhotoFile, ui->btnPhotoCamera, ui->btnPhotoClear})
        b->setEnabled(!ViewOnly);
    // Nothing typed in a card only shown can be stored: the actions that store write their own field only.
    m_binder->setReadOnly(ViewOnly);
    readRow();
}

bool TFrmBaseVIPEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->imgPhoto && event->type() == QEvent::MouseButtonDblClick) {
        ViewPhoto();
        return true;
    }
    return TFrmBase::eventFilter(watched, event);
}

// The key of the stored row, or nothing for an empty dataset or a new card whose Aut_ID is still
// null. The number checks take it to tell this card from other holders of the number, and the
// movement windows open only when there is one.
std::optional<qint64> TFrmBaseVIPEdit::ownKey() const
{
    if (m_card->isEmpty())
        return std::nullopt;
    const QVariant key = m_card->value(QStringLiteral("Aut_ID"));
    if (isNull(key))
        return std::nullopt;
    return key.toLongLong();
}

QString TFrmBaseVIPEdit::number() const
{
    return ui->edtP_VIP->text();
}

QString TFrmBaseVIPEdit::photoFolder() const
{
    // Without golPub the folder is empty.
    return golPub ? golPub->filePath(MemberPhoto::folderName()) : QString();
}

bool TFrmBaseVIPEdit::hasPendingChanges() const
{
    // Changes can wait in two places: in a row still open for editing, and in the change log of
    // rows posted but not yet sent.
    return m_card->state() != ClientDataSet::State::Browse || m_card->hasChanges();
}

// Reports a failure itself and returns false, so callers can chain it with the next steps and
// simply stop.
bool TFrmBaseVIPEdit::setField(const QString &field, const QVariant &value)
{
    if (!m_binder->setValue(field, value)) {
        client::ShowUnhandledError(QStringLiteral("Cannot set %1 of the card").arg(field));
        return false;
    }
    return true;
}

// Closes the open edit into the local change log; nothing goes to the server before storeRow. With
// no edit open there is nothing to do and the result is true.
bool TFrmBaseVIPEdit::postEdit()
{
    if (m_card->state() == ClientDataSet::State::Browse)
        return true;
    if (m_card->post())
        return true;
    Prompts::information(m_card->errorString(), this);
    return false;
}

// Replaces whatever m_card holds by the row of MemberKey. If no row has that key, a new one is
// appended and gets the defaults, which turns the window into the entry of a new card. The result
// is false only when the query fails, and then the inputs are not refreshed.
bool TFrmBaseVIPEdit::readRow()
{
    m_card->Close();
    m_card->CommandText = QStringLiteral("Select * from P_VIP where Aut_ID=?");
    m_card->Params = {MemberKey};
    QString error;
    if (!m_card->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    m_binder->applyFieldSizes();
    if (m_card->isEmpty()) {
        m_card->append();
        setDefaults();
    } else {
        afterRead();
    }
    showRow();
    return true;
}

void TFrmBaseVIPEdit::afterRead()
{
    // A card only shown keeps its row as it is: these fill-ins would be stored by its actions.
    if (ViewOnly)
        return;
    // Edit mode is entered only when the first missing value is found. A row that is already
    // complete stays in Browse state and does not count as changed.
    auto fill = [this](const QString &field, const QVariant &value) {
        if (value.isValid() && (m_card->state() != ClientDataSet::State::Browse || m_card->edit()))
            m_card->setValue(field, value);
    };
    if (isNull(m_card->value(QStringLiteral("JoinDate"))))
        fill(QStringLiteral("JoinDate"), QDateTime(QDate::currentDate(), QTime(0, 0)));
    // The session's own branch is taken if the list has it, otherwise the first entry. With F_ID
    // 02, a list of 01 and 02 gives 02, while a list of 01 and 03 gives 01.
    if (client::asText(m_card->value(QStringLiteral("EFD"))).isEmpty() && ui->cbEFD->count() > 0) {
        const QString own = golPub ? golPub->F_ID : QString();
        fill(QStringLiteral("EFD"), !own.isEmpty() && ui->cbEFD->findText(own) >= 0 ? own : firstEntry(ui->cbEFD));
    }
    if (client::asText(m_card->value(QStringLiteral("VIPSex"))).isEmpty() && ui->cbVIPSex->count() > 0)
        fill(QStringLiteral("VIPSex"), firstEntry(ui->cbVIPSex));
    if (client::asText(m_card->value(QStringLiteral("VIPCardType"))).isEmpty() && ui->cbVIPCardType->count() > 0)
        fill(QStringLiteral("VIPCardType"), firstEntry(ui->cbVIPCardType));
}

// Writes straight into the row, so it must be called after append, while the new row is open.
// Lists without entries leave their fields unset.
void TFrmBaseVIPEdit::setDefaults()
{
    auto first = [this](const QString &field, const QComboBox *combo) {
        if (combo->count() > 0)
            m_card->setValue(field, firstEntry(combo));
    };
    first(QStringLiteral("VIPType"), ui->cbVIPType);
    m_card->setValue(QStringLiteral("Discount"), QVariant::fromValue(Currency::fromInt(1)));
    first(QStringLiteral("VIPClass"), ui->cbVIPClass);
    first(QStringLiteral("VIPStatus"), ui->cbVIPStatus);
    first(QStringLiteral("VIPUpgrad"), ui->cbVIPUpgrad);
    first(QStringLiteral("VIPSex"), ui->cbVIPSex);
    first(QStringLiteral("VIPCardType"), ui->cbVIPCardType);
    if (ui->cbEFD->count() > 0) {
        const QString own = golPub ? golPub->F_ID : QString();
        m_card->setValue(QStringLiteral("EFD"),
                         !own.isEmpty() && ui->cbEFD->findText(own) >= 0 ? own : firstEntry(ui->cbEFD));
    }
    const QDate today = QDate::currentDate();
    m_card->setValue(QStringLiteral("JoinDate"), QDateTime(today, QTime(0, 0)));
    // The end is 365 days on, not the same date next year: a card joined on 1 March 2023 ends on
    // 29 February 2024, because a leap day lies between.
    m_card->setValue(QStringLiteral("EndDate"), QDateTime(today.addDays(365), QTime(0, 0)));
}

// The inputs are loaded first; the page rule comes last because it may still set fields of a new
// card to zero.
void TFrmBaseVIPEdit::showRow()
{
    m_binder->load();
    showPhoto();
    applyPageRule();
}

// Derives the page, the visible inputs and the enabled inputs from VIPType. Stored-value cards get
// the money page, count and annual cards the uses page, and everything else, an empty type
// included, the discount page.
void TFrmBaseVIPEdit::applyPageRule()
{
    const QString type = m_card->isEmpty() ? QString() : client::asText(m_card->value(QStringLiteral("VIPType")));
    const bool storedValue = type == StoredValueCard;
    const bool uses = type == CountCard || type == AnnualCard;
    ui->pcCardType->setCurrentWidget(storedValue ? ui->pgMoney : uses ? ui->pgTimes : ui->pgDiscount);
    // A stored-value card pays its level's discount too: its factor is entered beside the balance.
    ui->lblDiscount->setVisible(!uses);
    ui->edtDiscount->setVisible(!uses);
    ui->btnTopUp->setEnabled(storedValue);
    // An opening balance can be typed only for a new stored-value card. checkBeforeStore and
    // storeRow read the enabled state of this input as the sign that an opening balance is being
    // entered, so enabling it in another case would also make them check a balance or write a
    // first movement.
    const bool balanceEntry = storedValue && !isStored() && !ViewOnly;
    ui->edtVIPMoney->setEnabled(balanceEntry);
    // The uses a count or annual card buys are entered when it is registered, as batch creation
    // does; afterwards only its bills move them.
    ui->edtVIPTimes->setEnabled(uses && !isStored() && !ViewOnly);
    // A new card that leaves the stored-value type takes no balance with it: without the entry
    // there is no first movement that would account for it. Nor do uses stay with a card that
    // has none.
    if (!isStored() && !storedValue && !m_card->isEmpty()
        && !client::asMoney(m_card->value(QStringLiteral("VIPMoney"))).isZero())
        setField(QStringLiteral("VIPMoney"), QVariant::fromValue(Currency()));
    // Count and annual cards both have uses, so switching between these two keeps the number
    // entered. Switching a new count card with 10 uses to a stored-value card sets it to 0.
    if (!isStored() && !uses && !m_card->isEmpty()
        && !client::asMoney(m_card->value(QStringLiteral("VIPTimes"))).isZero())
        setField(QStringLiteral("VIPTimes"), QVariant::fromValue(Currency()));
}

void TFrmBaseVIPEdit::showPhoto()
{
    // m_photo keeps the picture in full size for the viewer, while the label gets a scaled copy.
    // It is emptied first, so a card without a photo, or with a file that is gone or cannot be
    // loaded, does not show the picture of the card before.
    m_photo = QPixmap();
    const QString name = m_card->isEmpty() ? QString() : client::asText(m_card->value(QStringLiteral("VIPImage")));
    if (!name.isEmpty()) {
        const QString path = MemberPhoto::pathIn(photoFolder(), name);
        if (!path.isEmpty() && QFileInfo(path).isFile())
            m_photo.load(path);
    }
    ui->imgPhoto->setPixmap(m_photo.isNull() ? QPixmap()
                                             : m_photo.scaled(ui->imgPhoto->size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation));
}

void TFrmBaseVIPEdit::dropTypedChanges()
{
    // The open edit is cancelled first, then the changes already posted are taken out of the
    // change log. The row is back to what was read.
    m_card->cancel();
    m_card->cancelUpdates();
}

bool TFrmBaseVIPEdit::settleDiscount()
{
    std::optional<Currency> asRead;
    // The factor as it was read goes along only for a stored card that has one. A new card is
    // judged by the typed text alone.
    if (isStored()) {
        const QVariant old = m_card->oldValue(QStringLiteral("Discount"));
        if (!isNull(old))
            asRead = client::asMoney(old);
    }
    // The text of the input is judged, not the field, so what is typed is what gets accepted or
    // refused.
    const std::optional<Currency> discount = Discount::fromText(ui->edtDiscount->text(), asRead);
    if (!discount) {
        Prompts::information(Discount::refusal(), this);
        // On count and annual cards applyPageRule hides these two. They are shown here so that the
        // refused entry can be seen and corrected.
        ui->edtDiscount->setVisible(true);
        ui->lblDiscount->setVisible(true);
        ui->edtDiscount->setFocus();
        return false;
    }
    const QVariant now = m_card->value(QStringLiteral("Discount"));
    // An equal factor is not written again, which keeps a needless change out of the log.
    if (!isNull(now) && client::asMoney(now) == *discount)
        return true;
    return setField(QStringLiteral("Discount"), QVariant::fromValue(*discount)) && postEdit();
}

// With storing false only the number, type and session are checked; the discount is not settled
// and the balance passed on is zero. Every way of storing the row passes through here before
// storeRow.
bool TFrmBaseVIPEdit::checkBeforeStore(bool storing)
{
    if (storing && !m_card->isEmpty() && !settleDiscount())
        return false;
    Currency balance;
    // Stays zero unless an opening balance is being entered, so the balance an existing card
    // already has is not checked as a new one.
    if (storing && ui->edtVIPMoney->isEnabled() && !m_card->isEmpty())
        balance = client::asMoney(m_card->value(QStringLiteral("VIPMoney")));
    QString error;
    const QString type = m_card->isEmpty() ? QString() : client::asText(m_card->value(QStringLiteral("VIPType")));
    const int check = MemberCardRules::checkSave(number(), ownKey(), dataModuleHolders(), type, balance,
                                                 golPub ? golPub->BCuAut_ID : -1, golPub ? golPub->UserAut_ID : 0,
                                                 &error);
    // The rule checks answer in three ways: a negative result is a failed lookup with its text in
    // error, MsgNone lets the card pass, and any other value is the number of the message to show.
    // The other methods of this window read the result in the same way.
    if (check < 0) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (check != MsgNone) {
        showMessage(check);
        return false;
    }
    return true;
}

// Sends the posted changes of the card and, for an opening balance, its first movement in one
// plan. No changes count as success without anything being sent. After a failure the change log is
// still there, so the same entries can be stored by another try.
bool TFrmBaseVIPEdit::storeRow()
{
    if (!client::checkMoneyInputs(this) || !postEdit())
        return false;
    if (!m_card->hasChanges())
        return true;
    // The key and the old photo name are taken before the change log is merged, because merging
    // makes the new values the old ones and the former file name would be lost.
    const std::optional<qint64> key = ownKey();
    const QString imageAsRead = client::asText(m_card->oldValue(QStringLiteral("VIPImage")));
    QString error;

    client::SaveStep card;
    card.provider = m_card->ProviderName;
    card.sql = m_card->CommandText;
    card.fields = m_card->fields();
    card.delta = m_card->delta();

    // A new stored-value card with a balance goes with its first movement.
    std::optional<InitialBalance> initial;
    const Currency balance = client::asMoney(m_card->value(QStringLiteral("VIPMoney")));
    // Only an opening balance above zero brings a movement: a new card with 200 gets one over 200,
    // a new card with 0 gets none.
    if (ui->edtVIPMoney->isEnabled() && balance > Currency()) {
        DataPacket movement;
        InitialBalance first;
        // The condition is never true, so the query returns the columns of the table without rows;
        // the plan needs them to describe the new movement. The bill number is asked for only if
        // this query succeeds.
        if (!dataModuleQuery(QStringLiteral("DPSQL2"))(QStringLiteral("select * from P_VIPMoney where 1<>1"), {},
                                                       &movement, &error)
            || !newBillNo(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"),
                          &first.movementNo, &error)) {
            client::ShowUnhandledError(error);
            return false;
        }
        first.movementFields = movement.fields;
        first.date = QDateTime::currentDateTime();
        first.number = number();
        first.branch = client::asText(m_card->value(QStringLiteral("EFD")));
        first.balance = balance;
        first.operatorName = golPub ? golPub->U_Name : QString();
        first.shift = golPub ? golPub->BCAut_ID : -1;
        initial = first;
    }
    client::SavePlan plan;
    if (!planCardSave(card, initial, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // The clerk sees the message for the result, while the detailed text goes to the log.
    const int result = plan.send(*DM->SocketCon, &error);
    if (result != MsgSaved) {
        qWarning().noquote() << "member card not stored:" << error;
        showMessage(result);
        if (result == MsgNoShift && golPub)
            reloadShift();
        return false;
    }
    // Merged only once the server has stored the row. Doing it earlier would drop the changes that
    // a second try needs.
    m_card->mergeChangeLog();

    // The photo the card no longer names goes, unless another card still refers to it.
    if (client::asText(m_card->value(QStringLiteral("VIPImage"))).isEmpty()) {
        // An empty name means the file stays, and error then tells whether that was due to a
        // failed lookup. Trouble with the file is only logged, because the card itself is already
        // stored and the result must remain true.
        const QString name = MemberPhoto::fileToDelete(imageAsRead, number(), key, dataModuleHolders(), &error);
        if (!name.isEmpty() && !MemberPhoto::removeFile(photoFolder(), name, &error))
            qWarning().noquote() << "member photo not deleted:" << error;
        else if (name.isEmpty() && !error.isEmpty())
            qWarning().noquote() << "member photo kept:" << error;
    }
    return true;
}

void TFrmBaseVIPEdit::reloadShift()
{
    // The shift was handed over elsewhere: the session learns it, so the next try says so at once.
    QString error;
    // Uses golPub without testing it, so callers must do that first, as storeRow does.
    if (!golPub->LoadPosShift(&error))
        client::ShowUnhandledError(error);
}

void TFrmBaseVIPEdit::learnKeyOfNewCard()
{
    // The stored card is read back with its key, so that it can be edited and topped up at once.
    QList<qint64> ids;
    QString error;
    if (!dataModuleHolders()(QStringLiteral("P_VIP"), number(), &ids, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    // The key is taken over only when exactly one card has the number. With none or several it
    // would be a guess, so MemberKey and the row stay as they are.
    if (ids.size() != 1)
        return;
    MemberKey = ids.first();
    readRow();
}

// Ends the storing of a password or card code. A new card is read back to learn its key; for an
// existing one the merged row is current and only needs showing.
void TFrmBaseVIPEdit::stored(bool wasNew)
{
    showMessage(MsgSaved);
    if (wasNew)
        learnKeyOfNewCard();
    else
        showRow();
}

bool TFrmBaseVIPEdit::Save()
{
    if (ViewOnly || m_card->isEmpty())
        return false;
    if (!client::checkMoneyInputs(this) || !postEdit())
        return false;
    // Decided before the checks, since these settle the discount only when there is something to
    // store.
    const bool pending = m_card->hasChanges();
    if (!checkBeforeStore(pending))
        return false;
    if (pending) {
        if (!storeRow())
            return false;
        showMessage(MsgSaved);
    }
    // Runs for an unchanged card too, so confirming without an edit simply moves on to the next
    // new card.
    continuousEntry();
    return true;
}

void TFrmBaseVIPEdit::continuousEntry()
{
    // The number and the carried values must be read before setData empties the dataset below.
    const QString saved = number();
    const QStringList carriedFields = {QStringLiteral("VIPType"),   QStringLiteral("VIPClass"), QStringLiteral("VIPStatus"),
                                       QStringLiteral("VIPUpgrad"), QStringLiteral("EFD"),      QStringLiteral("VIPSex"),
                                       QStringLiteral("VIPCardType")};
    QVariantList carried;
    for (const QString &f : carriedFields)
        carried << m_card->value(f);

    QString next;
    QString error;
    if (!MemberCardRules::nextMemberNumber(saved, dataModuleHolders(), &next, &error))
        client::ShowUnhandledError(error);

    DataPacket empty;
    // A packet with the same fields but no rows drops the stored card and keeps the columns, so a
    // new row can be appended without another query.
    empty.fields = m_card->fields();
    m_card->setData(empty);
    // The window no longer stands for the card just stored. Leaving its key here would tie the new
    // entry to the old card.
    MemberKey = -1;
    m_card->append();
    setDefaults();
    // Without a next number the new card starts from the defaults alone.
    if (!next.isEmpty()) {
        for (int i = 0; i < carriedFields.size(); ++i)
            if (!isNull(carried[i]))
                m_card->setValue(carriedFields[i], carried[i]);
        m_card->setValue(QStringLiteral("P_VIP"), next);
    }
    m_card->post();
    showRow();
    ui->pcMain->setCurrentIndex(0);
    ui->cbVIPType->setFocus();
}

void TFrmBaseVIPEdit::SetPassword()
{
    if (m_card->isEmpty())
        return;
    QString error;
    // The number is checked before the prompt opens, so nobody types a password for a card that
    // cannot be stored.
    const int check = MemberCardRules::checkNumber(number(), ownKey(), dataModuleHolders(), &error);
    if (check != MsgNone) {
        check < 0 ? client::ShowUnhandledError(error) : showMessage(check);
        return;
    }
    TFrmBaseVIPPWD prompt(this);
    Prompts::run(&prompt);
    if (!prompt.Accepted)
        return;
    // Only the hash goes into the row, and the typed password is cleared from the prompt as soon
    // as the hash is made.
    const QString hash = password::make(prompt.Password);
    prompt.Password.clear();
    // An empty hash means that sealing failed. Going on would write an empty VIPPWD over the
    // existing one.
    if (hash.isEmpty()) {
        client::ShowUnhandledError(QStringLiteral("The member password could not be sealed"));
        return;
    }
    // Must be asked before storing, because stored needs to know whether the card still has to
    // learn its key.
    const bool wasNew = !isStored();
    // A card only shown may store this one field, so anything else pending is dropped before it is
    // set.
    if (ViewOnly)
        dropTypedChanges();
    // The order matters: set, post, check, send. The first step that fails ends the chain, and the
    // steps report their own errors.
    if (!setField(QStringLiteral("VIPPWD"), hash) || !postEdit() || !checkBeforeStore(true) || !storeRow())
        return;
    stored(wasNew);
}

void TFrmBaseVIPEdit::BindCardCode()
{
    if (m_card->isEmpty())
        return;
    QString error;
    const CardHolders holders = dataModuleHolders();
    int check = MemberCardRules::checkNumber(number(), ownKey(), holders, &error);
    if (check != MsgNone) {
        check < 0 ? client::ShowUnhandledError(error) : showMessage(check);
        return;
    }
    // A card that already has a code is asked about first, since the new code replaces it.
    if (!client::asText(m_card->value(QStringLiteral("P_Code"))).isEmpty() && !askMessage(2056))
        return;
    TFrmBaseVIPCode prompt(this);
    Prompts::run(&prompt);
    if (!prompt.Accepted)
        return;
    // The typed code is checked before it reaches the row, so a refused code leaves no change
    // behind.
    check = MemberCardRules::checkCardCode(prompt.CardCode, holders, &error);
    if (check != MsgNone) {
        check < 0 ? client::ShowUnhandledError(error) : showMessage(check);
        return;
    }
    const bool wasNew = !isStored();
    if (ViewOnly)
        dropTypedChanges();
    if (!setField(QStringLiteral("P_Code"), prompt.CardCode) || !postEdit() || !checkBeforeStore(true) || !storeRow())
        return;
    stored(wasNew);
}

// The photo file is named after the card number, so the number has to pass the check before any
// file is written under it.
bool TFrmBaseVIPEdit::mayTakePhoto()
{
    if (ViewOnly || m_card->isEmpty())
        return false;
    QString error;
    const int check = MemberPhoto::checkMayWrite(number(), ownKey(), dataModuleHolders(), &error);
    if (check < 0) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (check != MsgNone) {
        showMessage(check);
        return false;
    }
    return true;
}

void TFrmBaseVIPEdit::PhotoFromFile()
{
    if (!mayTakePhoto())
        return;
    QFileDialog dialog(this, QStringLiteral("打开图片"));
    dialog.setObjectName(QStringLiteral("dlgOpenPicture"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("bmp图 (*.bmp)"));
    if (Prompts::run(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = MemberPhoto::fileNameFor(number());
    QString error;
    // The file is copied now, but the card refers to it only through VIPImage, which is sent with
    // the next storing. If the copy fails, the field keeps its former name.
    if (!MemberPhoto::copyFile(photoFolder(), name, dialog.selectedFiles().first(), &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    if (setField(QStringLiteral("VIPImage"), name))
        postEdit();
    showPhoto();
}

void TFrmBaseVIPEdit::PhotoFromCamera()
{
    if (!mayTakePhoto())
        return;
    TFrmCapture camera(this);
    Prompts::run(&camera);
    if (!camera.Accepted || camera.picture().isNull())
        return;
    // The picture is turned into a bitmap in memory first, so a failed conversion leaves the photo
    // folder untouched. BMP is also the format PhotoFromFile accepts.
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    if (!camera.picture().save(&buffer, "BMP")) {
        client::ShowUnhandledError(QStringLiteral("The picture could not be made a bitmap"));
        return;
    }
    const QString name = MemberPhoto::fileNameFor(number());
    QString error;
    if (!MemberPhoto::writeFile(photoFolder(), name, bitmap, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    if (setField(QStringLiteral("VIPImage"), name))
        postEdit();
    showPhoto();
}

void TFrmBaseVIPEdit::ClearPhoto()
{
    if (ViewOnly || m_card->isEmpty())
        return;
    // Only the name is cleared here. The file itself is dealt with in storeRow after the row is
    // stored, so a card closed without storing still finds its photo.
    if (!client::asText(m_card->value(QStringLiteral("VIPImage"))).isEmpty() && setField(QStringLiteral("VIPImage"), QVariant()))
        postEdit();
    showPhoto();
}

void TFrmBaseVIPEdit::ViewPhoto()
{
    TFrmBaseVIPImage viewer(this);
    viewer.setPicture(m_photo);
    Prompts::run(&viewer);
}

void TFrmBaseVIPEdit::TopUp()
{
    // A card not stored yet has no key for a movement to refer to, so nothing opens.
    const std::optional<qint64> key = ownKey();
    if (!key)
        return;
    // Crediting a stored card is a top-up's write: the server refuses it to a clerk who may only
    // register cards, so it is refused here before the window takes any money.
    if (!hasFunctionRight(writerights::TopUp) && !hasFunctionRight(writerights::BatchTopUp)) {
        showMessage(11);
        return;
    }
    TFrmBaseVIPMoney window(this);
    window.MemberKey = *key;
    window.setTag(0);
    Prompts::run(&window);
    // The top-up window writes to the card on its own and not through m_card, so the row is read
    // again to show the current balance.
    MemberKey = *key;
    readRow();
}

void TFrmBaseVIPEdit::Points()
{
    openMemberWindowWithRight(QStringLiteral("FrmBaseVIPRecord"), 3004);
}

void TFrmBaseVIPEdit::Redemption()
{
    // 3003 is the FunctionCode of TFrmBaseVIPDHRecord; the two must stay the same.
    openMemberWindowWithRight(QStringLiteral("FrmBaseVIPDHRecord"), 3003);
}

// A movement window of this card, under its function's right; the card is read again after it,
// since the window may have changed the points.
void TFrmBaseVIPEdit::openMemberWindowWithRight(const QString &windowName, int code)
{
    const std::optional<qint64> key = ownKey();
    if (!key)
        return;
    if (!hasFunctionRight(code)) {
        showMessage(11);
        return;
    }
    memberWindowOpener()(windowName, code, *key, this);
    MemberKey = *key;
    readRow();
}

void TFrmBaseVIPEdit::History()
{
    const std::optional<qint64> key = ownKey();
    if (!key)
        return;
    // Opened without a right check of its own, and the card is not read again afterwards.
    memberWindowOpener()(QStringLiteral("FrmBaseVIPHistory"), 0, *key, this);
}
