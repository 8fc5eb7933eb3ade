/*
 * Drives the operators window through its own methods against a started server, then reads the
 * shop's tables with SQL to see what was really stored. The test slots share one session and its
 * database and build on each other in declaration order: the first creates operator 01, the second
 * gives 01 two rights, the third logs in as 01 and works on operator 02. Running a later slot
 * alone, or reordering them, leaves it without the rows it looks for. ScriptedPrompts stands in
 * for the user, collecting the messages shown and supplying the answer to a question.
 */
#include "support/CounterSession.h"
#include "support/ScriptedPrompts.h"

#include "client/backoffice/URight.h"
#include "client/core/ClientValues.h"
#include "client/core/LoginStep.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "client/grid/GridSortModel.h"
#include "common/ClientDataSet.h"
#include "common/Password.h"
#include "common/ServerConnection.h"

#include <QtTest>

namespace {

// Looks the message up by its code, so an expected prompt follows the language table instead of
// repeating its wording here.
QString text(const CounterSession &s, const char *code)
{
    return s.pub->ReadLanguageText(QStringLiteral("china"), QLatin1String(code));
}

// Ticks or clears "使用" of the row with that function code, as a click on the check box does.
bool tick(TFrmRight &window, const QString &code, bool on)
{
    // Works on the operator that is current in the window, so locate the operator first.
    auto *grid = window.findChild<DataGrid *>(QStringLiteral("DBGridFunc"));
    ClientDataSet *rights = window.functionRights();
    const int tag = rights->fieldIndex(QStringLiteral("MTag"));
    const int use = rights->fieldIndex(QStringLiteral("isUse"));
    for (int row = 0; row < rights->rowCount(); ++row) {
        if (rights->valueAt(row, tag).toString() != code)
            continue;
        // The row found is a row of the data set. The grid shows its rows through a sort model, so
        // the index has to be mapped before it addresses the same right in the view.
        const QModelIndex index = grid->sortModel()->mapFromSource(grid->dataModel()->index(row, use));
        // Goes through the model as the check box would, so the result is the model's own answer:
        // false when it refuses the change.
        return grid->model()->setData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // A code that has no row gives false as well, the same result as a refused tick.
    return false;
}

} // namespace

// The operators window against a real server: a new operator gets refused rights and a password
// to change at the first login; ticks are stored together; an operator who manages operators but
// is not a system operator is not offered what the server would refuse.
class TestOperatorsWindow : public QObject
{
    Q_OBJECT

    CounterSession session;

    // First value of the first row as a number. An empty result gives -1, which cannot pass for
    // the 0 that several checks expect.
    int count(const QString &sql, const QVariantList &params = {})
    {
        const QStringList values = session.shopColumn(sql, params);
        return values.isEmpty() ? -1 : values.first().toInt();
    }
    // Logs in on the session's data module and then hands the operator to the shared public state,
    // where isSys is read later. A failed QVERIFY2 marks the test as failed but returns from this
    // helper only, not from the slot that called it.
    void logInAs(const QString &user, const QString &password)
    {
        QString error;
        QVERIFY2(session.dm->Login(user, password, &error), qPrintable(error));
        client::takeOperator(*session.dm, *session.pub);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // No seed statements are passed: the operators and rights used below are made by the tests
        // themselves. If this fails, Qt Test runs none of the slots.
        QVERIFY2(session.start({}, &error), qPrintable(error));
    }

    void aNewOperatorHasEveryRightRefusedAndChangesThePasswordFirst()
    {
        logInAs(QStringLiteral("00"), session.server.adminPassword());
        ScriptedPrompts prompts;
        TFrmRight window;
        window.show();
        window.NewOperator();
        // The password and its repetition differ by the final x, so the save must stop with the
        // mismatch message and store nothing.
        window.setEntry(QStringLiteral("01"), QStringLiteral("收银员"), QStringLiteral("Temp-01"), QStringLiteral("Temp-01x"));
        QVERIFY(!window.SaveOperator());
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("两次输入的口令不一致！")});
        // Prompts add up until cleared. Without this the next comparison would still hold the
        // mismatch message.
        prompts.clear();
        window.setEntry(QStringLiteral("01"), QStringLiteral("收银员"), QStringLiteral("Temp-01"), QStringLiteral("Temp-01"));
        QVERIFY(window.SaveOperator());
        QCOMPARE(prompts.texts(), QStringList{text(session, "1029")});

