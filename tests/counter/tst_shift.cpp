/*
 * Runs the shift window TFrmBasePosBC inside a real client session against one test server. Rows
 * are seeded and read back through `shop`, a direct SQLite connection to the server's own database
 * file, while openings and handovers go through the window's buttons. A test then compares three
 * things: the message codes collected by ScriptedPrompts, the stored D_PosBC row, and the shift
 * number kept in `pub`. Server, session and login are shared by the tests, so `init` empties the
 * three tables and restores the station and the administrator's login between them.
 */
#include "support/ClientFolder.h"
#include "support/PdfText.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/ClientValues.h"
#include "client/core/LoginStep.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/counter/ShiftSummary.h"
#include "client/counter/UBasePosBC.h"
#include "client/printing/UPrintDesign.h"
#include "common/Currency.h"
#include "common/IniFile.h"
#include "common/Password.h"
#include "common/SqliteDb.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using counter::ShiftSummary;

namespace {

// The divider line of the summary text, compared as a whole line, so its length of 39 dashes
// matters.
const QString Sep = QString(39, QLatin1Char('-'));
const QString OtherOperator = QStringLiteral("01");
const QString OtherPassword = QStringLiteral("Other-01-pass");

// Dereferences the parse result without a check, so the text has to be a well-formed amount such
// as "20.5".
QVariant money(const char *text)
{
    return QVariant::fromValue(*Currency::parse(QLatin1String(text)));
}

// Finds a child widget at any depth by both type and object name. A child with the right name but
// another type counts as missing, which gives a warning and a null pointer.
template <typename T>
T *part(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qWarning("no %s", name);
    return c;
}

} // namespace

// Opening and handing over a station's shift against a real server: the summary's figures, one
// open shift per station, who may hand over, and failures that leave the shift open.
class TestShift : public QObject
{
    Q_OBJECT

    TestServer server;
    std::unique_ptr<ClientFolder> folder;
    std::unique_ptr<TVodAdoPublic> pub;
    std::unique_ptr<TDM> dm;
    // Bypasses the client and its rules, so a test can create states the window would refuse and
    // can see what was really stored.
    SqliteDb shop;
    // `pub->netMac` reads this at each call, so assigning another address moves the running
    // session to another station.
    QString station = QStringLiteral("AA:BB:CC:00:00:01");
    // The administrator's `UserAut_ID`, taken after the first login. It marks who opened a shift
    // and lets `init` notice that someone else is logged in.
    int adminKey = 0;
    // Not reset between tests, so generated bill numbers do not repeat within a run.
    int lineCount = 0;

    // QVERIFY2 returns from this helper only: a failed statement marks the test as failed, but the
    // calling test runs on to its next line.
    void run(const QString &sql, const QVariantList &params = {})
    {
        QString error;
        QVERIFY2(shop.exec(sql, params, nullptr, &error), qPrintable(sql + QStringLiteral(": ") + error));
    }

    // A failed query gives a warning and an empty packet and does not fail the test by itself; the
    // comparison that follows has to notice the missing rows.
    DataPacket rows(const QString &sql, const QVariantList &params = {})
    {
        DataPacket p;
        QString error;
        if (!shop.query(sql, params, &p, &error))
            qWarning().noquote() << sql << error;
        return p;
    }

    // Reads the row afresh from the database at each call, so it shows what is stored at that
    // moment and not what the window holds. With no such shift the result is an empty variant.
    QVariant shiftValue(qint64 shift, const char *field)
    {
        const DataPacket p = rows(QStringLiteral("select * from D_PosBC where Aut_ID=?"), {shift});
        return p.rows.value(0).value(p.indexOf(QLatin1String(field)));
    }

    // Inserts an open shift (isJB 0) behind the session's back: `pub` does not learn of it here,
    // so tests that check the session's shift set or load it themselves. The begin time is fixed
    // because the summary test compares it literally. A null `cash` stores no opening amount, and
    // the opener's key is stored as text.
    qint64 openShift(const QString &netMac, const char *cash, int opener, const QString &name = QStringLiteral("早班"))
    {
        run(QStringLiteral("insert into D_PosBC (POSBC, Operator, BeginDate, NetMac, BCMoney, uAut_ID, isJB) "
                           "values (?, ?, ?, ?, ?, ?, 0)"),
            {name, QStringLiteral("系统管理员"), QDateTime(QDate(2026, 3, 2), QTime(8, 30)), netMac,
             cash ? money(cash) : QVariant(), QString::number(opener)});
        // Has to follow the insert directly, since another insert on this connection would replace
        // the id.
        return shop.lastInsertId();
    }

