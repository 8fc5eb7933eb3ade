#pragma once

#include "PictureDownload.h"

#include <QDialog>

#include <memory>

class HeadquartersLink;

namespace Ui {
class TFrmimg;
}

// "下载图片": fetches the pictures headquarters publishes that are new or changed here.
class TFrmimg : public QDialog
{
    Q_OBJECT
public:
    TFrmimg(HeadquartersLink &link, QWidget *parent = nullptr);
    ~TFrmimg() override;

    PictureDownload &download() { return m_download; }
    void DownloadClick();

private:
    std::unique_ptr<Ui::TFrmimg> ui;
    PictureDownload m_download;
};
