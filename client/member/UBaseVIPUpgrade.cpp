/*
 * Edits the upgrade rules (P_VIPUpgrade) on one page and the single row of points rules
 * (P_VIPRule) on the other. Each page has its own dataset, where changes collect until Save sends
 * those of the page shown; a deleted rule is sent at once. The rule entries follow the dataset's
 * current row through a FieldBinder, while the points entries are copied by showPointsRules and
 * pointsEdited. The first show fills the pick lists, then reads both datasets.
 */
#include "UBaseVIPUpgrade.h"

#include "FieldBinder.h"
#include "MemberSettlement.h"
#include "MemberUi.h"
#include "MemberValues.h"

#include "client/core/ClientValues.h"
#include "client/core/GridPrinter.h"
#include "client/core/MoneyEdit.h"
#include "client/core/Prompts.h"
#include "client/core/SavePlan.h"
#include "client/core/UBaseList.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridLayoutStore.h"

#include <QButtonGroup>
#include <functional>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace member;

namespace {

// An entry for points or amounts without decimals, from 0 to 100,000,000. The parent owns it; the
// constructor passes the window, and the layouts on the points page take the entries over later.
MoneyEdit *wholeNumber(const char *name, QWidget *parent)
{
    auto *e = new MoneyEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setDecimals(0);
    e->setRange(Currency(), Currency::fromInt(100000000));
    return e;
}

} // namespace

