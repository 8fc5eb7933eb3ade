#pragma once

#include "ReportDesign.h"

#include <QDialog>

#include <memory>

namespace Ui { class TFrmRepDesign; }
class DataGrid;
class TRemoteDataSet;

// The report designer "报表设计": the report catalogue (S_Rep) and the query panels of its reports
// (S_RepFilter), a preview of the definition being written through the report window's own
// assembly (first page of the result, the rest as the grid scrolls), and a free SQL console with a
// table browser. It runs whatever SQL it is given, so only a system operator opens it (Open);
// the server's statement rule still keeps schema changes to system operators. Fixed texts, no
// caption pass.
class TFrmRepDesign : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmRepDesign(QWidget *parent = nullptr);
    ~TFrmRepDesign() override;

    // The window for a system operator; anyone else gets message 0011 and nothing.
    static TFrmRepDesign *Open(QWidget *parent);

    static constexpr int PreviewPage = 100;

    TRemoteDataSet *catalogue() const { return m_rep; }
    TRemoteDataSet *filterRows() const { return m_filter; }
    TRemoteDataSet *result() const { return m_result; }
    DataGrid *resultGrid() const;
    QWidget *resultPage() const;     // the page the console and preview last showed

    // The definition in the boxes of "报表内容".
    backoffice::reportdesign::DefinitionBoxes boxes() const;
    void setBoxes(const backoffice::reportdesign::DefinitionBoxes &boxes);
    void setPeriod(const QDate &first, const QDate &last);
    void setPeriodEntry(int tag);

    // "保存" of the definition: the checks, then the catalogue's changes applied. true when there
    // was nothing to save or it was saved.
    bool saveDefinition();
    // "保存" of the panel rows.
    bool saveFilterRows();
    // A new panel row of the current report (RID and a width of 120).
    void appendFilterRow();
    // "显示查询内容": the panel built again from the panel rows.
    void showPanel();
    // "执行报表" (without the panel) and "执行查询报表" (with it).
    bool preview(bool withPanel);
    // The statement the last preview ran.
    SqlCondition lastPreview() const { return m_lastPreview; }
    // "执行SQL": the memo's text, opened or executed (consoleRun).
    bool runConsoleSql(const QString &sql);
    bool runConsoleSql();
    // What the last execution changed; -1 after a query.
    qint64 lastRowsAffected() const { return m_rowsAffected; }
    // A table chosen in "表名": its rows.
    void chooseTable(const QString &table);
    QStringList tables() const;
    QString errorLog() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openCatalogue();
    void loadTableList();
    void loadBoxes();
    void writeField(const QString &field, const QVariant &value);
    void reopenFilterRows();
    bool openResult(const QString &sql, const QVariantList &params, const QString &layoutKey);
    void logError(const QString &message);
    bool post(TRemoteDataSet *dataSet);
    bool apply(TRemoteDataSet *dataSet);

    std::unique_ptr<Ui::TFrmRepDesign> ui;
    TRemoteDataSet *m_rep;
    TRemoteDataSet *m_filter;
    TRemoteDataSet *m_result;
    QString m_resultKey;            // the layout key of what the result grid shows
    SqlCondition m_lastPreview;
    qint64 m_rowsAffected = -1;
    bool m_loading = false;
    bool m_opened = false;
};
