/*
 * Opens the program's windows on a live session and collects whatever an operator should not see:
 * foreign words, sizes beyond SmallScreen, and captions missing from the shipped language.cs. The
 * function table supplies one group of windows, a list of factories the windows opened from other
 * windows, and a further test the main window with its calendar and about box. Each test gathers
 * its findings in a string list and compares it with empty at the end, so one run reports
 * everything wrong with a window. Before each test and data row init() restores the shop's caption
 * file, which ties a written-back name to the window just shown. The last test leaves the walk
 * aside and checks that refused SQL is explained in Chinese.
 */
#include "CounterFixture.h"

#include "support/VisibleTexts.h"

#include "client/app/UMain.h"
#include "client/backoffice/UBTypeEdit.h"
#include "client/backoffice/UExcelInOut.h"
#include "client/backoffice/URep.h"
#include "client/backoffice/URepDesign.h"
#include "client/camera/UBaseVIPImage.h"
#include "client/core/FunctionTable.h"
#include "client/core/UAbout.h"
#include "client/core/UBaseGridCol.h"
#include "client/core/UBaseLogin.h"
#include "client/core/UBaseServerNameProt.h"
#include "client/core/UCDate.h"
#include "client/core/UnhandledError.h"
#include "client/core/UFindBaseType.h"
#include "client/core/UFindList.h"
#include "client/core/UFrmFind.h"
#include "client/counter/UGathReturn.h"
#include "client/grid/GridLayoutStore.h"
#include "client/member/UBaseVIPCode.h"
#include "client/member/UBaseVIPCreate.h"
#include "client/member/UBaseVIPEdit.h"
#include "client/member/UBaseVIPPWD.h"
#include "client/member/UBaseVIPSearch.h"
#include "client/printing/PrintTemplateSession.h"
#include "client/printing/UPrintDesign.h"
#include "client/printing/UPrintDesignAdd.h"
#include "client/printing/UPrintDesigner.h"
#include "common/QtTexts.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// Lets the factories be stored in a QTest data column and taken out again with QFETCH, which need
// a registered type.
Q_DECLARE_METATYPE(std::function<QWidget *(CounterFixture &)>)

using client::FunctionTable;
using client::OpenAs;

namespace {

// Latin words the shop itself writes on its windows: card kinds, the spreadsheet program, keys,
// the word "Version" in the program's titles.
const QStringList Allowed = {QStringLiteral("VIP"), QStringLiteral("IC"), QStringLiteral("ID"),
                             QStringLiteral("Excel"), QStringLiteral("Ctrl"), QStringLiteral("Esc"),
                             QStringLiteral("Enter"), QStringLiteral("Shift"), QStringLiteral("Alt"), QStringLiteral("Home"),
                             QStringLiteral("IP"), QStringLiteral("Version")};

// What is wrong with a shown window: texts that are not Chinese, and a size beyond the small screen
// (a title bar of 30 pixels above it). A maximized window takes the screen's size; what it needs
// at least has to fit.
QStringList problems(QWidget *window, bool sized = true, const QStringList &alsoAllowed = {})
{
    // Pending show and layout events are handled first, so that the texts and sizes read below are
    // the ones on the screen.
    QCoreApplication::processEvents();
    QStringList found = foreignTexts(window, Allowed + alsoAllowed);
    // In each direction the larger of the layout's minimum and the explicitly set minimum counts,
    // since either can keep a window from shrinking.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const QSize size = window->isMaximized() ? least : window->size();
    // The 30 pixels are added to the height only. A window exactly 30 pixels lower than
    // SmallScreen passes, and one pixel more is reported. The least size is tested as well,
    // because a window may need more room than it has at the moment.
    if (sized && (size.width() > SmallScreen.width() || size.height() + 30 > SmallScreen.height()
                  || least.width() > SmallScreen.width() || least.height() + 30 > SmallScreen.height()))
        found << QStringLiteral("%1: %2 × %3 (at least %4 × %5) does not fit %6 × %7")
                     .arg(window->objectName())
                     .arg(window->width())
                     .arg(window->height())
                     .arg(least.width())
                     .arg(least.height())
                     .arg(SmallScreen.width())
                     .arg(SmallScreen.height());
    return found;
}

} // namespace

