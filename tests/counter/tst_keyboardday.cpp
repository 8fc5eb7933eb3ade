#include "member/CounterFixture.h"
#include "support/VisibleTexts.h"

#include "client/app/UMain.h"
#include "client/core/ClientValues.h"
#include "client/counter/UBaseSale.h"
#include "client/grid/DataGrid.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QtTest>

namespace {

// The control the operator's keys reach in `window`.
QWidget *focusIn(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    return focus ? focus : window;
}

bool bringToFront(QWidget *window)
{
    window->window()->activateWindow();
    QApplication::setActiveWindow(window->window());
    return QTest::qWaitForWindowActive(window->window());
}

// One key, pressed where the focus is.
void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A dialog closed gives the keys back to the window under it, as the desktop does.
    if (QApplication::activeWindow() != window->window())
        bringToFront(window);
    QTest::keyClick(focusIn(window), key, modifiers);
    QCoreApplication::processEvents();   // what the key posted (the focus move after Enter)
}

// Typed key by key; a Chinese character arrives as the key event an input method sends.
void type(QWidget *window, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(focusIn(window), c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, focusIn(window), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Tab until `target` has the focus; false when a round of the window's controls never reaches it.
bool tabTo(QWidget *window, QWidget *target)
{
    for (int i = 0; i < 60 && focusIn(window) != target; ++i)
        press(window, Qt::Key_Tab);
    return focusIn(window) == target;
}

} // namespace

// The counter's main road run from the keyboard alone, at the laptop's screen size: open the shift,
// find the member, two bills (one paid at once through the tender pad, one paid at pick-up), mark
// ready, pick up with payment, top up a card, hand the shift over. Every step is a key press on
// the control that has the focus; every key used is written on its button or in its menu.
class TestKeyboardDay : public QObject
{
    Q_OBJECT

    CounterFixture f;
    QStringList faults;   // what the dialog handlers saw wrong

    void expect(bool ok, const QString &what)
    {
        if (!ok) {
            qWarning().noquote() << what;
            faults << what;
        }
    }

    // The button's caption names the key that presses it.
    void saysKey(QWidget *window, const char *button, const QString &key)
    {
        auto *b = window->findChild<QAbstractButton *>(QLatin1String(button));
        expect(b && b->text().contains(key),
               QStringLiteral("%1.%2 does not show %3: %4").arg(window->objectName(), QLatin1String(button), key,
                                                              b ? b->text() : QStringLiteral("(none)")));
    }

    void expectFocus(QWidget *window, const char *name)
    {
        QWidget *focus = focusIn(window);
        expect(focus->objectName() == QLatin1String(name),
               QStringLiteral("%1: focus on %2 (%3), not %4")
                   .arg(window->objectName(), focus->objectName(), QLatin1String(focus->metaObject()->className()),
                        QLatin1String(name)));
    }

    // The next "增加衣物(Ctrl+N)" of a bill: the item found by typing, the quantity typed over.
    void nextLine(ScriptedPrompts &prompts, const QString &search, const QString &quantity)
    {
        prompts.onDialog(QStringLiteral("FrmFindGoods"), [this, search](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("goods picker not active"));
            expectFocus(d, "bsSkinEdit1");
            type(d, search);
            press(d, Qt::Key_Return);   // into the list
            press(d, Qt::Key_Return);   // chosen
            return d->result();
        });
        prompts.onDialog(QStringLiteral("FrmBaseSaleEditGoods"), [this, quantity](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("line editor not active"));
            expect(qobject_cast<QAbstractSpinBox *>(focusIn(d)), QStringLiteral("line editor opens away from the quantity"));
            QWidget *amount = focusIn(d);
            press(d, Qt::Key_A, Qt::ControlModifier);
            type(d, quantity);
            press(d, Qt::Key_Return);
            expect(focusIn(d) != amount, QStringLiteral("Enter stays in the quantity box"));
            saysKey(d, "sptOK", QStringLiteral("Ctrl+Enter"));
            press(d, Qt::Key_Return, Qt::ControlModifier);
            return d->result();
        });
    }

