/*
 * Starts the real server hub inside the test process, on a thread of its own, and drives it
 * through loopback sockets from the test thread. A test writes its settings to a registry file in
 * a temporary folder, starts the core, connects clients and then moves a hand-held clock to make
 * idle limits run out without waiting. Questions about the hub's state go through a blocking call
 * onto its thread, so the test reads it without a race. What clients and connection threads do
 * arrives later, so those checks poll with QTRY, while plain compares mark what must already hold.
 * Settings have to be written before the core starts.
 */
#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/Wire.h"
#include "server/core/ServerCore.h"
#include "server/datamodule/ServerClasses.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

namespace {

// Root of the port settings. A subkey named by a port number describes that port, as the test with
// three ports writes them.
const QString PortKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server");
const QString SettingsKey = PortKey + QStringLiteral("\\Settings");

// A clock the test moves by hand, on top of the real one.
struct ManualClock
{
    // Atomic because the test thread moves it while the server reads the clock from other threads.
    std::atomic<qint64> offsetMs{0};
    void advance(qint64 seconds) { offsetMs += seconds * 1000; }
    ServerClock clock()
    {
        // The returned function keeps a pointer to this object, so the ManualClock has to outlive
        // the server that was given it. Real time still runs underneath: after advance(59) a wait
        // of 50 ms makes it 59.05 seconds.
        return [this] { return QDateTime::currentMSecsSinceEpoch() + offsetMs.load(); };
    }
};

// The server's hub on a thread of its own, so that the test thread can make blocking client calls.
class CoreOnThread
{
public:
    // The context object has no parent, which moveToThread requires, and serves as the address for
    // calls into the hub thread. The core is constructed through call, so the objects it creates
    // belong to that thread and get their events there.
    CoreOnThread(const QString &folder, const QString &registryPath)
    {
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        m_thread.start();
        call([&] { m_core = new ServerCore(folder, registryPath); });
    }
    // The order matters: the core is deleted on its own thread while the event loop still runs,
    // then the context is handed over for deletion, and last the loop ends and the thread is
    // waited for. Destroying a QThread that is still running would abort the process.
    ~CoreOnThread()
    {
        call([&] { delete m_core; });
        m_context->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }
    // Runs f on the hub thread and returns when it is done, which is why callers may capture
    // locals by reference. Calling it from the hub thread itself would deadlock.
    void call(const std::function<void()> &f)
    {
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
    }
    // The pointer may be fetched from the test thread, but what it points to is used inside call.
    ServerCore *core() const { return m_core; }
    quint16 port(int index = 0)
    {
        quint16 port = 0;
        // A missing index gives 0 instead of a crash, since value returns null past the end of the
        // list. For a port configured as 0 this is the number the system picked.
        call([&] { port = m_core->ports().value(index) ? m_core->ports()[index]->boundPort() : 0; });
        return port;
    }
    int rows()
    {
        int n = 0;
        call([&] { n = int(m_core->connections().size()); });
        return n;
    }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
    ServerCore *m_core = nullptr;
};

// Builds the hello of a client that writes raw frames. It carries no id; the callers add one
// before framing it.
QCborMap helloFor(const QString &className)
{
    return QCborMap{{QStringLiteral("op"), QStringLiteral("hello")},
                    {QStringLiteral("class"), className},
                    {QStringLiteral("host"), QStringLiteral("test")},
                    {QStringLiteral("version"), 1}};
}

} // namespace

// The dispatcher and its connection threads, in this process, with a hand-moved clock. No shop
// database is needed: a connection that says hello and ping never reads it.
class TestDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void idleConnectionIsClosedAfterItsLimit();
    void timeoutZeroNeverDropsAConnection();
    void reusedThreadStartsWithAFreshActivityTime();
    void registeredOnlyRule_data();
    void registeredOnlyRule();
    void closingAPortDropsItsClientsAndReopeningServesAgain();
    void portThatCannotOpenIsReportedAndTheOthersOpen();
    void closingWhileClientsComeAndGoDoesNotHang();

