/*
 * Opens the station's cash shift, or totals the open one and hands it over, in one window with two
 * modes. LoadShift runs on each real show and picks the mode: no open row in CDBC means a new row
 * is appended, an open row means BuildHandoverText computes the figures through TCD and marks the
 * row locally. Confirm completes the row and saveShift sends it as one batch; until then the
 * server knows nothing of the change. After a shift is stored, the session's own shift data is
 * reloaded.
 */
#include "UBasePosBC.h"

#include "ui_UBasePosBC.h"

#include "client/core/ClientValues.h"
#include "client/core/Prompts.h"
#include "client/core/SavePlan.h"
#include "client/core/SessionPrint.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"
#include "client/printing/UPrintDesign.h"

#include "common/NetMac.h"

#include <QAction>
#include <QDebug>
#include <QLineEdit>
#include <QShowEvent>

namespace {

// Only shifts not yet handed over count, searched by station and not by operator. Should several
// be open, the order makes LoadShift take the one with the lowest Aut_ID.
const QString OpenShiftSql = QStringLiteral("select * from D_PosBC where NetMac=? and isJB=false order by Aut_ID");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

TFrmBasePosBC::TFrmBasePosBC(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBasePosBC>())
{
    ui->setupUi(this);
    CDBC = new TRemoteDataSet(dataModule(), QStringLiteral("DPSQL5"), this);
    CDBC->setObjectName(QStringLiteral("CDBC"));
    TCD = new TRemoteDataSet(dataModule(), QStringLiteral("DPSQL"), this);
    TCD->setObjectName(QStringLiteral("TCD"));

    // lineEdit() is null while the combo box is not editable.
    if (QLineEdit *edit = ui->cbPOSBC->lineEdit())
        edit->setMaxLength(50);

    connect(ui->bsSkinButton1, &QPushButton::clicked, this, &TFrmBasePosBC::Confirm);
    connect(ui->sptEdit, &QPushButton::clicked, this, &TFrmBasePosBC::Print);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBasePosBC::Confirm);
    connect(ctrlP, &QAction::triggered, this, &TFrmBasePosBC::Print);
    showMode(false);
}

TFrmBasePosBC::~TFrmBasePosBC() = default;

TDM *TFrmBasePosBC::dataModule() const
{
    return golPub ? golPub->dataModule() : DM;
}

QString TFrmBasePosBC::summaryText() const
{
    return ui->Memo1->toPlainText();
}

void TFrmBasePosBC::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Spontaneous shows come from the window system, for instance when a minimised window is
    // restored. Loading again then would throw away a name and opening cash already typed.
    if (event->spontaneous())
        return;
    LoadShift();
    // Opening: the shift's name first; handing over: Enter confirms what the summary says.
    if (m_handover)
        ui->bsSkinButton1->setFocus();
    else
        ui->cbPOSBC->setFocus();
}

void TFrmBasePosBC::showMode(bool handover)
{
    m_handover = handover;
    ui->bsSkinPageControl1->setTabVisible(0, !handover);
    ui->bsSkinPageControl1->setTabVisible(1, handover);
    ui->bsSkinPageControl1->setCurrentIndex(handover ? 1 : 0);
    ui->sptEdit->setVisible(handover);
}

