/*
 * Designs the templates that say which column of a spreadsheet goes into which field of a database
 * table. The template is held in m_doc, whose data sets feed three grids: the sheet's columns, the
 * table's fields and the mappings between them. A template has to be open first, either the
 * working copy or a chosen .qpt file; then ChooseExcel and ChooseTable fill the two source grids,
 * and AddToMapping pairs their current rows. Caption, remark and table name sit in plain boxes
 * that are copied to and from the template by hand. SaveData writes the open template, and SaveAs
 * copies its file elsewhere. The shop's database is opened for reading, to list tables and their
 * fields.
 */
#include "USet.h"
#include "ui_USet.h"

#include "ImportTables.h"
#include "SheetReader.h"

#include "client/core/ProgramFolder.h"
#include "client/core/Prompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include <functional>

namespace {

const QString SavedText = QStringLiteral("保存成功!");
const QString ErrorText = QStringLiteral("出错!");

// A column of the table shown by its name for the shop (the name in the database when it has none).
class FieldTitleDelegate : public QStyledItemDelegate
{
public:
    // Takes a function instead of a name because the table can change while the delegate lives. It
    // is asked at each display, so the titles follow the table chosen last.
    FieldTitleDelegate(std::function<QString()> table, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_table(std::move(table))
    {
    }
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        // Changes the displayed text alone. The cell keeps the database name, and that is what
        // AddToMapping compares and stores.
        const QString title = sheets::importables::fieldTitle(m_table(), value.toString());
        return title.isEmpty() ? QStyledItemDelegate::displayText(value, locale) : title;
    }

private:
    std::function<QString()> m_table;
};

void setCaptions(DataSetModel *model, const QList<std::pair<const char *, QString>> &captions)
{
    for (const auto &[field, caption] : captions)
        model->setHeader(QLatin1String(field), caption);
}

} // namespace

// The models sit on the data sets of m_doc for the life of the dialog; opening another template
// changes the contents, not the binding. Both panels stay hidden until one of the two ways of
// working is chosen.
TFrmSet::TFrmSet(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmSet>())
{
    ui->setupUi(this);
    m_xlsModel = new DataSetModel(m_doc.sheetColumns(), this);
    m_inModel = new DataSetModel(m_doc.tableFields(), this);
    m_mapModel = new DataSetModel(m_doc.mappings(), this);
    // Mappings can be changed in the grid itself, for example to type a default value. The other
    // two grids are sources to pick from.
    m_mapModel->setEditable(true);
    bindModels();
    ui->pnlCreate->hide();
    ui->pnlOpen->hide();

    // toggled also fires for the button being switched off, so only the one switched on acts.
    connect(ui->rbCreate, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ChooseCreate();
    });
    connect(ui->rbOpen, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ChooseOpen();
    });
    // The lambdas drop the checked flag of clicked and call without a path, which makes the method
    // ask for a file. A caller that already has a path passes it and gets no dialog.
    connect(ui->btnExcel, &QToolButton::clicked, this, [this] { ChooseExcel(); });
    connect(ui->btnTemplate, &QToolButton::clicked, this, [this] { OpenTemplate(); });
    // activated is sent for a choice by the user and not for setCurrentIndex, so the index that
    // ChooseTable sets itself does not call it a second time. The item's data holds the table's
    // database name; its text is the title.
    connect(ui->cbTable, &QComboBox::activated, this, [this](int index) {
        ChooseTable(ui->cbTable->itemData(index).toString());
    });
    connect(ui->btnAdd, &QPushButton::clicked, this, &TFrmSet::AddToMapping);
    connect(ui->btnDelete, &QPushButton::clicked, this, &TFrmSet::DeleteMapping);
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmSet::SaveData);
    connect(ui->btnSaveAs, &QPushButton::clicked, this, [this] { SaveAs(); });
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmSet::~TFrmSet() = default;

