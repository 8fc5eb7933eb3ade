#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class TFrmProcess;
}

// The wait window: borderless, black, on top of its owner, centred on it, with a running
// animation under "系统正在获取数据，请稍后！". Closing it frees it.
class TFrmProcess : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmProcess(QWidget *owner);
    ~TFrmProcess() override;

    // Shows it at once and lets it paint before the caller starts waiting.
    void showNow();

private:
    std::unique_ptr<Ui::TFrmProcess> ui;
};
