/*
 * Fills a settings dialog from three stores and writes it back: the company row on the server, the
 * bill-number rules and station row in the local database DM->DBDitCon, and the counter options
 * through golPub. Loading waits for the first real show. Save then writes options, rules, station
 * and server data in that order and ends at a step that fails; what earlier steps wrote stays.
 * Rules and station are written only when something differs from the stored values. What was last
 * read is held in members, so values the controls cannot show survive a save.
 */
#include "USysOption.h"
#include "ui_USysOption.h"

#include "client/core/BaseTypeCategory.h"
#include "client/core/Captions.h"
#include "client/core/ClientValues.h"
#include "client/core/Prompts.h"
#include "client/core/UDM.h"
#include "client/core/UnhandledError.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"

#include "common/ClientDataSet.h"
#include "common/DataPacket.h"

#include <algorithm>

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QShortcut>
#include <QShowEvent>

namespace {

// saveStation and saveServerCompany pair these names with their lists of texts by position, so a
// field added or moved here must be added or moved there too.
const QStringList CompanyFields = {QStringLiteral("CompanyName"), QStringLiteral("CompanyTel"),
                                   QStringLiteral("CompanyFax"), QStringLiteral("CompanyAddr")};
// The columns saveBillRules may write. TableName is left out because it is the key of the update's
// where clause.
const QStringList BillRuleFields = {QStringLiteral("TableTitle"), QStringLiteral("Prex"), QStringLiteral("LastID"),
                                    QStringLiteral("is_Prex"), QStringLiteral("is_Year"), QStringLiteral("is_Month"),
                                    QStringLiteral("is_Date"), QStringLiteral("iLen")};

// A missing column and an empty packet both give an empty text, so callers need not test for a row
// first.
QString firstRowText(const DataPacket &packet, const QString &field)
{
    const int col = packet.indexOf(field);
    return col >= 0 && !packet.rows.isEmpty() ? client::asText(packet.rows.first().value(col)) : QString();
}

} // namespace

// Both data sets get the dialog as parent, so Qt deletes them with it. Nothing is read here;
// showEvent does that.
TFrmSysOption::TFrmSysOption(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::TFrmSysOption>())
    , m_company(new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this))
    , m_billRules(new ClientDataSet(this))
{
    ui->setupUi(this);
    // The branches the station may see (the caption pass fills the list by this category).
    if (golPub)
        client::setHint(ui->F_ID, client::categoryName(*golPub, 4));

    ui->DBGridEh1->setDataSet(m_billRules);
    // The grid as a whole is editable; single columns are closed by the readOnly flags in
    // setBillRuleColumns.
    ui->DBGridEh1->dataModel()->setEditable(true);
    setBillRuleColumns();

    connect(ui->sptOK, &QPushButton::clicked, this, [this] { Save(); });
    connect(ui->sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnFile, &QPushButton::clicked, this, &TFrmSysOption::chooseDrawerProgram);
    connect(ctrlEnter, &QAction::triggered, this, [this] { Save(); });
    auto *ctrlF2 = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2), this);
    connect(ctrlF2, &QShortcut::activated, this, &TFrmSysOption::UnlockBillRules);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// complete type to delete it.
TFrmSysOption::~TFrmSysOption() = default;

QWidget *TFrmSysOption::control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

DataGrid *TFrmSysOption::billRules() const
{
    return ui->DBGridEh1;
}

void TFrmSysOption::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimized window is
    // restored. Together with m_shown they are kept from reloading the controls over unsaved
    // edits.
    if (event->spontaneous() || m_shown)
        return;
    m_shown = true;
    // Each read reports its own error and returns, so a server that does not answer still leaves
    // the station's own pages to be filled.
    readServerCompany();
    ui->bsSkinPageControl1->setCurrentIndex(0);
    readBillRules();
    readStation();
    if (golPub)
        m_options = golPub->ReadVipOptions();
    showOptions(m_options);
}

void TFrmSysOption::readServerCompany()
{
    // This also runs after a successful ApplyUpdates, when the set is still open, so it is closed
    // before being opened again.
    m_company->Close();
    m_company->CommandText = QStringLiteral("select * from B_AccountInf order by Aut_ID");
    QString error;
    if (!m_company->Open(&error)) {
        client::ShowUnhandledError(error);
        return;
    }
    const bool has = !m_company->isEmpty();
    if (has)
        m_company->first();
    auto text = [&](const QString &field) { return has ? client::asText(m_company->value(field)) : QString(); };
    ui->edtCompanyName->setText(text(QStringLiteral("CompanyName")));
    ui->edtCompanyTel->setText(text(QStringLiteral("CompanyTel")));
    ui->edtCompanyFax->setText(text(QStringLiteral("CompanyFax")));
    ui->edtCompanyAddr->setText(text(QStringLiteral("CompanyAddr")));
    ui->memRemark->setPlainText(text(QStringLiteral("Remark")));
}

