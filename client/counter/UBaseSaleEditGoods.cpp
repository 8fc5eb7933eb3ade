/*
 * Edits or shows one bill line: it reads the item's record by GoodsID, opens or locks the inputs
 * by mode, and hands the result back through lineValues. GoodsID, VipDiscount and the mode flags
 * are read on the first show, so they have to be set before it. That show loads the item, writes
 * any values given to fillFromLine, then applies the mode. Changes to price, amount or discount
 * run through recompute into m_total, the one total that is displayed and returned. A photo is
 * tied to the line by the name in the hidden bsSkinEdit1, while m_pending tracks names reserved
 * here until Confirm releases them.
 */
#include "UBaseSaleEditGoods.h"

#include "ui_UBaseSaleEditGoods.h"

#include "BillLine.h"
#include "BillSave.h"
#include "BillUi.h"

#include "client/camera/UBaseVIPImage.h"
#include "client/camera/UCapture.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Pickers.h"
#include "client/core/Prompts.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/member/FieldBinder.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileDialog>
#include <QShowEvent>

using namespace counter;

namespace {

// A null golPub gives an empty path, so the window can still be constructed without it.
QString photoFolder()
{
    return golPub ? golPub->filePath(GarmentPhotos::folderName()) : QString();
}

// An empty box becomes an invalid QVariant instead of an empty string. Confirm's length check
// skips such a value because its type is not QString.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

// The photo folder is read once, here: a golPub set later does not change where m_pending works.
TFrmBaseSaleEditGoods::TFrmBaseSaleEditGoods(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseSaleEditGoods>())
    , m_goods(new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this))
    , m_pending(photoFolder())
{
    ui->setupUi(this);
    m_goods->setObjectName(QStringLiteral("TCD"));
    m_goodsView = new member::FieldBinder(m_goods, ui->gbGoods, this);
    m_goodsView->setReadOnly(true);
    // Not an input: the box holds the line's photo name, which photoName() reads back and the
    // photo methods set or clear.
    ui->bsSkinEdit1->hide();

    // A discount factor: 1 is the full price.
    ui->edtDiscount->setRange(Currency(), Currency::fromInt(1));
    // textChanged also fires when code sets the text, so filling these boxes recomputes the total
    // just as typing does. showFilledLine blocks the signals for that reason.
    connect(ui->edtPrice, &QLineEdit::textChanged, this, &TFrmBaseSaleEditGoods::recompute);
    connect(ui->edtDiscount, &QLineEdit::textChanged, this, &TFrmBaseSaleEditGoods::recompute);
    connect(ui->edtAmount, &QSpinBox::valueChanged, this, &TFrmBaseSaleEditGoods::recompute);

    connect(ui->btnColor, &QToolButton::clicked, this, &TFrmBaseSaleEditGoods::PickColour);
    connect(ui->btnMark, &QToolButton::clicked, this, &TFrmBaseSaleEditGoods::PickBrand);
    connect(ui->btnXZ, &QToolButton::clicked, this, &TFrmBaseSaleEditGoods::PickDefects);
    connect(ui->btnFJ, &QToolButton::clicked, this, &TFrmBaseSaleEditGoods::PickAccessories);
    for (QWidget *box : {ui->edtColor, ui->edtMark, ui->edtXZ, ui->edtFJ})
        box->installEventFilter(this);
    ui->Image1->installEventFilter(this);

    connect(ui->bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmBaseSaleEditGoods::PhotoFromFile);
    connect(ui->bsSkinSpeedButton2, &QPushButton::clicked, this, &TFrmBaseSaleEditGoods::PhotoFromCamera);
    connect(ui->bsSkinSpeedButton3, &QPushButton::clicked, this, &TFrmBaseSaleEditGoods::ClearPhoto);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmBaseSaleEditGoods::Confirm);
    // The shortcut does not go through the button, so it repeats the button's state: view mode
    // hides sptOK, and a new line without its item disables it.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (ui->sptOK->isVisible() && ui->sptOK->isEnabled())
            Confirm();
    });
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseSaleEditGoods::~TFrmBaseSaleEditGoods() = default;

