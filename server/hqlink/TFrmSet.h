#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class MaintenancePrompter;
class SysInit;

namespace Ui {
class TFrmSet;
}

namespace hqlink {

// "系统设置", page "自动传输设置": the schedule of the transfers, kept in the link's sysinf row.
// "保存" stores it, says so, and lets the console reload its copies (onSaved).
class TFrmSet : public QDialog
{
    Q_OBJECT
public:
    TFrmSet(SysInit &settings, QWidget *parent = nullptr);
    ~TFrmSet() override;

    void setPrompter(MaintenancePrompter *prompter) { m_prompter = prompter; }
    void setOnSaved(std::function<void()> onSaved) { m_onSaved = std::move(onSaved); }
    void SaveClick();

private:
    std::unique_ptr<Ui::TFrmSet> ui;
    SysInit &m_settings;
    MaintenancePrompter *m_prompter = nullptr;
    std::function<void()> m_onSaved;
};

} // namespace hqlink
