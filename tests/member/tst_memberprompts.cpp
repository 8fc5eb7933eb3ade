/*
 * Works through three member dialogs with simulated keys and clicks and checks whether they close,
 * whether they accept and which value they hand back. A fixed set of member cards is created once,
 * and their keys are remembered by member number so that search results can be compared with them.
 * Card prompts that the search opens are answered by scripted handlers, which have to be
 * registered before the key that opens the prompt. The session is reset before each test, while
 * the cards stay.
 */
#include "CounterFixture.h"

#include "client/member/UBaseVIPCode.h"
#include "client/member/UBaseVIPPWD.h"
#include "client/member/UBaseVIPSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using namespace member;

namespace {

// Keyboard focus only counts in an active window, so the tests wait for activation before they
// type or ask for focusWidget(). A failed wait is recorded, but QVERIFY by default returns only
// from this function, and the calling test goes on.
void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// The card prompt as a card reader fills it: the code, then Enter.
ScriptedPrompts::Handler swipe(const QString &code)
{
    // The code is captured by value because the handler runs later, when the caller's string may
    // be gone. Reading result() after the Enter reports what the dialog itself decided.
    return [code](QDialog *d) {
        auto *box = child<QLineEdit>(d, "edtCode");
        box->setFocus();
        QTest::keyClicks(box, code);
        QTest::keyClick(box, Qt::Key_Return);
        return d->result();
    };
}

} // namespace

// The member search, the card prompt and the password prompt, over a real server.
class TestMemberPrompts : public QObject
{
    Q_OBJECT

