#include "member/CounterFixture.h"
#include "support/SpreadsheetSpy.h"
#include "support/PortOverride.h"
#include "support/PseudoTerminal.h"

#include "client/core/ClientValues.h"
#include "client/core/ListCore.h"
#include "client/counter/BillLineStates.h"
#include "client/counter/ShiftSummary.h"
#include "client/counter/UBasePosBC.h"
#include "client/counter/UBaseSale.h"
#include "client/counter/UBaseSaleEdit.h"
#include "client/counter/UBaseSaleEditGoods.h"
#include "client/counter/UBaseSaleLQ.h"
#include "client/counter/UBaseSaleYIDList.h"
#include "client/grid/DataGrid.h"
#include "common/ServerConnection.h"

#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

Currency money(const char *text)
{
    return *Currency::parse(QLatin1String(text));
}

QByteArray shown(const QByteArray &value, const char *lamp)
{
    return QByteArray::fromHex("1b400c1b5141") + value + QByteArray::fromHex("0d") + QByteArray::fromHex(lamp);
}


} // namespace

// The consumption workbench and its pick-up over a real server: finding the member, the recent
// bills, the bill search, handing garments over with the tender pad and the shift that gets the
// money, two stations on one garment, the list of every bill.
class TestWorkbench : public QObject
{
    Q_OBJECT

    CounterFixture f;
    qint64 shift = 0;         // this station's open shift
    qint64 earlierShift = 0;  // handed over

    qint64 addLine(const QString &bill, qint64 member, const QString &number, const QString &date, int ioType = 0,
                   bool payAtPickup = false, const char *total = "10", const QString &branch = QStringLiteral("总店"))
    {
        f.run(QStringLiteral("insert into D_YW (YID, BID, IOType, isPay, Total, VIPAut_ID, P_VIP, VIPType, YDate, EFD, "
                             "G_Name, BCAut_ID) values (?, 1, ?, ?, ?, ?, ?, '积分卡', ?, ?, '衬衫', ?)"),
              {bill, ioType, payAtPickup, QVariant::fromValue(money(total)), member, number, date, branch,
               earlierShift});
        return f.value(QStringLiteral("select max(Aut_ID) from D_YW")).toLongLong();
    }

    QVariant lineValue(qint64 line, const char *column)
    {
        return f.value(QStringLiteral("select %1 from D_YW where Aut_ID=?").arg(QLatin1String(column)), {line});
    }

    QStringList shownBills(const TFrmBaseSale &w)
    {
        QStringList out;
        for (int row = 0; row < w.TCDSale->rowCount(); ++row) {
            const QString bill = w.TCDSale->valueAt(row, w.TCDSale->fieldIndex(QStringLiteral("YID"))).toString();
            if (!out.contains(bill))
                out << bill;
        }
        return out;
    }

    std::unique_ptr<TFrmBaseSale> openWorkbench()
    {
        auto w = std::make_unique<TFrmBaseSale>();
        w->setTag(TFrmBaseSale::FunctionCode);
        w->show();
        return w;
    }

    // The all-bills page shown over the days given: its list is read then.
    static void showAllBills(TFrmBaseSale *w, const QString &from, const QString &to)
    {
        child<QLineEdit>(w, "Begindate")->setText(from);
        child<QLineEdit>(w, "EndDate")->setText(to);
        auto *pages = child<QTabWidget>(w, "bsSkinPageControl1");
        pages->setCurrentWidget(child<QWidget>(w, "bsSkinTabSheet2"));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
    }

