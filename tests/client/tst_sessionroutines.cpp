/*
 * Exercises bill numbering, free codes, value checks, error reporting and stored grid layouts of
 * the session object against a server started once for the class. A case builds its own Session
 * over a folder of its own and, unless it needs no server, calls start() before anything else.
 * Rows written to the server's database stay there for later cases, while the station's local
 * database belongs to the case. Results are checked through the return values, the station's
 * database and the messages that ScriptedPrompts collects.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/LoginStep.h"
#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "client/grid/DataGrid.h"
#include "common/ClientDataSet.h"
#include "common/IniFile.h"
#include "common/SqliteDb.h"

#include <QtTest>

#include <memory>

namespace {

// A session logged in as the system operator "00", its data module connected.
struct Session
{
    // Declaration order matters: pub takes the folder's path and dm takes pub, so each is built
    // after what it points to and destroyed before it.
    ClientFolder folder{ClientFolder::CodesAsTexts};
    TVodAdoPublic pub{folder.path()};
    TDM dm{&pub};

    bool start(const TestServer &server)
    {
        // pub is built before dm exists, so the link back to dm can only be set here, ahead of
        // connecting and logging in.
        pub.setDataModule(&dm);
        dm.SocketCon->setConnectTimeout(3000);
        folder.setServer(server.port());
        if (!dm.ConnectServer() || !dm.Login(server.adminUser(), server.adminPassword()))
            return false;
        client::takeOperator(dm, pub);
        return true;
    }
    // Gives the first column of the first row from the station's own database. With no row it
    // gives an empty QVariant, which toInt() turns into 0, so a check for 0 needs another one
    // proving that the row exists.
    QVariant local(const QString &sql, const QVariantList &params = {})
    {
        DataPacket p;
        dm.DBDitCon.query(sql, params, &p);
        return p.rows.isEmpty() ? QVariant() : p.rows.first().value(0);
    }
};

} // namespace

// The session's record and grid-layout routines run on its data module, operator and messages.
class TestSessionRoutines : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestServer> server;

private slots:
    void initTestCase()
    {
        server = std::make_unique<TestServer>();
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));
    }
    void cleanupTestCase() { server.reset(); }

    void billNumbersSkipWhatTheServerHolds()
    {
        Session s;
        QVERIFY(s.start(*server));
        const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd"));
        const QString taken = QStringLiteral("JF00") + day + QStringLiteral("0001");
        {
            // The row goes straight into the server's database file, and the block ends this extra
            // handle before the client asks for a number.
            SqliteDb db;
            QVERIFY(db.open(server->databasePath(), SqliteDb::OpenMode::ReadWrite));
            QVERIFY(db.exec(QStringLiteral("insert into P_VIPRecord (PYID) values (?)"), {taken}));
        }
        ScriptedPrompts prompts;
        QString number;
        // The day's number ending in 0001 is held by the server, so the one handed out ends in
        // 0002, and LastID in the station's counter row moves to 2 with it.
        QVERIFY(s.pub.NewBillNo(QStringLiteral("Record"), QStringLiteral("P_VIPRecord"), QStringLiteral("PYID"), &number));
        QCOMPARE(number, QStringLiteral("JF00") + day + QStringLiteral("0002"));
        QCOMPARE(s.local(QStringLiteral("select LastID from Dit_BillID where TableName='Record'")).toInt(), 2);

        QString next;
        // The start code ends in 0000. Its successor 0001 is taken, so 0002 comes back; the number
        // from NewBillNo was never stored in P_VIPRecord and is still free.
        QVERIFY(s.pub.NextFreeCode(taken.left(taken.size() - 1) + QLatin1Char('0'), QStringLiteral("P_VIPRecord"),
                                   QStringLiteral("PYID"), &next));
        QCOMPARE(next, QStringLiteral("JF00") + day + QStringLiteral("0002"));

        bool exists = false;
        RecordRoutines::ValueCheck check;
        check.table = QStringLiteral("P_VIPRecord");
        check.field = QStringLiteral("PYID");
        check.value = taken;
        QVERIFY(s.pub.ValueExists(check, &exists));
        QVERIFY(exists);
        QVERIFY(prompts.messages.isEmpty());
    }

    void aFailingReadReachesTheErrorHandler()
    {
        Session s;
        QVERIFY(s.start(*server));
        ScriptedPrompts prompts;
        QString number;
        // No table has this name, so the read fails: the call returns false, shows one message
        // naming the table and adds one log entry.
        QVERIFY(!s.pub.NewBillNo(QStringLiteral("Record"), QStringLiteral("P_VIPRecord; drop table B_User"),
                                 QStringLiteral("PYID"), &number));
        QCOMPARE(prompts.messages.size(), 1);
        QVERIFY(prompts.texts().first().contains(QStringLiteral("P_VIPRecord; drop table B_User")));
        QCOMPARE(IniFile(s.folder.file(QStringLiteral("errorlog.ini"))).keys(QStringLiteral("PSetALog")).size(), 1);
    }

    void aDeviceThatCannotBeOpenedSays1041()
    {
        Session s;
        ScriptedPrompts prompts;
        // Runs without start(), since opening a path needs neither server nor login. The missing
        // parent folders make the open fail.
        QVERIFY(!s.pub.CanOpenForWrite(s.folder.file(QStringLiteral("no/such/device"))));
        QCOMPARE(prompts.texts(), QStringList{"1041"});
    }

    void gridLayoutsLiveInTheStationsDictionary()
    {
        Session s;
        QVERIFY(s.start(*server));
        ClientDataSet data;
        DataPacket packet;
        FieldDef code;
        code.name = QStringLiteral("Code");
        code.type = FieldType::String;
        code.size = 20;
        FieldDef name = code;
        name.name = QStringLiteral("Name");
        packet.fields = {code, name};
        data.setData(packet);
        DataGrid grid;
        grid.setDataSet(&data);
        DataGrid::Column c1;
        c1.field = QStringLiteral("Code");
        c1.width = 70;
        DataGrid::Column c2;
        c2.field = QStringLiteral("Name");
        c2.width = 150;
        grid.setColumns({c1, c2});
        const QString layout = QStringLiteral("FrmSessionTest");

        // The first load under a new layout name stores the grid's present columns, one row for
        // each, hence 2.
        QVERIFY(s.pub.LoadGridColumns(&grid, layout));
        QCOMPARE(s.local(QStringLiteral("select count(*) from dit_Grid where TableName=?"), {layout}).toInt(), 2);
        // Both values differ from the first load (width 150, position 1), so what is read back can
        // only come from the save. ShowOrder counts from 0.
        grid.setColumnWidth(QStringLiteral("Name"), 222);
        grid.moveColumn(QStringLiteral("Name"), 0);
        QVERIFY(s.pub.SaveGridColumns(&grid, layout));
        QCOMPARE(s.local(QStringLiteral("select GridWidth1 from dit_Grid where TableName=? and FileName='Name'"), {layout})
                     .toInt(),
                 222);
        QCOMPARE(s.local(QStringLiteral("select ShowOrder from dit_Grid where TableName=? and FileName='Name'"), {layout})
                     .toInt(),
                 0);

        // An empty layout name opens no editor.
        ScriptedPrompts prompts;
        QVERIFY(!s.pub.EditGridColumns(QString()));
        QVERIFY(prompts.dialogs.isEmpty());
    }
};

// The Q_OBJECT class is declared in a .cpp, so moc's output has to be included after it.
QTEST_MAIN(TestSessionRoutines)
#include "tst_sessionroutines.moc"
