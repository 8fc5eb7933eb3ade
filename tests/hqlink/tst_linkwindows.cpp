// The link's windows against the stand-in headquarters: the enrolment window through a connect,
// the picture download, the branch-stock query with its export, the definition editor, and the
// start-up pass of Timer11.
#include "support/HqChain.h"
#include "support/MaintenanceFixture.h"

#include "common/ErrorLog.h"
#include "server/hqlink/BranchStock.h"
#include "server/hqlink/GridExport.h"
#include "server/hqlink/NetSettings.h"
#include "server/hqlink/PictureDownload.h"
#include "server/hqlink/TFrmFDStore.h"
#include "server/hqlink/TFrmupdownset.h"
#include "server/hqlink/TransferConsole.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

namespace {

// The console's link page for a branch of the chain.
struct BranchPage
{
    // The page is built the way the real console gets it: a tab holding a plain widget, a status
    // label and a host made from the branch's home folder and registry. Nothing connects here; a
    // test does that itself, or calls a timer slot directly.
    explicit BranchPage(const LinkBranch &branch)
        : host(branch.home(), branch.registry())
    {
        // addTab makes the tab widget the owner of this widget, so the raw pointer kept in the
        // struct must not be deleted.
        page = new QWidget;
        tabs.addTab(page, QStringLiteral("【 连锁服务器 】"));
        console = std::make_unique<TransferConsole>(host, &tabs, page, &status4, nullptr);
        // The scripted prompter goes in before start(), so a question raised while starting would
        // meet the script and not a real message box that blocks the run.
        console->setPrompter(&prompts);
        console->start();
    }
    // The log is read back from the memo on screen, found by its object name. Splitting an empty
    // text would give a list with one empty string, so an empty memo is turned into an empty list
    // first.
    QStringList log() const
    {
        const QString text = tabs.findChild<QPlainTextEdit *>(QStringLiteral("bsSkinMemo1"))->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    RegistryLinkHost host;
    QTabWidget tabs;
    QWidget *page;
    QLabel status4;
    ScriptedPrompter prompts;
    // Declared last so that it is destroyed first: the console was handed the host, the tabs, the
    // label and the prompter, and they must outlive it.
    std::unique_ptr<TransferConsole> console;
};

} // namespace

class TestLinkWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs these slots in the order declared, and they share one chain and one branch.
    // This test leaves the branch enrolled, and the picture and stock tests after it connect
    // without supplying a window runner. The Timer11 test enrols the branch itself if need be, so
    // it can be run alone.
    void enrolmentWindowEnrolsDuringAConnect();
    void picturesComeOnceAndNeverOutsideTheirFolder();
    void sizeColumnsTakeEverySizeRange();
    void branchStockIsFoundFilteredAndExported();
    void exportNames_data();
    void exportNames();
    void definitionEditorImportsTheFieldsOfASavedDefinition();
    void timer11RunsOnlyTheGroupsMarkedToRunAtStart();

private:
    // Declared before the branch, so the branch is destroyed while the chain still exists.
    // cleanupTestCase keeps the same order.
    HqChain m_chain;
    std::unique_ptr<LinkBranch> m_branch;
};

// If a check fails here, Qt Test skips the test functions, so none of them has to test m_branch
// for null.
void TestLinkWindows::initTestCase()
{
    QString error;
    QVERIFY2(m_chain.start(&error), qPrintable(error));
    m_branch = m_chain.addBranch(QStringLiteral("001"), QStringLiteral("东门店"), QStringLiteral("Branch-Pw-1"), nullptr, &error);
    QVERIFY2(m_branch, qPrintable(error));
}

void TestLinkWindows::cleanupTestCase()
{
    m_branch.reset();
    m_chain.stop();
}