    // A line of its own bill unless a bill number is given.
    void line(qint64 shift, const char *type, const char *total, bool payAtPickUp, const QVariant &pickUpShift,
              const QString &billNo = {})
    {
        // BCAut_ID is the shift that took the line in and DitAut_ID the shift in which it was paid
        // at pick-up; the figures depend on comparing the two. A `shift` of 0 is stored as null,
        // meaning a line that belongs to no shift.
        run(QStringLiteral("insert into D_YW (YID, VIPType, Total, isPay, DitAut_ID, BCAut_ID) values (?, ?, ?, ?, ?, ?)"),
            {billNo.isEmpty() ? QStringLiteral("Y%1").arg(++lineCount) : billNo, QString::fromUtf8(type), money(total),
             payAtPickUp, pickUpShift, shift ? QVariant(shift) : QVariant()});
    }

    void topUp(qint64 shift, const char *amount, const QString &remark = QStringLiteral("充值"))
    {
        // As with `line`, a `shift` of 0 becomes null and so falls outside every shift's sums.
        run(QStringLiteral("insert into P_VIPMoney (P_VIP, P_Money, SJMoney, PRemark, BCAut_ID) values (?, ?, ?, ?, ?)"),
            {QStringLiteral("V1"), money(amount), money(amount), remark, shift ? QVariant(shift) : QVariant()});
    }

    // Two steps that belong together: Login authenticates through `dm`, then takeOperator carries
    // the operator over to `pub`, where the tests read `UserAut_ID`. If Login fails, the helper
    // returns early and `pub` keeps its former operator.
    void logIn(const QString &user, const QString &password)
    {
        QString error;
        QVERIFY2(dm->Login(user, password, &error), qPrintable(error));
        client::takeOperator(*dm, *pub);
    }

    // Shows the window as the main window does; the caller answers and closes it.
    std::unique_ptr<TFrmBasePosBC> showWindow()
    {
        auto w = std::make_unique<TFrmBasePosBC>();
        w->setTag(3008);
        // show() returns at once where exec() would block, which lets a test change the database
        // between showing the window and confirming it.
        w->show();
        return w;
    }

