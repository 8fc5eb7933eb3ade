#pragma once

#include <QDialog>
#include "XvidCodec.h"

#include <QCameraDevice>
#include <QImage>
#include <QList>
#include <QVideoFrame>

#include <memory>

class QCamera;
class QMediaCaptureSession;

namespace Ui {
class FrmCapture;
}

// The camera window: the live picture of the first video input and a still taken from it. With no
// video input the window says so and both picture buttons stay disabled. The opener reads
// `Accepted` and, when it is true, saves picture() to its file. Like the main window it stands
// outside the base form: a plain dialog with its own caption.
class TFrmCapture : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmCapture(QWidget *parent = nullptr);
    // With the given inputs instead of the system's; the first one is used.
    TFrmCapture(const QList<QCameraDevice> &inputs, QWidget *parent = nullptr);
    ~TFrmCapture() override;

    bool HasDevice = false;
    bool Accepted = false;

    // The still picture, 24-bit RGB; null until one was taken.
    QImage picture() const { return m_still; }
    bool photoPanelShown() const { return m_photoShown; }
    bool previewRunning() const { return m_previewRunning; }

    // "摄像拍照": the frame becomes the still picture, then the photo panel is shown or hidden in turn.
    void takePicture(const QImage &frame);
    // "确定保存": only while the photo panel shows a picture.
    void confirm();
    void hidePhotoPanel();

    // Closing stops the camera; the opener may still read the picture.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startPreview();
    void stopPreview();
    void setPhotoPanel(bool shown);

    std::unique_ptr<Ui::FrmCapture> ui;
    QList<QCameraDevice> m_inputs;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    XvidCodec m_codec;
    QVideoFrame m_lastFrame;
    QImage m_still;
    bool m_photoShown = false;
    bool m_previewTried = false;
    bool m_previewRunning = false;
};