TFrmBaseVIPUpgrade::TFrmBaseVIPUpgrade(QWidget *parent)
    : TFrmBase(parent)
    , m_rules(new TRemoteDataSet(DM, QStringLiteral("DPSQL1"), this))
    , m_points(new TRemoteDataSet(DM, QStringLiteral("DPSQL2"), this))
    , m_grid(new DataGrid(this))
    , m_pages(new QTabWidget(this))
    , m_type(new QComboBox(this))
    , m_level(new QComboBox(this))
    , m_recordMoney(wholeNumber("edtRecordMoney", this))
    , m_perMember(wholeNumber("edtResumeVIPRecord", this))
    , m_step(wholeNumber("edtVIPRecord", this))
    , m_perStep(wholeNumber("edtVIPAddRecord", this))
    , m_chRecordType(new QButtonGroup(this))
    , m_resumeType(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("FrmBaseVIPUpgrade"));
    setWindowTitle(QStringLiteral("升级设置"));
    m_pages->setObjectName(QStringLiteral("pcUpgrade"));

    // The rules: the grid shows them, the entries below edit the one chosen.
    auto *rulesPage = new QWidget(m_pages);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setDataSet(m_rules);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Points, not money: no currency sign.
    m_grid->setColumns({{QStringLiteral("RecordTotal"), QStringLiteral("升级所需积分"), 100},
                        {QStringLiteral("VIPType"), QStringLiteral("卡类型"), 100},
                        {QStringLiteral("VIPClass"), QStringLiteral("会员等级"), 100},
                        {QStringLiteral("Discount"), QStringLiteral("折扣"), 70},
                        {QStringLiteral("Remark"), QStringLiteral("备注"), 200}});
    auto *ruleBox = new QGroupBox(QStringLiteral("当前规则"), rulesPage);
    ruleBox->setObjectName(QStringLiteral("gbRule"));
    auto *recordTotal = new MoneyEdit(ruleBox);
    recordTotal->setObjectName(QStringLiteral("edtRecordTotal"));
    recordTotal->setDecimals(2);
    recordTotal->setProperty("dataField", QStringLiteral("RecordTotal"));
    // The initialiser list gave this list the window as parent; it must move into the box, because
    // the binder below is given only the box that holds its entries.
    m_type->setParent(ruleBox);
    m_type->setObjectName(QStringLiteral("cbVIPType"));
    m_type->setProperty("dataField", QStringLiteral("VIPType"));
    m_level->setParent(ruleBox);
    m_level->setObjectName(QStringLiteral("cbVIPClass"));
    m_level->setProperty("dataField", QStringLiteral("VIPClass"));
    auto *discount = new MoneyEdit(ruleBox);
    discount->setObjectName(QStringLiteral("edtDiscount"));
    discount->setDecimals(2);
    discount->setRange(Currency(), Currency::fromInt(1));
    discount->setProperty("dataField", QStringLiteral("Discount"));
    auto *remark = new QLineEdit(ruleBox);
    remark->setObjectName(QStringLiteral("edtRemark"));
    remark->setProperty("dataField", QStringLiteral("Remark"));
    auto *ruleForm = new QGridLayout(ruleBox);
    ruleForm->addWidget(new QLabel(QStringLiteral("升级所需积分"), ruleBox), 0, 0);
    ruleForm->addWidget(recordTotal, 0, 1);
    ruleForm->addWidget(new QLabel(QStringLiteral("卡类型"), ruleBox), 0, 2);
    ruleForm->addWidget(m_type, 0, 3);
    ruleForm->addWidget(new QLabel(QStringLiteral("会员等级"), ruleBox), 0, 4);
    ruleForm->addWidget(m_level, 0, 5);
    ruleForm->addWidget(new QLabel(QStringLiteral("折扣"), ruleBox), 1, 0);
    ruleForm->addWidget(discount, 1, 1);
    ruleForm->addWidget(new QLabel(QStringLiteral("备注"), ruleBox), 1, 2);
    ruleForm->addWidget(remark, 1, 3, 1, 3);
    // The two lists were made before the box: Tab goes through the rule as it reads.
    setTabOrder(recordTotal, m_type);
    setTabOrder(m_type, m_level);
    setTabOrder(m_level, discount);
    setTabOrder(discount, remark);
    m_ruleEntry = new FieldBinder(m_rules, ruleBox, this);
    connect(m_rules, &ClientDataSet::currentChanged, this, [this] { m_ruleEntry->load(); });
    connect(m_rules, &ClientDataSet::dataReset, this, [this] { m_ruleEntry->load(); });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &index) {
        // The grid can be sorted, so its row number is first turned into the dataset's. The test
        // against the current row ends the round when the dataset itself caused the selection to
        // move.
        const int row = m_grid->sourceRow(index.row());
        if (row >= 0 && row != m_rules->currentRow()) {
            // Values typed for the row being left are posted before the current row changes.
            if (m_rules->state() != ClientDataSet::State::Browse)
                m_rules->post();
            m_rules->setCurrentRow(row);
        }
    });
    auto *rulesLayout = new QVBoxLayout(rulesPage);
    rulesLayout->addWidget(m_grid, 1);
    rulesLayout->addWidget(ruleBox);
    m_pages->addTab(rulesPage, QStringLiteral("升级规则"));

    // The points rules.
    auto *pointsPage = new QWidget(m_pages);
    pointsPage->setObjectName(QStringLiteral("pagePoints"));
    auto *pointsForm = new QVBoxLayout(pointsPage);
    auto *money = new QHBoxLayout;
    // The sentence on screen gives the amount spent or topped up that earns 1 point: with 10
    // entered, 10 yuan earn 1 point.
    money->addWidget(new QLabel(QStringLiteral("每消费（充值）金额"), pointsPage));
    money->addWidget(m_recordMoney);
    money->addWidget(new QLabel(QStringLiteral("元积 1 分"), pointsPage));
    money->addStretch();
    pointsForm->addLayout(money);
    auto *storedBox = new QGroupBox(QStringLiteral("储值卡积分规则"), pointsPage);
    auto *storedLayout = new QHBoxLayout(storedBox);
    auto *onSale = new QRadioButton(QStringLiteral("消费时积分"), storedBox);
    onSale->setObjectName(QStringLiteral("rbConsume"));
    auto *onTopUp = new QRadioButton(QStringLiteral("储值时积分"), storedBox);
    onTopUp->setObjectName(QStringLiteral("rbTopUp"));
    // The button ids are the values stored in CHRecordType, and showPointsRules picks the button
    // by them: 0 for points on a sale, 1 for points on a top-up.
    m_chRecordType->addButton(onSale, 0);
    m_chRecordType->addButton(onTopUp, 1);
    storedLayout->addWidget(onSale);
    storedLayout->addWidget(onTopUp);
    storedLayout->addStretch();
    pointsForm->addWidget(storedBox);
    auto *resumeBox = new QGroupBox(QStringLiteral("介绍会员积分规则"), pointsPage);
    auto *resumeLayout = new QGridLayout(resumeBox);
    // Each choice reads as a sentence with its entries inside it.
    auto *perMember = new QRadioButton(QStringLiteral("每推荐一位会员积"), resumeBox);
    perMember->setObjectName(QStringLiteral("rbPerMember"));
    auto *perStep = new QRadioButton(QStringLiteral("会员积"), resumeBox);
    perStep->setObjectName(QStringLiteral("rbPerStep"));
    m_resumeType->addButton(perMember, 0);
    m_resumeType->addButton(perStep, 1);
    auto *perMemberUnit = new QLabel(QStringLiteral("分"), resumeBox);
    perMemberUnit->setObjectName(QStringLiteral("lblPerMemberUnit"));
    auto *stepUnit = new QLabel(QStringLiteral("分 介绍会员积"), resumeBox);
    stepUnit->setObjectName(QStringLiteral("lblStepUnit"));
    auto *perStepUnit = new QLabel(QStringLiteral("分"), resumeBox);
    perStepUnit->setObjectName(QStringLiteral("lblPerStepUnit"));
    resumeLayout->addWidget(perMember, 0, 0);
    resumeLayout->addWidget(m_perMember, 0, 1);
    resumeLayout->addWidget(perMemberUnit, 0, 2, 1, 3);
    // The second row reads: when a member earns m_step points, the introducing member earns
    // m_perStep. With 100 and 5 entered, 100 points bring the introducer 5.
    resumeLayout->addWidget(perStep, 1, 0);
    resumeLayout->addWidget(m_step, 1, 1);
    resumeLayout->addWidget(stepUnit, 1, 2);
    resumeLayout->addWidget(m_perStep, 1, 3);
    resumeLayout->addWidget(perStepUnit, 1, 4);
    resumeLayout->setColumnStretch(5, 1);
    pointsForm->addWidget(resumeBox);
    pointsForm->addStretch();
    m_pages->addTab(pointsPage, QStringLiteral("积分规则"));
    // textEdited and idClicked report what the operator does, not values set by code, so filling
    // the entries from the dataset is not taken for a change.
    for (MoneyEdit *e : {m_recordMoney, m_perMember, m_step, m_perStep})
        connect(e, &QLineEdit::textEdited, this, [this] { pointsEdited(); });
    connect(m_chRecordType, &QButtonGroup::idClicked, this, [this] { pointsEdited(); });
    connect(m_resumeType, &QButtonGroup::idClicked, this, [this] { pointsEdited(); });

    auto *actions = new QWidget(this);
    m_ruleActions = actions;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    auto *bottom = new QHBoxLayout;
    auto button = [this](QHBoxLayout *row, const char *name, const QString &text, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // In a dialog, Enter would otherwise press an auto-default button while the operator is
        // typing in an entry.
        b->setAutoDefault(false);
        row->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    };
    button(actionRow, "btnNew", QStringLiteral("新增(Ctrl+N)"), [this] { NewRule(); });
    button(actionRow, "btnDelete", QStringLiteral("删除"), [this] { DeleteRule(); });
    button(actionRow, "btnRefresh", QStringLiteral("刷新"), [this] { Refresh(); });
    button(actionRow, "btnPrint", QStringLiteral("打印"), [this] { PrintList(); });
    button(actionRow, "btnExport", QStringLiteral("导出"), [this] { ExportList(); });
    button(actionRow, "btnColumns", QStringLiteral("编辑显示列"), [this] { EditColumns(); });
    bottom->addWidget(actions);
    bottom->addStretch();
    button(bottom, "btnOk", QStringLiteral("保存(Ctrl+Enter)"), [this] { Save(); });
    button(bottom, "btnClose", QStringLiteral("关闭"), [this] { reject(); });
    connect(ctrlEnter, &QAction::triggered, this, [this] { Save(); });
    // The shortcut also reaches the points page, where the button for a new rule is hidden, so the
    // page is tested here.
    connect(CtrlN, &QAction::triggered, this, [this] {
        if (m_pages->currentIndex() == 0)
            NewRule();
    });
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int page) { m_ruleActions->setVisible(page == 0); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);
    resize(820, 560);
}

