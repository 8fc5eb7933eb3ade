/*
 * Redeems a member card's points for a gift article or for stored value. The article list is
 * loaded in beforeFirstRead, the member row then limits the points entry, and the kind chosen in
 * the list decides which input page shows. Save gathers the movement's fields, the member's values
 * and the chosen article into one entry, has it checked and planned, sends the plan and only then
 * takes over the new totals. m_articles and cbGoods are filled together and must keep the same
 * order, because Save finds the article by its position.
 */
#include "UBaseVIPDHRecord.h"

#include "ui_UBaseVIPDHRecord.h"

#include "FieldBinder.h"
#include "MemberPoints.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/ClientValues.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Pickers.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"

using namespace member;

TFrmBaseVIPDHRecord::TFrmBaseVIPDHRecord(QWidget *parent)
    : TFrmBaseVIPMovement(FunctionCode, parent)
    , ui(std::make_unique<Ui::FrmBaseVIPDHRecord>())
{
    ui->setupUi(this);
    auto *movement = new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this);
    movement->setObjectName(QStringLiteral("CDDHRecord"));
    ui->btnPrint->hide();
    // The points before are the card's available points.
    setUpMovement(ui.get(), {.table = QStringLiteral("P_VIPDHRecord"), .series = QStringLiteral("VIPDH"), .data = movement,
                             .entryBox = ui->gbDH, .firstInput = ui->edtP_Record,
                             .inputs = {ui->edtP_Record, ui->cbPRemark, ui->pages, ui->cbEFD, ui->edtPMemo, ui->btnOk},
                             .valuesBefore = {{QStringLiteral("VIPRecord"), QStringLiteral("VIPRecord")},
                                              {QStringLiteral("VIPMoney"), QStringLiteral("VIPMoney")},
                                              {QStringLiteral("TotalRecord"), QStringLiteral("VIPNoRecord")}}});

    // The page follows the PRemark field, whatever the case its name is reported in.
    connect(m_entry, &FieldBinder::edited, this, [this](const QString &field) {
        if (field.compare(QLatin1String("PRemark"), Qt::CaseInsensitive) == 0)
            showPage();
    });
    connect(ui->btnPickGoods, &QPushButton::clicked, this, [this] {
        // An empty code means no article was picked, and the choice stays as it was.
        const QString code = client::PickGoods(this);
        if (!code.isEmpty())
            chooseArticle(code);
    });
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
TFrmBaseVIPDHRecord::~TFrmBaseVIPDHRecord() = default;

void TFrmBaseVIPDHRecord::beforeFirstRead()
{
    readArticles();
}

bool TFrmBaseVIPDHRecord::readArticles()
{
    // Only what the choice shows and the movement copies: the article rows also hold pictures.
    QString error;
    // Both are emptied before the query, so a failed read cannot leave entries in the list that
    // have no row behind them.
    m_articles = {};
    ui->cbGoods->clear();
    // The rows are read by position further down: 0 is AG_ID, 1 GType, 2 G_ID, 3 G_Name and 4
    // G_Unit. A change to this column list must be carried through chooseArticle and Save.
    if (!dataModuleQuery()(QStringLiteral("select AG_ID, GType, G_ID, G_Name, G_Unit from B_Goods order by G_Name"), {},
                           &m_articles, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // The blank first entry stands for no article and shifts the list by one against m_articles:
    // entry 3 belongs to row 2.
    ui->cbGoods->addItem(QString(), QVariant());
    for (const Row &row : std::as_const(m_articles.rows))
        ui->cbGoods->addItem(client::asText(row.value(3)), row.value(0));
    return true;
}

bool TFrmBaseVIPDHRecord::chooseArticle(const QString &code)
{
    // The code is compared with G_ID, but the entry is found by AG_ID, the data each entry
    // carries. The first match wins.
    for (const Row &row : std::as_const(m_articles.rows)) {
        if (client::asText(row.value(2)).compare(code, Qt::CaseInsensitive) == 0) {
            ui->cbGoods->setCurrentIndex(ui->cbGoods->findData(row.value(0)));
            return true;
        }
    }
    return false;
}

void TFrmBaseVIPDHRecord::memberRead()
{
    // The points entry cannot go above what the card has available.
    ui->edtP_Record->setRange(Currency(), redemptionLimit(client::asMoney(memberValue(QStringLiteral("VIPNoRecord")))));
}

void TFrmBaseVIPDHRecord::fillMovement()
{
    // Both start as zero rather than null, so Save reads a quantity of 0 until one is entered.
    m_movement->setValue(QStringLiteral("P_Money"), QVariant::fromValue(Currency()));
    m_movement->setValue(QStringLiteral("Amount"), QVariant::fromValue(Currency()));
}

void TFrmBaseVIPDHRecord::movementStarted()
{
    // Back to the blank entry, so the article of an earlier movement is not carried into this one.
    ui->cbGoods->setCurrentIndex(0);
    showPage();
}

// The first kind of the list shows the gift page, the second the stored-value page.
void TFrmBaseVIPDHRecord::showPage()
{
    // The position in the list decides, not its text, so the first two entries must keep their
    // order. Any other position, also -1 for no choice, shows the empty page.
    const int kind = ui->cbPRemark->currentIndex();
    ui->pages->setCurrentWidget(kind == 0 ? ui->pageGift : kind == 1 ? ui->pageMoney : ui->pageNone);
}

bool TFrmBaseVIPDHRecord::Save()
{
    if (!maySave())
        return false;
    RedemptionEntry entry;
    entry.points = client::asMoney(m_movement->value(QStringLiteral("P_Record")));
    entry.available = client::asMoney(memberValue(QStringLiteral("VIPNoRecord")));
    entry.kind = client::asText(m_movement->value(QStringLiteral("PRemark")));
    // Takes off the blank entry: index 0 gives -1 and no article, index 3 gives row 2. A list left
    // empty by a failed read has index -1, which gives -2 and also counts as no article.
    const int articleAt = ui->cbGoods->currentIndex() - 1;
    entry.articleChosen = articleAt >= 0 && articleAt < m_articles.rows.size();
    entry.quantity = client::asMoney(m_movement->value(QStringLiteral("Amount")));
    entry.storedValue = client::asMoney(m_movement->value(QStringLiteral("SJMoney")));
    entry.cardType = client::asText(memberValue(QStringLiteral("VIPType")));
    if (const int check = checkRedemption(entry); check != MsgNone) {
        showMessage(check);
        return false;
    }
    // Stays at its default values when no article was chosen.
    Article article;
    if (entry.articleChosen) {
        const Row &row = m_articles.rows[articleAt];
        article = {row.value(0).toLongLong(), client::asText(row.value(1)), client::asText(row.value(2)),
                   client::asText(row.value(3)), client::asText(row.value(4))};
    }
    MemberMovement m;
    if (!describeMovement(&m))
        return false;
    Redemption plan;
    QString error;
    if (!planRedemption(m, entry.points, article, entry.quantity, entry.storedValue, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (!send(plan.plan, "redemption"))
        return false;
    // The new totals come from the plan that was just sent, so this must not run after a failed
    // send.
    keepStored({{QStringLiteral("VIPUseRecord"), QVariant::fromValue(plan.newPointsUsed)},
                {QStringLiteral("VIPNoRecord"), QVariant::fromValue(plan.newPointsAvailable)},
                {QStringLiteral("VIPMoney"), QVariant::fromValue(plan.newBalance)}});
    LockInputs(true);
    showMessage(MsgSaved);
    return true;
}