void TestLinkWindows::enrolmentWindowEnrolsDuringAConnect()
{
    BranchPage page(*m_branch);
    // The first attempt must be refused and leave the window usable, the second must enrol. Both
    // happen within a single opening of the window.
    QStringList typed = {QStringLiteral("wrong-password"), m_branch->password};
    QString caption;
    // The runner replaces the modal loop: it gets the finished dialog, works it through its named
    // children and hands back a result code. Renaming edtFDID, edtFDPWD or btnRegister in the
    // window makes findChild return null and crashes this test.
    page.console->setWindowRunner([&](QDialog *dialog) {
        caption = dialog->windowTitle();
        for (const QString &password : std::as_const(typed)) {
            dialog->findChild<QLineEdit *>(QStringLiteral("edtFDID"))->setText(m_branch->number);
            dialog->findChild<QLineEdit *>(QStringLiteral("edtFDPWD"))->setText(password);
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnRegister")), Qt::LeftButton);
        }
        // No event loop ran, so this is simply the code that the last click left in the dialog.
        return dialog->result();
    });
    // Checked before connecting, so that the later check proves it was the connect that started
    // the timer.
    QVERIFY(!page.console->Timer11.isActive());
    QVERIFY2(page.console->link().ConnectHeadquarters(), qPrintable(page.log().join(u'\n')));
    QVERIFY(caption.startsWith(QStringLiteral("注册分店 {")));
    // Comparing the whole list shows that the wrong password warned exactly once and the right one
    // not at all.
    QCOMPARE(page.prompts.warned, QStringList{QStringLiteral("分店编号或密码错误，或此店编号已经给注册，请确认！")});
    QCOMPARE(page.console->link().BranchName(), m_branch->name);
    // The first enrolment of a run starts the schedule's start-up pass.
    QVERIFY(page.console->Timer11.isActive());
    // Both sides must hold the same GUID: headquarters in the branch's L_FD row, the branch in its
    // registry.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select GUID from L_FD where L_ID = '001'")).toString(),
             netsettings::read(m_branch->registry(), QStringLiteral("FDGUID")));
}

void TestLinkWindows::picturesComeOnceAndNeverOutsideTheirFolder()
{
    // Two plain names and two with a path in them. Only the plain ones may be written, so the
    // counts below are four handled, two written and two refused.
    QVERIFY(m_chain.hqExec(QStringLiteral("insert into imgList (fileName, fTime, imgFile) values "
                                          "('a.png', 1, 'one'::bytea), ('../x', 1, 'evil'::bytea), ('sub/b.png', 1, 'evil'::bytea), "
                                          "('Kelvane', 1, 'fine'::bytea)")));
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    PictureDownload download(branch.link);
    QList<int> progress;
    QVERIFY(download.run([&](int done, int) { progress << done; }));
    // Refused pictures count as progress too, otherwise the last value would be 2 and not 4.
    QCOMPARE(progress, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(download.written(), 2);
    QCOMPARE(download.refused(), (QStringList{QStringLiteral("../x"), QStringLiteral("sub/b.png")}));
    const QDir home(m_branch->home());
    QFile a(home.filePath(QStringLiteral("img/a.png")));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("one"));
    // The same QFile is opened again after the update, and open() fails on a file that is already
    // open.
    a.close();
    // Seen from img/, the name ../x leads to the home folder itself, so that is where a stray file
    // would turn up.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("x"))));
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("img/sub/b.png"))));
    // A name that is a plain file name lands in img/, never beside the programs.
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("img/Kelvane"))));
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("Kelvane"))));
    QCOMPARE(branch.host.errors.filter(QStringLiteral("../x")).size(), 1);

    // Held versions are not fetched again; a new version replaces the file and the version held.
    QVERIFY(download.run());
    QCOMPARE(download.written(), 0);
    QVERIFY(m_chain.hqExec(QStringLiteral("update imgList set fTime = 2, imgFile = 'two'::bytea where fileName = 'a.png'")));
    QVERIFY(download.run());
    QCOMPARE(download.written(), 1);
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("two"));
    DataPacket index;
    // The index is the branch's own record of the versions it holds. It has two rows, so refused
    // names leave no entry. Kelvane comes first because capitals sort before small letters in byte
    // order.
    QVERIFY(download.index().query(QStringLiteral("select fileName, iTime from imglist order by fileName"), {}, &index));
    QCOMPARE(index.rows.size(), 2);
    QCOMPARE(index.rows.first().value(1).toInt(), 1);   // Kelvane
    QCOMPARE(index.rows.last().value(1).toInt(), 2);    // a.png
}

void TestLinkWindows::sizeColumnsTakeEverySizeRange()
{
    // SLen decides the order of the ranges, not how many sizes are filled in: A has length 5 but
    // only four sizes. By length the order is C (4), A (5), B (6), so the first column reads S
    // from C, 35 from A and XS from B. D has length 0 and takes no part, which is why its x
    // appears nowhere.
    QVERIFY(m_branch->exec(QStringLiteral("delete from B_GoodsType; insert into B_GoodsType (TypeID, TypeName, SLen, S1, S2, S3, S4, S5, S6) values "
                                          "('A', '鞋', 5, '35', '36', '37', '38', null, null), "
                                          "('B', '衣', 6, 'XS', 'S', 'M', 'L', 'XL', 'XXL'), "
                                          "('C', '帽', 4, 'S', 'M', 'L', 'XL', null, null), "
                                          "('D', '无', 0, 'x', null, null, null, null, null)")));
    BranchLink branch(*m_branch);
    const QStringList titles = branchstock::sizeTitles(branch.link.local());
    // One line per range, in the order of their lengths; a size a range lacks shows "-".
    QCOMPARE(titles.mid(0, 7), (QStringList{"S|35|XS", "M|36|S", "L|37|M", "XL|38|L", "-|-|XL", "-|-|XXL", ""}));
    // Joining the rest gives an empty text only if no title from the seventh on has any content.
    QVERIFY(titles.mid(6).join(QString()).isEmpty());
}

