/*
 * Makes member cards in bulk: the form's entries drive a search for free card numbers, the numbers
 * found become rows of a local data set, and Save turns those rows into one plan for the server.
 * Until then the cards exist in the grid alone, and m_generated marks that they would be lost. The
 * search runs under a nested event loop, so the window stays alive meanwhile; m_search is set for
 * that time, and the actions that would disturb the run test it first. Reopen must come before the
 * rows are filled in, because it supplies the fields they are built from.
 */
#include "UBaseVIPCreate.h"

#include "BatchCardSearch.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/BaseTypeCategory.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Prompts.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/UnhandledError.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace member;

namespace {

// The condition is never true, so the query brings the columns of P_VIP without any of its cards;
// the generated rows take their field names and types from it.
const QString RowsQuery = QStringLiteral("select * from P_VIP where 1<>1");

// The entries take two decimals.
MoneyEdit *moneyBox(const char *name, const Currency &value, QWidget *parent)
{
    auto *box = new MoneyEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setDecimals(2);
    box->setValue(value);
    return box;
}

// Reads the first column of a query as text. A failure is shown and gives an empty list, so the
// box it fills stays empty and the window remains usable.
QStringList column(const QString &sql, const QVariantList &params)
{
    DataPacket p;
    QString error;
    QStringList out;
    if (!dataModuleQuery()(sql, params, &p, &error)) {
        client::ShowUnhandledError(error);
        return out;
    }
    for (const auto &row : p.rows)
        out << row.value(0).toString();
    return out;
}

} // namespace

TFrmBaseVIPCreate::TFrmBaseVIPCreate(QWidget *parent)
    : TFrmBase(parent)
    , m_rows(new TRemoteDataSet(DM, QStringLiteral("DPSQL1"), this))
    , m_grid(new DataGrid(this))
    , m_type(new QComboBox(this))
    , m_level(new QComboBox(this))
    , m_discount(moneyBox("edtDiscount", Currency::fromInt(1), this))
    , m_balance(moneyBox("edtVIPMoney", Currency(), this))
    , m_uses(moneyBox("edtVIPTimes", Currency(), this))
    , m_limited(new QCheckBox(QStringLiteral("有效期限制"), this))
    , m_end(new QDateEdit(this))
    , m_prefix(new QLineEdit(this))
    , m_start(new QLineEdit(this))
    , m_count(new QSpinBox(this))
    , m_skip(new QCheckBox(QStringLiteral("跳过含有以下字符的卡号"), this))
    , m_skip1(new QLineEdit(QStringLiteral("4"), this))
    , m_skip2(new QLineEdit(QStringLiteral("7"), this))
{
    setObjectName(QStringLiteral("FrmBaseVIPCreate"));
    setWindowTitle(QStringLiteral("批量制卡"));
    m_type->setObjectName(QStringLiteral("cbVIPType"));
    m_level->setObjectName(QStringLiteral("cbVIPClass"));
    m_limited->setObjectName(QStringLiteral("chkXQ"));
    m_end->setObjectName(QStringLiteral("dtEndDate"));
    m_prefix->setObjectName(QStringLiteral("edtPrefix"));
    m_start->setObjectName(QStringLiteral("edtStart"));
    // An empty text passes too. Eighteen digits fit a signed 64-bit integer, whose largest value
    // has nineteen.
    m_start->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,18}")), m_start));
    m_count->setObjectName(QStringLiteral("spCount"));
    m_count->setRange(0, BatchCardRules::MaxCount);
    m_count->setValue(10);
    m_skip->setObjectName(QStringLiteral("chkSkip"));
    m_skip1->setObjectName(QStringLiteral("edtSkip1"));
    m_skip2->setObjectName(QStringLiteral("edtSkip2"));
    // The lowest date stands for "no end date".
    m_end->setMinimumDate(QDate(1900, 1, 1));
    // The text is a space because QDateEdit takes an empty special value text as none and would
    // show 1900-01-01 instead.
    m_end->setSpecialValueText(QStringLiteral(" "));
    m_end->setDate(m_end->minimumDate());
    m_end->setCalendarPopup(true);
    m_discount->setRange(Currency(), Currency::fromInt(1));
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataSet(m_rows);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("卡类型"), m_type);
    form->addRow(QStringLiteral("会员等级"), m_level);
    form->addRow(QStringLiteral("折扣"), m_discount);
    form->addRow(QStringLiteral("初始金额"), m_balance);
    form->addRow(QStringLiteral("次数"), m_uses);
    form->addRow(m_limited, m_end);
    form->addRow(QStringLiteral("卡号前缀"), m_prefix);
    form->addRow(QStringLiteral("起始卡号"), m_start);
    form->addRow(QStringLiteral("生成数量"), m_count);
    auto *skips = new QHBoxLayout;
    skips->addWidget(m_skip1);
    skips->addWidget(m_skip2);
    form->addRow(m_skip, skips);

    auto *buttons = new QHBoxLayout;
    // With autoDefault off, QDialog does not make any of these buttons the one that Enter in an
    // entry box presses.
    auto button = [&](const char *name, const QString &text, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button("btnGenerate", QStringLiteral("生成"), [this] { GenerateCards(); });
    // The helper returns nothing, so the button is fetched by its object name; both names must
    // agree, or GenerateCards would disable a null pointer.
    m_generate = findChild<QPushButton *>(QStringLiteral("btnGenerate"));
    button("btnDelete", QStringLiteral("删除"), [this] { DeleteRow(); });
    button("btnRefresh", QStringLiteral("刷新"), [this] { Refresh(); });
    button("btnColumns", QStringLiteral("显示列"), [this] { EditColumns(); });
    buttons->addStretch();
    button("btnOk", QStringLiteral("保存(Ctrl+Enter)"), [this] {
        if (Save())
            accept();
    });
    // Same path as the save button: the window closes when Save returns true and otherwise stays
    // open with its rows.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (Save())
            accept();
    });
    button("btnClose", QStringLiteral("关闭"), [this] { reject(); });

    auto *top = new QHBoxLayout;
    top->addLayout(form);
    top->addWidget(m_grid, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(960, 520);

    connect(m_type, &QComboBox::currentTextChanged, this, [this] { cardTypeChanged(); });
    // Called once by hand, since the still empty type box has sent no signal; it leaves the
    // balance box disabled until a stored-value card is chosen.
    cardTypeChanged();
}

