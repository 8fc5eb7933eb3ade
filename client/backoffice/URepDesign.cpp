/*
 * Edits the report catalogue S_Rep and the S_RepFilter rows of its current report, and runs a
 * report or free SQL beside them. The boxes are a view of the current m_rep row: moving in the
 * catalogue fills them and reads that report's filter rows again, typing writes back through
 * writeField, and m_loading keeps the two directions apart. Edits go to the server only through
 * apply, which posts the open row first. Previews, the console and the table list share m_result
 * and its grid through openResult, and m_resultKey remembers whose column layout the grid carries.
 */
#include "URepDesign.h"

#include "client/core/OperatorText.h"
#include "client/grid/DataGrid.h"
#include "ui_URepDesign.h"

#include "client/core/FilterPanel.h"
#include "client/core/Periods.h"
#include "client/core/Prompts.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/JetSql.h"

#include <QEvent>
#include <QMenu>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTime>

using namespace backoffice::reportdesign;

// Wires the form but reads nothing from the server: the catalogue and the table list wait for the
// first showEvent. The three data sets are children of the dialog and are deleted with it.
TFrmRepDesign::TFrmRepDesign(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmRepDesign>())
    , m_rep(new TRemoteDataSet(DM, QStringLiteral("DPSQL5"), this))
    , m_filter(new TRemoteDataSet(DM, QStringLiteral("DPSQL4"), this))
    , m_result(new TRemoteDataSet(DM, QStringLiteral("DPSQL"), this))
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("FrmRepDesign"));
    m_rep->CommandText = QStringLiteral("select * from S_Rep");
    // The result is read in pages, so the number of rows on hand is not the size of the result.
    // WantCount asks for the full count, which openResult shows in the label.
    m_result->PageSize = PreviewPage;
    m_result->WantCount = true;

    ui->RepGrid->setColumns({DataGrid::Column::of("iTag", QStringLiteral("报表号"), 70),
                             DataGrid::Column::of("iClass", QStringLiteral("归类"), 120),
                             DataGrid::Column::of("RID", QStringLiteral("编号"), 120),
                             DataGrid::Column::of("RName", QStringLiteral("报表名称"), 240)});
    ui->RepGrid->setDataSet(m_rep);
    ui->FilterGrid->setColumns({DataGrid::Column::of("RID", QStringLiteral("报表编号"), 90),
                                DataGrid::Column::of("iOrder", QStringLiteral("顺序"), 50),
                                DataGrid::Column::of("FieldName", QStringLiteral("字段"), 90),
                                DataGrid::Column::of("FieldTitle", QStringLiteral("显示名"), 90),
                                DataGrid::Column::of("DataType", QStringLiteral("数类"), 50),
                                DataGrid::Column::of("iWidth", QStringLiteral("宽度"), 50),
                                DataGrid::Column::of("FTabName", QStringLiteral("外表"), 90),
                                DataGrid::Column::of("FKeyField", QStringLiteral("主键"), 90),
                                DataGrid::Column::of("FListField", QStringLiteral("显键"), 90),
                                DataGrid::Column::of("FWhere", QStringLiteral("条件"), 90)});
    ui->FilterGrid->setDataSet(m_filter);
    // Filter rows are typed straight into their grid, while a catalogue row is changed through the
    // boxes.
    ui->FilterGrid->dataModel()->setEditable(true);
    ui->ResultGrid->setDataSet(m_result);

    // Report list navigator.
    connect(ui->btnRepFirst, &QPushButton::clicked, this, [this] { m_rep->first(); });
    // Held at row 0, since stepping back from the first row would give -1, which the rest of the
    // form treats as no current row.
    connect(ui->btnRepPrior, &QPushButton::clicked, this, [this] { m_rep->setCurrentRow(qMax(0, m_rep->currentRow() - 1)); });
    connect(ui->btnRepNext, &QPushButton::clicked, this, [this] { m_rep->next(); });
    connect(ui->btnRepLast, &QPushButton::clicked, this, [this] { m_rep->setCurrentRow(m_rep->rowCount() - 1); });
    connect(ui->btnRepInsert, &QPushButton::clicked, this, [this] {
        if (m_rep->Active() && m_rep->append())
            ui->PageControl1->setCurrentWidget(ui->TabContent);
    });
    connect(ui->btnRepDelete, &QPushButton::clicked, this, [this] { m_rep->deleteRow(); });
    connect(ui->btnRepEdit, &QPushButton::clicked, this, [this] {
        if (m_rep->edit())
            ui->PageControl1->setCurrentWidget(ui->TabContent);
    });
    connect(ui->btnRepPost, &QPushButton::clicked, this, [this] { post(m_rep); });
    // Cancelling restores the row, but the boxes still hold what was typed, so they are filled
    // again from it.
    connect(ui->btnRepCancel, &QPushButton::clicked, this, [this] {
        m_rep->cancel();
        loadBoxes();
    });
    connect(ui->btnRepRefresh, &QPushButton::clicked, this, &TFrmRepDesign::openCatalogue);
    // Both signals are needed: a move to another row and a fresh read of the catalogue each leave
    // the boxes and the filter rows showing the wrong report.
    connect(m_rep, &ClientDataSet::currentChanged, this, [this] {
        loadBoxes();
        reopenFilterRows();
    });
    connect(m_rep, &ClientDataSet::dataReset, this, [this] {
        loadBoxes();
        reopenFilterRows();
    });

    // The boxes edit the current row.
    const QList<std::pair<QLineEdit *, const char *>> lines = {
        {ui->edTag, "iTag"},         {ui->edRID, "RID"},     {ui->edRName, "RName"},      {ui->edFrmName, "FrmName"},
        {ui->edDate, "sDate"},       {ui->edClass, "iClass"}, {ui->edFDField, "FDField"},
    };
    for (const auto &[box, field] : lines) {
        const QString name = QLatin1String(field);
        // textEdited comes from typing and not from setText, so filling the boxes from a row does
        // not write back into it. Code that wants its text stored must emit the signal itself, as
        // setBoxes does.
        connect(box, &QLineEdit::textEdited, this, [this, name](const QString &text) { writeField(name, text); });
    }
    const QList<std::pair<QPlainTextEdit *, const char *>> memos = {
        {ui->mmSQL0, "SQL0"}, {ui->mmWhere, "sWhere"}, {ui->mmOrder, "sOrder"}};
    for (const auto &[memo, field] : memos) {
        const QString name = QLatin1String(field);
        // A plain copy of the pointer, because a structured binding cannot be captured by a lambda
        // before C++20.
        QPlainTextEdit *box = memo;
        connect(box, &QPlainTextEdit::textChanged, this, [this, name, box] {
            // Unlike textEdited, textChanged also fires for setPlainText, so without this test
            // loading a row would put it into edit state.
            if (m_loading)
                return;
            QString text = box->toPlainText();
            // sWhere and sOrder hold 255 characters.
            if (name != u"SQL0" && text.size() > 255) {
                // A text of 300 characters keeps its first 255. The blocker stops setPlainText
                // from calling this handler again, and the cursor is moved because setPlainText
                // puts it back at the start.
                text.truncate(255);
                const QSignalBlocker quiet(box);
                box->setPlainText(text);
                box->moveCursor(QTextCursor::End);
            }
            writeField(name, text);
        });
    }
    connect(ui->cbProce, &QCheckBox::toggled, this, [this](bool on) { writeField(QStringLiteral("isProce"), on); });

    // Period menu: the seven entries the report window has.
    auto *periods = new QMenu(ui->btnPeriod);
    const char *const entries[] = {"今天", "本周", "本月", "本年", "上一周", "上一月", "上一年"};
    // The position in the list is the tag handed to periodRange, so the entries must stay in its
    // order: "今天" is 0 and "上一年" is 6.
    for (int tag = 0; tag < 7; ++tag)
        periods->addAction(QString::fromUtf8(entries[tag]), this, [this, tag] { setPeriodEntry(tag); });
    ui->btnPeriod->setMenu(periods);

    connect(ui->btnSaveRep, &QPushButton::clicked, this, &TFrmRepDesign::saveDefinition);
    connect(ui->btnRunRep, &QPushButton::clicked, this, [this] { preview(false); });
    connect(ui->btnColumns, &QPushButton::clicked, this, [this] {
        const QString key = ui->edFrmName->text().trimmed();
        // The key in the box must be the one the grid was loaded with. After a console run, or
        // once FrmName was retyped, the grid shows other columns, and they must not be mixed with
        // this report's layout.
        if (key.isEmpty() || key != m_resultKey || !golPub)
            return;
        if (golPub->EditGridColumns(key, this))
            golPub->LoadGridColumns(ui->ResultGrid, key);
    });
    connect(ui->btnSaveWidths, &QPushButton::clicked, this, [this] {
        const QString key = ui->edFrmName->text().trimmed();
        // Same condition as for editing the columns: widths are stored only under the key of the
        // result now in the grid.
        if (!key.isEmpty() && key == m_resultKey && golPub)
            golPub->SaveGridColumns(ui->ResultGrid, key);
    });

    connect(ui->btnFilterInsert, &QPushButton::clicked, this, &TFrmRepDesign::appendFilterRow);
    connect(ui->btnFilterDelete, &QPushButton::clicked, this, [this] { m_filter->deleteRow(); });
    connect(ui->btnFilterPost, &QPushButton::clicked, this, [this] { post(m_filter); });
    connect(ui->btnFilterCancel, &QPushButton::clicked, this, [this] { m_filter->cancel(); });
    connect(ui->btnSaveFilter, &QPushButton::clicked, this, &TFrmRepDesign::saveFilterRows);
    connect(ui->btnShowPanel, &QPushButton::clicked, this, &TFrmRepDesign::showPanel);
    connect(ui->btnRunPanel, &QPushButton::clicked, this, [this] { preview(true); });

    // runConsoleSql has two overloads; the empty qOverload picks the one that takes its text from
    // the console box.
    connect(ui->btnRunSql, &QPushButton::clicked, this, qOverload<>(&TFrmRepDesign::runConsoleSql));
    connect(ui->cbTables, &QComboBox::textActivated, this, &TFrmRepDesign::chooseTable);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);

    const QDate today = QDate::currentDate();
    // The period starts as the whole current month, up to its last day and not up to today.
    setPeriod(QDate(today.year(), today.month(), 1), QDate(today.year(), today.month(), today.daysInMonth()));
    // The definition needs its boxes; the rest goes to what the console and preview show.
    ui->splitter->setStretchFactor(0, 0);
    ui->splitter->setStretchFactor(1, 1);
    ui->splitter->setSizes({330, 400});
}

