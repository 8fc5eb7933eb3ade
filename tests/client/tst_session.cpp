/*
 * Runs the session's loaders and its remote data set against a started test server. One connection
 * and login are made in initTestCase and shared by the cases, which run in the order they are
 * declared. Each case changes the server's database or the station's dictionary directly through
 * SqliteDb, calls a loader on pub or works with a TRemoteDataSet, and then compares the public
 * fields or the stored rows. As the databases are shared too, a case first deletes or overwrites
 * the rows it depends on and puts back tables it renames.
 */
#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/Currency.h"
#include "common/SqliteDb.h"

#include <QtTest>

#include <memory>

namespace {
// The shift rows further down spell this name out in their text, so both must be changed together.
const QString Station = QStringLiteral("TEST-STATION");

// Amounts are given as text so that a value such as 2.5001 is not first rounded to a binary
// fraction. The text must be a valid amount, since the parse result is dereferenced unchecked.
QVariant money(const char *text)
{
    return QVariant::fromValue(*Currency::parse(QLatin1String(text)));
}
}

// The session's loaders against a real server: branch scope, points rules, the station's shift.
class TestSession : public QObject
{
    Q_OBJECT

    TestServer server;
    // These three depend on each other in this order: pub is built from the folder's path and dm
    // from the pointer to pub. They are pointers because the folder can be set up only once the
    // server's port is known.
    std::unique_ptr<ClientFolder> folder;
    std::unique_ptr<TVodAdoPublic> pub;
    std::unique_ptr<TDM> dm;
    SqliteDb shop;     // the server's database, for setting up each case
    SqliteDb local;    // the station's dictionary

    // QVERIFY2 returns from this helper only. A failed statement marks the case as failed, but the
    // caller's next lines still run.
    void run(const QString &sql, const QVariantList &params = {})
    {
        QString error;
        QVERIFY2(shop.exec(sql, params, nullptr, &error), qPrintable(sql + QStringLiteral(": ") + error));
    }

