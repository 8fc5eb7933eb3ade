/*
 * Exports a grid to an xlsx or csv file and imports a sheet into the table behind it, from one
 * window with a page for each. Open sets the grid, the table and the import permission, then runs
 * the window modally; Confirm starts the task of the page that is showing. Both tasks report
 * through a Progress box that can cancel them, and then show their result in a message. The
 * outcome of an import stays in m_lastImport, which Open reads after the window has closed.
 */
#include "UExcelInOut.h"
#include "ui_UExcelInOut.h"

#include "SheetExport.h"
#include "USet.h"

#include "client/core/ProgramFolder.h"
#include "client/core/Prompts.h"
#include "client/core/TypeTree.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridSortModel.h"

#include "common/FieldTitles.h"
#include "common/ShippedFiles.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDate>
#include <QFileDialog>
#include <QRegularExpression>
#include <QFileInfo>
#include <QProgressDialog>
#include <QShowEvent>
#include <QUrl>

// A replaceable function, so opening a sample sheet can be diverted from the desktop's own
// program. fromLocalFile turns the plain path into a proper file URL.
std::function<void(const QString &path)> TFrmExcelInOut::openFile = [](const QString &path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
};

namespace {

// A long task's progress box, shown only when the task takes a while.
class Progress
{
public:
    // The range of 1000 lets the bar move in tenths of a percent.
    Progress(QWidget *parent, const QString &text)
        : m_box(text, QStringLiteral("取消"), 0, 1000, parent)
    {
        m_box.setWindowTitle(QStringLiteral("请稍候"));
        m_box.setWindowModality(Qt::WindowModal);
        m_box.setMinimumDuration(500);
        // With auto reset on, reaching 1000 would reset the box while the task may still be
        // finishing. Here it stays until the object is destroyed.
        m_box.setAutoReset(false);
        m_box.setAutoClose(false);
    }
    // false once the operator cancelled.
    bool step(double fraction, const QString &label)
    {
        m_box.setLabelText(label);
        // The fraction is clamped before scaling: 0.25 gives 250, and 1.2 gives 1000.
        m_box.setValue(int(qBound(0.0, fraction, 1.0) * 1000));
        // Events are handled here so that the box is painted and a click on its cancel button is
        // noticed before the flag is read. A task that seldom calls step also reacts late to a
        // cancel.
        QApplication::processEvents();
        return !m_box.wasCanceled();
    }

private:
    QProgressDialog m_box;
};

} // namespace

TFrmExcelInOut::TFrmExcelInOut(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmExcelInOut>())
    , m_ctrlF2(new QAction(this))
{
    ui->setupUi(this);
    m_ctrlF2->setObjectName(QStringLiteral("ctrlF2"));
    m_ctrlF2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    m_ctrlF2->setShortcutContext(Qt::WindowShortcut);
    // The shortcut works only once the action belongs to a widget.
    addAction(m_ctrlF2);
    connect(m_ctrlF2, &QAction::triggered, this, &TFrmExcelInOut::OpenTemplateDesigner);
    connect(ui->btnOk, &QPushButton::clicked, this, &TFrmExcelInOut::Confirm);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // The window's own help in place of the program's help file: what each page does, where
    // the template and the sample sheet lie and how the designer is reached.
    disconnect(Help, &QAction::triggered, this, nullptr);
    connect(Help, &QAction::triggered, this, &TFrmExcelInOut::ShowHelp);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TFrmExcelInOut::ShowHelp);
    connect(ui->btnDesigner, &QPushButton::clicked, this, &TFrmExcelInOut::OpenTemplateDesigner);
    connect(ui->btnBrowse, &QToolButton::clicked, this, &TFrmExcelInOut::BrowseImportFile);
    connect(ui->btnSample, &QPushButton::clicked, this, &TFrmExcelInOut::OpenSampleSheet);
}

TFrmExcelInOut::~TFrmExcelInOut() = default;

// The result tells whether the last import stored rows, not how the window was closed; an export
// does not set it. The members must be filled in before the run, because showEvent reads
// AllowImport and TargetTable.
bool TFrmExcelInOut::Open(QWidget *parent, DataGrid *grid, const QString &table, const QString &defaultValue,
                          bool allowImport)
{
    TFrmExcelInOut window(parent);
    window.ExportGrid = grid;
    window.TargetTable = table;
    window.DefaultValue = defaultValue;
    window.AllowImport = allowImport;
    Prompts::run(&window);
    return window.lastImport().outcome == sheets::SheetImport::Result::Outcome::Stored;
}

