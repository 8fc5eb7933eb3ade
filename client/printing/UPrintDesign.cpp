/*
 * Lists the templates of one window number, lays the chosen one out with the caller's data, and
 * previews, prints or edits it. loadSelected reads the file into m_template, prepareLoaded turns
 * that into m_report, and both the preview's paint handler and printSelected draw from m_report.
 * ShowPrintDesign gives the order of calls: setCaller, then PrepareTemplates, then the modal run,
 * whose show event fills the list and previews the first entry.
 */
#include "UPrintDesign.h"

#include "PrintTemplateStore.h"
#include "UPrintDesignAdd.h"
#include "UPrintDesigner.h"
#include "ui_UPrintDesign.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QShortcut>

TFrmPrintDesign::TFrmPrintDesign(const PrintTemplateSession &session, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFrmPrintDesign>()), m_session(session)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 3);
    // 280 to 840 is the same one-to-three split as the stretch factors, so resizing keeps the
    // proportion.
    ui->splitter->setSizes({280, 840});

    m_previewPrinter = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    m_previewPrinter->setFullPage(true);
    m_preview = new QPrintPreviewWidget(m_previewPrinter.get(), ui->stkPreview);
    m_preview->setObjectName(QStringLiteral("pvReport"));
    ui->stkPreview->addWidget(m_preview);
    // The handler draws whatever m_report holds when the widget asks for pages, so the report has
    // to be in place before updatePreview is called. An empty report draws nothing and raises no
    // error.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        QString error;
        if (!m_report.isEmpty() && !PrintTemplateEngine::render(printer, m_report, &error))
            m_session.error(this, error);
    });
    showEmptyPreview();

    connect(ui->btnPreview, &QPushButton::clicked, this, &TFrmPrintDesign::previewSelected);
    connect(ui->btnPrint, &QPushButton::clicked, this, &TFrmPrintDesign::printSelected);
    connect(ui->btnExit, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->btnDesign, &QPushButton::clicked, this, &TFrmPrintDesign::designSelected);
    connect(ui->btnNew, &QPushButton::clicked, this, &TFrmPrintDesign::addTemplate);
    connect(ui->lvTemplates, &QTreeWidget::itemDoubleClicked, this, [this] { previewSelected(); });
    ui->lvTemplates->installEventFilter(this);
    auto *previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(previewKey, &QShortcut::activated, this, &TFrmPrintDesign::previewSelected);
    auto *printKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(printKey, &QShortcut::activated, this, &TFrmPrintDesign::printSelected);
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TFrmPrintDesign::~TFrmPrintDesign() = default;

void TFrmPrintDesign::setCaller(QWidget *caller)
{
    m_caller = caller;
}

void TFrmPrintDesign::PrepareTemplates(const QString &numberText)
{
    // Without a caller the number stays 0, which later makes showEvent leave the list empty.
    if (!m_caller)
        return;
    const QString caption = m_caller->windowTitle();
    ui->gbTemplates->setTitle(caption);
    ui->lblCaption->setText(caption);
    m_data = PrintData::fromCaller(m_caller);
    // Text that is not a number reads as 0 and a negative number is raised to 0; 0 means no
    // folder.
    m_number = qMax<qint64>(0, numberText.toLongLong());
    m_folder = m_number > 0 ? PrintTemplateStore::templateFolder(m_session.programFolder, m_number) : QString();
    // Has to follow fromCaller, which replaces m_data as a whole and would drop variables set
    // earlier.
    m_data.setVariables(m_session.variables);
    if (!m_folder.isEmpty())
        PrintTemplateStore::ensureFolder(m_folder);
}

QStringList TFrmPrintDesign::templateNames() const
{
    QStringList names;
    for (int i = 0; i < ui->lvTemplates->topLevelItemCount(); ++i)
        names.append(ui->lvTemplates->topLevelItem(i)->text(0));
    return names;
}

// The match is exact, including case. The selection is left alone when no entry has the name.
bool TFrmPrintDesign::selectTemplate(const QString &name)
{
    for (int i = 0; i < ui->lvTemplates->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ui->lvTemplates->topLevelItem(i);
        if (item->text(0) == name) {
            ui->lvTemplates->setCurrentItem(item);
            return true;
        }
    }
    return false;
}