    QStringList query(const QString &sql)
    {
        DataPacket p;
        QString error;
        if (!shop.query(sql, {}, &p, &error))
            return {error};
        QStringList out;
        for (const Row &row : std::as_const(p.rows))
            out << row.value(0).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY2(shop.open(server.databasePath(), SqliteDb::OpenMode::ReadWrite, &error), qPrintable(error));
        folder = std::make_unique<ClientFolder>(ClientFolder::CodesAsTexts);
        // The port is known only after the server has started, and the client has to find it in
        // its folder before it connects.
        folder->setServer(server.port());
        QVERIFY2(local.open(folder->file(QStringLiteral("Report/dit.mdb")), SqliteDb::OpenMode::ReadWrite, &error),
                 qPrintable(error));
        pub = std::make_unique<TVodAdoPublic>(folder->path());
        // Fixes the station's name, so that the shift rows can be written for exactly this station
        // whatever machine runs the test.
        pub->netMac = [] { return Station; };
        dm = std::make_unique<TDM>(pub.get());
        ScriptedPrompts prompts;
        // Login needs the connection, so the order of these two calls matters.
        QVERIFY(dm->ConnectServer());
        QVERIFY2(dm->Login(server.adminUser(), server.adminPassword(), &error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        // Taken down in reverse: dm goes before the pub it points to, and the dictionary is closed
        // before the folder that contains its file.
        dm.reset();
        pub.reset();
        local.close();
        folder.reset();
        shop.close();
    }

    void companyDataComeFromTheFirstRowsByKey()
    {
        run(QStringLiteral("delete from B_AccountInf"));
        // Key 7 is inserted before key 3, so the order of insertion and the order of keys
        // disagree. The loader must deliver the row with key 3.
        run(QStringLiteral("insert into B_AccountInf (Aut_ID, CompanyName, CompanyTel, CompanyFax, CompanyAddr) values (7, ?, ?, ?, ?)"),
            {QStringLiteral("二号"), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2")});
        run(QStringLiteral("insert into B_AccountInf (Aut_ID, CompanyName, CompanyTel, CompanyFax, CompanyAddr) values (3, ?, ?, ?, ?)"),
            {QStringLiteral("洁净洗衣"), QStringLiteral("010-1"), QStringLiteral("010-2"), QStringLiteral("长安街1号")});
        // The dictionary has a table of the same name; its row fills the fields ending in 1, while
        // the server's row fills the plain ones.
        QVERIFY(local.exec(QStringLiteral("update B_AccountInf set CompanyName=?, CompanyTel=?, CompanyFax=?, CompanyAddr=?"),
                           {QStringLiteral("东门店"), QStringLiteral("020-1"), QStringLiteral("020-2"), QStringLiteral("东门路")}));
        QString error;
        QVERIFY2(pub->LoadAccountInfo(&error), qPrintable(error));
        QCOMPARE(pub->CompanyName, QStringLiteral("洁净洗衣"));
        QCOMPARE(pub->CompanyTel, QStringLiteral("010-1"));
        QCOMPARE(pub->CompanyFax, QStringLiteral("010-2"));
        QCOMPARE(pub->CompanyAddr, QStringLiteral("长安街1号"));
        QCOMPARE(pub->CompanyName1, QStringLiteral("东门店"));
        QCOMPARE(pub->CompanyTel1, QStringLiteral("020-1"));
        QCOMPARE(pub->CompanyFax1, QStringLiteral("020-2"));
        QCOMPARE(pub->CompanyAddr1, QStringLiteral("东门路"));
        // Neither bank nor remark was given in the insert, and both must arrive as empty text.
        QVERIFY(pub->CompanyBank.isEmpty() && pub->CompanyRemark.isEmpty());
    }

    void branchScope_data()
    {
        QTest::addColumn<QString>("station");       // F_ID of the local company record
        QTest::addColumn<QStringList>("branches");  // branch entries; a leading '*' marks isFD
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("filter");
        QTest::newRow("ordinary branch sees itself") << "东店" << QStringList{"东店", "*总部"} << "东店" << "东店";
        // An entry marked isFD keeps its branch name but gets an empty filter, unlike an ordinary
        // branch, whose filter is its own name.
        QTest::newRow("branch that sees all") << "总部" << QStringList{"东店", "*总部"} << "总部" << "";
        QTest::newRow("branch unknown to the server") << "西店" << QStringList{"东店"} << "" << "";
        // Two entries with the same name do not identify one branch, so the result is the same as
        // for an unknown name: both fields empty.
        QTest::newRow("two entries with the name") << "南店" << QStringList{"南店", "南店"} << "" << "";
        QTest::newRow("no branch of its own") << "" << QStringList{"东店"} << "" << "";
    }
    void branchScope()
    {
        QFETCH(QString, station);
        QFETCH(QStringList, branches);
        QFETCH(QString, branch);
        QFETCH(QString, filter);
        run(QStringLiteral("delete from B_BaseType where BType=?"), {QStringLiteral("分店资料")});
        // Entries are unique within their category now; a database from before may still hold twins.
        if (branches.removeDuplicates() > 0) {
            QString error;
            QVERIFY2(shop.execNative(QStringLiteral("DROP INDEX IF EXISTS B_BaseType_Entry"), &error), qPrintable(error));
            branches << branches;
        }
        int code = 1;
        // Each name is taken as a copy because the leading '*' is cut off before it is stored. The
        // running code gives twins different TIDs, 1 and 2, under the same TName.
        for (QString name : branches) {
            const bool all = name.startsWith(QLatin1Char('*'));
            if (all)
                name.remove(0, 1);
            run(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values (?, ?, ?, ?)"),
                {QStringLiteral("分店资料"), QString::number(code++), name, all});
        }
        QVERIFY(local.exec(QStringLiteral("update B_AccountInf set F_ID=?"), {station}));
        // Both fields start with an old value, so the rows that expect empty text prove that the
        // loader cleared them.
        pub->F_ID = QStringLiteral("旧");
        pub->BranchFilter = QStringLiteral("旧");
        QString error;
        QVERIFY2(pub->LoadAccountInfo(&error), qPrintable(error));
        QCOMPARE(pub->F_ID, branch);
        QCOMPARE(pub->BranchFilter, filter);
    }

    void aFailedBranchReadLeavesTheScopeAsItWas()
    {
        QVERIFY(local.exec(QStringLiteral("update B_AccountInf set F_ID=?, CompanyName=?"),
                           {QStringLiteral("东店"), QStringLiteral("新名字")}));
        pub->F_ID = QStringLiteral("东店");
        pub->BranchFilter = QStringLiteral("东店");
        // A value that would be noticed if the points rules were loaded after all.
        pub->VIPRecord = 77;
        // Renaming the table makes just the branch query fail, while the server, the login and the
        // other tables keep working.
        run(QStringLiteral("alter table B_BaseType rename to B_BaseType_away"));
        QString error;
        const bool loaded = pub->LoadAccountInfo(&error);
        // The table gets its name back before the first check, because a failing check leaves the
        // function and would take the table away from the later cases.
        run(QStringLiteral("alter table B_BaseType_away rename to B_BaseType"));
        QVERIFY(!loaded);
        QVERIFY(!error.isEmpty());
        QCOMPARE(pub->CompanyName1, QStringLiteral("新名字"));   // read before the failure
        QCOMPARE(pub->F_ID, QStringLiteral("东店"));
        QCOMPARE(pub->BranchFilter, QStringLiteral("东店"));     // never widened by a failure
        QCOMPARE(pub->VIPRecord, 77);                             // later loaders did not run
    }

    void pointsRulesAreWholeNumbersRoundedHalfToEven_data()
    {
        QTest::addColumn<bool>("row");
        QTest::addColumn<QVariantList>("values");   // RecordMoney, ResumeVIPRecord, VIPRecord, VIPAddRecord
        QTest::addColumn<QList<int>>("expected");   // the same fields as read
        // Halves go to the even neighbour: 2.5 becomes 2, 3.5 becomes 4 and 0.5 becomes 0. The
        // third value, VIPRecord, is special: a stored 0 is read as 1.
        QTest::newRow("halves") << true << QVariantList{money("2.5"), money("3.5"), money("0"), money("0.5")}
                                << QList<int>{2, 4, 1, 0};
        // Rounding is the same below zero, so -2.5 becomes -2, and 1.5 goes up to the even 2.
        QTest::newRow("other halves") << true << QVariantList{money("10"), money("-2.5"), money("2.5"), money("1.5")}
                                      << QList<int>{10, -2, 2, 2};
        // Only exact halves follow the even rule: 2.5001 is just above one and becomes 3, while
        // 0.4999 becomes 0.
        QTest::newRow("not halves") << true << QVariantList{money("2.5001"), money("0.4999"), money("0.6"), money("7")}
                                    << QList<int>{3, 0, 1, 7};
        // Without a rules row the fields are set to 0, except VIPRecord, which is 1 here as well.
        QTest::newRow("no rules row") << false << QVariantList{} << QList<int>{0, 0, 1, 0};
    }
    void pointsRulesAreWholeNumbersRoundedHalfToEven()
    {
        QFETCH(bool, row);
        QFETCH(QVariantList, values);
        QFETCH(QList<int>, expected);
        run(QStringLiteral("delete from P_VIPRule"));
        if (row) {
            run(QStringLiteral("insert into P_VIPRule (Aut_ID, RecordMoney, ResumeVIPRecord, VIPRecord, VIPAddRecord, "
                               "ResumeVIPType, CHRecordType, RecordType) values (1, ?, ?, ?, ?, 1, 1, 1)"),
                values);
        }
        QString error;
        QVERIFY2(pub->LoadVipRule(&error), qPrintable(error));
        // The parentheses around the braced list keep the preprocessor from splitting the macro's
        // arguments at its commas.
        QCOMPARE(QList<int>({pub->RecordMoney, pub->ResumeVIPRecord, pub->VIPRecord, pub->VIPAddRecord}), expected);
        QCOMPARE(pub->ResumeVIPType, row ? 1 : 0);
        QCOMPARE(pub->CHRecordType, row ? 1 : 0);
        QCOMPARE(pub->RecordType, row ? 1 : 0);
    }

    void theStationsOpenShift_data()
    {
        QTest::addColumn<QStringList>("shifts");   // "station,operator,handedOver" per row, in key order
        QTest::addColumn<int>("row");              // index of the expected row, -1 none
        QTest::addColumn<int>("operatorKey");
        QTest::newRow("no shift") << QStringList{} << -1 << -1;
        // One row is open but belongs to another station, the other belongs to this station but is
        // handed over. Each fails one of the two conditions, so no shift is found.
        QTest::newRow("only other stations and handed over")
            << QStringList{"OTHER,5,0", "TEST-STATION,5,1"} << -1 << -1;
        QTest::newRow("one open") << QStringList{"TEST-STATION,1,1", "TEST-STATION,4,0"} << 1 << 4;
        // With two open shifts the one with the lower key counts, here the first row with operator
        // 6.
        QTest::newRow("two open: the first") << QStringList{"TEST-STATION,6,0", "TEST-STATION,9,0"} << 0 << 6;
    }
    void theStationsOpenShift()
    {
        QFETCH(QStringList, shifts);
        QFETCH(int, row);
        QFETCH(int, operatorKey);
        run(QStringLiteral("delete from D_PosBC"));
        // The schema keeps one open shift per station; a database from before that rule may hold two.
        run(QStringLiteral("drop index D_PosBC_OpenShift"));
        // A guard does the restoring because a failing check returns early. The rows are deleted
        // first, since the unique index cannot be created while two open shifts of one station
        // exist.
        auto restore = qScopeGuard([this] {
            run(QStringLiteral("delete from D_PosBC"));
            run(QStringLiteral("create unique index D_PosBC_OpenShift on D_PosBC (NetMac) where isJB = 0"));
        });
        QList<qint64> keys;
        for (const QString &shift : shifts) {
            const QStringList f = shift.split(QLatin1Char(','));
            run(QStringLiteral("insert into D_PosBC (POSBC, NetMac, uAut_ID, isJB) values (?, ?, ?, ?)"),
                {QStringLiteral("早班"), f[0], f[1], f[2] == QLatin1String("1")});
            // The key is noted straight after its insert, so that the row index in the test data
            // can be turned into the key the loader should report.
            keys << shop.lastInsertId();
        }
        QString error;
        QVERIFY2(pub->LoadPosShift(&error), qPrintable(error));
        // An index of -1 stands for no shift and must not reach keys.at; the loader reports the
        // same -1 in that case.
        QCOMPARE(pub->BCAut_ID, row < 0 ? -1 : int(keys.at(row)));
        QCOMPARE(pub->BCuAut_ID, operatorKey);
    }

    void remoteDataSetAppliesItsChanges()
    {
        run(QStringLiteral("delete from B_BaseType where BType=?"), {QStringLiteral("衣物颜色")});
        TRemoteDataSet colours(dm.get());
        colours.CommandText = QStringLiteral("select * from B_BaseType where BType=?");
        colours.Params = {QStringLiteral("衣物颜色")};
        QString error;
        QVERIFY2(colours.Open(&error), qPrintable(error));
        QVERIFY(colours.Active());
        QCOMPARE(colours.rowCount(), 0);
        // Posting only completes the row in the data set. Both rows reach the server together in
        // ApplyUpdates below.
        for (const char *name : {"红", "蓝"}) {
            colours.append();
            colours.setValue(QStringLiteral("BType"), QStringLiteral("衣物颜色"));
            colours.setValue(QStringLiteral("TID"), QString::fromUtf8(name));
            colours.setValue(QStringLiteral("TName"), QString::fromUtf8(name));
            QVERIFY(colours.post());
        }
        // The return value is the number of refused changes, so 0 means that everything was stored
        // and nothing stays pending.
        QCOMPARE(colours.ApplyUpdates(&error), 0);
        QVERIFY(!colours.hasChanges());

        // A row that another station deleted meanwhile cannot be changed: the change stays pending.
        QVERIFY(colours.Open(&error));
        QCOMPARE(colours.rowCount(), 2);
        // Deleted directly in the server's database, so the open data set still holds the row and
        // can locate and edit it.
        run(QStringLiteral("delete from B_BaseType where TName=?"), {QStringLiteral("红")});
        QVERIFY(colours.locate({QStringLiteral("TName")}, {QStringLiteral("红")}));
        QVERIFY(colours.edit());
        colours.setValue(QStringLiteral("TRemark"), QStringLiteral("改"));
        QVERIFY(colours.post());
        QCOMPARE(colours.ApplyUpdates(&error), 1);
        QVERIFY(colours.hasChanges());
        colours.Close();
        QVERIFY(!colours.Active());
    }

    // Changes go together or not at all: a new row and a changed one beside a row another station
    // deleted meanwhile are not stored either, and stay pending for the operator to look at.
    void aRefusedChangeStoresNoneOfTheOthers()
    {
        run(QStringLiteral("delete from B_BaseType where BType=?"), {QStringLiteral("衣物品牌")});
        run(QStringLiteral("insert into B_BaseType (BType, TID, TName) values ('衣物品牌', 'A', '甲'), ('衣物品牌', 'B', '乙')"));
        TRemoteDataSet brands(dm.get());
        brands.CommandText = QStringLiteral("select * from B_BaseType where BType=? order by TID");
        brands.Params = {QStringLiteral("衣物品牌")};
        QString error;
        QVERIFY2(brands.Open(&error), qPrintable(error));
        // The deletion comes after opening, so the change to A below has no row left on the server
        // while B still has one.
        run(QStringLiteral("delete from B_BaseType where BType='衣物品牌' and TID='A'"));
        for (const char *tid : {"A", "B"}) {
            QVERIFY(brands.locate({QStringLiteral("TID")}, {QString::fromLatin1(tid)}));
            QVERIFY(brands.edit());
            brands.setValue(QStringLiteral("TRemark"), QStringLiteral("改"));
            QVERIFY(brands.post());
        }
        brands.append();
        brands.setValue(QStringLiteral("BType"), QStringLiteral("衣物品牌"));
        brands.setValue(QStringLiteral("TID"), QStringLiteral("C"));
        brands.setValue(QStringLiteral("TName"), QStringLiteral("丙"));
        QVERIFY(brands.post());
        // Three changes are pending but just one is refused, the edit of A. The count names the
        // refused change and not the ones held back with it.
        QCOMPARE(brands.ApplyUpdates(&error), 1);
        QVERIFY(!error.isEmpty());
        QCOMPARE(brands.delta().size(), 3);
        // B remains with an empty remark and C is absent, so neither the edit nor the new row was
        // stored. ifnull is needed because joining text with a null gives null in SQL, which would
        // hide the B.
        QCOMPARE(query(QStringLiteral("select TID || ':' || ifnull(TRemark, '') from B_BaseType where BType='衣物品牌'")),
                 QStringList{"B:"});
    }

    void aLostServerIsAnErrorNotEmptyData()
    {
        TVodAdoPublic other(folder->path());
        // This data module has made neither a connection nor a login, so the loader has no server
        // to ask.
        TDM unconnected(&other);
        other.setDataModule(&unconnected);
        // Had the failure been taken for an empty rules table, the value would become 1 as in the
        // "no rules row" case; keeping 5 shows that the two are told apart.
        other.VIPRecord = 5;
        QString error;
        QVERIFY(!other.LoadVipRule(&error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(other.VIPRecord, 5);
    }
};

QTEST_MAIN(TestSession)
#include "tst_session.moc"
