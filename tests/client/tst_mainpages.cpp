#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"

#include "client/core/UAbout.h"
#include "client/core/UBG.h"
#include "client/core/UCDate.h"
#include "client/core/UDM.h"
#include "client/app/UMain.h"
#include "client/core/UVodAdoPublic.h"
#include "client/core/WebArchive.h"
#include "common/SqliteDb.h"

#include <QAction>
#include <QBuffer>
#include <QPushButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStringEncoder>
#include <QtTest>

namespace {

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QByteArray archive(const QByteArray &encoding, const QByteArray &charset, const QByteArray &body)
{
    return "From: <Saved by a browser>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/related;\r\n"
           "\tboundary=\"----=_NextPart_000\";\r\n"
           "\ttype=\"text/html\"\r\n"
           "\r\n"
           "This is a multi-part message in MIME format.\r\n"
           "\r\n"
           "------=_NextPart_000\r\n"
           "Content-Type: image/gif\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "R0lGODlhAQABAAAAACw=\r\n"
           "------=_NextPart_000\r\n"
           "Content-Type: text/html;\r\n"
           "\tcharset=\"" + charset + "\"\r\n"
           "Content-Transfer-Encoding: " + encoding + "\r\n"
           "\r\n" + body + "\r\n"
           "------=_NextPart_000--\r\n";
}

} // namespace

// The main window's own pages: About, the calendar, the background page, the information panel.
class TestMainPages : public QObject
{
    Q_OBJECT

private slots:
    void webArchives_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("text");
        const QString words = QStringLiteral("农历腊月初八");
        QTest::newRow("plain html") << QStringLiteral("<html><body><p>%1</p></body></html>").arg(words).toUtf8() << words;
        QByteArray qp;
        for (char c : QStringLiteral("<p>%1</p>").arg(words).toUtf8()) {
            const auto byte = uchar(c);
            qp += byte < 128 && c != '=' ? QByteArray(1, c) : "=" + QByteArray::number(byte, 16).toUpper();
        }
        // A soft line break inside the text.
        qp.insert(9, "=\r\n");
        QTest::newRow("quoted-printable, utf-8") << archive("quoted-printable", "utf-8", qp) << words;
        QTest::newRow("base64, gbk")
            << archive("base64", "gb2312", gbk(QStringLiteral("<p>%1</p>").arg(words)).toBase64()) << words;
        QTest::newRow("no html part") << QByteArray("MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=b\r\n\r\n--b\r\n"
                                                    "Content-Type: text/plain\r\n\r\nx\r\n--b--\r\n")
                                      << QString();
    }
    void webArchives()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, text);
        QTextDocument doc;
        doc.setHtml(client::webArchiveHtml(file));
        QCOMPARE(doc.toPlainText().trimmed(), text);
    }

    void theCalendarShowsItsPage()
    {
        ClientFolder folder;
        QFile page(folder.file(QStringLiteral("calendar.mht")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(archive("base64", "gb2312", gbk(QStringLiteral("<p>万年历</p>")).toBase64()));
        page.close();
        TFrmCDate calendar(folder.path());
        QCOMPARE(calendar.pageText().trimmed(), QStringLiteral("万年历"));
    }

    void theCalendarIsOneMaximisedChild()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmMain main(&dm, &pub);
        main.show();
        QAction *menu = main.findChild<QAction *>(QStringLiteral("actCalendar"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("calendar page")));
        menu->trigger();
        menu->trigger();
        QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
        QMdiSubWindow *sub = main.mdiArea()->subWindowList().first();
        QVERIFY(qobject_cast<TFrmCDate *>(sub->widget()));
        QTRY_VERIFY(sub->isMaximized());
        // "Close" frees it.
        QPointer<QWidget> calendar = sub->widget();
        calendar->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        QTRY_VERIFY(calendar.isNull());
        QVERIFY(main.mdiArea()->subWindowList().isEmpty());
    }

    void aboutShowsTheBrandingAndAnyKeyClosesIt()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        SqliteDb oem;
        QVERIFY(oem.open(folder.file(QStringLiteral("tmp/Temp.db")), SqliteDb::OpenMode::ReadWrite));
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(image.save(&buffer, "PNG"));
        QVERIFY(oem.exec(QStringLiteral("update DBOEM set AboutImg=?, About=?"), {png, QStringLiteral("关于本系统")}));

        client::TFrmAbout about(oem);
        about.show();
        QCOMPARE(about.windowTitle(), QStringLiteral("关于--Client System"));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblTitle1"))->text(), about.productTitle());
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblTitle2"))->text(), about.productTitle());
        QVERIFY(!about.productTitle().isEmpty());
        QCOMPARE(about.findChild<QPlainTextEdit *>(QStringLiteral("memAbout"))->toPlainText(), QStringLiteral("关于本系统"));
        QVERIFY(!about.findChild<QLabel *>(QStringLiteral("Image1"))->pixmap().isNull());
        QTest::keyClick(about.findChild<QTabWidget *>(), Qt::Key_X);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void backgroundPageKeepsOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("kept");
        QTest::newRow("http") << "http://example.com/shop" << "http://example.com/shop";
        QTest::newRow("https") << "https://example.com" << "https://example.com";
        QTest::newRow("bare host") << "www.example.com" << "http://www.example.com";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("ftp") << "ftp://example.com" << "";
    }
    void backgroundPageKeepsOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, kept);
        ClientFolder folder;
        TFrmBG page(folder.path(), address);
        QCOMPARE(page.webAddress().toString(), kept);
        QVERIFY(!page.hasPicture());
    }

    void backgroundPageShowsThePicture()
    {
        ClientFolder folder;
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(folder.file(QStringLiteral("main.jpg")), "JPG"));
        TFrmBG page(folder.path(), {});
        QVERIFY(page.hasPicture());
    }

    void theInformationPanelHidesAndComesBackAt400()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmMain main(&dm, &pub);
        main.resize(1200, 800);
        main.show();
        QWidget *panel = main.findChild<QWidget *>(QStringLiteral("bsSkinPanel1"));
        auto *button = main.findChild<QToolButton *>(QStringLiteral("btnInfoPanel"));
        button->click();
        QVERIFY(!panel->isVisible());
        button->click();
        QVERIFY(panel->isVisible());
        QCOMPARE(main.findChild<QSplitter *>(QStringLiteral("Splitter1"))->sizes().first(), 400);
    }
};

QTEST_MAIN(TestMainPages)
#include "tst_mainpages.moc"
