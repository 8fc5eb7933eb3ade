#pragma once

#include <QDialog>
#include <QSqlDatabase>

#include <memory>

class HeadquartersLink;
class MaintenancePrompter;
class QDataWidgetMapper;
class QSqlTableModel;

namespace Ui {
class TFrmupdownset;
}

// "内容设置": the transfer definitions of sysinit.db and the fields of each, edited by the
// administrator. "导入字段" takes the field list from the columns of the definition's local
// statement.
class TFrmupdownset : public QDialog
{
    Q_OBJECT
public:
    TFrmupdownset(HeadquartersLink &link, QWidget *parent = nullptr);
    ~TFrmupdownset() override;

    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }
    QSqlTableModel *definitions() const { return m_definitions; }
    QSqlTableModel *fields() const { return m_fields; }
    void selectDefinition(int row);

    void addDefinition();
    bool postDefinition();
    void addField();
    bool postFields();
    void ImportFieldsClick();

private:
    QVariant currentDefinitionId() const;
    void reloadFields();
    MaintenancePrompter &prompter();

    std::unique_ptr<Ui::TFrmupdownset> ui;
    HeadquartersLink &m_link;
    QString m_connection;
    QSqlTableModel *m_definitions = nullptr;
    QSqlTableModel *m_fields = nullptr;
    QDataWidgetMapper *m_mapper = nullptr;
    MaintenancePrompter *m_prompter = nullptr;
    std::unique_ptr<MaintenancePrompter> m_dialogs;
};
