/*
 * Runs CounterDevices with no hardware attached. A typical case builds its settings with display()
 * or drawer(), uses PortOverride to lead a port name such as COM1 or LPT1 to a path of its own,
 * calls one operation and reads back what arrived there. The override is declared ahead of the
 * call, so the name already leads to the test's path when the device is looked up. Slots ending in
 * _data supply rows that Qt Test feeds one at a time to the slot of the same name. The termios
 * calls and /dev paths tie these tests to a Unix-like system.
 */
#include "support/PortOverride.h"
#include "support/PseudoTerminal.h"

#include "client/counter/CounterDevices.h"

#include <QFile>
#include <QSerialPort>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <termios.h>

using counter::CounterDevices;
using counter::DeviceResult;
using counter::DeviceSettings;

namespace {

// Two hex digits per byte: "1b7331" gives the three bytes 1B 73 31.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}


// The port is an index counted from zero: 0 goes with COM1 and 2 with COM3.
DeviceSettings display(int type, int port = 0)
{
    DeviceSettings s;
    s.displayType = type;
    s.displayPort = port;
    return s;
}

// The program matters for type 3 only; types 1 and 2 write to LPT1 and LPT2.
DeviceSettings drawer(int type, const QString &program = {})
{
    DeviceSettings s;
    s.drawerType = type;
    s.drawerProgram = program;
    return s;
}

// A file that cannot be opened gives a marker text, so it never compares equal to an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool makeFile(const QString &path, const QByteArray &content = {}, bool executable = false)
{
    QFile f(path);
    // write() returns the number of bytes taken, or -1 on error; for empty content 0 equals 0 and
    // the file is still created.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return false;
    // Closing flushes the content and ends the write access; Linux refuses to execute a file that
    // is still open for writing.
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return true;
}

} // namespace