    CounterFixture counter;
    // Maps a member number to the key that addMember() returned; the searches look up their
    // expected MemberKey here.
    QHash<QString, qint64> keys;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        auto add = [this](const QString &number, const QString &status, const QString &mobile, const QString &code) {
            keys[number] = counter.addMember(number, StoredValueCard, QStringLiteral("0"), status,
                                             {{QStringLiteral("VIPMobile"), mobile}, {QStringLiteral("P_Code"), code}});
        };
        // The search rows depend on these values: S1 shares nothing with the other cards, S2 is
        // the only stopped one, and S3 and S4 have one mobile number between them.
        add(QStringLiteral("S1"), StatusInUse, QStringLiteral("13900000001"), QStringLiteral("C1"));
        add(QStringLiteral("S2"), StatusStopped, QStringLiteral("13900000002"), QStringLiteral("C2"));
        add(QStringLiteral("S3"), StatusInUse, QStringLiteral("13900000003"), QStringLiteral("C3"));
        add(QStringLiteral("S4"), StatusInUse, QStringLiteral("13900000003"), QStringLiteral("C4"));
        // Its mobile number is the member number of S3.
        add(QStringLiteral("S5"), StatusInUse, QStringLiteral("S3"), QStringLiteral("C5"));
    }
    void cleanupTestCase() { counter.stop(); }
    // Qt Test runs this before every test function and every data row, so each search row starts
    // from a reset session.
    void init() { counter.resetSession(); }

    void cardPromptTakesWhatTheReaderTypes()
    {
        TFrmBaseVIPCode prompt;
        QCOMPARE(prompt.objectName(), QStringLiteral("FrmBaseVIPCode"));
        showActive(&prompt);
        auto *box = child<QLineEdit>(&prompt, "edtCode");
        auto *label = child<QLabel>(&prompt, "lblSwipe");
        QCOMPARE(label->text(), QStringLiteral("请刷卡"));
        // The label blinks while it waits, and the box keeps the focus.
        QTRY_VERIFY(!label->isVisible());
        // Hidden and then visible again shows a blink rather than a label that just disappeared;
        // QTRY_VERIFY keeps the event loop running meanwhile.
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(QApplication::focusWidget(), box);

        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(prompt.isVisible());
        QVERIFY(!prompt.Accepted);
        // No more than the card's code column holds.
        QTest::keyClicks(box, QString(60, u'7'));
        QCOMPARE(box->text().size(), 50);
        // At its limit of 50 characters the box would take no more keys, so it is emptied before
        // the next code.
        box->clear();
        QTest::keyClicks(box, QStringLiteral("0012345678"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!prompt.isVisible());
        QVERIFY(prompt.Accepted);
        QCOMPARE(prompt.CardCode, QStringLiteral("0012345678"));
    }

    void escapeClearsFirstAndClosesOnAnEmptyBox_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::newRow("card prompt") << "code" << "edtCode";
        QTest::newRow("password prompt") << "password" << "edtPWD";
        QTest::newRow("member search") << "search" << "edtInput";
    }
    void escapeClearsFirstAndClosesOnAnEmptyBox()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        std::unique_ptr<QDialog> w;
        if (window == "code")
            w = std::make_unique<TFrmBaseVIPCode>();
        else if (window == "password")
            w = std::make_unique<TFrmBaseVIPPWD>();
        else
            w = std::make_unique<TFrmBaseVIPSearch>();
        showActive(w.get());
        auto *edit = child<QLineEdit>(w.get(), qPrintable(box));
        edit->setFocus();
        // Two characters give the first Escape something to clear; the second one then meets an
        // empty box and rejects the dialog.
        QTest::keyClicks(edit, QStringLiteral("x1"));
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(w->isVisible());
        QCOMPARE(edit->text(), QString());
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->result(), int(QDialog::Rejected));
    }

    void passwordPromptHidesWhatIsTyped()
    {
        TFrmBaseVIPPWD prompt;
        showActive(&prompt);
        auto *box = child<QLineEdit>(&prompt, "edtPWD");
        QCOMPARE(box->echoMode(), QLineEdit::Password);
        // The hint is asked of the box's own style, because the mask character depends on the
        // style and would otherwise differ between platforms.
        QCOMPARE(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), int('*'));
        child<QPushButton>(&prompt, "btnOk")->click();
        QVERIFY(prompt.isVisible());     // nothing typed: nothing happens
        QTest::keyClicks(box, QStringLiteral("s3cret"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!prompt.isVisible());
        QVERIFY(prompt.Accepted);
        QCOMPARE(prompt.Password, QStringLiteral("s3cret"));
        QCOMPARE(box->text(), QString());
    }

    void searchFindsOneCardInUse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("swiped");
        QTest::addColumn<QString>("found");     // member number accepted, empty for none
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("open");         // the search is still open afterwards
        QTest::newRow("number of a card in use") << "S1" << false << "S1" << "" << false;
        QTest::newRow("mobile of a card in use") << "13900000001" << false << "S1" << "" << false;
        QTest::newRow("other case of the number") << "s1" << false << "S1" << "" << false;
        QTest::newRow("swiped card in use") << "C1" << true << "S1" << "" << false;
        QTest::newRow("stopped card typed: 2051, stays open") << "S2" << false << "" << "2051" << true;
        QTest::newRow("stopped card swiped: 2051 and closes") << "C2" << true << "" << "2051" << false;
        // 13900000003 belongs to both S3 and S4, so neither is chosen.
        QTest::newRow("mobile of two cards: told") << "13900000003" << false << "" << "2128" << true;
        // S3 matches one card by number and S5 by mobile; the match by number gets no preference.
        QTest::newRow("number of one, mobile of another: told") << "S3" << false << "" << "2128" << true;
        QTest::newRow("unknown typed card: told, stays open") << "S9" << false << "" << "2127" << true;
        QTest::newRow("unknown swiped card: told and closes") << "C9" << true << "" << "2127" << false;
        QTest::newRow("quote in the text is only a value") << "S1' or '1'='1" << false << "" << "2127" << true;
    }
    void searchFindsOneCardInUse()
    {
        QFETCH(QString, text);
        QFETCH(bool, swiped);
        QFETCH(QString, found);
        QFETCH(QString, message);
        QFETCH(bool, open);
        ScriptedPrompts prompts;
        TFrmBaseVIPSearch search;
        showActive(&search);
        auto *box = child<QLineEdit>(&search, "edtInput");
        if (swiped) {
            // Registered first because F5 opens the card prompt; the name must match the prompt's
            // objectName().
            prompts.onDialog(QStringLiteral("FrmBaseVIPCode"), swipe(text));
            QTest::keyClick(box, Qt::Key_F5);
        } else {
            QTest::keyClicks(box, text);
            QTest::keyClick(box, Qt::Key_Return);
        }
        QCOMPARE(search.Accepted, !found.isEmpty());
        // A search that accepted nobody holds the key -1.
        QCOMPARE(search.MemberKey, found.isEmpty() ? qint64(-1) : keys.value(found));
        QCOMPARE(prompts.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(search.isVisible(), open);
        if (open)
            QCOMPARE(box->text(), QString());
    }

    void swipingMembersGetTheCardPromptAtOnce()
    {
        // With 0 the search opens the card prompt by itself, with 1 it does not; the value is set
        // before the window is created.
        counter.pub->comSKType = 0;
        ScriptedPrompts prompts;
        TFrmBaseVIPSearch search;
        showActive(&search);
        // The operator cancels the card prompt: the search stays open for typing.
        QTRY_COMPARE(prompts.dialogs, QStringList{"FrmBaseVIPCode"});
        QVERIFY(search.isVisible());
        auto *box = child<QLineEdit>(&search, "edtInput");
        QTest::keyClicks(box, QStringLiteral("S1"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(search.Accepted);
        QCOMPARE(search.MemberKey, keys.value("S1"));

        // Members who give their number see no card prompt.
        counter.pub->comSKType = 1;
        prompts.clear();
        TFrmBaseVIPSearch typed;
        showActive(&typed);
        // The prompt above came up only after a wait, so an immediate check would prove nothing;
        // 50 ms gives an unwanted prompt time to open.
        QTest::qWait(50);
        QVERIFY(prompts.dialogs.isEmpty());
    }
};

QTEST_MAIN(TestMemberPrompts)
#include "tst_memberprompts.moc"