// The setup runs once. Spontaneous events, such as restoring a minimised window, and later shows
// return early; otherwise they would reset Accepted and write over what the operator has typed.
void TFrmBaseSaleEditGoods::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    Accepted = false;
    ui->bsSkinPageControl1->setCurrentIndex(0);
    // The condition is false for every row, so only the column descriptions come back. Their sizes
    // cap two boxes below and are checked for all text values in Confirm.
    if (m_lineFields.isEmpty() && DM) {
        DataPacket shape;
        QString error;
        if (DM->Query(QStringLiteral("select * from D_YW where 1<>1"), {}, &shape, &error, QStringLiteral("DPSQL1")))
            m_lineFields = shape.fields;
        else
            client::ShowUnhandledError(error);
    }
    for (const auto &[box, field] : {std::pair<QLineEdit *, const char *>{ui->edtCH, "CH"},
                                     {ui->edtColor, "CColor"}}) {
        for (const FieldDef &f : std::as_const(m_lineFields))
            if (f.name == QLatin1String(field) && f.size > 0)
                box->setMaxLength(f.size);
    }
    // Must come before applyMode, which takes the price from m_goods and the discount rule from
    // chkisCH.
    openGoods();
    // After the caption pass, which would otherwise write over what the caller filled in.
    showFilledLine();
    // Runs after the boxes are filled, because it ends by computing the total and loading the
    // photo from what they hold.
    applyMode();
    if (!ReadyMode && !RewashMode && !ViewMode)
        ui->edtAmount->setFocus();
    else
        ui->edtCH->setFocus();
}

// A double-click on a detail box does the same as its button. Returning true consumes the click,
// so the line edit does not also select a word.
bool TFrmBaseSaleEditGoods::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == ui->Image1) {
            ViewPhoto();
            return true;
        }
        if (watched == ui->edtColor)
            PickColour();
        else if (watched == ui->edtMark)
            PickBrand();
        else if (watched == ui->edtXZ)
            PickDefects();
        else if (watched == ui->edtFJ)
            PickAccessories();
        else
            return TFrmBase::eventFilter(watched, event);
        return true;
    }
    return TFrmBase::eventFilter(watched, event);
}

// When no item matches GoodsID, m_goods is empty and chkisCH is cleared; applyMode then sets no
// price and keeps a new line from being confirmed.
void TFrmBaseSaleEditGoods::openGoods()
{
    m_goods->Close();
    m_goods->CommandText = QStringLiteral("select * from B_Goods where G_ID = ?");
    m_goods->Params = {GoodsID};
    QString error;
    if (!m_goods->Open(&error))
        client::ShowUnhandledError(error);
    m_goodsView->load();
    ui->chkisCH->setChecked(!m_goods->isEmpty() && client::asBool(m_goods->value(QStringLiteral("isCH"))));
}

// With none of the three flags set the line is new; if it also carries filled values it is being
// corrected. A correction opens the same inputs as a new line but skips the defaults from the
// item, so an agreed price or discount is not replaced by the current one.
void TFrmBaseSaleEditGoods::applyMode()
{
    const bool newLine = !ReadyMode && !RewashMode && !ViewMode;
    // A line of a bill not yet saved, opened to be corrected, keeps what it was given.
    const bool correcting = newLine && !m_filledLine.isEmpty();
    const bool excluded = ui->chkisCH->isChecked();
    if (newLine && !correcting && !m_goods->isEmpty()) {
        ui->edtPrice->setValue(client::asMoney(m_goods->value(QStringLiteral("S_Price"))));
        ui->edtDiscount->setValue(lineDiscount(excluded, VipDiscount));
    }
    // Only a new line's price, amount and discount change; a discount only for an item that takes one.
    ui->edtPrice->setEnabled(newLine);
    ui->edtAmount->setEnabled(newLine);
    ui->edtDiscount->setEnabled(newLine && !excluded);
    // PhotoFromFile, PhotoFromCamera and ClearPhoto test these buttons themselves, so disabling
    // them also stops direct calls.
    for (QWidget *w : {ui->bsSkinSpeedButton1, ui->bsSkinSpeedButton2, ui->bsSkinSpeedButton3})
        w->setEnabled(newLine);
    // The garment's details: a new line all of them, a re-wash the remark, ready and view nothing.
    ui->bsSkinTabSheet1->setEnabled(newLine || RewashMode);
    for (QWidget *w : {static_cast<QWidget *>(ui->edtColor), static_cast<QWidget *>(ui->edtMark),
                       static_cast<QWidget *>(ui->edtXZ), static_cast<QWidget *>(ui->edtFJ),
                       static_cast<QWidget *>(ui->btnColor), static_cast<QWidget *>(ui->btnMark),
                       static_cast<QWidget *>(ui->btnXZ), static_cast<QWidget *>(ui->btnFJ)})
        w->setEnabled(newLine);
    // A new line's remark is the bill's: only a re-wash writes one per line.
    ui->bsSkinMemo1->setEnabled(RewashMode);
    ui->edtCH->setEnabled(!ViewMode);
    ui->sptOK->setVisible(!ViewMode);
    // A line without its item cannot be confirmed.
    ui->sptOK->setEnabled(!m_goods->isEmpty() || !newLine);
    // Needed even when the setters above changed nothing and sent no signal. For ready, re-wash
    // and view it returns at once and the stored total stays.
    recompute();
    if (!newLine || correcting)
        showPhoto();
}