// Gives the three grids their models, row selection, headers and titles, and ties each grid's
// current row to its data set.
void TFrmSet::bindModels()
{
    const std::pair<QTableView *, DataSetModel *> grids[] = {
        {ui->gridXLS, m_xlsModel}, {ui->gridIN, m_inModel}, {ui->gridININF, m_mapModel}};
    for (const auto &[view, model] : grids) {
        view->setModel(model);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->horizontalHeader()->setStretchLastSection(true);
        view->verticalHeader()->setDefaultSectionSize(22);
        ClientDataSet *ds = model->dataSet();
        // Has to follow setModel, which gives the view a new selection model. AddToMapping and
        // DeleteMapping work on the data set's current row, so without this link they would ignore
        // the row picked in the grid. An invalid index, as when nothing is current, is passed
        // over.
        connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [ds](const QModelIndex &current) {
                    if (current.isValid() && current.row() != ds->currentRow())
                        ds->setCurrentRow(current.row());
                });
    }
    // Wide enough for a column's name and the sheet's title beside it.
    ui->gridININF->horizontalHeader()->setDefaultSectionSize(90);
    auto *titles = new FieldTitleDelegate([this] { return templateTable(); }, this);
    // "Field" leads both TmpIN and ININF.
    ui->gridIN->setItemDelegateForColumn(0, titles);
    ui->gridININF->setItemDelegateForColumn(0, titles);
    ui->gridXLS->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->gridIN->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Captions change the headers and nothing else; code and template keep the field names. They
    // can differ widely: FTableName is headed as the default value.
    setCaptions(m_xlsModel, {{"XColTitle", QStringLiteral("列标题")}, {"XCol", QStringLiteral("列数")}});
    setCaptions(m_inModel, {{"Field", QStringLiteral("表字段")}});
    setCaptions(m_mapModel, {{"Field", QStringLiteral("表字段")},
                             {"XColTitle", QStringLiteral("Excel列")},
                             {"XCol", QStringLiteral("列数")},
                             {"FTableName", QStringLiteral("默认值")},
                             {"KeyField", QStringLiteral("主键")},
                             {"ValueField", QStringLiteral("名称键")}});
}

// Connects on the first real showing. Spontaneous events come from the window system, for instance
// on restoring a minimised window, and must not fill the table list again.
void TFrmSet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    // A folder set before the showing is kept; otherwise the current directory serves. The
    // database, the working copy and the template folder are looked up under it.
    if (m_appDir.isEmpty())
        m_appDir = QDir::currentPath();
    connectDatabase();
}

// Opens the shop's database and lists its importable tables. Without a database the list stays
// empty and ChooseTable reports an error, while templates can still be opened.
void TFrmSet::connectDatabase()
{
    ui->cbTable->clear();
    QString error;
    if (!m_shop.open(client::pathIn(m_appDir, QStringLiteral("Data/DEZire.db")), SqliteDb::OpenMode::ReadOnly, &error)) {
        Prompts::information(QStringLiteral("无法连接数据库，是否安装sql数据库"), this);
        return;
    }
    // Only the tables whose lists import, by their names for the shop: the money, the bills and
    // the operators are never written from a sheet.
    const QStringList present = m_shop.tables();
    // The order is that of the importable tables, not of the database, and a table missing from
    // the database is left out. Names are compared without regard to case.
    for (const sheets::importables::Table &t : sheets::importables::tables())
        if (present.contains(t.name, Qt::CaseInsensitive))
            ui->cbTable->addItem(t.title, t.name);
    // A combo box selects its first item as soon as it is filled. Left so, chosenTable would
    // report a table nobody picked, and writeShown would put it over the name in the template.
    ui->cbTable->setCurrentIndex(-1);
}

QStringList TFrmSet::tableNames() const
{
    QStringList names;
    for (int i = 0; i < ui->cbTable->count(); ++i)
        names << ui->cbTable->itemData(i).toString();
    return names;
}

// The choice in the list comes first, then the name stored in the template. So an opened template
// shows field titles before a table has been picked.
QString TFrmSet::templateTable() const
{
    const QString chosen = chosenTable();
    return chosen.isEmpty() ? ui->edtTableName->text().trimmed() : chosen;
}

QString TFrmSet::chosenTable() const
{
    return ui->cbTable->currentIndex() < 0 ? QString() : ui->cbTable->currentData().toString();
}

// Puts the same text in the log and before the user. writeShown does not use it, because there the
// user gets a general text and the log the details.
void TFrmSet::fail(const QString &error)
{
    qWarning().noquote() << "template designer:" << error;
    Prompts::information(error, this);
}

// Starts from the working copy, which ensureWorkingCopy has to provide before it can be opened.
// Can be called by the radio button or directly.
void TFrmSet::ChooseCreate()
{
    if (!ui->rbCreate->isChecked()) {
        // On a direct call the button is set with its signals blocked; otherwise toggled would run
        // ChooseCreate a second time inside this one.
        const QSignalBlocker quiet(ui->rbCreate);
        ui->rbCreate->setChecked(true);
    }
    showPanels();
    QString error;
    if (!sheets::templates::ensureWorkingCopy(m_appDir, &error)) {
        fail(error);
        return;
    }
    OpenTemplateTables(sheets::templates::workingCopy(m_appDir));
}