void TFrmBaseVIPCreate::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // The server is read once the window shows, not when it is made.
    if (m_opened)
        return;
    // Set before the server is read, so another show event cannot fill the lists a second time;
    // addItems appends and would double the entries.
    m_opened = true;
    fillLists();
    cardTypeChanged();
    Reopen();
    loadGridLayout(m_grid, objectName());
}

void TFrmBaseVIPCreate::EditColumns()
{
    editGridColumns(m_grid, objectName(), this);
}

TFrmBaseVIPCreate::~TFrmBaseVIPCreate() = default;

void TFrmBaseVIPCreate::fillLists()
{
    if (!DM)
        return;
    QStringList types = column(QStringLiteral("select FieldTitle from S_Dit where FieldName = ? order by Aut_ID"),
                               {QStringLiteral("VIPtype")});
    // Entries that isCardType refuses never reach the box, and as it is not editable they cannot
    // be chosen for a batch.
    types.removeIf([](const QString &type) { return !books::isCardType(type); });
    m_type->addItems(types);
    // The category under which the levels are filed has a name that is itself looked up, so the
    // query takes it as a parameter.
    const QString levels = golPub ? client::categoryName(*golPub, 0) : QString();
    m_level->addItems(column(QStringLiteral("select TName from B_BaseType where BType = ? order by Aut_ID"), {levels}));
}

void TFrmBaseVIPCreate::cardTypeChanged()
{
    // Only a stored-value card starts with a balance.
    const bool stored = m_type->currentText() == StoredValueCard;
    // Disabling the box is not enough, because entries() reads it regardless. If 100 was typed for
    // a stored-value card and the type is then changed, the 100 is reset here and does not go onto
    // the new cards.
    if (!stored)
        m_balance->setValue(Currency());
    m_balance->setEnabled(stored);
}

// Copies the form into plain values. GenerateCards takes one copy and uses it for the check, the
// search and the rows, so all three work from the same entries.
BatchCardEntries TFrmBaseVIPCreate::entries() const
{
    BatchCardEntries e;
    e.cardType = m_type->currentText();
    e.level = m_level->currentText();
    // An empty box is full price, never a discount of 0 (the box refuses anything outside 0 to 1).
    e.discount = m_discount->isEmpty() ? Currency::fromInt(1) : m_discount->value();
    e.balance = m_balance->value();
    e.uses = m_uses->value();
    e.validityLimited = m_limited->isChecked();
    // At the minimum date the box shows blank, and endDate keeps its default.
    if (m_end->date() != m_end->minimumDate())
        e.endDate = m_end->date();
    e.prefix = m_prefix->text();
    e.start = m_start->text();
    e.count = m_count->value();
    e.skip = m_skip->isChecked();
    e.skip1 = m_skip1->text();
    e.skip2 = m_skip2->text();
    return e;
}

