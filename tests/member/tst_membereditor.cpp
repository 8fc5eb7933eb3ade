/*
 * Drives the member card editor the way an operator does, against a server that runs for the whole
 * test program. The tests type into the boxes, pick list entries and call the window's actions,
 * while ScriptedPrompts collects the messages and answers the dialogs; afterwards the stored rows
 * and files are compared. A dialog's handler has to be registered before the action that opens it,
 * since the action returns only when the dialog is done. The database is shared, so each test uses
 * member numbers of its own, and changes to the value list, the user rights or the window opener
 * are undone by scope guards.
 */
#include "CounterFixture.h"

#include "client/camera/UCapture.h"
#include "client/core/MoneyEdit.h"
#include "client/member/MemberUi.h"
#include "client/member/UBaseVIPEdit.h"
#include "client/member/UBaseVIPMoney.h"
#include "common/Password.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace member;

namespace {

// Meant for texts known to be amounts: the result of parse is used without asking whether there is
// one.
Currency cur(const char *text)
{
    return *Currency::parse(QString::fromLatin1(text));
}

void type(QWidget *window, const char *box, const QString &text)
{
    auto *edit = child<QLineEdit>(window, box);
    edit->setFocus();
    edit->selectAll();
    // With an empty text there are no keys to replace the selection, so Delete clears the box.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    // Characters beyond ASCII arrive as text, as an input method delivers them.
    for (QChar c : text) {
        // Only ASCII characters have a key of their own in QTest; any other character is sent as
        // the text of an unknown key.
        if (c.unicode() < 0x80)
            QTest::keyClick(edit, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// As the operator picks an entry of a list.
void choose(QWidget *window, const char *list, const QString &entry)
{
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user. It is sent by hand so that whatever the window does on a user's choice happens here
    // too.
    auto *combo = child<QComboBox>(window, list);
    const int index = combo->findText(entry);
    // On a missing entry this returns from the helper only; the calling test goes on but is marked
    // as failed.
    QVERIFY2(index >= 0, qPrintable(entry));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// QApplication::focusWidget is null unless a window of the application is active, so a test that
// asks for the focus has to open its window this way.
void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

QString text(QWidget *window, const char *box)
{
    return child<QLineEdit>(window, box)->text();
}

// The handler types the value and presses Return, then passes on the result the dialog has set
// itself. The box name is kept as a bare pointer, so it has to be a literal; the value is copied.
ScriptedPrompts::Handler typeInto(const char *box, const QString &value)
{
    return [box, value](QDialog *d) {
        auto *edit = child<QLineEdit>(d, box);
        edit->setFocus();
        QTest::keyClicks(edit, value);
        QTest::keyClick(edit, Qt::Key_Return);
        return d->result();
    };
}

} // namespace

// The member card editor over a real server.
class TestMemberEditor : public QObject
{
    Q_OBJECT

    CounterFixture counter;

    qint64 cards(const QString &number)
    {
        return counter.count(QStringLiteral("select * from P_VIP where P_VIP=?"), {number});
    }
    qint64 movements(const QString &number)
    {
        return counter.count(QStringLiteral("select * from P_VIPMoney where P_VIP=?"), {number});
    }
    // Photos lie in the server's folder under VIPimage/, so the tests can look at the files
    // themselves.
    QString photoPath(const QString &name) const { return counter.folder->file(QStringLiteral("VIPimage/") + name); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(counter.start(&error), qPrintable(error));
        // Makes the database refuse a movement for the number REFUSED while the card itself goes
        // in. This is how a save can be made to fail in its second part.
        QVERIFY(counter.shop.execNative(QStringLiteral("CREATE TRIGGER refuse_movement BEFORE INSERT ON P_VIPMoney "
                                                       "WHEN NEW.P_VIP = 'REFUSED' BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                                        &error));
    }
    void cleanupTestCase() { counter.stop(); }
    // Several tests take the shift away or hand it over; the next one needs a session with an open
    // shift again.
    void init() { counter.resetSession(); }

    void newStoredValueCardWaitsForTheShiftAndGoesWithItsFirstMovement()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        showActive(&w);
        // The defaults of a new card.
        QCOMPARE(child<QComboBox>(&w, "cbVIPType")->currentText(), StoredValueCard);
        QCOMPARE(child<QComboBox>(&w, "cbVIPClass")->currentText(), QStringLiteral("普通会员"));
        QCOMPARE(child<QComboBox>(&w, "cbEFD")->currentText(), QStringLiteral("总店"));
        QCOMPARE(child<QComboBox>(&w, "cbVIPStatus")->currentText(), StatusInUse);
        QCOMPARE(child<QDateEdit>(&w, "dtEndDate")->date(), QDate::currentDate().addDays(365));
        // The page below the type list follows the card type; a stored value card shows the one
        // with the balance.
        QCOMPARE(child<QStackedWidget>(&w, "pcCardType")->currentWidget()->objectName(), QStringLiteral("pgMoney"));
        QVERIFY(child<QLineEdit>(&w, "edtVIPMoney")->isEnabled());

        type(&w, "edtP_VIP", QStringLiteral("N0010"));
        type(&w, "edtVIPName", QStringLiteral("王五"));
        type(&w, "edtVIPMoney", QStringLiteral("200"));
        choose(&w, "cbVIPSex", QStringLiteral("女"));
        // With a balance typed, the save needs an open shift of this operator. First there is
        // none, then it belongs to somebody else, and both times the card must not be stored.
        counter.pub->BCuAut_ID = -1;
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2060"});
        QCOMPARE(cards("N0010"), 0);      // a refused check stores nothing
        counter.pub->BCuAut_ID = counter.pub->UserAut_ID + 1;
        QVERIFY(!w.Save());
        QCOMPARE(cards("N0010"), 0);

        // Only the session is set back. The window keeps what was typed, so the save that was just
        // refused now goes through unchanged.
        counter.resetSession();
        prompts.clear();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(cards("N0010"), 1);
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP='N0010'")), cur("200"));
        QCOMPARE(counter.value(QStringLiteral("select VIPName from P_VIP where P_VIP='N0010'")).toString(), QStringLiteral("王五"));
        // One movement of 200 paid and 200 credited from a balance of 0, booked to the session's
        // shift. Its PAut_ID is 0 because the card had no key when both were sent together.
        QCOMPARE(movements("N0010"), 1);
        QCOMPARE(counter.value(QStringLiteral("select PRemark from P_VIPMoney where P_VIP='N0010'")).toString(),
                 InitialBalanceRemark);
        QCOMPARE(counter.money(QStringLiteral("select P_Money from P_VIPMoney where P_VIP='N0010'")), cur("200"));
        QCOMPARE(counter.money(QStringLiteral("select SJMoney from P_VIPMoney where P_VIP='N0010'")), cur("200"));
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIPMoney where P_VIP='N0010'")), cur("0"));
        QCOMPARE(counter.value(QStringLiteral("select PAut_ID from P_VIPMoney where P_VIP='N0010'")).toLongLong(), 0);
        QCOMPARE(counter.value(QStringLiteral("select BCAut_ID from P_VIPMoney where P_VIP='N0010'")).toLongLong(), qint64(counter.pub->BCAut_ID));

        // Continuous entry: the next free number, the card's lists carried, nothing else.
        QCOMPARE(text(&w, "edtP_VIP"), QStringLiteral("N0011"));
        QCOMPARE(child<QComboBox>(&w, "cbVIPSex")->currentText(), QStringLiteral("女"));
        QCOMPARE(text(&w, "edtVIPName"), QString());
        QCOMPARE(text(&w, "edtVIPMoney"), QString());
        // The window is on a new card again, so the balance can be typed once more.
        QVERIFY(child<QLineEdit>(&w, "edtVIPMoney")->isEnabled());
        // The focus goes back to the card type, ready for the next card.
        QCOMPARE(QApplication::focusWidget(), child<QComboBox>(&w, "cbVIPType"));

        // A card without balance writes no movement.
        prompts.clear();
        // Nothing has been typed since the last save: the proposed N0011 is stored as it stands,
        // and N0012 is proposed next.
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(cards("N0011"), 1);
        QCOMPARE(movements("N0011"), 0);
        QCOMPARE(text(&w, "edtP_VIP"), QStringLiteral("N0012"));
    }

    void refusedMovementStoresNoCardEither()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.show();
        // The number the trigger reacts to. The balance is needed as well, since without it there
        // would be no movement to refuse.
        type(&w, "edtP_VIP", QStringLiteral("REFUSED"));
        type(&w, "edtVIPMoney", QStringLiteral("10"));
        QVERIFY(!w.Save());
        // Nothing is stored, so the message must not say the card was: 1030, not 1039.
        QCOMPARE(prompts.texts(), QStringList{"1030"});
        QCOMPARE(cards("REFUSED"), 0);
        QCOMPARE(text(&w, "edtP_VIP"), QStringLiteral("REFUSED"));   // still there to try again
        // The typed card still counts as unsaved, so it can be corrected and saved without typing
        // it again.
        QVERIFY(w.hasPendingChanges());
    }

    // A new card's first movement is booked to the shift as read; handed over elsewhere meanwhile,
    // neither the card nor the movement is stored.
    void firstMovementAfterTheShiftWasHandedOverStoresNothing()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.show();
        type(&w, "edtP_VIP", QStringLiteral("HANDED"));
        type(&w, "edtVIPMoney", QStringLiteral("80"));
        // The shift is handed over after the window has been filled in, so it is the save that has
        // to find out.
        counter.handOverShift();
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2060"});
        QCOMPARE(cards("HANDED"), 0);
        QCOMPARE(movements("HANDED"), 0);
        // The refused save also updates the session; otherwise the station would go on offering a
        // shift that is closed.
        QCOMPARE(counter.pub->BCAut_ID, -1);   // the station knows it has no shift now
    }

    // What the discount box stores: empty keeps the card's discount (1 for a new card), a factor
    // from 0 to 1 is taken, anything above is refused and nothing is stored.
    void discountBox_data()
    {
        QTest::addColumn<QString>("stored");    // the card's discount before; empty: a new card
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");     // empty: refused
        QTest::addColumn<QString>("cardType");
        const QString discountCard = QStringLiteral("折扣卡");
        QTest::newRow("new card, empty") << "" << "" << "1" << discountCard;
        QTest::newRow("new card, 0.80") << "" << "0.80" << "0.8" << discountCard;
        QTest::newRow("new card, 5") << "" << "5" << "" << discountCard;
        QTest::newRow("stored card, emptied") << "0.9" << "" << "0.9" << discountCard;
        QTest::newRow("stored card, 0.80") << "0.9" << "0.80" << "0.8" << discountCard;
        QTest::newRow("stored card, 5") << "0.9" << "5" << "" << discountCard;
        // A stored-value card takes its level's discount beside its balance, without changing type.
        QTest::newRow("new stored-value card, 0.90") << "" << "0.90" << "0.9" << QString(StoredValueCard);
        QTest::newRow("stored stored-value card, 0.85") << "1" << "0.85" << "0.85" << QString(StoredValueCard);
    }
    void discountBox()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QFETCH(QString, cardType);
        // The function runs once for each data row; the static counter gives every row a number of
        // its own, DSC1, DSC2 and so on.
        static int n = 0;
        const QString number = QStringLiteral("DSC%1").arg(++n);
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        if (!stored.isEmpty()) {
            // Sex, document type and join date are given from the start because an editable card
            // gets some empty fields filled in on opening, which would count as changes beside the
            // typed ones.
            w.MemberKey = counter.addMember(number, cardType, QStringLiteral("0"), StatusInUse,
                                            {{QStringLiteral("Discount"), stored.toDouble()},
                                             {QStringLiteral("VIPSex"), QStringLiteral("男")},
                                             {QStringLiteral("VIPCardType"), QStringLiteral("身份证")},
                                             {QStringLiteral("JoinDate"), QStringLiteral("2024-01-02 00:00:00")}});
        }
        w.show();
        if (stored.isEmpty()) {
            type(&w, "edtP_VIP", number);
            choose(&w, "cbVIPType", cardType);
        }
        // The discount box is not tied to the discount card's page: it has to be there for a
        // stored value card too.
        QCOMPARE(child<QStackedWidget>(&w, "pcCardType")->currentWidget()->objectName(),
                 cardType == StoredValueCard ? QStringLiteral("pgMoney") : QStringLiteral("pgDiscount"));
        QVERIFY(child<QLineEdit>(&w, "edtDiscount")->isVisibleTo(&w));
        type(&w, "edtDiscount", typed);
        // Without it, a stored card whose discount ends up the same would have no change, and Save
        // would move on without storing or reporting anything.
        type(&w, "edtVIPName", QStringLiteral("折扣"));   // a change to store in any case
        const bool ok = w.Save();
        QCOMPARE(ok, !saved.isEmpty());
        if (saved.isEmpty()) {
            // Exactly one message, and not the one for a successful save. The name typed along
            // with the discount must be missing from the table too, since the card is refused as a
            // whole.
            QCOMPARE(prompts.messages.size(), 1);
            QVERIFY(!prompts.texts().contains(QStringLiteral("1029")));
            QCOMPARE(counter.count(QStringLiteral("select * from P_VIP where P_VIP = ? and VIPName = '折扣'"), {number}), 0);
            return;
        }
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        // An emptied box on a card with 0.9 gives 0.9 again, while the same on a new card gives 1.
        QCOMPARE(counter.money(QStringLiteral("select Discount from P_VIP where P_VIP = ?"), {number}), cur(qPrintable(saved)));
    }

    void storedCardWithoutChangesOpensTheNextNumber()
    {
        const qint64 key = counter.addMember(QStringLiteral("E0007"), CountCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("JoinDate"), QStringLiteral("2024-01-02 00:00:00")},
                                              {QStringLiteral("VIPSex"), QStringLiteral("男")},
                                              {QStringLiteral("VIPCardType"), QStringLiteral("身份证")}});
        // Takes the number that would come next, so the proposal after E0007 has to skip to E0009.
        counter.addMember(QStringLiteral("E0008"));
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        QVERIFY(!w.hasPendingChanges());
        // With nothing changed, Save counts as done without storing or saying anything and opens a
        // new card. The type is carried over, so the page for count cards stays.
        QVERIFY(w.Save());
        QVERIFY(prompts.messages.isEmpty());
        QCOMPARE(text(&w, "edtP_VIP"), QStringLiteral("E0009"));
        QCOMPARE(child<QComboBox>(&w, "cbVIPType")->currentText(), CountCard);
        QCOMPARE(child<QStackedWidget>(&w, "pcCardType")->currentWidget()->objectName(), QStringLiteral("pgTimes"));
    }

    void lunarBirthdayIsKeptAsMonthAndDay()
    {
        // The 30th of the second month: a day many lunar years lack, still a birthday.
        const qint64 key = counter.addMember(QStringLiteral("E0030"), CountCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPNMonth"), 11}, {QStringLiteral("VIPNDay"), 9}});
        ScriptedPrompts prompts;
        {
            TFrmBaseVIPEdit w;
            w.MemberKey = key;
            w.show();
            // The table holds two numbers, month 11 and day 9, which the lists show under their
            // lunar names.
            QCOMPARE(child<QComboBox>(&w, "cbVIPNMonth")->currentText(), QStringLiteral("冬月"));
            QCOMPARE(child<QComboBox>(&w, "cbVIPNDay")->currentText(), QStringLiteral("初九"));
            choose(&w, "cbVIPNMonth", QStringLiteral("二月"));
            choose(&w, "cbVIPNDay", QStringLiteral("三十"));
            QVERIFY(w.Save());
        }
        // Both columns in one value: month 2 times 100 plus day 30 gives 230.
        QCOMPARE(counter.value(QStringLiteral("select VIPNMonth*100+VIPNDay from P_VIP where Aut_ID=?"), {key}).toInt(), 230);
        {
            // A second window reads the card from the database again, so the day shown is the
            // stored one and not what is left in the lists.
            TFrmBaseVIPEdit w;
            w.MemberKey = key;
            w.show();
            QCOMPARE(child<QComboBox>(&w, "cbVIPNDay")->currentText(), QStringLiteral("三十"));
            // The empty entries take the lunar birthday away.
            choose(&w, "cbVIPNMonth", QString());
            choose(&w, "cbVIPNDay", QString());
            QVERIFY(w.Save());
        }
        // Taken away means null in both columns, not 0.
        QVERIFY(counter.value(QStringLiteral("select VIPNMonth from P_VIP where Aut_ID=?"), {key}).isNull());
        QVERIFY(counter.value(QStringLiteral("select VIPNDay from P_VIP where Aut_ID=?"), {key}).isNull());
    }

    void numberChecks_data()
    {
        QTest::addColumn<QString>("open");      // member number of the stored card opened; empty: a new card
        QTest::addColumn<QString>("number");    // typed into the number box
        QTest::addColumn<QString>("message");
        QTest::newRow("new card, empty number") << "" << "" << "2030";
        QTest::newRow("new card, another card's number") << "" << "D001" << "2031";
        QTest::newRow("new card, other case of it") << "" << "d001" << "2031";
        QTest::newRow("new card, an identity-document number") << "" << "ID-77" << "2032";
        QTest::newRow("stored card, renamed to one other card's number") << "D002" << "D001" << "2031";
        QTest::newRow("stored card, its own document number") << "D002" << "ID-88" << "";
    }
    void numberChecks()
    {
        QFETCH(QString, open);
        QFETCH(QString, number);
        QFETCH(QString, message);
        // Both cards are added by the first data row and used by all that follow.
        if (cards(QStringLiteral("D001")) == 0) {
            counter.addMember(QStringLiteral("D001"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                              {{QStringLiteral("VIPCardNo"), QStringLiteral("ID-77")}});
            counter.addMember(QStringLiteral("D002"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                              {{QStringLiteral("VIPCardNo"), QStringLiteral("ID-88")}});
        }
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        // The key has to be set before the window is shown; without one it opens on a new card.
        if (!open.isEmpty())
            w.MemberKey = counter.value(QStringLiteral("select Aut_ID from P_VIP where P_VIP=?"), {open}).toLongLong();
        w.show();
        type(&w, "edtP_VIP", number);
        QCOMPARE(w.Save(), message.isEmpty());
        QCOMPARE(prompts.texts(), message.isEmpty() ? QStringList{"1029"} : QStringList{message});
        if (!message.isEmpty()) {
            QCOMPARE(text(&w, "edtP_VIP"), number);
            // A refused rename must leave the stored card under its old number.
            QVERIFY(open.isEmpty() || cards(open) == 1);
        } else {
            QCOMPARE(cards(number), 1);
            // Gives D002 its number back, so the order of the data rows does not matter.
            QVERIFY(counter.run(QStringLiteral("update P_VIP set P_VIP=? where P_VIP=?"), {open, number}));
        }
    }

    void balanceEntryOnlyForANewStoredValueCard()
    {
        const qint64 key = counter.addMember(QStringLiteral("B001"), CountCard);
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit stored;
        stored.MemberKey = key;
        stored.show();
        // Topping up needs a stored value card; the button follows the type chosen in the list
        // before anything is saved.
        QVERIFY(!child<QPushButton>(&stored, "btnTopUp")->isEnabled());
        choose(&stored, "cbVIPType", StoredValueCard);
        QCOMPARE(child<QStackedWidget>(&stored, "pcCardType")->currentWidget()->objectName(), QStringLiteral("pgMoney"));
        // The balance of a stored card is not typed in. It changes through a top-up, which leaves
        // a movement.
        QVERIFY(!child<QLineEdit>(&stored, "edtVIPMoney")->isEnabled());
        QVERIFY(child<QPushButton>(&stored, "btnTopUp")->isEnabled());
        choose(&stored, "cbVIPType", QStringLiteral("折扣卡"));
        QCOMPARE(child<QStackedWidget>(&stored, "pcCardType")->currentWidget()->objectName(), QStringLiteral("pgDiscount"));

        // A new card typed with a balance and then changed to another type takes no balance with it.
        TFrmBaseVIPEdit fresh;
        fresh.show();
        type(&fresh, "edtP_VIP", QStringLiteral("B002"));
        type(&fresh, "edtVIPMoney", QStringLiteral("80"));
        // Changing the type has to drop the 80 typed before. If it were stored, the card would
        // have a balance without a movement to account for it.
        choose(&fresh, "cbVIPType", CountCard);
        QVERIFY(!child<QLineEdit>(&fresh, "edtVIPMoney")->isEnabled());
        QVERIFY(fresh.Save());
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where P_VIP='B002'")), cur("0"));
        QCOMPARE(movements(QStringLiteral("B002")), 0);
    }

    // The uses a count or annual card buys are entered when it is registered (they could not be,
    // and a count card bought with none was stopped by the next settlement); afterwards only its
    // bills move them.
    void usesAreBoughtWhenTheCardIsRegistered()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit fresh;
        fresh.show();
        type(&fresh, "edtP_VIP", QStringLiteral("U001"));
        choose(&fresh, "cbVIPType", CountCard);
        QCOMPARE(child<QStackedWidget>(&fresh, "pcCardType")->currentWidget()->objectName(), QStringLiteral("pgTimes"));
        // The uses can be typed here because the card is new; the stored card at the end shows the
        // same box locked.
        QVERIFY(child<QLineEdit>(&fresh, "edtVIPTimes")->isEnabled());
        type(&fresh, "edtVIPTimes", QStringLiteral("10"));
        QVERIFY(fresh.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(counter.money(QStringLiteral("select VIPTimes from P_VIP where P_VIP='U001'")), cur("10"));
        // Bought and used are two columns; a new card starts with 10 bought and 0 used.
        QCOMPARE(counter.money(QStringLiteral("select VIPUseTimes from P_VIP where P_VIP='U001'")), cur("0"));

        // A new card leaving the count types takes no uses with it.
        type(&fresh, "edtP_VIP", QStringLiteral("U002"));
        choose(&fresh, "cbVIPType", AnnualCard);
        type(&fresh, "edtVIPTimes", QStringLiteral("5"));
        // The 5 uses were typed for an annual card and must not survive the change to a stored
        // value card.
        choose(&fresh, "cbVIPType", StoredValueCard);
        QVERIFY(fresh.Save());
        QCOMPARE(counter.money(QStringLiteral("select VIPTimes from P_VIP where P_VIP='U002'")), cur("0"));

        TFrmBaseVIPEdit stored;
        stored.MemberKey = counter.value(QStringLiteral("select Aut_ID from P_VIP where P_VIP='U001'")).toLongLong();
        stored.show();
        QCOMPARE(child<MoneyEdit>(&stored, "edtVIPTimes")->value(), cur("10"));
        QVERIFY(!child<QLineEdit>(&stored, "edtVIPTimes")->isEnabled());
    }

    // A card's type is one of the five the system knows: another one in the value list is never
    // offered, and a card stored with one (imported before types were checked) is not stored again
    // until it is given one of the five.
    void aCardTypeOutsideTheFiveIsNeitherOfferedNorStored()
    {
        QVERIFY(counter.run(QStringLiteral("insert into S_Dit (FieldName, FieldTitle) values ('VIPtype', '白金卡')")));
        // Set up right after the insert, so the extra entry is taken out even when a check below
        // fails. The data set is opened anew to drop the entry from memory as well.
        auto restore = qScopeGuard([this] {
            counter.run(QStringLiteral("delete from S_Dit where FieldTitle = '白金卡'"));
            counter.dm->CDS_Dit->Close();
            counter.dm->CDS_Dit->Open();
        });
        // The value list is read when the data set opens, so the new entry shows up only after
        // closing and opening it.
        counter.dm->CDS_Dit->Close();
        QVERIFY(counter.dm->CDS_Dit->Open());
        const qint64 key = counter.addMember(QStringLiteral("P001"), QStringLiteral("白金卡"));
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        auto *types = child<QComboBox>(&w, "cbVIPType");
        QCOMPARE(types->currentText(), QStringLiteral("白金卡"));   // shown as stored
        QStringList offered;
        // The stored type is in the list only because this card has it; without it, what remains
        // must be the five types in their own order.
        for (int i = 0; i < types->count(); ++i)
            if (types->itemText(i) != QStringLiteral("白金卡"))
                offered << types->itemText(i);
        QCOMPARE(offered, books::cardTypes());
        type(&w, "edtVIPName", QStringLiteral("赵六"));
        QVERIFY(!w.Save());
        QCOMPARE(prompts.texts(), QStringList{"2190"});
        // The name was typed together with the unknown type, and the refusal must hold back both.
        QVERIFY(counter.value(QStringLiteral("select VIPName from P_VIP where Aut_ID=?"), {key}).isNull());
        // The name is still in its box, so choosing a known type is all it takes to store the
        // card.
        choose(&w, "cbVIPType", QStringLiteral("积分卡"));
        QVERIFY(w.Save());
        // Type and name joined into one text, so one comparison covers both columns.
        QCOMPARE(counter.value(QStringLiteral("select VIPType || VIPName from P_VIP where Aut_ID=?"), {key}).toString(),
                 QStringLiteral("积分卡赵六"));

        TFrmBaseVIPEdit fresh;
        fresh.show();
        QCOMPARE(child<QComboBox>(&fresh, "cbVIPType")->findText(QStringLiteral("白金卡")), -1);
    }

    void viewOnlyStoresNothingTyped()
    {
        const qint64 key = counter.addMember(QStringLiteral("V001"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("VIPName"), QStringLiteral("甲")}});
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        // Set before the window is shown, like the key.
        w.ViewOnly = true;
        w.show();
        QVERIFY(!child<QPushButton>(&w, "btnOk")->isVisible());
        QVERIFY(!child<QPushButton>(&w, "btnPhotoFile")->isEnabled());
        QVERIFY(!child<QLineEdit>(&w, "edtP_VIP")->isEnabled());
        QVERIFY(child<QLineEdit>(&w, "edtVIPName")->isReadOnly());
        // The keys reach a read-only box, which ignores them, so no change arises either.
        type(&w, "edtVIPName", QStringLiteral("乙"));
        QCOMPARE(text(&w, "edtVIPName"), QStringLiteral("甲"));
        QVERIFY(!w.hasPendingChanges());
        QVERIFY(!w.Save());
        // Sent while the card is only being viewed. Had it stored anything, the messages and the
        // name compared below would show it.
        QTest::keyClick(&w, Qt::Key_Return, Qt::ControlModifier);

        // The password action still works and stores the password alone.
        prompts.onDialog(QStringLiteral("FrmBaseVIPPWD"), typeInto("edtPWD", QStringLiteral("pw-1")));
        w.SetPassword();
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        const QString stored = counter.value(QStringLiteral("select VIPPWD from P_VIP where Aut_ID=?"), {key}).toString();
        // The password is kept in a form that verify accepts and that does not contain the typed
        // text.
        QVERIFY(password::verify(stored, QStringLiteral("pw-1")));
        QVERIFY(!stored.contains(QStringLiteral("pw-1")));
        QCOMPARE(counter.value(QStringLiteral("select VIPName from P_VIP where Aut_ID=?"), {key}).toString(), QStringLiteral("甲"));
        // Not even the fill-ins of an editable card (join date, sex) were stored with it.
        QVERIFY(counter.value(QStringLiteral("select JoinDate from P_VIP where Aut_ID=?"), {key}).isNull());
        QVERIFY(counter.value(QStringLiteral("select VIPSex from P_VIP where Aut_ID=?"), {key}).isNull());
    }

    void passwordOnANewCardStoresItWithItsFirstMovement()
    {
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.show();
        type(&w, "edtP_VIP", QStringLiteral("PW01"));
        type(&w, "edtVIPMoney", QStringLiteral("50"));
        prompts.onDialog(QStringLiteral("FrmBaseVIPPWD"), typeInto("edtPWD", QStringLiteral("x")));
        // The password needs a stored card, so setting it on a new one saves that card first,
        // under the same rules: a balance without a shift is refused and nothing is stored.
        counter.pub->BCuAut_ID = -1;
        w.SetPassword();
        QCOMPARE(prompts.texts(), QStringList{"2060"});
        QCOMPARE(cards(QStringLiteral("PW01")), 0);

        counter.resetSession();
        prompts.clear();
        prompts.onDialog(QStringLiteral("FrmBaseVIPPWD"), typeInto("edtPWD", QStringLiteral("x")));
        w.SetPassword();
        // One message for everything: card, movement and password are not reported separately.
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(cards(QStringLiteral("PW01")), 1);
        QCOMPARE(movements(QStringLiteral("PW01")), 1);
        // The window stays on the card, now stored with its key: it can be edited and topped up at once.
        QCOMPARE(text(&w, "edtP_VIP"), QStringLiteral("PW01"));
        // The window has taken over the key of the new row. Without it, the next save would try to
        // insert the card again.
        QCOMPARE(w.MemberKey, counter.value(QStringLiteral("select Aut_ID from P_VIP where P_VIP='PW01'")).toLongLong());
        // The balance has been booked with the first movement, so it is locked from here on.
        QVERIFY(!child<QLineEdit>(&w, "edtVIPMoney")->isEnabled());
        type(&w, "edtVIPName", QStringLiteral("改名"));
        prompts.clear();
        QVERIFY(w.Save());
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(counter.value(QStringLiteral("select VIPName from P_VIP where P_VIP='PW01'")).toString(), QStringLiteral("改名"));
        // The second save changes the name alone and must not book the opening balance again.
        QCOMPARE(movements(QStringLiteral("PW01")), 1);
    }

    void cardCodeBelongsToOneCard()
    {
        const qint64 key = counter.addMember(QStringLiteral("K001"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                                             {{QStringLiteral("P_Code"), QStringLiteral("CODE1")}});
        counter.addMember(QStringLiteral("K002"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("P_Code"), QStringLiteral("CODE2")}});
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        QCOMPARE(text(&w, "edtP_Code"), QStringLiteral("CODE1"));

        // Keeping the code it has: no card prompt.
        prompts.answer(false);
        w.BindCardCode();
        QCOMPARE(prompts.texts(), QStringList{"2056"});
        QVERIFY(prompts.dialogs.isEmpty());

        // Its own code, and another card's code, are both taken.
        for (const QString &code : {QStringLiteral("CODE1"), QStringLiteral("code2")}) {
            prompts.clear();
            prompts.answer(true);
            prompts.onDialog(QStringLiteral("FrmBaseVIPCode"), typeInto("edtCode", code));
            w.BindCardCode();
            QCOMPARE(prompts.texts(), (QStringList{"2056", "2057"}));
        }
        prompts.clear();
        prompts.answer(true);
        prompts.onDialog(QStringLiteral("FrmBaseVIPCode"), typeInto("edtCode", QStringLiteral("CODE3")));
        // The code is stored at once; no Save of the window follows before the table is read.
        w.BindCardCode();
        QCOMPARE(prompts.texts(), (QStringList{"2056", "1029"}));
        QCOMPARE(counter.value(QStringLiteral("select P_Code from P_VIP where Aut_ID=?"), {key}).toString(), QStringLiteral("CODE3"));
        QCOMPARE(text(&w, "edtP_Code"), QStringLiteral("CODE3"));
    }

    void photoFromFileIsStoredAndClearedWithTheCard()
    {
        const qint64 key = counter.addMember(QStringLiteral("F001"));
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("face.bmp"));
        // An unusual size, so that the photo shown later can be recognised as this one.
        QImage face(30, 40, QImage::Format_RGB888);
        face.fill(Qt::green);
        QVERIFY(face.save(source, "BMP"));
        ScriptedPrompts prompts;
        prompts.onDialog(QStringLiteral("dlgOpenPicture"), [&](QDialog *d) {
            auto *files = static_cast<QFileDialog *>(d);
            files->selectFile(source);
            // QFileDialog::accept is protected, so it is called by name through the meta object.
            QMetaObject::invokeMethod(files, "accept");
            return d->result();
        });
        {
            TFrmBaseVIPEdit w;
            w.MemberKey = key;
            w.show();
            w.PhotoFromFile();
            // The file is put into the folder under the member number as soon as it is chosen. The
            // card refers to it only after the save.
            QVERIFY(QFileInfo::exists(photoPath(QStringLiteral("F001.bmp"))));
            QCOMPARE(w.photo().size(), QSize(30, 40));
            QVERIFY(w.Save());
        }
        // Only the file name is stored, not the path.
        QCOMPARE(counter.value(QStringLiteral("select VIPImage from P_VIP where Aut_ID=?"), {key}).toString(),
                 QStringLiteral("F001.bmp"));
        {
            TFrmBaseVIPEdit w;
            w.MemberKey = key;
            w.show();
            QVERIFY(!w.photo().isNull());
            w.ClearPhoto();
            // The window shows no photo from this point on, while the file is kept: leaving
            // without a save must not take the photo away from the card.
            QVERIFY(w.photo().isNull());
            QVERIFY(QFileInfo::exists(photoPath(QStringLiteral("F001.bmp"))));   // until the save
            QVERIFY(w.Save());
        }
        QVERIFY(counter.value(QStringLiteral("select VIPImage from P_VIP where Aut_ID=?"), {key}).isNull());
        // The file goes together with the reference to it, so no photo is left behind that belongs
        // to no card.
        QVERIFY(!QFileInfo::exists(photoPath(QStringLiteral("F001.bmp"))));
    }

    void photoForAnUnsavedNumberLeavesAnotherMembersPhoto()
    {
        counter.addMember(QStringLiteral("G001"), StoredValueCard, QStringLiteral("0"), StatusInUse,
                          {{QStringLiteral("VIPImage"), QStringLiteral("G001.bmp")}});
        // A file with known content stands in for the other member's photo. Photos are named after
        // the member number, so one taken for this number would overwrite it.
        QFile other(photoPath(QStringLiteral("G001.bmp")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("theirs");
        other.close();
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.show();
        type(&w, "edtP_VIP", QStringLiteral("G001"));
        w.PhotoFromFile();
        w.PhotoFromCamera();
        QCOMPARE(prompts.texts(), (QStringList{"2031", "2031"}));
        // The number is checked before the file dialog or the camera opens, not after a picture
        // has been chosen.
        QVERIFY(prompts.dialogs.isEmpty());
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("theirs"));

        // Without a number there is no photo at all.
        prompts.clear();
        type(&w, "edtP_VIP", QString());
        w.PhotoFromFile();
        // An empty number gives no file name, hence 2030 as in the save.
        QCOMPARE(prompts.texts(), QStringList{"2030"});
    }

    void cameraWithoutDeviceTakesNoPhoto()
    {
        const qint64 key = counter.addMember(QStringLiteral("CAM1"));
        ScriptedPrompts prompts;
        // Starts as false and is set in the handler, so the test also fails when the camera window
        // never opens. It relies on a machine on which no camera is found.
        bool sawNoDevice = false;
        prompts.onDialog(QStringLiteral("FrmCapture"), [&](QDialog *d) {
            auto *camera = static_cast<TFrmCapture *>(d);
            sawNoDevice = !camera->HasDevice && !child<QPushButton>(d, "btnSave")->isEnabled();
            child<QPushButton>(d, "btnClose")->click();
            return d->result();
        });
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        w.PhotoFromCamera();
        QCOMPARE(prompts.dialogs, QStringList{"FrmCapture"});
        QVERIFY(sawNoDevice);
        // Closing the camera window without a picture leaves both the card and the folder as they
        // were.
        QVERIFY(w.dataSet()->value(QStringLiteral("VIPImage")).isNull());
        QVERIFY(!QFileInfo::exists(photoPath(QStringLiteral("CAM1.bmp"))));
    }

    void topUpFromTheEditorShowsTheNewBalance()
    {
        const qint64 key = counter.addMember(QStringLiteral("TU01"), StoredValueCard, QStringLiteral("20"));
        ScriptedPrompts prompts;
        // -1 is not a value the test expects, so 0 below proves that the handler has run and read
        // the tag.
        int tag = -1;
        prompts.onDialog(QStringLiteral("FrmBaseVIPMoney"), [&](QDialog *d) {
            auto *topUp = static_cast<TFrmBaseVIPMoney *>(d);
            tag = topUp->Tag();
            auto *amount = child<QLineEdit>(d, "edtP_Money");
            QTest::keyClicks(amount, QStringLiteral("30"));
            // The window stays open after its save, so it is closed by hand; TopUp in the editor
            // waits for that.
            topUp->Save();
            topUp->reject();
            return d->result();
        });
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        QCOMPARE(text(&w, "edtVIPMoney"), QStringLiteral("20.00"));
        w.TopUp();
        QCOMPARE(tag, 0);
        // 20 + 30. The top-up is stored by the other window, so the editor has to read the balance
        // again when it closes.
        QCOMPARE(text(&w, "edtVIPMoney"), QStringLiteral("50.00"));
        QCOMPARE(counter.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID=?"), {key}), cur("50"));
        // The receipt of a top-up opened here prints from the top-up's own templates.
        QVERIFY(prompts.dialogs.contains(QStringLiteral("FrmPrintDesign")));

        // A card not stored yet opens no top-up.
        TFrmBaseVIPEdit fresh;
        fresh.show();
        prompts.clear();
        fresh.TopUp();
        QVERIFY(prompts.dialogs.isEmpty());
    }

    // Crediting a stored card is a top-up, whichever window does it: a clerk who may register
    // cards but neither top up nor top up in batches is refused before the window opens.
    void topUpFromTheEditorNeedsATopUpRight_data()
    {
        // The two numbers go into the isUse column of the rights 3005 and 3007. Either one is
        // enough to open the window.
        QTest::addColumn<int>("topUp");
        QTest::addColumn<int>("batchTopUp");
        QTest::addColumn<bool>("opens");
        QTest::newRow("registration only") << 0 << 0 << false;
        QTest::newRow("top-up") << 1 << 0 << true;
        QTest::newRow("batch top-up") << 0 << 1 << true;
    }

    void topUpFromTheEditorNeedsATopUpRight()
    {
        QFETCH(int, topUp);
        QFETCH(int, batchTopUp);
        QFETCH(bool, opens);
        // Both values are part of the number, which gives TR00, TR10 and TR01, so no two data rows
        // add the same card.
        const qint64 key = counter.addMember(QStringLiteral("TR%1%2").arg(topUp).arg(batchTopUp), StoredValueCard,
                                             QStringLiteral("20"));
        const qint64 user = counter.pub->UserAut_ID;
        QVERIFY(counter.run(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '3005', ?)"),
                            {user, topUp}));
        QVERIFY(counter.run(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '3007', ?)"),
                            {user, batchTopUp}));
        // Empties the whole table, so the rights set here do not apply to later rows or tests.
        auto restoreRights = qScopeGuard([this] { counter.run(QStringLiteral("delete from B_UserRight")); });
        ScriptedPrompts prompts;
        // The window is turned away at once: what counts is whether it opens, not what it does.
        prompts.onDialog(QStringLiteral("FrmBaseVIPMoney"), [](QDialog *) { return int(QDialog::Rejected); });
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        w.TopUp();
        QCOMPARE(prompts.dialogs.contains(QStringLiteral("FrmBaseVIPMoney")), opens);
        // A refused right gives the message 0011 in place of the window.
        QCOMPARE(prompts.texts(), opens ? QStringList{} : QStringList{"0011"});
    }

    void pointsAndRedemptionNeedTheirRights()
    {
        const qint64 key = counter.addMember(QStringLiteral("PR01"));
        QList<int> opened;
        // The opener is one function shared by the whole program. The one set below refers to the
        // local list, so it must be replaced before that list goes away.
        auto restoreOpener = qScopeGuard([old = memberWindowOpener()] { memberWindowOpener() = old; });
        // Notes the tag instead of opening a window, so no member window has to be handled here.
        memberWindowOpener() = [&opened](const QString &, int tag, qint64, QWidget *) { opened << tag; };
        // 3004 is denied and 3003 granted, so of the two actions that need a right one is refused
        // and one goes ahead.
        QVERIFY(counter.run(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '3004', 0)"),
                            {qint64(counter.pub->UserAut_ID)}));
        QVERIFY(counter.run(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '3003', 1)"),
                            {qint64(counter.pub->UserAut_ID)}));
        auto restoreRights = qScopeGuard([this] { counter.run(QStringLiteral("delete from B_UserRight")); });
        ScriptedPrompts prompts;
        TFrmBaseVIPEdit w;
        w.MemberKey = key;
        w.show();
        w.Points();
        w.Redemption();
        w.History();
        QCOMPARE(prompts.texts(), QStringList{"0011"});
        // Points opens with 3003 and the history with 0. The redemption is missing here and
        // accounts for the one refusal above.
        QCOMPARE(opened, (QList<int>{3003, 0}));
    }
};

QTEST_MAIN(TestMemberEditor)
#include "tst_membereditor.moc"