void TFrmSet::ChooseOpen()
{
    if (!ui->rbOpen->isChecked()) {
        const QSignalBlocker quiet(ui->rbOpen);
        ui->rbOpen->setChecked(true);
    }
    // Leaves no template open: the panel for opening appears with empty boxes, and the sheet and
    // table steps do nothing until OpenTemplate has succeeded.
    m_doc.close();
    loadInfoBoxes();
    ui->edtTemplate->clear();
    showPanels();
}

void TFrmSet::showPanels()
{
    ui->pnlCreate->setVisible(ui->rbCreate->isChecked());
    ui->pnlOpen->setVisible(ui->rbOpen->isChecked());
}

// Asks for a .qpt file unless a path is given. Cancelling the dialog leaves everything as it was.
void TFrmSet::OpenTemplate(const QString &given)
{
    QString path = given;
    if (path.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("打开模版"));
        dialog.setObjectName(QStringLiteral("dlgOpenTemplate"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("模版文件 (*.qpt)"));
        dialog.setDirectory(client::pathIn(m_appDir, sheets::templates::folderName()));
        if (Prompts::run(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().first();
    }
    // This box is also where sourceFile later finds the path of the opened template, turning the
    // separators back.
    ui->edtTemplate->setText(QDir::toNativeSeparators(path));
    OpenTemplateTables(path);
}

void TFrmSet::ChooseExcel(const QString &given)
{
    QString path = given;
    if (path.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("选择Excel"));
        dialog.setObjectName(QStringLiteral("dlgOpenExcel"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("Excel文件 (*.xlsx *.xls *.csv)"), QStringLiteral("所有文件 (*)")});
        if (Prompts::run(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().first();
    }
    ui->edtExcel->setText(QDir::toNativeSeparators(path));
    ReadExcelHeader(path);
}

// Opens a template file in m_doc and shows it. The boxes are reloaded on failure as well, so that
// they agree with the state m_doc is left in.
bool TFrmSet::OpenTemplateTables(const QString &path)
{
    QString error;
    if (!m_doc.open(path, &error)) {
        fail(error);
        loadInfoBoxes();
        return false;
    }
    for (QTableView *view : {ui->gridXLS, ui->gridIN, ui->gridININF})
        view->resizeColumnsToContents();
    loadInfoBoxes();
    return true;
}

// Replaces the list of sheet columns with the titles in the header of the given file. It needs an
// open template, since the list is one of its data sets.
bool TFrmSet::ReadExcelHeader(const QString &path)
{
    if (!m_doc.isOpen())
        return false;
    QStringList titles;
    QString error;
    // The header is read before a row is deleted, so a file that cannot be read leaves the present
    // list standing.
    if (!sheets::readHeader(QDir::fromNativeSeparators(path), &titles, &error)) {
        fail(error);
        return false;
    }
    ClientDataSet *xls = m_doc.sheetColumns();
    while (!xls->isEmpty()) {
        xls->first();
        xls->deleteRow();
    }
    for (int i = 0; i < titles.size(); ++i) {
        xls->append();
        xls->setValue(QStringLiteral("XColTitle"), titles[i]);
        // Columns count from 1: the title at index 2 gets XCol 3. 0 is kept free for a mapping
        // without a sheet column, see AddToMapping.
        xls->setValue(QStringLiteral("XCol"), i + 1);
        xls->post();
    }
    xls->first();
    ui->gridXLS->resizeColumnsToContents();
    return true;
}

// Lists the fields of a table and makes it the template's table. The fields are read and the table
// is checked against the list before the old rows go, so a refused name changes nothing.
void TFrmSet::ChooseTable(const QString &table)
{
    if (table.isEmpty() || !m_doc.isOpen())
        return;
    QList<FieldDef> fields;
    QString error;
    if (!m_shop.isOpen() || !m_shop.tableFields(table, &fields, &error)) {
        fail(error.isEmpty() ? QStringLiteral("无法读取表 %1 的列。").arg(table) : error);
        return;
    }
    // MatchFixedString compares the whole name without regard to case. A table that exists in the
    // database but is not in the list is refused, which holds callers by name to the importable
    // tables too.
    const int listed = ui->cbTable->findData(table, Qt::UserRole, Qt::MatchFixedString);
    if (listed < 0) {
        fail(QStringLiteral("“%1”不是可以导入的表。").arg(table));
        return;
    }
    // For a call by name the list has to follow, because templateTable and writeShown take the
    // table from it.
    if (ui->cbTable->currentIndex() != listed)
        ui->cbTable->setCurrentIndex(listed);
    ClientDataSet *in = m_doc.tableFields();
    while (!in->isEmpty()) {
        in->first();
        in->deleteRow();
    }
    for (const FieldDef &f : std::as_const(fields)) {
        // Auto numbers, pictures and passwords never come from a sheet: not offered.
        if (f.type == FieldType::AutoInc || f.type == FieldType::Blob
            || f.name.compare(QLatin1String("VIPPWD"), Qt::CaseInsensitive) == 0
            || f.name.compare(QLatin1String("U_PWD"), Qt::CaseInsensitive) == 0)
            continue;
        in->append();
        in->setValue(QStringLiteral("Field"), f.name);
        in->post();
    }
    // Caption and remark typed so far are stored first: loadInfoBoxes below fills the boxes from
    // the template and would wipe them. The old table name stored along with them is replaced a
    // few lines on.
    storeInfoBoxes();
    ClientDataSet *info = m_doc.info();
    info->first();
    info->edit();
    info->setValue(QStringLiteral("TableName"), table);
    info->post();
    loadInfoBoxes();
    in->first();
    ui->gridIN->resizeColumnsToContents();
}

// Picks rows as a click would: the view's change of row carries on to the data set through the
// link made in bindModels. A negative number leaves that grid's row alone.
void TFrmSet::setCurrentRows(int sheetColumn, int tableField, int mapping)
{
    const std::pair<QTableView *, int> rows[] = {{ui->gridXLS, sheetColumn}, {ui->gridIN, tableField}, {ui->gridININF, mapping}};
    for (const auto &[view, row] : rows)
        if (row >= 0)
            view->setCurrentIndex(view->model()->index(row, 0));
}

// Pairs the current table field with the current sheet column in a new mapping. Nothing happens
// without an open template or a current field.
void TFrmSet::AddToMapping()
{
    ClientDataSet *in = m_doc.tableFields();
    ClientDataSet *xls = m_doc.sheetColumns();
    ClientDataSet *map = m_doc.mappings();
    if (!m_doc.isOpen() || in->currentRow() < 0)
        return;
    const QString field = in->value(QStringLiteral("Field")).toString();
    // A field is mapped once at most, whatever its case: with "Name" present, "NAME" adds nothing.
    // To change its column, edit the mapping or delete it first.
    for (int r = 0; r < map->rowCount(); ++r)
        if (map->valueAt(r, map->fieldIndex(QStringLiteral("Field"))).toString().compare(field, Qt::CaseInsensitive) == 0)
            return;
    map->append();
    map->setValue(QStringLiteral("Field"), field);
    if (xls->currentRow() >= 0) {
        map->setValue(QStringLiteral("XColTitle"), xls->value(QStringLiteral("XColTitle")));
        map->setValue(QStringLiteral("XCol"), xls->value(QStringLiteral("XCol")));
    } else {
        // A field can be mapped before a sheet is read; XCol 0 then marks that no column belongs
        // to it, and the title is left unset.
        map->setValue(QStringLiteral("XCol"), 0);
    }
    map->post();
    // Moves the grid to the new row, so that it is in view and the next deletion concerns it.
    ui->gridININF->setCurrentIndex(m_mapModel->index(map->currentRow(), 0));
}

void TFrmSet::DeleteMapping()
{
    ClientDataSet *map = m_doc.mappings();
    if (map->currentRow() >= 0)
        map->deleteRow();
}

// Copies the template's information row into the boxes, or empties them when no template is open
// or the row is missing. Text not yet stored is overwritten, so callers that want to keep it run
// storeInfoBoxes first.
void TFrmSet::loadInfoBoxes()
{
    ClientDataSet *info = m_doc.info();
    const bool has = m_doc.isOpen() && !info->isEmpty();
    if (has)
        info->first();
    ui->edtCaption->setText(has ? info->value(QStringLiteral("Caption")).toString() : QString());
    ui->edtRemark->setText(has ? info->value(QStringLiteral("Remark")).toString() : QString());
    ui->edtTableName->setText(has ? info->value(QStringLiteral("TableName")).toString() : QString());
}

// The boxes are not bound to a data set, so m_doc does not notice typing in them. SaveAs asks here
// as well as m_doc.hasChanges. An unset value reads as empty text and equals an empty box.
bool TFrmSet::infoBoxesChanged()
{
    ClientDataSet *info = m_doc.info();
    if (!m_doc.isOpen() || info->isEmpty())
        return false;
    info->first();
    return ui->edtCaption->text() != info->value(QStringLiteral("Caption")).toString()
        || ui->edtRemark->text() != info->value(QStringLiteral("Remark")).toString()
        || ui->edtTableName->text() != info->value(QStringLiteral("TableName")).toString();
}

// Brings the boxes into the information row in memory. The file is not written until m_doc.save.
void TFrmSet::storeInfoBoxes()
{
    ClientDataSet *info = m_doc.info();
    if (!m_doc.isOpen() || info->isEmpty())
        return;
    info->first();
    info->edit();
    info->setValue(QStringLiteral("Caption"), ui->edtCaption->text());
    info->setValue(QStringLiteral("Remark"), ui->edtRemark->text());
    info->setValue(QStringLiteral("TableName"), ui->edtTableName->text());
    info->post();
}

bool TFrmSet::SaveData()
{
    // Only the box is tested, not the list: ChooseTable has already put a picked table's name into
    // it. A blank name is reported before a template that is not open.
    if (ui->edtTableName->text().trimmed().isEmpty()) {
        Prompts::information(QStringLiteral("请选择表，表不可以为空"), this);
        return false;
    }
    if (!m_doc.isOpen()) {
        Prompts::information(ErrorText, this);
        return false;
    }
    if (!writeShown())
        return false;
    Prompts::information(SavedText, this);
    return true;
}

// The shared write of SaveData and SaveAs. A table picked in the list wins over the text in the
// box, then the boxes go into the template and the template into its file. The caller reports
// success.
bool TFrmSet::writeShown()
{
    if (!chosenTable().isEmpty())
        ui->edtTableName->setText(chosenTable());
    storeInfoBoxes();
    QString error;
    if (!m_doc.save(&error)) {
        qWarning().noquote() << "template not saved:" << error;
        Prompts::information(ErrorText, this);
        return false;
    }
    return true;
}

// The file behind what is shown. In the mode for opening it is empty until a template has been
// picked; otherwise it is the working copy.
QString TFrmSet::sourceFile() const
{
    if (ui->rbOpen->isChecked())
        return QDir::fromNativeSeparators(ui->edtTemplate->text());
    return sheets::templates::workingCopy(m_appDir);
}

// Saves under another name by copying the file, so edits held in memory have to be written to the
// source first. Afterwards the window still works on the source and not on the copy.
bool TFrmSet::SaveAs(const QString &given)
{
    QString path = given;
    if (path.isEmpty()) {
        QFileDialog dialog(this, QStringLiteral("保存文件"));
        dialog.setObjectName(QStringLiteral("dlgSaveTemplate"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);   // asked below, through the prompts
        dialog.setNameFilter(QStringLiteral("模版文件 (*.qpt)"));
        dialog.setDefaultSuffix(QStringLiteral("qpt"));
        const QString folder = client::pathIn(m_appDir, sheets::templates::folderName());
        // The folder is created first so that the dialog can start in it.
        QDir().mkpath(folder);
        dialog.setDirectory(folder);
        const QString table = ui->edtTableName->text().trimmed();
        if (!table.isEmpty())
            dialog.selectFile(table + QStringLiteral(".qpt"));
        if (Prompts::run(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        path = dialog.selectedFiles().first();
    }
    // What the designer shows is what goes: edits not yet written with "保存数据" are written first.
    if (m_doc.isOpen() && (m_doc.hasChanges() || infoBoxesChanged())) {
        // The list counts here beside the box, since writeShown will take the table from it. Only
        // with both empty would the template be left without a table.
        if (ui->edtTableName->text().trimmed().isEmpty() && chosenTable().isEmpty()) {
            Prompts::information(QStringLiteral("请选择表，表不可以为空"), this);
            return false;
        }
        if (!writeShown())
            return false;
    }
    const QString source = sourceFile();
    // Checked after the write and before the question about replacing, so the user is not asked
    // about a copy that cannot be made.
    if (source.isEmpty() || !QFileInfo::exists(source)) {
        fail(QStringLiteral("还没有可以另存的模版。"));
        return false;
    }
    // Choosing the source itself is a success without copying, because the edits were written to
    // it above. The test stands before the question below, which would otherwise ask to replace
    // the file with itself.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return true;
    if (QFileInfo::exists(path)
        && !Prompts::question(QStringLiteral("文件“%1”已经存在，要替换它吗？").arg(QDir::toNativeSeparators(path)), this))
        return false;
    // What was last saved goes: the working tables are closed for the copy and opened again.
    m_doc.close();
    QString error;
    const bool copied = sheets::templates::copyTemplate(source, path, &error);
    // The source is opened again whether or not the copy worked, so a failed copy does not leave
    // the designer without its template. The error is reported after that.
    OpenTemplateTables(source);
    if (!copied) {
        fail(error);
        return false;
    }
    return true;
}