// A folder set on the window comes first, then the program's own, then the working directory when
// there is no golPub.
QString TFrmExcelInOut::appDir() const
{
    if (!m_appDir.isEmpty())
        return m_appDir;
    return golPub ? golPub->AppDir : QDir::currentPath();
}

void TFrmExcelInOut::showEvent(QShowEvent *event)
{
    TFrmBase::showEvent(event);
    // A spontaneous show comes from the window system, for instance on restoring a minimised
    // window, and needs no new setup.
    if (event->spontaneous())
        return;
    if (!AllowImport) {
        // indexOf gives -1 once the page is gone, so a second show does nothing here. removeTab
        // takes the page out without deleting its widget, so the pointer can still be compared in
        // importPageShown and showImportPage.
        const int page = ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet2);
        if (page >= 0)
            ui->bsSkinPageControl1->removeTab(page);
    }
    const bool designer = designerAvailable();
    ui->btnDesigner->setEnabled(designer);
    ui->btnDesigner->setToolTip(designer ? QStringLiteral("修改导入模版：哪一列导入到哪个字段")
                                         : QStringLiteral("模版设计只能在服务器电脑（存放数据库的电脑）上使用"));
    ui->lblTemplate->setText(QStringLiteral("导入模版：%1（从第 2 行读起，读到第一个 A 列为空的行为止；第 1 行是标题）")
                                 .arg(targetTitle()));
}

bool TFrmExcelInOut::importPageShown() const
{
    return ui->bsSkinPageControl1->currentWidget() == ui->bsSkinTabSheet2;
}

// Does nothing when the import page has been removed.
void TFrmExcelInOut::showImportPage()
{
    if (ui->bsSkinPageControl1->indexOf(ui->bsSkinTabSheet2) >= 0)
        ui->bsSkinPageControl1->setCurrentWidget(ui->bsSkinTabSheet2);
}

QString TFrmExcelInOut::importFile() const
{
    return ui->edtFile->text();
}

void TFrmExcelInOut::setImportFile(const QString &path)
{
    ui->edtFile->setText(path);
}

// An export closes the window whatever came of it, a cancelled file dialog included.
void TFrmExcelInOut::Confirm()
{
    // An import that stored nothing leaves the window open: the sheet is mended and tried again
    // without choosing it anew.
    if (importPageShown()) {
        if (!ImportFromExcel())
            return;
    } else {
        ExportGridToExcel();
    }
    accept();
}