void TestLinkWindows::branchStockIsFoundFilteredAndExported()
{
    // Two branches hold the same article, which lets the branch filter show, and the third row has
    // a null barcode and unit rate, which lets the search over empty columns show.
    QVERIFY(m_chain.hqExec(QStringLiteral(
        "insert into L_StoreGoodsSum (L_ID, StoreID, G_ID, G_Name, G_BarCode, G_UnitRate, S_Sum, S1) values "
        "('东门店', '00', 'G001', '羊毛大衣', '6901', 'HX-1', 5, 5), ('西门店', '00', 'G001', '羊毛大衣', '6901', 'HX-1', 2, 2), "
        "('西门店', '00', 'G100', '100%棉', null, null, 1, 1)")));
    // The tree is expected to offer 西门店 exactly once, so its row is in the branch's own L_FD
    // before the window is made.
    QVERIFY(m_branch->exec(QStringLiteral("insert into L_FD (L_ID, L_Name) values ('002', '西门店')")));
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    ScriptedPrompter prompts;
    TFrmFDStore window(branch.link);
    window.setPrompter(&prompts);
    // A branch chosen before any search filters an empty grid.
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("tvBranch"));
    const QList<QTreeWidgetItem *> west = tree->findItems(QStringLiteral("西门店"), Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(west.size(), 1);
    tree->setCurrentItem(west.first());
    QCOMPARE(window.rows().rowCount(), 0);
    window.FindClick();
    // An empty search box is answered with a message, and the search goes no further.
    QCOMPARE(prompts.informed, QStringList{QStringLiteral("请输入查询条件")});
    window.findChild<QLineEdit *>(QStringLiteral("edtFind"))->setText(QStringLiteral("HX-1"));
    window.FindClick();
    // The search matches two rows, but the branch picked earlier still filters them down to one.
    QCOMPARE(window.rows().rowCount(), 1);   // still on 西门店
    // The top item stands for no branch filter: the second row appears without a new search.
    tree->setCurrentItem(tree->topLevelItem(0));
    QCOMPARE(window.rows().rowCount(), 2);
    // The typed % is a character, not a wildcard; rows with empty columns are still found.
    window.findChild<QLineEdit *>(QStringLiteral("edtFind"))->setText(QStringLiteral("100%"));
    window.FindClick();
    QCOMPARE(window.rows().rowCount(), 1);

    QTemporaryDir dir;
    // This is the scripted answer to the file question. It has no extension, so the export has to
    // add one.
    prompts.fileName = QDir(dir.path()).filePath(QStringLiteral("file1"));
    window.exportAs(gridexport::Format::Text);
    QFile text(prompts.fileName + QStringLiteral(".txt"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One heading line and the single row found by the last search, so the export follows what the
    // grid shows.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(QStringLiteral("分店\t仓库\t编码\t货号\t货品名称")), qPrintable(lines.first()));
    QVERIFY(lines.last().contains(QStringLiteral("100%棉")));
    for (gridexport::Format format : {gridexport::Format::Excel, gridexport::Format::Word, gridexport::Format::Html}) {
        window.exportAs(format);
        // The expected path comes from the same helper that exportNames checks. The content of
        // these formats is not compared, only that something was written.
        QVERIFY(QFileInfo(gridexport::withExtension(prompts.fileName, format)).size() > 0);
    }
}

// The format travels as an int, which needs no metatype registration, and is cast back in
// exportNames.
void TestLinkWindows::exportNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "stock" << int(gridexport::Format::Html) << "stock.htm";
    QTest::newRow("right one") << "stock.htm" << int(gridexport::Format::Html) << "stock.htm";
    // The extension is compared without regard to case, and the user's spelling is kept.
    QTest::newRow("right one, capitals") << "stock.HTM" << int(gridexport::Format::Html) << "stock.HTM";
    // A different extension counts as part of the name: stock.txt becomes stock.txt.htm, not
    // stock.htm.
    QTest::newRow("another one") << "stock.txt" << int(gridexport::Format::Html) << "stock.txt.htm";
    QTest::newRow("spreadsheet") << "stock.XLSX" << int(gridexport::Format::Excel) << "stock.XLSX";
}

void TestLinkWindows::exportNames()
{
    QFETCH(QString, chosen);
    QFETCH(int, format);
    QFETCH(QString, written);
    QCOMPARE(gridexport::withExtension(chosen, gridexport::Format(format)), written);
}

void TestLinkWindows::definitionEditorImportsTheFieldsOfASavedDefinition()
{
    BranchLink branch(*m_branch);
    ScriptedPrompter prompts;
    TFrmupdownset window(branch.link);
    window.setPrompter(&prompts);
    const int before = window.definitions().rowCount();
    QVERIFY(before >= 6);   // the starting definitions
    window.addDefinition();
    // A new definition is appended, so its row is the last one.
    const int row = window.definitions().rowCount() - 1;
    // The query is typed but not yet posted, so the import must refuse and leave the field list
    // empty.
    window.findChild<QPlainTextEdit *>(QStringLiteral("DBMemo2"))->setPlainText(QStringLiteral("select B_ID, B_Name from B_Bank"));
    window.ImportFieldsClick();
    QCOMPARE(prompts.informed, QStringList{QStringLiteral("主表还没有保存")});
    QCOMPARE(window.fields().rowCount(), 0);

    QVERIFY(window.postDefinition());
    // The definition is saved now, and selecting its row makes it the one the import works on. Its
    // query has two columns, so two fields are expected.
    window.selectDefinition(row);
    window.ImportFieldsClick();
    QCOMPARE(window.fields().rowCount(), 2);
    // Lower-cased because the case in which the column name comes back does not matter here.
    QCOMPARE(window.fields().valueAt(0, window.fields().fieldIndex(QStringLiteral("Field"))).toString().toLower(), QStringLiteral("b_id"));
    QCOMPARE(window.fields().valueAt(1, window.fields().fieldIndex(QStringLiteral("DataType"))).toInt(), 1);
    // What the editor stored is what the engine reads.
    SysInit &settings = branch.link.sysinit();
    // Read through the link's settings and not through the window's models, so a change that lived
    // only in the window would fail here.
    const QList<SysInit::Definition> definitions = settings.definitions(0);
    QCOMPARE(settings.fields(definitions.last().autId).size(), 2);
}

void TestLinkWindows::timer11RunsOnlyTheGroupsMarkedToRunAtStart()
{
    QString error;
    // Needed only when the enrolment test has not run before this one.
    if (netsettings::read(m_branch->registry(), QStringLiteral("FDGUID")).isEmpty())
        QVERIFY2(m_chain.enrol(*m_branch, &error), qPrintable(error));
    BranchPage page(*m_branch);
    // The groups' own settings are cleared first, so that only the two switched on below can leave
    // lines in the log.
    for (TransferConsole::Group &group : page.console->groups())
        group.on = group.runAtStart = false;
    page.console->groups()[1].on = true;    // member history: on, not at start
    page.console->groups()[2].on = true;    // distribution downloads: at start
    page.console->groups()[2].runAtStart = true;
    // The label is given the text of a successful connection by hand, and the timer's slot is then
    // called directly, so the test neither connects nor waits.
    page.status4.setText(QStringLiteral("连锁账号连接成功！"));
    page.console->Timer11Timer();
    const QStringList log = page.log();
    // All the expected lines come from the one group marked for the start.
    QVERIFY2(log.count(QStringLiteral("下载....数据.配送单.完成！")) == 2, qPrintable(log.join(u'\n') + page.host.errors.join(u'\n')));
    QCOMPARE(log.count(QStringLiteral("下载....数据.调货单.完成！")), 1);
    // The member history group is on but not marked, so it must leave no sales line.
    QVERIFY2(log.filter(QStringLiteral("零售数据")).isEmpty(), qPrintable(log.join(u'\n')));
    // The mark is used up by the pass, so a later tick does not run the group again as a start-up
    // group.
    QVERIFY(!page.console->groups()[2].runAtStart);
    QVERIFY(page.console->Timer22.isActive());
    QVERIFY(page.console->Timer11.isActive());
}

// The windows need a QApplication, which this macro creates when the widgets module is in use.
QTEST_MAIN(TestLinkWindows)
#include "tst_linkwindows.moc"