TFrmBaseVIPUpgrade::~TFrmBaseVIPUpgrade() = default;

void TFrmBaseVIPUpgrade::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimising. It and any
    // later show are skipped: reading again would replace what the operator has not saved.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_pages->setCurrentIndex(0);
    fillPickLists();
    Refresh();
    loadGridLayout(m_grid, objectName());
    readPointsRules();
}

// accept, reject and the close button all pass through here, so the column layout is kept
// whichever way the window closes. A window never shown has not loaded its stored layout, and
// saving then would put the default columns over it.
void TFrmBaseVIPUpgrade::done(int result)
{
    if (m_shown)
        saveGridLayout(m_grid, objectName());
    TFrmBase::done(result);
}

// Each list starts with an empty item, so a rule can leave the type or level open. If a query
// fails, its list keeps just that item and the other list is still filled.
void TFrmBaseVIPUpgrade::fillPickLists()
{
    auto fill = [](QComboBox *combo, const QString &sql, const std::function<bool(const QString &)> &offered) {
        DataPacket p;
        QString error;
        combo->clear();
        combo->addItem(QString());
        if (!dataModuleQuery()(sql, {}, &p, &error)) {
            client::ShowUnhandledError(error);
            return;
        }
        for (const Row &row : std::as_const(p.rows))
            if (offered(client::asText(row.value(0))))
                combo->addItem(client::asText(row.value(0)));
    };
    // A rule gives only a card type the books know.
    fill(m_type, QStringLiteral("Select distinct FieldTitle from S_Dit where FieldName='VIPtype'"), books::isCardType);
    fill(m_level, QStringLiteral("Select distinct TName from B_BaseType where BType='会员等级'"),
         [](const QString &) { return true; });
}

