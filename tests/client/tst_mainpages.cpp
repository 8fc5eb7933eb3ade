/*
 * Checks single pages of the client's main window with no server started and no login made. Each
 * test builds its own ClientFolder and puts the objects it needs on top of it, in the order
 * folder, TVodAdoPublic, TDM, TFrmMain, so nothing one test writes reaches the next. Controls are
 * found by object name and then clicked, triggered or read, which makes those names part of what
 * the tests hold fixed. The address test takes its rows from the _data slot of the same name.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"

#include "client/core/UAbout.h"
#include "client/core/UBG.h"
#include "client/core/DateCn.h"
#include "client/core/LunarCalendar.h"
#include "client/core/UCDate.h"
#include "client/core/UDM.h"
#include "client/app/UMain.h"
#include "client/core/UVodAdoPublic.h"
#include "common/SqliteDb.h"

#include <QAction>
#include <QBuffer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QtTest>

// The main window's own pages: About, the calendar, the background page, the information panel.
class TestMainPages : public QObject
{
    Q_OBJECT

private slots:
    void theCalendarOpensOnThisMonthWithLunarDays()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TFrmCDate window;
        window.show();
        LunarCalendar *calendar = window.calendar();
        const QDate today = QDate::currentDate();
        QCOMPARE(calendar->selectedDate(), today);
        QCOMPARE(calendar->monthShown(), today.month());
        QCOMPARE(calendar->yearShown(), today.year());
        // The line shown below the calendar must carry the same lunar month and day text that
        // DateCn gives for today, so window and conversion cannot drift apart.
        QVERIFY2(window.dayLine().contains(DateCn::LunarMonthDayText(today)), qPrintable(window.dayLine()));

        // A lunar month's first day shows the month, the other days their own names.
        QCOMPARE(LunarCalendar::lunarText(QDate(2026, 12, 9)), QStringLiteral("冬月"));
        // Eight days after the first of the month on 9 December: 1 + 8 = 9, so the ninth day, 初九.
        QCOMPARE(LunarCalendar::lunarText(QDate(2026, 12, 17)), QStringLiteral("初九"));
        // The first day of a leap month is marked with 闰 and leaves 月 out.
        QCOMPARE(LunarCalendar::lunarText(QDate(2020, 5, 23)), QStringLiteral("闰四"));
        // A date the lunar conversion does not cover gives an empty text.
        QCOMPARE(LunarCalendar::lunarText(QDate(2051, 1, 1)), QString());
        calendar->setSelectedDate(QDate(2024, 2, 10));
        // Lunar New Year's Day 2024, so the lunar part is month 1, day 1, and the bracket repeats
        // it in digits.
        QCOMPARE(window.dayLine(), QStringLiteral("2024年2月10日 星期六    农历一月初一（2024-01-01）"));
        calendar->setSelectedDate(QDate(1901, 1, 1));
        // For this early date the line ends after the lunar day, without the bracketed date.
        QCOMPARE(window.dayLine(), QStringLiteral("1901年1月1日 星期二    农历冬月十一"));
    }

    void theCalendarIsOneMaximisedChild()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmMain main(&dm, &pub);
        main.show();
        QAction *menu = main.findChild<QAction *>(QStringLiteral("actCalendar"));
        menu->trigger();
        // The second trigger must find the calendar already open instead of adding another child.
        menu->trigger();
        QCOMPARE(main.mdiArea()->subWindowList().size(), 1);
        QMdiSubWindow *sub = main.mdiArea()->subWindowList().first();
        QVERIFY(qobject_cast<TFrmCDate *>(sub->widget()));
        // The window state may change only once events have run, so it is polled.
        QTRY_VERIFY(sub->isMaximized());
        // "Close" frees it.
        QPointer<QWidget> calendar = sub->widget();
        calendar->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        // The QPointer turns null when the widget is really destroyed; hiding it would not be
        // enough.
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
        // QImage opens the buffer itself for writing, so no open() call is needed before.
        QVERIFY(image.save(&buffer, "PNG"));
        // The update has no condition and inserts nothing: DBOEM must already hold a row, or the
        // checks of text and picture below fail.
        QVERIFY(oem.exec(QStringLiteral("update DBOEM set AboutImg=?, About=?"), {png, QStringLiteral("关于本系统")}));

        client::TFrmAbout about(oem);
        about.show();
        QCOMPARE(about.windowTitle(), QStringLiteral("关于--前台客户端"));
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblTitle1"))->text(), about.productTitle());
        QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblTitle2"))->text(), about.productTitle());
        QVERIFY(!about.productTitle().isEmpty());
        QCOMPARE(about.findChild<QPlainTextEdit *>(QStringLiteral("memAbout"))->toPlainText(), QStringLiteral("关于本系统"));
        QVERIFY(!about.findChild<QLabel *>(QStringLiteral("Image1"))->pixmap().isNull());
        // The key goes to the tab widget, not to the dialog, so the dialog has to catch keys meant
        // for its children too.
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
        // From here on the schemes are neither http nor https, and the address is dropped as a
        // whole.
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
        // A refused address leaves an empty QUrl, whose text is the empty string in the kept
        // column.
        QCOMPARE(page.webAddress().toString(), kept);
        QVERIFY(!page.hasPicture());
    }

    void backgroundPageShowsThePicture()
    {
        ClientFolder folder;
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::green);
        // The picture is written before the page is made, because hasPicture() is asked straight
        // after construction.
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
        // Wide enough for the panel to get its 400 and still leave room for the area beside it.
        main.resize(1200, 800);
        main.show();
        QWidget *panel = main.findChild<QWidget *>(QStringLiteral("bsSkinPanel1"));
        auto *button = main.findChild<QToolButton *>(QStringLiteral("btnInfoPanel"));
        button->click();
        QVERIFY(!panel->isVisible());
        button->click();
        QVERIFY(panel->isVisible());
        // A hidden splitter child has size 0, so the width must be given anew when the panel
        // returns.
        QCOMPARE(main.findChild<QSplitter *>(QStringLiteral("Splitter1"))->sizes().first(), 400);
    }
};

// QTEST_MAIN creates the application object the widgets need; the moc include below is required
// because the Q_OBJECT class stands in a .cpp file.
QTEST_MAIN(TestMainPages)
#include "tst_mainpages.moc"