private slots:
    void initTestCase()
    {
        f.texts = ClientFolder::ShippedTexts;
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.run(QStringLiteral("insert into B_Goods (G_ID, G_Name, GType, S_Price, FLMoney, isCH) values "
                                     "('G01', '西装上衣', '干洗', 35, 1, 0), ('G02', '真丝衬衫', '水洗', 18, 0, 0)")));
        // The day starts without a shift: the first key opens it.
        QVERIFY(f.run(QStringLiteral("delete from D_PosBC")));
        f.pub->BCAut_ID = -1;
        f.pub->BCuAut_ID = -1;
        f.pub->bGathReturn = true;
        f.pub->comBOXType = 0;
        f.pub->comCustBoxType = 0;
    }
    void cleanupTestCase() { f.stop(); }

    void theMainRoadRunsFromTheKeys()
    {
        const qint64 cash = f.addMember(QStringLiteral("K100"), QStringLiteral("积分卡"), QStringLiteral("0"));
        const qint64 stored = f.addMember(QStringLiteral("S200"), member::StoredValueCard, QStringLiteral("50"));
        QVERIFY(cash > 0 && stored > 0);

        TFrmMain main(f.dm.get(), f.pub.get());
        main.ApplyCaptions();
        main.resize(SmallScreen);
        main.show();
        QVERIFY(bringToFront(&main));

        // The main window's keys: in its menus and on its tool buttons.
        const QList<std::pair<const char *, QString>> mainKeys = {
            {"actSale", QStringLiteral("Ctrl+1")}, {"actVIPMoney", QStringLiteral("Ctrl+4")},
            {"actPosBC", QStringLiteral("Ctrl+6")}};
        for (const auto &[name, key] : mainKeys) {
            auto *item = main.findChild<QAction *>(QLatin1String(name));
            QVERIFY2(item, name);
            QCOMPARE(item->shortcut(), QKeySequence(key));
        }
        for (const char *button : {"tbSale", "tbVIPMoney", "tbPosBC"}) {
            auto *item = main.findChild<QAction *>(QLatin1String(button));
            QVERIFY2(item && item->text().contains(QStringLiteral("Ctrl+")), button);
        }

        ScriptedPrompts prompts;

        // The shift: its name first, Enter through the fields to "确定", which Enter presses.
        prompts.onDialog(QStringLiteral("FrmBasePosBC"), [this](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("shift window not active"));
            expect(!qobject_cast<QTabBar *>(focusIn(d)), QStringLiteral("shift window opens on its tabs"));
            expectFocus(d, "cbPOSBC");
            press(d, Qt::Key_A, Qt::ControlModifier);
            type(d, QStringLiteral("早班"));
            press(d, Qt::Key_Return);
            expectFocus(d, "edtBCMoney");
            type(d, QStringLiteral("100"));
            press(d, Qt::Key_Return);
            expectFocus(d, "bsSkinButton1");
            press(d, Qt::Key_Return);
            return d->result();
        });
        press(&main, Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(f.count(QStringLiteral("select * from D_PosBC where isJB = 0 and BCMoney = 100")), qint64(1));
        const qint64 shift = f.value(QStringLiteral("select Aut_ID from D_PosBC where isJB = 0")).toLongLong();
        QCOMPARE(qint64(f.pub->BCAut_ID), shift);

        // The workbench, the member found by number.
        QVERIFY(bringToFront(&main));
        press(&main, Qt::Key_1, Qt::ControlModifier);
        auto *bench = qobject_cast<TFrmBaseSale *>(main.findFunctionWindow(QStringLiteral("FrmBaseSale")));
        QVERIFY(bench);
        QCoreApplication::processEvents();
        QCOMPARE(focusIn(bench)->objectName(), QStringLiteral("bsSkinEdit1"));
        // Beside the 操作流程 panel (400 pixels, its splitter and the child window's frame) the
        // workbench fits the laptop's width, so its right edge ("关闭") stays on the screen.
        QVERIFY2(bench->minimumSizeHint().width() <= SmallScreen.width() - 400 - 30,
                 qPrintable(QString::number(bench->minimumSizeHint().width())));
        QVERIFY(!bench->findChild<QWidget *>(QStringLiteral("bsSkinSpeedButton3"))->geometry().intersects(
            bench->findChild<QWidget *>(QStringLiteral("edtNo"))->geometry()));
        for (const auto &[button, key] : QList<std::pair<const char *, QString>>{
                 {"bsSkinSpeedButton7", QStringLiteral("F2")}, {"sptCancel", QStringLiteral("F8")},
                 {"bsSkinSpeedButton10", QStringLiteral("F9")}, {"btnRewash", QStringLiteral("F10")}})
            saysKey(bench, button, key);
        type(bench, QStringLiteral("K100"));
        press(bench, Qt::Key_Return);
        QCOMPARE(bench->memberKey(), cash);

        // A bill paid at once: one line of two suits, Ctrl+Enter, the tender pad takes 100.
        prompts.onDialog(QStringLiteral("FrmBaseSaleEdit"), [this, &prompts](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("bill editor not active"));
            saysKey(d, "sptNew", QStringLiteral("Ctrl+N"));
            saysKey(d, "sptOK", QStringLiteral("Ctrl+Enter"));
            nextLine(prompts, QStringLiteral("西装"), QStringLiteral("2"));
            press(d, Qt::Key_N, Qt::ControlModifier);
            prompts.onDialog(QStringLiteral("FrmGathReturn"), [this](QDialog *pad) {
                expect(bringToFront(pad), QStringLiteral("tender pad not active"));
                type(pad, QStringLiteral("100"));
                press(pad, Qt::Key_Return);
                return pad->result();
            });
            press(d, Qt::Key_Return, Qt::ControlModifier);
            press(d, Qt::Key_Escape);
            return d->result();
        });
        press(bench, Qt::Key_F2);
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where P_VIP = 'K100' and isPay = 0 and Amount = 2")), qint64(1));
        QCOMPARE(f.money(QStringLiteral("select Total from D_YW where P_VIP = 'K100' and isPay = 0")), *Currency::parse(QStringLiteral("70")));

        // A bill paid at pick-up: the box ticked from the keys.
        prompts.onDialog(QStringLiteral("FrmBaseSaleEdit"), [this, &prompts](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("bill editor not active"));
            auto *payLater = d->findChild<QAbstractButton *>(QStringLiteral("bsSkinCheckRadioBox1"));
            expect(payLater && tabTo(d, payLater), QStringLiteral("取衣时付款 not reached by Tab"));
            press(d, Qt::Key_Space);
            expect(payLater && payLater->isChecked(), QStringLiteral("取衣时付款 not ticked by Space"));
            nextLine(prompts, QStringLiteral("真丝"), QStringLiteral("1"));
            press(d, Qt::Key_N, Qt::ControlModifier);
            press(d, Qt::Key_Return, Qt::ControlModifier);
            press(d, Qt::Key_Escape);
            return d->result();
        });
        QVERIFY(bringToFront(&main));
        press(bench, Qt::Key_F2);
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where P_VIP = 'K100' and isPay = 1")), qint64(1));

        // The newest bill's line is the first one shown: ready (F8), then handed over (F9) with
        // its payment.
        QVERIFY(bench->TCDSale->rowCount() >= 2);
        QCOMPARE(bench->TCDSale->currentRow(), 0);
        QVERIFY(client::asBool(bench->TCDSale->value(QStringLiteral("isPay"))));
        prompts.onDialog(QStringLiteral("FrmBaseSaleEditGoods"), [this](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("ready editor not active"));
            type(d, QStringLiteral("A12"));
            press(d, Qt::Key_Return, Qt::ControlModifier);
            return d->result();
        });
        QVERIFY(bringToFront(&main));
        press(bench, Qt::Key_F8);
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where isPay = 1 and IOType = 1 and CH = 'A12'")), qint64(1));

        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [this, &prompts](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("pick-up not active"));
            saysKey(d, "sptOK", QStringLiteral("Ctrl+Enter"));
            press(d, Qt::Key_Space);   // every line
            prompts.onDialog(QStringLiteral("FrmGathReturn"), [this](QDialog *pad) {
                expect(bringToFront(pad), QStringLiteral("tender pad not active"));
                type(pad, QStringLiteral("20"));
                press(pad, Qt::Key_Return);
                return pad->result();
            });
            press(d, Qt::Key_Return, Qt::ControlModifier);
            return d->result();
        });
        QVERIFY(bringToFront(&main));
        press(bench, Qt::Key_F9);
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where isPay = 1 and IOType = 2 and DitAut_ID = ?"), {shift}),
                 qint64(1));

        // A top-up from the main window's key: the card found by its number, 300 saved.
        prompts.onDialog(QStringLiteral("FrmBaseVIPSearch"), [this](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("member search not active"));
            type(d, QStringLiteral("S200"));
            press(d, Qt::Key_Return);
            return d->result();
        });
        prompts.onDialog(QStringLiteral("FrmBaseVIPMoney"), [this](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("top-up not active"));
            saysKey(d, "btnOk", QStringLiteral("Ctrl+Enter"));
            type(d, QStringLiteral("300"));
            press(d, Qt::Key_Return, Qt::ControlModifier);
            press(d, Qt::Key_Escape);
            return d->result();
        });
        QVERIFY(bringToFront(&main));
        press(&main, Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(f.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {stored}),
                 *Currency::parse(QStringLiteral("350")));

        // The handover: the window opens on "确定", Enter hands over, Esc closes.
        prompts.onDialog(QStringLiteral("FrmBasePosBC"), [this](QDialog *d) {
            expect(bringToFront(d), QStringLiteral("handover not active"));
            expectFocus(d, "bsSkinButton1");
            saysKey(d, "bsSkinButton1", QStringLiteral("Ctrl+Enter"));
            press(d, Qt::Key_Return);
            press(d, Qt::Key_Escape);
            return d->result();
        });
        QVERIFY(bringToFront(&main));
        press(&main, Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(f.count(QStringLiteral("select * from D_PosBC where Aut_ID = ? and isJB = 1"), {shift}), qint64(1));
        // The cash counted holds at least the opening 100, the suits paid at once 70 and the top-up 300
        // (how the shift's figures are made is the handover's own test).
        QVERIFY(f.money(QStringLiteral("select MoneyTotal from D_PosBC where Aut_ID = ?"), {shift})
                >= *Currency::parse(QStringLiteral("470")));

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QCOMPARE(prompts.dialogs,
                 (QStringList{QStringLiteral("FrmBasePosBC"), QStringLiteral("FrmBaseSaleEdit"), QStringLiteral("FrmFindGoods"),
                              QStringLiteral("FrmBaseSaleEditGoods"), QStringLiteral("FrmGathReturn"),
                              QStringLiteral("FrmBaseSaleEdit"), QStringLiteral("FrmFindGoods"),
                              QStringLiteral("FrmBaseSaleEditGoods"), QStringLiteral("FrmBaseSaleEditGoods"),
                              QStringLiteral("FrmBaseSaleLQ"), QStringLiteral("FrmGathReturn"),
                              QStringLiteral("FrmBaseVIPSearch"), QStringLiteral("FrmBaseVIPMoney"),
                              QStringLiteral("FrmPrintDesign"), QStringLiteral("FrmBasePosBC")}));
    }
};

QTEST_MAIN(TestKeyboardDay)
#include "tst_keyboardday.moc"