// Page 0 is the rules, page 1 the points; Save, Ctrl+N and the visibility of the list buttons rely
// on these numbers.
void TFrmBaseVIPUpgrade::showRulesPage(bool rules)
{
    m_pages->setCurrentIndex(rules ? 0 : 1);
}

void TFrmBaseVIPUpgrade::Refresh()
{
    m_grid->clearSort();
    m_rules->Close();
    m_rules->CommandText = QStringLiteral("select * from P_VIPUpgrade");
    QString error;
    if (!m_rules->Open(&error))
        client::ShowUnhandledError(error);
    m_ruleEntry->applyFieldSizes();
    m_ruleEntry->load();
}

// A rule still being edited is posted first, and if that fails no row is added. The new row exists
// only in the dataset until Save sends it.
bool TFrmBaseVIPUpgrade::NewRule()
{
    if (!m_rules->Active())
        return false;
    if (m_rules->state() != ClientDataSet::State::Browse && !m_rules->post())
        return false;
    if (!m_rules->append())
        return false;
    m_rules->setValue(QStringLiteral("Discount"), QVariant::fromValue(Currency::fromInt(1)));
    // Loaded after setValue, so that the entry shows the preset discount of 1.
    m_ruleEntry->load();
    if (QWidget *first = m_ruleEntry->widget(QStringLiteral("RecordTotal")))
        first->setFocus();
    return true;
}

