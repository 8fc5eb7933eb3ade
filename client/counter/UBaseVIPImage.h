#pragma once

#include "client/core/UBase.h"

#include <QPixmap>

#include <memory>

namespace Ui {
class FrmBaseVIPImage;
}

// The picture viewer: one picture shown large; a double-click on it switches between maximised and
// normal size.
class TFrmBaseVIPImage : public TFrmBase
{
    Q_OBJECT
public:
    explicit TFrmBaseVIPImage(QWidget *parent = nullptr);
    ~TFrmBaseVIPImage() override;

    void setPicture(const QPixmap &picture);
    QPixmap picture() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::FrmBaseVIPImage> ui;
};
