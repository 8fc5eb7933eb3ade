#pragma once

#include "client/core/UBase.h"

#include <QPixmap>

#include <memory>

class QLabel;
namespace Ui {
class FrmBaseVIPImage;
}

// Shows the picture file `path` scaled into `label`, or nothing when there is no such file; returns
// the picture as read, for the viewer.
QPixmap showPictureFile(QLabel *label, const QString &path);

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
