// The headquarters link's account, enrolment and connection, against the stand-in headquarters
// over a private PostgreSQL cluster.
#include "support/FakeAddressService.h"
#include "support/HqChain.h"
#include "support/HqStandIn.h"
#include "support/LinkTestView.h"

#include "common/Password.h"
#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/TlsIdentity.h"
#include "common/Wire.h"
#include "server/hqlink/HeadquartersLink.h"
#include "server/hqlink/LinkTransfers.h"
#include "server/hqlink/NetSettings.h"
#include "server/maintenance/AccountServer.h"

#include <QtTest>


class TestLinkConnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void nothingButHelloAndLoginBeforeABranchLogsIn();
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row, so a rename
    // has to change both.
    void enrolmentRefuses_data();
    void enrolmentRefuses();
    void enrolmentKeepsTheBranchAndItsPasswordSealed();
    void connectChecksOnceAndKeepsTheConnection();
    void headquartersCertificateIsPinnedAtEnrolment();
    void headquartersForgettingTheBranchSendsItBackToEnrolment();
    void changedBranchPasswordGetsNothing();
    void failedEnrolmentLeavesNoUsableConnection();
    void firstCertificateIsConfirmedByTheOperator();
    void standInTakesNoPasswordOnItsCommandLine();
    void standInTakesBranchPasswordsFromItsEnvironment_data();
    void standInTakesBranchPasswordsFromItsEnvironment();
    void connectionsOpenAfreshAfterAFailedTransfer();
    void unusableAddressIsLoggedAndTimer22Restored();
    void clockTolerance_data();
    void clockTolerance();
    void headquartersLoginChecksAndStores_data();
    void headquartersLoginChecksAndStores();
    void linkStaysOffUnlessTheRegistrySaysOn();

private:
    // Declared before m_branch, so it is destroyed after it, even when cleanupTestCase did not get
    // to reset the branch.
    HqChain m_chain;
    // Null until initTestCase fills it. Its number, name and password serve as the expected values
    // throughout, and its db is replaced when a slot restarts the cluster.
    std::unique_ptr<LinkBranch> m_branch;
};

// A check that fails here makes Qt Test skip the other slots. The chain must run before branches
// can be added, and the enrolment comes last because it needs both sides in place.
void TestLinkConnect::initTestCase()
{
    QString error;
    QVERIFY2(m_chain.start(&error), qPrintable(error));
    m_branch = m_chain.addBranch(QStringLiteral("001"), QStringLiteral("东门店"), QStringLiteral("Branch-Pw-1"), nullptr, &error);
    QVERIFY2(m_branch, qPrintable(error));
    // Two more branches headquarters knows: one waiting for its enrolment, one enrolled elsewhere.
    QVERIFY2(HqStandIn::addBranch(m_chain.hq(), QStringLiteral("002"), QStringLiteral("西门店"), QStringLiteral("Other-Pw-2"), &error), qPrintable(error));
    QVERIFY2(HqStandIn::addBranch(m_chain.hq(), QStringLiteral("003"), QStringLiteral("南门店"), QStringLiteral("Third-Pw-3"), &error), qPrintable(error));
    // Makes 003 a branch whose number and password are right but whose place is taken, which the
    // "already enrolled" row of enrolmentRefuses depends on.
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_FD set isReg = 1, GUID = '{THIRD}' where L_ID = '003'")));
    QVERIFY2(m_chain.enrol(*m_branch, &error), qPrintable(error));
}

void TestLinkConnect::cleanupTestCase()
{
    // The branch holds a database session on the cluster, so it is released before the chain
    // stops.
    m_branch.reset();
    m_chain.stop();
}