// The question comes last in the test, so it is not asked when there is nothing to delete. The
// deletion goes to the server at once, without waiting for Save.
bool TFrmBaseVIPUpgrade::DeleteRule()
{
    if (!m_rules->Active() || m_rules->isEmpty() || !askMessage(1034))
        return false;
    m_rules->deleteRow();
    QString error;
    if (m_rules->ApplyUpdates(&error) != 0) {
        qWarning().noquote() << "upgrade rule not deleted:" << error;
        if (m_rules->OutcomeUnknown()) {
            showMessage(client::SaveOutcomeUnknown);
            return false;
        }
        // The server's reason says what to do about it (a right missing, a rule another one needs).
        const QString reason = error.section(QStringLiteral(": "), -1).trimmed();
        // The reason is the part after the last ": ", so "apply: rule: no right" keeps "no right",
        // and a text without that separator is taken whole. Without golPub the bare number 1031
        // stands in for the message text.
        const QString failed = golPub ? golPub->ReadLanguageText(QStringLiteral("china"), QStringLiteral("1031"))
                                      : QStringLiteral("1031");
        Prompts::information(reason.isEmpty() ? failed : failed + u'\n' + reason, this);
        return false;
    }
    m_ruleEntry->load();
    return true;
}

// Checks and saves just the page shown. Changes on the other page stay in their dataset until that
// page is saved.
bool TFrmBaseVIPUpgrade::Save()
{
    if (!client::checkMoneyInputs(m_pages->currentWidget()))
        return false;
    return m_pages->currentIndex() == 0 ? saveRules() : savePointsRules();
}

bool TFrmBaseVIPUpgrade::saveRules()
{
    if (!m_rules->Active())
        return false;
    // An edit in progress is posted first, because the check below reads the dataset's rows.
    if (m_rules->state() != ClientDataSet::State::Browse && !m_rules->post())
        return false;
    // Every rule, not only the one shown: the settlement applies them all.
    QList<UpgradeRule> rules;
    // valueAt reads by row and field number, so the loop does not move the current row and the
    // entries stay on the rule being edited.
    const int total = m_rules->fieldIndex(QStringLiteral("RecordTotal"));
    const int type = m_rules->fieldIndex(QStringLiteral("VIPType"));
    const int level = m_rules->fieldIndex(QStringLiteral("VIPClass"));
    const int discount = m_rules->fieldIndex(QStringLiteral("Discount"));
    for (int row = 0; row < m_rules->rowCount(); ++row)
        rules << UpgradeRule{ruleFigure(m_rules->valueAt(row, total)), client::asText(m_rules->valueAt(row, type)),
                             client::asText(m_rules->valueAt(row, level)), ruleFigure(m_rules->valueAt(row, discount))};
    int failedRow = -1;
    if (const int check = checkUpgradeRules(rules, &failedRow); check != MsgNone) {
        // failedRow counts dataset rows; gridRow gives its place in a sorted grid, so dataset row
        // 0 may be grid row 3. The dataset moves first, so the grid's selection handler then finds
        // the row already current.
        m_rules->setCurrentRow(failedRow);
        m_grid->setCurrentIndex(m_grid->model()->index(m_grid->gridRow(failedRow), 0));
        showMessage(check);
        return false;
    }
    // The check has run by now, so even an unchanged list is tested; with nothing to send the save
    // counts as done and no message appears.
    if (!m_rules->hasChanges())
        return true;
    QString error;
    if (m_rules->ApplyUpdates(&error) != 0) {
        qWarning().noquote() << "upgrade rules not stored:" << error;
        showMessage(MsgSaveFailed);
        return false;
    }
    showMessage(MsgSaved);
    // Read again: new rules get their keys, so that they can be changed and deleted.
    const int current = m_rules->currentRow();
    Refresh();
    // The table may now hold fewer rows: with row 4 remembered and 3 rows read, row 2 becomes
    // current; an empty table gives -1.
    m_rules->setCurrentRow(qMin(current, m_rules->rowCount() - 1));
    return true;
}