// Before the first show the values are only remembered, and showEvent writes them into the boxes;
// after it they are written at once.
void TFrmBaseSaleEditGoods::fillFromLine(const QVariantMap &line)
{
    m_filledLine = line;
    if (m_shown)
        showFilledLine();
}

void TFrmBaseSaleEditGoods::showFilledLine()
{
    if (m_filledLine.isEmpty())
        return;
    const QVariantMap &line = m_filledLine;
    auto text = [&](const char *field) { return client::asText(line.value(QLatin1String(field))); };
    // Without the blockers each setter would run recompute on a mix of old and new values, for
    // example the line's discount with the price still in the box.
    const QSignalBlocker p(ui->edtPrice), d(ui->edtDiscount), a(ui->edtAmount);
    ui->edtDiscount->setValue(client::asMoney(line.value(QStringLiteral("DisCount"))));
    ui->edtPrice->setValue(client::asMoney(line.value(QStringLiteral("YPrice"))));
    ui->edtAmount->setValue(client::wholeNumber(line.value(QStringLiteral("Amount"))));
    // Taken as stored, not calculated. It stays so in ready, re-wash and view; for a line being
    // corrected, applyMode's recompute replaces it.
    m_total = client::asMoney(line.value(QStringLiteral("Total")));
    ui->lblTotal->setText(moneyText(m_total));
    ui->edtCH->setText(text("CH"));
    ui->bsSkinEdit1->setText(text("VIPImage"));
    ui->edtMark->setText(text("MarkName"));
    ui->edtXZ->setText(text("PArea"));
    ui->edtFJ->setText(text("Contraint"));
    ui->edtColor->setText(text("CColor"));
    // The garment's own remark (a re-wash says why here); the bill's remark is the bill's.
    ui->bsSkinMemo1->setPlainText(text("Remark"));
}

Currency TFrmBaseSaleEditGoods::price() const
{
    return ui->edtPrice->value();
}

Currency TFrmBaseSaleEditGoods::discount() const
{
    return ui->edtDiscount->value();
}

Currency TFrmBaseSaleEditGoods::amount() const
{
    return Currency::fromInt(ui->edtAmount->value());
}

Currency TFrmBaseSaleEditGoods::total() const
{
    return m_total;
}

QString TFrmBaseSaleEditGoods::photoName() const
{
    return ui->bsSkinEdit1->text();
}

void TFrmBaseSaleEditGoods::recompute()
{
    // A filled line keeps the total it was stored with.
    if (ReadyMode || RewashMode || ViewMode)
        return;
    // If the total cannot be calculated it becomes zero, so the label and lineValues do not keep
    // the figure of earlier inputs.
    try {
        m_total = lineTotal(price(), amount(), discount());
    } catch (const std::exception &) {
        m_total = Currency();
    }
    ui->lblTotal->setText(moneyText(m_total));
}

// The keys are the ones showFilledLine reads, so a returned map can be passed to fillFromLine to
// reopen the line. Confirm also matches them to the column names, so a renamed key would escape
// the length check.
QVariantMap TFrmBaseSaleEditGoods::lineValues() const
{
    return {
        {QStringLiteral("MarkName"), textOrNull(ui->edtMark->text())},
        {QStringLiteral("PArea"), textOrNull(ui->edtXZ->text())},
        {QStringLiteral("Contraint"), textOrNull(ui->edtFJ->text())},
        {QStringLiteral("CColor"), textOrNull(ui->edtColor->text())},
        {QStringLiteral("CH"), textOrNull(ui->edtCH->text())},
        {QStringLiteral("Amount"), QVariant::fromValue(amount())},
        {QStringLiteral("YPrice"), QVariant::fromValue(price())},
        {QStringLiteral("DisCount"), QVariant::fromValue(discount())},
        {QStringLiteral("Total"), QVariant::fromValue(total())},
        {QStringLiteral("VIPImage"), textOrNull(photoName())},
        {QStringLiteral("Remark"), textOrNull(ui->bsSkinMemo1->toPlainText())},
    };
}

// A failed check returns with the window open and the photos still pending. Accepted is set and
// m_pending released only after the last check has passed.
void TFrmBaseSaleEditGoods::Confirm()
{
    if (ViewMode)
        return;
    if (!client::checkMoneyInputs(this))
        return;
    if (ui->edtAmount->value() == 0) {
        showBillMessage(BillAmountZero);
        return;
    }
    // Checked here, where the operator can still shorten it, and again before the bill is stored.
    const QVariantMap values = lineValues();
    for (const FieldDef &f : std::as_const(m_lineFields)) {
        const QVariant v = values.value(f.name);
        // Counts code points, not UTF-16 units: with a size of 10, ten characters outside the
        // basic plane pass here although QString::size() would give 20. Numbers and empty values
        // are skipped.
        if (f.size > 0 && v.typeId() == QMetaType::QString && v.toString().toUcs4().size() > f.size) {
            showTooLong(TooLong{f.name, f.size});
            return;
        }
    }
    Accepted = true;
    m_pending.releaseAll();
    accept();
}

