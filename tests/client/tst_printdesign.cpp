/*
 * Checks the printing windows, the template store and the report engine against temporary program
 * folders filled with shipped or hand-made templates. The window tests build a Counter, whose
 * session hooks stand in for modal dialogs, messages and errors, so a window runs to its end
 * without an operator. A fixture caller widget supplies the datasets, and the print window needs
 * setCaller, then PrepareTemplates with the template number, before it is shown. Tests then read
 * back the window state, the prepared report and the files on disk. A dialog answer has to be
 * installed in onDialog before the action that opens the dialog.
 */
#include "client/PrintFixtures.h"
#include "client/printing/PrintTemplateStore.h"
#include "client/printing/UPrintDesign.h"
#include "client/printing/UPrintDesignAdd.h"
#include "client/printing/UPrintDesigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace fixtures;

namespace {

// A program folder with "rep" and the session hooks, recording what the windows asked.
struct Counter
{
    // Declared before the session, so the folder is removed only after the session that refers to
    // it is gone.
    QTemporaryDir home;
    PrintTemplateSession session;
    QList<int> messages;
    QStringList errors;
    QStringList captioned;
    // Called for each dialog the session is asked to run. The default rejects it, so a test that
    // expects no dialog neither blocks nor accepts anything by accident.
    std::function<int(QDialog *)> onDialog = [](QDialog *) { return int(QDialog::Rejected); };

    // The hooks capture this, so a Counter has to stay where it was built for as long as a window
    // uses its session.
    Counter()
    {
        // The store creates just the numbered folder below "rep", so "rep" itself has to exist
        // first, as it does in an installed program.
        QDir(home.path()).mkpath("rep");
        session.programFolder = home.path();
        session.variables = printCompanyVariables(company());
        session.showMessage = [this](int code) { messages.append(code); };
        session.showError = [this](QWidget *, const QString &text) { errors.append(text); };
        session.applyCaptions = [this](QWidget *w) { captioned.append(w->objectName()); };
        // Looks up onDialog at the moment of the call, which lets a test replace the answer after
        // a window has already been built on this session.
        session.exec = [this](QDialog *d) { return onDialog(d); };
    }

    QString folder(qint64 number) const { return PrintTemplateStore::templateFolder(home.path(), number); }

    // Puts a shipped template into this program folder.
    void ship(const QString &relative)
    {
        // The relative path carries the number folder: "883005/充值小票.frf" lands in rep/883005/
        // below the temporary home, where the window for that number looks.
        const QString target = home.filePath("rep/" + relative);
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy does not overwrite, so shipping the same file twice into one home fails. A
        // failed QVERIFY leaves just this helper; the test is marked as failed but runs on.
        QVERIFY(QFile::copy(QStringLiteral(QM_APP_DIR "/rep/") + relative, target));
    }
};

// Returns the text of a PDF by way of the external pdftotext tool. Without the tool the result is
// empty, and the caller takes that as a reason to skip the text checks, not as a failure.
QString pdfText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.start(tool, {"-layout", pdf, "-"});
    p.waitForFinished(20000);
    // Some shared glyphs come back as radicals; fold them to the characters written.
    QString text = QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // Compatibility normalization leaves these two radicals as they are, because Unicode gives
    // them no compatibility mapping, so they are replaced by hand.
    return text.replace(QChar(0x2EC6), QChar(u'角')).replace(QChar(0x2EDA), QChar(u'页'));
}

// The data a printing window ("topup", "bill", else the shift) hands its templates: its datasets,
// the company and the handover text.
PrintData windowData(const QString &window, QWidget *caller)
{
    // A window name other than "topup" and "bill" silently gives the shift data, so a mistyped
    // name in a data row shows up as missing fields, not as an error here.
    if (window == "topup")
        makeTopUpCaller(caller);
    else if (window == "bill")
        makeBillCaller(caller);
    else
        makeShiftCaller(caller);
    // Reads the datasets from the caller, so it has to come after the fixture has put them there.
    PrintData data = PrintData::fromCaller(caller);
    data.setVariables(printCompanyVariables(company()));
    data.setVariable("POSBC", handoverText());
    return data;
}

