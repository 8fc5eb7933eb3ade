#pragma once

#include "common/ClientDataSet.h"

#include <QDialog>

#include <memory>

class HeadquartersLink;
class MaintenancePrompter;
class SqliteDb;

namespace Ui {
class TFrmupdownset;
}

// "内容设置": the transfer definitions of sysinit.db and the fields of each, edited by the
// administrator. "导入字段" takes the field list from the columns of the definition's local
// statement. Each grid saves what was changed in it with its "保存".
class TFrmupdownset : public QDialog
{
    Q_OBJECT
public:
    TFrmupdownset(HeadquartersLink &link, QWidget *parent = nullptr);
    ~TFrmupdownset() override;

    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }
    ClientDataSet &definitions() { return m_definitions; }
    ClientDataSet &fields() { return m_fields; }
    void selectDefinition(int row);

    void addDefinition();
    bool postDefinition();
    void deleteDefinition();
    void addField();
    bool postFields();
    void deleteField();
    void ImportFieldsClick();

private:
    QVariant currentDefinitionId() const;
    void loadDefinitions(int row);
    void reloadFields();
    bool save(ClientDataSet &rows, const QString &table);
    void memoEdited(const char *column, const QString &text);
    MaintenancePrompter &prompter();

    std::unique_ptr<Ui::TFrmupdownset> ui;
    HeadquartersLink &m_link;
    SqliteDb *m_db = nullptr;
    ClientDataSet m_definitions;
    ClientDataSet m_fields;
    bool m_showing = false;   // the memos are being filled, not typed into
    MaintenancePrompter *m_prompter = nullptr;
    std::unique_ptr<MaintenancePrompter> m_dialogs;
};
