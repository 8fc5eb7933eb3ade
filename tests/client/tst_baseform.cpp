/*
 * Checks the behaviour that windows inherit from TFrmBase: how keys move the focus, which actions
 * they trigger, and how combo boxes are filled from their tag and hint. Form is a small window
 * with counters for what was pressed. Each test gets a new client folder and a new TVodAdoPublic,
 * and those that need data create a TDM on top before building the form. Showing the form fills
 * the lists, so combo boxes have to be added first; ApplyLanguage() fills them again.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/Captions.h"
#include "client/core/UBase.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/IniFile.h"
#include "common/SqliteDb.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The controls are created in the order in which Enter should walk through them, because Qt takes
// the tab order from the order of creation: Edit1, Edit2, the grid, Edit3, the button.
class Form : public TFrmBase
{
public:
    Form()
    {
        setObjectName(QStringLiteral("FrmBaseTest"));
        auto *layout = new QVBoxLayout(this);
        first = edit(layout, "Edit1");
        second = edit(layout, "Edit2");
        grid = new QTableWidget(2, 2, this);
        grid->setObjectName(QStringLiteral("Grid1"));
        layout->addWidget(grid);
        third = edit(layout, "Edit3");
        save = new QPushButton(QStringLiteral("保存"), this);
        save->setObjectName(QStringLiteral("btnSave"));
        // A dialog normally presses its default button on Enter. Making this one the default is
        // what gives the check that saves stays 0 its meaning.
        save->setDefault(true);
        layout->addWidget(save);
        connect(save, &QPushButton::clicked, this, [this] { ++saves; });
        connect(first, &QLineEdit::returnPressed, this, [this] { ++firstEnters; });
    }
    QLineEdit *edit(QVBoxLayout *layout, const char *name)
    {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        layout->addWidget(e);
        return e;
    }
    // The tag chooses the source of the list: 888 the cached dictionary, 889 the base types within
    // the branch scope, 890 the base types without it, and 0 leaves the box alone. The hint names
    // the list wanted.
    QComboBox *combo(const char *name, int tag, const QString &hint)
    {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        client::setTag(c, tag);
        client::setHint(c, hint);
        layout()->addWidget(c);
        return c;
    }
    QStringList items(const QComboBox *c) const
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }

    // The controls belong to the form through their Qt parent, so nothing here deletes them.
    QLineEdit *first, *second, *third;
    QTableWidget *grid;
    QPushButton *save;
    int saves = 0;
    int firstEnters = 0;
};

// Focus checks and key presses need an active window. A failed QVERIFY leaves only this helper, so
// the calling test is marked as failed but runs on.
void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

// The base of the counter's windows: keys and the lists filled by their tag.
class TestBaseForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientFolder> folder;
    std::unique_ptr<TVodAdoPublic> pub;

private slots:
    void init()
    {
        // Runs before every test function and every data row, so neither settings nor log entries
        // carry over.
        folder = std::make_unique<ClientFolder>();
        pub = std::make_unique<TVodAdoPublic>(folder->path());
    }
    void cleanup()
    {
        // TVodAdoPublic works on the folder's path, so it goes first, in the reverse order of
        // init().
        pub.reset();
        folder.reset();
    }

    void enterMovesToTheNextControlButNotInAGrid()
    {
        Form form;
        showActive(&form);
        form.first->setFocus();
        QTest::keyClick(form.first, Qt::Key_Return);
        // The focus may move only after the key event has been handled, hence the comparison that
        // retries.
        QTRY_COMPARE(QApplication::focusWidget(), form.second);
        QCOMPARE(form.firstEnters, 1);              // the edit still had its Enter
        // The keypad's Enter is a different key code from Return and has to move the focus as
        // well.
        QTest::keyClick(form.second, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(QApplication::focusWidget(), form.grid);
        QTest::keyClick(form.grid, Qt::Key_Return);
        // Nothing is expected to happen, so there is nothing to retry for; the short wait gives a
        // late focus move the time to show itself.
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), form.grid);
        // Enter is never the default button; Escape closes a window of its own as its close button.
        QCOMPARE(form.saves, 0);
        form.third->setFocus();
        // The form lives on the stack, so it can still be asked for its result after Escape has
        // hidden it.
        QTest::keyClick(form.third, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    void withoutKeyPreviewEnterStays()
    {
        Form form;
        // With the preview off, the base no longer acts on keys meant for its controls, so Enter
        // leaves the focus where it was.
        form.setKeyPreview(false);
        showActive(&form);
        form.first->setFocus();
        QTest::keyClick(form.first, Qt::Key_Return);
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), form.first);
    }

    void ctrlKeysAreActionsOfTheWindow()
    {
        Form form;
        showActive(&form);
        int saved = 0;
        // Return with Ctrl has to arrive as this action, although the edit has the focus and plain
        // Return would move on.
        connect(form.ctrlEnter, &QAction::triggered, &form, [&saved] { ++saved; });
        form.first->setFocus();
        QTest::keyClick(form.first, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(saved, 1);
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), form.first);   // Ctrl+Enter is no focus move
        QCOMPARE(form.CtrlN->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QCOMPARE(form.ctrlP->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(form.Help->shortcut(), QKeySequence(Qt::Key_F1));
    }

    void valueListsComeFromTheCachedDictionary()
    {
        TDM dm(pub.get());
        DataPacket dit;
        dit.fields = {FieldDef{QStringLiteral("Aut_ID"), FieldType::AutoInc}, FieldDef{QStringLiteral("FieldName")},
                      FieldDef{QStringLiteral("FieldTitle")}};
        // The two Sex rows are kept apart by a row of another list, so the fill has to pick by
        // FieldName and keep the row order: 男, then 女.
        dit.rows = {{qint64(1), QStringLiteral("Sex"), QStringLiteral("男")},
                    {qint64(2), QStringLiteral("Marry"), QStringLiteral("已婚")},
                    {qint64(3), QStringLiteral("Sex"), QStringLiteral("女")}};
        dm.CDS_Dit->setData(dit);
        // Another user left its own filter on the cache.
        dm.CDS_Dit->setFilter([](const ClientDataSet &, int) { return false; });
        Form form;
        QComboBox *sex = form.combo("cbSex", 888, QStringLiteral("Sex"));
        QComboBox *none = form.combo("cbNone", 888, QStringLiteral("NoSuchList"));
        QComboBox *untagged = form.combo("cbPlain", 0, QStringLiteral("Sex"));
        // A tagged list without entries in the dictionary has to be emptied, so the old item must
        // not survive.
        none->addItem(QStringLiteral("旧项"));
        form.show();
        QCOMPARE(form.items(sex), QStringList({"男", "女"}));
        QVERIFY(form.items(none).isEmpty());
        QVERIFY(form.items(untagged).isEmpty());
    }

    // The caption pass runs again after Ctrl+F1 (in capture mode as well): every list keeps what it
    // showed, since a list that fell back to its first entry would have that entry saved.
    void captionRefillKeepsEachListsChoice_data()
    {
        QTest::addColumn<bool>("capture");
        QTest::newRow("normal") << false;
        QTest::newRow("capture mode") << true;
    }
    void captionRefillKeepsEachListsChoice()
    {
        QFETCH(bool, capture);
        TDM dm(pub.get());
        DataPacket dit;
        dit.fields = {FieldDef{QStringLiteral("Aut_ID"), FieldType::AutoInc}, FieldDef{QStringLiteral("FieldName")},
                      FieldDef{QStringLiteral("FieldTitle")}};
        dit.rows = {{qint64(1), QStringLiteral("Sex"), QStringLiteral("男")},
                    {qint64(2), QStringLiteral("Sex"), QStringLiteral("女")},
                    {qint64(3), QStringLiteral("POSBC"), QStringLiteral("早班")},
                    {qint64(4), QStringLiteral("POSBC"), QStringLiteral("晚班")}};
        dm.CDS_Dit->setData(dit);
        Form form;
        QComboBox *sex = form.combo("cbSex", 888, QStringLiteral("Sex"));
        QComboBox *shift = form.combo("cbShift", 888, QStringLiteral("POSBC"));
        // An editable box can hold text that is no entry at all. 中班 is not among 早班 and 晚班, so
        // restoring the choice by index alone would lose it.
        shift->setEditable(true);
        form.show();
        QCOMPARE(sex->currentText(), QStringLiteral("男"));   // a fresh list shows its first entry
        sex->setCurrentIndex(1);
        shift->setEditText(QStringLiteral("中班"));

        pub->CaptureMode = capture;
        form.ApplyLanguage();
        QCOMPARE(form.items(sex), QStringList({"男", "女"}));
        QCOMPARE(sex->currentText(), QStringLiteral("女"));
        QCOMPARE(shift->currentText(), QStringLiteral("中班"));

        // An entry gone from the list is not replaced by another one.
        dit.rows.removeAt(1);
        // The row removed is 女, the one chosen, which leaves only 男. The box has to show no choice
        // (-1) and not slip to 男.
        dm.CDS_Dit->setData(dit);
        form.ApplyLanguage();
        QCOMPARE(sex->currentIndex(), -1);
        // Switched back before the tabs are checked, so that part runs in normal mode for both
        // data rows.
        pub->CaptureMode = false;

        // Tabs that follow a caption section keep the chosen one too.
        QTabBar tabs;
        tabs.setObjectName(QStringLiteral("tabsTest"));
        tabs.addTab(QStringLiteral("一"));
        tabs.addTab(QStringLiteral("二"));
        tabs.setCurrentIndex(1);
        client::ApplyTabCaptions(&tabs, QStringLiteral("FrmTabsTest"), *pub);
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(tabs.currentIndex(), 1);
    }

    void baseTypeListsWithAndWithoutTheBranchScope()
    {
        TestServer server;
        QString error;
        QVERIFY2(server.prepare(&error), qPrintable(error));
        {
            SqliteDb shop;
            QVERIFY(shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite));
            // Clears the types that server.prepare() may have put there, so the lists can be
            // compared in full.
            QVERIFY(shop.exec(QStringLiteral("delete from B_BaseType")));
            // 总店 and 金卡 share the TID 01 and the level stands between the branches, so entries
            // have to be selected by BType and not by number or position.
            const QList<QStringList> rows = {{"分店资料", "01", "总店"}, {"分店资料", "02", "东店"},
                                            {"会员等级", "01", "金卡"}, {"分店资料", "03", "西店"}};
            for (const QStringList &r : rows)
                QVERIFY(shop.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName) values (?, ?, ?)"),
                                  {r[0], r[1], r[2]}));
        }
        // Started only after the block above has ended and its own connection to the database file
        // is gone.
        QVERIFY2(server.start(&error), qPrintable(error));
        folder->setServer(server.port());
        TDM dm(pub.get());
        {
            ScriptedPrompts prompts;
            QVERIFY(dm.ConnectServer());
        }
        QVERIFY(dm.Login(server.adminUser(), server.adminPassword()));

        // First without a scope, then limited to 东店. The limit narrows only the branch list tagged
        // 889; the levels carry the same tag and stay complete, and tag 890 ignores the scope.
        for (const QString &scope : {QString(), QStringLiteral("东店")}) {
            pub->BranchFilter = scope;
            Form form;
            QComboBox *branches = form.combo("cbBranch", 889, QStringLiteral("分店资料"));
            QComboBox *every = form.combo("cbEvery", 890, QStringLiteral("分店资料"));
            QComboBox *levels = form.combo("cbLevel", 889, QStringLiteral("会员等级"));
            QComboBox *none = form.combo("cbNone", 890, QStringLiteral("没有这类"));
            form.show();
            QCOMPARE(form.items(branches), scope.isEmpty() ? QStringList({"总店", "东店", "西店"}) : QStringList{scope});
            QCOMPARE(form.items(every), QStringList({"总店", "东店", "西店"}));
            QCOMPARE(form.items(levels), QStringList{"金卡"});
            QVERIFY(form.items(none).isEmpty());
        }

        // A hint that would break a statement built by splicing is just a value.
        {
            Form form;
            // Put into a condition as text, this hint would make it true for every row and fill
            // the list; the list has to stay empty and no error may be shown.
            QComboBox *odd = form.combo("cbOdd", 890, QStringLiteral("x' or '1'='1"));
            ScriptedPrompts prompts;
            form.show();
            QVERIFY(prompts.messages.isEmpty());
            QVERIFY(form.items(odd).isEmpty());
        }

        // A list that cannot be read is reported; the window is shown all the same.
        dm.SocketCon->disconnectFromServer();
        Form form;
        QComboBox *branches = form.combo("cbBranch", 889, QStringLiteral("分店资料"));
        ScriptedPrompts prompts;
        form.show();
        // One unreadable list gives exactly one message.
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(form.isVisible());
        QVERIFY(form.items(branches).isEmpty());
        // The failure is logged too. The folder is new for this test, so a single key also means
        // that none of the earlier steps logged an error in this section.
        QCOMPARE(IniFile(folder->file(QStringLiteral("errorlog.ini"))).keys(QStringLiteral("PSetALog")).size(), 1);
    }
};

QTEST_MAIN(TestBaseForm)
#include "tst_baseform.moc"
