// The link's page of the console without a headquarters: the buttons' busy refusals, the schedule
// timers and their counters, the settings and timestamp windows, and the page on the console.
#include "support/MaintenanceFixture.h"

#include "server/core/TFrmVozOvazer.h"
#include "server/hqlink/NetSettings.h"
#include "server/hqlink/SysInit.h"
#include "server/hqlink/TFrmSet.h"
#include "server/hqlink/TFrmSetTime.h"
#include "server/hqlink/TransferConsole.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

namespace {

// One more line with this text in the log is how the tests see that a connect was tried: with no
// headquarters to reach, a group that comes due leaves exactly this behind.
const QString CannotConnect = QStringLiteral("无法连接总部服务器,请询问总店或稍后再重试！");

// A console page over a program folder whose registry turns the link on; no headquarters.
struct Page
{
    // The link is switched on in the registry before the console is built over it. Every group is
    // then turned off, so a test sees runs only from the group it turns on itself.
    Page()
        : host(dir.path(), QDir(dir.path()).filePath(QStringLiteral("registry.ini")))
    {
        netsettings::write(host.registryPath(), QString::fromLatin1(netsettings::LinkOnValue), QStringLiteral("1"));
        page = new QWidget;
        tabs.addTab(new QWidget, QStringLiteral("【 本地账号 】"));
        tabs.addTab(page, QStringLiteral("【 连锁服务器 】"));
        bar.setLayout(new QHBoxLayout);
        console = std::make_unique<TransferConsole>(host, &tabs, page, &status4, bar.layout());
        console->setPrompter(&prompts);
        for (TransferConsole::Group &group : console->groups())
            group.on = false;
    }

    // The order of the members matters. The host's paths come from dir, so dir is built first;
    // console is destroyed first, while the host, widgets and prompter it was given still exist.
    QTemporaryDir dir;
    RegistryLinkHost host;
    QTabWidget tabs;
    // Owned by tabs once addTab has taken it, so it is not deleted here.
    QWidget *page;
    QLabel status4;
    QWidget bar;
    ScriptedPrompter prompts;
    std::unique_ptr<TransferConsole> console;
};

QStringList memo(Page &page)
{
    const QString text = page.tabs.findChild<QPlainTextEdit *>(QStringLiteral("bsSkinMemo1"))->toPlainText();
    // Splitting an empty text would give a list holding one empty string, and the tests' isEmpty()
    // checks on an untouched log would fail.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

} // namespace

class TestLinkConsole : public QObject
{
    Q_OBJECT

private slots:
    void busyButtonsRefuse_data();
    void busyButtonsRefuse();
    void scheduleRunsEachGroupOnItsTick_data();
    void scheduleRunsEachGroupOnItsTick();
    void groupSwitchedOffKeepsItsCount();
    void longLogIsClearedBeforeTheGroupsRun();
    void timersWaitWhileHeldOffOrBusy();
    void timer11WaitsForAConnectedAccountAndStartsTheSchedule();
    void settingsWindowSavesAndReloadsTheSchedule();
    void timesWindowSavesOnlyWhatWasChanged();
    void portComesFromTheRegistry_data();
    void portComesFromTheRegistry();
    void branchNameGoesOnTheLogNotOnTheAccount();
    void consoleShowsTheLinkOnlyWhenTheRegistrySaysSo();
};

void TestLinkConsole::busyButtonsRefuse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    const QString busy = QStringLiteral("系统正在数据运转中.....");
    for (const char *name : {"bsSkinButton4", "bsSkinButton5", "bsSkinButton6", "bsSkinButton7", "bsSkinButton8", "bsSkinButton9", "bsSkinButton13"})
        QTest::newRow(name) << QString::fromLatin1(name) << busy;
    // This button's refusal is worded one character shorter than the others', which is why the
    // message is a column of its own.
    QTest::newRow("pictures") << QStringLiteral("bsSkinButton10") << QStringLiteral("系统正在数据转中.....");
}