// The enabled test matters for calls that do not come from a button. An empty answer leaves the
// box as it was; any other replaces its whole text.
void TFrmBaseSaleEditGoods::pick(QWidget *box, const QString &categoryKey, bool single)
{
    auto *edit = qobject_cast<QLineEdit *>(box);
    if (!edit || !edit->isEnabled())
        return;
    const QString picked = client::PickBaseTypes(categoryKey, single, this);
    if (!picked.isEmpty())
        edit->setText(picked);
}

void TFrmBaseSaleEditGoods::PickColour()
{
    pick(ui->edtColor, QStringLiteral("bsSkinTabControl19"), true);
}

void TFrmBaseSaleEditGoods::PickBrand()
{
    pick(ui->edtMark, QStringLiteral("bsSkinTabControl12"), true);
}

void TFrmBaseSaleEditGoods::PickDefects()
{
    pick(ui->edtXZ, QStringLiteral("bsSkinTabControl110"), false);
}

void TFrmBaseSaleEditGoods::PickAccessories()
{
    pick(ui->edtFJ, QStringLiteral("bsSkinTabControl111"), false);
}

// A line that already has a photo name keeps it, so a new picture is written under the same name.
// A name is reserved only when there is none.
bool TFrmBaseSaleEditGoods::ensurePhotoName(QString *name)
{
    *name = photoName();
    if (!name->isEmpty())
        return true;
    QString error;
    if (!m_pending.photos().reserveName(QDateTime::currentDateTime(), name, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // Registered before any picture is written, so the name is tracked even if the copy or write
    // then fails. The next attempt finds it in bsSkinEdit1 and reserves no second one.
    m_pending.made(*name);
    ui->bsSkinEdit1->setText(*name);
    return true;
}

bool TFrmBaseSaleEditGoods::takePhotoFrom(const QString &sourcePath)
{
    QString name;
    if (!ensurePhotoName(&name))
        return false;
    QString error;
    if (!m_pending.photos().copyFrom(name, sourcePath, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    showPhoto();
    return true;
}

// The picture is encoded in memory first, so one that is null or cannot be encoded uses up no
// photo name.
bool TFrmBaseSaleEditGoods::takePhoto(const QImage &picture)
{
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "BMP")) {
        client::ShowUnhandledError(QStringLiteral("The picture could not be made a bitmap"));
        return false;
    }
    QString name;
    if (!ensurePhotoName(&name))
        return false;
    QString error;
    if (!m_pending.photos().write(name, bitmap, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    showPhoto();
    return true;
}

void TFrmBaseSaleEditGoods::PhotoFromFile()
{
    if (!ui->bsSkinSpeedButton1->isEnabled())
        return;
    QFileDialog dialog(this, QStringLiteral("打开图片"));
    dialog.setObjectName(QStringLiteral("dlgOpenPicture"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("bmp图 (*.bmp)"));
    if (Prompts::run(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    takePhotoFrom(dialog.selectedFiles().first());
}

void TFrmBaseSaleEditGoods::PhotoFromCamera()
{
    if (!ui->bsSkinSpeedButton2->isEnabled())
        return;
    TFrmCapture camera(this);
    Prompts::run(&camera);
    // Closing the camera without a picture is not an error, so it is filtered out here before
    // takePhoto would report it.
    if (camera.Accepted && !camera.picture().isNull())
        takePhoto(camera.picture());
}

void TFrmBaseSaleEditGoods::ClearPhoto()
{
    if (!ui->bsSkinSpeedButton3->isEnabled())
        return;
    // A photo made for this line goes with it; one of a stored line stays for the line.
    m_pending.drop(photoName());
    // Cleared only after drop() has read the name from this box.
    ui->bsSkinEdit1->clear();
    showPhoto();
}

// Has to follow each change of the name or of the file behind it, since ViewPhoto shows the
// m_photo kept here and does not read the file again.
void TFrmBaseSaleEditGoods::showPhoto()
{
    m_photo = showPictureFile(ui->Image1, m_pending.photos().pathOf(photoName()));
}

void TFrmBaseSaleEditGoods::ViewPhoto()
{
    TFrmBaseVIPImage viewer(this);
    viewer.setPicture(m_photo);
    Prompts::run(&viewer);
}