    void init()
    {
        f.run(QStringLiteral("delete from D_YW"));
        f.run(QStringLiteral("delete from P_VIP"));
        f.run(QStringLiteral("delete from D_PosBC"));
        f.run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, BCMoney, isJB) values ('早班', 'OTHER', 0, 1)"));
        earlierShift = f.value(QStringLiteral("select max(Aut_ID) from D_PosBC")).toLongLong();
        f.run(QStringLiteral("insert into D_PosBC (POSBC, Operator, NetMac, BeginDate, BCMoney, uAut_ID, isJB) "
                             "values ('晚班', '系统管理员', 'TEST-STATION', '2026-12-17 08:00:00', 200, ?, 0)"),
              {QString::number(f.pub->UserAut_ID)});
        shift = f.value(QStringLiteral("select max(Aut_ID) from D_PosBC")).toLongLong();
        f.resetSession();
        f.pub->BCAut_ID = int(shift);
        f.pub->bGathReturn = true;
        f.pub->comCustBoxType = 0;
        f.pub->comBOXType = 0;
    }

    void cleanupTestCase() { f.stop(); }

    // A card is served only when it is in use, not used up and not past its last day; the first
    // check that fails is the only message.
    void aCardIsCheckedBeforeItIsServed_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("used");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<int>("endInDays");
        QTest::addColumn<QString>("message");

        const QString inUse = QStringLiteral("正常使用"), stopped = QStringLiteral("停止使用");
        QTest::newRow("in use") << inUse << 0 << 0 << false << 0 << "";
        QTest::newRow("stopped and expired: only the status") << stopped << 0 << 0 << true << -3 << "2051";
        QTest::newRow("count card used up") << inUse << 5 << 5 << false << 0 << "2063";
        QTest::newRow("count card with a use left") << inUse << 5 << 4 << false << 0 << "";
        QTest::newRow("no uses bought is no count card") << inUse << 0 << 3 << false << 0 << "";
        QTest::newRow("last day today") << inUse << 0 << 0 << true << 0 << "";
        QTest::newRow("the day after its last") << inUse << 0 << 0 << true << -1 << "2064";
        QTest::newRow("past its day, not limited") << inUse << 0 << 0 << false << -30 << "";
    }

    void aCardIsCheckedBeforeItIsServed()
    {
        QFETCH(QString, status);
        QFETCH(int, times);
        QFETCH(int, used);
        QFETCH(bool, limited);
        QFETCH(int, endInDays);
        QFETCH(QString, message);
        f.addMember(QStringLiteral("C100"), counter::PointsCard, QStringLiteral("0"), status,
                    {{QStringLiteral("VIPTimes"), times},
                     {QStringLiteral("VIPUseTimes"), used},
                     {QStringLiteral("isXQ"), limited},
                     {QStringLiteral("EndDate"), QDateTime(QDate::currentDate().addDays(endInDays), QTime(0, 0))}});
        ScriptedPrompts prompts;
        auto w = openWorkbench();
        const bool found = w->LookupMember(QStringLiteral("C100"), TFrmBaseSale::Find::ByNumber);
        QCOMPARE(found, message.isEmpty());
        QCOMPARE(w->hasMember(), message.isEmpty());
        QCOMPARE(prompts.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    // A number that finds nobody empties the panel and the lines: the previous member's bills are
    // not left on the screen to be picked up or billed under the wrong card.
    void anUnknownNumberLeavesNoLinesOfTheLastMember()
    {
        const qint64 m = f.addMember(QStringLiteral("U1"));
        addLine(QStringLiteral("YU1"), m, QStringLiteral("U1"), QStringLiteral("2026-12-10 10:00:00"));
        ScriptedPrompts prompts;
        auto w = openWorkbench();
        auto *box = child<QLineEdit>(w.get(), "bsSkinEdit1");
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("U1"));
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(w->memberKey(), m);
        QCOMPARE(w->TCDSale->rowCount(), 1);
        QTest::keyClicks(box, QStringLiteral("NOSUCH"));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!w->hasMember());
        QCOMPARE(w->TCDSale->rowCount(), 0);
        QVERIFY(prompts.messages.isEmpty());
    }

    // A member number that is also another member's mobile finds two cards: nobody, no message.
    void twoCardsForOneNumberFindNobody()
    {
        f.addMember(QStringLiteral("13900001111"));
        f.addMember(QStringLiteral("C200"), counter::PointsCard, QStringLiteral("0"), member::StatusInUse,
                    {{QStringLiteral("VIPMobile"), QStringLiteral("13900001111")}});
        ScriptedPrompts prompts;
        auto w = openWorkbench();
        QVERIFY(!w->LookupMember(QStringLiteral("13900001111"), TFrmBaseSale::Find::ByNumber));
        QVERIFY(!w->hasMember());
        QVERIFY(prompts.messages.isEmpty());
        QVERIFY(w->LookupMember(QStringLiteral("C200"), TFrmBaseSale::Find::ByNumber));
    }

    // The member's eight most recent bills by date, newest first, whatever their numbers; with a
    // branch filter the other branch's bills among them are dropped, not replaced.
    void recentBillsAreTheNewestByDate()
    {
        const qint64 m = f.addMember(QStringLiteral("R1"));
        const qint64 other = f.addMember(QStringLiteral("R2"));
        // Numbers of two operators: by their text "Z..." would sort first although they are oldest.
        for (int i = 1; i <= 5; ++i)
            addLine(QStringLiteral("Z%1").arg(i), m, QStringLiteral("R1"), QStringLiteral("2026-11-0%1 10:00:00").arg(i));
        for (int i = 1; i <= 5; ++i) {
            addLine(QStringLiteral("A%1").arg(i), m, QStringLiteral("R1"), QStringLiteral("2026-12-0%1 10:00:00").arg(i),
                    0, false, "10", i == 5 ? QStringLiteral("东城店") : QStringLiteral("总店"));
            addLine(QStringLiteral("A%1").arg(i), m, QStringLiteral("R1"), QStringLiteral("2026-12-0%1 10:00:00").arg(i));
        }
        addLine(QStringLiteral("X1"), other, QStringLiteral("R2"), QStringLiteral("2026-12-31 10:00:00"));

        ScriptedPrompts prompts;
        auto w = openWorkbench();
        QVERIFY(w->LookupMember(QStringLiteral("R1"), TFrmBaseSale::Find::ByNumber));
        w->LoadMemberBills();
        QCOMPARE(shownBills(*w), (QStringList{"A5", "A4", "A3", "A2", "A1", "Z5", "Z4", "Z3"}));
        QCOMPARE(w->TCDSale->rowCount(), 13);

        f.pub->BranchFilter = QStringLiteral("东城店");
        w->LoadMemberBills();
        QCOMPARE(shownBills(*w), QStringList{"A5"});
        QCOMPARE(w->TCDSale->rowCount(), 1);
    }

    // The state buttons narrow the lines; the colours tell the states apart.
    void linesAreFilteredAndColouredByState()
    {
        const qint64 m = f.addMember(QStringLiteral("S1"));
        addLine(QStringLiteral("B1"), m, QStringLiteral("S1"), QStringLiteral("2026-12-01 10:00:00"), 0, true);
        addLine(QStringLiteral("B1"), m, QStringLiteral("S1"), QStringLiteral("2026-12-01 10:00:00"), 1, true);
        addLine(QStringLiteral("B1"), m, QStringLiteral("S1"), QStringLiteral("2026-12-01 10:00:00"), 1, false);
        addLine(QStringLiteral("B1"), m, QStringLiteral("S1"), QStringLiteral("2026-12-01 10:00:00"), 2, true);
        auto w = openWorkbench();
        QVERIFY(w->LookupMember(QStringLiteral("S1"), TFrmBaseSale::Find::ByNumber));
        w->LoadMemberBills();
        const QList<std::pair<int, int>> counts = {{0, 4}, {1, 2}, {2, 2}, {3, 1}};
        for (const auto &[tag, rows] : counts) {
            w->SetLineFilter(tag);
            QCOMPARE(w->TCDSale->rowCount(), rows);
        }
        w->SetLineFilter(0);
        QMap<int, QColor> colours;
        DataGrid *grid = w->lineGrid();
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            const int state = w->TCDSale->valueAt(grid->sourceRow(row), w->TCDSale->fieldIndex("IOType")).toInt();
            colours[state] = grid->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
        }
        QCOMPARE(colours.value(0), QColor(Qt::blue));
        QCOMPARE(colours.value(1), QColor(Qt::red));
        QCOMPARE(colours.value(2), QColor(Qt::black));
    }

    // The bill box: one number holding the text opens that bill and its member; several go through
    // the chooser, which lists each bill once.
    void billSearchOpensOneBillOrChoosesAmongSeveral()
    {
        const qint64 m = f.addMember(QStringLiteral("N1"));
        addLine(QStringLiteral("YW0126121700_1"), m, QStringLiteral("N1"), QStringLiteral("2026-12-17 09:00:00"));
        addLine(QStringLiteral("YW0126121700_1"), m, QStringLiteral("N1"), QStringLiteral("2026-12-17 09:00:00"));
        addLine(QStringLiteral("YW0126121700%2"), m, QStringLiteral("N1"), QStringLiteral("2026-12-17 11:00:00"));
        addLine(QStringLiteral("YW0126121800_3"), m, QStringLiteral("N1"), QStringLiteral("2026-12-18 11:00:00"));

        ScriptedPrompts prompts;
        QStringList listed;
        prompts.onDialog(QStringLiteral("FrmBaseSaleYIDList"), [&](QDialog *d) {
            auto *chooser = static_cast<TFrmBaseSaleYIDList *>(d);
            for (int row = 0; row < chooser->TCD->rowCount(); ++row)
                listed << chooser->TCD->valueAt(row, chooser->TCD->fieldIndex("YID")).toString();
            chooser->TCD->setCurrentRow(1);
            chooser->Choose();
            return int(QDialog::Accepted);
        });
        auto w = openWorkbench();
        auto *box = child<QLineEdit>(w.get(), "edtNo");
        // "_" is taken as it stands, not as any character.
        box->setText(QStringLiteral("700_"));
        w->SearchBill();
        QVERIFY(prompts.dialogs.isEmpty());
        QCOMPARE(shownBills(*w), QStringList{"YW0126121700_1"});
        QCOMPARE(w->TCDSale->rowCount(), 2);
        QCOMPARE(w->memberKey(), m);
        QCOMPARE(box->text(), QString());

        box->setText(QStringLiteral("1217"));
        w->SearchBill();
        QCOMPARE(prompts.dialogs, QStringList{"FrmBaseSaleYIDList"});
        QCOMPARE(listed, (QStringList{"YW0126121700%2", "YW0126121700_1"}));
        QCOMPARE(shownBills(*w), QStringList{"YW0126121700_1"});
    }

    // With the member and a bill of two garments paid at pick-up, the operator hands one over: the
    // tender pad shows the due amount and the change on the pole display, the garment is picked
    // up, the open shift gets the money and its handover counts it.
    void pickUpPaidInCashLandsInTheShiftAndItsHandover()
    {
        PseudoTerminal display;
        PortOverride com("COM1", display.slavePath());
        f.pub->comCustBoxType = 1;
        f.pub->comPort = 0;
        const qint64 m = f.addMember(QStringLiteral("P1"), counter::PointsCard);
        const qint64 coat = addLine(QStringLiteral("YW1"), m, QStringLiteral("P1"), QStringLiteral("2026-12-15 10:00:00"),
                                    1, true, "45");
        const qint64 shirt = addLine(QStringLiteral("YW1"), m, QStringLiteral("P1"),
                                     QStringLiteral("2026-12-15 10:00:00"), 1, true, "18");

        ScriptedPrompts prompts;
        int listedLines = -1;
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            listedLines = pickUp->TCD->rowCount();
            pickUp->setTicked(0, true);
            pickUp->Confirm();
            return d->result();
        });
        QByteArray due;
        prompts.onDialog(QStringLiteral("FrmGathReturn"), [&](QDialog *d) {
            due = display.read(2 + 14 + 3);
            QTest::keyClicks(child<QLineEdit>(d, "Edit1"), QStringLiteral("50"));
            QTest::keyClick(child<QLineEdit>(d, "Edit1"), Qt::Key_Return);
            return d->result();
        });
        auto w = openWorkbench();
        QVERIFY(w->LookupMember(QStringLiteral("P1"), TFrmBaseSale::Find::ByNumber));
        w->LoadMemberBills();
        w->TCDSale->first();
        w->PickUp();
        QCOMPARE(prompts.dialogs, (QStringList{"FrmBaseSaleLQ", "FrmGathReturn"}));
        QCOMPARE(listedLines, 2);
        QCOMPARE(due, QByteArray::fromHex("1b40") + shown("45.00", "1b7332"));
        QCOMPARE(display.read(2 + 1 + 3 + 4 + 1 + 3), shown("5.00", "1b7334"));
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(lineValue(coat, "IOType").toInt(), 2);
        QCOMPARE(lineValue(coat, "DitAut_ID").toLongLong(), shift);
        QCOMPARE(lineValue(coat, "EDep").toString(), f.pub->U_Name);
        // The money taken at the pick-up is what the line brought in.
        QCOMPARE(client::asMoney(lineValue(coat, "SFTotal")), money("45"));
        QCOMPARE(lineValue(shirt, "IOType").toInt(), 1);
        // The workbench shows the bill again: one line handed over, one still ready.
        QCOMPARE(w->TCDSale->rowCount(), 2);

        prompts.clear();
        TFrmBasePosBC handover;
        handover.show();
        QVERIFY(handover.handoverMode());
        const QStringList summary = handover.summaryText().split(QLatin1Char('\n'));
        QVERIFY(summary.contains(QStringLiteral("非本班次单取衣收款单数:  1")));
        QVERIFY(summary.contains(QStringLiteral("非本班次单取衣收款金额:  45.00")));
        QCOMPARE(handover.expectedCash(), money("245"));
    }

    // Without an open shift the money of a pick-up has nowhere to go: refused with the shift message
    // before the tender pad, nothing stored. A garment with nothing to pay still goes.
    void pickUpWithoutAnOpenShiftStoresNothing()
    {
        f.pub->BCAut_ID = -1;
        const qint64 m = f.addMember(QStringLiteral("P2"));
        const qint64 toPay = addLine(QStringLiteral("YW2"), m, QStringLiteral("P2"),
                                     QStringLiteral("2026-12-15 10:00:00"), 1, true, "30");
        const qint64 paid = addLine(QStringLiteral("YW3"), m, QStringLiteral("P2"),
                                    QStringLiteral("2026-12-15 10:00:00"), 1, false, "30");
        ScriptedPrompts prompts;
        bool stayedOpen = false;
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            pickUp->TickAll(true);
            pickUp->Confirm();
            stayedOpen = d->isVisible();
            return d->result();
        });
        TFrmBaseSaleLQ window;
        window.BillYID = QStringLiteral("YW2");
        Prompts::run(&window);
        QVERIFY(stayedOpen);
        QVERIFY(!window.Accepted);
        QCOMPARE(prompts.dialogs, QStringList{"FrmBaseSaleLQ"});
        QCOMPARE(prompts.texts(), QStringList{"2060"});
        QCOMPARE(lineValue(toPay, "IOType").toInt(), 1);
        QVERIFY(lineValue(toPay, "DitAut_ID").isNull());

        prompts.clear();
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            pickUp->TickAll(true);
            pickUp->Confirm();
            return d->result();
        });
        TFrmBaseSaleLQ counterPaid;
        counterPaid.BillYID = QStringLiteral("YW3");
        Prompts::run(&counterPaid);
        QVERIFY(counterPaid.Accepted);
        QCOMPARE(prompts.texts(), QStringList{"1029"});
        QCOMPARE(lineValue(paid, "IOType").toInt(), 2);
    }

    // The pick-up shows what to collect for the ticked garments, without the tender pad too, and
    // each line's state in words.
    void pickUpShowsTheAmountDueAndTheStatesInWords()
    {
        f.pub->bGathReturn = false;
        const qint64 m = f.addMember(QStringLiteral("P9"));
        addLine(QStringLiteral("YW9"), m, QStringLiteral("P9"), QStringLiteral("2026-12-15 10:00:00"), 1, true, "45");
        addLine(QStringLiteral("YW9"), m, QStringLiteral("P9"), QStringLiteral("2026-12-15 10:00:00"), 0, false, "18");
        addLine(QStringLiteral("YW9"), m, QStringLiteral("P9"), QStringLiteral("2026-12-15 10:00:00"), 1, true, "7.5");
        ScriptedPrompts prompts;
        QStringList due, states;
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            auto *shown = child<QLineEdit>(d, "edtDue");
            due << shown->text();
            pickUp->setTicked(0, true);
            due << shown->text();
            pickUp->TickAll(true);
            due << shown->text();
            QAbstractItemModel *model = pickUp->grid()->model();
            const int state = pickUp->TCD->fieldIndex(QStringLiteral("IOType"));
            for (int row = 0; row < model->rowCount(); ++row)
                states << model->index(row, state).data().toString();
            return int(QDialog::Rejected);
        });
        TFrmBaseSaleLQ window;
        window.BillYID = QStringLiteral("YW9");
        Prompts::run(&window);
        QCOMPARE(due, (QStringList{"￥0.00", "￥45.00", "￥52.50"}));
        QCOMPARE(states, (QStringList{"可取", "处理中", "可取"}));
    }

    // Two stations open the pick-up of one bill; the other station hands the coat over first. This
    // one's pick-up of coat and shirt is refused whole with a clear message, and shows what is left.
    void twoStationsHandingOverOneGarment()
    {
        const qint64 m = f.addMember(QStringLiteral("P3"));
        const qint64 coat = addLine(QStringLiteral("YW4"), m, QStringLiteral("P3"),
                                    QStringLiteral("2026-12-15 10:00:00"), 1, false, "45");
        const qint64 shirt = addLine(QStringLiteral("YW4"), m, QStringLiteral("P3"),
                                     QStringLiteral("2026-12-15 10:00:00"), 1, false, "18");
        ServerConnection other;
        QString error;
        QVERIFY2(f.server.connect(other, true, &error), qPrintable(error));

        ScriptedPrompts prompts;
        int leftAfter = -1;
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            pickUp->TickAll(true);
            // Meanwhile at the other station.
            counter::PickUpRequest elsewhere;
            counter::PickUpLine line;
            line.key = coat;
            elsewhere.lines << line;
            elsewhere.when = QDateTime::currentDateTime();
            elsewhere.operatorName = QStringLiteral("李四");
            elsewhere.shift = earlierShift;
            QString why;
            if (counter::planPickUp(elsewhere).plan.send(other, &why) != 1029)
                qWarning().noquote() << why;
            pickUp->Confirm();
            leftAfter = pickUp->TCD->rowCount();
            return d->result();
        });
        TFrmBaseSaleLQ window;
        window.BillYID = QStringLiteral("YW4");
        Prompts::run(&window);
        QVERIFY(!window.Accepted);
        QCOMPARE(prompts.texts(), QStringList{"2091"});
        QCOMPARE(leftAfter, 1);
        QCOMPARE(lineValue(coat, "EDep").toString(), QStringLiteral("李四"));
        QCOMPARE(lineValue(shirt, "IOType").toInt(), 1);
        QVERIFY(lineValue(shirt, "EDep").isNull());
    }

    // A pick-up paid through the tender pad. What another station changed before the pad is found
    // before the customer pays. What it changes while the pad is open refuses the save after the
    // cash was taken: the operator hears that this cash is recorded nowhere, keeps it for the retry,
    // and the retry neither asks for it again nor keeps what it does not need.
    void cashOfARefusedPickUpIsNeverTakenTwice()
    {
        f.pub->WriteIniText(QStringLiteral("language.ini"), QStringLiteral("china"), QStringLiteral("2192"), QStringLiteral("keep %1?"));
        f.pub->WriteIniText(QStringLiteral("language.ini"), QStringLiteral("china"), QStringLiteral("2193"),
                            QStringLiteral("cash %1 due %2 change %3"));
        const qint64 m = f.addMember(QStringLiteral("P5"), counter::PointsCard);
        const QString date = QStringLiteral("2026-12-15 10:00:00");
        // The other station hands a garment over and takes its money, in its own shift.
        auto takenElsewhere = [&](qint64 line) {
            f.run(QStringLiteral("update D_YW set IOType = 2, DitAut_ID = ?, EDep = '李四' where Aut_ID = ?"),
                  {earlierShift, line});
        };
        const qint64 early = addLine(QStringLiteral("YW10"), m, QStringLiteral("P5"), date, 1, true, "45");
        addLine(QStringLiteral("YW10"), m, QStringLiteral("P5"), date, 1, true, "18");
        const qint64 coat = addLine(QStringLiteral("YW11"), m, QStringLiteral("P5"), date, 1, true, "45");
        const qint64 shirt = addLine(QStringLiteral("YW11"), m, QStringLiteral("P5"), date, 1, true, "18");

        ScriptedPrompts prompts;
        QStringList paid;
        auto pay = [&](const std::function<void()> &meanwhile) {
            prompts.onDialog(QStringLiteral("FrmGathReturn"), [&, meanwhile](QDialog *d) {
                if (meanwhile)
                    meanwhile();
                paid << child<QLabel>(d, "lblDue")->text();
                QTest::keyClicks(child<QLineEdit>(d, "Edit1"), QStringLiteral("100"));
                QTest::keyClick(child<QLineEdit>(d, "Edit1"), Qt::Key_Return);
                return d->result();
            });
        };
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            pickUp->TickAll(true);
            takenElsewhere(early);
            pickUp->Confirm();
            return int(QDialog::Rejected);
        });
        {
            TFrmBaseSaleLQ before;
            before.BillYID = QStringLiteral("YW10");
            Prompts::run(&before);
        }
        // Found before the pad: no cash taken.
        QCOMPARE(prompts.dialogs, QStringList{"FrmBaseSaleLQ"});
        QCOMPARE(prompts.texts(), QStringList{"2091"});

        prompts.clear();
        pay([&] { takenElsewhere(coat); });
        prompts.answer(true);   // keep the cash for the retry
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            pickUp->TickAll(true);
            pickUp->Confirm();                 // refused after the pad
            if (pickUp->TCD->rowCount() != 1)
                return int(QDialog::Rejected);
            pickUp->TickAll(true);
            pickUp->Confirm();                 // the shirt alone, paid by the cash kept
            return d->result();
        });
        TFrmBaseSaleLQ during;
        during.BillYID = QStringLiteral("YW11");
        Prompts::run(&during);
        QVERIFY(during.Accepted);
        QCOMPARE(paid, QStringList{"63.00"});
        QCOMPARE(prompts.dialogs, (QStringList{"FrmBaseSaleLQ", "FrmGathReturn"}));
        QCOMPARE(prompts.texts(), (QStringList{"2091", "keep 63.00?", "cash 63.00 due 18.00 change 45.00", "1029"}));
        QCOMPARE(lineValue(shirt, "DitAut_ID").toLongLong(), shift);
        QCOMPARE(lineValue(coat, "DitAut_ID").toLongLong(), earlierShift);

        // Not kept: the cash went back, and the retry takes it again; a window closed with cash
        // kept says to give it back.
        const qint64 cap = addLine(QStringLiteral("YW12"), m, QStringLiteral("P5"), date, 1, true, "30");
        const qint64 scarf = addLine(QStringLiteral("YW12"), m, QStringLiteral("P5"), date, 1, true, "12");
        prompts.clear();
        paid.clear();
        pay([&] { takenElsewhere(cap); });
        prompts.answer(false);
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            auto *pickUp = static_cast<TFrmBaseSaleLQ *>(d);
            pickUp->TickAll(true);
            pickUp->Confirm();
            pay({});
            f.run(QStringLiteral("update D_PosBC set isJB = 1 where Aut_ID = ?"), {shift});
            pickUp->TickAll(true);
            pickUp->Confirm();                 // the shift was handed over: found before the pad
            f.run(QStringLiteral("update D_PosBC set isJB = 0 where Aut_ID = ?"), {shift});
            pickUp->TickAll(true);
            pickUp->Confirm();
            return d->result();
        });
        TFrmBaseSaleLQ again;
        again.BillYID = QStringLiteral("YW12");
        Prompts::run(&again);
        QVERIFY(again.Accepted);
        QCOMPARE(paid, (QStringList{"42.00", "12.00"}));
        QCOMPARE(prompts.texts(), (QStringList{"2091", "keep 42.00?", "2060", "1029"}));
        QCOMPARE(lineValue(scarf, "DitAut_ID").toLongLong(), shift);

        f.pub->WriteIniText(QStringLiteral("language.ini"), QStringLiteral("china"), QStringLiteral("2194"),
                            QStringLiteral("give back %1"));
        const qint64 belt = addLine(QStringLiteral("YW13"), m, QStringLiteral("P5"), date, 1, true, "9");
        prompts.clear();
        pay([&] { takenElsewhere(belt); });
        prompts.answer(true);
        prompts.onDialog(QStringLiteral("FrmBaseSaleLQ"), [&](QDialog *d) {
            static_cast<TFrmBaseSaleLQ *>(d)->TickAll(true);
            static_cast<TFrmBaseSaleLQ *>(d)->Confirm();
            return int(QDialog::Rejected);
        });
        TFrmBaseSaleLQ closed;
        closed.BillYID = QStringLiteral("YW13");
        Prompts::run(&closed);
        QCOMPARE(prompts.texts(), (QStringList{"2091", "keep 9.00?", "give back 9.00"}));
    }

    void pickUpIsRefusedOnAGarmentHandedOver()
    {
        const qint64 m = f.addMember(QStringLiteral("P4"));
        addLine(QStringLiteral("YW5"), m, QStringLiteral("P4"), QStringLiteral("2026-12-15 10:00:00"), 2);
        ScriptedPrompts prompts;
        auto w = openWorkbench();
        QVERIFY(w->LookupMember(QStringLiteral("P4"), TFrmBaseSale::Find::ByNumber));
        w->LoadMemberBills();
        w->PickUp(TFrmBaseSale::Started::ByDoubleClick);
        QVERIFY(prompts.messages.isEmpty());
        w->PickUp(TFrmBaseSale::Started::ByButton);
        QCOMPARE(prompts.texts(), QStringList{"2080"});
        QVERIFY(prompts.dialogs.isEmpty());
    }

    // The list of every bill: a date box typed only in part is refused and the list stays; a
    // period fills both boxes; a tree entry keeps the dates and the consumption bills.
    void theListTakesWholeDatesOnly()
    {
        const qint64 m = f.addMember(QStringLiteral("L1"));
        const QDate today = QDate::currentDate();
        addLine(QStringLiteral("T1"), m, QStringLiteral("L1"), today.toString("yyyy-MM-dd") + QStringLiteral(" 18:30:00"));
        addLine(QStringLiteral("T2"), m, QStringLiteral("L1"), today.addDays(-40).toString("yyyy-MM-dd") + " 10:00:00");
        f.run(QStringLiteral("insert into D_YW (YID, BID, VIPType, YDate) values ('T3', 2, '积分卡', ?)"),
              {today.toString("yyyy-MM-dd") + QStringLiteral(" 09:00:00")});

        addLine(QStringLiteral("T0"), m, QStringLiteral("L1"), today.toString("yyyy-MM-dd") + QStringLiteral(" 08:00:00"));

        ScriptedPrompts prompts;
        auto w = openWorkbench();
        // Opening the workbench reads no list: it waits for its page, over today's bills, newest first.
        QVERIFY(!w->TCD->Active());
        QCOMPARE(child<QLineEdit>(w.get(), "Begindate")->text(), today.toString("yyyy-MM-dd"));
        QCOMPARE(child<QLineEdit>(w.get(), "EndDate")->text(), today.toString("yyyy-MM-dd"));
        child<QTabWidget>(w.get(), "bsSkinPageControl1")->setCurrentWidget(child<QWidget>(w.get(), "bsSkinTabSheet2"));
        QCOMPARE(w->TCD->rowCount(), 2);
        QCOMPARE(w->TCD->valueAt(0, w->TCD->fieldIndex("YID")).toString(), QStringLiteral("T1"));
        QCOMPARE(w->TCD->valueAt(1, w->TCD->fieldIndex("YID")).toString(), QStringLiteral("T0"));
        QVERIFY(prompts.messages.isEmpty());
        w->ChoosePeriod(0);
        QCOMPARE(child<QLineEdit>(w.get(), "Begindate")->text(), today.toString("yyyy-MM-dd"));
        QCOMPARE(w->TCD->rowCount(), 2);
        QCOMPARE(w->TCD->value("YID").toString(), QStringLiteral("T1"));

        auto *end = child<QLineEdit>(w.get(), "EndDate");
        end->clear();
        end->setFocus();
        QTest::keyClicks(end, QStringLiteral("20261"));
        QVERIFY(!w->LoadBillList());
        QCOMPARE(prompts.texts(), QStringList{"2090"});
        QCOMPARE(w->TCD->rowCount(), 2);

        end->setText(today.toString("yyyy-MM-dd"));
        child<QLineEdit>(w.get(), "Begindate")->setText(today.addDays(-60).toString("yyyy-MM-dd"));
        QTreeWidget *tree = w->tree();
        QTreeWidgetItem *pointsCards = nullptr;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == counter::PointsCard)
                pointsCards = tree->topLevelItem(i);
        QVERIFY(pointsCards);
        w->TreeEntryChosen(pointsCards);
        QCOMPARE(w->TCD->rowCount(), 3);
        QVERIFY(w->list()->dataSet()->CommandText.contains(QStringLiteral("BID = 1")));
    }

    // Mark ready and re-wash go through the line editor on the current line and store the tag
    // number it gives; mark ready is refused on a line no longer in process, before any editor;
    // re-wash brings back even a garment handed over, with its remark. The cursor stays on the line.
    void markReadyAndRewashThroughTheLineEditor()
    {
        const qint64 m = f.addMember(QStringLiteral("R1"));
        addLine(QStringLiteral("YW6"), m, QStringLiteral("R1"), QStringLiteral("2026-12-15 10:00:00"));
        const qint64 line = addLine(QStringLiteral("YW6"), m, QStringLiteral("R1"), QStringLiteral("2026-12-15 10:00:00"));
        f.run(QStringLiteral("update D_YW set CH = 'A1', Amount = 1, G_ID = 'G01', MRemark = '加急' where Aut_ID = ?"), {line});
        ScriptedPrompts prompts;
        QString tagShown;
        bool remarkOpen = true;
        prompts.onDialog(QStringLiteral("FrmBaseSaleEditGoods"), [&](QDialog *d) {
            tagShown = child<QLineEdit>(d, "edtCH")->text();
            remarkOpen = child<QPlainTextEdit>(d, "bsSkinMemo1")->isEnabled();
            child<QLineEdit>(d, "edtCH")->setText(QStringLiteral("A7"));
            static_cast<TFrmBaseSaleEditGoods *>(d)->Confirm();
            return d->result();
        });
        auto w = openWorkbench();
        QVERIFY(w->LookupMember(QStringLiteral("R1"), TFrmBaseSale::Find::ByNumber));
        w->LoadMemberBills();
        QVERIFY(w->TCDSale->locate({QStringLiteral("Aut_ID")}, {line}));
        w->MarkReady();
        QCOMPARE(tagShown, QStringLiteral("A1"));
        QVERIFY(!remarkOpen);
        QCOMPARE(lineValue(line, "IOType").toInt(), 1);
        QCOMPARE(lineValue(line, "CH").toString(), QStringLiteral("A7"));
        QCOMPARE(w->TCDSale->value(QStringLiteral("Aut_ID")).toLongLong(), line);
        QCOMPARE(w->TCDSale->value(QStringLiteral("IOType")).toInt(), 1);

        prompts.clear();
        w->MarkReady();
        QCOMPARE(prompts.texts(), QStringList{"2079"});
        QVERIFY(prompts.dialogs.isEmpty());

        f.run(QStringLiteral("update D_YW set IOType = 2 where Aut_ID = ?"), {line});
        prompts.clear();
        prompts.onDialog(QStringLiteral("FrmBaseSaleEditGoods"), [&](QDialog *d) {
            remarkOpen = child<QPlainTextEdit>(d, "bsSkinMemo1")->isEnabled();
            child<QPlainTextEdit>(d, "bsSkinMemo1")->setPlainText(QStringLiteral("领口没洗净"));
            static_cast<TFrmBaseSaleEditGoods *>(d)->Confirm();
            return d->result();
        });
        w->Rewash();
        QVERIFY(remarkOpen);
        QCOMPARE(lineValue(line, "IOType").toInt(), 0);
        // The reason is the garment's; the bill's own remark stays as the bill has it.
        QCOMPARE(lineValue(line, "Remark").toString(), QStringLiteral("领口没洗净"));
        QCOMPARE(lineValue(line, "MRemark").toString(), QStringLiteral("加急"));
        QCOMPARE(lineValue(line, "CH").toString(), QStringLiteral("A7"));

        // An editor closed without confirming changes nothing.
        prompts.clear();
        w->Rewash();
        QCOMPARE(prompts.dialogs, QStringList{"FrmBaseSaleEditGoods"});
        QCOMPARE(lineValue(line, "Remark").toString(), QStringLiteral("领口没洗净"));
    }

    // A new bill needs a member and an open shift of this operator; then the bill editor opens for
    // that member with the workbench's code, and the member's bills are read again after it.
    void newBillNeedsAMemberAndTheOperatorsShift_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("shiftOperator");   // -2: the logged-in operator
        QTest::addColumn<QString>("message");
        QTest::newRow("no member") << false << -2 << "2033";
        QTest::newRow("no open shift") << true << -1 << "2060";
        QTest::newRow("another operator's shift") << true << 9999 << "2061";
        QTest::newRow("opens") << true << -2 << "";
    }

    void newBillNeedsAMemberAndTheOperatorsShift()
    {
        QFETCH(bool, member);
        QFETCH(int, shiftOperator);
        QFETCH(QString, message);
        const qint64 m = f.addMember(QStringLiteral("N1"));
        f.pub->BCuAut_ID = shiftOperator == -2 ? f.pub->UserAut_ID : shiftOperator;
        ScriptedPrompts prompts;
        qint64 billFor = -1;
        int billTag = -1;
        auto w = openWorkbench();
        prompts.onDialog(QStringLiteral("FrmBaseSaleEdit"), [&](QDialog *d) {
            auto *bill = static_cast<TFrmBaseSaleEdit *>(d);
            billFor = bill->MemberKey;
            billTag = bill->Tag();
            // Meanwhile the bill is stored: the workbench shows it afterwards.
            addLine(QStringLiteral("YW7"), m, QStringLiteral("N1"), QStringLiteral("2026-12-16 10:00:00"));
            f.run(QStringLiteral("update P_VIP set VIPTotal = 10 where Aut_ID = ?"), {m});
            d->reject();
            return d->result();
        });
        if (member)
            QVERIFY(w->LookupMember(QStringLiteral("N1"), TFrmBaseSale::Find::ByNumber));
        w->NewBill();
        if (!message.isEmpty()) {
            QCOMPARE(prompts.texts(), QStringList{message});
            QVERIFY(prompts.dialogs.isEmpty());
            return;
        }
        QVERIFY(prompts.messages.isEmpty());
        QCOMPARE(billFor, m);
        QCOMPARE(billTag, TFrmBaseSale::FunctionCode);
        QCOMPARE(shownBills(*w), QStringList{"YW7"});
        QCOMPARE(client::asMoney(w->CDVIP->value(QStringLiteral("VIPTotal"))), money("10"));
    }

    // Deleting from the list of every bill: a line no longer in process stays, and the operator is
    // told why; one in process, once confirmed, goes with its share of the card given back, and the list shows
    // what is left.
    void deletingAListLineGivesTheCardItsShareBack()
    {
        const qint64 m = f.addMember(QStringLiteral("D1"), member::StoredValueCard, QStringLiteral("70"));
        f.run(QStringLiteral("update P_VIP set VIPTotal = 30, VIPRecord = 3, VIPNoRecord = 3 where Aut_ID = ?"), {m});
        const qint64 ready = addLine(QStringLiteral("YW8"), m, QStringLiteral("D1"), QStringLiteral("2026-12-16 10:00:00"), 1);
        const qint64 coat = addLine(QStringLiteral("YW8"), m, QStringLiteral("D1"), QStringLiteral("2026-12-16 10:00:00"),
                                    0, false, "30");
        f.run(QStringLiteral("update D_YW set VIPType = '储值卡', JRecord = 3, Amount = 1, BCAut_ID = ? where Aut_ID = ?"),
              {f.openShift(), coat});
        // In process, but its shift is handed over: its figures stay as they were counted.
        const qint64 counted = addLine(QStringLiteral("YW9"), m, QStringLiteral("D1"), QStringLiteral("2026-12-15 10:00:00"),
                                       0, false, "20");
        f.run(QStringLiteral("update D_YW set VIPType = '储值卡' where Aut_ID = ?"), {counted});
        ScriptedPrompts prompts;
        auto w = openWorkbench();
        showAllBills(w.get(), QStringLiteral("2026-12-15"), QStringLiteral("2026-12-16"));
        QVERIFY(w->TCD->locate({QStringLiteral("Aut_ID")}, {counted}));
        prompts.answer(true);
        w->DeleteListLine();
        QCOMPARE(prompts.texts(), (QStringList{"1034\n删除后 ￥20.00 退回会员卡储值余额。", "2180"}));
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where Aut_ID = ?"), {counted}), 1);
        QCOMPARE(f.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {m}), money("70"));
        prompts.clear();

        QVERIFY(w->TCD->locate({QStringLiteral("Aut_ID")}, {ready}));
        w->DeleteListLine();
        QCOMPARE(prompts.texts(), QStringList{"2203"});
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where Aut_ID = ?"), {ready}), 1);
        prompts.clear();

        QVERIFY(w->TCD->locate({QStringLiteral("Aut_ID")}, {coat}));
        prompts.answer(true);
        w->DeleteListLine();
        QCOMPARE(prompts.texts(), QStringList{"1034\n删除后 ￥30.00 退回会员卡储值余额。"});
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where Aut_ID = ?"), {coat}), 0);
        QCOMPARE(f.money(QStringLiteral("select VIPMoney from P_VIP where Aut_ID = ?"), {m}), money("100"));
        QCOMPARE(f.money(QStringLiteral("select VIPTotal from P_VIP where Aut_ID = ?"), {m}), money("0"));
        QCOMPARE(f.money(QStringLiteral("select VIPRecord from P_VIP where Aut_ID = ?"), {m}), money("0"));
        QCOMPARE(w->TCD->rowCount(), 2);
    }

    // Deleting a line from the list of every bill: what goes back to the customer or the card is
    // said in the question; a line paid in cash goes only at the station whose drawer holds its cash;
    // a line whose points were spent meanwhile does not go (they would fall below 0).
    void aDeletionIsCheckedAndItsRefundSaidBeforeItIsConfirmed_data()
    {
        QTest::addColumn<QString>("type");        // the card's and the line's type
        QTest::addColumn<bool>("ownShift");       // the line was made in this station's open shift
        QTest::addColumn<int>("available");       // the card's points available now (the line earned 3)
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("deleted");
        const QString cash = QStringLiteral("1034\n删除后请从钱箱退还顾客现金 ￥30.00。");
        QTest::newRow("cash line of this station's shift") << "积分卡" << true << 3 << cash << true;
        QTest::newRow("cash line of another station's open shift") << "积分卡" << false << 3 << "2191" << false;
        QTest::newRow("discount card line of another station") << "折扣卡" << false << 3 << "2191" << false;
        QTest::newRow("stored-value line of another station")
            << "储值卡" << false << 3 << "1034\n删除后 ￥30.00 退回会员卡储值余额。" << true;
        QTest::newRow("count card line") << "计次卡" << true << 3 << "1034\n删除后 2 次退回会员卡。" << true;
        QTest::newRow("its points redeemed meanwhile") << "储值卡" << true << 0 << "2185" << false;
        QTest::newRow("part of its points redeemed") << "积分卡" << true << 2 << "2185" << false;
    }
    void aDeletionIsCheckedAndItsRefundSaidBeforeItIsConfirmed()
    {
        QFETCH(QString, type);
        QFETCH(bool, ownShift);
        QFETCH(int, available);
        QFETCH(QString, said);
        QFETCH(bool, deleted);
        f.run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, BCMoney, isJB) values ('早班', 'OTHER2', 0, 0)"));
        const qint64 otherShift = f.value(QStringLiteral("select max(Aut_ID) from D_PosBC")).toLongLong();
        const qint64 m = f.addMember(QStringLiteral("D2"), type, QStringLiteral("70"));
        f.run(QStringLiteral("update P_VIP set VIPTotal = 30, VIPRecord = 3, VIPNoRecord = ?, VIPUseTimes = 5 where Aut_ID = ?"),
              {available, m});
        const qint64 line = addLine(QStringLiteral("YW20"), m, QStringLiteral("D2"), QStringLiteral("2026-12-16 10:00:00"),
                                    0, false, "30");
        f.run(QStringLiteral("update D_YW set VIPType = ?, JRecord = 3, Amount = 2, BCAut_ID = ? where Aut_ID = ?"),
              {type, ownShift ? shift : otherShift, line});
        ScriptedPrompts prompts;
        prompts.answer(true);
        auto w = openWorkbench();
        showAllBills(w.get(), QStringLiteral("2026-12-16"), QStringLiteral("2026-12-16"));
        QVERIFY(w->TCD->locate({QStringLiteral("Aut_ID")}, {line}));
        w->DeleteListLine();
        QCOMPARE(prompts.texts(), QStringList{said});
        QCOMPARE(f.count(QStringLiteral("select * from D_YW where Aut_ID = ?"), {line}), deleted ? 0 : 1);
        QCOMPARE(f.money(QStringLiteral("select VIPNoRecord from P_VIP where Aut_ID = ?"), {m}),
                 Currency::fromInt(deleted ? available - 3 : available));
    }

    // 新会员 opens the card editor for a new card only for an operator who holds the member
    // registration; one who does not is told so and no editor opens.
    void aNewMemberNeedsTheRegistrationRight_data()
    {
        QTest::addColumn<bool>("holds");
        QTest::newRow("holds 会员登记") << true;
        QTest::newRow("without 会员登记") << false;
    }
    void aNewMemberNeedsTheRegistrationRight()
    {
        QFETCH(bool, holds);
        if (!holds)
            QVERIFY(f.run(QStringLiteral("insert into B_UserRight (UserAut_ID, MTag, isUse) values (?, '2005', 0)"),
                          {qint64(f.pub->UserAut_ID)}));
        auto restore = qScopeGuard([this] { f.run(QStringLiteral("delete from B_UserRight")); });
        ScriptedPrompts prompts;
        prompts.onDialog(QStringLiteral("FrmBaseVIPEdit"), [](QDialog *) { return int(QDialog::Rejected); });
        auto w = openWorkbench();
        w->NewMember();
        QCOMPARE(prompts.dialogs, holds ? QStringList{"FrmBaseVIPEdit"} : QStringList());
        QCOMPARE(prompts.texts(), holds ? QStringList() : QStringList{"0011"});
    }

    // The list of every bill is exported, never imported into: its spreadsheet button opens the
    // export-only window.
    void theSpreadsheetButtonOnlyExports()
    {
        SpreadsheetSpy spy;
        auto w = openWorkbench();
        w->ExportList();
        QCOMPARE(spy.opened, QStringList{"export D_Sale"});
    }

    void homeOpensTheDrawer_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("line grid") << QString();
        // Where the workbench puts the focus: the box keeps Home for the drawer, once.
        QTest::newRow("member box") << QStringLiteral("bsSkinEdit1");
    }
    void homeOpensTheDrawer()
    {
        QFETCH(QString, focus);
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("lp0"));
        QFile file(port);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        PortOverride lpt("LPT1", port);
        f.pub->comBOXType = 1;
        ScriptedPrompts prompts;
        auto w = openWorkbench();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QWidget *at = focus.isEmpty() ? static_cast<QWidget *>(w->lineGrid()) : child<QWidget>(w.get(), "bsSkinEdit1");
        at->setFocus();
        QTest::keyClick(at, Qt::Key_Home);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray::fromHex("1b70003cf0"));
        QVERIFY(prompts.messages.isEmpty());
    }
};

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
