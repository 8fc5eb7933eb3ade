/*
 * Tests the camera dialog, the codec wrapper and the picture viewer without needing a camera.
 * Dialog cases pass an empty device list, apart from the one that asks the system, so the
 * machine's hardware does not decide their result. Pictures enter through takePicture() or as a
 * frame put into the preview's sink, and confirm() is expected to accept only while the photo
 * panel is shown. Every case builds its own window or codec, so none relies on another having run.
 */
#include "client/camera/UBaseVIPImage.h"
#include "client/camera/UCapture.h"
#include "client/camera/XvidCodec.h"

#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QVideoWidget>

namespace {

// One solid colour at the codec's frame size, so a single pixel is enough to tell which picture
// the dialog holds.
QImage testFrame(QRgb colour)
{
    QImage image(XvidCodec::Width, XvidCodec::Height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QPushButton *button(QWidget *window, const char *name)
{
    auto *b = window->findChild<QPushButton *>(QLatin1String(name));
    Q_ASSERT(b);
    return b;
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT
private slots:
    void withoutCameraTheWindowSaysSoAndTakesNoPicture()
    {
        TFrmCapture w(QList<QCameraDevice>{});
        QCOMPARE(w.objectName(), QStringLiteral("FrmCapture"));
        QCOMPARE(w.windowTitle(), QStringLiteral("摄像头程序"));
        QVERIFY(!w.HasDevice);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *stack = w.findChild<QStackedWidget *>(QStringLiteral("pnlVideo"));
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("lblNoDevice"));
        QVERIFY(!button(&w, "btnCapture")->isEnabled());
        QVERIFY(!button(&w, "btnSave")->isEnabled());
        QVERIFY(button(&w, "btnClose")->isEnabled());
        QVERIFY(!w.previewRunning());
        QVERIFY(!w.photoPanelShown());

        button(&w, "btnClose")->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.Accepted);
        QVERIFY(w.picture().isNull());
    }

    void systemWithoutVideoInputHasNoDevice()
    {
        // The default constructor is given no device list, so the result depends on the machine;
        // with a camera present the case is skipped, not failed.
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("this machine has a camera");
        TFrmCapture w;
        QVERIFY(!w.HasDevice);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!button(&w, "btnCapture")->isEnabled());
        QVERIFY(!w.previewRunning());
    }

    // The panel toggles with each picture: the first shows it, the second hides it, the third
    // shows it again. confirm() is tried in both states.
    void takingTwiceHidesThePanelAndConfirmWaitsForIt()
    {
        TFrmCapture w(QList<QCameraDevice>{});
        w.show();
        w.takePicture(testFrame(qRgb(200, 10, 10)));
        QVERIFY(w.photoPanelShown());
        // testFrame() makes RGB32, so RGB888 here shows that the dialog converted the picture.
        QCOMPARE(w.picture().format(), QImage::Format_RGB888);
        QCOMPARE(w.picture().pixel(5, 5), qRgb(200, 10, 10));

        w.takePicture(testFrame(qRgb(10, 200, 10)));
        QVERIFY(!w.photoPanelShown());
        w.confirm();
        QVERIFY(!w.Accepted);
        QVERIFY(w.isVisible());

        w.takePicture(testFrame(qRgb(10, 10, 200)));
        QVERIFY(w.photoPanelShown());
        w.confirm();
        QVERIFY(w.Accepted);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // Blue is the third colour taken, so what was accepted is the latest picture and not an
        // earlier one.
        QCOMPARE(w.picture().pixel(5, 5), qRgb(10, 10, 200));
    }

    void closingThePhotoPanelIsLikeHidingIt()
    {
        TFrmCapture w(QList<QCameraDevice>{});
        w.show();
        w.takePicture(testFrame(qRgb(1, 2, 3)));
        button(&w, "btnPhotoClose")->click();
        QVERIFY(!w.photoPanelShown());
        w.confirm();
        QVERIFY(!w.Accepted);
        // Shown once more by the next picture.
        w.takePicture(testFrame(qRgb(1, 2, 3)));
        // Closing has to count as hiding: if the panel still counted as shown, this second picture
        // would toggle it off.
        QVERIFY(w.photoPanelShown());
    }

    void noFrameYetGivesNothingToConfirm()
    {
        TFrmCapture w(QList<QCameraDevice>{});
        w.show();
        // A null image is what there is before a first frame; confirming afterwards must not
        // accept.
        w.takePicture(QImage());
        w.confirm();
        QVERIFY(!w.Accepted);
    }

    void takePictureCopiesTheLatestPreviewFrame()
    {
        TFrmCapture w(QList<QCameraDevice>{});
        w.show();
        // On a little-endian machine BGRX8888 has the same byte order as QImage's RGB32, so rows
        // can be copied without conversion.
        QVideoFrame frame(QVideoFrameFormat(QSize(XvidCodec::Width, XvidCodec::Height), QVideoFrameFormat::Format_BGRX8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        const QImage source = testFrame(qRgb(30, 60, 90));
        // Copied row by row because the frame may pad its lines to a different stride than the
        // image.
        for (int y = 0; y < source.height(); ++y)
            memcpy(frame.bits(0) + y * frame.bytesPerLine(0), source.constScanLine(y), size_t(source.bytesPerLine()));
        // The frame must be unmapped before the sink gets it, as writing is finished only then.
        frame.unmap();
        w.findChild<QVideoWidget *>(QStringLiteral("VideoWindow"))->videoSink()->setVideoFrame(frame);

        // The buttons stay off without a camera; the test stands in for one.
        button(&w, "btnCapture")->setEnabled(true);
        button(&w, "btnSave")->setEnabled(true);
        button(&w, "btnCapture")->click();
        QVERIFY(w.photoPanelShown());
        QCOMPARE(w.picture().size(), QSize(XvidCodec::Width, XvidCodec::Height));
        QCOMPARE(w.picture().pixel(100, 100), qRgb(30, 60, 90));
        button(&w, "btnSave")->click();
        QVERIFY(w.Accepted);
    }

    void codecOpensEncoderAndDecoder()
    {
        XvidCodec codec;
        QString error;
        QVERIFY2(codec.open(&error), qPrintable(error));
        QVERIFY(codec.isOpen());
        QVERIFY2(codec.open(&error), qPrintable(error));   // again: the first pair is released
        codec.close();
        QVERIFY(!codec.isOpen());
    }

    void viewerShowsThePictureAndDoubleClickMaximises()
    {
        TFrmBaseVIPImage v;
        QCOMPARE(v.windowTitle(), QStringLiteral("图片浏览"));
        QPixmap picture(64, 48);
        picture.fill(Qt::green);
        v.setPicture(picture);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QCOMPARE(v.picture().size(), QSize(64, 48));
        auto *image = v.findChild<QLabel *>(QStringLiteral("Image1"));
        QTest::mouseDClick(image, Qt::LeftButton);
        // The state is a set of flags that may hold others as well, so the maximised bit is tested
        // alone.
        QVERIFY(v.windowState() & Qt::WindowMaximized);
        QTest::mouseDClick(image, Qt::LeftButton);
        QVERIFY(!(v.windowState() & Qt::WindowMaximized));
        button(&v, "btnClose")->click();
        QVERIFY(!v.isVisible());
    }
};

// The moc include after this is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCapture)
#include "tst_capture.moc"