void TestLinkConsole::busyButtonsRefuse()
{
    QFETCH(QString, button);
    QFETCH(QString, message);
    Page page;
    int windows = 0;
    // Stands in for running a window: it counts the call and returns 0, so a button that wrongly
    // got past the refusal would show up in the count instead of blocking the test.
    page.console->setWindowRunner([&](QDialog *) { return ++windows, 0; });
    page.host.setBusy(true);
    QTest::mouseClick(page.tabs.findChild<QPushButton *>(button), Qt::LeftButton);
    QCOMPARE(page.prompts.informed, QStringList{message});
    // The flag belongs to the work already under way, so a refused click must leave it set.
    QVERIFY(page.host.busy());
    QCOMPARE(windows, 0);
    QVERIFY(memo(page).isEmpty());   // no connect was tried
}

// One tick stands for one minute. Groups 4 and 5 take their interval in minutes, groups 0 and 3 in
// hours, so the same number means sixty times as many ticks for the latter.
void TestLinkConsole::scheduleRunsEachGroupOnItsTick_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("runs");
    // Twelve ticks reach 5 and 10 but not 15. The second run shows that counting starts over after
    // a run, even though the connect failed.
    QTest::newRow("sales every 5 minutes") << 4 << 5 << 12 << QList<int>{5, 10};
    QTest::newRow("stock every minute") << 5 << 1 << 3 << QList<int>{1, 2, 3};
    QTest::newRow("interval 0: every tick") << 5 << 0 << 3 << QList<int>{1, 2, 3};
    // 2 hours are 120 ticks; the next run would be at 240, past the 130 ticked here.
    QTest::newRow("base every 2 hours") << 0 << 2 << 130 << QList<int>{120};
    QTest::newRow("distribution upload every hour") << 3 << 1 << 125 << QList<int>{60, 120};
}

void TestLinkConsole::scheduleRunsEachGroupOnItsTick()
{
    QFETCH(int, group);
    QFETCH(int, interval);
    QFETCH(int, ticks);
    QFETCH(QList<int>, runs);
    Page page;
    page.console->groups()[group].on = true;
    page.console->groups()[group].num = interval;
    QList<int> ran;
    for (int tick = 1; tick <= ticks; ++tick) {
        // Counted afresh before each tick, so that a new line is credited to the tick that wrote
        // it. The handler is called directly, and 130 scheduled minutes pass without waiting.
        const int before = int(memo(page).count(CannotConnect));
        page.console->Timer22Timer();
        if (memo(page).count(CannotConnect) > before)
            ran << tick;
    }
    QCOMPARE(ran, runs);
}

// With an interval of 5, three ticks bring the count to 3 and ten ticks while switched off leave
// it there. Switched on again, the next tick makes 4 and logs nothing, and the one after makes 5
// and runs.
void TestLinkConsole::groupSwitchedOffKeepsItsCount()
{
    Page page;
    // A reference into the console's own groups: switching on and off here acts on the schedule,
    // and count is read live.
    TransferConsole::Group &sales = page.console->groups()[4];
    sales.on = true;
    sales.num = 5;
    for (int tick = 0; tick < 3; ++tick)
        page.console->Timer22Timer();
    sales.on = false;
    for (int tick = 0; tick < 10; ++tick)
        page.console->Timer22Timer();
    QCOMPARE(sales.count, 3);
    sales.on = true;
    page.console->Timer22Timer();
    QVERIFY(memo(page).isEmpty());
    page.console->Timer22Timer();
    QCOMPARE(memo(page).count(CannotConnect), 1);
}

void TestLinkConsole::longLogIsClearedBeforeTheGroupsRun()
{
    Page page;
    for (int i = 0; i < 1001; ++i)
        page.console->log(QStringLiteral("行 %1").arg(i));
    page.console->groups()[5].on = true;
    page.console->groups()[5].num = 1;
    page.console->Timer22Timer();
    // Exactly one line proves the order. Clearing after the run would have wiped the refusal too,
    // and no clearing would leave 1002 lines.
    QCOMPARE(memo(page), QStringList{CannotConnect});
}

