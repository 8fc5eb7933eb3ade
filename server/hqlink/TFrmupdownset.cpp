/*
 * Edits transfer definitions and the fields belonging to the selected one, each set held in its
 * own ClientDataSet and shown through a DataSetModel. Choosing a definition, by click or from
 * code, ends in selectDefinition, which moves the data set, refills the two memos and reloads the
 * fields. Edits stay in the data sets until save writes their change log in one transaction, after
 * which the post methods reload from the database. A definition needs a stored Aut_ID before
 * fields can be attached to it.
 */
#include "TFrmupdownset.h"
#include "ui_TFrmupdownset.h"

#include "HeadquartersLink.h"

#include "server/datamodule/ChangeResolver.h"
#include "server/maintenance/MaintenancePrompter.h"

using namespace hqlink;

TFrmupdownset::TFrmupdownset(HeadquartersLink &link, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmupdownset>())
    , m_link(link)
    , m_dialogs(std::make_unique<DialogPrompter>(this))
{
    ui->setupUi(this);
    // When sysinit() throws, m_db stays null: the loads then skip their queries and save returns
    // false.
    try {
        m_db = &m_link.sysinit().database();
    } catch (const LinkError &error) {
        m_link.host().logError(error.message);
    }
    auto *definitionModel = new DataSetModel(&m_definitions, this);
    definitionModel->setEditable(true);
    definitionModel->setHeader(QStringLiteral("IDENTITY_INSERT"), QStringLiteral("IDENTITY"));
    definitionModel->setHeader(QStringLiteral("TRIGGER_Table"), QStringLiteral("TRIGGER"));
    ui->DBGrid1->setModel(definitionModel);
    auto *fieldModel = new DataSetModel(&m_fields, this);
    fieldModel->setEditable(true);
    ui->DBGrid2->setModel(fieldModel);

    // setModel gives a view a new selection model, so these connections must follow it.
    connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { selectDefinition(current.row()); });
    connect(ui->DBGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { m_fields.setCurrentRow(current.row()); });
    connect(ui->DBMemo1, &QPlainTextEdit::textChanged, this, [this] { memoEdited("serverSQL", ui->DBMemo1->toPlainText()); });
    connect(ui->DBMemo2, &QPlainTextEdit::textChanged, this, [this] { memoEdited("ClientSQL", ui->DBMemo2->toPlainText()); });

    connect(ui->btnDefinitionAdd, &QPushButton::clicked, this, &TFrmupdownset::addDefinition);
    connect(ui->btnDefinitionPost, &QPushButton::clicked, this, &TFrmupdownset::postDefinition);
    connect(ui->btnDefinitionDelete, &QPushButton::clicked, this, &TFrmupdownset::deleteDefinition);
    // Drops the unsaved changes of all definitions, not just the current one, and goes back to the
    // first row.
    connect(ui->btnDefinitionCancel, &QPushButton::clicked, this, [this] {
        m_definitions.cancelUpdates();
        selectDefinition(0);
    });
    connect(ui->btnFieldAdd, &QPushButton::clicked, this, &TFrmupdownset::addField);
    connect(ui->btnFieldPost, &QPushButton::clicked, this, &TFrmupdownset::postFields);
    connect(ui->btnFieldDelete, &QPushButton::clicked, this, &TFrmupdownset::deleteField);
    connect(ui->btnImportFields, &QPushButton::clicked, this, &TFrmupdownset::ImportFieldsClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    loadDefinitions(0);
}

TFrmupdownset::~TFrmupdownset() = default;

MaintenancePrompter &TFrmupdownset::prompter()
{
    return m_prompter ? *m_prompter : *m_dialogs;
}

// Replaces the definitions with what the database holds and selects the given row. Changes not yet
// saved are lost, so callers save or cancel first.
void TFrmupdownset::loadDefinitions(int row)
{
    DataPacket rows;
    QString why;
    if (m_db && !m_db->query(QStringLiteral("select * from downupTable order by iorder, Aut_ID"), {}, &rows, &why))
        prompter().warn(why);
    m_definitions.setData(rows);
    const int id = m_definitions.fieldIndex(QStringLiteral("Aut_ID"));
    if (id >= 0)
        ui->DBGrid1->setColumnHidden(id, true);
    for (const char *memo : {"serverSQL", "ClientSQL"})
        if (m_definitions.fieldIndex(QLatin1String(memo)) >= 0)
            ui->DBGrid1->setColumnWidth(m_definitions.fieldIndex(QLatin1String(memo)), 160);
    selectDefinition(row);
}