private:
    // Opens the file anew for each write and lets go of it at the end of the statement, so the
    // value is there for a server started afterwards.
    void writeSettings(const QString &name, const QString &value) const
    {
        Registry(registryPath()).writeString(SettingsKey, name, value);
    }
    QString registryPath() const { return m_dir->filePath(QStringLiteral("registry.ini")); }
    std::unique_ptr<CoreOnThread> startCore();

    std::unique_ptr<QTemporaryDir> m_dir;
    ManualClock m_clock;
};

void TestDispatcher::init()
{
    // A new folder for each test and data row, so settings written by one never reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_clock.offsetMs = 0;
    // Port 0 asks the system for a free port, so test runs side by side do not collide. The tests
    // learn the number from CoreOnThread::port.
    writeSettings(QStringLiteral("Port"), QStringLiteral("0"));
}

void TestDispatcher::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<CoreOnThread> TestDispatcher::startCore()
{
    auto core = std::make_unique<CoreOnThread>(m_dir->path(), registryPath());
    // Clock and check interval are set before InitializeConsole opens the ports, so no connection
    // ever starts on the real clock. The short interval lets a wait of 50 ms see idle checks
    // happen.
    core->call([&] {
        core->core()->setClock(m_clock.clock());
        core->core()->setIdleCheckInterval(5);
        core->core()->InitializeConsole(false);
    });
    return core;
}

// Timeout 1 means one minute. The ping at 59 s restarts the limit: at 118 s only 59 s have passed
// since it and the connection stays, at 120 s it is 61 s and the server closes it.
void TestDispatcher::idleConnectionIsClosedAfterItsLimit()
{
    writeSettings(QStringLiteral("Timeout"), QStringLiteral("1"));
    auto core = startCore();
    ServerConnection conn;
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error), qPrintable(error));
    QTRY_COMPARE(core->rows(), 1);

    m_clock.advance(59);
    QTest::qWait(50);   // several idle checks
    QVERIFY(conn.isConnected());
    QVERIFY2(conn.ping(&error), qPrintable(error));   // a block: the limit counts from here

    m_clock.advance(59);
    QTest::qWait(50);
    QVERIFY(conn.isConnected());
    m_clock.advance(2);
    QTRY_VERIFY(!conn.isConnected());
    QTRY_COMPARE(core->rows(), 0);
}

// No Timeout is written, so this also shows that a missing value means no limit. Ten days, 864000
// seconds, pass on the clock and the connection still answers.
void TestDispatcher::timeoutZeroNeverDropsAConnection()
{
    auto core = startCore();
    ServerConnection conn;
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error), qPrintable(error));
    m_clock.advance(10 * 24 * 3600);
    QTest::qWait(50);
    QVERIFY(conn.isConnected());
    QVERIFY2(conn.ping(&error), qPrintable(error));
}

// The first client pings at 50 s and leaves, the second connects at 90 s and is checked at 120 s.
// That is 30 s after its own connection but 70 s after the last activity of the first, so a time
// carried over with the reused thread would have closed it.
void TestDispatcher::reusedThreadStartsWithAFreshActivityTime()
{
    writeSettings(QStringLiteral("Timeout"), QStringLiteral("1"));
    writeSettings(QStringLiteral("ThreadCacheSize"), QStringLiteral("1"));
    auto core = startCore();
    TSocketDispatcher *dispatcher = nullptr;
    // Fetched once on the hub thread and used there alone, through the cached helper.
    core->call([&] { dispatcher = core->core()->SelectedDispatcher(); });
    auto cached = [&] {
        int n = 0;
        core->call([&] { n = dispatcher->cachedThreads(); });
        return n;
    };

    QString error;
    {
        // The end of this block destroys the connection, which ends its service and lets the
        // thread go to the cache.
        ServerConnection first;
        QVERIFY2(first.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error), qPrintable(error));
        m_clock.advance(50);
        QVERIFY(first.ping(&error));
    }
    QTRY_COMPARE(cached(), 1);

    // The parked thread serves the next connection; its idle limit counts from this connection.
    m_clock.advance(40);
    const QDateTime accepted = QDateTime::currentDateTime().addMSecs(m_clock.offsetMs);
    ServerConnection second;
    QVERIFY2(second.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error), qPrintable(error));
    QTRY_COMPARE(core->rows(), 1);
    // An empty cache shows that the second connection took the parked thread and not a new one,
    // without which the test would prove nothing.
    QCOMPARE(cached(), 0);
    QDateTime shown;
    core->call([&] { shown = core->core()->connections().first().lastActivity; });
    QVERIFY(shown >= accepted.addSecs(-1));

    m_clock.advance(30);
    QTest::qWait(50);
    QVERIFY(second.isConnected());
    QVERIFY2(second.ping(&error), qPrintable(error));
}

