#pragma once

#include <QDialog>

#include <memory>

class MaintenancePrompter;
class QDateTimeEdit;
class SysInit;

namespace Ui {
class TFrmSetTime;
}

// "传输时间": the last start of six transfers, which they take as their lower bounds, moved by
// hand. "保存" stores only when a time was changed.
class TFrmSetTime : public QDialog
{
    Q_OBJECT
public:
    TFrmSetTime(SysInit &settings, QWidget *parent = nullptr);
    ~TFrmSetTime() override;

    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }
    bool isEdited() const { return m_edited; }
    void SaveClick();

private:
    struct Field
    {
        QDateTimeEdit *edit;
        const char *column;
    };
    QList<Field> fields() const;
    void load();

    std::unique_ptr<Ui::TFrmSetTime> ui;
    SysInit &m_settings;
    MaintenancePrompter *m_prompter = nullptr;
    bool m_edited = false;
};
