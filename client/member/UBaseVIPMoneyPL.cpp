/*
 * Tops up a whole list of stored-value cards with the same amount in one batch: either all of them
 * are credited or none. m_cards holds the list, and m_list is only the copy that the grid shows,
 * so each change goes into m_cards and is followed by showList(). Cards come in through a
 * selection or one at a time, and appendCards() keeps each of them single. Save() checks, plans
 * and sends. After a failure tied to the data it reads the cards again so that the operator can
 * repeat the save; after a success or an unknown outcome the window is locked for good.
 */
#include "UBaseVIPMoneyPL.h"

#include "BatchTopUp.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/GridPrinter.h"
#include "client/core/MoneyEdit.h"
#include "client/core/UBaseList.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <QHash>
#include <QSet>

using namespace member;

namespace {

// Returns the text found under the key, not the key itself. The fallback is used without a session
// and also when the language file gives an empty text.
QString languageKey(const QString &key, const QString &fallback)
{
    const QString text = golPub ? golPub->ReadIniText(QStringLiteral("language.cs"), QStringLiteral("FrmBTypebsSkinTabControl1"), key)
                                : QString();
    return text.isEmpty() ? fallback : text;
}

} // namespace

TFrmBaseVIPMoneyPL::TFrmBaseVIPMoneyPL(QWidget *parent)
    : TFrmBase(parent)
    , m_list(new ClientDataSet(this))
    , m_movementFields(new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this))
    , m_pointsFields(new TRemoteDataSet(DM, QStringLiteral("DPSQL4"), this))
    , m_grid(new DataGrid(this))
    , m_from(new QLineEdit(this))
    , m_to(new QLineEdit(this))
    , m_level(new QComboBox(this))
    , m_amount(new MoneyEdit(this))
    , m_credited(new MoneyEdit(this))
    , m_remark(new QComboBox(this))
    , m_branch(new QComboBox(this))
    , m_memo(new QLineEdit(this))
    , m_result(new QLabel(this))
{
    setObjectName(QStringLiteral("FrmBaseVIPMoneyPL"));
    setWindowTitle(QStringLiteral("批量充值"));
    m_from->setObjectName(QStringLiteral("edtFrom"));
    m_to->setObjectName(QStringLiteral("edtTo"));
    m_level->setObjectName(QStringLiteral("cbVIPClass"));
    // This class adds no entries of its own to the level, kind and branch boxes apart from the
    // blank level. It gives each a tag and a hint here, and showEvent() works with the entries it
    // then finds in them.
    client::setTag(m_level, 890);
    client::setHint(m_level, languageKey(QStringLiteral("bsSkinTabControl10"), QStringLiteral("会员等级")));
    m_amount->setObjectName(QStringLiteral("edtP_Money"));
    m_credited->setObjectName(QStringLiteral("edtSJMoney"));
    // Both boxes take whole amounts, and negative ones too, since a wrong top-up is corrected with
    // a minus amount. Save() makes sure that such a correction leaves no card below 0.
    for (MoneyEdit *e : {m_amount, m_credited}) {
        e->setDecimals(0);
        e->setNegativeAllowed(true);
    }
    m_remark->setObjectName(QStringLiteral("cbPRemark"));
    client::setTag(m_remark, 888);
    client::setHint(m_remark, QStringLiteral("VIPMoney"));
    m_branch->setObjectName(QStringLiteral("cbEFD"));
    client::setTag(m_branch, 889);
    client::setHint(m_branch, languageKey(QStringLiteral("bsSkinTabControl14"), QStringLiteral("分店")));
    m_memo->setObjectName(QStringLiteral("edtPMemo"));
    m_memo->setMaxLength(100);
    m_result->setObjectName(QStringLiteral("lblResult"));
    m_result->setWordWrap(true);
    // Set by the window as it goes, not a caption.
    m_result->setProperty("noCaption", true);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataSet(m_list);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // VIPMoney has a footer sum, so the operator sees the total balance of the listed cards.
    m_grid->setColumns({{QStringLiteral("P_VIP"), QStringLiteral("会员卡号"), 110},
                        {QStringLiteral("VIPName"), QStringLiteral("会员姓名"), 90},
                        {QStringLiteral("VIPType"), QStringLiteral("卡类型"), 70},
                        {QStringLiteral("VIPClass"), QStringLiteral("会员等级"), 80},
                        {QStringLiteral("VIPStatus"), QStringLiteral("卡状态"), 70},
                        {QStringLiteral("VIPMoney"), QStringLiteral("储值余额"), 90, true, true, false, DataGrid::Footer::Sum},
                        {QStringLiteral("VIPRecord"), QStringLiteral("累计积分"), 80},
                        {QStringLiteral("VIPTotal"), QStringLiteral("消费总额"), 90, true, true},
                        {QStringLiteral("VIPSex"), QStringLiteral("性别"), 40},
                        {QStringLiteral("EndDate"), QStringLiteral("有效期至"), 90},
                        {QStringLiteral("EFD"), QStringLiteral("所属分店"), 80},
                        {QStringLiteral("Discount"), QStringLiteral("折扣"), 50}});

    auto *selection = new QGroupBox(QStringLiteral("选择会员"), this);
    m_selection = selection;
    auto *sel = new QHBoxLayout(selection);
    sel->addWidget(new QLabel(QStringLiteral("卡号从"), selection));
    sel->addWidget(m_from);
    sel->addWidget(new QLabel(QStringLiteral("到"), selection));
    sel->addWidget(m_to);
    sel->addWidget(new QLabel(QStringLiteral("会员等级"), selection));
    sel->addWidget(m_level, 1);

    auto *actions = new QHBoxLayout;
    // Returns the button so that the caller can keep it for locking. The buttons for columns,
    // printing, export and closing are not kept, which leaves them usable after a save, when the
    // result can still be printed.
    auto button = [this](QHBoxLayout *row, const char *name, const QString &text, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_listActions << button(sel, "btnSelect", QStringLiteral("选择"), [this] { SelectMembers(); });
    m_listActions << button(actions, "btnNew", QStringLiteral("添加会员"), [this] { AddOne(); });
    m_listActions << button(actions, "btnDelete", QStringLiteral("删除"), [this] { DeleteMember(); });
    m_listActions << button(actions, "btnRefresh", QStringLiteral("刷新"), [this] { Refresh(); });
    button(actions, "btnColumns", QStringLiteral("编辑显示列"), [this] { EditColumns(); });
    button(actions, "btnPrint", QStringLiteral("打印"), [this] { PrintList(); });
    button(actions, "btnExport", QStringLiteral("导出"), [this] { ExportList(); });
    actions->addStretch();

    auto *entries = new QGroupBox(QStringLiteral("充值"), this);
    auto *form = new QGridLayout(entries);
    form->addWidget(new QLabel(QStringLiteral("充值金额"), entries), 0, 0);
    form->addWidget(m_amount, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("实到金额"), entries), 0, 2);
    form->addWidget(m_credited, 0, 3);
    form->addWidget(new QLabel(QStringLiteral("充值方式"), entries), 0, 4);
    form->addWidget(m_remark, 0, 5);
    form->addWidget(new QLabel(QStringLiteral("充值分店"), entries), 1, 0);
    form->addWidget(m_branch, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("备注"), entries), 1, 2);
    form->addWidget(m_memo, 1, 3, 1, 3);
    // The amounts are locked together with the list actions, so they keep showing what was
    // credited.
    m_listActions << m_amount << m_credited;
    // The amount paid is also the amount credited until the credited amount is changed after it.
    connect(m_amount, &QLineEdit::textEdited, this, [this] { m_credited->setValue(m_amount->value()); });

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_result, 1);
    m_ok = button(bottom, "btnOk", QStringLiteral("保存(Ctrl+Enter)"), [this] { Save(); });
    button(bottom, "btnClose", QStringLiteral("关闭"), [this] { reject(); });
    // The shortcut is not tied to the button, so it has to ask for itself whether saving is still
    // possible.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (m_ok->isEnabled())
            Save();
    });
    // A double click takes the card out of the list, the same as the delete button.
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { DeleteMember(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(selection);
    layout->addLayout(actions);
    layout->addWidget(m_grid, 1);
    layout->addWidget(entries);
    layout->addLayout(bottom);
    resize(1000, 600);
}

TFrmBaseVIPMoneyPL::~TFrmBaseVIPMoneyPL() = default;

// The right is checked at the first show, whoever opens the window. Without it everything is
// locked and the list stays empty; m_allowed then also stops the methods that could be called
// without their buttons.
void TFrmBaseVIPMoneyPL::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_allowed = windowHasRight(this, FunctionCode);
    if (!m_allowed) {
        lockAfterSave();
        return;
    }
    // The level starts with no choice; kind and branch with their first entries.
    m_level->insertItem(0, QString());
    m_level->setCurrentIndex(0);
    // An empty box gets index -1, which is Qt's value for no current entry.
    m_remark->setCurrentIndex(m_remark->count() > 0 ? 0 : -1);
    m_branch->setCurrentIndex(m_branch->count() > 0 ? 0 : -1);
    Refresh();
    loadGridLayout(m_grid, objectName());
}

