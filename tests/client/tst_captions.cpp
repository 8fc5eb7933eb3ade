/*
 * Runs the client's windows against small language files and checks which texts end up on the
 * widgets and which entries end up in the file. Most tests fill a temporary folder, build a
 * TVodAdoPublic on it and show a TestForm, whose object name FrmTest picks the section to be read.
 * Showing a window either applies its section or, in capture mode, writes the window's own texts
 * into it. The tests then read the file afresh, because the pass may add entries to it as well as
 * read them. The later tests use a full client folder with the main window, to cover the shipped
 * captions, the typed command that starts capturing and the caption editor.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/UBType.h"
#include "client/backoffice/UBTypeEdit.h"
#include "client/camera/UBaseVIPImage.h"
#include "client/core/Captions.h"
#include "client/core/UFindBaseType.h"
#include "client/core/UFindList.h"
#include "client/core/UFrmFind.h"
#include "client/core/UBase.h"
#include "client/core/UAbout.h"
#include "client/core/UBaseLogin.h"
#include "client/core/UCDate.h"
#include "client/core/UBaseServerNameProt.h"
#include "client/core/UPlaceholder.h"
#include "client/core/UDM.h"
#include "client/app/UMain.h"
#include "client/core/ULanguageEdit.h"
#include "client/member/UBaseVIPCode.h"
#include "client/member/UBaseVIP.h"
#include "client/member/UBaseVIPAlter.h"
#include "client/member/UBaseVIPCreate.h"
#include "client/member/UBaseVIPEdit.h"
#include "client/member/UBaseVIPMoney.h"
#include "client/member/UBaseVIPPWD.h"
#include "client/member/UBaseVIPSearch.h"
#include "client/core/UVodAdoPublic.h"
#include "client/printing/PrintTemplate.h"
#include "client/printing/PrintTemplateSession.h"
#include "client/printing/UPrintDesign.h"
#include "client/printing/UPrintDesignAdd.h"
#include "client/printing/UPrintDesigner.h"
#include "common/IniFile.h"
#include "common/SqliteDb.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A window of the base with one widget of each kind the caption pass knows.
class TestForm : public TFrmBase
{
public:
    TestForm()
    {
        // The object name is the section looked up in the language file, so every TestForm shares
        // [FrmTest], and the file constants and expected values below depend on this exact name.
        setObjectName(QStringLiteral("FrmTest"));
        setWindowTitle(QStringLiteral("设计标题"));
        auto *layout = new QVBoxLayout(this);
        label = add<QLabel>(layout, "Label1");
        label->setText(QStringLiteral("设计标签"));
        button = add<QPushButton>(layout, "Button1");
        button->setText(QStringLiteral("设计按钮"));
        check = add<QCheckBox>(layout, "Check1");
        check->setText(QStringLiteral("设计勾选"));
        box = add<QGroupBox>(layout, "Group1");
        box->setTitle(QStringLiteral("设计分组"));
        tabs = add<QTabWidget>(layout, "Pages");
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("Page1"));
        tabs->addTab(page, QStringLiteral("设计页"));
        auto *r0 = add<QRadioButton>(layout, "RadioA");
        auto *r1 = add<QRadioButton>(layout, "RadioB");
        r0->setText(QStringLiteral("甲"));
        r1->setText(QStringLiteral("乙"));
        group = new QButtonGroup(this);
        // A radio button's entry is keyed by its group's name followed by its index, not by its
        // own name. With RadioGroup1 the two buttons read RadioGroup10 and RadioGroup11, so the
        // last digit is the index and RadioA and RadioB never become keys.
        group->setObjectName(QStringLiteral("RadioGroup1"));
        group->addButton(r0);
        group->addButton(r1);
        picture = add<QLabel>(layout, "Image1");
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        // QLabel drops its pixmap when a text is set, so this picture shows whether the caption
        // pass wrote to a label that holds an image.
        picture->setPixmap(pixmap);
        status = add<QLabel>(layout, "StatusPanel1");
        status->setText(QStringLiteral("程序写的"));
        // This property keeps the pass away from a widget whose text the program writes itself.
        // Without it the label would be treated like Label1 and show a caption or its own name.
        status->setProperty("noCaption", true);
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("PopupMenu1"));
        menu->setTitle(QStringLiteral("设计菜单"));
        item = new QAction(QStringLiteral("设计菜单项"), this);
        item->setObjectName(QStringLiteral("MenuItem1"));
        menu->addAction(item);
        tool = add<QToolButton>(layout, "ToolButton1");
        // The button takes its text from the default action, so only MenuItem1 needs an entry and
        // ToolButton1 must not get one.
        tool->setDefaultAction(item);
        // A dialog that is a child of the form but has a name of its own. The pass over FrmTest
        // must stop at it: its label keeps its text, and no FrmNested section appears.
        nested = new QDialog(this);
        nested->setObjectName(QStringLiteral("FrmNested"));
        nestedLabel = new QLabel(QStringLiteral("里面的"), nested);
        nestedLabel->setObjectName(QStringLiteral("NestedLabel"));
        edit = add<QLineEdit>(layout, "Edit1");
    }

    // Makes a widget owned by the form, names it and puts it in the layout. The name matters most,
    // since it becomes the key of the widget's caption. Latin-1 is enough because the names used
    // here are plain ASCII.
    template <class W>
    W *add(QVBoxLayout *layout, const char *name)
    {
        auto *w = new W(this);
        w->setObjectName(QLatin1String(name));
        layout->addWidget(w);
        return w;
    }

    // Plain pointers for the tests to read. The objects belong to the form through Qt's parent
    // chain, so they die with it and must not be deleted here.
    QLabel *label, *picture, *status, *nestedLabel;
    QPushButton *button;
    QCheckBox *check;
    QGroupBox *box;
    QTabWidget *tabs;
    QButtonGroup *group;
    QMenu *menu;
    QAction *item;
    QToolButton *tool;
    QDialog *nested;
    QLineEdit *edit;
};

// One section with eleven entries, a count captionEditorChangesTheWindowAtOnce relies on. Edit1
// has an entry on purpose: a line edit holds user input, so its caption must be ignored.
const QByteArray AllCaptions =
    "[FrmTest]\ncaption=测试窗口\nLabel1=卡号\nButton1=保存\nCheck1=启用\nGroup1=基本资料\nPage1=第一页\n"
    "RadioGroup10=男\nRadioGroup11=女\nPopupMenu1=菜单\nMenuItem1=打印\nEdit1=不该用\n";

// Replaces the whole file. The QFile closes when the function returns, so the content is on disk
// before the caller builds anything that reads it. QVERIFY leaves only this function, so after a
// failed open the calling test still runs on.
void write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

// Each slot builds its own folder and its own TVodAdoPublic, so neither the files nor the capture
// mode carry over from one test to the next.
class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void showingAWindowAppliesItsSection()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("language.cs")), AllCaptions);
        // The form is never handed this object, yet it takes its captions from this folder when
        // shown. So the object has to exist before show() and outlive the form, which the order of
        // the declarations ensures.
        TVodAdoPublic pub(dir.path());
        TestForm form;
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("测试窗口"));
        QCOMPARE(form.label->text(), QStringLiteral("卡号"));
        QCOMPARE(form.button->text(), QStringLiteral("保存"));
        QCOMPARE(form.check->text(), QStringLiteral("启用"));
        QCOMPARE(form.box->title(), QStringLiteral("基本资料"));
        QCOMPARE(form.tabs->tabText(0), QStringLiteral("第一页"));
        QCOMPARE(form.group->buttons().at(0)->text(), QStringLiteral("男"));
        QCOMPARE(form.group->buttons().at(1)->text(), QStringLiteral("女"));
        QCOMPARE(form.menu->title(), QStringLiteral("菜单"));
        QCOMPARE(form.item->text(), QStringLiteral("打印"));
        QCOMPARE(form.tool->text(), QStringLiteral("打印"));    // follows its action
        QCOMPARE(form.status->text(), QStringLiteral("程序写的"));
        QVERIFY(!form.picture->pixmap().isNull());
        QCOMPARE(form.nestedLabel->text(), QStringLiteral("里面的"));
        QCOMPARE(form.edit->text(), QString());                // an edit has no caption
        // A widget the pass handles without finding an entry gets one added to the file. The
        // absence of these keys therefore shows that the widgets were skipped, which their
        // unchanged texts alone would not prove for all of them.
        const IniFile after(dir.filePath(QStringLiteral("language.cs")));
        for (const char *untouched : {"Image1", "StatusPanel1", "NestedLabel", "ToolButton1", "RadioA", "RadioB", "Pages"})
            QVERIFY2(!after.contains(QStringLiteral("FrmTest"), QLatin1String(untouched)), untouched);
        QVERIFY(!after.hasSection(QStringLiteral("FrmNested")));

        // Every caption came from one reading of the file (and of the installed one for what it
        // lacks); the next window reads them no more.
        const int loads = pub.iniFiles().loads();
        QVERIFY2(loads >= 1 && loads <= 2, qPrintable(QString::number(loads)));
        // The second form has the same name and so needs the same section. Its captions must come
        // from what is already loaded, which the unchanged load count confirms.
        TestForm second;
        second.show();
        QCOMPARE(second.label->text(), QStringLiteral("卡号"));
        QCOMPARE(pub.iniFiles().loads(), loads);
    }

    void missingEntryShowsTheNameAndIsOffered()
    {
        QTemporaryDir dir;
        // Label1 is present with an empty value while Button1 is not there at all. The two cases
        // differ: an empty entry is a valid caption and blanks the label, a missing one makes the
        // widget show its name.
        write(dir.filePath(QStringLiteral("language.cs")), "[FrmTest]\ncaption=测试窗口\nLabel1=\n");
        TVodAdoPublic pub(dir.path());
        TestForm form;
        form.show();
        QCOMPARE(form.label->text(), QString());                       // present and empty
        QCOMPARE(form.button->text(), QStringLiteral("Button1"));      // absent
        const IniFile after(dir.filePath(QStringLiteral("language.cs")));
        // The missing key is written to the file with the widget's name as its value, so that it
        // can be found and translated there. The empty Label1 must stay empty and not be filled in
        // the same way.
        QCOMPARE(after.value(QStringLiteral("FrmTest"), QStringLiteral("Button1")), QStringLiteral("Button1"));
        QCOMPARE(after.value(QStringLiteral("FrmTest"), QStringLiteral("Label1")), QString());
    }

    void captureModeTwiceKeepsTheShopsEdits()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("language.cs"));
        TVodAdoPublic pub(dir.path());
        // The folder holds no language file yet, so the capture has to create it. From here on,
        // showing a window writes its texts to the file instead of reading them.
        pub.CaptureMode = true;
        {
            TestForm form;
            form.show();
            // Nothing is applied in capture mode.
            QCOMPARE(form.windowTitle(), QStringLiteral("设计标题"));
            QCOMPARE(form.label->text(), QStringLiteral("设计标签"));
        }
        IniFile captured(file);
        QCOMPARE(captured.value(QStringLiteral("FrmTest"), QStringLiteral("caption")), QStringLiteral("设计标题"));
        QCOMPARE(captured.value(QStringLiteral("FrmTest"), QStringLiteral("Label1")), QStringLiteral("设计标签"));
        // Index 1 of the group is the second radio button, so its design text 乙 lands under
        // RadioGroup11.
        QCOMPARE(captured.value(QStringLiteral("FrmTest"), QStringLiteral("RadioGroup11")), QStringLiteral("乙"));
        QCOMPARE(captured.value(QStringLiteral("FrmTest"), QStringLiteral("Page1")), QStringLiteral("设计页"));
        QCOMPARE(captured.value(QStringLiteral("FrmTest"), QStringLiteral("MenuItem1")), QStringLiteral("设计菜单项"));

        // The shop edits a text; the window is redesigned and shown again.
        QVERIFY(IniFile::edit(file, [](IniFile &f) { f.setValue(QStringLiteral("FrmTest"), QStringLiteral("Label1"), QStringLiteral("店里改的")); }));
        {
            TestForm form;
            // Both changes are made before show(), since showing is what triggers the capture.
            // They stand for a new design whose title and button text differ from the entries
            // already captured.
            form.setWindowTitle(QStringLiteral("新设计标题"));
            form.button->setText(QStringLiteral("新按钮"));
            form.show();
        }
        const IniFile again(file);
        // The second capture treats the title unlike the other entries. The window's caption is
        // overwritten with the new title, but a key that already exists keeps its value: Label1
        // holds the shop's text, and Button1 stays 设计按钮 although the button now reads 新按钮.
        QCOMPARE(again.value(QStringLiteral("FrmTest"), QStringLiteral("caption")), QStringLiteral("新设计标题"));
        QCOMPARE(again.value(QStringLiteral("FrmTest"), QStringLiteral("Label1")), QStringLiteral("店里改的"));
        QCOMPARE(again.value(QStringLiteral("FrmTest"), QStringLiteral("Button1")), QStringLiteral("设计按钮"));
    }

    void tabsFollowTheirSection()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("language.cs"));
        write(file, "[Types]\nTabs0=会员等级\n");
        TVodAdoPublic pub(dir.path());
        QTabBar tabs;
        tabs.setObjectName(QStringLiteral("Tabs"));
        tabs.addTab(QStringLiteral("设计一"));
        tabs.addTab(QStringLiteral("设计二"));
        // Keys are the tab bar's name plus the tab index, looked up in the section given here.
        // Only Tabs0 exists, so tab 0 is renamed and tab 1 keeps its design text.
        client::ApplyTabCaptions(&tabs, QStringLiteral("Types"), pub);
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.tabText(0), QStringLiteral("会员等级"));
        QCOMPARE(tabs.tabText(1), QStringLiteral("设计二"));

        // The shop adds a category and renames one: the tabs follow.
        QVERIFY(IniFile::edit(file, [](IniFile &f) {
            f.setValue(QStringLiteral("Types"), QStringLiteral("Tabs1"), QStringLiteral("衣物颜色"));
            f.setValue(QStringLiteral("Types"), QStringLiteral("Tabs2"), QStringLiteral("衣物品牌"));
        }));
        // The same object must see the edited file without being rebuilt. Tabs1 renames the second
        // tab, and Tabs2 has no tab yet, so a third one is added and the count goes from 2 to 3.
        client::ApplyTabCaptions(&tabs, QStringLiteral("Types"), pub);
        QCOMPARE(tabs.count(), 3);
        QCOMPARE(tabs.tabText(1), QStringLiteral("衣物颜色"));
        QCOMPARE(tabs.tabText(2), QStringLiteral("衣物品牌"));
    }

    void shippedCaptionsCoverEveryWindow()
    {
        ClientFolder folder;
        QFile file(folder.file(QStringLiteral("language.cs")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // These bytes are taken before any window runs the pass. As the pass adds missing entries
        // to the file, a later difference means that some window needs a caption the shipped file
        // lacks.
        const QByteArray shipped = file.readAll();
        file.close();
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmMain main(&dm, &pub);
        main.ApplyCaptions();
        TFrmBaseServerNameProt settings(&dm);
        settings.show();
        // The windows that run the caption pass through their hooks.
        QVERIFY(dm.OEMCon.open(folder.file(QStringLiteral("tmp/Temp.db")), SqliteDb::OpenMode::ReadOnly));
        PrintTemplateSession print;
        print.programFolder = folder.path();
        // These windows are not shown; ApplyLanguage is called on each of them directly below. A
        // new window with captions belongs in this list, or its entries go unchecked.
        QList<QWidget *> others = {new TFrmPrintDesign(print), new TFrmPrintDesignAdd(print, folder.path()),
                                   new TFrmPrintDesigner(print, PrintTemplate{}, folder.file(QStringLiteral("t.json")), nullptr),
                                   new TFrmBaseVIPImage, new TFrmBaseVIPSearch, new TFrmBaseVIPCode,
                                   new TFrmBaseVIPPWD, new TFrmBaseVIPEdit, new TFrmBaseVIPMoney, new TFrmBaseVIP, new TFrmBaseVIPCreate, new TFrmBType,
                                   new TFrmBTypeEdit, new TFrmFrmFind, new TFrmFindGoods, new TFrmFindEmp,
                                   new TFrmFindBaseType, new TFrmBaseLogin(dm, pub),
                                   new TFrmPlaceholder(2003, QStringLiteral("FrmBaseVC")), new client::TFrmAbout(dm.OEMCon),
                                   new TFrmCDate, new TFrmBaseVIPAlter};
        for (QWidget *w : others)
            client::ApplyLanguage(w, pub);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        if (after != shipped) {
            // Name the entries that were added, as the failure's reason.
            QStringList added;
            const IniFile now(folder.file(QStringLiteral("language.cs")));
            QTemporaryDir dir;
            // IniFile reads from a path, so the earlier bytes are put into a scratch file to be
            // parsed. Going through the keys of the new file and asking the old one then gives the
            // names that were added.
            QFile before(dir.filePath(QStringLiteral("before.cs")));
            QVERIFY(before.open(QIODevice::WriteOnly));
            before.write(shipped);
            before.close();
            const IniFile old(before.fileName());
            for (const QString &section : now.sections())
                for (const QString &key : now.keys(section))
                    if (!old.contains(section, key))
                        added << section + QLatin1Char('/') + key;
            QFAIL(qPrintable(QStringLiteral("missing entries: ") + added.join(QStringLiteral(", "))));
        }
        // A separate list, because main and settings live on the stack. Adding them to others
        // would make the cleanup below delete them too.
        QList<QWidget *> windows = others;
        windows << &main << &settings;
        // The checks in the loop leave the function on a failure, so the windows are deleted by a
        // guard and not by a statement at the end.
        auto cleanup = qScopeGuard([&others] { qDeleteAll(others); });
        for (QWidget *window : windows) {
            for (const QObject *o : window->findChildren<QObject *>()) {
                // Stays empty for objects of other kinds, which then pass, because a non-empty
                // name differs from it. What must not occur is a text equal to the object's name,
                // as when a label named Label1 reads Label1: that is how a missing caption looks.
                QString text;
                if (auto *l = qobject_cast<const QLabel *>(o))
                    text = l->text();
                else if (auto *b = qobject_cast<const QAbstractButton *>(o))
                    text = b->text();
                else if (auto *g = qobject_cast<const QGroupBox *>(o))
                    text = g->title();
                else if (auto *a = qobject_cast<const QAction *>(o))
                    text = a->text();
                else if (auto *m = qobject_cast<const QMenu *>(o))
                    text = m->title();
                QVERIFY2(o->objectName().isEmpty() || text != o->objectName(), qPrintable(o->objectName()));
            }
        }
    }

    // The last row shows that the whole text has to match: INITX begins with the command but must
    // leave capture mode off.
    void typingInitSwitchesCaptureModeOn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("capture");
        QTest::newRow("INIT") << "INIT" << true;
        QTest::newRow("any case") << "init" << true;
        QTest::newRow("other text") << "INITX" << false;
    }
    void typingInitSwitchesCaptureModeOn()
    {
        QFETCH(QString, typed);
        QFETCH(bool, capture);
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmMain main(&dm, &pub);
        auto *command = main.findChild<QLineEdit *>(QStringLiteral("edtCommand"));
        QVERIFY(command);
        QTest::keyClicks(command, typed);
        QTest::keyClick(command, Qt::Key_Return);
        QCOMPARE(pub.CaptureMode, capture);
    }

    void ctrlF1EditsTheSectionOfTheWindowInFocus()
    {
        ClientFolder folder;
        TVodAdoPublic pub(folder.path());
        TDM dm(&pub);
        TFrmMain main(&dm, &pub);
        auto *child = new TestForm;
        // The MDI area takes the form over, so child is made with new and is never deleted in this
        // test.
        main.findChild<QMdiArea *>(QStringLiteral("MDIArea"))->addSubWindow(child);
        main.show();
        QApplication::setActiveWindow(&main);
        // Keyboard focus works only within the active window, so the key presses below wait until
        // main has become active.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        child->show();
        ScriptedPrompts prompts;
        QStringList sections;
        auto record = [&sections](QDialog *d) {
            // The cast is unchecked and holds because the handler is registered under the name of
            // this dialog type. Rejected closes the editor without changing a caption.
            sections << static_cast<TFrmLanguageEdit *>(d)->section();
            return int(QDialog::Rejected);
        };
        prompts.onDialog(QStringLiteral("FrmLanguageEdit"), record);
        // The handler is registered once for each of the two key presses below.
        prompts.onDialog(QStringLiteral("FrmLanguageEdit"), record);
        child->edit->setFocus();
        // The same shortcut is pressed in two places. With the focus in the child's edit it must
        // open FrmTest, and with the focus in the main window's command box FrmMain, in that
        // order.
        QTest::keyClick(child->edit, Qt::Key_F1, Qt::ControlModifier);
        auto *command = main.findChild<QLineEdit *>(QStringLiteral("edtCommand"));
        command->setFocus();
        QTest::keyClick(command, Qt::Key_F1, Qt::ControlModifier);
        QCOMPARE(sections, QStringList({"FrmTest", "FrmMain"}));
    }

    void captionEditorChangesTheWindowAtOnce()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("language.cs")), AllCaptions);
        write(dir.filePath(QStringLiteral("language.ini")), {});
        TVodAdoPublic pub(dir.path());
        ScriptedPrompts prompts;
        QStringList listed;
        prompts.onDialog(QStringLiteral("FrmLanguageEdit"), [&listed](QDialog *editor) {
            auto *rows = editor->findChild<QTableWidget *>(QStringLiteral("lvItems"));
            for (int r = 0; r < rows->rowCount(); ++r)
                listed << rows->item(r, 0)->text();
            // The names were collected in row order, so a position in the list is also a row
            // number. Label1 comes second in the section and gives row 1.
            rows->selectRow(int(listed.indexOf(QStringLiteral("Label1"))));
            auto *value = editor->findChild<QLineEdit *>(QStringLiteral("edtValue"));
            // Selecting the row must have put its value into the edit box. If not, the handler
            // gives up before saving, and the checks on the label and the file fail.
            if (value->text() != QStringLiteral("卡号"))
                return int(QDialog::Rejected);
            value->setText(QStringLiteral("会员卡号"));
            QTest::keyClick(value, Qt::Key_Return);     // Enter in the edit is "修改"
            editor->findChild<QPushButton *>(QStringLiteral("btnSave"))->click();
            editor->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
            return editor->result();
        });
        TestForm form;
        form.show();
        QCOMPARE(form.label->text(), QStringLiteral("卡号"));
        // The handler above runs while this call is in progress, so listed is filled and the file
        // is saved by the time the checks start.
        form.ctrlF1->trigger();
        QCOMPARE(prompts.dialogs, QStringList{QStringLiteral("FrmLanguageEdit")});
        QCOMPARE(listed.first(), QStringLiteral("caption"));
        // All eleven entries of AllCaptions are listed, including Edit1, which the form itself
        // does not use.
        QCOMPARE(listed.size(), 11);
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1029")});
        QCOMPARE(form.label->text(), QStringLiteral("会员卡号"));
        // A new IniFile reads from the folder, so this checks the saved file and not just the text
        // on the open form.
        QCOMPARE(IniFile(dir.filePath(QStringLiteral("language.cs"))).value(QStringLiteral("FrmTest"), QStringLiteral("Label1")),
                 QStringLiteral("会员卡号"));
    }
};

// The tests create widgets, which need the QApplication this macro sets up. The moc include after
// it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