// Every window an operator meets, opened on a live session with the shipped texts and looked at
// for what it shows: no object names, no English, nothing taller or wider than a laptop screen.
class TestVisibleTexts : public QObject
{
    Q_OBJECT

    CounterFixture f;
    // Key of the member T100 made in initTestCase; it stays -1 until then. Function windows that
    // ask for a member are given this one.
    qint64 member = -1;

    // QM_APP_DIR is a string literal set by the build, joined here with the file name at compile
    // time.
    static QString shippedCaptions() { return QStringLiteral(QM_APP_DIR "/language.cs"); }
    // Captions the windows shown so far lacked: written into the shop's copy as object names.
    QStringList writtenBack() const
    {
        // The shop's copy is compared with the shipped file, so an entry counts only if it was
        // added after init() copied the file.
        QStringList out;
        for (const QString &entry : writtenBackNames(f.folder->file(QStringLiteral("language.cs")), shippedCaptions()))
            out << QStringLiteral("language.cs gained ") + entry;
        return out;
    }

private slots:
    void initTestCase()
    {
        installQtChineseTexts(*QCoreApplication::instance());
        // The kind of texts is chosen before start(), ahead of any window being opened on the
        // fixture.
        f.texts = ClientFolder::ShippedTexts;
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        member = f.addMember(QStringLiteral("T100"), member::StoredValueCard, QStringLiteral("200"));
        QVERIFY(member > 0);
    }
    void cleanupTestCase() { f.stop(); }

    // Each window starts from the shipped captions, so what it writes back is its own.
    void init()
    {
        const QString shop = f.folder->file(QStringLiteral("language.cs"));
        // QFile::copy refuses to overwrite, so the copy of the previous test has to go first.
        QFile::remove(shop);
        QVERIFY(QFile::copy(shippedCaptions(), shop));
        // A copy takes over the permissions of its source. If the shipped file is read-only, the
        // windows could not write missing captions back and the check for them would find nothing.
        QFile::setPermissions(shop, QFile::ReadOwner | QFile::WriteOwner);
    }