// Finds a control by its object name at any depth below the widget. Most callers use the result
// without testing it, so the warning names the missing control before the null pointer brings the
// test down.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row and picks up the values with QFETCH.
class TestPrintDesign : public QObject
{
    Q_OBJECT
private slots:
    // A template number is "88" followed by the digits of the function code: 3005 gives 883005. A
    // tag of 0 falls back to the window's own code, and with both at 0 the result is 880.
    void templateNumbersName_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("ownCode");
        QTest::addColumn<qint64>("number");
        QTest::newRow("top-up by its function code") << 3005 << 3005 << qint64(883005);
        QTest::newRow("bill editor, new bill") << 3002 << 3002 << qint64(883002);
        QTest::newRow("shift window") << 3008 << 3008 << qint64(883008);
        QTest::newRow("top-up from the card editor keeps its own folder") << 0 << 3005 << qint64(883005);
        QTest::newRow("bill viewed keeps its own folder") << 0 << 3002 << qint64(883002);
        QTest::newRow("no code at all") << 0 << 0 << qint64(880);
    }
    void templateNumbersName()
    {
        QFETCH(int, tag);
        QFETCH(int, ownCode);
        QFETCH(qint64, number);
        QCOMPARE(PrintTemplateStore::templateNumberFor(tag, ownCode), number);
        // templateNumber knows no own code, so tag 0 gives 880 even in the rows where
        // templateNumberFor falls back to 883005 or 883002.
        QCOMPARE(PrintTemplateStore::templateNumber(tag), tag == 0 ? qint64(880) : number);
        // The folder ends in a slash, and other tests rely on it by appending the file name
        // directly.
        QCOMPARE(PrintTemplateStore::templateFolder("/opt/qm", number), QStringLiteral("/opt/qm/rep/%1/").arg(number));
    }

    // ensureFolder creates the last level only. It fails while "rep" is missing and leaves nothing
    // behind, succeeds once "rep" is there, and succeeds again when the folder already exists.
    void folderIsMadeOneLevelOnly()
    {
        QTemporaryDir home;
        const QString folder = PrintTemplateStore::templateFolder(home.path(), 883005);
        QVERIFY(!PrintTemplateStore::ensureFolder(folder));   // "rep" comes with the program
        QVERIFY(!QFileInfo::exists(home.filePath("rep")));
        QVERIFY(QDir(home.path()).mkdir("rep"));
        QVERIFY(PrintTemplateStore::ensureFolder(folder));
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(PrintTemplateStore::ensureFolder(folder));
    }

    void listTakesTheExtensionAsASuffix()
    {
        QTemporaryDir dir;
        // The extension matches in any letter case but has to be at the end, so "B.FRF" and
        // "a.Frf" count and "x.frf.bak" does not. A bare ".frf" would leave an empty template name
        // and is left out.
        for (const char *name : {"收据.frf", "B.FRF", "notes.txt", "x.frf.bak", ".frf", "a.Frf"}) {
            QFile f(dir.filePath(QString::fromUtf8(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A directory with a matching name must not be offered as a template.
        QVERIFY(QDir(dir.path()).mkdir("folder.frf"));
        // Names come back without their extension and in code point order, which puts the capital
        // "B" before "a" and both before the Chinese name.
        QCOMPARE(PrintTemplateStore::list(dir.path()), (QStringList{"B", "a", "收据"}));
    }

    // The name becomes a file name inside the template folder, so separators, drive colons,
    // control characters and a leading blank are refused.
    void namesForNewTemplates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("chinese") << "收据" << true;
        QTest::newRow("with blanks inside") << "小票 80mm" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("up and out") << "../x" << false;
        QTest::newRow("into a folder") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("dot") << "." << false;
        // Two dots in a row are refused anywhere in the name, even where they could not lead to
        // another folder.
        QTest::newRow("dots inside") << "a..b" << false;
        QTest::newRow("leading blank") << " a" << false;
        QTest::newRow("control character") << QStringLiteral("a\nb") << false;
        QTest::newRow("drive") << "c:x" << false;
    }
    void namesForNewTemplates()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QString why;
        QCOMPARE(PrintTemplateStore::isValidName(name, &why), valid);
        // A reason is given exactly when the name is refused; an accepted name leaves the text
        // empty.
        QCOMPARE(why.isEmpty(), valid);
    }

    // Each row pairs a shipped file with the window whose data it is written for. The expected
    // texts mix fixed wording, plain fields, formatted amounts and computed words, so a field
    // renamed on either side breaks a row.
    void shippedTemplatesPrintTheirWindows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("top-up receipt") << "883005/充值小票.frf" << "topup"
                                        << QStringList{"会员充值凭证", "CZ240506001", "张三", "实到金额: 100.00",
                                                       "壹佰圆整", "当前余额: 600.00", "岚渡洗衣总店"};
        // The total is checked in both forms, 123.45 in digits and 壹佰贰拾叁圆肆角伍分 in words, so the two
        // expressions have to agree on one amount.
        QTest::newRow("bill on a roll") << "883002/洗衣单.frf" << "bill"
                                        << QStringList{"洗衣单", "YW240506001", "羽绒服 红", "12.45", "合计: 123.45",
                                                       "壹佰贰拾叁圆肆角伍分", "取衣: 2024-05-13", "员工: 王五",
                                                       "附件 腰带"};
        QTest::newRow("bill on A5") << "883002/洗衣单A5.frf" << "bill"
                                    << QStringList{"洗衣单", "袖口污渍", "合计: 123.45", "壹佰贰拾叁圆肆角伍分",
                                                   "第 1 页 / 共 1 页", "员工: 王五", "腰带"};
        // The two blanks before 723.45 and before 3 are part of the match, so a change to the
        // spacing in the template fails this row.
        QTest::newRow("shift handover") << "883008/交班单.frf" << "shift"
                                        << QStringList{"交班单", "班次: 早班", "实际现金:  723.45", "消费单数:  3",
                                                       "交班人签字"};
    }
    void shippedTemplatesPrintTheirWindows()
    {
        QFETCH(QString, file);
        QFETCH(QString, window);
        QFETCH(QStringList, expected);
        QWidget caller;
        PrintData data = windowData(window, &caller);
        PrintTemplate t;
        QString error;
        QVERIFY2(t.load(QStringLiteral(QM_APP_DIR "/rep/") + file, &error), qPrintable(error));
        PrintTemplateEngine engine(t, data, QM_APP_DIR);
        PrintReport report;
        QVERIFY2(engine.prepare(&report, &error), qPrintable(error));
        QStringList printed;
        // Gathers the text of every item on every page. Joining with line breaks keeps an expected
        // string from matching across two neighbouring items.
        for (const PrintedPage &page : report.pages)
            for (const PrintItem &item : page.items)
                printed.append(item.text());
        const QString all = printed.join(u'\n');
        for (const QString &e : expected)
            QVERIFY2(all.contains(e), qPrintable(e + " not in:\n" + all));
        // Every text fits the paper.
        for (const PrintedPage &page : report.pages)
            for (const PrintItem &item : page.items)
                QVERIFY2(item.rect.right() <= page.size.width() + 1e-6, qPrintable(item.object));
    }

    // Runs the whole path from ShowPrintDesign to a PDF file: the window lists and previews the
    // shipped receipt, printing opens the system print dialog, and the window closes afterwards.
    void printWindowListsPreviewsAndPrints()
    {
        Counter c;
        c.ship("883005/充值小票.frf");
        QWidget caller;
        makeTopUpCaller(&caller);
        QTemporaryDir out;
        const QString pdf = out.filePath("receipt.pdf");
        // The checks below run inside the dialog hook. Without this flag the test would pass if
        // the window were never opened.
        bool seen = false;
        // Entered twice, the second time from within the first: the print window comes first, and
        // its printSelected then asks for the QPrintDialog. Output is turned to a PDF file before
        // that dialog is accepted, so no real printer is needed.
        c.onDialog = [&](QDialog *d) -> int {
            if (auto *print = qobject_cast<QPrintDialog *>(d)) {
                print->printer()->setOutputFormat(QPrinter::PdfFormat);
                print->printer()->setOutputFileName(pdf);
                return QDialog::Accepted;
            }
            auto *w = qobject_cast<TFrmPrintDesign *>(d);
            if (!w)
                return QDialog::Rejected;
            seen = true;
            w->show();
            // QVERIFY and QCOMPARE leave with a plain return on failure, which does not compile in
            // a function returning int. The inner lambda returns void and gives them a place to
            // return from.
            [&] {
                QCOMPARE(w->windowTitle(), QStringLiteral("打印设置"));
                QVERIFY(c.captioned.contains("FrmPrintDesign"));
                QCOMPARE(child<QGroupBox>(w, "gbTemplates")->title(), QStringLiteral("会员充值"));
                QCOMPARE(child<QLabel>(w, "lblCaption")->text(), QStringLiteral("会员充值"));
                QCOMPARE(w->templateFolder(), c.folder(883005));
                QCOMPARE(w->printData().dataSetNames(), (QStringList{"RMDSTCD", "RMDSCDMoney", "RMDSCDRecord"}));
                QCOMPARE(w->printData().mainDataSet(), QStringLiteral("RMDSCDRecord"));
                QCOMPARE(w->templateNames(), QStringList{"充值小票"});
                QVERIFY(w->isPreviewShown());
                QCOMPARE(w->selectedFile(), QStringLiteral("充值小票.frf"));
                QCOMPARE(w->preparedReport().itemsOf("Capital").value(0)->text(), QStringLiteral("大写: 壹佰圆整"));
                // The 42 handed to ShowPrintDesign arrives unchanged in keptValue.
                QVERIFY(w->keptValue == QVariant(42));
                w->printSelected();
                QVERIFY(!w->isVisible());
            }();
            return QDialog::Accepted;
        };
        ShowPrintDesign(c.session, 883005, 42, &caller);
        QVERIFY(seen);
        QVERIFY2(c.errors.isEmpty(), qPrintable(c.errors.join('\n')));
        QVERIFY(QFileInfo(pdf).size() > 0);
        const QString text = pdfText(pdf);
        // The wording is compared only where the PDF could be read back; otherwise the file size
        // above is the whole check.
        if (!text.isEmpty()) {
            QVERIFY2(text.contains("会员充值凭证"), qPrintable(text));
            QVERIFY2(text.contains("壹佰圆整"), qPrintable(text));
        }
    }

    // With no template there is no preview and no selection. Printing then opens no dialog and
    // reports no error, but it still closes the window.
    void emptyFolderShowsNothingAndPrintStillCloses()
    {
        Counter c;
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        // PrepareTemplates creates the numbered folder even though there is nothing to list in it.
        QVERIFY(QFileInfo(c.folder(883002)).isDir());
        w.show();
        QVERIFY(w.templateNames().isEmpty());
        QVERIFY(!w.isPreviewShown());
        QCOMPARE(child<QLabel>(&w, "lblEmpty")->text(), QStringLiteral("无内容可显示"));
        QVERIFY(!w.previewSelected());
        bool asked = false;
        c.onDialog = [&](QDialog *) { asked = true; return int(QDialog::Accepted); };
        w.printSelected();
        QVERIFY(!asked);
        QVERIFY(!w.isVisible());
        QVERIFY(c.errors.isEmpty());
    }

    // Without "rep" the numbered folder cannot be made. The window takes that as an empty list and
    // does not create "rep" itself.
    void windowWithoutRepShowsAnEmptyList()
    {
        Counter c;
        QDir(c.home.filePath("rep")).removeRecursively();
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        QVERIFY(w.templateNames().isEmpty());
        QVERIFY(!QFileInfo::exists(c.home.filePath("rep")));
    }

    // Code that reads selectedFile after the window has closed must be able to tell a cancelled
    // choice from a made one, so Escape empties it.
    void escapeClearsTheSelectionAndCloses()
    {
        Counter c;
        c.ship("883002/洗衣单.frf");
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        QCOMPARE(w.selectedFile(), QStringLiteral("洗衣单.frf"));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(w.selectedFile().isEmpty());
        QVERIFY(!w.isVisible());
    }

    void keysPreviewAndPrint()
    {
        Counter c;
        c.ship("883002/洗衣单.frf");
        c.ship("883002/洗衣单A5.frf");
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        // Key events depend on focus, and focus is settled only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The roll template sorts before the A5 one and is previewed at first, hence the page
        // width of 80.
        QCOMPARE(w.preparedReport().pages.first().size.width(), 80.0);
        auto *list = child<QTreeWidget>(&w, "lvTemplates");
        list->setFocus();
        // Down moves to the second row and Return previews it without closing the window. The page
        // size of 148 by 210 shows that the report was prepared anew from the A5 template.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(w.selectedFile(), QStringLiteral("洗衣单A5.frf"));
        QCOMPARE(w.preparedReport().pages.first().size, QSizeF(148, 210));
        QVERIFY(w.isVisible());

        int printDialogs = 0;
        // Counts print dialogs alone, adding 1 when the cast succeeds and 0 for any other dialog,
        // and cancels each of them.
        c.onDialog = [&](QDialog *d) {
            printDialogs += qobject_cast<QPrintDialog *>(d) != nullptr;
            return int(QDialog::Rejected);
        };
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(printDialogs, 1);
        QVERIFY(!w.isVisible());   // closed although nothing was printed
    }

    // The list goes by file name, so a file with foreign contents is still offered. Loading it is
    // what fails: one error is reported and no preview appears.
    void brokenTemplateIsReportedNotPrinted()
    {
        Counter c;
        QDir().mkpath(c.folder(883002));
        QFile f(c.folder(883002) + "旧格式.frf");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("FRF\x01\x02 binary layout of another tool");
        // Closing writes the buffered bytes out, so the window reads the complete file.
        f.close();
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        QCOMPARE(w.templateNames(), QStringList{"旧格式"});
        QVERIFY(!w.isPreviewShown());
        QCOMPARE(c.errors.size(), 1);
        QVERIFY2(c.errors.first().contains("不是打印格式文件"), qPrintable(c.errors.first()));
    }

    void newTemplateStartsAsACopyOfTheSelectedOne()
    {
        Counter c;
        c.ship("883002/洗衣单.frf");
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        QStringList opened;
        // addTemplate opens two dialogs in turn: the one asking for a name, then the designer on
        // the new file. The first is filled in and confirmed here, and its own result is passed on
        // as exec would do.
        c.onDialog = [&](QDialog *d) -> int {
            if (auto *add = qobject_cast<TFrmPrintDesignAdd *>(d)) {
                add->show();
                add->setName("副本");
                add->confirm();
                return add->result();
            }
            if (auto *designer = qobject_cast<TFrmPrintDesigner *>(d))
                opened.append(QFileInfo(designer->path()).fileName());
            // Leaving the designer without saving does not undo the creation: the copy stays on
            // disk, in the list and selected.
            return QDialog::Rejected;
        };
        w.addTemplate();
        QCOMPARE(opened, QStringList{"副本.frf"});
        QCOMPARE(w.templateNames(), (QStringList{"副本", "洗衣单"}));
        QCOMPARE(w.selectedFile(), QStringLiteral("副本.frf"));
        PrintTemplate original, copy;
        QString error;
        QVERIFY(original.load(c.folder(883002) + "洗衣单.frf", &error));
        QVERIFY(copy.load(c.folder(883002) + "副本.frf", &error));
        QVERIFY(copy == original);
    }

    // Asking for a copy in an empty folder has no source to copy, so it gives the same blank
    // template as asking for a blank one.
    void blankNewTemplateAndNewInAnEmptyFolder_data()
    {
        QTest::addColumn<bool>("shipped");
        QTest::addColumn<bool>("blank");
        QTest::newRow("blank chosen") << true << true;
        QTest::newRow("copy with nothing to copy") << false << false;
    }
    void blankNewTemplateAndNewInAnEmptyFolder()
    {
        QFETCH(bool, shipped);
        QFETCH(bool, blank);
        Counter c;
        if (shipped)
            c.ship("883002/洗衣单.frf");
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        // Called directly, without the name dialog, and so it opens no designer in this test.
        QVERIFY(w.NewTemplate("新格式", blank));
        PrintTemplate made;
        QString error;
        QVERIFY(made.load(c.folder(883002) + "新格式.frf", &error));
        QVERIFY(made == PrintTemplate::blank());
    }

    // The dialog stays open after each refused name and closes with the first good one. Messages
    // and errors add up over the steps, so the expected error count rises from 1 to 2.
    void newTemplateNamesAreChecked()
    {
        Counter c;
        c.ship("883002/洗衣单.frf");
        const QString folder = c.folder(883002);
        TFrmPrintDesignAdd add(c.session, folder);
        add.show();
        QVERIFY(c.captioned.contains("FrmPrintDesignAdd"));
        QCOMPARE(add.blankFormat(), false);

        add.setName("");
        add.confirm();
        // An empty name is reported by message code through showMessage; the other refusals come
        // as text through showError.
        QCOMPARE(c.messages, QList<int>{1069});
        // Accepted is here a member of the dialog that starts out false and turns true on success,
        // not the constant of the same name in QDialog.
        QVERIFY(!add.Accepted);
        QVERIFY(add.isVisible());

        add.setName("../x");
        add.confirm();
        QVERIFY(!add.Accepted);
        QCOMPARE(c.errors.size(), 1);

        // The name is valid in form but already taken by the shipped file, and an existing
        // template must not be overwritten.
        add.setName("洗衣单");
        add.confirm();
        QVERIFY(!add.Accepted);
        QCOMPARE(c.errors.size(), 2);

        add.setName("收衣单");
        add.setBlankFormat(true);
        add.confirm();
        QVERIFY(add.Accepted);
        QVERIFY(!add.isVisible());
        QVERIFY(add.blankFormat());

        // The window checks again, whatever reaches it.
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        QVERIFY(!w.NewTemplate("../x", false));
        // From rep/883002/ the name "../x" would lead to rep/x.frf. That place and the program
        // folder itself are both checked.
        QVERIFY(!QFileInfo::exists(c.home.filePath("rep/x.frf")));
        QVERIFY(!QFileInfo::exists(c.home.filePath("x.frf")));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"洗衣单.frf"});
    }

    // A template listed from "洗衣单.FRF" is that file: designing it changes it and leaves no
    // second "洗衣单.frf" beside it.
    void designSavesTheSelectedTemplateAndShowsTheChange_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow("洗衣单.frf") << ".frf";
        QTest::newRow("洗衣单.FRF") << ".FRF";
    }
    void designSavesTheSelectedTemplateAndShowsTheChange()
    {
        QFETCH(QString, extension);
        Counter c;
        c.ship("883002/洗衣单.frf");
        const QString folder = c.folder(883002);
        // Only the letter case of the extension differs between the rows.
        if (extension != ".frf")
            QVERIFY(QFile::rename(folder + "洗衣单.frf", folder + "洗衣单" + extension));
        QWidget caller;
        makeBillCaller(&caller);
        TFrmPrintDesign w(c.session);
        w.setCaller(&caller);
        w.PrepareTemplates("883002");
        w.show();
        QCOMPARE(w.templateNames(), QStringList{"洗衣单"});
        c.onDialog = [&](QDialog *d) -> int {
            auto *designer = qobject_cast<TFrmPrintDesigner *>(d);
            if (!designer)
                return QDialog::Rejected;
            designer->show();
            [&] {
                QVERIFY(designer->selectObject("Caption"));
                child<QPlainTextEdit>(designer, "edtText")->setPlainText("收衣单");
                QVERIFY(designer->save());
            }();
            return QDialog::Accepted;
        };
        w.designSelected();
        // The selection is given with a lower-case extension even when the file on disk ends in
        // ".FRF", so it must not be taken as the exact name on disk. The directory listing below
        // shows that the file kept its own spelling.
        QCOMPARE(w.selectedFile(), QStringLiteral("洗衣单.frf"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"洗衣单" + extension});
        QCOMPARE(w.templateNames(), QStringList{"洗衣单"});
        QCOMPARE(w.preparedReport().itemsOf("Caption").value(0)->text(), QStringLiteral("收衣单"));
        QVERIFY(c.errors.isEmpty());
    }

    // Neither a caller nor a template number is given here, so merely showing the window must
    // leave "rep" without subfolders.
    void windowWithoutACallerMakesNoFolder()
    {
        Counter c;
        TFrmPrintDesign w(c.session);
        w.show();
        QVERIFY(w.templateNames().isEmpty());
        // The entries "." and ".." are filtered out; otherwise the list could not be empty.
        QCOMPARE(QDir(c.home.filePath("rep")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // Goes through the designer's edits in one session. After each edit the model and the preview
    // are read at once, without a refresh call in between, and the later steps build on what the
    // earlier ones left.
    void designerChangesShowLive()
    {
        Counter c;
        QWidget caller;
        makeBillCaller(&caller);
        PrintData data = PrintData::fromCaller(&caller);
        data.setVariables(c.session.variables);
        PrintTemplate t;
        QString error;
        QVERIFY(t.load(QStringLiteral(QM_APP_DIR "/rep/883002/洗衣单.frf"), &error));
        const QString path = c.home.filePath("rep/designed.frf");
        // The designer gets the data by pointer, so the data is declared first and outlives it.
        // The path is a new file in the temporary home, which keeps the shipped template unchanged
        // on save.
        TFrmPrintDesigner d(c.session, t, path, &data);
        d.show();
        QVERIFY(d.fieldChoices().contains("RMDSTCD.G_Name"));
        QVERIFY(d.fieldChoices().contains("CompanyName"));
        QVERIFY(d.fieldChoices().contains("Pages"));
        QVERIFY(!d.previewImage().isNull());
        // The object stands in the data band and is printed once per row; the fixture bill has
        // three rows.
        QCOMPARE(d.previewReport().itemsOf("Name").size(), 3);

        // A text and its font.
        QVERIFY(d.selectObject("Caption"));
        child<QPlainTextEdit>(&d, "edtText")->setPlainText("取衣凭证 [Count(MasterData1)] 件");
        child<QDoubleSpinBox>(&d, "sbFontSize")->setValue(14);
        child<QCheckBox>(&d, "chkItalic")->setChecked(true);
        // Relies on the caption being the second object of the title band. The pointer goes into
        // the model's list, so it is used before objects are added or removed.
        const PrintObject *caption = &d.model().band("ReportTitle1")->objects[1];
        QCOMPARE(caption->text, QStringLiteral("取衣凭证 [Count(MasterData1)] 件"));
        QCOMPARE(caption->font.size, 14.0);
        QVERIFY(caption->font.italic);
        const PrintItem *shown = d.previewReport().itemsOf("Caption").value(0);
        QCOMPARE(shown->text(), QStringLiteral("取衣凭证 3 件"));
        QCOMPARE(shown->font.size, 14.0);
        QVERIFY(d.isModified());

        // A mistake shows its message and keeps the last good result.
        child<QPlainTextEdit>(&d, "edtText")->setPlainText("[Count(");
        // The message names the faulty object, so the operator can find it on the page.
        QVERIFY(d.previewError().contains("Caption"));
        QCOMPARE(d.previewReport().itemsOf("Caption").value(0)->text(), QStringLiteral("取衣凭证 3 件"));
        child<QPlainTextEdit>(&d, "edtText")->setPlainText("洗衣单");
        QVERIFY(d.previewError().isEmpty());

        // Moving snaps to half millimetres and moves the printed text.
        QVERIFY(d.selectObject("Phone"));
        // Taken before the move, because the preview report follows each edit.
        const double before = d.previewReport().itemsOf("Phone").value(0)->rect.top();
        // Each coordinate goes to the nearest half: 10.3 becomes 10.5 and 37.2 becomes 37.
        d.moveSelectedTo(QPointF(10.3, 37.2));
        QCOMPARE(d.model().band("ReportTitle1")->objects.last().rect.topLeft(), QPointF(10.5, 37));
        QCOMPARE(child<QDoubleSpinBox>(&d, "sbX")->value(), 10.5);
        const PrintItem *phone = d.previewReport().itemsOf("Phone").value(0);
        // Item positions count from the page, not from the band, so the model's 10.5 is printed 3
        // further right. The top moves down by 2, as the object's own top does.
        QCOMPARE(phone->rect.left(), 3 + 10.5);
        QCOMPARE(phone->rect.top(), before + 2);

        // A field and a line go into the selected band.
        QVERIFY(d.selectBand("MasterData1"));
        // The add functions return the new object's name and leave it selected, which is why
        // deleteSelected further down removes the line just added.
        const QString field = d.addField("RMDSTCD.EName");
        QVERIFY(!field.isEmpty());
        QCOMPARE(d.selectedObject(), field);
        QCOMPARE(d.model().band("MasterData1")->objects.last().text, QStringLiteral("[RMDSTCD.EName]"));
        // One new object gives three printed items, one for each bill row.
        QCOMPARE(texts(d.previewReport().itemsOf(field)), (QStringList{"王五", "王五", "王五"}));
        const QString line = d.addLine();
        QCOMPARE(d.model().band("MasterData1")->objects.last().kind, PrintObjectKind::Line);
        QCOMPARE(d.previewReport().itemsOf(line).size(), 3);
        d.deleteSelected();
        QVERIFY(d.previewReport().itemsOf(line).isEmpty());

        // Paper.
        child<QComboBox>(&d, "cbPaper")->setCurrentIndex(1);
        QCOMPARE(d.model().page.paper, PrintPaper::A5);
        QCOMPARE(d.previewReport().pages.first().size, QSizeF(148, 210));

        // Images only from inside the program folder.
        QVERIFY(d.selectBand("ReportTitle1"));
        d.addImage();
        auto *file = child<QLineEdit>(&d, "edtImageFile");
        file->setText("../../etc/logo.png");
        // Setting the text from code does not emit editingFinished, so the signal is sent by hand
        // as if the operator had left the field.
        emit file->editingFinished();
        // A path that climbs out of the program folder is not stored: the file stays empty and one
        // error is reported.
        QVERIFY(d.model().band("ReportTitle1")->objects.last().file.isEmpty());
        QCOMPARE(c.errors.size(), 1);

        QVERIFY(d.save());
        QVERIFY(!d.isModified());
        PrintTemplate saved;
        // Loading the file again and comparing it with the model shows that the edits made above
        // survive saving.
        QVERIFY(saved.load(path, &error));
        QVERIFY(saved == d.model());
    }

    // The operator picks fields and datasets by their Chinese names; the template keeps what the
    // engine reads.
    void designerNamesFieldsInChinese_data()
    {
        // The same dataset name can carry different titles: RMDSTCD reads 洗衣单 on the bill and 会员资料
        // on the top-up. The title therefore depends on the data as a whole, not on the name
        // alone.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("shown");
        QTest::newRow("member on the bill") << "bill" << "RMDSCDVIP.VIPName" << "会员资料 · 姓名";
        QTest::newRow("member row number") << "bill" << "RMDSCDVIP.Aut_ID" << "会员资料 · 序号";
        QTest::newRow("bill line in the bill's words") << "bill" << "RMDSTCD.PArea" << "洗衣单 · 瑕疵";
        QTest::newRow("pick-up date, not the card's end") << "bill" << "RMDSTCD.EndDate" << "洗衣单 · 取衣日期";
        QTest::newRow("member column kept on a line") << "bill" << "RMDSTCD.VIPType" << "洗衣单 · 卡类型";
        QTest::newRow("staff") << "bill" << "RMDSCDEmp.EID" << "员工资料 · 编号";
        // Dataset and field are named separately. A dataset without a title keeps its own name
        // while its field is still translated.
        QTest::newRow("rows of no known table") << "bill" << "RMDSCDSQL.Aut_ID" << "RMDSCDSQL · 序号";
        QTest::newRow("member on the top-up") << "topup" << "RMDSTCD.VIPMoney" << "会员资料 · 储值余额";
        QTest::newRow("top-up movement") << "topup" << "RMDSCDMoney.TotalMoney" << "充值记录 · 充值后余额";
        QTest::newRow("points movement") << "topup" << "RMDSCDRecord.P_Record" << "积分记录 · 积分";
        QTest::newRow("shift") << "shift" << "RMDSCDBC.MoneyTotal" << "班次 · 实际现金";
        // When the field has no title the whole expression is shown as it stands, without a
        // translated dataset in front.
        QTest::newRow("field nothing names") << "shift" << "RMDSTCD.C" << "RMDSTCD.C";
        QTest::newRow("company") << "bill" << "CompanyName" << "公司名称";
        QTest::newRow("handover text") << "shift" << "POSBC" << "交班内容";
        QTest::newRow("page count") << "bill" << "Pages" << "总页数";
        QTest::newRow("caller's own variable") << "bill" << "Extra" << "Extra";
    }
    void designerNamesFieldsInChinese()
    {
        QFETCH(QString, window);
        QFETCH(QString, expression);
        QFETCH(QString, shown);
        Counter c;
        QWidget caller;
        PrintData data = windowData(window, &caller);
        data.setVariable("Extra", 1);
        const QString path = c.home.filePath("rep/t.frf");
        TFrmPrintDesigner d(c.session, PrintTemplate::blank(), path, &data);
        d.show();

        auto *fields = child<QComboBox>(&d, "cbFields");
        // Each entry shows the title and carries the expression as its item data, so the search
        // goes by expression. A result of -1 means that the field is not offered at all.
        const int at = fields->findData(expression);
        QVERIFY2(at >= 0, qPrintable(expression));
        QCOMPARE(fields->itemText(at), shown);

        // What goes into the template is the expression, also through the window's own button.
        QVERIFY(d.selectBand("MasterData1"));
        fields->setCurrentIndex(at);
        QTest::mouseClick(child<QPushButton>(&d, "btnAddField"), Qt::LeftButton);
        QCOMPARE(d.model().band("MasterData1")->objects.last().text, "[" + expression + "]");
        QVERIFY2(d.previewError().isEmpty(), qPrintable(d.previewError()));
        // The new object is named for the template ("Memo1") and shown in Chinese ("文字1").
        QVERIFY(d.selectedObject().startsWith("Memo"));
        // Cutting the first four letters off "Memo1" leaves "1", which is put behind the Chinese
        // word.
        QCOMPARE(child<QLabel>(&d, "lblObjectName")->text(), "文字" + d.selectedObject().mid(4));
    }

    // The page on the canvas reads as the printed one: every expression of a text by what it reads,
    // fields of the band's dataset and the usual functions around them included. The template keeps
    // the expressions.
    void theCanvasReadsExpressionsInChinese_data()
    {
        // Text outside the brackets stays as written. Inside them the formatting functions
        // disappear and a sum becomes part of the name, so FormatFloat('0.##', Sum(Amount)) reads
        // 合计数量.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a field of a dataset") << "单号：[RMDSTCD.YID]" << "单号：[洗衣单 · 单号]";
        QTest::newRow("a date formatted") << "[FormatDateTime('yyyy-MM-dd HH:mm', RMDSTCD.YDate)]" << "[洗衣单 · 开单日期]";
        QTest::newRow("a field of the band") << "[YPrice]元" << "[单价]元";
        QTest::newRow("a sum formatted") << "共[FormatFloat('0.##', Sum(Amount))]件" << "共[合计数量]件";
        QTest::newRow("money in capitals") << "[MoneyToCase(Sum(Total))]" << "[合计金额（大写）]";
        QTest::newRow("variables") << "[CompanyName] 第[Page]页" << "[公司名称] 第[页码]页";
        // A bracket whose contents have no title is shown unchanged.
        QTest::newRow("nothing names it") << "[Foo(Bar)] [Extra]" << "[Foo(Bar)] [Extra]";
    }
    void theCanvasReadsExpressionsInChinese()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Counter c;
        QWidget caller;
        PrintData data = windowData("bill", &caller);
        data.setVariable("Extra", 1);
        PrintTemplate t = PrintTemplate::blank();
        // Fields written without a dataset, such as YPrice, are looked up in the band's own
        // dataset, so the band has to be bound for those rows.
        t.band("MasterData1")->dataSet = "RMDSTCD";
        TFrmPrintDesigner d(c.session, t, c.home.filePath("rep/t.frf"), &data);
        // shownText takes the band by its index, so the index is searched by name instead of
        // assuming an order of bands in the blank template.
        int band = -1;
        for (int i = 0; i < d.model().bands.size(); ++i)
            if (d.model().bands[i].name == QLatin1String("MasterData1"))
                band = i;
        QVERIFY(band >= 0);
        PrintObject object;
        object.kind = PrintObjectKind::Text;
        object.text = text;
        QCOMPARE(d.shownText(band, object), shown);
    }

    void designerNamesDataSetsInChinese()
    {
        Counter c;
        QWidget caller;
        makeBillCaller(&caller);
        // A second member dataset: the two show apart.
        addDataSet(&caller, "CDVIP2", member());
        // Read after the second member dataset has been added, so that both are in the data.
        PrintData data = PrintData::fromCaller(&caller);
        PrintTemplate t = PrintTemplate::blank();
        t.band("MasterData1")->dataSet = "RMDSCDVIP";
        const QString path = c.home.filePath("rep/t.frf");
        TFrmPrintDesigner d(c.session, t, path, &data);
        d.show();

        auto *sets = child<QComboBox>(&d, "cbBandDataSet");
        QStringList titles;
        for (int i = 0; i < sets->count(); ++i)
            titles << sets->itemText(i);
        // The empty first entry means no dataset. When two datasets share a title, both get their
        // name in brackets, the first one included; one without a title is listed by its name.
        QCOMPARE(titles, (QStringList{"", "洗衣单", "会员资料（RMDSCDVIP）", "员工资料", "RMDSCDSQL",
                                      "会员资料（RMDSCDVIP2）"}));
        QVERIFY(d.selectBand("MasterData1"));
        QCOMPARE(sets->currentText(), QStringLiteral("会员资料（RMDSCDVIP）"));
        QCOMPARE(child<QLabel>(&d, "lblBandName")->text(), QStringLiteral("数据1"));

        // Picking a title stores the dataset's name; a typed name stays as typed.
        sets->setCurrentIndex(1);
        QCOMPARE(d.model().band("MasterData1")->dataSet, QStringLiteral("RMDSTCD"));
        sets->setCurrentText("RMDSCDEmp");
        QCOMPARE(d.model().band("MasterData1")->dataSet, QStringLiteral("RMDSCDEmp"));
        // Clearing the text unbinds the band again.
        sets->setCurrentText(QString());
        QCOMPARE(d.model().band("MasterData1")->dataSet, QString());
    }

    // Save and discard both close the designer, but only save writes the file. Cancel leaves it
    // open and the file as it was.
    void designerAsksBeforeDroppingChanges_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("save") << int(QMessageBox::Save) << true << true;
        QTest::newRow("discard") << int(QMessageBox::Discard) << true << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    }
    void designerAsksBeforeDroppingChanges()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        Counter c;
        const QString path = c.home.filePath("rep/t.frf");
        QString error;
        // The blank template is written first, so the file can be loaded at the end in all three
        // rows and an unsaved change shows as an empty band.
        QVERIFY(PrintTemplate::blank().save(path, &error));
        // The designer also opens without data, given here as a null pointer.
        TFrmPrintDesigner d(c.session, PrintTemplate::blank(), path, nullptr);
        d.show();
        QVERIFY(d.selectBand("Summary1"));
        d.addText();
        int asked = 0;
        // The number returned stands for the button pressed, just as QMessageBox::exec would
        // report it.
        c.onDialog = [&](QDialog *box) {
            asked += qobject_cast<QMessageBox *>(box) != nullptr;
            return answer;
        };
        d.reject();
        QCOMPARE(asked, 1);
        QCOMPARE(!d.isVisible(), closed);
        PrintTemplate onDisk;
        QVERIFY(onDisk.load(path, &error));
        QCOMPARE(onDisk.band("Summary1")->objects.size(), saved ? 1 : 0);
    }

    // New objects are placed automatically. They must not overlap, must stay within the printable
    // width and must lie inside the band, which grows when its rows are full.
    void newObjectsNeverLandOnOthers()
    {
        Counter c;
        const QString path = c.home.filePath("rep/t.frf");
        TFrmPrintDesigner d(c.session, PrintTemplate::blank(), path, nullptr);
        d.show();
        QVERIFY(d.selectBand("Summary1"));
        const double heightBefore = d.model().band("Summary1")->height;
        // A line across the band first, then more texts than one row holds, a field and a shape.
        d.addLine();
        for (int i = 0; i < 12; ++i) {
            QVERIFY(d.selectBand("Summary1"));
            d.addText();
        }
        QVERIFY(d.selectBand("Summary1"));
        d.addField("RMDSTCD.EName");
        QVERIFY(d.selectBand("Summary1"));
        d.addRect();
        QVERIFY(d.selectBand("Summary1"));
        d.addLine();
        const PrintBand *band = d.model().band("Summary1");
        // One line, twelve texts, a field, a rectangle and a second line make 16.
        QCOMPARE(band->objects.size(), 16);
        // The width left between the side margins, in millimetres; object positions are measured
        // within it.
        const double width = d.model().page.widthMm() - d.model().page.margins.left() - d.model().page.margins.right();
        for (int i = 0; i < band->objects.size(); ++i) {
            const QRectF a = band->objects[i].rect;
            QVERIFY(a.right() <= width + 0.001);
            QVERIFY(a.bottom() <= band->height + 0.001);
            // Starting at i + 1 compares each pair once and no object with itself.
            for (int j = i + 1; j < band->objects.size(); ++j) {
                const QRectF b = band->objects[j].rect;
                // Two rectangles are apart when one ends before the other begins, sideways or
                // downwards, give or take 0.001 for rounding. The earlier object counts as at
                // least 0.5 high: for a flat line at 2.0, an object below it has to start at 2.5,
                // not on the line.
                const bool apart = a.right() <= b.left() + 0.001 || b.right() <= a.left() + 0.001
                    || std::max(a.bottom(), a.top() + 0.5) <= b.top() + 0.001 || b.bottom() <= a.top() + 0.001;
                QVERIFY2(apart, qPrintable(band->objects[i].name + QStringLiteral(" and ") + band->objects[j].name));
            }
        }
        QVERIFY(band->height > heightBefore);   // it grew to hold them
    }

private:
    // Gives the texts in the order of the items, so a comparison checks the order of the rows as
    // well as their content.
    static QStringList texts(const QList<const PrintItem *> &items)
    {
        QStringList out;
        for (const PrintItem *i : items)
            out.append(i->text());
        return out;
    }
};

// Supplies main with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPrintDesign)
#include "tst_printdesign.moc"
