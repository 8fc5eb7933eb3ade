#include "UBaseVIPDHRecord.h"

#include "ui_UBaseVIPDHRecord.h"

#include "FieldBinder.h"
#include "MemberPoints.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Pickers.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"

#include <QDebug>
#include <QShowEvent>
#include <QTimer>

using namespace member;

TFrmBaseVIPDHRecord::TFrmBaseVIPDHRecord(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPDHRecord>())
{
    ui->setupUi(this);
    m_member = new TRemoteDataSet(DM, QStringLiteral("DPSQL3"), this);
    m_member->setObjectName(QStringLiteral("TCD"));
    m_movement = new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this);
    m_movement->setObjectName(QStringLiteral("CDDHRecord"));
    m_memberView = new FieldBinder(m_member, ui->gbMember, this);
    m_entry = new FieldBinder(m_movement, ui->gbDH, this);
    ui->btnPrint->hide();
    if (golPub)
        client::setHint(ui->cbEFD, golPub->ReadIniText(QStringLiteral("language.cs"),
                                                       QStringLiteral("FrmBTypebsSkinTabControl1"),
                                                       QStringLiteral("bsSkinTabControl14")));
    connect(m_entry, &FieldBinder::edited, this, [this](const QString &field) {
        if (field.compare(QLatin1String("PRemark"), Qt::CaseInsensitive) == 0)
            showPage();
    });
    connect(ui->btnPickGoods, &QPushButton::clicked, this, [this] {
        const QString code = client::PickGoods(this);
        if (!code.isEmpty())
            chooseArticle(code);
    });
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmBaseVIPDHRecord::Save);
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (ui->btnOk->isEnabled())
            Save();
    });
    connect(ui->btnOther, &QPushButton::clicked, this, &TFrmBaseVIPDHRecord::OtherMember);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPDHRecord::~TFrmBaseVIPDHRecord() = default;

void TFrmBaseVIPDHRecord::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_allowed = hasFunctionRight(FunctionCode);
    if (!m_allowed) {
        LockInputs(true);
        ui->btnOther->setEnabled(false);
        QTimer::singleShot(0, this, [this] {
            showMessage(11);
            reject();
        });
        return;
    }
    readArticles();
    if (readMember())
        newMovement();
}

QVariant TFrmBaseVIPDHRecord::memberValue(const QString &field) const
{
    return m_member->isEmpty() ? QVariant() : m_member->value(field);
}

bool TFrmBaseVIPDHRecord::readArticles()
{
    // Only what the choice shows and the movement copies: the article rows also hold pictures.
    QString error;
    m_articles = {};
    ui->cbGoods->clear();
    if (!dataModuleQuery()(QStringLiteral("select AG_ID, GType, G_ID, G_Name, G_Unit from B_Goods order by G_Name"), {},
                           &m_articles, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    ui->cbGoods->addItem(QString(), QVariant());
    for (const Row &row : std::as_const(m_articles.rows))
        ui->cbGoods->addItem(client::asText(row.value(3)), row.value(0));
    return true;
}

bool TFrmBaseVIPDHRecord::chooseArticle(const QString &code)
{
    for (const Row &row : std::as_const(m_articles.rows)) {
        if (client::asText(row.value(2)).compare(code, Qt::CaseInsensitive) == 0) {
            ui->cbGoods->setCurrentIndex(ui->cbGoods->findData(row.value(0)));
            return true;
        }
    }
    return false;
}

bool TFrmBaseVIPDHRecord::readMember()
{
    m_member->Close();
    m_member->CommandText = QStringLiteral("Select * from P_VIP where Aut_ID=?");
    m_member->Params = {MemberKey};
    QString error;
    const bool ok = m_member->Open(&error);
    if (!ok)
        client::ShowUnhandledError(error);
    m_memberView->load();
    // The points entry cannot go above what the card has available.
    ui->edtP_Record->setRange(Currency(), redemptionLimit(client::asMoney(memberValue(QStringLiteral("VIPNoRecord")))));
    return ok && !m_member->isEmpty();
}

bool TFrmBaseVIPDHRecord::newMovement()
{
    m_saved = false;
    m_movement->Close();
    m_movement->CommandText = QStringLiteral("select * from P_VIPDHRecord where 1<>1");
    QString error;
    QString number;
    if (!m_movement->Open(&error)
        || !newBillNo(QStringLiteral("VIPDH"), QStringLiteral("P_VIPDHRecord"), QStringLiteral("PYID"), &number, &error)) {
        client::ShowUnhandledError(error);
        LockInputs(true);
        m_entry->load();
        return false;
    }
    m_entry->applyFieldSizes();
    m_movement->append();
    LockInputs(false);
    m_movement->setValue(QStringLiteral("PYID"), number);
    m_movement->setValue(QStringLiteral("P_Date"), client::nowToTheSecond());
    m_movement->setValue(QStringLiteral("PAut_ID"), memberValue(QStringLiteral("Aut_ID")));
    m_movement->setValue(QStringLiteral("P_VIP"), memberValue(QStringLiteral("P_VIP")));
    m_movement->setValue(QStringLiteral("VIPRecord"), memberValue(QStringLiteral("VIPRecord")));
    m_movement->setValue(QStringLiteral("VIPMoney"), memberValue(QStringLiteral("VIPMoney")));
    m_movement->setValue(QStringLiteral("TotalRecord"), memberValue(QStringLiteral("VIPNoRecord")));
    m_movement->setValue(QStringLiteral("P_Money"), QVariant::fromValue(Currency()));
    m_movement->setValue(QStringLiteral("Amount"), QVariant::fromValue(Currency()));
    m_movement->setValue(QStringLiteral("Operator"), golPub ? golPub->U_Name : QString());
    if (ui->cbEFD->count() > 0)
        m_movement->setValue(QStringLiteral("EFD"), ui->cbEFD->itemText(0));
    if (ui->cbPRemark->count() > 0)
        m_movement->setValue(QStringLiteral("PRemark"), ui->cbPRemark->itemText(0));
    m_entry->load();
    ui->cbGoods->setCurrentIndex(0);
    showPage();
    ui->edtP_Record->setFocus();
    return true;
}

// The first kind of the list shows the gift page, the second the stored-value page.
void TFrmBaseVIPDHRecord::showPage()
{
    const int kind = ui->cbPRemark->currentIndex();
    ui->pages->setCurrentWidget(kind == 0 ? ui->pageGift : kind == 1 ? ui->pageMoney : ui->pageNone);
}

void TFrmBaseVIPDHRecord::LockInputs(bool lock)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->edtP_Record), static_cast<QWidget *>(ui->cbPRemark),
                       static_cast<QWidget *>(ui->pages), static_cast<QWidget *>(ui->cbEFD),
                       static_cast<QWidget *>(ui->edtPMemo), static_cast<QWidget *>(ui->btnOk)})
        w->setEnabled(!lock);
}

