/*
 * Carries a window that enters one movement on one member card from its first show to the stored
 * result. Showing it checks the right, reads the card and appends a blank movement row, which two
 * field binders put on screen. A derived Save is built from maySave, describeMovement, send and
 * keepStored, in that order, and these work on the same two datasets. setUpMovement has to run
 * before the first show, since the later steps use the form, table and inputs it stores.
 */
#include "UBaseVIPMovement.h"

#include "FieldBinder.h"
#include "MemberMovement.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/SavePlan.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

using namespace member;

TFrmBaseVIPMovement::TFrmBaseVIPMovement(int functionCode, QWidget *parent)
    : TFrmBase(parent)
    , m_member(new TRemoteDataSet(DM, QStringLiteral("DPSQL3"), this))
    , m_functionCode(functionCode)
{
    m_member->setObjectName(QStringLiteral("TCD"));
}

TFrmBaseVIPMovement::~TFrmBaseVIPMovement() = default;

void TFrmBaseVIPMovement::setUpMovement(const Form &form, const Movement &movement)
{
    m_form = form;
    m_kind = movement;
    m_movement = movement.data;
    m_memberView = new FieldBinder(m_member, form.memberBox, this);
    m_entry = new FieldBinder(m_movement, movement.entryBox, this);
    if (golPub)
        client::setHint(form.branches, golPub->ReadIniText(QStringLiteral("language.cs"),
                                                           QStringLiteral("FrmBTypebsSkinTabControl1"),
                                                           QStringLiteral("bsSkinTabControl14")));
    connect(form.ok, &QPushButton::clicked, this, &TFrmBaseVIPMovement::Save);
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (m_form.ok->isEnabled())
            Save();
    });
    connect(form.other, &QPushButton::clicked, this, &TFrmBaseVIPMovement::OtherMember);
    connect(form.close, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBaseVIPMovement::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Qt also sends show events when the window system restores a minimised window; starting again
    // then would replace a half-typed movement with a new one.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_allowed = windowHasRight(this, m_functionCode);
    if (!m_allowed) {
        // Nothing can be entered while the window says why and goes.
        LockInputs(true);
        m_form.other->setEnabled(false);
        if (m_kind.print)
            m_kind.print->setEnabled(false);
        return;
    }
    beforeFirstRead();
    if (readMember())
        newMovement();
}

QVariant TFrmBaseVIPMovement::memberValue(const QString &field) const
{
    return m_member->isEmpty() ? QVariant() : m_member->value(field);
}

void TFrmBaseVIPMovement::copyFromMember(const Copies &copies)
{
    for (const auto &[movementField, memberField] : copies)
        m_movement->setValue(movementField, memberValue(memberField));
}

// Reads the card that MemberKey names. The view and the memberRead hook are run even after a
// failed or empty read, so a hook must cope with having no row. An empty result counts as success
// only where needsMember is off.
bool TFrmBaseVIPMovement::readMember()
{
    m_member->Close();
    m_member->CommandText = QStringLiteral("Select * from P_VIP where Aut_ID=?");
    m_member->Params = {MemberKey};
    QString error;
    const bool ok = m_member->Open(&error);
    if (!ok)
        client::ShowUnhandledError(error);
    m_memberView->load();
    memberRead();
    return ok && (!m_kind.needsMember || !m_member->isEmpty());
}

// Starts a fresh entry and drops the previous one, saved or not. The row is only appended to the
// local dataset; storing it is left to Save.
bool TFrmBaseVIPMovement::newMovement()
{
    m_saved = false;
    closeMovement();
    m_movement->Close();
    // The condition is never true, so the query brings the table's columns without a row; the
    // append below adds the one being entered.
    m_movement->CommandText = QStringLiteral("select * from %1 where 1<>1").arg(m_kind.table);
    QString error;
    if (!m_movement->Open(&error)) {
        client::ShowUnhandledError(error);
        LockInputs(true);
        m_entry->load();
        return false;
    }
    m_entry->applyFieldSizes();
    m_movement->append();
    LockInputs(false);
    if (m_kind.print)
        m_kind.print->setEnabled(false);
    // The number is taken by the save: a window closed unsaved leaves no gap in the series.
    if (auto *number = findChild<QLineEdit *>(QStringLiteral("edtPYID")))
        number->setPlaceholderText(QStringLiteral("保存时生成"));
    m_movement->setValue(QStringLiteral("P_Date"), client::nowToTheSecond());
    copyFromMember({{QStringLiteral("PAut_ID"), QStringLiteral("Aut_ID")}, {QStringLiteral("P_VIP"), QStringLiteral("P_VIP")}});
    copyFromMember(m_kind.valuesBefore);
    m_movement->setValue(QStringLiteral("Operator"), golPub ? golPub->U_Name : QString());
    fillMovement();
    // These defaults come after fillMovement, so a branch or remark set by that hook is replaced
    // whenever the lists have entries.
    if (m_form.branches->count() > 0)
        m_movement->setValue(QStringLiteral("EFD"), m_form.branches->itemText(0));
    if (m_form.remarks->count() > 0)
        m_movement->setValue(QStringLiteral("PRemark"), m_form.remarks->itemText(0));
    m_entry->load();
    movementStarted();
    m_kind.firstInput->setFocus();
    return true;
}

