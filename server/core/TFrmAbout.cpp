#include "TFrmAbout.h"
#include "ui_TFrmAbout.h"

#include <QKeyEvent>
#include <QPixmap>

TFrmAbout::TFrmAbout(const Branding &branding, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmAbout>())
{
    ui->setupUi(this);
    // The server's own title, as its console carries it.
    setWindowTitle(QStringLiteral("关于--") + QStringLiteral("系统服务器"));
    ui->LblTitle->setText(branding.Title);
    ui->MemoAbout->setPlainText(branding.About);
    QPixmap picture;
    if (!branding.AboutImg.isEmpty() && picture.loadFromData(branding.AboutImg))
        ui->ImgAbout->setPixmap(picture);
    else
        ui->ImgAbout->hide();
    // The read-only text takes the keys while it has the focus; they close the box as well.
    ui->MemoAbout->installEventFilter(this);
    ui->bsSkinPageControl1->installEventFilter(this);
}

TFrmAbout::~TFrmAbout() = default;

bool TFrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmAbout::keyPressEvent(QKeyEvent *)
{
    accept();
}
