/*
 * Runs the dialog where operators are added, changed and deleted and where their function and
 * report rights are ticked. The first showing reads who is working here into m_granter, adds
 * missing rights rows and then opens the lists. From then on the current row of m_operators drives
 * the window: operatorChanged sets the locks and reloads both rights sets for that operator. Ticks
 * pass through editRight into the data sets and stay there until SaveRights sends them as one
 * plan. Operators are typed on a page that m_entry opens and closes, and SaveOperator stores the
 * record before it sets a password. Refused writes that carry a coded result end in showRefusal.
 */
#include "URight.h"
#include "ui_URight.h"

#include "client/core/ClientValues.h"
#include "client/core/Prompts.h"
#include "client/core/SavePlan.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"

#include <QAction>
#include <QDebug>
#include <QShowEvent>

namespace {

// The key under which the operator grid's column layout is loaded, edited and saved. The three
// calls have to agree on it, or the layout written on closing is not the one read at the next
// opening.
const QString LayoutName = QStringLiteral("FrmRight");

// The server's own reasons for refusing a write to the operator tables say what to do; the coded
// message alone would only say the save failed.
bool isRuleRefusal(const QString &error)
{
    // The match is on words in the server's text: rights, administrator, password. A server reason
    // that uses none of them reaches the log but is not shown to the user, so a new rule needs its
    // wording covered here.
    return error.contains(QStringLiteral("权限")) || error.contains(QStringLiteral("管理员")) || error.contains(QStringLiteral("口令"));
}

} // namespace

// Creates the data sets and binds the grids without opening a data set; that waits for showEvent,
// since the locks depend on m_granter, which is read there.
TFrmRight::TFrmRight(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmRight>())
    , m_operators(new TRemoteDataSet(DM, QStringLiteral("DPSQL1"), this))
    , m_models(new TRemoteDataSet(DM, QStringLiteral("DPSQL3"), this))
    , m_functions(new TRemoteDataSet(DM, QStringLiteral("DPSQL4"), this))
    , m_reports(new TRemoteDataSet(DM, QStringLiteral("DPSQL5"), this))
{
    ui->setupUi(this);
    // Aut_ID is selected although the grid has no column for it: currentAutId reads it, and
    // rights, deletion and passwords are addressed by it. U_ID is the number people type and can
    // be changed.
    m_operators->CommandText = QStringLiteral("select Aut_ID, U_ID, U_Name, isSys from B_User order by U_ID, Aut_ID");
    m_models->CommandText = QStringLiteral("select * from S_Model order by M_ID");
    m_functions->CommandText = operatorrights::functionRightsSql();
    m_reports->CommandText = operatorrights::reportRightsSql();

    ui->DBGridUser->setDataSet(m_operators);
    ui->DBGridUser->setColumns({{QStringLiteral("U_ID"), QStringLiteral("编号"), 70},
                                {QStringLiteral("U_Name"), QStringLiteral("姓名"), 110},
                                {QStringLiteral("isSys"), QStringLiteral("系统管理员"), 70, true, false, false,
                                 DataGrid::Footer::None, true, true}});
    ui->DBGridModel->setDataSet(m_models);
    ui->DBGridModel->setColumns({{QStringLiteral("M_ID"), QStringLiteral("编号"), 60},
                                 {QStringLiteral("MType"), QStringLiteral("类别"), 90},
                                 {QStringLiteral("MName"), QStringLiteral("模块名称"), 140},
                                 {QStringLiteral("MTag"), QStringLiteral("Tag"), 70}});
    ui->DBGridFunc->setDataSet(m_functions);
    ui->DBGridRep->setDataSet(m_reports);
    // The operator grid is left out because operators change through the entry page and
    // SaveOperator. The module grid has no edit handler here, unlike the two rights grids, whose
    // ticks must first pass editRight.
    for (DataGrid *grid : {ui->DBGridFunc, ui->DBGridRep, ui->DBGridModel})
        grid->dataModel()->setEditable(true);
    // Both rights grids share editRight. They differ in the data set, the kind, and the field
    // holding the tag that the rule is checked against: MTag for functions, iTag for reports. A
    // false result means that the edit was not taken.
    ui->DBGridFunc->setEditHandler([this](int row, const QString &field, const QVariant &value) {
        return editRight(m_functions, operatorrights::Kind::Function, QStringLiteral("MTag"), row, field, value);
    });
    ui->DBGridRep->setEditHandler([this](int row, const QString &field, const QVariant &value) {
        return editRight(m_reports, operatorrights::Kind::Report, QStringLiteral("iTag"), row, field, value);
    });

    connect(ui->sptNew, &QPushButton::clicked, this, &TFrmRight::NewOperator);
    connect(ui->sptEdit, &QPushButton::clicked, this, &TFrmRight::EditOperator);
    connect(ui->sptDelete, &QPushButton::clicked, this, &TFrmRight::DeleteOperator);
    connect(ui->sptOK, &QPushButton::clicked, this, &TFrmRight::SaveOperator);
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnSaveRight, &QPushButton::clicked, this, &TFrmRight::SaveRights);
    // Ctrl+Enter saves what is in front: the operator being entered, else the ticked rights.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        // The enabled state of pnlRightButtons carries the lock set by operatorChanged. Testing it
        // here keeps the shortcut from saving rights that the button would refuse for the same
        // operator.
        if (ui->bsSkinPageControl1->currentWidget() == ui->tsNew)
            SaveOperator();
        else if (ui->pnlRightButtons->isEnabled())
            SaveRights();
    });
    connect(ui->btnSaveModel, &QPushButton::clicked, this, &TFrmRight::SaveFunctionList);
    connect(ui->btnRebuild, &QPushButton::clicked, this, &TFrmRight::RebuildRights);
    // Locks and rights belong to the current operator, so they are worked out again both when the
    // row moves and when the whole set is reloaded.
    connect(m_operators, &ClientDataSet::currentChanged, this, &TFrmRight::operatorChanged);
    connect(m_operators, &ClientDataSet::dataReset, this, &TFrmRight::operatorChanged);
    auto *functionList = new QAction(this);
    functionList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    functionList->setShortcutContext(Qt::WindowShortcut);
    addAction(functionList);
    connect(functionList, &QAction::triggered, this, &TFrmRight::ToggleFunctionList);
    // With this policy Qt builds the grid's context menu from the actions added to the grid, so
    // addAction below is all the menu needs.
    ui->DBGridUser->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *columns = new QAction(QStringLiteral("编辑显示列"), ui->DBGridUser);
    ui->DBGridUser->addAction(columns);
    connect(columns, &QAction::triggered, this, [this] {
        if (golPub && golPub->EditGridColumns(LayoutName, this))
            golPub->LoadGridColumns(ui->DBGridUser, LayoutName);
    });
}