void TestLinkConsole::timersWaitWhileHeldOffOrBusy()
{
    Page page;
    page.console->groups()[5].on = true;
    page.host.setBusy(true);
    page.console->Timer22Timer();
    page.host.setBusy(false);
    // An emptied value turns the link off under a console that is already built, and the very next
    // tick has to respect it.
    netsettings::write(page.host.registryPath(), QString::fromLatin1(netsettings::LinkOnValue), QString());
    page.console->Timer22Timer();
    // The account counts as connected here, so only the switched-off link can hold Timer11 back.
    page.status4.setText(QStringLiteral("连锁账号连接成功！"));
    page.console->Timer11Timer();
    // A run also starts the count over, so 0 alone would not prove that nothing happened; the
    // empty log below settles it.
    QCOMPARE(page.console->groups()[5].count, 0);
    QVERIFY(memo(page).isEmpty());
}

void TestLinkConsole::timer11WaitsForAConnectedAccountAndStartsTheSchedule()
{
    Page page;
    TransferConsole::Group &stock = page.console->groups()[2];
    stock.on = true;
    stock.runAtStart = true;
    // Started by hand so that the last check can tell whether the handler stopped it. No event
    // loop runs in between, so the timers do not fire by themselves.
    page.console->Timer11.start();
    page.console->Timer11Timer();   // the account has not been found yet
    QVERIFY(memo(page).isEmpty());
    QVERIFY(!page.console->Timer22.isActive());

    // Timer11 goes by the text of this label; nothing else tells it here that the account is
    // connected.
    page.status4.setText(QStringLiteral("连锁账号连接成功！"));
    page.console->Timer22.start();
    page.console->Timer11Timer();   // the schedule already runs
    QVERIFY(memo(page).isEmpty());

    page.console->Timer22.stop();
    page.console->Timer11Timer();
    QCOMPARE(memo(page), QStringList{CannotConnect});
    // A failed connect keeps the run-at-start flag for the next pass; the schedule goes on.
    QVERIFY(stock.runAtStart);
    QVERIFY(page.console->Timer22.isActive());
    QVERIFY(page.console->Timer11.isActive());
}

void TestLinkConsole::settingsWindowSavesAndReloadsTheSchedule()
{
    Page page;
    bool settingsOpenMeanwhile = false;
    // Runs in place of the window's own loop: it fills in the fields, clicks save and hands back
    // the result, as a user would have done before settingsClick goes on.
    page.console->setWindowRunner([&](QDialog *dialog) {
        // Has to be read in here, since the flag is down again once settingsClick returns.
        settingsOpenMeanwhile = page.host.settingsOpen();
        dialog->findChild<QCheckBox *>(QStringLiteral("chkisSale"))->setChecked(true);
        dialog->findChild<QSpinBox *>(QStringLiteral("spnSaleNum"))->setValue(7);
        dialog->findChild<QCheckBox *>(QStringLiteral("chkStockisOpen"))->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnSave")), Qt::LeftButton);
        return dialog->result();
    });
    page.console->settingsClick();
    QVERIFY(settingsOpenMeanwhile);
    QVERIFY(!page.host.settingsOpen());
    QCOMPARE(page.prompts.informed, QStringList{QStringLiteral("保存成功！")});
    QVERIFY(page.console->groups()[4].on);
    QCOMPARE(page.console->groups()[4].num, 7);
    QVERIFY(page.console->groups()[2].runAtStart);
    QVERIFY(!page.console->groups()[1].runAtStart);
    // Read back through a separate SysInit, which shows that the number reached the program folder
    // and not just the console's groups.
    SysInit settings;
    QVERIFY(settings.open(page.dir.path()));
    QCOMPARE(settings.value(QStringLiteral("SaleNum")).toInt(), 7);
}

