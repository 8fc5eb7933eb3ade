/*
 * Drives the member top-up window through its own widgets against a running server, then reads the
 * database back, so a case can compare what the operator sees with what was stored. One fixture is
 * started for the whole class and its session is reset before each test. A case adds a member with
 * an opening balance, sets MemberKey before show(), enters an amount and calls Save().
 * ScriptedPrompts stands in for the operator: it answers dialogs through registered handlers and
 * records message codes in texts() and dialog names in dialogs, which the cases compare exactly to
 * prove that nothing else popped up.
 */
#include "CounterFixture.h"

#include "client/app/UMain.h"
#include "client/core/ClientValues.h"
#include "client/member/UBaseVIPMoney.h"
#include "client/printing/UPrintDesign.h"
#include "common/Currency.h"

#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace member;

namespace {

// The text must be a valid amount, because the parse result is dereferenced directly. Comparing as
// Currency keeps the checks independent of how many decimals are written.
Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

// Selecting everything first makes the typed text replace the old content instead of being added
// to it. Real key clicks are used because setText() does not emit textEdited and would bypass the
// validator an operator's typing goes through.
void type(QWidget *window, const char *box, const QString &text)
{
    auto *edit = child<QLineEdit>(window, box);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// An empty result means that the text could not be read, for example because pdftotext is not
// installed, so callers must skip their text checks then rather than fail. The KC normalization
// folds compatibility characters, which PDF extraction can produce, into the ordinary ones the
// tests search for.
QString pdfText(const QString &pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

} // namespace

// The top-up window over a real server: what one save stores, the checks before it, the receipt,
// and two stations topping up one card.
class TestTopUpWindow : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    // The last number taken from a numbering series of this station (0 before the first).
    qint64 lastNumber(const char *series)
    {
        // A series without a row gives 0. Callers take the value before and after an action and
        // compare the two, because earlier tests draw numbers from the same database.
        DataPacket p;
        QString error;
        if (!counter.dm->DBDitCon.query(QStringLiteral("select LastID from Dit_BillID where TableName = ?"),
                                        {QLatin1String(series)}, &p, &error))
            qWarning().noquote() << error;
        return p.rows.isEmpty() ? 0 : p.rows.first().value(0).toLongLong();
    }

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them has to check that the
    // server is up.
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { counter.stop(); }
    // Runs before every test function and every data row. Tests change the session freely, such as
    // the shift or the points rule, and the next one depends on this reset:
    // negativeTopUpLowersTheBalance expects no points although earlier tests switched them on.
    void init() { counter.resetSession(); }

    void saveStoresMovementPointsAndBalanceAndPrintsTheReceipt()
    {
        const qint64 key = counter.addMember(QStringLiteral("T100"), StoredValueCard, QStringLiteral("100"));
        // Makes top-ups earn points, one for every 8 paid. A payment of 100 does not divide evenly
        // by 8, so the test also proves that the fraction is kept.
        counter.pub->CHRecordType = 1;
        counter.pub->RecordMoney = 8;
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("receipt.pdf"));
        ScriptedPrompts prompts;
        qint64 printedFrom = 0;
        QStringList printed;
        // Plays the operator in the receipt dialog, which opens during the save, as the test never
        // calls Print(). If the template is not found or the preview fails, printed stays empty
        // and the comparison further down fails. The texts are taken from the prepared report
        // before printing, so they can be checked without any PDF tool.
        prompts.onDialog(QStringLiteral("FrmPrintDesign"), [&](QDialog *d) {
            auto *print = static_cast<TFrmPrintDesign *>(d);
            printedFrom = print->templateNumber();
            if (print->selectTemplate(QStringLiteral("充值小票")) && print->previewSelected()) {
                for (const char *item : {"No", "Member", "After"})
                    printed << print->preparedReport().itemsOf(QLatin1String(item)).value(0)->text();
                print->printSelected();
            }
            return int(QDialog::Accepted);
        });
        // The print dialog is answered by the handler registered under an empty name. Any other
        // dialog that ends up here is rejected.
        prompts.onDialog(QString(), [&](QDialog *d) {
            auto *dialog = qobject_cast<QPrintDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            // Sending the output to a PDF file in the temporary directory lets the test run
            // without a physical printer.
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            dialog->hide();
            return int(QDialog::Accepted);
        });

        TFrmBaseVIPMoney w;
        // The key must be set before show(), since the checks straight after it expect the balance
        // and card number to be filled in already.
        w.MemberKey = key;
        w.setTag(3005);
        w.show();
        QCOMPARE(child<QLineEdit>(&w, "edtVIPMoney")->text(), QStringLiteral("100.00"));
        QCOMPARE(child<QLineEdit>(&w, "edtP_VIP")->text(), QStringLiteral("T100"));
        // The number comes with the save.
        QVERIFY(child<QLineEdit>(&w, "edtPYID")->text().isEmpty());
        // The amount paid is copied to the amount credited; the credited amount may then differ.
        type(&w, "edtP_Money", QStringLiteral("100"));
        QCOMPARE(child<QLineEdit>(&w, "edtSJMoney")->text(), QStringLiteral("100.00"));
        // Paid and credited amounts now differ on purpose, so the checks below can tell them
        // apart: the balance grows by the credited amount, 100 + 110 = 210, while points come from
        // the paid one, 100 / 8 = 12.5.
        type(&w, "edtSJMoney", QStringLiteral("110"));
        // The top-up report titles the amount credited as this window does.
        DataPacket title;
        QVERIFY(counter.dm->DBDitCon.query(QStringLiteral("select FileTitle from dit_Grid where TableName = 'FrmRep504' "
                                                          "and FileName = 'SJMoney'"), {}, &title));
        QCOMPARE(title.rows.value(0).value(0).toString(), child<QLabel>(&w, "lblSJMoney")->text());
        QVERIFY(w.Save());
        // Exactly one message is expected for a successful save.
        QCOMPARE(prompts.texts(), QStringList{"1029"});

        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("210"));
        // Points follow the amount paid: 100 / 8.
        QCOMPARE(counter.money(QStringLiteral("select VIPRecord from P_VIP where Aut_ID=?"), {key}), cur("12.5"));
        // Nothing has been redeemed yet, so the points still available equal the points earned.
        QCOMPARE(counter.money(QStringLiteral("select VIPNoRecord from P_VIP where Aut_ID=?"), {key}), cur("12.5"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 1);
        QCOMPARE(counter.money(QStringLiteral("select TotalMoney from P_VIPMoney where PAut_ID=?"), {key}), cur("210"));
        // In a movement row VIPMoney is the balance before the top-up and TotalMoney the balance
        // after it. Here 100 happens to equal the amount paid as well;
        // twoStationsOnOneCardNeitherIsLost separates the two with 150 and 180.
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIPMoney where PAut_ID=?"), {key}), cur("100"));
        QCOMPARE(counter.value(QStringLiteral("select BCAut_ID from P_VIPMoney where PAut_ID=?"), {key}).toLongLong(), qint64(counter.pub->BCAut_ID));
        QCOMPARE(counter.money(QStringLiteral("select P_Record from P_VIPRecord where PAut_ID=?"), {key}), cur("12.5"));
        QCOMPARE(counter.value(QStringLiteral("select PRemark from P_VIPRecord where PAut_ID=?"), {key}).toString(),
                 TopUpPointsRemark);

        // The window shows what was stored and takes no second save.
        QCOMPARE(child<QLineEdit>(&w, "edtVIPMoney")->text(), QStringLiteral("210.00"));
        QVERIFY(!child<QPushButton>(&w, "btnOk")->isEnabled());
        QVERIFY(!child<QLineEdit>(&w, "edtP_Money")->isEnabled());
        // Save() has to refuse by itself, because calling it directly does not pass through the
        // disabled button. The row count below confirms that no second movement was written.
        QVERIFY(!w.Save());
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 1);