void TFrmupdownset::selectDefinition(int row)
{
    // Clamps to the last row: asking for row 4 when four rows are left gives 3, and an empty set
    // gives -1, which clears the memos.
    row = qMin(row, m_definitions.rowCount() - 1);
    if (row >= 0 && ui->DBGrid1->currentIndex().row() != row) {
        ui->DBGrid1->selectRow(row);
        return;   // the selection change comes back here
    }
    if (row >= 0)
        m_definitions.setCurrentRow(row);
    // setPlainText fires textChanged. Without the flag, a stored text with CRLF line ends, which
    // the memo returns with LF, would look like an edit and be written back.
    m_showing = true;
    ui->DBMemo1->setPlainText(row >= 0 ? m_definitions.value(QStringLiteral("serverSQL")).toString() : QString());
    ui->DBMemo2->setPlainText(row >= 0 ? m_definitions.value(QStringLiteral("ClientSQL")).toString() : QString());
    m_showing = false;
    reloadFields();
}

// Copies typed memo text into the current definition. A row being browsed is put into edit state
// first; a row already being edited or inserted stays in that state.
void TFrmupdownset::memoEdited(const char *column, const QString &text)
{
    if (m_showing || m_definitions.currentRow() < 0 || m_definitions.value(QLatin1String(column)).toString() == text)
        return;
    if (m_definitions.state() == ClientDataSet::State::Browse)
        m_definitions.edit();
    m_definitions.setValue(QLatin1String(column), text);
}

// Returns the Aut_ID the current definition has in the database, preferring the old value over an
// edited one. No current row, or a row whose number is still missing or null, gives an invalid
// QVariant, which callers take as "not saved yet".
QVariant TFrmupdownset::currentDefinitionId() const
{
    if (m_definitions.currentRow() < 0)
        return {};
    const QVariant id = m_definitions.oldValue(QStringLiteral("Aut_ID")).isValid() ? m_definitions.oldValue(QStringLiteral("Aut_ID"))
                                                                                   : m_definitions.value(QStringLiteral("Aut_ID"));
    return id.isValid() && !id.isNull() ? id : QVariant();
}

void TFrmupdownset::reloadFields()
{
    DataPacket rows;
    const QVariant id = currentDefinitionId();
    QString why;
    // An unsaved definition asks with -1, so the grid does not go on showing the fields of the
    // definition selected before.
    if (m_db && !m_db->query(QStringLiteral("select * from downupTableField where downupTableAut_ID = ? order by Aut_ID"),
                             {id.isValid() ? id : QVariant(-1)}, &rows, &why))
        prompter().warn(why);
    m_fields.setData(rows);
    for (const char *hidden : {"Aut_ID", "downupTableAut_ID"})
        if (m_fields.fieldIndex(QLatin1String(hidden)) >= 0)
            ui->DBGrid2->setColumnHidden(m_fields.fieldIndex(QLatin1String(hidden)), true);
}

// Writes the pending changes of one data set to its table, all or none. It returns false after a
// warning, or silently when there is no database, and the change log is then kept, so the user can
// correct the row and save again.
bool TFrmupdownset::save(ClientDataSet &rows, const QString &table)
{
    if (rows.state() != ClientDataSet::State::Browse && !rows.post()) {
        prompter().warn(rows.errorString());
        return false;
    }
    if (!m_db)
        return false;
    QList<FieldDef> columns;
    QString why;
    // The column list is read before the transaction begins, so a failure there leaves none open.
    if (!m_db->tableFields(table, &columns, &why) || !m_db->begin(&why)) {
        prompter().warn(why);
        return false;
    }
    // If the second of three changes fails, the rollback also undoes the first and the third is
    // not tried. A change that yields an empty statement is passed over.
    for (const Change &change : rows.delta()) {
        resolver::Statement statement;
        qint64 affected = 0;
        // A singleRow statement that runs without error but touches 0 rows also fails the save. In
        // that case why is empty and the general message is shown.
        if (!resolver::buildStatement(table, rows.fields(), columns, change, &statement, &why)
            || (!statement.sql.isEmpty() && !m_db->exec(statement.sql, statement.params, &affected, &why))
            || (statement.singleRow && affected != 1)) {
            m_db->rollback();
            prompter().warn(why.isEmpty() ? QStringLiteral("保存失败！") : why);
            return false;
        }
    }
    if (!m_db->commit(&why)) {
        prompter().warn(why);
        return false;
    }
    // Only after the commit are the changes dropped from the log; otherwise the next save would
    // send them a second time.
    rows.mergeChangeLog();
    return true;
}