// Defined here because the unique_ptr must see the complete Ui class to delete it, and
// ui_URepDesign.h is included here.
TFrmRepDesign::~TFrmRepDesign() = default;

// Returns null without golPub or for an operator who is not isSys, who also gets message 0011.
// Otherwise the dialog is created but not shown; showing it is left to the caller, who must test
// for null.
TFrmRepDesign *TFrmRepDesign::Open(QWidget *parent)
{
    if (!golPub)
        return nullptr;
    if (!golPub->isSys) {
        golPub->ShowMsg(QStringLiteral("0011"), false);
        return nullptr;
    }
    return new TFrmRepDesign(parent);
}

DataGrid *TFrmRepDesign::resultGrid() const
{
    return ui->ResultGrid;
}

QWidget *TFrmRepDesign::resultPage() const
{
    return ui->ResultPages->currentWidget();
}

void TFrmRepDesign::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Reading again then would replace the catalogue under an edit in progress, so the
    // work is done once.
    if (m_opened || event->spontaneous())
        return;
    m_opened = true;
    setWindowState(windowState() | Qt::WindowMaximized);
    openCatalogue();
    loadTableList();
    ui->PageControl1->setCurrentWidget(ui->TabContent);
}

// Whenever the dialog becomes the active window it is maximized again, so a smaller size lasts
// only until the next activation.
void TFrmRepDesign::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isMaximized())
        showMaximized();
}