// Talks to headquarters through a bare ServerConnection, without HeadquartersLink, and takes one
// connection through four states: not logged in, refused twice, logged in, and logged in but
// trying to write.
void TestLinkConnect::nothingButHelloAndLoginBeforeABranchLogsIn()
{
    ServerConnection connection;
    connection.setTls(true);
    QString error;
    QVERIFY2(connection.connectToServer(QStringLiteral("127.0.0.1"), m_chain.port(), &error), qPrintable(error));
    DataPacket rows;
    QVERIFY(!connection.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD"), {}, &rows, &error));
    QCOMPARE(error, QStringLiteral("Not logged in"));
    QVERIFY(!connection.exec(QStringLiteral("DSPQuery"), QStringLiteral("update L_FD set isReg = 0"), {}, nullptr, &error));
    // The refusals before this line cost the caller its request but not its connection, which
    // still answers.
    QVERIFY(connection.ping(&error));
    QVERIFY(!connection.login(m_branch->number, QStringLiteral("wrong"), &error));
    QCOMPARE(error, QString::fromLatin1(wire::LoginRefused));
    // An unknown number gets the same text as a wrong password, so the answer does not tell which
    // branch numbers exist.
    QVERIFY(!connection.login(QStringLiteral("no-such-branch"), m_branch->password, &error));
    QCOMPARE(error, QString::fromLatin1(wire::LoginRefused));
    // Two refused logins leave the connection logged out but still usable: the right password is
    // accepted on it next, and then this same query succeeds.
    QVERIFY(!connection.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD"), {}, &rows, &error));

    QVERIFY2(connection.login(m_branch->number, m_branch->password, &error), qPrintable(error));
    QCOMPARE(connection.loggedInOperator().value(QStringLiteral("l_name")).toString(), m_branch->name);
    // The hash never leaves headquarters, and a branch keeps its hands off the branch list.
    QVERIFY2(connection.open(QStringLiteral("DSPQuery"), QStringLiteral("select * from L_FD"), {}, &rows, &error), qPrintable(error));
    // Without this check an empty result would let the loop below pass without looking at a single
    // row.
    QVERIFY(!rows.rows.isEmpty());
    for (const Row &row : std::as_const(rows.rows))
        QVERIFY(row.value(rows.indexOf(QStringLiteral("PWD"))).isNull());
    QVERIFY(!connection.exec(QStringLiteral("DSPQuery"), QStringLiteral("update L_FD set isReg = 0"), {}, nullptr, &error));
}

void TestLinkConnect::enrolmentRefuses_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("message");
    // One text covers three different refusals, so the person enrolling is not told which of the
    // reasons applied.
    const QString wrong = QStringLiteral("分店编号或密码错误，或此店编号已经给注册，请确认！");
    QTest::newRow("no number") << "" << "x" << "{G}" << QStringLiteral("请输入分店编号！");
    QTest::newRow("no password") << "002" << "" << "{G}" << QStringLiteral("请输入店注册密码！");
    // The password "x" is also wrong for 002, yet the expected answer is about the GUID, so the
    // blank fields are dealt with before the password is judged.
    QTest::newRow("no guid") << "002" << "x" << "" << QStringLiteral("没有唯一ID不可以注册，请尝试重新启动软件！");
    QTest::newRow("wrong password") << "002" << "wrong" << "{G}" << wrong;
    // The password is the right one for 002, offered under a number headquarters does not have.
    QTest::newRow("unknown branch") << "999" << "Other-Pw-2" << "{G}" << wrong;
    QTest::newRow("already enrolled") << "003" << "Third-Pw-3" << "{G}" << wrong;
}

// Opens the link's connection by hand and calls RegisterBranch directly. ConnectHeadquarters would
// not get that far, because this branch already holds an enrolment and would not be asked for one.
void TestLinkConnect::enrolmentRefuses()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    QFETCH(QString, guid);
    QFETCH(QString, message);
    BranchLink branch(*m_branch);
    QString error;
    branch.link.connection().setTls(true);
    QVERIFY2(branch.link.connection().connectToServer(QStringLiteral("127.0.0.1"), m_chain.port(), &error), qPrintable(error));
    // The branch is enrolled as 001, so FDGUID already has a value. A refused attempt must leave
    // that value as it was, not empty it.
    const QString before = branch.host.readNetSetting(QStringLiteral("FDGUID"));
    QCOMPARE(branch.link.RegisterBranch(number, password, guid), message);
    // Nothing of a refused enrolment is kept, on either side.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_FD where GUID = '{G}'")).toInt(), 0);
    // 002 is the free branch that four of the rows try to take, so its isReg must still be 0 after
    // each row.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select isReg from L_FD where L_ID = '002'")).toInt(), 0);
    QCOMPARE(branch.host.readNetSetting(QStringLiteral("FDGUID")), before);
}

// Reads the same settings in two ways: Registry gives the raw stored text, where the seal shows,
// and netsettings::read gives the opened value.
void TestLinkConnect::enrolmentKeepsTheBranchAndItsPasswordSealed()
{
    const Registry registry(m_branch->registry());
    const QString guid = registry.readString(QString::fromLatin1(netsettings::Key), QStringLiteral("FDGUID"));
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, the usual braced form of a GUID.
    QCOMPARE(guid.size(), 38);
    QVERIFY(guid.startsWith(u'{') && guid.endsWith(u'}'));
    QCOMPARE(registry.readString(QString::fromLatin1(netsettings::Key), QStringLiteral("FDID")), m_branch->number);
    const QString sealed = registry.readString(QString::fromLatin1(netsettings::Key), QStringLiteral("FDPWD"));
    QVERIFY2(sealed.startsWith(QLatin1String("enc1:")) && !sealed.contains(m_branch->password), qPrintable(sealed));
    // The password of the headquarters account is sealed in the same way as the branch's own.
    QVERIFY(registry.readString(QString::fromLatin1(netsettings::Key), QStringLiteral("LSPWD")).startsWith(QLatin1String("enc1:")));
    QCOMPARE(netsettings::read(m_branch->registry(), QStringLiteral("FDPWD")), m_branch->password);

    // Both sides must hold the same GUID, because a later connect is refused when they differ.
    // Requiring isReg = 1 also shows that headquarters closed the number to further enrolments.
    QCOMPARE(m_chain.hqScalar(QStringLiteral("select GUID from L_FD where L_ID = ? and isReg = 1"), {m_branch->number}).toString(), guid);
    // The enrolment also marks the branch's own account set, in its first row by Aut_ID: the
    // number goes into F_ID and L_ID, the name into L_Name.
    QCOMPARE(m_branch->scalar(QStringLiteral("select F_ID from B_AccountInf order by Aut_ID limit 1")).toString(), m_branch->number);
    QCOMPARE(m_branch->scalar(QStringLiteral("select L_Name from B_AccountInf order by Aut_ID limit 1")).toString(), m_branch->name);
    QCOMPARE(m_branch->scalar(QStringLiteral("select L_ID from B_AccountInf order by Aut_ID limit 1")).toString(), m_branch->number);
}

