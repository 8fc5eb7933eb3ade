/*
 * Checks how the station identity is chosen, first on hand-made interface lists and then on the
 * real machine. The table rows go through netmac::pickHardwareAddress() in both list orders, so
 * the choice has to rest on the fields of the interfaces and not on their position. The other
 * tests call getNetMac(), which also looks at the registry file named by QM_REGISTRY.
 * initTestCase() points that variable into a temporary directory first, and the override test
 * deletes its value again, so the identity returns to the one without a setting.
 */
#include "common/NetMac.h"
#include "common/Registry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using netmac::Interface;
// Lets a whole interface list be one column of a data table; addColumn() and QFETCH work only with
// types known to the meta-type system.
Q_DECLARE_METATYPE(QList<Interface>)

namespace {

Interface iface(const QString &name, int index, const QString &address, bool physical = false,
                bool random = false, bool loopback = false)
{
    // The member order differs from the parameter order: loopback comes before physical and
    // random. All three are bool, so a swap would still compile and quietly change the rows.
    return {name, index, address, loopback, physical, random};
}

} // namespace

class TestNetMac : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { qputenv("QM_REGISTRY", QFile::encodeName(m_dir.filePath(QStringLiteral("registry.ini")))); }

    void firstLastingAddressIsChosen_data()
    {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<QString>("chosen");
        const QString card = QStringLiteral("02:FC:00:00:00:01");
        QTest::newRow("nothing") << QList<Interface>{} << QString();
        QTest::newRow("loopback only") << QList<Interface>{iface("lo", 1, "00:00:00:00:00:00", false, false, true)} << QString();
        QTest::newRow("loopback with an address") << QList<Interface>{iface("lo", 1, "AA:BB:CC:DD:EE:FF", false, false, true)} << QString();
        // Four zero bytes instead of six, so a test for an all-zero address must not count on the
        // usual length.
        QTest::newRow("zero address") << QList<Interface>{iface("sit0", 2, "00:00:00:00")} << QString();
        QTest::newRow("no address") << QList<Interface>{iface("tun0", 2, "")} << QString();
        QTest::newRow("one card") << QList<Interface>{iface("lo", 1, "00:00:00:00:00:00", false, false, true),
                                                      iface("eth0", 2, card, true)} << card;
        // Index 3 stands first in the list and index 2 still wins.
        QTest::newRow("lower index among cards")
            << QList<Interface>{iface("eth1", 3, "02:00:00:00:00:03", true), iface("eth0", 2, card, true)} << card;
        // Random addresses of virtual interfaces change at every boot.
        QTest::newRow("card after random virtual ones")
            << QList<Interface>{iface("ifb0", 2, "56:84:E2:AB:8C:77", false, true),
                                iface("ifb1", 3, "82:98:CA:6F:11:3C", false, true), iface("eth0", 4, card, true)} << card;
        // Being a physical card outranks the index: 5 beats the bridge's 2, although the bridge
        // address is not random either.
        QTest::newRow("card after a bridge") << QList<Interface>{iface("br0", 2, "02:42:00:00:00:09"), iface("eth0", 5, card, true)}
                                             << card;
        // Among virtual interfaces a lasting address at index 3 beats a random one at index 2.
        QTest::newRow("lasting virtual before random")
            << QList<Interface>{iface("ifb0", 2, "56:84:E2:AB:8C:77", false, true), iface("br0", 3, "02:42:00:00:00:09")}
            << "02:42:00:00:00:09";
        QTest::newRow("random is still better than nothing")
            << QList<Interface>{iface("ifb0", 2, "56:84:E2:AB:8C:77", false, true)} << "56:84:E2:AB:8C:77";
    }
    void firstLastingAddressIsChosen()
    {
        QFETCH(QList<Interface>, interfaces);
        QFETCH(QString, chosen);
        QCOMPARE(netmac::pickHardwareAddress(interfaces), chosen);
        // The order the system lists them in does not matter.
        std::reverse(interfaces.begin(), interfaces.end());
        QCOMPARE(netmac::pickHardwareAddress(interfaces), chosen);
    }

    void stationIdentityIsUsableAndSteady()
    {
        const QString first = getNetMac();
        QVERIFY(!first.isEmpty());
        QVERIFY(first.size() <= netmac::maxLength);
        QCOMPARE(getNetMac(), first);
        // On this machine it is what the rule picks from the real interfaces, when any qualifies.
        const QString picked = netmac::pickHardwareAddress(netmac::interfaces());
        // Without a qualifying interface, as with loopback alone, only the checks above apply: not
        // empty, within maxLength and the same on a second call.
        if (!picked.isEmpty()) {
            QCOMPARE(first, picked);
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2})+$")).match(first).hasMatch());
        }
    }

    void settingOverridesTheHardware_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("identity");   // empty: the hardware's
        QTest::newRow("set") << "COUNTER-2" << "COUNTER-2";
        QTest::newRow("blanks around") << "  COUNTER-2 " << "COUNTER-2";
        QTest::newRow("chinese") << QString::fromUtf8("前台二号") << QString::fromUtf8("前台二号");
        // Sixty characters are cut to the first fifty, not refused.
        QTest::newRow("too long") << QString(60, QLatin1Char('x')) << QString(50, QLatin1Char('x'));
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("empty") << "" << "";
    }
    void settingOverridesTheHardware()
    {
        QFETCH(QString, setting);
        QFETCH(QString, identity);
        // Must be taken before the setting is written, as it is the expected result for blank
        // settings and after the deletion.
        const QString hardware = getNetMac();
        Registry registry;
        QVERIFY(registry.writeString(QString::fromLatin1(netmac::registryKey), QString::fromLatin1(netmac::registryValue), setting));
        QCOMPARE(getNetMac(), identity.isEmpty() ? hardware : identity);
        QVERIFY(registry.deleteValue(QString::fromLatin1(netmac::registryKey), QString::fromLatin1(netmac::registryValue)));
        // Going back to the hardware value shows that the setting is looked up again on later
        // calls, not kept from an earlier one.
        QCOMPARE(getNetMac(), hardware);
    }
};

QTEST_GUILESS_MAIN(TestNetMac)
#include "tst_netmac.moc"