void TFrmRepDesign::openCatalogue()
{
    m_rep->Close();
    QString error;
    if (!m_rep->Open(&error))
        Prompts::information(error, this);
}

void TFrmRepDesign::loadTableList()
{
    DataPacket names;
    QString error;
    ui->cbTables->clear();
    // MSysObjects is the Access system table of database objects; type 1 is a local table, and
    // flags 0 leaves out the system ones.
    if (!DM || !DM->Query(QStringLiteral("Select * from MSysObjects where Type=1 and flags=0"), {}, &names, &error)) {
        logError(error);
        return;
    }
    const int column = names.indexOf(QStringLiteral("Name"));
    for (const Row &row : names.rows)
        ui->cbTables->addItem(row.value(column).toString());
    // No table is preselected. Filling the list runs no query either, as textActivated fires only
    // on the operator's choice.
    ui->cbTables->setCurrentIndex(-1);
}

QStringList TFrmRepDesign::tables() const
{
    QStringList names;
    for (int i = 0; i < ui->cbTables->count(); ++i)
        names << ui->cbTables->itemText(i);
    return names;
}

// Fills the boxes from the current row, or empties them when there is none; a null field shows as
// empty text. m_loading is held for the whole fill because the memos report each setPlainText as a
// change.
void TFrmRepDesign::loadBoxes()
{
    m_loading = true;
    auto text = [this](const char *field) {
        const QVariant v = m_rep->currentRow() >= 0 ? m_rep->value(QLatin1String(field)) : QVariant();
        return v.isNull() ? QString() : v.toString();
    };
    const QSignalBlocker proce(ui->cbProce);
    ui->edTag->setText(text("iTag"));
    ui->edRID->setText(text("RID"));
    ui->edRName->setText(text("RName"));
    ui->edFrmName->setText(text("FrmName"));
    ui->edDate->setText(text("sDate"));
    ui->edClass->setText(text("iClass"));
    ui->edFDField->setText(text("FDField"));
    ui->cbProce->setChecked(m_rep->currentRow() >= 0 && m_rep->value(QStringLiteral("isProce")).toBool());
    ui->mmSQL0->setPlainText(text("SQL0"));
    ui->mmWhere->setPlainText(text("sWhere"));
    ui->mmOrder->setPlainText(text("sOrder"));
    m_loading = false;
}

