/*
 * Exercises cash payment at two levels. The table-driven slots call TenderInput directly with
 * plain text, so key editing, change and rounding are checked without a window. The later slots
 * run the real dialog: a handler registered with ScriptedPrompts before the dialog starts types
 * and clicks inside it, copies what it sees into locals, and the slot compares those locals once
 * the run has returned. Device slots first redirect port names through PortOverride, to a
 * pseudo-terminal, a plain file or a path that does not exist, and then look at the bytes or
 * messages that result.
 */
#include "support/ClientFolder.h"
#include "support/PortOverride.h"
#include "support/PseudoTerminal.h"
#include "support/ScriptedPrompts.h"

#include "client/core/UVodAdoPublic.h"
#include "client/core/MoneyInput.h"
#include "client/counter/CounterDevices.h"
#include "client/counter/TenderInput.h"
#include "client/counter/UGathReturn.h"
#include "common/Currency.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using counter::DeviceSettings;
using counter::TenderInput;

namespace {

// The parse result is dereferenced unchecked, so pass only literals that are valid amounts.
Currency money(const char *text)
{
    return *Currency::parse(QLatin1String(text));
}

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// The bytes the pole display gets for one value with its lamp.
QByteArray shown(const QByteArray &value, const char *lamp)
{
    // Frames a value as a six-byte prefix, the text, one 0d byte and the lamp bytes. For "7.50"
    // with "1b7334" that is 6 + 4 + 1 + 3 = 14 bytes, a length the display test also uses to
    // decide how much to read.
    return hex("1b400c1b5141") + value + hex("0d") + hex(lamp);
}

// Searches all descendants of w for an object with both this name and type T. A miss returns null,
// and callers use the pointer directly, so the warning is what tells which widget name no longer
// matches the form.
template <typename T>
T *part(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no %s", name);
    return c;
}


} // namespace