    QStringList summaryLines(TFrmBasePosBC &w)
    {
        return w.summaryText().split(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The order in this method matters: the database path and port are asked of a started
        // server, and the second user is in the table before any test logs in as that user.
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY2(shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        run(QStringLiteral("insert into B_User (U_ID, U_Name, U_PWD, U_Right, isSys) values (?, ?, ?, 0, 0)"),
            {OtherOperator, QStringLiteral("李四"), password::make(OtherPassword)});
        // With codes in place of texts, prompts can be compared by number. In the tests below 1040
        // follows a stored opening or handover and 1030 a refused one.
        folder = std::make_unique<ClientFolder>(ClientFolder::CodesAsTexts);
        folder->setServer(server.port());
        pub = std::make_unique<TVodAdoPublic>(folder->path());
        // Captures `this` and not a copy of the address, so later changes of `station` take effect
        // without a new session.
        pub->netMac = [this] { return station; };
        dm = std::make_unique<TDM>(pub.get());
        ScriptedPrompts prompts;
        QVERIFY(dm->ConnectServer());
        logIn(server.adminUser(), server.adminPassword());
        // Valid only after logIn, which fills in the operator; the check below stops the run if no
        // key arrived.
        adminKey = pub->UserAut_ID;
        QVERIFY(adminKey > 0);
        QVERIFY2(dm->CDS_Dit->Open(&error), qPrintable(error));
    }

    // Qt Test calls this before each test function and each data row, so a row never sees the
    // shifts of the row before it. The session's `BCAut_ID` is not reset here.
    void init()
    {
        run(QStringLiteral("delete from D_PosBC"));
        run(QStringLiteral("delete from D_YW"));
        run(QStringLiteral("delete from P_VIPMoney"));
        station = QStringLiteral("AA:BB:CC:00:00:01");
        // Logs in again only when a test has left another operator in the session, as
        // onlyTheOpenerHandsOver does.
        if (pub && pub->UserAut_ID != adminKey)
            logIn(server.adminUser(), server.adminPassword());
    }

    void cleanupTestCase()
    {
        // Released in reverse order of construction: `dm` was given a raw pointer to `pub`, so it
        // has to go first.
        dm.reset();
        pub.reset();
        folder.reset();
        shop.close();
    }

    // Gives each bucket its own amounts, so that a line counted in the wrong place shows up in a
    // figure. Cash sales are 30 + 20.5 + 8 = 58.50, stored value is 45, due at pick-up is 60 + 15
    // = 75, top-ups are 200 + 100 = 300, and pick-ups for others are 80 + 12 = 92. The 999 rows
    // must appear nowhere.
    void handoverAddsUpEveryBucketOfTheShift()
    {
        const qint64 earlier = openShift(QStringLiteral("OTHER"), "0", adminKey);
        // Marked as handed over, and on another station, so it serves only as a foreign shift
        // number for lines and top-ups.
        run(QStringLiteral("update D_PosBC set isJB=1 where Aut_ID=?"), {earlier});
        const qint64 shift = openShift(station, "500", adminKey);
        line(shift, "积分卡", "30", false, {});
        line(shift, "折扣卡", "20.5", false, {});
        line(shift, "储值卡", "45", false, {});
        line(shift, "储值卡", "60", true, {});               // to be paid at pick-up, not yet
        // Appears in two figures: in the 75.00 due at pick-up, because it was taken in unpaid, and
        // in the 15.00 collected for the shift's own lines.
        line(shift, "积分卡", "15", true, shift);            // own line picked up and paid here
        // Counts as a bill and in its card type's line, but its 25 enters none of the money
        // figures.
        line(shift, "计次卡", "25", false, {});
        // A card of a type the system does not know (imported before types were checked): its
        // cash is in the drawer all the same.
        line(shift, "白金卡", "8", false, {});
        // Adds 80 to the drawer but nothing to this shift's bill count, which goes by the shift
        // that took the line in.
        line(earlier, "积分卡", "80", true, shift);          // another shift's line paid here
        line(0, "折扣卡", "12", true, shift);                // a line without a shift, paid here
        line(earlier, "积分卡", "999", false, {});           // nothing of this shift
        line(earlier, "积分卡", "999", true, earlier);
        topUp(shift, "200");
        topUp(shift, "100", QStringLiteral("制卡初始金额"));
        topUp(0, "999");                                     // batch top-up: no shift
        topUp(earlier, "999");

        ScriptedPrompts prompts;
        auto w = showWindow();
        // Handover mode follows from the open shift on this station; the page for opening is then
        // hidden and the print button is visible.
        QVERIFY(w->handoverMode());
        QVERIFY(part<QPushButton>(w.get(), "sptEdit")->isVisible());
        QVERIFY(!part<QTabWidget>(w.get(), "bsSkinPageControl1")->isTabVisible(0));
        QCOMPARE(part<QLineEdit>(w.get(), "dbJBAutID")->text(), QString::number(shift));
        QCOMPARE(part<QLineEdit>(w.get(), "dbJBBCMoney")->text(), QStringLiteral("500.00"));

        const QStringList lines = summaryLines(*w);
        // Checked before any indexing, because at() requires an existing index. The 30 lines are
        // 25 fixed ones plus one for each of the five card types in use.
        QCOMPARE(lines.size(), 30);
        QVERIFY(QRegularExpression(QStringLiteral("^交班时间:  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines.at(7)).hasMatch());
        // The handover time at index 7 is copied from the actual text, since it is the moment of
        // showing; its form was matched just above. The card type lines come in code point order,
        // with the unknown type sorted in among the others.
        const QStringList expected = {
            Sep,
            QStringLiteral("班次号:  ") + QString::number(shift),
            QStringLiteral("班次名称:  早班"),
            QStringLiteral("开班金额:  500.00"),
            QStringLiteral("开班时间:  2026-03-02 08:30:00"),
            QStringLiteral("操作员:  系统管理员"),
            Sep,
            lines.at(7),
            Sep,
            QStringLiteral("消费单数:  7"),
            QStringLiteral("充值单数:  2"),
            Sep,
            QStringLiteral("储值卡消费单数:  2"),
            QStringLiteral("折扣卡消费单数:  1"),
            QStringLiteral("白金卡消费单数:  1"),
            QStringLiteral("积分卡消费单数:  2"),
            QStringLiteral("计次卡消费单数:  1"),
            Sep,
            QStringLiteral("现金消费收款:  58.50"),
            QStringLiteral("储值消费收款:  45.00"),
            QStringLiteral("取衣时收款(未收):  75.00"),
            QStringLiteral("储值充值收款:  300.00"),
            Sep,
            QStringLiteral("非本班次单取衣收款单数:  2"),
            QStringLiteral("非本班次单取衣收款金额:  92.00"),
            // The own line paid at its pick-up here is in the drawer too.
            QStringLiteral("本班次单取衣收款单数:  1"),
            QStringLiteral("本班次单取衣收款金额:  15.00"),
            Sep,
            QStringLiteral("实际现金计算:  开班金额 + 现金消费收款 + 储值充值收款 + 非本班次单取衣收款金额 + 本班次单取衣收款金额"),
            QStringLiteral("实际现金:  965.50"),
        };
        // Index 12 is the first card type line, so the two comparisons separate the heading and
        // counts from the figures.
        QCOMPARE(lines.mid(0, 12), expected.mid(0, 12));
        QCOMPARE(lines.mid(12), expected.mid(12));
        // 500 opening + 58.50 cash sales + 300 top-ups + 92 other shifts' pick-ups + 15 own pick-up.
        QCOMPARE(w->expectedCash(), *Currency::parse(QStringLiteral("965.5")));
        // Nothing reached the server before the confirmation.
        QVERIFY(!shiftValue(shift, "isJB").toBool());

        // The shift was inserted directly, so the session is told of it here; otherwise the reset
        // to -1 checked at the end would prove less.
        pub->BCAut_ID = int(shift);
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        // texts() accumulates until cleared, so the same single entry further down shows that the
        // repeated confirmations raised no further message.
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
        QVERIFY(w->isVisible());                             // stays open for printing
        // A second press after the handover stores and says nothing.
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        // Calls the confirmation directly as well, so the guard against a second handover cannot
        // rest on the button's state alone.
        w->Confirm();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
        QVERIFY(shiftValue(shift, "isJB").toBool());
        // The server counts the drawer by the same rule: the handover is kept.
        QCOMPARE(shiftValue(shift, "MoneyTotal").value<Currency>(), *Currency::parse(QStringLiteral("965.5")));
        // The time stored is the confirmation's, and the text shows that same time.
        QCOMPARE(QStringLiteral("交班时间:  ") + shiftValue(shift, "EndDate").toDateTime().toString(
                     QStringLiteral("yyyy-MM-dd HH:mm:ss")), summaryLines(*w).at(7));
        // -1 stands for "no shift" in the session, for both the shift and its opener.
        QCOMPARE(pub->BCAut_ID, -1);
        QCOMPARE(pub->BCuAut_ID, -1);
    }

    // Eight lines of this shift carry four bill numbers, B1 to B4, so the bill count is 4 while
    // the amounts still add up line by line. For the points card, B1 and B2 make 2 bills although
    // six lines are of that type.
    void billsAreCountedByTheirNumberNotTheirLines()
    {
        const qint64 shift = openShift(station, "0", adminKey);
        for (const char *total : {"10", "12", "8"})
            line(shift, "积分卡", total, false, {}, QStringLiteral("B1"));
        // Belongs to B2 but is not picked up yet, so its 20 stays out of the 12.00 (6 + 6)
        // collected for that bill below.
        line(shift, "积分卡", "20", true, {}, QStringLiteral("B2"));
        line(shift, "储值卡", "30", false, {}, QStringLiteral("B3"));
        line(shift, "储值卡", "5", false, {}, QStringLiteral("B3"));
        line(shift, "计次卡", "1", false, {}, QStringLiteral("B4"));
        // Picked up and paid in this shift: two lines of this shift's bill, two of another's.
        line(shift, "积分卡", "6", true, shift, QStringLiteral("B2"));
        line(shift, "积分卡", "6", true, shift, QStringLiteral("B2"));
        // B9 belongs to no shift: it adds one bill and 7 + 7 = 14.00 to the pick-ups for others,
        // and nothing to the 4 bills of this shift.
        line(0, "积分卡", "7", true, shift, QStringLiteral("B9"));
        line(0, "积分卡", "7", true, shift, QStringLiteral("B9"));

        ScriptedPrompts prompts;
        auto w = showWindow();
        const QStringList lines = summaryLines(*w);
        QVERIFY(lines.contains(QStringLiteral("消费单数:  4")));
        QVERIFY(lines.contains(QStringLiteral("积分卡消费单数:  2")));
        QVERIFY(lines.contains(QStringLiteral("储值卡消费单数:  1")));
        QVERIFY(lines.contains(QStringLiteral("计次卡消费单数:  1")));
        QVERIFY(lines.contains(QStringLiteral("本班次单取衣收款单数:  1")));
        QVERIFY(lines.contains(QStringLiteral("本班次单取衣收款金额:  12.00")));
        QVERIFY(lines.contains(QStringLiteral("非本班次单取衣收款单数:  1")));
        QVERIFY(lines.contains(QStringLiteral("非本班次单取衣收款金额:  14.00")));
    }

    void emptyShiftExpectsTheOpeningCash_data()
    {
        QTest::addColumn<QVariant>("cash");
        QTest::addColumn<QString>("cashText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("opening cash") << money("300") << "300.00" << "300.00";
        // A shift stored without an opening amount has to read as zero, not fail or print an empty
        // field.
        QTest::newRow("none stored") << QVariant() << "0.00" << "0.00";
    }
    // Calls ShiftSummary directly, without a window, so captions and handover time can be chosen
    // freely and the whole text compared exactly.
    void emptyShiftExpectsTheOpeningCash()
    {
        QFETCH(QVariant, cash);
        QFETCH(QString, cashText);
        QFETCH(QString, expected);
        run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, BCMoney, uAut_ID, isJB) values (?, ?, ?, ?, 0)"),
            {QStringLiteral("晚班"), station, cash, QString::number(adminKey)});
        const qint64 shift = shop.lastInsertId();
        // Adapts the client's Query to the callable readFigures takes, so the figures still travel
        // through the client's connection to the server and not through `shop`.
        auto query = [this](const QString &sql, const QVariantList &params, DataPacket *result, QString *error) {
            return dm->Query(sql, params, result, error);
        };
        counter::ShiftFigures figures;
        QString error;
        QVERIFY2(ShiftSummary::readFigures(query, shift, &figures, &error), qPrintable(error));
        // The short captions are made up: "金额" turns up again in the formula line of the expected
        // text, which shows that the formula names the opening cash by the heading's caption. The
        // empty begin time prints as nothing after its caption.
        counter::ShiftHeading heading{QStringLiteral("号"), QStringLiteral("名"), QStringLiteral("金额"),
                                      QStringLiteral("时间"), QStringLiteral("人"), shift, QStringLiteral("晚班"),
                                      ShiftSummary::money(cash), QDateTime(), QStringLiteral("张三")};
        const counter::HandoverSummary summary =
            ShiftSummary::build(heading, QDateTime(QDate(2026, 3, 2), QTime(20, 0)), figures);
        // With no lines there are no card type lines, so two dividers stand next to each other and
        // the text has 25 lines instead of 30.
        const QStringList expectedLines = {
            Sep, QStringLiteral("号:  ") + QString::number(shift), QStringLiteral("名:  晚班"),
            QStringLiteral("金额:  ") + cashText, QStringLiteral("时间:  "), QStringLiteral("人:  张三"), Sep,
            QStringLiteral("交班时间:  2026-03-02 20:00:00"), Sep,
            QStringLiteral("消费单数:  0"), QStringLiteral("充值单数:  0"), Sep,
            Sep,
            // Sums over no rows read as no money, printed as such.
            QStringLiteral("现金消费收款:  0.00"), QStringLiteral("储值消费收款:  0.00"),
            QStringLiteral("取衣时收款(未收):  0.00"), QStringLiteral("储值充值收款:  0.00"), Sep,
            QStringLiteral("非本班次单取衣收款单数:  0"), QStringLiteral("非本班次单取衣收款金额:  0.00"),
            QStringLiteral("本班次单取衣收款单数:  0"), QStringLiteral("本班次单取衣收款金额:  0.00"), Sep,
            QStringLiteral("实际现金计算:  金额 + 现金消费收款 + 储值充值收款 + 非本班次单取衣收款金额 + 本班次单取衣收款金额"),
            QStringLiteral("实际现金:  ") + expected,
        };
        QCOMPARE(summary.lines, expectedLines);
    }

    void twoStationsOpenAndHandOverTheirOwnShifts()
    {
        const QString first = QStringLiteral("AA:BB:CC:00:00:01");
        const QString second = QStringLiteral("AA:BB:CC:00:00:02");
        ScriptedPrompts prompts;
        QList<qint64> shifts;
        for (const QString &mac : {first, second}) {
            // Set before the window is shown, because the window takes its station address and its
            // mode from it.
            station = mac;
            auto w = showWindow();
            QVERIFY(!w->handoverMode());
            QVERIFY(!part<QPushButton>(w.get(), "sptEdit")->isVisible());
            QCOMPARE(w->StationMac, mac);
            auto *names = part<QComboBox>(w.get(), "cbPOSBC");
            QCOMPARE(names->count(), 3);                      // the value list "POSBC"
            QCOMPARE(names->currentText(), QStringLiteral("早班"));
            QCOMPARE(part<QLineEdit>(w.get(), "dbOperator")->text(), QStringLiteral("系统管理员"));
            // Picks the second name, so the stored "中班" proves that the selection is saved and not
            // the preselected first name.
            names->setCurrentIndex(1);
            part<QLineEdit>(w.get(), "edtBCMoney")->setText(QStringLiteral("100"));
            part<QPushButton>(w.get(), "bsSkinButton1")->click();
            QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
            prompts.clear();
            // After an opening the window closes as accepted, whereas after a handover it stays
            // open for printing.
            QVERIFY(!w->isVisible());
            QCOMPARE(w->result(), int(QDialog::Accepted));
            const DataPacket open = rows(QStringLiteral("select * from D_PosBC where NetMac=? and isJB=0"), {mac});
            QCOMPARE(open.rows.size(), 1);
            shifts << open.rows[0].value(open.indexOf(QStringLiteral("Aut_ID"))).toLongLong();
            QCOMPARE(pub->BCAut_ID, int(shifts.last()));     // the session knows its shift
            QCOMPARE(pub->BCuAut_ID, adminKey);
            QCOMPARE(shiftValue(shifts.last(), "POSBC").toString(), QStringLiteral("中班"));
            QCOMPARE(shiftValue(shifts.last(), "BCMoney").value<Currency>(), Currency::fromInt(100));
            QCOMPARE(shiftValue(shifts.last(), "Operator").toString(), QStringLiteral("系统管理员"));
            QCOMPARE(shiftValue(shifts.last(), "uAut_ID").toString(), QString::number(adminKey));
            QVERIFY(shiftValue(shifts.last(), "BeginDate").toDateTime().isValid());
        }
        QVERIFY(shifts[0] != shifts[1]);

        // The session still holds the second station's shift number at this point. That the window
        // nevertheless shows `shifts[0]` proves that it goes by the station and not by the
        // session's number.
        station = first;
        {
            auto w = showWindow();
            QVERIFY(w->handoverMode());
            QCOMPARE(part<QLineEdit>(w.get(), "dbJBAutID")->text(), QString::number(shifts[0]));
            part<QPushButton>(w.get(), "bsSkinButton1")->click();
            QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
            prompts.clear();
        }
        QVERIFY(shiftValue(shifts[0], "isJB").toBool());
        // No sales or top-ups came in, so the drawer holds just the opening 100.
        QCOMPARE(shiftValue(shifts[0], "MoneyTotal").value<Currency>(), Currency::fromInt(100));
        QVERIFY(!shiftValue(shifts[1], "isJB").toBool());     // the other station's stays open
        QCOMPARE(pub->BCAut_ID, -1);

        // The next showing on the first station opens a new shift.
        auto w = showWindow();
        QVERIFY(!w->handoverMode());
    }

    // A shift begins when it is opened and ends when it is handed over, not when the window
    // was shown; the handover counts what came in meanwhile.
    void aShiftIsTimedByItsConfirmations()
    {
        ScriptedPrompts prompts;
        // 75 seconds ahead of the real time, so a time taken when the window was shown cannot pass
        // for the confirmation's.
        const QDateTime opened = client::nowToTheSecond().addSecs(75);
        {
            auto w = showWindow();
            part<QLineEdit>(w.get(), "edtBCMoney")->setText(QStringLiteral("0"));
            client::setClock([opened] { return opened; });
            part<QPushButton>(w.get(), "bsSkinButton1")->click();
            // The fixed clock is global to the client, so it is removed before the next
            // comparison: a failing QCOMPARE leaves the function at once and would carry the clock
            // into later tests.
            client::setClock({});
        }
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
        prompts.clear();
        const qint64 shift = pub->BCAut_ID;
        QCOMPARE(shiftValue(shift, "BeginDate").toDateTime(), opened);

        auto w = showWindow();
        QVERIFY(w->handoverMode());
        // Added after the window has worked out its summary. The stored total of 0 + 40 = 40 is
        // reached only if confirming reads the figures again.
        line(shift, "积分卡", "40", false, {});
        const QDateTime handedOver = opened.addSecs(3600);
        client::setClock([handedOver] { return handedOver; });
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        client::setClock({});
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
        QCOMPARE(shiftValue(shift, "EndDate").toDateTime(), handedOver);
        QCOMPARE(shiftValue(shift, "MoneyTotal").value<Currency>(), Currency::fromInt(40));
        QVERIFY(summaryLines(*w).contains(QStringLiteral("交班时间:  ") + handedOver.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        QVERIFY(summaryLines(*w).contains(QStringLiteral("消费单数:  1")));
    }

    void aStationNeverHasTwoOpenShifts()
    {
        // Two programs of one station, both showing the open page.
        ScriptedPrompts prompts;
        auto one = showWindow();
        // Both windows have to be shown before either confirms; a window shown after the first
        // confirmation would come up in handover mode.
        auto two = showWindow();
        QVERIFY(!one->handoverMode() && !two->handoverMode());
        part<QLineEdit>(one.get(), "edtBCMoney")->setText(QStringLiteral("0"));
        part<QLineEdit>(two.get(), "edtBCMoney")->setText(QStringLiteral("0"));
        part<QPushButton>(one.get(), "bsSkinButton1")->click();
        // The refusal comes at confirmation, since this window was shown while the station had no
        // open shift.
        part<QPushButton>(two.get(), "bsSkinButton1")->click();
        QCOMPARE(prompts.texts(), (QStringList{QStringLiteral("1040"), QStringLiteral("1030")}));
        QVERIFY(two->isVisible());
        QCOMPARE(rows(QStringLiteral("select * from D_PosBC where NetMac=? and isJB=0"), {station}).rows.size(), 1);
        // The session of the refused program knows the shift that is open.
        QCOMPARE(pub->BCAut_ID, int(rows(QStringLiteral("select Aut_ID from D_PosBC")).rows.value(0).value(0).toLongLong()));
    }

    void aShiftNeedsAName()
    {
        ScriptedPrompts prompts;
        auto w = showWindow();
        // Blanks alone count as no name, so the text is not merely checked for being empty.
        part<QComboBox>(w.get(), "cbPOSBC")->setEditText(QStringLiteral("  "));
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("2058")});
        QVERIFY(w->isVisible());
        QCOMPARE(rows(QStringLiteral("select * from D_PosBC")).rows.size(), 0);
    }

    // Each kind of bad input has its own message code, so the rows also check that the right
    // reason is reported.
    void theOpeningCashIsAWholeAmountThatMustBeGiven_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "2120";
        QTest::newRow("a fraction") << "100.50" << "2122";
        QTest::newRow("letters") << "100abc" << "2173";
        QTest::newRow("negative") << "-100" << "2124";
    }
    void theOpeningCashIsAWholeAmountThatMustBeGiven()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ScriptedPrompts prompts;
        auto w = showWindow();
        auto *cash = part<QLineEdit>(w.get(), "edtBCMoney");
        cash->setText(typed);
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        QCOMPARE(prompts.texts(), QStringList{message});
        QVERIFY(w->isVisible());
        QCOMPARE(cash->text(), typed);                       // left as typed, to be mended
        QCOMPARE(rows(QStringLiteral("select * from D_PosBC")).rows.size(), 0);
        // Full-width digits are the amount they show.
        prompts.clear();
        // Typed into the same window, which shows that a refusal leaves it usable; "１５０" is stored
        // as 150.
        cash->setText(QStringLiteral("１５０"));
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
        QCOMPARE(rows(QStringLiteral("select BCMoney from D_PosBC")).rows.value(0).value(0).value<Currency>(),
                 Currency::fromInt(150));
    }

    void onlyTheOpenerHandsOver()
    {
        const qint64 shift = openShift(station, "50", adminKey);
        line(shift, "积分卡", "10", false, {});
        logIn(OtherOperator, OtherPassword);
        QVERIFY(pub->UserAut_ID != adminKey);
        QString error;
        // Loads the station's shift into the session of the newly logged in operator, so the check
        // at the end can tell that the refusal left it there.
        QVERIFY2(pub->LoadPosShift(&error), qPrintable(error));
        ScriptedPrompts prompts;
        auto w = showWindow();
        QVERIFY(w->handoverMode());
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        // The window does enter handover mode for another operator; the refusal comes on
        // confirming and must leave all three handover fields of the row untouched.
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("2062")});
        QVERIFY(!shiftValue(shift, "isJB").toBool());
        QVERIFY(shiftValue(shift, "EndDate").isNull());
        QVERIFY(shiftValue(shift, "MoneyTotal").isNull());
        QCOMPARE(pub->BCAut_ID, int(shift));
    }