// The single way from a box to the current row. It does nothing while the boxes are being filled
// or the catalogue is closed, and gives up when the row cannot be appended or put into edit state.
void TFrmRepDesign::writeField(const QString &field, const QVariant &value)
{
    if (m_loading || !m_rep->Active())
        return;
    // With no current row, as in an empty catalogue, the first input starts a new one.
    if (m_rep->currentRow() < 0 && !m_rep->append())
        return;
    // Only a row in Browse state needs edit(); one already being edited or inserted is carried on
    // with, so each keystroke joins the same edit.
    if (m_rep->state() == ClientDataSet::State::Browse && !m_rep->edit())
        return;
    const bool text = value.typeId() == QMetaType::QString;
    // An emptied box is stored as null and not as an empty string. The check box passes a bool,
    // which goes in unchanged.
    m_rep->setValue(field, text && value.toString().isEmpty() ? QVariant() : value);
}

// Takes the texts as they stand on screen, saved or not. The isProce check box is not part of
// them.
DefinitionBoxes TFrmRepDesign::boxes() const
{
    DefinitionBoxes b;
    b.tag = ui->edTag->text();
    b.rid = ui->edRID->text();
    b.name = ui->edRName->text();
    b.frmName = ui->edFrmName->text();
    b.sql0 = ui->mmSQL0->toPlainText();
    b.sWhere = ui->mmWhere->toPlainText();
    b.sOrder = ui->mmOrder->toPlainText();
    b.sDate = ui->edDate->text();
    b.iClass = ui->edClass->text();
    b.fdField = ui->edFDField->text();
    return b;
}

void TFrmRepDesign::setBoxes(const DefinitionBoxes &b)
{
    const QList<std::pair<QLineEdit *, QString>> lines = {
        {ui->edTag, b.tag},   {ui->edRID, b.rid},     {ui->edRName, b.name},      {ui->edFrmName, b.frmName},
        {ui->edDate, b.sDate}, {ui->edClass, b.iClass}, {ui->edFDField, b.fdField},
    };
    for (const auto &[box, text] : lines) {
        box->setText(text);
        // setText alone would change the box but not the row; emitting textEdited runs the same
        // writeField path as typing. The memos below need no such help, as setPlainText fires
        // textChanged, which also applies the 255 limit.
        emit box->textEdited(text);
    }
    ui->mmSQL0->setPlainText(b.sql0);
    ui->mmWhere->setPlainText(b.sWhere);
    ui->mmOrder->setPlainText(b.sOrder);
}

void TFrmRepDesign::setPeriod(const QDate &first, const QDate &last)
{
    ui->BeginDate->setDate(first);
    ui->EndDate->setDate(last);
}

void TFrmRepDesign::setPeriodEntry(int tag)
{
    const client::DayRange days = client::periodRange(tag, QDate::currentDate());
    setPeriod(days.first, days.last);
}