void TFrmBasePosBC::LoadShift()
{
    // A window shown again starts afresh: the button that an earlier handover disabled is enabled
    // again.
    m_handedOver = false;
    ui->bsSkinButton1->setEnabled(true);
    m_summary = {};
    ui->Memo1->clear();
    StationMac = golPub && golPub->netMac ? golPub->netMac() : getNetMac();
    CDBC->Close();
    CDBC->CommandText = OpenShiftSql;
    CDBC->Params = {StationMac};
    QString error;
    if (!CDBC->Open(&error)) {
        showMode(false);
        client::ShowUnhandledError(error);
        return;
    }
    // A handover names what it read: a shift handed over or taken on meanwhile is not written again.
    for (FieldDef &field : CDBC->fieldsForUpdate()) {
        for (const char *name : {"Aut_ID", "isJB", "uAut_ID"})
            if (field.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                field.where = true;
    }

    if (CDBC->isEmpty()) {
        showMode(false);
        const QDateTime begin = client::nowToTheSecond();
        // The new row stays local with these defaults until Confirm overwrites the name, opening
        // cash and begin time and posts it. Closing the window before that stores nothing.
        CDBC->append();
        CDBC->setValue(QStringLiteral("Operator"), golPub ? golPub->U_Name : QString());
        CDBC->setValue(QStringLiteral("NetMac"), StationMac);
        CDBC->setValue(QStringLiteral("BeginDate"), begin);
        // The key is set as text here, and Confirm puts it through wholeNumber before comparing it
        // with the session's operator.
        CDBC->setValue(QStringLiteral("uAut_ID"), QString::number(golPub ? golPub->UserAut_ID : 0));
        CDBC->setValue(QStringLiteral("isJB"), false);
        if (ui->cbPOSBC->count() > 0) {
            ui->cbPOSBC->setCurrentIndex(0);
            CDBC->setValue(QStringLiteral("POSBC"), ui->cbPOSBC->itemText(0));
        } else {
            ui->cbPOSBC->setEditText(QString());
        }
        ui->dbOperator->setText(client::asText(CDBC->value(QStringLiteral("Operator"))));
        ui->dbBeginDate->setText(begin.toString(TimeFormat));
        ui->edtBCMoney->clearValue();
        return;
    }

    showMode(true);
    CDBC->first();
    const QDateTime begin = CDBC->value(QStringLiteral("BeginDate")).toDateTime();
    ui->dbJBAutID->setText(client::asText(CDBC->value(QStringLiteral("Aut_ID"))));
    ui->dbJBPOSBC->setText(client::asText(CDBC->value(QStringLiteral("POSBC"))));
    ui->dbJBBCMoney->setText(counter::ShiftSummary::moneyText(
        counter::ShiftSummary::money(CDBC->value(QStringLiteral("BCMoney")))));
    ui->dbJBBeginDate->setText(begin.isValid() ? begin.toString(TimeFormat) : QString());
    ui->dbJBOperator->setText(client::asText(CDBC->value(QStringLiteral("Operator"))));
    BuildHandoverText();
}

void TFrmBasePosBC::BuildHandoverText()
{
    // Emptying the summary first makes its empty lines the sign of failure: Confirm calls this
    // method again and stores nothing when no lines come back.
    ui->Memo1->clear();
    m_summary = {};
    if (CDBC->isEmpty())
        return;
    counter::ShiftHeading heading;
    heading.numberCaption = ui->lblJBAutID->text();
    heading.nameCaption = ui->lblJBPOSBC->text();
    heading.openingCashCaption = ui->lblJBBCMoney->text();
    heading.beginCaption = ui->lblJBBeginDate->text();
    heading.operatorCaption = ui->lblJBOperator->text();
    heading.number = CDBC->value(QStringLiteral("Aut_ID")).toLongLong();
    heading.name = client::asText(CDBC->value(QStringLiteral("POSBC")));
    heading.openingCash = counter::ShiftSummary::money(CDBC->value(QStringLiteral("BCMoney")));
    heading.begin = CDBC->value(QStringLiteral("BeginDate")).toDateTime();
    heading.operatorName = client::asText(CDBC->value(QStringLiteral("Operator")));

    // TCD serves each figure query in turn, so its rows are passed to the result before the next
    // query closes it.
    auto query = [this](const QString &sql, const QVariantList &params, DataPacket *result, QString *error) {
        TCD->Close();
        TCD->CommandText = sql;
        TCD->Params = params;
        if (!TCD->Open(error))
            return false;
        *result = TCD->data();
        return true;
    };
    counter::ShiftFigures figures;
    QString error;
    if (!counter::ShiftSummary::readFigures(query, heading.number, &figures, &error)) {
        // Without its figures the shift is not marked, so nothing can be handed over.
        client::ShowUnhandledError(error);
        return;
    }
    // One time goes into both the summary text and EndDate, so the two cannot differ.
    const QDateTime handover = client::nowToTheSecond();
    m_summary = counter::ShiftSummary::build(heading, handover, figures);
    ui->Memo1->setPlainText(m_summary.lines.join(QLatin1Char('\n')));

    // These values change the local row only, and saveShift sends them once Confirm has checked
    // the operator. Closing the window before that leaves the shift open on the server.
    CDBC->edit();
    CDBC->setValue(QStringLiteral("EndDate"), handover);
    CDBC->setValue(QStringLiteral("MoneyTotal"), QVariant::fromValue(m_summary.expectedCash));
    CDBC->setValue(QStringLiteral("isJB"), true);
    if (!CDBC->post())
        client::ShowUnhandledError(CDBC->errorString());
}

// No pending change counts as success without contacting the server. A missing data module is
// reported through *error, so the pointer must not be null.
bool TFrmBasePosBC::saveShift(QString *error)
{
    if (!CDBC->hasChanges())
        return true;
    TDM *dm = dataModule();
    if (!dm) {
        *error = QStringLiteral("no data module");
        return false;
    }
    // One batch: the row is stored as a whole or not at all.
    ServerConnection::Batch batch;
    batch.apply(CDBC->ProviderName, CDBC->CommandText, CDBC->fields(), CDBC->delta());
    if (!dm->SocketCon->batch(batch, nullptr, error))
        return false;
    // The changes leave the log only once the server has stored them. After a failed batch they
    // stay pending, so another press of Confirm can send them.
    CDBC->mergeChangeLog();
    return true;
}

void TFrmBasePosBC::showSaveFailure()
{
    TDM *dm = dataModule();
    // A lost answer leaves open whether the row was stored, so the operator must not be told that
    // saving failed.
    if (dm && dm->SocketCon->answerLost())
        Prompts::information(client::saveOutcomeUnknownText(), this);
    else
        golPub->ShowMsg(QStringLiteral("1030"), false);
}

void TFrmBasePosBC::reloadSession()
{
    QString error;
    if (golPub && !golPub->LoadPosShift(&error))
        client::ShowUnhandledError(error);
}

void TFrmBasePosBC::Confirm()
{
    if (!golPub || !CDBC->Active() || CDBC->isEmpty())
        return;
    QString error;
    if (!m_handover) {
        const QString name = ui->cbPOSBC->currentText().trimmed();
        if (name.isEmpty()) {
            golPub->ShowMsg(QStringLiteral("2058"), false);
            return;
        }
        if (!ui->edtBCMoney->check(this))
            return;
        // On the first press the row is still being inserted. After a failed save it has been
        // posted already and is back in Browse, so it needs edit() before new values go in.
        if (CDBC->state() == ClientDataSet::State::Browse && !CDBC->edit())
            return;
        CDBC->setValue(QStringLiteral("POSBC"), name);
        CDBC->setValue(QStringLiteral("BCMoney"), QVariant::fromValue(ui->edtBCMoney->value()));
        // The shift begins when it is opened, not when the window was.
        const QDateTime begin = client::nowToTheSecond();
        CDBC->setValue(QStringLiteral("BeginDate"), begin);
        ui->dbBeginDate->setText(begin.toString(TimeFormat));
        if (!CDBC->post()) {
            client::ShowUnhandledError(CDBC->errorString());
            return;
        }
        if (!saveShift(&error)) {
            // Also when another program of this station opened a shift meanwhile: the server keeps one.
            qWarning().noquote() << "opening the shift failed:" << error;
            showSaveFailure();
            reloadSession();
            return;
        }
        golPub->ShowMsg(QStringLiteral("1040"), false);
        reloadSession();
        accept();
        return;
    }

    // Nothing to hand over when the figures could not be read, or when it was handed over already.
    if (m_handedOver || !client::asBool(CDBC->value(QStringLiteral("isJB"))))
        return;
    // The opener as read with the shift: the session may hold a shift that is no longer this one.
    if (client::wholeNumber(CDBC->value(QStringLiteral("uAut_ID"))) != golPub->UserAut_ID) {
        golPub->ShowMsg(QStringLiteral("2062"), false);
        return;
    }
    // Counted again now: the handover time and its figures are those of the confirmation.
    BuildHandoverText();
    // The row may still carry isJB = true from the first count, so the check above does not catch
    // a recount that failed; the empty lines do.
    if (m_summary.lines.isEmpty())
        return;
    if (!saveShift(&error)) {
        qWarning().noquote() << "handing the shift over failed:" << error;
        showSaveFailure();
        return;
    }
    m_handedOver = true;
    // The window stays open, unlike after opening a shift, so that the summary can still be
    // printed.
    ui->bsSkinButton1->setEnabled(false);
    golPub->ShowMsg(QStringLiteral("1040"), false);
    reloadSession();
}

void TFrmBasePosBC::Print()
{
    if (!m_handover || !golPub || !CDBC->Active() || CDBC->isEmpty())
        return;
    PrintTemplateSession session = client::sessionPrint(*golPub);
    // The template gets the whole summary text under POSBC, not the shift's name.
    session.variables.append({QStringLiteral("POSBC"), summaryText()});
    // The prefix is joined as text, not added: tag 3008 gives template 883008.
    const qint64 number = (QStringLiteral("88") + QString::number(Tag())).toLongLong();
    ShowPrintDesign(session, number, QVariant(), this);
}

void RunShiftWindow(QWidget *parent, int tag)
{
    TFrmBasePosBC window(parent);
    // The tag must be set before the window runs, as Print builds its template number from it.
    window.setTag(tag);
    Prompts::run(&window);
}