void TestDispatcher::registeredOnlyRule_data()
{
    QTest::addColumn<QString>("registeredOnly");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("served");
    const QString unmarked = QStringLiteral("Test.Unmarked");
    QTest::newRow("on, ProgID") << "1" << QString::fromLatin1(serverclasses::FDServerProgId) << true;
    QTest::newRow("on, class identifier in lower case")
        << "1" << QString::fromLatin1(serverclasses::FDServerClassId).toLower() << true;
    QTest::newRow("on, class without the socket mark") << "1" << unmarked << false;
    QTest::newRow("off, class without the socket mark") << "0" << unmarked << true;
    // An empty string stands for no value at all: the test then skips writing RegisteredOnly, and
    // the server's default decides.
    QTest::newRow("missing value counts as on") << "" << unmarked << false;
    QTest::newRow("on, unknown class") << "1" << "No.Such" << false;
    QTest::newRow("off, unknown class") << "0" << "No.Such" << false;
}

void TestDispatcher::registeredOnlyRule()
{
    QFETCH(QString, registeredOnly);
    QFETCH(QString, className);
    QFETCH(bool, served);
    // The class list is shared by the process, so the test class is added for each row and removed
    // again at the end.
    serverclasses::registerClass({QStringLiteral("Test.Unmarked"), QStringLiteral("{00000000-0000-0000-0000-0000000000AA}"), false, false});
    if (!registeredOnly.isEmpty())
        writeSettings(QStringLiteral("RegisteredOnly"), registeredOnly);
    auto core = startCore();

    ServerConnection conn;
    QString error;
    const bool ok = conn.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error, {}, className);
    QCOMPARE(ok, served);
    if (!served)
        QCOMPARE(error, QStringLiteral("Object not available: %1").arg(className));

    // A refused hello leaves the connection open for another hello.
    if (!served) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), core->port());
        QVERIFY(socket.waitForConnected(5000));
        QCborMap first = helloFor(className);
        first.insert(QStringLiteral("id"), 1);
        QCborMap second = helloFor(QString::fromLatin1(serverclasses::FDServerProgId));
        second.insert(QStringLiteral("id"), 2);
        // Both frames go out in one write, so the server has to find the second hello in bytes
        // that may arrive together with the first.
        socket.write(wire::frame(first) + wire::frame(second));
        wire::FrameReader reader;
        QList<QCborMap> answers;
        // TCP may deliver the answers in pieces or together, so the reader collects bytes and
        // yields whole messages. The loop ends at two answers, or when 5 seconds bring nothing or
        // the connection closes; the count below then fails.
        while (answers.size() < 2 && socket.waitForReadyRead(5000)) {
            reader.append(socket.readAll());
            QCborMap m;
            while (reader.next(&m) == wire::FrameReader::Status::Message)
                answers << m;
        }
        QCOMPARE(answers.size(), 2);
        QCOMPARE(answers[0].value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(answers[1].value(QStringLiteral("ok")).toBool(), true);
    }
    serverclasses::unregisterClass(QStringLiteral("Test.Unmarked"));
}