void TFrmSysOption::readBillRules()
{
    DataPacket rows;
    QString error;
    if (!DM || !DM->DBDitCon.query(QStringLiteral("select * from Dit_BillID order by TableName"), {}, &rows, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    m_billRules->setData(rows);
}

void TFrmSysOption::readStation()
{
    DataPacket rows;
    QString error;
    if (!DM || !DM->DBDitCon.query(QStringLiteral("select * from B_AccountInf order by Aut_ID"), {}, &rows, &error)) {
        client::ShowUnhandledError(error);
        return;
    }
    m_stationRow = rows.rows.isEmpty() ? -1 : client::wholeNumber(rows.rows.first().value(rows.indexOf(QStringLiteral("Aut_ID"))));
    ui->edtCompanyName1->setText(firstRowText(rows, QStringLiteral("CompanyName")));
    ui->edtCompanyTel1->setText(firstRowText(rows, QStringLiteral("CompanyTel")));
    ui->edtCompanyFax1->setText(firstRowText(rows, QStringLiteral("CompanyFax")));
    ui->edtCompanyAddr1->setText(firstRowText(rows, QStringLiteral("CompanyAddr")));
    // Kept apart from the combo box, which cannot show a branch missing from its list; saveStation
    // falls back on it.
    m_stationBranch = firstRowText(rows, QStringLiteral("F_ID"));
    // A branch the station may not see, or none, selects nothing; it stays as it is unless one is chosen.
    ui->F_ID->setCurrentIndex(ui->F_ID->findText(m_stationBranch));
}

// The combo boxes are set by position, so the order of their items in the form is part of what the
// stored numbers mean.
void TFrmSysOption::showOptions(const client::CounterOptions &o)
{
    ui->comSKType->setCurrentIndex(o.comSKType);
    ui->edtVIP->setText(o.edtVIP);
    ui->bsSkinCheckRadioBox1->setChecked(o.bGathReturn);
    ui->bsSkinCheckRadioBox2->setChecked(o.bGathEmp);
    ui->bsSkinCheckRadioBox3->setChecked(o.bCloseCalc);
    ui->bsSkinCheckRadioBox4->setChecked(o.bPOS);
    ui->bsSkinCheckRadioBox5->setChecked(o.bPOSPrint);
    ui->comBOXType->setCurrentIndex(o.comBOXType);
    ui->edtFile->setText(o.edtFile);
    ui->comCustBoxType->setCurrentIndex(o.comCustBoxType);
    ui->comPort->setCurrentIndex(o.comPort);
}

client::CounterOptions TFrmSysOption::shownOptions() const
{
    // Starting from the options last read carries over the members that no line below sets.
    client::CounterOptions o = m_options;
    // A box with nothing selected reports -1, which is stored as 0, the first entry; the other
    // boxes below do the same.
    o.comSKType = qMax(0, ui->comSKType->currentIndex());
    o.edtVIP = ui->edtVIP->text();
    o.bGathReturn = ui->bsSkinCheckRadioBox1->isChecked();
    o.bGathEmp = ui->bsSkinCheckRadioBox2->isChecked();
    o.bCloseCalc = ui->bsSkinCheckRadioBox3->isChecked();
    // bPOS is not shown: it keeps what was read.
    o.bPOSPrint = ui->bsSkinCheckRadioBox5->isChecked();
    o.comBOXType = qMax(0, ui->comBOXType->currentIndex());
    o.edtFile = ui->edtFile->text();
    o.comCustBoxType = qMax(0, ui->comCustBoxType->currentIndex());
    o.comPort = qMax(0, ui->comPort->currentIndex());
    return o;
}

void TFrmSysOption::chooseDrawerProgram()
{
    QFileDialog dialog(this, QStringLiteral("选择开钱箱程序"));
    dialog.setObjectName(QStringLiteral("dlgDrawerProgram"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("开钱箱程序 (*)"));
    // Only the edit changes here; the path is stored by the next Save. Cancelling keeps the old
    // path.
    if (Prompts::run(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ui->edtFile->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

// Builds the whole column list from m_unlocked, so it runs once at construction and again on
// unlocking. TableName stays read-only even when visible, as saveBillRules finds the rule by it.
void TFrmSysOption::setBillRuleColumns()
{
    using C = DataGrid::Column;
    const bool locked = !m_unlocked;
    ui->DBGridEh1->setColumns({
        C{.field = QStringLiteral("TableTitle"), .title = QStringLiteral("内容"), .width = 160, .readOnly = locked},
        C{.field = QStringLiteral("TableName"), .title = QStringLiteral("表名"), .visible = !locked, .readOnly = true},
        C{.field = QStringLiteral("Prex"), .title = QStringLiteral("前缀"), .width = 60},
        C{.field = QStringLiteral("LastID"), .title = QStringLiteral("最近号"), .width = 70},
        C{.field = QStringLiteral("is_Prex"), .title = QStringLiteral("前缀"), .width = 45},
        C{.field = QStringLiteral("is_Year"), .title = QStringLiteral("年份"), .width = 45},
        C{.field = QStringLiteral("is_Month"), .title = QStringLiteral("月份"), .width = 45},
        C{.field = QStringLiteral("is_Date"), .title = QStringLiteral("日期"), .width = 45},
        C{.field = QStringLiteral("iLen"), .title = QStringLiteral("长度"), .width = 50},
    });
}

void TFrmSysOption::UnlockBillRules()
{
    m_unlocked = true;
    setBillRuleColumns();
}

bool TFrmSysOption::Save()
{
    if (!golPub)
        return false;
    // Shown again as read back, so the window shows what is stored.
    QString error;
    const bool optionsSaved = golPub->SaveVipOptions(shownOptions(), &error);
    // Read back after a failed write too, which is why the result and the error text are held
    // until the controls are refreshed.
    m_options = golPub->ReadVipOptions();
    showOptions(m_options);
    if (!optionsSaved) {
        client::ShowUnhandledError(QStringLiteral("前台参数未能写入 %1：%2").arg(client::CounterOptions::FileName, error));
        return false;
    }
    // The station step is not tried when the rules fail, and the server is reached only after both
    // local steps succeeded.
    if (!saveBillRules() || !saveStation())
        return false;
    bool refused = false;
    if (!saveServerCompany(&refused))
        return false;
    golPub->ShowMsg(refused ? QStringLiteral("1030") : QStringLiteral("1029"), false);
    return !refused;
}

bool TFrmSysOption::saveBillRules()
{
    // A row still being edited is posted first, so that the change check and the delta below cover
    // what was just typed.
    if (m_billRules->state() != ClientDataSet::State::Browse && !m_billRules->post()) {
        client::ShowUnhandledError(m_billRules->errorString());
        return false;
    }
    if (!m_billRules->hasChanges())
        return true;
    SqliteDb &db = DM->DBDitCon;
    const int key = m_billRules->fieldIndex(QStringLiteral("TableName"));
    QString error;
    // All rules or none: a half-written set of number rules could repeat bill numbers. Only the
    // cells changed are written, so a number taken meanwhile is not set back.
    bool ok = db.begin(&error);
    for (const Change &change : m_billRules->delta()) {
        if (!ok)
            break;
        // Only edited rows are written; inserted or deleted rows in the delta are passed over.
        if (change.kind != ChangeKind::Modify)
            continue;
        // Changing Prex from A to B and iLen from 3 to 4 gives "set Prex=?, iLen=?" with the
        // parameters B, 4 and then the table name. An untouched LastID does not appear.
        QStringList sets;
        QVariantList params;
        for (const QString &field : BillRuleFields) {
            const int col = m_billRules->fieldIndex(field);
            if (sameValue(change.oldRow.value(col), change.newRow.value(col)))
                continue;
            sets << field + QStringLiteral("=?");
            params << change.newRow.value(col);
        }
        if (sets.isEmpty())
            continue;
        // The key comes last because its placeholder stands last in the statement, and from the
        // old row because that is what the database holds.
        params << change.oldRow.value(key);
        ok = db.exec(QStringLiteral("update Dit_BillID set %1 where TableName=?").arg(sets.join(QStringLiteral(", "))),
                     params, nullptr, &error);
    }
    if (ok)
        ok = db.commit(&error);
    if (!ok) {
        // A failed begin also ends up here with no transaction open, hence the test before rolling
        // back.
        if (db.inTransaction())
            db.rollback();
        client::ShowUnhandledError(QStringLiteral("单据编号规则未能保存：") + error);
        return false;
    }
    // Reads the stored rules again, including numbers taken meanwhile, so the next save compares
    // with current values.
    readBillRules();
    return true;
}

bool TFrmSysOption::saveStation()
{
    const QStringList values = {ui->edtCompanyName1->text(), ui->edtCompanyTel1->text(), ui->edtCompanyFax1->text(),
                                ui->edtCompanyAddr1->text()};
    // With no entry selected the branch read earlier is written back, so saving does not wipe a
    // branch the list cannot show.
    const QString branch = ui->F_ID->currentIndex() >= 0 ? ui->F_ID->currentText() : m_stationBranch;
    DataPacket rows;
    QString error;
    SqliteDb &db = DM->DBDitCon;
    // Read afresh, so the comparison and the choice between insert and update rest on the record
    // as it is now, not as it was when the window opened.
    if (!db.query(QStringLiteral("select * from B_AccountInf order by Aut_ID"), {}, &rows, &error)) {
        client::ShowUnhandledError(error);
        return false;
    }
    QStringList stored;
    for (const QString &field : CompanyFields)
        stored << firstRowText(rows, field);
    // An empty table reads as empty texts, so blank controls without a branch do not create a
    // record.
    if (stored == values && firstRowText(rows, QStringLiteral("F_ID")) == branch)
        return true;
    QVariantList params;
    for (const QString &v : values)
        params << v;
    // The order follows the placeholders: four company texts, then the branch; the update adds the
    // record's key after them.
    params << branch;
    bool ok;
    if (rows.rows.isEmpty()) {
        ok = db.exec(QStringLiteral("insert into B_AccountInf (CompanyName, CompanyTel, CompanyFax, CompanyAddr, F_ID) "
                                    "values (?, ?, ?, ?, ?)"), params, nullptr, &error);
    } else {
        params << rows.rows.first().value(rows.indexOf(QStringLiteral("Aut_ID")));
        ok = db.exec(QStringLiteral("update B_AccountInf set CompanyName=?, CompanyTel=?, CompanyFax=?, CompanyAddr=?, "
                                    "F_ID=? where Aut_ID=?"), params, nullptr, &error);
    }
    if (!ok) {
        client::ShowUnhandledError(QStringLiteral("本机信息未能保存：") + error);
        return false;
    }
    readStation();
    return true;
}

// Three outcomes: false when the change could not be made in the local data set, true with
// *refused set when the server did not take it, and plain true otherwise. Save turns a refusal
// into message 1030 and a false result.
bool TFrmSysOption::saveServerCompany(bool *refused)
{
    *refused = false;
    // Without an open set there is nothing to compare with, so the step is skipped and blank
    // controls cannot turn into a new row.
    if (!m_company->Active())
        return true;
    const QStringList fields = CompanyFields + QStringList{QStringLiteral("Remark")};
    const QStringList values = {ui->edtCompanyName->text(), ui->edtCompanyTel->text(), ui->edtCompanyFax->text(),
                                ui->edtCompanyAddr->text(), ui->memRemark->toPlainText()};
    bool changed = false;
    if (!m_company->isEmpty()) {
        m_company->first();
        for (int i = 0; i < fields.size(); ++i)
            changed = changed || client::asText(m_company->value(fields[i])) != values[i];
    } else {
        // With no row on the server, only typed text counts as a change; five blank controls do
        // not append one.
        changed = std::any_of(values.begin(), values.end(), [](const QString &v) { return !v.isEmpty(); });
    }
    if (changed) {
        // The edit applies to the row that first() made current above.
        if (m_company->isEmpty() ? !m_company->append() : !m_company->edit())
            return false;
        for (int i = 0; i < fields.size(); ++i)
            m_company->setValue(fields[i], values[i]);
        if (!m_company->post()) {
            client::ShowUnhandledError(m_company->errorString());
            // Leaves the unfinished edit, so a later save does not start in the middle of it.
            m_company->cancel();
            return false;
        }
    }
    // A change the server refused before is still pending and is sent again.
    if (!m_company->hasChanges())
        return true;
    QString error;
    if (m_company->ApplyUpdates(&error) != 0) {
        qWarning().noquote() << "the shop's company data was not stored:" << error;
        *refused = true;
        return true;
    }
    readServerCompany();
    return true;
}