    // The walk itself finds what the operator would see as foreign.
    void theWalkFindsNamesAndEnglish()
    {
        QDialog window;
        window.setObjectName(QStringLiteral("FrmSample"));
        window.setWindowTitle(QStringLiteral("会员资料"));
        auto *layout = new QVBoxLayout(&window);
        auto *name = new QLabel(QStringLiteral("lblName"), &window);
        name->setObjectName(QStringLiteral("lblName"));
        auto *ok = new QPushButton(QStringLiteral("Ok"), &window);
        auto *fine = new QPushButton(QStringLiteral("VIP 卡号 F2 (&S)"), &window);
        auto *web = new QLabel(QStringLiteral("网址 http://www.example.com"), &window);
        // Hidden texts are no concern of the operator; this English word must be missing from the
        // result.
        auto *hidden = new QLabel(QStringLiteral("Hidden"), &window);
        hidden->hide();
        // With no rows the grid has only its headers to show, so VIPMoney can be found only by a
        // walk that looks at headers.
        QStandardItemModel model(0, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("会员卡号"), QStringLiteral("VIPMoney")});
        auto *grid = new QTableView(&window);
        grid->setObjectName(QStringLiteral("cxGrid"));
        grid->setModel(&model);
        for (QWidget *w : std::initializer_list<QWidget *>{name, ok, fine, web, hidden, grid})
            layout->addWidget(w);
        window.show();
        // An entry is the object name and the text, or the class name where no object name is set,
        // as for the Ok button. VIP, F2, the shortcut letter and the web address are passed over.
        // The list is compared in order, so a changed walking order fails too.
        QCOMPARE(foreignTexts(&window, Allowed),
                 (QStringList{QStringLiteral("lblName: lblName"), QStringLiteral("QPushButton: Ok"),
                              QStringLiteral("cxGrid: VIPMoney")}));
    }

    void everyFunctionWindow_data()
    {
        QTest::addColumn<int>("code");
        for (int code : FunctionTable::codes().allCodes())
            if (FunctionTable::codes().find(code)->how != OpenAs::Login)
                QTest::newRow(qPrintable(QString::number(code))) << code;
    }
    void everyFunctionWindow()
    {
        QFETCH(int, code);
        TFrmMain main(f.dm.get(), f.pub.get());
        // Replaces the member search, so that a function that needs a member gets T100 at once and
        // does not stop at a search window.
        main.Functions.memberSearch = [this](QWidget *, int, qint64 *key) {
            *key = member;
            return true;
        };
        main.ApplyCaptions();
        main.resize(SmallScreen);
        main.show();
        const FunctionTable::Entry entry = *main.Functions.find(code);
        ScriptedPrompts prompts;
        QStringList found;
        bool seen = false;
        // Runs while a dialog is open, the only time a modal dialog can be examined. Returning
        // Rejected ends it as a cancel.
        const auto look = [&](QDialog *dialog) {
            seen = true;
            found << problems(dialog);
            return int(QDialog::Rejected);
        };
        // Handlers are registered under two names, because a function may open a dialog under its
        // own entry name or FrmPlaceholder.
        prompts.onDialog(entry.name, look);
        prompts.onDialog(QStringLiteral("FrmPlaceholder"), look);

        main.RunFunction(code);

        // A window that is not modal is still open after RunFunction returns and is examined here;
        // dialogs have been through look by then.
        if (QWidget *window = main.findFunctionWindow(entry.name)) {
            seen = true;
            found << problems(window);
        }
        // Without this a function that opens nothing would pass, since its list of findings would
        // be empty.
        QVERIFY2(seen, qPrintable(QStringLiteral("no window shown; dialogs run: ") + prompts.dialogs.join(u',')));
        for (const ScriptedPrompts::Message &m : prompts.messages)
            if (hasForeignWord(m.text, Allowed))
                found << QStringLiteral("message: ") + m.text;
        found << writtenBack();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    void mainWindowAndItsMenus()
    {
        TFrmMain main(f.dm.get(), f.pub.get());
        main.ApplyCaptions();
        main.resize(SmallScreen);
        main.show();
        // The size is not judged here: the window was just given SmallScreen's full height, and
        // the 30 pixels for the title bar would put it over the limit every time.
        QStringList found = problems(&main, false);
        // Its own windows: the calendar among the children, the about box a dialog.
        ScriptedPrompts prompts;
        // Registered before the action is triggered, because the about box opens and closes within
        // trigger().
        prompts.onDialog(QStringLiteral("FrmAbout"), [&](QDialog *dialog) {
            found << problems(dialog);
            return int(QDialog::Rejected);
        });
        for (const char *action : {"actCalendar", "actAbout"}) {
            auto *item = main.findChild<QAction *>(QLatin1String(action));
            QVERIFY2(item, action);
            item->trigger();
        }
        QVERIFY(main.findFunctionWindow(QStringLiteral("FrmCDate")));
        found << problems(main.findFunctionWindow(QStringLiteral("FrmCDate")));
        // The handler above does nothing if the box does not open, so its having run is checked
        // separately.
        QVERIFY2(prompts.dialogs.contains(QStringLiteral("FrmAbout")), qPrintable(prompts.dialogs.join(u',')));
        found << writtenBack();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // Windows that other windows open: editors, pickers, the designer, the connection settings.
    void windowsOpenedFromWindows_data()
    {
        // The column holds factories and not windows. QTest calls this function once, before
        // init() runs for the rows, so a window made here would not start from a fresh caption
        // file.
        QTest::addColumn<std::function<QWidget *(CounterFixture &)>>("make");
        QTest::addColumn<QStringList>("alsoAllowed");
        using Make = std::function<QWidget *(CounterFixture &)>;
        // Taking the lambda as Make converts it to the column's exact type; streaming the bare
        // lambda into the row would not match the column. Most rows need no extra words, hence the
        // default.
        const auto row = [](const char *name, Make make, const QStringList &alsoAllowed = {}) {
            QTest::newRow(name) << make << alsoAllowed;
        };
        row("login", [](CounterFixture &f) -> QWidget * { return new TFrmBaseLogin(*f.dm, *f.pub); });
        row("connection", [](CounterFixture &f) -> QWidget * { return new TFrmBaseServerNameProt(f.dm.get()); });
        row("base type editor", [](CounterFixture &) -> QWidget * { return new TFrmBTypeEdit; });
        row("member editor", [](CounterFixture &) -> QWidget * { return new TFrmBaseVIPEdit; });
        row("batch creation", [](CounterFixture &) -> QWidget * { return new TFrmBaseVIPCreate; });
        row("member search", [](CounterFixture &) -> QWidget * { return new TFrmBaseVIPSearch; });
        row("card password", [](CounterFixture &) -> QWidget * { return new TFrmBaseVIPPWD; });
        row("card photo", [](CounterFixture &) -> QWidget * { return new TFrmBaseVIPImage; });
        row("card number", [](CounterFixture &) -> QWidget * { return new TFrmBaseVIPCode; });
        row("list search", [](CounterFixture &) -> QWidget * { return new TFrmFrmFind; });
        row("goods picker", [](CounterFixture &) -> QWidget * { return new TFrmFindGoods; });
        row("staff picker", [](CounterFixture &) -> QWidget * { return new TFrmFindEmp; });
        row("type picker", [](CounterFixture &) -> QWidget * { return new TFrmFindBaseType; });
        row("tender pad", [](CounterFixture &) -> QWidget * { return new TFrmGathReturn; });
        row("calendar", [](CounterFixture &) -> QWidget * { return new TFrmCDate; });
        row("about", [](CounterFixture &f) -> QWidget * { return new client::TFrmAbout(f.dm->OEMCon); });
        row("column editor", [](CounterFixture &f) -> QWidget * {
            // Static because the window is given the store's address and lives on after this
            // factory returns; a local store would be gone by then.
            static GridLayoutStore store(&f.dm->DBDitCon);
            return new TFrmBaseGridCol(&store, QStringLiteral("FrmBaseVIP"));
        });
        row("report", [](CounterFixture &) -> QWidget * {
            client::ReportRequest r;
            r.name = QStringLiteral("消费明细");
            r.frmName = QStringLiteral("FrmRep501");
            r.rid = QStringLiteral("R501");
            r.sql0 = QStringLiteral("select * from D_YW");
            r.sDate = QStringLiteral("YDate");
            return new TFrmRep(r);
        });
        // The names of file formats are allowed for this window only. In the general list they
        // would pass unnoticed on the others too.
        row("spreadsheet", [](CounterFixture &) -> QWidget * { return new TFrmExcelInOut; }, {QStringLiteral("CSV"), QStringLiteral("UTF"), QStringLiteral("xlsx")});
        row("report designer", [](CounterFixture &) -> QWidget * { return new TFrmRepDesign; });
        // Shared by the three printing windows below; each captures a copy and gets a session that
        // points at the fixture's own folder.
        const auto print = [](CounterFixture &f) {
            PrintTemplateSession s;
            s.programFolder = f.folder->path();
            return s;
        };
        row("print", [print](CounterFixture &f) -> QWidget * { return new TFrmPrintDesign(print(f)); });
        row("new template", [print](CounterFixture &f) -> QWidget * {
            return new TFrmPrintDesignAdd(print(f), f.folder->path());
        });
        row("designer", [print](CounterFixture &f) -> QWidget * {
            return new TFrmPrintDesigner(print(f), PrintTemplate{}, f.folder->file(QStringLiteral("t.json")), nullptr);
        });
    }
    void windowsOpenedFromWindows()
    {
        QFETCH(std::function<QWidget *(CounterFixture &)>, make);
        QFETCH(QStringList, alsoAllowed);
        ScriptedPrompts prompts;
        // The prompts are made first, so messages shown by a constructor are recorded too.
        // Declared later, the window is also destroyed first, while the prompts still exist.
        std::unique_ptr<QWidget> window(make(f));
        window->show();
        // A window's final size is settled only once it is on the screen, and problems() measures
        // that size.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QStringList found = problems(window.get(), true, alsoAllowed);
        for (const ScriptedPrompts::Message &m : prompts.messages)
            if (hasForeignWord(m.text, Allowed))
                found << QStringLiteral("message: ") + m.text;
        // Closed before the caption file is read, so that names written while closing are counted
        // as well.
        window->close();
        found << writtenBack();
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // What the server or the database refuses reaches the operator in Chinese, in a box and in the
    // statement console; only what the operator typed (a statement's keyword, a name) stays.
    void serverReasonsAreSaidInChinese_data()
    {
        QTest::addColumn<QString>("sql");
        // Words that may come back in the message because they belong to the statement. They are
        // added to the allowed words for that row alone.
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("pragma") << "PRAGMA user_version = 7" << QStringList{QStringLiteral("PRAGMA")};
        QTest::newRow("attach") << "ATTACH DATABASE 'x.db' AS other" << QStringList{QStringLiteral("ATTACH"), QStringLiteral("DETACH")};
        // Only BEGIN is sent, but a refusal may name the whole group of transaction statements, so
        // the others are allowed with it.
        QTest::newRow("transaction") << "BEGIN" << QStringList{QStringLiteral("BEGIN"), QStringLiteral("COMMIT"),
                                                             QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT"),
                                                             QStringLiteral("RELEASE")};
        QTest::newRow("no table") << "delete from NoSuchBook" << QStringList{QStringLiteral("NoSuchBook")};
        QTest::newRow("no column") << "update P_VIP set NoSuchField = 1" << QStringList{QStringLiteral("NoSuchField")};
        QTest::newRow("syntax") << "updat P_VIP set VIPName = ''" << QStringList{QStringLiteral("updat")};
        // Nothing is excused here: the refusal of two statements at once must not quote either of
        // them. The first would match no row in any case.
        QTest::newRow("two statements") << "delete from D_YW where 1 = 0; delete from P_VIP" << QStringList{};
    }
    void serverReasonsAreSaidInChinese()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, typed);
        qint64 affected = 0;
        QString reason;
        // The statement has to fail and leave a reason. That raw reason is not judged for
        // language; only what is made of it below is.
        QVERIFY(!f.dm->Exec(sql, {}, &affected, &reason));
        QVERIFY(!reason.isEmpty());

        ScriptedPrompts prompts;
        client::ShowUnhandledError(reason);
        // Checked before the first message is read, since QCOMPARE leaves the test when the list
        // is empty.
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY2(!hasForeignWord(prompts.messages[0].text, Allowed + typed),
                 qPrintable(reason + QStringLiteral(" shown as ") + prompts.messages[0].text));

        TFrmRepDesign console;
        QVERIFY(!console.runConsoleSql(sql));
        // Cuts the log at its first space and keeps the rest, so "a b c" becomes "b c". The
        // leading field is not part of the reason.
        const QString logged = console.errorLog().section(u' ', 1);
        QVERIFY2(!hasForeignWord(logged, Allowed + typed), qPrintable(logged));
    }
};

QTEST_MAIN(TestVisibleTexts)
#include "tst_visibletexts.moc"
