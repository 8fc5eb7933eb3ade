/*
 * Runs the bill editor and the line editor as real windows against a running server, then checks
 * what the windows show, what the tables hold and which photo files are left. Modal dialogs are
 * answered by handlers queued in ScriptedPrompts before the call that opens them, so a test first
 * queues its answers, then calls NewLine(), Save() or Print(), then looks at the result. Qt Test
 * runs the slots in the order they are declared, and they share one server, one database, one
 * photo folder and one open shift. Tests that store or pay therefore use card numbers of their own
 * and compare photos or bill numbers with a state taken at their start. The last test kills the
 * server, so nothing that needs it can come after.
 */
#include "member/CounterFixture.h"
#include "support/PdfText.h"

#include "client/core/ClientValues.h"
#include "client/core/UFindList.h"
#include "client/counter/BillLine.h"
#include "client/counter/BillSave.h"
#include "client/counter/GarmentPhotos.h"
#include "client/counter/UBaseSaleEdit.h"
#include "client/counter/UBaseSaleEditGoods.h"
#include "client/counter/UGathReturn.h"
#include "client/grid/DataGrid.h"
#include "client/printing/UPrintDesign.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <signal.h>

using namespace member;

namespace {

// For amounts written in the test itself: the parse result is dereferenced unchecked, so the text
// must be a valid number.
Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

using LineSetup = std::function<void(TFrmBaseSaleEditGoods *)>;

} // namespace

// The bill editor and the line editor as an operator uses them, over a real server.
class TestBillWindows : public QObject
{
    Q_OBJECT

    CounterFixture counter;
    // Holds the sample picture outside the counter's own folder, so it never shows up in photos().
    // The directory is removed with the test object.
    QTemporaryDir files;
    // Full path of the sample picture, set once in initTestCase() and passed to takePhotoFrom().
    QString bitmap;
    // Key of the shift opened in initTestCase(). init() writes it into the session again before
    // each test, and the first test expects it on the rows it stores.
    qint64 shift = -1;

    // Asks GarmentPhotos for the folder name, so the tests look where the client itself puts its
    // photos.
    QString photoFolder() const { return counter.folder->file(counter::GarmentPhotos::folderName()); }
    // Sorted by name, so that lists taken at different moments can be compared directly.
    QStringList photos() const { return QDir(photoFolder()).entryList(QDir::Files, QDir::Name); }

