#pragma once

#include "ImportTemplate.h"

#include "common/SqliteDb.h"

#include <QDialog>

#include <memory>

namespace Ui { class FrmSet; }
class DataSetModel;

// The import template designer "模版设置": the columns of a table of the shop database beside the
// header cells of a sample sheet, paired into the mapping rows of a template. "创建模版" works on the
// working copy TT.mdb (made from the shipped INTMP.mdb once, then kept), "打开模版" on a chosen
// template; edits are held until "保存数据", and "另存模版" copies what was saved to a new name
// (the import finds a template saved as Exel/<table>.qpt). It reads the database file itself, so
// it runs on the server's own machine. A plain window: fixed texts, no caption pass.
class TFrmSet : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmSet(QWidget *parent = nullptr);
    ~TFrmSet() override;

    QString appDir() const { return m_appDir; }
    void setAppDir(const QString &dir) { m_appDir = dir; }

    sheets::TemplateDocument *document() { return &m_doc; }
    QStringList tableNames() const;    // the tables offered, by their names in the database
    QString chosenTable() const;

    // "创建模版" and "打开模版" chosen.
    void ChooseCreate();
    void ChooseOpen();
    // The open panel's browse: `path` (a dialog asks when empty).
    void OpenTemplate(const QString &path = {});
    // The create panel's browse of the sample sheet: `path` (a dialog asks when empty).
    void ChooseExcel(const QString &path = {});
    // A table chosen in "选择表".
    void ChooseTable(const QString &table);

    bool ReadExcelHeader(const QString &path);
    bool OpenTemplateTables(const QString &path);

    // The current rows of the three grids (-1: none).
    void setCurrentRows(int sheetColumn, int tableField, int mapping);
    void AddToMapping();
    void DeleteMapping();
    bool SaveData();
    // "另存模版": to `path` (a dialog asks when empty).
    bool SaveAs(const QString &path = {});

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectDatabase();
    void showPanels();
    void bindModels();
    void loadInfoBoxes();
    void storeInfoBoxes();
    bool infoBoxesChanged();
    bool writeShown();
    QString templateTable() const;
    QString sourceFile() const;
    void fail(const QString &error);

    std::unique_ptr<Ui::FrmSet> ui;
    QString m_appDir;
    SqliteDb m_shop;
    sheets::TemplateDocument m_doc;
    DataSetModel *m_xlsModel;
    DataSetModel *m_inModel;
    DataSetModel *m_mapModel;
    bool m_shown = false;
};
