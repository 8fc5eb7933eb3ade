/*
 * Drives the system options window through its named controls and checks what ends up in the
 * options file, the local database and the shop's tables. A test opens a fresh window, changes
 * controls, calls Save and compares the stored result, while ScriptedPrompts collects the messages
 * shown meanwhile. One session is started for the whole run and is not reset between tests, so
 * what one test stores is still there for the next. The tests that change the station's branch or
 * block the options file undo that through a scope guard.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/USysOption.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "common/ClientDataSet.h"
#include "common/IniFile.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QtTest>

namespace {

// The update expects the 总店 row to exist already; with the two inserted rows it makes the three
// branches that the branch test expects to be offered to the head office.
const QStringList Seed = {
    QStringLiteral("INSERT INTO B_BaseType (BType, TID, TName, isFD) VALUES ('分店资料', 'B2', '东店', 0),"
                   " ('分店资料', 'B3', '西店', 0);"
                   " UPDATE B_BaseType SET isFD=1 WHERE BType='分店资料' AND TName='总店';"),
};

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cast is unchecked, so the control passed in has to be a combo box.
QStringList items(QWidget *box)
{
    QStringList out;
    auto *combo = static_cast<QComboBox *>(box);
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Only a combo box is recognised at run time; any other control is taken to be a line edit, so
// check boxes go through ticked() instead.
QString shown(QWidget *box)
{
    if (auto *combo = qobject_cast<QComboBox *>(box))
        return combo->currentText();
    return static_cast<QLineEdit *>(box)->text();
}

bool ticked(QWidget *box)
{
    return static_cast<QCheckBox *>(box)->isChecked();
}

} // namespace

class TestSysOption : public QObject
{
    Q_OBJECT

    CounterSession session;

    QString options() const { return session.folder->file(QStringLiteral("VIPOPT.ini")); }
    // Messages are looked up by their code, so the tests do not depend on the wording. Code 1029
    // is the one expected after every successful Save here.
    QString text(const char *code) const { return session.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code)); }

    // Reads the first column through the local connection, whereas session.shopColumn() is used
    // for the shop's side. A failed query gives an empty list, just like a query without rows.
    QStringList localColumn(const QString &sql)
    {
        DataPacket rows;
        QStringList out;
        if (session.dm->DBDitCon.query(sql, {}, &rows))
            for (const Row &row : std::as_const(rows.rows))
                out << row.value(0).toString();
        return out;
    }

private slots:
    // Qt Test runs this once before the other slots and skips them all when it fails, so no test
    // has to check that the session is up.
    void initTestCase()
    {
        QString error;
        QVERIFY2(session.start(Seed, &error), qPrintable(error));
    }

    void aMissingOptionsFileShowsTheDefaults()
    {
        // remove() returns false when there is nothing to delete, so this line also requires that
        // an options file exists once the session has started.
        QVERIFY(QFile::remove(options()));
        ScriptedPrompts prompts;
        TFrmSysOption window;
        window.show();
        QCOMPARE(shown(window.control(QStringLiteral("comSKType"))), QStringLiteral("会员刷卡方式"));
        QCOMPARE(shown(window.control(QStringLiteral("comBOXType"))), QStringLiteral("无设备"));
        QCOMPARE(shown(window.control(QStringLiteral("comCustBoxType"))), QStringLiteral("无设备"));
        QCOMPARE(shown(window.control(QStringLiteral("comPort"))), QStringLiteral("COM1"));
        QCOMPARE(shown(window.control(QStringLiteral("edtVIP"))), QString());
        QCOMPARE(shown(window.control(QStringLiteral("edtFile"))), QString());
        // The loop covers the fourth box too: it has to be unticked although it is not shown.
        for (int i = 1; i <= 5; ++i)
            QVERIFY(!ticked(window.control(QStringLiteral("bsSkinCheckRadioBox%1").arg(i))));
        // isVisibleTo() tells whether the box would appear with the window shown, so the answer
        // does not hang on the state of the window itself.
        QVERIFY(!window.control(QStringLiteral("bsSkinCheckRadioBox4"))->isVisibleTo(&window));
        // No key or object name shows anywhere: every caption is a text of the window.
        QStringList visible;
        // findChildren() searches the whole tree, so labels on tab pages that are not in front are
        // checked as well.
        for (const QLabel *l : window.findChildren<QLabel *>())
            visible << l->text();
        for (const QAbstractButton *b : window.findChildren<QAbstractButton *>())
            visible << b->text();
        // Tab captions belong to the tab bar and are neither labels nor buttons, so they have to
        // be collected separately.
        const auto *pages = window.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"));
        for (int i = 0; i < pages->count(); ++i)
            visible << pages->tabText(i);
        for (const QString &t : std::as_const(visible)) {
            QVERIFY2(!t.contains(QLatin1String("Label")) && !t.contains(QLatin1String("bsSkin"))
                         && !t.startsWith(QLatin1String("com")) && !t.startsWith(QLatin1String("edt")),
                     qPrintable(t));
        }
        QCOMPARE(window.windowTitle(), QStringLiteral("系统参数"));
        QVERIFY(!QFileInfo::exists(options()));
        QVERIFY(prompts.messages.isEmpty());

        // Saved as shown, nothing needs writing.
        QVERIFY(window.Save());
        // The success message appears even when there was nothing to write.
        QCOMPARE(prompts.texts(), QStringList{text("1029")});
        QVERIFY(!QFileInfo::exists(options()));
    }

    // Starts from a file written by hand, with one option the window does not change and one value
    // it cannot show, then follows both through a save.
    void savingStoresWhatIsShownAndKeepsTheHiddenOption()
    {
        {
            IniFile ini(options());
            ini.setValue(QStringLiteral("VIPSet"), QStringLiteral("bPOS"), QStringLiteral("true"));
            ini.setValue(QStringLiteral("VIPSet"), QStringLiteral("comPort"), QStringLiteral("9"));
            QVERIFY(ini.save());
        }
        ScriptedPrompts prompts;
        TFrmSysOption window;
        // Has to stand before show(), because the warning is raised while the window is being
        // shown. Qt Test also fails the test if the announced warning never comes, so this checks
        // that the bad port is reported and not silently replaced.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("comPort holds 9")));
        window.show();
        QCOMPARE(shown(window.control(QStringLiteral("comPort"))), QStringLiteral("COM1"));
        // The file stores the position in the list, not the caption: COM1 is 0, so choosing index
        // 2 writes "2" and the window shows COM3.
        static_cast<QComboBox *>(window.control(QStringLiteral("comPort")))->setCurrentIndex(2);
        static_cast<QCheckBox *>(window.control(QStringLiteral("bsSkinCheckRadioBox1")))->setChecked(true);
        // The blanks around the number are there on purpose: after the save the edit has to show
        // "8001" without them.
        static_cast<QLineEdit *>(window.control(QStringLiteral("edtVIP")))->setText(QStringLiteral(" 8001 "));
        QVERIFY(window.Save());
        QCOMPARE(prompts.texts(), QStringList{text("1029")});

        // Opened anew after the save, so the values compared come from disk and not from the
        // window.
        const IniFile ini(options());
        QCOMPARE(ini.value(QStringLiteral("VIPSet"), QStringLiteral("comPort")), QStringLiteral("2"));
        QCOMPARE(ini.value(QStringLiteral("VIPSet"), QStringLiteral("bGathReturn")), QStringLiteral("true"));
        QCOMPARE(ini.value(QStringLiteral("VIPSet"), QStringLiteral("bPOS")), QStringLiteral("true"));
        // The window shows what the file now holds.
        QCOMPARE(shown(window.control(QStringLiteral("comPort"))), QStringLiteral("COM3"));
        QCOMPARE(shown(window.control(QStringLiteral("edtVIP"))), QStringLiteral("8001"));
        // The session's own reader has to get the same options from the file as the window
        // displays; the two would drift apart if only one of them learned a new key.
        QCOMPARE(session.pub->ReadVipOptions(), window.shownOptions());

        // A second save without a change leaves the file as it is.
        const QByteArray before = bytes(options());
        // The message of the first save is still in the list and would make the next comparison
        // see two.
        prompts.clear();
        QVERIFY(window.Save());
        QCOMPARE(prompts.texts(), QStringList{text("1029")});
        QCOMPARE(bytes(options()), before);
    }

    // The options come first: when their file cannot be written nothing after them is saved, the
    // operator is told, and the window shows what the file holds.
    void anOptionsFileThatCannotBeWrittenStopsTheSave()
    {
        // A folder bearing the file's name takes its place, so the file cannot be opened for
        // writing. An existing file has to go first, since mkpath() cannot create a folder over
        // it.
        QFile::remove(options());
        QVERIFY(QDir().mkpath(options()));
        // Removes the folder even when a check returns early; otherwise every later test would
        // find its options blocked. No options file is left behind.
        const auto restore = qScopeGuard([this] { QDir(options()).removeRecursively(); });
        const QString fax = QStringLiteral("select CompanyFax from B_AccountInf order by Aut_ID limit 1");
        const QStringList faxBefore = session.shopColumn(fax);
        ScriptedPrompts prompts;
        TFrmSysOption window;
        window.show();
        // One change for the options file and one for the company data saved after it. The tick
        // has to fall back to what is stored, and the fax number must not reach the shop.
        static_cast<QCheckBox *>(window.control(QStringLiteral("bsSkinCheckRadioBox3")))->setChecked(true);
        static_cast<QLineEdit *>(window.control(QStringLiteral("edtCompanyFax")))->setText(QStringLiteral("0571-9999"));
        QVERIFY(!window.Save());
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY2(prompts.texts().first().contains(QLatin1String("VIPOPT.ini")), qPrintable(prompts.texts().first()));
        QVERIFY(!ticked(window.control(QStringLiteral("bsSkinCheckRadioBox3"))));
        QCOMPARE(session.shopColumn(fax), faxBefore);
    }

    // The head office's station sees and may choose every branch; a branch's own station only its branch.
    void theBranchIsChosenAmongTheBranchesTheStationMaySee_data()
    {
        // The test picks the last branch offered: 西店 at index 2 for the head office, and for the
        // branch 东店 at index 0, which is the one it already has.
        QTest::addColumn<QString>("station");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("head office") << "总店" << QStringList{"总店", "东店", "西店"};
        QTest::newRow("a branch") << "东店" << QStringList{"东店"};
    }

    void theBranchIsChosenAmongTheBranchesTheStationMaySee()
    {
        QFETCH(QString, station);
        QFETCH(QStringList, offered);
        // Puts the head office back in the table and then in memory, also after a failed check,
        // because the later tests share this session.
        const auto restore = qScopeGuard([this] {
            session.dm->DBDitCon.exec(QStringLiteral("update B_AccountInf set F_ID='总店'"));
            session.pub->LoadAccountInfo();
        });
        QVERIFY(session.dm->DBDitCon.exec(QStringLiteral("update B_AccountInf set F_ID=?"), {station}));
        // Writing the table alone does not change the station the running session believes it is;
        // it has to be loaded before the window is built.
        QVERIFY(session.pub->LoadAccountInfo());
        QCOMPARE(session.pub->F_ID, station);

        ScriptedPrompts prompts;
        TFrmSysOption window;
        window.show();
        QWidget *branch = window.control(QStringLiteral("F_ID"));
        QCOMPARE(items(branch), offered);
        QCOMPARE(shown(branch), station);

        const QString chosen = offered.last();
        static_cast<QComboBox *>(branch)->setCurrentIndex(offered.size() - 1);
        QVERIFY(window.Save());
        QCOMPARE(localColumn(QStringLiteral("select F_ID from B_AccountInf")), QStringList{chosen});
        QVERIFY(session.pub->LoadAccountInfo());
        QCOMPARE(session.pub->F_ID, chosen);
    }

    void billRulesShowTheirTableOnlyAfterCtrlF2()
    {
        ScriptedPrompts prompts;
        TFrmSysOption window;
        window.show();
        DataGrid *grid = window.billRules();
        QVERIFY(!grid->column(QStringLiteral("TableName"))->visible);
        QVERIFY(grid->column(QStringLiteral("TableTitle"))->readOnly);
        QVERIFY(!grid->column(QStringLiteral("Prex"))->readOnly);

        // Called directly, without sending a key press, so the shortcut itself is not exercised
        // here.
        window.UnlockBillRules();
        QVERIFY(grid->column(QStringLiteral("TableName"))->visible);
        QVERIFY(!grid->column(QStringLiteral("TableTitle"))->readOnly);

        ClientDataSet *rows = window.billRuleRows();
        // A number taken while the window is open is not set back by its save.
        QVERIFY(session.dm->DBDitCon.exec(QStringLiteral("update Dit_BillID set LastID=LastID+7 where TableName='Record'")));
        // locate() makes the matching row the current one, and edit() and setValue() then work on
        // that row.
        QVERIFY(rows->locate({QStringLiteral("TableName")}, {QStringLiteral("Record")}));
        QVERIFY(rows->edit());
        rows->setValue(QStringLiteral("TableTitle"), QStringLiteral("积分单号"));
        rows->setValue(QStringLiteral("Prex"), QStringLiteral("PT"));
        QVERIFY(rows->post());
        QVERIFY(window.Save());
        QCOMPARE(prompts.texts(), QStringList{text("1029")});
        // The window loaded its rows before LastID was raised by 7. A result of 7 therefore shows
        // that the save wrote the title and prefix but left the counter alone; writing back the
        // loaded row would have given 0.
        QCOMPARE(localColumn(QStringLiteral("select TableTitle || '/' || Prex || '/' || LastID from Dit_BillID "
                                            "where TableName='Record'")),
                 QStringList{"积分单号/PT/7"});
        // The other rules are untouched.
        QCOMPARE(localColumn(QStringLiteral("select Prex from Dit_BillID where TableName='Stock'")), QStringList{"YW"});
    }

    void theShopsCompanyDataGoesToTheServer()
    {
        ScriptedPrompts prompts;
        TFrmSysOption window;
        window.show();
        static_cast<QLineEdit *>(window.control(QStringLiteral("edtCompanyTel")))->setText(QStringLiteral("0571-8888"));
        QVERIFY(window.Save());
        QCOMPARE(prompts.texts(), QStringList{text("1029")});
        // The phone number is read from the shop's B_AccountInf, not from the local table of the
        // same name in which the branch is stored.
        QCOMPARE(session.shopColumn(QStringLiteral("select CompanyTel from B_AccountInf order by Aut_ID limit 1")),
                 QStringList{"0571-8888"});
    }
};

// The class is declared in a source file, so its moc output has to be included below it.
QTEST_MAIN(TestSysOption)
#include "tst_sysoption.moc"