        // Rights rows refer to the operator by Aut_ID, not by the number typed in the window, so
        // the key is fetched first.
        const QString id = session.shopColumn(QStringLiteral("SELECT Aut_ID FROM B_User WHERE U_ID = '01'")).value(0);
        // A new operator gets one rights row for each row of S_Model. The next check makes sure
        // that none of them is granted.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_UserRight WHERE UserAut_ID = ?"), {id}),
                 count(QStringLiteral("SELECT COUNT(*) FROM S_Model")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_UserRight WHERE UserAut_ID = ? AND isUse <> 0"), {id}), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_User WHERE U_ID = '01' AND MustChangePWD <> 0")), 1);
        // The saved operator is the current one, its rights shown.
        QCOMPARE(client::asText(window.operators()->value(QStringLiteral("U_ID"))), QStringLiteral("01"));
        QCOMPARE(window.functionRights()->rowCount(), count(QStringLiteral("SELECT COUNT(*) FROM S_Model")));

        // A connection of its own, as a second counter would have, so the session stays logged in
        // as 00. The login itself succeeds; the pending password change is only reported
        // afterwards.
        ServerConnection counter;
        QString error;
        QVERIFY2(counter.connectToServer(QStringLiteral("127.0.0.1"), session.server.port(), &error), qPrintable(error));
        QVERIFY2(counter.login(QStringLiteral("01"), QStringLiteral("Temp-01"), &error), qPrintable(error));
        QVERIFY(counter.mustChangePassword());

        // A second operator with the same number is refused before anything is sent.
        prompts.clear();
        window.NewOperator();
        window.setEntry(QStringLiteral("01"), QStringLiteral("另一个"), QStringLiteral("x"), QStringLiteral("x"));
        QVERIFY(!window.SaveOperator());
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("操作员编号 01 已经有人使用！")});
        // Still two operators: 00, which was there from the start, and 01.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_User")), 2);
    }

    void ticksOfBothGridsAreOneSave()
    {
        logInAs(QStringLiteral("00"), session.server.adminPassword());
        ScriptedPrompts prompts;
        TFrmRight window;
        window.show();
        // Operator 01 comes from the slot before, with every right refused. Moving to its row
        // makes the ticks below act on its rights.
        QVERIFY(window.operators()->locate({QStringLiteral("U_ID")}, {QStringLiteral("01")}));
        QVERIFY(tick(window, QStringLiteral("3002"), true));
        QVERIFY(tick(window, QStringLiteral("1004"), true));
        QVERIFY(window.SaveRights());
        QCOMPARE(prompts.texts(), QStringList{text(session, "1029")});
        // Goes from the operator number to its rights by way of Aut_ID. The count starts from 0
        // for a new operator, so 2 means that both ticks reached the table with the single save.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_UserRight r JOIN B_User u ON u.Aut_ID = r.UserAut_ID "
                                      "WHERE u.U_ID = '01' AND r.isUse <> 0")),
                 2);
    }

    // Operator 01 now manages operators and may sell (3002), nothing else.
    void aManagerIsOfferedOnlyWhatTheServerTakes()
    {
        {
            // Gives 01 a known password and clears the flag set when it was created, so that it
            // can log in below with no change pending.
            ServerConnection admin;
            QString error;
            QVERIFY2(session.server.connect(admin, true, &error), qPrintable(error));
            QVERIFY(admin.setPassword(session.shopColumn(QStringLiteral("SELECT Aut_ID FROM B_User WHERE U_ID = '01'")).value(0).toLongLong(),
                                      QStringLiteral("Temp-01"), &error));
            QVERIFY(session.shopExec(QStringLiteral("UPDATE B_User SET MustChangePWD = 0 WHERE U_ID = '01'")));
            // Inserted by SQL and not by SaveOperator, so the operator starts without the rights
            // rows that the window would have written.
            QVERIFY(session.shopExec(QStringLiteral("INSERT INTO B_User (U_ID, U_Name) VALUES ('02', '新人')")));
        }
        logInAs(QStringLiteral("01"), QStringLiteral("Temp-01"));
        // logInAs has replaced the operator 00 of the earlier slots. The refusals below depend on
        // 01 not being a system operator.
        QVERIFY(!session.pub->isSys);
        ScriptedPrompts prompts;
        TFrmRight window;
        window.show();
        // Opening completed the newcomer's rows, all refused.
        QVERIFY(window.operators()->locate({QStringLiteral("U_ID")}, {QStringLiteral("02")}));
        QCOMPARE(window.functionRights()->rowCount(), count(QStringLiteral("SELECT COUNT(*) FROM S_Model")));
        // 01 was given 3002 and 1004 in the slot before, so it may pass on 3002, while 3005 is
        // refused with a message.
        QVERIFY(tick(window, QStringLiteral("3002"), true));
        QVERIFY(!tick(window, QStringLiteral("3005"), true));
        // One message for two ticks: the permitted one raised none.
        QCOMPARE(prompts.texts(), QStringList{QStringLiteral("不能授予自己没有的权限。")});
        prompts.clear();
        QVERIFY(window.SaveRights());
        // Only 3002 is stored. The refused 3005 left no trace in the rows that were saved.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_UserRight r JOIN B_User u ON u.Aut_ID = r.UserAut_ID "
                                      "WHERE u.U_ID = '02' AND r.isUse <> 0")),
                 1);
        // The own rights and the system operator's are shown, never changed.
        QVERIFY(window.operators()->locate({QStringLiteral("U_ID")}, {QStringLiteral("01")}));
        QVERIFY(!tick(window, QStringLiteral("2001"), true));
        QVERIFY(window.operators()->locate({QStringLiteral("U_ID")}, {QStringLiteral("00")}));
        // Clearing is refused just as ticking is, so the system operator cannot lose a right here.
        QVERIFY(!tick(window, QStringLiteral("2001"), false));
        QVERIFY(!window.DeleteOperator());

        // Deleting an operator takes its rights rows with it.
        QVERIFY(window.operators()->locate({QStringLiteral("U_ID")}, {QStringLiteral("02")}));
        // The key is read before the deletion, since the checks for leftover rights rows need it
        // once the operator's row is gone.
        const QString id = client::asText(window.operators()->value(QStringLiteral("Aut_ID")));
        // Must be set before DeleteOperator, which asks for confirmation and takes this as the
        // reply.
        prompts.answer(true);
        QVERIFY(window.DeleteOperator());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_User WHERE U_ID = '02'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_UserRight WHERE UserAut_ID = ?"), {id}), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM B_UserRPRight WHERE UserAut_ID = ?"), {id}), 0);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc file has to be included below it.
QTEST_MAIN(TestOperatorsWindow)
#include "tst_operatorswindow.moc"