void TFrmBaseVIPMoneyPL::done(int result)
{
    if (m_shown)
        saveGridLayout(m_grid, objectName());
    TFrmBase::done(result);
}

QString TFrmBaseVIPMoneyPL::resultText() const
{
    return m_result->text();
}

// Copies m_cards to the grid and makes one card current. The row counts in the order of m_cards,
// and gridRow() turns it into the place where the grid shows it. A row outside the list, such as
// -1 or any row of an empty list, selects nothing.
void TFrmBaseVIPMoneyPL::showList(int currentRow)
{
    m_list->setData(m_cards);
    if (currentRow >= 0 && currentRow < cardCount()) {
        m_list->setCurrentRow(currentRow);
        m_grid->setCurrentIndex(m_grid->model()->index(m_grid->gridRow(currentRow), 0));
    }
}

// Empties the list but keeps its columns, which come from a query run for its fields. After a save
// it does nothing, because the list is then the record of what was credited. If the query fails,
// the old list stays as it was.
void TFrmBaseVIPMoneyPL::Refresh()
{
    if (m_saved)
        return;
    DataPacket empty;
    QString error;
    if (!dataModuleQuery()(BatchTopUp::EmptyListSql, {}, &empty, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    empty.rows.clear();
    m_cards = empty;
    m_result->clear();
    showList();
}

// Adds the cards that are not listed yet and returns whether there were any. Save() plans a top-up
// for each row, so a card must not appear twice. With cards 5 and 9 listed, finding 9, 12 and 12
// adds one row for 12, and the text then counts 3 cards. The last card becomes the current one.
bool TFrmBaseVIPMoneyPL::appendCards(const DataPacket &found)
{
    if (m_cards.fields.isEmpty())
        m_cards.fields = found.fields;
    // The key position is looked up in m_cards and also used for the found rows, so every query
    // that feeds the list has to return its columns in the same order.
    const int keyAt = m_cards.indexOf(QStringLiteral("Aut_ID"));
    QSet<qint64> listed;
    for (const Row &row : std::as_const(m_cards.rows))
        listed.insert(row.value(keyAt).toLongLong());
    int added = 0;
    for (const Row &row : found.rows) {
        const qint64 key = row.value(keyAt).toLongLong();
        if (listed.contains(key))
            continue;
        listed.insert(key);
        m_cards.rows << row;
        ++added;
    }
    showList(cardCount() - 1);
    m_result->setText(QStringLiteral("列表中共 %1 张会员卡。").arg(cardCount()));
    return added > 0;
}

// Adds to the list and does not replace it, so several ranges or levels can be collected one after
// the other. True means that the selection ran, even if every card found was listed already.
bool TFrmBaseVIPMoneyPL::SelectMembers()
{
    if (m_saved || !m_allowed)
        return false;
    const QString from = m_from->text().trimmed();
    const QString to = m_to->text().trimmed();
    const QString level = m_level->currentText();
    if (const int check = BatchTopUp::checkSelection(from, to, level); check != MsgNone) {
        showMessage(check);
        return false;
    }
    QVariantList params;
    const QString sql = BatchTopUp::selectionSql(from, to, level, &params);
    DataPacket found;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = dataModuleQuery()(sql, params, &found, &error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        client::ShowUnhandledError(error);
        return false;
    }
    // A selection that is too large by itself is turned away whole. When only the sum with the
    // cards already listed passes the limit, the cards are kept and the message tells the
    // operator; Save() hands the count to checkSave() again.
    if (found.rows.size() > BatchTopUp::MaxCards) {
        showMessage(MsgBatchTooMany);
        return false;
    }
    appendCards(found);
    if (cardCount() > BatchTopUp::MaxCards)
        showMessage(MsgBatchTooMany);
    return true;
}

// A negative key means no card. A key for which the query finds no row adds nothing and returns
// false without a message.
bool TFrmBaseVIPMoneyPL::AddMember(qint64 key)
{
    if (m_saved || !m_allowed || key < 0)
        return false;
    DataPacket found;
    QString error;
    if (!dataModuleQuery()(BatchTopUp::OneCardSql, {key, StoredValueCard}, &found, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    return appendCards(found);
}

void TFrmBaseVIPMoneyPL::AddOne()
{
    if (m_saved || !m_allowed)
        return;
    // The search returns a negative key when there is no card to add.
    const qint64 key = searchMember(this);
    if (key >= 0)
        AddMember(key);
}

// Takes the card out of the list only; nothing is deleted from the database. The right needs no
// test here because the list stays empty without it.
void TFrmBaseVIPMoneyPL::DeleteMember()
{
    if (m_saved || cardCount() == 0)
        return;
    // The grid can show the rows in another order than m_cards, so its row is translated first.
    // Without a current cell the row is -1 and the range test below ends the method.
    const int row = m_grid->sourceRow(m_grid->currentIndex().row());
    if (row < 0 || row >= cardCount())
        return;
    m_cards.rows.removeAt(row);
    // The next card moves up and becomes current. Removing row 4 of 5 cards selects row 3, and
    // removing the only card gives -1, which selects nothing.
    showList(qMin(row, cardCount() - 1));
    m_result->setText(QStringLiteral("列表中共 %1 张会员卡。").arg(cardCount()));
}

void TFrmBaseVIPMoneyPL::EditColumns()
{
    editGridColumns(m_grid, objectName(), this);
}

void TFrmBaseVIPMoneyPL::PrintList()
{
    // All the rows are already in memory, so nothing has to be fetched before the preview.
    GridPrinter::preview(m_grid, windowTitle(), this);
}

// SpreadsheetOut is a hook that may be empty, and the button then does nothing.
void TFrmBaseVIPMoneyPL::ExportList()
{
    // The list is the save's own choice of cards: exported only, never imported into P_VIP.
    if (TFrmBaseList::SpreadsheetOut)
        TFrmBaseList::SpreadsheetOut(this, m_grid, QStringLiteral("P_VIP"), {});
}

// The balances and points as they are now, after a save that found a card changed meanwhile.
bool TFrmBaseVIPMoneyPL::readAgain()
{
    const int keyAt = m_cards.indexOf(QStringLiteral("Aut_ID"));
    // The rows are gathered by key because the query need not return them in the order asked for.
    // m_cards is replaced only after every part has been read, so a failure halfway leaves the
    // list whole.
    QHash<qint64, Row> fresh;
    QString error;
    constexpr int Chunk = 500;
    // The keys go out in parts to keep the number of parameters in one query small: 1200 cards
    // take three queries, with 500, 500 and 200 keys.
    for (int from = 0; from < cardCount(); from += Chunk) {
        QVariantList keys;
        for (int i = from; i < qMin(cardCount(), from + Chunk); ++i)
            keys << m_cards.rows[i].value(keyAt);
        // One question mark for each key, so the last, shorter part gets a statement of its own
        // length.
        QStringList marks(keys.size(), QStringLiteral("?"));
        const QString sql = BatchTopUp::CardsAgainSql.arg(marks.join(QStringLiteral(", ")));
        DataPacket part;
        if (!dataModuleQuery()(sql, keys, &part, &error)) {
            client::ShowUnhandledError(error);
            return false;
        }
        for (const Row &row : std::as_const(part.rows))
            fresh.insert(row.value(keyAt).toLongLong(), row);
    }
    // In the list's order; a card deleted or made another type meanwhile leaves the list.
    const int typeAt = m_cards.indexOf(QStringLiteral("VIPType"));
    QList<Row> rows;
    for (const Row &row : std::as_const(m_cards.rows))
        if (const auto it = fresh.constFind(row.value(keyAt).toLongLong());
            it != fresh.cend() && client::asText(it->value(typeAt)) == StoredValueCard)
            rows << *it;
    m_cards.rows = rows;
    return true;
}

// Saves once and returns true only when every card was credited. The checks run on the list as it
// was read, and nothing is sent until all of them have passed. m_saved is set at success alone;
// after an unknown outcome it is the disabled button, tested here, that stops another try.
bool TFrmBaseVIPMoneyPL::Save()
{
    if (!m_allowed || m_saved || !m_ok->isEnabled())
        return false;
    if (!client::checkMoneyInputs(this))
        return false;
    const Currency amount = m_amount->value();
    const Currency credited = m_credited->value();
    const int check = BatchTopUp::checkSave(cardCount(), amount, golPub ? golPub->BCuAut_ID : -1,
                                            golPub ? golPub->UserAut_ID : 0);
    if (check != MsgNone) {
        showMessage(check);
        return false;
    }
    if (const int sign = checkCredited(amount, credited); sign != MsgNone) {
        showMessage(sign);
        return false;
    }
    const int numberAt = m_cards.indexOf(QStringLiteral("P_VIP"));
    const int balanceAt = m_cards.indexOf(QStringLiteral("VIPMoney"));
    // A negative amount corrects balances, but takes none below 0.
    for (int i = 0; i < cardCount(); ++i) {
        // One card that would fall below 0 stops the whole save, as the batch cannot leave it out.
        // A balance of 80 with -100 credited would give -20, so that card is made current and
        // named in the result text.
        if (checkNewBalance(client::asMoney(m_cards.rows[i].value(balanceAt)), credited) != MsgNone) {
            showList(i);
            m_result->setText(QStringLiteral("会员卡 %1 的余额不足，没有充值任何一张卡。").arg(client::asText(m_cards.rows[i].value(numberAt))));
            showMessage(MsgBalanceBelowZero);
            return false;
        }
    }

    BatchTopUp::Request request;
    request.listFields = m_cards.fields;
    request.cards = m_cards.rows;
    request.date = QDateTime::currentDateTime();
    // Cuts the time to whole seconds, so 10:15:30.457 becomes 10:15:30. The whole batch shares
    // this one date.
    request.date = QDateTime(request.date.date(), QTime(request.date.time().hour(), request.date.time().minute(),
                                                        request.date.time().second()));
    request.amount = amount;
    request.credited = credited;
    request.remark = m_remark->currentText();
    request.branch = m_branch->currentText();
    request.memo = m_memo->text();
    // As in the single top-up, the points movements go under the first branch in the box, not
    // under the chosen one.
    request.pointsBranch = m_branch->count() > 0 ? m_branch->itemText(0) : QString();
    request.operatorName = golPub ? golPub->U_Name : QString();
    request.shift = golPub ? golPub->BCAut_ID : -1;
    request.chRecordType = golPub ? golPub->CHRecordType : 0;
    request.recordMoney = golPub ? golPub->RecordMoney : 0;
    // The planner gets a function instead of finished numbers and can ask for as many as it needs.
    // The series Stock numbers rows of P_VIPMoney, and any other series numbers rows of
    // P_VIPRecord.
    request.nextNumber = [](const QString &series, QString *number, QString *error) {
        const QString table = series == QLatin1String("Stock") ? QStringLiteral("P_VIPMoney") : QStringLiteral("P_VIPRecord");
        return newBillNo(series, table, QStringLiteral("PYID"), number, error);
    };
    QString error;
    // Both queries match no row and serve only to give the planner the field lists of the two
    // tables.
    m_movementFields->Close();
    m_movementFields->CommandText = QStringLiteral("select * from P_VIPMoney where 1<>1");
    m_pointsFields->Close();
    m_pointsFields->CommandText = QStringLiteral("select * from P_VIPRecord where 1<>1");
    if (!m_movementFields->Open(&error) || !m_pointsFields->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    request.movementFields = m_movementFields->fields();
    request.pointsFields = m_pointsFields->fields();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    BatchTopUp::Plan plan;
    int refusedCard = -1;
    const bool planned = BatchTopUp::plan(request, &plan, &error, &refusedCard);
    int failedStep = -1;
    // Nothing is sent when the planning failed. The MsgSaveFailed put in for that case is never
    // shown, because the test for planned returns first.
    const int result = planned ? plan.plan.send(*DM->SocketCon, &error, &failedStep) : MsgSaveFailed;
    QApplication::restoreOverrideCursor();
    if (!planned) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (result != MsgSaved) {
        qWarning().noquote() << "batch top-up not stored:" << error;
        // Finds the card behind the step that failed. If step 7 failed and cardOfStep[7] is 2, the
        // third card of the list is named. A step outside the list, including the -1 it starts
        // with, points to no card, and then the text speaks of all cards in general.
        const int card = failedStep >= 0 && failedStep < plan.cardOfStep.size() ? plan.cardOfStep[failedStep] : -1;
        if (card >= 0) {
            const QString number = client::asText(m_cards.rows[card].value(numberAt));
            m_result->setText(QStringLiteral("会员卡 %1 没有能充值（可能刚在别处改过），所有会员卡都没有充值。"
                                             "列表已重新读取，可以再次保存。").arg(number));
        } else if (result != client::SaveOutcomeUnknown) {
            m_result->setText(QStringLiteral("所有会员卡都没有充值。"));
        }
        showMessage(result);
        // The window is locked here because a second save could credit every card twice if the
        // first one did reach the database.
        if (result == client::SaveOutcomeUnknown) {
            lockAfterSave();
            return false;
        }
        // The shift was the obstacle, not the cards, so the session reads its shift again and the
        // list stays as it is.
        if (result == MsgNoShift) {
            if (golPub && !golPub->LoadPosShift(&error))
                client::ShowUnhandledError(error);
            return false;
        }
        // The balances as they are now, so that saving again tops up from them.
        if (readAgain()) {
            int again = -1;
            if (card >= 0) {
                // readAgain() may have shortened the list, so the old index no longer has to fit.
                // The key is taken from request.cards, which still has the order that was sent,
                // and is then looked up in the new list. A card that has left the list gives -1.
                const qint64 key = request.cards[card].value(m_cards.indexOf(QStringLiteral("Aut_ID"))).toLongLong();
                for (int i = 0; i < cardCount(); ++i)
                    if (m_cards.rows[i].value(m_cards.indexOf(QStringLiteral("Aut_ID"))).toLongLong() == key)
                        again = i;
            }
            showList(again);
        }
        return false;
    }
    // What was stored, as the list shows it: the balances, and the points when top-ups earn them.
    const int earnedAt = m_cards.indexOf(QStringLiteral("VIPRecord"));
    const int availableAt = m_cards.indexOf(QStringLiteral("VIPNoRecord"));
    // The new values are computed from the balances the save started from instead of being read
    // again. This works because the batch went through with just these inputs, and it must use the
    // same settings as the request. The points columns change only when the top-up earns points.
    for (Row &row : m_cards.rows) {
        TopUpInput one;
        one.balance = client::asMoney(row.value(balanceAt));
        one.pointsEarned = client::asMoney(row.value(earnedAt));
        one.pointsAvailable = client::asMoney(row.value(availableAt));
        one.amount = amount;
        one.credited = credited;
        one.chRecordType = request.chRecordType;
        one.recordMoney = request.recordMoney;
        try {
            const TopUpAmounts after = computeTopUp(one);
            row[balanceAt] = QVariant::fromValue(after.totalMoney);
            if (after.earnsPoints) {
                row[earnedAt] = QVariant::fromValue(after.newPointsEarned);
                row[availableAt] = QVariant::fromValue(after.newPointsAvailable);
            }
        } catch (const std::exception &) {
            // Planned the same way a moment ago: cannot overflow here.
        }
    }
    showList();
    // From here on selecting, adding, deleting and refreshing return at once, so the list keeps
    // showing exactly the cards that were credited.
    m_saved = true;
    lockAfterSave();
    m_result->setText(QStringLiteral("已给 %1 张会员卡各充值 %2。").arg(cardCount()).arg(credited.toString()));
    showMessage(MsgSaved);
    return true;
}

// Used after a save, after an unknown outcome and when the operator lacks the right. Nothing in
// this class enables the controls again, so another batch needs a new window. The remark, branch,
// memo and save button are not in m_listActions and are therefore locked separately.
void TFrmBaseVIPMoneyPL::lockAfterSave()
{
    m_selection->setEnabled(false);
    for (QWidget *w : std::as_const(m_listActions))
        w->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(m_remark), static_cast<QWidget *>(m_branch),
                       static_cast<QWidget *>(m_memo), static_cast<QWidget *>(m_ok)})
        w->setEnabled(false);
}