void TestLinkConnect::connectChecksOnceAndKeepsTheConnection()
{
    BranchLink branch(*m_branch);
    // Switched on beforehand so that the connect can be seen to switch it off. After a failed
    // connect it comes back on, which unusableAddressIsLoggedAndTimer22Restored checks.
    branch.view.timer22 = true;
    QVERIFY2(branch.link.ConnectHeadquarters(), qPrintable(branch.view.lines.join(u'|')));
    QCOMPARE(branch.link.BranchName(), m_branch->name);
    QCOMPARE(branch.view.caption, QStringLiteral("日志记录--东门店"));
    QVERIFY(!branch.view.timer22);   // the callers that need it turn it back on
    QCOMPARE(branch.view.enrolAsked, 0);

    // An open connection is used as it stands: no second check of the enrolment.
    const QString guid = branch.host.readNetSetting(QStringLiteral("FDGUID"));
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_FD set GUID = 'moved' where L_ID = ?"), {m_branch->number}));
    QVERIFY(branch.link.ConnectHeadquarters());
    // Has to happen before the runner starts: it makes a new connection, and that one is checked
    // against this GUID.
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_FD set GUID = ? where L_ID = ?"), {guid, m_branch->number}));

    // The runner, a process of its own, connects the same way.
    const HqChain::RunResult run = m_chain.run(*m_branch, {QStringLiteral("connect")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
}

// The link goes through TLS; the certificate headquarters showed at the enrolment is the only one
// the branch takes afterwards, before it sends its password.
void TestLinkConnect::headquartersCertificateIsPinnedAtEnrolment()
{
    const QString key = QString::fromLatin1(netsettings::Key);
    const QString pinned = Registry(m_branch->registry()).readString(key, QStringLiteral("FDCert"));
    QCOMPARE(pinned.toLatin1(), tlsidentity::fingerprintOfFile(m_chain.certificateFile()));

    QTemporaryDir other;
    QString error;
    QVERIFY2(tlsidentity::makeSelfSigned(other.filePath(QStringLiteral("c.crt")), other.filePath(QStringLiteral("c.key")),
                                         QStringLiteral("impostor"), &error),
             qPrintable(error));
    const QByteArray impostor = tlsidentity::fingerprintOfFile(other.filePath(QStringLiteral("c.crt")));
    // Headquarters keeps its certificate and the pin is changed instead. To the branch this is the
    // same mismatch as a strange server would give, and the chain need not be restarted.
    QVERIFY(Registry(m_branch->registry()).writeString(key, QStringLiteral("FDCert"), QString::fromLatin1(impostor)));
    {
        BranchLink branch(*m_branch);
        QVERIFY(!branch.link.ConnectHeadquarters());
        QVERIFY(!branch.link.isConnected());
        QVERIFY2(branch.view.lines.value(0).contains(QStringLiteral("证书")), qPrintable(branch.view.lines.join(u'|')));
        // The log names the fingerprint the branch has pinned, in grouped form, so the operator
        // can compare it with what headquarters shows.
        QVERIFY(branch.view.lines.join(u'|').contains(tlsidentity::grouped(impostor)));
        // The enrolment stands: only the certificate was wrong.
        QVERIFY(!netsettings::read(m_branch->registry(), QStringLiteral("FDGUID")).isEmpty());
        QCOMPARE(branch.view.enrolAsked, 0);
    }
    // The right pin goes back for the connect below and for the slots after this one, which
    // connect with it.
    QVERIFY(Registry(m_branch->registry()).writeString(key, QStringLiteral("FDCert"), pinned));
    {
        BranchLink branch(*m_branch);
        QVERIFY2(branch.link.ConnectHeadquarters(), qPrintable(branch.view.lines.join(u'|')));
        QVERIFY(branch.link.connection().usesTls());
    }
}

// The first connect finds that the GUIDs differ, tells the operator and empties FDGUID. The second
// finds no enrolment and opens the enrolment window, which this view leaves unanswered because no
// number or password was given to it.
void TestLinkConnect::headquartersForgettingTheBranchSendsItBackToEnrolment()
{
    const QString guid = netsettings::read(m_branch->registry(), QStringLiteral("FDGUID"));
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_FD set GUID = 'other' where L_ID = ?"), {m_branch->number}));
    {
        BranchLink branch(*m_branch);
        QVERIFY(!branch.link.ConnectHeadquarters());
        QCOMPARE(branch.view.messages, QStringList{QStringLiteral("注册信息检查错误，不可以连接服务器，请重新登录注册！")});
        QVERIFY(netsettings::read(m_branch->registry(), QStringLiteral("FDGUID")).isEmpty());
        QVERIFY(!branch.link.isConnected());
        QVERIFY(!branch.link.ConnectHeadquarters());
        QCOMPARE(branch.view.enrolAsked, 1);
        // A window closed without enrolling leaves no connection behind.
        QVERIFY(!branch.link.isConnected());
    }
    // Headquarters opens the branch for a new enrolment; the branch enrols again.
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_FD set isReg = 0, GUID = null where L_ID = ?"), {m_branch->number}));
    QString error;
    QVERIFY2(m_chain.enrol(*m_branch, &error), qPrintable(error));
    // A new enrolment brings a new GUID. The old one is not used again.
    QVERIFY(netsettings::read(m_branch->registry(), QStringLiteral("FDGUID")) != guid);
}

void TestLinkConnect::changedBranchPasswordGetsNothing()
{
    QString error;
    // Adding a number that already exists replaces its password, so the one sealed in the branch's
    // registry no longer fits.
    QVERIFY(HqStandIn::addBranch(m_chain.hq(), m_branch->number, m_branch->name, QStringLiteral("Changed-Pw"), &error));
    {
        BranchLink branch(*m_branch);
        QVERIFY(!branch.link.ConnectHeadquarters());
        // A wrong password gives the operator the same message as a GUID that does not match.
        QCOMPARE(branch.view.messages, QStringList{QStringLiteral("注册信息检查错误，不可以连接服务器，请重新登录注册！")});
        QVERIFY(branch.link.BranchName().isEmpty());
    }
    // Restores the original password, since the enrolment below and the later slots use
    // m_branch->password.
    QVERIFY(HqStandIn::addBranch(m_chain.hq(), m_branch->number, m_branch->name, m_branch->password, &error));
    QVERIFY(m_chain.hqExec(QStringLiteral("update L_FD set isReg = 0, GUID = null where L_ID = ?"), {m_branch->number}));
    QVERIFY2(m_chain.enrol(*m_branch, &error), qPrintable(error));
}

namespace {

// Headquarters opens the branch for a new enrolment, and the branch forgets its own.
bool forgetEnrolment(HqChain &chain, const LinkBranch &branch, bool certificateToo)
{
    QString error;
    // The && stops at the first step that fails, starting with headquarters' row. An empty FDGUID
    // makes the next connect ask for an enrolment, and with certificateToo the pin goes as well,
    // so the certificate is put to the operator again.
    return chain.hqExec(QStringLiteral("update L_FD set isReg = 0, GUID = null where L_ID = ?"), {branch.number})
           && netsettings::write(branch.registry(), QStringLiteral("FDGUID"), QString(), &error)
           && (!certificateToo || netsettings::write(branch.registry(), QStringLiteral("FDCert"), QString(), &error));
}

} // namespace

// Headquarters stores the enrolment, then the branch's own step fails (its account set refuses the
// branch's number): the link holds no connection a transfer could use, nothing goes up under an
// empty branch name, and the next connection completes the enrolment once the set takes it.
void TestLinkConnect::failedEnrolmentLeavesNoUsableConnection()
{
    // The certificate stays pinned, so no question about it comes before the enrolment in this
    // slot.
    QVERIFY(forgetEnrolment(m_chain, *m_branch, false));
    // F_ID is cleared before the trigger exists, because the trigger would refuse that update too.
    // P9 is one receipt not yet sent (isUp 0), 1 piece at 5 for a total of 5, so the upload has
    // something it could wrongly send.
    QVERIFY(m_branch->exec(QStringLiteral(
        "update B_AccountInf set F_ID = null; "
        "create function refuse_branch() returns trigger language plpgsql as $$ begin raise exception 'refused'; end $$; "
        "create trigger refuse_branch before update on B_AccountInf for each row execute function refuse_branch(); "
        "truncate P_PosMaster, P_PosDetail; insert into P_PosMaster (P_ID, P_Date, Total, isUp) values ('P9', '2026-03-02 08:00', 5, 0); "
        "insert into P_PosDetail (P_ID, G_ID, Price, P_Price, P_Amount, Total) values ('P9', 'G001', 5, 5, 1, 5)")));
    QVERIFY(m_chain.hqExec(QStringLiteral("truncate L_PBillFlow")));
    {
        BranchLink branch(*m_branch);
        // These are the answers the view gives when the link opens the enrolment window.
        branch.view.enrolNumber = m_branch->number;
        branch.view.enrolPassword = m_branch->password;
        QVERIFY(!branch.link.ConnectHeadquarters());
        QCOMPARE(branch.view.enrolMessages, QStringList{QStringLiteral("注册更新出例外！注册不成功！")});
        QVERIFY(!branch.link.isConnected());
        // Asked again, the link checks everything again: still refused while the set refuses.
        QVERIFY(!branch.link.ConnectHeadquarters());
        QVERIFY(branch.link.BranchName().isEmpty());
        LinkTransfers transfers(branch.link);
        QVERIFY(!transfers.run(QStringLiteral("UploadRetailData")));
        QCOMPARE(m_chain.hqScalar(QStringLiteral("select count(*) from L_PBillFlow")).toInt(), 0);
    }
    // The trigger goes first, since PostgreSQL will not drop a function that a trigger still
    // depends on.
    QVERIFY(m_branch->exec(QStringLiteral("drop trigger refuse_branch on B_AccountInf; drop function refuse_branch()")));
    {
        BranchLink branch(*m_branch);
        QVERIFY2(branch.link.ConnectHeadquarters(), qPrintable(branch.view.lines.join(u'|')));
        // The view is new, so its count starts at 0. Staying there shows that the enrolment was
        // completed from what was already stored, without asking the operator a second time.
        QCOMPARE(branch.view.enrolAsked, 0);
        QCOMPARE(branch.link.BranchName(), m_branch->name);
        QCOMPARE(m_branch->scalar(QStringLiteral("select F_ID from B_AccountInf order by Aut_ID limit 1")).toString(), m_branch->number);
        LinkTransfers transfers(branch.link);
        QVERIFY(transfers.run(QStringLiteral("UploadRetailData")));
        // L_ID in this table carries the branch's name, not its number. The comparison also proves
        // there is a single row, since two would give "东门店,东门店".
        QCOMPARE(m_chain.hqScalar(QStringLiteral("select string_agg(L_ID, ',') from L_PBillFlow")).toString(), m_branch->name);
    }
    // Removes P9 on both sides, so later slots neither send it nor count it.
    QVERIFY(m_branch->exec(QStringLiteral("truncate P_PosMaster, P_PosDetail")));
    QVERIFY(m_chain.hqExec(QStringLiteral("truncate L_PBillFlow")));
}

// The first certificate headquarters shows is put to the operator with its fingerprint before the
// branch's password goes over the connection; refused, nothing is sent or kept.
void TestLinkConnect::firstCertificateIsConfirmedByTheOperator()
{
    // Drops the pin along with the enrolment, so the next connect meets the certificate as if for
    // the first time.
    QVERIFY(forgetEnrolment(m_chain, *m_branch, true));
    const QString fingerprint = tlsidentity::grouped(tlsidentity::fingerprintOfFile(m_chain.certificateFile()));
    // The refusal comes first because it must leave nothing behind, so the second pass starts from
    // the same state. The acceptance comes last and leaves the branch enrolled for the slots that
    // follow.
    for (const bool trusted : {false, true}) {
        BranchLink branch(*m_branch);
        branch.view.enrolNumber = m_branch->number;
        branch.view.enrolPassword = m_branch->password;
        branch.view.trustAnswer = trusted;
        // The console's timers tick while the question is on the screen: Busy holds them off,
        // so nothing connects again underneath it.
        bool busyWhileAsked = false;
        // Busy is sampled from inside the question, because it is down again by the time
        // ConnectHeadquarters returns.
        branch.view.whileAsked = [&] { busyWhileAsked = branch.host.busy(); };
        QCOMPARE(branch.link.ConnectHeadquarters(), trusted);
        QVERIFY(busyWhileAsked);
        QVERIFY(!branch.host.busy());
        QCOMPARE(branch.view.trustQuestions.size(), 1);
        const QString question = branch.view.trustQuestions.first();
        // The question may break the fingerprint across lines where a colon would stand, so
        // "AA:BB\nCC:DD" becomes "AA:BB:CC:DD" before the search. The copy is there because
        // replace changes the string in place.
        QVERIFY2(QString(question).replace(u'\n', u':').contains(fingerprint), qPrintable(question));
        // The enrolment window opens after the certificate is accepted. A refusal ends the connect
        // before the operator is asked for a password.
        QCOMPARE(branch.view.enrolAsked, trusted ? 1 : 0);
        QCOMPARE(branch.link.isConnected(), trusted);
        QCOMPARE(netsettings::read(m_branch->registry(), QStringLiteral("FDGUID")).isEmpty(), !trusted);
        QCOMPARE(netsettings::read(m_branch->registry(), QStringLiteral("FDCert")).toLatin1(),
                 trusted ? tlsidentity::fingerprintOfFile(m_chain.certificateFile()) : QByteArray());
        QCOMPARE(m_chain.hqScalar(QStringLiteral("select isReg from L_FD where L_ID = ?"), {m_branch->number}).toInt(), trusted ? 1 : 0);
    }
    // Pinned now: no question at the next connection.
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    QVERIFY(branch.view.trustQuestions.isEmpty());
}

// Every user of the machine reads a program's command line: the stand-in takes its passwords from
// its environment.
void TestLinkConnect::standInTakesNoPasswordOnItsCommandLine()
{
    // Linux shows the arguments of a running process here, separated by zero bytes, so the file is
    // searched as raw bytes.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(m_chain.standIn().processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    // Finding the account name proves that the right command line was read. On an empty file the
    // two checks below would pass without meaning anything.
    QVERIFY(arguments.contains(HqChain::account().toUtf8()));
    QVERIFY(!arguments.contains(HqChain::accountPassword().toUtf8()));
    QVERIFY(!arguments.contains(m_chain.cluster().settings().password.toUtf8()));
    // And it still serves the address account: the branches found it.
    QVERIFY(!m_chain.addressUrl().isEmpty());
}

// A branch named on the stand-in's command line (--branch) takes its password from the
// environment only; without one there the stand-in does not start.
void TestLinkConnect::standInTakesBranchPasswordsFromItsEnvironment_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("password");
    QTest::newRow("password in the environment") << QStringLiteral("004") << QStringLiteral("Fourth-Pw-4");
    // An empty password stands for a variable that is not set at all. The number also ends the
    // variable's name and the database's name.
    QTest::newRow("no password") << QStringLiteral("005") << QString();
}

void TestLinkConnect::standInTakesBranchPasswordsFromItsEnvironment()
{
    QFETCH(QString, number);
    QFETCH(QString, password);
    const QString database = QStringLiteral("HQBranches") + number;
    const AccountServerSettings pg = m_chain.cluster().settings();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_HQ_PGPASSWORD"), pg.password);
    // The environment starts as a copy of the caller's, where this variable might already be set.
    // Left in, it would let the "no password" row start.
    environment.remove(QStringLiteral("QM_HQ_BRANCH_PASSWORD_") + number);
    if (!password.isEmpty())
        environment.insert(QStringLiteral("QM_HQ_BRANCH_PASSWORD_") + number, password);
    QProcess standIn;
    standIn.setProcessEnvironment(environment);
    standIn.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qmheadquarters")),
                  {QStringLiteral("--pg-host"), pg.host, QStringLiteral("--pg-port"), QString::number(pg.port), QStringLiteral("--pg-user"),
                   pg.user, QStringLiteral("--database"), database, QStringLiteral("--branch"), number, QStringLiteral("北门店")});
    // QVERIFY and QCOMPARE return from the slot when they fail, so the guard is what stops the
    // process on those paths. It is declared after standIn and therefore runs before the QProcess
    // is destroyed.
    const auto stop = qScopeGuard([&] {
        standIn.kill();
        standIn.waitForFinished(5000);
    });
    QByteArray out;
    // The output is collected because the text can arrive in pieces. The loop also ends when
    // waitForReadyRead fails, after 30 seconds of silence or when the process exits.
    while (!out.contains("listening ") && standIn.waitForReadyRead(30000))
        out += standIn.readAllStandardOutput();
    if (password.isEmpty()) {
        // The process may have ended during the loop already, and waitForFinished returns false
        // for one that is no longer running.
        if (standIn.state() != QProcess::NotRunning)
            QVERIFY(standIn.waitForFinished(30000));
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(standIn.exitStatus(), QProcess::NormalExit);
        QCOMPARE(standIn.exitCode(), 1);
        const QString why = QString::fromLocal8Bit(standIn.readAllStandardError());
        QVERIFY2(why.contains(QStringLiteral("QM_HQ_BRANCH_PASSWORD_") + number), qPrintable(why));
        QVERIFY(!out.contains("listening "));
        return;
    }
    QVERIFY2(out.contains("listening "), standIn.readAllStandardError().constData());
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(standIn.processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    const QByteArray arguments = commandLine.readAll();
    QVERIFY(arguments.contains(number.toUtf8()));
    QVERIFY(!arguments.contains(password.toUtf8()));
    QVERIFY(!arguments.contains(pg.password.toUtf8()));
    // The branch's password is what it came as, kept hashed.
    QString error;
    const auto hq = AccountServer(pg).connect(database, &error);
    QVERIFY2(hq, qPrintable(error));
    const QString stored = hq->scalar(QStringLiteral("select PWD from L_FD where L_ID = ?"), {number}, &error).toString();
    // An empty value would pass the next check without proving that the password was hashed.
    QVERIFY2(!stored.isEmpty(), qPrintable(error));
    QVERIFY(!stored.contains(password));
    // The local variable password does not hide the namespace here, because a name before :: is
    // looked up among namespaces and types only.
    QVERIFY(password::verify(stored, password));
}

// PostgreSQL restarted under the link (headquarters' and the branch's, one cluster here): the
// transfer that meets the dead sessions fails and leaves its connections; the next connect opens
// them afresh and transfers run again, with no restart of the console.
void TestLinkConnect::connectionsOpenAfreshAfterAFailedTransfer()
{
    BranchLink branch(*m_branch);
    QVERIFY(branch.link.ConnectHeadquarters());
    LinkTransfers transfers(branch.link);
    // A transfer that succeeds first shows the sessions were alive, so the later failure comes
    // from the restart.
    QVERIFY(transfers.run(QStringLiteral("UploadBranchStock")));

    QString error;
    QVERIFY2(m_chain.restartCluster(&error), qPrintable(error));
    // The restart ends the test's own session as well. It is opened again here so that m_branch
    // can still be queried.
    m_branch->db = AccountServer(m_chain.cluster().settings()).connect(m_branch->database, &error);
    QVERIFY2(m_branch->db, qPrintable(error));
    QVERIFY(!transfers.run(QStringLiteral("UploadBranchStock")));
    // The same link object connects again. If the failed transfer had left its connection marked
    // as open, this call would reuse the dead one.
    QVERIFY2(branch.link.ConnectHeadquarters(), qPrintable(branch.view.lines.join(u'|')));
    QVERIFY2(transfers.run(QStringLiteral("UploadBranchStock")), qPrintable(branch.view.lines.join(u'|')));
}

void TestLinkConnect::unusableAddressIsLoggedAndTimer22Restored()
{
    BranchLink branch(*m_branch);
    // The address service has no account of this name, so the link gets no address to connect to.
    branch.link.account = QStringLiteral("nobody");
    branch.view.timer22 = true;
    QVERIFY(!branch.link.ConnectHeadquarters());
    QCOMPARE(branch.view.lines, QStringList{QStringLiteral("无法连接总部服务器,请询问总店或稍后再重试！")});
    QVERIFY(branch.view.timer22);

    // Headquarters' clock an hour or more away from ours: refused, with both times.
    const int here = QDateTime::currentDateTime().offsetFromUtc();
    // With the machine at UTC+8, 28800 - 43200 is -14400, more than an hour from 0, so Etc/GMT-12
    // is taken. Its sign is reversed by convention: it means UTC+12, four hours ahead. At UTC+12
    // the difference is 0, and Etc/GMT+12 puts headquarters 24 hours behind.
    const QString zone = qAbs(here - 12 * 3600) > 3600 ? QStringLiteral("Etc/GMT-12") : QStringLiteral("Etc/GMT+12");
    // PostgreSQL applies a database's setting to sessions opened afterwards, so a new link is
    // built below.
    QVERIFY(m_chain.hqExec(QStringLiteral("alter database \"HQStandIn\" set timezone to '%1'").arg(zone)));
    BranchLink skewed(*m_branch);
    // The result is kept, not checked at once: a failing check would return here and leave the
    // changed time zone to the later slots.
    const bool connected = skewed.link.ConnectHeadquarters();
    QVERIFY(m_chain.hqExec(QStringLiteral("alter database \"HQStandIn\" reset timezone")));
    QVERIFY(!connected);
    QCOMPARE(skewed.view.lines.value(0), QStringLiteral("服务器的时间不符合，不可以传输数据！"));
    QVERIFY(skewed.view.lines.value(1).startsWith(QStringLiteral("服务器的时间是：")));
    QVERIFY(skewed.view.lines.value(2).startsWith(QStringLiteral("本机器的时间是: ")));
    // The name is already known although the connect failed, so the branch was recognised before
    // the clocks were compared.
    QCOMPARE(skewed.link.BranchName(), m_branch->name);
    QVERIFY(!skewed.link.isConnected());
}

void TestLinkConnect::clockTolerance_data()
{
    QTest::addColumn<int>("localAheadSeconds");
    QTest::addColumn<bool>("agree");
    QTest::newRow("same") << 0 << true;
    QTest::newRow("4 min ahead") << 240 << true;
    QTest::newRow("4 min behind") << -240 << true;
    // 259 seconds still agree and 260 do not, which puts the limit just under 4 minutes 20
    // seconds.
    QTest::newRow("limit ahead") << 259 << true;
    QTest::newRow("just past the limit") << 260 << false;
    QTest::newRow("5 min ahead") << 300 << false;
    QTest::newRow("5 min behind") << -300 << false;
}

void TestLinkConnect::clockTolerance()
{
    QFETCH(int, localAheadSeconds);
    QFETCH(bool, agree);
    const QDateTime server(QDate(2026, 3, 1), QTime(12, 0));
    // The local time is worked out from a fixed server time, so the machine's clock plays no part:
    // 259 gives 12:04:19 and -240 gives 11:56:00.
    QCOMPARE(HeadquartersLink::clocksAgree(server, server.addSecs(localAheadSeconds)), agree);
}

void TestLinkConnect::headquartersLoginChecksAndStores_data()
{
    QTest::addColumn<QStringList>("typed");   // company, account, password, port
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("stored");
    QTest::newRow("no company") << QStringList{"", "a", "p", "211"} << QStringLiteral("公司不能为空") << QString() << false;
    QTest::newRow("no account") << QStringList{"c", "", "p", "211"} << QStringLiteral("账号不能为空") << QString() << false;
    QTest::newRow("no password") << QStringList{"c", "a", "", "211"} << QStringLiteral("密码不能为空") << QString() << false;
    QTest::newRow("no port") << QStringList{"c", "a", "p", ""} << QStringLiteral("端口不能为空") << QString() << false;
    // The registry names "own" as the shop's local account, so typing the same name for
    // headquarters is refused. The next row types "OWN" and gets through, so this comparison
    // respects case.
    QTest::newRow("own account") << QStringList{"本店", "own", "Own-Pw", "211"} << QStringLiteral("本地账号和连锁账号不能一样！") << QString() << false;
    QTest::newRow("own account in other case") << QStringList{"本店", "OWN", "Own-Pw", "211"} << QString() << QStringLiteral("连锁账号连接成功！") << true;
    // An account the service does not know gives neither a message box nor a status text. The
    // return value and the untouched settings are what show the failure.
    QTest::newRow("unknown account") << QStringList{"本店", "nobody", "x", "211"} << QString() << QString() << false;
    // The service answers this account with a host name, and the status reports no connection, yet
    // the login is stored. The row below gets a numeric address and reports success.
    QTest::newRow("host name") << QStringList{"总部", "named", "Named-Pw", "2211"} << QString() << QStringLiteral("无法连接连锁账号！") << true;
    QTest::newRow("address") << QStringList{"总部", "hq", "Hq-Pw", "2212"} << QString() << QStringLiteral("连锁账号连接成功！") << true;
}

void TestLinkConnect::headquartersLoginChecksAndStores()
{
    QFETCH(QStringList, typed);
    QFETCH(QString, message);
    QFETCH(QString, status);
    QFETCH(bool, stored);
    FakeAddressService service;
    QVERIFY(service.listen());
    service.addAccount(QStringLiteral("本店"), QStringLiteral("OWN"), QStringLiteral("Own-Pw"), QStringLiteral("10.0.0.5"));
    service.addAccount(QStringLiteral("总部"), QStringLiteral("named"), QStringLiteral("Named-Pw"), QStringLiteral("hq.example.com"));
    service.addAccount(QStringLiteral("总部"), QStringLiteral("hq"), QStringLiteral("Hq-Pw"), QStringLiteral("192.0.2.10"));
    QTemporaryDir dir;
    const QString registry = QDir(dir.path()).filePath(QStringLiteral("registry.ini"));
    // The link looks accounts up at this address, so the lookups go to the fake service started
    // above. The three settings after it describe the shop's local account.
    QVERIFY(netsettings::write(registry, QStringLiteral("AddressServiceUrl"), service.url().toString()));
    QVERIFY(netsettings::write(registry, QStringLiteral("ServerFBCompany"), QStringLiteral("本店")));
    QVERIFY(netsettings::write(registry, QStringLiteral("ServerFBServer"), QStringLiteral("own")));
    QVERIFY(netsettings::write(registry, QStringLiteral("ServerFBPWD"), QStringLiteral("Own-Pw")));
    RegistryLinkHost host(dir.path(), registry);
    LinkTestView view;
    HeadquartersLink link(host, view);
    link.company = typed.at(0);
    link.account = typed.at(1);
    link.password = typed.at(2);
    link.portText = typed.at(3);
    QCOMPARE(link.HeadquartersLogin(), stored);
    QCOMPARE(view.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(view.status, status);
    QCOMPARE(netsettings::read(registry, QStringLiteral("LSServer")), stored ? typed.at(1) : QString());
    // The read opens the seal, so the stored password can be compared with the typed one. When
    // nothing was stored it gives an empty string, as for the other settings.
    QCOMPARE(netsettings::read(registry, QStringLiteral("LSPWD")), stored ? typed.at(2) : QString());
    QCOMPARE(netsettings::read(registry, QStringLiteral("LSCompany")), stored ? typed.at(0) : QString());
    QCOMPARE(netsettings::read(registry, QStringLiteral("LSPort")), stored ? typed.at(3) : QString());
    // Busy must be down after each outcome, including the rows that are refused for a blank field.
    QVERIFY(!host.busy());
}

void TestLinkConnect::linkStaysOffUnlessTheRegistrySaysOn()
{
    QTemporaryDir dir;
    const QString registry = QDir(dir.path()).filePath(QStringLiteral("registry.ini"));
    QVERIFY(netsettings::write(registry, QStringLiteral("AddressServiceUrl"), m_chain.addressUrl()));
    RegistryLinkHost host(dir.path(), registry);
    LinkTestView view;
    HeadquartersLink link(host, view);
    link.company = HqChain::company();
    link.account = HqChain::account();
    link.password = HqChain::accountPassword();
    // Nothing has been written for the link's switch yet, so a registry without that value counts
    // as off.
    QVERIFY(host.linkOff());
    link.CheckHeadquartersAccount();
    // With the link off the check returns without any status, although the account and the address
    // service would both have worked, as the second call shows.
    QVERIFY(view.status.isEmpty());
    QVERIFY(netsettings::write(registry, QString::fromLatin1(netsettings::LinkOnValue), QStringLiteral("1")));
    // The same host object sees the change at once, so the switch takes effect without building a
    // new host or link.
    QVERIFY(!host.linkOff());
    link.CheckHeadquartersAccount();
    QCOMPARE(view.status, QStringLiteral("连锁账号连接成功！"));
}

// Creates a QCoreApplication without a display, which the process and network classes and
// applicationDirPath need. The .moc is included after it because the Q_OBJECT class is defined in
// this source file, not in a header.
QTEST_GUILESS_MAIN(TestLinkConnect)
#include "tst_linkconnect.moc"
