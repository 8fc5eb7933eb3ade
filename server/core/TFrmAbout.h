#pragma once

#include "Branding.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TFrmAbout;
}

// "关于软件": the branding record's title, about text and picture. Any key closes it.
class TFrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmAbout(const Branding &branding, QWidget *parent = nullptr);
    ~TFrmAbout() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::unique_ptr<Ui::TFrmAbout> ui;
};
