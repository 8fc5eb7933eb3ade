/*
 * Exercises the client side of an address service: HttpAddressLookup sends an account and hands
 * back the host address recorded for it. A test typically starts a FakeAddressService, registers
 * an account, builds a lookup from the service's URL and compares the answer. Failure has one
 * shape throughout, an empty address, and most failing cases also require an error text. The
 * service answers from the test's own thread, so it makes progress only while a blocking lookup, a
 * spy or a QTRY macro runs the event loop. The later tests hold AddressReply objects directly to
 * check when they finish.
 */
#include "common/AddressLookup.h"
#include "common/Registry.h"

#include "support/FakeAddressService.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// The password mixes Chinese characters with a digit, so comparing it on the service's side also
// proves that non-ASCII text survives the trip.
const AddressAccount shop{QStringLiteral("Ravel Wash"), QStringLiteral("main"), QString::fromUtf8("密码1")};

// A port on loopback that nothing listens on.
quint16 closedPort()
{
    // Listening without naming a port lets the system pick a free one. The probe closes on return,
    // which leaves the number unused but not reserved, so call this just before the port is
    // needed.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// A test that needs a service builds its own, so request counts and recorded addresses do not
// carry over. The registry value and the default TLS configuration outlast a single object, so the
// tests that change them put them back.
class TestAddressLookup : public QObject
{
    Q_OBJECT
private:
    // A member rather than a local, because the directory is deleted with its object and the
    // registry file must last for the whole run.
    QTemporaryDir m_dir;

private slots:
    // Qt Test runs this before the first test, so the variable is set before any Registry object
    // is built here.
    void initTestCase() { qputenv("QM_REGISTRY", QFile::encodeName(m_dir.filePath(QStringLiteral("registry.ini")))); }

    // A lookup built without a URL takes it from the registry. Each call uses a fresh
    // HttpAddressLookup, so the test covers reading the setting at or after construction, not a
    // living lookup noticing a change.
    void serviceUrlComesFromTheSettings()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        Registry registry;
        const QString key = QString::fromLatin1(HttpAddressLookup::registryKey);
        const QString name = QString::fromLatin1(HttpAddressLookup::registryValue);
        QString error;
        QCOMPARE(HttpAddressLookup().lookupAndWait(shop, &error), QString());
        QVERIFY(!error.isEmpty());
        // The blank put before the URL is deliberate: a stored value with stray space around it
        // must still work.
        QVERIFY(registry.writeString(key, name, QLatin1Char(' ') + service.url().toString()));
        QCOMPARE(HttpAddressLookup().lookupAndWait(shop), QStringLiteral("203.0.113.7"));
        QVERIFY(registry.deleteValue(key, name));
    }

    void hostAddressCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ipv4") << "203.0.113.7" << true;
        QTest::newRow("ipv4 zeros") << "0.0.0.0" << true;
        QTest::newRow("ipv6") << "2001:db8::1" << true;
        QTest::newRow("ipv6 mapped") << "::ffff:192.0.2.1" << true;
        QTest::newRow("host name") << "shop-01.example.com" << true;
        QTest::newRow("single label") << "counter" << true;
        QTest::newRow("digit-led label") << "1shop.example" << true;
        QTest::newRow("empty") << "" << false;
        // 256 is one more than an octet can hold.
        QTest::newRow("octet too big") << "1.2.3.256" << false;
        // Older address parsers accept short forms and would read this as 10.1.0.1.
        QTest::newRow("three parts") << "10.1.1" << false;
        // Some parsers take a leading zero as octal, making 010 mean 8, so the same text could
        // name two different hosts.
        QTest::newRow("leading zero") << "010.1.1.1" << false;
        QTest::newRow("one number") << "2130706433" << false;
        QTest::newRow("numeric last label") << "example.123" << false;
        QTest::newRow("with port") << "203.0.113.7:211" << false;
        QTest::newRow("url") << "http://example.com" << false;
        QTest::newRow("path") << "example.com/x" << false;
        QTest::newRow("blank around") << " example.com" << false;
        QTest::newRow("blank inside") << "exa mple.com" << false;
        QTest::newRow("semicolon") << "example.com;rm" << false;
        QTest::newRow("trailing dot") << "example.com." << false;
        QTest::newRow("empty label") << "example..com" << false;
        QTest::newRow("hyphen at label end") << "shop-.example" << false;
        QTest::newRow("underscore") << "shop_1.example" << false;
        QTest::newRow("non-ascii") << QString::fromUtf8("洗衣.example") << false;
        // A DNS label may have 63 characters; this one has 64.
        QTest::newRow("label too long") << QString(64, QLatin1Char('a')) + QStringLiteral(".example") << false;
        // Each label is within its limit at 60 letters, so only the total can fail: 5 * 61 + 3 =
        // 308 characters, above the 253 allowed for a name.
        QTest::newRow("name too long") << (QString(60, QLatin1Char('a')) + QLatin1Char('.')).repeated(5) + QStringLiteral("com") << false;
        QTest::newRow("ipv6 brackets") << "[2001:db8::1]" << false;
        QTest::newRow("ipv6 scope") << "fe80::1%eth0" << false;
        QTest::newRow("ipv6 damaged") << "2001:db8:::1:" << false;
        // Catches a check that looks at the first line only, which would be valid by itself.
        QTest::newRow("line break") << "example.com\nother" << false;
    }
    void hostAddressCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isHostAddress(text), valid);
    }

    void lookupFindsTheRecordedAddressAndSendsTheAccount()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("shop.example.com"));
        HttpAddressLookup lookup(service.url());
        QString error;
        QCOMPARE(lookup.lookupAndWait(shop, &error), QStringLiteral("shop.example.com"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // One call must cost exactly one request; a silent retry would show here.
        QCOMPARE(service.requests().size(), 1);
        const QJsonObject request = service.requests().first();
        QCOMPARE(request.value(QStringLiteral("op")).toString(), QStringLiteral("lookup"));
        QCOMPARE(request.value(QStringLiteral("company")).toString(), shop.company);
        QCOMPARE(request.value(QStringLiteral("account")).toString(), shop.account);
        QCOMPARE(request.value(QStringLiteral("password")).toString(), shop.password);
    }

    void refreshRecordsTheCallersAddressForLaterLookups()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        // Registered without an address, so the account is accepted but has nothing to return
        // until a refresh.
        service.addAccount(shop.company, shop.account, shop.password);
        HttpAddressLookup lookup(service.url());
        QString error;
        QCOMPARE(lookup.lookupAndWait(shop, &error), QString());   // nothing recorded yet
        QVERIFY(!error.isEmpty());
        // The client names no address of its own. The service records where the request came from,
        // which is loopback here.
        QCOMPARE(lookup.refreshAndWait(shop), QStringLiteral("127.0.0.1"));
        QCOMPARE(lookup.lookupAndWait(shop), QStringLiteral("127.0.0.1"));
        // Requests are kept in order of arrival: 0 is the lookup that found nothing, 1 the
        // refresh, 2 the lookup after it.
        QCOMPARE(service.requests().at(1).value(QStringLiteral("op")).toString(), QStringLiteral("refresh"));
    }

    void refusedAccountGivesTheEmptyAnswer_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << shop.company << shop.account << "secret";
        QTest::newRow("password of other case") << shop.company << shop.account << shop.password.toUpper() + "X";
        QTest::newRow("unknown account") << shop.company << "branch" << shop.password;
        QTest::newRow("unknown company") << "Other" << shop.account << shop.password;
        QTest::newRow("empty account") << "" << "" << "";
    }
    void refusedAccountGivesTheEmptyAnswer()
    {
        QFETCH(QString, company);
        QFETCH(QString, account);
        QFETCH(QString, password);
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        HttpAddressLookup lookup(service.url());
        QString error;
        QCOMPARE(lookup.lookupAndWait({company, account, password}, &error), QString());
        QVERIFY(!error.isEmpty());
        QCOMPARE(lookup.refreshAndWait({company, account, password}), QString());
        // A refused refresh records nothing.
        QCOMPARE(lookup.lookupAndWait(shop), QStringLiteral("203.0.113.7"));
    }

    void misbehavingServiceGivesTheEmptyAnswer_data()
    {
        QTest::addColumn<QByteArray>("raw");
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";
        // Computes the length from the body, so the HTTP framing is right and only the content of
        // a row can be the reason for refusal.
        auto ok = [head](const QByteArray &body) {
            return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        QTest::newRow("not json") << ok("<html>hello</html>");
        QTest::newRow("json array") << ok(R"(["203.0.113.7"])");
        QTest::newRow("address a number") << ok(R"({"address":2130706433})");
        QTest::newRow("address missing") << ok(R"({"host":"203.0.113.7"})");
        // Well-formed JSON holding a string, so the refusal has to come from checking the address
        // itself.
        QTest::newRow("address with a command") << ok(R"({"address":"203.0.113.7; rm -rf /"})");
        QTest::newRow("address a url") << ok(R"({"address":"http://203.0.113.7/"})");
        QTest::newRow("address with port") << ok(R"({"address":"203.0.113.7:211"})");
        QTest::newRow("truncated json") << ok(R"({"address":"203.0.1)");
        QTest::newRow("huge body") << ok(R"({"address":"x)" + QByteArray(200000, 'a') + R"("})");
        // The body holds a good address, and 27 is its true length (25 plus the line break), so
        // the status alone must cause the refusal.
        QTest::newRow("server error") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 27\r\nConnection: close\r\n\r\n"
                                                    R"({"address":"203.0.113.7"})" "\r\n");
        QTest::newRow("redirect") << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\n"
                                                "Content-Length: 0\r\nConnection: close\r\n\r\n");
        // The length is passed because the data starts with a zero byte, where the constructor
        // without a length would stop. 18 is the 17 bytes written plus the literal's closing zero.
        QTest::newRow("not http") << QByteArray("\x00\xff garbage \x01\x02\r\n\r\n", 18);
        QTest::newRow("nothing at all") << QByteArray();
    }
    void misbehavingServiceGivesTheEmptyAnswer()
    {
        QFETCH(QByteArray, raw);
        FakeAddressService service;
        QVERIFY(service.listen());
        service.setMode(FakeAddressService::Mode::Raw);
        service.setRawAnswer(raw);
        HttpAddressLookup lookup(service.url());
        lookup.setTimeoutMs(5000);
        QString error;
        QCOMPARE(lookup.lookupAndWait(shop, &error), QString());
        QVERIFY(!error.isEmpty());
    }

    void unreachableOrSilentServiceGivesTheEmptyAnswerWithinTheTimeout_data()
    {
        // Values from 0 up are FakeAddressService modes. The negative ones are cases the test sets
        // up itself: -1 delays the answer, -2 aims at a closed port.
        QTest::addColumn<int>("mode");
        QTest::newRow("refuses connections") << int(FakeAddressService::Mode::Refuse);
        QTest::newRow("stays silent") << int(FakeAddressService::Mode::Silent);
        QTest::newRow("answers too late") << -1;
        QTest::newRow("nobody listening") << -2;
    }
    void unreachableOrSilentServiceGivesTheEmptyAnswerWithinTheTimeout()
    {
        QFETCH(int, mode);
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        // Keeps -1 and -2 from being cast to a Mode; in those rows the service stays in its
        // initial mode.
        if (mode >= 0)
            service.setMode(FakeAddressService::Mode(mode));
        // Ten times the 300 ms timeout set below, so the answer is late even on a slow machine.
        if (mode == -1)
            service.setDelayMs(3000);
        QUrl url = service.url();
        if (mode == -2)
            url.setPort(closedPort());
        HttpAddressLookup lookup(url);
        lookup.setTimeoutMs(300);
        QString error;
        QCOMPARE(lookup.lookupAndWait(shop, &error), QString());
        QVERIFY(!error.isEmpty());
        // The same lookup works again once the service behaves.
        if (mode == int(FakeAddressService::Mode::Silent)) {
            service.setMode(FakeAddressService::Mode::Answer);
            // The short limit was there to force the failure. It is raised on the same object so
            // that a busy machine cannot fail the retry.
            lookup.setTimeoutMs(5000);
            QCOMPARE(lookup.lookupAndWait(shop), QStringLiteral("203.0.113.7"));
        }
    }

    void slowAnswerWithinTheTimeoutIsTaken()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        // The counterpart of the late answer above: a delay well inside the limit must be waited
        // out, not treated as a failure.
        service.setDelayMs(200);
        HttpAddressLookup lookup(service.url());
        lookup.setTimeoutMs(10000);
        QCOMPARE(lookup.lookupAndWait(shop), QStringLiteral("203.0.113.7"));
    }

    void serviceUrlMustBeSafe_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("none") << QUrl();
        // Over plain http the password would cross the network readable. The other tests use plain
        // http too, but only to this machine.
        QTest::newRow("plain http leaving the machine") << QUrl(QStringLiteral("http://203.0.113.7/address"));
        // The host is loopback, so the scheme is the only thing left to object to.
        QTest::newRow("other scheme") << QUrl(QStringLiteral("ftp://127.0.0.1/address"));
        QTest::newRow("no host") << QUrl(QStringLiteral("https:///address"));
    }
    void serviceUrlMustBeSafe()
    {
        QFETCH(QUrl, url);
        HttpAddressLookup lookup(url);
        QString error;
        QCOMPARE(lookup.lookupAndWait(shop, &error), QString());
        QVERIFY(!error.isEmpty());
    }

    void httpsChecksTheServiceCertificate()
    {
        FakeAddressService service;
        QVERIFY(service.listen(true));
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        HttpAddressLookup lookup(service.url());
        lookup.setTimeoutMs(5000);
        QString error;
        // A certificate nobody vouches for is refused...
        QCOMPARE(lookup.lookupAndWait(shop, &error), QString());
        QVERIFY(!error.isEmpty());
        // The handshake fails before any request is sent, so the account data never reached the
        // unverified service.
        QVERIFY(service.requests().isEmpty());
        // ...and taken once it is trusted.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        // The default configuration applies to the whole process, so a copy is extended and the
        // saved one kept for putting back.
        QSslConfiguration trusting = saved;
        trusting.addCaCertificates(FakeAddressService::certificatePath());
        QSslConfiguration::setDefaultConfiguration(trusting);
        // A new lookup, built after the default changed, so it cannot carry over anything from the
        // refused connection.
        HttpAddressLookup trusted(service.url());
        trusted.setTimeoutMs(5000);
        const QString address = trusted.lookupAndWait(shop, &error);
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and would leave the certificate trusted for the tests that follow.
        QSslConfiguration::setDefaultConfiguration(saved);
        QCOMPARE(address, QStringLiteral("203.0.113.7"));
    }

    void httpsToAPlainServiceFails()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        QUrl url = service.url();
        // Only the scheme changes, so the client opens a TLS handshake with a service that speaks
        // plain HTTP.
        url.setScheme(QStringLiteral("https"));
        HttpAddressLookup lookup(url);
        lookup.setTimeoutMs(1000);
        QCOMPARE(lookup.lookupAndWait(shop), QString());
        QVERIFY(service.requests().isEmpty());   // the password never went out in clear
    }

    void repliesFinishOnceFromTheEventLoop()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        // A second account with its own address, so that answers swapped between two simultaneous
        // replies would be noticed.
        service.addAccount(QStringLiteral("Branch"), shop.account, shop.password, QStringLiteral("branch.example"));
        HttpAddressLookup lookup(service.url());
        // The braces matter: with round brackets around QUrl() this line would declare a function.
        HttpAddressLookup unconfigured{QUrl()};
        // The caller owns the replies. All three are started before the event loop runs again.
        std::unique_ptr<AddressReply> first(lookup.lookup(shop));
        std::unique_ptr<AddressReply> second(lookup.lookup({QStringLiteral("Branch"), shop.account, shop.password}));
        std::unique_ptr<AddressReply> failed(unconfigured.lookup(shop));
        // Even the reply that failed at once has not finished yet: connecting now is in time.
        QVERIFY(!failed->isFinished());
        QSignalSpy firstSpy(first.get(), &AddressReply::finished);
        QSignalSpy secondSpy(second.get(), &AddressReply::finished);
        QSignalSpy failedSpy(failed.get(), &AddressReply::finished);
        QVERIFY(failedSpy.wait());
        // Polls the state instead of waiting on the spies: these replies may already have finished
        // during the wait above, and a spy's wait counts only signals that arrive while it is
        // waiting.
        QTRY_VERIFY(first->isFinished() && second->isFinished());
        // Leaves time for a wrongly repeated finished signal to arrive before the counts are
        // compared.
        QTest::qWait(50);
        QCOMPARE(firstSpy.count(), 1);
        QCOMPARE(secondSpy.count(), 1);
        QCOMPARE(failedSpy.count(), 1);
        QCOMPARE(first->address(), QStringLiteral("203.0.113.7"));
        QCOMPARE(second->address(), QStringLiteral("branch.example"));
        QCOMPARE(failed->address(), QString());
        QVERIFY(!failed->errorString().isEmpty());
    }

    void replyOutlivingItsLookupStillFinishes()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        // A silent service keeps the reply pending, so it is certain to be unfinished when its
        // lookup goes away.
        service.setMode(FakeAddressService::Mode::Silent);
        auto *lookup = new HttpAddressLookup(service.url());
        std::unique_ptr<AddressReply> reply(lookup->lookup(shop));
        QSignalSpy spy(reply.get(), &AddressReply::finished);
        // Waits until the request has arrived, so the delete falls in the middle of an exchange
        // and not before it began.
        QTRY_COMPARE(service.requests().size(), 1);
        delete lookup;
        // Succeeds only if the signal comes during this wait, so the reply has to finish from the
        // event loop and not inside the delete.
        QVERIFY(spy.wait());
        QCOMPARE(reply->address(), QString());
    }

    void blockingLookupWorksOnAWorkerThread()
    {
        FakeAddressService service;
        QVERIFY(service.listen());
        service.addAccount(shop.company, shop.account, shop.password, QStringLiteral("203.0.113.7"));
        // The service lives on this thread, so it needs this thread's event loop meanwhile.
        QString address;
        // Read here so that the worker gets a copy and never touches the service object from its
        // own thread.
        const QUrl url = service.url();
        std::unique_ptr<QThread> worker(QThread::create([&address, url] {
            // Built inside the worker because Qt network objects belong to the thread that creates
            // them and need that thread's event handling.
            HttpAddressLookup lookup(url);
            address = lookup.lookupAndWait(shop);
        }));
        // Created before the start, so a quick worker cannot finish unnoticed.
        QSignalSpy done(worker.get(), &QThread::finished);
        worker->start();
        // Spy waiting keeps this thread's event loop turning; QThread::wait would block it and the
        // service could not answer. The address is read only after the worker is done, so the two
        // threads never use it at once.
        QVERIFY(done.wait(20000));
        QCOMPARE(address, QStringLiteral("203.0.113.7"));
    }
};

// Provides a QCoreApplication, enough for the event loop and networking, so the test runs without
// a display.
QTEST_GUILESS_MAIN(TestAddressLookup)
#include "tst_addresslookup.moc"