void TFrmBaseVIPCreate::Refresh()
{
    if (m_search || !mayDiscard())
        return;
    Reopen();
}

// Drops the listed rows without asking, so callers go through mayDiscard first. Afterwards the set
// is open and empty, with the fields of P_VIP; without DM it stays closed.
void TFrmBaseVIPCreate::Reopen()
{
    m_generated = false;
    m_rows->Close();
    m_rows->CommandText = RowsQuery;
    QString error;
    if (DM && !m_rows->Open(&error))
        client::ShowUnhandledError(error);
}

// Returns true when the search found the whole count. False does not mean an empty grid: a search
// that was stopped or ran out of numbers still lists what it found, and Save can store it.
bool TFrmBaseVIPCreate::GenerateCards()
{
    // A press while a run goes on is not a second run.
    if (m_search)
        return false;
    if (!client::checkMoneyInputs(this))
        return false;
    if (!mayDiscard())
        return false;
    // Comes before the check, so entries that are refused also clear the former batch from the
    // grid.
    Reopen();
    const BatchCardEntries e = entries();
    // A result of 0 means the entries are in order; any other value is the number of the message
    // to show.
    if (const int code = BatchCardRules::check(e)) {
        showMessage(code);
        return false;
    }
    if (!DM)
        return false;

    member::BatchCardSearch search(e, {DM->host(), DM->port(), DM->token(), DM->SocketCon->usesTls(), DM->SocketCon->pinnedFingerprint()});
    // Points to a local object, so it must be null again before this method returns. There is no
    // way out between here and the reset after the loop.
    m_search = &search;
    m_generate->setEnabled(false);
    QProgressDialog progress(QStringLiteral("正在查找可用的会员卡号……"), QStringLiteral("停止"), 0, e.count, this);
    progress.setObjectName(QStringLiteral("dlgProgress"));
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Found numbers can reach the maximum before the search reports finished; with these two
    // switched off the dialog does not close or reset itself at that moment.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    connect(&search, &BatchCardSearch::progress, &progress, [&progress](int found, qint64 examined) {
        progress.setValue(found);
        progress.setLabelText(QStringLiteral("已找到 %1 个可用卡号，已查看 %2 个号码……").arg(found).arg(examined));
    });
    // Cancelling asks the search to stop but does not leave the loop; that waits for finished,
    // after which the numbers found so far can be read.
    connect(&progress, &QProgressDialog::canceled, &search, &BatchCardSearch::stop);
    QEventLoop loop;
    // Connected before start, so that the end of a very short search is not missed and the loop
    // left waiting.
    connect(&search, &BatchCardSearch::finished, &loop, &QEventLoop::quit);
    search.start();
    loop.exec();
    progress.close();
    m_search = nullptr;
    m_generate->setEnabled(true);

    const QStringList numbers = search.numbers();
    const QString branch = golPub ? golPub->F_ID : QString();
    // All rows in at once: the grid is told once, not once a row (thousands of rows took minutes).
    DataPacket generated;
    generated.fields = m_rows->fields();
    generated.rows.reserve(numbers.size());
    for (const QString &number : numbers) {
        const QVariantMap values = BatchCardRules::cardValues(e, number, branch);
        // Cells start as null, and those cardValues does not name stay so; Save leaves null cells
        // out of the card.
        Row row(generated.fields.size());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const int i = m_rows->fieldIndex(it.key());
            bool ok = false;
            if (i >= 0)
                row[i] = coerceValue(it.value(), generated.fields.at(i).type, &ok);
            // One value without a matching field or with an unfit type gives up the whole batch.
            // Nothing has reached m_rows yet, so the grid stays empty and m_generated stays false.
            if (i < 0 || !ok) {
                client::ShowUnhandledError(QStringLiteral("生成的会员卡 %1 无法填入字段 %2（值 %3）")
                                               .arg(number, it.key(), it.value().toString()));
                return false;
            }
        }
        generated.rows << row;
    }
    // Done before the outcome is looked at, so that a partial result is listed as well.
    m_rows->setData(generated);
    m_generated = !numbers.isEmpty();
    switch (search.outcome()) {
    case BatchCardRules::Outcome::Done:
        return true;
    case BatchCardRules::Outcome::BadStart:
        showMessage(2037);
        return false;
    case BatchCardRules::Outcome::NoCandidate:
    case BatchCardRules::Outcome::Stopped: {
        // What was found stays listed; the rest cannot be numbered with these entries, or the
        // operator stopped looking.
        const QString code = search.outcome() == BatchCardRules::Outcome::Stopped ? QStringLiteral("2132")
                                                                                   : QStringLiteral("2131");
        QString text = golPub ? golPub->ReadLanguageText(QStringLiteral("china"), code) : code;
        // The text may lack the place for the count, as when golPub is missing and the bare code
        // stands in; QString::arg would then log a warning.
        if (text.contains(QLatin1String("%1")))
            text = text.arg(numbers.size());
        Prompts::information(text, this);
        return false;
    }
    case BatchCardRules::Outcome::LookupFailed:
        client::ShowUnhandledError(search.error());
        return false;
    }
    return false;
}

