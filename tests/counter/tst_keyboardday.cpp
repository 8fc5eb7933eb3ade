#include "member/CounterFixture.h"
#include "support/VisibleTexts.h"

#include "client/app/UMain.h"
#include "client/backoffice/URight.h"
#include "client/core/ClientValues.h"
#include "client/core/UBaseList.h"
#include "client/counter/UBaseSale.h"
#include "client/counter/UBaseSaleEdit.h"
#include "client/grid/DataGrid.h"
#include "common/Password.h"
#include "common/ShippedFiles.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolBox>
#include <QTreeWidget>
#include <QtTest>

namespace {

// What the keys found wrong on the way: a window that had no keys, a control they never reached.
QStringList g_faults;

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

// One key, pressed where the focus is. The window has to have the keys: a dialog that closed
// (by a key or by itself) gives them back to the window under it, or the keys go nowhere.
void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window->window(); }, 1500)) {
        g_faults << QStringLiteral("keys go nowhere: %1 has not got them back (active: %2)")
                        .arg(window->window()->objectName(),
                             QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QStringLiteral("none"));
        bringToFront(window);
    }
    // A window inside the main window: the keys are in it, not on its frame or elsewhere.
    QWidget *focus = QApplication::focusWidget();
    if (!window->isWindow() && !(focus && (focus == window || window->isAncestorOf(focus))))
        g_faults << QStringLiteral("keys not in %1 but on %2").arg(window->objectName(), focus ? focus->objectName() : QStringLiteral("nothing"));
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
bool tabTo(QWidget *window, QWidget *target, int most = 60)
{
    for (int i = 0; i < most && focusIn(window) != target && !target->isAncestorOf(focusIn(window)); ++i)
        press(window, Qt::Key_Tab);
    return focusIn(window) == target || target->isAncestorOf(focusIn(window));
}

