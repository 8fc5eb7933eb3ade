#pragma once

#include "SheetImport.h"

#include "client/core/UBase.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Ui { class FrmExcelInOut; }
class DataGrid;
class QAction;

// The spreadsheet window of the list windows: a page that exports the caller's grid to .xlsx or
// .csv, and, for the base-data tables, a page that imports a worksheet (.xlsx, .xls, .csv) into
// the target table through its template "Exel/<table>.qpt". "确定" runs the page shown and closes
// the window. Ctrl+F2 opens the template designer, on the server's own machine only.
class TFrmExcelInOut : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmExcelInOut(QWidget *parent = nullptr);
    ~TFrmExcelInOut() override;

    // Creates the window with its inputs, shows it modally and frees it; true when rows were imported.
    static bool Open(QWidget *parent, DataGrid *grid, const QString &table, const QString &defaultValue,
                     bool allowImport);

    // Set before the window is shown.
    QPointer<DataGrid> ExportGrid;
    QString TargetTable;
    QString DefaultValue;
    bool AllowImport = true;

    // The program folder (the session's, unless set).
    QString appDir() const;
    void setAppDir(const QString &dir) { m_appDir = dir; }

    // The page shown: export or import.
    bool importPageShown() const;
    void showImportPage();
    QString importFile() const;
    void setImportFile(const QString &path);

    // "确定": the shown page's action, then the window closes.
    void Confirm();
    bool ExportGridToExcel();
    // The file name the save dialog offers for an export of `grid`.
    static QString defaultExportName(const QWidget *grid);
    bool ImportFromExcel();
    void BrowseImportFile();
    // The import page's sample sheet "Exel/<table>" (.xlsx, .xls or .csv), opened by the desktop.
    void OpenSampleSheet();
    // Ctrl+F2.
    void OpenTemplateDesigner();        // Ctrl+F2 or "模版设计": on the server's machine only
    void ShowHelp();

    // How a sample sheet is opened (the desktop's program for it, unless a test sets another).
    static std::function<void(const QString &path)> openFile;

    // The last import's outcome, for whoever looks (the window closes after it).
    sheets::SheetImport::Result lastImport() const { return m_lastImport; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool designerAvailable() const;
    QString targetTitle() const;
    void showImportResult(const sheets::SheetImport::Result &result);
    QString messageText(const QString &code) const;

    std::unique_ptr<Ui::FrmExcelInOut> ui;
    QAction *m_ctrlF2;
    QString m_appDir;
    sheets::SheetImport::Result m_lastImport;
};