// Closes the open edit in the local data set; sending it to the server is left to apply. A data
// set in Browse state has nothing to post and counts as success.
bool TFrmRepDesign::post(TRemoteDataSet *dataSet)
{
    if (dataSet->state() == ClientDataSet::State::Browse || dataSet->post())
        return true;
    Prompts::information(dataSet->errorString(), this);
    return false;
}

// Posts the open row, then sends the collected changes. With no changes it returns true without a
// message; otherwise the operator sees 1029 for success or 1030 for failure, with the server's
// reason in the error log.
bool TFrmRepDesign::apply(TRemoteDataSet *dataSet)
{
    if (!post(dataSet))
        return false;
    if (!dataSet->hasChanges())
        return true;
    QString error;
    // The result is the number of errors, so anything but 0 is a failure, even when no error text
    // came with it.
    const int errors = dataSet->ApplyUpdates(&error);
    if (errors != 0) {
        if (!error.isEmpty())
            logError(error);
        if (golPub)
            golPub->ShowMsg(QStringLiteral("1030"), false);
        return false;
    }
    if (golPub)
        golPub->ShowMsg(QStringLiteral("1029"), false);
    return true;
}

// Checks the boxes before anything is sent: first for a missing entry, then for a report number
// used by another row. The current row is passed to tagTaken so that a report does not clash with
// itself.
bool TFrmRepDesign::saveDefinition()
{
    const DefinitionBoxes b = boxes();
    const QString missing = missingBox(b);
    if (!missing.isEmpty()) {
        Prompts::information(missing, this);
        return false;
    }
    if (tagTaken(*m_rep, m_rep->currentRow(), b.tag)) {
        Prompts::information(QStringLiteral("报表号已被其他报表使用！"), this);
        return false;
    }
    // Kept in a local because reading the catalogue again refills the boxes; locate then uses it
    // to return to the saved report.
    const QString tag = b.tag.trimmed();
    if (!apply(m_rep))
        return false;
    // Read again, so that a new row carries its key and can be changed at once.
    openCatalogue();
    m_rep->locate({QStringLiteral("iTag")}, {tag});
    return true;
}

void TFrmRepDesign::reopenFilterRows()
{
    m_filter->Close();
    m_filter->CommandText = QStringLiteral("select * from S_RepFilter where RID = ? order by iOrder");
    const QVariant rid = m_rep->currentRow() >= 0 ? m_rep->value(QStringLiteral("RID")) : QVariant();
    // The report's RID is bound as a value, so quotes in it cannot break the statement.
    m_filter->Params = {rid.isNull() ? QString() : rid.toString()};
    QString error;
    if (!m_filter->Open(&error))
        logError(error);
}

void TFrmRepDesign::appendFilterRow()
{
    if (!m_filter->Active() || !m_filter->append())
        return;
    // The new row gets its RID from the box, since reopenFilterRows finds a report's rows by that
    // field alone. The width of 120 is only a starting value.
    m_filter->setValue(QStringLiteral("RID"), ui->edRID->text());
    m_filter->setValue(QStringLiteral("iWidth"), 120);
}

bool TFrmRepDesign::saveFilterRows()
{
    return apply(m_filter);
}

void TFrmRepDesign::showPanel()
{
    // Posted so that the row still being typed is among the rows read below. Nothing is sent to
    // the server, so a panel can be tried before its rows are saved.
    post(m_filter);
    const DataPacket rows = m_filter->data();
    QList<FilterFieldDef> fields;
    for (int row = 0; row < rows.rows.size(); ++row)
        fields << FilterFieldDef::fromRow(rows, row);
    // Rows added or renumbered here are not yet in iOrder sequence. The stable sort keeps equal
    // numbers in grid order: orders 1, 2, 3 and a new 2 give 1, 2, the new 2, 3.
    std::stable_sort(fields.begin(), fields.end(), [](const FilterFieldDef &a, const FilterFieldDef &b) { return a.order < b.order; });
    client::BuildFilterPanel(ui->GBFilter, fields, DM);
}