        QCOMPARE(printedFrom, qint64(883005));
        // The number is read from the stored row and then compared with the window and the
        // receipt, so all three must carry the same one.
        const QString movementNo = counter.value(QStringLiteral("select PYID from P_VIPMoney where PAut_ID=?"), {key}).toString();
        QCOMPARE(child<QLineEdit>(&w, "edtPYID")->text(), movementNo);
        QCOMPARE(printed, (QStringList{QStringLiteral("单号: ") + movementNo, QStringLiteral("会员: T100"),
                                       QStringLiteral("当前余额: 210.00")}));
        QVERIFY(QFileInfo(pdf).size() > 0);
        const QString text = pdfText(pdf);
        // Without extracted text only the file size check above applies.
        if (!text.isEmpty()) {
            QVERIFY2(text.contains(QStringLiteral("会员充值凭证")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("210")), qPrintable(text));
        }
    }

    void checksComeFirstAndStoreNothing_data()
    {
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("shiftOperator");   // -1 none, 0 this operator, 1 another one
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pointsLeft");      // >= 0: top-ups earn points; the card earned 100, this many are left
        // The first rows are wrong in more than one way, which fixes the order of the checks. A
        // count card with amount 0 and no shift reports the card type, 2077; a stored value card
        // with the same amount and no shift reports the amount, 2041, and not the shift, 2060.
        QTest::newRow("count card, before anything else") << QString(CountCard) << "0" << -1 << "2077" << -1;
        QTest::newRow("amount zero") << QString(StoredValueCard) << "0" << -1 << "2041" << -1;
        QTest::newRow("no amount typed") << QString(StoredValueCard) << "" << 0 << "2041" << -1;
        QTest::newRow("no shift on this station") << QString(StoredValueCard) << "50" << -1 << "2060" << -1;
        QTest::newRow("shift of another operator") << QString(StoredValueCard) << "50" << 1 << "2061" << -1;
        // What is typed is the amount or nothing: never another number made of its digits.
        // The hint of a whole amount shows a whole amount: what it says and what it takes agree.
        QTest::newRow("letters and an exponent") << QString(StoredValueCard) << "-50abc1e20" << 0 << "2173" << -1;
        // Dropping the point would turn 100.50 into 10050, so the fraction must be refused rather
        // than cleaned up.
        QTest::newRow("a fraction of a whole amount") << QString(StoredValueCard) << "100.50" << 0 << "2122" << -1;
        QTest::newRow("full-width fraction") << QString(StoredValueCard) << "１００．５" << 0 << "2122" << -1;
        // A correction may lower the balance to 0, never below it.
        QTest::newRow("correction below zero") << QString(StoredValueCard) << "-101" << 0 << "2126" << -1;
        // When top-ups earn points, a correction takes its points back: never more than are left.
        QTest::newRow("correction of points already redeemed") << QString(StoredValueCard) << "-50" << 0 << "2185" << 0;
        // With 49 points left the correction is refused just as with 0: the points are not taken
        // back in part.
        QTest::newRow("correction of points partly redeemed") << QString(StoredValueCard) << "-50" << 0 << "2185" << 49;
    }
    void checksComeFirstAndStoreNothing()
    {
        QFETCH(QString, cardType);
        QFETCH(QString, amount);
        QFETCH(int, shiftOperator);
        QFETCH(QString, message);
        QFETCH(int, pointsLeft);
        // The function runs once per data row against the same database, so the counter gives each
        // row its own card number: CHK1, CHK2 and so on.
        static int n = 0;
        const qint64 key = counter.addMember(QStringLiteral("CHK%1").arg(++n), cardType, QStringLiteral("100"));
        if (pointsLeft >= 0) {
            counter.pub->CHRecordType = 1;
            // Used and remaining points always add up to the 100 earned. For pointsLeft 49 this
            // writes 51 used and 49 left.
            counter.run(QStringLiteral("update P_VIP set VIPRecord = 100, VIPUseRecord = ?, VIPNoRecord = ? where Aut_ID = ?"),
                        {100 - pointsLeft, pointsLeft, key});
        }
        // Translates the data column into the shift's operator: -1 stays -1 for no shift, 0 gives
        // the current operator's own id, and 1 gives the id after it, which is somebody else.
        counter.pub->BCuAut_ID = shiftOperator < 0 ? -1 : counter.pub->UserAut_ID + shiftOperator;
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.setTag(3005);
        w.show();
        // insert() puts the whole text in at once, like a paste, whereas key clicks would send it
        // one character at a time. An empty amount leaves the box untouched.
        if (!amount.isEmpty())
            child<QLineEdit>(&w, "edtP_Money")->insert(amount);
        QVERIFY(!w.Save());
        // Only the first failing check may report; a second message would break this comparison.
        QCOMPARE(prompts.texts(), QStringList{message});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 0);
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("100"));
        // After a refusal the button stays usable, so the operator can correct the entry and try
        // again.
        QVERIFY(child<QPushButton>(&w, "btnOk")->isEnabled());
    }

    void negativeTopUpLowersTheBalance()
    {
        const qint64 key = counter.addMember(QStringLiteral("NEG1"), StoredValueCard, QStringLiteral("100"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.show();
        // Only the paid amount is typed. The credited amount follows it, sign included, which is
        // why SJMoney is expected to be -50 below.
        type(&w, "edtP_Money", QStringLiteral("-50"));
        QVERIFY(w.Save());
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("50"));
        QCOMPARE(counter.money(QStringLiteral("select TotalMoney from P_VIPMoney where PAut_ID=?"), {key}), cur("50"));
        QCOMPARE(counter.money(QStringLiteral("select SJMoney from P_VIPMoney where PAut_ID=?"), {key}), cur("-50"));
        // No points by top-up: no points row, points unchanged.
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPRecord where PAut_ID=?"), {key}), 0);

        // The rest of the balance can be taken off, down to exactly 0.
        TFrmBaseVIPMoney rest;
        // A new window is needed because one that has saved takes no second save. It reads the
        // balance of 50 left by the first, and 50 - 50 = 0 is the lowest balance allowed.
        rest.MemberKey = key;
        rest.show();
        type(&rest, "edtP_Money", QStringLiteral("-50"));
        QVERIFY(rest.Save());
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("0"));
    }

    // The operator takes a while between opening the window and saving: the movement is dated by
    // the save.
    void aTopUpIsDatedByItsSave()
    {
        const qint64 key = counter.addMember(QStringLiteral("WHEN1"), StoredValueCard, QStringLiteral("0"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.show();
        type(&w, "edtP_Money", QStringLiteral("50"));
        // The 95 seconds set the save time clearly apart from the time the window was opened.
        // Whole seconds are used so that the value can be compared exactly after it has been
        // stored and read back.
        const QDateTime savedAt = client::nowToTheSecond().addSecs(95);
        client::setClock([savedAt] { return savedAt; });
        // The result is kept and checked only after the clock is restored. QVERIFY returns from
        // the function on failure, so checking at once could leave the shifted clock in place for
        // the tests that follow.
        const bool saved = w.Save();
        client::setClock({});
        QVERIFY(saved);
        QCOMPARE(counter.value(QStringLiteral("select P_Date from P_VIPMoney where PAut_ID=?"), {key}).toDateTime(), savedAt);
    }

    void twoStationsOnOneCardNeitherIsLost()
    {
        const qint64 key = counter.addMember(QStringLiteral("BOTH"), StoredValueCard, QStringLiteral("100"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney first, second;
        // Two windows in one process play the two stations. Both are shown before either saves, so
        // both have read a balance of 100.
        for (TFrmBaseVIPMoney *w : {&first, &second}) {
            w->MemberKey = key;
            w->setTag(3005);
            w->show();
        }
        // The first save makes the balance 100 + 50 = 150. The second window still counts from
        // 100, and storing its 100 + 30 = 130 would wipe out the first top-up.
        type(&first, "edtP_Money", QStringLiteral("50"));
        type(&second, "edtP_Money", QStringLiteral("30"));
        QVERIFY(first.Save());
        // The second read the balance before the first stored its top-up: it fails and stores
        // nothing, then shows the balance as it is now with the amount still entered.
        QVERIFY(!second.Save());
        QCOMPARE(prompts.texts(), (QStringList{"1029", "1030"}));
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("150"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 1);
        QCOMPARE(child<QLineEdit>(&second, "edtVIPMoney")->text(), QStringLiteral("150.00"));
        QCOMPARE(child<QLineEdit>(&second, "edtP_Money")->text(), QStringLiteral("30.00"));

        // Saving again goes onto the new balance.
        prompts.clear();
        // The failed save refreshed the balance, so the same entry now gives 150 + 30 = 180
        // without being typed again.
        QVERIFY(second.Save());
        QCOMPARE(prompts.texts().value(0), QStringLiteral("1029"));
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("180"));
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 2);
        // The newest movement comes first in this order, so the check looks at the second
        // station's row: 150 before it and 180 after it.
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIPMoney where PAut_ID=? order by Aut_ID desc"), {key}),
                 cur("150"));
        QCOMPARE(counter.money(QStringLiteral("select TotalMoney from P_VIPMoney where PAut_ID=? order by Aut_ID desc"), {key}),
                 cur("180"));
    }

    // Points changed elsewhere (a redemption) do not fail a top-up that earns none: it neither
    // reads nor writes them.
    void pointsChangedElsewhereDoNotFailATopUpWithoutPoints()
    {
        const qint64 key = counter.addMember(QStringLiteral("PTS1"), StoredValueCard, QStringLiteral("10"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.show();
        type(&w, "edtP_Money", QStringLiteral("5"));
        // The points change after the window has loaded the member, so a save that compared or
        // wrote back points would either fail or overwrite the 3 that are left.
        QVERIFY(counter.run(QStringLiteral("update P_VIP set VIPRecord = 8, VIPNoRecord = 3 where Aut_ID = ?"), {key}));
        QVERIFY(w.Save());
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("15"));
        QCOMPARE(counter.money(QStringLiteral("select VIPNoRecord from P_VIP where Aut_ID=?"), {key}), cur("3"));
    }

    // The shift this station had open was handed over elsewhere after the window read it: the
    // top-up stores nothing, and the station learns it has no shift.
    void topUpAfterTheShiftWasHandedOverStoresNothing()
    {
        const qint64 key = counter.addMember(QStringLiteral("HAND1"), StoredValueCard, QStringLiteral("100"));
        ScriptedPrompts prompts;
        // Rejecting the dialog prints nothing, but its name is still recorded, and that is how the
        // checks below tell whether a receipt was offered.
        prompts.onDialog(QStringLiteral("FrmPrintDesign"), [](QDialog *) { return int(QDialog::Rejected); });
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.setTag(3005);
        w.show();
        type(&w, "edtP_Money", QStringLiteral("60"));
        // Kept now because the refused save sets BCAut_ID to -1, and the end of the test must show
        // that the new shift is a different one.
        const qint64 closed = counter.pub->BCAut_ID;
        counter.handOverShift();
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2060"});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 0);
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("100"));
        QCOMPARE(counter.pub->BCAut_ID, -1);
        // No receipt for what was not stored.
        w.Print();
        QVERIFY(!prompts.dialogs.contains(QStringLiteral("FrmPrintDesign")));

        // A new shift opened: the same entry is booked to it.
        counter.resetSession();
        // Clearing the record makes the last check cover the second attempt alone. The amount of
        // 60 is still in the window, so saving again gives 100 + 60 = 160.
        prompts.clear();
        QVERIFY(w.Save());
        QCOMPARE(counter.value(QStringLiteral("select BCAut_ID from P_VIPMoney where PAut_ID=?"), {key}).toLongLong(),
                 qint64(counter.pub->BCAut_ID));
        QVERIFY(counter.pub->BCAut_ID != closed);
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("160"));
        // A successful save opens the receipt dialog by itself, exactly once.
        QCOMPARE(prompts.dialogs, QStringList{"FrmPrintDesign"});
    }

    void noReceiptBeforeTheTopUpIsStored()
    {
        const qint64 key = counter.addMember(QStringLiteral("RCPT1"), StoredValueCard, QStringLiteral("1"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.setTag(3005);
        w.show();
        QVERIFY(!child<QPushButton>(&w, "btnPrint")->isEnabled());
        w.Print();
        // The button, the direct call and the keyboard shortcut are separate ways to the receipt,
        // and each has to be closed until something is stored.
        QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(prompts.dialogs.isEmpty());
    }

    void windowChecksTheTopUpRightWhoeverOpensIt_data()
    {
        // With tag 0 the window cannot take the function code from its caller, yet it must still
        // check the right for 3005.
        QTest::addColumn<int>("tag");
        QTest::newRow("function 3005") << 3005;
        QTest::newRow("from the card editor") << 0;
    }
    void windowChecksTheTopUpRightWhoeverOpensIt()
    {
        QFETCH(int, tag);
        const qint64 key = counter.addMember(QStringLiteral("RIGHT%1").arg(tag), StoredValueCard, QStringLiteral("10"));
        // A row with isUse 0 withdraws the right from this operator. Without such a row the other
        // tests can top up.
        QVERIFY(counter.run(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '3005', 0)"),
                            {qint64(counter.pub->UserAut_ID)}));
        // Runs on every way out, including the early return of a failed check. Otherwise the
        // refused right would remain in the shared database and make later tests fail. It empties
        // the whole table, so no test may keep rows there.
        auto restore = qScopeGuard([this] { counter.run(QStringLiteral("delete from B_UserRight")); });
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.setTag(tag);
        w.show();
        QVERIFY(!w.isAllowed());
        QVERIFY(!child<QPushButton>(&w, "btnOk")->isEnabled());
        QVERIFY(!w.Save());
        // Polls while events are processed, because the window may close itself only after show()
        // has returned.
        QTRY_VERIFY(!w.isVisible());
        // The refusal is reported once, although Save() was called on top of showing the window.
        QCOMPARE(prompts.texts(), QStringList{"0011"});
        QCOMPARE(counter.count(QStringLiteral("select * from P_VIPMoney where PAut_ID=?"), {key}), 0);
    }

    void functionCodeFindsTheMemberThenOpensTheTopUp()
    {
        const qint64 key = counter.addMember(QStringLiteral("FN01"), StoredValueCard, QStringLiteral("1"));
        TFrmMain main(counter.dm.get(), counter.pub.get());
        ScriptedPrompts prompts;
        // The search cancelled: no top-up window.
        main.RunFunction(3005);
        // No handler is registered yet, and the search then counts as cancelled. It is still
        // recorded, so the list proves that nothing opened after it.
        QCOMPARE(prompts.dialogs, QStringList{"FrmBaseVIPSearch"});

        prompts.clear();
        prompts.onDialog(QStringLiteral("FrmBaseVIPSearch"), [](QDialog *d) {
            auto *box = child<QLineEdit>(d, "edtInput");
            QTest::keyClicks(box, QStringLiteral("FN01"));
            QTest::keyClick(box, Qt::Key_Return);
            // Passing on the dialog's own result means the search must really find the member and
            // accept. A fixed Accepted would hide a search that failed.
            return d->result();
        });
        // Neither value can be mistaken for a real one, so the checks fail if the top-up window
        // never opens.
        int tag = -1;
        qint64 member = -1;
        prompts.onDialog(QStringLiteral("FrmBaseVIPMoney"), [&](QDialog *d) {
            auto *topUp = static_cast<TFrmBaseVIPMoney *>(d);
            // Read while the dialog is being run, so the caller must have set both the tag and the
            // member before opening it.
            tag = topUp->Tag();
            member = topUp->MemberKey;
            return int(QDialog::Rejected);
        });
        main.RunFunction(3005);
        QCOMPARE(prompts.dialogs, (QStringList{"FrmBaseVIPSearch", "FrmBaseVIPMoney"}));
        QCOMPARE(tag, 3005);
        QCOMPARE(member, key);
    }

    // A window closed unsaved, or a save refused before it was sent, takes no number from the series:
    // the numbers of the stored movements follow each other.
    void onlyASaveTakesANumber()
    {
        const qint64 key = counter.addMember(QStringLiteral("NUM1"), StoredValueCard, QStringLiteral("5"));
        ScriptedPrompts prompts;
        const qint64 before = lastNumber("Stock");
        {
            // The inner scope covers both ways of not saving, a refused save and a window closed
            // with an amount entered, and destroys the window before the series is read again.
            TFrmBaseVIPMoney w;
            w.MemberKey = key;
            w.show();
            QVERIFY(!w.Save());   // nothing typed: 2041
            type(&w, "edtP_Money", QStringLiteral("8"));
            w.reject();
        }
        QCOMPARE(prompts.texts(), QStringList{"2041"});
        QCOMPARE(lastNumber("Stock"), before);
        TFrmBaseVIPMoney w;
        w.MemberKey = key;
        w.show();
        type(&w, "edtP_Money", QStringLiteral("8"));
        QVERIFY(w.Save());
        // Exactly one number is taken, so neither of the unsaved attempts above left a gap.
        QCOMPARE(lastNumber("Stock"), before + 1);
    }

    void otherMemberStartsANewMovement()
    {
        const qint64 a = counter.addMember(QStringLiteral("OTH1"), StoredValueCard, QStringLiteral("5"));
        const qint64 b = counter.addMember(QStringLiteral("OTH2"), StoredValueCard, QStringLiteral("7"));
        ScriptedPrompts prompts;
        TFrmBaseVIPMoney w;
        w.MemberKey = a;
        w.show();
        type(&w, "edtP_Money", QStringLiteral("1"));
        QVERIFY(w.Save());
        const QString firstNo = child<QLineEdit>(&w, "edtPYID")->text();
        // The second card is picked through the search dialog, as an operator would do it.
        prompts.onDialog(QStringLiteral("FrmBaseVIPSearch"), [](QDialog *d) {
            auto *box = child<QLineEdit>(d, "edtInput");
            QTest::keyClicks(box, QStringLiteral("OTH2"));
            QTest::keyClick(box, Qt::Key_Return);
            return d->result();
        });
        // The same window is reused after a save, when its entry is locked. Changing the member
        // has to load the other balance, unlock and empty the amount, and drop the old movement
        // number.
        w.OtherMember();
        QCOMPARE(w.MemberKey, b);
        QCOMPARE(child<QLineEdit>(&w, "edtP_VIP")->text(), QStringLiteral("OTH2"));
        QCOMPARE(child<QLineEdit>(&w, "edtVIPMoney")->text(), QStringLiteral("7.00"));
        QVERIFY(child<QLineEdit>(&w, "edtP_Money")->isEnabled());
        QCOMPARE(child<QLineEdit>(&w, "edtP_Money")->text(), QString());
        QVERIFY(child<QLineEdit>(&w, "edtPYID")->text() != firstNo);
        type(&w, "edtP_Money", QStringLiteral("3"));
        QVERIFY(w.Save());
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {b}), cur("10"));
        // Checking both cards shows that the second amount went to the new member alone: 7 + 3 =
        // 10, while the first stays at 5 + 1 = 6.
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {a}), cur("6"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTopUpWindow)
#include "tst_topupwindow.moc"