// The name first offered: the caption of the window whose list is exported and today's date,
// which says what the file holds ("消费工作台20261217").
QString TFrmExcelInOut::defaultExportName(const QWidget *grid)
{
    QString caption;
    // Climbs from the grid to the nearest dialog or window that has a title; an untitled one is
    // passed over. The dialog test also catches a dialog embedded in another widget, for which
    // isWindow is false.
    for (const QWidget *w = grid; w && caption.isEmpty(); w = w->parentWidget()) {
        if (qobject_cast<const QDialog *>(w) || w->isWindow())
            caption = w->windowTitle();
    }
    // Drops path separators, other characters Windows does not allow in file names, and white
    // space: "A / B: C" becomes "ABC". A caption that consists of nothing else falls back to the
    // fixed word below.
    static const QRegularExpression unsafe(QStringLiteral(R"([\\/:*?"<>|\s]+)"));
    caption.replace(unsafe, QString());
    if (caption.isEmpty())
        caption = QStringLiteral("导出");
    return caption + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

// What is imported, in the operator's words ("会员资料"), never the table's or the file's name.
QString TFrmExcelInOut::targetTitle() const
{
    const QString title = fieldtitles::tableTitle(TargetTable);
    return title.isEmpty() ? QStringLiteral("本列表") : title;
}

void TFrmExcelInOut::ShowHelp()
{
    QString text = QStringLiteral(
        "导出表格：把列表的全部记录（显示的列）导出为 Excel 工作簿（.xlsx）或 CSV 文件。\n\n");
    // The import part appears only where the window offers importing. One arg call replaces every
    // %1 in this text.
    if (AllowImport)
        text += QStringLiteral(
                    "导入表格：按%1的导入模版把表格各列写入%1。表格第 1 行是标题，从第 2 行读起，"
                    "读到 A 列为空的行为止；每一行都通过检查才导入，有一行不通过就一行也不导入，"
                    "窗口留着，改好表格后再按“确定”。\n\n"
                    "“打开样表”打开%1的样表，照它的列填写。\n\n"
                    "“模版设计(Ctrl+F2)”修改导入模版（哪一列导入到哪个字段），只能在服务器电脑上使用，"
                    "改好后按“另存模版”保存。")
                    .arg(targetTitle());
    Prompts::information(text, this, QStringLiteral("帮助"));
}

bool TFrmExcelInOut::designerAvailable() const
{
    // The designer reads the shop database file itself: only on the server's own machine.
    return QFileInfo::exists(client::pathIn(appDir(), QStringLiteral("Data/DEZire.db")));
}

bool TFrmExcelInOut::ExportGridToExcel()
{
    if (!ExportGrid)
        return false;
    QFileDialog dialog(this, QStringLiteral("导出到表格文件"));
    dialog.setObjectName(QStringLiteral("dlgSaveSheet"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);   // asked below, for the name the file really gets
    const QString xlsx = QStringLiteral("Excel 工作簿 (*.xlsx)");
    const QString csv = QStringLiteral("CSV UTF-8 (*.csv)");
    dialog.setNameFilters({xlsx, csv});
    dialog.selectFile(defaultExportName(ExportGrid));
    if (Prompts::run(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // The chosen filter decides the format, not an ending the operator typed. exportFileName then
    // works out the final path, and the question about replacing a file is asked for that path.
    const sheets::SheetWriter::Format format =
        dialog.selectedNameFilter() == csv ? sheets::SheetWriter::Format::Csv : sheets::SheetWriter::Format::Xlsx;
    const QString path = sheets::exportFileName(dialog.selectedFiles().first(), format);
    if (QFileInfo::exists(path)
        && !Prompts::question(QStringLiteral("文件“%1”已经存在，要替换它吗？").arg(QDir::toNativeSeparators(path)), this))
        return false;

    QString error;
    qint64 rows = 0;
    bool ok = false;
    {
        Progress progress(this, QStringLiteral("正在导出……"));   // gone before the result is shown
        // Override cursors are stacked, so this call needs exactly one restoreOverrideCursor once
        // the export returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The callback passes step's false on to the exporter when the operator cancels. A total
        // of 0 or less would make the division meaningless, so the bar then stays at 0 and the
        // label leaves the total out; otherwise 250 of 1000 rows gives 0.25.
        ok = sheets::exportGrid(
            ExportGrid, path, &error,
            [&progress](qint64 done, qint64 total) {
                return progress.step(total > 0 ? double(done) / double(total) : 0.0,
                                     total > 0 ? QStringLiteral("正在导出第 %1 行，共 %2 行……").arg(done).arg(total)
                                               : QStringLiteral("正在导出第 %1 行……").arg(done));
            },
            &rows);
        QApplication::restoreOverrideCursor();
    }
    // The box is already destroyed here, so the message does not compete with it.
    if (!ok) {
        Prompts::information(QStringLiteral("导出没有完成：%1").arg(error), this);
        return false;
    }
    Prompts::information(QStringLiteral("已导出 %1 行到“%2”。").arg(rows).arg(QDir::toNativeSeparators(path)), this);
    return true;
}

void TFrmExcelInOut::BrowseImportFile()
{
    QFileDialog dialog(this, QStringLiteral("选择导入的表格文件"));
    dialog.setObjectName(QStringLiteral("dlgOpenSheet"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("表格文件 (*.xlsx *.xls *.csv)"), QStringLiteral("所有文件 (*)")});
    // The path is shown with the system's own separators; ImportFromExcel turns them back.
    if (Prompts::run(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ui->edtFile->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
}

void TFrmExcelInOut::OpenSampleSheet()
{
    // The shop's own sample first, else the one that ships with the program.
    const QString base = sheets::templates::folderName() + u'/' + TargetTable;
    // The order decides which sample wins when several exist: xlsx before xls before csv. The path
    // from readPath is tested for existence before it is opened.
    for (const char *suffix : {".xlsx", ".xls", ".csv"}) {
        const QString path = shipped::readPath(appDir(), base + QLatin1String(suffix));
        if (QFileInfo::exists(path)) {
            openFile(path);
            return;
        }
    }
    Prompts::information(QStringLiteral("没有样表“%1.xlsx”。").arg(QDir::toNativeSeparators(client::pathIn(appDir(), base))), this);
}

void TFrmExcelInOut::OpenTemplateDesigner()
{
    // Ctrl+F2 arrives here even while the button is disabled, so the condition is tested again.
    if (!designerAvailable())
        return;
    TFrmSet designer(this);
    // The designer must work in the same folder as this window, which may have been set apart from
    // the program's.
    designer.setAppDir(appDir());
    Prompts::run(&designer);
}

// Without golPub the bare code is shown in place of the text.
QString TFrmExcelInOut::messageText(const QString &code) const
{
    return golPub ? golPub->ReadLanguageText(QStringLiteral("china"), code) : code;
}

bool TFrmExcelInOut::ImportFromExcel()
{
    // Surrounding blanks are trimmed, so a box holding only spaces counts as no file.
    const QString file = QDir::fromNativeSeparators(ui->edtFile->text().trimmed());
    if (file.isEmpty()) {
        Prompts::information(QStringLiteral("请选择要导入的表格文件。"), this);
        return false;
    }
    // Checked before the import object is built, since it works over this connection.
    if (!DM || !DM->SocketCon) {
        Prompts::information(QStringLiteral("没有连接服务器，不能导入。"), this);
        return false;
    }
    // Everything the import needs is set before run: the table, the template, the default value,
    // the values for new rows, and the lookup for coded messages. The new-row values are worked
    // out from today's date and the entries of two value lists, among other things.
    sheets::SheetImport import(DM->SocketCon);
    import.table = TargetTable;
    // The shop's own template first, else the one that ships with the program.
    import.templatePath = shipped::readPath(appDir(), sheets::templates::folderName() + u'/' + TargetTable + QStringLiteral(".qpt"));
    import.defaultValue = DefaultValue;
    import.fills = sheets::ImportRules::newRowFills(TargetTable, QDate::currentDate(), golPub ? golPub->F_ID : QString(),
                                                    {client::valueListEntries(DM, QStringLiteral("VIPtype")),
                                                     client::valueListEntries(DM, QStringLiteral("VIPUpgrade"))});
    import.messageText = [this](const QString &code) { return messageText(code); };
    {
        Progress progress(this, QStringLiteral("正在导入……"));   // gone before the result is shown
        import.progress = [&progress](double fraction, int rows) {
            // The callback refers to progress, which ends with this block, so run has to be called
            // inside it.
            return progress.step(fraction, QStringLiteral("正在读取并检查第 %1 行……").arg(rows));
        };
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Kept in the member rather than a local, because Open asks for it after the window has
        // closed.
        m_lastImport = import.run(file);
        QApplication::restoreOverrideCursor();
    }
    showImportResult(m_lastImport);
    // Only a stored import counts as success. An empty sheet also returns false, so Confirm keeps
    // the window open.
    return m_lastImport.outcome == sheets::SheetImport::Result::Outcome::Stored;
}

void TFrmExcelInOut::showImportResult(const sheets::SheetImport::Result &result)
{
    using Outcome = sheets::SheetImport::Result::Outcome;
    QString text;
    switch (result.outcome) {
    case Outcome::Stored:
        text = messageText(QStringLiteral("1032")) + u'\n' + QStringLiteral("共导入 %1 行。").arg(result.rows);
        break;
    // Shares message 1032 with a stored import, but the second line says that there was no row to
    // take.
    case Outcome::Empty:
        text = messageText(QStringLiteral("1032")) + u'\n' + QStringLiteral("表格第 2 行的 A 列是空的，没有可以导入的行。");
        break;
    case Outcome::Refused:
        // The rows' own reasons, under no header about other stations: nothing was sent to store.
        text = QStringLiteral("表格中有 %1 行没有通过检查，没有导入任何数据（共读了 %2 行）：").arg(result.refused).arg(result.rows)
            + u'\n' + result.reasons.join(u'\n');
        // The reasons may be fewer than the refused rows. With 25 refused and 20 reasons, for
        // example, the dots show that the list is cut short.
        if (result.refused > result.reasons.size())
            text += QStringLiteral("\n……");
        break;
    case Outcome::Cancelled:
        text = QStringLiteral("导入已取消，没有导入任何数据。");
        break;
    // Message 1030 leads and the error follows in brackets, whereas Failed puts the error itself
    // first.
    case Outcome::NotStored:
        text = messageText(QStringLiteral("1030")) + u'\n' + QStringLiteral("没有导入任何数据（%1）。").arg(result.error);
        break;
    case Outcome::Failed:
        text = result.error + u'\n' + QStringLiteral("没有导入任何数据。");
        break;
    }
    Prompts::information(text, this);
}