// Runs the definition as it stands in the boxes, with the panel's inputs only when withPanel. An
// empty FrmName closes the current result, while an empty SQL0 leaves it on screen; both return
// false without a message.
bool TFrmRepDesign::preview(bool withPanel)
{
    const QList<FilterInput> panel = withPanel ? client::FilterInputs(ui->GBFilter) : QList<FilterInput>();
    const DefinitionBoxes b = boxes();
    if (b.frmName.trimmed().isEmpty()) {
        m_result->Close();
        m_resultKey.clear();
        return false;
    }
    if (b.sql0.trimmed().isEmpty())
        return false;
    SqlCondition statement;
    SqlCondition shown;
    QString error;
    if (!previewStatement(b, ui->BeginDate->date(), ui->EndDate->date(), panel, &statement, &shown, &error)) {
        logError(error);
        return false;
    }
    if (withPanel) {
        // The values are bound, not in the text: shown after it, in their order.
        QStringList values;
        for (const QVariant &v : shown.params)
            values << v.toString();
        // A condition with the values 5 and abc is shown as its text, four spaces and [5, abc].
        // This is for reading only: what runs is statement, with its own parameters.
        ui->mmCondition->setPlainText(values.isEmpty() ? shown.text
                                                       : shown.text + QStringLiteral("    [") + values.join(QStringLiteral(", ")) + u']');
    }
    m_lastPreview = statement;
    return openResult(statement.text, statement.params, b.frmName.trimmed());
}

// The common way of showing rows for previews, console queries and tables. An empty layoutKey
// means the rows belong to no report, so no stored columns are loaded and the column buttons do
// nothing.
bool TFrmRepDesign::openResult(const QString &sql, const QVariantList &params, const QString &layoutKey)
{
    m_result->Close();
    // A filter left from the previous result may name columns the new one does not have.
    m_result->clearFilter();
    m_result->CommandText = sql;
    m_result->Params = params;
    QString error;
    if (!m_result->Open(&error)) {
        logError(error);
        return false;
    }
    // -1 marks that the last run was a query; a statement without rows stores its affected count
    // here.
    m_rowsAffected = -1;
    // The grid goes back to its designed state first, so that no columns of the previous layout
    // remain when no stored one is loaded.
    ui->ResultGrid->resetToDesign();
    m_resultKey = layoutKey;
    if (!layoutKey.isEmpty() && golPub)
        golPub->LoadGridColumns(ui->ResultGrid, layoutKey);
    qint64 count = 0;
    ui->lblResult->setText(m_result->sourceCount(&count) ? QStringLiteral("共 %1 行").arg(count) : QString());
    ui->ResultPages->setCurrentWidget(ui->TabResult);
    return true;
}

bool TFrmRepDesign::runConsoleSql()
{
    return runConsoleSql(ui->mmSQL->toPlainText());
}

bool TFrmRepDesign::runConsoleSql(const QString &sql)
{
    if (sql.trimmed().isEmpty())
        return false;
    // Set only when different, because setPlainText would reset the cursor and the undo history of
    // text the operator is working on.
    if (ui->mmSQL->toPlainText() != sql)
        ui->mmSQL->setPlainText(sql);
    // consoleRun decides from the text whether rows are expected; anything else goes to Exec,
    // which reports only a count.
    if (consoleRun(sql) == ConsoleRun::Query)
        return openResult(sql, {}, {});
    qint64 affected = 0;
    QString error;
    if (!DM || !DM->Exec(sql, {}, &affected, &error)) {
        logError(error);
        return false;
    }
    // Closed only after the statement succeeded, so old rows are not taken for its outcome; a
    // failed statement leaves the earlier result open behind the error page.
    m_result->Close();
    m_resultKey.clear();
    m_rowsAffected = affected;
    ui->lblResult->setText(QStringLiteral("已执行，影响 %1 行").arg(affected));
    ui->ResultPages->setCurrentWidget(ui->TabResult);
    return true;
}

void TFrmRepDesign::chooseTable(const QString &table)
{
    if (table.isEmpty())
        return;
    // Quoted because a table name may hold spaces or be a reserved word.
    openResult(QStringLiteral("Select * from ") + jet::quoteIdentifier(table), {}, {});
}

// Adds a timed line to the log and brings the error page to the front. Callers return after it
// without choosing another result page, so the message stays in view.
void TFrmRepDesign::logError(const QString &message)
{
    ui->mmErrors->appendPlainText(errorLine(QTime::currentTime(), client::operatorText(message)));
    ui->ResultPages->setCurrentWidget(ui->TabErrors);
}

QString TFrmRepDesign::errorLog() const
{
    return ui->mmErrors->toPlainText();
}