void TFrmupdownset::addDefinition()
{
    if (!m_definitions.append())
        return;
    m_definitions.setValue(QStringLiteral("iorder"), m_definitions.rowCount());
    m_definitions.setValue(QStringLiteral("updown"), 0);
    m_definitions.setValue(QStringLiteral("isTime"), 0);
    // Selecting the row leads through selectDefinition, which empties the field grid because the
    // new row has no Aut_ID yet.
    ui->DBGrid1->selectRow(m_definitions.currentRow());
}

bool TFrmupdownset::postDefinition()
{
    // The row is remembered as a position, not an id. After the reload sorts by iorder, another
    // definition may stand there.
    const int row = qMax(m_definitions.currentRow(), 0);
    if (!save(m_definitions, QStringLiteral("downupTable")))
        return false;
    // The new rows' numbers come from the file.
    loadDefinitions(row);
    return true;
}

void TFrmupdownset::deleteDefinition()
{
    // The id is taken before deleteRow, because afterwards another row is current.
    const QVariant id = currentDefinitionId();
    if (m_definitions.currentRow() < 0 || !prompter().confirm(QStringLiteral("确定删除这条设置吗？")))
        return;
    m_definitions.deleteRow();
    // The fields are removed only once the deletion of their definition is stored. Other unsaved
    // definition edits are saved along with it. A definition that was never stored has no id and
    // so no fields to remove.
    if (postDefinition() && id.isValid() && m_db)
        m_db->exec(QStringLiteral("delete from downupTableField where downupTableAut_ID = ?"), {id});
    reloadFields();
}

void TFrmupdownset::addField()
{
    // The new row is tied to its definition by Aut_ID, so that number must already exist.
    const QVariant id = currentDefinitionId();
    if (!id.isValid()) {
        prompter().inform(QStringLiteral("主表还没有保存"));
        return;
    }
    if (!m_fields.append())
        return;
    m_fields.setValue(QStringLiteral("downupTableAut_ID"), id);
    m_fields.setValue(QStringLiteral("DataType"), 1);
}

bool TFrmupdownset::postFields()
{
    if (!save(m_fields, QStringLiteral("downupTableField")))
        return false;
    reloadFields();
    return true;
}

// Deletes the current field and stores that at once, together with any other unsaved changes in
// the field grid.
void TFrmupdownset::deleteField()
{
    if (m_fields.currentRow() >= 0 && m_fields.deleteRow())
        postFields();
}

// Adds one field row for each column that the local statement returns. It reads the text now in
// the memo, saved or not, and that text must be usable as a subquery. With "select a, b from t"
// the query becomes "select * from (select a, b from t) q where 1<>1", which adds the rows a and
// b.
void TFrmupdownset::ImportFieldsClick()
{
    const QVariant id = currentDefinitionId();
    if (!id.isValid()) {
        prompter().inform(QStringLiteral("主表还没有保存"));
        return;
    }
    DataPacket columns;
    try {
        // The statement's columns only, not its rows.
        columns = m_link.local().rows(QStringLiteral("select * from (%1) q where 1<>1").arg(ui->DBMemo2->toPlainText()));
    } catch (const LinkError &error) {
        prompter().warn(error.message);
        return;
    }
    for (const FieldDef &field : std::as_const(columns.fields)) {
        if (!m_fields.append())
            return;
        m_fields.setValue(QStringLiteral("downupTableAut_ID"), id);
        m_fields.setValue(QStringLiteral("Field"), field.name);
        m_fields.setValue(QStringLiteral("DataType"), 1);
    }
    // One save at the end stores the imported rows in a single transaction.
    postFields();
}
