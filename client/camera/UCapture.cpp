/*
 * Keeps the newest camera frame in m_lastFrame and turns it into a still on request. The first
 * showing sets up the codec and then the camera session; later showings only restart a camera that
 * done() has stopped. takePicture() fills m_still, and confirm() accepts the dialog while the
 * photo panel shows that still.
 */
#include "UCapture.h"

#include "ui_UCapture.h"

#include <QCamera>
#include <QDebug>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

TFrmCapture::TFrmCapture(QWidget *parent)
    : TFrmCapture(QMediaDevices::videoInputs(), parent)
{
}

TFrmCapture::TFrmCapture(const QList<QCameraDevice> &inputs, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmCapture>())
    , m_inputs(inputs)
{
    ui->setupUi(this);
    HasDevice = !m_inputs.isEmpty();
    // The two widgets have different classes, so the cast gives the conditional a common type.
    ui->pnlVideo->setCurrentWidget(HasDevice ? static_cast<QWidget *>(ui->VideoWindow) : ui->lblNoDevice);
    ui->btnCapture->setEnabled(HasDevice);
    ui->btnSave->setEnabled(HasDevice);
    setPhotoPanel(false);

    connect(ui->btnCapture, &QPushButton::clicked, this, [this] {
        // Frames are only stored as they arrive; the conversion to an image is paid for on a
        // click. Before the first frame a null image is passed, which clears the still.
        takePicture(m_lastFrame.isValid() ? m_lastFrame.toImage() : QImage());
    });
    connect(ui->btnSave, &QPushButton::clicked, this, &TFrmCapture::confirm);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->btnPhotoClose, &QPushButton::clicked, this, &TFrmCapture::hidePhotoPanel);
    connect(ui->VideoWindow->videoSink(), &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame &frame) { m_lastFrame = frame; });
}

TFrmCapture::~TFrmCapture()
{
    // The camera is a child of the dialog and outlives members such as ui, so it is stopped while
    // they still exist.
    stopPreview();
}

void TFrmCapture::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!HasDevice)
        return;
    if (!m_previewTried) {
        // Set before the attempt, so a failed codec setup is not tried again on the next showing.
        m_previewTried = true;
        startPreview();
    } else if (m_camera && !m_previewRunning) {
        m_camera->start();
        m_previewRunning = true;
    }
}

void TFrmCapture::done(int result)
{
    stopPreview();
    QDialog::done(result);
}

void TFrmCapture::startPreview()
{
    // The codec comes first: when it cannot be set up the preview is skipped, the window stays usable.
    QString error;
    if (!m_codec.open(&error)) {
        qWarning().noquote() << "Camera preview skipped:" << error;
        return;
    }
    m_session = new QMediaCaptureSession(this);
    m_camera = new QCamera(m_inputs.first(), this);
    connect(m_camera, &QCamera::errorOccurred, this, [](QCamera::Error, const QString &text) {
        qWarning().noquote() << "Camera:" << text;
    });
    m_session->setCamera(m_camera);
    m_session->setVideoOutput(ui->VideoWindow);
    m_camera->start();
    m_previewRunning = true;
}

void TFrmCapture::stopPreview()
{
    if (m_camera)
        m_camera->stop();
    m_previewRunning = false;
}

void TFrmCapture::takePicture(const QImage &frame)
{
    m_still = frame.isNull() ? QImage() : frame.convertToFormat(QImage::Format_RGB888);
    ui->imgPhoto->setPixmap(m_still.isNull() ? QPixmap() : QPixmap::fromImage(m_still));
    setPhotoPanel(!m_photoShown);
}

void TFrmCapture::confirm()
{
    if (!m_photoShown || m_still.isNull())
        return;
    Accepted = true;
    // accept() runs through done(), which stops the camera, so the flag is set first.
    accept();
}

void TFrmCapture::hidePhotoPanel()
{
    setPhotoPanel(false);
}

void TFrmCapture::setPhotoPanel(bool shown)
{
    m_photoShown = shown;
    ui->pnlPhoto->setVisible(shown);
}