// Covers just the inputs the window listed. When the OK button is among them, locking also stops
// saving, because maySave and the Ctrl+Enter action look at that button.
void TFrmBaseVIPMovement::LockInputs(bool lock)
{
    for (QWidget *w : std::as_const(m_kind.inputs))
        w->setEnabled(!lock);
}

// Makes the row writable as well as testing it: a row in Browse state is put into edit. False when
// there is no row or edit is refused.
bool TFrmBaseVIPMovement::movementOpen()
{
    return !m_movement->isEmpty() && (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit());
}

bool TFrmBaseVIPMovement::maySave()
{
    // After a save of unknown outcome m_saved is still false, so the disabled OK button is what
    // refuses a second attempt.
    if (!m_allowed || m_saved || !m_form.ok->isEnabled() || m_movement->isEmpty())
        return false;
    return client::checkMoneyInputs(this);
}

bool TFrmBaseVIPMovement::describeMovement(MemberMovement *m)
{
    // A save that was refused keeps its number for the next try.
    if (client::asText(m_movement->value(QStringLiteral("PYID"))).isEmpty()) {
        QString number;
        QString error;
        if (!newBillNo(m_kind.series, m_kind.table, QStringLiteral("PYID"), &number, &error)) {
            client::ShowUnhandledError(error);
            return false;
        }
        if (movementOpen())
            m_movement->setValue(QStringLiteral("PYID"), number);
    }
    m->memberFields = m_member->fields();
    m->memberRow = m_member->data().rows.value(0);
    m->movementFields = m_movement->fields();
    m->movementNo = client::asText(m_movement->value(QStringLiteral("PYID")));
    // The movement is dated by its save, not by the opening of the window.
    m->date = client::nowToTheSecond();
    if (movementOpen())
        m_movement->setValue(QStringLiteral("P_Date"), m->date);
    m->remark = client::asText(m_movement->value(QStringLiteral("PRemark")));
    m->branch = client::asText(m_movement->value(QStringLiteral("EFD")));
    m->memo = client::asText(m_movement->value(QStringLiteral("PMemo")));
    m->operatorName = golPub ? golPub->U_Name : QString();
    m_entry->load();
    return true;
}

// Only MsgSaved counts as stored. The message is shown first; afterFailedSave may then read the
// card again or lock the entry.
bool TFrmBaseVIPMovement::send(const client::SavePlan &plan, const char *what)
{
    QString error;
    const int result = plan.send(*DM->SocketCon, &error);
    if (result == MsgSaved)
        return true;
    qWarning().noquote() << what << "not stored:" << error;
    showMessage(result);
    afterFailedSave(result);
    return false;
}

void TFrmBaseVIPMovement::afterFailedSave(int result)
{
    if (result == MsgSaveFailed) {
        // The card changed elsewhere meanwhile (another movement, a bill): what was typed stays, the
        // values it goes onto are read again, so that saving again can succeed.
        if (readMember() && movementOpen()) {
            if (m_kind.renewCardOnRead)
                copyFromMember({{QStringLiteral("PAut_ID"), QStringLiteral("Aut_ID")},
                                {QStringLiteral("P_VIP"), QStringLiteral("P_VIP")}});
            // Example: the points were 100 on opening and 130 after a bill elsewhere. The recorded
            // value before the movement becomes 130, while a typed change of 20 is left alone.
            copyFromMember(m_kind.valuesBefore);
            m_entry->load();
        }
    } else if (result == client::SaveOutcomeUnknown) {
        // It may be stored: this entry is not sent again. Another member, or the window opened
        // again, reads the card as it is now.
        LockInputs(true);
    }
}

// To be called only after send returned true, as it makes the window show its values as stored.
// The member part is skipped when no row can be edited. Locking the inputs is left to the caller.
void TFrmBaseVIPMovement::keepStored(const QVariantMap &memberValues)
{
    m_movement->post();
    m_movement->mergeChangeLog();
    if (m_member->edit()) {
        for (auto it = memberValues.cbegin(); it != memberValues.cend(); ++it)
            m_member->setValue(it.key(), it.value());
        m_member->post();
        m_member->mergeChangeLog();
    }
    m_memberView->load();
    // The movement as stored: its number and the time of the save.
    m_entry->load();
    m_saved = true;
}

void TFrmBaseVIPMovement::OtherMember()
{
    // newMovement unlocks the inputs, so without this check a search could open a window lacking
    // the right for entry.
    if (!m_allowed)
        return;
    const qint64 key = searchMember(this);
    if (key < 0)
        return;
    MemberKey = key;
    if (readMember())
        newMovement();
}