// The item of a main-window menu, opened by its letter and chosen with the arrows and Enter.
void menuItem(QWidget *main, Qt::Key letter, const QString &item)
{
    press(main, letter, Qt::AltModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu) {
        g_faults << QStringLiteral("Alt+%1 opens no menu").arg(QKeySequence(letter).toString());
        return;
    }
    for (int i = 0; i < 20 && !(menu->activeAction() && menu->activeAction()->text().startsWith(item)); ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
}

template <typename T>
T *part(const QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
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
    QStringList &faults = g_faults;   // what the handlers and the keys saw wrong

    void expect(bool ok, const QString &what)
    {
        if (!ok) {
            qWarning().noquote() << what;
            faults << what;
        }
    }

    QString text(const char *code) { return f.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code)); }

    // The counter's frame at the laptop's size, its functions real.
    std::unique_ptr<TFrmMain> openMain()
    {
        auto main = std::make_unique<TFrmMain>(f.dm.get(), f.pub.get());
        main->ApplyCaptions();
        main->BuildReportNav();
        main->resize(SmallScreen);
        main->show();
        bringToFront(main.get());
        return main;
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

    // Tab leaves every grid for the window's next control, Ctrl+Tab and Ctrl+PgDn turn the pages
    // the grid is on, and Tab in a list never moves its current row: 系统参数's 单据编号, the
    // operators of 操作员管理, the lines of a bill and the workbench's 全部单据.
    void tabLeavesEveryGrid()
    {
        faults.clear();
        f.resetSession();
        const qint64 member = f.addMember(QStringLiteral("T300"), QStringLiteral("积分卡"), QStringLiteral("0"));
        QVERIFY(member > 0);
        QVERIFY(f.run(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, U_Right, isSys) values ('31', '小王', ?, 3, 0)"),
                      {password::make(QStringLiteral("Pass-31"))}));
        auto main = openMain();
        ScriptedPrompts prompts;

        prompts.onDialog(QStringLiteral("FrmSysOption"), [this](QDialog *d) {
            auto *pages = part<QTabWidget>(d, "bsSkinPageControl1");
            press(d, Qt::Key_Tab, Qt::ControlModifier);
            press(d, Qt::Key_PageDown, Qt::ControlModifier);
            expect(pages->currentIndex() == 2, QStringLiteral("Ctrl+Tab, Ctrl+PgDn: page %1, not 单据编号").arg(pages->currentIndex()));
            auto *rules = part<DataGrid>(d, "DBGridEh1");
            expect(tabTo(d, rules), QStringLiteral("单据编号's grid not reached by Tab"));
            for (int i = 0; i < 12 && focusIn(d) == rules; ++i)
                press(d, Qt::Key_Tab);
            expect(focusIn(d) != rules, QStringLiteral("Tab never leaves 单据编号's grid"));
            expect(tabTo(d, rules), QStringLiteral("单据编号's grid not reached again"));
            press(d, Qt::Key_Tab, Qt::ControlModifier);
            expect(pages->currentIndex() == 3, QStringLiteral("Ctrl+Tab in 单据编号's grid: page %1").arg(pages->currentIndex()));
            press(d, Qt::Key_PageUp, Qt::ControlModifier);
            expect(pages->currentIndex() == 2, QStringLiteral("Ctrl+PgUp: page %1").arg(pages->currentIndex()));
            press(d, Qt::Key_Escape);
            return d->result();
        });
        menuItem(main.get(), Qt::Key_S, QStringLiteral("系统参数"));

        prompts.onDialog(QStringLiteral("FrmRight"), [this](QDialog *d) {
            auto *window = static_cast<TFrmRight *>(d);
            auto *users = part<DataGrid>(d, "DBGridUser");
            expect(tabTo(d, users), QStringLiteral("the operators not reached by Tab"));
            const int code = users->dataSet()->fieldIndex(QStringLiteral("U_ID"));
            while (users->dataSet()->currentRow() + 1 < users->dataSet()->rowCount()
                   && client::asText(users->dataSet()->value(QStringLiteral("U_ID"))) != QLatin1String("31"))
                press(d, Qt::Key_Down);
            const QString chosen = client::asText(window->operators()->valueAt(window->operators()->currentRow(), code));
            expect(chosen == QLatin1String("31"), QStringLiteral("operator 31 not chosen by the arrows"));
            press(d, Qt::Key_Tab);
            expect(focusIn(d) != users, QStringLiteral("Tab never leaves the operators"));
            expect(client::asText(window->operators()->value(QStringLiteral("U_ID"))) == chosen,
                   QStringLiteral("Tab changed the operator chosen"));
            press(d, Qt::Key_Escape);
            return d->result();
        });
        menuItem(main.get(), Qt::Key_S, QStringLiteral("操作员管理"));

        press(main.get(), Qt::Key_1, Qt::ControlModifier);
        auto *bench = qobject_cast<TFrmBaseSale *>(main->findFunctionWindow(QStringLiteral("FrmBaseSale")));
        QVERIFY(bench);
        type(bench, QStringLiteral("T300"));
        press(bench, Qt::Key_Return);
        QCOMPARE(bench->memberKey(), member);
        prompts.onDialog(QStringLiteral("FrmBaseSaleEdit"), [this, &prompts](QDialog *d) {
            for (const QString &search : {QStringLiteral("西装"), QStringLiteral("真丝")}) {
                nextLine(prompts, search, QStringLiteral("1"));
                press(d, Qt::Key_N, Qt::ControlModifier);
            }
            auto *lines = part<DataGrid>(d, "bsSkinDBGrid1");
            expect(tabTo(d, lines), QStringLiteral("the bill's lines not reached by Tab"));
            press(d, Qt::Key_Tab);
            expect(focusIn(d) != lines, QStringLiteral("Tab never leaves the bill's lines"));
            // 删除衣物 from the keys: Del on the line.
            expect(tabTo(d, lines), QStringLiteral("the bill's lines not reached again"));
            press(d, Qt::Key_Delete);
            expect(static_cast<TFrmBaseSaleEdit *>(d)->lines()->rowCount() == 1, QStringLiteral("Del does not take the line out"));
            prompts.answer(true);   // the unsaved bill is given up
            press(d, Qt::Key_Escape);
            return d->result();
        });
        press(bench, Qt::Key_F2);
        QCOMPARE(prompts.texts(), QStringList{text("2172")});
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where P_VIP = 'T300'")), qint64(0));

        auto *pages = part<QTabWidget>(bench, "bsSkinPageControl1");
        press(bench, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages->currentIndex(), 1);
        DataGrid *bills = bench->listGrid();
        expect(tabTo(bench, bills), QStringLiteral("全部单据's grid not reached by Tab"));
        press(bench, Qt::Key_Tab);
        expect(focusIn(bench) != bills, QStringLiteral("Tab never leaves 全部单据's grid"));

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QCOMPARE(prompts.dialogs, (QStringList{QStringLiteral("FrmSysOption"), QStringLiteral("FrmRight"),
                                               QStringLiteral("FrmBaseSaleEdit"), QStringLiteral("FrmFindGoods"),
                                               QStringLiteral("FrmBaseSaleEditGoods"), QStringLiteral("FrmFindGoods"),
                                               QStringLiteral("FrmBaseSaleEditGoods")}));
    }

    // What the new user found only the mouse could do, from the keys: a right ticked with Space
    // and saved with Ctrl+Enter; 批量制卡 next to 新增 in the tab order, saved with Ctrl+Enter;
    // 全部单据's 删除 (Del), 刷新 and its type tree (Enter); a report opened from 经理分析 with
    // Enter, its 图表分析 page with Ctrl+Tab and its print with Ctrl+P in the preview; the pages of
    // 消费历史 with Ctrl+Tab.
    void mouseOnlyFunctionsFromTheKeys()
    {
        faults.clear();
        f.resetSession();
        QVERIFY(f.run(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, U_Right, isSys) values ('32', '小李', ?, 3, 0)"),
                      {password::make(QStringLiteral("Pass-32"))}));
        const qint64 member = f.addMember(QStringLiteral("M400"), QStringLiteral("积分卡"), QStringLiteral("0"));
        QVERIFY(f.run(QStringLiteral("insert into D_YW (YID, BID, IOType, isPay, Total, VIPAut_ID, P_VIP, VIPType, YDate, EFD, G_Name, BCAut_ID) "
                                     "values ('KB1', 1, 0, 0, 20, ?, 'M400', '积分卡', ?, '总店', '衬衫', ?)"),
                      {member, client::nowToTheSecond(), qint64(f.pub->BCAut_ID)}));
        auto main = openMain();
        ScriptedPrompts prompts;

        // A right: the operator chosen, Tab into the rights, Space ticks, Ctrl+Enter saves.
        QString tickedTag;
        prompts.onDialog(QStringLiteral("FrmRight"), [&](QDialog *d) {
            auto *window = static_cast<TFrmRight *>(d);
            auto *users = part<DataGrid>(d, "DBGridUser");
            expect(tabTo(d, users), QStringLiteral("the operators not reached by Tab"));
            while (users->dataSet()->currentRow() + 1 < users->dataSet()->rowCount()
                   && client::asText(users->dataSet()->value(QStringLiteral("U_ID"))) != QLatin1String("32"))
                press(d, Qt::Key_Down);
            auto *rights = part<DataGrid>(d, "DBGridFunc");
            expect(tabTo(d, rights), QStringLiteral("the rights not reached by Tab"));
            tickedTag = client::asText(window->functionRights()->value(QStringLiteral("MTag")));
            press(d, Qt::Key_Space);
            expect(client::asBool(window->functionRights()->value(QStringLiteral("isUse"))), QStringLiteral("Space does not tick the right"));
            press(d, Qt::Key_Return, Qt::ControlModifier);
            press(d, Qt::Key_Escape);
            return d->result();
        });
        menuItem(main.get(), Qt::Key_S, QStringLiteral("操作员管理"));
        QCOMPARE(prompts.texts(), QStringList{text("1029")});
        QCOMPARE(f.count(QStringLiteral("select * from B_UserRight r join B_User u on u.Aut_ID = r.UserAut_ID "
                                        "where u.U_ID = '32' and r.MTag = ? and r.isUse = 1"), {tickedTag}),
                 qint64(1));
        prompts.clear();

        // 批量制卡: after 新增 in the tab order; its cards generated and saved from the keys.
        press(main.get(), Qt::Key_3, Qt::ControlModifier);
        auto *members = qobject_cast<TFrmBaseList *>(main->findFunctionWindow(QStringLiteral("FrmBaseVIP")));
        QVERIFY(members);
        expect(tabTo(members, part<QWidget>(members, "sptNew")), QStringLiteral("新增 not reached by Tab"));
        press(members, Qt::Key_Tab);
        expect(focusIn(members)->objectName() == QLatin1String("sptCreate"),
               QStringLiteral("Tab after 新增 reaches %1, not 批量制卡").arg(focusIn(members)->objectName()));
        prompts.onDialog(QStringLiteral("FrmBaseVIPCreate"), [this](QDialog *d) {
            expect(tabTo(d, part<QWidget>(d, "edtPrefix")), QStringLiteral("卡号前缀 not reached by Tab"));
            type(d, QStringLiteral("KB"));
            expect(tabTo(d, part<QWidget>(d, "edtStart")), QStringLiteral("起始卡号 not reached by Tab"));
            type(d, QStringLiteral("7001"));
            expect(tabTo(d, part<QWidget>(d, "spCount")), QStringLiteral("生成数量 not reached by Tab"));
            press(d, Qt::Key_A, Qt::ControlModifier);
            type(d, QStringLiteral("2"));
            expect(tabTo(d, part<QWidget>(d, "btnGenerate")), QStringLiteral("生成 not reached by Tab"));
            press(d, Qt::Key_Return);
            saysKey(d, "btnOk", QStringLiteral("Ctrl+Enter"));
            press(d, Qt::Key_Return, Qt::ControlModifier);
            return d->result();
        });
        press(members, Qt::Key_Return);
        QCOMPARE(f.count(QStringLiteral("select * from P_VIP where P_VIP in ('KB7001', 'KB7002')")), qint64(2));
        prompts.clear();

        // 全部单据: its type tree, 删除 and 刷新.
        press(main.get(), Qt::Key_1, Qt::ControlModifier);
        auto *bench = qobject_cast<TFrmBaseSale *>(main->findFunctionWindow(QStringLiteral("FrmBaseSale")));
        QVERIFY(bench);
        press(bench, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(part<QTabWidget>(bench, "bsSkinPageControl1")->currentIndex(), 1);
        QTreeWidget *tree = bench->tree();
        expect(tabTo(bench, tree), QStringLiteral("the type tree not reached by Tab"));
        press(bench, Qt::Key_Down);
        const QString chosen = tree->currentItem() ? tree->currentItem()->text(0) : QString();
        press(bench, Qt::Key_Return);
        expect(!chosen.isEmpty() && bench->TCD->Params.contains(chosen),
               QStringLiteral("Enter on %1 in the tree does not narrow the list").arg(chosen));
        press(bench, Qt::Key_Up);
        press(bench, Qt::Key_Space);   // the entry for every bill
        expect(!bench->TCD->Params.contains(chosen), QStringLiteral("Space on the first entry does not widen the list"));
        expect(tabTo(bench, bench->listGrid()), QStringLiteral("全部单据's grid not reached by Tab"));
        QVERIFY(bench->TCD->locate({QStringLiteral("YID")}, {QStringLiteral("KB1")}));
        prompts.answer(false);
        press(bench, Qt::Key_Delete);
        // The confirmation of the deletion (with the cash to give back after it).
        QCOMPARE(prompts.texts().size(), 1);
        QCOMPARE(prompts.texts().first().section(u'\n', 0, 0), text("1034"));
        prompts.clear();
        const int listed = bench->TCD->rowCount();
        QVERIFY(f.run(QStringLiteral("insert into D_YW (YID, BID, IOType, isPay, Total, VIPAut_ID, P_VIP, VIPType, YDate, EFD, G_Name, BCAut_ID) "
                                     "values ('KB2', 1, 0, 0, 20, ?, 'M400', '积分卡', ?, '总店', '衬衫', ?)"),
                      {member, client::nowToTheSecond(), qint64(f.pub->BCAut_ID)}));
        expect(tabTo(bench, part<QWidget>(bench, "sbtRefresh")), QStringLiteral("刷新 not reached by Tab"));
        press(bench, Qt::Key_Return);
        expect(bench->TCD->rowCount() == listed + 1, QStringLiteral("刷新 from the keys reads nothing new"));

        // A report of 经理分析: F1 shows the panel's first page, the arrows the second, Enter opens.
        press(main.get(), Qt::Key_F1);
        auto *panelPages = part<QTabWidget>(part<QWidget>(main.get(), "bsSkinPanel1"), "bsSkinPageControl1");
        expect(tabTo(main.get(), panelPages->tabBar(), 100), QStringLiteral("the panel's pages not reached by Tab"));
        press(main.get(), Qt::Key_Right);
        expect(panelPages->currentIndex() == 1, QStringLiteral("经理分析 not shown by the arrows"));
        auto *reports = qobject_cast<QListWidget *>(main->reportBar()->widget(0));
        QVERIFY(reports);
        expect(tabTo(main.get(), reports), QStringLiteral("the reports not reached by Tab"));
        bool printKey = false;
        prompts.onDialog(QStringLiteral("FrmRep"), [&](QDialog *d) {
            expect(tabTo(d, part<QWidget>(d, "sptOpen")), QStringLiteral("the report's Find not reached by Tab"));
            press(d, Qt::Key_Return);
            prompts.onDialog(QStringLiteral("GridPrintPreview"), [&](QDialog *preview) {
                auto *print = preview->findChild<QAction *>(QStringLiteral("actPrint"));
                printKey = print && print->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_P) && print->isEnabled()
                           && preview->findChild<QToolBar *>()->actions().contains(print);
                return int(QDialog::Rejected);
            });
            press(d, Qt::Key_P, Qt::ControlModifier);
            press(d, Qt::Key_Tab, Qt::ControlModifier);
            expect(part<QTabWidget>(d, "bsSkinPageControl1")->currentWidget() == part<QWidget>(d, "tsChart"),
                   QStringLiteral("Ctrl+Tab does not show 图表分析"));
            press(d, Qt::Key_Escape);
            return d->result();
        });
        press(main.get(), Qt::Key_Return);
        QCOMPARE(prompts.dialogs, (QStringList{QStringLiteral("FrmRep"), QStringLiteral("GridPrintPreview")}));
        expect(printKey, QStringLiteral("the preview's print has no Ctrl+P"));
        prompts.clear();

        // 消费历史: its pages by Ctrl+Tab, also from its grid.
        press(main.get(), Qt::Key_1, Qt::ControlModifier);   // the keys back in the workbench
        press(bench, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(part<QTabWidget>(bench, "bsSkinPageControl1")->currentIndex(), 0);
        press(bench, Qt::Key_F4);
        type(bench, QStringLiteral("M400"));
        press(bench, Qt::Key_Return);
        QCOMPARE(bench->memberKey(), member);
        prompts.onDialog(QStringLiteral("FrmBaseVIPEdit"), [&](QDialog *d) {
            prompts.onDialog(QStringLiteral("FrmBaseVIPHistory"), [&](QDialog *history) {
                auto *pages = part<QTabWidget>(history, "pcHistory");
                expect(tabTo(history, part<QWidget>(history, "DBGridBills")), QStringLiteral("消费记录 not reached by Tab"));
                press(history, Qt::Key_Tab, Qt::ControlModifier);
                expect(pages->currentIndex() == 1, QStringLiteral("Ctrl+Tab in 消费历史's grid: page %1").arg(pages->currentIndex()));
                press(history, Qt::Key_Tab, Qt::ControlModifier);
                expect(pages->currentIndex() == 2, QStringLiteral("Ctrl+Tab again: page %1").arg(pages->currentIndex()));
                press(history, Qt::Key_Escape);
                return history->result();
            });
            expect(tabTo(d, part<QWidget>(d, "btnHistory")), QStringLiteral("消费历史 not reached by Tab"));
            press(d, Qt::Key_Return);
            press(d, Qt::Key_Escape);
            return d->result();
        });
        expect(tabTo(bench, part<QWidget>(bench, "bsSkinSpeedButton14")), QStringLiteral("会员资料 not reached by Tab"));
        press(bench, Qt::Key_Return);
        QCOMPARE(prompts.dialogs, (QStringList{QStringLiteral("FrmBaseVIPEdit"), QStringLiteral("FrmBaseVIPHistory")}));

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Keys of the windows inside the main window and of the member card: Ctrl+Tab turns the
    // window's own pages (the main window keeps it in front); Enter through a new card passes the
    // photo's buttons; F6 without a quick member number says where it is set.
    void childWindowsKeepTheirKeys()
    {
        faults.clear();
        f.resetSession();
        auto main = openMain();
        ScriptedPrompts prompts;
        press(main.get(), Qt::Key_3, Qt::ControlModifier);
        press(main.get(), Qt::Key_1, Qt::ControlModifier);
        auto *bench = qobject_cast<TFrmBaseSale *>(main->findFunctionWindow(QStringLiteral("FrmBaseSale")));
        QVERIFY(bench);
        QCOMPARE(main->mdiArea()->subWindowList().size(), 2);
        QCOMPARE(main->frontChild(), static_cast<QWidget *>(bench));
        auto *pages = part<QTabWidget>(bench, "bsSkinPageControl1");
        press(bench, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages->currentIndex(), 1);
        QCOMPARE(main->frontChild(), static_cast<QWidget *>(bench));
        press(bench, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(pages->currentIndex(), 0);
        QCOMPARE(main->frontChild(), static_cast<QWidget *>(bench));

        const QString quick = f.pub->edtVIP;
        f.pub->edtVIP.clear();
        press(bench, Qt::Key_F6);
        f.pub->edtVIP = quick;
        QCOMPARE(prompts.texts(), QStringList{text("2202")});
        prompts.clear();

        QStringList walked;
        prompts.onDialog(QStringLiteral("FrmBaseVIPEdit"), [&](QDialog *d) {
            for (int i = 0; i < 60; ++i) {
                QWidget *at = focusIn(d);
                walked << at->objectName();
                auto *button = qobject_cast<QAbstractButton *>(at);
                if (button && !qobject_cast<QCheckBox *>(button) && !qobject_cast<QRadioButton *>(button))
                    break;
                press(d, Qt::Key_Return);
            }
            press(d, Qt::Key_Escape);
            return d->result();
        });
        expect(tabTo(bench, part<QWidget>(bench, "bsSkinSpeedButton2")), QStringLiteral("新会员 not reached by Tab"));
        press(bench, Qt::Key_Return);
        QCOMPARE(prompts.dialogs, QStringList{QStringLiteral("FrmBaseVIPEdit")});
        for (const char *photo : {"btnPhotoFile", "btnPhotoCamera", "btnPhotoClear"})
            expect(!walked.contains(QLatin1String(photo)), QStringLiteral("Enter walks onto %1: %2").arg(QLatin1String(photo), walked.join(u',')));
        expect(walked.size() > 10, QStringLiteral("Enter stops early: %1").arg(walked.join(u',')));

        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // A dialog that closes itself gives the keys back to the window under it: a successful import
    // and a change of operator that asks for a new password. (The pick-ups of the day above are the
    // third kind.) Last: it leaves another operator logged in.
    void dialogsThatCloseThemselvesGiveTheKeysBack()
    {
        faults.clear();
        f.resetSession();
        shipped::setInstallFolder(QStringLiteral(QM_APP_DIR));
        auto main = openMain();
        ScriptedPrompts prompts;
        press(main.get(), Qt::Key_3, Qt::ControlModifier);
        auto *members = qobject_cast<TFrmBaseList *>(main->findFunctionWindow(QStringLiteral("FrmBaseVIP")));
        QVERIFY(members);
        prompts.onDialog(QStringLiteral("FrmExcelInOut"), [&](QDialog *d) {
            press(d, Qt::Key_Tab, Qt::ControlModifier);
            expect(tabTo(d, part<QWidget>(d, "edtFile")), QStringLiteral("the sheet's box not reached by Tab"));
            type(d, QStringLiteral(QM_APP_DIR "/Exel/P_VIP.xlsx"));
            expect(tabTo(d, part<QWidget>(d, "btnOk")), QStringLiteral("确定 not reached by Tab"));
            press(d, Qt::Key_Return);
            return d->result();
        });
        expect(tabTo(members, part<QWidget>(members, "sptExcel")), QStringLiteral("导出 not reached by Tab"));
        press(members, Qt::Key_Return);
        shipped::setInstallFolder(QString());
        QCOMPARE(prompts.dialogs, QStringList{QStringLiteral("FrmExcelInOut")});
        QCOMPARE(f.count(QStringLiteral("select * from P_VIP where P_VIP = 'V0001'")), qint64(1));
        press(members, Qt::Key_Tab);   // the keys are back in the list
        prompts.clear();

        QVERIFY(f.run(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, U_Right, isSys, MustChangePWD) values ('33', '新人', ?, 3, 0, 1)"),
                      {password::make(QStringLiteral("Given-33"))}));
        prompts.onDialog(QStringLiteral("FrmBaseLogin"), [&](QDialog *d) {
            type(d, QStringLiteral("33"));
            press(d, Qt::Key_Return);
            type(d, QStringLiteral("Given-33"));
            prompts.onDialog(QStringLiteral("FrmBaseEditPWD"), [&](QDialog *change) {
                type(change, QStringLiteral("Own-33x"));
                press(change, Qt::Key_Return);
                type(change, QStringLiteral("Own-33x"));
                press(change, Qt::Key_Return);
                return change->result();
            });
            press(d, Qt::Key_Return);
            return d->result();
        });
        menuItem(main.get(), Qt::Key_S, QStringLiteral("更换操作员"));
        QCOMPARE(prompts.dialogs, (QStringList{QStringLiteral("FrmBaseLogin"), QStringLiteral("FrmBaseEditPWD")}));
        QCOMPARE(f.pub->U_ID, QStringLiteral("33"));
        press(main.get(), Qt::Key_F1);   // the keys are back in the main window
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

QTEST_MAIN(TestKeyboardDay)
#include "tst_keyboardday.moc"