TFrmRight::~TFrmRight() = default;

// Prepares the window once. The order counts: the granter decides which boxes are enabled and what
// CompleteRights may write, and the rights rows have to exist before reopenOperators loads those
// of the first operator.
void TFrmRight::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    // Both pages start hidden. showEntry brings up the entry page, and ToggleFunctionList the
    // module page.
    ui->bsSkinPageControl1->setTabVisible(ui->bsSkinPageControl1->indexOf(ui->tsNew), false);
    ui->bsSkinPageControl1->setTabVisible(ui->bsSkinPageControl1->indexOf(ui->tsModel), false);
    ui->bsSkinPageControl1->setCurrentWidget(ui->tsRights);
    ui->pcRights->setCurrentWidget(ui->tsFuncRight);
    QString error;
    const qint64 self = golPub ? golPub->UserAut_ID : 0;
    const bool isSys = golPub && golPub->isSys;
    // Without a known granter no rule can be checked, so a failure here stops before any list is
    // opened.
    if (!operatorrights::readGranter(*DM, self, isSys, &m_granter, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    // Only a system operator gives passwords; the others' new operators wait for one.
    ui->edtPWD->setEnabled(isSys);
    ui->edtPWD2->setEnabled(isSys);
    ui->lblPWDNote->setText(isSys ? QStringLiteral("新操作员第一次登录时须改用自己的口令。")
                                  : QStringLiteral("口令由系统管理员设定；设定之前，新操作员不能登录。"));
    // The result is ignored on purpose: a failure is logged, and the lists still open with the
    // rights rows that exist.
    CompleteRights();
    if (!m_models->Open(&error) || !reopenOperators())
        client::ShowUnhandledError(error);
    if (golPub)
        golPub->LoadGridColumns(ui->DBGridUser, LayoutName);
}

// Closing by sptClose comes here through QDialog::reject, so the column layout is kept however the
// dialog ends. A window that was never shown has not loaded a layout and must not write one.
void TFrmRight::done(int result)
{
    if (golPub && m_shown)
        golPub->SaveGridColumns(ui->DBGridUser, LayoutName);
    TFrmBase::done(result);
}

// Reads the operator list again and, when a number is given, returns to that operator.
// operatorChanged is called directly so that locks and rights fit the new list even if locate
// finds nothing or leaves the row where it was.
bool TFrmRight::reopenOperators(const QString &select)
{
    QString error;
    m_operators->Close();
    if (!m_operators->Open(&error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (!select.isEmpty())
        m_operators->locate({QStringLiteral("U_ID")}, {select});
    operatorChanged();
    return true;
}

bool TFrmRight::currentIsSys() const
{
    return !m_operators->isEmpty() && client::asBool(m_operators->value(QStringLiteral("isSys")));
}

// Gives 0 when the list is empty. loadRights then asks for the rights of operator 0, and
// SaveOperator treats a target of 0 as no operator.
qint64 TFrmRight::currentAutId() const
{
    return m_operators->isEmpty() ? 0 : client::wholeNumber(m_operators->value(QStringLiteral("Aut_ID")));
}

// Works out what may be done with the current operator. Example: for a granter with autId 5 who is
// no system operator, row 5 is locked and row 6 is open if its isSys is false; a system operator
// finds both open. Rows with isSys set are locked for everyone, and an empty list counts as
// locked.
void TFrmRight::operatorChanged()
{
    const bool sys = currentIsSys();
    // A system operator's rights and an operator's own (unless a system operator works here) are
    // shown, not changed.
    const bool locked = m_operators->isEmpty() || sys || (!m_granter.isSys && currentAutId() == m_granter.autId);
    // While a new operator is being typed the page stays usable even if the list moves to a system
    // operator, because the entry does not concern that row.
    ui->tsNew->setEnabled(!sys || m_entry == Entry::New);
    ui->pnlRightButtons->setEnabled(!locked);
    ui->sptEdit->setEnabled(!sys && !m_operators->isEmpty());
    // Deleting has one condition more than editing: nobody deletes the operator they are logged in
    // as, whatever their standing.
    ui->sptDelete->setEnabled(!sys && !m_operators->isEmpty() && currentAutId() != m_granter.autId);
    // The columns are built anew at each change of operator because the lock is part of the
    // column: the last flag of isUse takes the value of locked, while the number and name columns
    // keep it true.
    const QList<DataGrid::Column> functionColumns{
        {QStringLiteral("M_ID"), QStringLiteral("编号"), 60, true, false, false, DataGrid::Footer::None, true, true},
        {QStringLiteral("MName"), QStringLiteral("模块名称"), 160, true, false, false, DataGrid::Footer::None, true, true},
        {QStringLiteral("isUse"), QStringLiteral("使用"), 50, true, false, false, DataGrid::Footer::None, true, locked}};
    const QList<DataGrid::Column> reportColumns{
        {QStringLiteral("RID"), QStringLiteral("编号"), 60, true, false, false, DataGrid::Footer::None, true, true},
        {QStringLiteral("RName"), QStringLiteral("报表名称"), 160, true, false, false, DataGrid::Footer::None, true, true},
        {QStringLiteral("isUse"), QStringLiteral("使用"), 50, true, false, false, DataGrid::Footer::None, true, locked}};
    loadRights();
    ui->DBGridFunc->setColumns(functionColumns);
    ui->DBGridRep->setColumns(reportColumns);
}

// Closes each set before giving it the operator's Aut_ID, since the parameter takes effect when
// the statement is opened again. RebuildRights uses this too, to show what the server now holds.
void TFrmRight::loadRights()
{
    const qint64 autId = currentAutId();
    QString error;
    for (TRemoteDataSet *rights : {m_functions, m_reports}) {
        rights->Close();
        rights->Params = {autId};
        if (!rights->Open(&error)) {
            client::ShowUnhandledError(error);
            return;
        }
    }
}

// Takes one tick from a rights grid. Fields other than isUse are refused. The rule sees the
// granter, the operator, the tag and the direction of the change, and a refusal returns before the
// data set is touched. An accepted tick is posted locally and waits for SaveRights.
bool TFrmRight::editRight(TRemoteDataSet *rights, operatorrights::Kind kind, const QString &tagField, int row,
                          const QString &field, const QVariant &value)
{
    if (field.compare(QStringLiteral("isUse"), Qt::CaseInsensitive) != 0)
        return false;
    const bool grant = value.toBool();
    const QString tag = client::asText(rights->sourceValue(row, tagField));
    if (!operatorrights::mayChangeRight(m_granter, currentAutId(), currentIsSys(), kind, tag, grant)) {
        Prompts::information(QStringLiteral("不能授予自己没有的权限。"), this);
        return false;
    }
    // edit and setValue work on the current row, so the data set is first moved to the row that
    // was ticked.
    if (!rights->setCurrentRow(row) || !rights->edit() || !rights->setValue(QStringLiteral("isUse"), grant))
        return false;
    return rights->post();
}

void TFrmRight::setEntry(const QString &number, const QString &name, const QString &password, const QString &confirmation)
{
    ui->edtU_ID->setText(number);
    ui->edtU_Name->setText(name);
    ui->edtPWD->setText(password);
    ui->edtPWD2->setText(confirmation);
}

// Switches the entry page between its three states. None hides it and returns to the rights, New
// starts with empty boxes, and Edit fills number and name from the current row. Password boxes are
// emptied each time, so an old password cannot be carried into the next entry.
void TFrmRight::showEntry(Entry entry)
{
    // Set before the page is shown, because operatorChanged reads m_entry when it decides whether
    // the page stays enabled.
    m_entry = entry;
    // A new operator is typed whoever is current in the list, a system operator too.
    ui->tsNew->setEnabled(entry == Entry::New || !currentIsSys());
    const int page = ui->bsSkinPageControl1->indexOf(ui->tsNew);
    ui->bsSkinPageControl1->setTabVisible(page, entry != Entry::None);
    ui->bsSkinPageControl1->setCurrentWidget(entry != Entry::None ? ui->tsNew : ui->tsRights);
    ui->edtPWD->clear();
    ui->edtPWD2->clear();
    if (entry == Entry::New) {
        ui->edtU_ID->clear();
        ui->edtU_Name->clear();
    } else if (entry == Entry::Edit) {
        ui->edtU_ID->setText(client::asText(m_operators->value(QStringLiteral("U_ID"))));
        ui->edtU_Name->setText(client::asText(m_operators->value(QStringLiteral("U_Name"))));
    }
    // The page has to be enabled and in front by now, since Qt gives no focus to a disabled box.
    if (entry != Entry::None)
        ui->edtU_ID->setFocus();
}

void TFrmRight::NewOperator()
{
    showEntry(Entry::New);
}

void TFrmRight::EditOperator()
{
    if (m_operators->isEmpty() || currentIsSys())
        return;
    showEntry(Entry::Edit);
}

// Checks the boxes, stores number and name if they differ, then sets the password if one was
// typed. The two writes are separate, so the record can be stored while the password fails. It
// returns false for refused input, a failed write and an edit without any change.
bool TFrmRight::SaveOperator()
{
    if (m_entry == Entry::None)
        return false;
    // Spaces around number and name are dropped before the checks, so a number of blanks counts as
    // empty. The password is taken exactly as typed.
    const QString code = ui->edtU_ID->text().trimmed();
    const QString name = ui->edtU_Name->text().trimmed();
    if (code.isEmpty()) {
        golPub->ShowMsg(QStringLiteral("2001"), false);
        return false;
    }
    if (name.isEmpty()) {
        golPub->ShowMsg(QStringLiteral("2002"), false);
        return false;
    }
    const QString password = ui->edtPWD->text();
    if (password != ui->edtPWD2->text()) {
        Prompts::information(QStringLiteral("两次输入的口令不一致！"), this);
        return false;
    }
    // This applies to system operators only: for others the password boxes are disabled, and their
    // new operators are stored without one. In an edit an empty password means that the present
    // one stays.
    if (m_entry == Entry::New && m_granter.isSys && password.isEmpty()) {
        Prompts::information(QStringLiteral("请为新操作员设定口令！"), this);
        return false;
    }
    const bool editing = m_entry == Entry::Edit;
    // 0 stands for an operator that has no Aut_ID yet. In the duplicate check below it excludes no
    // real operator, whereas an edit of Aut_ID 7 leaves out row 7, so keeping one's own number is
    // not reported as taken.
    const qint64 autId = editing ? currentAutId() : 0;
    const bool changed = !editing || code != client::asText(m_operators->value(QStringLiteral("U_ID")))
        || name != client::asText(m_operators->value(QStringLiteral("U_Name")));
    if (!changed && password.isEmpty())
        return false;

    QString error;
    DataPacket same;
    if (!DM->Query(QStringLiteral("select count(*) as N from B_User where U_ID = ? and Aut_ID <> ?"), {code, autId}, &same, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    if (!same.rows.isEmpty() && client::wholeNumber(same.rows.first().value(0)) > 0) {
        Prompts::information(QStringLiteral("操作员编号 %1 已经有人使用！").arg(code), this);
        return false;
    }

    // Skipped when an edit changes the password alone. The row for modifyStep is gathered in the
    // order of fields, because its values are matched to them by position. An inserted operator
    // gets isSys false, so this page creates no system operators.
    if (changed) {
        client::SavePlan plan;
        client::SaveStep step;
        const QList<FieldDef> &fields = m_operators->fields();
        const bool built = editing
            ? client::modifyStep(m_operators->ProviderName, m_operators->CommandText, fields, [&] {
                  Row row;
                  for (int i = 0; i < fields.size(); ++i)
                      row << m_operators->value(i);
                  return row;
              }(), {QStringLiteral("Aut_ID"), QStringLiteral("U_ID"), QStringLiteral("U_Name")},
                  {{QStringLiteral("U_ID"), code}, {QStringLiteral("U_Name"), name}}, &step, &error)
            : client::insertStep(m_operators->ProviderName, m_operators->CommandText, fields,
                                 {{QStringLiteral("U_ID"), code}, {QStringLiteral("U_Name"), name}, {QStringLiteral("isSys"), false}},
                                 &step, &error);
        if (!built) {
            client::ShowUnhandledError(error);
            return false;
        }
        plan.steps << step;
        // A new operator has its rows, all refused, before anyone can log in as it.
        if (!editing)
            plan.steps += operatorrights::completeRights(m_granter.isSys);
        const int result = plan.send(*DM->SocketCon, &error);
        if (result != client::SaveStoredMessage) {
            showRefusal(result, error);
            return false;
        }
    }
    // Comes after the record because setPassword needs an Aut_ID, and a new operator has none
    // until it is stored. It is looked up by the number just saved; if that does not give exactly
    // one row, target stays 0 and no password is sent.
    if (!password.isEmpty()) {
        DataPacket row;
        qint64 target = autId;
        if (!editing && DM->Query(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {code}, &row, &error)
            && row.rows.size() == 1)
            target = client::wholeNumber(row.rows.first().value(0));
        if (target <= 0 || !DM->SocketCon->setPassword(target, password, &error)) {
            Prompts::information(QStringLiteral("口令设定失败：%1").arg(error), this);
            // The number and name are stored by now even though the password is not, so the list
            // is read again to show them.
            reopenOperators(code);
            return false;
        }
    }
    // The entry is ended before the list reopens, so that operatorChanged already sees m_entry as
    // None when it sets the page's state.
    showEntry(Entry::None);
    golPub->ShowMsg(QStringLiteral("1029"), false);
    reopenOperators(code);
    return true;
}

// Repeats the conditions of the delete button, because the method is public and can be called
// without it. After the question the steps from deleteOperator go out as one plan.
bool TFrmRight::DeleteOperator()
{
    if (m_operators->isEmpty() || currentIsSys() || currentAutId() == m_granter.autId)
        return false;
    if (!golPub->ShowMsg(QStringLiteral("1034"), true))
        return false;
    client::SavePlan plan;
    plan.steps = operatorrights::deleteOperator(currentAutId());
    QString error;
    const int result = plan.send(*DM->SocketCon, &error);
    if (result != client::SaveStoredMessage) {
        // A plain save failure is reported with the message for deleting, 1031. Other results keep
        // their code, so an unknown outcome still gets its own text in showRefusal.
        showRefusal(result == client::SaveFailedMessage ? 1031 : result, error);
        return false;
    }
    reopenOperators();
    return true;
}

// Sends the ticks of both rights sets for the current operator. It returns false when there is
// nothing to save as well as when the save is refused.
bool TFrmRight::SaveRights()
{
    // A row still being edited is posted first; otherwise its tick would be missing from the
    // delta.
    for (TRemoteDataSet *rights : {m_functions, m_reports})
        if (rights->state() != ClientDataSet::State::Browse)
            rights->post();
    if (!m_functions->hasChanges() && !m_reports->hasChanges())
        return false;
    // Both grids are one save: the function and report rights of an operator stored together.
    client::SavePlan plan;
    for (TRemoteDataSet *rights : {m_functions, m_reports}) {
        if (!rights->hasChanges())
            continue;
        client::SaveStep step;
        step.provider = rights->ProviderName;
        step.sql = rights->CommandText;
        step.fields = rights->fields();
        step.delta = rights->delta();
        plan.steps << step;
    }
    QString error;
    const int result = plan.send(*DM->SocketCon, &error);
    if (result != client::SaveStoredMessage) {
        showRefusal(result, error);
        return false;
    }
    // The changes count as stored only after the whole plan went through. After a refusal both
    // change logs are left as they are, and the same ticks can be sent again.
    m_functions->mergeChangeLog();
    m_reports->mergeChangeLog();
    golPub->ShowMsg(QStringLiteral("1029"), false);
    return true;
}

// Adds rights rows that are missing, with the steps chosen by the granter's standing. The user
// gets no message on failure, just a line in the log, since this runs unasked when the window
// opens.
bool TFrmRight::CompleteRights()
{
    client::SavePlan plan;
    plan.steps = operatorrights::completeRights(m_granter.isSys);
    QString error;
    if (plan.send(*DM->SocketCon, &error) != client::SaveStoredMessage) {
        qWarning().noquote() << "rights rows not completed:" << error;
        return false;
    }
    return true;
}

void TFrmRight::ToggleFunctionList()
{
    // The catalogue and the rebuild belong to system operators.
    if (!m_granter.isSys)
        return;
    // Works as a switch: the page's present visibility decides the next one. When it is shown it
    // also comes to the front.
    const int page = ui->bsSkinPageControl1->indexOf(ui->tsModel);
    const bool show = !ui->bsSkinPageControl1->isTabVisible(page);
    ui->bsSkinPageControl1->setTabVisible(page, show);
    if (show)
        ui->bsSkinPageControl1->setCurrentWidget(ui->tsModel);
}

bool TFrmRight::SaveFunctionList()
{
    if (m_models->state() != ClientDataSet::State::Browse)
        m_models->post();
    if (!m_models->hasChanges())
        return false;
    QString error;
    // ApplyUpdates returns how many changes failed, so 0 is success. A single data set is written
    // here, which is why no plan is assembled as in SaveRights.
    const int failed = m_models->ApplyUpdates(&error);
    if (failed != 0) {
        showRefusal(client::SaveFailedMessage, error);
        return false;
    }
    golPub->ShowMsg(QStringLiteral("1029"), false);
    return true;
}

bool TFrmRight::RebuildRights()
{
    if (!m_granter.isSys)
        return false;
    client::SavePlan plan;
    plan.steps = operatorrights::rebuildRights();
    QString error;
    const int result = plan.send(*DM->SocketCon, &error);
    if (result != client::SaveStoredMessage) {
        showRefusal(result, error);
        return false;
    }
    // The rows on screen date from before the rebuild, so they are read again before success is
    // reported.
    loadRights();
    golPub->ShowMsg(QStringLiteral("3003"), false);
    return true;
}

// Reports a write that was not confirmed. An unknown outcome gets its own text and ends there,
// because a message that the save failed could be untrue. Otherwise the coded message comes first,
// followed by the server's reason if it is a rule.
void TFrmRight::showRefusal(int code, const QString &error)
{
    qWarning().noquote() << "operators window: not stored:" << error;
    if (code == client::SaveOutcomeUnknown) {
        Prompts::information(client::saveOutcomeUnknownText(), this);
        return;
    }
    golPub->ShowMsg(QString::number(code), false);
    // Only the part after the last ": " is shown, so "a: b: reason" becomes "reason". A text
    // without that separator is shown whole.
    if (isRuleRefusal(error))
        Prompts::information(error.section(QStringLiteral(": "), -1), this);
}