void TestDispatcher::closingAPortDropsItsClientsAndReopeningServesAgain()
{
    auto core = startCore();
    const quint16 port = core->port();
    ServerConnection clients[3];
    QString error;
    for (ServerConnection &c : clients)
        QVERIFY2(c.connectToServer(QStringLiteral("127.0.0.1"), port, &error), qPrintable(error));
    QTRY_COMPARE(core->rows(), 3);

    core->call([&] { core->core()->SelectedDispatcher()->Close(); });
    // Compared at once, without polling: Close must have dropped the rows before it returns. The
    // clients learn of it later through their sockets, hence the polling below.
    QCOMPARE(core->rows(), 0);
    for (ServerConnection &c : clients)
        QTRY_VERIFY(!c.isConnected());

    bool reopened = false;
    core->call([&] {
        // Port 0 again: the system picks a port, which the test reads back.
        reopened = core->core()->SelectedDispatcher()->Open(&error);
    });
    QVERIFY2(reopened, qPrintable(error));
    ServerConnection again;
    QVERIFY2(again.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error), qPrintable(error));
    QTRY_COMPARE(core->rows(), 1);
}

void TestDispatcher::portThatCannotOpenIsReportedAndTheOthersOpen()
{
    // Stays listening until the test ends, so its port cannot be opened by the server. The probes
    // below close at the end of each turn and so leave their ports free.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    QList<quint16> free;
    for (int i = 0; i < 2; ++i) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::Any, 0));
        free << probe.serverPort();
    }
    Registry registry(registryPath());
    // A subkey with a single value is enough to configure a port. The Port value from init adds no
    // fourth one, as the three results expected below show.
    for (quint16 port : {free[0], taken.serverPort(), free[1]})
        QVERIFY(registry.writeInteger(PortKey + QLatin1Char('\\') + QString::number(port), QStringLiteral("Timeout"), 0));

    // Built by hand because startCore passes no list for the errors.
    auto core = std::make_unique<CoreOnThread>(m_dir->path(), registryPath());
    QStringList errors;
    QList<bool> open;
    core->call([&] {
        core->core()->InitializeConsole(false, &errors);
        for (TSocketDispatcher *d : core->core()->ports())
            open << d->isOpen();
    });
    QCOMPARE(open, (QList<bool>{true, false, true}));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Error opening port %1 with error: ").arg(taken.serverPort())),
             qPrintable(errors.first()));
    // With a port of five digits the fixed part is 37 characters long, so more than 40 means that
    // some reason was appended.
    QVERIFY(errors.first().size() > 40);   // the reason follows

    ServerConnection conn;
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), free[1], &error), qPrintable(error));
}

// Closes the port five times while 20 connections are in different states: 7 have sent half a
// frame, 13 a whole one, and 10 of the 20 are just being aborted. A connection thread that waited
// for the rest of its frame would keep Close, and with it this test, from returning.
void TestDispatcher::closingWhileClientsComeAndGoDoesNotHang()
{
    writeSettings(QStringLiteral("ThreadCacheSize"), QStringLiteral("4"));
    auto core = startCore();
    for (int round = 0; round < 5; ++round) {
        const quint16 port = core->port();   // port 0: each opening gets its own
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY(socket->waitForConnected(5000));
            QCborMap hello = helloFor(QString::fromLatin1(serverclasses::FDServerProgId));
            hello.insert(QStringLiteral("id"), 1);
            // Some say hello, some stop in the middle of a frame.
            const QByteArray bytes = wire::frame(hello);
            socket->write(i % 3 == 0 ? bytes.left(bytes.size() / 2) : bytes);
            // Pushes the bytes out now, since no event loop runs on this thread to send them
            // later.
            socket->flush();
            sockets.push_back(std::move(socket));
        }
        // Half go away while the port closes.
        for (size_t i = 0; i < sockets.size(); i += 2)
            sockets[i]->abort();
        QString error;
        bool reopened = false;
        // Close and Open run in one call, so the hub handles no other event between them. No
        // client knows the new port yet, which is why the row count must be 0 right after.
        core->call([&] {
            TSocketDispatcher *d = core->core()->SelectedDispatcher();
            d->Close();
            reopened = d->Open(&error);
        });
        QVERIFY2(reopened, qPrintable(error));
        QCOMPARE(core->rows(), 0);
    }
    ServerConnection conn;
    QString error;
    QVERIFY2(conn.connectToServer(QStringLiteral("127.0.0.1"), core->port(), &error), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
