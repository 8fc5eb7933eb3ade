#include "support/ClientFolder.h"
#include "support/ScriptedPrompts.h"
#include "support/TestServer.h"

#include "client/core/UDM.h"
#include "client/core/UVodAdoPublic.h"
#include "common/Registry.h"
#include "common/ServerConnection.h"
#include "common/TlsIdentity.h"
#include "common/Wire.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

const QString SettingsKey = QStringLiteral("SOFTWARE\\Borland\\Socket Server\\Settings");
const QString NetKey = QStringLiteral("SOFTWARE\\Ravel\\Net");

QByteArray fingerprintOf(const TestServer &server)
{
    return tlsidentity::fingerprintOfFile(QDir(server.programFolder()).filePath(QLatin1String(tlsidentity::CertificateFileName)));
}

// Starts `server` on `port` (0: any) with the given TLS requirement.
bool startServer(TestServer &server, quint16 port, bool requireTls, QString *error)
{
    if (!server.prepare(error))
        return false;
    Registry registry(server.registryPath());
    if (!registry.writeInteger(SettingsKey, QStringLiteral("Port"), port)
        || (requireTls && !registry.writeBool(SettingsKey, QStringLiteral("RequireTls"), true))) {
        *error = registry.errorString();
        return false;
    }
    return server.start(error);
}

} // namespace

// TLS on the server's ports, and the client's pinning of the server's certificate.
class TestTls : public QObject
{
    Q_OBJECT

