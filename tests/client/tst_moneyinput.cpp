/*
 * Checks how typed money is read, kept and refused, first through the plain reading rules and then
 * through the edit widget. A table of texts runs through MoneyInput without any window; the later
 * cases drive MoneyEdit with keys, input-method events and focus changes, since the text it shows
 * depends on the focus. The last case runs the check over a whole dialog and reads the prompts it
 * raised.
 */
#include "client/core/MoneyEdit.h"
#include "client/core/MoneyInput.h"
#include "support/ScriptedPrompts.h"

#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using Refusal = MoneyInput::Refusal;
// Lets a refusal travel through the test table's columns, which carry values as QVariant. The
// macro has to stand outside any namespace and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(MoneyInput::Refusal)

namespace {

// The parse result is dereferenced unchecked, so pass only literals that are valid amounts.
Currency money(const char *text)
{
    return *Currency::parse(QString::fromUtf8(text));
}

} // namespace

class TestMoneyInput : public QObject
{
    Q_OBJECT

private slots:
    // Typed text -> the amount stored, or the reason it is refused. Columns: the field's decimals,
    // whether negative amounts are taken, whether it must be filled.
    void typedTextIsStoredAsTypedOrRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<bool>("required");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("stored");

        // Refused rows leave out the stored amount, because the default "0" is not compared for
        // them; accepted rows must give it.
        const auto row = [](const char *name, const QString &typed, int decimals, bool negative, bool required,
                            Refusal refusal, const char *stored = "0") {
            QTest::newRow(name) << typed << decimals << negative << required << refusal << QString::fromLatin1(stored);
        };
        row("decimal amount", "100.50", 4, false, false, Refusal::None, "100.5");
        row("blanks around", "  100.50 ", 4, false, false, Refusal::None, "100.5");
        row("four decimals kept", "12.3456", 4, false, false, Refusal::None, "12.3456");
        row("trailing zeros past the fourth", "1.234500", 4, false, false, Refusal::None, "1.2345");
        // Excess decimals are refused, not rounded, yet trailing zeros past the limit do no harm:
        // 1.234500 passes as 1.2345 while 1.23456 does not.
        row("fifth decimal", "1.23456", 4, false, false, Refusal::TooManyDecimals);
        row("third decimal in a two-decimal field", "0.955", 2, false, false, Refusal::TooManyDecimals);
        row("point with nothing after", "100.", 4, false, false, Refusal::None, "100");
        row("point with nothing before", ".5", 4, false, false, Refusal::None, "0.5");
        row("exponent", "1e20", 4, false, false, Refusal::NotANumber);
        // Digits before the letters must not be salvaged: the whole text is refused instead of
        // being stored as -50.
        row("letters after a sign and digits", "-50abc", 4, true, false, Refusal::NotANumber);
        row("letters between digits", "-50abc1e20", 4, true, false, Refusal::NotANumber);
        row("group separator", "1,000", 4, false, false, Refusal::NotANumber);
        row("two points", "1.2.3", 4, false, false, Refusal::NotANumber);
        row("blank inside", "1 000", 4, false, false, Refusal::NotANumber);
        row("sign alone", "-", 4, true, false, Refusal::NotANumber);
        row("point alone", ".", 4, false, false, Refusal::NotANumber);
        row("currency sign", "￥100", 4, false, false, Refusal::NotANumber);
        row("full-width digits", QStringLiteral("１００"), 4, false, false, Refusal::None, "100");
        row("full-width point and minus", QStringLiteral("－１２．５"), 4, true, false, Refusal::None, "-12.5");
        row("ideographic full stop as point", QStringLiteral("８８。８"), 4, false, false, Refusal::None, "88.8");
        row("ideographic blanks around", QStringLiteral("\u3000１０\u3000"), 4, false, false, Refusal::None, "10");
        // Arabic-Indic digits are digits to Unicode too, but unlike the full-width ones they are
        // refused, so QChar::isDigit alone would accept too much.
        row("other script digits", QStringLiteral("\u0661\u0662"), 4, false, false, Refusal::NotANumber);
        row("empty reads as 0", "", 4, false, false, Refusal::None, "0");
        row("blank reads as 0", "   ", 4, false, false, Refusal::None, "0");
        row("empty where required", "", 4, false, true, Refusal::Empty);
        row("negative where refused", "-50", 4, false, false, Refusal::BelowMinimum);
        row("negative where taken", "-50", 4, true, false, Refusal::None, "-50");
        row("nine integer digits", "999999999.99", 4, false, false, Refusal::None, "999999999.99");
        row("ten integer digits", "1000000000", 4, false, false, Refusal::AboveMaximum);
        // A number too big for the integer type must still come out as a range refusal, not as a
        // wrapped-around amount or as NotANumber.
        row("past what 64 bits hold", "99999999999999999999999", 4, false, false, Refusal::AboveMaximum);
        row("far below what 64 bits hold", "-99999999999999999999999", 4, true, false, Refusal::BelowMinimum);
        row("whole number", "100", 0, false, false, Refusal::None, "100");
        // What counts is the value of the decimals, not their presence: .00 is whole, while .50
        // and .01 are fractions, with a refusal of their own instead of TooManyDecimals.
        row("whole number written with zero decimals", "100.00", 0, false, false, Refusal::None, "100");
        row("fraction where whole numbers", "100.50", 0, false, false, Refusal::Fraction);
        row("small fraction where whole numbers", "0.01", 0, false, false, Refusal::Fraction);
        // The hint of a whole-number field shows a whole number, never "100.50".
        row("letters where whole numbers", "12abc", 0, false, false, Refusal::NotAWholeNumber);
        row("lone point where whole numbers", ".", 0, false, false, Refusal::NotAWholeNumber);
    }

    void typedTextIsStoredAsTypedOrRefused()
    {
        QFETCH(QString, typed);
        QFETCH(int, decimals);
        QFETCH(bool, negative);
        QFETCH(bool, required);
        QFETCH(Refusal, refusal);
        QFETCH(QString, stored);

        MoneyInput rules;
        rules.setDecimals(decimals);
        if (negative)
            rules.setRange(-MoneyInput::defaultMaximum(), MoneyInput::defaultMaximum());
        rules.setRequired(required);
        const MoneyInput::Reading r = rules.read(typed);
        QCOMPARE(r.refusal, refusal);
        if (refusal == Refusal::None)
            QCOMPARE(r.value, *Currency::parse(stored));
        QCOMPARE(MoneyInput::messageCode(r.refusal).isEmpty(), refusal == Refusal::None);
    }

    void rangeOfAFractionField()
    {
        // A discount: 0 to 1 with two decimals.
        MoneyInput rules;
        rules.setDecimals(2);
        rules.setRange(Currency(), Currency::fromInt(1));
        QCOMPARE(rules.read(QStringLiteral("0.85")).value, money("0.85"));
        QCOMPARE(rules.read(QStringLiteral("1.00")).value, Currency::fromInt(1));
        QCOMPARE(rules.read(QStringLiteral("1.01")).refusal, Refusal::AboveMaximum);
        // Bounds given the wrong way round still mean the same range.
        rules.setRange(Currency::fromInt(1), Currency());
        QCOMPARE(rules.read(QStringLiteral("-0.01")).refusal, Refusal::BelowMinimum);
    }

    void everyKeystrokeStaysInTheField()
    {
        MoneyEdit edit;
        edit.setNegativeAllowed(true);
        edit.show();
        // Nothing is swallowed while typing: had the letters been filtered out, the field would
        // hold -50120, a number nobody meant.
        QTest::keyClicks(&edit, QStringLiteral("-50abc1e20"));
        QCOMPARE(edit.text(), QStringLiteral("-50abc1e20"));
        QVERIFY(!edit.isAcceptable());
        QVERIFY(edit.property("refused").toBool());
        QVERIFY(!edit.toolTip().isEmpty());
        // A refused text reads as a zero amount, so value() alone cannot tell it from a real 0;
        // isAcceptable() can.
        QCOMPARE(edit.value(), Currency());

        // An input method commits full-width text in one go.
        edit.clear();
        // Committed text arrives as one event rather than as key presses, so it takes another path
        // into the field, and must end up as ASCII there as well.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("１００．５０"));
        QCoreApplication::sendEvent(&edit, &commit);
        QCOMPARE(edit.text(), QStringLiteral("100.50"));
        QCOMPARE(edit.value(), money("100.5"));
        QVERIFY(!edit.property("refused").toBool());
    }

    void fourDecimalsKeptWhileTwoAreShown()
    {
        QDialog window;
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new MoneyEdit(&window);
        auto *other = new MoneyEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        window.show();
        // The other field takes the focus first, because the rounded form appears only while the
        // edited one is without it. Focus may arrive only after the window becomes active, hence
        // the waits after each change.
        other->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return other->hasFocus(); }));

        edit->setValue(money("12.3456"));
        QCOMPARE(edit->text(), QStringLiteral("12.35"));
        QCOMPARE(edit->value(), money("12.3456"));
        // With the focus the field shows all it keeps, and leaving it untouched keeps it.
        edit->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }));
        QCOMPARE(edit->text(), QStringLiteral("12.3456"));
        // Leaving puts 12.35 back on show; if the field then read its own text, the amount would
        // turn from 12.3456 into 12.35.
        other->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return other->hasFocus(); }));
        QCOMPARE(edit->text(), QStringLiteral("12.35"));
        QCOMPARE(edit->value(), money("12.3456"));

        // What is typed replaces it and is shown in the field's form on leaving.
        edit->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return edit->hasFocus(); }));
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("12.3"));
        other->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return other->hasFocus(); }));
        QCOMPARE(edit->text(), QStringLiteral("12.30"));
        QCOMPARE(edit->value(), money("12.3"));
        // Typing the first text again gives that amount, not the one kept before.
        edit->setValue(money("5"));
        edit->setText(QStringLiteral("7.00"));
        QCOMPARE(edit->value(), Currency::fromInt(7));
        edit->setText(QStringLiteral("5.00"));
        QCOMPARE(edit->value(), Currency::fromInt(5));
    }

    void saveCheckNamesTheFieldAndStopsAtTheFirstRefused()
    {
        // Has to exist before the first check, so that the prompts are recorded here; texts()
        // keeps them in order, the newest last.
        ScriptedPrompts prompts;
        QDialog window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(QStringLiteral("开班金额："), &window);
        auto *cash = new MoneyEdit(&window);
        // The buddy label supplies the name in the prompts, less its closing colon: 开班金额. The
        // second field has no label and is called just 金额.
        label->setBuddy(cash);
        cash->setDecimals(0);
        cash->setRequired(true);
        auto *disabled = new MoneyEdit(&window);
        // A disabled field is passed over: this one holds abc to the end, and the final check
        // still succeeds.
        disabled->setText(QStringLiteral("abc"));
        disabled->setEnabled(false);
        auto *second = new MoneyEdit(&window);
        second->setText(QStringLiteral("x"));
        layout->addWidget(label);
        layout->addWidget(cash);
        layout->addWidget(disabled);
        layout->addWidget(second);
        window.show();

        // Both cash, empty but required, and second, holding x, would be refused; a single prompt
        // shows that the check ends at the first.
        QVERIFY(!client::checkMoneyInputs(&window));
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("请输入开班金额！")});
        QVERIFY(QTest::qWaitFor([&] { return cash->hasFocus(); }));

        cash->setText(QStringLiteral("100.50"));
        QVERIFY(!client::checkMoneyInputs(&window));
        QCOMPARE(prompts.texts().last(), QStringLiteral("开班金额只能输入整数，不能有小数！"));

        cash->setText(QStringLiteral("100"));
        // With cash in order the check moves on to second, gives it the focus and selects its
        // text, so that typing replaces it.
        QVERIFY(!client::checkMoneyInputs(&window));
        QCOMPARE(prompts.texts().last(), QStringLiteral("金额只能输入数字，例如 100.50！"));
        QVERIFY(QTest::qWaitFor([&] { return second->hasFocus(); }));
        QCOMPARE(second->selectedText(), QStringLiteral("x"));

        second->setText(QStringLiteral("1000000000"));
        QVERIFY(!second->check());
        QCOMPARE(prompts.texts().last(), QStringLiteral("金额不能大于999999999.99！"));
        second->clear();
        QVERIFY(client::checkMoneyInputs(&window));
        QCOMPARE(cash->value(), Currency::fromInt(100));
    }
};

// Widgets need a QApplication, which this main creates; the .moc follows because the Q_OBJECT
// class lives in a .cpp.
QTEST_MAIN(TestMoneyInput)
#include "tst_moneyinput.moc"
