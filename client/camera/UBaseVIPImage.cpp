/*
 * Loads a picture file into a label and runs a viewer dialog that keeps its picture nowhere but in
 * the label Image1, so picture() hands back what setPicture() put there.
 */
#include "UBaseVIPImage.h"

#include "ui_UBaseVIPImage.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>

QPixmap showPictureFile(QLabel *label, const QString &path)
{
    QPixmap picture;
    if (!path.isEmpty() && QFileInfo::exists(path))
        picture.load(path);
    // An empty path, a missing file or a failed load leaves the pixmap null, which clears the
    // label. Otherwise a 400 x 200 picture in a 100 x 100 label becomes 100 x 50.
    label->setPixmap(picture.isNull() ? QPixmap()
                                      : picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return picture;
}

TFrmBaseVIPImage::TFrmBaseVIPImage(QWidget *parent)
    : TFrmBase(parent)
    , ui(std::make_unique<Ui::FrmBaseVIPImage>())
{
    ui->setupUi(this);
    ui->Image1->installEventFilter(this);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPImage::~TFrmBaseVIPImage() = default;

void TFrmBaseVIPImage::setPicture(const QPixmap &picture)
{
    ui->Image1->setPixmap(picture);
}

QPixmap TFrmBaseVIPImage::picture() const
{
    return ui->Image1->pixmap();
}

bool TFrmBaseVIPImage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->Image1 && event->type() == QEvent::MouseButtonDblClick) {
        // The XOR flips the maximised bit alone and leaves the other window state flags as they
        // are.
        setWindowState(windowState() ^ Qt::WindowMaximized);
        return true;
    }
    return TFrmBase::eventFilter(watched, event);
}