    TestServer open;     // a port as a shop has it: plain, and TLS for a client that opens with it
    TestServer strict;   // a port that takes TLS only

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(startServer(open, 0, false, &error), qPrintable(error));
        QVERIFY2(startServer(strict, 0, true, &error), qPrintable(error));
    }

    void theServerMakesItsCertificateOnceWithAnOwnerOnlyKey()
    {
        const QDir home(open.programFolder());
        const QString key = home.filePath(QLatin1String(tlsidentity::KeyFileName));
        QVERIFY(QFile::exists(key));
        QCOMPARE(QFile::permissions(key) & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(fingerprintOf(open).size(), 64);
        QVERIFY(fingerprintOf(open) != fingerprintOf(strict));

        // A restart keeps the certificate the clients have pinned.
        const QByteArray before = fingerprintOf(open);
        QString error;
        QVERIFY2(open.stop(&error), qPrintable(error));
        QVERIFY2(open.start(&error), qPrintable(error));
        QCOMPARE(fingerprintOf(open), before);
    }

    void portsServeTlsAndRefusePlainWhereRequired_data()
    {
        QTest::addColumn<bool>("requireTls");
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<bool>("served");
        QTest::newRow("plain client, open port") << false << false << true;
        QTest::newRow("TLS client, open port") << false << true << true;
        QTest::newRow("plain client, TLS port") << true << false << false;
        QTest::newRow("TLS client, TLS port") << true << true << true;
    }

    void portsServeTlsAndRefusePlainWhereRequired()
    {
        QFETCH(bool, requireTls);
        QFETCH(bool, useTls);
        QFETCH(bool, served);
        TestServer &server = requireTls ? strict : open;
        ServerConnection connection;
        connection.setTls(useTls, useTls ? fingerprintOf(server) : QByteArray());
        QString error;
        const bool connected = connection.connectToServer(QStringLiteral("127.0.0.1"), server.port(), &error);
        QCOMPARE(connected, served);
        if (!served) {
            QVERIFY2(error.contains(QLatin1String(wire::TlsRequired)), qPrintable(error));
            QVERIFY(!connection.isConnected());
            return;
        }
        QVERIFY2(connection.login(server.adminUser(), server.adminPassword(), &error), qPrintable(error));
        // An answer of megabytes leaves in many sends the socket takes in parts.
        DataPacket rows;
        QVERIFY2(connection.open(QStringLiteral("DPSQL"),
                                 QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c limit 6000) "
                                                "select x, hex(zeroblob(600)) as filler from c"),
                                 {}, &rows, &error),
                 qPrintable(error));
        QCOMPARE(rows.rows.size(), 6000);
        QCOMPARE(rows.rows.last().value(0).toInt(), 6000);
        QCOMPARE(rows.rows.last().value(1).toString().size(), 1200);
        // And a request of many TLS records.
        const QString large(300000, u'x');
        QVERIFY2(connection.open(QStringLiteral("DPSQL"), QStringLiteral("select length(?) as n"), {large}, &rows, &error), qPrintable(error));
        QCOMPARE(rows.rows.value(0).value(0).toInt(), 300000);
        QVERIFY2(connection.ping(&error), qPrintable(error));
    }

    // Trust on first use, then the pin holds: another server at the same address and port, with a
    // certificate of its own, is refused before the client has sent anything.
    void aPinnedClientRefusesAnotherCertificate()
    {
        TestServer first;
        TestServer second;
        QString error;
        QVERIFY2(startServer(first, 0, true, &error), qPrintable(error));
        const quint16 port = first.port();

        ServerConnection connection;
        connection.setTls(true);
        QVERIFY2(connection.connectToServer(QStringLiteral("127.0.0.1"), port, &error), qPrintable(error));
        const QByteArray pinned = connection.peerFingerprint();
        QCOMPARE(pinned, fingerprintOf(first));

        connection.setTls(true, tlsidentity::grouped(pinned).toLower().toLatin1());   // as a person may type it
        QVERIFY2(connection.connectToServer(QStringLiteral("127.0.0.1"), port, &error), qPrintable(error));
        QVERIFY2(connection.login(first.adminUser(), first.adminPassword(), &error), qPrintable(error));
        const QString token = connection.token();
        connection.disconnectFromServer();

        QVERIFY2(first.stop(&error), qPrintable(error));
        QVERIFY2(startServer(second, port, true, &error), qPrintable(error));
        QCOMPARE(second.port(), port);
        QVERIFY(!connection.connectToServer(QStringLiteral("127.0.0.1"), port, &error, token));
        QVERIFY(connection.certificateChanged());
        QVERIFY2(error.startsWith(QLatin1String(ServerConnection::CertificateChanged)), qPrintable(error));
        QCOMPARE(connection.peerFingerprint(), fingerprintOf(second));
        QVERIFY(!connection.isConnected());

        connection.setTls(true, fingerprintOf(second));
        QVERIFY2(connection.connectToServer(QStringLiteral("127.0.0.1"), port, &error), qPrintable(error));
    }

    // The counter in network mode "Three": the operator sees the fingerprint at the first
    // connection and decides; the station keeps it; a changed certificate is refused with a message.
    void theCounterAsksAtFirstUseAndRefusesAChangedCertificate()
    {
        TestServer first;
        TestServer second;
        QString error;
        QVERIFY2(startServer(first, 0, false, &error), qPrintable(error));
        const quint16 port = first.port();

        ClientFolder folder(ClientFolder::CodesAsTexts);
        folder.setServer(port);
        Registry registry(folder.registryPath());
        registry.writeString(NetKey, QStringLiteral("QMNetType"), QStringLiteral("Three"));
        registry.writeString(NetKey, QStringLiteral("QMFBServer"), QStringLiteral("shop-account"));
        registry.writeString(NetKey, QStringLiteral("QMFBCompany"), QStringLiteral("shop"));
        const auto counter = [&] {
            auto pub = std::make_unique<TVodAdoPublic>(folder.path());
            auto dm = std::make_unique<TDM>(pub.get());
            dm->addressLookup = [](const QString &, const QString &, const QString &) { return QStringLiteral("127.0.0.1"); };
            return std::make_pair(std::move(pub), std::move(dm));
        };
        const QString grouped = tlsidentity::grouped(fingerprintOf(first));
        const auto pinnedNow = [&] { return Registry(folder.registryPath()).readString(NetKey, QString::fromLatin1(TDM::PinnedCertificate)); };

        {
            // Not trusted: nothing kept, no login; the settings come up (and are closed here).
            ScriptedPrompts prompts;
            prompts.answer(false);
            auto [pub, dm] = counter();
            QVERIFY(!dm->ConnectServer());
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(prompts.messages.first().kind, Prompts::Kind::Question);
            QVERIFY(prompts.dialogs.contains(QStringLiteral("FrmBaseServerNameProt")));
            QVERIFY(pinnedNow().isEmpty());
        }
        {
            ScriptedPrompts prompts;
            prompts.answer(true);
            auto [pub, dm] = counter();
            QVERIFY(dm->ConnectServer());
            QCOMPARE(prompts.messages.size(), 1);
            const QString shown = prompts.messages.first().text;
            QVERIFY2(shown.contains(grouped.left(47)) && shown.contains(grouped.mid(48)), qPrintable(shown));
            QCOMPARE(pinnedNow(), QString::fromLatin1(fingerprintOf(first)));
            QVERIFY(dm->SocketCon->usesTls());
            QVERIFY2(dm->Login(first.adminUser(), first.adminPassword(), &error), qPrintable(error));
        }
        {
            ScriptedPrompts prompts;
            auto [pub, dm] = counter();
            QVERIFY(dm->ConnectServer());
            QVERIFY(prompts.messages.isEmpty());
        }

        QVERIFY2(first.stop(&error), qPrintable(error));
        QVERIFY2(startServer(second, port, true, &error), qPrintable(error));
        {
            ScriptedPrompts prompts;
            auto [pub, dm] = counter();
            QVERIFY(!dm->ConnectServer());
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(prompts.messages.first().title, QStringLiteral("服务器证书已改变"));
            QVERIFY(prompts.messages.first().text.contains(tlsidentity::grouped(fingerprintOf(second)).left(47)));
            QCOMPARE(pinnedNow(), QString::fromLatin1(fingerprintOf(first)));
        }
        {
            // Once met through TLS, always TLS: a station switched to the shop's own network keeps
            // the pin (same address and port) and cannot be led to plain TCP.
            registry.writeString(NetKey, QStringLiteral("QMNetType"), QStringLiteral("Two"));
            ScriptedPrompts prompts;
            auto [pub, dm] = counter();
            QVERIFY(!dm->ConnectServer());
            QCOMPARE(prompts.messages.first().title, QStringLiteral("服务器证书已改变"));
        }
        {
            // Without a pin, a station on the shop's network meets a port that takes TLS only: it
            // goes over to TLS and asks as at any first connection.
            registry.writeString(NetKey, QString::fromLatin1(TDM::PinnedCertificate), QString());
            ScriptedPrompts prompts;
            prompts.answer(true);
            auto [pub, dm] = counter();
            QVERIFY(dm->ConnectServer());
            QVERIFY(dm->SocketCon->usesTls());
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(pinnedNow(), QString::fromLatin1(fingerprintOf(second)));
        }
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