// Deleting all generated rows by hand also ends the unsaved state, so closing no longer asks.
bool TFrmBaseVIPCreate::hasUnsavedCards() const
{
    return m_generated && m_rows->Active() && !m_rows->isEmpty();
}

// The question is put only when there are unsaved cards; true means the rows may be dropped.
bool TFrmBaseVIPCreate::mayDiscard()
{
    return !hasUnsavedCards() || askMessage(2129);
}

void TFrmBaseVIPCreate::reject()
{
    // While a search runs, closing means stopping it. The window must stay, because GenerateCards
    // is still in its loop with the search and the dialog on its stack; a second close then
    // leaves.
    if (m_search) {
        m_search->stop();
        return;
    }
    if (!mayDiscard())
        return;
    // Asked once: the rows are given up now.
    m_rows->cancelUpdates();
    TFrmBase::reject();
}

// Takes the current row out of the local set, so Save, which reads the set afresh, does not create
// that card.
void TFrmBaseVIPCreate::DeleteRow()
{
    if (!m_rows->isEmpty())
        m_rows->deleteRow();
}

// True means nothing is left to store, also when there was nothing to begin with, so the save
// button then simply closes the window. On false the rows stay in the grid.
bool TFrmBaseVIPCreate::Save()
{
    if (m_search)
        return false;
    if (!hasUnsavedCards())
        return true;
    QList<QVariantMap> cards;
    const DataPacket rows = m_rows->data();
    for (const auto &row : rows.rows) {
        QVariantMap card;
        for (int i = 0; i < rows.fields.size() && i < row.size(); ++i)
            if (!row.at(i).isNull())
                card.insert(rows.fields.at(i).name, row.at(i));
        card.remove(QStringLiteral("Aut_ID"));
        cards << card;
    }
    // Initial amounts are money taken: as for a single new card, only in this operator's open shift.
    const bool withMoney = std::any_of(cards.cbegin(), cards.cend(), [](const QVariantMap &card) {
        // A card without an amount yields a default Currency, which is not above zero; a single
        // card with money is enough to require the shift.
        return card.value(QStringLiteral("VIPMoney")).value<Currency>() > Currency();
    });
    if (withMoney) {
        // -1 stands for no open shift and also covers a missing golPub, so golPub can be used
        // without a test further down.
        const int shiftOperator = golPub ? golPub->BCuAut_ID : -1;
        if (shiftOperator == -1) {
            showMessage(MsgNoShift);
            return false;
        }
        if (shiftOperator != golPub->UserAut_ID) {
            showMessage(MsgShiftOfOther);
            return false;
        }
    }
    QString error;
    DataPacket movementFields;
    // Read for its columns alone, as with RowsQuery; the plan needs them to build the money
    // movements.
    if (!dataModuleQuery(QStringLiteral("DPSQL2"))(QStringLiteral("select * from P_VIPMoney where 1<>1"), {},
                                                   &movementFields, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    BatchCardRules::Movement movement;
    movement.fields = movementFields.fields;
    movement.date = QDateTime::currentDateTime();
    movement.operatorName = golPub ? golPub->U_Name : QString();
    movement.shift = golPub ? golPub->BCAut_ID : -1;
    // Handed over as a function, so the numbers are drawn while the plan is built and in the count
    // it asks for.
    movement.movementNos = [](int count, QStringList *numbers, QString *error) {
        return newBillNos(QStringLiteral("Stock"), QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), count, numbers,
                          error);
    };
    client::SavePlan plan;
    if (!BatchCardRules::plan(m_rows->fields(), cards, movement, &plan, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    // The operator sees the message for the returned code, while the error text goes to the log.
    const int code = plan.send(*DM->SocketCon, &error);
    if (!error.isEmpty())
        qWarning().noquote() << "batch creation not stored:" << error;
    showMessage(code);
    if (code != MsgSaved)
        return false;
    // The stored rows become the set's unchanged state. With m_generated cleared, closing does not
    // ask about them and another Save returns at once instead of sending the same cards again.
    m_rows->mergeChangeLog();
    m_generated = false;
    return true;
}