bool TFrmBaseVIPUpgrade::readPointsRules()
{
    m_points->Close();
    m_points->CommandText = QStringLiteral("select * from P_VIPRule");
    QString error;
    if (!m_points->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    showPointsRules();
    return true;
}

void TFrmBaseVIPUpgrade::showPointsRules()
{
    // While the flag is up, pointsEdited returns at once, so values being loaded are not written
    // back as changes.
    m_loadingPoints = true;
    // A table without its row, or a field without a figure, shows as 0.
    auto value = [this](const char *field) {
        const std::optional<Currency> v = m_points->isEmpty() ? std::nullopt : ruleFigure(m_points->value(QLatin1String(field)));
        return v.value_or(Currency());
    };
    m_recordMoney->setValue(value("RecordMoney"));
    m_perMember->setValue(value("ResumeVIPRecord"));
    m_step->setValue(value("VIPRecord"));
    m_perStep->setValue(value("VIPAddRecord"));
    // Zero selects the first choice and any other number the second, so a button exists for
    // whatever is stored.
    m_chRecordType->button(value("CHRecordType").isZero() ? 0 : 1)->setChecked(true);
    m_resumeType->button(value("ResumeVIPType").isZero() ? 0 : 1)->setChecked(true);
    m_loadingPoints = false;
}

// What the operator changes goes into the one row; a table without it gets its row 1.
void TFrmBaseVIPUpgrade::pointsEdited()
{
    if (m_loadingPoints || !m_points->Active())
        return;
    // Only the first change since the last post opens the row; later ones find it already in edit
    // or insert state.
    if (m_points->state() == ClientDataSet::State::Browse) {
        if (m_points->isEmpty()) {
            m_points->append();
            m_points->setValue(QStringLiteral("Aut_ID"), qint64(1));
            m_points->setValue(QStringLiteral("RecordType"), 0);
        } else {
            m_points->edit();
        }
    }
    // All six fields are written at each change, not only the one touched, so a new row is
    // complete after the first keystroke.
    m_points->setValue(QStringLiteral("RecordMoney"), QVariant::fromValue(m_recordMoney->value()));
    m_points->setValue(QStringLiteral("ResumeVIPRecord"), QVariant::fromValue(m_perMember->value()));
    m_points->setValue(QStringLiteral("VIPRecord"), QVariant::fromValue(m_step->value()));
    m_points->setValue(QStringLiteral("VIPAddRecord"), QVariant::fromValue(m_perStep->value()));
    // checkedId is -1 when no button is checked; qMax turns that into 0, the first choice.
    m_points->setValue(QStringLiteral("CHRecordType"), qMax(0, m_chRecordType->checkedId()));
    m_points->setValue(QStringLiteral("ResumeVIPType"), qMax(0, m_resumeType->checkedId()));
}

bool TFrmBaseVIPUpgrade::savePointsRules()
{
    if (!m_points->Active())
        return false;
    if (m_points->state() != ClientDataSet::State::Browse && !m_points->post())
        return false;
    if (!m_points->hasChanges())
        return false;
    QString error;
    if (m_points->ApplyUpdates(&error) != 0) {
        qWarning().noquote() << "points rules not stored:" << error;
        showMessage(MsgSaveFailed);
        return false;
    }
    showMessage(MsgSaved);
    // This station earns by the new rules at once; others when they load them again.
    if (golPub && !golPub->LoadVipRule(&error))
        client::ShowUnhandledError(error);
    // Reached even if the session could not load the new rules: they are stored by then, so the
    // result stays true.
    readPointsRules();
    return true;
}

void TFrmBaseVIPUpgrade::PrintList()
{
    GridPrinter::preview(m_grid, windowTitle(), this);
}

// Spreadsheet is a replaceable function; while it is empty, the button does nothing.
void TFrmBaseVIPUpgrade::ExportList()
{
    // Rows read in go into the rules' own table.
    if (TFrmBaseList::Spreadsheet)
        TFrmBaseList::Spreadsheet(this, m_grid, QStringLiteral("P_VIPUpgrade"), {});
}

void TFrmBaseVIPUpgrade::EditColumns()
{
    editGridColumns(m_grid, objectName(), this);
}