    void aFailedHandoverLeavesTheShiftOpen_data()
    {
        QTest::addColumn<QString>("meanwhile");   // run on the server between showing and confirming
        QTest::addColumn<QString>("undo");
        QTest::addColumn<bool>("openAfter");
        // The trigger aborts any update of D_PosBC, so the handover fails inside the database
        // while the shift can still be read.
        QTest::newRow("the server refuses the write")
            << "create trigger NoHandover before update on D_PosBC begin select raise(abort, 'disk is full'); end"
            << "drop trigger NoHandover" << true;
        // Sets no EndDate, so a null EndDate afterwards shows that the refused handover wrote
        // nothing over the other program's row, and MoneyTotal keeps its 7.
        QTest::newRow("another program handed it over meanwhile")
            << "update D_PosBC set isJB=1, MoneyTotal=7" << "" << false;
    }
    void aFailedHandoverLeavesTheShiftOpen()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, undo);
        QFETCH(bool, openAfter);
        const qint64 shift = openShift(station, "50", adminKey);
        pub->BCAut_ID = int(shift);
        pub->BCuAut_ID = adminKey;
        ScriptedPrompts prompts;
        auto w = showWindow();
        QVERIFY(w->handoverMode());
        run(meanwhile);
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        // Undone before the comparisons, because a failing one returns at once and would leave the
        // trigger in the database shared with later tests.
        if (!undo.isEmpty())
            run(undo);
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1030")});
        QCOMPARE(shiftValue(shift, "isJB").toBool(), !openAfter);
        QCOMPARE(shiftValue(shift, "EndDate").isNull(), true);
        // Null is expected only in the trigger case; in the other case the 7 must still be there.
        QCOMPARE(shiftValue(shift, "MoneyTotal").isNull(), openAfter);   // another's value stays
        QCOMPARE(pub->BCAut_ID, int(shift));                                // the session still has it
        if (!openAfter)
            return;
        // Once the server takes writes again, the same window hands it over.
        prompts.clear();
        // The failed attempt must not count as done: the window confirms again and stores 50, the
        // opening cash of a shift without sales.
        part<QPushButton>(w.get(), "bsSkinButton1")->click();
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("1040")});
        QVERIFY(shiftValue(shift, "isJB").toBool());
        QCOMPARE(shiftValue(shift, "MoneyTotal").value<Currency>(), Currency::fromInt(50));
    }

    void theSummaryIsPrintedThroughItsTemplate()
    {
        const qint64 shift = openShift(station, "80", adminKey, QStringLiteral("晚班"));
        topUp(shift, "20");
        QDir().mkpath(folder->file(QStringLiteral("rep/883008")));
        const QString shipped = QStringLiteral("rep/883008/交班单.frf");
        // QFile::copy does not overwrite, so an existing template has to be removed for the
        // shipped one to take its place.
        QFile::remove(folder->file(shipped));
        QVERIFY(QFile::copy(QStringLiteral(QM_APP_DIR "/") + shipped, folder->file(shipped)));
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("shift.pdf"));

        ScriptedPrompts prompts;
        auto w = showWindow();
        QVERIFY(w->handoverMode());
        bool printed = false;
        // Registered before Print() is called, because the dialogs are answered while that call is
        // running.
        prompts.onDialog(QStringLiteral("FrmPrintDesign"), [&](QDialog *d) {
            auto *print = qobject_cast<TFrmPrintDesign *>(d);
            // The checks sit in an inner lambda without a result because QVERIFY and QCOMPARE use
            // a plain `return`, which the outer handler, returning an int, could not contain. A
            // failed check skips the rest and leaves `printed` false.
            [&] {
                QVERIFY(print);
                QCOMPARE(print->templateFolder(), folder->file(QStringLiteral("rep/883008/")));
                QCOMPARE(print->templateNames(), QStringList{QStringLiteral("交班单")});
                // The template receives the summary as one variable holding the whole text, the
                // same text the window shows.
                QCOMPARE(print->printData().variable(QStringLiteral("POSBC")).value_or(QVariant()).toString(),
                         w->summaryText());
                QVERIFY(print->printData().dataSet(QStringLiteral("RMDSCDBC")));
                print->printSelected();
                printed = true;
            }();
            return int(QDialog::Accepted);
        });
        // Answers the system's print dialog by directing its printer to a PDF file, so no real
        // printer is needed. Dialogs of another kind are rejected.
        prompts.onDialog(QString(), [&](QDialog *d) {
            auto *dialog = qobject_cast<QPrintDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(pdf);
            dialog->hide();      // confirmed as it stands, without the dialog's own settings
            return int(QDialog::Accepted);
        });
        w->Print();
        QVERIFY(printed);
        QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.texts().join(u'\n')));
        QVERIFY(QFileInfo(pdf).size() > 0);
        const QString text = pdfText(pdf);
        // Where no text could be extracted, the test rests on the file not being empty.
        if (!text.isEmpty()) {
            QVERIFY2(text.contains(QStringLiteral("交班单")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("晚班")), qPrintable(text));
            // 80 opening cash plus a 20 top-up gives 100.00; the pattern allows any run of blanks,
            // as spacing may change in extracted text.
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("实际现金:\\s+100\\.00"))), qPrintable(text));
        }
    }

    void captionsComeFromTheShippedTexts()
    {
        QFile file(folder->file(QStringLiteral("language.cs")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Keeps the bytes from before the window is created, so the comparison at the end shows
        // whether showing it changed the text file.
        const QByteArray before = file.readAll();
        // Closed so that the file is free while the window loads its captions, and so that the
        // same object can be opened again and read from the start.
        file.close();
        ScriptedPrompts prompts;
        auto w = showWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("当班/交班"));
        QCOMPARE(part<QLabel>(w.get(), "lblJBAutID")->text(), QStringLiteral("班次号"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);       // every caption was there
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared. The .moc file is included below because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(TestShift)
#include "tst_shift.moc"
