/*
 * Finds one member card from typed text or a swiped code and leaves its key for the caller. Both
 * ways end in FindMember, where MemberSearch::find makes the decision and the window carries it
 * out: keep the key and accept, or show a message, clear the input, close. The results are reset
 * at each show, so they hold from the close until the window is shown again.
 */
#include "UBaseVIPSearch.h"

#include "ui_UBaseVIPSearch.h"

#include "MemberUi.h"
#include "UBaseVIPCode.h"

#include "client/core/Prompts.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QKeyEvent>
#include <QTimer>

using member::MemberSearch;

TFrmBaseVIPSearch::TFrmBaseVIPSearch(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPSearch>())
    , m_start(new QTimer(this))
{
    ui->setupUi(this);
    setKeyPreview(false);
    m_start->setSingleShot(true);
    m_start->setInterval(10);
    // Swiping members: the card prompt opens by itself once the search is up.
    connect(m_start, &QTimer::timeout, this, [this] {
        // The window may be closed again during the 10 ms wait; then no prompt opens.
        if (golPub && golPub->comSKType == 0 && isVisible())
            swipe();
    });
    connect(ui->edtInput, &QLineEdit::returnPressed, this, [this] {
        const QString text = ui->edtInput->text();
        if (!text.isEmpty())
            FindMember(text, MemberSearch::Source::Typed);
    });
    connect(ui->btnSwipe, &QPushButton::clicked, this, &TFrmBaseVIPSearch::swipe);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPSearch::~TFrmBaseVIPSearch() = default;

void TFrmBaseVIPSearch::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    Accepted = false;
    MemberKey = -1;
    ui->edtInput->setFocus();
    m_start->start();
}

void TFrmBaseVIPSearch::swipe()
{
    // A prompt closed without a card leaves the search as it was.
    TFrmBaseVIPCode card(this);
    Prompts::run(&card);
    if (card.Accepted)
        FindMember(card.CardCode, MemberSearch::Source::Swiped);
}

// True means only that the lookup ran: a refused card also returns true, with Accepted still
// false. The key is set before accept() closes the window.
bool TFrmBaseVIPSearch::FindMember(const QString &text, MemberSearch::Source source)
{
    MemberSearch::Decision decision;
    QString error;
    if (!MemberSearch::find(member::dataModuleQuery(), source, text, &decision, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (decision.accepted) {
        MemberKey = decision.memberKey;
        Accepted = true;
        accept();
        return true;
    }
    if (decision.message)
        member::showMessage(decision.message);
    if (decision.clearInput)
        ui->edtInput->clear();
    if (decision.close)
        reject();
    else
        ui->edtInput->setFocus();
    return true;
}

void TFrmBaseVIPSearch::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_F5) {
        event->accept();
        swipe();
        return;
    }
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape first empties the input; only with nothing typed does it close the search.
        if (!ui->edtInput->text().isEmpty())
            ui->edtInput->clear();
        else
            reject();
        return;
    }
    TFrmBase::keyPressEvent(event);
}
