/*
 * Drives the spreadsheet window and the template designer through their own methods and the list's
 * button, and then checks the messages shown, the files written and the rows in the member table.
 * ScriptedPrompts stands in for the operator: handlers and answers are registered first, then the
 * action runs, then the recorded texts are compared. The cases share one started server, one
 * member table and one temporary folder, and Qt Test runs them in the order they are declared.
 * That order matters: the first case needs a shop without a member template, and a later one
 * creates it and leaves its imported rows behind.
 */
#include "SheetFixtures.h"

#include "member/CounterFixture.h"

#include "client/backoffice/ImportTemplate.h"
#include "client/backoffice/UExcelInOut.h"
#include "client/backoffice/USet.h"
#include "client/core/FunctionTable.h"
#include "common/ShippedFiles.h"
#include "client/core/UBaseList.h"
#include "client/member/UBaseVIP.h"

#include <QFileDialog>
#include <QTableView>
#include <QStyledItemDelegate>
#include <QComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QLabel>
#include <QtTest>

// The spreadsheet window behind the list windows' export button, and the template designer, as
// an operator uses them, against a real server.
class TestSpreadsheetWindow : public QObject
{
    Q_OBJECT

    CounterFixture counter;
    // Shared by the cases and deleted with the test object, so each file put in it needs a name of
    // its own unless a case means to overwrite it.
    QTemporaryDir dir;

    // The shop's folder. It is not the server's program folder, which the designer cases take from
    // counter.server.
    QString appDir() const { return counter.folder->path(); }