bool TFrmPrintDesign::isPreviewShown() const
{
    return ui->stkPreview->currentWidget() == m_preview;
}

void TFrmPrintDesign::showEvent(QShowEvent *event)
{
    m_session.captions(this);
    // Without a caller there is no template number: no folder is made for it.
    m_folder = m_number > 0 ? PrintTemplateStore::templateFolder(m_session.programFolder, m_number) : QString();
    if (!m_folder.isEmpty() && PrintTemplateStore::ensureFolder(m_folder)) {
        ListTemplates();
        previewSelected();
    } else {
        ui->lvTemplates->clear();
        showEmptyPreview();
    }
    QDialog::showEvent(event);
    // changeEvent maximizes only when the activation changes, so the first time is done here.
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TFrmPrintDesign::changeEvent(QEvent *event)
{
    // The window always fills the screen, whatever is done to it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !(windowState() & Qt::WindowMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    QDialog::changeEvent(event);
}

void TFrmPrintDesign::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // After Escape selectedFile() is empty; closing with the exit button keeps the last name.
        m_selectedFile.clear();
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFrmPrintDesign::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->lvTemplates && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Returning true consumes the key, so it does not go on to the dialog, where Enter can
        // press a default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            previewSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmPrintDesign::ListTemplates()
{
    // clear() deletes the items, so no item pointer may be kept across this call. The first entry
    // becomes current afterwards, and a caller that wants another one calls selectTemplate next.
    ui->lvTemplates->clear();
    for (const QString &name : PrintTemplateStore::list(m_folder))
        new QTreeWidgetItem(ui->lvTemplates, QStringList{name});
    if (ui->lvTemplates->topLevelItemCount() > 0)
        ui->lvTemplates->setCurrentItem(ui->lvTemplates->topLevelItem(0));
}

void TFrmPrintDesign::showEmptyPreview()
{
    ui->stkPreview->setCurrentWidget(ui->lblEmpty);
}

QString TFrmPrintDesign::listedFile(const QString &name) const
{
    // The list shows the name whatever the case of the extension; the file keeps its own, and
    // designing it must not leave a second file beside it.
    const QString path = PrintTemplateStore::filePath(m_folder, name);
    if (QFileInfo::exists(path))
        return path;
    const QString fileName = name + PrintTemplateStore::extension();
    for (const QFileInfo &f : QDir(m_folder).entryInfoList(QDir::Files)) {
        // The first test ignores case throughout, the second holds the name part to its exact
        // case: for "Bill", "Bill.FRF" is taken and "bill.FRF" is not.
        if (f.fileName().compare(fileName, Qt::CaseInsensitive) == 0 && f.fileName().startsWith(name))
            return f.filePath();
    }
    // With no match the standard path is returned, and loading it is what reports the error.
    return path;
}

bool TFrmPrintDesign::loadSelected()
{
    QTreeWidgetItem *item = ui->lvTemplates->currentItem();
    if (!item)
        return false;
    // Set before loading, so the name stays even if the load fails. It carries the standard
    // extension, while the path below has the file's own.
    m_selectedFile = item->text(0) + PrintTemplateStore::extension();
    const QString path = listedFile(item->text(0));
    QString error;
    // Loading into a local keeps m_template as it was when the file cannot be read.
    PrintTemplate loaded;
    if (!loaded.load(path, &error)) {
        m_session.error(this, error);
        return false;
    }
    m_template = loaded;
    m_templateLoaded = true;
    return true;
}

bool TFrmPrintDesign::prepareLoaded()
{
    PrintTemplateEngine engine(m_template, m_data, m_session.programFolder);
    QString error;
    PrintReport report;
    if (!engine.prepare(&report, &error)) {
        // Emptied so that neither the paint handler nor printing can use the pages of an earlier
        // template.
        m_report = {};
        m_session.error(this, error);
        return false;
    }
    m_report = report;
    return true;
}

bool TFrmPrintDesign::previewSelected()
{
    // The layout runs only after a successful load. Each step has already shown its own error, so
    // only the preview is cleared here.
    if (!loadSelected() || !prepareLoaded()) {
        showEmptyPreview();
        return false;
    }
    ui->stkPreview->setCurrentWidget(m_preview);
    // Makes the widget emit paintRequested, which draws the new m_report.
    m_preview->updatePreview();
    return true;
}

void TFrmPrintDesign::printSelected()
{
    // The file is loaded and laid out again instead of printing the previewed pages, so a change
    // of selection or file since the preview is picked up. The empty test comes before
    // pages.first() below.
    if (loadSelected() && prepareLoaded() && !m_report.isEmpty()) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setFullPage(true);
        printer.setPageLayout(m_report.pages.first().layout);
        printer.setDocName(m_selectedFile);
        QPrintDialog dialog(&printer, this);
        dialog.setMinMax(1, int(m_report.pages.size()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        if (m_session.run(&dialog) == QDialog::Accepted) {
            // These values reach render unchanged unless a page range was chosen; for pages 2 to 3
            // it gets 2 and 3.
            int from = 1, to = 0;
            if (printer.printRange() == QPrinter::PageRange) {
                from = printer.fromPage();
                to = printer.toPage();
            }
            // Where the printer does not make the copies itself, every copy is sent.
            const int copies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
            QString error;
            // For three copies, copies is 3 if the printer cannot repeat the job itself, otherwise
            // 1, which avoids nine.
            if (!PrintTemplateEngine::render(&printer, m_report, &error, from, to, copies))
                m_session.error(this, error);
        }
    }
    // Reached on each path, so the window also closes after a cancelled dialog or a failed load.
    close();
}

void TFrmPrintDesign::openDesigner(const QString &path)
{
    // The designer lives on the stack and gets the address of m_data, so the run has to be modal
    // and end before this method returns.
    TFrmPrintDesigner designer(m_session, m_template, path, &m_data, this);
    m_session.run(&designer);
}

void TFrmPrintDesign::designSelected()
{
    QTreeWidgetItem *item = ui->lvTemplates->currentItem();
    if (!item) {
        m_session.error(this, QStringLiteral("请先选择一个打印格式"));
        return;
    }
    // Copied now because ListTemplates below deletes the item.
    const QString name = item->text(0);
    if (!loadSelected())
        return;
    const QString path = listedFile(name);
    QString error;
    if (!m_template.save(path, &error)) {
        m_session.error(this, error);
        return;
    }
    openDesigner(path);
    // Refilling the list moves the selection to its first entry, so the name is selected again
    // before previewSelected, which reads the designed file back from disk.
    ListTemplates();
    selectTemplate(name);
    previewSelected();
}

void TFrmPrintDesign::addTemplate()
{
    TFrmPrintDesignAdd dialog(m_session, m_folder, this);
    m_session.run(&dialog);
    // NewTemplate checks the typed name itself and returns after the designer has closed, so the
    // list and preview that follow show what is on disk by then.
    if (dialog.Accepted && NewTemplate(dialog.name(), dialog.blankFormat())) {
        ListTemplates();
        selectTemplate(dialog.name());
        previewSelected();
    } else {
        ListTemplates();
    }
}

// Writes the file before the designer opens and stops with false if the name, the folder or the
// save fails. When the selected template cannot be loaded, its error is shown and the new one
// starts blank.
bool TFrmPrintDesign::NewTemplate(const QString &name, bool blank)
{
    QString error;
    if (!PrintTemplateStore::isValidName(name, &error)) {
        m_session.error(this, error);
        return false;
    }
    if (m_folder.isEmpty() || !PrintTemplateStore::ensureFolder(m_folder)) {
        m_session.error(this, QStringLiteral("无法建立目录 %1").arg(m_folder));
        return false;
    }
    // A copy of the selected template, or a blank one when asked or when there is none.
    if (blank || !loadSelected())
        m_template = PrintTemplate::blank();
    m_templateLoaded = true;
    const QString path = PrintTemplateStore::filePath(m_folder, name);
    if (!m_template.save(path, &error)) {
        m_session.error(this, error);
        return false;
    }
    openDesigner(path);
    return true;
}

void ShowPrintDesign(const PrintTemplateSession &session, qint64 templateNumber, const QVariant &kept, QWidget *caller)
{
    TFrmPrintDesign window(session);
    // Must come before PrepareTemplates, which returns at once when there is no caller.
    window.setCaller(caller);
    window.keptValue = kept;
    window.PrepareTemplates(QString::number(templateNumber));
    window.setModal(true);
    // Returns when the window has closed; the window and its links to the caller's datasets then
    // go out of scope.
    session.run(&window);
}