bool TFrmBaseVIPDHRecord::Save()
{
    if (!m_allowed || m_saved || !ui->btnOk->isEnabled() || m_movement->isEmpty())
        return false;
    if (!client::checkMoneyInputs(this))
        return false;
    RedemptionEntry entry;
    entry.points = client::asMoney(m_movement->value(QStringLiteral("P_Record")));
    entry.available = client::asMoney(memberValue(QStringLiteral("VIPNoRecord")));
    entry.kind = client::asText(m_movement->value(QStringLiteral("PRemark")));
    const int articleAt = ui->cbGoods->currentIndex() - 1;
    entry.articleChosen = articleAt >= 0 && articleAt < m_articles.rows.size();
    entry.quantity = client::asMoney(m_movement->value(QStringLiteral("Amount")));
    entry.storedValue = client::asMoney(m_movement->value(QStringLiteral("SJMoney")));
    entry.cardType = client::asText(memberValue(QStringLiteral("VIPType")));
    if (const int check = checkRedemption(entry); check != MsgNone) {
        showMessage(check);
        return false;
    }
    Article article;
    if (entry.articleChosen) {
        const Row &row = m_articles.rows[articleAt];
        article = {row.value(0).toLongLong(), client::asText(row.value(1)), client::asText(row.value(2)),
                   client::asText(row.value(3)), client::asText(row.value(4))};
    }
    MemberMovement m;
    m.memberFields = m_member->fields();
    m.memberRow = m_member->data().rows.value(0);
    m.movementFields = m_movement->fields();
    m.movementNo = client::asText(m_movement->value(QStringLiteral("PYID")));
    // The movement is dated by its save, not by the opening of the window.
    m.date = client::nowToTheSecond();
    if (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit())
        m_movement->setValue(QStringLiteral("P_Date"), m.date);
    m.remark = entry.kind;
    m.branch = client::asText(m_movement->value(QStringLiteral("EFD")));
    m.memo = client::asText(m_movement->value(QStringLiteral("PMemo")));
    m.operatorName = golPub ? golPub->U_Name : QString();
    Redemption plan;
    QString error;
    if (!planRedemption(m, entry.points, article, entry.quantity, entry.storedValue, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    const int result = plan.plan.send(*DM->SocketCon, &error);
    if (result != MsgSaved) {
        qWarning().noquote() << "redemption not stored:" << error;
        showMessage(result);
        if (result == MsgSaveFailed) {
            // Changed elsewhere meanwhile: read again, so the limit and the values before are true.
            if (readMember() && (m_movement->state() != ClientDataSet::State::Browse || m_movement->edit())) {
                m_movement->setValue(QStringLiteral("VIPRecord"), memberValue(QStringLiteral("VIPRecord")));
                m_movement->setValue(QStringLiteral("VIPMoney"), memberValue(QStringLiteral("VIPMoney")));
                m_movement->setValue(QStringLiteral("TotalRecord"), memberValue(QStringLiteral("VIPNoRecord")));
                m_entry->load();
            }
        } else if (result == client::SaveOutcomeUnknown) {
            LockInputs(true);
        }
        return false;
    }
    m_movement->post();
    m_movement->mergeChangeLog();
    if (m_member->edit()) {
        m_member->setValue(QStringLiteral("VIPUseRecord"), QVariant::fromValue(plan.newPointsUsed));
        m_member->setValue(QStringLiteral("VIPNoRecord"), QVariant::fromValue(plan.newPointsAvailable));
        m_member->setValue(QStringLiteral("VIPMoney"), QVariant::fromValue(plan.newBalance));
        m_member->post();
        m_member->mergeChangeLog();
    }
    m_memberView->load();
    m_saved = true;
    LockInputs(true);
    showMessage(MsgSaved);
    return true;
}

void TFrmBaseVIPDHRecord::OtherMember()
{
    if (!m_allowed)
        return;
    const qint64 key = searchMember(this);
    if (key < 0)
        return;
    MemberKey = key;
    if (readMember())
        newMovement();
}