    // Returns a handler for a file dialog that enters the path and accepts. The path is captured
    // by value because the handler runs long after this function has returned. The cast is
    // unchecked, so register it only for a dialog that is a QFileDialog.
    static ScriptedPrompts::Handler saveAs(const QString &path)
    {
        return [path](QDialog *d) {
            auto *files = static_cast<QFileDialog *>(d);
            files->selectFile(path);
            // accept() is protected in QFileDialog, so it is called by name through the meta
            // object.
            QMetaObject::invokeMethod(files, "accept");
            return d->result();
        };
    }
    // Handler that presses the window's confirm button and hands back the dialog's result. As with
    // saveAs, the cast relies on being registered under the right dialog name.
    static int confirm(QDialog *d)
    {
        static_cast<TFrmExcelInOut *>(d)->Confirm();
        return d->result();
    }
    // Counts on the server, not in a list, so pages not yet read are included.
    qint64 members() { return counter.value(QStringLiteral("select count(*) from P_VIP")).toLongLong(); }

private slots:
    // A failed check here keeps Qt Test from running any of the cases, so they can take the
    // server, the rows and the shipped template as given.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        // More members than the list reads at opening.
        QVERIFY(counter.shop.execNative(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 350)"
            " INSERT INTO P_VIP (P_VIP, VIPName, VIPMobile, VIPMoney, JoinDate)"
            " SELECT printf('W%04d', i), '会员' || i, '1380013' || printf('%04d', i), i * 1.25, '2026-01-02 00:00:00' FROM n;"),
            &error));
        client::FunctionTable::standard();   // the spreadsheet window behind the buttons
        // QFile::copy refuses to overwrite, so this also fails if the shop folder already holds
        // the file.
        QVERIFY(QFile::copy(QStringLiteral(QM_APP_DIR "/INTMP.mdb"), sheets::templates::shippedFile(appDir())));
    }
    void cleanupTestCase() { counter.stop(); }

    // A fresh shop has the member template and its sample sheet from the installation: the sample
    // opens, imports as it stands, and the window's help names where things are (no help file).
    void aFreshShopImportsMembersFromTheShippedSample()
    {
        // Holds only while this case runs before importFromTheWindowStoresAllRowsOrNone, which
        // creates this very template.
        QVERIFY(!QFileInfo::exists(sheets::templates::fileFor(appDir(), QStringLiteral("P_VIP"))));
        shipped::setInstallFolder(QStringLiteral(QM_APP_DIR));
        QString opened;
        // openFile is static and the replacement writes to a local variable. It is put back before
        // the first check that follows, since a failing QVERIFY returns from the function at once
        // and would leave a dangling reference behind.
        const auto keep = TFrmExcelInOut::openFile;
        TFrmExcelInOut::openFile = [&opened](const QString &path) { opened = path; };
        ScriptedPrompts prompts;
        TFrmExcelInOut w;
        w.TargetTable = QStringLiteral("P_VIP");
        w.setAppDir(appDir());
        w.show();
        w.showImportPage();
        w.OpenSampleSheet();
        TFrmExcelInOut::openFile = keep;
        // Canonical paths make two spellings of the same file compare equal.
        QCOMPARE(QFileInfo(opened).canonicalFilePath(), QFileInfo(QStringLiteral(QM_APP_DIR "/Exel/P_VIP.xlsx")).canonicalFilePath());
        QVERIFY(prompts.messages.isEmpty());

        w.ShowHelp();
        QCOMPARE(prompts.texts().size(), 1);
        QVERIFY2(prompts.texts().first().contains(QStringLiteral("模版设计(Ctrl+F2)")), qPrintable(prompts.texts().first()));
        // What is imported is named in the shop's words: no table or file names.
        for (const QString &shown : {prompts.texts().first(), child<QLabel>(&w, "lblTemplate")->text()}) {
            QVERIFY2(shown.contains(QStringLiteral("会员资料")), qPrintable(shown));
            QVERIFY2(!shown.contains(QStringLiteral("P_VIP")) && !shown.contains(QStringLiteral(".qpt"))
                         && !shown.contains(QStringLiteral("Exel")),
                     qPrintable(shown));
        }
        // Drops the help text, so that the single message expected below is the import's.
        prompts.clear();

        const qint64 before = members();
        w.setImportFile(opened);
        w.Confirm();
        shipped::setInstallFolder(QString());
        QCOMPARE(prompts.texts().size(), 1);
        // Only the closing line is compared; whatever the message says before it is left open.
        QVERIFY2(prompts.texts().first().endsWith(QStringLiteral("\n共导入 2 行。")), qPrintable(prompts.texts().first()));
        QVERIFY(!w.isVisible());
        QCOMPARE(members(), before + 2);
        const QVariantList card = {QStringLiteral("V0001")};
        QCOMPARE(counter.value(QStringLiteral("select VIPName from P_VIP where P_VIP = ?"), card).toString(), QStringLiteral("张三"));
        QCOMPARE(counter.value(QStringLiteral("select VIPType from P_VIP where P_VIP = ?"), card).toString(), QStringLiteral("储值卡"));
        QCOMPARE(counter.value(QStringLiteral("select VIPStatus from P_VIP where P_VIP = ?"), card).toString(), QStringLiteral("正常使用"));
        QCOMPARE(counter.value(QStringLiteral("select VIPMobile from P_VIP where P_VIP = ?"), card).toString(), QStringLiteral("13800138000"));
        QCOMPARE(counter.value(QStringLiteral("select JoinDate from P_VIP where P_VIP = ?"), card).toDateTime().date(), QDate(2026, 1, 2));
        // The members of the sample go again, so that the cases after this one see the shop as before.
        QVERIFY(counter.run(QStringLiteral("delete from P_VIP where P_VIP in ('V0001', 'V0002')")));
    }

    void exportButtonWritesEveryRowOfTheList()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIP w;
        w.show();
        // Taken before the export, to show afterwards that exporting did not load more rows into
        // the list.
        const int shownAtFirst = w.dataSet()->rowCount();
        const qint64 total = members();
        // Without unread rows an export of just the loaded page would pass this case too.
        QVERIFY2(shownAtFirst < total, "the list reads a page at a time");
        auto *button = w.findChild<QToolButton *>(QStringLiteral("sptExcel"));
        QVERIFY(button && button->isEnabled());

        // Chosen without an extension: the export has to add .xlsx itself.
        const QString chosen = dir.filePath(QStringLiteral("会员清单"));
        // Both handlers must be in place before the click, because the dialogs run inside it: the
        // button opens the spreadsheet window, confirm runs its export, and that asks for the file
        // name.
        prompts.onDialog(QStringLiteral("FrmExcelInOut"), confirm);
        prompts.onDialog(QStringLiteral("dlgSaveSheet"), saveAs(chosen));
        button->click();
        const QString file = chosen + QStringLiteral(".xlsx");
        QVERIFY2(prompts.count(QStringLiteral("已导出 %1 行到“%2”。").arg(total).arg(file)) == 1,
                 qPrintable(prompts.texts().join(u'\n')));
        QString error;
        const auto rows = fixtures::readAll(file, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // One title row and one row for each member.
        QCOMPARE(rows.size(), total + 1);
        // Titles as the grid shows them; the mobile numbers stay texts.
        int column = -1;
        // Finds the sheet column by its title, as the grid's order need not be the model's. The
        // column stays -1 if no title matches.
        for (int c = 0; c < rows[0].second.size(); ++c)
            if (rows[0].second[c].text == w.grid()->dataModel()->headerData(w.grid()->modelColumn(QStringLiteral("VIPMobile")), Qt::Horizontal).toString())
                column = c;
        QVERIFY(column >= 0);
        QCOMPARE(rows.last().second[column].kind, sheets::Cell::Kind::Text);
        // The last seeded member has i = 350: '1380013' followed by '0350'.
        QCOMPARE(rows.last().second[column].text, QStringLiteral("13800130350"));
        // The list itself keeps only the pages it read.
        QCOMPARE(w.dataSet()->rowCount(), shownAtFirst);

        // Over an existing file the operator is asked first; No leaves it as it was.
        const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // From here only the second export's messages count. The refusal has to be queued before
        // the click, which asks the question while it runs.
        prompts.clear();
        prompts.answer(false);
        prompts.onDialog(QStringLiteral("FrmExcelInOut"), confirm);
        prompts.onDialog(QStringLiteral("dlgSaveSheet"), saveAs(file));
        button->click();
        // The question alone: a refused export must not report success as well.
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.messages[0].text.contains(QStringLiteral("已经存在")));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        w.close();
    }

    void importPageIsOnlyThereWhenImportIsAllowed()
    {
        ScriptedPrompts prompts;
        TFrmExcelInOut w;
        w.TargetTable = QStringLiteral("VIPBirth");
        w.AllowImport = false;
        w.show();
        QCOMPARE(w.findChild<QTabWidget *>(QStringLiteral("bsSkinPageControl1"))->count(), 1);
        // Asking for the page directly must not bring it back either.
        w.showImportPage();
        QVERIFY(!w.importPageShown());
    }

    void importFromTheWindowStoresAllRowsOrNone()
    {
        QString error;
        // Builds the member template in three steps: make the working copy, copy it to the table's
        // template name, then add the field mappings to that copy.
        QVERIFY2(sheets::templates::ensureWorkingCopy(appDir(), &error), qPrintable(error));
        const QString qpt = sheets::templates::fileFor(appDir(), QStringLiteral("P_VIP"));
        QVERIFY(sheets::templates::copyTemplate(sheets::templates::workingCopy(appDir()), qpt, &error));
        {
            sheets::TemplateDocument doc;
            QVERIFY2(doc.open(qpt, &error), qPrintable(error));
            int column = 0;
            for (const char *field : {"P_VIP", "VIPName", "VIPMobile"}) {
                doc.mappings()->append();
                doc.mappings()->setValue(QStringLiteral("Field"), QLatin1String(field));
                // Sheet columns count from 1, so the increment comes first: P_VIP gets 1, VIPName
                // 2 and VIPMobile 3.
                doc.mappings()->setValue(QStringLiteral("XCol"), ++column);
                doc.mappings()->post();
            }
            QVERIFY2(doc.save(&error), qPrintable(error));
        }
        // Starts with the UTF-8 byte order mark. The last hex escape ends there only because the
        // next character is not a hex digit; a title starting with A to F or a digit would be
        // swallowed by it.
        QByteArray body = "\xEF\xBB\xBF卡号,姓名,手机\r\n";
        // For i = 20 the row is T20,表格会员20,01390000020: the number is padded to seven digits. The
        // leading zero would be lost if the import took it for a number.
        for (int i = 1; i <= 20; ++i)
            body += QStringLiteral("T%1,表格会员%1,0139%2\r\n").arg(i).arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        const QString file = dir.filePath(QStringLiteral("twenty.csv"));
        QVERIFY(fixtures::writeFile(file, body));
        const qint64 before = members();

        bool stayedOpen = false;
        // Each call gets a new window and new prompts, so nothing carries over between the two
        // imports but the database. Visibility is noted before the window is destroyed at the end
        // of the call.
        auto import = [&] {
            ScriptedPrompts prompts;
            TFrmExcelInOut w;
            w.TargetTable = QStringLiteral("P_VIP");
            w.show();
            w.showImportPage();
            w.setImportFile(file);
            w.Confirm();
            stayedOpen = w.isVisible();
            return prompts.texts();
        };
        const QStringList first = import();
        QCOMPARE(first, QStringList{QStringLiteral("1032\n共导入 20 行。")});
        QVERIFY(!stayedOpen);
        QCOMPARE(members(), before + 20);
        QCOMPARE(counter.value(QStringLiteral("select VIPMobile from P_VIP where P_VIP = 'T20'")).toString(), QStringLiteral("01390000020"));
        // The same rows again: every one is refused, and none is stored twice.
        const QStringList again = import();
        QCOMPARE(again.size(), 1);
        QVERIFY2(again[0].startsWith(QStringLiteral("表格中有 20 行没有通过检查，没有导入任何数据")), qPrintable(again[0]));
        // Rows are counted as in the sheet, with the titles as row 1, so T1 stands in row 2.
        QVERIFY(again[0].contains(QStringLiteral("第 2 行：2031（T1）")));
        // Refused, the window stays for another try with the sheet mended.
        QVERIFY(stayedOpen);
        QCOMPARE(members(), before + 20);

        // From the member list's button: the list, read to its end before, shows the new rows.
        QByteArray more = "\xEF\xBB\xBF卡号,姓名,手机\r\nT21,表格会员21,01390000021\r\n";
        // Takes the place of the twenty rows: were they still in the file, the import below would
        // be refused as a whole.
        QVERIFY(fixtures::writeFile(file, more));
        ScriptedPrompts prompts;
        TFrmBaseVIP list;
        list.show();
        auto readToTheEnd = [&] {
            while (list.dataSet()->canFetchMore())
                list.dataSet()->fetchMore();
        };
        // Looks only through the rows already loaded, so call readToTheEnd first; otherwise false
        // may just mean not read yet.
        auto listed = [&](const QString &number) {
            const int column = list.dataSet()->fieldIndex(QStringLiteral("P_VIP"));
            for (int r = 0; r < list.dataSet()->rowCount(); ++r)
                if (list.dataSet()->valueAt(r, column).toString() == number)
                    return true;
            return false;
        };
        readToTheEnd();
        QVERIFY(!listed(QStringLiteral("T21")));
        // Switches the window to import before confirming; confirm also supplies the result the
        // dialog's caller waits for.
        prompts.onDialog(QStringLiteral("FrmExcelInOut"), [&](QDialog *d) {
            auto *w = static_cast<TFrmExcelInOut *>(d);
            w->showImportPage();
            w->setImportFile(file);
            return confirm(d);
        });
        list.findChild<QToolButton *>(QStringLiteral("sptExcel"))->click();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1032\n共导入 1 行。")});
        // The list may be back at its first page after the import, so it is read to the end again.
        readToTheEnd();
        QVERIFY(listed(QStringLiteral("T21")));
        list.close();
    }

    void ctrlF2OpensTheDesignerOnlyBesideTheDatabase()
    {
        ScriptedPrompts prompts;
        TFrmExcelInOut w;
        w.TargetTable = QStringLiteral("P_VIP");
        w.setAppDir(appDir());
        w.show();
        w.OpenTemplateDesigner();
        QVERIFY(prompts.dialogs.isEmpty());
        // The same window with only the folder changed, so the folder alone decides whether the
        // designer opens.
        w.setAppDir(counter.server.programFolder());
        w.OpenTemplateDesigner();
        QCOMPARE(prompts.dialogs, QStringList{QStringLiteral("FrmSet")});
    }

    // The designer builds a template from a sample sheet and a table; saved under the table's
    // name in Exel, the import finds it.
    void designerBuildsATemplateTheImportUses()
    {
        const QString home = counter.server.programFolder();
        // Makes the designer start from the shipped file, without mappings from earlier work. The
        // results are not checked, because the working copy may be absent and the shipped file
        // already there.
        QFile::remove(sheets::templates::workingCopy(home));
        QFile::copy(QStringLiteral(QM_APP_DIR "/INTMP.mdb"), sheets::templates::shippedFile(home));
        const QString sample = dir.filePath(QStringLiteral("sample.csv"));
        QVERIFY(fixtures::writeFile(sample, "\xEF\xBB\xBF卡号,姓名,,备注\r\n"));

        ScriptedPrompts prompts;
        TFrmSet w;
        w.setAppDir(home);
        w.show();
        // Only the tables a list imports into, by their names for the shop: no money, no operators.
        QCOMPARE(w.tableNames(), (QStringList{"P_VIP", "B_Goods", "B_BaseType", "B_VC", "B_Emp"}));
        QCOMPARE(w.findChild<QComboBox *>(QStringLiteral("cbTable"))->itemText(0), QStringLiteral("会员资料"));
        w.ChooseCreate();
        // With no table chosen the save must be refused with a message.
        w.SaveData();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("请选择表，表不可以为空")});

        w.ChooseExcel(sample);
        QCOMPARE(w.document()->sheetColumns()->rowCount(), 2);   // the header stops at its gap
        w.ChooseTable(QStringLiteral("P_VIP"));
        // Fetched once and used to the end of the case, so the document has to keep this data set
        // alive across SaveAs. The lambda returns -1 for an unknown field.
        ClientDataSet *fields = w.document()->tableFields();
        auto fieldRow = [fields](const char *name) {
            for (int r = 0; r < fields->rowCount(); ++r)
                if (fields->valueAt(r, 0).toString() == QLatin1String(name))
                    return r;
            return -1;
        };
        // Rows count from 0: the first argument picks the sheet column, the second the table
        // field. Sheet row 1 therefore becomes mapping column 2 further down.
        w.setCurrentRows(0, fieldRow("P_VIP"), -1);
        w.AddToMapping();
        w.AddToMapping();   // the same column twice stays one row
        w.setCurrentRows(1, fieldRow("VIPName"), -1);
        w.AddToMapping();
        QCOMPARE(w.document()->mappings()->rowCount(), 2);
        prompts.clear();
        QVERIFY(w.SaveData());
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("保存成功!")});

        const QString target = sheets::templates::fileFor(home, QStringLiteral("P_VIP"));
        // With no file in the way, SaveAs has no question to ask. The file may not exist, so the
        // result is ignored.
        QFile::remove(target);
        QVERIFY(w.SaveAs(target));
        QList<sheets::Mapping> mappings;
        QString error;
        // Reads the saved file back instead of asking the designer, so it is the file's content
        // that is checked.
        QVERIFY2(sheets::templates::readMappings(target, &mappings, &error), qPrintable(error));
        QCOMPARE(mappings.size(), 2);
        QCOMPARE(mappings[0].field, QStringLiteral("P_VIP"));
        QCOMPARE(mappings[0].column, 1);
        QCOMPARE(mappings[1].field, QStringLiteral("VIPName"));
        QCOMPARE(mappings[1].title, QStringLiteral("姓名"));
        QCOMPARE(mappings[1].column, 2);
        // The columns show by their names for the shop.
        QTableView *tableFields = w.findChild<QTableView *>(QStringLiteral("gridIN"));
        const QModelIndex number = tableFields->model()->index(fieldRow("P_VIP"), 0);
        // The model keeps the field name, which fieldRow searches for; the shop's name appears
        // only in the delegate's display text.
        QCOMPARE(static_cast<QStyledItemDelegate *>(tableFields->itemDelegateForIndex(number))
                     ->displayText(number.data(), QLocale()),
                 QStringLiteral("会员卡号"));

        // Save-as takes what the designer shows, also a row added since the last "保存数据".
        w.setCurrentRows(-1, fieldRow("VIPMobile"), -1);
        // Adds the field with no sheet column selected; a mapping row is made all the same.
        w.AddToMapping();
        const QString shown = dir.filePath(QStringLiteral("shown.qpt"));
        prompts.clear();
        QVERIFY(w.SaveAs(shown));
        QVERIFY2(sheets::templates::readMappings(shown, &mappings, &error), qPrintable(error));
        // The list still held the two mappings read before, so 3 also shows that readMappings
        // replaces its content.
        QCOMPARE(mappings.size(), 3);
        QCOMPARE(mappings[2].field, QStringLiteral("VIPMobile"));
        QVERIFY(prompts.messages.isEmpty());
    }

    void saveAsOverAFileAsksAndReplacesItWhole()
    {
        const QString home = counter.server.programFolder();
        const QString target = dir.filePath(QStringLiteral("old.qpt"));
        // Deliberately not a template, so any write to it shows in the comparison.
        QVERIFY(fixtures::writeFile(target, "an older file"));
        ScriptedPrompts prompts;
        TFrmSet w;
        w.setAppDir(home);
        w.show();
        w.ChooseCreate();
        prompts.answer(false);
        QVERIFY(!w.SaveAs(target));
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.messages[0].text.contains(QStringLiteral("已经存在")));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("an older file"));
        // Closed before the file is replaced, since Windows may refuse to replace an open file,
        // and so that f can be opened again on the new one.
        f.close();
        QFile source(sheets::templates::workingCopy(home));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Read before saving: the target must match the working copy byte for byte as it was at
        // this moment.
        const QByteArray saved = source.readAll();
        prompts.answer(true);
        QVERIFY(w.SaveAs(target));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), saved);
        // The designer works on after the copy.
        QVERIFY(w.document()->isOpen());
        // Nothing of the copy is left beside it.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("old.qpt*")}, QDir::Files | QDir::Hidden).size(), 1);
    }

    void designerWithoutTheDatabaseSaysSo()
    {
        ScriptedPrompts prompts;
        TFrmSet w;
        // A folder that was never created. It has to be set before show(), which is what brings up
        // the message.
        w.setAppDir(dir.filePath(QStringLiteral("nowhere")));
        w.show();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("无法连接数据库，是否安装sql数据库")});
        QVERIFY(w.tableNames().isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included here,
// after the class.
QTEST_MAIN(TestSpreadsheetWindow)
#include "tst_spreadsheetwindow.moc"
