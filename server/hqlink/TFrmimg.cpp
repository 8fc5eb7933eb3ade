/*
 * Runs a picture download from a dialog and shows its progress on a gauge. If the index cannot be
 * opened, the reason is logged and the window still opens.
 */
#include "TFrmimg.h"
#include "ui_TFrmimg.h"

#include "HeadquartersLink.h"

TFrmimg::TFrmimg(HeadquartersLink &link, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFrmimg>())
    , m_download(link)
{
    ui->setupUi(this);
    QString why;
    if (!m_download.openIndex(&why))
        link.host().logError(why);
    connect(ui->btnDownload, &QPushButton::clicked, this, &TFrmimg::DownloadClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmimg::~TFrmimg() = default;

void TFrmimg::DownloadClick()
{
    ui->btnDownload->setEnabled(false);
    const bool done = m_download.run([this](int count, int total) {
        // A total of 0 gives a maximum of 1, so the gauge keeps a range.
        ui->Gauge1->setMaximum(qMax(total, 1));
        ui->Gauge1->setValue(count);
    });
    ui->btnDownload->setEnabled(true);
    if (done)
        accept();
}