// The pole display on a pseudo-terminal and the cash drawer on a file standing for the printer
// port: the exact bytes each gets, the port settings, and what a missing device gives.
class TestCounterDevices : public QObject
{
    Q_OBJECT

private slots:
    void portNamesMapToDevices_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("path");
        // Device numbers start at zero, so COM4 becomes ttyS3 and LPT2 becomes lp1. The mixed
        // spelling of Com1 and COM4 shows that case does not matter.
        QTest::newRow("Com1") << "Com1" << "/dev/ttyS0";
        QTest::newRow("COM4") << "COM4" << "/dev/ttyS3";
        QTest::newRow("LPT1") << "LPT1" << "/dev/lp0";
        QTest::newRow("LPT2") << "LPT2" << "/dev/lp1";
        // Without a number or a known prefix the result is an empty path, not a guess at a default
        // port.
        QTest::newRow("no number") << "Com" << "";
        QTest::newRow("no port") << "USB" << "";
    }

    void portNamesMapToDevices()
    {
        QFETCH(QString, port);
        QFETCH(QString, path);
        QCOMPARE(counter::devicePath(port), path);
    }

    void theEnvironmentNamesAnotherDevice()
    {
        PortOverride com("COM3", QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(counter::devicePath(QStringLiteral("Com3")), QStringLiteral("/dev/ttyUSB0"));
        // A port without an override keeps its usual device, even while another one is redirected.
        QCOMPARE(counter::devicePath(QStringLiteral("Com2")), QStringLiteral("/dev/ttyS1"));
    }

    void eachLabelLightsItsLamp_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QByteArray>("lamp");
        QTest::newRow("price") << QStringLiteral("单价:") << hex("1b7331");
        QTest::newRow("total") << QStringLiteral("合计:") << hex("1b7332");
        QTest::newRow("received") << QStringLiteral("实收:") << hex("1b7333");
        QTest::newRow("change") << QStringLiteral("找赎:") << hex("1b7334");
        // The label has to match whole: the same word without its colon still shows the value but
        // lights no lamp.
        QTest::newRow("no lamp for another text") << QStringLiteral("合计") << QByteArray();
    }

    // Every value: reset, clear, ESC Q A with the value and CR, then the lamp.
    void eachLabelLightsItsLamp()
    {
        QFETCH(QString, label);
        QFETCH(QByteArray, lamp);
        PseudoTerminal pty;
        PortOverride com("COM3", pty.slavePath());
        CounterDevices devices(display(1, 2));
        QVERIFY(devices.ShowOnCustomerDisplay(label, QStringLiteral("-.50")).ok);
        // With a lamp this makes 2 + 1 + 3 + 4 + 1 + 3 = 14 bytes, and 11 without one. The value
        // "-.50" has to arrive as given, with no zero added.
        const QByteArray expected = hex("1b40") + hex("0c") + hex("1b5141") + "-.50" + hex("0d") + lamp;
        QCOMPARE(pty.read(expected.size()), expected);
    }

    // The set-up resets the display; the port runs at 2400 baud, 8 data bits, no parity, one stop
    // bit, no flow control while it is written.
    void setUpResetsTheDisplayAt2400Baud8N1()
    {
        PseudoTerminal pty;
        PortOverride com("COM1", pty.slavePath());
        QVERIFY(CounterDevices(display(1)).InitCustomerDisplay(QStringLiteral("Com1")).ok);
        QCOMPARE(pty.read(2), hex("1b40"));

        // The settings are read from a port opened here, since the one InitCustomerDisplay() used
        // is out of the test's reach.
        QSerialPort port;
        port.setPortName(pty.slavePath());
        QVERIFY(port.open(QIODevice::WriteOnly));
        QVERIFY(CounterDevices::setUpDisplayPort(port));
        termios t {};
        QVERIFY(::tcgetattr(port.handle(), &t) == 0);
        QCOMPARE(::cfgetospeed(&t), speed_t(B2400));
        // CSIZE masks out the character-size bits, so the other control flags cannot disturb the
        // comparison.
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        // All these bits clear means no parity, one stop bit and no RTS/CTS handshake.
        QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
    }

    // Display type 0 touches no port; another type than the generic LED display sets its port up
    // but shows nothing on it.
    void displayTypesDecideWhatIsWritten_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("none") << 0 << QByteArray();
        // The reset appears twice: once from the set-up and once more at the start of the value's
        // own sequence.
        QTest::newRow("generic LED") << 1 << (hex("1b40") + hex("1b400c1b5141") + "8.00" + hex("0d1b7332"));
        QTest::newRow("another kind") << 2 << hex("1b40");
    }

    void displayTypesDecideWhatIsWritten()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, written);
        PseudoTerminal pty;
        PortOverride com("COM1", pty.slavePath());
        CounterDevices devices(display(type));
        QVERIFY(devices.InitCustomerDisplay(devices.settings().displayPortName()).ok);
        QVERIFY(devices.ShowOnCustomerDisplay(QStringLiteral("合计:"), QStringLiteral("8.00")).ok);
        // A row that expects nothing passes 0 instead of 5000, so it does not sit waiting for
        // bytes that must not come.
        QCOMPARE(pty.read(written.size(), written.isEmpty() ? 0 : 5000), written);
    }

    void aMissingDisplayPortFailsAtOnce()
    {
        QTemporaryDir dir;
        // The folder exists but nothing in it is called ttyGone, so opening the port has to fail.
        PortOverride com("COM1", dir.filePath(QStringLiteral("ttyGone")));
        CounterDevices devices(display(1));
        const DeviceResult setUp = devices.InitCustomerDisplay(QStringLiteral("Com1"));
        QVERIFY(!setUp.ok);
        QCOMPARE(setUp.text, QStringLiteral("无法打开串口"));
        const DeviceResult value = devices.ShowOnCustomerDisplay(QStringLiteral("合计:"), QStringLiteral("1.00"));
        QVERIFY(!value.ok);
        QVERIFY(!value.detail.isEmpty());
    }

    // A plain file is no serial port: its settings cannot be applied.
    void aPortThatTakesNoSettingsIsTold()
    {
        QTemporaryDir dir;
        const QString notATty = dir.filePath(QStringLiteral("plain"));
        QVERIFY(makeFile(notATty));
        PortOverride com("COM1", notATty);
        const DeviceResult r = CounterDevices(display(1)).InitCustomerDisplay(QStringLiteral("Com1"));
        QVERIFY(!r.ok);
        // Either message is accepted, because the plain file may be turned down when it is opened
        // or when its settings are applied.
        QVERIFY2(r.text == QStringLiteral("初始串口失败！") || r.text == QStringLiteral("无法打开串口"),
                 qPrintable(r.text));
        // The file must still be empty: no reset may be written once the set-up has failed.
        QCOMPARE(fileBytes(notATty), QByteArray());
    }

    void theDrawerGetsItsKickOnItsPort_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("lpt1");
        QTest::addColumn<QByteArray>("lpt2");
        QTest::newRow("LPT1") << 1 << hex("1b70003cf0") << QByteArray();
        QTest::newRow("LPT2") << 2 << QByteArray() << hex("1b70003cf0");
        QTest::newRow("none") << 0 << QByteArray() << QByteArray();
        // Types 0 and 7 still report ok; no drawer to open is not an error.
        QTest::newRow("unknown kind") << 7 << QByteArray() << QByteArray();
    }

    void theDrawerGetsItsKickOnItsPort()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, lpt1);
        QFETCH(QByteArray, lpt2);
        QTemporaryDir dir;
        const QString one = dir.filePath(QStringLiteral("lp0")), two = dir.filePath(QStringLiteral("lp1"));
        // Both files must exist beforehand, because the drawer code does not create its port.
        QVERIFY(makeFile(one) && makeFile(two));
        PortOverride p1("LPT1", one);
        PortOverride p2("LPT2", two);
        QVERIFY(CounterDevices(drawer(type)).OpenCashDrawer().ok);
        // Both ports are compared in every row, so a kick sent to the wrong one is caught as well
        // as a missing one.
        QCOMPARE(fileBytes(one), lpt1);
        QCOMPARE(fileBytes(two), lpt2);
    }

    // The port device is never created: a drawer that is not there is told, not made up.
    void aMissingDrawerPortIsToldAndNotCreated()
    {
        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("lp0"));
        PortOverride p1("LPT1", gone);
        const DeviceResult r = CounterDevices(drawer(1)).OpenCashDrawer();
        QVERIFY(!r.ok);
        QCOMPARE(r.code, 1041);
        QVERIFY(!QFileInfo::exists(gone));
    }

    void theDrawerProgramIsStartedWithoutAShell()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("opened"));
        const QString program = dir.filePath(QStringLiteral("open-drawer"));
        // The script writes its argument count to the marker, so the test sees both that it ran
        // and what it was given.
        QVERIFY(makeFile(program, QByteArrayLiteral("#!/bin/sh\necho \"$#\" > ") + QFile::encodeName(marker) + '\n',
                         true));
        QVERIFY(CounterDevices(drawer(3, program)).OpenCashDrawer().ok);
        // The program runs on its own, so the marker is polled. Its size is checked rather than
        // its existence, because the shell creates the file before echo has written to it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 10000);
        QCOMPARE(fileBytes(marker), QByteArray("0\n"));
    }

    void aDrawerProgramMustBeAnExistingAbsolutePath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << QStringLiteral("open-drawer");
        QTest::newRow("missing") << QStringLiteral("/no/such/open-drawer");
        // %1 and %2 stand for paths in the temporary folder, which is made only when the test body
        // runs. Were this text given to a shell, the touch after the semicolon would create the
        // file that the test looks for.
        QTest::newRow("shell text") << QStringLiteral("/bin/true; touch %1");
        QTest::newRow("not executable") << QStringLiteral("%2");
        // A folder is absolute and exists, and may carry execute permission, so those checks alone
        // would let it through.
        QTest::newRow("a folder") << QStringLiteral("/tmp");
    }

    void aDrawerProgramMustBeAnExistingAbsolutePath()
    {
        QFETCH(QString, program);
        QTemporaryDir dir;
        const QString touched = dir.filePath(QStringLiteral("touched"));
        const QString plain = dir.filePath(QStringLiteral("plain"));
        // Made without the execute bit, yet with a script that would leave a trace if it were run
        // all the same.
        QVERIFY(makeFile(plain, "#!/bin/sh\ntouch " + QFile::encodeName(touched) + '\n'));
        // Rows without a placeholder pass through unchanged.
        program.replace(QLatin1String("%1"), touched).replace(QLatin1String("%2"), plain);
        const DeviceResult r = CounterDevices(drawer(3, program)).OpenCashDrawer();
        QVERIFY(!r.ok);
        // The same code as for a missing printer port, so callers see one failure code for the
        // drawer in both cases.
        QCOMPARE(r.code, 1041);
        QVERIFY(!QFileInfo::exists(touched));
    }
};

QTEST_MAIN(TestCounterDevices)
#include "tst_counterdevices.moc"