// The tender pad: its keypad and tendered-amount rules, and what it does to the pole display
// (a pseudo-terminal) and the cash drawer (a file standing for the printer port).
class TestTenderPad : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the one of the same name without _data and runs that one once
    // per row. Rename both together, and keep the column names equal to the QFETCH names.
    void keypadEditsTheTenderedBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wholeSelected");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("result");

        QTest::newRow("digit appends") << "12" << false << "3" << "123";
        // The 00 key edits like a digit, whereas 20, 50 and 100 are whole amounts that replace the
        // box: "12.5" then 20 gives "20", not "12.520".
        QTest::newRow("00 appends") << "5" << false << "00" << "500";
        QTest::newRow("point appends") << "12" << false << "." << "12.";
        QTest::newRow("digit on an empty box") << "" << false << "7" << "7";
        QTest::newRow("digit replaces a selected text") << "12" << true << "5" << "5";
        // Leaves a lone point, which is a legal editing state although the reading table below
        // refuses it as a payment.
        QTest::newRow("point replaces a selected text") << "12" << true << "." << ".";
        QTest::newRow("20 replaces") << "12.5" << false << "20" << "20";
        QTest::newRow("50 replaces a selection too") << "12" << true << "50" << "50";
        QTest::newRow("100 replaces") << "7" << false << "100" << "100";
        QTest::newRow("backspace takes the last character") << "123" << false << "<" << "12";
        QTest::newRow("backspace on a selected text empties") << "123" << true << "<" << "";
        QTest::newRow("backspace on an empty box") << "" << false << "<" << "";
    }

    void keypadEditsTheTenderedBox()
    {
        QFETCH(QString, text);
        QFETCH(bool, wholeSelected);
        QFETCH(QString, key);
        QFETCH(QString, result);
        QCOMPARE(TenderInput::press(text, wholeSelected, key), result);
    }

    // What the tendered box means against the due amount. A text that is no cash amount pays
    // nothing and is refused as the money input refuses it.
    void tenderedAmountGivesTheChange_data()
    {
        // The change text also separates two zero cases: ".00" is paid with nothing to give back,
        // while "0.00" goes with the rows where enough is false.
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("enough");
        QTest::addColumn<int>("refusal");

        const int none = int(MoneyInput::Refusal::None), notANumber = int(MoneyInput::Refusal::NotANumber);
        QTest::newRow("more than due") << "12.5" << "100" << "87.50" << true << none;
        QTest::newRow("exactly due: no digit before the point") << "12.5" << "12.50" << ".00" << true << none;
        // Too little money is not a refusal: enough is false but the reason stays None, because
        // the text itself is a valid amount.
        QTest::newRow("less than due") << "12.5" << "12" << "0.00" << false << none;
        QTest::newRow("change below one") << "12.5" << "13" << ".50" << true << none;
        QTest::newRow("a point typed last") << "12.5" << "20." << "7.50" << true << none;
        QTest::newRow("full-width digits") << "12.5" << "２０" << "7.50" << true << none;
        QTest::newRow("a letter") << "12.5" << "1a" << "0.00" << false << notANumber;
        QTest::newRow("a lone point") << "12.5" << "." << "0.00" << false << notANumber;
        QTest::newRow("three decimals") << "12.5" << "20.005" << "0.00" << false
                                        << int(MoneyInput::Refusal::TooManyDecimals);
        QTest::newRow("negative") << "0" << "-5" << "0.00" << false << int(MoneyInput::Refusal::BelowMinimum);
        // An empty box does not count as zero. Even with nothing due it is refused, while a typed
        // "0" two rows of this kind later pays.
        QTest::newRow("an empty box pays nothing") << "0" << "" << "0.00" << false << int(MoneyInput::Refusal::Empty);
        QTest::newRow("due 0: any amount pays") << "0" << "0" << ".00" << true << none;
        QTest::newRow("due 0, something tendered") << "0" << "5" << "5.00" << true << none;
        // The pad works on the shown two places: a third of a unit is paid by its cents.
        QTest::newRow("due with four places") << "3.3333" << "3.33" << ".00" << true << none;
        // 2.345 lies halfway and goes to the even cent, 2.34, so 2.34 pays exactly. Rounding half
        // up would make the due 2.35 and this row would fail.
        QTest::newRow("due rounds half to even") << "2.345" << "2.34" << ".00" << true << none;
        QTest::newRow("beyond any amount") << "1" << "99999999999999999999" << "0.00" << false
                                           << int(MoneyInput::Refusal::AboveMaximum);
    }

    void tenderedAmountGivesTheChange()
    {
        QFETCH(QString, due);
        QFETCH(QString, typed);
        QFETCH(QString, change);
        QFETCH(bool, enough);
        QFETCH(int, refusal);
        // Only the due amount is parsed here. The typed text goes in raw, since refusing bad text
        // is part of what read is tested for.
        const TenderInput::Reading r = TenderInput::read(*Currency::parse(due), typed);
        QCOMPARE(r.changeText, change);
        QCOMPARE(r.enough, enough);
        QCOMPARE(int(r.refusal), refusal);
    }

    void amountsAreShownWithTwoPlaces_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << "0" << ".00";
        QTest::newRow("below one") << "0.5" << ".50";
        QTest::newRow("negative below one") << "-0.5" << "-.50";
        QTest::newRow("whole") << "12" << "12.00";
        // In 1.005 the cent digit 0 is even and stays; in 1.015 the 1 is odd and goes up to 2. The
        // second row also guards against a detour through double, where 1.015 is stored slightly
        // below the half and would round to 1.01.
        QTest::newRow("half to even down") << "1.005" << "1.00";
        QTest::newRow("half to even up") << "1.015" << "1.02";
        QTest::newRow("large") << "123456.789" << "123456.79";
    }

    void amountsAreShownWithTwoPlaces()
    {
        QFETCH(QString, amount);
        QFETCH(QString, text);
        QCOMPARE(TenderInput::amountText(*Currency::parse(amount)), text);
    }

    // The window as the operator uses it: keys typed and keypad buttons, change shown, Enter pays.
    // Each step notes the box and the change label.
    void padTakesTheTenderedAmountAndPays()
    {
        ScriptedPrompts prompts;
        TFrmGathReturn pad;
        pad.TenderAmount = money("37.5");
        // No device is set up for this run; the check for exactly one message at the end would
        // also catch a stray device warning.
        pad.devices = DeviceSettings{};
        QStringList seen;
        // The handler captures locals by reference, which holds because Prompts::run is called,
        // and returns, within this same function.
        prompts.onDialog(QStringLiteral("FrmGathReturn"), [&](QDialog *d) {
            auto *box = part<QLineEdit>(d, "Edit1");
            auto *change = part<QLabel>(d, "lblChange");
            auto note = [&](const char *step) {
                seen << QStringLiteral("%1: %2 -> %3").arg(QLatin1String(step), box->text(), change->text());
            };
            auto click = [&](const char *button) { QTest::mouseClick(part<QPushButton>(d, button), Qt::LeftButton); };
            seen << part<QLabel>(d, "lblDue")->text();
            note("opened");
            click("btn50");
            note("50");
            click("btn00");
            note("00");
            click("btnBack");
            click("btnBack");
            note("back twice");
            // The button click must leave the selection in place: 3 then replaces "50". If the
            // selection were lost, the box would read "503" and the change would be 465.50.
            box->selectAll();
            click("btn3");
            note("3 over a selection");
            // 3 is less than the 37.50 due, so Enter neither closes the pad nor shows a message;
            // the single message expected below belongs to the letter.
            QTest::keyClick(box, Qt::Key_Return);
            seen << (d->isVisible() ? QStringLiteral("stays open") : QStringLiteral("closed"));
            // The box accepts the letter and reads "3x"; the complaint comes only with the next
            // Enter.
            QTest::keyClicks(box, QStringLiteral("x"));
            note("a letter");
            QTest::keyClick(box, Qt::Key_Return);
            seen << (d->isVisible() ? QStringLiteral("stays open") : QStringLiteral("closed"));
            // Escape on a filled box empties it and keeps the pad open, so 40 starts from nothing
            // and gives 40 - 37.50 = 2.50.
            QTest::keyClick(box, Qt::Key_Escape);
            QTest::keyClicks(box, QStringLiteral("40"));
            note("typed 40");
            QTest::keyClick(box, Qt::Key_Return);
            return d->result();
        });
        QCOMPARE(Prompts::run(&pad), int(QDialog::Accepted));
        QCOMPARE(seen, (QStringList{"37.50", "opened:  -> 0.00", "50: 50 -> 12.50", "00: 5000 -> 4962.50",
                                    "back twice: 50 -> 12.50", "3 over a selection: 3 -> 0.00", "stays open",
                                    "a letter: 3x -> 0.00", "stays open", "typed 40: 40 -> 2.50"}));
        QVERIFY(pad.Paid);
        // The letter is told by the money input's own message, naming the box.
        QCOMPARE(prompts.texts(), QStringList{"实收金额只能输入数字，例如 100.50！"});
    }

    void escapeClearsThenLeavesUnpaid()
    {
        ScriptedPrompts prompts;
        TFrmGathReturn pad;
        pad.TenderAmount = money("10");
        pad.devices = DeviceSettings{};
        QString afterFirstEscape;
        // Starts false so that a handler that never ran is noticed: the text comparison alone
        // would pass then, as afterFirstEscape begins as an empty string.
        bool openAfterFirstEscape = false;
        prompts.onDialog(QStringLiteral("FrmGathReturn"), [&](QDialog *d) {
            auto *box = part<QLineEdit>(d, "Edit1");
            QTest::keyClicks(box, QStringLiteral("20"));
            QTest::keyClick(box, Qt::Key_Escape);
            afterFirstEscape = box->text();
            openAfterFirstEscape = d->isVisible();
            QTest::keyClick(box, Qt::Key_Escape);
            return d->result();
        });
        Prompts::run(&pad);
        QCOMPARE(afterFirstEscape, QString());
        QVERIFY(openAfterFirstEscape);
        QVERIFY(!pad.isVisible());
        QVERIFY(!pad.Paid);
    }

    // The display shows the total as the pad opens and the change as it pays: reset, clear, the
    // value, its lamp. The drawer gets its kick as the pad opens.
    void padDrivesTheDisplayAndTheDrawer()
    {
        PseudoTerminal display;
        QVERIFY(display.isValid());
        QTemporaryDir dir;
        const QString lpt = dir.filePath(QStringLiteral("lp0"));
        // Creates the file up front, so that the redirected printer port already exists when the
        // pad opens it.
        QFile touch(lpt);
        QVERIFY(touch.open(QIODevice::WriteOnly));
        touch.close();
        PortOverride com("COM2", display.slavePath());
        PortOverride drawer("LPT1", lpt);

        ScriptedPrompts prompts;
        TFrmGathReturn pad;
        pad.TenderAmount = money("12.5");
        pad.devices = DeviceSettings{1, {}, 1, 1};
        // Opening sends an extra 1b40 ahead of the framed total, 17 bytes in all; the message at
        // payment has no such lead.
        const QByteArray opening = hex("1b40") + shown("12.50", "1b7332");
        const QByteArray paying = shown("7.50", "1b7334");
        QByteArray atOpening, drawerAtOpening;
        prompts.onDialog(QStringLiteral("FrmGathReturn"), [&](QDialog *d) {
            // Reads exactly the opening bytes before anything is typed. This proves they were sent
            // on opening and leaves the stream at the start of the payment message, so anything
            // sent in between would upset the later comparison.
            atOpening = display.read(opening.size());
            QFile f(lpt);
            if (f.open(QIODevice::ReadOnly))
                drawerAtOpening = f.readAll();
            // 20 against 12.50 due gives the 7.50 expected on the display.
            QTest::keyClicks(part<QLineEdit>(d, "Edit1"), QStringLiteral("20"));
            QTest::keyClick(part<QLineEdit>(d, "Edit1"), Qt::Key_Return);
            return d->result();
        });
        Prompts::run(&pad);
        QVERIFY(pad.Paid);
        QCOMPARE(atOpening, opening);
        QCOMPARE(drawerAtOpening, hex("1b70003cf0"));
        QCOMPARE(display.read(paying.size()), paying);
        QVERIFY(prompts.messages.isEmpty());
    }

    // A display or drawer that is configured but missing: one short warning, and the payment goes on.
    void missingDevicesWarnOnceAndThePaymentGoesOn()
    {
        QTemporaryDir dir;
        PortOverride com("COM1", dir.filePath(QStringLiteral("no-such-tty")));
        PortOverride drawer("LPT2", dir.filePath(QStringLiteral("no-such-lp")));
        ClientFolder folder(ClientFolder::CodesAsTexts);
        // AskPayment receives only a parent and an amount, so the device settings reach it through
        // this object, which has to be filled in beforehand and stay alive during the call.
        TVodAdoPublic pub(folder.path());
        pub.comCustBoxType = 1;
        pub.comPort = 0;
        pub.comBOXType = 2;

        ScriptedPrompts prompts;
        prompts.onDialog(QStringLiteral("FrmGathReturn"), [&](QDialog *d) {
            QTest::keyClicks(part<QLineEdit>(d, "Edit1"), QStringLiteral("100"));
            QTest::keyClick(part<QLineEdit>(d, "Edit1"), Qt::Key_Return);
            return d->result();
        });
        QVERIFY(counter::AskPayment(nullptr, money("99.99")));
        // Both devices fail to open, yet only the serial port message appears; the drawer's own
        // message, seen in the next test, is not added to it.
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("无法打开串口")});
    }

    void aMissingDrawerAloneIsToldByItsCode()
    {
        QTemporaryDir dir;
        PortOverride drawer("LPT1", dir.filePath(QStringLiteral("no-such-lp")));
        ClientFolder folder(ClientFolder::CodesAsTexts);
        TVodAdoPublic pub(folder.path());
        pub.comBOXType = 1;

        ScriptedPrompts prompts;
        prompts.onDialog(QStringLiteral("FrmGathReturn"), [&](QDialog *d) {
            // The box is still empty, so a single Escape closes the pad unpaid and AskPayment
            // returns false.
            QTest::keyClick(part<QLineEdit>(d, "Edit1"), Qt::Key_Escape);
            return d->result();
        });
        QVERIFY(!counter::AskPayment(nullptr, money("5")));
        // With only the drawer set up, its failure is reported, and the folder made with
        // CodesAsTexts yields the message code as the text.
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1041")});
    }
};

// Supplies main with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTenderPad)
#include "tst_tenderpad.moc"