    // The next "增加衣物": the picker chooses the item, the line editor gets `setup` and is confirmed.
    static void nextLine(ScriptedPrompts &prompts, const QString &goodsId, const LineSetup &setup = {}, bool confirm = true)
    {
        // Captured by value because the handler runs later, inside NewLine(). The cast relies on
        // the dialog name the handler is queued under. The row is located first, since Choose()
        // takes no item of its own.
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [goodsId](QDialog *d) {
            auto *picker = static_cast<TFrmFindGoods *>(d);
            picker->list()->dataSet()->locate({QStringLiteral("G_ID")}, {goodsId});
            picker->Choose();
            return picker->Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        // Setup runs on the open editor before it is confirmed. With confirm false, Accepted is
        // never set by a Confirm() here and the dialog ends as rejected, which is how an abandoned
        // line is played.
        prompts.onDialog(QStringLiteral("FrmBaseSaleEditGoods"), [setup, confirm](QDialog *d) {
            auto *editor = static_cast<TFrmBaseSaleEditGoods *>(d);
            if (setup)
                setup(editor);
            if (confirm)
                editor->Confirm();
            return editor->Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }

    // Static, so the setup lambdas that capture nothing can call it too.
    template <typename T>
    static T *part(const QWidget *w, const char *name)
    {
        return child<T>(w, name);
    }

    // Reads the card's money from the database, not from a window, so it shows what was really
    // booked.
    Currency balance(qint64 key)
    {
        return counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {key});
    }

    // Counts the rows of every bill, not of one, so a row stored under an unexpected number is
    // noticed as well.
    qint64 lineCount() { return counter.count(QStringLiteral("select * from D_YW")); }

    // The last number taken from this station's bill series (0 before the first).
    qint64 lastBillNumber()
    {
        // A failed query is only logged here; the caller then sees whatever rows the packet holds,
        // and 0 if there are none.
        DataPacket p;
        QString error;
        if (!counter.dm->DBDitCon.query(QStringLiteral("select LastID from Dit_BillID where TableName = 'Stock'"), {}, &p, &error))
            qWarning().noquote() << error;
        return p.rows.isEmpty() ? 0 : p.rows.first().value(0).toLongLong();
    }

    // A new bill for the card, shown as the counter opens it.
    static std::unique_ptr<TFrmBaseSaleEdit> newBill(qint64 key)
    {
        // The card and the tag are set before show(), so they are in place when the window opens.
        // Tests that look at a stored bill set BillYID and tag 0 instead and do not come through
        // here.
        auto w = std::make_unique<TFrmBaseSaleEdit>();
        w->MemberKey = key;
        w->setTag(TFrmBaseSaleEdit::FunctionCode);
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        // Comes first because the steps below copy into the counter's folder and write to its
        // database.
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        for (const char *name : {"洗衣单.frf", "洗衣单A5.frf"}) {
            // The names are Chinese literals in UTF-8, so they need fromUtf8(); a Latin-1
            // conversion would garble them and the copy would find no file.
            const QString file = QStringLiteral("rep/883002/") + QString::fromUtf8(name);
            // QFile::copy() creates no directories, so the target's path is made first. It also
            // refuses to overwrite, so the folder must start without these templates.
            QDir().mkpath(QFileInfo(counter.folder->file(file)).path());
            QVERIFY(QFile::copy(QStringLiteral(QM_APP_DIR "/") + file, counter.folder->file(file)));
        }
        QVERIFY(QDir().mkpath(photoFolder()));
        bitmap = files.filePath(QStringLiteral("garment.bmp"));
        // A small but genuine picture, so takePhotoFrom() has a file it can really load.
        QImage picture(64, 48, QImage::Format_RGB888);
        picture.fill(Qt::darkBlue);
        QVERIFY(picture.save(bitmap, "BMP"));
        // Prices and flags are chosen for the sums further down: 35, 18 and 60. G03 is the one
        // item with isCH set, and its line is the one expected to stay at factor 1.00.
        QVERIFY(counter.run(QStringLiteral(
            "insert into B_Goods (G_ID, G_Name, GType, S_Price, FLMoney, isCH) values ('G01', '西装上衣', '干洗', 35, 1, 0), "
            "('G02', '真丝衬衫', '水洗', 18, 0, 0), ('G03', '羽绒服', '干洗', 60, 0, 1)")));
        QVERIFY(counter.run(QStringLiteral("insert into B_Emp (EID, EName, EFD) values ('E01', '王小丽', '总店')")));
        // One shift open on this station at a time: the fixture's.
        shift = counter.openShift();
    }
    void cleanupTestCase() { counter.stop(); }
    void init()
    {
        // Runs before each test and each data row. The shift is set after the reset, which also
        // undoes the -1 that refusedBillsStoreNothing() leaves behind.
        counter.resetSession();
        counter.pub->BCAut_ID = shift;
    }

    void aBillOfThreeGarmentsIsPaidFromTheCardAndPrinted()
    {
        // The 0.9 on the card is the factor the lines of G01 and G02 are expected to take over.
        const qint64 key = counter.addMember(QStringLiteral("W100"), StoredValueCard, QStringLiteral("300"), StatusInUse,
                                             {{QStringLiteral("Discount"), 0.9}, {QStringLiteral("VIPMobile"), QStringLiteral("13812345678")},
                                              {QStringLiteral("VIPName"), QStringLiteral("李娜")}});
        ScriptedPrompts prompts;
        const auto bill = newBill(key);
        TFrmBaseSaleEdit &w = *bill;
        // The number comes with the save: a bill closed unsaved takes none.
        QString number = w.billNo();
        QVERIFY(number.isEmpty());
        QVERIFY(!w.isViewOnly());
        QCOMPARE(part<QLineEdit>(&w, "edtTEL")->text(), QStringLiteral("13812345678"));
        QCOMPARE(part<QDateEdit>(&w, "bsSkinDateEdit2")->date(), QDate::currentDate().addDays(7));
        QCOMPARE(part<QComboBox>(&w, "cbEFD")->currentText(), QStringLiteral("总店"));

        nextLine(prompts, QStringLiteral("G01"), [this](TFrmBaseSaleEditGoods *e) {
            part<QLineEdit>(e, "edtCH")->setText(QStringLiteral("1001"));
            part<QLineEdit>(e, "edtColor")->setText(QStringLiteral("藏青"));
            part<QLineEdit>(e, "edtXZ")->setText(QStringLiteral("袖口污渍;掉扣"));
            // A failing QVERIFY returns from the enclosing function, here the setup lambda and not
            // the test. That is why setups return void.
            QVERIFY(e->takePhotoFrom(bitmap));
        });
        nextLine(prompts, QStringLiteral("G02"), [](TFrmBaseSaleEditGoods *e) {
            part<QSpinBox>(e, "edtAmount")->setValue(2);
            part<QLineEdit>(e, "edtMark")->setText(QStringLiteral("雅戈尔"));
        });
        nextLine(prompts, QStringLiteral("G03"), [](TFrmBaseSaleEditGoods *e) {
            // Excluded from discount: full price whatever the member's factor.
            QCOMPARE(part<QLineEdit>(e, "edtDiscount")->text(), QStringLiteral("1.00"));
            QVERIFY(!part<QLineEdit>(e, "edtDiscount")->isEnabled());
            part<QLineEdit>(e, "edtFJ")->setText(QStringLiteral("帽子"));
        });
        // Each call opens one picker and one line editor and uses up one queued handler of each,
        // in the order they were queued.
        for (int i = 0; i < 3; ++i)
            w.NewLine();
        QCOMPARE(w.lines()->rowCount(), 3);
        // G01 gives 35 x 0.9 = 31.50, G02 gives 2 x 18 x 0.9 = 32.40 and G03 gives 60 x 1.00 = 60,
        // together 123.90.
        QCOMPARE(w.totals().total, cur("123.9"));
        // The picture file is already in the photo folder at this point, while the rows wait for
        // the save. This is why an abandoned bill has files to tidy up.
        QCOMPARE(photos().size(), 1);
        // Nothing reaches the server before the save.
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where VIPAut_ID = ?"), {key}), 0);

        auto *staff = part<QComboBox>(&w, "cbEmp");
        // The clerk is found by the id kept as item data, not by the name shown, which is what the
        // database check for E01 relies on.
        staff->setCurrentIndex(staff->findData(QStringLiteral("E01")));
        part<QLineEdit>(&w, "edtRemark")->setText(QStringLiteral("西装不要熨烫"));
        // Forgets the texts recorded so far, so the next comparison sees only what the save itself
        // shows.
        prompts.clear();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        number = w.billNo();
        QVERIFY(!number.isEmpty());

        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ?"), {number}), 3);
        QCOMPARE(counter.money(QStringLiteral("select sum(Total) from D_YW where YID = ?"), {number}), cur("123.9"));
        // 300 less the 123.90 of the bill.
        QCOMPARE(balance(key), cur("176.1"));
        // Clerk, bill remark, shift and member belong to the whole bill but are stored on each of
        // its rows, so all three must match.
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ? and EName = '王小丽' and EID = 'E01' "
                                              "and MRemark = '西装不要熨烫' and BCAut_ID = ? and VIPAut_ID = ?"),
                               {number, shift, key}),
                 3);
        // The row holds the photo's name without its ending; the file in the folder carries the
        // same name plus .bmp.
        const QString photo = counter.value(QStringLiteral("select VIPImage from D_YW where YID = ? and G_ID = 'G01'"), {number}).toString();
        QCOMPARE(photos(), QStringList{photo + QStringLiteral(".bmp")});
        QCOMPARE(counter.money(QStringLiteral("select DisCount from D_YW where YID = ? and G_ID = 'G02'"), {number}), cur("0.9"));
        // The stored bill is shown read-only; a second save stores nothing.
        QVERIFY(w.isViewOnly());
        // The open window must follow the save: it shows the balance after the bill, not the one
        // it was opened with.
        QCOMPARE(part<QLineEdit>(&w, "edtVIPMoney")->text(), QStringLiteral("176.10"));
        QVERIFY(!part<QPushButton>(&w, "sptOK")->isEnabled());
        QVERIFY(!w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ?"), {number}), 3);

        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("bill.pdf"));
        qint64 printedFrom = 0;
        QStringList printed;
        // The handler runs inside Print(), so it may write to the locals by reference. The texts
        // are copied while the dialog and its prepared report still exist. If the template is not
        // found or the preview fails, the list stays empty and the comparison below fails.
        prompts.onDialog(QStringLiteral("FrmPrintDesign"), [&](QDialog *d) {
            auto *print = static_cast<TFrmPrintDesign *>(d);
            printedFrom = print->templateNumber();
            if (print->selectTemplate(QStringLiteral("洗衣单")) && print->previewSelected()) {
                for (const char *item : {"No", "Member", "Count", "Capital", "Operator", "Remark"})
                    printed << print->preparedReport().itemsOf(QLatin1String(item)).value(0)->text();
                print->printSelected();
            }
            return int(QDialog::Accepted);
        });
        // Only a real print dialog is accepted; any other dialog that reaches this handler is
        // rejected. The output is turned into a PDF in a temporary directory, so the test needs no
        // printer and has a file to examine.
        prompts.onDialog(QString(), [&](QDialog *d) {
            auto *dialog = qobject_cast<QPrintDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            dialog->hide();
            return int(QDialog::Accepted);
        });
        w.Print();
        // The template number is also the name of the directory the .frf files were copied to.
        QCOMPARE(printedFrom, qint64(883002));
        // The order follows the item names read in the handler. The count of 4 is garments, not
        // lines: 1 + 2 + 1.
        QCOMPARE(printed, (QStringList{QStringLiteral("单号: ") + number, QStringLiteral("会员: W100  李娜  储值卡"),
                                       QStringLiteral("件数: 4    合计: 123.90    积分: 1"),
                                       QStringLiteral("大写: 壹佰贰拾叁圆玖角整"),
                                       QStringLiteral("收衣: ") + counter.pub->U_Name + QStringLiteral("  员工: 王小丽  门店: 总店"),
                                       QStringLiteral("备注: 西装不要熨烫")}));
        QVERIFY(QFileInfo(pdf).size() > 0);
        // The contents are examined only when pdfText() returns something; the size check above
        // counts in either case. The first text sought comes from the G03 line, the second from
        // the bill.
        const QString text = pdfText(pdf);
        if (!text.isEmpty()) {
            QVERIFY2(text.contains(QStringLiteral("附件 帽子")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("员工: 王小丽")), qPrintable(text));
        }
    }

    void abandonedLinesLeaveNoPhotoBehind()
    {
        const qint64 key = counter.addMember(QStringLiteral("W200"), StoredValueCard, QStringLiteral("100"));
        // Photos of earlier bills are still in the folder, so everything below is measured against
        // this list and not against an empty folder.
        const QStringList before = photos();
        const qint64 numbers = lastBillNumber();
        ScriptedPrompts prompts;
        auto withPhoto = [this](TFrmBaseSaleEditGoods *e) { QVERIFY(e->takePhotoFrom(bitmap)); };
        {
            // The inner block destroys the window before the final checks, so they see what is
            // left once the bill is gone entirely.
            const auto bill = newBill(key);
            TFrmBaseSaleEdit &w = *bill;
            // The line editor closed without confirming.
            nextLine(prompts, QStringLiteral("G01"), withPhoto, false);
            w.NewLine();
            QCOMPARE(w.lines()->rowCount(), 0);
            QCOMPARE(photos(), before);
            // The photo cleared before confirming.
            nextLine(prompts, QStringLiteral("G01"), [&](TFrmBaseSaleEditGoods *e) {
                withPhoto(e);
                e->ClearPhoto();
            });
            w.NewLine();
            QCOMPARE(photos(), before);
            // The line itself stays, but must not keep the name of a photo that has been removed.
            QVERIFY(w.lines()->value(QStringLiteral("VIPImage")).isNull());
            // Two lines photographed within one second keep two photos.
            nextLine(prompts, QStringLiteral("G01"), withPhoto);
            nextLine(prompts, QStringLiteral("G02"), withPhoto);
            w.NewLine();
            w.NewLine();
            // Both photos are taken from the same picture, so if their file names clashed, one
            // file would replace the other and only one would be added here.
            QCOMPARE(photos().size(), before.size() + 2);
            // A line deleted takes its photo along.
            w.lines()->setCurrentRow(2);
            // Row 0 is the line whose photo was cleared, rows 1 and 2 have one each, so row 2 is
            // the G02 line. Its photo name is read now because the row is gone after the deletion.
            const QString deleted = client::asText(w.lines()->value(QStringLiteral("VIPImage")));
            w.DeleteLine();
            QCOMPARE(photos().size(), before.size() + 1);
            QVERIFY(!photos().contains(deleted + QStringLiteral(".bmp")));
            // Closing a bill with lines asks first; No keeps it open with its lines and photos.
            prompts.clear();
            // No answer has been queued for this question, and it then counts as No.
            w.reject();
            QCOMPARE(prompts.texts(), QStringList{"2172"});
            QVERIFY(w.isVisible());
            QCOMPARE(photos().size(), before.size() + 1);
            // The bill closed unsaved.
            prompts.answer(true);
            // This time a Yes is queued, so the window closes and the remaining photo has to go
            // with it.
            w.reject();
            QVERIFY(!w.isVisible());
        }
        QCOMPARE(photos(), before);
        QCOMPARE(balance(key), cur("100"));
        // No number was taken: the series goes on without a gap.
        QCOMPARE(lastBillNumber(), numbers);
    }

    // A line of a bill not yet saved is corrected in place from the keys: Enter on it opens the line
    // editor with its values, what is confirmed replaces them; Del takes a line out. A stored bill
    // offers neither.
    void aLineOfAnUnsavedBillIsCorrectedFromTheKeys()
    {
        // No discount is given for this card; the expected total is worked out from the line's own
        // price and factor instead.
        const qint64 key = counter.addMember(QStringLiteral("W210"), StoredValueCard, QStringLiteral("500"));
        ScriptedPrompts prompts;
        const auto bill = newBill(key);
        TFrmBaseSaleEdit &w = *bill;
        nextLine(prompts, QStringLiteral("G01"));
        nextLine(prompts, QStringLiteral("G02"), [](TFrmBaseSaleEditGoods *e) {
            part<QLineEdit>(e, "edtColor")->setText(QStringLiteral("白"));
        });
        w.NewLine();
        w.NewLine();
        QCOMPARE(w.lines()->rowCount(), 2);
        // Read before the correction: only the amount and the colour are to change, so the new
        // total must come from this same price and factor.
        const Currency price = client::asMoney(w.lines()->valueAt(1, w.lines()->fieldIndex(QStringLiteral("YPrice"))));
        const Currency discount = client::asMoney(w.lines()->valueAt(1, w.lines()->fieldIndex(QStringLiteral("DisCount"))));

        QString colourShown;
        // Only the line editor is queued, no picker: Enter has to go straight to the line and not
        // ask for the item again.
        prompts.onDialog(QStringLiteral("FrmBaseSaleEditGoods"), [&](QDialog *d) {
            auto *e = static_cast<TFrmBaseSaleEditGoods *>(d);
            // Read before it is overwritten, as proof that the editor opened with the values of
            // this line and not empty.
            colourShown = part<QLineEdit>(e, "edtColor")->text();
            part<QSpinBox>(e, "edtAmount")->setValue(3);
            part<QLineEdit>(e, "edtColor")->setText(QStringLiteral("黑"));
            e->Confirm();
            return e->Accepted ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        DataGrid *lines = w.grid();
        w.activateWindow();
        lines->setFocus();
        // The grid's columns need not stand in the order of the data set's fields, so the column
        // is looked up by field name.
        lines->setCurrentIndex(lines->model()->index(1, lines->modelColumn(QStringLiteral("G_Name"))));
        // The dialog is handled within the key press, so the line is already corrected when this
        // returns.
        QTest::keyClick(lines, Qt::Key_Return);
        QCOMPARE(colourShown, QStringLiteral("白"));
        QCOMPARE(w.lines()->rowCount(), 2);
        // The correction replaces the line where it stands: no row is added and the cursor stays
        // on it.
        QCOMPARE(w.lines()->currentRow(), 1);
        QCOMPARE(client::asMoney(w.lines()->value(QStringLiteral("Amount"))), cur("3"));
        QCOMPARE(client::asText(w.lines()->value(QStringLiteral("CColor"))), QStringLiteral("黑"));
        QCOMPARE(client::asMoney(w.lines()->value(QStringLiteral("Total"))), counter::lineTotal(price, cur("3"), discount));

        // Row 0 is the untouched G01 line. What remains to be saved is the corrected line alone,
        // so one stored row is expected.
        lines->setCurrentIndex(lines->model()->index(0, lines->modelColumn(QStringLiteral("G_Name"))));
        QTest::keyClick(lines, Qt::Key_Delete);
        QCOMPARE(w.lines()->rowCount(), 1);

        QVERIFY(w.Save());
        const QString number = w.billNo();
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ? and Amount = 3 and CColor = '黑'"), {number}), 1);
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where YID = ?"), {number}), 1);
        // Stored: the keys change nothing.
        prompts.clear();
        lines->setFocus();
        QTest::keyClick(lines, Qt::Key_Return);
        QTest::keyClick(lines, Qt::Key_Delete);
        QVERIFY(prompts.dialogs.isEmpty());
        QCOMPARE(w.lines()->rowCount(), 1);
    }

    // What each mode of the line editor lets the operator change.
    void lineEditorModesLockWhatTheyMust_data()
    {
        QTest::addColumn<QString>("mode");
        // Names of the watched controls that stay usable. They must stand in the order of the
        // watched list in the test, because the two lists are compared element by element.
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<bool>("confirmShown");
        QTest::newRow("new line") << "new"
                                  << QStringList{"edtPrice", "edtAmount", "edtDiscount", "edtCH", "edtColor",
                                                 "bsSkinSpeedButton1"}
                                  << true;
        QTest::newRow("ready") << "ready" << QStringList{"edtCH"} << true;
        QTest::newRow("re-wash") << "rewash" << QStringList{"edtCH", "bsSkinMemo1"} << true;
        QTest::newRow("view") << "view" << QStringList{} << false;
    }
    void lineEditorModesLockWhatTheyMust()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, enabled);
        QFETCH(bool, confirmShown);
        ScriptedPrompts prompts;
        TFrmBaseSaleEditGoods e;
        e.GoodsID = QStringLiteral("G01");
        e.VipDiscount = cur("0.85");
        // The view row turns on ReadyMode as well. Since edtCH is open in ready mode but must be
        // closed here, this also shows that ViewMode wins.
        e.ReadyMode = mode == QLatin1String("ready") || mode == QLatin1String("view");
        e.RewashMode = mode == QLatin1String("rewash");
        e.ViewMode = mode == QLatin1String("view");
        // The figures agree with each other, 30 x 2 x 0.8 = 48, but the price differs from the 35
        // in the goods table. An editor that priced the line afresh would arrive at 56 and be
        // noticed.
        const QVariantMap stored = {{QStringLiteral("YPrice"), QVariant::fromValue(cur("30"))},
                                    {QStringLiteral("Amount"), QVariant::fromValue(cur("2"))},
                                    {QStringLiteral("DisCount"), QVariant::fromValue(cur("0.8"))},
                                    {QStringLiteral("Total"), QVariant::fromValue(cur("48"))},
                                    {QStringLiteral("CH"), QStringLiteral("77")},
                                    {QStringLiteral("CColor"), QStringLiteral("黑色")},
                                    {QStringLiteral("Remark"), QStringLiteral("旧备注")}};
        if (mode != QLatin1String("new"))
            e.fillFromLine(stored);
        e.show();
        const QStringList watched = {"edtPrice", "edtAmount", "edtDiscount", "edtCH", "edtColor", "bsSkinMemo1",
                                     "bsSkinSpeedButton1"};
        QStringList on;
        // Asked relative to the editor: a control inside a disabled panel counts as disabled,
        // whatever the state of anything outside the window.
        for (const QString &name : watched)
            if (e.findChild<QWidget *>(name)->isEnabledTo(&e))
                on << name;
        QCOMPARE(on, enabled);
        // Relative to the editor as well, so the result is the button's own state and does not
        // depend on the window really being on screen.
        QCOMPARE(part<QPushButton>(&e, "sptOK")->isVisibleTo(&e), confirmShown);
        const QVariantMap line = e.lineValues();
        if (mode == QLatin1String("new")) {
            // The item's price at the member's factor.
            QCOMPARE(line.value(QStringLiteral("YPrice")).value<Currency>(), cur("35"));
            QCOMPARE(line.value(QStringLiteral("DisCount")).value<Currency>(), cur("0.85"));
            // One piece at 35 x 0.85.
            QCOMPARE(line.value(QStringLiteral("Total")).value<Currency>(), cur("29.75"));
        } else {
            // A filled line keeps its amounts, whatever the item's price is now.
            for (const char *field : {"YPrice", "Amount", "DisCount", "Total"})
                QCOMPARE(line.value(QLatin1String(field)).value<Currency>(), stored.value(QLatin1String(field)).value<Currency>());
            // The garment's own remark, which a re-wash may change; the bill's remark is not here.
            QCOMPARE(line.value(QStringLiteral("Remark")).toString(), QStringLiteral("旧备注"));
            QVERIFY(!line.contains(QStringLiteral("MRemark")));
        }
        // Called directly, past the button. In view mode the button is hidden, and Confirm()
        // itself must refuse too.
        e.Confirm();
        QCOMPARE(e.Accepted, confirmShown);
    }

    void quantityBelowOneAndLongTextsAreRefused_data()
    {
        QTest::addColumn<int>("amount");
        QTest::addColumn<int>("tagLength");
        QTest::addColumn<QString>("discount");
        // The start of the expected message. An empty text means the line is accepted without a
        // word.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("total");
        QTest::newRow("zero") << 0 << 4 << "" << "2078" << "0";
        // The box stops at 0: a negative amount would give a count card its uses back.
        QTest::newRow("negative is held at zero") << -1 << 4 << "" << "2078" << "0";
        // 50 characters pass and 51 do not; these two rows pin the limit from both sides.
        QTest::newRow("tag number at its length") << 1 << 50 << "" << "" << "35";
        QTest::newRow("tag number too long") << 1 << 51 << "" << "2083" << "35";
        // 3 x 35 x 0.3333 = 34.9965: the total keeps four decimals and is not rounded to cents.
        QTest::newRow("a third as discount") << 3 << 4 << "0.3333" << "" << "34.9965";
        // A factor that is refused gives a total of 0, not the price multiplied by it.
        QTest::newRow("discount above 1") << 1 << 4 << "1.5" << "2125" << "0";
        QTest::newRow("discount not a number") << 1 << 4 << "0.8.5" << "2121" << "0";
    }
    void quantityBelowOneAndLongTextsAreRefused()
    {
        QFETCH(int, amount);
        QFETCH(int, tagLength);
        QFETCH(QString, discount);
        QFETCH(QString, message);
        QFETCH(QString, total);
        ScriptedPrompts prompts;
        TFrmBaseSaleEditGoods e;
        e.GoodsID = QStringLiteral("G01");
        e.show();
        part<QSpinBox>(&e, "edtAmount")->setValue(amount);
        // An empty column leaves the box as the editor filled it. VipDiscount is not set in this
        // test, and those rows expect the full price of 35.
        if (!discount.isEmpty())
            part<QLineEdit>(&e, "edtDiscount")->setText(discount);
        // Longer than the box takes by typing, as a picker or a paste may give it.
        part<QLineEdit>(&e, "edtCH")->setMaxLength(100);
        // A character that takes three bytes in UTF-8, so a check that counted bytes would refuse
        // the row with 50.
        part<QLineEdit>(&e, "edtCH")->setText(QString(tagLength, QChar(u'号')));
        // Checked before Confirm(), since the total has to follow the typing and not wait for the
        // confirmation.
        QCOMPARE(e.total(), *Currency::parse(total));
        e.Confirm();
        // Exactly one message for a refusal, so two checks must not both speak up about the same
        // line.
        QCOMPARE(prompts.texts().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(prompts.texts().first().startsWith(message), qPrintable(prompts.texts().first()));
        QCOMPARE(e.Accepted, message.isEmpty());
    }

    void aStoredBillIsShownAndStoresNothingTyped()
    {
        const qint64 key = counter.addMember(QStringLiteral("W300"), StoredValueCard, QStringLiteral("100"));
        ScriptedPrompts prompts;
        QString number;
        {
            // The bill is stored in a window of its own that is destroyed before the viewing
            // starts, so what is shown later can only come from the server.
            const auto bill = newBill(key);
            TFrmBaseSaleEdit &w = *bill;
            nextLine(prompts, QStringLiteral("G02"));
            w.NewLine();
            part<QLineEdit>(&w, "edtRemark")->setText(QStringLiteral("原备注"));
            QVERIFY(w.Save());
            number = w.billNo();
        }
        const qint64 lines = lineCount();
        prompts.clear();
        TFrmBaseSaleEdit w;
        // MemberKey is left unset on purpose: the window has to find the member through the bill.
        w.BillYID = number;
        w.setTag(0);
        w.show();
        QVERIFY(w.isViewOnly());
        QVERIFY(part<QLabel>(&w, "lblReadOnly")->isVisibleTo(&w));
        // The bill's member, found by its lines, and the bill's own values.
        QCOMPARE(part<QLineEdit>(&w, "edtP_VIP")->text(), QStringLiteral("W300"));
        QCOMPARE(part<QLineEdit>(&w, "edtRemark")->text(), QStringLiteral("原备注"));
        QCOMPARE(w.billNo(), number);
        for (const char *name : {"sptNew", "sptDelete", "sptOK"})
            QVERIFY(!part<QPushButton>(&w, name)->isEnabled());
        QVERIFY(!part<QLineEdit>(&w, "edtRemark")->isEnabled());
        // setText() works on a disabled box, and the calls after it bypass the disabled buttons.
        // This tests the methods' own guards and not just the state of the controls.
        part<QLineEdit>(&w, "edtRemark")->setText(QStringLiteral("改过的备注"));
        w.NewLine();
        w.DeleteLine();
        QVERIFY(!w.Save());
        // The refusals are silent: neither a dialog nor a message appears.
        QVERIFY(prompts.dialogs.isEmpty());
        QVERIFY(prompts.messages.isEmpty());
        QCOMPARE(lineCount(), lines);
        QCOMPARE(w.lines()->rowCount(), 1);
        QCOMPARE(counter.value(QStringLiteral("select MRemark from D_YW where YID = ?"), {number}).toString(),
                 QStringLiteral("原备注"));
        // Only the first save was charged: 100 less 18.
        QCOMPARE(balance(key), cur("82"));
        // Viewing prints from the same templates.
        qint64 printedFrom = 0;
        // Rejected without printing anything; the template number is all that is needed here.
        prompts.onDialog(QStringLiteral("FrmPrintDesign"), [&](QDialog *d) {
            printedFrom = static_cast<TFrmPrintDesign *>(d)->templateNumber();
            return int(QDialog::Rejected);
        });
        w.Print();
        QCOMPARE(printedFrom, qint64(883002));
    }

    // A bill looked at again prints the card as that bill left it; the bill is dated by its save
    // and keeps what the counter took for it.
    void aBillPrintedAgainShowsTheCardAsTheBillLeftIt_data()
    {
        QTest::addColumn<bool>("payAtPickUp");
        QTest::addColumn<QString>("balanceAfter");
        QTest::addColumn<QString>("taken");
        // The bill costs 18 and the card starts with 200. Paid at once it leaves 182 and 18 is
        // taken; paid at pick-up the card stays at 200 and nothing is taken yet.
        QTest::newRow("paid from the card") << false << "182.00" << "18";
        QTest::newRow("paid at pick-up") << true << "200.00" << "0";
    }
    void aBillPrintedAgainShowsTheCardAsTheBillLeftIt()
    {
        QFETCH(bool, payAtPickUp);
        QFETCH(QString, balanceAfter);
        QFETCH(QString, taken);
        // Both data rows run against the same database, so each needs its own card number.
        const QString card = QStringLiteral("W5%1").arg(payAtPickUp ? 1 : 0);
        const qint64 key = counter.addMember(card, StoredValueCard, QStringLiteral("200"));
        ScriptedPrompts prompts;
        QString first;
        // Lies 86 seconds ahead, so a bill dated when its window was opened would not match. Whole
        // seconds allow an exact comparison with the value read back.
        const QDateTime savedAt = client::nowToTheSecond().addSecs(86);
        {
            const auto bill = newBill(key);
            nextLine(prompts, QStringLiteral("G02"));
            bill->NewLine();
            part<QCheckBox>(bill.get(), "bsSkinCheckRadioBox1")->setChecked(payAtPickUp);
            // The operator takes a while between opening the bill and saving it.
            client::setClock([savedAt] { return savedAt; });
            // The result is kept and checked only after the clock is back to normal. A failing
            // check here would leave the function and let the later tests run with a fixed clock.
            const bool saved = bill->Save();
            client::setClock({});
            QVERIFY(saved);
            first = bill->billNo();
        }
        QCOMPARE(counter.value(QStringLiteral("select YDate from D_YW where YID = ?"), {first}).toDateTime(), savedAt);
        QCOMPARE(counter.money(QStringLiteral("select SFTotal from D_YW where YID = ?"), {first}),
                 cur(taken.toLatin1().constData()));
        {
            // A later bill moves the card on.
            const auto bill = newBill(key);
            nextLine(prompts, QStringLiteral("G01"));
            bill->NewLine();
            QVERIFY(bill->Save());
        }
        // The second bill takes 35, which leaves 147 or 165. Both lie below 182, so the card as it
        // stands can no longer be mistaken for the balance the first bill has to print.
        QVERIFY(balance(key) < cur("182"));

        TFrmBaseSaleEdit w;
        w.BillYID = first;
        w.setTag(0);
        w.show();
        QString printed;
        prompts.onDialog(QStringLiteral("FrmPrintDesign"), [&](QDialog *d) {
            auto *print = static_cast<TFrmPrintDesign *>(d);
            // The A5 template is the one read for its Balance item. If it cannot be prepared, the
            // text stays empty and the comparison below fails.
            if (print->selectTemplate(QStringLiteral("洗衣单A5")) && print->previewSelected())
                printed = print->preparedReport().itemsOf(QLatin1String("Balance")).value(0)->text();
            return int(QDialog::Rejected);
        });
        w.Print();
        // The figure comes from the time of the bill, while the window, checked next, shows the
        // card's present balance.
        QCOMPARE(printed, QStringLiteral("卡内余额: ") + balanceAfter);
        // The window itself still shows the card as it stands.
        QCOMPARE(part<QLineEdit>(&w, "edtVIPMoney")->text(), balance(key).toString(2));
    }

    void aShortBalanceOpensTheTopUpAndTheNextSaveGoesThrough()
    {
        // 10 on the card against a bill of 35.
        const qint64 key = counter.addMember(QStringLiteral("W400"), StoredValueCard, QStringLiteral("10"));
        ScriptedPrompts prompts;
        const auto bill = newBill(key);
        TFrmBaseSaleEdit &w = *bill;
        nextLine(prompts, QStringLiteral("G01"));
        w.NewLine();
        // Standing in for the operator's top-up at the window that opens.
        prompts.onDialog(QStringLiteral("FrmBaseVIPMoney"), [&](QDialog *d) {
            // The money is added only if the window opens with this tag. With any other tag the
            // balance stays at 10 and the checks for 60 fail.
            if (d->property("tag").toInt() == 3005)
                counter.run(QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 50 where Aut_ID = ?"), {key});
            return int(QDialog::Accepted);
        });
        // Clears what was recorded, not what is queued: the top-up handler above still answers
        // during the save.
        prompts.clear();
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2036"});
        QVERIFY(prompts.dialogs.contains(QStringLiteral("FrmBaseVIPMoney")));
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where VIPAut_ID = ?"), {key}), 0);
        // The window and its lines show the new balance; the bill still waits for its save.
        QCOMPARE(part<QLineEdit>(&w, "edtVIPMoney")->text(), QStringLiteral("60.00"));
        // The lines carry a copy of the balance, which must be refreshed together with the
        // window's own box.
        QCOMPARE(w.lines()->value(QStringLiteral("VIPMoney")).value<Currency>(), cur("60"));
        prompts.clear();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        // 10 + 50 - 35: charged once, although Save() was called twice.
        QCOMPARE(balance(key), cur("25"));
    }

    void refusedBillsStoreNothing_data()
    {
        QTest::addColumn<QString>("remark");
        // A negative value closes the shift for this row; 0 leaves the one set by init().
        QTest::addColumn<qint64>("shiftOverride");
        QTest::addColumn<QString>("message");
        QTest::newRow("remark too long") << QString(51, QChar(u'急')) << qint64(0) << "2083";
        QTest::newRow("no shift open") << QStringLiteral("加急") << qint64(-1) << "2060";
    }
    void refusedBillsStoreNothing()
    {
        QFETCH(QString, remark);
        QFETCH(qint64, shiftOverride);
        QFETCH(QString, message);
        if (shiftOverride < 0)
            counter.pub->BCAut_ID = -1;
        // The message code is made part of the card number, which gives each data row a member of
        // its own.
        const qint64 key = counter.addMember(QStringLiteral("W5%1").arg(message), StoredValueCard, QStringLiteral("100"));
        ScriptedPrompts prompts;
        const auto bill = newBill(key);
        TFrmBaseSaleEdit &w = *bill;
        nextLine(prompts, QStringLiteral("G02"));
        w.NewLine();
        // Raised so the box does not cut the remark short and the check made by the save is really
        // reached.
        part<QLineEdit>(&w, "edtRemark")->setMaxLength(100);
        part<QLineEdit>(&w, "edtRemark")->setText(remark);
        prompts.clear();
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{message});
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where VIPAut_ID = ?"), {key}), 0);
        QCOMPARE(balance(key), cur("100"));
        // After a refusal the bill stays open for editing, so the operator can correct it and save
        // again.
        QVERIFY(!w.isViewOnly());
    }

    void aCashBillWaitsForTheTenderPad()
    {
        // Switches on the tender pad that Save() opens for such a bill.
        counter.pub->bGathReturn = true;
        const qint64 key = counter.addMember(QStringLiteral("W600"), QStringLiteral("折扣卡"), QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("Discount"), 0.8}});
        ScriptedPrompts prompts;
        const auto bill = newBill(key);
        TFrmBaseSaleEdit &w = *bill;
        nextLine(prompts, QStringLiteral("G01"));
        w.NewLine();
        QList<Currency> asked;
        auto pad = [&](const char *tendered) {
            // The text is captured by value because the parameter of the outer lambda is gone when
            // the dialog opens. The list outlives both and is taken by reference.
            prompts.onDialog(QStringLiteral("FrmGathReturn"), [&asked, tendered](QDialog *d) {
                auto *p = static_cast<TFrmGathReturn *>(d);
                asked << p->TenderAmount;
                // The whole amount is passed in one call. Paid is then decided by Confirm(), not
                // by the test.
                p->pressKey(QLatin1String(tendered));
                p->Confirm();
                return p->Paid ? int(QDialog::Accepted) : int(QDialog::Rejected);
            });
        };
        // Too little tendered: the pad stays unpaid and nothing is stored.
        pad("20");
        QVERIFY(!w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from D_YW where VIPAut_ID = ?"), {key}), 0);
        pad("50");
        QVERIFY(w.Save());
        counter.pub->bGathReturn = false;
        // 35 x 0.8 = 28, asked for again in full at the second attempt: the 20 offered first is
        // not counted.
        QCOMPARE(asked, (QList<Currency>{cur("28"), cur("28")}));
        // The turnover went up by one bill only, so the refused attempt left no trace on the card
        // either.
        QCOMPARE(counter.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {key}), cur("28"));
        QCOMPARE(balance(key), cur("0"));
    }

    // Last: the server dies after the bill reached it. Nobody knows whether it was stored, so the
    // operator is told so, the bill is not sent again and its photo stays.
    void aBillWithoutAnswerIsNotSentAgainAndKeepsItsPhoto()
    {
        // The server stops answering at the tender pad: after the card's checks, before the bill.
        counter.pub->bGathReturn = true;
        const qint64 key = counter.addMember(QStringLiteral("W700"), QStringLiteral("折扣卡"), QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("Discount"), 1.0}});
        const QStringList before = photos();
        ScriptedPrompts prompts;
        {
            const auto bill = newBill(key);
            TFrmBaseSaleEdit &w = *bill;
            nextLine(prompts, QStringLiteral("G01"), [this](TFrmBaseSaleEditGoods *e) { QVERIFY(e->takePhotoFrom(bitmap)); });
            w.NewLine();
            QCOMPARE(photos().size(), before.size() + 1);
            prompts.clear();
            bool frozen = false;
            std::thread killer;
            // The thread gets a plain number, because the process object belongs to the main
            // thread and must not be touched from another one.
            const qint64 pid = counter.server.process().processId();
            prompts.onDialog(QStringLiteral("FrmGathReturn"), [this, &frozen, &killer, pid](QDialog *d) {
                auto *p = static_cast<TFrmGathReturn *>(d);
                p->pressKey(QLatin1String("100"));
                p->Confirm();
                // Comes after the payment is confirmed, so Save() goes on and sends its bill to a
                // server that no longer answers.
                frozen = counter.server.freeze();
                // Needs a thread of its own, as the main thread is inside Save() waiting for the
                // answer. The delay lets the bill go out first; then SIGKILL, which a process
                // cannot catch, breaks the connection without a reply.
                killer = std::thread([pid] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    ::kill(pid_t(pid), SIGKILL);
                });
                return p->Paid ? int(QDialog::Accepted) : int(QDialog::Rejected);
            });
            QVERIFY(!w.Save());
            // Shows that the pad was opened and the thread started; join() on a thread that never
            // started would throw.
            QVERIFY(killer.joinable());
            killer.join();
            counter.pub->bGathReturn = false;
            QVERIFY(frozen);
            // Lets the process object notice the death of its server before the test goes on.
            counter.server.process().waitForFinished(10000);
            QVERIFY(prompts.texts().contains(client::saveOutcomeUnknownText()));
            // View-only although the save failed: the bill may already be stored, and sending it
            // again could charge the customer twice.
            QVERIFY(w.isViewOnly());
            QVERIFY(!part<QPushButton>(&w, "sptOK")->isEnabled());
            prompts.clear();
            QVERIFY(!w.Save());
            // The second Save() returns false without the message about an unknown outcome, so it
            // gave up before sending anything.
            QVERIFY(!prompts.texts().contains(client::saveOutcomeUnknownText()));
            w.reject();
        }
        // Other than with an abandoned bill, closing the window keeps the photo, because a stored
        // row may refer to it.
        QCOMPARE(photos().size(), before.size() + 1);
    }
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestBillWindows)
#include "tst_billwindows.moc"