void TestLinkConsole::timesWindowSavesOnlyWhatWasChanged()
{
    Page page;
    bool busyMeanwhile = false;
    bool openAfterUnchangedSave = false;
    page.console->setWindowRunner([&](QDialog *dialog) {
        busyMeanwhile = page.host.busy();
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("btnSave"));
        QTest::mouseClick(save, Qt::LeftButton);
        // A dialog's result is Rejected until it is accepted, so this value together with no
        // message shows that saving without a change accepted nothing.
        openAfterUnchangedSave = dialog->result() == QDialog::Rejected && page.prompts.informed.isEmpty();
        dialog->findChild<QDateTimeEdit *>(QStringLiteral("dtpHistory"))->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(8, 30)));
        QTest::mouseClick(save, Qt::LeftButton);
        return dialog->result();
    });
    page.console->timesClick();
    QVERIFY(busyMeanwhile);
    QVERIFY(!page.host.busy());
    QVERIFY(openAfterUnchangedSave);
    QCOMPARE(page.prompts.informed, QStringList{QStringLiteral("保存成功")});
    SysInit settings;
    QVERIFY(settings.open(page.dir.path()));
    QCOMPARE(settings.stamp(QStringLiteral("upHistoryDate")), QDateTime(QDate(2026, 3, 2), QTime(8, 30)));
    // The timestamp left alone in the window must not be stored, whatever its field displayed.
    QVERIFY(!settings.stamp(QStringLiteral("downDataDate")).isValid());
}

void TestLinkConsole::portComesFromTheRegistry_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("port");
    QTest::newRow("stored") << "2222" << 2222;
    QTest::newRow("none") << "" << 211;
    // The value is taken whole or not at all: the leading 21 is not used as a port, and the
    // default 211 applies.
    QTest::newRow("not a number") << "21a" << 211;
}

void TestLinkConsole::portComesFromTheRegistry()
{
    QFETCH(QString, stored);
    QFETCH(int, port);
    Page page;
    netsettings::write(page.host.registryPath(), QStringLiteral("LSPort"), stored);
    // The console was built before this value was stored, so the settings have to be loaded now.
    page.console->LoadTransferSettings();
    QCOMPARE(page.console->link().HQPort(), port);
    QCOMPARE(page.console->LblPort()->text(), QStringLiteral("连接端口：%1").arg(port));
    // A missing port falls back to the default quietly; only a value that is not a number is
    // reported to the host.
    QCOMPARE(page.host.errors.size(), stored == QLatin1String("21a") ? 1 : 0);
}

void TestLinkConsole::branchNameGoesOnTheLogNotOnTheAccount()
{
    Page page;
    static_cast<LinkView &>(*page.console).setGroupCaption(QStringLiteral("日志记录--东门店"));
    QCOMPARE(page.page->findChild<QGroupBox *>(QStringLiteral("bsSkinGroupBox2"))->title(), QStringLiteral("日志记录--东门店"));
    QCOMPARE(page.page->findChild<QGroupBox *>(QStringLiteral("bsSkinGroupBox1"))->title(), QStringLiteral("【服务器账号】"));
}

void TestLinkConsole::consoleShowsTheLinkOnlyWhenTheRegistrySaysSo()
{
    ProgramFolderFixture folder;
    QVERIFY(folder.isValid());
    const QString registry = folder.file(QStringLiteral("registry.ini"));
    // Builds a fresh console on each call, so the answer reflects the registry as it stands at
    // that moment.
    auto tabShown = [&] {
        TFrmVozOvazer console(folder.path(), registry);
        console.create();
        auto *tabs = console.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        return tabs->isTabVisible(tabs->indexOf(console.findChild<QWidget *>(QStringLiteral("bsSkinTabSheet4"))));
    };
    QVERIFY(!tabShown());
    QVERIFY(netsettings::write(registry, QString::fromLatin1(netsettings::LinkOnValue), QStringLiteral("1")));
    // Differs from the default 211, so the label checked below can only have got its number from
    // the registry.
    QVERIFY(netsettings::write(registry, QStringLiteral("LSPort"), QStringLiteral("2311")));
    {
        TFrmVozOvazer console(folder.path(), registry);
        console.create();
        QVERIFY(!console.LinkOff());
        auto *tabs = console.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        QVERIFY(tabs->isTabVisible(tabs->indexOf(console.findChild<QWidget *>(QStringLiteral("bsSkinTabSheet4")))));
        QCOMPARE(console.findChild<QLabel *>(QStringLiteral("LblPort"))->text(), QStringLiteral("连接端口：2311"));
    }
}

// The pages and windows are widgets and need the QApplication that this main creates.
QTEST_MAIN(TestLinkConsole)
#include "tst_linkconsole.moc"
