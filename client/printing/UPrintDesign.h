#pragma once

#include "PrintTemplate.h"
#include "PrintTemplateEngine.h"
#include "PrintTemplateExpr.h"
#include "PrintTemplateSession.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <memory>

class QPrinter;
class QPrintPreviewWidget;
class QTreeWidgetItem;
namespace Ui { class TFrmPrintDesign; }

// The print window every printing window hands itself to: the templates kept for that window,
// a preview with the caller's data, printing, and the way into the designer.
class TFrmPrintDesign : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmPrintDesign(const PrintTemplateSession &session, QWidget *parent = nullptr);
    ~TFrmPrintDesign() override;

    // The calling window: its named datasets feed the templates, its caption heads the list.
    void setCaller(QWidget *caller);
    QVariant keptValue;   // handed over by the caller and kept, not used

    // Before showing: dataset links, template folder, variables, the number as the window's tag.
    void PrepareTemplates(const QString &numberText);

    qint64 templateNumber() const { return m_number; }
    QString templateFolder() const { return m_folder; }
    QString selectedFile() const { return m_selectedFile; }
    QStringList templateNames() const;
    bool selectTemplate(const QString &name);
    const PrintData &printData() const { return m_data; }
    const PrintTemplate &loadedTemplate() const { return m_template; }
    const PrintReport &preparedReport() const { return m_report; }
    bool isPreviewShown() const;

    void ListTemplates();
    // Loads and lays out the selected template with the caller's data and shows it.
    bool previewSelected();
    // Prints the selected template through the print dialog, then closes the window.
    void printSelected();
    // Saves the selected template to its file (so the file exists) and opens the designer on it.
    void designSelected();
    // The new-template dialog, then NewTemplate with what was typed.
    void addTemplate();
    // Saves the loaded template (or a blank one) under a new name and opens the designer on it.
    bool NewTemplate(const QString &name, bool blank);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool loadSelected();
    bool prepareLoaded();
    void showEmptyPreview();
    void openDesigner(const QString &path);
    // The file of a listed template, its extension in whatever case it has.
    QString listedFile(const QString &name) const;

    std::unique_ptr<Ui::TFrmPrintDesign> ui;
    const PrintTemplateSession &m_session;
    QPointer<QWidget> m_caller;
    qint64 m_number = 0;
    QString m_folder;
    QString m_selectedFile;
    PrintData m_data;
    PrintTemplate m_template;
    bool m_templateLoaded = false;
    PrintReport m_report;
    std::unique_ptr<QPrinter> m_previewPrinter;
    QPrintPreviewWidget *m_preview = nullptr;
};

// Opens the print window for a caller, modally, and releases it afterwards. The caller's
// datasets are read while it is open and must stay alive meanwhile (the caller is modal-blocked).
void ShowPrintDesign(const PrintTemplateSession &session, qint64 templateNumber, const QVariant &kept, QWidget *caller);
